// Group pipelines at work: their sources take the chain of their group's gains and pitches, sources given
// up are freed by the mixer's next block, and the playing ones are counted as heard or muted. The sound is
// measured where it leaves the library, on the capture device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/audio/audio_debug.h"
#include "engine/audio/codec.h"
#include "engine/audio/output.h"
#include "engine/fx/effects/fx_library.h"
#include "engine/fx/effects/fx_types.h"
#include "game/audio/manager/audio_effect_voice.h"
#include "game/audio/manager/audio_group_pipeline.h"
#include "game/audio/manager/audio_manager.h"
#include "game/audio/manager/audio_source_clustering.h"
#include "game/audio/mixing/audio_controller.h"
#include "tests/game/audio/manager/manager_fixture.h"
#include "tools/content/data/wav_writer.h"

namespace zorva::test {
namespace {

constexpr double kPipelinePi = 3.14159265358979323846;
constexpr int kSineAmplitude = 16000;
constexpr float kHalfGainDb = -6.0206f;

// A second of a 1 kHz sine at 48 kHz on both channels: a whole number of periods, so it loops cleanly.
std::vector<uint8_t> SineWave() {
    WaveSpec spec;
    spec.rate = 48000;
    spec.channels = 2;
    for (int i = 0; i < 48000; ++i) {
        const auto s =
            int16_t(std::lround(kSineAmplitude * std::sin(2.0 * kPipelinePi * 1000.0 * i / 48000.0)));
        spec.samples.push_back(s);
        spec.samples.push_back(s);
    }
    return WriteWave(spec);
}

CAudioFrameState g_pipelineFrame;

// A stereo output of the test's own, mixed block by block onto the capture device.
class GamePipelineTest : public AudioTest {
  protected:
    void SetUp() override {
        AudioTest::SetUp();
        g_oxAudio.config.speakerMask = 3;
        g_captureSettings.speakers = compat::SpeakerConfig::Stereo;
        codecs_ = new (std::nothrow) oxAudioCodecManager;
        oxAudioRegisterCodecs(codecs_);
        g_oxAudio.codecManager = codecs_;
        g_oxAudio.frameTime = 0.0f;
        output_ = new (std::nothrow) oxAudioOutputPC(nullptr, false);
        ASSERT_NE(output_, nullptr);
        ASSERT_EQ(output_->ChannelCount(), 2);
        device_ = g_capture.load();
        g_oxAudio.output = output_;
        g_pipelineFrame = {};
        manager_ = std::make_unique<CAudioManager>();
        manager_->frameState = [] { return g_pipelineFrame; };
        manager_->Init();
        wave_ = SineWave();
    }
    void TearDown() override {
        if (manager_) manager_->Term();
        manager_.reset();
        g_oxAudio.output = nullptr;
        delete output_;
        g_oxAudio.codecManager = nullptr;
        delete codecs_;
        AudioTest::TearDown();
    }
    CAudioController* AddGroup(int32_t id, float volumeDb = 0.0f, CAudioController* parent = nullptr) {
        groups_.push_back(std::make_unique<CAudioController>());
        CAudioController* group = groups_.back().get();
        group->group.value = id;
        group->volume.value = volumeDb;
        group->parent.resolved = parent;
        manager_->RegisterController(group);
        return group;
    }
    // A looping sine in the pipeline, started.
    oxAudioSourceBase* Play(CAudioGroupPipeline* pipeline, int32_t group) {
        oxAudioSourceBase* source = manager_->NewSource(pipeline->GetPipeline(), group);
        if (!source) return nullptr;
        source->SetSoundData(wave_.data(), uint32_t(wave_.size()));
        source->loopCount = -1;
        source->Play(0.0f);
        return source;
    }
    // One mixed block as the device receives it: the peak of each channel.
    std::vector<int> BlockPeaks() {
        output_->MixStep();
        const size_t before = device_->WrittenCount();
        device_->Advance(compat::AudioDevice::kBlockFrames);
        if (!device_->WaitWritten(before + 1, 5000)) return {};
        const std::vector<int16_t> samples = device_->Written().back().samples;
        std::vector<int> peaks(2, 0);
        for (size_t i = 0; i < samples.size(); ++i)
            peaks[i % 2] = std::max(peaks[i % 2], std::abs(int(samples[i])));
        return peaks;
    }

