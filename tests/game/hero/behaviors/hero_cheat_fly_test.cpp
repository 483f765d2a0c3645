// The cheat fly: its flags and controller from Begin to End, the wall and floor pushes that wait for more
// than a second of pressing, the fly inputs, and the turbo that speeds the flight but not the turn.
#include "game/hero/behaviors/hero_cheat_fly.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "game/core/config/game_config.h"
#include "game/hero/hero_entity.h"
#include "game/objects/registry/object_banks.h"
#include "game/physics/character/character_controller.h"
#include "tests/game/objects/objects_fixture.h"

namespace zorva::test::hero_cheat_fly {
namespace {

class FlyBanks : public CObjectBanks {
  public:
    FlyBanks() { SetObjectBanks(this); }
    ~FlyBanks() override {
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

// The hero at the origin facing +z on a bare controller, flying.
class HeroCheatFlyTest : public ObjectModelTest {
  protected:
    HeroCheatFlyTest() {
        hero.Load(nullptr, oxXMBNode::Empty());
        hero.classDesc = &VoskarEntity::s_ClassDesc;
        hero.body = &controller;
        fly.classDesc = &CHeroCheatFlyBehavior::s_ClassDesc;
        fly.owner = &hero;
    }
    ~HeroCheatFlyTest() override {
        fly.owner = nullptr;
        hero.body = nullptr;
    }
    static CCheatFlyInput Stick(float magnitude) {
        CCheatFlyInput input;
        input.stickMagnitude = magnitude;
        input.stickDirection = {0, 0, 1, 0};
        return input;
    }
    float X() const { return hero.worldMatrix.r[3].x; }
    float Y() const { return hero.worldMatrix.r[3].y; }
    float Z() const { return hero.worldMatrix.r[3].z; }

    FlyBanks banks;
    VoskarEntity hero;
    CCharacterPhysController controller;
    CHeroCheatFlyBehavior fly;
};

TEST_F(HeroCheatFlyTest, BeginSetsTheFlyFlagsAndEndClearsThemAgain) {
    hero.heroFlags = 1u << 13 | 1u << 2;
    hero.heroFlags2 = 0;
    ASSERT_TRUE(hero.SetBehavior(&fly, -1));
    EXPECT_EQ(controller.movementFlags, 0xa8u);
    EXPECT_EQ(hero.heroFlags, 1u << 2) << "bit 13 cleared, the others kept";
    EXPECT_EQ(hero.heroFlags2 & 1u, 1u);
    hero.SetBehavior(nullptr, -1);
    EXPECT_EQ(controller.movementFlags, 0x2b1u);
    EXPECT_EQ(hero.heroFlags2 & 1u, 0u) << "the end no longer leaves him marked as flying";
}

// Pressing into a wall whose normal faces him: nothing moves up to 1.0 s; past it he steps 0.4 through,
// and again each frame while the timer keeps running; a frame off the wall resets it. A stick at 0.8, or a
// wall within 30 degrees of his facing, never pushes.
TEST_F(HeroCheatFlyTest, AWallPushWaitsForMoreThanASecondOfPressing) {
    struct Case {
        const char* name;
        float stick;
        Vec4 normal;
        std::vector<float> expectedZ;  // after each 0.25 s frame
    } cases[] = {
        {"pressed", 1.0f, {0, 0, -1, 0}, {0, 0, 0, 0, 0.4f, 0.8f}},
        {"stick at 0.8", 0.8f, {0, 0, -1, 0}, {0, 0, 0, 0, 0, 0}},
        {"wall along his facing", 1.0f, {0, 0, 1, 0}, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hero.worldMatrix = kMat44Identity;
        fly.Reset();
        controller.wall.Clear();
        controller.wall.Add(c.normal);
        for (size_t i = 0; i < c.expectedZ.size(); ++i) {
            fly.Step(Stick(c.stick), 0.25f);
            EXPECT_NEAR(Z(), c.expectedZ[i], 1e-5f) << "frame " << i;
        }
    }
    // Off the wall for one frame, then back: another full second before a push.
    hero.worldMatrix = kMat44Identity;
    fly.Reset();
    for (int i = 0; i < 4; ++i)
        fly.Step(Stick(1.0f), 0.25f);
    controller.wall.Clear();
    fly.Step(Stick(1.0f), 0.25f);
    EXPECT_EQ(fly.wallPushTime, 0.0f);
    controller.wall.Add({0, 0, -1, 0});
    for (int i = 0; i < 4; ++i)
        fly.Step(Stick(1.0f), 0.25f);
    EXPECT_EQ(Z(), 0.0f);
    fly.Step(Stick(1.0f), 0.25f);
    EXPECT_NEAR(Z(), 0.4f, 1e-5f);
}

// Up against a ceiling or down on the ground: 1.8 m through after more than a second.
TEST_F(HeroCheatFlyTest, AFloorOrCeilingPushWaitsForMoreThanASecond) {
    for (const bool up : {true, false}) {
        SCOPED_TRACE(up ? "ceiling" : "floor");
        hero.worldMatrix = kMat44Identity;
        fly.Reset();
        controller.ground.Clear();
        controller.ceiling.Clear();
        (up ? controller.ceiling : controller.ground).Add({0, up ? -1.0f : 1.0f, 0, 0});
        CCheatFlyInput input;
        input.up = up;
        input.down = !up;
        for (int i = 0; i < 4; ++i)
            fly.Step(input, 0.25f);
        EXPECT_EQ(Y(), 0.0f);
        fly.Step(input, 0.25f);
        EXPECT_NEAR(Y(), up ? 1.8f : -1.8f, 1e-5f);
        EXPECT_EQ(X(), 0.0f);
    }
}

// Both fly inputs go up; the turbo multiplies the flying velocity by up to 10, and the turn towards the
// stick stays the same.
TEST_F(HeroCheatFlyTest, TheFlyInputsAndTheTurbo) {
    g_GameConfig.Cheat.HeroCheatFlyHzVelocity = 8.0f;
    struct Case {
        bool up, down;
        float stick, turbo;
        Vec4 velocity;
    } cases[] = {
        {true, true, 0.0f, 0.0f, {0, 8, 0, 0}},    {true, false, 0.0f, 0.0f, {0, 8, 0, 0}},
        {false, true, 0.0f, 0.0f, {0, -8, 0, 0}},  {false, false, 0.5f, 0.0f, {0, 0, 4, 0}},
        {true, false, 0.5f, 1.0f, {0, 80, 40, 0}}, {false, true, 0.5f, 0.5f, {0, -44, 22, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.up << c.down << " stick " << c.stick << " turbo " << c.turbo);
        fly.Reset();
        CCheatFlyInput input = Stick(c.stick);
        input.up = c.up;
        input.down = c.down;
        input.turbo = c.turbo;
        fly.Step(input, 0.25f);
        EXPECT_NEAR(controller.requestedVelocity.x, c.velocity.x, 1e-4f);
        EXPECT_NEAR(controller.requestedVelocity.y, c.velocity.y, 1e-4f);
        EXPECT_NEAR(controller.requestedVelocity.z, c.velocity.z, 1e-4f);
    }
    // The stick a quarter turn to his right: the same turn rate with and without turbo.
    float rates[2] = {};
    for (int turbo = 0; turbo < 2; ++turbo) {
        CCheatFlyInput input;
        input.stickMagnitude = 1.0f;
        input.stickDirection = {1, 0, 0, 0};
        input.turbo = static_cast<float>(turbo);
        fly.Step(input, 0.01f);
        rates[turbo] = controller.requestedAngularVelocity.y;
    }
    EXPECT_NE(rates[0], 0.0f);
    EXPECT_FLOAT_EQ(std::abs(rates[0]), 4.0f * 3.14159265f);
    EXPECT_EQ(rates[0], rates[1]);
    // A stick at 0.1 or below stops the turn.
    fly.Step(Stick(0.1f), 0.01f);
    EXPECT_EQ(controller.requestedAngularVelocity.y, 0.0f);
}

}  // namespace
}  // namespace zorva::test::hero_cheat_fly
