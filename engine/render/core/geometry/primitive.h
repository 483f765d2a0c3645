// Primitives: the unit the render pipelines draw. One range of the owning geometry's index buffer, drawn
// over one vertex block of one vertex buffer with that block's shared display list, and optional
// per-primitive data kept as properties under four-character keys: the bone map ("BMPP"), textures by
// sampler ("ITPP", light maps), progressive-mesh collapses ("PPPP") and the draw-order key ("SPPP").
//
// Primitives live in geometries (geometry.h), which load them from the "Primitive" field of their
// sub-geometry records, copy them and give them back to the primitive pool; run-time code also builds
// them by hand.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/platform/containers/tree.h"
#include "engine/platform/fourcc.h"
#include "engine/platform/memory/gfxobject.h"
#include "engine/platform/sync/lfpool.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/render/core/records/hashcode.h"
#include "engine/render/core/textures/textureentry.h"

class oxGfxPCVertexBuffer;
class oxGfxPCCachedDevice;
class oxGfxMaterial;
class oxGfxResource;
class oxGfxTypeInstance;
struct oxGfxGenericDisplayList;

// Engine primitive types.
enum : uint32_t {
    kGfxPrimPointList = 0,
    kGfxPrimLineList = 1,
    kGfxPrimLineStrip = 2,
    kGfxPrimTriangleList = 3,
    kGfxPrimTriangleStrip = 4,
    kGfxPrimTriangleFan = 5,
    kGfxPrimQuadList = 7,
};
// The indices n primitives of a type take (0 for types above 7), and the primitives c indices make (the
// count itself for types above 7).
uint32_t oxGfxIndexCountFromPrimitives(uint32_t type, uint32_t n);
uint32_t oxGfxPrimitivesFromIndexCount(uint32_t type, uint32_t c);

// One edge collapse of a progressive primitive: the index slots it rewrites, the vertex written there on
// collapse and on split, the indices that leave the drawn range when it collapses, and its error.
struct oxGfxCollapseRecord {
    std::vector<uint16_t> indexChanges;
    uint16_t collapseToIndex = 0;
    uint16_t splitToIndex = 0;
    uint16_t numIndicesToLose = 0;
    uint16_t numIndicesToChange = 0;
    float error = 0;
};

class oxGfxGenericPrimitive final : public oxGfxTaggedObject {
  public:
    static constexpr uint32_t kType = MemoryOrderFourCC("PRIM");
    static constexpr uint32_t kBoneMapKey = MemoryOrderFourCC("BMPP");
    static constexpr uint32_t kTexturesKey = MemoryOrderFourCC("ITPP");
    static constexpr uint32_t kProgressiveKey = MemoryOrderFourCC("PPPP");
    static constexpr uint32_t kSortKey = MemoryOrderFourCC("SPPP");
    static constexpr uint32_t kNoSortIndex = 0xFFFFFFFF;  // exported for a primitive without one

    class oxGfxPrimitiveProperty {
      public:
        virtual ~oxGfxPrimitiveProperty() = default;
        // A new property holding a copy of the content (textures with their own references).
        virtual oxGfxPrimitiveProperty* Clone() const = 0;
    };
    struct BoneMapProperty final : oxGfxPrimitiveProperty {
        std::vector<uint32_t> bones;
        oxGfxPrimitiveProperty* Clone() const override;
    };
    struct TexturesProperty final : oxGfxPrimitiveProperty {
        oxGfxTextureMap textures;
        ~TexturesProperty() override;
        oxGfxPrimitiveProperty* Clone() const override;
    };
    struct ProgressiveProperty final : oxGfxPrimitiveProperty {
        std::vector<oxGfxCollapseRecord> records;
        oxGfxPrimitiveProperty* Clone() const override;
    };
    struct SortProperty final : oxGfxPrimitiveProperty {
        uint32_t index = 0;
        oxGfxPrimitiveProperty* Clone() const override;
    };
    using PropertyMap = oxTree<oxMapTraits<uint32_t, oxGfxPrimitiveProperty*>>;

    oxGfxGenericPrimitive() : oxGfxTaggedObject(kType) {}
    ~oxGfxGenericPrimitive() override { Clear(); }

    // Reads an "oxGfxPrimitive" record; the bank must be set before. 0; 1 for a record that is not a
    // primitive, or whose vertex source cannot give a layout (no vertex buffer, or no block at the
    // index: reported).
    uint32_t Load(const oxXMBNode& node);
    // A new "oxGfxPrimitive" record, or null for a primitive without a vertex buffer (it has no stream to
    // write) or without record types.
    oxGfxTypeInstance* ToInstance() const;
    static void RegisterRecordTypes();

