/*
 * Loads height maps, picks a level of detail for each of their tiles and draws them with index
 * lists that all height maps share. ReadRecord checks a record, and Link turns it into vertices,
 * error rows and a grid of tile words, at once or later through LoadDeferred. For a frame,
 * SelectLods writes levels into the grid, SwapGrid copies them to its second half, a Mark method
 * fills the visibility table and Draw gathers the tiles' lists into two index buffers. The index
 * module builds the lists once, and the manager keeps the linked height maps behind its lock.
 */
#include "engine/render/core/heightmaps/heightmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "engine/platform/math/halffloat.h"
#include "engine/render/core/device/cacheddevice.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/heightmaps/heightmapexport.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/library/initparams.h"
#include "engine/render/core/records/record.h"
#include "engine/render/core/resources/generator.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/shaders/specmanager.h"

using namespace compat::gfx;

oxGfxHeightmapManager* g_GfxHeightmapManager = nullptr;
oxGfxHeightmapIndexModule* g_GfxHeightmapIndexModule = nullptr;

namespace {

// A height map's material tiles its textures: the tiling the exporter hid under "HIDDEN_TileParam" becomes
// "TileParam", a scale other than 1 asks for the shaders' main-scale variant, and every texture but the
// colour and light maps wraps in both directions (addressing bits 9 to 14 of their sampler words cleared).
void HmPrepareMaterial(oxGfxMaterial& material) {
    // Each step gives the same result when repeated, so height maps that share a material can each
    // prepare it. The values in v count only after GetShaderParamVector4 has returned 0.
    float v[4];
    oxGfxStaticParamMap::Node* hidden =
        material.FindStaticParam(oxGfxHashcode::FromString("HIDDEN_TileParam"));
    if (hidden != oxGfxStaticParamMap::End() && GetShaderParamVector4(hidden->value, v) == 0)
        material.SetStaticVector(oxGfxHashcode::FromString("TileParam"), v[0], v[1], v[2], v[3]);
    oxGfxStaticParamMap::Node* scale = material.FindStaticParam(oxGfxHashcode::FromString("ScaleParam"));
    if (scale != oxGfxStaticParamMap::End() && GetShaderParamVector4(scale->value, v) == 0 &&
        (std::fabs(v[0] - 1.0f) > 0.00001f || std::fabs(v[1] - 1.0f) > 0.00001f))
        SetSpecOption(material.spec, oxGfxHashcode::FromString("useMainScale"), 1);
    const oxGfxHashcode colour = oxGfxHashcode::FromString("Color");
    const oxGfxHashcode light = oxGfxHashcode::FromString("Light");
    for (oxGfxTextureMap::Node* n = material.textures.Begin(); n != oxGfxTextureMap::End();
         n = oxGfxTextureMap::Next(n))
        if (n->key != colour && n->key != light) n->value.samplerWord &= ~0x7E00u;
}

constexpr uint32_t kHmS = kGfxHmCellsPerTile;  // cells per tile side at the finest level
constexpr uint32_t kHmP = kGfxHmVerticesPerSide;

constexpr oxGfxRecordField kHmFields[] = {
    {"FourCC", kGfxTypeUInt32},
    {"Name", kGfxTypeUInt64},
    {"Material", kGfxTypeUInt64},
    {"HeightAndNormalVB", kGfxTypeObject, "oxGfxVertexBuffer"},
    {"HBSAtomic", kGfxTypeUInt32},
    {"HBS", kGfxTypeObject, "ARRAY_OF_oxGfxHeightmap::BS"},
    {"Lods", kGfxTypeObject, "ARRAY_OF_oxGfxHeightmap::Error"},
    {"Details", kGfxTypeArrayOfUInt8},
};
oxGfxRecordKind s_HmKind("oxGfxHeightmap", kHmFields);
constexpr oxGfxRecordField kHmSphereFields[] = {{"Value", kGfxTypeArrayOfFloat}};
oxGfxRecordKind s_HmSphereKind("oxGfxHeightmap::BS", kHmSphereFields);
constexpr oxGfxRecordField kHmErrorFields[] = {{"TileHeight", kGfxTypeFloat},
                                               {"Errors", kGfxTypeArrayOfFloat}};
oxGfxRecordKind s_HmErrorKind("oxGfxHeightmap::Error", kHmErrorFields);

// The bytes of an array or raw-data child when it holds at least `bytes` of them.
const uint8_t* HmArrayBytes(const oxXMBNode& child, size_t bytes) {
    if (!child.IsArray() && child.GetType() != kXmbString) return nullptr;
    return child.GetDataBytes(bytes);
}

// Writes index lists into the shared array and records each one in its directory entry.
class HmListWriter {
  public:
    explicit HmListWriter(std::vector<uint16_t>& out) : out_(out) {}

    // Begin, the points and End must run in this order for each list. The starting minimum and
    // maximum give way to the first point; End replaces them by 0 when a list stays empty.
    void Begin() {
        start_ = static_cast<uint32_t>(out_.size());
        min_ = UINT32_MAX;
        max_ = 0;
    }
    void Point(uint32_t x, uint32_t y) {
        // Vertices are counted from the tile's corner but with the row length of the whole height
        // map, so Draw can move a list to any tile by adding one offset. The largest number is 16
        // * 257 + 16 = 4128, which fits 16 bits.
        const uint32_t v = y * kHmP + x;
        out_.push_back(static_cast<uint16_t>(v));
        min_ = std::min(min_, v);
        max_ = std::max(max_, v);
    }
    void End(oxGfxHeightmapIndexList& list) const {
        list.first = start_;
        list.count = static_cast<uint32_t>(out_.size()) - start_;
        list.minVertex = list.count ? min_ : 0;
        list.vertexRange = list.count ? max_ - min_ : 0;
    }

