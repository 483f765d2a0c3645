/*
 * Drives the shared camera manager and checks which camera is current and how the view gets to it.
 * Activation puts a camera in a stack sorted by validity and priority. The frame update then moves
 * the stack's head to the front of a queue and blends from the older entries to it, until the
 * blend's time is over or at once for a cut. Durations come from the cameras' transition records,
 * and a time given with the activation can replace them. Layer cameras have a stack of their own
 * and add an offset to the finished view.
 */
#include "game/camera/camera_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "tests/game/camera/camera_fixture.h"

namespace zorva::test {
namespace {

class CameraStack : public CameraTest {};

// The four activation and deactivation results also fix the rule that a call which changes nothing
// returns false. A blend time of -1 means that the caller gives none, so the records decide.
TEST_F(CameraStack, TheLaterOfTwoEqualCamerasIsCurrentAndTheEarlierComesBackWithTheRecordsTimes) {
    TestCamera first("First"), second("Second");
    CCameraTransition firstIn, secondIn, secondOut;
    // The three times differ so that the total tells which record was used. On the way back the
    // leaving camera's 0.3 wins over the 0.7 of the first camera's way in.
    firstIn.otherValue = 0.7f;
    secondIn.otherValue = 0.4f;
    secondOut.otherValue = 0.3f;
    first.transitionsIn = &firstIn;
    second.transitionsIn = &secondIn;
    second.transitionsOut = &secondOut;
    ASSERT_TRUE(g_CameraManager.ActivateCamera(&first, false, -1.0f));
    Frames(1);
    ASSERT_TRUE(g_CameraManager.ActivateCamera(&second, false, -1.0f));
    Frames(1);
    EXPECT_TRUE(g_CameraManager.IsCameraCurrent(&second));
    EXPECT_FLOAT_EQ(g_CameraManager.QueueHead()->total, 0.4f)
        << "the second's way in, the first having no way out";
    EXPECT_FALSE(g_CameraManager.ActivateCamera(&second, false, -1.0f)) << "already active";
    ASSERT_TRUE(g_CameraManager.DeactivateCamera(&second, -1.0f));
    Frames(1);
    EXPECT_TRUE(g_CameraManager.IsCameraCurrent(&first));
    EXPECT_FLOAT_EQ(g_CameraManager.QueueHead()->total, 0.3f) << "the second's way out";
    // Only one frame, 0.05 s, of the 0.3 s blend has passed. Leaving the stack does not take a
    // camera out of the queue while the view still comes from it.
    EXPECT_TRUE(g_CameraManager.IsCameraQueued(&second)) << "still blended from";
    EXPECT_FALSE(g_CameraManager.DeactivateCamera(&second, -1.0f)) << "not active";
}

TEST_F(CameraStack, TheForcedCameraBeatsEveryPriorityUntilAnotherIsForced) {
    TestCamera a("A", 50), b("B", 50), c("C", 80);
    for (TestCamera* camera : {&a, &b, &c})
        ASSERT_TRUE(g_CameraManager.ActivateCamera(camera, false, -1.0f));
    // No frame is run in this test: activating and forcing sort the stack at once, and only the
    // queue waits for the update.
    EXPECT_TRUE(g_CameraManager.IsCameraCurrent(&c));
    ASSERT_TRUE(g_CameraManager.ActivateCamera(&a, true, -1.0f)) << "forcing a camera already in the stack";
    EXPECT_TRUE(g_CameraManager.IsCameraCurrent(&a));
    // The forced priority stands in for the camera's own 50 and lies above C's 80.
    EXPECT_FLOAT_EQ(g_CameraManager.StackHead()->priority, 103.0f);
    g_CameraManager.ForceCamera(&b, -1.0f);
    EXPECT_TRUE(g_CameraManager.IsCameraCurrent(&b));
    // A's place below the head depends on the sort, so it is looked up by walking the list.
    const CCameraManager::StackNode* node = g_CameraManager.StackHead();
    while (node && node->camera != &a)
        node = node->next;
    ASSERT_NE(node, nullptr);
    EXPECT_FLOAT_EQ(node->priority, 50.0f) << "its own priority back";
    // Forcing null releases B without choosing another, and the highest own priority, C's 80, wins
    // again.
    g_CameraManager.ForceCamera(nullptr, -1.0f);
    EXPECT_TRUE(g_CameraManager.IsCameraCurrent(&c));
}

TEST_F(CameraStack, AnInvalidContextSinksBelowEveryValidCameraAndLosesItsEventBits) {
    TestHero hero;
    SetCameraHero(&hero);
    TestCamera high("High", 90), low("Low", 10);
    CCameraContextCondition context;
    context.mask[0] = 1u << 5;
    context.invalidDelay = 0.5f;
    // Test cameras are always valid by default, and the context would not be asked if this stayed
    // set.
    high.alwaysValid = 0;
    high.context = &context;
    high.record.camFlags = kCamFlagHeroAlive;  // raises event 6 while current: bit 3 set
    ASSERT_TRUE(g_CameraManager.ActivateCamera(&high, false, -1.0f));
    ASSERT_TRUE(g_CameraManager.ActivateCamera(&low, false, -1.0f));
    Frames(1);
    ASSERT_TRUE(g_CameraManager.IsCameraCurrent(&high));
    // Bits 0 and 3 are both set while the camera is valid and current; further down, both are gone
    // once its context turns invalid.
    EXPECT_EQ(g_CameraManager.StackHead()->flags & 0x9u, 0x9u);
    hero.timers[5] = 0.5f;  // in context 5, not yet for more than 0.5 s
    Frames(1);
    EXPECT_TRUE(g_CameraManager.IsCameraCurrent(&high));
    hero.timers[5] = 0.6f;
    Frames(1);
    EXPECT_TRUE(g_CameraManager.IsCameraCurrent(&low));
    // There are two cameras in the stack, so the one after the head is the invalid one. It keeps
    // its place there with priority 90 and can come back without a new activation.
    EXPECT_EQ(g_CameraManager.StackHead()->next->flags, 0u);
    hero.timers[5] = -1.0f;  // out of it, and a valid delay of 0
    Frames(1);
    EXPECT_TRUE(g_CameraManager.IsCameraCurrent(&high));
}

TEST_F(CameraStack, TransitionsTakeTheirDurationsFromTheRecords) {
    TestCamera from("From"), to("To");
    CCameraTransition in;
    // With type 1 the value is a speed and the distance gives the time; with the default type, as
    // in the other tests, it is the time itself.
    in.type = 1;
    in.otherValue = 2.0f;
    // Both cameras have heading 0, so the turn is 0 degrees and this limit does not cut the blend.
    in.cutAngle = 90.0f * kDegreesToRadians;
    to.transitionsIn = &in;
    from.PlaceAt({0, 0, 0, 1});
    to.PlaceAt({10, 0, 0, 1});
    ASSERT_TRUE(g_CameraManager.ActivateCamera(&from, false, -1.0f));
    Frames(2);
    ASSERT_TRUE(g_CameraManager.ActivateCamera(&to, false, -1.0f));
    Frames(1);
    EXPECT_FLOAT_EQ(g_CameraManager.QueueHead()->total, 5.0f) << "10 units at 2 units a second";
    EXPECT_EQ(g_CameraManager.QueueLength(), 2u);
    EXPECT_GT(g_CameraManager.velocity.x, 0.0f);
    // At 0.05 s a frame this limit is about 0.83 units per frame.
    EXPECT_LE(g_CameraManager.velocity.x, 16.6667f + 1e-3f) << "a blend moves at most 16.6667 units a second";
}

// The same distance and speed as for a 5 s blend, but the newer camera is turned by 120 degrees,
// more than the 90 allowed, and the angle decides before the time does.
TEST_F(CameraStack, ATurnOfTheSideAxisPastTheCutAngleCutsAndStopsTheCamera) {
    TestCamera from("From"), to("To");
    CCameraTransition in;
    in.type = 1;
    in.otherValue = 2.0f;
    in.cutAngle = 90.0f * kDegreesToRadians;
    to.transitionsIn = &in;
    from.PlaceAt({0, 0, 0, 1});
    to.PlaceAt({10, 0, 0, 1}, 120.0f * kDegreesToRadians);
    ASSERT_TRUE(g_CameraManager.ActivateCamera(&from, false, -1.0f));
    Frames(2);
    ASSERT_TRUE(g_CameraManager.ActivateCamera(&to, false, -1.0f));
    Frames(1);
    EXPECT_EQ(g_CameraManager.QueueLength(), 1u) << "the queue emptied";
    // A total of -1 marks an entry that was cut to and has no blend.
    EXPECT_EQ(g_CameraManager.QueueHead()->total, -1.0f);
    EXPECT_FLOAT_EQ(g_CameraManager.view.r[3].x, 10.0f) << "seen at once";
    // Ten units in one frame of 0.05 s would read as 200 units a second, so a cut must set the
    // velocity to zero.
    EXPECT_EQ(g_CameraManager.velocity.x, 0.0f);
}

TEST_F(CameraStack, AWayOutOfMinusOneFallsBackToTheWayInAndNoRecordsCut) {
    TestCamera from("From"), to("To");
    CCameraTransition out, in;
    // -1 in a record means that it gives no time, so the search goes on to the arriving camera's
    // way in.
    out.otherValue = -1.0f;
    in.otherValue = 0.8f;
    from.transitionsOut = &out;
    to.transitionsIn = &in;
    ASSERT_TRUE(g_CameraManager.ActivateCamera(&from, false, -1.0f));
    Frames(1);
    ASSERT_TRUE(g_CameraManager.ActivateCamera(&to, false, -1.0f));
    Frames(1);
    EXPECT_FLOAT_EQ(g_CameraManager.QueueHead()->total, 0.8f);
    // Neither the way out of "To" nor a way in exists here. The cut comes in the middle of the 0.8
    // s blend and drops both older cameras from the queue.
    TestCamera bare("Bare", 90);
    ASSERT_TRUE(g_CameraManager.ActivateCamera(&bare, false, -1.0f));
    Frames(1);
    EXPECT_EQ(g_CameraManager.QueueLength(), 1u) << "no records: a cut";
}

TEST_F(CameraStack, APendingBlendTimeReplacesTheDurationOnceButNotACut) {
    // The priorities rise from 50 through 60, 70 and 90 to 95, so each newly activated camera
    // takes over from the one before.
    TestCamera from("From"), to("To", 60), third("Third", 70);
    CCameraTransition in;
    in.otherValue = 0.8f;
    to.transitionsIn = &in;
    third.transitionsIn = &in;
    ASSERT_TRUE(g_CameraManager.ActivateCamera(&from, false, -1.0f));
    Frames(1);
    ASSERT_TRUE(g_CameraManager.ActivateCamera(&to, false, 2.5f));
    Frames(1);
    EXPECT_FLOAT_EQ(g_CameraManager.QueueHead()->total, 2.5f);
    EXPECT_EQ(g_CameraManager.pendingBlend, -1.0f) << "used once";
    // Without a time of its own, this activation gets the record's 0.8 s; a 2.5 here would mean
    // that the earlier request was still waiting.
    ASSERT_TRUE(g_CameraManager.ActivateCamera(&third, false, -1.0f));
    Frames(1);
    EXPECT_FLOAT_EQ(g_CameraManager.QueueHead()->total, 0.8f);
    TestCamera bare("Bare", 90);
    ASSERT_TRUE(g_CameraManager.ActivateCamera(&bare, false, 2.5f));
    Frames(1);
    EXPECT_EQ(g_CameraManager.QueueLength(), 1u) << "a computed cut stays a cut";
    TestCamera cut("Cut", 95);
    cut.transitionsIn = &in;
    // Zero is a real time and means a cut, unlike -1, which means no request.
    ASSERT_TRUE(g_CameraManager.ActivateCamera(&cut, false, 0.0f));
    Frames(1);
    EXPECT_EQ(g_CameraManager.QueueLength(), 1u) << "a pending blend of 0 s is a cut over the record's 0.8 s";
}

TEST_F(CameraStack, ABlendEndsAfterItsDurationAndDropsTheOlderCamera) {
    TestCamera from("From"), to("To");
    CCameraTransition in;
    // Four frames of 0.05 s.
    in.otherValue = 0.2f;
    to.transitionsIn = &in;
    from.PlaceAt({0, 0, 0, 1});
    to.PlaceAt({1, 0, 0, 1});
    ASSERT_TRUE(g_CameraManager.ActivateCamera(&from, false, -1.0f));
    Frames(1);
    ASSERT_TRUE(g_CameraManager.ActivateCamera(&to, false, -1.0f));
    Frames(1);
    EXPECT_GT(g_CameraManager.view.r[3].x, 0.0f);
    EXPECT_LT(g_CameraManager.view.r[3].x, 1.0f) << "half way, blended";
    // With the frame before, five frames or 0.25 s have passed. The spare frame keeps rounding in
    // the summed time from leaving the blend just short of its end.
    Frames(4);
    EXPECT_EQ(g_CameraManager.QueueLength(), 1u);
    EXPECT_FLOAT_EQ(g_CameraManager.view.r[3].x, 1.0f);
}

// Both halves of a blend follow its progress: a quarter of the way through a one-second blend, the view
// has moved a quarter of the way to the newer camera and turned a quarter of the way to its heading.
TEST_F(CameraStack, ABlendTurnsTheViewAsFarAsItMovesIt) {
    TestCamera from("From"), to("To");
    CCameraTransition in;
    in.otherValue = 1.0f;
    to.transitionsIn = &in;
    const float quarterTurn = 1.5707964f;
    from.PlaceAt({0, 0, 0, 1}, 0.0f);
    to.PlaceAt({1, 0, 0, 1}, quarterTurn);
    ASSERT_TRUE(g_CameraManager.ActivateCamera(&from, false, -1.0f));
    Frames(1);
    ASSERT_TRUE(g_CameraManager.ActivateCamera(&to, false, -1.0f));
    // Five frames of 0.05 s are 0.25 s of the one second.
    Frames(5);
    ASSERT_EQ(g_CameraManager.QueueLength(), 2u) << "still blending";
    const Mat44& view = g_CameraManager.view;
    // The newer camera stands one unit along x, so the view's x is the moved fraction itself.
    const float moved = view.r[3].x;
    ASSERT_GT(moved, 0.1f);
    ASSERT_LT(moved, 0.4f) << "well before half way, where the two fractions would agree";
    // For a turn about the y axis this element is the cosine of the heading. The clamp keeps a
    // value that rounding pushed just past 1 from turning into NaN. A quarter of the way gives
    // 0.3927 radians, whose cosine is 0.9239.
    const float turned = std::acos(std::clamp(view.r[2].z, -1.0f, 1.0f));
    EXPECT_NEAR(turned, moved * quarterTurn, 1e-3f) << "moved " << moved;
}

TEST_F(CameraStack, EachRemovalUsesOneOfTheAllowedActivations) {
    TestCamera twice("Twice");
    twice.record.nbTimesActive = 2;
    // Copies the new limit into the remaining count, which the constructor had already set from
    // the old one.
    twice.RuntimeReset();
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(g_CameraManager.ActivateCamera(&twice, false, -1.0f)) << i;
        ASSERT_TRUE(g_CameraManager.DeactivateCamera(&twice, -1.0f)) << i;
    }
    // Two rounds take the count from 2 to 0, and at 0 a further activation is refused.
    EXPECT_EQ(twice.record.remainingActivations, 0);
    EXPECT_FALSE(g_CameraManager.ActivateCamera(&twice, false, -1.0f));
}

TEST_F(CameraStack, AHeroAliveCameraBelowTheHeadExpiresAfterElevenFrames) {
    EventRecorder events;
    ASSERT_TRUE(g_CameraManager.AddCameraListener(&events));
    TestCamera alive("Alive", 50), head("Head", 60);
    alive.record.camFlags = kCamFlagHeroAlive;
    ASSERT_TRUE(g_CameraManager.ActivateCamera(&alive, false, -1.0f));  // head for one sort: event 6
    ASSERT_TRUE(g_CameraManager.ActivateCamera(&head, false, -1.0f));
    // Event 6 comes when the camera becomes current and event 7 when it stops being so, both
    // inside the two activations, without a frame.
    EXPECT_EQ(events.Numbers(), (std::vector<int32_t>{6, 7}));
    // Ten frames make 0.5 s, at which the camera is still active; the eleventh takes it to 0.55 s
    // and out of the stack.
    Frames(10);
    EXPECT_TRUE(g_CameraManager.IsCameraActive(&alive));
    Frames(1);
    EXPECT_FALSE(g_CameraManager.IsCameraActive(&alive));
    EXPECT_EQ(events.Numbers().back(), 7);
    // The recorder is a local, so the manager must let go of it before the test ends.
    g_CameraManager.RemoveCameraListener(&events);
}

// The plain class is refused, while the game and subjective classes pass. The same setting also
// governs deactivation, where the game camera is again let through.
TEST_F(CameraStack, DisabledScenaricCamerasLeaveOnlyPlayerCamerasToChange) {
    g_GameConfig.Camera.DisableScenaricCameras = true;
    TestCamera level("Level"), game("Game", 50, &g_GameCameraClass),
        subjective("Subj", 50, &g_SubjectiveCameraClass);
    EXPECT_FALSE(g_CameraManager.ActivateCamera(&level, false, -1.0f));
    EXPECT_TRUE(g_CameraManager.ActivateCamera(&game, false, -1.0f));
    EXPECT_TRUE(g_CameraManager.ActivateCamera(&subjective, false, -1.0f));
    EXPECT_TRUE(g_CameraManager.DeactivateCamera(&game, -1.0f));
}

TEST_F(CameraStack, EventsComeInTheirOrder) {
    EventRecorder events;
    ASSERT_TRUE(g_CameraManager.AddCameraListener(&events));
    TestCamera leaving("Leaving", 70), subjective("Subj", 60, &g_SubjectiveCameraClass), paired("Paired", 50);
    leaving.record.camFlags = kCamFlagHeroAlive | kCamFlagEventLeave | kCamFlagGameEvents;
    subjective.runtimeFlags |= kCameraLikeGame;
    paired.record.camFlags = kCamFlagSubjectivePairing | kCamFlagHeroAlive | kCamFlagGameEvents;
    for (TestCamera* camera : {&leaving, &subjective, &paired})
        ASSERT_TRUE(g_CameraManager.ActivateCamera(camera, false, -1.0f));
    // The three activations raised events of their own; what counts is the order within the one
    // deactivation that follows.
    events.events.clear();
    ASSERT_TRUE(g_CameraManager.DeactivateCamera(&leaving, -1.0f));
    EXPECT_EQ(events.Numbers(), (std::vector<int32_t>{6, 7, 0, 1, 3, 4}));
    for (const RecordedEvent& e : events.events) {
        // Event 4 comes after the last sort's current camera became the new head.
        EXPECT_EQ(e.previous, e.event == 4 ? static_cast<CCamera*>(&subjective) : &leaving) << e.event;
        EXPECT_EQ(e.current, &subjective) << e.event;
    }
    g_CameraManager.RemoveCameraListener(&events);
}

// The refusal comes at activation, not from the sort, and covers both a camera of the game class
// and a plain one whose running flags make it count as a game camera.
TEST_F(CameraStack, ACameraBlocksGameCamerasWhileCurrent) {
    TestCamera blocking("Blocking", 70), game("Game", 50, &g_GameCameraClass), like("Like");
    blocking.record.camFlags = kCamFlagBlocksGameCamera;
    like.runtimeFlags |= kCameraLikeGame;
    ASSERT_TRUE(g_CameraManager.ActivateCamera(&blocking, false, -1.0f));
    EXPECT_FALSE(g_CameraManager.ActivateCamera(&game, false, -1.0f));
    EXPECT_FALSE(g_CameraManager.ActivateCamera(&like, false, -1.0f));
}

TEST_F(CameraStack, ASeventeenthCameraIsRefusedAndToldOnce) {
    // The manager keeps pointers to cameras, so each is allocated on its own and does not move
    // when the vector grows.
    std::vector<std::unique_ptr<TestCamera>> cameras;
    for (int i = 0; i < 18; ++i)
        cameras.push_back(std::make_unique<TestCamera>("Many"));
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(g_CameraManager.ActivateCamera(cameras[size_t(i)].get(), false, -1.0f)) << i;
    // Sixteen places are taken. A refused camera must not be left half entered, which the next
    // check confirms.
    EXPECT_FALSE(g_CameraManager.ActivateCamera(cameras[16].get(), false, -1.0f));
    EXPECT_FALSE(g_CameraManager.IsCameraActive(cameras[16].get()));
    EXPECT_FALSE(g_CameraManager.ActivateCamera(cameras[17].get(), false, -1.0f));
    int told = 0;
    // Each comparison adds 0 or 1. Two activations were refused for the same reason, yet the text
    // may appear only once.
    for (const std::string& text : sink.texts)
        told += text.find("the camera stack is full") != std::string::npos;
    EXPECT_EQ(told, 1);
}

TEST_F(CameraStack, ListenersJoinEveryEventOrNone) {
    EventRecorder listeners[5];
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(g_CameraManager.AddCameraListener(&listeners[i]));
    // Four listeners fill the slots. A fifth is turned away and told so by the result, and then
    // gets no events at all.
    EXPECT_FALSE(g_CameraManager.AddCameraListener(&listeners[4]));
    TestCamera alive("Alive");
    alive.record.camFlags = kCamFlagHeroAlive;
    ASSERT_TRUE(g_CameraManager.ActivateCamera(&alive, false, -1.0f));
    EXPECT_TRUE(listeners[4].events.empty()) << "in no slot";
    EXPECT_EQ(listeners[0].Numbers(), (std::vector<int32_t>{6}));
    g_CameraManager.RemoveCameraListener(&listeners[1]);
    EXPECT_TRUE(g_CameraManager.AddCameraListener(&listeners[4]));
    // This also passes the second recorder, which has already left, so removal has to accept a
    // listener that is in no slot.
    for (EventRecorder& listener : listeners)
        g_CameraManager.RemoveCameraListener(&listener);
}

TEST_F(CameraStack, LayerCamerasFadeOnTheirOwnStack) {
    // Static because the camera keeps a pointer to its class. Flag 0x40 is what sends it to the
    // layer stack.
    static CCameraClassDesc layerClass = MakeCameraClass("TNOI", 0x40);
    TestCamera layer("Layer", 50, &layerClass), main("Main");
    ASSERT_TRUE(g_CameraManager.ActivateCamera(&main, false, -1.0f));
    ASSERT_TRUE(g_CameraManager.ActivateCamera(&layer, false, 0.1f));
    EXPECT_FALSE(g_CameraManager.ActivateCamera(&layer, false, 0.1f)) << "already fading in";
    // Each stack has its own current camera, so the layer and the main camera are both current,
    // and the length below counts the main one only.
    EXPECT_TRUE(g_CameraManager.IsCameraCurrent(&layer));
    EXPECT_TRUE(g_CameraManager.IsCameraCurrent(&main));
    EXPECT_EQ(g_CameraManager.StackLength(), 1u);
    Frames(1);
    ASSERT_TRUE(g_CameraManager.DeactivateCamera(&layer, 0.1f));
    EXPECT_FALSE(g_CameraManager.DeactivateCamera(&layer, 0.1f)) << "already fading out";
    // The fade of 0.1 s takes at most two frames of 0.05 s; the third leaves room for rounding.
    // Until the fade ends the camera stays on its stack.
    Frames(3);
    EXPECT_FALSE(g_CameraManager.IsCameraActive(&layer));
}

class CameraFrame : public CameraTest {};

TEST_F(CameraFrame, AnEmptyStackLeavesTheViewAndStopsTheVelocity) {
    struct Sink : ICameraViewSink {
        void SetView(const Mat44&, float) override { ++calls; }
        int calls = 0;
    } sink;
    g_CameraManager.SetViewSink(&sink);
    // Values that no camera set, so it shows if a frame without cameras writes them. The view has
    // to hold its last place, while the velocity must go to zero because nothing moves.
    g_CameraManager.view.r[3] = {5, 5, 5, 1};
    g_CameraManager.velocity = {1, 2, 3, 0};
    Frames(1);
    EXPECT_FLOAT_EQ(g_CameraManager.view.r[3].x, 5.0f);
    EXPECT_EQ(sink.calls, 0);
    EXPECT_EQ(g_CameraManager.velocity.x, 0.0f);
    // A start, unlike an empty frame, gives the field of view and the velocity their start values.
    g_CameraManager.OnEngineStart();
    EXPECT_EQ(Mat44NearlyEqual(g_CameraManager.view, kMat44Identity), 0);
    EXPECT_FLOAT_EQ(g_CameraManager.fov, 1.04f);
    EXPECT_EQ(g_CameraManager.velocity.w, -1.0f);
}

TEST_F(CameraFrame, TheCurrentViewReachesTheSinkAndTheFrustum) {
    struct Sink : ICameraViewSink {
        void SetView(const Mat44& v, float f) override { view = v, fov = f; }
        void OnCurrentCameraChanged(const CCamera& camera, float duration) override {
            changes.push_back(camera.name), durations.push_back(duration);
        }
        Mat44 view = kMat44Identity;
        float fov = 0;
        std::vector<std::string> changes;
        std::vector<float> durations;
    } sink;
    g_CameraManager.SetViewSink(&sink);
    g_GameConfig.Video.GameAspectRatio = 2.0f;
    TestCamera camera("Seen");
    camera.PlaceAt({0, 0, -10, 1});
    camera.record.fov = 1.0f;
    // Takes the new field of view from the record into the running value that the manager reads.
    camera.RuntimeReset();
    ASSERT_TRUE(g_CameraManager.ActivateCamera(&camera, false, -1.0f));
    // The second frame has the same current camera, so the view is sent again but the change is
    // not.
    Frames(2);
    EXPECT_FLOAT_EQ(sink.view.r[3].z, -10.0f);
    EXPECT_FLOAT_EQ(sink.fov, 1.0f);
    EXPECT_EQ(sink.changes, (std::vector<std::string>{"Seen"})) << "told once";
    EXPECT_EQ(g_CameraManager.Frustum().farDistance, 1e10f);
    EXPECT_TRUE(g_CameraManager.IsPointInCameraView(nullptr, {0, 0, 0, 1}, 0));
    EXPECT_FALSE(g_CameraManager.IsPointInCameraView(nullptr, {0, 0, -20, 1}, 0)) << "behind";
    // Aspect 2: a point 0.7 of the depth to the side is seen, above the vertical half angle it is not.
    EXPECT_TRUE(g_CameraManager.IsPointInCameraView(nullptr, {7, 0, 0, 1}, 0));
    // At depth 10 the half height is 10 * tan(0.5) = 5.46, so 7 up is outside. Aspect 2 doubles
    // that to a half width of 10.9, so 7 to the side is inside.
    EXPECT_FALSE(g_CameraManager.IsPointInCameraView(nullptr, {0, 7, 0, 1}, 0));
    // Boxes: one reaching into the view from outside its side plane touches it; one wholly behind the
    // camera or wholly above the view does not.
    EXPECT_TRUE(g_CameraManager.IsBoxInCurrentCameraView({{6, -1, -1, 1}, {30, 1, 1, 1}}));
    EXPECT_TRUE(g_CameraManager.IsBoxInCurrentCameraView({{-1, -1, -1, 1}, {1, 1, 1, 1}}));
    EXPECT_FALSE(g_CameraManager.IsBoxInCurrentCameraView({{-1, -1, -25, 1}, {1, 1, -15, 1}}));
    // The far side of this box is at depth 11, where the half height is 6.0, still below its
    // lowest point at 7.
    EXPECT_FALSE(g_CameraManager.IsBoxInCurrentCameraView({{-1, 7, -1, 1}, {1, 9, 1, 1}}));
    // The aspect ratio is global and the fixture does not restore it.
    g_GameConfig.Video.GameAspectRatio = 1.7777778f;
}

}  // namespace
}  // namespace zorva::test

