// A ShaderZ element: one patch of a ShaderZ swarm's surface, a grid of surface points with their normals
// read from a bank's "ShaderZElement" table, each point a cell that carries a power value. The bank's
// table makes the elements in its own arena. The swarm that owns an element (CShaderZSystem) initialises
// it, hands it its creatures, lights and targets each frame, and has it turn the creatures near its points
// into a power field that follows them at a limited speed.
#pragma once

#include <cstdint>

#include "engine/platform/math/geometry.h"
#include "engine/platform/math/mathlib.h"
#include "game/effects/boids/boid_area.h"
#include "game/objects/resource.h"

class CEntity;
class CGenericDisplayList;
class CResourceBank;
class CShaderZBoid;
class CShaderZSwarmManager;
class CShaderZSystem;
class oxXMBNode;
struct CShaderZLightInfluence;

// One grid point's cell. -1 marks a power not yet initialised.
struct CShaderZCell {
    float targetPower = 0.0f;
    float currentPower = -1.0f;
    Vec4 position = {0, 0, 0, 1};
    Vec4 normal = {0, 0, 0, 0};
    uint8_t colour[4] = {100, 100, 100, 255};  // bytes in memory order
    float displayTarget = 0.0f;
    float displayedPower = -1.0f;
    float previousPower = -1.0f;
    Vec4 tangent1 = {0, 0, 0, 0};
    Vec4 tangent2 = {0, 0, 0, 0};
    CShaderZBoid* lightMarker = nullptr;
    float previousLightTotal = 0.0f;
};

// One corner of a quad the surface drawing splits: a cell's position, tangents, normal and displayed power,
// or an average of such corners.
struct CShaderZSample {
    Vec4 position = {0, 0, 0, 0};
    Vec4 t1 = {0, 0, 0, 0};
    Vec4 t2 = {0, 0, 0, 0};
    Vec4 normal = {0, 1, 0, 0};
    float value = 0.0f;
};

// The 44-byte vertex of the swarm's surface (layout H).
struct CShaderZVertex {
    float position[3];     // displaced along the normal
    uint16_t texture[2];   // half floats: x and z from the swarm box's minimum
    float scroll;          // the element's scroll accumulator
    float strongest;       // the swarm's strongest displayed power of the frame
    uint8_t colour[4];     // 0, agitation, power, 0
    uint16_t tangent1[4];  // half floats, w 1
    uint16_t tangent2[4];
};
static_assert(sizeof(CShaderZVertex) == 44, "the surface's vertex stride");

class CShaderZElement : public CResource {
  public:
    // Element flag bits.
    static constexpr uint32_t kNoSeeding = 1;
    static constexpr uint32_t kOccludedLights = 2;
    static constexpr uint32_t kAllOpen = 4;

    // Name and hash, "Mat", "Flags", the marching-cube values, "Vertices_" and "Normals_"; one cell per
    // point, from the bank's arena (none when it has no room).
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Clear() override;

    // The point or normal i (i below the count), read from the bank's data.
    Vec4 Point(uint32_t i) const;
    Vec4 Normal(uint32_t i) const;

