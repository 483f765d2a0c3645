// The colour curves: four curves sampled into a 256-entry ramp, ramps blended entry by entry during a change
// of setup, and the curves pass pointed at the blended ramp, which the render thread uploads into a ramp
// texture when it binds the pass.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/records/hashcode.h"
#include "engine/render/postfx/postfx.h"
#include "game/core/debug/debug_draw.h"
#include "game/objects/motions/curve.h"
#include "game/postfx/scenefx/scene_fx.h"
#include "game/postfx/scenefx/scene_fx_kinds.h"
#include "game/postfx/setups/fx_curves_ramp.h"
#include "game/postfx/setups/fx_entries.h"
#include "game/postfx/setups/fx_params.h"

// Only stores the entries under the lock; the texture itself is touched in GetTexture, on the
// render thread.
void CCurvesRampTexture::Publish(const CFxCurvesParams::Ramp& ramp) {
    std::lock_guard<std::mutex> hold(lock_);
    // An unchanged ramp costs no new upload. The first one must pass even if it equals the
    // zero-filled pending_, or no texture would ever be made for it.
    if (pending_ == ramp && !first_) return;
    pending_ = ramp;
    first_ = false;
    dirty_ = true;
}

// The lock is held through the upload, so Publish cannot change the entries halfway through the
// copy.
oxGfxPCTexture* CCurvesRampTexture::GetTexture() {
    std::lock_guard<std::mutex> hold(lock_);
    if (!dirty_) return texture_.GetCurrentTexture();
    uint32_t* entries = nullptr;
    // The calls report success with 0 and run in this order: the size must be set before there is
    // an entry pointer to fill.
    if (texture_.SetSize(CFxCurvesParams::kRampEntries) == 0 && texture_.GetValuePointer(&entries, 0) == 0 &&
        entries) {
        std::memcpy(entries, pending_.data(), sizeof(pending_));
        if (texture_.Upload() == 0) {
            // Cleared only after a successful upload, so any failure above leaves the ramp dirty
            // and the next bind tries again.
            dirty_ = false;
            return texture_.GetCurrentTexture();
        }
    }
    // Never reset, so repeated failures of this object are logged once.
    if (!reported_) {
        reported_ = true;
        oxGfxLogPrintf(
            kGfxLogError,
            "CCurvesRampTexture::GetTexture() - the colour curves' ramp texture of %u entries could "
            "not be made: %s",
            CFxCurvesParams::kRampEntries,
            texture_.GetCurrentTexture() ? "the curves pass keeps its last ramp"
                                         : "the curves pass is skipped and the picture keeps its colours");
    }
    return texture_.GetCurrentTexture();
}

namespace {

constexpr uint32_t kIdentityStep = 0x01010101u;  // (i, i, i, i) = i * this

// The entry's byte of channel k.
float ByteOf(uint32_t entry, int k) {
    return static_cast<float>((entry >> (8 * k)) & 0xFFu);
}

// Blends each byte on its own and drops the fraction: 10 and 21 at t = 0.5 give 15.5, stored as
// 15. Working on the whole word would let one channel carry into the next.
uint32_t Mix(uint32_t a, uint32_t b, float t) {
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
        const float v = ByteOf(a, k) * (1.0f - t) + ByteOf(b, k) * t;
        out |= (static_cast<uint32_t>(static_cast<int32_t>(v)) & 0xFFu) << (8 * k);
    }
    return out;
}

void GameDebugLine2D(float x0, float y0, float x1, float y1, uint32_t colour) {
    DrawDebugLine2D({x0, y0, 0.0f, 1.0f}, {x1, y1, 0.0f, 1.0f}, colour);
}

}  // namespace

// A replaceable hook: DrawDebugText draws through this pointer and draws no lines when it is null.
void (*g_FxDebugLine2D)(float, float, float, float, uint32_t) = &GameDebugLine2D;

CFxCurvesParams::CFxCurvesParams() {
    FillCurvesRamp();
}

CFxCurvesParams::~CFxCurvesParams() {
    delete ownTexture_;
}

