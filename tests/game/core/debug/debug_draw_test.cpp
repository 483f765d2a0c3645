#include "game/core/debug/debug_draw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/platform/debug.h"
#include "game/core/debug/display_list_recorder.h"

namespace {

// Stand-ins for render-library objects that debug drawing only passes on.
int g_opaque, g_blended, g_default, g_geometry;
oxGfxMaterial* const kOpaque = reinterpret_cast<oxGfxMaterial*>(&g_opaque);
oxGfxMaterial* const kBlended = reinterpret_cast<oxGfxMaterial*>(&g_blended);
oxGfxMaterial* const kDefault = reinterpret_cast<oxGfxMaterial*>(&g_default);
oxGfxDisplayListGeometry* const kGeometry = reinterpret_cast<oxGfxDisplayListGeometry*>(&g_geometry);

struct Cursor {
    float x, y;
    uint32_t colour;
};

class TestHost : public IDebugDrawHost {
  public:
    explicit TestHost(uint32_t slots = 256) : manager(1 << 20, 1 << 18, slots) {
        manager.defaultMaterial = kDefault;
    }

    CDebugDisplayList* Default3DList() override { return has3D ? &list3D : nullptr; }
    CDebugDisplayList* Default2DList() override { return has2D ? &list2D : nullptr; }
    oxGfxMaterial* OpaqueMaterial() override { return kOpaque; }
    oxGfxMaterial* BlendedMaterial() override { return kBlended; }
    float TextOffsetX() override { return 3.0f; }
    float TextOffsetY() override { return -2.0f; }
    uint32_t ScreenWidth() override { return 800; }
    uint32_t ScreenHeight() override { return 600; }
    float DisplayAspect() override { return aspect; }
    void SetTextCursor(float x, float y, uint32_t colour) override { cursor = {x, y, colour}; }
    float FrameTime() override { return frameTime; }

    // Stays ahead of the lists, as do the flags: members are built in order of declaration, and
    // each list is given the manager and a pointer to its flags.
    CRecordingDisplayListManager manager;
    uint32_t flags3D = CDebugDisplayList::kFlagEditable;
    uint32_t flags2D = CDebugDisplayList::kFlagEditable;
    CDebugDisplayList list3D{manager, kGeometry, &flags3D};
    CDebugDisplayList list2D{manager, kGeometry, &flags2D};
    bool has3D = true, has2D = true;
    // Not 1, so that a 2D disc shows the division: a radius of 10 becomes 5 along x.
    float aspect = 2.0f;
    // 0.5 is exact in binary, so adding up frame times brings no rounding error and the arrow
    // reaches exactly 5.0.
    float frameTime = 0.5f;
    Cursor cursor = {};
};

class DebugDraw : public ::testing::Test {
  protected:
    void SetUp() override { SetDebugDrawHost(&host); }
    // The host is registered by pointer and dies with the fixture, so the pointer is cleared
    // first.
    void TearDown() override { SetDebugDrawHost(nullptr); }

    const std::deque<GenericPrimitiveDesc>& Primitives() { return host.manager.Primitives(); }
    const GenericPrimitiveDesc& Only() {
        EXPECT_EQ(Primitives().size(), 1u);
        return Primitives().front();
    }
    std::vector<DebugVertex> VerticesOf(const GenericPrimitiveDesc& p) { return host.manager.Vertices(p); }

