/*
 * Runs a hand that holds a container on top of the shared aim and throw. GetReleaseState is the
 * hub: it looks at the liquid, the wick and the discard wish and names the state to rest in, and
 * the container's actions end by asking it. Hand events start an emptying, the stick or help from
 * the other hand; Manage moves the timed states on and then lets the launch hand manage its own.
 * Manage sends the flow's start once, guarded by EmptyingSent, and LeaveState sends its stop.
 * Registration must fill the launch rows before the container's own, as the fill overwrites the
 * whole table.
 */
#include "game/hero/hands/launch/container_hand.h"

#include "engine/platform/contract.h"
#include "game/core/config/game_config.h"
#include "game/hero/entity/hero_entity.h"
#include "game/inventory/contents/liquid_content.h"
#include "game/inventory/hero/hero_inventory.h"
#include "game/inventory/objects/inventory_object.h"
#include "game/inventory/tools/emergency_stick.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"

namespace {

CActorBehaviorStateRecord s_boStates[CHeroContainerHandBehavior::kStateCount] = {};

}  // namespace

CBehaviorClassDesc CHeroContainerHandBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HLBO"),
    .defaultStartState = 0,
    .parent = &CHeroLaunchHandBase::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
    .stateCount = kStateCount,
    .size = sizeof(CHeroContainerHandBehavior),
    .factory = &ConstructIn<CBehavior, CHeroContainerHandBehavior>,
    .destroy = &DestroyIn<CBehavior>,
};

void RegisterHeroContainerHandBehavior() {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroLaunchHandBase::FillLaunchStates(s_boStates, CHeroContainerHandBehavior::kStateCount, 4400);
    // Rows 13 to 20 are kEmptying to kRefilling, so the indices must move with those constants.
    s_boStates[13] = CHeroLaunchHandBase::StateRow(0x4000c8, 4401);
    s_boStates[14] = CHeroLaunchHandBase::StateRow(0x48, 5101);
    s_boStates[15] = CHeroLaunchHandBase::StateRow(0x48, 5102);
    s_boStates[16] = CHeroLaunchHandBase::StateRow(0x88007, 4402);
    s_boStates[17] = CHeroLaunchHandBase::StateRow(0x40, 4403);
    s_boStates[18] = CHeroLaunchHandBase::StateRow(0x48, 4404);
    s_boStates[19] = CHeroLaunchHandBase::StateRow(0x40, 4405);
    s_boStates[20] = CHeroLaunchHandBase::StateRow(0x40, 4406);
    CHeroContainerHandBehavior::s_ClassDesc.stateTable = s_boStates;
    RegisterBehaviorClass(CHeroContainerHandBehavior::s_ClassDesc);
}

// ---- What it reads --------------------------------------------------------------------------------------

