/*
 * Turns each input channel into a dry, early and late mix that is added to the output block.
 * Attaching builds one Channel per output channel from the audio heap, and detaching or
 * destruction frees them, so settings belong to one attachment and must be made after it. The
 * setters turn room size, filter and tap curves into per-line and per-tap values, which
 * Channel::Process reads sample by sample. Line lengths are fixed in samples at the rate current
 * when the room size is set, while tap delays and the pre-delay stay in seconds and are converted
 * for each block.
 */
#include "engine/audio/reverb.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int32_t kLinePrimes[oxAudioReverb::Channel::kMaxLines] = {2,  11, 17, 23, 31, 37,
                                                                    41, 47, 53, 59, 61, 67};
constexpr float kReverbPi = 3.14159265358979f;

// At least 1, because SetRoomSize divides by it.
float Rate() {
    return float(std::max(1, g_oxAudio.currentRate.load(std::memory_order_relaxed)));
}

}  // namespace

// The configured complexity is read once, here; changing it later affects only channels built
// afterwards.
oxAudioReverb::Channel::Channel() : lineCount(std::clamp(g_oxAudio.config.reverbComplexity, 1, kMaxLines)) {}

// Clears the sound but keeps the settings. Each line's readIndex can stay where it is, since its
// whole memory is zero.
void oxAudioReverb::Channel::Reset() {
    std::fill(std::begin(earlyHistory), std::end(earlyHistory), 0.0f);
    std::fill(std::begin(inputHistory), std::end(inputHistory), 0.0f);
    historyIndex = 0;
    for (Line& line : lines) {
        line.lastInput = line.lastOutput = 0.0f;
        std::fill(std::begin(line.memory), std::end(line.memory), 0.0f);
    }
}

void oxAudioReverb::Channel::SetRoomSize(float s) {
    const float rate = Rate();
    // Mean free path of a cube, 4V/S, expressed in samples: 10 metres gives 6.67 metres, or about
    // 930 samples at 48000.
    const float meanFreePath = (4.0f * s * s * s / (6.0f * s * s)) / (344.0f / rate);
    float sum = 0.0f;
    for (int32_t j = 0; j < lineCount; ++j)
        sum += float(kLinePrimes[j]);
    const float scale = meanFreePath / (sum / float(lineCount)) * 1.5f;
    float previousTime = 0.0f;
    // Each prime marks where a line ends along the chain, so a line's length is the gap from the
    // one before. With 10 metres, 48000 and 12 lines the scale is about 37.3: the first line gets
    // 74 samples and the second 410.2 - 74.6, cut to 335.
    for (int32_t j = 0; j < kMaxLines; ++j) {
        const float t = float(kLinePrimes[j]) * scale / rate;
        const float d = std::min(t - previousTime, kAudioDelayLineLimit);
        previousTime = t;
        // A size of 0 makes d NaN, which ends up as length 1 like any gap under one sample. A
        // length of 0 must not be stored: the masked write would land on the slot just read and
        // act as a delay of 4096.
        int32_t length = std::isfinite(d) && d > 0.0f ? int32_t(std::min(d * rate, float(kLineSize))) : 0;
        lines[j].length = length == 0 ? 1 : length;
    }
}

void oxAudioReverb::Channel::SetMix(float m) {
    mix = std::clamp(m, 0.0f, 1.0f);
    // The mix also sets the feedback in every line: at 0.5 a line stores v - 0.5 * out and hands v
    // + 0.5 * out to its filter.
    for (Line& line : lines) {
        line.g = -mix;
        line.k = 1.0f;
    }
}

void oxAudioReverb::Channel::SetLineFilter(uint32_t type, float cutoff) {
    for (Line& line : lines) {
        line.filterType = type;
        line.halfCutoff = cutoff * 0.5f;
        // The cutoff is a fraction of half the sample rate, so 0.5 gives p = exp(-pi/2), about
        // 0.208. The c0 values below give unit gain at zero frequency for the low-pass and at half
        // the rate for the high-pass.
        const float p = std::exp(-2.0f * kReverbPi * cutoff * 0.5f);
        if (type == 0) {
            line.p = p;
            line.c0 = (1.0f + p) * 0.5f;
            line.c1 = -line.c0;
        } else if (type == 1) {
            line.p = p;
            line.c0 = 1.0f - p;
            line.c1 = 0.0f;
        } else {
            // The lines are chained, so a silent filter silences the whole late part.
            line.c0 = line.c1 = line.p = 0.0f;
        }
    }
}

void oxAudioReverb::Channel::SetEarlyReflections(float a, float b, float c, float d, float e, int32_t n,
                                                 float w) {
    n = std::clamp(n, 0, kMaxTaps);
    tapCount = n;
    for (int32_t i = 0; i < n; ++i) {
        // t runs linearly and l logarithmically from 0 to 1, and c and w blend them for delay and
        // gain. The first tap lands on a with gain d, the last on b with gain e. For the middle of
        // three taps t is 0.5 and l about 0.63. A single tap skips both divisions by zero and
        // takes a and d.
        const float t = n > 1 ? float(i) / float(n - 1) : 0.0f;
        const float l = n > 1 ? std::log(float(i + 1)) / std::log(float(n)) : 0.0f;
        const float q = 1.0f - ((1.0f - w) * t + w * l);
        const float r = 1.0f - ((1.0f - c) * t + c * l);
        taps[i].delay = std::clamp(b - r * (b - a), 0.0f, kAudioEarlyReflectionLimit);
        taps[i].gain = std::clamp(q * q * (d - e) + e, 0.0f, 1.0f);
    }
}

