// The entity-info service of the game's AI world: its infos and profiles from the definition, a value per
// ordered pair kept with its age and recomputed when no longer valid, the immediate request, and the grid
// of where the entities are, refreshed once a second.
#include <gtest/gtest.h>

#include "engine/ai/class_registry.h"
#include "engine/ai/services.h"
#include "engine/ai/world.h"
#include "engine/ai/world_definition.h"
#include "game/ai/config/ai_world_definition.h"
#include "game/ai/entities/ai_entities.h"
#include "game/ai/registry/ai_classes.h"

namespace {
namespace ai_entity_infos {

struct AiEntityInfos : ::testing::Test {
    Kaim::CWorldDefinition root;
    Kaim::CWorld world;
    Kaim::CEntityInfoManager* infos = nullptr;
    CZorvaAiBaseEntity* hearer = nullptr;
    CZorvaAiStimEntity* noise = nullptr;

    void SetUp() override {
        ASSERT_TRUE(Kaim::InitClassRegistries());
        ASSERT_EQ(RegisterGameAiClasses(), kGameAiClassCount);
        BuildAiWorldDefinition(root);
        ASSERT_TRUE(world.Create(root));
        infos = static_cast<Kaim::CEntityInfoManager*>(world.FindService("CEntityInfoManager"));
        ASSERT_NE(infos, nullptr);
        hearer = static_cast<CZorvaAiBaseEntity*>(world.CreateEntity("VoskarEntity", "hearer", nullptr));
        noise = static_cast<CZorvaAiStimEntity*>(world.CreateEntity("FreeStimulu", "noise", nullptr));
        ASSERT_NE(hearer, nullptr);
        ASSERT_NE(noise, nullptr);
        hearer->hearing->enabled = 1;
        hearer->hearing->nearDistance = 2;
        hearer->hearing->farDistance = 10;
        CAiGoal& heard = *noise->stimuli.records[1];
        heard.flags = CAiGoal::kActive;
        heard.radius = 1;
        heard.intensity = 1;
        heard.position = {0, 0, 7, 1};
        noise->position = {0, 0, 7};
    }
};

TEST_F(AiEntityInfos, TheDefinitionGivesSixInfosAndTheirProfiles) {
    ASSERT_TRUE(infos->Build());
    EXPECT_EQ(infos->InfoCount(), 6);
    EXPECT_EQ(infos->Info(0)->validMs, 500.0);
    EXPECT_EQ(infos->Info(0)->unsafeMs, 1000.0);
    const Kaim::CEntityInfoManager::CProfile* active = infos->Profile("activeprofile");
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->maxCount, 128);
    ASSERT_EQ(active->infos.size(), 3u);
    EXPECT_EQ(active->infos[1].computeWith.size(), 3u);
    EXPECT_EQ(infos->GridPitch(), 25.0f);
    EXPECT_EQ(infos->GridPeriod(), 1.0f);
}

TEST_F(AiEntityInfos, AValuePerPairIsKeptAndRecomputedOnceNoLongerValid) {
    world.Step(0.05f);
    Kaim::CEntityInfoManager::CAnswer heard = infos->Value("ZorvaHear", *hearer, *noise);
    EXPECT_EQ(heard.status, Kaim::CEntityInfoManager::kValid);
    EXPECT_NEAR(heard.value, 0.5f, 1e-5f);
    EXPECT_EQ(infos->Value("ZorvaHear", *noise, *hearer).status, Kaim::CEntityInfoManager::kNone)
        << "a free stimulus perceives nothing";
    // Kept while valid (500 ms), then computed again.
    noise->stimuli.records[1]->intensity = 0.5f;
    for (int i = 0; i < 9; ++i)
        world.Step(0.05f);
    EXPECT_NEAR(infos->Value("ZorvaHear", *hearer, *noise).value, 0.5f, 1e-5f);
    world.Step(0.05f);
    EXPECT_NEAR(infos->Value("ZorvaHear", *hearer, *noise).value, 0.25f, 1e-5f);
    // The immediate request gives the kept value while valid, else computes it now.
    noise->stimuli.records[1]->intensity = 1.0f;
    EXPECT_NEAR(infos->Request("ZorvaHear", *hearer, *noise).value, 0.25f, 1e-5f);
    const Kaim::CEntityInfoManager::CAnswer now = infos->Request("ZorvaHearLow", *hearer, *noise);
    EXPECT_EQ(now.status, Kaim::CEntityInfoManager::kValid);
    EXPECT_NEAR(now.value, 0.5f, 1e-5f);
    EXPECT_EQ(infos->Request("NoSuchInfo", *hearer, *noise).status, Kaim::CEntityInfoManager::kNone);
}

TEST_F(AiEntityInfos, TheGridIsRefreshedOnceASecondAndForgetsWhatLeftTheWorld) {
    world.Step(0.05f);
    EXPECT_EQ(infos->GridRefreshes(), 1u);
    Kaim::CEntity* found[8] = {};
    EXPECT_EQ(infos->QueryGrid({0, 0, 0}, 30.0f, found, 8), 2);
    EXPECT_EQ(infos->QueryGrid({0, 0, 0}, 5.0f, found, 8), 1) << "within the cells, only what lies inside";
    noise->position = {100, 0, 100};
    world.Step(0.05f);
    EXPECT_EQ(infos->QueryGrid({0, 0, 0}, 30.0f, found, 8), 2) << "until the next refresh";
    for (int i = 0; i < 21; ++i)
        world.Step(0.05f);
    EXPECT_EQ(infos->GridRefreshes(), 2u) << "a second of steps after the first";
    EXPECT_EQ(infos->QueryGrid({0, 0, 0}, 30.0f, found, 8), 1);
    EXPECT_EQ(infos->QueryGrid({100, 0, 100}, 1.0f, found, 8), 1);
    EXPECT_EQ(found[0], noise);
    world.RemoveEntity(noise);
    for (int i = 0; i < 22; ++i)
        world.Step(0.05f);
    EXPECT_EQ(infos->Value("ZorvaHear", *hearer, *noise).status, Kaim::CEntityInfoManager::kNone);
}

// The grid and the values are refreshed once a second, but an entity that leaves the world may be freed at
// once: the service forgets it as it leaves, and a world reset, which takes every entity, empties both.
TEST_F(AiEntityInfos, WhatLeavesTheWorldOrGoesWithItsResetIsForgottenAtOnce) {
    world.Step(0.05f);
    Kaim::CEntity* found[8] = {};
    ASSERT_EQ(infos->QueryGrid({0, 0, 0}, 30.0f, found, 8), 2);
    const int32_t kept = infos->ValueCount();
    ASSERT_GT(kept, 0);
    world.RemoveEntity(noise);
    EXPECT_EQ(infos->QueryGrid({0, 0, 0}, 30.0f, found, 8), 1) << "not at the next refresh only";
    EXPECT_EQ(found[0], hearer);
    EXPECT_LT(infos->ValueCount(), kept) << "its pairs' values go with it";
    EXPECT_EQ(infos->Value("ZorvaHear", *hearer, *noise).status, Kaim::CEntityInfoManager::kNone);

    world.Reset();
    EXPECT_EQ(infos->QueryGrid({0, 0, 0}, 30.0f, found, 8), 0);
    EXPECT_EQ(infos->ValueCount(), 0);
    // The next step puts the entities of the world in the grid again.
    Kaim::CEntity* again = world.CreateEntity("VoskarEntity", "again", nullptr);
    ASSERT_NE(again, nullptr);
    world.Step(0.05f);
    EXPECT_EQ(infos->QueryGrid({0, 0, 0}, 30.0f, found, 8), 1);
    EXPECT_EQ(found[0], again);
}

}  // namespace ai_entity_infos
}  // namespace
