/*
 * Checks how impostors, the next-to-last detail level of a model, are flattened along their depth
 * axis as distance grows. The first tests cover the bare arithmetic: Fade turns a distance into an
 * amount, and Flatten turns that amount into a matrix. The fixture then places one node at a known
 * world matrix, and its tests call Update, Remove and Release directly, watching the instance's
 * attachment and flag, the node's world matrix and the pool's count together. One test repeats
 * this through the meta pipeline, where the camera position decides the level.
 */
#include "engine/render/pipelines/impostor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/platform/containers/poolregistry.h"
#include "engine/platform/memory/memalloc.h"
#include "engine/platform/memory/memmaster.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/shaders/specmanager.h"
#include "engine/render/core/textures/texture.h"
#include "engine/render/pipelines/meta/metapipeline.h"
#include "engine/render/pipelines/meta/view.h"
#include "engine/render/scene/camera.h"
#include "engine/render/scene/hierarchy.h"
#include "tests/engine/render/scene/scene_fixture.h"

namespace {

// The fade is 0.99 (d - d0) / (d1 - d0), with d0 a third (0.33) of the distance of the level
// before and d1 the level's own distance. For level 1 that is d0 = 3.3 and d1 = 30, so 16.65 lies
// half way and gives 0.495.
TEST(ImpostorMathTest, FadeRunsFromZeroAtAThirdOfTheNearerLevelToNinetyNineHundredths) {
    const float distances[3] = {10, 30, 100};
    struct Case {
        uint32_t level;
        float d, f;
    };
    // The result is not clamped. Level 3 lies past the end of the three distances, so d0 = 33 and
    // d1 = 0, and d = 50 gives 0.99 x 17 / -33 = -0.51.
    const Case cases[] = {
        {1, 3.3f, 0.0f},                              // d0 = 0.33 x 10
        {1, 30.0f, 0.99f},                            // d1
        {1, 16.65f, 0.495f},                          // half way
        {0, 10.0f, 0.99f},                            // no level before: d0 = 0
        {3, 50.0f, 0.99f * (50 - 33) / (0 - 33.0f)},  // no level: d1 = 0
    };
    for (const Case& c : cases)
        EXPECT_NEAR(oxGfxImpostors::Fade(distances, 3, c.level, c.d), c.f, 1e-5f) << c.level << " " << c.d;
    // Two levels at one distance make an empty span: no flattening rather than a division by zero.
    const float same[2] = {0, 0};
    EXPECT_EQ(oxGfxImpostors::Fade(same, 2, 1, 5.0f), 0.0f);
}

// Flatten scales the depth axis by 1 - f, so 0.99 leaves a hundredth of the depth and 0.5 leaves
// half. The matrix works in world axes, which is why the row that shrinks depends on the heading.
TEST(ImpostorMathTest, FlatteningScalesTheDepthAxisOfTheHeading) {
    // Heading along x (yaw 0): z shrinks, x and y stay.
    const Mat44 z0 = oxGfxImpostors::Flatten(kMat44Identity, 0.99f);
    EXPECT_NEAR(z0.r[0].x, 1.0f, 1e-6f);
    EXPECT_NEAR(z0.r[1].y, 1.0f, 1e-6f);
    EXPECT_NEAR(z0.r[2].z, 0.01f, 1e-6f);
    // Turned a quarter about y: the depth axis of the heading is now world x.
    const Mat44 turned = Mat44RotationY(1.5707964f);
    const Mat44 z1 = oxGfxImpostors::Flatten(turned, 0.5f);
    EXPECT_NEAR(z1.r[0].x, 0.5f, 1e-5f);
    EXPECT_NEAR(z1.r[2].z, 1.0f, 1e-5f);
    // No fade: the identity.
    const Mat44 none = oxGfxImpostors::Flatten(turned, 0.0f);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(none.r[i].x, kMat44Identity.r[i].x, 1e-6f);
        EXPECT_NEAR(none.r[i].z, kMat44Identity.r[i].z, 1e-6f);
    }
}

