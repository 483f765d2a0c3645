// Shader constant generators: every named constant a shader reads is served by a generator registered
// under the name's hash; every named sampler may be served by a texture generator. A shader's constants
// are bound to their generators once, when the shader is built; at each draw the bound generators run in
// table order and their registers go to the device's constant shadows, which upload only what changed.
#pragma once

#include <cstdint>

#include "engine/platform/containers/alignedvector.h"
#include "engine/platform/containers/tree.h"
#include "engine/platform/sync/lfpool.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/render/core/records/hashcode.h"
#include "engine/render/core/textures/textureentry.h"

namespace compat::gfx {
class IBaseTexture;
}
class oxGfxPCDevice;
class oxGfxPCCachedDevice;
class oxGfxMaterial;
struct oxGfxShadowLight;
class oxGfxLight;
struct oxGfxCamera;
class oxGfxInstance;

// What the generators read of the drawn primitive: the bone palette (matrix indices into "SKNP").
struct oxGfxDrawPrimitive {
    const uint32_t* bones = nullptr;
    uint32_t boneCount = 0;
};

// What the post-effect parameters read of the effect being drawn (the draw context's `effect`).
class oxGfxPostFxConstantSource {
  public:
    // The values of the effect's float constant of that name, or null; `elements` gets their count.
    virtual const float* PostFxConstant(oxGfxHashcode name, uint32_t* elements) const = 0;
    // The blur's tap offsets as float4 registers (0 for any other effect).
    virtual uint32_t PostFxBlurOffsets(const float** values) const {
        *values = nullptr;
        return 0;
    }
    // The blur's weights (a count of floats, 0 for any other effect).
    virtual uint32_t PostFxBlurWeights(const float** values) const {
        *values = nullptr;
        return 0;
    }
    // The down-sample's offsets as float4 registers (0 for any other effect).
    virtual uint32_t PostFxDownSampleOffsets(const float** values) const {
        *values = nullptr;
        return 0;
    }

  protected:
    ~oxGfxPostFxConstantSource() = default;
};

// The record a pipeline hands to every generator of one draw. Any pointer may be null.
struct oxGfxDrawContext {
    static constexpr uint32_t kMaxLights = 2;  // the words after the two light words have their own roles

    // The drawn instance: its attachments carry the per-instance values (null for a draw of no instance).
    const oxGfxInstance* instance = nullptr;
    const oxGfxDrawPrimitive* primitive = nullptr;
    const oxGfxMaterial* material = nullptr;
    const oxGfxShadowLight* lights[kMaxLights] = {};
    const oxGfxCamera* camera = nullptr;
    compat::gfx::IBaseTexture* passTexture = nullptr;
    const oxGfxPostFxConstantSource* effect = nullptr;  // the post-effect being drawn
    uint32_t lightCount = 0;
    uint32_t lightFlag = 0;
    // The draw's dynamic lights, whose blocks "gVSLights" and "gPSLights" write one after another, and
    // whether the vertex blocks are moved into the drawn object's space.
    const oxGfxLight* const* drawLights = nullptr;
    uint32_t drawLightCount = 0;
    bool drawLightsObjectSpace = false;

    const oxGfxShadowLight* Light(uint32_t i) const {
        return i < lightCount && i < kMaxLights ? lights[i] : nullptr;
    }
    uint32_t LightCount() const { return lightCount < kMaxLights ? lightCount : kMaxLights; }
};

// Sampler words: filters 1, 1, 1 with wrapping (the default of an empty binding), and filters 1, 1, 0
// clamped (the word of pass textures and the frame buffer).
inline constexpr uint32_t kGfxEmptyBindingWord = 73;
inline constexpr uint32_t kGfxPassTextureWord = 74761;
// The shadow map's sampler word: linear filters for the shadow-map formats 17 to 21, point otherwise,
// clamped.
constexpr uint32_t oxGfxShadowMapSamplerWord(uint32_t format) {
    return format >= 17 && format <= 21 ? 0x12412u : 0x12409u;
}

class oxGfxConstantGenerator : public oxGfxTaggedObject {
  public:
    explicit oxGfxConstantGenerator(uint32_t tag) : oxGfxTaggedObject(tag) {}
    // Writes float4 registers at dest from register *first on; may lower *count or set it to 0.
    virtual void Apply(float* dest, const oxGfxDrawContext& context, uint32_t* first, uint32_t* count) = 0;
    // Recomputes stored parameter hashes from their names.
    virtual void Init() {}
};

class oxGfxTextureGenerator : public oxGfxTaggedObject {
  public:
    explicit oxGfxTextureGenerator(uint32_t tag) : oxGfxTaggedObject(tag) {}
    // Called with no texture and word 73; leaves the texture (null for none) and the sampler word.
    virtual void GetTexture(oxGfxHashcode sampler, const oxGfxDrawContext& context,
                            compat::gfx::IBaseTexture*& texture, uint32_t& word) = 0;
    virtual void Init() {}
};

