// The inventory layer with a small fake inventory: the favourites call and the hero-free test that arm a
// selection, the favourite used, the call released, and the subjective view left and re-entered around a
// change of the hands' contents.
#include "game/hero/hands/hero_inventory_hand.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "engine/platform/input/oxdev.h"
#include "engine/platform/xmb/xmb_node.h"
#include "game/core/input/input_actions.h"
#include "game/core/input/input_config.h"
#include "game/hero/entity/hero_entity.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/registry/object_banks.h"
#include "tests/game/hero/hands/hand_fakes.h"
#include "tests/game/objects/actors/anim_driver_fake.h"
#include "tests/game/objects/objects_fixture.h"

namespace hero_inventory_hand_test {
namespace {

using zorva::test::Calls;
using zorva::test::FakeDriver;
using zorva::test::FakeHandInventory;

// The layer with its questions about the player and the view answered from plain fields. A test
// sets call, pressed and viewOn, runs Manage, and reads the result from state and from views,
// which keeps the order in which the view was left and entered.
class TestInventoryHand : public CHeroInventoryHandBehavior {
  public:
    bool InventoryCallHeld() const override {
        // With realInput set, the qualified call runs the base class's own reading of the input
        // configuration, so one double serves the scripted tests and the test of the real actions.
        return realInput ? CHeroInventoryHandBehavior::InventoryCallHeld() : call;
    }
    bool FavouritePressed(int32_t index) const override {
        // Indices count from zero: pressed = {1, 2} stands for the second and third favourites,
        // and the inventory then logs "favourite 1" for the one used.
        return realInput ? CHeroInventoryHandBehavior::FavouritePressed(index) : pressed.count(index) != 0;
    }
    bool SubjectiveViewOn() const override { return viewOn; }
    // Leaving and entering change viewOn besides being noted. The layer's next question about the
    // view gets the answer that follows from its last step, which the second change in the view
    // test relies on: it finds the view on because the first change re-entered it.
    void LeaveSubjectiveView() override {
        views.push_back("leave");
        viewOn = false;
    }
    void EnterSubjectiveView() override {
        views.push_back("enter");
        viewOn = true;
    }
    bool HeroWants(int32_t) const override { return false; }
    void SetHandLayerSpeed(float) override {}

    bool call = false, viewOn = false, realInput = false;
    std::set<int32_t> pressed;
    std::vector<std::string> views;
};

// Serves arena requests from the heap. It makes itself the current object banks for its lifetime,
// keeps each block it hands out and frees them together at the end, so a pointer from ArenaAlloc
// must not be used after this object is gone.
class InventoryHeapBanks : public CObjectBanks {
  public:
    InventoryHeapBanks() { SetObjectBanks(this); }
    ~InventoryHeapBanks() override {
        // Unregistered before the blocks are freed, so the global does not lead to banks whose
        // memory is already going away.
        SetObjectBanks(nullptr);
        for (void* b : blocks)
            std::free(b);
    }
    void* FindKindObject(const CResourceBank*, uint32_t, uint64_t) override { return nullptr; }
    void* ArenaAlloc(CResourceBank*, size_t bytes) override {
        // calloc gives zeroed memory. The vector may move its pointers when it grows, but the
        // blocks themselves stay put, so addresses handed out earlier remain valid.
        blocks.push_back(std::calloc(1, bytes));
        return blocks.back();
    }
    std::vector<void*> blocks;
};

// Builds a loaded hero whose layer slot 3 holds the hand under test, with a fake inventory, a fake
// animation driver and a main behaviour that can pass for moving or healing. In this starting
// state a held call is enough to open the selection; each test then takes away or adds what it is
// about.
class InventoryHandTest : public zorva::test::ObjectModelTest {
  protected:
    InventoryHandTest() : driver_(calls_) {
        // Both registrations come first, since the hero's and the hand's class descriptors are put
        // to use by the Load, Init and Restart calls that follow.
        RegisterHeroHandBehaviorClasses();
        RegisterHeroInventoryHandBehavior();
        hero_.classDesc = &VoskarEntity::s_ClassDesc;
        hero_.Load(nullptr, oxXMBNode::Empty());
        hero_.Init();
        hero_.animation = &driver_;
        hand_.classDesc = &CHeroInventoryHandBehavior::s_ClassDesc;
        hand_.owner = &hero_;
        hand_.Restart();
        // The two descriptors share a parent and differ in their code. Swapping main_.classDesc
        // between them is how a test turns a moving hero into a healing one without building a
        // second behaviour.
        moveClass_.code = MakeClassCode("HMOV");
        healClass_.code = MakeClassCode("HHEL");
        moveClass_.parent = healClass_.parent = &CHeroMainBehavior::s_ClassDesc;
        main_.classDesc = &moveClass_;
        main_.owner = &hero_;
        hero_.runningBehavior = &main_;
        hero_.stateTimers[0] = 1.0f;  // a status that lets him select
        SetHeroHandInventory(&inventory_);
        hero_.SetLayerBehavior(3, &hand_, -1, nullptr);
        frameTime = 0.05f;
    }
    ~InventoryHandTest() override {
        // The inventory, the layer, the main behaviour and the driver are members of this fixture
        // and not the hero's own. Their pointers are dropped before Term, so the hero's shutdown
        // does not reach them.
        SetHeroHandInventory(nullptr);
        hero_.layerBehaviors[3] = nullptr;
        hero_.runningBehavior = nullptr;
        hero_.animation = nullptr;
        hero_.Term();
    }

