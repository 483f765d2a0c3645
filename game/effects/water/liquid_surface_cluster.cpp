/*
 * Keeps a rectangular water grid and the buffers it is drawn from, with a four-vertex quad
 * standing in while the water is flat. Create allocates two height buffers and either two height
 * textures or dynamic vertex buffers, then BuildGeometry fills the unchanging part. From then on
 * FeedLiquidSurfaceCluster copies simulated heights in and chooses grid or quad, Flip exchanges
 * the buffer pairs, and Upload moves the current heights to a texture or vertex buffer. The height
 * arrays and textures carry a ring of one extra cell around the grid. Nothing is fed or uploaded
 * until Create has set ready.
 */
#include "game/effects/water/liquid_surface_cluster.h"

#include <cmath>
#include <cstring>

#include "compat/gfx/types.h"
#include "engine/platform/memory/memalloc.h"
#include "engine/render/core/device/cacheddevice.h"
#include "engine/render/core/geometry/buffers.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/geometry/vertexdecl.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/shaders/shadertables.h"
#include "engine/render/core/textures/texture.h"

namespace {

constexpr uint32_t kUsageWriteOnly = 0x8;
constexpr uint32_t kUsageDynamic = 0x200;
constexpr uint32_t kPoolDefault = 0;
constexpr uint32_t kPoolManaged = 1;
constexpr uint32_t kLockDiscard = compat::gfx::kLockDiscard;
// The engine's format code of a 32-bit float red channel (the device maps it to R32F).
constexpr uint32_t kFormatR32F = 31;

// The flat dynamic vertex: straight up, no height, tangent along Z.
constexpr float kFlatDynamic[8] = {0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};

// A zero vector is left as it is instead of being divided by zero.
void Normalize(float v[3]) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 0.0f)
        for (int k = 0; k < 3; ++k)
            v[k] /= length;
}

// Returns 0 on success and 1 on failure, and treats a missing buffer or no vertices as failure.
// floats must hold eight values per vertex.
uint32_t WriteVertexBuffer(oxGfxPCVertexBuffer* buffer, const float* floats, uint32_t vertices,
                           uint32_t flags) {
    const uint32_t bytes = vertices * LiquidSurfaceCluster::kVertexBytes;
    void* data = nullptr;
    if (!buffer || bytes == 0 || buffer->LockRange(&data, 0, bytes, flags) != 0) return 1;
    std::memcpy(data, floats, bytes);
    return buffer->Commit() != 0 ? 1 : 0;
}

// An empty list, which BuildStripIndices returns for a grid it refuses, counts as failure here.
uint32_t WriteIndexBuffer(oxGfxPCIndexBuffer* buffer, const std::vector<uint16_t>& indices) {
    const uint32_t bytes = static_cast<uint32_t>(indices.size() * sizeof(uint16_t));
    void* data = nullptr;
    if (!buffer || bytes == 0 || buffer->LockRange(&data, 0, bytes, kLockDiscard) != 0) return 1;
    std::memcpy(data, indices.data(), bytes);
    return buffer->Commit() != 0 ? 1 : 0;
}

struct WaterNames {
    oxGfxHashcode heightWater = oxGfxHashcode::FromString("HeightWater");
    oxGfxHashcode colorMap = oxGfxHashcode::FromString("ColorMap");
    oxGfxHashcode cellOffset = oxGfxHashcode::FromString("CellOffset");
    oxGfxHashcode fakeMaterial = oxGfxHashcode::FromString("fake mat");
};

const WaterNames& Names() {
    static const WaterNames names;
    return names;
}

// Points the material's entry for the sampler at the texture, adding the entry (default sampler word)
// when the material has none. False when the entry could not be had.
bool BindTexture(oxGfxMaterial& material, oxGfxHashcode sampler, oxGfxPCTexture* texture,
                 oxGfxTextureEntry** entryOut = nullptr) {
    auto* node = material.textures.Find(sampler);
    if (node == oxGfxTextureMap::End()) {
        material.AddTexture(sampler, oxGfxTextureEntry{});
        node = material.textures.Find(sampler);
        if (node == oxGfxTextureMap::End()) return false;
    }
    if (node->value.texture != texture) oxGfxResourceHandle::Assign(node->value, texture);
    if (entryOut) *entryOut = &node->value;
    return true;
}

}  // namespace

