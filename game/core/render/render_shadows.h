// The shadow casters of the banks' render instances: every instance a bank brings is drawn into the shadow
// maps of the lights the game's shadow manager gives a slot (the lights themselves are light entities,
// which hand their shadows over through that manager).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/platform/math/geometry.h"

class oxGfxResource;
class CResourceBank;

// At a bank's load: an instance becomes a shadow caster. Other resources are left alone.
void OfferShadowResource(oxGfxResource* resource);
// At a bank's unloading: its casters leave the render library's shadow manager.
void WithdrawBankShadows(const CResourceBank* bank);
// In the frame hand-shake, while the render thread is idle: each caster's world box from its drawable
// geometry's bounding sphere and its node, for the light views of the next frame. Height maps are left
// out: the ground receives shadows, and its box would spread one map over the whole terrain.
void RefreshShadowCasterBounds();
// The world boxes of the casters as the last hand-shake found them.
const std::vector<Aabb>& ShadowCasterBounds();
// How many casters are registered.
uint32_t ShadowCasterCount();
