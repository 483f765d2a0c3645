/*
 * Mixes the channels of the first input block into the output block through a matrix of gains, one
 * row per output and one column per input. The router multiplies and adds whatever its map holds,
 * and the adapter is a router whose map is filled once, at construction, with a fixed up- or
 * down-mix for its two channel counts. Blocks are planar, and the result is added to what the
 * output already contains.
 */
#include "engine/audio/router.h"

#include <cmath>

namespace {

// Applied at construction and again to the map's own counts in Process, so the mixing loops stay
// within 8 by 8.
int32_t Clamped(int32_t channels) {
    return channels < 0 ? 0 : channels > 8 ? 8 : channels;
}

// The matrix is indexed by output first: m[C][0] is the gain from input 0 to output 4. Index 0
// also serves as the single channel of a mono side.
enum : int { FL = 0, FR = 1, RL = 2, RR = 3, C = 4, LFE = 5 };

// The up- and down-mixes between two channel counts; pairs not listed stay silent.
void FillAdapterMatrix(oxAudioChannelMap& map) {
    const int in = map.inputCount;
    const int out = map.outputCount;
    auto& m = map.m;
    // Equal counts pass straight through, including counts such as 3 or 7 that the switch has no
    // case for. Gains are only written here, never cleared, so the map has to arrive zeroed.
    if (in == out) {
        for (int c = 0; c < in; ++c)
            m[c][c] = 1.0f;
        return;
    }
    // -5 dB as an amplitude, about 0.562.
    const float rear = std::pow(10.0f, -5.0f * 0.05f);
    switch (in) {
        case 1:
            if (out == 2) {
                m[FL][0] = m[FR][0] = 1.0f;
            } else if (out == 4 || out == 5) {
                m[FL][0] = m[FR][0] = m[RL][0] = m[RR][0] = 1.0f;
                if (out == 5) m[C][0] = 0.5f;
            } else if (out == 6 || out == 8) {
                // Here mono goes to the centre alone instead of being spread over the front and
                // rear pairs.
                m[C][0] = 1.0f;
            }
            break;
        case 2:
            if (out == 1) {
                // The squares of the gains add up to about 1, which keeps the power of two
                // unrelated inputs; the four gains of 0.5 for quadraphonic to mono do the same.
                m[FL][0] = m[FL][1] = 0.707f;
            } else if (out == 4) {
                m[FL][0] = m[RL][0] = 0.5f;
                m[FR][1] = m[RR][1] = 0.5f;
            } else if (out == 5) {
                m[FL][0] = m[RL][0] = 1.0f;
                m[FR][1] = m[RR][1] = 1.0f;
                m[C][0] = m[C][1] = 0.5f;
            } else if (out == 6 || out == 8) {
                m[FL][0] = 1.0f;
                m[FR][1] = 1.0f;
                m[RL][0] = rear;
                m[RR][1] = rear;
            }
            break;
        case 4:
            if (out == 1) {
                for (int i = 0; i < 4; ++i)
                    m[FL][i] = 0.5f;
            } else if (out == 2) {
                m[FL][FL] = m[FL][RL] = 0.5f;
                m[FR][FR] = m[FR][RR] = 0.5f;
            } else if (out == 5 || out == 6 || out == 8) {
                for (int i = 0; i < 4; ++i)
                    m[i][i] = 1.0f;
                m[C][FL] = m[C][FR] = 0.5f;
                // Only outputs of 6 or 8 channels have index 5; it receives the average of the
                // four inputs, 4 * 0.25 = 1 in total.
                if (out != 5)
                    for (int i = 0; i < 4; ++i)
                        m[LFE][i] = 0.25f;
            }
            break;
        case 5:
        case 6:
            if (out == 1) {
                // Stops at five, so input 5 of a six-channel source stays out of the mono sum.
                for (int i = 0; i < 5; ++i)
                    m[FL][i] = 0.5f;
            } else if (out == 2) {
                m[FL][FL] = m[FL][RL] = 0.5f;
                m[FR][FR] = m[FR][RR] = 0.5f;
            } else if (out == 4) {
                m[FL][FL] = 1.0f;
                m[FL][C] = 0.5f;
                m[FR][FR] = 1.0f;
                m[FR][C] = 0.5f;
                m[RL][RL] = m[RR][RR] = 1.0f;
            } else if (in == 5 && (out == 6 || out == 8)) {
                for (int i = 0; i < 5; ++i)
                    m[i][i] = 1.0f;
                for (int i = 0; i < 4; ++i)
                    m[LFE][i] = 0.25f;
            } else if (in == 6 && (out == 5 || out == 8)) {
                for (int i = 0; i < 5; ++i)
                    m[i][i] = 1.0f;
            }
            break;
        default:
            break;
    }
}

}  // namespace

oxAudioChannelRouter::oxAudioChannelRouter(int32_t inputs, int32_t outputs)
    : oxAudioModule(Clamped(inputs), Clamped(outputs)) {
    map.inputCount = inputChannels;
    map.outputCount = outputChannels;
}

float* oxAudioChannelRouter::Process(oxAudioRenderContext& context) {
    float* out = context.data;
    if (context.inputCount <= 0 || !context.inputs || !out) return out;
    const float* in = context.inputs[0];
    const int32_t frames = context.frames;
    const int32_t outputs = Clamped(map.outputCount);
    const int32_t inputs = Clamped(map.inputCount);
    for (int32_t o = 0; o < outputs; ++o) {
        float row = 0.0f;
        for (int32_t i = 0; i < inputs; ++i)
            row += map.m[o][i];
        // Skips the whole output when its gains add up to nothing audible. Written as a negation
        // so that a NaN sum is skipped too.
        if (!(row > kAudioSilenceThreshold)) continue;
        float* target = out + size_t(o) * size_t(frames);
        for (int32_t i = 0; i < inputs; ++i) {
            const float gain = map.m[o][i];
            // Each gain must pass alone: two of 0.0009 get their row through at 0.0018, yet both
            // are dropped here. Negative gains are dropped as well.
            if (!(gain > kAudioSilenceThreshold)) continue;
            const float* source = in + size_t(i) * size_t(frames);
            for (int32_t k = 0; k < frames; ++k)
                target[k] += source[k] * gain;
        }
    }
    return out;
}

oxAudioChannelAdapter::oxAudioChannelAdapter(int32_t inputs, int32_t outputs)
    : oxAudioChannelRouter(inputs, outputs) {
    // The router's constructor must have stored the counts in the map first, since they choose the
    // mix. Changing them later does not refill the matrix.
    FillAdapterMatrix(map);
}
