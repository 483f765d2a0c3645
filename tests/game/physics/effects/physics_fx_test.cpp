// Impact effects: the "SFX_PHYSIC" table and its selection, the link curves, the intensity of a resting
// side, merging per id and the retrigger rules, the fixed pools, unloading banks and the held-back step.
#include "game/physics/effects/physics_fx.h"
#include "engine/ai/class_registry.h"
#include "game/ai/manager/ai_manager.h"
#include "game/ai/registry/ai_classes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/math/gameplay_math.h"
#include "game/core/config/game_config.h"
#include "game/objects/entities/entity.h"
#include "game/objects/fx_resource.h"
#include "game/physics/manager/physics_manager.h"
#include "game/resources/banks/resource_bank.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace {

// Builds the binary image that the table loader reads, going from JSON text to a tree to bytes.
// The checks are EXPECT because an ASSERT cannot return from a function with a result; after a
// failed step the remaining ones still run and the image may come back empty.
std::vector<uint8_t> XmbImage(const std::string& json) {
    JsonValue value;
    XmbTree tree;
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(ParseJson(json, &value, &error)) << error;
    EXPECT_TRUE(XmbTreeFromJson(value, &tree, &error)) << error;
    EXPECT_TRUE(WriteXmbImage(tree, false, &image, &error)) << error;
    return image;
}

// std::to_string prints six decimals, so 0.2f becomes "0.200000" and reads back as the same float.
// The tests that sit exactly on a range bound rely on this, so keep new bounds to six decimals or
// fewer.
std::string F(float v) {
    return std::to_string(v);
}

// One intensity group of the full form: its range and one composite with a two-point link.
struct Group {
    // The records are filled by position: {10, 20, 0.25f, 0.75f, 0xF1} is masses 10 to 20,
    // intensities 0.25 to 0.75 and effect 0xF1. The kind is last so that it can be left out.
    float massLow, massHigh, low, high;
    uint64_t effect;
    int kind = 0;  // of the record's one event record
};

// A table of one material record per entry, each with one event record holding one mass group with one
// intensity group (every record of a list has the same layout in a data tree).
std::string TableJson(const std::vector<std::pair<int, Group>>& records) {
    std::string materials;
    for (const auto& [material, g] : records) {
        if (!materials.empty()) materials += ",";
        char effect[32];
        // The effect goes into the JSON as quoted hex text: 0xF1 becomes 0x00000000000000F1, which
        // is 18 characters and a terminator and so fits the buffer.
        std::snprintf(effect, sizeof effect, "0x%016llX", static_cast<unsigned long long>(g.effect));
        materials +=
            R"({"children": [{"name": "MaterialID", "type": "SINT32", "value": )" + std::to_string(material) +
            R"(}, {"name": "PhysicsEventsList", "type": "Ev", "array": true, "values": [{"children": [
            {"name": "PhysicsEventId", "type": "SINT32", "value": )" +
            std::to_string(g.kind) + R"(},
            {"name": "MassGroupList", "type": "Mg", "array": true, "values": [{"children": [
              {"name": "fMassLowRange", "type": "FLOAT", "value": )" +
            F(g.massLow) + R"(}, {"name": "fMassHightRange", "type": "FLOAT", "value": )" + F(g.massHigh) +
            R"(},
              {"name": "IntensityGroupList", "type": "Ig", "array": true, "values": [{"children": [
                {"name": "fLowIntensityRange", "type": "FLOAT", "value": )" +
            F(g.low) + R"(}, {"name": "fHighIntensityRange", "type": "FLOAT", "value": )" + F(g.high) + R"(},
                {"name": "FxCompositeList", "type": "Co", "array": true, "values": [{"children": [
                  {"name": "FxHashcode", "type": "H", "children": [{"name": "Value", "type": "UINT64", "value": ")" +
            effect + R"("}]},
                  {"name": "PhysicLinkList", "type": "Li", "array": true, "values": [{"children": [
                    {"name": "nPhysicsVariableID", "type": "SINT32", "value": 0},
                    {"name": "TargetVariableHashcode", "type": "H", "children": [{"name": "Value", "type": "UINT64", "value": 77}]},
                    {"name": "CurvePointList", "type": "Cp", "array": true, "values": [
                      {"children": [{"name": "fX", "type": "FLOAT", "value": 0}, {"name": "fY", "type": "FLOAT", "value": 0.5}]},
                      {"children": [{"name": "fX", "type": "FLOAT", "value": 5}, {"name": "fY", "type": "FLOAT", "value": 1}]}]}]}]}]}]}]}]}]}]}]}]}]})";
    }
    return R"({"name": "SFX_PHYSIC", "type": "T", "children": [{"name": "MaterialList", "type": "Ma", "array": true, "values": [)" +
           materials + "]}]}";
}

