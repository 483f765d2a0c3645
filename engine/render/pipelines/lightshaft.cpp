/*
 * Draws the light shafts of spot lights as stacks of slices in small off-screen targets, blurs
 * them and adds them to the frame. Render notes the frame's targets, depth surface and viewport,
 * then runs three passes, each on its own reserved pair of targets. A pass draws the lights whose
 * pass index matches into target A, blurs from A to B and back to A, and composites A onto the
 * frame. Create must have made the buffers first; shader pairs that could not be built are asked
 * for again while drawing. The current targets, blur half and matrices are members rewritten along
 * the way, so the steps depend on their order.
 */
#include "engine/render/pipelines/lightshaft.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "compat/gfx/types.h"
#include "engine/platform/math/halffloat.h"
#include "engine/render/core/device/cacheddevice.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/displaylists/displaylist.h"
#include "engine/render/core/geometry/buffers.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/geometry/primitive.h"
#include "engine/render/core/geometry/vertexdecl.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/resources/resourcetypes.h"
#include "engine/render/core/shaders/shadermanager.h"
#include "engine/render/core/shaders/shadertables.h"
#include "engine/render/core/shaders/specmanager.h"
#include "engine/render/core/textures/texture.h"
#include "engine/render/pipelines/meta/view.h"
#include "engine/render/scene/camera.h"
#include "engine/render/scene/light.h"
#include "engine/render/shaders/constants.h"

using compat::gfx::RenderState;

// Optional callback. While it is null, DrawLight treats every light as unshadowed.
bool (*oxGfxLightShaftRenderer::lightShadowed)(const oxGfxLight* light) = nullptr;
// Read when the shaft variants are built, so a new value takes effect only when
// AcquireShaftShaders runs again. At 0 the shadowed variants get the same options as the
// unshadowed ones.
uint32_t oxGfxLightShaftRenderer::shadowMapValue = 0;

namespace {

// Direct3D 9 state and usage values, so equal numbers here belong to different states. The last
// two describe the quad: four vertices of 16 bytes, a position and a texture coordinate of two
// floats each, make 64 bytes.
enum : uint32_t {
    kLshCullNone = 1,
    kLshCullCw = 2,
    kLshFillSolid = 3,
    kLshBlendOne = 2,
    kLshBlendSrcAlpha = 5,
    kLshBlendInvSrcAlpha = 6,
    kLshBlendOpAdd = 1,
    kLshWriteOnly = 8,
    kLshManagedPool = 1,
    kLshQuadBytes = 64,
    kLshQuadStride = 16,
};

struct LshNames {
    oxGfxHashcode shaft = oxGfxHashcode::FromString("VEXO_LightShaft");
    oxGfxHashcode blur = oxGfxHashcode::FromString("VEXO_PostFXLargeBlur");
    oxGfxHashcode composite = oxGfxHashcode::FromString("VEXO_PostFXBackBuffer");
    oxGfxHashcode kernelSize = oxGfxHashcode::FromString("KernelSize");
    oxGfxHashcode textureMatrix = oxGfxHashcode::FromString("g_mTextureMatrix");
    oxGfxHashcode uvOffsets = oxGfxHashcode::FromString("uv_offsets");
    oxGfxHashcode quadOffset = oxGfxHashcode::FromString("g_ScreenQuadUVOffset");
    oxGfxHashcode params1 = oxGfxHashcode::FromString("blur_params1");
    oxGfxHashcode params2 = oxGfxHashcode::FromString("blur_params2");
    oxGfxHashcode colourMap = oxGfxHashcode::FromString("ColorMap");
    oxGfxHashcode diffuseMap = oxGfxHashcode::FromString("DiffuseMap");
};

const LshNames& LshNamesOf() {
    static const LshNames names;
    return names;
}

// Projection space to texture space.
const Mat44 kLshScaleBias = {{{0.5f, 0, 0, 0}, {0, -0.5f, 0, 0}, {0, 0, 1, 0}, {0.5f, 0.5f, 0, 1}}};

void LshSetState(oxGfxPCCachedDevice& cache, RenderState state, uint32_t value) {
    cache.SetD3DRenderStateCached(state, value);
}

// The matrices here multiply row vectors. After transposing, each shader register holds one
// column, so one dot product with a position gives one output component.
Mat44 LshTransposed(const Mat44& m) {
    Mat44 t = m;
    Mat44TransposeInPlace(t);
    return t;
}

// The member is nulled before the count is given back, so releasing twice does nothing the second
// time and Create sees the buffer as not made.
template <class Buffer>
void LshReleaseBuffer(Buffer*& buffer) {
    if (buffer) ReleaseGfxResource(std::exchange(buffer, nullptr));
}

void LshReleaseDeclaration(oxGfxGenericDisplayList*& declaration) {
    if (declaration) std::exchange(declaration, nullptr)->Release();
}

oxGfxGenericDisplayList* LshQuadDeclaration() {
    oxGfxStreamDecl stream;
    stream.Append(1);         // position, two floats at 0
    stream.Append(0x200501);  // texture coordinate 0, two floats at 8
    return oxGfxGenericDisplayListManager::CreateDisplayList(&stream, 1);  // made with the caller's count
}

// Returns a resource with one count held for the caller, which LshReleaseBuffer gives back. It is
// marked loaded although it has no storage yet: the caller must still call Create on it and fill
// it.
template <class Buffer>
Buffer* LshNewBuffer(const char* name) {
    oxGfxResourceManager* manager = g_GfxResourceManager;
    if (!manager) return nullptr;
    const oxGfxHashcode hash = name ? oxGfxHashcode::FromString(name) : kGfxNullHashcode;
    auto* buffer = static_cast<Buffer*>(manager->CreateNamedResource(hash, kGfxNullHashcode, Buffer::kType));
    if (!buffer) return nullptr;
    buffer->AddRef();
    buffer->SetStateBits(kGfxResourceLoaded);
    return buffer;
}

// Gives both shaders or neither. A half-found pair is nulled, so a caller never sees a vertex
// shader without its pixel shader.
bool LshBuildPair(oxGfxHashcode name, uint64_t spec, oxGfxResource** vertex, oxGfxResource** pixel) {
    oxGfxPCShaderManager* shaders = g_GfxShaderManager;
    *vertex = *pixel = nullptr;
    if (!shaders) return false;
    if (shaders->GetShader(oxGfxHashcode(spec), vertex, pixel, 0, name) != 0 || !*vertex || !*pixel) {
        *vertex = *pixel = nullptr;
        return false;
    }
    return true;
}

// The cast is unchecked, so `pixel` must match the kind of shader passed in. LshSamplers has the
// same condition.
const oxGfxConstantTable* LshConstants(oxGfxResource* shader, bool pixel) {
    if (!shader) return nullptr;
    return pixel ? static_cast<oxGfxD3DPixelShader*>(shader)->ConstantTable()
                 : static_cast<oxGfxD3DVertexShader*>(shader)->ConstantTable();
}

const oxGfxSamplerTable* LshSamplers(oxGfxResource* shader, bool pixel) {
    if (!shader) return nullptr;
    return pixel ? static_cast<oxGfxD3DPixelShader*>(shader)->SamplerTable()
                 : static_cast<oxGfxD3DVertexShader*>(shader)->SamplerTable();
}

// The named parameters of a shader's constant table, from the draw's material, light and camera.
void LshApplyNamedParameters(oxGfxPCCachedDevice& cache, const oxGfxConstantTable* table, bool pixel,
                             const oxGfxDrawContext& context) {
    if (!table) return;
    if (pixel)
        table->ApplyPixel(cache, &context);
    else
        table->ApplyVertex(cache, &context);
}

}  // namespace

