// Lasers: the lights' places, coverage and blending, the grid and ring casters' cells, the blocked cycle
// and the cells' reach against a real physics world, the single beam's ray and the drawing of both kinds.
#include "game/lighting/lasers/shape_intersection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/physics/controllers/phys_controller.h"
#include "engine/physics/queries/phys_query.h"
#include "engine/render/core/displaylists/batch.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/records/helpers.h"
#include "game/objects/entities/entity.h"
#include "game/objects/entities/entity_world.h"
#include "game/world/zones/zone.h"
#include "tests/engine/physics/physics_fixture.h"
#include "tests/game/lighting/lights/light_fixture.h"

namespace {

// The world the casts see, installed as the manager's and behind CPhysicsRay::Cast.
class LaserWorld : public IPhysicsWorld {
  public:
    LaserWorld() {
        kit::WorldInfo info;
        info.broadPhaseMin = {-100, -100, -100, 0};
        info.broadPhaseMax = {100, 100, 100, 0};
        world = kit::World::Create(info);
        oxPhysController::SetManagerWorld(world);
        SetPhysicsWorld(this);
    }
    ~LaserWorld() override {
        SetPhysicsWorld(nullptr);
        oxPhysController::SetManagerWorld(nullptr);
        for (kit::Body* b : owned) {
            if (b->GetWorld()) world->RemoveBody(b);
            b->RemoveReference();
        }
        world->RemoveReference();
    }
    bool CastRay(const CPhysicsRay& ray, CQueryResult* result, const CPhysicsHitFilter* filter) override {
        return PhysRayCast(ray, result, filter);
    }
    Aabb WorldBounds() const override { return {}; }
    bool LayersCollide(uint32_t, uint32_t) const override { return true; }
    void AddPairException(oxPhysController&, oxPhysController&) override {}
    void RemovePairException(oxPhysController&, oxPhysController&) override {}
    bool PrimitiveOverlapQuery(const oxPhysController*, const Mat44&, const Mat44&, int32_t,
                               uint32_t) override {
        return false;
    }
    kit::Body* Box(float x, float y, float z, float half) {
        kit::Body* b = physics_test::MakeBox(world, x, y, z, half, 1, kit::kMotionFixed);
        owned.push_back(b);
        return b;
    }
    void Remove(kit::Body* b) { world->RemoveBody(b); }

    kit::World* world;
    std::vector<kit::Body*> owned;
};

Mat44 Translated(float x, float y, float z) {
    Mat44 m = kMat44Identity;
    m.r[3] = {x, y, z, 1};
    return m;
}

// A position that stays where the test puts it.
class FixedPosition final : public CPosition {
  public:
    void Read(CResourceBank*, const oxXMBNode&) override {}
    void GetMatrix(Mat44& out) const override { out = matrix; }
    Mat44 matrix = kMat44Identity;
};

class LaserTest : public zorva::test::LightFixture {
  protected:
    LaserTest() {
        // A 2 x 1 x 0.5 box zone centred at (10, 1, 5): world to local moves by -centre.
        box.matrixInv = Translated(-10, -1, -5);
        box.width = 2.0f;
        box.height = 1.0f;
        box.length = 0.5f;
        zone.inclusive = &box;
        zone.inclusiveCount = 1;
        laser.name = "Test";
        laser.volume = &zone;
        manager.Init(256, 256 * 1024, 64 * 1024);
        batch.Create();
        batch.SetEnabled(true);
    }
    ~LaserTest() override {
        zone.inclusive = nullptr;
        zone.inclusiveCount = 0;
        laser.volume = nullptr;
        laser.start.position = laser.end.position = &CPositionNone::s_Instance;
        laser.start.kind = laser.end.kind = 0;
    }
    void Place(CPositionChoice& choice, FixedPosition& at, float x, float y, float z) {
        at.matrix = Translated(x, y, z);
        choice.kind = 1;
        choice.position = &at;
    }
    // Frames until `blocked` is set, at most limit.
    int FramesUntilBlocked(int limit) {
        for (int frame = 1; frame <= limit; ++frame) {
            laser.Update(0.0f);
            if (laser.blocked) return frame;
        }
        return 0;
    }

    LaserWorld physics;
    ZoneVolume box;
    CZone zone;
    CShapeIntersection laser;
    oxGfxGenericDisplayListManager manager;
    CGenericDisplayList batch{manager, BatchLayout::D};
};

TEST(LaserLights, PlacesAlongTheBeam) {
    struct Case {
        int n;
        bool distribute;
        std::vector<float> places;
    } cases[] = {
        {3, true, {0.0f, 0.5f, 1.0f}},
        {3, false, {1.0f / 6, 0.5f, 5.0f / 6}},
        {1, true, {0.0f}},
        {1, false, {0.5f}},
        {2, false, {0.25f, 0.75f}},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < c.n; ++i)
            EXPECT_NEAR(LaserLightPlace(i, c.n, c.distribute), c.places[size_t(i)], 1e-6)
                << c.n << (c.distribute ? " distributed" : " middles") << " light " << i;
    }
}

