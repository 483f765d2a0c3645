/*
 * Turns a mesh image into a navigation library mesh and answers point, segment and trace tests on
 * it. Load reads the image into parameters and tiles, passes each tile through ValidateMeshTile,
 * gives the mesh a copy of those accepted, and makes the query last. The tests need that query and
 * answer false without it. TestSegment and Trace share Cast, which first finds the mesh point
 * nearest the start and then casts a ray from there.
 */
#include "engine/ai/nav/ai_mesh.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <DetourAlloc.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include "engine/ai/ai_log.h"
#include "engine/ai/nav/path_data_format.h"
#include "engine/platform/oxlib.h"

namespace Kaim {

namespace {

constexpr int kQueryNodes = 2048;

// Rounds up to the next multiple of 4, as the library pads the sections of a tile: 12 stays 12, 13
// becomes 16.
int Align4(int x) {
    return (x + 3) & ~3;
}

bool Finite(const float* v, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// Installed together with MeshFree by Load, so that what the library allocates here carries the
// header Free looks for. The lifetime hint is not used.
void* MeshAlloc(size_t size, dtAllocHint) {
    return Allocate(size);
}
void MeshFree(void* block) {
    Free(block);
}

// The format may take two strings at most, so callers turn numbers such as a tile's key into text
// first.
void LogLine(bool error, const char* format, const char* a, const char* b) {
    if (oxLogChannel* log = LogChannel()) {
        if (error)
            log->Error(format, a, b);
        else
            log->Message(format, a, b);
    }
}

}  // namespace

// The checks build on each other: header and counts first, then the exact size, then the contents
// of the sections. A later step indexes with values an earlier one has bounded, so the order must
// be kept.
bool ValidateMeshTile(const uint8_t* data, size_t size) {
    if (!data || size < sizeof(dtMeshHeader)) return false;
    dtMeshHeader h;
    // Copied out, here and for the records below, because the bytes given need not be aligned for
    // the struct.
    std::memcpy(&h, data, sizeof(h));
    if (h.magic != DT_NAVMESH_MAGIC || h.version != DT_NAVMESH_VERSION) return false;
    const int counts[] = {h.polyCount,       h.vertCount,      h.maxLinkCount, h.detailMeshCount,
                          h.detailVertCount, h.detailTriCount, h.bvNodeCount,  h.offMeshConCount};
    // The cap also keeps the section sizes below within int: 65536 vertices of 12 bytes make
    // 786432.
    for (int c : counts)
        if (c < 0 || c > (1 << 16)) return false;
    if (h.detailMeshCount != h.polyCount) {
        // The detail mesh covers the ground polygons, which come before the off-mesh ones.
        if (h.detailMeshCount != h.offMeshBase) return false;
    }
    // Ground polygons come first and off-mesh ones fill the rest: with 10 polygons and 2
    // connections the base must be 8, and the detail count either 8 or 10.
    if (h.offMeshBase < 0 || h.offMeshBase + h.offMeshConCount != h.polyCount) return false;
    if (!Finite(h.bmin, 3) || !Finite(h.bmax, 3) || !std::isfinite(h.bvQuantFactor)) return false;
    const int64_t need = int64_t{Align4(sizeof(dtMeshHeader))} + Align4(sizeof(float) * 3 * h.vertCount) +
                         Align4(sizeof(dtPoly) * h.polyCount) + Align4(sizeof(dtLink) * h.maxLinkCount) +
                         Align4(sizeof(dtPolyDetail) * h.detailMeshCount) +
                         Align4(sizeof(float) * 3 * h.detailVertCount) + Align4(4 * h.detailTriCount) +
                         Align4(sizeof(dtBVNode) * h.bvNodeCount) +
                         Align4(sizeof(dtOffMeshConnection) * h.offMeshConCount);
    // An exact match, so both a cut-off tile and one with trailing bytes are refused. From here on
    // the section pointers are known to lie within the data.
    if (need != static_cast<int64_t>(size)) return false;
    const uint8_t* p = data + Align4(sizeof(dtMeshHeader));
    const auto* verts = reinterpret_cast<const float*>(p);
    p += Align4(sizeof(float) * 3 * h.vertCount);
    const uint8_t* polys = p;
    p += Align4(sizeof(dtPoly) * h.polyCount);
    p += Align4(sizeof(dtLink) * h.maxLinkCount);
    const uint8_t* details = p;
    p += Align4(sizeof(dtPolyDetail) * h.detailMeshCount);
    const auto* detailVerts = reinterpret_cast<const float*>(p);
    p += Align4(sizeof(float) * 3 * h.detailVertCount);
    const uint8_t* detailTris = p;
    p += Align4(4 * h.detailTriCount);
    const uint8_t* bv = p;
    p += Align4(sizeof(dtBVNode) * h.bvNodeCount);
    const uint8_t* offMesh = p;
    for (int i = 0; i < 3 * h.vertCount; ++i) {
        float f;
        std::memcpy(&f, reinterpret_cast<const uint8_t*>(verts) + 4 * i, 4);
        if (!std::isfinite(f)) return false;
    }
    for (int i = 0; i < 3 * h.detailVertCount; ++i) {
        float f;
        std::memcpy(&f, reinterpret_cast<const uint8_t*>(detailVerts) + 4 * i, 4);
        if (!std::isfinite(f)) return false;
    }
    // Links are the library's own, rebuilt when the tile is added: their count only has to hold them.
    int64_t linksNeeded = 0;
    for (int i = 0; i < h.polyCount; ++i) {
        dtPoly poly;
        std::memcpy(&poly, polys + sizeof(dtPoly) * i, sizeof(poly));
        const bool offMeshPoly = poly.getType() == DT_POLYTYPE_OFFMESH_CONNECTION;
        // An off-mesh polygon is a link between two points, so two vertices do; a ground polygon
        // needs at least a triangle.
        if (poly.vertCount > DT_VERTS_PER_POLYGON || poly.vertCount < (offMeshPoly ? 2 : 3)) return false;
        // The type must agree with the position, because later steps tell the two kinds apart by
        // index as well as by type.
        if (offMeshPoly != (i >= h.offMeshBase)) return false;
        for (int k = 0; k < poly.vertCount; ++k) {
            if (poly.verts[k] >= h.vertCount) return false;
            // Neighbours count from 1: 0 is an edge without one, 5 means polygon 4, and
            // DT_EXT_LINK marks an edge on the tile's border.
            const unsigned short nei = poly.neis[k];
            // An inner neighbour lies in the tile and is another polygon: one that names itself would
            // walk the library's ray cast round in circles.
            if (!(nei & DT_EXT_LINK) && nei != 0 && (nei - 1 >= h.polyCount || nei - 1 == i)) return false;
            linksNeeded += nei ? 4 : 0;
        }
    }
    (void)linksNeeded;
    // The library's ray cast walks from polygon to polygon through shared edges until the ray leaves the
    // last one, with no bound on its steps: the walk ends only because each polygon is convex and each
    // inner edge is the same edge, reversed, in the neighbour it names. A baked tile always is; a damaged
    // one could send the walk back and forth for good.
    auto polyAt = [&](int i) {
        dtPoly poly;
        std::memcpy(&poly, polys + sizeof(dtPoly) * i, sizeof(poly));
        return poly;
    };
    auto vertex = [&](int v, float* out) {
        std::memcpy(out, reinterpret_cast<const uint8_t*>(verts) + 12 * v, 12);
    };
    // A second pass, since an edge may name a later polygon: the first pass has by now checked the
    // vertex counts and indices of them all.
    for (int i = 0; i < h.polyCount; ++i) {
        const dtPoly poly = polyAt(i);
        if (poly.getType() != DT_POLYTYPE_GROUND) continue;
        const int n = poly.vertCount;
        // The direction of the first real corner; later corners must turn the same way. Corners on
        // a straight line give 0 and are passed over.
        int turn = 0;
        for (int k = 0; k < n; ++k) {
            float a[3], b[3], c[3];
            vertex(poly.verts[k], a);
            vertex(poly.verts[(k + 1) % n], b);
            vertex(poly.verts[(k + 2) % n], c);
            // The turn at b seen in the x-z plane; height plays no part. For (0,0), (1,0), (1,1)
            // it is 1*1 - 0*0 = 1, a positive turn. Doubles keep the products of large coordinates
            // from overflowing.
            const double cross =
                (double(b[0]) - a[0]) * (double(c[2]) - b[2]) - (double(b[2]) - a[2]) * (double(c[0]) - b[0]);
            const int sign = cross > 0.0 ? 1 : cross < 0.0 ? -1 : 0;
            if (sign != 0 && turn != 0 && sign != turn) return false;
            if (sign != 0) turn = sign;
        }
        for (int k = 0; k < n; ++k) {
            const unsigned short nei = poly.neis[k];
            if (nei == 0 || (nei & DT_EXT_LINK)) continue;
            const dtPoly other = polyAt(nei - 1);
            if (other.getType() != DT_POLYTYPE_GROUND) return false;
            // If polygon 2 runs 3 to 7 along this edge and names polygon 4, polygon 4 must have an
            // edge from 7 to 3 whose neighbour entry is 3.
            const unsigned short a = poly.verts[k], b = poly.verts[(k + 1) % n];
            bool shared = false;
            for (int m = 0; m < other.vertCount && !shared; ++m)
                shared = other.neis[m] == i + 1 && other.verts[m] == b &&
                         other.verts[(m + 1) % other.vertCount] == a;
            if (!shared) return false;
        }
    }
    for (int i = 0; i < h.detailMeshCount; ++i) {
        dtPolyDetail d;
        std::memcpy(&d, details + sizeof(dtPolyDetail) * i, sizeof(d));
        dtPoly poly;
        std::memcpy(&poly, polys + sizeof(dtPoly) * i, sizeof(poly));
        // Detail record i belongs to polygon i. The sums are taken in 64 bits so that a huge base
        // cannot wrap round to a small one.
        if (int64_t{d.vertBase} + d.vertCount > h.detailVertCount) return false;
        if (int64_t{d.triBase} + d.triCount > h.detailTriCount) return false;
        // The library's nearest point on a polygon walks its detail triangles' outer edges and reads the
        // closest one it found: a ground polygon without a triangle or without an outer edge gives it none.
        bool outerEdge = false;
        for (int t = 0; t < d.triCount; ++t) {
            const uint8_t* tri = detailTris + 4 * (d.triBase + t);
            for (int k = 0; k < 3; ++k) {
                // Indices below the polygon's vertex count name its own corners, those above its
                // detail vertices: with 4 corners and 2 detail vertices, 0 to 5 are valid.
                if (tri[k] >= poly.vertCount + d.vertCount) return false;
                // The fourth byte holds two flag bits for each edge: 0x04 marks edge 1 as an outer
                // one.
                if (((tri[3] >> (2 * k)) & 0x3) == DT_DETAIL_EDGE_BOUNDARY) outerEdge = true;
            }
        }
        if (poly.getType() == DT_POLYTYPE_GROUND && !outerEdge) return false;
    }
    for (int i = 0; i < h.bvNodeCount; ++i) {
        dtBVNode node;
        // A negative index is the distance to skip when the box is missed: node 3 with -5 goes on
        // at node 8, which is allowed when there are at least 8 nodes, 8 itself being the end.
        std::memcpy(&node, bv + sizeof(dtBVNode) * i, sizeof(node));
        // A leaf names its polygon; an escape index jumps forward, never past the end.
        if (node.i >= 0 ? node.i >= h.polyCount : int64_t{i} - node.i > h.bvNodeCount) return false;
    }
    for (int i = 0; i < h.offMeshConCount; ++i) {
        dtOffMeshConnection con;
        std::memcpy(&con, offMesh + sizeof(dtOffMeshConnection) * i, sizeof(con));
        // Connection i must point at the i-th polygon after the base. The position holds both end
        // points, hence six floats.
        if (con.poly != h.offMeshBase + i || !Finite(con.pos, 6) || !std::isfinite(con.rad)) return false;
    }
    return true;
}

CAiMeshData::~CAiMeshData() {
    Clear();
}

// Returns to the state before any Load, except for loadFlag, which is kept. The query refers to
// the mesh, so it is freed first. Safe to repeat, as the pointers are reset.
void CAiMeshData::Clear() {
    if (query_) dtFreeNavMeshQuery(query_);
    if (mesh_) dtFreeNavMesh(mesh_);
    query_ = nullptr;
    mesh_ = nullptr;
    tiles_ = 0;
    refused_ = 0;
}

// A refused tile does not fail the load: the result is true even when no tile was taken, so
// TileCount and RefusedTiles tell how much of the mesh is there.
bool CAiMeshData::Load(const uint8_t* data, size_t size, const char* name) {
    Clear();
    // The library's blocks live in the middleware's memory.
    dtAllocSetCustom(&MeshAlloc, &MeshFree);
    CDmsParams params;
    std::vector<CDmsTile> tiles;
    std::string why;
    if (!ReadDms(data, size, &params, &tiles, &why)) {
        LogLine(true, "AI mesh %s: refused (%s)\n", name, why.c_str());
        return false;
    }
    dtNavMeshParams p{};
    std::memcpy(p.orig, params.origin, sizeof(p.orig));
    p.tileWidth = params.tileWidth;
    p.tileHeight = params.tileHeight;
    p.maxTiles = static_cast<int>(params.maxTiles);
    // The same limit of 65536 that ValidateMeshTile sets for the polygons of one tile.
    p.maxPolys = static_cast<int>(params.maxPolys > (1u << 16) ? (1u << 16) : params.maxPolys);
    mesh_ = dtAllocNavMesh();
    if (!mesh_ || dtStatusFailed(mesh_->init(&p))) {
        LogLine(true, "AI mesh %s: refused (%s)\n", name, "its parameters do not make a mesh");
        Clear();
        return false;
    }
    for (const CDmsTile& tile : tiles) {
        const std::string key = std::to_string(tile.key);
        if (!ValidateMeshTile(tile.data.data(), tile.data.size())) {
            LogLine(true, "AI mesh %s: tile %s refused (damaged)\n", name, key.c_str());
            ++refused_;
            continue;
        }
        // The mesh keeps the tile's bytes and writes its links into them, while the vector they
        // came in ends with this call.
        auto* copy = static_cast<unsigned char*>(dtAlloc(tile.data.size(), DT_ALLOC_PERM));
        if (!copy) {
            ++refused_;
            continue;
        }
        std::memcpy(copy, tile.data.data(), tile.data.size());
        // DT_TILE_FREE_DATA makes the mesh the owner of the copy, but only on success; after a
        // failure it is still ours to free.
        if (dtStatusFailed(
                mesh_->addTile(copy, static_cast<int>(tile.data.size()), DT_TILE_FREE_DATA, 0, nullptr))) {
            dtFree(copy);
            LogLine(true, "AI mesh %s: tile %s refused (the mesh does not take it)\n", name, key.c_str());
            ++refused_;
            continue;
        }
        ++tiles_;
    }
    // Made last: Loaded goes by the query, so a load that stopped earlier never counts as loaded.
    query_ = dtAllocNavMeshQuery();
    if (!query_ || dtStatusFailed(query_->init(mesh_, kQueryNodes))) {
        Clear();
        return false;
    }
    return true;
}

// Leaves onMesh untouched when the answer is false.
bool CAiMeshData::TestPoint(const CMeshVec& point, CMeshVec* onMesh) const {
    if (!query_) return false;
    const float centre[3] = {point.x, point.y, point.z};
    const float half[3] = {kSearchHalfXZ, kSearchHalfY, kSearchHalfXZ};
    dtQueryFilter filter;
    dtPolyRef ref = 0;
    float nearest[3];
    // Finding nothing is no failure to the library: it reports success with a null reference, so
    // both are tested.
    if (dtStatusFailed(query_->findNearestPoly(centre, half, &filter, &ref, nearest)) || !ref) return false;
    float closest[3];
    if (dtStatusFailed(query_->closestPointOnPoly(ref, centre, closest, nullptr))) return false;
    // The library answers the nearest polygon whose bounds meet the box, however far its nearest point.
    const float dx = closest[0] - point.x, dz = closest[2] - point.z;
    // Measured across only, as a circle within the box: a nearest point off by 0.4 in x and 0.4 in
    // z gives 0.32, above 0.25, and is refused.
    if (dx * dx + dz * dz > kSearchHalfXZ * kSearchHalfXZ) return false;
    if (onMesh) *onMesh = {closest[0], closest[1], closest[2]};
    return true;
}

namespace {
// The outcome of Cast: t is a fraction of the way from start, the point on the mesh, to the end
// asked for. It means something only when ok is set.
struct CCast {
    bool ok = false;
    float t = 0.0f;
    float start[3] = {};
};
CCast Cast(const dtNavMeshQuery& query, const CMeshVec& a, const CMeshVec& b) {
    CCast c;
    const float centre[3] = {a.x, a.y, a.z};
    const float half[3] = {CAiMeshData::kSearchHalfXZ, CAiMeshData::kSearchHalfY, CAiMeshData::kSearchHalfXZ};
    // The default filter lets through polygons with at least one flag set; one whose flags are 0
    // is neither found nor crossed.
    dtQueryFilter filter;
    dtPolyRef ref = 0;
    if (dtStatusFailed(query.findNearestPoly(centre, half, &filter, &ref, c.start)) || !ref) return c;
    const float end[3] = {b.x, b.y, b.z};
    float normal[3];
    dtPolyRef path[64];
    int count = 0;
    // A ray through more than 64 polygons still succeeds: the path is cut short, but it is not
    // used here, and t is complete.
    if (dtStatusFailed(query.raycast(ref, c.start, end, &filter, &c.t, normal, path, &count, 64))) return c;
    c.ok = true;
    return c;
}
}  // namespace

// Without a wall the library sets t to a huge value, which is passed on as it is. A wall met
// exactly at b, t = 1, counts as blocked.
bool CAiMeshData::TestSegment(const CMeshVec& a, const CMeshVec& b, float* t) const {
    if (!query_) return false;
    const CCast c = Cast(*query_, a, b);
    if (t) *t = c.ok ? c.t : 0.0f;
    return c.ok && c.t > 1.0f;
}

// True says that a ray could be cast from a, not that b was reached; the caller learns that from
// reach.
bool CAiMeshData::Trace(const CMeshVec& a, const CMeshVec& b, float radius, CMeshVec* reach) const {
    if (!query_) return false;
    // The way is cast a little past b, by the body's radius: a body that reaches b fits there.
    const float d[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // With a length of 10 and a radius of 0.499 the stretch is 1 + 0.5 / 10 = 1.05. When a and b
    // coincide there is no direction to stretch, and the test avoids dividing by zero.
    const float stretch = length > 0.0f ? 1.0f + (radius + 0.001f) / length : 1.0f;
    const CMeshVec end{a.x + d[0] * stretch, a.y + d[1] * stretch, a.z + d[2] * stretch};
    const CCast c = Cast(*query_, a, end);
    if (!c.ok) return false;
    // Above 1 the stretched way is free as well, so the answer is b itself and not the point
    // beyond it.
    if (c.t > 1.0f) {
        if (reach) *reach = b;
        return true;
    }
    // The reach is where the wall was met.
    const float e[3] = {end.x - c.start[0], end.y - c.start[1], end.z - c.start[2]};
    if (reach) *reach = {c.start[0] + e[0] * c.t, c.start[1] + e[1] * c.t, c.start[2] + e[2] * c.t};
    return true;
}

}  // namespace Kaim
