#include "game/hero/base/hero_behavior.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/core/config/game_config.h"
#include "game/hero/base/hero_digicode.h"
#include "game/hero/behaviors/hero_cheat_fly.h"
#include "game/hero/behaviors/hero_fissure_catch.h"
#include "game/hero/behaviors/hero_fissure_ride.h"
#include "game/hero/behaviors/hero_grip.h"
#include "game/hero/behaviors/hero_heal.h"
#include "game/hero/behaviors/hero_lock_on.h"
#include "game/hero/behaviors/hero_play_anim.h"
#include "game/hero/behaviors/hero_projection.h"
#include "game/hero/behaviors/hero_resuscitation.h"
#include "game/hero/behaviors/hero_wake_up.h"
#include "game/hero/carry/carry_hand_link.h"
#include "game/hero/carry/hero_carry.h"
#include "game/hero/carry/hero_carry_cadaver.h"
#include "game/hero/carry/hero_carry_heavy.h"
#include "game/hero/carry/hero_carry_rope.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/hands/hero_hand.h"
#include "game/hero/hands/hero_inventory_hand.h"
#include "game/hero/locomotion/hero_move.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/physics/character/character_controller.h"
#include "tests/game/objects/actors/anim_driver_fake.h"
#include "tests/game/objects/objects_fixture.h"

namespace hero_behavior_test {
namespace {

using zorva::test::Calls;
using zorva::test::FakeDriver;

// A class of the main or the layer family with four states whose flags the test gives.
struct StateClass {
    CActorBehaviorStateRecord states[4] = {};
    CBehaviorClassDesc desc;
    StateClass(const char* code, CBehaviorClassDesc* parent, std::initializer_list<uint64_t> flags,
               int32_t defaultState = 0) {
        int i = 0;
        for (uint64_t f : flags)
            states[i++].flags = f;
        desc.stateRecordSize = sizeof(CActorBehaviorStateRecord);
        desc.code = MakeClassCode(code);
        desc.defaultStartState = defaultState;
        desc.parent = parent;
        desc.stateCount = 4;
        desc.stateTable = states;
    }
};

class TestMain : public CHeroMainBehavior {};

// A layer behaviour that notes the main layer's node changes.
class TestLayer : public CHeroLayerBehavior {
  public:
    void OnMainNodePlayed(int64_t node, uint64_t hash) override {
        played.push_back(std::to_string(node) + "/" + std::to_string(static_cast<int64_t>(hash)));
    }
    std::vector<std::string> played;
};

// A hero whose playing cinematic the test decides.
class TestHero : public VoskarEntity {
  public:
    bool IsMainViewCinematicActive() const override { return inCinematic; }
    bool inCinematic = false;
};

struct CameraRecord {
    bool active = false;
    std::vector<float> deactivations;
    bool topForbids = false;
};
CameraRecord* g_camera = nullptr;

class HeroBehaviorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_camera = &camera_;
        CHeroCameraHooks hooks;
        hooks.isCameraActive = [](CEntity*) { return g_camera->active; };
        hooks.deactivateCamera = [](CEntity*, float blend) { g_camera->deactivations.push_back(blend); };
        hooks.topCameraForbidsHitMark = [] { return g_camera->topForbids; };
        SetHeroCameraHooks(hooks);
        main_.classDesc = &mainClass_.desc;
        main_.owner = &hero_;
        hero_.classDesc = &VoskarEntity::s_ClassDesc;
        hero_.runningBehavior = &main_;
    }
    void TearDown() override {
        SetHeroCameraHooks({});
        g_camera = nullptr;
        hero_.runningBehavior = nullptr;
        hero_.animation = nullptr;
        hero_.body = nullptr;
        for (CHeroLayerBehavior*& slot : hero_.layerBehaviors)
            slot = nullptr;
    }
    // States: 0 none, 1 own camera (actions accepted by the character's test, flag 0x8), 2 aiming, 3
    // accepting the special actions only.
    StateClass mainClass_{
        "TMAI",
        &CHeroMainBehavior::s_ClassDesc,
        {0x8000000000000000ull, 0x8000000000008008ull, 0x8000000000100000ull, 0x8000000000004000ull}};
    CameraRecord camera_;
    TestHero hero_;
    TestMain main_;
    CEntity stateCamera_;
};

