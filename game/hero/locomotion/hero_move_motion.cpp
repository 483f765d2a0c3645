// The motion helpers of the moving states: the speed and rotation factor curves, the velocity and the turn
// they give the hero's character controller, the horizontal speed of jumps and falls, the refresh of the
// hand layers, and the queries of a reachable grip and of the run handicap.
#include <algorithm>
#include <cmath>

#include "engine/platform/contract.h"
#include "game/camera/camera_manager.h"
#include "game/camera/game/game_camera.h"
#include "game/core/progress/options.h"
#include "game/hero/actions/hero_actions.h"
#include "game/hero/behaviors/hero_grip.h"
#include "game/hero/entity/hero_controls.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/hands/aim_layer.h"
#include "game/hero/locomotion/hero_move.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/motions/curve.h"
#include "game/objects/registry/object_host.h"
#include "game/physics/character/character_controller.h"

namespace {

constexpr float kMotionStickDeadZone = 0.1f;
constexpr float kMotionTurnDeadZone = 0.01745f;
constexpr float kMotionRadToDeg = 57.2957795f;
constexpr int64_t kNodeMotionMove = 0x44c;
constexpr int64_t kNodeMotionBackward = 0x452;
constexpr int64_t kNodeMotionRefused = 0x493;
constexpr int64_t kNodeSideStepLeft = 0x49c;
constexpr int64_t kNodeSideStepRight = 0x49d;
constexpr float kHandRefreshDelay = 0.5f;

// A factor curve's value at the angle; a missing curve is the factor 1.
float CurveFactor(const CCurve* curve, float angle) {
    return curve ? curve->EvaluateAt(angle) : 1.0f;
}

}  // namespace

bool CHeroMoveBehavior::GameCameraCurrent() const {
    CGameCamera* game = GameCamera();
    return game && g_CameraManager.CurrentCamera() == game;
}

CHeroMoveBehavior::CMoveFactors CHeroMoveBehavior::GetMoveFactors(const Vec4& direction) const {
    const CHeroGroundMoveParams& g = dynamics.ground;
    Vec4 f = {0, 0, 1, 0};
    if (const VoskarEntity* hero = Hero()) f = hero->worldMatrix.r[2];
    // The unsigned angle in the ground plane between the facing and the direction, in degrees.
    const float side = direction.x * -f.z + direction.z * f.x;
    const float ahead = direction.x * f.x + direction.z * f.z;
    const float angle = std::fabs(std::atan2(side, ahead)) * kMotionRadToDeg;
    const bool camGame = GameCameraCurrent();
    // While MoveTime runs from 0 to DurationFromFirstToSecond the factor goes from the first curve's value
    // to the second's; a missing second curve repeats the first.
    auto blend = [&](int32_t first, int32_t firstCamGame, int32_t second) {
        const CCurve* a = g.curves[camGame ? firstCamGame : first];
        const float va = CurveFactor(a, angle);
        const float vb = g.curves[second] ? g.curves[second]->EvaluateAt(angle) : va;
        if (g.MoveTime <= 0.0f) return va;
        if (g.MoveTime >= g.DurationFromFirstToSecond) return vb;
        return va + (vb - va) * (g.MoveTime / g.DurationFromFirstToSecond);
    };
    CMoveFactors out;
    out.rotation = blend(CHeroGroundMoveParams::kRotFirst, CHeroGroundMoveParams::kRotFirstCamGame,
                         CHeroGroundMoveParams::kRotSecond);
    out.velocity = blend(CHeroGroundMoveParams::kVelFirst, CHeroGroundMoveParams::kVelFirstCamGame,
                         CHeroGroundMoveParams::kVelSecond);
    return out;
}

CHeroMoveBehavior::CMoveFactors CHeroMoveBehavior::ApplyMoveVelocity(const Vec4& direction,
                                                                     CCharacterPhysController* controller,
                                                                     float magnitude, float speed,
                                                                     float rateFactor, float rateLimit) {
    CMoveFactors factors;
    if (magnitude <= kMotionStickDeadZone) {
        factors.velocity = 1.0f;
        factors.rotation = 0.0f;
    } else {
        factors = GetMoveFactors(direction);
    }
    if (!controller) return factors;
    const float v = factors.velocity * speed;
    controller->SetLinearVelocity({direction.x * v, direction.y * v, direction.z * v, 0});
    float rate = factors.rotation * rateFactor;
    if (rate > 0.0f) {
        if (rateLimit >= 0.0f) rate = std::min(rate, rateLimit);
        PhysControllerTurnTowards(*controller, direction, rate, GameFrameTime(), kMotionTurnDeadZone);
    }
    return factors;
}