    TestHost host;
};

void ExpectVertex(const DebugVertex& v, float x, float y, float z, float tolerance = 1e-6f) {
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

// The sphere's 20 points are two poles, 0 and 19, and three rings of six: 1 to 6, 7 to 12 and 13
// to 18. Its 24 faces are six triangles at each pole and two bands of six quads. A triangle
// repeats its first corner as the fourth.
TEST(DebugMeshes, UnitMeshShapes) {
    const DebugMesh& sphere = DebugSphereMesh();
    EXPECT_EQ(sphere.pointCount, 20u);
    EXPECT_EQ(sphere.faceCount, 24u);
    for (uint32_t i = 0; i < sphere.pointCount; ++i) {
        const Vec4& p = sphere.points[i];
        // 0.707 is a rounded root of one half: 2 * 0.707 * 0.707 = 0.999698, which the wide
        // tolerance takes in.
        EXPECT_NEAR(p.x * p.x + p.y * p.y + p.z * p.z, 1.0f, 2e-3f);  // radius 1 with 0.707 rings
        EXPECT_EQ(p.w, 1.0f);
    }
    // Rings start at +x and turn towards +z.
    EXPECT_NEAR(sphere.points[8].x, 0.5f, 1e-6f);
    EXPECT_NEAR(sphere.points[8].z, std::sqrt(0.75f), 1e-6f);
    auto face = [](const DebugMeshFace& f) { return std::vector<int>{f.a, f.b, f.c, f.d}; };
    EXPECT_EQ(face(sphere.faces[0]), (std::vector<int>{0, 1, 2, 0}));
    // The sixth face closes the ring, going from point 6 back to 1; faces 11 and 23 do the same
    // lower down.
    EXPECT_EQ(face(sphere.faces[5]), (std::vector<int>{0, 6, 1, 0}));
    EXPECT_EQ(face(sphere.faces[6]), (std::vector<int>{2, 1, 8, 7}));
    EXPECT_EQ(face(sphere.faces[11]), (std::vector<int>{1, 6, 7, 12}));
    EXPECT_EQ(face(sphere.faces[23]), (std::vector<int>{19, 18, 13, 19}));

    // Two end points and two rings of six give the 14 points; six triangles at each end and six
    // side quads give the 18 faces. Head and shaft have the same counts and differ in their
    // points.
    for (const DebugMesh* arrow : {&DebugArrowHeadMesh(), &DebugArrowShaftMesh()}) {
        EXPECT_EQ(arrow->pointCount, 14u);
        EXPECT_EQ(arrow->faceCount, 18u);
        EXPECT_EQ(face(arrow->faces[17]), (std::vector<int>{13, 12, 7, 13}));
    }
    EXPECT_EQ(DebugArrowHeadMesh().points[0].y, 0.5f);
    EXPECT_EQ(DebugArrowHeadMesh().points[1].x, 0.5f);
    EXPECT_EQ(DebugArrowShaftMesh().points[1].x, 1.0f);

    const DebugMesh& box = DebugBoxMesh();
    EXPECT_EQ(box.pointCount, 8u);
    EXPECT_EQ(box.faceCount, 6u);
    EXPECT_EQ(box.points[2].z, 0.5f);  // x changes fastest, then z, then y
    EXPECT_EQ(box.points[4].y, 0.5f);
}

// 24 faces times four edges times two ends gives 192 vertices, since a line list shares none.
// Radius and centre go into the transform, while the vertices stay those of the unit mesh.
TEST_F(DebugDraw, SphereIsAnOutlineUnderItsTransform) {
    DrawDebugSphere({1, 2, 3, 1}, 0xFF112233, 2.0f);
    const GenericPrimitiveDesc& p = Only();
    EXPECT_EQ(p.type, kPrimitiveLineList);
    EXPECT_EQ(p.vertexCount, 24u * 8u);
    EXPECT_EQ(p.indexCount, 24u * 8u);
    EXPECT_EQ(p.material, kOpaque);
    EXPECT_EQ(p.worldTransform.r[0].x, 2.0f);
    EXPECT_EQ(p.worldTransform.r[2].z, 2.0f);
    EXPECT_EQ(p.worldTransform.r[3].z, 3.0f);
    std::vector<DebugVertex> v = VerticesOf(p);
    EXPECT_EQ(v[0].colour, 0xFF332211u);  // red and blue exchanged
    ExpectVertex(v[0], 0, 1, 0);          // the top pole, in mesh space
    EXPECT_EQ(host.flags3D & CDebugDisplayList::kFlagBuilding, 0u);
}

// Filled shapes take the opaque material at full alpha alone; 0xFE already means the blended one.
// Translucent mode caps alpha at 0x80, so 0xFF becomes 0x80 while 0x40 stays.
TEST_F(DebugDraw, MaterialFollowsTheColoursOpacity) {
    struct Case {
        uint32_t colour;
        int mode;
        oxGfxMaterial* material;
        uint32_t vertexColour;
        uint32_t type;
    };
    const Case cases[] = {
        {0xFF112233, kDebugMeshFilled, kOpaque, 0xFF332211, kPrimitiveTriangleStrip},
        {0xFE112233, kDebugMeshFilled, kBlended, 0xFE332211, kPrimitiveTriangleStrip},
        {0xFF112233, kDebugMeshTranslucent, kBlended, 0x80332211, kPrimitiveTriangleStrip},
        {0x40112233, kDebugMeshTranslucent, kBlended, 0x40332211, kPrimitiveTriangleStrip},
        {0xFF112233, kDebugMeshOutline, kOpaque, 0xFF332211, kPrimitiveLineList},
    };
    for (const Case& c : cases) {
        host.manager.NewFrame();
        const DebugMesh& box = DebugBoxMesh();
        DrawDebugMesh(kMat44Identity, c.colour, box.points, box.faces, box.faceCount, c.mode, nullptr);
        const GenericPrimitiveDesc& p = Only();
        EXPECT_EQ(p.material, c.material) << std::hex << c.colour << " " << c.mode;
        EXPECT_EQ(p.type, c.type);
        EXPECT_EQ(VerticesOf(p)[0].colour, c.vertexColour);
    }
}

TEST_F(DebugDraw, FilledMeshesAreJoinedStrips) {
    Mat44 transform = Mat44SetTranslation({5, 0, 0, 1});
    DrawDebugBoxFilled(transform, 0xFFFFFFFF, nullptr);
    const GenericPrimitiveDesc& p = Only();
    EXPECT_EQ(p.vertexCount, 24u);
    // Each face brings four corner indices and two joining ones: 6 * (4 + 2) = 36. The pair 3, 4
    // after 0, 1, 2, 3 repeats the last index of one face and the first of the next, which makes
    // triangles without area that show nothing.
    EXPECT_EQ(p.indexCount, 36u);
    std::vector<uint16_t> indices = host.manager.Indices(p);
    EXPECT_EQ(std::vector<uint16_t>(indices.begin(), indices.begin() + 12),
              (std::vector<uint16_t>{0, 1, 2, 3, 3, 4, 4, 5, 6, 7, 7, 8}));
    EXPECT_EQ(p.worldTransform.r[3].x, 5.0f);
    std::vector<DebugVertex> v = VerticesOf(p);
    // The corner is not moved by 5, because the shift is in worldTransform alone.
    ExpectVertex(v[2], -0.5f, -0.5f, 0.5f);  // face 0 is corners 0, 1, 2, 3
}

TEST_F(DebugDraw, OutlinesWalkEachFacesFourEdges) {
    // The second part holds half sizes, so the corners lie 1, 2 and 3 either side of the centre.
    // The size goes into the vertices, not into the transform as for the sphere.
    Obb box = {Mat44SetTranslation({0, 10, 0, 1}), {1, 2, 3, 0}};
    DrawDebugOrientedBox(box, 0xFF00FF00);
    const GenericPrimitiveDesc& p = Only();
    EXPECT_EQ(p.type, kPrimitiveLineList);
    EXPECT_EQ(p.vertexCount, 48u);
    EXPECT_EQ(p.worldTransform.r[3].y, 10.0f);
    std::vector<DebugVertex> v = VerticesOf(p);
    // Face (0, 1, 2, 3): edges 0-1, 1-3, 3-2, 2-0.
    const float corners[4][3] = {{-1, -2, -3}, {1, -2, -3}, {-1, -2, 3}, {1, -2, 3}};
    // Corners are numbered in strip order, row by row, so the way round a face is 0, 1, 3, 2;
    // plain counting order would draw diagonals.
    const int walk[8] = {0, 1, 1, 3, 3, 2, 2, 0};
    for (int i = 0; i < 8; ++i)
        ExpectVertex(v[i], corners[walk[i]][0], corners[walk[i]][1], corners[walk[i]][2]);
}

TEST_F(DebugDraw, BoundsBoxes) {
    // The vertices themselves run from minimum to maximum: vertex 1 is (4, 2, 3), the maximum x
    // with the minimum y and z. The filled form is given no transform, so its translation stays
    // zero.
    Aabb bounds = {{1, 2, 3, 1}, {4, 5, 6, 1}};
    DrawDebugBoundsFilled(bounds, 0xFFFFFFFF, nullptr);
    DrawDebugBounds(bounds, Mat44SetTranslation({0, 0, 9, 1}), 0xFFFFFFFF);
    ASSERT_EQ(Primitives().size(), 2u);
    const GenericPrimitiveDesc& filled = Primitives()[0];
    const GenericPrimitiveDesc& outline = Primitives()[1];
    EXPECT_EQ(filled.type, kPrimitiveTriangleStrip);
    EXPECT_EQ(filled.worldTransform.r[3].z, 0.0f);
    ExpectVertex(VerticesOf(filled)[1], 4, 2, 3);
    EXPECT_EQ(outline.type, kPrimitiveLineList);
    EXPECT_EQ(outline.worldTransform.r[3].z, 9.0f);
}

// Two poles and four rings of six make the 26 points; 12 pole triangles and three bands of six
// quads make the 30 faces. The 4 is the length of the straight part, so the top lies at 4 / 2 + 1
// = 3.
TEST_F(DebugDraw, CapsuleHasTwentySixPointsAndThirtyFaces) {
    DrawDebugCapsule(kMat44Identity, 0xFFFFFFFF, 1.0f, 4.0f);
    std::vector<DebugVertex> v = VerticesOf(Only());
    EXPECT_EQ(v.size(), 30u * 8u);
    float top = -1e9f, bottom = 1e9f;
    for (const DebugVertex& vertex : v) {
        top = std::max(top, vertex.y);
        bottom = std::min(bottom, vertex.y);
    }
    EXPECT_EQ(top, 3.0f);
    EXPECT_EQ(bottom, -3.0f);
}

TEST_F(DebugDraw, DiscIsAFanFromTheCentre) {
    const Vec4 centre = {1, 1, 1, 1};
    DrawDebugDisc({2, 0, 0, 0}, {0, 1, 0, 0}, centre, 0xFFFFFFFF, 0x80FF0000, nullptr);
    const GenericPrimitiveDesc& p = Only();
    EXPECT_EQ(p.type, kPrimitiveTriangleFan);
    EXPECT_EQ(p.material, kBlended);  // one translucent colour
    std::vector<DebugVertex> v = VerticesOf(p);
    // One centre, then 65 rim points for 64 steps: the last repeats the first to close the fan.
    ASSERT_EQ(v.size(), 66u);
    ExpectVertex(v[0], 1, 1, 1);
    EXPECT_EQ(v[0].colour, 0xFFFFFFFFu);
    EXPECT_EQ(v[1].colour, 0x800000FFu);
    ExpectVertex(v[1], -1, 1, 1, 1e-5f);   // the radius vector turned by -pi
    ExpectVertex(v[65], -1, 1, 1, 1e-5f);  // and back round after 64 steps
    for (size_t i = 1; i < v.size(); ++i)
        EXPECT_NEAR(std::hypot(v[i].x - 1, v[i].z - 1), 2.0f, 1e-5f);
}

TEST_F(DebugDraw, ScreenDiscAndLineGoToThe2DList) {
    DrawDebugDisc2D({100, 50, 0, 0}, 10.0f, 0xFFFFFFFF, 0xFFFFFFFF, nullptr);
    DrawDebugLine2D({1, 2, 7, 1}, {3, 4, 7, 1}, 0xFF0000FF);
    ASSERT_EQ(Primitives().size(), 2u);
    EXPECT_EQ(host.list2D.PrimitiveCount(), 2u);
    EXPECT_EQ(host.list3D.PrimitiveCount(), 0u);
    std::vector<DebugVertex> disc = VerticesOf(Primitives()[0]);
    // One centre and 33 rim points, so 32 steps. Vertex 9 is eight steps on from vertex 1, a
    // quarter turn, where the undivided radius shows along y: 50 + 10 = 60.
    ASSERT_EQ(disc.size(), 34u);
    ExpectVertex(disc[0], 100, 50, 0);
    ExpectVertex(disc[1], 105, 50, 0);  // the x radius divided by the aspect value
    ExpectVertex(disc[9], 100, 60, 0, 1e-5f);
    std::vector<DebugVertex> line = VerticesOf(Primitives()[1]);
    ExpectVertex(line[1], 3, 4, 0);
    EXPECT_EQ(line[0].colour, 0xFFFF0000u);
}

TEST_F(DebugDraw, LinesCrossesAxesAndRings) {
    DrawDebugLine({0, 0, 0, 1}, {1, 2, 3, 1}, 0xFF0000FF);
    DrawDebugGradientLine({0, 0, 0, 1}, {1, 0, 0, 1}, 0xFF0000FF, 0x7FFF0000);
    DrawDebugCross({10, 20, 30, 1}, 0xFFFFFFFF);
    DrawDebugAxes(Mat44SetTranslation({0, 5, 0, 1}));
    DrawDebugRing({1, 0, 0, 0}, 0xFFFFFFFF, nullptr);
    ASSERT_EQ(Primitives().size(), 5u);

    std::vector<DebugVertex> line = VerticesOf(Primitives()[0]);
    ExpectVertex(line[1], 1, 2, 3);
    EXPECT_EQ(Primitives()[0].material, kOpaque);
    std::vector<DebugVertex> gradient = VerticesOf(Primitives()[1]);
    EXPECT_EQ(gradient[0].colour, 0xFFFF0000u);
    EXPECT_EQ(gradient[1].colour, 0x7F0000FFu);
    EXPECT_EQ(Primitives()[1].material, kBlended);

    std::vector<DebugVertex> cross = VerticesOf(Primitives()[2]);
    ASSERT_EQ(cross.size(), 6u);
    // The arms reach 25 each way from the centre: 10 - 25 = -15, 20 + 25 = 45, 30 + 25 = 55.
    ExpectVertex(cross[0], -15, 20, 30);
    ExpectVertex(cross[3], 10, 45, 30);
    ExpectVertex(cross[5], 10, 20, 55);

    const GenericPrimitiveDesc& axes = Primitives()[3];
    EXPECT_EQ(axes.worldTransform.r[3].y, 5.0f);
    std::vector<DebugVertex> axis = VerticesOf(axes);
    EXPECT_EQ(axis[0].colour, 0xFFFF0000u);  // already in render order
    EXPECT_EQ(axis[2].colour, 0xFF00FF00u);
    EXPECT_EQ(axis[4].colour, 0xFF0000FFu);
    ExpectVertex(axis[5], 0, 0, 1);

    const GenericPrimitiveDesc& ring = Primitives()[4];
    EXPECT_EQ(ring.type, kPrimitiveLineStrip);
    std::vector<DebugVertex> points = VerticesOf(ring);
    // Sixteen steps and a repeated first point, since a line strip does not close itself.
    ASSERT_EQ(points.size(), 17u);
    for (const DebugVertex& p : points) {
        EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 0.0017f, 1e-7f);
        EXPECT_NEAR(p.x, 0.0f, 1e-9f);  // perpendicular to the direction (x: the y fallback was used)
    }
    ExpectVertex(points[16], points[0].x, points[0].y, points[0].z, 1e-8f);
}

TEST_F(DebugDraw, NothingWithoutAList) {
    host.has3D = false;
    host.has2D = false;
    DrawDebugSphere({0, 0, 0, 1}, 0xFFFFFFFF, 1.0f);
    DrawDebugLine2D({0, 0, 0, 1}, {1, 1, 0, 1}, 0xFFFFFFFF);
    DrawDebugAxes(kMat44Identity);
    SetDebugDrawHost(nullptr);
    DrawDebugCross({0, 0, 0, 1}, 0xFFFFFFFF);
    EXPECT_TRUE(Primitives().empty());
}

// Without the editable flag Begin returns 1 and the shape takes no vertex space from the manager's
// buffer.
TEST_F(DebugDraw, ListThatMayNotBeEditedDrawsNothing) {
    host.flags3D = 0;
    EXPECT_EQ(host.list3D.Begin(kPrimitiveLineList), 1);
    DrawDebugSphere({0, 0, 0, 1}, 0xFFFFFFFF, 1.0f);
    EXPECT_TRUE(Primitives().empty());
    EXPECT_EQ(host.manager.VertexBytesUsed(), 0u);
}

TEST_F(DebugDraw, EndFillsThePrimitiveSlot) {
    CDebugDisplayList& list = host.list3D;
    DrawDebugLine({0, 0, 0, 1}, {1, 0, 0, 1}, 0xFFFFFFFF);  // takes the first vertices and indices
    list.extraWord = 77;
    list.secondTransform = Mat44SetTranslation({1, 1, 1, 1});
    ASSERT_EQ(list.Begin(kPrimitiveLineStrip), 0);
    EXPECT_EQ(host.flags3D & CDebugDisplayList::kFlagBuilding, CDebugDisplayList::kFlagBuilding);
    list.SetVertexColour(0x12345678);
    list.AddVertex3D({1, 2, 3, 1});
    list.AddVertex2D(4, 5);
    ASSERT_EQ(list.End(), 0);
    ASSERT_EQ(list.PrimitiveCount(), 2u);
    const GenericPrimitiveDesc& p = CRecordingDisplayListManager::Recorded(list.Primitive(1));
    EXPECT_EQ(p.type, kPrimitiveLineStrip);
    // Both starts count bytes, not elements: 2 * 16 = 32 and 2 * 2 = 4.
    EXPECT_EQ(p.vertexStart, 2u * sizeof(DebugVertex));
    EXPECT_EQ(p.indexStart, 2u * sizeof(uint16_t));
    EXPECT_EQ(p.colourParams[3], -1.0f);
    EXPECT_EQ(p.vertexFormat, kDebugVertexFormat);
    EXPECT_EQ(p.vertexStride, 16u);
    EXPECT_EQ(p.geometry, kGeometry);
    EXPECT_EQ(p.material, kOpaque);  // left by the line: Reset comes at the start of each shape
    EXPECT_EQ(p.extraWord, 77u);
    EXPECT_EQ(p.secondTransform.r[3].x, 1.0f);
    // Indices begin at 0 again for this primitive, because they count from its own vertexStart.
    EXPECT_EQ(host.manager.Indices(p), (std::vector<uint16_t>{0, 1}));
    std::vector<DebugVertex> v = VerticesOf(p);
    EXPECT_EQ(v[1].colour, 0x12345678u);
    ExpectVertex(v[1], 4, 5, 0);

    // Puts back the default material and clears the second transform, but leaves extraWord, which
    // a caller has to change itself.
    list.Reset();
    ASSERT_EQ(list.Begin(kPrimitiveLineList), 0);
    list.AddVertex3D({0, 0, 0, 1});
    list.AddDegenerateIndices();  // not a strip: 0, then the vertex count
    ASSERT_EQ(list.End(), 0);
    const GenericPrimitiveDesc& q = CRecordingDisplayListManager::Recorded(list.Primitive(2));
    EXPECT_EQ(q.material, kDefault);
    EXPECT_EQ(q.extraWord, 77u);  // not part of Reset
    EXPECT_EQ(q.secondTransform.r[3].x, 0.0f);
    // The vertex brought index 0; the joining pair adds 0 and then 1, the number the next vertex
    // would get.
    EXPECT_EQ(host.manager.Indices(q), (std::vector<uint16_t>{0, 0, 1}));

    ASSERT_EQ(list.Begin(kPrimitiveLineList), 0);
    EXPECT_EQ(list.End(), 0);  // no vertices: no primitive
    EXPECT_EQ(list.PrimitiveCount(), 3u);
}

// Each line ends at its own number, so a primitive lost, moved or overwritten as the array is
// enlarged shows as a wrong x.
TEST_F(DebugDraw, PrimitiveArrayGrows) {
    for (int i = 0; i < 40; ++i)
        DrawDebugLine({0, 0, 0, 1}, {float(i), 0, 0, 1}, 0xFFFFFFFF);
    ASSERT_EQ(host.list3D.PrimitiveCount(), 40u);
    for (uint32_t i = 0; i < 40; ++i) {
        const GenericPrimitiveDesc& p = CRecordingDisplayListManager::Recorded(host.list3D.Primitive(i));
        EXPECT_EQ(VerticesOf(p)[1].x, float(i));
    }
}

// Begin succeeds without a slot, so the shortage first shows in End, as 2. The building flag is
// cleared all the same, so the list is not left half open.
TEST(DebugDisplayList, NoSlotLeftEndsWithTwo) {
    TestHost host(0);
    CDebugDisplayList& list = host.list3D;
    ASSERT_EQ(list.Begin(kPrimitiveLineList), 0);
    list.AddVertex3D({0, 0, 0, 1});
    EXPECT_EQ(list.End(), 2);
    EXPECT_EQ(list.PrimitiveCount(), 0u);
    EXPECT_EQ(host.flags3D & CDebugDisplayList::kFlagBuilding, 0u);
}

struct Messages : oxLogSink {
    uint32_t Output(int level, const char*, const char*, int, const char* text) override {
        lines.push_back(std::to_string(level) + " " + text);
        return 0;
    }
    std::vector<std::string> lines;
};

// There is room for three vertices of 16 bytes, so the fourth of five fails. The failure is logged
// once, with no second message for the fifth. End gives up the whole primitive yet returns 0, so
// its result does not report the loss.
TEST(DebugDisplayList, FullVertexBufferDropsThePrimitive) {
    CRecordingDisplayListManager manager(3 * sizeof(DebugVertex), 100, 10);
    Messages messages;
    manager.log.SetSink(&messages);
    uint32_t flags = CDebugDisplayList::kFlagEditable;
    CDebugDisplayList list(manager, kGeometry, &flags);
    ASSERT_EQ(list.Begin(kPrimitiveLineList), 0);
    for (int i = 0; i < 5; ++i)
        list.AddVertex3D({float(i), 0, 0, 1});
    EXPECT_EQ(list.End(), 0);
    EXPECT_EQ(list.PrimitiveCount(), 0u);
    EXPECT_TRUE(manager.Primitives().empty());
    EXPECT_EQ(messages.lines, (std::vector<std::string>{
                                  "2 oxGfxGenericDisplayListManager::GetEditVertexData() - Not enough of "
                                  "memory in vertex data array, need 16 bytes"}));

    // A full index buffer gives the primitive up the same way.
    CRecordingDisplayListManager fewIndices(1024, 2, 10);
    CDebugDisplayList other(fewIndices, kGeometry, &flags);
    ASSERT_EQ(other.Begin(kPrimitiveLineList), 0);
    for (int i = 0; i < 3; ++i)
        other.AddVertex3D({0, 0, 0, 1});
    EXPECT_EQ(other.End(), 0);
    EXPECT_TRUE(fewIndices.Primitives().empty());
}

TEST_F(DebugDraw, OverlayCursorAndPalette) {
    SetOverlayTextCursor(10, 20, 0xFF0000FF);
    EXPECT_EQ(host.cursor.x, 13.0f);
    EXPECT_EQ(host.cursor.y, 18.0f);
    EXPECT_EQ(host.cursor.colour, 0xFFFF0000u);
    for (int i = 0; i < kDebugPaletteSize; ++i)
        EXPECT_EQ(GetDebugColor(i), kDebugPalette[i]);
    EXPECT_EQ(DebugColourToRender(0x80112233), 0x80332211u);
}

// ---- Timed texts and arrows -------------------------------------------------------------------------

struct Printed {
    std::string text;
    int32_t x, y;
    uint32_t colour;
    bool operator==(const Printed&) const = default;
};
// Global because the hooks below have no captures; SetUp empties both lists so that one test does
// not see another's output.
std::vector<Printed> g_printed;
std::vector<int> g_colourHooks;

class TimedItems : public DebugDraw {
  protected:
    void SetUp() override {
        DebugDraw::SetUp();
        g_printed.clear();
        g_colourHooks.clear();
        ASSERT_EQ(g_oxDebug.Init(), 0u);
        g_oxDebug.textOut = [](oxDebug& debug, std::string_view piece) {
            g_printed.push_back({std::string(piece), debug.cursorX, debug.cursorY, debug.colour});
        };
        g_oxDebug.colourHook = [](int index) { g_colourHooks.push_back(index); };
    }
    void TearDown() override {
        g_oxDebug.Term();
        DebugDraw::TearDown();
    }
    CDebugTimedItems items;
};

// Slots run from 0 to 19; 20 and -1 are ignored without touching another slot.
TEST_F(TimedItems, AddTextCentresAndIgnoresOtherSlots) {
    items.AddText(20, "x", 1.0f, 0xFFFFFFFF);
    items.AddText(-1, "x", 1.0f, 0xFFFFFFFF);
    for (const DebugTimedText& slot : items.texts) {
        EXPECT_EQ(slot.text[0], '\0');
        EXPECT_EQ(slot.colour, 0xFFFFFFFFu);
    }
    items.AddText(3, "ABCD", 2.0f, 0xFF00FF00);
    EXPECT_STREQ(items.texts[3].text, "ABCD");
    // A character counts as 12 wide: four take 48 of 800, which leaves 376 on the left.
    EXPECT_EQ(items.texts[3].x, (800u - 48u) / 2u);
    EXPECT_EQ(items.texts[3].remaining, 2.0f);
    EXPECT_EQ(items.texts[3].duration, 2.0f);

    std::string wide(300, 'w');
    items.AddText(4, wide.c_str(), 2.0f, 0xFF00FF00);
    // 255 characters and the terminating zero are kept. At 12 each they need 3060, more than the
    // screen's 800, so the unsigned position is held at 0 instead of wrapping.
    EXPECT_EQ(std::string(items.texts[4].text), wide.substr(0, 255));
    EXPECT_EQ(items.texts[4].x, 0u);  // wider than the screen
}

// Lines are 14 apart, going up from 600 - 14 = 586. Unused slots leave no gap, so slots 0, 3, 7
// and 19 fill four neighbouring lines. For two characters x is (800 - 2 * 12) / 2 = 388.
TEST_F(TimedItems, TextsStackUpFromTheBottom) {
    const int slots[4] = {0, 3, 7, 19};
    for (int i = 0; i < 4; ++i)
        items.AddText(slots[i], ("t" + std::to_string(i)).c_str(), 1.2f, kDebugPalette[i]);
    // A remaining time of zero counts as expired: the text is not printed and takes up no line.
    items.AddText(5, "expired", 0.0f, 0xFFFFFFFF);
    items.DrawTexts();
    const std::vector<Printed> expected = {
        {"t0", 388, 586, kDebugPalette[0]},
        {"t1", 388, 572, kDebugPalette[1]},
        {"t2", 388, 558, kDebugPalette[2]},
        {"t3", 388, 544, kDebugPalette[3]},
    };
    EXPECT_EQ(g_printed, expected);
    EXPECT_EQ(g_colourHooks, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_FLOAT_EQ(items.texts[0].remaining, 0.7f);

    // The remaining time falls from 0.7 to 0.2 and then below zero, so the third frame still
    // prints and the fourth does not.
    items.DrawTexts();
    items.DrawTexts();  // 1.2 s are used up after three frames of 0.5 s
    g_printed.clear();
    items.DrawTexts();
    EXPECT_TRUE(g_printed.empty());
}

// An arrow's time counts up from 0, unlike a text's, which counts down. At exactly 5.0 it is still
// drawn, hence eleven frames; the next call sets the time to -1, the idle mark.
TEST_F(TimedItems, ArrowShowsUntilItsLifetimePasses) {
    DebugTimedArrow& arrow = items.arrows[5];
    arrow.position = {1, 2, 3, 1};
    arrow.direction = {0, 0, 1, 0};
    arrow.length = 4.0f;
    arrow.thickness = 2.0f;
    arrow.colour = 0xFF0000FF;
    arrow.time = 0.0f;

    int frames = 0;
    for (int i = 0; i < 20; ++i) {
        host.manager.NewFrame();
        items.DrawArrows();
        if (Primitives().empty()) break;
        ASSERT_EQ(Primitives().size(), 2u);  // shaft and head
        ++frames;
    }
    EXPECT_EQ(frames, 11);  // shown at 0, 0.5, ... 5.0 s
    EXPECT_EQ(arrow.time, -1.0f);

    arrow.time = 0.0f;
    host.manager.NewFrame();
    items.DrawArrows();
    const GenericPrimitiveDesc& shaft = Primitives()[0];
    const GenericPrimitiveDesc& head = Primitives()[1];
    EXPECT_EQ(shaft.type, kPrimitiveTriangleStrip);
    EXPECT_EQ(VerticesOf(shaft)[0].colour, 0xFFFF0000u);
    // The meshes' y axis runs along the arrow, scaled by its length; x and z by its thickness.
    const Mat44& s = shaft.worldTransform;
    EXPECT_NEAR(s.r[1].z, 4.0f, 1e-6f);
    EXPECT_NEAR(std::fabs(s.r[0].x), 0.05f, 1e-6f);
    // The shaft is placed by its middle: 3 + 4 / 2 = 5.
    EXPECT_NEAR(s.r[3].z, 3.0f + 2.0f, 1e-6f);
    const Mat44& h = head.worldTransform;
    EXPECT_NEAR(h.r[1].z, 0.4f, 1e-6f);
    // The head begins where the shaft ends, at 3 + 4 = 7, and its middle lies half of its 0.4
    // length further on.
    EXPECT_NEAR(h.r[3].z, 3.0f + 4.0f + 0.2f, 1e-6f);
    EXPECT_NEAR(h.r[3].x, 1.0f, 1e-6f);
}

TEST(TimedItemsState, StartEmpty) {
    CDebugTimedItems items;
    for (const DebugTimedText& slot : items.texts)
        EXPECT_EQ(slot.text[0], '\0');
    for (const DebugTimedArrow& arrow : items.arrows) {
        EXPECT_EQ(arrow.time, -1.0f);
        EXPECT_EQ(arrow.colour, 0xFFFFFFFFu);
        EXPECT_EQ(arrow.thickness, 1.0f);
    }
    EXPECT_EQ(items.arrowLifetime, 5.0f);
}

}  // namespace
