// The velocity grid of a smoke volume, whatever computes it: the live solver or a replayed flow file.
// A grid of sizeX x sizeY x sizeZ cells fills the unit cube -0.5 ... +0.5 of its own space, which the world
// matrix places in the world. Cell (x, y, z) has index x + y sizeX + z sizeX sizeY; the outermost layer is
// the border, cells 1 ... size - 2 the interior. Besides velocities every grid keeps one node per cell
// into which a volume's particles splat density; optical depths towards up to four targets and towards a
// view point are marched lazily through it and reused by later marches.
//
// A grid whose arrays could not be made (no memory, a size below 2 or above kMaxCells cells) answers
// every query with zero and updates nothing; the failure is logged once by Init.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

class CDebugDisplayList;

// The most cells a grid may have (also the flow files' limit): about 100 cells an axis. A solver keeps
// five arrays of its cells, so a bank's grid sizes must not be able to ask for gigabytes.
constexpr int32_t kFluidMaxCells = 1 << 20;

// The world vectors of the targets light depths are marched against (null entries give depth 0).
struct SFluidNodeTargets {
    const Vec4* vectors[4] = {nullptr, nullptr, nullptr, nullptr};
};

// The creation record of a grid.
struct SFluidGridDesc {
    Mat44 worldMatrix = kMat44Identity;  // places the unit cube; the axis rows carry the volume's size
    int32_t sizeX = 0, sizeY = 0, sizeZ = 0;
    const SFluidNodeTargets* nodeTargets = nullptr;
    float diffusion = 0.0f;    // 0 switches diffusion off
    float vorticity = 0.0f;    // 0 switches confinement off
    Vec4 gravity{0, 0, 0, 0};  // world space
    float stepTime = 0.0f;     // simulated time of one cycle
    int32_t amortization = 1;  // frames one cycle is spread over
};

// One cell's shading state: depths -1 until computed, density splatted this frame.
struct SFluidNode {
    float lightDepth[4];
    float viewDepth;
    float density;
};

// A sampling position: base cell and fractions towards the next cell on each axis.
struct SFluidSampleCoord {
    int32_t ix = 0, iy = 0, iz = 0;
    float fx = 0, fy = 0, fz = 0;
};

class CFluidGrid {
  public:
    static constexpr int kViewField = 4;

    CFluidGrid() = default;
    virtual ~CFluidGrid();
    CFluidGrid(const CFluidGrid&) = delete;
    CFluidGrid& operator=(const CFluidGrid&) = delete;

    virtual void Release();
    virtual void Update(float unused) { (void)unused; }
    // 0 live solver, 1 replayed flow file.
    virtual int32_t GetKind() const = 0;
    // 0 while the flow is still being worked out (a live solver, or a player without its file), 1 once it
    // is only played back.
    virtual int32_t GetState() const { return 0; }
    virtual bool IsSolid(int32_t x, int32_t y, int32_t z) const = 0;
    virtual void GetCellVelocity(Vec4& out, int32_t x, int32_t y, int32_t z) const = 0;
    virtual void SampleVelocity(const SFluidSampleCoord& coord, Vec4& out, bool fromScratch) const = 0;

    // Sizes, matrices, axes and nodes from the record. False (and nothing usable) when a size is below 2,
    // the cell count exceeds kFluidMaxCells, the matrix has no inverse or the nodes cannot be allocated.
    bool InitGrid(const SFluidGridDesc& desc);
    bool IsUsable() const { return nodes != nullptr; }

    // Grid coordinates g = (q + 0.5) x size of the world point; false outside [0, size - 1) on any axis.
    bool WorldToGrid(const Vec4& worldPoint, SFluidSampleCoord& out) const;
    // Clamps each component to [0.5, size - 1.5], splits into whole part and fraction.
    SFluidSampleCoord MakeSampleCoord(const Vec4& g) const;
    // The display velocity at a world point, in world space; false and zero outside the grid.
    bool VelocityAtWorldPoint(const Vec4& worldPoint, Vec4& out) const;
    Vec4 CornerToWorld(int32_t i, int32_t j, int32_t k) const;
    Vec4 CellCentreToWorld(int32_t i, int32_t j, int32_t k) const;
    // Debug view into the list (null: the scene's 3-D list): the lattice in translucent red, each cell's
    // velocity as a line from its centre (black to yellow, scaled by half a cell's diagonal), and the
    // solid cells as black boxes. A group is skipped when the list cannot take it.
    void DrawDebug(bool lattice, bool velocities, bool solids, CDebugDisplayList* list) const;

    // ---- Density and optical depth ----
    void ResetNodes();
    // Adds 0.001 to every cell of the box of half size (radius, height, radius) along the volume's axes
    // around the point (cells 0 ... size - 2); nothing outside the grid.
    void AddDensity(const Vec4& worldPoint, float radius, float height);
    // Depth towards target k (0 ... 3) / towards the view point, trilinear over the eight nodes around the
    // point; 0 outside the grid.
    virtual float LightDepthAt(const Vec4& worldPoint, int32_t k);
    virtual float ViewDepthAt(const Vec4& worldPoint);
    bool IsDepthSet(int32_t x, int32_t y, int32_t z, int32_t k) const;
    // Density summed from the cell along d (grid space) to the border, the start cell not counted; with
    // k >= 0 it stops at the first node whose field k is known and adds it. 0 for a zero direction.
    float MarchDepth(int32_t x, int32_t y, int32_t z, const Vec4& d, int32_t k);
    void ComputeLightDepth(int32_t x, int32_t y, int32_t z, int32_t k);
    void ComputeViewDepth(int32_t x, int32_t y, int32_t z);

    int32_t Index(int32_t x, int32_t y, int32_t z) const { return x + y * sizeX + z * sliceSize; }
    SFluidNode& Node(int32_t x, int32_t y, int32_t z) { return nodes[Index(x, y, z)]; }

    int32_t cellCount = 0;
    int32_t sizeX = 0, sizeY = 0;
    int32_t sliceSize = 0;
    int32_t interiorCount = 0;
    int32_t sizeZ = 0;
    Mat44 worldMatrix = kMat44Identity;
    Mat44 invWorldMatrix = kMat44Identity;
    Vec4 axisX{1, 0, 0, 0}, axisY{0, 1, 0, 0}, axisZ{0, 0, 1, 0};
    Vec4 unitW{0, 0, 0, 1};
    Vec4 viewPoint{0, 0, 0, 1};  // grid space
    SFluidNode* nodes = nullptr;
    const SFluidNodeTargets* nodeTargets = nullptr;
    // Cells visited by marches since the grid was made (a measure of node reuse).
    uint64_t marchSteps = 0;

  protected:
    // Logs a refused grid once per grid.
    void LogRefused(const char* why);
    bool refusalLogged_ = false;

  private:
    float DepthAt(const Vec4& worldPoint, int32_t k);
};

inline int32_t FluidClampI(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}
// Truncation towards zero that stays defined for any float (NaN reads as far below any grid).
inline int32_t FluidTruncToInt(float v) {
    if (!(v > -1.0e9f)) return -1000000000;
    if (v > 1.0e9f) return 1000000000;
    return static_cast<int32_t>(v);
}

// Trilinear interpolation of eight corner values c[a + 2b + 4c] (a along x, then y, then z).
Vec4 FluidTrilinear(const Vec4 corners[8], const SFluidSampleCoord& coord);
