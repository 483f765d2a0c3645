// The hierarchy node link over the real render classes, and an actor's bones by identifier.
#include "game/objects/actors/hierarchy_link.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/anim/anim_component.h"
#include "engine/physics/data/phys_data.h"
#include "engine/render/scene/hierarchy.h"
#include "engine/render/scene/instance.h"
#include "engine/render/scene/scene_fixture.h"
#include "game/objects/actors/actor_entity.h"

namespace {

Mat44 At(float x, float y, float z) {
    Mat44 m = kMat44Identity;
    m.r[3] = {x, y, z, 1};
    return m;
}

void ExpectMatrix(const Mat44& got, const Mat44& want) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR((&got.r[r].x)[c], (&want.r[r].x)[c], 1e-5f) << "row " << r << " column " << c;
}

// A root R named 1 at (10, 0, 0), its child C named 2 turned a quarter about Y and moved (0, 5, 0), and C's
// child G named 3 at (1, 0, 0); C and G carry instances, a third instance of another kind hangs at R.
class HierarchyLinkTest : public scenetest::SceneLibraryTest {
  protected:
    HierarchyLinkTest() {
        hierarchy = Keep<oxGfxHierarchy>();
        r = Node();
        c = Node(r);
        g = Node(c);
        r->name = 1;
        c->name = 2;
        g->name = 3;
        EXPECT_EQ(hierarchy->SetRoot(r), 0u);
        hierarchy->SetLocalMatrix(r->link[1].index, At(10, 0, 0));
        turned = Mat44RotationY(1.5707964f);
        turned.r[3] = {0, 5, 0, 1};
        hierarchy->SetLocalMatrix(c->link[1].index, turned);
        hierarchy->SetLocalMatrix(g->link[1].index, At(1, 0, 0));
        g->ltm = At(0, 0, 7);
        for (oxGfxNode* node : {c, g}) {
            auto* instance = Keep<oxGfxInstance>();
            instance->SetNode(node);
            subs.push_back(instance);
        }
        auto* other = Keep<oxGfxInstance>(kGfxMultipleInstanceType);
        other->SetNode(r);
        subs.push_back(other);
        display = {static_cast<uint32_t>(subs.size()), subs.data(), r};
        // Body A under keys 9 (no node) and, next in the index, 3 (G); body B under 2 (C); body Z unlisted.
        objects = {&bodyA, &bodyB};
        data.objects = objects.data();
        data.objectCount = 2;
        data.bodies.records = {{9, 1, 0}, {2, 2, 0}};
        data.bodies.index = {{9, 0, 0}, {3, 0, 0}, {2, 1, 0}};
    }
    ~HierarchyLinkTest() override {
        data.objects = nullptr;
        data.objectCount = 0;
        for (auto it = owned.rbegin(); it != owned.rend(); ++it)
            ReleaseGfxResource(*it);
    }
    template <class T>
    T* Keep(uint32_t type = T::kType) {
        T* made = Make<T>(type);
        made->AddRef();
        owned.push_back(made);
        return made;
    }
    static const kit::Body* Body(const int& object) { return reinterpret_cast<const kit::Body*>(&object); }

    oxGfxHierarchy* hierarchy = nullptr;
    oxGfxNode *r = nullptr, *c = nullptr, *g = nullptr;
    Mat44 turned;
    std::vector<oxGfxInstance*> subs;
    oxGfxDisplayInstance display;
    std::vector<oxGfxResource*> owned;
    int bodyA = 0, bodyB = 0, bodyZ = 0;
    std::vector<void*> objects;
    oxPhysData data;
};

TEST_F(HierarchyLinkTest, ABodyResolvesByTheFirstOfItsKeysThatNamesANode) {
    CHierarchyNodeLink link(&display, nullptr);
    link.physData = &data;
    EXPECT_TRUE(link.ResolveByObject(Body(bodyA))) << "key 9 names nothing, key 3 names G";
    EXPECT_EQ(link.node, g);
    EXPECT_TRUE(link.ResolveByObject(Body(bodyB)));
    EXPECT_EQ(link.node, c);
    EXPECT_FALSE(link.ResolveByObject(Body(bodyZ))) << "a body the data does not list";
    EXPECT_EQ(link.node, nullptr);
    link.physData = nullptr;
    EXPECT_FALSE(link.ResolveByObject(Body(bodyA)));
}

TEST_F(HierarchyLinkTest, KeysAreFoundInTheTableOrAmongTheInstanceSubObjects) {
    // Without a table: the "INST" and "ROPI" sub-instances by their node's name; R's only instance is of
    // another kind.
    CHierarchyNodeLink bare(&display, nullptr);
    for (uint64_t key : {2ull, 3ull}) {
        EXPECT_TRUE(bare.ResolveByKey(&key)) << key;
        EXPECT_EQ(bare.node->name, key);
    }
    const uint64_t root = 1, none = 77;
    EXPECT_FALSE(bare.ResolveByKey(&root));
    EXPECT_FALSE(bare.ResolveByKey(&none));
    EXPECT_FALSE(bare.ResolveByKey(nullptr));
    // With a table the table alone answers.
    CKeyRecord64 records[] = {{3, {reinterpret_cast<uintptr_t>(subs[1]), 0}}};
    CSubInstanceTable table;
    table.count = table.capacity = 1;
    table.entries = records;
    CHierarchyNodeLink keyed(&display, &table);
    const uint64_t two = 2, three = 3;
    EXPECT_TRUE(keyed.ResolveByKey(&three));
    EXPECT_EQ(keyed.node, g);
    EXPECT_FALSE(keyed.ResolveByKey(&two));
}

