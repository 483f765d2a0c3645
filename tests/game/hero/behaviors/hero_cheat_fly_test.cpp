// The cheat fly: its flags and controller from Begin to End, the wall and floor pushes that wait for more
// than a second of pressing, the fly inputs, and the turbo that speeds the flight but not the turn.
#include "game/hero/behaviors/hero_cheat_fly.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/platform/input/oxdev.h"
#include "game/core/config/game_config.h"
#include "game/core/input/input_actions.h"
#include "game/core/input/input_config.h"
#include "game/hero/entity/hero_entity.h"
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

// A controller without a world keeps no position: this one notes the matrices it is given.
class PlacedController : public CCharacterPhysController {
  public:
    void SetTransform(const Mat44& m) override {
        CCharacterPhysController::SetTransform(m);
        placed = m;
        ++placements;
    }
    void GetTransform(Mat44& out) const override { out = placed; }
    Mat44 placed = kMat44Identity;
    int placements = 0;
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
    PlacedController controller;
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
        controller.placed = kMat44Identity;
        controller.wall.Clear();
        controller.wall.Add(c.normal);
        for (size_t i = 0; i < c.expectedZ.size(); ++i) {
            fly.Step(Stick(c.stick), 0.25f);
            EXPECT_NEAR(Z(), c.expectedZ[i], 1e-5f) << "frame " << i;
            EXPECT_NEAR(controller.placed.r[3].z, c.expectedZ[i], 1e-5f) << "the body goes with him";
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
    // Facing +x, the turbo speeds the horizontal flight along x too.
    hero.worldMatrix.r[2] = {1, 0, 0, 0};
    CCheatFlyInput sideways = Stick(0.5f);
    sideways.turbo = 1.0f;
    fly.Step(sideways, 0.25f);
    EXPECT_NEAR(controller.requestedVelocity.x, 40.0f, 1e-4f);
    hero.worldMatrix = kMat44Identity;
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

// Begin stands the controller upright on his facing, where it was; a push moves the body with him.
TEST_F(HeroCheatFlyTest, BeginStandsTheControllerUprightAndAPushMovesTheBody) {
    // Tilted forward about x, at (1, 2, 3), facing +x and a little down.
    const float c = std::cos(0.3f), s = std::sin(0.3f);
    hero.worldMatrix = kMat44Identity;
    hero.worldMatrix.r[2] = {c, -s, 0, 0};
    controller.placed = kMat44Identity;
    controller.placed.r[3] = {1, 2, 3, 1};
    ASSERT_TRUE(hero.SetBehavior(&fly, -1));
    const Mat44& m = controller.placed;
    EXPECT_NEAR(m.r[1].y, 1.0f, 1e-6f);
    EXPECT_NEAR(m.r[2].x, 1.0f, 1e-6f) << "forward: his facing, level";
    EXPECT_NEAR(m.r[2].y, 0.0f, 1e-6f);
    EXPECT_NEAR(m.r[0].z, -1.0f, 1e-6f) << "side: up x forward, so the matrix stays a rotation";
    EXPECT_EQ(m.r[3].x, 1.0f);
    EXPECT_EQ(m.r[3].y, 2.0f);
    EXPECT_EQ(m.r[3].z, 3.0f);
    hero.SetBehavior(nullptr, -1);

    hero.worldMatrix = kMat44Identity;
    fly.Reset();
    controller.ceiling.Clear();
    controller.ceiling.Add({0, -1, 0, 0});
    CCheatFlyInput up;
    up.up = true;
    const int before = controller.placements;
    for (int i = 0; i < 5; ++i)
        fly.Step(up, 0.25f);
    EXPECT_GT(controller.placements, before);
    EXPECT_NEAR(controller.placed.r[3].y, 1.8f, 1e-5f);
}

// The frame reads the fly inputs of the hero's input configuration; the toggle with the enable input held,
// with the command cheats, switches him into the fly and back to his locomotion in its default state, or to
// no behaviour without one; without the cheats it does nothing.
TEST_F(HeroCheatFlyTest, TheFrameReadsTheInputsAndTheToggleSwitchesTheFly) {
    static oxDevAction actions[128];
    g_oxDev.actions = actions;
    g_oxDev.params.actionCount = 128;
    CInputConfig config;
    config.flags = CInputConfig::kComplete;
    config.firstAction = 0;
    config.endAction = 128;
    hero.inputConfig = &config;
    auto press = [](int32_t action, uint8_t state) {
        for (oxDevAction& a : actions)
            a.state = 0;
        actions[action].state = state;
    };

    press(PL_ACTION_CHEAT_FLY_UP, kActionDown);
    fly.Manage();
    EXPECT_NEAR(controller.requestedVelocity.y, 8.0f, 1e-6f);
    press(PL_ACTION_CHEAT_FLY_DOWN, kActionDown);
    fly.Manage();
    EXPECT_NEAR(controller.requestedVelocity.y, -8.0f, 1e-6f);

    static const CActorBehaviorStateRecord walkStates[2] = {{{0, 0}, 0}, {{0, 0}, 0}};
    CBehaviorClassDesc walkClass;
    walkClass.stateRecordSize = sizeof(CActorBehaviorStateRecord);
    walkClass.code = MakeClassCode("HMOV");
    walkClass.defaultStartState = 1;
    walkClass.parent = &CHeroMainBehavior::s_ClassDesc;
    walkClass.stateCount = 2;
    walkClass.stateTable = walkStates;
    CHeroMainBehavior walk;
    walk.classDesc = &walkClass;
    walk.owner = &hero;
    TIdSlot<CBehavior> slots[2];
    slots[0].object = &fly;
    slots[1].object = &walk;
    hero.instanciatedBehaviors.items = slots;
    const bool cheats = g_GameConfig.Cheat.UseCommandCheats;
    for (const uint32_t owned : {1u, 2u}) {
        SCOPED_TRACE(owned == 2 ? "with a locomotion" : "without a locomotion");
        hero.instanciatedBehaviors.count = owned;
        g_GameConfig.Cheat.UseCommandCheats = false;
        press(PL_ACTION_CHEAT_FLY_TOGGLE, kActionDown | kActionPressed);
        UpdateHeroCheatFlyToggle(hero);
        EXPECT_EQ(hero.runningBehavior, nullptr);
        g_GameConfig.Cheat.UseCommandCheats = true;
        UpdateHeroCheatFlyToggle(hero);
        EXPECT_EQ(hero.runningBehavior, nullptr) << "the toggle alone is the run key";
        actions[PL_ACTION_CHEAT_FLY_ENABLE].state = kActionDown;  // with the enable input held
        UpdateHeroCheatFlyToggle(hero);
        EXPECT_EQ(hero.runningBehavior, &fly);
        press(PL_ACTION_CHEAT_FLY_TOGGLE, kActionDown);
        actions[PL_ACTION_CHEAT_FLY_ENABLE].state = kActionDown;
        UpdateHeroCheatFlyToggle(hero);
        EXPECT_EQ(hero.runningBehavior, &fly) << "held, not pressed again";
        press(PL_ACTION_CHEAT_FLY_TOGGLE, kActionDown | kActionPressed);
        actions[PL_ACTION_CHEAT_FLY_ENABLE].state = kActionDown;
        UpdateHeroCheatFlyToggle(hero);
        if (owned == 2) {
            EXPECT_EQ(hero.runningBehavior, &walk);
            EXPECT_EQ(walk.state, 1);
        } else {
            EXPECT_EQ(hero.runningBehavior, nullptr);
        }
        hero.SetBehavior(nullptr, -1);
    }
    g_GameConfig.Cheat.UseCommandCheats = cheats;
    hero.instanciatedBehaviors = {};
    walk.owner = nullptr;
    hero.inputConfig = nullptr;
    g_oxDev.actions = nullptr;
    g_oxDev.params.actionCount = 0;
}

}  // namespace
}  // namespace zorva::test::hero_cheat_fly
