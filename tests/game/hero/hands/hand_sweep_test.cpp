// The held object's sweep shape: ten capsules that hold its box, built once; and the phantom's closest-point
// query that meets only the bodies near the shape, child by child through the world's pair filter.
#include "game/hero/hands/hand_sweep.h"

#include <gtest/gtest.h>

#include <set>

#include "compat/physics/kit.h"
#include "tests/game/objects/fake_physics.h"

namespace {

// Works the capsule out by hand from half extents 0.2, 0.5, 0.1 and margin 0.05: the radius is
// max(0.2, 0.1) + 0.05 = 0.25, and the segment ends at y = -0.3 and 0.3, so each tip reaches 0.3 +
// 0.25 = 0.55, the box's half height plus the margin.
TEST(HandSweepShape, TenCapsulesHoldTheBoxAndAreBuiltOnce) {
    CHandSweepShape sweep;
    ASSERT_TRUE(sweep.Build({0.2f, 0.5f, 0.1f, 0.0f}, 0.05f));
    kit::Shape* list = sweep.Shape();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetType(), kit::ShapeType::kList);
    ASSERT_EQ(list->GetChildCount(), 10);
    EXPECT_EQ(sweep.MaximumSteps(), 10);
    for (int i = 0; i < 10; ++i) {
        // Each child is a transform around a capsule, so the segment and radius are read from the
        // wrapped shape. The null checks are ASSERTs because the next lines dereference the
        // pointers.
        kit::Shape* child = list->GetChild(i);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->GetType(), kit::ShapeType::kConvexTransform) << i;
        kit::Shape* capsule = child->GetWrapped();
        ASSERT_NE(capsule, nullptr);
        kit::Vector4 a, b;
        ASSERT_TRUE(capsule->GetCapsuleSegment(a, b)) << i;
        EXPECT_NEAR(a.y, -0.3f, 1e-5f);
        EXPECT_NEAR(b.y, 0.3f, 1e-5f);
        EXPECT_NEAR(capsule->GetConvexRadius(), 0.25f, 1e-5f) << "radius max(x, z) + margin";
    }
    // A refused build must leave the first result whole: the same list pointer, and a radius still
    // 0.25 where the new extents would give 1.0 + 0.5 = 1.5.
    EXPECT_FALSE(sweep.Build({1.0f, 1.0f, 1.0f, 0.0f}, 0.5f)) << "built once";
    EXPECT_EQ(sweep.Shape(), list);
    EXPECT_NEAR(sweep.radius, 0.25f, 1e-5f);
    // Release is what permits another Build on the same object.
    sweep.Release();
    EXPECT_EQ(sweep.Shape(), nullptr);
    // Here the radius is 0.3 and the half height only 0.1, so the segment would come out at -0.2;
    // it is held at 0 instead.
    EXPECT_TRUE(sweep.Build({0.3f, 0.1f, 0.3f, 0.0f}, 0.0f)) << "lower than wide: a sphere-like capsule";
    EXPECT_EQ(sweep.halfSegment, 0.0f);
}

// A world of fixed boxes, freed with everything in it.
struct SweepWorld {
    SweepWorld() { world = kit::World::Create(kit::WorldInfo{}); }
    // The phantom goes before the world it was created in. The members' own destructors run only
    // after this body, which would be too late for that order.
    ~SweepWorld() {
        phantom.Destroy();
        world->RemoveReference();
    }
    // Both creation references are dropped here, so the returned pointer is borrowed: the world
    // keeps the body alive, and the caller must neither release it nor use it after the SweepWorld
    // is gone.
    kit::Body* AddBox(float x, float y, float z, float half) {
        kit::Shape* shape = kit::CreateBox({half, half, half, 0}, 0);
        kit::BodyInfo info;
        info.shape = shape;
        info.motionType = kit::kMotionFixed;
        info.mass = 0;
        info.transform = kit::Transform::Translation(x, y, z);
        kit::Body* body = kit::Body::Create(info);
        world->AddBody(body);
        body->RemoveReference();
        shape->RemoveReference();
        return body;
    }
    // The sweep shape at the origin against the world; the points found, by child.
    kit::AllCdPointCollector Query() {
        kit::AllCdPointCollector points;
        CHandClosestPointInput input;
        // EXPECT rather than ASSERT, since a fatal assertion returns void and cannot be used in a
        // function that returns a value. A failed query is therefore reported, and the points are
        // still returned.
        EXPECT_TRUE(phantom.GetClosestPoints(shape, kit::Transform(), 0, 0, input, &points));
        return points;
    }
    kit::World* world = nullptr;
    CHandSweepShape shape;
    CHandSweepPhantom phantom;
};

