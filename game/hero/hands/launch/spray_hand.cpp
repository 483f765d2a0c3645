/*
 * Each frame Manage works one state of a hand that holds a spray can: holding, raised, spraying or
 * throwing an empty can away. Events arrive apart from that in OnHandEvent, which mostly just
 * picks a state; the jet is then switched by the next Manage and shut again in LeaveState. The
 * healing behaviour changes the meaning of several states, so nearly every branch asks for it
 * first. Most steps end in the launch hand's own version, which does the shared work.
 * RegisterHeroSprayBehavior has to run before the class can be used, since it fills the state
 * table.
 */
#include "game/hero/hands/launch/spray_hand.h"

#include "engine/platform/contract.h"
#include "game/core/config/game_config.h"
#include "game/hero/behaviors/hero_heal.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/life/hero_life_system.h"
#include "game/inventory/contents/content_kinds.h"
#include "game/inventory/objects/inventory_object.h"
#include "game/inventory/tools/spray_object.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"

namespace {

// Zeroed until registration fills it. The class descriptor keeps a pointer to this array, so it
// needs static lifetime.
CActorBehaviorStateRecord s_spStates[CHeroSprayBehavior::kStateCount] = {};

}  // namespace

// The state table is not set here; RegisterHeroSprayBehavior attaches it before handing the
// descriptor to the registry.
CBehaviorClassDesc CHeroSprayBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HLSP"),
    .defaultStartState = 0,
    .parent = &CHeroLaunchHandBase::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
    .stateCount = kStateCount,
    .size = sizeof(CHeroSprayBehavior),
    .factory = &ConstructIn<CBehavior, CHeroSprayBehavior>,
    .destroy = &DestroyIn<CBehavior>,
};

void RegisterHeroSprayBehavior() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The shared rows go in first, so the spray's own rows below stand whatever this call wrote
    // into them.
    CHeroLaunchHandBase::FillLaunchStates(s_spStates, CHeroSprayBehavior::kStateCount, 0x1324);
    // The row index is the state number: 13 is kRaised and 22 is kRefillEnd, which makes
    // kStateCount 23. A new state needs a row and a larger count. The node values do not follow
    // the row order: row 13 has 0x1327 and row 14 has 0x1326.
    s_spStates[13] = CHeroLaunchHandBase::StateRow(0x00288007, 0x1327);
    s_spStates[14] = CHeroLaunchHandBase::StateRow(0x10, 0x1326);
    s_spStates[15] = CHeroLaunchHandBase::StateRow(0x10, 0x1328);
    s_spStates[16] = CHeroLaunchHandBase::StateRow(0x10, 0x1329);
    s_spStates[17] = CHeroLaunchHandBase::StateRow(0x10, 0x132a);
    s_spStates[18] = CHeroLaunchHandBase::StateRow(0x10, 0x132b);
    s_spStates[19] = CHeroLaunchHandBase::StateRow(0x10, 0x132c);
    s_spStates[20] = CHeroLaunchHandBase::StateRow(0x10, 0x132d);
    s_spStates[21] = CHeroLaunchHandBase::StateRow(0x48, 0x13ed);
    s_spStates[22] = CHeroLaunchHandBase::StateRow(0x48, 0x13ee);
    CHeroSprayBehavior::s_ClassDesc.stateTable = s_spStates;
    RegisterBehaviorClass(CHeroSprayBehavior::s_ClassDesc);
}

// ---- What the behaviour reads ---------------------------------------------------------------------------

namespace {
// Gives null both for an empty hand and for an object that is no spray can, so callers need only
// one test.
CSprayObject* HeldSprayOf(CEntity* object) {
    return dynamic_cast<CSprayObject*>(object);
}
}  // namespace

// Compares class codes, not descriptor addresses. A missing hero, running behaviour or descriptor
// counts as not healing.
bool CHeroSprayBehavior::Healing() const {
    const VoskarEntity* hero = Hero();
    return hero && hero->runningBehavior && hero->runningBehavior->classDesc &&
           hero->runningBehavior->classDesc->code == CHeroHealBehavior::s_ClassDesc.code;
}

