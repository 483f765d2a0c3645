/*
 * Draws one textured square each frame with the first noted material that uses the ShaderZ shader.
 * NoteShaderZMaterial stores only the material's name and context hashes, and DrawShaderZSurface
 * resolves them again on each call before filling the batch. The batch is created on the first
 * draw that finds the 3-D scene and a display list manager with room, then reused until
 * EndShaderZSurface drops it and forgets the material.
 */
#include "game/core/shaderz_swarm.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/render/core/batch.h"
#include "engine/render/core/displaylist.h"
#include "engine/render/core/hashcode.h"
#include "engine/render/core/material.h"
#include "engine/render/core/resourcemanager.h"
#include "engine/render/scene/scene.h"
#include "game/core/render_scenes.h"

namespace {

// The material, by name and the bank's namespace: looked up each frame, so that an unloaded bank leaves
// nothing dangling.
std::atomic<uint64_t> s_ShzMaterialName{0};
// Written before the name and read after it: with the release and acquire pair, a reader that sees
// a name also sees the context that belongs to it.
std::atomic<uint64_t> s_ShzMaterialContext{0};
std::unique_ptr<CGenericDisplayList> s_ShzBatch;

// A vertex of the batch's layout: position, texture coordinate, colour, normal.
struct ShzVertex {
    float x, y, z;
    float u, v;
    uint32_t colour;
    float nx, ny, nz;
};
// Nine four-byte members make 36 bytes. The vertices are written straight into the batch's memory,
// so a size other than the stride would shift each vertex after the first.
static_assert(sizeof(ShzVertex) == CGenericDisplayList::kQuadStride);

const oxGfxHashcode& ShzShader() {
    static const oxGfxHashcode hash = oxGfxHashcode::FromString("VEXO_ShaderZ");
    return hash;
}

oxGfxMaterial* ShzMaterial() {
    const uint64_t name = s_ShzMaterialName.load(std::memory_order_acquire);
    oxGfxResourceManager* manager = g_GfxResourceManager;
    if (name == 0 || !manager) return nullptr;
    oxGfxResource* found = nullptr;
    manager->LookupResource(oxGfxHashcode{name}, &found,
                            oxGfxHashcode{s_ShzMaterialContext.load(std::memory_order_acquire)}, true);
    // The lookup is by hash, so the type is checked before the cast; a material that is no longer
    // found gives null and the frame goes without the square.
    return found && found->IsType(oxGfxMaterial::kType) ? static_cast<oxGfxMaterial*>(found) : nullptr;
}

}  // namespace

void NoteShaderZMaterial(const oxGfxResource* resource) {
    // A non-zero name means the place is taken: later materials are ignored until
    // EndShaderZSurface clears it.
    if (!resource || !resource->IsType(oxGfxMaterial::kType) || s_ShzMaterialName.load() != 0) return;
    const auto* material = static_cast<const oxGfxMaterial*>(resource);
    if (!(material->shaderName == ShzShader())) return;
    s_ShzMaterialContext.store(resource->Context().value, std::memory_order_release);
    s_ShzMaterialName.store(resource->Name().value, std::memory_order_release);
}

void DrawShaderZSurface() {
    oxGfxGenericDisplayListManager* lists = oxGfxGenericDisplayListManager::Existing();
    oxGfxScene* scene = Game3DScene();
    if (!lists || !scene || lists->Maximum() == 0) return;
    if (!s_ShzBatch) {
        s_ShzBatch = std::make_unique<CGenericDisplayList>(*lists, BatchLayout::D);
        s_ShzBatch->Create();
        // The render thread's reply brings the batch's display list to the 3-D scene.
        if (oxGfxSceneManager* scenes = g_GfxSceneManager)
            scenes->ExpectDisplayList(scene, s_ShzBatch->Request());
    }
    oxGfxMaterial* material = ShzMaterial();
    // The material is tested first, so a batch is never begun without one.
    if (!material || s_ShzBatch->Begin() != 0) return;
    s_ShzBatch->SetMaterial(material);
    auto* vertices = static_cast<ShzVertex*>(s_ShzBatch->ReserveVertices(4, sizeof(ShzVertex)));
    uint16_t* indices = vertices ? s_ShzBatch->ReserveIndices(4) : nullptr;
    if (!indices) {
        // The vertices were reserved but there is no room for their indices, so the reservation is
        // given back.
        if (vertices) s_ShzBatch->UnreserveVertices(4, sizeof(ShzVertex));
        return;
    }
    // A square of 0.6 on a side, a little above the ground, in front of the demo object; a strip.
    const float corners[4][4] = {
        {-1.0f, 0.6f, 0, 1}, {-0.4f, 0.6f, 1, 1}, {-1.0f, 1.2f, 0, 0}, {-0.4f, 1.2f, 1, 0}};
    // As a strip, indices 0, 1, 2 and then 1, 2, 3 form the two triangles of the square. The
    // corners hold x, z, u, v; the height is fixed at 0.02 and the normal points up.
    for (uint32_t i = 0; i < 4; ++i) {
        vertices[i] = {
            corners[i][0], 0.02f, corners[i][1], corners[i][2], corners[i][3], 0xFFFFFFFFu, 0, 1, 0};
        indices[i] = static_cast<uint16_t>(i);
    }
    s_ShzBatch->CountIndices(4);
    s_ShzBatch->Submit();
}

void EndShaderZSurface() {
    s_ShzBatch.reset();
    // A zero name also lets the next ShaderZ material be noted.
    s_ShzMaterialName.store(0);
    s_ShzMaterialContext.store(0);
}
