// The node-tree walks of display models over the real render classes: show and hide reach the scene's
// instances, offsets and matrix copies reach the hierarchies, and the bounds of trees, models and
// hierarchy node bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "engine/render/core/geometry/geometry.h"
#include "engine/render/core/library/messages.h"
#include "engine/render/scene/collection.h"
#include "engine/render/scene/display/display_scene.h"
#include "engine/render/scene/scene_fixture.h"
#include "game/resources/display_instances.h"

namespace {

// The translation sits in the fourth row, which is also where WorldOf reads a position.
Mat44 DispWalkAt(float x, float y, float z) {
    Mat44 m = kMat44Identity;
    m.r[3] = {x, y, z, 1};
    return m;
}

class DispWalkClock final : public oxGfxStreamClock {
  public:
    // Time stands still, so a scene update gives the same result on every run.
    double Elapsed() const override { return 0.0; }
};

// What the render thread's base loop does with a release message.
class DispWalkReleaser final : public oxGfxMessageListener {
  public:
    DispWalkReleaser() : oxGfxMessageListener(MemoryOrderFourCC("TREL")) {}
    uint32_t HandleMessage(oxGfxMessage* message) override {
        // The cast relies on this listener being registered for the release message and no other.
        auto* release = static_cast<oxGfxReleaseResourcesMessage*>(message);
        // The count is also limited by the size of the message's array, so a larger count cannot
        // read past its end.
        for (uint32_t i = 0; i < release->count && i < oxGfxReleaseResourcesMessage::kMaxObjects; ++i)
            ReleaseGfxResource(release->objects[i]);
        return 0;
    }
};

// A root R at (10, 0, 0) with children C1 (flagged: it moves on its own, at (0, 5, 0)) and C2 (at (0, 0, 3)
// from R); C1 has a child C1a at (1, 0, 0) from it. Every node carries an instance of a unit sphere.
class DisplayWalkTest : public scenetest::SceneLibraryTest {
  public:
    // Sets the world positions that the tests count on: R (10, 0, 0), C1 (0, 5, 0), C2 (10, 0, 3)
    // and C1a (1, 5, 0). The tree is given to the hierarchy before the matrices are placed,
    // because Place addresses a node by its slot index in link[1].
    DisplayWalkTest() {
        g_GfxMessageQueue->RegisterListener(kGfxMsgReleaseResources, &releaser);
        scene = g_GfxSceneManager->AddScene(oxGfxId::Get("__3DScene__"));
        SetDisplayScene(&display);
        geometry = Keep<oxGfxGenericGeometry>();
        const float centre[3] = {0, 0, 0};
        geometry->SetBoundingSphere(centre, 1);
        geometry->SetStateBits(kGfxResourceLoaded);
        hierarchy = Keep<oxGfxHierarchy>();
        r = Node();
        c1 = Node(r);
        c2 = Node(r);
        c1a = Node(c1);
        EXPECT_EQ(hierarchy->SetRoot(r), 0u);
        Place(r, DispWalkAt(10, 0, 0));
        Place(c1, DispWalkAt(0, 5, 0));
        Place(c2, DispWalkAt(0, 0, 3));
        Place(c1a, DispWalkAt(1, 0, 0));
        // The flag makes C1's matrix count from the world instead of from R, so C1 is at x = 0 and
        // not at x = 10.
        hierarchy->SetNodeFlag(c1->link[1].index, true);
        hierarchy->UpdateFromRoot(1);
        // This order fixes the indices of subs: 0 is R, 1 is C1, 2 is C2 and 3 is C1a. Hidden and
        // several tests depend on it.
        for (oxGfxNode* node : {r, c1, c2, c1a}) {
            auto* instance = Keep<oxGfxInstance>();
            instance->SetNode(node);
            instance->SetGeometry(geometry);
            instance->SetStateBits(kGfxResourceLoaded);
            subs.push_back(instance);
        }
        // The view points into the vector's storage, so subs must not grow after this.
        view = {static_cast<uint32_t>(subs.size()), subs.data(), r};
    }
    // The display is unregistered and its retired attachments and the scenes go first, while the
    // resources they may use still exist. Those are then released in the reverse order of their
    // making.
    ~DisplayWalkTest() override {
        SetDisplayScene(nullptr);
        display.FreeRetiredAttachments(true);
        if (g_GfxSceneManager) g_GfxSceneManager->RemoveAllScenes();
        for (auto it = owned.rbegin(); it != owned.rend(); ++it)
            ReleaseGfxResource(*it);
    }
    // Takes a reference for the fixture and notes the object, so it lives to the end of the test
    // and is released once by the destructor.
    template <class T>
    T* Keep() {
        T* made = Make<T>();
        made->AddRef();
        owned.push_back(made);
        return made;
    }
    void Place(oxGfxNode* node, const Mat44& m) { hierarchy->SetLocalMatrix(node->link[1].index, m); }
    // Showing and hiding only post messages. Their effect can be seen after the queue has been
    // processed and the scenes updated, so a test calls this before it looks at the flags.
    void RunFrame() {
        g_GfxMessageQueue->Post(kGfxMsgEndOfFrame);
        g_GfxMessageQueue->Process();
        g_GfxSceneManager->UpdateScenes(DispWalkClock());
    }
    // The nodes whose instance is hidden, as names.
    std::set<char> Hidden() {
        std::set<char> hidden;
        // The names follow the order of subs.
        const char names[] = {'R', '1', '2', 'a'};
        for (size_t i = 0; i < subs.size(); ++i)
            if (subs[i]->flags & oxGfxInstance::kHidden) hidden.insert(names[i]);
        return hidden;
    }
    Vec4 WorldOf(const oxGfxNode* node) { return node->World(1).r[3]; }

