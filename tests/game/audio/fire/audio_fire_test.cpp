// Fire sounds: reports of burning boxes turned into contributions (size and distance through curves, the
// direction into the accumulator), the turns of a preset's sounds, and the looping source a turn with
// contributions starts and a turn without releases.
#include "game/audio/fire/audio_fire.h"

#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "game/audio/audio_manager_services.h"
#include "game/objects/motions/curve.h"
#include "tests/engine/audio/audio_fixture.h"

namespace zorva::test {
namespace {

// Logs the calls in a single list, so a test can check the order of pipeline, source and
// connection events against each other. It owns the sources it makes and deletes them in its
// destructor, so the sounds using them must be gone by then.
class FireManagerFake final : public IAudioManagerServices {
  public:
    FireManagerFake() { SetAudioManagerServices(this); }
    ~FireManagerFake() override {
        SetAudioManagerServices(nullptr);
        for (oxAudioSourceBase* s : made)
            delete s;
    }
    // One id leads to the curve the test has set, which is null until then; any other id stays
    // unresolved.
    CResource* ResolveCurve(CResourceBank*, uint64_t id) override { return id == 0xC0 ? curve : nullptr; }
    void RegisterController(CAudioController*) override {}
    void UnregisterController(CAudioController*) override {}
    CAudioMixPreset* CurrentMixPreset() override { return nullptr; }
    void SetCurrentMixPreset(CAudioMixPreset*) override {}
    oxAudioModule* GetPipeline(const char* name) override {
        events.push_back(std::string("get ") + name);
        return &pipeline;
    }
    void ReleasePipeline(oxAudioModule*) override { events.push_back("release pipeline"); }
    oxAudioSourceBase* NewSource(oxAudioModule* from, int32_t group) override {
        // The suffix appears when the source is asked for in the fake's own pipeline, which shows
        // that the manager passed on the one it got from GetPipeline.
        events.push_back("new source of group " + std::to_string(group) +
                         (from == &pipeline ? " in SFX_FIRE" : ""));
        made.push_back(new (std::nothrow) oxAudioSourceBase);
        return made.back();
    }
    // Logs the call and links nothing. A test that needs the spatializer to be a real child of a
    // pipeline has to add it itself.
    void ConnectToPipeline(oxAudioModule*, oxAudioModule*) override { events.push_back("connect"); }
    void DisconnectFromPipeline(oxAudioModule*, oxAudioModule*) override { events.push_back("disconnect"); }
    const oxAudioListener& Listener() override { return listener; }

    oxAudioBuffer pipeline{2};
    // Not owned. The test's curve has to exist for as long as a link may use it.
    CResource* curve = nullptr;
    std::vector<std::string> events;
    std::vector<oxAudioSourceBase*> made;
    oxAudioListener listener;
};

// A box of the given full sizes at a centre, axis-aligned.
Mat44 Box(float sx, float sy, float sz, float x, float y, float z) {
    // The first three rows are the box's axes, as long as its full sizes, and the fourth is its
    // centre.
    return {{{sx, 0, 0, 0}, {0, sy, 0, 0}, {0, 0, sz, 0}, {x, y, z, 1}}};
}

// The straight curve y = x from 0 to 1.
struct LinearCurve {
    // The curve points into this object's own arrays, so the object must not be copied or moved: a
    // copy's curve would still use the first object's keys.
    LinearCurve() {
        curve.curve.keys = {2, 2, keys};
        curve.curve.tangentsIn = {2, 2, slope};
        curve.curve.tangentsOut = {2, 2, slope};
    }
    CurvePoint keys[2] = {{0, 0}, {1, 1}};
    // Tangents of slope 1 at both ends keep the line between the keys straight, so a link with
    // this curve hands its input through unchanged within 0 to 1.
    CurvePoint slope[2] = {{1, 1}, {1, 1}};
    CCurve curve;
};

// Holds the sounds itself and lends them to a preset, so that they can be inspected and taken down
// in a known order.
class AudioFireTest : public AudioTest {
  protected:
    void SetUp() override {
        AudioTest::SetUp();
        manager_ = new FireManagerFake;
    }
    void TearDown() override {
        // A sound that still plays gives its source back on the way out: before the manager that made it.
        sounds_.clear();
        delete manager_;
        AudioTest::TearDown();
    }
    // A preset whose sounds the test holds.
    void GiveSounds(CAudioFirePreset& preset, size_t n, float fallOff) {
        // Makes new sounds and drops those of an earlier call. The preset gets a pointer into this
        // vector, which must not be resized while it is lent.
        sounds_ = std::vector<CAudioFireSound>(n);
        for (auto& s : sounds_) {
            s.fallOffDistance.value = fallOff;
            // Group 12 shows up again in the fake's log when a sound makes its source.
            s.wave.group = 12;
        }
        preset.sounds.elements = sounds_.data();
        preset.sounds.count = preset.sounds.capacity = uint32_t(n);
    }
    // To be called before the preset goes out of scope, so that the preset holds no pointer to
    // sounds that belong to the fixture.
    void TakeSounds(CAudioFirePreset& preset) {
        preset.sounds.elements = nullptr;
        preset.sounds.count = preset.sounds.capacity = 0;
    }
    // The gain from the accumulator's first input to the given output. The tests read outputs 0 to
    // 3.
    float Column0(const CAudioFireSound& s, int output) const { return s.accumulator.map.m[output][0]; }

