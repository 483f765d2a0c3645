/*
 * Drives cinematics through their life without the game around them: start requests, playing,
 * looping, skipping, pausing, stopping and the saved played state. A fake host supplies clock,
 * input and pause bits and records every call the cinematic makes outwards, so tests compare those
 * lists. The fixture builds a small scene file in memory and steps it frame by frame, with the
 * manager's stop before the cinematic's update. Other tests call the scene listener directly to
 * check cameras, fades, resources and scene loading. Effects have their own fixture, which sets up
 * attachment pools and a fake effect manager.
 */
#include "game/cinematic/cinematic.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/camera/cinematic_camera.h"
#include "game/camera/subjective_view_params.h"
#include "game/core/progress/chunk_stream.h"
#include "game/objects/entities/entity_parts.h"
#include "game/objects/fx_resource.h"
#include "game/objects/messages/entity_messages.h"
#include "tests/game/camera/camera_fixture.h"
#include "tests/game/objects/fake_fx.h"
#include "tools/content/animation/cinematic_builder.h"

namespace zorva::test {
namespace {

// The game around the cinematic: a clock the test moves, the pause bits, the skip input and the time scale
// calls.
class FakeCinematicHost final : public CCinematicHost {
  public:
    float UnscaledClock() const override { return clock; }
    float UnscaledFrameTime() const override { return frameTime; }
    float GameFrameTime() const override { return frameTime; }
    uint32_t PauseFlags() const override { return pause; }
    bool SkipPressed() const override { return skip; }
    // Only records the request. Frame times stay as they are, so slow motion does not change how
    // many frames a test needs.
    void SetTimeScale(float speed, float duration) override { scales.push_back({speed, duration}); }
    void RestoreTimeScale(float duration) override { restores.push_back(duration); }
    float CheckpointFadeDuration() const override { return fadeDuration; }
    CEntity* StreamingReference() const override { return streaming; }
    void SetStreamingReference(CEntity* entity) override { streaming = entity; }
    void RequestRestart(float duration) override { restarts.push_back(duration); }
    void ShowOverlay(uint32_t argb) override { overlays.push_back(argb); }
    void RequestChapter(CEntity& chapter, bool firstFlag) override {
        chapters.push_back({&chapter, firstFlag});
    }
    void SetHeroSubjectiveView(const CSubjectiveViewParams* params) override { views.push_back(params); }

    // A clock-driven cinematic uses the difference between this and its clockStart, so the
    // absolute value carries no meaning.
    float clock = 100.0f;
    float frameTime = 0.1f;
    // The host and its recorded lists live for a whole test. Loops over several cases therefore
    // reset the inputs and lists they touch before the next case.
    uint32_t pause = 0;
    bool skip = false;
    float fadeDuration = 2.0f;
    std::vector<std::pair<float, float>> scales;
    std::vector<float> restores;
    CEntity* streaming = nullptr;
    std::vector<float> restarts;
    std::vector<uint32_t> overlays;
    std::vector<std::pair<CEntity*, bool>> chapters;
    std::vector<const CSubjectiveViewParams*> views;
};

// Turns the JSON description into the binary file the player loads. A parse or build error is
// reported with its reason but does not end the test, so later failures may only be consequences
// of it.
std::vector<uint8_t> BuiltFile(const std::string& text) {
    JsonValue form;
    std::string why;
    EXPECT_TRUE(ParseJson(text, &form, &why)) << why;
    std::vector<uint8_t> file;
    EXPECT_TRUE(BuildCinematicFile(form, &file, &why)) << why;
    return file;
}

// A 3-second cinematic without scenes whose message slows the game down from 0.5 s to 0.8 s.
const char kThreeSeconds[] = R"({"kind": "cinematic", "duration": 3, "references": 1,
  "messages": [[{"t": 0.5, "entry": 0, "duration": 0.3}]],
  "refs": [{"type": 11, "text": "StartSlowMotion;speed=0.5;duration=1"}]})";

class Cinematics : public CameraTest {
  protected:
    Cinematics() {
        // Installed before any cinematic exists and removed in the destructor, while the host
        // member is still alive, so the global pointer never outlasts it.
        SetCinematicHost(&host);
        file = BuiltFile(kThreeSeconds);
    }
    ~Cinematics() override { SetCinematicHost(nullptr); }

    // Sets up by hand a cinematic that is enabled, has its scene loaded and is not playing. No
    // bank takes part, so no auto start is raised and state begins without any of the play bits.
    // The flags go straight into the properties, as if they had been read.
    std::unique_ptr<CCinematic> Make(uint32_t flags) {
        auto cinematic = std::make_unique<CCinematic>();
        cinematic->classDesc = &CCinematic::s_ClassDesc;
        cinematic->name = "TestCinematic";
        cinematic->stateFlags |= kEntityEnabled;
        cinematic->props.flags = flags;
        uint32_t version = 0, word = 0, workSize = 0;
        EXPECT_TRUE(oxCinematic::QuerySizes(file.data(), file.size(), &version, &word, &workSize));
        cinematic->sceneBuffer.assign(workSize / 4 + 1, 0u);
        cinematic->sceneLoaded =
            cinematic->listener.Load(file.data(), file.size(), cinematic->sceneBuffer.data(), workSize + 4);
        EXPECT_TRUE(cinematic->sceneLoaded);
        return cinematic;
    }
    // One frame: the manager's stop step, then the cinematic's own update, then the frame time passes.
    void Frame(CCinematic& cinematic) {
        // A stop requested during one update is carried out only here, in the following frame, so
        // the cinematic still counts as playing in between. The stop runs with end actions.
        if (cinematic.IsPlaying() && (cinematic.state & kCinStopRequested))
            g_CinematicManager.StopCinematic(cinematic, true);
        cinematic.PreUpdate();
        // The clock moves after the update, so the frame that starts a clock-driven cinematic sees
        // time 0 and the next one 0.1.
        host.clock += host.frameTime;
    }

