/*
 * Builds a grid that covers the viewport and draws it as one indexed triangle strip, with a shader
 * pair of its own or with whatever is already bound. Init takes a count on a vertex layout shared
 * by all quads and then builds the buffers; the shaders may be found at that point or later, at
 * the latest when Render runs. Render needs the buffers, the layout and a device with a cache, and
 * returns 1 if one is absent. Release gives up the buffers and the count, and the last holder
 * takes the layout with it.
 */
#include "engine/render/core/device/screenquad.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/platform/contract.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/displaylists/displaylist.h"
#include "engine/render/core/geometry/buffers.h"
#include "engine/render/core/geometry/vertexdecl.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/resources/resourcetypes.h"
#include "engine/render/core/shaders/shadermanager.h"
#include "engine/render/core/shaders/shadertables.h"
#include "engine/render/core/shaders/specmanager.h"

namespace {

// The layout every quad draws with, and the quads holding a count on it.
oxGfxGenericDisplayList* s_QuadLayout = nullptr;
uint32_t s_QuadLayoutUsers = 0;

constexpr char kQuadShaderMissing[] = "oxGfxScreenQuad::Render() - Screen quad shader not loaded";
constexpr uint32_t kTriangleStrip = 4;
constexpr uint32_t kWriteOnly = 8;
constexpr uint32_t kManagedPool = 1;

}  // namespace

// columns and rows count the inner lines, so a grid has columns + 2 by rows + 2 vertices of four
// floats: x, y, u, v. Grid 0 by 0 is the plain quad, with indices 0, 2, 1, 3. The caller supplies
// room for both arrays and keeps the vertices within 0x10000, since indices are cut to 16 bits.
void oxGfxScreenQuadGrid(uint32_t columns, uint32_t rows, float* vertices, uint16_t* indices) {
    const uint32_t across = columns + 2, down = rows + 2;
    const float stepX = 2.0f / static_cast<float>(columns + 1),
                stepU = 1.0f / static_cast<float>(columns + 1);
    const float stepY = 2.0f / static_cast<float>(rows + 1), stepV = 1.0f / static_cast<float>(rows + 1);
    // Rows run from the bottom up while v falls from 1 to 0, so that the texture's first row lands
    // at the top of the screen.
    float y = -1.0f, v = 1.0f;
    for (uint32_t r = 0; r < down; ++r, y += stepY, v -= stepV) {
        float x = -1.0f, u = 0.0f;
        for (uint32_t c = 0; c < across; ++c, x += stepX, u += stepU) {
            *vertices++ = x;
            *vertices++ = y;
            *vertices++ = u;
            *vertices++ = v;
        }
    }
    // The first row's pairs, then for each further row two degenerate triangles and its pairs.
    for (uint32_t c = 0; c < across; ++c) {
        *indices++ = static_cast<uint16_t>(c);
        *indices++ = static_cast<uint16_t>(across + c);
    }
    // Repeated indices join the rows with triangles of no area. For 0 columns and 1 row the strip
    // is 0, 2, 1, 3, then 3, 2, then 2, 4, 3, 5. The join adds two indices, so each row starts at
    // an even place and keeps its winding.
    for (uint32_t r = 1; r <= rows; ++r) {
        const uint32_t lower = r * across, upper = (r + 1) * across;
        *indices++ = static_cast<uint16_t>(lower + across - 1);  // the previous row's last index again
        *indices++ = static_cast<uint16_t>(lower);
        *indices++ = static_cast<uint16_t>(lower);
        *indices++ = static_cast<uint16_t>(upper);
        for (uint32_t c = 1; c < across; ++c) {
            *indices++ = static_cast<uint16_t>(lower + c);
            *indices++ = static_cast<uint16_t>(upper + c);
        }
    }
}

oxGfxGenericDisplayList* oxGfxScreenQuad::SharedLayout() {
    return s_QuadLayout;
}

uint32_t oxGfxScreenQuad::SharedLayoutUsers() {
    return s_QuadLayoutUsers;
}

// The quad's own device wins over the library's. The result may be null, so callers check it.
oxGfxPCDevice* oxGfxScreenQuad::Device() const {
    if (device) return device;
    return g_GfxGenericLib ? g_GfxGenericLib->deviceWrapper : nullptr;
}

// Calling it again is harmless: holdsLayout_ limits a quad to one count, and a quad that is ready
// keeps its buffers and ignores the new grid size.
uint32_t oxGfxScreenQuad::Init(bool usesShader, uint32_t columns, uint32_t rows) {
    usesShader_ = usesShader ? 1 : 0;
    if (!holdsLayout_) {
        if (!s_QuadLayout) {
            oxGfxStreamDecl stream;
            stream.Append(1);         // a 2-D position
            stream.Append(0x200501);  // a 2-D texture coordinate
            s_QuadLayout = oxGfxGenericDisplayListManager::CreateDisplayList(&stream, 1);  // with our count
        }
        // A layout that could not be made is not reported here; Render checks for it.
        if (s_QuadLayout) {
            ++s_QuadLayoutUsers;
            holdsLayout_ = 1;
        }
    }
    if (ready_) return 0;
    vertexShader_ = pixelShader_ = nullptr;
    if (Build(columns, rows) != 0) return 1;
    if (usesShader_ && (!vertexShader_ || !pixelShader_)) return ResolveShader(false);
    return 0;
}