// Collects the list indices of the children that have a point on the object. The set folds several
// points of one child into one entry, and the object is compared by address only.
std::set<uint32_t> ChildrenMeeting(const kit::AllCdPointCollector& points, const kit::WorldObject* object) {
    std::set<uint32_t> children;
    for (const kit::CdPoint& p : points.points)
        if (p.object == object) children.insert(p.shapeKey);
    return children;
}

const std::set<uint32_t> kAllChildren = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

// Refuses one child of the list against one body; everything else meets.
class RefuseChild : public kit::CollisionFilter {
  public:
    RefuseChild(uint32_t child, const kit::WorldObject* body) : child_(child), body_(body) {}
    bool IsCollisionEnabled(const kit::WorldObject&, const kit::WorldObject&) const override { return true; }
    bool IsCollisionEnabled(const kit::WorldObject&, const kit::Shape&, uint32_t key,
                            const kit::WorldObject& b) const override {
        // Both the child's key and the body's address must match, so the same child still meets
        // other bodies and the same body still meets other children.
        return !(key == child_ && &b == body_);
    }
    bool IsRayEnabled(uint32_t, const kit::Shape&, uint32_t) const override { return true; }
    bool IsRayEnabled(uint32_t, const kit::WorldObject&) const override { return true; }

  private:
    uint32_t child_;
    const kit::WorldObject* body_;
};

// The near box spans x from 0.2 to 0.6 and the capsules reach 0.25, hence the distance of -0.05.
// The far box spans 1.3 to 1.7: inside the phantom's 2, but well beyond the shape's bounds.
TEST(HandSweepPhantom, MeetsTheBodiesInsideItsBoxChildByChild) {
    SweepWorld w;
    ASSERT_TRUE(w.shape.Build({0.2f, 0.5f, 0.1f, 0.0f}, 0.05f));
    // The capsules (radius 0.25) reach into this box by 0.05; the far one is out of reach.
    kit::Body* near = w.AddBox(0.4f, 0.0f, 0.0f, 0.2f);
    kit::Body* far = w.AddBox(1.5f, 0.0f, 0.0f, 0.2f);
    ASSERT_TRUE(w.phantom.Create(w.world, 0x1234, {-2, -2, -2, 0}, {2, 2, 2, 0}, 0));
    EXPECT_EQ(w.phantom.Phantom()->GetProperty(CHandSweepPhantom::kOwnerProperty), 0x1234u);
    kit::AllCdPointCollector points = w.Query();
    EXPECT_EQ(ChildrenMeeting(points, near), kAllChildren);
    EXPECT_TRUE(ChildrenMeeting(points, far).empty()) << "in the phantom, but its bounds miss the shape's";
    for (const kit::CdPoint& p : points.points)
        EXPECT_NEAR(p.distance, -0.05f, 2e-3f);
    // The counters tell which path the query took: a shape inside the phantom's box goes through
    // the filtered one.
    EXPECT_EQ(w.phantom.filteredQueries, 1u);
    EXPECT_EQ(w.phantom.plainQueries, 0u);
    EXPECT_EQ(w.phantom.QueryInProgress(), nullptr);
    EXPECT_TRUE(w.phantom.candidates.first.empty()) << "the arrays are emptied after the query";

    // The sweep leaves some children out, and moves others.
    w.shape.SetActiveChildren(4);
    EXPECT_EQ(ChildrenMeeting(w.Query(), near), (std::set<uint32_t>{0, 1, 2, 3}));
    w.shape.SetActiveChildren(10);
    // Moved to x = 1.1, child 2 spans 0.85 to 1.35: it enters the far box by 0.05 and clears the
    // near one, which ends at 0.6. The query must therefore use the current child transforms, for
    // its bounds as well as for the contacts.
    w.shape.childTransforms[2] = kit::Transform::Translation(1.1f, 0, 0);
    points = w.Query();
    EXPECT_EQ(ChildrenMeeting(points, far), (std::set<uint32_t>{2}));
    EXPECT_EQ(ChildrenMeeting(points, near).count(2), 0u);
}