    oxAudioCodecManager* codecs_ = nullptr;
    oxAudioOutputPC* output_ = nullptr;
    compat::CaptureAudioDevice* device_ = nullptr;
    std::unique_ptr<CAudioManager> manager_;
    std::vector<std::unique_ptr<CAudioController>> groups_;
    std::vector<uint8_t> wave_;
};

// Half the sine's peak on both channels (the peak 1 of a full-scale sine lands on 0.5 ± 1e-3).
void ExpectHalfPeak(const std::vector<int>& peaks) {
    ASSERT_EQ(peaks.size(), 2u);
    for (int peak : peaks)
        EXPECT_NEAR(double(peak) / kSineAmplitude, 0.5, 1e-3);
}

TEST_F(GamePipelineTest, ASineThroughAGroupReachesTheOutputAtTheGroupsLevel) {
    CAudioController* master = AddGroup(0);
    AddGroup(16, kHalfGainDb, master);
    CAudioGroupPipeline* pipeline = manager_->AcquireMixedStereoPipeline("SFX_LIFE_SYSTEM");
    ASSERT_NE(pipeline, nullptr);
    EXPECT_NE(dynamic_cast<CAudioMixedStereoPipeline*>(pipeline), nullptr);
    oxAudioSourceBase* source = Play(pipeline, 16);
    ASSERT_NE(source, nullptr);
    ExpectHalfPeak(BlockPeaks());
    ExpectHalfPeak(BlockPeaks());

    // The master muted: the library glides a source's gain to a new value over one block, so the block
    // after that one is silent; unmuted, the sound comes back at the same level.
    master->mute = true;
    manager_->Update();
    const std::vector<int> gliding = BlockPeaks();
    ASSERT_EQ(gliding.size(), 2u);
    EXPECT_GT(gliding[0], 0);
    EXPECT_EQ(BlockPeaks(), std::vector<int>({0, 0}));
    master->mute = false;
    manager_->Update();
    BlockPeaks();
    ExpectHalfPeak(BlockPeaks());

    // The holder's own gain multiplies with the group's.
    source->gain = 0.5f;
    BlockPeaks();
    const std::vector<int> quarter = BlockPeaks();
    ASSERT_EQ(quarter.size(), 2u);
    EXPECT_NEAR(double(quarter[0]) / kSineAmplitude, 0.25, 1e-3);
    source->release = 1;
    BlockPeaks();
    EXPECT_EQ(pipeline->SourceCount(), 0u);
    manager_->ReleasePipeline(pipeline);
}

TEST_F(GamePipelineTest, AnUnknownOrDepartedGroupPlaysUnscaled) {
    CAudioController* sfx = AddGroup(5, kHalfGainDb);
    CAudioGroupPipeline* pipeline = manager_->AcquireStereoPipeline("SFX");
    ASSERT_NE(pipeline, nullptr);
    oxAudioSourceBase* unknown = Play(pipeline, 4);
    ASSERT_NE(unknown, nullptr);
    std::vector<int> peaks = BlockPeaks();
    ASSERT_EQ(peaks.size(), 2u);
    EXPECT_NEAR(double(peaks[0]) / kSineAmplitude, 1.0, 1e-3) << "no group of id 4: unscaled";
    unknown->release = 1;

    Play(pipeline, 5);
    BlockPeaks();  // the unknown one leaves
    ExpectHalfPeak(BlockPeaks());
    // The group leaves the manager: its sources no longer point at it and play on unscaled.
    manager_->UnregisterController(sfx);
    manager_->Update();
    BlockPeaks();
    peaks = BlockPeaks();
    ASSERT_EQ(peaks.size(), 2u);
    EXPECT_NEAR(double(peaks[0]) / kSineAmplitude, 1.0, 1e-3);
    manager_->ReleasePipeline(pipeline);
}

// Sounds may start before their bank's groups register: a source asked for with a group id takes the first
// group of that id once one registers.
TEST_F(GamePipelineTest, ASourceMadeBeforeItsGroupTakesItOnceItRegisters) {
    CAudioGroupPipeline* pipeline = manager_->AcquireStereoPipeline("SFX");
    ASSERT_NE(pipeline, nullptr);
    ASSERT_NE(Play(pipeline, 5), nullptr);
    std::vector<int> peaks = BlockPeaks();
    ASSERT_EQ(peaks.size(), 2u);
    EXPECT_NEAR(double(peaks[0]) / kSineAmplitude, 1.0, 1e-3);
    AddGroup(5, kHalfGainDb);
    manager_->Update();
    BlockPeaks();
    ExpectHalfPeak(BlockPeaks());
    manager_->ReleasePipeline(pipeline);
}

TEST_F(GamePipelineTest, SlowMotionLowersTheSourcesPitch) {
    CAudioController* sfx = AddGroup(5);
    CAudioGroupPipeline* pipeline = manager_->AcquireStereoPipeline("SFX");
    ASSERT_NE(pipeline, nullptr);
    ASSERT_NE(Play(pipeline, 5), nullptr);
    // The pitch halves a 1 kHz sine into 500 Hz: 4 zero crossings down per ms become 1 per 2 ms.
    auto risingCrossings = [&] {
        output_->MixStep();
        const size_t before = device_->WrittenCount();
        device_->Advance(compat::AudioDevice::kBlockFrames);
        EXPECT_TRUE(device_->WaitWritten(before + 1, 5000));
        const std::vector<int16_t> samples = device_->Written().back().samples;
        int crossings = 0;
        for (size_t i = 2; i < samples.size(); i += 2)
            crossings += samples[i - 2] < 0 && samples[i] >= 0;
        return crossings;
    };
    risingCrossings();
    const int normal = risingCrossings();
    EXPECT_NEAR(normal, 1024 / 48, 1);
    g_pipelineFrame.timeScale = 0.5f;
    sfx->motionPitchFactorShare.value = 0.0f;
    manager_->Update();
    risingCrossings();
    EXPECT_NEAR(risingCrossings(), 1024 / 96, 1);
    manager_->ReleasePipeline(pipeline);
}

TEST_F(GamePipelineTest, ReleasedSourcesGoOnTheNextBlockAndTheDebugCountsThePlayingOnes) {
    AudioLogCapture log;
    CAudioGroupPipeline* pipeline = manager_->AcquireStereoPipeline("SFX_FIRE");
    ASSERT_NE(pipeline, nullptr);
    oxAudioSourceBase* heard[2] = {Play(pipeline, 5), Play(pipeline, 5)};
    oxAudioSourceBase* muted = Play(pipeline, 5);
    ASSERT_NE(muted, nullptr);
    muted->muted = true;
    ASSERT_NE(manager_->NewSource(pipeline->GetPipeline(), 5), nullptr);  // never started
    BlockPeaks();
    EXPECT_EQ(pipeline->AudibleCount(), 2);
    EXPECT_EQ(pipeline->MutedCount(), 1);
    manager_->PrintDebug();
    EXPECT_TRUE(log.Contains("Name : SFX_FIRE"));
    EXPECT_TRUE(log.Contains("Sources : 2+1/4"));

    heard[0]->release = 1;
    EXPECT_EQ(pipeline->SourceCount(), 4u) << "freed by the mixer, not at once";
    BlockPeaks();
    EXPECT_EQ(pipeline->SourceCount(), 3u);
    EXPECT_EQ(pipeline->AudibleCount(), 1);
    (void)heard[1];
    manager_->ReleasePipeline(pipeline);
}

TEST_F(GamePipelineTest, APositionalSourceTakesItsGroupIntoItsSetup) {
    AddGroup(5, kHalfGainDb);
    auto* pipeline = dynamic_cast<CAudioSpatialPipeline*>(manager_->AcquireSpatialPipeline("SFX"));
    ASSERT_NE(pipeline, nullptr);
    oxAudioSourceSpatial* source = manager_->NewSpatialSource(pipeline->GetPipeline(), 5);
    ASSERT_NE(source, nullptr);
    source->gameSetup.listenerRelative = 1;
    source->gameSetup.position = {0.0f, 0.0f, -1.0f, 0.0f};  // inside the full-gain distance
    source->SetSoundData(wave_.data(), uint32_t(wave_.size()));
    source->loopCount = -1;
    source->Play(0.0f);
    BlockPeaks();
    EXPECT_NEAR(source->gain.load(), 0.5f, 1e-4f);
    manager_->ReleasePipeline(pipeline);
}

// Clustered and panned: a sound on the listener's left is louder on the left channel, and the other way
// round once it moves to the right.
TEST_F(GamePipelineTest, APositionalSoundIsPannedToItsSide) {
    auto* pipeline = dynamic_cast<CAudioSpatialPipeline*>(manager_->AcquireSpatialPipeline("SFX"));
    ASSERT_NE(pipeline, nullptr);
    oxAudioSourceSpatial* source = manager_->NewSpatialSource(pipeline->GetPipeline(), 5);
    ASSERT_NE(source, nullptr);
    source->gameSetup.listenerRelative = 1;
    source->gameSetup.position = {-3.0f, 0.0f, 3.0f, 0.0f};
    source->SetSoundData(wave_.data(), uint32_t(wave_.size()));
    source->loopCount = -1;
    source->Play(0.0f);
    BlockPeaks();
    std::vector<int> left = BlockPeaks();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_GT(left[0], 0);
    EXPECT_GT(left[0], 2 * left[1]) << "left over right";
    {
        std::lock_guard<oxAudioMutexPC> guard(source->lock);
        source->gameSetup.position = {3.0f, 0.0f, 3.0f, 0.0f};
    }
    BlockPeaks();
    std::vector<int> right = BlockPeaks();
    ASSERT_EQ(right.size(), 2u);
    EXPECT_GT(right[1], 2 * right[0]) << "right over left";
    EXPECT_NEAR(right[1], left[0], left[0] / 100) << "the same level on the other side";
    CAudioSourceClustering* clustering = pipeline->Clustering();
    ASSERT_NE(clustering, nullptr);
    EXPECT_EQ(clustering->ClustersUsed(), 1);
    manager_->ReleasePipeline(pipeline);
}

// Each acquire builds the handle of its kind: the entry's inputs, the mix buffer's name and the kind of
// source it makes.
TEST_F(GamePipelineTest, EachAcquireBuildsTheHandleOfItsKind) {
    using Acquire = CAudioGroupPipeline* (CAudioManager::*)(const char*);
    const struct {
        Acquire acquire;
        const char* group;
        int32_t inputs;
        const char* buffer;
        bool spatial;
    } cases[] = {
        {&CAudioManager::AcquireVoicePipeline, "VOICE", 1, "PipelineVoice Buffer", true},
        {&CAudioManager::AcquireSpatialPipeline, "SFX", 5, "Pipeline Spatial Buffer", true},
        {&CAudioManager::AcquireStereoPipeline, "SFX_FIRE", 4, "PipelineStereo Buffer", false},
        {&CAudioManager::AcquireMixedStereoPipeline, "SFX_CINEMATIC", 2, "PipelineStereo Buffer", false},
    };
    for (const auto& row : cases) {
        CAudioGroupPipeline* handle = (manager_.get()->*row.acquire)(row.group);
        ASSERT_NE(handle, nullptr) << row.group;
        EXPECT_STREQ(handle->Name(), row.group);
        EXPECT_EQ(handle->Entry()->inputChannels, row.inputs) << row.group;
        EXPECT_EQ(handle->GetPipeline()->outputChannels, row.inputs) << row.group;
        EXPECT_STREQ(handle->GetPipeline()->Name(), row.buffer);
        EXPECT_EQ(handle->spatial, row.spatial) << row.group;
        oxAudioSourceBase* source = handle->CreateSource();
        ASSERT_NE(source, nullptr) << row.group;
        EXPECT_EQ(dynamic_cast<CAudioSpatialSource*>(source) != nullptr, row.spatial) << row.group;
        EXPECT_EQ(dynamic_cast<CAudioStereoSource*>(source) != nullptr, !row.spatial) << row.group;
        // A spatial pipeline's sources reach its buffer through the clusters only.
        EXPECT_EQ(source->Parent() == handle->GetPipeline(), row.inputs != 5) << row.group;
    }
    CAudioPipelineTable& table = manager_->Pipelines();
    EXPECT_NE(dynamic_cast<CAudioVoicePipeline*>(table.FindByName("VOICE")->handle), nullptr);
    EXPECT_NE(dynamic_cast<CAudioSpatialPipeline*>(table.FindByName("SFX")->handle), nullptr);
    EXPECT_NE(dynamic_cast<CAudioStereoPipeline*>(table.FindByName("SFX_FIRE")->handle), nullptr);
    EXPECT_NE(dynamic_cast<CAudioMixedStereoPipeline*>(table.FindByName("SFX_CINEMATIC")->handle), nullptr);
    ASSERT_NE(dynamic_cast<CAudioVoicePipeline*>(table.FindByName("VOICE")->handle)->Reverb(), nullptr);
    EXPECT_EQ(dynamic_cast<CAudioVoicePipeline*>(table.FindByName("VOICE")->handle)->Reverb()->Parent(),
              table.FindByName("VOICE")->handle->GetPipeline());
    for (const auto& row : cases)
        manager_->ReleasePipeline(table.FindByName(row.group)->handle);
    EXPECT_EQ(output_->ChildCount(), 0);
}

TEST_F(GamePipelineTest, AVoicePipelineGoesWithItsLiveSourcesAndLeavesItsDestination) {
    const oxAudioHeapStats before = oxAudioHeapState();
    CAudioGroupPipeline* voice = manager_->AcquireVoicePipeline("VOICE");
    ASSERT_NE(voice, nullptr);
    ASSERT_NE(manager_->NewSpatialSource(voice->GetPipeline(), 4), nullptr);
    ASSERT_NE(manager_->NewSpatialSource(voice->GetPipeline(), 4), nullptr);
    EXPECT_EQ(voice->SourceCount(), 2u);
    EXPECT_EQ(output_->ChildCount(), 1);
    manager_->ReleasePipeline(voice);
    EXPECT_EQ(output_->ChildCount(), 0);
    const oxAudioHeapStats after = oxAudioHeapState();
    EXPECT_EQ(after.allocations, before.allocations);
    EXPECT_EQ(after.used, before.used);
}

TEST_F(GamePipelineTest, AMixedStereoPipelineIsSharedByNameAndMixesItsSourcesInTwoChannels) {
    AddGroup(9, kHalfGainDb);
    CAudioGroupPipeline* cinematic = manager_->AcquireMixedStereoPipeline("SFX_CINEMATIC");
    ASSERT_NE(cinematic, nullptr);
    EXPECT_EQ(manager_->AcquireMixedStereoPipeline("SFX_CINEMATIC"), cinematic);
    EXPECT_FALSE(cinematic->spatial);
    EXPECT_EQ(cinematic->Entry()->inputChannels, 2);
    EXPECT_EQ(cinematic->GetPipeline()->outputChannels, 2);
    EXPECT_STREQ(cinematic->GetPipeline()->Name(), "PipelineStereo Buffer");
    EXPECT_STREQ(cinematic->Name(), "SFX_CINEMATIC");
    // A stereo acquire of the name gets the mixed pipeline, whatever kind it asks for.
    EXPECT_EQ(manager_->AcquireStereoPipeline("SFX_CINEMATIC"), cinematic);
    oxAudioSourceBase* source = Play(cinematic, 9);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->Parent(), cinematic->GetPipeline());
    ExpectHalfPeak(BlockPeaks());
    ExpectHalfPeak(BlockPeaks());

