// The swarm's targets and ambiences: the touch records, their messages, exposure and death, the pad motor,
// the ripples' and the wave's life, and the attract and repulse volume factors.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/platform/math/gameplay_math.h"
#include "game/lighting/shaderz/shaderz_system.h"
#include "game/lighting/shaderz_element.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/objects_fixture.h"

namespace {

// A target that keeps the codes of the messages it hears (and a death's type).
class HearingEntity final : public CEntity {
  public:
    int32_t HandleMessage(CEntity*, CMsg& message, EntityMsgThunk, BehaviorMsgThunk) override {
        const uint32_t code = message.GetClassInfo().code;
        std::string text(4, ' ');
        for (int i = 0; i < 4; ++i)
            text[size_t(i)] = char(code >> (24 - 8 * i) & 0xFF);
        heard.push_back(text);
        if (auto* die = dynamic_cast<CMsgEntDie*>(&message)) deathType = die->deathType;
        return 1;
    }
    int Count(const char* code) const {
        int n = 0;
        for (const std::string& h : heard)
            n += h == code;
        return n;
    }
    std::vector<std::string> heard;
    int32_t deathType = -1;
};

// The hero, the pad motor and the ambiences' factors as the swarm sets them.
class TargetWorld final : public CShaderZWorld {
  public:
    CEntity* Hero() override { return hero; }
    bool IsDead(CEntity& actor) override { return &actor == dead; }
    void RumbleTouch() override { ++rumbles; }
    void SetAmbienceVolume(void* ambience, float factor) override {
        (void)ambience;
        volumes.push_back(factor);
    }
    CEntity* hero = nullptr;
    CEntity* dead = nullptr;
    int rumbles = 0;
    std::vector<float> volumes;
};

struct Patch {
    explicit Patch(float x0) {
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 5; ++c) {
                points.insert(points.end(), {x0 + float(c), 0.0f, float(r), 1.0f});
                normals.insert(normals.end(), {0.0f, 1.0f, 0.0f, 0.0f});
            }
        cells.resize(25);
        element.name = "Patch";
        element.points = reinterpret_cast<const uint8_t*>(points.data());
        element.pointCount = 25;
        element.normals = reinterpret_cast<const uint8_t*>(normals.data());
        element.normalCount = 25;
        element.cells = cells.data();
        element.cellCount = 25;
    }
    std::vector<float> points, normals;
    std::vector<CShaderZCell> cells;
    CShaderZElement element;
};

class ShaderZTargetsTest : public zorva::test::ObjectModelTest {
  protected:
    ShaderZTargetsTest() {
        SetShaderZWorld(&world);
        BindGameAbsoluteTime(&clock);
        frameTime = 0.1f;
        swarm = std::make_unique<CShaderZSystem>();
        swarm->name = "Test";
        swarm->flags = CShaderZSystem::kRipples;
        swarm->zPowerToDie = 1.0f;
        swarm->timeToWaitBeforeAttacking = 1.0f;
        swarm->perturbationLifeTime = 9.0f;
        first.element.system = swarm.get();
        EXPECT_TRUE(first.element.Init());
        items[0] = {1, &first.element};
        swarm->elementIds = IdArray{1, 1, items};
        swarm->box = first.element.worldBox;
        swarm->flock.Init(swarm.get());
        hero.worldMatrix.r[3] = {2, 0, 2, 1};
        world.hero = &hero;
    }
    ~ShaderZTargetsTest() override {
        swarm->ReleaseTouchRecords();
        swarm.reset();
        BindGameAbsoluteTime(nullptr);
        SetShaderZWorld(nullptr);
    }
    // One frame of contact: flags cleared, the element detects, then the untouched records go.
    void Frame(CEntity& target, bool isHero = true) {
        clock += frameTime;
        for (CShaderZTouchRecord* r = swarm->FirstRecord(); r; r = r->next)
            r->touched = 0;
        first.element.DetectTarget(target, isHero);
        swarm->StepPerturbations(frameTime);
        swarm->DropUntouchedRecords();
    }
    void ShowPower(float value) {
        for (CShaderZCell& cell : first.cells)
            cell.displayedPower = value;
    }
    float clock = 100.0f;
    TargetWorld world;
    Patch first{0.0f};
    IdItem items[2];
    std::unique_ptr<CShaderZSystem> swarm;
    HearingEntity hero;
};

