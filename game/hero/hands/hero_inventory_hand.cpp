/*
 * Drives the hero's favourite selection and the change of what his hands hold as a small state
 * machine in its own layer. Each frame Manage lets the inventory update, and its two answers,
 * together with the player's call, decide the next state before the common hand code runs.
 * EnterState and LeaveState carry out the side effects, and kChangeSecond waits for an inventory
 * message. ViewSuspended and ViewSecondFlag carry the first-person view across a change:
 * SuspendView fills them, and kIdle or kReturn gives the view back.
 */
#include "game/hero/hands/hero_inventory_hand.h"

#include "engine/platform/contract.h"
#include "game/core/input/input_actions.h"
#include "game/core/input/input_config.h"
#include "game/hero/entity/hero_entity.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/registry/object_host.h"

// Until the interface withdraws it, a favourite selection may start.
uint8_t g_FavouritesAllowed = 1;

namespace {

constexpr uint64_t kInventoryRowTag = 0x8000000000000000ull;
constexpr uint32_t kHandEntryFlag = 0x1000;

// Builds a row whose first word stays zero and whose second carries the tag in its top bit: flags
// 0x7E8 become 0x80000000000007E8, with the node kept apart.
constexpr CActorBehaviorStateRecord InventoryRow(uint64_t flags, int64_t node) {
    return {{0, flags | kInventoryRowTag}, node};
}

// The table is filled on the first call and handed out as it is afterwards. The class descriptor
// keeps the pointer, so the table has to be static.
const CActorBehaviorStateRecord* InventoryStates() {
    static CActorBehaviorStateRecord states[CHeroInventoryHandBehavior::kStateCount] = {};
    static bool filled = false;
    if (!filled) {
        for (int32_t i = 0; i < CHeroHandBehavior::kCommonStates; ++i)
            states[i] = CHeroHandBehavior::kCommonStateRecords[i];
        // The indices are the values of kIdle to kReturn and must move with them. Row 12 alone
        // among these has an animation node, and ManageFavourites waits in that state for the
        // layer to end.
        states[10] = InventoryRow(0x00208007, kNoAnim);
        states[11] = InventoryRow(0x000400D8, kNoAnim);
        states[12] = InventoryRow(0x000007E8, 4200);
        states[13] = InventoryRow(0x000007EA, kNoAnim);
        states[14] = InventoryRow(0x000007E8, kNoAnim);
        filled = true;
    }
    return states;
}

bool CallDown(const CInputConfig* input, int32_t action) {
    return input && input->GetAction(action).IsDown();
}

}  // namespace

CBehaviorClassDesc CHeroInventoryHandBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HLIN"),
    .classFlagsHigh = 0xa,
    .defaultStartState = kIdle,
    .parent = &CHeroLayerBehavior::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
    .stateCount = kStateCount,
    .size = sizeof(CHeroInventoryHandBehavior),
    .factory = &ConstructIn<CBehavior, CHeroInventoryHandBehavior>,
    .destroy = &DestroyIn<CBehavior>,
};

void RegisterHeroInventoryHandBehavior() {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroInventoryHandBehavior::s_ClassDesc.stateTable = InventoryStates();
    RegisterBehaviorClass(CHeroInventoryHandBehavior::s_ClassDesc);
}

void CHeroInventoryHandBehavior::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroHandBehavior::Init();
    ViewSuspended = ViewSecondFlag = false;
}

void CHeroInventoryHandBehavior::Restart() {
    if (SecondaryPlayerRunning()) StopSecondaryPlayer();
    ReservedIndex = -1;
    ViewSuspended = ViewSecondFlag = false;
    SelectionArmed = true;
    ResetHandState();
}

// ---- The hero's view --------------------------------------------------------------------------------------

bool CHeroInventoryHandBehavior::HeroViewFlag() const {
    const VoskarEntity* hero = Hero();
    return hero && (hero->heroFlags & kViewFlag);
}

void CHeroInventoryHandBehavior::SetHeroViewFlag(bool on) {
    if (VoskarEntity* hero = Hero())
        hero->heroFlags = on ? hero->heroFlags | kViewFlag : hero->heroFlags & ~kViewFlag;
}

// The flag is read before the view is left, so ViewSecondFlag holds its value from inside the
// view. LeaveState needs it to decide whether to clear the bit afterwards.
void CHeroInventoryHandBehavior::SuspendView() {
    ViewSuspended = true;
    ViewSecondFlag = HeroViewFlag();
    LeaveSubjectiveView();
}