bool CHeroContainerHandBehavior::LiquidPresent() const {
    return LiquidOf(HeldInventoryObject()) != nullptr;
}
bool CHeroContainerHandBehavior::LiquidFlagged() const {
    const CLiquidContent* liquid = LiquidOf(HeldInventoryObject());
    return liquid && liquid->IsPierced();
}
// No liquid is not the same as empty: without one this returns false, which is why Manage also has
// to ask LiquidPresent.
bool CHeroContainerHandBehavior::LiquidEmpty() const {
    const CLiquidContent* liquid = LiquidOf(HeldInventoryObject());
    return liquid && liquid->IsEmpty();
}
int32_t CHeroContainerHandBehavior::LiquidSubType() const {
    const CLiquidContent* liquid = LiquidOf(HeldInventoryObject());
    return liquid ? liquid->subType : -1;
}
CInventoryObject* CHeroContainerHandBehavior::WickObject() const {
    const CInventoryObject* object = HeldInventoryObject();
    return object ? object->GetAttachedByType(1, nullptr, false) : nullptr;
}
int32_t CHeroContainerHandBehavior::WickType() const {
    const CInventoryObject* wick = WickObject();
    return wick ? wick->objectType : -1;
}
bool CHeroContainerHandBehavior::WickBurns() const {
    // No wick object keeps a burn value: an attached wick never burns.
    return false;
}
int32_t CHeroContainerHandBehavior::OtherHandHeldType() const {
    const CHeroHandBehavior* other = GetOtherHandBehavior();
    const auto* object = other ? dynamic_cast<const CInventoryObject*>(other->Held()) : nullptr;
    return object ? object->objectType : -1;
}
void CHeroContainerHandBehavior::SendToOtherHand(int32_t event) {
    if (CHeroHandBehavior* other = GetOtherHandBehavior()) other->SendHandEvent(event, 0);
}
void CHeroContainerHandBehavior::SendFlow(uint8_t on) {
    CEntity* object = Held();
    if (!object) return;
    if (g_GameConfig.Debug.LogHeroStates)
        ObjectLog().Message("Hero hand HLBO: emptying message %d at %.2f s\n", int(on), stateTime);
    CMsgAFLO message(on);
    message.Send(Hero(), object);
}
CInventoryObject* CHeroContainerHandBehavior::InsideObject() const {
    const CInventoryObject* object = HeldInventoryObject();
    return object ? object->GetAttachedByType(0, nullptr, false) : nullptr;
}
bool CHeroContainerHandBehavior::InsideIsStick() const {
    return dynamic_cast<const CEmergencyStickObject*>(InsideObject()) != nullptr;
}
bool CHeroContainerHandBehavior::InsideActivated() const {
    const auto* stick = dynamic_cast<const CEmergencyStickObject*>(InsideObject());
    return stick && stick->lit;
}
// A stick already lit is left alone, so a second call does not crack it again. An object of
// another class is ignored.
void CHeroContainerHandBehavior::ActivateStick(CInventoryObject* stick) {
    if (auto* emergency = dynamic_cast<CEmergencyStickObject*>(stick); emergency && !emergency->lit)
        emergency->Crack();
}
void CHeroContainerHandBehavior::RemoveFromPockets(CInventoryObject* object) {
    CHeroInventory* inventory = TheHeroInventory();
    if (inventory && object) inventory->RemoveObject(object, 2);
}
// A missing other hand counts as ended; otherwise kFollowFirst and kFollowSecond would wait for
// good once that hand is gone.
bool CHeroContainerHandBehavior::OtherHandLayerEnded() const {
    const CHeroHandBehavior* other = GetOtherHandBehavior();
    return !other || other->HandLayerEnded();
}

// ---- Behaviour ------------------------------------------------------------------------------------------

bool CHeroContainerHandBehavior::FindStickInside(CInventoryObject** stick) const {
    // The result is cleared first, so a caller finds no old pointer there after false. The
    // argument may be null when just the answer is wanted.
    if (stick) *stick = nullptr;
    CInventoryObject* inside = InsideObject();
    if (!inside || !InsideIsStick() || InsideActivated()) return false;
    if (stick) *stick = inside;
    return true;
}

// The order decides: a flagged liquid wins over a discard. With a discard wanted and liquid left,
// subtype 1 stays in kHold while subtype 0 goes to kDiscarding; once empty, both are discarded. A
// container without liquid is not discarded by this test.
int32_t CHeroContainerHandBehavior::GetReleaseState() const {
    if (LiquidPresent() && LiquidFlagged()) return kLit;
    if (WickObject() && WickType() == kWickType && WickBurns()) return kLit;
    if (DiscardWanted() && LiquidPresent() && (LiquidEmpty() || LiquidSubType() != 1)) return kDiscarding;
    return kHold;
}

void CHeroContainerHandBehavior::Init() {
    CHeroLaunchHandBase::Init();
    EmptyingSent = 0;
    StickObject = nullptr;
}

void CHeroContainerHandBehavior::ResetHandState() {
    EmptyingSent = 0;
    StickObject = nullptr;
    CHeroLaunchHandBase::ResetHandState();
}

void CHeroContainerHandBehavior::OnHandEvent(int32_t event) {
    switch (event) {
        case 2:
            // The use press only stops an emptying; the launch hand never sees it.
            if (state == kEmptying) {
                SetState(GetReleaseState());
                // Dropped along with the emptying, so the press that stopped the flow leaves no
                // request pending.
                PendingHandRequest = 0;
            }
            return;
        case 3: {
            // An unflagged liquid with a pike in the other hand comes before the stick and the
            // emptying: the other hand gets event 2, and this one keeps its state with its lock
            // opened.
            if (LiquidPresent() && !LiquidFlagged() && OtherHandHeldType() == kPikeType) {
                HandEventLock = 0;
                SendToOtherHand(2);
                return;
            }
            CInventoryObject* stick = nullptr;
            if (FindStickInside(&stick)) {
                // The stick is remembered before the state changes because LeaveState lights it
                // when kStickFirst ends. The lock set here is opened by Manage once kStickSecond
                // has played out.
                StickObject = stick;
                RemoveFromPockets(HeldInventoryObject());
                RemoveFromPockets(stick);
                HandEventLock = 1;
                SetState(kStickFirst);
                return;
            }
            // With a wick in place the container is not emptied: the event then does something
            // only when the wick is of type 35 and the other hand holds a lighter.
            if (!WickObject()) {
                SetState(kEmptying);
                return;
            }
            if (WickType() == kWickType && OtherHandHeldType() == kLighterType) SendToOtherHand(2);
            return;
        }
        case 4:
            // An unlit wick with a lighter in the other hand: the lighter lights it, no throw is prepared.
            if (WickObject() && WickType() == kWickType && !WickBurns() &&
                OtherHandHeldType() == kLighterType) {
                PendingHandRequest = 0;
                SendToOtherHand(2);
                return;
            }
            CHeroLaunchHandBase::OnHandEvent(event);
            return;
        default:
            CHeroLaunchHandBase::OnHandEvent(event);
            return;
    }
}

