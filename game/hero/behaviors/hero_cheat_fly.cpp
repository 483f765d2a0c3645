/*
 * Moves the hero freely by writing his physics controller's velocities from the fly inputs.
 * UpdateHeroCheatFlyToggle switches the behaviour in and out, and Begin and End swap the
 * controller's movement flags and the flying bit. Between them Manage gathers one frame's inputs
 * into a CCheatFlyInput, and Step turns that into motion. Two push timers live across frames and
 * decide when he is stepped through an obstacle.
 */
#include "game/hero/behaviors/hero_cheat_fly.h"

#include <cmath>

#include "engine/platform/contract.h"
#include "engine/platform/oxlib.h"
#include "game/core/config/game_config.h"
#include "game/core/input/input_actions.h"
#include "game/core/input/input_config.h"
#include "game/hero/entity/hero_entity.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_host.h"
#include "game/physics/character/character_controller.h"

namespace {

constexpr float kFlyTurnSpeed = 4.0f * 3.14159265f;        // rad/s
constexpr float kFlyTurnTolerance = 3.14159265f / 180.0f;  // one degree
constexpr float kFlyTurnThreshold = 0.1f;
constexpr float kFlyWallPushThreshold = 0.8f;
// Compared with the dot product of facing and wall normal: a hero facing within 30 degrees of the
// normal does not count as pushing.
constexpr float kFlyCos30 = 0.8660254f;
// Added on top of a base factor of 1, so turbo 0 gives 1x, 0.5 gives 5.5x and 1 gives 10x.
constexpr float kFlyTurboGain = 9.0f;
constexpr uint32_t kHeroFlagsClearedOnBegin = 1u << 13;
constexpr uint32_t kHeroFlags2Flying = 1u << 0;

constexpr CActorBehaviorStateRecord kFlyStates[1] = {{{0, 0}, CHeroCheatFlyBehavior::kFlyNode}};

// Null when there is no owner or it is not a VoskarEntity, so callers test the result.
VoskarEntity* HeroOf(const CBehavior& behavior) {
    return dynamic_cast<VoskarEntity*>(behavior.owner);
}

// Accepts a null hero, which lets Step test the controller alone before it uses both.
CCharacterPhysController* ControllerOf(const VoskarEntity* hero) {
    return hero ? dynamic_cast<CCharacterPhysController*>(hero->body) : nullptr;
}

void LogFly(const VoskarEntity& hero, const char* what) {
    const Vec4& p = hero.worldMatrix.r[3];
    ObjectLog().Message("Hero cheat fly: %s at (%.2f, %.2f, %.2f)\n", what, p.x, p.y, p.z);
}

}  // namespace

CBehaviorClassDesc CHeroCheatFlyBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HCHE"),
    .defaultStartState = 0,
    .parent = &CHeroMainBehavior::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
    .stateCount = 1,
    .size = sizeof(CHeroCheatFlyBehavior),
    .factory = &ConstructIn<CBehavior, CHeroCheatFlyBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kFlyStates,
};

void RegisterHeroCheatFlyBehavior() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterBehaviorClass(CHeroCheatFlyBehavior::s_ClassDesc);
}

void CHeroCheatFlyBehavior::Reset() {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroMainBehavior::Reset();
    wallPushTime = 0.0f;
    verticalPushTime = 0.0f;
    spareAfter = 0;
}

void CHeroCheatFlyBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroMainBehavior::Begin(previous, startState, arguments);
    VoskarEntity* hero = HeroOf(*this);
    if (!hero) return;
    if (CCharacterPhysController* controller = ControllerOf(hero)) {
        controller->movementFlags = kFlyMovementFlags;
        // Upright on his facing: the side axis from up and facing, the forward axis back from them, so
        // the matrix stays a rotation whatever tilt he had.
        Mat44 matrix;
        controller->GetTransform(matrix);
        // Up cross facing is level, so the tilt drops out: facing (0, 0.6, 0.8) gives side (0.8,
        // 0, 0), then forward (0, 0, 1). Facing straight up or down leaves a side of near zero
        // length; the transform then stays as it was, since dividing by that length would ruin it.
        Vec4 side = Vec3Cross(kCharacterUp, hero->worldMatrix.r[2]);
        const float length = std::sqrt(Vec4DotXYZ(side, side));
        if (length > 1e-6f) {
            side = Vec4Scale(side, 1.0f / length);
            side.w = 0.0f;
            Vec4 forward = Vec3Cross(side, kCharacterUp);
            forward.w = 0.0f;
            controller->SetTransform(Mat44FromAxesAndPosition(side, kCharacterUp, forward, matrix.r[3]));
        }
    }
    hero->heroFlags &= ~kHeroFlagsClearedOnBegin;
    hero->heroFlags2 |= kHeroFlags2Flying;
    LogFly(*hero, "started");
}

// Undoes Begin's flying bit and movement flags before the base End runs. HeroFlags bit 13, which
// Begin cleared, is not set again here.
void CHeroCheatFlyBehavior::End(CBehavior* next) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (VoskarEntity* hero = HeroOf(*this)) {
        hero->heroFlags2 &= ~kHeroFlags2Flying;
        if (CCharacterPhysController* controller = ControllerOf(hero))
            controller->movementFlags = kWalkMovementFlags;
        LogFly(*hero, "ended");
    }
    CHeroMainBehavior::End(next);
}

