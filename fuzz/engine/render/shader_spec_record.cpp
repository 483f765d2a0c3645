// Stored shader option sets: the bytes are adopted as a tree image and read as an "oxGfxShaderSpec" record
// (its root and each child), each option set's use dropped again and the thread maps folded and freed every
// input.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/platform/xmb/xmb_node.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/shaders/specmanager.h"

namespace {

oxGfxGenericSpecManager& Specs() {
    static oxGfxGenericSpecManager* specs = [] {
        oxGfxGenericLib::PreInit();
        return g_GfxSpecManager;
    }();
    return *specs;
}

void Read(const oxXMBNode& node) {
    uint64_t handle = 0;
    oxGfxShaderSpec::Read(node, handle);
    char text[512];
    Specs().FormatSpec(handle, text, sizeof(text));
    Specs().ReleaseSpec(handle);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    oxGfxGenericSpecManager& specs = Specs();
    std::vector<uint8_t> image(data, data + size);
    const oxXMBNode root = oxXMBNode::InitFromBuffer(image.data(), image.size());
    Read(root);
    for (int32_t i = 0; i < root.GetChildCount() && i < 32; ++i)
        Read(root.GetChild(i));
    specs.MergeThreadMaps();
    specs.FlushReleased();
    return 0;
}
