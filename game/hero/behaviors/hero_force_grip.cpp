// The grip behaviour's part of a forced grip: the hero's `ForceGrip` finds the ledge point on the path and
// turns him toward it; this probes both hands there and starts "HGRP".
#include "game/hero/behaviors/hero_grip.h"
#include "game/hero/entity/hero_controls.h"
#include "game/hero/entity/hero_entity.h"
#include "game/objects/hashes.h"
#include "game/physics/character/character_controller.h"

namespace {

constexpr int32_t kRequestRegrip = 9;

bool StartForcedGrip(VoskarEntity& hero, const Vec4& probe, const Vec4& facing) {
    CHeroGripBehavior* grip = FindHeroGrip(hero);
    if (!grip || !dynamic_cast<CCharacterPhysController*>(hero.body)) return false;
    // Already hanging (state 5).
    if (hero.EvaluateState(5)) return false;
    hero.forcedFacing = facing;
    hero.forcedTurnRate = -1.0f;
    GripCandidate left, right;
    if (!grip->ProbeLedgePair({probe.x, probe.y, probe.z, 1.0f}, facing, left, right, 60.0f, true))
        return false;
    grip->SetGripTarget(left, right, -1.0f, -1.0f);
    return hero.RequestBehavior(MakeClassCode("HGRP"), kRequestRegrip);
}

}  // namespace

void InstallForcedGrip() {
    SetForcedGripHandler(&StartForcedGrip);
}
