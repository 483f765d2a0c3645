// Sources: WAVE data in memory decoded, resampled and mixed into a buffer; loops, markers and events; fades.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "engine/audio/codec.h"
#include "engine/audio/router.h"
#include "engine/audio/source.h"
#include "support/outside_tools.h"
#include "tests/engine/audio/audio_fixture.h"
#include "tools/content/data/wav_writer.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace zorva::test {
namespace {

// Every event as a word, in order.
class EventLog : public oxAudioSourceEvents {
  public:
    void OnStart(oxAudioPipeEntry*) override { events.push_back("start"); }
    void OnStop(oxAudioPipeEntry*) override { events.push_back("stop"); }
    void OnPause(oxAudioPipeEntry*) override { events.push_back("pause"); }
    void OnResume(oxAudioPipeEntry*) override { events.push_back("resume"); }
    void OnEnd(oxAudioPipeEntry*) override { events.push_back("end"); }
    void OnLoop(oxAudioPipeEntry*) override { events.push_back("loop"); }
    void OnMarker(oxAudioPipeEntry*, int32_t marker) override {
        events.push_back("marker" + std::to_string(marker));
    }
    std::vector<std::string> events;
};

// A source under a buffer of `channels`, with the codecs registered and no mixing thread.
class AudioSourceTest : public AudioTest {
  protected:
    void SetUp() override {
        AudioTest::SetUp();
        manager_ = new (std::nothrow) oxAudioCodecManager;
        oxAudioRegisterCodecs(manager_);
        g_oxAudio.codecManager = manager_;
        g_oxAudio.frameTime = 0.0f;
    }
    void TearDown() override {
        delete source_;
        delete buffer_;
        g_oxAudio.codecManager = nullptr;
        delete manager_;
        AudioTest::TearDown();
    }
    void Make(int32_t channels, const WaveSpec& spec) {
        wave_ = WriteWave(spec);
        buffer_ = new (std::nothrow) oxAudioBuffer(channels);
        source_ = new (std::nothrow) oxAudioPipeEntry;
        buffer_->OnAttach(nullptr);
        {
            std::lock_guard<oxAudioMutexPC> guard(buffer_->lock);
            buffer_->AddChild(source_);
        }
        source_->SetListener(0, &log_);
        source_->SetSoundData(wave_.data(), uint32_t(wave_.size()));
    }
    // One block of `frames`: the buffer's planes.
    std::vector<float> Block(int32_t frames = 1024) {
        oxAudioRenderContext context;
        context.frames = frames;
        float* data = Render(buffer_, context);
        if (!data) return {};
        return std::vector<float>(data, data + size_t(frames) * size_t(buffer_->outputChannels));
    }

