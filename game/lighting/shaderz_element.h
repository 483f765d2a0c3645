// A ShaderZ element: one patch of a ShaderZ swarm's surface, a grid of surface points with their normals
// read from a bank's "ShaderZElement" table, each point a cell that carries a power value. The bank's
// table makes the elements in its own arena; the swarm system that moves their power is not built yet.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/objects/resource.h"

class CResourceBank;
class oxXMBNode;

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
    void* lightMarker = nullptr;
    float previousLightTotal = 0.0f;
};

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

    void* system = nullptr;  // the owning swarm system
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