void CHeroContainerHandBehavior::EnterState(int32_t next, int32_t old) {
    CHeroLaunchHandBase::EnterState(next, old);
    const auto launchState = [](int32_t s) { return s >= kAiming && s <= kRecovering; };
    // Every change is logged; the launch hand logs its own states' already.
    if (g_GameConfig.Debug.LogHeroStates && next != old && !launchState(next) && !launchState(old)) {
        const auto* record = static_cast<const CActorBehaviorStateRecord*>(s_ClassDesc.GetStateRecord(next));
        ObjectLog().Message("Hero hand HLBO: state %d -> %d (node %d)\n", old, next,
                            record ? int(record->value) : -1);
    }
    switch (next) {
        case kEmptying:
            // Cleared on entry, so a second emptying sends its start message again.
            EmptyingSent = 0;
            break;
        case kDiscarding:
            // The wish is used up on entry; left set, it could lead GetReleaseState back to
            // kDiscarding.
            ClearDiscardWanted();
            break;
        default:
            break;
    }
}

void CHeroContainerHandBehavior::LeaveState(int32_t old, int32_t next) {
    switch (old) {
        case kEmptying:
            // Sent however the emptying ends, by a press, by an empty container or by another
            // state taking over.
            SendFlow(0);
            break;
        case kStickFirst:
            // Lighting waits for the first stick animation to end, and also happens when another
            // state cuts it short.
            if (StickObject) ActivateStick(StickObject);
            break;
        default:
            break;
    }
    CHeroLaunchHandBase::LeaveState(old, next);
}

void CHeroContainerHandBehavior::Manage() {
    switch (state) {
        case kHold:
            // Hold checks itself each frame, so a liquid that becomes flagged in the hand moves to
            // kLit without a hand event.
            if (GetReleaseState() != kHold) SetState(GetReleaseState());
            break;
        case kEmptying:
            // At 0.1 s nothing happens yet. The first frame at or past 0.2 s sends the start, and
            // emptiness is tested from the next frame on.
            if (stateTime < kFlowDelay) break;
            if (!EmptyingSent) {
                SendFlow(1);
                EmptyingSent = 1;
            } else if (!LiquidPresent() || LiquidEmpty()) {
                SetState(GetReleaseState());
            }
            break;
        case kStickFirst:
            if (HandLayerEnded()) SetState(kStickSecond);
            break;
        case kStickSecond:
            if (HandLayerEnded()) {
                HandEventLock = 0;
                SetState(GetReleaseState());
            }
            break;
        case kLit:
            if (GetReleaseState() != kLit) SetState(GetReleaseState());
            break;
        case kFollowFirst:
            if (OtherHandLayerEnded()) SetState(kFollowSecond);
            break;
        case kFollowSecond:
            if (OtherHandLayerEnded()) SetState(GetReleaseState());
            break;
        case kDiscarding:
            if (HandLayerEnded()) {
                // The container is tossed at the end of the discard animation, and the refill
                // waits for a second one.
                DiscardHeld();
                SetState(kRefilling);
            }
            break;
        case kRefilling:
            if (HandLayerEnded()) {
                // Only bottles come next, a fire bottle's hand included: plain ones first.
                static const CRefillEntry filter[] = {{2, 1}, {2, 0}};
                // The entry order is the preference: {2, 1} beats {2, 0} whatever pocket each lies
                // in. When neither is found the hand is still emptied.
                Refill(filter, 2);
            }
            break;
        default:
            break;
    }
    // Called last, so a state set above is the one the launch hand manages in this frame.
    CHeroLaunchHandBase::Manage();
}