// The two boxes mirror each other at x = 0.4 and -0.4, so without the filter all ten children meet
// both. Any difference between the two results comes from the filter alone.
TEST(HandSweepPhantom, AFilteredCandidateIsSkippedForItsChildOnly) {
    SweepWorld w;
    ASSERT_TRUE(w.shape.Build({0.2f, 0.5f, 0.1f, 0.0f}, 0.05f));
    kit::Body* a = w.AddBox(0.4f, 0.0f, 0.0f, 0.2f);
    kit::Body* b = w.AddBox(-0.4f, 0.0f, 0.0f, 0.2f);
    const RefuseChild filter(3, a);
    w.world->SetCollisionFilter(&filter);
    ASSERT_TRUE(w.phantom.Create(w.world, 0, {-2, -2, -2, 0}, {2, 2, 2, 0}, 0));
    const kit::AllCdPointCollector points = w.Query();
    std::set<uint32_t> butThree = kAllChildren;
    butThree.erase(3);
    EXPECT_EQ(ChildrenMeeting(points, a), butThree);
    EXPECT_EQ(ChildrenMeeting(points, b), kAllChildren) << "child 3 still meets the other body";
    // The filter is declared after the world's owner and so is destroyed first; clearing it keeps
    // the world from holding a pointer to a dead object during its teardown.
    w.world->SetCollisionFilter(nullptr);
}

TEST(HandSweepPhantom, AShapeOutsideThePhantomTakesTheWorldsOwnQuery) {
    SweepWorld w;
    ASSERT_TRUE(w.shape.Build({0.2f, 0.5f, 0.1f, 0.0f}, 0.05f));
    kit::Body* box = w.AddBox(0.4f, 0.0f, 0.0f, 0.2f);
    // The phantom covers 10 to 11 on each axis, far from the shape at the origin, so its overlaps
    // could not supply the box. The query still finds it, with the same child keys.
    ASSERT_TRUE(w.phantom.Create(w.world, 0, {10, 10, 10, 0}, {11, 11, 11, 0}, 0));
    const kit::AllCdPointCollector points = w.Query();
    EXPECT_EQ(ChildrenMeeting(points, box), kAllChildren);
    EXPECT_EQ(w.phantom.plainQueries, 1u);
    EXPECT_EQ(w.phantom.filteredQueries, 0u);
}

TEST(HandSweepPhantom, QueryTakesTheLayerAndRefusesWhatItLacks) {
    SweepWorld w;
    CHandClosestPointInput input;
    kit::ClosestCdPointCollector nearest;
    EXPECT_FALSE(w.phantom.GetClosestPoints(w.shape, kit::Transform(), 0, 0, input, &nearest))
        << "no phantom";
    EXPECT_FALSE(w.phantom.Create(nullptr, 0, {-1, -1, -1, 0}, {1, 1, 1, 0}, 0));
    EXPECT_FALSE(w.phantom.Create(w.world, 0, {1, -1, -1, 0}, {-1, 1, 1, 0}, 0)) << "min above max";
    // The two refused calls above leave the phantom object fit for a proper Create.
    ASSERT_TRUE(w.phantom.Create(w.world, 0, {-1, -1, -1, 0}, {1, 1, 1, 0}, 0x77));
    EXPECT_FALSE(w.phantom.GetClosestPoints(w.shape, kit::Transform(), 0, 0, input, &nearest)) << "no shape";
    ASSERT_TRUE(w.shape.Build({0.2f, 0.5f, 0.1f, 0.0f}, 0.05f));
    EXPECT_FALSE(w.phantom.GetClosestPoints(w.shape, kit::Transform(), 0, 0, input, nullptr))
        << "no collector";
    // The query rewrites the phantom's filter word, replacing the 0x77 given at creation. The low
    // bits 7 of 0x12340007 give way to the layer, and 0x25 loses its 0x20 bit, which leaves
    // 0x12340005.
    EXPECT_TRUE(w.phantom.GetClosestPoints(w.shape, kit::Transform(), 0x12340007u, 0x25u, input, &nearest));
    EXPECT_EQ(w.phantom.Phantom()->GetFilterInfo(), 0x12340005u)
        << "the collidable's word, the query's layer";
    EXPECT_EQ(input.tolerance, 1.19209e-07f);
    EXPECT_EQ(input.maxExtraPenetration, 1.19209e-07f);
    EXPECT_FALSE(nearest.HasHit()) << "an empty world";
    w.phantom.SetOwner(0x99);
    EXPECT_EQ(w.phantom.Phantom()->GetProperty(CHandSweepPhantom::kOwnerProperty), 0x99u);
    // The active count is clamped to 1 through 10: 0 becomes 1 and 11 becomes 10.
    w.shape.SetActiveChildren(0);
    EXPECT_EQ(w.shape.ActiveChildren(), 1);
    w.shape.SetActiveChildren(11);
    EXPECT_EQ(w.shape.ActiveChildren(), 10);
}

