/*
 * Bakes navigation data for one body size out of a terrain height map and the static bodies of a
 * physics description. The bake gathers triangles into one Geometry, runs Recast and Detour on it
 * tile by tile, and turns the polygons into a graph of centres and portals. Doors are then forced
 * into their tiles, and after that neighbouring tiles are joined at their borders and summed up in
 * a skeleton graph with one node per tile. The results go out as an .HPD, a .DMS, a block per tile
 * and a JSON fragment; the dump prints such files back. Tile keys tie the graph, mesh and blocks
 * together.
 */
#include "tools/content/pathdata/pathdata_baker.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <Recast.h>

#include "engine/ai/nav/path_data_format.h"
#include "tools/content/json.h"
#include "tools/content/tool_files.h"

namespace zorva::tools {

namespace {

using namespace Kaim;

// The tile side has to be a whole number of cells: 64 / 0.2 gives 320. BakeTile truncates the
// quotient while tiles are still placed kTileMetres apart, so a cell of 0.3 would give 213 cells,
// or 63.9 metres, and leave a gap between neighbours.
constexpr float kCellSize = 0.2f;
constexpr float kCellHeight = 0.1f;
constexpr float kTileMetres = 64.0f;
constexpr float kSlopeDegrees = 45.0f;
// Six is also Detour's own limit for a polygon (DT_VERTS_PER_POLYGON); dtCreateNavMeshData refuses
// a larger value.
constexpr int kVertsPerPoly = 6;
// Set on the walkable polygons. Detour's default query filter passes a polygon when it shares a
// flag bit with the filter, so one left at 0 is not entered.
constexpr uint16_t kWalkFlag = 1;
constexpr uint32_t kMotionStatic = 7;
// The cell grid starts this far in from the terrain's corner along z, so that its lines fall just beyond
// z = 0.25 + 0.2k, where walls of half a metre's thickness centred on whole metres (the demo's yard walls)
// put their faces: a cell that a face only touches counts as blocked, so a face just short of a line
// erodes to the body's radius and a hundredth instead of up to a cell more. Nothing walkable is lost: the
// terrain's own edge erodes by the radius, more than this.
constexpr float kGridPhaseZ = 0.06f;

// The name is matched by FindPathFamilyShape and becomes part of the output file names and of the
// stamp; the number beside it goes into the HPD header and, shifted by 16 bits, into each block
// id. Changing either therefore changes what the written files are called or identified by.
const PathFamilyShape kFamilies[] = {
    {"EPDFHUMAN", 0, 0.4f, 1.8f, 0.4f},
    {"EPDFRATZ", 7, 0.2f, 0.5f, 0.2f},
    {"EPDFBIGHUMANZ", 8, 0.6f, 2.2f, 0.5f},
    {"EPDFHUGEHUMANZ", 9, 1.0f, 3.0f, 0.6f},
};

// Returns false so that a caller can report and leave in one statement. A null error drops the
// text.
bool Fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

// The triangle soup in world space that the tiles are cut from. The bounds start inverted, so the
// first vertex sets them, and they grow with whatever is added later: anyone who wants the
// terrain's bounds alone has to copy them before the bodies go in.
struct Geometry {
    std::vector<float> verts;  // x, y, z
    std::vector<int> tris;
    float bmin[3] = {1e30f, 1e30f, 1e30f};
    float bmax[3] = {-1e30f, -1e30f, -1e30f};
    // Returns the new vertex's index, which is what tris holds; the array has three floats a
    // vertex, so nine floats make the last index 2.
    int AddVertex(float x, float y, float z) {
        verts.insert(verts.end(), {x, y, z});
        const float v[3] = {x, y, z};
        for (int i = 0; i < 3; ++i) {
            bmin[i] = std::min(bmin[i], v[i]);
            bmax[i] = std::max(bmax[i], v[i]);
        }
        return static_cast<int>(verts.size() / 3) - 1;
    }
};

// On failure the output keeps its old value, which lets a caller set a default first and ignore
// the result, as the optional shape radius does. Text that overflows a double comes back from
// strtod as infinity and is refused.
bool Number(const JsonValue* v, float* out) {
    if (!v || !v->Is(JsonValue::Kind::kNumber)) return false;
    char* end = nullptr;
    const double d = std::strtod(v->text.c_str(), &end);
    if (!std::isfinite(d)) return false;
    *out = static_cast<float>(d);
    return true;
}

// Takes the first three items and ignores further ones, so a four-component vector passes. When a
// later item is not a number the earlier ones are already written, so the output means nothing
// after false.
bool Vec3(const JsonValue* v, float out[3]) {
    if (!v || !v->Is(JsonValue::Kind::kArray) || v->items.size() < 3) return false;
    for (int i = 0; i < 3; ++i)
        if (!Number(&v->items[i], &out[i])) return false;
    return true;
}

// Rotation about a unit axis by an angle, applied to a vector.
void Rotate(const float axis[3], float radians, const float in[3], float out[3]) {
    // Rodrigues' formula: v cos + (axis x v) sin + axis (axis . v)(1 - cos). A quarter turn about
    // y takes (1, 0, 0) to (0, 0, -1). The axis must have unit length, or the result is scaled as
    // well as turned; AddStaticBodies normalises it first.
    const float c = std::cos(radians), s = std::sin(radians);
    const float d = axis[0] * in[0] + axis[1] * in[1] + axis[2] * in[2];
    const float cross[3] = {axis[1] * in[2] - axis[2] * in[1], axis[2] * in[0] - axis[0] * in[2],
                            axis[0] * in[1] - axis[1] * in[0]};
    for (int i = 0; i < 3; ++i)
        out[i] = in[i] * c + cross[i] * s + axis[i] * d * (1.0f - c);
}

// Adds the eight corners and twelve triangles of a box turned about its own centre. The bits of a
// corner's number choose its signs: bit 0 for x, bit 1 for y, bit 2 for z, so corner 3 is (+x, +y,
// -z).
void AddBox(Geometry& g, const float centre[3], const float half[3], const float axis[3], float radians) {
    int v[8];
    for (int i = 0; i < 8; ++i) {
        const float local[3] = {(i & 1) ? half[0] : -half[0], (i & 2) ? half[1] : -half[1],
                                (i & 4) ? half[2] : -half[2]};
        float turned[3];
        Rotate(axis, radians, local, turned);
        v[i] = g.AddVertex(centre[0] + turned[0], centre[1] + turned[1], centre[2] + turned[2]);
    }
    // Faces wound so that their normals point out (the top one up).
    static const int kFaces[6][4] = {{2, 6, 7, 3}, {0, 1, 5, 4}, {0, 4, 6, 2},
                                     {1, 3, 7, 5}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    // A quad is split along its first and third corners. The winding matters: Recast takes a
    // triangle's slope from its normal, so a top face wound the other way would point down and not
    // count as walkable.
    for (const auto& f : kFaces) {
        g.tris.insert(g.tris.end(), {v[f[0]], v[f[1]], v[f[2]], v[f[0]], v[f[2]], v[f[3]]});
    }
}

// The static bodies of a physics description: boxes as they are, capsules and spheres as their boxes.
// Bodies wholly below `floor` (kept out of the world under the ground) are left out.
bool AddStaticBodies(const JsonValue& physics, float floor, Geometry& g, int* count, std::string* error) {
    const JsonValue* shapes = physics.Find("shapes");
    const JsonValue* bodies = physics.Find("bodies");
    if (!shapes || !bodies || !shapes->Is(JsonValue::Kind::kArray) || !bodies->Is(JsonValue::Kind::kArray))
        return Fail(error, "the physics description has no shapes or bodies");
    for (const JsonValue& body : bodies->items) {
        // A body whose motion is missing or not a number is passed over like a moving one; it is
        // not an error.
        float motion = 0.0f;
        if (!Number(body.Find("motion"), &motion) || motion != static_cast<float>(kMotionStatic)) continue;
        const JsonValue* shapeName = body.Find("shape");
        if (!shapeName || !shapeName->Is(JsonValue::Kind::kString)) continue;
        const JsonValue* shape = nullptr;
        // The search runs to the end, so of two shapes with one name the later is used.
        for (const JsonValue& s : shapes->items) {
            const JsonValue* n = s.Find("name");
            if (n && n->text == shapeName->text) shape = &s;
        }
        if (!shape) return Fail(error, "a static body names an unknown shape: " + shapeName->text);
        float position[3];
        if (!Vec3(body.Find("position"), position)) return Fail(error, "a static body has no position");
        float half[3] = {0, 0, 0};
        const JsonValue* type = shape->Find("type");
        const std::string kind = type ? type->text : "";
        float radius = 0.0f;
        Number(shape->Find("radius"), &radius);
        if (kind == "box") {
            if (!Vec3(shape->Find("halfExtents"), half)) return Fail(error, "a box has no half extents");
            // The radius widens a box on each side: a half extent of 0.5 with a radius of 0.05 is
            // baked as 0.55. Without a radius in the shape it stays 0 and the box keeps its size.
            for (float& h : half)
                h += radius;
        } else if (kind == "capsule") {
            float a[3], b[3];
            if (!Vec3(shape->Find("a"), a) || !Vec3(shape->Find("b"), b))
                return Fail(error, "a capsule has no ends");
            for (int i = 0; i < 3; ++i) {
                // Half the distance between the ends plus the round cap. Ends 1.2 apart in y with
                // a radius of 0.3 give half sizes of 0.3, 0.9 and 0.3.
                half[i] = std::fabs(a[i] - b[i]) * 0.5f + radius;
                position[i] += (a[i] + b[i]) * 0.5f;
            }
        } else if (kind == "sphere") {
            half[0] = half[1] = half[2] = radius;
        } else {
            // Shapes of other kinds add nothing to the mesh and do not stop the bake.
            continue;
        }
        float axis[3] = {0, 1, 0};
        float degrees = 0.0f;
        if (const JsonValue* rotation = body.Find("rotation")) {
            if (!Vec3(rotation->Find("axis"), axis) || !Number(rotation->Find("degrees"), &degrees))
                return Fail(error, "a static body's rotation is incomplete");
            const float length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
            // Written as a negation so that a NaN length fails too; the division below needs a
            // positive one.
            if (!(length > 0.0f)) return Fail(error, "a static body turns about no axis");
            for (float& a : axis)
                a /= length;
        }
        // The half diagonal is the farthest a corner can get from the centre under any rotation,
        // so the test below drops a body only when it lies wholly under the floor. Half extents 1,
        // 2, 2 reach 3: with the floor at 0 a centre at y = -4 is dropped and one at -2 is kept.
        const float reach = std::sqrt(half[0] * half[0] + half[1] * half[1] + half[2] * half[2]);
        if (position[1] + reach < floor) continue;
        AddBox(g, position, half, axis, degrees * 0.017453292f);
        ++*count;
    }
    return true;
}

// The first child with that name, or null; a node without a children array also gives null, so
// lookups can be chained with a null test at each step.
const JsonValue* Child(const JsonValue& node, const char* name) {
    const JsonValue* children = node.Find("children");
    if (!children || !children->Is(JsonValue::Kind::kArray)) return nullptr;
    for (const JsonValue& c : children->items) {
        const JsonValue* n = c.Find("name");
        if (n && n->text == name) return &c;
    }
    return nullptr;
}

// Finds the first tree by its entry's name or by its own type. Callers pass null for the criterion
// they do not use; with both given, a match on either is enough.
const JsonValue* FindEntryTree(const JsonValue& manifest, const char* entryName, const char* treeType) {
    const JsonValue* entries = manifest.Find("entries");
    if (!entries || !entries->Is(JsonValue::Kind::kArray)) return nullptr;
    for (const JsonValue& e : entries->items) {
        const JsonValue* name = e.Find("name");
        const JsonValue* tree = e.Find("tree");
        if (!tree) continue;
        const JsonValue* type = tree->Find("type");
        if ((entryName && name && name->text == entryName) || (treeType && type && type->text == treeType))
            return tree;
    }
    return nullptr;
}

// Gives -1 for a character that is no hex digit, which AddTerrain turns into an error.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes a 16-bit half float. Exponent 0 covers zero and the subnormals, in steps of 2^-24;
// otherwise the hidden bit 0x400 is put back. 0x4200 has exponent 16 and mantissa 512, so it is
// 1536 * 2^-9 = 3.
float HalfToFloat(uint16_t h) {
    const uint32_t sign = (h >> 15) & 1, exponent = (h >> 10) & 0x1F, mantissa = h & 0x3FF;
    float value;
    if (exponent == 0)
        value = std::ldexp(static_cast<float>(mantissa), -24);
    else if (exponent == 31)
        value = 0.0f;  // no height is infinite: such a sample lies at the base
    else
        value = std::ldexp(static_cast<float>(mantissa | 0x400), static_cast<int>(exponent) - 25);
    return sign ? -value : value;
}

// The terrain: the height map item's box in the main manifest, its samples (257 a side, four big-endian
// halves each, the height the last) from the height-map record of the graphics manifest beside it.
bool AddTerrain(const std::string& manifestPath, const JsonValue& manifest, const std::string& itemName,
                Geometry& g, float* floor, std::string* error) {
    const JsonValue* main = FindEntryTree(manifest, "Bank/MAIN", nullptr);
    const JsonValue* table = main ? Child(*main, "HeightMap") : nullptr;
    const JsonValue* items = table ? Child(*table, "Items") : nullptr;
    const JsonValue* values = items ? items->Find("values") : nullptr;
    const JsonValue* item = nullptr;
    if (values && values->Is(JsonValue::Kind::kArray))
        for (const JsonValue& v : values->items) {
            const JsonValue* n = Child(v, "__Name");
            if (n && n->Find("value") && n->Find("value")->text == itemName) item = &v;
        }
    if (!item) return Fail(error, manifestPath + ": no height map item " + itemName);
    const JsonValue* box = Child(*item, "AABBox");
    const JsonValue* lo = box ? Child(*box, "min") : nullptr;
    const JsonValue* hi = box ? Child(*box, "max") : nullptr;
    float bmin[3], bmax[3];
    // The x and z extents must be positive since the grid steps are taken from them; the negated
    // comparisons also turn away NaN. The box's y extent is not checked, as only its lower end is
    // used.
    if (!lo || !hi || !Vec3(lo->Find("values"), bmin) || !Vec3(hi->Find("values"), bmax) ||
        !(bmax[0] > bmin[0]) || !(bmax[2] > bmin[2]))
        return Fail(error, manifestPath + ": the height map item has no box");
    // The graphics manifest's name comes from the main one: bank.json is read together with
    // bank__gfx.json.
    std::string gfxPath = manifestPath;
    const size_t dot = gfxPath.rfind(".json");
    if (dot == std::string::npos) return Fail(error, manifestPath + ": not a .json manifest");
    gfxPath.insert(dot, "__gfx");
    JsonValue gfx;
    if (!ReadJsonFile(gfxPath, &gfx, error)) return false;
    const JsonValue* record = FindEntryTree(gfx, nullptr, "oxGfxHeightmap");
    const JsonValue* vb = record ? Child(*record, "HeightAndNormalVB") : nullptr;
    const JsonValue* data = vb ? Child(*vb, "Data") : nullptr;
    const JsonValue* hex = data ? data->Find("hex") : nullptr;
    if (!hex || !hex->Is(JsonValue::Kind::kString) || hex->text.size() % 2)
        return Fail(error, gfxPath + ": no height-map samples");
    // The data may be a short pattern that stands for many copies of itself. It is decoded once,
    // and heightAt wraps its offsets round the decoded length instead of expanding the copies.
    float repeat = 1.0f;
    if (data->Find("repeat") && !Number(data->Find("repeat"), &repeat))
        return Fail(error, gfxPath + ": bad repeat");
    std::vector<uint8_t> once;
    for (size_t i = 0; i < hex->text.size(); i += 2) {
        const int a = HexDigit(hex->text[i]), b = HexDigit(hex->text[i + 1]);
        if (a < 0 || b < 0) return Fail(error, gfxPath + ": bad hex samples");
        once.push_back(static_cast<uint8_t>(a * 16 + b));
    }
    const uint64_t total = once.size() * static_cast<uint64_t>(repeat);
    // A sample takes 8 bytes, so 528392 bytes are 66049 samples and a side of 257. The product is
    // compared with the total because rounding alone would accept odd sizes: 24 bytes are 3
    // samples, which round to a side of 2 but need 32 bytes. Empty data gives a side of 0 and
    // stops here, before heightAt could take a remainder by zero.
    const int side = static_cast<int>(std::lround(std::sqrt(static_cast<double>(total / 8))));
    if (side < 2 || uint64_t{static_cast<uint64_t>(side) * side * 8} != total)
        return Fail(error, gfxPath + ": the samples make no square grid");
    auto heightAt = [&](int i, int j) {
        // Skips to the last of the sample's four halves, 6 bytes in. Its value is used as the
        // world height as it is; the item's box places the grid in x and z but does not scale y.
        const uint64_t at = (static_cast<uint64_t>(j) * side + i) * 8 + 6;
        const uint16_t h = static_cast<uint16_t>(once[at % once.size()] << 8 | once[(at + 1) % once.size()]);
        return HalfToFloat(h);
    };
    // There is one interval fewer than there are samples, so the last row and column land on the
    // box's far edge: 257 samples over 256 metres are 1 metre apart.
    const float stepX = (bmax[0] - bmin[0]) / static_cast<float>(side - 1);
    const float stepZ = (bmax[2] - bmin[2]) / static_cast<float>(side - 1);
    // Vertices already in the geometry shift the terrain's indices, so the terrain need not be the
    // first thing added.
    const int first = static_cast<int>(g.verts.size() / 3);
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i)
            g.AddVertex(bmin[0] + stepX * static_cast<float>(i), heightAt(i, j),
                        bmin[2] + stepZ * static_cast<float>(j));
    for (int j = 0; j + 1 < side; ++j)
        for (int i = 0; i + 1 < side; ++i) {
            const int v00 = first + j * side + i, v10 = v00 + 1, v01 = v00 + side, v11 = v01 + 1;
            // Both triangles are wound so that their normals point up; reversed, the ground would
            // be unwalkable to Recast.
            g.tris.insert(g.tris.end(), {v00, v01, v10, v10, v01, v11});
        }
    *floor = bmin[1];
    return true;
}

// One baked tile. The key must be set before BakeTile runs, since the node ids are made from it.
// Nodes may only be appended: polygon i has its centre at index i, the portals refer to nodes by
// index, and ids are made from the index. A tile with nodes also has mesh data; one without
// walkable ground has neither.
struct TileResult {
    uint32_t key = 0;
    int tx = 0, tz = 0;
    std::vector<uint8_t> meshData;
    std::vector<CPathNode> nodes;
    std::vector<CPathEdge> edges;
    // The tile's border portals: node index and the side they face (0 x-, 1 z+, 2 x+, 3 z-... as the
    // builder numbers them).
    std::vector<std::pair<uint32_t, int>> portals;
};

// The straight distance, height included; it serves as an edge's length.
float Length(const CPathNode& a, const CPathNode& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Edges have a direction, so a two-way link is a pair of equal length.
void Link(std::vector<CPathEdge>& edges, const CPathNode& a, const CPathNode& b) {
    const float l = Length(a, b);
    edges.push_back({a.id, b.id, l, 0});
    edges.push_back({b.id, a.id, l, 0});
}

// Owns the Recast objects of one tile, so that the many early returns of BakeTile release whatever
// was made so far; the free functions accept null. The context is made with logging and timers
// off.
struct RecastParts {
    rcContext context{false};
    rcHeightfield* solid = nullptr;
    rcCompactHeightfield* compact = nullptr;
    rcContourSet* contours = nullptr;
    rcPolyMesh* mesh = nullptr;
    rcPolyMeshDetail* detail = nullptr;
    ~RecastParts() {
        rcFreeHeightField(solid);
        rcFreeCompactHeightfield(compact);
        rcFreeContourSet(contours);
        rcFreePolyMesh(mesh);
        rcFreePolyMeshDetail(detail);
    }
};

// Bakes one tile and its part of the graph. True with no nodes means that the tile has nothing to
// walk on, which the caller takes as a tile to leave out; false is a real failure and ends the
// whole bake.
bool BakeTile(const Geometry& g, const PathFamilyShape& f, int tx, int tz, const float origin[3], float top,
              TileResult* out, std::string* error) {
    rcConfig cfg{};
    cfg.cs = kCellSize;
    cfg.ch = kCellHeight;
    cfg.walkableSlopeAngle = kSlopeDegrees;
    // Sizes become whole cells, each rounded to the strict side: height and radius up, climb down.
    // A height of 1.8 is 18 cells, a radius of 0.4 is 2 and a climb of 0.4 is 4.
    cfg.walkableHeight = static_cast<int>(std::ceil(f.height / cfg.ch));
    cfg.walkableClimb = static_cast<int>(std::floor(f.climb / cfg.ch));
    cfg.walkableRadius = static_cast<int>(std::ceil(f.radius / cfg.cs));
    cfg.maxEdgeLen = static_cast<int>(12.0f / cfg.cs);
    cfg.maxSimplificationError = 1.3f;
    // Region areas are counted in cells of 0.04 square metres: islands under 64 cells (2.56 square
    // metres) are dropped, and regions under 400 cells (16 square metres) are merged into
    // neighbours where possible.
    cfg.minRegionArea = 8 * 8;
    cfg.mergeRegionArea = 20 * 20;
    cfg.maxVertsPerPoly = kVertsPerPoly;
    cfg.tileSize = static_cast<int>(kTileMetres / cfg.cs);
    // The tile is built with a margin of its surroundings, so that erosion and region building at
    // its edge see the same ground as the neighbouring tile does. A radius of 2 cells makes a
    // margin of 5 and a field of 320 + 10 = 330 cells a side.
    cfg.borderSize = cfg.walkableRadius + 3;
    cfg.width = cfg.tileSize + cfg.borderSize * 2;
    cfg.height = cfg.width;
    cfg.detailSampleDist = cfg.cs * 6.0f;
    cfg.detailSampleMaxError = cfg.ch;
    cfg.bmin[0] =
        origin[0] + static_cast<float>(tx) * kTileMetres - static_cast<float>(cfg.borderSize) * cfg.cs;
    cfg.bmin[1] = origin[1];
    cfg.bmin[2] =
        origin[2] + static_cast<float>(tz) * kTileMetres - static_cast<float>(cfg.borderSize) * cfg.cs;
    cfg.bmax[0] = cfg.bmin[0] + static_cast<float>(cfg.width) * cfg.cs;
    cfg.bmax[1] = top;
    cfg.bmax[2] = cfg.bmin[2] + static_cast<float>(cfg.height) * cfg.cs;

    // Only the triangles that meet the tile's box are rasterised.
    std::vector<int> tris;
    // The test is on the triangle's bounding rectangle in x and z, margin included, with touching
    // counted as meeting. Kept triangles go on pointing into the full vertex array, so that array
    // is passed to Recast whole.
    for (size_t t = 0; t + 2 < g.tris.size(); t += 3) {
        float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 3; ++i) {
                lo[i] = std::min(lo[i], g.verts[3 * g.tris[t + k] + i]);
                hi[i] = std::max(hi[i], g.verts[3 * g.tris[t + k] + i]);
            }
        if (hi[0] < cfg.bmin[0] || lo[0] > cfg.bmax[0] || hi[2] < cfg.bmin[2] || lo[2] > cfg.bmax[2])
            continue;
        tris.insert(tris.end(), {g.tris[t], g.tris[t + 1], g.tris[t + 2]});
    }
    out->tx = tx;
    out->tz = tz;
    // No ground under this tile: a success with no nodes and no mesh data.
    if (tris.empty()) return true;
    const int nt = static_cast<int>(tris.size() / 3);
    const int nv = static_cast<int>(g.verts.size() / 3);
    RecastParts r;
    // The areas have to start at 0, the null area: rcMarkWalkableTriangles marks the triangles
    // that are flat enough and leaves the steep ones untouched.
    std::vector<unsigned char> areas(static_cast<size_t>(nt), 0);
    r.solid = rcAllocHeightfield();
    if (!r.solid ||
        !rcCreateHeightfield(&r.context, *r.solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch))
        return Fail(error, "the height field cannot be made");
    rcMarkWalkableTriangles(&r.context, cfg.walkableSlopeAngle, g.verts.data(), nv, tris.data(), nt,
                            areas.data());
    if (!rcRasterizeTriangles(&r.context, g.verts.data(), nv, tris.data(), areas.data(), nt, *r.solid,
                              cfg.walkableClimb))
        return Fail(error, "the triangles cannot be rasterised");
    // The order counts. This filter makes low obstacles within the climb walkable and would undo
    // the ledge filter's work, so it runs first; the ledge and headroom filters then take away
    // what a body cannot stand on.
    rcFilterLowHangingWalkableObstacles(&r.context, cfg.walkableClimb, *r.solid);
    rcFilterLedgeSpans(&r.context, cfg.walkableHeight, cfg.walkableClimb, *r.solid);
    rcFilterWalkableLowHeightSpans(&r.context, cfg.walkableHeight, *r.solid);
    r.compact = rcAllocCompactHeightfield();
    // The steps run left to right and stop at the first failure. Erosion must come before the
    // distance field, so that regions are drawn on ground the body's centre may occupy, and the
    // regions are grown from that distance field.
    if (!r.compact ||
        !rcBuildCompactHeightfield(&r.context, cfg.walkableHeight, cfg.walkableClimb, *r.solid, *r.compact) ||
        !rcErodeWalkableArea(&r.context, cfg.walkableRadius, *r.compact) ||
        !rcBuildDistanceField(&r.context, *r.compact) ||
        !rcBuildRegions(&r.context, *r.compact, cfg.borderSize, cfg.minRegionArea, cfg.mergeRegionArea))
        return Fail(error, "the walkable regions cannot be made");
    r.contours = rcAllocContourSet();
    if (!r.contours ||
        !rcBuildContours(&r.context, *r.compact, cfg.maxSimplificationError, cfg.maxEdgeLen, *r.contours))
        return Fail(error, "the contours cannot be made");
    if (r.contours->nconts == 0) return true;
    r.mesh = rcAllocPolyMesh();
    r.detail = rcAllocPolyMeshDetail();
    if (!r.mesh || !r.detail || !rcBuildPolyMesh(&r.context, *r.contours, cfg.maxVertsPerPoly, *r.mesh) ||
        !rcBuildPolyMeshDetail(&r.context, *r.mesh, *r.compact, cfg.detailSampleDist,
                               cfg.detailSampleMaxError, *r.detail))
        return Fail(error, "the polygon mesh cannot be made");
    rcPolyMesh& pm = *r.mesh;
    if (pm.npolys == 0) return true;
    for (int i = 0; i < pm.npolys; ++i)
        pm.flags[i] = pm.areas[i] == RC_WALKABLE_AREA ? kWalkFlag : 0;

    dtNavMeshCreateParams p{};
    p.verts = pm.verts;
    p.vertCount = pm.nverts;
    p.polys = pm.polys;
    p.polyAreas = pm.areas;
    p.polyFlags = pm.flags;
    p.polyCount = pm.npolys;
    p.nvp = pm.nvp;
    p.detailMeshes = r.detail->meshes;
    p.detailVerts = r.detail->verts;
    p.detailVertsCount = r.detail->nverts;
    p.detailTris = r.detail->tris;
    p.detailTriCount = r.detail->ntris;
    // Detour takes the body's measures in world units, unlike the Recast settings above, which are
    // in cells.
    p.walkableHeight = f.height;
    p.walkableRadius = f.radius;
    p.walkableClimb = f.climb;
    p.tileX = tx;
    p.tileY = tz;
    p.tileLayer = 0;
    rcVcopy(p.bmin, pm.bmin);
    rcVcopy(p.bmax, pm.bmax);
    p.cs = cfg.cs;
    p.ch = cfg.ch;
    p.buildBvTree = true;
    unsigned char* navData = nullptr;
    int navSize = 0;
    if (!dtCreateNavMeshData(&p, &navData, &navSize))
        return Fail(error, "the tile's mesh data cannot be made");
    // Detour allocated the buffer, so it is copied out and given back with dtFree, not with delete
    // or free.
    out->meshData.assign(navData, navData + navSize);
    dtFree(navData);

    // The graph: a node at each polygon's centre and at the middle of each of its portals.
    const uint32_t key = out->key;
    // Mesh vertices are whole cell steps from the mesh's own lower corner. Recast has already
    // taken the margin out of that corner, so cfg.bmin would put the nodes a margin away from
    // their place.
    auto vertex = [&](int v, float xyz[3]) {
        const unsigned short* iv = &pm.verts[3 * v];
        xyz[0] = pm.bmin[0] + iv[0] * pm.cs;
        xyz[1] = pm.bmin[1] + iv[1] * pm.ch;
        xyz[2] = pm.bmin[2] + iv[2] * pm.cs;
    };
    const int nvp = pm.nvp;
    for (int i = 0; i < pm.npolys; ++i) {
        // A polygon takes twice nvp entries: its vertex indices first, ended by the null index
        // when there are fewer than nvp, then the neighbour across each of its edges.
        const unsigned short* poly = &pm.polys[i * nvp * 2];
        float c[3] = {0, 0, 0};
        int n = 0;
        for (int k = 0; k < nvp && poly[k] != RC_MESH_NULL_IDX; ++k, ++n) {
            float v[3];
            vertex(poly[k], v);
            for (int a = 0; a < 3; ++a)
                c[a] += v[a];
        }
        CPathNode node;
        // The centres go in before any portal, which makes a polygon's number its node index; the
        // second pass relies on that when it looks up nodes[nei].
        node.id = PathNodeId(key, static_cast<uint32_t>(out->nodes.size()));
        node.x = c[0] / static_cast<float>(n);
        node.y = c[1] / static_cast<float>(n);
        node.z = c[2] / static_cast<float>(n);
        out->nodes.push_back(node);
    }
    for (int i = 0; i < pm.npolys; ++i) {
        const unsigned short* poly = &pm.polys[i * nvp * 2];
        int n = 0;
        while (n < nvp && poly[n] != RC_MESH_NULL_IDX)
            ++n;
        for (int k = 0; k < n; ++k) {
            const unsigned short nei = poly[nvp + k];
            // The null index is 0xFFFF and has the border bit set as well, so it must be sorted
            // out before that bit is read.
            if (nei == RC_MESH_NULL_IDX) continue;
            const bool border = (nei & 0x8000) != 0;
            // An edge shared by polygons 2 and 5 is met from both sides; the portal is made while
            // i is 2 and skipped while i is 5. Border edges have one polygon in this tile and are
            // let through.
            if (!border && nei <= i) continue;  // each inner portal once
            float a[3], b[3];
            vertex(poly[k], a);
            // The remainder closes the outline: in a polygon of four vertices the last edge runs
            // from vertex 3 back to 0.
            vertex(poly[(k + 1) % n], b);
            CPathNode portal;
            portal.id = PathNodeId(key, static_cast<uint32_t>(out->nodes.size()));
            portal.x = (a[0] + b[0]) * 0.5f;
            portal.y = (a[1] + b[1]) * 0.5f;
            portal.z = (a[2] + b[2]) * 0.5f;
            portal.flags = 1;
            out->nodes.push_back(portal);
            const CPathNode here = out->nodes[static_cast<size_t>(i)];
            Link(out->edges, here, portal);
            // An inner portal is linked to both polygons' centres. A border portal gets its near
            // centre now and is noted with its side, to be joined once the neighbouring tiles
            // exist.
            if (border)
                out->portals.push_back({static_cast<uint32_t>(out->nodes.size() - 1), nei & 0xF});
            else
                Link(out->edges, out->nodes[nei], portal);
        }
    }
    if (out->nodes.size() > 0xFFFF) return Fail(error, "a tile holds too many nodes");
    return true;
}

// A sphere round the nodes, centred on their bounding box and reaching the farthest one; it holds
// them all but need not be the smallest. With no nodes the output is left as it was.
void Sphere(const std::vector<CPathNode>& nodes, float sphere[4]) {
    if (nodes.empty()) return;
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    for (const CPathNode& n : nodes) {
        const float v[3] = {n.x, n.y, n.z};
        for (int i = 0; i < 3; ++i) {
            lo[i] = std::min(lo[i], v[i]);
            hi[i] = std::max(hi[i], v[i]);
        }
    }
    for (int i = 0; i < 3; ++i)
        sphere[i] = (lo[i] + hi[i]) * 0.5f;
    float r2 = 0.0f;
    for (const CPathNode& n : nodes) {
        const float dx = n.x - sphere[0], dy = n.y - sphere[1], dz = n.z - sphere[2];
        r2 = std::max(r2, dx * dx + dy * dy + dz * dz);
    }
    sphere[3] = std::sqrt(r2);
}

// A door's edge as the bank's door seeds give it, in the world: its two ends.
struct DoorEdge {
    float a[3], b[3];
};

// Keeps the number as a double because class ids go through here: 1094995794 needs more bits than
// a float's 24, and a rounded value could not be compared exactly.
double NumberOf(const JsonValue* v, double fallback) {
    if (!v || !v->Is(JsonValue::Kind::kNumber)) return fallback;
    return std::strtod(v->text.c_str(), nullptr);
}

// The "values" of the child of that name in a bank record's "children", or null.
const JsonValue* ChildValues(const JsonValue& children, const char* name) {
    // What comes back is the first child record of that name, from which callers take "values",
    // "value" or "children" as they need.
    for (const JsonValue& c : children.items) {
        const JsonValue* n = c.Find("name");
        if (n && n->Is(JsonValue::Kind::kString) && n->text == name) return &c;
    }
    return nullptr;
}

// Demands exactly four items, as a quaternion or a point with its w has, but an item that is not a
// number is read as 0.
bool ReadFour(const JsonValue* child, float out[4]) {
    const JsonValue* values = child ? child->Find("values") : nullptr;
    if (!values || !values->Is(JsonValue::Kind::kArray) || values->items.size() != 4) return false;
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<float>(NumberOf(&values->items[static_cast<size_t>(i)], 0.0));
    return true;
}

// A point of up to three coordinates (the rest 0).
bool ReadPoint3(const JsonValue* child, float out[3]) {
    const JsonValue* values = child ? child->Find("values") : nullptr;
    if (!values || !values->Is(JsonValue::Kind::kArray) || values->items.empty() || values->items.size() > 4)
        return false;
    // A point written as [5] becomes (5, 0, 0), and the fourth item of a longer one is ignored.
    for (int i = 0; i < 3; ++i)
        out[i] = i < static_cast<int>(values->items.size())
                     ? static_cast<float>(NumberOf(&values->items[static_cast<size_t>(i)], 0.0))
                     : 0.0f;
    return true;
}

// A door entity's ("ADOR") seed graphs: each "SeedEdgesArray" edge, "A" to "B" in the world. Other
// entities' seed graphs are passages, not doors.
constexpr double kDoorEntityClass = 1094995794.0;  // "ADOR"

// Walks down until it finds a record with a "SeedEdgesArray" and takes the edges there without
// going deeper. An edge that lacks either end is skipped and the rest are kept. The points are
// used as they stand, with no seed transform.
void CollectDoorEntityEdges(const JsonValue& node, std::vector<DoorEdge>& out) {
    if (node.Is(JsonValue::Kind::kObject)) {
        const JsonValue* children = node.Find("children");
        const JsonValue* edges = children && children->Is(JsonValue::Kind::kArray)
                                     ? ChildValues(*children, "SeedEdgesArray")
                                     : nullptr;
        const JsonValue* values = edges ? edges->Find("values") : nullptr;
        if (values && values->Is(JsonValue::Kind::kArray)) {
            for (const JsonValue& e : values->items) {
                const JsonValue* ec = e.Find("children");
                DoorEdge d;
                if (ec && ReadPoint3(ChildValues(*ec, "A"), d.a) && ReadPoint3(ChildValues(*ec, "B"), d.b))
                    out.push_back(d);
            }
            return;
        }
        for (const JsonMember& m : node.members)
            CollectDoorEntityEdges(m.value, out);
    } else if (node.Is(JsonValue::Kind::kArray)) {
        for (const JsonValue& item : node.items)
            CollectDoorEntityEdges(item, out);
    }
}

// Every seed of the bank (a record with "Edges" and "SeedEdgesMat"): each edge turned by the seed's
// rotation, then moved by its position (weighted by the point's w); and every door entity's seed edges.
void CollectDoorEdges(const JsonValue& node, std::vector<DoorEdge>& out) {
    if (node.Is(JsonValue::Kind::kObject)) {
        const JsonValue* children = node.Find("children");
        if (children && children->Is(JsonValue::Kind::kArray)) {
            const JsonValue* classId = ChildValues(*children, "ClassId");
            const JsonValue* seedGraphs = ChildValues(*children, "SeedGraphes");
            // A door entity's graphs are read by the function above and the walk stops here, so
            // the same subtree is not searched again for "Edges" records.
            if (seedGraphs && classId && NumberOf(classId->Find("value"), 0.0) == kDoorEntityClass) {
                CollectDoorEntityEdges(*seedGraphs, out);
                return;
            }
            const JsonValue* edges = ChildValues(*children, "Edges");
            const JsonValue* mat = ChildValues(*children, "SeedEdgesMat");
            const JsonValue* matChildren = mat ? mat->Find("children") : nullptr;
            const JsonValue* edgeValues = edges ? edges->Find("values") : nullptr;
            // Identity values to start with; the edges are used only when both the rotation and
            // the position were read. A record that lacks them is searched further down like any
            // other.
            float rot[4] = {0, 0, 0, 1}, pos[4] = {0, 0, 0, 1};
            if (edgeValues && matChildren && ReadFour(ChildValues(*matChildren, "Rot"), rot) &&
                ReadFour(ChildValues(*matChildren, "Pos"), pos)) {
                auto place = [&](const float p[4], float o[3]) {
                    // q p q*, then the position.
                    const float x = rot[0], y = rot[1], z = rot[2], w = rot[3];
                    // The short form of turning by a unit quaternion: t = 2 (q x p), then p + w t
                    // + q x t. With a quarter turn about y, (0, 0.7071, 0, 0.7071), and the
                    // position (10, 0, 5), the point (1, 0, 0) with weight 1 turns to (0, 0, -1)
                    // and lands at (10, 0, 4). With weight 0 it would be turned but not moved.
                    const float tx = 2 * (y * p[2] - z * p[1]), ty = 2 * (z * p[0] - x * p[2]),
                                tz = 2 * (x * p[1] - y * p[0]);
                    o[0] = p[0] + w * tx + (y * tz - z * ty) + p[3] * pos[0];
                    o[1] = p[1] + w * ty + (z * tx - x * tz) + p[3] * pos[1];
                    o[2] = p[2] + w * tz + (x * ty - y * tx) + p[3] * pos[2];
                };
                for (const JsonValue& e : edgeValues->items) {
                    const JsonValue* ec = e.Find("children");
                    float v1[4], v2[4];
                    if (!ec || !ReadFour(ChildValues(*ec, "v1"), v1) || !ReadFour(ChildValues(*ec, "v2"), v2))
                        continue;
                    DoorEdge d;
                    place(v1, d.a);
                    place(v2, d.b);
                    out.push_back(d);
                }
                return;
            }
        }
        for (const JsonMember& m : node.members)
            CollectDoorEdges(m.value, out);
    } else if (node.Is(JsonValue::Kind::kArray)) {
        for (const JsonValue& item : node.items)
            CollectDoorEdges(item, out);
    }
}

// The door's edge becomes the only link through its doorway: its two ends are nodes of the tile, linked
// both ways; the tile's links that cross the edge's middle line within the reach are dropped, and each
// end is linked to the tile's nodes on its own side within the reach.
constexpr float kDoorReach = 4.0f;
// How far from the door's middle, measured level, a link may cross and still be cut. Links through
// the same plane farther away, such as another opening in that wall, stay.
constexpr float kDoorCrossing = 1.5f;

void ForceDoorEdge(TileResult& t, const DoorEdge& d) {
    const float mid[3] = {(d.a[0] + d.b[0]) * 0.5f, (d.a[1] + d.b[1]) * 0.5f, (d.a[2] + d.b[2]) * 0.5f};
    // The door's direction seen from above. An edge with no level extent has no sides to tell
    // apart and changes nothing.
    float axis[2] = {d.b[0] - d.a[0], d.b[2] - d.a[2]};
    const float len = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1]);
    if (len <= 0.0f) return;
    axis[0] /= len;
    axis[1] /= len;
    // The signed distance from the door's middle along its direction: end a lies at minus half the
    // edge's length and end b at plus half.
    auto side = [&](float x, float z) { return (x - mid[0]) * axis[0] + (z - mid[2]) * axis[1]; };
    // The pointers lead into t.nodes and go stale when that vector grows, so they are used up
    // before the door's ends are appended.
    std::map<uint32_t, const CPathNode*> byId;
    for (const CPathNode& n : t.nodes)
        byId[n.id] = &n;
    std::vector<CPathEdge> kept;
    for (const CPathEdge& e : t.edges) {
        const auto from = byId.find(e.from), to = byId.find(e.to);
        if (from != byId.end() && to != byId.end()) {
            const CPathNode &p = *from->second, &q = *to->second;
            const float sp = side(p.x, p.z), sq = side(q.x, q.z);
            if ((sp < 0.0f) != (sq < 0.0f) && sp != sq) {
                // The fraction of the way at which the link meets the middle line: with sides -1
                // and 3 it is -1 / -4 = 0.25, a quarter of the way from p to q.
                const float k = sp / (sp - sq);
                const float cx = p.x + (q.x - p.x) * k - mid[0], cz = p.z + (q.z - p.z) * k - mid[2];
                if (std::sqrt(cx * cx + cz * cz) <= kDoorCrossing) continue;
            }
        }
        kept.push_back(e);
    }
    // The cut comes before the new links, since the door's own link crosses the middle too. For
    // the same reason a later door at the same place removes this one's link and puts in its own.
    t.edges.swap(kept);
    // Counts the nodes that were there before, so that neither end takes its height from the other
    // or is linked to it a second time.
    const size_t before = t.nodes.size();
    CPathNode ends[2];
    for (int i = 0; i < 2; ++i) {
        const float* at = i == 0 ? d.a : d.b;
        ends[i].id = PathNodeId(t.key, static_cast<uint32_t>(t.nodes.size()));
        ends[i].x = at[0];
        ends[i].z = at[2];
        // On the ground of the nearest node.
        float best = 1e30f;
        // The edge's own height stands only when the tile has no node to take one from; the
        // nearest is chosen by level distance, whatever its height.
        ends[i].y = at[1];
        for (size_t k = 0; k < before; ++k) {
            const float dx = t.nodes[k].x - at[0], dz = t.nodes[k].z - at[2];
            if (dx * dx + dz * dz < best) {
                best = dx * dx + dz * dz;
                ends[i].y = t.nodes[k].y;
            }
        }
        t.nodes.push_back(ends[i]);
    }
    Link(t.edges, ends[0], ends[1]);
    for (int i = 0; i < 2; ++i) {
        const float own = side(ends[i].x, ends[i].z);
        for (size_t k = 0; k < before; ++k) {
            const CPathNode n = t.nodes[k];
            const float s = side(n.x, n.z);
            // Nodes on the other side are left to the other end. Those less than half as far from
            // the middle line as the end itself are passed over too: with ends at 0.5 a node at
            // 0.2 is skipped, which keeps nodes within the doorway from offering a way round the
            // door's link.
            if ((s < 0.0f) != (own < 0.0f) || std::fabs(s) < std::fabs(own) * 0.5f) continue;
            if (Length(n, ends[i]) > kDoorReach) continue;
            Link(t.edges, ends[i], n);
        }
    }
}

