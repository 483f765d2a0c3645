/*
 * Supplies the steps from which the passes assemble, configure and release their node chains. A
 * node is created and described, its inputs are bound to other nodes by hashed name, and its
 * values are written either by parameter name through SetNodeValue or straight into its first
 * constant parameter. A null node is skipped by these value writers, so a pass whose node could
 * not be made still gets through its setup. Releasing also clears the caller's pointer, which
 * marks the reference as gone.
 */
#include "game/postfx/scenefx/scene_fx_blocks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/render/pipelines/meta/pipeline.h"
#include "engine/render/postfx/manager.h"
#include "engine/render/postfx/postfx.h"
#include "game/world/scene/scene_manager.h"

const SceneFxInputNames& SceneFxInputs() {
    // Filled by position, so the order must match the fields of SceneFxInputNames; a swapped pair
    // would compile and bind the wrong maps. The hashing happens on the first call only.
    static const SceneFxInputNames names = {
        oxGfxHashcode::FromString("ColorMap"),          oxGfxHashcode::FromString("ColorMap2"),
        oxGfxHashcode::FromString("LuminanceMap"),      oxGfxHashcode::FromString("BloomMap"),
        oxGfxHashcode::FromString("DepthMap"),          oxGfxHashcode::FromString("ColorLowMap"),
        oxGfxHashcode::FromString("BlurMap"),           oxGfxHashcode::FromString("BlurLowMap"),
        oxGfxHashcode::FromString("DistortionMainMap"), oxGfxHashcode::FromString("DistortionDetailMap")};
    return names;
}

uint32_t BindNodeInput(oxGfxPostFxShader* node, oxGfxHashcode name, oxGfxPostFxShader* source,
                       uint32_t valueCopy) {
    return BindNodeInputSampled(node, name, source, {2, 2, 2, 2, 2, 2}, valueCopy);
}

uint32_t BindNodeInputSampled(oxGfxPostFxShader* node, oxGfxHashcode name, oxGfxPostFxShader* source,
                              const uint32_t (&samplers)[6], uint32_t valueCopy) {
    return oxGfxPostFxStoreBinding(node, name, source, samplers, valueCopy);
}

oxGfxPostFxShader* CreateSceneFxNode(uint32_t type, uint32_t format, uint32_t sizeLevel, uint32_t third) {
    oxGfxPostFxManager* manager = g_GfxPostFxManager;
    oxGfxPostFxShader* node = manager ? manager->CreateEffect(type) : nullptr;
    // For an output node the format, sizeLevel and third arguments are ignored.
    if (node && !node->IsOutput()) node->SetOutputSpec(format, sizeLevel, third);
    return node;
}

namespace {

// The main thread's copy of a parameter's value: the passes write nothing else.
oxGfxPostFxValue* MainCopy(oxGfxPostFxParam* p) {
    return oxGfxPostFxParamValue(p, 1);
}

}  // namespace

void SetNodeScene(oxGfxPostFxShader* node, oxGfxScene* scene) {
    if (oxGfxPostFxValue* v = MainCopy(node ? node->GetParam(kGfxPostFxConstant, 0) : nullptr))
        v->scene = scene;
}

// Callers pass every value as a float, and the parameter's declared type decides what is stored.
// An element at or past kWords is refused before it could write outside the value.
bool SetNodeValue(oxGfxPostFxShader* node, const char* name, uint32_t element, float value) {
    oxGfxPostFxParam* p = node ? node->FindParam(name) : nullptr;
    oxGfxPostFxValue* v = MainCopy(p);
    if (!v || !p->desc || element >= oxGfxPostFxValue::kWords) return false;
    switch (p->desc->valueType) {
        case kGfxPostFxFloat:
            v->floats[element] = value;
            break;
        case kGfxPostFxBool: {
            // A byte: the other bytes of the word stay.
            const uint8_t byte = value != 0.0f ? 1 : 0;
            std::memcpy(&v->words[element], &byte, 1);
            break;
        }
        default: {
            // A count from data past the word's range saturates (the plain conversion is undefined there).
            int32_t word = 0;
            // The bound is 2147483648 because a float cannot hold INT32_MAX exactly. In range the
            // conversion cuts toward zero: 2.9 gives 2 and -2.9 gives -2.
            if (value >= 2147483648.0f)
                word = INT32_MAX;
            else if (value <= -2147483648.0f)
                word = INT32_MIN;
            else if (value == value)
                word = static_cast<int32_t>(value);
            v->words[element] = static_cast<uint32_t>(word);
            break;
        }
    }
    return true;
}