float CHeroMoveBehavior::TurnRateFactor(bool subjective, float sensitivity) {
    return subjective ? GetAimSensitivity(sensitivity) : 1.0f;
}

float CHeroMoveBehavior::TurnAmount() const {
    const VoskarEntity* hero = Hero();
    // No aim layer scales the turn and the game loads no turn curve: the look axis is the amount.
    return hero && hero->inputConfig ? hero->GetLookAxisX() : 0.0f;
}

void CHeroMoveBehavior::ApplyTurn(bool subjective) {
    CCharacterPhysController* controller = Controller();
    const VoskarEntity* hero = Hero();
    if (!hero || !controller) return;
    const float amount = TurnAmount();
    const float speed = std::fabs(amount) * TurnRateFactor(subjective, g_Options.controls.sensitivity1);
    // Toward his right for a positive amount (his right is (-f.z, 0, f.x)); a zero speed stops the turn.
    const Vec4 f = hero->worldMatrix.r[2];
    const float turn = amount > 0.0f ? -1.0f : 1.0f;
    const Vec4 side = {f.z * turn, 0, -f.x * turn, 0};
    PhysControllerTurnTowards(*controller, side, speed, GameFrameTime(), kMotionTurnDeadZone);
}

void CHeroMoveBehavior::ApplyMove(float speed, bool moving, float clamp) {
    CCharacterPhysController* controller = Controller();
    const VoskarEntity* hero = Hero();
    const int64_t node = MainLayerNode();
    if (!Subjective()) {
        if (moving) {
            if (node == kNodeSideStepLeft || node == kNodeSideStepRight)
                PlayAnimById(state == kWalkBackward     ? kNodeMotionBackward
                             : state == kWalkRunRefused ? kNodeMotionRefused
                                                        : kNodeMotionMove,
                             layerId);
            const CHeroGroundMoveParams& g = dynamics.ground;
            const bool settled =
                g.DurationFromFirstToSecond == 0.0f || g.MoveTime >= g.DurationFromFirstToSecond;
            const Vec4 direction = settled ? MoveDirection() : SecondMoveDirection();
            ApplyMoveVelocity(direction, controller, MoveMagnitude(), speed, CurrentTurnRate, clamp);
            return;
        }
        ApplyTurn(false);
        if (controller && hero) {
            const Vec4 f = hero->worldMatrix.r[2];
            controller->SetLinearVelocity({f.x * -speed, f.y * -speed, f.z * -speed, 0});
        }
        return;
    }
    static const int64_t kSectorNodes[5] = {kNoAnim, kNodeMotionMove, kNodeMotionBackward, kNodeSideStepLeft,
                                            kNodeSideStepRight};
    const int32_t sector = MoveSector();
    if (sector >= 1 && sector <= 4 && node != kSectorNodes[sector])
        PlayAnimById(kSectorNodes[sector], layerId);
    ApplyTurn(true);
    if (!controller || !hero) return;
    // The aim layer's lateral factor scales the part of the stick across his facing; with no aim layer it
    // is 1 and he moves along the stick.
    const Vec4 d = MoveDirection();
    controller->SetLinearVelocity({d.x * speed, d.y * speed, d.z * speed, 0});
}

Vec4 CHeroMoveBehavior::UpdateJumpMotion() {
    ZORVA_ASSERT_MAIN_THREAD();
    const float dt = GameFrameTime();
    float speed = 0.0f;
    if (JumpSet.SpeedCurve) {
        CMovingCurveGeneric* curve = nullptr;
        CMovingCurveGeneric* next = nullptr;
        if (JumpSet.SpeedCurve->IsRunning()) {
            curve = JumpSet.SpeedCurve;
            next = JumpSet.SpeedCurveNext;
        } else if (JumpSet.SpeedCurveNext && JumpSet.SpeedCurveNext->IsRunning()) {
            curve = JumpSet.SpeedCurveNext;
        }
        if (curve && curve->Advance(dt, speed)) {
            curve->Stop();
            if (next)
                next->Start();
            else
                StartSpeedDecay(speed);
        }
    }
    if (SpeedProfile.IsRunning()) {
        speed = SpeedProfile.Step(dt);
        if (SpeedProfile.Elapsed() > JumpSet.DurationWithFullVelocity) StartSpeedDecay(speed);
    }
    const VoskarEntity* hero = Hero();
    Vec4 direction = hero ? hero->worldMatrix.r[2] : Vec4{0, 0, 1, 0};
    if (Subjective()) {
        Vec4 v = {0, 0, 0, 0};
        if (CCharacterPhysController* controller = Controller()) controller->GetLinearVelocity(v);
        const float length = std::sqrt(v.x * v.x + v.z * v.z);
        if (length > 0.0001f) direction = {v.x / length, 0, v.z / length, 0};
    }
    return {direction.x * speed, direction.y * speed, direction.z * speed, 0};
}