  private:
    std::vector<uint16_t>& out_;
    uint32_t start_ = 0, min_ = 0, max_ = 0;
};

uint32_t HmCellsAt(uint32_t level) {
    return kHmS >> level;  // 16, 8, 4, 2, 1
}

// Covers the cells of a tile except the outer ring, which HmStitch fills. At level 0 these are
// cells 1 to 14 each way, 14 * 14 * 2 = 392 triangles; at level 3, with 2 cells a side, the ring
// is the whole tile and the list stays empty. Coordinates are multiplied by s, the width of a cell
// in finest cells, so all levels draw from the same vertices.
void HmInterior(HmListWriter& w, uint32_t level) {
    const uint32_t n = HmCellsAt(level), s = kHmS / n, S = kHmS;
    // The coarsest level has no ring: two triangles cover the tile, and HmStitch adds nothing. No
    // gap opens, since no neighbour is coarser and the finer ones stitch against this tile.
    if (n == 1) {
        w.Point(S, S), w.Point(S, 0), w.Point(0, 0);
        w.Point(S, S), w.Point(0, 0), w.Point(0, S);
        return;
    }
    for (uint32_t i = 1; i + 2 <= n; ++i) {
        for (uint32_t j = 1; j + 2 <= n; ++j) {
            w.Point((j + 1) * s, (i + 1) * s), w.Point((j + 1) * s, i * s), w.Point(j * s, i * s);
            w.Point((j + 1) * s, (i + 1) * s), w.Point(j * s, i * s), w.Point(j * s, (i + 1) * s);
        }
    }
}

// One side's stitch of a level against a neighbour level at the same level or coarser.
void HmStitch(HmListWriter& w, uint32_t side, uint32_t level, uint32_t neighbour) {
    // The stitch fills a trapezoid. Its outer edge uses the neighbour's m + 1 vertices and its
    // inner edge this level's n - 1, so both tiles meet on the same border vertices and no crack
    // shows. The four sides of a tile meet along its diagonals.
    const uint32_t n = HmCellsAt(level), m = HmCellsAt(neighbour), S = kHmS;
    const uint32_t s = S / n, t = S / m;
    if (n == 1) return;
    using Dir = oxGfxHeightmapListDirectory;
    auto edge = [&](uint32_t e, uint32_t& x, uint32_t& y) {
        switch (side) {
            case Dir::kBottom:
                x = e, y = 0;
                break;
            case Dir::kTop:
                x = e, y = S;
                break;
            case Dir::kLeft:
                x = 0, y = e;
                break;
            default:
                x = S, y = e;
                break;
        }
    };
    auto inner = [&](uint32_t e, uint32_t& x, uint32_t& y) {
        switch (side) {
            case Dir::kBottom:
                x = e, y = s;
                break;
            case Dir::kTop:
                x = e, y = S - s;
                break;
            case Dir::kLeft:
                x = s, y = e;
                break;
            default:
                x = S - s, y = e;
                break;
        }
    };
    auto put = [&](bool isEdge, uint32_t e) {
        uint32_t x, y;
        if (isEdge)
            edge(e, x, y);
        else
            inner(e, x, y);
        w.Point(x, y);
    };
    // Edge triangles: a, b the two edge coordinates, c the inner one.
    auto edgeTriangle = [&](uint32_t a, uint32_t b, uint32_t c) {
        // The order of the corners differs by side so that all triangles wind like those of
        // HmInterior: clockwise with x to the right and y upwards. Another order would turn the
        // triangles of that side to face the other way.
        switch (side) {
            case Dir::kBottom:
                put(true, a), put(false, c), put(true, b);
                break;
            case Dir::kTop:
            case Dir::kLeft:
                put(true, a), put(true, b), put(false, c);
                break;
            default:
                put(true, b), put(true, a), put(false, c);
                break;
        }
    };
    const bool coarser = t > s;
    auto innerTriangle = [&](uint32_t j0, uint32_t j1, uint32_t e) {
        switch (side) {
            case Dir::kTop:
                put(false, j0), put(true, e), put(false, j1);
                break;
            case Dir::kLeft:
                // Both orders go round the same three points in the same direction, so the facing
                // is equal; only the first corner differs.
                if (coarser)
                    put(false, j0), put(true, e), put(false, j1);
                else
                    put(false, j1), put(false, j0), put(true, e);
                break;
            default:
                put(false, j0), put(false, j1), put(true, e);
                break;
        }
    };
    if (!coarser) {
        for (uint32_t i = 0; i < n; ++i) {
            // Edge cells share an inner vertex in pairs, and the gaps between them are closed from
            // the even edge vertices. With n = 4, edge cells 0 to 3 use inner vertices 1, 1, 3 and
            // 3, and inner cells 1 and 2 both use edge vertex 2.
            const uint32_t c = (i % 2 == 0) ? i + 1 : i;
            edgeTriangle(i * s, (i + 1) * s, c * s);
        }
        for (uint32_t j = 1; j + 2 <= n; ++j) {
            const uint32_t k = 2 * ((j + 1) / 2);
            innerTriangle(j * s, (j + 1) * s, k * s);
        }
    } else {
        for (uint32_t i = 0; i < m; ++i)
            edgeTriangle(i * t, (i + 1) * t, i * t + t / 2);
        // Adding t / 2 before the division rounds to the nearest coarse edge vertex, halves
        // upwards. For level 2 against level 3, s is 4 and t is 8: the edge triangles span 0 to 8
        // with inner vertex 4 and 8 to 16 with inner vertex 12, and the inner cells at 4 and 8
        // both go to edge vertex 8.
        for (uint32_t j = 1; j + 2 <= n; ++j)
            innerTriangle(j * s, (j + 1) * s, ((t / 2 + j * s) / t) * t);
    }
}

}  // namespace

oxGfxRecordKind& oxGfxHeightmapRecordKind() {
    return s_HmKind;
}

// ---------------------------------------------------------------------------------------------------
// The list directory

uint32_t oxGfxHeightmapListDirectory::InitPatchTable(uint32_t levels) {
    ReleasePatchTable();
    if (levels == 0) return 2;
    levels_ = levels;
    interior_ = new (std::nothrow) oxGfxHeightmapIndexList[levels];
    bool ok = interior_ != nullptr;
    for (uint32_t side = 0; ok && side < kSides; ++side) {
        sides_[side] = new (std::nothrow) oxGfxHeightmapIndexList*[levels]();
        ok = sides_[side] != nullptr;
        for (uint32_t i = 0; ok && i < levels; ++i) {
            sides_[side][i] = new (std::nothrow) oxGfxHeightmapIndexList[levels];
            ok = sides_[side][i] != nullptr;
        }
    }
    if (ok) return 0;
    // Unset slots are null, so the partial table frees cleanly.
    if (!interior_) interior_ = new (std::nothrow) oxGfxHeightmapIndexList[1];
    ReleasePatchTable();
    return 2;
}

void oxGfxHeightmapListDirectory::ReleasePatchTable() {
    if (!interior_) return;
    delete[] interior_;
    interior_ = nullptr;
    for (auto*& side : sides_) {
        if (!side) continue;
        for (uint32_t i = 0; i < levels_; ++i)
            delete[] side[i];
        delete[] side;
        side = nullptr;
    }
    // Cleared last, because the loop above needs the old count to free the rows of each side.
    levels_ = 0;
}

oxGfxHeightmapIndexList* oxGfxHeightmapListDirectory::Interior(uint32_t level) const {
    return interior_ && level < levels_ ? &interior_[level] : nullptr;
}

oxGfxHeightmapIndexList* oxGfxHeightmapListDirectory::SideList(uint32_t side, uint32_t level,
                                                               uint32_t neighbour) const {
    // A neighbour below the level still gets an entry, but one that BuildTables does not fill.
    // TilePatches avoids these by asking for the coarser of the two levels.
    if (!interior_ || side >= kSides || level >= levels_ || neighbour >= levels_) return nullptr;
    return &sides_[side][level][neighbour];
}

