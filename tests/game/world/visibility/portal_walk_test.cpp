// The portal walk on small worlds built in memory: rooms as boxes joined by door polygons, cameras as
// frustums, instances from the world's own pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "engine/platform/memory/memlib.h"
#include "engine/platform/memory/pool.h"
#include "game/objects/pooled_list.h"
#include "game/world/visibility/portals.h"
#include "game/world/visibility/scenery_manager.h"

namespace {

// In this file w is 0 for a direction and 1 for a point. Results of the cross and add helpers pass
// through here, so that the w they carry does not matter.
Vec4 WithW(const Vec4& v, float w) {
    return {v.x, v.y, v.z, w};
}

// Storage for the shapes the records point into.
struct ShapeStore {
    // The containers are deques because adding at the end of a deque leaves existing elements
    // where they are. Cells, faces and portals keep raw pointers into this storage, so an inner
    // vector must not grow once its data pointer has been taken.
    std::deque<std::vector<float>> floats;
    std::deque<std::vector<uint32_t>> words;
    std::deque<std::vector<ConvexFace>> faces;
    std::deque<std::vector<Vec4>> points;
    std::deque<std::vector<MeshFace>> meshFaces;
    std::deque<ConvexShape> shapes;
};

// Bit 0 of the index selects x, bit 1 y and bit 2 z: corner 5 is binary 101, which gives (1, 0,
// 1).
const Vec4 kCorners[8] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1},
                          {0, 0, 1, 1}, {1, 0, 1, 1}, {0, 1, 1, 1}, {1, 1, 1, 1}};