// Loads a table that stays valid after the call. The caller sets `minimum` before the call, since
// loading lowers the value it finds rather than starting from one of its own.
CPhysicsFXTable ReadTable(const std::string& json, float& minimum, bool shortForm = false) {
    // When the outer vector grows, the inner vectors are moved and keep their heap buffers, so
    // tables from earlier calls still point at live bytes. A local image would leave the returned
    // table dangling.
    static std::vector<std::vector<uint8_t>> images;  // the table's nodes point into the image
    images.push_back(XmbImage(json));
    CPhysicsFXTable table;
    table.Load(oxXMBNode::InitFromBuffer(images.back().data(), images.back().size()), nullptr, shortForm,
               minimum);
    return table;
}

// Folds a null list and an empty list into 0, which the selection cases use for "nothing
// selected". A test record must therefore not use 0 as its effect.
uint64_t FirstEffect(const std::vector<CPhysicsFXComposite>* list) {
    return list && !list->empty() ? list->front().effect : 0;
}

TEST(PhysicsFXTable, TheFullFormReadsEveryLevelAndLowersTheMinimumIntensity) {
    float minimum = 1.0f;
    const CPhysicsFXTable table = ReadTable(TableJson({{4, {10, 20, 0.25f, 0.75f, 0xF1}}}), minimum);
    ASSERT_EQ(table.materials.size(), 1u);
    const CPhysicsFXMaterial& m = table.materials[0];
    EXPECT_EQ(m.material, 4);
    ASSERT_EQ(m.events.size(), 1u);
    ASSERT_EQ(m.events[0].masses.size(), 1u);
    const CPhysicsFXMassGroup& g = m.events[0].masses[0];
    EXPECT_EQ(g.low, 10.0f);
    EXPECT_EQ(g.high, 20.0f);  // "fMassHightRange"
    ASSERT_EQ(g.intensities.size(), 1u);
    ASSERT_EQ(g.intensities[0].composites.size(), 1u);
    const CPhysicsFXComposite& c = g.intensities[0].composites[0];
    EXPECT_EQ(c.effect, 0xF1u);
    EXPECT_FALSE(c.shortForm);
    // The link comes from the fixed part of TableJson, not from the Group: target 77 with the two
    // points (0, 0.5) and (5, 1).
    ASSERT_EQ(c.links.size(), 1u);
    EXPECT_EQ(c.links[0].target, 77u);
    EXPECT_EQ(c.links[0].points.size(), 2u);
    // The minimum started at 1.0 and the one group's low bound is 0.25, so it drops to 0.25.
    EXPECT_FLOAT_EQ(minimum, 0.25f);
}

TEST(PhysicsFXTable, TheMinimumIntensityStaysAtOneWhenEveryLowBoundIsAbove) {
    float minimum = 1.0f;
    // The table itself is not needed here. The low bounds are 1.5 and 2.0, and neither may raise
    // the 1.0 passed in.
    ReadTable(TableJson({{1, {0, 10, 1.5f, 3.0f, 1}}, {2, {0, 10, 2.0f, 3.0f, 2}}}), minimum);
    EXPECT_EQ(minimum, 1.0f);
}

TEST(PhysicsFXTable, TheShortFormNamesOneCompositeByTheGroupsFx) {
    const std::string json =
        R"({"name": "T", "type": "T", "children": [{"name": "MaterialList", "type": "Ma", "array": true, "values": [
      {"children": [{"name": "MaterialID", "type": "SINT32", "value": 3}, {"name": "PhysicsEventsList", "type": "Ev", "array": true, "values": [
        {"children": [{"name": "PhysicsEventId", "type": "SINT32", "value": 3}, {"name": "MassGroupList", "type": "Mg", "array": true, "values": [
          {"children": [{"name": "fMassLowRange", "type": "FLOAT", "value": 0}, {"name": "fMassHightRange", "type": "FLOAT", "value": 5},
            {"name": "IntensityGroupList", "type": "Ig", "array": true, "values": [
              {"children": [{"name": "fLowIntensityRange", "type": "FLOAT", "value": 0.5}, {"name": "fHighIntensityRange", "type": "FLOAT", "value": 1},
                            {"name": "Fx", "type": "UINT64", "value": 99}]}]}]}]}]}]}]}]}]})";
    float minimum = 1.0f;
    const CPhysicsFXTable table = ReadTable(json, minimum, true);
    // Mass 5 and intensity 1 are both the upper ends of their ranges, so the short form is checked
    // for inclusive bounds as well.
    const auto* list = table.Select(3, 3, 5.0f, 1.0f);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].effect, 99u);
    EXPECT_TRUE((*list)[0].shortForm);
    EXPECT_TRUE((*list)[0].links.empty());
    EXPECT_FLOAT_EQ(minimum, 0.5f);
}