// The registry rows of the hero behaviour bases (the later hero classes add theirs): code, parent,
// class flags, default state, state count; the first two are abstract. The layer base is made concrete
// by the hands' registration, which the game always runs with the bases, so the test does too: which
// tests ran before it then makes no difference.
TEST(HeroBehaviorClasses, TheBasesAreRegisteredWithTheirRows) {
    RegisterHeroClasses();
    RegisterHeroHandBehaviorClasses();
    RegisterHeroDigicodeBehaviorClass();
    RegisterHeroGripBehavior();
    BuildEntityClassRegistry();
    BuildBehaviorClassRegistry();
    const struct {
        const char* code;
        const char* parent;
        uint32_t classFlags;
        int32_t defaultState;
        uint32_t states;
        bool abstract;
    } rows[] = {
        {"_HRO", "_CHR", 0, -1, 0, true},
        {"_HML", "_HRO", 0, -1, 0, true},
        {"_HLA", "_HRO", 0, 1, CHeroHandBehavior::kCommonStates, false},
        {"HDIG", "_HML", 0x900, 0, 16, false},
        {"HGRP", "_HML", 0, 0, 12, false},
    };
    for (const auto& row : rows) {
        CBehaviorClassDesc** found = FindBehaviorClass(MakeClassCode(row.code));
        ASSERT_NE(found, nullptr) << row.code;
        const CBehaviorClassDesc& desc = **found;
        ASSERT_NE(desc.parent, nullptr) << row.code;
        EXPECT_EQ(desc.parent->code, MakeClassCode(row.parent)) << row.code;
        EXPECT_EQ(desc.categoryMask, row.classFlags) << row.code;
        EXPECT_EQ(desc.defaultStartState, row.defaultState) << row.code;
        EXPECT_EQ(desc.classFlag, 0u) << row.code;  // the reserved word
        EXPECT_EQ(desc.stateCount, row.states) << row.code;
        EXPECT_EQ(desc.size == 0, row.abstract) << row.code;
        EXPECT_EQ(desc.entityClass, &VoskarEntity::s_ClassDesc) << row.code;
    }
    FreeClassRegistries();
}

