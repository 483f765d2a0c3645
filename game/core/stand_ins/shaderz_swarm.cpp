/*
 * Draws one textured square each frame through a batch of immediate geometry, once a batch and a
 * fitting material both exist. The batch is made at start and its display list promised to the
 * scene; the material arrives separately, through an atomic slot that holds one counted reference.
 * Drawing needs both and otherwise does nothing, so start and offer may come in either order.
 * Releasing empties the slot for a later offer, while stopping gives up the batch as well.
 */
#include "game/core/stand_ins/shaderz_swarm.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/render/core/displaylists/batch.h"
#include "engine/render/core/displaylists/displaylist.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/records/hashcode.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/pipelines/shaderz.h"
#include "engine/render/scene/scene.h"
#include "game/core/startup/log_channels.h"

namespace {

std::unique_ptr<CGenericDisplayList> s_ShzBatch;
// Null means no material is held. A non-null pointer carries one reference, which whoever
// exchanges it out must release.
std::atomic<oxGfxMaterial*> s_ShzMaterial{nullptr};

// A vertex of the batch's layout: position, texture coordinate, colour, normal.
struct ShzVertex {
    float x, y, z;
    float u, v;
    uint32_t colour;
    float nx, ny, nz;
};
// Nine four-byte fields make 36 bytes. The batch steps through its vertices by its own stride, so
// a field added here without the layout changing must stop the build.
static_assert(sizeof(ShzVertex) == CGenericDisplayList::kQuadStride);

}  // namespace

void StartShaderZSurface(oxGfxScene* scene) {
    oxGfxGenericDisplayListManager* lists = oxGfxGenericDisplayListManager::Existing();
    oxGfxSceneManager* scenes = g_GfxSceneManager;
    // The first test makes a repeated start do nothing, so the scene is not promised a second
    // list.
    if (s_ShzBatch || !lists || lists->Maximum() == 0 || !scene || !scenes) return;
    s_ShzBatch = std::make_unique<CGenericDisplayList>(*lists, BatchLayout::D);
    s_ShzBatch->Create();
    // The render thread's reply brings the batch's display list to the 3-D scene.
    if (scenes->ExpectDisplayList(scene, s_ShzBatch->Request()) != 0)
        g_GameLogChannel.Error("ShaderZ surface: the 3-D scene cannot take its display list\n");
}

void OfferShaderZMaterial(oxGfxResource* resource) {
    if (!resource || !resource->IsType(oxGfxMaterial::kType)) return;
    auto* material = static_cast<oxGfxMaterial*>(resource);
    if (!CShaderZPipeline::IsShaderZShader(material->shaderName)) return;
    // The reference is taken before the pointer is published, because another thread may exchange
    // it out and release it at once. An offer that finds the slot full gives its reference back
    // below.
    material->AddRef();
    oxGfxMaterial* none = nullptr;
    if (!s_ShzMaterial.compare_exchange_strong(none, material)) ReleaseGfxResource(material);
}

void ReleaseShaderZMaterial() {
    // The exchange hands the pointer to one caller only, so two releases cannot drop the same
    // reference twice.
    if (oxGfxMaterial* material = s_ShzMaterial.exchange(nullptr)) ReleaseGfxResource(material);
}

void DrawShaderZSurface() {
    oxGfxMaterial* material = s_ShzMaterial.load(std::memory_order_acquire);
    // Begin is tried last, so a batch is not opened while there is no material to draw with.
    if (!s_ShzBatch || !material || s_ShzBatch->Begin() != 0) return;
    s_ShzBatch->SetMaterial(material);
    auto* vertices = static_cast<ShzVertex*>(s_ShzBatch->ReserveVertices(4, sizeof(ShzVertex)));
    uint16_t* indices = vertices ? s_ShzBatch->ReserveIndices(4) : nullptr;
    // Null indices cover both failures: no vertices, or vertices without indices. Only in the
    // second case is there a vertex reservation to give back.
    if (!indices) {
        if (vertices) s_ShzBatch->UnreserveVertices(4, sizeof(ShzVertex));
        return;
    }
    // A square of 0.6 on a side, a little above the ground, in front of the demo object; a strip.
    const float corners[4][4] = {
        {-1.0f, 0.6f, 0, 1}, {-0.4f, 0.6f, 1, 1}, {-1.0f, 1.2f, 0, 0}, {-0.4f, 1.2f, 1, 0}};
    for (uint32_t i = 0; i < 4; ++i) {
        // Vertex 1, for example, lies at (-0.4, 0.02, 0.6) with texture coordinate (1, 1). Colour
        // is full in all four channels and the normal points up the y axis. The corner order
        // matters: the strip's triangles are 0-1-2 and 1-2-3, which share the edge 1-2.
        vertices[i] = {
            corners[i][0], 0.02f, corners[i][1], corners[i][2], corners[i][3], 0xFFFFFFFFu, 0, 1, 0};
        indices[i] = static_cast<uint16_t>(i);
    }
    s_ShzBatch->CountIndices(4);
    s_ShzBatch->Submit();
}

void StopShaderZSurface() {
    s_ShzBatch.reset();
    // The material goes after the batch that was given it by SetMaterial.
    ReleaseShaderZMaterial();
}
