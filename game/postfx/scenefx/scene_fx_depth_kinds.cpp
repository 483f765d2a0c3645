/*
 * Builds the node chains of fog and the two depth-of-field kinds, and repacks a depth-of-field
 * node's depth terms each time SetDofDepthValue writes one of its values. A Build creates all its
 * nodes first, points the scene and position sources at the instance's Scene, then wires each
 * later node to the ones it reads and leaves the last one in Root. That last node also draws the
 * result, configured in place at the particles stage, so these chains have no separate output
 * node.
 */
#include "game/postfx/scenefx/scene_fx_depth_kinds.h"

#include "engine/platform/fourcc.h"
#include "engine/render/postfx/catalogue.h"
#include "engine/render/postfx/postfx.h"
#include "game/postfx/scenefx/scene_fx_blocks.h"

namespace code = oxGfxPostFxTypeCode;

namespace {

// Depth and scene read point-filtered and clamped where the depth nodes sample them.
constexpr uint32_t kPointClamped[6] = {1, 1, 1, 2, 2, 2};

// The blur both depth-of-field kinds start with: one pass of kernel 5 at full spread.
void SetDofBlur(oxGfxPostFxShader* blur) {
    SetNodeValue(blur, "SampleSpread", 0, 1.0f);
    SetNodeValue(blur, "KernelSize", 0, 5.0f);
    SetNodeValue(blur, "PassNumber", 0, 1.0f);
    SetNodeValue(blur, "blur_params1", 0, 1.0f);
    SetNodeValue(blur, "blur_params1", 1, 1.0f);
    SetNodeValue(blur, "KernelModel", 0, 0.0f);
}

}  // namespace

uint32_t SceneFxParticlesStage() {
    return MemoryOrderFourCC("PPAR");
}

// The type is looked at only after the write has succeeded, so a value the node lacks leaves the
// packed terms as they were. Any type other than kDofCheap takes the plain packing, so the caller
// must pass a depth-of-field node.
bool SetDofDepthValue(oxGfxPostFxShader* node, const char* name, float value) {
    if (!SetNodeValue(node, name, 0, value)) return false;
    if (node->Type() == code::kDofCheap)
        PackDofParamsScaled(*node, 1);
    else
        PackDofParams(*node, 1);
    return true;
}

void CSceneFxFog::Build() {
    const SceneFxInputNames& in = SceneFxInputs();
    const uint32_t f = SurfaceFormat;
    FogDepthInput = CreateSceneFxNode(code::kSourcePosition, f, 0, 0);
    FogSceneInput = CreateSceneFxNode(code::kSourceScene, f, 0, 0);
    FogNode = CreateSceneFxNode(code::kFog, f, 0, 0);
    SetNodeScene(FogDepthInput, Scene);
    SetNodeScene(FogSceneInput, Scene);
    if (FogNode) {
        SetNodeValue(FogNode, "AttenuationType", 0, 0.0f);
        const float colour[4] = {1.0f, 0.2f, 0.2f, 0.5f};
        for (uint32_t i = 0; i < 4; ++i)
            SetNodeValue(FogNode, "FogColor", i, colour[i]);
        // Elements 2 and 3 are written before 0 and 1; the vector ends as (20, 70, 1, 100).
        SetNodeValue(FogNode, "FogParams", 2, 1.0f);
        SetNodeValue(FogNode, "FogParams", 3, 100.0f);
        SetNodeValue(FogNode, "FogParams", 0, 20.0f);
        SetNodeValue(FogNode, "FogParams", 1, 70.0f);
        BindNodeInputSampled(FogNode, in.colorMap, FogSceneInput, kPointClamped, 1);
        BindNodeInputSampled(FogNode, in.depthMap, FogDepthInput, kPointClamped, 1);
        ConfigureInPlaceFinal(FogNode, SceneFxParticlesStage());
    }
    Root = FogNode;
}

