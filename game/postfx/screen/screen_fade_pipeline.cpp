/*
 * Draws a full-screen fade or movie frame, plus four corner triangles, from state that HandOver
 * copied to the render side. Render drops the movie if none is current, leaves early when there is
 * nothing to cover the screen with, and otherwise asks Prepare for shaders and vertex layouts. An
 * opaque fade ends in a device clear. A translucent fade or a movie goes through DrawQuad and then
 * DrawCorners, which relies on the depth states DrawQuad left. Shader pairs are built lazily and
 * retried, so the quad can be drawn while the corners still wait for theirs.
 */
#include "game/postfx/screen/screen_fade_pipeline.h"

#include <cstring>
#include <utility>
#include <vector>

#include "compat/gfx/types.h"
#include "engine/render/core/device/cacheddevice.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/displaylists/batch.h"
#include "engine/render/core/displaylists/displaylist.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/geometry/vertexdecl.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/resources/resource.h"
#include "engine/render/core/resources/resourcetypes.h"
#include "engine/render/core/shaders/shadermanager.h"
#include "engine/render/core/shaders/shadertables.h"
#include "engine/render/core/shaders/specmanager.h"
#include "engine/render/core/textures/texture.h"
#include "engine/render/pipelines/meta/viewcontext.h"
#include "engine/render/shaders/constants.h"

namespace {

using compat::gfx::RenderState;

// Engine vertex element words: type, usage and offset (engine types 1 FLOAT2, 3 FLOAT4, 4 colour; usages 0
// position, 5 texture coordinate, 10 colour).
constexpr uint32_t kPositionElement = MakeVertexElement(3, 0, 0, 0, 0);
// The last argument is the byte offset: the colour follows four position floats (16 bytes), and
// its own 4 bytes bring the vertex to kQuadVertexBytes, 20. These words must change together with
// QuadVertex.
constexpr uint32_t kQuadColourElement = MakeVertexElement(4, 0, 10, 0, 16);
constexpr uint32_t kCornerUvElement = MakeVertexElement(1, 0, 5, 0, 16);
// Offset 24 is position (16) plus texture coordinate (8); with the 4 colour bytes this gives
// kCornerVertexBytes, 28.
constexpr uint32_t kCornerColourElement = MakeVertexElement(4, 0, 10, 0, 24);

// Engine primitive types as the device takes them.
constexpr uint32_t kTriangleList = 3;
constexpr uint32_t kTriangleStrip = 4;
// Device blend values: source alpha, inverse source alpha, add; no culling.
constexpr uint32_t kBlendSourceAlpha = 5, kBlendInverseSourceAlpha = 6, kBlendOpAdd = 1, kCullNone = 1;
constexpr uint32_t kClearColour = 1;
// The shader kind of screen passes.
constexpr uint32_t kScreenShaderKind = 0;

// The screen ends at 1.0, so corner triangles start 0.01 outside it and leave no gap at the
// border. A scaled size of 0.01 or less therefore shows nothing.
constexpr float kEdge = 1.01f;

struct Names {
    oxGfxHashcode shader = oxGfxHashcode::FromString("ScreenQuadShader");
    oxGfxHashcode colorMap = oxGfxHashcode::FromString("ColorMap");
    uint64_t useColorMap = oxGfxHashcode::FromString("useColorMap").value;
    // The two options the render settings name for screen passes: the texture-coordinate count and the
    // per-vertex colour.
    uint64_t uvOption = oxGfxHashcode::FromString("nbUV").value;
    uint64_t colourOption = oxGfxHashcode::FromString("useVertexColor").value;
};
// The strings are hashed once, on the first call; a function-local static is also initialised
// correctly if two threads arrive together.
const Names& NamesOnce() {
    static const Names names;
    return names;
}

// Packs the elements into a single stream. The caller keeps the display list and releases it, as
// the destructor does for both layouts.
oxGfxGenericDisplayList* MakeLayout(std::initializer_list<uint32_t> words) {
    oxGfxStreamDecl stream;
    for (uint32_t word : words)
        stream.Append(word);
    return oxGfxGenericDisplayListManager::CreateDisplayList(&stream, 1);
}

void State(oxGfxPCCachedDevice& cache, RenderState state, uint32_t value) {
    cache.SetD3DRenderStateCached(state, value);
}

void Corner(CScreenFadePipeline::CornerVertex& v, float x, float y, float u, float t, uint32_t colour) {
    v = {{x, y, 0.5f, 1.0f}, {u, t}, colour};
}

}  // namespace

