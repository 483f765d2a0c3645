/*
 * Turns the ember grid into device buffers and draws it as an alpha-blended triangle list. The
 * mesh's upload makes the vertex and index buffers together on its first run, then rewrites the
 * vertices, mixing each point's alpha with the colour of the current fade. The drawing side finds
 * its shaders once and keeps the outcome, good or bad, until it is released. A mesh without device
 * buffers is skipped, so an upload has to succeed before a draw shows anything.
 */
#include <algorithm>
#include <cstring>
#include <utility>

#include "compat/gfx/gfx.h"
#include "compat/gfx/types.h"
#include "engine/platform/contract.h"
#include "engine/render/core/device/cacheddevice.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/displaylists/displaylist.h"
#include "engine/render/core/geometry/buffers.h"
#include "engine/render/core/geometry/primitive.h"
#include "engine/render/core/geometry/vertexdecl.h"
#include "engine/render/core/records/helpers.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/resources/resourcetypes.h"
#include "engine/render/core/shaders/shadermanager.h"
#include "engine/render/core/shaders/shadertables.h"
#include "engine/render/core/shaders/specmanager.h"
#include "engine/render/pipelines/fire/embermesh.h"
#include "engine/render/pipelines/fire/firebuffers.h"
#include "engine/render/scene/camera.h"
#include "engine/render/shaders/constants.h"

namespace {

using compat::gfx::RenderState;

// What the device draws of a point: its position and its ember colour.
struct DrawVertex {
    float position[4];
    uint32_t colour;
};
// The size is both the stream stride and the factor that sizes the vertex buffer, so padding here
// would shift every vertex after the first.
static_assert(sizeof(DrawVertex) == 20, "the ember draw vertex is 20 bytes");
constexpr uint32_t kDrawElements[2] = {0x00000003u, 0x00400A04u};
constexpr uint32_t kVertexUsage = 0x208;  // dynamic, write only
constexpr uint32_t kIndexUsage = 8;
constexpr uint32_t kDiscard = 0x2000;

// Both the vertex buffer's block and the draw layout are built from this one declaration, which
// keeps them in agreement with DrawVertex.
oxGfxStreamDecl EmberStream() {
    oxGfxStreamDecl stream;
    for (uint32_t element : kDrawElements)
        stream.Append(element);
    return stream;
}

}  // namespace