// Two branches meet in DofFinal: the scene with its blurred copy, and the blur amount worked out
// from depth with its own blurred copy. Both blur-amount nodes use format 29 whatever
// SurfaceFormat is, while the scene blur and the final node follow SurfaceFormat.
void CSceneFxDof::Build() {
    const SceneFxInputNames& in = SceneFxInputs();
    const uint32_t f = SurfaceFormat;
    DofSceneInput = CreateSceneFxNode(code::kSourceScene, 0, 0, 0);
    DofDepthInput = CreateSceneFxNode(code::kSourcePosition, 0, 0, 0);
    DofBlurAmount = CreateSceneFxNode(code::kDof, 29, 0, 0);
    DofBlurAmountBlur = CreateSceneFxNode(code::kLargeBlur, 29, 1, 0);
    DofSceneBlur = CreateSceneFxNode(code::kLargeBlur, f, 1, 0);
    DofFinal = CreateSceneFxNode(code::kDofFinal, f, 0, 0);
    SetNodeScene(DofSceneInput, Scene);
    SetNodeScene(DofDepthInput, Scene);
    if (DofBlurAmount) {
        // Each call packs the depth terms again, so the first two packings still use an older Near
        // or Far; only after the Far line do the terms rest on 1.0, 0.1 and 150 together.
        SetDofDepthValue(DofBlurAmount, "dof_params_depth", 1.0f);
        SetDofDepthValue(DofBlurAmount, "Near", 0.1f);
        SetDofDepthValue(DofBlurAmount, "Far", 150.0f);
        BindNodeInput(DofBlurAmount, in.depthMap, DofDepthInput, 1);
    }
    if (DofBlurAmountBlur) {
        SetDofBlur(DofBlurAmountBlur);
        BindNodeInput(DofBlurAmountBlur, in.colorMap, DofBlurAmount, 1);
    }
    if (DofSceneBlur) {
        SetDofBlur(DofSceneBlur);
        BindNodeInput(DofSceneBlur, in.colorMap, DofSceneInput, 1);
    }
    if (DofFinal) {
        BindNodeInputSampled(DofFinal, in.colorMap, DofSceneInput, kPointClamped, 1);
        BindNodeInputSampled(DofFinal, in.colorLowMap, DofSceneBlur, kPointClamped, 1);
        BindNodeInputSampled(DofFinal, in.blurMap, DofBlurAmount, kPointClamped, 1);
        BindNodeInputSampled(DofFinal, in.blurLowMap, DofBlurAmountBlur, kPointClamped, 1);
        SetNodeValue(DofFinal, "usePoisson", 0, 1.0f);
        SetNodeValue(DofFinal, "Alpha", 0, 1.0f);
        ConfigureInPlaceFinal(DofFinal, SceneFxParticlesStage());
    }
    Root = DofFinal;
}

// Replaces the base loop so that the scene blur, nodes[3], goes before the blur-amount blur,
// nodes[2]. The list holds the addresses of the array slots behind the named references, so
// ReleaseNode works on the slot and not on a copy. A node added to the class must be added here
// too, or this Teardown passes it by.
void CSceneFxDof::Teardown() {
    for (oxGfxPostFxShader** node :
         {&DofSceneInput, &DofDepthInput, &DofSceneBlur, &DofBlurAmountBlur, &DofBlurAmount, &DofFinal})
        ReleaseNode(*node);
    Root = nullptr;
}

// One line of scene, reduced copy and blur feeds DofCheapNode, which also reads the sharp scene
// and the depth.
void CSceneFxDofCheap::Build() {
    const SceneFxInputNames& in = SceneFxInputs();
    DofCheapSceneInput = CreateSceneFxNode(code::kSourceScene, 0, 0, 0);
    DofCheapDepthInput = CreateSceneFxNode(code::kSourcePosition, 0, 0, 0);
    // The reduced copies keep the default format whatever the main target's is.
    DofCheapDownSample = CreateSceneFxNode(code::kDownSample, 0, 2, 0);
    DofCheapBlur = CreateSceneFxNode(code::kBlur, 0, 2, 0);
    DofCheapNode = CreateSceneFxNode(code::kDofCheap, SurfaceFormat, 0, 0);
    SetNodeScene(DofCheapSceneInput, Scene);
    SetNodeScene(DofCheapDepthInput, Scene);
    if (DofCheapDownSample) {
        BindNodeInput(DofCheapDownSample, in.colorMap, DofCheapSceneInput, 1);
        DofCheapDownSample->OutputMode = 0;
        DofCheapDownSample->DownSampleFlag = 1;
    }
    if (DofCheapBlur) {
        SetDofBlur(DofCheapBlur);
        BindNodeInput(DofCheapBlur, in.colorMap, DofCheapDownSample, 1);
        DofCheapBlur->OutputMode = 0;
    }
    if (DofCheapNode) {
        BindNodeInput(DofCheapNode, in.colorMap, DofCheapSceneInput, 1);
        BindNodeInput(DofCheapNode, in.colorLowMap, DofCheapBlur, 1);
        BindNodeInput(DofCheapNode, in.depthMap, DofCheapDepthInput, 1);
        // This node's type is kDofCheap, so each of these four calls ends in the scaled packing;
        // Alpha goes through the same helper and repacks as well.
        SetDofDepthValue(DofCheapNode, "dof_params_depth", 1.0f);
        SetDofDepthValue(DofCheapNode, "Near", 0.1f);
        SetDofDepthValue(DofCheapNode, "Far", 150.0f);
        SetDofDepthValue(DofCheapNode, "Alpha", 1.0f);
        ConfigureInPlaceFinal(DofCheapNode, SceneFxParticlesStage());
    }
    Root = DofCheapNode;
}
