/*
 * Drives a burner over fake brushes whose cell counters the tests write by hand, and checks the
 * flags, percentages and lookups it derives from them. Field text becomes an image, Load turns
 * that into brushes through the installed maker, Init resolves them, and Update must run before a
 * changed counter shows in the burner's flags. The brushes and the record of their release live in
 * two globals that the fixture empties for each test. Later tests add a world with effects and
 * light pools, the fire-light table that burners share, and that table's node pool on its own.
 */
#include "game/objects/actors/blood_fire/actor_burner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/entities/entity_world.h"
#include "game/objects/fx_resource.h"
#include "tests/game/objects/actors/actor_fakes.h"
#include "tests/game/objects/objects_fixture.h"

namespace {

using zorva::test::FakeActorWorld;
using zorva::test::FakeBanks;
using zorva::test::ItemTree;
using zorva::test::Root;

// A brush of 10 cells whose counters the test sets; it records what the burner does to it.
class FakeBrush final : public IBurnableBrush {
  public:
    bool Resolve(CResourceBank*) override { return resolves; }
    void Reset() override { ++resets; }
    void Step() override { ++steps; }
    void Detach() override { ++detaches; }
    // Only the mesh id is recorded. The brush itself stays in g_Brushes, so a test can still read
    // its counts after the burner has given it back.
    void Release() override { released->push_back(mesh); }
    void SetBurningEnabled(bool enabled) override { this->enabled = enabled; }
    uint64_t MeshId() const override { return mesh; }
    uint64_t BodyPartId() const override { return part; }
    CBurnCounters Counters() const override { return counters; }

