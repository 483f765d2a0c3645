/*
 * Runs one hand layer of the hero as a small state machine: take states lead to the hold state 2,
 * and put-away states lead to the finish mark. Each frame Manage first advances the common states,
 * then lets the layer in slot 3 reconcile hands and inventory, and last turns the player's
 * intentions into events. Events go through SendHandEvent, which asks AcceptsHandEvent, records
 * the pending request and then calls OnHandEvent, so a derived class changes behaviour by
 * overriding those two. The state hooks report progress to the inventory, whose pointer is shared
 * by all hands. GiveObjectToHand starts the cycle by choosing a class, slot and start state for an
 * object.
 */
#include "game/hero/hands/hero_hand.h"

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/characters/animation/player/anim_player.h"
#include "game/core/input/input_config.h"
#include "game/hero/actions/hero_actions.h"
#include "game/hero/entity/hero_entity.h"
#include "game/objects/actors/actor_anim_driver.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/banks/resource_bank.h"

namespace {

constexpr uint64_t kHandFlagsTag = 0x8000000000000000ull;
constexpr uint64_t kHandTakeRow = 0x4c0000 | kHandFlagsTag;
// The hold row has bit 0x1 set (0x280007 ends in 7) and the take row does not (0x4c0000 ends in
// 0). Since CurrentStateAllowsObjectUse tests that bit, state 2 is the only common state that lets
// the held object be used.
constexpr uint64_t kHandHoldRow = 0x280007 | kHandFlagsTag;
constexpr uint64_t kAllowsObjectUse = 0x1;

// Both pointers are borrowed: nothing here deletes them, so an owner must install null before its
// object dies. Code in this file tests them before each call.
CHeroHandInventory* s_inventory = nullptr;
CHeroHandTips* s_tips = nullptr;

// The hold state 2 counts as common too, so callers that mean only the transitional states exclude
// it themselves.
bool IsCommon(int32_t state) {
    return state >= 0 && state < CHeroHandBehavior::kCommonStates;
}

}  // namespace

// The index is the state number that the switches below test, so rows cannot be reordered or
// inserted. State 2 alone uses the hold row and id 4000, which is why the ids do not follow the
// index: state 1 has 4002, state 3 has 4003.
const CActorBehaviorStateRecord CHeroHandBehavior::kCommonStateRecords[kCommonStates] = {
    {{0, kHandTakeRow}, 4001}, {{0, kHandTakeRow}, 4002}, {{0, kHandHoldRow}, 4000},
    {{0, kHandTakeRow}, 4003}, {{0, kHandTakeRow}, 4004}, {{0, kHandTakeRow}, 4005},
    {{0, kHandTakeRow}, 4006}, {{0, kHandTakeRow}, 4007}, {{0, kHandTakeRow}, 4008},
    {{0, kHandTakeRow}, 4009},
};

void SetHeroHandInventory(CHeroHandInventory* inventory) {
    ZORVA_ASSERT_MAIN_THREAD();
    s_inventory = inventory;
}
CHeroHandInventory* HeroHandInventory() {
    return s_inventory;
}
void SetHeroHandTips(CHeroHandTips* tips) {
    s_tips = tips;
}
CHeroHandTips* HeroHandTips() {
    return s_tips;
}

// ---- Data and life ----------------------------------------------------------------------------------------

VoskarEntity* CHeroHandBehavior::Hero() const {
    // Gives null for a missing owner and for an owner of another class, so callers have to test
    // the result.
    return owner ? dynamic_cast<VoskarEntity*>(owner) : nullptr;
}

void CHeroHandBehavior::TellHeroHandAction(int32_t code) {
    if (VoskarEntity* hero = Hero()) hero->audioActionId = code;
}

void CHeroHandBehavior::Load(CResourceBank* bank, const oxXMBNode& node) {
    CHeroLayerBehavior::Load(bank, node);
    ReadHandLayerData(node);
}

void CHeroHandBehavior::ReadHandLayerData(const oxXMBNode& node) {
    // A node without LayerFlags gives 0, meaning no flag.
    layerFlags = XmbReadFirstIntDefault(node.GetChildByName("LayerFlags"), 0);
    // The default of -1 means no override. Begin and End test for 0 or more, so a value of 0.0 in
    // the data is a real override.
    ShoulderMagliteNearOffsetOverload = XmbReadFloat(node, "ShoulderMagliteNearOffsetOverload", -1.0f);
}

