/*
 * Checks how rumble requests become values on a device's force channels, and how stick set-ups
 * reshape a stick's direction. The rumble tests apply a binding set first, because that is what
 * gives the motors their channels; they then start an envelope, advance it by a chosen time and
 * read the channels or the fake backend. The set-up tests mostly work without the configuration:
 * they feed vectors and time steps straight to the set-up objects, which come from defaults or
 * from a fake data tree and an arena. The last test joins both halves by hanging a set-up on the
 * configuration's movement stick.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>

#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/memory/arena.h"
#include "engine/platform/memory/memallocator.h"
#include "game/core/input/input_config_fixture.h"
#include "game/core/input/stick_setup.h"

namespace zorva::test {
namespace {

// Radians in one degree, so 45 * kDegrees is about 0.785.
constexpr float kDegrees = 0.017453292f;

// The tolerance is wide enough for expected values written with five decimals, such as 0.92678.
void ExpectRumbleVec(const Vec4& v, const Vec4& expected, float tolerance = 1e-4f) {
    EXPECT_NEAR(v.x, expected.x, tolerance);
    EXPECT_NEAR(v.y, expected.y, tolerance);
    EXPECT_NEAR(v.z, expected.z, tolerance);
    EXPECT_NEAR(v.w, expected.w, tolerance);
}

// ---- Rumble ----

class RumbleTest : public InputConfigTest {
  protected:
    // The pad bindings applied: the motors sit on the pad's two force channels.
    void StartOnPad() {
        StartConfig();
        UseBuiltInSet(CInputConfig::kPadSet);
        // The pad is plugged in before the tick that applies the bindings, so that tick already
        // finds it attached.
        backend.pad(0).connected = true;
        Tick(0.016f);
        ASSERT_NE(config.motors[0].channel, nullptr);
    }
    // Reads the channel itself, so it may be called only while the motor has one; with the
    // keyboard set applied the pointer is null.
    float Left() const { return config.motors[0].channel->value; }
    float Right() const { return config.motors[1].channel->value; }
};

TEST_F(RumbleTest, EnvelopeRampsInHoldsAndRampsOut) {
    StartOnPad();
    EXPECT_STREQ(config.motors[0].channel->name, "LEFT_MOTOR");
    EXPECT_STREQ(config.motors[1].channel->name, "RIGHT_MOTOR");
    CRumbleDesc desc;
    desc.rampIn = 0.1f;
    desc.activeTime = 0.1f;
    desc.rampOut = 0.2f;
    desc.intensity = 1.0f;
    desc.motor = CRumbleDesc::kBothMotors;
    struct Case {
        float time, value;
        bool active;
    };
    // The times add up to 0.4 s: up over 0.1, full until 0.2, down until 0.4. At 0.3 s half of the
    // ramp out is left, (0.4 - 0.3) / 0.2 = 0.5, and at 0.4 s the rumble is over.
    const Case cases[] = {{0.05f, 0.5f, true}, {0.1f, 1.0f, true}, {0.15f, 1.0f, true},
                          {0.2f, 1.0f, true},  {0.3f, 0.5f, true}, {0.4f, 0.0f, false}};
    for (const Case& c : cases) {
        // Starting again puts the envelope back at its beginning, so each case's time counts from
        // zero and does not add to the one before.
        config.StartRumbleDesc(desc);
        config.UpdateRumble(c.time);
        EXPECT_NEAR(Left(), c.value, 1e-5f) << c.time;
        EXPECT_NEAR(Right(), c.value, 1e-5f) << c.time;
        EXPECT_EQ(config.IsRumbling(), c.active) << c.time;
        // The output flag is expected in the last case too, where the motor has just dropped to 0.
        EXPECT_TRUE(config.motors[0].channel->state2 & kChannelOutput);
    }
    // The last case ended the rumble, so it is started afresh and stopped on its plateau; full
    // intensity must reach the pad as 65535, the top of a 16-bit motor speed.
    config.StartRumbleDesc(desc);
    config.UpdateRumble(0.15f);
    oxDevOutputAll();
    EXPECT_EQ(backend.pad(0).left, 65535);
    EXPECT_EQ(backend.pad(0).right, 65535);
}

TEST_F(RumbleTest, PausedMotorsAreSilentButEndOnTime) {
    StartOnPad();
    config.StartRumble(CInputConfig::kMotorBoth, 0.2f, 0.1f, 0.1f, 1.0f);
    game.paused = true;
    // A pause mutes the channel but not the clock: the envelope has reached its full 1.0 inside
    // the motor while the channel stays at 0.
    config.UpdateRumble(0.15f);
    EXPECT_FLOAT_EQ(Left(), 0.0f);
    EXPECT_FLOAT_EQ(config.motors[0].current, 1.0f);
    // 0.15 + 0.3 = 0.45 s lies past the 0.4 s that the three times add up to, so the rumble ends
    // during the pause and nothing is left to play afterwards.
    config.UpdateRumble(0.3f);
    EXPECT_FALSE(config.IsRumbling());
    game.paused = false;
    config.UpdateRumble(0.05f);
    EXPECT_FLOAT_EQ(Left(), 0.0f);
}

TEST_F(RumbleTest, RecordsChooseTheirMotors) {
    StartOnPad();
    struct Case {
        int32_t motor;
        bool left, right;
    };
    // Motor 7 matches none of the known choices and must leave both motors still rather than fall
    // back to one.
    const Case cases[] = {{CRumbleDesc::kRightMotor, false, true},
                          {CRumbleDesc::kLeftMotor, true, false},
                          {CRumbleDesc::kBothMotors, true, true},
                          {7, false, false}};
    for (const Case& c : cases) {
        // Attaching again gives every case fresh motors; otherwise the right motor from the first
        // case could still be running when the second expects it silent.
        config.AttachRumbleMotors();
        CRumbleDesc desc;
        desc.motor = c.motor;
        desc.intensity = 0.25f;
        config.StartRumbleDesc(desc);
        config.UpdateRumble(0.05f);
        EXPECT_FLOAT_EQ(Left(), c.left ? 0.25f : 0.0f) << c.motor;
        EXPECT_FLOAT_EQ(Right(), c.right ? 0.25f : 0.0f) << c.motor;
    }
}

TEST_F(RumbleTest, VibrationOffIgnoresRequestsAndEndsRunningMotors) {
    StartOnPad();
    // An active time of 10 s rules out that the rumble simply ran out before the check below.
    config.StartRumble(CInputConfig::kMotorLeft, 0.0f, 0.0f, 10.0f, 1.0f);
    config.UpdateRumble(0.05f);
    game.options &= ~kOptionVibration;
    config.EndRumbles();
    config.UpdateRumble(0.05f);
    EXPECT_FALSE(config.IsRumbling());
    EXPECT_FLOAT_EQ(Left(), 0.0f);
    // With the option still off, a new request must not even start an envelope.
    config.StartRumble(CInputConfig::kMotorBoth, 0.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_FALSE(config.IsRumbling());
}

TEST_F(RumbleTest, MotorsFollowTheDeviceOfTheLeftAction) {
    StartOnPad();
    config.StartRumble(CInputConfig::kMotorBoth, 0.0f, 0.0f, 10.0f, 1.0f);
    config.UpdateRumble(0.05f);
    // Kept because the motor loses its channel pointer in the switch, while the channel itself
    // stays with the library's device and can still be read.
    oxDevChannel* padMotor = config.motors[0].channel;
    // Back on the keyboard: no force channel, no motor, and the pad is not left shaking.
    UseBuiltInSet(CInputConfig::kKeyboardMouseSet);
    // This tick applies the pending set, and with it the motors are attached anew.
    Tick(0.016f);
    EXPECT_EQ(config.motors[0].channel, nullptr);
    EXPECT_EQ(config.motors[1].channel, nullptr);
    EXPECT_FLOAT_EQ(padMotor->value, 0.0f);
    config.StartRumble(CInputConfig::kMotorBoth, 0.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_FALSE(config.IsRumbling());
}

TEST_F(RumbleTest, JoystickForceFeedbackCarriesTheMotors) {
    // The joystick has to be added before StartConfig, which starts the library with the devices
    // present at that moment.
    int32_t joystick =
        backend.AddJoystick(0x046D, 0xC218, {kAxisX, kAxisY, kAxisZ, kAxisRx, kAxisRy, kAxisRz}, 1, 12, 2);
    StartConfig();
    UseBuiltInSet(CInputConfig::kJoystickSet);
    Tick(0.016f);
    ASSERT_NE(config.motors[1].channel, nullptr);
    config.StartRumble(CInputConfig::kMotorRight, 0.0f, 0.0f, 1.0f, 0.5f);
    Tick(0.016f);
    // Half intensity gives 5000, so full intensity corresponds to 10000. Only the right motor
    // runs, hence the whole force lies in the second direction and the first stays 0.
    EXPECT_EQ(backend.device(joystick).forceMagnitude, 5000);
    EXPECT_EQ(backend.device(joystick).forceDirections[0], 0);
    EXPECT_EQ(backend.device(joystick).forceDirections[1], 5000);
}

// ---- Stick set-ups ----

// A data-tree node made of named values and children.
class FakeNode : public IInputDataNode {
  public:
    const IInputDataNode* Child(const char* name) const override {
        // An absent child gives null, which lets a test leave out a whole branch of the data.
        auto it = children.find(name);
        return it == children.end() ? nullptr : &it->second;
    }
    // All values are stored as doubles and converted to the type asked for; the fallback comes
    // back only when the key is absent, so a stored 0 counts as data.
    float ReadFloat(const char* key, float fallback) const override {
        auto it = values.find(key);
        return it == values.end() ? fallback : float(it->second);
    }
    int32_t ReadInt(const char* key, int32_t fallback) const override {
        auto it = values.find(key);
        return it == values.end() ? fallback : int32_t(it->second);
    }
    uint64_t ReadId(const char* key) const override {
        auto it = values.find(key);
        return it == values.end() ? 0 : uint64_t(it->second);
    }
    int32_t FirstInt(int32_t fallback) const override { return first ? *first : fallback; }

    std::map<std::string, double> values;
    std::map<std::string, FakeNode> children;
    // Points at an integer owned by the test, which must outlive the node; null means the node
    // holds no integer and FirstInt returns its fallback.
    const int32_t* first = nullptr;
};

// Heap memory for the arenas under test, with a switch that makes it act as if memory had run out.
class HeapParent : public CAllocator {
  public:
    uint32_t GetType() const override { return 0; }
    void* Alloc(uint32_t size, uint32_t, const char*, int) override {
        // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded
        // up: 100 becomes 112, 4096 stays as it is.
        return refuse ? nullptr : std::aligned_alloc(16, (size + 15) & ~15u);
    }
    bool Free(void* p) override {
        std::free(p);
        return true;
    }
    bool Owns(const void*) override { return false; }
    uint64_t GetBytes(uint32_t) override { return 0; }
    bool Init(const char*, const CAllocatorParams&) override { return true; }
    bool Term() override { return true; }

    bool refuse = false;
};

// A constant curve of value y.
struct ConstantCurve {
    // Both keys have the same y and the tangents are flat, so the curve gives y anywhere between 0
    // and 10. The curve is handed pointers to this object's own arrays, so keep the object alive
    // and in place while the curve is used.
    explicit ConstantCurve(float y) : keys{{0.0f, y}, {10.0f, y}} {
        curve.keys = {2, 2, keys};
        curve.tangentsIn = {2, 2, tangents};
        curve.tangentsOut = {2, 2, tangents};
    }
    CurvePoint keys[2];
    CurvePoint tangents[2] = {{1, 0}, {1, 0}};
    CCurveKeys curve;
};

class Curves : public IStickCurveSource {
  public:
    // Only id 77 exists; any other id gives null, which is how a test asks for a missing curve.
    const CCurveKeys* FindCurve(uint64_t id) const override { return id == 77 ? &doubled.curve : nullptr; }
    ConstantCurve doubled{2.0f};
};

const Mat44 kFrame = BuildFrameFromAxesExt({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}, false);

TEST(StickSetups, SectorsSnapInsideTheirDeadAngles) {
    ASSERT_FLOAT_EQ(kFrame.r[2].z, 1.0f);  // forward (0, 0, 1), sideways (1, 0, 0)
    CStickSetupSectors sectors;
    const float m = 0.8f;
    const float d = 0.70710677f;
    struct Case {
        float degrees;
        float length;
        Vec4 out;
        int32_t sector;  // -1: not checked
    };
    // 20 degrees snaps to the front axis and the 45 degree diagonal is kept. 60 degrees lies a
    // quarter of the way from the sideways axis to the diagonal: x = 0.75 * 1 + 0.25 * 0.70711 =
    // 0.92678 and z = 0.25 * 0.70711 = 0.17678, not normalised again. The last input is too short
    // to count and gives zero. The diagonal sits on the border of two sectors, so its sector is
    // left open.
    const Case cases[] = {
        {20, m, {0, 0, m, 0}, kSectorFront},
        {45, m, {d * m, 0, d * m, 0}, -1},
        {60, m, {0.92678f * m, 0, 0.17678f * m, 0}, kSectorSideA},
        {100, m, {m, 0, 0, 0}, kSectorSideA},
        {-100, m, {-m, 0, 0, 0}, kSectorSideB},
        {170, m, {0, 0, -m, 0}, kSectorBack},
        {30, 0.05f, {0, 0, 0, 0}, kSectorNone},
    };
    for (const Case& c : cases) {
        // Angles run from forward (z) towards sideways (x): 0 is straight ahead, 90 is (1, 0, 0),
        // and negative angles fall on the other side.
        Vec4 input = {std::sin(c.degrees * kDegrees) * c.length, 0, std::cos(c.degrees * kDegrees) * c.length,
                      0};
        // -2 is no expected sector, so a call that fails to write the sector is noticed.
        int32_t sector = -2;
        ExpectRumbleVec(sectors.Apply({}, input, kFrame, &sector, 0.016f), c.out);
        if (c.sector >= 0) {
            EXPECT_EQ(sector, c.sector) << c.degrees;
        }
    }
}

TEST(StickSetups, VelocityBuildsUpWhileHeldAndDecaysAfter) {
    CStickSetupVelocity velocity;
    // The speed of 5 is reached over 0.3 s of holding: the first 0.1 s gives a third of it, 5 *
    // 0.333 * 0.1 = 0.1667. The next frame adds 5 * 0.667 * 0.1 = 0.3333, which makes the 0.5
    // below.
    Vec4 out = velocity.Apply({}, {1, 0, 0, 0}, kFrame, nullptr, 0.1f);
    ExpectRumbleVec(out, {5.0f * (0.1f / 0.3f) * 0.1f, 0, 0, 0});
    out = velocity.Apply(out, {1, 0, 0, 0}, kFrame, nullptr, 0.1f);
    ExpectRumbleVec(out, {0.5f, 0, 0, 0});
    int32_t sector = 0;
    out = velocity.Apply(out, {}, kFrame, &sector, 0.1f);  // released after 0.2 s held
    // The decay also depends on how long the stick was held: 0.2 of 0.3 s gives the factor 0.2 +
    // 0.8 * 0.667 = 0.7333, so the output falls by 4 * 0.7333 * 0.1 = 0.2933 to about 0.2067.
    ExpectRumbleVec(out, {0.5f - 4.0f * (0.2f + 0.8f * 0.2f / 0.3f) * 0.1f, 0, 0, 0});
    EXPECT_EQ(sector, kSectorSideB);

    Curves curves;
    velocity.curveMoveId = 77;
    velocity.curveDecreaseId = 78;  // no such curve
    velocity.Resolve(&curves);
    EXPECT_NE(velocity.curveMove, nullptr);
    EXPECT_EQ(velocity.curveDecrease, nullptr);
    // Clears the held time left from the steps above, so the next call is a first frame again and
    // differs from the earlier one only by the curve's factor of 2.
    velocity.ResetTimers();
    ExpectRumbleVec(velocity.Apply({}, {1, 0, 0, 0}, kFrame, nullptr, 0.1f),
                    {2 * 5.0f * (0.1f / 0.3f) * 0.1f, 0, 0, 0});
}

TEST(StickSetups, TimedFollowsThenFadesOut) {
    CStickSetupTimed timed;
    Vec4 out = timed.Apply({}, {0, 0, 0.6f, 0}, kFrame, nullptr, 0.1f);
    ExpectRumbleVec(out, {0, 0, 0.6f, 0});
    struct Step {
        float dt;
        float ratio;
    };
    // The ratio of the time since the release scales the previous output each frame.
    const Step steps[] = {{0.1f, 1.0f}, {1.0f, 0.75f}, {2.0f, 0.25f}, {2.0f, 0.0f}};
    for (const Step& step : steps) {
        Vec4 next = timed.Apply(out, {}, kFrame, nullptr, step.dt);
        ExpectRumbleVec(next, Vec4Scale(out, step.ratio));
        out = next;
    }
}

TEST(StickSetups, HolderReadsTheVariantFromData) {
    // Declared before the arenas, so it is destroyed after them and outlives everything that draws
    // on it.
    HeapParent parent;
    CArena arena(&parent, 4096);
    // 9 names no variant: the kind is still recorded, but no object is made.
    int32_t kinds[] = {kStickSetupVelocity, kStickSetupTimed, kStickSetupSectors, 9};
    for (int32_t& kind : kinds) {
        FakeNode node;
        // References into a std::map stay valid when more entries are added, so generic and then
        // can be filled step by step.
        FakeNode& generic = node.children["StickSetupGeneric"];
        generic.children["if"].first = &kind;
        FakeNode& then = generic.children["then"];
        // Values for all variants are given at once; each variant picks out its own keys.
        then.values = {{"VelocityMove", 7.0},
                       {"DecreaseDuration", 2.0},
                       {"FrontDeadAngle", 10.0},
                       {"AxisValueOnDiagonal", 60.0}};
        CStickSetupHolder holder;
        holder.Read(node, arena);
        EXPECT_EQ(holder.kind, kind);
        if (kind == kStickSetupVelocity) {
            EXPECT_FLOAT_EQ(static_cast<CStickSetupVelocity*>(holder.setup)->velocityMove, 7.0f);
        }
        if (kind == kStickSetupTimed) {
            EXPECT_FLOAT_EQ(static_cast<CStickSetupTimed*>(holder.setup)->decreaseDuration, 2.0f);
        }
        if (kind == kStickSetupSectors) {
            auto* sectors = static_cast<CStickSetupSectors*>(holder.setup);
            EXPECT_FLOAT_EQ(sectors->frontDeadAngle, 10.0f * kDegrees);
            // The data give an angle in degrees, and the object keeps its cosine: cos 60 = 0.5.
            EXPECT_NEAR(sectors->axisValueOnDiagonal, 0.5f, 1e-6f);
            EXPECT_FLOAT_EQ(sectors->angleMaxFront, 45.0f * kDegrees);  // defaults where the data are silent
        }
        EXPECT_EQ(holder.setup == nullptr, kind == 9);
        holder.Release();
        EXPECT_EQ(holder.setup, nullptr);
    }
    // Without the variant, or without memory, there is no object and the input passes through.
    CStickSetupHolder holder;
    holder.Read(FakeNode{}, arena);
    EXPECT_EQ(holder.setup, nullptr);
    parent.refuse = true;
    // A second arena is needed because the first may still have room in memory it got before the
    // parent began to refuse.
    CArena empty(&parent, 4096);
    FakeNode node;
    int32_t sectors = kStickSetupSectors;
    node.children["StickSetupGeneric"].children["if"].first = &sectors;
    holder.Read(node, empty);
    EXPECT_EQ(holder.kind, kStickSetupSectors);
    EXPECT_EQ(holder.setup, nullptr);
    int32_t sector = -1;
    // Without an object the input comes back unchanged, yet the sector is still worked out from
    // it: straight ahead is the front.
    ExpectRumbleVec(holder.Apply({}, {0, 0, 0.3f, 0}, kFrame, &sector, 0.1f), {0, 0, 0.3f, 0});
    EXPECT_EQ(sector, kSectorFront);
    arena.Release();
}

TEST(StickSetups, RumbleRecordReadsItsDefaults) {
    FakeNode node;
    // Only two keys are given, so the other fields must take the defaults checked below.
    node.values = {{"RampOut", 0.25}, {"Motor", 2.0}};
    CRumbleDesc desc;
    desc.Read(node);
    EXPECT_FLOAT_EQ(desc.intensity, 1.0f);
    EXPECT_FLOAT_EQ(desc.activeTime, 0.1f);
    EXPECT_FLOAT_EQ(desc.rampIn, 0.0f);
    EXPECT_FLOAT_EQ(desc.rampOut, 0.25f);
    EXPECT_EQ(desc.motor, CRumbleDesc::kBothMotors);
}

// The stick stages: a world set-up shapes the world output, a local set-up the local output.
TEST_F(InputConfigTest, StickStagesApplyTheirSetups) {
    StartConfig();
    Tick(0.05f);
    CStickSetupSectors sectorsObject;
    CStickSetupHolder sectors;
    sectors.kind = kStickSetupSectors;
    sectors.setup = &sectorsObject;
    CInputStick& stick = config.moveStick;
    // The set-up objects live on the stack of this test, while the configuration belongs to the
    // fixture and outlives them.
    stick.worldSetup = &sectors;
    config.SetCameraAxis({1, 0, 0, 0});
    // Forward and a little right: the world output snaps onto the forward axis.
    stick.magnitude = 1.0f;
    // In stick angles 0 is right and 3 * pi / 2 is forward, so adding 10 degrees leans the stick
    // to the right, well inside the angle that snaps to the front.
    stick.angle = 3 * kPi / 2 + 10 * kDegrees;
    StickDirectionFromAngle(stick.worldDir, stick.angle, stick.magnitude, config.cameraAxis);
    ApplyStickSetupStage(nullptr, stick.worldDir, stick, stick.worldOut, &kFrame, true, 0.016f);
    ExpectRumbleVec(stick.worldOut.direction, {0, 0, 1, 0});
    EXPECT_FLOAT_EQ(stick.worldOut.length, 1.0f);
    EXPECT_EQ(stick.worldOut.sector, kSectorFront);
    // Without apply the input passes through.
    ApplyStickSetupStage(nullptr, stick.worldDir, stick, stick.worldOut, &kFrame, false, 0.016f);
    ExpectRumbleVec(stick.worldOut.direction, stick.worldDir.direction);
    // The local stages: without a local set-up localOut is localDir; localWorldOut takes the world set-up.
    BuildStickLocalDirection(stick, true, 0.016f);
    ExpectRumbleVec(stick.localOut.direction, stick.localDir.direction);
    ExpectRumbleVec(stick.localWorldOut.direction, {0, 0, 1, 0});
    // The fixture's destructor still works on the configuration after the locals are gone, so the
    // pointer to them is taken back first.
    stick.worldSetup = nullptr;
}

}  // namespace
}  // namespace zorva::test
