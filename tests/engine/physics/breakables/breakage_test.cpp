// The breakage tools: list shapes handed out from pools over a shared child table, the fragment, piece and
// child records, the pair table, and their bounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compat/physics/kit.h"
#include "engine/physics/breakables/phys_breakage.h"
#include "engine/physics/oxphys.h"

namespace {

struct ErrorLines : oxLogSink {
    ErrorLines() { g_oxPhys.SetSink(this); }
    ~ErrorLines() override { g_oxPhys.SetSink(nullptr); }
    uint32_t Output(int level, const char*, const char*, int, const char* text) override {
        if (level == kLogError) texts.push_back(text);
        return 0;
    }
    std::vector<std::string> texts;
};

class Boxes {
  public:
    explicit Boxes(int count) {
        for (int i = 0; i < count; ++i)
            shapes.push_back(kit::CreateBox({0.5f, 0.5f, 0.5f, 0}, 0));
    }
    ~Boxes() {
        for (kit::Shape* s : shapes)
            s->RemoveReference();
    }
    std::vector<kit::Shape*> shapes;
};

// With trees, a list of 4 children is handed out as the list and one of 5 inside a tree over its list.
TEST(BreakageProviders, AConcaveListOfMoreThanFourChildrenIsTreeWrapped) {
    Boxes boxes(9);
    oxPhysInPlaceListShapesProviderConcave provider;
    ASSERT_TRUE(provider.Init(16, 2, true));
    for (kit::Shape* s : boxes.shapes)
        ASSERT_TRUE(provider.AddChild(s, 7));
    kit::Shape* four = provider.CreateShape(0, 4);
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(four->GetType(), kit::ShapeType::kList);
    EXPECT_EQ(four->GetChildCount(), 4);
    EXPECT_EQ(four->GetChildFilterInfo(0), 7u);
    kit::Shape* five = provider.CreateShape(4, 5);
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(five->GetType(), kit::ShapeType::kBvTree);
    ASSERT_NE(five->GetWrapped(), nullptr);
    EXPECT_EQ(five->GetWrapped()->GetChildCount(), 5);
    EXPECT_EQ(five->GetWrapped()->GetChild(0), boxes.shapes[4]);
    // The lists hold their children: three references on a shape of both lists' ranges would be wrong.
    EXPECT_EQ(boxes.shapes[0]->GetReferenceCount(), 2);
}

// After Reset the first pool shape comes again, with the new children only; the old ones are given up.
TEST(BreakageProviders, ResetHandsOutTheFirstPoolShapeAgain) {
    Boxes boxes(3);
    kit::Shape* sphere = kit::CreateSphere(0.25f);
    oxPhysInPlaceListShapesProviderConvex provider;
    ASSERT_TRUE(provider.Init(4, 2));
    ASSERT_TRUE(provider.AddChild(boxes.shapes[0]));
    ASSERT_TRUE(provider.AddChild(boxes.shapes[1]));
    kit::Shape* first = provider.CreateShape(0, 2, 0.05f);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetType(), kit::ShapeType::kConvexList);
    EXPECT_FLOAT_EQ(first->GetConvexRadius(), 0.05f);
    EXPECT_EQ(boxes.shapes[0]->GetReferenceCount(), 2);
    provider.Reset();
    EXPECT_EQ(provider.GetChildCount(), 0);
    EXPECT_EQ(boxes.shapes[0]->GetReferenceCount(), 1);
    ASSERT_TRUE(provider.AddChild(sphere));
    ASSERT_TRUE(provider.AddChild(boxes.shapes[2]));
    kit::Shape* again = provider.CreateShape(0, 2, 0.0f);
    EXPECT_EQ(again, first);
    ASSERT_EQ(again->GetChildCount(), 2);
    EXPECT_EQ(again->GetChild(0), sphere);
    kit::Vector4 min, max;
    again->GetAabb(kit::Transform{}, min, max);
    EXPECT_NEAR(max.x, 0.5f, 0.01f);  // the new children's bounds
    sphere->RemoveReference();
}

// Full tables and pools refuse and say so, instead of writing past their ends.
TEST(BreakageProviders, FullTablesAndPoolsRefuseAndLog) {
    ErrorLines errors;
    Boxes boxes(3);
    oxPhysInPlaceListShapesProviderConcave provider;
    ASSERT_TRUE(provider.Init(2, 1, false));
    EXPECT_TRUE(provider.AddChild(boxes.shapes[0], 0));
    EXPECT_TRUE(provider.AddChild(boxes.shapes[1], 0));
    EXPECT_FALSE(provider.AddChild(boxes.shapes[2], 0));
    EXPECT_EQ(provider.CreateShape(1, 2), nullptr);  // past the table's children
    ASSERT_NE(provider.CreateShape(0, 2), nullptr);
    EXPECT_EQ(provider.CreateShape(0, 1), nullptr);  // the one pool shape is out
    EXPECT_EQ(errors.texts.size(), 3u);

    oxPhysBreakagePools pools;
    ASSERT_TRUE(pools.Create(1, 1, 1));
    oxPhysBreakFragment* fragment = pools.AddFragment(kMat44Identity, {}, {}, 0);
    ASSERT_NE(fragment, nullptr);
    EXPECT_EQ(pools.AddFragment(kMat44Identity, {}, {}, 0), nullptr);
    ASSERT_NE(pools.AddPiece(*fragment, boxes.shapes[0], 1, false, 0, 0), nullptr);
    EXPECT_EQ(pools.AddPiece(*fragment, boxes.shapes[0], 2, false, 0, 0), nullptr);
    EXPECT_TRUE(pools.RequestPair(&boxes, &pools));
    EXPECT_FALSE(pools.RequestPair(&boxes, &provider));  // a second pair does not fit
    EXPECT_EQ(errors.texts.size(), 6u);
    pools.Free();
}

