#include <gtest/gtest.h>

#include <cmath>

#include "engine/platform/math/gameplay_math.h"
#include "game/core/input/input_config_fixture.h"

namespace zorva::test {
namespace {

void ExpectVec(const Vec4& v, const Vec4& expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(v.x, expected.x, tolerance);
    EXPECT_NEAR(v.y, expected.y, tolerance);
    EXPECT_NEAR(v.z, expected.z, tolerance);
    EXPECT_NEAR(v.w, expected.w, tolerance);
}

class InputEvaluationTest : public InputConfigTest {
  protected:
    // Starts with the keyboard and mouse bindings applied.
    void StartApplied() {
        StartConfig();
        Tick(0.05f);
        ASSERT_FALSE(config.flags & CInputConfig::kPending);
    }
    // Holds or releases keys long enough for their values to settle, then lets the configuration see them.
    void Hold(std::initializer_list<uint8_t> keys, bool down) {
        for (uint8_t key : keys)
            Keys()[key] = down ? 0x80 : 0;
        for (int frame = 0; frame < 3; ++frame)
            Tick(0.05f);
    }
};

TEST_F(InputEvaluationTest, KeyboardMovementMakesAFullStick) {
    StartApplied();
    Hold({kKeyZ, kKeyD}, true);
    EXPECT_FLOAT_EQ(config.moveStick.magnitude, 1.0f);  // 1.414 clamped at the outer 0.9
    EXPECT_NEAR(config.moveStick.angle, 7 * kPi / 4, 1e-5f);
    ExpectVec(config.moveStick.localDir.direction, {0.70710677f, 0, 0.70710677f, 0});
    EXPECT_FLOAT_EQ(config.moveStick.localDir.length, 1.0f);
    // Before the camera gives an axis, the world directions stay zero.
    ExpectVec(config.moveStick.worldDir.direction, {});
    EXPECT_EQ(config.moveStick.worldOut.sector, kSectorNone);
}

TEST_F(InputEvaluationTest, PadStickIsRemappedOutOfItsDeadZone) {
    StartApplied();
    UseBuiltInSet(CInputConfig::kPadSet);
    backend.pad(0).connected = true;
    Tick(0.05f);
    ASSERT_FALSE(config.flags & CInputConfig::kPending);
    backend.pad(0).state.leftY = 16384;  // half way up
    Tick(0.05f);
    Tick(0.05f);
    EXPECT_NEAR(config.moveStick.magnitude, (0.5f - 0.35f) * 1.8181818f, 1e-3f);
    EXPECT_NEAR(config.moveStick.angle, 3 * kPi / 2, 1e-5f);
    EXPECT_TRUE(config.IsStickBinding(PL_ACTION_FORWARD));
    EXPECT_NEAR(config.GetActionAnalog(PL_ACTION_FORWARD), 0.27276f, 1e-4f);
}

TEST_F(InputEvaluationTest, CameraAxisGivesTheWorldDirections) {
    StartApplied();
    config.SetCameraAxis({1, 0, 0, 0});
    struct Case {
        std::initializer_list<uint8_t> keys;
        Vec4 direction;
        float length;
        int32_t sector;
    };
    const Case cases[] = {
        {{kKeyZ}, {0, 0, 1, 0}, 1.0f, kSectorFront},   // forward: axis x up
        {{kKeyD}, {-1, 0, 0, 0}, 1.0f, kSectorSideA},  // right: -axis
        {{kKeyS}, {0, 0, -1, 0}, 1.0f, kSectorBack},
        {{}, {0, 0, 0, 0}, 0.0f, kSectorNone},
    };
    for (const Case& c : cases) {
        Hold({kKeyZ, kKeyD, kKeyS}, false);
        Hold(c.keys, true);
        ExpectVec(config.moveStick.worldDir.direction, c.direction);
        EXPECT_FLOAT_EQ(config.moveStick.worldDir.length, c.length);
        EXPECT_EQ(config.moveStick.worldOut.sector, c.sector);
        ExpectVec(config.moveStick.worldOut.direction, c.direction);
    }
}

TEST_F(InputEvaluationTest, CameraAxisIsFlattened) {
    StartApplied();
    struct Case {
        Vec4 given, axis;
    };
    const Case cases[] = {
        {{0, 1, 0, 0}, {0, 0, 1, 0}},  // straight up: no horizontal axis, forward is taken
        {{0, -1, 0, 0}, {0, 0, 1, 0}},
        {{0.6f, 0.8f, 0, 0}, {1, 0, 0, 0}},
        {{0.6f, 0, -0.8f, 0}, {0.6f, 0, -0.8f, 0}},
    };
    for (const Case& c : cases) {
        config.SetCameraAxis(c.given);
        ExpectVec(config.cameraAxis, c.axis);
    }
}

TEST_F(InputEvaluationTest, ToggleTurnsOnAtReleaseAndOffAtTheNextPress) {
    StartApplied();
    ASSERT_EQ(CInputConfig::ActiveBindings().entries[PL_ACTION_CAM_INTERNAL].toggle, 1);
    std::string states;
    for (bool down : {true, false, true, false}) {
        Keys()[kKeyTab] = down ? 0x80 : 0;
        Tick(0.05f);  // the library sees the key
        Tick(0.05f);  // the configuration sees the edge
        states += config.toggled[PL_ACTION_CAM_INTERNAL] ? '1' : '0';
    }
    EXPECT_EQ(states, "0101");
    EXPECT_FALSE(config.IsActionOff(PL_ACTION_CAM_INTERNAL));  // on: only a press ends it
    EXPECT_TRUE(config.IsActionOff(PL_ACTION_JUMP));           // an ordinary action is off while up
}

TEST_F(InputEvaluationTest, AnalogValuesUseTheDeadZoneOfTheirDevice) {
    StartApplied();
    EXPECT_TRUE(config.IsMouseDirectionBinding(PL_ACTION_CAM_LEFT));
    EXPECT_FALSE(config.IsMouseDirectionBinding(PL_ACTION_KICK));  // a mouse button
    EXPECT_FALSE(config.IsMouseDirectionBinding(PL_ACTION_FORWARD));
    EXPECT_FALSE(config.IsStickBinding(PL_ACTION_FORWARD));
    backend.device(mouse_).mouse.x = -6;  // a twentieth of a full push
    Tick(0.016f);
    EXPECT_NEAR(config.GetActionAnalog(PL_ACTION_CAM_LEFT), (0.05f - 0.01f) / 0.99f, 1e-5f);
    EXPECT_FLOAT_EQ(config.GetActionAnalog(PL_ACTION_OBJECT_HANDLE_RIGHT), 0.0f);
    Keys()[kKeyZ] = 0x80;
    Tick(0.02f);
    EXPECT_FLOAT_EQ(config.GetActionAnalog(PL_ACTION_FORWARD), 0.0f);  // 0.2: inside the stick dead zone
    Tick(0.04f);
    EXPECT_NEAR(config.GetActionAnalog(PL_ACTION_FORWARD), (0.6f - 0.35f) / 0.55f, 1e-5f);
}

TEST_F(InputEvaluationTest, MouseMovesTheCameraByTheHerosState) {
    FakeHero hero;
    StartApplied();
    config.SetCameraAxis({1, 0, 0, 0});  // without one the accumulators are cleared every frame
    struct Case {
        uint32_t options;
        IInputHero* hero;
        uint32_t heroState;
        float magnitude;
        float sensitivity;  // the factor the follow camera scales the look axes by
    };
    // The mouse moved 60 units right: CAM_RIGHT reads 0.5.
    const Case cases[] = {
        {kOptionVibration, nullptr, 0, (0.5f - 0.35f) / 0.55f, 1.0f},  // camera not on the mouse: a stick
        {kOptionCameraOnMouse, nullptr, 0, (0.5f - 0.01f) / 0.99f * 0.5f * 21.0f, 10.5f},  // straight, scaled
        {kOptionCameraOnMouse, &hero, 1, (0.5f - 0.01f) / 0.99f * 0.5f * 21.0f, 10.5f},
        {kOptionCameraOnMouse, &hero, 0, (0.5f * 0.5f * 0.75f - 0.01f) / 0.99f, 1.0f},  // accumulated
    };
    for (const Case& c : cases) {
        game.options = c.options;
        game.hero = c.hero;
        hero.state = c.heroState;
        config.Reset();
        backend.device(mouse_).mouse.x = 60;
        Tick(0.016f);
        Tick(0.016f);
        EXPECT_NEAR(config.lookStick.magnitude, c.magnitude, 1e-5f) << c.options << " " << c.heroState;
        EXPECT_NEAR(config.lookStick.angle, 0.0f, 1e-6f);
        EXPECT_FLOAT_EQ(config.lookSensitivity, c.sensitivity) << c.options << " " << c.heroState;
    }
    // The accumulators hold the camera where the mouse left it.
    Tick(0.016f);
    EXPECT_NEAR(config.mouseX, 0.1875f, 1e-6f);
    EXPECT_GT(config.lookStick.magnitude, 0.0f);
}

TEST_F(InputEvaluationTest, HeroHeadingIsTheMovementReferenceWithKeyboardAndMouse) {
    FakeHero hero;
    hero.reference = {0, 0, -1, 0};
    game.hero = &hero;
    StartApplied();
    config.SetCameraAxis({1, 0, 0, 0});
    Hold({kKeyD}, true);  // right: -reference
    ExpectVec(config.moveStick.worldDir.direction, {0, 0, 1, 0});
    hero.aiming = true;  // aiming: the camera's axis
    Tick(0.05f);
    ExpectVec(config.moveStick.worldDir.direction, {-1, 0, 0, 0});
    hero.aiming = false;
    game.options |= kOptionPadInUse;  // a pad: the camera's axis too
    Tick(0.05f);
    ExpectVec(config.moveStick.worldDir.direction, {-1, 0, 0, 0});
}

TEST_F(InputEvaluationTest, HeadingLockKeepsTheDirectionAcrossACameraCut) {
    StartApplied();
    config.SetCameraAxis({1, 0, 0, 0});
    Hold({kKeyZ}, true);
    ExpectVec(config.moveStick.worldDir.direction, {0, 0, 1, 0});

    config.OnCameraCut();
    config.SetCameraAxis({0, 0, 1, 0});  // the camera turned a quarter
    for (int frame = 0; frame < 10; ++frame)
        Tick(0.05f);
    EXPECT_GE(config.lockTimer, 0.0f);
    EXPECT_FALSE(config.lockRequested);
    ExpectVec(config.moveStick.worldDir.direction, {0, 0, 1, 0});  // not (-1, 0, 0) of the new camera

    // Turning the stick by more than 10 degrees releases the lock, which swings onto the stick.
    Hold({kKeyD}, true);
    EXPECT_TRUE(config.lockRequested || config.lockTimer < 0.0f);
    for (int frame = 0; frame < 10 && config.lockTimer >= 0.0f; ++frame)
        Tick(0.05f);
    EXPECT_LT(config.lockTimer, 0.0f);
    float s = 0.70710677f;
    ExpectVec(config.moveStick.worldDir.direction, {-s, 0, -s, 0});

    // A neutral stick at the cut sets no lock; the camera coming back releases one.
    Hold({kKeyZ, kKeyD}, false);
    config.OnCameraCut();
    EXPECT_LT(config.lockTimer, 0.0f);
    Hold({kKeyZ}, true);
    config.OnCameraCut();
    config.SetCameraAxis({0.1f, 0, 1, 0});
    for (int frame = 0; frame < 20 && config.lockTimer >= 0.0f; ++frame)
        Tick(0.05f);
    EXPECT_LT(config.lockTimer, 0.0f);
}

TEST_F(InputEvaluationTest, HeadingsCompareTheShortWayRound) {
    StartApplied();
    config.SetCameraAxis({1, 0, 0, 0});
    Hold({kKeyD}, true);  // angle 0
    config.OnCameraCut();
    config.lockedHeading = 2 * kPi - 0.05f;  // 0.05 rad the other side of 0
    config.lockedCamera = {0, 0, 1, 0};
    for (int frame = 0; frame < 6; ++frame)
        Tick(0.05f);
    EXPECT_FALSE(config.lockRequested);
    EXPECT_GE(config.lockTimer, 0.0f);
}

TEST_F(InputEvaluationTest, FullStickResetRestoresTheLocalFrames) {
    StartApplied();
    Hold({kKeyZ}, true);
    config.ResetStick(config.moveStick, true);
    const CInputStick& stick = config.moveStick;
    EXPECT_FLOAT_EQ(stick.magnitude, 0.0f);
    for (const CStickDirection* direction : {&stick.localDir, &stick.localOut, &stick.localWorldOut}) {
        EXPECT_FLOAT_EQ(direction->length, 0.0f);
        ExpectVec(direction->frame.r[0], {-1, 0, 0, 0});
        ExpectVec(direction->frame.r[1], {0, -1, 0, 0});
        ExpectVec(direction->frame.r[2], {0, 0, 1, 0});
        ExpectVec(direction->frame.r[3], {0, 0, 0, 1});
    }
}

}  // namespace
}  // namespace zorva::test
