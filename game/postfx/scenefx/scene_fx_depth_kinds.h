// The instance kinds that read the scene's depth as well as its colour and draw in place at the particles
// pipeline's stage, before the transparent sprites' own screen effects: fog, the full depth of field
// (a blurred blur-amount map mixing a sharp and a blurred scene) and the cheap depth of field (one reduced
// blurred copy mixed by depth in a single node).
#pragma once

#include <cstdint>

#include "game/postfx/scenefx/scene_fx_kinds.h"

// The stage the depth-reading kinds draw at: the particles pipeline's tag.
uint32_t SceneFxParticlesStage();

// Writes element 0 of a depth-of-field node's named value and packs its derived depth terms again (the
// plain packing for the depth node, the scaled one for the cheap node); false when the value is missing.
bool SetDofDepthValue(oxGfxPostFxShader* node, const char* name, float value);

class CSceneFxFog final : public CSceneFxChain<3> {
  public:
    int32_t GetKind() const override { return kSceneFxFog; }
    void Build() override;
    oxGfxPostFxShader*& FogDepthInput = nodes[0];
    oxGfxPostFxShader*& FogSceneInput = nodes[1];
    oxGfxPostFxShader*& FogNode = nodes[2];
};

class CSceneFxDof final : public CSceneFxChain<6> {
  public:
    int32_t GetKind() const override { return kSceneFxDof; }
    void Build() override;
    // Scene input, depth input, scene blur, blur-amount blur, blur amount, final: not the field order.
    void Teardown() override;
    oxGfxPostFxShader*& DofSceneInput = nodes[0];
    oxGfxPostFxShader*& DofDepthInput = nodes[1];
    oxGfxPostFxShader*& DofBlurAmountBlur = nodes[2];
    oxGfxPostFxShader*& DofSceneBlur = nodes[3];
    oxGfxPostFxShader*& DofBlurAmount = nodes[4];
    oxGfxPostFxShader*& DofFinal = nodes[5];
};

class CSceneFxDofCheap final : public CSceneFxChain<5> {
  public:
    int32_t GetKind() const override { return kSceneFxDofCheap; }
    void Build() override;
    oxGfxPostFxShader*& DofCheapSceneInput = nodes[0];
    oxGfxPostFxShader*& DofCheapDepthInput = nodes[1];
    oxGfxPostFxShader*& DofCheapDownSample = nodes[2];
    oxGfxPostFxShader*& DofCheapBlur = nodes[3];
    oxGfxPostFxShader*& DofCheapNode = nodes[4];
};
