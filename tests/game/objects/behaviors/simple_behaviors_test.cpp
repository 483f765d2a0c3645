#include "game/objects/behaviors/simple_behaviors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/objects/entities/entity.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "tests/game/objects/fake_physics.h"
#include "tests/game/objects/objects_fixture.h"

namespace {

// Records a requested switch of behaviour without performing it. The behaviour under test
// therefore stays usable after it asks for its exit.
struct Owner : CEntity {
    Owner() { classDesc = &CEntity::s_ClassDesc; }
    bool SetBehavior(CBehavior* next, int32_t startState) override {
        switchedTo = next;
        switchState = startState;
        return true;
    }
    CBehavior* switchedTo = nullptr;
    // Starts at 0 so that the -1 passed along with an exit behaviour can be told from no switch at
    // all.
    int32_t switchState = 0;
};

struct Npc : CEntity {
    Npc() { classDesc = &CEntity::s_ClassDesc; }
    int32_t OnMsgNPCAttack(CEntity* sender, CMsgNPCAttack& request) override {
        ++requests;
        lastSender = sender;
        target = request.GetTargetEntity();
        required = request.requiredBehavior;
        locked = request.lockedByScript;
        // The answer travels back inside the message; the return value 1 is the same for both
        // answers. Accept starts at 0, so an NPC refuses unless a test says otherwise.
        request.accepted = accept;
        return 1;
    }
    int requests = 0;
    CEntity* lastSender = nullptr;
    CEntity* target = nullptr;
    CBehavior* required = nullptr;
    uint8_t locked = 0;
    uint8_t accept = 0;
};

// Puts the behaviour straight into its asking state, with class descriptor and owner set by hand.
// NPC, target and exits stay null until a test sets them.
class AskNPCAttackTest : public zorva::test::ObjectModelTest {
  protected:
    AskNPCAttackTest() {
        ask.classDesc = &CBhvAskNPCAttack::s_ClassDesc;
        ask.owner = &owner;
        ask.SetState(CBhvAskNPCAttack::kAsking);
    }

    Owner owner;
    Npc npc;
    CEntity target;
    CBhvETST attack, accepted, refused;
    CBhvAskNPCAttack ask;
};

// With nobody to ask, the request counts as refused at once. Without a refused exit there is
// nothing to switch to, so a second Manage changes neither the state nor the owner.
TEST_F(AskNPCAttackTest, WithoutNpcTheFirstManageRefuses) {
    ask.Manage();
    EXPECT_EQ(ask.state, CBhvAskNPCAttack::kRefused);
    ask.Manage();  // no exit behaviour: it keeps running
    EXPECT_EQ(ask.state, CBhvAskNPCAttack::kRefused);
    EXPECT_EQ(owner.switchedTo, nullptr);
}

// Takes two Manage calls: the first sends the request and stores the answer as the new state, the
// second acts on that state and switches. A single call would leave the owner without a switch.
TEST_F(AskNPCAttackTest, AcceptedRequestSwitchesToTheAcceptedExit) {
    ask.npc = &npc;
    ask.target = &target;
    ask.attackBehavior = &attack;
    ask.lockedByScript = 1;
    ask.acceptedExit = &accepted;
    ask.refusedExit = &refused;
    npc.accept = 1;
    ask.Manage();
    EXPECT_EQ(npc.requests, 1);
    EXPECT_EQ(npc.lastSender, &owner);
    EXPECT_EQ(npc.target, &target);
    EXPECT_EQ(npc.required, &attack);
    EXPECT_EQ(npc.locked, 1);
    EXPECT_EQ(ask.state, CBhvAskNPCAttack::kAccepted);
    ask.Manage();
    EXPECT_EQ(npc.requests, 1);  // asked once
    EXPECT_EQ(owner.switchedTo, &accepted);
    EXPECT_EQ(owner.switchState, -1);
}

// Accept keeps its default of 0, so the NPC itself turns the request down. This differs from the
// case without an NPC, though both end in the refused state.
TEST_F(AskNPCAttackTest, RefusalSwitchesToTheRefusedExit) {
    ask.npc = &npc;
    ask.refusedExit = &refused;
    ask.Manage();
    ask.Manage();
    EXPECT_EQ(ask.state, CBhvAskNPCAttack::kRefused);
    EXPECT_EQ(owner.switchedTo, &refused);
}

// A motion that reaches the end of its path after `length` frames.
class FakeMotion : public IFollowedPathMotion {
  public:
    Mat44 CurrentMatrix() const override { return Mat44SetTranslation({current, 0, 0, 1}); }
    bool HasPathData() const override { return true; }
    void Resolve(CResourceBank*) override { ++resolves; }
    void Restart() override {
        current = 0;
        ++restarts;
    }
    void SyncTime(float) override {
        ++syncs;
        // Ignores the time passed in and moves one unit per call, stopping at length. With length
        // 3, the third call finishes the path.
        if (current < length) ++current;
    }
    bool IsFinished() const override { return current >= length; }
    // Constant and non-zero, so a test can tell velocities taken over from the motion from a body
    // that was stopped.
    Vec4 LinearVelocity() const override { return {1, 2, 3, 0}; }
    Vec4 AngularVelocity() const override { return {0, 1, 0, 0}; }
    float CurrentDistance() const override { return current; }
    float CurrentTime() const override { return current * 0.5f; }
    float TotalLength() const override { return totalLength; }
    // Time is half the distance throughout: a length of 3 lasts 1.5, and standing at 2 means time
    // 1.
    float TotalTime() const override { return length * 0.5f; }
    void ClearPath() override { ++clears; }
    const CAnimPath* FollowedPath() const override { return nullptr; }
    int32_t WaypointIndex() const override { return static_cast<int32_t>(current); }
    // One step a frame toward the time (twice the distance).
    bool MoveTowardsTime(float, float time) override {
        const float target = time * 2.0f;
        // Steps one unit toward the target and reports arrival only on an exact match. From 3
        // toward time 0.5 the target is 1, so it goes to 2 and then to 1. Times must be multiples
        // of 0.5; a target of 2.5 would make it swing between 2 and 3 forever.
        current += current < target ? 1.0f : current > target ? -1.0f : 0.0f;
        return current == target;
    }
    void JumpToTime(float time) override { current = time * 2.0f; }
    void SetSpeed(float value) override {
        // Zero and negative values keep the old speed, so a caller can pass 0 to mean no change.
        if (value > 0.0f) speed = value;
    }

