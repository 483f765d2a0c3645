// The loading animation: its owner and nesting, the corner quad on a screen, the frame and its wrap, and
// the check of animation data chunks.
#include "game/ui/menus/loading_anim.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(LoadingAnim, TheOwnersNestedBeginsKeepItAndAnotherOwnersEndIsIgnored) {
    CLoadingAnim anim;
    anim.Begin(2);
    anim.Begin(2);
    anim.Begin(3);  // counted for the first owner
    EXPECT_EQ(anim.Owner(), 2);
    EXPECT_EQ(anim.Nesting(), 3);
    anim.End(3);
    EXPECT_EQ(anim.Nesting(), 3);
    anim.End(2);
    anim.End(2);
    EXPECT_TRUE(anim.IsActive());
    anim.End(2);
    EXPECT_FALSE(anim.IsActive());
    anim.End(2);  // nothing left to end
    EXPECT_EQ(anim.Nesting(), 0);
    anim.Begin(3);
    EXPECT_EQ(anim.Owner(), 3);
    EXPECT_TRUE(anim.IsActive());
}

TEST(LoadingAnim, TheQuadIs64PixelsEndingAtTheCorner) {
    CLoadingAnim anim;
    anim.Begin(2);
    anim.Update(0.0f, 1280, 720);
    const LoadingAnimVertex* q = anim.Quad();
    // Top left, bottom left, top right, bottom right.
    EXPECT_NEAR(q[0].x, 0.90f, 1e-6f);
    EXPECT_NEAR(q[0].y, 0.95f - 64.0f / 720.0f, 1e-6f);
    EXPECT_NEAR(q[0].y, 0.86111f, 1e-5f);
    EXPECT_NEAR(q[1].x, 0.90f, 1e-6f);
    EXPECT_FLOAT_EQ(q[1].y, 0.95f);
    EXPECT_FLOAT_EQ(q[2].x, 0.95f);
    EXPECT_NEAR(q[2].y, 0.86111f, 1e-5f);
    EXPECT_FLOAT_EQ(q[3].x, 0.95f);
    EXPECT_FLOAT_EQ(q[3].y, 0.95f);
    EXPECT_FLOAT_EQ(q[0].u, 0.0f);
    EXPECT_FLOAT_EQ(q[3].u, 0.25f);
    EXPECT_FLOAT_EQ(q[3].v, 0.25f);
}

TEST(LoadingAnim, TwentyFramesASecondInFourByFourCellsAndBackToZeroAfterPointEight) {
    struct Step {
        float seconds;  // the frame's time
        int32_t frame;
        float u, v;
    };
    const Step steps[] = {{0.04f, 0, 0.0f, 0.0f},    {0.02f, 1, 0.25f, 0.0f}, {0.2f, 5, 0.25f, 0.25f},
                          {0.49f, 15, 0.75f, 0.75f}, {0.06f, 0, 0.0f, 0.0f},  {0.06f, 1, 0.25f, 0.0f},
                          {2.0f, 0, 0.0f, 0.0f}};
    CLoadingAnim anim;
    anim.Begin(3);
    for (const Step& s : steps) {
        anim.Update(s.seconds, 800, 600);
        SCOPED_TRACE(s.seconds);
        EXPECT_EQ(anim.Frame(), s.frame);
        EXPECT_FLOAT_EQ(anim.Quad()[0].u, s.u);
        EXPECT_FLOAT_EQ(anim.Quad()[0].v, s.v);
        EXPECT_FLOAT_EQ(anim.Quad()[3].u, s.u + 0.25f);
        EXPECT_FLOAT_EQ(anim.Quad()[3].v, s.v + 0.25f);
    }
}

std::vector<uint8_t> Chunk(const char* tag, const std::vector<uint8_t>& payload, uint32_t size) {
    std::vector<uint8_t> out(tag, tag + 4);
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(size >> (8 * i)));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::vector<uint8_t> Version(float version) {
    std::vector<uint8_t> out(4);
    std::memcpy(out.data(), &version, 4);
    return out;
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(AnimationData, OnlyVersionOnePointFiveWithDataAndKnownChunksInsideTheBufferPass) {
    const std::vector<uint8_t> data = {1, 2, 3};
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool good;
    };
    const Case cases[] = {
        {"good", Join({Chunk("ANM!", Version(1.5f), 4), Chunk("DATA", data, 3), Chunk("EOF!", {}, 0)}), true},
        {"good without EOF", Join({Chunk("DATA", data, 3), Chunk("ANM!", Version(1.5f), 4)}), true},
        {"version 1.4", Join({Chunk("ANM!", Version(1.4f), 4), Chunk("DATA", data, 3)}), false},
        {"no DATA", Join({Chunk("ANM!", Version(1.5f), 4), Chunk("EOF!", {}, 0)}), false},
        {"DATA after EOF",
         Join({Chunk("ANM!", Version(1.5f), 4), Chunk("EOF!", {}, 0), Chunk("DATA", data, 3)}), false},
        {"unknown tag", Join({Chunk("ANM!", Version(1.5f), 4), Chunk("DATA", data, 3), Chunk("XTRA", {}, 0)}),
         false},
        {"DATA past the end", Join({Chunk("ANM!", Version(1.5f), 4), Chunk("DATA", data, 0xFFFFFFF0u)}),
         false},
        {"ANM! too short", Join({Chunk("DATA", data, 3), Chunk("ANM!", {}, 0)}), false},
        {"empty", {}, false},
    };
    for (const Case& c : cases) {
        AnimationData out;
        EXPECT_EQ(CheckAnimationData(c.bytes.data(), c.bytes.size(), &out), c.good) << c.name;
        if (c.good) {
            ASSERT_NE(out.data, nullptr) << c.name;
            EXPECT_EQ(out.data[0], 1) << c.name;
            ASSERT_NE(out.header, nullptr) << c.name;
        }
    }
    EXPECT_FALSE(CheckAnimationData(nullptr, 100, nullptr));
}

}  // namespace