uint32_t oxGfxHeightmapListDirectory::EntryCount() const {
    return interior_ ? levels_ + kSides * levels_ * levels_ : 0;
}

// Numbers the table in one run: the interiors first, then for each side a square of level by
// neighbour. With 5 levels, i = 37 leaves 32 after the interiors; 32 / 25 gives side 1, the
// remainder 7 gives level 7 / 5 = 1, and 32 % 5 gives neighbour 2.
const oxGfxHeightmapIndexList* oxGfxHeightmapListDirectory::Entry(uint32_t i) const {
    if (i >= EntryCount()) return nullptr;
    if (i < levels_) return &interior_[i];
    i -= levels_;
    const uint32_t perSide = levels_ * levels_;
    return &sides_[i / perSide][(i % perSide) / levels_][i % levels_];
}

// ---------------------------------------------------------------------------------------------------
// The index module

oxGfxHeightmapIndexModule::oxGfxHeightmapIndexModule() : oxGfxTaggedObject(kTag) {
    // The first instance becomes the shared one. A later one leaves the pointer alone, and the
    // destructor clears it only when it points to the object being destroyed.
    if (!g_GfxHeightmapIndexModule) g_GfxHeightmapIndexModule = this;
}

oxGfxHeightmapIndexModule::~oxGfxHeightmapIndexModule() {
    ReleaseDeviceObjects();
    directory_.ReleasePatchTable();
    if (g_GfxHeightmapIndexModule == this) g_GfxHeightmapIndexModule = nullptr;
}

// Builds the grid and the lists in system memory, so no device is needed and Link can call it
// during a load. Once the tables stand the call returns at once: the vertex spacing is the
// manager's scale at the time of the build, or 1 without a manager, and a later change of scale
// does not reach the grid.
uint32_t oxGfxHeightmapIndexModule::BuildTables() {
    if (TablesBuilt()) return kGfxOk;
    if (directory_.InitPatchTable(kGfxHmLevels) != 0) return kGfxFailed;
    const float spacing = g_GfxHeightmapManager ? g_GfxHeightmapManager->scale : 1.0f;
    // Each word packs two half floats, x in the low 16 bits and y in the high 16. With spacing 2,
    // vertex 258 is column 1 of row 1 and holds 2.0 twice, 0x40004000.
    grid_.resize(kGfxHmVertexCount);
    for (uint32_t y = 0; y < kHmP; ++y)
        for (uint32_t x = 0; x < kHmP; ++x)
            grid_[y * kHmP + x] = uint32_t(FloatToHalfFast(float(x) * spacing)) |
                                  uint32_t(FloatToHalfFast(float(y) * spacing)) << 16;
    indices_.clear();
    HmListWriter writer(indices_);
    for (uint32_t level = 0; level < kGfxHmLevels; ++level) {
        writer.Begin();
        HmInterior(writer, level);
        writer.End(*directory_.Interior(level));
    }
    constexpr uint32_t kSideOrder[] = {
        oxGfxHeightmapListDirectory::kLeft, oxGfxHeightmapListDirectory::kRight,
        oxGfxHeightmapListDirectory::kBottom, oxGfxHeightmapListDirectory::kTop};
    // With 5 levels there are 15 pairs whose neighbour is at the same level or coarser, which
    // makes 60 side lists after the 5 interiors.
    for (uint32_t level = 0; level < kGfxHmLevels; ++level) {
        for (uint32_t neighbour = 0; neighbour < kGfxHmLevels; ++neighbour) {
            if (neighbour < level) continue;  // a tile always stitches against the coarser of the two
            for (uint32_t side : kSideOrder) {
                writer.Begin();
                HmStitch(writer, side, level, neighbour);
                writer.End(*directory_.SideList(side, level, neighbour));
            }
        }
    }
    return kGfxOk;
}

uint32_t oxGfxHeightmapIndexModule::CreateDeviceObjects(IDevice* device) {
    if (!device || BuildTables() != kGfxOk) return kGfxFailed;
    if (device_ == device && gridBuffer_ && indexBuffers_[0] && indexBuffers_[1]) return kGfxOk;
    // A new device, or a set of buffers left incomplete by a failure, starts from nothing: what
    // exists is released before anything is created.
    ReleaseDeviceObjects();
    device_ = device;
    const uint32_t gridBytes = kGfxHmVertexCount * 4;
    if (device->CreateVertexBuffer(gridBytes, kUsageWriteOnly, 0, Pool::Default, &gridBuffer_, nullptr) !=
        kOk) {
        gridBuffer_ = nullptr;
        return kGfxFailed;
    }
    void* data = nullptr;
    if (gridBuffer_->Lock(0, gridBytes, &data, 0) != kOk || !data) return kGfxFailed;
    std::memcpy(data, grid_.data(), gridBytes);
    gridBuffer_->Unlock();
    // One buffer for each half of the height map's tile rows. They are dynamic because Draw writes
    // them anew for each variant.
    for (IIndexBuffer*& buffer : indexBuffers_) {
        if (device->CreateIndexBuffer(kGfxHmIndexBufferBytes, kUsageDynamic | kUsageWriteOnly,
                                      Format::Index16, Pool::Default, &buffer, nullptr) != kOk) {
            buffer = nullptr;
            return kGfxFailed;
        }
    }
    return kGfxOk;
}

// The tables in system memory stay, so buffers for another device can be filled without building
// the lists again.
void oxGfxHeightmapIndexModule::ReleaseDeviceObjects() {
    if (gridBuffer_) gridBuffer_->Release();
    gridBuffer_ = nullptr;
    for (IIndexBuffer*& buffer : indexBuffers_) {
        if (buffer) buffer->Release();
        buffer = nullptr;
    }
    device_ = nullptr;
}

const oxGfxHeightmapIndexList* oxGfxHeightmapIndexModule::GetList(uint32_t kind, uint32_t level,
                                                                  uint32_t neighbour) const {
    // A level out of range comes back as null from the directory, so callers need one null test
    // for that and for an unknown kind. The neighbour is ignored for kInterior.
    switch (kind) {
        case kInterior:
            return directory_.Interior(level);
        case kLeft:
            return directory_.SideList(oxGfxHeightmapListDirectory::kLeft, level, neighbour);
        case kRight:
            return directory_.SideList(oxGfxHeightmapListDirectory::kRight, level, neighbour);
        case kBottom:
            return directory_.SideList(oxGfxHeightmapListDirectory::kBottom, level, neighbour);
        case kTop:
            return directory_.SideList(oxGfxHeightmapListDirectory::kTop, level, neighbour);
        default:
            return nullptr;
    }
}

// ---------------------------------------------------------------------------------------------------
// The manager