    // A released source leaves the buffer and the list on the next block.
    source->release = 1;
    BlockPeaks();
    EXPECT_EQ(cinematic->SourceCount(), 0u);
    EXPECT_EQ(cinematic->GetPipeline()->ChildCount(), 0);
    EXPECT_EQ(BlockPeaks(), std::vector<int>({0, 0}));

    manager_->ReleasePipeline(cinematic);
    manager_->ReleasePipeline(cinematic);
    EXPECT_NE(manager_->Pipelines().FindByName("SFX_CINEMATIC"), nullptr) << "one holder left";
    manager_->ReleasePipeline(cinematic);
    EXPECT_EQ(manager_->Pipelines().FindByName("SFX_CINEMATIC"), nullptr);
    EXPECT_EQ(output_->ChildCount(), 0);
}

// The effects' sound nodes get their voices from the manager, in the pipeline of the node's group.
TEST_F(GamePipelineTest, EffectSoundsGetSourcesInTheirGroupsPipeline) {
    AddGroup(7, kHalfGainDb);
    auto create = oxFxLib::DefaultSoundContext().createVoice;
    ASSERT_NE(create, nullptr) << "Init installs the provider";
    oxFxVoiceRequest physic;
    physic.word = 7;
    physic.spatial = 0;
    oxFxVoice* thud = create(physic, 0);
    ASSERT_NE(thud, nullptr);
    EXPECT_EQ(physic.spatial, 1) << "no SFX_PHYSIC pipeline: a spatial one is made";
    CAudioPipelineTable::Slot* slot = manager_->Pipelines().FindByName("SFX_PHYSIC");
    ASSERT_NE(slot, nullptr);
    EXPECT_TRUE(slot->handle->spatial);
    EXPECT_EQ(slot->handle->SourceCount(), 1u);
    auto* source = dynamic_cast<CAudioSpatialSource*>(thud);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->group, manager_->FindGroup(7));