// Upper-case hex padded with zeros to the given digits. A block id uses 16: family 7 and key 5
// give 0x5041544800070005.
std::string Hex(uint64_t v, int digits) {
    char text[24];
    std::snprintf(text, sizeof(text), "0x%0*llX", digits, static_cast<unsigned long long>(v));
    return text;
}

}  // namespace

// The match is exact, including case. The pointer leads into a static table, so it stays good and
// is not the caller's to free; null means an unknown name.
const PathFamilyShape* FindPathFamilyShape(const std::string& name) {
    for (const PathFamilyShape& f : kFamilies)
        if (name == f.name) return &f;
    return nullptr;
}

bool RunPathDataBake(const std::string& physicsManifest, const std::string& heightMapManifest,
                     const std::string& outDir, const std::string& name, const std::string& family,
                     std::string* error) {
    const PathFamilyShape* f = FindPathFamilyShape(family);
    if (!f) return Fail(error, "no body size for the family " + family);
    std::vector<uint8_t> physicsBytes, heightBytes;
    if (!ReadWholeFile(physicsManifest, &physicsBytes, error) ||
        !ReadWholeFile(heightMapManifest, &heightBytes, error))
        return false;
    JsonValue physics, heights;
    if (!ReadJsonFile(physicsManifest, &physics, error) || !ReadJsonFile(heightMapManifest, &heights, error))
        return false;
    Geometry g;
    float floor = 0.0f;
    if (!AddTerrain(heightMapManifest, heights, "DemoTerrain", g, &floor, error)) return false;
    // Copied before the bodies are added, because these bounds set the tile grid: a body that
    // sticks out past the terrain must not move or widen it. In height the grid does follow the
    // bodies, through g's own bounds below.
    const float terrainMin[3] = {g.bmin[0], g.bmin[1], g.bmin[2]};
    const float terrainMax[3] = {g.bmax[0], g.bmax[1], g.bmax[2]};
    int bodies = 0;
    if (!AddStaticBodies(physics, floor, g, &bodies, error)) {
        *error = physicsManifest + ": " + *error;
        return false;
    }
    // The stamp of the bake: its inputs and its parameters.
    char parameters[160];
    std::snprintf(parameters, sizeof(parameters), "%s %.3f %.3f %.3f %.3f %.3f %.1f", f->name, f->radius,
                  f->height, f->climb, kCellSize, kCellHeight, kTileMetres);
    // The checksum is carried from one input to the next, so their order is part of the result.
    // The same stamp goes into the header and into each entry and block, which shows whether they
    // come from the same inputs.
    uint32_t stamp = PathDataCrc32(physicsBytes.data(), physicsBytes.size());
    stamp = PathDataCrc32(heightBytes.data(), heightBytes.size(), stamp);
    stamp = PathDataCrc32(parameters, std::strlen(parameters), stamp);

    // A part tile counts as a whole one: 256 metres take 4 tiles, 257 take 5.
    const int tilesX = static_cast<int>(std::ceil((terrainMax[0] - terrainMin[0]) / kTileMetres));
    const int tilesZ = static_cast<int>(std::ceil((terrainMax[2] - terrainMin[2]) / kTileMetres));
    // A metre is left under the lowest point, and above the highest a body's height and a metre
    // more, so that ground at the extremes stays inside the field.
    const float origin[3] = {terrainMin[0], g.bmin[1] - 1.0f, terrainMin[2] + kGridPhaseZ};
    const float top = g.bmax[1] + f->height + 1.0f;
    std::vector<TileResult> tiles;
    for (int tz = 0; tz < tilesZ; ++tz)
        for (int tx = 0; tx < tilesX; ++tx) {
            TileResult t;
            // Keys run along x and then z from 1, because 0 belongs to the skeleton. With 4 tiles
            // in x, tile (2, 1) has key 1 + 2 + 4 = 7.
            t.key = static_cast<uint32_t>(1 + tx + tz * tilesX);
            if (!BakeTile(g, *f, tx, tz, origin, top, &t, error)) return false;
            // Tiles without ground are left out, so a place in this vector is not a place in the
            // grid; later steps look tiles up by their coordinates.
            if (!t.nodes.empty()) tiles.push_back(std::move(t));
        }
    // The doors of the bank: each edge forced into the tile that holds its middle.
    std::vector<DoorEdge> doors;
    // Doors go in after the tiles are baked and before the borders are joined, so the cutting sees
    // links inside one tile alone. A door whose middle lies in a tile that was left out has no
    // effect.
    CollectDoorEdges(heights, doors);
    for (const DoorEdge& d : doors) {
        const float mx = (d.a[0] + d.b[0]) * 0.5f, mz = (d.a[2] + d.b[2]) * 0.5f;
        // Rounds down rather than towards zero: a point just below the origin belongs to tile -1,
        // which does not exist, and would otherwise fall into tile 0.
        const int tx = static_cast<int>(std::floor((mx - origin[0]) / kTileMetres));
        const int tz = static_cast<int>(std::floor((mz - origin[2]) / kTileMetres));
        for (TileResult& t : tiles)
            if (t.tx == tx && t.tz == tz) ForceDoorEdge(t, d);
    }
    // Border portals meet their neighbour's: the nearest portal of the tile across, facing back.
    std::map<std::pair<int, int>, size_t> at;
    for (size_t i = 0; i < tiles.size(); ++i)
        at[{tiles[i].tx, tiles[i].tz}] = i;
    std::vector<std::pair<uint32_t, uint32_t>> tileLinks;
    // The steps follow the portals' side numbers: 0 is x-, 1 is z+, 2 is x+, 3 is z-. Opposite
    // sides differ by 2, which is what (side + 2) & 3 relies on.
    static const int kDx[4] = {-1, 0, 1, 0}, kDz[4] = {0, 1, 0, -1};
    for (TileResult& t : tiles)
        for (const auto& [index, side] : t.portals) {
            // The side comes from four bits and can be as high as 15; the step tables have four
            // places.
            if (side > 3) continue;
            auto other = at.find({t.tx + kDx[side], t.tz + kDz[side]});
            if (other == at.end()) continue;
            const TileResult& o = tiles[other->second];
            const CPathNode& mine = t.nodes[index];
            const CPathNode* best = nullptr;
            for (const auto& [oi, os] : o.portals)
                if (os == ((side + 2) & 3) && (!best || Length(o.nodes[oi], mine) < Length(*best, mine)))
                    best = &o.nodes[oi];
            // Portals more than a metre apart are not taken for the same opening, and the portal
            // then stays unjoined.
            if (!best || Length(*best, mine) > 1.0f) continue;
            // One direction at a time: the way back is added when the other tile's portals are
            // gone through, where the nearest portal is chosen afresh. The last value, 2, sets
            // these apart from links within a tile, which have 0.
            t.edges.push_back({mine.id, best->id, Length(mine, *best), 2});
            // The smaller key goes first, so the two directions of a border come out as the same
            // pair and the skeleton gets one link for them.
            const std::pair<uint32_t, uint32_t> link{std::min(t.key, o.key), std::max(t.key, o.key)};
            if (std::find(tileLinks.begin(), tileLinks.end(), link) == tileLinks.end())
                tileLinks.push_back(link);
        }
    // Puts the skeleton's edges in key order instead of the order in which the borders were met.
    std::sort(tileLinks.begin(), tileLinks.end());
    // The skeleton: a node per tile at the middle of its nodes, edges between tiles that meet.
    std::vector<CPathNode> skeleton;
    std::vector<CPathEdge> skeletonEdges;
    for (const TileResult& t : tiles) {
        CPathNode c;
        c.id = PathNodeId(0, static_cast<uint32_t>(skeleton.size()));
        for (const CPathNode& n : t.nodes) {
            c.x += n.x;
            c.y += n.y;
            c.z += n.z;
        }
        // Not zero, since tiles without nodes were left out above.
        const float count = static_cast<float>(t.nodes.size());
        c.x /= count;
        c.y /= count;
        c.z /= count;
        // A skeleton node carries its tile's key in its flags, and skeletonOf finds it by that.
        c.flags = t.key;
        skeleton.push_back(c);
    }
    auto skeletonOf = [&](uint32_t key) -> const CPathNode& {
        for (const CPathNode& n : skeleton)
            if (n.flags == key) return n;
        // The keys in tileLinks come from tiles that each have a skeleton node, so the search
        // succeeds; this line gives the lambda a result on its last path.
        return skeleton.front();
    };
    for (const auto& [a, b] : tileLinks)
        Link(skeletonEdges, skeletonOf(a), skeletonOf(b));

    CHpdHeader header;
    header.familyId = f->id;
    header.flags = kHpdFlagHasMesh;
    header.oneMeter = 1.0f;
    std::memcpy(header.boundsMin, terrainMin, sizeof(terrainMin));
    std::memcpy(header.boundsMax, terrainMax, sizeof(terrainMax));
    // The level bounds are the terrain's, but the height range takes in the bodies as well.
    header.boundsMin[1] = g.bmin[1];
    header.boundsMax[1] = g.bmax[1];
    header.agentRadius = f->radius;
    header.agentHeight = f->height;
    header.agentClimb = f->climb;
    header.bakeStamp = stamp;
    std::vector<CHpdEntry> entries;
    std::vector<std::vector<uint8_t>> items;
    uint32_t offset = 0;
    // Serialises one graph and adds its entry. Entries and items grow in step, so entry i
    // describes items[i], and the offsets are running sums: items of 100 and 240 bytes start at 0
    // and 100, and the next at 340.
    auto addItem = [&](uint32_t key, const std::vector<CPathNode>& nodes,
                       const std::vector<CPathEdge>& edges) {
        CHpdEntry e;
        e.key = key;
        items.push_back(WriteItem(nodes, edges));
        e.checkA = PathDataCrc32(items.back().data(), items.back().size());
        e.checkB = stamp;
        Sphere(nodes, e.sphere);
        e.size = static_cast<uint32_t>(items.back().size());
        e.offset = offset;
        e.nodeCount = static_cast<uint32_t>(nodes.size());
        e.edgeCount = static_cast<uint32_t>(edges.size());
        offset += e.size;
        entries.push_back(e);
    };
    // The skeleton must be the first item: the block loop below starts at 1 to pass over it. It is
    // not counted in the header's node and edge totals.
    addItem(0, skeleton, skeletonEdges);
    CDmsParams dms;
    // The tiles' own origin, phase shift included; the terrain's corner would place them wrongly
    // by that shift.
    std::memcpy(dms.origin, origin, sizeof(origin));
    dms.tileWidth = dms.tileHeight = kTileMetres;
    std::vector<CDmsTile> meshTiles;
    uint32_t maxPolys = 1;
    for (const TileResult& t : tiles) {
        addItem(t.key, t.nodes, t.edges);
        header.nodeTotal += static_cast<uint32_t>(t.nodes.size());
        header.edgeTotal += static_cast<uint32_t>(t.edges.size());
        meshTiles.push_back({t.key, t.meshData});
        // Detour puts this header at the start of a tile's data. It is copied out because a byte
        // vector promises no alignment for it.
        dtMeshHeader mh;
        std::memcpy(&mh, t.meshData.data(), sizeof(mh));
        // The limits are the smallest powers of two that hold the largest tile and the number of
        // tiles: 300 polygons give 512, and 3 tiles give 4.
        while (maxPolys < static_cast<uint32_t>(mh.polyCount))
            maxPolys <<= 1;
    }
    dms.maxTiles = 1;
    while (dms.maxTiles < meshTiles.size())
        dms.maxTiles <<= 1;
    dms.maxPolys = maxPolys;
    header.entryCount = static_cast<uint32_t>(entries.size());

    const std::string base = outDir + "/" + name + f->name;
    const std::vector<uint8_t> hpd = WriteHpd(header, entries, items);
    const std::vector<uint8_t> mesh = WriteDms(dms, meshTiles);
    // Files are written one after another with the fragment last, so a failure on the way leaves
    // the earlier ones on disk but no fragment from this run.
    if (!WriteWholeFile(base + ".HPD", hpd.data(), hpd.size(), error) ||
        !WriteWholeFile(base + ".DMS", mesh.data(), mesh.size(), error))
        return false;
    // A bank block per tile and the fragment that names them for the main bank's manifest.
    JsonValue fragment = JsonValue::Object();
    fragment.Add("family", JsonValue::Number(std::to_string(f->id)));
    JsonValue blocks = JsonValue::Array();
    // From 1, as entry 0 is the skeleton and gets no block. The block repeats the entry's two
    // checks in front of the same item bytes that the HPD holds.
    for (size_t i = 1; i < entries.size(); ++i) {
        const CHpdEntry& e = entries[i];
        const std::vector<uint8_t> block = WriteBlock(e.checkA, e.checkB, items[i]);
        const std::string file = name + f->name + "_" + std::to_string(e.key) + ".BLK";
        if (!WriteWholeFile(outDir + "/" + file, block.data(), block.size(), error)) return false;
        JsonValue b = JsonValue::Object();
        b.Add("key", JsonValue::Number(std::to_string(e.key)));
        b.Add("file", JsonValue::String(file));
        b.Add("name", JsonValue::String("Data\\Build\\PathData\\" + name + f->name + "_" +
                                        std::to_string(e.key) + ".BLK"));
        // The block's id: "PATH", the family and the key.
        b.Add("id", JsonValue::String(Hex(0x5041544800000000ull | uint64_t{f->id} << 16 | e.key, 16)));
        blocks.items.push_back(std::move(b));
    }
    fragment.Add("blocks", std::move(blocks));
    const std::string text = WriteJson(fragment);
    return WriteWholeFile(base + ".blocks.json", text.data(), text.size(), error);
}