TEST(PhysicsFXTable, BoundsAreInclusiveAndTheFirstMaterialRecordThatYieldsWins) {
    float minimum = 1.0f;
    // Two records of material 5: the first covers masses 0..10, the second 0..100.
    const CPhysicsFXTable table = ReadTable(
        TableJson({{5, {0, 10, 0.2f, 0.8f, 0xA}}, {5, {0, 100, 0.0f, 1.0f, 0xB}}, {6, {1, 2, 0, 1, 0xC}}}),
        minimum);
    // An expected effect of 0 means that Select finds nothing for the case.
    struct Case {
        int32_t material, kind;
        float mass, intensity;
        uint64_t effect;
    };
    // Mass 10 with intensity 0.8 lies inside both records of material 5, so 0xA there shows that
    // list order decides. A record that matches the material but not the mass or intensity does
    // not end the search: mass 10.5 misses 0..10 and goes on to 0..100, giving 0xB.
    const Case cases[] = {
        {5, 0, 0.0f, 0.2f, 0xA},   // both low bounds
        {5, 0, 10.0f, 0.8f, 0xA},  // both high bounds
        {5, 0, 10.5f, 0.5f, 0xB},  // beyond the first record's masses: the second yields
        {5, 0, 5.0f, 0.9f, 0xB},   // beyond the first record's intensities
        {5, 0, 5.0f, 1.01f, 0},    // beyond both
        {5, 3, 5.0f, 0.5f, 0},     // no event record of that kind
        {6, 0, 1.0f, 0.0f, 0xC},  {6, 0, 0.99f, 0.0f, 0}, {7, 0, 1.0f, 0.5f, 0},  // no record of the material
    };
    for (const Case& c : cases)
        EXPECT_EQ(FirstEffect(table.Select(c.material, c.kind, c.mass, c.intensity)), c.effect)
            << c.material << " " << c.kind << " " << c.mass << " " << c.intensity;
}

TEST(PhysicsFXLink, TheCurveInterpolatesBetweenPointsAndHoldsItsEnds) {
    CPhysicsFXLink link;
    link.points = {{0, 0}, {10, 1}, {20, 4}};
    // At x = 5 the curve is halfway from (0, 0) to (10, 1), giving 0.5; at 15 it is halfway from 1
    // to 4, giving 1 + 0.5 * 3 = 2.5. Below 0 and above 20 the end values 0 and 4 hold, with no
    // extrapolation.
    const std::pair<float, float> cases[] = {{5, 0.5f}, {15, 2.5f}, {-1, 0}, {25, 4},
                                             {0, 0},    {10, 1},    {20, 4}};
    for (const auto& [x, y] : cases)
        EXPECT_FLOAT_EQ(link.Evaluate(x), y) << x;
    // One point has no segment to interpolate on, so its y is the answer on either side of it.
    CPhysicsFXLink one;
    one.points = {{3, 7}};
    EXPECT_EQ(one.Evaluate(-100), 7.0f);
    EXPECT_EQ(one.Evaluate(100), 7.0f);
    EXPECT_EQ(CPhysicsFXLink{}.Evaluate(2), 1.0f);  // no points: 1.0, nothing read
}

// ---- The manager, with the banks, the effects and the physics clock replaced ------------------------------

CFxResource s_effect;
// The tests move this clock by hand. It is separate from the seconds passed to Update: the
// retrigger interval follows this clock, while contact records age by Update's argument, so a test
// has to advance the right one.
double s_now = 0.0;
uint32_t s_step = 0;