// Faces of the unit cube by corner index, each with its outward direction.
const uint32_t kFaces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1},
                               {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
// Runs parallel to kFaces: face 0 holds the corners with x = 0 and so points along -x. Reordering
// one table means reordering the other.
const Vec4 kOut[6] = {{-1, 0, 0, 0}, {1, 0, 0, 0}, {0, -1, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 1, 0}};

// Stretches a unit cube corner to a box: corner 5 of the box (0, 0, 0) to (4, 3, 4) is (4, 0, 4).
Vec4 Corner(const Vec4& min, const Vec4& max, uint32_t i) {
    const Vec4& c = kCorners[i];
    return {c.x ? max.x : min.x, c.y ? max.y : min.y, c.z ? max.z : min.z, 1};
}

// The face's indices ordered so that the plane of its first three points faces the given way.
std::vector<uint32_t> Oriented(const Vec4* v, const uint32_t* idx, uint32_t n, const Vec4& out) {
    // Needs at least three indices, and the first three points must not lie on one line, or the
    // plane has no direction to compare.
    std::vector<uint32_t> r(idx, idx + n);
    const Plane p = PlaneFromTriangle(v[r[0]], v[r[1]], v[r[2]]);
    // A negative dot product means that the plane faces the other way. Reversing the order keeps
    // the outline and flips the normal: 0, 2, 6, 4 becomes 4, 6, 2, 0.
    if (p.nx * out.x + p.ny * out.y + p.nz * out.z < 0) std::reverse(r.begin(), r.end());
    return r;
}

// Tests make cells and doors first, then call System, which links them and adds them to the world,
// then place instances and occluders, and cull last. The world and the records refer to each other
// by pointer, so the fixture owns the records for the whole test.
class PortalWalkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(g_MemoryLib.Init());
        PointerNodePool().Create(4096, sizeof(PooledListNode));
        // The pool's creation is checked through its capacity before anything relies on its nodes.
        ASSERT_EQ(PointerNodePool().Capacity(), 4096u);
        Create(512, 64, 256);
    }
    // Undoes SetUp in reverse: the world goes first, then the node pool, then the memory library,
    // whose Term must report success once both are gone.
    void TearDown() override {
        world.Destroy();
        PointerNodePool().Destroy();
        EXPECT_TRUE(g_MemoryLib.Term());
    }
    // Kept apart from SetUp so that a test can call world.Destroy and start again with tighter
    // limits. A failing ASSERT leaves this function only, not the test that called it.
    void Create(uint32_t planes, uint32_t instances, uint32_t records) {
        CPortalWorld::Limits limits;
        limits.planes = planes;
        limits.instances = instances;
        limits.registrations = records;
        ASSERT_TRUE(world.Create(limits));
    }

    // Makes a box-shaped room as a single convex mesh with outward faces. The room has no system
    // and no portals until it is passed to System.
    CPortalCell* Cell(const Vec4& min, const Vec4& max) {
        auto& cell = cells.emplace_back();
        Vec4 v[8];
        std::vector<float>& fv = store.floats.emplace_back();
        for (uint32_t i = 0; i < 8; ++i) {
            v[i] = Corner(min, max, i);
            // Four floats to a vertex, 32 for the box, the same layout as the vertex arrays of a
            // data record.
            fv.insert(fv.end(), {v[i].x, v[i].y, v[i].z, 1.0f});
        }
        ConvexShape& shape = store.shapes.emplace_back();
        std::vector<ConvexFace>& faces = store.faces.emplace_back();
        for (int f = 0; f < 6; ++f) {
            std::vector<uint32_t>& w = store.words.emplace_back(Oriented(v, kFaces[f], 4, kOut[f]));
            // The face keeps a pointer into the index vector, which is why that vector lives in
            // the store and not on the stack.
            faces.push_back({4, 4, reinterpret_cast<const uint8_t*>(w.data())});
        }
        shape.vertexCount = shape.vertexCapacity = 8;
        shape.vertices = reinterpret_cast<const uint8_t*>(fv.data());
        shape.faceCount = shape.faceCapacity = 6;
        shape.faces = faces.data();
        cell.meshes = &shape;
        cell.meshCount = 1;
        const BoundingSphere s = AabbToBoundingSphere({min, max});
        // The radius is stored together with its square, so a change to one has to be made to
        // both.
        cell.sphere = {s.centre, s.radius, s.radius * s.radius};
        return &cell;
    }

    // A door: the polygon's points in order; its plane faces towards cell 1.
    CPortal* Portal(std::vector<Vec4> polygon, CPortalCell* cell1, CPortalCell* cell2,
                    const Vec4& towardCell1, uint32_t props = 0) {
        // A null cell stands for the outside. No Bind is run on these portals, so the plane, the
        // valid flag and the cell pointers that it would leave behind are filled in by hand.
        auto& portal = portalStore.emplace_back();
        std::vector<Vec4>& pts = store.points.emplace_back(std::move(polygon));
        std::vector<uint32_t> order(pts.size());
        for (uint32_t i = 0; i < order.size(); ++i)
            order[i] = i;
        // Starts from the points in the order given and reverses them if their plane faces away
        // from cell 1. The plane below is taken from the reordered indices, so polygon and plane
        // agree on the side.
        std::vector<uint32_t>& idx =
            store.words.emplace_back(Oriented(pts.data(), order.data(), uint32_t(order.size()), towardCell1));
        portal.polygon = {pts.data(), idx.data(), uint32_t(pts.size()), uint32_t(idx.size())};
        portal.plane = PlaneFromTriangle(pts[idx[0]], pts[idx[1]], pts[idx[2]]);
        portal.valid = 1;
        portal.props = props;
        portal.cell1 = cell1;
        portal.cell2 = cell2;
        // The sphere is centred on the average of the points and reaches to the farthest one. The
        // door between the two rooms gives the centre (4, 1, 2) and a squared radius of 1 + 0.25 =
        // 1.25.
        Vec4 c = {0, 0, 0, 0};
        for (const Vec4& p : pts)
            c = Vec4AddXYZ(c, p);
        c = Vec4Scale(c, 1.0f / float(pts.size()));
        float r = 0;
        for (const Vec4& p : pts) {
            const Vec4 d = Vec4SubXYZ(p, c);
            r = std::max(r, SqrtF(Vec4DotXYZ(d, d)));
        }
        portal.sphere = {{c.x, c.y, c.z, 0}, r, r * r};
        return &portal;
    }

    // Links cells and doors in both directions and then adds the system to the world. Calling it
    // again for the same cells points them at the new system and at new door lists.
    CPortalSystem* System(std::vector<CPortalCell*> members, std::vector<CPortal*> doors) {
        auto& system = systemStore.emplace_back();
        auto& cellArray = cellArrays.emplace_back(members);
        system.cells = cellArray.data();
        system.cellCount = uint32_t(cellArray.size());
        // Starts inside out, so that the first point added sets both ends of the box.
        Aabb box = {{1e9f, 1e9f, 1e9f, 1}, {-1e9f, -1e9f, -1e9f, 1}};
        for (CPortalCell* cell : members) {
            cell->system = &system;
            // The box encloses the cells' spheres rather than their walls, which makes it somewhat
            // larger than the rooms.
            const Vec4 lo = Vec4SubXYZ(cell->sphere.centre,
                                       {cell->sphere.radius, cell->sphere.radius, cell->sphere.radius, 0});
            const Vec4 hi = Vec4AddXYZ(cell->sphere.centre,
                                       {cell->sphere.radius, cell->sphere.radius, cell->sphere.radius, 0});
            ExtendAabb(box, lo);
            ExtendAabb(box, hi);
        }
        system.box = box;
        const BoundingSphere s = AabbToBoundingSphere(box);
        system.sphere = {s.centre, s.radius, s.radius * s.radius};
        // This reference is held while more lists are added to the same container, which a deque
        // allows and a vector would not.
        auto& outer = portalArrays.emplace_back();
        for (CPortalCell* cell : members) {
            auto& list = portalArrays.emplace_back();
            // A door goes into the lists of both its cells, so that the walk can take it from
            // either side.
            for (CPortal* p : doors)
                if (p->cell1 == cell || p->cell2 == cell) list.push_back(p);
            cell->portals = list.data();
            cell->portalCount = uint32_t(list.size());
        }
        // A door with the outside on one side is listed for the system as well; this is how a
        // camera outside gets in.
        for (CPortal* p : doors)
            if (!p->cell1 || !p->cell2) outer.push_back(p);
        system.outerPortals = outer.data();
        system.outerPortalCount = uint32_t(outer.size());
        world.AddSystem(system);
        return &system;
    }

    // A solid box that hides what lies behind it, except the contained system; null means that it
    // belongs to no system. The returned pointer is what a test hands to RemoveOccluder.
    COccluder* Occluder(const Vec4& min, const Vec4& max, CPortalSystem* contained,
                        float activation = 50.0f) {
        auto& o = occluderStore.emplace_back();
        std::vector<Vec4>& v = store.points.emplace_back();
        for (uint32_t i = 0; i < 8; ++i)
            v.push_back(Corner(min, max, i));
        std::vector<MeshFace>& faces = store.meshFaces.emplace_back();
        for (int f = 0; f < 6; ++f) {
            std::vector<uint32_t>& w = store.words.emplace_back(Oriented(v.data(), kFaces[f], 4, kOut[f]));
            faces.push_back({4, w.data()});
        }
        o.hullVertices = v.data();
        o.hullVertexCount = 8;
        o.hullFaces = faces.data();
        o.hullFaceCount = 6;
        const BoundingSphere s = AabbToBoundingSphere({min, max});
        o.sphere = {s.centre, s.radius, s.radius * s.radius};
        o.containedSystem = contained;
        o.activationDistance = activation;
        world.AddOccluder(o);
        return &o;
    }

    // Puts the instance straight into the named cell, or outside for null, without looking the
    // cell up from the bounds as SetBounds does. The box is the cube around the sphere. Returns
    // null when the world has no instance left.
    CSceneryInstance* Instance(const Vec4& centre, float radius, CPortalCell* cell, uint32_t flags = 0,
                               int32_t cullMode = 1) {
        CSceneryInstance* instance = world.Allocate(nullptr, flags, cullMode, this);
        if (!instance) return nullptr;
        const Aabb box = {Vec4SubXYZ(centre, {radius, radius, radius, 0}),
                          Vec4AddXYZ(centre, {radius, radius, radius, 0})};
        world.Place(*instance, {{centre.x, centre.y, centre.z, 1}, radius}, box, cell);
        return instance;
    }

    // A camera at the eye looking along the direction (world up +Y).
    void Cull(const Vec4& eye, const Vec4& forward, float fov = 1.2f, bool frustumOnly = false) {
        // Builds the camera's axes from the view direction. The cross product with the up vector
        // vanishes for a view straight up or down, so the direction must not be vertical.
        const Vec4 z = Vec4NormalizedCopy(WithW(forward, 0));
        const Vec4 up = {0, 1, 0, 0};
        Vec4 x = Vec4NormalizedCopy(WithW(Vec3Cross(up, z), 0));
        const Vec4 y = WithW(Vec3Cross(z, x), 0);
        Mat44 camera = {{x, y, z, {eye.x, eye.y, eye.z, 1}}};
        frustumBuffer = {frustumBytes, sizeof(frustumBytes), 0};
        FrustumFromCamera(frustum, camera, fov, 1.0f, frustumBuffer);
        // The handedness of the side axis decides which way the side planes face: a point ahead is inside.
        if (!PointInsideConvex(frustum, WithW(Vec4AddXYZ(eye, z), 1))) {
            camera.r[0] = Vec4Scale(x, -1.0f);
            // Rewinds the buffer, so that the second frustum takes the place of the first instead
            // of following it in the 256 bytes.
            frustumBuffer.used = 0;
            FrustumFromCamera(frustum, camera, fov, 1.0f, frustumBuffer);
        }
        ASSERT_TRUE(PointInsideConvex(frustum, WithW(Vec4AddXYZ(eye, z), 1)));
        // The view record's own location is passed in, so a test can set its cell beforehand to
        // decide where the walk starts.
        world.CullView(0, frustum, world.ViewRecord(0).location, frustumOnly);
    }

    // Bit 0 belongs to view 0, the view that Cull uses; view 1 has bit 1, which is the value 2 in
    // the light view test.
    static bool Seen(const CSceneryInstance* i) { return (i->visible & 1) != 0; }
    static bool Seen(const CPortalCell* c) { return (c->visible & 1) != 0; }

    CPortalWorld world;
    ShapeStore store;
    std::deque<CPortalCell> cells;
    std::deque<CPortal> portalStore;
    std::deque<CPortalSystem> systemStore;
    std::deque<COccluder> occluderStore;
    std::deque<std::vector<CPortalCell*>> cellArrays;
    std::deque<std::vector<CPortal*>> portalArrays;
    // Backs the frustum that Cull builds. Being a member, it keeps that frustum usable after Cull
    // has returned, until the next call overwrites it.
    alignas(16) uint8_t frustumBytes[256] = {};
    BumpBuffer frustumBuffer;
    ConvexVolume frustum;
};

