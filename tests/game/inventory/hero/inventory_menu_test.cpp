/*
 * Drives the inventory menu from its selection codes and open and close messages to the requests
 * it queues and the screen points of its pockets. The menu cases wire a behaviour to an inventory
 * by hand, send it messages and step it with Manage, while MarkerSide records what reaches the
 * hero. The screen cases start with ProjectToScreen on a fixed camera, then go through a pocket's
 * bone, its pose matrix and that camera to the two cursors of the global flash manager. Cursors
 * and configuration outlive a case, so cases set the cursors before reading them and put the
 * configuration back.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/anim/anim_component.h"
#include "game/core/config/game_config.h"
#include "game/inventory/hero/hero_inventory.h"
#include "game/inventory/hero/inventory_menu_behavior.h"
#include "game/inventory/menu/inventory_flash_manager.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/messages/entity_messages.h"
#include "tests/engine/anim/anm_builders.h"
#include "tests/game/inventory/hero/hero_inventory_fixture.h"
#include "tests/game/inventory/selection/quiet_selection_host.h"

namespace {

using namespace hero_inventory_test;

// Records the calls instead of acting on them. The hands (entries) and the signalled tips come
// from FakeHeroSide, so a case reads both the inherited lists and the two added here.
class MarkerSide : public FakeHeroSide {
  public:
    void DrawMarker(const Mat44& at, float size, float, uint32_t colour) override {
        // Vectors are rows, so a matrix keeps its translation in r[3] and at.r[3].x is the
        // marker's x position.
        markers.push_back({at.r[3].x, size, colour});
    }
    void SendToHero(int32_t action, uint8_t) override { toHero.push_back(action); }
    float FrameStep() const override { return 0.5f; }
    struct Marker {
        float x;
        float size;
        uint32_t colour;
    };
    std::vector<Marker> markers;
    std::vector<int32_t> toHero;
};

class InventoryMenuTest : public HeroInventoryTest {
  protected:
    InventoryMenuTest() {
        // A static setter, so the pointer applies to every CHeroInventory and not to this one
        // alone. Members are already constructed when this body runs, so markerSide may be handed
        // over although it is declared further down.
        CHeroInventory::SetHeroSide(&markerSide);
        RegisterHeroInventoryClasses();
        // The behaviour gets its descriptor, its owner and the inventory's link back to it before
        // its first state, so that SetState runs on a complete pair.
        behavior.classDesc = &CHeroInventoryBehavior::s_ClassDesc;
        behavior.owner = &inventory;
        inventory.runningBehavior = &behavior;
        behavior.SetState(CHeroInventoryBehavior::kClosed);
        debugInventory = g_GameConfig.Inventory.UseDebugInventory;
        g_GameConfig.Inventory.UseDebugInventory = true;
    }
    ~InventoryMenuTest() override {
        // The behaviour belongs to this class and is destroyed before the inventory of the base
        // fixture, which must not be left pointing to it.
        inventory.runningBehavior = nullptr;
        g_GameConfig.Inventory.UseDebugInventory = debugInventory;
    }
    // Calls the handler directly, so the new state can be checked as soon as this returns, without
    // a frame in between.
    void Send(int32_t action, uint8_t flag = 0) {
        CMsgAINV message;
        message.kind = action;
        message.flag = flag;
        behavior.OnMsgAINV(&inventory, message);
    }

    MarkerSide markerSide;
    CHeroInventoryBehavior behavior;
    bool debugInventory = false;
};

TEST(InventoryMenu, EachSelectionCodePlaysItsEffect) {
    struct Case {
        int32_t code;
        int32_t combinationKind;  // -1: no rule
        int32_t effect;           // -1: none
    };
    // Code 12 is the one tried with rules, and there the effect follows the rule's kind: kinds 0
    // and 3 give 36 + kind, kinds 4 and 12 give 37 + kind, so 40 is left out between 39 and 41.
    // Kind 13 has no effect. Codes 5 and 6 share effect 2, so an effect does not tell which code
    // it came from.
    const Case cases[] = {
        {0, -1, 32},  {5, -1, 2},   {6, -1, 2},   {15, -1, 35}, {19, -1, 10}, {34, -1, 31},
        {33, -1, 30}, {35, -1, -1}, {40, -1, -1}, {1, -1, -1},  {12, -1, -1}, {12, 0, 36},
        {12, 3, 39},  {12, 4, 41},  {12, 12, 49}, {12, 13, -1}, {17, -1, 6},  {26, -1, 14},
        {28, -1, 16}, {29, -1, 26}, {7, -1, 3},   {8, -1, 4},   {9, -1, 33},  {10, -1, 34},
        {11, -1, 5},  {30, -1, 27}, {31, -1, 28}, {32, -1, 29}, {2, -1, -1},  {27, -1, -1},
    };
    for (const Case& c : cases) {
        CCombinationRule rule;
        rule.combinationId = c.combinationKind;
        CHeroInventory::CSelectionExtra extra;
        // Without a rule, code 12 has no kind to go by and must give no effect, so a null rule has
        // to be accepted.
        extra.rule = c.combinationKind >= 0 ? &rule : nullptr;
        EXPECT_EQ(CHeroInventory::SelectionEffect(c.code, &extra), c.effect)
            << "code " << c.code << " kind " << c.combinationKind;
    }
}

TEST_F(InventoryMenuTest, ANotificationWithThePlayFlagPlaysTheEffectOfCodesUpToThirtyFourOnly) {
    inventory.NotifySelection(15, nullptr, nullptr, true);
    inventory.NotifySelection(15, nullptr, nullptr, false);
    inventory.NotifySelection(35, nullptr, nullptr, true);
    inventory.NotifySelection(34, nullptr, nullptr, true);
    // 35 is the effect of code 15 and 31 that of code 34. Code 35 adds nothing, and neither does
    // code 15 without the play flag. The list keeps the order of the calls.
    EXPECT_EQ(Played(), (std::vector<int32_t>{35, 31}));
    // Codes 6, 11 and 13 signal the tips with events 18, 19 and 20; the codes beside them signal nothing.
    const std::pair<int32_t, int32_t> signals[] = {{5, -1},  {6, 18},  {7, -1},  {10, -1},
                                                   {11, 19}, {12, -1}, {13, 20}, {14, -1}};
    for (const auto& [code, event] : signals) {
        // Emptied for each code, so that a code which signals nothing is compared with an empty
        // list and not with the events of the code before.
        markerSide.tips.clear();
        // The play flag is off, which shows that the tip events do not depend on the effect being
        // played.
        inventory.NotifySelection(code, nullptr, nullptr, false);
        std::vector<int32_t> events;
        for (const auto& tip : markerSide.tips)
            events.push_back(tip.first);
        EXPECT_EQ(events, event < 0 ? std::vector<int32_t>{} : std::vector<int32_t>{event})
            << "code " << code;
    }
}

// Opening, open, closing, closed: an unanimated model ends each animation at once, so the menu is open
// the frame after it starts opening, and closed the frame after it starts closing.
TEST_F(InventoryMenuTest, TheMenuOpensAndClosesAFrameAfterEachStart) {
    EXPECT_EQ(behavior.state, CHeroInventoryBehavior::kClosed);
    Send(kInventoryStartOpen);
    EXPECT_EQ(behavior.state, CHeroInventoryBehavior::kOpening);
    // The same field both marks the menu as active and blocks tips, so it has to return to 0 when
    // the menu has closed.
    EXPECT_EQ(inventory.tipBlocked, 1) << "the menu is marked active";
    behavior.Manage();
    EXPECT_EQ(behavior.state, CHeroInventoryBehavior::kOpen);
    // A second frame must leave the state alone: open lasts until a message ends it, unlike
    // opening and closing, which end by themselves.
    behavior.Manage();
    EXPECT_EQ(behavior.state, CHeroInventoryBehavior::kOpen);
    Send(kInventoryClose);
    EXPECT_EQ(behavior.state, CHeroInventoryBehavior::kClosing);
    behavior.Manage();
    EXPECT_EQ(behavior.state, CHeroInventoryBehavior::kClosed) << "closing ends at its animation's end";
    EXPECT_EQ(inventory.tipBlocked, 0);
    // The whole list is compared, so the hero hears of the closing once and gets no other message
    // during the cycle.
    EXPECT_EQ(markerSide.toHero, std::vector<int32_t>{kInventoryMenuClosed});
    EXPECT_FALSE(inventory.IsOpen());
}

// Closing the menu with nothing selected puts away what each hand holds.
TEST_F(InventoryMenuTest, TheMenuClosedWithNothingSelectedPutsTheHandObjectsAway) {
    CInventoryObject* bottle = &Make(0x901, Object(2, 0, 2, 0));
    ASSERT_TRUE(inventory.StoreObject(bottle, kNoPocket, true, 1));
    // The bottle is in hand 0 and keeps its pocket at the same time; StoreObject does not fill the
    // hand.
    markerSide.entries[0] = bottle;
    // This is the message that the behaviour sends to the hero when it has closed, handed straight
    // to its handler, so the case needs no running menu.
    EXPECT_EQ(inventory.HandleInventoryMessage(kInventoryMenuClosed, 0, nullptr), 1);
    ASSERT_EQ(inventory.RequestCount(), 1);
    EXPECT_EQ(inventory.Request(0).kind, kRequestPutAway);
    EXPECT_EQ(inventory.Request(0).object, bottle);
}

// A pocket the selection put into either hand at one closing is forgotten when the menu opens again: a
// closing with nothing chosen then takes nothing out of it.
TEST_F(InventoryMenuTest, OpeningAgainForgetsEachHandsPocketFromTheLastClosing) {
    CInventoryObject* bottle = &Make(0x941, Object(2, 0, 2, 1));
    ASSERT_TRUE(inventory.StoreObject(bottle, kNoPocket, true, 1));
    const int32_t pocket = inventory.GetPocketOf(bottle);
    ASSERT_NE(pocket, kNoPocket);
    for (int32_t hand : {0, 1}) {
        SCOPED_TRACE(hand);
        // Requests of the first pass would otherwise still be queued and be checked again in the
        // second.
        inventory.requestCount = 0;
        // Imitates a selection made at an earlier closing. The loop does this for one hand at a
        // time, so that forgetting just one of them is caught.
        inventory.handPockets[hand] = pocket;
        Send(kInventoryStartOpen);
        EXPECT_EQ(inventory.handPockets[0], kNoPocket);
        EXPECT_EQ(inventory.handPockets[1], kNoPocket);
        EXPECT_EQ(inventory.HandleInventoryMessage(kInventoryMenuClosed, 0, nullptr), 1);
        // Other requests may be queued. A take is the one kind that would show that the old pocket
        // was still used.
        for (int32_t i = 0; i < inventory.RequestCount(); ++i)
            EXPECT_NE(inventory.Request(i).kind, kRequestTake) << "request " << i;
        // Starting to open left the behaviour opening. The second pass has to begin with a closed
        // menu, as the first did.
        behavior.SetState(CHeroInventoryBehavior::kClosed);
    }
}

TEST_F(InventoryMenuTest, TheOpenMenuDrawsTheSelectedPocketsMarkerInTheDebugInventory) {
    CInventoryObject* bottle = &Make(0x911, Object(2, 0, 2));
    ASSERT_TRUE(inventory.StoreObject(bottle, kNoPocket, true, 1));
    inventory.debugData.colorSelection = {1.0f, 0.0f, 0.5f, 1.0f};
    Send(kInventoryStartOpen);
    behavior.Manage();  // open
    // The bottle lies in pocket 5, so there is something to mark. The pocket is selected after the
    // frame that ends the opening, and the one marker comes from the next frame.
    inventory.selectedPocket = 5;
    behavior.Manage();
    ASSERT_EQ(markerSide.markers.size(), 1u);
    // Red 1.0 becomes FF in the lowest byte, green 0 becomes 00, blue 0.5 * 255 = 127.5 is rounded
    // up to 128, which is 80, and alpha 1.0 becomes FF on top.
    EXPECT_EQ(markerSide.markers[0].colour, 0xFF8000FFu) << "alpha, blue, green, red bytes scaled by 255";
    EXPECT_FLOAT_EQ(markerSide.markers[0].size, 0.15f);
    EXPECT_LT(behavior.debugAngle, 0.0f) << "the marker turns";
    inventory.selectedPocket = 6;  // an empty pocket
    behavior.Manage();
    // The list grows over frames, so an unchanged size means that this frame drew nothing.
    // debugMarkersDrawn, in contrast, is expected to be back at 0 for the frame.
    EXPECT_EQ(markerSide.markers.size(), 1u);
    EXPECT_EQ(inventory.debugMarkersDrawn, 0);
}

TEST_F(InventoryMenuTest, OpeningRequestsNeedTheClosedMenuAndCloseFromAnyOpenState) {
    ASSERT_TRUE(inventory.QueueRequest(nullptr, kRequestOpen, nullptr, -1, 0));
    EXPECT_EQ(inventory.StepRequests(nullptr), 1) << "the closed menu opens";
    // The inventory already counts as open here, although the behaviour has not been sent its
    // start message. The two are separate, so a case that needs the open state must also send
    // kInventoryStartOpen and step a frame.
    EXPECT_TRUE(inventory.IsOpen());
    Send(kInventoryStartOpen);
    behavior.Manage();
    ASSERT_EQ(behavior.state, CHeroInventoryBehavior::kOpen);
    inventory.Close();
    // Close goes straight to closed, without the closing state and without a Manage call, unlike
    // kInventoryClose.
    EXPECT_EQ(behavior.state, CHeroInventoryBehavior::kClosed);
    EXPECT_FALSE(inventory.IsOpen());
    EXPECT_EQ(inventory.tipBlocked, 0);
}

// Closing at once while the menu closes puts a hand's object back into its hand once, not twice.
TEST_F(InventoryMenuTest, ClosingAtOnceWhileClosingPutsTheObjectsBackOnce) {
    CInventoryObject* bottle = &Make(0x931, Object(2, 0, 2, 1));
    ASSERT_TRUE(inventory.StoreObject(bottle, kNoPocket, true, 1));
    markerSide.entries[1] = bottle;
    Send(kInventoryStartOpen);
    behavior.Manage();
    Send(kInventoryClose);
    ASSERT_EQ(behavior.state, CHeroInventoryBehavior::kClosing);
    // Drops what was signalled up to the start of the closing, so that the count below covers what
    // Close itself does.
    markerSide.tips.clear();
    inventory.Close();
    EXPECT_EQ(behavior.state, CHeroInventoryBehavior::kClosed);
    int putBack = 0;
    for (const auto& [event, object] : markerSide.tips)
        putBack += event == 14 && object == bottle;
    EXPECT_EQ(putBack, 1);
}

TEST_F(InventoryMenuTest, AHitClosesTheOpenMenu) {
    ASSERT_TRUE(inventory.QueueRequest(nullptr, kRequestOpen, nullptr, -1, 0));
    inventory.StepRequests(nullptr);
    // Both steps are needed: the request makes the inventory count as open and the message moves
    // the behaviour out of closed, so the hit has both to undo.
    Send(kInventoryStartOpen);
    ASSERT_TRUE(inventory.IsOpen());
    CMsgEntHit hit;
    EXPECT_EQ(inventory.OnMsgHit(nullptr, hit), 0);
    EXPECT_FALSE(inventory.IsOpen());
    EXPECT_EQ(behavior.state, CHeroInventoryBehavior::kClosed);
}

// A take after a swap is interrupted: the take goes and the put-away is no swap any more.
TEST_F(InventoryMenuTest, AnInterruptedSwapTakeIsCancelled) {
    CInventoryObject& a = Make(0x921, Object(2, 0, 2, 1));
    CInventoryObject& b = Make(0x922, Object(2, 0, 2, 1));
    // The swap as it is queued: hand 1 puts one object away, marked as a swap, and then takes the
    // other. The interruption must remove the second and unmark the first.
    ASSERT_TRUE(inventory.QueueRequest(nullptr, kRequestPutAway, &a, 1, kRequestSwap));
    ASSERT_TRUE(inventory.QueueRequest(nullptr, kRequestTake, &b, 1, 0));
    inventory.HandleInventoryMessage(kInventorySwapTakeInterrupted, 0, nullptr);
    ASSERT_EQ(inventory.RequestCount(), 1);
    EXPECT_FALSE(inventory.Request(0).flags & kRequestSwap);
    // Another hand's take is left alone.
    ASSERT_TRUE(inventory.QueueRequest(nullptr, kRequestTake, &b, 0, 0));
    // The interruption above cleared the mark. It is set again so that the hand of the take, 0
    // against 1, is all that differs from the first half.
    inventory.requests[0].flags |= kRequestSwap;
    inventory.HandleInventoryMessage(kInventorySwapTakeInterrupted, 0, nullptr);
    EXPECT_EQ(inventory.RequestCount(), 2);
}

}  // namespace

namespace {

// A camera at the origin looking down +z (row vectors), 90 degrees of vertical field, square pixels on a
// 640 x 480 screen; near 0.1 m, far 1000 m.
Mat44 TestProjection() {
    // The scale is 1 / tan(45 degrees) = 1 vertically and 1 / (640 / 480) = 0.75 horizontally. The
    // q terms map z = n to depth 0 and z = f to depth 1.
    const float sy = 1.0f, sx = sy / (640.0f / 480.0f), n = 0.1f, f = 1000.0f, q = f / (f - n);
    Mat44 p = {};
    p.r[0] = {sx, 0, 0, 0};
    p.r[1] = {0, sy, 0, 0};
    // The 1 in the last column copies the view's z into w, so dividing by w makes distant points
    // smaller, and a w of zero or less means at or behind the eye.
    p.r[2] = {0, 0, q, 1};
    p.r[3] = {0, 0, -n * q, 0};
    return p;
}

TEST(InventoryPocketScreen, WorldPointsProjectToPixelsFromTheTopLeftOrToNone) {
    const Mat44 projection = TestProjection();
    Mat44 movedBack = kMat44Identity;  // the camera 2 m behind the origin: world z + 2 in view
    movedBack.r[3] = {0, 0, 2, 1};
    // Worked for "up and right": x is 1 * 0.75 / 4 = 0.1875 of half the width, 60 pixels, so 380;
    // y is 1 / 4 of half the height, also 60, subtracted because pixels count downwards, so 180.
    // The edges themselves are on the screen: 4 * 0.75 / 3 is exactly 1. The point at z = -4 would
    // divide to about -0.09 and look visible, so the sign of w has to be tested before the
    // division.
    const struct {
        const char* what;
        Mat44 view;
        Vec4 world;
        bool on;
        float x, y;
    } cases[] = {
        {"straight ahead: the middle", kMat44Identity, {0, 0, 5, 1}, true, 320, 240},
        {"up and right", kMat44Identity, {1, 1, 4, 1}, true, 320 + 0.25f * 0.75f * 320, 240 - 0.25f * 240},
        {"down and left", kMat44Identity, {-2, -1, 4, 1}, true, 320 - 0.5f * 0.75f * 320, 240 + 0.25f * 240},
        {"on the right edge", kMat44Identity, {4, 0, 3, 1}, true, 640, 240},
        {"on the left edge", kMat44Identity, {-4, 0, 3, 1}, true, 0, 240},
        {"on the bottom edge", kMat44Identity, {0, -4, 4, 1}, true, 320, 480},
        {"just below the bottom edge", kMat44Identity, {0, -4.01f, 4, 1}, false, 0, 0},
        {"the view moves the point", movedBack, {0, 2, 0, 1}, true, 320, 0},
        {"off the screen to the right", kMat44Identity, {5, 0, 2, 1}, false, 0, 0},
        {"off the screen above", kMat44Identity, {0, 9, 4, 1}, false, 0, 0},
        {"behind the camera", kMat44Identity, {0, 0, -3, 1}, false, 0, 0},
        {"behind, where the division would mirror it on", kMat44Identity, {0.5f, 0.5f, -4, 1}, false, 0, 0},
        {"at the eye", kMat44Identity, {0, 0, 0, 1}, false, 0, 0},
    };
    for (const auto& c : cases) {
        float x = -1.0f, y = -1.0f;
        EXPECT_EQ(ProjectToScreen(c.view, projection, c.world, 640, 480, &x, &y), c.on) << c.what;
        // A point off the screen has no pixels to compare, and its x and y in the table are mere
        // fillers.
        if (!c.on) continue;
        EXPECT_NEAR(x, c.x, 0.05f) << c.what;
        EXPECT_NEAR(y, c.y, 0.05f) << c.what;
    }
}

TEST(InventoryPocketScreen, AnEmptyScreenOrNoOutputHasNoPoint) {
    float x = 0, y = 0;
    // This point is visible at 640 x 480, as the first row of the table above shows, so these
    // refusals come from the size or the missing output and not from the point.
    EXPECT_FALSE(ProjectToScreen(kMat44Identity, TestProjection(), {0, 0, 5, 1}, 0, 480, &x, &y));
    EXPECT_FALSE(ProjectToScreen(kMat44Identity, TestProjection(), {0, 0, 5, 1}, 640, -1, &x, &y));
    EXPECT_FALSE(ProjectToScreen(kMat44Identity, TestProjection(), {0, 0, 5, 1}, 640, 0, &x, &y));
    EXPECT_FALSE(ProjectToScreen(kMat44Identity, TestProjection(), {0, 0, 5, 1}, 640, 480, nullptr, &y));
}

// A camera that sees everything in front of it on a 640 x 480 screen, and nothing else.
class CameraOnlyHost final : public zorva::test::QuietSelectionHost {
  public:
    bool RenderCamera(Mat44* view, Mat44* projection, Vec4* position) const override {
        *view = kMat44Identity;
        *projection = TestProjection();
        *position = {0, 0, 0, 1};
        return true;
    }
    // The size has to keep the 4 to 3 ratio that TestProjection is built for, or the expected
    // pixels no longer hold.
    bool ScreenPixels(float* width, float* height) const override {
        *width = 640.0f, *height = 480.0f;
        return true;
    }
};

TEST(InventoryPocketScreen, PocketTenAndIndicesOutsideTheTwelveHaveNoBoneNorPlace) {
    EXPECT_STREQ(CHeroInventory::PocketBoneName(0), "POCHE_1_G");
    // A pocket's index does not give the number in its bone's name: pocket 1 is on bone 4. The
    // name has to come from the table and can't be put together from the index.
    EXPECT_STREQ(CHeroInventory::PocketBoneName(1), "POCHE_4_G");
    EXPECT_STREQ(CHeroInventory::PocketBoneName(9), "HOLSTER");
    EXPECT_STREQ(CHeroInventory::PocketBoneName(11), "MAGLIGHT");
    CHeroInventory inventory;
    // A working camera and screen are supplied so that a refusal below can be put down to the
    // pocket.
    inventory.selectionHost = std::make_unique<CameraOnlyHost>();
    for (int32_t pocket : {-1, 10, 12, 99}) {
        EXPECT_EQ(CHeroInventory::PocketBoneName(pocket), nullptr) << pocket;
        float x = -100.0f, y = -100.0f;
        EXPECT_FALSE(inventory.GetPocketScreenPosition(pocket, &x, &y)) << pocket;
        // A failed lookup leaves the outputs alone. A caller can therefore load them with the
        // off-screen point first and use them whatever the answer is.
        EXPECT_EQ(x, -100.0f) << pocket;
    }
    // With a camera, a pocket of an inventory without a model (so without its bone) has no place either.
    float x = -100.0f, y = -100.0f;
    EXPECT_FALSE(inventory.GetPocketScreenPosition(3, &x, &y));
    EXPECT_EQ(x, -100.0f);
}

}  // namespace

namespace {

TEST(InventoryPocketScreen, PocketsWithoutAPlaceLeaveTheMenusCursorsOffTheScreen) {
    const bool debugInventory = g_GameConfig.Inventory.UseDebugInventory;
    // There is no fixture here to restore the setting, so it is saved above and put back on the
    // last line. The checks in between are EXPECTs, which don't leave the case early and skip
    // that.
    g_GameConfig.Inventory.UseDebugInventory = false;
    CHeroInventory inventory;
    inventory.selection.selectedSlot = 3;
    inventory.selection.sourceSlot = 10;
    // Starting values that are neither the off-screen point nor equal to each other, so a cursor
    // that was left untouched fails the checks.
    g_InventoryFlashManager.cursor1.x = g_InventoryFlashManager.cursor1.y = 12.0f;
    g_InventoryFlashManager.cursor2.x = g_InventoryFlashManager.cursor2.y = 34.0f;
    inventory.UpdateMenuPositions();
    for (const InventoryMenuCursor* cursor :
         {&g_InventoryFlashManager.cursor1, &g_InventoryFlashManager.cursor2}) {
        EXPECT_EQ(cursor->x, -100.0f);
        EXPECT_EQ(cursor->y, -100.0f);
    }
    // The inventory keeps its own copy of the points, indexed by cursor first and then by axis, 0
    // for x and 1 for y.
    EXPECT_EQ(inventory.menuCursor[0][0], -100.0f);
    EXPECT_EQ(inventory.menuCursor[1][1], -100.0f);
    g_GameConfig.Inventory.UseDebugInventory = debugInventory;
}

}  // namespace

namespace {

// A pose that only holds the frame's bone matrices.
class PocketPose : public oxAnimComponent {
  public:
    PocketPose() : oxAnimComponent(kAnimPlayer) {}
    // Nothing to set up: the cases assign pose and boneCount themselves, and the inventory reads
    // the matrices from there.
    void Init(const void*, oxGfxDisplayInstance*, uint32_t, oxAnimLayerRecord*) override {}
};

// An inventory model with four bones: its root in sight (so a lookup that falls back to bone 0 shows), the
// pockets 0 and 1 in front of the camera, and the holster (pocket 9) behind it. Pocket 2 has no bone.
const struct {
    // The order matters: the position in this table is the bone's index in the skeleton and also
    // in the pose, which are both filled by walking it from the start.
    const char* bone;
    Vec4 at;
} kPocketBones[] = {{"ROOT", {-2, -1, 4, 1}},
                    {"POCHE_1_G", {0, 0, 5, 1}},
                    {"POCHE_4_G", {1, 1, 4, 1}},
                    {"HOLSTER", {0, 0, -3, 1}}};

zorva::test::AlignedBlock PocketSkeleton() {
    std::vector<zorva::test::BoneSpec> specs;
    // The first bone has no parent, -1, and the others hang from bone 0. A bone is known by its
    // hashed name cut to the low 32 bits, so the lookup has to cut its hash in the same way.
    for (const auto& b : kPocketBones)
        specs.push_back({specs.empty() ? -1 : 0, uint32_t(HashName64(b.bone)), {}});
    return zorva::test::MakeSkeleton(specs);
}

class PocketBonesTest : public ::testing::Test {
  protected:
    PocketBonesTest() {
        debugInventory = g_GameConfig.Inventory.UseDebugInventory;
        g_GameConfig.Inventory.UseDebugInventory = false;
        for (const auto& b : kPocketBones)
            pose.push_back(Mat44SetTranslation(b.at));
        // Points into the vector, so this must come after the last push_back and the vector must
        // not grow later, as growing can move its storage.
        player.pose = pose.data();
        player.boneCount = uint32_t(pose.size());
        inventory.animation = &player;
        inventory.skeletonBlock = skeleton.data();
        // With an identity world matrix and a scale of 1, a bone's pose position is also its world
        // position, so the table's points go to the camera unchanged.
        inventory.worldMatrix = kMat44Identity;
        inventory.currentScale = {1, 1, 1, 0};
        inventory.selectionHost = std::make_unique<CameraOnlyHost>();
    }
    ~PocketBonesTest() override {
        // The inventory only borrows the player and the skeleton block, which are members of this
        // fixture. They are taken away before its destructor runs, so it finds nothing there to
        // deal with.
        inventory.animation = nullptr;
        inventory.skeletonBlock = nullptr;
        g_GameConfig.Inventory.UseDebugInventory = debugInventory;
    }

    bool debugInventory = false;
    std::vector<Mat44> pose;
    zorva::test::AlignedBlock skeleton = PocketSkeleton();
    PocketPose player;
    // Declared last and therefore destroyed first, while the pose, skeleton and player it was
    // given still exist.
    CHeroInventory inventory;
};

TEST_F(PocketBonesTest, EachCursorTakesItsPocketsBoneOnTheScreenOrTheOffScreenPoint) {
    const float upRightX = 320 + 0.25f * 0.75f * 320, upRightY = 240 - 0.25f * 240;
    const struct {
        const char* what;
        int32_t selected, source;
        float x1, y1, x2, y2;
    } cases[] = {
        {"both pockets have a bone in sight", 0, 1, 320, 240, upRightX, upRightY},
        {"the other way round", 1, 0, upRightX, upRightY, 320, 240},
        {"no combination pocket", 0, 12, 320, 240, -100, -100},
        {"a pocket without a bone is not drawn at the model's root", 2, 1, -100, -100, upRightX, upRightY},
        {"the holster behind the camera", 9, 0, -100, -100, 320, 240},
        {"pocket 10 has no bone", 10, 10, -100, -100, -100, -100},
    };
    for (const auto& c : cases) {
        // Set anew for each row, as the cursors are global and a row could otherwise pass on the
        // points of the one before.
        g_InventoryFlashManager.cursor1.x = g_InventoryFlashManager.cursor1.y = 12.0f;
        g_InventoryFlashManager.cursor2.x = g_InventoryFlashManager.cursor2.y = 34.0f;
        inventory.selection.selectedSlot = c.selected;
        inventory.selection.sourceSlot = c.source;
        inventory.UpdateMenuPositions();
        EXPECT_NEAR(g_InventoryFlashManager.cursor1.x, c.x1, 0.05f) << c.what;
        EXPECT_NEAR(g_InventoryFlashManager.cursor1.y, c.y1, 0.05f) << c.what;
        EXPECT_NEAR(g_InventoryFlashManager.cursor2.x, c.x2, 0.05f) << c.what;
        EXPECT_NEAR(g_InventoryFlashManager.cursor2.y, c.y2, 0.05f) << c.what;
        // Compared for equality and not for nearness: both places must hold the very same computed
        // value.
        EXPECT_EQ(inventory.menuCursor[0][0], g_InventoryFlashManager.cursor1.x) << c.what;
        EXPECT_EQ(inventory.menuCursor[0][1], g_InventoryFlashManager.cursor1.y) << c.what;
        EXPECT_EQ(inventory.menuCursor[1][0], g_InventoryFlashManager.cursor2.x) << c.what;
        EXPECT_EQ(inventory.menuCursor[1][1], g_InventoryFlashManager.cursor2.y) << c.what;
    }
}

// A host whose frame has a camera but no screen, or a screen but no camera.
class HalfCameraHost final : public zorva::test::QuietSelectionHost {
  public:
    // One flag serves both answers: true gives a camera without a screen, false a screen without a
    // camera.
    explicit HalfCameraHost(bool camera) : camera_(camera) {}
    bool RenderCamera(Mat44* view, Mat44* projection, Vec4* position) const override {
        *view = kMat44Identity;
        *projection = TestProjection();
        *position = {0, 0, 0, 1};
        // The matrices are filled in even when the answer is false. A caller that ignored the
        // answer would compute a believable point, which the test would then notice.
        return camera_;
    }
    bool ScreenPixels(float* width, float* height) const override {
        *width = 640.0f, *height = 480.0f;
        return !camera_;
    }

  private:
    bool camera_;
};

TEST_F(PocketBonesTest, APocketBoneHasNoPlaceWithoutTheFramesCameraOrScreen) {
    // Pocket 0 is in plain view with the fixture's own host, so the refusal comes from the half
    // that is absent.
    for (bool camera : {false, true}) {
        inventory.selectionHost = std::make_unique<HalfCameraHost>(camera);
        float x = -100.0f, y = -100.0f;
        EXPECT_FALSE(inventory.GetPocketScreenPosition(0, &x, &y)) << camera;
        EXPECT_EQ(x, -100.0f) << camera;
    }
}

TEST(InventoryPocketScreen, APocketBoneFirstInTheSkeletonHasItsPlace) {
    // The lamp's bone alone, so it is bone 0: found as any other.
    zorva::test::AlignedBlock skeleton =
        zorva::test::MakeSkeleton({{-1, uint32_t(HashName64("MAGLIGHT")), {}}});
    // One matrix for the one bone, at the point that projects to (380, 180).
    std::vector<Mat44> pose = {Mat44SetTranslation({1, 1, 4, 1})};
    PocketPose player;
    player.pose = pose.data();
    player.boneCount = 1;
    CHeroInventory inventory;
    inventory.animation = &player;
    inventory.skeletonBlock = skeleton.data();
    inventory.worldMatrix = kMat44Identity;
    inventory.currentScale = {1, 1, 1, 0};
    inventory.selectionHost = std::make_unique<CameraOnlyHost>();
    float x = -100.0f, y = -100.0f;
    // Index 0 is a valid result here, whereas for a pocket without a bone it must not be used. The
    // lookup therefore has to report a missing bone by something other than 0.
    EXPECT_TRUE(inventory.GetPocketScreenPosition(11, &x, &y));
    EXPECT_NEAR(x, 320 + 0.25f * 0.75f * 320, 0.05f);
    EXPECT_NEAR(y, 240 - 0.25f * 240, 0.05f);
    // The holster's bone is not in this skeleton, and the lookup must not settle for the single
    // bone there is.
    EXPECT_FALSE(inventory.GetPocketScreenPosition(9, &x, &y));
    // The player and the skeleton are locals of this case, so they are detached before the
    // inventory is destroyed.
    inventory.animation = nullptr;
    inventory.skeletonBlock = nullptr;
}

}  // namespace