// ---- Construction and resources ------------------------------------------------------------------------

oxGfxLightShaftRenderer::oxGfxLightShaftRenderer() : oxGfxTaggedObject(kTag) {
    for (auto& size : passSizes_) {
        size[0] = 260;
        size[1] = 150;
    }
    BuildBlurTables();
}

oxGfxLightShaftRenderer::~oxGfxLightShaftRenderer() {
    Release();
}

// Both the blur taps and the quads' half-texel shifts are derived from the pass sizes, so a new
// size must rebuild both. Before Create there are no quads to refill, and Create fills them from
// the sizes set here.
void oxGfxLightShaftRenderer::SetPassSizes(uint32_t width, uint32_t height) {
    for (auto& size : passSizes_) {
        size[0] = width;
        size[1] = height;
    }
    BuildBlurTables();
    if (quads_[0])
        for (uint32_t pass = 0; pass < 3; ++pass)
            FillQuad(pass);
}

void oxGfxLightShaftRenderer::BuildBlurTables() {
    // A zero size gives whole-unit taps rather than infinities.
    const float a = 1.0f / static_cast<float>(std::max<uint32_t>(passSizes_[1][0], 1));
    // The size of pass 1 serves the blur of all three passes, which the constructor and this
    // class's size setter keep at one common size.
    const float b = 1.0f / static_cast<float>(std::max<uint32_t>(passSizes_[1][1], 1));
    const float taps[8] = {-2, -1, -1, 0, 0, 1, 1, 2};
    std::memset(blurOffsets_, 0, sizeof(blurOffsets_));
    // Each row packs two taps as (x, y, x, y). Row 0 is a zero offset with the horizontal taps in
    // rows 1 to 4; row 5 is a zero offset with the vertical taps in rows 6 to 9. At a width of
    // 260, a = 0.003846 and row 1 is (-0.00769, 0, -0.00385, 0).
    for (uint32_t i = 0; i < 4; ++i) {
        blurOffsets_[1 + i][0] = taps[2 * i] * a;
        blurOffsets_[1 + i][2] = taps[2 * i + 1] * a;
        blurOffsets_[6 + i][1] = taps[2 * i] * b;
        blurOffsets_[6 + i][3] = taps[2 * i + 1] * b;
    }
    currentHalf_ = blurOffsets_[0];
}

void oxGfxLightShaftRenderer::FillQuad(uint32_t pass) {
    oxGfxPCVertexBuffer* quad = pass < 3 ? quads_[pass] : nullptr;
    void* data = nullptr;
    if (!quad || quad->LockRange(&data, 0, kLshQuadBytes, 0) != 0) return;
    // Half a texel of the pass's target, 0.5 / 260 = 0.00192 for a width of 260. Direct3D 9 places
    // pixel centres on whole coordinates but texel centres on halves; without the shift a
    // one-to-one copy would sample between texels and soften the image.
    const float du = 0.5f / static_cast<float>(std::max<uint32_t>(passSizes_[pass][0], 1));
    const float dv = 0.5f / static_cast<float>(std::max<uint32_t>(passSizes_[pass][1], 1));
    // Strip order: bottom left, bottom right, top left, top right. Texture v grows downwards, so
    // the bottom vertices get 1 + dv.
    const float vertices[16] = {-1, -1, du, 1 + dv, 1, -1, 1 + du, 1 + dv, -1, 1, du, dv, 1, 1, 1 + du, dv};
    std::memcpy(data, vertices, sizeof(vertices));
    quad->Commit();
}