// Uploads nothing: an unregistered constant keeps what its registers held.
class oxGfxNullConstantGenerator final : public oxGfxConstantGenerator {
  public:
    oxGfxNullConstantGenerator() : oxGfxConstantGenerator(0) {}
    void Apply(float*, const oxGfxDrawContext&, uint32_t*, uint32_t* count) override { *count = 0; }
};

// The material's own texture of the sampler's name.
class oxGfxMaterialTextureGenerator final : public oxGfxTextureGenerator {
  public:
    oxGfxMaterialTextureGenerator() : oxGfxTextureGenerator(0) {}
    void GetTexture(oxGfxHashcode sampler, const oxGfxDrawContext& context,
                    compat::gfx::IBaseTexture*& texture, uint32_t& word) override;
};

// One float4 constant of a built shader and its generator.
struct oxGfxConstantBinding {
    oxGfxHashcode name;
    uint32_t registerCount = 0;
    uint32_t firstRegister = 0;
    oxGfxConstantGenerator* generator = nullptr;
};

// One sampler of a built shader and its texture generator.
struct oxGfxSamplerBinding {
    oxGfxHashcode name;
    uint32_t sampler = 0;  // Direct3D numbering: vertex-texture samplers from 257
    oxGfxTextureGenerator* generator = nullptr;
};

class oxGfxConstantManager final : public oxGfxTaggedObject {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("CSTM");
    static constexpr uint32_t kSmallArrays = 512;
    static constexpr uint32_t kMediumArrays = 1024;
    static constexpr uint32_t kLargeArrays = 1024;

    template <uint32_t N>
    struct BindingArray {
        oxGfxTextureBinding bindings[N];
    };
    using GeneratorMap = oxTree<oxMapTraits<oxGfxHashcode, oxGfxConstantGenerator*>>;
    using TextureGeneratorMap = oxTree<oxMapTraits<oxGfxHashcode, oxGfxTextureGenerator*>>;

    // Creates and registers the library's named parameters, then sizes the binding pools.
    oxGfxConstantManager();
    // Reports how the shader tables found their generators ("oxGfxConstantManager - N constants found by
    // name for B table bindings over D table draws"), deletes every registered generator once, then the
    // pools.
    ~oxGfxConstantManager() override;

    // Registers a generator under a name hash; one registered before under that hash is deleted (the
    // manager owns its generators). 0.
    uint32_t RegisterConstantGenerator(oxGfxHashcode name, oxGfxConstantGenerator* generator);
    uint32_t RegisterTextureGenerator(oxGfxHashcode name, oxGfxTextureGenerator* generator);
    // The generator bound to a constant of that name: the registered one, or the null generator.
    oxGfxConstantGenerator* FindConstantGenerator(oxGfxHashcode name);
    // The registered texture generator, or null.
    oxGfxTextureGenerator* FindTextureGenerator(oxGfxHashcode name) const;
    oxGfxMaterialTextureGenerator* MaterialTextureGenerator() { return &materialTextures_; }
    uint32_t ConstantGeneratorCount() const { return constants_.Count(); }
    // How many constants were looked up by name (FindConstantGenerator) since the manager was made.
    uint64_t NameLookups() const { return nameLookups_; }
    uint32_t TextureGeneratorCount() const { return textures_.Count(); }

    // count bindings, each {0, 73, null}: up to 2 from the small pool, up to 4 from the medium, up to 8
    // from the large one, more from the heap with the count stored in front. Null without memory.
    oxGfxTextureBinding* AllocTextureBindings(uint32_t count);
    // Releases the bindings' textures and gives the array back where the same count took it from.
    void FreeTextureBindings(uint32_t count, oxGfxTextureBinding* bindings);
    // The count stored in front of a heap array.
    static uint32_t HeapBindingCount(const oxGfxTextureBinding* bindings);
    const oxGfxPCLFPool<BindingArray<2>>& SmallPool() const { return small_; }
    const oxGfxPCLFPool<BindingArray<4>>& MediumPool() const { return medium_; }
    const oxGfxPCLFPool<BindingArray<8>>& LargePool() const { return large_; }

    // The render context the generators read transforms and the target size from (render thread).
    static void SetRenderContext(oxGfxPCDevice* device);
    static oxGfxPCDevice* RenderContext();
    // The render time in seconds, set once per frame.
    static void SetTime(float seconds);
    static float Time();
    // The two light-beam fade distances of the graphics settings.
    static void SetLightBeamFade(float nearDistance, float farDistance);

