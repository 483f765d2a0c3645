/*
 * Drives a held lighter through the hand's state changes: entering a state switches the lighter on
 * or off, and leaving one finishes the work begun there, such as lighting the wick. OnHandEvent
 * chooses the path from what the other hand holds, and Manage moves a running sequence on as the
 * hand layer ends. Nothing about the other hand is stored: each step looks it up again, so its
 * object may change between two steps. Registration supplies the state table, which the class
 * description starts without.
 */
#include "game/hero/hands/light/igniter_behavior.h"

#include "engine/platform/contract.h"
#include "game/hero/entity/hero_entity.h"
#include "game/inventory/hero/hero_inventory.h"
#include "game/inventory/objects/inventory_object.h"
#include "game/inventory/tools/lighter_object.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/registry/object_host.h"

namespace {

constexpr uint64_t kTraitsTag = 0x4000000000000000ull, kFlagsTag = 0x8000000000000000ull;

// A zero word A stays wholly zero, without its tag, while word B gets its tag in every row: (0x1,
// 0x40) becomes 0x4000000000000001 and 0x8000000000000040.
constexpr CActorBehaviorStateRecord IgniterRow(uint64_t wordA, uint64_t wordB, int64_t take) {
    return {{wordA ? wordA | kTraitsTag : 0, wordB | kFlagsTag}, take};
}

// The first call fills the table and later calls return the same array. It is static because the
// class description keeps a pointer to it.
const CActorBehaviorStateRecord* IgniterStates() {
    static CActorBehaviorStateRecord states[CHeroIgniterBehavior::kStateCount] = {};
    static bool filled = false;
    if (!filled) {
        // The common rows go in first, so that a row written below wins where both name the same
        // state.
        for (int32_t i = 0; i < CHeroHandBehavior::kCommonStates; ++i)
            states[i] = CHeroHandBehavior::kCommonStateRecords[i];
        states[CHeroIgniterBehavior::kReady] = IgniterRow(0, 0x00288007, 0x1194);
        // Word A's 0x1, 0x2 and 0x4 mark the groups that GroupOf returns as 0, 1 and 2. GroupOf
        // works from the state numbers and does not read this table, so a state that changes group
        // must be changed in both places.
        states[10] = IgniterRow(0x1, 0x00000040, 0x1195);
        states[11] = IgniterRow(0x1, 0x00000040, 0x1196);
        states[12] = IgniterRow(0x1, 0x00000040, 0x1197);
        states[13] = IgniterRow(0x2, 0x00000040, 0x1198);
        states[14] = IgniterRow(0x2, 0x00000040, 0x1199);
        states[15] = IgniterRow(0x4, 0x00000048, 0x119d);
        states[16] = IgniterRow(0x4, 0x00000048, 0x119e);
        states[17] = IgniterRow(0x4, 0x00000040, 0x11a1);
        states[18] = IgniterRow(0, 0x00200047, 0x11a2);
        filled = true;
    }
    return states;
}

}  // namespace

CBehaviorClassDesc CHeroIgniterBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HLLI"),
    .defaultStartState = 1,
    .parent = &CHeroLayerBehavior::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
    .stateCount = kStateCount,
    .size = sizeof(CHeroIgniterBehavior),
    .factory = &ConstructIn<CBehavior, CHeroIgniterBehavior>,
    .destroy = &DestroyIn<CBehavior>,
};

void RegisterHeroIgniterBehavior() {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroIgniterBehavior::s_ClassDesc.stateTable = IgniterStates();
    RegisterBehaviorClass(CHeroIgniterBehavior::s_ClassDesc);
}

// For example 12 gives 0, 14 gives 1 and 17 gives 2, while kReady and kHeldOn give -1.
int32_t CHeroIgniterBehavior::GroupOf(int32_t s) {
    if (s >= kUseFirst && s <= kUseEnd) return 0;
    if (s == kPutAwayFirst || s == kPutAwayEnd) return 1;
    if (s >= kLighting && s <= kSprayWork) return 2;
    return -1;
}

// ---- States -----------------------------------------------------------------------------------------------

void CHeroIgniterBehavior::EnterState(int32_t next, int32_t old) {
    CHeroHandBehavior::EnterState(next, old);
    switch (next) {
        // Both ways out of a sequence close the lighter here, so the code that sets these states
        // need not do it.
        case kReady:
        case kPutAwayFirst:
            SwitchOwnOff();
            break;
        case kUseFirst:
        case kLighting:
        case kHeldOn:
            SwitchOwnOn();
            break;
        case kUseEnd:
            // The use itself: the lighter is told, as the hand base tells a held object of its use.
            TellOwn(2);
            break;
        default:
            break;
    }
}