    float speed = 1;
    float current = 0;
    float length = 3;
    // Kept apart from length, so a test can report an empty path without altering where the motion
    // ends.
    float totalLength = 3;
    int resolves = 0, restarts = 0, syncs = 0, clears = 0;
};

// Counts the finish messages and keeps the sender, which shows that the owner sends the message to
// itself.
struct PathOwner : CEntity {
    PathOwner() { classDesc = &CEntity::s_ClassDesc; }
    int32_t OnMsgPathFinished(CEntity* sender, CMsgEntPathFinished&) override {
        ++finished;
        lastSender = sender;
        return 1;
    }
    int finished = 0;
    CEntity* lastSender = nullptr;
};

class FollowPathTest : public zorva::test::ObjectModelTest {
  protected:
    FollowPathTest() {
        frameTime = 0.1f;
        body.inWorld = true;
        owner.body = &body;
        follow.classDesc = &CBhvFollowPath::s_ClassDesc;
        follow.owner = &owner;
        follow.motion = &motion;
    }
    // The body belongs to the fixture, not to the owner. This runs before the members are
    // destroyed, so the owner's destructor finds no body.
    ~FollowPathTest() override { owner.body = nullptr; }

    void Begin() {
        int32_t startState = CBhvFollowPath::kFollowing;
        int32_t arguments[2] = {-1, -1};
        follow.Begin(nullptr, startState, arguments);
        // Begin may change startState through the reference, so the state is entered afterwards
        // with whatever value it left.
        follow.SetState(startState);
    }
    void Frames(int count) {
        for (int i = 0; i < count; ++i)
            follow.Update();
    }