    oxAudioCodecManager* manager_ = nullptr;
    oxAudioBuffer* buffer_ = nullptr;
    oxAudioPipeEntry* source_ = nullptr;
    std::vector<uint8_t> wave_;
    EventLog log_;
};

WaveSpec Ramp(uint32_t rate, uint16_t channels, int frames, int step) {
    WaveSpec spec;
    spec.rate = rate;
    spec.channels = channels;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            spec.samples.push_back(int16_t((i * step + c * 7) % 30000));
    return spec;
}

TEST_F(AudioSourceTest, HalfTheRateAdvancesHalfASampleAnOutputSample) {
    Make(1, Ramp(24000, 1, 4000, 1000));
    EXPECT_STREQ(source_->codecName, "PCM");
    source_->Play(0.0f);
    std::vector<float> out = Block();
    ASSERT_EQ(out.size(), 1024u);
    const float expected[] = {0, 0, 0, 500, 1000, 1500, 2000, 2500, 3000};
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_FLOAT_EQ(out[i], expected[i]) << i;
}

TEST_F(AudioSourceTest, MonoFillsBothChannelsAndStereoUnderMonoGivesItsDownmix) {
    Make(2, Ramp(48000, 1, 2000, 3));
    source_->Play(0.0f);
    std::vector<float> out = Block(256);
    for (int i = 1; i < 256; ++i) {
        EXPECT_EQ(out[size_t(i)], float((i - 1) * 3)) << i;
        EXPECT_EQ(out[size_t(256 + i)], out[size_t(i)]) << i;
    }
    delete source_;
    delete buffer_;
    source_ = nullptr;
    Make(1, Ramp(48000, 2, 2000, 3));
    source_->Play(0.0f);
    out = Block(256);
    // Asked for one channel, the codec mixes the first two into channel 0.
    for (int i = 1; i < 256; ++i)
        EXPECT_EQ(out[size_t(i)], float((6 * (i - 1) + 7) / 2)) << i;
}

TEST_F(AudioSourceTest, ARatioAboveSixteenIsClamped) {
    Make(1, Ramp(48000, 1, 48000, 1));
    source_->pitch = 40.0f;
    source_->Play(0.0f);
    std::vector<float> out = Block(64);
    // 16 samples an output sample, one sample late.
    EXPECT_EQ(out[2], 16.0f);
    EXPECT_EQ(out[3], 32.0f);
}

// Cues 500, 1000, 1500, 2000; "Loop" at 500 and "LOOP" at 1500 bound the loop, 1000 and 2000 are markers.
WaveSpec LoopedSound(bool labels) {
    WaveSpec spec = Ramp(48000, 1, 2500, 1);
    spec.cues = {
        {1, 500, labels ? "Loop" : ""}, {2, 1000, ""}, {3, 1500, labels ? "LOOP" : ""}, {4, 2000, ""}};
    return spec;
}

TEST_F(AudioSourceTest, LoopCountTwoPlaysTheLoopThreeTimesThenToTheEnd) {
    Make(1, LoopedSound(true));
    EXPECT_EQ(source_->loopStart, 500);
    EXPECT_EQ(source_->loopEnd, 1500);
    ASSERT_EQ(source_->markerCount, 2);
    EXPECT_EQ(source_->markers[0], 1000);
    EXPECT_EQ(source_->markers[1], 2000);
    source_->loopCount = 2;
    source_->Play(0.0f);
    // 1500 + 2 x 1000 + 1000 frames of sound at pitch 1, then silence.
    std::vector<float> played;
    for (int b = 0; b < 6; ++b) {
        std::vector<float> out = Block();
        if (out.empty()) break;
        played.insert(played.end(), out.begin(), out.end());
    }
    const std::vector<std::string> expected = {"start",   "marker0", "loop", "marker0", "loop",
                                               "marker0", "marker1", "end",  "stop"};
    EXPECT_EQ(log_.events, expected);
    EXPECT_EQ(source_->State(), oxAudioPipeEntry::kStopped);
    ASSERT_GE(played.size(), 4500u);
    // Output sample k holds source frame k - 1 (the interpolation runs one sample late): the loop's end
    // 1499 is followed by its start 500, twice; the third pass goes on to the end. The last frame is the
    // target of no interpolation: the sound ends at 2498.
    EXPECT_EQ(played[1500], 1499.0f);
    EXPECT_EQ(played[1501], 500.0f);
    EXPECT_EQ(played[2500], 1499.0f);
    EXPECT_EQ(played[2501], 500.0f);
    EXPECT_EQ(played[3500], 1499.0f);
    EXPECT_EQ(played[3501], 1500.0f);
    EXPECT_EQ(played[4499], 2498.0f);
    for (size_t k = 4500; k < played.size(); ++k)
        ASSERT_EQ(played[k], 0.0f) << k;
}

TEST_F(AudioSourceTest, WithoutLabelsEveryCueIsAMarkerAndTheLoopIsTheWholeSound) {
    Make(1, LoopedSound(false));
    EXPECT_EQ(source_->loopStart, 0);
    EXPECT_EQ(source_->loopEnd, 2500);
    EXPECT_EQ(source_->markerCount, 4);
    source_->Play(0.0f);
    for (int b = 0; b < 4; ++b)
        Block();
    const std::vector<std::string> expected = {"start",   "marker0", "marker1", "marker2",
                                               "marker3", "end",     "stop"};
    EXPECT_EQ(log_.events, expected);
}

TEST_F(AudioSourceTest, StopWithAFadeRampsDownOverFrameTimeThenOneSilentBlock) {
    WaveSpec spec;
    spec.rate = 48000;
    spec.samples.assign(48000 * 2, 10000);
    Make(1, spec);
    source_->Play(0.0f);
    Block();
    source_->Stop(0.5f);
    EXPECT_EQ(source_->State(), oxAudioPipeEntry::kPlaying);
    g_oxAudio.frameTime = 0.25f;
    std::vector<float> out = Block();
    EXPECT_NEAR(out[1023], 5000.0f, 10.0f);  // half way: the level 0.5
    g_oxAudio.frameTime = 0.6f;
    out = Block();  // the fade ends: a block that ramps to silence, then stopped
    EXPECT_EQ(source_->State(), oxAudioPipeEntry::kStopped);
    EXPECT_LT(out[1023], 5.0f);
    EXPECT_EQ(log_.events.back(), "stop");
    EXPECT_TRUE(Block().empty() || Block()[0] == 0.0f);
}

TEST_F(AudioSourceTest, PlayDuringAFadeOutRisesFromTheLevelReached) {
    WaveSpec spec;
    spec.rate = 48000;
    spec.samples.assign(48000 * 2, 10000);
    Make(1, spec);
    source_->Play(0.0f);
    source_->Stop(1.0f);
    g_oxAudio.frameTime = 0.7f;  // the fade-out is at 0.3
    source_->Play(1.0f);
    EXPECT_EQ(source_->fade.state, int32_t(oxAudioFade::kIn));
    EXPECT_NEAR(source_->fade.level, 0.3f, 1e-5f);
    std::vector<float> out = Block();
    EXPECT_NEAR(out[1023], 3000.0f, 10.0f);
}

TEST_F(AudioSourceTest, DataNoCodecReadsLeavesTheSourceWithoutSound) {
    const uint8_t junk[64] = {1, 2, 3};
    buffer_ = new (std::nothrow) oxAudioBuffer(1);
    source_ = new (std::nothrow) oxAudioPipeEntry;
    buffer_->OnAttach(nullptr);
    {
        std::lock_guard<oxAudioMutexPC> guard(buffer_->lock);
        buffer_->AddChild(source_);
    }
    source_->SetSoundData(junk, sizeof(junk));
    EXPECT_EQ(source_->stream, nullptr);
    EXPECT_EQ(source_->sampleRate, 48000);
    source_->Play(0.0f);
    oxAudioRenderContext context;
    context.frames = 64;
    Render(buffer_, context);
    EXPECT_EQ(source_->channels, 0);
}

}  // namespace
}  // namespace zorva::test