// Tells the kind of file by its content and not by its extension. The two formats with a four-byte
// mark are tried first; a block has no such mark and is known by its version number alone, so it
// comes last.
bool RunPathDataDump(const std::string& path, std::FILE* out, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, &bytes, error)) return false;
    std::string why;
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "ZHPD", 4) == 0) {
        CHpdHeader h;
        std::vector<CHpdEntry> entries;
        if (!ReadHpdHeader(bytes.data(), bytes.size(), bytes.size(), &h, &entries, &why))
            return Fail(error, path + ": " + why);
        std::fprintf(out,
                     "HPD version %u family %u flags 0x%X one meter %.3f\n"
                     "bounds (%.3f, %.3f, %.3f) (%.3f, %.3f, %.3f)\n"
                     "agent radius %.3f height %.3f climb %.3f\n"
                     "entries %u nodes %u edges %u stamp 0x%08X\n",
                     h.version, h.familyId, h.flags, h.oneMeter, h.boundsMin[0], h.boundsMin[1],
                     h.boundsMin[2], h.boundsMax[0], h.boundsMax[1], h.boundsMax[2], h.agentRadius,
                     h.agentHeight, h.agentClimb, h.entryCount, h.nodeTotal, h.edgeTotal, h.bakeStamp);
        for (const CHpdEntry& e : entries)
            std::fprintf(
                out,
                "entry key %u kind %u size %u offset %u nodes %u edges %u check A 0x%08X check B 0x%08X "
                "sphere (%.3f, %.3f, %.3f) %.3f\n",
                e.key, e.kind, e.size, e.offset, e.nodeCount, e.edgeCount, e.checkA, e.checkB, e.sphere[0],
                e.sphere[1], e.sphere[2], e.sphere[3]);
        return true;
    }
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "ZDMS", 4) == 0) {
        CDmsParams p;
        std::vector<CDmsTile> tiles;
        if (!ReadDms(bytes.data(), bytes.size(), &p, &tiles, &why)) return Fail(error, path + ": " + why);
        std::fprintf(
            out, "DMS origin (%.3f, %.3f, %.3f) tile %.3f x %.3f max tiles %u max polygons %u tiles %zu\n",
            p.origin[0], p.origin[1], p.origin[2], p.tileWidth, p.tileHeight, p.maxTiles, p.maxPolys,
            tiles.size());
        for (const CDmsTile& t : tiles) {
            // Zeroed first, so a tile too short to hold a mesh header is listed with zeros instead
            // of stopping the dump.
            dtMeshHeader mh{};
            if (t.data.size() >= sizeof(mh)) std::memcpy(&mh, t.data.data(), sizeof(mh));
            std::fprintf(out, "tile key %u size %zu at (%d, %d) polygons %d vertices %d\n", t.key,
                         t.data.size(), mh.x, mh.y, mh.polyCount, mh.vertCount);
        }
        return true;
    }
    if (bytes.size() >= kBlockHeaderSize) {
        float version;
        uint32_t words[3];
        std::memcpy(&version, bytes.data(), 4);
        std::memcpy(words, bytes.data() + 4, 12);
        if (version == kBlockVersion) {
            // The checksum is worked out anew over the item's bytes. The bake stores that same
            // checksum as check A, so the two printed numbers can be compared to see whether the
            // item is still what was baked.
            std::fprintf(out,
                         "block version %.1f check A 0x%08X check B 0x%08X item %zu bytes (crc 0x%08X)\n",
                         static_cast<double>(version), words[1], words[2], bytes.size() - kBlockHeaderSize,
                         PathDataCrc32(bytes.data() + kBlockHeaderSize, bytes.size() - kBlockHeaderSize));
            return true;
        }
    }
    return Fail(error, path + ": neither a path-data file, a mesh file nor a path-data block");
}

}  // namespace zorva::tools