bool CHeroInventoryHandBehavior::SubjectiveViewOn() const {
    const VoskarEntity* hero = Hero();
    return hero && (hero->heroFlags & kHeroSubjectiveView);
}

void CHeroInventoryHandBehavior::LeaveSubjectiveView() {
    if (VoskarEntity* hero = Hero()) hero->LeaveSubjectiveView(-1.0f);
}

void CHeroInventoryHandBehavior::EnterSubjectiveView() {
    if (VoskarEntity* hero = Hero()) hero->EnterSubjectiveView(-1.0f);
}

// ---- The player's call
// ---------------------------------------------------------------------------------------

bool CHeroInventoryHandBehavior::InventoryCallHeld() const {
    const VoskarEntity* hero = Hero();
    const CInputConfig* input = hero ? hero->inputConfig : nullptr;
    return input &&
           (CallDown(input, PL_ACTION_INV_CALL_FAVORITE) || CallDown(input, PL_ACTION_INV_CALL_FAVORITE_ALT));
}

// Refusals come before permissions: with states 0 and 8 both active the answer is false. A hero
// running no behaviour gets code 0 and passes the first test, but one of the states 0, 1, 2 or 20
// still has to be active.
bool CHeroInventoryHandBehavior::HeroFree() const {
    const VoskarEntity* hero = Hero();
    if (!hero) return false;
    const CBehavior* running = hero->runningBehavior;
    const uint32_t code = running && running->classDesc ? running->classDesc->code : 0;
    if (code == MakeClassCode("HHEL") || code == MakeClassCode("HPRJ")) return false;
    if (hero->IsStateActiveFor(18, 0.0f) || hero->IsStateActiveFor(8, 0.0f)) return false;
    for (int32_t timer : {0, 1, 2, 20})
        if (hero->IsStateActiveFor(timer, 0.0f)) return true;
    return false;
}

bool CHeroInventoryHandBehavior::FavouritePressed(int32_t index) const {
    const VoskarEntity* hero = Hero();
    // An index from 0 to 3 is added to the first action, so the four favourite actions must keep
    // consecutive values.
    return hero && hero->inputConfig && hero->inputConfig->IsActionPressed(PL_ACTION_INV_FAVORITE_1 + index);
}

// ---- States
// ---------------------------------------------------------------------------------------------------

void CHeroInventoryHandBehavior::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The favourites go first, so a state set here is already in force when the common hand code
    // runs in the same frame.
    if (CHeroHandInventory* inventory = HeroHandInventory()) ManageFavourites(*inventory);
    CHeroHandBehavior::Manage();
}

void CHeroInventoryHandBehavior::ManageFavourites(CHeroHandInventory& inventory) {
    inventory.QueueHandsRequest();
    bool pending = false, changed = false;
    inventory.Update(pending, changed);
    // A hero who stops being free counts as having let go of the call, which also closes an open
    // selection.
    const bool called = InventoryCallHeld() && HeroFree();
    const VoskarEntity* hero = Hero();
    switch (state) {
        case kIdle: {
            // Arming needs a frame without the call: after a selection the player has to let go
            // before holding it opens another.
            if (!called) SelectionArmed = true;
            if (!pending) {
                bool allow = true;
                for (int32_t slot = 0; hero && slot < VoskarEntity::kLayerSlots; ++slot)
                    if (auto* layer = dynamic_cast<CHeroHandBehavior*>(hero->GetLayerBehavior(slot)))
                        allow = allow && layer->CurrentStateAllowsObjectUse();
                if (allow && inventory.FavouritesAvailable() && called && g_FavouritesAllowed &&
                    SelectionArmed && !inventory.CurrentObjectBlocksFavourites()) {
                    SelectionArmed = false;
                    SetState(kSelection);
                }
            } else if (!changed) {
                // Pending without changed plays the change from kChangeFirst. With changed it
                // starts at kChangeSecond, and the view has to be suspended here because the entry
                // of kChangeFirst is passed over.
                SetState(kChangeFirst);
            } else {
                if (SubjectiveViewOn()) SuspendView();
                SetState(kChangeSecond);
            }
            break;
        }
        case kSelection:
            if (called) {
                for (int32_t index = 0; index < 4; ++index) {
                    if (!FavouritePressed(index)) continue;
                    // Tells which inventory entry the hand in a slot holds, or -1 when the slot
                    // has no hand layer or its layer lacks the entry flag.
                    auto entryOf = [&](int32_t slot) {
                        const auto* hand =
                            hero ? dynamic_cast<CHeroHandBehavior*>(hero->GetLayerBehavior(slot)) : nullptr;
                        return hand && (hand->handFlags & kHandEntryFlag)
                                   ? inventory.HandEntryOf(hand->Held())
                                   : -1;
                    };
                    // When UseFavourite returns false the selection stays open. One index is tried
                    // in a frame, the lowest pressed, and disarming stops the still held call from
                    // opening a new selection from idle.
                    if (inventory.UseFavourite(index, entryOf(1), entryOf(2))) SetState(kIdle);
                    SelectionArmed = false;
                    break;
                }
            } else {
                SelectionArmed = true;
                inventory.SendEvent(32);
                SetState(kIdle);
            }
            break;
        case kChangeFirst:
            if (HandLayerEnded()) SetState(kChangeSecond);
            break;
        case kReturn:
            SetState(kIdle);
            break;
        // kChangeSecond has no exit here: OnMsgAINV ends it on kind 3 or 5.
        default:
            break;
    }
}

