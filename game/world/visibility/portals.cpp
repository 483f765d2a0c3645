/*
 * Loads occluders, cells, portals and portal systems from resource records, links them, and keeps
 * track of which scenery instance stands where. Load stores geometry and ids, Bind turns ids into
 * pointers, and Activate and Deactivate enter systems and occluders in the world's lists and take
 * them out. Portals must be bound before their system, whose Bind sorts them by their cell
 * pointers. The world hands out instances, records and containers from fixed pools through free
 * lists. A record holds one place and a list node per view; RegisterPlace and UnregisterPlace keep
 * nodes, counts and location in step.
 */
#include "game/world/visibility/portals.h"

#include <cstdio>

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/platform/oxlib.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/array_data.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/banks/type_table.h"
#include "game/world/visibility/portal_helpers.h"

namespace {

constexpr int32_t kOccluderTable = TypeTableIndex("Occluder");
// The Bind methods cast what FindTypeObject returns for these tables without a check, so an index
// and the class it is cast to must stay a pair.
constexpr int32_t kCellTable = TypeTableIndex("PortalCell");
constexpr int32_t kPortalTable = TypeTableIndex("Portal");
constexpr int32_t kSystemTable = TypeTableIndex("PortalSystem");

// Default-constructs the items in the bank's memory. Callers treat null as an empty array and set
// their count to zero with it.
template <class T>
T* ArenaArray(CResourceBank* bank, size_t count) {
    // The upper limit of 1048576 items also catches negative counts: -1 cast to size_t is a huge
    // number and gives null.
    if (count == 0 || count > (size_t{1} << 20)) return nullptr;
    T* items = static_cast<T*>(ArenaAllocAligned(bank, sizeof(T) * count, alignof(T)));
    if (!items) return nullptr;
    for (size_t i = 0; i < count; ++i)
        new (items + i) T();
    return items;
}

// Vertex i starts at byte i * 16, so vertex 3 at byte 48. The copy puts no alignment demand on the
// source, and the fourth float is replaced by 1.
Vec4 ReadVertex(const uint8_t* words, int32_t i) {
    Vec4 v;
    std::memcpy(&v, words + size_t(i) * 16, sizeof(v));
    v.w = 1.0f;
    return v;
}

// A convex shape: "Vertices_" (four floats a vertex, read in place) and "Primitives", each with its own
// "Vertices_" indices; the face array from the bank's memory.
void ReadShape(ConvexShape& shape, CResourceBank* bank, const oxXMBNode& node) {
    shape = {};
    const oxXMBNode vertices = node.GetChildByName("Vertices_");
    // Four words make a vertex and a remainder is dropped: 10 words give 2 vertices.
    shape.vertexCount = shape.vertexCapacity = WordArrayCount(vertices) / 4;
    shape.vertices = WordArrayData(vertices);
    const oxXMBNode primitives = node.GetChildByName("Primitives");
    const int32_t n = ArrayElementCount(primitives);
    shape.faces = ArenaArray<ConvexFace>(bank, size_t(n > 0 ? n : 0));
    // The count follows the allocation, so a failed array leaves a shape without faces and the
    // loop does not run.
    shape.faceCount = shape.faceCapacity = shape.faces ? n : 0;
    for (int32_t i = 0; i < shape.faceCount; ++i) {
        const oxXMBNode indices = primitives.GetArrayItem(i).GetChildByName("Vertices_");
        shape.faces[i].indexCount = shape.faces[i].indexCapacity = WordArrayCount(indices);
        // The face borrows these words, so the shape can be used only as long as the record's data
        // stays in memory.
        shape.faces[i].indices = WordArrayData(indices);
    }
}

// The sphere of a record: "pos" and "radius".
BoundingSphere ReadSphere(const oxXMBNode& node, const char* key) {
    return ReadBoundingSphere(node.GetChildByName(key));
}

// A polygon from a convex shape's first face, copied to aligned arrays: false (and an empty polygon) when
// the face is missing, names a vertex the shape does not have, or has more points than a clip takes.
bool CopyPolygon(CResourceBank* bank, const oxXMBNode& node, CPortalPolygon& out, const char* what) {
    out = {};
    ConvexShape shape;
    ReadShape(shape, bank, node);
    // Face 0 alone makes the polygon; further faces of the shape are ignored.
    if (shape.faceCount < 1 || shape.faces[0].indexCount < 3) return false;
    const ConvexFace& face = shape.faces[0];
    // The count is at least 3 here, so the cast to unsigned cannot wrap.
    if (uint32_t(face.indexCount) > kMaxPortalPoints) {
        ObjectLog().Error("%s: a polygon of %d points (at most %u)\n", what, face.indexCount,
                          kMaxPortalPoints);
        return false;
    }
    // The whole vertex array is copied, not just the points the face uses, so the face's indices
    // stay valid unchanged.
    out.vertices = ArenaArray<Vec4>(bank, size_t(shape.vertexCount));
    out.indices = ArenaArray<uint32_t>(bank, size_t(face.indexCount));
    if (!out.vertices || !out.indices) {
        out = {};
        return false;
    }
    for (int32_t i = 0; i < shape.vertexCount; ++i)
        out.vertices[i] = ReadVertex(shape.vertices, i);
    for (int32_t i = 0; i < face.indexCount; ++i) {
        uint32_t index;
        std::memcpy(&index, face.indices + size_t(i) * 4, 4);
        // The index is unsigned, so a stored -1 reads as 4294967295 and is refused by the same
        // test.
        if (index >= uint32_t(shape.vertexCount)) {
            ObjectLog().Error("%s: a polygon names vertex %u of %d\n", what, index, shape.vertexCount);
            out = {};
            return false;
        }
        out.indices[i] = index;
    }
    // The counts are set once all indices have passed, so a polygon with a count has usable
    // arrays.
    out.vertexCount = uint32_t(shape.vertexCount);
    out.indexCount = uint32_t(face.indexCount);
    return true;
}

}  // namespace