TEST_F(ShaderZTargetsTest, FirstContactMakesTheRecordOnly) {
    ShowPower(1.0f);
    Frame(hero);
    ASSERT_EQ(swarm->RecordCount(), 1u);
    const CShaderZTouchRecord& record = *swarm->FirstRecord();
    ASSERT_NE(record.marker, nullptr);
    EXPECT_EQ(record.marker->kind, kBoidTarget);
    EXPECT_EQ(swarm->flock.targetCount, 1);
    EXPECT_EQ(record.exposure, 0.0f);
    EXPECT_EQ(hero.heard, std::vector<std::string>{"EGIZ"});
    EXPECT_FLOAT_EQ(record.ripple.start, clock + 1.0f);
    // The second frame: the power under him (a quarter of four cells of 1) grows the exposure.
    Frame(hero);
    EXPECT_FLOAT_EQ(swarm->FirstRecord()->exposure, 0.1f);
    EXPECT_EQ(hero.Count("ETOZ"), 1);
    EXPECT_EQ(world.rumbles, 1);
}

TEST_F(ShaderZTargetsTest, TouchUntouchDeathAndExit) {
    swarm->powerToTouch = 1.0f;
    ShowPower(1.0f);  // sampled exactly at PowerToTouchShaderZ: untouch
    Frame(hero);
    Frame(hero);
    EXPECT_EQ(hero.Count("EUTZ"), 1);
    EXPECT_EQ(hero.Count("ETOZ"), 0);
    EXPECT_EQ(world.rumbles, 0);
    ShowPower(6.0f);  // 6 a second: past ZPowerToDie 1 after two frames
    Frame(hero);
    EXPECT_EQ(hero.Count("ETOZ"), 1);
    EXPECT_EQ(hero.Count("EDIE"), 0);  // 0.1 + 0.6
    Frame(hero);
    EXPECT_EQ(hero.Count("EDIE"), 1);
    EXPECT_EQ(hero.deathType, 2);
    Frame(hero);
    EXPECT_EQ(hero.Count("EDIE"), 2);  // again every frame of contact
    // He leaves: the exit message, the record and its marker go.
    hero.worldMatrix.r[3] = {50, 0, 50, 1};
    Frame(hero);
    EXPECT_EQ(hero.Count("EXSZ"), 1);
    EXPECT_EQ(swarm->RecordCount(), 0u);
    EXPECT_EQ(swarm->flock.targetCount, 0);
}

TEST_F(ShaderZTargetsTest, WithoutRipplesNoEnterMessageButStillTheExit) {
    swarm->flags = 0;
    Frame(hero);
    EXPECT_EQ(hero.Count("EGIZ"), 0);
    EXPECT_EQ(swarm->FirstRecord()->ripple.remaining, -1.0f);
    hero.worldMatrix.r[3] = {50, 0, 50, 1};
    Frame(hero);
    EXPECT_EQ(hero.Count("EXSZ"), 1);
}

TEST_F(ShaderZTargetsTest, ADeadNpcIsPassedOverAndANearTargetStartsTheWave) {
    HearingEntity npc;
    npc.worldMatrix.r[3] = {2, 0, 2, 1};
    world.dead = &npc;
    Frame(npc, false);
    EXPECT_EQ(swarm->RecordCount(), 0u);
    // Outside the patch but within 3: the wave, along the way to the patch's centre.
    swarm->flags = CShaderZSystem::kWaves;
    world.dead = nullptr;
    npc.worldMatrix.r[3] = {-2, 0, 2, 1};
    Frame(npc, false);
    EXPECT_EQ(swarm->RecordCount(), 0u);
    EXPECT_FLOAT_EQ(swarm->wave.centre.x, 4.0f);
    EXPECT_EQ(swarm->wave.directional, 1);
    EXPECT_NEAR(swarm->wave.remaining, 9.0f - 0.1f, 1e-5f);
    // Too far: nothing.
    npc.worldMatrix.r[3] = {-4, 0, 2, 1};
    swarm->wave.remaining = 0.0f;
    Frame(npc, false);
    EXPECT_LE(swarm->wave.remaining, 0.0f);
}