    FakeCinematicHost host;
    std::vector<uint8_t> file;
};

TEST_F(Cinematics, ARequestStartsPlaysToTheEndAndStopsAtTheNextFrame) {
    auto cinematic = Make(0);
    EXPECT_FLOAT_EQ(cinematic->Duration(), 3.0f);
    Frame(*cinematic);
    EXPECT_FALSE(cinematic->IsPlaying()) << "nothing asked";
    cinematic->RequestStart();
    // A request only raises a bit; playing begins in the next update.
    EXPECT_EQ(cinematic->state, uint32_t(kCinStartRequested));
    Frame(*cinematic);
    EXPECT_TRUE(cinematic->IsPlaying());
    EXPECT_EQ(cinematic->loopCount, 1u);
    EXPECT_TRUE(cinematic->state & kCinStartedThisFrame);
    int frames = 1;
    // The limit of 100 frames keeps the test from hanging if the end is never reached.
    while (!(cinematic->state & kCinStopRequested) && frames < 100)
        Frame(*cinematic), ++frames;
    EXPECT_EQ(frames, 31) << "3 s of 0.1 s frames, the end seen in the frame after";
    EXPECT_TRUE(cinematic->IsPlaying()) << "stopped by the manager's next pass";
    Frame(*cinematic);
    EXPECT_FALSE(cinematic->IsPlaying());
    // The last frame both stops and updates. After it the bit for having just stopped is down
    // again, while the played bit stays for good.
    EXPECT_EQ(cinematic->state & (kCinHasBeenPlayed | kCinStoppedThisFrame), uint32_t(kCinHasBeenPlayed));
    EXPECT_EQ(cinematic->loopCount, 0u);
    EXPECT_EQ(cinematic->time, 0.0f);
}

TEST_F(Cinematics, APlayOnceCinematicIgnoresLaterRequests) {
    for (const uint32_t flags : {0u, uint32_t(kCinPlayOnce)}) {
        auto cinematic = Make(flags);
        cinematic->RequestStart();
        Frame(*cinematic);
        // Stopped after a single frame, far from the end, and it still counts as played: the bit
        // records that it ran, not that it finished.
        g_CinematicManager.StopCinematic(*cinematic, true);
        EXPECT_TRUE(cinematic->state & kCinHasBeenPlayed);
        cinematic->RequestStart();
        EXPECT_EQ((cinematic->state & kCinStartRequested) != 0, flags == 0) << "flags " << flags;
    }
}

// Scripts' starts and stops: a played play-once cinematic starts again only when guarded, and a guarded
// one ignores stops.
TEST_F(Cinematics, ScriptsStartAPlayedPlayOnceCinematicOnlyWhenGuardedAndCannotStopAGuardedOne) {
    // The starts field tells whether the start request bit is expected on top of the given state.
    // Guarded turns the refusal for a played play-once cinematic into a start, and a cinematic
    // that is already playing is not asked to start again.
    struct Case {
        uint32_t flags, state;
        bool starts;
    } cases[] = {
        {kCinPlayOnce, kCinHasBeenPlayed, false},
        {kCinPlayOnce, kCinHasBeenPlayed | kCinGuarded, true},
        {0, kCinHasBeenPlayed, true},
        {kCinPlayOnce, 0, true},
        {0, kCinPlaying, false},
    };
    for (const Case& c : cases) {
        auto cinematic = Make(c.flags);
        // The whole state word is overwritten, which allows an exact comparison afterwards: a
        // script start may add the request bit and must leave all the others alone.
        cinematic->state = c.state;
        cinematic->ScriptStart();
        EXPECT_EQ(cinematic->state, c.state | (c.starts ? uint32_t(kCinStartRequested) : 0u))
            << "flags " << c.flags << " state " << c.state;
    }
    auto cinematic = Make(0);
    // A start request stands beside the playing bit so that the two stops can be told apart: the
    // guarded one leaves the word untouched, the other replaces the start request with a stop
    // request.
    cinematic->state = kCinPlaying | kCinStartRequested | kCinGuarded;
    cinematic->ScriptStop();
    EXPECT_EQ(cinematic->state, uint32_t(kCinPlaying | kCinStartRequested | kCinGuarded)) << "guarded";
    cinematic->state = kCinPlaying | kCinStartRequested;
    cinematic->ScriptStop();
    EXPECT_EQ(cinematic->state, uint32_t(kCinPlaying | kCinStopRequested));
}