// Each buffer and declaration is made only while its member is null, but the shaders are fetched
// on every call. Missing shaders do not make this fail: the drawing methods ask for them again.
uint32_t oxGfxLightShaftRenderer::Create(oxGfxPCDevice* device) {
    device_ = device;
    if (!sliceVertices_) {
        sliceVertices_ = LshNewBuffer<oxGfxPCVertexBuffer>("LightShaftVBHigh");
        void* data = nullptr;
        if (!sliceVertices_ ||
            sliceVertices_->Create(kSlices * 4 * kSliceVertexBytes, kLshWriteOnly, kLshManagedPool) != 0 ||
            sliceVertices_->LockRange(&data, 0, kSlices * 4 * kSliceVertexBytes, 0) != 0)
            return 1;
        auto* halves = static_cast<uint16_t*>(data);
        const uint16_t zero = FloatToHalfFast(0.0f), one = FloatToHalfFast(1.0f);
        // Every slice is a unit square at depth i / 99, so index 0 lies at 0 and index 99 at 1.
        // The corners are the same for every light; the matrices from ComputeMatrices stretch the
        // stack over a light's box. A vertex is four half floats, eight bytes.
        for (uint32_t i = 0; i < kSlices; ++i) {
            const uint16_t z = FloatToHalfFast(static_cast<float>(i) * 0.010101010f);
            const uint16_t corners[4][2] = {{zero, zero}, {one, zero}, {one, one}, {zero, one}};
            for (uint32_t v = 0; v < 4; ++v) {
                uint16_t* out = halves + (4 * i + v) * 4;
                out[0] = corners[v][0];
                out[1] = corners[v][1];
                out[2] = z;
                out[3] = one;
            }
        }
        if (sliceVertices_->Commit() != 0) return 1;
    }
    if (!sliceIndices_) {
        sliceIndices_ = LshNewBuffer<oxGfxPCIndexBuffer>("LightShaftIBHigh");
        void* data = nullptr;
        if (!sliceIndices_ ||
            sliceIndices_->Create(kSlices * 12, kLshWriteOnly, oxGfxPCIndexBuffer::kFormat16,
                                  kLshManagedPool) != 0 ||
            sliceIndices_->LockRange(&data, 0, kSlices * 12, 0) != 0)
            return 1;
        auto* indices = static_cast<uint16_t*>(data);
        // Two triangles per slice, six 16-bit indices or 12 bytes; slice 1 gives 4, 5, 6, 6, 7, 4.
        // As slices are stored in order, DrawLight can draw the first n by limiting the triangle
        // count alone.
        for (uint32_t i = 0; i < kSlices; ++i) {
            const uint16_t b = static_cast<uint16_t>(4 * i);
            const uint16_t slice[6] = {b,
                                       static_cast<uint16_t>(b + 1),
                                       static_cast<uint16_t>(b + 2),
                                       static_cast<uint16_t>(b + 2),
                                       static_cast<uint16_t>(b + 3),
                                       b};
            std::memcpy(indices + 6 * i, slice, sizeof(slice));
        }
        if (sliceIndices_->Commit() != 0) return 1;
    }
    if (!sliceDeclaration_) {
        oxGfxStreamDecl stream;
        stream.Append(17);  // position, four half floats at 0
        sliceDeclaration_ = oxGfxGenericDisplayListManager::CreateDisplayList(&stream, 1);
        if (!sliceDeclaration_) return 1;
    }
    if (!quadDeclaration_ && !(quadDeclaration_ = LshQuadDeclaration())) return 1;
    // One quad per pass, because the half-texel shift baked into its vertices depends on that
    // pass's target size.
    for (uint32_t pass = 0; pass < 3; ++pass) {
        if (quads_[pass]) continue;
        quads_[pass] = LshNewBuffer<oxGfxPCVertexBuffer>(nullptr);
        if (!quads_[pass] || quads_[pass]->Create(kLshQuadBytes, kLshWriteOnly, kLshManagedPool) != 0)
            return 1;
        FillQuad(pass);
    }
    if (!quadIndices_) {
        quadIndices_ = LshNewBuffer<oxGfxPCIndexBuffer>("QuadBlurLightShaftIB");
        void* data = nullptr;
        if (!quadIndices_ ||
            quadIndices_->Create(8, kLshWriteOnly, oxGfxPCIndexBuffer::kFormat16, kLshManagedPool) != 0 ||
            quadIndices_->LockRange(&data, 0, 8, 0) != 0)
            return 1;
        static const uint16_t kStrip[4] = {0, 1, 2, 3};
        std::memcpy(data, kStrip, sizeof(kStrip));
        if (quadIndices_->Commit() != 0) return 1;
    }
    AcquireShaftShaders();
    AcquireBlurShaders();
    AcquireCompositeShaders();
    return 0;
}

// AcquireShaftShaders clears the pairs before rebuilding, so a variant that a failed build never
// reached stays null and DrawLight skips it.
void oxGfxLightShaftRenderer::ReleaseVariants() {
    for (Variant& variant : variants_)
        variant = {};
}

void oxGfxLightShaftRenderer::Release() {
    LshReleaseBuffer(sliceVertices_);
    LshReleaseBuffer(sliceIndices_);
    LshReleaseDeclaration(sliceDeclaration_);
    for (oxGfxPCVertexBuffer*& quad : quads_)
        LshReleaseBuffer(quad);
    LshReleaseBuffer(quadIndices_);
    LshReleaseDeclaration(quadDeclaration_);
    ReleaseVariants();
    // The bindings hold registers and stages looked up in the shaders being dropped, so they are
    // reset with them.
    blur_ = {};
    composite_ = {};
    blurVertex_ = blurPixel_ = compositeVertex_ = compositePixel_ = Bindings();
}

