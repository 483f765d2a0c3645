// The locomotion's per-state work outside the ground, air and kick states: the table run each frame, the
// scripted plays on entities with their alignment and notices, the pour, the alignment and attached states,
// the carried release, the interaction, the deaths, and the ground reset after the airborne check.
#include <cmath>

#include "engine/platform/contract.h"
#include "game/camera/camera_manager.h"
#include "game/camera/game/game_camera.h"
#include "game/characters/animation/player/anim_player.h"
#include "game/characters/body/ragdoll/character_ragdoll.h"
#include "game/core/input/input_config.h"
#include "game/core/input/input_game.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/locomotion/hero_move.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_host.h"
#include "game/physics/character/character_controller.h"
#include "game/resources/banks/resource_bank.h"

namespace {

// Hands each call to the handler of the hero's present state, and holds the handlers for scripted
// plays, alignment, pouring, interactions and deaths. A handler moves the hero on by calling
// SetState, often once the main layer's clip has ended. The scripted plays and the pour read the
// hero's activeAction for target, place and turning rate, so that request has to stay in place
// while their states last. Hero, controller and animation player are looked up afresh and tested
// for null, so a missing one mostly turns a step into no work.
constexpr uint32_t kHeroOnRope = 1u << 13;
// A death clip that hasn't ended by this stateTime no longer keeps the dying flag up.
constexpr float kDeathFlagTime = 6.0f;
constexpr float kActionMoveTolerance = 0.01f;
constexpr float kActionTurnTolerance = 0.01745f;

}  // namespace

// ---- The per-state table --------------------------------------------------------------------------------

void CHeroMoveBehavior::RunStateWork() {
    // The state is read once here. If a handler changes it, the new state's own work waits for the
    // next call.
    switch (state) {
        case kStand:
            UpdateStand();
            break;
        case kStandUTurn:
            UpdateTurn(0);
            break;
        case kWalkUTurn:
        case kRunUTurn:
            UpdateTurn(1);
            break;
        case kWalk:
            UpdateWalk();
            break;
        case kRun:
            UpdateRun();
            break;
        case kWalkBackward:
            UpdateWalkBackward();
            break;
        case kRunBackward:
            UpdateRunBackward();
            break;
        case kClimb:
            UpdateClimb();
            break;
        case kAlignToLedge:
        case kAlignToFrame:
            UpdateAlign();
            break;
        case kJumpStandTakeoff:
        case kJumpWalkTakeoff:
        case kJumpRunTakeoff:
        case kDiveTakeoff:
            // A takeoff hands over to the state numbered one above it, so its air state must stay
            // directly behind it in the numbering.
            UpdateJumpTakeoff(state + 1);
            break;
        case kJumpStandAir:
        case 14:
        case 16:
        case 17:
        case 19:
            UpdateJumpAir();
            break;
        case kFall:
            UpdateFall();
            break;
        case kUTurnHeld:
            if (!UTurnHeld()) SetState(kStand);
            break;
        case kAttachedMove:
            UpdateAttachedMove();
            break;
        case kPourStart:
            UpdatePourStart();
            break;
        case kPour:
            UpdatePour();
            break;
        case kPourEnd:
            PlayToEnd(-1, false);
            break;
        case kEntityActionA:
            PlayToEnd(kEntityActionAEnd, true);
            break;
        case kEntityActionAEnd:
            // This comes before the test for the clip's end, so the contents are told in each
            // frame the state runs, not once.
            TellActionDone();
            PlayToEnd(-1, false);
            break;
        case 29:
            PlayToEnd(30, true);
            break;
        case 30:
        case 44:
        case 46:
            PlayToEnd(-1, false);
            break;
        case kWaitBusyTimer:
            if (BusyTimer() <= 0.0f) SetState(kStand);
            break;
        case kKick:
            UpdateKick();
            break;
        case kPlayToEnd:
            if (MainLayerEnded()) SetState(kStand);
            break;
        case 33:
        case 34:
        case 35:
        case 36:
        case 37:
        case 38:
        case 39:
            UpdateDeath();
            break;
        case kEntityInteraction:
            UpdateInteraction();
            break;
        case 42:
            // States 42, 43 and 44 play one after another, with notices to the target at the end
            // of the first two, and 44 ends in kStand.
            PlayToEnd(43, true);
            break;
        case 43:
            PlayToEnd(44, true);
            break;
        case 45:
            PlayToEnd(46, true);
            break;
        case kWalkRunRefused:
            UpdateWalk();
            // UpdateWalk may have left the state already, so it is tested again; otherwise this
            // would overwrite a jump or stop with the walk.
            if (state == kWalkRunRefused && dynamics.ground.HandicapCantRun == 0) SetState(kWalk);
            break;
        case kHitLowBack:
            SetPlayerString("$_HitLevel", "LOW");
            SetPlayerString("$_HitDirection", "BACK");
            break;
        default:
            break;
    }
}

