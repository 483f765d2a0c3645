// The creature kinds as the world makes them from their definitions: each kind's entity class and query
// masks, its brain's move records, the game-side agents and proxies exchanged with them, and the hero's
// fire check against a fire-area tree.
#include "game/ai/kinds/ai_kinds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/ai/attributes/ai_attributes.h"
#include "game/ai/constraints/ai_constraints.h"
#include "game/ai/obstacles/ai_obstacles.h"
#include "game/ai/queries/ai_queries.h"
#include "game/objects/entities/entity.h"
#include "tests/game/ai/brains/brain_fixture.h"

namespace {
namespace ai_kinds {

using namespace brain_fixture;

// Creates entities of the different kinds by definition name in the world of the shared brain
// fixture, so class, brain and attributes come from the definition and not from a constructor
// called here.
struct Kinds : BrainWorld {
    Kaim::CEntity* Make(const char* definition, const char* name) {
        Kaim::CEntity* e = world.CreateEntity(definition, name, nullptr);
        // The dynamic_cast covers both a failed creation and an entity of another class: either
        // gives null and skips the sizes, and the caller gets back whatever the world returned.
        if (auto* base = dynamic_cast<CZorvaAiBaseEntity*>(e)) base->SetSizes(0.6f, 1.8f, 0.6f);
        return e;
    }
};

TEST_F(Kinds, EachKindHasItsEntityClassAndQueryMasks) {
    struct Row {
        const char* definition;
        const char* entityClass;
        const char* brainClass;
        uint32_t masks[3];
    };
    // Two definitions may share one class: the speed variant has the same entity class, brain
    // class and masks as the VampireZ, so the definition name cannot be told from the class.
    const Row rows[] = {
        {"NPCHumanEntity", "CNPCHumanAiEntity", "CNPCHumanAiBrain", {0x4900, 0x24A00, 0x200}},
        {"RatZAIEntity", "CRatZAiEntity", "CRatZAiBrain", {0x4900, 0x44A00, 0x200}},
        {"VampireZAIEntity", "CVampireZAiEntity", "CVampireZAiBrain", {0x84A00, 0x84A00, 0x200}},
        {"SpeedVampireZAIEntity", "CVampireZAiEntity", "CVampireZAiBrain", {0x84A00, 0x84A00, 0x200}},
        {"FissureAIEntity", "CFissureAiEntity", "CFissureAiBrain", {0x414600, 0x414600, 0x200}},
    };
    int n = 0;
    for (const Row& row : rows) {
        // The counter gives each entity a name of its own, k0 to k4, since they all live in the
        // same world.
        auto* e =
            dynamic_cast<CZorvaAiBaseEntity*>(Make(row.definition, ("k" + std::to_string(n++)).c_str()));
        ASSERT_NE(e, nullptr) << row.definition;
        EXPECT_STREQ(e->GetMetaClass()->name, row.entityClass) << row.definition;
        ASSERT_NE(e->Brain(), nullptr) << row.definition;
        EXPECT_STREQ(e->Brain()->GetMetaClass()->name, row.brainClass) << row.definition;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(e->masks[i], row.masks[i]) << row.definition << " mask " << i;
        // For an untouched entity the obstacle mask is simply mask 0. A Fissure can later report
        // fewer bits than it stores, which is why the two are checked separately.
        EXPECT_EQ(e->GetObstacleMask(), row.masks[0]) << row.definition;
    }
}

// A move record is an array of raw 32-bit words, some of which hold floats. The helper reads one
// word as a float without casting the pointer.
float Word(const uint32_t* record, int word) {
    return AiMoveRecordFloat(record, word);
}
// Fills word i with 7 + i, so that no checked word keeps its start value: word 4 becomes 11 and
// word 15 becomes 22. A reset that misses a word then shows.
void Scribble(uint32_t* record) {
    for (int i = 0; i < CNPCHumanAiBrain::kMoveRecordWords; ++i)
        SetAiMoveRecordFloat(record, i, 7.0f + static_cast<float>(i));
}
// The start values: word 0 = 0, word 4 = 0, words 12 to 15 = (0, 0, 0, 1), 16 to 19 = 0.
bool Initialised(const uint32_t* record) {
    // The zero words are compared as raw bits, so a negative zero would fail there. Words 1 to 3
    // and 5 to 11 are not looked at, so this check says nothing about them.
    if (record[0] != 0 || Word(record, 4) != 0.0f || Word(record, 15) != 1.0f) return false;
    for (int i : {12, 13, 14, 16, 17, 18, 19})
        if (record[i] != 0) return false;
    return true;
}

TEST_F(Kinds, BrainsStartAndResetTheirMoveRecordsByKind) {
    auto* rat = static_cast<CRatZAiBrain*>(Make("RatZAIEntity", "rat")->Brain());
    auto* vampire = static_cast<CVampireZAiBrain*>(Make("VampireZAIEntity", "vampire")->Brain());
    auto* fissure = static_cast<CFissureAiBrain*>(Make("FissureAIEntity", "fissure")->Brain());
    ASSERT_TRUE(rat && vampire && fissure);
    EXPECT_TRUE(Initialised(rat->GetMoveRecord()));
    EXPECT_TRUE(Initialised(rat->GetSecondMoveRecord()));
    EXPECT_TRUE(Initialised(vampire->GetMoveRecord())) << "defined start values, as the other kinds'";
    EXPECT_TRUE(Initialised(vampire->GetSecondMoveRecord()));
    // A Fissure's brain has no move records and returns null for both, so code that handles brains
    // of several kinds has to test the pointer before using it.
    EXPECT_EQ(fissure->GetMoveRecord(), nullptr);
    EXPECT_EQ(fissure->GetSecondMoveRecord(), nullptr);

    // Both of the rat's records and the vampire's first are spoiled, to tell the two kinds of
    // Reset apart: the rat's puts its start values back, while the vampire's leaves the records
    // alone, so word 4 still holds 7 + 4 = 11.
    Scribble(rat->GetMoveRecord());
    Scribble(rat->GetSecondMoveRecord());
    Scribble(vampire->GetMoveRecord());
    rat->Reset();
    vampire->Reset();
    EXPECT_TRUE(Initialised(rat->GetMoveRecord()));
    EXPECT_TRUE(Initialised(rat->GetSecondMoveRecord()));
    EXPECT_FLOAT_EQ(Word(vampire->GetMoveRecord(), 4), 11.0f)
        << "the VampireZ's Reset is the hierarchical one";
}

TEST_F(Kinds, TheFissuresBrainAlwaysCountsAStepAsThought) {
    Kaim::CEntity* e = Make("FissureAIEntity", "fissure");
    auto* brain = static_cast<CFissureAiBrain*>(e->Brain());
    ASSERT_NE(brain, nullptr);
    // Moving without a path finder: the hierarchical brain has nothing to think with.
    brain->moveMode = CZorvaAiHierarchicalBrain::kModeGoto;
    brain->pathFinder = nullptr;
    // The qualified name bypasses the virtual call and runs the base class's Think, which reports
    // false in this state. The override must report true in the very same state.
    EXPECT_FALSE(brain->CZorvaAiHierarchicalBrain::Think(0.1f));
    EXPECT_TRUE(brain->Think(0.1f));
}

TEST_F(Kinds, AVampireFliesAndItsHeightOffsetGoesBothWays) {
    auto* e = static_cast<CVampireZAiEntity*>(Make("VampireZAIEntity", "vampire"));
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->canFly, nullptr);
    EXPECT_TRUE(e->canFly->value);
    // The member is a shortcut to the attribute the entity also finds by type. Both must lead to
    // the same object, or the flag could differ depending on how it is read.
    EXPECT_EQ(e->Find<Kaim::CEntityCanFly>(), e->canFly);
    EXPECT_FLOAT_EQ(e->heightOffset, 0.0f) << "a defined start value";

