// The loading animation: its owner and nesting, the corner quad on a screen, the frame and its wrap, and
// the check of animation data chunks.
#include "game/ui/menus/loading_anim.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/platform/math/halffloat.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "game/core/debug/debug_display_list.h"
#include "game/core/debug/display_list_recorder.h"

namespace {

// Nesting is traced from 3: the end by owner 3 leaves it alone, two ends by owner 2 bring it to 1
// with the animation still active, and the third reaches 0 and stops it. A further end must not
// take the count below zero, or the next begin would not start from a clean count.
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
    // Owner 3 was only counted while owner 2 held the animation. It can become the owner here
    // because the nesting is back at zero.
    anim.Begin(3);
    EXPECT_EQ(anim.Owner(), 3);
    EXPECT_TRUE(anim.IsActive());
}

TEST(LoadingAnim, TheQuadIs64PixelsEndingAtTheCorner) {
    CLoadingAnim anim;
    anim.Begin(2);
    // A step of zero seconds still fills the quad for the given screen size but leaves the
    // animation on frame 0, which is why the texture coordinates below are those of the first
    // cell.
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

// The frame is the elapsed time times 20, rounded down. Its column is the frame modulo 4, its row
// the frame divided by 4, and each cell is 0.25 of the texture wide and high.
TEST(LoadingAnim, TwentyFramesASecondInFourByFourCellsAndBackToZeroAfterPointEight) {
    struct Step {
        float seconds;  // the frame's time
        int32_t frame;
        float u, v;
    };
    // The steps add up on one animation, so their order matters. The times reached are 0.04, 0.06,
    // 0.26 and 0.75, giving frames 0, 1, 5 and 15. 0.81 passes 0.8 and goes back to 0. The last
    // step shows that the time is set to zero and not reduced by whole loops: 2.06 less two loops
    // would be 0.46, which is frame 9.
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
        EXPECT_FLOAT_EQ(anim.Quad()[1].u, s.u);
        EXPECT_FLOAT_EQ(anim.Quad()[1].v, s.v + 0.25f);
        EXPECT_FLOAT_EQ(anim.Quad()[2].u, s.u + 0.25f);
        EXPECT_FLOAT_EQ(anim.Quad()[2].v, s.v);
        EXPECT_FLOAT_EQ(anim.Quad()[3].u, s.u + 0.25f);
        EXPECT_FLOAT_EQ(anim.Quad()[3].v, s.v + 0.25f);
    }
}

// Builds a chunk as four tag bytes, the size with its lowest byte first, then the payload. The
// size is a separate argument so that a case can claim a length the payload does not have.
std::vector<uint8_t> Chunk(const char* tag, const std::vector<uint8_t>& payload, uint32_t size) {
    std::vector<uint8_t> out(tag, tag + 4);
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(size >> (8 * i)));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Copies the float's bytes as they lie in memory, which is the form the ANM! payload is expected
// in.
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
    // ANM! and DATA may come in either order, but DATA counts only before EOF!. The claimed size
    // 0xFFFFFFF0 would wrap a 32-bit offset if it were simply added to one. The size 0x1020304 has
    // four different bytes, so a wrong byte order would read 0x4030201 and run past the buffer.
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
        {"a large DATA chunk",
         Join(
             {Chunk("DATA", std::vector<uint8_t>(0x1020304, 1), 0x1020304), Chunk("ANM!", Version(1.5f), 4)}),
         true},
    };
    // Each good payload starts with the byte 1, the large one included, so a single check shows
    // that the data pointer is past the tag and size. The pointers are looked at only for accepted
    // input.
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
    // The last chunk claims one byte more than the buffer holds: what lies past its end ("EOF!") is not
    // read.
    const std::vector<uint8_t> longer =
        Join({Chunk("ANM!", Version(1.5f), 4), Chunk("DATA", {1, 2, 3, 4}, 4), Chunk("EOF!", {}, 0)});
    // ANM! and DATA take 8 + 4 bytes each, so DATA ends at byte 24 and EOF! at byte 32. With a
    // length of 23 the DATA chunk is one byte too long and the whole check fails. The result
    // pointer may be null when only the verdict is wanted.
    EXPECT_TRUE(CheckAnimationData(longer.data(), longer.size(), nullptr));
    EXPECT_FALSE(CheckAnimationData(longer.data(), 23, nullptr));
}