// Room A (x 0..4) and room B (x 4..8) joined by a door in the plane x = 4 (z 1.5..2.5, y 0..2).
struct TwoRooms {
    CPortalCell* a;
    CPortalCell* b;
    CPortal* door;
    CPortalSystem* system;
};

class TwoRoomTest : public PortalWalkTest {
  protected:
    void SetUp() override {
        PortalWalkTest::SetUp();
        // Room A reaches to 4.05, past the door's plane at 4, so that a camera slightly behind the
        // plane is still inside A. The case at 4.03 below depends on this overlap.
        rooms.a = Cell({0, 0, 0, 1}, {4.05f, 3, 4, 1});
        rooms.b = Cell({4, 0, 0, 1}, {8, 3, 4, 1});
        rooms.door = Portal({{4, 0, 1.5f, 1}, {4, 2, 1.5f, 1}, {4, 2, 2.5f, 1}, {4, 0, 2.5f, 1}}, rooms.a,
                            rooms.b, {-1, 0, 0, 0});
        rooms.system = System({rooms.a, rooms.b}, {rooms.door});
    }
    TwoRooms rooms;
};

TEST_F(TwoRoomTest, TheDoorInViewMarksTheFarRoomAndItsInstanceOnly) {
    CSceneryInstance* inA = Instance({0.4f, 1, 2, 1}, 0.2f, rooms.a);
    CSceneryInstance* throughDoor = Instance({7, 1, 2, 1}, 0.3f, rooms.b);
    // From x = 1 the door is 3 away and 0.5 wide to each side. At x = 7, twice as far, that opens
    // to 1, so the door shows z from 1 to 3, while this instance ends at 0.5.
    CSceneryInstance* besideDoor =
        Instance({7, 1, 0.3f, 1}, 0.2f, rooms.b);  // behind the wall beside the door
    Cull({1, 1, 2, 1}, {1, 0, 0, 0});
    EXPECT_TRUE(Seen(rooms.a));
    EXPECT_TRUE(Seen(rooms.b));
    EXPECT_TRUE(rooms.system->visible & 1);
    EXPECT_TRUE(Seen(throughDoor));
    EXPECT_FALSE(Seen(besideDoor)) << "only what the door's volume holds";
    // The room is marked, yet an instance in it is tested on its own.
    EXPECT_FALSE(Seen(inA)) << "behind the camera";
    EXPECT_EQ(world.Arena().used, 0u) << "every plane given back";
    // Shows that the walk did build a clipping volume, without which the check for returned planes
    // would prove nothing.
    EXPECT_GT(world.ArenaHighWater(), 0u);
}

