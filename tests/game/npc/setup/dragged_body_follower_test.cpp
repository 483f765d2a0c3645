// The dragged-body path follower 'ETSF' on a plain host and a straight 20-m path of 10 s: the mode switches
// that continue from the point reached at the same pace, the moves by time and by distance, the wait, the
// destination, the teleport, the path's end, and a dragged body that names nothing on the host.
#include "game/npc/setup/dragged_body_follower.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/platform/xmb/xmb_node.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/entities/entity.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/world/scene/anim_path.h"
#include "tests/game/objects/objects_fixture.h"

namespace zorva::test {
namespace {

// Drives the follower without a running behaviour: the tests call its script methods and step its
// frames by hand. The image is declared before the path, so the buffer outlives the path that was
// loaded from it.
class DraggedBody : public ObjectModelTest {
  protected:
    DraggedBody() {
        SetBehaviorWorld(&world);
        // Along +z from (0, 0, 0) to (0, 0, 20) in 10 s: 2 m/s at the path's own pace.
        image = ItemTree(R"(
          {"name": "OfType", "type": "SINT32", "value": 0},
          {"name": "TotalDuration", "type": "FLOAT", "value": 10.0},
          {"name": "TotalLength", "type": "FLOAT", "value": 20.0},
          {"name": "PosTimeArray_", "type": "FLOAT", "array": true, "values": [0.0, 5.0, 10.0]},
          {"name": "PosDistArray_", "type": "FLOAT", "array": true, "values": [0.0, 10.0, 20.0]},
          {"name": "PosArray_", "type": "FLOAT", "array": true, "values": [0, 0, 0, 1, 0, 0, 10, 1, 0, 0, 20, 1]},
          {"name": "QuatTimeArray_", "type": "FLOAT", "array": true, "values": [0.0, 10.0]},
          {"name": "QuatArray_", "type": "FLOAT", "array": true, "values": [0, 0, 0, 1, 0, 0, 0, 1]})");
        path.LoadPath(nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
        path.Link();
        host.classDesc = &CEntity::s_ClassDesc;
        host.name = "Sack";
        follower.classDesc = &CBhvETSF::s_ClassDesc;
        follower.owner = &host;
        // The motion is bound to the path directly, so no path has to be looked up in the world.
        follower.m_Motion.Bind(&path);
        // At 0.05 s a frame the path's own pace covers 0.1 m per frame, which the frame counts in
        // the tests build on.
        frameTime = 0.05f;
    }
    ~DraggedBody() override { SetBehaviorWorld(nullptr); }
    // Begin may choose the first state through start. If it leaves the -1 in place, the follower
    // starts out holding.
    void Start() {
        int32_t start = -1;
        int32_t arguments[2] = {-1, -1};
        follower.Begin(nullptr, start, arguments);
        follower.SetState(start == -1 ? CBhvETSF::kHolding : start);
    }
    // Nothing else advances the state time here, so it is stepped before each update, as the wait
    // is measured by it.
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            follower.stateTime += frameTime;
            follower.Update();
        }
    }
    // The path runs straight along z from the origin, so this is also the distance covered in
    // metres.
    float HostZ() const { return host.worldMatrix.r[3].z; }