// ---- Shaders --------------------------------------------------------------------------------------------

void oxGfxLightShaftRenderer::AcquireShaftShaders() {
    shaftReady_ = false;
    ReleaseVariants();
    buildCount_ = 0;
    oxGfxPCShaderManager* shaders = g_GfxShaderManager;
    if (!shaders || !shaders->HasShader(LshNamesOf().shaft) || !g_GfxSpecKeyRegistry) return;
    const oxGfxHashcode textured = g_GfxSpecKeyRegistry->IndexedHash(6, 0);  // UseProjectiveMap0
    const oxGfxHashcode shadowed = g_GfxSpecKeyRegistry->IndexedHash(5, 0);  // ShadowType0
    uint32_t format = 0;
    if (device_) format = static_cast<uint32_t>(device_->presentParameters.backBufferFormat);
    const uint32_t formatOption = format >= 17 && format <= 21 ? 1 : 0;
    // Variant index: 0 textured and shadowed, 1 textured, 2 shadowed, 3 neither; DrawLight picks
    // by the same numbering. The plain variant is built first, so if a richer one fails the build
    // stops there with the simpler ones usable. shaftReady_ then stays false, and the next pass
    // with lights starts over.
    static const uint32_t kOrder[kVariants] = {3, 2, 1, 0};
    for (uint32_t k : kOrder) {
        uint64_t spec = 0;
        SetSpecOption(spec, textured, k <= 1 ? 1 : 0);
        SetBuiltinSpecValue(spec, oxGfxSpecKeyRegistry::kShadowmapTextureType, formatOption);
        SetSpecOption(spec, shadowed, (k == 0 || k == 2) ? shadowMapValue : 0);
        // Recorded before the build, so the list also contains the variant that failed.
        buildOrder_[buildCount_++] = k;
        // The result is kept in a variable so that the option key is released on success and
        // failure alike before the early return.
        const bool built = LshBuildPair(LshNamesOf().shaft, spec, &variants_[k].vertex, &variants_[k].pixel);
        ReleaseSpecKey(spec);
        if (!built) return;
    }
    shaftReady_ = true;
}

void oxGfxLightShaftRenderer::AcquireBlurShaders() {
    // Cleared first, so a failed fetch leaves the blur marked as not ready and the next BlurTarget
    // tries again.
    blurReady_ = false;
    oxGfxPCShaderManager* shaders = g_GfxShaderManager;
    if (!shaders || !shaders->HasShader(LshNamesOf().blur)) return;
    uint64_t spec = 0;
    SetSpecOption(spec, LshNamesOf().kernelSize, 9);
    blurReady_ = LshBuildPair(LshNamesOf().blur, spec, &blur_.vertex, &blur_.pixel);
    ReleaseSpecKey(spec);
}

void oxGfxLightShaftRenderer::AcquireCompositeShaders() {
    compositeReady_ = false;
    oxGfxPCShaderManager* shaders = g_GfxShaderManager;
    if (!shaders || !shaders->HasShader(LshNamesOf().composite)) return;
    compositeReady_ = LshBuildPair(LshNamesOf().composite, 0, &composite_.vertex, &composite_.pixel);
}

// Looks up registers and stages by name and stores pointers to the values, not copies. The source
// arrays must therefore outlive the bindings, and the method must run again whenever another half
// of the blur table is chosen. A null table leaves the matching part of the bindings as it was.
void oxGfxLightShaftRenderer::BindBlurConstants(Bindings& bindings, const float* currentHalf,
                                                const float* params1, const float* params2,
                                                const oxGfxConstantTable* constants,
                                                const oxGfxSamplerTable* samplers) {
    const LshNames& n = LshNamesOf();
    if (constants) {
        bindings.count = 0;
        // A half of the blur table starts with its zero offset row, which feeds
        // g_ScreenQuadUVOffset; the four tap rows begin four floats later.
        const struct {
            oxGfxHashcode name;
            const float* source;
            uint32_t count;
        } wanted[4] = {{n.uvOffsets, currentHalf + 4, 4},
                       {n.quadOffset, currentHalf, 1},
                       {n.params1, params1, 1},
                       {n.params2, params2, 1}};
        for (const auto& w : wanted) {
            const oxGfxConstantTable::Entry* entry = constants->Find(w.name);
            if (!entry) continue;
            // The count is cut to the registers the shader really declares, so an upload cannot
            // spill into the constants that follow.
            bindings.entries[bindings.count++] = {w.source, entry->firstRegister,
                                                  std::min<uint32_t>(w.count, entry->registerCount)};
        }
    }
    if (samplers) {
        const oxGfxSamplerTable::Entry* empty = oxGfxSamplerTable::EmptyBinding();
        const oxGfxSamplerTable::Entry* colour = samplers->FindSampler(n.colourMap);
        const oxGfxSamplerTable::Entry* diffuse = samplers->FindSampler(n.diffuseMap);
        // -1 marks a sampler the shader does not have; BindTargetTexture ignores negative stages.
        bindings.colourMap = colour != empty ? static_cast<int32_t>(colour->stage) : -1;
        bindings.diffuseMap = diffuse != empty ? static_cast<int32_t>(diffuse->stage) : -1;
    }
}

// ---- Drawing --------------------------------------------------------------------------------------------

