// Ambience tracks driven by a scripted generator: the wave draw, silences, play counts, fade-out
// scheduling, placement around the listener and the paused clock; the track reader's kinds; the ambience
// manager's list and pass.
#include "game/audio/ambience/ambience_track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "engine/audio/codec.h"
#include "engine/audio/spatial.h"
#include "game/audio/ambience/ambience_manager.h"
#include "game/audio/audio_manager_services.h"
#include "game/objects/resource.h"
#include "tests/engine/audio/audio_fixture.h"
#include "tools/content/data/wav_writer.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace zorva::test {
namespace {

// The draws the tracks get, in turn, from the start again after the last.
std::vector<int32_t> g_script{16384};
// Counts on without wrapping; Scripted() brings it into range. After a test swaps in a list of
// several draws it must set this back to 0, or the list starts somewhere in its middle. A list of
// one draw needs no reset.
size_t g_next = 0;
// Takes g_next modulo the list's size, so a list of one value is a constant draw and {0, 32767}
// alternates. The list must hold at least one value, as the modulo would otherwise divide by zero.
int32_t Scripted() {
    const int32_t value = g_script[g_next % g_script.size()];
    ++g_next;
    return value;
}

// Stands in for the audio manager from construction to destruction and logs what the tracks ask of
// it. Every pipeline request gets the same buffer, so the logged names, not the pointers, tell the
// pipelines apart.
class AmbienceManagerFake final : public IAudioManagerServices {
  public:
    AmbienceManagerFake() { SetAudioManagerServices(this); }
    ~AmbienceManagerFake() override { SetAudioManagerServices(nullptr); }
    CResource* ResolveCurve(CResourceBank*, uint64_t) override { return nullptr; }
    void RegisterController(CAudioController*) override {}
    void UnregisterController(CAudioController*) override {}
    CAudioMixPreset* CurrentMixPreset() override { return nullptr; }
    void SetCurrentMixPreset(CAudioMixPreset*) override {}
    oxAudioModule* GetPipeline(const char* name) override {
        pipelines.push_back(std::string("plain ") + name);
        return &pipeline;
    }
    oxAudioModule* GetSpatialPipeline(const char* name) override {
        pipelines.push_back(std::string("spatial ") + name);
        return &pipeline;
    }
    // Goes into the same list as the requests, so one comparison checks both the order of requests
    // and that each pipeline was given back.
    void ReleasePipeline(oxAudioModule*) override { pipelines.push_back("released"); }
    // The fake keeps ownership of the source. A test can therefore still read a source's parent
    // and release flag after the track has let go of it.
    oxAudioSourceBase* NewSource(oxAudioModule*, int32_t group) override {
        groups.push_back(group);
        made.push_back(new (std::nothrow) oxAudioSourceBase);
        return made.back();
    }
    oxAudioSourceSpatial* NewSpatialSource(oxAudioModule*, int32_t group) override {
        groups.push_back(group);
        auto* source = new (std::nothrow) oxAudioSourceSpatial;
        made.push_back(source);
        return source;
    }
    const oxAudioListener& Listener() override { return listener; }
    // This is the clock that the tracks' timers run on. The number passed to Update is a gain
    // multiplier, not a time.
    float FrameStep() override { return step; }
    void UpdateAmbience(CAudioAmbience* ambience) override { updated.push_back(ambience); }

