// Height maps ("HEMA"): square terrain patches of 257 x 257 samples drawn as 16 x 16 tiles of 16 x 16
// cells, each tile at its own level of detail (0 finest, 4 coarsest) chosen from the camera every frame,
// stitched to its neighbours without cracks.
//
// Two library modules serve every height map: the height-map manager ("HMNG"), which holds the fixed
// sizes and the registered height maps and copies each one's tile grid from the selection side to the
// draw side at the frame hand-shake, and the height-map index module ("HLIM"), which holds what all height
// maps share for drawing: the grid-position table, the index lists of every level and stitch (built once)
// with their directory, and the two dynamic index buffers the draw fills.
#pragma once

#include <cstdint>
#include <vector>

#include "compat/gfx/gfx.h"
#include "engine/render/core/resources/module.h"
#include "engine/render/core/resources/resource.h"

class oxGfxRecordKind;

// The height-map record's kind ("oxGfxHeightmap" and its fields in bank order), which the exporters write.
oxGfxRecordKind& oxGfxHeightmapRecordKind();

inline constexpr uint32_t kGfxHmVerticesPerSide = 257;
inline constexpr uint32_t kGfxHmVertexCount = kGfxHmVerticesPerSide * kGfxHmVerticesPerSide;  // 66049
inline constexpr uint32_t kGfxHmTilesPerSide = 16;
inline constexpr uint32_t kGfxHmTileCount = kGfxHmTilesPerSide * kGfxHmTilesPerSide;  // 256
inline constexpr uint32_t kGfxHmCellsPerTile = 16;
inline constexpr uint32_t kGfxHmLevels = 5;
inline constexpr uint32_t kGfxHmVariants = 8;
inline constexpr uint32_t kGfxHmRecordVertexSize = 8;  // four big-endian halves per sample in the record
inline constexpr uint32_t kGfxHmVertexSize = 12;       // the grid word, then the four halves
inline constexpr uint32_t kGfxHmIndexBufferBytes = 393216;

// One index list of the shared table: where it starts in the index array, the vertices it spans
// relative to the tile's first vertex, and its length. A combination without a list keeps first = ~0.
struct oxGfxHeightmapIndexList {
    static constexpr uint32_t kTag = MemoryOrderFourCC("LIBH");
    static constexpr uint32_t kNoList = 0xFFFFFFFFu;

    uint32_t tag = kTag;
    uint32_t first = kNoList;
    uint32_t minVertex = 0;
    uint32_t vertexRange = 0;  // largest vertex index minus the smallest
    uint32_t count = 0;
};

// The list directory: one interior list per level and, per side (left, right, bottom, top), one list per
// (level, neighbour level); the neighbour table of a side is indexed [level][neighbour].
class oxGfxHeightmapListDirectory {
  public:
    enum Side : uint32_t { kLeft = 0, kRight = 1, kBottom = 2, kTop = 3, kSides = 4 };

    oxGfxHeightmapListDirectory() = default;
    ~oxGfxHeightmapListDirectory() { ReleasePatchTable(); }
    oxGfxHeightmapListDirectory(const oxGfxHeightmapListDirectory&) = delete;
    oxGfxHeightmapListDirectory& operator=(const oxGfxHeightmapListDirectory&) = delete;

    // 0 once every array exists (each entry empty), 2 when an allocation failed (what was allocated is
    // freed again, so the table is never left half built).
    uint32_t InitPatchTable(uint32_t levels = kGfxHmLevels);
    // Frees every array; a second call does nothing.
    void ReleasePatchTable();

    bool Ready() const { return interior_ != nullptr; }
    uint32_t Levels() const { return levels_; }
    oxGfxHeightmapIndexList* Interior(uint32_t level) const;
    oxGfxHeightmapIndexList* SideList(uint32_t side, uint32_t level, uint32_t neighbour) const;
    // Every entry of the table, interior lists first (tests and diagnostics).
    uint32_t EntryCount() const;
    const oxGfxHeightmapIndexList* Entry(uint32_t i) const;

  private:
    uint32_t levels_ = 0;
    oxGfxHeightmapIndexList* interior_ = nullptr;
    oxGfxHeightmapIndexList** sides_[kSides] = {};
};

// The height-map index module ("HLIM").
class oxGfxHeightmapIndexModule final : public oxGfxTaggedObject {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("HLIM");
    // GetList kinds.
    enum Kind : uint32_t { kInterior = 0, kLeft = 1, kRight = 2, kBottom = 3, kTop = 4 };

    oxGfxHeightmapIndexModule();
    ~oxGfxHeightmapIndexModule() override;