    CVampireZAiEntityProxy proxy;
    proxy.heightOffsetOut = 1.5f;
    e->heightOffset = 0.25f;
    e->speed = 2.5f;
    // The first exchange reads the entity's 0.25 and then writes 1.5. In the opposite order the
    // proxy would read back its own value and the AI's would be lost. The second exchange
    // therefore brings in 1.5.
    proxy.Exchange(e);
    EXPECT_FLOAT_EQ(proxy.speedIn, 2.5f) << "the creature proxy's exchange first";
    EXPECT_FLOAT_EQ(proxy.heightOffsetIn, 0.25f) << "in before out";
    EXPECT_FLOAT_EQ(e->heightOffset, 1.5f);
    proxy.Exchange(e);
    EXPECT_FLOAT_EQ(proxy.heightOffsetIn, 1.5f);

    // Starts at a value the entity does not have, so the check below proves that the function
    // wrote its result.
    float h = -1.0f;
    EXPECT_TRUE(AiKindHeightOffsetOf(e, &h));
    EXPECT_FLOAT_EQ(h, 1.5f);
    EXPECT_FALSE(AiKindHeightOffsetOf(Make("RatZAIEntity", "rat"), &h)) << "a RatZ has none";

    proxy.Reset();
    EXPECT_FLOAT_EQ(proxy.heightOffsetIn, 0.0f);
    EXPECT_FLOAT_EQ(proxy.heightOffsetOut, 0.0f);
    // A proxy of another kind's entity exchanges as the base only.
    auto* rat = static_cast<CZorvaAiBaseEntity*>(Make("RatZAIEntity", "rat2"));
    // The height offset belongs to the VampireZ's entity alone. Given a RatZ, the proxy must
    // notice the class and skip that part, so the incoming offset stays at the 0 that Reset left.
    proxy.heightOffsetOut = 3.0f;
    proxy.Exchange(rat);
    EXPECT_FLOAT_EQ(proxy.heightOffsetIn, 0.0f);
}

TEST_F(Kinds, AFissureTakesItsNormalAndDropsTheFireTestOnRequest) {
    auto* e = static_cast<CFissureAiEntity*>(Make("FissureAIEntity", "fissure"));
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->normal, nullptr);
    EXPECT_EQ(e->Find<CEntityNormal>(), e->normal);
    CFissureAiEntityProxy proxy;
    // A new proxy already holds a usable normal along +z with w = 1, so an exchange before the
    // game has set one does not write a zero vector.
    EXPECT_FLOAT_EQ(proxy.normalOut.z, 1.0f);
    EXPECT_FLOAT_EQ(proxy.normalOut.w, 1.0f);
    EXPECT_EQ(proxy.noFireTestOut, 0);

