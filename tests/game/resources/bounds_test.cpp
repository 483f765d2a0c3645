/*
 * Checks box, sphere and convex-shape geometry against results small enough to work out by hand.
 * Most tests pass plain values straight to a helper and compare what it returns or writes through
 * its reference arguments. The convex test instead reads its shape from a tree with a bank at
 * hand, queries it with points and spheres, then clears its faces and queries it again. Several
 * cases sit exactly on a boundary, which fixes whether touching counts as a hit.
 */
#include "game/resources/bounds.h"

#include "tests/game/resources/record_fixture.h"

namespace recordtest {
namespace {

// Shared by several tests, so it is const; the scaling test alters a copy. The w of 1 is expected
// to survive that scaling.
const Aabb kUnitBox = {{0, 0, 0, 1}, {1, 1, 1, 1}};

TEST(Bounds, SegmentAgainstBox) {
    // t1 and t2 are distances along the direction, and t1 need not be the smaller. From x = -1
    // with length 1.5 the segment ends inside at x = 0.5, so t1 is that end, 1.5, and t2 the face
    // crossing, 1.
    struct Case {
        Vec4 start, direction;
        float length;
        bool result;
        float t1, t2;
    } cases[] = {
        {{0.2f, 0.5f, 0.5f, 1}, {1, 0, 0, 0}, 0.5f, true, 0, 0.5f},  // both ends inside: two hits
        {{-1, 0.5f, 0.5f, 1}, {1, 0, 0, 0}, 3, true, 1, 2},          // through both faces
        {{-1, 0.5f, 0.5f, 1}, {1, 0, 0, 0}, 1.5f, true, 1.5f, 1},    // the inside end counts first
        {{-1, 0.5f, 0.5f, 1}, {1, 0, 0, 0}, 0.99f, false, 0, 0},     // stops short of the face
        {{-1, 5, 0.5f, 1}, {1, 0, 0, 0}, 3, false, 0, 0},            // passes by
    };
    for (const Case& c : cases) {
        // No row expects -9, so a hit that leaves either distance unwritten fails. On a miss the
        // distances are not checked.
        float t1 = -9, t2 = -9;
        EXPECT_EQ(IntersectSegmentAabb(kUnitBox, t1, t2, c.start, c.direction, c.length), c.result)
            << c.length;
        if (c.result) {
            EXPECT_FLOAT_EQ(t1, c.t1);
            EXPECT_FLOAT_EQ(t2, c.t2);
        }
    }
}

TEST(Bounds, RayAgainstSphere) {
    BoundingSphere s = MakeBoundingSphere(0, 0, 5, 1);
    EXPECT_FLOAT_EQ(RaySphereIntersect({0, 0, 0, 1}, {0, 0, 1, 0}, s), 4);
    // A start inside the sphere gives 0, not the distance to the exit. As 0 is a hit, only the
    // negative result means none.
    EXPECT_FLOAT_EQ(RaySphereIntersect({0, 0, 5, 1}, {0, 0, 1, 0}, s), 0.0f);    // from the centre
    EXPECT_FLOAT_EQ(RaySphereIntersect({0, 0, 0, 1}, {0, 0, -1, 0}, s), -1.0f);  // behind
    EXPECT_FLOAT_EQ(RaySphereIntersect({0, 3, 0, 1}, {0, 0, 1, 0}, s), -1.0f);   // miss
}

TEST(Bounds, SpheresMergeAndKeepTheirSquares) {
    BoundingSphere b = MakeBoundingSphere(0, 0, 0, 2);
    // Source and target are the same object here, which must not change it.
    MergeBoundingSpheres(b, b);
    EXPECT_FLOAT_EQ(b.radius, 2);
    MergeBoundingSpheres(MakeBoundingSphere(0.5f, 0, 0, 1), b);  // inside: unchanged
    EXPECT_FLOAT_EQ(b.radius, 2);
    EXPECT_FLOAT_EQ(b.centre.x, 0);
    // Along x the spheres cover -2 to 2 and 3 to 5, together -2 to 5: radius 7 / 2 = 3.5, centre
    // 1.5. The stored square must follow, 3.5 * 3.5 = 12.25.
    MergeBoundingSpheres(MakeBoundingSphere(4, 0, 0, 1), b);
    EXPECT_FLOAT_EQ(b.radius, 3.5f);
    EXPECT_FLOAT_EQ(b.centre.x, 1.5f);
    EXPECT_FLOAT_EQ(b.radiusSq, 12.25f);
    EXPECT_EQ(b.centre.w, 0);
}

TEST(Bounds, BoxHelpers) {
    Vec4 p = {1, 2, 3, 7};
    Aabb one = ComputeAabbOfPoints(&p, 1);
    EXPECT_EQ(one.min.x, 1);
    EXPECT_EQ(one.max.z, 3);
    EXPECT_EQ(one.max.w, 7);
    Aabb moved = TransformAabb(kUnitBox, Mat44SetTranslation({10, 0, 0, 1}));
    EXPECT_FLOAT_EQ(moved.min.x, 10);
    EXPECT_FLOAT_EQ(moved.max.x, 11);
    // The point is 2 past the face x = 1, so the squared distance is 4. Radius 2 just reaches the
    // box and counts as touching; 1.9 squared is 3.61 and falls short.
    EXPECT_FLOAT_EQ(PointAabbDistanceSq({3, 0.5f, 0.5f, 1}, kUnitBox), 4);
    EXPECT_TRUE(SphereTouchesAabb({3, 0.5f, 0.5f, 0}, 2, kUnitBox));
    EXPECT_FALSE(SphereTouchesAabb({3, 0.5f, 0.5f, 0}, 1.9f, kUnitBox));
    Aabb scaled = kUnitBox;
    // The centre 0.5 stays put while the half width grows from 0.5 to 1.5, giving -1 to 2.
    ScaleAabbAboutCenterPerAxis(scaled, 3, 1, 1);
    EXPECT_FLOAT_EQ(scaled.min.x, -1);
    EXPECT_FLOAT_EQ(scaled.max.x, 2);
    EXPECT_FLOAT_EQ(scaled.max.w, 1);
    BoundingSphere s = TransformBoundingSphere(Mat44SetScale({2, 2, 2, 1}), MakeBoundingSphere(1, 0, 0, 1));
    EXPECT_FLOAT_EQ(s.centre.x, 2);
    EXPECT_FLOAT_EQ(s.radius, 2);
}

// Objects stored back to back report their positions; only X, Y and Z grow the box.
TEST(Bounds, BoxOfObjectPositions) {
    struct Placed {
        virtual ~Placed() = default;
        virtual Vec4 Position() const { return at; }
        Vec4 at;
    };
    // Each object supplies at least one extreme, so skipping any of them would move a bound. The w
    // values differ as well: both corners must take the first object's 9, not -4 or 100.
    Placed objects[3];
    objects[0].at = {1, 5, 0, 9};
    objects[1].at = {-2, 6, 1, -4};
    objects[2].at = {0, 4, -3, 100};
    Aabb box = ComputeAabbOfObjectPositions(objects, 3);
    EXPECT_EQ(box.min.x, -2);
    EXPECT_EQ(box.max.x, 1);
    EXPECT_EQ(box.min.y, 4);
    EXPECT_EQ(box.max.y, 6);
    EXPECT_EQ(box.min.z, -3);
    EXPECT_EQ(box.max.z, 1);
    EXPECT_EQ(box.min.w, 9);
    EXPECT_EQ(box.max.w, 9);
}

class ConvexTest : public RecordTest {};

TEST_F(ConvexTest, ReadsAShapeAndTestsPointsAndSpheres) {
    TestBank bank("SHAPE");
    // A square in the plane y = 0, wound so that its normal points down: above it is behind.
    Tree tree(R"({"name": "Shape", "type": "Convex", "children": [
        {"name": "Vertices_", "type": "FLOAT", "array": true, "values": [0,0,0,1, 0,0,1,1, 1,0,1,1, 1,0,0,1, 9,9]},
        {"name": "Primitives", "type": "Prim", "array": true, "values": [
            {"children": [{"name": "Vertices_", "type": "UINT32", "array": true, "values": [0, 1, 2, 3]}]}]}]})");
    ConvexShape shape;
    ReadConvexShape(shape, &bank.bank, tree.Root());
    EXPECT_EQ(shape.vertexCount, 4);  // 18 floats: four whole vertices
    // Asserted, because the lines below index faces[0].
    ASSERT_EQ(shape.faceCount, 1);
    Plane plane = PlaneFromTriangle(shape.FaceVertex(shape.faces[0], 0), shape.FaceVertex(shape.faces[0], 1),
                                    shape.FaceVertex(shape.faces[0], 2));
    // Taking the side from the computed plane keeps the two points right whichever way
    // PlaneFromTriangle orients its normal.
    float side = plane.ny;  // which side the winding faces
    Vec4 front = {0.5f, side, 0.5f, 1}, back = {0.5f, -side, 0.5f, 1};
    EXPECT_FALSE(PointInsideConvexShape(front, shape));
    EXPECT_TRUE(PointInsideConvexShape(back, shape));
    EXPECT_TRUE(PointInsideConvexShape({0.5f, 0, 0.5f, 1}, shape));  // on the plane