TEST_F(ShaderZTargetsTest, EightRecordsAtMostAndTheNinthIsLogged) {
    std::vector<std::unique_ptr<HearingEntity>> npcs;
    for (int i = 0; i < 9; ++i) {
        npcs.push_back(std::make_unique<HearingEntity>());
        npcs.back()->worldMatrix.r[3] = {float(i) * 0.4f + 0.2f, 0, 1, 1};
        first.element.DetectTarget(*npcs.back(), false);
    }
    EXPECT_EQ(swarm->RecordCount(), 8u);
    EXPECT_EQ(npcs[8]->Count("EGIZ"), 0);
    bool logged = false;
    for (const std::string& text : sink.texts)
        logged |= text.find("more than 8 targets") != std::string::npos;
    EXPECT_TRUE(logged);
    swarm->ReleaseTouchRecords();
    EXPECT_EQ(swarm->RecordCount(), 0u);
    EXPECT_EQ(swarm->flock.targetCount, 0);
    EXPECT_EQ(npcs[0]->Count("EXSZ"), 0);  // released without messages
}

TEST(ShaderZPerturbation, RippleOfLifeNineRisesHoldsAndFades) {
    CShaderZPerturbation ripple;
    ripple.amplitude = 5.0f;
    ripple.life = ripple.remaining = 9.0f;
    ripple.start = 10.0f;
    // Before its start nothing moves, and the start stays where it was put.
    ripple.Step(0.5f, 9.5f);
    EXPECT_EQ(ripple.remaining, 9.0f);
    EXPECT_EQ(ripple.start, 10.0f);
    struct Case {
        float remaining, amplitude;
    } cases[] = {{9.0f, 0.0f}, {7.5f, 2.5f}, {6.0f, 5.0f}, {4.5f, 5.0f},
                 {3.0f, 5.0f}, {1.5f, 2.5f}, {0.0f, 0.0f}};
    for (const Case& c : cases) {
        ripple.remaining = c.remaining;
        ripple.Step(0.1f, 11.0f);
        EXPECT_NEAR(ripple.current, c.amplitude, 1e-5f) << c.remaining;
        EXPECT_NEAR(ripple.remaining, c.remaining > 0.0f ? c.remaining - 0.1f : 0.0f, 1e-5f);
    }
    // Radial: amplitude x sin(distance x frequency + phase).
    ripple.current = 2.0f;
    ripple.frequency = 1.0f;
    ripple.phase = 0.0f;
    ripple.centre = {0, 0, 0, 1};
    EXPECT_NEAR(ripple.ValueAt({0, 5, 1.5707964f, 1}, 0.0f), 2.0f, 1e-5f);
    // Directional: along the unit direction, minus the clock.
    CShaderZPerturbation wave = ripple;
    wave.directional = 1;
    wave.centre = {0, 0, 2, 0};
    EXPECT_NEAR(wave.ValueAt({0, 0, 2.0f + 1.5707964f + 1.0f, 1}, 1.0f), 2.0f, 1e-5f);
}

TEST_F(ShaderZTargetsTest, PerturbationsAgeOnceAFrameWithTwoElements) {
    Patch second{4.0f};
    second.element.system = swarm.get();
    ASSERT_TRUE(second.element.Init());
    items[1] = {2, &second.element};
    swarm->elementIds = IdArray{2, 2, items};
    swarm->StartWave({1, 0, 0, 0});
    const float before = swarm->wave.remaining;
    // A frame: both elements run their update, then the perturbations step once.
    clock += 0.1f;
    first.element.MeasureLights(nullptr);
    second.element.MeasureLights(nullptr);
    swarm->StepPerturbations(0.1f);
    EXPECT_NEAR(swarm->wave.remaining, before - 0.1f, 1e-6f);
    swarm->elementIds = IdArray{1, 1, items};  // the second patch goes with this test
}

