/*
 * Builds three closed meshes on the CPU, uploads them into one shared vertex buffer and one index
 * buffer, and draws one of them per light to mark the stencil, to shade, or to count visible
 * samples. The three draws follow the same path: the set and its shaders are checked,
 * LightVolumeTransform derives matrix, mesh and shader variant from the light, then world matrix,
 * shaders and constants go to the device ahead of the draw call. CreateLightVolumes has to fill
 * the set beforehand, since a draw without buffers or declaration returns 1. Marking and shading
 * change render states and put back only some of them, while the query draw touches none.
 */
#include "engine/render/pipelines/deferred/lightvolumes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "engine/platform/math/halffloat.h"
#include "engine/render/core/device/cacheddevice.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/device/renderstates.h"
#include "engine/render/core/displaylists/displaylist.h"
#include "engine/render/core/geometry/buffers.h"
#include "engine/render/core/geometry/vertexdecl.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/resources/resourcetypes.h"
#include "engine/render/core/shaders/shadermanager.h"
#include "engine/render/core/shaders/shadertables.h"
#include "engine/render/core/shaders/specmanager.h"
#include "engine/render/scene/light.h"
#include "engine/render/shaders/constants.h"

namespace {

// The side count is baked into the vertex and triangle counts of kGfxLightVolumeMeshes: the fine
// cone has 1 + 8 * 16 + 1 = 130 vertices and 16 + 7 * 32 + 16 = 256 triangles. Changing it means
// changing those ranges and the totals too.
constexpr uint32_t kLightVolumeSides = 16;
constexpr uint32_t kLightVolumeWriteOnly = 8;
constexpr uint32_t kLightVolumeManagedPool = 1;
constexpr uint32_t kLightVolumeTriangleList = 3;
// The two inside settings are bits of different fields: this one is tested in the spot light's
// flags, the next in the point light's mode, so they are not interchangeable.
constexpr uint32_t kLightVolumeSpotInside = 1u << 4;  // the spot light's flags word
constexpr uint8_t kLightVolumePointInside = 4;        // the point light's flag byte
constexpr float kLightVolumeMargin = 1.01f;
// Has to stay well above the mesh margin, so that the camera counts as inside before it reaches
// the drawn mesh. The tightest case is a narrow spot cone: its apex lies about 1.002 ranges from
// the bounding sphere's centre, and the sphere reaches at least 0.8 * 1.3 = 1.04 ranges.
constexpr float kLightVolumeInsideMargin = 1.3f;

// Growing vertex and triangle lists of one mesh. Indices count from the mesh's own first vertex,
// and the base vertex is added only at draw time, so the meshes can be built independently.
struct LightVolumeBuilder {
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<uint16_t, 3>> triangles;

    // Returns the index of the new vertex, which callers keep to build triangles. It is narrowed
    // to 16 bits; the largest mesh has 162 vertices.
    uint16_t Add(float x, float y, float z) {
        positions.push_back({x, y, z});
        return static_cast<uint16_t>(positions.size() - 1);
    }
    void Triangle(uint32_t a, uint32_t b, uint32_t c) {
        triangles.push_back({static_cast<uint16_t>(a), static_cast<uint16_t>(b), static_cast<uint16_t>(c)});
    }
    // Winds every triangle of this convex mesh so that the device, through the engine's right-handed view
    // (the camera looks down -z), sees it counter-clockwise from outside: its normal, the cross product of
    // its first two edges, points out of the mesh. Wound the other way, the marking pass counts -1 where
    // a volume holds the scene and no light reaches the ground it bounds.
    void OrientInward() {
        // The mean of all vertices serves as an interior point. That holds for a convex mesh only,
        // so a concave one could not be oriented this way.
        float centre[3] = {0, 0, 0};
        for (const auto& p : positions)
            for (int k = 0; k < 3; ++k)
                centre[k] += p[k] / static_cast<float>(positions.size());
        for (auto& t : triangles) {
            const auto &a = positions[t[0]], &b = positions[t[1]], &c = positions[t[2]];
            const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            const float e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
            const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                e1[0] * e2[1] - e1[1] * e2[0]};
            // Sign test: the dot product of the face normal with the vector from the interior
            // point to the face's middle is negative when the normal points into the mesh.
            // Exchanging the last two corners then reverses the normal, so the builders may list
            // their triangles in either winding.
            float outward = 0;
            for (int k = 0; k < 3; ++k)
                outward += n[k] * ((a[k] + b[k] + c[k]) / 3.0f - centre[k]);
            if (outward < 0) std::swap(t[1], t[2]);
        }
    }
};

