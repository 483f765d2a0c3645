// Lasers: the banks' "ShapeIntersection" resources. Without a volume a laser is one beam between two
// positions, tested by a ray each frame. With a "Volume" zone it is a curtain: a caster divides the zone's
// first volume into cells (a grid of thin boxes for a box, rings of cylinders for a capsule), casts a few
// cells per frame into the physics world, remembers how far each cell's beam gets, and dims the lights
// spread along the beams where they are cut. The scene manager updates and draws every bound laser once a
// frame; the scenario's shape-intersection conditions read `blocked`. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/platform/math/mathlib.h"
#include "game/effects/strips/laser_render.h"
#include "game/objects/resource.h"
#include "game/resources/ref_lists.h"
#include "game/world/scene/position.h"

class CEntity;
class CGenericDisplayList;
class CLightEntity;
class CZone;
class oxXMBNode;
struct ZoneVolume;

namespace kit {
class Shape;
}

struct CLaserBeamDesc {
    Vec4 colorFrom = {0, 0, 0, 1};
    Vec4 colorTo = {0, 0, 0, 1};
    float radius = 0.01f;
    float borderBottomTop = 0.005f;
    float borderFrom = 0.1f;
    float borderTo = 0.1f;
    float uTiling = 1.0f;
    float vTiling = 1.0f;
    ResourceRefList displayMaterial;

    void Read(CResourceBank* bank, const oxXMBNode& node);
};

struct CLaserCombDesc {
    Vec4 colorFrom = {0, 0, 0, 1};
    Vec4 colorTo = {0, 0, 0, 1};
    float borderHeight = 0.1f;
    float uOffset = 0.0f;
    float vOffset = 0.0f;
    float uTilesByMeter = 1.0f;
    float vTilesByMeter = 1.0f;
    ResourceRefList displayMaterial;  // the bands' material, then the sparks'

    void Read(CResourceBank* bank, const oxXMBNode& node);
};

// A light placed along a curtain's beams.
struct CLaserLight {
    uint64_t lightId = 0;           // "Light"
    CLightEntity* light = nullptr;  // bound; null when the id names no light
    uint8_t keepEditorYOffset = 0;  // "KeepEditorYOffset"
    float baseIntensity = 0.0f;     // the light's intensity when bound
    float targetIntensity = 0.0f;
    Vec4 editorPosition = {0, 0, 0, 0};
    float editorYOffset = 0.0f;  // the light's height in the laser's frame
};

struct CLaserLighting {
    CLaserLight* lights = nullptr;  // in the bank's arena
    int32_t lightCount = 0;
    uint8_t distributeAtBeginAndEnd = 1;
    float lightBlendSpeed = 4.0f;  // intensity units per second

    void Read(CResourceBank* bank, const oxXMBNode& node);
};

// Where light i of n sits along the beam (0 ... 1): the ends included when distributing at begin and end
// (a single light at 0), else the middles of n equal stretches.
float LaserLightPlace(int32_t i, int32_t n, bool distributeAtBeginAndEnd);
// How lit the stretch [a, b] is by one cell: 1 when free, else by how much of the stretch its reach covers.
float LaserCellCoverage(bool blocked, float reach, float a, float b);
struct CLaserCell;
// The factor of the light at place (of n lights): the mean over the cells of how lit the light's stretch
// [place - 0.5 / n, place + 0.5 / n] (clamped to 0 ... 1) is.
float LaserLightFactor(const CLaserCell* cells, int32_t count, float place, int32_t n);
// current moved toward target by at most step, never below 0.
float LaserBlendIntensity(float current, float target, float step);

// One cell of a curtain: its placement (rows its unit axes, translation its centre) and what the last cast
// of it found.
struct CLaserCell {
    Mat44 transform = kMat44Identity;
    Vec4 halfExtents = {0, 0, 0, 0};  // boxes: along the axes; cylinders: radius, half-length (along Y)
    float reach = 1.0f;               // lit fraction of the cell's beam
    uint8_t cellBlocked = 0;
};

// A curtain's caster: the cells of the zone's first volume and their casts.
class CLaserCaster {
  public:
    static constexpr float kCellHalfDepth = 0.025f;
    // Colour words (alpha, red, green, blue from the high byte) of the cells' debug outlines.
    static constexpr uint32_t kDebugBlocked = 0xFFFF0000u, kDebugFree = 0xFF00FF00u;
    // The most cells a curtain may have: counts read from a bank are checked against it.
    static constexpr int32_t kMaxCells = 4096;

    virtual ~CLaserCaster();

    // The cells of the volume (shape frame = the volume's local frame placed in the world); false, with a
    // logged error, when the counts are refused or the arena or the physics kit has no room.
    virtual bool Build(CResourceBank* bank, const CZone& zone, const ZoneVolume& volume, int32_t rows,
                       int32_t columns) = 0;
    // Casts cell `cursor`: true when something lies in it.
    virtual bool CastCell(bool debug);
    virtual void Draw(CGenericDisplayList& batch, int32_t rows, int32_t columns) {
        (void)batch, (void)rows, (void)columns;
    }
    // Every cell's outline through the engine's debug line drawer (nothing while none is installed): red
    // when its last cast found something, green when free.
    void DebugDraw() const;
    virtual void DebugDrawCell(const CLaserCell& cell, uint32_t colour) const = 0;
    virtual void SetLighting(CLaserLighting* lighting) { (void)lighting; }
    virtual void UpdateLights(float frameTime) { (void)frameTime; }
    // The query shape given back to the kit.
    void ReleaseQuery();