oxGfxHeightmapManager::oxGfxHeightmapManager() : oxGfxManager(kTag) {
    // The steps halve from entry to entry and end at 1: five levels give 16, 8, 4, 2, 1. If the
    // allocation fails, cellSteps stays null.
    cellSteps = static_cast<uint32_t*>(oxGfxAllocator::Alloc(levelCount * sizeof(uint32_t)));
    if (cellSteps)
        for (uint32_t i = 0; i < levelCount; ++i)
            cellSteps[i] = 1u << (levelCount - 1 - i);
    if (!g_GfxHeightmapManager) g_GfxHeightmapManager = this;
}

oxGfxHeightmapManager::~oxGfxHeightmapManager() {
    oxGfxAllocator::Free(cellSteps);
    cellSteps = nullptr;
    if (g_GfxHeightmapManager == this) g_GfxHeightmapManager = nullptr;
}

// Returns a copy, so callers walk their own list after the lock taken here is let go. The lock
// must be recursive, because DrawAll already holds it when it calls this.
std::vector<oxGfxPCHeightmap*> oxGfxHeightmapManager::Members() const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    std::vector<oxGfxPCHeightmap*> out;
    for (oxGfxResource* member : members_)
        if (member->IsA(oxGfxPCHeightmap::kType)) out.push_back(static_cast<oxGfxPCHeightmap*>(member));
    return out;
}

// Run after SelectAll, this carries the newly chosen levels into the second half of each grid.
void oxGfxHeightmapManager::SwapGrids() {
    for (oxGfxPCHeightmap* heightmap : Members())
        heightmap->SwapGrid();
}

// The manager's scale is passed as the size of a cell. BuildTables takes the vertex spacing from
// the same field, so the tile centres computed in SelectLods match the drawn vertices as long as
// the scale has not changed since.
void oxGfxHeightmapManager::SelectAll(float cx, float cy, float cz) {
    for (oxGfxPCHeightmap* heightmap : Members())
        if (heightmap->IsLoaded()) heightmap->SelectLods(cx, cy, cz, scale);
}

uint32_t oxGfxHeightmapManager::DrawAll(oxGfxHeightmapVariantBinder* binder) {
    // Held through the draws: a bank that lets its height map go on the game thread removes it from here
    // before freeing its data, so it waits for the draw in progress instead of freeing under it.
    std::lock_guard<std::recursive_mutex> hold(lock_);
    uint32_t drawn = 0;
    for (oxGfxPCHeightmap* heightmap : Members()) {
        // This path does no culling: it marks each tile that is not hidden, and so replaces marks
        // that MarkVisibleBlocks may have left.
        heightmap->MarkAllBlocks();
        if (heightmap->Draw(0, binder) == kGfxOk) ++drawn;
    }
    return drawn;
}

// ---------------------------------------------------------------------------------------------------
// The height map

oxGfxPCHeightmap::~oxGfxPCHeightmap() {
    Release();
}

// The two nested kinds are registered first, then the height map's kind, whose fields name them.
uint32_t oxGfxPCHeightmap::RegisterRecordType() {
    s_HmSphereKind.RegisterType();
    s_HmErrorKind.RegisterType();
    s_HmKind.RegisterType();
    return kGfxOk;
}

void oxGfxPCHeightmap::Release() {
    // The height map leaves the manager before anything is freed, so DrawAll can no longer find it
    // once its data goes. A second call meets null pointers and empty arrays and changes nothing,
    // which lets the destructor follow Unload.
    if (registered_ && g_GfxHeightmapManager) g_GfxHeightmapManager->Remove(this);
    registered_ = false;
    ReleaseDeviceObjects();
    oxGfxResource* material = material_;
    material_ = nullptr;
    if (material) ReleaseGfxResource(material);
    // Swapping with an empty vector gives the memory back, where clear would keep the capacity.
    std::vector<uint8_t>().swap(vertices_);
    lods_.clear();
    grid_.clear();
    spheres_.clear();
    innerSpheres_ = 0;
}

uint32_t oxGfxPCHeightmap::Unload(oxGfxResourceManager&) {
    Release();
    ClearLoaded();
    return kGfxOk;
}

// Only the device's copy goes. The bytes in vertices_ stay, and RestoreDeviceObjects or the next
// Draw makes the buffer again from them.
uint32_t oxGfxPCHeightmap::ReleaseDeviceObjects() {
    if (vertexBuffer_) vertexBuffer_->Release();
    vertexBuffer_ = nullptr;
    return kGfxOk;
}

uint32_t oxGfxPCHeightmap::RestoreDeviceObjects() {
    // A height map without vertex data has nothing to restore, which counts as success.
    return vertices_.empty() ? kGfxOk : CreateVertexBuffer();
}

uint32_t oxGfxPCHeightmap::LoadFromNode(const oxXMBNode& node, oxGfxResourceManager& manager) {
    if (ReadRecord(node, &manager) != kGfxOk) return kGfxFailed;
    // When the manager takes the link request, the height map stays without the loaded state until
    // LoadDeferred runs Link. Otherwise Link runs now. A record that ReadRecord refuses gets
    // neither.
    if (manager.AddLinkRequest(this, node) == kGfxOk) return kGfxDeferred;
    return Link(node);
}

uint32_t oxGfxPCHeightmap::LoadDeferred(const oxXMBNode& node, oxGfxResourceManager&) {
    return Link(node);
}

