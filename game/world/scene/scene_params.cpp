#include "game/world/scene/scene_params.h"

#include <algorithm>
#include <cmath>

#include "engine/render/core/geometry/material.h"
#include "engine/render/core/records/helpers.h"
#include "engine/render/scene/instance.h"
#include "engine/render/shaders/constants.h"
#include "game/world/scene/shaderz_constants.h"

namespace {

// "g_EyeClosedReveal": the game's value (main thread) and the render thread's copy, taken at the frame
// hand-off while the render thread waits.
SEyeClosedReveal s_EyeClosedReveal;

using Ctx = oxGfxDrawContext;

void Set4(float* d, float x, float y, float z, float w) {
    d[0] = x;
    d[1] = y;
    d[2] = z;
    d[3] = w;
}

const oxGfxAttachment* BlockOf(const Ctx& c, const char (&kind)[5]) {
    return c.instance ? c.instance->FindAttachment(MemoryOrderFourCC(kind)) : nullptr;
}

// One parameter: a function of the draw, with the hash of the material property it reads (if any).
class CSceneParameter final : public oxGfxConstantGenerator {
  public:
    using Fn = void (*)(const CSceneParameter&, float*, const Ctx&, uint32_t*);
    CSceneParameter(const char (&tag)[5], Fn fn, const char* property = nullptr)
        : oxGfxConstantGenerator(MemoryOrderFourCC(tag)), fn_(fn), property_(property) {
        Init();
    }
    void Apply(float* dest, const Ctx& context, uint32_t*, uint32_t* count) override {
        fn_(*this, dest, context, count);
    }
    void Init() override { hash_ = property_ ? oxGfxHashcode::FromString(property_) : kGfxNullHashcode; }
    oxGfxHashcode Property() const { return hash_; }

  private:
    Fn fn_;
    const char* property_;
    oxGfxHashcode hash_;
};

// The texture matrix of the material's animated UV property: the identity for a material without one,
// which every material is until materials carry animated UV properties.
void TextureMatrix(const CSceneParameter&, float* d, const Ctx&, uint32_t* count) {
    *count = std::min(*count, 4u);
    for (uint32_t i = 0; i < *count; ++i)
        Set4(d + 4 * i, i == 0 ? 1.0f : 0.0f, i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f,
             i == 3 ? 1.0f : 0.0f);
}

// x = the float of the instance's "GFLP" block; nothing without the block.
void GenericFloat(const CSceneParameter&, float* d, const Ctx& c, uint32_t* count) {
    const oxGfxAttachment* block = BlockOf(c, "GFLP");
    if (!block) {
        *count = 0;
        return;
    }
    Set4(d, block->Float(2), 0, 0, 0);
    *count = std::min(*count, 1u);
}

// From the instance's "FITP" block (a, b, c): |a|, c, 1 when a is 0 or more (else 0), 0; nothing without.
void FissureTrail(const CSceneParameter&, float* d, const Ctx& c, uint32_t* count) {
    const oxGfxAttachment* block = BlockOf(c, "FITP");
    if (!block) {
        *count = 0;
        return;
    }
    const float a = block->Float(2);
    Set4(d, std::fabs(a), block->Float(4), a >= 0.0f ? 1.0f : 0.0f, 0);
    *count = std::min(*count, 1u);
}

// The creature's fissure values: no creature hands any over yet, so nothing is written.
void HumanZFissure(const CSceneParameter&, float*, const Ctx&, uint32_t* count) {
    *count = 0;
}

void EyeClosedReveal(const CSceneParameter&, float* d, const Ctx&, uint32_t* count) {
    Set4(d, s_EyeClosedReveal.render, 0, 0, 0);
    *count = std::min(*count, 1u);
}

// The material's four-float property; zeros without material or property.
void MaterialVector(const CSceneParameter& p, float* d, const Ctx& c, uint32_t* count) {
    Set4(d, 0, 0, 0, 0);
    if (c.material) {
        oxGfxStaticParamMap::Node* n = c.material->statics.Find(p.Property());
        float v[4];
        if (n != oxGfxStaticParamMap::End() && GetShaderParamVector4(n->value, v) == 0)
            std::copy(v, v + 4, d);
    }
    *count = std::min(*count, 1u);
}

// The material's "FogNearFar": x and y, then 0, 0; zeros without material or property.
void MaterialPair(const CSceneParameter& p, float* d, const Ctx& c, uint32_t* count) {
    MaterialVector(p, d, c, count);
    d[2] = d[3] = 0.0f;
}

// Values whose owner (the vehicles' paint) is not built: nothing is written.
void NotWritten(const CSceneParameter&, float*, const Ctx&, uint32_t* count) {
    *count = 0;
}

}  // namespace