    MapBehaviorWorld world;
    std::vector<uint8_t> image;
    CAnimPath path;
    CEntity host;
    CBhvETSF follower;
};

TEST_F(DraggedBody, TheClassRowRegistersOnTheEntityBehaviourWithThreeStates) {
    const CBehaviorClassDesc& d = CBhvETSF::s_ClassDesc;
    EXPECT_EQ(d.code, MakeClassCode("ETSF"));
    EXPECT_EQ(d.parent, &CEntityBehavior::s_ClassDesc);
    // The three states are holding, moving and waiting.
    EXPECT_EQ(d.stateCount, 3u);
    EXPECT_NE(d.factory, nullptr) << "an object is made of it";
}

TEST_F(DraggedBody, ItHoldsUntilToldToMoveThenRunsToThePathsEndAndHolds) {
    Start();
    EXPECT_EQ(follower.FollowPathState(), IScriptPathFollower::kScriptStopped);
    Frames(10);
    EXPECT_NEAR(HostZ(), 0.0f, 1e-4f) << "holding at the start";
    follower.FollowPathMove();
    EXPECT_EQ(follower.FollowPathState(), IScriptPathFollower::kScriptMoving);
    Frames(40);  // 2 s at the path's pace
    EXPECT_NEAR(HostZ(), 4.0f, 1e-3f);
    // True asks for the share of the whole, 4 m of 20 m = 0.2, while false in the next check asks
    // for the plain value, 2 s.
    EXPECT_NEAR(follower.FollowedDistance(true), 0.2f, 1e-4f);
    EXPECT_NEAR(follower.FollowedTime(false), 2.0f, 1e-4f);
    // Ten more seconds make 12 in all, past the 10 s of the path. The position stops at the end
    // instead of wrapping round or running on.
    Frames(200);
    EXPECT_NEAR(HostZ(), 20.0f, 1e-3f);
    EXPECT_EQ(follower.state, CBhvETSF::kHolding) << "the end of a clamped path";
}

TEST_F(DraggedBody, ASwitchOfModeContinuesFromThePointReachedAtTheSamePace) {
    struct Case {
        const char* what;
        int32_t kind;
        float factor;
        bool byDistance;  // MoveWithValue (by distance) or Move (by time)
        float value;
        int32_t kind2;
        float factor2;
    };
    // The path's pace is 20 m / 10 s = 2 m/s, so 3 m/s by distance becomes a time factor of 1.5,
    // and a factor of 0.5 becomes 1 m/s. A value of 0 keeps the current speed. Going from time to
    // time is the exception: the factor returns to 1.
    const Case cases[] = {
        {"by distance at 3 m/s, then by time: scaler 1.5", CPathMotion::kByDistance, 3.0f, false, 0,
         CPathMotion::kByTime, 1.5f},
        {"by time at 0.5, then by distance keeping the speed: 1 m/s", CPathMotion::kByTime, 0.5f, true, 0,
         CPathMotion::kByDistance, 1.0f},
        {"by time, then by distance at 4 m/s", CPathMotion::kByTime, 0.5f, true, 4.0f,
         CPathMotion::kByDistance, 4.0f},
        {"by time at 2, then by time: the path's own pace", CPathMotion::kByTime, 2.0f, false, 0,
         CPathMotion::kByTime, 1.0f},
        {"by distance at 3, then by distance at 5", CPathMotion::kByDistance, 3.0f, true, 5.0f,
         CPathMotion::kByDistance, 5.0f},
        {"by distance at 3, then by distance at the current speed", CPathMotion::kByDistance, 3.0f, true, 0,
         CPathMotion::kByDistance, 3.0f},
    };
    for (const Case& c : cases) {
        // The motion is written directly, so each case starts from an exact mode and point without
        // having to run there.
        follower.m_Motion.kind = c.kind;
        follower.m_Motion.factor = c.factor;
        follower.m_Motion.startValue = 0.0f;
        // 6 m along, in the motion's own unit.
        follower.m_Motion.currentValue = c.kind == CPathMotion::kByDistance ? 6.0f : 3.0f;
        // Both units name the same point, since 3 s at 2 m/s is 6 m. A switch that kept the number
        // but changed its unit would move the body.
        const float before = follower.m_Motion.GetCurrentPosition().z;
        if (c.byDistance)
            follower.FollowPathMoveWithValue(c.value);
        else
            follower.FollowPathMove();
        EXPECT_EQ(follower.m_Motion.kind, c.kind2) << c.what;
        EXPECT_NEAR(follower.m_Motion.factor, c.factor2, 1e-4f) << c.what;
        EXPECT_NEAR(follower.m_Motion.GetCurrentPosition().z, before, 1e-3f) << c.what << ": no jump";
        EXPECT_EQ(follower.state, CBhvETSF::kMoving) << c.what;
        // Back to holding, so the moving state seen in the next case comes from its own call.
        follower.SetState(CBhvETSF::kHolding);
    }
}

TEST_F(DraggedBody, APauseWaitsItsTimeAndThenMovesOn) {
    Start();
    follower.FollowPathMove();
    // The pause comes before any frame has run, so the host is still at the start of the path
    // while it waits.
    follower.FollowPathPause(1.0f);
    EXPECT_EQ(follower.FollowPathState(), IScriptPathFollower::kScriptPaused);
    // 19 frames are 0.95 s, just short of the wait; the twentieth completes the 1 s, and moving
    // resumes without another script call.
    Frames(19);
    EXPECT_EQ(follower.state, CBhvETSF::kWaiting);
    EXPECT_NEAR(HostZ(), 0.0f, 1e-4f) << "held while waiting";
    Frames(1);
    EXPECT_EQ(follower.state, CBhvETSF::kMoving);
    EXPECT_FLOAT_EQ(follower.m_WaitTime, 0.0f);
}

TEST_F(DraggedBody, ADestinationStopsItThereAndATeleportPutsItThereAtOnce) {
    Start();
    follower.SetFollowDestination(true, 2.5f);  // 5 m
    follower.FollowPathMove();
    // 49 frames reach 4.9 m. Two more would make 5.1 m, so ending at 5 m shows that the move is
    // cut off at the destination and not at the frame that passes it.
    Frames(49);
    EXPECT_EQ(follower.state, CBhvETSF::kMoving);
    Frames(2);
    EXPECT_EQ(follower.state, CBhvETSF::kHolding);
    EXPECT_NEAR(HostZ(), 5.0f, 1e-3f);
    // The teleport: only with a destination.
    follower.SetFollowDestination(false, 0.0f);
    // Without a destination the call leaves the host where it is.
    follower.TeleportToFollowDestination();
    EXPECT_NEAR(HostZ(), 5.0f, 1e-3f);
    follower.SetFollowDestination(true, 7.5f);  // 15 m
    // The order matters: the destination is given in seconds and the switch to distance comes
    // after it. Left unmapped, 7.5 would be read as metres and the teleport would end at 7.5 m
    // instead of 15 m.
    follower.FollowPathMoveWithValue(3.0f);     // by distance: the destination, a time, is mapped
    follower.TeleportToFollowDestination();
    EXPECT_NEAR(HostZ(), 15.0f, 1e-3f);
    EXPECT_EQ(follower.state, CBhvETSF::kHolding);
}

TEST_F(DraggedBody, ADraggedBodyThatNamesNothingMovesNothingButTheMotionAdvancesToldOnce) {
    follower.m_DraggedBodyId = 0x1234;
    follower.Init();
    EXPECT_FALSE(follower.m_DraggedFound) << "the host has no body";
    // Owner and path are set again after Init, so the steps below start from a known binding.
    follower.owner = &host;  // no world to find them in
    follower.m_Motion.Bind(&path);
    // The host is put off the path, which has x = 0 throughout, so being placed on it even once
    // would show in x.
    host.worldMatrix.r[3] = {3, 0, 3, 1};
    Start();
    // Started twice on purpose: the message counted at the end must appear once over both starts
    // and all the frames.
    Start();
    follower.FollowPathMove();
    Frames(40);
    EXPECT_NEAR(host.worldMatrix.r[3].x, 3.0f, 1e-5f);
    EXPECT_NEAR(HostZ(), 3.0f, 1e-5f) << "the host stays";
    EXPECT_NEAR(follower.FollowedTime(false), 2.0f, 1e-4f) << "the motion advanced";
    size_t told = 0;
    for (const std::string& line : sink.texts)
        if (line.find("no part") != std::string::npos) ++told;
    EXPECT_EQ(told, 1u);
}

// ConvertSpeed is static and reads just the length and duration, so a bare path will do. By time
// to metres per second is 1.5 x 20 / 10 = 3, and the way back is 3 x 10 / 20 = 1.5.
TEST(DraggedBodySpeed, TheConversionUsesLengthOverDurationAndLeavesAPathWithoutEitherAlone) {
    CAnimPath path;
    path.totalLength = 20.0f;
    path.totalDuration = 10.0f;
    EXPECT_FLOAT_EQ(CBhvETSF::ConvertSpeed(&path, CPathMotion::kByTime, 1.5f), 3.0f);
    EXPECT_FLOAT_EQ(CBhvETSF::ConvertSpeed(&path, CPathMotion::kByDistance, 3.0f), 1.5f);
    // With no duration there is no pace to convert by, so the speed comes back unchanged instead
    // of being divided by zero. A null path is treated the same way.
    path.totalDuration = 0.0f;
    EXPECT_FLOAT_EQ(CBhvETSF::ConvertSpeed(&path, CPathMotion::kByTime, 1.5f), 1.5f);
    EXPECT_FLOAT_EQ(CBhvETSF::ConvertSpeed(nullptr, CPathMotion::kByTime, 1.5f), 1.5f);
}

}  // namespace
}  // namespace zorva::test
