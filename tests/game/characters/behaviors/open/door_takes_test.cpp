// A door take's events, its event curve and the choice among the candidates.
#include "game/characters/behaviors/open/door_takes.h"

#include <gtest/gtest.h>

#include "game/objects/doors/phys_door.h"

namespace {

// Fills a candidate as for a character that has hands, which is what the true stands for. The
// helper returns a value, so it must use EXPECT: the ASSERT macros need a function returning void.
CDoorTakeCandidate Filled(float length, const std::vector<CTakeMessage>& messages) {
    CDoorTakeCandidate c;
    EXPECT_TRUE(c.FillFromAnimation(length, messages, true, false));
    return c;
}

TEST(DoorTakeEvents, TheNumberOfAnEventIsTheTextAfterItsFirstLessThanSign) {
    EXPECT_FLOAT_EQ(EventNumber("grasp_<45"), 45.0f);
    // Reading starts after the first sign and ends where the number does, so the second "<3" is
    // ignored. A missing sign, or a sign with nothing behind it, gives 0.
    EXPECT_FLOAT_EQ(EventNumber("push_end<-80.5<3"), -80.5f);
    EXPECT_FLOAT_EQ(EventNumber("release"), 0.0f);
    EXPECT_FLOAT_EQ(EventNumber("angle_max<"), 0.0f);
}

TEST(DoorTakeEvents, TheCurveFollowsTheEventsAndHoldsTheLastValuePastThem) {
    // Event numbers are degrees and the curve is a share of 90: 45 becomes 0.5 and 90 becomes 1.
    // At 0.75 s, halfway between the two events, the ratio is 0.5 + 0.5 * 0.5 = 0.75. Before the
    // first event the curve rises from the start record's 0, so 0.25 s gives 0.25.
    const CDoorTakeCandidate c = Filled(1.5f, {{0.5f, "grasp_<45"}, {1.0f, "release<90"}});
    ASSERT_EQ(c.eventCount, 4) << "the start record, two events and the end";
    EXPECT_EQ(c.events[1].kind, kDoorEventGrasp);
    EXPECT_EQ(c.events[2].kind, kDoorEventRelease);
    EXPECT_EQ(c.events[3].kind, kDoorEventEnd);
    EXPECT_FLOAT_EQ(c.events[3].time, 1.5f);
    EXPECT_FLOAT_EQ(c.releaseRatio, 1.0f);
    EXPECT_FLOAT_EQ(c.releaseTime, 1.0f);
    EXPECT_FLOAT_EQ(c.firstEventTime, 0.5f);
    EXPECT_FALSE(c.hasPush);
    EXPECT_NEAR(c.RatioAtTime(0.75f), 0.75f, 1e-6f);
    EXPECT_NEAR(c.RatioAtTime(0.25f), 0.25f, 1e-6f);
    EXPECT_NEAR(c.RatioAtTime(5.0f), 1.0f, 1e-6f) << "past the last event";
    // The inverse of the lookup above. It works on the size of the ratio and limits it to 1, so
    // 3.0 finds the release at 1.0 s.
    EXPECT_NEAR(c.TimeAtRatio(0.75f), 0.75f, 1e-6f);
    EXPECT_NEAR(c.TimeAtRatio(-0.25f), 0.25f, 1e-6f) << "the size of the ratio";
    EXPECT_NEAR(c.TimeAtRatio(3.0f), 1.0f, 1e-6f) << "clamped to 1";
}

TEST(DoorTakeEvents, ANegativeCurveKeepsItsSignAndAnUnbracketedRatioGivesTheLastTime) {
    // Between two events of the same value the ratio stays at -30 / 90. Halfway to the first one
    // it is -15 / 90.
    const CDoorTakeCandidate c = Filled(2.0f, {{0.5f, "push_start<-30"}, {1.0f, "push_end<-30"}});
    EXPECT_TRUE(c.hasPush);
    EXPECT_NEAR(c.RatioAtTime(0.75f), -30.0f / 90.0f, 1e-6f);
    EXPECT_NEAR(c.RatioAtTime(0.25f), -15.0f / 90.0f, 1e-6f);
    EXPECT_FLOAT_EQ(c.TimeAtRatio(0.9f), 2.0f) << "no pair reaches 81 degrees: the end record's time";
}

TEST(DoorTakeEvents, AnEventAtTimeZeroIsRecordZeroAndTheListStopsAtTwelve) {
    // The event at time 0 takes the place of the start record, which leaves grasp, release and
    // end: three records instead of four.
    const CDoorTakeCandidate first = Filled(1.0f, {{0.0f, "grasp_<10"}, {0.5f, "release<20"}});
    EXPECT_EQ(first.eventCount, 3);
    EXPECT_EQ(first.events[0].kind, kDoorEventGrasp);
    EXPECT_FLOAT_EQ(first.events[0].value, 10.0f);
    EXPECT_FLOAT_EQ(first.firstEventTime, 0.5f) << "the first positive event time";
    std::vector<CTakeMessage> many;
    // The start record and steps 1 to 11 fill the twelve places, so record 11 holds the value 11.
    // Steps 12 to 20 and the end record are dropped.
    for (int i = 1; i <= 20; ++i)
        many.push_back({0.1f * static_cast<float>(i), "step<" + std::to_string(i)});
    const CDoorTakeCandidate full = Filled(3.0f, many);
    EXPECT_EQ(full.eventCount, CDoorTakeCandidate::kMaxEvents);
    EXPECT_EQ(full.events[11].kind, kDoorEventPlain) << "no room for the end record";
    EXPECT_FLOAT_EQ(full.events[11].value, 11.0f);
}

TEST(DoorTakeEvents, ATakeWithoutDataOrACharacterWithoutHandsFillsNoUsableCandidate) {
    CDoorTakeCandidate empty;
    EXPECT_TRUE(empty.FillFromAnimation(0.0f, {}, true, false)) << "a take of no length still has data";
    // With no events the start and end records are still made. A negative length, as below, is
    // what marks a take without data, and it leaves no records.
    EXPECT_EQ(empty.eventCount, 2);
    CDoorTakeCandidate none;
    EXPECT_FALSE(none.FillFromAnimation(-1.0f, {{0.5f, "grasp_<45"}}, true, false));
    EXPECT_EQ(none.eventCount, 0);
    CDoorTakeCandidate noRig;
    EXPECT_FALSE(noRig.FillFromAnimation(1.0f, {{0.5f, "grasp_<45"}}, false, false));
    EXPECT_EQ(noRig.eventCount, 3) << "the events are still read";
    CDoorTakeChooser chooser;
    // The wanted id and the candidate's id are made equal, so the failed fill is the only reason
    // left to refuse it.
    chooser.wantedId = 0;
    noRig.id = 0;
    chooser.ResetChoice();
    chooser.Consider(noRig);
    EXPECT_EQ(chooser.GetChoice(), nullptr) << "a failed fill is never chosen, even when wanted";
}

TEST(DoorTakeChooser, PrepareFindsTheHandleOnTheCharactersSideAndNoneBetweenThem) {
    CPhysDoor leaf;
    leaf.hingePivot = {0, 0, 0};
    leaf.width = 1.0f;
    CDoorTakeChooser chooser;
    // With the leaf along x through the origin, the sign of the character's z picks the handle: +1
    // the front one, -1 the rear one. At z = 0 neither side fits and Prepare returns false.
    EXPECT_TRUE(chooser.Prepare(leaf, {0.9f, 0, 1.0f}));
    EXPECT_TRUE(chooser.sideFront);
    EXPECT_FLOAT_EQ(chooser.handTarget[2], leaf.HandleFront().z);
    EXPECT_TRUE(chooser.Prepare(leaf, {0.9f, 0, -1.0f}));
    EXPECT_FALSE(chooser.sideFront);
    EXPECT_FLOAT_EQ(chooser.handTarget[2], leaf.HandleRear().z);
    EXPECT_FALSE(chooser.Prepare(leaf, {0.9f, 0, 0.0f}));
    EXPECT_FLOAT_EQ(chooser.handTarget[0], 0.0f);
    // Prepared, the chooser wants any candidate: the front side's plain take is chosen.
    chooser.wantedId = 3;
    // Prepare has to forget the id wanted before. The candidate below is given no id of its own
    // and is still chosen.
    ASSERT_TRUE(chooser.Prepare(leaf, {0.9f, 0, 1.0f}));
    CDoorTakeCandidate candidate;
    candidate.filled = true;
    candidate.side = 1;
    chooser.Consider(candidate);
    EXPECT_EQ(chooser.GetChoice(), &candidate);
}

TEST(DoorTakeChooser, TheCandidateMatchesTheDoorsSignAndTheSide) {
    // The candidate's side must match the way the leaf opens (or, closed, the side the character stands
    // on); then a take without a push is the front side's when it opens positively, and one with a push
    // the rear side's.
    struct Case {
        float ratio;
        bool front;
        float side;
        bool push;
        bool chosen;
    } cases[] = {
        {0.0f, true, 1, true, false},   {0.0f, true, 1, false, true},    {0.0f, false, -1, true, false},
        {0.0f, false, -1, false, true}, {0.5f, false, 1, true, true},    {0.5f, false, -1, false, false},
        {-0.5f, true, -1, true, true},  {0.005f, false, 1, true, false},
    };
    // The last case sets the tolerance: 0.005 still counts as closed, so the character's rear side
    // decides and a take for side 1 is refused. At 0.5, with the same side and push, the leaf's
    // opening decides and the take is chosen.
    for (const Case& c : cases) {
        CDoorTakeChooser chooser;
        chooser.doorRatio = c.ratio;
        chooser.sideFront = c.front;
        CDoorTakeCandidate candidate;
        candidate.filled = true;
        candidate.side = c.side;
        candidate.hasPush = c.push;
        chooser.ResetChoice();
        chooser.Consider(candidate);
        EXPECT_EQ(chooser.GetChoice() != nullptr, c.chosen) << c.ratio << " " << c.front << " " << c.side;
    }
}

TEST(DoorTakeCandidate, ThePoolLendsEachRecordOnceUntilItIsGivenBack) {
    std::vector<CDoorTakeCandidate*> taken;
    // Acquire gives null once the pool is empty, which ends the loop. The count is right only if
    // no record is still lent out when the test starts.
    while (CDoorTakeCandidate* c = CDoorTakeCandidate::Acquire())
        taken.push_back(c);
    EXPECT_EQ(taken.size(), static_cast<size_t>(CDoorTakeCandidate::kPoolSize));
    CDoorTakeCandidate::Release(taken[3]);
    // With all the others lent out, the record just given back is the only one free, so it must be
    // the one returned.
    EXPECT_EQ(CDoorTakeCandidate::Acquire(), taken[3]);
    // The pool is shared by the whole process. A record kept here would be missing for any later
    // user of it.
    for (CDoorTakeCandidate* c : taken)
        CDoorTakeCandidate::Release(c);
    // The index wraps around instead of running past the end of the pool.
    EXPECT_EQ(&CDoorTakeCandidate::PoolEntry(33), &CDoorTakeCandidate::PoolEntry(1));
}

}  // namespace
