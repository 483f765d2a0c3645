// The healing behaviour against a life system read from a small body and an inventory the test keeps: the
// way out with nothing to heal, the chapter "CollapsingRoom", the spray's flow, the care object a wound is
// given, the bandage message and the hand test.
#include "game/hero/behaviors/hero_heal.h"
#include "game/hero/hands/aim_layer.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "engine/platform/input/oxdev.h"
#include "game/core/input/input_actions.h"
#include "game/core/input/input_config.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/life/hero_life_system.h"
#include "game/objects/messages/entity_messages.h"
#include "tests/game/hero/life/life_fixture.h"
#include "tests/game/objects/objects_fixture.h"

namespace zorva::test::hero_heal {
namespace {

// Replaces two questions the behaviour asks about the game with plain switches, so a test decides
// from one frame to the next whether an animation still plays and whether the special room
// applies. Everything else runs the real CHeroHealBehavior code.
class TestHeal : public CHeroHealBehavior {
  public:
    // Clearing idle makes every layer busy, while busyLayer holds back a single one. Its default
    // of -1 matches no real layer number, so by default all layers have ended.
    bool LayerIdle(int32_t layer) const override { return idle && !(layer == busyLayer); }
    bool InCollapsingRoom() const override { return collapsing; }
    bool idle = true;
    int32_t busyLayer = -1;
    bool collapsing = false;
};

// An inventory object: its kind, its content of one sub-type and the content's own rate.
struct Item {
    // The tests fill this by position, so the order of the fields matters: {kind, subKind} alone
    // gives 10 units of liquid, and a bandage has to name its content type and units itself.
    int16_t kind = 0;
    int16_t subKind = 0;
    int32_t contentType = kHealContentLiquid;
    float units = 10.0f;
    float ownRate = 2.0f;
    bool linked = false;
};

// Answers from items and records what is asked of it. Taking, queueing and removing only append to
// a list and never change inHands or pockets, so a test must move an object itself to show that
// the hands have finished.
class TestInventory final : public IHealingInventory {
  public:
    CEntity* ObjectInHands() override { return inHands; }
    // An object that was never registered returns false and leaves both outputs as they were.
    bool KindOf(const CEntity* object, int16_t& kind, int16_t& subKind) override {
        auto it = items.find(object);
        if (it == items.end()) return false;
        kind = it->second.kind;
        subKind = it->second.subKind;
        return true;
    }
    bool HasPockets() override { return pocketsExist; }
    CEntity* FindInPockets(int16_t kind, int16_t subKind) override {
        // The first match in pocket order wins, and a subKind of -1 accepts any sub-kind.
        for (CEntity* object : pockets)
            if (items[object].kind == kind && (subKind == -1 || items[object].subKind == subKind))
                return object;
        return nullptr;
    }
    bool TakeIntoHands(CEntity* object) override {
        taken.push_back(object);
        return true;
    }
    bool QueueRequest(CEntity* object, uint32_t request) override {
        queued.push_back({object, request});
        return true;
    }
    // An object holds one content only, so asking for another sub-type fails just as an unknown
    // object does. An empty content is still found, with units at 0.
    bool FindContent(CEntity* object, int32_t subType, uint32_t& word, float& units) override {
        auto it = items.find(object);
        if (it == items.end() || it->second.contentType != subType) return false;
        word = 0;
        units = it->second.units;
        return true;
    }
    void ConsumeContent(CEntity* object, int32_t, float rate, float time) override {
        Item& item = items[object];
        // A negative rate selects the item's own. With ownRate 2 and a frame of 0.05 s that is 0.1
        // units a frame. Nothing clamps the result at zero.
        item.units -= (rate < 0.0f ? item.ownRate : rate) * time;
    }
    void TakeUnits(CEntity* object, int32_t, uint32_t units) override { items[object].units -= units; }
    void LinkAttachment(CEntity* object, bool linked) override { items[object].linked = linked; }
    bool IsAttachmentLinked(CEntity* object) override { return items[object].linked; }
    // Used up means less than one whole unit: 1.0 still counts as usable, 0.5 does not.
    bool IsUsedUp(CEntity* object) override { return items[object].units < 1.0f; }
    void Remove(CEntity* object) override { removed.push_back(object); }
    void ShowDisplayedObject(bool) override {}

