// The stuck detection's rules, update by update (dt 0.25 s), on the state word alone.
#include <gtest/gtest.h>

#include <cmath>

#include "game/vehicles/controller/vehicle_phys_controller.h"

namespace {

using Sample = CVehicleStuckState::Sample;

// Axes unturned, with the right, up and forward axes in rows 0 to 2 and the place in row 3. Only x
// and z vary, so a slide is made by changing one argument.
kit::Transform Upright(float x = 0, float z = 0) {
    kit::Transform t;
    t.rows[0] = {1, 0, 0, 0};
    t.rows[1] = {0, 1, 0, 0};
    t.rows[2] = {0, 0, 1, 0};
    t.rows[3] = {x, 0.9f, z, 1};
    return t;
}

// Turned about z by `degrees` (90 on its side, 180 on its roof).
kit::Transform Rolled(float degrees) {
    // The up axis becomes (-sin, cos, 0), so its y is the cosine of the roll: about 0.71 at 45
    // degrees, 0.57 at 55 and -0.09 at 95, where the car has passed its side.
    const float a = degrees * 3.14159265f / 180, c = std::cos(a), s = std::sin(a);
    kit::Transform t = Upright();
    t.rows[0] = {c, s, 0, 0};
    t.rows[1] = {-s, c, 0, 0};
    return t;
}

// The reference is taken at the pose the samples then repeat; otherwise the first update could
// count as a move and clear the word.
CVehicleStuckState Armed(const kit::Transform& at) {
    CVehicleStuckState stuck;
    stuck.Arm(at);
    return stuck;
}

struct RestCase {
    const char* name;
    kit::Transform transform;
    int wheelsFree;
    uint32_t expected;
};

TEST(VehicleStuckState, AtRestTheWordSaysHowTheCarLies) {
    // Bit 0x04 stands for three or more free wheels, 0x10 for a tilt whose limit lies between 45
    // and 55 degrees, and 0x08 for an up axis pointing below the horizontal. They add up: on the
    // roof with the wheels free gives 0x04 + 0x08 + 0x10 = 0x1C.
    const RestCase cases[] = {
        {"upright on its wheels", Upright(), 0, 0},
        {"upright, two wheels free", Upright(), 2, 0},
        {"upright, three wheels free", Upright(), 3, 0x04},
        {"tilted 45 degrees", Rolled(45), 0, 0},
        {"tilted 55 degrees", Rolled(55), 0, 0x10},
        {"nearly on its side (85 degrees)", Rolled(85), 2, 0x10},
        {"past its side (95 degrees)", Rolled(95), 0, 0x18},
        {"on its roof", Rolled(180), 0, 0x18},
        {"on its roof, wheels free", Rolled(180), 4, 0x1C},
    };
    for (const RestCase& c : cases) {
        CVehicleStuckState stuck = Armed(c.transform);
        Sample sample;
        sample.transform = c.transform;
        sample.wheelsWithoutContact = c.wheelsFree;
        // One update is enough, since the bits are set at once and only IsStuck waits for the
        // timers.
        stuck.Update(sample, 0.25f);
        EXPECT_EQ(stuck.state, c.expected) << c.name;
    }
}

TEST(VehicleStuckState, OnItsRoofItIsStuckOnlyAfterMoreThanASecond) {
    CVehicleStuckState stuck = Armed(Rolled(180));
    Sample sample;
    sample.transform = Rolled(180);
    stuck.Update(sample, 0.25f);  // the bits set, their timers at 0
    // The timers read 0.25, 0.5, 0.75 and 1.0 after the four passes. Steps of 0.25 are exact in
    // binary, so the sum is exactly 1.0 and rounding can't tip the strict comparison.
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(stuck.IsStuck()) << i;
        stuck.Update(sample, 0.25f);
    }
    // 1.0 s is not more than a second; the fifth update is.
    EXPECT_FALSE(stuck.IsStuck());
    stuck.Update(sample, 0.25f);
    EXPECT_TRUE(stuck.IsStuck());
}

TEST(VehicleStuckState, AnyOfItsBitsSetForMoreThanASecondMakesItStuck) {
    struct Case {
        const char* name;
        kit::Transform transform;
        int wheelsFree;
        float pedal;
        bool reversing;
    };
    // Each case sets a single bit, in order 0x04, 0x10, 0x01 and 0x02, to show that one alone is
    // enough.
    const Case cases[] = {
        {"wheels in the air", Upright(), 4, 0, false},
        {"tilted 60 degrees", Rolled(60), 0, 0, false},
        {"full throttle", Upright(), 0, 1, false},
        {"full throttle reversing", Upright(), 0, 1, true},
    };
    for (const Case& c : cases) {
        CVehicleStuckState stuck = Armed(c.transform);
        Sample sample;
        sample.transform = c.transform;
        sample.wheelsWithoutContact = c.wheelsFree;
        sample.pedalDifference = c.pedal;
        sample.reversing = c.reversing;
        // The first update sets the bit with its timer at 0 and the other four bring it to 1.0, so
        // the sixth, at 1.25, is the first past the limit.
        for (int i = 0; i < 5; ++i)
            stuck.Update(sample, 0.25f);
        EXPECT_FALSE(stuck.IsStuck()) << c.name;
        stuck.Update(sample, 0.25f);
        EXPECT_TRUE(stuck.IsStuck()) << c.name;
    }
}

