// The visibility-container tree outdoors, made through the pool by the tests (nothing in the game makes a
// container): filing nodes and instances, releasing nodes, and the culls and light views that walk it.
#include <gtest/gtest.h>

#include <vector>

#include "engine/platform/memory/memlib.h"
#include "engine/platform/memory/pool.h"
#include "game/objects/pooled_list.h"
#include "game/world/visibility/portals.h"
#include "game/world/visibility/scenery_manager.h"

namespace {

// The corners lie half away on each axis, so a node at z 20 with half 10 spans z 10 to 30. Both
// corners get w = 1, whatever w the centre carries.
Aabb Box(const Vec4& centre, float half) {
    return {{centre.x - half, centre.y - half, centre.z - half, 1},
            {centre.x + half, centre.y + half, centre.z + half, 1}};
}

// Each test gets a fresh world with small pools. Node and Instance file things in it, and Cull
// builds the shared frustum from scratch each time, so only the marks on nodes and instances carry
// over from one cull to the next.
class ContainerTest : public ::testing::Test {
  protected:
    // The memory library comes up first, then the pointer-node pool, then the world; the asserts
    // stop a test before it can use a world that was not created.
    void SetUp() override {
        ASSERT_TRUE(g_MemoryLib.Init());
        PointerNodePool().Create(1024, sizeof(PooledListNode));
        CPortalWorld::Limits limits;
        limits.planes = 256;
        limits.instances = 32;
        limits.registrations = 64;
        // Four nodes for the whole test: the first test counts on this limit to run the pool dry,
        // so raising it breaks that check.
        limits.containers = 4;
        ASSERT_TRUE(world.Create(limits));
    }
    void TearDown() override {
        // The reverse order of SetUp: the world goes while the pool and the memory library are
        // still up.
        world.Destroy();
        PointerNodePool().Destroy();
        EXPECT_TRUE(g_MemoryLib.Term());
    }

    // A cubic node of the half size around the centre, filed in the tree.
    CVisibilityContainer* Node(const Vec4& centre, float half) {
        const Aabb box = Box(centre, half);
        // The sphere encloses the cube: a corner lies sqrt(3), about 1.732, halves from the
        // centre, and 1.75 is just above that.
        CVisibilityContainer* node =
            world.TakeContainer({{centre.x, centre.y, centre.z, 1}, half * 1.75f, half * half * 3.07f}, box);
        // Taking a node only reserves it; this call files it in the tree. A null from a used-up
        // pool is passed on for the caller to check.
        if (node) world.AddContainer(*node);
        return node;
    }
    CSceneryInstance* Instance(const Vec4& centre, float radius, uint32_t flags = 0) {
        CSceneryInstance* instance = world.Allocate(nullptr, flags, 1, this);
        if (instance)
            world.Place(*instance, {{centre.x, centre.y, centre.z, 1}, radius}, Box(centre, radius), nullptr);
        return instance;
    }
    // A camera at the eye looking down +z (the side planes checked to face inwards).
    void Cull(const Vec4& eye, bool frustumOnly = false, uint32_t view = 0) {
        // The eye sits in the fourth row, the axes in the first three. If a point one unit ahead
        // of the eye tests as outside, the x axis is flipped and the frustum built again, with the
        // buffer rewound so the second build starts at its beginning.
        Mat44 camera = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {eye.x, eye.y, eye.z, 1}}};
        buffer = {bytes, sizeof(bytes), 0};
        FrustumFromCamera(frustum, camera, 0.8f, 1.0f, buffer);
        if (!PointInsideConvex(frustum, {eye.x, eye.y, eye.z + 1, 1})) {
            camera.r[0] = {-1, 0, 0, 0};
            buffer.used = 0;
            FrustumFromCamera(frustum, camera, 0.8f, 1.0f, buffer);
        }
        world.CullView(view, frustum, world.ViewRecord(view).location, frustumOnly);
    }
    // Bit 0 belongs to view 0. View 1 uses bit 1, which is why the light test masks with 2.
    static bool Seen(const CSceneryInstance* i) { return (i->visible & 1) != 0; }

    CPortalWorld world;
    ConvexVolume frustum;
    BumpBuffer buffer;
    alignas(16) uint8_t bytes[2048];
};