uint32_t oxGfxPCHeightmap::ReadRecord(const oxXMBNode& node, oxGfxResourceManager* manager) {
    oxGfxRecordReader record(node, s_HmKind);
    const unsigned long long name = Name().value;
    // The vertex data must be what the link step converts: 8 bytes for every sample, all present.
    const oxXMBNode vb = node.GetChildByName("HeightAndNormalVB");
    vertexDataLength_ = vb.GetChildByName("Length").GetUInt32();
    // This is 8 * 66049 = 528392 bytes. Length must match it exactly, while the data child may
    // hold more.
    const uint32_t expected = kGfxHmRecordVertexSize * kGfxHmVertexCount;
    if (vertexDataLength_ != expected || !HmArrayBytes(vb.GetChildByName("Data"), expected)) {
        oxGfxLogPrintf(
            kGfxLogError,
            "oxGfxPCHeightmap::Load() - Height map %llX: its vertex data (Length %u) does not hold the "
            "%u bytes of its vertices",
            name, vertexDataLength_, expected);
        return kGfxFailed;
    }
    const oxXMBNode details = node.GetChildByName("Details");
    if (!HmArrayBytes(details, kGfxHmTileCount)) {
        oxGfxLogPrintf(kGfxLogError,
                       "oxGfxPCHeightmap::Load() - Height map %llX: \"Details\" holds fewer than %u bytes",
                       name, kGfxHmTileCount);
        return kGfxFailed;
    }
    const oxXMBNode lods = node.GetChildByName("Lods");
    if (!lods.IsArray() || lods.GetArraySize() < int32_t(kGfxHmTileCount)) {
        oxGfxLogPrintf(kGfxLogError,
                       "oxGfxPCHeightmap::Load() - Height map %llX: \"Lods\" holds fewer than %u tiles", name,
                       kGfxHmTileCount);
        return kGfxFailed;
    }
    // The sphere tree: node 0 the whole patch, the first "HBSAtomic" nodes have four children each (node
    // i's at 4i + 1 .. 4i + 4). A tree that does not hold what its header says, or whose spheres are not
    // finite, would cull the patch wrongly or not at all: the height map is refused with a line.
    innerSpheres_ = node.GetChildByName("HBSAtomic").GetUInt32();
    spheres_.clear();
    const oxXMBNode hbs = node.GetChildByName("HBS");
    const int32_t sphereCount = hbs.IsArray() ? hbs.GetArraySize() : 0;
    const char* damage = nullptr;
    // The children of the last inner node end at sphere 4 * HBSAtomic, so one sphere more than
    // that is needed: 85 inner nodes need 341 spheres. The product is taken in 64 bits, so a huge
    // HBSAtomic cannot wrap round and pass the test.
    if (sphereCount < 1)
        damage = "it holds no sphere";
    else if (uint64_t(innerSpheres_) * 4 + 1 > uint64_t(sphereCount))
        damage = "HBSAtomic names nodes whose children lie beyond its spheres";
    for (int32_t i = 0; i < sphereCount && !damage; ++i) {
        const uint8_t* value = HmArrayBytes(hbs.GetArrayItem(i).GetChildByName("Value"), 16);
        Sphere sphere;
        if (!value) {
            damage = "a sphere holds fewer than 4 values";
            break;
        }
        // Copied rather than read in place, since memcpy asks for no alignment of the record's
        // bytes.
        std::memcpy(&sphere, value, 16);
        if (!std::isfinite(sphere.x) || !std::isfinite(sphere.y) || !std::isfinite(sphere.z) ||
            !std::isfinite(sphere.radius) || sphere.radius < 0.0f) {
            damage = "a sphere is not finite or has a negative radius";
            break;
        }
        spheres_.push_back(sphere);
    }
    if (damage) {
        oxGfxLogPrintf(
            kGfxLogError,
            "oxGfxPCHeightmap::Load() - Height map %llX: its sphere tree (HBSAtomic %u, %d spheres) "
            "is damaged: %s: the height map is refused",
            name, innerSpheres_, sphereCount, damage);
        // No half-read tree is kept: the spheres before the damaged one go too.
        spheres_.clear();
        innerSpheres_ = 0;
        return kGfxFailed;
    }
    // The material, resolved in the bank; an unknown name draws with a placeholder material.
    if (material_) ReleaseGfxResource(material_);
    material_ = nullptr;
    const oxGfxHashcode materialName(node.GetChildByName("Material").GetUInt64());
    if (manager && !materialName.IsNull()) {
        // The lookup, the placeholder and AddRef share one hold of the load lock, so another
        // thread that takes this lock cannot come between finding the material and counting the
        // reference. Release gives that reference back.
        std::lock_guard<oxGfxMutex> hold(manager->LoadLock());
        oxGfxResource* found = nullptr;
        if (manager->LookupResource(materialName, &found, Context(), true)) {
            // A resource of another type under this name is not used, and no placeholder replaces
            // it: material_ stays null.
            if (found && found->IsA(oxGfxMaterial::kType)) material_ = found;
        } else {
            material_ = manager->FindOrCreateDefault(materialName, oxGfxMaterial::kType, Context());
        }
        if (material_) material_->AddRef();
    }
    // This changes the material that the bank handed out, not a copy, so its other users see the
    // tiling and wrapping too.
    if (material_) HmPrepareMaterial(*static_cast<oxGfxMaterial*>(material_));
    return kGfxOk;
}

uint32_t oxGfxPCHeightmap::Link(const oxXMBNode& node) {
    const oxXMBNode lods = node.GetChildByName("Lods");
    const oxXMBNode vb = node.GetChildByName("HeightAndNormalVB");
    // Fetched and checked again, because ReadRecord keeps no pointers into the record and
    // LoadDeferred brings its own node.
    const uint8_t* data = HmArrayBytes(vb.GetChildByName("Data"), kGfxHmRecordVertexSize * kGfxHmVertexCount);
    const uint8_t* details = HmArrayBytes(node.GetChildByName("Details"), kGfxHmTileCount);
    if (!data || !details || !lods.IsArray() || lods.GetArraySize() < int32_t(kGfxHmTileCount))
        return kGfxFailed;

    // A row has six floats: the tile's height, then the errors of five levels. An error the record
    // lacks stays at -1. If the first is missing, SelectLods hides the tile; a later missing one
    // is passed over, since a negative value never reaches a positive threshold.
    lods_.assign(kGfxHmTileCount * 6, -1.0f);
    for (uint32_t tile = 0; tile < kGfxHmTileCount; ++tile) {
        const oxXMBNode element = lods.GetArrayItem(int32_t(tile));
        float* row = &lods_[tile * 6];
        row[0] = element.GetChildByName("TileHeight").GetFloat();
        const oxXMBNode errors = element.GetChildByName("Errors");
        const int32_t count = errors.IsArray() ? std::min<int32_t>(errors.GetArraySize(), 5) : 0;
        // Errors beyond the fifth are ignored. If the child holds fewer bytes than its count
        // needs, none is copied and the whole row keeps -1.
        const uint8_t* values = count > 0 ? HmArrayBytes(errors, size_t(count) * 4) : nullptr;
        for (int32_t j = 0; values && j < count; ++j)
            std::memcpy(&row[1 + j], values + 4 * j, 4);
    }
    // The grid has two halves of kGridCells words, each with a border one cell wide around the
    // tiles. The border gets no detail byte; SelectLods gives it its levels.
    grid_.assign(2 * kGridCells, 0);
    for (uint32_t z = 0; z < kGfxHmTilesPerSide; ++z) {
        for (uint32_t x = 0; x < kGfxHmTilesPerSide; ++x) {
            const uint8_t d = details[z * kGfxHmTilesPerSide + x];
            // Bit 3 of the detail byte moves to bit 7, and its low three bits, the variant, move
            // to bits 8 to 10: 0x0B becomes 0x80 | 0x300 = 0x380. The level bits start at 0, the
            // finest level.
            grid_[GridIndex(int32_t(x), int32_t(z))] = uint16_t(((d >> 3) & 1) << 7 | (d & 7) << 8);
        }
    }
    // The system copy: the grid word, then the record's four halves with their bytes exchanged.
    vertices_.resize(size_t(kGfxHmVertexCount) * kGfxHmVertexSize);
    std::vector<uint32_t> gridFallback;
    const uint32_t* gridTable = nullptr;
    // Building the tables here lets a load that comes before the first draw use the same grid
    // words as the index module. Without a module the words are worked out below with a spacing of
    // 1.
    if (g_GfxHeightmapIndexModule && g_GfxHeightmapIndexModule->BuildTables() == kGfxOk)
        gridTable = g_GfxHeightmapIndexModule->GridTable().data();
    if (!gridTable) {
        gridFallback.resize(kGfxHmVertexCount);
        for (uint32_t v = 0; v < kGfxHmVertexCount; ++v)
            gridFallback[v] =
                uint32_t(FloatToHalfFast(float(v % kHmP))) | uint32_t(FloatToHalfFast(float(v / kHmP))) << 16;
        gridTable = gridFallback.data();
    }
    for (uint32_t v = 0; v < kGfxHmVertexCount; ++v) {
        uint8_t* out = &vertices_[size_t(v) * kGfxHmVertexSize];
        std::memcpy(out, &gridTable[v], 4);
        const uint8_t* in = data + size_t(v) * kGfxHmRecordVertexSize;
        // The record stores each half float with its high byte first: 1.0 arrives as 3C 00 and is
        // kept as 00 3C.
        for (uint32_t k = 0; k < kGfxHmRecordVertexSize; k += 2) {
            out[4 + k] = in[k + 1];
            out[5 + k] = in[k];
        }
    }
    // A failed device buffer leaves the height map without vertices on the device; the load completes.
    if (oxGfxResourceDevice()) CreateVertexBuffer();
    // Added only after the arrays are filled, and only once even if the record is linked again.
    if (g_GfxHeightmapManager && !registered_) {
        g_GfxHeightmapManager->Add(this);
        registered_ = true;
    }
    // Set at the end, since SelectAll and Draw pass over a height map that is not loaded.
    SetStateBits(kGfxResourceLoaded);
    return kGfxOk;
}