TEST_F(TwoRoomTest, LookingAwayFromTheDoorLeavesTheFarRoomUnmarked) {
    Instance({7, 1, 2, 1}, 0.3f, rooms.b);
    Cull({3, 1, 2, 1}, {-1, 0, 0, 0});
    EXPECT_TRUE(Seen(rooms.a));
    EXPECT_FALSE(Seen(rooms.b));
}

// The camera in room A at a signed distance from the door's plane (positive: on A's side).
TEST_F(TwoRoomTest, TheDoorIsCrossedUpTo0Point02BehindItsPlaneAndUnclippedOnIt) {
    Instance({7, 1, 2, 1}, 0.3f, rooms.b);
    // Up to the limit the door is crossed. On the plane or slightly behind it the polygon is
    // nearly edge-on and gives no useful side planes, so the view is passed on unclipped; 0.03
    // behind, the door is not taken.
    struct Case {
        float behind;  // how far past the plane, into B's side
        bool crosses;
        bool clips;
    } cases[] = {{-0.5f, true, true},
                 {0.0005f, true, false},
                 {-0.0005f, true, false},
                 {0.01f, true, false},
                 {0.03f, false, false}};
    for (const Case& c : cases) {
        // A new world starts with a high-water mark of 0, which makes the mark tell whether this
        // one case used any planes.
        world.Destroy();
        Create(512, 64, 256);
        world.AddSystem(*rooms.system);
        // The system and its cells still hold the counts and lists of the world just destroyed, so
        // these are cleared before anything is registered again.
        rooms.system->instanceCount[0] = 0;
        for (auto* cell : {rooms.a, rooms.b})
            cell->lists[0] = {};
        Instance({7, 1, 2, 1}, 0.3f, rooms.b);
        // Just past the plane the camera is inside both rooms. Starting in A keeps the door
        // between the camera and room B.
        world.ViewRecord(0).location.cell = rooms.a;
        Cull({4 + c.behind, 1, 2, 1}, {1, 0, 0, 0});
        EXPECT_EQ(Seen(rooms.b), c.crosses) << "behind " << c.behind;
        // A mark still at 0 means that the door was crossed without a clipping volume being built.
        EXPECT_EQ(world.ArenaHighWater() > 0, c.clips) << "behind " << c.behind;
    }
}

TEST_F(PortalWalkTest, APortalSeenFromItsBackSwapsItsCells) {
    CPortalCell* a = Cell({0, 0, 0, 1}, {4, 3, 4, 1});
    CPortalCell* b = Cell({4, 0, 0, 1}, {8, 3, 4, 1});
    // Declared from B's side: cell 1 is B, its plane faces B.
    Portal({{4, 0, 1.5f, 1}, {4, 2, 1.5f, 1}, {4, 2, 2.5f, 1}, {4, 0, 2.5f, 1}}, b, a, {1, 0, 0, 0});
    System({a, b}, {&portalStore.back()});
    CSceneryInstance* far = Instance({7, 1, 2, 1}, 0.3f, b);
    // The camera stands on the back of the door's plane, in cell 2, so the walk has to lead to
    // cell 1 instead.
    Cull({1, 1, 2, 1}, {1, 0, 0, 0});
    EXPECT_TRUE(Seen(b));
    EXPECT_TRUE(Seen(far));
    EXPECT_EQ(world.Arena().used, 0u);
}

TEST_F(PortalWalkTest, ACycleOfPortalsEnds) {
    // Three rooms in a row, each joined to the next, and the last back to the first by a wide opening.
    CPortalCell* a = Cell({0, 0, 0, 1}, {4, 3, 4, 1});
    CPortalCell* b = Cell({4, 0, 0, 1}, {8, 3, 4, 1});
    CPortalCell* c = Cell({8, 0, 0, 1}, {12, 3, 4, 1});
    CPortal* ab = Portal({{4, 0, 0, 1}, {4, 3, 0, 1}, {4, 3, 4, 1}, {4, 0, 4, 1}}, a, b, {-1, 0, 0, 0});
    CPortal* bc = Portal({{8, 0, 0, 1}, {8, 3, 0, 1}, {8, 3, 4, 1}, {8, 0, 4, 1}}, b, c, {-1, 0, 0, 0});
    // Lies in the plane z = 0 along the whole row and closes the ring a, b, c, a, so a walk that
    // did not notice rooms already on its path could go round without end.
    CPortal* ca = Portal({{0, 0, 0, 1}, {0, 3, 0, 1}, {12, 3, 0, 1}, {12, 0, 0, 1}}, c, a, {0, 0, 1, 0});
    System({a, b, c}, {ab, bc, ca});
    CSceneryInstance* inC = Instance({10, 1, 2, 1}, 0.3f, c);
    // The wide angle brings the side opening into view together with the doors ahead.
    Cull({1, 1, 2, 1}, {1, 0, 0, 0}, 2.5f);
    EXPECT_TRUE(Seen(b));
    EXPECT_TRUE(Seen(c));
    EXPECT_TRUE(Seen(inC));
    // The marks are back at 0 once the walk has unwound; one left behind would carry over into the
    // next cull.
    EXPECT_EQ(a->visiting + b->visiting + c->visiting, 0);
    EXPECT_EQ(world.Arena().used, 0u);
}