namespace zorva::test {
namespace {

// Through the output onto the capture device: a 48 kHz stereo sound at pitch 1 comes out as its own
// samples, one frame late.
TEST_F(AudioSourceTest, AStereoSoundAtTheOutputRateReachesTheDeviceUnchanged) {
    g_oxAudio.config.speakerMask = 3;
    g_captureSettings.speakers = compat::SpeakerConfig::Stereo;
    auto* output = new (std::nothrow) oxAudioOutputPC(nullptr, false);
    ASSERT_NE(output, nullptr);
    compat::CaptureAudioDevice* device = g_capture.load();
    ASSERT_EQ(output->ChannelCount(), 2);
    WaveSpec spec;
    spec.rate = 48000;
    spec.channels = 2;
    for (int i = 0; i < 3000; ++i) {
        spec.samples.push_back(int16_t(std::lround(20000.0 * std::sin(i * 0.013))));
        spec.samples.push_back(int16_t(std::lround(-15000.0 * std::sin(i * 0.021))));
    }
    Make(2, spec);
    {
        std::lock_guard<oxAudioMutexPC> guard(buffer_->lock);
        buffer_->RemoveChild(source_);
    }
    // A buffer's block reaches its parent through a router: an adapter of 2 to 2 channels.
    auto* adapter = new (std::nothrow) oxAudioChannelAdapter(2, 2);
    auto* stereo = new (std::nothrow) oxAudioBuffer(2);
    {
        std::lock_guard<oxAudioMutexPC> guard(output->lock);
        output->AddChild(adapter);
    }
    {
        std::lock_guard<oxAudioMutexPC> guard(adapter->lock);
        adapter->AddChild(stereo);
    }
    {
        std::lock_guard<oxAudioMutexPC> guard(stereo->lock);
        stereo->AddChild(source_);
    }
    source_->Play(0.0f);
    // The output thread may write a silent block before the first mixed one: the sound starts at the first
    // block that is not silent.
    std::vector<int16_t> played;
    for (int block = 0; block < 4 && played.size() < 2u * 2048; ++block) {
        {
            std::lock_guard<oxAudioMutexPC> guard(g_oxAudio.lock);
            output->MixStep();
        }
        const size_t before = device->WrittenCount();
        device->Advance(compat::AudioDevice::kBlockFrames);
        ASSERT_TRUE(device->WaitWritten(before + 1, 5000));
        for (const compat::CaptureAudioDevice::Block& written : device->Written(true)) {
            const bool silent =
                std::all_of(written.samples.begin(), written.samples.end(), [](int16_t v) { return v == 0; });
            if (!played.empty() || !silent)
                played.insert(played.end(), written.samples.begin(), written.samples.end());
        }
    }
    ASSERT_GE(played.size(), 2u * 2048);
    EXPECT_EQ(played[0], 0);
    EXPECT_EQ(played[1], 0);
    for (size_t f = 1; f < 2048; ++f)
        for (size_t c = 0; c < 2; ++c)
            ASSERT_LE(std::abs(int(played[f * 2 + c]) - int(spec.samples[(f - 1) * 2 + c])), 1)
                << f << " " << c;
    {
        std::lock_guard<oxAudioMutexPC> guard(stereo->lock);
        stereo->RemoveChild(source_);
    }
    delete stereo;
    delete adapter;
    delete output;
}

}  // namespace
}  // namespace zorva::test

