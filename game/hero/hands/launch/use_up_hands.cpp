/*
 * Drives two hands whose objects are used up and then replaced: a pack that drains once pierced,
 * and a stick that is cracked, burns and goes out. The pack's hand polls the liquid in Manage,
 * while the stick's hand starts from a hand event and lights the stick on leaving its first crack
 * state. Both then wait for the hand layer to end, discard the object, wait again and ask for a
 * refill. Their state tables must be filled by RegisterHeroUseUpHandBehaviors before the classes
 * are used.
 */
#include "game/hero/hands/launch/use_up_hands.h"

#include "engine/platform/contract.h"
#include "game/core/config/game_config.h"
#include "game/hero/entity/hero_entity.h"
#include "game/inventory/contents/liquid_content.h"
#include "game/inventory/hero/hero_inventory.h"
#include "game/inventory/objects/inventory_object.h"
#include "game/inventory/tools/emergency_stick.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"

namespace {

// Both tables stay zeroed until registration, and the class descriptors point into them from then
// on.
CActorBehaviorStateRecord s_bpStates[CHeroBloodPackHandBehavior::kStateCount] = {};
CActorBehaviorStateRecord s_esStates[CHeroEmStickHandBehavior::kStateCount] = {};

// Takes the states as arguments because callers differ: StartCrack logs before its change, the
// Manage methods after it. The node is that of the target state, or -1 when no record is found.
void LogStep(const CBehavior& hand, const char* code, int32_t from, int32_t to) {
    if (!g_GameConfig.Debug.LogHeroStates) return;
    const auto* record =
        hand.classDesc ? static_cast<const CActorBehaviorStateRecord*>(hand.classDesc->GetStateRecord(to))
                       : nullptr;
    ObjectLog().Message("Hero hand %s: state %d -> %d (node %d)\n", code, from, to,
                        record ? int(record->value) : -1);
}

}  // namespace

// As with the stick's descriptor below, the state table is attached only at registration.
CBehaviorClassDesc CHeroBloodPackHandBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HLBP"),
    .defaultStartState = 0,
    .parent = &CHeroLaunchHandBase::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
    .stateCount = kStateCount,
    .size = sizeof(CHeroBloodPackHandBehavior),
    .factory = &ConstructIn<CBehavior, CHeroBloodPackHandBehavior>,
    .destroy = &DestroyIn<CBehavior>,
};

CBehaviorClassDesc CHeroEmStickHandBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HLES"),
    .defaultStartState = 0,
    .parent = &CHeroLaunchHandBase::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
    .stateCount = kStateCount,
    .size = sizeof(CHeroEmStickHandBehavior),
    .factory = &ConstructIn<CBehavior, CHeroEmStickHandBehavior>,
    .destroy = &DestroyIn<CBehavior>,
};

void RegisterHeroUseUpHandBehaviors() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The order matters for both classes: shared rows first, own rows over them, then the table
    // pointer, then registration. Own rows start at 13, and each index has to stay below that
    // class's kStateCount.
    CHeroLaunchHandBase::FillLaunchStates(s_bpStates, CHeroBloodPackHandBehavior::kStateCount, 5200);
    s_bpStates[13] = CHeroLaunchHandBase::StateRow(0x8007, 5201);
    s_bpStates[14] = CHeroLaunchHandBase::StateRow(0x40, 5202);
    s_bpStates[15] = CHeroLaunchHandBase::StateRow(0x40, 5203);
    CHeroBloodPackHandBehavior::s_ClassDesc.stateTable = s_bpStates;
    RegisterBehaviorClass(CHeroBloodPackHandBehavior::s_ClassDesc);

    CHeroLaunchHandBase::FillLaunchStates(s_esStates, CHeroEmStickHandBehavior::kStateCount, 5100);
    s_esStates[13] = CHeroLaunchHandBase::StateRow(0x48, 5101);
    s_esStates[14] = CHeroLaunchHandBase::StateRow(0x48, 5102);
    s_esStates[15] = CHeroLaunchHandBase::StateRow(0x88007, 5103);
    s_esStates[16] = CHeroLaunchHandBase::StateRow(0x40, 5104);
    s_esStates[17] = CHeroLaunchHandBase::StateRow(0x40, 5105);
    CHeroEmStickHandBehavior::s_ClassDesc.stateTable = s_esStates;
    RegisterBehaviorClass(CHeroEmStickHandBehavior::s_ClassDesc);
}