    proxy.normalOut = {1, 0, 0, 1};
    proxy.noFireTestOut = 1;
    e->speed = 1.25f;
    EXPECT_EQ(e->GetObstacleMask(), 0x414600u) << "before the exchange";
    proxy.Exchange(e);
    // The request takes bit 0x4000 out of the reported mask: 0x414600 becomes 0x410600. The stored
    // mask keeps the bit, which is how a later exchange with the request at 0 gets the full mask
    // back.
    EXPECT_EQ(e->GetObstacleMask(), 0x410600u);
    EXPECT_EQ(e->masks[0], 0x414600u) << "the mask itself is kept";
    EXPECT_FLOAT_EQ(proxy.speedIn, 1.25f) << "the creature proxy's exchange first";
    EXPECT_FLOAT_EQ(e->normal->normal.x, 1.0f);
    EXPECT_FLOAT_EQ(e->normal->normal.z, 0.0f);
    proxy.noFireTestOut = 0;
    proxy.Exchange(e);
    EXPECT_EQ(e->GetObstacleMask(), 0x414600u);
}

TEST_F(Kinds, ARatAgentKeepsItsSourcesOverResetUntilItsCreatureGoes) {
    auto* brain = static_cast<CRatZAiBrain*>(Make("RatZAIEntity", "rat")->Brain());
    ASSERT_NE(brain, nullptr);
    // Each array is a whole record of 20 words, the size the memcmp calls below compare.
    uint32_t first[20], second[20];
    Scribble(first);
    Scribble(second);
    // Both records were filled with the same values. Word 4 of the second becomes 2.5, where the
    // first has 11, so a copy from the wrong source would show.
    SetAiMoveRecordFloat(second, 4, 2.5f);
    ::CEntity creature, other;
    {
        CRatZAiAgent agent;
        agent.moveRecordSource = first;
        agent.secondMoveRecordSource = second;
        agent.sourceOwner = &creature;
        // The sources survive this Reset, so the game need not hand them over again after each
        // one.
        agent.Reset();
        EXPECT_EQ(agent.moveRecordSource, first);
        agent.Exchange(brain);
        EXPECT_EQ(std::memcmp(brain->GetMoveRecord(), first, sizeof first), 0);
        EXPECT_FLOAT_EQ(Word(brain->GetSecondMoveRecord(), 4), 2.5f);

        agent.OnGameEntityRemoved(&other);
        EXPECT_EQ(agent.moveRecordSource, first) << "another entity's removal";
        // The agent does not own the records it copies from; they belong to `sourceOwner`. When
        // that entity goes, both pointers must be dropped, or the next exchange would read memory
        // that is gone.
        agent.OnGameEntityRemoved(&creature);
        EXPECT_EQ(agent.moveRecordSource, nullptr);
        EXPECT_EQ(agent.secondMoveRecordSource, nullptr);
        // Puts the start values back first. Without this the brain would still show the words
        // copied earlier, and a missing copy could not be told from a new one.
        brain->Reset();
        agent.Exchange(brain);
        EXPECT_TRUE(Initialised(brain->GetMoveRecord())) << "nothing copied from a gone creature";
    }
    // The human agent's Reset forgets its sources.
    CNPCHumanAiAgent human;
    human.moveRecordSource = first;
    human.secondMoveRecordSource = second;
    // The human agent behaves the other way round from the rat's: after a Reset its sources must
    // be set again before an exchange copies anything.
    human.Reset();
    EXPECT_EQ(human.moveRecordSource, nullptr);
    EXPECT_EQ(human.secondMoveRecordSource, nullptr);
}