void CHeroHandBehavior::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroLayerBehavior::Init();
    ResetHandState();
}

void CHeroHandBehavior::Restart() {
    ResetHandState();
}

// Unlike Begin, this also clears every hand flag and forgets the slot. With layerSlot at -1 the
// hand has no other hand and does not reconcile with the inventory until a slot is assigned again.
void CHeroHandBehavior::ResetHandState() {
    SetHeldObject(nullptr);
    handFlags = 0;
    PendingHandRequest = 0;
    HandEventLock = 0;
    ChainRequested = ChainButtonHeld = 0;
    layerSlot = -1;
    SwitchAction = -1;
    HandTime = 0.0f;
}

void CHeroHandBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    ZORVA_ASSERT_MAIN_THREAD();
    // Leftovers go before the base class begins: EnterState sends event 12 only when no request is
    // pending, and SendHandEvent refuses everything while the lock is set, so a stale value would
    // suppress the first take event.
    SetHeldObject(nullptr);
    PendingHandRequest = 0;
    HandEventLock = 0;
    if (ShoulderMagliteNearOffsetOverload >= 0.0f && s_inventory)
        s_inventory->OverrideLampNearOffset(ShoulderMagliteNearOffsetOverload);
    CHeroLayerBehavior::Begin(previous, startState, arguments);
}

void CHeroHandBehavior::End(CBehavior* next) {
    ZORVA_ASSERT_MAIN_THREAD();
    // The base class ends first, while the object is still held, because LeaveState passes Held()
    // on to the hero's running behaviour.
    CHeroLayerBehavior::End(next);
    SetHeldObject(nullptr);
    // The finish mark must not survive into the next use of this behaviour, since SetStateWithAnim
    // would then refuse every state but -1. The put-away variant and put-away mark are left as
    // they are.
    handFlags &= ~(kFinishMark | kSubclassUse);
    // A negative offset gives the lamp its own value back, undoing what Begin set under the same
    // condition.
    if (ShoulderMagliteNearOffsetOverload >= 0.0f && s_inventory) s_inventory->OverrideLampNearOffset(-1.0f);
}

void CHeroHandBehavior::SetHeldObject(CEntity* object) {
    HeldObject.Assign(object);
}

// ---- States
// -------------------------------------------------------------------------------------------------

void CHeroHandBehavior::SetStateWithAnim(int32_t next, int64_t id, int64_t overrideId) {
    // Once the hand is finishing, a late request for another state, say 3, is dropped; otherwise
    // it could revive a hand that is about to be removed.
    if ((handFlags & kFinishMark) && next != -1) return;
    CHeroLayerBehavior::SetStateWithAnim(next, id, overrideId);
}

void CHeroHandBehavior::EnterState(int32_t next, int32_t old) {
    CHeroLayerBehavior::EnterState(next, old);
    // Pending value 5 matches no branch of TurnInputsIntoRequests, so the player can start nothing
    // during the take. LeaveState sets it back to 0 through event 14 when state 1 or 6 ends.
    if ((next == 0 || next == 5) && PendingHandRequest == 0) SendHandEvent(12, 5);
    // Step 1 tells the inventory that the take has reached the hand; step 0, sent when state 3 or
    // 9 is left, does the same for the put-away. A take that starts directly in state 2 skips this
    // point, so GiveObjectToHand reports step 1 itself.
    if ((next == 1 || next == 6) && s_inventory) s_inventory->MarkHandStepDone(1);
    // Take and put-away animations play at one and a half times normal speed. State 2 is left
    // alone, and LeaveState restores 1.0 for the same set of states.
    if (IsCommon(next) && next != 2) SetHandLayerSpeed(1.5f);
}