// Both sides get the colour and scale, so the render side holds them even before the first
// HandOver. The quad's positions are written only here, in strip order (two lower corners, then
// two upper), and DrawQuad later changes just the colours.
CScreenFadePipeline::CScreenFadePipeline(uint32_t cornerColour, float cornerScale) : oxGfxPipeline(kTag) {
    gameCorners.colour = renderCorners.colour = cornerColour;
    gameCorners.scale = renderCorners.scale = cornerScale;
    const float corners[4][2] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {-1.0f, 1.0f}, {1.0f, 1.0f}};
    for (int i = 0; i < 4; ++i)
        quadVertices[i] = {{corners[i][0], corners[i][1], 0.5f, 1.0f}, 0u};
}

// Drops the reference on the render side's material and also the one on a pending material that no
// hand-over ever collected.
CScreenFadePipeline::~CScreenFadePipeline() {
    Terminate();
    if (oxGfxResource* material = std::exchange(cornerMaterial, nullptr)) ReleaseGfxResource(material);
    if (oxGfxResource* material = std::exchange(pendingCornerMaterial_, nullptr))
        ReleaseGfxResource(material);
    if (quadLayout_) quadLayout_->Release();
    if (cornerLayout_) cornerLayout_->Release();
    // The spec manager may already be gone at this point, and a zero spec was never set up, so
    // both are tested before a release.
    oxGfxGenericSpecManager* specs = g_GfxSpecManager;
    for (uint64_t spec : {plainSpec_, colourMapSpec_, cornerSpec_})
        if (specs && spec) specs->ReleaseSpec(spec);
}

// A device given through SetDevice wins over the library's; the result is null when neither
// exists.
oxGfxPCDevice* CScreenFadePipeline::Device() const {
    if (device_) return device_;
    oxGfxGenericLib* lib = g_GfxGenericLib;
    return lib ? lib->deviceWrapper : nullptr;
}

void CScreenFadePipeline::SetCornerMaterial(oxGfxResource* material) {
    // The render thread may be drawing with the current one: the switch happens at the hand-over.
    if (material) material->AddRef();
    // The new reference is taken before the old one is dropped, so passing the pending material
    // again cannot free it. If two calls come before one hand-over, the first material is released
    // here without reaching the render side.
    if (oxGfxResource* old = std::exchange(pendingCornerMaterial_, material)) ReleaseGfxResource(old);
    // The flag is needed because null is a valid choice: a null pending material with the flag set
    // removes the corners' material, while without the flag it means no change.
    cornerMaterialChanged_ = true;
}

void CScreenFadePipeline::HandOver() {
    renderFadeColour = gameFadeColour;
    renderFadeRequest = std::exchange(gameFadeRequest, 0u);
    renderMovie = std::exchange(gameMovie, nullptr);
    renderCorners = gameCorners;
    if (cornerMaterialChanged_) {
        cornerMaterialChanged_ = false;
        // The pending reference moves to cornerMaterial without a further AddRef, leaving the
        // pending field null. The old material can be released here because the render thread is
        // waiting.
        if (oxGfxResource* old =
                std::exchange(cornerMaterial, std::exchange(pendingCornerMaterial_, nullptr)))
            ReleaseGfxResource(old);
    }
}