// Gives each test one placed node with its hierarchy, an instance pointing to that node and an
// impostors object of its own. The tests pass level, level count and distance to Update
// themselves, so no camera takes part unless a test builds one.
class ImpostorTest : public scenetest::SceneLibraryTest {
  protected:
    ImpostorTest() {
        material = oxGfxMaterialPool::Acquire();
        material->shaderName = oxGfxImpostors::ShaderName();
        root = Node();
        hierarchy = Make<oxGfxHierarchy>();
        hierarchy->AddRef();
        EXPECT_EQ(hierarchy->SetRoot(root), 0u);
        // The turn comes first and the translation ends up in row 3. The turn of 0.3 keeps the
        // heading off the world axes, so flattening along plain world z would not match the
        // expected matrices.
        placed = Mat44Mul(Mat44RotationY(0.3f), Mat44SetTranslation({5, 1, 7, 1}));
        hierarchy->SetLocalMatrixInSet(0, root->link[0].index, placed);
        // From here World(0) equals placed, the unflattened state that the later checks compare
        // with.
        hierarchy->UpdateWorldMatrices(0, root);
        instance->node = root;
    }
    ~ImpostorTest() override {
        // The block goes back while the pool still exists; impostors is a member and is destroyed
        // only after this body has run.
        impostors.Release(*instance);
        instance->node = nullptr;
        ReleaseGfxResource(hierarchy);
        oxGfxMaterialPool::Release(material);
    }

    bool HasBlock() const { return instance->FindAttachment(oxGfxImpostorBlock::kKind) != nullptr; }

    oxGfxImpostors impostors;
    oxGfxMaterial* material = nullptr;
    oxGfxNode* root = nullptr;
    oxGfxHierarchy* hierarchy = nullptr;
    // Member initialisers run before the constructor body, which already writes this instance's
    // node.
    oxGfxInstance* instance = Make<oxGfxInstance>();  // the resource manager's
    Mat44 placed = kMat44Identity;
    const float distances[3] = {10, 30, 100};
};

// One instance walks through the states in order, so each step starts from what the step before
// left behind. With three levels the impostor is level 1, and levels 0 and 2 must take no block.
TEST_F(ImpostorTest, OnlyTheNextToLastLevelFlattensAndLeavingItRestoresTheMatrix) {
    for (uint32_t level : {0u, 2u}) {
        impostors.Update(material, placed, *instance, distances, level, 3, 20.0f);
        EXPECT_FALSE(HasBlock()) << level;
        EXPECT_EQ(instance->flags & oxGfxImpostors::kHasBlock, 0u);
    }
    // At the level's own distance of 30 the fade reaches 0.99, the strongest flattening within the
    // level's range.
    impostors.Update(material, placed, *instance, distances, 1, 3, 30.0f);
    ASSERT_TRUE(HasBlock());
    EXPECT_NE(instance->flags & oxGfxImpostors::kHasBlock, 0u);
    EXPECT_EQ(impostors.BlocksInUse(), 1u);
    // The node's world: the rotation flattened along the heading's depth, the translation kept.
    const Mat44 expected = [&] {
        // The translation is taken out before the product and put back after it. Left in, row 3
        // would be flattened as well, and the node at (5, 1, 7) would slide towards the world
        // origin instead of shrinking in place.
        Mat44 r = placed;
        r.r[3] = {0, 0, 0, 1};
        Mat44 g = Mat44Mul(r, oxGfxImpostors::Flatten(placed, 0.99f));
        g.r[3] = placed.r[3];
        return g;
    }();
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(root->World(0).r[i].x, expected.r[i].x, 1e-5f) << i;
        EXPECT_NEAR(root->World(0).r[i].z, expected.r[i].z, 1e-5f) << i;
    }
    // A second frame starts again from the kept matrix: the flattening does not compound.
    impostors.Update(material, placed, *instance, distances, 1, 3, 30.0f);
    EXPECT_NEAR(root->World(0).r[2].z, expected.r[2].z, 1e-5f);
    EXPECT_EQ(impostors.BlocksInUse(), 1u);

    // To the last level: the unflattened matrix is back and the block returned.
    impostors.Update(material, root->World(0), *instance, distances, 2, 3, 150.0f);
    EXPECT_FALSE(HasBlock());
    EXPECT_EQ(impostors.BlocksInUse(), 0u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(root->World(0).r[i].x, placed.r[i].x, 1e-5f) << i;
        EXPECT_NEAR(root->World(0).r[i].z, placed.r[i].z, 1e-5f) << i;
    }
    // And back: a block again.
    impostors.Update(material, placed, *instance, distances, 1, 3, 10.0f);
    EXPECT_TRUE(HasBlock());
    // Leaving the pipeline gives it back without touching the node.
    impostors.Remove(material, *instance);
    EXPECT_FALSE(HasBlock());
    EXPECT_EQ(impostors.BlocksInUse(), 0u);

    // Another shader is left alone.
    oxGfxMaterial* other = oxGfxMaterialPool::Acquire();
    other->shaderName = oxGfxHashcode::FromString("VEXO_Gouraud");
    impostors.Update(other, placed, *instance, distances, 1, 3, 10.0f);
    EXPECT_FALSE(HasBlock());
    oxGfxMaterialPool::Release(other);
}

