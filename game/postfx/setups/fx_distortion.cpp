// The screen distortion: the record takes its maps from a material that uses the distortion shader, holds
// one reference on each while resolved and hands them back through the render thread; the drive binds the
// maps and writes the factors into the distortion pass.
#include <atomic>

#include "engine/render/core/geometry/material.h"
#include "engine/render/core/library/messagequeue.h"
#include "engine/render/core/library/messages.h"
#include "engine/render/core/resources/resource.h"
#include "engine/render/core/textures/texture.h"
#include "engine/render/postfx/postfx.h"
#include "game/postfx/scenefx/scene_fx.h"
#include "game/postfx/scenefx/scene_fx_blocks.h"
#include "game/postfx/scenefx/scene_fx_kinds.h"
#include "game/postfx/setups/fx_entries.h"
#include "game/postfx/setups/fx_params.h"

namespace {

constexpr float kFactorEpsilon = 0.00001f;
// The distortion pass's nodes: the scene, the main input, the detail input, the distortion, the output.
constexpr uint32_t kDistortionNodes = 5;
constexpr uint32_t kMainInputNode = 1, kDetailInputNode = 2, kDistortionNode = 3;

oxGfxPCTexture* MapOf(const oxGfxMaterial& material, oxGfxHashcode name) {
    oxGfxTextureMap::Node* found = material.textures.Find(name);
    return found != oxGfxTextureMap::End() ? found->value.texture : nullptr;
}

void SetFloats(oxGfxPostFxShader* node, const char* name,
               std::initializer_list<std::pair<uint32_t, float>> values) {
    for (const auto& [element, value] : values)
        SetNodeValue(node, name, element, value);
}

}  // namespace

void ReleaseTextureOnRenderThread(oxGfxPCTexture* texture) {
    if (!texture) return;
    oxGfxMessageQueue* queue = g_GfxMessageQueue;
    // Filled before it is pushed: the render thread may take it at once.
    auto* message = queue ? static_cast<oxGfxReleaseResourcesMessage*>(
                                queue->AllocMessage(queue->MainRing(), kGfxMsgReleaseResources))
                          : nullptr;
    if (message) {
        message->objects[0] = texture;
        message->count = 1;
    }
    // Without a render thread to hand it to, nothing can be sampling it any more.
    if (!message || !queue->Push(message)) ReleaseGfxResource(texture);
}

void CFxDistortionParams::Resolve(CResourceBank* owner) {
    listOwner = owner;
    ResolveRefListBasicKinds(materials, owner);
    TakeMaps(&materials, GetFirstRefListObject(materials));
}

void CFxDistortionParams::TakeMaps(const void* marker, const void* materialObject) {
    resolved = marker;
    static const oxGfxHashcode kShader = oxGfxHashcode::FromString("VEXO_PostFx_Distortion");
    static const oxGfxHashcode kMainMap = oxGfxHashcode::FromString("MainDistortionMap");
    static const oxGfxHashcode kDetailMap = oxGfxHashcode::FromString("DetailDistortionMap");
    const auto* resource = static_cast<const oxGfxResource*>(materialObject);
    // A material still loading has neither its shader nor its textures yet.
    if (!resource || !resource->IsType(oxGfxMaterial::kType) || !resource->IsLoaded()) return;
    const auto& material = *static_cast<const oxGfxMaterial*>(resource);
    if (material.shaderName != kShader) return;
    mainMap = MapOf(material, kMainMap);
    detailMap = MapOf(material, kDetailMap);
    for (oxGfxPCTexture* map : {mainMap, detailMap})
        if (map) map->AddRef();
}

void CFxDistortionParams::RetakeMaps() {
    if (!resolved || mainMap || detailMap) return;
    // The material may not have been listed yet when the list was bound: bind it again.
    if (!GetFirstRefListObject(materials) && listOwner) ResolveRefListBasicKinds(materials, listOwner);
    TakeMaps(resolved, GetFirstRefListObject(materials));
}

void CFxDistortionParams::Clear() {
    if (resolved) {
        ReleaseTextureOnRenderThread(mainMap);
        ReleaseTextureOnRenderThread(detailMap);
        mainMap = detailMap = nullptr;
        resolved = nullptr;
    }
    UnbindRefListBasicKinds(materials);
}

void CFxDistortionParams::ReleaseRefs() {
    listOwner = nullptr;
    materials = ResourceRefList();
}

void CFxDistortionParams::Unresolve() {
    resolved = nullptr;
    materials = ResourceRefList();
}

bool DriveDistortionNodes(const CFxDistortionParams& p, oxGfxPostFxShader* mainInput,
                          oxGfxPostFxShader* detailInput, oxGfxPostFxShader* node) {
    if (!p.resolved || (!p.mainMap && !p.detailMap)) return false;
    if (!(p.MainDistortionFactor >= kFactorEpsilon) && !(p.DetailDistortionFactor >= kFactorEpsilon))
        return false;
    if (!node) return true;
    if (p.mainMap && p.MainDistortionFactor > kFactorEpsilon) {
        BindNodeTexture(mainInput, p.mainMap);
        SetFloats(node, "g_PostFxDistortFactor", {{0, p.MainDistortionFactor}, {1, p.MainDistortionFactor}});
        SetNodeValue(node, "useMainDistortion", 0, 1.0f);
    } else {
        SetNodeValue(node, "useMainDistortion", 0, 0.0f);
    }
    if (p.detailMap && p.DetailDistortionFactor > kFactorEpsilon) {
        BindNodeTexture(detailInput, p.detailMap);
        SetNodeValue(node, "useDetailDistortion", 0, 1.0f);
        SetFloats(node, "g_PostFxDistortFactor",
                  {{2, p.DetailDistortionFactor}, {3, p.DetailDistortionFactor}});
        SetFloats(node, "g_PostFxDistortDetailTranslate",
                  {{0, p.DetailTranslate0_U},
                   {1, p.DetailTranslate0_V},
                   {2, p.DetailTranslate1_U},
                   {3, p.DetailTranslate1_V}});
        SetFloats(
            node, "g_PostFxDistortDetailScale",
            {{0, p.DetailScale0_U}, {1, p.DetailScale0_V}, {2, p.DetailScale1_U}, {3, p.DetailScale1_V}});
    } else {
        SetNodeValue(node, "useDetailDistortion", 0, 0.0f);
    }
    return true;
}

void CFxDistortionEntry::Unload() {
    if (instances[0] >= 0) g_SceneFXManager.DestroyInstance(instances[0]);
    instances[0] = -1;
    stored->Unresolve();
    live->ReleaseRefs();
    owner = nullptr;
}

void CFxDistortionEntry::Drive(const CFxParams& record) {
    if (instances[0] < 0) return;
    const auto& p = static_cast<const CFxDistortionParams&>(record);
    // Without a node the record is only judged: one unusable leaves the pass as it is.
    if (!DriveDistortionNodes(p, nullptr, nullptr, nullptr)) return;
    g_SceneFXManager.EnableInstance(instances[0]);
    drivenAs = "in its own pass";
    CSceneFx* instance = g_SceneFXManager.Instance(instances[0]);
    auto* pass = instance && instance->GetKind() == kSceneFxDistortion
                     ? static_cast<CSceneFxChain<kDistortionNodes>*>(instance)
                     : nullptr;
    oxGfxPostFxShader* node = pass ? pass->nodes[kDistortionNode] : nullptr;
    if (!node) {
        g_SceneFXManager.DisableInstance(instances[0]);
        return;
    }
    DriveDistortionNodes(p, pass->nodes[kMainInputNode], pass->nodes[kDetailInputNode], node);
}