// Every hero behaviour class built so far against its row of the hero's class table (its own copy of the
// rows): the class flags, which the hero's queries read, sit in the flag word after the code; the reserved
// word after the owner class is 0 but for HSTM's 1. kAny: a default state the table leaves open.
TEST(HeroBehaviorClasses, EveryHeroClassCarriesItsRowOfTheClassTable) {
    constexpr int32_t kAny = -2;
    const struct {
        const CBehaviorClassDesc* desc;
        const char* code;
        const char* parent;
        uint32_t classFlags;
        uint32_t reserved;
        int32_t defaultState;
        uint32_t states;
    } rows[] = {
        {&CHeroBehavior::s_ClassDesc, "_HRO", "_CHR", 0, 0, -1, 0},
        {&CHeroMainBehavior::s_ClassDesc, "_HML", "_HRO", 0, 0, -1, 0},
        {&CHeroLayerBehavior::s_ClassDesc, "_HLA", "_HRO", 0, 0, 1, 10},
        {&CHeroHealBehavior::s_ClassDesc, "HHEL", "_HML", 0x20, 0, kAny, 15},  // starts by entering
        {&CHeroMoveBehavior::s_ClassDesc, "HMOV", "_HML", 0x106e, 0, 0, 49},
        {&CHeroFissureRideBehavior::s_ClassDesc, "HMFI", "_HML", 0x82, 0, 0, 15},
        {&CHeroPlayAnimBehavior::s_ClassDesc, "HBPL", "_HML", 0, 0, 0, 1},
        {&CHeroResuscitationBehavior::s_ClassDesc, "HSRE", "_HML", 0, 0, 0, 16},
        {&CHeroLockOnBehavior::s_ClassDesc, "HSTM", "_HML", 0, 1, 0, 5},
        {&CHeroWakeUpBehavior::s_ClassDesc, "HWAK", "_HML", 0, 0, 0, 14},
        {&CHeroHeadUpBehavior::s_ClassDesc, "HHEA", "_HML", 0, 0, 0, 3},
        {&CHeroCarryBehavior::s_ClassDesc, "HHMV", "_HML", 0xb46, 0, 0, 7},
        {&CHeroCarryLightBehavior::s_ClassDesc, "HHML", "HHMV", 0xb46, 0, 0, 7},
        {&CHeroCarryHeavyBehavior::s_ClassDesc, "HHMH", "HHMV", 0xb42, 0, 0, 7},
        {&CHeroCarryCadaverBehavior::s_ClassDesc, "HHMC", "HHMV", 0x942, 0, 0, 8},
        {&CHeroCarryRopeBehavior::s_ClassDesc, "HHMR", "HHMV", 0x942, 0, 0, 7},
        {&CHeroInventoryHandBehavior::s_ClassDesc, "HLIN", "_HLA", 0, 0, 10, 15},
        {&CHeroDigicodeBehavior::s_ClassDesc, "HDIG", "_HML", 0x900, 0, 0, 16},
        {&CHeroGripBehavior::s_ClassDesc, "HGRP", "_HML", 0, 0, 0, 12},
        {&CHeroCheatFlyBehavior::s_ClassDesc, "HCHE", "_HML", 0, 0, kAny, 1},
        {&CHeroProjectionBehavior::s_ClassDesc, "HPRJ", "CCPR", 0, 0, kAny, 7},
        {&CHeroStandUpBehavior::s_ClassDesc, "HSUP", "CCSU", 0x8, 0, kAny, 5},
        {&g_HeroFissureCatchClassDesc, "HFCA", "CFIS", 0x80, 0, kAny, 4},
    };
    RegisterHeroHandBehaviorClasses();  // makes the layer base concrete, as the game always does
    for (const auto& row : rows) {
        const CBehaviorClassDesc& desc = *row.desc;
        EXPECT_EQ(desc.code, MakeClassCode(row.code)) << row.code;
        ASSERT_NE(desc.parent, nullptr) << row.code;
        EXPECT_EQ(desc.parent->code, MakeClassCode(row.parent)) << row.code;
        EXPECT_EQ(desc.categoryMask, row.classFlags) << row.code;
        EXPECT_EQ(desc.classFlag, row.reserved) << row.code;
        if (row.defaultState != kAny) {
            EXPECT_EQ(desc.defaultStartState, row.defaultState) << row.code;
        }
        EXPECT_EQ(desc.stateCount, row.states) << row.code;
        EXPECT_EQ(desc.entityClass, &VoskarEntity::s_ClassDesc) << row.code;
    }
    FreeClassRegistries();
}

TEST_F(HeroBehaviorTest, EveryStateChangeStopsTheHeroAndSavesHisMatrix) {
    hero_.velocity = {1, 2, 3, 0};
    hero_.worldMatrix.r[3] = {4, 5, 6, 1};
    main_.state = 0;
    main_.EnterState(0, -1);
    EXPECT_FLOAT_EQ(hero_.velocity.x, 0.0f);
    EXPECT_FLOAT_EQ(hero_.velocity.z, 0.0f);
    EXPECT_FLOAT_EQ(hero_.savedMatrix.r[3].y, 5.0f);
}

// Only leaving an own-camera state for one without turns the state camera off, and only an active one.
TEST_F(HeroBehaviorTest, TheStateCameraIsTurnedOffOnlyWhenItsStateIsLeftAndItIsActive) {
    const struct {
        int32_t old, next;
        bool active, camera;
        size_t deactivations;
    } cases[] = {
        {-1, 0, true, true, 0},  // entering the first state never turns a camera off
        {1, 0, true, true, 1},  {1, 0, false, true, 0}, {1, 1, true, true, 0},
        {0, 1, true, true, 0},  {1, 0, true, false, 0},  // no camera held
    };
    for (const auto& c : cases) {
        camera_.deactivations.clear();
        camera_.active = c.active;
        hero_.stateCamera = c.camera ? &stateCamera_ : nullptr;
        main_.state = c.next;
        main_.EnterState(c.next, c.old);
        ASSERT_EQ(camera_.deactivations.size(), c.deactivations) << c.old << " -> " << c.next;
        if (c.deactivations) {
            EXPECT_FLOAT_EQ(camera_.deactivations[0], -1.0f);
        }
    }
    hero_.stateCamera = nullptr;
}

