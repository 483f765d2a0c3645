/*
 * Gathers matching primitives through Accept, then Render binds the frame's targets once, draws
 * the entries in the order they were taken and empties the list. An entry copies only the pointers
 * to its material, geometry and world matrix, so those objects must stay alive until Render has
 * run. An entry that cannot be drawn does not stop the ones after it.
 */
#include "engine/render/core/shaderz.h"

#include "engine/render/core/batch.h"
#include "engine/render/core/displaylist.h"
#include "engine/render/core/hashcode.h"
#include "engine/render/core/pcdevice.h"
#include "engine/render/core/resourcetypes.h"

namespace {

const oxGfxHashcode& ShaderZHash() {
    static const oxGfxHashcode hash = oxGfxHashcode::FromString("VEXO_ShaderZ");
    return hash;
}

}  // namespace

uint32_t CShaderZPipeline::Accept(const ShaderZPrimitive& primitive) {
    // The room test comes before the write below, so entryCount_ is a valid index there; a
    // seventeenth primitive gets 3.
    if (primitive.kind != ShaderZPrimitive::kKind || entryCount_ >= kMaxEntries) return 3;
    if (primitive.material == nullptr || !(primitive.material->shaderName == ShaderZHash())) return 3;
    entries_[entryCount_++] = primitive;
    return 0;
}

bool CShaderZPipeline::Render(oxGfxPCDevice& device, const ShaderZFrameTargets& targets) {
    if (entryCount_ == 0) return false;
    for (uint32_t i = 0; i < 4; ++i)
        device.SetRenderTarget(i, targets.colour[i]);
    device.SetDepthStencilSurface(targets.depth);
    device.ApplyViewport(targets.viewport);
    bool failed = false;
    for (uint32_t i = 0; i < entryCount_; ++i)
        failed |= RenderEntry(device, entries_[i]) != 0;
    EndFrame();
    return failed;
}

uint32_t CShaderZPipeline::RenderEntry(oxGfxPCDevice& device, const ShaderZPrimitive& entry) {
    if (entry.world) device.SetWorld(*entry.world);
    if (entry.material == nullptr || entry.geometry == nullptr || device.Cache() == nullptr) return 1;
    // Binding comes first, so a failed bind leaves the blend states untouched and draws nothing.
    if (!displayLists_.BindEntry(*device.Cache(), *entry.geometry)) return 1;
    SetupMaterialBlendStates(*device.Cache(), entry.material->flags);
    displayLists_.DrawIndexed(device, *entry.geometry);
    return 0;
}

uint32_t CShaderZPipeline::EndFrame() {
    for (uint32_t i = 0; i < entryCount_; ++i)
        entries_[i] = ShaderZPrimitive{};
    entryCount_ = 0;
    return 0;
}
