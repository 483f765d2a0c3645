// Stimulus records, their sets and the record lists: a record's life as it follows its source, the
// effective intensity, copying sets, the node pools and the searches the creatures pick their stimuli by.
#include <gtest/gtest.h>

#include <vector>

#include "game/ai/stimuli/ai_goal.h"
#include "game/objects/entities/entity.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/class_registry.h"

namespace {
namespace ai_goal {

// Both pools exist before a test body runs and outlive the lists in it, which take their nodes
// from there. With 16 nodes each, a test can easily fill one.
struct AiGoalTest : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(AiGoalPool(0).Create(16));
        ASSERT_TRUE(AiGoalPool(1).Create(16));
    }
    void TearDown() override {
        AiGoalPool(0).Destroy();
        AiGoalPool(1).Destroy();
    }
};

// Records lie on the x axis, so seen from the origin the squared distance is x times x. A radius
// and intensity of 1 keep an active record from counting as silent.
CAiGoal Goal(int32_t kind, float x, uint32_t flags, CEntity* entity, float intensity = 1.0f) {
    CAiGoal g;
    g.kind = kind;
    g.flags = flags;
    g.position = {x, 0, 0, 1};
    g.radius = 1.0f;
    g.intensity = intensity;
    g.entity = entity;
    return g;
}

TEST_F(AiGoalTest, ARecordFollowsItsSourceAndATimedOneExpiresAtItsDuration) {
    CAiGoal g = Goal(2, 0, CAiGoal::kActive | CAiGoal::kTimed | CAiGoal::kReportOnExpiry, nullptr);
    g.duration = 1.0f;
    g.Follow({1, 2, 3, 0}, {0, 0, 1, 1}, 4.0f, 0.4f);
    EXPECT_EQ(g.position.y, 2.0f);
    EXPECT_EQ(g.position.w, 1.0f);
    EXPECT_EQ(g.direction.w, 0.0f);
    EXPECT_EQ(g.speed, 4.0f);
    EXPECT_FLOAT_EQ(g.elapsed, 0.4f);
    EXPECT_TRUE(g.IsActive());
    // 0.4 + 0.7 passes the duration of 1, so elapsed is held at 1 and the record stops being
    // active. kDropped appears because the report bit was set; brief below has no such bit and
    // ends with no flags at all.
    g.Follow({1, 2, 3, 1}, {0, 0, 1, 0}, 4.0f, 0.7f);
    EXPECT_EQ(g.elapsed, 1.0f) << "held at the duration";
    EXPECT_EQ(g.flags, CAiGoal::kDropped) << "active, timed and report bits gone, dropped set";
    // An inactive record stays where it is.
    g.Follow({9, 9, 9, 1}, {0, 0, 1, 0}, 0.0f, 0.1f);
    EXPECT_EQ(g.position.x, 1.0f);

    // Duration 0: expired at the first follow, never reported without the report bit.
    CAiGoal brief = Goal(1, 0, CAiGoal::kActive | CAiGoal::kTimed, nullptr);
    brief.Follow({0, 0, 0, 1}, {0, 0, 1, 0}, 0.0f, 0.05f);
    EXPECT_EQ(brief.elapsed, 0.0f);
    EXPECT_EQ(brief.flags, 0u);
}

TEST_F(AiGoalTest, EffectiveIntensityAndSilence) {
    // Decay is linear: 8 * (1 - 1 / 4) = 6, and 0 once elapsed reaches the duration. Silence is a
    // separate question: an inactive record or one without a radius is silent although its
    // effective intensity is still 8.
    const struct {
        uint32_t flags;
        float intensity, elapsed, duration, radius;
        float effective;
        bool silent;
    } cases[] = {
        {CAiGoal::kActive, 8, 1, 4, 1, 8, false},
        {CAiGoal::kActive | CAiGoal::kDecaying, 8, 1, 4, 1, 6, false},
        {CAiGoal::kActive | CAiGoal::kDecaying, 8, 4, 4, 1, 0, true},
        {CAiGoal::kActive | CAiGoal::kDecaying, 8, 1, 0, 1, 8, false},  // no duration: no decay
        {0, 8, 0, 0, 1, 8, true},                                       // not active
        {CAiGoal::kActive, 8, 0, 0, 0, 8, true},                        // no radius
        {CAiGoal::kActive, -1, 0, 0, 1, -1, true},
    };
    for (const auto& c : cases) {
        CAiGoal g = Goal(0, 0, c.flags, nullptr, c.intensity);
        g.elapsed = c.elapsed;
        g.duration = c.duration;
        g.radius = c.radius;
        EXPECT_FLOAT_EQ(g.GetEffectiveIntensity(), c.effective) << c.flags << " " << c.elapsed;
        EXPECT_EQ(g.IsSilent(), c.silent) << c.flags << " " << c.elapsed;
    }
}