// Leaves the pair untouched unless both shaders are there, so Ready never sees a half-built pair
// and a failed call can simply be repeated.
bool CScreenFadePipeline::BuildPair(ShaderPair& pair, uint64_t& spec, bool colorMap, bool uv,
                                    bool vertexColour) {
    if (pair.Ready()) return true;
    oxGfxGenericSpecManager* specs = g_GfxSpecManager;
    oxGfxPCShaderManager* shaders = g_GfxShaderManager;
    if (!specs || !shaders) return false;
    const Names& names = NamesOnce();
    // A spec kept from an earlier failed attempt is reused; only a zero spec has its options set.
    if (!spec) {
        if (colorMap) specs->SetSpecValue(spec, names.useColorMap, 1);
        if (uv) specs->SetSpecValue(spec, names.uvOption, 1);
        if (vertexColour) specs->SetSpecValue(spec, names.colourOption, 1);
    }
    if (!shaders->HasShader(names.shader)) return false;
    oxGfxResource* vertex = nullptr;
    oxGfxResource* pixel = nullptr;
    // GetShader reports success with 0. The dynamic casts reject null as well as a wrong type,
    // which is what lets DrawQuad and DrawCorners use static_cast on the pair.
    if (shaders->GetShader(oxGfxHashcode(spec), &vertex, &pixel, kScreenShaderKind, names.shader) != 0 ||
        !dynamic_cast<oxGfxD3DVertexShader*>(vertex) || !dynamic_cast<oxGfxD3DPixelShader*>(pixel))
        return false;
    pair.vertex = vertex;
    pair.pixel = pixel;
    return true;
}

// The prepared_ flag covers only what the quad needs. The call that sets it can still return 1
// because of the corners; later calls return 0 whether or not the corner pair is built.
uint32_t CScreenFadePipeline::Prepare() {
    if (prepared_) {
        // The corner pair is tried again on every call until it is built; the corners wait for it.
        if (!cornerPair_.Ready()) BuildPair(cornerPair_, cornerSpec_, true, true, true);
        return 0;
    }
    if (!quadLayout_) quadLayout_ = MakeLayout({kPositionElement, kQuadColourElement});
    // Both results are stored before they are tested, so a failure of the first pair does not keep
    // the second from being tried in the same call.
    const bool plain = BuildPair(plainPair_, plainSpec_, false, false, true);
    const bool colourMap = BuildPair(colourMapPair_, colourMapSpec_, true, false, true);
    if (!quadLayout_ || !plain || !colourMap) return 1;
    prepared_ = 1;
    if (!cornerLayout_)
        cornerLayout_ = MakeLayout({kPositionElement, kCornerUvElement, kCornerColourElement});
    return BuildPair(cornerPair_, cornerSpec_, true, true, true) && cornerLayout_ ? 0 : 1;
}

