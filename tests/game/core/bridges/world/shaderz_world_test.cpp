// What the running game tells the ShaderZ swarms: whether an actor's life is over, whether the physics
// world has something between a light and a cell, and the pad's second motor started when the hero feels
// a swarm.
#include <gtest/gtest.h>

#include <vector>

#include "engine/physics/controllers/phys_controller.h"
#include "engine/physics/queries/phys_query.h"
#include "game/characters/body/life/actor_life.h"
#include "game/core/bridges/world/light_bridge.h"
#include "game/core/input/input_config.h"
#include "game/core/input/input_game.h"
#include "game/lighting/shaderz/shaderz_system.h"
#include "game/objects/actors/actor_entity.h"
#include "tests/engine/physics/physics_fixture.h"

namespace {

// A kit world with fixed boxes, behind CPhysicsRay::Cast.
class BoxWorld final : public IPhysicsWorld {
  public:
    // Creates a kit world spanning 100 units each way from the origin and publishes it twice: as
    // the world the physics controllers are managed in, and through this object as the world that
    // rays are cast in. While an instance lives, both globals point at it, so two instances must
    // not overlap.
    BoxWorld() {
        kit::WorldInfo info;
        info.broadPhaseMin = {-100, -100, -100, 0};
        info.broadPhaseMax = {100, 100, 100, 0};
        world = kit::World::Create(info);
        oxPhysController::SetManagerWorld(world);
        SetPhysicsWorld(this);
    }
    // Both globals are cleared first, so nothing can reach the world while it is taken apart. The
    // bodies then leave the world and give up their references, and the world's own reference goes
    // last because RemoveBody still needs it.
    ~BoxWorld() override {
        SetPhysicsWorld(nullptr);
        oxPhysController::SetManagerWorld(nullptr);
        for (kit::Body* b : owned) {
            // A body that is no longer in a world only has its reference released.
            if (b->GetWorld()) world->RemoveBody(b);
            b->RemoveReference();
        }
        world->RemoveReference();
    }
    // Counts the call before doing the real cast, so a test can tell a ray that missed from one
    // that was never cast.
    bool CastRay(const CPhysicsRay& ray, CQueryResult* result, const CPhysicsHitFilter* filter) override {
        ++casts;
        return PhysRayCast(ray, result, filter);
    }
    Aabb WorldBounds() const override { return {}; }
    bool LayersCollide(uint32_t, uint32_t) const override { return true; }
    void AddPairException(oxPhysController&, oxPhysController&) override {}
    void RemovePairException(oxPhysController&, oxPhysController&) override {}
    bool PrimitiveOverlapQuery(const oxPhysController*, const Mat44&, const Mat44&, int32_t,
                               uint32_t) override {
        return false;
    }
    // Adds an immovable cube centred on the point, reaching half to each side. The body is kept in
    // owned so that the destructor can take it out and release it.
    void Box(float x, float y, float z, float half) {
        owned.push_back(physics_test::MakeBox(world, x, y, z, half, 1, kit::kMotionFixed));
    }

