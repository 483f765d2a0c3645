/*
 * Runs the hero's eye-closing view each frame, from the held input through lids, reveal, glow and
 * sound to the values the eye-closed effect draws with. Load fills the tuning, Init finds sounds
 * and curves by id and sorts the keys, and from then on Update runs before PostUpdate, which turns
 * the eyes record into the outputs. Update picks a spectrometer key, steps a four-state machine
 * and shares one timer between the reveal and disappear delays. The effect's spectralDrawn report
 * feeds back into the loop volume.
 */
#include "game/postfx/spectral/spectral_view.h"

#include <algorithm>
#include <cmath>

#include "engine/platform/contract.h"
#include "engine/platform/oxlib.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/core/progress/progress_state.h"
#include "game/objects/registry/object_host.h"
#include "game/postfx/setups/video_setups.h"

namespace {

SpectralViewFinders s_finders;
CSpectralView* s_heroView = nullptr;

SSpectrometerKey ReadKey(const oxXMBNode& node) {
    SSpectrometerKey key;
    key.spectroMeterValue = XmbReadFloat(node, "SpectroMeterValue", 0.0f);
    key.delayBeforeReveal = XmbReadFloat(node, "DelayBeforeReveal", 0.0f);
    key.timeToReveal = XmbReadFloat(node, "TimeToReveal", 0.1f);
    key.delayBeforeDisappear = XmbReadFloat(node, "DelayBeforeDisappear", 0.0f);
    key.timeToDisappear = XmbReadFloat(node, "TimetoDisappear", 0.0f);
    return key;
}

float Clamp01(float v) {
    return std::min(1.0f, std::max(0.0f, v));
}

}  // namespace

// Init is where the finders are consulted, so they have to be set before it; a later change does
// not reach sounds or curves already found.
void SetSpectralViewFinders(const SpectralViewFinders& finders) {
    ZORVA_ASSERT_MAIN_THREAD();
    s_finders = finders;
}

CSpectralView* HeroSpectralView() {
    return s_heroView;
}

float SpectroMeterValue() {
    return g_ProgressState.spectrometerLevel;
}

void SetSpectroMeterValue(float value) {
    // NaN and negative values both leave the meter at 0.
    g_ProgressState.spectrometerLevel = value > 0.0f ? value : 0.0f;
}

void CSpectralViewParams::Read(const oxXMBNode& node) {
    mode = XmbReadInt(node, "Mode", 2);
    timeToClose = XmbReadFloat(node, "timetoclose", 0.5f);
    timeToOpen = XmbReadFloat(node, "timetoopen", 0.5f);
    glowTimeToAppear = XmbReadFloat(node, "glowtimetoappear", 1.0f);
    glowTimeToDisappear = XmbReadFloat(node, "glowtimetodisappear", 1.0f);
    glowMinimalClamping = XmbReadFloat(node, "glowminimalclamping", -1.0f);
    glowMaximalClamping = XmbReadFloat(node, "glowmaximalclamping", 2.0f);
    blurPassCount = XmbReadInt(node, "BlurPassCount", 1);
    blurMinSpread = XmbReadFloat(node, "BlurMinSpread", 0.5f);
    blurMaxSpread = XmbReadFloat(node, "BlurMaxSpread", 1.2f);
    pulseFrequency = XmbReadFloat(node, "PulseFrequency", 1.0f);
    radialPassCount = XmbReadInt(node, "RadialPassCount", 4);
    radialMinSpread = XmbReadFloat(node, "RadialMinSpread", 0.1f);
    radialMaxSpread = XmbReadFloat(node, "RadialMaxSpread", 0.2f);
    blurredBlendFactor = XmbReadFloat(node, "BlurredBlendFactor", 2.0f);
    unblurredBlendFactor = XmbReadFloat(node, "UnblurredBlendFactor", 1.0f);
    spectralRevealSoundLoop = ReadPropertyU64(node, "SpectralRevealSoundLoop");
    spectralFullRevealSound = ReadPropertyU64(node, "SpectralFullRevealSound");
    fullRevealSoundStart = XmbReadFloat(node, "FullRevealSoundStart", 1.0f);
    soundVolumeFactorEyesOpened = XmbReadFloat(node, "SoundVolumeFactorEyesOpened", 0.5f);
    revealToVolume = ReadPropertyU64(node, "RevealToVolume");
    revealToPitch = ReadPropertyU64(node, "RevealToPitch");
    // Cleared first so that a second Load replaces the keys instead of appending. Refilling also
    // invalidates currentKey_, which points into this vector; Update selects a key again before
    // using it.
    keys.clear();
    const oxXMBNode array = node.GetChildByName("SpectrometerKeys");
    // A missing or non-array element gives no keys, and the view then reveals and hides at once.
    const int32_t count = array.IsArray() ? array.GetArraySize() : 0;
    keys.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        keys.push_back(ReadKey(array.GetArrayItem(i)));
}

