// The locomotion in the air: the takeoffs timed by their anticipation or their clip, the air phase on the
// jump's vertical curve and horizontal ramp, the fall with its blend and its grips, and the landing with
// its rumble, its fall damage and its fall death.
#include <algorithm>
#include <cmath>

#include "engine/platform/contract.h"
#include "game/characters/animation/player/anim_player.h"
#include "game/core/config/game_config.h"
#include "game/core/input/input_config.h"
#include "game/core/input/input_game.h"
#include "game/hero/behaviors/hero_grip.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/locomotion/hero_move.h"
#include "game/objects/actors/actor_anim_driver.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_host.h"
#include "game/physics/character/character_controller.h"

namespace {

// Seconds, compared with the state's own time rather than FallTimer, so clearing FallTimer in Land
// does not extend the limit.
constexpr float kFallDeathTime = 10.0f;
constexpr float kCeilingCutTime = 0.2f;
// Seconds after a grip ends during which a fall may not grip again.
constexpr float kGripReentryWait = 0.2f;
// Negative because y points up: a fall at -4 picks kFallGripFast, one at exactly -3 picks
// kFallGripSlow.
constexpr float kFastFallSpeed = -3.0f;
constexpr int32_t kFallGripFast = 9;
constexpr int32_t kFallGripSlow = 10;
// Bits of a state record's flags, tested through StateHasFlags; the jump bit below them belongs to
// JumpSet.Flags instead.
constexpr uint64_t kFlagsAirMotion = 1ull << 13;
constexpr uint64_t kFlagsGoesOnFalling = 1ull << 14;
constexpr uint32_t kJumpWaitsForClip = 1u << 2;

}  // namespace

// ---- Takeoff --------------------------------------------------------------------------------------------

void CHeroMoveBehavior::EnterJumpTakeoff() {
    SendCameraEvent(5, 0.0f);
    // A length of 0 means no hero or no player, and the playback speed is then left alone. A 0.9 s
    // clip with an anticipation of 0.3 s plays at speed 3.
    const float length = MainLayerLength();
    // The takeoff's clip is played to last exactly its anticipation.
    if (JumpSet.AnticipationDuration > 0.0f && length > 0.0f)
        SetMainLayerSpeed(length / JumpSet.AnticipationDuration);
}

void CHeroMoveBehavior::UpdateJumpTakeoff(int32_t next) {
    ZORVA_ASSERT_MAIN_THREAD();
    // A negative anticipation hands the timing to the clip, and zero ends the takeoff on its first
    // update.
    const bool over =
        JumpSet.AnticipationDuration >= 0.0f ? stateTime >= JumpSet.AnticipationDuration : MainLayerEnded();
    if (over && g_GameConfig.Debug.LogHeroStates)
        ObjectLog().Message("Hero HMOV: takeoff over after %.2f s, its clip at %.2f of its length\n",
                            static_cast<double>(stateTime), static_cast<double>(MainLayerProgress()));
    if (over) SetState(next);
}

// ---- Air ------------------------------------------------------------------------------------------------

bool CHeroMoveBehavior::StateHasAirMotion(int32_t s) const {
    return StateHasFlags(s, kFlagsAirMotion);
}

// Sets up what UpdateJumpAir plays: the vertical curve and one horizontal source. A speed curve
// goes before the ramp, and a negative VelocityToReach starts neither.
void CHeroMoveBehavior::StartAirMotion() {
    CCharacterPhysController* controller = Controller();
    if (controller) controller->movementFlags = kModeJumpAir;
    if (JumpSet.JumpCurve) JumpSet.JumpCurve->Start();
    if (JumpSet.SpeedCurve) {
        JumpSet.SpeedCurve->Start();
    } else if (JumpSet.VelocityToReach >= 0.0f) {
        // The ramp starts from the speed he already has over the ground, so the takeoff causes no
        // jolt: x 3 and z 4 give 5, and the vertical part is left out. Without a controller it
        // starts from 0.
        Vec4 v = {0, 0, 0, 0};
        if (controller) controller->GetLinearVelocity(v);
        SpeedProfile.Start(0.0f, JumpSet.DurationToReachVelocity, std::sqrt(v.x * v.x + v.z * v.z),
                           JumpSet.VelocityToReach);
    }
}

