// The ShaderZ swarm and its elements: grid sizes, open cells, the power field that creatures raise and
// that follows at its speed, sampling, the creature budget, open sides between neighbouring patches and
// the regrowth of a dead swarm.
#include "game/lighting/shaderz/shaderz_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/math/halffloat.h"
#include "engine/render/core/displaylists/batch.h"
#include "game/lighting/shaderz_element.h"
#include "game/objects/objects_fixture.h"
#include "game/objects/registry/manager.h"
#include "game/world/scenery.h"
#include "tests/game/resources/record_fixture.h"

namespace {

// An element over points of its own: rows of `columns` points `step` apart starting at origin, running
// along +x, rows along +z, normals up; the grid is set up by Init.
struct TestElement {
    TestElement(int columns, int rows, float step, Vec4 origin = {0, 0, 0, 1}) {
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                points.insert(points.end(), {origin.x + c * step, origin.y, origin.z + r * step, 1.0f});
                normals.insert(normals.end(), {0.0f, 1.0f, 0.0f, 0.0f});
            }
        cells.resize(size_t(columns * rows));
        Bind();
    }
    explicit TestElement(std::vector<float> raw) : points(std::move(raw)) {
        normals.assign(points.size(), 0.0f);
        cells.resize(points.size() / 4);
        Bind();
    }
    void Bind() {
        element.name = "Patch";
        element.points = reinterpret_cast<const uint8_t*>(points.data());
        element.pointCount = uint32_t(points.size() / 4);
        element.normals = reinterpret_cast<const uint8_t*>(normals.data());
        element.normalCount = uint32_t(normals.size() / 4);
        element.cells = cells.data();
        element.cellCount = uint32_t(cells.size());
    }
    std::vector<float> points, normals;
    std::vector<CShaderZCell> cells;
    CShaderZElement element;
};

class ShaderZSystemTest : public zorva::test::ObjectModelTest {
  protected:
    ShaderZSystemTest() { SeedRand15(1); }
    ~ShaderZSystemTest() override {
        swarm.reset();
        patches.clear();
    }
    // A swarm over the given patches, initialised as the entity's Init would after finding them.
    CShaderZSystem& Swarm(std::vector<TestElement*> elements, float density = 1.0f) {
        swarm = std::make_unique<CShaderZSystem>();
        swarm->name = "Test";
        swarm->boidsDensity = density;
        items.assign(elements.size(), IdItem{1, nullptr});
        for (size_t i = 0; i < elements.size(); ++i) {
            elements[i]->element.system = swarm.get();
            EXPECT_TRUE(elements[i]->element.Init());
            items[i].object = &elements[i]->element;
        }
        swarm->elementIds = IdArray{int32_t(items.size()), int32_t(items.size()), items.data()};
        bool first = true;
        for (TestElement* e : elements) {
            const Aabb& b = e->element.worldBox;
            if (first) swarm->box = b;
            first = false;
            swarm->box.min = {std::min(swarm->box.min.x, b.min.x), std::min(swarm->box.min.y, b.min.y),
                              std::min(swarm->box.min.z, b.min.z), 1};
            swarm->box.max = {std::max(swarm->box.max.x, b.max.x), std::max(swarm->box.max.y, b.max.y),
                              std::max(swarm->box.max.z, b.max.z), 1};
        }
        swarm->boxCentre = {(swarm->box.min.x + swarm->box.max.x) * 0.5f,
                            (swarm->box.min.y + swarm->box.max.y) * 0.5f,
                            (swarm->box.min.z + swarm->box.max.z) * 0.5f, 1};
        swarm->ComputeBudget();
        swarm->flock.Init(swarm.get());
        swarm->FindOpenSides();
        return *swarm;
    }
    TestElement& Patch(int columns, int rows, float step, Vec4 origin = {0, 0, 0, 1}) {
        patches.push_back(std::make_unique<TestElement>(columns, rows, step, origin));
        return *patches.back();
    }
    std::vector<std::unique_ptr<TestElement>> patches;
    std::vector<IdItem> items;
    std::unique_ptr<CShaderZSystem> swarm;
};