// ---- Records -------------------------------------------------------------------------------------------

void COccluder::Load(CResourceBank* owner, const oxXMBNode& node) {
    ReadNameAndHash(owner, node);
    sphere = ReadSphere(node, "BoundingSphere");
    containedSystemId = IdChild(node, "ContainedSystem");
    activationDistance = XmbReadFloat(node, "ActivationDistance", 50.0f);
    ConvexShape hull;
    ReadShape(hull, owner, node.GetChildByName("ConvexHull"));
    // The counts stay zero until the last face has been checked. The early returns below therefore
    // leave an occluder without a hull, even where the arrays are already allocated.
    hullVertexCount = 0;
    hullFaceCount = 0;
    if (hull.vertexCount <= 0 || hull.faceCount <= 0) return;
    if (uint32_t(hull.vertexCount) > kMaxOccluderPoints) {
        ObjectLog().Error("Occluder %s: a hull of %d points (at most %u): not used\n", name, hull.vertexCount,
                          kMaxOccluderPoints);
        return;
    }
    hullVertices = ArenaArray<Vec4>(owner, size_t(hull.vertexCount));
    hullFaces = ArenaArray<MeshFace>(owner, size_t(hull.faceCount));
    if (!hullVertices || !hullFaces) return;
    for (int32_t i = 0; i < hull.vertexCount; ++i)
        hullVertices[i] = ReadVertex(hull.vertices, i);
    for (int32_t f = 0; f < hull.faceCount; ++f) {
        const ConvexFace& face = hull.faces[f];
        // A count of zero or below already gives null here; the test that follows also turns away
        // faces of one or two points.
        auto* indices = ArenaArray<uint32_t>(owner, size_t(face.indexCount));
        if (face.indexCount < 3 || !indices) {
            ObjectLog().Error("Occluder %s: face %d has fewer than three points: not used\n", name, f);
            return;
        }
        for (int32_t i = 0; i < face.indexCount; ++i) {
            std::memcpy(&indices[i], face.indices + size_t(i) * 4, 4);
            if (indices[i] >= uint32_t(hull.vertexCount)) {
                ObjectLog().Error("Occluder %s: face %d names vertex %u of %d: not used\n", name, f,
                                  indices[i], hull.vertexCount);
                return;
            }
        }
        hullFaces[f] = {uint32_t(face.indexCount), indices};
    }
    hullVertexCount = uint32_t(hull.vertexCount);
    hullFaceCount = uint32_t(hull.faceCount);
}

// Just forgets the arrays: their memory belongs to the bank and is not freed here.
void COccluder::Clear() {
    hullVertices = nullptr;
    hullFaces = nullptr;
    hullVertexCount = hullFaceCount = 0;
}

void COccluder::Bind() {
    containedSystem =
        static_cast<CPortalSystem*>(CResourceBank::FindTypeObject(bank, kSystemTable, containedSystemId));
}

void COccluder::Activate() {
    PortalWorld().AddOccluder(*this);
}

void COccluder::Deactivate() {
    PortalWorld().RemoveOccluder(*this);
}

void CPortalCell::Load(CResourceBank* owner, const oxXMBNode& node) {
    ReadNameAndHash(owner, node);
    sphere = ReadSphere(node, "BSphere");
    const oxXMBNode array = node.GetChildByName("ConvexMeshes");
    const int32_t n = ArrayElementCount(array);
    meshes = ArenaArray<ConvexShape>(owner, size_t(n > 0 ? n : 0));
    // A cell may consist of several convex shapes, which together make up its space. Without the
    // array the cell has none and holds no point.
    meshCount = meshes ? n : 0;
    for (int32_t i = 0; i < meshCount; ++i)
        ReadShape(meshes[i], owner, array.GetArrayItem(i));
}