void CHeroHandBehavior::LeaveState(int32_t old, int32_t next) {
    CHeroLayerBehavior::LeaveState(old, next);
    VoskarEntity* hero = Hero();
    CHeroBehavior* running = hero ? dynamic_cast<CHeroBehavior*>(hero->runningBehavior) : nullptr;
    if (old == 1 || old == 6) {
        // Event 14 with pending 0 ends the take and reopens the hand to input. The running
        // behaviour is told afterwards, so it finds the request already cleared.
        SendHandEvent(14, 0);
        if (running) running->OnHandTakeEnded(Held());
    }
    if ((old == 3 || old == 9) && s_inventory) s_inventory->MarkHandStepDone(0);
    if (handFlags & kPutAwayMark) {
        switch (old) {
            case 0:
            case 3:
            case 5:
            case 7:
            case 8:
            case 9:
                MarkPutAway();
                break;
            case 1:
            case 4:
                if (running) running->OnHandObjectUsed(Held());
                SetHandLayerSpeed(1.0f);
                break;
            case 6:
                SetHandLayerSpeed(1.0f);
                break;
            default:
                break;
        }
    }
    if (IsCommon(old) && old != 2) SetHandLayerSpeed(1.0f);
}

// Moves a common state on when its animation ends. Takes run 0 or 5, then 1, then 2, or 8, then 6,
// then 2. Put-aways run 3, then 4, then finish, or 9 and then finish; with the variant flag they
// run 3 and then finish, or 9, then 7, then finish.
void CHeroHandBehavior::AdvanceCommonStates() {
    // The chained switch lasts only while its button stays down. Letting go at any frame of state
    // 3 cancels it, even if the button is pressed again before the animation ends.
    if (state == 3 && ChainRequested && ChainButtonHeld && SwitchReleased()) ChainButtonHeld = 0;
    // The hold state has no end of its own, so only an event or an abort takes the hand out of it.
    if (!IsCommon(state) || state == 2 || !HandLayerEnded()) return;
    const bool finishing = (handFlags & kFinishMark) != 0;
    switch (state) {
        case 0:
        case 5:
            SetState(1);
            break;
        case 1:
        case 6:
            SetState(2);
            break;
        case 8:
            SetState(6);
            break;
        case 3:
            // The hand can stay in this state for some frames after the finish mark is set.
            // Without this test the next frame would find the variant flag already cleared and ask
            // for state 4.
            if (finishing) break;
            if (ChainRequested && ChainButtonHeld) {
                // A chained switch drops the variant, so the test below goes on to state 4. The
                // chain fields are cleared so that inventory message 6 goes out once.
                handFlags &= ~kPutAwayVariant;
                ChainRequested = ChainButtonHeld = 0;
                SwitchAction = -1;
                if (s_inventory) s_inventory->OnInventoryMessage(6, false);
            }
            if (!(handFlags & kPutAwayVariant)) {
                SetState(4);
            } else {
                handFlags &= ~kPutAwayVariant;
                handFlags |= kFinishMark;
            }
            break;
        case 4: {
            // SendHandEvent clears the put-away mark when it accepts an event, so the mark is
            // saved before event 10 and put back after it, together with the finish mark.
            const uint32_t mark = handFlags & kPutAwayMark;
            SendHandEvent(10, 0);
            handFlags = (handFlags & ~kPutAwayMark) | mark | kFinishMark;
            break;
        }
        case 7:
            if (!finishing && (handFlags & kPutAwayVariant)) {
                handFlags &= ~kPutAwayVariant;
                handFlags |= kFinishMark;
            }
            break;
        case 9:
            // Here too the finish mark stops a second pass, which would send event 11 again.
            if (finishing) break;
            if (!(handFlags & kPutAwayVariant)) {
                SendHandEvent(11, 0);
                handFlags |= kFinishMark;
            } else {
                // The variant flag stays set on purpose: state 7 reads it at its own end, clears
                // it and sets the finish mark.
                SetState(7);
            }
            break;
        default:
            break;
    }
}

void CHeroHandBehavior::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroLayerBehavior::Manage();
    HandTime += GameFrameTime();
    // States advance before input is read, so a take that ends in this frame has already released
    // its pending request when the player's intentions are checked below.
    AdvanceCommonStates();
    VoskarEntity* hero = Hero();
    // Only slot 3 reconciles, which keeps several layers from queueing the same switch. Without a
    // main behaviour the policy is 0, so nothing is forced and only the player's switch inputs
    // count.
    if (PendingHandRequest == 0 && layerSlot == 3) {
        auto* main = hero ? dynamic_cast<CHeroMainBehavior*>(hero->GetMainBehavior()) : nullptr;
        RefreshHandLayers(main ? main->GetHandLayerPolicy() : 0);
    }
    // While the inventory is still working on a request, which the reconciliation above may just
    // have queued, no new use, handle or reload starts or stops.
    if (!s_inventory || !s_inventory->HasRequestInProgress()) TurnInputsIntoRequests();
}