CFxCurvesParams::CFxCurvesParams(const CFxCurvesParams& other) : CFxParams(other) {
    *this = other;
}

// ownTexture_ is deliberately not copied. Each record deletes its own in the destructor, so
// sharing the pointer would delete it twice; the copy makes a texture when it first publishes.
CFxCurvesParams& CFxCurvesParams::operator=(const CFxCurvesParams& other) {
    if (this == &other) return *this;
    CFxParams::operator=(other);
    std::copy(std::begin(other.curveIds), std::end(other.curveIds), std::begin(curveIds));
    std::copy(std::begin(other.curves), std::end(other.curves), std::begin(curves));
    ownAllocated = other.ownAllocated;
    ownRamp = other.ownRamp;
    builtRamp = other.builtRamp;
    rampBuilt = other.rampBuilt;
    return *this;
}

void CFxCurvesParams::BuildCurvesRamp() {
    builtRamp.fill(0);
    FillCurvesRamp();
    rampBuilt = true;
}

// Replaces one byte per channel and keeps the other three, so the four passes together rewrite
// each entry completely. A channel without a curve uses y = x.
void CFxCurvesParams::FillCurvesRamp() {
    // Red into byte 2, Green 1, Blue 0, the master curve 3; the curves are held RGB, Red, Green, Blue.
    constexpr struct { int curve, byte; } kChannels[4] = {{1, 2}, {2, 1}, {3, 0}, {0, 3}};
    for (const auto& channel : kChannels) {
        const auto* curve = static_cast<const CCurve*>(curves[channel.curve]);
        const uint32_t shift = 8u * static_cast<uint32_t>(channel.byte);
        for (uint32_t i = 0; i < kRampEntries; ++i) {
            // The factor is 1/256, so x runs from 0 to 255/256 and never reaches 1. Entry 128
            // samples x = 0.5; a curve value of 0.5 there gives 127.5, stored as 127.
            const float x = static_cast<float>(i) * 0.00390625f;
            const float y = curve ? curve->EvaluateAt(x) : x;
            // A curve leaving [0, 1] is held at the nearest colour rather than wrapping to a wrong one.
            const float scaled = std::trunc(y * 255.0f);
            // The limits are tested before the cast, since converting a negative or too large
            // float to an unsigned integer is undefined. A y of 1.2 gives 255 and -0.1 gives 0; a
            // NaN fails both comparisons and also gives 0.
            const uint32_t value = scaled >= 255.0f ? 255u
                                   : scaled > 0.0f  ? static_cast<uint32_t>(scaled)
                                                    : 0u;
            builtRamp[i] = (builtRamp[i] & ~(0xFFu << shift)) | value << shift;
        }
    }
}

// A null record on either side stands for the identity ramp, so a change can fade the curves in
// from nothing or out to nothing.
void CFxCurvesParams::Blend(const CFxParams* fromRecord, const CFxParams* toRecord, float t,
                            bool fromSnapshot) {
    const auto* from = static_cast<const CFxCurvesParams*>(fromRecord);
    const auto* to = static_cast<const CFxCurvesParams*>(toRecord);
    Ramp blended;
    // A negative t means no mixing: the target's built ramp is taken whole, or the source's when
    // there is no target.
    if (t < 0.0f) {
        const CFxCurvesParams* source = to ? to : from;
        for (uint32_t i = 0; i < kRampEntries; ++i)
            blended[i] = source ? source->builtRamp[i] : i * kIdentityStep;
    } else {
        for (uint32_t i = 0; i < kRampEntries; ++i) {
            // A snapshot contributes ownRamp, the result of an earlier Blend, so a change that
            // interrupts another starts from the mixed ramp and not from the record's own curves.
            const uint32_t a = !from          ? i * kIdentityStep
                               : fromSnapshot ? from->ownRamp[i]
                                              : from->builtRamp[i];
            const uint32_t b = to ? to->builtRamp[i] : i * kIdentityStep;
            blended[i] = Mix(a, b, t);
        }
    }
    if (const CFxParams* source = to ? toRecord : fromRecord) {
        const uint32_t keptFlags = flags;
        CopyFrom(*source);
        flags = keptFlags;
    }
    // Stored after CopyFrom, because assigning a curves record brings along its ownRamp and
    // ownAllocated, which would replace the blend.
    ownRamp = blended;
    ownAllocated = 1;
}

