// A render scene's pipeline: the scene's requests carried out by a meta pipeline, and the scene's frame
// drawn through it with the scene's camera, viewport and frustum.
#pragma once

#include "engine/render/pipelines/meta/metapipeline.h"
#include "engine/render/pipelines/meta/view.h"
#include "engine/render/scene/scene.h"

class oxGfxSceneMetaPipeline final : public oxGfxScenePipeline {
  public:
    // Takes one use of meta (a new one when null).
    explicit oxGfxSceneMetaPipeline(oxGfxMetaPipeline* meta = nullptr);
    ~oxGfxSceneMetaPipeline() override;

    bool Initialised() const override { return meta_ && meta_->Ready(); }
    uint32_t Init() override { return meta_ ? meta_->Init() : 1; }
    uint32_t AddInstanceCustom(oxGfxInstance* instance) override;
    uint32_t RemoveInstanceCustom(oxGfxInstance* instance) override;
    uint32_t AddDisplayList(oxGfxResource* displayList) override;
    uint32_t Render(oxGfxScene& scene, uint32_t options) override;
    void Release() override { delete this; }
    // "DIMS" 0: the instance's primitives are offered to the pipelines again; 1: the instance draws the
    // third resource (a material) in place of the second.
    uint32_t DisplayInstance(oxGfxResource* instance) override;
    uint32_t DisplayInstances(oxGfxResource* instance, oxGfxResource* replaced,
                              oxGfxResource* drawn) override;
    // Every pipeline of the meta pipeline is told of the light.
    void AddLight(oxGfxResource* light) override;
    void RemoveLight(oxGfxResource* light) override;

    oxGfxMetaPipeline* Meta() const { return meta_; }
    // Instances offered to the pipelines over the frames drawn (one per instance and frame).
    uint64_t OfferedInstances() const { return offered_; }
    const oxGfxSceneView& View() const { return view_; }

  private:
    oxGfxMetaPipeline* meta_ = nullptr;
    oxGfxSceneView view_;
    // The scene's effect groups of this frame as chains, one per pipeline tag (the group's key).
    static constexpr uint32_t kMaxChains = 16;
    oxGfxPostFxChain chains_[kMaxChains];
    uint64_t offered_ = 0;
};