TEST(VehicleStuckState, MovingOffTheReferenceClearsTheWordAndMovesTheReference) {
    struct Case {
        const char* name;
        kit::Transform moved;
        bool clears;
    };
    kit::Transform turned11 = Upright();
    const float a = 11 * 3.14159265f / 180;
    // A turn about y leaves the up axis alone, so the tilt bits stay out of this test.
    turned11.rows[0] = {std::cos(a), 0, -std::sin(a), 0};
    turned11.rows[2] = {std::sin(a), 0, std::cos(a), 0};
    kit::Transform turned9 = Upright();
    const float b = 9 * 3.14159265f / 180;
    turned9.rows[0] = {std::cos(b), 0, -std::sin(b), 0};
    turned9.rows[2] = {std::sin(b), 0, std::cos(b), 0};
    const Case cases[] = {
        {"slid 0.25 m", Upright(0.25f), true},
        {"slid 0.15 m", Upright(0.15f), false},
        {"turned 11 degrees", turned11, true},
        {"turned 9 degrees", turned9, false},
    };
    for (const Case& c : cases) {
        CVehicleStuckState stuck = Armed(Upright());
        Sample sample;
        sample.transform = Upright();
        sample.wheelsWithoutContact = 4;
        sample.pedalDifference = 1;
        stuck.Update(sample, 0.25f);
        // The pedal gives 0x01 and the four free wheels 0x04. Without a word that is set
        // beforehand, a clear could not be seen.
        ASSERT_EQ(stuck.state, 0x05u) << c.name;
        sample.transform = c.moved;
        // The pedal and the wheels are unchanged here, so a zero word also shows that the update
        // which finds a move doesn't set the bits again.
        stuck.Update(sample, 0.25f);
        EXPECT_EQ(stuck.state == 0, c.clears) << c.name;
        // Both values are needed: a slide changes only the place and a turn only the axis. Where
        // nothing clears, the reference must still be the armed pose, so small moves add up
        // against it.
        EXPECT_EQ(
            stuck.reference.rows[3].x == c.moved.rows[3].x && stuck.reference.rows[0].x == c.moved.rows[0].x,
            c.clears)
            << c.name;
    }
}

TEST(VehicleStuckState, FullThrottleAgainstAWallSticksAndReleasingThePedalKeepsTheBit) {
    CVehicleStuckState stuck = Armed(Upright());
    Sample sample;
    sample.transform = Upright();
    sample.pedalDifference = 0.96f;
    // Pressing against the wall the wheels spin and the chassis shakes: moving, yet in place.
    sample.linearVelocity = {0.05f, 0, 0, 0};
    for (int i = 0; i < 5; ++i)
        stuck.Update(sample, 0.25f);
    EXPECT_EQ(stuck.state, 0x01u);
    EXPECT_FALSE(stuck.IsStuck());
    stuck.Update(sample, 0.25f);
    EXPECT_TRUE(stuck.IsStuck());
    // The bit outlasts the pedal; it goes when the car moves off its reference, as the test above
    // shows.
    sample.pedalDifference = 0;
    stuck.Update(sample, 0.25f);
    EXPECT_EQ(stuck.state, 0x01u);
    // Reversing sets the other bit; a pedal difference of 0.95 sets none.
    CVehicleStuckState back = Armed(Upright());
    sample.pedalDifference = 0.96f;
    sample.reversing = true;
    back.Update(sample, 0.25f);
    EXPECT_EQ(back.state, 0x02u);
    CVehicleStuckState edge = Armed(Upright());
    // The limit itself doesn't count: the pedal difference must be greater than 0.95.
    sample.pedalDifference = 0.95f;
    edge.Update(sample, 0.25f);
    EXPECT_EQ(edge.state, 0u);
}

TEST(VehicleStuckState, MovingClearsTheRestBitsButKeepsTheirTimers) {
    CVehicleStuckState stuck = Armed(Rolled(180));
    Sample sample;
    sample.transform = Rolled(180);
    // Set at 0 by the first update, the timers reach 0.5 with the next two.
    for (int i = 0; i < 3; ++i)
        stuck.Update(sample, 0.25f);
    EXPECT_EQ(stuck.state, 0x18u);
    sample.angularVelocity = {0, 0.02f, 0, 0};  // 0.0004 squared: turning
    stuck.Update(sample, 0.25f);
    EXPECT_EQ(stuck.state, 0u);
    // Timer 3 belongs to bit 0x08, that is 1 << 3. It stays at 0.5 while the bit is clear.
    EXPECT_FLOAT_EQ(stuck.timers[3], 0.5f);
    sample.angularVelocity = {0, 0.017f, 0, 0};  // 0.000289 squared: at rest
    stuck.Update(sample, 0.25f);
    EXPECT_EQ(stuck.state, 0x18u);
    // Setting a cleared bit again restarts its timer, so the time before the interruption doesn't
    // count towards being stuck.
    EXPECT_FLOAT_EQ(stuck.timers[3], 0.0f);
}

}  // namespace