// The swarm's own frame over two patches: the hero's ripple waits the whole attack delay, then it and the
// wave age by one frame time a frame, not once per patch.
TEST_F(ShaderZTargetsTest, TheFrameAgesPerturbationsOnceWithTwoElements) {
    Patch second{4.0f};
    second.element.system = swarm.get();
    ASSERT_TRUE(second.element.Init());
    items[1] = {2, &second.element};
    swarm->elementIds = IdArray{2, 2, items};
    swarm->classDesc = &CShaderZSystem::s_ClassDesc;
    frameTime = 0.25f;  // exact in floats, as is the clock from 100
    // No record: the wave.
    world.hero = nullptr;
    swarm->StartWave({1, 0, 0, 0});
    for (int frame = 1; frame <= 3; ++frame) {
        clock += frameTime;
        swarm->Manage();
        EXPECT_EQ(swarm->wave.remaining, 9.0f - 0.25f * float(frame)) << frame;
    }
    EXPECT_EQ(swarm->repulseTimer, 0.75f);  // the repulse fade's timer runs with the frame
    // The hero on the first patch (and within reach of the second): his record at the first frame,
    // attacking from 101 + 1.
    world.hero = &hero;
    struct Case {
        float clock, remaining;
    } cases[] = {{101.0f, 9.0f}, {101.25f, 9.0f},  {101.5f, 9.0f}, {101.75f, 9.0f},
                 {102.0f, 9.0f}, {102.25f, 8.75f}, {102.5f, 8.5f}};
    for (const Case& c : cases) {
        clock += frameTime;
        ASSERT_EQ(clock, c.clock);
        swarm->Manage();
        ASSERT_EQ(swarm->RecordCount(), 1u);
        EXPECT_EQ(swarm->FirstRecord()->ripple.start, 102.0f);
        EXPECT_EQ(swarm->FirstRecord()->ripple.remaining, c.remaining) << c.clock;
    }
    EXPECT_EQ(swarm->wave.remaining, 9.0f - 0.75f) << "a wave does not age while a record exists";
    // A frame of no time does nothing at all.
    frameTime = 0.0f;
    swarm->Manage();
    EXPECT_EQ(swarm->FirstRecord()->ripple.remaining, 8.5f);
    // Regeneration is allowed again every frame, unless the flag word turns it off.
    frameTime = 0.25f;
    for (uint32_t flags : {CShaderZSystem::kNoRegeneration, 0u}) {
        swarm->flags = CShaderZSystem::kRipples | flags;
        swarm->Manage();
        EXPECT_EQ(swarm->regenerationAllowed, flags == 0) << flags;
    }
    swarm->elementIds = IdArray{1, 1, items};  // the second patch goes with this test
}

TEST_F(ShaderZTargetsTest, TheAttractAmbienceFollowsThePowerUnderTheHeroUntilHeLeaves) {
    swarm->attract.ambience = &world;
    // Power only on the four cells around the hero at (2, 2).
    ShowPower(0.0f);
    for (int i : {12, 13, 17, 18})
        first.cells[size_t(i)].displayedPower = 6.0f;
    Frame(hero);  // the record only
    EXPECT_TRUE(world.volumes.empty());
    Frame(hero);
    ASSERT_EQ(world.volumes.size(), 1u);
    EXPECT_FLOAT_EQ(world.volumes[0], 0.2f);  // 6 of 0 to 30
    EXPECT_FLOAT_EQ(swarm->FirstRecord()->exposure, 0.6f);
    hero.worldMatrix.r[3] = {50, 0, 50, 1};
    Frame(hero);
    ASSERT_EQ(world.volumes.size(), 2u);
    EXPECT_EQ(world.volumes[1], 0.0f);
}

