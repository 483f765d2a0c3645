// The rotor craft's rotors wrap their angles; its path-follow behaviour joins its path in a straight
// line (blending out of its own rotation and into the path's), follows it from where the join ended (or
// from StartTime, counted once), and tells the craft at a clamped path's end each update.
#include "game/objects/rotor/rotor_craft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "game/objects/messages/entity_messages.h"
#include "game/world/scene/anim_path.h"
#include "tests/game/objects/objects_fixture.h"

namespace {

constexpr float kDeg = 0.017453292f;

// A straight path from (0, 0, 0) to (4, 0, 0) in 2 s, linear between its two keys.
struct StraightPath {
    explicit StraightPath(int32_t wrap) {
        path.wrapMode = wrap;
        path.totalDuration = 2.0f;
        path.totalLength = 4.0f;
        path.positionTimes = {2, 2, reinterpret_cast<uint8_t*>(times)};
        path.positionDistances = {2, 2, reinterpret_cast<uint8_t*>(distances)};
        path.positions = {2, 2, reinterpret_cast<uint8_t*>(points)};
    }
    ~StraightPath() { path.positionTimes = path.positionDistances = path.positions = CPathArray(); }
    float times[2] = {0.0f, 2.0f};
    float distances[2] = {0.0f, 4.0f};
    float points[8] = {0, 0, 0, 1, 4, 0, 0, 1};
    CAnimPath path;
};

struct PathActor : CActorEntity {
    PathActor() {
        classDesc = &CActorEntity::s_ClassDesc;
        name = "Craft";
    }
    int32_t OnMsgPathFinished(CEntity* sender, CMsgEntPathFinished&) override {
        ++finished;
        lastSender = sender;
        return 1;
    }
    int finished = 0;
    CEntity* lastSender = nullptr;
};

class RotorPathTest : public zorva::test::ObjectModelTest {
  protected:
    RotorPathTest() {
        frameTime = 0.25f;
        follow.classDesc = &CRotorCraftFollowPath::s_ClassDesc;
        follow.owner = &actor;
        actor.runningBehavior = &follow;
    }
    ~RotorPathTest() override {
        actor.runningBehavior = nullptr;
        follow.cursor.path.Reset();
    }
    // The behaviour on the path (null: none), begun as the entity's behaviour would be.
    void Begin(CAnimPath* path) {
        follow.path = path;
        follow.cursor.path.Set(nullptr, path);
        follow.cursor.timeBase = follow.cursor.time = follow.params.StartTime;
        int32_t startState = CRotorCraftFollowPath::kJoin;
        int32_t arguments[2] = {-1, -1};
        follow.Begin(nullptr, startState, arguments);
        follow.SetState(startState);
    }
    float X() const { return actor.worldMatrix.r[3].x; }
    int LogLines(const std::string& text) const {
        int count = 0;
        for (const std::string& line : sink.texts)
            count += line.find(text) != std::string::npos;
        return count;
    }

