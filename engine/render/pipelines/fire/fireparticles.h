// Fire particle sets: one per particle kind (1 fire, 2 smoke, 3 heat, 4 extinguisher). The game thread
// appends the particles of emitters as camera-facing quads into the write half of a set; the render thread
// sorts the read half back to front, groups equal neighbours into batches, copies the vertices into a
// dynamic vertex buffer (two alternate, one per frame) and draws each batch with one indexed draw.
//
// Append runs on the game thread on the write halves; everything else on the render thread on the read
// halves. The fire pipeline swaps the halves between frames (the render hand-shake); there is no lock.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/platform/math/mathlib.h"
#include "engine/render/pipelines/fire/firematerials.h"

namespace compat::gfx {
class IBaseTexture;
}

class oxGfxPCDevice;
class oxGfxPCVertexBuffer;
class oxGfxPCIndexBuffer;
class oxGfxMaterial;
class oxGfxPipeline;
class oxGfxSamplerTable;
struct oxGfxCamera;
struct oxGfxGenericDisplayList;
struct oxGfxParticleDrawDescriptor;

// Two halves of n elements each: the selector names the write half, the other one is read.
template <class T>
class oxGfxDoubleBuffer {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("DBLB");

    oxGfxDoubleBuffer() = default;
    ~oxGfxDoubleBuffer() { Free(); }
    oxGfxDoubleBuffer(const oxGfxDoubleBuffer&) = delete;
    oxGfxDoubleBuffer& operator=(const oxGfxDoubleBuffer&) = delete;

    // Both halves as n default-constructed elements; the used counts 0.
    void Init(uint32_t n) {
        Free();
        for (uint32_t i = 0; i < 2; ++i) {
            halves_[i] = n ? new T[n]() : nullptr;
            capacity_[i] = n;
            used_[i] = 0;
        }
    }
    void Free() {
        for (uint32_t i = 0; i < 2; ++i) {
            delete[] halves_[i];
            halves_[i] = nullptr;
            capacity_[i] = used_[i] = 0;
        }
    }
    bool IsType(uint32_t tag) const { return tag == kTag; }
    void Toggle() { selector_ ^= 1u; }
    uint32_t Selector() const { return selector_; }

    T* Write() { return halves_[selector_]; }
    T* Read() { return halves_[selector_ ^ 1u]; }
    const T* Read() const { return halves_[selector_ ^ 1u]; }
    uint32_t& WriteUsed() { return used_[selector_]; }
    uint32_t& ReadUsed() { return used_[selector_ ^ 1u]; }
    uint32_t Capacity() const { return capacity_[0]; }

  private:
    T* halves_[2] = {nullptr, nullptr};
    uint32_t used_[2] = {0, 0};
    uint32_t capacity_[2] = {0, 0};
    uint32_t selector_ = 1;
};

// One corner of a quad, 48 bytes.
struct oxGfxFireVertex {
    float position[3];  // the particle's centre in world space
    float corner[3];    // corner offset x, y and the translation factor
    float emitter[2];   // the emitter's two shader values
    float value;        // the particle's shader value
    float uv[2];
    uint32_t colour;  // bytes blue, green, red, alpha
};
static_assert(sizeof(oxGfxFireVertex) == 48);
struct oxGfxFireQuad {
    oxGfxFireVertex v[4];
};
static_assert(sizeof(oxGfxFireQuad) == 192);

struct oxGfxFireDrawKey {
    oxGfxFireMaterialKey material;
    const oxGfxFireQuad* quad = nullptr;
    float sort = 0.0f;
    uint32_t marker = 0xFFFFFFFFu;
    float colour[4] = {0, 0, 0, 0};
};

struct oxGfxFireBatch {
    float colour[4];
    uint32_t first;  // positions in the sorted order, inclusive
    uint32_t last;
    oxGfxFireMaterialKey material;
};

// Where the quads are seen from this frame: the camera's world position and tan²(fov / 2).
struct oxGfxFireViewer {
    Vec4 position = {0, 0, 0, 1};
    float k = 1.0f;
    static oxGfxFireViewer Of(const oxGfxCamera& camera);
};

class oxGfxFireParticleSet {
  public:
    enum Kind : uint32_t { kFire = 1, kSmoke = 2, kHeat = 3, kExtinguisher = 4 };
    // 16-bit indices reach 65535: 16383 quads of four vertices.
    static constexpr uint32_t kMaxCapacity = 16383;
    // Dynamic and write-only: the buffers are refilled whole every other frame.
    static constexpr uint32_t kVertexUsage = 0x208;
    static constexpr uint32_t kIndexUsage = 8;

    explicit oxGfxFireParticleSet(uint32_t kind);
    ~oxGfxFireParticleSet();
    oxGfxFireParticleSet(const oxGfxFireParticleSet&) = delete;
    oxGfxFireParticleSet& operator=(const oxGfxFireParticleSet&) = delete;

