// Terrain collision without a mesh: a height-map sector's collision shape answers the physics kit's
// bounds, ray, sphere-cast and sphere-contact questions from the height samples, cell by cell, and a
// (convex, sector) pair keeps a small window of ready-made cells around the body as it moves.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "compat/physics/kit.h"
#include "engine/platform/math/mathlib.h"

// What a height-map sector gives its collision shape (the height map owns the storage).
struct CHeightMapSectorData {
    static constexpr int kCells = 256;
    static constexpr int kSamples = kCells + 1;
    static constexpr int kBlockTableWidth = 18;
    static constexpr uint16_t kHoleBlock = 0x80;

    const void* sector = nullptr;  // the height map's sector
    Vec4 origin{0, 0, 0, 1};       // the grid origin: the fourth row of the sector's frame
    float cellSize = 1.0f;
    // kSamples x kSamples half floats: sample (i, j) at samples[(j * kSamples + i) * sampleStride], stored
    // big-endian when asked (as the height map's records keep them, one half of four per sample).
    const uint16_t* samples = nullptr;
    uint32_t sampleStride = 1;
    bool bigEndian = false;
    const uint16_t* blockFlags = nullptr;  // 18 x 18, a border of one entry; null: no holes
    Vec4 min{0, 0, 0, 1};                  // the sector's box
    Vec4 max{0, 0, 0, 1};
};

// One ready-made cell: its two triangles (grid space), its box, whether it is built and its diagonal.
struct alignas(16) CHeightMapCell {
    Vec4 triangles[2][3];
    Vec4 min, max;
    uint8_t valid = 0;
    uint8_t mainDiagonal = 0;  // 1: split from corner (i, j) to (i+1, j+1)
    // The height of the cell's surface at (x, z).
    float HeightAt(float x, float z) const;
};

class CHeightMapSectorShape;

// A window of N x N cells (2..8) over a sector's grid that slides with a body.
class CHeightMapCellCache {
  public:
    static CHeightMapCellCache* Create(int32_t size, const CHeightMapSectorShape* shape);
    // Slides the window over cells first..last (inclusive); true when it moved.
    bool MoveWindow(int32_t firstI, int32_t firstJ, int32_t lastI, int32_t lastJ);
    const CHeightMapCell& GetCell(int32_t i, int32_t j, bool* moved = nullptr);
    // Null outside the sector.
    const CHeightMapCell* GetCellAt(float x, float z);
    void BuildCell(int32_t i, int32_t j);
    bool HasCells() const { return !cells_.empty(); }

    int32_t size = 2;
    int32_t ringX = 0, ringZ = 0;
    int32_t originX = -1, originZ = -1;
    uint32_t buildCount = 0;  // cells built so far

  private:
    CHeightMapCell& Slot(int32_t i, int32_t j);
    const CHeightMapSectorShape* shape_ = nullptr;
    std::vector<CHeightMapCell> cells_;
};

class CHeightMapSectorShape : public kit::UserShapeQueries {
  public:
    static constexpr uint32_t kUserValue = 0x40000;  // material 0, flag bit 10

    CHeightMapSectorShape();
    ~CHeightMapSectorShape() override;
    CHeightMapSectorShape(const CHeightMapSectorShape&) = delete;
    CHeightMapSectorShape& operator=(const CHeightMapSectorShape&) = delete;

    // Stands for a sector (null: for none); the box reaches `thickness` below the sector's minimum.
    void Bind(const CHeightMapSectorData* data, float thickness);
    const CHeightMapSectorData* Data() const { return data_; }
    const void* Sector() const { return data_ ? data_->sector : nullptr; }
    kit::Shape* KitShape() const { return shape_; }
    float CellSize() const { return data_ ? data_->cellSize : 1.0f; }

    static bool IsFlipped(int32_t i, int32_t j);
    bool IsHoleCell(int32_t i, int32_t j) const;
    float CornerHeight(int32_t i, int32_t j) const;
    // The cell's two triangles in grid-relative space (x and z from the origin, y absolute).
    void CellTriangles(int32_t i, int32_t j, Vec4 out[2][3]) const;
    bool HasGroundAt(const Vec4& point) const;
    // The ground height and upward unit normal under a point (false: no ground).
    bool GroundAt(const Vec4& point, float& height, Vec4& normal) const;

    // The segment cast of rays (radius 0) and spheres.
    bool CastSegment(const kit::Vector4& from, const kit::Vector4& to, float radius, float best,
                     float& fraction, kit::Vector4& normal) const override;
    void GetAabb(kit::Vector4& min, kit::Vector4& max) const override;
    void CollideSpheres(const kit::Vector4* spheres, int count, float tolerance, kit::Vector4* out,
                        void* pairState) const override;
    void* CreatePairState(const kit::Vector4& convexMin, const kit::Vector4& convexMax) const override;
    void DestroyPairState(void* state) const override;

    // Cells whose triangles the last segment cast tested: a diagnostic, written by whichever thread cast
    // last (the AI thread's queries and the main thread's meet on one shape).
    mutable std::atomic<uint32_t> lastCellsTested{0};
    float thickness = 2.0f;

  private:
    void CollideSphere(const kit::Vector4& sphere, float tolerance, kit::Vector4& out,
                       CHeightMapCellCache* cache) const;

    const CHeightMapSectorData* data_ = nullptr;
    kit::Shape* shape_ = nullptr;
    Vec4 boxMin_{1, 1, 1, 1}, boxMax_{-1, -1, -1, 1};
};

// The window size and first cell of a (convex, sector) pair for a convex box in grid space.
struct CHeightMapWindow {
    int32_t size, firstI, firstJ, lastI, lastJ;
};
CHeightMapWindow HeightMapWindowFor(const Vec4& boxMin, const Vec4& boxMax, float cellSize);
