/*
 * Builds the node chains of the global blur, radial blur and distortion passes. Each Build creates
 * its nodes, points the scene source at Scene, binds each stage to the one before it and ends in
 * an output node that becomes Root, the node the manager posts. Scene must therefore be set before
 * Build. Creation can yield null, so each effect node is checked before its values and inputs are
 * set.
 */
#include "game/postfx/scenefx/scene_fx_blur_kinds.h"

#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/postfx/catalogue.h"
#include "engine/render/postfx/postfx.h"
#include "game/postfx/scenefx/scene_fx_blocks.h"

namespace code = oxGfxPostFxTypeCode;

// A missing library or device counts as unable to filter, which sends the blurs to format 0.
bool SceneFxCanFilterG16R16F() {
    const oxGfxGenericLib* lib = g_GfxGenericLib;
    const oxGfxPCDevice* device = lib ? lib->deviceWrapper : nullptr;
    return device && device->CanFilterG16R16F;
}

void CSceneFxGlobalBlur::Build() {
    // Overwrites the instance's own field, so later builds of this instance use 0 as well.
    if (!SceneFxCanFilterG16R16F()) SurfaceFormat = 0;
    const uint32_t f = SurfaceFormat;
    GlobalBlurSceneInput = CreateSceneFxNode(code::kSourceScene, 0, 0, 0);
    GlobalBlurNode = CreateSceneFxNode(code::kLargeBlur, f, 1, 0);
    GlobalBlurOutput = CreateSceneFxNode(code::kOutputScene, f, 0, 0);
    SetNodeScene(GlobalBlurSceneInput, Scene);
    if (GlobalBlurNode) {
        SetNodeValue(GlobalBlurNode, "PassNumber", 0, 1.0f);
        SetNodeValue(GlobalBlurNode, "KernelSize", 0, 5.0f);
        SetNodeValue(GlobalBlurNode, "blur_params1", 0, 1.0f);
        SetNodeValue(GlobalBlurNode, "blur_params1", 1, 0.0f);
        SetNodeValue(GlobalBlurNode, "KernelModel", 0, 0.0f);
        // The blur reads the scene source, which is why that node is created first.
        BindNodeInput(GlobalBlurNode, SceneFxInputs().colorMap, GlobalBlurSceneInput, 1);
    }
    ConfigureCompositeOutput(GlobalBlurOutput, 0, 1, 1, GlobalBlurNode, GlobalBlurSceneInput,
                             SceneFxFinalStage());
    // If the output node could not be made, Root is null and the manager's Post skips the pass.
    Root = GlobalBlurOutput;
}

// The image runs from the scene through size level 2 to level 3, is blurred at level 3 and is then
// combined with the untouched scene in the output.
void CSceneFxRadialBlur::Build() {
    if (!SceneFxCanFilterG16R16F()) SurfaceFormat = 0;
    const uint32_t f = SurfaceFormat;
    const SceneFxInputNames& in = SceneFxInputs();
    RadialSceneInput = CreateSceneFxNode(code::kSourceScene, 0, 0, 0);
    RadialFirstDownSample = CreateSceneFxNode(code::kDownSample, f, 2, 0);
    RadialSecondDownSample = CreateSceneFxNode(code::kDownSample, f, 3, 0);
    RadialBlurNode = CreateSceneFxNode(code::kRadialBlur, f, 3, 0);
    RadialOutput = CreateSceneFxNode(code::kOutputScene, f, 0, 0);
    SetNodeScene(RadialSceneInput, Scene);
    if (RadialFirstDownSample) BindNodeInput(RadialFirstDownSample, in.colorMap, RadialSceneInput, 1);
    // Reads the first down-sample, not the scene, so the reduction happens in two steps.
    if (RadialSecondDownSample) BindNodeInput(RadialSecondDownSample, in.colorMap, RadialFirstDownSample, 1);
    if (RadialBlurNode) {
        // Starting values: each Build creates new nodes and writes these again, so an owner's own
        // settings must be applied after the build.
        SetNodeValue(RadialBlurNode, "Alpha", 0, 1.0f);
        SetNodeValue(RadialBlurNode, "Center", 0, 0.5f);
        SetNodeValue(RadialBlurNode, "Center", 1, 0.5f);
        SetNodeValue(RadialBlurNode, "PassNumber", 0, 5.0f);
        BindNodeInput(RadialBlurNode, in.colorMap, RadialSecondDownSample, 1);
    }
    ConfigureCompositeOutput(RadialOutput, 0, 4, 5, RadialBlurNode, RadialSceneInput, SceneFxFinalStage());
    Root = RadialOutput;
}

// Unlike the two blurs, this keeps the surface format without asking whether the device can filter
// it.
void CSceneFxDistortion::Build() {
    const uint32_t f = SurfaceFormat;
    const SceneFxInputNames& in = SceneFxInputs();
    DistortionSceneInput = CreateSceneFxNode(code::kSourceScene, 0, 0, 0);
    // Both texture sources are created without a texture here; BindNodeTexture supplies it, and
    // has to do so again after a rebuild, since the nodes are then new.
    DistortionMainInput = CreateSceneFxNode(code::kSourceTexture, f, 0, 0);
    DistortionDetailInput = CreateSceneFxNode(code::kSourceTexture, f, 0, 0);
    DistortionNode = CreateSceneFxNode(code::kDistortion, f, 0, 0);
    DistortionOutput = CreateSceneFxNode(code::kOutputScene, f, 0, 0);
    SetNodeScene(DistortionSceneInput, Scene);
    if (DistortionNode) {
        // Filtered without mip levels, and wrapping: the maps tile over the screen.
        constexpr uint32_t kWrapped[6] = {2, 2, 0, 0, 0, 0};
        BindNodeInputSampled(DistortionNode, in.colorMap, DistortionSceneInput, kWrapped, 1);
        BindNodeInputSampled(DistortionNode, in.distortionMainMap, DistortionMainInput, kWrapped, 1);
        BindNodeInputSampled(DistortionNode, in.distortionDetailMap, DistortionDetailInput, kWrapped, 1);
        SetNodeValue(DistortionNode, "useMainDistortion", 0, 1.0f);
        SetNodeValue(DistortionNode, "useDetailDistortion", 0, 1.0f);
    }
    // The scene argument is null because the distortion node already reads the scene as its
    // ColorMap; the output takes only the distorted result.
    ConfigureCompositeOutput(DistortionOutput, 5, 1, 0, DistortionNode, nullptr, SceneFxFinalStage());
    Root = DistortionOutput;
}
