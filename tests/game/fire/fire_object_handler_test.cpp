// The object brush handler: the gather's three parts per brush and their boxes, flame points and their
// limit, light points, registration, and the effects ended once a part has burnt out.
#include "game/fire/fire_object_handler.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/fire/burnable_part.h"
#include "game/fire/fire_elements.h"

namespace {

// Fixture around one brush of eight elements set 1 m apart along x. material[0] is the power that
// the elements' power is measured against, so a power of 50 reads back as 0.5. The handler keeps
// using `nodes`, which is declared first and so outlives it.
class ObjectHandlerTest : public ::testing::Test {
  protected:
    ObjectHandlerTest() {
        handler.Init(&nodes);
        handler.Start();
        brush.Reset();
        brush.cells = elements;
        brush.cellCount = 8;
        brush.kind = 2;
        brush.material[0] = 100.0f;
        for (int i = 0; i < 8; ++i)
            elements[i].position[0] = {float(i), 0.0f, 0.0f, 1.0f};
    }
    // The effect hooks are global, so they are emptied here; otherwise the counting hooks of the
    // effects test would stay set for the tests that follow.
    ~ObjectHandlerTest() override {
        handler.Stop();
        SetFireFxHooks({});
    }
    // Leaving out `decrease` writes 0 and makes the element a steady one. A burning element with a
    // decrease above 0 goes to the third part instead of the second.
    void State(int i, uint32_t state, float power, float decrease = 0.0f) {
        elements[i].state = state;
        elements[i].power = power;
        elements[i].decrease = decrease;
    }