// On the ground he hangs from no rope any more.
void CHeroMoveBehavior::ResetGroundRecord() {
    if (!GroundContact()) return;
    if (VoskarEntity* hero = Hero()) hero->heroFlags &= ~kHeroOnRope;
}

// ---- Play to end ----------------------------------------------------------------------------------------

bool CHeroMoveBehavior::PlayToEnd(int32_t next, bool notify) {
    // Braking and alignment run in each call, the last one included, and the result is true in the
    // call that changes the state. Brake goes first because it writes the body's velocity and
    // would otherwise disturb what the alignment has just asked for.
    Brake(CurrentSpeed, dynamics.ground.StopDeceleration);
    AlignToAction();
    if (!MainLayerEnded()) return false;
    if (notify) {
        VoskarEntity* hero = Hero();
        // The notices go out before the state changes, while the finished action is still the one
        // on record.
        if (CEntity* target = hero ? hero->activeAction.Target() : nullptr)
            SendActionNotices(target, hero->activeAction.kind);
    }
    // A next of -1 stands for kStand.
    SetState(next == -1 ? kStand : next);
    return true;
}

// The place and facing the action asks for: the place reached within its time (Param0), the facing
// turned to at the action's turning speed (Param1, radians a second).
void CHeroMoveBehavior::AlignToAction() {
    VoskarEntity* hero = Hero();
    CCharacterPhysController* controller = Controller();
    if (!hero || !controller) return;
    const CHeroActionRequest& action = hero->activeAction;
    // The w tells whether a value was given: 1 marks a point, 0 a direction. Any other w skips
    // that part, so an action can ask for a place, a facing, both or neither.
    if (action.playerPosition.w == 1.0f)
        PhysControllerMoveTowards(*controller, action.playerPosition, -1.0f, action.param0,
                                  kActionMoveTolerance);
    if (action.playerOrientation.w == 0.0f)
        PhysControllerTurnTowards(*controller, action.playerOrientation, action.param1, -1.0f,
                                  kActionTurnTolerance);
}

// PlayToEnd and UpdateInteraction call this with a hero at hand, so he isn't tested again; a new
// caller must make sure of him too.
void CHeroMoveBehavior::SendActionNotices(CEntity* target, int32_t actionId) {
    VoskarEntity* hero = Hero();
    CMsgAHPA perform(actionId);
    perform.Send(hero, target);
    CMsgActInfoHeroAction info(actionId);
    info.Send(hero, target);
}

void CHeroMoveBehavior::TellActionDone() {
    VoskarEntity* hero = Hero();
    CEntity* target = hero ? hero->activeAction.Target() : nullptr;
    if (!target) return;
    // A target without contents is passed over silently.
    if (CObjectContents* contents = HeroActionServices().EntityContents(target)) contents->OnHeroActionDone();
}

// ---- Alignment and the attached move --------------------------------------------------------------------

void CHeroMoveBehavior::UpdateAlign() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The transition is stepped before its velocities are read, so the body gets this frame's
    // values and not the last frame's.
    AlignTransition.Step(GameFrameTime());
    if (CCharacterPhysController* controller = Controller()) {
        controller->SetLinearVelocity(AlignTransition.linearVelocity);
        controller->SetAngularVelocity(AlignTransition.angularVelocity);
    }
    // Both must be over, so the longer of the transition and the clip decides how long the state
    // lasts.
    if (AlignTransition.finished && MainLayerEnded()) SetState(kStand);
}