void CHeroMoveBehavior::UpdateJumpAir() {
    ZORVA_ASSERT_MAIN_THREAD();
    const float dt = GameFrameTime();
    float vertical = 0.0f;
    // Without a jump curve the phase counts as finished at once, and the first update goes on to
    // the fall.
    bool finished = true;
    if (JumpSet.JumpCurve) finished = JumpSet.JumpCurve->Advance(dt, vertical);
    const Vec4 horizontal = UpdateJumpMotion();
    if (CCharacterPhysController* controller = Controller())
        controller->SetLinearVelocity({horizontal.x, vertical, horizontal.z, 0});
    if (finished) {
        // Passing the node already on the main layer lets the fall begin on the jump's clip. The
        // return keeps the ceiling test from changing the state a second time.
        SetStateWithAnim(kFall, MainLayerNode(), kNoAnim);
        return;
    }
    // Contact cuts the jump during its first 0.2 s; later the curve runs on to its end.
    if (CeilingContact() && stateTime < kCeilingCutTime) SetState(kFall);
}

void CHeroMoveBehavior::EndAirMotion(int32_t next) {
    if (CCharacterPhysController* controller = Controller()) controller->movementFlags = kModeGround;
    // A fall goes on with the jump's motion.
    if (StateHasFlags(next, kFlagsGoesOnFalling)) return;
    SendCameraEvent(6, 0.0f);
    JumpSet = CHeroJumpSet();
    SpeedProfile.Reset();
}

// ---- Fall -----------------------------------------------------------------------------------------------

void CHeroMoveBehavior::EnterFall() {
    SendCameraEvent(14, 0.0f);
    if (CCharacterPhysController* controller = Controller()) controller->movementFlags = kModeFalling;
    // The decay starts when neither a ramp nor a speed curve is there to drive the horizontal
    // speed, so a jump's motion carries on unbroken into the fall.
    if (!SpeedProfile.IsRunning() && !JumpSet.SpeedCurve) StartSpeedDecay(JumpSet.VelocityToReach);
    FallTimer = 0.0f;
}

// Two straight pieces that meet at 0.5: 0.2 s gives 0.25, 0.4 s gives 0.5, 0.55 s gives 0.75, and
// from 0.7 s on the blend is full.
float CHeroMoveBehavior::FallBlendAt(float t) {
    if (t <= 0.0f) return 0.0f;
    if (t < 0.4f) return 1.25f * t;
    if (t < 0.7f) return 0.5f + (t - 0.4f) * (0.5f / 0.3f);
    return 1.0f;
}

bool CHeroMoveBehavior::FallGripAllowed() const {
    const bool god = g_GameConfig.Cheat.HeroInvincible;
    // Passing the shortest of the three durations is enough to refuse, so a grip cannot rescue him
    // from a fall that already hurts. The cheat lifts this limit but not the wait below.
    if (!god &&
        (FallTimer > FallToHit1Duration || FallTimer > FallToHit2Duration || FallTimer > FallToDeathDuration))
        return false;
    // A negative SinceGripEnded imposes no wait; 0.1 refuses and 0.2 allows.
    return !(SinceGripEnded >= 0.0f && SinceGripEnded < kGripReentryWait);
}

void CHeroMoveBehavior::UpdateFall() {
    ZORVA_ASSERT_MAIN_THREAD();
    const float dt = GameFrameTime();
    // 1. No fall lasts this long.
    if (stateTime > kFallDeathTime) {
        // The cheat is not consulted here, so an endless fall ends for an invincible hero too.
        SetState(kDeath6);
        return;
    }
    // 2. to 4.
    SetFallBlend(FallBlendAt(stateTime));
    // Advanced before the ground test, so Land judges the fall with this frame included.
    FallTimer += dt;
    const Vec4 horizontal = UpdateJumpMotion();
    CCharacterPhysController* controller = Controller();
    // The controller's gravity curve gives the fall its vertical speed.
    if (controller) controller->SetLinearVelocity(horizontal);
    // 5. Ground.
    if (GroundContact()) {
        // Land may return without leaving the fall, while a clip plays or after a hit, and is then
        // called again on the next frame with ground contact.
        if (controller) controller->movementFlags = kModeGround;
        Land();
        return;
    }
    // 6. A ledge within reach while falling.
    if (!FallGripAllowed() || !GripInFallReachable()) return;
    StartGrip(VerticalVelocity() < kFastFallSpeed ? kFallGripFast : kFallGripSlow);
}

// Clears the jump's data here as well, since an exit such as kDeath6 does not pass through Land.
void CHeroMoveBehavior::LeaveFall() {
    FallTimer = 0.0f;
    JumpSet = CHeroJumpSet();
    SpeedProfile.Reset();
    SendCameraEvent(15, 0.0f);
}

// ---- Landing --------------------------------------------------------------------------------------------

bool CHeroMoveBehavior::IsFallDeadly() const {
    // Strictly greater: a fall of exactly FallToDeathDuration still belongs to the second hit in
    // Land.
    return FallTimer > FallToDeathDuration && !g_GameConfig.Cheat.HeroInvincible;
}