    zorva::test::FakeController body;
    PathOwner owner;
    FakeMotion motion;
    CBhvFollowPath follow;
};

// After two frames the motion stands at 2 of 3 and nothing is sent. The next frame reaches 3 and
// sends the message; the three after that find the behaviour arrived and neither advance the
// motion nor send again.
TEST_F(FollowPathTest, SendsExactlyOnePathFinished) {
    Begin();
    EXPECT_EQ(motion.restarts, 1);
    Frames(2);
    EXPECT_EQ(owner.finished, 0);
    Frames(4);
    EXPECT_EQ(owner.finished, 1);
    EXPECT_EQ(owner.lastSender, &owner);
    EXPECT_EQ(follow.state, CBhvFollowPath::kArrived);
    EXPECT_EQ(motion.syncs, 3);  // arrived: the motion stops advancing
    // The body leaves the path with the path's end velocities.
    EXPECT_EQ(body.linear.y, 2.0f);
    EXPECT_EQ(body.angular.y, 1.0f);

    // A new run reports its own end once more.
    Begin();
    // Begin restarted the motion at 0, so the third of these frames arrives again and the last two
    // stay silent, bringing the total to 2.
    Frames(5);
    EXPECT_EQ(owner.finished, 2);
}

// The motion's end velocities would give 1 for both checked components, so the zeros show that the
// option replaced them.
TEST_F(FollowPathTest, StopAtEndLeavesTheBodyAtRest) {
    follow.options = CBhvFollowPath::kStopAtEnd;
    Begin();
    Frames(3);
    ASSERT_EQ(owner.finished, 1);
    EXPECT_EQ(body.linear.x, 0.0f);
    EXPECT_EQ(body.angular.y, 0.0f);
}

// Begin sets bit 0x4 in the owner's permissions and notes in forcedUpdate that it did so; End
// clears both. If the bit outlived the behaviour, the owner would stay forced into the update
// pass.
TEST_F(FollowPathTest, BeginForcesTheOwnerIntoTheUpdatePassAndEndUndoesIt) {
    Begin();
    EXPECT_NE(owner.permissionsC & 0x4u, 0u);
    EXPECT_EQ(follow.forcedUpdate, 1);
    EXPECT_EQ(body.linearSets.size(), 0u);  // no "BaseFlags": the body is not stopped
    follow.End(nullptr);
    EXPECT_EQ(owner.permissionsC & 0x4u, 0u);
    EXPECT_EQ(follow.forcedUpdate, 0);
    EXPECT_EQ(body.calls.back(), "stop");  // released from the drive
}

TEST_F(FollowPathTest, PausedFramesKeepTheOwnerOnThePath) {
    Begin();
    // Cleared first, so finding the flag afterwards proves that the paused update set it. The
    // motion itself must not advance in such a frame.
    owner.stateFlags &= ~kEntityAttachmentsDue;
    follow.UpdatePaused();
    EXPECT_EQ(motion.syncs, 0);
    EXPECT_NE(owner.stateFlags & kEntityAttachmentsDue, 0u);
}

// The argument asks for a fraction of the whole instead of the plain value: 2 of 3 units, or 1 of
// 1.5 in time. A total of zero can't be divided by, so the plain distance is returned, and without
// a motion the answer is 0.
TEST_F(FollowPathTest, DistanceAndTimeAlongThePath) {
    motion.current = 2;
    EXPECT_FLOAT_EQ(follow.GetDistance(false), 2.0f);
    EXPECT_FLOAT_EQ(follow.GetDistance(true), 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(follow.GetTime(true), 1.0f / 1.5f);
    motion.totalLength = 0;  // an empty path: the plain distance
    EXPECT_FLOAT_EQ(follow.GetDistance(true), 2.0f);
    follow.motion = nullptr;
    EXPECT_EQ(follow.GetTime(false), 0.0f);
}

// Scripts steer the follower: stopped and paused it holds where it stands, a pause ends once it has lasted
// its duration, a destination is reached step by step and stops it there, and a teleport jumps.
TEST_F(FollowPathTest, ScriptsStopPauseAndSendTheFollowerToADestination) {
    // Long enough that the end isn't reached by accident while the test stops, pauses and
    // redirects the follower.
    motion.length = 10;
    Begin();
    EXPECT_EQ(follow.FollowPathState(), IScriptPathFollower::kScriptMoving);
    Frames(2);
    EXPECT_EQ(motion.current, 2);
    follow.SetFollowState(IScriptPathFollower::kScriptStopped);
    Frames(3);
    EXPECT_EQ(motion.current, 2) << "stopped: held";
    EXPECT_EQ(follow.FollowedWaypoint(), 2);

    // After two frames 0.2 s have passed, less than 0.25, so the pause holds. The third brings 0.3
    // s and ends it, but that frame still doesn't move; the fourth is the first to advance, from 2
    // to 3.
    follow.FollowPathPause(0.25f);  // frames of 0.1 s: paused three frames
    Frames(2);
    EXPECT_EQ(follow.FollowPathState(), IScriptPathFollower::kScriptPaused);
    Frames(1);
    EXPECT_EQ(follow.FollowPathState(), IScriptPathFollower::kScriptMoving);
    EXPECT_EQ(motion.current, 2);
    Frames(1);
    EXPECT_EQ(motion.current, 3);

    // Back to time 0.5 (distance 1): two steps, then stopped there.
    follow.SetFollowDestination(true, 0.5f);
    EXPECT_TRUE(follow.HasFollowDestination());
    // The first frame goes from 3 to 2 and keeps moving, the second lands on 1 and stops the
    // follower.
    Frames(1);
    EXPECT_EQ(follow.FollowPathState(), IScriptPathFollower::kScriptMoving);
    Frames(1);
    EXPECT_EQ(motion.current, 1);
    EXPECT_EQ(follow.FollowPathState(), IScriptPathFollower::kScriptStopped);
    Frames(2);
    EXPECT_EQ(motion.current, 1);

    follow.SetFollowDestination(true, 4.0f);
    follow.TeleportToFollowDestination();
    // Time 4 is distance 8 in the fake motion, reached without any frame passing.
    EXPECT_EQ(motion.current, 8);
    follow.FollowPathMoveWithValue(0);
    EXPECT_EQ(motion.speed, 1) << "0 keeps the speed";
    follow.FollowPathMoveWithValue(3);
    EXPECT_EQ(motion.speed, 3);
    follow.SetFollowDestination(false, 0);
    // From 8 the follower needs two frames to reach 10 and sends its message there; the third
    // frame adds nothing. The destination has to be cleared first, or it would steer toward time 4
    // instead of the end.
    Frames(3);
    EXPECT_EQ(owner.finished, 1) << "without destination it follows to the end";
    EXPECT_EQ(follow.FollowPathState(), IScriptPathFollower::kScriptStopped);
    follow.FollowPathMove();
    Frames(1);
    EXPECT_EQ(follow.FollowPathState(), IScriptPathFollower::kScriptStopped) << "nothing left past the end";
    EXPECT_EQ(owner.finished, 1);

    // A new run moves again, without destination.
    Begin();
    EXPECT_EQ(follow.FollowPathState(), IScriptPathFollower::kScriptMoving);
    EXPECT_FALSE(follow.HasFollowDestination());
}

// Two Begins with the same flag and the same velocity of 5 differ only in whether the body is in
// the world. Inside it the velocity is zeroed, outside it is left untouched.
TEST_F(FollowPathTest, BaseFlagsStopTheBodyWhenItIsInTheWorld) {
    follow.baseFlags = CBhvETST::kStopBodyOnBegin;
    body.linear = {5, 5, 5, 0};
    Begin();
    EXPECT_EQ(body.linear.x, 0.0f);
    body.inWorld = false;
    body.linear = {5, 5, 5, 0};
    Begin();
    EXPECT_EQ(body.linear.x, 5.0f);
}

// Logs every call that acts on the explosion, in order. State is a plain query and isn't logged;
// the test sets its value to choose whether End finds slots held.
class FakeExplosion : public CBehaviorExplosion {
  public:
    void Init(CResourceBank*, CEntity*) override { calls.push_back("init"); }
    void Explode(int32_t mode) override { calls.push_back("explode " + std::to_string(mode)); }
    void UpdateBlastWave() override { calls.push_back("blast"); }
    uint32_t State() const override { return state; }
    void ResetSlots() override { calls.push_back("reset slots"); }
    void Term() override { calls.push_back("term"); }
    void Destroy() override { calls.push_back("destroy"); }

    uint32_t state = 0;
    std::vector<std::string> calls;
};

// Uses the fixture for its object model environment only. The first End finds state 0 and leaves
// the slots alone, the second finds them held and resets them, which is why "reset slots" appears
// once.
TEST_F(AskNPCAttackTest, ExplosionGoesOffAtBeginAndIsDestroyedAtClearRuntime) {
    FakeExplosion explosion;
    CBhvExplosion blast;
    blast.classDesc = &CBhvExplosion::s_ClassDesc;
    blast.explosion = &explosion;
    int32_t startState = 0;
    int32_t arguments[2] = {-1, -1};
    blast.Begin(nullptr, startState, arguments);
    blast.Manage();
    blast.End(nullptr);  // nothing held: the slots stay
    explosion.state = CBehaviorExplosion::kHoldingSlots;
    blast.End(nullptr);
    blast.Term();
    blast.ClearRuntime();
    EXPECT_EQ(explosion.calls,
              (std::vector<std::string>{"explode 0", "blast", "reset slots", "term", "destroy"}));
    // The pointer is dropped after Destroy, so the second ClearRuntime has nothing to destroy and
    // the log stays at five entries.
    EXPECT_EQ(blast.explosion, nullptr);
    blast.ClearRuntime();  // twice is harmless
    EXPECT_EQ(explosion.calls.size(), 5u);
}

// Pins the class tables: a state added to or removed from one of these behaviours must be matched
// here. The three states of the NPC request are asking, accepted and refused.
TEST(SimpleBehaviorClasses, StateCountsAndStartState) {
    EXPECT_EQ(CBhvExplosion::s_ClassDesc.stateCount, 1u);
    EXPECT_EQ(CBhvFollowPath::s_ClassDesc.stateCount, 2u);
    EXPECT_EQ(CBhvETST::s_ClassDesc.stateCount, 1u);
    EXPECT_EQ(CBhvAskNPCAttack::s_ClassDesc.stateCount, 3u);
    EXPECT_EQ(CBhvAskNPCAttack::s_ClassDesc.defaultStartState, 0);
    EXPECT_TRUE(CBhvAskNPCAttack::s_ClassDesc.IsKindOf(MakeClassCode("_ENT")));
    EXPECT_EQ(CBhvETST::s_ClassDesc.GetStateRecord(0)->flags, 0u);
}

}  // namespace