void CPortalCell::Clear() {
    // The shapes' faces are cleared while the mesh array can still be reached.
    for (int32_t i = 0; i < meshCount; ++i)
        ClearConvexShapeFaces(meshes[i]);
    meshes = nullptr;
    meshCount = 0;
}

// Moves the cell's instances to the unplaced lists, since their records would otherwise keep
// pointing at a cell that has gone out of use.
void CPortalCell::Deactivate() {
    PortalWorld().EvictCell(*this);
}

// The sphere test throws out distant points before the costlier plane tests: with a radiusSq of
// 25, a point 6 units from the centre gives 36 and fails. After that, one shape around the point
// is enough.
bool CPortalCell::ContainsPoint(const Vec4& point) const {
    const Vec4 d = Vec4SubXYZ(point, sphere.centre);
    if (Vec4DotXYZ(d, d) > sphere.radiusSq) return false;
    Vec4 p = point;
    p.w = 1.0f;
    // A shape without faces is passed over and does not count as holding the point.
    for (int32_t i = 0; i < meshCount; ++i)
        if (meshes[i].faceCount > 0 && PointInsideConvexShape(p, meshes[i])) return true;
    return false;
}

void CPortal::Load(CResourceBank* owner, const oxXMBNode& node) {
    ReadNameAndHash(owner, node);
    sphere = ReadSphere(node, "BoundingSphere");
    props = ReadXmbInt(node, "PortalProps", 0);
    cell1Id = IdChild(node, "Cell1");
    cell2Id = IdChild(node, "Cell2");
    char what[96];
    std::snprintf(what, sizeof(what), "Portal %s", name);
    // This says only that the polygon could be read; Bind can still set valid to 0 when the points
    // give no plane.
    valid = CopyPolygon(owner, node.GetChildByName("NGone"), polygon, what) ? 1 : 0;
}

void CPortal::Clear() {
    polygon = {};
    valid = 0;
}

void CPortal::Bind() {
    // A side that stays null stands for the outside, and the system's Bind files the portal under
    // its outer portals.
    cell1 = static_cast<CPortalCell*>(CResourceBank::FindTypeObject(bank, kCellTable, cell1Id));
    cell2 = static_cast<CPortalCell*>(CResourceBank::FindTypeObject(bank, kCellTable, cell2Id));
    if (polygon.indexCount < 3) {
        valid = 0;
        return;
    }
    // The first three points define the plane for the whole polygon. The test below compares the
    // normal's squared length with 0.5: a unit normal gives 1 and a zero one 0, and the negated
    // comparison also turns away NaN.
    plane = PlaneFromTriangle(polygon.vertices[polygon.indices[0]], polygon.vertices[polygon.indices[1]],
                              polygon.vertices[polygon.indices[2]]);
    // Three points on one line give no plane: such a portal is never crossed.
    if (!(plane.nx * plane.nx + plane.ny * plane.ny + plane.nz * plane.nz > 0.5f)) valid = 0;
}

void CPortal::Unbind() {
    cell1 = cell2 = nullptr;
}

void CPortalSystem::Load(CResourceBank* owner, const oxXMBNode& node) {
    ReadNameAndHash(owner, node);
    sphere = ReadSphere(node, "BoundingSphere");
    const oxXMBNode boxNode = node.GetChildByName("AABBox");
    // Sets w to 1 for both corners; the loop writes x, y and z by index, which relies on the three
    // floats lying next to each other in that order.
    box.min = box.max = {0, 0, 0, 1};
    for (int i = 0; i < 3; ++i) {
        (&box.min.x)[i] = boxNode.GetChildByName("min").GetArrayItem(i).GetFloat();
        (&box.max.x)[i] = boxNode.GetChildByName("max").GetArrayItem(i).GetFloat();
    }
    const oxXMBNode portalArray = node.GetChildByName("Portals");
    const oxXMBNode cellArray = node.GetChildByName("Cells");
    const int32_t np = ArrayElementCount(portalArray), nc = ArrayElementCount(cellArray);
    portalIds = ArenaArray<uint64_t>(owner, size_t(np > 0 ? np : 0));
    cellIds = ArenaArray<uint64_t>(owner, size_t(nc > 0 ? nc : 0));
    // A count is kept only together with its array, so a failed allocation reads as an empty list.
    portalCount = portalIds ? uint32_t(np) : 0;
    cellCount = cellIds ? uint32_t(nc) : 0;
    for (uint32_t i = 0; i < portalCount; ++i)
        portalIds[i] = portalArray.GetArrayItem(int32_t(i)).GetUInt64();
    for (uint32_t i = 0; i < cellCount; ++i)
        cellIds[i] = cellArray.GetArrayItem(int32_t(i)).GetUInt64();
}