float SSpectralCurve::Evaluate(float x) const {
    const CurvePoint* p = points;
    x = std::min(std::max(x, p[0].x), p[kPoints - 1].x);
    int32_t i = 0;
    // The first segment that contains x wins, so an x on an inner point is taken as the end of the
    // segment to its left.
    for (int32_t k = 0; k < kPoints - 1; ++k)
        if (p[k].x <= x && x <= p[k + 1].x) {
            i = k;
            break;
        }
    const float span = p[i + 1].x - p[i].x;
    if (span == 0.0f) return p[i].y;  // coincident points: no slope to follow
    // Between (0.5, 0.2) and (1.0, 0.8), x = 0.75 gives 0.2 + 0.6 * 0.25 / 0.5 = 0.5.
    return p[i].y + (p[i + 1].y - p[i].y) * (x - p[i].x) / span;
}

CSpectralView::CSpectralView() {
    eyes_.mode = params.mode;
    eyes_.glowMinimum = params.glowMinimalClamping;
    eyes_.glowMaximum = params.glowMaximalClamping;
}

CSpectralView::~CSpectralView() {
    // Cleared only when it names this view, so destroying an old view leaves a newer one
    // registered.
    if (s_heroView == this) s_heroView = nullptr;
}

void CSpectralView::Load(CResourceBank* bank, const oxXMBNode& node) {
    params.Read(node);
    // The record holds its own mode because scripts can switch it there; Update and PostUpdate go
    // by the record, not by params.
    eyes_.mode = params.mode;
    eyes_.glowMinimum = params.glowMinimalClamping;
    eyes_.glowMaximum = params.glowMaximalClamping;
    ReadResourceRefList(material_, bank, node.GetChildByName("Material"));
}

void CSpectralView::Init(CResourceBank* bank, ISpectralViewHero* hero) {
    ZORVA_ASSERT_MAIN_THREAD();
    bank_ = bank;
    hero_ = hero;
    // 1. Sounds, curves and the lid material.
    const auto findSound = [bank](uint64_t id) -> ISpectralSound* {
        return id && s_finders.sound ? s_finders.sound(id, bank) : nullptr;
    };
    fullRevealSound_ = findSound(params.spectralFullRevealSound);
    loopSound_ = findSound(params.spectralRevealSoundLoop);
    // The finder fills the curve through its last argument, but present is assigned afterwards
    // from the finder's result, whatever the finder wrote there. Without a curve UpdateSounds uses
    // the reveal itself as volume and 1 as pitch.
    revealToVolume_.present = params.revealToVolume && s_finders.curve &&
                              s_finders.curve(params.revealToVolume, bank, revealToVolume_);
    revealToPitch_.present = params.revealToPitch && s_finders.curve &&
                             s_finders.curve(params.revealToPitch, bank, revealToPitch_);
    if (bank) ResolveRefListBasicKinds(material_, bank);
    // 2. The lids open; the glow by mode.
    if (eyes_.mode == 1 || eyes_.mode == 2) state_ = kSpectralOpen;
    eyes_.glow = eyes_.mode == 2 ? 1.0f : 0.0f;
    eyes_.eyelidsOpening = 1.0f;
    // 3. The input the view starts from.
    requested_ = hero && hero->InitialSpectralViewQuery() ? 1 : 0;
    // 4.
    currentKey_ = nullptr;
    eyes_.spectralReveal = 0.0f;
    timer_ = 0.0f;
    loopVolume_ = 0.0f;
    outputs_ = SSpectralViewOutputs();
    // 5. Stable insertion sort by spectrometer value.
    std::vector<SSpectrometerKey>& keys = params.keys;
    // The strict comparison below keeps keys of equal value in their listed order, which decides
    // between duplicates in SelectKey.
    for (size_t i = 1; i < keys.size(); ++i) {
        const SSpectrometerKey key = keys[i];
        size_t j = i;
        for (; j > 0 && keys[j - 1].spectroMeterValue > key.spectroMeterValue; --j)
            keys[j] = keys[j - 1];
        keys[j] = key;
    }
    s_heroView = this;
}