// No animation keeps a transform linking the hero to what carries him, so he stays where he is until the
// clip's end.
void CHeroMoveBehavior::UpdateAttachedMove() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (MainLayerEnded()) SetState(kStand);
}

// ---- Pouring --------------------------------------------------------------------------------------------

CObjectContents* CHeroMoveBehavior::PourTargetContents() const {
    const VoskarEntity* hero = Hero();
    CEntity* target = hero ? hero->activeAction.Target() : nullptr;
    return target ? HeroActionServices().EntityContents(target) : nullptr;
}

// Finds the contents of the object in hand entry 0 that can go into the target, matched by
// sub-type. The result is null with nothing held, with an object that isn't an inventory object,
// or without a match.
CObjectContents* CHeroMoveBehavior::PourHeldContents(const CObjectContents& target) const {
    const VoskarEntity* hero = Hero();
    CEntity* held = hero && hero->heldObjects ? hero->heldObjects->Entry(0) : nullptr;
    CHeroActionServices& services = HeroActionServices();
    if (!held || !services.IsInventoryObject(held)) return nullptr;
    // An empty container takes the first liquid poured into it: its none sub-type would match no bottle.
    const CObjectContent* first = target.GetContentAt(0);
    if (first && first->IsEmpty()) {
        const CObjectContents* own = services.EntityContents(held);
        // The search goes by the held object's own sub-type here, so the target's doesn't matter.
        return own ? services.FindContentsBySubType(held, own->SubType()) : nullptr;
    }
    return services.FindContentsBySubType(held, target.SubType());
}

void CHeroMoveBehavior::UpdatePourStart() {
    ZORVA_ASSERT_MAIN_THREAD();
    // PlayToEnd returns true once, as the start clip ends, so the link below is made a single
    // time. The state is checked as well, in case the change to kPour has already led somewhere
    // else.
    if (!PlayToEnd(kPour, false) || state != kPour) return;
    CObjectContents* target = PourTargetContents();
    CObjectContents* held = target ? PourHeldContents(*target) : nullptr;
    if (!target || !held) {
        // With either side missing he goes straight to the end clip, and no transfer source has
        // been set that would need clearing.
        SetState(kPourEnd);
        return;
    }
    // The held contents adapt to the target, not the reverse, and do so before the link, so the
    // transfer starts between equal types.
    if (held->Type() != target->Type()) held->ConvertTo(target->Type());
    target->SetTransferSource(held);
}

void CHeroMoveBehavior::UpdatePour() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Asking for kPour again at the clip's end lets the pour outlast one clip; the conditions
    // below decide when it stops.
    PlayToEnd(kPour, false);
    // Both sides are looked up anew in each call, and the null tests stand before the calls on
    // them, so a vanished object is never used.
    CObjectContents* target = PourTargetContents();
    CObjectContents* held = target ? PourHeldContents(*target) : nullptr;
    // Containers that went away end the pour as a full one would.
    const bool stop =
        PourStopWanted() || !target || !held || target->IsFull() || held->TransferAmount(*target) <= 0.0f;
    if (!stop) return;
    // The source is cut here because LeavePour does nothing on the way to kPourEnd.
    if (target) target->SetTransferSource(nullptr);
    SetState(kPourEnd);
}

void CHeroMoveBehavior::LeavePour(int32_t next) {
    // Going on to kPour must keep the source, or the pour would lose its link when the clip
    // repeats. Before kPourEnd, UpdatePour has cleared it already or UpdatePourStart never set it.
    // Any other exit, such as an interruption, clears it below.
    if (next == kPour || next == kPourEnd) return;
    if (CObjectContents* target = PourTargetContents()) target->SetTransferSource(nullptr);
}

bool CHeroMoveBehavior::PourStopWanted() const {
    const VoskarEntity* hero = Hero();
    return hero && hero->IsHeroActionInputActive(0);
}

// ---- The carried release --------------------------------------------------------------------------------