bool CHeroSprayBehavior::CanPresent() const {
    return HeldSprayOf(Held()) != nullptr;
}

// False without a can, so an object of another class is never thrown aside as empty.
bool CHeroSprayBehavior::CanEmpty() const {
    const CSprayObject* can = HeldSprayOf(Held());
    return can && can->IsContentsEmpty();
}

void CHeroSprayBehavior::SetCanSpraying(bool on) {
    if (CSprayObject* can = HeldSprayOf(Held())) can->SetSpraying(on);
}

// The 0 does not tell a missing can from a can without gas or one that has run out; use CanEmpty
// to decide anything.
int32_t CHeroSprayBehavior::GasUnits() const {
    const CSprayObject* can = HeldSprayOf(Held());
    const CGasContent* gas = can ? can->Gas() : nullptr;
    return gas ? gas->GetUnitCount() : 0;
}

bool CHeroSprayBehavior::SprayOutwardHit() {
    CSprayObject* can = HeldSprayOf(Held());
    Vec4 point{0, 0, 0, 1};
    const bool hit = can && can->SprayOutwardHit(&point);
    // SprayHitting still has the previous frame's answer here, so only the first frame of a
    // lasting hit is logged. It must be updated after this test.
    if (hit && !SprayHitting && g_GameConfig.Debug.LogHeroStates)
        ObjectLog().Message("Hero hand HLSP: the spray hits at (%.2f, %.2f, %.2f)\n", point.x, point.y,
                            point.z);
    SprayHitting = hit;
    return hit;
}

// The code is kept after the spraying stops; Load and ResetHandState put it back to -1.
void CHeroSprayBehavior::TellHeroHandAction(int32_t code) {
    HeroHandAction = code;
    CHeroLaunchHandBase::TellHeroHandAction(code);
}

// Without a hero the timer counts as idle.
bool CHeroSprayBehavior::SprayHitTimerRunning() const {
    const VoskarEntity* hero = Hero();
    return hero && hero->IsStateActiveFor(kSprayHitTimer, 0.0f);
}

void CHeroSprayBehavior::EnterSubjectiveView() {
    VoskarEntity* hero = Hero();
    // The flag test keeps a second press from entering the view again.
    if (hero && !(hero->heroFlags & kHeroSubjectiveView)) hero->EnterSubjectiveView(-1.0f);
}

bool CHeroSprayBehavior::OtherHandHoldsKindOneObject() const {
    const CHeroHandBehavior* other = GetOtherHandBehavior();
    const CInventoryObject* object = other ? dynamic_cast<const CInventoryObject*>(other->Held()) : nullptr;
    // Only the low 16 bits are the kind: 0x00020001 gives 1 and matches, 0x00010002 gives 2 and
    // does not.
    return object && (object->objectType & 0xFFFF) == 1;
}

int32_t CHeroSprayBehavior::SelectedWoundState() const {
    const VoskarEntity* hero = Hero();
    if (!hero || !hero->lifeSystem) return -1;
    const CBodyZone* wound = hero->lifeSystem->GetSelectedWound();
    if (!wound) return -1;
    // An untreated wound with amount 0.4 gives 0; the same wound at amount 0, or once bandaged,
    // gives 1. The negated comparison also counts a NaN amount as finished.
    return wound->healed || wound->bandaged || !(wound->amount > 0.0f) ? 1 : 0;
}

// ---- Events ---------------------------------------------------------------------------------------------

bool CHeroSprayBehavior::AcceptsHandEvent(int32_t event, uint8_t* flag) {
    switch (event) {
        case 2:
        case 3:
        case 34:
        case kEmptyEvent:
            return true;
        case 32:
        case 33:
            // Refusing both the press and its counterpart 33 leaves the pair to the other hand.
            // The flag is not written for the events answered in this switch.
            return !OtherHandHoldsKindOneObject();
        default:
            return CHeroLaunchHandBase::AcceptsHandEvent(event, flag);
    }
}