TEST_F(HeroBehaviorTest, AnAimingStateMakesTheLookTargetFollowTheCameraAndLeavingItPutsItBack) {
    hero_.lookTarget = {3, 3, 3, 1};
    hero_.lookTargetBlend = 0.3f;
    main_.state = 2;
    main_.EnterState(2, 0);
    EXPECT_EQ(hero_.lookTargetFollowsCamera, 1);
    EXPECT_FLOAT_EQ(hero_.lookTargetBlend, 1.0f);
    hero_.lookTargetBlend = 0.3f;
    main_.state = 0;
    main_.EnterState(0, 2);
    EXPECT_EQ(hero_.lookTargetFollowsCamera, 0);
    EXPECT_FLOAT_EQ(hero_.lookTarget.x, 0.0f);
    EXPECT_FLOAT_EQ(hero_.lookTarget.y, 1.65f);
    EXPECT_FLOAT_EQ(hero_.lookTarget.z, 0.0f);
    EXPECT_FLOAT_EQ(hero_.lookTargetBlend, 0.3f) << "the blend time is kept";
    // From aiming to aiming nothing changes.
    hero_.lookTarget = {3, 3, 3, 1};
    main_.state = 2;
    main_.EnterState(2, 2);
    EXPECT_FLOAT_EQ(hero_.lookTarget.x, 3.0f);
}

// With [Debug] LogHeroStates each state change names the class and both states; without it, nothing.
TEST_F(HeroBehaviorTest, WithLogHeroStatesTheStateChangeIsLogged) {
    zorva::test::RecordingSink sink;
    oxLogChannel log{"hero test", 1, 0, 0};
    log.SetSink(&sink);
    float frameTime = 0.0f;
    bool paused = false;
    BindObjectHost(&frameTime, &paused, &log);
    main_.state = 1;
    main_.EnterState(1, 0);
    EXPECT_TRUE(sink.texts.empty());
    g_GameConfig.Debug.LogHeroStates = true;
    main_.EnterState(1, -1);
    g_GameConfig.Debug.LogHeroStates = false;
    BindObjectHost(nullptr, nullptr, nullptr);
    ASSERT_EQ(sink.texts.size(), 1u);
    EXPECT_EQ(sink.texts[0], "Hero TMAI: state -1 -> 1\n");
}

class SupportController : public CCharacterPhysController {};

// The hit mark is set only when all four hold: no playing cinematic, no camera forbidding it, a character
// body, no support. The handler never consumes the hit.
TEST_F(HeroBehaviorTest, TheHitHandlerAnswersZeroAndMarksAnUnsupportedHeroOnly) {
    SupportController controller;
    const struct {
        const char* what;
        bool cinematic, forbids, body;
        int32_t support;
        bool marked;
    } cases[] = {
        {"all hold", false, false, true, 0, true},       {"negative support", false, false, true, -1, true},
        {"in a cinematic", true, false, true, 0, false}, {"camera forbids", false, true, true, 0, false},
        {"no body", false, false, false, 0, false},      {"supported", false, false, true, 1, false},
    };
    for (const auto& c : cases) {
        hero_.heroFlags = 0;
        hero_.inCinematic = c.cinematic;
        camera_.topForbids = c.forbids;
        hero_.body = c.body ? &controller : nullptr;
        controller.ground.count = c.support;
        CMsgEntHit message;
        EXPECT_EQ(main_.OnMsgHit(nullptr, message), 0) << c.what;
        EXPECT_EQ((hero_.heroFlags & kHeroHit) != 0, c.marked) << c.what;
    }
}

