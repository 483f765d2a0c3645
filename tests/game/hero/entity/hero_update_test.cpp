// The hero's pass 2 after his behaviours (forced turn, alignment, vehicle path), his last pass's debug
// balls, his disabling with the body, his cinematics and his views.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "game/characters/body/ragdoll/character_ragdoll.h"
#include "game/core/config/game_config.h"
#include "game/hero/entity/hero_entity.h"
#include "game/objects/entities/entity_links.h"
#include "game/objects/hashes.h"
#include "game/objects/motions/cinematic_props.h"
#include "game/objects/registry/object_banks.h"
#include "game/physics/manager/physics_manager.h"
#include "game/resources/banks/resource_bank.h"
#include "game/ui/hud.h"
#include "tests/game/objects/fake_physics.h"
#include "tests/game/objects/objects_fixture.h"

namespace zorva::test {
namespace {

constexpr float kHalfPi = 1.5707964f;

class HeapBanks : public CObjectBanks {
  public:
    HeapBanks() { SetObjectBanks(this); }
    ~HeapBanks() override {
        SetObjectBanks(nullptr);
        for (void* b : blocks)
            std::free(b);
    }
    void* FindKindObject(const CResourceBank*, uint32_t, uint64_t) override { return nullptr; }
    void* ArenaAlloc(CResourceBank*, size_t bytes) override {
        blocks.push_back(std::calloc(1, bytes));
        return blocks.back();
    }
    std::vector<void*> blocks;
};

float s_physicsFrame = 0.25f;
float PhysicsFrame() {
    return s_physicsFrame;
}

// A hero whose objects' passages into and out of cinematics are written down.
class CinematicHero : public VoskarEntity {
  public:
    void HandObjectToCinematic(CEntity* object) override { log.push_back(Name(object) + " to"); }
    void TakeObjectFromCinematic(CEntity* object) override { log.push_back(Name(object) + " back"); }
    std::string Name(const CEntity* object) const {
        for (size_t i = 0; i < 3; ++i)
            if (object == objects[i]) return std::to_string(i);
        return "none";
    }
    std::vector<std::string> log;
    const CEntity* objects[3] = {};
};

// A handled-object layer that notes the handling modes the hero gives it.
class HandledLayer : public CHeroLayerBehavior {
  public:
    void SetHandlingMode(int32_t mode) override { modes.push_back(mode); }
    void Update() override { ++updates; }
    std::vector<int32_t> modes;
    int32_t updates = 0;
};
CBehaviorClassDesc g_handledClass = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HHDL"),
    .defaultStartState = 1,
    .parent = &CHeroLayerBehavior::s_ClassDesc,
};

class FakeVehicle : public CVehicleView {
  public:
    CEntity* VehicleEntity() override { return &entity; }
    CEntity* Driver() const override { return driver; }
    Vec4 Velocity() const override { return velocity; }
    CEntity entity;
    CEntity* driver = nullptr;
    Vec4 velocity = {0, 0, 0, 0};
};

class HeroUpdateTest : public ObjectModelTest {
  protected:
    HeroUpdateTest() {
        frameTime = 0.25f;
        s_physicsFrame = 0.25f;
        g_PhysicsManager.SetFrameTimeSource(&PhysicsFrame);
    }
    ~HeroUpdateTest() override {
        g_PhysicsManager.SetFrameTimeSource(nullptr);
        g_GameConfig.Physics.EnableDebugThrowBalls = false;
    }
    // Loaded from an empty node, with a character body in the world.
    void Prepare(VoskarEntity& hero) {
        hero.Load(nullptr, oxXMBNode::Empty());
        hero.classDesc = &VoskarEntity::s_ClassDesc;
        hero.body = &body;
        hero.stateFlags |= kEntityBodyInWorld;
    }
    HeapBanks banks;
    FakeController body{kPhysKindCharacter};
};

// Facing +z, the hero is turned to +x (a quarter turn): at once (the whole angle over one physics step) or
// at 2 rad/s; the turn stays pending until the controller faces the target, then ends.
TEST_F(HeroUpdateTest, AForcedTurnRunsWhilePendingAndEndsWhenTheControllerFacesTheTarget) {
    const struct {
        float rate;
        float w;
        bool bodyInWorld;
        float expectedSpeed;  // about the up axis; -1: not turned
    } cases[] = {
        {-1.0f, 0.0f, true, kHalfPi / 0.25f}, {2.0f, 0.0f, true, 2.0f},
        {10.0f, 0.0f, true, kHalfPi / 0.25f},  // reached within the step: no faster than needed
        {-1.0f, -1.0f, true, -1.0f},           // no turn asked for
        {-1.0f, 0.5f, true, -1.0f},            // only w exactly 0 is pending
        {-1.0f, 0.0f, false, -1.0f},           // the body is out of the world
    };
    for (const auto& c : cases) {
        VoskarEntity hero;
        Prepare(hero);
        if (!c.bodyInWorld) hero.stateFlags &= ~kEntityBodyInWorld;
        body.angularSets.clear();
        body.matrix = kMat44Identity;
        hero.forcedFacing = {1.0f, 0.0f, 0.0f, c.w};
        hero.forcedTurnRate = c.rate;
        hero.MidUpdate();
        if (c.expectedSpeed < 0.0f) {
            EXPECT_TRUE(body.angularSets.empty()) << c.rate << " " << c.w;
            EXPECT_EQ(hero.forcedFacing.w, c.w);
            continue;
        }
        ASSERT_EQ(body.angularSets.size(), 1u) << c.rate;
        EXPECT_NEAR(body.angularSets[0].y, c.expectedSpeed, 1e-4f) << c.rate;
        EXPECT_EQ(hero.forcedFacing.w, 0.0f) << "pending until the controller reports it complete";
        // Within the tolerance (0.01745 rad) of the target: complete.
        body.matrix.r[2] = {0.99995f, 0.0f, 0.01f, 0.0f};
        hero.MidUpdate();
        EXPECT_EQ(hero.forcedFacing.w, -1.0f) << c.rate;
        EXPECT_EQ(body.angularSets.back().y, 0.0f);
        hero.MidUpdate();
        EXPECT_EQ(body.angularSets.size(), 2u) << "no turn once it ended";
        hero.body = nullptr;
    }
}

// The hero is carried 2 m along x onto the target over 1 s in frames of 0.25 s: his body's velocity is what
// is left over the time left (he does not move in this test), the last step's velocity is zeroed on the frame
// the duration is reached, and the handled object hears 3 each frame, then 2.
TEST_F(HeroUpdateTest, TheAlignmentDrivesTheBodyOntoTheTargetAndTellsTheHandledObject) {
    VoskarEntity hero;
    Prepare(hero);
    CEntity target;
    target.worldMatrix = Mat44SetTranslation({2, 0, 0, 1});
    CEntity object;
    HandledLayer handled;
    handled.classDesc = &g_handledClass;
    hero.SetLayerBehavior(1, &handled, -1, nullptr);
    ASSERT_NE(hero.heldObjects, nullptr);
    hero.heldObjects->entries[1].Set(nullptr, &object);
    hero.alignTransition.target.Assign(&target);
    hero.alignTransition.totalTime = 1.0f;
    hero.alignTransition.elapsed = 0.0f;
    const float expected[] = {2.0f, 2.0f / 0.75f, 4.0f, 8.0f, 0.0f};
    for (float v : expected) {
        hero.MidUpdate();
        EXPECT_NEAR(body.linear.x, v, 1e-4f);
    }
    EXPECT_EQ(handled.modes, (std::vector<int32_t>{3, 3, 3, 3, 2}));
    EXPECT_EQ(handled.updates, 5) << "the layers' Update runs first in the pass";
    EXPECT_EQ(hero.alignTransition.totalTime, -1.0f);
    EXPECT_EQ(hero.alignTransition.target.value, nullptr);
    hero.MidUpdate();
    EXPECT_EQ(handled.modes.size(), 5u);
    // A target that goes away ends the alignment where he is, at once.
    hero.alignTransition.totalTime = 3.0f;
    hero.alignTransition.elapsed = 0.0f;
    body.linear = {5, 0, 0, 0};
    hero.MidUpdate();
    EXPECT_EQ(body.linear.x, 0.0f);
    EXPECT_EQ(hero.alignTransition.totalTime, -1.0f);
    EXPECT_EQ(handled.modes.back(), 2);
    // Without a handled object the alignment runs and nothing is told.
    hero.heldObjects->entries[1].Reset();
    hero.alignTransition.target.Assign(&target);
    hero.alignTransition.totalTime = 1.0f;
    hero.MidUpdate();
    EXPECT_NEAR(body.linear.x, 2.0f, 1e-4f);
    EXPECT_EQ(handled.modes.size(), 6u);
    // The run-time reset clears it.
    hero.ResetRuntime();
    EXPECT_EQ(hero.alignTransition.totalTime, -1.0f);
    EXPECT_EQ(hero.alignTransition.elapsed, 0.0f);
    EXPECT_EQ(hero.alignTransition.target.value, nullptr);
}

// A vehicle he drives at 1 m/s or more lays shapes along its path at t = 0, 0.2, ... 1.8 s: each halfway
// along velocity x t from the vehicle, half as long as that stretch.
TEST_F(HeroUpdateTest, ADrivenVehicleLaysTenShapesAlongItsPath) {
    VoskarEntity hero;
    Prepare(hero);
    FakeVehicle vehicle;
    FakeController vehicleBody;
    vehicle.entity.body = &vehicleBody;
    vehicle.entity.worldMatrix = Mat44SetTranslation({10, 0, 5, 1});
    vehicle.driver = &hero;
    CVehicleHolder holder;
    holder.vehicle = &vehicle;
    hero.vehicleHolder = &holder;
    CEntity other;
    const struct {
        Vec4 velocity;
        bool driving, withBody;
        size_t shapes;
    } cases[] = {
        {{1, 0, 0, 0}, true, true, 10},       {{0.99f, 0, 0, 0}, true, true, 0},
        {{0.6f, 0, 0, 0.8f}, true, true, 10},  // the length takes the four floats
        {{3, 0, 4, 0}, true, true, 10},       {{3, 0, 4, 0}, false, true, 0},
        {{3, 0, 4, 0}, true, false, 0},
    };
    for (const auto& c : cases) {
        vehicle.velocity = c.velocity;
        vehicle.driver = c.driving ? static_cast<CEntity*>(&hero) : &other;
        vehicle.entity.body = c.withBody ? &vehicleBody : nullptr;
        // Twice: the list holds the frame's path, it does not grow.
        hero.MidUpdate();
        hero.MidUpdate();
        ASSERT_EQ(hero.avoidanceShapes.size(), c.shapes) << c.velocity.x << " " << c.velocity.w;
    }
    vehicle.entity.body = &vehicleBody;
    vehicle.driver = &hero;
    vehicle.velocity = {2, 1, 2, 0};  // 3 m/s
    hero.MidUpdate();
    ASSERT_EQ(hero.avoidanceShapes.size(), 10u);
    for (size_t i = 0; i < 10; ++i) {
        const CAvoidanceShape& shape = hero.avoidanceShapes[i];
        const float t = 0.2f * static_cast<float>(i);
        EXPECT_NEAR(shape.matrix.r[3].x, 10.0f + t, 1e-4f) << i;
        EXPECT_NEAR(shape.matrix.r[3].y, 0.5f * t, 1e-4f) << i;
        EXPECT_NEAR(shape.matrix.r[3].z, 5.0f + t, 1e-4f) << i;
        EXPECT_NEAR(shape.vector.x, 1.5f * t, 1e-4f) << i;
        EXPECT_FLOAT_EQ(shape.vector.y, 0.7f);
        EXPECT_FLOAT_EQ(shape.vector.z, 1.0f);
        EXPECT_FLOAT_EQ(shape.radius, 0.7f);
        EXPECT_EQ(shape.kind, 1);
    }
    // The last shape is at t = 1.8: halfway along 5.4 m.
    EXPECT_NEAR(hero.avoidanceShapes.back().vector.x, 2.7f, 1e-4f);
    hero.vehicleHolder = nullptr;
    hero.MidUpdate();
    EXPECT_TRUE(hero.avoidanceShapes.empty());
}

TEST_F(HeroUpdateTest, DisablingWithTheBodyEmptiesTheHandsAndResetsTheHero) {
    VoskarEntity hero;
    Prepare(hero);
    hero.guardStaminaMaximum = 7.0f;
    CEntity object;
    ASSERT_NE(hero.heldObjects, nullptr);
    for (CWeakRef& entry : hero.heldObjects->entries)
        entry.Set(nullptr, &object);
    hero.heldObjects->rememberedCodes[0] = 12;
    HandledLayer handled;
    handled.classDesc = &g_handledClass;
    hero.SetLayerBehavior(1, &handled, -1, nullptr);
    hero.stateTimers[5] = 3.0f;
    hero.lockCameraTimer = 2.0f;
    hero.guardStamina = 1.0f;
    hero.alignTransition.totalTime = 2.0f;
    body.layer = 3;
    hero.Respawn();
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(hero.heldObjects->Entry(i), nullptr) << i;
    EXPECT_EQ(hero.heldObjects->rememberedCodes[0], -1);
    EXPECT_EQ(hero.GetLayerBehavior(1), nullptr);
    EXPECT_EQ(hero.stateTimers[5], 0.0f);
    EXPECT_EQ(hero.lockCameraTimer, 0.0f);
    EXPECT_EQ(hero.guardStamina, 7.0f);
    EXPECT_EQ(hero.alignTransition.totalTime, -1.0f);
    EXPECT_EQ(body.layer, VoskarEntity::kBodyLayer);
    EXPECT_FLOAT_EQ(hero.eyeOffset.y, 1.65f);
    hero.body = nullptr;
}

// Init puts his walking body on his own collision layer and gives his ragdoll its default layer.
TEST_F(HeroUpdateTest, InitPutsTheBodyOnLayer21AndTheRagdollsDefaultOn19) {
    VoskarEntity hero;
    Prepare(hero);
    CCharacterRagDoll ragDoll;
    ASSERT_NE(ragDoll.defaultCollisionLayer, 19);
    hero.ragDoll = &ragDoll;
    body.layer = 3;
    hero.Init();
    EXPECT_EQ(body.layer, 21u);
    EXPECT_EQ(ragDoll.DefaultCollisionLayer(), 19u);
    hero.Term();
    hero.ragDoll = nullptr;
    hero.body = nullptr;
}

class HeroCinematicTest : public HeroUpdateTest {
  protected:
    HeroCinematicTest() {
        CreateCinEntityStatePool(2);
        CreateAttachmentPools();
    }
    ~HeroCinematicTest() override {
        DestroyAttachmentPools();
        DestroyCinEntityStatePool();
    }
    CCinematicView cinematic;
};

// The cinematic's record flags 0x8, 0x10 and 0x40 hand it the objects of entries 0, 1 and 2; the others come
// back. Leaving takes all three back and follows the ground again; a pending forced turn ends on entering.
TEST_F(HeroCinematicTest, TheCinematicTakesTheHeldObjectsItAsksForAndGivesEveryOneBack) {
    CinematicHero hero;
    Prepare(hero);
    CEntity objects[3];
    for (int32_t i = 0; i < 3; ++i) {
        hero.objects[i] = &objects[i];
        hero.heldObjects->entries[i].Set(nullptr, &objects[i]);
    }
    CCinEntityRecord record;
    record.entity = &hero;
    cinematic.records = &record;
    cinematic.recordCount = 1;
    const struct {
        uint8_t recordFlags;
        std::vector<std::string> entering;
    } cases[] = {
        {0x00, {"0 back", "1 back", "2 back"}},
        {0x08 | 0x40, {"0 to", "1 back", "2 to"}},
        {0x10, {"0 back", "1 to", "2 back"}},
        {0x08 | 0x10 | 0x40, {"0 to", "1 to", "2 to"}},
    };
    for (const auto& c : cases) {
        record.flags = c.recordFlags | 0x4;  // 0x4: the physics is left alone
        hero.log.clear();
        hero.forcedFacing = {1, 0, 0, 0};
        hero.OnCinematicEnter(cinematic, 0);
        EXPECT_EQ(hero.log, c.entering) << int(c.recordFlags);
        EXPECT_EQ(hero.forcedFacing.w, -1.0f);
        EXPECT_FALSE(hero.IsActiveForView(0));
        EXPECT_TRUE(hero.IsActiveForView(1));
        hero.log.clear();
        hero.worldMatrix = Mat44SetTranslation({0, 1.5f, 0, 1});
        hero.groundReference = hero.groundReferenceSmoothed = 0.0f;
        hero.OnCinematicLeave(cinematic, 0);
        EXPECT_EQ(hero.log, (std::vector<std::string>{"0 back", "1 back", "2 back"}));
        EXPECT_FLOAT_EQ(hero.groundReference, 1.5f);
        EXPECT_FLOAT_EQ(hero.groundReferenceSmoothed, 1.5f);
        EXPECT_TRUE(hero.IsActiveForView(0));
    }
    // An empty hand hands nothing.
    hero.heldObjects->entries[1].Reset();
    record.flags = 0x10 | 0x4;
    hero.log.clear();
    hero.OnCinematicEnter(cinematic, 0);
    EXPECT_EQ(hero.log[1], "none to");
    hero.OnCinematicLeave(cinematic, 0);
    for (CWeakRef& entry : hero.heldObjects->entries)
        entry.Reset();
    hero.body = nullptr;
}

// Hand entry 2's object: a cinematic with flag 0x2000 (record flag 0x80) keeps it and the right hand's
// set-up is remembered; without a cinematic every hand lets go; an HHDH right hand or an empty entry 2
// changes nothing.
TEST_F(HeroCinematicTest, AHeldObjectIsStowedForTheCinematicOrDropped) {
    CBehaviorClassDesc heavy = g_handledClass;
    heavy.code = MakeClassCode("HHDH");
    CBehaviorClassDesc move;
    move.stateRecordSize = sizeof(CActorBehaviorStateRecord);
    move.code = MakeClassCode("HMOV");
    move.parent = &CHeroMainBehavior::s_ClassDesc;
    CCinEntityRecord record;
    cinematic.records = &record;
    cinematic.recordCount = 1;
    const struct {
        bool inCinematic, heavyHand, holding;
        bool kept, remembered;
        bool rightHand = true;
    } cases[] = {
        {true, false, true, true, true},    {true, true, true, true, false},
        {false, false, true, false, false}, {false, false, false, false, false},
        {true, false, false, false, false}, {true, false, true, true, true, false},
    };
    for (const auto& c : cases) {
        VoskarEntity hero;
        Prepare(hero);
        hero.body = nullptr;
        record.entity = &hero;
        record.flags = 0x80 | 0x4;
        CEntity objects[3];
        for (int32_t i = 0; i < 3; ++i)
            if (i < 2 || c.holding) hero.heldObjects->entries[i].Set(nullptr, &objects[i]);
        HandledLayer right;
        right.classDesc = c.heavyHand ? &heavy : &g_handledClass;
        if (c.rightHand) hero.SetLayerBehavior(1, &right, 3, nullptr);
        CHeroMainBehavior walking;
        walking.classDesc = &move;
        hero.runningBehavior = &walking;
        if (c.inCinematic) hero.OnCinematicEnter(cinematic, 0);
        hero.runningBehavior = &walking;  // the cinematic stopped it
        hero.StowOrDropHeldObject(0);
        const bool untouched = !c.holding || (c.inCinematic && c.heavyHand);
        EXPECT_EQ(hero.GetLayerBehavior(1) == &right, untouched && c.rightHand)
            << c.inCinematic << c.heavyHand << c.holding;
        // Stopped, unless a cinematic holds him: then the entity keeps its behaviour.
        EXPECT_EQ(hero.runningBehavior == &walking, untouched || c.inCinematic);
        EXPECT_EQ(hero.heldObjects->Entry(2) != nullptr, c.kept);
        EXPECT_EQ(hero.heldObjects->Entry(0) != nullptr, untouched || c.kept);
        if (c.remembered) {
            EXPECT_EQ(hero.heldObjects->rememberedCodes[0],
                      c.rightHand ? static_cast<int32_t>(MakeClassCode("HHDL")) : -1);
            EXPECT_EQ(hero.heldObjects->rememberedCodes[1], c.rightHand ? 3 : -1);
            EXPECT_EQ(hero.heldObjects->rememberedCodes[2], static_cast<int32_t>(MakeClassCode("HMOV")));
        } else {
            EXPECT_EQ(hero.heldObjects->rememberedCodes[0], -1);
        }
        EXPECT_EQ(hero.heldObjects->rememberedCodes[3], -1);
        hero.runningBehavior = nullptr;
        hero.SetLayerBehavior(1, nullptr, -1, nullptr);
        if (c.inCinematic) hero.OnCinematicLeave(cinematic, 0);
        for (CWeakRef& entry : hero.heldObjects->entries)
            entry.Reset();
    }
}

// A running state with flag 0x4 (dead) takes him out of every view.
TEST_F(HeroUpdateTest, TheDeadHeroIsActiveForNoView) {
    VoskarEntity hero;
    Prepare(hero);
    EXPECT_TRUE(hero.IsActiveForView(0));
    CActorBehaviorStateRecord states[1] = {};
    states[0].flags = 0x4;
    CBehaviorClassDesc dying;
    dying.stateRecordSize = sizeof(CActorBehaviorStateRecord);
    dying.code = MakeClassCode("HDIE");
    dying.defaultStartState = 0;
    dying.parent = &CHeroMainBehavior::s_ClassDesc;
    dying.stateCount = 1;
    dying.stateTable = states;
    CHeroMainBehavior behavior;
    behavior.classDesc = &dying;
    behavior.state = 0;
    hero.runningBehavior = &behavior;
    EXPECT_FALSE(hero.IsActiveForView(0));
    EXPECT_FALSE(hero.IsActiveForView(2));
    hero.runningBehavior = nullptr;
    hero.body = nullptr;
}

bool s_framed = true;
bool TestFrame(Mat44& frame) {
    frame = Mat44SetTranslation({0, 2, 0, 1});
    return s_framed;
}

// With [Physics] EnableDebugThrowBalls the last pass copies each ball body's transform into its record;
// a ball not yet released waits on the throwing frame. The run-time reset forgets the bodies.
TEST_F(HeroUpdateTest, TheDebugBallsFollowTheirBodiesOrWaitOnTheThrowingFrame) {
    VoskarEntity hero;
    Prepare(hero);
    FakeController thrown, waiting;
    thrown.matrix = Mat44SetTranslation({4, 0, 0, 1});
    waiting.matrix = Mat44SetTranslation({5, 0, 0, 1});
    hero.debugBallBodies[3] = &thrown;
    hero.debugBalls[3].released = 1;
    hero.debugBallBodies[7] = &waiting;
    VoskarEntity::SetThrowingFrameSource(&TestFrame);
    hero.PostUpdate();
    EXPECT_EQ(hero.debugBalls[3].matrix.r[3].x, 0.0f) << "off: nothing";
    g_GameConfig.Physics.EnableDebugThrowBalls = true;
    hero.PostUpdate();
    EXPECT_EQ(hero.debugBalls[3].matrix.r[3].x, 4.0f);
    EXPECT_EQ(hero.debugBalls[7].matrix.r[3].y, 2.0f);
    EXPECT_EQ(hero.debugBalls[0].matrix.r[3].y, 0.0f);  // no body
    s_framed = false;
    hero.PostUpdate();
    EXPECT_EQ(hero.debugBalls[7].matrix.r[3].x, 5.0f);  // no camera: where its body is
    s_framed = true;
    VoskarEntity::SetThrowingFrameSource(nullptr);
    hero.debugBallSelected = 4;
    hero.ResetRuntime();
    EXPECT_EQ(hero.debugBallBodies[3], nullptr);
    EXPECT_EQ(hero.debugBallSelected, -1);
    EXPECT_FLOAT_EQ(hero.debugThrowValues[0], 300.0f);
    EXPECT_FLOAT_EQ(hero.debugThrowValues[1], 3000.0f);
    EXPECT_FLOAT_EQ(hero.debugThrowValues[2], 1.25f);
    hero.body = nullptr;
}

std::vector<std::string> s_noise;
void RecordNoise(CEntity&, bool on, float intensity) {
    s_noise.push_back(on ? "on " + std::to_string(intensity).substr(0, 3) : "off");
}

// The noise camera follows the walking (1) and running (2) states of the last pass: walking wins.
TEST_F(HeroUpdateTest, TheNoiseCameraFollowsTheWalkAndTheRun) {
    VoskarEntity hero;
    Prepare(hero);
    hero.body = nullptr;
    CEntity camera;
    VoskarEntity::SetNoiseCameraSwitch(&RecordNoise);
    s_noise.clear();
    hero.UpdateCameraNoise();
    EXPECT_TRUE(s_noise.empty()) << "no noise camera named";
    hero.setup.camNoise = &camera;
    hero.setup.noiseIntensityRunning = 0.9f;
    const struct {
        float walking, running;
        const char* expected;
    } cases[] = {{0.25f, -0.25f, "on 0.4"},
                 {-0.25f, 0.25f, "on 0.9"},
                 {0.5f, 0.25f, "on 0.4"},
                 {-0.25f, -0.25f, "off"},
                 {0.0f, 0.0f, "off"}};
    for (const auto& c : cases) {
        s_noise.clear();
        hero.stateTimers[1] = c.walking;
        hero.stateTimers[2] = c.running;
        hero.UpdateCameraNoise();
        EXPECT_EQ(s_noise, std::vector<std::string>{c.expected}) << c.walking << " " << c.running;
    }
    // In the pass, the states are those the last pass left: a walk that begins shows one pass later.
    hero.ClearStateTimers();
    CActorBehaviorStateRecord states[1] = {};
    states[0].flags = 0x800;
    CBehaviorClassDesc walk;
    walk.stateRecordSize = sizeof(CActorBehaviorStateRecord);
    walk.code = MakeClassCode("HMOV");
    walk.defaultStartState = 0;
    walk.parent = &CHeroMainBehavior::s_ClassDesc;
    walk.stateCount = 1;
    walk.stateTable = states;
    CHeroMainBehavior walking;
    walking.classDesc = &walk;
    walking.state = 0;
    hero.runningBehavior = &walking;
    s_noise.clear();
    hero.Manage();
    hero.Manage();
    EXPECT_EQ(s_noise, (std::vector<std::string>{"off", "on 0.4"}));
    hero.runningBehavior = nullptr;
    VoskarEntity::SetNoiseCameraSwitch(nullptr);
}

// The invincibility after a hit lasts its delay, counted while the character holds no flag-2 state; the
// guard stamina grows only up to its maximum, and one above it stays.
TEST_F(HeroUpdateTest, TheInvincibilityWindowAndTheStaminaFollowTheirBounds) {
    VoskarEntity hero;
    Prepare(hero);
    hero.body = nullptr;
    hero.invincibleDelayBetweenHits = 0.6f;
    const struct {
        uint8_t after;
        float hold;  // the character's hold timer: flag 2 active above 0
        float timer;
        uint8_t afterExpected;
        float timerExpected;
    } cases[] = {
        {1, 0.0f, 0.0f, 1, 0.25f}, {1, 0.0f, 0.25f, 1, 0.5f}, {1, 0.0f, 0.5f, 0, 0.0f},
        {1, 1.0f, 0.5f, 1, 0.5f},  {0, 0.0f, 0.5f, 0, 0.5f},
    };
    for (const auto& c : cases) {
        hero.invincibleAfterHit = c.after;
        hero.holdTimer = c.hold;
        hero.invincibleTimer = c.timer;
        hero.Manage();
        EXPECT_EQ(hero.invincibleAfterHit, c.afterExpected) << c.timer << " " << c.hold;
        EXPECT_FLOAT_EQ(hero.invincibleTimer, c.timerExpected) << c.timer << " " << c.hold;
    }
    hero.holdTimer = 0.0f;
    hero.guardStaminaMaximum = 10.0f;
    hero.guardStaminaRestoredPerSecond = 4.0f;
    hero.guardStamina = 12.0f;
    hero.Manage();
    EXPECT_FLOAT_EQ(hero.guardStamina, 12.0f);
    hero.guardStaminaMaximum = -1.0f;
    hero.guardStamina = -3.0f;
    hero.Manage();
    EXPECT_FLOAT_EQ(hero.guardStamina, -3.0f);
}

// Setting a slot to what it holds, or emptying an empty one, is done at once and answers true; the held
// objects' entries outside 0..2 hold nothing.
TEST_F(HeroUpdateTest, ASlotSetToItsOccupantAnswersTrueAndEntriesOutsideTheHandsAreNone) {
    VoskarEntity hero;
    Prepare(hero);
    hero.body = nullptr;
    HandledLayer right;
    right.classDesc = &g_handledClass;
    EXPECT_TRUE(hero.SetLayerBehavior(2, nullptr, -1, nullptr));
    EXPECT_TRUE(hero.SetLayerBehavior(1, &right, 4, nullptr));
    EXPECT_TRUE(hero.SetLayerBehavior(1, &right, -1, nullptr));
    EXPECT_EQ(right.state, 4);
    CEntity object;
    for (CWeakRef& further : hero.heldObjects->further)
        further.Set(nullptr, &object);
    hero.heldObjects->entries[0].Set(nullptr, &object);
    EXPECT_EQ(hero.heldObjects->Entry(0), &object);
    EXPECT_EQ(hero.heldObjects->Entry(3), nullptr);
    EXPECT_EQ(hero.heldObjects->Entry(-1), nullptr);
    hero.heldObjects->Unlink();
    hero.SetLayerBehavior(1, nullptr, -1, nullptr);
}

// The hero's reset is the character's first: the falling timer goes back to 0.
TEST_F(HeroUpdateTest, ResetStartsWithTheCharactersReset) {
    VoskarEntity hero;
    Prepare(hero);
    hero.body = nullptr;
    hero.fallingTimer = 4.0f;
    hero.Reset();
    EXPECT_EQ(hero.fallingTimer, 0.0f);
}

// A dump that cannot be written (a folder stands where its file would) says so in the log.
TEST_F(HeroUpdateTest, AConstraintSurfacesDumpThatCannotBeWrittenIsLogged) {
    const std::string folder = ::testing::TempDir() + "hero_blocked_dump";
    std::filesystem::create_directories(folder + "/VoskarHandlerConstraintSurfaces.bin");
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    setenv("TMPDIR", folder.c_str(), 1);
    g_GameConfig.Physics.EnableDebugSerializeConstraintsSurfaces = true;
    {
        VoskarEntity hero;
        Prepare(hero);
        hero.body = nullptr;
        hero.Enable();
    }
    g_GameConfig.Physics.EnableDebugSerializeConstraintsSurfaces = false;
    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    bool logged = false;
    for (const std::string& text : sink.texts)
        logged = logged || text.find("cannot write") != std::string::npos;
    EXPECT_TRUE(logged);
}

// A head-up display with one clip, "/b_exit".
class ExitButtonHud : public CHudMovie {
  public:
    class Clip : public CHudClip {
      public:
        void GotoLabel(const char*, bool) override {}
        uint32_t Flags() const override { return flags; }
        void SetFlags(uint32_t value) override { flags = value; }
        uint32_t flags = 0x40;
    };
    bool IsLoaded() const override { return loaded; }
    CHudClip* FindTarget(const char* path) override {
        return std::string(path) == "/b_exit" ? &exit : nullptr;
    }
    void SetVariableString(const char*, const char*) override {}
    Clip exit;
    bool loaded = true;
};

// While paused the exit button shows, other flags kept; a hidden display hides it; an unloaded display
// is left alone.
TEST_F(HeroUpdateTest, ThePausedHeroShowsTheDisplaysExitButtonUnlessTheDisplayIsHidden) {
    VoskarEntity hero;
    ExitButtonHud hud;
    CHudMovie* saved = g_ChronoHudMovie;
    g_ChronoHudMovie = &hud;
    hero.ManagePaused();
    EXPECT_EQ(hud.exit.flags, 0x41u);
    g_HudHiding.hideFlags = 0x4;
    hero.ManagePaused();
    EXPECT_EQ(hud.exit.flags, 0x40u);
    g_HudHiding.hideFlags = 0;
    g_HudHiding.suppressed = 1;
    hud.exit.flags = 0x1;
    hero.ManagePaused();
    EXPECT_EQ(hud.exit.flags, 0x0u);
    g_HudHiding.suppressed = 0;
    hud.loaded = false;
    hero.ManagePaused();
    EXPECT_EQ(hud.exit.flags, 0x0u);
    g_ChronoHudMovie = saved;
}

}  // namespace
}  // namespace zorva::test
