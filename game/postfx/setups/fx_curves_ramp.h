// The texture that shows a curves record's own ramp. The main thread hands it the ramp's entries; the
// render thread copies the latest into a ramp texture and uploads it when the curves pass binds its
// "RampMap". When the texture cannot be made or filled, the render thread says so once and the pass, given
// no ramp, is skipped: the picture keeps its colours, as the identity ramp would leave them. It tries
// again at each later bind.
#pragma once

#include <mutex>

#include "engine/render/core/textures/ramptexture.h"
#include "engine/render/postfx/postfx.h"
#include "game/postfx/setups/fx_params.h"

class CCurvesRampTexture final : public oxGfxPostFxRampSource {
  public:
    ~CCurvesRampTexture() = default;

    // Main thread: the entries to show from the next bind on.
    void Publish(const CFxCurvesParams::Ramp& ramp);
    // Render thread: the texture holding the latest entries, uploaded first when they changed; the last
    // texture uploaded (null before the first) when this upload fails.
    oxGfxPCTexture* GetTexture() override;

  private:
    std::mutex lock_;
    CFxCurvesParams::Ramp pending_{};
    bool first_ = true;
    bool dirty_ = false;
    bool reported_ = false;  // the failure has been logged
    oxGfxRampTexture texture_;
};