namespace zorva::test {
namespace {

// A layer camera whose noise lifts the view by its position intensity.
class LiftingLayer : public TestCamera {
  public:
    using TestCamera::TestCamera;
    // The offset is the intensity itself, so the view shows directly what weight the manager
    // passed in. Returning true says that there is an offset to add.
    bool GetLayerOffset(const CCameraNoiseInfluence& intensity, Mat44& offset, float& fovOffset) override {
        offset = kMat44Identity;
        offset.r[3] = {0, intensity.position, 0, 1};
        fovOffset = 0.1f * intensity.fov;
        return true;
    }
};

TEST_F(CameraFrame, LayerCamerasAddTheirNoiseAtTheirFadeWeight) {
    static CCameraClassDesc layerClass = MakeCameraClass("TLAY", 0x40);
    LiftingLayer layer("Lift", 50, &layerClass);
    TestCamera main("Main");
    main.PlaceAt({0, 2, 0, 1});
    // Sets the running value directly; calling RuntimeReset after this would replace it with the
    // record's.
    main.fov = 1.0f;
    ASSERT_TRUE(g_CameraManager.ActivateCamera(&main, false, -1.0f));
    Frames(1);
    EXPECT_FLOAT_EQ(g_CameraManager.view.r[3].y, 2.0f);
    ASSERT_TRUE(g_CameraManager.ActivateCamera(&layer, false, 0.0f));  // fully on at once
    Frames(1);
    // At full weight the intensity is 1: the height goes from 2 to 2 + 1 and the field of view
    // from 1.0 to 1.0 + 0.1 * 1.
    EXPECT_FLOAT_EQ(g_CameraManager.view.r[3].y, 3.0f);
    EXPECT_FLOAT_EQ(g_CameraManager.fov, 1.1f);
}

}  // namespace
}  // namespace zorva::test

