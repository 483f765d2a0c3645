// The ShaderZ swarms' scene constants. A swarm's material carries the animation settings of its surface
// as named static parameters (how its normal-map and noise layers scroll and scale, how its border fades,
// how much reflection and normal detail it reveals); the swarm's shader reads them through four scene
// constants, which these providers fill from the material being drawn. Render thread.
#pragma once

#include <cstdint>

#include "engine/render/core/records/hashcode.h"
#include "engine/render/shaders/constants.h"

class oxGfxMaterial;

// The material's four-float parameter of that key into out: 0, 1 when the material has no parameter of
// the key, 6 when it holds another type (out untouched in both).
uint32_t FindShaderParamVector4(const oxGfxMaterial& material, oxGfxHashcode key, float out[4]);

// Writes the named four-float parameters of the drawn material into consecutive rows; a row whose
// parameter is absent or of another type keeps what it held. Without a material nothing is written.
class CShaderZVectorRowsParam : public oxGfxConstantGenerator {
  public:
    CShaderZVectorRowsParam(uint32_t tag, const char* const* names, uint32_t rows);
    void Apply(float* dest, const oxGfxDrawContext& context, uint32_t* first, uint32_t* count) override;

  private:
    const char* const* names_;
    uint32_t rows_;
    uint32_t hashed_ = 0;  // one bit per name whose hash is computed
    oxGfxHashcode hashes_[4];
};

// "g_ShaderZNormalsTransform": rows "NmWaterScroll", "NmWaterScale", "NmSpookScroll", "NmSpookScale".
class CShaderZNormalsTransformParam final : public CShaderZVectorRowsParam {
  public:
    CShaderZNormalsTransformParam();
};
// "g_ShaderZNoiseTransform": rows "NoizGlobScroll", "NoizGlobScale", "NoizBrdrScroll", "NoizBrdrScale".
class CShaderZNoiseTransformParam final : public CShaderZVectorRowsParam {
  public:
    CShaderZNoiseTransformParam();
};
// "g_ShaderZBorderFade": "BorderFade".
class CShaderZBorderFadeParam final : public CShaderZVectorRowsParam {
  public:
    CShaderZBorderFadeParam();
};
// "g_ShaderZReveal": x and y of "NormalReveal", "ReflectionReveal", 0; a missing value reads 0.
class CShaderZRevealParam final : public oxGfxConstantGenerator {
  public:
    CShaderZRevealParam();
    void Apply(float* dest, const oxGfxDrawContext& context, uint32_t* first, uint32_t* count) override;

  private:
    uint32_t hashed_ = 0;
    oxGfxHashcode normal_;
    oxGfxHashcode reflection_;
};