    // ---- The power field
    // The matrices, the grid, the boxes, the cells' points and normals, the boid area, the cells reset and
    // the grid frame. False (logged, the element unusable) with fewer than 2 x 2 points, a normal missing
    // or no cells.
    bool Init();
    bool IsUsable() const { return usable; }
    // Every cell as new; the boid area's sides built again (its open sides emptied).
    void Reset();
    // The boid area's sides and their block go.
    void Term();
    // columns and rows from the points: the first row ends where the run stops going its first way.
    void ComputeGridSize();
    // Flag bit 2 opens every cell; otherwise corners are closed, and so is a border whose side is not open.
    bool IsCellOpen(int32_t row, int32_t column) const;
    // The element's share of creatures spread over its points; the number spawned.
    int32_t SeedCreatures();
    // A boid of the swarm's flock at rest here, its area this element's; null when the flock refuses.
    CShaderZBoid* SpawnBoid(int32_t kind, const Vec4& position, float lifetime, float power);
    // A world point's grid row and column (truncated grid coordinates).
    void GridCoordinates(const Vec4& point, int32_t& row, int32_t& column) const;
    // A quarter of the displayed powers of the cell under the point and its next row and column.
    float SamplePowerAt(const Vec4& point) const;
    // A target near the element: touched when its box lies inside the element's box, else it may start the
    // swarm's wave. A dead target other than the hero is passed over.
    void DetectTarget(CEntity& target, bool isHero);
    // The lights of the list measured at every cell: light markers for the flock, regeneration held.
    void MeasureLights(const CShaderZLightInfluence* lights);
    // The creatures' power into the cells' targets, then current and displayed powers follow.
    void UpdatePower(float frameTime);
    // One creature's contribution to the cell; false when none was computed.
    bool Contribute(CShaderZCell& cell, int32_t row, int32_t column, const CShaderZBoid& boid);
    // ---- Drawing (shaderz/shaderz_drawing.cpp)
    // Interior cells of current power 0.5 or more take tangents from their displaced neighbours; the
    // others the grid's own.
    void UpdateTangentFrames(int32_t columnCount, int32_t rowCount);
    // The power field as one strip batch into the batch given: quads with a displayed power of 0.1 at a
    // corner, split where their corners differ. The number of vertices written.
    uint32_t Draw(CGenericDisplayList& batch, int32_t columnCount, int32_t rowCount, float frameTime);
    // One quad (a, b the cells (r, c), (r + 1, c); c, d the next column): split while it is not flat and
    // the depth allows, else written as four vertices and a strip join.
    void Polygonise(CGenericDisplayList& batch, int32_t depth, const CShaderZSample& a,
                    const CShaderZSample& b, const CShaderZSample& c, const CShaderZSample& d);
    // The vertex of a sample, as the batch's staged vertex.
    void MakeVertex(const CShaderZSample& sample, CShaderZVertex& out) const;
    CShaderZSample SampleOf(int32_t row, int32_t column) const;
    CShaderZCell* CellAt(int32_t row, int32_t column) const {
        return row >= 0 && row < rows && column >= 0 && column < columns ? &cells[row * columns + column]
                                                                         : nullptr;
    }

    // The owning swarm's manager of spawned swarms; null while no swarm owns the element.
    CShaderZSwarmManager* SwarmManager() const;

    CShaderZSystem* system = nullptr;  // the owning swarm
    Mat44 localToWorld = kMat44Identity;
    Mat44 worldToLocal = kMat44Identity;
    int32_t share = 0;  // creatures of the swarm's budget
    CBoidArea area;
    Aabb localBox = {{0, 0, 0, 1}, {0, 0, 0, 1}};
    Aabb worldBox = {{0, 0, 0, 1}, {0, 0, 0, 1}};
    Mat44 gridFrame = kMat44Identity;  // world to grid coordinates
    int32_t columns = 0;
    int32_t rows = 0;
    float columnSpacing = 0.0f;
    float rowSpacing = 0.0f;
    float meanPowerChange = 0.0f;
    float maxDeviation = 0.0f;
    float meanDeviation = 0.0f;
    float minDisplayed = 0.0f;
    float maxDisplayed = 0.0f;
    float meanDisplayed = 0.0f;
    float scroll = 0.0f;
    Vec4 defaultT1 = {0, 0, 0, 0};
    Vec4 defaultT2 = {0, 0, 0, 0};
    Vec4 rowAxis = {0, 0, 0, 0};
    bool usable = false;
    Vec4 rotation = {0, 0, 0, 1};
    Vec4 position = {0, 0, 0, 1};
    Vec4 scale = {1, 1, 1, 0};
    uint32_t flags = 0;
    float powerDeltaToStopRecursion = 1.0f;
    int32_t maxRecursion = 1;
    float deltaRaisedPower = 1.0f;
    float deltaMultiply = 0.0f;
    float heightRatio = 0.05f;
    const uint8_t* points = nullptr;  // four floats per point, in the bank's data
    uint32_t pointCount = 0;
    const uint8_t* normals = nullptr;
    uint32_t normalCount = 0;
    CShaderZCell* cells = nullptr;
    uint32_t cellCount = 0;
};

// The "ShaderZElement" table's factory: an element constructed in room taken from the bank's arena; null
// when the arena has no room.
CShaderZElement* CreateShaderZElement(CResourceBank* bank);

// The "ShaderZElement" bank table, made through the factory.
void InstallShaderZElementBankType();
void RemoveShaderZElementBankType();