TEST_F(Kinds, AVampireAgentCopiesIntoItsBrain) {
    auto* brain = static_cast<CVampireZAiBrain*>(Make("VampireZAIEntity", "vampire")->Brain());
    ASSERT_NE(brain, nullptr);
    uint32_t first[20], second[20];
    Scribble(first);
    Scribble(second);
    // The human's agent class serves the vampire's brain as well. It copies when both sources are
    // set, so a half-filled pair never leaves one record new and the other old.
    CNPCHumanAiAgent agent;
    agent.moveRecordSource = first;
    agent.Exchange(brain);
    EXPECT_TRUE(Initialised(brain->GetMoveRecord())) << "one source: nothing";
    agent.secondMoveRecordSource = second;
    agent.Exchange(brain);
    EXPECT_EQ(std::memcmp(brain->GetMoveRecord(), first, sizeof first), 0);
    EXPECT_EQ(std::memcmp(brain->GetSecondMoveRecord(), second, sizeof second), 0);
    // A Fissure's brain has no records to copy into.
    CFissureAiAgent fissureAgent;
    // The hold request is used up by any exchange that takes place. Its return to 0 shows that the
    // common part ran, although this brain has no records to fill.
    fissureAgent.holdPositionOut = 1;
    fissureAgent.Exchange(Make("FissureAIEntity", "fissure")->Brain());
    EXPECT_EQ(fissureAgent.holdPositionOut, 0) << "the common link still exchanges";
}

// ---- The hero's fire check

std::vector<Vec4>* g_emitted = nullptr;
// The emitter is a plain function pointer and cannot carry a fixture along, so the points go
// through the global `g_emitted`. It is set between SetUp and TearDown only, and Record must not
// be called outside that span.
bool Record(const Vec4& point) {
    g_emitted->push_back(point);
    return true;
}

struct FireCheck : ::testing::Test {
    Kaim::CWorldDefinition root;
    Kaim::CWorld world;
    ::CEntity game;
    FireAreas fire;
    CAiQueryContext c;
    std::vector<Vec4> emitted;
    CVoskarAiEntity* hero = nullptr;

    void SetUp() override {
        ASSERT_TRUE(Kaim::InitClassRegistries());
        ASSERT_EQ(RegisterGameAiClasses(), kGameAiClassCount);
        BuildAiWorldDefinition(root);
        ASSERT_TRUE(world.Create(root));
        ASSERT_TRUE(InitFireAreas(fire));
        // The context holds plain pointers to the fixture's members, so it must not be used after
        // the test ends.
        c.fire = &fire;
        c.world = &world;
        g_emitted = &emitted;
        hero = static_cast<CVoskarAiEntity*>(world.CreateEntity("VoskarEntity", "hero", &game));
        ASSERT_NE(hero, nullptr);
        hero->SetPosition({10, 0, 5, 1});
        // The width of 0.8 sets both numbers in the tests below: the points lie 0.8 from the
        // hero's position, and each is tested with a radius of half that, 0.4.
        hero->SetSizes(0.8f, 1.8f, 0.4f);
    }
    void TearDown() override {
        // The emitter is unset before `g_emitted` becomes null, since Record would otherwise write
        // through a null pointer. This also covers a test that stopped at a failed ASSERT.
        SetAiPresenceEmitter(nullptr);
        TermFireAreas(fire);
        g_emitted = nullptr;
    }
    // A fire area centred at the point, half extents h.
    void Fire(const Vec4& at, float h) {
        ObstacleRecord* r = fire.aiSide.Take();
        r->localMin = {-h, -h, -h, 1};
        r->localMax = {h, h, h, 1};
        // The area is moved but not turned, so its world box is just the point plus and minus h.
        // With a rotation the two lines for the world bounds would no longer hold.
        r->localToWorld = Mat44SetTranslation(at);
        r->worldToLocal = Mat44InverseRigid(r->localToWorld);
        r->worldMin = {at.x - h, at.y - h, at.z - h, 1};
        r->worldMax = {at.x + h, at.y + h, at.z + h, 1};
        fire.aiSide.PushHead(r);
        // The tree is built from the list, so the record has to be complete and linked in before
        // this call.
        RebuildObstacleTree(fire.tree, fire.aiSide);
    }
};