void CHeroMoveBehavior::ReleaseCarriedObjects() {
    VoskarEntity* hero = Hero();
    CHeroHeldObjects* held = hero ? hero->heldObjects : nullptr;
    if (!held) return;
    CHeroActionServices& services = HeroActionServices();
    // The pointer is taken before the releases, since it is still needed for the owner and for the
    // record in further[1] once the entry is emptied.
    CEntity* object = held->Entry(1);
    if (object && services.IsInventoryObject(object)) hero->UncarryEntity(*object);
    held->dropped = 0;
    // The owner releases any object, while the hero's own release above is for inventory objects,
    // so one object can go through both.
    if (object && held->owner) held->owner->UncarryEntity(*object);
    // With nothing carried this stores null, and the steps after it run all the same, the
    // inventory mode included.
    held->further[1].Assign(object);
    held->entries[1].Reset();
    if (services.HasInventory()) services.SetInventoryMode(12);
}

// ---- Interaction ----------------------------------------------------------------------------------------

bool CHeroMoveBehavior::StartEntityInteraction(CEntity* entity, const Vec4& position, const Vec4& direction) {
    if (VoskarEntity* hero = Hero()) {
        // As in AlignToAction, w decides whether the place and the facing were given; without them
        // he stays as he is.
        if (position.w == 1.0f) hero->SetPosition(position, true);
        if (direction.w == 0.0f) hero->SetFrontDirection(direction);
        CHeroActionServices& services = HeroActionServices();
        if (hero->layerBehaviors[2]) services.RefreshHandLayers(*hero, 2, 1);
        if (hero->layerBehaviors[1]) services.RefreshHandLayers(*hero, 1, 1);
    }
    SetState(kEntityInteraction);
    // Stored after the state change, so anything SetState runs still sees the former target.
    InteractionTarget.Assign(entity);
    // False reports a missing entity, not a refused start: the state has begun anyway, and
    // UpdateInteraction lets him leave it without sending notices.
    return entity != nullptr;
}

void CHeroMoveBehavior::EnterInteraction() {
    if (VoskarEntity* hero = Hero()) hero->EnterSubjectiveView(-1.0f);
    // CurrentSpeed is cleared along with the body's motion, because a leftover value would be the
    // speed the next Brake starts from.
    UTurnPressTime = CurrentSpeed = CurrentTurnRate = 0.0f;
    StopBodyInWorld();
}

void CHeroMoveBehavior::UpdateInteraction() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Repeated in each call so that a push from outside doesn't carry him off during the
    // interaction.
    StopBodyInWorld();
    VoskarEntity* hero = Hero();
    // Without an input config the leave button can't be read, and the interaction goes on.
    if (!hero || !hero->inputConfig || !hero->inputConfig->GetAction(PL_ACTION_ACTION_LEAVE).IsDown()) return;
    if (CEntity* target = static_cast<CEntity*>(InteractionTarget.value)) {
        SendActionNotices(target, hero->activeAction.kind);
        // Let go once the notices are sent, so the target doesn't get them twice.
        InteractionTarget.Reset();
    }
    hero->LeaveSubjectiveView(-1.0f);
    SetState(kStand);
}

bool CHeroMoveBehavior::CanLeaveForHands() const {
    // The subjective view is let through before the busy test, so he may leave from it even while
    // occupied.
    if (Subjective()) return true;
    // Occupied: his busy timer runs, or his running state keeps him busy (flag 0x2, states 31 and 32).
    const VoskarEntity* hero = Hero();
    // Without a hero just the running state's flags can be asked.
    return hero ? !hero->IsStateFlag2Active() : !CurrentStateHasFlags(0x2);
}

void CHeroMoveBehavior::StopController() {
    if (CCharacterPhysController* controller = Controller()) {
        controller->SetLinearVelocity({0, 0, 0, 0});
        controller->SetAngularVelocity({0, 0, 0, 0});
    }
}

void CHeroMoveBehavior::StopBodyInWorld() {
    const VoskarEntity* hero = Hero();
    if (hero && (hero->stateFlags & kEntityBodyInWorld)) StopController();
}

// ---- Deaths ---------------------------------------------------------------------------------------------

