// What the running game hands the hero to: the camera contexts read his state timers, the scripts' hero
// functions and entity queries see him, the physics filter asks what he handles and streaming keeps the
// world resident around him, from his Init to his Term.
#include "game/core/bridges/world/hero_bridge.h"

#include <gtest/gtest.h>

#include "engine/physics/queries/phys_query.h"
#include "engine/platform/memory/memlib.h"
#include "game/camera/camera.h"
#include "game/camera/camera_context.h"
#include "game/camera/camera_manager.h"
#include "game/core/bridges/world/scenario_actions_bridge.h"
#include "game/core/config/game_config.h"
#include "game/core/entity_bank_types.h"
#include "game/hero/entity/hero_entity.h"
#include "game/lighting/groups/group_entity.h"
#include "game/objects/entities/entity_script_views.h"
#include "game/objects/registry/object_host.h"
#include "game/script/world/hero_functions.h"
#include "game/world/scenario/action_triggers.h"
#include "game/world/streaming/cluster_streaming.h"
#include "game/world/zones/zone.h"

namespace {

class HeroBridge : public ::testing::Test {
  protected:
    void SetUp() override {
        BindObjectHost(&frameTime_, &paused_, nullptr);
        InstallHeroBridge();
    }
    void TearDown() override {
        SetHeroHooks({});
        BindObjectHost(nullptr, nullptr, nullptr);
    }
    float frameTime_ = 0.5f;
    bool paused_ = false;
};

TEST_F(HeroBridge, TheFirstHerosInitHandsHimOverAndHisTermTakesHimBack) {
    EXPECT_FALSE(CameraHero().Exists());
    EXPECT_EQ(ScriptHero(), nullptr);
    VoskarEntity hero;
    hero.Load(nullptr, oxXMBNode::Empty());
    ASSERT_EQ(HeroEntity(), &hero);
    EXPECT_EQ(BridgedHero(), nullptr);  // loading alone hands nothing over
    EXPECT_EQ(g_ClusterManager.GetStreamingReference(), nullptr);
    hero.Init();
    EXPECT_EQ(BridgedHero(), &hero);
    EXPECT_EQ(g_ClusterManager.GetStreamingReference(), &hero);
    ASSERT_TRUE(CameraHero().Exists());
    EXPECT_TRUE(CameraHero().IsAlive());
    EXPECT_TRUE(CameraHero().IsHero(&hero));
    hero.UpdateStateTimers();
    hero.UpdateStateTimers();
    // No character controller: state 14 (no support) holds, state 13 does not.
    EXPECT_FLOAT_EQ(CameraHero().ContextTimer(14), 1.0f);
    EXPECT_FLOAT_EQ(CameraHero().ContextTimer(13), -1.0f);
    EXPECT_TRUE(HeroInContextFor(CameraHero(), 14, 0.5f));
    EXPECT_TRUE(HeroOutOfContextFor(CameraHero(), 13, 1.0f));
    ASSERT_NE(ScriptHero(), nullptr);
    EXPECT_FLOAT_EQ(ScriptHero()->ContextValue(14), 1.0f);
    EXPECT_FLOAT_EQ(ScriptHero()->ContextValue(60), -1.0f);
    auto* queries = dynamic_cast<IScriptHeroQueries*>(ScriptHero());
    ASSERT_NE(queries, nullptr);
    EXPECT_TRUE(queries->ReadyForChapterChange());
    EXPECT_FALSE(queries->HasRunningBehavior());
    EXPECT_NE(PhysQueryHooks().isHandledByHero, nullptr);
    CPhysicsHitOwner owner;
    EXPECT_FALSE(PhysQueryHooks().isHandledByHero(owner));
    // Teleports go through the hero's matrix with his ground references.
    Mat44 place = kMat44Identity;
    place.r[3] = {3.0f, 1.5f, -2.0f, 1.0f};
    ScriptHero()->Teleport(place);
    EXPECT_FLOAT_EQ(hero.worldMatrix.r[3].x, 3.0f);
    EXPECT_FLOAT_EQ(hero.groundReference, 1.5f);
    hero.Term();
    EXPECT_EQ(BridgedHero(), nullptr);
    EXPECT_EQ(g_ClusterManager.GetStreamingReference(), nullptr);
    EXPECT_FALSE(CameraHero().Exists());
    EXPECT_EQ(ScriptHero(), nullptr);
    EXPECT_EQ(PhysQueryHooks().isHandledByHero, nullptr);
}

// The scripts' blocked actions are the hero's own bytes, the scenario triggers' limits and delay go to his
// fight lock and death delay, and the hero behaviours see the camera manager, from his Init to his Term.
TEST_F(HeroBridge, TheScriptsBlockedActionsAndTheScenarioLimitsAreTheHeros) {
    VoskarEntity hero;
    hero.Load(nullptr, oxXMBNode::Empty());
    hero.Init();
    InstallScenarioActions();
    ASSERT_NE(ScriptHero(), nullptr);
    ScriptHero()->ActionBlocking()[kBlockJump] = 1;
    EXPECT_TRUE(hero.IsActionBlocked(kBlockJump));
    ScenarioActions().SetHeroFightLimits(2, 6.0f);
    EXPECT_EQ(hero.fightLock.MaxAttackers, 2);
    EXPECT_FLOAT_EQ(hero.fightLock.MaxTicketCostSum, 6.0f);
    ScenarioActions().RestoreHeroFightLimits();
    EXPECT_EQ(hero.fightLock.MaxAttackers, 1);
    EXPECT_FLOAT_EQ(hero.fightLock.MaxTicketCostSum, 4.0f);
    ScenarioActions().SetHeroResetDelay(3.5f);
    EXPECT_FLOAT_EQ(hero.resetDelay, 3.5f);
    EXPECT_NE(HeroCameraHooks().currentCameraMatrix, nullptr);
    hero.Term();
    EXPECT_EQ(HeroCameraHooks().currentCameraMatrix, nullptr);
    // Without a hero the triggers' values are kept aside.
    ScenarioActions().SetHeroFightLimits(3, 5.0f);
    EXPECT_EQ(ScenarioActions().heroAttackers, 3);
    ScenarioActions().RestoreHeroFightLimits();
    SetScenarioActions(nullptr);
}

TEST_F(HeroBridge, ASecondHeroHandsNothingOver) {
    VoskarEntity first;
    first.Load(nullptr, oxXMBNode::Empty());
    VoskarEntity second;
    second.Load(nullptr, oxXMBNode::Empty());
    second.Init();
    EXPECT_EQ(BridgedHero(), nullptr);
    EXPECT_EQ(g_ClusterManager.GetStreamingReference(), nullptr);
    first.Init();
    EXPECT_EQ(BridgedHero(), &first);
    second.Term();
    EXPECT_EQ(BridgedHero(), &first);
    EXPECT_EQ(g_ClusterManager.GetStreamingReference(), &first);
    first.Term();
    EXPECT_EQ(BridgedHero(), nullptr);
}

// A group's "ActiveZone" asks whether the hero's feet stand in it: no answer without a hero, outside for no
// zone.
TEST_F(HeroBridge, GroupsAskWhetherTheHeroStandsInTheirZone) {
    InstallEntityBankTypes();
    ZoneVolume box;
    box.matrixInv = kMat44Identity;
    box.width = box.height = box.length = 2.0f;
    CZone zone;
    zone.inclusive = &box;
    zone.inclusiveCount = 1;
    zone.sphereRadius = 100.0f;
    zone.boxMin = {-100, -100, -100, 1};
    zone.boxMax = {100, 100, 100, 1};
    zone.props = kZoneActiveAtStart | kZoneActive;
    bool inside = true;
    EXPECT_FALSE(GroupWorld().HeroInZone(&zone, inside));
    VoskarEntity hero;
    hero.Load(nullptr, oxXMBNode::Empty());
    hero.Init();
    inside = false;
    EXPECT_TRUE(GroupWorld().HeroInZone(&zone, inside));
    EXPECT_TRUE(inside);
    hero.worldMatrix.r[3] = {3.0f, 0.0f, 0.0f, 1.0f};
    EXPECT_TRUE(GroupWorld().HeroInZone(&zone, inside));
    EXPECT_FALSE(inside);
    hero.worldMatrix.r[3] = {0.5f, 0.5f, -0.5f, 1.0f};
    EXPECT_TRUE(GroupWorld().HeroInZone(&zone, inside));
    EXPECT_TRUE(inside);
    inside = true;
    EXPECT_TRUE(GroupWorld().HeroInZone(nullptr, inside));
    EXPECT_FALSE(inside);
    hero.Term();
    zone.inclusive = nullptr;
    zone.inclusiveCount = 0;
    RemoveEntityBankTypes();
}

// The hero's walking noise camera goes into the camera stack while he walks and out when he stops.
CCameraClassDesc MakePlainCameraClass() {
    CCameraClassDesc desc;
    desc.code = MakeClassCode("TCAM");
    desc.manager = &g_CameraManager;
    desc.parent = &CCamera::s_ClassDesc;
    return desc;
}
CCameraClassDesc g_plainCameraClass = MakePlainCameraClass();

class PlainCamera : public CCamera {
  public:
    PlainCamera() {
        classDesc = &g_plainCameraClass;
        name = "Noise";
        alwaysValid = 1;
        record.priority = 40.0f;
        disableOutOfWorld = 1;
        RuntimeReset();
    }
};

class HeroBridgeCameras : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(g_MemoryLib.Init());
        BindObjectHost(&frameTime_, &paused_, nullptr);
        g_GameConfig.Camera.DisableScenaricCameras = false;
        g_CameraManager.CreatePools();
        g_CameraManager.OnEngineCreate();
        g_CameraManager.OnEngineStart();
        InstallHeroBridge();
    }
    void TearDown() override {
        SetHeroHooks({});
        g_CameraManager.DestroyPools();
        g_CameraManager.OnEngineStart();
        SetCameraHero(nullptr);
        BindObjectHost(nullptr, nullptr, nullptr);
        EXPECT_TRUE(g_MemoryLib.Term());
    }
    float frameTime_ = 0.05f;
    bool paused_ = false;
};