// The swarm's data: every key read where it belongs, and the defaults of the keys left out.
class ShaderZLoadTest : public zorva::test::ObjectModelTest {
  protected:
    ShaderZLoadTest() { EXPECT_TRUE(TimerInit()); }
    static std::string Float(const char* name, float value) {
        return std::string(R"({"name": ")") + name + R"(", "type": "FLOAT", "value": )" +
               std::to_string(value) + "}";
    }
    static std::string Int(const char* name, int value) {
        return std::string(R"({"name": ")") + name + R"(", "type": "SINT32", "value": )" +
               std::to_string(value) + "}";
    }
    static std::string Id(const char* name, const char* value) {
        return std::string(R"({"name": ")") + name + R"(", "type": "UINT64", "value": ")" + value + "\"}";
    }
};

TEST_F(ShaderZLoadTest, LoadReadsEveryKeyAndKeepsTheDefaultsOfThoseLeftOut) {
    recordtest::TestBank bank("SHZ");
    const std::string fields =
        R"({"name": "ShaderZ", "type": "ShaderZRef", "array": true, "values": [)"
        R"({"children": [{"name": "Element", "type": "UINT64", "value": "0x535A454C00000001"}]},)"
        R"({"children": [{"name": "Element", "type": "UINT64", "value": "0x535A454C00000002"}]}]}, )" +
        Id("ConstraintPortalCell", "0x5043454C00000003") + ", " + Float("BoidsDensity", 4.0f) + ", " +
        Float("RegenerationFrequency", 2.0f) + ", " + Float("TimeToWaitForRegeneratingWhenDead", 7.0f) +
        ", " + Float("RippleAmplitude", 6.0f) + ", " + Float("RippleFrequency", 1.5f) + ", " +
        Float("WaveAmplitude", 8.0f) + ", " + Float("WaveFrequency", 2.5f) + ", " +
        Float("DistToDetectTarget", 4.0f) + ", " + Float("MinPowerToCatchTarget", 0.25f) + ", " +
        Float("PerturbationLifeTime", 12.0f) + ", " + Float("AngleValueUsedToInflictDamage", 1.0f) + ", " +
        Float("TimeToWaitBeforeAttacking", 3.0f) + ", " + Float("FireLightZFactor", 2.0f) + ", " +
        Int("FireLightZExponent", 3) + ", " + Float("MagliteLightZFactor", 5.0f) + ", " +
        Int("MagliteLightZExponent", 4) + ", " +
        R"({"name": "Flags", "type": "SINT32", "array": true, "values": [13, 2]}, )" +
        Float("UpdatePowerSpeed", 7.5f) + ", " +
        R"({"name": "LightZ", "type": "ShaderZLight", "array": true, "values": [{"children": [)" +
        Id("Light", "0x454E540000000050") + ", " + Float("EffectFactor", 0.5f) + ", " +
        Int("EffectExponent", 2) + R"(]}, {"children": [)" + Id("Light", "0x454E540000000051") + ", " +
        Float("EffectFactor", 3.0f) + ", " + Int("EffectExponent", 4) + "]}]}, " +
        R"({"name": "BoidConfig", "type": "BoidConfig", "children": [)" + Float("MaxIntensity", 3.0f) + ", " +
        Float("PredatorForceDist", 0.5f) + "]}, " + Float("ZPowerToDie", 2.5f) + ", " +
        R"({"name": "SoundAttract", "type": "SoundAttract", "children": [)" +
        Id("AmbienceAttract", "0x414D420000000001") + ", " + Float("MinZPower", 1.0f) + ", " +
        Float("MaxZPower", 20.0f) + ", " + Float("VolumeFactorMin", 0.25f) + ", " +
        Float("VolumeFactorMax", 0.75f) + "]}, " +
        R"({"name": "SoundRepulse", "type": "SoundRepulse", "children": [)" +
        Id("AmbienceRepulse", "0x414D420000000002") + ", " + Float("DurationTimeMin", 4.0f) + ", " +
        Float("FadeOutDuration", 2.0f) + ", " + Float("DeltaIntensityToLaunchSound", 0.375f) + "]}, " +
        recordtest::RefArrayJson("Material", {{0x4D41540000000001ull, 1670}}) + ", " +
        Float("PerturbationToScrollFactor", 6.0f) + ", " + Float("PowerToTouchShaderZ", 0.75f);
    std::vector<uint8_t> image = zorva::test::ItemTree(fields);
    {
        CShaderZSystem s;
        s.Load(&bank.bank, oxXMBNode::InitFromBuffer(image.data(), image.size()));
        ASSERT_EQ(s.ElementCount(), 2);
        EXPECT_EQ(s.elementIds.items[0].id, 0x535A454C00000001ull);
        EXPECT_EQ(s.elementIds.items[1].id, 0x535A454C00000002ull);
        EXPECT_EQ(s.portalCellId, 0x5043454C00000003ull);
        const float floats[][2] = {{s.boidsDensity, 4.0f},
                                   {s.regenerationFrequency, 2.0f},
                                   {s.timeToWaitWhenDead, 7.0f},
                                   {s.rippleAmplitude, 6.0f},
                                   {s.rippleFrequency, 1.5f},
                                   {s.waveAmplitude, 8.0f},
                                   {s.waveFrequency, 2.5f},
                                   {s.distToDetectTarget, 4.0f},
                                   {s.minPowerToCatchTarget, 0.25f},
                                   {s.perturbationLifeTime, 12.0f},
                                   {s.angleToInflictDamage, 1.0f},
                                   {s.timeToWaitBeforeAttacking, 3.0f},
                                   {s.fireLightFactor, 2.0f},
                                   {s.lampFactor, 5.0f},
                                   {s.updatePowerSpeed, 7.5f},
                                   {s.config.maxIntensity, 3.0f},
                                   {s.config.predatorForceDistSq, 0.25f},
                                   {s.zPowerToDie, 2.5f},
                                   {s.attract.minZPower, 1.0f},
                                   {s.attract.maxZPower, 20.0f},
                                   {s.attract.volumeMin, 0.25f},
                                   {s.attract.volumeMax, 0.75f},
                                   {s.repulse.durationMin, 4.0f},
                                   {s.repulse.fadeOutDuration, 2.0f},
                                   {s.repulse.deltaToLaunch, 0.375f},
                                   {s.perturbationToScrollFactor, 6.0f},
                                   {s.powerToTouch, 0.75f}};
        for (size_t i = 0; i < std::size(floats); ++i)
            EXPECT_EQ(floats[i][0], floats[i][1]) << "value " << i;
        EXPECT_EQ(s.fireLightExponent, 3);
        EXPECT_EQ(s.lampExponent, 4);
        EXPECT_EQ(s.flags, 13u);  // the first item only
        ASSERT_EQ(s.lights.size(), 2u);
        EXPECT_EQ(s.lights[0].id, 0x454E540000000050ull);
        EXPECT_EQ(s.lights[0].factor, 0.5f);
        EXPECT_EQ(s.lights[0].exponent, 2);
        EXPECT_EQ(s.lights[1].id, 0x454E540000000051ull);
        EXPECT_EQ(s.lights[1].factor, 3.0f);
        EXPECT_EQ(s.lights[1].exponent, 4);
        EXPECT_EQ(s.attract.id, 0x414D420000000001ull);
        EXPECT_EQ(s.repulse.id, 0x414D420000000002ull);
        EXPECT_EQ(s.material.groupCount, 1);
        s.ClearRuntime();
        EXPECT_EQ(s.ElementCount(), 0);
        EXPECT_TRUE(s.lights.empty());
    }
    // Nothing given but a light's id: every default.
    std::vector<uint8_t> empty = zorva::test::ItemTree(
        R"({"name": "LightZ", "type": "ShaderZLight", "array": true, "values": [{"children": [)" +
        Id("Light", "0x454E540000000050") + "]}]}");
    CShaderZSystem s;
    s.Load(&bank.bank, oxXMBNode::InitFromBuffer(empty.data(), empty.size()));
    EXPECT_EQ(s.ElementCount(), 0);
    EXPECT_EQ(s.portalCellId, 0u);
    const float defaults[][2] = {{s.boidsDensity, 1.0f},
                                 {s.regenerationFrequency, 3.0f},
                                 {s.timeToWaitWhenDead, 10.0f},
                                 {s.rippleAmplitude, 5.0f},
                                 {s.rippleFrequency, 1.0f},
                                 {s.waveAmplitude, 5.0f},
                                 {s.waveFrequency, 1.0f},
                                 {s.distToDetectTarget, 3.0f},
                                 {s.minPowerToCatchTarget, 0.1f},
                                 {s.perturbationLifeTime, 10.0f},
                                 {s.angleToInflictDamage, 1.5707964f},
                                 {s.timeToWaitBeforeAttacking, 10.0f},
                                 {s.fireLightFactor, 1.0f},
                                 {s.lampFactor, 1.0f},
                                 {s.updatePowerSpeed, 5.0f},
                                 {s.config.maxIntensity, 1.0f},
                                 {s.config.predatorForceDist, 0.75f},
                                 {s.zPowerToDie, 1.0f},
                                 {s.attract.minZPower, 0.0f},
                                 {s.attract.maxZPower, 30.0f},
                                 {s.attract.volumeMin, 0.0f},
                                 {s.attract.volumeMax, 1.0f},
                                 {s.repulse.durationMin, 3.0f},
                                 {s.repulse.fadeOutDuration, 1.0f},
                                 {s.repulse.deltaToLaunch, 0.1f},
                                 {s.perturbationToScrollFactor, 4.0f},
                                 {s.powerToTouch, 0.0f}};
    for (size_t i = 0; i < std::size(defaults); ++i)
        EXPECT_EQ(defaults[i][0], defaults[i][1]) << "default " << i;
    EXPECT_EQ(s.fireLightExponent, 1);
    EXPECT_EQ(s.lampExponent, 1);
    EXPECT_EQ(s.flags, 0u);
    ASSERT_EQ(s.lights.size(), 1u);
    EXPECT_EQ(s.lights[0].factor, 1.0f);
    EXPECT_EQ(s.lights[0].exponent, 1);
    EXPECT_EQ(s.attract.id, 0u);
    EXPECT_EQ(s.repulse.id, 0u);
    EXPECT_EQ(s.material.groupCount, 0);
    s.ClearRuntime();
}

TEST_F(ShaderZSystemTest, GridSizeEndsTheFirstRowWhereTheRunTurns) {
    // 12 points in rows of 4.
    TestElement rows(4, 3, 1.0f);
    rows.element.ComputeGridSize();
    EXPECT_EQ(rows.element.columns, 4);
    EXPECT_EQ(rows.element.rows, 3);
    // 12 points whose run turns after the second point.
    std::vector<float> turning;
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 2; ++c)
            turning.insert(turning.end(), {float(c), 0.0f, float(r), 1.0f});
    TestElement pairs(turning);
    pairs.element.ComputeGridSize();
    EXPECT_EQ(pairs.element.columns, 2);
    EXPECT_EQ(pairs.element.rows, 6);
}

TEST_F(ShaderZSystemTest, TooFewPointsOrNormalsAreRefusedAtInit) {
    TestElement line(4, 1, 1.0f);  // a single row
    EXPECT_FALSE(line.element.Init());
    EXPECT_FALSE(line.element.IsUsable());
    TestElement fewNormals(3, 3, 1.0f);
    fewNormals.element.normalCount = 5;
    EXPECT_FALSE(fewNormals.element.Init());
    TestElement none(std::vector<float>{});
    EXPECT_FALSE(none.element.Init());
    EXPECT_EQ(none.element.SamplePowerAt({0, 0, 0, 1}), 0.0f);
    TestElement good(2, 2, 1.0f);
    EXPECT_TRUE(good.element.Init());
    EXPECT_FALSE(sink.texts.empty());
}

TEST_F(ShaderZSystemTest, InitBuildsBoxesGridFrameAndFourSides) {
    TestElement& patch = Patch(5, 4, 0.5f, {1, 2, 3, 1});
    Swarm({&patch});
    const CShaderZElement& e = patch.element;
    EXPECT_EQ(e.columns, 5);
    EXPECT_EQ(e.rows, 4);
    EXPECT_FLOAT_EQ(e.worldBox.min.x, 1.0f);
    EXPECT_FLOAT_EQ(e.worldBox.max.x, 3.0f);
    EXPECT_FLOAT_EQ(e.worldBox.max.z, 4.5f);
    EXPECT_FLOAT_EQ(e.columnSpacing, 0.5f);
    EXPECT_FLOAT_EQ(e.rowSpacing, 0.5f);
    int32_t row = -1, column = -1;
    e.GridCoordinates({2.2f, 2, 4.1f, 1}, row, column);
    EXPECT_EQ(column, 2);
    EXPECT_EQ(row, 2);
    EXPECT_EQ(e.area.SideCount(), 4u);
    // +x by +z: the grid normal x cross z points down, the default t1 up.
    EXPECT_FLOAT_EQ(e.defaultT1.y, 1.0f);
    EXPECT_FLOAT_EQ(e.defaultT2.z, 1.0f);
}

TEST_F(ShaderZSystemTest, CornersAndClosedBordersTakeNoPower) {
    TestElement& patch = Patch(4, 4, 1.0f);
    Swarm({&patch});
    const CShaderZElement& e = patch.element;
    EXPECT_FALSE(e.IsCellOpen(0, 0));
    EXPECT_FALSE(e.IsCellOpen(0, 1));  // first row, its side not open
    EXPECT_FALSE(e.IsCellOpen(1, 0));  // first column
    EXPECT_FALSE(e.IsCellOpen(3, 1));  // last row
    EXPECT_FALSE(e.IsCellOpen(2, 3));  // last column
    EXPECT_TRUE(e.IsCellOpen(1, 2));
    // Every side open: borders are open, corners still closed.
    patch.element.area.neighbourCount = 4;
    for (int i = 0; i < 4; ++i)
        patch.element.area.neighbours[i] = i;
    EXPECT_TRUE(e.IsCellOpen(0, 1));
    EXPECT_TRUE(e.IsCellOpen(2, 3));
    EXPECT_FALSE(e.IsCellOpen(3, 3));
    patch.element.flags = CShaderZElement::kAllOpen;
    EXPECT_TRUE(e.IsCellOpen(3, 3));
}

TEST_F(ShaderZSystemTest, CreatureRaisesNearCellsAndTheFieldFollowsAtItsSpeed) {
    TestElement& patch = Patch(5, 5, 1.0f);
    CShaderZSystem& s = Swarm({&patch});
    s.config.predatorForceDistSq = 1.0f;  // Q
    CShaderZElement& e = patch.element;
    auto* boid =
        static_cast<CShaderZBoid*>(s.flock.Spawn({2, 0, 2, 1}, kVec4Zero, kBoidCreature, &s.config, -1, 1));
    ASSERT_NE(boid, nullptr);
    e.UpdatePower(0.1f);
    // Exactly on cell (2, 2): its full power; its neighbours at d^2 = Q: nothing.
    EXPECT_FLOAT_EQ(e.cells[2 * 5 + 2].targetPower, 1.0f);
    EXPECT_EQ(e.cells[2 * 5 + 3].targetPower, 0.0f);
    EXPECT_EQ(e.cells[1 * 5 + 2].targetPower, 0.0f);
    // The first update jumps from -1 to the target.
    EXPECT_FLOAT_EQ(e.cells[2 * 5 + 2].currentPower, 1.0f);
    EXPECT_FLOAT_EQ(e.cells[2 * 5 + 2].displayedPower, 1.0f);
    EXPECT_FLOAT_EQ(s.strongestDisplayed, 1.0f);
    // Halfway to the next cell: f = 1 - 0.25 on both.
    boid->position = {2.5f, 0, 2, 1};
    e.UpdatePower(0.1f);
    EXPECT_FLOAT_EQ(e.cells[2 * 5 + 2].targetPower, 0.75f);
    EXPECT_FLOAT_EQ(e.cells[2 * 5 + 3].targetPower, 0.75f);
    // From 1 toward 0.75 at 5 x 0.1 = 0.5 a frame: stops at the target, no overshoot.
    EXPECT_FLOAT_EQ(e.cells[2 * 5 + 2].currentPower, 0.75f);
    // From 0 toward 0.75: 0.5 this frame, 0.75 the next.
    EXPECT_FLOAT_EQ(e.cells[2 * 5 + 3].currentPower, 0.5f);
    e.UpdatePower(0.1f);
    EXPECT_FLOAT_EQ(e.cells[2 * 5 + 3].currentPower, 0.75f);
    EXPECT_FLOAT_EQ(e.cells[2 * 5 + 3].previousPower, 0.5f);
}

// With a reach over the whole grid, the rings around the creature offer every cell its contribution
// exactly once, whichever corner of the grid the creature is near.
TEST_F(ShaderZSystemTest, RingsReachEveryCellOnce) {
    TestElement& patch = Patch(4, 4, 1.0f);
    CShaderZSystem& s = Swarm({&patch});
    patch.element.flags = CShaderZElement::kAllOpen;
    s.config.predatorForceDistSq = 100.0f;
    s.config.maxIntensity = 1.0f;
    for (const Vec4 at : {Vec4{1.5f, 0, 2.5f, 1}, Vec4{2.5f, 0, 0.5f, 1}, Vec4{0.25f, 0, 0.25f, 1}}) {
        s.flock.RemoveAll();
        s.flock.Spawn(at, kVec4Zero, kBoidCreature, &s.config, -1, 1.0f);
        patch.element.UpdatePower(0.1f);
        for (int32_t row = 0; row < 4; ++row)
            for (int32_t column = 0; column < 4; ++column) {
                const float dx = float(column) - at.x, dz = float(row) - at.z;
                EXPECT_FLOAT_EQ(patch.cells[size_t(row * 4 + column)].targetPower,
                                1.0f - (dx * dx + dz * dz) / 100.0f)
                    << "creature at " << at.x << ", " << at.z << ": cell " << row << ", " << column;
            }
    }
}

TEST_F(ShaderZSystemTest, TwoColumnGridTakesItsRowAxisFromTheFirstTwoPoints) {
    TestElement& patch = Patch(2, 3, 1.0f);
    Swarm({&patch});
    EXPECT_FLOAT_EQ(patch.element.rowAxis.x, 1.0f);
    EXPECT_FLOAT_EQ(patch.element.rowAxis.z, 0.0f);
}

TEST_F(ShaderZSystemTest, AnUnusableElementLeavesItsCellsAlone) {
    TestElement line(4, 1, 1.0f);
    swarm = std::make_unique<CShaderZSystem>();
    line.element.system = swarm.get();
    EXPECT_FALSE(line.element.Init());
    line.element.UpdatePower(0.1f);
    for (const CShaderZCell& cell : line.cells)
        EXPECT_EQ(cell.displayedPower, -1.0f);
}

TEST_F(ShaderZSystemTest, TheWaveRaisesOnlyCellsWithPower) {
    TestElement& patch = Patch(4, 4, 1.0f);
    CShaderZSystem& s = Swarm({&patch});
    patch.element.flags = CShaderZElement::kAllOpen;
    s.wave.remaining = 5.0f;
    s.wave.current = 1.0f;
    s.wave.directional = 1;
    s.wave.centre = {1, 0, 0, 0};
    s.wave.frequency = 0.0f;  // sin(0 - clock): clock -pi/2 makes it 1 everywhere
    float clock = -1.5707964f;
    BindGameAbsoluteTime(&clock);
    for (CShaderZCell& cell : patch.cells)
        cell.currentPower = cell.displayedPower = 0.0f;
    patch.cells[5].currentPower = 0.5f;
    patch.element.UpdatePower(0.0f);
    EXPECT_FLOAT_EQ(patch.cells[5].displayTarget, 1.0f);
    EXPECT_FLOAT_EQ(patch.cells[6].displayTarget, 0.0f);  // no power: no wave
    s.wave.remaining = 0.0f;                              // a wave over: nothing
    patch.element.UpdatePower(0.0f);
    EXPECT_FLOAT_EQ(patch.cells[5].displayTarget, 0.0f);
    BindGameAbsoluteTime(nullptr);
}

TEST_F(ShaderZSystemTest, TargetPowerIsCappedByTheHeightRatio) {
    TestElement& patch = Patch(4, 4, 1.0f);
    CShaderZSystem& s = Swarm({&patch});
    s.config.maxIntensity = 100.0f;
    for (int i = 0; i < 30; ++i)
        s.flock.Spawn({1, 0, 1, 1}, kVec4Zero, kBoidCreature, &s.config, -1, 1.0f);
    patch.element.UpdatePower(0.1f);
    EXPECT_FLOAT_EQ(patch.element.cells[1 * 4 + 1].targetPower, 20.0f);  // 1 / 0.05
}

TEST_F(ShaderZSystemTest, CreatureNearButOffTheGridOffersEveryCell) {
    TestElement& patch = Patch(4, 4, 1.0f);
    CShaderZSystem& s = Swarm({&patch});
    patch.element.flags = CShaderZElement::kAllOpen;
    s.config.predatorForceDistSq = 4.0f;
    s.flock.Spawn({-0.5f, 0, 0, 1}, kVec4Zero, kBoidCreature, &s.config, -1, 1.0f);
    patch.element.UpdatePower(0.1f);
    EXPECT_FLOAT_EQ(patch.element.cells[0].targetPower, 1.0f - 0.25f / 4.0f);
    EXPECT_FLOAT_EQ(patch.element.cells[1].targetPower, 1.0f - 2.25f / 4.0f);
    EXPECT_EQ(patch.element.cells[2].targetPower, 0.0f);
}

// A creature off the grid is offered every cell when it lies within the grid's radius (half its diagonal
// and one more unit under the root) plus the reach; with no reach (Q = 0) every offered cell takes its full
// power. The grid rises along y and z so that each axis of its half extent counts.
TEST_F(ShaderZSystemTest, CreatureOffATiltedGridCountsOnlyWithinItsRadius) {
    std::vector<float> raw;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            raw.insert(raw.end(), {float(c), float(r), float(r), 1.0f});
    patches.push_back(std::make_unique<TestElement>(raw));
    TestElement& patch = *patches.back();
    CShaderZSystem& s = Swarm({&patch});
    patch.element.flags = CShaderZElement::kAllOpen;
    s.config.predatorForceDist = 0.0f;
    s.config.predatorForceDistSq = 0.0f;
    // Centre (1.5, 1.5, 1.5), radius sqrt(3 x 1.5^2 + 1) = 2.78.
    for (const float away : {2.7f, 2.9f}) {
        s.flock.RemoveAll();
        s.flock.Spawn({1.5f + away, 1.5f, 1.5f, 1}, kVec4Zero, kBoidCreature, &s.config, -1, 1.0f);
        patch.element.UpdatePower(0.1f);
        for (const CShaderZCell& cell : patch.cells)
            EXPECT_EQ(cell.targetPower, away < 2.78f ? 1.0f : 0.0f) << away;
    }
}

// The frame's statistics of a field sinking at 0.5 a frame: the mean of the powers shown before the
// update, the deviations of those shown after it, the extremes and the mean change; the swarm's agitation
// is the mean of its elements' mean deviations.
TEST_F(ShaderZSystemTest, PowerUpdateKeepsTheFieldsStatisticsAndTheSwarmItsAgitation) {
    TestElement& patch = Patch(3, 3, 1.0f);
    TestElement& calm = Patch(3, 3, 1.0f, {10, 0, 0, 1});
    CShaderZSystem& s = Swarm({&patch, &calm});
    patch.element.flags = CShaderZElement::kAllOpen;
    for (int i = 0; i < 9; ++i) {
        patch.cells[size_t(i)].currentPower = patch.cells[size_t(i)].displayedPower = float(i);
        calm.cells[size_t(i)].currentPower = calm.cells[size_t(i)].displayedPower = 0.0f;
    }
    CSceneryInstance instance;
    instance.visible = 1;
    s.displayInstance = &instance;
    frameTime = 0.1f;  // 5 x 0.1 = 0.5 a frame toward 0
    s.PostUpdate();
    const CShaderZElement& e = patch.element;
    EXPECT_FLOAT_EQ(e.meanDisplayed, 4.0f);
    // Shown now: 0, 0.5, 1.5 ... 7.5; their distances from 4 add up to 20.
    EXPECT_FLOAT_EQ(e.meanDeviation, 20.0f / 9.0f);
    EXPECT_FLOAT_EQ(e.maxDeviation, 4.0f);
    EXPECT_FLOAT_EQ(e.minDisplayed, 0.0f);
    EXPECT_FLOAT_EQ(e.maxDisplayed, 7.5f);
    EXPECT_FLOAT_EQ(e.meanPowerChange, 4.0f / 9.0f);  // eight cells moved by 0.5
    EXPECT_FLOAT_EQ(calm.element.meanDeviation, 0.0f);
    EXPECT_FLOAT_EQ(s.meanAgitation, 10.0f / 9.0f);
    EXPECT_FLOAT_EQ(s.strongestPower, 7.5f);
    EXPECT_FLOAT_EQ(s.strongestDisplayed, 7.5f);
    s.displayInstance = nullptr;
}

TEST_F(ShaderZSystemTest, SampleTakesAQuarterOfTheFourCellsAround) {
    TestElement& patch = Patch(3, 3, 1.0f);
    Swarm({&patch});
    for (int i = 0; i < 9; ++i)
        patch.cells[size_t(i)].displayedPower = float(i + 1);
    // Under (0.5, 0.5): cells (0,0), (1,0), (0,1), (1,1) = 1, 4, 2, 5.
    EXPECT_FLOAT_EQ(patch.element.SamplePowerAt({0.5f, 0, 0.5f, 1}), 3.0f);
    // Under (1.5, 1.5): only (1,1) of the four lies in the sampled range: divided by 4 all the same.
    EXPECT_FLOAT_EQ(patch.element.SamplePowerAt({1.5f, 0, 1.5f, 1}), 5.0f / 4.0f);
    EXPECT_EQ(patch.element.SamplePowerAt({-3, 0, -3, 1}), 0.0f);
}

TEST_F(ShaderZSystemTest, BudgetOfTwoFlatPatches) {
    // Two 4 x 4 patches side by side, 25 points each.
    TestElement& a = Patch(5, 5, 1.0f, {0, 0, 0, 1});
    TestElement& b = Patch(5, 5, 1.0f, {4, 0, 0, 1});
    CShaderZSystem& s = Swarm({&a, &b}, 1.0f);
    EXPECT_FLOAT_EQ(s.config.predatorForceDist, 1.0f);
    EXPECT_FLOAT_EQ(s.config.predatorForceDistSq, 1.0f);
    EXPECT_FLOAT_EQ(s.config.repulseForceDist, 2.0f);
    EXPECT_EQ(s.budget, 48);
    EXPECT_EQ(a.element.share, 24);
    EXPECT_EQ(b.element.share, 24);
    EXPECT_FLOAT_EQ(s.config.factorNumberPoints, 50.0f / 48.0f);
    // The shared edge x = 4 is open on both: a's last column, b's first.
    EXPECT_EQ(a.element.area.neighbourCount, 1);
    EXPECT_EQ(a.element.area.SideCount(), 3u);
    EXPECT_EQ(b.element.area.neighbourCount, 1);
    EXPECT_TRUE(a.element.IsCellOpen(2, 4));
    EXPECT_TRUE(b.element.IsCellOpen(2, 0));
    EXPECT_FALSE(b.element.IsCellOpen(2, 4));
    // Seeding spreads each share over the points.
    EXPECT_EQ(a.element.SeedCreatures(), 24);
    EXPECT_EQ(s.flock.creatureCount, 24);
    EXPECT_EQ(s.FindElementNear({5, 0, 2, 1}), &b.element);
    EXPECT_EQ(s.FindElementNear({20, 0, 2, 1}), &b.element);
    EXPECT_EQ(s.FindElementAt({1, 0.9f, 1, 1}), &a.element);
    EXPECT_EQ(s.FindElementAt({1, 1.1f, 1, 1}), nullptr);
}

TEST_F(ShaderZSystemTest, BudgetShareTruncatesEachPart) {
    // One 7.9 / 1.5 area over two elements: N = 7, shares 3. Density 1, flat 2.5 x 2.1 and 0 x 0 extents.
    TestElement& a = Patch(2, 2, 1.0f, {0, 0, 0, 1});
    TestElement& b = Patch(2, 2, 1.0f, {10, 0, 0, 1});
    CShaderZSystem& s = Swarm({&a, &b}, 1.0f);
    // Widths chosen so that the summed area is 7.9 / 1.5: set the boxes and compute again.
    a.element.worldBox = {{0, 0, 0, 1}, {0, 0, 0, 1}};
    b.element.worldBox = {{0, 0, 0, 1}, {0, 0, 0, 1}};
    s.box = {{0, 0, 0, 1}, {0, 0, 0, 1}};  // no positive extent: the distances stay
    s.config.repulseForceDist = 1.0f;
    s.boidsDensity = 7.9f / 1.5f / 2.0f;
    s.ComputeBudget();
    EXPECT_EQ(s.budget, 7);
    EXPECT_EQ(a.element.share, 3);
    EXPECT_FLOAT_EQ(s.config.repulseForceDist, 1.0f);
    s.boidsDensity = 0.0f;
    s.ComputeBudget();
    EXPECT_EQ(s.budget, 0);
}

TEST_F(ShaderZSystemTest, SplitsWhileBelowBudgetAndRegrowsAfterDeath) {
    TestElement& patch = Patch(5, 5, 1.0f);
    CShaderZSystem& s = Swarm({&patch}, 1.0f);
    s.timeToWaitWhenDead = 10.0f;
    ASSERT_GT(s.budget, 2);
    // A dead swarm: no creature. It waits 10 s, then one creature on the patch at the box centre.
    s.timeSinceSplit = 1.0f;
    s.Regenerate(0.5f);
    EXPECT_TRUE(s.dead);
    EXPECT_FLOAT_EQ(s.regrowCountdown, 9.5f);
    for (int i = 0; i < 20; ++i)
        s.Regenerate(0.5f);
    EXPECT_EQ(s.flock.creatureCount, 0);
    EXPECT_LT(s.regrowCountdown, 0.0f);
    s.Regenerate(0.5f);
    ASSERT_EQ(s.flock.creatureCount, 1);
    EXPECT_FALSE(s.dead);
    EXPECT_FLOAT_EQ(s.flock.creatureHead->position.x, 2.0f);
    EXPECT_FLOAT_EQ(s.flock.creatureHead->power, s.config.maxIntensity);
    // Live now: the next interval splits it, a child of 0.4, the parent halved.
    s.flock.Update(0.1f);
    s.timeSinceSplit = 1.0f;
    s.Regenerate(0.01f);  // 0.01 x 3 < 1: still one split
    EXPECT_EQ(s.flock.creatureCount, 2);
    EXPECT_FLOAT_EQ(s.flock.creatureHead->power, 0.4f);
    EXPECT_FLOAT_EQ(s.timeSinceSplit, 0.01f);
    // Within the interval: nothing.
    s.Regenerate(0.01f);
    EXPECT_EQ(s.flock.creatureCount, 2);
    // Regeneration off: nothing at all.
    s.regenerationAllowed = false;
    s.timeSinceSplit = 1.0f;
    s.Regenerate(0.01f);
    EXPECT_EQ(s.flock.creatureCount, 2);
}

TEST_F(ShaderZSystemTest, InfluenceListHoldsAtMostSixtyFourLights) {
    TestElement& patch = Patch(2, 2, 1.0f);
    CShaderZSystem& s = Swarm({&patch});
    s.lights.assign(70, CShaderZSystem::LightEntry{});
    s.RebuildLightInfluences();
    EXPECT_EQ(s.InfluenceCount(), 64u);
    int walked = 0;
    for (const CShaderZLightInfluence* n = s.Influences(); n; n = n->next)
        ++walked;
    EXPECT_EQ(walked, 64);
    bool logged = false;
    for (const std::string& text : sink.texts)
        if (text.find("more than 64 lights") != std::string::npos) logged = true;
    EXPECT_TRUE(logged);
}

// The swarm's display instance: joining display list 4 places one with the swarm box (its centre, the
// length of its half extents, the box) in the swarm's resolved cell; the field advances and the surface is
// drawn only while the cull has seen it; leaving list 4 gives it back.
class DisplayWorld final : public CShaderZWorld {
  public:
    void* FindPortalCell(CResourceBank*, uint64_t id) override {
        return id == 0x5043454C00000001ull ? &cell : nullptr;
    }
    CSceneryInstance* PlaceDisplayInstance(CShaderZSystem& swarm, const Sphere& s, const Aabb& b,
                                           void* where) override {
        ++placed;
        owner = &swarm;
        sphere = s;
        box = b;
        placedIn = where;
        return full ? nullptr : &instance;
    }
    void ReleaseDisplayInstance(CSceneryInstance* released) override {
        if (released == &instance) ++releases;
    }
    int cell = 0;
    CSceneryInstance instance;
    bool full = false;
    int placed = 0, releases = 0;
    CShaderZSystem* owner = nullptr;
    Sphere sphere = {{0, 0, 0, 0}, 0};
    Aabb box = {{0, 0, 0, 0}, {0, 0, 0, 0}};
    void* placedIn = nullptr;
};

TEST_F(ShaderZSystemTest, TheDisplayInstanceIsPlacedInTheSwarmsCellAndGatesTheField) {
    DisplayWorld world;
    SetShaderZWorld(&world);
    TestElement& patch = Patch(5, 5, 1.0f, {1, 0, 2, 1});
    CShaderZSystem& s = Swarm({&patch});
    s.boxHalf = {2, 0, 2, 1};
    s.portalCell = world.FindPortalCell(nullptr, 0x5043454C00000001ull);
    CManager manager{24, "swarm test"};
    s.SetManager(&manager);
    s.stateFlags |= kEntityEnabled;
    s.AllowDefaultLists();
    ASSERT_TRUE(s.JoinList(CShaderZSystem::kDisplayList));
    EXPECT_EQ(world.placed, 1);
    EXPECT_EQ(world.owner, &s);
    EXPECT_EQ(world.placedIn, &world.cell);
    EXPECT_FLOAT_EQ(world.sphere.centre.x, 3.0f);
    EXPECT_FLOAT_EQ(world.sphere.centre.z, 4.0f);
    EXPECT_FLOAT_EQ(world.sphere.radius, std::sqrt(8.0f));
    EXPECT_FLOAT_EQ(world.box.max.x, 5.0f);
    EXPECT_EQ(s.displayInstance, &world.instance);
    ASSERT_NE(s.flock.Spawn({3, 0, 4, 1}, kVec4Zero, kBoidCreature, &s.config, -1, 1), nullptr);
    CShaderZCell& centre = patch.element.cells[2 * 5 + 2];
    // Not seen by the last cull: the field stays where it was.
    s.PostUpdate();
    EXPECT_EQ(centre.displayedPower, -1.0f);
    EXPECT_FALSE(s.DisplayVisible());
    // Seen: the first update jumps to the creature's power.
    world.instance.visible = 1;
    s.PostUpdate();
    EXPECT_TRUE(s.DisplayVisible());
    EXPECT_FLOAT_EQ(centre.displayedPower, 1.0f);
    ASSERT_TRUE(s.LeaveList(CShaderZSystem::kDisplayList));
    EXPECT_EQ(world.releases, 1);
    EXPECT_EQ(s.displayInstance, nullptr);
    // The update list takes no display instance.
    ASSERT_TRUE(s.JoinList(CShaderZSystem::kUpdateList));
    EXPECT_EQ(world.placed, 1);
    ASSERT_TRUE(s.LeaveList(CShaderZSystem::kUpdateList));
    // An empty pool: no instance, logged, and nothing drawn.
    world.full = true;
    sink.texts.clear();
    ASSERT_TRUE(s.JoinList(CShaderZSystem::kDisplayList));
    EXPECT_EQ(s.displayInstance, nullptr);
    EXPECT_FALSE(s.DisplayVisible());
    EXPECT_TRUE(std::any_of(sink.texts.begin(), sink.texts.end(), [](const std::string& t) {
        return t.find("no scenery instance left") != std::string::npos;
    }));
    ASSERT_TRUE(s.LeaveList(CShaderZSystem::kDisplayList));
    EXPECT_EQ(world.releases, 1);
    s.SetManager(nullptr);
    SetShaderZWorld(nullptr);
}

// Init without a bank: an element it cannot find and a cell no bank holds are logged and left out, the box
// keeps its centre and half extents, and the saved-state rule applies. Term lets go of everything.
TEST_F(ShaderZSystemTest, InitLeavesOutWhatItCannotFindAndTermLetsGoOfEverything) {
    DisplayWorld world;
    SetShaderZWorld(&world);
    CShaderZSystem s;
    s.name = "Lone";
    s.classDesc = &CShaderZSystem::s_ClassDesc;
    IdItem missing[1] = {{0x535A454C000000FFull, nullptr}};
    s.elementIds = IdArray{1, 1, missing};
    s.portalCellId = 0x5043454C00000002ull;
    s.box = {{0, 0, 0, 1}, {2, 4, 6, 1}};
    s.options = kEntityOptionSaved;
    s.Init();
    EXPECT_EQ(s.Element(0), nullptr);
    EXPECT_EQ(s.portalCell, nullptr);
    auto logged = [&](const char* text) {
        return std::any_of(sink.texts.begin(), sink.texts.end(),
                           [&](const std::string& t) { return t.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(logged("element 535A454C000000FF not found"));
    EXPECT_TRUE(logged("portal cell 5043454C00000002 not found"));
    EXPECT_EQ(s.boxCentre.x, 1.0f);
    EXPECT_EQ(s.boxCentre.y, 2.0f);
    EXPECT_EQ(s.boxCentre.z, 3.0f);
    EXPECT_EQ(s.boxHalf.x, 1.0f);
    EXPECT_EQ(s.boxHalf.y, 2.0f);
    EXPECT_EQ(s.boxHalf.z, 3.0f);
    EXPECT_EQ(s.stateFlags & kEntitySaved, kEntitySaved);
    EXPECT_EQ(s.budget, 0);
    // The cell the world knows is found.
    s.portalCellId = 0x5043454C00000001ull;
    s.Init();
    EXPECT_EQ(s.portalCell, &world.cell);
    s.lights = {{7, &s, 2.0f, 3}};
    s.attract.ambience = &world;
    s.repulse.ambience = &world;
    s.Term();
    EXPECT_EQ(s.elementIds.items[0].id, 0u);
    EXPECT_EQ(s.portalCellId, 0u);
    EXPECT_EQ(s.portalCell, nullptr);
    EXPECT_EQ(s.lights[0].id, 0u);
    EXPECT_EQ(s.lights[0].light, nullptr);
    EXPECT_EQ(s.attract.ambience, nullptr);
    EXPECT_EQ(s.repulse.ambience, nullptr);
    s.elementIds = IdArray();
    SetShaderZWorld(nullptr);
}

// A disabling with the body applies the entity's saved-state rule again, and never touches the body bit.
TEST_F(ShaderZSystemTest, RespawnAppliesTheSavedStateRuleAgain) {
    TestElement& patch = Patch(2, 2, 1.0f);
    CShaderZSystem& s = Swarm({&patch});
    struct Case {
        uint32_t options;
        uint32_t stateBefore;
        uint32_t saved;
    } cases[] = {{kEntityOptionSaved, 0, kEntitySaved},
                 {0, kEntitySaved, 0},
                 {kEntityOptionSaved | kEntityOptionCinematicLists, 0, kEntitySaved}};
    for (const Case& c : cases) {
        s.options = c.options;
        s.stateFlags = c.stateBefore;
        s.Respawn();
        EXPECT_EQ(s.stateFlags & kEntitySaved, c.saved) << c.options;
        EXPECT_EQ(s.stateFlags & kEntityBodyInWorld, 0u) << c.options;
        s.stateFlags ^= kEntitySaved;
        s.ApplyStateRule();
        EXPECT_EQ(s.stateFlags & kEntitySaved, c.saved) << c.options;
    }
}

// ---- Drawing ------------------------------------------------------------------------------------------

class ShaderZDrawingTest : public ShaderZSystemTest {
  protected:
    ShaderZDrawingTest() {
        manager.Init(2, 1 << 16, 1 << 14);
        batch.Create();
        batch.SetEnabled(true);
        batch.BeginParticleBatch();
    }
    std::vector<CShaderZVertex> Written() {
        std::vector<CShaderZVertex> out(manager.VertexBytesUsed() / sizeof(CShaderZVertex));
        std::memcpy(out.data(), manager.EditFrame().vertices, out.size() * sizeof(CShaderZVertex));
        return out;
    }
    static CShaderZSample At(float x, float z, float value) {
        CShaderZSample s;
        s.position = {x, 0, z, 1};
        s.value = value;
        return s;
    }
    oxGfxGenericDisplayListManager manager;
    CGenericDisplayList batch{manager, BatchLayout::H};
};

TEST_F(ShaderZDrawingTest, UnevenQuadSplitsIntoFourAveragedSubQuads) {
    TestElement& patch = Patch(2, 2, 1.0f);
    CShaderZSystem& s = Swarm({&patch});
    s.strongestDisplayed = 2.0f;
    // Defaults: one split level, flat within 1.0, no raising.
    patch.element.Polygonise(batch, 0, At(0, 0, 2), At(0, 1, 0), At(1, 0, 0), At(1, 1, 0));
    const std::vector<CShaderZVertex> v = Written();
    ASSERT_EQ(v.size(), 16u);
    const float values[16] = {2, 1, 1, 0.5f, 1, 0.5f, 0, 0, 1, 0, 0.5f, 0, 0.5f, 0, 0, 0};
    for (size_t i = 0; i < 16; ++i) {
        // Pushed along the normal (up) by (value - 0.5) x 0.05.
        EXPECT_FLOAT_EQ(v[i].position[1], (values[i] - 0.5f) * 0.05f) << i;
        EXPECT_EQ(v[i].colour[2], uint8_t(values[i] / 2.0f * 255.0f)) << i;
    }
    // The second sub-quad starts at the middle of a and c.
    EXPECT_FLOAT_EQ(v[4].position[0], 0.5f);
    EXPECT_FLOAT_EQ(v[4].position[2], 0.0f);
}

TEST_F(ShaderZDrawingTest, FlatQuadIsOneStripAndNonPositiveSubQuadsAreSkipped) {
    TestElement& patch = Patch(2, 2, 1.0f);
    Swarm({&patch});
    patch.element.Polygonise(batch, 0, At(0, 0, 1), At(0, 1, 1), At(1, 0, 0.5f), At(1, 1, 0.5f));
    EXPECT_EQ(Written().size(), 4u);
    EXPECT_FLOAT_EQ(Written()[0].position[1], 0.025f);  // value 1.0 with ratio 0.05
    // A sub-quad of four non-positive values writes nothing: 12 vertices.
    patch.element.Polygonise(batch, 0, At(0, 0, 2), At(0, 1, -1), At(1, 0, -1), At(1, 1, -1));
    EXPECT_EQ(Written().size(), 16u);
    // All corners 0 or less: nothing.
    patch.element.Polygonise(batch, 0, At(0, 0, 0), At(0, 1, 0), At(1, 0, 0), At(1, 1, 0));
    EXPECT_EQ(Written().size(), 16u);
}

TEST_F(ShaderZDrawingTest, RaisedDifferenceKeepsTheSignOfANegativeBase) {
    TestElement& patch = Patch(2, 2, 1.0f);
    Swarm({&patch});
    patch.element.deltaRaisedPower = 0.5f;
    patch.element.deltaMultiply = 1.0f;
    // mid(a, b) of 0 and 4: 2 + (0 - 4)^0.5, taken as -(4^0.5): 0; the centre likewise 2 - 2 = 0. The two
    // sub-quads along a and c are then all 0 and skipped; the two along b and d are drawn.
    patch.element.Polygonise(batch, 0, At(0, 0, 0), At(0, 1, 4), At(1, 0, 0), At(1, 1, 4));
    const std::vector<CShaderZVertex> v = Written();
    ASSERT_EQ(v.size(), 8u);
    EXPECT_FLOAT_EQ(v[0].position[1], (0.0f - 0.5f) * 0.05f);  // mid(a, b)
    EXPECT_FLOAT_EQ(v[1].position[1], (4.0f - 0.5f) * 0.05f);  // b
    EXPECT_FLOAT_EQ(v[2].position[1], (0.0f - 0.5f) * 0.05f);  // the centre
    for (const CShaderZVertex& vertex : v)
        EXPECT_TRUE(vertex.position[1] == vertex.position[1]);  // no NaN
}

TEST_F(ShaderZDrawingTest, VertexCarriesHalvesBytesAndTangents) {
    TestElement& patch = Patch(3, 3, 1.0f, {2, 0, 5, 1});
    CShaderZSystem& s = Swarm({&patch});
    s.strongestDisplayed = 0.8f;
    s.meanAgitation = 0.2f;
    patch.element.scroll = 1.5f;
    patch.element.UpdateTangentFrames(3, 3);
    CShaderZSample sample = patch.element.SampleOf(0, 0);
    sample.value = 0.8f;
    CShaderZVertex v;
    patch.element.MakeVertex(sample, v);
    EXPECT_EQ(HalfToFloat(v.texture[0]), 0.0f);  // x - box minimum x
    EXPECT_FLOAT_EQ(v.scroll, 1.5f);
    EXPECT_FLOAT_EQ(v.strongest, 0.8f);
    const uint8_t colour[4] = {0, uint8_t(0.2f / 0.8f * 255.0f), 255, 0};
    EXPECT_EQ(std::memcmp(v.colour, colour, 4), 0);
    // t1 of a grid running along +x with rows along +z: up, as halves 0, 1, 0 and w 1.
    const uint8_t t1[8] = {0x00, 0x00, 0x00, 0x3C, 0x00, 0x00, 0x00, 0x3C};
    EXPECT_EQ(std::memcmp(v.tangent1, t1, 8), 0);
    // No strongest power: the power and agitation bytes are 0.
    s.strongestDisplayed = 0.0f;
    patch.element.MakeVertex(sample, v);
    EXPECT_EQ(v.colour[1], 0);
    EXPECT_EQ(v.colour[2], 0);
}

TEST_F(ShaderZDrawingTest, RaisedInteriorCellTakesTangentsFromItsNeighbours) {
    TestElement& patch = Patch(3, 3, 1.0f);
    Swarm({&patch});
    for (CShaderZCell& cell : patch.cells)
        cell.currentPower = 0.5f;
    patch.cells[4].currentPower = 1.0f;
    patch.cells[7].currentPower = 2.5f;  // the next row's neighbour, raised by 2 x 0.05
    patch.element.UpdateTangentFrames(3, 3);
    const CShaderZCell& centre = patch.cells[4];
    EXPECT_FLOAT_EQ(centre.tangent2.z, 2.0f);
    EXPECT_FLOAT_EQ(centre.tangent2.y, 0.1f);
    // t1 = t2 x (q(1, 2) - q(1, 0)) = (0, 0.1, 2) x (2, 0, 0) = (0, 4, -0.2).
    EXPECT_FLOAT_EQ(centre.tangent1.y, 4.0f);
    EXPECT_FLOAT_EQ(centre.tangent1.z, -0.2f);
    EXPECT_FLOAT_EQ(patch.cells[0].tangent1.y, 1.0f);  // a border cell: the grid's own
}

TEST_F(ShaderZDrawingTest, DrawWritesOnlyQuadsWithEnoughDisplayedPower) {
    TestElement& patch = Patch(3, 3, 1.0f);
    CShaderZSystem& s = Swarm({&patch});
    for (CShaderZCell& cell : patch.cells)
        cell.displayedPower = 0.0f;
    patch.cells[0].displayedPower = 0.5f;  // only the first quad has a corner of 0.1 or more
    s.strongestDisplayed = 0.5f;
    EXPECT_EQ(patch.element.Draw(batch, 3, 3, 0.1f), 4u);
    ASSERT_EQ(batch.Records().size(), 1u);
    EXPECT_EQ(batch.Records()[0]->vertexStride, 44u);
    EXPECT_EQ(Written()[0].colour[2], 255);       // the strongest corner
    EXPECT_FLOAT_EQ(patch.element.scroll, 0.1f);  // (0 + 1) x 0.1
    // A grid size that is not the element's draws nothing.
    EXPECT_EQ(patch.element.Draw(batch, 4, 3, 0.1f), 0u);
}

}  // namespace