// Returns 0 when the frame was drawn or had nothing to draw, and 1 when the device, its cache or
// the quad's shaders are not available.
uint32_t CScreenFadePipeline::Render(oxGfxViewContext& context) {
    // 1. The movie shows only while the movie manager has a current movie.
    if (!hasCurrentMovie || !hasCurrentMovie()) renderMovie = nullptr;
    // Alpha is the top byte of the ARGB word: 0x80000000 gives 128, a half-transparent black.
    const uint32_t alpha = renderFadeColour >> 24;
    // 2. Nothing to draw, corners included.
    if (!renderMovie && (renderFadeRequest == 0 || alpha == 0)) return 0;
    oxGfxPCDevice* device = Device();
    // Prepare may fail for the corners alone; with prepared_ set the quad is drawn anyway and
    // DrawCorners skips itself.
    if (!device || !device->Cache() || (Prepare() != 0 && !prepared_)) return 1;
    // 3. The pass's view over the frame's main target.
    device->ApplyViewport({context.viewport.x, context.viewport.y, context.viewport.width,
                           context.viewport.height, context.viewport.minZ, context.viewport.maxZ});
    oxGfxPCCachedDevice* cache = device->Cache();
    if (oxGfxRenderTargetManager* targets = g_GfxRenderTargetManager)
        if (oxGfxPCRenderTarget* main = targets->MainTarget(); main && main->Surface())
            cache->SetRenderTargetCached(0, main->Surface());
    // Targets 1 to 3 are unbound so that the pass writes to target 0 only.
    for (uint32_t i = 1; i < 4; ++i)
        cache->SetRenderTargetCached(i, nullptr);
    // 4. An opaque fade is a clear.
    if (!renderMovie && alpha == 255) {
        // The device's clear takes the colour with red and blue swapped.
        const uint32_t c = renderFadeColour;
        // Alpha and green stay in place while red and blue trade bytes: 0xFF102030 becomes
        // 0xFF302010. Only the colour flag is passed, and the return below means an opaque fade
        // shows no corners.
        device->Clear(kClearColour, (c & 0xFF00FF00u) | (c >> 16 & 0xFFu) | (c & 0xFFu) << 16, 0.0f, 0);
        fadeFrames.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    // 5. The blended fade, or the movie.
    DrawQuad(*device);
    // 6. The corners.
    DrawCorners(*device);
    return 0;
}

void CScreenFadePipeline::DrawQuad(oxGfxPCDevice& device) {
    oxGfxPCCachedDevice& cache = *device.Cache();
    uint32_t colour = renderFadeColour;
    // Without a fade request the colour's alpha may be anything, so the movie gets full alpha:
    // 0x00000000 becomes 0xFF000000. With a request, the requested alpha is kept.
    if (renderMovie && renderFadeRequest == 0) colour |= 0xFF000000u;
    for (QuadVertex& vertex : quadVertices)
        vertex.colour = colour;
    const ShaderPair& pair = renderMovie ? colourMapPair_ : plainPair_;
    auto* vertex = static_cast<oxGfxD3DVertexShader*>(pair.vertex);
    auto* pixel = static_cast<oxGfxD3DPixelShader*>(pair.pixel);
    device.SetShaders(vertex->DeviceShader(), pixel->DeviceShader(), quadLayout_->declaration);
    // The empty binding marks that no texture was set; the end of the method compares against it
    // before unbinding.
    const oxGfxSamplerTable::Entry* sampler = oxGfxSamplerTable::EmptyBinding();
    if (renderMovie && pixel->SamplerTable()) {
        sampler = pixel->SamplerTable()->FindSampler(NamesOnce().colorMap);
        if (sampler != oxGfxSamplerTable::EmptyBinding()) {
            device.SetTexture(sampler->stage, renderMovie->DeviceTexture());
            device.SetSamplerFilter(sampler->stage, 2, 2, 0);
            device.SetSamplerAddress(sampler->stage, 2, 2, 2);
        }
    }
    // Over whatever depth the 3-D scene left: the fade covers the whole screen.
    State(cache, RenderState::ZEnable, 0);
    State(cache, RenderState::ZWriteEnable, 0);
    State(cache, RenderState::AlphaTestEnable, 0);
    // A movie replaces the picture, so blending is off and the factors below have no effect. For a
    // fade, a pixel alpha of 0.5 gives half quad colour and half scene.
    State(cache, RenderState::AlphaBlendEnable, renderMovie ? 0 : 1);
    State(cache, RenderState::SrcBlend, kBlendSourceAlpha);
    State(cache, RenderState::DestBlend, kBlendInverseSourceAlpha);
    State(cache, RenderState::BlendOp, kBlendOpAdd);
    State(cache, RenderState::CullMode, kCullNone);
    cache.FlushShaderConstants();
    // The count is in triangles, not vertices: a strip of four vertices makes two.
    device.DrawPrimitiveUP(kTriangleStrip, 2, quadVertices, kQuadVertexBytes);
    // The pass holds no reference on the movie texture, so it does not leave it bound after the
    // draw.
    if (sampler != oxGfxSamplerTable::EmptyBinding()) device.SetTexture(sampler->stage, nullptr);
    (renderMovie ? movieFrames : fadeFrames).fetch_add(1, std::memory_order_relaxed);
}

// Even sizes run along x and odd ones along y, in pairs: 0 and 1 upper left, 2 and 3 upper right,
// 4 and 5 lower left, 6 and 7 lower right. With scale 0.5, sizes[4] = 0.4 and sizes[5] = 0.2, the
// lower left triangle is (-1.01, -1.01), (-0.81, -1.01), (-1.01, -0.91).
void CScreenFadePipeline::BuildCornerVertices(const CornerBlock& block, CornerVertex (&out)[12]) {
    const float s = block.scale;
    const float* a = block.sizes;
    const uint32_t c = block.colour;
    // Lower left, upper left, upper right, lower right.
    Corner(out[0], -kEdge, -kEdge, 1, 0, c);
    Corner(out[1], a[4] * s - kEdge, -kEdge, 0, 0, c);
    Corner(out[2], -kEdge, a[5] * s - kEdge, 1, 1, c);
    // Here, and in the lower right, the vertex moved along y comes before the one moved along x,
    // which gives all four triangles the same winding for positive sizes.
    Corner(out[3], -kEdge, kEdge, 1, 0, c);
    Corner(out[4], -kEdge, kEdge - a[1] * s, 1, 1, c);
    Corner(out[5], a[0] * s - kEdge, kEdge, 0, 0, c);
    Corner(out[6], kEdge, kEdge, 1, 0, c);
    Corner(out[7], kEdge - a[2] * s, kEdge, 0, 0, c);
    Corner(out[8], kEdge, kEdge - a[3] * s, 1, 1, c);
    Corner(out[9], kEdge, -kEdge, 1, 0, c);
    Corner(out[10], kEdge, a[7] * s - kEdge, 1, 1, c);
    Corner(out[11], kEdge - a[6] * s, -kEdge, 0, 0, c);
}

// Sets no depth state of its own, so it must follow DrawQuad, which turned depth test and depth
// writes off.
void CScreenFadePipeline::DrawCorners(oxGfxPCDevice& device) {
    // The cast is unchecked: SetCornerMaterial has to be given an oxGfxMaterial.
    auto* material = static_cast<oxGfxMaterial*>(cornerMaterial);
    if (!renderCorners.active || !material || (renderCorners.colour >> 24) == 0 || !cornerPair_.Ready() ||
        !cornerLayout_)
        return;
    oxGfxPCCachedDevice& cache = *device.Cache();
    BuildCornerVertices(renderCorners, cornerVertices);
    auto* vertex = static_cast<oxGfxD3DVertexShader*>(cornerPair_.vertex);
    auto* pixel = static_cast<oxGfxD3DPixelShader*>(cornerPair_.pixel);
    device.SetShaders(vertex->DeviceShader(), pixel->DeviceShader(), cornerLayout_->declaration);
    // The material's constants and textures, then its blend states.
    oxGfxDrawContext draw;
    draw.material = material;
    if (const oxGfxConstantTable* table = vertex->ConstantTable()) table->ApplyVertex(cache, &draw);
    if (const oxGfxConstantTable* table = pixel->ConstantTable()) table->ApplyPixel(cache, &draw);
    // Remembers the stages that really received a texture, so that only those are unbound after
    // the draw; samplers the material has no texture for are skipped.
    std::vector<uint32_t> bound;
    if (const oxGfxSamplerTable* samplers = pixel->SamplerTable()) {
        for (const oxGfxSamplerTable::Entry& entry : samplers->Material()) {
            oxGfxTextureMap::Node* found = material->textures.Find(entry.name);
            if (found == oxGfxTextureMap::End() || !found->value.texture) continue;
            device.SetTexture(entry.stage, found->value.texture->DeviceTexture());
            device.ApplySamplerWord(entry.stage, found->value.samplerWord);
            bound.push_back(entry.stage);
        }
    }
    SetupMaterialBlendStates(cache, material->flags);
    // Comes after the material's own states so that culling ends up off whatever they chose.
    State(cache, RenderState::CullMode, kCullNone);
    cache.FlushShaderConstants();
    device.DrawPrimitiveUP(kTriangleList, 4, cornerVertices, kCornerVertexBytes);
    for (uint32_t stage : bound)
        device.SetTexture(stage, nullptr);
    cornerFrames.fetch_add(1, std::memory_order_relaxed);
}