// A cone of 16 sides from the apex to the base circle of radius 1 at z = 1, its side cut by the rings at
// the given heights (the last one the base), the base closed by its centre.
LightVolumeBuilder BuildLightVolumeCone(const std::vector<float>& ringHeights) {
    LightVolumeBuilder mesh;
    const uint16_t apex = mesh.Add(0, 0, kGfxLightVolumeApexZ);
    for (float z : ringHeights) {
        // The radius grows linearly from 0 at the apex to 1 at z = 1. With the apex at -0.2, the
        // ring at z = -0.05 gets 0.15 / 1.2 = 0.125, and the cone is already 1/6 wide at the light
        // itself, z = 0.
        const float radius = (z - kGfxLightVolumeApexZ) / (1.0f - kGfxLightVolumeApexZ);
        for (uint32_t j = 0; j < kLightVolumeSides; ++j) {
            const double angle = 2.0 * 3.14159265358979323846 * j / kLightVolumeSides;
            mesh.Add(static_cast<float>(radius * std::cos(angle)),
                     static_cast<float>(radius * std::sin(angle)), z);
        }
    }
    const uint16_t centre = mesh.Add(0, 0, 1.0f);
    // Vertex 0 is the apex, so ring r starts at 1 + 16 * r. The modulo closes the ring: ring(0,
    // 16) is vertex 1 again, the same as ring(0, 0).
    auto ring = [](uint32_t r, uint32_t j) { return 1 + r * kLightVolumeSides + j % kLightVolumeSides; };
    for (uint32_t j = 0; j < kLightVolumeSides; ++j)
        mesh.Triangle(apex, ring(0, j), ring(0, j + 1));
    // Each quad between neighbouring rings becomes two triangles. With a single ring the loop does
    // not run, and the plain cone is just the apex fan and the base fan, 32 triangles.
    for (uint32_t r = 0; r + 1 < ringHeights.size(); ++r) {
        for (uint32_t j = 0; j < kLightVolumeSides; ++j) {
            mesh.Triangle(ring(r, j), ring(r + 1, j), ring(r + 1, j + 1));
            mesh.Triangle(ring(r, j), ring(r + 1, j + 1), ring(r, j + 1));
        }
    }
    // Needs at least one ring: with an empty list the subtraction would wrap around.
    const uint32_t last = static_cast<uint32_t>(ringHeights.size()) - 1;
    for (uint32_t j = 0; j < kLightVolumeSides; ++j)
        mesh.Triangle(centre, ring(last, j + 1), ring(last, j));
    mesh.OrientInward();
    return mesh;
}

