// The door leaf: its opening ratio, its latch, its drives and where its handles stand.
#include "game/objects/doors/phys_door.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "game/objects/doors/stimulus_fx.h"
#include "game/objects/entities/entity.h"

namespace {

constexpr float kPi = 3.14159265f;

// A closed leaf hinged at (42.55, 0.05, 10.5), 0.9 wide, that can open a quarter turn to either
// side. Everything else keeps its default, so the tests using it also pin down those defaults.
CPhysDoor Leaf() {
    CPhysDoor leaf;
    leaf.hingePivot = {42.55f, 0.05f, 10.5f};
    leaf.width = 0.9f;
    leaf.lowerLimit = -kPi / 2;
    leaf.upperLimit = kPi / 2;
    return leaf;
}

// Each side is scaled by its own limit. With the lower limit at -pi/4, an angle of -pi/8 gives
// -0.5, while pi/4 also gives 0.5 because the upper limit is pi/2. Angles beyond a limit are
// clamped, so pi gives 1.
TEST(PhysDoor, AnglesBecomeRatiosOnEachSideWithinTheirLimits) {
    CPhysDoor leaf = Leaf();
    leaf.lowerLimit = -kPi / 4;
    struct Case {
        float angle, ratio;
    } cases[] = {{0, 0},         {kPi / 4, 0.5f}, {kPi / 2, 1}, {kPi, 1}, {-kPi / 8, -0.5f},
                 {-kPi / 4, -1}, {-kPi, -1}};
    for (const Case& c : cases) {
        EXPECT_NEAR(leaf.AngleToRatio(c.angle), c.ratio, 1e-6f) << c.angle;
        // The way back is checked only inside the limits. A clamped ratio has lost its angle: pi
        // becomes 1, which would come back as pi/2.
        if (std::fabs(c.ratio) < 1) {
            EXPECT_NEAR(leaf.RatioToAngle(c.ratio), c.angle, 1e-6f);
        }
    }
    // With a limit of 0 the side has no range to divide by, and the ratio must come out as 0.
    leaf.upperLimit = 0;
    EXPECT_EQ(leaf.AngleToRatio(0.3f), 0.0f) << "a leaf that cannot open that way";
}

TEST(PhysDoor, AnArmedLatchCatchesTheLeafComingBackAndUnlatchingFreesIt) {
    CPhysDoor leaf = Leaf();
    leaf.SetLatchArmed(true);
    EXPECT_TRUE(leaf.IsLatched());
    // The leaf is latched at this point, so the drive must have no effect. The same drive is
    // repeated after Unlatch.
    leaf.DriveToRatio(0.5f, 0.5f);
    leaf.Update(0.1f, 0);
    EXPECT_EQ(leaf.GetAngle(), 0.0f) << "a latched leaf does not move";
    leaf.Unlatch();
    leaf.DriveToRatio(0.5f, 0.5f);
    // The drive spreads half an opening over 0.5 s, and five steps of 0.1 s complete it.
    for (int i = 0; i < 5; ++i)
        leaf.Update(0.1f, 0);
    EXPECT_NEAR(leaf.GetOpenRatio(), 0.5f, 1e-5f);
    EXPECT_FALSE(leaf.IsClosed());
    // Driven back past its closed angle, the latch catches it at the closed angle.
    leaf.DriveToRatio(-0.2f, 0.1f);
    // This one step would take the leaf from ratio 0.5 to -0.2, across its closed angle. The latch
    // puts it at exactly 0 and stops it, so the rest of the swing is dropped.
    leaf.Update(0.1f, 0);
    EXPECT_TRUE(leaf.IsLatched());
    EXPECT_EQ(leaf.GetAngle(), 0.0f);
    EXPECT_EQ(leaf.AngularVelocity(), 0.0f);
    // Unarmed, the leaf swings through.
    leaf.Unlatch();
    leaf.SetLatchArmed(false);
    // The same crossing with the latch unarmed, from 0.3 to -0.3. Nothing catches the leaf, and it
    // arrives at the full -0.3.
    leaf.DriveToRatio(0.3f, 0.1f);
    leaf.Update(0.1f, 0);
    leaf.DriveToRatio(-0.3f, 0.1f);
    leaf.Update(0.1f, 0);
    EXPECT_FALSE(leaf.IsLatched());
    EXPECT_NEAR(leaf.GetOpenRatio(), -0.3f, 1e-5f);
}

TEST(PhysDoor, ClosedLockedAndOpenableFollowTheLeafsBytes) {
    CPhysDoor leaf = Leaf();
    EXPECT_TRUE(leaf.IsClosed());
    leaf.isLocked = true;
    EXPECT_TRUE(leaf.IsClosedAndLocked());
    leaf.SetAngle(0.2f);
    EXPECT_FALSE(leaf.IsClosedAndLocked()) << "a locked leaf that stands open is not closed";
    // The leaf is still locked here, yet CanOpen answers yes. The two flags cleared below are what
    // turn the answer to no, one at a time.
    EXPECT_TRUE(leaf.CanOpen());
    leaf.enabled = false;
    EXPECT_FALSE(leaf.CanOpen());
    // Switched on again so that the unarmed latch alone accounts for the next answer.
    leaf.enabled = true;
    leaf.latchArmed = false;
    EXPECT_FALSE(leaf.CanOpen());
}

TEST(PhysDoor, ATimedMoveAndTheDelayedRestoreRunInTheLeafsOwnUpdate) {
    CPhysDoor leaf = Leaf();
    leaf.SetAngle(kPi / 2);
    // The leaf stands at ratio 1, so reaching 0.8 in 0.4 s needs (0.8 - 1) / 0.4 = -0.5 per
    // second. After 0.2 s that gives 0.9.
    leaf.StartTimedMove(0.8f, 0.4f);
    EXPECT_NEAR(leaf.timedMove.rate, -0.5f, 1e-5f);
    leaf.Update(0.2f, 0);
    EXPECT_NEAR(leaf.GetOpenRatio(), 0.9f, 1e-5f);
    // The move has 0.2 s left but gets a step of 0.3 s. Running on at the same rate would give
    // 0.75, so the move must end at its target of 0.8 and switch itself off.
    leaf.Update(0.3f, 0);
    EXPECT_NEAR(leaf.GetOpenRatio(), 0.8f, 1e-5f);
    EXPECT_FALSE(leaf.timedMove.active);
    leaf.controllerMode = 1;
    leaf.savedControllerMode = 3;
    leaf.delayedRestoreTime = 2.0f;
    // The second argument of Update is the clock. This restore fires as soon as the clock reaches
    // 2.0, and a negative time afterwards means that none is pending.
    leaf.Update(0.1f, 1.9f);
    EXPECT_EQ(leaf.controllerMode, 1) << "not yet";
    leaf.Update(0.1f, 2.0f);
    EXPECT_EQ(leaf.controllerMode, 3);
    EXPECT_LT(leaf.delayedRestoreTime, 0.0f);
}

// The leaf closed along +x from its hinge: its front faces +z; opened a quarter turn it points to -z.
TEST(PhysDoor, TheHandlesStandOnEitherFaceAndTurnWithTheLeaf) {
    CPhysDoor leaf = Leaf();
    const CDoorPoint front = leaf.HandleFront(), rear = leaf.HandleRear();
    // The handle sits 0.8 along the leaf, 0.1 short of its free edge, and 1.0 above the hinge's
    // 0.05.
    EXPECT_NEAR(front.x, 42.55f + 0.8f, 1e-5f);
    EXPECT_NEAR(front.y, 1.05f, 1e-5f);
    EXPECT_GT(front.z, 10.5f);
    EXPECT_LT(rear.z, 10.5f);
    // After the quarter turn the leaf runs along -z. Its centre is half the width, 0.45, from the
    // hinge in z and level with it in x.
    leaf.SetAngle(kPi / 2);
    const CDoorPoint centre = leaf.LeafCentre();
    EXPECT_NEAR(centre.x, 42.55f, 1e-5f);
    EXPECT_NEAR(centre.z, 10.5f - 0.45f, 1e-5f);
}

// With one leaf, index 0 is valid. The count itself and a negative index both give null, so a
// caller can probe an index without checking the range first.
TEST(PhysDoorSet, ALeafOutsideTheSetIsNone) {
    CPhysDoorSet set;
    set.leaves.resize(1);
    EXPECT_NE(set.Leaf(0), nullptr);
    EXPECT_EQ(set.Leaf(1), nullptr);
    EXPECT_EQ(set.Leaf(-1), nullptr);
}

TEST(PhysDoor, TheCapturedClosedPoseLatchesTheLeafOrPlacesItAtItsRelativeOpening) {
    CPhysDoor plain = Leaf();
    // The leaf is turned before the capture, so 0.25 becomes its closed angle. Closed means at the
    // captured angle and not at 0.
    plain.SetAngle(0.25f);
    EXPECT_FALSE(plain.IsLatched());
    plain.CaptureClosedState();
    EXPECT_TRUE(plain.IsLatched());
    EXPECT_EQ(plain.GetAngle(), 0.25f) << "while latched the angle is the closed angle exactly";
    EXPECT_EQ(plain.closedAngle, 0.25f);

    CPhysDoor flap = Leaf();
    // The relative opening is given in degrees: 30 * pi / 180 = 0.5236 rad. A leaf placed open
    // this way is not latched, but it is armed and has side 1 recorded, so it can latch when it
    // comes back.
    flap.relativeOpeningAngle = 30;
    flap.CaptureClosedState();
    EXPECT_FALSE(flap.IsLatched());
    EXPECT_NEAR(flap.GetAngle(), 0.5236f, 1e-4f);
    EXPECT_TRUE(flap.latchArmed);
    EXPECT_EQ(flap.LatchSide(), 1);

    CPhysDoor lost = Leaf();
    // A disabled leaf refuses the latch but still counts as closed, so IsClosed and IsLatched are
    // separate questions.
    lost.enabled = false;
    lost.CaptureClosedState();
    EXPECT_FALSE(lost.IsLatched()) << "a leaf without a working latch never latches";
    EXPECT_TRUE(lost.IsClosed());
}

TEST(PhysDoor, ALeafSwungThroughItsClosedAngleInOneStepLatchesWithOneCloseNoise) {
    CEntity owner;
    CStimulusFx close;
    CPhysDoor leaf = Leaf();
    leaf.closeNoise = &close;
    leaf.noiseEntity = &owner;
    // The leaf is released and set to -0.2, and the first Update only records that it stands on
    // the negative side. Without a recorded side there would be no crossing to notice in the next
    // step.
    leaf.ReleaseLatch();
    leaf.SetAngle(-0.2f);
    leaf.Update(0.05f, 0);
    EXPECT_EQ(leaf.LatchSide(), -1);
    // One step takes the leaf from -0.2 to 0.1 and never stops near 0. The crossing shows in the
    // change of side, not in the leaf being close to its closed angle, so a fast door cannot slip
    // through.
    leaf.DriveToOpening(leaf.AngleToOpening(0.1f), 0.05f);
    leaf.Update(0.05f, 0);
    EXPECT_TRUE(leaf.IsLatched());
    EXPECT_EQ(leaf.GetAngle(), 0.0f);
    EXPECT_TRUE(close.IsActive()) << "latching starts the close noise";
    // The noise is stopped by hand first, so it would show as active again if latching an already
    // engaged latch started it.
    close.Stop(owner);
    leaf.SetLatch(true, true);
    EXPECT_FALSE(close.IsActive()) << "a latch already engaged plays no noise";
}

TEST(PhysDoor, ArmingNearTheClosedAngleLatchesAndFartherOnlyRecordsTheSide) {
    struct Case {
        float angle;
        bool latched;
        int side;
    } cases[] = {{0.005f, true, 0}, {0.05f, false, 1}, {-0.05f, false, -1}};
    // Arming decides by distance. At 0.005 rad the leaf latches at once and has no side, while at
    // 0.05 rad on either side it stays free and records the sign of its angle.
    for (const Case& c : cases) {
        CPhysDoor leaf = Leaf();
        // Cleared first so that SetAutoLatch really changes the latch from unarmed to armed.
        leaf.latchArmed = false;
        leaf.SetAngle(c.angle);
        leaf.SetAutoLatch(true);
        EXPECT_EQ(leaf.IsLatched(), c.latched) << c.angle;
        EXPECT_EQ(leaf.LatchSide(), c.side) << c.angle;
    }
}

TEST(PhysDoor, AReleasedArmedLeafFirstRecordsItsSideThenRelatchesNextStep) {
    CPhysDoor leaf = Leaf();
    leaf.CaptureClosedState();
    leaf.ReleaseLatch();
    // 0.004 rad is close enough for arming to latch the leaf. After a release, though, the first
    // step only records the side, which gives a door just set free one step to move away before
    // the latch takes it again.
    leaf.SetAngle(0.004f);
    leaf.Update(1.0f / 60, 0);
    EXPECT_FALSE(leaf.IsLatched()) << "the first step only records the side";
    EXPECT_EQ(leaf.LatchSide(), 1);
    leaf.Update(1.0f / 60, 0);
    EXPECT_TRUE(leaf.IsLatched());
}

TEST(PhysDoor, OpeningsFollowTheLimitsOnEachSide) {
    CPhysDoor leaf = Leaf();
    struct Case {
        // Openings are clamped like the ratios. 2.0 rad lies beyond pi/2, about 1.571, and so
        // gives 1.
        float angle, opening;
    } cases[] = {{kPi / 4, 0.5f}, {-kPi / 4, -0.5f}, {2.0f, 1.0f}, {-2.0f, -1.0f}};
    for (const Case& c : cases)
        EXPECT_NEAR(leaf.AngleToOpening(c.angle), c.opening, 1e-6f) << c.angle;
    leaf.upperLimit = 0;
    EXPECT_EQ(leaf.AngleToOpening(0.4f), 0.0f);
}

TEST(PhysDoor, DrivingReachesTheOpeningInOneStepAndAPausedFrameGivesNoMotion) {
    CPhysDoor leaf = Leaf();
    // Half of pi/2 is pi/4, about 0.785 rad, covered within a single step of 1/60 s.
    leaf.DriveToOpening(0.5f, 1.0f / 60);
    leaf.Update(1.0f / 60, 0);
    EXPECT_NEAR(leaf.GetAngle(), kPi / 4, 0.01f);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A step time that is zero, negative or not a number, or an opening that is not finite, must
    // give velocity 0. Otherwise the division by the time would put an infinity or NaN into the
    // angle, where it would stay. The opening of -0.5 is far from the present pose, so any motion
    // would show.
    struct Case {
        float opening, dt;
    } still[] = {{-0.5f, 0.0f}, {-0.5f, -1.0f}, {-0.5f, nan}, {nan, 1.0f / 60}, {inf, 1.0f / 60}};
    for (const Case& c : still) {
        leaf.DriveToOpening(c.opening, c.dt);
        leaf.Update(1.0f / 60, 0);
        EXPECT_NEAR(leaf.GetAngle(), kPi / 4, 0.01f) << c.opening << " in " << c.dt;
        EXPECT_TRUE(std::isfinite(leaf.AngularVelocity()));
        EXPECT_EQ(leaf.AngularVelocity(), 0.0f);
    }
}

TEST(PhysDoor, AHeldTimedDriveKeepsItsStartUntilItsDurationThenTheLeafStops) {
    CPhysDoor leaf = Leaf();
    leaf.SetAngle(kPi / 4);
    // At pi/4 the opening is already 0.5, so the rate is (0.5 - 0.5) / 0.3 = 0 and the drive
    // merely holds the leaf.
    leaf.StartTimedDrive(0.5f, 0.3f);
    EXPECT_EQ(leaf.timedMove.rate, 0.0f);
    // Four steps of 0.1 s run past the duration of 0.3 s, so the loop also covers the end of the
    // drive.
    for (int i = 0; i < 4; ++i) {
        leaf.Update(0.1f, 0);
        EXPECT_NEAR(leaf.GetOpening(), 0.5f, 1e-5f) << i;
    }
    EXPECT_FALSE(leaf.timedMove.active);
    EXPECT_EQ(leaf.AngularVelocity(), 0.0f);
}

TEST(PhysDoor, AScheduledModeRestoreComesBackOnceItsTimeHasPassed) {
    CPhysDoor leaf = Leaf();
    // The largest finite float stands for no restore pending, as a clock would not pass it.
    EXPECT_EQ(leaf.restoreTime, 3.4028235e38f);
    leaf.controllerMode = 1;
    leaf.ScheduleMotionModeRestore(2.0f, 4);
    // The clock must go past the scheduled time: at exactly 2.0 the mode stays, at 2.1 it is
    // restored. The delayed restore tested above already fires when the two are equal.
    leaf.Update(0.1f, 2.0f);
    EXPECT_EQ(leaf.controllerMode, 1) << "not before the clock has passed it";
    leaf.Update(0.1f, 2.1f);
    EXPECT_EQ(leaf.controllerMode, 4);
    EXPECT_EQ(leaf.restoreTime, 3.4028235e38f);
}

TEST(PhysDoor, AVelocityResetStopsTheLeafAtTheEndOfItsStep) {
    CPhysDoor leaf = Leaf();
    // The drive is meant to last 1 s, and the reset comes in its first step of 0.1 s. The second
    // Update must leave the angle exactly as it is, which shows that the rest of the drive is gone
    // too.
    leaf.DriveToOpening(0.5f, 1.0f);
    leaf.RequestVelocityReset();
    leaf.Update(0.1f, 0);
    EXPECT_EQ(leaf.AngularVelocity(), 0.0f);
    const float angle = leaf.GetAngle();
    leaf.Update(0.1f, 0);
    EXPECT_EQ(leaf.GetAngle(), angle) << "the drive ended with the reset";
}

// A leaf turns the same way whichever way it lies closed: a quarter turn takes its closed direction a
// quarter round towards -z from +x, and every direction keeps its length.
TEST(PhysDoor, EveryClosedDirectionTurnsAboutTheHingeTheSameWay) {
    struct Case {
        CDoorPoint closed, quarter;
    } cases[] = {
        {{1, 0, 0}, {0, 0, -1}},
        {{0, 0, 1}, {1, 0, 0}},
        {{-1, 0, 0}, {0, 0, 1}},
        {{0, 0, -1}, {-1, 0, 0}},
        {{0.6f, 0, 0.8f}, {0.8f, 0, -0.6f}},
    };
    // Every row follows one rule: a quarter turn takes (x, z) to (z, -x). So (0.6, 0.8) becomes
    // (0.8, -0.6).
    for (const Case& c : cases) {
        CPhysDoor leaf = Leaf();
        leaf.closedDirection = c.closed;
        const CDoorPoint q = leaf.DirectionAt(kPi / 2);
        EXPECT_NEAR(q.x, c.quarter.x, 1e-5f) << c.closed.x << " " << c.closed.z;
        EXPECT_NEAR(q.z, c.quarter.z, 1e-5f) << c.closed.x << " " << c.closed.z;
        const CDoorPoint d = leaf.DirectionAt(0.3f);
        // The closed directions have length 1, and a turn by an angle other than a quarter must
        // keep it.
        EXPECT_NEAR(DoorDot(d, d), 1.0f, 1e-5f);
    }
}

TEST(PhysDoor, ADisplacedHandleOrABrokenHingeLosesTheLatchForGood) {
    // The reference frame: unturned axes at the point (1, 1, 1). Each case compares it with a
    // frame that has been moved or turned.
    const float axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const float at[3] = {1, 1, 1};
    // Fills the three axes of a frame turned about y by the given degrees. The y axis itself stays
    // as it was.
    auto turned = [](float degrees, float(&out)[3][3]) {
        const float r = degrees * kPi / 180, c = std::cos(r), s = std::sin(r);
        const float m[3][3] = {{c, 0, -s}, {0, 1, 0}, {s, 0, c}};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                out[i][j] = m[i][j];
    };
    // The cases lie on both sides of two limits. A shift of 0.0999 keeps the latch and 0.11 loses
    // it, while a turn of 2.9 degrees keeps it and 4 loses it. Either one alone is enough.
    struct Case {
        float move, degrees;
        bool intact;
    } cases[] = {{0.0999f, 0, true}, {0.11f, 0, false}, {0, 2.9f, true}, {0, 4, false}};
    for (const Case& c : cases) {
        CPhysDoor leaf = Leaf();
        leaf.CaptureClosedState();
        float now[3][3];
        turned(c.degrees, now);
        const float pos[3] = {1 + c.move, 1, 1};
        // The answer is true while the latch is intact. On false the leaf is not just released: it
        // has no latch any more and cannot latch again.
        EXPECT_EQ(leaf.CheckLatchDisplaced(axes, at, now, pos), c.intact) << c.move << " " << c.degrees;
        EXPECT_EQ(leaf.IsLatched(), c.intact);
        EXPECT_EQ(leaf.HasLatch(), c.intact);
        EXPECT_EQ(leaf.CanLatch(), c.intact);
    }
    CPhysDoor leaf = Leaf();
    leaf.CaptureClosedState();
    leaf.BreakHinge();
    EXPECT_FALSE(leaf.HasHinge());
    EXPECT_FALSE(leaf.IsLatched());
    EXPECT_FALSE(leaf.HasLatch());
    // With the hinge gone, the request to open must be ignored, and the opening stays at 0.
    leaf.DriveToOpening(0.5f, 0.1f);
    leaf.Update(0.1f, 0);
    EXPECT_EQ(leaf.GetOpening(), 0.0f) << "a leaf without its hinge is not driven";
}

TEST(PhysDoor, OpeningNoisesStartOnlyWhenPresent) {
    CEntity owner;
    CStimulusFx open;
    CPhysDoor leaf = Leaf();
    // No noise is set yet, so the call has nothing to start and must simply return.
    leaf.PlayOpenNoises();
    leaf.openNoise = &open;
    leaf.PlayOpenNoises();
    EXPECT_FALSE(open.IsActive()) << "no entity to sound from";
    // A noise needs both its effect and an entity to sound from. With the second now in place, the
    // start takes effect.
    leaf.noiseEntity = &owner;
    leaf.StartOpenNoises();
    EXPECT_TRUE(open.IsActive());
}

TEST(PhysDoorSet, ItsLockQueriesLookAtEveryClosedDoor) {
    struct Case {
        const char* what;
        bool closed[3], locked[3];
        bool first, any;
    } cases[] = {
        {"only the last closed and locked", {true, true, true}, {false, false, true}, false, true},
        {"the first locked but open", {false, true, true}, {true, false, false}, false, false},
        {"the first closed and locked", {true, false, false}, {true, false, false}, true, true},
        {"none locked", {true, true, true}, {false, false, false}, false, false},
    };
    for (const Case& c : cases) {
        CPhysDoorSet set;
        for (int i = 0; i < 3; ++i) {
            CPhysDoor leaf = Leaf();
            // No closed pose is captured here. A leaf at its default closed angle of 0 counts as
            // closed, and one at 0.5 rad as open.
            leaf.SetAngle(c.closed[i] ? 0.0f : 0.5f);
            leaf.isLocked = c.locked[i];
            set.leaves.push_back(leaf);
        }
        EXPECT_EQ(set.IsFirstDoorClosedAndLocked(), c.first) << c.what;
        EXPECT_EQ(set.IsAnyDoorClosedAndLocked(), c.any) << c.what;
    }
    // In an empty set there is no first door to look at, and both queries must answer no.
    CPhysDoorSet none;
    EXPECT_FALSE(none.IsAnyDoorClosedAndLocked());
    EXPECT_FALSE(none.IsFirstDoorClosedAndLocked());
    CPhysDoorSet set;
    // Default leaves stand closed, so locking them is enough for the any-door query to say yes,
    // and unlocking them turns it back to no.
    set.leaves.resize(2);
    set.SetAllLocked(true);
    EXPECT_TRUE(set.IsAnyDoorClosedAndLocked());
    EXPECT_TRUE(set.leaves[1].isLocked);
    set.SetAllLocked(false);
    EXPECT_FALSE(set.IsAnyDoorClosedAndLocked());
}

}  // namespace
