// Start-up registration of the tool and weapon objects: the hand lamp, the firearms and the lighter, and the
// visible shots' pool hooked into the scene manager's frame. Main thread only.
#pragma once

#include <cstdint>

// Registers the classes (once) and makes the shot pool of the given capacity.
void RegisterInventoryToolClasses(int32_t maxBulletProxies);