    // A stereo pipeline of the name is used as it is; the node learns it is not positional.
    CAudioGroupPipeline* sfx = manager_->AcquireStereoPipeline("SFX");
    oxFxVoiceRequest plain;
    plain.word = 5;
    oxFxVoice* chime = create(plain, 0);
    ASSERT_NE(chime, nullptr);
    EXPECT_EQ(plain.spatial, 0);
    EXPECT_EQ(sfx->SourceCount(), 1u);
    // Words without a group name share "UNDEFINED".
    oxFxVoiceRequest unknown;
    unknown.word = 0xFFFFFFF0u;
    ASSERT_NE(create(unknown, 0), nullptr);
    EXPECT_NE(manager_->Pipelines().FindByName("UNDEFINED"), nullptr);

    // The node's sound, volume and play reach the source; its length and rate come back.
    chime->SetSoundData(wave_.data(), uint32_t(wave_.size()));
    EXPECT_EQ(chime->length, 48000u);
    EXPECT_EQ(chime->rate, 48000u);
    chime->loopCount = 0xFFFFFFFFu;
    chime->volume = 0.5f;
    chime->Play(0.0f);
    EXPECT_EQ(chime->state, 1u);
    manager_->Update();
    BlockPeaks();
    ExpectHalfPeak(BlockPeaks());

    // A pause request from the node pauses the source; the node sees the source's state.
    chime->state = CAudioEffectVoice::kPauseRequest;
    manager_->Update();
    BlockPeaks();
    manager_->Update();
    EXPECT_EQ(chime->state, uint32_t(oxAudioPipeEntry::kPaused));
    EXPECT_EQ(BlockPeaks(), std::vector<int>({0, 0}));
    chime->Play(0.0f);
    manager_->Update();
    BlockPeaks();
    BlockPeaks();  // the resumed sound glides back up over a block
    // The pause left the sound between two samples: the sine's peak falls just between them.
    for (int peak : BlockPeaks())
        EXPECT_NEAR(double(peak) / kSineAmplitude, 0.5, 5e-3);

    // The positional voice's placement and distances go into the source's setup: at once when the node
    // starts it, then every frame.
    thud->position[0] = -2.0f;
    thud->Play(0.0f);
    EXPECT_EQ(source->gameSetup.position.x, -2.0f);
    thud->position[0] = 3.0f;
    thud->nearDistance = 2.0f;
    thud->farDistance[0] = thud->farDistance[1] = 40.0f;
    thud->volume = 0.25f;
    manager_->Update();
    EXPECT_EQ(source->gameSetup.position.x, 3.0f);
    EXPECT_EQ(source->gameSetup.minimumDistance, 2.0f);
    EXPECT_EQ(source->gameSetup.maximumDistance, 40.0f);
    EXPECT_EQ(source->gameSetup.gain, 0.25f);

    // The node lets go: the mixer frees the source on its next block.
    chime->SetSoundData(nullptr, 0);
    chime->release = 1;
    manager_->Update();
    BlockPeaks();
    EXPECT_EQ(sfx->SourceCount(), 0u);
    manager_->ReleasePipeline(sfx);
}

// A damaged sound (here the wind's, its header torn) plays nothing and says so in a line naming it; a whole
// one says nothing.
TEST_F(GamePipelineTest, ASoundNoCodecReadsIsNamedAndPlaysNothing) {
    auto create = oxFxLib::DefaultSoundContext().createVoice;
    ASSERT_NE(create, nullptr);
    CAudioGroupPipeline* sfx = manager_->AcquireStereoPipeline("SFX");
    oxFxVoiceRequest plain;
    plain.word = 5;
    auto* wind = static_cast<CAudioEffectVoice*>(create(plain, 0));
    ASSERT_NE(wind, nullptr);
    std::snprintf(wind->name, sizeof(wind->name), "DEMO_WIND");
    std::vector<uint8_t> torn = wave_;
    std::memcpy(torn.data(), "RIFX", 4);
    std::memcpy(torn.data() + 8, "JUNK", 4);
    const struct {
        const char* what;
        const std::vector<uint8_t>* data;
        bool named;
    } cases[] = {{"torn", &torn, true}, {"whole", &wave_, false}};
    for (const auto& c : cases) {
        AudioLogCapture log;
        wind->SetSoundData(c.data->data(), uint32_t(c.data->size()));
        EXPECT_EQ(log.Contains("Sound DEMO_WIND: no codec reads its " + std::to_string(c.data->size()) +
                               " bytes of data; it plays nothing"),
                  c.named)
            << c.what;
        EXPECT_EQ(wind->length, c.named ? 0u : 48000u) << c.what;
    }
    wind->SetSoundData(nullptr, 0);
    wind->release = 1;
    manager_->Update();
    BlockPeaks();
    manager_->ReleasePipeline(sfx);
}