TEST_F(ContainerTest, NodesGoUnderTheDeepestHolderAndCountTheirDescendantsInstances) {
    // The inner box spans z 17 to 23, within the outer's 10 to 30, so it becomes a child. The
    // third spans x 47 to 53, outside both, and becomes the second root.
    CVisibilityContainer* outer = Node({0, 0, 20, 1}, 10);
    CVisibilityContainer* inner = Node({0, 0, 20, 1}, 3);
    CVisibilityContainer* elsewhere = Node({50, 0, 0, 1}, 3);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->parent, outer);
    EXPECT_EQ(elsewhere->parent, nullptr);
    EXPECT_EQ(world.RootCount(), 2u);
    EXPECT_EQ(world.FirstRoot(), outer);

    CSceneryInstance* small = Instance({0, 0, 20, 1}, 0.5f);
    // Its box runs from x 4 to 6, past the inner node's edge at 3 but within the outer's at 10.
    CSceneryInstance* wide = Instance({5, 0, 20, 1}, 1.0f);  // in the outer node only
    CSceneryInstance* nowhere = Instance({0, 0, -40, 1}, 0.5f);
    EXPECT_EQ(small->homeContainer, inner);
    EXPECT_EQ(wide->homeContainer, outer);
    EXPECT_EQ(nowhere->homeContainer, nullptr);
    EXPECT_EQ(world.ViewRecord(0).unplaced.count, 1u);
    EXPECT_EQ(inner->counts[0], 1u);
    EXPECT_EQ(outer->counts[0], 2u) << "its own instance and its child's";

    // Release comes before Free: it takes the instance off its node and lowers the counts up the
    // parent chain, leaving the outer node with only the wide one.
    world.Release(*small);
    world.Free(small);
    EXPECT_EQ(inner->counts[0], 0u);
    EXPECT_EQ(outer->counts[0], 1u);
    // Three nodes are in use, so this takes the fourth and the next call gets null.
    EXPECT_NE(Node({0, 0, 0, 1}, 1), nullptr);
    EXPECT_EQ(Node({0, 0, 0, 1}, 1), nullptr) << "the pool of four is used up";
}

TEST_F(ContainerTest, ReleasingANodeRefilesItsChildrenAndInstances) {
    CVisibilityContainer* outer = Node({0, 0, 20, 1}, 10);
    CVisibilityContainer* middle = Node({0, 0, 20, 1}, 5);
    CVisibilityContainer* inner = Node({0, 0, 20, 1}, 2);
    ASSERT_EQ(inner->parent, middle);
    // Its box runs from x 2.5 to 3.5: outside the inner node, which ends at 2, and inside the
    // middle one, which ends at 5.
    CSceneryInstance* inMiddle = Instance({3, 0, 20, 1}, 0.5f);
    CSceneryInstance* inInner = Instance({0, 0, 20, 1}, 0.5f);
    ASSERT_EQ(inMiddle->homeContainer, middle);
    EXPECT_EQ(outer->counts[0], 2u);
    const uint32_t used = world.ContainersInUse();

    world.ReleaseContainer(*middle);
    EXPECT_EQ(world.ContainersInUse(), used - 1);
    EXPECT_EQ(inner->parent, outer) << "the child goes under the deepest node that still holds it";
    EXPECT_EQ(outer->childCount, 1u);
    EXPECT_EQ(inMiddle->homeContainer, outer) << "its instance is filed again";
    EXPECT_EQ(inMiddle->registrations->location.container, outer);
    EXPECT_EQ(inInner->homeContainer, inner);
    // The total is unchanged by the release: one instance is now the outer node's own, the other
    // still counts through the inner node.
    EXPECT_EQ(outer->counts[0], 2u);
    EXPECT_EQ(inner->counts[0], 1u);

    world.ReleaseContainer(*outer);
    EXPECT_EQ(inner->parent, nullptr) << "nothing holds it: a root";
    EXPECT_EQ(world.FirstRoot(), inner);
    EXPECT_EQ(inMiddle->homeContainer, nullptr);
    // Only the instance that was refiled to the outer node ends up here; the other keeps its home
    // in the inner node, now a root.
    EXPECT_EQ(world.ViewRecord(0).unplaced.count, 1u);
}