    CFireNodePool nodes;
    CFireObjectBrushHandler handler;
    CFireBrushState brush;
    CFireElement elements[8];
};

TEST_F(ObjectHandlerTest, TheGatherGroupsEachBrushsElementsIntoThreeParts) {
    ASSERT_TRUE(handler.OnRegister(&brush));
    EXPECT_FALSE(handler.OnRegister(&brush)) << "listed once";
    // Element 0 goes to part 0, elements 1 and 2 to part 1 and element 5 to part 2. Element 6 is
    // burnt out and adds no box, yet it still counts among the eight gathered elements.
    State(0, kFireIgnited, 10.0f);
    State(1, kFireBurning, 50.0f);
    State(2, kFireBurning, 30.0f);
    State(5, kFireBurning, 20.0f, 1.0f);
    State(6, kFireBurntOut, 0.0f);
    handler.ThreadUpdate(0.05f);
    const CFirePartRecord* parts = nullptr;
    ASSERT_EQ(handler.StepParts(parts), 3);
    EXPECT_EQ(handler.GatheredElements(), 8u);
    EXPECT_EQ(parts[0].boxCount, 1u);
    EXPECT_EQ(parts[0].counts[0], 1u);
    EXPECT_FLOAT_EQ(parts[0].power[0], 0.1f) << "power as a share of MaxPower";
    // The two burning elements: two boxes of one element each.
    EXPECT_EQ(parts[1].boxCount, 2u);
    EXPECT_FLOAT_EQ(parts[1].centres[1].x, 2.0f);
    EXPECT_FLOAT_EQ(parts[1].value[0], 0.5f);
    EXPECT_EQ(parts[2].boxCount, 1u);
    EXPECT_FLOAT_EQ(parts[2].boxes[0][0].x, 5.0f);
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(parts[p].brush, &brush);
    // The job words: the viewer, the chunk length and kind 4.
    uint32_t words[5];
    handler.JobWords(1, words);
    EXPECT_EQ(words[3], 1u);
    EXPECT_EQ(words[4], 4u);
    // The exchange hands the side to the main thread; the next gather fills the other one.
    handler.Exchange();
    // Side() is the side being filled, so after the exchange the three parts are found at 1 -
    // Side().
    EXPECT_EQ(handler.PartCount(1 - handler.Side()), 3);
    EXPECT_EQ(handler.PartCount(handler.Side()), 0);
}

TEST_F(ObjectHandlerTest, FlamePointsOnePerBoxAtMost2048ACall) {
    // 8 brushes of 8 burning elements in 8 boxes each: 64 boxes; 33 x 64 = 2112 boxes over 264 brushes.
    std::vector<CFireBrushState> brushes(264);
    for (int i = 0; i < 8; ++i)
        State(i, kFireBurning, 40.0f);
    for (CFireBrushState& b : brushes) {
        // The copy takes the `cells` pointer along, so all 264 brushes read the same eight
        // elements. It must come before OnRegister, which is given the address of the copy.
        b = brush;
        ASSERT_TRUE(handler.OnRegister(&b));
    }
    handler.ThreadUpdate(0.05f);
    std::vector<CFireFlamePoint> points(3000);
    const Vec4 viewer = {1.0f, 2.0f, 3.0f, 1.0f};
    // There is room for 3000 points and 2112 boxes are waiting, so the result of 2048 is the
    // handler's own limit. No exchange has run, hence the read from the side just filled.
    const int32_t n = handler.BuildFlamePoints(handler.Side(), points.data(), 3000, viewer);
    EXPECT_EQ(n, 2048);
    EXPECT_EQ(points[7].count, 1u);
    EXPECT_FLOAT_EQ(points[7].countF, 1.0f);
    EXPECT_FLOAT_EQ(points[7].one, 1.0f);
    EXPECT_FLOAT_EQ(points[7].centre.x, 7.0f);
    // The difference is centre minus viewer: 7 - 1 = 6 in x and 0 - 3 = -3 in z.
    EXPECT_FLOAT_EQ(points[7].toViewer.x, 6.0f);
    EXPECT_FLOAT_EQ(points[7].toViewer.z, -3.0f);
    EXPECT_FLOAT_EQ(points[7].value, 0.4f);
    // The vector dies before the fixture's destructor stops the handler, so its brushes have to
    // leave the list here.
    for (CFireBrushState& b : brushes)
        handler.OnUnregister(&b);
}

TEST_F(ObjectHandlerTest, LightPointsNeedAValueAndEnoughPowerPerElement) {
    CFirePartRecord part;
    part.boxCount = 3;
    part.counts[0] = part.counts[1] = part.counts[2] = 2;
    part.value[0] = 0.5f, part.power[0] = 1.0f;     // 0.5 an element
    part.value[1] = 0.0005f, part.power[1] = 1.0f;  // too dim
    part.value[2] = 0.5f, part.power[2] = 0.3f;     // 0.15 an element
    Vec4 out[48];
    EXPECT_EQ(CFireObjectBrushHandler::LightPoints(part, out, 48), 6);
    EXPECT_EQ(handler.ThreadPublish(0, nullptr, {0, 0, 0, 1}), 0) << "no fire heart, no lights";
}

TEST_F(ObjectHandlerTest, TheEffectsEndOnceNothingBurnsAfterAnIgnition) {
    static int stops = 0;
    // A static counter can be used by a lambda without captures, but it keeps its value when the
    // test is repeated in one process, hence the reset.
    stops = 0;
    CFireFxHooks hooks;
    hooks.create = [](CFireFxInstance&) { return true; };
    hooks.stop = [](CFireFxInstance&, bool) { ++stops; };
    SetFireFxHooks(hooks);
    CBurnablePart part;
    part.brush = &brush;
    brush.owner = &part;
    const Vec4 box[2] = {{-1, -1, -1, 1}, {1, 1, 1, 1}};
    static const char resource = 0;
    for (CFireFxInstance& fx : part.emitters) {
        ASSERT_TRUE(fx.Init(8, box, 10, false, 0, 0, false));
        fx.effect = reinterpret_cast<const CFxResource*>(&resource);
        fx.SetPointZone(0, {0, 0, 0, 1}, true, 255);
        ASSERT_TRUE(fx.Update());
    }
    ASSERT_TRUE(handler.OnRegister(&brush));
    // What still burns is the cell count less the intact and burnt-out ones: 8 - 3 - 4 = 1 keeps
    // the effects alive, 8 - 3 - 5 = 0 ends them.
    CFireBrushState::Buffer& b = part.WriteBuffer();
    b.intact = 8;  // never ignited: nothing ends
    handler.Update();
    EXPECT_EQ(stops, 0);
    b.intact = 3;
    b.burntOut = 4;  // one still burns
    handler.Update();
    EXPECT_EQ(stops, 0);
    b.burntOut = 5;
    handler.Update();
    EXPECT_EQ(stops, 4);
    for (const CFireFxInstance& fx : part.emitters)
        EXPECT_FALSE(fx.Created());
    // The brush's owner is the local `part`, so the brush leaves the handler while that part still
    // exists.
    handler.OnUnregister(&brush);
    part.brush = nullptr;
}

}  // namespace