TEST_F(HierarchyLinkTest, TheWorldMatrixIsTheLocalOneTimesEachAncestorsUpToTheRoot) {
    CHierarchyNodeLink link(&display, nullptr);
    Mat44 out;
    const uint64_t three = 3;
    ASSERT_TRUE(link.ResolveByKey(&three));
    ExpectMatrix(link.GetWorldMatrix(out), Mat44Mul(Mat44Mul(At(1, 0, 0), turned), At(10, 0, 0)));
    // (1, 0, 0) turned a quarter about Y is (0, 0, -1).
    EXPECT_NEAR(out.r[3].x, 10.0f, 1e-5f);
    EXPECT_NEAR(out.r[3].y, 5.0f, 1e-5f);
    EXPECT_NEAR(out.r[3].z, -1.0f, 1e-5f);
}

TEST_F(HierarchyLinkTest, TheFlagAndMatrixOperationsWorkOnTheResolvedNodeInItsHierarchy) {
    CHierarchyNodeLink link(&display, nullptr);
    const uint64_t three = 3;
    ASSERT_TRUE(link.ResolveByKey(&three));
    const uint32_t slot = g->link[1].index;
    link.SetNodeFlag();
    EXPECT_TRUE(hierarchy->absolute[1].Get(slot));
    link.SetLocalMatrix(At(4, 4, 4));
    EXPECT_EQ(hierarchy->local[1][slot].r[3].x, 4.0f);
    link.ClearNodeFlag();
    EXPECT_FALSE(hierarchy->absolute[1].Get(slot));
    link.ResetLocalMatrix();
    EXPECT_EQ(hierarchy->local[1][slot].r[3].z, 7.0f) << "back to the matrix it was loaded with";
    // A node outside any hierarchy is left alone.
    oxGfxNode* loose = Node();
    loose->ltm = At(2, 2, 2);
    link.node = loose;
    link.SetLocalMatrix(At(9, 9, 9));
    link.SetNodeFlag();
    Mat44 out;
    EXPECT_EQ(link.GetWorldMatrix(out).r[3].x, 2.0f) << "its own loaded matrix";
    // So is one whose slot lies past its hierarchy's nodes.
    loose->link[1].hierarchy = hierarchy;
    loose->link[1].index = hierarchy->NodeCount();
    EXPECT_EQ(link.GetWorldMatrix(out).r[3].x, 2.0f);
    loose->link[1] = oxGfxNodeLink{};
    ReleaseGfxResource(loose);
}

// ---- Bones by identifier --------------------------------------------------------------------------------

// A skeleton block of two bones with the identifiers 100 (bone 0) and 200 (bone 1), as FindBoneIndex
// reads it: the count, the parents, the sorted identifiers and their bone indices.
std::vector<uint32_t> TwoBoneSkeleton() {
    return {2, 0xFFFFFFFFu, 0, 100, 200, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0,
            0, 0,           0, 0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0};
}

class PosedComponent final : public oxAnimComponent {
  public:
    PosedComponent() : oxAnimComponent(0) {}
    void Init(const void*, oxGfxDisplayInstance*, uint32_t, oxAnimLayerRecord*) override {}
};

class BonesByIdTest : public ::testing::Test {
  protected:
    BonesByIdTest() {
        actor.skeletonBlock = reinterpret_cast<const uint8_t*>(skeleton.data());
        actor.worldMatrix = Mat44RotationY(1.5707964f);
        actor.worldMatrix.r[3] = {10, 0, 0, 1};
        actor.currentScale = {2, 2, 2, 1};
        poses[0] = At(1, 0, 0);
        poses[1] = At(0, 3, 0);
        component.pose = poses;
        component.boneCount = 2;
        actor.animation = &component;
    }
    ~BonesByIdTest() override {
        actor.animation = nullptr;
        actor.skeletonBlock = nullptr;
    }
    std::vector<uint32_t> skeleton = TwoBoneSkeleton();
    Mat44 poses[2];
    PosedComponent component;
    CActorEntity actor;
};

