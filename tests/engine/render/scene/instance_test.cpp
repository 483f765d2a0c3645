/*
 * Exercises scene instances: their nodes and geometry, their attachments, and the global
 * attachment set that hands attachment data to the render side. Adding or removing an attachment
 * alters the instance's own list at once, while the set catches up with that list when Process
 * runs. Process also publishes the attachments it holds, so the tests compare results before and
 * after it. Attachments here are locals of the test body, so each test removes them and runs
 * Process again before they go out of scope.
 */
#include "engine/render/scene/instance.h"
#include "engine/render/scene/vegetation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/render/core/geometry/lod.h"
#include "tests/engine/render/scene/scene_fixture.h"

namespace {

using scenetest::SceneLibraryTest;

// Counts Publish calls, which shows how often Process reached this attachment and whether it
// reached it at all.
struct CountingAttachment : oxGfxAttachment {
    explicit CountingAttachment(uint32_t kind) : oxGfxAttachment(kind) {}
    void Publish() override { ++published; }
    int published = 0;
};

class InstanceTest : public SceneLibraryTest {};

// A new instance of either type starts hidden. The type test follows derivation: a multiple
// instance answers to both types, a plain one only to its own.
TEST_F(InstanceTest, ConstructionAndTypeTests) {
    auto* instance = Make<oxGfxInstance>();
    EXPECT_TRUE(instance->flags & oxGfxInstance::kHidden);
    EXPECT_EQ(instance->userWord, 0x3C00u);
    EXPECT_EQ(instance->node, nullptr);
    EXPECT_EQ(instance->geometry, nullptr);
    EXPECT_TRUE(instance->IsA(kGfxInstanceType));
    EXPECT_FALSE(instance->IsA(kGfxMultipleInstanceType));
    auto* multiple = Make<oxGfxMultipleInstance>();
    EXPECT_TRUE(multiple->IsA(kGfxInstanceType));
    EXPECT_TRUE(multiple->IsA(kGfxMultipleInstanceType));
    EXPECT_TRUE(multiple->flags & oxGfxInstance::kHidden);
}

TEST_F(InstanceTest, NodesAreSharedCountedAndReleased) {
    auto* a = Make<oxGfxInstance>();
    auto* b = Make<oxGfxInstance>();
    oxGfxNode* node = Node();
    // SetNode takes the first reference and points the node back at a. Sharing then adds a second
    // reference and moves the node's owner to b, so the count goes 1, 2, and back to 1 when b
    // releases it.
    a->SetNode(node);
    EXPECT_EQ(node->RefCount(), 1);
    EXPECT_EQ(node->instance, a);
    EXPECT_EQ(b->ShareNode(a), 0u);
    EXPECT_EQ(b->node, node);
    EXPECT_EQ(node->RefCount(), 2);
    EXPECT_EQ(node->owner, b);
    // ShareNode and ReleaseNode report success as 0; a null source gives 1.
    EXPECT_EQ(b->ShareNode(nullptr), 1u);
    EXPECT_EQ(b->ReleaseNode(), 0u);
    EXPECT_EQ(b->node, nullptr);
    EXPECT_EQ(node->RefCount(), 1);
}

TEST_F(InstanceTest, CopyTakesNodeGeometryHiddenBitAndUserWord) {
    auto* source = Make<oxGfxInstance>();
    auto* geometry = Make<oxGfxGenericLod>();
    source->SetNode(Node());
    source->SetGeometry(geometry);
    source->flags &= ~oxGfxInstance::kHidden;
    source->userWord = 7;
    // The three modes must agree on all of these fields.
    for (uint32_t mode : {1u, 2u, 5u}) {
        auto* copy = Make<oxGfxInstance>();
        ASSERT_EQ(copy->CopyFromMode(source, mode), 0u);
        EXPECT_EQ(copy->node, source->node);
        EXPECT_EQ(copy->geometry, geometry);  // shared: a duplicate would be left unused
        EXPECT_FALSE(copy->flags & oxGfxInstance::kHidden);
        EXPECT_EQ(copy->userWord, 7u);
        EXPECT_TRUE(copy->IsLoaded());
    }
    // A multiple instance also answers to kGfxInstanceType, yet copying a plain instance into it
    // is refused with 1, as is a null source.
    auto* other = Make<oxGfxMultipleInstance>();
    EXPECT_EQ(other->CopyFromMode(source, 1), 1u);  // another type
    EXPECT_EQ(other->CopyFromMode(nullptr, 1), 1u);
}

TEST_F(InstanceTest, FindAttachmentReturnsTheNewestOfAKind) {
    auto* instance = Make<oxGfxInstance>();
    CountingAttachment older(MemoryOrderFourCC("SKNP")), newer(MemoryOrderFourCC("SKNP")),
        clip(MemoryOrderFourCC("CULP"));
    // The CULP attachment sits between the two SKNP ones, so the search has to go by kind as well
    // as by age.
    instance->AddAttachment(&older);
    instance->AddAttachment(&clip);
    instance->AddAttachment(&newer);
    EXPECT_EQ(instance->FindAttachment(MemoryOrderFourCC("SKNP")), &newer);
    EXPECT_EQ(instance->FindAttachment(MemoryOrderFourCC("CULP")), &clip);
    EXPECT_EQ(instance->FindAttachment(MemoryOrderFourCC("FABP")), nullptr);
    // Removing the newest of a kind uncovers the older one, so adding a second never replaced the
    // first.
    instance->RemoveAttachment(&newer);
    EXPECT_EQ(instance->FindAttachment(MemoryOrderFourCC("SKNP")), &older);
    instance->RemoveAttachment(&older);
    instance->RemoveAttachment(&clip);
    g_GfxAttachmentSet->Process();
}

TEST_F(InstanceTest, TheAttachmentSetFollowsTheListAtProcess) {
    oxGfxAttachmentSet& set = *g_GfxAttachmentSet;
    auto* kept = Make<oxGfxInstance>();
    auto* brief = Make<oxGfxInstance>();
    CountingAttachment a(MemoryOrderFourCC("HFIP")), b(MemoryOrderFourCC("HFIP"));
    kept->AddAttachment(&a);
    brief->AddAttachment(&b);
    brief->RemoveAttachment(&b);    // added and removed within one frame
    EXPECT_FALSE(set.Holds(kept));  // not before Process
    set.Process();
    EXPECT_TRUE(set.Holds(kept));
    EXPECT_FALSE(set.Holds(brief));
    EXPECT_EQ(a.published, 1);
    EXPECT_EQ(b.published, 0);
    // Nothing changed since the last Process, yet the attachment is published again: publishing
    // happens at each Process, not just on a change.
    set.Process();
    EXPECT_EQ(a.published, 2);
    kept->RemoveAttachment(&a);
    set.Process();
    EXPECT_FALSE(set.Holds(kept));
    EXPECT_EQ(set.Count(), 0u);
}

// The render side reads the skinning words the hand-shake published, not the game's newer matrices: the
// tag, the count, then each matrix row by row; more than 255 bones are cut to 255.
TEST_F(InstanceTest, SkinningMatricesReachTheRenderSideAtTheHandShake) {
    oxGfxAttachmentSet& set = *g_GfxAttachmentSet;
    auto* instance = Make<oxGfxInstance>();
    oxGfxSkinningAttachment skin;
    uint32_t count = 0;
    // Fetches the pointer and the count afresh at each use, since a later Process may publish
    // different words.
    const auto words = [&] { return skin.Words(&count); };
    instance->AddAttachment(&skin);
    std::vector<Mat44> bones(2, Mat44SetIdentity());
    bones[1].r[3] = {0, -1, 0, 1};
    skin.SetMatrices(bones.data(), 2);
    EXPECT_EQ(skin.WordCount(), 0u);
    set.Process();
    // Two header words, then 16 words for each of the two matrices.
    ASSERT_EQ(skin.WordCount(), 2u + 32u);
    EXPECT_EQ(words()[0], MemoryOrderFourCC("SKNP"));
    EXPECT_EQ(words()[1], 2u);
    float row3[4];
    // Skips the 2 header words, the 16 of bone 0 and the first three rows (12 words) of bone 1,
    // which leads to bone 1's row 3. The copy turns the raw words back into floats.
    std::memcpy(row3, words() + 2 + 16 + 12, sizeof(row3));
    EXPECT_EQ(row3[1], -1.0f);
    EXPECT_EQ(row3[3], 1.0f);
    skin.SetMatrices(bones.data(), 1);
    EXPECT_EQ(words()[1], 2u);  // until the next hand-shake
    std::vector<Mat44> many(300, Mat44SetIdentity());
    // 300 matrices exceed the limit, so the published count is 255 and the length 2 + 16 * 255 =
    // 4082 words.
    skin.SetMatrices(many.data(), 300);
    set.Process();
    EXPECT_EQ(words()[1], 255u);
    EXPECT_EQ(skin.WordCount(), 2u + 16u * 255u);
    instance->RemoveAttachment(&skin);
    set.Process();
}

TEST_F(InstanceTest, ProgressiveMeshRegistrationSkipsMissingLevels) {
    // The lambda below captures nothing, so it can only reach a static. A static outlives the test
    // body, hence the clear before use.
    static std::vector<oxGfxResource*> registered;
    registered.clear();
    g_GfxProgressiveMeshRegistrar = [](oxGfxInstance*, oxGfxResource* geometry, bool add) {
        if (add) registered.push_back(geometry);
    };
    // The set is created under a name because the expected log line prints its hash.
    auto* lod = static_cast<oxGfxGenericLod*>(g_GfxResourceManager->CreateNamedResource(
        oxGfxHashcode::FromString("Lod"), kGfxDefaultContext, oxGfxGenericLod::kType));
    ASSERT_NE(lod, nullptr);
    oxGfxResource* level0 = Make<oxGfxGenericLod>();
    oxGfxResource* level2 = Make<oxGfxGenericLod>();
    ASSERT_TRUE(lod->AddLevel(level0, 0));
    // A null level is accepted and keeps its index: level2 lands at index 2, and the log names
    // level 1 as the missing one.
    ASSERT_TRUE(lod->AddLevel(nullptr, 0));
    ASSERT_TRUE(lod->AddLevel(level2, 0));
    auto* instance = Make<oxGfxInstance>();
    instance->SetGeometry(lod);
    instance->RegisterProgressiveMesh();
    // The hook is global, so it is taken out before the checks and the release below.
    g_GfxProgressiveMeshRegistrar = nullptr;
    EXPECT_EQ(registered, (std::vector<oxGfxResource*>{level0, level2}));
    char line[160];
    std::snprintf(line, sizeof(line),
                  "oxGfxInstance::RegisterProgressiveMesh() - Level 1 of lod %llX is NULL.",
                  static_cast<unsigned long long>(oxGfxHashcode::FromString("Lod").value));
    EXPECT_NE(Log().find(line), std::string::npos) << Log();
    instance->AddRef();
    ReleaseGfxResource(instance);  // and with it the set and its levels
}

}  // namespace