TEST_F(TwoRoomTest, TooFewPlanesLeaveFarCellsUnmarked) {
    // A third room behind B, seen through two doors.
    CPortalCell* c = Cell({8, 0, 0, 1}, {12, 3, 4, 1});
    CPortal* bc = Portal({{8, 0, 1.5f, 1}, {8, 2, 1.5f, 1}, {8, 2, 2.5f, 1}, {8, 0, 2.5f, 1}}, rooms.b, c,
                         {-1, 0, 0, 0});
    // The system from SetUp is taken out first, because the new one contains the same two rooms
    // and gives them new door lists.
    world.RemoveSystem(*rooms.system);
    CPortalSystem* system = System({rooms.a, rooms.b, c}, {rooms.door, bc});
    (void)system;
    // 512 planes are enough for both doors; 8 are enough for the first but not for the second
    // behind it.
    for (uint32_t planes : {512u, 8u}) {
        world.Destroy();
        Create(planes, 64, 256);
        // The lists and the count below still describe the previous world and have to be empty
        // before the system is added again.
        for (auto* cell : {rooms.a, rooms.b, c})
            cell->lists[0] = {};
        systemStore.back().instanceCount[0] = 0;
        world.AddSystem(systemStore.back());
        Instance({11, 1, 2, 1}, 0.3f, c);
        Cull({1, 1, 2, 1}, {1, 0, 0, 0});
        EXPECT_TRUE(Seen(rooms.b)) << planes;
        // Running out of planes is no error: the walk stops at the second door, room B stays
        // marked and the arena still returns to 0.
        EXPECT_EQ(Seen(c), planes == 512u) << planes;
        EXPECT_EQ(world.Arena().used, 0u);
    }
}

// A hut (one cell) standing outside, with one outer door facing the camera.
class OutsideTest : public PortalWalkTest {
  protected:
    // For x = 0 the cell spans x 0 to 4 and its door x 1 to 3. Cells are appended to huts in the
    // order of the calls, so huts[1] is the second hut made.
    CPortalSystem* Hut(float x, uint32_t doorProps = 0) {
        CPortalCell* cell = Cell({x, 0, 0, 1}, {x + 4, 3, 4, 1});
        // The door in the hut's front wall (z = 4), facing the outside (+z), cell 1 the outside.
        CPortal* door = Portal({{x + 1, 0, 4, 1}, {x + 3, 0, 4, 1}, {x + 3, 2, 4, 1}, {x + 1, 2, 4, 1}},
                               nullptr, cell, {0, 0, 1, 0}, doorProps);
        CPortalSystem* system = System({cell}, {door});
        huts.push_back(cell);
        return system;
    }
    std::vector<CPortalCell*> huts;
};

TEST_F(OutsideTest, FromOutsideTheDoorInViewMarksTheHut) {
    Hut(0);
    CSceneryInstance* inside = Instance({2, 1, 2, 1}, 0.3f, huts[0]);
    CSceneryInstance* outside = Instance({2, 1, 8, 1}, 0.3f, nullptr);
    CSceneryInstance* behind = Instance({2, 1, 14, 1}, 0.3f, nullptr);
    Cull({2, 1, 12, 1}, {0, 0, -1, 0});
    EXPECT_TRUE(Seen(huts[0]));
    EXPECT_TRUE(Seen(inside));
    EXPECT_TRUE(Seen(outside));
    EXPECT_FALSE(Seen(behind));
    EXPECT_EQ(world.Arena().used, 0u);
}

TEST_F(OutsideTest, AHutWithoutInstancesIsNoCandidate) {
    Hut(0);
    // This camera marks the hut in the test before. Here no instance is registered in the system,
    // so it is passed over although its door is in view.
    Cull({2, 1, 12, 1}, {0, 0, -1, 0});
    EXPECT_FALSE(Seen(huts[0]));
    EXPECT_EQ(systemStore.back().visible, 0);
}

TEST_F(OutsideTest, AnOccluderHidesOtherSystemsButNeverItsOwn) {
    CPortalSystem* hut = Hut(0);
    Instance({2, 1, 2, 1}, 0.3f, huts[0]);
    // A wall between the camera and the hut.
    COccluder* wall = Occluder({-5, -1, 6, 1}, {9, 6, 7, 1}, nullptr);
    // The wall's near side, 5 from the camera, reaches 7 to each side of it. At the hut's front, 8
    // away, that shadow has widened to 11.2, so the hut from x 0 to 4 lies well within it.
    Cull({2, 1, 12, 1}, {0, 0, -1, 0});
    EXPECT_FALSE(Seen(huts[0])) << "hidden behind the wall";
    EXPECT_EQ(wall->shadow.planeCount, 0u) << "the shadow volume is given back";
    // Without this the wall would go on hiding the hut and the second half would test nothing.
    world.RemoveOccluder(*wall);
    // The hut's own hull does not hide its inside.
    Occluder({0, 0, 0, 1}, {4, 3, 4, 1}, hut);
    // The hull encloses the door and the room, so the hut stays visible only because the occluder
    // names it as its contained system.
    Cull({2, 1, 12, 1}, {0, 0, -1, 0});
    EXPECT_TRUE(Seen(huts[0]));
    EXPECT_EQ(world.Arena().used, 0u);
}

