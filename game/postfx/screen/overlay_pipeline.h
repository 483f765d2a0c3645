// Named materials and the overlay render-to-texture pipeline. At scene set-up the scene manager prepares a
// few named materials, and one material whose "ColorMap" is a 256 x 256 render texture into which a test
// pipeline draws its scene every frame (the loading-tips scene shows it on a 3-D object).
//
// The set-up runs on the main thread before the render thread draws; PrepareTarget and RenderOverlay run on
// the render thread, each frame the pipeline's scene is drawn.
#pragma once

#include <cstdint>

#include "engine/render/pipelines/testpipeline.h"

class oxGfxMetaPipeline;
class oxGfxPCTexture;
class oxGfxResource;

// Finds the material ("MAT ") of that name among the render library's resources, or makes it, and sets it
// up: no culling, the shader (the hash of "VEXO_SimpleGouraud" for 0), marked loaded. The slot takes it with
// one reference (the material it held loses one). False, with the slot emptied, when no material can be had.
bool CreateNamedMaterial(oxGfxResource*& slot, uint64_t nameHash, uint64_t shaderHash = 0);

// The test pipeline ("Test pipeline") of an overlay material: it draws its scene into a 256 x 256 target of
// its own and binds that target once as the material's "ColorMap".
class CTestPipeline final : public oxGfxGenericPipelineTest {
  public:
    static constexpr uint32_t kSize = 256;
    static constexpr uint32_t kColourMapSamplerWord = 0x52;
    // The clear colour of the overlay: bytes 80 00 00 FF in memory order.
    static constexpr uint32_t kOverlayClearColour = 0xFF000080u;

    // The caller's material slot, read when the target is bound.
    explicit CTestPipeline(oxGfxResource** materialSlot);

    // PrepareTarget, then RenderOverlay.
    uint32_t Render(oxGfxViewContext& context) override;

    // The target made ready on the device and bound as the material's "ColorMap" (sampler word 0x52): 0 the
    // one time that happens, 1 otherwise (already bound, or the device cannot make it yet).
    uint32_t PrepareTarget();
    // Draws the pass into the render texture, cleared to the overlay's colour: the base pipeline's Render
    // with a copy of the pass whose clear colour is the overlay's. The base's result.
    uint32_t RenderOverlay(oxGfxViewContext& pass);

    uint32_t width = kSize, height = kSize, format = 0;
    oxGfxPCTexture* target = nullptr;  // the render texture, once bound
    oxGfxResource** materialSlot = nullptr;
};

// The material, the test pipeline drawing into its colour map and the meta pipeline holding it.
struct COverlayMaterialSet {
    oxGfxResource* material = nullptr;
    CTestPipeline* testPipeline = nullptr;
    oxGfxMetaPipeline* metaPipeline = nullptr;
};
// The name hash CreateOverlayMaterialPipeline gives its material: the caller writes it first.
extern uint64_t g_OverlayMaterialName;
// The named material (shader "VEXO_Gouraud" for 0), a test pipeline for its slot and a meta pipeline holding
// a multipass pipeline and then the test pipeline. False when the material cannot be had (the pipelines are
// made all the same).
bool CreateOverlayMaterialPipeline(COverlayMaterialSet& set, uint64_t shaderHash = 0);