TEST_F(ImpostorTest, WithNoMemoryForABlockTheInstanceIsDrawnUnflattenedAndTheRefusalLoggedOnce) {
    ASSERT_TRUE(impostors.SetPoolSize(2));  // the array holds one block
    // Another instance, at its impostor level, takes that block.
    oxGfxNode* otherRoot = Node();
    auto* otherHierarchy = Make<oxGfxHierarchy>();
    otherHierarchy->AddRef();
    ASSERT_EQ(otherHierarchy->SetRoot(otherRoot), 0u);
    auto* other = Make<oxGfxInstance>();
    other->node = otherRoot;
    impostors.Update(material, kMat44Identity, *other, distances, 1, 3, 30.0f);
    ASSERT_NE(other->FindAttachment(oxGfxImpostorBlock::kKind), nullptr);
    EXPECT_EQ(static_cast<const void*>(other->FindAttachment(oxGfxImpostorBlock::kKind)),
              static_cast<const void*>(impostors.Pool().Slot(1)));

    // The engine allocator runs dry: the pool cannot chain an overflow store for the next block. Two
    // frames pass so.
    ASSERT_TRUE(MemInitWorkMaster(64 * 1024));
    MemSetDefaultMaster(&g_oxMemWork);
    std::vector<void*> filler;
    // Reserved up front so that the vector does not grow while the heap is being drained. 64 KiB
    // hold at most 4096 blocks of 16 bytes, well under 8192.
    filler.reserve(8192);
    while (void* block = MemAlloc(16))
        filler.push_back(block);
    for (int frame = 0; frame < 2; ++frame)
        impostors.Update(material, placed, *instance, distances, 1, 3, 30.0f);
    // The order matters: the filler is freed while the work master is still the default, then the
    // default is put back, and only then is the master destroyed.
    for (void* block : filler)
        MemFree(block);
    MemSetDefaultMaster(nullptr);
    g_oxMemWork.Destroy();

    EXPECT_FALSE(HasBlock());
    EXPECT_EQ(instance->flags & oxGfxImpostors::kHasBlock, 0u);
    // The one block counted belongs to the other instance; a refused request leaves the count
    // alone.
    EXPECT_EQ(impostors.BlocksInUse(), 1u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(root->World(0).r[i].x, placed.r[i].x, 1e-6f) << "drawn unflattened " << i;
        EXPECT_NEAR(root->World(0).r[i].z, placed.r[i].z, 1e-6f) << "drawn unflattened " << i;
    }
    const std::string log = Log();
    const std::string refusal = "oxGfxImpostors::Update() - No impostor block left, instance";
    const size_t at = log.find(refusal);
    EXPECT_NE(at, std::string::npos) << log;
    // Two frames were refused, so a message written per frame would show up again after the first
    // hit.
    EXPECT_EQ(log.find(refusal, at + 1), std::string::npos) << "logged once\n" << log;

    // With memory back, the next frame flattens it from an overflow store.
    impostors.Update(material, placed, *instance, distances, 1, 3, 30.0f);
    EXPECT_TRUE(HasBlock());
    EXPECT_NE(impostors.Pool().Overflow(), nullptr);
    EXPECT_EQ(impostors.BlocksInUse(), 2u);
    // Row 2 carries no translation, so the plain product serves as the expected value without
    // lifting row 3 out.
    EXPECT_NEAR(root->World(0).r[2].z, Mat44Mul(placed, oxGfxImpostors::Flatten(placed, 0.99f)).r[2].z,
                1e-5f);

    // The fixture's destructor returns only the block of its own instance, so this one is given
    // back by hand.
    impostors.Release(*other);
    other->node = nullptr;
    ReleaseGfxResource(otherHierarchy);
}

}  // namespace