// One triangle strip over all row pairs, running back and forth so that each turn needs a single
// extra index. A 3 x 3 grid gives 2 5 1 4 0 3, then the repeated 3, then 3 6 4 7 5 8. The seven
// indices up to the turn are an odd number, which together with the reversed direction keeps the
// triangles facing the same way.
std::vector<uint16_t> BuildStripIndices(uint32_t columns, uint32_t rows) {
    std::vector<uint16_t> indices;
    // Multiplied in 64 bits so that large sizes cannot wrap past the limit.
    if (columns < 2 || rows < 2 || uint64_t{columns} * rows > LiquidSurfaceCluster::kMaxVertices)
        return indices;
    indices.reserve(2 * columns * (rows - 1) + rows - 2);
    for (uint32_t r = 0; r + 1 < rows; ++r) {
        const bool even = (r % 2) == 0;
        for (uint32_t k = 0; k < columns; ++k) {
            const uint32_t c = even ? columns - 1 - k : k;
            indices.push_back(static_cast<uint16_t>(r * columns + c));
            indices.push_back(static_cast<uint16_t>((r + 1) * columns + c));
        }
        // The repeated index turns the strip onto the next row pair.
        if (r + 2 < rows)
            indices.push_back(
                static_cast<uint16_t>(even ? (r + 1) * columns : (r + 1) * columns + columns - 1));
    }
    return indices;
}

// out receives eight floats per vertex, columns x rows of them. With the flat flag set the getters
// report a 2 x 2 grid with cells as large as the surface, so the same loops write the quad.
void WriteStaticVertices(const LiquidSurfaceCluster& surface, uint32_t flatFlag, float* out) {
    const uint32_t w = surface.GetColumns(flatFlag), h = surface.GetRows(flatFlag);
    const float cx = surface.GetCellSizeX(flatFlag), cz = surface.GetCellSizeZ(flatFlag);
    for (uint32_t j = 0; j < h; ++j)
        for (uint32_t i = 0; i < w; ++i) {
            float* v = out + 8 * (i + j * w);
            const float x = static_cast<float>(i) * cx, z = static_cast<float>(j) * cz;
            v[0] = x;
            v[1] = 0.0f;
            v[2] = z;
            v[3] = 1.0f;
            // These coordinates come from the world position, so the pattern runs on between
            // surfaces of equal scale; they are baked in, and a moved surface needs BuildGeometry
            // again.
            v[4] = (surface.position.x + x) * surface.uvScaleX;
            v[5] = (z + surface.position.z) * surface.uvScaleZ;
            // Centre of the vertex's texel in the height texture, past the one-texel ring: with w
            // = 4, vertex 0 gets 1.5 / 6 = 0.25, the middle of texel 1 of 6.
            v[6] = (static_cast<float>(i) + 1.5f) / static_cast<float>(w + 2);
            v[7] = (static_cast<float>(j) + 1.5f) / static_cast<float>(h + 2);
        }
}

void WriteDynamicVertices(const float* heights, uint32_t columns, uint32_t rows, float cellX, float cellZ,
                          float* out) {
    // heights includes the ring, so grid vertex (i, j) lies at (i + 1, j + 1), and the differences
    // below can reach both neighbours even at the grid's edge.
    const uint32_t pitch = columns + 2;
    auto at = [&](uint32_t x, uint32_t z) { return heights[x + z * pitch]; };
    for (uint32_t j = 0; j < rows; ++j)
        for (uint32_t i = 0; i < columns; ++i) {
            const float dhx = at(i + 2, j + 1) - at(i, j + 1);
            const float dhz = at(i + 1, j + 2) - at(i + 1, j);
            // Central differences span two cells: with cellX 0.5 and dhx 1, t is (1, 1, 0) before
            // scaling, and on a slope along x alone the normal becomes about (-0.71, 0.71, 0),
            // leaning downhill.
            float t[3] = {2.0f * cellX, dhx, 0.0f};
            float b[3] = {0.0f, dhz, 2.0f * cellZ};
            Normalize(t);
            Normalize(b);
            // B x T points up.
            float n[3] = {b[1] * t[2] - b[2] * t[1], b[2] * t[0] - b[0] * t[2], b[0] * t[1] - b[1] * t[0]};
            Normalize(n);
            float* v = out + 8 * (i + j * columns);
            v[0] = n[0];
            v[1] = n[1];
            v[2] = n[2];
            v[3] = at(i + 1, j + 1);
            v[4] = b[0];
            v[5] = b[1];
            v[6] = b[2];
            v[7] = 0.0f;
        }
}