void CHeroMoveBehavior::EnterDeath(bool rumble) {
    VoskarEntity* hero = Hero();
    if (hero) {
        // UpdateDeath takes this flag down again, at the clip's end, after kDeathFlagTime or when
        // the ragdoll takes over.
        hero->heroFlags |= kHeroDying;
        hero->heroFlags &= ~(1u << 3);
        if ((hero->heroFlags & kHeroSubjectiveView) || (hero->heroFlags & (1u << 15)))
            hero->heroFlags |= 1u << 5;
    }
    StopController();
    ApplyHeroCameraFollowConfig(&ConfigCameraDeath);
    if (!rumble || !(InputOptionFlags() & kOptionVibration)) return;
    CInputConfig* config = GetActiveInputConfig();
    // Rumble starts just on the shared config, and needs a channel on its first motor; with any
    // other active config the death stays without it.
    if (config == &g_InputConfig && config->motors[0].channel)
        config->StartRumble(CInputConfig::kMotorLeft, 0.0f, 0.0f, 3.0f, 1.0f);
}

// A ragdoll in mode 3 lets the clip play out; in the air any other mode takes the body over from the clip,
// and on the ground only mode 1 does.
void CHeroMoveBehavior::UpdateDeath() {
    ZORVA_ASSERT_MAIN_THREAD();
    VoskarEntity* hero = Hero();
    if (!hero) return;
    // The time limit is there for a clip that never reports its end, which would otherwise hold
    // the flag for good.
    if (MainLayerEnded() || stateTime > kDeathFlagTime) hero->heroFlags &= ~kHeroDying;
    const int32_t mode = RagdollMode();
    // Mode -1, no ragdoll, and mode 3 never pass. Mode 1 passes in the air and on the ground; a
    // mode of 2 would pass in the air and fail on the ground.
    if (mode >= 0 && mode != 3 && (!GroundContact() || mode == 1)) {
        // The look-at chain keeps no mode word to set here.
        hero->heroFlags &= ~kHeroDying;
        // Speed 0 freezes the clip in its pose. LeaveDeath must set it back to 1, or the next clip
        // on the main layer would stand still.
        if (mode == 1 && !(hero->heroFlags & kHeroKeepDeathClip)) SetMainLayerSpeed(0.0f);
    }
}

void CHeroMoveBehavior::LeaveDeath(bool rumble) {
    // The request to keep the clip holds for one death, so it is dropped on leaving.
    if (VoskarEntity* hero = Hero()) hero->heroFlags &= ~kHeroKeepDeathClip;
    SetMainLayerSpeed(1.0f);
    if (!rumble) return;
    // Its time run out, a running motor ends at its next step.
    if (CInputConfig* config = GetActiveInputConfig())
        for (CRumbleMotor& motor : config->motors)
            if (motor.active) motor.time = motor.rampIn + motor.activeTime + motor.rampOut;
}

// ---- What the states read and tell of the hero ----------------------------------------------------------

float CHeroMoveBehavior::BusyTimer() const {
    const VoskarEntity* hero = Hero();
    // Without a hero the timer reads 0, which sends kWaitBusyTimer on to kStand.
    return hero ? hero->holdTimer : 0.0f;
}

int32_t CHeroMoveBehavior::RagdollMode() const {
    const VoskarEntity* hero = Hero();
    // -1 means no ragdoll; it lies below the real modes so that UpdateDeath can rule it out with
    // one comparison.
    return hero && hero->ragDoll ? hero->ragDoll->mode : -1;
}

void CHeroMoveBehavior::SetMainLayerSpeed(float speed) {
    VoskarEntity* hero = Hero();
    if (CAnimPlayer* player = hero ? hero->Player() : nullptr) player->SetLayerSpeed(speed, 0);
}

void CHeroMoveBehavior::SetPlayerString(const char* name, const char* text) {
    VoskarEntity* hero = Hero();
    if (CAnimPlayer* player = hero ? hero->Player() : nullptr) player->frameList.SetString(name, text);
}

void CHeroMoveBehavior::SendCameraEvent(int32_t event, float value) {
    CallHeroCameraGameConfig(event, value);
}

bool CHeroMoveBehavior::CurrentCameraIsGame() const {
    CGameCamera* game = GameCamera();
    // The null test comes first, so having neither a game camera nor a current one doesn't count
    // as a match.
    return game && g_CameraManager.CurrentCamera() == game;
}