// Without the render library's resource manager there is no material, and nothing draws.
TEST(LoadingAnim, WithoutTheRenderLibraryNoMaterialIsMade) {
    // The rest of the test depends on this, so it stops here if something has set up a resource
    // manager in the same process.
    ASSERT_EQ(g_GfxResourceManager, nullptr);
    EXPECT_FALSE(CreateLoadingAnimMaterial());
    EXPECT_EQ(LoadingAnimMaterial(), nullptr);
    EXPECT_EQ(LoadingAnimTexture(), nullptr);
    // Releasing when nothing was made must be harmless and leave the material null.
    ReleaseLoadingAnimMaterial();
    EXPECT_EQ(LoadingAnimMaterial(), nullptr);
}

// The material's state word: blending on from source alpha over its inverse, no culling, the rest kept.
TEST(LoadingAnim, TheMaterialBlendsWithoutCullingAndKeepsItsOtherStates) {
    // Starting from 0 shows the bits that are set, 0x80540. Starting from all ones shows the bits
    // that are cleared, 0xAB3, since 0xFFFFFFFF less those is 0xFFFFF54C. Every other bit passes
    // through, such as 0x30008 in the default word.
    const struct {
        uint32_t before, after;
    } cases[] = {
        {kGfxDefaultMaterialStates, 0xB0548u},  // depth test and write, solid fill stay
        {0u, 0x80540u},
        {0xFFFFFFFFu, 0xFFFFF54Cu},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoadingAnimMaterialStates(c.before), c.after) << std::hex << c.before;
}

// The quad of the last update is one white strip of four textured vertices with the material and texture
// given.
TEST(LoadingAnim, TheQuadDrawsAsOneWhiteStripWithTheMaterial) {
    CLoadingAnim anim;
    // The list is given the address of the flags, so clearing them at the end of the test affects
    // the list already built.
    uint32_t flags = CDebugDisplayList::kFlagEditable;
    CRecordingDisplayListManager lists(4096, 64, 8);
    CDebugDisplayList list(lists, nullptr, &flags);
    list.SetTextured(true);
    oxGfxMaterial material;
    EXPECT_FALSE(DrawLoadingAnim(anim, &list, nullptr, 0)) << "no material";
    EXPECT_FALSE(DrawLoadingAnim(anim, nullptr, &material, 0)) << "no list";
    EXPECT_TRUE(lists.Primitives().empty());

    anim.Begin(1);
    anim.Update(0.3f, 1280, 720);  // frame 6: column 2, row 1
    ASSERT_TRUE(DrawLoadingAnim(anim, &list, &material, 0x1234));
    ASSERT_EQ(lists.Primitives().size(), 1u);
    const GenericPrimitiveDesc& strip = lists.Primitives()[0];
    EXPECT_EQ(strip.type, 4u);
    EXPECT_EQ(strip.material, &material);
    EXPECT_EQ(strip.texture, 0x1234u);
    const std::vector<TexturedVertex> vertices = lists.TexturedVertices(strip);
    ASSERT_EQ(vertices.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(vertices[i].x, anim.Quad()[i].x) << i;
        EXPECT_FLOAT_EQ(vertices[i].y, anim.Quad()[i].y) << i;
        // The vertices hold texture coordinates as half floats, so the expected value goes through
        // the same conversion and can be compared exactly.
        EXPECT_EQ(vertices[i].u, FloatToHalfFast(anim.Quad()[i].u)) << i;
        EXPECT_EQ(vertices[i].v, FloatToHalfFast(anim.Quad()[i].v)) << i;
        EXPECT_EQ(vertices[i].colour, 0xFFFFFFFFu) << i;
    }
    // Frame 6 starts at u = 2 / 4 = 0.5, and its lower edge is at v = (1 + 1) / 4 = 0.5.
    EXPECT_EQ(vertices[0].u, FloatToHalfFast(0.5f));
    EXPECT_EQ(vertices[3].v, FloatToHalfFast(0.5f));
    // A list that takes no primitive now gets none.
    flags = 0;
    // The refusal must be reported to the caller, and the strip recorded earlier stays the only
    // one.
    EXPECT_FALSE(DrawLoadingAnim(anim, &list, &material, 0));
    EXPECT_EQ(lists.Primitives().size(), 1u);
}

}  // namespace