uint32_t oxGfxPCHeightmap::CreateVertexBuffer() {
    IDevice* device = oxGfxResourceDevice();
    if (!device || vertices_.empty()) return kGfxFailed;
    ReleaseDeviceObjects();
    const uint32_t size = static_cast<uint32_t>(vertices_.size());
    if (device->CreateVertexBuffer(size, kUsageWriteOnly, 0, Pool::Default, &vertexBuffer_, nullptr) != kOk) {
        vertexBuffer_ = nullptr;
        return kGfxFailed;
    }
    void* data = nullptr;
    if (vertexBuffer_->Lock(0, size, &data, 0) != kOk || !data) {
        // A buffer that could not be filled is dropped, so Draw finds none and tries to create it
        // again.
        ReleaseDeviceObjects();
        return kGfxFailed;
    }
    std::memcpy(data, vertices_.data(), size);
    vertexBuffer_->Unlock();
    return kGfxOk;
}

void oxGfxPCHeightmap::SelectLods(float cx, float cy, float cz, float cellSize) {
    const oxGfxInitParams* config = GetGfxConfig();
    // A larger threshold picks coarser levels. Without a configuration it is 0.004.
    SelectLods(cx, cy, cz, cellSize, config ? config->heightmapLodSelection : 0.004f);
}

void oxGfxPCHeightmap::SelectLods(float cx, float cy, float cz, float cellSize, float threshold) {
    if (grid_.empty() || lods_.empty()) return;
    const float tile = float(kGfxHmCellsPerTile) * cellSize;
    // The loop runs one cell past the tiles on each side. A border cell gets the level of the
    // nearest tile, so TilePatches finds a neighbour at equal level beyond the outer edge and
    // needs no special case there.
    for (int32_t z = -1; z <= int32_t(kGfxHmTilesPerSide); ++z) {
        for (int32_t x = -1; x <= int32_t(kGfxHmTilesPerSide); ++x) {
            uint16_t& cell = grid_[GridIndex(x, z)];
            // A hidden cell keeps its last level bits and stays hidden until Link fills the grid
            // again.
            if (cell & kHidden) continue;
            const int32_t tx = std::clamp<int32_t>(x, 0, kGfxHmTilesPerSide - 1);
            const int32_t tz = std::clamp<int32_t>(z, 0, kGfxHmTilesPerSide - 1);
            const float* row = &lods_[uint32_t(tz) * kGfxHmTilesPerSide * 6 + uint32_t(tx) * 6];
            uint16_t lod;
            if (row[1] < 0.0f) {
                cell |= kHidden;  // no level data: hidden from now on
                lod = 0;
            } else {
                const float xc = float(tx) * tile + tile * 0.5f, zc = float(tz) * tile + tile * 0.5f;
                // The distance is the sum of the three axis distances, which needs no square root
                // and is never shorter than the straight line. The point is measured from the
                // height map's own corner: with a cell size of 1, the centre of tile 3 lies at 3 *
                // 16 + 8 = 56.
                const float d = std::fabs(xc - cx) + std::fabs(row[0] - cy) + std::fabs(zc - cz);
                const float r = 1.0f / d;
                lod = 4;
                for (uint16_t j = 0; j < 4; ++j) {
                    // Takes the finest level whose error divided by the distance reaches the
                    // threshold. With threshold 0.004, distance 100 and errors 0.1, 0.3 and 0.5,
                    // the ratios 0.001 and 0.003 fall short and 0.005 gives level 2; if none
                    // reaches it, level 4 stays. The negated test also accepts NaN, which a zero
                    // error at distance zero gives, and so takes the finer level there.
                    if (!(threshold > r * row[1 + j])) {
                        lod = j;
                        break;
                    }
                }
            }
            cell = uint16_t((cell & ~kLodMask) | lod);
        }
    }
}

void oxGfxPCHeightmap::SwapGrid() {
    // Copies the half that Link and SelectLods write over the second half, border included. The
    // size test passes over a height map that has no grid yet.
    if (grid_.size() == 2 * kGridCells) std::copy_n(grid_.begin(), kGridCells, grid_.begin() + kGridCells);
}

int32_t oxGfxPCHeightmap::VariantValue(uint32_t variant, const char* key) {
    if (!key) return -1;
    if (std::strcmp(key, "useSpecular") == 0) return 1;
    static const char* const kDetailKeys[3][3] = {{"useDetail1", "useNormal1", "useGloss1"},
                                                  {"useDetail2", "useNormal2", "useGloss2"},
                                                  {"useDetail3", "useNormal3", "useGloss3"}};
    // A set bit of the variant answers 0 for the three keys of its layer; a clear bit answers -1,
    // like an unknown key. Variant 5, binary 101, gives 0 for the keys ending in 1 and 3 and -1
    // for those ending in 2.
    for (uint32_t layer = 0; layer < 3; ++layer)
        for (const char* name : kDetailKeys[layer])
            if (std::strcmp(key, name) == 0) return (variant >> layer) & 1 ? 0 : -1;
    return -1;
}