TEST_F(Cinematics, HavingBeenPlayedSurvivesTheSavedGame) {
    auto played = Make(kCinPlayOnce);
    played->state |= kCinHasBeenPlayed;
    CChunkWriter stream;
    ASSERT_TRUE(stream.Create(4096));
    played->SaveContext(stream);
    // The saved state sits in a chunk of its own, found by tag in the stream just written.
    const uint32_t* chunk = stream.FindChunk(nullptr, ChunkTag("CIN"), stream.CurrentChunk());
    ASSERT_NE(chunk, nullptr);
    // The top byte of the chunk's first word is the version, so code that reads the word has to
    // mask it off from the rest.
    EXPECT_EQ(chunk[0] & 0xFF000000u, 0x01000000u) << "version 1";
    auto restored = Make(kCinPlayOnce);
    restored->RestoreContext(stream);
    EXPECT_TRUE(restored->state & kCinHasBeenPlayed);
    // The new object was never played itself. The refusal comes from the restored bit alone.
    restored->RequestStart();
    EXPECT_FALSE(restored->state & kCinStartRequested) << "play once, also after the round trip";
    // A stream without the chunk must not be read as "not played": a bit that is already set
    // survives the restore.
    CChunkWriter empty;
    ASSERT_TRUE(empty.Create(4096));
    auto untouched = Make(0);
    untouched->state |= kCinHasBeenPlayed;
    untouched->RestoreContext(empty);
    EXPECT_TRUE(untouched->state & kCinHasBeenPlayed) << "no chunk: nothing changes";
}

// A bank enables its entities, which raises the auto start, before it restores their saved state: a
// play-once cinematic whose state says it has played does not start again, whichever way the request
// came before the state (the restore itself, or a request standing at the next frame).
TEST_F(Cinematics, ARestoredPlayedStateRefusesTheAutoStartRaisedBeforeIt) {
    // Serves only as the source of the saved state. Its stream, with the played bit set, is reused
    // by the cases that restore.
    auto played = Make(kCinPlayOnce | kCinAutoStart);
    played->state |= kCinHasBeenPlayed;
    CChunkWriter stream;
    ASSERT_TRUE(stream.Create(4096));
    played->SaveContext(stream);
    // The played bit arrives in one of two ways: restore reads it from the stream, and extraState
    // puts it in directly. With restore the first case drops the request at the latest by the next
    // frame; the second leaves both bits standing until the update has to settle them.
    struct Case {
        uint32_t flags, extraState;
        bool restore, starts;
    } cases[] = {
        {kCinPlayOnce | kCinAutoStart, 0, true, false},
        {kCinPlayOnce | kCinAutoStart, kCinHasBeenPlayed, false, false},  // request left standing
        {kCinAutoStart, 0, true, true},                                   // not play once: it replays
        {kCinPlayOnce | kCinAutoStart, kCinGuarded | kCinHasBeenPlayed, false, true},
    };
    for (const Case& c : cases) {
        auto cinematic = Make(c.flags);
        cinematic->RequestStart();  // the auto start of the bank's enabling
        ASSERT_TRUE(cinematic->state & kCinStartRequested);
        // Set after the request on purpose: with the bit already there, RequestStart would refuse
        // a play-once cinematic and the case would show nothing.
        cinematic->state |= c.extraState;
        if (c.restore) cinematic->RestoreContext(stream);
        Frame(*cinematic);
        EXPECT_EQ(cinematic->IsPlaying(), c.starts) << "flags " << c.flags << " state " << c.extraState;
        // Not starting is not enough. The request must be gone as well, or it would stay pending
        // and could start the cinematic later.
        if (!c.starts) {
            EXPECT_FALSE(cinematic->state & kCinStartRequested);
        }
    }
}

TEST_F(Cinematics, ALoopKeepsItsOvershootAndCounts) {
    auto cinematic = Make(kCinLoop);
    cinematic->RequestStart();
    Frame(*cinematic);
    cinematic->time = 3.1f;  // a step that passed the end by 0.1 s
    Frame(*cinematic);
    EXPECT_TRUE(cinematic->IsPlaying());
    EXPECT_NEAR(cinematic->time, 0.2f, 1e-5f) << "0.1 s over, then this frame's 0.1 s";
    // The start counts as the first run and the wrap as the second, so this is the number of runs
    // begun, not of repeats.
    EXPECT_EQ(cinematic->loopCount, 2u);
    EXPECT_TRUE(cinematic->state & kCinLoopedThisFrame);
    // Passing the end asks for a stop only without the loop flag.
    EXPECT_FALSE(cinematic->state & kCinStopRequested);
}

