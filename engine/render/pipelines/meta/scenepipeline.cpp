#include "engine/render/pipelines/meta/scenepipeline.h"

#include "engine/render/core/displaylists/displaylistgroup.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/pipelines/meta/geometryview.h"
#include "engine/render/scene/instance.h"

oxGfxSceneMetaPipeline::oxGfxSceneMetaPipeline(oxGfxMetaPipeline* meta)
    : meta_(meta ? meta : new oxGfxMetaPipeline) {
    if (meta_) meta_->refCount += 1;
}

oxGfxSceneMetaPipeline::~oxGfxSceneMetaPipeline() {
    if (meta_ && --meta_->refCount < 1) delete meta_;
}

uint32_t oxGfxSceneMetaPipeline::AddInstanceCustom(oxGfxInstance* instance) {
    if (!meta_ || !instance) return 1;
    if (!instance->geometryView && instance->geometry)
        instance->geometryView = oxGfxMakeSceneGeometry(instance->geometry);
    return meta_->AddInstanceCustom(instance);
}

uint32_t oxGfxSceneMetaPipeline::RemoveInstanceCustom(oxGfxInstance* instance) {
    return meta_ ? meta_->RemoveInstanceCustom(instance) : 1;
}

uint32_t oxGfxSceneMetaPipeline::AddDisplayList(oxGfxResource* displayList) {
    if (!meta_ || !displayList || displayList->Type() != oxGfxDisplayListGroup::kType) return 1;
    return meta_->AddDisplayLists(static_cast<oxGfxDisplayListGroup*>(displayList));
}

uint32_t oxGfxSceneMetaPipeline::Render(oxGfxScene& scene, uint32_t) {
    if (!meta_) return 1;
    view_.camera = scene.ViewCamera();
    view_.viewport = {scene.viewport.x,      scene.viewport.y,    scene.viewport.width,
                      scene.viewport.height, scene.viewport.minZ, scene.viewport.maxZ};
    view_.clearFlags = scene.clearFlags;
    view_.clearAlpha = uint8_t(scene.clearColour >> 24);
    view_.clearRed = uint8_t(scene.clearColour >> 16);
    view_.clearGreen = uint8_t(scene.clearColour >> 8);
    view_.clearBlue = uint8_t(scene.clearColour);
    for (uint32_t i = 0; i < 6; ++i) {
        const oxGfxClipPlane& plane = scene.frustum.planes[i];
        view_.frustumPlanes[i] = {plane.normal.x, plane.normal.y, plane.normal.z, plane.d};
    }
    // The set is made again from the scene's instances of this frame (none removed since is left in it);
    // their marks of the last frame become the previous ones before this frame's are set.
    oxGfxVisibilitySet& visible = view_.visibility;
    visible.members.Clear();
    for (auto* node = meta_->Instances().Begin(); node != oxGfxMetaPipeline::InstanceMap::End();
         node = oxGfxMetaPipeline::InstanceMap::Next(node))
        visible.members.PushBack(node->key);
    visible.UpdateVisibilityHistory();
    // Every instance the scene shows is offered to the pipelines this frame; culling narrows it later.
    for (auto* node = meta_->Instances().Begin(); node != oxGfxMetaPipeline::InstanceMap::End();
         node = oxGfxMetaPipeline::InstanceMap::Next(node)) {
        oxGfxSceneInstance* instance = node->key;
        const bool shown = !(instance->flags & oxGfxInstance::kHidden);
        instance->visibility = (instance->visibility & ~1u) | (shown ? 1u : 0u);
        if (!shown) continue;
        instance->renderFlags |= oxGfxSceneInstance::kVisibleThisFrame;
        ++offered_;
    }
    // A pipeline with a scene filter draws only while a scene of its filter is the one drawn.
    for (oxGfxPipeline* pipeline = meta_->FirstPipeline(); pipeline; pipeline = pipeline->next)
        pipeline->currentScene = &scene;
    // The effects posted to the scene for this frame run as chains after the pipeline of their key; the
    // scene clears them once the frame is drawn.
    uint32_t chainCount = 0;
    for (const oxGfxScene::EffectGroupNode* node = scene.EffectGroups(); node && chainCount < kMaxChains;
         node = node->next) {
        if (!node->group || node->group->count == 0) continue;
        oxGfxPostFxChain& chain = chains_[chainCount];
        chain.tag = node->group->key;
        chain.effects = reinterpret_cast<void* const*>(node->group->effects);
        chain.count = node->group->count;
        chain.next = nullptr;
        if (chainCount > 0) chains_[chainCount - 1].next = &chain;
        ++chainCount;
    }
    view_.postFxChains = chainCount > 0 ? &chains_[0] : nullptr;
    return meta_->Render(view_);
}

uint32_t oxGfxSceneMetaPipeline::DisplayInstance(oxGfxResource* resource) {
    auto* instance = dynamic_cast<oxGfxInstance*>(resource);
    return meta_ && instance ? meta_->Reassign(instance) : 1;
}

uint32_t oxGfxSceneMetaPipeline::DisplayInstances(oxGfxResource* resource, oxGfxResource* replaced,
                                                  oxGfxResource* drawn) {
    auto* instance = dynamic_cast<oxGfxInstance*>(resource);
    if (!meta_ || !instance || !replaced || !drawn || replaced->Type() != oxGfxMaterial::kType ||
        drawn->Type() != oxGfxMaterial::kType)
        return 1;
    return meta_->Substitute(instance, static_cast<oxGfxMaterial*>(replaced),
                             static_cast<oxGfxMaterial*>(drawn));
}

void oxGfxSceneMetaPipeline::AddLight(oxGfxResource* light) {
    if (!meta_) return;
    for (oxGfxPipeline* pipeline = meta_->FirstPipeline(); pipeline; pipeline = pipeline->next)
        pipeline->AddLight(light);
}

void oxGfxSceneMetaPipeline::RemoveLight(oxGfxResource* light) {
    if (!meta_) return;
    for (oxGfxPipeline* pipeline = meta_->FirstPipeline(); pipeline; pipeline = pipeline->next)
        pipeline->RemoveLight(light);
}