void CPortalSystem::Clear() {
    portalIds = cellIds = nullptr;
    portalCount = cellCount = 0;
}

// Works in two passes over the portals: the first counts how many each cell and the outside get,
// the second fills arrays of that size. The cells are claimed before either pass, because both
// recognise their own cells by the system pointer.
void CPortalSystem::Bind() {
    portals = ArenaArray<CPortal*>(bank, portalCount);
    cells = ArenaArray<CPortalCell*>(bank, cellCount);
    if (portalCount && !portals) portalCount = 0;
    if (cellCount && !cells) cellCount = 0;
    for (uint32_t i = 0; i < cellCount; ++i) {
        cells[i] = static_cast<CPortalCell*>(CResourceBank::FindTypeObject(bank, kCellTable, cellIds[i]));
        if (cells[i]) {
            cells[i]->system = this;
            // Starts from zero so that binding again does not add to an earlier count.
            cells[i]->portalCount = 0;
        }
    }
    outerPortalCount = 0;
    for (uint32_t i = 0; i < portalCount; ++i) {
        portals[i] = static_cast<CPortal*>(CResourceBank::FindTypeObject(bank, kPortalTable, portalIds[i]));
        CPortal* p = portals[i];
        if (!p) continue;
        // A portal between two cells of this system counts once for each. One from a cell to the
        // outside counts for that cell and as an outer portal, and one with both sides null counts
        // twice as outer. A side in another system counts for neither.
        for (CPortalCell* side : {p->cell1, p->cell2}) {
            if (side && side->system == this)
                ++side->portalCount;
            else if (!side)
                ++outerPortalCount;
        }
    }
    outerPortals = ArenaArray<CPortal*>(bank, outerPortalCount);
    if (!outerPortals) outerPortalCount = 0;
    for (uint32_t i = 0; i < cellCount; ++i) {
        CPortalCell* cell = cells[i];
        if (!cell) continue;
        // The count gives the array's size and then restarts at zero as the write position. The
        // second pass makes the same tests as the first, so it writes no more entries than were
        // counted.
        cell->portals = ArenaArray<CPortal*>(bank, cell->portalCount);
        if (!cell->portals) cell->portalCount = 0;
        cell->portalCount = 0;  // filled below
    }
    uint32_t outer = 0;
    for (uint32_t i = 0; i < portalCount; ++i) {
        CPortal* p = portals[i];
        if (!p) continue;
        for (CPortalCell* side : {p->cell1, p->cell2}) {
            if (side && side->system == this && side->portals)
                side->portals[side->portalCount++] = p;
            else if (!side && outer < outerPortalCount)
                outerPortals[outer++] = p;
        }
    }
    // Keeps the number really written.
    outerPortalCount = outer;
}

// The ids and their counts stay, so Bind can rebuild the links. Deactivate has to come first:
// RemoveSystem reaches the cells through the array dropped here, and UnregisterPlace lowers the
// instance counts through the cell's system pointer.
void CPortalSystem::Unbind() {
    for (uint32_t i = 0; i < cellCount; ++i)
        if (cells && cells[i]) {
            cells[i]->system = nullptr;
            cells[i]->portals = nullptr;
            cells[i]->portalCount = 0;
        }
    portals = nullptr;
    cells = nullptr;
    outerPortals = nullptr;
    outerPortalCount = 0;
}

void CPortalSystem::Activate() {
    PortalWorld().AddSystem(*this);
}

void CPortalSystem::Deactivate() {
    PortalWorld().RemoveSystem(*this);
}

// The point must lie in both the sphere and the box; points exactly on a box face count as inside.
bool CPortalSystem::ContainsPoint(const Vec4& point) const {
    const Vec4 d = Vec4SubXYZ(point, sphere.centre);
    if (Vec4DotXYZ(d, d) > sphere.radiusSq) return false;
    return point.x >= box.min.x && point.y >= box.min.y && point.z >= box.min.z && point.x <= box.max.x &&
           point.y <= box.max.y && point.z <= box.max.z;
}

// Where cells overlap, the first in array order wins. The system must be bound, because Unbind
// drops the cell array but leaves cellCount as it was.
CPortalCell* CPortalSystem::FindCell(const Vec4& point) const {
    if (!ContainsPoint(point)) return nullptr;
    for (uint32_t i = 0; i < cellCount; ++i)
        if (cells[i] && cells[i]->ContainsPoint(point)) return cells[i];
    return nullptr;
}

