/*
 * Builds setups whose effects start at zero, restores their saved blocks, and hands out the view
 * through which other code reaches the current and default setups.
 */
#include "game/postfx/video_setup.h"

void CVideoSetup::MakeAllEntries() {
    for (int32_t i = 0; i < kVideoEffectCount; ++i) {
        if (i == static_cast<int32_t>(EVideoEffect::RadialBlur))
            entries[i] = std::make_unique<CVideoSetupRadialBlurEntry>();
        else
            entries[i] = std::make_unique<CVideoSetupEffectEntry>();
        entries[i]->working = std::make_unique<CVideoSetupParams>();
        // Saved after the working block exists, so a later Restore brings back zeros.
        entries[i]->Save();
    }
}

void CVideoSetup::ApplyEffects(CVideoSetup& setup) {
    if (setup.pending) return;
    for (auto& entry : setup.entries)
        if (entry) entry->Restore();
}

namespace {

CVideoSetupView s_videoSetupStandIn;
CVideoSetupView* s_videoSetupView = &s_videoSetupStandIn;

}  // namespace

CVideoSetup* CVideoSetupView::DefaultSetup() {
    // Built once, on the first call, and shared by views that keep this implementation.
    static CVideoSetup* s_default = [] {
        static CVideoSetup setup;
        setup.MakeAllEntries();
        return &setup;
    }();
    return s_default;
}

void SetVideoSetupView(CVideoSetupView* view) {
    s_videoSetupView = view ? view : &s_videoSetupStandIn;
}

CVideoSetupView& VideoSetupView() {
    return *s_videoSetupView;
}