class PhysicsFXManagerTest : public ::testing::Test {
  protected:
    PhysicsFXManagerTest() {
        fx = std::make_unique<CPhysicsFXManager>();
        // A null bank counts as not loaded, and so does one that is being unloaded.
        fx->isBankLoaded = [](const CResourceBank* b) { return b && !b->IsUnloading(); };
        // Every nonzero effect resolves to the same resource, so the tests tell impacts apart by
        // the player's event and not by the effect it plays.
        fx->findEffect = [](const CPhysicsFXComposite& c) -> const CFxResource* {
            return c.effect ? &s_effect : nullptr;
        };
        fx->physicsTime = [] { return s_now; };
        fx->physicsStep = [] { return s_step; };
        s_now = 0.0;
        s_step = 0;
        // The players stay as started: no effect instance is made here, so the player update would end them.
        savedEnable = g_GameConfig.Audio.EnablePhysicsMecaGenericsFX;
        g_GameConfig.Audio.EnablePhysicsMecaGenericsFX = false;
    }
    // The setting is global and outlives the fixture. Without putting it back, later tests in the
    // same process would run with it switched off.
    ~PhysicsFXManagerTest() override { g_GameConfig.Audio.EnablePhysicsMecaGenericsFX = savedEnable; }

    // Every material 1 impact and breakage at any mass and intensity plays.
    void LoadAnything() {
        // The image is a member because the loaded table keeps pointing into it. Both records are
        // for material 1, the first of kind 0 and the second of kind 3, so a breakage has to get
        // past the first record to find its effect.
        image = XmbImage(TableJson({{1, {0, 1e7f, 0, 100, 0xE1, 0}}, {1, {0, 1e7f, 0, 100, 0xE3, 3}}}));
        fx->LoadGlobalTable(oxXMBNode::InitFromBuffer(image.data(), image.size()), &bank);
    }

    // Makes an event whose two sides are alike, so a test sets just the fields it is about. The
    // time is taken from s_now at the call, so set the clock before making the event.
    CPhysicsImpactEvent Event(int32_t kind, int32_t id, float strength) {
        CPhysicsImpactEvent e;
        e.kind = kind;
        e.id = id;
        e.strength = strength;
        for (CPhysicsImpactSide& side : e.sides) {
            side.material = 1;
            side.mass = 5.0f;
            side.bank = &bank;
        }
        e.time = s_now;
        return e;
    }

    // The strengths of the players in use, by id.
    std::vector<std::pair<int32_t, float>> Playing() const {
        // A player is in use when its flags are nonzero. The result is in slot order, so comparing
        // it with a list also checks which slots the manager filled.
        std::vector<std::pair<int32_t, float>> out;
        for (int32_t i = 0; i < CPhysicsFXManager::kMaxPlayers; ++i)
            if (fx->Player(i).flags) out.push_back({fx->Player(i).event.id, fx->Player(i).event.strength});
        return out;
    }

    std::unique_ptr<CPhysicsFXManager> fx;
    CResourceBank bank, other;
    std::vector<uint8_t> image;
    bool savedEnable = true;
};

TEST_F(PhysicsFXManagerTest, ARestingSideTakesTheMoversSpeedAndTheMoversMassAboveTheRestingMass) {
    LoadAnything();
    CPhysicsImpactEvent e = Event(0, 4, 4.0f);
    e.sides[0].speed = 0.05f;  // at rest (the bound counts as resting)
    e.sides[1].speed = 2.0f;
    e.sides[0].mass = 3.0f;
    e.sides[1].mass = 8.0f;
    // Passing true keeps the id the event carries; the last test shows what false does.
    fx->PlayImpact(e, true);
    ASSERT_EQ(fx->PlayersInUse(), 1);
    const CPhysicsFXPlayer& p = fx->Player(0);
    const float factor = g_PhysicsManager.materialTable.Entry(CPhysicsMaterialTable::EntryOf(1)).impactFactor;
    // The intensity is speed over strength times the material's factor. Side 0 is at rest, so it
    // takes the mover's speed of 2, and both sides come to 2 / 4 = 0.5 times the factor.
    EXPECT_FLOAT_EQ(p.sides[0].intensity, 2.0f / 4.0f * factor);
    EXPECT_FLOAT_EQ(p.sides[1].intensity, 2.0f / 4.0f * factor);
    // The resting side's own mass of 3 is replaced by the mover's 8 plus kRestingMass. The mover
    // keeps its 8.
    EXPECT_FLOAT_EQ(p.event.sides[0].mass, 8.0f + CPhysicsFXManager::kRestingMass);
    EXPECT_FLOAT_EQ(p.event.sides[1].mass, 8.0f);
    EXPECT_TRUE(p.sides[0].active && p.sides[1].active);
    // The count goes up per side, so one impact with both sides playing adds 2.
    EXPECT_EQ(fx->SidesPlayed(), 2u);
}

