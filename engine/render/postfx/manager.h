// The post-effect manager ("FXMG"): creates effects by type and keeps the set it created, owns the screen
// quad every effect draws with and the luminance measurement, runs lists of effects for their owners and
// lends pooled render targets to effects. The luminance measurement ("oxGfxPostFxLuminance") brings the
// frame target down to one texel and moves a 1x1 adapted value towards it over time.
//
// Render thread, except CreateEffect and the release of effects.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/platform/containers/alignedvector.h"
#include "engine/platform/containers/tree.h"
#include "engine/platform/memory/gfxobject.h"
#include "engine/render/core/device/screenquad.h"
#include "engine/render/core/library/timer.h"
#include "engine/render/postfx/postfx.h"

class oxGfxMutex;
class oxGfxPCRenderTarget;

class oxGfxPostFxLuminance {
  public:
    static constexpr uint32_t kFormat = 29;  // two 16-bit float channels
    static constexpr float kDefaultRate = 20.0f;

    // Size of the measured frame, the two adapted targets, the shaders' names. 0, or 1 when an adapted
    // target cannot be had.
    uint32_t Init(uint32_t width, uint32_t height);
    // Gives back the adapted targets and any chain target. 0, or 1 when a step failed.
    uint32_t Term();
    // Once per frame (while the frame's request is set): measures the frame target and adapts. 0, or 1
    // with both flags left as they were.
    uint32_t Update(const oxGfxPostFxContext& context);

    // Set by the frame start; the update works only while it is set.
    void RequestUpdate() { updateRequested = 1; }
    // Adaptation starts over from the next measurement (after a device reset, or when the game asks).
    void Restart() { restart = 1; }

    // Builds the chain of targets for the frame's size (reusing none left over). 0, or 1 when a target
    // cannot be borrowed.
    uint32_t BuildChain();
    // Gives every chain target back. 0, or 1 when one was not on loan.
    uint32_t ReleaseChain();
    // The offsets of a 4x4 down-sampling pass, x index slowest.
    void ComputeOffsets(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t targetWidth,
                        uint32_t targetHeight);

    oxGfxAlignedVector<oxGfxPCRenderTarget*> chain;
    uint32_t width = 0xFFFFFFFF, height = 0xFFFFFFFF;
    uint8_t updateRequested = 0;
    uint8_t restart = 0;
    oxGfxPCRenderTarget* current = nullptr;
    oxGfxPCRenderTarget* previous = nullptr;
    float lastTime = 0.0f;
    // Written by the game's passes while they build on the main thread, read by the adaptation.
    std::atomic<float> rate{kDefaultRate};
    float offsets[32] = {};
    // The clock the adaptation reads, in seconds: the render library's timer since Init unless replaced.
    float (*clock)() = nullptr;
    // The elapsed-time value the last adaptation wrote (for the reports and the tests).
    float lastElapsedValue = 0.0f;

  private:
    uint32_t LoadShaders();
    uint32_t ComputeLuminance(oxGfxPCDevice& device, oxGfxPCTexture* source);
    uint32_t BindSource(oxGfxPCDevice& device, const oxGfxPostFxShaders& shaders, oxGfxPCTexture* source);
    void SetSamplingOffsets(oxGfxPCDevice& device, const oxGfxPostFxShaders& shaders, uint32_t count);
    uint32_t Adapt(oxGfxPCDevice& device, float elapsed);
    float Now() const;

    oxGfxTimer timer_;
    oxGfxPostFxShaders initial_, downSampling_, adaptation_;
    oxGfxHashcode colorMap_, adaptationSource_, adaptationTarget_, elapsedTime_, samplingOffsets_, uvOffset_;
    oxGfxHashcode initialName_, cheapestName_, downSamplingName_, adaptationName_;
};

class oxGfxPostFxManager final : public oxGfxTaggedObject {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("FXMG");

    oxGfxPostFxManager();
    ~oxGfxPostFxManager() override;

    // After the device exists: the screen quad, the mutex and the luminance measurement. 0, or 1 when the
    // luminance measurement failed to start.
    uint32_t Init();
    // At shutdown: the luminance, the quad, then one reference of every registered effect. 0, or 1 when
    // any step failed.
    uint32_t Term();
    bool Initialised() const { return mutex_ != nullptr; }

    // A new instance of an effect type, registered, with one reference and reset; null for a type
    // without a generator.
    oxGfxPostFxShader* CreateEffect(uint32_t type);
    void Register(oxGfxPostFxShader* effect);
    // 0, 4 for null, 8 when the effect is not registered.
    uint32_t Unregister(oxGfxPostFxShader* effect);
    bool IsRegistered(oxGfxPostFxShader* effect) const;
    uint32_t EffectCount() const { return effects_.Count(); }
    // Restores the device objects of every registered effect: 1 when any failed.
    uint32_t RestoreAll();

    // Invalidates every listed effect, then updates each in order. 0, or 1 when any update failed.
    uint32_t RenderEffects(const oxGfxPostFxContext& context, oxGfxPostFxShader* const* effects,
                           uint32_t count);
    // A pooled target of the size shift and format, on loan with a reference; null when none can be had.
    oxGfxPCRenderTarget* AcquireRenderTarget(uint32_t sizeShift, uint32_t format, uint32_t flags);
    // The same for a target of an exact size.
    oxGfxPCRenderTarget* AcquireSizedTarget(uint32_t width, uint32_t height, uint32_t format);
    // Ends a loan and drops the reference. 0, or 6 for null.
    uint32_t ReleaseRenderTarget(oxGfxPCRenderTarget* target);
    // The post passes' render states, and the pool's depth surface.
    void ResetPostFxPassStates(oxGfxPCDevice& device);
    // The frame target of the render-target pool.
    oxGfxPCRenderTarget* FrameTarget() const;
    // How many targets are on loan now.
    uint32_t TargetsOnLoan() const { return loans_; }

    oxGfxScreenQuad& Quad() { return quad_; }
    oxGfxPostFxLuminance* Luminance() const { return luminance_; }
    // Starts the adaptation over (the device-reset hook calls it).
    void RestartLuminance() {
        if (luminance_) luminance_->Restart();
    }
    // The frame start: the luminance may measure once in this frame.
    void BeginFrame() {
        if (luminance_) luminance_->RequestUpdate();
    }

  private:
    using EffectSet = oxTree<oxSetTraits<oxGfxPostFxShader*>>;

    EffectSet effects_;
    oxGfxMutex* mutex_ = nullptr;
    oxGfxScreenQuad quad_;
    oxGfxPostFxLuminance* luminance_ = nullptr;
    uint32_t loans_ = 0;
};

extern oxGfxPostFxManager* g_GfxPostFxManager;

// The frame's post-effect chain, run by the render loop after the frame's drawing; installed by the game's
// post-processing (null: none).
using oxGfxPostFxFrameChain = void (*)(oxGfxPostFxManager& manager, const oxGfxPostFxContext& context);
void oxGfxSetPostFxFrameChain(oxGfxPostFxFrameChain chain);
// The render loop's post-effect steps: the manager's start once the device exists, the frame's chain, the
// manager's end. Installed by the library's registration.
void oxGfxInstallPostFxHooks();
void oxGfxRemovePostFxHooks();
// Adaptation starts over from the next measurement (for the device-reset loop and the game).
void oxGfxPostFxRestartLuminance();

// The render states every post pass starts from: alpha test, blending, depth test and writes, stencil and
// scissor off, no culling.
void oxGfxPostFxPassStates(oxGfxPCDevice& device);