TEST_F(HeroBridgeCameras, TheWalkingNoiseCameraComesAndGoesWithTheWalk) {
    VoskarEntity hero;
    hero.Load(nullptr, oxXMBNode::Empty());
    hero.Init();
    PlainCamera noise;
    hero.setup.camNoise = &noise;
    hero.UpdateCameraNoise();
    EXPECT_FALSE(g_CameraManager.IsCameraActive(&noise));
    hero.stateTimers[1] = 0.5f;  // walking
    hero.UpdateCameraNoise();
    EXPECT_TRUE(g_CameraManager.IsCameraActive(&noise));
    hero.UpdateCameraNoise();  // asked again while in the stack: it stays
    EXPECT_TRUE(g_CameraManager.IsCameraActive(&noise));
    hero.stateTimers[1] = -0.5f;
    hero.UpdateCameraNoise();
    EXPECT_FALSE(g_CameraManager.IsCameraActive(&noise));
    hero.setup.camNoise = nullptr;
    hero.Term();
    // Once he is gone the camera code no longer switches anything for him.
    hero.setup.camNoise = &noise;
    hero.stateTimers[1] = 0.5f;
    hero.UpdateCameraNoise();
    EXPECT_FALSE(g_CameraManager.IsCameraActive(&noise));
    hero.setup.camNoise = nullptr;
}

}  // namespace
