/*
 * Drives a CInventorySelection by setting its fields and calling it directly, and checks what it
 * picks, what it asks of its host and in which order. Fixture ties one selection to a
 * RecordingHost and to one configuration of each kind; a test then makes one of them current,
 * fills pockets, rebuilds the lists and steps UpdatePick or Update frame by frame. Input comes
 * from the stick fields of a CInputConfig or from TestKeys, which lends its records to the global
 * g_oxDev. TipsFixture and RequestFixture build on Fixture for the tips pages and the combination
 * screen. Throughout, slot 12 means no slot, and side 0 is the left list, 1 the right one and 2
 * neither.
 */
#include "game/inventory/selection/inventory_selection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/platform/input/oxdev.h"
#include "engine/platform/math/gameplay_math.h"
#include "game/core/input/input_actions.h"
#include "game/core/input/input_config.h"
#include "game/objects/entities/entity.h"

namespace {

// Radians in one degree, so that the tables below can be written in degrees: -40 * kDeg is about
// -0.698.
constexpr float kDeg = 3.14159265f / 180.0f;

// An input configuration whose action records the test writes.
struct TestKeys {
    // The action number is the index, with no offset and no bounds check in Press and Hold, so an
    // action passed to them has to lie in 0..127.
    oxDevAction actions[128];
    CInputConfig config{};
    TestKeys() {
        // The global points into this object, so a TestKeys must stay where it was built while it
        // is in use, and a second live one would take the input over from the first.
        g_oxDev.actions = actions;
        g_oxDev.params.actionCount = 128;
        config.flags = CInputConfig::kComplete;
        // The range is half open: 0 is the first record and 128 is one past the last, in step with
        // the array size and actionCount.
        config.firstAction = 0;
        config.endAction = 128;
    }
    // Takes the pointer back before the array goes away. The count is left at 128, so the null
    // pointer is what tells that there are no records.
    ~TestKeys() { g_oxDev.actions = nullptr; }
    void Clear() {
        for (oxDevAction& a : actions)
            a.state = 0;
    }
    // Marks the action as down and as having gone down in this frame. Nothing resets the pressed
    // bit afterwards: until Clear is called, every further Update sees a fresh press, which some
    // tests use to select twice in a row.
    void Press(int32_t action) { actions[action].state = kActionDown | kActionPressed; }
    // Down without the pressed bit, as for a key that went down in an earlier frame.
    void Hold(int32_t action) { actions[action].state = kActionDown; }
};

// One call made on the host. The meaning of code depends on what: a message id, an event number, a
// sound or favourite index, a request kind, or for "step" the kind and the move packed together.
// The object is null where the call has none to record.
struct Recorded {
    std::string what;
    int32_t code;
    CEntity* object;
    // Member-wise equality lets a test compare a whole log with an expected list, so that the
    // order of the calls is checked along with their contents. Objects compare by address.
    bool operator==(const Recorded&) const = default;
};

// A hero inventory that records what the selection asks of it.
class RecordingHost final : public ISelectionHost {
  public:
    // The pockets start empty. The objects exist from the beginning, but one is found in a pocket
    // only after Fill has put it there.
    RecordingHost() {
        for (auto& e : entities)
            e = nullptr;
    }
    const CInputConfig* Input() const override { return input; }
    bool PadOptionSet() const override { return pad; }
    bool MouseMoved() const override { return mouseMoved; }
    bool CursorPosition(float* x, float* y) const override {
        *x = cursor[0], *y = cursor[1];
        return true;
    }
    void SetCursorHover(bool on) override { hover = on; }
    void RequestCursor(bool on) override { cursorRequests.push_back(on); }
    float GameStep() const override { return step; }
    float RealStep() const override { return step; }
    bool InventoryOpen() const override { return open; }
    // Slot 12, the "no slot" value, falls outside the range and gives null just as an empty pocket
    // does.
    CEntity* PocketObject(int32_t slot) const override {
        return slot >= 0 && slot < 12 ? entities[slot] : nullptr;
    }
    uint32_t ObjectFlags(const CEntity* object) const override { return flags[Index(object)]; }
    void SetObjectFlags(CEntity* object, uint32_t f) override { flags[Index(object)] = f; }
    Vec4 ObjectSphere(const CEntity* object) const override { return spheres[Index(object)]; }
    // Gives 0 for the left hand and 1 for the right. A negative entry in hands means that the
    // object belongs to neither, and the answer is then false.
    bool HandForObject(CEntity* object, int32_t* hand) const override {
        *hand = hands[Index(object)];
        return *hand >= 0;
    }
    void SendObjectMessage(CEntity* object, int32_t id) override { log.push_back({"message", id, object}); }
    // Empties the pocket by the object's own index and does not search for it, which works because
    // Fill puts objects[s] into slot s and nowhere else.
    bool RemoveObject(CEntity* object) override {
        log.push_back({"remove", 0, object});
        entities[Index(object)] = nullptr;
        return true;
    }
    // Pushes a value for every event, null included, so values[i] belongs to the i-th event in the
    // log while other entries add nothing to values. Just the pointer is kept, and tests read
    // through it after the call has returned, so the payload has to outlive the call.
    void OnEvent(int32_t event, CEntity* object, const void* value, bool) override {
        log.push_back({"event", event, object});
        values.push_back(value);
    }
    bool WithoutMenu() const override { return withoutMenu; }
    // A negative kind means that the rule asks for no request, and the record pointer is then left
    // untouched. Otherwise the address of requestRecordDatum serves as the record and can be
    // recognised again in the event values.
    int32_t OpenRequest(CEntity*, CEntity*, const void** record) override {
        if (requestKind >= 0) *record = &requestRecordDatum;
        return requestKind;
    }
    bool StepRequest(int32_t kind, int32_t move) override {
        // Packs two numbers into one code: kind 2 with move 1 is logged as 21, kind 0 with move 3
        // as 3.
        log.push_back({"step", kind * 10 + move, nullptr});
        return stepAnswer;
    }
    bool ValidateRequest(int32_t kind) override {
        log.push_back({"validate", kind, nullptr});
        return validAnswer;
    }
    bool CombineRequest(int32_t kind, CEntity* source, CEntity*) override {
        log.push_back({"combine", kind, source});
        return true;
    }
    bool CombinePair(CEntity* source, CEntity*, int32_t) override {
        log.push_back({"pair", 0, source});
        return true;
    }
    void PlaySound(int32_t index) override { log.push_back({"sound", index, nullptr}); }
    // Logs two entries for a store, one for each hand, because Recorded has room for a single
    // object. They are logged before the answer is given, so a refused store leaves them in the
    // log as well.
    bool StoreFavourite(int32_t index, CEntity* left, CEntity* right) override {
        log.push_back({"favourite", index, left});
        log.push_back({"favourite right", index, right});
        return storeAnswer;
    }
    // Null past pageCount, which is how a test makes a page lose its record.
    CTipsPageRecord* TipsPage(int32_t index) override {
        return index >= 0 && index < pageCount ? &pages[index] : nullptr;
    }
    void MarkTipSeen(int32_t kind) override { seen.push_back(kind); }
    void TipsStep() override { ++tipsSteps; }
    bool UseFavorites() const override { return useFavorites; }
    void ReleaseHeroInput() override { ++inputReleases; }
    // Accepts one slot at most. The default of -1 matches no pocket, so combination mode then lets
    // no empty slot in.
    bool ContentAccepts(CEntity*, int32_t slot) const override { return slot == acceptedEmpty; }
    bool FindRule(CEntity*, CEntity* target) const override { return target == ruleTarget; }
    // Knows the first four pose entities only. The fifth is where the result is written, and it
    // has no pose to read.
    bool PoseOf(CEntity* pose, Mat44* transform, float* fov) const override {
        for (int i = 0; i < 4; ++i)
            if (pose == &poseEntities[i]) {
                *transform = poses[i];
                *fov = fovs[i];
                return true;
            }
        return false;
    }
    // Keeps the last pose and field of view but not the entity they were meant for, so the camera
    // tests check the values and not the target.
    void SetCameraPose(CEntity*, const Mat44& transform, float fov) override {
        lastPose = transform;
        lastFov = fov;
    }
    bool RenderCamera(Mat44* view, Mat44* projection, Vec4* position) const override {
        *view = kMat44Identity;
        // A perspective looking along +z: w = z, depth from 0.1 to 100.
        const float q = 100.0f / (100.0f - 0.1f);
        *projection = kMat44Identity;
        // The matrix is laid out for row vectors: this row sends z into both depth and w, and the
        // next one shifts the depth. With q = 100 / 99.9 the depth after division is 0 at z = 0.1
        // and 1 at z = 100. x and y are just divided by z, so a point at y = 2.5, z = 5 lands at
        // 0.5.
        projection->r[2] = {0, 0, q, 1};
        projection->r[3] = {0, 0, -0.1f * q, 0};
        *position = {0, 0, 0, 1};
        return true;
    }
    bool PocketScreenPosition(int32_t pocket, float* x, float* y) const override {
        // Leaves x and y untouched on failure, and the screen position test counts on that.
        if (pocket < 0 || pocket >= 12 || !placed[pocket]) return false;
        *x = 100.0f + 10.0f * float(pocket), *y = 50.0f;
        return true;
    }