// A body with no controller, or with one lacking the general-query flag, goes to the first array;
// a flagged controller's body and a phantom go to the second. Order of arrival is kept within
// each.
TEST(HandSweepCandidates, SortsByOwnerAndGivesBackEmptyStorage) {
    SweepWorld w;
    kit::Body* none = w.AddBox(0, 0, 0, 0.1f);
    kit::Body* plain = w.AddBox(1, 0, 0, 0.1f);
    kit::Body* general = w.AddBox(2, 0, 0, 0.1f);
    zorva::test::FakeController plainOwner, generalOwner;
    generalOwner.flags = kHandSweepGeneralQueryOwner;
    plain->SetProperty(kPhysPropertyController, reinterpret_cast<uint64_t>(&plainOwner));
    general->SetProperty(kPhysPropertyController, reinterpret_cast<uint64_t>(&generalOwner));
    kit::Phantom* phantom = kit::Phantom::CreateAabb({0, 0, 0, 0}, {1, 1, 1, 0}, 0);
    CHandSweepCandidates candidates;
    // The list type is spelled out because bodies and a phantom have different pointer types, from
    // which no common element type can be deduced.
    for (kit::WorldObject* o : std::initializer_list<kit::WorldObject*>{none, plain, general, phantom})
        candidates.AddOverlapping(*o);
    EXPECT_EQ(candidates.first, (std::vector<kit::WorldObject*>{none, plain}));
    EXPECT_EQ(candidates.second, (std::vector<kit::WorldObject*>{general, phantom}));
    // Clearing a vector keeps its capacity, so the zero capacity checked below comes from Release,
    // which leaves the filled first array alone.
    candidates.second.clear();
    candidates.Release();
    EXPECT_EQ(candidates.first.size(), 2u) << "a filled array keeps its storage";
    EXPECT_EQ(candidates.second.capacity(), 0u);
    // This phantom was never added to the world, so the test gives up its reference itself.
    phantom->RemoveReference();
}

TEST(HandSweepTransforms, AChildIsPlacedInTheQueryFrame) {
    kit::Transform frame = kit::Transform::Translation(0, 0, 5);
    frame.rows[0] = {0, 0, -1, 0};  // a quarter turn about the vertical axis
    frame.rows[2] = {1, 0, 0, 0};
    // The child's transform applies first, then the frame: (1, 0, 0) turns to (0, 0, -1), and
    // adding the frame's (0, 0, 5) gives (0, 0, 4). With the arguments swapped the position would
    // be (1, 0, 5).
    const kit::Transform placed = ComposeTransforms(kit::Transform::Translation(1, 0, 0), frame);
    EXPECT_NEAR(placed.rows[3].x, 0.0f, 1e-6f);
    EXPECT_NEAR(placed.rows[3].z, 4.0f, 1e-6f);
    EXPECT_NEAR(placed.rows[0].z, -1.0f, 1e-6f);
    EXPECT_EQ(placed.rows[3].w, 1.0f);
}

}  // namespace
