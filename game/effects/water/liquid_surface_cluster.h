// The render instance of one cluster of a liquid surface: a regular grid of columns x rows vertices in the
// horizontal plane whose heights come every frame from the liquid simulation. Two paths draw it: with
// vertex textures the heights go into an R32F texture the vertex shader samples; without, the processor
// writes a normal, the height and a tangent per vertex into a second stream. A surface at rest is drawn as
// one flat quad over the same area.
//
// Heights are double-buffered: the owner writes the back CPU buffer on the main thread, the frame's
// hand-over flips, and the render passes read the current one.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/platform/math/mathlib.h"
#include "engine/render/scene/instance.h"

class oxGfxPCTexture;
class oxGfxPCVertexBuffer;
class oxGfxPCIndexBuffer;
class oxGfxMaterial;
class oxGfxConstantTable;
class oxGfxPCCachedDevice;
class oxGfxResource;
struct oxGfxGenericDisplayList;

class LiquidSurfaceCluster : public oxGfxInstance {
  public:
    static constexpr uint32_t kType = MemoryOrderFourCC("LSCI");
    // Passed to the getters: use the surface's own flat flag.
    static constexpr uint32_t kOwnFlat = 0xFFFFFFFFu;
    // 16-bit strip indices address at most this many vertices.
    static constexpr uint32_t kMaxVertices = 65536;
    static constexpr uint32_t kVertexBytes = 32;

    LiquidSurfaceCluster();
    ~LiquidSurfaceCluster() override;

    // Makes the height buffers, the geometry and (vertex-texture path) the height textures. 0, or 1 with the
    // surface not ready; what was made stays for ReleaseResources.
    uint32_t Create(bool vertexTextures);
    // Frees the height buffers and releases every texture and buffer; the surface is no longer ready.
    void ReleaseResources();
    // Render thread, once per pass that draws the surface: writes the current heights (or the flat data,
    // at most once per buffer index) into the texture not sampled this frame, or into the dynamic stream.
    // 0, or 1 when a lock or a commit failed.
    // `flatFlag` is the flat flag the caller read once for this draw (kOwnFlat reads it here): the owner
    // may change it between the upload, the constants and the draw.
    uint32_t Upload(uint32_t flatFlag = kOwnFlat);
    // Vertex-texture path, before each draw: the "CellOffset" constant of the vertex shader's table (when it
    // has one with a register) into the cache's vertex-constant shadow. True when it was set.
    bool SetCellOffset(const oxGfxConstantTable* vertexConstants, oxGfxPCCachedDevice& cache,
                       uint32_t flatFlag = kOwnFlat) const;
    // Vertex-texture path, before each draw: the material's "HeightWater" entry (added when it has none)
    // samples the current height texture with the height sampler word. False without a material.
    bool BindHeightTexture(oxGfxMaterial* drawMaterial) const;
    // Once per frame at the hand-over (never while paused): the back buffers become current.
    void Flip();
    void ComputeBounds();

    uint32_t GetColumns(uint32_t flatFlag = kOwnFlat) const;
    uint32_t GetRows(uint32_t flatFlag = kOwnFlat) const;
    float GetCellSizeX(uint32_t flatFlag = kOwnFlat) const;
    float GetCellSizeZ(uint32_t flatFlag = kOwnFlat) const;
    // The "CellOffset" vertex constant: (W' + 2, H' + 2, cX, cZ).
    Vec4 CellOffset(uint32_t flatFlag = kOwnFlat) const;

    // The CPU height buffer the owner writes this frame ((columns + 2) x (rows + 2), border of one); null
    // before Create.
    float* BackHeights() { return heights[1 - bufferIndex]; }
    uint32_t HeightCount() const {
        return static_cast<uint32_t>(columns + 2) * static_cast<uint32_t>(rows + 2);
    }
    bool VertexTexturePath() const { return vertexTextures_; }

    uint32_t bufferIndex = 0;
    Vec4 bounds[2] = {};
    // Written by the owner on the main thread while the render thread's passes read them.
    std::atomic<uint32_t> flat{0};
    Vec4 position = {0.0f, 0.0f, 0.0f, 1.0f};
    int32_t columns = 2;
    int32_t rows = 2;
    float cellSize = 1.0f;
    float uvScaleX = 1.0f;
    float uvScaleZ = 1.0f;
    uint32_t ready = 0;
    std::atomic<uint32_t> visible{0};
    uint32_t flatWrittenCurrent = 0;
    uint32_t flatWritten[2] = {0, 0};
    oxGfxPCTexture* heightTextureCurrent = nullptr;
    oxGfxPCTexture* heightTextures[2] = {nullptr, nullptr};
    // Full grid, then flat quad (not per buffer index).
    oxGfxPCVertexBuffer* dynamicVertexBuffers[2] = {nullptr, nullptr};
    float* heightsCurrent = nullptr;
    float* heights[2] = {nullptr, nullptr};
    uint32_t texturePitch = 0;
    oxGfxPCVertexBuffer* staticVertexBuffer = nullptr;
    oxGfxPCIndexBuffer* indexBuffer = nullptr;
    oxGfxPCVertexBuffer* flatStaticVertexBuffer = nullptr;
    oxGfxPCIndexBuffer* flatIndexBuffer = nullptr;
    // The surface's own material (one reference held); null when it could not be made.
    oxGfxMaterial* material = nullptr;
    // The vertex and pixel shaders the water stage built for the surface when it registered it, and one
    // count on the stage's vertex declaration.
    oxGfxResource* shaderPair[2] = {nullptr, nullptr};
    oxGfxGenericDisplayList* declaration = nullptr;

  private:
    uint32_t BuildGeometry();
    uint32_t UploadTexture(bool flatNow);
    uint32_t UploadVertices(bool flatNow);
    uint32_t BindMaterial();

    bool vertexTextures_ = false;
};

// The triangle-strip indices of a W x H grid (row pairs alternate direction, one repeated index between
// pairs): 2 W (H - 1) + H - 2 indices, none for a grid without two rows and two columns.
std::vector<uint16_t> BuildStripIndices(uint32_t columns, uint32_t rows);

// The static vertices (8 floats each) of the surface's grid in use for the flat flag: position, world
// texture coordinates, then the centre of the vertex's height texel.
void WriteStaticVertices(const LiquidSurfaceCluster& surface, uint32_t flatFlag, float* out);

// The CPU-path dynamic vertices (8 floats each) of a columns x rows grid from a bordered height buffer:
// normal, height, tangent along Z, 0.
void WriteDynamicVertices(const float* heights, uint32_t columns, uint32_t rows, float cellX, float cellZ,
                          float* out);

// The owner's per-frame feed of a ready surface: flat unless the cluster is simulated (the liquid switch on,
// the entity active, the cluster moving); the view test's answer; and, when simulated, the cluster's
// columns x rows heights (row-major) into the inside of the back CPU buffer, its border ring left as it is.
// Nothing happens to a surface that is not ready, or when the heights' grid is not the surface's.
// True when the surface was fed.
bool FeedLiquidSurfaceCluster(LiquidSurfaceCluster& surface, const float* clusterHeights, int32_t columns,
                              int32_t rows, bool simulated, bool inView);

// The height texture's sampler word: point min and mag filters, no mip filter, U and V tiles 2; the W tile
// and the anisotropic mode are kept.
constexpr uint32_t HeightSamplerWord(uint32_t word) {
    return (word & ~0x5BF6u) | 0x2409u;
}