void ConfigureCompositeOutput(oxGfxPostFxShader* output, uint32_t blendOp, uint32_t blendSrc,
                              uint32_t blendDest, oxGfxPostFxShader* result, oxGfxPostFxShader* scene,
                              uint32_t stage) {
    if (!output) return;
    // The codes travel as floats, which hold small whole numbers exactly, so an integer parameter
    // gets the same code back.
    SetNodeValue(output, "BlendOp", 0, static_cast<float>(blendOp));
    SetNodeValue(output, "BlendSrc", 0, static_cast<float>(blendSrc));
    SetNodeValue(output, "BlendDest", 0, static_cast<float>(blendDest));
    SetNodeValue(output, "IsInterpolated", 0, 0.0f);
    SetNodeValue(output, "MergeColorize", 0, 0.0f);
    SetOutputSourceIntensity(output, 1.0f);
    SetOutputDestIntensity(output, 1.0f);
    const SceneFxInputNames& names = SceneFxInputs();
    BindNodeInput(output, names.colorMap, result, 1);
    // Without a scene, ColorMap2 is left as it is on the node.
    if (scene) BindNodeInput(output, names.colorMap2, scene, 1);
    output->PipelineStage = stage;
}

void ConfigureInPlaceFinal(oxGfxPostFxShader* node, uint32_t stage) {
    if (!node) return;
    node->SetRenderToMainTarget(1);
    node->PipelineStage = stage;
}

void ReleaseSceneFxNode(oxGfxPostFxShader*& node) {
    if (!node) return;
    oxGfxPostFxManager* manager = g_GfxPostFxManager;
    // Unregister comes first, so the manager's set no longer holds the node when the instance's
    // reference is given up.
    if (manager && manager->Unregister(node) == 0) ReleaseGfxResource(node);
    node = nullptr;
}

// Passes read this while building and store it in their final node, so a later change of
// lastAdded3D reaches a pass only when it is built again.
uint32_t SceneFxFinalStage() {
    oxGfxPipeline* last = g_SceneManager.lastAdded3D;
    return last ? last->Tag() : 0;
}

void SetLuminanceAdaptationSpeed() {
    oxGfxPostFxManager* manager = g_GfxPostFxManager;
    // This writes the manager's own luminance object, not a node of the calling pass.
    if (oxGfxPostFxLuminance* adaptation = manager ? manager->Luminance() : nullptr) adaptation->rate = 20.0f;
}

void SetOutputSourceIntensity(oxGfxPostFxShader* node, float intensity) {
    // The flag is off only at exactly 1: an intensity of 0.5 sets it to 1 and params[0] to 0.5.
    // The destination variant uses params[1], so the two do not overwrite each other.
    SetNodeValue(node, "IsIntensitySrc", 0, !(intensity == 1.0f) ? 1.0f : 0.0f);
    SetNodeValue(node, "params", 0, intensity);
}

void SetOutputDestIntensity(oxGfxPostFxShader* node, float intensity) {
    SetNodeValue(node, "IsIntensityDest", 0, !(intensity == 1.0f) ? 1.0f : 0.0f);
    SetNodeValue(node, "params", 1, intensity);
}

void SetOutputMergeColorize(oxGfxPostFxShader* node, bool merge) {
    SetNodeValue(node, "MergeColorize", 0, merge ? 1.0f : 0.0f);
}

void SetLuminanceThreshold(oxGfxPostFxShader* node, float low, float high) {
    const float span = high - low;
    const float d = span > 0.001f ? span : 0.001f;  // a NaN fails the test too
    SetNodeValue(node, "threshold_minmax", 0, -low);
    SetNodeValue(node, "threshold_minmax", 1, 1.0f / d);
}

void SetNodeParamXYZ(oxGfxPostFxShader* node, float x, float y, float z) {
    // Addresses the first constant parameter by position, not by name, so it suits nodes whose
    // vector sits there.
    oxGfxPostFxValue* v = MainCopy(node ? node->GetParam(kGfxPostFxConstant, 0) : nullptr);
    if (!v) return;
    v->floats[0] = x;
    v->floats[1] = y;
    v->floats[2] = z;
}

void BindNodeTexture(oxGfxPostFxShader* node, oxGfxPCTexture* texture) {
    oxGfxPostFxValue* v = MainCopy(node ? node->GetParam(kGfxPostFxConstant, 0) : nullptr);
    if (!v) return;
    v->texture = texture;
    std::fill(std::begin(v->samplers), std::end(v->samplers), 2u);
}