// Returns false only when the list is full; a place that is already there counts as success if
// unique is set.
bool CPlaceList::Add(CPortalCell* cell, CVisibilityContainer* container, bool unique) {
    // A cell is the place: the container only counts outside every cell.
    if (cell) container = nullptr;
    // The container has been dropped for a cell by now, so cell A with a container and cell A
    // without one are the same place.
    if (unique)
        for (uint32_t i = 0; i < count; ++i)
            if (cells[i] == cell && containers[i] == container) return true;
    // A full list keeps what it has. The search for duplicates runs first, so a known place still
    // gets true.
    if (count >= kMaxCollectedPlaces) {
        PortalWorld().ReportLimit("more than 32 places for one object");
        return false;
    }
    cells[count] = cell;
    containers[count] = container;
    ++count;
    return true;
}

// The object has to fit entirely, by sphere and by box. In a container of radius 10, an object of
// radius 3 fits at distance 7, since 7 + 3 is 10, but not at distance 8.
bool CVisibilityContainer::Holds(const Sphere& objectSphere, const Aabb& objectBox) const {
    const Vec4 d = Vec4SubXYZ(objectSphere.centre, sphere.centre);
    if (SqrtF(Vec4DotXYZ(d, d)) + objectSphere.radius > sphere.radius) return false;
    return objectBox.min.x >= box.min.x && objectBox.min.y >= box.min.y && objectBox.min.z >= box.min.z &&
           objectBox.max.x <= box.max.x && objectBox.max.y <= box.max.y && objectBox.max.z <= box.max.z;
}

// ---- The world -------------------------------------------------------------------------------------------

CPortalWorld& PortalWorld() {
    // Constructed on the first call, so it does not depend on the order in which sources
    // initialise their globals.
    static CPortalWorld world;
    return world;
}

// The buffer works as a stack: releasing lowers its fill level without looking at where the planes
// lie. Volumes that share it must be released in reverse order; with 6 and then 4 planes stored,
// releasing the second leaves 6.
void ReleaseVolumePlanes(ConvexVolume& volume) {
    if (volume.buffer && volume.planeCount > 0) {
        const size_t bytes = size_t(volume.planeCount) * sizeof(Plane);
        // Stops at zero, since the unsigned subtraction would otherwise wrap to a huge fill level.
        volume.buffer->used = volume.buffer->used >= bytes ? volume.buffer->used - bytes : 0;
    }
    // With planeCount at zero, a second release leaves the buffer alone.
    volume.planeCount = 0;
    volume.planes = nullptr;
    volume.farDistance = kNoFarDistance;
    volume.boundingSphere = nullptr;
}

// Replaces whatever an earlier call built. It either sets up all the pools or leaves the world
// empty and returns false.
bool CPortalWorld::Create(const Limits& limits) {
    Destroy();
    const size_t bytes = size_t(limits.planes) * sizeof(Plane);
    // aligned_alloc wants a size that is a multiple of the alignment, so 40 bytes become 48. A
    // request for zero planes still takes 16 bytes, so a null base can only mean failure.
    arena_.base = static_cast<uint8_t*>(std::aligned_alloc(16, bytes ? (bytes + 15) & ~size_t(15) : 16));
    arena_.capacity = arena_.base ? bytes : 0;
    arena_.used = 0;
    // A limit of zero still allocates one element, but it stays out of the free list because the
    // capacity is zero.
    instances_ = new (std::nothrow) CSceneryInstance[limits.instances ? limits.instances : 1];
    records_ = new (std::nothrow) CPortalRegistration[limits.registrations ? limits.registrations : 1];
    containers_ = new (std::nothrow) CVisibilityContainer[limits.containers ? limits.containers : 1];
    // The capacities are still zero here, so Destroy can clean up a partly built set: it walks no
    // containers, and freeing null does nothing.
    if (!arena_.base || !instances_ || !records_ || !containers_) {
        Destroy();
        return false;
    }
    instanceCapacity_ = limits.instances;
    recordCapacity_ = limits.registrations;
    // Pushing from the back leaves element 0 at the head: three slots give the order 0, 1, 2. The
    // free lists start out null because Destroy has reset them.
    for (uint32_t i = instanceCapacity_; i-- > 0;) {
        instances_[i].nextFree = freeInstances_;
        freeInstances_ = &instances_[i];
    }
    for (uint32_t i = recordCapacity_; i-- > 0;) {
        records_[i].next = freeRecords_;
        freeRecords_ = &records_[i];
    }
    containerCapacity_ = limits.containers;
    for (uint32_t i = containerCapacity_; i-- > 0;) {
        containers_[i].nextFree = freeContainers_;
        freeContainers_ = &containers_[i];
    }
    return true;
}