    FireManagerFake* manager_ = nullptr;
    std::vector<CAudioFireSound> sounds_;
};

// One box per zero axis, then a cube of 0.1 that is too small. The fifth has the same size as the
// box accepted at the end, so it is its centre at the origin that rules it out.
TEST_F(AudioFireTest, ABoxWithAZeroAxisOrTooSmallIsIgnored) {
    CAudioFirePreset preset;
    GiveSounds(preset, 1, 100.0f);
    for (const Mat44& box : {Box(0, 1, 1, 0, 0, 5), Box(1, 0, 1, 0, 0, 5), Box(1, 1, 0, 0, 0, 5),
                             Box(0.1f, 0.1f, 0.1f, 0, 0, 5), Box(1, 1, 1, 0, 0, 0)})
        g_AudioFireManager.ReportFire(box, &preset);
    EXPECT_EQ(sounds_[0].contributions, 0);
    g_AudioFireManager.ReportFire(Box(1, 1, 1, 0, 0, 5), &preset);
    EXPECT_EQ(sounds_[0].contributions, 1);
    TakeSounds(preset);
}

// The factor is 1 - d / 10: at 5 it is 0.5, at 9.5 it is 0.05. At 10 it reaches 0 and the fire is
// no longer counted, so the limit itself lies outside.
TEST_F(AudioFireTest, TheDistanceFactorFallsToNothingAtTheFallOffDistance) {
    const struct {
        float d;
        bool counted;
        float factor;
    } cases[] = {{0.0f, true, 1.0f},
                 {5.0f, true, 0.5f},
                 {9.5f, true, 0.05f},
                 {10.0f, false, 0.0f},
                 {20.0f, false, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.d);
        CAudioFireSound sound;
        sound.fallOffDistance.value = 10.0f;
        // Passed in and out: AddFire writes the distance factor into the third entry, which is
        // what is read back below. The 1 placed there beforehand is replaced.
        float quantities[3] = {1, 1, 1};
        sound.AddFire(quantities, c.d, {0, 0, c.d + 1.0f, 0});
        EXPECT_EQ(sound.contributions, c.counted ? 1 : 0);
        if (c.counted) {
            EXPECT_NEAR(quantities[2], c.factor, 1e-6f);
        }
    }
}

TEST_F(AudioFireTest, AReportMeasuresTheDistancePastTheBoxFromTheListener) {
    CAudioFirePreset preset;
    GiveSounds(preset, 1, 10.0f);
    manager_->listener.position = {0, 0, -3, 0};
    LinearCurve linear;
    manager_->curve = &linear.curve;
    CAudioFireLink link;  // the gain follows the distance factor
    // Index 2 is the distance factor among the three quantities. With the straight curve the
    // link's factor equals it, so the accumulated gain shows the distance that ReportFire
    // measured.
    link.scenaricVariable.value = 2;
    link.curve.id = 0xC0;
    link.Resolve(nullptr);
    // The link is a local of this test while the sounds live until TearDown, so it is taken out of
    // the sound again at the end.
    sounds_[0].links.elements = &link;
    sounds_[0].links.count = sounds_[0].links.capacity = 1;
    // The distance past the box's face along the line to its centre, whichever axis that line takes.
    struct Case {
        Mat44 box;
        oxAudioVector towards;  // from the listener to the box's centre
        float factor;           // 1 - d / 10
    };
    const Case cases[] = {
        // A 2 x 1 x 4 box centred 8 in front of the listener: its near face is 6 away, so d = 6.
        {Box(2, 1, 4, 0, 0, 5), {0, 0, 8, 0}, 0.4f},
        // A 4 x 2 x 2 box centred 5 above the listener: its lower face is 4 away, so d = 4.
        {Box(4, 2, 2, 0, 5, -3), {0, 5, 0, 0}, 0.6f},
    };
    for (const Case& c : cases) {
        // Count and matrix both start again, or the second case would be added to the first one's
        // gains.
        sounds_[0].contributions = 0;
        ClearMatrix(&sounds_[0].accumulator);
        g_AudioFireManager.ReportFire(c.box, &preset);
        ASSERT_EQ(sounds_[0].contributions, 1);
        oxAudioChannelRouter expected(1, 4);
        // The expected gains come from the same function the sound uses, so the test fixes its
        // inputs: the direction to the centre, the gain, and 1 - factor, which is 0.6 for the
        // first box and 0.4 for the second.
        AddDirection(&expected, c.towards, c.factor, 1.0f - c.factor, 0);
        for (int o = 0; o < 4; ++o)
            EXPECT_NEAR(Column0(sounds_[0], o), expected.map.m[o][0], 1e-5f)
                << o << " towards y " << c.towards.y;
    }
    sounds_[0].links.elements = nullptr;
    sounds_[0].links.count = sounds_[0].links.capacity = 0;
    TakeSounds(preset);
}

// The link exists from construction on, before any source is made, so a source put into the buffer
// later is already routed through the spatializer.
TEST_F(AudioFireTest, ASoundsBufferFeedsItsSpatializer) {
    CAudioFireSound sound;
    ASSERT_NE(sound.buffer, nullptr);
    ASSERT_NE(sound.spatializer, nullptr);
    EXPECT_EQ(sound.buffer->Parent(), sound.spatializer);
}

// The manager keeps a plain pointer to an active preset, so a preset has to be deactivated before
// it goes.
TEST_F(AudioFireTest, APresetTakesPartWhileActive) {
    CAudioFirePreset preset;
    preset.Activate();
    ASSERT_EQ(g_AudioFireManager.Presets().size(), 1u);
    EXPECT_EQ(g_AudioFireManager.Presets()[0], &preset);
    preset.Deactivate();
    EXPECT_TRUE(g_AudioFireManager.Presets().empty());
}

// Even a fire at distance 0 with full quantities is not counted when no fall-off distance is set.
TEST_F(AudioFireTest, ASoundWithoutFallOffDistanceStaysSilent) {
    CAudioFireSound sound;
    EXPECT_FALSE(sound.HasFallOff());
    float quantities[3] = {1, 1, 1};
    sound.AddFire(quantities, 0.0f, {0, 0, 1, 0});
    EXPECT_EQ(sound.contributions, 0);
}

// A curve through (0, 0), (2, 1), (4, 1) with flat tangents, held by the test.
struct TestCurve {
    // Points into its own arrays, so it must stay where it was made. The curve rises from 0 to 1
    // over the inputs 0 to 2 and stays at 1 up to 4.
    TestCurve() {
        curve.curve.keys = {3, 3, keys};
        curve.curve.tangentsIn = {3, 3, flat};
        curve.curve.tangentsOut = {3, 3, flat};
    }
    CurvePoint keys[3] = {{0, 0}, {2, 1}, {4, 1}};
    CurvePoint flat[3] = {{1, 0}, {1, 0}, {1, 0}};
    CCurve curve;
};

// Resolve samples the curve at 16 points, and Factor reads that table rather than the curve. Over
// the range 0 to 4 the samples lie 4 / 15, about 0.267, apart, so sample 7 is at about 1.867.
TEST_F(AudioFireTest, LinksShapeTheGainThroughTheirCurveTables) {
    TestCurve c;
    manager_->curve = &c.curve;
    CAudioFireLink link;
    link.curve.id = 0xC0;
    link.Resolve(nullptr);
    ASSERT_TRUE(link.tableValid);
    EXPECT_EQ(link.table[0].x, 0.0f);
    EXPECT_EQ(link.table[15].x, 4.0f);
    // The samples spread evenly over the curve's range.
    EXPECT_NEAR(link.table[1].x, 4.0f / 15.0f, 1e-6f);
    EXPECT_NEAR(link.table[14].x, 4.0f * 14.0f / 15.0f, 1e-5f);
    EXPECT_NEAR(link.table[15].y, 1.0f, 1e-5f);
    EXPECT_NEAR(link.Factor(-5.0f), 0.0f, 1e-5f) << "held to the curve's start";
    EXPECT_NEAR(link.Factor(9.0f), 1.0f, 1e-5f) << "held to the curve's end";
    EXPECT_NEAR(link.Factor(link.table[7].x), c.curve.EvaluateAt(link.table[7].x), 1e-6f) << "on a sample";
    // Between two samples: linear between them.
    const float x = 0.5f * (link.table[3].x + link.table[4].x);
    // The exact curve bends between its samples, so the expected value is the mean of the two
    // table entries and not EvaluateAt.
    EXPECT_NEAR(link.Factor(x), 0.5f * (link.table[3].y + link.table[4].y), 1e-6f);
    EXPECT_EQ(link.curveRef.value, &c.curve);
    link.Unresolve();
    EXPECT_FALSE(link.tableValid);
    EXPECT_EQ(link.curveRef.value, nullptr);
    // After Unresolve the factor is the neutral 1, so a link without its curve leaves the sound's
    // gain alone instead of silencing it.
    EXPECT_EQ(link.Factor(1.0f), 1.0f) << "no curve: the gain is kept";
}

// With an input of 0 the curve gives 0, so a single link wrongly applied would silence the sound.
// The gain of 1 at the end therefore proves that all four had no effect.
TEST_F(AudioFireTest, ALinkOutsideItsIndicesIsIgnoredAndAnUnresolvedCurveAppliesOne) {
    TestCurve c;
    manager_->curve = &c.curve;
    CAudioFireSound sound;
    sound.fallOffDistance.value = 100.0f;
    CAudioFireLink links[4];
    for (CAudioFireLink& l : links) {
        l.curve.id = 0xC0;
        l.Resolve(nullptr);
    }
    links[0].scenaricVariable.value = 3;  // no such quantity
    links[1].playbackVariable.value = 1;  // no such playback quantity
    links[2].scenaricVariable.value = -1;
    links[3].curve.id = 0x99;  // never found: factor 1
    // Resolved a second time under an id that finds nothing: the table from the first Resolve must
    // not stay in use.
    links[3].Resolve(nullptr);
    sound.links.elements = links;
    sound.links.count = sound.links.capacity = 4;
    float quantities[3] = {0, 0, 0};  // a curve would give 0 here
    sound.AddFire(quantities, 0.0f, {0, 0, 1, 0});
    EXPECT_EQ(sound.contributions, 1);
    // The largest of the four outputs is compared, so the test does not depend on which one serves
    // this direction.
    float loudest = 0.0f;
    for (int o = 0; o < 4; ++o)
        loudest = std::max(loudest, Column0(sound, o));
    EXPECT_NEAR(loudest, 1.0f, 1e-5f) << "gain 1: every link ignored or neutral";
    sound.links.elements = nullptr;
    sound.links.count = sound.links.capacity = 0;
}

TEST_F(AudioFireTest, TheFootprintCurveScalesTheDirectionsGain) {
    TestCurve c;
    manager_->curve = &c.curve;
    CAudioFireSound sound;
    sound.fallOffDistance.value = 100.0f;
    CAudioFireLink link;
    link.curve.id = 0xC0;
    link.Resolve(nullptr);
    sound.links.elements = &link;
    sound.links.count = sound.links.capacity = 1;
    // The first quantity is the one a link reads by default. At 4 the curve gives 1 and the
    // direction is added at full gain.
    float quantities[3] = {4.0f, 0, 0};  // the footprint at the curve's end: 1
    sound.AddFire(quantities, 0.0f, {0, 0, 3, 0});
    float loudest = 0.0f;
    for (int o = 0; o < 4; ++o)
        loudest = std::max(loudest, Column0(sound, o));
    EXPECT_NEAR(loudest, 1.0f, 1e-5f);
    // Clears the gains but not the count, so the count below covers both calls.
    ClearMatrix(&sound.accumulator);
    quantities[0] = 0.0f;  // at the curve's start: 0
    sound.AddFire(quantities, 0.0f, {0, 0, 3, 0});
    for (int o = 0; o < 4; ++o)
        EXPECT_NEAR(Column0(sound, o), 0.0f, 1e-6f);
    // The second fire added a gain of 0 and still counts as a contribution: counting depends on
    // the distance, not on how loud the links leave the fire.
    EXPECT_EQ(sound.contributions, 2);
    sound.links.elements = nullptr;
    sound.links.count = sound.links.capacity = 0;
}

// Each pass gives one sound of a preset its turn, and reports go to the sound whose turn comes
// next. So within a frame the fires must be reported before UpdatePass3, which starts or releases
// that sound and moves on.
TEST_F(AudioFireTest, TwoSoundsTakeAlternateFramesAndATurnStartsOrReleasesTheLoop) {
    CAudioFireManager& m = g_AudioFireManager;
    EXPECT_EQ(g_ManagerTable[53], &m);
    EXPECT_TRUE(m.RunsWhilePaused());
    m.Init();
    ASSERT_EQ(m.Pipeline(), &manager_->pipeline);
    CAudioFirePreset preset;
    GiveSounds(preset, 2, 100.0f);
    CAudioFirePreset empty;
    // Registered ahead of the other preset, so that a pass that stopped at a preset without sounds
    // would fail the checks that follow.
    m.Register(&empty);
    m.Register(&preset);
    const Mat44 fire = Box(1, 1, 1, 0, 0, 5);
    // Frame 1: the first sound's turn.
    m.ReportFire(fire, &preset);
    m.UpdatePass3();
    EXPECT_EQ(empty.cursor, 0) << "a preset without sounds is skipped";
    ASSERT_NE(sounds_[0].source, nullptr);
    // Kept for frame 3, where the sound clears its own pointer. The fake still owns the source, so
    // its end state can be read.
    oxAudioSourceBase* first = sounds_[0].source;
    // -1 stands for an endless loop: the source plays until a turn without contributions releases
    // it.
    EXPECT_EQ(first->loopCount.load(), -1);
    EXPECT_EQ(first->gain.load(), 1.0f);
    EXPECT_EQ(first->State(), oxAudioPipeEntry::kPlaying);
    EXPECT_EQ(first->Parent(), sounds_[0].buffer);
    // The turn uses up the reports. Without this reset a fire reported once would keep the sound
    // going for good.
    EXPECT_EQ(sounds_[0].contributions, 0);
    // The gathered gains have moved from the accumulator to the spatializer, which keeps them
    // until the sound's next turn.
    EXPECT_GT(sounds_[0].spatializer->map.m[0][0] + sounds_[0].spatializer->map.m[1][0], 0.0f);
    EXPECT_EQ(sounds_[0].accumulator.map.m[0][0], 0.0f) << "the accumulator is cleared";
    // Frame 2: the second sound's turn takes the frame's fires.
    m.ReportFire(fire, &preset);
    // This report reached the second sound, so the first pass has moved the preset on.
    EXPECT_EQ(sounds_[1].contributions, 1);
    m.UpdatePass3();
    EXPECT_NE(sounds_[1].source, nullptr);
    // Frame 3: the first sound's turn without a fire: it goes silent.
    m.UpdatePass3();
    // No report came before this pass, so the sound whose turn it was lets its source go: marked
    // for release, out of the buffer and with no sound data left.
    EXPECT_EQ(sounds_[0].source, nullptr);
    EXPECT_EQ(first->release, 1);
    EXPECT_EQ(first->Parent(), nullptr);
    EXPECT_EQ(first->soundSize, 0u);
    // One disconnect against two connects: the second sound has not had another turn and is still
    // playing.
    EXPECT_EQ(manager_->events,
              (std::vector<std::string>{"get SFX_FIRE", "new source of group 12 in SFX_FIRE", "connect",
                                        "new source of group 12 in SFX_FIRE", "connect", "disconnect"}));
    // The manager is global and holds plain pointers to these local presets, so both must leave
    // before the test returns.
    m.Unregister(&empty);
    m.Unregister(&preset);
    EXPECT_TRUE(m.Presets().empty());
    m.Term();
    EXPECT_EQ(manager_->events.back(), "release pipeline");
    TakeSounds(preset);
}

// Covers the destructor of a sound that is still playing, with no silent turn before it. The
// pipeline is declared outside the block so that it outlives the sound.
TEST_F(AudioFireTest, ALoopingSoundLeavesItsPipelineWhenItGoes) {
    oxAudioBuffer pipeline(2);
    oxAudioSourceBase* source = nullptr;
    {
        CAudioFireSound sound;
        sound.fallOffDistance.value = 10.0f;
        float quantities[3] = {1, 1, 1};
        sound.AddFire(quantities, 0.0f, {1, 0, 0, 0});
        sound.UpdateSound(&pipeline);
        source = sound.source;
        ASSERT_NE(source, nullptr);
        // The child is added under the pipeline's lock. The guard is declared after the sound, so
        // it is destroyed first, and the sound's destructor runs with the lock free again.
        std::lock_guard<oxAudioMutexPC> guard(pipeline.lock);
        pipeline.AddChild(sound.spatializer);
    }
    // Readable after the sound has gone because the fake owns the source.
    EXPECT_EQ(source->release, 1);
    EXPECT_EQ(source->Parent(), nullptr);
}

}  // namespace
}  // namespace zorva::test