void CHeroHandBehavior::Signal(int32_t tip) {
    if (s_tips) s_tips->SignalAll(tip, Held());
}

// Sends at most one event per frame. PendingHandRequest is the memory between frames: 0 is idle, 1
// use, 2 right use, 3 handle and 7 reload. A start needs 0, and a stop needs the matching number.
// When several starts are wanted at once, the order is use, handle, right use, reload.
void CHeroHandBehavior::TurnInputsIntoRequests() {
    bool startUse = CanStartUse();
    const bool stopUse = CanStopUse();
    const bool startRight = CanStartRightUse();
    const bool stopRight = CanStopRightUse();
    const bool startHandle = CanStartHandle();
    const bool stopHandle = CanStopHandle();
    const bool reload = CanStartReload();
    // An object kept on the left entry cannot start its use while the hero has an action of his
    // own; the other requests are still considered.
    if (s_inventory && Held() && s_inventory->HandEntryOf(Held()) == 0 && HeroActionKindSet())
        startUse = false;
    // Running drops a use in progress without sending event 3. The value is read again just below,
    // so the same frame already counts as idle.
    if (PendingHandRequest == 1 && HeroWants(kHandRun)) PendingHandRequest = 0;
    const int32_t pending = PendingHandRequest;
    if (startUse && pending == 0) {
        SendHandEvent(2, 1);
        Signal(8);
    } else if (pending == 1) {
        if (stopUse) {
            SendHandEvent(3, 0);
            Signal(10);
        }
    } else if (startHandle && pending == 0) {
        SendHandEvent(4, 3);
        Signal(11);
    } else if (pending == 3) {
        if (stopHandle) {
            SendHandEvent(5, 0);
            Signal(13);
        }
    } else if (startRight && pending == 0) {
        SendHandEvent(32, 2);
        Signal(8);
    } else if (pending == 2) {
        if (stopRight) {
            SendHandEvent(33, 0);
            Signal(10);
        }
    } else if (reload && pending == 0) {
        SendHandEvent(24, 7);
    } else if (pending == 7 && HandLayerEnded()) {
        // Pending stays 7 after this event, so the derived class has to reset it when the reload
        // is over; until then event 25 is sent on each frame that finds the animation ended.
        SendHandEvent(25, 7);
    }
}

// ---- Events
// -------------------------------------------------------------------------------------------------

bool CHeroHandBehavior::AcceptsHandEvent(int32_t event, uint8_t* flag) {
    (void)flag;
    // The base class refuses the handle (4, 5), reload (24, 25) and right use (32, 33) events. A
    // refused start leaves the pending request at 0, so a class that supports one has to accept it
    // here.
    switch (event) {
        case 2:
        case 3:
        case 6:
        case 7:
        case 8:
        case 9:
        case 10:
        case 11:
        case 12:
        case 13:
        case 14:
        case 18:
            return true;
        default:
            return false;
    }
}

void CHeroHandBehavior::OnHandEvent(int32_t event) {
    switch (event) {
        case 2:
        case 3:
            if (CEntity* object = Held()) {
                VoskarEntity* hero = Hero();
                CMsgAHPA perform(event);
                perform.Send(hero, object);
                CMsgActInfoHeroAction info(event);
                info.Send(hero, object);
            }
            break;
        case 6:
        case 7:
            // Events 6 and 7 are the full put-away and 8 and 9 the variant. Event 8, for example,
            // sets the flag and enters state 3, which then finishes without playing state 4.
            handFlags &= ~kPutAwayVariant;
            SetState(event == 6 ? 3 : 9);
            break;
        case 8:
        case 9:
            handFlags |= kPutAwayVariant;
            SetState(event == 8 ? 3 : 9);
            break;
        default:
            break;
    }
}