// The unit sphere: an icosahedron whose faces are split in four twice, every vertex pushed out to radius 1.
LightVolumeBuilder BuildLightVolumeSphere() {
    LightVolumeBuilder mesh;
    // The golden ratio. The corners of an icosahedron are the points (±1, ±t, 0) and their cyclic
    // permutations; they lie about 1.902 from the origin until addUnit scales them to 1.
    const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
    const float corners[12][3] = {{-1, t, 0},  {1, t, 0},  {-1, -t, 0}, {1, -t, 0}, {0, -1, t},  {0, 1, t},
                                  {0, -1, -t}, {0, 1, -t}, {t, 0, -1},  {t, 0, 1},  {-t, 0, -1}, {-t, 0, 1}};
    auto addUnit = [&mesh](float x, float y, float z) {
        const float length = std::sqrt(x * x + y * y + z * z);
        return mesh.Add(x / length, y / length, z / length);
    };
    for (const auto& c : corners)
        addUnit(c[0], c[1], c[2]);
    const uint16_t faces[20][3] = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                   {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                   {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                   {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
    for (const auto& f : faces)
        mesh.Triangle(f[0], f[1], f[2]);
    // Each level turns a triangle into four and adds one vertex per edge: 20 faces and 12 vertices
    // become 80 and 42, then 320 and 162, the counts the sphere's range in kGfxLightVolumeMeshes
    // expects.
    for (int level = 0; level < 2; ++level) {
        std::map<std::pair<uint16_t, uint16_t>, uint16_t> midpoints;
        auto midpoint = [&](uint16_t a, uint16_t b) {
            // Sorting the pair gives an edge the same key from both triangles that share it, so
            // its midpoint is created once and the mesh stays closed without duplicate vertices.
            // The key refers to the parameters a and b and must not outlive this call.
            const auto key = std::minmax(a, b);
            auto found = midpoints.find(key);
            if (found != midpoints.end()) return found->second;
            const auto pa = mesh.positions[a], pb = mesh.positions[b];
            const uint16_t m = addUnit(pa[0] + pb[0], pa[1] + pb[1], pa[2] + pb[2]);
            midpoints.emplace(key, m);
            return m;
        };
        // The new triangles are gathered apart because mesh.triangles is being iterated; it is
        // replaced only after the loop.
        std::vector<std::array<uint16_t, 3>> split;
        for (const auto& f : mesh.triangles) {
            const uint16_t ab = midpoint(f[0], f[1]), bc = midpoint(f[1], f[2]), ca = midpoint(f[2], f[0]);
            // Three corner triangles and the middle one, each listed in the same turning direction
            // as its parent.
            split.push_back({f[0], ab, ca});
            split.push_back({f[1], bc, ab});
            split.push_back({f[2], ca, bc});
            split.push_back({ab, bc, ca});
        }
        mesh.triangles = std::move(split);
    }
    mesh.OrientInward();
    return mesh;
}

// Packs the three meshes into the flat arrays at the offsets given by kGfxLightVolumeMeshes. The
// copies are bounded by both the mesh size and the range, so a mismatch can neither overrun the
// arrays nor spill into the next mesh; slots left unfilled stay zero.
oxGfxLightVolumeTables MakeLightVolumeTables() {
    // Eight rings at -0.05, 0.10, 0.25 and so on up to 1.0.
    std::vector<float> fineRings;
    for (int k = 0; k < 8; ++k)
        fineRings.push_back(-0.05f + 0.15f * static_cast<float>(k));
    // The sum for the last ring is subject to float rounding; setting it exactly puts the ring in
    // the plane of the base centre, which BuildLightVolumeCone places at z = 1.
    fineRings.back() = 1.0f;
    // The order is a contract: the position here is the mesh number that LightVolumeTransform
    // returns and that indexes kGfxLightVolumeMeshes.
    const LightVolumeBuilder meshes[3] = {BuildLightVolumeCone(fineRings), BuildLightVolumeCone({1.0f}),
                                          BuildLightVolumeSphere()};
    oxGfxLightVolumeTables tables = {};
    for (uint32_t m = 0; m < 3; ++m) {
        const oxGfxLightVolumeMesh& range = kGfxLightVolumeMeshes[m];
        for (size_t v = 0; v < meshes[m].positions.size() && v < range.vertexCount; ++v)
            for (int k = 0; k < 3; ++k)
                tables.positions[range.baseVertex + v][k] = meshes[m].positions[v][k];
        for (size_t t = 0; t < meshes[m].triangles.size() && t < range.triangleCount; ++t)
            for (int k = 0; k < 3; ++k)
                tables.indices[range.startIndex + t * 3 + k] = meshes[m].triangles[t][k];
    }
    return tables;
}

// A device stored in the set wins over the library's. The result is null when neither exists,
// which the drawing functions answer with 1.
oxGfxPCDevice* LightVolumeDevice(const oxGfxLightVolumeSet& set) {
    if (set.device) return set.device;
    return g_GfxGenericLib ? g_GfxGenericLib->deviceWrapper : nullptr;
}

// Null stands for a light without a node. CameraMayBeInside then works with the identity, and
// LightVolumeTransform returns the identity with the plain cone.
const Mat44* LightVolumeWorld(const oxGfxLight& light) {
    return light.node ? &light.World() : nullptr;
}

// The fourth component counts as well, so both points must carry the same w or the distance comes
// out too large.
float LightVolumeDistanceSquared(const Vec4& a, const Vec4& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z, dw = a.w - b.w;
    return dx * dx + dy * dy + dz * dz + dw * dw;
}

// Scales the mesh along the light's own axes, rows 0 to 2, before the world transform; row 3, the
// position, is left as it is. The factors should be positive and the world matrix must not mirror,
// because a reflection would reverse the winding that both passes rely on.
Mat44 LightVolumeScaled(float x, float y, float z, const Mat44& world) {
    Mat44 out = world;
    out.r[0] = Vec4Scale(world.r[0], x);
    out.r[1] = Vec4Scale(world.r[1], y);
    out.r[2] = Vec4Scale(world.r[2], z);
    return out;
}

// Creates an unnamed resource of the given type and takes a reference for the set, which
// ReleaseLightVolumes gives back. The cast relies on kType naming the very class Resource. Null
// when there is no manager or it creates nothing.
template <class Resource>
Resource* CreateLightVolumeBuffer() {
    oxGfxResourceManager* manager = g_GfxResourceManager;
    if (!manager) return nullptr;
    auto* buffer = static_cast<Resource*>(
        manager->CreateNamedResource(kGfxNullHashcode, kGfxNullHashcode, Resource::kType));
    if (buffer) buffer->AddRef();
    return buffer;
}

void BindLightVolumeBuffers(const oxGfxLightVolumeSet& set, oxGfxPCCachedDevice& cache) {
    cache.SetStreamSourceCached(0, set.vertexBuffer->DeviceBuffer(), 0, kGfxLightVolumeStride);
    cache.SetIndicesCached(set.indexBuffer->DeviceBuffer());
}

// Any mesh number above 2 falls back to the plain cone. For the sphere the draw starts at index
// 864 = 768 + 96, behind both cones, and adds 148 to each index.
void DrawLightVolumeMesh(oxGfxPCDevice& device, uint32_t mesh) {
    const oxGfxLightVolumeMesh& range = kGfxLightVolumeMeshes[mesh < 3 ? mesh : 1];
    device.DrawIndexedPrimitive(kLightVolumeTriangleList, range.baseVertex, range.minIndex, range.vertexCount,
                                range.startIndex, range.triangleCount);
}

// Tells whether the name was reported before and, if not, remembers it, so asking also changes the
// set. The list holds 16 names; once it is full, a further name is not stored and counts as new at
// every call.
bool LightVolumeShaderReported(oxGfxLightVolumeSet& set, oxGfxHashcode name) {
    for (uint32_t i = 0; i < set.reportedShaderCount; ++i)
        if (set.reportedShaders[i] == name) return true;
    if (set.reportedShaderCount < oxGfxLightVolumeSet::kMaxReportedShaders)
        set.reportedShaders[set.reportedShaderCount++] = name;
    return false;
}

// A draw of the light by the camera, for the constant tables' generators.
oxGfxDrawContext LightVolumeDrawContext(const oxGfxCamera* camera, const oxGfxLight& light) {
    oxGfxDrawContext draw;
    draw.camera = camera;
    draw.lights[0] = &light;
    draw.lightCount = 1;
    return draw;
}

}  // namespace

// Does nothing when the shader is of another class, has no constant table or the device has no
// cache. The values go through the cache, so the drawing functions call this after SetWorld and
// before FlushShaderConstants.
void oxGfxLightVolumeTableConstants::SetVertexConstants(oxGfxPCDevice& device, oxGfxResource* vertexShader,
                                                        const oxGfxLight& light) {
    auto* vertex = dynamic_cast<oxGfxD3DVertexShader*>(vertexShader);
    oxGfxPCCachedDevice* cache = device.Cache();
    if (!vertex || !cache) return;
    const oxGfxDrawContext draw = LightVolumeDrawContext(camera_, light);
    if (const oxGfxConstantTable* table = vertex->ConstantTable()) table->ApplyVertex(*cache, &draw);
}

void oxGfxLightVolumeTableConstants::SetPixelConstants(oxGfxPCDevice& device, oxGfxResource* pixelShader,
                                                       const oxGfxLight& light) {
    auto* pixel = dynamic_cast<oxGfxD3DPixelShader*>(pixelShader);
    oxGfxPCCachedDevice* cache = device.Cache();
    if (!pixel || !cache) return;
    const oxGfxDrawContext draw = LightVolumeDrawContext(camera_, light);
    if (const oxGfxConstantTable* table = pixel->ConstantTable()) table->ApplyPixel(*cache, &draw);
}

const oxGfxLightVolumeTables& oxGfxGetLightVolumeTables() {
    // Built on the first call and kept until the program ends, so the reference stays valid and
    // later sets reuse the same tables.
    static const oxGfxLightVolumeTables tables = MakeLightVolumeTables();
    return tables;
}

// Expects an empty set: the pointers are overwritten without a release, so a filled set has to
// pass through ReleaseLightVolumes first. A failure with a buffer or the declaration ends the
// function at once, before any shader is requested.
uint32_t CreateLightVolumes(oxGfxLightVolumeSet& set) {
    const oxGfxLightVolumeTables& tables = oxGfxGetLightVolumeTables();
    set.vertexBuffer = CreateLightVolumeBuffer<oxGfxPCVertexBuffer>();
    if (!set.vertexBuffer) return 1;
    void* data = nullptr;
    if (set.vertexBuffer->Create(kGfxLightVolumeVertexBytes, kLightVolumeWriteOnly,
                                 kLightVolumeManagedPool) != 0 ||
        set.vertexBuffer->LockRange(&data, 0, kGfxLightVolumeVertexBytes, 0) != 0 || !data)
        return 1;
    // Four half floats per vertex, 8 bytes, matching the stride and the declaration below. The
    // fourth is 1 so that the position is a point and takes up the matrix's translation. In total
    // 310 * 8 = 2480 bytes are written.
    auto* halves = static_cast<uint16_t*>(data);
    for (uint32_t v = 0; v < kGfxLightVolumeVertexCount; ++v) {
        for (int k = 0; k < 3; ++k)
            *halves++ = FloatToHalfFast(tables.positions[v][k]);
        *halves++ = FloatToHalfFast(1.0f);
    }
    if (set.vertexBuffer->Commit() != 0) return 1;
    set.vertexBuffer->SetStateBits(kGfxResourceLoaded);

    set.indexBuffer = CreateLightVolumeBuffer<oxGfxPCIndexBuffer>();
    if (!set.indexBuffer) return 1;
    if (set.indexBuffer->Create(kGfxLightVolumeIndexBytes, kLightVolumeWriteOnly,
                                oxGfxPCIndexBuffer::kFormat16, kLightVolumeManagedPool) != 0 ||
        set.indexBuffer->LockRange(&data, 0, kGfxLightVolumeIndexBytes, 0) != 0 || !data)
        return 1;
    // Copied unchanged, still relative to each mesh; DrawLightVolumeMesh supplies the base vertex.
    std::copy_n(tables.indices, kGfxLightVolumeIndexCount, static_cast<uint16_t*>(data));
    if (set.indexBuffer->Commit() != 0) return 1;
    set.indexBuffer->SetStateBits(kGfxResourceLoaded);

    oxGfxStreamDecl stream;
    stream.Append(MakeVertexElement(17, 0, 0, 0, 0));  // four half floats, the position
    set.declaration = oxGfxGenericDisplayListManager::CreateDisplayList(&stream, 1);
    if (!set.declaration) return 1;  // made with our count

    oxGfxPCShaderManager* shaders = g_GfxShaderManager;
    if (!shaders) return 1;
    const oxGfxHashcode name = oxGfxHashcode::FromString("LGShader");
    // A failed variant does not end the loop, so the other one is still tried and may be used,
    // though the function then returns 1.
    uint32_t failed = 0;
    for (uint32_t variant = 0; variant < 2; ++variant) {
        uint64_t spec = 0;
        // Without a spec manager the second variant keeps spec 0 and is requested exactly like the
        // plain one.
        if (variant == 1 && g_GfxSpecManager)
            g_GfxSpecManager->SetSpecValue(spec, oxGfxHashcode::FromString("UseInfinitePlane").value, 1);
        if (shaders->GetShader(oxGfxHashcode(spec), &set.vertexShaders[variant], &set.pixelShaders[variant],
                               kGfxLightVolumeShaderKind, name) != 0) {
            // Both pointers are cleared together so that a half-built pair is not used: the draws
            // find null and return 1 before drawing.
            set.vertexShaders[variant] = set.pixelShaders[variant] = nullptr;
            failed = 1;
        }
        // The spec is needed only for the request above, so it is given back right after it,
        // whether or not the shader was built.
        if (spec != 0 && g_GfxSpecManager) g_GfxSpecManager->ReleaseSpec(spec);
    }
    return failed;
}

// Each pointer is cleared as it is handed over, so a second call finds nothing to release. The
// shader pointers are only forgotten, with no release call. The final reset also clears the record
// of reported shaders, so a later failure is logged again, while the chosen device is kept for the
// next CreateLightVolumes.
void ReleaseLightVolumes(oxGfxLightVolumeSet& set) {
    ReleaseGfxResource(std::exchange(set.vertexBuffer, nullptr));
    ReleaseGfxResource(std::exchange(set.indexBuffer, nullptr));
    if (oxGfxGenericDisplayList* declaration = std::exchange(set.declaration, nullptr))
        declaration->Release();
    oxGfxPCDevice* device = set.device;
    set = oxGfxLightVolumeSet{};
    set.device = device;
}

bool CameraMayBeInside(const oxGfxLight& light, const Vec4& camera) {
    return CameraMayBeInside(light, LightVolumeWorld(light), camera);
}

bool CameraMayBeInside(const oxGfxLight& light, const Mat44* world, const Vec4& camera) {
    const Mat44& w = world ? *world : kMat44Identity;
    if (light.Type() == kGfxPointLightType) {
        const auto& point = static_cast<const oxGfxPointLight&>(light);
        // A cut-off of 10 gives a reach of 13; squares are compared, 169 here, to avoid a root.
        const float reach = point.distanceCutOff * kLightVolumeInsideMargin;
        return LightVolumeDistanceSquared(camera, w.r[3]) <= reach * reach;
    }
    if (light.Type() == kGfxSpotLightType) {
        const auto& spot = static_cast<const oxGfxSpotLight&>(light);
        const float range = spot.distanceCutOff;
        // angularCutOff is the full opening angle in radians, so half of it gives the base radius:
        // an angle of pi/2 and a range of 10 give r = 10. Towards pi the tangent, and with it the
        // volume, grows without bound.
        const float r = std::tan(spot.angularCutOff * 0.5f) * range;
        const Vec4 p = w.r[3];
        const Vec4 c = Vec4Add(p, Vec4Scale(w.r[2], range));
        const Vec4 x = Vec4Scale(w.r[0], r), y = Vec4Scale(w.r[1], r);
        // The cone is represented by its tip and four points on the base rim. Their mean is the
        // sphere's centre and the farthest of them sets its radius. With range 10 and r = 10 the
        // centre lies 8 along the axis, the squared distances are 64 to the tip and 104 to the
        // rim, and the reach is 10.2 * 1.3, about 13.26.
        const Vec4 points[5] = {p, Vec4Add(c, x), Vec4Sub(c, x), Vec4Add(c, y), Vec4Sub(c, y)};
        Vec4 centre = {0, 0, 0, 0};
        for (const Vec4& q : points)
            centre = Vec4Add(centre, q);
        centre = Vec4Scale(centre, 0.2f);
        float radiusSquared = 0;
        for (const Vec4& q : points)
            radiusSquared = std::max(radiusSquared, LightVolumeDistanceSquared(centre, q));
        const float reach = std::sqrt(radiusSquared) * kLightVolumeInsideMargin;
        return LightVolumeDistanceSquared(camera, centre) <= reach * reach;
    }
    // Other light types have no bounds to test here, so the cautious answer is given.
    return true;
}

void LightVolumeTransform(const oxGfxLight& light, Mat44& matrix, uint32_t& mesh, uint32_t& inside) {
    LightVolumeTransform(light, LightVolumeWorld(light), matrix, mesh, inside);
}

void LightVolumeTransform(const oxGfxLight& light, const Mat44* world, Mat44& matrix, uint32_t& mesh,
                          uint32_t& inside) {
    // Defaults for light types without a mesh of their own: the plain cone, unscaled, with the
    // plain shader. A null world returns with them even for a point or spot light.
    mesh = 1;
    inside = 0;
    if (!world) {
        matrix = kMat44Identity;
        return;
    }
    matrix = *world;
    if (light.Type() == kGfxSpotLightType) {
        const auto& spot = static_cast<const oxGfxSpotLight&>(light);
        const float range = spot.distanceCutOff;
        const float r = std::tan(spot.angularCutOff * 0.5f) * range;
        // With r = 10 and range 10 each axis is scaled by 10.1: the base lies 10.1 in front of the
        // light and the apex 0.2 * 10.1 = 2.02 behind it.
        matrix = LightVolumeScaled(r * kLightVolumeMargin, r * kLightVolumeMargin, range * kLightVolumeMargin,
                                   *world);
        // Seen from inside, a spot light changes both its mesh and its shader variant; a point
        // light below keeps the sphere and changes only the variant.
        if (spot.flags & kLightVolumeSpotInside) {
            mesh = 0;
            inside = 1;
        }
    } else if (light.Type() == kGfxPointLightType) {
        const auto& point = static_cast<const oxGfxPointLight&>(light);
        const float s = point.distanceCutOff * kLightVolumeMargin;
        matrix = LightVolumeScaled(s, s, s, *world);
        mesh = 2;
        if (point.mode & kLightVolumePointInside) inside = 1;
    }
}

uint32_t MarkLightVolume(oxGfxLightVolumeSet& set, const oxGfxLight& light,
                         oxGfxLightVolumeParameters* parameters) {
    oxGfxPCDevice* device = LightVolumeDevice(set);
    if (!device || !device->Cache() || !set.vertexBuffer || !set.indexBuffer || !set.declaration) return 1;
    Mat44 matrix;
    uint32_t mesh = 1, inside = 0;
    LightVolumeTransform(light, matrix, mesh, inside);
    // The vertex shader follows the inside value, while the pixel shader is always the plain one.
    // A null entry simply casts to null and is caught by the next test, before any device state
    // has changed.
    auto* vertex = dynamic_cast<oxGfxD3DVertexShader*>(set.vertexShaders[inside]);
    auto* pixel = dynamic_cast<oxGfxD3DPixelShader*>(set.pixelShaders[0]);
    if (!vertex || !pixel || !vertex->DeviceShader() || !pixel->DeviceShader()) {
        if (!set.markShaderReported) {
            set.markShaderReported = true;
            oxGfxLogPrintf(kGfxLogError,
                           "MarkLightVolume() - LGShader is not built: light volumes are not marked");
        }
        return 1;
    }
    oxGfxPCCachedDevice& cache = *device->Cache();
    BindLightVolumeBuffers(set, cache);
    device->SetRenderState(kGfxRsColorWriteEnable, 0);
    device->SetRenderState(kGfxRsZEnable, 1);
    device->SetRenderState(kGfxRsZFunc, kGfxCmpLessEqual);
    device->SetRenderState(kGfxRsStencilEnable, 1);
    device->SetRenderState(kGfxRsTwoSidedStencilMode, 1);
    device->SetRenderState(kGfxRsCullMode, kGfxCullNone);
    device->SetRenderState(kGfxRsStencilFail, kGfxStencilKeep);
    // Only depth failures count. The far side of the volume, clockwise on screen, adds one and the
    // near side takes one away. Scene inside the volume hides just the far side and ends at +1;
    // scene in front hides both and cancels to 0; scene behind hides neither and stays at 0.
    // Culling is off because both sides are needed in the one draw.
    device->SetRenderState(kGfxRsStencilZFail, kGfxStencilIncr);
    device->SetRenderState(kGfxRsStencilPass, kGfxStencilKeep);
    device->SetRenderState(kGfxRsStencilFunc, kGfxCmpAlways);
    device->SetRenderState(kGfxRsCcwStencilFail, kGfxStencilKeep);
    device->SetRenderState(kGfxRsCcwStencilZFail, kGfxStencilDecr);
    device->SetRenderState(kGfxRsCcwStencilPass, kGfxStencilKeep);
    device->SetRenderState(kGfxRsCcwStencilFunc, kGfxCmpAlways);
    device->SetRenderState(kGfxRsStencilRef, 0);
    // The order matters: the constants are computed from the world matrix set here, and they must
    // be flushed before the draw.
    device->SetWorld(matrix);
    device->SetShaders(vertex->DeviceShader(), pixel->DeviceShader(), set.declaration->declaration);
    if (parameters) parameters->SetVertexConstants(*device, vertex, light);
    cache.FlushShaderConstants();
    DrawLightVolumeMesh(*device, mesh);
    // Only colour writes and two-sided stencil are put back. The stencil test stays enabled, and
    // depth test, depth function and culling stay as set above, so whatever draws next has to
    // choose its own.
    device->SetRenderState(kGfxRsColorWriteEnable, 0xF);
    device->SetRenderState(kGfxRsTwoSidedStencilMode, 0);
    return 0;
}

uint32_t ShadeLightVolume(oxGfxLightVolumeSet& set, const oxGfxLight& light, uint64_t spec,
                          oxGfxHashcode shaderName, oxGfxLightVolumeParameters* parameters) {
    oxGfxPCDevice* device = LightVolumeDevice(set);
    if (!device || !device->Cache() || !set.vertexBuffer || !set.indexBuffer || !set.declaration) return 1;
    oxGfxResource* vertexShader = nullptr;
    oxGfxResource* pixelShader = nullptr;
    oxGfxPCShaderManager* shaders = g_GfxShaderManager;
    // The shader is looked up at every call by option set and name, and checked before any state
    // is touched, so a refusal leaves the device as it was.
    const bool built = shaders && shaders->GetShader(oxGfxHashcode(spec), &vertexShader, &pixelShader,
                                                     kGfxLightVolumeShaderKind, shaderName) == 0;
    auto* vertex = built ? dynamic_cast<oxGfxD3DVertexShader*>(vertexShader) : nullptr;
    auto* pixel = built ? dynamic_cast<oxGfxD3DPixelShader*>(pixelShader) : nullptr;
    if (!vertex || !pixel || !vertex->DeviceShader() || !pixel->DeviceShader()) {
        // Drawing with whatever shaders were bound before would light the screen with another light's
        // program.
        if (!LightVolumeShaderReported(set, shaderName)) {
            const char* text = oxGfxHashcode::GetName(shaderName);
            oxGfxLogPrintf(kGfxLogError,
                           "ShadeLightVolume() - shader %s is not built: its lights are not drawn",
                           text ? text : "(unnamed)");
        }
        return 1;
    }
    oxGfxPCCachedDevice& cache = *device->Cache();
    BindLightVolumeBuffers(set, cache);
    device->SetRenderState(kGfxRsZEnable, 1);
    device->SetRenderState(kGfxRsZFunc, kGfxCmpLessEqual);
    device->SetRenderState(kGfxRsStencilEnable, 0);
    Mat44 matrix;
    uint32_t mesh = 1, inside = 0;
    LightVolumeTransform(light, matrix, mesh, inside);
    // Drops the triangles that turn clockwise, the far side, so a covered pixel is shaded once and
    // not twice. Culling is set to none after the draw, whatever it was before.
    device->SetRenderState(kGfxRsCullMode, kGfxCullClockwise);
    device->SetWorld(matrix);
    device->SetShaders(vertex->DeviceShader(), pixel->DeviceShader(), set.declaration->declaration);
    if (parameters) {
        parameters->SetVertexConstants(*device, vertex, light);
        parameters->SetPixelConstants(*device, pixel, light);
        parameters->SetSamplers(*device, pixel, light);
    }
    cache.FlushShaderConstants();
    DrawLightVolumeMesh(*device, mesh);
    device->SetRenderState(kGfxRsCullMode, kGfxCullNone);
    return 0;
}

// Uses the same matrix, mesh and shaders as MarkLightVolume, so the samples counted belong to the
// very volume that would be marked.
uint32_t DrawLightVolumeForQuery(oxGfxLightVolumeSet& set, const oxGfxLight& light,
                                 oxGfxLightVolumeParameters* parameters) {
    oxGfxPCDevice* device = LightVolumeDevice(set);
    if (!device || !device->Cache() || !set.vertexBuffer || !set.indexBuffer || !set.declaration) return 1;
    Mat44 matrix;
    uint32_t mesh = 1, inside = 0;
    LightVolumeTransform(light, matrix, mesh, inside);
    auto* vertex = dynamic_cast<oxGfxD3DVertexShader*>(set.vertexShaders[inside]);
    auto* pixel = dynamic_cast<oxGfxD3DPixelShader*>(set.pixelShaders[0]);
    // The marking pass reports a missing pair once; the query just draws nothing.
    if (!vertex || !pixel || !vertex->DeviceShader() || !pixel->DeviceShader()) return 1;
    oxGfxPCCachedDevice& cache = *device->Cache();
    BindLightVolumeBuffers(set, cache);
    device->SetWorld(matrix);
    device->SetShaders(vertex->DeviceShader(), pixel->DeviceShader(), set.declaration->declaration);
    if (parameters) parameters->SetVertexConstants(*device, vertex, light);
    cache.FlushShaderConstants();
    DrawLightVolumeMesh(*device, mesh);
    return 0;
}

// began_ becomes true only when the device accepted the begin, and Draw and End do nothing without
// it. A query that could not be created is tried again at the next Begin. Pending is not checked
// here, so the caller has to ask first.
void oxGfxLightVolumeQuery::Begin(oxGfxPCDevice& device) {
    began_ = false;
    if (!query_) {
        oxGfxPCCachedDevice* cache = device.Cache();
        if (!cache || cache->CreateQuery(compat::gfx::QueryType::Occlusion, &query_) != compat::gfx::kOk)
            query_ = nullptr;
    }
    if (query_ && query_->Issue(compat::gfx::kIssueBegin) == compat::gfx::kOk) began_ = true;
}

void oxGfxLightVolumeQuery::Draw(oxGfxPCDevice&) {
    // The draw's result is dropped: if the volume cannot be drawn, the query still ends and simply
    // receives no samples from it.
    if (began_ && set_ && light_) DrawLightVolumeForQuery(*set_, *light_, parameters_);
}

void oxGfxLightVolumeQuery::End(oxGfxPCDevice&) {
    if (!began_) return;
    began_ = false;
    // query_ needs no test, because began_ is set only with a live query and Release clears both.
    // If the end is refused, nothing is pending and Poll returns false.
    pending_ = query_->Issue(compat::gfx::kIssueEnd) == compat::gfx::kOk;
}

bool oxGfxLightVolumeQuery::Poll() {
    if (!pending_ || !query_) return false;
    uint32_t samples = 0;
    const compat::gfx::Result r = query_->GetData(&samples, sizeof(samples), 0);
    // Not ready yet: pending_ stays set, so a later Poll asks again for the same issue.
    if (r == compat::gfx::kFalse) return false;
    // A lost device or a refused read answers nothing: the query is issued afresh.
    pending_ = false;
    if (r != compat::gfx::kOk) return false;
    // Written only on success. After a failed read or a new issue the previous count and answered_
    // remain, so Samples() may refer to an earlier issue until the next answer arrives.
    samples_ = samples;
    answered_ = true;
    return true;
}

// Also run by the destructor, and a repeated call does nothing. The last answer is kept, and the
// next Begin creates a new device query.
void oxGfxLightVolumeQuery::Release() {
    if (query_) std::exchange(query_, nullptr)->Release();
    began_ = pending_ = false;
}