// A pipeline that goes while effects still hold sources in it takes each voice out of its node first: the
// node's pointer is cleared, never left on freed memory (the address sanitizer build reads the rest).
TEST_F(GamePipelineTest, APipelineDestroyedUnderLiveEffectVoicesClearsTheNodesPointers) {
    auto create = oxFxLib::DefaultSoundContext().createVoice;
    ASSERT_NE(create, nullptr);
    struct Case {
        const char* what;
        bool endManager;  // false: the pipeline's last holder lets go; true: the manager ends
    } cases[] = {{"last holder releases", false}, {"manager ends", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAudioGroupPipeline* sfx = manager_->AcquireStereoPipeline("SFX");
        ASSERT_NE(sfx, nullptr);
        oxFxVoiceRequest plain;
        plain.word = 5;
        oxFxVoiceRequest physic;
        physic.word = 7;
        // What two sound nodes hold: their pointers, registered as each node's Init does.
        oxFxVoice* nodes[2] = {create(plain, 0), create(physic, 0)};
        ASSERT_NE(nodes[0], nullptr);
        ASSERT_NE(nodes[1], nullptr);
        for (oxFxVoice*& node : nodes) {
            node->holder = &node;
            node->SetSoundData(wave_.data(), uint32_t(wave_.size()));
            node->loopCount = kFxEndless;
            node->Play(0.0f);
        }
        manager_->Update();
        BlockPeaks();
        ASSERT_EQ(sfx->SourceCount(), 1u);

        if (c.endManager) {
            manager_->Term();
            manager_->Init();
        } else {
            manager_->ReleasePipeline(sfx);
            manager_->ReleasePipeline(manager_->Pipelines().FindByName("SFX_PHYSIC")->handle);
            ASSERT_EQ(manager_->Pipelines().FindByName("SFX"), nullptr);
            ASSERT_EQ(manager_->Pipelines().FindByName("SFX_PHYSIC"), nullptr);
        }
        EXPECT_EQ(nodes[0], nullptr) << "stereo voice";
        EXPECT_EQ(nodes[1], nullptr) << "positional voice";
        // The mixer goes on without them.
        manager_->Update();
        EXPECT_EQ(BlockPeaks(), std::vector<int>({0, 0}));
    }
}

// A node starts its voice before its carrier has placed it: the source stays silent until the manager's
// next pass has handed over the placement, and its first block already sounds from there. A pause the node
// asks for before that pass leaves it unstarted until the node plays it again.
TEST_F(GamePipelineTest, AnEffectSoundStartsOnlyOnceItsPlacementIsHandedOver) {
    oxFxVoiceRequest request;
    request.word = 5;
    oxFxVoice* voice = oxFxLib::DefaultSoundContext().createVoice(request, 0);
    ASSERT_NE(voice, nullptr);
    ASSERT_EQ(request.spatial, 1);
    voice->SetSoundData(wave_.data(), uint32_t(wave_.size()));
    voice->loopCount = kFxEndless;
    voice->nearDistance = 10.0f;
    voice->farDistance[0] = voice->farDistance[1] = 40.0f;
    // Unplaced: next to the listener, where it would sound on both speakers alike.
    std::fill(voice->position, voice->position + 3, 0.01f);
    voice->Play(0.0f);
    EXPECT_EQ(voice->state, 1u) << "the node sees its voice playing";
    EXPECT_EQ(BlockPeaks(), std::vector<int>({0, 0}));
    EXPECT_EQ(BlockPeaks(), std::vector<int>({0, 0}));
    // The carrier places it on the listener's right (the library's listener looks down +z with its right
    // along -x); the manager's pass starts it from there.
    voice->position[0] = -3.0f;
    voice->position[1] = 0.0f;
    voice->position[2] = 3.0f;
    manager_->Update();
    const std::vector<int> first = BlockPeaks();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_GT(first[1], 2000);
    EXPECT_GT(first[1], 2 * first[0]) << "right over left from the first block";
    EXPECT_EQ(voice->state, uint32_t(oxAudioPipeEntry::kPlaying));

    voice->StopVoice(0.0f);
    manager_->Update();
    BlockPeaks();
    EXPECT_EQ(BlockPeaks(), std::vector<int>({0, 0}));
    // Played and paused before the pass: it never sounds, and plays once the node resumes it.
    voice->Play(0.0f);
    voice->state = CAudioEffectVoice::kPauseRequest;
    manager_->Update();
    EXPECT_EQ(BlockPeaks(), std::vector<int>({0, 0}));
    EXPECT_EQ(voice->state, uint32_t(oxAudioPipeEntry::kPaused));
    manager_->Update();
    EXPECT_EQ(BlockPeaks(), std::vector<int>({0, 0})) << "still paused at the next pass";
    voice->Play(0.0f);
    EXPECT_EQ(BlockPeaks(), std::vector<int>({0, 0}));
    manager_->Update();
    const std::vector<int> resumed = BlockPeaks();
    ASSERT_EQ(resumed.size(), 2u);
    EXPECT_GT(resumed[1], 2 * resumed[0]);
    EXPECT_NEAR(resumed[1], first[1], first[1] / 50);
}

bool g_cameraCurrent = false;

// While the manager follows the camera, a positional sound waits for a camera to have placed the listener:
// before that the listener is nowhere in particular and the sound would come from the wrong side.
TEST_F(GamePipelineTest, APositionalEffectSoundWaitsForACameraToPlaceTheListener) {
    g_cameraCurrent = false;
    manager_->cameraView = [](CAudioCameraView& view) {
        if (!g_cameraCurrent) return false;
        view.position = {0.0f, 0.0f, 0.0f, 0.0f};
        view.front = {1.0f, 0.0f, 0.0f, 0.0f};  // right is then +z
        view.up = {0.0f, 1.0f, 0.0f, 0.0f};
        return true;
    };
    manager_->Start();
    oxFxVoiceRequest request;
    request.word = 5;
    oxFxVoice* voice = oxFxLib::DefaultSoundContext().createVoice(request, 0);
    ASSERT_NE(voice, nullptr);
    voice->SetSoundData(wave_.data(), uint32_t(wave_.size()));
    voice->loopCount = kFxEndless;
    voice->nearDistance = 10.0f;
    voice->farDistance[0] = voice->farDistance[1] = 40.0f;
    voice->position[0] = 3.0f;
    voice->position[2] = 3.0f;
    voice->Play(0.0f);
    for (int frame = 0; frame < 2; ++frame) {
        manager_->Update();
        manager_->UpdateListener();
        EXPECT_EQ(BlockPeaks(), std::vector<int>({0, 0})) << frame;
        EXPECT_EQ(voice->state, 1u) << "a waiting sound is playing as its node sees it";
    }
    g_cameraCurrent = true;
    manager_->UpdateListener();
    manager_->Update();
    const std::vector<int> peaks = BlockPeaks();
    ASSERT_EQ(peaks.size(), 2u);
    EXPECT_GT(peaks[1], 2000);
    EXPECT_GT(peaks[1], 2 * peaks[0]) << "on the camera's right from the first block";
    manager_->Stop();
}

// Each of the node's positional values lands in its own field of the source's setup.
TEST_F(GamePipelineTest, AnEffectsPositionalValuesReachTheirOwnSetupFields) {
    oxFxVoiceRequest request;
    request.word = 7;
    oxFxVoice* voice = oxFxLib::DefaultSoundContext().createVoice(request, 0);
    ASSERT_NE(voice, nullptr);
    auto* source = dynamic_cast<CAudioSpatialSource*>(voice);
    ASSERT_NE(source, nullptr);
    const float vector[4] = {1.0f, 2.0f, 3.0f, 9.0f};
    const float direction[4] = {4.0f, 5.0f, 6.0f, 9.0f};
    std::copy(vector, vector + 4, voice->vector);
    std::copy(direction, direction + 4, voice->direction);
    voice->cone[0] = 90.0f;
    voice->cone[1] = 180.0f;
    voice->cone[2] = 0.25f;
    voice->loopCount = kFxEndless;
    voice->Play(0.0f);
    const oxAudioSetupSpatial& setup = source->gameSetup;
    EXPECT_EQ(setup.velocity.x, 1.0f);
    EXPECT_EQ(setup.velocity.y, 2.0f);
    EXPECT_EQ(setup.velocity.z, 3.0f);
    EXPECT_EQ(setup.coneDirection.x, 4.0f);
    EXPECT_EQ(setup.coneDirection.y, 5.0f);
    EXPECT_EQ(setup.coneDirection.z, 6.0f);
    EXPECT_EQ(setup.innerConeAngle, 90.0f);
    EXPECT_EQ(setup.outerConeAngle, 180.0f);
    EXPECT_EQ(setup.outerConeGain, 0.25f);
    EXPECT_EQ(static_cast<oxAudioSourceBase*>(source)->loopCount, -1) << "endless";
    // No cone: all round.
    voice->cone[0] = voice->cone[1] = 0.0f;
    voice->loopCount = 2;
    manager_->Update();
    EXPECT_EQ(setup.innerConeAngle, 360.0f);
    EXPECT_EQ(setup.outerConeAngle, 360.0f);
    EXPECT_EQ(static_cast<oxAudioSourceBase*>(source)->loopCount, 2);
}

// ---- Debug switches and drawings

TEST_F(GamePipelineTest, ThePipelinePageHoldsTheEntrysSwitchesAndAPositionalPipelineItsDisplay) {
    CAudioGroupPipeline* stereo = manager_->AcquireStereoPipeline("SFX_FIRE");
    CAudioGroupPipeline* spatial = manager_->AcquireSpatialPipeline("SFX");
    CAudioGroupPipeline* voice = manager_->AcquireVoicePipeline("VOICE");
    ASSERT_TRUE(stereo && spatial && voice);
    oxDebugVarBase* storage[16] = {};
    oxDebugVarPage page;
    page.entries = storage;
    page.capacity = 16;
    page.entryCount = 0;
    stereo->switches.pitch = 0.5f;
    stereo->RegisterDebugVariables(page);
    ASSERT_EQ(page.entryCount, 4);
    char line[64];
    const char* expected[] = {"Volume  : 1.000000", "Pitch   : 0.500000", "Muted   : FALSE",
                              "Paused  : FALSE"};
    for (int i = 0; i < 4; ++i) {
        storage[i]->Print(line, sizeof(line), -1);
        EXPECT_STREQ(line, expected[i]) << i;
    }
    // The defaults are the values at registration.
    storage[1]->IncreaseValue(0);
    EXPECT_FLOAT_EQ(stereo->switches.pitch, 0.51f);
    storage[1]->ResetValue(0);
    EXPECT_FLOAT_EQ(stereo->switches.pitch, 0.5f);

    page.entryCount = 0;
    spatial->RegisterDebugVariables(page);
    ASSERT_EQ(page.entryCount, 11);
    const char* labels[] = {"Show listener position", "Show listener speed   ", "Show source name      ",
                            "Show source position  ", "Show source clipping  ", "Show source cone      ",
                            "Show cluster        "};
    for (int i = 0; i < 7; ++i) {
        storage[4 + i]->Print(line, sizeof(line), -1);
        EXPECT_EQ(std::string(line), std::string(labels[i]) + " : FALSE") << i;
    }
    // A full page takes what fits.
    page.entryCount = 0;
    page.capacity = 6;
    spatial->RegisterDebugVariables(page);
    EXPECT_EQ(page.entryCount, 6);
    // The voice pipeline's sources are positional, but it draws nothing: only its entry's switches.
    page.entryCount = 0;
    page.capacity = 16;
    voice->RegisterDebugVariables(page);
    EXPECT_EQ(page.entryCount, 4);
    manager_->ReleasePipeline(voice);
    manager_->ReleasePipeline(spatial);
    manager_->ReleasePipeline(stereo);
}

// The switches are copied to the entry each frame: muted and paused silence the pipeline, the volume scales
// it.
TEST_F(GamePipelineTest, TheSwitchesReachTheEntryOnTheNextFrame) {
    CAudioGroupPipeline* pipeline = manager_->AcquireMixedStereoPipeline("SFX_LIFE_SYSTEM");
    ASSERT_NE(pipeline, nullptr);
    ASSERT_NE(Play(pipeline, 16), nullptr);
    BlockPeaks();
    const std::vector<int> full = BlockPeaks();
    ASSERT_EQ(full.size(), 2u);
    ASSERT_GT(full[0], 1000);
    pipeline->switches.paused = 1;
    BlockPeaks();
    EXPECT_FALSE(static_cast<CAudioGamePipelineEntry*>(pipeline->Entry())->paused.load())
        << "not before the frame";
    manager_->Update();
    EXPECT_TRUE(static_cast<CAudioGamePipelineEntry*>(pipeline->Entry())->paused.load());
    BlockPeaks();
    EXPECT_EQ(BlockPeaks(), (std::vector<int>{0, 0}));
    pipeline->switches.paused = 0;
    pipeline->switches.volume = 0.5f;
    manager_->Update();
    EXPECT_FLOAT_EQ(pipeline->Entry()->gain.load(), 0.5f);
    BlockPeaks();
    const std::vector<int> half = BlockPeaks();
    ASSERT_EQ(half.size(), 2u);
    EXPECT_NEAR(half[0], full[0] / 2, full[0] / 100);
    pipeline->switches.volume = 1.0f;
    pipeline->switches.muted = 1;
    manager_->Update();
    EXPECT_TRUE(pipeline->Entry()->muted.load());
    EXPECT_FLOAT_EQ(pipeline->Entry()->pitch.load(), 1.0f);
    manager_->ReleasePipeline(pipeline);
}

struct DrawnPrimitive {
    std::string name;
    std::vector<DebugPrimitiveArg> args;
};
std::vector<DrawnPrimitive> g_drawn;

template <int kName>
bool RecordPrimitive(const DebugPrimitiveArg* args, int count) {
    static const char* const names[] = {"line", "sphere", "text", "cone"};
    g_drawn.push_back({names[kName], std::vector<DebugPrimitiveArg>(args, args + count)});
    return true;
}

class PipelineDrawingTest : public GamePipelineTest {
  protected:
    void SetUp() override {
        GamePipelineTest::SetUp();
        // The listener at the origin looking along +z, as the mixer takes it for the pipelines' blocks.
        g_oxAudio.SetListener(oxAudioListener{});
        g_drawn.clear();
        SetDebugPrimitiveHandler("line", &RecordPrimitive<0>);
        SetDebugPrimitiveHandler("sphere", &RecordPrimitive<1>);
        SetDebugPrimitiveHandler("text", &RecordPrimitive<2>);
        SetDebugPrimitiveHandler("cone", &RecordPrimitive<3>);
    }
    void TearDown() override {
        for (const char* name : {"line", "sphere", "text", "cone"})
            SetDebugPrimitiveHandler(name, nullptr);
        GamePipelineTest::TearDown();
    }
    oxAudioSourceSpatial* PlayAt(CAudioGroupPipeline* pipeline, const oxAudioVector& position) {
        oxAudioSourceSpatial* source = manager_->NewSpatialSource(pipeline->GetPipeline(), 5);
        if (!source) return nullptr;
        source->gameSetup.listenerRelative = 1;
        source->gameSetup.position = position;
        source->SetSoundData(wave_.data(), uint32_t(wave_.size()));
        source->loopCount = -1;
        source->Play(0.0f);
        return source;
    }
    static std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (const DrawnPrimitive& p : g_drawn)
            names.push_back(p.name);
        return names;
    }
};