    // Finds an object by address. Any pointer that is not one of the twelve, null included, gives
    // 0 and so shares the flags, sphere and hand of object 0.
    int32_t Index(const CEntity* object) const {
        for (int32_t i = 0; i < 12; ++i)
            if (object == &objects[i]) return i;
        return 0;
    }
    // Puts each object into the pocket of its own number, so slot 9 holds objects[9]. Pockets that
    // are not named keep what they had.
    void Fill(std::initializer_list<int32_t> slots) {
        for (int32_t s : slots)
            entities[s] = &objects[s];
    }
    // Copies the entries of one sort in the order they were logged, for tests that do not care
    // what happened in between.
    std::vector<Recorded> Only(const std::string& what) const {
        std::vector<Recorded> out;
        for (const Recorded& r : log)
            if (r.what == what) out.push_back(r);
        return out;
    }

    const CInputConfig* input = nullptr;
    bool pad = false, mouseMoved = false, open = true, hover = false;
    // A fraction of the screen, with 0.5, 0.5 at the centre and y growing downwards.
    float cursor[2] = {0.5f, 0.5f};
    // Serves as both the game and the real frame time, in seconds. Most of the expected numbers
    // below come from steps of 0.1.
    float step = 0.1f;
    CEntity objects[12];
    CEntity* entities[12];
    uint32_t flags[12] = {};
    // 0 is the left hand and 1 the right one, so by default just objects 10 and 11 are left-hand
    // objects.
    int32_t hands[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0};
    Vec4 spheres[12] = {};
    bool placed[12] = {};
    int32_t acceptedEmpty = -1;
    CEntity* ruleTarget = nullptr;
    CEntity poseEntities[5];  // left, centre, right, top, result
    Mat44 poses[4] = {kMat44Identity, kMat44Identity, kMat44Identity, kMat44Identity};
    // Four different values, so that a blended result shows which poses took part in it.
    float fovs[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    Mat44 lastPose = kMat44Identity;
    float lastFov = 0.0f;
    std::vector<bool> cursorRequests;
    std::vector<Recorded> log;
    std::vector<const void*> values;
    // On by default, which makes a pair combine at once. RequestFixture turns it off to send the
    // combination through the menu's screens.
    bool withoutMenu = true;
    int32_t requestKind = -1;
    // Its content is not looked at. Tests compare its address to see that the event carries the
    // record the host handed out.
    int32_t requestRecordDatum = 0;
    bool stepAnswer = true, validAnswer = true, storeAnswer = true;
    CTipsPageRecord pages[3];
    int32_t pageCount = 0;
    std::vector<int32_t> seen;
    int32_t tipsSteps = 0, inputReleases = 0;
    bool useFavorites = true;
};

// A selection with configured lists and one configuration of the given kind, no bank.
struct Fixture {
    // The members point at one another: the selection at the host and the slot arrays, the
    // configurations at the selection. A Fixture therefore must not be copied, or the copy would
    // work on the first one's lists and host.
    CInventorySelection selection;
    RecordingHost host;
    CStickSelectionConfig stick;
    CRangeSelectionConfig range;
    CSweepSelectionConfig sweep;
    CPadSelectionConfig pad;
    CMouseSelectionConfig mouse;
    // Room for twelve slots on a side. The constructor copies without a check, so a longer list
    // must not be passed.
    int32_t leftSlots[12] = {};
    int32_t rightSlots[12] = {};