void CHeroMoveBehavior::Land() {
    VoskarEntity* hero = Hero();
    // 2. A dive lands once its clip has played.
    if ((JumpSet.Flags & kJumpWaitsForClip) && !MainLayerEnded()) return;
    JumpSet = CHeroJumpSet();
    SpeedProfile.Reset();
    // 4. The pad's rumble by the time in the air.
    if (hero && hero->inputConfig && JumpVibrationParams.Activated) {
        const float intensity = JumpVibrationParams.GetIntensity(stateTime);
        if (intensity > 0.0f && (InputOptionFlags() & kOptionVibration))
            for (CRumbleMotor& motor : hero->inputConfig->motors) {
                if (!motor.channel) continue;
                // With the elapsed time and both ramps at zero, the rumble restarts even on a
                // motor that was already running.
                motor.time = motor.rampIn = motor.rampOut = 0.0f;
                motor.activeTime = JumpVibrationParams.VibrationDuration;
                motor.intensity = intensity;
                motor.active = 1;
            }
    }
    SendCameraEvent(6, 0.0f);
    // 6. to 8. A moving body under him takes the fall; else the fall's time decides its damage.
    if (!OnMovingBody() && !g_GameConfig.Cheat.HeroInvincible) {
        const CDamageDesc* damage = nullptr;
        // The bands join without a gap. With durations of 1, 2 and 3 s, a fall of 2 s takes
        // FallHit1, 2.5 s and 3 s take FallHit2, and 3.5 s is deadly.
        if (FallTimer > FallToHit1Duration && FallTimer <= FallToHit2Duration)
            damage = &FallHit1;
        else if (FallTimer > FallToHit2Duration && FallTimer <= FallToDeathDuration)
            damage = &FallHit2;
        if (damage) {
            CMsgEntHit hit(*damage);
            // The push is straight up, and the hit point below is the translation row of his world
            // matrix.
            hit.impulse = {0, 1, 0, 0};
            if (hero) {
                hit.hitPoint = hero->worldMatrix.r[3];
                hit.hitBody = hero->body;
            }
            hit.hitPartId = HashName64("TRUNK");
            SendToHero(hit);
            // Dealt once: a landing that no reaction took over lands on the next frame.
            if (state == kFall) FallTimer = 0.0f;
            // Leaves before a landing state is picked, so a reaction started by the message is not
            // overwritten.
            return;
        }
        if (IsFallDeadly()) {
            CMsgEntDie death(1);
            SendToHero(death);
            if (state == kFall) FallTimer = 0.0f;
            return;
        }
    }
    // 9.
    int64_t node = kNoAnim;
    // The node goes in as kNoAnim and may be filled by the call, so it must be read afterwards.
    const int32_t next = PickLandingState(node);
    SetStateWithAnim(next, node, kNoAnim);
}

// ---- What the air states read and tell ------------------------------------------------------------------

float CHeroMoveBehavior::MainLayerLength() const {
    const VoskarEntity* hero = Hero();
    const CAnimPlayer* player = hero ? hero->Player() : nullptr;
    return player ? player->GetLayerLength(0) : 0.0f;
}

void CHeroMoveBehavior::SetFallBlend(float weight) {
    if (CActorAnimDriver* driver = OwnerDriver()) driver->SetFrameFloat("$_MainBlendInFall", weight);
}

bool CHeroMoveBehavior::CeilingContact() const {
    const CCharacterPhysController* controller = Controller();
    return controller && controller->ceiling.count > 0;
}

bool CHeroMoveBehavior::OnMovingBody() const {
    const CCharacterPhysController* controller = Controller();
    if (!controller) return false;
    const Vec4& v = controller->platformVelocity;
    // Either sign is enough: something attached, or a platform velocity that is not exactly zero
    // on some axis. Land then skips both damage and death.
    return controller->attachedCount > 0 || v.x != 0.0f || v.y != 0.0f || v.z != 0.0f;
}

bool CHeroMoveBehavior::GripInFallReachable() {
    VoskarEntity* hero = Hero();
    CHeroGripBehavior* grip = hero ? FindHeroGrip(*hero) : nullptr;
    return grip && grip->TryGripWhileFalling();
}

float CHeroMoveBehavior::VerticalVelocity() const {
    Vec4 v = {0, 0, 0, 0};
    // Without a controller the speed reads 0, which selects the slow grip in UpdateFall.
    if (const CCharacterPhysController* controller = Controller()) controller->GetLinearVelocity(v);
    return v.y;
}

// The hero is both sender and target. The message may change his state before this returns, which
// is why Land checks the state again after sending.
int32_t CHeroMoveBehavior::SendToHero(CMsg& message) {
    VoskarEntity* hero = Hero();
    return hero ? message.Send(hero, hero) : 0;
}