uint32_t oxGfxLightShaftRenderer::Render(oxGfxSceneView* view, oxGfxLightShaftRecord* records, uint32_t count,
                                         oxGfxCamera* camera) {
    oxGfxRenderTargetManager* targets = g_GfxRenderTargetManager;
    if (!device_ || !device_->Cache() || !targets) return 1;
    // The composite goes onto the scene's frame, bound as the other scene pipelines bind it: the main target
    // alone and the depth buffer. The targets bound on entry are whatever the pipelines before this one left
    // there, which depends on which of them had something to draw this frame (the deferred pipeline leaves
    // its first G-buffer target bound, and shafts added there would stay in its background for good), so
    // they serve only when there is no main target.
    oxGfxPCCachedDevice& cache = *device_->Cache();
    frameDepth_ = nullptr;
    oxGfxPCRenderTarget* main = targets->MainTarget();
    if (main && main->Surface()) {
        frameTargets_[0] = main->Surface();
        for (uint32_t i = 1; i < 4; ++i)
            frameTargets_[i] = nullptr;
        oxGfxPCRenderTarget* depth = targets->DepthBufferTarget();
        if (depth && depth->Surface()) {
            frameDepth_ = depth->Surface();
            // GetDepthStencilSurface in the other branch returns a surface with a count added, so
            // one is taken here too. Either way Render gives back exactly one count after the
            // passes. The colour surfaces are held without a count.
            frameDepth_->AddRef();
        }
    } else {
        for (uint32_t i = 0; i < 4; ++i)
            frameTargets_[i] = cache.CachedRenderTarget(i);
        if (compat::gfx::IDevice* raw = cache.Device())
            if (raw->GetDepthStencilSurface(&frameDepth_) != compat::gfx::kOk) frameDepth_ = nullptr;
    }
    // Read before the passes set their own small viewports; a view's viewport takes precedence.
    // Composite puts this one back.
    frameViewport_ = device_->CurrentViewport();
    if (view) {
        frameViewport_ = {view->viewport.x,      view->viewport.y,    view->viewport.width,
                          view->viewport.height, view->viewport.minZ, view->viewport.maxZ};
    }
    const uint32_t result = RenderPasses(view, records, count, camera);
    if (frameDepth_) std::exchange(frameDepth_, nullptr)->Release();
    return result;
}

uint32_t oxGfxLightShaftRenderer::RenderPasses(oxGfxSceneView* view, oxGfxLightShaftRecord* records,
                                               uint32_t count, oxGfxCamera* camera) {
    oxGfxRenderTargetManager* targets = g_GfxRenderTargetManager;
    uint32_t failed = 0;
    for (uint32_t pass = 0; pass < 3; ++pass) {
        const uint32_t w = passSizes_[pass][0], h = passSizes_[pass][1];
        // A is reserved before B is asked for, and the two requests differ in one argument, so
        // that the pass gets two distinct targets. Blurring reads one while writing the other.
        oxGfxPCRenderTarget* a = targets->GetOrCreateTarget(w, h, 0, 0, 0, 1);
        if (!a || !a->Surface() || oxGfxRenderTargetManager::Reserve(a) != 0) return 1;
        oxGfxPCRenderTarget* b = targets->GetOrCreateTarget(w, h, 0, 0, 1, 1);
        if (!b || !b->Surface() || oxGfxRenderTargetManager::Reserve(b) != 0) {
            // A's reservation must be given up on this path too, or the target would stay taken
            // after the failure.
            a->exclusive = 0;
            return 1;
        }
        targetA_ = a;
        targetB_ = b;
        viewport_[2] = w;
        viewport_[3] = h;
        failed |= RenderPass(view, records, count, camera, pass);
        // Both reservations end with the pass, so the next one can use the same pair if the sizes
        // agree.
        b->exclusive = 0;
        a->exclusive = 0;
        targetA_ = targetB_ = nullptr;
    }
    return failed ? 1 : 0;
}