TEST_F(PipelineDrawingTest, NothingIsDrawnWithTheSwitchesOffButTheClustersArePlaced) {
    auto* pipeline = dynamic_cast<CAudioSpatialPipeline*>(manager_->AcquireSpatialPipeline("SFX"));
    ASSERT_NE(pipeline, nullptr);
    ASSERT_NE(PlayAt(pipeline, {-3.0f, 0.0f, 3.0f, 0.0f}), nullptr);
    ASSERT_NE(PlayAt(pipeline, {3.0f, 0.0f, 3.0f, 0.0f}), nullptr);
    ASSERT_NE(PlayAt(pipeline, {0.0f, 0.0f, -5.0f, 0.0f}), nullptr);
    BlockPeaks();
    pipeline->DrawDebug();
    EXPECT_TRUE(g_drawn.empty());
    ASSERT_EQ(pipeline->ClusterPlaces().size(), 3u);
    AudioLogCapture log;
    pipeline->PrintDebug();
    EXPECT_TRUE(log.Contains("Clusters : 3/16"));
    EXPECT_TRUE(log.Contains("Sources : 3+0/3"));
    manager_->ReleasePipeline(pipeline);
}

TEST_F(PipelineDrawingTest, EverySwitchDrawsItsPrimitivesWithTheirTypedArguments) {
    auto* pipeline = dynamic_cast<CAudioSpatialPipeline*>(manager_->AcquireSpatialPipeline("SFX"));
    ASSERT_NE(pipeline, nullptr);
    oxAudioSourceSpatial* source = PlayAt(pipeline, {0.0f, 0.0f, 4.0f, 0.0f});
    ASSERT_NE(source, nullptr);
    source->SetName("Bell");
    oxAudioSourceSpatial* stopped = manager_->NewSpatialSource(pipeline->GetPipeline(), 5);
    ASSERT_NE(stopped, nullptr);  // state 0: never drawn
    BlockPeaks();
    CAudioPipelineDisplay& d = pipeline->display;
    d.listenerPosition = d.listenerSpeed = d.sourceName = d.sourcePosition = d.sourceClipping = d.sourceCone =
        d.cluster = 1;
    pipeline->DrawDebug();
    EXPECT_EQ(Names(), (std::vector<std::string>{"line", "line", "line", "line", "text", "sphere", "sphere",
                                                 "sphere", "sphere", "cone", "cone", "sphere"}));
    ASSERT_EQ(g_drawn.size(), 12u);
    // A line: start, end, colour (red for the front axis), two bools.
    const std::vector<DebugPrimitiveArg>& front = g_drawn[0].args;
    ASSERT_EQ(front.size(), 5u);
    EXPECT_EQ(front[0].type, kDebugArgVector);
    EXPECT_EQ(front[2].type, kDebugArgColour);
    EXPECT_EQ(front[2].value.colour[0], 255);
    EXPECT_EQ(front[2].value.colour[1], 0);
    EXPECT_EQ(front[3].type, kDebugArgBool);
    EXPECT_EQ(front[4].value.b, 1);
    // The text: the name at the source's world place (the listener at the origin looking along +z).
    const std::vector<DebugPrimitiveArg>& text = g_drawn[4].args;
    ASSERT_EQ(text.size(), 4u);
    EXPECT_STREQ(text[0].value.s, "Bell");
    EXPECT_FLOAT_EQ(text[1].value.v[2], 4.0f);
    // Position sphere of 0.1, then the three distances: first (red), third (yellow), second (blue).
    const oxAudioSetupSpatial& setup = source->gameSetup;
    const float radii[] = {0.1f, setup.minimumDistance, setup.maximumDistance, setup.secondDistance};
    for (int i = 0; i < 4; ++i) {
        const std::vector<DebugPrimitiveArg>& sphere = g_drawn[size_t(5 + i)].args;
        ASSERT_EQ(sphere.size(), 7u);
        EXPECT_EQ(sphere[3].type, kDebugArgFloat);
        EXPECT_FLOAT_EQ(sphere[3].value.f, radii[i]) << i;
        EXPECT_FLOAT_EQ(sphere[2].value.f, 4.0f);
    }
    EXPECT_EQ(g_drawn[6].args[4].value.colour[1], 0) << "first distance red";
    EXPECT_EQ(g_drawn[7].args[4].value.colour[1], 255) << "third distance yellow";
    EXPECT_EQ(g_drawn[8].args[4].value.colour[2], 255) << "second distance blue";
    // Cones: inner angle then outer, length the second distance.
    const std::vector<DebugPrimitiveArg>& inner = g_drawn[9].args;
    ASSERT_EQ(inner.size(), 7u);
    EXPECT_FLOAT_EQ(inner[2].value.f, setup.innerConeAngle);
    EXPECT_FLOAT_EQ(inner[3].value.f, setup.secondDistance);
    EXPECT_FLOAT_EQ(g_drawn[10].args[2].value.f, setup.outerConeAngle);
    // Every primitive's closing bools are true.
    for (const DrawnPrimitive& drawn : g_drawn)
        for (const DebugPrimitiveArg& arg : drawn.args)
            if (arg.type == kDebugArgBool) {
                EXPECT_EQ(arg.value.b, 1) << drawn.name;
            }
    // One source alone: its cluster has no extent, drawn at 0.1.
    EXPECT_FLOAT_EQ(g_drawn[11].args[3].value.f, 0.1f);
    EXPECT_NEAR(g_drawn[11].args[2].value.f, 4.0f, 1e-4f);
    manager_->ReleasePipeline(pipeline);
}

