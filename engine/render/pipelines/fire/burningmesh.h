// Burning meshes: the render-side geometry of one burning fire brush, a grid of rows x columns points
// whose (rows - 1) x (columns - 1) cells burn one by one. The fire side reads the brush through
// IFireBrushRenderView (which the game's burning brushes implement) and builds a builder at once; the
// maps (burningmeshmap.h) turn builders into meshes once a frame.
//
// Every mesh keeps its vertices twice: the fire side writes one copy while the render side reads the
// other, and the copies change roles at each frame step (Flip).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/platform/math/mathlib.h"

struct oxGfxViewContext;
class oxGfxSceneInstance;

// What a burning mesh reads of a brush's description: its grid, the ember and flame values, the
// resolved global fall-backs and the materials by bank identifier (0 when none).
struct oxGfxFireBrushDesc {
    uint32_t rows = 0, columns = 0;
    float offsetBias = 0.01f;
    float burnSpeedCoef = -1.0f;  // negative: the global value below
    float maxEmberTime = -1.0f;   // negative: the global value below
    float globalBurnSpeedCoef = 1.0f;
    float globalMaxEmberTime = 0.0f;
    uint32_t flags = 0;           // bit 3: the alpha follows the cell's value between its bounds
    uint32_t factorSelector = 0;  // above 4: "factors" holds one factor a point
    const float* factors = nullptr;
    uint64_t emberMaterial = 0;  // "MaterialBurntGround"
    Vec4 box[2] = {{0, 0, 0, 1}, {0, 0, 0, 1}};
};

// One grid point's fire state as the ember glow reads it.
struct oxGfxFireCellView {
    uint32_t state = 0;  // 3 and 5: burnt through
    float value = 0.0f, reference = 0.0f, minimum = 0.0f, maximum = 0.0f;
};

// The brush's burn statistics of the half the fire step is not writing.
struct oxGfxFireBrushStats {
    float burnt = 0.0f, totalAmount = 0.0f;  // fuel burnt, fuel at the start
    float count = 0.0f, totalCount = 0.0f;   // points touched by fire, points
};

// A burning brush as the fire pipeline's meshes read it. Called on the game thread only.
class IFireBrushRenderView {
  public:
    virtual ~IFireBrushRenderView() = default;
    // Null when the brush has no description.
    virtual const oxGfxFireBrushDesc* Desc() const = 0;
    // Corner k (0 to 3: (r, c), (r, c + 1), (r + 1, c), (r + 1, c + 1)) of cell (r, c) and its normal.
    virtual Vec4 CellCorner(uint32_t r, uint32_t c, uint32_t k) const = 0;
    virtual Vec4 CellNormal(uint32_t r, uint32_t c) const = 0;
    // Grid point i (row after row).
    virtual oxGfxFireCellView PointCell(uint32_t i) const = 0;
    virtual void SetPointValue(uint32_t i, float value) { (void)i, (void)value; }
    virtual oxGfxFireBrushStats Stats() const = 0;
    // The time the ember fade started (0 or less: not started), and the game clock.
    virtual float& FadeStart() = 0;
    virtual float GameTime() const = 0;
};

// Whether fewer than the given bytes of physical memory are available (the system's MemAvailable). A
// test may stand in its own answer.
bool oxGfxIsSystemMemoryShort(uint64_t bytes);
void oxGfxSetSystemMemoryHook(bool (*shortOf)(uint64_t bytes));

// 16-bit indices serve at most 10922 cells (six indices each) and 65536 points: a larger grid is refused
// with a logged error.
bool oxGfxBurningGridFits(uint32_t rows, uint32_t columns);

class oxGfxBurningMeshBuilder {
  public:
    virtual ~oxGfxBurningMeshBuilder() = default;
    // The brush's geometry, computed at once: 0 when built, 1 when the brush cannot have this mesh.
    virtual uint32_t Build(IFireBrushRenderView& brush) = 0;

    IFireBrushRenderView* brush = nullptr;
    uint32_t rows = 0, columns = 0;
    std::vector<Vec4> positions;
};

class oxGfxBurningMeshVirtual {
  public:
    virtual ~oxGfxBurningMeshVirtual() = default;
    // The mesh made from its builder: 0 when it may join the map.
    virtual uint32_t Setup(oxGfxBurningMeshBuilder& builder) = 0;
    virtual void Release() {}
    virtual bool IsActive() const = 0;
    // Render thread: the device copy brought up to date (and drawn, for the meshes the pipeline draws).
    virtual uint32_t Render(oxGfxViewContext* context, void* meta, uint32_t passFlags,
                            uint32_t lowPrecision) = 0;
    // The fire side's and the render side's copies change roles.
    virtual void Flip() {}
    // Game thread: the fire side's copy from the brush's cells.
    virtual void Update(IFireBrushRenderView& brush, uint32_t visible) = 0;
    virtual oxGfxSceneInstance* GetInstance() const { return nullptr; }

    uint32_t GetPrimitiveCount() const {
        return rows > 1 && columns > 1 ? (rows - 1) * (columns - 1) * 2 : 0;
    }
    uint32_t GetVertexCount() const { return rows > 1 && columns > 1 ? (rows - 1) * (columns - 1) * 4 : 0; }

    uint8_t visible = 0;
    uint8_t verticesChanged = 1;
    uint32_t rows = 0, columns = 0;
};
