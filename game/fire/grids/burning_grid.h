// Burning grids: the bank's "BurningGridFx" resources, burnable surfaces placed straight in a level (a
// patch of floor, a wall) without an actor. A grid is a regular lattice of fire elements, row after row,
// linked by its "Connectivity_"; it feeds the fire system one brush of kind 4 and shows its fire through
// its display (fire_grid_display.h). The fire-system entity that lists it under "GridsFX" activates,
// updates and summarises it through IBurningGrid.
//
// Main thread only, except the display, which the grid handler runs at the exchange.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/platform/math/mathlib.h"
#include "game/fire/fire_fx_instance.h"
#include "game/fire/grids/fire_grid_display.h"
#include "game/fire/grids/grid_render_view.h"
#include "game/lighting/fire_system/fire_system.h"
#include "game/objects/resource.h"

class CEntity;
class CFireBrushState;
class CResourceBank;
class oxXMBNode;

// What a grid needs of the game: the log, the frame's clock and step, and the fire lights' cell counts.
struct CFireGridHooks {
    void (*log)(const char* line) = nullptr;  // a line starting "ERROR " is an error
    bool (*logGrids)() = nullptr;             // [Debug] LogFireGrids
    float (*frameStep)() = nullptr;
    float (*clock)() = nullptr;  // the scaled game clock the flames flicker with
    bool (*paused)() = nullptr;
    // The omni light pool entity a grid lights with, and how many cells it brings (Init) or that it goes.
    void (*addPoolCells)(CEntity* pool, int32_t cells) = nullptr;
    void (*removePoolGrid)(CEntity* pool) = nullptr;
    // The fire parameters' "BurnSpeedCoef" and "MaxEmberTime", for the grids that give none.
    void (*fireGlobals)(float* burnSpeedCoef, float* maxEmberTime) = nullptr;
    // The fire pipeline's burning-brush calls: 0 add, 1 update, 2 remove.
    uint32_t (*burningBrush)(int32_t call, IFireBrushRenderView* brush) = nullptr;
};
void SetFireGridHooks(const CFireGridHooks& hooks);
const CFireGridHooks& FireGridHooks();

// The lattice a grid's vertices form: rows of rowLength elements.
struct CGridShape {
    int32_t rows = 0;
    int32_t rowLength = 0;
};
// A row ends where the step to the next vertex turns back against the first step; one vertex is one row
// of one; no vertex is no shape.
CGridShape ComputeGridShape(const Vec4* vertices, int32_t count);

class CBurningGridFxBase : public CResource, public IBurningGrid {
  public:
    static constexpr uint32_t kEntityFlagZoneFlag = 0x400;  // the owner's flag that flags the grid's zones

    ~CBurningGridFxBase() override;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Clear() override { ClearBrush(); }
    void Bind() override { Init(); }
    void Unbind() override { Term(); }

    // The bank's phases.
    void Init();
    void Term();
    void ClearBrush();
    // Taken into the fire system (the owner became active) and out again; an activation asked before the
    // grid is ready waits for its Init.
    void ActivateGrid();
    void DeactivateGrid();
    // The write buffer's matrices and boxes for the next step.
    void UpdateGrid();

    // IBurningGrid.
    int32_t CellCount() const override;
    int32_t IntactCount() const override;
    int32_t BurntOutCount() const override;
    float RemainingFuel() const override;
    float TotalFuel() const override;
    bool DisplayBits(uint32_t& bits) const override;
    void SetShown(uint8_t shown) override { this->shown = shown; }
    void SetOwner(CEntity* entity) override { ownerEntity = entity; }
    void Reset() override;
    void Update() override { UpdateGrid(); }
    void StartDisplay() override { ActivateGrid(); }
    void StopDisplay() override { DeactivateGrid(); }
    void BurnOut() override;

    bool Ready() const { return ready; }
    bool Active() const { return active; }
    const CFireBrushState* Brush() const { return brush; }
    CFireBrushState* Brush() { return brush; }

    CEntity* ownerEntity = nullptr;
    float material[12] = {};
    const Vec4* vertices = nullptr;
    int32_t vertexCount = 0;
    const uint32_t* connectivity = nullptr;
    int32_t linkCount = 0;
    const float* modifiers[4] = {};  // max power, inflammability, fuel, display size
    int32_t modifierCounts[4] = {};
    uint32_t flags = 0;  // "Flags"; 0x200 keeps the grid out of the handler's gather
    Mat44 world = kMat44Identity;
    Mat44 inverse = kMat44Identity;
    Vec4 localBox[2] = {{0, 0, 0, 1}, {0, 0, 0, 1}};
    Vec4 worldBox[2] = {{0, 0, 0, 1}, {0, 0, 0, 1}};
    float fireHeight = 1.0f;
    int32_t rows = 0;
    int32_t rowLength = 0;
    CFireBrushState* brush = nullptr;
    uint64_t omniLightPool = 0, spotLightPool = 0;
    float lightQuality = 0.0f;
    CEntity* omniLightPoolEntity = nullptr;
    CEntity* spotLightPoolEntity = nullptr;
    // "BurnMapParams".
    float burnSpeedCoef = -1.0f;
    float offsetBias = 0.01f;
    float maxEmberTime = -1.0f;
    uint8_t shown = 1;

  protected:
    virtual uint32_t BrushKind() const { return 0; }
    virtual void ReadExtraProperties(CResourceBank* bank, const oxXMBNode& node) { (void)bank, (void)node; }
    virtual void ResolveExtra() {}
    virtual void UnresolveExtra() {}
    virtual void ResetDisplay() {}
    void OnBrushReady();
    void WriteBoxes();
    void Log(const char* format, ...) const;

    void* elements = nullptr;
    bool ready = false;   // Init found everything the grid burns with
    bool active = false;  // its brush is queued or registered
    bool wanted = false;  // activated before it was ready
    bool valid = true;    // Load read a usable placement
    bool poolCounted = false;
};

// The bank's grid class: the base and its display.
class CBurningGridFx final : public CBurningGridFxBase {
  public:
    CFireGridDisplay display;
    uint64_t fireFx[4] = {};  // "FireFx_0" .. "FireFx_3": increase, burning, core, decrease
    // The flames of the growing, fully burning, core and dying cells, one zone a cell.
    CFireFxInstance emitters[4];
    uint64_t audioFirePreset = 0;
    float alphaWithIntensity = 0.1f, alphaInertia = 0.1f;
    float groundScaleMin = 1.0f, groundScaleMax = 1.0f;
    // What the fire pipeline's ember mesh reads of the grid.
    CBurningGridRenderView renderView{*this};

    // One display frame from the brush's elements: at the exchange, under the fire lock. With the log
    // on, a line each 0.5 s and one for each cell the first time it lights.
    void UpdateDisplay(bool paused, float clock, float dt);

  protected:
    uint32_t BrushKind() const override { return 4; }
    void ReadExtraProperties(CResourceBank* bank, const oxXMBNode& node) override;
    void ResolveExtra() override;
    void UnresolveExtra() override;
    void ResetDisplay() override;

  private:
    void Emit();
    void StopEmitters();
    float sinceLog_ = 0.0f;
    std::vector<uint8_t> litOnce_;
};

// The bank's "BurningGridFx" table; Remove takes it out again.
void InstallBurningGridBankType();
void RemoveBurningGridBankType();
CBurningGridFx* FindBurningGrid(const CResourceBank* bank, uint64_t id);
