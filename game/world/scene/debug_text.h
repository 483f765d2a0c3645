// The 3-D debug text ("_DP3"): a label a level designer places in the world, with a message, a colour, a
// height and a position. Besides reading, resolving and releasing its position it behaves as a plain
// entity; g_DebugPrint3DManager owns the class.
#pragma once

#include <cstdint>

#include "game/objects/entities/entity.h"
#include "game/world/scene/position.h"

class CDebugText3D final : public CEntity {
  public:
    static CEntityClassDesc s_ClassDesc;  // "_DP3"

    ~CDebugText3D() override;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;

    // Red, green, blue and alpha bytes from the lowest byte up, each component times 255 truncated.
    static uint32_t PackColor(const float color[4]);

    const char* message = "";       // "Message", in the bank's data
    float color[4] = {0, 0, 0, 1};  // "Color"
    uint32_t packedColor = 0xff000000u;
    float height = 0.0f;       // "Height"
    CPositionChoice position;  // "Position"
};

// Registers "_DP3" with the entity classes; the registries are built afterwards.
void RegisterDebugTextClass();