    kit::World* world;
    std::vector<kit::Body*> owned;
    int casts = 0;
};

// The options the input configuration reads: vibration on or off.
class VibrationGame final : public IInputGame {
  public:
    // Read afresh on each call, so a test can change options between two touches without
    // installing the game again.
    uint32_t OptionFlags() const override { return options; }
    float Sensitivity1() const override { return 0.5f; }
    float Sensitivity2() const override { return 0.5f; }
    bool IsPaused() const override { return false; }
    IInputHero* Hero() const override { return nullptr; }
    uint32_t options = kOptionVibration;
};

class GameShaderZWorldTest : public ::testing::Test {
  protected:
    GameShaderZWorldTest() { InstallLightWorld(); }
    ~GameShaderZWorldTest() override { RemoveLightWorld(); }
};

TEST_F(GameShaderZWorldTest, AnActorIsDeadOnceItsLifeIsOver) {
    CShaderZWorld& world = ShaderZWorld();
    CActorEntity actor;
    actor.classDesc = &CActorEntity::s_ClassDesc;
    CActorLife life;
    life.Refill();
    actor.life = &life;
    EXPECT_FALSE(world.IsDead(actor));
    // The two ways to be dead are tried apart. Here the health is gone and the test has not
    // touched the dead flag; after the next Refill the flag alone decides.
    life.health = 0.0f;
    EXPECT_TRUE(world.IsDead(actor));
    life.Refill();
    life.dead = 1;
    EXPECT_TRUE(world.IsDead(actor));
    actor.life = nullptr;  // no life at all: nothing to lose
    EXPECT_TRUE(world.IsDead(actor));
    CEntity plain;  // not an actor: never dead
    EXPECT_FALSE(world.IsDead(plain));
}

TEST_F(GameShaderZWorldTest, ARayHitsWhatThePhysicsWorldHasWithinItsLength) {
    BoxWorld physics;
    physics.Box(0, 1, 0, 0.25f);  // its top at 1.25
    CShaderZWorld& world = ShaderZWorld();
    const Vec4 light = {0, 3, 0, 1};
    const Vec4 down = {0, -1, 0, 0};
    // The light is at y = 3 and the box's top at 1.25, so the surface lies 1.75 below: a length of
    // 1.7 falls short and 1.8 reaches it. The other misses are a ray pointing up, one starting at
    // x = 3 beside a box that ends at 0.25, and one of no length.
    struct Case {
        Vec4 from, direction;
        float length;
        bool hits;
    } cases[] = {{light, down, 2.5f, true},         {light, down, 1.7f, false},
                 {light, down, 1.8f, true},         {light, {0, 1, 0, 0}, 5.0f, false},
                 {{3, 3, 0, 1}, down, 2.5f, false}, {light, down, 0.0f, false}};
    for (const Case& c : cases)
        EXPECT_EQ(world.RayHits(c.from, c.direction, c.length), c.hits)
            << c.from.x << ", " << c.from.y << " length " << c.length;
    EXPECT_EQ(physics.casts, 5) << "a ray of no length is never cast";
}

TEST_F(GameShaderZWorldTest, TheTouchStartsTheSecondMotorWhereVibrationIsAllowed) {
    VibrationGame game;
    SetInputGame(&game);
    CInputConfig config;
    oxDevChannel left{}, right{};
    config.motors[0].channel = &left;
    config.motors[1].channel = &right;
    // Leftover values from an earlier run. The zeros expected below show that a touch overwrites
    // the time and both ramps instead of keeping them.
    config.motors[1].time = 2.0f;
    config.motors[1].rampIn = config.motors[1].rampOut = 7.0f;
    SetActiveInputConfig(&config);
    ShaderZWorld().RumbleTouch();
    const CRumbleMotor& motor = config.motors[1];
    EXPECT_EQ(motor.active, 1);
    const float record[5] = {motor.time, motor.rampIn, motor.rampOut, motor.activeTime, motor.intensity};
    const float expected[5] = {0.0f, 0.0f, 0.0f, 0.5f, 1.0f};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(record[i], expected[i]) << "parameter " << i;
    EXPECT_EQ(config.motors[0].active, 0) << "the first motor is left alone";
    // Vibration not allowed, or no device on the motor: nothing starts.
    config.motors[1] = CRumbleMotor{};
    // The motor was just reset to its blank state, so its channel is put back. Without it the
    // missing device could explain the motor staying off, and the option would not be tested.
    config.motors[1].channel = &right;
    game.options = 0;
    ShaderZWorld().RumbleTouch();
    EXPECT_EQ(config.motors[1].active, 0);
    // Vibration is allowed again, which leaves the missing channel as the one reason not to start.
    game.options = kOptionVibration;
    config.motors[1].channel = nullptr;
    ShaderZWorld().RumbleTouch();
    EXPECT_EQ(config.motors[1].active, 0);
    // No active configuration: nothing to start, and nothing breaks.
    SetActiveInputConfig(nullptr);
    ShaderZWorld().RumbleTouch();
    // The two channels were declared after config and are destroyed before it, so the motors let
    // go of them here. The game is a local as well, and is withdrawn from the input code for the
    // same reason.
    config.motors[0].channel = config.motors[1].channel = nullptr;
    SetInputGame(nullptr);
}

}  // namespace
