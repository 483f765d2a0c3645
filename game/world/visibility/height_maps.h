// The outdoor ground: height maps at three resolutions that stream with the world, one global map, area
// maps and sector maps, each a "HeightMap" record of a bank. g_HeightMapManager (id 19) keeps the loaded maps
// in grid slots; every frame (pass 3) it hands each map the camera, so that the render library chooses the
// level of each patch, and copies patch levels across the borders of neighbouring maps so that their edges
// meet. A finer map covers the patches of the coarser map under it. Pass 4 draws every loaded map. Physics
// registers the sector maps and asks them for the ground material under a point.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/platform/math/geometry.h"
#include "game/objects/registry/manager.h"
#include "game/objects/resource.h"
#include "game/world/visibility/scenery_manager.h"

class oxGfxPCHeightmap;
struct oxGfxCamera;

// Map classes, from the kind of the bank that holds the map.
enum : int32_t { kHeightMapGlobal = 0, kHeightMapArea = 1, kHeightMapSector = 2 };

// The class of a map held by a bank of the given kind: 1 global, 2 area, anything else sector.
int32_t HeightMapClassOfBankKind(int32_t bankKind);

class CHeightMapRecord : public CResource {
  public:
    // The patch grid of every map: 16 x 16 patches and a ring of one border cell.
    static constexpr int32_t kPatches = 16;
    static constexpr int32_t kGridSide = kPatches + 2;
    static constexpr uint16_t kLevelMask = 0x7F;
    static constexpr uint16_t kCovered = 0x80;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Clear() override;
    void Bind() override;
    void Unbind() override;
    bool IsReady() const override;
    void Activate() override { Register(); }
    void Deactivate() override { Unregister(); }

    // Places the instance (always drawn) and takes a slot in the manager; nothing without a display.
    void Register();
    void Unregister();

    // The material code (0 to 31) under a point; 0 for a map that is no sector map, has no material data,
    // or for a cell the data does not hold.
    uint32_t MaterialAt(const Vec4& point) const;

    // The render library's height field of the first display instance (null when there is none).
    oxGfxPCHeightmap* HeightField() const;
    // The patch cells this frame works on: the height field's selection grid once it is built (or the grid
    // a test gives), else null.
    uint16_t* PatchCells() const;
    static int32_t CellIndex(int32_t column, int32_t row) { return (row + 1) * kGridSide + (column + 1); }
    // Patch (column, row) in 0..15 marked covered, or the mark taken away. The mark reaches the grid now
    // when it exists, and every frame after.
    void SetCovered(int32_t column, int32_t row, bool covered);
    bool IsCovered(int32_t column, int32_t row) const;
    // The marks written onto the grid (the render library's own hidden patches are left as they are).
    void ApplyCoverMarks();
    // Every mark taken away (the map leaves the manager).
    void ClearCoverMarks();

    CSceneryDisplayKeys keys;
    int32_t mapClass = kHeightMapSector;
    float scale = 1.0f;                  // x scale of the root node's local matrix
    Vec4 translation = {0, 0, 0, 1};     // its translation
    int32_t width = 0, height = 0;       // the material grid, in cells
    const uint8_t* materials = nullptr;  // width / 6 words a row, height rows; in the bank's data
    int32_t materialWords = 0;
    CSceneryInstance* instance = nullptr;
    bool registered = false;        // holds a slot of the manager
    bool inPhysics = false;         // a sector registered with physics
    uint16_t* testCells = nullptr;  // a grid of kGridSide x kGridSide cells given by a test

  private:
    uint8_t cover_[kPatches * kPatches] = {};    // the manager's marks
    uint8_t applied_[kPatches * kPatches] = {};  // marks this record set on the grid
};

// What physics does with the sector maps: they are registered with the physics world once they hold a slot
// and their height field is built (the render thread builds it after the bank), and unregistered before
// they give the slot back. Physics then asks MaterialAt for the ground under a point.
class IHeightMapPhysics {
  public:
    // False when the sector cannot be registered yet (its heights or the world are not there): the
    // manager asks again each frame.
    virtual bool RegisterSector(CHeightMapRecord& map) = 0;
    virtual void UnregisterSector(CHeightMapRecord& map) = 0;

  protected:
    ~IHeightMapPhysics() = default;
};

class CHeightMapManager final : public CManager {
  public:
    static constexpr uint32_t kManagerId = 19;

    struct Slot {
        int32_t x = -1, z = -1;
        CHeightMapRecord* map = nullptr;
    };

    CHeightMapManager();

    // The slot arrays, sized from [Streaming] MaxSimultaneousAreas and MaxSimultaneousSectors.
    void OnEngineCreate() override;
    void OnEngineDestroy() override;
    void UpdatePass3() override;  // levels for the camera, then the stitching
    void UpdatePass4() override;  // drawing

    // Sizes the slot arrays (every slot free); what init does with the configured counts.
    void Init(uint32_t areas, uint32_t sectors);
    void Term();

    // The grid cell of a map: floor(centre / s), s = scale x 256, with sector rows staggered by s / 2.
    static void GridCoordinates(const CHeightMapRecord& map, int32_t& gx, int32_t& gz);
    // False when the map finds no free slot (it is drawn then, but neither stitched nor covering).
    bool RegisterMap(CHeightMapRecord& map);
    void UnregisterMap(CHeightMapRecord& map);

    // Pass 3 with a camera position in world space (none: the levels are left as they are).
    void UpdateLevels(const Vec4* camera);
    void Stitch();

    CHeightMapRecord* GlobalMap() const { return global_; }
    const std::vector<Slot>& Areas() const { return areas_; }
    const std::vector<Slot>& Sectors() const { return sectors_; }

    // Physics' side (none: sector maps do not collide).
    void SetPhysics(IHeightMapPhysics* physics) { physics_ = physics; }
    // Where the main 3-D scene's camera is read from (the game's scene; none in tests).
    const oxGfxCamera* (*sceneCamera)() = nullptr;
    // Shows or hides a map's model in the 3-D scene (the scenery manager's).
    CSceneryManager* display = nullptr;

    // What pass 4 drew last, for the log and the tests.
    uint32_t drawnMaps = 0;
    uint32_t updates = 0;

  private:
    CHeightMapRecord* Find(const std::vector<Slot>& slots, int32_t x, int32_t z) const;
    // The area patches a sector at (gx, gz) lies over: up to four patches in one area, or split between
    // two areas in an odd row. Calls visit(area, column, row) for each whose area is loaded.
    template <class Visit>
    void ForSectorPatches(int32_t gx, int32_t gz, Visit visit) const;
    void MarkSector(int32_t gx, int32_t gz, bool covered);
    void Draw(CHeightMapRecord* map);

    CHeightMapRecord* global_ = nullptr;
    int32_t globalX_ = -1, globalZ_ = -1;
    std::vector<Slot> areas_;
    std::vector<Slot> sectors_;
    IHeightMapPhysics* physics_ = nullptr;
    bool logged_ = false;
};

extern CHeightMapManager g_HeightMapManager;

// The material under a point of a map (what physics asks).
uint32_t GetMaterialAt(const CHeightMapRecord& map, const Vec4& point);

// The "HeightMap" table of the banks.
void InstallHeightMapBankType();
void RemoveHeightMapBankType();
