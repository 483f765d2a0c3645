// The grass: the grass-type table's wind and recovery tables sampled from their curves, a tuft's update
// (distance key, fade band, crushing by vehicles, pushing by characters, recovery, sway and bend), and a
// block built from its zone's record with the tuft count of each type's channel.
#include "game/world/visibility/vegetation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/render/core/library/initparams.h"
#include "engine/render/scene/camera.h"
#include "game/core/config/game_config.h"
#include "game/objects/motions/curve.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace {

// Fills just the three plant fields the tuft update depends on here and leaves the rest zero; the
// position goes to UpdateGrassTuft separately. A density of 128 stands for full fade, so 64 gives
// one half, and the phase shifts the bend by 3 radians per step.
oxGfxMultipleInstanceData GrassTuft(uint8_t density, float size, uint8_t phase) {
    oxGfxMultipleInstanceData tuft{};
    tuft.scale = density;
    tuft.persistence = size;
    tuft.animOffset = phase;
    return tuft;
}

// A curve through the given keys, straight between them (each tangent the chord of its segment).
struct LinearCurve {
    // The curve points into this object's own vectors, so a copy would still refer to the source's
    // keys. The body reads points rather than keys, because keys has already been moved from.
    explicit LinearCurve(std::vector<CurvePoint> keys) : points(std::move(keys)) {
        for (size_t i = 0; i < points.size(); ++i) {
            // The last key has no segment after it and takes the one before: keys (0, -1) and (4,
            // 1) both get the tangent (4, 2). A single key gives a = b = 0 and so a zero tangent.
            const size_t a = i + 1 < points.size() ? i : (i > 0 ? i - 1 : i);
            const size_t b = a + 1 < points.size() ? a + 1 : a;
            tangents.push_back({points[b].x - points[a].x, points[b].y - points[a].y});
        }
        // Addresses are taken only after the loop, since push_back may move the tangents while
        // they are being added.
        curve.curve.keys = {uint32_t(points.size()), uint32_t(points.size()), points.data()};
        curve.curve.tangentsIn = {uint32_t(points.size()), uint32_t(points.size()), tangents.data()};
        curve.curve.tangentsOut = curve.curve.tangentsIn;
    }
    std::vector<CurvePoint> points, tangents;
    CCurve curve;
};

// Puts the camera at the origin, so a tuft's position is also its offset from the camera. Each
// test then sets only the time, table or actors it is about and leaves the others at the frame's
// defaults.
CGrassFrame StillFrame() {
    CGrassFrame frame;
    frame.tanHalfFov = std::tan(CVegetationManager::kReferenceHalfFov);
    frame.camera = {0, 0, 0, 1};
    return frame;
}

