#include "game/postfx/spectral/spectral_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/core/progress/progress_state.h"
#include "game/postfx/setups/video_setups.h"
#include "tests/game/objects/objects_fixture.h"

namespace {

using zorva::test::ItemTree;

class FakeHero : public ISpectralViewHero {
  public:
    bool SpectralViewHeld() override { return held; }
    bool EyesMayClose() override { return mayClose; }
    bool SlotForbidsSpectralView() override { return forbids; }
    bool InitialSpectralViewQuery() override { return false; }
    bool held = false;
    bool mayClose = true;
    bool forbids = false;
};

class FakeSound : public ISpectralSound {
  public:
    bool Create() override {
        valid = true;
        return true;
    }
    bool Valid() const override { return valid; }
    void Release() override { valid = false, ++releases; }
    bool Playing() const override { return playing; }
    void Start() override { playing = true, ++starts; }
    void Stop() override { playing = false; }
    void SetVolume(float v) override { volume = v; }
    void SetPitch(float p) override { pitch = p; }
    bool valid = false;
    bool playing = false;
    int starts = 0;
    int releases = 0;
    float volume = -1.0f;
    float pitch = -1.0f;
};

FakeSound s_full;
FakeSound s_loop;
int s_unnamedLookups = 0;

ISpectralSound* FindSound(uint64_t id, CResourceBank*) {
    if (id == 0) ++s_unnamedLookups;
    return id == 7 ? &s_full : id == 8 ? &s_loop : nullptr;
}

std::string Key(float value, float delay, float reveal, float delayOff, float off) {
    auto f = [](const char* name, float v) {
        return std::string(R"({"name": ")") + name + R"(", "type": "FLOAT", "value": )" + std::to_string(v) +
               "}";
    };
    return R"({"children": [)" + f("SpectroMeterValue", value) + "," + f("DelayBeforeReveal", delay) + "," +
           f("TimeToReveal", reveal) + "," + f("DelayBeforeDisappear", delayOff) + "," +
           f("TimetoDisappear", off) + "]}";
}

class SpectralViewTest : public zorva::test::ObjectModelTest {
  protected:
    SpectralViewTest() {
        frameTime = 0.125f;
        g_ProgressState.spectrometerLevel = 0.0f;
        g_VideoSetupManager.drive = 1;
        s_full = FakeSound();
        s_loop = FakeSound();
        s_unnamedLookups = 0;
        SetSpectralViewFinders({&FindSound, nullptr});
    }
    ~SpectralViewTest() override {
        view.Term();
        SetSpectralViewFinders({});
        g_ProgressState.spectrometerLevel = 0.0f;
    }
    // Mode 2, timetoclose 0.5, and the keys given, then Init.
    void Start(const std::string& keys, const std::string& extra = "") {
        image = ItemTree(R"({"name": "Mode", "type": "SINT32", "value": 2},)"
                         R"({"name": "timetoclose", "type": "FLOAT", "value": 0.5},)"
                         R"({"name": "SpectrometerKeys", "type": "G", "array": true, "values": [)" +
                         keys + "]}" + extra);
        view.Load(nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
        view.Init(nullptr, &hero);
    }
    void Frame() {
        view.Update();
        view.PostUpdate();
    }

    FakeHero hero;
    CSpectralView view;
    std::vector<uint8_t> image;
};

// Holding the input closes the lids in timetoclose, then the key's reveal rises after its delay; the
// post-effects stop being driven from the frame the lids shut; releasing opens them and the reveal falls
// only after "DelayBeforeDisappear".
TEST_F(SpectralViewTest, HeldInputClosesTheLidsThenRevealsAndReleaseReopens) {
    Start(Key(0, 0.25f, 0.5f, 0.25f, 0.5f));
    hero.held = true;
    Frame();
    EXPECT_EQ(view.State(), kSpectralClosing);
    EXPECT_FLOAT_EQ(view.Openness(), 1.0f);
    EXPECT_EQ(g_VideoSetupManager.drive, 1);
    const float openness[4] = {0.75f, 0.5f, 0.25f, 0.0f};
    for (int frame = 2; frame <= 5; ++frame) {
        Frame();
        EXPECT_FLOAT_EQ(view.Openness(), openness[frame - 2]) << "frame " << frame;
    }
    EXPECT_EQ(view.State(), kSpectralClosed);
    EXPECT_EQ(g_VideoSetupManager.drive, 0);
    EXPECT_FALSE(view.IsActive());
    const float reveal[5] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    for (int frame = 6; frame <= 10; ++frame) {
        Frame();
        EXPECT_FLOAT_EQ(view.Eyes().spectralReveal, reveal[frame - 6]) << "frame " << frame;
        EXPECT_EQ(g_VideoSetupManager.drive, 0);
    }
    EXPECT_TRUE(view.IsActive());
    EXPECT_FLOAT_EQ(view.Reveal(), 1.0f);
    EXPECT_TRUE(view.Outputs().driven);

    hero.held = false;
    Frame();
    EXPECT_EQ(view.State(), kSpectralOpening);
    EXPECT_FLOAT_EQ(view.Eyes().eyelidsOpening, 1.0f);
    EXPECT_EQ(g_VideoSetupManager.drive, 1);
    EXPECT_FALSE(view.IsActive());
    EXPECT_FLOAT_EQ(view.Openness(), 1.0f);
    // Two frames of delay (0.25 s), then 0.125 / 0.5 a frame.
    const float falling[4] = {1.0f, 0.75f, 0.5f, 0.25f};
    for (float expected : falling) {
        Frame();
        EXPECT_FLOAT_EQ(view.Eyes().spectralReveal, expected);
    }
    EXPECT_EQ(view.State(), kSpectralOpen);
    EXPECT_NE(sink.texts.end(), std::find(sink.texts.begin(), sink.texts.end(),
                                          "Spectral view: eyes closed (spectrometer 0.00)\n"));
}

// An object whose descriptor forbids the view keeps the lids open while the input is held.
TEST_F(SpectralViewTest, AForbiddingObjectInASlotKeepsTheLidsOpen) {
    Start(Key(0, 0, 0.5f, 0, 0));
    hero.held = hero.forbids = true;
    for (int i = 0; i < 8; ++i)
        Frame();
    EXPECT_EQ(view.State(), kSpectralOpen);
    EXPECT_FLOAT_EQ(view.Eyes().eyelidsOpening, 1.0f);
    EXPECT_FLOAT_EQ(view.Openness(), 1.0f);
    EXPECT_EQ(g_VideoSetupManager.drive, 1);
}

// The full-reveal sound starts on the one frame on which the reveal crosses "FullRevealSoundStart".
TEST_F(SpectralViewTest, TheFullRevealSoundStartsOnceWhenTheRevealCrossesItsStart) {
    Start(Key(0, 0, 0.5f, 0, 0), R"(, {"name": "SpectralFullRevealSound", "type": "UINT64", "value": 7},)"
                                 R"({"name": "FullRevealSoundStart", "type": "FLOAT", "value": 0.5})");
    hero.held = true;
    int startedAt = -1;
    for (int frame = 1; frame <= 12; ++frame) {
        Frame();
        if (s_full.starts && startedAt < 0) startedAt = frame;
        s_full.playing = false;  // a short sound: over by the next frame
    }
    // Closed at frame 5; reveal 0.25 at 6, 0.5 at 7.
    EXPECT_EQ(startedAt, 7);
    EXPECT_EQ(s_full.starts, 1);
    view.Term();
    EXPECT_EQ(s_full.releases, 1);
}

// The loop follows the reveal, at the eyes-open factor while the lids are more than half open, and stops
// once nothing is revealed.
TEST_F(SpectralViewTest, TheLoopSoundRisesWithTheDrawnRevealAndStopsAtZero) {
    Start(Key(0, 0, 0, 0, 0), R"(, {"name": "SpectralRevealSoundLoop", "type": "UINT64", "value": 8})");
    view.SetSpectralDrawn(true);
    hero.held = true;
    for (int frame = 1; frame <= 6; ++frame)
        Frame();
    // Frame 6: reveal 1 at once; loop volume 0 + (1 - 0) x 0.125 x 2.
    EXPECT_FLOAT_EQ(view.LoopVolume(), 0.25f);
    EXPECT_TRUE(s_loop.playing);
    EXPECT_FLOAT_EQ(s_loop.volume, 0.25f);
    EXPECT_FLOAT_EQ(s_loop.pitch, 1.0f);
    hero.held = false;
    Frame();  // opening, the lids open: target 0.5 x 1
    EXPECT_FLOAT_EQ(view.LoopVolume(), 0.25f + (0.5f - 0.25f) * 0.25f);
    Frame();  // the reveal falls at once to 0
    EXPECT_FALSE(s_loop.playing);
    EXPECT_FLOAT_EQ(view.LoopVolume(), 0.0f);
}

// The key in force is the last one at or below the spectrometer; below every key the first; the keys are
// sorted stably at Init.
TEST_F(SpectralViewTest, TheKeyIsTheLastAtOrBelowTheSpectrometerOrTheFirst) {
    Start(Key(20, 3, 0, 0, 0) + "," + Key(10, 1, 0, 0, 0) + "," + Key(10, 2, 0, 0, 0));
    const struct {
        float meter;
        float delay;
    } cases[] = {{0, 1}, {10, 2}, {15, 2}, {20, 3}, {99, 3}};
    for (const auto& c : cases) {
        g_ProgressState.spectrometerLevel = c.meter;
        Frame();
        ASSERT_NE(view.CurrentKey(), nullptr);
        EXPECT_FLOAT_EQ(view.CurrentKey()->delayBeforeReveal, c.delay) << c.meter;
    }
}

// Without keys the reveal is 1 whenever the lids are shut; Mode 0 keeps everything open and dark.
TEST_F(SpectralViewTest, NoKeysRevealFullyAndModeZeroDoesNothing) {
    Start("");
    hero.held = true;
    for (int i = 0; i < 6; ++i)
        Frame();
    EXPECT_FLOAT_EQ(view.Reveal(), 1.0f);
    view.Eyes().mode = 0;
    Frame();
    EXPECT_FLOAT_EQ(view.Eyes().spectralReveal, 0.0f);
    EXPECT_FLOAT_EQ(view.Eyes().eyelidsOpening, 1.0f);
    EXPECT_FLOAT_EQ(view.Openness(), 1.0f);
    EXPECT_FALSE(view.IsActive());
}

// Unread keys take the reader's defaults; an unread view keeps the constructor's.
TEST(SpectralViewParams, ReaderAndConstructorDefaults) {
    CSpectralViewParams built;
    EXPECT_FLOAT_EQ(built.blurMinSpread, 1.0f);
    EXPECT_FLOAT_EQ(built.blurMaxSpread, 1.0f);
    EXPECT_FLOAT_EQ(built.radialMaxSpread, 0.4f);
    EXPECT_FLOAT_EQ(built.blurredBlendFactor, 1.0f);
    std::vector<uint8_t> image = ItemTree(R"({"name": "Mode", "type": "FLOAT", "value": 1.0})");
    CSpectralViewParams read;
    read.Read(oxXMBNode::InitFromBuffer(image.data(), image.size()));
    EXPECT_EQ(read.mode, 1);
    EXPECT_FLOAT_EQ(read.blurMinSpread, 0.5f);
    EXPECT_FLOAT_EQ(read.blurMaxSpread, 1.2f);
    EXPECT_FLOAT_EQ(read.radialMaxSpread, 0.2f);
    EXPECT_FLOAT_EQ(read.blurredBlendFactor, 2.0f);
    EXPECT_TRUE(read.keys.empty());
}

// The effect's nodes at full reveal with the reader's defaults.
TEST_F(SpectralViewTest, TheEffectNodesAreDrivenFromTheParameters) {
    image = ItemTree(R"({"name": "BlurredBlendFactor", "type": "FLOAT", "value": 2.0})");
    view.Load(nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
    view.Init(nullptr, &hero);
    hero.held = true;
    for (int i = 0; i < 6; ++i)
        Frame();
    const SSpectralViewOutputs& o = view.Outputs();
    ASSERT_TRUE(o.driven);
    EXPECT_FLOAT_EQ(o.radialSpread, 0.1f * 0.1f);  // reveal 1: the minimal spread
    EXPECT_EQ(o.radialPassNumber, 4);
    EXPECT_EQ(o.blurPassNumber, 1);
    EXPECT_FLOAT_EQ(o.destIntensity, 2.0f);
    EXPECT_EQ(o.blendDest, 6);
    EXPECT_EQ(o.isIntensityDest, 1);
    EXPECT_FLOAT_EQ(o.sourceIntensity, 1.0f);
    EXPECT_EQ(o.isIntensitySrc, 0);
    EXPECT_GE(o.blurSampleSpread, 0.5f);
    EXPECT_LE(o.blurSampleSpread, 1.2f);
}

// Linear pieces between the points, clamped at both ends; coincident points give the left value.
TEST(SpectralCurve, EvaluatesLinearlyAndCoincidentPointsGiveTheLeftValue) {
    SSpectralCurve curve;
    for (int i = 0; i < SSpectralCurve::kPoints; ++i)
        curve.points[i] = {i < 2 ? 1.0f : 3.0f, i == 0 ? 5.0f : 10.0f};
    curve.points[1] = {1.0f, 7.0f};
    curve.points[2] = {3.0f, 9.0f};
    EXPECT_FLOAT_EQ(curve.Evaluate(-1.0f), 5.0f);
    EXPECT_FLOAT_EQ(curve.Evaluate(2.0f), 8.0f);
    EXPECT_FLOAT_EQ(curve.Evaluate(5.0f), 9.0f);
}

// Mode 2: the press sets the glow to 1 and it rises while the lids are open, falls while they are shut,
// and the release sets it to 0; no sound id named, no sound looked up.
TEST_F(SpectralViewTest, TheGlowFollowsThePressTheLidsAndTheRelease) {
    Start(Key(0, 0, 0.5f, 0, 0));
    EXPECT_EQ(s_unnamedLookups, 0);
    view.Eyes().glow = 0.5f;
    hero.held = true;
    Frame();  // press: 1, then open: + 0.125
    EXPECT_FLOAT_EQ(view.Eyes().glow, 1.125f);
    for (int frame = 2; frame <= 6; ++frame)
        Frame();  // closing leaves the glow; closed at 5, then falls 0.125 at 6
    EXPECT_FLOAT_EQ(view.Eyes().glow, 1.0f);
    hero.held = false;
    Frame();  // release: 0, then the closed state's fall, clamped at -1 only below it
    EXPECT_FLOAT_EQ(view.Eyes().glow, -0.125f);
}

// Mode 1: the press clears the glow, which then rises while the lids are open; a new Init opens the lids
// the view left shut.
TEST_F(SpectralViewTest, ModeOneClearsTheGlowOnThePressAndInitOpensShutLids) {
    image = ItemTree(R"({"name": "Mode", "type": "SINT32", "value": 1})");
    view.Load(nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
    view.Init(nullptr, &hero);
    EXPECT_FLOAT_EQ(view.Eyes().glow, 0.0f);
    view.Eyes().glow = 0.7f;
    hero.held = true;
    Frame();
    EXPECT_FLOAT_EQ(view.Eyes().glow, 0.125f);
    for (int frame = 2; frame <= 5; ++frame)
        Frame();
    ASSERT_EQ(view.State(), kSpectralClosed);
    view.Init(nullptr, &hero);
    EXPECT_EQ(view.State(), kSpectralOpen);
    EXPECT_FLOAT_EQ(view.Eyes().eyelidsOpening, 1.0f);
}

// A destination factor of 0 or less composites at intensity 1 without the blend; with the reveal at 0
// the radial spread is the maximal one.
TEST_F(SpectralViewTest, WithoutRevealTheRadialSpreadIsMaximalAndAZeroDestinationFactorIsOne) {
    image = ItemTree(R"({"name": "BlurredBlendFactor", "type": "FLOAT", "value": 0.0})");
    view.Load(nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
    view.Init(nullptr, &hero);
    hero.held = true;
    Frame();
    const SSpectralViewOutputs& o = view.Outputs();
    ASSERT_TRUE(o.driven);
    EXPECT_FALSE(o.active);
    EXPECT_FLOAT_EQ(o.radialSpread, (0.1f + (0.2f - 0.1f)) * 0.1f);
    EXPECT_FLOAT_EQ(o.blurSampleSpread, 0.5f);
    EXPECT_FLOAT_EQ(o.destIntensity, 1.0f);
    EXPECT_EQ(o.blendDest, 0);
    EXPECT_EQ(o.isIntensityDest, 0);
}

}  // namespace