TEST_F(BonesByIdTest, AnIdentifierTheSkeletonLacksSelectsBoneZero) {
    EXPECT_EQ(actor.BoneIndexOfId(200), 1u);
    EXPECT_EQ(actor.BoneIndexOfId(100), 0u);
    EXPECT_EQ(actor.BoneIndexOfId(150), 0u);
    EXPECT_EQ(actor.BoneIndexOfId(999), 0u);
    Vec4 a, b;
    actor.GetBonePositionById(150, a);
    actor.GetBonePositionById(100, b);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

// The position: the pose's translation times the scale, then the world matrix; bone 1 at (0, 3, 0) scaled
// to (0, 6, 0), turned about Y (nothing for a point on the axis) and moved to (10, 6, 0).
TEST_F(BonesByIdTest, ThePositionScalesThePoseBeforeTheWorldMatrix) {
    Vec4 out;
    actor.GetBonePositionById(200, out);
    EXPECT_NEAR(out.x, 10.0f, 1e-5f);
    EXPECT_NEAR(out.y, 6.0f, 1e-5f);
    EXPECT_NEAR(out.z, 0.0f, 1e-5f);
    EXPECT_NEAR(out.w, 1.0f, 1e-5f);
    // Bone 0 at (1, 0, 0) scaled to (2, 0, 0) and turned a quarter about Y: (0, 0, -2) from (10, 0, 0).
    actor.GetBonePositionById(100, out);
    EXPECT_NEAR(out.x, 10.0f, 1e-5f);
    EXPECT_NEAR(out.z, -2.0f, 1e-5f);
}

// Against the engine's own 4-vector product, with a pose and a placement that leave no component out.
TEST_F(BonesByIdTest, ThePositionIsTheFullProductOfTheScaledPoseWithTheWorldMatrix) {
    poses[1].r[3] = {1, 2, 3, 1};
    actor.currentScale = {2, 3, 4, 1};
    actor.worldMatrix = Mat44Mul(Mat44RotationX(0.3f), Mat44RotationY(0.5f));
    actor.worldMatrix.r[3] = {4, 5, 6, 1};
    Vec4 out;
    actor.GetBonePositionById(200, out);
    const Vec4 want = Vec4MulMat44({2, 6, 12, 1}, actor.worldMatrix);
    EXPECT_NEAR(out.x, want.x, 1e-5f);
    EXPECT_NEAR(out.y, want.y, 1e-5f);
    EXPECT_NEAR(out.z, want.z, 1e-5f);
    EXPECT_NEAR(out.w, 1.0f, 1e-6f);
}

TEST_F(BonesByIdTest, WithoutAPoseTheActorsTransformScaledWithUnitAxes) {
    actor.animation = nullptr;
    Vec4 position;
    actor.GetBonePositionById(200, position);
    EXPECT_NEAR(position.x, 10.0f, 1e-5f);
    EXPECT_NEAR(position.y, 0.0f, 1e-5f);
    Mat44 world;
    actor.GetBoneWorldMatrixById(200, world, true);
    ExpectMatrix(world, actor.worldMatrix);
    actor.GetBoneWorldMatrixById(200, world, false);
    ExpectMatrix(world, actor.worldMatrix);
    Vec4 z;
    actor.GetBoneZAxisById(200, z);
    EXPECT_NEAR(z.x, actor.worldMatrix.r[2].x, 1e-5f);
    EXPECT_NEAR(z.z, actor.worldMatrix.r[2].z, 1e-5f);
    EXPECT_NEAR(z.w, 0.0f, 1e-6f);
}

TEST_F(BonesByIdTest, ACollapsedAxisRowGivesIdentityAxesAndKeepsTheTranslation) {
    poses[1].r[1] = {0.0001f, 0, 0, 0};  // squared length 1e-8
    actor.worldMatrix = kMat44Identity;
    actor.currentScale = {1, 1, 1, 1};
    Mat44 world;
    actor.GetBoneWorldMatrixById(200, world, false);
    ExpectMatrix(world, At(0, 3, 0));
}

// scaleAndNormalize 0: the plain product; 1: scaled first (the translation too), unit axes after.
TEST_F(BonesByIdTest, ScaleAndNormalizeChoosesBetweenThePlainProductAndUnitAxes) {
    Mat44 plain, scaled;
    actor.GetBoneWorldMatrixById(200, plain, false);
    ExpectMatrix(plain, Mat44Mul(poses[1], actor.worldMatrix));
    actor.GetBoneWorldMatrixById(200, scaled, true);
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_NEAR(Vec4DotXYZ(scaled.r[axis], scaled.r[axis]), 1.0f, 1e-5f) << axis;
    EXPECT_NEAR(scaled.r[3].y, 6.0f, 1e-5f) << "the translation keeps the scale";
    // The third axis comes with unit length even from a pose whose axis is longer.
    poses[1].r[2] = {0, 0, 3, 0};
    actor.GetBoneWorldMatrixById(200, scaled, true);
    Vec4 z;
    actor.GetBoneZAxisById(200, z);
    EXPECT_NEAR(z.x, scaled.r[2].x, 1e-6f);
    EXPECT_NEAR(z.z, scaled.r[2].z, 1e-6f);
    EXPECT_NEAR(Vec4DotXYZ(z, z), 1.0f, 1e-5f);
}

}  // namespace
