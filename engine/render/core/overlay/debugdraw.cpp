/*
 * Gathers coloured line segments in a CPU-side array and draws them all with one line-list call.
 * Init sets the line limit near its end, and while that limit is zero AddLine and Render do
 * nothing. AddLine packs two vertices per segment; Render looks up the shader pair once, copies
 * the used part of the array into the vertex buffer and draws it. Render leaves the line count as
 * it is, so Empty must run before the next frame's lines are added.
 */
#include "engine/render/core/overlay/debugdraw.h"

#include <cstring>

#include "compat/gfx/gfx.h"
#include "engine/platform/memory/memalloc.h"
#include "engine/render/core/device/cacheddevice.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/displaylists/displaylist.h"
#include "engine/render/core/geometry/buffers.h"
#include "engine/render/core/geometry/primitive.h"
#include "engine/render/core/geometry/vertexdecl.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/records/helpers.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/resources/resourcetypes.h"
#include "engine/render/core/shaders/shadermanager.h"
#include "engine/render/core/shaders/specmanager.h"

namespace {

oxGfxDebugDrawManager* s_DebugDrawManager = nullptr;

// The library's debug shapes draw their segments through the manager. Their colour is a colour word
// (alpha, red, green, blue from the high byte down).
void DebugDrawManagerLine(const float a[3], const float b[3], uint32_t colour) {
    // Existing does not create a manager, so a shape drawn when there is none is dropped.
    oxGfxDebugDrawManager* manager = oxGfxDebugDrawManager::Existing();
    if (!manager) return;
    // Reorders the word into the byte order AddLine takes: 0x80FF4020 becomes FF, 40, 20, 80, that
    // is red, green, blue, alpha.
    const uint8_t bytes[4] = {uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour),
                              uint8_t(colour >> 24)};
    manager->AddLine(a, b, bytes, bytes);
}

}  // namespace

oxGfxDebugDrawManager* oxGfxDebugDrawManager::GetInstance() {
    if (!s_DebugDrawManager) s_DebugDrawManager = new oxGfxDebugDrawManager;
    return s_DebugDrawManager;
}

oxGfxDebugDrawManager* oxGfxDebugDrawManager::Existing() {
    return s_DebugDrawManager;
}

oxGfxDebugDrawManager::~oxGfxDebugDrawManager() {
    Release();
    if (s_DebugDrawManager == this) s_DebugDrawManager = nullptr;
    // The drawer is cleared just when it is still this file's function; one installed by other
    // code stays.
    if (g_GfxDebugLineDrawer == &DebugDrawManagerLine) g_GfxDebugLineDrawer = nullptr;
}

uint32_t oxGfxDebugDrawManager::Init(uint32_t maxLines) {
    // Makes a repeated Init start from nothing. It also zeroes maxLines_, so each failure return
    // below leaves a manager that stores and draws nothing.
    Release();
    if (maxLines == 0) return 0;
    // Multiplied in 64 bits so that the range test sees the true size. At 40 bytes a line the
    // largest count accepted is 107374182.
    const uint64_t bytes = uint64_t{maxLines} * kLineBytes;
    if (bytes > UINT32_MAX) return 1;
    arraySize_ = static_cast<uint32_t>(bytes);
    lines_ = static_cast<uint8_t*>(MemAlloc(arraySize_));
    if (!lines_) return 1;
    bufferSize_ = arraySize_;
    oxGfxResourceManager* manager = g_GfxResourceManager;
    if (!manager) return 1;
    static const oxGfxHashcode bufferName = oxGfxHashcode::FromString("DebugDraw Manager VB");
    auto* buffer = static_cast<oxGfxPCVertexBuffer*>(
        manager->CreateNamedResource(bufferName, kGfxNullHashcode, oxGfxPCVertexBuffer::kType));
    if (!buffer) return 1;
    // The manager holds its own reference, and the member is set before Create so that Release can
    // give it back even if Create fails.
    buffer->AddRef();
    vertexBuffer_ = buffer;
    // The mask turns 0x1000208 into 0x208 for the device; the full word, bit 24 included, is
    // stored in usage afterwards.
    if (buffer->Create(bufferSize_, kBufferUsage & kDeviceUsageMask, 0) != 0) return 1;
    buffer->usage = kBufferUsage;
    buffer->SetStateBits(kGfxResourceLoaded);
    oxGfxStreamDecl stream;
    // The two elements must match the bytes WriteVertex stores: sixteen of position, then four of
    // colour.
    stream.Append(kPositionElement);
    stream.Append(kColourElement);
    displayList_ = oxGfxGenericDisplayListManager::CreateDisplayList(&stream, 1);
    if (!displayList_) return 1;
    displayList_->AddRef();
    // Set after everything that can fail, because a non-zero limit is what lets AddLine write and
    // Render draw.
    maxLines_ = maxLines;
    g_GfxDebugLineDrawer = &DebugDrawManagerLine;
    return 0;
}