    // Lives on: the library's shutdown may still deliver a message to it.
    static inline DispWalkReleaser releaser;
    oxGfxSceneDisplay display;
    oxGfxScene* scene = nullptr;
    oxGfxGenericGeometry* geometry = nullptr;
    oxGfxHierarchy* hierarchy = nullptr;
    oxGfxNode *r = nullptr, *c1 = nullptr, *c2 = nullptr, *c1a = nullptr;
    std::vector<oxGfxInstance*> subs;
    oxGfxDisplayInstance view;
    std::vector<oxGfxResource*> owned;
};

// The steps build on one another: each one starts from what the step before left hidden. For
// example, showing C1's tree after hiding all leaves R and C2, showing R leaves C2, and hiding
// subs[3] adds C1a.
TEST_F(DisplayWalkTest, ShowAndHideReachTheInstancesThroughSceneMessages) {
    struct Step {
        const char* what;
        void (*walk)(DisplayWalkTest&);
        std::set<char> hidden;
    } steps[] = {
        {"a new instance starts hidden", [](DisplayWalkTest&) {}, {'R', '1', '2', 'a'}},
        {"show all", [](DisplayWalkTest& t) { ShowHideInstanceTreeAll(t.r, true); }, {}},
        {"hide skips the flagged sub-tree",
         [](DisplayWalkTest& t) { ShowHideInstanceTree(t.r, false); },
         {'R', '2'}},
        {"hide from the display's root",
         [](DisplayWalkTest& t) { HideInstanceTreeFrom(nullptr, &t.view); },
         {'R', '2'}},
        {"show from a node", [](DisplayWalkTest& t) { ShowInstanceTreeFrom(t.c2, &t.view); }, {'R'}},
        {"hide all", [](DisplayWalkTest& t) { ShowHideInstanceTreeAll(t.r, false); }, {'R', '1', '2', 'a'}},
        {"show the flagged node's tree",
         [](DisplayWalkTest& t) { ShowHideInstanceTree(t.c1, true); },
         {'R', '2'}},
        {"show one instance if it is one", [](DisplayWalkTest& t) { ShowInstanceIfInst(t.r); }, {'2'}},
        {"hide one", [](DisplayWalkTest& t) { PostHideInstance(t.subs[3]); }, {'2', 'a'}},
    };
    for (const Step& step : steps) {
        step.walk(*this);
        RunFrame();
        EXPECT_EQ(Hidden(), step.hidden) << step.what;
    }
    // One message is posted for each instance a walk reaches, even if it changes nothing: hiding
    // from the display's root posts two for R and C2, which were already hidden. The terms follow
    // the steps from "show all" on and add up to 17.
    EXPECT_EQ(display.Posted(kSceneOpShow) + display.Posted(kSceneOpHide), 4u + 2 + 2 + 1 + 4 + 2 + 1 + 1);
}

TEST_F(DisplayWalkTest, AnOffsetMovesTheNodeAndTheSubTreesThatMoveOnTheirOwn) {
    OffsetInstanceTree(r, {1, 2, 3, 0});
    // Two matrices were changed, R's and C1's, but the hierarchy is queued once.
    EXPECT_EQ(hierarchy->queued, 1u);
    // The offset changes local matrices; the world positions below follow with this update.
    hierarchy->UpdateFromRoot(1);
    const struct {
        const oxGfxNode* node;
        Vec4 world;
    } cases[] = {
        {r, {11, 2, 3, 1}},   // its own matrix moved
        {c1, {1, 7, 3, 1}},   // flagged: moved by itself
        {c1a, {2, 7, 3, 1}},  // follows C1, not moved twice
        {c2, {11, 2, 6, 1}},  // follows R only
    };
    for (const auto& c : cases) {
        const Vec4 w = WorldOf(c.node);
        EXPECT_FLOAT_EQ(w.x, c.world.x);
        EXPECT_FLOAT_EQ(w.y, c.world.y);
        EXPECT_FLOAT_EQ(w.z, c.world.z);
    }
}

TEST_F(DisplayWalkTest, InstanceListsAndFlagsFollowTheTree) {
    std::vector<oxGfxInstance*> walked;
    WalkInstanceTreeRecursive(walked, r);
    // The walk stops at the flagged C1 and so also misses C1a, which has no flag of its own. That
    // leaves R and C2.
    EXPECT_EQ(std::set<oxGfxInstance*>(walked.begin(), walked.end()),
              (std::set<oxGfxInstance*>{subs[0], subs[2]}));
    std::vector<oxGfxInstance*> children;
    CollectInstanceChildren(view, children);
    // The display's own list is copied as it stands, in order and with the flagged sub-tree.
    EXPECT_EQ(children, subs);
    EXPECT_TRUE(IsNodeFlagged(*c1));
    EXPECT_FALSE(IsNodeFlagged(*c1a));
    // This node belongs to no hierarchy, so there is no slot in which a flag could be set.
    oxGfxNode* loose = Node();
    EXPECT_FALSE(IsNodeFlagged(*loose));

    auto* bare = Keep<oxGfxInstance>();
    auto* unplaced = Keep<oxGfxInstance>();
    unplaced->SetNode(loose);
    unplaced->SetStateBits(kGfxResourceLoaded);
    // A matrix can be set when the instance has a node and that node is in a hierarchy. The other
    // three, with no node, a node outside any hierarchy and a null instance, give 1.
    const struct {
        oxGfxInstance* instance;
        uint32_t result;
    } cases[] = {{subs[2], 0u}, {bare, 1u}, {unplaced, 1u}, {nullptr, 1u}};
    for (const auto& c : cases)
        EXPECT_EQ(SetInstanceLocalMatrix(c.instance, DispWalkAt(0, 0, 9)), c.result);
    hierarchy->UpdateFromRoot(1);
    EXPECT_FLOAT_EQ(WorldOf(c2).z, 9.0f);
}

TEST_F(DisplayWalkTest, BoundsOfTreesAndModels) {
    Aabb box = {};
    // The flag says that nothing has been added yet: the first contribution replaces the box and
    // clears the flag, and later ones grow it. Without it, the zero box would pull the origin into
    // the result.
    bool first = true;
    ComputeInstanceTreeBox(box, r, first);
    EXPECT_FALSE(first);
    EXPECT_FLOAT_EQ(box.min.x, -1.0f);  // C1 at x = 0
    EXPECT_FLOAT_EQ(box.min.z, -1.0f);
    EXPECT_FLOAT_EQ(box.max.x, 11.0f);  // R and C2 at x = 10
    EXPECT_FLOAT_EQ(box.max.y, 6.0f);   // C1 and C1a at y = 5
    EXPECT_FLOAT_EQ(box.max.z, 4.0f);   // C2 at z = 3

    // Without the flagged sub-tree: R and C2, one above the other.
    BoundingSphere sphere = ComputeModelBoundingSphere(view);
    EXPECT_FLOAT_EQ(sphere.centre.x, 10.0f);
    EXPECT_FLOAT_EQ(sphere.centre.z, 1.5f);
    // The two unit spheres reach from z = -1 to z = 4, which gives centre 1.5 and radius 2.5; the
    // model function then shrinks the radius by 0.96.
    EXPECT_FLOAT_EQ(sphere.radius, 2.5f * 0.96f);
    EXPECT_FLOAT_EQ(sphere.radiusSq, sphere.radius * sphere.radius);

    const BoundingSphere all = ComputeModelBoundingSphereAll(view);
    for (oxGfxNode* node : {r, c1, c2, c1a}) {
        const Vec4 d = Vec4SubXYZ(WorldOf(node), all.centre);
        // Dividing by 0.96 takes the shrinking back, since the unit spheres need to fit in the
        // unshrunk sphere. The small addition allows for rounding.
        EXPECT_LE(std::sqrt(Vec4DotXYZ(d, d)) + 1.0f, all.radius / 0.96f + 1e-4f);
    }
    EXPECT_GT(all.radius, sphere.radius);

    // A later contribution grows what the first started; a tree without instances starts nothing.
    BoundingSphere grown = MakeBoundingSphere(0, 0, 0, 0);
    first = true;
    ComputeInstancesSphere(grown, c2, first);
    // This lower-level function does not shrink: one unit sphere stays at radius 1.
    EXPECT_FLOAT_EQ(grown.radius, 1.0f);
    // The flag is not set back to true, so C1's tree is merged with the sphere of C2 instead of
    // replacing it.
    ComputeInstanceTreeSphere(grown, c1, first);
    EXPECT_GT(grown.radius, 1.0f);
    oxGfxNode* empty = Node();
    BoundingSphere none = MakeBoundingSphere(0, 0, 0, 0);
    first = true;
    ComputeInstanceTreeSphere(none, empty, first);
    EXPECT_TRUE(first);
    oxGfxDisplayInstance rootless;
    EXPECT_FLOAT_EQ(ComputeModelBoundingSphere(rootless).radius, 0.0f);

    // The sub-instances' own spheres, each by its node.
    BoundingSphere children;
    ASSERT_TRUE(ComputeModelChildrenSphere(children, view));
    BoundingSphere plain;
    ASSERT_TRUE(ComputeInstancesBounds(view, plain));
    // Both results cover the same sub-instances, but the first is shrunk like the model's sphere
    // and the second is not.
    EXPECT_FLOAT_EQ(children.radius, plain.radius * 0.96f);
    EXPECT_FALSE(ComputeInstancesBounds(rootless, plain));
}

// The copy goes by position in the two instance lists, not by the shape of the trees: R's matrix
// goes to troot and C1's to tchild, and the source instances without a partner are passed over.
TEST_F(DisplayWalkTest, MatricesAreCopiedPairwiseAndTheDestinationIsUpdated) {
    // A destination of two instances on a root and a child.
    auto* target = Keep<oxGfxHierarchy>();
    oxGfxNode* troot = Node();
    oxGfxNode* tchild = Node(troot);
    ASSERT_EQ(target->SetRoot(troot), 0u);
    target->UpdateFromRoot(1);
    std::vector<oxGfxInstance*> tsubs;
    for (oxGfxNode* node : {troot, tchild}) {
        auto* instance = Keep<oxGfxInstance>();
        instance->SetNode(node);
        tsubs.push_back(instance);
    }
    const oxGfxDisplayInstance destination{2, tsubs.data(), troot};
    hierarchy->UpdateFromRoot(1);  // every dirty bit clear

    CopyInstanceMatrices(view, destination);  // three more in the source than in the destination
    EXPECT_FLOAT_EQ(WorldOf(troot).x, 10.0f);
    // What is copied is the local matrix. C1's (0, 5, 0) counts from the world in the source, but
    // tchild is not flagged, so it is added to troot's x of 10. No update is called here: the copy
    // has already done it.
    EXPECT_FLOAT_EQ(WorldOf(tchild).x, 10.0f);  // R's matrix, then C1's under it: absolute there only
    EXPECT_FLOAT_EQ(WorldOf(tchild).y, 5.0f);
    // These are the bits of the source hierarchy. They are set for the two nodes that were copied
    // from and stay clear for C2, which had no partner.
    EXPECT_TRUE(hierarchy->dirty[1].Get(r->link[1].index));
    EXPECT_TRUE(hierarchy->dirty[1].Get(c1->link[1].index));
    EXPECT_FALSE(hierarchy->dirty[1].Get(c2->link[1].index));
    EXPECT_EQ(target->queued, 1u);
}

TEST_F(DisplayWalkTest, HierarchyNodeBoundsGiveTheWorldBoxAndSphere) {
    Aabb box = {};
    BoundingSphere sphere = MakeBoundingSphere(0, 0, 0, 0);
    // Without any node bounds, both functions give false.
    EXPECT_FALSE(ComputeHierarchyBox(*hierarchy, box));
    EXPECT_FALSE(ComputeHierarchySphere(*hierarchy, sphere));

    const struct {
        uint32_t slot;
        Vec4 sphere;
        bool taken;
    } adds[] = {
        {r->link[1].index, {0, 0, 0, 1}, true},        {c2->link[1].index, {0, 0, 0, 0.5f}, true},
        {c2->link[1].index, {1, 0, 0, 0.5f}, true},  // merged with the one before: (0.5, 0, 0) r 1
        {c1->link[1].index, {0, 0, 0, -1}, false},   // no sphere
        {hierarchy->NodeCount(), {0, 0, 0, 1}, false},
    };
    // The result tells whether the bounds were taken. A negative radius is refused, and so is a
    // slot equal to the node count, which is one past the last.
    for (const auto& add : adds)
        EXPECT_EQ(hierarchy->AddNodeBounds(add.slot, add.sphere), add.taken) << add.slot;
    const Vec4 merged = hierarchy->NodeBounds(c2->link[1].index);
    // The two spheres of radius 0.5 reach from x = -0.5 to x = 1.5 together, so the merged one has
    // centre 0.5 and radius 1.
    EXPECT_FLOAT_EQ(merged.x, 0.5f);
    EXPECT_FLOAT_EQ(merged.w, 1.0f);
    // A negative radius marks a slot without bounds, so the refused sphere left C1 as it was.
    EXPECT_LT(hierarchy->NodeBounds(c1->link[1].index).w, 0.0f);

    // R at (10, 0, 0) radius 1 and C2's at (10.5, 0, 3) radius 1.
    ASSERT_TRUE(ComputeHierarchyBox(*hierarchy, box));
    EXPECT_FLOAT_EQ(box.min.x, 9.0f);
    EXPECT_FLOAT_EQ(box.max.x, 11.5f);
    EXPECT_FLOAT_EQ(box.max.z, 4.0f);
    ASSERT_TRUE(ComputeHierarchySphere(*hierarchy, sphere));
    // The distance between the centres is sqrt(0.5^2 + 3^2), about 3.041. Adding both radii and
    // halving gives 2.521, and the function enlarges that by 1.01 to about 2.546.
    const float span = std::sqrt(0.25f + 9.0f);
    EXPECT_NEAR(sphere.radius, (span + 2.0f) * 0.5f * 1.01f, 1e-5f);
    EXPECT_FLOAT_EQ(sphere.radiusSq, sphere.radius * sphere.radius);

    // A clone keeps them with the slots; a new tree drops them.
    auto* copy = Keep<oxGfxHierarchy>();
    ASSERT_EQ(copy->Clone(hierarchy), 0u);
    EXPECT_FLOAT_EQ(copy->NodeBounds(c2->link[1].index).x, 0.5f);
    ASSERT_EQ(copy->SetRoot(Node()), 0u);
    EXPECT_FALSE(copy->HasNodeBounds());
}

TEST_F(DisplayWalkTest, AModelCopyLearnsTheBoundsOfItsNodes) {
    auto* group = Keep<oxGfxInstanceGroup>();
    // The hierarchy goes into the group with the instances that hang on its nodes, and the
    // acquired model gets a hierarchy of its own. The node bounds are added to that copy and not
    // to the source.
    group->AddEntry(hierarchy);
    for (oxGfxInstance* instance : subs)
        ASSERT_EQ(group->AddEntry(instance), 0u);
    IDisplayModel* model = display.AcquireModelInstance(group);
    ASSERT_NE(model, nullptr);
    oxGfxDisplayInstance* copy = display.DisplayOf(model);
    ASSERT_NE(copy->root, nullptr);
    const oxGfxHierarchy* own = copy->root->link[1].hierarchy;
    ASSERT_NE(own, hierarchy);
    EXPECT_TRUE(own->HasNodeBounds());
    EXPECT_FALSE(hierarchy->HasNodeBounds());
    BoundingSphere sphere;
    ASSERT_TRUE(ComputeHierarchySphere(*own, sphere));
    for (uint32_t i = 0; i < copy->subInstanceCount; ++i) {  // each unit sphere inside
        const Vec4 d = Vec4SubXYZ(WorldOf(copy->subInstances[i]->node), sphere.centre);
        // Dividing by 1.01 removes the enlargement, so the spheres have to fit without its help.
        EXPECT_LE(std::sqrt(Vec4DotXYZ(d, d)) + 1.0f, sphere.radius / 1.01f + 1e-4f);
    }

    // Hiding the copy's tree reaches its own instances, not the model's.
    ShowHideInstanceTreeAll(r, true);
    // New instances start hidden, so both trees are shown first; otherwise the source could not be
    // seen to stay visible when the copy is hidden.
    ShowHideInstanceTreeAll(copy->root, true);
    RunFrame();
    HideInstanceTreeFrom(nullptr, copy);
    RunFrame();
    EXPECT_TRUE(Hidden().empty());
    uint32_t hidden = 0;
    for (uint32_t i = 0; i < copy->subInstanceCount; ++i)
        if (copy->subInstances[i]->flags & oxGfxInstance::kHidden) ++hidden;
    EXPECT_EQ(hidden, 2u);  // the copies of R and C2
    display.ReleaseModelInstance(model);
    RunFrame();
}

}  // namespace