// The material may come out null; BindMaterial then falls back on the shared one.
LiquidSurfaceCluster::LiquidSurfaceCluster() : oxGfxInstance(kType) {
    material = CreateAnonymousGfxResource<oxGfxMaterial>();
}

LiquidSurfaceCluster::~LiquidSurfaceCluster() {
    ReleaseResources();
}

uint32_t LiquidSurfaceCluster::BindMaterial() {
    if (!material) {
        // A surface whose own material could not be made draws with the shared one, which also shows
        // the heights as its colour map.
        oxGfxResource* found = nullptr;
        if (!g_GfxResourceManager ||
            !g_GfxResourceManager->LookupResource(Names().fakeMaterial, &found, kGfxDefaultContext, true))
            return 1;
        material = dynamic_cast<oxGfxMaterial*>(found);
        if (!material) return 1;
        // ReleaseResources gives back whatever material points at, so the shared one needs a
        // reference of this surface's own.
        material->AddRef();
        if (!BindTexture(*material, Names().colorMap, heightTextureCurrent)) return 1;
    }
    return BindTexture(*material, Names().heightWater, heightTextureCurrent) ? 0 : 1;
}

bool LiquidSurfaceCluster::SetCellOffset(const oxGfxConstantTable* vertexConstants,
                                         oxGfxPCCachedDevice& cache, uint32_t flatFlag) const {
    if (!vertexConstants) return false;
    const oxGfxConstantTable::Entry* entry = vertexConstants->Find(Names().cellOffset);
    if (!entry || entry->registerCount < 1) return false;
    const Vec4 offset = CellOffset(flatFlag);
    const float values[4] = {offset.x, offset.y, offset.z, offset.w};
    cache.SetVertexShaderConstants(entry->firstRegister, values, 1);
    return true;
}

bool LiquidSurfaceCluster::BindHeightTexture(oxGfxMaterial* drawMaterial) const {
    if (!drawMaterial) return false;
    oxGfxTextureEntry* entry = nullptr;
    // Binds whichever texture is current at this moment, so after a Flip the draw material has to
    // be bound again.
    if (!BindTexture(*drawMaterial, Names().heightWater, heightTextureCurrent, &entry)) return false;
    entry->samplerWord = HeightSamplerWord(entry->samplerWord);
    return true;
}

// kOwnFlat means the surface's own flag, which is loaded anew at each call; a caller who needs
// several values to agree passes a fixed flag instead.
uint32_t LiquidSurfaceCluster::GetColumns(uint32_t flatFlag) const {
    const uint32_t f = flatFlag == kOwnFlat ? flat.load() : flatFlag;
    return f ? 2u : static_cast<uint32_t>(columns);
}

uint32_t LiquidSurfaceCluster::GetRows(uint32_t flatFlag) const {
    const uint32_t f = flatFlag == kOwnFlat ? flat.load() : flatFlag;
    return f ? 2u : static_cast<uint32_t>(rows);
}

// The flat quad's one cell covers the whole grid: 33 columns of 0.5 give 16.
float LiquidSurfaceCluster::GetCellSizeX(uint32_t flatFlag) const {
    const uint32_t f = flatFlag == kOwnFlat ? flat.load() : flatFlag;
    return f ? cellSize * static_cast<float>(columns - 1) : cellSize;
}

float LiquidSurfaceCluster::GetCellSizeZ(uint32_t flatFlag) const {
    const uint32_t f = flatFlag == kOwnFlat ? flat.load() : flatFlag;
    return f ? cellSize * static_cast<float>(rows - 1) : cellSize;
}

Vec4 LiquidSurfaceCluster::CellOffset(uint32_t flatFlag) const {
    // Resolved once and passed down, so all four values describe the same shape. A 33 x 17 grid of
    // 0.5 gives (35, 19, 0.5, 0.5), and (4, 4, 16, 8) when flat.
    const uint32_t f = flatFlag == kOwnFlat ? flat.load() : flatFlag;
    return {static_cast<float>(GetColumns(f)) + 2.0f, static_cast<float>(GetRows(f)) + 2.0f, GetCellSizeX(f),
            GetCellSizeZ(f)};
}