    // The halves, the buffers, the layout and the set's option set ("userType8" = kind). Non-zero when
    // a buffer cannot be made; a capacity above kMaxCapacity is taken as kMaxCapacity.
    uint32_t Init(uint32_t capacity);
    // Game thread: the descriptor's particles as quads, up to the room left. 1 when nothing could be
    // appended (empty batch, full set, no material), else 0.
    uint32_t Append(const oxGfxParticleDrawDescriptor& descriptor, oxGfxFireMaterialMap& materials,
                    const float colour[4], const oxGfxFireViewer& viewer, bool cheapest);
    // Render thread, the read half: farthest first, then runs of equal material and colour as batches.
    void SortAndBatch();
    // Render thread: the sorted quads into the next vertex buffer. 0 on success (or nothing to do).
    uint32_t Upload();
    // The read half holds quads and batches, and the first batch's material is there.
    bool HasQuads(const oxGfxFireMaterialMap& materials) const;

    // The passes over the read half: each returns the last draw's result, 4 without a device. The colour
    // pass reads the scene's view depths (scenePositions, at the maps' size level; null: none) through its
    // shader's "MRT0" sampler, so that a flame behind nearer scene geometry leaves its map empty.
    uint32_t ColourPass(oxGfxPCDevice* device, const oxGfxCamera* camera, oxGfxFireMaterialMap& materials,
                        compat::gfx::IBaseTexture* scenePositions = nullptr);
    uint32_t DepthPass(oxGfxPCDevice* device, const oxGfxCamera* camera, oxGfxFireMaterialMap& materials,
                       bool lowPrecision);
    // The standard pass (heat, extinguisher). pipelines: the owner's pipeline list, where an extinguisher
    // drawn with "haveFire" finds the fire pipeline whose maps it reads; passTexture: the scene's view
    // depths.
    uint32_t StandardPass(oxGfxPCDevice* device, const oxGfxCamera* camera, oxGfxFireMaterialMap& materials,
                          uint32_t level, const oxGfxPipeline* pipelines = nullptr,
                          compat::gfx::IBaseTexture* passTexture = nullptr);
    // The extinguisher with "haveFire" set: the fire pipeline ("PFIR") of the pipeline list gives its
    // position map to the pixel shader's "FireZMap" and its fire map to "FireColorMap", point filtered,
    // no mip filter, wrapped. Always false (the draw goes on); other kinds bind nothing.
    bool BindPassTextures(oxGfxPCDevice& device, const oxGfxSamplerTable* samplers,
                          const oxGfxPipeline* pipelines) const;

    // The read half's quads and keys, the batches and the culled count.
    void Clear();
    void ReleaseGPU();
    // The frame swap: both double buffers.
    void Toggle() {
        quads_.Toggle();
        keys_.Toggle();
    }

    uint32_t kind() const { return kind_; }
    uint32_t Capacity() const { return capacity_; }
    uint32_t WriteQuads() { return quads_.WriteUsed(); }
    uint32_t ReadQuads() { return quads_.ReadUsed(); }
    uint32_t Culled() const { return culled_; }
    const std::vector<oxGfxFireBatch>& Batches() const { return batches_; }
    const oxGfxFireDrawKey* ReadKeys() const { return keys_.Read(); }
    uint64_t SetSpec() const { return setSpec_; }
    oxGfxPCVertexBuffer* CurrentVertexBuffer() const { return vertexBuffers_[vertexIndex_]; }
    bool Initialised() const { return capacity_ != 0; }

    // The extinguisher's two options, cleared before its pass.
    uint8_t haveFire = 0;
    uint8_t renderWithFire = 0;

  private:
    enum class Pass { kColour, kDepth, kStandard };
    uint32_t DrawBatches(oxGfxPCDevice* device, const oxGfxCamera* camera, oxGfxFireMaterialMap& materials,
                         Pass pass, uint32_t value, compat::gfx::IBaseTexture* passTexture = nullptr,
                         const oxGfxPipeline* pipelines = nullptr);
    void SetStates(oxGfxPCDevice& device, const oxGfxMaterial& material, Pass pass, uint32_t level);

    uint32_t kind_;
    uint64_t setSpec_ = 0;
    oxGfxPCVertexBuffer* vertexBuffers_[2] = {nullptr, nullptr};
    uint32_t vertexIndex_ = 0;
    oxGfxPCIndexBuffer* indexBuffer_ = nullptr;
    oxGfxGenericDisplayList* layout_ = nullptr;
    uint32_t capacity_ = 0;
    uint32_t culled_ = 0;
    oxGfxMaterial* fallback_ = nullptr;
    oxGfxDoubleBuffer<oxGfxFireQuad> quads_;
    oxGfxDoubleBuffer<oxGfxFireDrawKey> keys_;
    std::vector<oxGfxFireBatch> batches_;
};

// The heapsort of the draw keys: a min-heap on the sort value (the smaller child taken, the first on
// ties), the root exchanged with the last element, so the largest value comes first.
void oxGfxSortFireKeys(oxGfxFireDrawKey* keys, uint32_t n);