void oxGfxPCHeightmap::TilePatches(uint32_t x, uint32_t z, const oxGfxHeightmapIndexList* out[5]) const {
    for (uint32_t i = 0; i < 5; ++i)
        out[i] = nullptr;
    const oxGfxHeightmapIndexModule* module = g_GfxHeightmapIndexModule;
    if (!module || grid_.empty()) return;
    const int32_t ix = int32_t(x), iz = int32_t(z);
    // The cap keeps level bits beyond the last level from asking for a list that does not exist.
    const uint32_t level = std::min<uint32_t>(DrawCell(ix, iz) & kLodMask, kGfxHmLevels - 1);
    auto against = [&](int32_t nx, int32_t nz) {
        // The finer tile adapts to the coarser one. If this tile is at level 1 and its left
        // neighbour at level 3, this tile takes the left list (1, 3) and the neighbour its right
        // list (3, 3), so both use level 3 vertices on the shared edge.
        return std::max(level, std::min<uint32_t>(DrawCell(nx, nz) & kLodMask, kGfxHmLevels - 1));
    };
    out[0] = module->GetList(oxGfxHeightmapIndexModule::kInterior, level, level);
    out[1] = module->GetList(oxGfxHeightmapIndexModule::kLeft, level, against(ix - 1, iz));
    out[2] = module->GetList(oxGfxHeightmapIndexModule::kRight, level, against(ix + 1, iz));
    out[3] = module->GetList(oxGfxHeightmapIndexModule::kBottom, level, against(ix, iz - 1));
    out[4] = module->GetList(oxGfxHeightmapIndexModule::kTop, level, against(ix, iz + 1));
}

void oxGfxPCHeightmap::MarkAllBlocks() {
    std::fill(visible_.begin(), visible_.end(), 0);
    if (grid_.empty()) return;
    for (uint32_t tile = 0; tile < kGfxHmTileCount; ++tile) {
        const uint16_t cell =
            DrawCell(int32_t(tile % kGfxHmTilesPerSide), int32_t(tile / kGfxHmTilesPerSide));
        // The table has one entry for each variant and tile, and a tile is marked only under its
        // own variant. With 256 tiles, tile 5 of variant 3 is entry 3 * 256 + 5 = 773.
        if (!(cell & kHidden)) visible_[((cell >> 8) & 7) * kGfxHmTileCount + tile] = 1;
    }
}

void oxGfxPCHeightmap::MarkVisibleBlocks(const float planes[6][4], const float translation[3]) {
    std::fill(visible_.begin(), visible_.end(), 0);
    if (grid_.empty() || spheres_.empty()) return;
    struct Work {
        uint32_t node, x0, z0, x1, z1;
    };
    // Walks the sphere tree with a stack of its own instead of recursion. Each entry pairs a node
    // with the range of tiles it covers, both ends included; the tree itself stores no ranges.
    std::vector<Work> stack{{0, 0, 0, kGfxHmTilesPerSide - 1, kGfxHmTilesPerSide - 1}};
    while (!stack.empty()) {
        const Work w = stack.back();
        stack.pop_back();
        if (w.node >= spheres_.size()) continue;
        const Sphere& s = spheres_[w.node];
        const float c[3] = {s.x + translation[0], s.y + translation[1], s.z + translation[2]};
        // 2 means wholly inside, 1 cut by a plane, 0 outside. One plane with the whole sphere
        // behind it settles the matter and ends the loop.
        uint32_t result = 2;
        for (uint32_t i = 0; i < 6 && result; ++i) {
            // The planes face inwards, and their normals must have unit length, because the
            // distance is compared with a radius.
            const float dist = planes[i][0] * c[0] + planes[i][1] * c[1] + planes[i][2] * c[2] + planes[i][3];
            if (dist < -s.radius)
                result = 0;
            else if (dist < s.radius)
                result = 1;
        }
        if (result == 0) continue;
        // Only a cut node that has children is split. A node wholly inside marks its tiles without
        // further tests, and so does a cut leaf, which can therefore mark tiles just outside the
        // view.
        if (result == 1 && w.node < innerSpheres_) {
            // The four pushes follow the tree's order of children: low x and z, high x, high z,
            // both high. The root's range 0 to 15 gives a middle of 8, so its children cover 0 to
            // 7 and 8 to 15.
            const uint32_t xm = w.x0 + ((w.x1 - w.x0 + 1) >> 1), zm = w.z0 + ((w.z1 - w.z0 + 1) >> 1);
            const uint32_t k = 4 * w.node;
            stack.push_back({k + 1, w.x0, w.z0, xm - 1, zm - 1});
            stack.push_back({k + 2, xm, w.z0, w.x1, zm - 1});
            stack.push_back({k + 3, w.x0, zm, xm - 1, w.z1});
            stack.push_back({k + 4, xm, zm, w.x1, w.z1});
            continue;
        }
        for (uint32_t z = w.z0; z <= w.z1 && z < kGfxHmTilesPerSide; ++z) {
            for (uint32_t x = w.x0; x <= w.x1 && x < kGfxHmTilesPerSide; ++x) {
                const uint16_t cell = DrawCell(int32_t(x), int32_t(z));
                const uint32_t tile = z * kGfxHmTilesPerSide + x;
                if (!(cell & kHidden)) visible_[((cell >> 8) & 7) * kGfxHmTileCount + tile] = 1;
            }
        }
    }
}