TEST_F(Cinematics, SkipNeedsTheFlagNoPauseAndWithFlagEightAFirstViewing) {
    struct Case {
        uint32_t flags;
        uint32_t pause;
        bool seen;
        bool skipped;
    };
    // In order: no flag, the flag alone, the flag under a pause bit, then kCinSkippableOnceSeen
    // added for an unseen and a seen cinematic. The last two differ only in the played bit, which
    // decides between going on and stopping.
    for (const Case& c : {Case{0, 0, false, false}, Case{kCinSkippable, 0, false, true},
                          Case{kCinSkippable, 0x4, false, false},
                          Case{kCinSkippable | kCinSkippableOnceSeen, 0, false, false},
                          Case{kCinSkippable | kCinSkippableOnceSeen, 0, true, true}}) {
        auto cinematic = Make(c.flags);
        if (c.seen) cinematic->state |= kCinHasBeenPlayed;
        cinematic->RequestStart();
        // Starts the cinematic with the skip input still up, so the press in the next frame meets
        // one that is already playing.
        Frame(*cinematic);
        host.pause = c.pause;
        host.skip = true;
        Frame(*cinematic);
        // Input and pause are released before the check and the third frame, so a stop there can
        // only come from the single press, and the next case begins with a neutral host.
        host.skip = false;
        host.pause = 0;
        EXPECT_EQ((cinematic->state & kCinStopRequested) != 0, c.skipped)
            << "flags " << c.flags << " pause " << c.pause << " seen " << c.seen;
        // Carries out the stop that the skip asked for; a cinematic that was not skipped simply
        // plays on.
        Frame(*cinematic);
        EXPECT_EQ(cinematic->IsPlaying(), !c.skipped);
    }
}

TEST_F(Cinematics, AHeldMessageSlowsTimeOnceAndTheStopRestoresItAtOnce) {
    auto cinematic = Make(0);
    cinematic->RequestStart();
    // Twelve frames of 0.1 s pass the whole span from 0.5 s to 0.8 s and stay well short of the 3
    // s end.
    for (int i = 0; i < 12; ++i)
        Frame(*cinematic);
    ASSERT_EQ(host.scales.size(), 1u) << "the message is held over three frames and arrives once";
    // Speed and duration come from the message text "speed=0.5;duration=1", not from the 0.3 s for
    // which the message is held.
    EXPECT_EQ(host.scales[0], std::make_pair(0.5f, 1.0f));
    EXPECT_TRUE(cinematic->state & kCinSlowMotion);
    // Stopping has to undo the slow motion even without end actions, as the time scale belongs to
    // the whole game and would otherwise outlast the cinematic.
    g_CinematicManager.StopCinematic(*cinematic, false);
    ASSERT_EQ(host.restores.size(), 1u);
    EXPECT_EQ(host.restores[0], 0.0f) << "at once";
    EXPECT_FALSE(cinematic->state & kCinSlowMotion);
}

TEST_F(Cinematics, ASpeedThatIsNotPositiveIsRefused) {
    auto cinematic = Make(0);
    for (const char* text :
         {"StartSlowMotion;speed=0", "StartSlowMotion;speed=abc", "StartSlowMotion;speed=-1"}) {
        CMsgEntCustom message(text, 0.0f, 0.0f);
        // A refused speed still returns 1, because the message was recognised; 0 is kept for text
        // the cinematic does not know, as in the last check. Text that is not a number is refused
        // in the same way as zero.
        EXPECT_EQ(cinematic->OnMsgCustom(nullptr, message), 1) << text;
    }
    EXPECT_TRUE(host.scales.empty());
    EXPECT_FALSE(cinematic->state & kCinSlowMotion);
    CMsgEntCustom other("SomethingElse", 0.0f, 0.0f);
    EXPECT_EQ(cinematic->OnMsgCustom(nullptr, other), 0);
}

TEST_F(Cinematics, AClockDrivenCinematicGoesOnFromItsTimeAfterResync) {
    auto cinematic = Make(kCinClockDriven);
    cinematic->RequestStart();
    Frame(*cinematic);
    Frame(*cinematic);
    Frame(*cinematic);
    const float reached = cinematic->time;
    // Three frames, but the first one starts at time 0, so only two steps of 0.1 s have been
    // counted.
    EXPECT_NEAR(reached, 0.2f, 1e-4f);
    host.clock += 50.0f;                                   // the game was suspended
    // The clock stands at about 150.3 and the time at 0.2, so the start moves to about 150.1. The
    // next update subtracts it and gets 0.2 again; with the old start of 100 it would get 50.3.
    cinematic->clockStart = host.clock - cinematic->time;  // what ResyncClocks does for list-3 clients
    Frame(*cinematic);
    EXPECT_NEAR(cinematic->time, reached, 1e-4f) << "not 50 s further";
}

TEST_F(Cinematics, TheEndFadeGrowsOverTheCheckpointFadeDuration) {
    auto cinematic = Make(kCinFadeToBlackAtEnd);
    oxCinShotRecord shot;
    cinematic->time = 2.0f;  // S 3, D 2: alpha 1 - (3 - 2) / 2
    // The fade is worked out from the cinematic's time within this call, so the test sets the time
    // by hand and does not need to play.
    cinematic->listener.UpdateShot(shot);
    EXPECT_FLOAT_EQ(cinematic->fadeAlpha, 0.5f);
    // The formula gives 1 - (3 - 0.5) / 2 = -0.25 here, which has to be held at 0.
    cinematic->time = 0.5f;
    cinematic->listener.UpdateShot(shot);
    EXPECT_FLOAT_EQ(cinematic->fadeAlpha, 0.0f) << "before S - D";
    host.fadeDuration = 0.0f;  // no end fade rather than a division by zero
    cinematic->time = 2.9f;
    cinematic->listener.UpdateShot(shot);
    EXPECT_FLOAT_EQ(cinematic->fadeAlpha, 0.0f);
    // The first fadeIn value is the length in seconds: 0.125 s into 0.5 s leaves 1 - 0.125 / 0.5 =
    // 0.75. With the checkpoint duration at 0 the end fade adds nothing.
    shot.fadeIn[0] = 0.5f;
    shot.timeInShot = 0.125f;
    cinematic->listener.UpdateShot(shot);
    EXPECT_FLOAT_EQ(cinematic->fadeAlpha, 0.75f) << "the shot's fade-in";
}