bool CHeroMoveBehavior::HandRefreshPending() const {
    // No inventory hands out pending hand entries yet.
    return false;
}

bool CHeroMoveBehavior::CheckHandRefresh() {
    VoskarEntity* hero = Hero();
    const bool holds = hero && HandRefreshPending() && !hero->layerBehaviors[2] &&
                       !(hero->heldObjects && hero->heldObjects->Entry(0)) && classDesc &&
                       (classDesc->categoryMask & 0x20) && CurrentStateHasFlags(0x40000) &&
                       hero->EveryLayerHas(0x4);
    if (!holds) {
        HandRefreshTimer = 0.0f;
        return false;
    }
    HandRefreshTimer += GameFrameTime();
    if (HandRefreshTimer < kHandRefreshDelay) return false;
    if (!hero->layerBehaviors[3]) return false;
    HeroActionServices().RefreshHandLayers(*hero, 3, 2);
    return true;
}

bool CHeroMoveBehavior::GripReachable() const {
    VoskarEntity* hero = Hero();
    CHeroGripBehavior* grip = hero ? FindHeroGrip(*hero) : nullptr;
    // The search of the grip behaviour for a ledge within the jump's height; it keeps the ledge it finds
    // for the grip's start.
    return grip && grip->TryGripAbove(dynamics.jump.MovingJumpVertical.GetDistance());
}

bool CHeroMoveBehavior::LedgeAhead() const {
    VoskarEntity* hero = Hero();
    CHeroGripBehavior* grip = hero ? FindHeroGrip(*hero) : nullptr;
    if (!grip) return false;
    const Vec4 ahead = hero->worldMatrix.r[2];
    return grip->TryGripFromStanding(nullptr, &ahead, 0.2f, nullptr);
}

uint32_t CHeroMoveBehavior::KickHitMask() const {
    const VoskarEntity* hero = Hero();
    const bool hard = hero && hero->attackLevelConsideredHard >= 0.0f &&
                      hero->attackLevel >= hero->attackLevelConsideredHard;
    return hard ? 0x280u : 0x80u;
}

void CHeroMoveBehavior::AddKickHit(uint32_t mask, float time) {
    VoskarEntity* hero = Hero();
    if (!hero) return;
    Obb foot;
    const Obb* record = hero->kickHitRecord;
    if (!record && KickFootBox(*hero, foot)) record = &foot;
    if (!record) return;
    hero->hitGauge.Add(*record, mask, time);
    StrikeCharactersReached(*record);
}

bool KickFootBox(const VoskarEntity& hero, Obb& out) {
    // No look-at hit-zone component gives the kick its record (a stand-in): the box round the kicking
    // foot, turned as the hero is, stands for it; a hero without a skeleton has none.
    if (!hero.skeletonBlock) return false;
    Mat44 foot;
    hero.GetBoneWorldMatrixById(hero.setup.bones[kHeroBoneFootLeft], foot, false);
    out.frame = hero.worldMatrix;
    out.frame.r[3] = foot.r[3];
    out.halfExtents = {kKickFootHalfWidth, kKickFootHalfWidth, kKickFootHalfLength, 0.0f};
    return true;
}

Vec4 CHeroMoveBehavior::SecondMoveDirection() const {
    const VoskarEntity* hero = Hero();
    return hero ? hero->GetSecondaryMoveDirection() : Vec4{0, 0, 0, 0};
}

int32_t CHeroMoveBehavior::OnMsgEHII(CEntity* sender, CMsgEHII& message) {
    // The report comes from the struck entity.
    const CActorEntity* actor = dynamic_cast<const CActorEntity*>(sender);
    if (!actor || sender->IsKindOf(MakeClassCode("ACHR"))) return 0;
    ImpactEntity = sender;
    ImpactBoneId = message.struckPartId;
    actor->GetBonePositionById(static_cast<uint32_t>(message.struckPartId), ImpactPosition);
    return 0;
}