void CHeroIgniterBehavior::LeaveState(int32_t old, int32_t next) {
    switch (old) {
        // Reached on any way out of the state. It clears the request that OnHandEvent set to 1
        // when the lighting began, then sends this hand its own stop event and closes the lighter.
        case kAfterLighting:
            PendingHandRequest = 0;
            SendHandEvent(3, 0);
            SwitchOwnOff();
            TellOwn(3);
            break;
        // The 3 told here answers the 2 told on entering kUseEnd.
        case kUseEnd:
            SwitchOwnOff();
            TellOwn(3);
            break;
        case kLighting:
            // The wick catches fire as kLighting is left, not as it is entered. It is fetched
            // before the removal, so lighting it needs no second lookup, and if it has gone
            // meanwhile nothing is removed from the inventory.
            if (CInventoryObject* wick = OtherWick()) {
                RemoveOtherFromInventory();
                LightWick(wick);
            }
            break;
        default:
            break;
    }
    CHeroHandBehavior::LeaveState(old, next);
}

void CHeroIgniterBehavior::Manage() {
    switch (state) {
        case kReady:
            if (InSubjectiveView() && OtherIsSpray() && SlotTwoWaitsForSpray()) SetState(kHeldOn);
            break;
        case kUseFirst:
        case kUseSecond:
        case kPutAwayFirst:
        case kLighting:
            // The step relies on consecutive numbers: 10 to 11, 11 to 12, 13 to 14 and 15 to 16.
            // Renumbering the states would break these sequences.
            if (HandLayerEnded()) SetState(state + 1);
            break;
        // The last use state waits for the hero to be ready, not for the hand layer to end.
        case kUseEnd:
            if (HeroReady()) SetState(kReady);
            break;
        case kPutAwayEnd:
        case kAfterLighting:
            if (HandLayerEnded()) SetState(kReady);
            break;
        case kHeldOn:
            // The lighter stays on only while a behaviour runs in the other hand, that hand is
            // empty or holds a spray can, and the view is subjective. Any other object there
            // returns the hand to ready.
            if (!OtherHandPresent()) {
                SetState(kReady);
            } else if (!OtherObject() || OtherIsSpray()) {
                if (!InSubjectiveView()) {
                    SwitchOwnOff();
                    SetState(kReady);
                }
            } else {
                SetState(kReady);
            }
            break;
        default:
            break;
    }
    CHeroHandBehavior::Manage();
}

// ---- Events -----------------------------------------------------------------------------------------------

bool CHeroIgniterBehavior::AcceptsHandEvent(int32_t event, uint8_t* flag) {
    switch (event) {
        case 2: {
            // A lighting or spray job in progress takes no second use event.
            if (GroupOf(state) == 2) return false;
            const CInventoryObject* wick = OtherWick();
            // The flag is raised for an unlit wick only and otherwise left as the caller set it;
            // the caller may also pass null.
            if (flag && wick && !WickLit(wick)) *flag = 1;
            return true;
        }
        case 3:
            if (GroupOf(state) == 0 || GroupOf(state) == 2) return true;
            // Refused: no use runs to stop. A use that has already run its course to the ready state no
            // longer waits for its stop, so the next press starts the lighter again.
            if (state == kReady && PendingHandRequest == 1) PendingHandRequest = 0;
            return false;
        default:
            return CHeroHandBehavior::AcceptsHandEvent(event, flag);
    }
}

void CHeroIgniterBehavior::OnHandEvent(int32_t event) {
    if (event == 2) {
        if (CInventoryObject* wick = OtherWick()) {
            if (!WickLit(wick)) {
                // The other hand hears of the lighting before this hand changes state. The request
                // set to 1 stays until kAfterLighting is left.
                PostToOther(28, 0);
                PendingHandRequest = 1;
                SetState(kLighting);
            } else {
                // A wick that already burns is not lit again: the lighter just runs its own use
                // sequence.
                SetState(kUseFirst);
            }
        } else if (OtherIsSpray()) {
            PostToOther(34, 0);
            // EnterState has no case for kSprayWork, so the lighter must be switched on here.
            SwitchOwnOn();
            SetState(kSprayWork);
        } else {
            SetState(kUseFirst);
        }
        return;
    }
    if (event == 3) {
        if (!OtherHandPresent()) {
            SetState(kPutAwayFirst);
            return;
        }
        // With the other hand running but empty, the stop is swallowed and the state stays as it
        // is.
        if (!OtherObject()) return;
        // A can with contents leaves the lighter burning in kHeldOn; Manage then returns the hand
        // to ready once the view is no longer subjective.
        if (OtherIsSpray() && OtherSprayHasContents()) {
            PostToOther(35, 0);
            SetState(kHeldOn);
            return;
        }
        // States 15 and 16 are left to finish by themselves, so a stop cannot cut a lighting
        // short. State 17 gets here when the can has no contents left, and is put away.
        if (GroupOf(state) != 2 || state == kSprayWork) SetState(kPutAwayFirst);
        return;
    }
    CHeroHandBehavior::OnHandEvent(event);
}

