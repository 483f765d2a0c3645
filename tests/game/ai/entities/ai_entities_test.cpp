// The game's entities in the AI world and the game side that mirrors them: the smell trail and its
// markers from the pool, sides and the hostility table, the "ForceRaycast" parameter, removals, and the
// proxies' exchange at the hand-shake.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/ai/class_registry.h"
#include "engine/ai/world.h"
#include "engine/ai/world_definition.h"
#include "engine/platform/oxlib.h"
#include "game/ai/config/ai_world_definition.h"
#include "game/ai/entities/ai_entities.h"
#include "game/ai/proxies/ai_proxy.h"
#include "game/ai/registry/ai_classes.h"
#include "game/ai/requests/ai_object_list.h"
#include "game/objects/entities/entity.h"

namespace {
namespace ai_entities {

// Each test gets a fresh world built from the game's own definition and a pool of two markers,
// small enough to run dry with two takes. `game` stands for the hero's game entity. It is a
// member, so the pointer handed to the AI entity stays good for the whole test.
struct AiEntitiesTest : ::testing::Test {
    Kaim::CWorldDefinition root;
    Kaim::CWorld world;
    CAiObjectList parked;
    CAiStimEntityPool pool;
    CEntity game;

    // The order matters: the registries come first, then the game's classes, then the definition
    // and the world that creates entities from it. The pool comes last, because Build takes both
    // the created world and the initialised parking list. A failed ASSERT here makes gtest skip
    // the test body.
    void SetUp() override {
        ASSERT_TRUE(Kaim::InitClassRegistries());
        ASSERT_EQ(RegisterGameAiClasses(), kGameAiClassCount);
        BuildAiWorldDefinition(root);
        ASSERT_TRUE(world.Create(root));
        ASSERT_TRUE(parked.Init(64));
        ASSERT_EQ(pool.Build(world, parked, 2), 2);
        // The cast just satisfies the member's non-const type. The text is a literal, so nothing
        // may write through `name` or free it.
        game.name = const_cast<char*>("Walker");
    }
    // Runs before the members are destroyed, so the pool is taken down while the world and the
    // parking list it was built with still exist.
    void TearDown() override { pool.Destroy(); }
    // The static_cast relies on "VoskarEntity" being made as a CVoskarAiEntity. A failed creation
    // stays null through the cast, so callers check the result before using it.
    CVoskarAiEntity* Hero() {
        auto* e = static_cast<CVoskarAiEntity*>(world.CreateEntity("VoskarEntity", "1 (Walker)", &game));
        return e;
    }
};

TEST_F(AiEntitiesTest, ThePoolIsMadeOutOfTheWorldAndTakingPutsAnEntityIn) {
    EXPECT_EQ(pool.Capacity(), 2);
    // The pool's entities have their names from Build on, but the world cannot find them until
    // they are taken.
    EXPECT_EQ(world.FindEntity("FreeStimulu_0"), nullptr);
    EXPECT_EQ(parked.Count(), 2);
    CAiStimNode* first = pool.Take();
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->entity->Name(), "FreeStimulu_0");
    EXPECT_EQ(first->entity->releaseNode, first);
    EXPECT_EQ(world.FindEntity("FreeStimulu_0"), first->entity);
    EXPECT_FALSE(parked.Holds(first->entity));
    ASSERT_NE(pool.Take(), nullptr);
    // With a capacity of 2 the third take gives null. The pool does not grow, so whoever takes a
    // marker has to handle null.
    EXPECT_EQ(pool.Take(), nullptr) << "every node in use";
    pool.Release(first);
    EXPECT_EQ(world.FindEntity("FreeStimulu_0"), nullptr);
    EXPECT_TRUE(parked.Holds(first->entity));
    EXPECT_EQ(pool.InUse(), 1);
    // The first release brought the count from 2 to 1. Repeating it must leave 1, or the count
    // would drift below the number of nodes really out.
    pool.Release(first);
    EXPECT_EQ(pool.InUse(), 1) << "a free node is not released twice";
}

TEST_F(AiEntitiesTest, TheTrailLaysOneMarkerAPeriodAndKeepsTheRemainder) {
    CVoskarAiEntity* hero = Hero();
    ASSERT_NE(hero, nullptr);
    hero->SetPosition({4, 0, 5, 1});
    hero->SetFacing({1, 0, 0, 0});
    CAiStimulusSet& set = hero->stimuli;
    set.trailRadius = 0.5f;
    set.trailIntensity = 0.00005f;
    set.trailDuration = 2.0f;
    // A frequency of zero or less turns the trail off. The clock stays at 0 as well, so no elapsed
    // time is saved up for when the trail is turned on.
    for (const float frequency : {0.0f, -1.0f}) {
        set.trailFrequency = frequency;
        hero->Update(1.3f);
        EXPECT_EQ(set.trailClock, 0.0f) << frequency;
        EXPECT_EQ(pool.InUse(), 0) << frequency;
    }
    // Frequency 2 means a period of 0.5. An update of 1.3 covers two whole periods and leaves 0.3
    // on the clock, yet it lays a single marker: one update never catches up with several.
    set.trailFrequency = 2.0f;
    hero->Update(1.3f);
    EXPECT_NEAR(set.trailClock, 0.3f, 1e-5f);
    ASSERT_EQ(pool.InUse(), 1);
    CZorvaAiStimEntity& marker = *pool.Head()->entity;
    EXPECT_EQ(marker.position.x, 4.0f);
    EXPECT_EQ(marker.position.z, 5.0f);
    // The marker takes over the hero's heading. Facing +x reads as a yaw of 90 degrees, so yaw 0
    // looks along +z.
    EXPECT_NEAR(marker.Yaw(), 90.0f, 1e-4f);
    // Record 2 is the smell record; record 0 must stay unused, as checked below. The reference
    // remains usable after the release further down, because the pool keeps its entities.
    const CAiGoal& smell = *marker.stimuli.records[2];
    EXPECT_EQ(smell.flags, 0x161u);
    EXPECT_EQ(smell.radius, 0.5f);
    EXPECT_EQ(smell.intensity, 0.0f) << "a tiny intensity is 0";
    EXPECT_EQ(smell.duration, 2.0f);
    EXPECT_EQ(smell.entity, &game);
    EXPECT_EQ(marker.side, 0) << "the hero's side";
    EXPECT_EQ(marker.stimuli.records[0]->flags, 0u);

    // The pool runs dry: no marker, and the clock waits a full period again.
    ASSERT_NE(pool.Take(), nullptr);
    // The clock goes from 0.3 to 0.6, passes the period of 0.5 and keeps 0.1. The period is used
    // up although both nodes are taken, so a dry pool causes no retry at the next update.
    hero->Update(0.3f);
    EXPECT_NEAR(set.trailClock, 0.1f, 1e-5f);
    EXPECT_EQ(pool.InUse(), 2);

    // The marker's record expires, is dropped, and the marker goes back to the pool at the step's end.
    marker.Update(1.0f);
    // The smell lasts 2.0, so one second in it is still alive. The second update reaches the end,
    // sets bit 0x80 and queues the marker. Queuing does not release it yet: that waits for
    // ReleaseQueued.
    EXPECT_EQ(pool.Queued(), 0);
    marker.Update(1.0f);
    EXPECT_EQ(smell.flags & 0x80u, 0x80u);
    EXPECT_EQ(pool.Queued(), 1);
    pool.ReleaseQueued();
    EXPECT_EQ(pool.InUse(), 1);
    EXPECT_EQ(world.FindEntity(marker.Name()), nullptr);
}

TEST_F(AiEntitiesTest, SidesFollowTheHostilityTable) {
    // The order of the arguments matters, since the table is not symmetric: side 2 counts side 3
    // as a friend, but side 3 does not count side 2. Sides outside the table, such as -1 and 4,
    // come out as not friendly.
    const struct {
        int own, other;
        bool friendly;
    } cases[] = {{0, 0, true}, {0, 1, false}, {0, 3, true},   {1, 3, true},   {2, 3, true}, {3, 2, false},
                 {3, 3, true}, {2, 2, true},  {-1, 0, false}, {0, -1, false}, {4, 0, false}};
    for (const auto& c : cases)
        EXPECT_EQ(AiSidesFriendly(c.own, c.other), c.friendly) << c.own << " " << c.other;
    CVoskarAiEntity* hero = Hero();
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(hero->GetSide(), 0);
    CZorvaAiStimEntity other(nullptr);
    other.side = 3;
    EXPECT_TRUE(hero->IsFriendOf(&other));
    other.side = 1;
    EXPECT_FALSE(hero->IsFriendOf(&other));
    other.side = -1;
    EXPECT_FALSE(hero->IsFriendOf(&other));
    // A plain engine entity carries no side, so the hero has to recognise its class before reading
    // one. The answer is then false.
    Kaim::CEntity plain;
    EXPECT_FALSE(hero->IsFriendOf(&plain)) << "not a stimulus entity";
    // -1 means the task has not been looked up yet. The first Update finds it and keeps its index,
    // which the ASSERT below checks before it is used to fetch the task.
    EXPECT_EQ(hero->fireCheckTask, -1);
    hero->Update(0.05f);
    ASSERT_GE(hero->fireCheckTask, 0) << "the fire check's task is found in the world's time manager";
    EXPECT_EQ(world.TimeManager().Task(hero->fireCheckTask)->name, "TaskBrainFireCheck");
    // Without a game entity the side is -1, which the table above treats as nobody's friend.
    CZorvaAiBaseEntity teamless(nullptr);
    EXPECT_EQ(teamless.GetSide(), -1);
    EXPECT_EQ(teamless.GetObstacleMask(), 0x4900u);
}

TEST_F(AiEntitiesTest, ForceRaycastIsSetOnlyByTrue) {
    const struct {
        const char* tag;
        const char* value;
        uint8_t flag;
    } cases[] = {{"ForceRaycast", "TRUE", 1},
                 {"forceraycast", "true", 1},
                 {"ForceRaycast", "yes", 0},
                 {"ForceRaycast", "1", 0}};
    for (const auto& c : cases) {
        CZorvaAiStimEntity entity(nullptr);
        // The flag starts at the opposite of the expected value, so the parameter must really
        // write it. "yes" and "1" have to clear a flag that was 1, not merely leave it alone.
        entity.forceRaycast = 1 - c.flag;
        Kaim::CWorldDefinition leaf;
        leaf.SetTag(c.tag);
        leaf.SetText(c.value);
        // The return value is true for the rejected texts too: it tells that the parameter was
        // recognised, not that the flag was turned on. Tag and value both match without regard to
        // case.
        EXPECT_TRUE(entity.ReadParameter(leaf)) << c.value;
        EXPECT_EQ(entity.forceRaycast, c.flag) << c.value;
    }
}

TEST_F(AiEntitiesTest, RemovingTheOwnGameEntityResetsTheRecordsAndAnotherSourceOnlyDetachesThem) {
    CEntity other;
    CZorvaAiStimEntity entity(&game);
    for (CAiGoal* g : entity.stimuli.records) {
        g->flags = CAiGoal::kActive;
        g->entity = &other;
    }
    // Record 2 gets no source, so it shows that removing `other` touches just the records that
    // point at it.
    entity.stimuli.records[2]->entity = nullptr;
    entity.OnGameEntityRemoved(&other);
    // Detaching clears the pointer, so no record refers to a gone entity, and adds the dropped
    // flag while the active flag stays.
    EXPECT_EQ(entity.stimuli.records[0]->entity, nullptr);
    EXPECT_EQ(entity.stimuli.records[0]->flags, CAiGoal::kActive | CAiGoal::kDropped);
    EXPECT_EQ(entity.stimuli.records[2]->flags, CAiGoal::kActive) << "not its source";
    EXPECT_EQ(entity.gameEntity, &game);
    // Losing its own game entity empties all the records, even record 2, which had no source. The
    // back pointer is cleared too.
    entity.OnGameEntityRemoved(&game);
    EXPECT_EQ(entity.gameEntity, nullptr);
    for (const CAiGoal* g : entity.stimuli.records)
        EXPECT_EQ(g->flags, 0u);
    // The reset leaves a record its kind: record 1 is still kind 1, so it can be filled again in
    // the same role.
    EXPECT_EQ(entity.stimuli.records[1]->kind, 1);
}

// ---- The proxies' exchange

TEST_F(AiEntitiesTest, TheAcknowledgedWordTakesTheCurrentWordEvenWithoutAnAiEntity) {
    CAiEntity proxy;
    CZorvaAiBaseEntity ai(nullptr);
    proxy.current = &ai;
    EXPECT_EQ(proxy.agent, nullptr);
    // The argument is null, yet `agent` still takes over `current`. The second exchange shows the
    // same for a removal: a null `current` must reach `agent`, or the game side would hold on to
    // an entity that has gone.
    proxy.Exchange(nullptr);
    EXPECT_EQ(proxy.agent, &ai);
    proxy.current = nullptr;
    proxy.Exchange(nullptr);
    EXPECT_EQ(proxy.agent, nullptr);
}

TEST_F(AiEntitiesTest, TheExchangeBringsTheAiStateInAndTheGamesWishesOut) {
    CAiEntity proxy;
    CZorvaAiBaseEntity ai(nullptr);
    ai.SetSizes(2, 2, 2);
    ai.SetPosition({1, 2, 3, 1});
    ai.stimuli.records[1]->radius = 7.0f;
    ai.maxSpeed->value = 3.0f;
    proxy.position = {5, 6, 7, 1};
    proxy.facing = {1, 0, 0, 0};
    // The three sizes cover the three cases: a negative value means "leave the AI's own", zero is
    // a real value and is written, and a positive one is written as it is.
    proxy.sizes[0] = -1.0f;
    proxy.sizes[1] = 0.0f;
    proxy.sizes[2] = 3.0f;
    proxy.goals[0]->flags = CAiGoal::kActive;
    proxy.goals[0]->radius = 4.0f;
    proxy.stimuliOut.trailFrequency = 2.0f;
    // A negative maximum speed follows the same rule as the sizes, so the AI's 3.0 survives the
    // exchange.
    proxy.maxSpeed = -1.0f;
    proxy.speed = 1.5f;
    proxy.pointCount = 40;
    proxy.vision.enabled = 1;
    proxy.vision.farDistance = 10.0f;
    // The indices cross over: slot 0 of the proxy's opening array ends up in `permission2`, and
    // `permission1` stays 0.
    proxy.opening[0] = 1;
    proxy.Exchange(&ai);
    // In: the AI's state before the exchange.
    EXPECT_EQ(proxy.positionIn.x, 1.0f);
    EXPECT_EQ(proxy.positionIn.w, 1.0f);
    EXPECT_EQ(proxy.sizesIn[0], 2.0f);
    EXPECT_EQ(proxy.stimuliIn.records[1]->radius, 7.0f);
    EXPECT_EQ(proxy.maxSpeedIn, 3.0f);
    // Out.
    EXPECT_EQ(ai.position.x, 5.0f);
    // The position that was there before the exchange, x = 1, moves to `previousPosition` when 5
    // is written.
    EXPECT_EQ(ai.previousPosition.x, 1.0f);
    EXPECT_NEAR(ai.Yaw(), 90.0f, 1e-4f);
    EXPECT_NEAR(ai.Front().x, 1.0f, 1e-5f);
    EXPECT_NEAR(ai.Front().z, 0.0f, 1e-5f);
    EXPECT_EQ(ai.Width(), 2.0f) << "-1 keeps the AI's value";
    EXPECT_EQ(ai.Height(), 0.0f) << "0 sets 0";
    EXPECT_EQ(ai.Length(), 3.0f);
    EXPECT_EQ(ai.stimuli.records[0]->radius, 4.0f);
    EXPECT_EQ(ai.stimuli.trailFrequency, 2.0f);
    EXPECT_EQ(ai.synced, 1);
    EXPECT_EQ(ai.maxSpeed->value, 3.0f);
    EXPECT_EQ(ai.speed, 1.5f);
    EXPECT_EQ(ai.pointCount, 32) << "clamped to 32";
    EXPECT_EQ(ai.vision->enabled, 1);
    EXPECT_EQ(ai.vision->farDistance, 10.0f);
    EXPECT_EQ(ai.opening->permission2, 1);
    EXPECT_EQ(ai.opening->permission1, 0);
    // After a reset the senses go out off.
    proxy.Reset();
    proxy.Exchange(&ai);
    EXPECT_EQ(ai.vision->enabled, 0);
    EXPECT_EQ(ai.hearing->enabled, 0);
    EXPECT_EQ(ai.smelling->enabled, 0);
    EXPECT_EQ(ai.pointCount, 0);
    EXPECT_EQ(proxy.breakObstacleVectorsIn[1].w, 1.0f);
}

TEST_F(AiEntitiesTest, SixteenTrackedEntitiesAtMostAreHandedOver) {
    CAiEntity proxy;
    CZorvaAiBaseEntity ai(nullptr);
    Kaim::CEntity others[17];
    for (Kaim::CEntity& other : others)
        proxy.TrackEntity(&other);
    EXPECT_EQ(proxy.trackedCount, 16);
    // A hole in the middle shows that the hand-over closes gaps: 16 slots with one empty give 15
    // entities, and others[4] moves down to slot 3.
    proxy.tracked[3] = nullptr;
    proxy.Exchange(&ai);
    EXPECT_EQ(ai.trackedCount, 15) << "empty slots are not handed over";
    EXPECT_EQ(ai.tracked[0], &others[0]);
    EXPECT_EQ(ai.tracked[3], &others[4]);
    // The proxy's list is emptied by the exchange, so entities have to be tracked again before the
    // next one.
    EXPECT_EQ(proxy.trackedCount, 0);
    // On the AI side a removal just nulls the slot. Nothing moves up and the count stays 15, so
    // code that walks `tracked` up to `trackedCount` must expect null entries.
    ai.OnAiEntityRemoved(&others[4], nullptr);
    EXPECT_EQ(ai.tracked[3], nullptr);
    EXPECT_EQ(ai.trackedCount, 15) << "the count stays";
}

}  // namespace ai_entities
}  // namespace