TEST_F(OutsideTest, AHullHidesAnotherHutButNothingBeyondItsActivationDistance) {
    Hut(0);
    Instance({2, 1, 2, 1}, 0.3f, huts[0]);
    // This hut stands off to the side and matters as the owner of the hull: the hull then belongs
    // to a system other than hut 0 and may hide hut 0.
    CPortalSystem* front = Hut(20);  // a second system whose hull stands in front of the first
    Instance({22, 1, 2, 1}, 0.3f, huts[1]);
    // The camera is 5 from the hull's near side, which is within 50 but beyond 0.1, so the same
    // hull hides the hut in the first round and is ignored in the second.
    for (float activation : {50.0f, 0.1f}) {
        COccluder* hull = Occluder({-2, -1, 5, 1}, {6, 6, 7, 1}, front, activation);
        Cull({2, 1, 12, 1}, {0, 0, -1, 0});
        EXPECT_EQ(Seen(huts[0]), activation < 1.0f) << activation;
        world.RemoveOccluder(*hull);
    }
}

TEST_F(OutsideTest, ALinkingDoorWalksOtherSystemsThroughTheirLinkingDoorsOnly) {
    // The camera inside hut 0, looking out through its linking door towards hut 1, whose plain door and
    // linking door both face it; an instance outside is not marked by a linking walk.
    Hut(0, CPortal::kLinking);
    Instance({2, 1, 2, 1}, 0.3f, huts[0]);
    CPortalCell* far = Cell({0, 0, 20, 1}, {4, 3, 24, 1});
    // The one door of the far hut. It starts with props 0 and is switched to linking below, so the
    // two culls differ in nothing else.
    CPortal* plain =
        Portal({{1, 0, 20, 1}, {3, 0, 20, 1}, {3, 2, 20, 1}, {1, 2, 20, 1}}, nullptr, far, {0, 0, -1, 0});
    System({far}, {plain});
    CSceneryInstance* inFar = Instance({2, 1, 22, 1}, 0.3f, far);
    CSceneryInstance* outside = Instance({2, 1, 10, 1}, 0.3f, nullptr);
    Cull({2, 1, 1, 1}, {0, 0, 1, 0});
    EXPECT_FALSE(Seen(far)) << "a plain door is not taken by a linking walk";
    EXPECT_FALSE(Seen(inFar));
    EXPECT_FALSE(Seen(outside));
    // Made linking, the far hut's door is walked.
    plain->props = CPortal::kLinking;
    Cull({2, 1, 1, 1}, {0, 0, 1, 0});
    EXPECT_TRUE(Seen(far));
    EXPECT_TRUE(Seen(inFar));
    // Still unmarked: a linking walk passes from system to system and leaves out the instances
    // standing between them.
    EXPECT_FALSE(Seen(outside));
}

TEST_F(OutsideTest, ThroughAPlainDoorTheOutsideIsMarked) {
    Hut(0);
    Instance({2, 1, 2, 1}, 0.3f, huts[0]);
    CSceneryInstance* outside = Instance({2, 1, 10, 1}, 0.3f, nullptr);
    // The door is 3 from the camera and 1 wide to each side. At z = 10, 9 away, it shows x from -1
    // to 5, far short of this instance at 12.
    CSceneryInstance* besides = Instance({12, 1, 10, 1}, 0.3f, nullptr);  // outside the door's volume
    Cull({2, 1, 1, 1}, {0, 0, 1, 0});
    EXPECT_TRUE(Seen(outside));
    EXPECT_FALSE(Seen(besides));
    // Counts the marked and the unmarked instance alike: both must be back in the unplaced list
    // after the walk, or the next cull would miss them.
    EXPECT_EQ(world.ViewRecord(0).unplaced.count, 2u) << "pending instances go home";
}

TEST_F(OutsideTest, TheFlatCullMarksWholeSystemsInView) {
    Hut(0);
    CSceneryInstance* inside = Instance({2, 1, 2, 1}, 0.3f, huts[0]);
    // The last argument asks for the flat cull. The view direction still counts, so a hut behind
    // the camera stays unmarked.
    Cull({2, 1, 12, 1}, {0, 0, 1, 0}, 1.2f, true);  // looking away
    EXPECT_FALSE(Seen(inside));
    Cull({2, 1, 12, 1}, {0, 0, -1, 0}, 1.2f, true);
    EXPECT_TRUE(Seen(inside));
    EXPECT_TRUE(Seen(huts[0]));
}

// ---- Registration --------------------------------------------------------------------------------------

TEST_F(TwoRoomTest, AnInstanceStraddlingTheDoorIsInBothCellsAndDrawnOnce) {
    CSceneryInstance* instance = world.Allocate(nullptr, 0, 1, this);
    ASSERT_NE(instance, nullptr);
    const Sphere sphere = {{4, 1, 2, 1}, 0.4f};
    // The box runs from 3.6 to 4.4 across the door's plane at 4, so SetBounds has to find both
    // rooms by itself.
    world.SetBounds(*instance, sphere, {{3.6f, 0.6f, 1.6f, 1}, {4.4f, 1.4f, 2.4f, 1}}, nullptr);
    EXPECT_EQ(instance->registrationCount, 2u);
    EXPECT_EQ(rooms.a->lists[0].count, 1u);
    EXPECT_EQ(rooms.b->lists[0].count, 1u);
    Cull({7, 1, 2, 1}, {-1, 0, 0, 0});
    EXPECT_TRUE(Seen(instance));
    EXPECT_TRUE(SubmitMain(*instance));
    // Being registered in two cells must not lead to two draws; the first submission claims the
    // instance for the frame.
    EXPECT_FALSE(SubmitMain(*instance)) << "once a frame";
    // Release takes the instance out of both cells and returns its registrations; Free then gives
    // back the instance itself. The checks between them see the state after Release alone.
    world.Release(*instance);
    EXPECT_EQ(rooms.a->lists[0].count + rooms.b->lists[0].count, 0u);
    EXPECT_EQ(rooms.system->instanceCount[0], 0u);
    EXPECT_EQ(world.RegistrationsInUse(), 0u);
    world.Free(instance);
}