    // Holds the buffer and uses block `block` of it on stream 0. 0, or 1 when the primitive has a buffer
    // already or the buffer is null.
    uint32_t AttachVertexBuffer(oxGfxPCVertexBuffer* buffer, uint32_t block);
    void ReleaseVertexBuffer();
    // Holds the new list before dropping the old one (destroyed when its count falls below 1).
    void SetDisplayList(oxGfxGenericDisplayList* list);
    // The vertex buffer, the display list and every property go.
    void Clear();
    // This (cleared) primitive becomes a copy of the source: cloned properties, the same vertex buffer
    // and display list (each counted once more), range, sphere and owner; the bank stays.
    void CopyFrom(const oxGfxGenericPrimitive& source);
    void SetSortIndex(uint32_t value);
    // Adds a copy of the entry under the sampler unless it has one (the first stays). 0.
    uint32_t AddTexture(oxGfxHashcode sampler, const oxGfxTextureEntry& entry);
    std::vector<oxGfxCollapseRecord>& GetOrCreateProgressive();

    // Binds the vertex block on the primitive's stream through the stream cache. 0.
    uint32_t BindStreams(oxGfxPCCachedDevice& device) const;
    // One indexed draw of the range.
    void Draw(oxGfxPCCachedDevice& device) const;

    // Shader options from the vertex layout: normals, binormal, tangent, UV sets (with the colour-map-2
    // and light-map rules), prelight colours, light direction and hard skinning, written to the set.
    void ComputeVertexSpecs(uint64_t& spec) const;
    // Adds the per-primitive textures to the material (a draw's private copy): 0 and "useLightMap" set
    // when exactly one was added; 1 when the material had a sampler already or there is not exactly one.
    uint32_t ComputeMaterialSpecs(oxGfxMaterial& material) const;

    // The property under a key, or null.
    oxGfxPrimitiveProperty* Property(uint32_t key) const;
    const std::vector<uint32_t>* BoneMap() const;
    const oxGfxTextureMap* Textures() const;
    const std::vector<oxGfxCollapseRecord>* Progressive() const;
    // The sort index, or kNoSortIndex when the primitive has none.
    uint32_t SortIndex() const;
    uint32_t PropertyCount() const { return properties_.Count(); }

    oxGfxPCVertexBuffer* vertexBuffer = nullptr;  // one reference held
    uint32_t streamIndex = 0;
    uint32_t blockIndex = 0;
    uint32_t type = kGfxPrimTriangleList;
    uint32_t indexCount = 0;
    uint32_t minIndex = 0;
    uint32_t maxIndex = 0;
    uint32_t offset = 0;
    oxGfxGenericDisplayList* displayList = nullptr;  // one count held
    // Load refused the record: the primitive keeps its geometry part's place but is never drawn.
    bool refused = false;
    float sphereCenter[3] = {0, 0, 0};
    float sphereRadius = 0;
    const oxGfxResource* owner = nullptr;  // the geometry holding the primitive
    oxGfxHashcode bank;

  private:
    void SetProperty(uint32_t key, oxGfxPrimitiveProperty* property);

    PropertyMap properties_;
};

// A primitive's ComputeVertexSpecs for any vertex layout (null: a layout without streams), so that geometry
// written each frame gets the options its layout implies as a primitive's does.
void ComputeLayoutVertexSpecs(const oxGfxGenericDisplayList* displayList, uint64_t& spec);

// What a vertex layout holds, as the layout-driven shader options count it.
struct oxGfxStreamSpecs {
    uint8_t hasTangent = 0;
    uint8_t hasBinormal = 0;
    uint32_t normalCount = 0;
    uint32_t texCoordCount = 0;
    uint32_t colorCount = 0;
};
// The plain layout options of a display list (normals, binormal, tangent, UV sets, prelight colours)
// written to the option set, without the colour-map, light-direction and skinning rules.
oxGfxStreamSpecs oxGfxComputeStreamSpecs(const oxGfxGenericDisplayList* list, uint64_t& spec);
// out becomes a (with a use of its own), then takes b's normals, the binormal and tangent only when both
// have them, and the larger number of UV sets and of prelight colours.
uint64_t& CombineVertexSpecs(uint64_t& out, uint64_t a, uint64_t b);

// The library's pool of primitives: geometries take theirs from it and give them back.
class oxGfxPrimitivePool {
  public:
    static constexpr uint32_t kCapacity = 1024;

    // Library start and shutdown (the shutdown reports the pool).
    static void Create();
    static void Destroy();
    static oxGfxPCLFPool<oxGfxGenericPrimitive>* Pool();
    // A new primitive, or null without pool or memory.
    static oxGfxGenericPrimitive* Acquire();
    // Clears and destroys the primitive and keeps its storage. Null does nothing.
    static void Release(oxGfxGenericPrimitive* primitive);
};