TEST(LaserLights, CoverageOfAStretch) {
    struct Case {
        bool blocked;
        float reach, a, b, expected;
    } cases[] = {
        {false, 0.0f, 0.2f, 0.4f, 1.0f},                                  // free whatever its reach says
        {true, 0.2f, 0.2f, 0.4f, 0.0f},                                   // cut at the stretch's start
        {true, 0.1f, 0.2f, 0.4f, 0.0f},  {true, 0.4f, 0.2f, 0.4f, 1.0f},  // cut at its end
        {true, 0.9f, 0.2f, 0.4f, 1.0f},  {true, 0.25f, 0.2f, 0.4f, 0.25f},
        {true, 0.5f, 0.5f, 0.5f, 0.0f},  // an empty stretch cut at it
        {true, 0.6f, 0.5f, 0.5f, 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(LaserCellCoverage(c.blocked, c.reach, c.a, c.b), c.expected, 1e-6)
            << c.blocked << " " << c.reach << " [" << c.a << ", " << c.b << "]";
}

TEST(LaserLights, OneOfTwoCellsCutHalfwayGivesTheMiddleLightThreeQuarters) {
    CLaserCell cells[2];
    cells[0].cellBlocked = 1;
    cells[0].reach = 0.5f;
    EXPECT_NEAR(LaserLightFactor(cells, 2, LaserLightPlace(1, 3, false), 3), 0.75f, 1e-6);
    // The first light's stretch 0 ... 1/3 lies wholly before the cut: lit; the last wholly after: half.
    EXPECT_NEAR(LaserLightFactor(cells, 2, LaserLightPlace(0, 3, false), 3), 1.0f, 1e-6);
    EXPECT_NEAR(LaserLightFactor(cells, 2, LaserLightPlace(2, 3, false), 3), 0.5f, 1e-6);
    // Without lights to share the beam there is no stretch to dim: full light, not a division by zero.
    EXPECT_EQ(LaserLightFactor(cells, 2, 0.5f, 0), 1.0f);
}

TEST(LaserLights, IntensityMovesAtTheBlendSpeedWithoutOvershoot) {
    // 4 units a second in frames of 0.1 s from 0 toward 1, then back toward 0.3.
    float v = 0.0f;
    const float up[] = {0.4f, 0.8f, 1.0f, 1.0f};
    for (float expected : up) {
        v = LaserBlendIntensity(v, 1.0f, 4.0f * 0.1f);
        EXPECT_NEAR(v, expected, 1e-6);
    }
    v = LaserBlendIntensity(v, 0.3f, 0.4f);
    EXPECT_NEAR(v, 0.6f, 1e-6);
    v = LaserBlendIntensity(v, 0.3f, 0.4f);
    EXPECT_NEAR(v, 0.3f, 1e-6);
    EXPECT_EQ(LaserBlendIntensity(0.2f, -1.0f, 0.5f), 0.0f) << "never below 0";
}

TEST(LaserColours, BytesTruncatedRedLow) {
    EXPECT_EQ(LaserColourBytes({1.0f, 0.5f, 0.0f, 1.0f}), 0xFF007F'FFu);
    EXPECT_EQ(LaserColourBytes({2.0f, -1.0f, std::nanf(""), 0.999f}), 0xFE0000FFu);
}

TEST_F(LaserTest, ReadsItsKeysAndDefaults) {
    std::vector<uint8_t> image = zorva::test::ItemTree(
        R"({"name": "__Name", "type": "STRING", "value": "Keys"},)"
        R"({"name": "LaserDescData", "type": "D", "children": [)" +
        Floats("ColorFrom", {0.5f, 0.25f}) + "," + Float("Radius", 0.2f) + "," + Float("BorderTo", 0.3f) +
        "]}," + R"({"name": "Volume", "type": "UINT64", "value": "0x5A4F4E4500000007"},)" +
        Int("MaxNumCastsPerFrame", 3) + "," + Int("NumSubDivsHorizontal", 5) + "," +
        R"({"name": "DynamicCombData", "type": "C", "children": [)" + Float("BorderHeight", 0.05f) + "," +
        Float("VTilesByMeter", 2.0f) + "]}," + R"({"name": "LightingData", "type": "L", "children": [)" +
        Float("LightBlendSpeed", 2.0f) + "," +
        R"({"name": "DistributeAtBeginAndEnd", "type": "BOOL", "value": false},)" +
        R"({"name": "LightsData", "type": "LL", "array": true, "values": [)" +
        R"({"children": [{"name": "Light", "type": "UINT64", "value": "0x454E540000000009"},)" +
        R"({"name": "KeepEditorYOffset", "type": "BOOL", "value": true}]}]}]})");
    CShapeIntersection read;
    // A load starts the cycle afresh, whatever the laser held before.
    read.blocked = 1;
    read.cycleStart = 2;
    read.debugDraw = 1;
    read.Load(nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
    EXPECT_EQ(read.blocked, 0);
    EXPECT_EQ(read.debugDraw, 0);
    EXPECT_STREQ(read.name, "Keys");
    EXPECT_EQ(read.beam.colorFrom.x, 0.5f);
    EXPECT_EQ(read.beam.colorFrom.y, 0.25f);
    EXPECT_EQ(read.beam.colorFrom.z, 0.0f);
    EXPECT_EQ(read.beam.colorFrom.w, 1.0f) << "unread components keep (0, 0, 0, 1)";
    EXPECT_EQ(read.beam.colorTo.w, 1.0f);
    EXPECT_FLOAT_EQ(read.beam.radius, 0.2f);
    EXPECT_FLOAT_EQ(read.beam.borderBottomTop, 0.005f);
    EXPECT_FLOAT_EQ(read.beam.borderFrom, 0.1f);
    EXPECT_FLOAT_EQ(read.beam.borderTo, 0.3f);
    EXPECT_EQ(read.volumeId, 0x5A4F4E4500000007u);
    EXPECT_EQ(read.maxNumCastsPerFrame, 3);
    EXPECT_EQ(read.numSubDivsVertical, 1);
    EXPECT_EQ(read.numSubDivsHorizontal, 5);
    EXPECT_FLOAT_EQ(read.combDesc.borderHeight, 0.05f);
    EXPECT_FLOAT_EQ(read.combDesc.vTilesByMeter, 2.0f);
    EXPECT_FLOAT_EQ(read.combDesc.uTilesByMeter, 1.0f);
    EXPECT_FLOAT_EQ(read.lighting.lightBlendSpeed, 2.0f);
    EXPECT_EQ(read.lighting.distributeAtBeginAndEnd, 0);
    ASSERT_EQ(read.lighting.lightCount, 1);
    EXPECT_EQ(read.lighting.lights[0].lightId, 0x454E540000000009u);
    EXPECT_EQ(read.lighting.lights[0].keepEditorYOffset, 1);
    EXPECT_EQ(read.caster, nullptr);
    EXPECT_EQ(read.cycleStart, -1);
    read.Clear();
}

TEST_F(LaserTest, BoundLasersAreUpdatedEachFrameUntilUnbound) {
    FixedPosition a, b;
    Place(laser.start, a, 0, 1, 0);
    Place(laser.end, b, 4, 1, 0);
    laser.volume = nullptr;
    physics.Box(2, 1, 0, 0.5f);
    laser.Bind();
    EXPECT_EQ(CShapeIntersection::FirstBound(), &laser);
    CShapeIntersection::UpdateAll(0.05f);
    EXPECT_EQ(laser.blocked, 1);
    EXPECT_NEAR(laser.hitPoint.x, 1.5f, 1e-3);
    laser.Unbind();
    EXPECT_EQ(CShapeIntersection::FirstBound(), nullptr);
    laser.blocked = 0;
    CShapeIntersection::UpdateAll(0.05f);
    EXPECT_EQ(laser.blocked, 0);
}

// The chapters of the test: one chapter entity active, or none.
class ChapterWorld final : public CEntityWorld {
  public:
    ChapterWorld() { SetEntityWorld(this); }
    ~ChapterWorld() override { SetEntityWorld(nullptr); }
    bool IsChapterActive(const CEntity& chapter) override { return &chapter == active; }
    const CEntity* active = nullptr;
};

// A laser whose validity names a chapter (a copy kept for one chapter) is cast and drawn only while that
// chapter is active: out of it, it neither queries the physics world nor adds its beam to the batch.
TEST_F(LaserTest, ALaserKeptForAChapterIsCastAndDrawnOnlyWhileThatChapterIsActive) {
    std::vector<uint8_t> image = zorva::test::ItemTree(
        R"({"name": "__Name", "type": "STRING", "value": "Kept"},)"
        R"({"name": "Validity", "type": "EntityValidity", "children": [)"
        R"({"name": "ValidInChapters", "type": "UINT64", "array": true, "values": ["0x4348500000000005"]}]})");
    CShapeIntersection read;
    read.Load(nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
    EXPECT_EQ(read.validInIds, (std::vector<uint64_t>{0x4348500000000005u}));
    read.Clear();

    FixedPosition a, b;
    Place(laser.start, a, 0, 1, 0);
    Place(laser.end, b, 4, 1, 0);
    laser.volume = nullptr;
    laser.beam.radius = 0.1f;
    physics.Box(2, 1, 0, 0.5f);
    laser.Bind();
    CEntity chapter, other;
    laser.validInIds = {0x4348500000000005u};
    laser.validIn = {&chapter};
    ChapterWorld world;
    const Mat44 camera = Translated(2, 1, 10);
    struct Case {
        const char* name;
        const CEntity* active;
        bool inPlay;
    } cases[] = {
        {"no chapter", nullptr, false}, {"another chapter", &other, false}, {"its chapter", &chapter, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.active = c.active;
        laser.blocked = 0;
        EXPECT_EQ(laser.InPlay(), c.inPlay);
        CShapeIntersection::UpdateAll(0.05f);
        EXPECT_EQ(laser.blocked, c.inPlay ? 1 : 0) << "the box stands across the beam";
        const size_t before = batch.VertexCount();
        CShapeIntersection::DrawAll(batch, camera);
        EXPECT_EQ(batch.VertexCount() > before, c.inPlay);
    }
    // A chapter the bank does not hold (unresolved) lets the laser play nowhere.
    laser.validIn = {nullptr};
    world.active = &chapter;
    EXPECT_FALSE(laser.InPlay());
    laser.Unbind();
    EXPECT_TRUE(laser.validIn.empty());
}

TEST_F(LaserTest, TheGridDividesTheBoxIntoRowsAlongItsFirstAxisAndColumnsAlongItsSecond) {
    laser.numSubDivsVertical = 2;
    laser.numSubDivsHorizontal = 2;
    laser.BuildCaster();
    ASSERT_NE(laser.caster, nullptr);
    ASSERT_EQ(laser.caster->cellCount, 4);
    // Cell (i, j) = i * 2 + j: row i covers x 9 ... 10 or 10 ... 11; column j is centred at y 0.75 or 1.25.
    const float startX[2] = {9, 10}, y[2] = {0.75f, 1.25f};
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
            Vec4 a, b;
            laser.caster->CellBeam(i * 2 + j, a, b);
            SCOPED_TRACE(i * 2 + j);
            EXPECT_NEAR(a.x, startX[i], 1e-5);
            EXPECT_NEAR(b.x, startX[i] + 1, 1e-5);
            EXPECT_NEAR(a.y, y[j], 1e-5);
            EXPECT_NEAR(b.y, y[j], 1e-5);
            EXPECT_NEAR(a.z, 5.0f, 1e-5);
            EXPECT_NEAR(laser.caster->cells[i * 2 + j].halfExtents.y, 0.25f, 1e-6);
            EXPECT_NEAR(laser.caster->cells[i * 2 + j].halfExtents.z, 0.025f, 1e-6);
        }
    }
}

TEST_F(LaserTest, ARingCasterOfThreeRingsHasNineteenCylinders) {
    // World to local halves every length: the volume's radius 0.5 and length 1.5 are 1 and 3 in the world.
    box.matrixInv = kMat44Identity;
    for (int axis = 0; axis < 3; ++axis)
        (&box.matrixInv.r[axis].x)[axis] = 0.5f;
    box.matrixInv.r[3] = {-5, -0.5f, -2.5f, 1};  // the volume's centre at (10, 1, 5)
    box.radius = 0.5f;
    box.length = 1.5f;
    laser.numSubDivsVertical = 3;
    laser.BuildCaster();
    ASSERT_NE(laser.caster, nullptr);
    ASSERT_EQ(laser.caster->cellCount, 19);
    // r = R / 5; ring k at distance 2 k r about the axis (local Y through the centre).
    int perRing[3] = {0, 0, 0};
    for (int c = 0; c < 19; ++c) {
        const Vec4 p = laser.caster->cells[c].transform.r[3];
        EXPECT_NEAR(laser.caster->cells[c].halfExtents.x, 0.2f, 1e-6);
        const float d = std::sqrt((p.x - 10) * (p.x - 10) + (p.z - 5) * (p.z - 5));
        const int ring = int(std::lround(d / 0.4f));
        ASSERT_LE(ring, 2);
        EXPECT_NEAR(d, 0.4f * float(ring), 1e-5);
        ++perRing[ring];
        Vec4 a, b;
        laser.caster->CellBeam(c, a, b);
        EXPECT_NEAR(a.y, -0.5f, 1e-5);
        EXPECT_NEAR(b.y, 2.5f, 1e-5);
    }
    EXPECT_EQ(perRing[0], 1);
    EXPECT_EQ(perRing[1], 6);
    EXPECT_EQ(perRing[2], 12);
}

TEST_F(LaserTest, RefusedCountsAndSphereVolumesLeaveASingleBeam) {
    const int counts[][2] = {{0, 1}, {1, 0}, {-3, 2}, {100, 100}};
    for (const auto& c : counts) {
        laser.numSubDivsVertical = c[0];
        laser.numSubDivsHorizontal = c[1];
        laser.BuildCaster();
        EXPECT_EQ(laser.caster, nullptr) << c[0] << " x " << c[1];
    }
    laser.numSubDivsVertical = laser.numSubDivsHorizontal = 1;
    box.radius = 1.0f;
    box.length = 0.0f;
    laser.BuildCaster();
    EXPECT_EQ(laser.caster, nullptr);
    EXPECT_EQ(laser.beamBlock.mode, 3u);
}

TEST_F(LaserTest, FourObstructedCellsBlockOnTheFourthFrameAndAFreeCastClearsIt) {
    laser.numSubDivsVertical = 2;
    laser.numSubDivsHorizontal = 2;
    laser.maxNumCastsPerFrame = 1;
    laser.BuildCaster();
    ASSERT_NE(laser.caster, nullptr);
    kit::Body* wall = physics.Box(10, 1, 5, 3.0f);  // fills the whole zone
    EXPECT_EQ(FramesUntilBlocked(10), 4);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(laser.caster->cells[c].reach, 0.0f) << "cut at its start";
    physics.Remove(wall);
    laser.Update(0.0f);
    EXPECT_EQ(laser.blocked, 0);
    EXPECT_EQ(laser.cycleStart, -1);
    EXPECT_EQ(laser.caster->cells[0].reach, 1.0f);
}

TEST_F(LaserTest, ACellIsCutWhereSomethingStandsAlongItsBeam) {
    laser.numSubDivsVertical = 1;
    laser.numSubDivsHorizontal = 1;
    laser.BuildCaster();
    ASSERT_NE(laser.caster, nullptr);
    physics.Box(11.0f, 1.0f, 5.0f, 0.5f);  // its near face at x 10.5: 1.5 of the 2 m beam are lit
    laser.Update(0.0f);
    EXPECT_EQ(laser.caster->cells[0].cellBlocked, 1);
    EXPECT_NEAR(laser.caster->cells[0].reach, 0.75f, 0.01f);
    // One cell, one cast a frame: the second frame closes the unbroken pass.
    EXPECT_EQ(laser.blocked, 0);
    laser.Update(0.0f);
    EXPECT_EQ(laser.blocked, 1);
}

TEST_F(LaserTest, NothingInTheCellsLeavesThemFreeAndTheCycleOpen) {
    laser.numSubDivsVertical = 2;
    laser.numSubDivsHorizontal = 2;
    laser.maxNumCastsPerFrame = 8;  // at most every cell once a frame
    laser.BuildCaster();
    physics.Box(10, 3, 5, 0.5f);  // above the zone
    EXPECT_EQ(FramesUntilBlocked(6), 0);
    EXPECT_EQ(laser.caster->cursor, 0) << "four casts a frame over four cells";
}

TEST_F(LaserTest, LightsArePlacedAlongTheBeamAndDimmedWhereItIsCut) {
    CLightEntity& first = Make(Int("OfType", 0) + "," + Float("Intensity", 3));
    CLightEntity& second = Make(Int("OfType", 0) + "," + Float("Intensity", 3));
    ASSERT_TRUE(first.params && second.params);
    CLaserLight records[2];
    records[0].light = &first;
    records[1].light = &second;
    records[1].keepEditorYOffset = 1;
    second.worldMatrix = Translated(3, 1.4f, 8);  // 0.4 above the zone's middle plane
    for (CLaserLight& r : records) {
        r.baseIntensity = 3.0f;
        r.editorPosition = r.light->worldMatrix.r[3];
    }
    laser.lighting.lights = records;
    laser.lighting.lightCount = 2;
    laser.numSubDivsVertical = 1;
    laser.numSubDivsHorizontal = 2;
    laser.BuildCaster();
    ASSERT_NE(laser.caster, nullptr);
    laser.caster->cells[0].cellBlocked = 1;
    laser.caster->cells[0].reach = 0.5f;
    laser.caster->UpdateLights(0.1f);
    // Distributed at begin and end: x 9 and 11 on the middle plane; the second keeps its height.
    EXPECT_NEAR(first.worldMatrix.r[3].x, 9.0f, 1e-5);
    EXPECT_NEAR(first.worldMatrix.r[3].y, 1.0f, 1e-5);
    EXPECT_NEAR(first.worldMatrix.r[3].z, 5.0f, 1e-5);
    EXPECT_NEAR(second.worldMatrix.r[3].x, 11.0f, 1e-5);
    EXPECT_NEAR(second.worldMatrix.r[3].y, 1.4f, 1e-5);
    // The first light's stretch 0 ... 0.25 is lit by both cells; the second's 0.75 ... 1 by one of two.
    EXPECT_NEAR(records[0].targetIntensity, 3.0f, 1e-6);
    EXPECT_NEAR(records[1].targetIntensity, 1.5f, 1e-6);
    EXPECT_NEAR(first.params->intensity, 3.0f, 1e-6);
    EXPECT_NEAR(second.params->intensity, 2.6f, 1e-5) << "4 units a second for 0.1 s";
    for (int frame = 0; frame < 10; ++frame)
        laser.caster->UpdateLights(0.1f);
    EXPECT_NEAR(second.params->intensity, 1.5f, 1e-6) << "no overshoot";
    laser.lighting.lights = nullptr;
    laser.lighting.lightCount = 0;
}

TEST_F(LaserTest, TheSingleBeamIsCutByARayAndDrawnUpToTheHit) {
    laser.volume = nullptr;
    laser.beam.radius = 0.1f;
    laser.beam.colorFrom = {1, 0, 0, 1};
    laser.BuildCaster();
    ASSERT_EQ(laser.caster, nullptr);
    EXPECT_EQ(laser.beamBlock.color0, 0xFF0000FFu);
    // The two ends are positions of kind 0 (the origin) unless given: place them by hand-made choices.
    FixedPosition a, b;
    Place(laser.start, a, 0, 1, 0);
    Place(laser.end, b, 4, 1, 0);
    laser.Update(0.0f);
    EXPECT_EQ(laser.blocked, 0);
    physics.Box(3, 1, 0, 0.5f);
    laser.Update(0.0f);
    ASSERT_EQ(laser.blocked, 1);
    EXPECT_NEAR(laser.hitPoint.x, 2.5f, 1e-3);
    Mat44 camera = Translated(2, 1, 10);
    laser.Draw(batch, camera);
    ASSERT_EQ(batch.Records().size(), 1u);
    ASSERT_EQ(batch.VertexCount(), 54u);
    std::vector<CGenericDisplayListVertex> v(54);
    std::memcpy(v.data(), manager.EditFrame().vertices + batch.VertexStart(), sizeof(v[0]) * 54);
    float farthest = 0.0f;
    for (const auto& x : v)
        farthest = std::max(farthest, x.position[0]);
    EXPECT_NEAR(farthest, 2.5f, 1e-3) << "the beam ends where it is cut";
}

TEST_F(LaserTest, TheCurtainDrawsOneRowPerRowWithTheCellsReach) {
    laser.numSubDivsVertical = 2;
    laser.numSubDivsHorizontal = 3;
    laser.BuildCaster();
    ASSERT_NE(laser.caster, nullptr);
    laser.caster->cells[0].cellBlocked = 1;
    laser.caster->cells[0].reach = 0.5f;
    laser.Draw(batch, kMat44Identity);
    ASSERT_EQ(batch.Records().size(), 2u) << "one batch a row, no sparks without a second material";
    // The last row: three bodies and the two outer borders.
    EXPECT_EQ(batch.VertexCount(), 5u * 6u);
    const CLaserCombBlock& comb = laser.caster->comb;
    EXPECT_NEAR(comb.beamLength, 1.0f, 1e-6);
    EXPECT_NEAR(comb.cellHeight, 1.0f / 3.0f, 1e-6);
    EXPECT_NEAR(comb.rowLength, 1.0f, 1e-6);
    EXPECT_NEAR(comb.up.y, 1.0f, 1e-6);
    EXPECT_NEAR(comb.rowNormal.z, 1.0f, 1e-6);
}

// The lines the debug shapes hand to the engine's line drawer.
struct DebugSegment {
    Vec4 a, b;
    uint32_t colour;
};
std::vector<DebugSegment> g_segments;
void RecordSegment(const float a[3], const float b[3], uint32_t colour) {
    g_segments.push_back({{a[0], a[1], a[2], 1}, {b[0], b[1], b[2], 1}, colour});
}

// Where p lies in the cell's frame.
Vec4 InCell(const CLaserCell& cell, const Vec4& p) {
    const Mat44& m = cell.transform;
    const Vec4 d = {p.x - m.r[3].x, p.y - m.r[3].y, p.z - m.r[3].z, 0};
    return {d.x * m.r[0].x + d.y * m.r[0].y + d.z * m.r[0].z,
            d.x * m.r[1].x + d.y * m.r[1].y + d.z * m.r[1].z,
            d.x * m.r[2].x + d.y * m.r[2].y + d.z * m.r[2].z, 0};
}

// Switched on, the debug flag draws every cell once through the line drawer: a grid cell as its box's 12
// edges, a ring cell as a 16-sided prism (48 edges), red when its last cast found something, green when
// free. Switched off, or without a drawer, it draws nothing.
TEST_F(LaserTest, TheDebugFlagDrawsEachCellOnceAsItsBoxOrPrism) {
    struct Case {
        const char* name;
        bool ring;
        int32_t cells;
        size_t edges;
    };
    g_GfxDebugLineDrawer = &RecordSegment;
    for (const Case& c : {Case{"grid", false, 4, 12}, Case{"ring", true, 7, 48}}) {
        SCOPED_TRACE(c.name);
        if (c.ring) {
            box.radius = 0.5f;
            box.length = 1.5f;
            laser.numSubDivsVertical = 2;
        } else {
            laser.numSubDivsVertical = laser.numSubDivsHorizontal = 2;
        }
        laser.BuildCaster();
        ASSERT_NE(laser.caster, nullptr);
        ASSERT_EQ(laser.caster->cellCount, c.cells);
        laser.caster->cells[1].cellBlocked = 1;
        g_segments.clear();
        laser.SetDebugDraw(false);
        EXPECT_TRUE(g_segments.empty());
        laser.SetDebugDraw(true);
        EXPECT_EQ(laser.debugDraw, 1);
        ASSERT_EQ(g_segments.size(), size_t(c.cells) * c.edges);
        for (int32_t i = 0; i < c.cells; ++i) {
            const CLaserCell& cell = laser.caster->cells[i];
            const Vec4& h = cell.halfExtents;
            std::vector<float> lengths;
            for (size_t k = 0; k < c.edges; ++k) {
                const DebugSegment& s = g_segments[size_t(i) * c.edges + k];
                EXPECT_EQ(s.colour, i == 1 ? CLaserCaster::kDebugBlocked : CLaserCaster::kDebugFree);
                for (const Vec4& p : {s.a, s.b}) {
                    const Vec4 l = InCell(cell, p);
                    if (c.ring) {
                        // On the rim of one of the cylinder's ends.
                        EXPECT_NEAR(std::sqrt(l.x * l.x + l.z * l.z), h.x, 1e-5) << i << " " << k;
                        EXPECT_NEAR(std::fabs(l.y), h.y, 1e-5) << i << " " << k;
                    } else {
                        // A corner of the box.
                        EXPECT_NEAR(std::fabs(l.x), h.x, 1e-5) << i << " " << k;
                        EXPECT_NEAR(std::fabs(l.y), h.y, 1e-5) << i << " " << k;
                        EXPECT_NEAR(std::fabs(l.z), h.z, 1e-5) << i << " " << k;
                    }
                }
                const float dx = s.b.x - s.a.x, dy = s.b.y - s.a.y, dz = s.b.z - s.a.z;
                lengths.push_back(std::sqrt(dx * dx + dy * dy + dz * dz));
            }
            // The box: four edges along each axis. The prism: 32 rim chords of 2 r sin(pi / 16), 16 sides of
            // the cylinder's length.
            const std::vector<std::pair<float, int>> expected =
                c.ring ? std::vector<std::pair<float, int>>{{2 * h.x * std::sin(3.14159265f / 16), 32},
                                                            {2 * h.y, 16}}
                       : std::vector<std::pair<float, int>>{{2 * h.x, 4}, {2 * h.y, 4}, {2 * h.z, 4}};
            for (const auto& [length, count] : expected)
                EXPECT_EQ(std::count_if(lengths.begin(), lengths.end(),
                                        [length = length](float l) { return std::fabs(l - length) < 1e-5f; }),
                          count)
                    << i << ": " << length;
        }
        laser.Reset();
    }
    g_GfxDebugLineDrawer = nullptr;
    g_segments.clear();
    laser.SetDebugDraw(true);
    EXPECT_TRUE(g_segments.empty());
}

// A box turned a quarter turn about Y: its first axis, along which the cells' beams run, is the world's -Z.
TEST_F(LaserTest, TheCellsBeamsFollowATurnedBoxsFirstAxis) {
    // World to local: back by the centre, then a quarter turn about Y (the local X is the world's -Z).
    box.matrixInv = Mat44Mul(Translated(-10, -1, -5), Mat44RotationY(-1.57079633f));
    laser.numSubDivsVertical = 1;
    laser.numSubDivsHorizontal = 1;
    laser.BuildCaster();
    ASSERT_NE(laser.caster, nullptr);
    Vec4 a, b;
    laser.caster->CellBeam(0, a, b);
    const float dz = b.z - a.z;
    EXPECT_NEAR(std::fabs(dz), 2.0f, 1e-4) << "the box's width 2 runs along Z";
    EXPECT_NEAR(b.x - a.x, 0.0f, 1e-4);
    EXPECT_NEAR((a.z + b.z) * 0.5f, 5.0f, 1e-4);
    EXPECT_NEAR((a.x + b.x) * 0.5f, 10.0f, 1e-4);
}

// The single beam's ray spans the whole beam in any direction, and a beam of no length casts nothing.
TEST_F(LaserTest, TheSingleBeamsRayRunsItsWholeLengthAndABeamOfNoLengthIsNeverCut) {
    laser.volume = nullptr;
    laser.BuildCaster();
    ASSERT_EQ(laser.caster, nullptr);
    FixedPosition a, b;
    Place(laser.start, a, 0, 1, 0);
    Place(laser.end, b, 0, 1, 4);
    physics.Box(0, 1, 3, 0.5f);
    laser.Update(0.0f);
    ASSERT_EQ(laser.blocked, 1) << "the box stands 2.5 m along a 4 m beam down Z";
    EXPECT_NEAR(laser.hitPoint.z, 2.5f, 1e-3);
    // Both ends inside the box: no direction to cast along.
    Place(laser.start, a, 0, 1, 3);
    Place(laser.end, b, 0, 1, 3);
    laser.Update(0.0f);
    EXPECT_EQ(laser.blocked, 0);
}

// A resource that is not a material, in a material list.
struct NotAMaterial : oxGfxResource {
    NotAMaterial() : oxGfxResource(MemoryOrderFourCC("TEXT")) {}
    uint32_t RestoreDeviceObjects() override { return 0; }
    uint32_t Unload(oxGfxResourceManager&) override { return 0; }
    uint32_t LoadFromNode(const oxXMBNode&, oxGfxResourceManager&) override { return 0; }
    oxGfxResourceDescription* CreateDescription(oxGfxResourceManager&) override { return nullptr; }
};

// The comb's list: the first bound material draws the bands, the second the sparks; entries still unbound or
// bound to something else are passed over.
TEST_F(LaserTest, TheCombsBandsTakeTheFirstBoundMaterialAndItsSparksTheSecond) {
    oxGfxMaterial bands, sparks;
    NotAMaterial other;
    RefItem items[4] = {{1, nullptr}, {2, &other}, {3, &bands}, {4, &sparks}};
    RefGroup group{4, kRefKindMaterial, items};
    laser.combDesc.displayMaterial = {1, &group};
    laser.numSubDivsVertical = laser.numSubDivsHorizontal = 2;
    laser.BuildCaster();
    ASSERT_NE(laser.caster, nullptr);
    EXPECT_EQ(laser.caster->comb.material, &bands);
    EXPECT_EQ(laser.caster->comb.sparkMaterial, &sparks);
    // With only one material bound the comb has no sparks.
    items[3].object = nullptr;
    laser.BuildCaster();
    ASSERT_NE(laser.caster, nullptr);
    EXPECT_EQ(laser.caster->comb.material, &bands);
    EXPECT_EQ(laser.caster->comb.sparkMaterial, nullptr);
    laser.combDesc.displayMaterial = {};
}

// Unbinding lets go of both lists' materials: a laser left bound to them would draw with a material its
// bank may since have freed.
TEST_F(LaserTest, UnbindingLetsGoOfTheBeamsAndTheCombsMaterials) {
    oxGfxMaterial beamMaterial, combMaterial;
    RefItem beamItem{1, &beamMaterial}, combItem{2, &combMaterial};
    RefGroup beamGroup{1, kRefKindMaterial, &beamItem}, combGroup{1, kRefKindMaterial, &combItem};
    laser.beam.displayMaterial = {1, &beamGroup};
    laser.combDesc.displayMaterial = {1, &combGroup};
    laser.Unbind();
    EXPECT_EQ(beamItem.object, nullptr);
    EXPECT_EQ(combItem.object, nullptr);
    EXPECT_EQ(laser.beamBlock.material, nullptr);
    laser.beam.displayMaterial = {};
    laser.combDesc.displayMaterial = {};
}

}  // namespace
