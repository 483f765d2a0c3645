// Batches of immediate geometry written by code outside the render library: each owns a vertex layout,
// writes vertices and 16-bit indices into the display-list manager's edit frame and turns them into
// primitive entries of that frame.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/platform/containers/alignedvector.h"
#include "engine/render/core/displaylists/displaylist.h"
#include "engine/render/core/resources/resource.h"

class oxGfxPCCachedDevice;

// Packed vertex element: bits 0-4 type, 8-12 usage, 13-15 usage index, 20-27 byte offset / 4.
constexpr uint32_t PackVertexElement(uint32_t type, uint32_t usage, uint32_t usageIndex, uint32_t offset) {
    return (type & 0x1F) | (usage & 0x1F) << 8 | (usageIndex & 7) << 13 | ((offset / 4) & 0xFF) << 20;
}
uint32_t VertexElementSize(uint32_t type);

enum VertexUsage : uint32_t {
    kUsagePosition = 0,
    kUsageNormal = 3,
    kUsageTexCoord = 5,
    kUsageTangent = 6,
    kUsageColour = 10
};

// The eight vertex layouts of the batches.
// I and J are the particles' 32- and 36-byte layouts (half-float corner, scales and texture coordinate); K
// is the movies' textured vertex.
enum class BatchLayout : uint8_t { A, B, C, D, E, F, G, H, I, J, K };

// Camera-facing quad: centre, size and colour bytes red, green, blue, alpha.
struct BatchSprite {
    float x, y, z;
    float width, height;
    uint8_t red, green, blue, alpha;
};

// The 36-byte vertex of the game's immediate geometry (layout D): position, texture coordinates, a
// D3DCOLOR (alpha in the high byte, then red, green, blue) and a direction of the caller's choosing.
struct CGenericDisplayListVertex {
    float position[3];
    float uv[2];
    uint32_t colour;
    float normal[3];
};
static_assert(sizeof(CGenericDisplayListVertex) == 36, "the layout's stride");

class CGenericDisplayList : public oxGfxGenericDisplayListGeometry {
  public:
    static constexpr uint32_t kMaxElements = 16;
    static constexpr uint32_t kQuadStride = 36;  // quads and submits serve the 36-byte layouts (D and F)

    CGenericDisplayList(oxGfxGenericDisplayListManager& manager, BatchLayout layout);
    ~CGenericDisplayList() override;
    CGenericDisplayList(const CGenericDisplayList&) = delete;
    CGenericDisplayList& operator=(const CGenericDisplayList&) = delete;

    // Builds the layout, asks the render thread for the batch's display list ("CDLG": the batch is
    // enabled once it exists) and registers the batch with the manager.
    bool Create();
    uint32_t Reset() override;
    // Once a frame: the records submitted go to the display list's group when the batch is enabled.
    void PublishRecords() override;
    // A primitive of the frame written by another writer (with this batch's layout) joins the records;
    // from now on only the batch's scene draws it.
    void AddRecord(oxGfxDisplayListEntry* record);
    // 0, or 1 when the render side has not enabled the batch yet. A triangle strip unless another engine
    // primitive type is given.
    uint32_t Begin(uint32_t primitiveType = kPrimitiveTriangleStrip);
    // Appends a camera-facing quad and the two indices that join it to the next one; dropped whole when
    // the frame's vertex or index space runs out, or when its corners would pass the batch's 65536
    // vertices (reported once per batch).
    void AddQuad(const BatchSprite& sprite);
    // Two strip-joining indices: the last vertex (0 for other primitive types), then the next vertex; none
    // once the batch holds 65536 vertices (no next vertex can be numbered).
    void AddDegenerateIndices();
    // 0, also for an empty batch; 2 when the frame has no entry left. A join left after the last quad is
    // given back first: it would name a vertex that was never written.
    uint32_t Submit();
    // A push past 16 elements is ignored.
    void PushElement(uint32_t element);

