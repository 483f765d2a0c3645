// Gas jets: the parameter block and its defaults, the largest reach, the emission credit, the spheres'
// phases and steps, their brushes for the fire system, the effect pairs' values, the reach ray, the
// collision matrix and the saved requests.
#include "game/effects/gas/gas_generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/fx/effects/fx_types.h"
#include "engine/platform/memory/memlib.h"
#include "engine/platform/xmb/xmb_node.h"
#include "game/core/progress/chunk_stream.h"
#include "game/fire/fire_brush.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/behaviors/behavior_services.h"
#include "tests/engine/fx/particles/prt_fixture.h"
#include "tests/support/json_tree.h"

namespace zorva::test {
namespace {

using Tree = JsonTree;

// An empty tree must leave the defaults standing, so Read may write a field when its key is found
// and must not reset it otherwise. The reach, emission and brush tests below build on the same
// defaults, so changing one here shifts their worked numbers too.
TEST(GasParams, AbsentKeysKeepTheirDefaultsAndGivenOnesAreRead) {
    Tree empty(R"({"name": "Root", "type": "Root", "children": []})");
    CGasGeneratorParams defaults;
    defaults.Read(empty.Root());
    EXPECT_EQ(defaults.maxNbGeneratedPerSecond, 30);
    EXPECT_FLOAT_EQ(defaults.lifeForceAdd, 6.0f);
    EXPECT_FLOAT_EQ(defaults.gravity, -8.0f);
    EXPECT_FLOAT_EQ(defaults.apertureMin, -0.2f);
    EXPECT_FLOAT_EQ(defaults.apertureMax, 0.2f);
    EXPECT_FLOAT_EQ(defaults.life.powerMin, 1024.0f);
    EXPECT_FLOAT_EQ(defaults.life.radiusMax, 0.5f);
    EXPECT_EQ(defaults.gasCollisionFx, 0u);
    EXPECT_EQ(defaults.compLight.lightId, 0u);

    // Each entry tries a different conversion: a switch of 2, one aperture value that becomes a
    // symmetric pair, ranges with one end given, a 64-bit id written as a hex string, an id given
    // as a 32-bit integer, and a nested light reference.
    Tree given(
        R"({"name": "Root", "type": "Root", "children": [)"
        R"({"name": "EnabledAtStart", "type": "SINT32", "value": 2},)"
        R"({"name": "Aperture", "type": "FLOAT", "value": 0.5},)"
        R"({"name": "Life", "type": "Phase", "children": [{"name": "Time", "type": "Range", "children": [)"
        R"({"name": "RangeMax", "type": "FLOAT", "value": 0.9}]}]},)"
        R"({"name": "InitialForce", "type": "Range", "children": [)"
        R"({"name": "RangeMin", "type": "FLOAT", "value": 4}]},)"
        R"({"name": "GasCollisionFx", "type": "UINT64", "value": "0x4658495800000001"},)"
        R"({"name": "FireCollisionFx", "type": "SINT32", "value": 7},)"
        R"({"name": "CompLight", "type": "LightRef", "children": [)"
        R"({"name": "LightFlags", "type": "LightFlags", "children": [{"name": "Flags", "type": "UINT32", "value": 1}]},)"
        R"({"name": "Light", "type": "UINT64", "value": "0x454E5400000000B4"}]}]})");
    CGasGeneratorParams p;
    p.Read(given.Root());
    // The tree holds 2, so the switch is reduced to 0 or 1 and not copied as it stands.
    EXPECT_EQ(p.enabledAtStart, 1);
    // A single Aperture of 0.5 sets both ends, -0.5 and 0.5, replacing the default pair of -0.2
    // and 0.2.
    EXPECT_FLOAT_EQ(p.apertureMin, -0.5f);
    EXPECT_FLOAT_EQ(p.apertureMax, 0.5f);
    EXPECT_FLOAT_EQ(p.life.timeMin, 0.4f) << "the range's other end keeps its value";
    EXPECT_FLOAT_EQ(p.life.timeMax, 0.9f);
    EXPECT_FLOAT_EQ(p.initialForceMin, 4.0f);
    EXPECT_FLOAT_EQ(p.initialForceMax, 12.0f);
    EXPECT_EQ(p.gasCollisionFx, 0x4658495800000001ull);
    EXPECT_EQ(p.fireCollisionFx, 7u) << "another scalar is converted";
    EXPECT_EQ(p.compLight.flags, 1u);
    EXPECT_EQ(p.compLight.lightId, 0x454E5400000000B4ull);
}

// The reach is the mean of the first and last speed times the flight time, here 1.2 s. With an
// added force of 6 the speed goes from 12 to 12 + 6 x 1.2 = 19.2, so the reach is 15.6 x 1.2 =
// 18.72. An added force of 0 has its own row because the time written as speed change over force
// would be 0 / 0 there.
TEST(GasReach, TheLargestReachFollowsTheForcesAndThePhaseTimes) {
    struct Case {
        float lifeForceAdd, initialForceMax, expected;
    } cases[] = {
        {6.0f, 12.0f, 18.72f},   // (12 + 19.2) x 0.5 x (7.2 / 6)
        {0.0f, 12.0f, 14.4f},    // 12 x 1.2
        {-6.0f, 12.0f, 10.08f},  // slowing down: (12 + 4.8) x 0.5 x 1.2, not its negative
    };
    for (const Case& c : cases) {
        CGasGeneratorParams p;
        p.lifeForceAdd = c.lifeForceAdd;
        p.initialForceMax = c.initialForceMax;
        EXPECT_NEAR(GasMaxReach(p), c.expected, 1e-4f) << c.lifeForceAdd;
    }
}

// Both samples start from the same seed, so they draw the same numbers and the ratio between them
// can be compared exactly. This holds as long as the intensity changes neither the number nor the
// order of the draws.
TEST(GasPhases, HalfIntensityHalvesPowerAndRadiusButNotTime) {
    const CGasPhaseRange range{0.4f, 0.6f, 100.0f, 300.0f, 0.3f, 0.5f};
    SeedGasRandom(11);
    const CGasPhase full = SampleGasPhase(range, 1.0f);
    SeedGasRandom(11);
    const CGasPhase half = SampleGasPhase(range, 0.5f);
    EXPECT_FLOAT_EQ(half.time, full.time);
    EXPECT_FLOAT_EQ(half.power, full.power * 0.5f);
    EXPECT_FLOAT_EQ(half.radius, full.radius * 0.5f);
    EXPECT_GE(full.time, 0.4f);
    EXPECT_LE(full.time, 0.6f);
    // Reversed ends are swapped.
    EXPECT_GE(GasRandomRange(5.0f, 2.0f), 2.0f);
    EXPECT_LE(GasRandomRange(5.0f, 2.0f), 5.0f);
}

// One sphere is stepped by hand through its life. Each step advances the age first and then picks
// the phase from it, so the expected values below use the age after the step. The phases last 0, 1
// and 0.5 s, 1.5 s together.
TEST(GasSphereStep, PowerRisesOverAppearAndAnUsedUpFreeLengthStopsTheSphere) {
    CGasGeneratorParams p;
    CGasSphere s;
    s.appear = {0.0f, 0.0f, 0.0f};
    // The initialiser order of a phase is time, radius, power, as the radius of 0.4 and the power
    // of 1024 checked below show. Swapping the last two would compile without complaint.
    s.life = {1.0f, 0.4f, 1024.0f};
    s.disappear = {0.5f, 0.0f, 0.0f};
    s.direction = {0, 0, 1, 0};
    s.speed = 10.0f;
    s.freeLength = 100.0f;
    ASSERT_TRUE(StepGasSphere(s, p, 0.1f, 0));
    EXPECT_FLOAT_EQ(s.power, 1024.0f) << "an appear time of 0 is at the life power at once";
    EXPECT_FLOAT_EQ(s.speed, 10.6f);
    // The speed is raised before the move: 10 + 6 x 0.1 = 10.6, and 10.6 x 0.1 = 1.06. Moving
    // first would give 1.0.
    EXPECT_FLOAT_EQ(s.position.z, 1.06f);
    EXPECT_FLOAT_EQ(s.radius, 0.4f);
    // Over the disappear phase the power falls to the disappear power.
    s.age = 1.2f;
    ASSERT_TRUE(StepGasSphere(s, p, 0.05f, 0));
    // The step takes the age from 1.2 to 1.25, which is 0.25 s into a disappear phase of 0.5 s.
    // Half of the power is gone by then, leaving 512.
    EXPECT_NEAR(s.power, 1024.0f * (1.0f - 0.25f / 0.5f), 0.01f);
    // A free length of 0 stops the sphere after its move; then it only sinks by gravity x dt^2.
    CGasSphere stopped = s;
    // The age is set back into the life phase, so that the two steps of this copy end well before
    // the 1.5 s at which a sphere is done.
    stopped.age = 0.1f;
    stopped.freeLength = 0.0f;
    const float z = stopped.position.z;
    ASSERT_TRUE(StepGasSphere(stopped, p, 0.1f, 0));
    EXPECT_GT(stopped.position.z, z);
    EXPECT_FLOAT_EQ(stopped.speed, 0.0f);
    const Vec4 at = stopped.position;
    ASSERT_TRUE(StepGasSphere(stopped, p, 0.1f, 0));
    EXPECT_NEAR(stopped.position.y - at.y, -8.0f * 0.1f * 0.1f, 1e-5f);
    // Once stopped, the sphere no longer gains speed either. If the added force of 6 still
    // applied, this step would raise the speed from 0 to 0.6 and move the sphere 0.06 along z.
    EXPECT_FLOAT_EQ(stopped.position.z, at.z);
    // Past its three phases the sphere is done.
    s.age = 1.9f;
    // An age of 1.95 s lies beyond the 1.5 s of the three phases. The false return is how the
    // caller learns that the sphere has ended.
    EXPECT_FALSE(StepGasSphere(s, p, 0.05f, 0));
}

// The volume passed in is 0.3 + 0.7 x intensity, so at half intensity it is 0.65 while the
// strength is 0.5. The alpha is the reached fraction times the ratio, capped at 1: 0.25 x 8 = 2
// becomes 1. An inactive pair gets zero volume and strength and is marked quiet.
TEST(GasEffects, TheActivePairTakesVolumeAndStrengthAndTheNoLinkAlphaFollowsTheReach) {
    struct Case {
        float intensity;
        bool active;
        float reachFraction, ratio;
        float a, b, spread, alpha;
    } cases[] = {
        {1.0f, true, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
        {0.5f, true, 1.0f, 1.0f, 0.65f, 0.5f, 0.5f, 1.0f},
        {1.0f, false, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f},
        {1.0f, true, 0.25f, 1.0f, 1.0f, 1.0f, 0.25f, 0.25f},  // a hit at a quarter of the reach
        {1.0f, true, 0.25f, 8.0f, 1.0f, 1.0f, 0.25f, 1.0f},   // alpha at most 1
    };
    for (const Case& c : cases) {
        const GasPairValues v = GasEffectPairValues(c.active, 0.3f + 0.7f * c.intensity, c.intensity,
                                                    18.72f * c.reachFraction, 18.72f, c.ratio);
        EXPECT_NEAR(v.a, c.a, 1e-6f) << c.intensity << " " << c.active;
        EXPECT_NEAR(v.b, c.b, 1e-6f);
        // The fraction r comes back apart from the strength b. Their product is compared because
        // that is what SetEffectParams writes as a particle node's spread.
        EXPECT_NEAR(v.b * v.r, c.spread, 1e-6f);
        EXPECT_NEAR(v.c, c.alpha, 1e-6f);
        EXPECT_EQ(v.quiet, !c.active);
    }
}

// With a largest reach of 0 the fraction would be 0 / 0. It has to come out as 0, since a NaN
// would fail both comparisons and spread into the spread and the alpha.
TEST(GasEffects, AJetWithoutReachGivesItsNoLinkEffectNoFraction) {
    const GasPairValues v = GasEffectPairValues(true, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_FLOAT_EQ(v.r, 0.0f);
    EXPECT_FLOAT_EQ(v.c, 0.0f);
}

// The colour comes from f, the sphere's present power over its life power, here 512 / 1024. The
// same f is used three times, so the differences come from the flag and the brush alone.
TEST(GasDebug, TheBoxColourFollowsThePowerAndTheBrush) {
    CGasSphere s;
    s.life.power = 1024.0f;
    s.power = 512.0f;  // f = 0.5: b = 255 - 64 = 191, g = 127
    s.flags = 1u;
    CGasBrush brush;
    s.brush = &brush;
    // Bytes are packed from the lowest up. Bit 0 of the flags inverts the second byte, 255 - 127 =
    // 128 against 127 without it. A sphere with no brush has its second and third bytes exchanged
    // and its top byte lowered from 0xFF to 0x80.
    EXPECT_EQ(GasSphereDebugColour(s), 191u | (255u - 127u) << 8 | 191u << 16 | 0xFFu << 24);
    s.flags = 0u;
    EXPECT_EQ(GasSphereDebugColour(s), 191u | 127u << 8 | 191u << 16 | 0xFFu << 24);
    s.brush = nullptr;
    EXPECT_EQ(GasSphereDebugColour(s), 191u | 191u << 8 | 127u << 16 | 0x80u << 24);
}

// Multiplies a row vector by the upper three rows of the matrix. The translation row is left out
// and w is set to 0, because the vectors turned here are directions and must not be moved.
Vec4 RowTimes(const Vec4& v, const Mat44& m) {
    return {v.x * m.r[0].x + v.y * m.r[1].x + v.z * m.r[2].x,
            v.x * m.r[0].y + v.y * m.r[1].y + v.z * m.r[2].y,
            v.x * m.r[0].z + v.y * m.r[1].z + v.z * m.r[2].z, 0.0f};
}

// The normal is the first argument and the emission direction the second, the reverse of the order
// in the function's name. The position ends up in the fourth row.
TEST(GasEffects, TheCollisionMatrixTurnsTheEmissionDirectionOntoTheNormal) {
    const Vec4 p{1, 2, 3, 1};
    struct Case {
        // In three of the four rows the two vectors are parallel or opposite. Their cross product
        // is zero there, so it gives no rotation axis, and these inputs need handling of their
        // own. The quarter turn is the ordinary case.
        Vec4 n, v;
    } cases[] = {
        {{0, 1, 0, 0}, {0, 1, 0, 0}},   // the same: a translation only
        {{0, 1, 0, 0}, {0, -1, 0, 0}},  // reversed: a half turn
        {{1, 0, 0, 0}, {0, 0, 1, 0}},   // a quarter turn
        {{0, 0, -1, 0}, {0, 0, 1, 0}},  // reversed along z
    };
    for (const Case& c : cases) {
        const Mat44 m = MatrixFromVectorToNormal(c.n, c.v, p);
        const Vec4 turned = RowTimes(c.v, m);
        EXPECT_NEAR(turned.x, c.n.x, 1e-5f);
        EXPECT_NEAR(turned.y, c.n.y, 1e-5f);
        EXPECT_NEAR(turned.z, c.n.z, 1e-5f);
        EXPECT_FLOAT_EQ(m.r[3].y, 2.0f);
        // A unit first row shows that the turn adds no scale, which the turned vector alone would
        // not reveal for the other axes.
        EXPECT_NEAR(m.r[0].x * m.r[0].x + m.r[0].y * m.r[0].y + m.r[0].z * m.r[0].z, 1.0f, 1e-5f)
            << "a rotation";
    }
    // Equal vectors must give an unturned frame, since a spin about the shared direction would
    // still map the vector onto the normal and pass the loop above.
    const Mat44 same = MatrixFromVectorToNormal({0, 1, 0, 0}, {0, 1, 0, 0}, p);
    EXPECT_FLOAT_EQ(same.r[0].x, 1.0f);
    EXPECT_FLOAT_EQ(same.r[1].y, 1.0f);
}

// A world whose reach ray hits at a set fraction, and whose clock moves by a set step.
class ScriptedGasWorld final : public CGasWorld {
  public:
    float FrameTime() const override { return dt; }
    bool CastReach(const Vec4& origin, const Vec4& direction, float length, const void* const* ignore,
                   int32_t ignoreCount, float& fraction, Vec4& point, Vec4& normal) override {
        // The list is recorded before the miss returns, so an empty list afterwards proves that no
        // ray was cast, and not merely that one missed.
        ignored.assign(ignore, ignore + ignoreCount);
        // A negative fraction scripts a miss. The three outputs are then left untouched, so the
        // generator has to bring its own values for a free jet.
        if (hitFraction < 0.0f) return false;
        fraction = hitFraction;
        // The direction is used as given, without normalising. The hit therefore lies at length x
        // fraction from the origin only if the caller passes a unit vector.
        point = {origin.x + direction.x * length * hitFraction, origin.y + direction.y * length * hitFraction,
                 origin.z + direction.z * length * hitFraction, 1.0f};
        normal = {0, 0, -1, 0};
        return true;
    }
    float dt = 0.0f;
    float hitFraction = -1.0f;
    std::vector<const void*> ignored;
};

// A light that records its switch.
class FakeLight final : public CEntity, public IScriptLight {
  public:
    // The byte is handed out by reference, so a write through it and a call to SwitchLightOn or
    // SwitchLightOff both land in the field that the tests read.
    uint8_t& LightEnabledByte() override { return on; }
    uint8_t& LightDirtyByte() override { return dirty; }
    uint32_t LightType() const override { return 0; }
    uint32_t LightFlags() const override { return 0; }
    void MarkLightShapeChanged() override {}
    ScriptLightParams* LightParams() override { return nullptr; }
    void SwitchLightOn() override { on = 1; }
    void SwitchLightOff() override { on = 0; }
    void RefreshLight() override {}
    void RestoreInitialLightParams() override {}
    float LightInfluenceAt(const Vec4&) override { return 0.0f; }
    uint8_t on = 0, dirty = 0;
};

// Resolves a single id, 0x77, to the light a test supplies. Other ids give null, so a wrong id
// shows up as a light that never changes.
class LightWorld final : public CBehaviorWorld {
  public:
    CEntity* FindEntity(CResourceBank*, uint64_t id) override { return id == 0x77 ? light : nullptr; }
    CBehavior* FindSystemBehavior(CEntity*, uint32_t) override { return nullptr; }
    void ActivateCamera(CEntity*, float) override {}
    void DeactivateCamera(CEntity*, float) override {}
    bool IsCameraActive(CEntity*) override { return false; }
    CEntity* light = nullptr;
};

// Sets up what a generator draws on: memory, the scripted world, the brush host and a fixed random
// seed. The generator itself is not initialised here, so a test can still change parameters that
// Init reads.
class GasGeneratorTest : public ::testing::Test {
  protected:
    GasGeneratorTest() {
        EXPECT_TRUE(g_MemoryLib.Init());
        SetGasWorld(&world);
        SetFireBrushHost(&host);
        SeedGasRandom(3);
    }
    // The order matters. The generator is ended while its world and brush host are still set, the
    // pools are destroyed once nothing uses them, and the memory library goes last because it must
    // outlast what was allocated from it.
    ~GasGeneratorTest() override {
        gas.Term();
        SetGasWorld(nullptr);
        SetFireBrushHost(nullptr);
        SetBehaviorWorld(nullptr);
        DestroyGasPools();
        EXPECT_TRUE(g_MemoryLib.Term());
    }
    // The switch and the rate are set before Init, which takes the starting state of the jet from
    // the parameters. Whatever else Init is to see, such as the light reference, must be set
    // before this call.
    void Start(int32_t perSecond = 30) {
        gas.params.enabledAtStart = 1;
        gas.params.maxNbGeneratedPerSecond = perSecond;
        gas.Init(actor);
    }

    // The demo's sparks as a running particle node the jet's effect record holds (the actor's links do
    // not know it).
    oxFxHandle Sparks() {
        // The handle carries the same serial as the node, 7. Node and particle effect are members
        // of the fixture, so the handle stays usable for the whole test. Each call also binds the
        // image anew and clears the node's flags.
        EXPECT_TRUE(prt.Bind(sparksImage));
        node.effect = &prt.effect;
        node.serial = 7;
        node.flags = 0;
        return oxFxHandle{7, &node};
    }

    ScriptedGasWorld world;
    CFireBrushPool host;
    CActorEntity actor;
    CGasGenerator gas;
    PrtImage sparksImage = MakePrtImage(DemoSparksJson());
    PrtInstance prt;
    oxFxParticles node;
};

// Each frame adds 32 x 0.0625 = 2 to the credit, and a sphere is emitted while the credit is above
// 1. Frame one goes 2 to 1 and emits one. Frame two starts from 1 + 2 = 3 and emits two, again
// leaving 1. Both factors are powers of two, so the sums are exact and the edge at 1 is really
// tested.
TEST_F(GasGeneratorTest, ThirtyTwoASecondAtASixteenthOfASecondEmitOneThenTwoAFrame) {
    Start(32);
    world.dt = 0.0625f;
    gas.Update();
    EXPECT_EQ(gas.SphereCount(), 1) << "a credit of exactly 1 waits";
    gas.Update();
    EXPECT_EQ(gas.SphereCount(), 3);
    gas.Update();
    EXPECT_EQ(gas.SphereCount(), 5);
    // The count of living spheres equals the count of all emitted ones, so none has left the list
    // yet.
    EXPECT_EQ(gas.spheresEmitted, 5);
    // Each sphere's brush went to the fire system as a gas brush of eight cells.
    EXPECT_EQ(host.Added(0), 5);
    const CFireBrushState& brush = *gas.newestSphere->brush->fireState;
    EXPECT_EQ(brush.cellCount, 8);
    EXPECT_EQ(brush.kindWord, 4u);
    EXPECT_EQ(brush.owner, &gas);
    EXPECT_EQ(brush.table[0], 4);
    EXPECT_EQ(brush.table[3], 5);
    EXPECT_FLOAT_EQ(brush.material[0], 1024.0f);
    EXPECT_FLOAT_EQ(brush.material[3], 1024.0f / 0.0001f);
    EXPECT_FLOAT_EQ(brush.material[6], 6000.0f);
}

// Spheres are emitted directly, without the credit, once at each intensity. Reseeding before each
// one gives both the same draws, so the intensity is the sole difference.
TEST_F(GasGeneratorTest, AtHalfIntensityASphereFliesAtHalfSpeedWithHalfItsRadiiAndPowersButItsTimes) {
    Start();
    CGasSphere spheres[2];
    const float intensities[2] = {1.0f, 0.5f};
    for (int32_t k = 0; k < 2; ++k) {
        SeedGasRandom(99);
        gas.intensity = intensities[k];
        ASSERT_TRUE(gas.EmitSphere());
        // The sphere is copied by value, because newestSphere points to another sphere after the
        // next emission.
        spheres[k] = *gas.newestSphere;
    }
    EXPECT_FLOAT_EQ(spheres[1].speed, spheres[0].speed * 0.5f);
    EXPECT_FLOAT_EQ(spheres[1].life.radius, spheres[0].life.radius * 0.5f);
    EXPECT_FLOAT_EQ(spheres[1].life.power, spheres[0].life.power * 0.5f);
    EXPECT_FLOAT_EQ(spheres[1].appear.time, spheres[0].appear.time);
    EXPECT_FLOAT_EQ(spheres[1].disappear.time, spheres[0].disappear.time);
    EXPECT_FLOAT_EQ(spheres[1].direction.z, spheres[0].direction.z) << "the same aperture draws";
    // The aperture draws tilt the direction, which must still have length 1, or the tilt would
    // change the distance flown per step.
    EXPECT_NEAR(spheres[0].direction.x * spheres[0].direction.x +
                    spheres[0].direction.y * spheres[0].direction.y +
                    spheres[0].direction.z * spheres[0].direction.z,
                1.0f, 1e-5f);
}

TEST_F(GasGeneratorTest, WithoutTheSwitchAndAtIntensityZeroNothingIsEmittedEvenWhenIgnited) {
    gas.params.enabledAtStart = 0;
    gas.Init(actor);
    gas.igniteRequest = 1;
    // Half a second at the default 30 a second would give a credit of 15 a frame, so a jet that
    // was on would certainly emit.
    world.dt = 0.5f;
    gas.Update();
    gas.Update();
    EXPECT_EQ(gas.SphereCount(), 0);
    EXPECT_FALSE(gas.burning) << "an ignite request burns only an enabled jet";
}

// The first update hits at a quarter of the reach, the second misses. The miss must reset the
// reach, the hit flag and the normal, which returns to +y, so that nothing of the earlier hit
// stays behind.
TEST_F(GasGeneratorTest, TheReachRayIgnoresTheOwnerAndItsHitBecomesTheFreeLength) {
    Start();
    gas.params.gasFxLink.handle = Sparks();
    world.hitFraction = 0.25f;
    world.dt = 0.1f;
    gas.Update();
    EXPECT_NEAR(gas.reach, gas.maxReach * 0.25f, 1e-4f);
    EXPECT_TRUE(gas.hasHit);
    EXPECT_FLOAT_EQ(gas.hitNormal.z, -1.0f);
    ASSERT_EQ(world.ignored.size(), 2u);
    EXPECT_EQ(world.ignored[0], &actor);
    ASSERT_NE(gas.newestSphere, nullptr);
    // The newest sphere was emitted in this same update and already carries the shortened length.
    // The ray therefore has to be cast before the emission, or new spheres would fly with the
    // reach of the frame before.
    EXPECT_NEAR(gas.newestSphere->freeLength, gas.maxReach * 0.25f, 1e-4f);
    world.hitFraction = -1.0f;
    gas.Update();
    EXPECT_FLOAT_EQ(gas.reach, gas.maxReach);
    EXPECT_FALSE(gas.hasHit);
    EXPECT_FLOAT_EQ(gas.hitNormal.y, 1.0f);
}

// A held can asks its jet where its gas meets something: only a running jet's hit counts.
TEST_F(GasGeneratorTest, TheHitOfTheRunningJetIsWhatAHeldCanReads) {
    Start();
    gas.params.gasFxLink.handle = Sparks();
    world.hitFraction = 0.25f;
    world.dt = 0.1f;
    gas.Update();
    Vec4 point{0, 0, 0, 1};
    ASSERT_TRUE(gas.GasReachHit(&point));
    EXPECT_FLOAT_EQ(point.x, gas.hitPoint.x);
    EXPECT_FLOAT_EQ(point.z, gas.hitPoint.z);
    // No update runs between this write and the query, so the hit of the last frame is still
    // stored. GasReachHit has to look at the switch itself and cannot rely on the hit flag.
    gas.enabled = 0;
    EXPECT_FALSE(gas.GasReachHit(&point)) << "a jet switched off hits nothing";
    gas.enabled = 1;
    world.hitFraction = -1.0f;
    gas.Update();
    EXPECT_FALSE(gas.GasReachHit(&point)) << "the jet runs free";
}

// The ray needs an effect to give it an origin and a direction. Without one the scripted hit at
// 0.25 goes unused and the spheres get the largest reach as their free length.
TEST_F(GasGeneratorTest, WithoutALinkedEffectNothingIsMeasuredAndTheFreeLengthStaysTheLargest) {
    Start();
    world.hitFraction = 0.25f;
    world.dt = 0.1f;
    gas.Update();
    EXPECT_TRUE(world.ignored.empty()) << "no ray was cast";
    EXPECT_FLOAT_EQ(gas.reach, gas.maxReach);
    ASSERT_NE(gas.newestSphere, nullptr);
    EXPECT_FLOAT_EQ(gas.newestSphere->freeLength, gas.maxReach);
    // An effect whose emitters all lie at the origin gives no frame either.
    gas.params.gasFxLink.handle = Sparks();
    float* m = prt.effect.Emitter(0).matrix;
    m[12] = m[13] = m[14] = 0.0f;
    gas.Update();
    EXPECT_TRUE(world.ignored.empty());
    EXPECT_FLOAT_EQ(gas.reach, gas.maxReach);
}

TEST_F(GasGeneratorTest, ABurningBrushMakesTheJetBurnAndADeadSphereLeavesAFrameAfterItsBrush) {
    Start();
    world.dt = 0.1f;
    gas.Update();
    gas.Update();
    ASSERT_NE(gas.oldestSphere, nullptr);
    EXPECT_FALSE(gas.burning);
    CFireBrushState& state = *gas.oldestSphere->brush->fireState;
    // The two buffers alternate with the low bit of the sequence number, and the one before the
    // present number holds the latest values. With a sequence of 6 this is (6 - 1) & 1 = 1. The
    // burning count is planted there because that is where the generator looks.
    state.buffers[(state.sequence - 1u) & 1u].burning = 3;
    gas.Update();
    EXPECT_TRUE(gas.burning);
    EXPECT_TRUE(gas.everBurnt);
    // The oldest sphere dies: its brush is queued for removal first, the sphere goes a frame later.
    CGasSphere* oldest = gas.oldestSphere;
    oldest->age = 10.0f;
    const int32_t before = gas.SphereCount();
    gas.igniteRequest = 0;
    // A frame time of 0 adds no credit, so no new sphere can make up for the one that leaves, and
    // the counts can be compared directly.
    world.dt = 0.0f;
    gas.Update();
    EXPECT_EQ(gas.SphereCount(), before);
    // The sphere is still in the list here, so its brush may be read through it. After the next
    // update the old pointer is used for nothing but a comparison of addresses.
    EXPECT_FALSE(oldest->brush->registered);
    EXPECT_EQ(host.Removed(), 1);
    gas.Update();
    EXPECT_EQ(gas.SphereCount(), before - 1);
    EXPECT_NE(gas.oldestSphere, oldest);
}

TEST_F(GasGeneratorTest, TheLightIsOnWhileTheJetBurnsOrMakesWater) {
    FakeLight light;
    LightWorld lights;
    lights.light = &light;
    SetBehaviorWorld(&lights);
    // The light reference has to be in place before Start, because Init already switches the light
    // by the flags.
    gas.params.compLight.flags = 1;
    gas.params.compLight.lightId = 0x77;
    Start();
    EXPECT_EQ(light.on, 1) << "on at start as its flags say";
    world.dt = 0.01f;
    struct Case {
        uint8_t water, ignite;
        // The first row turns off a light that was lit at the start, without fire or water. The
        // third shows that water alone keeps it on after the ignite request is withdrawn, and the
        // last that nothing remains lit once both are gone.
        uint8_t on;
    } cases[] = {{0, 0, 0}, {0, 1, 1}, {1, 0, 1}, {0, 0, 0}};
    for (const Case& c : cases) {
        gas.params.generatingWater = c.water;
        gas.igniteRequest = c.ignite;
        gas.Update();
        EXPECT_EQ(light.on, c.on) << int(c.water) << int(c.ignite);
    }
}

TEST_F(GasGeneratorTest, ABrushFollowsItsSphereInBoxesScaledByTheRadius) {
    Start();
    world.dt = 0.1f;
    gas.Update();
    // A second update is needed because a sphere is not stepped in the frame that emits it.
    gas.Update();
    ASSERT_NE(gas.oldestSphere, nullptr);
    const CGasSphere& s = *gas.oldestSphere;  // stepped once
    ASSERT_NE(s.brush, nullptr);
    const CFireBrushState& state = *s.brush->fireState;
    const CFireBrushState::Buffer& b = state.buffers[(state.sequence - 1u) & 1u];
    const float r = s.radius;
    EXPECT_GT(r, 0.0f);
    // The box reaches half the radius to each side: a radius of 0.4 gives -0.2 to 0.2. The w of
    // the upper corner carries the whole radius, and the world box is the local one moved to the
    // sphere's position.
    EXPECT_FLOAT_EQ(b.localBox[1].x, 0.5f * r);
    EXPECT_FLOAT_EQ(b.localBox[1].z, 0.5f * r);
    EXPECT_FLOAT_EQ(b.localBox[0].z, -0.5f * r);
    EXPECT_FLOAT_EQ(b.localBox[1].w, r);
    EXPECT_FLOAT_EQ(b.worldBox[1].z, s.position.z + 0.5f * r);
    EXPECT_FLOAT_EQ(b.matrix.r[3].z, s.position.z);
    // The corners are the fixed offsets scaled alike on every axis by a draw from the life radius range.
    const float scale = gas.brushCorners[0].x / CGasGenerator::kBrushCorners[0][0];
    EXPECT_GE(scale, 0.3f);
    EXPECT_LE(scale, 0.5f);
    for (int32_t i = 0; i < 8; ++i)
        for (int32_t axis = 0; axis < 3; ++axis)
            EXPECT_FLOAT_EQ((&gas.brushCorners[i].x)[axis], CGasGenerator::kBrushCorners[i][axis] * scale);
    // The addresses are compared: the brush points at the generator's own corner array and holds
    // no copy, so the array must stay in place as long as the brush uses it.
    EXPECT_EQ(state.cellPositions, gas.brushCorners);
}

TEST_F(GasGeneratorTest, TheReachRayLeavesTheEffectsEmitterAlongItsEmissionDirection) {
    // The actor is turned about its x axis and moved, so an origin or a direction left in the
    // nozzle frame would be noticed. The emitter ends up at (1.45, 2.97, 2.71) in the world.
    actor.worldMatrix.r[1] = {0, 0.8f, -0.6f, 0};
    actor.worldMatrix.r[2] = {0, 0.6f, 0.8f, 0};
    actor.worldMatrix.r[3] = {1, 2, 3, 1};
    Start();
    gas.params.gasFxLink.handle = Sparks();
    world.hitFraction = 0.5f;
    world.dt = 0.01f;
    gas.Update();
    // The sparks' emitter sits at (0.45, 0.95, 0.35) of the nozzle frame and emits along its y axis.
    const Vec4 from = {1 + 0.45f, 2 + 0.95f * 0.8f + 0.35f * 0.6f, 3 - 0.95f * 0.6f + 0.35f * 0.8f, 1};
    Vec4 point, direction, local;
    ASSERT_TRUE(GetEffectEmitterFrame(gas.params.gasFxLink.handle, point, direction, local));
    EXPECT_NEAR(point.x, from.x, 1e-5f);
    EXPECT_NEAR(point.y, from.y, 1e-5f);
    EXPECT_NEAR(point.z, from.z, 1e-5f);
    EXPECT_FLOAT_EQ(point.w, 1.0f);
    EXPECT_NEAR(direction.y, 0.3f * 0.8f, 1e-6f) << "the emitter's y axis, scale included";
    EXPECT_NEAR(direction.z, -0.3f * 0.6f, 1e-6f);
    // The local direction comes back with length 1, while the world direction above keeps the
    // emitter's scale of 0.3.
    EXPECT_FLOAT_EQ(local.y, 1.0f);
    const float d = std::sqrt((gas.hitPoint.x - from.x) * (gas.hitPoint.x - from.x) +
                              (gas.hitPoint.y - from.y) * (gas.hitPoint.y - from.y) +
                              (gas.hitPoint.z - from.z) * (gas.hitPoint.z - from.z));
    // The scripted world does not normalise, so this distance also shows that the generator did.
    // Passing on the direction of length 0.3 would put the hit at 0.3 of the expected distance.
    EXPECT_NEAR(d, gas.maxReach * 0.5f, 1e-3f);
    EXPECT_NEAR((gas.hitPoint.y - from.y) / d, 0.8f, 1e-4f);
    EXPECT_NEAR((gas.hitPoint.z - from.z) / d, -0.6f, 1e-4f);
    // An ended effect has no frame.
    node.flags = kFxEnded;
    EXPECT_FALSE(GetEffectEmitterFrame(gas.params.gasFxLink.handle, point, direction, local));
}

// An emitter gives the frame once its translation row, w included, is longer than 1: anywhere but the
// origin.
TEST_F(GasGeneratorTest, AnEmitterAwayFromTheOriginGivesTheFrame) {
    oxFxHandle sparks = Sparks();
    struct Case {
        float x, y, z;
        bool frame;
    } cases[] = {{0, 0, 0, false}, {0.5f, 0, 0, true}, {0, 0.5f, 0, true}, {0, 0, -0.5f, true}};
    for (const Case& c : cases) {
        float* m = prt.effect.Emitter(0).matrix;
        // With w at 1, a zero translation gives a row of length exactly 1, which must not pass. An
        // offset of 0.5 on one axis gives the square root of 1.25, about 1.118, whatever its sign.
        m[12] = c.x, m[13] = c.y, m[14] = c.z, m[15] = 1.0f;
        Vec4 point, direction, local;
        EXPECT_EQ(GetEffectEmitterFrame(sparks, point, direction, local), c.frame) << c.x << c.y << c.z;
        if (c.frame) {
            EXPECT_FLOAT_EQ(point.z, c.z);
        }
    }
    // A particle node without a bound effect has no emission block: its values read as the defaults.
    oxFxParticles unbound;
    const ParticleEmission e = ReadParticleEmission(unbound);
    EXPECT_FLOAT_EQ(e.rate, 1.0f);
    EXPECT_FLOAT_EQ(e.alpha, 1.0f);
}

TEST_F(GasGeneratorTest, TheNoLinkEffectsSpreadAndAlphaFollowTheFractionOfTheReach) {
    struct Case {
        float hitFraction, ratio, spread, alpha;
    } cases[] = {{0.25f, 1.0f, 0.25f, 0.25f}, {0.25f, 6.0f, 0.25f, 1.0f}, {-1.0f, 0.5f, 1.0f, 0.5f}};
    for (const Case& c : cases) {
        Start();
        gas.params.noLinkAlphaRatio = c.ratio;
        gas.params.gasFxNoLink.handle = Sparks();
        world.hitFraction = c.hitFraction;
        world.dt = 0.01f;
        gas.Update();
        const ParticleEmission e = ReadParticleEmission(node);
        EXPECT_FLOAT_EQ(e.rate, 1.0f) << c.hitFraction;
        EXPECT_FLOAT_EQ(e.level, 1.0f) << c.hitFraction;
        EXPECT_NEAR(e.spread, c.spread, 1e-5f) << c.hitFraction << " " << c.ratio;
        EXPECT_NEAR(e.alpha, c.alpha, 1e-5f) << c.hitFraction << " " << c.ratio;
        // Sparks clears the flags in each round, so both bits must have been set by this round's
        // update.
        EXPECT_TRUE(node.flags & kFxParametersLocked);
        EXPECT_TRUE(node.flags & kFxLateUpdate);
        // The generator is ended and started again in every round, and the fixture ends it once
        // more, so Term has to accept a jet that has already ended.
        gas.Term();
        gas.params.gasFxNoLink.handle = {};
    }
}

// The arguments become volume, strength, spread factor and alpha. The strength sets both rate and
// level, and the spread is strength x factor: 0.5 x 0.25 = 0.125. The rows must run in this order,
// because the second expects the volume, rate and alpha that the first left behind.
TEST_F(GasGeneratorTest, EffectValuesGoToEverySoundAndParticleNodeOfARunningEffect) {
    oxFxSound sound;
    sound.serial = 9;
    sound.flags = 0;
    sound.volume = 0.4f;
    oxFxHandle voice{9, &sound};
    oxFxHandle sparks = Sparks();
    struct Case {
        bool enabled;
        float s, x, z, w;
        float volume, rate, level, spread, alpha;
    } cases[] = {
        {true, 0.65f, 0.5f, 0.25f, 0.125f, 0.65f, 0.5f, 0.5f, 0.125f, 0.125f},
        // Negative values keep the volume, the rate and the alpha; the level and spread take them.
        {true, -1.0f, -1.0f, 0.5f, -1.0f, 0.65f, 0.5f, -1.0f, -0.5f, 0.125f},
        // A jet that is off: silent, no emission, alpha 1.
        {false, 0.65f, 0.5f, 0.25f, 0.125f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        gas.enabled = c.enabled;
        gas.SetEffectParams(voice, c.s, c.x, c.z, c.w);
        gas.SetEffectParams(sparks, c.s, c.x, c.z, c.w);
        EXPECT_FLOAT_EQ(sound.volume, c.volume) << c.s;
        EXPECT_TRUE(sound.flags & kFxParametersLocked);
        const ParticleEmission e = ReadParticleEmission(node);
        EXPECT_FLOAT_EQ(e.rate, c.rate) << c.x;
        EXPECT_FLOAT_EQ(e.level, c.level) << c.x;
        EXPECT_FLOAT_EQ(e.spread, c.spread) << c.x;
        EXPECT_FLOAT_EQ(e.alpha, c.alpha) << c.w;
    }
    // An ended instance is left as it is.
    gas.enabled = 1;
    sound.flags = kFxEnded;
    gas.SetEffectParams(voice, 0.9f, 0.9f, 1.0f, 1.0f);
    // The volume is still the 0 of the last row and not the 0.9 just passed, so the ended flag is
    // tested before anything is written.
    EXPECT_FLOAT_EQ(sound.volume, 0.0f);
}

TEST_F(GasGeneratorTest, TheSavedChunkHoldsTheTwoRequestsAndLoadingSetsAllFourFlags) {
    Start();
    gas.enableRequest = 1;
    gas.igniteRequest = 1;
    CChunkWriter stream;
    ASSERT_TRUE(stream.Create(4096));
    gas.SaveState(stream);
    const uint32_t* chunk = stream.FindChunk(nullptr, ChunkTag("CGN"), stream.CurrentChunk());
    ASSERT_NE(chunk, nullptr);
    const uint8_t expected[16] = {0x4E, 0x47, 0x43, 0x01, 0x02, 0x00, 0xC0, 0x00,
                                  0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
    // The raw bytes are compared, which pins the order and width of the saved fields. Saving and
    // loading again would not notice a layout that changed on both sides at once.
    EXPECT_EQ(std::memcmp(chunk, expected, sizeof(expected)), 0);

    CGasGenerator other;
    // This jet starts switched off, so the flags checked after loading can come from the chunk
    // alone. No update runs in between: RestoreState has to set the live state as well as the
    // requests.
    other.params.enabledAtStart = 0;
    other.Init(actor);
    EXPECT_FALSE(other.enabled);
    other.RestoreState(stream);
    EXPECT_TRUE(other.enabled);
    EXPECT_TRUE(other.enableRequest);
    EXPECT_TRUE(other.burning);
    EXPECT_TRUE(other.igniteRequest);
    // The fixture ends its own generator and no other, so the local ones are ended here, before
    // the pools they use are destroyed.
    other.Term();
    // Without the chunk nothing changes.
    CChunkWriter empty;
    ASSERT_TRUE(empty.Create(4096));
    CGasGenerator third;
    third.Init(actor);
    third.RestoreState(empty);
    EXPECT_FALSE(third.enableRequest);
    third.Term();
}

}  // namespace
}  // namespace zorva::test
