// The forced grip: a script hangs the hero from the ledge a path runs along.
#include <algorithm>
#include <cmath>

#include "game/hero/behaviors/hero_grip.h"
#include "game/hero/hero_entity.h"
#include "game/objects/hashes.h"
#include "game/physics/character/character_controller.h"
#include "game/world/scene/anim_path.h"

namespace {

constexpr float kMinPathLength = 0.8f;
constexpr float kEndMargin = 0.4f;
constexpr float kDirectionStep = 0.05f;
constexpr int32_t kRequestRegrip = 9;

}  // namespace

bool VoskarEntity::ForceGrip(const CAnimPath& path) {
    CHeroGripBehavior* grip = FindHeroGrip(*this);
    if (!grip || !dynamic_cast<CCharacterPhysController*>(body)) return false;
    // Already hanging (state 5), or in the cheat fly.
    if (EvaluateState(5)) return false;
    if (runningBehavior && runningBehavior->classDesc &&
        runningBehavior->classDesc->code == MakeClassCode("HCHE"))
        return false;
    const float length = path.wrapMode == CAnimPath::kPingPong ? path.totalLength * 2.0f : path.totalLength;
    if (!(length >= kMinPathLength)) return false;
    const Vec4 position = WorldPosition();
    float distance = 0.0f;
    path.FindClosestPoint(position, nullptr, &distance, nullptr, nullptr);
    distance = std::clamp(distance, kEndMargin, length - kEndMargin);
    const Vec4 point = path.PointAtDistance(distance);
    const Vec4 before = path.PointAtDistance(distance - kDirectionStep);
    const Vec4 after = path.PointAtDistance(distance + kDirectionStep);
    Vec4 along = ledge::Normalized3({after.x - before.x, 0, after.z - before.z, 0});
    // The horizontal normal of the ledge on the hero's side, turned toward the ledge.
    Vec4 toward = {along.z, 0, -along.x, 0};
    if (ledge::Dot3(toward, {point.x - position.x, 0, point.z - position.z, 0}) < 0.0f)
        toward = {-toward.x, 0, -toward.z, 0};
    forcedFacing = toward;
    forcedTurnRate = -1.0f;
    GripCandidate left, right;
    if (!grip->ProbeLedgePair(ledge::Raised({point.x, point.y, point.z, 1}, -kLedgeHangDepth), toward, left,
                              right, 60.0f, true))
        return false;
    grip->SetGripTarget(left, right, -1.0f, -1.0f);
    return RequestBehavior(MakeClassCode("HGRP"), kRequestRegrip);
}