// Two sources in one direction form one cluster at their mean; its sphere reaches the farther member.
TEST_F(PipelineDrawingTest, AClusterIsDrawnAtItsWorldPlaceWithItsExtentAsRadius) {
    auto* pipeline = dynamic_cast<CAudioSpatialPipeline*>(manager_->AcquireSpatialPipeline("SFX"));
    ASSERT_NE(pipeline, nullptr);
    ASSERT_NE(PlayAt(pipeline, {0.0f, 1.0f, 4.0f, 0.0f}), nullptr);
    ASSERT_NE(PlayAt(pipeline, {0.0f, 1.0f, 4.4f, 0.0f}), nullptr);
    BlockPeaks();
    pipeline->display.cluster = 1;
    // Through the audio library's debug drawing, which draws every registered pipeline.
    g_oxAudioDebug.Draw();
    ASSERT_EQ(Names(), std::vector<std::string>{"sphere"});
    const std::vector<DebugPrimitiveArg>& sphere = g_drawn[0].args;
    EXPECT_NEAR(sphere[1].value.f, 1.0f, 1e-4f);
    EXPECT_NEAR(sphere[2].value.f, 4.2f, 1e-4f);
    EXPECT_NEAR(sphere[3].value.f, 0.2f, 1e-4f);
    EXPECT_EQ(sphere[4].value.colour[0], 255);
    EXPECT_EQ(sphere[4].value.colour[1], 0);
    ASSERT_EQ(pipeline->ClusterPlaces().size(), 1u);
    EXPECT_NEAR(pipeline->ClusterPlaces()[0].z, 4.2f, 1e-4f);
    manager_->ReleasePipeline(pipeline);
}