// The shot's fade reaches the screen overlay at the manager's pass 4, once, as alpha, red, green and blue
// bytes (each channel x 255, truncated): a quarter into a half-second fade-in from orange, alpha 0.75.
TEST_F(Cinematics, TheShotsFadeReachesTheOverlayAtPassFourOnce) {
    auto cinematic = Make(0);
    oxCinShotRecord shot;
    shot.fadeIn[0] = 0.5f;
    shot.fadeIn[1] = 1.0f;
    shot.fadeIn[2] = 0.5f;
    shot.fadeIn[3] = 0.0f;
    shot.timeInShot = 0.125f;
    cinematic->listener.UpdateShot(shot);
    g_CinematicManager.UpdatePass4();
    // Alpha 0.75 x 255 = 191.25 gives BF, red 1 gives FF, green 0.5 x 255 = 127.5 gives 7F, and
    // blue 0 gives 00. Rounding instead of truncating would turn green into 80.
    EXPECT_EQ(host.overlays, (std::vector<uint32_t>{0xBFFF7F00u}));
    // No UpdateShot came in between, so there is no fade to show and the host is not called.
    g_CinematicManager.UpdatePass4();
    EXPECT_EQ(host.overlays.size(), 1u) << "the fade is asked for again each frame it lasts";
}

// A scene asked for without an id, or with id 0, is none.
TEST_F(Cinematics, ASceneAskedForWithoutAnIdIsNone) {
    auto cinematic = Make(0);
    uint32_t size = 7;
    // The name is given in both calls, so it cannot stand in for a missing id.
    EXPECT_EQ(cinematic->listener.LoadScene("DEMO_SCENE", nullptr, &size), nullptr);
    const uint64_t zero = 0;
    EXPECT_EQ(cinematic->listener.LoadScene("DEMO_SCENE", &zero, &size), nullptr);
}

// A cinematic camera built in place.
class SceneCamera : public CCinematicCamera {
  public:
    // Fills in by hand the fields the tests rely on, since no bank loads this camera.
    explicit SceneCamera(const char* cameraName) {
        classDesc = &CCinematicCamera::s_ClassDesc;
        name = cameraName;
        alwaysValid = 1;
        disableOutOfWorld = 1;
        RuntimeReset();
    }
};

TEST_F(Cinematics, OnlyAChangeOfCameraSwitchesTheViewAndTheStopGivesItBack) {
    TestCamera game("Game", 50);
    // The game's own camera has to be current first, as it is the one the stop must bring back.
    ASSERT_TRUE(g_CameraManager.ActivateCamera(&game, false, -1.0f));
    // Declared before the cinematic, which holds plain pointers to them, so they are destroyed
    // after it.
    SceneCamera first("First"), second("Second");
    auto cinematic = Make(0);
    cinematic->cameras = {&first, &second};
    cinematic->RequestStart();
    Frame(*cinematic);
    oxCinCamState state;
    // Handles count from 1: handle 1 is cameras[0], handle 2 is cameras[1], and 3 lies past the
    // end of this list.
    state.handle = 1;
    state.fov = 90.0f;
    state.TransformType = oxCinCamState::POSITION_HEADING;
    state.position = {1, 2, 3, 1};
    cinematic->listener.UpdateCamera(state);
    // Activation is only a request to the camera manager; a camera frame has to run before the
    // current camera can be compared.
    Frames(1);
    EXPECT_TRUE(g_CameraManager.IsCameraCurrent(&first));
    // The scene gives the field of view in degrees and the camera keeps radians: 90 degrees is pi
    // / 2, about 1.5708.
    EXPECT_NEAR(first.fov, 1.5708f, 1e-4f);
    EXPECT_EQ(first.worldMatrix.r[3].y, 2.0f);
    // ActivateCamera returns false for a camera that is already active, which is used here as
    // proof of who activated it.
    EXPECT_FALSE(g_CameraManager.ActivateCamera(&first, false, -1.0f)) << "active: the listener activated it";
    cinematic->listener.UpdateCamera(state);  // the same camera again changes nothing
    EXPECT_EQ(cinematic->currentCamera, &first);
    state.handle = 2;
    cinematic->listener.UpdateCamera(state);
    Frames(1);
    EXPECT_TRUE(g_CameraManager.IsCameraCurrent(&second));
    state.handle = 3;  // no such camera: nothing
    cinematic->listener.UpdateCamera(state);
    // An unknown handle keeps the last valid camera rather than dropping to none.
    EXPECT_EQ(cinematic->currentCamera, &second);
    g_CinematicManager.StopCinematic(*cinematic, true);
    Frames(1);
    EXPECT_EQ(cinematic->currentCamera, nullptr);
    EXPECT_TRUE(g_CameraManager.IsCameraCurrent(&game));
}