// position is the grid's lowest corner in x and z. The height margin is a fixed 2 each way and
// does not follow the waves.
void LiquidSurfaceCluster::ComputeBounds() {
    bounds[0] = {position.x, position.y - 2.0f, position.z, 1.0f};
    bounds[1] = {position.x + static_cast<float>(columns - 1) * cellSize, position.y + 2.0f,
                 position.z + static_cast<float>(rows - 1) * cellSize, 1.0f};
}

// Returns 0 on success. On failure it returns 1 at once with ready still 0 and whatever was made
// still held, which ReleaseResources, called by the destructor, gives back. The order matters:
// buffers first, then BuildGeometry to fill them, ready last.
uint32_t LiquidSurfaceCluster::Create(bool vertexTextures) {
    vertexTextures_ = vertexTextures;
    ready = 0;
    // A grid must have two vertices each way, and its vertex numbers must fit the 16-bit strip.
    if (columns < 2 || rows < 2 || uint64_t(columns) * uint64_t(rows) > kMaxVertices) {
        oxGfxLogPrintf(kGfxLogError, "LiquidSurfaceCluster: a %d x %d grid cannot be made", columns, rows);
        return 1;
    }
    const uint32_t count = HeightCount();
    float* both = static_cast<float*>(MemAlloc(sizeof(float) * 2 * count));
    if (!both) return 1;
    std::memset(both, 0, sizeof(float) * 2 * count);
    // Both height buffers are halves of one block, so heights[1] must not be freed by itself.
    heights[0] = both;
    heights[1] = both + count;
    heightsCurrent = heights[bufferIndex];

    staticVertexBuffer = CreateAnonymousGfxResource<oxGfxPCVertexBuffer>();
    flatStaticVertexBuffer = CreateAnonymousGfxResource<oxGfxPCVertexBuffer>();
    if (!staticVertexBuffer || !flatStaticVertexBuffer) return 1;
    const uint32_t gridBytes = static_cast<uint32_t>(columns * rows) * kVertexBytes;
    if (staticVertexBuffer->Create(gridBytes, kUsageWriteOnly, kPoolManaged) != 0 ||
        flatStaticVertexBuffer->Create(4 * kVertexBytes, kUsageWriteOnly, kPoolManaged) != 0)
        return 1;
    staticVertexBuffer->SetStateBits(kGfxResourceLoaded);
    flatStaticVertexBuffer->SetStateBits(kGfxResourceLoaded);

    indexBuffer = CreateAnonymousGfxResource<oxGfxPCIndexBuffer>();
    flatIndexBuffer = CreateAnonymousGfxResource<oxGfxPCIndexBuffer>();
    if (!indexBuffer || !flatIndexBuffer) return 1;
    // Two bytes for each index BuildStripIndices makes: 13 indices or 26 bytes for a 3 x 3 grid, 4
    // indices or the 8 bytes below for the quad.
    const uint32_t stripBytes = static_cast<uint32_t>(2 * (2 * columns * (rows - 1) + rows - 2));
    if (indexBuffer->Create(stripBytes, kUsageDynamic | kUsageWriteOnly, oxGfxPCIndexBuffer::kFormat16,
                            kPoolDefault) != 0 ||
        flatIndexBuffer->Create(8, kUsageDynamic | kUsageWriteOnly, oxGfxPCIndexBuffer::kFormat16,
                                kPoolDefault) != 0)
        return 1;
    indexBuffer->SetStateBits(kGfxResourceLoaded);
    flatIndexBuffer->SetStateBits(kGfxResourceLoaded);

    if (!vertexTextures) {
        // These two are not a front and back pair: 0 holds the grid and 1 the quad.
        for (uint32_t k = 0; k < 2; ++k) {
            dynamicVertexBuffers[k] = CreateAnonymousGfxResource<oxGfxPCVertexBuffer>();
            if (!dynamicVertexBuffers[k]) return 1;
            const uint32_t bytes = k == 0 ? gridBytes : 4 * kVertexBytes;
            if (dynamicVertexBuffers[k]->Create(bytes, kUsageDynamic | kUsageWriteOnly, kPoolDefault) != 0)
                return 1;
            dynamicVertexBuffers[k]->SetStateBits(kGfxResourceLoaded);
        }
    } else {
        const uint32_t w = static_cast<uint32_t>(columns + 2), h = static_cast<uint32_t>(rows + 2);
        for (uint32_t k = 0; k < 2; ++k) {
            heightTextures[k] = CreateAnonymousGfxResource<oxGfxPCTexture>();
            oxGfxPCTexture* texture = heightTextures[k];
            if (!texture ||
                texture->Create(kFormatR32F, kUsageDynamic, kPoolDefault, 1, w, h, 1, kGfxTexture2D, 0) != 0)
                return 1;
            void* bits = nullptr;
            uint32_t pitch = 0;
            // A pitch shorter than a row would let the clearing loop write past it; a longer one
            // is why rows are cleared one by one.
            if (texture->LockSurface(0, &bits, &pitch) != 0 || !bits || pitch < w * sizeof(float)) return 1;
            texturePitch = pitch;
            for (uint32_t row = 0; row < h; ++row)
                std::memset(static_cast<uint8_t*>(bits) + row * pitch, 0, w * sizeof(float));
            texture->UnlockSurface(0);
            texture->SetStateBits(kGfxResourceLoaded);
        }
        // Must be set before BindMaterial, which binds the current texture.
        heightTextureCurrent = heightTextures[bufferIndex];
        if (BindMaterial() != 0) return 1;
    }
    if (BuildGeometry() != 0) return 1;
    ComputeBounds();
    ready = 1;
    return 0;
}

