/*
 * Loads a world label's message, colour, height and position from its data node and logs them when
 * the entity is initialised; nothing here draws the text. Load must come before Init, since Init
 * resolves the position that Load read and then asks it for its matrix. Term undoes the resolving,
 * while ClearRuntime and the destructor release the position.
 */
#include "game/world/scene/debug_text.h"

#include <cmath>

#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"
#include "game/resources/array_data.h"

CEntityClassDesc CDebugText3D::s_ClassDesc = EntityClassDescOf<CDebugText3D>(
    MakeClassCode("_DP3"), &g_DebugPrint3DManager, 0x800, &CEntity::s_ClassDesc);

void RegisterDebugTextClass() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterEntityClass(CDebugText3D::s_ClassDesc);
}

CDebugText3D::~CDebugText3D() {
    position.Release();
}

// A component outside 0 to 1 (or not a number) is clamped first, so that no byte spills into its
// neighbour.
uint32_t CDebugText3D::PackColor(const float components[4]) {
    uint32_t packed = 0;
    for (int i = 0; i < 4; ++i) {
        float c = components[i];
        if (!(c > 0.0f)) c = 0.0f;
        if (c > 1.0f) c = 1.0f;
        // An example: 0.5 times 255 is 127.5 and becomes 127 (0x7f); black with full alpha packs
        // to 0xff000000.
        packed |= uint32_t(c * 255.0f) << (8 * i);
    }
    return packed;
}

void CDebugText3D::Load(CResourceBank* owner, const oxXMBNode& node) {
    CEntity::Load(owner, node);
    const char* text = NodeTextOrNull(node.GetChildByName("Message"));
    message = text ? text : "";
    const float defaults[4] = {0, 0, 0, 1};
    const oxXMBNode values = node.GetChildByName("Color");
    const int32_t stored = values.GetArraySize();
    // Components the array lacks take their defaults: three stored values leave alpha at 1.
    for (int32_t i = 0; i < 4; ++i)
        color[i] = i < stored ? values.GetArrayItem(i).GetFloat() : defaults[i];
    packedColor = PackColor(color);
    height = XmbReadFloat(node, "Height", 0.0f);
    // Read overwrites the position pointer, so one left from an earlier load is released first.
    position.Release();
    position.Read(owner, node);
}

void CDebugText3D::ClearRuntime() {
    position.Release();
    CEntity::ClearRuntime();
}

void CDebugText3D::Init() {
    CEntity::Init();
    position.Resolve(bank);
    Mat44 at;
    position.GetMatrix(at);
    ObjectLog().Message("Debug text %s: \"%s\" at (%g, %g, %g), height %g, colour %08x\n", name, message,
                        double(at.r[3].x), double(at.r[3].y), double(at.r[3].z), double(height), packedColor);
}

void CDebugText3D::Term() {
    position.Unresolve();
    CEntity::Term();
}