// Returns 0 when there is nothing to upload and 1 when a device step fails. The buffers keep the
// size of the first upload until ReleaseDevice, and later calls only rewrite the vertices.
uint32_t oxGfxEmberDecalMesh::UploadToDevice() {
    if (!g_GfxResourceManager || device_.empty() || indices_.empty()) return 0;
    ZORVA_ASSERT_RENDER_THREAD();
    const uint32_t points = rows * columns;
    if (points == 0 || device_.size() < points) return 0;
    const auto vertexBytes = static_cast<uint32_t>(points * sizeof(DrawVertex));
    if (!deviceVertices_) {
        deviceVertices_ = NewFireBuffer<oxGfxPCVertexBuffer>();
        if (!deviceVertices_ || deviceVertices_->Create(vertexBytes, kVertexUsage, 0) != 0) {
            // Dropping both buffers leaves deviceVertices_ null, so the next call starts creation
            // again instead of finding vertices without indices.
            ReleaseDevice();
            return 1;
        }
        oxGfxPCVertexBuffer::Block block;
        block.stride = sizeof(DrawVertex);
        block.stream = EmberStream();
        deviceVertices_->Blocks().push_back(block);
        const auto indexBytes = static_cast<uint32_t>(indices_.size() * sizeof(uint16_t));
        void* data = nullptr;
        deviceIndices_ = NewFireBuffer<oxGfxPCIndexBuffer>();
        if (!deviceIndices_ ||
            deviceIndices_->Create(indexBytes, kIndexUsage, oxGfxPCIndexBuffer::kFormat16, 0) != 0 ||
            deviceIndices_->LockRange(&data, 0, indexBytes, 0) != 0 || !data) {
            ReleaseDevice();
            return 1;
        }
        // The indices depend only on the rows and columns, so they are written once, at creation.
        std::memcpy(data, indices_.data(), indexBytes);
        if (deviceIndices_->Commit() != 0) {
            ReleaseDevice();
            return 1;
        }
    }
    void* data = nullptr;
    // The discard lock gives up the old contents, so all points are written again below even when
    // only the fade has moved.
    if (deviceVertices_->LockRange(&data, 0, vertexBytes, kDiscard) != 0 || !data) return 1;
    // Each point's alpha carries the ember colour of the mesh's fade.
    float colour[4];
    oxGfxEmberDraw::EmberColour(handed_[1], colour);
    // Rounds to the nearest step after clamping: 0.22 gives 56.1, stored as 56.
    const auto byte = [](float v) { return uint32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    const uint32_t rgb = byte(colour[0]) << 16 | byte(colour[1]) << 8 | byte(colour[2]);
    auto* out = static_cast<DrawVertex*>(data);
    for (uint32_t i = 0; i < points; ++i) {
        std::memcpy(out[i].position, device_[i].position, sizeof(out[i].position));
        // The point's own alpha sits in the top byte. At fade 1 the ember alpha is 0.9, so 200
        // becomes 180; as the factor stays below 1, the result fits its eight bits.
        const float alpha = float(device_[i].colour >> 24) * colour[3];
        out[i].colour = uint32_t(alpha + 0.5f) << 24 | rgb;
    }
    // Render compares this with the handed-over fade to decide whether the colours need another
    // upload.
    uploadedFade_ = handed_[1];
    return deviceVertices_->Commit();
}

void oxGfxEmberDecalMesh::ReleaseDevice() {
    DropFireResource(deviceVertices_);
    DropFireResource(deviceIndices_);
}

// Blends linearly from charred at 0 to glow at 1. A fade of 0.5 gives red 0.05 + 0.95 x 0.5 =
// 0.525 and alpha 0.725.
void oxGfxEmberDraw::EmberColour(float fade, float out[4]) {
    // Fresh embers glow red; faded ones leave the ground charred.
    const float f = std::clamp(fade, 0.0f, 1.0f);
    const float glow[3] = {1.0f, 0.22f, 0.04f}, charred[3] = {0.05f, 0.04f, 0.035f};
    for (int i = 0; i < 3; ++i)
        out[i] = charred[i] + (glow[i] - charred[i]) * f;
    out[3] = 0.55f + 0.35f * f;
}

// A failure sets failed_, which makes later draws return at once instead of searching again;
// Release clears it.
uint32_t oxGfxEmberDraw::Resolve() {
    static const oxGfxHashcode shaderName = oxGfxHashcode::FromString("VEXO_FireEmber");
    if (!layout_) {
        oxGfxStreamDecl stream = EmberStream();
        layout_ = oxGfxGenericDisplayListManager::CreateDisplayList(&stream, 1);
    }
    oxGfxPCShaderManager* shaders = g_GfxShaderManager;
    uint64_t spec = 0;
    if (layout_) oxGfxComputeStreamSpecs(layout_, spec);
    oxGfxResource* vertex = nullptr;
    oxGfxResource* pixel = nullptr;
    const bool found = layout_ && shaders && shaders->HasShader(shaderName) &&
                       shaders->GetShader(oxGfxHashcode(spec), &vertex, &pixel, 0, shaderName) == 0;
    // The spec serves as the lookup key above, so it is given back only after GetShader, whether
    // or not a shader was found.
    if (g_GfxSpecManager && spec != 0) g_GfxSpecManager->ReleaseSpec(spec);
    // Draw casts these pointers statically, so their real types are checked here once.
    if (!found || !dynamic_cast<oxGfxD3DVertexShader*>(vertex) ||
        !dynamic_cast<oxGfxD3DPixelShader*>(pixel)) {
        failed_ = 1;
        return 1;
    }
    vertexShader_ = vertex, pixelShader_ = pixel;
    ready_ = 1;
    return 0;
}

uint32_t oxGfxEmberDraw::Draw(oxGfxPCDevice& device, const oxGfxCamera* camera, oxGfxEmberDecalMesh& mesh) {
    ZORVA_ASSERT_RENDER_THREAD();
    // Tested before failed_, so a mesh with nothing to show reports 0 even when the shaders could
    // not be had.
    if (!mesh.IsActive() || !mesh.deviceVertices_ || !mesh.deviceIndices_) return 0;
    if (failed_) return 1;
    if (!ready_ && Resolve() != 0) return 1;
    oxGfxPCCachedDevice* cache = device.Cache();
    if (!cache) return 1;
    auto* vertex = static_cast<oxGfxD3DVertexShader*>(vertexShader_);
    auto* pixel = static_cast<oxGfxD3DPixelShader*>(pixelShader_);
    // This does not set failed_, so the next draw tries again.
    if (!vertex->DeviceShader() || !pixel->DeviceShader()) return 1;
    cache->SetStreamSourceCached(0, mesh.deviceVertices_->DeviceBuffer(), 0, sizeof(DrawVertex));
    cache->SetIndicesCached(mesh.deviceIndices_->DeviceBuffer());
    // Set before the constant table is applied; the identity leaves the grid's positions as they
    // were built.
    device.SetWorld(kMat44Identity);
    device.SetShaders(vertex->DeviceShader(), pixel->DeviceShader(), layout_->declaration);
    oxGfxDrawContext draw;
    draw.camera = camera;
    if (const oxGfxConstantTable* table = vertex->ConstantTable()) table->ApplyVertex(*cache, &draw);
    // Depth is tested but not written: nearer scene surfaces hide the embers, and the embers hide
    // nothing drawn later. Without culling, the grid shows from both sides.
    cache->SetD3DRenderStateCached(RenderState::ZEnable, 1);
    cache->SetD3DRenderStateCached(RenderState::ZWriteEnable, 0);
    cache->SetD3DRenderStateCached(RenderState::AlphaTestEnable, 0);
    cache->SetD3DRenderStateCached(RenderState::StencilEnable, 0);
    cache->SetD3DRenderStateCached(RenderState::CullMode, compat::gfx::kCullNone);
    cache->SetD3DRenderStateCached(RenderState::AlphaBlendEnable, 1);
    cache->SetD3DRenderStateCached(RenderState::SeparateAlphaBlendEnable, 0);
    cache->SetD3DRenderStateCached(RenderState::BlendOp, compat::gfx::kBlendOpAdd);
    // An alpha of 180 gives about 0.71 of the ember colour and 0.29 of what is already in the
    // target.
    cache->SetD3DRenderStateCached(RenderState::SrcBlend, compat::gfx::kBlendSrcAlpha);
    cache->SetD3DRenderStateCached(RenderState::DestBlend, compat::gfx::kBlendInvSrcAlpha);
    cache->FlushShaderConstants();
    const uint32_t points = mesh.rows * mesh.columns;
    // Three indices make a triangle: a 3 x 3 grid has 9 points, 24 indices and 8 triangles.
    const auto triangles = static_cast<uint32_t>(mesh.Indices().size() / 3);
    device.DrawIndexedPrimitive(kGfxPrimTriangleList, 0, 0, points, 0, triangles);
    ++drawn_;
    return 0;
}

// Releases the layout and clears the shader pointers; the next Draw then resolves everything
// afresh.
void oxGfxEmberDraw::Release() {
    if (oxGfxGenericDisplayList* list = std::exchange(layout_, nullptr)) list->Release();
    vertexShader_ = pixelShader_ = nullptr;
    ready_ = failed_ = 0;
}