void CSpectralView::SelectKey() {
    const std::vector<SSpectrometerKey>& keys = params.keys;
    currentKey_ = nullptr;
    if (keys.empty()) return;
    const float value = SpectroMeterValue();
    // The lowest key also applies below its own value. With keys at 0, 50 and 100 a meter of 70
    // selects 50; among keys of equal value the last one wins. The scan relies on the order Init
    // made.
    currentKey_ = &keys[0];
    for (const SSpectrometerKey& key : keys)
        if (key.spectroMeterValue <= value) currentKey_ = &key;
}

void CSpectralView::RevealFalls(float dt) {
    const SSpectrometerKey* k = currentKey_;
    if (!k) {
        eyes_.spectralReveal = 0.0f;
        return;
    }
    timer_ += dt;
    if (timer_ < k->delayBeforeDisappear) return;
    // Held at the delay so that the timer does not grow while the eyes stay open, yet each
    // following frame passes the test above. With a delay of 1 s, a time of 2 s and frames of 0.1
    // s, the reveal stays put for the first second and then drops 0.05 a frame.
    timer_ = k->delayBeforeDisappear;
    eyes_.spectralReveal =
        k->timeToDisappear > 0.0f ? Clamp01(eyes_.spectralReveal - dt / k->timeToDisappear) : 0.0f;
}

void CSpectralView::RevealRises(float dt) {
    const SSpectrometerKey* k = currentKey_;
    if (!k) {
        eyes_.spectralReveal = 1.0f;
        return;
    }
    // Taken before the reveal moves, since the sound test below needs both sides of the step.
    const float before = eyes_.spectralReveal;
    timer_ += dt;
    if (timer_ >= k->delayBeforeReveal) {
        timer_ = k->delayBeforeReveal;
        eyes_.spectralReveal =
            k->timeToReveal > 0.0f ? Clamp01(eyes_.spectralReveal + dt / k->timeToReveal) : 1.0f;
    }
    // True only on the frame that crosses the threshold: with a start of 1.0, a step from 0.95 to
    // 1.0 triggers the sound, and later frames at 1.0 do not.
    if (params.fullRevealSoundStart > before && params.fullRevealSoundStart <= eyes_.spectralReveal)
        StartFullRevealSound();
}

void CSpectralView::GlowRises(float dt) {
    eyes_.glow = std::min(std::max(eyes_.glow + dt / params.glowTimeToAppear, params.glowMinimalClamping),
                          params.glowMaximalClamping);
}

void CSpectralView::GlowFalls(float dt) {
    eyes_.glow = std::min(std::max(eyes_.glow - dt / params.glowTimeToDisappear, params.glowMinimalClamping),
                          params.glowMaximalClamping);
}

void CSpectralView::StartFullRevealSound() {
    ISpectralSound* sound = fullRevealSound_;
    if (!sound) return;
    // The instance is made on first use; if that fails, the next call tries again.
    if (!sound->Valid() && !sound->Create()) return;
    if (!sound->Playing()) sound->Start();
}