    uint64_t mesh = 0;
    uint64_t part = 0;
    bool resolves = true;
    bool enabled = false;
    int resets = 0, steps = 0, detaches = 0;
    std::vector<uint64_t>* released = nullptr;
    // Ten intact cells of ten. The first five numbers count cells by state, from intact to burnt,
    // and add up to the sixth, the total; counters set by the tests keep to that sum.
    CBurnCounters counters{10, 0, 0, 0, 0, 10, 0.0f, 1.0f};
};

// In order of creation over the whole test: a second Load or a second burner appends here, and
// released brushes keep their index.
std::vector<FakeBrush> g_Brushes;
std::vector<uint64_t> g_Released;

// Each "Burners" element makes the next brush, with its "Mesh" id.
IBurnableBrush* MakeFakeBrush(CResourceBank*, const oxXMBNode& item) {
    FakeBrush& brush = g_Brushes.emplace_back();
    brush.mesh = ReadPropertyU64(item, "Mesh");
    // The offset keeps the two kinds of id apart: mesh 2 is body part 102, so a query that mixed
    // them up would find nothing.
    brush.part = brush.mesh + 100;
    brush.released = &g_Released;
    return &brush;
}

// Gives the brushes the mesh ids 1 to `brushes`. They stand under "then" whatever the type is, so
// a type other than 2 can be loaded with brushes in its data that the burner has to pass over.
std::string BurnerFields(int type, int brushes) {
    std::string list;
    for (int i = 0; i < brushes; ++i)
        list += std::string(i ? ", " : "") + R"({"children": [{"name": "Mesh", "type": "UINT64", "value": )" +
                std::to_string(i + 1) + "}]}";
    return R"({"name": "QualityBurning", "type": "FLOAT", "value": 120.0},
              {"name": "Vibrations", "type": "Vib", "children": [{"name": "Intensity", "type": "FLOAT", "value": 0.5}]},
              {"name": "burnertype", "type": "Cond", "children": [
                {"name": "if", "type": "Kind", "children": [{"name": "v", "type": "SINT32", "value": )" +
           std::to_string(type) + R"(}]},
                {"name": "then", "type": "Brushes", "children": [
                  {"name": "Burners", "type": "Brush", "array": true, "values": [)" +
           list + "]}]}]}";
}

class BurnerTest : public zorva::test::ObjectModelTest {
  protected:
    BurnerTest() {
        g_Brushes.clear();
        // The burner holds pointers to elements of this vector, so it must not reallocate while
        // brushes are in use. Sixteen covers the largest test, which makes eight; a test that
        // needs more has to raise this.
        g_Brushes.reserve(16);
        g_Released.clear();
        SetBurnableBrushMaker(&MakeFakeBrush);
        actor.classDesc = &CActorEntity::s_ClassDesc;
    }
    ~BurnerTest() override {
        // Cleared in the destructor's body because members are destroyed in reverse order:
        // `image`, declared after `burner`, would already be gone when the burner's own destructor
        // ran.
        burner.Clear();
        SetBurnableBrushMaker(nullptr);
    }
    void Load(int type, int brushes) {
        image = ItemTree(BurnerFields(type, brushes));
        burner.Load(nullptr, Root(image));
        burner.Init(actor, nullptr);
    }

    FakeBanks banks;
    FakeActorWorld world;
    CActorEntity actor;
    CActorBurner burner;
    std::vector<uint8_t> image;
};

TEST_F(BurnerTest, KeysAndBrushesOfTypeTwoOnly) {
    Load(1, 2);
    EXPECT_TRUE(burner.brushes.empty());
    EXPECT_FLOAT_EQ(burner.qualityBurning, 120.0f);
    // BurnerFields does not give this key, so 150 is the default, while the 120 above comes from
    // the data. In the same way the vibration's delay and type below are defaults and only its
    // intensity is read.
    EXPECT_FLOAT_EQ(burner.qualityIncrease, 150.0f);
    EXPECT_FLOAT_EQ(burner.vibration.intensity, 0.5f);
    EXPECT_FLOAT_EQ(burner.vibration.delayActive, 0.5f);
    EXPECT_EQ(burner.vibration.type, 1);
    Load(2, 2);
    EXPECT_EQ(burner.burnerType, 2);
    ASSERT_EQ(burner.brushes.size(), 2u);
    EXPECT_EQ(burner.owner, &actor);
    Load(2, 1);  // read again: the earlier brushes are given back first
    EXPECT_EQ(burner.brushes.size(), 1u);
    // Only the two brushes of the second Load are here, last first; the brush of the third Load is
    // still held.
    EXPECT_EQ(g_Released, (std::vector<uint64_t>{2, 1}));
}

// No brush: intact for ever, never ignited, and not burnt out (there is nothing to burn).
TEST_F(BurnerTest, AnEmptyBrushListIsIntactAndNotBurntOut) {
    Load(0, 0);
    for (int i = 0; i < 3; ++i) {
        burner.Update();
        EXPECT_TRUE(burner.allIntact);
        EXPECT_FALSE(burner.allBurnt);
        EXPECT_FALSE(burner.ignited);
    }
    // With no brushes the cell total is 0, and the share must come out as 0, not as the NaN of 0
    // divided by 0.
    EXPECT_FLOAT_EQ(burner.GetOnFirePercentage(), 0.0f);
    EXPECT_FLOAT_EQ(burner.GetBurntPercentage(), 0.0f);
}

TEST_F(BurnerTest, TheIgnitionIsTrueInExactlyOneUpdate) {
    Load(2, 2);
    burner.Update();
    EXPECT_FALSE(burner.ignited);
    // A single cell leaving the intact state, in one brush of two, is enough to ignite the whole
    // burner.
    g_Brushes[1].counters.intact = 9;
    g_Brushes[1].counters.growing = 1;
    int ignitions = 0;
    for (int i = 0; i < 4; ++i) {
        burner.Update();
        // The flag counts as 0 or 1, so the sum shows that it drops again by itself while the cell
        // goes on burning.
        ignitions += burner.ignited;
        if (i == 0) {
            EXPECT_TRUE(burner.ignited);
        }
    }
    EXPECT_EQ(ignitions, 1);
    // One update before the ignition and four in the loop, each stepping the untouched brush as
    // well.
    EXPECT_EQ(g_Brushes[0].steps, 5);
    // An update that finds every cell intact again arms the ignition anew, so the next burning
    // cell sets the flag a second time.
    g_Brushes[1].counters.intact = 10;
    g_Brushes[1].counters.growing = 0;
    burner.Update();
    g_Brushes[1].counters.intact = 9;
    g_Brushes[1].counters.growing = 1;
    burner.Update();
    ASSERT_TRUE(burner.ignited);
    burner.Init(actor, nullptr);
    EXPECT_FALSE(burner.ignited) << "a new start has no ignition yet";
    burner.Update();
    EXPECT_FALSE(burner.allIntact);
    burner.Reset();
    // The fake's Reset only counts its calls and the counters still show a growing cell, so the
    // burner sets this flag itself, without asking the brushes.
    EXPECT_TRUE(burner.allIntact);
    // One reset in total: neither of the two Init calls resets the brushes.
    EXPECT_EQ(g_Brushes[1].resets, 1);
}

// Half and fully burnt: 75 % burnt; the share on fire weighs the brushes by size; mesh queries answer for
// their brush, an unknown mesh is intact and not burnt out.
TEST_F(BurnerTest, PercentagesAndMeshQueries) {
    Load(2, 2);
    g_Brushes[0].counters = {5, 0, 0, 0, 5, 10, 0.25f, 1.0f};
    g_Brushes[1].counters = {0, 2, 4, 2, 12, 20, 0.75f, 1.0f};
    burner.Update();
    // A plain mean of the brushes' own shares: 5 of 10 cells and 12 of 20 give 55. Weighing by
    // size would give 17 of 30, about 56.7.
    EXPECT_FLOAT_EQ(burner.GetBurntPercentage(), (50.0f + 60.0f) / 2.0f);
    // Here the last two counters decide, not the cells: 0.25 against 1.0 gives 75, and 0.75
    // against 1.0 gives 25.
    EXPECT_FLOAT_EQ(burner.GetBurningPercentage(), (75.0f + 25.0f) / 2.0f);
    // The three middle counts are the cells on fire: 2 + 4 + 2 = 8 in the second brush and none in
    // the first, out of 10 + 20 cells.
    EXPECT_FLOAT_EQ(burner.GetOnFirePercentage(), 8.0f * 100.0f / 30.0f);
    EXPECT_FLOAT_EQ(burner.GetMeshBurntPercentage(2), 60.0f);
    EXPECT_FLOAT_EQ(burner.GetMeshBurningPercentage(1), 75.0f);
    EXPECT_FLOAT_EQ(burner.GetMeshBurntPercentage(9), 0.0f);
    EXPECT_TRUE(burner.IsMeshIntact(9));
    EXPECT_FALSE(burner.IsMeshBurntOut(9));
    EXPECT_FALSE(burner.IsMeshIntact(1));
    EXPECT_TRUE(burner.IsBodyPartBurning(102));
    // Part 101 has only intact and burnt cells, so it is not burning, although its mesh reports a
    // burning percentage of 75.
    EXPECT_FALSE(burner.IsBodyPartBurning(101));
    // Five intact cells in the first brush and eight on fire in the second hold this back; each
    // brush has to be wholly burnt.
    EXPECT_FALSE(burner.allBurnt);
    g_Brushes[0].counters = {0, 0, 0, 0, 10, 10, 0.0f, 1.0f};
    g_Brushes[1].counters = {0, 0, 0, 0, 20, 20, 0.0f, 1.0f};
    burner.Update();
    EXPECT_TRUE(burner.allBurnt);
    EXPECT_TRUE(burner.IsMeshBurntOut(1));
    burner.Reset();
    // As with the intact flag, Reset clears this while the fake counters still say fully burnt.
    EXPECT_FALSE(burner.allBurnt);
    burner.EnableBurning();
    EXPECT_TRUE(g_Brushes[1].enabled);
    burner.DisableBurning();
    EXPECT_FALSE(g_Brushes[0].enabled);
}

// One brush that does not resolve: every brush is detached and given back, last first.
TEST_F(BurnerTest, ABrushThatDoesNotResolveEmptiesTheList) {
    // The fixture's Load cannot be used here: the brush must be made to fail after the burner's
    // Load has created it and before Init resolves it.
    image = ItemTree(BurnerFields(2, 3));
    burner.Load(nullptr, Root(image));
    g_Brushes[1].resolves = false;
    burner.Init(actor, nullptr);
    EXPECT_TRUE(burner.brushes.empty());
    EXPECT_EQ(g_Brushes[0].detaches, 1);
    EXPECT_EQ(g_Brushes[2].detaches, 1);
    EXPECT_EQ(g_Released, (std::vector<uint64_t>{3, 2, 1}));
}

// The actor's fire state for the scripts: without a burner an intact actor, with one the burner's answers.
TEST_F(BurnerTest, TheActorAnswersTheScriptsFireQuestionsThroughItsBurner) {
    // A view of the same actor, so the questions asked before and after loading the burner go
    // through one reference.
    const IScriptFireState& fire = actor;
    ScriptFirePart part;
    EXPECT_TRUE(fire.FireIdle());
    EXPECT_FALSE(fire.FireBurnt());
    EXPECT_FALSE(fire.FindFirePart(1, part));
    image = ItemTree(R"({"name": "Burner", "type": "BurnerDesc", "array": true, "values": [{"children": [)" +
                     BurnerFields(2, 1) + "]}]}");
    actor.Load(nullptr, Root(image));
    ASSERT_NE(actor.burner, nullptr);
    actor.Init();
    g_Brushes[0].counters = {0, 0, 3, 0, 7, 10, 0.5f, 1.0f};
    // Manage also updates the burner. No cell is intact any more, so this first update is the one
    // that reports the ignition.
    actor.Manage();
    EXPECT_TRUE(actor.burner->ignited);
    EXPECT_FALSE(fire.FireIdle());
    EXPECT_FLOAT_EQ(fire.FireBurntPercentage(), 70.0f);
    EXPECT_FLOAT_EQ(fire.FireBurningPercentage(), 50.0f);
    // The part is looked up by mesh id, here 1, not by body part id.
    ASSERT_TRUE(fire.FindFirePart(1, part));
    EXPECT_FALSE(part.idle);
    EXPECT_FALSE(part.burnt);
    EXPECT_FLOAT_EQ(part.burntPercentage, 70.0f);
    actor.Term();
    actor.ClearRuntime();
    EXPECT_EQ(actor.burner, nullptr);
    EXPECT_EQ(g_Released, (std::vector<uint64_t>{1}));
}

// ---- What the burner finds at Init

// Effects 31 to 34 and the light pools 41 and 42 are in the bank.
class BurnerWorld final : public CEntityWorld, public CBehaviorWorld {
  public:
    BurnerWorld() {
        // Registers itself in both roles, so the object has to outlive every lookup a test makes;
        // the destructor takes both registrations back.
        SetEntityWorld(this);
        SetBehaviorWorld(this);
    }
    ~BurnerWorld() override {
        SetBehaviorWorld(nullptr);
        SetEntityWorld(nullptr);
    }
    const CFxResource* FindFxResource(CResourceBank*, uint64_t id) override {
        // Ids 31 to 34 map to elements 0 to 3, so 39 in the test data finds nothing.
        return id >= 31 && id <= 34 ? &effects[id - 31] : nullptr;
    }
    CEntity* FindEntity(CResourceBank*, uint64_t id) override {
        return id == 41 ? &omni : id == 42 ? &spot : nullptr;
    }
    CBehavior* FindSystemBehavior(CEntity*, uint32_t) override { return nullptr; }
    void ActivateCamera(CEntity*, float) override {}
    void DeactivateCamera(CEntity*, float) override {}
    bool IsCameraActive(CEntity*) override { return false; }

    CFxResource effects[4];
    CEntity omni, spot;
};

// The burner's entry in the fire-light table goes by the omni pool's id, so passing the same or
// another `omniPool` decides whether two burners share one.
std::string EffectFields(int type, int brushes, uint64_t omniPool = 41) {
    return R"({"name": "DefaultFireFxIncrease", "type": "UINT64", "value": 31},
              {"name": "DefaultFireFxBurning", "type": "UINT64", "value": 32},
              {"name": "DefaultFireFxCore", "type": "UINT64", "value": 39},
              {"name": "DefaultFireFxDecrease", "type": "UINT64", "value": 34},
              {"name": "AudioFirePreset", "type": "UINT64", "value": 51},
              {"name": "LightParams", "type": "Light", "children": [
                {"name": "OmniLightPool", "type": "UINT64", "value": )" +
           std::to_string(omniPool) + R"(}, {"name": "SpotLightPool", "type": "UINT64", "value": 42}]}, )" +
           BurnerFields(type, brushes);
}

class BurnerEffectTest : public BurnerTest {
  protected:
    // The table is shared by the whole program. Clearing it before and after each test keeps
    // leftover users from changing the next test's counts.
    BurnerEffectTest() { FireLightTable().Clear(); }
    ~BurnerEffectTest() override { FireLightTable().Clear(); }
    void LoadEffects(CActorBurner& into, int type, int brushes, uint64_t omniPool = 41) {
        // Each burner keeps its own image. When the outer vector grows, the inner vectors are
        // moved and keep their buffers, so data of earlier images stays where it was.
        images.push_back(ItemTree(EffectFields(type, brushes, omniPool)));
        into.Load(nullptr, Root(images.back()));
        into.Init(actor, nullptr);
    }
    // Hides the base fixture's member of the same name, which exists alongside it.
    BurnerWorld world;
    std::vector<std::vector<uint8_t>> images;
};

// With brushes the four effects are found (an id of no effect stays null, as 0 does), the light pools too;
// Term forgets them all.
TEST_F(BurnerEffectTest, WithBrushesInitFindsTheEffectsAndTheLightPools) {
    LoadEffects(burner, 2, 2);
    EXPECT_EQ(burner.fireFx[0], &world.effects[0]);
    EXPECT_EQ(burner.fireFx[1], &world.effects[1]);
    EXPECT_EQ(burner.fireFx[2], nullptr) << "39 names no effect";
    EXPECT_EQ(burner.fireFx[3], &world.effects[3]);
    EXPECT_EQ(burner.audioPreset, nullptr) << "no bank holds preset 51";
    EXPECT_EQ(burner.omniLightPoolEntity, &world.omni);
    EXPECT_EQ(burner.spotLightPoolEntity, &world.spot);
    burner.Term();
    for (const CFxResource* fx : burner.fireFx)
        EXPECT_EQ(fx, nullptr);
    EXPECT_EQ(burner.omniLightPoolEntity, nullptr);
    EXPECT_EQ(burner.spotLightPoolEntity, nullptr);
}

// Without brushes (any type but 2) no effect is looked up, but the light pools are, and the burner still
// holds its fire-light entry, with a demand of 0.
TEST_F(BurnerEffectTest, WithoutBrushesNoEffectIsFoundButTheLightEntryIsHeld) {
    LoadEffects(burner, 1, 2);
    for (const CFxResource* fx : burner.fireFx)
        EXPECT_EQ(fx, nullptr);
    EXPECT_EQ(burner.omniLightPoolEntity, &world.omni);
    const CFireLightEntry* entry = FireLightTable().Find(41);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->users, 1);
    // The demand is 48 for each brush the burner really holds: the two in the data are passed over
    // for type 1, so 48 * 0.
    EXPECT_EQ(entry->demand, 0);
    burner.Init(actor, nullptr);
    EXPECT_EQ(FireLightTable().Find(41)->users, 1) << "a second Init reserves nothing more";
    burner.Term();
    EXPECT_EQ(FireLightTable().Find(41), nullptr) << "a reservation of demand 0 is given back too";
}

// Burners share the entry of their omni pool: one user and 48 of demand per brush each; Term gives both
// back and the last user takes the entry away. A second Init reserves nothing more; a brush that does not
// resolve keeps the burner out of the table.
TEST_F(BurnerEffectTest, BurnersShareTheirPoolsEntryAndGiveItBack) {
    LoadEffects(burner, 2, 2);
    CActorBurner other, elsewhere;
    LoadEffects(other, 2, 3);
    // The world has no entity 43, yet an entry is expected below: the table works with the id
    // alone.
    LoadEffects(elsewhere, 2, 1, 43);
    const CFireLightEntry* entry = FireLightTable().Find(41);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->users, 2);
    // Two brushes of `burner` and three of `other`: 48 * 5 = 240. When `other` leaves it takes 144
    // with it, and 96 remain.
    EXPECT_EQ(entry->demand, 48 * 5);
    ASSERT_NE(FireLightTable().Find(43), nullptr);
    EXPECT_EQ(FireLightTable().Find(43)->demand, 48);
    other.Init(actor, nullptr);
    EXPECT_EQ(FireLightTable().Find(41)->users, 2) << "a second Init reserves nothing more";
    other.Term();
    ASSERT_NE(FireLightTable().Find(41), nullptr);
    EXPECT_EQ(FireLightTable().Find(41)->users, 1);
    EXPECT_EQ(FireLightTable().Find(41)->demand, 48 * 2) << "the demand goes with its user";
    other.Term();
    EXPECT_EQ(FireLightTable().Find(41)->users, 1) << "a second Term gives nothing back";
    elsewhere.Term();
    EXPECT_EQ(FireLightTable().Find(43), nullptr);
    ASSERT_NE(FireLightTable().Find(41), nullptr) << "the other pool's entry stays";
    FireLightTable().Release(44, 48);  // no such pool: nothing
    EXPECT_EQ(FireLightTable().Find(41)->users, 1);
    burner.Term();
    EXPECT_EQ(FireLightTable().Find(41), nullptr);
    other.Clear();
    elsewhere.Clear();

    CActorBurner failing;
    images.push_back(ItemTree(EffectFields(2, 2)));
    failing.Load(nullptr, Root(images.back()));
    // The last brush made is the second of `failing`, so its first one can still resolve.
    g_Brushes.back().resolves = false;
    failing.Init(actor, nullptr);
    EXPECT_TRUE(failing.brushes.empty());
    // The entry was gone before this burner loaded, so any reservation made by the failed Init
    // would show up here.
    EXPECT_EQ(FireLightTable().Find(41), nullptr) << "Init ended with the failed brush";
    failing.Term();
    EXPECT_EQ(FireLightTable().Find(41), nullptr);
}
// ---- end of what the burner finds at Init

// The fire-light table's node pool: a second block of double the size once the first is used up, nodes
// given back reused, and nodes still taken when it goes reported.
TEST(FireLightNodePoolTest, GrowsByDoublingReusesNodesAndReportsALeak) {
    CFireLightNodePool pool("TestNode", 2);
    void* a = pool.Take(24);
    void* b = pool.Take(24);
    EXPECT_EQ(pool.Blocks(), 1u);
    void* c = pool.Take(24);
    EXPECT_EQ(pool.Blocks(), 2u) << "the first block of two used up";
    EXPECT_EQ(pool.InUse(), 3);
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    pool.Give(b);
    // The second block still has unused nodes at this point, but the returned one goes out before
    // them.
    EXPECT_EQ(pool.Take(24), b) << "a node given back is taken first";
    EXPECT_EQ(pool.Take(64), nullptr) << "bigger than its nodes";
    pool.Give(a), pool.Give(b), pool.Give(c);
    // Three taken, one given back and taken again, three given back: 0. The refused request for 64
    // bytes must not have counted.
    EXPECT_EQ(pool.InUse(), 0);

    // The report is written by the pool's destructor, so the inner scope has to end before the
    // captured text is fetched.
    testing::internal::CaptureStderr();
    {
        CFireLightNodePool leaking("LeakyNode");
        leaking.Take(16);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "----->LEAK LeakyNode\n");
    testing::internal::CaptureStderr();
    {
        CFireLightNodePool clean("CleanNode");
        clean.Give(clean.Take(16));
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(FireLightNodePoolTest, TheTableTakesAndGivesBackItsNodes) {
    CFireLightTable table;
    // The id 5 comes twice and only adds a user to its entry, so four reservations take three
    // nodes.
    for (uint64_t id : {5u, 1u, 9u, 5u})
        table.Reserve(id, 48);
    EXPECT_EQ(table.Nodes().InUse(), 3);
    EXPECT_EQ(table.Find(5)->users, 2);
    // Id 1 had a single user, so its entry goes and its node returns to the pool.
    table.Release(1, 48);
    EXPECT_EQ(table.Nodes().InUse(), 2);
    // Clear does not wait for users: the entry of id 5 still has two, and its node is given back
    // all the same.
    table.Clear();
    EXPECT_EQ(table.Nodes().InUse(), 0);
}

}  // namespace