void CHeroSprayBehavior::OnHandEvent(int32_t event) {
    switch (event) {
        case 2:
            // Outside the healing this event only reaches the launch hand, through the call after
            // the switch.
            if (Healing()) SetState(kSprayingWounds);
            break;
        case 3:
            // Outside the healing the release would start a refill from an attached refill object; the
            // demo's cans carry none.
            if (Healing()) SetState(kHold);
            break;
        case 32:
            EnterSubjectiveView();
            // Despite its name this state also serves the outward spray: Manage takes its healing
            // branch only while the hero is healing.
            SetState(kSprayingWounds);
            return;
        case 33:
        // Returns before the launch hand sees the event, as 32 and 34 do; 2 and 3 are passed on.
        case kEmptyEvent:
            SetState(kHold);
            return;
        case 34:
            // During the healing the event is swallowed without a change of state.
            if (!Healing()) {
                EnterSubjectiveView();
                SetState(kSprayingOut);
            }
            return;
        default:
            break;
    }
    CHeroLaunchHandBase::OnHandEvent(event);
}

int32_t CHeroSprayBehavior::OnMsgEntDie(CEntity* sender, CMsgEntDie& message) {
    (void)sender, (void)message;
    SetState(kHold);
    return 0;
}

int32_t CHeroSprayBehavior::OnObjectNotice(CEntity* sender, int32_t notice) {
    (void)sender;
    switch (notice) {
        case kNoticeHandBack: {
            // The can goes back to its hold and the hero to the behaviour his own data starts him in.
            SetState(kHold);
            VoskarEntity* hero = Hero();
            // Without a begin behaviour the hero keeps his current one, yet the notice still
            // counts as handled.
            if (hero && hero->beginBehavior) hero->SetBehavior(hero->beginBehavior, -1);
            return 1;
        }
        case kNoticeAbort:
            Abort();
            return 1;
        default:
            return 0;
    }
}

// ---- States ---------------------------------------------------------------------------------------------

void CHeroSprayBehavior::Load(CResourceBank* owner, const oxXMBNode& node) {
    CHeroLaunchHandBase::Load(owner, node);
    StateClock = 0.0f;
    HeroHandAction = -1;
}

void CHeroSprayBehavior::ResetHandState() {
    // StateClock is not restarted here; Load is where it goes to zero.
    HeroHandAction = -1;
    SprayHitting = false;
    // A hand started again does not throw on the release of a press it armed before.
    ReleaseArmed = 0;
    CHeroLaunchHandBase::ResetHandState();
}

void CHeroSprayBehavior::EnterState(int32_t next, int32_t old) {
    CHeroLaunchHandBase::EnterState(next, old);
    // The request stays up through the throw and the wait after it, until LeaveState clears it on
    // leaving kAfterThrowFromHold.
    if (next == kThrowingFromHold) PendingHandRequest = 1;
    // Moves between two launch states, both below 13, are not logged here: 0 -> 13 is, 0 -> 5 is
    // not.
    if (g_GameConfig.Debug.LogHeroStates && next != old && (next >= kRaised || old >= kRaised)) {
        const auto* record =
            classDesc ? static_cast<const CActorBehaviorStateRecord*>(classDesc->GetStateRecord(next))
                      : nullptr;
        ObjectLog().Message("Hero hand HLSP: state %d -> %d (node %d)\n", old, next,
                            record ? int(record->value) : -1);
    }
}