TEST(GrassTuft, FadeFollowsTheDistanceScaledByTheView) {
    // tan(half fov) = T, so that the scaled distance is the plain distance times T: with far visibility 30,
    // scale range 20 and size 1 the tuft fades between 20 and 50 away.
    const CGrassFrame frame = StillFrame();
    struct Case {
        const char* what;
        float distance;
        uint8_t density;
        bool drawn;
        float fade;
    };
    // The far limit is 20 + 30 x size, so 50 for size 1. At 35 the fade is (2500 - 1225) / (2500 -
    // 400) = 0.607, falling with the squared distance and not with the distance itself.
    const Case cases[] = {
        {"at the camera: full fade", 0.0f, 128, true, 1.0f},
        {"at the scale range: still full", 20.0f, 128, true, 1.0f},
        {"inside the band: (50² - 35²) / (50² - 20²)", 35.0f, 128, true, 1275.0f / 2100.0f},
        {"at the far limit (D2 = A): faded out", 50.0f, 128, false, 0.0f},
        {"beyond the far limit", 80.0f, 128, false, 0.0f},
        {"density 64 halves the fade", 0.0f, 64, true, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new state for each case, so that nothing recorded for one tuft carries over to the
        // next.
        CGrassTuftState state;
        float key = -1.0f, values[4] = {};
        const auto result = UpdateGrassTuft(GrassTuft(c.density, 1.0f, 0), {c.distance, 0, 0, 1}, 1.0f, state,
                                            frame, key, values);
        EXPECT_EQ(result, c.drawn ? CGrassTuftResult::kDrawn : CGrassTuftResult::kFaded);
        const float t = std::tan(CVegetationManager::kReferenceHalfFov);
        // The key is the squared distance scaled by the squared tangent, and it is checked before
        // the skip below because a faded tuft must report it too.
        EXPECT_NEAR(key, c.distance * c.distance * t * t, 1e-3f);
        if (!c.drawn) continue;
        // The four values are the bend along x, the bend along z, the fade and the height factor.
        EXPECT_NEAR(values[2], c.fade, 1e-3f);
        EXPECT_FLOAT_EQ(values[3], 1.0f) << "without a wind table the tuft keeps its height";
    }
}

TEST(GrassTuft, BendFollowsThePhaseAndTheTimeAndAnEmptyBandStaysFinite) {
    CGrassFrame frame = StillFrame();
    frame.gameTime = 0.5f;
    CGrassTuftState state;
    float key = 0, values[4] = {};
    ASSERT_EQ(UpdateGrassTuft(GrassTuft(128, 1.0f, 2), {0, 0, 0, 1}, 0.5f, state, frame, key, values),
              CGrassTuftResult::kDrawn);
    // Each phase step adds 3 to the time: phase 2 at 0.5 s gives h = 6.5, q = 0.199 and, with the
    // rigidity of 0.5, a bend of about 0.099 on both axes.
    const float h = 2 * 3.0f + 0.5f;
    const float q = (std::sin(h) + std::cos(h)) / 6.0f;
    EXPECT_NEAR(values[0], 0.5f * q, 1e-5f) << "scaled by the rigidity";
    EXPECT_NEAR(values[1], 0.5f * q, 1e-5f);
    // A tuft of size 0 has an empty band (its far limit is the scale range): fully faded in up to that limit
    // and out beyond it, never NaN.
    frame.tanHalfFov = 1.0f;
    // With size 0 both ends of the band coincide and the fade formula would divide by zero, so the
    // update needs a case of its own for it. The distances 5 and 1000 lie on either side of that
    // single limit.
    EXPECT_EQ(UpdateGrassTuft(GrassTuft(128, 0.0f, 0), {5, 0, 0, 1}, 1.0f, state, frame, key, values),
              CGrassTuftResult::kDrawn);
    EXPECT_FLOAT_EQ(values[2], 1.0f);
    EXPECT_EQ(UpdateGrassTuft(GrassTuft(128, 0.0f, 0), {1000, 0, 0, 1}, 1.0f, state, frame, key, values),
              CGrassTuftResult::kFaded);
}

TEST(GrassTuft, VehiclesCrushTheTuftsUnderThem) {
    struct Case {
        const char* what;
        int32_t kind;
        Vec4 tuft;
        bool crushed;
    };
    // Vehicles at the origin heading along +z.
    const Case cases[] = {
        {"kind 2 below 0.8", 2, {0.89f, 0, 0, 1}, true},  // 0.792
        {"kind 2 at 0.81", 2, {0.9f, 0, 0, 1}, false},    // 0.81
        {"kind 2 ignores its back", 2, {0, 0, -2.4f, 1}, false},
        {"kind 0 within 1.4", 0, {1.15f, 0, 0, 1}, true},  // 1.3225
        {"kind 0 1.4 behind", 0, {0, 0, -1.4f, 1}, true},
        {"kind 0 2.4 behind", 0, {0.3f, 0, -2.4f, 1}, true},
        {"kind 0 3.8 behind", 0, {0, 0, -3.8f, 1}, false},  // 1.96 from the last point
        {"kind 0 beside", 0, {1.2f, 0, 0, 1}, false},       // 1.44
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CGrassActor vehicle;
        vehicle.vehicleKind = c.kind;
        // The update has to normalise this: used as it stands, a point 2.4 behind the vehicle
        // would land 7.2 behind it.
        vehicle.forward = {0, 0, 3, 0};  // any length
        CGrassFrame frame = StillFrame();
        frame.vehicles = &vehicle;
        frame.vehicleCount = 1;
        CGrassTuftState state;
        float key, values[4];
        // Compared as a bool, so a case that expects no crushing does not care which other result
        // comes back. The key and the values stay unread here and need no initial value.
        EXPECT_EQ(UpdateGrassTuft(GrassTuft(128, 1, 0), c.tuft, 1.0f, state, frame, key, values) ==
                      CGrassTuftResult::kCrushed,
                  c.crushed);
    }
}

// The push is recorded only for tufts ahead of a limit along the forward axis, and that limit
// moves forward with speed: between 0.5 and 0.4 behind when standing, 0.43 ahead at speed 5. The
// bend has no such limit and depends on distance alone.
TEST(GrassTuft, ACharacterPushesTheTuftsItHasNotPassedAndBendsEveryTuftNearIt) {
    struct Case {
        const char* what;
        float speed;
        float ahead;  // the tuft's place along the character's forward axis
        bool pushed;
    };
    const Case cases[] = {
        {"standing, 0.4 behind", 0.0f, -0.4f, true},  {"standing, 0.5 behind", 0.0f, -0.5f, false},
        {"standing, ahead", 0.0f, 0.3f, true},        {"fast (0.43), 0.3 ahead", 5.0f, 0.3f, false},
        {"fast (0.43), 0.5 ahead", 5.0f, 0.5f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CGrassActor character;
        character.forward = {0, 0, 2, 0};
        character.speed = c.speed;
        CGrassFrame frame = StillFrame();
        // The time doubles as a marker: a push stamps the state with the current time, so a
        // pushTime of 7 means the tuft was pushed by this very call.
        frame.gameTime = 7.0f;
        frame.characters = &character;
        frame.characterCount = 1;
        CGrassTuftState state;
        float key, values[4], alone[4];
        ASSERT_EQ(UpdateGrassTuft(GrassTuft(128, 1, 0), {0, 0, c.ahead, 1}, 1.0f, state, frame, key, values),
                  CGrassTuftResult::kDrawn);
        EXPECT_EQ(state.pushTime == 7.0f, c.pushed);
        if (c.pushed) {
            // The forward vector has length 2, so a stored z of 1 shows that the push direction is
            // normalised.
            EXPECT_NEAR(state.pushDirection.z, 1.0f, 1e-6f);
        }
        // Pushed or not, the tuft bends along the character's way: (1 - d2)^2 x 1.5.
        CGrassFrame empty = StillFrame();
        // The same tuft at the same time but without the character gives the bend from phase and
        // time alone; subtracting it leaves the character's share. The times must match or the two
        // bends would differ by more than the push.
        empty.gameTime = 7.0f;
        CGrassTuftState fresh;
        UpdateGrassTuft(GrassTuft(128, 1, 0), {0, 0, c.ahead, 1}, 1.0f, fresh, empty, key, alone);
        const float d2 = c.ahead * c.ahead;
        // The cap matters for the nearer cases: 0.3 away gives 0.91² x 1.5 = 1.24, held at 1,
        // while 0.5 away gives 0.75² x 1.5 = 0.84 and is left as it is.
        const float push = std::min((1 - d2) * (1 - d2) * 1.5f, 1.0f);
        EXPECT_NEAR(values[1] - alone[1], push, 1e-5f);
        EXPECT_NEAR(values[0], alone[0], 1e-6f);
    }
}

// The two tables are spaced differently. Wind entry i is taken at i/512 of the duration, so entry
// 511 stops just short of the end; recovery entry i is taken at i/49, so entry 49 is the end
// itself.
TEST(GrassTables, TheTablesSampleTheCurvesOverTheirDurations) {
    LinearCurve wind({{0, -1}, {4, 1}});
    LinearCurve recovery({{0, 1}, {2, 0}});
    CGrassTypeTable table;
    table.BuildTables(&wind.curve, &recovery.curve);
    EXPECT_FLOAT_EQ(table.windDuration, 4.0f);
    EXPECT_FLOAT_EQ(table.recoveryDuration, 2.0f);
    EXPECT_NEAR(table.wind[0], -1.0f, 1e-4f);
    EXPECT_NEAR(table.wind[256], 0.0f, 1e-4f);
    EXPECT_NEAR(table.wind[511], -1.0f + 2.0f * 511.0f / 512.0f, 1e-4f);
    EXPECT_NEAR(table.recovery[0], 1.0f, 1e-4f);
    EXPECT_NEAR(table.recovery[49], 0.0f, 1e-4f) << "the last entry is the curve's end";
    // Read between entries, and wrapped: 511 intervals for the wind, 49 for the recovery.
    EXPECT_NEAR(table.WindAt(0.5f), (table.wind[0] + table.wind[1]) * 0.5f, 1e-6f);
    // Positions wrap at 511, so 514 reads entry 3, and 510.5 blends entry 510 with entry 0 instead
    // of entry 511.
    EXPECT_NEAR(table.WindAt(511.0f + 3.0f), table.wind[3], 1e-6f);
    EXPECT_NEAR(table.WindAt(510.5f), (table.wind[510] + table.wind[0]) * 0.5f, 1e-6f);
    // Position 49 wraps to entry 0 and yields the curve's start, 1, not its end, 0. A recovery
    // that has run its full time therefore has to be ended through the state, not by reading the
    // table.
    EXPECT_NEAR(table.RecoveryAt(49.0f), table.recovery[0], 1e-6f);
    EXPECT_NEAR(table.RecoveryAt(24.5f), 0.5f, 1e-3f);
}

// The single key lies at 3 yet the duration is 0, so a key's time alone does not count as length.
// Anything that divides by a duration must handle this zero, or the bend would stop being finite.
TEST(GrassTables, ACurveWithOneKeyGivesNoDurationSwayOrRecovery) {
    LinearCurve one({{3, 0.7f}});
    CGrassTypeTable table;
    table.BuildTables(&one.curve, &one.curve);
    EXPECT_EQ(table.windDuration, 0.0f);
    EXPECT_EQ(table.recoveryDuration, 0.0f);
    CGrassFrame frame = StillFrame();
    frame.table = &table;
    frame.gameTime = 2.0f;
    CGrassTuftState state;
    // A push half a second old, already past a recovery of zero length, so the update has to drop
    // it.
    state.pushTime = 1.5f;
    state.pushDirection = {1, 0, 0, 0};
    float key, values[4];
    ASSERT_EQ(UpdateGrassTuft(GrassTuft(128, 1, 0), {0, 0, 0, 1}, 1.0f, state, frame, key, values),
              CGrassTuftResult::kDrawn);
    EXPECT_TRUE(std::isfinite(values[0]) && std::isfinite(values[1]));
    EXPECT_FLOAT_EQ(values[3], 1.0f) << "no sway";
    // -1 is the value for "not pushed"; the update writes it back itself once the recovery is
    // over.
    EXPECT_EQ(state.pushTime, -1.0f);
    const float q = (std::sin(2.0f) + std::cos(2.0f)) / 6.0f;
    EXPECT_NEAR(values[0], q, 1e-5f) << "no recovery push";
    // Without any table at all the same.
    frame.table = nullptr;
    // The state was cleared by the call above, so this one starts without a push.
    ASSERT_EQ(UpdateGrassTuft(GrassTuft(128, 1, 0), {0, 0, 0, 1}, 1.0f, state, frame, key, values),
              CGrassTuftResult::kDrawn);
    EXPECT_NEAR(values[0], q, 1e-5f);
}

TEST(GrassTables, APushedTuftRecoversAlongTheCurveAndStopsAfterD1) {
    LinearCurve wind({{0, 0}, {4, 0}});
    LinearCurve recovery({{0, 1}, {2, 0}});
    CGrassTypeTable table;
    table.BuildTables(&wind.curve, &recovery.curve);
    CGrassFrame frame = StillFrame();
    frame.table = &table;
    CGrassTuftState state;
    state.pushTime = 10.0f;
    state.pushDirection = {1, 0, 0, 0};
    float key, values[4];
    // 0.5 s of 2 s is position 12.25 of 49 in the table, and 1 - 12.25 / 49 = 0.75. The push is
    // added to the usual bend q, not put in its place.
    frame.gameTime = 10.5f;  // a quarter of the way: 0.75 of the push left
    UpdateGrassTuft(GrassTuft(128, 1, 0), {0, 0, 0, 1}, 1.0f, state, frame, key, values);
    const float q = (std::sin(10.5f) + std::cos(10.5f)) / 6.0f;
    EXPECT_NEAR(values[0], 0.75f + q, 1e-3f);
    EXPECT_EQ(state.pushTime, 10.0f);
    // Curve 0 is the wind and curve 1 the recovery, the same order as the arguments of
    // BuildTables. Both are set before the switch to direct evaluation, which reads them instead
    // of the tables.
    table.curves[0] = &wind.curve;
    table.curves[1] = &recovery.curve;
    frame.evaluateCurves = true;  // the curve itself gives the same
    UpdateGrassTuft(GrassTuft(128, 1, 0), {0, 0, 0, 1}, 1.0f, state, frame, key, values);
    EXPECT_NEAR(values[0], 0.75f + q, 1e-3f);
    frame.evaluateCurves = false;
    // 2.01 s after the push, just over the recovery's 2 s.
    frame.gameTime = 12.01f;
    UpdateGrassTuft(GrassTuft(128, 1, 0), {0, 0, 0, 1}, 1.0f, state, frame, key, values);
    EXPECT_EQ(state.pushTime, -1.0f) << "after D1 the tuft returns to the wind alone";
}

// Names must match exactly, case included; an unknown or null name gives -1, which a block later
// treats as a channel without tufts.
TEST(GrassTables, ChannelNames) {
    EXPECT_EQ(GrassChannelIndex("red"), 0);
    EXPECT_EQ(GrassChannelIndex("green"), 2);
    EXPECT_EQ(GrassChannelIndex("magenta"), 5);
    EXPECT_EQ(GrassChannelIndex("Green"), -1);
    EXPECT_EQ(GrassChannelIndex("purple"), -1);
    EXPECT_EQ(GrassChannelIndex(nullptr), -1);
}

// A block from a zone record with a one-node quad tree and channel counts.
std::vector<uint8_t> ZoneImage(const std::string& channels) {
    // The channels are pasted in front of the quad tree's entry, so each one must end with a
    // comma; an empty string leaves a zone with the tree alone. The tree has one node and one
    // leaf.
    const std::string text =
        R"({"name": "VegetationZone", "type": "VegetationZone", "children": [)" + channels +
        R"({"name": "quadTree", "type": "VegetationQuadTree", "children": [{"name": "FourCC", "type": "UINT32", "value": 1163020116}, {"name": "XMin", "type": "FLOAT", "value": -2}, {"name": "ZMin", "type": "FLOAT", "value": 0.5}, {"name": "Size", "type": "FLOAT", "value": 2}, {"name": "Nodes", "type": "VegetationQuadTree::Node", "array": true, "values": [{"children": [{"name": "MaxY", "type": "FLOAT", "value": 2}, {"name": "MinY", "type": "FLOAT", "value": 0}, {"name": "Child0", "type": "UINT16", "value": 65535}, {"name": "Child1", "type": "UINT16", "value": 65535}, {"name": "Child2", "type": "UINT16", "value": 1}, {"name": "Child3", "type": "UINT16", "value": 65535}]}]}, {"name": "Leaves", "type": "VegetationQuadTree::Leaf", "array": true, "values": [{"children": [{"name": "Instance", "type": "UINT32", "value": 0}, {"name": "FirstPlant", "type": "UINT32", "value": 0}, {"name": "PlantCount", "type": "UINT32", "value": 4}, {"name": "Next", "type": "UINT32", "value": 4294967295}]}]}]}]})";
    JsonValue json;
    std::string error;
    // EXPECT and not ASSERT, because ASSERT can only be used in functions returning void. After a
    // failure the function carries on and may return an empty image.
    EXPECT_TRUE(ParseJson(text, &json, &error)) << error;
    XmbTree tree;
    EXPECT_TRUE(XmbTreeFromJson(json, &tree, &error)) << error;
    std::vector<uint8_t> image;
    EXPECT_TRUE(WriteXmbImage(tree, false, &image, &error)) << error;
    return image;
}

TEST(GrassBlock, EachTypeTakesTheTuftCountOfItsChannelAndItsModelsInstance) {
    const std::vector<uint8_t> image = ZoneImage(
        R"({"name": "green", "type": "C", "children": [{"name": "NbDatas", "type": "SINT32", "value": 4}]}, )"
        R"({"name": "red", "type": "C", "children": [{"name": "NbDatas", "type": "SINT32", "value": 9}]}, )");
    CVegetationManager manager;
    CVegetationBlock* block = manager.CreateBlock(nullptr, image.data(), uint32_t(image.size()));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->tree.LeafCount(), 1u);

    oxGfxMultipleInstance instance;
    ASSERT_EQ(instance.Allocate(16), 0u);  // the model's instance holds more plants than the zone places
    // The type reaches its instance through group and item by pointer, and the block keeps the
    // instance's address, so all three have to live until the block is released.
    RefItem item{0x4D554C4900000001ull, &instance};
    RefGroup group{1, 1670, &item};
    CGrassTypeTable table;
    // The name serves both as the type's name and as its channel, so the cases below differ only
    // in whether the channel exists and whether a model is given.
    auto addType = [&](const char* name, bool withModel, bool lighting) {
        CGrassType type;
        type.name = name;
        type.channel = GrassChannelIndex(name);
        type.rigidity = 0.25f;
        type.lighting = lighting;
        if (withModel) type.model = {1, &group};
        table.types.push_back(type);
    };
    addType("green", true, true);
    addType("red", false, false);    // no model: counted, but draws nothing
    addType("purple", true, false);  // no channel of that name: no tufts
    addType("blue", true, false);    // a channel the zone does not carry
    manager.BuildBlock(*block, table);
    ASSERT_EQ(block->types.size(), 4u);
    EXPECT_TRUE(block->ready);
    // The block's types follow the table's order, not the zone's, where red comes second. Green
    // has 4 tufts although its instance has room for 16, and it gets one state for each tuft.
    EXPECT_EQ(block->types[0].tufts, 4u);
    EXPECT_EQ(block->types[0].resource, &instance);
    EXPECT_EQ(block->types[0].states.size(), 4u);
    EXPECT_FLOAT_EQ(block->types[0].rigidity, 0.25f);
    // The unlit purple and blue types share this instance and come later, so bit 4 still being set
    // shows that they do not clear it.
    EXPECT_EQ(instance.instancingFlags, 0x1F) << "bits 0 to 3, and bit 4 for a lit type";
    EXPECT_EQ(block->types[1].tufts, 9u);
    EXPECT_EQ(block->types[1].resource, nullptr);
    EXPECT_EQ(block->types[2].tufts, 0u);
    EXPECT_EQ(block->types[2].resource, nullptr);
    EXPECT_EQ(block->types[3].resource, nullptr);
    // 4 + 9 + 0 + 0: red counts in full although it has no model to draw.
    EXPECT_EQ(block->totalTufts, 13u);
    manager.ReleaseBlock(block);
}

// A zone claiming far more tufts than its model's instance holds keeps one state per plant the instance
// has, and an instance loaded after the block was built gets its states when first drawn, never more
// than its plants.
TEST(GrassBlock, TheTuftStatesAreBoundByThePlantsTheInstanceHolds) {
    const std::vector<uint8_t> image = ZoneImage(
        R"({"name": "green", "type": "C", "children": [{"name": "NbDatas", "type": "SINT32", "value": 2000000000}]}, )");
    CVegetationManager manager;
    CVegetationBlock* block = manager.CreateBlock(nullptr, image.data(), uint32_t(image.size()));
    ASSERT_NE(block, nullptr);
    oxGfxMultipleInstance instance;
    ASSERT_EQ(instance.Allocate(16), 0u);
    RefItem item{0x4D554C4900000001ull, &instance};
    RefGroup group{1, 1670, &item};
    CGrassTypeTable table;
    CGrassType type;
    type.name = "green";
    type.channel = GrassChannelIndex("green");
    type.model = {1, &group};
    table.types.push_back(type);
    manager.BuildBlock(*block, table);
    ASSERT_EQ(block->types.size(), 1u);
    EXPECT_EQ(block->types[0].tufts, 2000000000u) << "the zone's claim is kept as read";
    // The smaller of claim and plants, min(2000000000, 16). Sizing by the claim alone would let
    // the zone's data demand an enormous allocation.
    EXPECT_EQ(block->types[0].states.size(), 16u);

    oxGfxMultipleInstance later;  // not loaded when the block is built
    RefItem laterItem{0x4D554C4900000002ull, &later};
    RefGroup laterGroup{1, 1670, &laterItem};
    table.types[0].model = {1, &laterGroup};
    manager.BuildBlock(*block, table);
    // Building again replaces the block's types instead of adding to them, so index 0 now refers
    // to the second instance.
    EXPECT_EQ(block->types[0].resource, &later);
    EXPECT_TRUE(block->types[0].states.empty());

    // Loaded with eight plants in the zone's leaf, then drawn from a camera looking at the zone.
    oxGfxMultipleInstanceData plant{};
    plant.scale = 128;
    plant.persistence = 1.0f;
    const std::vector<oxGfxMultipleInstanceData> plants(8, plant);
    // The middle of the zone's box: x = -2 + 2/2, y halfway between 0 and 2, z = 0.5 + 2/2. The
    // camera below looks straight at this point from 4.5 away.
    const float origin[3] = {-1.0f, 1.0f, 1.5f};
    oxGfxMultipleInstanceManager instances;
    // The global points at a local, so it is set to null again before the test ends.
    g_GfxMultipleInstanceManager = &instances;
    ASSERT_EQ(later.SetPlants(plants.data(), uint32_t(plants.size()), origin), 0u);
    oxGfxCamera camera;
    camera.aspect = 1.0f;
    camera.fieldOfView = 1.0f;
    BuildLookAtMatrix(camera, {-1, 1, -3, 1}, {-1, 1, 1.5f, 1}, {0, 1, 0, 0});
    manager.CullAndSubmit(camera, 0.0f);
    // One leaf drawn shows that culling let the zone through; without that, the states would never
    // be sized and the next check would say nothing about the bound.
    EXPECT_EQ(manager.LastFrame().leaves, 1u);
    EXPECT_EQ(block->types[0].states.size(), 8u);
    g_GfxMultipleInstanceManager = nullptr;
    manager.ReleaseBlock(block);
}

TEST(GrassBlock, WithRenderingOffABlockReadsNothingAndClearsTheGrassSwitch) {
    const std::vector<uint8_t> image = ZoneImage("");
    oxGfxInitParams* config = GetGfxConfig();
    ASSERT_NE(config, nullptr);
    // Set beforehand, so that the 0 expected below can only come from creating the block.
    config->grassRendering = 1;
    g_GameConfig.GrassSystem.EnableRendering = false;
    CVegetationManager manager;
    CVegetationBlock* block = manager.CreateBlock(nullptr, image.data(), uint32_t(image.size()));
    // Restored before the first ASSERT, since a failing ASSERT leaves the test at once and would
    // keep grass off for the tests after it.
    g_GameConfig.GrassSystem.EnableRendering = true;
    ASSERT_NE(block, nullptr);
    // With rendering off the block is still created, only its tree stays empty, so callers get a
    // valid pointer either way.
    EXPECT_EQ(block->tree.NodeCount(), 0u);
    EXPECT_EQ(config->grassRendering, 0);
    // Turned on again, building reads the tree.
    manager.BuildBlock(*block, CGrassTypeTable{});
    EXPECT_EQ(block->tree.NodeCount(), 1u);
    manager.ReleaseBlock(block);
    // The configuration is shared by the whole process, so the switch is left on for other tests.
    config->grassRendering = 1;
}

}  // namespace