// Init is told that no shader is used, because looking one up before the shaders are loaded would
// log an error and fail. The flag set afterwards makes LoadShader or Render find the pair later.
uint32_t oxGfxScreenQuad::InitBeforeShaders(uint32_t columns, uint32_t rows) {
    const uint32_t result = Init(false, columns, rows);
    usesShader_ = 1;
    return result;
}

uint32_t oxGfxScreenQuad::LoadShader() {
    if (!usesShader_ || (vertexShader_ && pixelShader_)) return 0;
    return ResolveShader(true);
}

// Looks the pair up by shader name and a spec that turns the colour map on and, if asked, sets the
// UV count. The members change only when both shaders are found, so a failure leaves them as they
// were.
uint32_t oxGfxScreenQuad::ResolveShader(bool withUvCount) {
    oxGfxPCShaderManager* shaders = g_GfxShaderManager;
    if (!shaders || !shaders->HasShader(shaderName)) {
        oxGfxLogPrintf(kGfxLogError, "%s", kQuadShaderMissing);
        return 1;
    }
    uint64_t spec = 0;
    if (g_GfxSpecManager) {
        if (withUvCount) SetBuiltinSpecValue(spec, oxGfxSpecKeyRegistry::kNbUV, 1);
        g_GfxSpecManager->SetSpecValue(spec, oxGfxHashcode::FromString("useColorMap").value, 1);
    }
    oxGfxResource* vertex = nullptr;
    oxGfxResource* pixel = nullptr;
    const uint32_t found = shaders->GetShader(oxGfxHashcode(spec), &vertex, &pixel, 0, shaderName);
    // The spec serves only this lookup and is released before the result is tested, so the failing
    // path gives it back too.
    if (g_GfxSpecManager && spec != 0) g_GfxSpecManager->ReleaseSpec(spec);
    if (found != 0 || !vertex || !pixel) return 1;
    vertexShader_ = vertex;
    pixelShader_ = pixel;
    return 0;
}

// HasShader is asked first, so polling before the shader exists does not log an error each time.
// The result of the lookup can be ignored because CanDraw decides.
bool oxGfxScreenQuad::CanDrawOnceLoaded() {
    if (Ready() && usesShader_ && (!vertexShader_ || !pixelShader_) && g_GfxShaderManager &&
        g_GfxShaderManager->HasShader(shaderName))
        ResolveShader(true);
    return CanDraw();
}

void oxGfxScreenQuad::FillVertices(float* out) const {
    // The grid function always writes indices as well, so they go to a scratch array here; Build
    // does the reverse with the vertices.
    std::vector<uint16_t> unused(indexCount_);
    oxGfxScreenQuadGrid(columns_, rows_, out, unused.data());
}

uint32_t oxGfxScreenQuad::Build(uint32_t columns, uint32_t rows) {
    if (ready_ && columns == columns_ && rows == rows_) return 0;
    // Cleared first and set again only at the very end, so a build that stops halfway leaves a
    // quad that Render refuses.
    ready_ = 0;
    ReleaseGfxResource(std::exchange(vertexBuffer_, nullptr));
    ReleaseGfxResource(std::exchange(indexBuffer_, nullptr));
    columns_ = columns;
    rows_ = rows;
    const uint64_t vertices = uint64_t{columns + 2} * (rows + 2);
    // Each strip row needs two indices per vertex column, and each join two more: 0 columns and 1
    // row give (2 * 2 + 1) * 2 = 10.
    const uint64_t indices = (uint64_t{rows + 1} * (columns + 2) + rows) * 2;
    // Exactly 0x10000 vertices are allowed, as the highest index is then 0xFFFF; a 254 by 254 grid
    // reaches that.
    if (vertices > 0x10000 || indices * 2 > oxGfxPCIndexBuffer::kMaxLength) return 1;  // 16-bit indices
    vertexCount_ = static_cast<uint32_t>(vertices);
    indexCount_ = static_cast<uint32_t>(indices);
    oxGfxResourceManager* manager = g_GfxResourceManager;
    if (!manager) return 1;
    vertexBuffer_ = static_cast<oxGfxPCVertexBuffer*>(
        manager->CreateNamedResource(kGfxNullHashcode, kGfxNullHashcode, oxGfxPCVertexBuffer::kType));
    if (!vertexBuffer_) return 1;
    // This count is the quad's own and is given back through ReleaseGfxResource in Release or in
    // the next Build.
    vertexBuffer_->AddRef();
    vertexBuffer_->SetStateBits(kGfxResourceLoaded);
    if (vertexBuffer_->Create(vertexCount_ * kVertexBytes, kWriteOnly, kManagedPool) != 0 ||
        RefillVertices() != 0)
        return 1;
    indexBuffer_ = static_cast<oxGfxPCIndexBuffer*>(
        manager->CreateNamedResource(kGfxNullHashcode, kGfxNullHashcode, oxGfxPCIndexBuffer::kType));
    if (!indexBuffer_) return 1;
    indexBuffer_->AddRef();
    indexBuffer_->SetStateBits(kGfxResourceLoaded);
    void* data = nullptr;
    const uint32_t indexBytes = indexCount_ * 2;
    if (indexBuffer_->Create(indexBytes, kWriteOnly, oxGfxPCIndexBuffer::kFormat16, kManagedPool) != 0 ||
        indexBuffer_->LockRange(&data, 0, indexBytes, 0) != 0)
        return 1;
    std::vector<float> scratch(size_t{vertexCount_} * 4);
    oxGfxScreenQuadGrid(columns_, rows_, scratch.data(), static_cast<uint16_t*>(data));
    if (indexBuffer_->Commit() != 0) return 1;
    ready_ = 1;
    return 0;
}