    // ---- Particle writing: a staged vertex copied for each appended corner, space reserved several
    // vertices at a time, a bounding sphere and option values given to the draw record.
    static constexpr uint32_t kStagedBytes = 48;  // the largest staged vertex (the decals' 48 bytes)
    static constexpr uint32_t kShaderZStride = 44;
    static constexpr uint32_t kFlagOpen = 1u << 1;
    static constexpr uint32_t kFlagSphere = 1u << 3;
    // As Begin, with no bounding sphere yet. 0, or 1 while the batch is not enabled.
    uint32_t BeginParticleBatch();
    // As Submit, with the layout's stride and option values. 0, or 2 when the frame has no entry left.
    // With standardParams the record's material gets the standard strip parameters.
    uint32_t SubmitParticleBatch(uint32_t stride, const uint8_t specValues[3], bool standardParams = false);
    // As Submit, for a strip of vertices of that stride written since Begin (reserved by the caller); the
    // record's material gets the standard strip parameters.
    uint32_t SubmitStrip(uint32_t stride);
    uint8_t* StagedVertex() { return staged_; }
    // The attributes of the next vertex AddVertex writes; callers set what changes between vertices.
    CGenericDisplayListVertex& CurrentVertex() {
        return *reinterpret_cast<CGenericDisplayListVertex*>(staged_);
    }
    // Appends the current vertex at the position, with its number as its 16-bit index. A batch numbers at
    // most 65536 vertices: one more is refused (reported once per batch), as is a vertex without room for
    // it or its index (reported by the manager); nothing is written then. False when refused.
    bool AddVertex(const float position[3]);
    // ---- ShaderZ surfaces: 44-byte vertices staged whole (position included) and closed into a strip.
    // Appends the staged vertex's 44 bytes and its number as a 16-bit index. Vertex 65537 of a strip and
    // a vertex without room (both reported) are refused: nothing is written, false.
    bool AddShaderZVertex();
    // The strip written since BeginParticleBatch becomes a draw record of the frame with stride 44 and the
    // batch's bounding sphere; 0, also when nothing was written, 2 when the frame has no record left.
    uint32_t CloseShaderZStrip();
    // Appends the staged vertex (stride bytes) with the given position and its index. False, writing
    // nothing, when the frame's vertex or index array is full (reported).
    bool AppendStagedVertex(const float position[3], uint32_t stride);
    // Space for count vertices of stride bytes, counted as the batch's; null when the frame's vertex array
    // cannot take them (reported).
    void* ReserveVertices(uint32_t count, uint32_t stride);
    // Space for count indices; null when the index array cannot take them (reported).
    uint16_t* ReserveIndices(uint32_t count);
    // Gives back the last count vertices of stride bytes reserved (when their indices found no room).
    void UnreserveVertices(uint32_t count, uint32_t stride);
    void CountIndices(uint32_t count) { indexCount_ += count; }
    void SetFirstMatrix(const Mat44& m) { firstMatrix_ = m; }
    void SetSecondMatrix(const Mat44& m) { secondMatrix_ = m; }
    const Mat44& FirstMatrix() const { return firstMatrix_; }
    const Mat44& SecondMatrix() const { return secondMatrix_; }
    void SetExtraWord(uint32_t word) { extraWord_ = word; }
    void SetBoundingSphere(float x, float y, float z, float radius);
    const float* BoundingSphere() const { return sphere_; }
    oxGfxMaterial* Material() const { return material_; }
    // Bit 0 enabled (the render side's), bit 1 open, bit 3 a bounding sphere given.
    uint32_t Flags() const { return (enabled_ & 1u) | particleFlags_; }
    oxGfxGenericDisplayListManager& Manager() const { return manager_; }

    void SetEnabled(bool enabled) { enabled_ = enabled ? enabled_ | 1u : enabled_ & ~1u; }
    bool Enabled() const { return enabled_ & 1; }
    // The render-side display list ("DLG "), once the render thread made it.
    oxGfxResource* DisplayList() const { return request_.displayList; }
    // The request Create posts: a scene that is to hold the display list waits for its reply.
    oxGfxDisplayListRequest* Request() { return &request_; }
    void SetMaterial(oxGfxMaterial* material) { material_ = material; }
    uint32_t ElementCount() const { return elements_.Count(); }
    uint32_t Element(uint32_t i) const { return elements_[i]; }
    const oxGfxAlignedVector<uint32_t>& Elements() const { return elements_; }
    // Bytes of one vertex: the end of the furthest element.
    uint32_t Stride() const;
    uint32_t VertexCount() const { return vertexCount_; }
    uint32_t IndexCount() const { return indexCount_; }
    uint32_t VertexStart() const { return vertexStart_; }
    uint32_t IndexStart() const { return indexStart_; }
    uint32_t ClassWordCount() const;
    const std::vector<oxGfxDisplayListEntry*>& Records() const { return records_; }

  private:
    uint32_t SubmitRecord(uint32_t stride, bool standardParams);
    bool AppendIndex(uint16_t index);
    void DropTrailingJoin();
    // The record of the batch as it stands, with that vertex stride.
    GenericPrimitiveDesc BatchDesc(uint32_t stride) const;

    oxGfxGenericDisplayListManager& manager_;
    BatchLayout layout_;
    oxGfxAlignedVector<uint32_t> elements_;
    std::vector<oxGfxDisplayListEntry*> records_;
    uint32_t enabled_ = 0;  // bit 0, set by the render thread once the display list exists
    oxGfxDisplayListRequest request_{&elements_, &enabled_, nullptr};
    bool open_ = false;
    bool begun_ = false;
    bool tooManyReported_ = false;  // the 65536-vertex refusal was reported for this batch
    uint32_t primitiveType_ = kPrimitiveTriangleStrip;
    oxGfxMaterial* material_ = nullptr;
    uint32_t vertexCount_ = 0;
    uint32_t vertexStart_ = 0;
    uint32_t indexCount_ = 0;
    uint32_t indexStart_ = 0;
    uint32_t extraWord_ = 0;
    Mat44 firstMatrix_{};
    Mat44 secondMatrix_{};
    float params_[4] = {};
    uint32_t classWords_[18] = {};
    uint32_t particleFlags_ = 0;  // the game side's flag bits
    float sphere_[4] = {0, 0, 0, -1.0f};
    alignas(alignof(CGenericDisplayListVertex)) uint8_t staged_[kStagedBytes] = {};
};

// The three blend states from engine codes (source and destination factor, operation).
void SetBlendModeStates(oxGfxPCCachedDevice& device, uint32_t source, uint32_t destination,
                        uint32_t operation);
// Writes the four standard strip parameters the render settings name (1, 1, 2 and 1) into the material's
// static parameters; null names and a null material are left alone.
void SetStandardPrimitiveParams(oxGfxMaterial* material);

// Applies a material's packed render-state word to the device through its state cache.
void SetupMaterialBlendStates(oxGfxPCCachedDevice& device, uint32_t stateWord);