bool CHeroHandBehavior::SendHandEvent(int32_t event, int32_t newPending) {
    uint8_t flag = 0;
    // A refused event changes nothing: the pending request and the flags keep their values.
    if (HandEventLock != 0 || !AcceptsHandEvent(event, &flag)) return false;
    handFlags &= ~kPutAwayMark;
    // Set before OnHandEvent runs, so a handler sees the new request and may replace it with
    // another value.
    PendingHandRequest = newPending;
    OnHandEvent(event);
    return true;
}

void CHeroHandBehavior::MarkPutAway() {
    // The mark is set in any state, but only transitional states are sped up; the hold keeps its
    // speed. The next accepted event clears the mark again.
    handFlags |= kPutAwayMark;
    switch (state) {
        case 4:
            SetHandLayerSpeed(2.0f);
            SetHandLayerSpeed(2.0f);
            break;
        case 0:
        case 1:
        case 3:
        case 7:
        case 8:
        case 9:
            SetHandLayerSpeed(2.0f);
            break;
        default:
            break;
    }
}

void CHeroHandBehavior::Abort() {
    // Saved first, because SetState(2) replaces the state that the switch below has to judge.
    const int32_t from = state;
    if (Held()) {
        // Returning to hold has to come before the finish mark is set below, since
        // SetStateWithAnim ignores state 2 once the mark is up.
        SetState(2);
        PendingHandRequest = 0;
        HandEventLock = 0;
    }
    switch (from) {
        case 0:
        case 4:
        case 5:
        case 7:
        case 8:
            if (s_inventory) s_inventory->SetRequestCount(0);
            // An abort during these states removes the hand. During 3 or 9 it only cancels the
            // inventory's requests, so a hand that still has its object goes back to holding it.
            handFlags |= kFinishMark;
            break;
        case 3:
        case 9:
            if (s_inventory) s_inventory->SetRequestCount(0);
            break;
        default:
            break;
    }
}

int32_t CHeroHandBehavior::OnMsgActProjected(CEntity* sender, CMsgActProjected& message) {
    (void)sender, (void)message;
    Abort();
    // The hero carries no byte asking his hands to react to a projection: they never do.
    return 0;
}

bool CHeroHandBehavior::OnMsgHeroContextAnim(CEntity* sender, CMsg& message) {
    (void)sender, (void)message;
    // No message of the hero's context animations carries its kind yet, so none of them (kind 2 among
    // them) aborts the hand; it never consumes the message.
    return false;
}

// ---- Queries
// ------------------------------------------------------------------------------------------------

CHeroHandBehavior* CHeroHandBehavior::GetOtherHandBehavior() const {
    VoskarEntity* hero = Hero();
    if (!hero) return nullptr;
    // Slot 1 is the right hand and slot 2 the left. The aim and inventory slots have no
    // counterpart, so nothing can veto them.
    if (layerSlot == 1) return dynamic_cast<CHeroHandBehavior*>(hero->GetLayerBehavior(2));
    if (layerSlot == 2) return dynamic_cast<CHeroHandBehavior*>(hero->GetLayerBehavior(1));
    return nullptr;
}

bool CHeroHandBehavior::RequestHandClass(int32_t classId, int32_t next) {
    // Dropping the class while an object is held only sets the finish mark, so the result is false
    // although the removal has been asked for. An object held in both hands skips this and has its
    // layer cleared below.
    if (classId == kNoClass && Held() && (!s_inventory || s_inventory->HandEntryOf(Held()) != 2)) {
        handFlags |= kFinishMark;
        return false;
    }
    VoskarEntity* hero = Hero();
    if (!hero) return false;
    CHeroLayerBehavior* behavior = nullptr;
    if (classId != kNoClass) {
        behavior =
            dynamic_cast<CHeroLayerBehavior*>(hero->FindComponentByTag(static_cast<uint32_t>(classId)));
        if (!behavior) return false;
    }
    return hero->SetLayerBehavior(layerSlot, behavior, next, Held());
}

bool CHeroHandBehavior::CurrentStateAllowsObjectUse() const {
    if (!StateHasFlags(state, kAllowsObjectUse)) return false;
    const CBehaviorStateRecord* record = classDesc ? classDesc->GetStateRecord(state) : nullptr;
    // With no object or no inventory, the state's own flag decides alone.
    return !Held() || !s_inventory || s_inventory->AcceptsHandState(Held(), record ? record->flags : 0);
}

