// The actors near a point or inside a zone, of one class or of any, for the script functions that ask for
// them and for the grass. Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/geometry.h"
#include "game/script/script_args.h"

class IScriptZone;

// Each appends to the list, in the order of the actor manager's update list 3 (the actors updated this
// frame), the actors that pass; nodes come from the shared script list pool and once it is exhausted
// further actors are silently left out.

// Actors whose class chain holds the four-character code and whose bounding sphere meets the query sphere
// (touching counts).
void GatherActorsInSphere(const Sphere& sphere, uint32_t classCode, ScriptEntityList& list);
void GatherActorsInSphereAnyClass(const Sphere& sphere, ScriptEntityList& list);
// Actors whose bounding-sphere centre lies in the zone.
void GatherActorsInZoneOfClass(const IScriptZone& zone, uint32_t classCode, ScriptEntityList& list);
void GatherActorsInZone(const IScriptZone& zone, ScriptEntityList& list);