TEST_F(HeroBehaviorTest, AMainNodeChangeIsToldToAllFourSlotsAndAReplayPlaysTheCurrentNode) {
    Calls calls;
    FakeDriver driver(calls);
    const int graph = 1;
    driver.graph = &graph;
    hero_.animation = &driver;
    TestLayer layers[4];
    for (int i = 0; i < 4; ++i)
        hero_.layerBehaviors[i] = &layers[i];
    main_.PlayAnimById(7, -1);
    for (const TestLayer& layer : layers)
        EXPECT_EQ(layer.played, std::vector<std::string>{"7/7"});
    main_.PlayAnimById(7, -1);  // the node stays: nobody is told
    for (const TestLayer& layer : layers)
        EXPECT_EQ(layer.played.size(), 1u);
    hero_.layerBehaviors[2] = nullptr;  // empty slots are skipped
    main_.PlayAnimById(9, -1);
    EXPECT_EQ(layers[3].played.back(), "9/9");
    EXPECT_EQ(layers[2].played.size(), 1u);
    calls.clear();
    hero_.ReplayLayerNode(&main_);
    EXPECT_EQ(calls, Calls{"id 9 on 0"});
}

// A driver whose layer has a node queued.
class QueuedDriver : public FakeDriver {
  public:
    using FakeDriver::FakeDriver;
    const CAnimRef* LayerPendingRef(int32_t) const override { return queued; }
    const CAnimRef* queued = nullptr;
};

TEST_F(HeroBehaviorTest, AReplayPlaysTheQueuedNodeWhenThereIsOne) {
    Calls calls;
    QueuedDriver driver(calls);
    const int graph = 1;
    driver.graph = &graph;
    driver.layerId = 4;
    hero_.animation = &driver;
    CAnimRef queued = {};
    queued.ids[0] = 12;
    driver.queued = &queued;
    hero_.ReplayLayerNode(&main_);
    EXPECT_EQ(calls, Calls{"id 12 on 0"});
    hero_.animation = nullptr;
    calls.clear();
    hero_.ReplayLayerNode(&main_);  // no animation component: nothing
    EXPECT_TRUE(calls.empty());
}

TEST_F(HeroBehaviorTest, ActionKind28IsAlwaysAcceptedAnd39OnlyInAStateThatAcceptsIt) {
    const struct {
        int32_t state, kind;
        bool accepted;
    } cases[] = {
        {0, 28, true},  {-1, 28, true}, {3, 39, true}, {3, 40, false}, {3, 5, false},
        {0, 39, false}, {2, 39, false}, {1, 5, true},  {1, 39, true},  // state 1: the character test (state
                                                                       // flag 0x8)
    };
    for (const auto& c : cases) {
        main_.state = c.state;
        EXPECT_EQ(main_.AcceptsHeroAction(c.kind), c.accepted) << "state " << c.state << " kind " << c.kind;
    }
    for (int32_t kind = 0; kind < 41; ++kind)
        EXPECT_EQ(HeroActionKindIsSpecial(kind), kind == 39) << kind;
}

TEST_F(HeroBehaviorTest, TheHeroAndMainOperationsDefaultToNothing) {
    CEntity* object = &stateCamera_;
    EXPECT_FALSE(main_.GetHandObjectOverride(0, &object));
    EXPECT_EQ(object, &stateCamera_);
    EXPECT_TRUE(main_.AllowsHandLayer(nullptr));
    EXPECT_FALSE(main_.OnHandObjectEvent(1, nullptr));
    EXPECT_TRUE(main_.AllowsInterruption());
    EXPECT_EQ(main_.GetHandLayerPolicy(), 0u);
    EXPECT_TRUE(main_.AllowsInventory());
    EXPECT_TRUE(main_.AllowsSubjectiveView());
    EXPECT_TRUE(main_.AcceptsSubjectiveView(true));
}

// A layer behaviour put into a slot with state -1 starts in its class's default state.
TEST_F(HeroBehaviorTest, ALayerBehaviourEnteredWithMinusOneStartsInItsDefaultState) {
    StateClass layerClass("HLTX", &CHeroLayerBehavior::s_ClassDesc, {0, 0, 0, 0}, 2);
    TestLayer layer;
    layer.classDesc = &layerClass.desc;
    ASSERT_TRUE(hero_.SetLayerBehavior(1, &layer, -1, nullptr));
    EXPECT_EQ(layer.state, 2);
    EXPECT_EQ(layer.layerSlot, 1);
    hero_.SetLayerBehavior(1, nullptr, -1, nullptr);
}

}  // namespace
}  // namespace hero_behavior_test