void CSpectralView::UpdateSounds(float dt) {
    ZORVA_ASSERT_MAIN_THREAD();
    ISpectralSound* loop = loopSound_;
    if (!loop) return;
    if (!loop->Valid() && !loop->Create()) return;
    const float reveal = eyes_.spectralReveal;
    // Nothing is revealed: the loop stops, and its smoothed volume returns to 0 so that the next
    // reveal fades in from silence.
    if (reveal <= 0.0f) {
        loopVolume_ = 0.0f;
        if (loop->Playing()) {
            loop->SetVolume(0.0f);
            loop->SetPitch(1.0f);
            loop->Stop();
        }
    } else {
        // The loop is heard only while spectral objects were really drawn in the last rendered
        // frame, and is scaled by its own factor while the lids are more than half open.
        float target = outputs_.spectralDrawn ? 1.0f : 0.0f;
        if (eyes_.eyelidsOpening > 0.5f) target *= params.soundVolumeFactorEyesOpened;
        // Closes a share of 2 * dt of the gap each frame: towards 1 with dt = 0.1 it goes 0, 0.2,
        // 0.36. The clamp catches frames longer than half a second, which would overshoot.
        loopVolume_ = Clamp01(loopVolume_ + (target - loopVolume_) * dt * 2.0f);
        const float volume =
            (revealToVolume_.present ? revealToVolume_.Evaluate(reveal) : reveal) * loopVolume_;
        const float pitch = revealToPitch_.present ? revealToPitch_.Evaluate(reveal) : 1.0f;
        // Set before Start so that the loop does not begin at an old level.
        loop->SetVolume(volume);
        loop->SetPitch(pitch);
        if (!loop->Playing()) loop->Start();
    }
    ISpectralSound* full = fullRevealSound_;
    if (full && full->Valid() && full->Playing()) {
        full->SetVolume(loopVolume_ * reveal);
        full->SetPitch(1.0f);
    }
}

void CSpectralView::LogState(ESpectralViewState from) {
    if (from == state_) return;
    if (state_ == kSpectralClosed)
        ObjectLog().Message("Spectral view: eyes closed (spectrometer %.2f)\n",
                            static_cast<double>(SpectroMeterValue()));
    else if (state_ == kSpectralOpen)
        ObjectLog().Message("Spectral view: eyes open (reveal %.3f)\n",
                            static_cast<double>(eyes_.spectralReveal));
}

void CSpectralView::Update() {
    ZORVA_ASSERT_MAIN_THREAD();
    const float dt = GameFrameTime();
    // Consumed ahead of the mode test, so a pending script switch is used up even if the mode is 0
    // by now.
    if (eyes_.changeFlag) {
        eyes_.changeFlag = 0;
        state_ = kSpectralOpen;
    }
    // 1.
    const int32_t mode = eyes_.mode;
    if (mode == 0) {
        eyes_.eyelidsOpening = 1.0f;
        eyes_.glow = 0.0f;
        eyes_.spectralReveal = 0.0f;
        return;
    }
    // 2.
    SelectKey();
    // 3.
    const bool r = hero_ && hero_->SpectralViewHeld();
    const bool modal = mode == 1 || mode == 2;
    // Only the frame on which the input changes resets glow and lids; requested_ holds the
    // previous frame's input and is therefore updated after both tests.
    if (r && !requested_ && modal) {
        eyes_.glow = mode == 2 ? 1.0f : 0.0f;
        eyes_.eyelidsOpening = 1.0f;
    } else if (!r && requested_ && modal) {
        eyes_.glow = 0.0f;
        eyes_.eyelidsOpening = 1.0f;
    }
    requested_ = r ? 1 : 0;
    // 4.
    bool canClose = false;
    // A forbidding slot or a released input puts the lids fully open at once. The gradual opening
    // below is thus seen only when the input is still held but EyesMayClose refuses.
    if (hero_ && hero_->SlotForbidsSpectralView())
        eyes_.eyelidsOpening = 1.0f;
    else if (r)
        canClose = hero_->EyesMayClose();
    else
        eyes_.eyelidsOpening = 1.0f;
    // 5.
    const ESpectralViewState from = state_;
    switch (state_) {
        case kSpectralOpening:
            if (canClose) {
                state_ = kSpectralClosing;
            } else {
                RevealFalls(dt);
                // With timeToOpen at 0.5 s and dt = 0.1 the lids gain 0.2 a frame, five frames
                // from closed to open.
                eyes_.eyelidsOpening += dt / params.timeToOpen;
                if (eyes_.eyelidsOpening >= 1.0f) {
                    eyes_.eyelidsOpening = 1.0f;
                    state_ = kSpectralOpen;
                }
            }
            GlowRises(dt);
            break;
        case kSpectralOpen:
            if (canClose)
                state_ = kSpectralClosing;
            else
                RevealFalls(dt);
            GlowRises(dt);
            break;
        case kSpectralClosing:
            if (canClose) {
                eyes_.eyelidsOpening -= dt / params.timeToClose;
                if (eyes_.eyelidsOpening <= 0.0f) {
                    eyes_.eyelidsOpening = 0.0f;
                    // The reveal delay counts from the moment the lids are fully shut, so time
                    // left over from the open phase must go.
                    timer_ = 0.0f;
                    state_ = kSpectralClosed;
                }
            } else {
                // The lids turn back from wherever they are; reveal and glow stay unchanged during
                // the closing state.
                state_ = kSpectralOpening;
            }
            break;
        case kSpectralClosed:
            RevealRises(dt);
            GlowFalls(dt);
            if (!canClose) {
                // Reset after RevealRises, which has just added to the timer, so that the
                // disappear delay starts from 0 on the next frame.
                timer_ = 0.0f;
                state_ = kSpectralOpening;
            }
            break;
    }
    LogState(from);
    // 6.
    UpdateSounds(dt);
    // 7. No post-effect entry is driven while the eyes are closed.
    g_VideoSetupManager.drive = eyes_.eyelidsOpening > 0.0f ? 1 : 0;
}