    // The beam of a cell: start and end in the world.
    virtual void CellBeam(int32_t cell, Vec4& start, Vec4& end) const = 0;

    int32_t cellCount = 0;
    int32_t cursor = 0;
    CLaserCell* cells = nullptr;  // in the bank's arena
    Mat44 frame = kMat44Identity;
    Vec4 halfExtents = {0, 0, 0, 0};
    kit::Shape* queryShape = nullptr;
    CLaserCombBlock comb;
};

// A box volume as rows x columns cells on its middle plane: row i spans a part of the box's first axis,
// the columns of a row are stacked along its second axis, and each cell's beam runs along the first axis.
class CLaserGridCaster final : public CLaserCaster {
  public:
    bool Build(CResourceBank* bank, const CZone& zone, const ZoneVolume& volume, int32_t rows,
               int32_t columns) override;
    void Draw(CGenericDisplayList& batch, int32_t rows, int32_t columns) override;
    void SetLighting(CLaserLighting* newLighting) override;
    void UpdateLights(float frameTime) override;
    void CellBeam(int32_t cell, Vec4& start, Vec4& end) const override;
    // The cell's box: its twelve edges.
    void DebugDrawCell(const CLaserCell& cell, uint32_t colour) const override;

    int32_t rows = 0;
    int32_t columns = 0;
    CLaserLighting* lighting = nullptr;
};

// A capsule volume as rings of cylinders along its axis (local Y): one in the middle, 6k in ring k.
class CLaserRingCaster final : public CLaserCaster {
  public:
    bool Build(CResourceBank* bank, const CZone& zone, const ZoneVolume& volume, int32_t rings,
               int32_t unused) override;
    void CellBeam(int32_t cell, Vec4& start, Vec4& end) const override;
    // The cell's cylinder as a prism of kDebugSides sides: both rims and the sides' edges.
    void DebugDrawCell(const CLaserCell& cell, uint32_t colour) const override;

    static constexpr int kDebugSides = 16;
    float cellRadius = 0.0f;
};

class CShapeIntersection : public CResource {
  public:
    CShapeIntersection() = default;
    ~CShapeIntersection() override;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Clear() override;
    void Bind() override;
    void Unbind() override;
    void QuitPass2() override { Reset(); }

    void Reset();
    // One frame: casts (a curtain) or the ray (a beam); logs each change of `blocked`.
    void Update(float frameTime);
    // The curtain row by row, or the beam facing the camera (up to where it is cut).
    void Draw(CGenericDisplayList& batch, const Mat44& camera);
    // Set: a curtain's caster draws its cells once as debug shapes.
    void SetDebugDraw(bool flag);
    void BuildCaster();

    // Whether the laser plays in the current chapter: it names none ("Validity"'s "ValidInChapters"
    // empty), or one of those it names is active. Out of play it is neither cast nor drawn, so that a copy
    // kept for one chapter leaves the others' pictures and physics queries as they are.
    bool InPlay() const;

    // Every bound laser in play, updated, then drawn.
    static void UpdateAll(float frameTime);
    static void DrawAll(CGenericDisplayList& batch, const Mat44& camera);
    static CShapeIntersection* FirstBound() { return s_bound; }
    CShapeIntersection* NextBound() const { return nextBound_; }

    CPositionChoice start;
    CPositionChoice end;
    CLaserBeamDesc beam;
    uint64_t volumeId = 0;
    CZone* volume = nullptr;
    int32_t maxNumCastsPerFrame = 1;
    int32_t numSubDivsVertical = 1;
    int32_t numSubDivsHorizontal = 1;
    CLaserCombDesc combDesc;
    CLaserLighting lighting;
    CLaserCaster* caster = nullptr;  // in the bank's arena
    CLaserBeamBlock beamBlock;
    Vec4 hitPoint = {0, 0, 0, 1};
    int32_t cycleStart = -1;
    uint8_t blocked = 0;
    uint8_t debugDraw = 0;
    std::vector<uint64_t> validInIds;     // "Validity": "ValidInChapters"
    std::vector<const CEntity*> validIn;  // the chapter entities they name, from Bind (null: not found)

  private:
    void Link();
    void Unlink();

    static CShapeIntersection* s_bound;
    CShapeIntersection* prevBound_ = nullptr;
    CShapeIntersection* nextBound_ = nullptr;
    bool linked_ = false;
};

// RGBA bytes (red low) of a 0 ... 1 colour, each channel x 255 truncated.
uint32_t LaserColourBytes(const Vec4& colour);

// The "ShapeIntersection" bank table, and the scenario's answers about it.
void InstallShapeIntersectionBankType();
void RemoveShapeIntersectionBankType();