    PathActor actor;
    CRotorCraftFollowPath follow;
};

TEST(RotorCraft, RotorAnglesAdvanceAtTheirRateAndWrapIntoAFullTurn) {
    struct Row {
        float angle, speed, dt, expected;
    };
    const Row rows[] = {
        {359.0f, 900.0f, 0.01f, 8.0f},   // past 360 it loses a turn, not 368
        {0.0f, 900.0f, 0.01f, 9.0f},     // an ordinary step
        {100.0f, 800.0f, 1.0f, 180.0f},  // several turns in one long frame
        {10.0f, -100.0f, 0.2f, 350.0f},  // a rotor turning the other way stays within a turn
        {45.0f, 900.0f, 0.0f, 45.0f},    // a paused frame
    };
    for (const Row& row : rows)
        EXPECT_NEAR(AdvanceRotorAngle(row.angle, row.speed, row.dt), row.expected, 1e-3f)
            << row.angle << " + " << row.speed << " x " << row.dt;
    EXPECT_EQ(AdvanceRotorAngle(10.0f, std::nanf(""), 0.01f), 0.0f) << "a broken rate restarts the rotor";
}

TEST_F(RotorPathTest, LookAndFollowKeysTakeTheirDefaultsWhenAbsentAndTheirValuesWhenGiven) {
    auto empty = zorva::test::ItemTree("");
    CRotorLookParams look;
    look.Read(oxXMBNode::InitFromBuffer(empty.data(), empty.size()));
    EXPECT_EQ(look.AngleClippingMaxVelocity, 5.0f);
    EXPECT_EQ(look.AngleMaxValue, 30.0f);
    EXPECT_EQ(look.TurnVelocity, 90.0f);
    EXPECT_EQ(look.LookUpVelocity, 30.0f);
    EXPECT_EQ(look.RotorUpVelocity, 900.0f);
    EXPECT_EQ(look.RotorRearVelocity, 800.0f);
    EXPECT_EQ(look.RotorUp, 0u);
    EXPECT_EQ(look.RotorRear, 0u);
    CPathFollowParams follow;
    follow.Read(oxXMBNode::InitFromBuffer(empty.data(), empty.size()));
    EXPECT_EQ(follow.StartTime, 0.0f);
    EXPECT_EQ(follow.JoinPathBefore, 0);
    EXPECT_EQ(follow.TimeToJoin, 5.0f);
    EXPECT_EQ(follow.PathToFollow, 0u);

    auto given = zorva::test::ItemTree(
        R"({"name": "RotorUp", "type": "UINT64", "value": "0x524F544F52555031"},
           {"name": "RotorRearVelocity", "type": "FLOAT", "value": 400.0},
           {"name": "JoinPathBefore", "type": "SINT32", "value": 1},
           {"name": "TimeToJoin", "type": "FLOAT", "value": 2.0},
           {"name": "PathToFollow", "type": "UINT64", "value": "0x5041544800000010"})");
    look.Read(oxXMBNode::InitFromBuffer(given.data(), given.size()));
    follow.Read(oxXMBNode::InitFromBuffer(given.data(), given.size()));
    EXPECT_EQ(look.RotorUp, 0x524F544F52555031u);
    EXPECT_EQ(look.RotorRearVelocity, 400.0f);
    EXPECT_EQ(follow.JoinPathBefore, 1);
    EXPECT_EQ(follow.TimeToJoin, 2.0f);
    EXPECT_EQ(follow.PathToFollow, 0x5041544800000010u);
}

TEST_F(RotorPathTest, AClampedPathTellsTheCraftAtItsEndAndEveryUpdateAfterIt) {
    StraightPath path(CAnimPath::kClamp);
    Begin(&path.path);
    follow.Manage();  // no join: straight to following
    ASSERT_EQ(follow.state, CRotorCraftFollowPath::kFollow);
    follow.Manage();
    EXPECT_NEAR(X(), 0.5f, 1e-4f) << "0.25 s along a 2 m/s path";
    for (int i = 0; i < 6; ++i)
        follow.Manage();  // path time 1.75 s
    EXPECT_NEAR(X(), 3.5f, 1e-4f);
    EXPECT_EQ(actor.finished, 0);
    follow.Manage();  // 2.0 s: the end is not above the time
    EXPECT_EQ(actor.finished, 1);
    EXPECT_EQ(actor.lastSender, &actor) << "the craft sends it to itself";
    follow.Manage();
    follow.Manage();
    EXPECT_EQ(actor.finished, 3);
    EXPECT_EQ(LogLines("Rotor craft Craft: path finished at (3.50, 0.00, 0.00)"), 1) << "logged once";
}

TEST_F(RotorPathTest, ALoopingPathNeverEnds) {
    StraightPath path(CAnimPath::kLoop);
    Begin(&path.path);
    for (int i = 0; i < 41; ++i)
        follow.Manage();  // 10 s of path time
    EXPECT_EQ(actor.finished, 0);
    EXPECT_NEAR(X(), 0.0f, 1e-3f) << "five laps of 2 s";
}

TEST_F(RotorPathTest, WithoutAPathTheEndComesAtTheFirstFollowingUpdate) {
    Begin(nullptr);
    follow.Manage();
    EXPECT_EQ(actor.finished, 0);
    follow.Manage();
    EXPECT_EQ(actor.finished, 1);
    // A join without a path holds the craft where it is, then ends the same way.
    actor.worldMatrix.r[3] = {3, 2, 1, 1};
    follow.params.JoinPathBefore = 1;
    follow.params.TimeToJoin = 0.5f;
    Begin(nullptr);
    for (int i = 0; i < 3; ++i)
        follow.Manage();
    EXPECT_NEAR(actor.worldMatrix.r[3].x, 3.0f, 1e-4f);
    EXPECT_NEAR(actor.worldMatrix.r[3].y, 2.0f, 1e-4f);
    EXPECT_EQ(follow.state, CRotorCraftFollowPath::kFollow);
    follow.Manage();
    EXPECT_EQ(actor.finished, 2);
}

TEST_F(RotorPathTest, TheFollowingPhaseStartsAtStartTimeOnceOrWhereTheJoinEnded) {
    struct Row {
        const char* what;
        int32_t join;
        float startTime;
        Vec4 craft;
        float xAfterFirstFollow;
    };
    const Row rows[] = {
        {"StartTime 1 enters once: 1 + 0.25 s", 0, 1.0f, {9, 9, 9, 1}, 2.5f},
        {"StartTime 0", 0, 0.0f, {9, 9, 9, 1}, 0.5f},
        {"a join to the closest point (t 0.5) follows from 0.5 + 0.25 s", 1, 0.0f, {1, 5, 0, 1}, 1.5f},
        {"a join overrides StartTime", 1, 1.5f, {1, 5, 0, 1}, 1.5f},
    };
    for (const Row& row : rows) {
        StraightPath path(CAnimPath::kClamp);
        follow.params = CPathFollowParams{};
        follow.params.JoinPathBefore = row.join;
        follow.params.StartTime = row.startTime;
        follow.params.TimeToJoin = 1.0f;
        actor.worldMatrix = kMat44Identity;
        actor.worldMatrix.r[3] = row.craft;
        Begin(&path.path);
        int guard = 0;
        while (follow.state != CRotorCraftFollowPath::kFollow && guard++ < 100)
            follow.Manage();
        follow.Manage();
        EXPECT_NEAR(X(), row.xAfterFirstFollow, 1e-3f) << row.what;
    }
}

TEST_F(RotorPathTest, TheJoinFliesAStraightLineOntoThePathAndEndsPastTimeToJoin) {
    StraightPath path(CAnimPath::kClamp);
    follow.params.JoinPathBefore = 1;
    follow.params.TimeToJoin = 2.0f;
    actor.worldMatrix.r[3] = {-4, 2, 0, 1};  // the closest point is the path's start
    Begin(&path.path);
    for (int i = 0; i < 4; ++i)
        follow.Manage();  // 1 s: half way
    EXPECT_NEAR(actor.worldMatrix.r[3].x, -2.0f, 1e-4f);
    EXPECT_NEAR(actor.worldMatrix.r[3].y, 1.0f, 1e-4f);
    for (int i = 0; i < 4; ++i)
        follow.Manage();  // 2 s: not past the join yet
    EXPECT_EQ(follow.state, CRotorCraftFollowPath::kJoin);
    EXPECT_NEAR(actor.worldMatrix.r[3].x, 0.0f, 1e-4f);
    follow.Manage();  // 2.25 s: over, and nothing else this update
    EXPECT_EQ(follow.state, CRotorCraftFollowPath::kFollow);
    EXPECT_NEAR(actor.worldMatrix.r[3].x, 0.0f, 1e-4f);
}

TEST_F(RotorPathTest, OverAFiveSecondJoinTheRotationBlendsOutOfTheStartThenBanksThenBlendsIntoThePath) {
    follow.params.TimeToJoin = 5.0f;
    follow.joinStartPosition = {0, 0, 0, 1};
    follow.joinTargetPosition = {10, 0, 0, 1};
    follow.joinStartRotation = QuatFromMat44(Mat44RotationY(90.0f * kDeg));
    follow.joinTargetRotation = {0, 0, 0, 1};
    const Mat44 banked = [] {
        Mat44 m = Mat44RotationX(20.0f * kDeg);
        m.r[3] = {5, 1, 0, 1};
        return m;
    }();
    const Quat bankedRotation = QuatFromMat44(banked);
    struct Row {
        float elapsed;
        Quat expected;
    };
    const Row rows[] = {
        {0.0f, follow.joinStartRotation},
        {0.5f, QuatSlerp(bankedRotation, follow.joinStartRotation, 0.5f)},
        {1.0f, bankedRotation},
        {2.5f, bankedRotation},
        {4.0f, bankedRotation},
        {4.5f, QuatSlerp(bankedRotation, follow.joinTargetRotation, 0.5f)},
        {5.0f, follow.joinTargetRotation},
    };
    for (const Row& row : rows) {
        follow.stateTime = row.elapsed;
        Mat44 out;
        BlendJoinFrame(follow, kMat44Identity, banked, out);
        const Quat q = QuatFromMat44(out);
        EXPECT_NEAR(std::fabs(QuatDot(q, row.expected)), 1.0f, 1e-4f) << "at " << row.elapsed << " s";
        EXPECT_NEAR(out.r[3].x, 5.0f, 1e-5f) << "the banked frame's place, at " << row.elapsed << " s";
    }
}

TEST_F(RotorPathTest, TheBankedFrameTurnsTowardsTheFlightAndTiltsNoseDownGoingForwardAtItsRates) {
    frameTime = 0.1f;
    follow.params.TimeToJoin = 1.0f;
    follow.joinStartPosition = {0, 0, 0, 1};
    // 10 m/s along +z (forward): the wanted tilt is clipped to the largest, 30 degrees.
    follow.joinTargetPosition = {0, 0, 10, 1};
    actor.worldMatrix = kMat44Identity;
    Mat44 out;
    ComputeBankedFrame(follow, {0, 0, 1, 0}, Mat44SetTranslation({1, 2, 3, 1}), out);
    EXPECT_NEAR(MeasuredTilt(out), 3.0f, 1e-3f) << "LookUpVelocity 30 over 0.1 s";
    EXPECT_LT(out.r[2].y, 0.0f) << "nose down";
    EXPECT_NEAR(out.r[3].z, 3.0f, 1e-6f);
    // Going backwards the tilt moves the other way.
    follow.joinTargetPosition = {0, 0, -10, 1};
    ComputeBankedFrame(follow, {0, 0, 1, 0}, kMat44Identity, out);
    EXPECT_NEAR(MeasuredTilt(out), -3.0f, 1e-3f);
    // Flying along +x from a craft facing +z: the heading turns 9 degrees (90 a second), not all the way.
    follow.joinTargetPosition = {0, 0, 0, 1};
    ComputeBankedFrame(follow, {1, 0, 0, 0}, kMat44Identity, out);
    EXPECT_NEAR(std::atan2(out.r[2].x, out.r[2].z) / kDeg, 9.0f, 1e-2f);
    // Within one step of the flight's heading it takes that heading.
    actor.worldMatrix = Mat44RotationY(85.0f * kDeg);
    ComputeBankedFrame(follow, {1, 0, 0, 0}, kMat44Identity, out);
    EXPECT_NEAR(out.r[2].x, 1.0f, 1e-4f);
}

TEST(RotorCraft, TheMeasuredTiltIsNegativeWhileTheNoseIsUp) {
    struct Row {
        float pitch, expected;  // Rx by pitch: a positive pitch lowers the nose
    };
    const Row rows[] = {{0.0f, 0.0f}, {10.0f, 10.0f}, {-10.0f, -10.0f}, {170.0f, 170.0f}};
    for (const Row& row : rows)
        EXPECT_NEAR(MeasuredTilt(Mat44RotationX(row.pitch * kDeg)), row.expected, 1e-2f) << row.pitch;
}

}  // namespace