// A started impact is heard by the AI: its sides' speeds, material factors and owner, its point and its
// strength go into the AI manager's impact table; an impact that plays nothing tells the AI nothing.
TEST_F(PhysicsFXManagerTest, AStartedImpactPostsAnImpactStimulusToTheAi) {
    // The class registries are set up before the game's classes are registered in them, and both
    // come before the AI manager starts. The manager is global, so the test also takes it down at
    // the end.
    Kaim::InitClassRegistries();
    RegisterGameAiClasses();
    g_AiManager.Init();
    g_AiManager.Start();
    LoadAnything();
    CEntity crate;
    CPhysicsImpactEvent e = Event(0, 4, 5.0f);
    e.sides[0].speed = e.sides[1].speed = 10.0f;
    // Both sides have the same owner, so the expected source does not depend on which side the
    // stimulus is taken from.
    e.sides[0].entity = e.sides[1].entity = &crate;
    e.position = {1, 2, 3, 1};
    fx->PlayImpact(e, true);
    ASSERT_EQ(fx->PlayersInUse(), 1);
    const CAiRequestBuffer& game = *g_AiManager.GameSide();
    ASSERT_EQ(game.impactStimuli.count, 1);
    const float factor = g_PhysicsManager.materialTable.Entry(CPhysicsMaterialTable::EntryOf(1)).impactFactor;
    // With strength 5 and speed 10 this is 0.1 times the material factor, so the radius checked
    // below is 1 + 1.5 times the factor.
    const float strength = 5.0f * 0.1f * 10.0f * 0.02f * factor;
    const AiStimulusRecord& r = game.impactStimuli.array[0];
    EXPECT_EQ(r.source, &crate);
    EXPECT_FLOAT_EQ(r.radius, 1.0f + 15.0f * strength);
    EXPECT_EQ(r.position.y, 2.0f);
    EXPECT_EQ(r.hearingFlags, 0x261u);
    CPhysicsImpactEvent none = Event(0, 5, 5.0f);
    none.sides[0].material = none.sides[1].material = 2;  // no effect for material 2
    fx->PlayImpact(none, true);
    // The count stays at the 1 left by the first impact, as the second found no effect for either
    // side.
    EXPECT_EQ(game.impactStimuli.count, 1);
    g_AiManager.Stop();
    g_AiManager.Shutdown();
    g_AiManager.Term();
}

// Which impacts start effects in a frame hangs on when earlier effects ended (their sounds end by the audio
// output's clock): the random draws their effects make come from a stream of their own, so the game's draws
// after them are the ones it would have made without them, and two impacts' effects draw different values.
std::vector<int32_t> s_effectDraws;

TEST_F(PhysicsFXManagerTest, TheEffectsOfAnImpactDrawFromAStreamOfTheirOwn) {
    LoadAnything();
    // Making an effect draws two values, as a particle system's seed and a sound's spread do.
    fx->findEffect = [](const CPhysicsFXComposite& c) -> const CFxResource* {
        s_effectDraws.push_back(Rand15());
        s_effectDraws.push_back(Rand15());
        return c.effect ? &s_effect : nullptr;
    };
    s_effectDraws.clear();
    // Notes the first two values of the seeded stream, then seeds it again to rewind it. If the
    // effects drew from this stream, their four draws would come first and the check after the
    // first impact would see the fifth value.
    SeedRand15(777);
    const int32_t first = Rand15(), second = Rand15();
    SeedRand15(777);
    CPhysicsImpactEvent a = Event(0, 4, 4.0f), b = Event(0, 5, 4.0f);
    a.sides[0].speed = a.sides[1].speed = b.sides[0].speed = b.sides[1].speed = 2.0f;
    fx->PlayImpact(a, true);
    EXPECT_EQ(Rand15(), first) << "the impact's effects moved the game's draws";
    fx->PlayImpact(b, true);
    EXPECT_EQ(Rand15(), second) << "the second impact's effects moved the game's draws";
    ASSERT_EQ(s_effectDraws.size(), 8u);  // two sides of two impacts
    // The first four draws belong to impact a and the last four to b. The size check above must
    // stay an ASSERT, since the iterators would run out of range on a shorter vector.
    EXPECT_NE(std::vector<int32_t>(s_effectDraws.begin(), s_effectDraws.begin() + 4),
              std::vector<int32_t>(s_effectDraws.begin() + 4, s_effectDraws.end()))
        << "each impact's effects drew the same values";
}

