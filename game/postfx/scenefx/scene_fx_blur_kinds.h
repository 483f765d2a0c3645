// The instance kinds that smear or displace the whole scene and write the result back through a composite
// output: the global blur, the radial blur around a centre and the distortion by two textures. The blurs
// fall back to the default surface format on a device that cannot filter two half-float channels, checked
// at every build.
#pragma once

#include <cstdint>

#include "game/postfx/scenefx/scene_fx_kinds.h"

// Whether the render library's device filters G16R16F textures (no device: no).
bool SceneFxCanFilterG16R16F();

class CSceneFxGlobalBlur final : public CSceneFxChain<3> {
  public:
    int32_t GetKind() const override { return kSceneFxGlobalBlur; }
    void Build() override;
    oxGfxPostFxShader*& GlobalBlurSceneInput = nodes[0];
    oxGfxPostFxShader*& GlobalBlurNode = nodes[1];
    oxGfxPostFxShader*& GlobalBlurOutput = nodes[2];
};

class CSceneFxRadialBlur final : public CSceneFxChain<5> {
  public:
    int32_t GetKind() const override { return kSceneFxRadialBlur; }
    void Build() override;
    oxGfxPostFxShader*& RadialSceneInput = nodes[0];
    oxGfxPostFxShader*& RadialFirstDownSample = nodes[1];
    oxGfxPostFxShader*& RadialSecondDownSample = nodes[2];
    oxGfxPostFxShader*& RadialBlurNode = nodes[3];
    oxGfxPostFxShader*& RadialOutput = nodes[4];
};

class CSceneFxDistortion final : public CSceneFxChain<5> {
  public:
    int32_t GetKind() const override { return kSceneFxDistortion; }
    void Build() override;
    oxGfxPostFxShader*& DistortionSceneInput = nodes[0];
    oxGfxPostFxShader*& DistortionMainInput = nodes[1];
    oxGfxPostFxShader*& DistortionDetailInput = nodes[2];
    oxGfxPostFxShader*& DistortionNode = nodes[3];
    oxGfxPostFxShader*& DistortionOutput = nodes[4];
};