void oxGfxDebugDrawManager::WriteVertex(const float p[3], const uint8_t colour[4]) {
    // There is no bounds check here; AddLine has made sure of room for both vertices. Vertex 3,
    // the end of the second line, starts at byte 60.
    uint8_t* at = lines_ + size_t{nextVertex_} * kVertexStride;
    const float position[4] = {p[0], p[1], p[2], 1.0f};
    std::memcpy(at, position, sizeof(position));
    // Swaps red and blue: opaque red (255, 0, 0, 255) is stored as 00 00 FF FF, which a
    // little-endian read gives as 0xFFFF0000.
    const uint8_t stored[4] = {colour[2], colour[1], colour[0], colour[3]};
    std::memcpy(at + 16, stored, sizeof(stored));
    ++nextVertex_;
}

uint32_t oxGfxDebugDrawManager::AddLine(const float start[3], const float end[3],
                                        const uint8_t startColour[4], const uint8_t endColour[4]) {
    if (maxLines_ == 0) return 0;
    // Tested before either vertex is written, so a dropped line leaves no half segment behind.
    if (lineCount_ >= maxLines_) return 1;
    WriteVertex(start, startColour);
    WriteVertex(end, endColour);
    ++lineCount_;
    return 0;
}

uint32_t oxGfxDebugDrawManager::ResolveShader() {
    static const oxGfxHashcode shaderName = oxGfxHashcode::FromString("VEXO_DebugLine");
    oxGfxPCShaderManager* shaders = g_GfxShaderManager;
    uint64_t spec = 0;
    oxGfxComputeStreamSpecs(displayList_, spec);
    oxGfxResource* vertex = nullptr;
    oxGfxResource* pixel = nullptr;
    const bool found = shaders && shaders->HasShader(shaderName) &&
                       shaders->GetShader(oxGfxHashcode(spec), &vertex, &pixel, 0, shaderName) == 0;
    // The option set serves the lookup alone, so its use is given back whether or not the pair was
    // found.
    if (g_GfxSpecManager && spec != 0) g_GfxSpecManager->ReleaseSpec(spec);
    // A dynamic_cast of null gives null, so this rejects missing shaders and wrong types alike,
    // and lets Render use static_cast.
    if (!found || !dynamic_cast<oxGfxD3DVertexShader*>(vertex) ||
        !dynamic_cast<oxGfxD3DPixelShader*>(pixel)) {
        // Remembers the failure, so later Render calls return 1 at once instead of repeating the
        // lookup.
        shaderFailed_ = 1;
        return 1;
    }
    vertexShader_ = vertex;
    pixelShader_ = pixel;
    shaderReady_ = 1;
    return 0;
}