uint32_t oxGfxPCHeightmap::Draw(uint32_t debugSwitches, oxGfxHeightmapVariantBinder* binder) {
    oxGfxHeightmapIndexModule* module = g_GfxHeightmapIndexModule;
    IDevice* device = oxGfxResourceDevice();
    if (!IsLoaded() || !module || !device || grid_.empty()) return kGfxFailed;
    // The shared buffers are made by the first height map drawn on a device; the others then find
    // them ready.
    if (module->Device() != device && module->CreateDeviceObjects(device) != kGfxOk) return kGfxFailed;
    if (!module->GridBuffer() || !module->IndexBuffer(0) || !module->IndexBuffer(1)) return kGfxFailed;
    if (!vertexBuffer_ && CreateVertexBuffer() != kGfxOk) return kGfxFailed;

    device->SetIndices(nullptr);
    device->SetStreamSource(0, vertexBuffer_, 0, kGfxHmVertexSize);
    device->SetStreamSource(1, nullptr, 0, 0);
    // Setting both switches draws both parts, the same as setting neither.
    const bool interiors = !(debugSwitches & kEdgesOnly) || (debugSwitches & kInteriorsOnly);
    const bool edges = !(debugSwitches & kInteriorsOnly) || (debugSwitches & kEdgesOnly);
    const std::vector<uint16_t>& source = module->Indices();
    const uint32_t halfRows = kGfxHmTilesPerSide / 2;
    bool wireframe = false;
    uint32_t draws = 0;
    for (uint32_t variant = 0; variant < kGfxHmVariants; ++variant) {
        auto visible = [&](uint32_t tile) {
            // With kDrawAllTiles the marks are not read, but hidden tiles still stay out and each
            // tile still belongs to one variant.
            if (!(debugSwitches & kDrawAllTiles)) return Visible(variant, tile) != 0;
            const uint16_t cell = DrawCell(int32_t(tile % 16), int32_t(tile / 16));
            return !(cell & kHidden) && ((cell >> 8) & 7u) == variant;
        };
        auto partUsed = [&](uint32_t part) { return part == 0 ? interiors : edges; };
        // The first pass only counts indices. The counts size the locks below and let a variant
        // without tiles be skipped before the binder is asked to bind it.
        uint32_t counts[2] = {};
        for (uint32_t tile = 0; tile < kGfxHmTileCount; ++tile) {
            if (!visible(tile)) continue;
            const oxGfxHeightmapIndexList* patches[5];
            TilePatches(tile % 16, tile / 16, patches);
            for (uint32_t part = 0; part < 5; ++part)
                if (patches[part] && patches[part]->first != oxGfxHeightmapIndexList::kNoList &&
                    partUsed(part))
                    counts[tile / 16 >= halfRows] += patches[part]->count;
        }
        if (counts[0] + counts[1] == 0) continue;
        if (binder && !binder->BindVariant(*this, variant)) continue;
        // The 257 * 257 = 66049 vertices are too many for 16-bit indices, so tile rows 0 to 7 and
        // 8 to 15 are drawn separately. The second half starts at base vertex 257 * 128 = 32896,
        // which brings its highest index down to 66048 - 32896 = 33152.
        ranges_[0] = {0, kGfxHmVertexCount + 1, 34953, 0, 0};
        ranges_[1] = {0, kGfxHmVertexCount + 1, kGfxHmVertexCount - 257 * 16 * 8, 0, 0};
        uint16_t* out[2] = {};
        for (uint32_t half = 0; half < 2; ++half) {
            if (!counts[half]) continue;
            void* data = nullptr;
            const uint32_t bytes = std::min<uint32_t>(counts[half] * 2, kGfxHmIndexBufferBytes);
            // The discard lock gives new memory, so draws of an earlier variant can still read
            // what was written for them. If a lock fails, this half is left out for the variant
            // and the other half still draws.
            if (module->IndexBuffer(half)->Lock(0, bytes, &data, kLockDiscard) != kOk || !data) {
                counts[half] = 0;
                continue;
            }
            out[half] = static_cast<uint16_t*>(data);
        }
        const uint32_t capacity = kGfxHmIndexBufferBytes / 2;
        for (uint32_t tile = 0; tile < kGfxHmTileCount; ++tile) {
            if (!visible(tile)) continue;
            const uint32_t x = tile % 16, z = tile / 16, half = z >= halfRows;
            if (!out[half]) continue;
            DrawRange& range = ranges_[half];
            if (half == 1) range.baseVertex = 257 * 16 * 8;
            // The offset leads from a list's vertex numbers to this tile's corner, counted from
            // the half's base vertex. Tile x = 2, z = 9 has its corner at row 144, column 32: (257
            // * 9 + 2) * 16 = 37040, less 32896 gives 4144.
            const uint32_t o = (257 * z + x) * 16 - range.baseVertex;
            const oxGfxHeightmapIndexList* patches[5];
            TilePatches(x, z, patches);
            for (uint32_t part = 0; part < 5; ++part) {
                const oxGfxHeightmapIndexList* list = patches[part];
                if (!list || list->first == oxGfxHeightmapIndexList::kNoList || !list->count ||
                    !partUsed(part))
                    continue;
                // A list goes in whole or not at all, so the copy stays within the index buffer
                // and no triangle is cut apart.
                if (range.count + list->count > capacity || size_t(list->first) + list->count > source.size())
                    continue;
                range.minVertex = std::min(range.minVertex, list->minVertex + o);
                range.maxVertex = std::max(range.maxVertex, list->minVertex + list->vertexRange + o);
                uint16_t* dst = out[half] + range.count;
                for (uint32_t i = 0; i < list->count; ++i)
                    dst[i] = static_cast<uint16_t>(source[list->first + i] + o);
                range.count += list->count;
            }
        }
        // The fill mode changes with the first variant that gets this far and is set back once
        // after the loop.
        if ((debugSwitches & kWireframe) && !wireframe) {
            device->SetRenderState(RenderState::FillMode, 2);  // wireframe
            wireframe = true;
        }
        for (uint32_t half = 0; half < 2; ++half) {
            if (!out[half]) continue;
            // A locked buffer is unlocked even when no index was written, so this comes before the
            // test of the count.
            module->IndexBuffer(half)->Unlock();
            const DrawRange& range = ranges_[half];
            if (!range.count) continue;
            device->SetIndices(module->IndexBuffer(half));
            ++draws;
            device->DrawIndexedPrimitive(PrimitiveType::TriangleList, int32_t(range.baseVertex),
                                         range.minVertex, range.maxVertex - range.minVertex, range.startIndex,
                                         range.count / 3);
        }
    }
    if (wireframe) device->SetRenderState(RenderState::FillMode, 3);  // solid
    // The streams and indices were bound on the device itself: the device layer's cache no longer knows
    // them, and the next draw through it must bind its own.
    if (oxGfxPCDevice* wrapper = g_GfxGenericLib ? g_GfxGenericLib->deviceWrapper : nullptr)
        if (oxGfxPCCachedDevice* cache = wrapper->Cache(); cache && cache->Device() == device) {
            cache->ForgetStream(0);
            cache->ForgetStream(1);
            cache->ForgetIndices();
        }
    // Logged once for each object. Release does not reset the flag, so loading the height map
    // again logs no second line.
    if (!drawnOnce_) {
        drawnOnce_ = true;
        oxGfxLogPrintf(kGfxLogInfo,
                       "oxGfxPCHeightmap::Draw() - Height map %llX: first frame drawn with %u indexed draws",
                       static_cast<unsigned long long>(Name().value), draws);
    }
    return kGfxOk;
}

// Makes the height map types known to the resource system. The module factories only create
// objects; it is the constructors that put the first manager and the first index module into the
// globals that loading and drawing use.
void oxGfxInstallHeightmapTypes() {
    oxGfxSetBuiltinGeneratorFactory(oxGfxPCHeightmap::kType, &oxGfxMakeGenerator<oxGfxPCHeightmap>);
    oxGfxInstallHeightmapExportTypes();
    oxGfxSetModuleFactory(oxGfxHeightmapManager::kTag,
                          [] { return static_cast<oxGfxTaggedObject*>(new oxGfxHeightmapManager); });
    oxGfxSetModuleFactory(oxGfxHeightmapIndexModule::kTag,
                          [] { return static_cast<oxGfxTaggedObject*>(new oxGfxHeightmapIndexModule); });
}