// While the hero stays, his marker and ripple follow him; a ripple that has faded to its last third is
// raised again to the start of its hold, one that has not is left to run.
TEST_F(ShaderZTargetsTest, ContactKeepsTheRippleOnTheTargetAndRenewsAFadingOne) {
    Frame(hero);
    CShaderZTouchRecord& record = *swarm->FirstRecord();
    ASSERT_NE(record.marker, nullptr);
    record.ripple.start = 0.0f;  // attacking
    struct Case {
        float remaining, after, amplitude;
    } cases[] = {{3.5f, 3.4f, 5.0f}, {3.0f, 5.9f, 5.0f}, {1.0f, 5.9f, 5.0f}};
    for (const Case& c : cases) {
        record.ripple.remaining = c.remaining;
        record.ripple.amplitude = 2.0f;
        record.ripple.frequency = 0.0f;
        hero.worldMatrix.r[3] = {3, 0, 1.5f + c.remaining * 0.1f, 1};
        Frame(hero);
        EXPECT_NEAR(record.ripple.remaining, c.after, 1e-5f) << c.remaining;
        EXPECT_EQ(record.ripple.centre.x, 3.0f);
        EXPECT_EQ(record.ripple.centre.z, hero.worldMatrix.r[3].z);
        EXPECT_EQ(record.marker->position.x, 3.0f);
        EXPECT_EQ(record.marker->position.z, hero.worldMatrix.r[3].z);
        const bool renewed = c.after > c.remaining;
        EXPECT_EQ(record.ripple.amplitude, renewed ? 5.0f : 2.0f) << c.remaining;
        EXPECT_EQ(record.ripple.frequency, renewed ? 1.0f : 0.0f) << c.remaining;
        EXPECT_EQ(record.ripple.life, 9.0f);
    }
}

TEST_F(ShaderZTargetsTest, RippleRaisesTheDisplayTargetOfPoweredOpenCells) {
    Frame(hero);
    CShaderZTouchRecord& record = *swarm->FirstRecord();
    record.ripple.start = 0.0f;  // already attacking
    record.ripple.current = 1.0f;
    record.ripple.frequency = 0.0f;
    record.ripple.phase = 1.5707964f;  // sin = 1 everywhere
    for (CShaderZCell& cell : first.cells)
        cell.currentPower = cell.displayedPower = 0.5f;
    first.element.UpdatePower(0.0f);
    EXPECT_FLOAT_EQ(first.cells[2 * 5 + 2].displayTarget, 1.0f);  // open: no creature, the ripple
    EXPECT_FLOAT_EQ(first.cells[0].displayTarget, 0.0f);          // a closed corner
}

TEST(ShaderZAmbiences, AttractFollowsThePowerAndRepulseHoldsThenFades) {
    TargetWorld world;
    SetShaderZWorld(&world);
    CShaderZAmbienceAttract attract;
    attract.Follow(15.0f);  // no ambience: nothing
    EXPECT_TRUE(world.volumes.empty());
    attract.ambience = &world;
    for (float power : {15.0f, 45.0f, -3.0f})
        attract.Follow(power);
    EXPECT_EQ(world.volumes, (std::vector<float>{0.5f, 1.0f, 0.0f}));
    world.volumes.clear();
    CShaderZAmbienceRepulse repulse;
    repulse.ambience = &world;
    float timer = 0.0f;  // just launched at 1.0
    for (int i = 0; i < 8; ++i)
        repulse.Advance(timer, 0.25f);
    EXPECT_TRUE(world.volumes.empty());  // held through 2 s
    repulse.Advance(timer, 0.25f);
    repulse.Advance(timer, 0.25f);
    ASSERT_EQ(world.volumes.size(), 2u);
    EXPECT_FLOAT_EQ(world.volumes[0], 0.75f);
    EXPECT_FLOAT_EQ(world.volumes[1], 0.5f);
    repulse.Advance(timer, 0.25f);
    repulse.Advance(timer, 0.25f);
    EXPECT_FLOAT_EQ(world.volumes.back(), 0.0f);  // 0 from 3 s on
    // No fade: past the hold the factor stays at 1.
    world.volumes.clear();
    repulse.fadeOutDuration = 0.0f;
    timer = 0.0f;
    repulse.Advance(timer, 3.0f);
    EXPECT_TRUE(world.volumes.empty());
    repulse.Advance(timer, 0.5f);
    EXPECT_EQ(world.volumes, std::vector<float>{1.0f});
    // An id of 0 resolves to nothing.
    repulse.id = 0;
    repulse.Resolve(nullptr);
    EXPECT_EQ(repulse.ambience, nullptr);
    SetShaderZWorld(nullptr);
}

}  // namespace