namespace {

TEST_F(ImpostorTest, ASquareTextureSwitchesTheAtlasOption) {
    struct Case {
        uint32_t width, height, atlas;
    };
    for (const Case c : {Case{64, 64, 1}, Case{64, 32, 0}}) {
        oxGfxMaterial* m = oxGfxMaterialPool::Acquire();
        m->shaderName = oxGfxImpostors::ShaderName();
        auto* texture = Make<oxGfxPCTexture>();
        texture->width = c.width;
        texture->height = c.height;
        oxGfxTextureEntry entry;
        entry.texture = texture;
        // The option is derived from the size of the ColorMap texture, so the texture has to be on
        // the material before ApplyShaderOptions runs.
        m->AddTexture(oxGfxHashcode::FromString("ColorMap"), entry);
        oxGfxImpostors::ApplyShaderOptions(*m, nullptr);
        EXPECT_EQ(g_GfxSpecManager->GetSpecValue(m->spec, oxGfxHashcode::FromString("UseAtlas").value),
                  c.atlas)
            << c.width << "x" << c.height;
        EXPECT_EQ(g_GfxSpecManager->GetSpecValue(
                      m->spec, oxGfxHashcode::FromString("UseWorldMatrixOrientation").value),
                  0u);
        oxGfxMaterialPool::Release(m);
    }
}

}  // namespace

