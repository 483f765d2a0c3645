// A character aligning itself with a matrix (a door handle, a lever, a pushable object): its controller
// slides and turns along the alignment while the limb rig plays the steps of the legs.
#include <algorithm>
#include <cmath>

#include "engine/physics/controllers/phys_controller.h"
#include "game/characters/body/ik/limb_rig.h"
#include "game/characters/character/character.h"
#include "game/objects/registry/object_host.h"
#include "game/physics/character/character_controller.h"

namespace {
constexpr float kAlignPi = 3.14159265358979f;
constexpr float kArrivalTolerance = 0.005f;  // metres, and metres per second for "hardly moves"
constexpr float kFacingTolerance = 0.0045f;  // radians

// The spherical blend of two unit directions (no blend when they are parallel or opposite).
Vec4 BlendDirections(const Vec4& a, const Vec4& b, float s) {
    const float dot = Vec4DotXYZ(a, b);
    const float angle = dot >= 1.0f ? 0.0f : (dot <= -1.0f ? kAlignPi : std::acos(dot));
    const float sine = std::sin(angle);
    if (sine <= 1e-6f && dot < 0.0f) {
        // Opposite axes: no plane to turn in follows from them, so turn about the vertical (towards +x from
        // +z) rather than not at all.
        const float flat = std::sqrt(a.x * a.x + a.z * a.z);
        if (flat <= 1e-6f) return a;
        const Vec4 side = {a.z / flat, 0.0f, -a.x / flat, 0.0f};
        const float c = std::cos(s * kAlignPi), sn = std::sin(s * kAlignPi) * flat;
        return {a.x * c + side.x * sn, a.y * c, a.z * c + side.z * sn, 0.0f};
    }
    if (sine <= 1e-6f) return a;
    const float wa = std::sin((1.0f - s) * angle) / sine, wb = std::sin(s * angle) / sine;
    return {a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, 0.0f};
}
}  // namespace

void AlignCharacterToMatrix(CCharacter& character, const Mat44& from, const Mat44& to, float progress) {
    oxPhysController* body = character.body;
    if (!body || !body->IsType(kPhysKindCharacter)) return;
    const float dt = GameFrameTime();
    const float p = progress;
    const Vec4 goal = {from.r[3].x * (1.0f - p) + to.r[3].x * p, from.r[3].y * (1.0f - p) + to.r[3].y * p,
                       from.r[3].z * (1.0f - p) + to.r[3].z * p, 1.0f};
    const Vec4 at = character.WorldPosition();
    const float distance = std::sqrt(Vec4DotXYZ(Vec4SubXYZ(goal, at), Vec4SubXYZ(goal, at)));
    // A frame without time moves nothing (its speed would be unbounded).
    const float speed = dt > 0.0f ? distance / dt : 0.0f;
    const bool arrived = dt > 0.0f && PhysControllerMoveTowards(*body, goal, speed, dt, kArrivalTolerance);
    if ((arrived || speed < kArrivalTolerance) && p >= 1.0f) {
        body->SetPosition({to.r[3].x, to.r[3].y, to.r[3].z, 1.0f});
        body->SetLinearVelocity({0, 0, 0, 0});
    }
    // Facing: the forward axes blended by the square root of an ease, flattened.
    const float e = 0.5f - 0.5f * std::cos(p * kAlignPi);
    const Vec4 blended = BlendDirections(from.r[2], to.r[2], std::sqrt(std::max(e, 0.0f)));
    const Vec4 flat = {blended.x, 0.0f, blended.z, 0.0f};
    const float length = std::sqrt(Vec4DotXYZ(flat, flat));
    if (length <= 1e-6f) return;  // straight up or down: no heading to turn to
    PhysControllerTurnTowards(*body, Vec4Scale(flat, 1.0f / length), -1.0f, dt, kFacingTolerance);
}

void CCharacter::StartAlignment(const Mat44& from, const Mat44& to, float progress, float weight) {
    AlignCharacterToMatrix(*this, from, to, progress);
    if (limbRig) limbRig->StartAlignment(from, to, progress, weight);
}