uint32_t LiquidSurfaceCluster::BuildGeometry() {
    const uint32_t w = static_cast<uint32_t>(columns), h = static_cast<uint32_t>(rows);
    std::vector<float> floats(8 * w * h);
    WriteStaticVertices(*this, 0, floats.data());
    if (WriteVertexBuffer(staticVertexBuffer, floats.data(), w * h, 0) != 0) return 1;
    if (WriteIndexBuffer(indexBuffer, BuildStripIndices(w, h)) != 0) return 1;
    float flatFloats[4 * 8];
    WriteStaticVertices(*this, 1, flatFloats);
    if (WriteVertexBuffer(flatStaticVertexBuffer, flatFloats, 4, kLockDiscard) != 0) return 1;
    // Gives 1 3 0 2, the quad's two triangles.
    if (WriteIndexBuffer(flatIndexBuffer, BuildStripIndices(2, 2)) != 0) return 1;
    if (!vertexTextures_) {
        // The rest state: every grid vertex flat.
        for (uint32_t v = 0; v < w * h; ++v)
            std::memcpy(&floats[8 * v], kFlatDynamic, sizeof(kFlatDynamic));
        if (WriteVertexBuffer(dynamicVertexBuffers[0], floats.data(), w * h, 0) != 0) return 1;
        for (uint32_t v = 0; v < 4; ++v)
            std::memcpy(&flatFloats[8 * v], kFlatDynamic, sizeof(kFlatDynamic));
        if (WriteVertexBuffer(dynamicVertexBuffers[1], flatFloats, 4, kLockDiscard) != 0) return 1;
    }
    return 0;
}

void LiquidSurfaceCluster::ReleaseResources() {
    MemFree(heights[0]);  // both buffers are one block
    heights[0] = heights[1] = heightsCurrent = nullptr;
    ReleaseGfxResourceAndClear(heightTextures[0]);
    ReleaseGfxResourceAndClear(heightTextures[1]);
    // Only points at one of the two textures just released, so it is cleared without a release of
    // its own.
    heightTextureCurrent = nullptr;
    ReleaseGfxResourceAndClear(dynamicVertexBuffers[0]);
    ReleaseGfxResourceAndClear(dynamicVertexBuffers[1]);
    ReleaseGfxResourceAndClear(staticVertexBuffer);
    ReleaseGfxResourceAndClear(flatStaticVertexBuffer);
    ReleaseGfxResourceAndClear(indexBuffer);
    ReleaseGfxResourceAndClear(flatIndexBuffer);
    ReleaseGfxResourceAndClear(material);
    shaderPair[0] = shaderPair[1] = nullptr;  // the shader manager's
    if (oxGfxGenericDisplayList* list = declaration) {
        declaration = nullptr;
        list->Release();
    }
    texturePitch = 0;
    ready = 0;
}