TEST_F(PhysicsFXManagerTest, AStrengthOfZeroGivesIntensityZero) {
    LoadAnything();
    CPhysicsImpactEvent e = Event(0, 4, 0.0f);
    // Speed over strength would be 3 / 0 here, which is infinity in floats, so zero needs a case
    // of its own. The table's intensity range starts at 0, so the impact still gets a player.
    e.sides[0].speed = e.sides[1].speed = 3.0f;
    fx->PlayImpact(e, true);
    ASSERT_EQ(fx->PlayersInUse(), 1);
    EXPECT_EQ(fx->Player(0).sides[0].intensity, 0.0f);
    EXPECT_EQ(fx->Player(0).sides[1].intensity, 0.0f);
}

TEST_F(PhysicsFXManagerTest, OnlyTheStrongestImpactOfAnIdPlaysAndEveryBreakagePlays) {
    LoadAnything();
    // Id 1 comes with 2, 5 and 3: a stronger event replaces the queued one and a later weaker one
    // changes nothing, leaving 5.
    for (const auto& [id, strength] :
         std::vector<std::pair<int32_t, float>>{{1, 2.0f}, {1, 5.0f}, {2, 1.0f}, {1, 3.0f}})
        fx->QueueEvent(Event(0, id, strength));
    // Two equal events with the same id would merge if they were ordinary impacts; with
    // kBreakageId both stay in the queue.
    fx->QueueEvent(Event(3, CPhysicsFXManager::kBreakageId, 1.2f));
    fx->QueueEvent(Event(3, CPhysicsFXManager::kBreakageId, 1.2f));
    fx->Update(0.016f);
    // The replaced event for id 1 keeps its place ahead of id 2, and the players are filled in
    // queue order.
    const std::vector<std::pair<int32_t, float>> expected = {
        {1, 5.0f}, {2, 1.0f}, {CPhysicsFXManager::kBreakageId, 1.2f}, {CPhysicsFXManager::kBreakageId, 1.2f}};
    EXPECT_EQ(Playing(), expected);
    EXPECT_EQ(fx->QueuedCount(), 0);
}

TEST_F(PhysicsFXManagerTest, ASecondContactOfAPairWithinAQuarterSecondSharesTheFirstRecordsId) {
    // These addresses point at no real bodies, so AddContact may compare them but must not read
    // through them.
    kit::Body* a = reinterpret_cast<kit::Body*>(0x1000);
    kit::Body* b = reinterpret_cast<kit::Body*>(0x2000);
    kit::Body* c = reinterpret_cast<kit::Body*>(0x3000);
    CPhysicsImpactEvent ab = Event(0, 0, 1.0f), ba = ab, ac = ab;
    ab.sides[0].owner.rigidBody = a;
    ab.sides[1].owner.rigidBody = b;
    ba.sides[0].owner.rigidBody = b;
    ba.sides[1].owner.rigidBody = a;
    ac.sides[0].owner.rigidBody = a;
    ac.sides[1].owner.rigidBody = c;
    const int32_t first = fx->AddContact(ab, 1)->id;
    // The pair matches with its sides swapped, while a pair that shares just one body gets an id
    // of its own.
    EXPECT_EQ(fx->AddContact(ba, 1)->id, first);
    EXPECT_NE(fx->AddContact(ac, 1)->id, first);
    fx->Update(0.2f);
    // The first record is 0.2 s old, still inside the quarter second. The contact shares its id
    // but takes a record of its own, which makes four in use.
    EXPECT_EQ(fx->AddContact(ab, 1)->id, first);
    EXPECT_EQ(fx->ContactsInUse(), 4);
    fx->Update(0.1f);  // the first three are 0.3 s old: freed
    // The fourth record was added after the first update and is 0.1 s old, so it stays until the
    // next update takes it to 0.3 s.
    EXPECT_EQ(fx->ContactsInUse(), 1);
    fx->Update(0.2f);
    EXPECT_EQ(fx->ContactsInUse(), 0);
    // With the earlier records gone there is nothing to share with, so the same pair starts a new
    // id.
    EXPECT_NE(fx->AddContact(ab, 1)->id, first);
}

TEST_F(PhysicsFXManagerTest, WithoutEntitiesAnImpactWithinTheIntervalPlaysOnlyAboveTwiceTheStrength) {
    LoadAnything();
    struct Step {
        double time;
        float strength;
        bool plays;
    };
    // The player of the first impact stays started; each later one is weighed against it (or, once it
    // has played, against the newest player of the id, which is the one found first).
    const Step steps[] = {{0.0, 1.0f, true}, {0.3, 1.9f, false}, {0.5, 2.0f, false}, {0.6, 2.01f, true}};
    uint32_t played = 0;
    for (const Step& s : steps) {
        s_now = s.time;
        CPhysicsImpactEvent e = Event(0, 9, s.strength);
        fx->QueueEvent(e);
        fx->Update(0.0f);
        // SidesPlayed is a running total, so a step has played when the total is higher than after
        // the step before.
        const uint32_t now = fx->SidesPlayed();
        EXPECT_EQ(now > played, s.plays) << s.time;
        played = now;
    }
}