void CHeroSprayBehavior::LeaveState(int32_t old, int32_t next) {
    switch (old) {
        case kSprayingWounds:
        case kSprayingOut:
            // Forgetting the hit lets the next spraying log its first hit again. Shutting the jet
            // here covers every way out, including death and notices.
            SprayHitting = false;
            SetCanSpraying(false);
            if (CanPresent())
                ObjectLog().Message("Hero hand HLSP: spraying stopped, %d units of gas left\n", GasUnits());
            break;
        case kAfterThrowFromHold:
            PendingHandRequest = 0;
            if (CHeroHandBehavior* other = GetOtherHandBehavior()) other->SendHandEvent(3, 0);
            break;
        default:
            break;
    }
    CHeroLaunchHandBase::LeaveState(old, next);
}

bool CHeroSprayBehavior::ThrowAsideWhenEmpty() {
    if (!CanEmpty()) return false;
    // OnHandEvent answers event 35 with kHold, so the throw state has to be set after it; the
    // other way round the event could undo the throw. A true result tells Manage to skip the rest
    // of its case.
    SendHandEvent(kEmptyEvent, 1);
    ObjectLog().Message("Hero hand HLSP: the can is empty: thrown aside\n");
    SetState(kThrowingFromHold);
    return true;
}

void CHeroSprayBehavior::Manage() {
    // Runs before the test for a held object, so the clock also advances with an empty hand.
    StateClock += GameFrameTime();
    if (!HoldsObject()) {
        CHeroLaunchHandBase::Manage();
        return;
    }
    // Read once, so the whole frame works with one answer.
    const bool healing = Healing();
    switch (state) {
        case kHold:
            // While healing, the hold neither throws an empty can aside nor follows the view.
            if (healing) break;
            if (ThrowAsideWhenEmpty()) break;
            SetCanSpraying(false);
            if (InSubjectiveView()) SetState(kRaised);
            break;
        case kRaised:
            if (ThrowAsideWhenEmpty()) break;
            SetCanSpraying(false);
            if (!InSubjectiveView()) SetState(kHold);
            break;
        case kSprayingWounds:
            if (healing) {
                const int32_t wound = SelectedWoundState();
                // Only a finished wound ends the spraying; with no wound selected (-1) the state
                // stays, as with an open one.
                if (wound == 1) {
                    SetState(kHold);
                    break;
                }
                if (CanEmpty()) {
                    // Set before the state change, so the request is already in place when the new
                    // state is entered.
                    PendingHandRequest = 2;
                    SetState(kThrowingEmpty);
                }
                break;
            }
            // The hit is asked first because the call also updates SprayHitting; with the timer
            // first, a running timer would leave it stale. A hit with the timer idle tells code 25
            // and leaves the jet as it was; with the timer running the spraying goes on and tells
            // 26.
            if (SprayOutwardHit() && !SprayHitTimerRunning()) {
                TellHeroHandAction(kActionSprayHit);
                break;
            }
            [[fallthrough]];
        case kSprayingOut:
            if (ThrowAsideWhenEmpty()) break;
            SetCanSpraying(true);
            TellHeroHandAction(kActionSpraying);
            break;
        case kSprayed:
            ThrowAsideWhenEmpty();
            break;
        case kThrowingEmpty:
        case kThrowingFromHold:
            if (HandLayerEnded()) {
                DiscardHeld();
                // The condition is worked out before SetState runs, so it still sees the throw
                // that just ended.
                SetState(state == kThrowingEmpty ? kAfterThrow : kAfterThrowFromHold);
            }
            break;
        case kAfterThrow:
        case kAfterThrowFromHold:
            if (HandLayerEnded()) {
                // The next can, of any sub-kind; while healing the hand only empties.
                static const CRefillEntry filter[] = {{kType, 0}, {kType, 1}, {kType, 2}};
                // A count of 0 offers no entry, so nothing is picked while healing; otherwise
                // sub-kinds 0, 1 and 2 are all allowed.
                Refill(filter, healing ? 0 : 3);
            }
            break;
        default:
            break;
    }
    // Comes after the switch, so the launch hand already works with a state chosen this frame.
    CHeroLaunchHandBase::Manage();
}