void CPortalWorld::Destroy() {
    for (View& view : views_) {
        view.location = {};
        // The nodes go back to the shared pool (a pool that has gone already only forgets them).
        view.unplaced.Clear();
        view.always.Clear();
    }
    std::free(arena_.base);
    arena_ = {};
    arenaHighWater_ = 0;
    // The lists must be cleared while the container array still exists.
    if (containers_)
        for (uint32_t i = 0; i < containerCapacity_; ++i)
            for (PooledList& list : containers_[i].lists)
                list.Clear();
    delete[] containers_;
    containers_ = freeContainers_ = firstRoot_ = lastRoot_ = nullptr;
    containerCapacity_ = containersUsed_ = rootCount_ = 0;
    delete[] instances_;
    delete[] records_;
    instances_ = freeInstances_ = nullptr;
    records_ = freeRecords_ = nullptr;
    instanceCapacity_ = instancesUsed_ = recordCapacity_ = registrationsUsed_ = 0;
    // The records stay with their banks; they only leave the lists.
    while (CPortalSystem* system = systems_.head) {
        // RemoveSystem is not used here because it would evict the cells, and that reads instances
        // deleted above. Clearing the flag lets AddSystem take the system in again later.
        system->registered = false;
        systems_.Remove(system);
    }
    while (COccluder* occluder = occluders_.head) {
        occluder->registered = false;
        occluders_.Remove(occluder);
    }
    reportedLimits_ = 0;
}

void CPortalWorld::ReportLimit(const char* what) {
    // One line per kind of limit: the text's address tells them apart well enough for a handful.
    const uint32_t bit = 1u << (reinterpret_cast<uintptr_t>(what) >> 3 & 31);
    if (reportedLimits_ & bit) return;
    reportedLimits_ |= bit;
    ObjectLog().Error("Portal world: %s; the walk stops at the limit\n", what);
}

// The flag makes a second call do nothing; linking the same system twice would break the list,
// whose links run through the system itself.
void CPortalWorld::AddSystem(CPortalSystem& system) {
    if (system.registered) return;
    system.registered = true;
    systems_.PushFront(&system);
}

void CPortalWorld::RemoveSystem(CPortalSystem& system) {
    if (!system.registered) return;
    system.registered = false;
    systems_.Remove(&system);
    // Instances in these cells move to the unplaced lists. As the last one of a view leaves,
    // UnregisterPlace also clears the system's visible bit for that view.
    for (uint32_t i = 0; i < system.cellCount; ++i)
        if (system.cells && system.cells[i]) EvictCell(*system.cells[i]);
}

void CPortalWorld::AddOccluder(COccluder& occluder) {
    if (occluder.registered) return;
    occluder.registered = true;
    occluders_.PushFront(&occluder);
}

// No instance is filed under an occluder, so leaving the list is all there is to do.
void CPortalWorld::RemoveOccluder(COccluder& occluder) {
    if (!occluder.registered) return;
    occluder.registered = false;
    occluders_.Remove(&occluder);
}

// Takes one view's bit out of the system, its cells and the instances listed there, and leaves the
// other views alone: for view 1 the mask is 253, which clears the value 2.
void CPortalWorld::ClearSystemView(CPortalSystem& system, uint32_t view) {
    const uint8_t mask = uint8_t(~(1u << view));
    system.visible &= mask;
    for (uint32_t i = 0; i < system.cellCount; ++i) {
        CPortalCell* cell = system.cells ? system.cells[i] : nullptr;
        if (!cell) continue;
        cell->visible &= mask;
        for (PooledListNode* n = cell->lists[view].head; n; n = n->next) {
            auto* instance = static_cast<CSceneryInstance*>(n->object);
            instance->visible &= mask;
            instance->submitted &= mask;
        }
    }
}

void CPortalWorld::EvictCell(CPortalCell& cell) {
    for (uint32_t v = 0; v < kPortalViews; ++v) {
        // The head is read anew each time, because moving an instance frees this node and may free
        // its nodes in the other views' lists as well.
        while (PooledListNode* n = cell.lists[v].head) {
            auto* instance = static_cast<CSceneryInstance*>(n->object);
            bool moved = false;
            for (CPortalRegistration* r = instance->registrations; r; r = r->next) {
                if (r->location.cell != &cell) continue;
                // Unregistering has to come first, as RegisterPlace overwrites the nodes and the
                // location needed to find the old lists. Neither call touches r->next, so the loop
                // can go on.
                UnregisterPlace(*instance, *r);
                RegisterPlace(*instance, *r, nullptr);
                moved = true;
            }
            // A node whose record is lost cannot stay: it leaves the list.
            if (!moved) {
                cell.lists[v].Unlink(n);
                FreeListNode(n);
            }
        }
    }
}

// Returns null when the pool is empty; callers then leave the instance with fewer places or none.
CPortalRegistration* CPortalWorld::TakeRecord() {
    CPortalRegistration* record = freeRecords_;
    if (!record) return nullptr;
    freeRecords_ = record->next;
    *record = {};
    ++registrationsUsed_;
    return record;
}