TEST_F(PhysicsFXManagerTest, AfterTheIntervalAnyImpactOfTheIdPlaysAgain) {
    LoadAnything();
    fx->QueueEvent(Event(0, 9, 3.0f));
    fx->Update(0.0f);
    // Just past the default interval, so an impact with a third of the first one's strength plays
    // too. The first player is still in use, which makes two.
    s_now = 0.71;
    fx->QueueEvent(Event(0, 9, 1.0f));
    fx->Update(0.0f);
    EXPECT_EQ(fx->PlayersInUse(), 2);
}

TEST_F(PhysicsFXManagerTest, TheEntitiesRetriggerValuesReplaceTheDefaults) {
    LoadAnything();
    CEntity entity;
    entity.minTimeToAddAnotherHitFx = 0.1f;
    entity.intensityFactorToAddAnotherHitFx = 5.0f;
    CPhysicsImpactEvent e = Event(0, 9, 1.0f);
    e.sides[0].entity = &entity;
    fx->QueueEvent(e);
    fx->Update(0.0f);
    // Starting the effect stores the clock's time in the entity.
    EXPECT_EQ(entity.lastImpactFxTime, 0.0);
    s_now = 0.05;
    // The default factor of two would let 4.0 through against 1.0; the entity's factor of 5 holds
    // it back.
    e.strength = 4.0f;  // within 0.1 s and not above 5 x 1.0
    fx->QueueEvent(e);
    fx->Update(0.0f);
    EXPECT_EQ(fx->PlayersInUse(), 1);
    // The event still carries the time 0.0 it was made with; the clock alone moves. At 0.2 s the
    // default interval would still apply, so playing here shows that the entity's 0.1 s is used.
    s_now = 0.2;  // past 0.1 s
    fx->QueueEvent(e);
    fx->Update(0.0f);
    EXPECT_EQ(fx->PlayersInUse(), 2);
}

TEST_F(PhysicsFXManagerTest, FullPoolsDropTheNewcomerAndLeaveTheOthers) {
    LoadAnything();
    for (int32_t i = 0; i < CPhysicsFXManager::kMaxContacts; ++i) {
        CPhysicsImpactEvent e = Event(0, 0, 1.0f);
        // Each contact gets a different body, so no two of them are the same pair.
        e.sides[0].owner.rigidBody = reinterpret_cast<kit::Body*>(uintptr_t(0x1000 + 16 * i));
        ASSERT_NE(fx->AddContact(e, 1), nullptr) << i;
    }
    CPhysicsImpactEvent extra = Event(0, 0, 1.0f);
    extra.sides[0].owner.rigidBody = reinterpret_cast<kit::Body*>(uintptr_t(0x9000000));
    EXPECT_EQ(fx->AddContact(extra, 1), nullptr);
    EXPECT_EQ(fx->ContactsInUse(), CPhysicsFXManager::kMaxContacts);
    EXPECT_EQ(fx->Contact(0).event.sides[0].owner.rigidBody, reinterpret_cast<kit::Body*>(uintptr_t(0x1000)));

    // The ids all differ, so nothing merges and each event takes a queue place.
    for (int32_t i = 0; i < CPhysicsFXManager::kMaxEvents; ++i)
        ASSERT_TRUE(fx->QueueEvent(Event(3, i, 1.0f)));
    // The newcomer is far stronger than the queued events and is still refused: a full queue does
    // not push out a weaker event.
    EXPECT_FALSE(fx->QueueEvent(Event(3, 5000, 9.0f)));
    EXPECT_EQ(fx->QueuedCount(), CPhysicsFXManager::kMaxEvents);
    EXPECT_EQ(fx->Queued(CPhysicsFXManager::kMaxEvents - 1).id, CPhysicsFXManager::kMaxEvents - 1);
    // Every breakage plays until the players run out: the 129th finds none.
    fx->Update(0.0f);
    EXPECT_EQ(fx->PlayersInUse(), CPhysicsFXManager::kMaxPlayers);
    // The last player holds the event at the same queue position, so the events that find no
    // player are the ones queued last.
    EXPECT_EQ(fx->Player(CPhysicsFXManager::kMaxPlayers - 1).event.id, CPhysicsFXManager::kMaxPlayers - 1);
}