void CSpectralView::DriveEffect() {
    const CSpectralViewParams& p = params;
    const float reveal = eyes_.spectralReveal;
    const float t = GameAbsoluteTime();
    SSpectralViewOutputs& o = outputs_;
    // The pulse is scaled by the reveal: at reveal 0 the spread rests at its minimum, at 1 it
    // swings over the full range.
    o.blurSampleSpread = p.blurMinSpread + (p.blurMaxSpread - p.blurMinSpread) *
                                               std::fabs(std::sin(t / p.pulseFrequency)) * reveal;
    o.blurPassNumber = p.blurPassCount;
    o.radialFallOff[0] = o.radialFallOff[1] = 0.0f;
    const float hidden = 1.0f - reveal;
    // Radial blur eases off quadratically as objects appear. With spreads of 0.1 and 0.2, a reveal
    // of 0, 0.5 and 1 gives 0.02, 0.0125 and 0.01.
    o.radialSpread = (p.radialMinSpread + (p.radialMaxSpread - p.radialMinSpread) * hidden * hidden) * 0.1f;
    o.radialPassNumber = p.radialPassCount;
    if (p.blurredBlendFactor > 0.0f) {
        o.destIntensity = p.blurredBlendFactor;
        o.blendDest = 6;
    } else {
        o.destIntensity = 1.0f;
        o.blendDest = 0;
    }
    o.isIntensityDest = o.destIntensity != 1.0f ? 1 : 0;
    o.sourceIntensity = p.unblurredBlendFactor;
    o.isIntensitySrc = o.sourceIntensity != 1.0f ? 1 : 0;
    o.driven = 1;
}

void CSpectralView::PostUpdate() {
    ZORVA_ASSERT_MAIN_THREAD();
    SSpectralViewOutputs& o = outputs_;
    if (eyes_.mode != 0 && hero_ && hero_->SpectralViewHeld()) {
        o.openness = eyes_.eyelidsOpening;
        // The effect can be driven while inactive: the input is held but nothing is revealed yet.
        // The last reveal value then stays in the outputs.
        if (eyes_.spectralReveal > 0.0f) {
            o.active = 1;
            o.reveal = eyes_.spectralReveal;
        } else {
            o.active = 0;
        }
        DriveEffect();
        void* lid = GetFirstRefListObject(material_);
        if (lid) o.lidMaterial = lid;
    } else {
        o.active = 0;
        o.openness = 1.0f;
        o.driven = 0;
    }
}

void CSpectralView::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Sounds are released before the pointers are dropped; the view does not delete them. A
    // repeated Term finds null pointers and skips this.
    for (ISpectralSound* sound : {fullRevealSound_, loopSound_})
        if (sound && sound->Valid()) sound->Release();
    fullRevealSound_ = loopSound_ = nullptr;
    revealToVolume_.present = revealToPitch_.present = false;
    UnbindRefListBasicKinds(material_);
    bank_ = nullptr;
    hero_ = nullptr;
    if (s_heroView == this) s_heroView = nullptr;
}