TEST_F(AiGoalTest, ASetMakesItsRecordsByIndexAndCopiesRecordsAndTrailButNotTheClock) {
    for (const uint8_t selector : {uint8_t(0), uint8_t(1)}) {
        CAiStimulusSet a(selector), b(selector);
        ASSERT_TRUE(a.CreateAll());
        ASSERT_TRUE(b.Create(1));
        EXPECT_FALSE(b.Create(3));
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_EQ(a.records[i]->kind, i);
        a.records[1]->radius = 5.0f;
        a.records[1]->kind = 1;
        a.trailRadius = 1;
        a.trailIntensity = 2;
        a.trailDuration = 3;
        a.trailFrequency = 4;
        a.trailClock = 0.5f;
        // Only record 1 exists on both sides, so only that one is copied. The trail settings come
        // across too, but b's clock stays at 0 while a's reads 0.5: the copy does not take over
        // how far the source's trail has run.
        b.CopyFrom(a);
        EXPECT_EQ(b.records[0], nullptr) << "a record missing on one side is skipped";
        EXPECT_EQ(b.records[1]->radius, 5.0f);
        EXPECT_EQ(b.trailFrequency, 4.0f);
        EXPECT_EQ(b.trailDuration, 3.0f);
        EXPECT_EQ(b.trailClock, 0.0f);
        EXPECT_EQ(b.selector, selector);
        a.Free();
        EXPECT_EQ(a.records[2], nullptr);
    }
}

TEST_F(AiGoalTest, AListTakesItsNodesFromItsPoolAndAnExhaustedPoolAddsNothing) {
    CAiGoalList list(0);
    for (int i = 0; i < 16; ++i)
        ASSERT_NE(list.Add(Goal(0, float(i), CAiGoal::kActive, nullptr)), nullptr) << i;
    EXPECT_EQ(list.Add(Goal(0, 99, CAiGoal::kActive, nullptr)), nullptr);
    EXPECT_EQ(list.count, 16);
    EXPECT_EQ(list.tail->goal.position.x, 15.0f);
    CAiGoalList other(1);
    EXPECT_NE(other.Add(Goal(1, 0, 0, nullptr)), nullptr) << "pool B is the other pool";
    list.Remove(list.head);
    EXPECT_EQ(AiGoalPool(0).Used(), 15);
    EXPECT_NE(list.Add(Goal(0, 99, CAiGoal::kActive, nullptr)), nullptr);

    CEntity a;
    list.Clear();
    list.Add(Goal(0, 1, CAiGoal::kActive | CAiGoal::kIdentity, &a));
    list.Add(Goal(0, 2, CAiGoal::kActive, &a));
    list.Add(Goal(1, 3, CAiGoal::kActive | CAiGoal::kIdentity, &a));
    // The receiving list already held one record, so a count of 3 shows that CopyFrom replaces the
    // contents and does not append.
    other.CopyFrom(list);
    EXPECT_EQ(other.count, 3);
    EXPECT_EQ(other.head->goal.position.x, 1.0f);
    // The first two records have kind 0, so the probe of kind 1 finds the third, at x 3. Without
    // its identity bit the same probe finds nothing.
    CAiGoal probe = Goal(1, 0, CAiGoal::kIdentity, &a);
    ASSERT_NE(list.FindMatching(probe), nullptr);
    EXPECT_EQ(list.FindMatching(probe)->goal.position.x, 3.0f);
    probe.flags = 0;
    EXPECT_EQ(list.FindMatching(probe), nullptr) << "only identity records match";
    // Marking everything, clearing the bit on what is still wanted and removing the rest makes a
    // sweep: only the unmarked head survives here, so count drops from 3 to 1.
    list.MarkAll();
    list.head->goal.flags &= ~CAiGoal::kMarked;
    list.RemoveMarked();
    EXPECT_EQ(list.count, 1);
    list.RemoveEntity(&a);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.tail, nullptr);
}

