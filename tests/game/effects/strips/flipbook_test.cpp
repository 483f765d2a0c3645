// The atlas flipbook's cells and cache, and the segment frame's turned-side answer.
#include "game/effects/strips/flipbook.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

CFlipbook Atlas4x2() {
    CFlipbook book;
    book.duration = 1.0f;
    book.columns = 4;
    book.rows = 2;
    book.frameCount = 8;
    return book;
}

void ExpectRect(const CFlipbookRect& r, float u0, float v0, float u1, float v1) {
    EXPECT_FLOAT_EQ(r.uMin, u0);
    EXPECT_FLOAT_EQ(r.vMin, v0);
    EXPECT_FLOAT_EQ(r.uMax, u1);
    EXPECT_FLOAT_EQ(r.vMax, v1);
}

TEST(FlipbookTest, FramesRunRowByRowThroughTheAtlas) {
    struct Case {
        float time;
        float u0, v0, u1, v1;
    } cases[] = {
        {0.6f, 0, 0.5f, 0.25f, 1},     // frame 4: first cell of the second row
        {0.0f, 0, 0, 0.25f, 0.5f},     // frame 0
        {0.3f, 0.5f, 0, 0.75f, 0.5f},  // frame 2
        {0.9f, 0.75f, 0.5f, 1, 1},     // frame 7
        {1.0f, 0.75f, 0.5f, 1, 1},     // the very end of the cycle is the last frame, not a cell past it
        {1.6f, 0, 0.5f, 0.25f, 1},     // wraps: frame 4 again
        {-0.4f, 0, 0.5f, 0.25f, 1},    // before the cycle: wraps to 0.6
    };
    for (const Case& c : cases) {
        CFlipbook book = Atlas4x2();
        SCOPED_TRACE(c.time);
        ExpectRect(FlipbookUV(book, c.time), c.u0, c.v0, c.u1, c.v1);
    }
}

TEST(FlipbookTest, TheSameFrameIsAnsweredFromTheCache) {
    CFlipbook book = Atlas4x2();
    ExpectRect(FlipbookUV(book, 0.6f), 0, 0.5f, 0.25f, 1);
    EXPECT_EQ(book.lastFrame, 4);
    book.lastRect = {9, 9, 9, 9};  // a changed cache shows that it is what is given back
    ExpectRect(FlipbookUV(book, 0.62f), 9, 9, 9, 9);
    ExpectRect(FlipbookUV(book, 0.7f), 0.25f, 0.5f, 0.5f, 1);
}

TEST(FlipbookTest, TheTimeOffsetShiftsTheCycle) {
    CFlipbook book = Atlas4x2();
    book.timeOffset = 0.5f;
    ExpectRect(FlipbookUV(book, 0.1f), 0, 0.5f, 0.25f, 1);
}

TEST(FlipbookTest, NoFramesOrNoCycleGiveSafeCells) {
    CFlipbook none = Atlas4x2();
    none.frameCount = 0;
    ExpectRect(FlipbookUV(none, 0.6f), 0, 0, 1, 1);
    CFlipbook still = Atlas4x2();
    still.duration = 0.0f;
    ExpectRect(FlipbookUV(still, 0.6f), 0, 0, 0.25f, 0.5f);
    CFlipbook bare = Atlas4x2();
    bare.columns = 0;
    bare.rows = 0;
    const CFlipbookRect r = FlipbookUV(bare, 0.6f);
    EXPECT_TRUE(std::isfinite(r.uMin) && std::isfinite(r.vMax));
}

TEST(FrameWithFlipCheckTest, TheFirstRowFollowsTheDirectionAndAZeroPreviousAxisFlips) {
    Vec4 previous = {0, 0, 0, 0};
    Mat44 frame;
    EXPECT_TRUE(BuildFrameWithFlipCheck({1, 0, 0, 0}, {0, 0, 5, 1}, {0, 1, 0, 0}, previous, frame));
    EXPECT_FLOAT_EQ(frame.r[0].x, 1.0f);
    EXPECT_FLOAT_EQ(frame.r[3].z, 5.0f);
    EXPECT_FLOAT_EQ(previous.x, 1.0f);
    EXPECT_EQ(previous.w, 0.0f);
    // Nearly the same way: no flip; turned back: a flip.
    EXPECT_FALSE(BuildFrameWithFlipCheck({0.9f, 0.1f, 0, 0}, {0, 0, 5, 1}, {0, 1, 0, 0}, previous, frame));
    EXPECT_TRUE(BuildFrameWithFlipCheck({-1, 0, 0, 0}, {0, 0, 5, 1}, {0, 1, 0, 0}, previous, frame));
    // At right angles the dot product is 0: a flip.
    previous = {0, 0, 1, 0};
    EXPECT_TRUE(BuildFrameWithFlipCheck({1, 0, 0, 0}, {0, 0, 5, 1}, {0, 1, 0, 0}, previous, frame));
}

TEST(FrameWithFlipCheckTest, ADirectionAlongTheUpVectorIsReplaced) {
    Vec4 previous = {1, 0, 0, 0};
    Mat44 frame;
    // position x up = (0, 0, 5) x (0, 1, 0) = (-5, 0, 0), normalised (-1, 0, 0); up x w = (0, 0, 1).
    BuildFrameWithFlipCheck({0, 1, 0, 0}, {0, 0, 5, 1}, {0, 1, 0, 0}, previous, frame);
    EXPECT_FLOAT_EQ(frame.r[0].x, 0.0f);
    EXPECT_FLOAT_EQ(frame.r[0].y, 0.0f);
    EXPECT_FLOAT_EQ(frame.r[0].z, 1.0f);
    // The test of parallel axes takes all four components.
    BuildFrameWithFlipCheck({0, 0.5f, 0, 0.5f}, {0, 0, 5, 1}, {0, 1, 0, 1}, previous, frame);
    EXPECT_FLOAT_EQ(frame.r[0].z, 1.0f);
    for (const Vec4& row : frame.r)
        EXPECT_TRUE(std::isfinite(row.x) && std::isfinite(row.y) && std::isfinite(row.z));
}

}  // namespace