// The current members are copies selected by bufferIndex, so they all have to change together
// here; without height textures heightTextureCurrent stays null.
void LiquidSurfaceCluster::Flip() {
    bufferIndex = 1 - bufferIndex;
    heightTextureCurrent = heightTextures[bufferIndex];
    heightsCurrent = heights[bufferIndex];
    flatWrittenCurrent = flatWritten[bufferIndex];
}

uint32_t LiquidSurfaceCluster::Upload(uint32_t flatFlag) {
    if (!ready) return 1;
    // Read once, so the whole upload keeps to one shape even if the flag changes meanwhile.
    const bool flatNow = (flatFlag == kOwnFlat ? flat.load() : flatFlag) != 0;
    return vertexTextures_ ? UploadTexture(flatNow) : UploadVertices(flatNow);
}

uint32_t LiquidSurfaceCluster::UploadTexture(bool flatNow) {
    // Writes the texture that is not current, leaving alone the one BindHeightTexture binds: with
    // bufferIndex 0, heights[0] goes into texture 1, which becomes current at the next Flip.
    oxGfxPCTexture* target =
        heightTextures[0] == heightTextureCurrent ? heightTextures[1] : heightTextures[0];
    if (!target) return 1;
    // The target was already zeroed by an earlier flat upload at this bufferIndex.
    if (flatNow && flatWrittenCurrent) return 0;
    void* bits = nullptr;
    uint32_t pitch = 0;
    if (target->LockSurface(0, &bits, &pitch) != 0 || !bits) return 1;
    const uint32_t w = static_cast<uint32_t>(columns + 2), h = static_cast<uint32_t>(rows + 2);
    // Height rows are packed w floats apart, the texture's rows pitch bytes apart, so a single
    // copy of the whole block would shear the image wherever the two differ.
    for (uint32_t row = 0; row < h; ++row) {
        uint8_t* line = static_cast<uint8_t*>(bits) + row * pitch;
        if (flatNow)
            std::memset(line, 0, w * sizeof(float));
        else
            std::memcpy(line, heightsCurrent + row * w, w * sizeof(float));
    }
    flatWritten[bufferIndex] = flatNow ? 1u : 0u;
    return target->UnlockSurface(0) != 0 ? 1 : 0;
}

uint32_t LiquidSurfaceCluster::UploadVertices(bool flatNow) {
    if (flatNow) {
        if (flatWrittenCurrent) return 0;
        float flatFloats[4 * 8];
        for (uint32_t v = 0; v < 4; ++v)
            std::memcpy(&flatFloats[8 * v], kFlatDynamic, sizeof(kFlatDynamic));
        const uint32_t result = WriteVertexBuffer(dynamicVertexBuffers[1], flatFloats, 4, kLockDiscard);
        flatWritten[bufferIndex] = 1;
        return result;
    }
    const uint32_t w = static_cast<uint32_t>(columns), h = static_cast<uint32_t>(rows);
    std::vector<float> floats(8 * w * h);
    WriteDynamicVertices(heightsCurrent, w, h, cellSize, cellSize, floats.data());
    flatWritten[bufferIndex] = 0;
    return WriteVertexBuffer(dynamicVertexBuffers[0], floats.data(), w * h, kLockDiscard);
}

// Returns false when the surface is not ready or simulated heights do not fit; a surface that is
// not simulated returns true and shows the rest quad.
bool FeedLiquidSurfaceCluster(LiquidSurfaceCluster& surface, const float* clusterHeights, int32_t columns,
                              int32_t rows, bool simulated, bool inView) {
    if (!surface.ready) return false;
    surface.visible = inView ? 1u : 0u;
    float* back = surface.BackHeights();
    // Heights of another grid would be read out of place: show the rest quad. The flag is stored once, so
    // the render thread never sees a passing value.
    const bool usable = clusterHeights && back && columns == surface.columns && rows == surface.rows;
    surface.flat = simulated && usable ? 0u : 1u;
    if (!simulated) return true;
    if (!usable) return false;
    // Each row lands inside the ring: with 3 columns the pitch is 5 and row 0 starts at element 6.
    // The ring's cells are not written here.
    const uint32_t pitch = static_cast<uint32_t>(columns + 2);
    for (int32_t z = 0; z < rows; ++z)
        std::memcpy(back + (z + 1) * pitch + 1, clusterHeights + z * columns, sizeof(float) * columns);
    return true;
}