// ---- The blood pack ---------------------------------------------------------------------------------------

bool CHeroBloodPackHandBehavior::LiquidPresent() const {
    return LiquidOf(HeldInventoryObject()) != nullptr;
}
bool CHeroBloodPackHandBehavior::LiquidFlowing() const {
    const CLiquidContent* liquid = LiquidOf(HeldInventoryObject());
    return liquid && liquid->IsPierced();
}
// A held object without liquid is not empty, so it is never discarded on this answer.
bool CHeroBloodPackHandBehavior::LiquidEmpty() const {
    const CLiquidContent* liquid = LiquidOf(HeldInventoryObject());
    return liquid && liquid->IsEmpty();
}

// Looks only at whether the liquid is pierced, not at how much is left: a pierced pack that has
// run dry still gives kUsing.
int32_t CHeroBloodPackHandBehavior::GetReleaseState() const {
    return LiquidPresent() && LiquidFlowing() ? kUsing : kHold;
}

void CHeroBloodPackHandBehavior::Manage() {
    const int32_t from = state;
    switch (state) {
        case kHold:
            // Nothing has to announce the piercing; the hand notices it on the next managed frame.
            if (GetReleaseState() != kHold) SetState(GetReleaseState());
            break;
        case kUsing:
            // Emptiness is tested first, since GetReleaseState would keep a drained pack in
            // kUsing. A pack already pierced and empty goes from kHold to kUsing in one frame and
            // to kDiscarding in the next. A pack no longer pierced falls back to kHold.
            if (LiquidPresent() && LiquidEmpty())
                SetState(kDiscarding);
            else if (GetReleaseState() != kUsing)
                SetState(GetReleaseState());
            break;
        case kDiscarding:
            // The object is kept until the hand layer has ended, so it does not vanish in the
            // middle of the movement.
            if (HandLayerEnded()) {
                DiscardHeld();
                SetState(kRefilling);
            }
            break;
        case kRefilling:
            if (HandLayerEnded()) {
                static const CRefillEntry filter[] = {{kType, 0}};
                // Only sub-type 0 is offered. No state is set here, so leaving kRefilling is up to
                // Refill or the launch hand.
                Refill(filter, 1);
            }
            break;
        default:
            break;
    }
    // Compared before the launch hand's Manage, so changes made in there are not logged by this
    // line.
    if (state != from) LogStep(*this, "HLBP", from, state);
    CHeroLaunchHandBase::Manage();
}

// ---- The emergency stick ----------------------------------------------------------------------------------

namespace {
// Null for an empty hand or an object of another class, which makes the queries below answer
// false.
CEmergencyStickObject* Stick(CEntity* object) {
    return dynamic_cast<CEmergencyStickObject*>(object);
}
}  // namespace

bool CHeroEmStickHandBehavior::HeldActivated() const {
    const CEmergencyStickObject* stick = Stick(Held());
    return stick && stick->lit;
}
bool CHeroEmStickHandBehavior::HeldSpent() const {
    const CEmergencyStickObject* stick = Stick(Held());
    return stick && stick->IsBurntOut();
}
// The 0 for an empty hand is the same value as sub-type 0, so the refill treats both alike.
int32_t CHeroEmStickHandBehavior::HeldSubType() const {
    const CInventoryObject* object = HeldInventoryObject();
    return object ? object->subType : 0;
}
void CHeroEmStickHandBehavior::ActivateHeld() {
    CEmergencyStickObject* stick = Stick(Held());
    if (!stick) return;
    stick->Crack();
}
// Does nothing unless there are both an inventory and a held inventory object.
void CHeroEmStickHandBehavior::RemoveHeldFromPockets() {
    CInventoryObject* object = HeldInventoryObject();
    if (CHeroInventory* inventory = TheHeroInventory(); inventory && object)
        inventory->RemoveObject(object, 2);
}