namespace zorva::test {
namespace {

TEST_F(CameraStack, ACameraThatGoesLeavesEveryStack) {
    TestCamera stays("Stays");
    ASSERT_TRUE(g_CameraManager.ActivateCamera(&stays, false, -1.0f));
    Frames(1);
    {
        // The inner block ends this camera's life while it is current and in the queue, without a
        // deactivation, so its destructor has to take it out.
        TestCamera goes("Goes", 90);
        ASSERT_TRUE(g_CameraManager.ActivateCamera(&goes, false, 0.5f));
        Frames(1);
        ASSERT_TRUE(g_CameraManager.IsCameraCurrent(&goes));
    }
    // Holds before any frame runs: the stack is already sorted again when the destructor is done.
    EXPECT_TRUE(g_CameraManager.IsCameraCurrent(&stays));
    EXPECT_EQ(g_CameraManager.StackLength(), 1u);
    Frames(2);  // nothing left of the camera that went is read
    EXPECT_EQ(g_CameraManager.QueueHead()->camera, &stays);
}

}  // namespace
}  // namespace zorva::test

namespace zorva::test {
namespace {

// The hero's input configuration drives the cameras: with no cinematic override both values take it; while
// a cinematic has taken the current value away, only the saved one does, and the cinematic's end brings
// it back.
TEST_F(CameraStack, TheDrivingInputIsTakenUnlessACinematicOverridesIt) {
    // Only which configuration is held matters here, never its contents.
    int storage[2] = {};
    // These are addresses to compare and are never read through, since no configuration lives
    // there.
    auto* first = reinterpret_cast<CInputConfig*>(&storage[0]);
    auto* second = reinterpret_cast<CInputConfig*>(&storage[1]);
    g_CameraManager.drivingInput = g_CameraManager.savedDrivingInput = nullptr;
    g_CameraManager.SetDrivingInput(first);
    EXPECT_EQ(g_CameraManager.drivingInput, first);
    EXPECT_EQ(g_CameraManager.savedDrivingInput, first);
    // A null current value is not by itself the sign of a cinematic: at the start both were null
    // and the input was taken. Here the saved value differs from it.
    g_CameraManager.drivingInput = nullptr;  // a cinematic without camera
    g_CameraManager.SetDrivingInput(second);
    EXPECT_EQ(g_CameraManager.drivingInput, nullptr);
    EXPECT_EQ(g_CameraManager.savedDrivingInput, second);
    // The manager outlives this test and the storage does not, so no pointer to it may stay
    // behind.
    g_CameraManager.drivingInput = g_CameraManager.savedDrivingInput = nullptr;
}

}  // namespace
}  // namespace zorva::test