namespace {

// A hand may neither start nor stop anything while the other one has a request pending, including
// the 5 set during a take, or is in a state that blocks it. The two hands therefore act in turn.
bool OtherHandVetoes(const CHeroHandBehavior& hand) {
    const CHeroHandBehavior* other = hand.GetOtherHandBehavior();
    return other &&
           (other->PendingHandRequest != 0 || other->CurrentStateHasFlags(kHeroStateBlocksOtherHand));
}

}  // namespace

bool CHeroHandBehavior::CanStartUse() const {
    if (OtherHandVetoes(*this)) return false;
    // An object of this class never starts an ordinary use; its right use, handle and reload are
    // not affected.
    if (Held() && Held()->IsKindOf(MakeClassCode("ALSY"))) return false;
    return HeroWants(kHandUseStart);
}
bool CHeroHandBehavior::CanStopUse() const {
    return !OtherHandVetoes(*this) && HeroWants(kHandUseStop);
}
bool CHeroHandBehavior::CanStartRightUse() const {
    return !OtherHandVetoes(*this) && HeroWants(kHandRightUseStart);
}
bool CHeroHandBehavior::CanStopRightUse() const {
    return !OtherHandVetoes(*this) && HeroWants(kHandRightUseStop);
}
bool CHeroHandBehavior::CanStartHandle() const {
    return !OtherHandVetoes(*this) && HeroWants(kHandHandleStart);
}
bool CHeroHandBehavior::CanStopHandle() const {
    return !OtherHandVetoes(*this) && HeroWants(kHandHandleStop);
}
bool CHeroHandBehavior::CanStartReload() const {
    return !OtherHandVetoes(*this) && HeroWants(kHandReload);
}

bool CHeroHandBehavior::HeroWants(int32_t query) const {
    VoskarEntity* hero = Hero();
    if (!hero) return false;
    CEntity* object = Held();
    switch (query) {
        case kHandUseStart:
            return hero->WantsHandUseStart(object);
        case kHandUseStop:
            return hero->WantsHandUseStop(object);
        case kHandRightUseStart:
            return hero->WantsRightUseStart(object);
        case kHandRightUseStop:
            return hero->WantsRightUseStop(object);
        case kHandHandleStart:
            // The use and handle questions depend on the held object, which may be null; run and
            // the two switches are asked without one.
            return hero->WantsHandleStart(object);
        case kHandHandleStop:
            return hero->WantsHandleStop(object);
        case kHandReload:
            return hero->WantsReload();
        case kHandRun:
            return hero->WantsRun(nullptr);
        case kHandLeftSwitch:
            return hero->WantsLeftSwitch(nullptr);
        case kHandRightSwitch:
            return hero->WantsRightSwitch(nullptr);
        default:
            return false;
    }
}

bool CHeroHandBehavior::HandLayerEnded() const {
    const CActorAnimDriver* driver = OwnerDriver();
    // A hand without an animation driver counts as ended, so the states still advance instead of
    // waiting forever.
    return !driver || driver->IsLayerFinishing(layerId, 0.0f);
}

void CHeroHandBehavior::SetHandLayerSpeed(float speed) {
    VoskarEntity* hero = Hero();
    if (CAnimPlayer* player = hero ? hero->Player() : nullptr) player->SetLayerSpeed(speed, layerId);
}

bool CHeroHandBehavior::SwitchReleased() const {
    VoskarEntity* hero = Hero();
    // With no hero, no input configuration or no switch action recorded, the button counts as
    // released, which cancels a chained switch.
    return !hero || !hero->inputConfig || SwitchAction < 0 ||
           !hero->inputConfig->GetAction(SwitchAction).IsDown();
}

bool CHeroHandBehavior::HeroActionKindSet() const {
    VoskarEntity* hero = Hero();
    return hero && hero->activeAction.kind != -1;
}

// ---- Reconciliation with the inventory
// ------------------------------------------------------------------------