    Fixture(std::vector<int32_t> left, std::vector<int32_t> right, CSelectionConfig* config = nullptr) {
        for (size_t i = 0; i < left.size(); ++i)
            leftSlots[i] = left[i];
        for (size_t i = 0; i < right.size(); ++i)
            rightSlots[i] = right[i];
        // The first number is the room in the array and the second the entries in use; with {10,
        // 11} on the left that is 12 and 2.
        selection.configuredLeft = {12, int32_t(left.size()), leftSlots};
        selection.configuredRight = {12, int32_t(right.size()), rightSlots};
        selection.host = &host;
        for (CSelectionConfig* c :
             std::initializer_list<CSelectionConfig*>{&stick, &range, &sweep, &pad, &mouse})
            c->owner = &selection;
        // Tests that use one of the fixture's own configurations pass null here and set current
        // once the fixture exists.
        selection.current = config;
    }
    // The normal rebuild, without combination mode. It has to follow Fill, because a slot enters
    // the list through the object in its pocket; an empty one is left out.
    void Lists() { selection.RebuildSelectableLists(false); }
};

// ---- Stick angle -------------------------------------------------------------------------------------

TEST(SelectionStick, TheClockAngleIsUpClockwiseFromTheStickAngle) {
    // The clock angle is a quarter turn minus the stick angle, brought into -180..180 degrees:
    // stick 0 gives 90, stick 180 gives -90 and stick 90 gives 0, straight up. Negative angles lie
    // on the left, which is what decides the side later.
    struct Case {
        float stick;  // counter-clockwise from the stick's x axis
        float clock;
    } cases[] = {{0.0f, 3.14159265f / 2.0f}, {3.14159265f, -3.14159265f / 2.0f}, {3.14159265f / 2.0f, 0.0f}};
    for (const Case& c : cases) {
        Fixture f({}, {});
        CInputConfig input{};
        input.moveStick.magnitude = 1.0f;
        input.moveStick.angle = c.stick;
        f.host.input = &input;
        // A value that no angle can have, so a call that answers true without writing would be
        // noticed.
        float a = 99.0f;
        ASSERT_TRUE(f.stick.ReadStickAngle(&a));
        EXPECT_NEAR(a, c.clock, 1e-5f) << c.stick;
    }
}

TEST(SelectionStick, AStickAtRestOrAnUnknownModeReadsNoAngle) {
    Fixture f({}, {});
    CInputConfig input{};
    // Below the magnitude from which the stick counts as pushed. The output has to keep its 7 too:
    // a failed read must not disturb the angle the caller already has.
    input.moveStick.magnitude = 0.2f;
    f.host.input = &input;
    float a = 7.0f;
    EXPECT_FALSE(f.stick.ReadStickAngle(&a));
    EXPECT_EQ(a, 7.0f);
    input.moveStick.magnitude = 1.0f;
    // With the stick fully pushed, the mode alone now makes the read fail.
    f.stick.analogMode = 2;
    EXPECT_FALSE(f.stick.ReadStickAngle(&a));
    // Mode 2 answers no direction at all.
    for (bool (CStickSelectionConfig::*query)() const :
         {&CStickSelectionConfig::UpPressed, &CStickSelectionConfig::DownPressed,
          &CStickSelectionConfig::LeftPressed, &CStickSelectionConfig::RightPressed})
        EXPECT_FALSE((f.stick.*query)());
}

// The stick angle whose clock angle is the given one.
float StickAngleFor(float clock) {
    // Inverts the conversion tested above: clock -60 becomes stick 150 and clock 60 becomes 30.
    // Clock angles beyond 90 first come out negative and gain a full turn, as 120 gives -30 and
    // then 330, so for clock angles in -180..180 the result lies in 0..360.
    float a = 3.14159265f / 2.0f - clock;
    while (a < 0.0f)
        a += 2.0f * 3.14159265f;
    return a;
}

// Slot indices count outwards from straight up, so -30 gives the first left slot and -170 the
// last. With four slots on the left and one on the right, -5 still picks the right one: the border
// between the sides does not lie at zero here. Each case gets a new fixture, so no earlier pick
// can influence the next.
TEST(SelectionStick, JustPastHalfwayThroughTheZoneWithFourLeftSlotsPicksTheThirdAndBeyondItTheOutermost) {
    struct Case {
        float degrees;
        int32_t slot;
    } cases[] = {{-66.0f, 2}, {-30.0f, 0}, {-170.0f, 3}, {-5.0f, 9}, {30.0f, 9}};
    for (const Case& c : cases) {
        Fixture f({0, 1, 2, 3}, {9}, nullptr);
        f.selection.current = &f.stick;
        f.host.Fill({0, 1, 2, 3, 9});
        f.Lists();
        CInputConfig input{};
        input.moveStick.magnitude = 1.0f;
        input.moveStick.angle = StickAngleFor(c.degrees * kDeg);
        f.host.input = &input;
        f.stick.UpdatePick();
        EXPECT_EQ(f.selection.selectedSlot, c.slot) << c.degrees;
    }
}

// ---- Ranges ------------------------------------------------------------------------------------------

TEST(SelectionRange, ThreeAndThreeSlotsMakeAdjacentRangesOverTheWholeCircle) {
    Fixture f({0, 1, 2}, {9, 3, 4});
    f.host.Fill({0, 1, 2, 9, 3, 4});
    f.Lists();
    f.range.BuildRanges();
    // In degrees, as minimum and maximum. The ranges are 40 wide except for the outermost, which
    // is stretched to half a turn, so that every direction belongs to a slot. Index 0 lies next to
    // straight up on both sides, and neighbours share an edge.
    const float left[3][2] = {{-40, 0}, {-80, -40}, {-180, -80}};
    const float right[3][2] = {{0, 40}, {40, 80}, {80, 180}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(f.range.leftMin[i], left[i][0] * kDeg, 1e-4f) << i;
        EXPECT_NEAR(f.range.leftMax[i], left[i][1] * kDeg, 1e-4f) << i;
        EXPECT_NEAR(f.range.rightMin[i], right[i][0] * kDeg, 1e-4f) << i;
        EXPECT_NEAR(f.range.rightMax[i], right[i][1] * kDeg, 1e-4f) << i;
    }
}

TEST(SelectionRange, InertiaWidensTheSelectedRangeAndItsNeighboursKeepingTheLineAdjacent) {
    Fixture f({0, 1, 2}, {9, 3, 4});
    f.host.Fill({0, 1, 2, 9, 3, 4});
    f.Lists();
    f.range.BuildRanges();
    EXPECT_EQ(f.range.rightMin[3], 0.0f);  // nothing past the list
    EXPECT_EQ(f.range.leftMax[3], 0.0f);
    // The two edges of the selected range move out by I, 0 to -15 and 40 to 55. The edges beyond
    // move by I + J = 25, so 80 becomes 105, -40 becomes -65 and -80 becomes -105. The ends at 180
    // and -180 stay. As both neighbours of an edge move together, no gap or overlap appears, even
    // across the centre.
    f.range.ApplyInertia(1, 0);  // right[0] selected: I = 15, J = 10 degrees
    const struct {
        const float* bound;
        float degrees;
    } expected[] = {{&f.range.rightMin[0], -15}, {&f.range.rightMax[0], 55},  {&f.range.rightMin[1], 55},
                    {&f.range.rightMax[1], 105}, {&f.range.rightMin[2], 105}, {&f.range.rightMax[2], 180},
                    {&f.range.leftMax[0], -15},  {&f.range.leftMin[0], -65},  {&f.range.leftMax[1], -65},
                    {&f.range.leftMin[1], -105}, {&f.range.leftMax[2], -105}, {&f.range.leftMin[2], -180}};
    for (const auto& e : expected)
        EXPECT_NEAR(*e.bound, e.degrees * kDeg, 1e-4f) << e.degrees;
}

// The pick walks along the line of slots, one neighbour per call. The stick jumps from slot 1 at
// -60 to slot 3 at 60, and the selection passes 0 and 9 on the way.
TEST(SelectionRange, ATargetThreeSlotsAwayIsReachedInThreeStepsThroughTheCentre) {
    Fixture f({0, 1, 2}, {9, 3, 4});
    f.selection.current = &f.range;
    f.selection.defaultSlot = 12;
    f.host.Fill({0, 1, 2, 9, 3, 4});
    f.Lists();
    CInputConfig input{};
    f.host.input = &input;
    f.host.step = 0.08f;
    // Start on left[1], then push toward right[0]: left[0], right[0] one step each... and right[1].
    input.moveStick.magnitude = 1.0f;
    input.moveStick.angle = StickAngleFor(-60.0f * kDeg);
    f.selection.selectedSlot = 12;  // from the rest slot the first pick is applied at once
    f.range.UpdatePick();
    // UpdatePick is called directly, so the test itself carries the pick over as the previous slot
    // before the next call.
    f.selection.previousSlot = f.selection.selectedSlot;
    ASSERT_EQ(f.selection.selectedSlot, 1);
    // 60 degrees lies in the second right range, 40..80 before inertia, so the target is slot 3
    // from the first of the three calls on.
    input.moveStick.angle = StickAngleFor(60.0f * kDeg);
    std::vector<int32_t> path;
    for (int i = 0; i < 3; ++i) {
        f.range.UpdatePick();
        f.selection.previousSlot = f.selection.selectedSlot;
        path.push_back(f.selection.selectedSlot);
    }
    EXPECT_EQ(path, (std::vector<int32_t>{0, 9, 3}));
}

// ---- Sweep -------------------------------------------------------------------------------------------

TEST(SelectionSweep, OneAndOneSlotsChangeSideAtTheMiddle) {
    struct Case {
        float degrees;
        int32_t slot;
    } cases[] = {{-50.0f, 0}, {-1.0f, 0}, {1.0f, 9}, {50.0f, 9}};
    for (const Case& c : cases) {
        Fixture f({0}, {9});
        f.selection.current = &f.sweep;
        f.host.Fill({0, 9});
        f.Lists();
        // The side is set to the half that the stick points at, so side and angle agree when the
        // pick runs. One degree either way of straight up is then enough for the slot on that
        // side.
        f.selection.side = c.degrees < 0 ? 0 : 1;
        CInputConfig input{};
        input.moveStick.magnitude = 1.0f;
        input.moveStick.angle = StickAngleFor(c.degrees * kDeg);
        f.host.input = &input;
        f.sweep.UpdatePick();
        EXPECT_EQ(f.selection.selectedSlot, c.slot) << c.degrees;
    }
}

// ---- Pad ---------------------------------------------------------------------------------------------

TEST(SelectionPad, HoldingRightRepeatsAfterTheFirstDelayThenAtTheNextAndLeftBeatsRight) {
    Fixture f({0}, {9, 1, 2, 3, 4, 5});
    f.selection.current = &f.pad;
    f.host.Fill({0, 9, 1, 2, 3, 4, 5});
    f.Lists();
    // Chooses the default slot, here the first one on the right, and gives the pad a starting
    // index to count from.
    f.selection.ResetSelection(true);
    ASSERT_EQ(f.selection.selectedSlot, 9);
    TestKeys keys;
    f.host.input = &keys.config;
    // Delays and frame time exact in binary: 0.25 s, then 0.125 s, at 1/16 s a frame.
    f.pad.firstRepetitionDelay = 0.25f;
    f.pad.nextRepetitionDelay = 0.125f;
    f.host.step = 0.0625f;
    // Held and not pressed: a press would move the selection at once, and the movements counted
    // here are to come from the repetition alone.
    keys.Hold(PL_ACTION_INV_RIGHT);
    std::vector<int> movedAt;
    int32_t last = f.selection.selectedSlot;
    for (int frame = 1; frame <= 12; ++frame) {
        f.pad.UpdatePick();
        // The comma keeps both actions under the if: the frame is noted and the new slot becomes
        // the one to compare with.
        if (f.selection.selectedSlot != last) movedAt.push_back(frame), last = f.selection.selectedSlot;
    }
    // Frame 1 arms the first delay; it runs out at frame 5, then the next delay every 2 frames.
    EXPECT_EQ(movedAt, (std::vector<int>{5, 7, 9, 11}));
    // Four moves from index 0 of {9, 1, 2, 3, 4, 5} end on index 4, which happens to be slot 4.
    EXPECT_EQ(f.selection.selectedSlot, 4);
    // Both pressed in one frame: only left acts (index 4 -> 3).
    keys.Clear();
    keys.Press(PL_ACTION_INV_LEFT);
    keys.Press(PL_ACTION_INV_RIGHT);
    f.pad.UpdatePick();
    EXPECT_EQ(f.selection.selectedSlot, 3);
    // From right[0] left crosses the centre to left[0].
    keys.Clear();
    // The pad keeps its own index within the side, apart from the slot and the side of the
    // selection, so all three have to be set together to describe right[0].
    f.selection.selectedSlot = 9, f.selection.side = 1, f.pad.sideIndex = 0;
    keys.Press(PL_ACTION_INV_LEFT);
    f.pad.UpdatePick();
    EXPECT_EQ(f.selection.selectedSlot, 0);
    EXPECT_EQ(f.selection.side, 0);
}

TEST(SelectionPad, LeftFromRightZeroWithNoLeftSlotStaysAndResyncFindsTheSideIndex) {
    Fixture f({}, {9, 1});
    f.selection.current = &f.pad;
    f.host.Fill({9, 1});
    f.Lists();
    f.selection.ResetSelection(true);
    TestKeys keys;
    f.host.input = &keys.config;
    // A step past the inner end of the right list would have to cross to the left one. That list
    // is empty, so slot and side both stay as they were.
    keys.Press(PL_ACTION_INV_LEFT);
    f.pad.UpdatePick();
    EXPECT_EQ(f.selection.selectedSlot, 9);
    EXPECT_EQ(f.selection.side, 1);
    // The resync looks the selection up in the list of its own side.
    Fixture g({10, 11}, {9});
    g.host.Fill({10, 11, 9});
    g.Lists();
    // The pad's sideIndex is not set here: ResyncPick has to find it from the slot, and 11 is at
    // index 1 of the left list.
    g.selection.side = 0, g.selection.selectedSlot = 11;
    g.pad.ResyncPick();
    EXPECT_EQ(g.pad.sideIndex, 1);
    g.selection.side = 1;
    g.pad.ResyncPick();  // 11 is not on the right: no selection
    EXPECT_EQ(g.selection.selectedSlot, 12);
    EXPECT_EQ(g.selection.side, 2);
}

// ---- Mouse -------------------------------------------------------------------------------------------

TEST(SelectionMouse, OfTwoOverlappingObjectsTheNearerCentreWinsOnlyWhenTheRayMeetsItsSphere) {
    Fixture f({0, 1}, {});
    f.selection.current = &f.mouse;
    f.host.Fill({0, 1});
    f.Lists();
    // Camera at the origin looking along +z; the cursor at the centre.
    f.host.spheres[0] = {0.05f, 0.0f, 5.0f, 0.5f};  // nearer the cursor, the ray meets it
    // After projection the centres lie 0.05 / 5 = 0.01 and 0.3 / 5 = 0.06 from the cursor. The ray
    // runs along the z axis and meets both spheres, 0.05 against a radius of 0.5 and 0.3 against
    // 1, so distance alone decides.
    f.host.spheres[1] = {0.3f, 0.0f, 5.0f, 1.0f};
    f.mouse.UpdatePick();
    EXPECT_EQ(f.selection.selectedSlot, 0);
    EXPECT_TRUE(f.host.hover);
    // The nearer one's sphere is too small for the ray: it still lowers the best distance, so the other
    // one (farther) is not taken either.
    f.host.spheres[0] = {0.05f, 0.0f, 5.0f, 0.01f};
    // The earlier pick is taken away so that it cannot pass for a new one. With radius 0.01 the
    // ray misses the nearer sphere by 0.04, yet its distance still shuts out the other.
    f.selection.selectedSlot = 12;
    f.mouse.UpdatePick();
    EXPECT_EQ(f.mouse.slotUnderCursor, 12);
    EXPECT_FALSE(f.host.hover);
}

TEST(SelectionMouse, TheCursorOffCentrePicksTheObjectItsRayMeets) {
    Fixture f({0, 1}, {});
    f.selection.current = &f.mouse;
    f.host.Fill({0, 1});
    f.Lists();
    // The screen's y runs down and the device's runs up: 1 - 2 * 0.25 = 0.5. The ray reaches y =
    // 2.5 at z = 5, the first sphere's centre. Without the flip the mirrored object would be
    // picked, which is why it is there.
    f.host.cursor[0] = 0.5f, f.host.cursor[1] = 0.25f;  // y = 0.5 in device coordinates
    f.host.spheres[0] = {0.0f, 2.5f, 5.0f, 0.3f};       // on the cursor's ray
    f.host.spheres[1] = {0.0f, -2.5f, 5.0f, 0.3f};      // mirrored below
    f.mouse.UpdatePick();
    EXPECT_EQ(f.selection.selectedSlot, 0);
    EXPECT_EQ(f.selection.side, 0);
}

TEST(SelectionMouse, RayHitsSphereIsTheDiscriminantTest) {
    // Origin, direction, centre and radius. The ray runs along z, so its least distance to the
    // centre is the centre's y: 0.9 is within the radius of 1 and 1.1 in the next case is not.
    EXPECT_TRUE(RayHitsSphere({0, 0, 0, 1}, {0, 0, 1, 0}, {0, 0.9f, 5, 1}, 1.0f));
    EXPECT_FALSE(RayHitsSphere({0, 0, 0, 1}, {0, 0, 1, 0}, {0, 1.1f, 5, 1}, 1.0f));
}

TEST(SelectionMouse, TheScrollSpeedFollowsTheCursorZones) {
    CMouseSelectionConfig mouse;
    mouse.ScrollSpeedFromCursor(0.0f, 0.1f);
    EXPECT_FLOAT_EQ(mouse.scrollSpeed, -2.0f);  // toward -8 at 20/s
    // One second at 20 per second would carry the speed far past -8, so this checks that it stops
    // at the target and does not overshoot.
    for (int i = 0; i < 10; ++i)
        mouse.ScrollSpeedFromCursor(0.0f, 0.1f);
    EXPECT_FLOAT_EQ(mouse.scrollSpeed, -8.0f);
    mouse.ScrollSpeedFromCursor(0.5f, 0.1f);
    // In the middle the target is 0, and the speed returns to it at the same 20 per second: -8 +
    // 20 * 0.1 = -6.
    EXPECT_FLOAT_EQ(mouse.scrollSpeed, -6.0f);
    mouse.scrollSpeed = 0.0f;
    mouse.ScrollSpeedFromCursor(0.95f, 0.1f);  // right margin: toward 2 at 5/s
    EXPECT_FLOAT_EQ(mouse.scrollSpeed, 0.5f);
}

TEST(SelectionMouse, TheBlendStopsAtMinusOneAndTheSpeedDropsToZero) {
    Fixture f({0}, {9});
    CSelectionConfig* config = &f.mouse;
    f.selection.current = config;
    f.mouse.cameraOverride = nullptr;
    CMouseSelectionConfig loaded;
    loaded.owner = &f.selection;
    // Loading from an empty node is enough to install the camera override, which the next check
    // needs before it can be called.
    loaded.Load(nullptr, oxXMBNode());
    ASSERT_NE(loaded.cameraOverride, nullptr);
    f.host.cursor[0] = 0.0f;
    f.selection.cameraBlend = -0.95f;
    // The cursor at the left edge asks for -8 as well, so the speed holds for this frame. The
    // blend would move by -8 * 0.1 to -1.75; it is held at -1 instead, and the speed is dropped so
    // that nothing goes on pushing against the end.
    loaded.scrollSpeed = -8.0f;
    f.selection.state = CInventorySelection::kBrowse;
    loaded.cameraOverride(1, loaded);
    EXPECT_FLOAT_EQ(f.selection.cameraBlend, -1.0f);
    EXPECT_FLOAT_EQ(loaded.scrollSpeed, 0.0f);
}

// ---- Camera ------------------------------------------------------------------------------------------

TEST(SelectionCamera, TheBlendTargetAndItsApproach) {
    Fixture f({10, 11, 0}, {9}, nullptr);
    f.selection.current = &f.pad;
    f.selection.defaultCameraData.left.entity = &f.host.poseEntities[0];
    f.selection.defaultCameraData.center.entity = &f.host.poseEntities[1];
    f.selection.defaultCameraData.right.entity = &f.host.poseEntities[2];
    f.selection.defaultCameraData.top.entity = &f.host.poseEntities[3];
    f.selection.defaultCameraData.result.entity = &f.host.poseEntities[4];
    // Slot 11 is the second of three left slots, hence -(1 + 1) / 3. No pocket is filled and the
    // lists are not rebuilt, so the target has to come from the configured slots.
    f.selection.selectedSlot = 11;
    EXPECT_NEAR(f.selection.CameraBlendTarget(), -2.0f / 3.0f, 1e-6f);
    f.selection.UpdateViewCamera(1);
    // A frame of 0.1 s covers three tenths of what is left: 0.3 * -0.6667 = -0.2, and then -0.2 +
    // 0.3 * -0.4667 = -0.34. The blend slows down as it gets close.
    EXPECT_NEAR(f.selection.cameraBlend, -0.2f, 1e-5f);
    f.selection.UpdateViewCamera(1);
    EXPECT_NEAR(f.selection.cameraBlend, -0.34f, 1e-5f);
    // When the configuration does not follow the selection, the side alone counts and the target
    // goes to its end, -1 for any left slot. A slot in neither list, like 5 below, gives the
    // centre.
    f.pad.followsSelection = 0;
    EXPECT_FLOAT_EQ(f.selection.CameraBlendTarget(), -1.0f);
    f.selection.selectedSlot = 5;
    EXPECT_FLOAT_EQ(f.selection.CameraBlendTarget(), 0.0f);
}

TEST(SelectionCamera, BlendZeroIsAQuarterLeftHalfCentreQuarterRightAndTheTopWeightRisesIn06s) {
    Fixture f({10}, {9}, nullptr);
    f.selection.current = &f.pad;
    auto& data = f.selection.defaultCameraData;
    data.left.entity = &f.host.poseEntities[0];
    data.center.entity = &f.host.poseEntities[1];
    data.right.entity = &f.host.poseEntities[2];
    data.top.entity = &f.host.poseEntities[3];
    data.result.entity = &f.host.poseEntities[4];
    f.host.poses[0].r[3] = {-4, 0, 0, 1};
    f.host.poses[1].r[3] = {0, 0, 0, 1};
    f.host.poses[2].r[3] = {8, 0, 0, 1};
    f.host.poses[3].r[3] = {0, 10, 0, 1};
    // At 1 the view is the full blend of left, centre and right; at 0 it is the top pose.
    f.selection.topWeight = 1.0f;
    f.selection.topTarget = 1.0f;
    f.selection.cameraBlend = 0.0f;
    f.selection.ApplyViewCamera(1);
    // The side poses are at unequal distances, so wrong weights would show: a quarter each gives
    // -1 + 2 = 1, where equal thirds would give 1.33. The centre pose is at 0 and shows up only in
    // the field of view, 0.25 + 1 + 0.75 = 2.
    EXPECT_NEAR(f.host.lastPose.r[3].x, 0.25f * -4 + 0.25f * 8, 1e-5f);
    EXPECT_NEAR(f.host.lastFov, 0.25f * 1 + 0.5f * 2 + 0.25f * 3, 1e-5f);
    // Follow clear: the top pose whatever the blend.
    f.selection.ApplyViewCamera(0);
    EXPECT_NEAR(f.host.lastPose.r[3].y, 10.0f, 1e-5f);
    EXPECT_NEAR(f.host.lastFov, 4.0f, 1e-5f);
    // From the top: 1 after 0.6 s.
    f.selection.topWeight = 0.0f;
    for (int i = 0; i < 6; ++i)
        f.selection.ApplyViewCamera(1);
    EXPECT_NEAR(f.selection.topWeight, 1.0f, 1e-3f);
}

// ---- The component's states ----------------------------------------------------------------------------

TEST(SelectionStates, SelectingTheRightHandObjectTakesItOutAndNoSlotEmptiesBothHands) {
    Fixture f({10, 11}, {9, 1}, nullptr);
    f.selection.current = &f.pad;
    f.host.Fill({9, 1, 10});
    f.Lists();
    TestKeys keys;
    f.host.input = &keys.config;
    f.selection.ResetSelection(true);
    f.selection.previousSlot = f.selection.selectedSlot;  // already highlighted
    CEntity* knife = &f.host.objects[9];
    f.selection.rightHandSlot = 9;
    f.selection.leftHandSlot = 10;
    f.host.log.clear();
    // The selected slot is the one in the right hand, so Select works as a toggle: message 17 goes
    // to the knife, event 8 carries no object and the hand slot goes back to 12.
    keys.Press(PL_ACTION_INV_SELECT);
    f.selection.Update();
    EXPECT_EQ(f.host.log, (std::vector<Recorded>{{"message", 17, knife}, {"event", 8, nullptr}}));
    EXPECT_EQ(f.selection.rightHandSlot, 12);
    // Selecting it again puts it back into the right hand.
    f.host.log.clear();
    // The pressed bit is still set from before, so this Update sees a second Select.
    f.selection.Update();
    EXPECT_EQ(f.host.log, (std::vector<Recorded>{{"message", 16, knife}, {"event", 8, knife}}));
    // No slot: both hands' objects hear 17, event 9.
    f.selection.selectedSlot = 12;
    f.selection.previousSlot = 12;
    f.host.log.clear();
    f.selection.Update();
    EXPECT_EQ(f.host.log,
              (std::vector<Recorded>{
                  {"message", 17, &f.host.objects[10]}, {"message", 17, knife}, {"event", 9, nullptr}}));
    EXPECT_EQ(f.selection.leftHandSlot, 12);
    EXPECT_EQ(f.selection.rightHandSlot, 12);
    // Request 5 does nothing.
    f.host.log.clear();
    f.selection.OnMenuRequest(5, nullptr);
    EXPECT_TRUE(f.host.log.empty());
}

// With the favourites bar open, a favourite key stores the two hand slots' objects as that favourite and
// tells the menu its index (event 33); with both hands empty, or when the store fails, nothing is told.
// The menu's click (request 7) stores the same way.
TEST(SelectionStates, AFavouriteKeyOnTheOpenBarStoresTheHandsAndTellsTheMenuItsIndex) {
    Fixture f({10, 11}, {9, 1}, nullptr);
    f.selection.current = &f.pad;
    f.host.Fill({9, 1, 10});
    f.Lists();
    TestKeys keys;
    f.host.input = &keys.config;
    f.selection.ResetSelection(true);
    f.selection.previousSlot = f.selection.selectedSlot;
    CEntity* knife = &f.host.objects[9];
    CEntity* lamp = &f.host.objects[10];
    // Runs one frame with the bar's key held and, for an index of 0 or more, that favourite's key
    // newly pressed. It relies on the favourite actions having consecutive numbers. The log is
    // emptied first, so what it holds afterwards belongs to this frame alone.
    auto press = [&](int32_t favourite) {
        keys.Clear();
        keys.Hold(PL_ACTION_INV_CALL_FAVORITE);
        if (favourite >= 0) keys.Press(PL_ACTION_INV_FAVORITE_1 + favourite);
        f.host.log.clear();
        f.host.values.clear();
        f.selection.Update();
    };
    auto told = [&](int32_t event) {
        for (size_t i = 0; i < f.host.log.size(); ++i)
            if (f.host.log[i].what == "event" && f.host.log[i].code == event) return true;
        return false;
    };
    // Both hands empty: the bar opens, the key stores nothing.
    press(1);
    EXPECT_TRUE(told(29));
    EXPECT_TRUE(f.host.Only("favourite").empty());
    EXPECT_FALSE(told(33));
    // The right hand holds the knife: favourite b (index 1) is the knife and no left object.
    f.selection.rightHandSlot = 9;
    press(1);
    EXPECT_EQ(f.host.Only("favourite"), (std::vector<Recorded>{{"favourite", 1, nullptr}}));
    EXPECT_EQ(f.host.Only("favourite right"), (std::vector<Recorded>{{"favourite right", 1, knife}}));
    ASSERT_TRUE(told(33));
    // One event in the whole frame: the bar is open since the first press, so 29 does not come
    // again and values[0] belongs to 33.
    ASSERT_EQ(f.host.values.size(), 1u);
    ASSERT_NE(f.host.values[0], nullptr);
    EXPECT_EQ(*static_cast<const int32_t*>(f.host.values[0]), 1);
    // No favourite key: nothing stored.
    press(-1);
    EXPECT_TRUE(f.host.Only("favourite").empty());
    // The store refused: the menu is not told.
    f.host.storeAnswer = false;
    // The attempt still shows in the log, because the host records it before refusing. The missing
    // event 33 is what tells the two outcomes apart.
    press(2);
    EXPECT_EQ(f.host.Only("favourite").size(), 1u);
    EXPECT_FALSE(told(33));
    f.host.storeAnswer = true;
    // The menu's click on favourite y with both hands full.
    f.selection.leftHandSlot = 10;
    f.host.log.clear();
    f.host.values.clear();
    const int32_t y = 3;
    f.selection.OnMenuRequest(7, &y);
    EXPECT_EQ(f.host.Only("favourite"), (std::vector<Recorded>{{"favourite", 3, lamp}}));
    EXPECT_EQ(f.host.Only("favourite right"), (std::vector<Recorded>{{"favourite right", 3, knife}}));
    ASSERT_TRUE(told(33));
    EXPECT_EQ(*static_cast<const int32_t*>(f.host.values.back()), 3);
    // An index outside 0..3 or no argument stores nothing.
    f.host.log.clear();
    const int32_t outside = 4;
    f.selection.OnMenuRequest(7, &outside);
    f.selection.OnMenuRequest(7, nullptr);
    EXPECT_TRUE(f.host.log.empty());
    // What the store answers.
    EXPECT_TRUE(f.selection.ValidateFavourite(0));
    EXPECT_FALSE(f.selection.ValidateFavourite(-1));
    EXPECT_FALSE(f.selection.ValidateFavourite(4));
    f.host.storeAnswer = false;
    EXPECT_FALSE(f.selection.ValidateFavourite(0)) << "a refused store";
    f.host.storeAnswer = true;
    f.selection.leftHandSlot = f.selection.rightHandSlot = 12;
    EXPECT_FALSE(f.selection.ValidateFavourite(0)) << "both hands empty";
}

TEST(SelectionStates, DropHeldAfterADropStartsNoneUntilReleased) {
    Fixture f({10}, {9, 1}, nullptr);
    f.selection.current = &f.pad;
    f.host.Fill({9, 1});
    f.Lists();
    TestKeys keys;
    f.host.input = &keys.config;
    f.selection.ResetSelection(true);
    f.selection.previousSlot = f.selection.selectedSlot;
    // The state right after a finished drop with the key still down. While this is set a press is
    // ignored; an Update without the key clears it, so one long press cannot drop several objects.
    f.selection.dropDone = 1;
    keys.Press(PL_ACTION_INV_DROP);
    f.selection.Update();
    EXPECT_EQ(f.selection.state, CInventorySelection::kBrowse);
    keys.Clear();
    f.selection.Update();  // released: the next press drops
    EXPECT_EQ(f.selection.dropDone, 0);
    keys.Press(PL_ACTION_INV_DROP);
    f.selection.Update();
    EXPECT_EQ(f.selection.state, CInventorySelection::kDropping);
    EXPECT_EQ(f.host.Only("event").back().code, 26);
}

TEST(SelectionStates, CombinationModeKeepsOutNonCombinablesWithBit10AndTheNormalRebuildClearsIt) {
    Fixture f({10, 11, 0}, {9, 1}, nullptr);
    f.selection.current = &f.pad;
    f.host.Fill({9, 1, 10});
    // Only slot 1 has a rule with the source. The object in 10 has none and has to be kept out,
    // which also marks it with bit 10, 0x400.
    f.host.ruleTarget = &f.host.objects[1];
    f.host.acceptedEmpty = 11;
    f.selection.sourceSlot = 9;
    f.selection.RebuildSelectableLists(true);
    EXPECT_EQ(std::vector<int32_t>(f.selection.left, f.selection.left + f.selection.leftCount),
              (std::vector<int32_t>{11}));  // 10 has no rule; empty 11 is accepted; empty 0 not
    EXPECT_EQ(std::vector<int32_t>(f.selection.right, f.selection.right + f.selection.rightCount),
              (std::vector<int32_t>{9, 1}));  // the source's own pocket and the rule's target
    EXPECT_EQ(f.host.flags[10] & 0x400u, 0x400u);
    // The bit belongs to the object and not to the list, so the normal rebuild has to take it off,
    // or the object would stay marked after the combination has ended.
    f.selection.RebuildSelectableLists(false);
    EXPECT_EQ(f.host.flags[10] & 0x400u, 0u);
    EXPECT_EQ(f.selection.leftCount, 1);  // only 10 holds an object on the left
}

TEST(SelectionStates, NextObjectForHandStartsAtTheHandsDefaultSlotAndWalksTheRing) {
    Fixture f({10, 11, 0, 6, 7, 8}, {9, 1, 2, 3, 4, 5}, nullptr);
    f.host.Fill({0, 2, 9, 11});
    f.host.hands[0] = 0;
    f.host.hands[11] = 0;
    f.host.hands[2] = 1;
    f.host.hands[9] = 1;
    // True asks for the left hand and false for the right. Slots 2 and 9 hold right-hand objects,
    // so the walk for the left hand has to pass over them, as it does over empty pockets.
    EXPECT_EQ(f.selection.NextObjectForHand(true), &f.host.objects[11]);
    EXPECT_EQ(f.selection.NextObjectForHand(false), &f.host.objects[9]);
    f.selection.leftHandSlot = 11;
    EXPECT_EQ(f.selection.NextObjectForHand(true), &f.host.objects[0]);  // backwards: 11 -> 10 -> right 0...
    // The ring: forwards from the last left slot goes to the last right slot, from right 0 to left 0.
    EXPECT_EQ(f.selection.NextConfiguredSlot(8, true), 5);
    EXPECT_EQ(f.selection.NextConfiguredSlot(9, true), 10);
    EXPECT_EQ(f.selection.NextConfiguredSlot(10, false), 9);
    EXPECT_EQ(f.selection.NextConfiguredSlot(12, true), 12);
    // Only wrong-handed objects: null after at most 12 tests.
    f.host.hands[0] = f.host.hands[11] = 1;
    f.selection.leftHandSlot = 12;
    EXPECT_EQ(f.selection.NextObjectForHand(true), nullptr);
}

TEST(SelectionStates, TheRingOfConfiguredSlotsBothWays) {
    // Forwards the ring goes outwards along the left list, crosses to the outermost right slot,
    // comes back inwards and crosses at the centre: 10, 11, 0, 2, 1, 9 and again 10. Backwards is
    // the exact reverse. A slot in neither list, such as 5, has no neighbour and gives 12.
    Fixture f({10, 11, 0}, {9, 1, 2}, nullptr);
    const struct {
        int32_t from;
        bool forwards;
        int32_t to;
    } cases[] = {{10, true, 11}, {11, true, 0},   {0, true, 2},  {2, true, 1},  {1, true, 9},
                 {9, true, 10},  {10, false, 9},  {9, false, 1}, {1, false, 2}, {2, false, 0},
                 {0, false, 11}, {11, false, 10}, {5, true, 12}, {5, false, 12}};
    for (const auto& c : cases)
        EXPECT_EQ(f.selection.NextConfiguredSlot(c.from, c.forwards), c.to) << c.from << " " << c.forwards;
}

TEST(SelectionLoading, SwitchingConfigurationsMovesTheCursorRequestAndResyncsThePick) {
    Fixture f({10, 11}, {9});
    f.host.Fill({10, 11, 9});
    f.Lists();
    // With no configuration to leave, the first switch sends just the mouse's own request and no
    // release before it.
    f.selection.current = nullptr;
    f.selection.SwitchConfiguration(&f.mouse, 2);
    EXPECT_EQ(f.host.cursorRequests, (std::vector<bool>{true}));
    // The selection on the right names a slot of the left list: the new configuration's resync drops it.
    f.selection.side = 1, f.selection.selectedSlot = 11;
    f.selection.SwitchConfiguration(&f.pad, 1);
    EXPECT_EQ(f.host.cursorRequests, (std::vector<bool>{true, false}));
    EXPECT_EQ(f.selection.selectedSlot, 12);
    EXPECT_EQ(f.selection.currentIndex, 1);
    // Unresolving releases the current configuration's request.
    f.selection.SwitchConfiguration(&f.mouse, 2);
    // Without the release the cursor request would outlast the selection that made it.
    f.selection.Unresolve();
    EXPECT_EQ(f.host.cursorRequests, (std::vector<bool>{true, false, true, false}));
}

TEST(SelectionStates, DropModeOneReleasedEarlyWithdrawsTheDrop) {
    Fixture f({10}, {9}, nullptr);
    f.selection.current = &f.pad;
    f.host.Fill({9});
    f.Lists();
    f.selection.ResetSelection(true);
    f.pad.currentDropMode = 1;
    f.selection.state = CInventorySelection::kDropping;
    f.selection.dropTarget = 1.0f;
    // At 4 per second a frame takes off 0.4, so the first Update leaves 0.2 and the state stays
    // kDropping. The second one reaches 0, and only then do message 12 and event 27 go out and
    // browsing resumes.
    f.selection.dropProgress = 0.6f;
    f.host.log.clear();
    // INV_DROP no longer held (no input): the target falls to 0, the sound plays once, and the progress
    // comes back to 0 at 4 per second.
    f.selection.Update();
    EXPECT_EQ(f.host.Only("sound"), (std::vector<Recorded>{{"sound", 15, nullptr}}));
    EXPECT_EQ(f.selection.state, CInventorySelection::kDropping);
    f.selection.Update();
    EXPECT_EQ(f.selection.state, CInventorySelection::kBrowse);
    EXPECT_EQ(f.host.Only("message").back().code, 12);
    EXPECT_EQ(f.host.Only("event").back().code, 27);
    EXPECT_EQ(f.host.Only("sound").size(), 1u);
}

// ---- Tips pages --------------------------------------------------------------------------------------

// A selection opened on a tips page of the host's records (page kinds 0, 1, 2), the pad configuration.
struct TipsFixture {
    Fixture f{{10, 11}, {9, 1}, nullptr};
    TestKeys keys;
    explicit TipsFixture(int32_t page, float duration = 0.2f) {
        f.selection.current = &f.pad;
        f.host.Fill({9, 1, 10});
        f.Lists();
        f.host.input = &keys.config;
        f.host.pageCount = 3;
        // The comma puts both assignments into the loop body. The kind equals the index, so on
        // these records page 2 is the favourites page until a test changes its kind.
        for (int32_t i = 0; i < 3; ++i)
            f.host.pages[i].kind = i, f.host.pages[i].duration = duration;
        f.selection.ResetSelection(true);
        // Opening writes to the log too, so the log is emptied next and tests count events from
        // the first frame on.
        f.selection.OpenSelection(page);
        f.host.log.clear();
        f.host.values.clear();
    }
    // One frame with the keys given (none: no key).
    void Frame(std::initializer_list<int32_t> pressed = {}) {
        keys.Clear();
        for (int32_t a : pressed)
            keys.Press(a);
        f.selection.Update();
    }
    std::vector<int32_t> Events() const {
        std::vector<int32_t> out;
        for (const Recorded& r : f.host.Only("event"))
            out.push_back(r.code);
        return out;
    }
};

// The page's timer runs on the real frame time; at its duration the page becomes skippable (event 35),
// once. Select before the menu answers ("sktipon") does nothing.
TEST(SelectionTips, TheTimerReachesTheDurationAndTellsTheMenuOnce) {
    struct Case {
        float duration;
        int framesTo35;  // frames of 0.1 s until event 35
    } cases[] = {{0.2f, 2}, {0.0f, 1}, {1.0f, 10}};
    for (const Case& c : cases) {
        TipsFixture t(0, c.duration);
        // Runs the frames before the last one with Select pressed, which must not shorten the
        // wait. For a duration of 0 the loop does not run, and the page still takes one frame to
        // become skippable.
        for (int i = 1; i < c.framesTo35; ++i)
            t.Frame({PL_ACTION_INV_SELECT});
        EXPECT_TRUE(t.Events().empty()) << c.duration;
        t.Frame();
        EXPECT_EQ(t.Events(), (std::vector<int32_t>{35})) << c.duration;
        // Reaching the duration is not enough for Select to work: until SetTipsNextFlag is called
        // the page does not count as waiting, and these presses change nothing.
        for (int i = 0; i < 5; ++i)
            t.Frame({PL_ACTION_INV_SELECT});
        EXPECT_EQ(t.Events(), (std::vector<int32_t>{35})) << c.duration;
        EXPECT_EQ(t.f.selection.state, CInventorySelection::kTips) << c.duration;
        EXPECT_TRUE(t.f.host.seen.empty()) << c.duration;
    }
}

// Waiting (the menu's "sktipon"), Select tells the menu whether a page follows (event 36, the flag's
// address). With a page following the tips go on; on the last page its kind is seen, browsing starts
// with the hands kept and the hero's input is released.
TEST(SelectionTips, SelectOnAWaitingPageGoesToTheNextOrEndsTheTips) {
    for (const bool next : {true, false}) {
        TipsFixture t(1);
        t.f.selection.rightHandSlot = 9;
        // Two frames of 0.1 s fill the page's 0.2 s, so the page is ready when the menu's answer
        // comes on the next line but one.
        t.Frame();
        t.Frame();
        t.f.selection.SetTipsNextFlag(next);
        t.Frame();  // no key: still waiting
        t.f.host.log.clear();
        t.f.host.values.clear();
        t.Frame({PL_ACTION_INV_SELECT});
        ASSERT_EQ(t.Events(), (std::vector<int32_t>{36})) << next;
        ASSERT_EQ(t.f.host.values.size(), 1u);
        // The event hands over the address of the flag inside the record and not a copy, so the
        // record has to stay in place while the menu reads it.
        EXPECT_EQ(t.f.host.values[0], &t.f.host.pages[1].nextPageFollows);
        EXPECT_EQ(*static_cast<const uint8_t*>(t.f.host.values[0]), next ? 1 : 0);
        // Leaving the page resets its record, so that it starts from the beginning when it is
        // shown again. This happens whether or not a page follows.
        EXPECT_EQ(t.f.host.pages[1].waiting, 0);
        EXPECT_EQ(t.f.host.pages[1].timer, 0.0f);
        if (next) {
            EXPECT_EQ(t.f.selection.state, CInventorySelection::kTips);
            EXPECT_TRUE(t.f.host.seen.empty());
            EXPECT_EQ(t.f.host.inputReleases, 0);
        } else {
            EXPECT_EQ(t.f.selection.state, CInventorySelection::kBrowse);
            EXPECT_EQ(t.f.host.seen, (std::vector<int32_t>{1}));
            EXPECT_EQ(t.f.host.inputReleases, 1);
            EXPECT_EQ(t.f.selection.rightHandSlot, 9) << "the hands are kept";
            EXPECT_EQ(t.f.selection.selectedSlot, 9) << "the default slot";
        }
    }
}

// A page the inventory data has no record for would wait for ever: browsing starts at once.
TEST(SelectionTips, APageWithoutARecordStartsBrowsing) {
    TipsFixture t(0);
    // Set after opening, so the record is missing in the first frame that looks for it. tipsPage
    // then becomes 4, the value it has when no page is shown, and the tip is not marked as seen.
    t.f.host.pageCount = 0;
    t.Frame();
    EXPECT_EQ(t.f.selection.state, CInventorySelection::kBrowse);
    EXPECT_EQ(t.f.selection.tipsPage, 4);
    EXPECT_EQ(t.f.host.inputReleases, 1);
    EXPECT_TRUE(t.f.host.seen.empty());
}

// The favourites page: the bar opens with the tips flag set; a favourite stored on it marks the page seen
// (the favourites introduced), Select does not pass it, and the bar's closing ("shcutout") ends it.
TEST(SelectionTips, TheFavouritesPageEndsWhenAFavouriteIsStoredAndTheBarCloses) {
    TipsFixture t(2);
    t.f.selection.rightHandSlot = 9;
    t.f.selection.EndFavouritesStep();
    EXPECT_EQ(t.f.selection.state, CInventorySelection::kTips) << "not waiting yet";
    t.keys.Clear();
    // The keys are set by hand because Frame can only press, and the bar's key has to be held.
    t.keys.Hold(PL_ACTION_INV_CALL_FAVORITE);
    t.f.selection.Update();
    ASSERT_EQ(t.Events(), (std::vector<int32_t>{29}));
    EXPECT_EQ(*static_cast<const uint8_t*>(t.f.host.values[0]), 1) << "the tips flag";
    t.keys.Clear();
    t.keys.Hold(PL_ACTION_INV_CALL_FAVORITE);
    t.keys.Press(PL_ACTION_INV_FAVORITE_1);
    t.f.selection.Update();
    // The events of both updates. The bar stays open in between, so 29 comes once, and storing the
    // favourite adds 33.
    EXPECT_EQ(t.Events(), (std::vector<int32_t>{29, 33}));
    EXPECT_EQ(t.f.host.seen, (std::vector<int32_t>{2}));
    EXPECT_EQ(t.f.host.tipsSteps, 1);
    // From now on the page is waiting, and that is what lets the second EndFavouritesStep end the
    // tips where the first one had no effect.
    EXPECT_EQ(t.f.host.pages[2].waiting, 1);
    t.Frame({PL_ACTION_INV_SELECT});
    EXPECT_EQ(t.f.selection.state, CInventorySelection::kTips);
    t.f.selection.EndFavouritesStep();
    EXPECT_EQ(t.f.selection.state, CInventorySelection::kBrowse);
    EXPECT_EQ(t.f.selection.tipsPage, 4);
    EXPECT_EQ(t.f.host.inputReleases, 1);
}

// The menu's click on a favourite (request 7) on the favourites page saves the tip as seen; off the
// favourites page, or with favourites off on the bar, it is not.
TEST(SelectionTips, AFavouriteClickedOnTheFavouritesPageSavesTheTip) {
    {
        TipsFixture t(2);
        t.f.selection.rightHandSlot = 9;
        const int32_t index = 0;
        t.f.selection.OnMenuRequest(7, &index);
        EXPECT_EQ(t.f.host.seen, (std::vector<int32_t>{2}));
    }
    {
        TipsFixture t(0);
        t.f.selection.rightHandSlot = 9;
        const int32_t index = 0;
        t.f.selection.OnMenuRequest(7, &index);
        EXPECT_TRUE(t.f.host.seen.empty());
    }
    {
        // The third page's record is of another kind: it is no favourites page.
        TipsFixture t(2);
        t.f.host.pages[2].kind = 1;
        t.f.selection.rightHandSlot = 9;
        const int32_t index = 0;
        t.f.selection.OnMenuRequest(7, &index);
        EXPECT_TRUE(t.f.host.seen.empty());
        EXPECT_EQ(t.f.host.pages[2].waiting, 0);
    }
    {
        TipsFixture t(2);
        t.f.host.useFavorites = false;
        t.f.selection.rightHandSlot = 9;
        t.keys.Clear();
        t.keys.Hold(PL_ACTION_INV_CALL_FAVORITE);
        t.f.selection.Update();
        // The keys are not cleared, so the bar's key is still held when the favourite is pressed.
        t.keys.Press(PL_ACTION_INV_FAVORITE_1);
        t.f.selection.Update();
        EXPECT_TRUE(t.f.host.seen.empty());
    }
}

// ---- Loading -----------------------------------------------------------------------------------------

TEST(SelectionLoading, ConfigUsedOutOfRangeBecomesZeroAndTheFirstMouseSlotIsTheMouseOne) {
    CInventorySelection selection;
    CPadSelectionConfig first;
    CMouseSelectionConfig mouseA, mouseB;
    CSelectionConfigSlot slots[3];
    slots[0].kind = kSelectionPad, slots[0].config = &first;
    slots[1].kind = kSelectionMouse, slots[1].config = &mouseA;
    slots[2].kind = kSelectionMouse, slots[2].config = &mouseB;
    for (auto* c : std::initializer_list<CSelectionConfig*>{&first, &mouseA, &mouseB})
        c->owner = &selection;
    selection.slots = {3, 3, slots};
    RecordingHost host;
    // One past the last valid index. Resolve writes the corrected value back through the pointer,
    // so the caller's variable changes along with the selection.
    int32_t used = 3;  // the slot count
    selection.Resolve(nullptr, nullptr, &host, &used);
    EXPECT_EQ(used, 0);
    EXPECT_EQ(selection.current, &first);
    EXPECT_EQ(selection.mouseConfig, &mouseA);
    EXPECT_EQ(selection.mouseIndex, 1);
    EXPECT_EQ(selection.tipsPage, 4);
    EXPECT_EQ(selection.state, CInventorySelection::kBrowse);
}

TEST(SelectionLoading, TheMouseCursorRequestFollowsActivation) {
    Fixture f({}, {});
    f.mouse.Activate();
    f.mouse.Activate();
    f.mouse.Deactivate();
    // Activating twice asks twice: the requests are passed on as they come, without a check for
    // one already made.
    EXPECT_EQ(f.host.cursorRequests, (std::vector<bool>{true, true, false}));
}

TEST(SelectionLoading, AutoDetectionTakesTheEarlierOfEqualPriorities) {
    CInventorySelection selection;
    RecordingHost host;
    host.pad = true;
    CInputConfig input{};
    input.moveStick.magnitude = 1.0f;
    host.input = &input;
    CStickSelectionConfig a, b;
    // With the pad option set, the stick pushed and the same drop mode, the two stick
    // configurations are equal candidates, and their position in the slots is all that separates
    // them.
    a.dropMode = b.dropMode = 0;
    CSelectionConfigSlot slots[2];
    slots[0].kind = slots[1].kind = kSelectionStick;
    slots[0].config = &a, slots[1].config = &b;
    a.owner = b.owner = &selection;
    selection.slots = {2, 2, slots};
    // The host is set directly and Resolve is not called, so nothing but the detection can choose
    // the current configuration.
    selection.host = &host;
    ASSERT_TRUE(selection.AutoDetectConfig());
    EXPECT_EQ(selection.current, &a);
    EXPECT_EQ(a.analogMode, 1);
    // The drop mode found goes into currentDropMode, a field apart from the dropMode that was set
    // above.
    EXPECT_EQ(a.currentDropMode, 2);
}

TEST(SelectionRecord, MakeObjectRecordKeepsSevenContentKeys) {
    CObjectRecordEntry entries[9];
    // Entry i carries the value 100 + i, so the last key that is kept, index 6, shows 106. The two
    // entries left over are dropped, and the key after the seventh is marked as the end with type
    // -1.
    for (int16_t i = 0; i < 9; ++i)
        entries[i] = {i, int16_t(i + 1), 0, 100 + i};
    const uint32_t word = 0xABCD;
    CObjectRecord record;
    MakeObjectRecord(&record, &word, entries, 9, 1, 2, 3);
    EXPECT_EQ(record.firstWord, 0xABCDu);
    EXPECT_EQ(record.count, 7);
    EXPECT_EQ(record.keys[6].value, 106);
    EXPECT_EQ(record.keys[7].type, -1);
    EXPECT_EQ(record.c, 3);
}

}  // namespace

namespace {

// A pair in the second-object state (source 9, target 1) whose rule asks for a request of the kind.
struct RequestFixture : Fixture {
    TestKeys keys;
    RequestFixture(int32_t kind) : Fixture({10}, {9, 1}, nullptr) {
        selection.current = &pad;
        host.Fill({9, 1});
        host.input = &keys.config;
        // Without this the pair would combine at once and no request would be opened.
        host.withoutMenu = false;
        host.requestKind = kind;
        Lists();
        selection.sourceSlot = 9;
        // Current and previous slot are equal, so no change of selection adds entries to the log.
        selection.selectedSlot = selection.previousSlot = 1;
        selection.state = CInventorySelection::kSecondObject;
    }
    // INV_COMBI on the target: the pair's combination.
    void Combine() {
        // Emptied before the call, so the log holds the combination's own calls and nothing from
        // the set-up.
        host.log.clear();
        host.values.clear();
        selection.Combine();
    }
    // One frame with one action pressed (none: -1).
    void Frame(int32_t action) {
        keys.Clear();
        if (action >= 0) keys.Press(action);
        host.log.clear();
        host.values.clear();
        selection.Update();
    }
};

}  // namespace

TEST(SelectionRequests, ARuleWithARequestPlaysThePairsEndThenTheMenusRequestOneOpensTheScreen) {
    RequestFixture f(2);
    CEntity* source = &f.host.objects[9];
    f.Combine();
    EXPECT_EQ(f.selection.state, CInventorySelection::kCombinationScreen);
    EXPECT_EQ(f.selection.requestKind, 2);
    EXPECT_EQ(f.host.log,
              (std::vector<Recorded>{{"event", 13, source}, {"sound", 12, nullptr}, {"event", 12, source}}));
    // Two values for three log entries, because the sound has none: values[1] belongs to event 12.
    ASSERT_EQ(f.host.values.size(), 2u);
    ASSERT_NE(f.host.values[1], nullptr);
    EXPECT_EQ(*static_cast<const int32_t*>(f.host.values[1]), 2);  // the screen follows: cursors kept
    f.host.log.clear();
    f.host.values.clear();
    f.selection.OnMenuRequest(1, nullptr);
    EXPECT_EQ(f.host.log, (std::vector<Recorded>{{"event", 16, source}}));
    // The record's address as the host gave it: the screen is opened on the record itself.
    EXPECT_EQ(f.host.values, (std::vector<const void*>{&f.host.requestRecordDatum}));
    // Requests 3 and 4 answer the record's own screen: 18 for a decant, nothing for a box request.
    f.host.log.clear();
    f.selection.OnMenuRequest(3, nullptr);
    f.selection.OnMenuRequest(4, nullptr);
    EXPECT_EQ(f.host.log, (std::vector<Recorded>{{"event", 18, source}}));
}

TEST(SelectionRequests, TheMenusRequestsTwoToFourByTheOpenRecordsKind) {
    // Kinds 0, 1 and 2 answer just one of the three requests, kind 3 answers two of them. The
    // others are ignored without an event, so a request meant for another kind's screen does no
    // harm.
    const struct {
        int32_t kind;
        std::vector<int32_t> events;  // requests 2, 3 and 4 in turn
    } kCases[] = {{0, {17}}, {1, {18}}, {2, {18}}, {3, {19, 19}}};
    for (const auto& c : kCases) {
        RequestFixture f(c.kind);
        f.Combine();
        f.host.log.clear();
        f.host.values.clear();
        for (int32_t request : {2, 3, 4})
            f.selection.OnMenuRequest(request, nullptr);
        std::vector<int32_t> events;
        for (const Recorded& r : f.host.Only("event")) {
            events.push_back(r.code);
            EXPECT_EQ(r.object, &f.host.objects[9]) << c.kind;
        }
        EXPECT_EQ(events, c.events) << "kind " << c.kind;
        // Builds as many copies of the record's address as there are expected events: each of them
        // has to carry the record.
        EXPECT_EQ(f.host.values, (std::vector<const void*>(c.events.size(), &f.host.requestRecordDatum)))
            << c.kind;
    }
    // Outside the screen they send nothing.
    RequestFixture browse(1);
    for (int32_t request : {2, 3, 4})
        browse.selection.OnMenuRequest(request, nullptr);
    EXPECT_TRUE(browse.host.log.empty());
}

TEST(SelectionRequests, WithoutTheMenuOrWithoutARequestThePairCombinesAtOnce) {
    // Either condition is enough alone: no menu although the rule has a request, or a menu but a
    // rule without one.
    for (const auto& [withoutMenu, kind] : {std::pair{true, 1}, std::pair{false, -1}}) {
        RequestFixture f(kind);
        f.host.withoutMenu = withoutMenu;
        f.Combine();
        EXPECT_EQ(f.host.Only("pair").size(), 1u) << withoutMenu;
        EXPECT_NE(f.selection.state, CInventorySelection::kCombinationScreen) << withoutMenu;
    }
}

TEST(SelectionRequests, TheScreensKeysByRequestKind) {
    struct Case {
        int32_t kind;
        int32_t action;
        bool stepAnswer, validAnswer;
        std::vector<Recorded> expected;
    };
    CEntity* s = nullptr;  // filled per case: the source object
    // Step codes are the kind times ten plus the move, with up 0, down 1, left 2 and right 3: 21
    // is kind 2 going down, 33 is kind 3 going right. Kind 0 is the choice, 1 and 2 are the
    // decants and 3 is the box. A failed check ends in event 15, with no combine in between.
    const std::vector<Case> cases = {
        // Decants: the amount's steps sound 7 / 8 and send 18; a refused step only sounds 9.
        {1, PL_ACTION_INV_UP, true, true, {{"step", 10, 0}, {"sound", 7, 0}, {"event", 18, s}}},
        {2, PL_ACTION_INV_DOWN, true, true, {{"step", 21, 0}, {"sound", 8, 0}, {"event", 18, s}}},
        {2, PL_ACTION_INV_UP, false, true, {{"step", 20, 0}, {"sound", 9, 0}}},
        // Validation: the screen's event, the request's check, the rule carried out, then the end.
        {1,
         PL_ACTION_INV_SELECT,
         true,
         true,
         {{"event", 22, 0}, {"validate", 1, 0}, {"event", 13, s}, {"combine", 1, s}, {"event", 14, 0}}},
        {2, PL_ACTION_INV_SELECT, true, false, {{"event", 22, 0}, {"validate", 2, 0}, {"event", 15, 0}}},
        {3,
         PL_ACTION_INV_SELECT,
         true,
         true,
         {{"event", 24, 0}, {"validate", 3, 0}, {"event", 13, s}, {"combine", 3, s}, {"event", 14, 0}}},
        {0,
         PL_ACTION_INV_SELECT,
         true,
         true,
         {{"event", 20, 0}, {"validate", 0, 0}, {"event", 13, s}, {"combine", 0, s}, {"event", 14, 0}}},
        // Back out: the screen's event, then the cancel (the choice's goes through the menu's request 6).
        {1, PL_ACTION_INV_CANCEL, true, true, {{"event", 23, 0}, {"event", 15, 0}}},
        {3, PL_ACTION_INV_CANCEL, true, true, {{"event", 25, 0}, {"event", 15, 0}}},
        {0, PL_ACTION_INV_CANCEL, true, true, {{"event", 21, 0}}},
        // The box's moves: moved sends 19, refused sounds 11; the choice steps with left and right.
        {3, PL_ACTION_INV_RIGHT, true, true, {{"step", 33, 0}, {"event", 19, s}}},
        {3, PL_ACTION_INV_LEFT, false, true, {{"step", 32, 0}, {"sound", 11, 0}}},
        {0, PL_ACTION_INV_LEFT, true, true, {{"step", 2, 0}, {"event", 17, s}}},
        {0, PL_ACTION_INV_RIGHT, false, true, {{"step", 3, 0}}},
        {0, PL_ACTION_INV_UP, true, true, {}},
    };
    for (const Case& c : cases) {
        RequestFixture f(c.kind);
        f.Combine();
        ASSERT_EQ(f.selection.state, CInventorySelection::kCombinationScreen) << c.kind;
        // The answers are set after Combine, so they bear on the key's frame alone.
        f.host.stepAnswer = c.stepAnswer;
        f.host.validAnswer = c.validAnswer;
        f.Frame(c.action);
        std::vector<Recorded> expected = c.expected;
        // The table holds a null source because every case has a fixture of its own, with other
        // addresses. Events 13, 17, 18 and 19 and the combine get the real source here; the
        // remaining entries have to stay without an object.
        for (Recorded& r : expected)
            if (r.what == "event" && (r.code == 18 || r.code == 19 || r.code == 17 || r.code == 13))
                r.object = &f.host.objects[9];
            else if (r.what == "combine")
                r.object = &f.host.objects[9];
        EXPECT_EQ(f.host.log, expected) << "kind " << c.kind << " action " << c.action;
    }
}

TEST(SelectionRequests, AScreenStateWithoutARecordCancels) {
    RequestFixture f(1);
    f.Combine();
    // The state stays at the screen while its record is gone, which must lead to a cancel and not
    // to a read through null.
    f.selection.requestRecord = nullptr;
    f.Frame(-1);
    EXPECT_EQ(f.host.log, (std::vector<Recorded>{{"event", 15, nullptr}}));
    // Now the record is there but the kind is outside 0..3, with the same result. The frame before
    // sent event 15 without leaving the screen state, which is why the same fixture can be used
    // again.
    f.selection.requestKind = 7;
    f.selection.requestRecord = &f.host.requestRecordDatum;
    f.Frame(-1);
    EXPECT_EQ(f.host.log, (std::vector<Recorded>{{"event", 15, nullptr}}));
    // The cancel forgets the record.
    f.selection.CancelCombination();
    EXPECT_EQ(f.selection.requestRecord, nullptr);
    // 4 lies just past the valid kinds 0..3 and stands for no request.
    EXPECT_EQ(f.selection.requestKind, 4);
}

// ---- The menu's screen positions ----------------------------------------------------------------------

TEST(SelectionScreenPosition, AnObjectIsWhereItsPocketIsAndNowhereOutsideThePockets) {
    Fixture f({0, 6}, {9, 1});
    f.host.Fill({0, 6, 9});
    // Object 0 is in a pocket but has no place on the screen, so the two ways to fail are tested
    // apart: a pocket without a position and an object without a pocket.
    f.host.placed[6] = f.host.placed[9] = true;
    CEntity stranger;
    const struct {
        const char* what;
        CEntity* object;
        bool found;
        float x;
    } cases[] = {
        {"pocket 6", &f.host.objects[6], true, 160.0f},
        {"pocket 9", &f.host.objects[9], true, 190.0f},
        {"pocket 0, which has no place on the screen", &f.host.objects[0], false, -100.0f},
        {"an object in no pocket", &stranger, false, -100.0f},
        {"no object", nullptr, false, -100.0f},
    };
    for (const auto& c : cases) {
        // Preset to a value that no pocket gives, so a failed call can be seen to leave x alone. A
        // found one is 100 + 10 * pocket, that is 160 for pocket 6.
        float x = -100.0f, y = -100.0f;
        EXPECT_EQ(f.selection.GetObjectScreenPosition(c.object, &x, &y), c.found) << c.what;
        EXPECT_EQ(x, c.x) << c.what;
    }
    // Without a host there is nobody to ask for pockets or positions, and the call has to answer
    // false even for an object that was found a moment ago.
    f.selection.host = nullptr;
    float x = -100.0f, y = -100.0f;
    EXPECT_FALSE(f.selection.GetObjectScreenPosition(&f.host.objects[6], &x, &y)) << "without a host";
}