uint32_t oxGfxLightShaftRenderer::RenderPass(oxGfxSceneView* view, oxGfxLightShaftRecord* records,
                                             uint32_t count, oxGfxCamera* camera, uint32_t pass) {
    // The type is tested before the cast to a spot light, whose shaft settings hold the pass
    // index. The order of these conditions matters.
    auto inPass = [pass](const oxGfxLightShaftRecord& r) {
        return r.light && (r.light->flags & oxGfxLight::kShaftEnabled) &&
               r.state != oxGfxLightShaftRecord::kStateCulled && r.light->Type() == kGfxSpotLightType &&
               static_cast<const oxGfxSpotLight*>(r.light)->shaft.passIndex == pass;
    };
    uint32_t lights = 0;
    for (uint32_t i = 0; i < count; ++i)
        lights += inPass(records[i]) ? 1 : 0;
    // A pass without lights returns before any target is bound or cleared, so it costs no blur or
    // composite and leaves the device state alone.
    if (lights == 0) return 0;
    if (!shaftReady_) AcquireShaftShaders();

    oxGfxPCCachedDevice& cache = *device_->Cache();
    cache.SetRenderTargetCached(0, targetA_->Surface());
    for (uint32_t i = 1; i < 4; ++i)
        cache.SetRenderTargetCached(i, nullptr);
    device_->SetDepthStencilSurface(nullptr);
    // Applied after the target is bound, because Direct3D 9 resets the viewport to the whole
    // surface when render target 0 changes.
    device_->ApplyViewport({viewport_[0], viewport_[1], viewport_[2], viewport_[3], 0.0f, 1.0f});
    // Only colour is cleared, as no depth surface is bound. It is cleared to zero so that texels
    // no shaft covers add nothing to the frame.
    device_->Clear(1, 0, view ? view->clearDepth : 1.0f, view ? view->clearStencil : 0);

    // Set in each pass, since the blur and composite of the previous pass leave the quad's index
    // buffer bound.
    cache.SetIndicesCached(sliceIndices_ ? sliceIndices_->DeviceBuffer() : nullptr);
    LshSetState(cache, RenderState::ZEnable, 1);
    LshSetState(cache, RenderState::ZWriteEnable, 0);
    LshSetState(cache, RenderState::CullMode, kLshCullCw);
    // Six bits enable six clip planes, which DrawLight fills for each light. ApplyQuadStates turns
    // them off again, otherwise the full-screen quads would be cut by the last light's planes.
    LshSetState(cache, RenderState::ClipPlaneEnable, 0x3F);
    LshSetState(cache, RenderState::AlphaBlendEnable, 1);
    LshSetState(cache, RenderState::SrcBlend, kLshBlendSrcAlpha);
    LshSetState(cache, RenderState::DestBlend, kLshBlendInvSrcAlpha);
    LshSetState(cache, RenderState::BlendOp, kLshBlendOpAdd);
    LshSetState(cache, RenderState::AlphaTestEnable, 0);
    LshSetState(cache, RenderState::StencilEnable, 0);
    LshSetState(cache, RenderState::FillMode, kLshFillSolid);

    for (uint32_t i = 0; i < count; ++i) {
        oxGfxLightShaftRecord& record = records[i];
        if (!inPass(record) || !(record.light->flags & oxGfxLight::kConstructed)) continue;
        if (!static_cast<const oxGfxSpotLight*>(record.light)->shaft.material) continue;
        // The result is ignored on purpose of the loop: a light that cannot be drawn does not stop
        // the others or fail the pass.
        DrawLight(record, camera);
    }
    BlurTarget();
    Composite(view, pass);
    return 0;
}

uint32_t oxGfxLightShaftRenderer::DrawLight(oxGfxLightShaftRecord& record, oxGfxCamera* camera) {
    auto& light = *static_cast<oxGfxSpotLight*>(record.light);
    const bool shadowed = lightShadowed && lightShadowed(&light) &&
                          (light.flags & oxGfxLight::kShaftShadowed) &&
                          record.state == oxGfxLightShaftRecord::kStateVisible;
    const bool textured = light.shaft.map != nullptr;
    // Must agree with the options AcquireShaftShaders gives each index: a light with a map but no
    // shadow takes 1, one with neither takes 3.
    const uint32_t k = textured ? (shadowed ? 0 : 1) : (shadowed ? 2 : 3);
    // Set before the checks below, so it says that the shaders were ready, not that a draw was
    // issued.
    if (shaftReady_) record.drawn = 1;
    const Variant& variant = variants_[k];
    if (!variant.vertex || !variant.pixel || !camera || !sliceVertices_) return 1;
    // The buffers hold kSlices slices, so a larger setting is cut to that; zero slices would mean
    // a draw without triangles.
    const uint32_t n = std::min<uint32_t>(light.shaft.sliceCount, kSlices);
    if (n == 0) return 1;

    ComputeMatrices(record, light.World(), *camera, n, oxGfxConstantManager::Time());
    oxGfxPCCachedDevice& cache = *device_->Cache();
    device_->SetWorld(light.World());
    auto* vertex = static_cast<oxGfxD3DVertexShader*>(variant.vertex);
    auto* pixel = static_cast<oxGfxD3DPixelShader*>(variant.pixel);
    device_->SetShaders(vertex->DeviceShader(), pixel->DeviceShader(), sliceDeclaration_->declaration);

    oxGfxDrawContext context;
    // The context points at this local array, so it is valid only until the method returns.
    const oxGfxLight* lights[1] = {&light};
    context.material = static_cast<const oxGfxMaterial*>(light.shaft.material);
    context.camera = camera;
    context.drawLights = lights;
    context.drawLightCount = 1;
    LshApplyNamedParameters(cache, vertex->ConstantTable(), false, context);
    LshApplyNamedParameters(cache, pixel->ConstantTable(), true, context);
    // At most four registers are written, so just matrices_[0] goes up even if the shader's
    // constant is longer.
    if (const oxGfxConstantTable* table = vertex->ConstantTable())
        if (const oxGfxConstantTable::Entry* entry = table->Find(LshNamesOf().textureMatrix))
            cache.SetVertexShaderConstants(entry->firstRegister, &matrices_[0].r[0].x,
                                           std::min<uint32_t>(entry->registerCount, 4));
    if (textured)
        if (const oxGfxSamplerTable* samplers = pixel->SamplerTable())
            if (const oxGfxSamplerTable::Entry* entry = samplers->FindSampler(LshNamesOf().diffuseMap);
                entry != oxGfxSamplerTable::EmptyBinding())
                if (const auto* map = dynamic_cast<const oxGfxPCTexture*>(light.shaft.map)) {
                    device_->SetTexture(entry->stage, map->DeviceTexture());
                    device_->SetSamplerFilter(entry->stage, 2, 2, 0);
                    device_->SetSamplerAddress(entry->stage, 2, 2, 0);
                }

    cache.SetStreamSourceCached(0, sliceVertices_->DeviceBuffer(), 0, kSliceVertexBytes);
    // With a vertex shader bound, Direct3D 9 takes clip planes in clip space, which is why
    // ComputeMatrices has transformed them. They go straight to the device, past the cache.
    if (compat::gfx::IDevice* raw = cache.Device())
        for (uint32_t i = 0; i < 6; ++i)
            raw->SetClipPlane(i, clipPlanes_[i]);
    cache.FlushShaderConstants();
    // Four vertices and two triangles per slice: 32 slices use 128 vertices and 64 triangles.
    device_->DrawIndexedPrimitive(kGfxPrimTriangleList, 0, 0, 4 * n, 0, 2 * n);
    return 0;
}