TEST_F(TwoRoomTest, MovableInstancesReRegisterAcrossTheDoorOnly) {
    // Runs once with the movable flag and once without, since the two differ in the last move
    // only.
    for (const uint32_t flags : {uint32_t(kSceneryMovable), 0u}) {
        CSceneryInstance* instance = world.Allocate(nullptr, flags, 1, this);
        auto box = [](float x) { return Aabb{{x - 0.2f, 0.8f, 1.8f, 1}, {x + 0.2f, 1.2f, 2.2f, 1}}; };
        world.SetBounds(*instance, {{1, 1, 2, 1}, 0.2f}, box(1), nullptr);
        ASSERT_EQ(instance->registrations->location.cell, rooms.a);
        world.SetBounds(*instance, {{2, 1, 2, 1}, 0.2f}, box(2), nullptr);
        EXPECT_EQ(instance->registrations->location.cell, rooms.a);
        // The move from x = 2 to x = 6 crosses into room B. The movable instance follows; the
        // other keeps the registration from its first bounds, though its bounds have changed.
        world.SetBounds(*instance, {{6, 1, 2, 1}, 0.2f}, box(6), nullptr);
        EXPECT_EQ(instance->registrations->location.cell, flags ? rooms.b : rooms.a) << flags;
        // The old registration is replaced, not added to.
        EXPECT_EQ(instance->registrationCount, 1u);
        world.Release(*instance);
        world.Free(instance);
    }
}

TEST_F(TwoRoomTest, AGlobalInstanceNeverEntersACellAndIsTestedEachCull) {
    CSceneryInstance* global = world.Allocate(nullptr, kSceneryGlobal, 1, this);
    world.SetBounds(*global, {{2, 1, 2, 1}, 0.2f}, {{1.8f, 0.8f, 1.8f, 1}, {2.2f, 1.2f, 2.2f, 1}}, nullptr);
    // Even naming a cell outright leaves a global instance out of it, and the second registration
    // must not enter it twice in the list checked below.
    world.Place(*global, {{2, 1, 2, 1}, 0.2f}, {{1.8f, 0.8f, 1.8f, 1}, {2.2f, 1.2f, 2.2f, 1}}, rooms.a);
    EXPECT_EQ(rooms.a->lists[0].count, 0u);
    EXPECT_EQ(world.ViewRecord(0).always.count, 1u);
    Cull({0.5f, 1, 2, 1}, {1, 0, 0, 0});
    EXPECT_TRUE(Seen(global));
    // Turning the camera round clears the bit, which shows that a global instance is still tested
    // against the view.
    Cull({0.5f, 1, 2, 1}, {-1, 0, 0, 0});
    EXPECT_FALSE(Seen(global));
    world.Release(*global);
    EXPECT_EQ(world.ViewRecord(0).always.count, 0u);
}

TEST_F(TwoRoomTest, CullMode2IsDrawnUnmarked) {
    CSceneryInstance* always = Instance({7, 1, 0.3f, 1}, 0.2f, rooms.b, 0, CSceneryInstance::kCullAlways);
    Cull({3, 1, 2, 1}, {-1, 0, 0, 0});
    // The mark stays clear because the instance is out of view, and submission must accept it all
    // the same. Code that looks at the mark alone would lose such instances.
    EXPECT_FALSE(Seen(always));
    EXPECT_TRUE(SubmitMain(*always));
}

TEST_F(PortalWalkTest, AFullPoolGivesNoInstance) {
    world.Destroy();
    // Room for a single instance: the second request returns null rather than making the pool
    // grow, so callers have to check.
    Create(512, 1, 16);
    EXPECT_NE(world.Allocate(nullptr, 0, 1, nullptr), nullptr);
    EXPECT_EQ(world.Allocate(nullptr, 0, 1, nullptr), nullptr);
}

TEST_F(TwoRoomTest, UnregisteringTheLastInstanceOfASystemClearsItsBits) {
    CSceneryInstance* instance = Instance({7, 1, 2, 1}, 0.3f, rooms.b);
    Cull({1, 1, 2, 1}, {1, 0, 0, 0});
    ASSERT_TRUE(Seen(rooms.b));
    // Releasing the last instance clears the marks at once. An empty system is no candidate in a
    // cull, so a later cull could not be relied on to clear them.
    world.Release(*instance);
    EXPECT_EQ(rooms.system->visible, 0);
    EXPECT_FALSE(Seen(rooms.b));
}

TEST_F(TwoRoomTest, EvictingACellLeavesItsInstancesUnplaced) {
    CSceneryInstance* instance = Instance({7, 1, 2, 1}, 0.3f, rooms.b);
    // The registration survives the eviction: it moves to the unplaced list and its cell becomes
    // null, so the instance no longer refers to the cell.
    world.EvictCell(*rooms.b);
    EXPECT_EQ(rooms.b->lists[0].count, 0u);
    EXPECT_EQ(world.ViewRecord(0).unplaced.count, 1u);
    EXPECT_EQ(instance->registrations->location.cell, nullptr);
}