TEST_F(ContainerTest, TheCullMarksNodesInViewAndClearsTheSubtreesOutOfIt) {
    CVisibilityContainer* ahead = Node({0, 0, 20, 1}, 4);
    CVisibilityContainer* aheadChild = Node({0, 0, 20, 1}, 1);
    CVisibilityContainer* behind = Node({0, 0, -20, 1}, 4);
    CVisibilityContainer* behindChild = Node({0, 0, -20, 1}, 1);
    CSceneryInstance* a = Instance({0, 0, 20, 1}, 0.3f);
    // Beyond the child's edge at x 1 but inside the parent's at 4, so the parent has an instance
    // of its own to mark.
    CSceneryInstance* aSide = Instance({3, 0, 20, 1}, 0.3f);
    CSceneryInstance* b = Instance({0, 0, -20, 1}, 0.3f);
    ASSERT_EQ(a->homeContainer, aheadChild);
    ASSERT_EQ(b->homeContainer, behindChild);
    for (bool frustumOnly : {false, true}) {
        SCOPED_TRACE(frustumOnly ? "flat cull" : "walk");
        // Set by hand before both passes, so the false results below prove that the cull clears
        // old marks rather than merely not setting them.
        b->visible = behind->visible = behindChild->visible = 1;  // left from an earlier frame
        Cull({0, 0, 0, 1}, frustumOnly);
        EXPECT_TRUE(ahead->visible & 1);
        EXPECT_TRUE(aheadChild->visible & 1);
        EXPECT_TRUE(Seen(a));
        EXPECT_TRUE(Seen(aSide));
        EXPECT_FALSE(behind->visible & 1);
        EXPECT_FALSE(behindChild->visible & 1);
        EXPECT_FALSE(Seen(b));
        // Every instance is back on its node's list after the walk.
        EXPECT_EQ(aheadChild->lists[0].count, 1u);
        EXPECT_EQ(ahead->lists[0].count, 1u);
        // Whatever the cull takes from the arena has been given back by the time it returns.
        EXPECT_EQ(world.Arena().used, 0u);
    }
    // From the other side the roles swap.
    Mat44 turned = {{{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}}};
    // The Cull helper only looks down +z, so this view is built here, with x and z negated for a
    // half turn about y. The probe point moves to z -1 to match.
    buffer = {bytes, sizeof(bytes), 0};
    FrustumFromCamera(frustum, turned, 0.8f, 1.0f, buffer);
    if (!PointInsideConvex(frustum, {0, 0, -1, 1})) {
        turned.r[0] = {1, 0, 0, 0};
        buffer.used = 0;
        FrustumFromCamera(frustum, turned, 0.8f, 1.0f, buffer);
    }
    // The marks of the last pass are still set on the nodes ahead, so this cull has to clear them
    // as well as mark the other side.
    world.CullView(0, frustum, world.ViewRecord(0).location, false);
    EXPECT_TRUE(Seen(b));
    EXPECT_FALSE(Seen(a));
    EXPECT_FALSE(aheadChild->visible & 1);
}

TEST_F(ContainerTest, ALightViewDrawsTheInstancesOfItsMarkedNodes) {
    constexpr uint32_t kLight = kSceneryLightView | kSceneryViewOne;
    CVisibilityContainer* ahead = Node({0, 0, 20, 1}, 4);
    Node({0, 0, -20, 1}, 4);
    CSceneryInstance* a = Instance({0, 0, 20, 1}, 0.3f, kLight);
    CSceneryInstance* b = Instance({0, 0, -20, 1}, 0.3f, kLight);
    // Light-view instances are counted in slot 1, apart from the slot 0 that the other tests read.
    ASSERT_EQ(ahead->counts[1], 1u);
    Cull({0, 0, 0, 1}, false, 1);
    EXPECT_TRUE(a->visible & 2);
    EXPECT_FALSE(b->visible & 2);
    struct Target final : CViewTarget {
        void Draw(CSceneryInstance& instance) override { drawn.push_back(&instance); }
        std::vector<CSceneryInstance*> drawn;
    } target;
    // The cull must run first, since the submit draws from the marks it left: one draw, and the
    // instance behind is not among them.
    EXPECT_EQ(SubmitView(world, 1, target, nullptr), 1u);
    EXPECT_EQ(target.drawn, std::vector<CSceneryInstance*>{a});
}

TEST_F(ContainerTest, AMovableInstanceMovesBetweenNodesAndAFixedOneStays) {
    CVisibilityContainer* left = Node({-10, 0, 0, 1}, 3);
    CVisibilityContainer* right = Node({10, 0, 0, 1}, 3);
    CSceneryInstance* movable = world.Allocate(nullptr, kSceneryMovable, 1, this);
    CSceneryInstance* fixed = world.Allocate(nullptr, 0, 1, this);
    // Neither instance has been placed yet, so this first call files both, in the left node, which
    // spans x -13 to -7.
    for (CSceneryInstance* i : {movable, fixed})
        world.RelocateSingle(*i, {{-10, 0, 0, 1}, 0.5f}, Box({-10, 0, 0, 1}, 0.5f));
    EXPECT_EQ(movable->homeContainer, left);
    for (CSceneryInstance* i : {movable, fixed})
        world.RelocateSingle(*i, {{10, 0, 0, 1}, 0.5f}, Box({10, 0, 0, 1}, 0.5f));
    EXPECT_EQ(movable->registrations->location.container, right);
    EXPECT_EQ(movable->homeContainer, right);
    // The fixed instance was given the same new bounds but keeps its first registration. Each node
    // therefore counts one: the movable instance left the left node's count when it joined the
    // right one.
    EXPECT_EQ(fixed->registrations->location.container, left);
    EXPECT_EQ(left->counts[0], 1u);
    EXPECT_EQ(right->counts[0], 1u);
}

}  // namespace
