/*
 * Picks the entry of a handled object's data that fits a moment of play: the reaction to a hit,
 * the impact description of a struck body, a blow's next transition or timed event, a transition's
 * duration and the camera view for a stick direction. The picks are pointers or references into
 * the records passed in, not copies, so they must not outlive them. Most functions only read those
 * records; the two walks over a blow keep their cursors inside the blow record itself, so two
 * walks of the same list cannot be interleaved. The camera code writes its result straight into
 * the driven camera.
 */
#include "game/hero/handled/handled_selections.h"

#include <cmath>

#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/platform/math/gameplay_math.h"
#include "game/camera/camera.h"
#include "game/hero/actions/handling_methods.h"
#include "game/hero/handled/stick_gestures.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/registry/class_registry.h"

namespace {

constexpr float kHitSideTolerance = 0.261799f;  // 15 deg
constexpr float kCameraTolerance = 0.392699f;   // 22.5 deg
// The inverse of twice kCameraTolerance: offsets from -22.5 to +22.5 degrees then span weights 0
// to 1, so the two constants have to change together.
constexpr float kCameraWeightScale = 1.27324f;  // 1 / 45 deg

uint32_t OctantsOf(uint32_t word) {
    return (word & kInputOctantMask) >> kInputOctantShift;
}

// The w parts count too, so directions compared here need w 0 for the angle to be the one in
// space.
float Dot4(const Vec4& a, const Vec4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

// The angle between two directions from their dot product, held to 0 and pi outside the acos range.
float AngleBetween(const Vec4& a, const Vec4& b) {
    const float dot = Dot4(a, b);
    if (dot >= 1.0f) return 0.0f;
    if (dot <= -1.0f) return kPi;
    return std::fabs(std::acos(dot));
}

// Gives 0 for null and for an entity that is not an actor, which the overload search compares like
// any other type value.
uint64_t ActorNameHashOf(const CEntity* entity) {
    if (!entity || !entity->IsKindOf(CActorEntity::s_ClassDesc.code)) return 0;
    return static_cast<const CActorEntity*>(entity)->GetActorNameHash();
}

// The overload of the struck actor's type: one for the held object's own type replaces a generic one
// taken before it, never another of its own type.
const PureDynImpactDesc* FindImpactOverload(const CPureDynBlowMovement& blow, uint64_t handled,
                                            uint64_t owner) {
    const PureDynImpactDesc* taken = nullptr;
    for (int32_t i = 0; i < blow.onImpactOverloads.count; ++i) {
        const PureDynImpactDesc& d = blow.onImpactOverloads.items[i];
        if (d.relatedObjectType != owner) continue;
        if (d.handledObjectType == 0 && !taken)
            taken = &d;
        else if (d.handledObjectType == handled && (!taken || taken->handledObjectType == 0))
            taken = &d;
    }
    return taken;
}

// A camera entity's view goes to the driven camera with its field of view; an entity that is no camera
// has none to give, and the driven camera keeps its own.
float FovOf(const CEntity& source, const CCamera& driven) {
    const auto* camera = dynamic_cast<const CCamera*>(&source);
    return camera ? camera->fov : driven.fov;
}

// A null source leaves the driven camera's view and field of view as they are.
void ApplyCamera(const CEntity* source, CCamera& driven) {
    if (!source) return;
    driven.SetView(source->worldMatrix);
    driven.fov = FovOf(*source, driven);
}

}  // namespace

// An entry must first fit the side; one with no octants fits every side. Among those, the first to
// match both hit type and adversary wins at once, wherever it stands in the list. Failing that,
// the first entry that fitted the side is taken even if its hit type differs, and the default only
// when no side fitted.
const PureDynHitReaction& SelectHitReaction(const CPureDynHitReactions& reactions, const Vec4& hitDirection,
                                            uint64_t adversaryType, int32_t hitType) {
    Vec4 unit;
    QuatNormalizeCopy(hitDirection, hitDirection, unit);
    // The sides are tested against the opposite of the given direction: a hit along (0, 0, 1) is
    // looked up as (0, 0, -1).
    const Vec4 reversed = {-unit.x, -unit.y, -unit.z, -unit.w};
    const uint32_t sides = OctantMask(reversed, kHitSideTolerance);
    const PureDynHitReaction* first = nullptr;
    for (int32_t i = 0; i < reactions.onHits.count; ++i) {
        const PureDynHitReaction& r = reactions.onHits.items[i];
        const uint32_t octants = OctantsOf(r.relatedHitDirection);
        if (octants != 0 && (octants & sides) == 0) continue;
        if (r.relatedHitType == hitType && r.relatedAdversaryType == adversaryType) return r;
        if (!first) first = &r;
    }
    return first ? *first : reactions.defaultHit;
}

// Unlike the hit reactions, the hit type must match here and the direction plays no part. The
// adversary only ranks entries: an exact one wins, else the first of the hit type, else the
// default.
const PureDynHitReaction& SelectGuardImpact(const CPureDynHitReactions& reactions, uint64_t adversaryType,
                                            int32_t hitType) {
    const PureDynHitReaction* ofType = nullptr;
    for (int32_t i = 0; i < reactions.onGuardImpacts.count; ++i) {
        const PureDynHitReaction& r = reactions.onGuardImpacts.items[i];
        if (r.relatedHitType != hitType) continue;
        if (r.relatedAdversaryType == adversaryType) return r;
        if (!ofType) ofType = &r;
    }
    return ofType ? *ofType : reactions.defaultGuardImpact;
}

const PureDynImpactDesc* SelectImpactDesc(const CPureDynBlowMovement& blow, const CEntity* handledObject,
                                          const CPhysBodyRef& struck, float massLimit, bool noStatic) {
    const oxPhysController* controller = struck.controller;
    // noStatic matters only here, for a rigid body without a controller. A body with a controller
    // of another kind gets null either way.
    if (!controller || !controller->IsType(kPhysKindRigid))
        return struck.rigidBody && !controller && !noStatic ? &blow.onImpactOnStatic : nullptr;
    const auto* owner = static_cast<const CEntity*>(controller->ownerEntity);
    // An overload for the struck actor's type comes before the motion and mass tests, so it
    // applies to heavy or unmoving actors as well.
    if (owner && owner->IsKindOf(CActorEntity::s_ClassDesc.code))
        if (const PureDynImpactDesc* overload =
                FindImpactOverload(blow, ActorNameHashOf(handledObject), ActorNameHashOf(owner)))
            return overload;
    const auto* dynamic = dynamic_cast<const oxPhysControllerPureDyn*>(controller);
    const uint32_t motion =
        dynamic ? dynamic->GetBodyMotionType(struck.bodyHash) : controller->GetMotionType();
    // The limit is strict: with a massLimit of 50, a dynamic body of 49 takes the dynamic
    // description, while one of 50 is treated as static.
    if (motion == kPhysMotionDynamic && struck.GetMass() < massLimit) return &blow.onImpactOnDynamic;
    return &blow.onImpactOnStatic;
}

// Call it repeatedly with the same ratios to get each match in turn. The search resumes after the
// stored cursor, and the null at the end resets it to -1 so the next call starts over. A caller
// that stops early leaves the cursor on its last match, and the next walk goes on from there.
const PureDynBlowTransition* NextBlowTransition(CPureDynBlowMovement& blow, float ratio, float ratioBefore) {
    for (int32_t i = blow.currentTransition + 1; i >= 0 && i < blow.transitions.count; ++i) {
        const PureDynBlowTransition& t = blow.transitions.items[i];
        // Standing still, a window is entered unless it lies wholly on the wrong side of both ends: a
        // transition that starts no later than it ends is entered at any ratio.
        const bool match = ratio != ratioBefore ? t.startRecRatio <= ratio && ratioBefore < t.endRatio
                                                : !(t.startRecRatio > ratio && ratio > t.endRatio);
        if (match) {
            blow.currentTransition = i;
            return &t;
        }
    }
    blow.currentTransition = -1;
    return nullptr;
}

// Null before the first match and again once the walk has run out.
const PureDynBlowTransition* CurrentBlowTransition(const CPureDynBlowMovement& blow) {
    const int32_t i = blow.currentTransition;
    return i >= 0 && i < blow.transitions.count ? &blow.transitions.items[i] : nullptr;
}

// Walks like the transitions, with a cursor of its own.
const PureDynTimedEvent* NextTimedEvent(CPureDynBlowMovement& blow, float ratio, float ratioBefore) {
    for (int32_t i = blow.currentEvent + 1; i >= 0 && i < blow.events.count; ++i) {
        const PureDynTimedEvent& e = blow.events.items[i];
        const bool match =
            ratio != ratioBefore ? ratioBefore < e.timeRatio && e.timeRatio <= ratio : e.timeRatio == ratio;
        if (match) {
            blow.currentEvent = i;
            return &e;
        }
    }
    blow.currentEvent = -1;
    return nullptr;
}

const PureDynTimedEvent* CurrentTimedEvent(const CPureDynBlowMovement& blow) {
    const int32_t i = blow.currentEvent;
    return i >= 0 && i < blow.events.count ? &blow.events.items[i] : nullptr;
}

// Unit directions 45 degrees apart, from -x by way of +z; any other number gives the zero vector.
Vec4 CardinalDirection(int32_t cardinal) {
    constexpr float d = 0.707107f;
    switch (cardinal) {
        case 1:
            return {-1, 0, 0, 0};
        case 2:
            return {-d, 0, d, 0};
        case 3:
            return {0, 0, 1, 0};
        case 4:
            return {d, 0, d, 0};
        case 5:
            return {1, 0, 0, 0};
        case 6:
            return {d, 0, -d, 0};
        case 7:
            return {0, 0, -1, 0};
        case 8:
            return {-d, 0, -d, 0};
        default:
            return kVec4Zero;
    }
}

float CardinalTransitionDuration(const PureDynSwitchDesc& transition, const Vec4& stick) {
    const float best = transition.bestDuration;
    const float worst = transition.worstDuration;
    if (transition.refCardinal == 0) return best;
    const float lo = transition.minAngle;
    const float hi = transition.maxAngle;
    // The angle is true only for a stick of unit length: pushed half way straight along the
    // cardinal it reads 60 degrees (acos 0.5), and at rest 90.
    const float a = AngleBetween(CardinalDirection(transition.refCardinal), stick);
    // The range may run either way. With minAngle above maxAngle, wide angles give the best
    // duration and narrow ones the worst; equal ends make a plain step at that angle.
    if (hi > lo) {
        if (a <= lo) return best;
        if (a >= hi) return worst;
    } else {
        if (a >= lo) return best;
        if (a <= hi) return worst;
    }
    if (worst == best || hi == lo) return worst;
    // Holds for both orders, as the signs cancel: with best 0.1, worst 0.3, lo 1.0 and hi 0.5, an
    // angle of 0.75 gives 0.1 + (-0.25)(0.2) / (-0.5) = 0.2.
    return best + (a - lo) * (worst - best) / (hi - lo);
}

void ApplyAnalogicCamera(const CPureDynAnalogicMovement& movement, CCamera& driven, const Vec4& stick) {
    const uint32_t stickOctants = OctantMask(stick, kCameraTolerance);
    const PureDynOverloadCam* kept[2] = {nullptr, nullptr};
    int32_t keptCount = 0;
    for (int32_t i = 0; i < movement.overloadCams.count; ++i) {
        const PureDynOverloadCam& cam = movement.overloadCams.items[i];
        if ((OctantsOf(cam.octanZone) & stickOctants) == 0) continue;
        kept[keptCount++] = &cam;
        // Only the first two matching overloads in data order count; stopping here also keeps the
        // writes inside kept.
        if (keptCount == 2) break;
    }
    if (keptCount == 0) {
        ApplyCamera(movement.camera, driven);
        return;
    }
    if (keptCount == 1) {
        ApplyCamera(kept[0]->camera, driven);
        return;
    }
    const CEntity* a = kept[0]->camera;
    const CEntity* b = kept[1]->camera;
    if (!a || !b) return;  // an overload left unbound has no view to blend
    float angle = 0.0f;
    Vec4 ca = kVec4Zero, cb = kVec4Zero, m = kVec4Zero;
    OctantMaskCentre(OctantsOf(kept[0]->octanZone), angle, ca);
    OctantMaskCentre(OctantsOf(kept[1]->octanZone), angle, cb);
    // The blend runs from the camera on the negative side to the one on the positive side.
    const bool fromB = ca.z * cb.x - ca.x * cb.z < 0.0f;
    const CEntity* from = fromB ? b : a;
    const CEntity* to = fromB ? a : b;
    OctantMaskCentre(stickOctants, angle, m);
    const Vec4 d = {-stick.x, stick.y, stick.z, stick.w};
    float offset = AngleBetween(d, m);
    if (m.z * d.x - m.x * d.z < 0.0f) offset = -offset;
    // An offset of -22.5 degrees gives 0, none gives 0.5 and +11.25 gives 0.75; the clamp below
    // holds larger offsets to one camera.
    float weight = (offset + kCameraTolerance) * kCameraWeightScale;
    weight = weight < 0.0f ? 0.0f : (weight > 1.0f ? 1.0f : weight);
    // An end that is no camera lends the driven camera's present value: a camera at 60 and such an
    // end, with 50 in the driven camera, give 55 at weight 0.5.
    const float fromFov = FovOf(*from, driven);
    const float toFov = FovOf(*to, driven);
    driven.SetView(BlendTransforms(from->worldMatrix, to->worldMatrix, weight));
    driven.fov = (1.0f - weight) * fromFov + weight * toFov;
}
