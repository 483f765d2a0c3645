// Reverb channels: delay-line lengths from the room size, the construction values, the mix and filters, the
// early taps and the clearing of a line gone bad.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

#include "engine/audio/reverb.h"
#include "tests/engine/audio/audio_fixture.h"

namespace zorva::test {
namespace {

class AudioReverb : public AudioTest {
  protected:
    // The global complexity is set before construction because the channel takes its line count
    // from it, and put back to 12 so that channels built later get the usual count. The new
    // pointer overwrites channel_ without a delete, so a test that calls Make twice must delete
    // the first channel in between.
    oxAudioReverb::Channel* Make(int32_t lines = 12) {
        g_oxAudio.config.reverbComplexity = lines;
        channel_ = new (std::nothrow) oxAudioReverb::Channel;
        g_oxAudio.config.reverbComplexity = 12;
        return channel_;
    }
    void TearDown() override {
        // Deleting null is harmless, so a test that builds no channel passes through here too.
        delete channel_;
        AudioTest::TearDown();
    }
    oxAudioReverb::Channel* channel_ = nullptr;
};

TEST_F(AudioReverb, TenMetresGiveThePrimeSpacedLineLengths) {
    oxAudioReverb::Channel* c = Make();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->lineCount, 12);
    c->SetRoomSize(10.0f);
    // Lengths are whole samples and may repeat: 223 stands seven times and 74 twice, so nothing
    // may rely on them being distinct.
    const int32_t expected[12] = {74, 335, 223, 223, 298, 223, 149, 223, 223, 223, 74, 223};
    for (int j = 0; j < 12; ++j)
        EXPECT_EQ(c->lines[j].length, expected[j]) << j;
}

TEST_F(AudioReverb, TheConstructionValuesAddTwiceTheInput) {
    oxAudioReverb::Channel* c = Make();
    // The output starts at 1 rather than 0 to show that Process adds to what is there. For i = 0
    // the input is -700 and the result 1 - 1400 = -1399; for i = 255 it is 1850 and 3701. These
    // are whole numbers a float holds exactly, hence the exact comparison.
    std::vector<float> in(256), out(256, 1.0f);
    for (int i = 0; i < 256; ++i)
        in[size_t(i)] = float(i * 10 - 700);
    c->Process(in.data(), out.data(), 256);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(out[size_t(i)], 1.0f + 2.0f * in[size_t(i)]) << i;
}

TEST_F(AudioReverb, TheMixIsClampedAndSetsEveryLine) {
    oxAudioReverb::Channel* c = Make();
    // Out-of-range values are pulled to the nearer end of 0..1, and the lines get their g and k
    // from the clamped mix: 1.5 gives g = -1, not -1.5.
    c->SetMix(1.5f);
    EXPECT_EQ(c->mix, 1.0f);
    for (const auto& line : c->lines) {
        EXPECT_EQ(line.g, -1.0f);
        EXPECT_EQ(line.k, 1.0f);
    }
    c->SetMix(-2.0f);
    EXPECT_EQ(c->mix, 0.0f);
}

// A click through the late part alone (no dry path, no taps): what comes out is the lines' chain.
std::vector<float> LateResponse(oxAudioReverb::Channel* c, uint32_t filter) {
    c->SetRoomSize(2.0f);
    c->SetMix(1.0f);
    c->SetLineFilter(filter, 0.5f);
    c->dryGain = 0.0f;
    c->lateGain = 1.0f;
    c->preDelay = 0.001f;  // the late part reads the input history this far back
    std::vector<float> in(1024, 0.0f), out(1024, 0.0f);
    in[0] = 10000.0f;
    c->Process(in.data(), out.data(), 1024);
    return out;
}

TEST_F(AudioReverb, AFilterTypeOtherThanTheTwoSilencesTheLatePart) {
    // Type 1 is the control: it proves that this setup is audible, so the zeros for type 2 come
    // from the filter type and not from the gains.
    std::vector<float> low = LateResponse(Make(4), 1);
    float energy = 0.0f;
    for (float v : low)
        energy += std::fabs(v);
    EXPECT_GT(energy, 1.0f);
    // Make is about to overwrite channel_, so the first channel goes here; TearDown frees the
    // second.
    delete channel_;
    std::vector<float> none = LateResponse(Make(4), 2);
    for (size_t i = 0; i < none.size(); ++i)
        ASSERT_EQ(none[i], 0.0f) << i;
}

TEST_F(AudioReverb, EarlyTapsReadTheInputAtTheirDelays) {
    oxAudioReverb::Channel* c = Make(1);
    // The tap count is set first because SetEarlyReflections fills the taps from it.
    c->tapCount = 1;
    c->SetEarlyReflections(0.001f, 0.002f, 0.0f, 0.5f, 0.1f, 1, 0.0f);
    EXPECT_EQ(c->taps[0].delay, 0.001f);  // a single tap: the first delay and gain
    EXPECT_EQ(c->taps[0].gain, 0.5f);
    c->SetMix(1.0f);
    // Type 2 silences the late part and the zero dry gain removes the direct path, which leaves
    // the tap as the only source of output.
    c->SetLineFilter(2, 0.0f);
    c->dryGain = 0.0f;
    std::vector<float> in(256, 0.0f), out(256, 0.0f);
    in[0] = 1000.0f;
    // Two blocks show that the input history carries over: the click is heard once, in the first
    // block, and does not come back in the second.
    c->Process(in.data(), out.data(), 128);
    c->Process(in.data() + 128, out.data() + 128, 128);
    // 48 samples later, at half the gain.
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(out[size_t(i)], i == 0 ? 0.0f : i == 48 ? 500.0f : 0.0f) << i;
}

TEST_F(AudioReverb, ALineThatIsNotANumberIsCleared) {
    oxAudioReverb::Channel* c = Make(2);
    c->lines[0].lastOutput = std::numeric_limits<float>::quiet_NaN();
    c->lines[0].lastInput = 5.0f;
    c->lines[0].memory[17] = 123.0f;
    c->lines[1].lastOutput = 1e-6f;
    std::vector<float> in(8, 0.0f), out(8, 0.0f);
    c->Process(in.data(), out.data(), 8);
    EXPECT_FALSE(std::isnan(c->lines[0].lastOutput));
    EXPECT_EQ(c->lines[0].memory[17], 0.0f);
    EXPECT_EQ(c->lines[1].lastOutput, 0.0f);
}

TEST_F(AudioReverb, TheModuleRunsAChannelPerOutputOverItsFirstInput) {
    auto* parent = new (std::nothrow) oxAudioBuffer(2);
    // The parent is the root of this tree and nothing attaches it, so the test calls OnAttach
    // itself.
    parent->OnAttach(nullptr);
    auto* reverb = new (std::nothrow) oxAudioReverb(2);
    auto* input = new (std::nothrow) oxAudioBuffer(2);
    auto* tone = new (std::nothrow) ConstantModule(2);
    tone->values[0] = 10.0f;
    tone->values[1] = 20.0f;
    {
        std::lock_guard<oxAudioMutexPC> guard(parent->lock);
        parent->AddChild(reverb);
    }
    EXPECT_EQ(reverb->ChannelCount(), 2);
    {
        std::lock_guard<oxAudioMutexPC> guard(reverb->lock);
        reverb->AddChild(input);
    }
    {
        std::lock_guard<oxAudioMutexPC> guard(input->lock);
        input->AddChild(tone);
    }
    oxAudioRenderContext context;
    context.frames = 8;
    const float* out = Render(parent, context);
    ASSERT_NE(out, nullptr);
    // The block holds one plane of 8 frames per channel, so out[8] is the first frame of channel
    // 1. Both tones come out doubled, as the construction values give: 10 to 20 and 20 to 40.
    EXPECT_EQ(out[0], 20.0f);
    EXPECT_EQ(out[8], 40.0f);
    delete tone;
    delete input;
    delete reverb;
    delete parent;
    // Zero use after the deletes shows that the module also gave back the channels it made.
    EXPECT_EQ(oxAudioHeapState().used, 0u);
}

}  // namespace
}  // namespace zorva::test