TEST_F(Cinematics, WithFlag0x40EachCameraDrivesStreamingUntilTheStopGivesTheReferenceBack) {
    CEntity hero;
    for (const uint32_t flags : {0u, uint32_t(kCinCameraStreamingReference)}) {
        // Put back for each round, since the previous one leaves a different reference in the
        // host, possibly one to a camera that no longer exists.
        host.streaming = &hero;
        SceneCamera first("First"), second("Second");
        auto cinematic = Make(flags);
        cinematic->cameras = {&first, &second};
        cinematic->RequestStart();
        Frame(*cinematic);
        oxCinCamState state;
        state.handle = 1;
        cinematic->listener.UpdateCamera(state);
        EXPECT_EQ(host.streaming, flags ? &first : &hero) << flags;
        // The second switch must not overwrite the saved reference with the first camera, or the
        // stop would give back that camera instead of the hero.
        state.handle = 2;
        cinematic->listener.UpdateCamera(state);
        EXPECT_EQ(host.streaming, flags ? &second : &hero) << flags;
        // Without the flag a camera that something else made the reference keeps it through the stop.
        if (!flags) host.streaming = &second;
        g_CinematicManager.StopCinematic(*cinematic, true);
        // With the flag the saved hero returns. Without it nothing was saved, so the stop leaves
        // the reference set above alone.
        EXPECT_EQ(host.streaming, flags ? &hero : &second) << flags;
        EXPECT_EQ(cinematic->savedStreamingReference, nullptr);
        // Lets the camera manager process the stop while this round's cameras still exist.
        Frames(1);
    }
}

TEST_F(Cinematics, WithFlag0x80TheInterfacesInCinematicFlagIsSetWhileItPlays) {
    for (const uint32_t flags : {0u, uint32_t(kCinUserInterfaceFlag)}) {
        auto cinematic = Make(flags);
        cinematic->RequestStart();
        Frame(*cinematic);
        ASSERT_TRUE(cinematic->IsPlaying());
        // The flag is read through a global function, so a value left behind would show in the
        // next round; the check after the stop covers that.
        EXPECT_EQ(InCinematicFlag(), flags != 0) << flags;
        g_CinematicManager.StopCinematic(*cinematic, true);
        EXPECT_FALSE(InCinematicFlag()) << flags;
        Frames(1);
    }
}

TEST_F(Cinematics, ACinematicWithoutCameraTakesTheLookInputUnlessTold) {
    CInputConfig* look = reinterpret_cast<CInputConfig*>(&host);  // compared by address only
    for (const uint32_t flags : {0u, uint32_t(kCinKeepDrivingInput)}) {
        // Both the active and the saved input are set, so the value before the start is known and
        // the stop has something to bring back.
        g_CameraManager.drivingInput = g_CameraManager.savedDrivingInput = look;
        auto cinematic = Make(flags);
        cinematic->RequestStart();
        Frame(*cinematic);
        ASSERT_TRUE(cinematic->IsPlaying());
        // The cinematic has no cameras, so taking the input away here is the work of its start and
        // not of a camera switch.
        EXPECT_EQ(g_CameraManager.drivingInput, flags ? look : nullptr) << flags;
        g_CinematicManager.StopCinematic(*cinematic, true);
        EXPECT_EQ(g_CameraManager.drivingInput, look) << flags;
    }
    // These globals still hold the address of the fixture's host, which is about to be destroyed.
    g_CameraManager.drivingInput = g_CameraManager.savedDrivingInput = nullptr;
}

// A cinematic with first-person view parameters hands them to the hero as it starts and gives him his own
// back as it stops, unless flag 0x10000 keeps them; one without any hands nothing.
TEST_F(Cinematics, TheHerosFirstPersonViewTakesTheCinematicsParametersWhileItPlays) {
    CSubjectiveViewParams view;
    for (const uint32_t flags : {0u, uint32_t(kCinKeepSubjectiveView)}) {
        host.views.clear();
        auto cinematic = Make(flags);
        cinematic->props.subjectiveView = &view;
        cinematic->RequestStart();
        Frame(*cinematic);
        ASSERT_TRUE(cinematic->IsPlaying());
        // Exactly one call at the start, with or without the flag, as kCinKeepSubjectiveView
        // matters only at the stop.
        EXPECT_EQ(host.views, std::vector<const CSubjectiveViewParams*>{&view}) << flags;
        g_CinematicManager.StopCinematic(*cinematic, true);
        // Handing over null is how the hero gets his own parameters back, so the list ends with
        // null unless the flag keeps the cinematic's.
        const std::vector<const CSubjectiveViewParams*> expected =
            flags ? std::vector<const CSubjectiveViewParams*>{&view}
                  : std::vector<const CSubjectiveViewParams*>{&view, nullptr};
        EXPECT_EQ(host.views, expected) << flags;
        // The view is a local of this test and not the cinematic's to release, so the pointer is
        // taken out before the cinematic is destroyed.
        cinematic->props.subjectiveView = nullptr;
    }
    host.views.clear();
    auto plain = Make(0);
    plain->RequestStart();
    Frame(*plain);
    g_CinematicManager.StopCinematic(*plain, true);
    EXPECT_TRUE(host.views.empty());
}