void CHeroHandBehavior::RefreshHandLayers(uint32_t policy) {
    CHeroHandInventory* inventory = s_inventory;
    if (!inventory) return;
    const bool forced = (policy & 0x1) != 0;
    int32_t entry = Held() ? inventory->HandEntryOf(Held()) : -1;
    // A forced policy goes ahead even while the inventory is busy; an ordinary switch waits.
    if (inventory->HasRequestInProgress() && !forced) return;
    // The left switch wins when both are wanted. A forced policy with neither switch keeps the
    // entry of the object held by this layer, or -1 when there is none, and then does nothing.
    if (HeroWants(kHandLeftSwitch) || (policy & 0x2)) {
        entry = 0;
        SwitchAction = kSwitchLeftAction;
    } else if (HeroWants(kHandRightSwitch) || (policy & 0x4)) {
        entry = 1;
        SwitchAction = kSwitchRightAction;
    } else if (!forced) {
        return;
    }
    CEntity* object = entry >= 0 ? inventory->GetHandEntryObject(entry) : nullptr;
    // Translates policy bits into request flags: 0x8 becomes 0x80 and 0x20 becomes 0x40. A policy
    // of 0x29, for example, is forced and gives 0xC0. The take flags below map 0x20 to 0x20
    // instead, so the two sets are not interchangeable.
    const uint32_t keepFlags = ((policy & 0x8) ? 0x80u : 0u) | ((policy & 0x20) ? 0x40u : 0u);
    if (forced) {
        if (!object) return;
        if (inventory->IsReadyForHand(object)) {
            inventory->QueueRequest(0, object, entry, keepFlags | ((policy & 0x10) ? 0x10u : 0u));
            return;
        }
        // An object that is not ready cannot go through a queued put-away, so its entry is
        // released and its layer removed at once. Entry 0 is the left hand in slot 2, entry 1 the
        // right hand in slot 1.
        inventory->ReleaseHandEntry(entry, 1, 1);
        if (VoskarEntity* hero = Hero()) hero->SetLayerBehavior(entry == 0 ? 2 : 1, nullptr, -1, nullptr);
        return;
    }
    auto takeFlags = [&](CEntity* candidate) {
        uint32_t flags = 0x400u | ((policy & 0x8) ? 0x80u : 0u) | ((policy & 0x20) ? 0x20u : 0u);
        if (!inventory->IsInItemList(candidate) && inventory->CanTake(candidate)) flags |= 0x100u;
        return flags;
    };
    if (object) {
        if (!inventory->IsReadyForHand(object)) return;
        CEntity* selected = inventory->GetSelectedObjectForHand(entry);
        CEntity* partner = inventory->PartnerObject(object);
        // For a two-handed pair the selection is compared with the partner. A different selection
        // replaces the object in hand; the same one, or none, makes the switch put the object away
        // unless policy bit 0x40 forbids it.
        if (selected && selected != (partner ? partner : object)) {
            inventory->QueueRequest(1, selected, entry, takeFlags(selected));
        } else if (!(policy & 0x40)) {
            inventory->QueueRequest(0, object, entry, keepFlags);
        }
        return;
    }
    CEntity* candidate = nullptr;
    CEntity* current = inventory->CurrentObject();
    // The empty hand tries the inventory's current object first, but only if it belongs on this
    // entry, then the main behaviour's override, and last the selection for this entry. If all
    // three give nothing, no request is queued.
    if (current && inventory->HandEntryOf(current) == entry) candidate = current;
    if (!candidate)
        if (VoskarEntity* hero = Hero()) candidate = hero->GetObjectForHandEntry(entry);
    if (!candidate) candidate = inventory->GetSelectedObjectForHand(entry);
    if (candidate) inventory->QueueRequest(1, candidate, entry, takeFlags(candidate));
}

// ---- Classes for objects
// --------------------------------------------------------------------------------------

int32_t HandBehaviorClassForType(int32_t type, int32_t subType) {
    const char* code = nullptr;
    switch (type) {
        case 0:
            code = "HLLA";
            break;
        case 1:
            // Type 1 is the only one whose subtype matters: 2 gives HLUZ and any other value HLDE.
            code = subType == 2 ? "HLUZ" : "HLDE";
            break;
        case 2:
        case 8:
            code = "HLBO";
            break;
        case 4:
            code = "HLLI";
            break;
        case 6:
            code = "HSCR";
            break;
        case 7:
        case 17:
            code = "HLGB";
            break;
        case 14:
            code = "HLSP";
            break;
        case 15:
            code = "HLBD";
            break;
        case 16:
            code = "HLKY";
            break;
        case 22:
            code = "HLAB";
            break;
        case 27:
            code = "HLES";
            break;
        case 28:
            code = "HLBP";
            break;
        case 33:
            code = "HLSY";
            break;
        default:
            return CHeroHandBehavior::kNoClass;
    }
    return static_cast<int32_t>(MakeClassCode(code));
}

