// Ramp textures: a table of texels in system memory uploaded into two alternating device textures.
#include "engine/render/core/textures/ramptexture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "compat/gfx/recording.h"
#include "engine/render/core/textures/texture.h"
#include "tests/engine/render/core/resources/resource_fixture.h"

namespace {

using compat::gfx::Call;
using compat::gfx::CallId;

class RampTextureTest : public restest::ResourceTest {
  protected:
    compat::gfx::RecordingDevice& Recording() { return *compat::gfx::AsRecording(device); }
    // The texels of a texture's level 0.
    static std::vector<uint32_t> Texels(oxGfxPCTexture* texture, uint32_t count) {
        void* bits = nullptr;
        uint32_t pitch = 0;
        // A non-fatal check, because the ASSERT macros return without a value and cannot be used
        // in a function that returns a vector. After a failed lock the empty result makes the
        // caller's comparison fail instead of reading through null.
        EXPECT_EQ(texture->LockSurface(0, &bits, &pitch), 0u);
        if (!bits) return {};
        std::vector<uint32_t> out(count);
        // One copy without regard to the pitch is enough, since a ramp is a single row high.
        std::memcpy(out.data(), bits, count * sizeof(uint32_t));
        texture->UnlockSurface(0);
        return out;
    }
    // Entry i gets base + i, so a texel's value tells both its index and which fill it came from.
    // A failed ASSERT leaves only this helper, not the calling test.
    void Fill(oxGfxRampTexture& ramp, uint32_t base) {
        for (uint32_t i = 0; i < ramp.GetCount(); ++i)
            ASSERT_EQ(ramp.SetValue(base + i, i), 0u);
    }
};

TEST_F(RampTextureTest, TheFirstUploadFillsBothTexturesAndEachLaterOneOnlyTheOtherTexture) {
    oxGfxRampTexture ramp;
    ASSERT_EQ(ramp.SetSize(256), 0u);
    Fill(ramp, 100);
    Recording().Log().Clear();
    ASSERT_EQ(ramp.Upload(), 0u);
    // Two dynamic 256 x 1 A8R8G8B8 textures of one level.
    std::vector<Call> creations;
    for (const Call& call : Recording().Log().Calls())
        if (call.id() == CallId::CreateTexture) creations.push_back(call);
    ASSERT_EQ(creations.size(), 2u);
    for (const Call& call : creations) {
        EXPECT_EQ(call.U32At(0), 256u);
        EXPECT_EQ(call.U32At(1), 1u);
        EXPECT_EQ(call.U32At(2), 1u);
        EXPECT_EQ(call.U32At(3), 0x200u);
        EXPECT_EQ(call.U32At(4), static_cast<uint32_t>(compat::gfx::Format::A8R8G8B8));
        EXPECT_EQ(call.U32At(5), static_cast<uint32_t>(compat::gfx::Pool::Default));
    }
    // The index starts at 0 and flips with each successful upload, so the first one ends on
    // texture 1.
    EXPECT_EQ(ramp.Current(), 1);
    EXPECT_EQ(ramp.GetCurrentTexture(), ramp.Texture(1));
    const std::vector<uint32_t> first = Texels(ramp.Texture(0), 256);
    EXPECT_EQ(first, Texels(ramp.Texture(1), 256));
    EXPECT_EQ(first[0], 100u);
    EXPECT_EQ(first[255], 355u);

    // The second upload writes texture 0 alone and makes it current; the third texture 1.
    Fill(ramp, 7000);
    Recording().Log().Clear();
    ASSERT_EQ(ramp.Upload(), 0u);
    EXPECT_EQ(Recording().Log().Count(CallId::CreateTexture), 0u);
    EXPECT_EQ(ramp.Current(), 0);
    EXPECT_EQ(Texels(ramp.Texture(0), 256)[3], 7003u);
    // Texture 1 still holds the first upload, so between uploads the two textures can differ and
    // only the current one is up to date.
    EXPECT_EQ(Texels(ramp.Texture(1), 256), first);
    // The table has not changed since the last upload, yet it is sent again, because texture 1 has
    // not received it so far.
    ASSERT_EQ(ramp.Upload(), 0u);
    EXPECT_EQ(ramp.Current(), 1);
    EXPECT_EQ(Texels(ramp.Texture(1), 256)[3], 7003u);
}

TEST_F(RampTextureTest, IndicesPastTheCountAndAMissingTableAreRefused) {
    oxGfxRampTexture ramp;
    uint32_t value = 0;
    // Starts out non-null, so the null found below must have been written by the refused
    // GetValuePointer.
    uint32_t* pointer = &value;
    // No table: every access fails.
    ASSERT_EQ(ramp.SetSize(0), 0u);
    EXPECT_EQ(ramp.SetValue(1, 0), 1u);
    EXPECT_EQ(ramp.GetValue(&value, 0), 1u);
    EXPECT_EQ(ramp.GetValuePointer(&pointer, 0), 1u);
    EXPECT_EQ(pointer, nullptr);
    EXPECT_EQ(ramp.Upload(), 1u);

    ASSERT_EQ(ramp.SetSize(4), 0u);
    struct Case {
        uint32_t index, result;
    };
    // Index 3 is the last valid one and 4 the first refused. 0xFFFFFFFF would wrap to 0 in a
    // bounds check that added one to it.
    for (const Case& c : {Case{0, 0}, Case{3, 0}, Case{4, 1}, Case{0xFFFFFFFF, 1}}) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(ramp.SetValue(0xABCD, c.index), c.result);
        EXPECT_EQ(ramp.GetValue(&value, c.index), c.result);
        EXPECT_EQ(ramp.GetValuePointer(&pointer, c.index), c.result);
        if (c.result == 0) {
            EXPECT_EQ(value, 0xABCDu);
        }
    }
}