    // The centre is 0.5 above the square, so radius 0.6 reaches it and 0.4 does not. The next two
    // centres lie in the plane but beyond the edge x = 1, by 2 and by 0.5, so the distance to the
    // polygon itself decides.
    EXPECT_TRUE(SphereTouchesConvexPolygon(shape, MakeBoundingSphere(0.5f, 0.5f, 0.5f, 0.6f)));
    EXPECT_FALSE(SphereTouchesConvexPolygon(shape, MakeBoundingSphere(0.5f, 0.5f, 0.5f, 0.4f)));
    EXPECT_FALSE(SphereTouchesConvexPolygon(shape, MakeBoundingSphere(3, 0, 0.5f, 1)));
    EXPECT_TRUE(SphereTouchesConvexPolygon(shape, MakeBoundingSphere(1.5f, 0, 0.5f, 0.6f)));
    // With no faces left, no plane can exclude a point, so even the front one counts as inside,
    // while a sphere has no polygon to touch.
    ClearConvexShapeFaces(shape);
    EXPECT_EQ(shape.faceCount, 0);
    EXPECT_TRUE(PointInsideConvexShape(front, shape));
    EXPECT_FALSE(SphereTouchesConvexPolygon(shape, MakeBoundingSphere(0, 0, 0, 1)));
}

}  // namespace
}  // namespace recordtest