namespace {

// Takes every primitive it is offered.
class ImpTakerPipeline final : public oxGfxPipeline {
  public:
    ImpTakerPipeline() : oxGfxPipeline(MemoryOrderFourCC("PTST")) {}
    uint32_t HandleMessage(oxGfxMessage*) override { return 0; }
    uint32_t Render(oxGfxViewContext&) override { return 0; }
    // Claims the primitive without storing it, so RemovePrimitive has nothing to undo and can
    // simply report success.
    uint32_t AddPrimitive(oxGfxPipelinePrimitive*) override { return kGfxPrimitiveTaken; }
    bool RemovePrimitive(oxGfxPipelinePrimitive*) override { return true; }
};

// A level with a single piece of geometry. The entry points back to this object, so a copy would
// still refer to the original.
struct ImpLevel final : oxGfxSceneGeometry {
    explicit ImpLevel(oxGfxMaterial* material) : entry{material, this} {}
    uint32_t GeometryType() const override { return kGfxGeometryType; }
    uint32_t SubGeometryCount() const override { return 1; }
    oxGfxSubGeometryEntry SubGeometry(uint32_t) const override { return entry; }
    oxGfxSubGeometryEntry entry;
};

// Holds plain pointers to its levels, which must outlive it. The pop distances repeat the
// fixture's, so the test can work out the expected fade from its own array.
struct ImpLevelSet final : oxGfxSceneGeometry {
    uint32_t GeometryType() const override { return kGfxLodType; }
    uint32_t LevelCount() const override { return 3; }
    oxGfxSceneGeometry* LevelGeometry(uint32_t i) const override { return levels[i]; }
    float PopDistance(uint32_t i) const override { return distances[i]; }
    oxGfxSceneGeometry* levels[3] = {};
    float distances[3] = {10, 30, 100};
};

TEST_F(ImpostorTest, TheMetaPipelineFlattensAtTheImpostorLevelAndGivesTheBlockBack) {
    // The model: level 1 of three is the impostor.
    oxGfxMaterial* plain = oxGfxMaterialPool::Acquire();
    plain->shaderName = oxGfxHashcode::FromString("VEXO_Gouraud");
    oxGfxMaterial* imp = oxGfxMaterialPool::Acquire();
    imp->shaderName = oxGfxImpostors::ShaderName();
    ImpLevel near(plain), impostor(imp), far(plain);
    auto set = std::make_unique<ImpLevelSet>();
    set->levels[0] = &near;
    set->levels[1] = &impostor;
    set->levels[2] = &far;
    instance->geometryView = std::move(set);

    ASSERT_NE(g_GfxPoolRegistry, nullptr);
    auto meta = std::make_unique<oxGfxMetaPipeline>();
    meta->AddPipeline(new ImpTakerPipeline);
    meta->Init();
    // The test has not called SetPoolSize, so 1000 is the size the pipeline sets up by itself.
    EXPECT_EQ(meta->Impostors().PoolSize(), 1000u);
    ASSERT_EQ(meta->AddInstanceCustom(instance), 0u);
    // Joining the scene takes no block; that waits until a frame is rendered at the impostor
    // level.
    EXPECT_FALSE(HasBlock());

    // The camera looks from a place where the squared distance, scaled by tan²(30°) = 1/3, is d.
    oxGfxCamera camera;
    camera.fieldOfView = 3.14159265358979f / 3.0f;
    oxGfxSceneView view;
    view.camera = &camera;
    // The test marks the instance visible itself before each render, since it runs no culling step
    // that would do so.
    auto frame = [&](Vec4 from) {
        camera.position = from;
        instance->renderFlags |= oxGfxSceneInstance::kVisibleThisFrame;
        meta->Render(view);
    };
    // The result is 25, between the pop distances 10 and 30, so level 1 is chosen with a fade of
    // 0.99 x 21.7 / 26.7, about 0.80.
    const float d = (25.0f + 1.0f + 49.0f) / 3.0f;  // from the origin to (5, 1, 7): level 1
    frame({0, 0, 0, 1});
    ASSERT_TRUE(HasBlock());
    EXPECT_EQ(meta->Impostors().BlocksInUse(), 1u);
    // The block comes from the pool's array, not from an overflow store.
    EXPECT_EQ(static_cast<const void*>(instance->FindAttachment(oxGfxImpostorBlock::kKind)),
              static_cast<const void*>(meta->Impostors().Pool().Slot(1)));
    EXPECT_EQ(meta->Impostors().Pool().Overflow(), nullptr);
    const Mat44 expected = [&] {
        Mat44 r = placed;
        r.r[3] = {0, 0, 0, 1};
        Mat44 g = Mat44Mul(r, oxGfxImpostors::Flatten(placed, oxGfxImpostors::Fade(distances, 3, 1, d)));
        g.r[3] = placed.r[3];
        return g;
    }();
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(root->World(0).r[i].x, expected.r[i].x, 1e-4f) << i;
        EXPECT_NEAR(root->World(0).r[i].z, expected.r[i].z, 1e-4f) << i;
    }

    // Further away, at the last level (d = 100 / 3 + ...), and nearer, at level 0: no block, and the
    // unflattened matrix is back.
    for (Vec4 from : {Vec4{-5, 1, 7, 1}, Vec4{3, 1, 5, 1}}) {
        // The first position is 10 units away in x: 100 / 3 = 33.3, past the pop distance of 30.
        // The second is 2 away in both x and z: 8 / 3 = 2.7, below 10.
        frame(from);
        EXPECT_FALSE(HasBlock());
        EXPECT_EQ(meta->Impostors().BlocksInUse(), 0u);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(root->World(0).r[i].z, placed.r[i].z, 1e-5f) << i;
        // Back to level 1, so that the next position also starts from a flattened node, and so
        // that the removal after the loop has a block to return.
        frame({0, 0, 0, 1});
        EXPECT_TRUE(HasBlock());
    }
    // Leaving the scene gives the block back.
    EXPECT_EQ(meta->RemoveInstanceCustom(instance), 0u);
    EXPECT_FALSE(HasBlock());
    EXPECT_EQ(instance->flags & oxGfxImpostors::kHasBlock, 0u);
    EXPECT_EQ(meta->Impostors().BlocksInUse(), 0u);

    // The meta pipeline goes first, while the levels and materials it was given still exist. The
    // level set follows, and the materials come last.
    meta.reset();
    instance->geometryView.reset();
    oxGfxMaterialPool::Release(plain);
    oxGfxMaterialPool::Release(imp);
}

}  // namespace