// The record must be unregistered and out of its instance's chain beforehand: the reset forgets
// its list nodes, and next serves both the chain and the free list.
void CPortalWorld::FreeRecord(CPortalRegistration* record) {
    *record = {};
    record->next = freeRecords_;
    freeRecords_ = record;
    --registrationsUsed_;
}

// Expects a record that holds no nodes, as its node pointers are overwritten. The instance enters
// one list for each view in its mask: the cell's if there is a cell, else the container's, else
// the unplaced list.
void CPortalWorld::RegisterPlace(CSceneryInstance& instance, CPortalRegistration& record, CPortalCell* cell,
                                 CVisibilityContainer* container) {
    if (cell) container = nullptr;
    record.location.cell = cell;
    record.location.container = container;
    record.instance = &instance;
    // containerCount is the number of this instance's records placed in containers; homeContainer
    // is the first of them and stays until it is cleared.
    if (container) {
        ++instance.containerCount;
        if (!instance.homeContainer) instance.homeContainer = container;
    }
    for (uint32_t v = 0; v < kPortalViews; ++v) {
        record.nodes[v] = nullptr;
        if (!(instance.viewMask >> v & 1)) continue;
        if (cell) {
            record.nodes[v] = cell->lists[v].Add(&instance);
            // Counted only when a node was obtained, because UnregisterPlace lowers the count once
            // for each node it finds. If the two disagreed, the system could reach zero while
            // instances remain.
            if (record.nodes[v] && cell->system) ++cell->system->instanceCount[v];
        } else if (container) {
            record.nodes[v] = container->lists[v].Add(&instance);
            if (record.nodes[v]) AddContainerCounts(container, v, 1);
        } else {
            record.nodes[v] = views_[v].unplaced.Add(&instance);
        }
    }
}

// A container's count covers its whole subtree, so a change goes up through all its ancestors: an
// instance added to a child of a root raises both by one. A null start, as with a root's parent,
// does nothing.
void CPortalWorld::AddContainerCounts(CVisibilityContainer* from, uint32_t view, int32_t delta) {
    for (CVisibilityContainer* node = from; node; node = node->parent)
        node->counts[view] = uint32_t(int32_t(node->counts[view]) + delta);
}

// The container comes back filled in but not yet in the tree; AddContainer puts it there.
CVisibilityContainer* CPortalWorld::TakeContainer(const BoundingSphere& sphere, const Aabb& box) {
    CVisibilityContainer* node = freeContainers_;
    if (!node) {
        ReportLimit("no visibility container left");
        return nullptr;
    }
    freeContainers_ = node->nextFree;
    *node = {};
    node->sphere = sphere;
    node->box = box;
    ++containersUsed_;
    return node;
}

// Goes down from the roots, taking the first node at each level that holds the object. Once inside
// a node it does not return to that node's siblings, so with overlapping containers the list order
// decides. The last node entered is the answer, or null if no root fits.
CVisibilityContainer* CPortalWorld::FindContainer(const Sphere& objectSphere, const Aabb& objectBox) const {
    CVisibilityContainer* found = nullptr;
    for (CVisibilityContainer* node = firstRoot_; node;) {
        if (!node->Holds(objectSphere, objectBox)) {
            node = node->nextSibling;
            continue;
        }
        found = node;
        node = node->firstChild;
    }
    return found;
}

// Appends the node at the end of its parent's children, or of the roots when parent is null; the
// two references let the same code serve both lists.
void CPortalWorld::LinkContainer(CVisibilityContainer& node, CVisibilityContainer* parent) {
    CVisibilityContainer*& first = parent ? parent->firstChild : firstRoot_;
    CVisibilityContainer*& last = parent ? parent->lastChild : lastRoot_;
    node.parent = parent;
    node.nextSibling = nullptr;
    node.prevSibling = last;
    if (last)
        last->nextSibling = &node;
    else
        first = &node;
    last = &node;
    if (parent)
        ++parent->childCount;
    else
        ++rootCount_;
    // The node brings the counts of its own subtree, so the new ancestors must take them on. This
    // matters when ReleaseContainer links children that already hold instances.
    for (uint32_t v = 0; v < kPortalViews; ++v)
        if (node.counts[v]) AddContainerCounts(parent, v, int32_t(node.counts[v]));
}