TEST_F(AiGoalTest, FindNearestLetsThroughWhatItsOptionsAsk) {
    CEntity a, b, c, gone;
    // This state keeps the entity's record out of the search. The record lies at 0.5, nearer than
    // the others, so the plain sight case would return it if it were let through.
    gone.stateFlags = 0x80;
    CAiGoalList list(0);
    list.Add(Goal(0, 1, CAiGoal::kActive, &a));                                           // 0
    list.Add(Goal(1, 2, CAiGoal::kActive | CAiGoal::kHostile, &b));                       // 1
    list.Add(Goal(2, 3, CAiGoal::kActive | CAiGoal::kIdentity, &c));                      // 2
    list.Add(Goal(0, 4, CAiGoal::kActive | CAiGoal::kHostile | CAiGoal::kIdentity, &b));  // 3
    list.Add(Goal(0, 0.5f, CAiGoal::kActive, &gone));                                     // ignored always
    std::vector<const CAiGoalNode*> nodes;
    for (const CAiGoalNode* n = list.head; n; n = n->next)
        nodes.push_back(n);
    CAiEntityListNode excludedA{&a, nullptr};
    CAiGoalList near(1), far(1), remembered(1);
    CAiGoal m = Goal(0, 1, 0, &a);
    // The distance that counts runs from the remembered position to the record at x 1, not to the
    // search point: from the origin this position is 2.96 away squared, beyond the limit of 2.25,
    // and still it counts as remembered.
    m.position = {1, 0, 1.4f, 1};  // 1.96 away squared
    near.Add(m);
    m.position = {1, 0, 1.6f, 1};  // 2.56
    far.Add(m);
    remembered.Add(Goal(0, 50, 0, &a));

    // Options 0x1, 0x2 and 0x4 admit kinds 0, 1 and 2, and the others narrow the choice. For
    // hostile only, 0x1 leaves records 0 and 3, and 0x10 then drops 0. An exclusion list passed
    // without 0x200 has no effect.
    const struct {
        const char* what;
        uint32_t options, filter;
        const CEntity* entity;
        const CAiEntityListNode* excluded;
        const CAiGoalList* memory;
        int expected;
    } cases[] = {
        {"sight", 0x1, 0, nullptr, nullptr, nullptr, 0},
        {"hearing", 0x2, 0, nullptr, nullptr, nullptr, 1},
        {"smell", 0x4, 0, nullptr, nullptr, nullptr, 2},
        {"no sense", 0x0, 0, nullptr, nullptr, nullptr, -1},
        {"hostile only", 0x1 | 0x10, 0, nullptr, nullptr, nullptr, 3},
        {"friendly only", 0x2 | 0x4 | 0x20, 0, nullptr, nullptr, nullptr, 2},
        {"identity only", 0x1 | 0x2 | 0x80, 0, nullptr, nullptr, nullptr, 3},
        {"flag filter", 0x7, CAiGoal::kIdentity, nullptr, nullptr, nullptr, 2},
        {"the given entity", 0x7 | 0x100, 0, &b, nullptr, nullptr, 1},
        {"the exclusion list", 0x7 | 0x200, 0, nullptr, &excludedA, nullptr, 1},
        {"a list without its option", 0x7, 0, nullptr, &excludedA, nullptr, 0},
        {"remembered anywhere", 0x7 | 0x400, 0, nullptr, nullptr, &remembered, 1},
        {"remembered within 1.5 m", 0x7 | 0x800, 0, nullptr, nullptr, &near, 1},
        {"remembered farther", 0x7 | 0x800, 0, nullptr, nullptr, &far, 0},
        {"remembered far, asked near", 0x7 | 0x800, 0, nullptr, nullptr, &remembered, 0},
    };
    for (const auto& c : cases) {
        const CAiGoalNode* found =
            list.FindNearest({0, 0, 0, 1}, c.options, c.filter, c.entity, c.excluded, c.memory);
        const CAiGoalNode* expected = c.expected < 0 ? nullptr : nodes[static_cast<size_t>(c.expected)];
        EXPECT_EQ(found, expected) << c.what;
    }
    CAiGoalList empty(0);
    EXPECT_EQ(empty.FindNearest({0, 0, 0, 1}, 0xFFF, 0, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(AiGoalTest, FindNearestWeightedDividesByTheEffectiveIntensityAndTiesKeepTheFirst) {
    CAiGoalList list(0);
    list.Add(Goal(1, 1, CAiGoal::kActive, nullptr, 1.0f));                              // 1 / 1
    const CAiGoalNode* strong = list.Add(Goal(1, 2, CAiGoal::kActive, nullptr, 8.0f));  // 4 / 8
    // This is the nearest record, but its elapsed time has reached the duration, so its effective
    // intensity is 0. The weighted search passes over it and picks 4 / 8 = 0.5 over 1 / 1.
    CAiGoal decayed = Goal(1, 0.1f, CAiGoal::kActive | CAiGoal::kDecaying, nullptr, 8.0f);
    decayed.duration = 2.0f;
    decayed.elapsed = 2.0f;
    list.Add(decayed);
    EXPECT_EQ(list.FindNearest({0, 0, 0, 1}, 0x2 | 0x8, 0, nullptr, nullptr, nullptr), strong);
    EXPECT_EQ(list.FindNearest({0, 0, 0, 1}, 0x2, 0, nullptr, nullptr, nullptr), list.tail)
        << "unweighted, the decayed record is simply the nearest";

    CAiGoalList ties(0);
    const CAiGoalNode* first = ties.Add(Goal(0, 2, CAiGoal::kActive, nullptr));
    // Both lie at a squared distance of 4 and the later one does not displace the first, so a
    // candidate has to be strictly nearer.
    ties.Add(Goal(0, -2, CAiGoal::kActive, nullptr));
    EXPECT_EQ(ties.FindNearest({0, 0, 0, 1}, 0x1, 0, nullptr, nullptr, nullptr), first);
}

// The hook is a plain function pointer and carries no context, so its answer is set through this
// variable. It is the same for whatever entity is asked about.
bool g_excludedState = false;
bool InExcludedState(const CEntity*) {
    return g_excludedState;
}

TEST_F(AiGoalTest, Option0x40SkipsCharactersInTheExcludedStateOnly) {
    CEntityClassDesc character, prop;
    character.code = MakeClassCode("ACHR");
    prop.code = MakeClassCode("_ACT");
    CEntity walker, crate;
    walker.classDesc = &character;
    crate.classDesc = &prop;
    CAiGoalList list(0);
    const CAiGoalNode* near = list.Add(Goal(0, 1, CAiGoal::kActive, &walker));
    const CAiGoalNode* far = list.Add(Goal(0, 2, CAiGoal::kActive, &crate));
    g_AiCharacterInExcludedState = &InExcludedState;
    // In the second case the hook would say yes for the crate too, yet the crate is found: only an
    // entity whose class code marks it as a character is skipped. Without 0x40 the hook has no
    // influence, as the third case shows.
    const struct {
        bool excluded;
        uint32_t options;
        const CAiGoalNode* found;
    } cases[] = {{false, 0x1 | 0x40, near}, {true, 0x1 | 0x40, far}, {true, 0x1, near}};
    for (const auto& c : cases) {
        g_excludedState = c.excluded;
        EXPECT_EQ(list.FindNearest({0, 0, 0, 1}, c.options, 0, nullptr, nullptr, nullptr), c.found)
            << c.excluded << " " << c.options;
    }
    // The hook is global, so it is taken out again before another test searches.
    g_AiCharacterInExcludedState = nullptr;
}

TEST_F(AiGoalTest, FindLatestIsTheYoungestOfTheSourceAndKind) {
    CEntity a, gone;
    gone.stateFlags = 0x80;
    CAiGoalList list(0);
    CAiGoal g = Goal(0, 0, 0, &a);
    g.elapsed = 3;
    list.Add(g);
    g.elapsed = 1;
    const CAiGoalNode* young = list.Add(g);
    // As young as the previous one, so the first of two equals is kept. The record of kind 1 is
    // younger still, but it is not of the kind asked for.
    g.elapsed = 1;
    list.Add(g);
    g.kind = 1;
    g.elapsed = 0;
    list.Add(g);
    EXPECT_EQ(list.FindLatest(Goal(0, 0, 0, &a)), young);
    list.Add(Goal(0, 0, 0, &gone));
    EXPECT_EQ(list.FindLatest(Goal(0, 0, 0, &gone)), nullptr);
}

}  // namespace ai_goal
}  // namespace
