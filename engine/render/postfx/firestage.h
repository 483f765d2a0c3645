// The fire composition as a fixed graph of post effects: the fire map brightened and blurred into a
// bloom, the heat map blurred, and both with the smoke map, the frame's colour and the scene's position
// map fed into one fire effect ("VEXO_PostFXFire"). A frame with heat lets the fire effect draw into a
// target of its own and copies that over the frame (the distortion reads the frame it replaces); a frame
// without heat draws the fire effect straight into the frame.
//
// Render thread only (the fire pipeline calls it from its own frame).
#pragma once

#include <cstdint>

#include "engine/platform/containers/alignedvector.h"
#include "engine/render/pipelines/fire/firepostfx.h"

class oxGfxPostFxShader;
class oxGfxPCRenderTarget;

class oxGfxFirePostFxStage final : public oxGfxFirePostFx {
  public:
    static constexpr uint32_t kDebugOutputs = 6;
    static constexpr uint32_t kModeOff = 7;

    ~oxGfxFirePostFxStage() override;

    uint32_t Init(uint32_t mipLevels, uint8_t lowPrecision) override;
    void PrepareFrame(const float rect[4], bool hasFire, bool hasSmoke, bool hasHeat) override;
    uint32_t AfterFlush(oxGfxPCDevice* device, const void* scene, bool hasFire, bool hasSmoke, bool hasHeat,
                        oxGfxPCRenderTarget* const* firePair, oxGfxPCRenderTarget* const* smokePair,
                        oxGfxPCRenderTarget* spare) override;
    void Release() override;
    // Mode 0's list for a frame: {fire effect} for fire or smoke without heat (drawn into the frame),
    // {final output} with heat, nothing without any. The number listed.
    uint32_t SetDynamicGraph(bool hasFire, bool hasSmoke, bool hasHeat);

    bool UsesMipLevels() const { return useMips_; }
    const oxGfxAlignedVector<oxGfxPostFxShader*>& List() const { return list_; }
    oxGfxPostFxShader* BloomFilter() const { return bloomFilter_; }
    oxGfxPostFxShader* BloomBlur() const { return bloomBlur_; }
    oxGfxPostFxShader* HeatBlur() const { return heatBlur_; }
    oxGfxPostFxShader* HeatShrink() const { return heatShrink_; }
    oxGfxPostFxShader* FireEffect() const { return fire_; }
    oxGfxPostFxShader* FinalOutput() const { return final_; }
    oxGfxPostFxShader* DebugOutput(uint32_t i) const { return i < kDebugOutputs ? debug_[i] : nullptr; }
    // Frames composed, and frames whose composition failed (any thread may read them for the reports).
    uint32_t FramesComposed() const { return composed_; }
    uint32_t FramesFailed() const { return failed_; }

  private:
    uint32_t Build(uint32_t mipLevels, uint8_t lowPrecision);
    uint32_t BindMaps();
    oxGfxPostFxShader* Make(oxGfxPostFxShader*& field, uint32_t type);

    oxGfxAlignedVector<oxGfxPostFxShader*> list_;
    oxGfxPCRenderTarget* const* firePair_ = nullptr;
    oxGfxPCRenderTarget* const* smokePair_ = nullptr;
    oxGfxPCRenderTarget* spare_ = nullptr;
    oxGfxPostFxShader* bloomSource_ = nullptr;
    oxGfxPostFxShader* bloomFilter_ = nullptr;
    oxGfxPostFxShader* bloomBlur_ = nullptr;
    oxGfxPostFxShader* heatSource_ = nullptr;
    oxGfxPostFxShader* heatShrink_ = nullptr;
    oxGfxPostFxShader* heatBlur_ = nullptr;
    oxGfxPostFxShader* fire_ = nullptr;
    oxGfxPostFxShader* fireSource_ = nullptr;
    oxGfxPostFxShader* positionSource_ = nullptr;
    oxGfxPostFxShader* heatMapSource_ = nullptr;
    oxGfxPostFxShader* smokeSource_ = nullptr;
    oxGfxPostFxShader* frameSource_ = nullptr;
    oxGfxPostFxShader* scenePositionSource_ = nullptr;
    oxGfxPostFxShader* final_ = nullptr;
    oxGfxPostFxShader* debug_[kDebugOutputs] = {};
    oxGfxPostFxShader* shown_[kDebugOutputs] = {};  // what each debug output shows
    bool built_ = false;
    bool useMips_ = false;
    uint32_t composed_ = 0, failed_ = 0;
};

// The post-effect library's factory for the fire pipeline's composition.
oxGfxFirePostFx* oxGfxMakeFirePostFxStage();