void oxAudioReverb::Channel::Process(const float* x, float* y, int32_t n) {
    const float rate = Rate();
    const int32_t h = historyIndex;
    const int32_t taps_ = std::clamp(tapCount, 0, kMaxTaps);
    const int32_t lines_ = std::clamp(lineCount, 0, kMaxLines);
    int32_t tapStart[kMaxTaps];
    for (int32_t t = 0; t < taps_; ++t)
        tapStart[t] = h - int32_t(std::clamp(rate * taps[t].delay, 0.0f, float(kHistorySize)));
    // Start positions may be negative; masking with the power-of-two size wraps them, so -1
    // becomes 8191.
    const int32_t p = h - int32_t(std::clamp(rate * preDelay, 0.0f, float(kHistorySize)));
    for (int32_t l = 0; l < lines_; ++l) {
        Line& line = lines[l];
        // The filter feeds its last output back, so one NaN would stay for good; the line is
        // emptied at the next block instead.
        if (std::isnan(line.lastOutput)) {
            line.lastOutput = line.lastInput = 0.0f;
            std::fill(std::begin(line.memory), std::end(line.memory), 0.0f);
        } else if (std::fabs(line.lastOutput) < 1.0f / 32768.0f) {
            line.lastOutput = 0.0f;
        } else {
            line.lastOutput = std::clamp(line.lastOutput, -32768.0f, 32767.0f);
        }
    }
    // Adding and taking away a tiny value flushes numbers too small to survive it (denormals are slow).
    constexpr float tiny = 1e-18f;
    for (int32_t i = 0; i < n; ++i) {
        float early = 0.0f;
        for (int32_t t = 0; t < taps_; ++t)
            early += earlyHistory[(tapStart[t] + i) & (kHistorySize - 1)] * taps[t].gain;
        float v = inputHistory[(p + i) & (kHistorySize - 1)];
        for (int32_t l = 0; l < lines_; ++l) {
            Line& line = lines[l];
            // Read before write: a line of the full 4096 samples reads and writes the same slot.
            const float out = line.memory[line.readIndex & (kLineSize - 1)];
            const float u = (line.g * out + v + tiny) - tiny;
            line.memory[(line.readIndex + line.length) & (kLineSize - 1)] = u;
            const float a = line.k * u + out;
            const float b = line.c0 * a + line.c1 * line.lastInput + line.p * line.lastOutput;
            line.readIndex = (line.readIndex + 1) & (kLineSize - 1);
            line.lastInput = a;
            line.lastOutput = b;
            v = b;
        }
        const float wet = lateGain * v + early;
        // The taps read the channel's input at their delays.
        inputHistory[(h + i) & (kHistorySize - 1)] = x[i];
        earlyHistory[(h + i) & (kHistorySize - 1)] = x[i];
        y[i] += ((1.0f - mix) * x[i] + mix * wet) * wetGain + dryGain * x[i];
    }
    historyIndex = (h + n) & (kHistorySize - 1);
}

oxAudioReverb::oxAudioReverb(int32_t count) : oxAudioModule(count, count) {}

oxAudioReverb::~oxAudioReverb() {
    RemoveAllChildren(this);
    FreeChannels();
}

// Relies on channelCount matching the channels really built. Clearing the pointer lets the
// destructor run after OnDetach without freeing twice.
void oxAudioReverb::FreeChannels() {
    if (!channels) return;
    for (int32_t c = 0; c < channelCount; ++c)
        delete channels[c];
    oxAudioFree(channels);
    channels = nullptr;
    channelCount = 0;
}

void oxAudioReverb::OnAttach(oxAudioModule* /*parent*/) {
    FreeChannels();
    const int32_t count = std::clamp(outputChannels, 0, int32_t(oxAudio::kChannels));
    if (count == 0) return;
    channels = static_cast<Channel**>(oxAudioAlloc(uint32_t(count) * sizeof(Channel*)));
    if (!channels) return;
    for (int32_t c = 0; c < count; ++c) {
        // A channel's lines and histories alone take 262144 bytes, so eight need about 2 MiB of
        // the 5 MiB heap.
        channels[c] = new (std::nothrow) Channel;
        if (!channels[c]) {
            // Without room for every channel the module has none: it passes its block on unchanged.
            channelCount = c;
            // With the count at c, only the channels already built are deleted; later array
            // entries were never written.
            FreeChannels();
            return;
        }
    }
    channelCount = count;
}

void oxAudioReverb::OnDetach(oxAudioModule* /*parent*/) {
    FreeChannels();
}

bool oxAudioReverb::IsActive(oxAudioRenderContext& /*context*/) {
    return true;
}

// Blocks are planar: with 512 frames, channel 1 starts at float 512. Only the first input is read,
// and with no channels the data goes back untouched.
float* oxAudioReverb::Process(oxAudioRenderContext& context) {
    if (context.inputCount <= 0 || !context.inputs || !context.data) return context.data;
    const float* in = context.inputs[0];
    const int32_t frames = context.frames;
    for (int32_t c = 0; c < channelCount; ++c)
        channels[c]->Process(in + size_t(c) * size_t(frames), context.data + size_t(c) * size_t(frames),
                             frames);
    return context.data;
}
