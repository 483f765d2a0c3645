/*
 * Checks how a block of one channel layout is mixed into another through a matrix of gains,
 * indexed by output and then input. Most checks build a small tree, in which a constant source
 * fills a buffer and the router above mixes that buffer into the caller's block; one calls the
 * router directly with its own input pointers. Blocks are planar, with all frames of one channel
 * before the next. The tests delete children before their parents.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/audio/router.h"
#include "tests/engine/audio/audio_fixture.h"

namespace zorva::test {
namespace {

using AudioRouting = AudioTest;

// Feeds one frame per input channel through an adapter: the output frame.
std::vector<float> Adapt(int in, int out, const std::vector<float>& frame) {
    // The frame must hold at least `in` values. With one frame per block each plane is a single
    // float, so the 8 floats below hold the widest layout used here, and data[c] is output channel
    // c.
    auto* adapter = new (std::nothrow) oxAudioChannelAdapter(in, out);
    auto* buffer = new (std::nothrow) oxAudioBuffer(in);
    auto* source = new (std::nothrow) ConstantModule(in);
    for (int c = 0; c < in; ++c)
        source->values[c] = frame[size_t(c)];
    adapter->AddChild(buffer);
    buffer->AddChild(source);
    std::vector<float> data(8, 0.0f);
    oxAudioRenderContext context;
    context.data = data.data();
    context.frames = 1;
    Render(adapter, context);
    delete source;
    delete buffer;
    delete adapter;
    data.resize(size_t(out));
    return data;
}

TEST_F(AudioRouting, AdaptersMixBetweenLayouts) {
    // This is 5 dB down, since 10^(-5/20) = 10^-0.25, or about 0.562.
    const float rear = std::pow(10.0f, -0.25f);
    struct Case {
        int in, out;
        std::vector<float> frame, expected;
    };
    // Channels run front left, front right, rear left, rear right, centre. In 5 to 4 the centre
    // goes to both fronts at half: 1 + 2/2 = 2 and 2 + 2/2 = 3. In 6 to 1 the five ones count half
    // each, which gives 2.5, and the 8 is dropped. Pairs without a mix of their own, such as 3 to
    // 2, 8 to 6 and 2 to 7, give silence rather than an error.
    const std::vector<Case> cases = {
        {2, 8, {1, 0}, {1, 0, rear, 0, 0, 0, 0, 0}},
        {2, 6, {0, 2}, {0, 2, 0, 2 * rear, 0, 0}},
        {6, 8, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 0, 0, 0}},  // the low-frequency input is dropped
        {3, 2, {1, 2, 3}, {0, 0}},
        {1, 5, {2}, {2, 2, 2, 2, 1}},
        {1, 6, {2}, {0, 0, 0, 0, 2, 0}},
        {2, 1, {1, 1}, {1.414f}},
        {2, 5, {2, 4}, {2, 4, 2, 4, 3}},
        {4, 2, {1, 2, 3, 4}, {2, 3}},
        {4, 6, {1, 2, 3, 4}, {1, 2, 3, 4, 1.5f, 2.5f}},
        {5, 4, {1, 2, 3, 4, 2}, {2, 3, 3, 4}},
        {5, 8, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5, 2.5f, 0, 0}},
        {6, 1, {1, 1, 1, 1, 1, 8}, {2.5f}},
        {8, 8, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {8, 6, {1, 2, 3, 4, 5, 6, 7, 8}, {0, 0, 0, 0, 0, 0}},
        {2, 7, {1, 1}, {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<float> got = Adapt(c.in, c.out, c.frame);
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.expected[i], 1e-5f) << c.in << " -> " << c.out << " output " << i;
    }
    EXPECT_FLOAT_EQ(rear, 0.5623413f);
}

TEST_F(AudioRouting, EntriesAtTheThresholdAreNotMixed) {
    oxAudioChannelRouter router(1, 2);
    // An entry must be greater than 0.001 to count. At exactly 0.001 the input of 1000 would add 1
    // if mixed, but the output stays 0; at 0.0011 it gives 1.1. With two frames per plane, data[2]
    // is the first frame of output 1.
    router.map.m[0][0] = 0.001f;
    router.map.m[1][0] = 0.0011f;
    float input[2] = {1000.0f, 1000.0f};
    float* inputs[1] = {input};
    float data[4] = {};
    oxAudioRenderContext context;
    context.data = data;
    context.frames = 2;
    context.inputs = inputs;
    context.inputCount = 1;
    router.Process(context);
    EXPECT_EQ(data[0], 0.0f);
    EXPECT_NEAR(data[2], 1.1f, 1e-4f);
}

// Two children with blocks of their own: only the first in list order (the last attached) is mixed.
TEST_F(AudioRouting, ARouterMixesItsFirstChildOnly) {
    auto* router = new (std::nothrow) oxAudioChannelAdapter(1, 1);
    auto* first = new (std::nothrow) oxAudioBuffer(1);
    auto* second = new (std::nothrow) oxAudioBuffer(1);
    auto* a = new (std::nothrow) ConstantModule(1);
    auto* b = new (std::nothrow) ConstantModule(1);
    a->values[0] = 5.0f;
    b->values[0] = 7.0f;
    router->AddChild(first);
    first->AddChild(a);
    router->AddChild(second);
    second->AddChild(b);
    float data[1] = {};
    oxAudioRenderContext context;
    context.data = data;
    context.frames = 1;
    Render(router, context);
    // A sum of both children would be 12. The child left out of the mix is still rendered once, so
    // its source moves on.
    EXPECT_EQ(data[0], 7.0f);
    EXPECT_EQ(a->renders, 1);
    for (oxAudioModule* m : std::vector<oxAudioModule*>{a, b, first, second, router})
        delete m;
}

}  // namespace
}  // namespace zorva::test