void CHeroCheatFlyBehavior::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroMainBehavior::Manage();
    const VoskarEntity* hero = HeroOf(*this);
    if (!hero) return;
    // Without an input config the defaults stand for turbo, up and down, so only the stick moves
    // him.
    CCheatFlyInput input;
    input.stickMagnitude = hero->GetMoveMagnitude();
    input.stickDirection = hero->GetMoveDirection();
    if (const CInputConfig* config = hero->inputConfig) {
        input.turbo = config->GetActionAnalog(PL_ACTION_CHEAT_FLY_TURBO);
        input.up = config->GetAction(PL_ACTION_CHEAT_FLY_UP).IsDown();
        input.down = config->GetAction(PL_ACTION_CHEAT_FLY_DOWN).IsDown();
    }
    Step(input, GameFrameTime());
}

void CHeroCheatFlyBehavior::Step(const CCheatFlyInput& input, float dt) {
    VoskarEntity* hero = HeroOf(*this);
    CCharacterPhysController* controller = ControllerOf(hero);
    if (!controller) return;
    const float speed = 1.0f + kFlyTurboGain * input.turbo;

    if (input.stickMagnitude > kFlyTurnThreshold)
        PhysControllerTurnTowards(*controller, input.stickDirection, kFlyTurnSpeed, dt, kFlyTurnTolerance);
    else
        controller->SetAngularVelocity({0, 0, 0, 0});

    // He moves along his facing, not along the stick; the stick turns him and sets the speed, so a
    // sharp change of direction becomes a curve.
    const Vec4 facing = hero->worldMatrix.r[2];
    const float hzSpeed = input.stickMagnitude * g_GameConfig.Cheat.HeroCheatFlyHzVelocity;
    const Vec4 horizontal{facing.x * hzSpeed, facing.y * hzSpeed, facing.z * hzSpeed, 0.0f};

    bool wallAdvanced = false;
    if (input.stickMagnitude > kFlyWallPushThreshold && !controller->wall.Empty() &&
        Vec4DotXYZ(facing, controller->wall.normal) < kFlyCos30) {
        wallPushTime += dt;
        wallAdvanced = true;
        // The timer is not cleared by a step. Once past kPushDelay he moves another kWallStep in
        // each frame that still meets the push conditions.
        if (wallPushTime > kPushDelay) {
            Vec4 p = hero->worldMatrix.r[3];
            p = {p.x + kWallStep * facing.x, p.y + kWallStep * facing.y, p.z + kWallStep * facing.z, 1.0f};
            hero->SetPosition(p, true);
        }
    }

    float vertical = 0.0f;
    bool verticalAdvanced = false;
    if (input.up || input.down) {
        // Up wins when both inputs are held.
        const float direction = input.up ? 1.0f : -1.0f;
        vertical = direction * kVerticalSpeed;
        // Only a surface in the direction of travel counts: the ceiling when rising, the ground
        // when sinking.
        if ((!controller->ceiling.Empty() && direction > 0) ||
            (!controller->ground.Empty() && direction < 0)) {
            verticalPushTime += dt;
            verticalAdvanced = true;
            if (verticalPushTime > kPushDelay) {
                Vec4 p = hero->worldMatrix.r[3];
                p.y += kFloorStep * direction;
                hero->SetPosition(p, true);
            }
        }
    }
    // A frame without a push clears its timer, so the delay measures one unbroken push and short
    // touches do not add up.
    if (!wallAdvanced) wallPushTime = 0.0f;
    if (!verticalAdvanced) verticalPushTime = 0.0f;

    // The turbo factor scales the vertical part too: kVerticalSpeed of 8 becomes 80 at full turbo.
    controller->SetLinearVelocity(
        {(horizontal.x) * speed, (horizontal.y + vertical) * speed, (horizontal.z) * speed, 0.0f});
}

// Plays the fly node again and reports the message as handled, so he goes on flying after leaving
// the zone.
int32_t CHeroCheatFlyBehavior::OnMsgExitDeathZone(CEntity*, CMsgEntExitDeathZone&) {
    PlayAnimById(kFlyNode, -1);
    return 1;
}

void UpdateHeroCheatFlyToggle(VoskarEntity& hero) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!g_GameConfig.Cheat.UseCommandCheats || !hero.inputConfig) return;
    // The toggle shares its key with the run input: it acts only while the cheat's enable input is held.
    if (!hero.inputConfig->GetAction(PL_ACTION_CHEAT_FLY_ENABLE).IsDown()) return;
    if (!hero.inputConfig->IsActionPressed(PL_ACTION_CHEAT_FLY_TOGGLE)) return;
    if (hero.IsInCheatFlyBehaviour()) {
        // If the switch to locomotion is refused, the hero is left with no behaviour, so the
        // toggle still ends the flight.
        if (!hero.SwitchBehavior(MakeClassCode("HMOV"), -1)) hero.SwitchBehavior(kNoClassCode, -1);
        return;
    }
    hero.SwitchBehavior(MakeClassCode("HCHE"), 0);
}