void CPortalWorld::UnlinkContainer(CVisibilityContainer& node) {
    CVisibilityContainer* parent = node.parent;
    // The ancestors lose the whole subtree's counts, which has to happen while node.parent is
    // still set.
    for (uint32_t v = 0; v < kPortalViews; ++v)
        if (node.counts[v]) AddContainerCounts(parent, v, -int32_t(node.counts[v]));
    CVisibilityContainer*& first = parent ? parent->firstChild : firstRoot_;
    CVisibilityContainer*& last = parent ? parent->lastChild : lastRoot_;
    if (node.prevSibling)
        node.prevSibling->nextSibling = node.nextSibling;
    else
        first = node.nextSibling;
    if (node.nextSibling)
        node.nextSibling->prevSibling = node.prevSibling;
    else
        last = node.prevSibling;
    if (parent)
        --parent->childCount;
    else
        --rootCount_;
    // The node's own children stay attached; ReleaseContainer relies on that to find them new
    // parents.
    node.parent = node.prevSibling = node.nextSibling = nullptr;
}

// Hangs the node under the deepest container found to hold it. Containers already in the tree are
// not moved below the new one, so larger ones have to be added first to get the nesting.
void CPortalWorld::AddContainer(CVisibilityContainer& node) {
    const Sphere sphere = {node.sphere.centre, node.sphere.radius};
    LinkContainer(node, FindContainer(sphere, node.box));
}

void CPortalWorld::ReleaseContainer(CVisibilityContainer& node) {
    // Unlinking comes first so that FindContainer cannot return this node again. With 2 instances
    // of its own and 3 in a child, the ancestors lose 5; the child and the refiled instances then
    // add theirs wherever they land.
    UnlinkContainer(node);
    // The children find their place again in the tree without this node.
    while (CVisibilityContainer* child = node.firstChild) {
        // The next child is taken before LinkContainer overwrites the sibling links.
        node.firstChild = child->nextSibling;
        child->parent = child->prevSibling = child->nextSibling = nullptr;
        const Sphere sphere = {child->sphere.centre, child->sphere.radius};
        LinkContainer(*child, FindContainer(sphere, child->box));
    }
    node.lastChild = nullptr;
    node.childCount = 0;
    // Its instances lose this place and are filed where their bounds now put them.
    for (uint32_t v = 0; v < kPortalViews; ++v) {
        while (PooledListNode* n = node.lists[v].head) {
            auto* instance = static_cast<CSceneryInstance*>(n->object);
            bool moved = false;
            for (CPortalRegistration* r = instance->registrations; r; r = r->next) {
                if (r->location.container != &node) continue;
                UnregisterPlace(*instance, *r);
                // UnregisterPlace clears the home only with the last container place. If other
                // places remain, it has to be cleared here, or the instance would keep pointing at
                // the released node; RegisterPlace then fills it again if a container is found.
                if (instance->homeContainer == &node) instance->homeContainer = nullptr;
                // Only the container tree is searched, not the cells; without a match the instance
                // goes to the unplaced lists.
                RegisterPlace(*instance, *r, nullptr, FindContainer(instance->sphere, instance->box));
                moved = true;
            }
            if (!moved) {
                node.lists[v].Unlink(n);
                FreeListNode(n);
            }
        }
    }
    node = {};
    node.nextFree = freeContainers_;
    freeContainers_ = &node;
    --containersUsed_;
}

// Undoes RegisterPlace, and also the entry that Allocate makes for a global instance. The record
// itself stays in the instance's chain for reuse, or for the caller to free.
void CPortalWorld::UnregisterPlace(CSceneryInstance& instance, CPortalRegistration& record) {
    CPortalCell* cell = record.location.cell;
    const bool global = (instance.displayFlags & kSceneryGlobal) != 0;
    for (uint32_t v = 0; v < kPortalViews; ++v) {
        PooledListNode* node = record.nodes[v];
        if (!node) continue;
        record.nodes[v] = nullptr;
        // Has to be tested first: a global instance's record has an empty location and would
        // otherwise be taken for an unplaced one.
        if (global) {
            views_[v].always.Unlink(node);
        } else if (cell) {
            cell->lists[v].Unlink(node);
            // The test for more than zero keeps the unsigned count from wrapping. When the last
            // instance of a view leaves, the system's bits for that view are cleared, so nothing
            // stays marked visible in an empty system.
            if (cell->system && cell->system->instanceCount[v] > 0 && --cell->system->instanceCount[v] == 0)
                ClearSystemView(*cell->system, v);
        } else if (CVisibilityContainer* container = record.location.container) {
            container->lists[v].Unlink(node);
            AddContainerCounts(container, v, -1);
        } else {
            views_[v].unplaced.Unlink(node);
        }
        // The node goes back to the pool after its list has let go of it.
        FreeListNode(node);
    }
    // Places in cells do not take part in this count. The home is dropped with the last container
    // place, even if it named another container.
    if (record.location.container && instance.containerCount > 0 && --instance.containerCount == 0)
        instance.homeContainer = nullptr;
    // From here on the old place is forgotten, so callers must compare it with the new one before
    // they call this.
    record.location.cell = nullptr;
    record.location.container = nullptr;
}