    // Must run while no track is going to touch its source again. The list is emptied too, so a
    // second call deletes nothing twice.
    void FreeSources() {
        for (oxAudioSourceBase* s : made)
            delete s;
        made.clear();
    }
    oxAudioBuffer pipeline{2};
    std::vector<std::string> pipelines;
    std::vector<int32_t> groups;
    std::vector<oxAudioSourceBase*> made;
    std::vector<CAudioAmbience*> updated;
    oxAudioListener listener;
    // Seconds per Update: ten updates make a second. A test sets it to 0 to stand for a paused
    // clock.
    float step = 0.1f;
};

class AmbienceTrackTest : public AudioTest {
  protected:
    // The codecs and the fake must be in place before a test body makes a track, because a track
    // asks for its pipeline when it is constructed. The default draw of 16384 lies in the middle
    // of the range 0 to 32767.
    void SetUp() override {
        AudioTest::SetUp();
        codecs_ = new (std::nothrow) oxAudioCodecManager;
        oxAudioRegisterCodecs(codecs_);
        g_oxAudio.codecManager = codecs_;
        manager_ = new AmbienceManagerFake;
        g_script = {16384};
        g_next = 0;
        SetAmbienceRand(&Scripted);
    }
    // Undoes SetUp step by step: the sources go while the fake that lists them still exists, and
    // the global codec pointer is cleared before the codecs are deleted.
    void TearDown() override {
        // The generator hook is global, so it is taken out here to keep later tests off this
        // file's script.
        SetAmbienceRand(nullptr);
        manager_->FreeSources();
        delete manager_;
        g_oxAudio.codecManager = nullptr;
        delete codecs_;
        AudioTest::TearDown();
    }
    // Waves held by the test, handed to the track's array (which the track does not free).
    void GiveWaves(CAmbienceTrack& track, std::vector<float> weights) {
        // Replaces the waves of an earlier call. A track still pointing at those would be left
        // with a dangling array, which is why tests that loop over cases call TakeWaves at the end
        // of each round.
        waves_ = std::vector<CAmbienceWave>(weights.size());
        for (size_t i = 0; i < weights.size(); ++i) {
            waves_[i].randomness.value = weights[i];
            // Wave 0 gets group 7, wave 1 group 8 and so on, so a logged group tells which wave a
            // source was made for.
            waves_[i].wave.group = int32_t(7 + i);
        }
        track.waves.elements = waves_.empty() ? nullptr : waves_.data();
        track.waves.count = track.waves.capacity = uint32_t(waves_.size());
    }
    // Leaves the track with an empty array, so that neither Stop nor the destructor can reach into
    // waves_, which belongs to the test.
    void TakeWaves(CAmbienceTrack& track) {
        track.waves.elements = nullptr;
        track.waves.count = track.waves.capacity = 0;
    }
    // The wave ends as the mixer would end it.
    static void End(CAmbienceTrack& track) { track.source->state = oxAudioPipeEntry::kStopped; }

