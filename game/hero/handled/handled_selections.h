// The run-time choices among the alternatives that held-object records hold: the hit reaction to a hit
// or a guard impact, the impact description of a blow that struck a body, the blow window or timed event
// the playback has just entered, how long a cardinal switch lasts for the stick's direction, and the
// camera an analog-control movement shows for it. Only the blow's two cursors change.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/hero/handled/handling_records.h"

class CCamera;
class CEntity;
struct CPhysBodyRef;

// The reaction to a hit from `hitDirection` (towards the hero): the first "OnHits" element whose sides
// take the hit and whose hit type and adversary both match, else the first whose sides take it, else
// "DefaultHit".
const PureDynHitReaction& SelectHitReaction(const CPureDynHitReactions& reactions, const Vec4& hitDirection,
                                            uint64_t adversaryType, int32_t hitType);
// The first "OnGuardImpacts" element of both the hit type and the adversary, else the first of the hit
// type, else "DefaultGuardImpact".
const PureDynHitReaction& SelectGuardImpact(const CPureDynHitReactions& reactions, uint64_t adversaryType,
                                            int32_t hitType);

// What the blow does to the struck body: an overload for the struck actor's type (one for the held
// object's own type before a generic one), else the dynamic description for a moving body lighter than
// `massLimit`, else the static one; a bare body gives the static one unless `noStatic`; else null.
const PureDynImpactDesc* SelectImpactDesc(const CPureDynBlowMovement& blow, const CEntity* handledObject,
                                          const CPhysBodyRef& struck, float massLimit, bool noStatic);

// The first transition after the cursor whose window the playback entered between the two ratios; the
// cursor takes its index, or -1 when there is none.
const PureDynBlowTransition* NextBlowTransition(CPureDynBlowMovement& blow, float ratio, float ratioBefore);
const PureDynBlowTransition* CurrentBlowTransition(const CPureDynBlowMovement& blow);
// The same over the events: an event fires when its time lies after the ratio before, up to the ratio now.
const PureDynTimedEvent* NextTimedEvent(CPureDynBlowMovement& blow, float ratio, float ratioBefore);
const PureDynTimedEvent* CurrentTimedEvent(const CPureDynBlowMovement& blow);

// The stick direction of cardinal 1 to 8 (cardinal k at (k - 1) x 45 deg of the octant model); the zero
// vector for any other number.
Vec4 CardinalDirection(int32_t cardinal);
// The duration of a cardinal switch for the stick direction: the best duration near the reference
// cardinal, the worst far from it, interpolated between the two angles.
float CardinalTransitionDuration(const PureDynSwitchDesc& transition, const Vec4& stick);

// Hands the driven camera the view and field of view of the movement's camera, of the overload camera
// of the stick's octants, or the blend of the two overloads the stick lies between.
void ApplyAnalogicCamera(const CPureDynAnalogicMovement& movement, CCamera& driven, const Vec4& stick);