namespace zorva::test {
namespace {

std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// A bank's sound resource: a data tree whose "Buffers"[0] "Data" holds the file.
TEST_F(AudioSourceTest, ASoundTreeGivesTheFileOfItsFirstBuffer) {
    const std::vector<uint8_t> wave = WriteWave(Ramp(22050, 1, 700, 5));
    JsonValue json;
    std::string error;
    ASSERT_TRUE(
        ParseJson(R"({"name": "Sound", "type": "Sound", "children": [{"name": "Buffers", "type": "Buffer",
        "array": true, "values": [{"children": [{"name": "Data", "type": "STRING", "hex": ")" +
                      Hex(wave) + R"("}]}]}]})",
                  &json, &error))
        << error;
    XmbTree tree;
    std::vector<uint8_t> image;
    ASSERT_TRUE(XmbTreeFromJson(json, &tree, &error)) << error;
    ASSERT_TRUE(WriteXmbImage(tree, false, &image, &error)) << error;
    Make(1, Ramp(22050, 1, 10, 1));
    source_->SetSoundData(image.data(), uint32_t(image.size()));
    EXPECT_STREQ(source_->codecName, "PCM");
    EXPECT_EQ(source_->frameCount, 700);
    EXPECT_EQ(source_->soundSize, wave.size());
    // A tree without the buffer closes the sound; big-endian trees are not turned in place.
    const std::vector<uint8_t> before = image;
    image[8] = 0xFF;
    source_->SetSoundData(image.data(), uint32_t(image.size()));
    EXPECT_EQ(source_->stream, nullptr);
    image[8] = before[8];
    EXPECT_EQ(image, before);
}