    oxAudioCodecManager* codecs_ = nullptr;
    // Owned by the fixture. A test may delete it and install another, but TearDown calls into it
    // and needs one to be there.
    AmbienceManagerFake* manager_ = nullptr;
    std::vector<CAmbienceWave> waves_;
};

// The generator returns 16384 for each draw, so the alternation cannot come from the numbers; it
// comes from what the track remembers of its last wave. Even a weight of 0 gets its turn after the
// wave of weight 100.
TEST_F(AmbienceTrackTest, WeightsOfOneHundredAndZeroWithoutSilenceAlternate) {
    CAmbienceTrackAmbiance track;
    GiveWaves(track, {100.0f, 0.0f});
    track.Start(nullptr);
    // Start has made one source already, before any wave is drawn, and took the group from the
    // first array entry.
    EXPECT_EQ(manager_->groups, std::vector<int32_t>{7}) << "the first wave's group";
    std::vector<int32_t> played;
    for (int frame = 0; frame < 4; ++frame) {
        track.Update(1.0f);
        EXPECT_EQ(track.source->State(), oxAudioPipeEntry::kPlaying);
        played.push_back(track.lastIndex);
        // Without this the wave would still be playing in the next round, and the update would
        // keep it instead of drawing the other one.
        End(track);
    }
    EXPECT_EQ(played, (std::vector<int32_t>{0, 1, 0, 1}));
    TakeWaves(track);
    track.Stop(nullptr);
}

// A track that avoids repeating its last wave must still repeat when there is no other. The middle
// update checks that a playing wave is left alone, the last that the restart needs no extra frame.
TEST_F(AmbienceTrackTest, OneWaveReplaysInTheFrameItEnds) {
    CAmbienceTrackAmbiance track;
    GiveWaves(track, {100.0f});
    track.Start(nullptr);
    track.Update(1.0f);
    ASSERT_EQ(track.source->State(), oxAudioPipeEntry::kPlaying);
    track.Update(1.0f);
    EXPECT_EQ(track.source->State(), oxAudioPipeEntry::kPlaying);
    End(track);
    track.Update(1.0f);
    EXPECT_EQ(track.source->State(), oxAudioPipeEntry::kPlaying);
    EXPECT_EQ(track.lastIndex, 0);
    TakeWaves(track);
    track.Stop(nullptr);
}

TEST_F(AmbienceTrackTest, NoWavesAndNoSilenceNeverPlays) {
    CAmbienceTrackAmbiance track;
    track.Start(nullptr);
    // The lowest, middle and highest draw: whatever the generator gives, an empty track must find
    // nothing to play. A lastIndex of -1 means that no wave has been picked.
    for (int32_t r : {0, 16384, 32767}) {
        g_script = {r};
        track.Update(1.0f);
        EXPECT_EQ(track.source->State(), oxAudioPipeEntry::kStopped);
        EXPECT_EQ(track.silenceTimer, 0.0f);
        EXPECT_EQ(track.lastIndex, -1);
    }
    track.Stop(nullptr);
}

// Two draws are used: 0 lands on the silence rather than on the wave, then 32767 gives its length,
// 2 + (4 - 2) * 1 = 4 seconds.
TEST_F(AmbienceTrackTest, ASilenceLastsItsRangeAndNeverFollowsASilence) {
    CAmbienceTrackAmbiance track;
    GiveWaves(track, {100.0f});
    track.silence.min = 2.0f;
    track.silence.max = 4.0f;
    track.Start(nullptr);
    g_script = {0, 32767};  // the lowest draw (a silence may follow the start), then the longest silence
    g_next = 0;
    track.Update(1.0f);
    EXPECT_EQ(track.lastIndex, -1);
    EXPECT_FLOAT_EQ(track.silenceTimer, 4.0f);
    // From here each draw is the lowest, the one that chose a silence above. If a silence could
    // follow a silence, the track would start another one when this one runs out.
    g_script = {0};
    // The update that drew the silence took nothing off the timer, so 39 steps of 0.1 s leave
    // about 0.1 s of the 4 s.
    for (int frame = 0; frame < 39; ++frame)
        track.Update(1.0f);
    EXPECT_EQ(track.source->State(), oxAudioPipeEntry::kStopped) << "still silent after 3.9 s";
    // The fortieth step brings the timer to about zero. The second update leaves room for the
    // rounding that repeated subtraction of 0.1 builds up.
    track.Update(1.0f);
    track.Update(1.0f);
    EXPECT_EQ(track.source->State(), oxAudioPipeEntry::kPlaying) << "the lowest draw, and still no silence";
    EXPECT_EQ(track.lastIndex, 0);
    TakeWaves(track);
    track.Stop(nullptr);
}

// The silence has a weight of 1000 against 200 for the two waves, and a draw of 0 would land on it
// if it counted. With a range of 0 to 0 it must stay out of the draw, so wave 0 is taken.
TEST_F(AmbienceTrackTest, WithoutASilenceRangeNoSilenceIsDrawn) {
    CAmbienceTrackAmbiance track;
    GiveWaves(track, {100.0f, 100.0f});
    track.silenceRandomness.value = 1000.0f;
    track.Start(nullptr);
    g_script = {0};
    track.Update(1.0f);
    EXPECT_EQ(track.lastIndex, 0);
    EXPECT_EQ(track.source->State(), oxAudioPipeEntry::kPlaying);
    TakeWaves(track);
    track.Stop(nullptr);
}

TEST_F(AmbienceTrackTest, WeightsBelowZeroAreNeverDrawnAboveTheTotal) {
    CAmbienceTrackAmbiance track;
    GiveWaves(track, {-100.0f, -100.0f});
    track.Start(nullptr);
    // The highest draw, with weights that add up to -200. PickWave is called directly, so its null
    // result can be checked without the rest of Update.
    g_script = {32767};
    g_next = 0;
    EXPECT_EQ(track.PickWave(), nullptr);
    EXPECT_EQ(track.lastIndex, -1);
    TakeWaves(track);
    track.Stop(nullptr);
}

// Finders that know one "Fx" resource, led by a sound of group 9.
class OneFx final : public IAudioRecordFinders {
  public:
    OneFx() { SetAudioRecordFinders(this); }
    ~OneFx() override { SetAudioRecordFinders(nullptr); }
    CResource* FindController(const CResourceBank*, uint64_t) override { return nullptr; }
    // Knows the single id 0xF0; any other id gives null, as for a resource that does not exist.
    CResource* FindByHashInGroupChain(const CResourceBank*, uint64_t id) override {
        return id == 0xF0 ? &fx : nullptr;
    }
    void* FindRouting(const CResourceBank*, uint64_t) override { return nullptr; }
    // Gives the same answer for any resource. Its 9 is the group that resolving must copy into the
    // wave, and it differs from the 7 that GiveWaves sets.
    bool EffectFirstNode(const CResource*, FirstNode* out) override {
        *out = {AudioSoundTypeId(), 9, &fx, 10};
        return true;
    }
    CResource fx;
};

// Resolve has to come before Start: the source takes its group from the first wave at that moment,
// and would be made for group 7 instead of 9. Unresolve drops the resource pointer again, checked
// while the track still has its source.
TEST_F(AmbienceTrackTest, ResolvingATrackResolvesItsWaves) {
    OneFx finders;
    CAmbienceTrackSfx track;
    GiveWaves(track, {100.0f});
    waves_[0].wave.id = 0xF0;
    track.Resolve(nullptr);
    EXPECT_EQ(waves_[0].wave.resolved, &finders.fx);
    EXPECT_EQ(waves_[0].wave.group, 9);
    track.Start(nullptr);
    EXPECT_EQ(manager_->groups, std::vector<int32_t>{9}) << "the source is made for the first wave's group";
    track.Unresolve();
    EXPECT_EQ(waves_[0].wave.resolved, nullptr);
    TakeWaves(track);
    track.Stop(nullptr);
}

TEST_F(AmbienceTrackTest, ATrackMadeWithoutAnAudioManagerHoldsNoPipeline) {
    // Deleting the fake unregisters it, so both tracks are constructed with no manager to ask for
    // a pipeline.
    delete manager_;
    manager_ = nullptr;
    {
        CAmbienceTrackAmbiance bed;
        CAmbienceTrackSfx sfx;
        bed.Start(nullptr);
        EXPECT_EQ(bed.source, nullptr);
        // Must cope with the missing source, since Start could not make one.
        bed.Update(1.0f);
    }
    // Made after the block, so the tracks' destructors also run without a manager and must not try
    // to release a pipeline. TearDown needs the new one.
    manager_ = new AmbienceManagerFake;
}

// The bounds are given as 3 and 1 and must be read as 1 to 3 plays. The result is the number of
// repeats after the first play: draw 0 gives 1 play and 0 loops, 16384 gives 2 and 1, 32767 gives
// 3 and 2.
TEST_F(AmbienceTrackTest, PlayCountBoundsAreOrderedFirst) {
    CAmbienceWave wave;
    wave.playCountMin.value = 3;
    wave.playCountMax.value = 1;
    const struct {
        int32_t rand;
        int32_t loops;
    } cases[] = {{0, 0}, {16384, 1}, {32767, 2}};
    for (const auto& c : cases) {
        g_script = {c.rand};
        EXPECT_EQ(RandomPlayCount(wave), c.loops) << c.rand;
    }
}

// The bounds are given as 5 and 1. Draw 0 must give the smaller one and 32767 the larger one
// exactly, so both ends of the range can be reached.
TEST_F(AmbienceTrackTest, RandomInRangeOrdersItsBounds) {
    CAudioPropertyList list;
    CAudioPropRange range(list, "R", 5.0f, 1.0f);
    g_script = {0};
    EXPECT_FLOAT_EQ(RandomInRange(range), 1.0f);
    g_script = {32767};
    EXPECT_FLOAT_EQ(RandomInRange(range), 5.0f);
}

// A half-second wave at 22050 Hz, and a track of it with the given fade-out.
struct FadeCase {
    // Seconds, set as both ends of the track's range.
    float fadeOut;
    float pitch;  // semitones
    // The expected fadeOutDelay: seconds from the wave's start to the start of its fade.
    float delay;
    // The expected fadeOutTime: the fade's length in seconds after it has been cut to fit.
    float time;
};

TEST_F(AmbienceTrackTest, AFadeOutIsScheduledBeforeTheWavesEndUnlessItIsAsLongAsTheWave) {
    WaveSpec spec;
    // 11025 samples at 22050 Hz last 0.5 s. With a fade-out of 0.2 s the delay is 0.5 - 0.2 = 0.3
    // s; a fade-out of 1 s is cut to 0.5 s, which leaves no delay.
    spec.samples.assign(11025, 1000);
    // The waves keep a plain pointer into these bytes, so the vector has to outlive every track of
    // the loop.
    const std::vector<uint8_t> file = WriteWave(spec);
    const FadeCase cases[] = {
        {0.2f, 0.0f, 0.3f, 0.2f},   // 0.5 s: the fade starts 0.3 s in
        {1.0f, 0.0f, 0.0f, 0.5f},   // as long as the wave or more: cut to it, delay 0
        {0.5f, 12.0f, 0.5f, 0.5f},  // an octave up: the length is multiplied by the pitch factor
        {0.0f, 0.0f, 0.0f, 0.0f},   // no fade-out: nothing scheduled
    };
    for (const FadeCase& c : cases) {
        SCOPED_TRACE(c.fadeOut);
        CAmbienceTrackAmbiance track;
        GiveWaves(track, {100.0f});
        waves_[0].wave.soundData = file.data();
        waves_[0].wave.soundBytes = uint32_t(file.size());
        // Equal ends make the value independent of the draw, so the script needs no care here.
        track.fadeOut.min = track.fadeOut.max = c.fadeOut;
        track.pitch.min = track.pitch.max = c.pitch;
        track.Start(nullptr);
        track.Update(1.0f);
        // The schedule is computed from the wave's length, so the times below mean nothing unless
        // the file was read with all its frames.
        ASSERT_EQ(track.source->frameCount, 11025);
        EXPECT_NEAR(track.fadeOutTime, c.time, 1e-5f);
        EXPECT_NEAR(track.fadeOutDelay, c.delay, 1e-5f);
        EXPECT_NEAR(track.source->pitch.load(), std::exp2(c.pitch / 12.0f), 1e-6f);
        for (int frame = 0; frame < 2; ++frame)
            track.Update(1.0f);
        EXPECT_NE(track.source->pendingAction, oxAudioPipeEntry::kActionStop) << "0.2 s in: no stop yet";
        for (int frame = 0; frame < 4; ++frame)
            track.Update(1.0f);
        // Six steps of 0.1 s have passed since the wave started, so delays of 0.3 and 0.5 s have
        // run out and asked for a stop. A delay of 0 means that nothing is scheduled, not a stop
        // at once.
        EXPECT_EQ(track.source->pendingAction == oxAudioPipeEntry::kActionStop,
                  c.delay > 0.0f && c.delay < 0.6f)
            << "0.6 s in";
        EXPECT_EQ(track.source->State(), oxAudioPipeEntry::kPlaying)
            << "a fading stop leaves it to the mixer";
        TakeWaves(track);
        track.Stop(nullptr);
    }
}

// The script ties each value to its place in the order of draws. A change to that order, or an
// added draw, shifts the later values and fails this test even if each range is handled correctly.
TEST_F(AmbienceTrackTest, EachWaveTakesItsGainPitchAndLoopsFromTheDraws) {
    CAmbienceTrackAmbiance track;
    GiveWaves(track, {100.0f});
    waves_[0].playCountMin.value = 1;
    waves_[0].playCountMax.value = 4;
    track.volume.min = -12.0f;
    track.volume.max = 0.0f;
    track.pitch.min = -12.0f;
    track.pitch.max = 12.0f;
    track.Start(nullptr);
    // The wave, the volume, the pitch, the fade-out, the play count, the fade-in.
    g_script = {16384, 0, 32767, 0, 32767, 0};
    // Reset after Start, so that the list begins with the first draw Update makes.
    g_next = 0;
    track.Update(0.5f);
    // The lowest draw gives -12 dB, and 10^(-12 / 20) = 0.251189. The source gets this times the
    // 0.5 passed to Update, 0.125594; the track keeps its own gain unscaled so that the factor can
    // change from frame to frame.
    EXPECT_NEAR(track.gain, 0.251189f, 1e-5f);
    EXPECT_NEAR(track.source->gain.load(), 0.125594f, 1e-5f);
    EXPECT_NEAR(track.source->pitch.load(), 2.0f, 1e-5f);
    // The highest draw gives 4 plays, which is 3 loops after the first.
    EXPECT_EQ(track.source->loopCount.load(), 3);
    TakeWaves(track);
    track.Stop(nullptr);
}

TEST_F(AmbienceTrackTest, APausedClockStopsTheTimersNotTheGain) {
    CAmbienceTrackAmbiance track;
    GiveWaves(track, {100.0f});
    track.Start(nullptr);
    // Set by hand. The running silence also keeps Update from drawing a wave, which would
    // overwrite the gain and the fade delay set below.
    track.silenceTimer = 5.0f;
    track.fadeOutDelay = 1.0f;
    track.gain = 0.5f;
    manager_->step = 0.0f;
    track.Update(0.4f);
    EXPECT_EQ(track.silenceTimer, 5.0f);
    EXPECT_EQ(track.fadeOutDelay, 1.0f);
    // The gain still follows Update's factor while the clock stands: 0.5 * 0.4 = 0.2. A volume
    // change during a pause is heard at once.
    EXPECT_FLOAT_EQ(track.source->gain.load(), 0.2f);
    manager_->step = 0.5f;
    track.mute.value = 1;
    track.Update(1.0f);
    // One step of 0.5 s off the 5 s; the paused update before it took nothing.
    EXPECT_EQ(track.silenceTimer, 4.5f);
    EXPECT_TRUE(track.source->muted.load());
    TakeWaves(track);
    track.Stop(nullptr);
}

TEST_F(AmbienceTrackTest, AnSfxSourceIsPlacedAtItsAngleAndDistance) {
    const struct {
        bool relative;
        float attenuation, factor;
        oxAudioVector position;
    } cases[] = {
        {true, -1.0f, 0.0f, {7.0711f, 0.0f, 7.0711f, 0.0f}},
        {true, 1.5f, 0.999f, {7.0711f, 0.0f, 7.0711f, 0.0f}},
        {false, 0.25f, 0.25f, {1.0f - 7.0711f, 2.0f, 3.0f + 7.0711f, 0.0f}},
    };
    manager_->listener.position = {1.0f, 2.0f, 3.0f, 0.0f};
    for (const auto& c : cases) {
        CAmbienceTrackSfx track;
        GiveWaves(track, {100.0f});
        // Equal ends again, so that the position does not depend on the draws.
        track.angle.min = track.angle.max = 90.0f;
        track.distance.min = track.distance.max = 10.0f;
        track.attenuationFactor.value = c.attenuation;
        track.isListenerRelative.value = c.relative;
        track.Start(nullptr);
        track.Update(1.0f);
        // The track holds its source by the base type. The cast also proves that this kind asked
        // for a spatial source.
        auto* spatial = dynamic_cast<oxAudioSourceSpatial*>(track.source);
        ASSERT_NE(spatial, nullptr);
        const oxAudioSetupSpatial& setup = spatial->gameSetup;
        EXPECT_NEAR(setup.position.x, c.position.x, 1e-4f);
        EXPECT_NEAR(setup.position.y, c.position.y, 1e-4f);
        EXPECT_NEAR(setup.position.z, c.position.z, 1e-4f);
        EXPECT_EQ(setup.listenerRelative, c.relative ? 1 : 0);
        EXPECT_FLOAT_EQ(setup.distanceCurve, c.factor);
        TakeWaves(track);
        track.Stop(nullptr);
    }
}

TEST_F(AmbienceTrackTest, KindsTakeTheirPipelinesAndAKindZeroSourceJoinsTheAmbiencesBuffer) {
    {
        CAmbienceTrackAmbiance bed;
        CAmbienceTrackSfx sfx;
        oxAudioBuffer buffer(2);
        bed.Start(&buffer);
        EXPECT_EQ(manager_->groups, std::vector<int32_t>{0}) << "no waves: group 0";
        ASSERT_NE(bed.source, nullptr);
        EXPECT_EQ(bed.source->Parent(), &buffer);
        // Kept because Stop clears the track's own pointer. The fake still owns the source, so it
        // can be read afterwards.
        oxAudioSourceBase* source = bed.source;
        bed.Stop(&buffer);
        EXPECT_EQ(source->Parent(), nullptr);
        EXPECT_EQ(source->release, 1);
        EXPECT_EQ(bed.source, nullptr);
    }
    // Compared after the block, when both destructors have run. The second track was never
    // started, yet its pipeline is listed: a track takes it on construction and gives it back on
    // destruction.
    EXPECT_EQ(manager_->pipelines,
              (std::vector<std::string>{"plain AMBIANCE", "spatial AMBIANCE_SFX", "released", "released"}));
}

// Gives the track reader memory and finds no objects. It owns each block it hands out, so it has
// to outlive the tracks read through it.
class NoBanks final : public CObjectBanks {
  public:
    NoBanks() { SetObjectBanks(this); }
    ~NoBanks() override { SetObjectBanks(nullptr); }
    void* FindKindObject(const CResourceBank*, uint32_t, uint64_t) override { return nullptr; }
    // Rounds up to whole 8-byte words and adds two spare: 25 bytes become 4 + 2 = 6 words. The
    // words start at zero. When the outer vector grows, the inner ones are moved and keep their
    // storage, so blocks handed out earlier stay where they are.
    void* ArenaAlloc(CResourceBank*, size_t bytes) override {
        blocks.emplace_back((bytes + 7) / 8 + 2);
        return blocks.back().data();
    }
    std::vector<std::vector<uint64_t>> blocks;
};

// Wraps the given children in a Track node and carries it from JSON to a binary image. The node is
// set up on the caller's image, so that vector must stay unchanged for as long as the node is
// read. A failed step is reported but does not end the function.
oxXMBNode Tree(const std::string& children, std::vector<uint8_t>& image) {
    JsonValue json;
    std::string error;
    EXPECT_TRUE(
        ParseJson(R"({"name": "Track", "type": "Track", "children": [)" + children + "]}", &json, &error))
        << error;
    XmbTree tree;
    EXPECT_TRUE(XmbTreeFromJson(json, &tree, &error)) << error;
    EXPECT_TRUE(WriteXmbImage(tree, false, &image, &error)) << error;
    return oxXMBNode::InitFromBuffer(image.data(), image.size());
}

// The data names one end of the distance and one of the silence; the other values checked are the
// defaults that hold when a field is missing, such as 0 to 360 for the angle and 100 for the
// silence's weight.
TEST_F(AmbienceTrackTest, TheReaderMakesTheKindTheDataNames) {
    NoBanks banks;
    std::vector<uint8_t> image;
    const char* sfx = R"({"name": "Specific", "type": "Variant", "children": [
        {"name": "if", "type": "Kind", "children": [{"name": "Type", "type": "SINT32", "value": 1}]},
        {"name": "then", "type": "Sfx", "children": [{"name": "Distance", "type": "Range", "children": [{"name": "Max", "type": "FLOAT", "value": 25}]}]}]},
        {"name": "Silence", "type": "Range", "children": [{"name": "Max", "type": "FLOAT", "value": 3}]})";
    CAmbienceTrack* track = ReadAmbienceTrack(nullptr, Tree(sfx, image));
    ASSERT_NE(track, nullptr);
    // Has to hold before the static_cast below, which checks nothing itself. Hence an assertion
    // that ends the test.
    ASSERT_EQ(track->Kind(), 1);
    auto* placed = static_cast<CAmbienceTrackSfx*>(track);
    EXPECT_EQ(placed->distance.min, 0.0f);
    EXPECT_EQ(placed->distance.max, 25.0f);
    EXPECT_EQ(placed->angle.min, 0.0f);
    EXPECT_EQ(placed->angle.max, 360.0f);
    EXPECT_EQ(track->silence.max, 3.0f);
    EXPECT_EQ(track->silenceRandomness.value, 100.0f);
    EXPECT_EQ(track->pitch.min, 1.0f);
    EXPECT_EQ(track->pitch.max, 1.0f);
    DestroyAmbienceTrack(track);

    // The image is reused here, which is fine since the first track has been destroyed.
    CAmbienceTrack* bed =
        ReadAmbienceTrack(nullptr, Tree(R"({"name": "Mute", "type": "BOOL", "value": true})", image));
    ASSERT_NE(bed, nullptr);
    EXPECT_EQ(bed->Kind(), 0) << "no variant: kind 0";
    EXPECT_EQ(bed->mute.value, 1);
    DestroyAmbienceTrack(bed);

    // A type of 2 matches no kind of track, so the reader returns null and there is nothing to
    // destroy.
    EXPECT_EQ(ReadAmbienceTrack(nullptr, Tree(R"({"name": "Specific", "type": "Variant", "children": [
        {"name": "if", "type": "Kind", "children": [{"name": "Type", "type": "SINT32", "value": 2}]}]})",
                                              image)),
              nullptr);
}

