// Materials: the fixed-function states of a pass packed into one word, three colour vectors, the shader
// name and options, named static parameters and textures by sampler name; and the lock-free pool that
// pipelines take their private, temporary material copies from.
#pragma once

#include <cstdint>

#include "engine/render/core/helpers.h"
#include "engine/render/core/lfpool.h"
#include "engine/render/core/resource.h"
#include "engine/render/core/textureentry.h"

// Packed state word (engine values): bits 0-1 cull (0 none, 1 clockwise, 2 counter-clockwise), 2-3 fill
// (0 point, 1 wireframe, 2 solid), 4-7 source and 8-11 destination blend factor, 12-15 blend operation,
// 16 depth test, 17 depth write, 19 alpha blending (the blend fields apply only with it), 20 alpha test,
// 24-31 alpha reference. Bits 18 and 21-23 travel with the word and set nothing.
inline constexpr uint32_t kGfxDefaultMaterialStates = 0x3054A;

class oxGfxMaterial : public oxGfxResource {
  public:
    static constexpr uint32_t kType = MemoryOrderFourCC("MAT ");
    static constexpr uint32_t kChangedBit = 2;  // resource state bit set by every change of a copy

    oxGfxMaterial();
    // Drops the static parameters, the textures' references and the option set's use.
    ~oxGfxMaterial() override;

    uint32_t RestoreDeviceObjects() override { return kGfxOk; }
    uint32_t Unload(oxGfxResourceManager&) override { return kGfxOk; }
    uint32_t LoadFromNode(const oxXMBNode&, oxGfxResourceManager&) override { return kGfxNotSupported; }
    oxGfxResourceDescription* CreateDescription(oxGfxResourceManager&) override { return nullptr; }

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