int32_t GetHandBehaviorClassForObject(const CEntity* object) {
    if (!object || !s_inventory) return CHeroHandBehavior::kNoClass;
    return HandBehaviorClassForType(s_inventory->ObjectType(object), s_inventory->ObjectSubType(object));
}

int32_t GetHandBehaviourClassOfHeldObject(const void* handling, const CEntity* object) {
    const CHeroActionServices& services = HeroActionServices();
    const int32_t handled = services.HandlingObjectKind(handling);
    // The kind from the handling data wins only when it is a valid index; a negative or too large
    // value falls back to the object's own kind.
    const int32_t kind = handled >= 0 && handled < kObjectKinds ? handled : services.ObjectKind(object);
    return HeroHandBehaviorForKind(kind);
}

void VoskarEntity::GiveObjectToHand(CEntity* object, bool viaOtherHand, bool immediate, bool quick,
                                    bool putAwayAfter) {
    if (!object) return;
    const int32_t classId = GetHandBehaviorClassForObject(object);
    const int32_t entry = s_inventory ? s_inventory->HandEntryOf(object) : -1;
    // Picks the start state: 2 holds at once, 1 skips the first take animation and 0 plays the
    // whole take. It also reports step 1 for an immediate take, so it is called only when its
    // state is really used.
    auto takeState = [&]() {
        if (immediate) {
            if (s_inventory) s_inventory->MarkHandStepDone(1);
            return 2;
        }
        return quick ? 1 : 0;
    };
    CHeroLayerBehavior* target = nullptr;
    bool markPutAway = putAwayAfter && !immediate;
    switch (entry) {
        case 0:
            SetLayerBehaviorByClass(2, classId, viaOtherHand ? 8 : takeState(), object);
            target = layerBehaviors[2];
            break;
        case 1:
            if (viaOtherHand)
                SetLayerBehaviorByClass(2, classId, 8, object);
            else
                SetLayerBehaviorByClass(1, classId, takeState(), object);
            target = layerBehaviors[1];
            break;
        case 2:
            // An object for both hands lives in the right hand's slot and gets no take state. The
            // put-away mark is therefore kept even for an immediate take.
            SetLayerBehaviorByClass(1, classId, -1, object);
            target = layerBehaviors[1];
            markPutAway = putAwayAfter;
            break;
        default:
            return;
    }
    auto* hand = dynamic_cast<CHeroHandBehavior*>(target);
    if (!hand) return;
    if (markPutAway) hand->MarkPutAway();
    // Begin clears the held object, so it is assigned after the layer has changed; setting it
    // earlier could lose it.
    hand->SetHeldObject(object);
}

// ---- Registration
// ---------------------------------------------------------------------------------------------

void RegisterHeroHandBehaviorClasses() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The layer base's descriptor is the concrete class: a plain "_HLA" only takes and puts away.
    CBehaviorClassDesc& desc = CHeroLayerBehavior::s_ClassDesc;
    // Record size, count and table describe the same array and have to change together. The size
    // and factory also have to name the same class, so that the memory set aside fits the object
    // built in it.
    desc.stateRecordSize = sizeof(CActorBehaviorStateRecord);
    desc.stateCount = CHeroHandBehavior::kCommonStates;
    desc.size = sizeof(CHeroHandBehavior);
    desc.factory = &ConstructIn<CBehavior, CHeroHandBehavior>;
    desc.destroy = &DestroyIn<CBehavior>;
    desc.stateTable = CHeroHandBehavior::kCommonStateRecords;
    RegisterBehaviorClass(desc);
}

CEntity* VoskarEntity::GetObjectForHandEntry(int32_t entry) const {
    auto* main = dynamic_cast<CHeroMainBehavior*>(GetMainBehavior());
    CEntity* object = nullptr;
    // The override counts only when the main behaviour reports success; an object written by a
    // call that returns false is ignored.
    return main && main->GetHandObjectOverride(entry, &object) ? object : nullptr;
}