  private:
    uint64_t nameLookups_ = 0;
    GeneratorMap::Pool constantNodes_;
    TextureGeneratorMap::Pool textureNodes_;
    GeneratorMap constants_;
    TextureGeneratorMap textures_;
    oxGfxNullConstantGenerator null_;
    oxGfxMaterialTextureGenerator materialTextures_;
    oxGfxPCLFPool<BindingArray<2>> small_;
    oxGfxPCLFPool<BindingArray<4>> medium_;
    oxGfxPCLFPool<BindingArray<8>> large_;
};

// Creates and registers every named parameter of the library (called by the manager's constructor).
void oxGfxRegisterNamedParameters(oxGfxConstantManager& manager);

// A built shader's constants and samplers, bound to their generators once.
class oxGfxShaderConstants {
  public:
    // Adds a float4 constant or a sampler of the shader's table; Bind resolves them.
    bool AddConstant(oxGfxHashcode name, uint32_t firstRegister, uint32_t registerCount);
    bool AddSampler(oxGfxHashcode name, uint32_t sampler);
    // Binds every constant to its generator (the null one when unregistered) and splits the samplers into
    // generated ones and material ones.
    void Bind(oxGfxConstantManager& manager);
    // Replaces the constants by those of a constant map record ("Map": elements of "Name" text,
    // "Register" and "Count") and binds them. 0.
    uint32_t Read(const oxXMBNode& node, oxGfxConstantManager& manager);
    // The constant of that name once bound (they are sorted by name then), or null.
    const oxGfxConstantBinding* Find(oxGfxHashcode name) const;

    // Runs the constants' generators and writes their registers into the vertex or pixel shadow.
    void EvaluateConstants(oxGfxPCCachedDevice& device, bool pixel, const oxGfxDrawContext& context) const;
    // Binds the generated samplers' textures and words (the default texture when none).
    void EvaluateGeneratedSamplers(oxGfxPCDevice& device, const oxGfxDrawContext& context,
                                   compat::gfx::IBaseTexture* defaultTexture) const;
    // Binds the material samplers from the draw's material (vertex shaders).
    void EvaluateMaterialSamplers(oxGfxPCDevice& device, const oxGfxDrawContext& context,
                                  compat::gfx::IBaseTexture* defaultTexture) const;

    const oxGfxAlignedVector<oxGfxConstantBinding>& Constants() const { return constants_; }
    const oxGfxAlignedVector<oxGfxSamplerBinding>& GeneratedSamplers() const { return generated_; }
    const oxGfxAlignedVector<oxGfxSamplerBinding>& MaterialSamplers() const { return material_; }

  private:
    oxGfxAlignedVector<oxGfxConstantBinding> constants_;
    oxGfxAlignedVector<oxGfxSamplerBinding> samplers_;  // as added, until Bind
    oxGfxAlignedVector<oxGfxSamplerBinding> generated_;
    oxGfxAlignedVector<oxGfxSamplerBinding> material_;
};

// Sets both shaders' constants and samplers for a draw: vertex constants, vertex samplers (material ones,
// then generated ones), pixel constants, pixel generated samplers, then the material's binding array.
// 1 when either table is missing, else 0.
uint32_t ApplyShaderConstants(oxGfxPCDevice& device, const oxGfxShaderConstants* vertex,
                              const oxGfxShaderConstants* pixel, const oxGfxDrawContext& context,
                              const oxGfxTextureBinding* materialBindings, uint32_t materialBindingCount);

// Rebuilds a material's binding array from a shader's material samplers (freeing the old one).
oxGfxTextureBinding* BuildMaterialTextureBindings(oxGfxConstantManager& manager,
                                                  const oxGfxShaderConstants& pixel,
                                                  const oxGfxMaterial& material, oxGfxTextureBinding* old,
                                                  uint32_t oldCount, oxGfxPCTexture* defaultTexture);

class oxGfxSamplerTable;
// The same from a shader's sampler table, as the pipelines hold it: from its material table (the samplers
// whose names had no texture generator registered when the shader was built). The new array's count goes to
// *count. An array is taken even for no sampler (the small pool's array of 2), as the binding pools count one
// per drawn material.
oxGfxTextureBinding* BuildMaterialTextureBindings(oxGfxConstantManager& manager,
                                                  const oxGfxSamplerTable* samplers,
                                                  const oxGfxMaterial& material, oxGfxTextureBinding* old,
                                                  uint32_t oldCount, oxGfxPCTexture* defaultTexture,
                                                  uint32_t* count);
// Binds each binding's texture (the missing texture when it has none) and sampler word, in array order.
void ApplyTextureBindings(oxGfxPCDevice& device, const oxGfxTextureBinding* bindings, uint32_t count);

extern oxGfxConstantManager* g_GfxConstantManager;

// Start-up registration of the shader library: the render library makes the constant manager at PreInit.
void oxGfxRegisterShaderLibrary();
void oxGfxUnregisterShaderLibrary();
