/*
 * Supplies the shared behaviour that concrete pipelines inherit, mostly by fanning calls out to a
 * list of reference-counted children. AddChild fills that list, DispatchToChildren walks it in
 * insertion order so earlier children get first claim on a primitive, and Terminate empties it.
 * Post effects go through a global hook that stays null until it is assigned.
 */
#include "engine/render/pipelines/meta/pipeline.h"

#include "engine/render/core/resources/resource.h"
#include "engine/render/pipelines/meta/primitive.h"
#include "engine/render/pipelines/meta/viewcontext.h"

oxGfxPostFxRunner g_GfxPostFxRunner = nullptr;

uint32_t oxGfxPipeline::Init() {
    initialised = 1;
    currentScene = nullptr;
    sceneFilter.Reserve(4);
    for (oxGfxSubPipeline* child : children)
        child->Init();
    return 0;
}

uint32_t oxGfxPipeline::PostRender(oxGfxViewContext& context) {
    oxGfxPostFxChain* chain = context.FindChain(Tag());
    if (!chain || chain->count == 0 || !g_GfxPostFxRunner) return 0;
    return g_GfxPostFxRunner(*chain, context);
}

bool oxGfxPipeline::RemovePrimitive(oxGfxPipelinePrimitive* primitive) {
    RemoveFromChildren(primitive);
    return false;
}

uint32_t oxGfxPipeline::Terminate() {
    for (oxGfxSubPipeline* child : children) {
        if (--child->refCount < 1) {
            child->Terminate();
            delete child;
        }
    }
    children.Clear();
    return 0;
}

// After Init the current scene is null, so a non-empty filter without a null entry gives false
// until a scene is set.
bool oxGfxPipeline::DrawsInCurrentScene() const {
    if (sceneFilter.Count() == 0) return true;
    for (const void* scene : sceneFilter)
        if (scene == currentScene) return true;
    return false;
}

bool oxGfxPipeline::HasWork() {
    if (drawnThisFrame) return true;
    for (oxGfxSubPipeline* child : children)
        if (child->HasWork()) return true;
    return false;
}

bool oxGfxPipeline::AddChild(oxGfxSubPipeline* child) {
    // The reference is counted only once the push succeeds; a child added twice holds two,
    // matching Terminate's one drop per entry.
    if (!child || !children.PushBack(child)) return false;
    child->refCount += 1;
    return true;
}

oxGfxPipeline* oxGfxDefaultPipeline() {
    static oxGfxBasePipeline instance;
    return &instance;
}

void oxGfxTextureSlot::Set(oxGfxTextureSlot& slot, oxGfxResource* texture, uint32_t filter0, uint32_t filter1,
                           uint32_t filter2, uint32_t address0, uint32_t address1, uint32_t address2) {
    AssignGfxResource(slot.texture, texture);
    // Masking keeps an oversized value out of neighbouring fields: filters 2, 2, 1 and addresses
    // 1, 0, 0 give 2 + 16 + 64 + 512 = 594.
    slot.samplerWord = (filter0 & 7) | (filter1 & 7) << 3 | (filter2 & 7) << 6 | (address0 & 7) << 9 |
                       (address1 & 7) << 12 | (address2 & 7) << 15;
}

uint32_t oxGfxPipeline::DispatchToChildren(oxGfxPipelinePrimitive* primitive) {
    for (oxGfxSubPipeline* child : children) {
        // Only answer 0 ends the search; otherwise the handler stays unchanged.
        if (child->AddPrimitive(primitive) == kGfxPrimitiveTaken) {
            primitive->handler = child;
            return kGfxPrimitiveTaken;
        }
    }
    return kGfxPrimitiveDeclined;
}

bool oxGfxPipeline::RemoveFromChildren(oxGfxPipelinePrimitive* primitive) {
    bool released = false;
    // The |= does not short-circuit, so later children are still asked after one releases.
    for (oxGfxSubPipeline* child : children)
        released |= child->RemovePrimitive(primitive);
    return released;
}