// The bytes of a sound in a bank entry: a header that claims more than the entry holds is bounded by it and
// reported; one that claims less bounds the sound.
TEST(AudioSoundLength, TheEntryAndTheRiffSizesBoundTheSoundAndAnOverclaimIsReported) {
    const std::vector<uint8_t> wave = WriteWave(Ramp(22050, 1, 1000, 3));  // 44 + 2000 bytes
    ASSERT_EQ(wave.size(), 2044u);
    std::vector<uint8_t> padded = wave;
    padded.resize(wave.size() + 100, 0x7F);  // the next entry's bytes
    std::vector<uint8_t> shortRiff = wave;   // RIFF says 1000 bytes: its data chunk runs past them
    shortRiff[4] = uint8_t(992 & 0xFF);
    shortRiff[5] = uint8_t(992 >> 8);
    const uint8_t text[] = "not a sound file";
    // The RIFF header alone, claiming 100 bytes of content.
    const uint8_t bare[8] = {'R', 'I', 'F', 'F', 100, 0, 0, 0};
    // A chunk header that ends exactly at the file's end, claiming 100 bytes past it.
    std::vector<uint8_t> endHeader = wave;
    const uint8_t list[8] = {'L', 'I', 'S', 'T', 100, 0, 0, 0};
    endHeader.insert(endHeader.end(), list, list + 8);
    endHeader[4] = uint8_t((2052 - 8) & 0xFF);
    endHeader[5] = uint8_t((2052 - 8) >> 8);
    struct Case {
        const char* what;
        const uint8_t* data;
        uint32_t room;
        uint32_t bytes;
        uint64_t claimed;
    };
    const Case cases[] = {
        {"whole file in its entry", wave.data(), 2044, 2044, 0},
        {"file followed by more bytes", padded.data(), 2144, 2044, 0},
        {"file cut to half its length", wave.data(), 1022, 1022, 2044},
        {"file cut inside its header", wave.data(), 30, 30, 2044},
        {"RIFF shorter than its data chunk", shortRiff.data(), 2044, 1000, 2044},
        {"no RIFF header", text, sizeof text, sizeof text, 0},
        {"a RIFF header and nothing else", bare, 8, 8, 108},
        {"a chunk header at the very end", endHeader.data(), 2052, 2052, 2152},
        {"fewer bytes than a RIFF header", wave.data(), 7, 7, 0},
        {"nothing", nullptr, 0, 0, 0},
    };
    for (const Case& c : cases) {
        uint64_t claimed = 99;
        EXPECT_EQ(oxAudioSoundLength(c.data, c.room, &claimed), c.bytes) << c.what;
        EXPECT_EQ(claimed, c.claimed) << c.what;
        EXPECT_EQ(oxAudioSoundLength(c.data, c.room), c.bytes) << c.what;
    }
}

// A WAVE file cut to half its length inside its entry, with the next entry's bytes after it: the source plays
// the frames the entry holds, as many as sox decodes from the cut file, and none of the next entry's.
TEST_F(AudioSourceTest, AHalfCutWavePlaysTheFramesOfItsEntryOnly) {
    Make(1, Ramp(22050, 1, 10, 1));
    std::vector<uint8_t> wave = WriteWave(Ramp(22050, 1, 1000, 3));
    const uint32_t entry = uint32_t(wave.size() / 2);
    wave.resize(entry);
    std::vector<uint8_t> bank = wave;
    bank.resize(entry + 4000, 0x7F);
    source_->SetSoundData(bank.data(), oxAudioSoundLength(bank.data(), entry));
    EXPECT_STREQ(source_->codecName, "PCM");
    EXPECT_EQ(source_->frameCount, int32_t(entry - 44) / 2);

    ZORVA_REQUIRE_OUTSIDE(zorva::test::HaveProgram("sox"), "the program sox", "sox");
    const std::string path = ::testing::TempDir() + "zorva-half-cut.wav";
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(wave.data(), 1, wave.size(), file);
    std::fclose(file);
    FILE* pipe = popen(("sox -V1 " + path + " -t s16 - 2>/dev/null").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    size_t bytes = 0;
    char chunk[4096];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        bytes += got;
    pclose(pipe);
    std::remove(path.c_str());
    EXPECT_EQ(source_->frameCount, int32_t(bytes / 2));
}

}  // namespace
}  // namespace zorva::test