    // The grid table and every index list, in system memory: 0, or 1 on failure.
    uint32_t BuildTables();
    // The device objects: the grid vertex buffer and both dynamic index buffers (after BuildTables). 0, or 1.
    uint32_t CreateDeviceObjects(compat::gfx::IDevice* device);
    void ReleaseDeviceObjects();

    // kind 0 = interior (the neighbour ignored), 1 left, 2 right, 3 bottom, 4 top; null otherwise.
    const oxGfxHeightmapIndexList* GetList(uint32_t kind, uint32_t level, uint32_t neighbour) const;
    const std::vector<uint16_t>& Indices() const { return indices_; }
    const oxGfxHeightmapListDirectory& Directory() const { return directory_; }
    // Per grid vertex: the two 16-bit floats (x x spacing, y x spacing).
    const std::vector<uint32_t>& GridTable() const { return grid_; }
    bool TablesBuilt() const { return !grid_.empty(); }

    compat::gfx::IDevice* Device() const { return device_; }
    compat::gfx::IVertexBuffer* GridBuffer() const { return gridBuffer_; }
    compat::gfx::IIndexBuffer* IndexBuffer(uint32_t half) const {
        return half < 2 ? indexBuffers_[half] : nullptr;
    }

  private:
    oxGfxHeightmapListDirectory directory_;
    std::vector<uint16_t> indices_;
    std::vector<uint32_t> grid_;
    compat::gfx::IDevice* device_ = nullptr;
    compat::gfx::IVertexBuffer* gridBuffer_ = nullptr;
    compat::gfx::IIndexBuffer* indexBuffers_[2] = {};
};

class oxGfxPCHeightmap;

// What draws a height map binds the shaders of each variant before its indexed draws; a variant whose
// shaders cannot be bound is left out rather than drawn with whatever was bound before.
class oxGfxHeightmapVariantBinder {
  public:
    virtual bool BindVariant(const oxGfxPCHeightmap& heightmap, uint32_t variant) = 0;

  protected:
    ~oxGfxHeightmapVariantBinder() = default;
};

// The height-map manager ("HMNG"): the fixed sizes, the registered height maps, the grid hand-over.
class oxGfxHeightmapManager final : public oxGfxManager {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("HMNG");

    oxGfxHeightmapManager();
    ~oxGfxHeightmapManager() override;

    // Hand-shake: every member's selection grid copied onto its draw grid.
    void SwapGrids();
    // Render thread: every loaded member drawn, each variant through the binder (tests and tools; the
    // game's terrain is drawn by its pipeline).
    uint32_t DrawAll(oxGfxHeightmapVariantBinder* binder = nullptr);
    // Held by a pipeline across one height map's draw, so that a bank letting it go waits for the draw.
    std::recursive_mutex& DrawLock() { return lock_; }
    // Game thread: every member's levels chosen for a camera given in each height map's space.
    void SelectAll(float cx, float cy, float cz);
    std::vector<oxGfxPCHeightmap*> Members() const;

    uint32_t verticesPerSide = kGfxHmVerticesPerSide;
    uint32_t tilesPerSide = kGfxHmTilesPerSide;
    uint32_t levelCount = kGfxHmLevels;
    uint32_t* cellSteps = nullptr;  // level i: 1 << (levelCount - 1 - i)
    uint32_t sizeFactor = 6;
    uint32_t cellsPerTile = kGfxHmCellsPerTile;
    float scale = 1.0f;
};

extern oxGfxHeightmapManager* g_GfxHeightmapManager;
extern oxGfxHeightmapIndexModule* g_GfxHeightmapIndexModule;

// The height map.
class oxGfxPCHeightmap final : public oxGfxResource {
  public:
    static constexpr uint32_t kType = MemoryOrderFourCC("HEMA");
    // Tile grid cell bits.
    static constexpr uint16_t kLodMask = 0x7F;
    static constexpr uint16_t kHidden = 0x80;
    static constexpr uint32_t kGridSide = kGfxHmTilesPerSide + 2;  // one border cell on each side
    static constexpr uint32_t kGridCells = kGridSide * kGridSide;
    // Debug switches of the draw.
    enum : uint32_t { kDrawAllTiles = 1, kWireframe = 2, kInteriorsOnly = 4, kEdgesOnly = 8 };

    struct Sphere {
        float x = 0, y = 0, z = 0, radius = 0;
    };
    struct DrawRange {
        uint32_t baseVertex = 0, minVertex = 0, maxVertex = 0, startIndex = 0, count = 0;
    };

    oxGfxPCHeightmap() : oxGfxResource(kType) {}
    ~oxGfxPCHeightmap() override;

