// The mesh file's reader on damaged files: its tiles are checked before the navigation library takes them,
// and the point, segment and trace tests then run on whatever loaded.
#include <cstddef>
#include <cstdint>

#include "engine/ai/nav/ai_mesh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Kaim::CAiMeshData mesh;
    if (!mesh.Load(data, size, "FUZZ")) return 0;
    const Kaim::CMeshVec a{84.0f, 0.0f, 19.0f}, b{84.0f, 0.0f, 9.0f};
    Kaim::CMeshVec reach;
    (void)mesh.TestPoint(a, &reach);
    (void)mesh.TestSegment(a, b, nullptr);
    (void)mesh.Trace(a, b, 0.4f, &reach);
    return 0;
}
