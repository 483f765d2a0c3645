// Materials: the fixed-function states of a pass packed into one word, three colour vectors, the shader
// name and options, named static parameters and textures by sampler name; and the lock-free pool that
// pipelines take their private, temporary material copies from.
#pragma once

#include <cstdint>

#include "engine/platform/sync/lfpool.h"
#include "engine/render/core/records/helpers.h"
#include "engine/render/core/resources/resource.h"
#include "engine/render/core/textures/textureentry.h"

class oxGfxTypeInstance;

// Packed state word (engine values): bits 0-1 cull (0 none, 1 clockwise, 2 counter-clockwise), 2-3 fill
// (0 point, 1 wireframe, 2 solid), 4-7 source and 8-11 destination blend factor, 12-15 blend operation,
// 16 depth test, 17 depth write, 19 alpha blending (the blend fields apply only with it), 20 alpha test,
// 24-31 alpha reference. Bits 18 and 21-23 travel with the word and set nothing.
inline constexpr uint32_t kGfxDefaultMaterialStates = 0x3054A;

class oxGfxMaterial : public oxGfxResource {
  public:
    static constexpr uint32_t kType = MemoryOrderFourCC("MAT ");
    static constexpr uint32_t kChangedBit = 2;  // resource state bit set by every change of a copy

    // Static parameter types.
    enum : uint32_t { kStaticFloat = 0, kStaticInt = 1, kStaticVector = 3, kStaticResource = 4 };
    // Setter answer for a name held by a parameter of a type the setter cannot overwrite.
    static constexpr uint32_t kTypeClash = 6;

    oxGfxMaterial();
    // Drops the static parameters, the textures' references and the option set's use.
    ~oxGfxMaterial() override;

    uint32_t RestoreDeviceObjects() override { return kGfxOk; }
    // Releases the resources of the resource parameters and empties both maps. 0.
    uint32_t Unload(oxGfxResourceManager&) override;
    // Fills the material from an "oxGfxMaterial" record (the rules: no depth writes under blending, no
    // alpha test with reference 0 or over a DXT1 colour map, cube-map reflections, flowing-liquid
    // transforms). Always 0: missing fields read as 0.
    uint32_t LoadFromNode(const oxXMBNode& node, oxGfxResourceManager& manager) override;
    // A new "oxGfxMaterial" record describing the material.
    oxGfxResourceDescription* CreateDescription(oxGfxResourceManager& manager) override;
    oxGfxTypeInstance* Export();
    // An independent copy of another material (vectors, option set, names, states, textures and static
    // parameters, each with its own references), ready without a load. 0, 1 for a source of another type.
    uint32_t CopyFrom(const oxGfxResource* source) override;
    // Registers the record type with its nested types, once. 0.
    static uint32_t RegisterRecordType();

    // Adds a copy of the entry (holding its texture) unless the sampler has one; marks the material
    // changed either way. True when the sampler already had an entry.
    bool AddTexture(oxGfxHashcode sampler, const oxGfxTextureEntry& entry);
    // The parameter of exactly that name, or the map's end.
    oxGfxStaticParamMap::Node* FindStaticParam(oxGfxHashcode name) const { return statics.Find(name); }
    // Each inserts a parameter of its type or overwrites one it may overwrite (a float parameter takes
    // an integer as a float): 0; kTypeClash, with nothing changed, for another type.
    uint32_t SetStaticFloat(float value, oxGfxHashcode name);
    uint32_t SetStaticInt(int32_t value, oxGfxHashcode name);
    uint32_t SetStaticVector(oxGfxHashcode name, float x, float y, float z, float w);
    // Holds a reference on the resource (the one held before is dropped).
    uint32_t SetStaticResource(oxGfxHashcode name, oxGfxResource* resource);
    // The resource a resource parameter holds.
    static oxGfxResource* StaticResource(const oxGfxStaticParam& param);

    // Stores the material name and marks the material changed.
    void SetMaterialName(oxGfxHashcode name);
    void MarkChanged() { SetStateBits(kChangedBit); }

    float materialParams[4] = {0, 0, 0, 0};
    float emissive[4] = {0, 0, 0, 1};
    float diffuse[4] = {1, 1, 1, 1};
    uint64_t spec = 0;  // one use of the option set held
    oxGfxHashcode shaderName;
    oxGfxHashcode materialName;
    uint32_t flags = kGfxDefaultMaterialStates;  // the packed state word
    uint32_t extra = 0;
    oxGfxStaticParamMap statics;
    oxGfxTextureMap textures;

  private:
    void ReleaseStatics();
    void ReleaseTextures();
};

// The library's pool of material copies.
class oxGfxMaterialPool {
  public:
    static constexpr uint32_t kCapacity = 256;

    // Library start and shutdown (the shutdown reports the pool).
    static void Create();
    static void Destroy();
    static oxGfxPCLFPool<oxGfxMaterial>* Pool();

    // A default material, or null when none can be had (no pool, or no memory).
    static oxGfxMaterial* Acquire();
    // Destroys the material and keeps its storage for the next Acquire. Null does nothing.
    static void Release(oxGfxMaterial* material);
};