uint32_t oxGfxDebugDrawManager::Render(const oxGfxDebugDrawContext& context) {
    if (maxLines_ == 0) return 0;
    if (shaderFailed_) return 1;
    if (!shaderReady_ && ResolveShader() != 0) return 1;
    if (lineCount_ == 0) return 0;
    if (!context.view || !context.projection) return 1;
    oxGfxPCDevice* device = context.device;
    if (!device && g_GfxGenericLib) device = g_GfxGenericLib->deviceWrapper;
    oxGfxPCCachedDevice* cache = device ? device->Cache() : nullptr;
    if (!cache || !vertexBuffer_ || bufferSize_ == 0) return 1;
    void* data = nullptr;
    // A discard lock gives up the old contents, so the CPU need not wait for a draw still reading
    // them. Every line must therefore be written again, even if unchanged.
    if (vertexBuffer_->LockRange(&data, 0, bufferSize_, kDiscardLock) != 0 || !data) return 1;
    // Copies the used part: three lines take 120 bytes, whatever the buffer's size.
    std::memcpy(data, lines_, size_t{lineCount_} * kLineBytes);
    if (vertexBuffer_->Commit() != 0) return 1;
    cache->SetStreamSourceCached(0, vertexBuffer_->DeviceBuffer(), 0, kVertexStride);
    if (context.colourTarget && cache->CachedRenderTarget(0) != context.colourTarget)
        device->SetRenderTarget(0, context.colourTarget);
    // Unbinds extra targets left from earlier passes, so the lines go to target 0 alone.
    for (uint32_t i = 1; i < oxGfxPCCachedDevice::kRenderTargets; ++i)
        if (cache->CachedRenderTarget(i)) cache->SetRenderTargetCached(i, nullptr);
    // Without a depth target of its own the scene's bound one stays: the lines are tested against it.
    if (context.depthTarget) device->SetDepthStencilSurface(context.depthTarget);
    // Must follow the target change, since Direct3D 9 resets the viewport when render target 0 is
    // set.
    device->ApplyViewport(context.viewport);
    // Line points are already in world space, so the world transform is the identity.
    device->SetWorld(kMat44Identity);
    device->SetView(*context.view);
    device->SetProjection(*context.projection);
    auto* vertex = static_cast<oxGfxD3DVertexShader*>(vertexShader_);
    auto* pixel = static_cast<oxGfxD3DPixelShader*>(pixelShader_);
    device->SetShaders(vertex->DeviceShader(), pixel->DeviceShader(), displayList_->declaration);
    // Called once shaders and transforms are set and before the flush, so constants it queues are
    // in place for the draw.
    if (applyConstants) applyConstants(*device, vertexShader_, pixelShader_, context.camera);
    using compat::gfx::RenderState;
    // Depth is tested but not written: scene geometry hides lines behind it, while the lines leave
    // the depth surface unchanged.
    cache->SetD3DRenderStateCached(RenderState::ZEnable, 1);
    cache->SetD3DRenderStateCached(RenderState::ZWriteEnable, 0);
    cache->SetD3DRenderStateCached(RenderState::AlphaTestEnable, 0);
    cache->SetD3DRenderStateCached(RenderState::AlphaBlendEnable, 0);
    cache->SetD3DRenderStateCached(RenderState::StencilEnable, 0);
    cache->SetD3DRenderStateCached(RenderState::ScissorTestEnable, 0);
    cache->FlushShaderConstants();
    // Takes the number of segments, not of vertices.
    device->DrawLineList(lineCount_);
    return 0;
}

void oxGfxDebugDrawManager::Release() {
    MemFree(lines_);
    lines_ = nullptr;
    oxGfxResource* buffer = vertexBuffer_;
    vertexBuffer_ = nullptr;
    ReleaseGfxResource(buffer);
    // With the limit at zero, AddLine can no longer reach the freed array.
    maxLines_ = bufferSize_ = arraySize_ = 0;
    nextVertex_ = lineCount_ = 0;
    // Clearing the ready flag with the pointers makes a later Render look the pair up again.
    vertexShader_ = pixelShader_ = nullptr;
    shaderReady_ = 0;
    if (oxGfxGenericDisplayList* list = displayList_) {
        displayList_ = nullptr;
        list->Release();
    }
}
