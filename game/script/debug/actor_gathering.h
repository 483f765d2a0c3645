// The actors of one class near a point, for the script functions that ask for them and for the grass.
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/geometry.h"
#include "game/script/script_args.h"

// Appends to the list, in the order of the actor manager's list, every actor whose class chain holds the
// four-character code and whose bounding sphere meets the query sphere (touching counts). Nodes come from
// the shared script list pool; once it is exhausted further actors are silently left out.
void GatherActorsInSphere(const Sphere& sphere, uint32_t classCode, ScriptEntityList& list);