// Fills matrices_ and clipPlanes_ for one light and stores the scroll offsets in its record.
// DrawLight must call it for each light before uploading, as the next light overwrites the
// results.
void oxGfxLightShaftRenderer::ComputeMatrices(oxGfxLightShaftRecord& record, const Mat44& lightWorld,
                                              oxGfxCamera& camera, uint32_t sliceCount, float time) {
    const auto& light = *static_cast<const oxGfxSpotLight*>(record.light);
    const oxGfxLightShaftSettings& s = light.shaft;
    const Mat44& textureProjection = s.useProjectionA ? record.shaftProjection : record.coneProjection;
    matrices_[0] = LshTransposed(Mat44Mul(textureProjection, kLshScaleBias));

    // The 0.5 is the translation of the scale-bias matrix, whose last row is replaced by these
    // vectors below; time moves the pattern from there. With time 10 and speed 0.02 the offset is
    // 0.5 + 0.2 = 0.7.
    record.scroll1 = {0.5f + time * s.speed1[0], 0.5f + time * s.speed1[1], 0.0f, 1.0f};
    record.scroll2 = {0.5f + time * s.speed2[0], 0.5f + time * s.speed2[1], 0.0f, 1.0f};
    Mat44 scroll = kLshScaleBias;
    scroll.r[3] = record.scroll1;
    matrices_[1] = LshTransposed(Mat44Mul(record.shaftProjection, scroll));
    scroll.r[3] = record.scroll2;
    matrices_[2] = LshTransposed(Mat44Mul(record.shaftProjection, scroll));

    // Brings the camera's projection up to date before it is read on the next line.
    camera.UpdateProjection();
    const Mat44 viewProjection = Mat44Mul(camera.view, camera.projection);
    const Mat44 toClip = Mat44Mul(lightWorld, viewProjection);
    matrices_[3] = LshTransposed(Mat44Mul(toClip, kLshScaleBias));

    Mat44 inverse = kMat44Identity;
    Mat44Inverse(toClip, inverse);
    // Points transform by the matrix, planes by its inverse, so each component is the plane dotted
    // with one row of the inverse. If toClip doubled x, the plane (1, 0, 0, -3) would become (0.5,
    // 0, 0, -3), and the point x = 3, now at 6, still lies on it.
    for (uint32_t p = 0; p < 6; ++p) {
        const Vec4& plane = record.planes[p];
        for (uint32_t j = 0; j < 4; ++j) {
            const Vec4& row = inverse.r[j];
            clipPlanes_[p][j] = plane.x * row.x + plane.y * row.y + plane.z * row.z + plane.w * row.w;
        }
    }

    const float n = static_cast<float>(std::max<uint32_t>(sliceCount, 1));
    const Vec4 size = Vec4Sub(record.boxMax, record.boxMin);
    // The buffer spaces its slices for a stack of about 100, so using only n needs a depth scale
    // of 100 / n to span the box. With n = 50 the last slice, at 49 / 99 = 0.495, lands at 0.99 of
    // the box depth; with n = 100 the scale is 1.
    Mat44 slice = Mat44SetScale({size.x, size.y, size.z * 100.0f / n, 1.0f});
    slice.r[3] = {record.boxMin.x, record.boxMin.y, record.boxMin.z, 1.0f};
    Mat44 boxInverse = kMat44Identity;
    Mat44Inverse(record.transform, boxInverse);
    matrices_[4] = LshTransposed(Mat44Mul(slice, boxInverse));
}

// The values are read through the stored pointers now, so they must be current when this is
// called.
void oxGfxLightShaftRenderer::UploadBindings(const Bindings& vertex, const Bindings& pixel) {
    oxGfxPCCachedDevice& cache = *device_->Cache();
    for (uint32_t i = 0; i < vertex.count; ++i)
        cache.SetVertexShaderConstants(vertex.entries[i].reg, vertex.entries[i].source,
                                       vertex.entries[i].count);
    for (uint32_t i = 0; i < pixel.count; ++i)
        cache.SetPixelShaderConstants(pixel.entries[i].reg, pixel.entries[i].source, pixel.entries[i].count);
}

void oxGfxLightShaftRenderer::BindTargetTexture(int32_t stage, oxGfxPCRenderTarget* target) {
    if (stage < 0 || !target || !target->Texture()) return;
    const auto s = static_cast<uint32_t>(stage);
    device_->SetTexture(s, target->Texture()->DeviceTexture());
    device_->SetSamplerFilter(s, 2, 2, 0);
    device_->SetSamplerAddress(s, 2, 2, 0);
}

void oxGfxLightShaftRenderer::ApplyQuadStates(bool additive) {
    oxGfxPCCachedDevice& cache = *device_->Cache();
    LshSetState(cache, RenderState::CullMode, kLshCullNone);
    LshSetState(cache, RenderState::AlphaBlendEnable, additive ? 1 : 0);
    if (additive) {
        LshSetState(cache, RenderState::SrcBlend, kLshBlendOne);
        LshSetState(cache, RenderState::DestBlend, kLshBlendOne);
        LshSetState(cache, RenderState::BlendOp, kLshBlendOpAdd);
    }
    LshSetState(cache, RenderState::ZEnable, 0);
    LshSetState(cache, RenderState::ZWriteEnable, 0);
    LshSetState(cache, RenderState::ClipPlaneEnable, 0);
    LshSetState(cache, RenderState::FillMode, kLshFillSolid);
}

