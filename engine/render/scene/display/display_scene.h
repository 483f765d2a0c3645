// The model display scene over the real scene classes: a data object's model resource (an instance
// group, a collection or a single instance) is instantiated once per object, its instances are given the
// attachments the game asks for, and scene, shadow and release messages carry it to the render thread.
//
// Game thread only, except where a comment says otherwise.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/render/scene/display/display.h"
#include "engine/render/scene/display/display_model.h"

class oxGfxScene;

// One instance of a model as the game sees it.
class oxGfxSceneDisplayInstance final : public IDisplayInstance {
  public:
    explicit oxGfxSceneDisplayInstance(oxGfxInstance* source) : instance(source) {}

    // The geometry, or any level of a level set, is loaded.
    bool IsGeometryReady() const override;
    int32_t DetailLevelCount() const override;
    float DetailSwitchDistanceSq(int32_t level) const override;
    void SetDetailSwitchDistanceSq(int32_t level, float distanceSq) override;
    bool WorldDetailSphere(Vec4& sphere) const override;
    bool SetProgressiveMeshDetail(float detail, float maxError) override;
    bool ProgressiveMeshTriangles(uint32_t& triangles) const override;
    void AddAttachment(uint32_t tag) override;
    void RemoveAttachment(uint32_t tag) override;

    oxGfxInstance* instance;
};

// One acquired model: the resource (one reference held) and its "INST"/"ROPI" members in order. The
// display view that game objects walk (oxGfxDisplayInstance) is the same object.
class oxGfxSceneDisplayModel final : public IDisplayModel, public oxGfxDisplayInstance {
  public:
    explicit oxGfxSceneDisplayModel(oxGfxResource* acquired);
    ~oxGfxSceneDisplayModel() override = default;

    int32_t InstanceCount() const override { return static_cast<int32_t>(instances_.size()); }
    bool Holds(const oxGfxInstance* instance) const;
    IDisplayInstance* Instance(int32_t i) override {
        return i >= 0 && i < InstanceCount() ? &instances_[static_cast<size_t>(i)] : nullptr;
    }

    oxGfxResource* resource;
    oxGfxScene* scene = nullptr;  // where PostSceneAdd put it

  private:
    std::vector<oxGfxSceneDisplayInstance> instances_;
    std::vector<oxGfxInstance*> subs_;
};

class oxGfxSceneDisplay final : public IDisplayScene {
  public:
    ~oxGfxSceneDisplay() override;

    // A copy of an instance group (hierarchy cloned, instances placed on the clones), of a single instance,
    // or a new collection of copies of a collection's instances. Null for anything else or when the render
    // library is down.
    IDisplayModel* AcquireModelInstance(void* modelResource) override;
    // Null scene: the game's 3-D scene ("__3DScene__").
    void PostSceneAdd(IDisplayModel* model, void* scene) override;
    void PostSceneMessage(uint32_t operation, IDisplayModel* model, IDisplayInstance* instance) override;
    void PostShadowMessage(uint32_t operation, IDisplayModel* model) override;
    void PostInstanceMessage(uint32_t operation, oxGfxInstance* instance) override;
    // The render thread drops the model's reference ("RRMS"); the game-side view goes at once.
    void ReleaseModelInstance(IDisplayModel* model) override;
    oxGfxDisplayInstance* DisplayOf(IDisplayModel* model) override;
    IDisplayModel* ModelOf(oxGfxDisplayInstance* display) override;

    // Attachments taken off an instance stay alive until the render thread can no longer be reading them:
    // two frame hand-overs later. Frees those that are due (all of them with force).
    void FreeRetiredAttachments(bool force);
    static void Retire(oxGfxAttachment* attachment);
    static size_t RetiredCount();
    uint32_t Posted(uint32_t op) const { return op < 8 ? posted_[op] : 0; }

  private:
    uint32_t posted_[8] = {};
};

// The library's display scene, installed as the game's by the scene library's registration.
oxGfxSceneDisplay& oxGfxTheSceneDisplay();
void oxGfxInstallSceneDisplay();