// The cone's direction is the source's, turned from the listener's space into the world by the listener's
// three axes (any axes: the drawing only combines them).
TEST_F(PipelineDrawingTest, AConesDirectionIsTurnedIntoTheWorldByTheListenersAxes) {
    oxAudioListener turned;
    turned.right = {1.0f, 2.0f, 3.0f, 0.0f};
    turned.up = {4.0f, 5.0f, 6.0f, 0.0f};
    turned.front = {7.0f, 8.0f, 9.0f, 0.0f};
    g_oxAudio.SetListener(turned);
    auto* pipeline = dynamic_cast<CAudioSpatialPipeline*>(manager_->AcquireSpatialPipeline("SFX"));
    ASSERT_NE(pipeline, nullptr);
    oxAudioSourceSpatial* source = PlayAt(pipeline, {0.0f, 0.0f, 4.0f, 0.0f});
    ASSERT_NE(source, nullptr);
    source->gameSetup.coneDirection = {2.0f, 3.0f, 5.0f, 0.0f};
    BlockPeaks();
    pipeline->display.sourceCone = 1;
    pipeline->DrawDebug();
    ASSERT_EQ(Names(), (std::vector<std::string>{"cone", "cone"}));
    for (const DrawnPrimitive& cone : g_drawn) {
        EXPECT_FLOAT_EQ(cone.args[1].value.v[0], 49.0f);
        EXPECT_FLOAT_EQ(cone.args[1].value.v[1], 59.0f);
        EXPECT_FLOAT_EQ(cone.args[1].value.v[2], 69.0f);
    }
    manager_->ReleasePipeline(pipeline);
}

TEST(AudioDebugPrimitive, SlotsPastTheDeclaredCountAreDroppedAndTheHandlerIsKept) {
    g_drawn.clear();
    SetDebugPrimitiveHandler("text", &RecordPrimitive<2>);
    CAudioDebugPrimitive text("text", 4);
    EXPECT_TRUE(
        text.String("a").Vector({1, 2, 3, 0}).Colour(1, 2, 3, 4).Bool(true).Bool(false).Float(2).Submit());
    ASSERT_EQ(g_drawn.size(), 1u);
    EXPECT_EQ(g_drawn[0].args.size(), 4u);
    EXPECT_EQ(g_drawn[0].args[3].type, kDebugArgBool);
    SetDebugPrimitiveHandler("text", nullptr);
    EXPECT_TRUE(text.String("b").Vector({1, 2, 3, 0}).Colour(1, 2, 3, 4).Bool(true).Submit());
    EXPECT_EQ(g_drawn.size(), 2u) << "looked up once, on first use";
    CAudioDebugPrimitive unknown("arrow", 2);
    EXPECT_FALSE(unknown.Float(1).Float(2).Submit());
    // The library's own handlers check the argument types.
    DebugPrimitiveHandler line = FindDebugPrimitiveHandler("line");
    ASSERT_NE(line, nullptr);
    CAudioDebugPrimitive wrong("line", 5);
    wrong.handler = line;
    wrong.lookedUp = true;
    EXPECT_FALSE(wrong.Float(1).Float(2).Colour(1, 2, 3, 4).Bool(true).Bool(true).Submit());
}

}  // namespace
}  // namespace zorva::test