// Writes the vertices again from the stored grid size and leaves the indices alone. Build must
// have set the counts and created the buffer first.
uint32_t oxGfxScreenQuad::RefillVertices() {
    void* data = nullptr;
    if (!vertexBuffer_ || vertexBuffer_->LockRange(&data, 0, vertexCount_ * kVertexBytes, 0) != 0) return 1;
    FillVertices(static_cast<float*>(data));
    return vertexBuffer_->Commit();
}

uint32_t oxGfxScreenQuad::Render() {
    ZORVA_ASSERT_RENDER_THREAD();
    if (usesShader_ && (!vertexShader_ || !pixelShader_) && ResolveShader(true) != 0) return 1;
    oxGfxPCDevice* target = Device();
    if (!target || !target->Cache() || !vertexBuffer_ || !indexBuffer_ || !s_QuadLayout || !ready_) return 1;
    oxGfxPCCachedDevice& cache = *target->Cache();
    oxGfxD3DVertexShader* vertex = nullptr;
    oxGfxD3DPixelShader* pixel = nullptr;
    if (usesShader_) {
        // The pair is kept as plain resources, so the types are checked here, before any device
        // state changes.
        vertex = dynamic_cast<oxGfxD3DVertexShader*>(vertexShader_);
        pixel = dynamic_cast<oxGfxD3DPixelShader*>(pixelShader_);
        if (!vertex || !pixel) return 1;
        target->SetShaders(vertex->DeviceShader(), pixel->DeviceShader(), s_QuadLayout->declaration);
    } else {
        // Only the layout is bound on this path, so the caller must have set the shaders it wants.
        cache.SetVertexDeclarationCached(s_QuadLayout->declaration);
    }
    cache.SetStreamSourceCached(0, vertexBuffer_->DeviceBuffer(), 0, kVertexBytes);
    cache.SetIndicesCached(indexBuffer_->DeviceBuffer());
    // The vertices already span -1 to 1, so the world matrix must not move them; the caller's
    // matrix is put back after the draw.
    const Mat44 saved = target->GetWorld();
    target->SetWorld(kMat44Identity);
    // The pair's named parameters, for a draw with no material and no instance.
    if (vertex && vertex->ConstantTable()) vertex->ConstantTable()->ApplyVertex(cache, nullptr);
    if (pixel && pixel->ConstantTable()) pixel->ConstantTable()->ApplyPixel(cache, nullptr);
    // Comes after the world matrix and the parameters are set and before the draw, so the draw
    // sees their values.
    cache.FlushShaderConstants();
    // A strip of n indices holds n - 2 triangles: 2 for the plain quad's 4.
    target->DrawIndexedPrimitive(kTriangleStrip, 0, 0, vertexCount_, 0, indexCount_ - 2);
    target->SetWorld(saved);
    return 0;
}

uint32_t oxGfxScreenQuad::RenderDefault() {
    if (oxGfxPCDevice* target = Device()) target->SetScissorTest(false);
    return Render();
}

// Draws only inside the given rectangle. The scissor test stays on afterwards, and Render does not
// touch it; RenderDefault turns it off.
uint32_t oxGfxScreenQuad::RenderWithState(float x0, float y0, float x1, float y1) {
    if (oxGfxPCDevice* target = Device()) {
        target->SetScissorTest(true);
        target->SetScissorFromNormalized(x0, y0, x1, y1);
    }
    return Render();
}

uint32_t oxGfxScreenQuad::Release() {
    ready_ = 0;
    ReleaseGfxResource(std::exchange(indexBuffer_, nullptr));
    ReleaseGfxResource(std::exchange(vertexBuffer_, nullptr));
    vertexShader_ = pixelShader_ = nullptr;
    // The layout ends with the last quad that holds it, not with the first one released.
    if (holdsLayout_) {
        holdsLayout_ = 0;
        // With two quads the first release lowers the count to 1 and the layout stays; the second
        // brings it to 0 and frees it. The pointer is cleared as well, so a later Init makes a new
        // layout.
        if (s_QuadLayoutUsers > 0 && --s_QuadLayoutUsers == 0 && s_QuadLayout) {
            oxGfxGenericDisplayList* layout = std::exchange(s_QuadLayout, nullptr);
            layout->Release();
        }
    }
    return 0;
}