void CRainPropertiesParam::Evaluate(const oxGfxInstance* instance, float out[4]) {
    // The block's committed words: 2 near, 3 far (the rain's parameter block, "RAMP").
    const oxGfxAttachment* block = instance ? instance->FindAttachment(MemoryOrderFourCC("RAMP")) : nullptr;
    Set4(out, block ? block->Float(2) : 0.0f, block ? block->Float(3) : 0.0f, 0, 0);
}

void CRainPropertiesParam::Apply(float* dest, const oxGfxDrawContext& context, uint32_t*, uint32_t* count) {
    Evaluate(context.instance, dest);
    *count = std::min(*count, 1u);
}

uint32_t RegisterSceneShaderParameters(oxGfxConstantManager& manager) {
    struct Row {
        const char* name;
        const char (&tag)[5];
        CSceneParameter::Fn fn;
        const char* property;
    };
    const Row rows[] = {
        {"g_mTextureMatrix0", "UVA0", &TextureMatrix, "uvMatrix0"},
        {"g_mTextureMatrix1", "UVA0", &TextureMatrix, "uvMatrix1"},
        {"g_mTextureMatrix2", "UVA0", &TextureMatrix, "uvMatrix2"},
        {"g_mTextureMatrix3", "UVA0", &TextureMatrix, "uvMatrix3"},
        {"g_mGenericFloatProperty", "GFLO", &GenericFloat, nullptr},
        {"g_mFissureTrailProperties", "FTRA", &FissureTrail, nullptr},
        {"g_mHumanZFissureProperties", "HFIG", &HumanZFissure, nullptr},
        {"g_EyeClosedReveal", "F1CG", &EyeClosedReveal, nullptr},
        {"g_NoiseTranslate", "ECNT", &MaterialVector, "NoiseTranslate"},
        {"g_NoiseScale", "ECNS", &MaterialVector, "NoiseScale"},
        {"g_EyeClosedFog", "ECFG", &MaterialPair, "FogNearFar"},
        {"g_CarColors", "CCCG", &NotWritten, nullptr},
    };
    uint32_t registered = 0;
    for (const Row& row : rows)
        if (manager.RegisterConstantGenerator(oxGfxHashcode::FromString(row.name),
                                              new CSceneParameter(row.tag, row.fn, row.property)) == 0)
            ++registered;
    // The rain's clipping distances and the ShaderZ swarms' four constants, from the drawn material's
    // animation parameters.
    const struct {
        const char* name;
        oxGfxConstantGenerator* provider;
    } shaderZ[] = {{"g_RainProperties", new CRainPropertiesParam},
                   {"g_ShaderZNormalsTransform", new CShaderZNormalsTransformParam},
                   {"g_ShaderZNoiseTransform", new CShaderZNoiseTransformParam},
                   {"g_ShaderZBorderFade", new CShaderZBorderFadeParam},
                   {"g_ShaderZReveal", new CShaderZRevealParam}};
    for (const auto& row : shaderZ)
        if (manager.RegisterConstantGenerator(oxGfxHashcode::FromString(row.name), row.provider) == 0)
            ++registered;
    return registered;
}

void SetEyeClosedReveal(float value) {
    s_EyeClosedReveal.game = value;
}

void HandOverEyeClosedReveal() {
    s_EyeClosedReveal.render = s_EyeClosedReveal.game;
}

const SEyeClosedReveal& EyeClosedRevealValues() {
    return s_EyeClosedReveal;
}
