// The instance kinds of the colour passes: bloom and tone-mapped bloom, star and colour bloom, tone
// mapping, curves, inverse and colourise (the depth and blur kinds have headers of their own). Each holds its
// node references in field order (the order of Teardown) and builds its chain with the values a fresh
// instance shows before its owner drives it.
#pragma once

#include <cstdint>

#include "game/postfx/scenefx/scene_fx.h"
#include "game/postfx/scenefx/scene_fx_blocks.h"

// Node references kept in one array, named by the kinds.
template <uint32_t kNodes>
class CSceneFxChain : public CSceneFx {
  public:
    static constexpr uint32_t kNodeCount = kNodes;
    void Teardown() override {
        for (oxGfxPostFxShader*& node : nodes)
            ReleaseNode(node);
        Root = nullptr;
    }
    uint32_t NodeCount() const override {
        uint32_t n = 0;
        for (oxGfxPostFxShader* node : nodes)
            n += node ? 1 : 0;
        return n;
    }
    oxGfxPostFxShader* nodes[kNodes] = {};

  protected:
    static void ReleaseNode(oxGfxPostFxShader*& node) { ReleaseSceneFxNode(node); }
};

class CSceneFxBloom final : public CSceneFxChain<6> {
  public:
    void Init(uint32_t format) override { InitDefaultFormat(format); }
    int32_t GetKind() const override { return kSceneFxBloom; }
    void Build() override;
    oxGfxPostFxShader*& BloomSceneInput = nodes[0];
    oxGfxPostFxShader*& BloomFirstDownSample = nodes[1];
    oxGfxPostFxShader*& BloomThreshold = nodes[2];
    oxGfxPostFxShader*& BloomSecondDownSample = nodes[3];
    oxGfxPostFxShader*& BloomBlur = nodes[4];
    oxGfxPostFxShader*& BloomOutput = nodes[5];
};

class CSceneFxHdrBloom final : public CSceneFxChain<6> {
  public:
    void Init(uint32_t format) override { InitDefaultFormat(format); }
    int32_t GetKind() const override { return kSceneFxHdrBloom; }
    void Build() override;
    oxGfxPostFxShader*& HdrBloomSceneInput = nodes[0];
    oxGfxPostFxShader*& HdrBloomThreshold = nodes[1];
    oxGfxPostFxShader*& HdrBloomDownSample = nodes[2];
    oxGfxPostFxShader*& HdrBloomBlur = nodes[3];
    oxGfxPostFxShader*& HdrBloomLuminance = nodes[4];
    oxGfxPostFxShader*& HdrBloomToneMapper = nodes[5];
};

class CSceneFxStar final : public CSceneFxChain<5> {
  public:
    void Init(uint32_t format) override { InitDefaultFormat(format); }
    int32_t GetKind() const override { return kSceneFxStar; }
    void Build() override;
    oxGfxPostFxShader*& StarSceneInput = nodes[0];
    oxGfxPostFxShader*& StarBlur = nodes[1];
    oxGfxPostFxShader*& StarThreshold = nodes[2];
    oxGfxPostFxShader*& StarStreaks = nodes[3];
    oxGfxPostFxShader*& StarOutput = nodes[4];
};

class CSceneFxBloomColor final : public CSceneFxChain<4> {
  public:
    int32_t GetKind() const override { return kSceneFxBloomColor; }
    void Build() override;
    oxGfxPostFxShader*& BloomColorSceneInput = nodes[0];
    oxGfxPostFxShader*& BloomColorFilter = nodes[1];
    oxGfxPostFxShader*& BloomColorBlur = nodes[2];
    oxGfxPostFxShader*& BloomColorOutput = nodes[3];
};

class CSceneFxToneMapping final : public CSceneFxChain<3> {
  public:
    int32_t GetKind() const override { return kSceneFxToneMapping; }
    void Build() override;
    oxGfxPostFxShader*& ToneSceneInput = nodes[0];
    oxGfxPostFxShader*& ToneLuminance = nodes[1];
    oxGfxPostFxShader*& ToneMapper = nodes[2];
};

class CSceneFxCurves final : public CSceneFxChain<2> {
  public:
    int32_t GetKind() const override { return kSceneFxCurves; }
    void Build() override;
    oxGfxPostFxShader*& CurvesSceneInput = nodes[0];
    oxGfxPostFxShader*& CurvesNode = nodes[1];
};

class CSceneFxInverse final : public CSceneFxChain<3> {
  public:
    int32_t GetKind() const override { return kSceneFxInverse; }
    void Build() override;
    oxGfxPostFxShader*& InverseSceneInput = nodes[0];
    oxGfxPostFxShader*& InverseNode = nodes[1];
    oxGfxPostFxShader*& InverseOutput = nodes[2];
};

class CSceneFxColorize final : public CSceneFxChain<2> {
  public:
    int32_t GetKind() const override { return kSceneFxColorize; }
    void Build() override;
    oxGfxPostFxShader*& ColorizeSceneInput = nodes[0];
    oxGfxPostFxShader*& ColorizeNode = nodes[1];
};

// The game's factory: the object of a kind, or null for a kind without a class (linear blur, 14).
CSceneFx* MakeSceneFx(int32_t kind);
// Publishes the bindings of an instance's nodes to the render thread (its chain is posted next).
void PublishSceneFxValues(CSceneFx& instance);
