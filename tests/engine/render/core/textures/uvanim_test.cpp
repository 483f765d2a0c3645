// UV-animation data: a resource that keeps its own copy of the bytes it is handed.
#include "engine/render/core/textures/uvanim.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/render/core/resources/resourcemanager.h"
#include "tests/engine/render/core/resources/resource_fixture.h"

namespace {

class UVAnimTest : public restest::ResourceTest {
  protected:
    oxGfxUVAnim* Make(const char* name) {
        auto* made = static_cast<oxGfxUVAnim*>(manager->CreateNamedResource(
            oxGfxHashcode::FromString(name), kGfxNullHashcode, oxGfxUVAnim::kType));
        EXPECT_NE(made, nullptr);
        EXPECT_TRUE(made && made->IsA(oxGfxUVAnim::kType));
        return made;
    }
};

TEST_F(UVAnimTest, TheResourceKeepsACopyOfTheBytesUntilFreed) {
    oxGfxUVAnim* anim = Make("water.uva");
    ASSERT_NE(anim, nullptr);
    anim->AddRef();
    // Nothing to free yet: only the pointer is cleared.
    EXPECT_EQ(anim->FreeData(), 0u);
    EXPECT_EQ(anim->Data(), nullptr);

    std::vector<uint8_t> file = {0, 0, 0xC0, 0x3F, 1, 2, 3, 4, 5};
    ASSERT_EQ(anim->SetData(file.data(), static_cast<uint32_t>(file.size())), 0u);
    EXPECT_TRUE(oxGfxUVAnim::TypeRegistered());
    file[4] = 99;  // the caller's buffer goes its own way
    ASSERT_NE(anim->Data(), file.data());
    EXPECT_EQ(std::vector<uint8_t>(anim->Data(), anim->Data() + anim->Size()),
              (std::vector<uint8_t>{0, 0, 0xC0, 0x3F, 1, 2, 3, 4, 5}));
    // New bytes replace the copy; an empty block leaves the resource empty.
    const uint8_t other[2] = {7, 8};
    ASSERT_EQ(anim->SetData(other, 2), 0u);
    EXPECT_EQ(anim->Size(), 2u);
    EXPECT_EQ(anim->Data()[1], 8u);
    ASSERT_EQ(anim->SetData(nullptr, 0), 0u);
    EXPECT_EQ(anim->Data(), nullptr);
    ASSERT_EQ(anim->SetData(other, 2), 0u);
    // Unloading frees the copy; the destruction of a resource still holding one frees it too.
    EXPECT_EQ(anim->Unload(*manager), 0u);
    EXPECT_EQ(anim->Data(), nullptr);
    ASSERT_EQ(anim->SetData(other, 2), 0u);
    EXPECT_EQ(ReleaseGfxResource(anim), 0);
}

TEST_F(UVAnimTest, ARecordCannotLoadIt) {
    oxGfxUVAnim* anim = Make("record.uva");
    ASSERT_NE(anim, nullptr);
    oxXMBNode none;
    EXPECT_EQ(anim->LoadFromNode(none, *manager), 4u);
    EXPECT_FALSE(anim->IsLoaded());
    anim->AddRef();
    ReleaseGfxResource(anim);
}

}  // namespace
