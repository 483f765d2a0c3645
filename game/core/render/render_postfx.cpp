#include "game/core/render/render_postfx.h"

#include <cstdint>

#include "engine/render/core/geometry/material.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/resources/resource.h"
#include "engine/render/postfx/catalogue.h"
#include "engine/render/postfx/manager.h"
#include "game/core/bridges/render/scene_frame_bridge.h"
#include "game/postfx/eyeclosed/eye_closed_fx.h"
#include "game/postfx/scenefx/scene_fx.h"
#include "game/postfx/screen/screen_fade_pipeline.h"
#include "game/postfx/spectral/spectral_view.h"
#include "game/world/scene/scene_manager.h"
#include "game/world/scene/scene_params.h"

namespace {

// The frame clock the luminance adaptation reads while the render thread draws a frame: the frame's game
// time, taken at the hand-over, while the render thread waits.
float s_adaptationClock = 0.0f;
float AdaptationClock() {
    return s_adaptationClock;
}

void HandOverAdaptationClock() {
    if (g_GfxGenericLib) s_adaptationClock = g_GfxGenericLib->frameTime.gameTime;
    oxGfxPostFxManager* manager = g_GfxPostFxManager;
    if (oxGfxPostFxLuminance* luminance = manager ? manager->Luminance() : nullptr)
        luminance->clock = &AdaptationClock;
}

// The hero's eyes as his spectral view left them this frame: the lids' openness, the spectral image's
// switch, the reveal and, while the view drives it, the chain's blur and blend; the render side's drawn
// flag of the last frame goes back to the view (its loop sound).
void PublishSpectralView(CEyeClosedFx* eyes) {
    CSpectralView* view = HeroSpectralView();
    if (!view) return;
    const SSpectralViewOutputs& o = view->Outputs();
    SetEyeClosedReveal(o.reveal);
    if (!eyes) return;
    eyes->SetOpenness(o.openness);
    eyes->SetActive(o.active != 0);
    if (o.driven) {
        SEyeClosedFxChain::Drive drive;
        drive.blurSampleSpread = o.blurSampleSpread;
        drive.blurPassNumber = o.blurPassNumber;
        drive.radialFallOff[0] = o.radialFallOff[0];
        drive.radialFallOff[1] = o.radialFallOff[1];
        drive.radialSpread = o.radialSpread;
        drive.radialPassNumber = o.radialPassNumber;
        drive.sourceIntensity = o.sourceIntensity;
        drive.destIntensity = o.destIntensity;
        drive.blendDest = o.blendDest;
        eyes->chain.SetDrive(drive);
    }
    view->SetSpectralDrawn(eyes->SpectralDrawn());
    // The view's "Material" is a kind-1669 bank object, which the render library makes: a resource, of
    // whatever type its record named. Only a material draws the lids; a change is handed over once (the
    // effect takes a reference each time).
    auto* lid = static_cast<oxGfxResource*>(o.lidMaterial);
    if (lid && !lid->IsType(oxGfxMaterial::kType)) lid = nullptr;
    if (lid && lid != eyes->GivenLidMaterial()) eyes->SetLidMaterial(lid);
}

}  // namespace

void RegisterGamePostEffects() {
    oxGfxRegisterPostFxLibrary();
}

void UnregisterGamePostEffects() {
    oxGfxUnregisterPostFxLibrary();
}

void HandOverPostFxFrame() {
    // The fade and movie requests of this frame reach the render side before the post chains are posted.
    if (CScreenFadePipeline* fade = g_SceneManager.overlayPipeline) fade->HandOver();
    // The eyes' openness, the spectral image's switch, the drawn flag and the reveal value.
    PublishSpectralView(g_SceneManager.eyeClosedFx);
    if (CEyeClosedFx* eyes = g_SceneManager.eyeClosedFx) eyes->HandOver();
    HandOverEyeClosedReveal();
    g_SceneFXManager.SubmitFrame();
    HandOverAdaptationClock();
}
