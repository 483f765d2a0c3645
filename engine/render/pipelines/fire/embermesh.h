// The ember decal mesh: the glow of embers and the darkening of burnt ground laid over a burning brush's
// surface. Each grid point gets a white colour whose alpha comes from its cell's state; the mesh also
// carries two ember values for the decal shader: the fuel remaining (z) and the fade of the embers (w),
// which starts once the fire covers the brush and runs down over "MaxEmberTime".
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/render/pipelines/fire/burningmesh.h"

class oxGfxPCDevice;
class oxGfxResource;
struct oxGfxGenericDisplayList;
class oxGfxPCIndexBuffer;
class oxGfxPCVertexBuffer;
struct oxGfxCamera;

class oxGfxEmberMeshBuilder final : public oxGfxBurningMeshBuilder {
  public:
    // 1 when the grid has no cell, is too large, or memory is short of rows x columns x 64 bytes.
    uint32_t Build(IFireBrushRenderView& brush) override;

    std::vector<Vec4> tangents, binormals, normals;
    uint64_t material = 0;
    uint8_t enabled = 0;
};

// 68 bytes: position, tangent, normal, texture coordinate, colour (A8R8G8B8).
struct oxGfxEmberVertex {
    float position[4];
    float tangent[4];
    float normal[4];
    float uv[4];
    uint32_t colour;
};
static_assert(sizeof(oxGfxEmberVertex) == 68, "the ember vertex is 68 bytes");

class oxGfxEmberDecalMesh final : public oxGfxBurningMeshVirtual {
  public:
    // The alpha of one point: its cell, its factor, the burn-speed coefficient and the description's
    // flag word.
    static uint32_t PointAlpha(oxGfxFireCellView& cell, float factor, float burnSpeedCoef, uint32_t flags,
                               bool* reachedMaximum = nullptr);
    // The two ember values: remaining fuel share and fade.
    static void EmberValues(IFireBrushRenderView& brush, const oxGfxFireBrushDesc& desc, float* remaining,
                            float* fade);
    // The shared-grid indices: for the cell at v = r x columns + c, v + C + 1, v + 1, v + C, v + C, v + 1, v.
    static std::vector<uint16_t> GridIndices(uint32_t rows, uint32_t columns);

    uint32_t Setup(oxGfxBurningMeshBuilder& builder) override;
    void Release() override;
    // Shown with some glow as of the last flip (the render side's view of the last Update).
    bool IsActive() const override { return active_; }
    uint32_t Render(oxGfxViewContext* context, void* meta, uint32_t passFlags,
                    uint32_t lowPrecision) override;
    void Flip() override;
    void Update(IFireBrushRenderView& brush, uint32_t visible) override;

    // The fire side's copy and the render side's.
    const std::vector<oxGfxEmberVertex>& WriteVertices() const { return cpu_[selector_]; }
    const std::vector<oxGfxEmberVertex>& ReadVertices() const { return cpu_[selector_ ^ 1u]; }
    const std::vector<uint16_t>& Indices() const { return indices_; }
    // What the render side last took up: the vertices and the shader's ember values.
    const std::vector<oxGfxEmberVertex>& Uploaded() const { return device_; }
    uint32_t Uploads() const { return uploads_.load(std::memory_order_relaxed); }
    const float* CurrentEmber() const { return current_; }
    const float* PendingEmber() const { return pending_; }
    // Render thread: the device copy (made at the first upload when a device exists), and a draw of it.
    bool OnDevice() const { return deviceVertices_ != nullptr; }
    uint32_t UploadToDevice();
    void ReleaseDevice();

    uint32_t checksum = 0;
    uint64_t material = 0;
    uint8_t hasMaterial = 0;
    uint32_t totalAlpha = 0;
    float emberFadeDuration = 1.0f;

  private:
    std::vector<oxGfxEmberVertex> cpu_[2];
    uint32_t selector_ = 1;
    std::vector<uint16_t> indices_;
    std::vector<oxGfxEmberVertex> device_;
    std::atomic<uint32_t> uploads_{0};
    bool upload_ = false;              // set at the flip, taken by Render
    bool active_ = false;              // set at the flip
    float pending_[2] = {1.0f, 1.0f};  // fire side
    float handed_[2] = {1.0f, 1.0f};   // handed over at the flip
    oxGfxPCVertexBuffer* deviceVertices_ = nullptr;
    oxGfxPCIndexBuffer* deviceIndices_ = nullptr;
    float uploadedFade_ = -1.0f;
    friend class oxGfxEmberDraw;
    float current_[2] = {1.0f, 1.0f};
};

// Render thread: draws the ember meshes of a map into the scene's colour target, over the depth the scene
// wrote: each point's alpha blends the ember colour, a glow while the embers are fresh turning to the dark
// of burnt ground as they fade.
class oxGfxEmberDraw {
  public:
    ~oxGfxEmberDraw() { Release(); }
    // 0 when drawn or nothing to draw; 1 when the shader cannot be had.
    uint32_t Draw(oxGfxPCDevice& device, const oxGfxCamera* camera, oxGfxEmberDecalMesh& mesh);
    void Release();
    // The colour a fade gives (red, green, blue, alpha, 0 to 1).
    static void EmberColour(float fade, float out[4]);
    uint32_t Drawn() const { return drawn_; }

  private:
    uint32_t Resolve();
    oxGfxGenericDisplayList* layout_ = nullptr;
    oxGfxResource* vertexShader_ = nullptr;
    oxGfxResource* pixelShader_ = nullptr;
    uint8_t ready_ = 0, failed_ = 0;
    uint32_t drawn_ = 0;
};