TEST_F(PhysicsFXManagerTest, BanksOfTypesElevenToFifteenMakeNothing) {
    LoadAnything();
    for (uint32_t state = 11; state <= 15; ++state) {
        other.state = state;
        CPhysicsImpactEvent e = Event(3, 1, 1.0f);
        // Side 0 keeps the loaded bank. One side with an unloading bank is enough to stop the
        // whole impact.
        e.sides[1].bank = &other;
        fx->PlayImpact(e, true);
        EXPECT_EQ(fx->PlayersInUse(), 0) << state;
    }
    // The same event with the same bank in the loaded state plays, so it was the state that
    // blocked it above.
    other.state = kBankLoaded;
    CPhysicsImpactEvent e = Event(3, 1, 1.0f);
    e.sides[1].bank = &other;
    fx->PlayImpact(e, true);
    EXPECT_EQ(fx->PlayersInUse(), 1);
}

TEST_F(PhysicsFXManagerTest, UnloadingABankStopsItsPlayersAndFreesItsRecords) {
    LoadAnything();
    CPhysicsImpactEvent mine = Event(3, 1, 1.0f);
    // Just one side uses the bank that goes away, and that has to be enough to drop the event from
    // the players, the queue and the contacts.
    mine.sides[1].bank = &other;
    CPhysicsImpactEvent theirs = Event(3, 2, 1.0f);
    fx->PlayImpact(mine, true);
    fx->PlayImpact(theirs, true);
    fx->QueueEvent(mine);
    fx->QueueEvent(theirs);
    // Different bodies keep the two contacts from being taken for one pair.
    mine.sides[0].owner.rigidBody = reinterpret_cast<kit::Body*>(0x10);
    theirs.sides[0].owner.rigidBody = reinterpret_cast<kit::Body*>(0x20);
    fx->AddContact(mine, 1);
    fx->AddContact(theirs, 1);
    fx->OnBankUnloaded(&other);
    ASSERT_EQ(fx->PlayersInUse(), 1);
    EXPECT_EQ(Playing()[0].first, 2);
    ASSERT_EQ(fx->QueuedCount(), 1);
    EXPECT_EQ(fx->Queued(0).id, 2);
    EXPECT_EQ(fx->ContactsInUse(), 1);
}

TEST_F(PhysicsFXManagerTest, TheNewestStepsEventsWaitForTheNextFlush) {
    LoadAnything();
    s_step = 1;
    CPhysicsImpactEvent older = Event(3, 1, 1.0f);
    older.step = 1;
    fx->QueueEvent(older);
    CPhysicsImpactEvent newer = Event(3, 2, 1.0f);
    newer.step = 2;
    fx->QueueEvent(newer);
    // The queue holds steps 1 and 2. Step 2 is the newest, so this update plays id 1 and keeps id
    // 2 queued.
    fx->Update(0.0f);
    EXPECT_EQ(Playing(), (std::vector<std::pair<int32_t, float>>{{1, 1.0f}}));
    ASSERT_EQ(fx->QueuedCount(), 1);
    EXPECT_EQ(fx->Queued(0).id, 2);
    fx->Update(0.0f);  // no newer step came: the held events play
    EXPECT_EQ(fx->PlayersInUse(), 2);
    EXPECT_EQ(fx->QueuedCount(), 0);
}

TEST_F(PhysicsFXManagerTest, NothingPlaysBeforeTheTableIsLoadedOrForANoEffectEntity) {
    CPhysicsImpactEvent e = Event(3, 1, 1.0f);
    fx->PlayImpact(e, true);
    EXPECT_EQ(fx->PlayersInUse(), 0);
    LoadAnything();
    CEntity silent;
    // The flag on one side's entity silences the whole impact, although side 1 has no entity.
    silent.stateFlags |= 0x80;
    e.sides[0].entity = &silent;
    fx->PlayImpact(e, true);
    EXPECT_EQ(fx->PlayersInUse(), 0);
    // Without the entity the same event plays, which shows that neither the table nor the bank
    // held it back.
    e.sides[0].entity = nullptr;
    fx->PlayImpact(e, false);
    EXPECT_EQ(fx->PlayersInUse(), 1);
    EXPECT_EQ(fx->Player(0).event.id, -1);  // a game-started impact takes a fresh negative id
}

}  // namespace