// Works on the global manager, which outlives the test, so Term at the end must leave its list
// empty for whatever runs next.
TEST_F(AmbienceTrackTest, TheManagerUpdatesItsAmbiencesInOrderAndTheLastTakesALeaversPlace) {
    CAudioAmbienceManager& m = g_AudioAmbienceManager;
    EXPECT_EQ(g_ManagerTable[51], &m);
    EXPECT_TRUE(m.RunsWhilePaused());
    EXPECT_STREQ(m.Name(), "g_AudioAmbienceManager");
    m.Init();
    // Made-up addresses that must not be dereferenced. That holds because the list handles plain
    // pointers and the fake's UpdateAmbience merely records them.
    auto* a = reinterpret_cast<CAudioAmbience*>(0x10);
    auto* b = reinterpret_cast<CAudioAmbience*>(0x20);
    auto* c = reinterpret_cast<CAudioAmbience*>(0x30);
    for (CAudioAmbience* x : {a, b, c})
        m.Register(x);
    // The list is a, b, c. The last entry moves into the gap, which gives c, b: removal does not
    // keep the order of registration.
    m.Unregister(a);
    // An ambience that was never registered: the list must stay as it is.
    m.Unregister(reinterpret_cast<CAudioAmbience*>(0x40));
    m.UpdatePass3();
    EXPECT_EQ(manager_->updated, (std::vector<CAudioAmbience*>{c, b}));
    m.Term();
    EXPECT_TRUE(m.Ambiences().empty());
}

}  // namespace
}  // namespace zorva::test