TEST_F(Cinematics, TheEndActionsAskForTheChapterAndTheFadeFlagForTheRestart) {
    CEntity chapter;
    auto cinematic = Make(kCinFadeToBlackAtEnd);
    cinematic->props.chapterAtEnd = &chapter;
    cinematic->RequestStart();
    Frame(*cinematic);
    // Set by hand after the update to stand for a partly covered screen. It decides the second
    // argument of the chapter request.
    cinematic->fadeAlpha = 0.5f;
    g_CinematicManager.StopCinematic(*cinematic, true);
    // The restart is asked for with duration 0, not with the host's checkpoint fade of 2 s.
    EXPECT_EQ(host.restarts, std::vector<float>{0.0f});
    ASSERT_EQ(host.chapters.size(), 1u);
    EXPECT_EQ(host.chapters[0].first, &chapter);
    EXPECT_TRUE(host.chapters[0].second) << "the screen was covered";
    // Without end actions (leaving the world, a bank unloading) no chapter is asked for.
    cinematic->props.flags = 0;
    // Works a second time because the cinematic is not play once; the chapter is still set, so
    // only the missing end actions can prevent the request.
    cinematic->RequestStart();
    Frame(*cinematic);
    g_CinematicManager.StopCinematic(*cinematic, false);
    EXPECT_EQ(host.chapters.size(), 1u);
    // The chapter is a local object, so the cinematic lets go of it before both are destroyed.
    cinematic->props.chapterAtEnd = nullptr;
}

TEST_F(Cinematics, AScriptPauseHoldsTheTimeAndTheResumeGoesOnFromIt) {
    auto cinematic = Make(kCinClockDriven);
    // Nothing is playing yet, so the pause must not leave a bit behind that would hold the
    // cinematic once it starts.
    cinematic->ScriptPause();
    EXPECT_FALSE(cinematic->state & kCinPausedByScript) << "only a playing cinematic pauses";
    cinematic->ScriptStart();
    Frame(*cinematic);
    for (int i = 0; i < 5; ++i)
        Frame(*cinematic);
    const float reached = cinematic->time;
    cinematic->ScriptPause();
    // The host's clock runs on by 1 s during these frames although the cinematic's time stands
    // still.
    for (int i = 0; i < 10; ++i)
        Frame(*cinematic);
    EXPECT_FLOAT_EQ(cinematic->time, reached);
    // As the time is derived from the clock, the resume has to move the start by the length of the
    // pause; otherwise the next frame would jump ahead by that second.
    cinematic->ScriptResume();
    Frame(*cinematic);
    EXPECT_NEAR(cinematic->time, reached, 1e-4f) << "the clock does not jump over the pause";
    // Setting the time has the same need: a value written without moving the clock start would be
    // replaced in the next update.
    cinematic->ScriptSetTime(2.0f);
    Frame(*cinematic);
    EXPECT_NEAR(cinematic->time, 2.0f, 1e-4f);
    EXPECT_EQ(cinematic->ScriptLoop(), 1u);
}

TEST_F(Cinematics, AnEntityFindsItsRecordAmongTheEntityConfigs) {
    auto cinematic = Make(0);
    CEntity listed, other;
    CBehavior* endBehavior = reinterpret_cast<CBehavior*>(&other);  // compared by address only
    // The record names the entity, the behavior for it at the end, the property bits and a null
    // last field.
    cinematic->entityRecords = {{&listed, endBehavior, 2, nullptr}};
    // The lookup reads this pointer and count, so both have to follow the vector. Adding to the
    // vector later could move its storage and leave the pointer stale.
    cinematic->records = cinematic->entityRecords.data();
    cinematic->recordCount = 1;
    CCinematicEntityRecord record;
    ASSERT_TRUE(EntityParts().FindCinematicRecord(cinematic.get(), listed, record));
    EXPECT_EQ(record.behavior, endBehavior);
    EXPECT_FALSE(EntityParts().FindCinematicRecord(cinematic.get(), other, record));
    // The first argument is any entity, here a plain one, so its kind has to be checked before it
    // is used as a cinematic.
    EXPECT_FALSE(EntityParts().FindCinematicRecord(&other, listed, record)) << "not a cinematic";
    EXPECT_FALSE(EntityParts().FindCinematicRecord(nullptr, listed, record));
}

TEST_F(Cinematics, StoppingACinematicThatIsNotPlayingDoesNothing) {
    auto cinematic = Make(0);
    g_CinematicManager.StopCinematic(*cinematic, true);
    // Not even the played bit is set, so a stray stop cannot use up a play-once cinematic.
    EXPECT_EQ(cinematic->state, 0u);
}

TEST(CinematicPlayModes, FlagBitsZeroAndOneChooseTheMode) {
    // Bit 0 contributes 4 and bit 1 contributes 2, so 0x3 gives 4 + 2 = 6. Bit 2 has no part in
    // it: 0x7 gives the same as 0x3, and 0x4 the same as 0.
    const std::pair<uint32_t, uint32_t> cases[] = {{0x0, 0}, {0x1, 4}, {0x2, 2},
                                                   {0x3, 6}, {0x7, 6}, {0x4, 0}};
    for (const auto& [flags, mode] : cases)
        EXPECT_EQ(CCinematic::PlayModeOf(flags), mode) << "flags " << flags;
}