// The texture object is created on first use and stays owned by this record, so the returned
// pointer is good only as long as the record lives.
CCurvesRampTexture* CFxCurvesParams::PublishOwnRamp() const {
    if (!ownTexture_) ownTexture_ = new CCurvesRampTexture;
    ownTexture_->Publish(ownRamp);
    return ownTexture_;
}

void CFxCurvesParams::DrawDebugText(int32_t x, int32_t y) const {
    CFxParams::DrawDebugText(x, y);
    if (!g_FxDebugLine2D) return;
    constexpr uint32_t kWhite = 0xFFFFFFFFu;
    g_FxDebugLine2D(0.1f, 0.9f, 0.1f, 0.4f, kWhite);
    g_FxDebugLine2D(0.1f, 0.9f, 0.4f, 0.9f, kWhite);
    g_FxDebugLine2D(0.1f, 0.4f, 0.4f, 0.4f, kWhite);
    g_FxDebugLine2D(0.4f, 0.9f, 0.4f, 0.4f, kWhite);
    // Before the first Blend there is no own ramp to plot, and only the frame is drawn.
    if (!ownAllocated) return;
    // Byte 2 red, 1 green, 0 blue, 3 white.
    constexpr struct {
        int byte;
        uint32_t colour;
    } kChannels[4] = {{2, 0xFFFF0000u}, {1, 0xFF00FF00u}, {0, 0xFF0000FFu}, {3, kWhite}};
    constexpr uint32_t n = kRampEntries;
    for (const auto& channel : kChannels) {
        float previousX = 0.0f, previousY = 0.0f;
        for (uint32_t j = 0; j <= 63; ++j) {
            // The factor is 1/63, so the 64 points span s from 0 to 1, which the next line maps to
            // x from 0.1 to 0.4.
            const float s = static_cast<float>(j) * 0.015873017f;
            const float px = (1.0f - s) * 0.1f + s * 0.4f;
            const uint32_t k =
                j == 0 ? 0u : std::min(static_cast<uint32_t>((s + 0.01f) * static_cast<float>(n - 1)), n - 1);
            // Screen y grows downwards: byte 0 lies on the frame's bottom edge at 0.9, and 255 is
            // raised by 0.5 to the top edge at 0.4.
            const float py = 0.9f + ByteOf(ownRamp[k], channel.byte) * 0.003921569f * -0.49999997f;
            // The first point has no predecessor, so 64 points make 63 segments.
            if (j > 0) g_FxDebugLine2D(previousX, previousY, px, py, channel.colour);
            previousX = px;
            previousY = py;
        }
    }
}

void CFxCurvesEntry::Drive(const CFxParams& record) {
    // A negative index means the entry has no instance to drive.
    if (instances[0] < 0) return;
    g_SceneFXManager.EnableInstance(instances[0]);
    drivenAs = "in its own pass";
    CSceneFx* instance = g_SceneFXManager.Instance(instances[0]);
    // The kind is checked first because the static_cast below does not verify it.
    if (!instance || instance->GetKind() != kSceneFxCurves) return;
    oxGfxPostFxShader* node = static_cast<CSceneFxCurves*>(instance)->CurvesNode;
    static const oxGfxHashcode kRampMap = oxGfxHashcode::FromString("RampMap");
    oxGfxPostFxParam* param = node ? node->FindParameter(kRampMap) : nullptr;
    // The main thread's copy: the chain publishes it to the render thread at the hand-over.
    oxGfxPostFxValue* value = oxGfxPostFxParamValue(param, 1);
    if (!value) return;
    // Only the pointer to the ramp source is stored here; the upload waits until the render thread
    // calls GetTexture.
    value->ramp = static_cast<const CFxCurvesParams&>(record).PublishOwnRamp();
    std::fill(std::begin(value->samplers), std::end(value->samplers), 2u);
}