    uint32_t RestoreDeviceObjects() override;
    uint32_t ReleaseDeviceObjects() override;
    uint32_t Unload(oxGfxResourceManager& manager) override;
    // Reads and checks the record, then queues the link step: 7 (0 when it could link at once), 1 for a
    // record that cannot be a height map.
    uint32_t LoadFromNode(const oxXMBNode& node, oxGfxResourceManager& manager) override;
    uint32_t LoadDeferred(const oxXMBNode& node, oxGfxResourceManager& manager) override;
    oxGfxResourceDescription* CreateDescription(oxGfxResourceManager&) override { return nullptr; }
    uint32_t CopyFrom(const oxGfxResource*) override { return kGfxNotSupported; }
    static uint32_t RegisterRecordType();

    // The two load steps on their own (LoadFromNode runs the first and queues the second): 0, or 1.
    uint32_t ReadRecord(const oxXMBNode& node, oxGfxResourceManager* manager);
    uint32_t Link(const oxXMBNode& node);

    // Game thread: every selection cell's level from the camera (in the height map's space) and the
    // world size of one cell; the threshold is the configuration's unless given.
    void SelectLods(float cx, float cy, float cz, float cellSize);
    void SelectLods(float cx, float cy, float cz, float cellSize, float threshold);
    // Hand-shake: the selection grid onto the draw grid.
    void SwapGrid();
    // Render thread: the visible tiles' patches, at most one indexed draw per index-buffer half and
    // variant; each variant's shaders bound by the binder first (none: the caller bound them). 0, or 1
    // when nothing could be drawn.
    uint32_t Draw(uint32_t debugSwitches = 0, oxGfxHeightmapVariantBinder* binder = nullptr);
    // The visibility the draw uses: per variant and tile; filled from the draw grid (hidden tiles left
    // out) or, given frustum planes (normal, d; inner side n.p + d > 0), by the sphere-tree walk.
    void MarkAllBlocks();
    void MarkVisibleBlocks(const float planes[6][4], const float translation[3]);
    bool Visible(uint32_t variant, uint32_t tile) const { return visible_[variant * kGfxHmTileCount + tile]; }

    // Cell (x, z) of a grid copy, border included (x, z from -1 to 16).
    uint16_t SelectionCell(int32_t x, int32_t z) const { return grid_[GridIndex(x, z)]; }
    uint16_t DrawCell(int32_t x, int32_t z) const { return grid_[kGridCells + GridIndex(x, z)]; }
    void SetSelectionCell(int32_t x, int32_t z, uint16_t value) { grid_[GridIndex(x, z)] = value; }
    static uint32_t GridIndex(int32_t x, int32_t z) { return uint32_t(z + 1) * kGridSide + uint32_t(x + 1); }
    // Game thread: the selection copy itself (kGridCells cells, row by row, border included), for the world's
    // stitching across height maps; null until the link step has made the grids.
    uint16_t* SelectionGrid() { return grid_.size() == 2 * kGridCells ? grid_.data() : nullptr; }

    // Variant i's value of an option ("useSpecular", "useDetail1".. "useGloss3"): 1 or 0; -1 for a key
    // the variant leaves as the material sets it.
    static int32_t VariantValue(uint32_t variant, const char* key);
    // The five patches of the tile (x, z) at its draw-grid level: interior, left, right, upper, lower.
    void TilePatches(uint32_t x, uint32_t z, const oxGfxHeightmapIndexList* out[5]) const;

    const std::vector<uint8_t>& Vertices() const { return vertices_; }
    const float* TileLods(uint32_t tile) const { return &lods_[tile * 6]; }
    const std::vector<Sphere>& Spheres() const { return spheres_; }
    uint32_t InnerSphereCount() const { return innerSpheres_; }
    oxGfxResource* Material() const { return material_; }
    const DrawRange& LastRange(uint32_t half) const { return ranges_[half & 1]; }
    compat::gfx::IVertexBuffer* DeviceBuffer() const { return vertexBuffer_; }

  private:
    uint32_t CreateVertexBuffer();
    void Release();

    oxGfxResource* material_ = nullptr;
    uint32_t vertexDataLength_ = 0;
    std::vector<uint8_t> vertices_;  // the system copy: 12 bytes per vertex
    std::vector<float> lods_;        // per tile: TileHeight, error[0..4]
    std::vector<uint16_t> grid_;     // selection copy, then draw copy
    std::vector<Sphere> spheres_;
    uint32_t innerSpheres_ = 0;
    std::vector<uint8_t> visible_ = std::vector<uint8_t>(kGfxHmVariants * kGfxHmTileCount);
    DrawRange ranges_[2];
    compat::gfx::IVertexBuffer* vertexBuffer_ = nullptr;
    bool registered_ = false;
    bool drawnOnce_ = false;
};

// Installs the height-map modules' factories and the "HEMA" generator (the library's start-up).
void oxGfxInstallHeightmapTypes();