TEST_F(Cinematics, ResourcesAreNamesEffectsAndAnimationsByIdAndNothingElse) {
    auto cinematic = Make(0);
    CCinematicSceneListener& listener = cinematic->listener;
    const uint64_t zero = 0, id = 0x4658495800000001ull;
    const char text[] = "CinLookAt Target=door";
    // Messages are created from their text and need no id. A handle of 0 means failure, so a
    // created resource has a nonzero one.
    const uint32_t name = listener.CreateResource(oxResCollection::MSG, text, nullptr, 0);
    ASSERT_NE(name, 0u);
    // This compares addresses, not characters: the caller's pointer itself comes back, so the text
    // must live as long as the handle is used.
    EXPECT_EQ(listener.Resource(name), text) << "the library goes on using the name";
    EXPECT_EQ(listener.CreateResource(oxResCollection::FX, nullptr, &zero, 0), 0u) << "a zero id";
    EXPECT_EQ(listener.CreateResource(oxResCollection::OBJECT, nullptr, &zero, 0), 0u);
    EXPECT_EQ(listener.CreateResource(oxResCollection::FX, nullptr, &id, 0), 0u) << "no bank holds it";
    // Refused although both a name and an id are given, so it is the kind that decides.
    EXPECT_EQ(listener.CreateResource(oxResCollection::REF, "CinCam", &id, 0), 0u) << "references bind";
    // Handle 0 and one past the last created resource are answered with null instead of reading
    // outside the table.
    EXPECT_EQ(listener.Resource(0), nullptr);
    EXPECT_EQ(listener.Resource(name + 1), nullptr);
}

class CinematicEffects : public Cinematics {
  protected:
    // The pool size has to be in the configuration before the pools are created, so existing ones
    // are destroyed first. With room for 32, the sixteen links run out before the pools do.
    CinematicEffects() {
        DestroyAttachmentPools();
        g_GameConfig.System.MaxCarriedFxes = 32;
        CreateAttachmentPools();
    }
    ~CinematicEffects() override { DestroyAttachmentPools(); }

    CFxResource effect;
    FakeFxManager effects;
};

TEST_F(CinematicEffects, SixteenLinksAtMostOnePerKeyAndAnUnreportedKeyIsReleased) {
    auto cinematic = Make(0);
    cinematic->RequestStart();
    Frame(*cinematic);
    ASSERT_TRUE(cinematic->IsPlaying());
    // Seventeen keys reported in one frame: the seventeenth finds no free link.
    for (uint32_t key = 0; key < 17; ++key)
        cinematic->OnEffectEvent(&effect, key, 0.25f, 1, 0.5f, 0, kMat44Identity);
    // The seventeenth event is dropped without starting an effect, so no effect runs that no link
    // could end.
    EXPECT_EQ(effects.effects.size(), 16u);
    EXPECT_FLOAT_EQ(effects.effects[0]->time, 0.75f) << "start time plus time offset";
    // Reported again, a key keeps its link and starts nothing.
    cinematic->OnEffectEvent(&effect, 3, 0.35f, 1, 0.5f, 0, kMat44Identity);
    // The key is what identifies a running effect; the changed start time of 0.35 is ignored.
    EXPECT_EQ(effects.effects.size(), 16u);
    // A frame in which the scene reports none of them releases them all; the next key gets a link again.
    for (CCinematicFxLink& link : cinematic->fxLinks)
        link.used = 0;
    // The loop above clears the marks as a frame without any report would. Links that are still
    // unmarked here end their effect and become free.
    cinematic->ReleaseUnusedFxLinks();
    // All bits set marks a free link, because 0 is a valid key.
    for (const CCinematicFxLink& link : cinematic->fxLinks)
        EXPECT_EQ(link.key, ~0u);
    EXPECT_EQ(effects.effects[0]->stops, 1) << "the effect was ended";
    // Key 16 was turned away while all links were taken; now it gets one.
    cinematic->OnEffectEvent(&effect, 16, 0.0f, 0, 0.0f, 0, kMat44Identity);
    // The fake keeps ended effects in its list, so sixteen old ones and one new make seventeen.
    EXPECT_EQ(effects.effects.size(), 17u);
    // The stop releases what is left.
    g_CinematicManager.StopCinematic(*cinematic, false);
    EXPECT_EQ(effects.Last().stops, 1);
}

TEST_F(CinematicEffects, AnEffectThatDoesNotStartTakesNoLink) {
    auto cinematic = Make(0);
    cinematic->RequestStart();
    Frame(*cinematic);
    // Makes the fake manager decline to start effects. A link taken anyway would block its key,
    // since a known key starts nothing.
    effects.refuse = true;
    cinematic->OnEffectEvent(&effect, 0, 0.0f, 3, 0.0f, 0, kMat44Identity);
    for (const CCinematicFxLink& link : cinematic->fxLinks)
        EXPECT_EQ(link.key, ~0u);
    effects.refuse = false;
    // The same event again now succeeds and takes the first link, so the refusal left no trace and
    // an effect can be retried on a later report.
    cinematic->OnEffectEvent(&effect, 0, 0.0f, 3, 0.0f, 0, kMat44Identity);
    EXPECT_EQ(cinematic->fxLinks[0].key, 0u);
}

}  // namespace
}  // namespace zorva::test