// (A, B) and (B, A) are one pair, allowed twice; a third request is refused; other pairs are counted apart.
TEST(BreakagePools, ThePairTableAllowsAPairTwiceInEitherOrder) {
    oxPhysBreakagePools pools;
    ASSERT_TRUE(pools.Create(4, 4, 4));
    int a = 0, b = 0, c = 0;
    EXPECT_TRUE(pools.RequestPair(&a, &b));
    EXPECT_TRUE(pools.RequestPair(&b, &a));
    EXPECT_FALSE(pools.RequestPair(&a, &b));
    EXPECT_TRUE(pools.RequestPair(&a, &c));
    pools.Reset();
    EXPECT_TRUE(pools.RequestPair(&a, &b));
    pools.Free();
}

// Pieces raise their fragment's extent, mode and level and keep a transform only when it is not the
// identity; the fragment's centre is its pieces' mass-weighted centre, through their own transforms.
TEST(BreakagePools, PiecesShapeTheirFragment) {
    Boxes boxes(1);
    oxPhysBreakagePools pools;
    ASSERT_TRUE(pools.Create(4, 4, 4));
    oxPhysBreakFragment* f = pools.AddFragment(kMat44Identity, {1, 0, 0, 0}, {0, 1, 0, 0}, 99);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->user, 99u);
    EXPECT_EQ(f->firstPiece, 0);
    EXPECT_EQ(f->lastPiece, -1);
    Mat44 moved = kMat44Identity;
    moved.r[3] = {4, 0, 0, 1};
    oxPhysBreakPiece* p0 = pools.AddPiece(*f, boxes.shapes[0], 1, true, 2, 1, &kMat44Identity);
    oxPhysBreakPiece* p1 = pools.AddPiece(*f, nullptr, 2, false, 0, 3, &moved);
    ASSERT_TRUE(p0 && p1);
    EXPECT_EQ(p0->flags, oxPhysBreakPiece::kList | oxPhysBreakPiece::kHasShape);
    EXPECT_EQ(p1->flags, oxPhysBreakPiece::kOwnTransform);
    EXPECT_NEAR(f->extent, 0.866f, 0.01f);  // the box's half diagonal
    EXPECT_EQ(f->mode, 2u);
    EXPECT_EQ(f->level, 3u);
    EXPECT_EQ(f->lastPiece, 1);
    Vec4 centre = pools.FragmentCentre(*f);
    EXPECT_FLOAT_EQ(centre.x, 0.0f);  // no mass yet
    p0->mass = 1;
    p0->centre = {0, 0, 0, 1};
    p1->mass = 3;
    p1->centre = {0, 2, 0, 1};  // at (4, 2, 0) through its transform
    centre = pools.FragmentCentre(*f);
    EXPECT_FLOAT_EQ(centre.x, 3.0f);
    EXPECT_FLOAT_EQ(centre.y, 1.5f);
    pools.Free();
}

// A body's shape as child records: a convex shape wrapped once, a list one record per child (a transform
// child as it is), a mesh refused; with the body's motion class and level.
TEST(BreakagePools, BodiesAreDescribedAsChildRecords) {
    Boxes boxes(1);
    kit::Transform up = kit::Transform::Translation(0, 1, 0);
    kit::Shape* moved = kit::CreateTransformShape(boxes.shapes[0], up);
    kit::Shape* children[2] = {boxes.shapes[0], moved};
    kit::Shape* list = kit::CreateList(children, nullptr, 2);
    const kit::Vector4 vertices[3] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 0, 1, 1}};
    const uint32_t indices[3] = {0, 1, 2};
    kit::Shape* mesh = kit::CreateMesh(vertices, 3, indices, 1);
    auto body = [](kit::Shape* shape, uint32_t motion, uint32_t quality) {
        kit::BodyInfo info;
        info.shape = shape;
        info.motionType = motion;
        info.quality = quality;
        info.mass = motion == kit::kMotionFixed ? 0 : 1;
        return kit::Body::Create(info);
    };
    kit::Body* box = body(boxes.shapes[0], kit::kMotionFixed, kit::kQualityCritical);
    kit::Body* pile = body(list, kit::kMotionKeyframed, kit::kQualityKeyframed);
    kit::Body* ground = body(mesh, kit::kMotionFixed, kit::kQualityCritical);
    oxPhysBreakagePools pools;
    ASSERT_TRUE(pools.Create(8, 4, 4));
    int first = -1, count = 0;
    uint32_t motion = 9, level = 9;
    ASSERT_TRUE(pools.DescribeBody(*box, first, count, motion, level));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(motion, 1u);
    EXPECT_EQ(level, 2u);
    EXPECT_EQ(pools.Child(0).shape->GetType(), kit::ShapeType::kTransform);
    EXPECT_EQ(pools.Child(0).shape->GetWrapped(), boxes.shapes[0]);
    ASSERT_TRUE(pools.DescribeBody(*pile, first, count, motion, level));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(motion, 2u);
    EXPECT_EQ(level, 1u);
    EXPECT_EQ(pools.Child(2).shape, moved);
    EXPECT_FALSE(pools.DescribeBody(*ground, first, count, motion, level));
    EXPECT_EQ(pools.ChildCount(), 3u);
    pools.Free();
    for (kit::ReferencedObject* o :
         std::initializer_list<kit::ReferencedObject*>{box, pile, ground, list, mesh, moved})
        o->RemoveReference();
}

}  // namespace