// ---- What the behaviour reads and does --------------------------------------------------------------------

bool CHeroIgniterBehavior::OtherHandPresent() const {
    return GetOtherHandBehavior() != nullptr;
}

CEntity* CHeroIgniterBehavior::OtherObject() const {
    const CHeroHandBehavior* other = GetOtherHandBehavior();
    return other ? other->Held() : nullptr;
}

// The wick is a separate object attached to the held one, so the held object itself is never
// returned. An empty hand or an object of another class gives null through the cast.
CInventoryObject* CHeroIgniterBehavior::OtherWick() const {
    auto* object = dynamic_cast<CInventoryObject*>(OtherObject());
    CInventoryObject* attached = object ? object->GetAttachedByType(kWickLink, nullptr, false) : nullptr;
    return attached && attached->ObjectType() == kWickKind ? attached : nullptr;
}

bool CHeroIgniterBehavior::WickLit(const CInventoryObject* wick) const {
    return wick && (wick->stateBits & kObjectStateLit) != 0;
}

void CHeroIgniterBehavior::LightWick(CInventoryObject* wick) {
    if (wick) wick->SetStateBit0(true);
}

bool CHeroIgniterBehavior::OtherIsSpray() const {
    const CEntity* object = OtherObject();
    return object && object->IsKindOf(MakeClassCode("AOSP"));
}

bool CHeroIgniterBehavior::OtherSprayHasContents() const {
    const auto* object = dynamic_cast<const CInventoryObject*>(OtherObject());
    return object && object->HasLiveContents();
}

// With an empty hand, or an object that is not a lighter, the cast gives null and nothing happens;
// SwitchOwnOff works the same way.
void CHeroIgniterBehavior::SwitchOwnOn() {
    if (auto* lighter = dynamic_cast<CLighterObject*>(Held())) lighter->StartLighting();
}

void CHeroIgniterBehavior::SwitchOwnOff() {
    if (auto* lighter = dynamic_cast<CLighterObject*>(Held())) lighter->StartClosing();
}

void CHeroIgniterBehavior::PostToOther(int32_t event, int32_t parameter) {
    if (CHeroHandBehavior* other = GetOtherHandBehavior()) other->SendHandEvent(event, parameter);
}

void CHeroIgniterBehavior::TellOwn(int32_t value) {
    CEntity* object = Held();
    if (!object) return;
    VoskarEntity* hero = Hero();
    CMsgAHPA perform(value);
    perform.Send(hero, object);
    CMsgActInfoHeroAction told(value);
    told.Send(hero, object);
}

void CHeroIgniterBehavior::RemoveOtherFromInventory() {
    auto* object = dynamic_cast<CInventoryObject*>(OtherObject());
    if (CHeroInventory* inventory = TheHeroInventory(); inventory && object)
        inventory->RemoveObject(object, 2);
}

bool CHeroIgniterBehavior::InSubjectiveView() const {
    const VoskarEntity* hero = Hero();
    return hero && (hero->heroFlags & kHeroSubjectiveView);
}

bool CHeroIgniterBehavior::HeroReady() const {
    const VoskarEntity* hero = Hero();
    return hero && hero->EvaluateState(0);
}

// The 13 is a state number of whichever behaviour runs in slot 2. It has nothing to do with
// kPutAwayFirst, which happens to share the value.
bool CHeroIgniterBehavior::SlotTwoWaitsForSpray() const {
    const VoskarEntity* hero = Hero();
    const CHeroLayerBehavior* slot = hero ? hero->GetLayerBehavior(2) : nullptr;
    return slot && slot->state == 13 && !slot->CurrentStateHasAnyFlag(0x8);
}