TEST_F(FireCheck, SixPointsAtTheWidthInTheirOrder) {
    Fire({10, 0, 5, 1}, 0.5f);  // around the hero: every point within half a width of it
    EXPECT_EQ(HeroFireCheck(*hero, c, &Record), 6);
    // The order is +x, -x, +z, -z, +y, -y, each a full width away, so +x is at 10 + 0.8 = 10.8.
    // The vertical points use the width too, not the height of 1.8.
    const float expected[6][3] = {{10.8f, 0, 5}, {9.2f, 0, 5},  {10, 0, 5.8f},
                                  {10, 0, 4.2f}, {10, 0.8f, 5}, {10, -0.8f, 5}};
    // Must be an ASSERT: the loop below indexes six elements and would read past the end of a
    // shorter list.
    ASSERT_EQ(emitted.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(emitted[i].x, expected[i][0], 1e-5f) << i;
        EXPECT_NEAR(emitted[i].y, expected[i][1], 1e-5f) << i;
        EXPECT_NEAR(emitted[i].z, expected[i][2], 1e-5f) << i;
    }
}

TEST_F(FireCheck, OnePointInAFireAreaPostsOnePresenceThere) {
    struct Row {
        const char* what;
        Vec4 fireAt;
        size_t posts;
        Vec4 at;
    };
    const Row rows[] = {
        {"no fire", {50, 0, 50, 1}, 0, {}},
        // The -z point (10, 0, 4.2) is 0.3 from the area's face at z = 3.9, within the radius 0.4; the
        // others are over 1 m away.
        {"beside -z", {10, 0, 3.4f, 1}, 1, {10, 0, 4.2f, 1}},
        // 1.2 from the +x point: clear of its radius 0.4 grown by the fire tree (+ 0.1, x 1.4142).
        {"clear of +x", {12.5f, 0, 5, 1}, 0, {}},
    };
    for (const Row& row : rows) {
        // Removes the previous row's area, so each row tests a single one. The tree still
        // describes the old list until Fire rebuilds it.
        ClearObstacleList(fire.aiSide);
        Fire(row.fireAt, 0.5f);
        emitted.clear();
        HeroFireCheck(*hero, c, &Record);
        ASSERT_EQ(emitted.size(), row.posts) << row.what;
        if (row.posts) {
            EXPECT_NEAR(emitted[0].x, row.at.x, 1e-5f) << row.what;
            EXPECT_NEAR(emitted[0].z, row.at.z, 1e-5f) << row.what;
        }
    }
}

TEST_F(FireCheck, TheHerosUpdateRunsItUnderItsTask) {
    SetAiPresenceEmitter(&Record);
    // Update takes neither a context nor an emitter, so the test has to go through the global
    // ones. The context is a reference: the old contents are copied before they are replaced.
    CAiQueryContext& queries = AiQueryContext();
    const CAiQueryContext saved = queries;
    queries = c;
    Fire({10, 0, 3.4f, 1}, 0.5f);
    world.TimeManager().BeginStep(0.0);
    hero->Update(0.1f);
    EXPECT_GE(hero->fireCheckTask, 0);
    EXPECT_EQ(emitted.size(), 1u);
    // A postponed task: no check this step.
    emitted.clear();
    world.TimeManager().BeginStep(100.0);
    // The fire is still in place and the hero has not moved, so no post at this step comes from
    // the postponed task and not from the geometry. The task is postponed after BeginStep, within
    // the step the next Update runs in.
    world.TimeManager().Postpone(world.TimeManager().Task(hero->fireCheckTask));
    hero->Update(0.1f);
    EXPECT_EQ(emitted.size(), 0u);
    // Puts the old context back, because the replacement points into this fixture, which is about
    // to be destroyed.
    queries = saved;
}

}  // namespace ai_kinds
}  // namespace