// Binds the quad's buffers, shaders and declaration but issues no draw; callers do that after
// setting constants, texture and states. Both shaders must be non-null, which callers ensure
// through their ready flags.
void oxGfxLightShaftRenderer::DrawQuad(uint32_t pass, oxGfxResource* vertex, oxGfxResource* pixel,
                                       oxGfxGenericDisplayList* declaration) {
    oxGfxPCCachedDevice& cache = *device_->Cache();
    cache.SetStreamSourceCached(0, quads_[pass] ? quads_[pass]->DeviceBuffer() : nullptr, 0, kLshQuadStride);
    cache.SetIndicesCached(quadIndices_ ? quadIndices_->DeviceBuffer() : nullptr);
    device_->SetShaders(static_cast<oxGfxD3DVertexShader*>(vertex)->DeviceShader(),
                        static_cast<oxGfxD3DPixelShader*>(pixel)->DeviceShader(),
                        declaration ? declaration->declaration : nullptr);
}

void oxGfxLightShaftRenderer::BlurTarget() {
    // Without its shaders the blur is skipped: the shafts are added unblurred.
    currentHalf_ = blurOffsets_[0];
    if (!blurReady_) AcquireBlurShaders();
    if (!blurReady_ || !quadDeclaration_) return;
    // Run once per direction, because the bindings keep the pointer currentHalf_ had when they
    // were made.
    auto bind = [this] {
        BindBlurConstants(blurVertex_, currentHalf_, blurParams1_, blurParams2_,
                          LshConstants(blur_.vertex, false), nullptr);
        BindBlurConstants(blurPixel_, currentHalf_, blurParams1_, blurParams2_,
                          LshConstants(blur_.pixel, true), LshSamplers(blur_.pixel, true));
    };
    oxGfxPCCachedDevice& cache = *device_->Cache();
    const compat::gfx::Viewport viewport{viewport_[0], viewport_[1], viewport_[2], viewport_[3], 0.0f, 1.0f};
    bind();
    // Horizontal blur, from A into B.
    cache.SetRenderTargetCached(0, targetB_->Surface());
    device_->ApplyViewport(viewport);
    // Quad 1 goes with the blur taps, which are also computed from the size of pass 1.
    DrawQuad(1, blur_.vertex, blur_.pixel, quadDeclaration_);
    UploadBindings(blurVertex_, blurPixel_);
    BindTargetTexture(blurPixel_.colourMap, targetA_);
    ApplyQuadStates(false);
    cache.FlushShaderConstants();
    device_->DrawIndexedPrimitive(kGfxPrimTriangleStrip, 0, 0, 4, 0, 2);

    // Row 5 starts the vertical half. This second draw goes from B back into A, so the finished
    // image is where Composite reads it, whether or not the blur ran.
    currentHalf_ = blurOffsets_[5];
    bind();
    cache.SetRenderTargetCached(0, targetA_->Surface());
    UploadBindings(blurVertex_, blurPixel_);
    BindTargetTexture(blurPixel_.colourMap, targetB_);
    ApplyQuadStates(false);
    cache.FlushShaderConstants();
    device_->DrawIndexedPrimitive(kGfxPrimTriangleStrip, 0, 0, 4, 0, 2);
}

void oxGfxLightShaftRenderer::Composite(oxGfxSceneView* view, uint32_t pass) {
    if (!compositeReady_) AcquireCompositeShaders();
    if (!compositeReady_ || !quadDeclaration_) {
        // Drawing with whatever shaders are bound would add a stranger's output onto the frame.
        if (!compositeReported_) {
            // Stays set, so a shader that cannot be built is logged once and not in every pass of
            // every frame.
            compositeReported_ = true;
            oxGfxLogPrintf(
                kGfxLogError,
                "oxGfxLightShaftRenderer - VEXO_PostFXBackBuffer cannot be built, shafts not composited");
        }
        return;
    }
    // BlurTarget leaves the vertical half selected, so the first half is chosen again before
    // binding.
    currentHalf_ = blurOffsets_[0];
    BindBlurConstants(compositeVertex_, currentHalf_, blurParams1_, blurParams2_,
                      LshConstants(composite_.vertex, false), nullptr);
    BindBlurConstants(compositePixel_, currentHalf_, blurParams1_, blurParams2_,
                      LshConstants(composite_.pixel, true), LshSamplers(composite_.pixel, true));
    oxGfxPCCachedDevice& cache = *device_->Cache();
    (void)view;
    // Binds the frame that Render noted, since the earlier steps replaced its targets and depth
    // surface. The viewport follows the targets because binding target 0 resets it.
    cache.SetRenderTargetCached(0, frameTargets_[0]);
    for (uint32_t i = 1; i < 4; ++i)
        cache.SetRenderTargetCached(i, frameTargets_[i]);
    device_->SetDepthStencilSurface(frameDepth_);
    device_->ApplyViewport(frameViewport_);
    UploadBindings(compositeVertex_, compositePixel_);
    // The pass's own quad carries the half-texel shift for A's size. The frame's viewport then
    // stretches the small image over the whole view.
    DrawQuad(pass, composite_.vertex, composite_.pixel, quadDeclaration_);
    BindTargetTexture(compositePixel_.colourMap, targetA_);
    ApplyQuadStates(true);
    cache.FlushShaderConstants();
    device_->DrawIndexedPrimitive(kGfxPrimTriangleStrip, 0, 0, 4, 0, 2);
}