TEST_F(TwoRoomTest, CollectCellsByWalkFindsTheCellsAVolumeReaches) {
    Instance({7, 1, 2, 1}, 0.3f, rooms.b);  // a candidate system holds instances
    Cull({1, 1, 2, 1}, {1, 0, 0, 0});
    CPlaceList places;
    CPortalLocation location;
    // Starts from a location without a cell and uses the frustum left by the cull above, so the
    // walk has to find room A for itself and lists it first.
    world.CollectCellsByWalk(location, frustum, places);
    // Stops the test before cells[0] is read from a list that is too short. A larger count is
    // accepted.
    ASSERT_GE(places.count, 2u);
    EXPECT_EQ(places.cells[0], rooms.a);
    bool hasB = false;
    for (uint32_t i = 0; i < places.count; ++i)
        hasB = hasB || places.cells[i] == rooms.b;
    EXPECT_TRUE(hasB);
    EXPECT_EQ(world.Arena().used, 0u);
}

TEST(LodDistances, LevelsSwitchAtTheSquaredScaledDistance) {
    // The distance is scaled first and then squared: 10 times 1.5 is 15, and 15 squared is 225.
    // The result can be compared with a squared distance, without a root.
    EXPECT_FLOAT_EQ(LodSwitchDistanceSq(10.0f, 1.0f), 100.0f);
    EXPECT_FLOAT_EQ(LodSwitchDistanceSq(10.0f, 1.5f), 225.0f);
    EXPECT_FLOAT_EQ(LodSwitchDistanceSq(0.0f, 2.0f), 0.0f);
}

TEST(StaticObjects, AKind3BankLeavesOutObjectsPresentInBothUnlessInProductionMode) {
    // The one combination that disables an object. Each check below changes a single argument of
    // it, which is enough to keep the object.
    EXPECT_TRUE(StaticObjectDisabled(3, true, false));
    EXPECT_FALSE(StaticObjectDisabled(3, true, true));
    EXPECT_FALSE(StaticObjectDisabled(3, false, false));
    EXPECT_FALSE(StaticObjectDisabled(2, true, false));
}

}  // namespace

namespace {

class RecordingTarget final : public CViewTarget {
  public:
    void Draw(CSceneryInstance& instance) override { drawn.push_back(&instance); }
    // Keeps the order of the draws, which the test compares; the instances remain the world's.
    std::vector<CSceneryInstance*> drawn;
};

// A light view (view 1) draws what its cull marked, once each, without the excluded instances, and grows
// its bounds record by each drawn box.
TEST_F(TwoRoomTest, ALightViewDrawsEachMarkedInstanceOnceWithoutTheExcludedOnes) {
    constexpr uint32_t kLight = kSceneryLightView | kSceneryViewOne;
    CSceneryInstance* inA = Instance({1, 1, 2, 1}, 0.2f, rooms.a, kLight);
    CSceneryInstance* excludedInA = Instance({2, 1, 2, 1}, 0.2f, rooms.a, kLight);
    CSceneryInstance* inB = Instance({7, 1, 2, 1}, 0.3f, rooms.b, kLight);
    // Straddling the door: registered in both rooms.
    CSceneryInstance* straddling = world.Allocate(nullptr, kLight | kSceneryMovable, 1, this);
    ASSERT_NE(straddling, nullptr);
    world.SetBounds(*straddling, {{4, 1, 2, 1}, 0.4f}, {{3.6f, 0.6f, 1.6f, 1}, {4.4f, 1.4f, 2.4f, 1}},
                    nullptr);
    ASSERT_EQ(straddling->registrationCount, 2u);
    // The marks of view 1 are set by hand in place of a cull, so that submission is tested by
    // itself.
    for (CSceneryInstance* i : {inA, excludedInA, inB, straddling})
        i->visible |= 2;
    // The view's cull marked the system and room A only.
    rooms.system->visible |= 2;
    rooms.a->visible |= 2;
    PooledList exclusion;
    // The list's nodes come from the pool made in SetUp, so Add can return null when that pool is
    // used up.
    ASSERT_NE(exclusion.Add(excludedInA), nullptr);
    CBoundsRecord bounds;
    RecordingTarget target;
    target.bounds = &bounds;
    // Room B is not marked, so inB is left out despite its own mark; the straddling instance is
    // reached through room A.
    EXPECT_EQ(SubmitView(world, 1, target, &exclusion), 2u);
    EXPECT_EQ(target.drawn, (std::vector<CSceneryInstance*>{inA, straddling}));
    ASSERT_TRUE(bounds.valid);
    // The drawn boxes start at 1 - 0.2 = 0.8 and end at the straddling instance's 4.4. Had inB
    // been drawn, the maximum would be 7.3.
    EXPECT_FLOAT_EQ(bounds.box.min.x, 0.8f);
    EXPECT_FLOAT_EQ(bounds.box.max.x, 4.4f);
    // Room B marked too: the straddling instance was drawn already in this view.
    rooms.b->visible |= 2;
    // Empties the recording but not the instances' own memory of having been drawn in this view,
    // so the second submission yields inB alone.
    target.drawn.clear();
    EXPECT_EQ(SubmitView(world, 1, target, &exclusion), 1u);
    EXPECT_EQ(target.drawn, (std::vector<CSceneryInstance*>{inB}));
    // Being excluded does not count as being drawn, so the instance is still due once the
    // exclusion is lifted.
    EXPECT_EQ(SubmitView(world, 1, target, nullptr), 1u) << "the excluded one, once no longer excluded";
    exclusion.Clear();
}

}  // namespace