void CHeroEmStickHandBehavior::Init() {
    CHeroLaunchHandBase::Init();
    // Set after the base Init, so the release starts unarmed whatever that call did.
    ReleaseArmed = 0;
}

// A stick that has burnt out but is still lit gives kBurning; Manage then finds it spent and
// throws it.
int32_t CHeroEmStickHandBehavior::GetReleaseState() const {
    return HeldPresent() && HeldActivated() ? kBurning : kHold;
}

// Returns true only if a crack has begun. An empty hand or a stick already lit changes nothing and
// gives false.
bool CHeroEmStickHandBehavior::StartCrack() {
    if (!HeldPresent() || HeldActivated()) return false;
    // The lock spans both crack states; LeaveState lifts it on leaving kCrackSecond.
    HandEventLock = 1;
    // Logged here because this change comes from an event, outside the comparison in Manage. It
    // has to precede SetState, while the old state can still be read.
    LogStep(*this, "HLES", state, kCrackFirst);
    SetState(kCrackFirst);
    return true;
}

void CHeroEmStickHandBehavior::OnHandEvent(int32_t event) {
    switch (event) {
        case 3:
            // A release on a burning stick is swallowed: the launch hand never sees it.
            StartCrack();
            return;
        case 4:
            // Unlike event 3, this one goes on to the launch hand when no crack could start, for
            // instance with a burning stick.
            if (!StartCrack()) CHeroLaunchHandBase::OnHandEvent(event);
            return;
        default:
            CHeroLaunchHandBase::OnHandEvent(event);
            return;
    }
}

void CHeroEmStickHandBehavior::LeaveState(int32_t old, int32_t next) {
    switch (old) {
        case kCrackFirst:
            // Done on leaving rather than in Manage, so a crack cut short still lights the stick.
            // An already lit stick is not cracked twice, but it is taken out of the pockets all
            // the same.
            if (HeldPresent()) {
                if (!HeldActivated()) ActivateHeld();
                RemoveHeldFromPockets();
            }
            break;
        case kCrackSecond:
            // The lock goes down before event 3 is sent, so the event does not meet a hand still
            // locked. If it comes back to OnHandEvent, the lit stick makes StartCrack refuse and
            // no second crack begins.
            HandEventLock = 0;
            SendHandEvent(3, 0);
            break;
        default:
            break;
    }
    CHeroLaunchHandBase::LeaveState(old, next);
}

// There is no case for kHold: the crack begins in StartCrack, and from there the states run
// kCrackFirst, kCrackSecond, kBurning, kThrowing, kRefilling.
void CHeroEmStickHandBehavior::Manage() {
    const int32_t from = state;
    switch (state) {
        case kCrackFirst:
            if (HandLayerEnded()) SetState(kCrackSecond);
            break;
        case kCrackSecond:
            if (HandLayerEnded()) SetState(kBurning);
            break;
        case kBurning:
            // Burning has no time limit here; the stick itself tells when it is spent.
            if (HeldPresent() && HeldSpent()) SetState(kThrowing);
            break;
        case kThrowing:
            if (HandLayerEnded()) {
                DiscardHeld();
                SetState(kRefilling);
            }
            break;
        case kRefilling:
            if (HandLayerEnded()) {
                const int32_t own = HeldSubType();
                // The own sub-type comes first, then one fallback: 0 gives 0 then 1, 1 gives 1
                // then 0, and 2 gives 2 then 0. The array is not static, unlike the pack's,
                // because a static one would keep the sub-type of the first refill.
                const CRefillEntry filter[] = {{kType, own}, {kType, own != 0 ? 0 : 1}};
                Refill(filter, 2);
            }
            break;
        default:
            break;
    }
    if (state != from) LogStep(*this, "HLES", from, state);
    CHeroLaunchHandBase::Manage();
}
