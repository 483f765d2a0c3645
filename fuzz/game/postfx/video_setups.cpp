// Fuzzes the reader of the video setups' data trees: any data tree read as a video setup's node. Every
// entry the setup keeps holds usable values: its bloom and star thresholds, spreads and alphas are finite
// and within a level's reach, whatever the tree holds.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/object_data_fuzz.h"
#include "game/postfx/setups/fx_entries.h"
#include "game/postfx/setups/video_setups.h"

namespace {

// What the passes need of a loaded entry: each key within its bound is refused at load beyond it, and what
// the entry derives from several keys (a threshold plus a range) stays a finite number.
void CheckUsable(float value) {
    if (!std::isfinite(value)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image;
    zorva::fuzz::ArenaBanks banks;
    const oxXMBNode tree = zorva::fuzz::TreeOf(image, data, size);
    CVideoSetup setup;
    setup.Load(nullptr, tree);
    if (const CFxEntry* bloom = setup.Entry(static_cast<int32_t>(EVideoEffectType::Bloom))) {
        const auto& p = static_cast<const CFxBloomParams&>(*bloom->live);
        for (float value : {p.LuminanceStartBloom, p.LuminanceFullBloom, p.AlphaFix, p.Spread})
            CheckUsable(value);
    }
    if (const CFxEntry* star = setup.Entry(static_cast<int32_t>(EVideoEffectType::Star))) {
        const auto& p = static_cast<const CFxStarParams&>(*star->live);
        for (float value : {p.BrightPassLow, p.BrightPassHigh, p.Attenuation})
            CheckUsable(value);
    }
    setup.DestroyEntries();
    return 0;
}