TEST_F(RampTextureTest, ALargerSizeGrowsTheTableAndMakesANewPairOfThatSize) {
    oxGfxRampTexture ramp;
    ASSERT_EQ(ramp.SetSize(4), 0u);
    Fill(ramp, 1);
    ASSERT_EQ(ramp.Upload(), 0u);
    ASSERT_EQ(ramp.SetSize(8), 0u);
    uint32_t value = 0;
    ASSERT_EQ(ramp.GetValue(&value, 3), 0u);
    EXPECT_EQ(value, 4u);  // kept
    ASSERT_EQ(ramp.GetValue(&value, 7), 0u);
    EXPECT_EQ(value, 0u);  // new entries are zero
    // The resize drops the old pair at once, and no new textures exist until the next upload.
    EXPECT_EQ(ramp.Texture(0), nullptr);
    ASSERT_EQ(ramp.SetValue(99, 7), 0u);
    ASSERT_EQ(ramp.Upload(), 0u);
    EXPECT_EQ(Texels(ramp.Texture(0), 8), (std::vector<uint32_t>{1, 2, 3, 4, 0, 0, 0, 99}));
    EXPECT_EQ(Texels(ramp.Texture(1), 8), Texels(ramp.Texture(0), 8));
    // A smaller size keeps the table and its first values.
    ASSERT_EQ(ramp.SetSize(2), 0u);
    // Access is bounded by the count, not by the table, so index 2 is refused although the larger
    // table was kept.
    EXPECT_EQ(ramp.GetValue(&value, 2), 1u);
    ASSERT_EQ(ramp.Upload(), 0u);
    EXPECT_EQ(Texels(ramp.Texture(0), 2), (std::vector<uint32_t>{1, 2}));
}

TEST_F(RampTextureTest, AFailedCreationKeepsNoTextureAndLeavesTheCurrentIndex) {
    oxGfxRampTexture ramp;
    ASSERT_EQ(ramp.SetSize(16), 0u);
    // Both failures happen on the same ramp, so the second round and the final upload also prove
    // that a failed one leaves nothing in the way.
    for (int failing = 0; failing < 2; ++failing) {
        SCOPED_TRACE(failing);
        // The first or the second creation fails.
        if (failing == 0) {
            Recording().FailNextCreate(compat::gfx::kErrOutOfVideoMemory);
        } else {
            // The first texture is made, the second refused.
            Recording().SetVideoMemoryBudget(Recording().VideoMemoryUsed() + 64);
        }
        EXPECT_EQ(ramp.Upload(), 1u);
        EXPECT_EQ(ramp.Texture(0), nullptr);
        EXPECT_EQ(ramp.Texture(1), nullptr);
        EXPECT_EQ(ramp.Current(), 0);
        // Lifts the limit again, or the next round and the upload after the loop would run into
        // it.
        Recording().SetVideoMemoryBudget(uint64_t{256} << 20);
    }
    ASSERT_EQ(ramp.Upload(), 0u);
    EXPECT_EQ(ramp.Current(), 1);
    // Free drops the textures and the table but keeps the count, so index 0 is refused afterwards
    // even though GetCount still says 16.
    EXPECT_FALSE(ramp.Free());
    EXPECT_EQ(ramp.Texture(1), nullptr);
    EXPECT_EQ(ramp.GetCount(), 16u);
    EXPECT_EQ(ramp.SetValue(1, 0), 1u);  // the table is gone
}

}  // namespace