    // Keyed by address. Most methods look up with operator[], which adds a default Item for an
    // unknown object; KindOf and FindContent use find and so can report that it is missing.
    std::map<const CEntity*, Item> items;
    std::vector<CEntity*> pockets;
    CEntity* inHands = nullptr;
    bool pocketsExist = true;
    std::vector<CEntity*> taken;
    std::vector<std::pair<CEntity*, uint32_t>> queued;
    std::vector<CEntity*> removed;
};

// Sizes the action, channel and link arrays alike. Press indexes them without a check, so each
// action constant used here must lie below it.
constexpr int32_t kActions = 128;

// Zones 0 (head), 1 (right arm), 3 (trunk) and 4 (leg) along x; the hero in his healing, the left hand in its
// spraying pose.
class HealTest : public ObjectModelTest {
  protected:
    HealTest() {
        // Every expected time in these tests is a multiple of this step: three frames are 0.15 s,
        // ten are 0.5 s.
        frameTime = 0.05f;
        // The lists group the zones for moving the selection: zones 0 and 3 form the torso list,
        // in that order, and zones 1 and 4 each stand alone in a limb list.
        image = life_test::Image(life_test::Zones({{0, 0.0f}, {1, 1.0f}, {3, 3.0f}, {4, 4.0f}}) + ", " +
                                 life_test::Ints("TorsoInjuries", "UINT32", {0, 3}) + ", " +
                                 life_test::Ints("RightArmInjuries", "UINT32", {1}) + ", " +
                                 life_test::Ints("RightLegInjuries", "UINT32", {4}));
        life = std::make_unique<CHeroLifeSystem>();
        life->Read(nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
        life->Init(nullptr);
        life->Reset();
        hero.Load(nullptr, oxXMBNode::Empty());
        hero.classDesc = &VoskarEntity::s_ClassDesc;
        hero.lifeSystem = life.get();
        // The global input device now points into this fixture's own array, so the destructor has
        // to detach it again.
        g_oxDev.actions = actions;
        g_oxDev.params.actionCount = kActions;
        config.flags = CInputConfig::kComplete;
        config.firstAction = 0;
        config.endAction = kActions;
        hero.inputConfig = &config;
        leftHand.classDesc = &CHeroLayerBehavior::s_ClassDesc;
        leftHand.handState = 14;
        // Slot 2 is the left hand, the same number that busyLayer takes when a test keeps that
        // hand playing.
        hero.layerBehaviors[2] = &leftHand;
        heal.classDesc = &CHeroHealBehavior::s_ClassDesc;
        heal.owner = &hero;
        // At 12 a second, a frame of 0.05 s takes 0.6 from a wound that starts at 1.0, so flesh
        // and serious wounds need two spraying frames. The open wound's 0.1 takes only 0.005 a
        // frame and stays open through a long spray.
        heal.sprayPowerOnFleshWound = 12.0f;
        heal.sprayPowerOnSeriousWound = 12.0f;
        heal.sprayPowerOnOpenWound = 0.1f;
        SetHealingInventory(&inventory);
    }
    // Undoes the links while both ends still exist. leftHand and heal are declared after hero and
    // therefore destroyed before it, and the globals outlive the whole fixture, so none of them
    // may keep a pointer into it.
    ~HealTest() override {
        SetHealingInventory(nullptr);
        hero.layerBehaviors[2] = nullptr;
        hero.inputConfig = nullptr;
        hero.lifeSystem = nullptr;
        heal.owner = nullptr;
        g_oxDev.actions = nullptr;
        g_oxDev.params.actionCount = 0;
        life->Term();
        life->Release();
    }
    // Enters the behaviour in two steps: Begin picks the opening state through start, then
    // SetState enters it. Wounds that should count in woundsAtStart must be applied before this
    // call.
    void Start() {
        int32_t start = -1;
        int32_t arguments[2] = {-1, -1};
        heal.Begin(nullptr, start, arguments);
        heal.SetState(start);
    }
    // The fixture owns the object. Holding it by unique_ptr keeps its address, which is the key in
    // items, unchanged when the vector grows. The object is known to the inventory but lies
    // neither in the pockets nor in the hands until the test puts it there.
    CEntity* Give(const Item& item) {
        objects.push_back(std::make_unique<CEntity>());
        inventory.items[objects.back().get()] = item;
        return objects.back().get();
    }
    // Runs only the behaviour. Input flags, hands and animations stay as the test left them
    // between frames.
    void Frames(int n) {
        for (int i = 0; i < n; ++i)
            heal.Manage();
    }
    // The action pressed (just pressed and down), its analog sample the channel's value.
    void Press(int32_t action, bool on, float value = 1.0f) {
        actions[action].state = on ? (kActionDown | kActionPressed) : 0;
        // The action reaches its analog sample through one link to a channel of its own, so two
        // pressed actions cannot disturb each other. The flags are not aged: a press remains "just
        // pressed" until Press is called again with on false.
        links[action].channel = &channels[action];
        actions[action].links = &links[action];
        actions[action].linkCount = 1;
        channels[action].value = on ? value : 0.0f;
    }

    // Members are destroyed from the last to the first, so the arena and the chapter world outlive
    // the life system, the hero and the behaviour declared below them.
    life_test::HeapArena arena;
    life_test::TestChapterWorld chapters;
    std::vector<uint8_t> image;
    std::unique_ptr<CHeroLifeSystem> life;
    oxDevAction actions[kActions] = {};
    oxDevChannel channels[kActions] = {};
    oxDevLink links[kActions] = {};
    CInputConfig config;
    VoskarEntity hero;
    CHeroLayerBehavior leftHand;
    TestHeal heal;
    TestInventory inventory;
    std::vector<std::unique_ptr<CEntity>> objects;
};

TEST_F(HealTest, WithNothingToHealItWaitsForTheAnimationThenLeaves) {
    Start();
    EXPECT_EQ(heal.state, CHeroHealBehavior::kEntering);
    EXPECT_EQ(heal.woundsAtStart, 0);
    // Blocking the animation before the first frame shows that the step out of kEntering does not
    // wait for it; only the step out of kNothingToHeal does.
    heal.idle = false;
    Frames(1);
    EXPECT_EQ(heal.state, CHeroHealBehavior::kNothingToHeal) << "the view came on at Begin";
    Frames(1);
    EXPECT_EQ(heal.state, CHeroHealBehavior::kNothingToHeal) << "its animation still plays";
    heal.idle = true;
    Frames(1);
    EXPECT_EQ(heal.state, CHeroHealBehavior::kLeaving);
    Frames(1);
    EXPECT_EQ(heal.state, CHeroHealBehavior::kLeft);
    EXPECT_EQ(heal.ending, 1);
}

// With the aim layer in slot 0 the healing still turns the first-person view on at Begin (the aim layer
// enters it only at the player's request), and the aim layer takes the healing's view context.
TEST_F(HealTest, WithAnAimLayerTheHealingStillTurnsTheViewOnAndHandsItItsContext) {
    CHeroAimLayer aim;
    aim.classDesc = &CHeroAimLayer::s_ClassDesc;
    aim.owner = &hero;
    hero.layerBehaviors[0] = &aim;
    // Set before Start, because the handover is expected during Begin, without a single frame
    // being run.
    heal.subjectiveViewContext.handsFree.handling = kSubjectiveHandlingCone;
    Start();
    EXPECT_TRUE(hero.heroFlags & kHeroSubjectiveView);
    EXPECT_EQ(aim.context.handsFree.handling, kSubjectiveHandlingCone);
    // aim is local and is destroyed before the hero, so the slot must not keep pointing at it.
    hero.layerBehaviors[0] = nullptr;
}

TEST_F(HealTest, EnteringSelectsTheMostUrgentWoundAndTakesItsCareObject) {
    ASSERT_TRUE(life->ApplyWoundToZone(1, kWoundFlesh));
    ASSERT_TRUE(life->ApplyWoundToZone(3, kWoundSerious));
    CEntity* spray = Give({kHealObjectSpray, kHealSprayDisinfecting});
    // The spray lies in the pockets only. The first frame selects the wound and asks for the
    // spray, but the test inventory merely records the request, so the behaviour stays in
    // kSelecting until inHands is set below.
    inventory.pockets = {spray};
    Start();
    EXPECT_EQ(heal.woundsAtStart, 2);
    Frames(1);
    EXPECT_EQ(life->selectedZone, 3) << "the serious wound first";
    EXPECT_EQ(inventory.taken, std::vector<CEntity*>{spray});
    EXPECT_EQ(heal.state, CHeroHealBehavior::kSelecting) << "nothing in hands yet";
    inventory.inHands = spray;
    Frames(1);
    EXPECT_EQ(heal.state, CHeroHealBehavior::kSpraying) << "the spray came into his hands";
}

// The bandage is a candidate only for an open wound, before the spray; flesh and serious wounds get the
// spray. Without a candidate the object in hands goes back to the inventory.
TEST_F(HealTest, ABandageIsOfferedFirstOnlyForAnOpenWound) {
    CEntity* spray = Give({kHealObjectSpray, kHealSprayDisinfecting});
    CEntity* bandage = Give({kHealObjectBandage, 0, kHealContentBandage, 2.0f});
    // The spray comes first in the pockets, so a bandage taken for the open wound shows that the
    // kind of wound decides and not the pocket order.
    inventory.pockets = {spray, bandage};
    struct Case {
        int zone;
        int kind;
        CEntity* taken;
    };
    ASSERT_TRUE(life->ApplyWoundToZone(0, kWoundFlesh));
    ASSERT_TRUE(life->ApplyWoundToZone(3, kWoundSerious));
    ASSERT_TRUE(life->ApplyWoundToZone(1, kWoundOpen));
    for (const Case c :
         {Case{0, kWoundFlesh, spray}, Case{3, kWoundSerious, spray}, Case{1, kWoundOpen, bandage}}) {
        SCOPED_TRACE(c.zone);
        inventory.taken.clear();
        // Asked directly, without running frames, so the selected zone and the state play no part
        // in setting up the three cases.
        EXPECT_TRUE(heal.TakeCareObjectFor(life->FindWoundInZone(c.zone)));
        EXPECT_EQ(inventory.taken, std::vector<CEntity*>{c.taken});
    }
    // Now the only care object is one the serious wound does not accept. The call returns false,
    // takes nothing and queues exactly one request to put the held bandage back.
    inventory.pockets = {bandage};
    inventory.inHands = bandage;
    inventory.taken.clear();
    EXPECT_FALSE(heal.TakeCareObjectFor(life->FindWoundInZone(3))) << "a serious wound takes no bandage";
    EXPECT_TRUE(inventory.taken.empty());
    ASSERT_EQ(inventory.queued.size(), 1u);
    EXPECT_EQ(inventory.queued[0].second, CHeroHealBehavior::kPutBackRequest);
}

// A negative flow lets the content use its own rate (2 a second here); 0 never drains it.
TEST_F(HealTest, TheSprayFlowDrainsTheLiquidAtItsRateOrTheContentsOwn) {
    ASSERT_TRUE(life->ApplyWoundToZone(1, kWoundOpen));
    struct Case {
        float flow;
        float left;
    };
    // Ten frames are 0.5 s. A flow of -1 falls back to the content's 2 a second and takes 1 of the
    // 10 units, 0 takes none, and 4 takes 2, leaving 8.
    for (const Case c : {Case{-1.0f, 9.0f}, Case{0.0f, 10.0f}, Case{4.0f, 8.0f}}) {
        SCOPED_TRACE(c.flow);
        CEntity* spray = Give({kHealObjectSpray, kHealSprayDisinfecting});
        inventory.inHands = spray;
        heal.sprayFlow = c.flow;
        life->selectedZone = 1;
        // Entering kSpraying directly skips the selection, so the zone, the object in hands and
        // heldCareObject have to be set to agree by hand first.
        heal.heldCareObject = spray;
        heal.SetState(CHeroHealBehavior::kSpraying);
        Frames(10);
        EXPECT_EQ(heal.state, CHeroHealBehavior::kSpraying);
        // Ten float subtractions add up rounding errors, hence a tolerance instead of an exact
        // comparison.
        EXPECT_NEAR(inventory.items[spray].units, c.left, 1e-4f);
        EXPECT_TRUE(inventory.items[spray].linked) << "its effect plays while it sprays";
    }
    EXPECT_LT(life->FindWoundInZone(1)->amount, 1.0f);
}

// In "CollapsingRoom" the leave key does nothing while spraying; the first treated wound empties the spray,
// and once his hands are empty the healing ends though another wound remains.
TEST_F(HealTest, InTheCollapsingRoomOneTreatedWoundEndsTheHealingAndSprayingCannotBeLeft) {
    heal.collapsing = true;
    ASSERT_TRUE(life->ApplyWoundToZone(0, kWoundFlesh));
    ASSERT_TRUE(life->ApplyWoundToZone(3, kWoundSerious));
    CEntity* spray = Give({kHealObjectSpray, kHealSprayDisinfecting});
    inventory.pockets = {spray};
    inventory.inHands = spray;
    Start();
    Frames(1);
    ASSERT_EQ(life->selectedZone, 3);
    ASSERT_EQ(heal.state, CHeroHealBehavior::kSpraying);
    // Held through both spraying frames. The first leaves the wound at about 0.4 and unhealed, the
    // second finishes it, so the key has had two chances to break off the spraying.
    Press(PL_ACTION_ACTION_LEAVE, true);
    Frames(1);
    EXPECT_EQ(heal.state, CHeroHealBehavior::kSpraying) << "no leaving while spraying here";
    EXPECT_FALSE(life->FindWoundInZone(3)->healed);
    Frames(1);
    EXPECT_TRUE(life->FindWoundInZone(3)->healed);
    EXPECT_FLOAT_EQ(inventory.items[spray].units, 0.0f) << "emptied at once";
    EXPECT_FALSE(inventory.items[spray].linked);
    EXPECT_EQ(heal.state, CHeroHealBehavior::kSpraying);
    // Released before the hands are emptied, so that the later kLeaving can only come from the
    // wound count and not from the key.
    Press(PL_ACTION_ACTION_LEAVE, false);
    inventory.inHands = nullptr;
    Frames(1);
    EXPECT_EQ(heal.state, CHeroHealBehavior::kSelecting);
    Frames(1);
    // woundsAtStart was 2 and one wound is left. That difference ends the healing here, although
    // the flesh wound in zone 0 could still be treated.
    EXPECT_EQ(heal.state, CHeroHealBehavior::kLeaving) << "one wound fewer than at the start";
    EXPECT_EQ(life->CountWounds(kWoundFlesh, true), 1);
}

TEST_F(HealTest, OutsideTheCollapsingRoomTheLeaveKeyLeavesTheSpraying) {
    ASSERT_TRUE(life->ApplyWoundToZone(3, kWoundSerious));
    // With 0 units the spray is held and kSpraying is entered, but the wound keeps its full amount
    // of 1.0, so only the leave key can end the state.
    CEntity* spray = Give({kHealObjectSpray, kHealSprayDisinfecting, kHealContentLiquid, 0.0f});
    inventory.inHands = spray;
    Start();
    Frames(1);
    ASSERT_EQ(heal.state, CHeroHealBehavior::kSpraying);
    Frames(1);
    EXPECT_FALSE(inventory.items[spray].linked) << "an empty spray does not spray";
    EXPECT_FLOAT_EQ(life->FindWoundInZone(3)->amount, 1.0f);
    Press(PL_ACTION_ACTION_LEAVE, true);
    Frames(1);
    EXPECT_EQ(heal.state, CHeroHealBehavior::kLeaving);
}

// "Apply_Bandage" bandages the selected open wound with one unit; the second message finds it bandaged and
// takes nothing; the last unit sends the behaviour to drop the bandage.
TEST_F(HealTest, TheBandageMessageTakesOneUnitPerBandagingThatTookEffect) {
    ASSERT_TRUE(life->ApplyWoundToZone(1, kWoundOpen));
    CEntity* bandage = Give({kHealObjectBandage, 0, kHealContentBandage, 2.0f});
    life->selectedZone = 1;
    heal.heldCareObject = bandage;
    heal.SetState(CHeroHealBehavior::kBandaging);
    // A message with another name must return 0 and leave the wound alone.
    CMsgEntCustom other("Open_Door", 0.0f, 0.0f);
    EXPECT_EQ(heal.OnMsgCustom(nullptr, other), 0);
    EXPECT_FALSE(life->FindWoundInZone(1)->bandaged);
    CMsgEntCustom apply("Apply_Bandage", 0.0f, 0.0f);
    heal.OnMsgCustom(nullptr, apply);
    EXPECT_TRUE(life->FindWoundInZone(1)->bandaged);
    // 2 - 1 leaves 1.0, which IsUsedUp does not yet count as used up, so the state stays
    // kBandaging.
    EXPECT_FLOAT_EQ(inventory.items[bandage].units, 1.0f);
    EXPECT_EQ(heal.state, CHeroHealBehavior::kBandaging);
    heal.OnMsgCustom(nullptr, apply);
    EXPECT_FLOAT_EQ(inventory.items[bandage].units, 1.0f) << "already bandaged";
    inventory.items[bandage].units = 0.5f;
    heal.OnMsgCustom(nullptr, apply);
    EXPECT_EQ(heal.state, CHeroHealBehavior::kBandaging) << "less than a unit: nothing happens";
    inventory.items[bandage].units = 1.0f;
    // Both flags are cleared so that the next message can take effect again. It spends the last
    // unit, 1 - 1 = 0, and the behaviour moves on to kBandageUsedUp.
    life->FindWoundInZone(1)->bandaged = 0;
    life->FindWoundInZone(1)->healed = 0;
    heal.OnMsgCustom(nullptr, apply);
    EXPECT_EQ(heal.state, CHeroHealBehavior::kBandageUsedUp);
}

TEST_F(HealTest, TheHandsMayTakeTheSprayAndForAnOpenWoundOrNoneTheBandage) {
    ASSERT_TRUE(life->ApplyWoundToZone(3, kWoundSerious));
    ASSERT_TRUE(life->ApplyWoundToZone(1, kWoundOpen));
    // AllowsHandLayer gets this local type only by address, so the order and widths of the fields,
    // two 16-bit values and then a 32-bit one, must match what it reads.
    struct Record {
        int16_t kind, subKind;
        uint32_t extra;
    };
    struct Case {
        int zone;
        Record record;
        bool allowed;
    };
    // Each refusal changes one thing against an accepted record: the spray's sub-kind, a bandage
    // for a serious wound, a nonzero extra, or a foreign kind. With no zone selected the bandage
    // is allowed as for an open wound.
    for (const Case c :
         {Case{3, {kHealObjectSpray, 0, 0}, true}, Case{3, {kHealObjectSpray, 1, 0}, false},
          Case{3, {kHealObjectBandage, 0, 0}, false}, Case{1, {kHealObjectBandage, 0, 0}, true},
          Case{kNoBodyZone, {kHealObjectBandage, 0, 0}, true}, Case{3, {kHealObjectSpray, 0, 7}, false},
          Case{3, {1, 0, 0}, false}}) {
        SCOPED_TRACE(testing::Message() << c.zone << " " << c.record.kind << "/" << c.record.subKind);
        life->selectedZone = c.zone;
        heal.state = CHeroHealBehavior::kSelecting;
        EXPECT_EQ(heal.AllowsHandLayer(&c.record), c.allowed);
    }
    const Record spray{kHealObjectSpray, 0, 0};
    heal.state = CHeroHealBehavior::kNothingToHeal;
    EXPECT_FALSE(heal.AllowsHandLayer(&spray));
    heal.state = CHeroHealBehavior::kSelecting;
    life->selectedZone = 3;
    life->FindWoundInZone(3)->healed = 1;
    EXPECT_FALSE(heal.AllowsHandLayer(&spray)) << "a treated wound takes nothing";
    // ending outranks the wound check: the selected wound is still marked healed, and the same
    // record that was refused just before is now accepted.
    heal.ending = 1;
    EXPECT_TRUE(heal.AllowsHandLayer(&spray)) << "once ending, anything";
    EXPECT_EQ(heal.GetHandLayerPolicy(), 0x60u);
}

TEST_F(HealTest, EachZoneHasItsNodeAndNoZoneDependsOnTheSelectionFlag) {
    struct Case {
        int zone;
        bool flag;
        int64_t node;
    };
    // The nodes follow no fixed offset from the zone: 0 gives 1801, 1 gives 1821 and 2 gives 1810.
    // Zone 16 appears with both flag values and gives 1816 or 1817, while 17 and -1 lie outside
    // the range and give -1.
    for (const Case c : {Case{0, true, 1801}, Case{1, true, 1821}, Case{2, true, 1810}, Case{9, true, 1820},
                         Case{10, true, 1802}, Case{15, true, 1815}, Case{16, true, 1816},
                         Case{16, false, 1817}, Case{17, true, -1}, Case{-1, true, -1}}) {
        SCOPED_TRACE(c.zone);
        EXPECT_EQ(CHeroHealBehavior::ZoneNode(c.zone, c.flag), c.node);
    }
}

// The selection waits 0.15 s between moves and for an analog sample above 0.15; the opposite-side actions
// both move to the mirror.
TEST_F(HealTest, TheSelectionMovesAfterItsDelayOnAFirmPush) {
    ASSERT_TRUE(life->ApplyWoundToZone(1, kWoundSerious));
    ASSERT_TRUE(life->ApplyWoundToZone(3, kWoundSerious));
    CEntity* spray = Give({kHealObjectSpray, kHealSprayDisinfecting});
    // The same moves must work while choosing a wound and while spraying one, and must not change
    // the state.
    for (const int32_t in : {CHeroHealBehavior::kSelecting, CHeroHealBehavior::kSpraying}) {
        SCOPED_TRACE(in);
        life->selectedZone = 3;
        // List and row have to agree with selectedZone: row 1 of the torso zones {0, 3} is zone 3.
        life->currentList = 1;
        life->currentRow = 1;
        inventory.inHands = in == CHeroHealBehavior::kSpraying ? spray : nullptr;
        heal.heldCareObject = inventory.inHands;
        heal.SetState(in);
        heal.repeatTimer = 0.0f;
        Press(PL_ACTION_HEALING_SELECT_LEFT, true, 0.4f);
        // Four frames are 0.20 s, longer than the delay, so it is the weak push and not the timer
        // that prevents the move.
        Frames(4);
        EXPECT_EQ(life->selectedZone, 3) << "a light push does not move";
        Press(PL_ACTION_HEALING_SELECT_LEFT, true, 1.0f);
        // Starts the delay afresh, so that time from the light push does not count. Two frames
        // reach 0.10 s; the third reaches 0.15 s, moves the selection and sets the timer back to
        // 0.
        heal.repeatTimer = 0.0f;
        Frames(2);
        EXPECT_EQ(life->selectedZone, 3) << "0.10 s: not yet";
        Frames(1);
        EXPECT_NE(life->selectedZone, 3) << "0.15 s";
        EXPECT_FLOAT_EQ(heal.repeatTimer, 0.0f);
        EXPECT_EQ(heal.state, in);
    }
}

// A used-up bandage is removed once the left hand's animation ends; a spray from the pockets (any sub-kind,
// the disinfecting one first) comes into the hands; without pockets the healing ends.
TEST_F(HealTest, AUsedUpBandageIsRemovedAndASprayTakenFromThePockets) {
    CEntity* bandage = Give({kHealObjectBandage, 0, kHealContentBandage, 0.0f});
    CEntity* perfume = Give({kHealObjectSpray, kHealSprayPerfume});
    // There is no disinfecting spray to find, so the perfume can only be taken by the wider search
    // for any sub-kind.
    inventory.pockets = {perfume};
    for (const bool pockets : {true, false}) {
        SCOPED_TRACE(pockets);
        // The perfume stays in the list in both passes; only this flag says whether the pockets
        // may be searched. The bandage is removed either way.
        inventory.pocketsExist = pockets;
        inventory.removed.clear();
        inventory.taken.clear();
        heal.heldCareObject = bandage;
        heal.SetState(CHeroHealBehavior::kBandageUsedUp);
        heal.busyLayer = 2;
        Frames(1);
        EXPECT_TRUE(inventory.removed.empty()) << "the left hand still plays";
        heal.busyLayer = -1;
        Frames(1);
        EXPECT_EQ(inventory.removed, std::vector<CEntity*>{bandage});
        EXPECT_EQ(inventory.taken, pockets ? std::vector<CEntity*>{perfume} : std::vector<CEntity*>{});
        EXPECT_EQ(heal.state, pockets ? CHeroHealBehavior::kSelecting : CHeroHealBehavior::kLeaving);
    }
}

// Bandaging counts its time only once layers 0 and 2 have both ended, and ends once no wound needs care.
TEST_F(HealTest, BandagingWaitsForBothLayersThenEndsWithoutWoundsToCareFor) {
    // The limit equals one frame. After two free frames the timer stands at 0.1 and the state
    // still holds; the third frame leaves, which fits a check made before the frame's own time is
    // added.
    heal.timeToEndHealingAfterAnimation = 0.05f;
    heal.SetState(CHeroHealBehavior::kBandaging);
    heal.busyLayer = 2;
    Frames(3);
    EXPECT_FLOAT_EQ(heal.bandageTimer, 0.0f);
    heal.busyLayer = -1;
    Frames(2);
    EXPECT_EQ(heal.state, CHeroHealBehavior::kBandaging);
    EXPECT_FLOAT_EQ(heal.bandageTimer, 0.1f);
    Frames(1);
    EXPECT_EQ(heal.state, CHeroHealBehavior::kLeaving);
}

// A camera at (1, 2, 3) with identity axes, so "below" is -y and "ahead" is +z in world space.
bool CameraAt(Mat44& out) {
    out = kMat44Identity;
    out.r[3] = {1, 2, 3, 1};
    return true;
}

// The light goes with the view: 5 cm below and ahead of the current camera, every frame.
TEST_F(HealTest, TheLightIsPlacedBelowAndAheadOfTheCamera) {
    CEntity light;
    heal.light = &light;
    CHeroCameraHooks hooks;
    hooks.currentCameraMatrix = CameraAt;
    SetHeroCameraHooks(hooks);
    heal.SetState(CHeroHealBehavior::kSelecting);
    Frames(1);
    EXPECT_FLOAT_EQ(light.worldMatrix.r[3].x, 1.0f);
    // 2 - 0.05 = 1.95 in height and 3 + 0.05 = 3.05 in depth; x is unchanged.
    EXPECT_FLOAT_EQ(light.worldMatrix.r[3].y, 1.95f);
    EXPECT_FLOAT_EQ(light.worldMatrix.r[3].z, 3.05f);
    // The hooks are global and would otherwise carry this camera into later tests; light is a
    // local object, so the behaviour has to let go of it too.
    SetHeroCameraHooks({});
    heal.light = nullptr;
}

}  // namespace
}  // namespace zorva::test::hero_heal