    Calls calls_;
    FakeDriver driver_;
    // Declared ahead of hero_ and hand_, so it is constructed before them and destroyed after
    // them: blocks taken from it stay valid for as long as either exists.
    InventoryHeapBanks banks_;
    VoskarEntity hero_;
    TestInventoryHand hand_;
    CBehaviorClassDesc moveClass_, healClass_;
    CHeroMainBehavior main_;
    CHeroHandBehavior taking_;
    zorva::test::TestHand listener_;
    FakeHandInventory inventory_;
};

// One obstacle stands at a time: each step removes the one before it and sets up the next, so a
// state that stays kIdle can be put down to a single condition. When the last obstacle goes, the
// same Manage call opens the selection.
TEST_F(InventoryHandTest, TheCallStartsASelectionOncePerCallAndNeverWhileHeHeals) {
    EXPECT_EQ(hand_.state, CHeroInventoryHandBehavior::kIdle) << "its default state";
    hand_.Manage();
    EXPECT_EQ(hand_.state, CHeroInventoryHandBehavior::kIdle) << "no call";
    hand_.call = true;
    inventory_.favouritesAvailable = false;
    hand_.Manage();
    EXPECT_EQ(hand_.state, CHeroInventoryHandBehavior::kIdle) << "no favourites";
    inventory_.favouritesAvailable = true;
    hero_.layerBehaviors[1] = &taking_;
    // taking_ is the plain hand behaviour with its descriptor, owner and state set by hand. State
    // 0 in slot 1 is what blocks the selection here, so the slot has to be emptied again before
    // the next condition is tried.
    taking_.classDesc = &CHeroLayerBehavior::s_ClassDesc;
    taking_.owner = &hero_;
    taking_.state = 0;
    hand_.Manage();
    EXPECT_EQ(hand_.state, CHeroInventoryHandBehavior::kIdle) << "a hand takes an object (state 0)";
    hero_.layerBehaviors[1] = nullptr;
    main_.classDesc = &healClass_;
    hand_.Manage();
    EXPECT_EQ(hand_.state, CHeroInventoryHandBehavior::kIdle) << "healing";
    main_.classDesc = &moveClass_;
    hero_.stateTimers[0] = 0.0f;
    hand_.Manage();
    EXPECT_EQ(hand_.state, CHeroInventoryHandBehavior::kIdle) << "no status of his lets him";
    hero_.stateTimers[0] = 1.0f;
    // A global, not a member of the fixture: it has to go back to 1, both for the next step and
    // for the tests that run later in the same process.
    g_FavouritesAllowed = 0;
    hand_.Manage();
    EXPECT_EQ(hand_.state, CHeroInventoryHandBehavior::kIdle) << "the interface withholds it";
    g_FavouritesAllowed = 1;
    hand_.Manage();
    EXPECT_EQ(hand_.state, CHeroInventoryHandBehavior::kSelection);
    // The log has not been cleared since the start, so a single "event 31" also shows that none of
    // the refused attempts sent an event.
    EXPECT_EQ(inventory_.Lines("event"), (std::vector<std::string>{"event 31"}));
    // Entering the selection uses up the arming. The next test shows it set again once the call is
    // released, which is what limits one held call to one selection.
    EXPECT_FALSE(hand_.SelectionArmed);
}

// Each case enters the selection afresh, then gives the layer one more frame with the case's input
// and compares state, log and arming.
TEST_F(InventoryHandTest, InTheSelectionTheFirstFavouritePressedIsUsedAndReleasingTheCallEndsIt) {
    struct Case {
        const char* what;
        bool call;
        std::set<int32_t> pressed;
        bool accepts;
        int32_t after;
        std::vector<std::string> log;
        bool armed;
    };
    // In the after column 10 is kIdle and 11 is kSelection. A used favourite ends the selection
    // and a refused one leaves it open. In the last row a favourite is pressed in the frame the
    // call goes: the release wins, so "event 32" is logged and no favourite.
    const Case cases[] = {
        {"2 and 3 at once", true, {1, 2}, true, 10, {"favourite 1 -1 -1"}, false},
        {"refused", true, {3}, false, 11, {"favourite 3 -1 -1"}, false},
        {"nothing pressed", true, {}, true, 11, {}, false},
        {"call released", false, {1}, true, 10, {"event 32"}, true},
    };
    for (const Case& c : cases) {
        hand_.call = true;
        // Armed by hand, because three of the four cases leave the flag false and the following
        // case could not enter the selection otherwise.
        hand_.SelectionArmed = true;
        hand_.SetState(CHeroInventoryHandBehavior::kIdle);
        hand_.Manage();
        ASSERT_EQ(hand_.state, CHeroInventoryHandBehavior::kSelection) << c.what;
        // Drops the "event 31" written on entering, so the comparison sees what the second Manage
        // did.
        inventory_.log.clear();
        hand_.call = c.call;
        hand_.pressed = c.pressed;
        inventory_.acceptsFavourite = c.accepts;
        hand_.Manage();
        EXPECT_EQ(hand_.state, c.after) << c.what;
        // The favourites are gathered before the events, whatever order they happened in, so the
        // expected lists follow this grouping and not the time of the calls.
        std::vector<std::string> log = inventory_.Lines("favourite");
        for (const std::string& line : inventory_.Lines("event"))
            log.push_back(line);
        EXPECT_EQ(log, c.log) << c.what;
        EXPECT_EQ(hand_.SelectionArmed, c.armed) << c.what;
        hand_.pressed.clear();
    }
}

// A change reported in the subjective view leaves it for the change and re-enters it when the layer is
// back at rest; a pending change plays its first part to the end of its clip first.
TEST_F(InventoryHandTest, AChangeOfTheHandsLeavesTheSubjectiveViewAndReEntersItAfter) {
    listener_.classDesc = &CHeroLayerBehavior::s_ClassDesc;
    listener_.owner = &hero_;
    hero_.layerBehaviors[1] = &listener_;
    hand_.viewOn = true;
    // Pending and changed together lead straight to the second part. Further down pending alone
    // leads to kChangeFirst, whose clip has to finish first.
    inventory_.selectionPending = inventory_.selectionChanged = true;
    hand_.Manage();
    EXPECT_EQ(hand_.state, CHeroInventoryHandBehavior::kChangeSecond);
    EXPECT_EQ(hand_.views, (std::vector<std::string>{"leave"}));
    EXPECT_TRUE(hand_.ViewSuspended);
    EXPECT_EQ(inventory_.Lines("message"), (std::vector<std::string>{"message 1"}));
    EXPECT_EQ(listener_.inventoryKinds, (std::vector<int32_t>{1})) << "the hero's own receivers hear it too";
    inventory_.selectionPending = inventory_.selectionChanged = false;
    CMsgAINV done;
    done.kind = 3;
    hand_.OnMsgAINV(&hero_, done);
    EXPECT_EQ(hand_.state, CHeroInventoryHandBehavior::kReturn) << "nothing pending, nothing in hand";
    // The view is entered as the return state begins, not when it ends. The later check that the
    // list has not grown shows that reaching kIdle does not enter it a second time.
    EXPECT_EQ(hand_.views, (std::vector<std::string>{"leave", "enter"}));
    EXPECT_TRUE(hero_.heroFlags & CHeroInventoryHandBehavior::kViewFlag) << "set on the return";
    hand_.Manage();
    EXPECT_EQ(hand_.state, CHeroInventoryHandBehavior::kIdle);
    EXPECT_FALSE(hero_.heroFlags & CHeroInventoryHandBehavior::kViewFlag) << "it was clear when he left";
    EXPECT_FALSE(hand_.ViewSuspended);
    EXPECT_EQ(hand_.views, (std::vector<std::string>{"leave", "enter"})) << "entered once";

    inventory_.selectionPending = true;
    hand_.Manage();
    EXPECT_EQ(hand_.state, CHeroInventoryHandBehavior::kChangeFirst);
    EXPECT_EQ(hand_.views, (std::vector<std::string>{"leave", "enter", "leave"}));
    hand_.Manage();
    EXPECT_EQ(hand_.state, CHeroInventoryHandBehavior::kChangeFirst) << "its clip runs";
    // The driver reports the clip as finishing for this one frame. It is switched back at once so
    // that the second part does not see a finished clip as well.
    driver_.finishing = true;
    hand_.Manage();
    driver_.finishing = false;
    EXPECT_EQ(hand_.state, CHeroInventoryHandBehavior::kChangeSecond);
    // With an object in the hands the done message goes directly to kIdle. The view still comes
    // back, this time without passing through kReturn.
    inventory_.handObject = true;
    hand_.OnMsgAINV(&hero_, done);
    EXPECT_EQ(hand_.state, CHeroInventoryHandBehavior::kIdle) << "the hands hold an object";
    EXPECT_EQ(hand_.views, (std::vector<std::string>{"leave", "enter", "leave", "enter"}));
    // The fixture's destructor leaves slot 1 alone, and listener_ is destroyed before hero_, so
    // the slot is emptied here.
    hero_.layerBehaviors[1] = nullptr;
}

TEST_F(InventoryHandTest, WithoutAnInventoryTheLayerRestsAndACinematicClosesABusyInventory) {
    // The constructor has already set an inventory, so it is taken away for the first half. The
    // held call would open a selection otherwise; here Manage has to stay at rest with nothing to
    // ask.
    SetHeroHandInventory(nullptr);
    hand_.call = true;
    hand_.Manage();
    EXPECT_EQ(hand_.state, CHeroInventoryHandBehavior::kIdle);
    SetHeroHandInventory(&inventory_);
    inventory_.busy = true;
    CMsgEntEnterCinematic cinematic;
    hand_.OnMsgEnterCinematic(&hero_, cinematic);
    // The whole log is compared, so the order counts: the count goes to 0 before the close, and
    // nothing else is asked for.
    EXPECT_EQ(inventory_.Log(), "count 0; close");
}

// He is free with one of his statuses 0, 1, 2 and 20 and neither 8 nor 18.
TEST_F(InventoryHandTest, TheHeroIsFreeWithOneOfHisStatusesAndNeitherOfTheTwoThatForbid) {
    // The rows pair the statuses with the outcome. {20, 8} has 20 to allow it and 8 to forbid it,
    // and the forbidding one wins; {21} has a status running, but not one that allows.
    const struct {
        std::vector<int32_t> timers;
        bool selects;
    } cases[] = {
        {{0}, true},      {{20}, true}, {{2}, true},   {{20, 8}, false},
        {{1, 18}, false}, {{}, false},  {{21}, false},
    };
    hand_.call = true;
    for (const auto& c : cases) {
        // Every timer is cleared first, since the fixture starts with timer 0 running and each
        // case leaves its own running too.
        for (float& t : hero_.stateTimers)
            t = 0.0f;
        for (int32_t timer : c.timers)
            hero_.stateTimers[timer] = 1.0f;
        hand_.SelectionArmed = true;
        hand_.SetState(CHeroInventoryHandBehavior::kIdle);
        hand_.Manage();
        EXPECT_EQ(hand_.state == CHeroInventoryHandBehavior::kSelection, c.selects) << c.timers.size();
    }
}

// A favourite is used with the entries of the hands that carry the hand flag 0x1000.
TEST_F(InventoryHandTest, AFavouriteIsUsedWithTheEntriesOfTheFlaggedHands) {
    CEntity lamp, bottle;
    // The second number is the entry's index as the favourite call reports it. The right hand
    // holds the bottle (1) and the left the lamp (0), so "favourite 0 1 0" reads favourite 0,
    // right entry 1, left entry 0. The differing indices would show up swapped hands.
    inventory_.entries = {{&lamp, 0}, {&bottle, 1}};
    zorva::test::TestHand right, left;
    for (zorva::test::TestHand* h : {&right, &left}) {
        h->classDesc = &CHeroLayerBehavior::s_ClassDesc;
        h->owner = &hero_;
    }
    right.SetHeldObject(&bottle);
    left.SetHeldObject(&lamp);
    hero_.layerBehaviors[1] = &right;
    hero_.layerBehaviors[2] = &left;
    for (uint32_t flags : {0x1000u, 0u}) {
        right.handFlags = left.handFlags = flags;
        hand_.call = true;
        hand_.SelectionArmed = true;
        // Goes straight into the selection, past the conditions for opening it, so the one Manage
        // below is the frame that uses the favourite. The call is held so that this frame does not
        // count as a release.
        hand_.SetState(CHeroInventoryHandBehavior::kSelection);
        hand_.pressed = {0};
        inventory_.log.clear();
        hand_.Manage();
        EXPECT_EQ(inventory_.Lines("favourite"),
                  (std::vector<std::string>{flags ? "favourite 0 1 0" : "favourite 0 -1 -1"}));
    }
    // The two hands are locals while the hero lives on until the fixture is destroyed, so neither
    // slot may keep its pointer.
    hero_.layerBehaviors[1] = hero_.layerBehaviors[2] = nullptr;
}

// The inventory's messages: kind 2 with its flag marks the view as left, kind 3 returns to rest while
// requests to take or put away are pending or the hands hold an object, else through the return state,
// kind 5 returns to rest.
TEST_F(InventoryHandTest, TheInventorysMessagesSendTheLayerBackToRestOrThroughItsReturn) {
    // The after column holds 10 for kIdle, 13 for kChangeSecond and 14 for kReturn. Pending kinds
    // 0 and 1 count as requests and lead to rest; 2 and -1 do not, so those go through the return
    // unless handObject is set. Kind 2 leaves the state alone.
    const struct {
        int32_t kind;
        uint8_t flag;
        int32_t firstPending;
        bool handObject;
        int32_t after;
        bool viewSuspended;
    } cases[] = {
        {2, 1, -1, false, 13, true},  {2, 0, -1, false, 13, false}, {3, 0, 0, false, 10, false},
        {3, 0, 1, false, 10, false},  {3, 0, 2, false, 14, false},  {3, 0, -1, true, 10, false},
        {5, 0, -1, false, 10, false},
    };
    for (const auto& c : cases) {
        // State and flag are reset for each row, since a message may have changed both in the row
        // before.
        hand_.SetState(CHeroInventoryHandBehavior::kChangeSecond);
        hand_.ViewSuspended = false;
        inventory_.firstPending = c.firstPending;
        inventory_.handObject = c.handObject;
        CMsgAINV message;
        message.kind = c.kind;
        message.flag = c.flag;
        EXPECT_EQ(hand_.OnMsgAINV(&hero_, message), 0) << "never consumed";
        EXPECT_EQ(hand_.state, c.after) << c.kind << " " << c.firstPending;
        EXPECT_EQ(hand_.ViewSuspended, c.viewSuspended) << c.kind;
    }
}

// The records of the layer's own states: flag words and the one animation.
TEST_F(InventoryHandTest, TheOwnStatesCarryTheirFlagWordsAndTheFirstChangePartItsAnimation) {
    const struct {
        int32_t state;
        uint64_t flags;
        int64_t anim;
    } rows[] = {
        {10, 0x00208007, -1}, {11, 0x000400D8, -1}, {12, 0x000007E8, 4200},
        {13, 0x000007EA, -1}, {14, 0x000007E8, -1},
    };
    for (const auto& row : rows) {
        const auto* record = static_cast<const CActorBehaviorStateRecord*>(
            CHeroInventoryHandBehavior::s_ClassDesc.GetStateRecord(row.state));
        ASSERT_NE(record, nullptr) << row.state;
        // Just the low 32 bits are compared; what a record carries above them is not covered by
        // this test.
        EXPECT_EQ(record->flags & 0xFFFFFFFFull, row.flags) << row.state;
        EXPECT_EQ(record->value, row.anim) << row.state;
    }
    // State 2 lies outside the layer's own 10 to 14 but is found through the same descriptor, with
    // a flag word different from that of the idle state 10.
    EXPECT_EQ(CHeroInventoryHandBehavior::s_ClassDesc.GetStateRecord(2)->flags & 0xFFFFFFFFull, 0x280007u);
}

// The player's actions as the input configuration gives them: the call or its alternative held, the
// favourite keys pressed this frame.
TEST_F(InventoryHandTest, TheCallAndTheFavouritesAreThePlayersInputActions) {
    // The size of the local action table. Action ids index it directly, so the ones used below
    // have to stay under 128, and the configuration's range 0 to 128 covers the table exactly.
    constexpr int32_t kActions = 128;
    oxDevAction actions[kActions] = {};
    g_oxDev.actions = actions;
    g_oxDev.params.actionCount = kActions;
    CInputConfig config;
    config.flags = CInputConfig::kComplete;
    config.firstAction = 0;
    config.endAction = kActions;
    hero_.inputConfig = &config;
    hand_.realInput = true;
    // The down bit alone is enough for the call. It stays set through the second Manage, so the
    // selection is still open when the favourites are pressed.
    actions[PL_ACTION_INV_CALL_FAVORITE_ALT].state = kActionDown;
    hand_.Manage();
    EXPECT_EQ(hand_.state, CHeroInventoryHandBehavior::kSelection) << "the alternative call";
    // Favourites carry the pressed bit as well as the down bit. Keys 3 and 4 come in the same
    // frame and the lower one wins, logged with its zero-based index 2.
    actions[PL_ACTION_INV_FAVORITE_3].state = kActionDown | kActionPressed;
    actions[PL_ACTION_INV_FAVORITE_4].state = kActionDown | kActionPressed;
    hand_.Manage();
    EXPECT_EQ(inventory_.Lines("favourite"), (std::vector<std::string>{"favourite 2 -1 -1"}));
    // The configuration and the action table are locals. The hero and the global device outlive
    // them, so both are cut loose before the test returns.
    hero_.inputConfig = nullptr;
    g_oxDev.actions = nullptr;
    g_oxDev.params.actionCount = 0;
}

}  // namespace
}  // namespace hero_inventory_hand_test