void CHeroInventoryHandBehavior::EnterState(int32_t next, int32_t old) {
    CHeroHandBehavior::EnterState(next, old);
    CHeroHandInventory* inventory = HeroHandInventory();
    switch (next) {
        case kIdle:
            if (inventory) inventory->ClearBusyMarker();
            // A change that ends without kReturn gives the view back here. After kReturn,
            // LeaveState clears ViewSuspended, which keeps the view from being entered twice.
            if (ViewSuspended) {
                EnterSubjectiveView();
                ViewSuspended = false;
                ViewSecondFlag = HeroViewFlag();
            }
            if (SecondaryPlayerRunning()) StopSecondaryPlayer();
            break;
        case kSelection:
            if (inventory) inventory->SendEvent(31);
            break;
        case kChangeFirst:
            if (SubjectiveViewOn())
                SuspendView();
            else
                ViewSuspended = ViewSecondFlag = false;
            break;
        case kChangeSecond: {
            VoskarEntity* hero = Hero();
            if (inventory) inventory->OnInventoryMessage(1, false);
            if (hero) {
                CMsgAINV message;
                message.kind = 1;
                message.flag = 0;
                message.Send(hero, hero);
            }
            if (!SecondaryPlayerRunning()) StartSecondaryPlayer();
            break;
        }
        case kReturn:
            // The view bit is set for as long as kReturn lasts. If it was off before the change,
            // ViewSecondFlag is false and LeaveState clears the bit again.
            if (ViewSuspended) {
                EnterSubjectiveView();
                SetHeroViewFlag(true);
            }
            if (SecondaryPlayerRunning()) StopSecondaryPlayer();
            break;
        default:
            break;
    }
}

void CHeroInventoryHandBehavior::LeaveState(int32_t old, int32_t next) {
    if (old == kReturn && ViewSuspended) {
        if (!ViewSecondFlag) SetHeroViewFlag(false);
        ViewSuspended = ViewSecondFlag = false;
    }
    CHeroHandBehavior::LeaveState(old, next);
}

// ---- Messages
// -------------------------------------------------------------------------------------------------

int32_t CHeroInventoryHandBehavior::OnMsgAINV(CEntity* sender, CMsgAINV& message) {
    (void)sender;
    CHeroHandInventory* inventory = HeroHandInventory();
    switch (message.kind) {
        case 2:
            if (message.flag) ViewSuspended = true;
            break;
        case 3:
            if (inventory) {
                // A first pending request of kind 0 or 1, or an object in the hand, goes straight
                // to idle. With kind 2 pending and no hand object the change ends through kReturn.
                const int32_t first = inventory->FirstPendingRequestKind();
                SetState(first == 0 || first == 1 || inventory->HasHandObject() ? kIdle : kReturn);
            }
            break;
        case 5:
            SetState(kIdle);
            break;
        default:
            break;
    }
    return 0;
}

int32_t CHeroInventoryHandBehavior::OnMsgHit(CEntity* sender, CMsgEntHit& message) {
    CHeroHandInventory* inventory = HeroHandInventory();
    if (inventory && inventory->IsBusy()) return inventory->OnMsgEntHit(sender);
    return CHeroHandBehavior::OnMsgHit(sender, message);
}

int32_t CHeroInventoryHandBehavior::OnMsgEnterCinematic(CEntity* sender, CMsgEntEnterCinematic& message) {
    (void)sender, (void)message;
    if (CHeroHandInventory* inventory = HeroHandInventory()) {
        // The requests are dropped first, so that Close works on an empty queue.
        inventory->SetRequestCount(0);
        if (inventory->IsBusy()) inventory->Close();
    }
    return 0;
}
