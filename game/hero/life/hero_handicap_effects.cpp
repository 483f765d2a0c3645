// What each handicap kind does: how the game starts it, what it writes into its video setup's effect
// entries, which sounds it plays, which messages it sends and when it ends.
#include <algorithm>
#include <cmath>

#include "game/hero/life/hero_handicaps.h"
#include "game/hero/life/hero_life_system.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_host.h"
#include "game/postfx/setups/fx_entries.h"
#include "game/postfx/setups/video_setups.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/global_game_data.h"

namespace {

float ClampUnit(float value) {
    return std::min(1.0f, std::max(0.0f, value));
}

// Both parameter blocks of the setup's entry of the type, when the setup has one.
template <class Params>
bool EntryBlocks(CVideoSetup* setup, EVideoEffectType type, Params*& live, Params*& stored) {
    // A null setup, or one without an entry of the type, leaves both blocks null, so callers can
    // pass LayerSetup's result straight in.
    CFxEntry* entry = setup ? setup->Entry(static_cast<int32_t>(type)) : nullptr;
    // A block of another parameter class also becomes null here. The result is true only with both
    // blocks present, so callers write the two together or not at all.
    live = entry ? dynamic_cast<Params*>(entry->live) : nullptr;
    stored = entry ? dynamic_cast<Params*>(entry->stored) : nullptr;
    return live && stored;
}

void SetColorize(CVideoSetup* setup, float intensity) {
    CFxColorizeParams *live, *stored;
    if (!EntryBlocks(setup, EVideoEffectType::Colorize, live, stored)) return;
    // Live and stored get the same value, so neither block is left with an older intensity than
    // the other.
    live->Intensity = stored->Intensity = intensity;
}

void SetDistortion(CVideoSetup* setup, float main, float detail) {
    CFxDistortionParams *live, *stored;
    if (!EntryBlocks(setup, EVideoEffectType::Distortion, live, stored)) return;
    live->MainDistortionFactor = stored->MainDistortionFactor = main;
    live->DetailDistortionFactor = stored->DetailDistortionFactor = detail;
}

void SetGlobalBlur(CVideoSetup* setup, float alpha) {
    CFxGlobalBlurParams *live, *stored;
    if (!EntryBlocks(setup, EVideoEffectType::GlobalBlur, live, stored)) return;
    live->AlphaFix = stored->AlphaFix = alpha;
}

// Null for a slot without a layer; the effect setters accept that and do nothing.
CVideoSetup* LayerSetup(const CHandicapSlot& slot) {
    return slot.layer ? slot.layer->videoSetup : nullptr;
}

// ---- Kinds 0 and 1 --------------------------------------------------------------------------------------

// The bloom of the slot's setup (the default setup without one) forced on, weighing 0.1 + 0.9 x intensity.
void DefaultUpdate(CHeroHandicapManager&, CHandicapSlot& slot) {
    CVideoSetup* setup = LayerSetup(slot) ? LayerSetup(slot) : g_pDefaultVideoSetup;
    CFxBloomParams *live, *stored;
    if (!EntryBlocks(setup, EVideoEffectType::Bloom, live, stored)) return;
    // Intensity 0 gives 0.1, 0.5 gives 0.55 and 1 gives 1.0, so the bloom keeps some weight even
    // at no intensity.
    const float weight = 0.1f + 0.9f * slot.intensity;
    for (CFxBloomParams* block : {live, stored}) {
        // The flag is or-ed in, which keeps the block's other flags.
        block->flags |= CFxParams::kActive;
        block->AlphaFix = weight;
    }
}

// ---- Kind 3: the low-health pulse -----------------------------------------------------------------------

CLowHealthPulseParams* Pulse(const CHandicapSlot& slot) {
    // The cast is unchecked and rests on the kind asked for. A null result stays null, and each
    // caller tests it.
    return static_cast<CLowHealthPulseParams*>(GetHandicapParamsOfKind(slot, kHandicapLowHealth));
}

bool Silent(const oxFxHandle& handle) {
    return !handle.IsActive();
}

// This covers the fade-out handle too, so a fade-out sound has to be started after this call, not
// before it.
void StopAllSounds(CLowHealthPulseParams& pulse) {
    for (oxFxHandle& handle : pulse.handles)
        CHeroHandicapManager::StopSound(handle);
}

void PulseStart(CHeroHandicapManager& manager, CHandicapSlot& slot) {
    CLowHealthPulseParams* pulse = Pulse(slot);
    // The level is chosen by OnHealthChanged before it starts the handicap; without one there are
    // no sounds to pick and the start does nothing.
    if (!pulse || !pulse->current || !manager.owner) return;
    const CLowHealthPulseLevel& level = *pulse->current;
    oxFxHandle* h = pulse->handles;
    using L = CLowHealthPulseLevel;
    // From silence the fade-in plays alone, and PulseUpdate starts the loops once it has ended. If
    // the fade-in is over but a loop or fade-out still sounds, the loops are replaced at once.
    // While a fade-in is running, it is left to finish.
    if (Silent(h[L::kFadeOut]) && Silent(h[L::kFadeIn]) && Silent(h[L::kLoop])) {
        manager.PlaySound(level.sounds[L::kFadeIn], h[L::kFadeIn]);
    } else if (Silent(h[L::kFadeIn])) {
        // The running loops may belong to the former level, so they are stopped before their
        // handles are reused for this level's sounds.
        CHeroHandicapManager::StopSound(h[L::kLoop]);
        CHeroHandicapManager::StopSound(h[L::kLoop2]);
        manager.PlaySound(level.sounds[L::kLoop], h[L::kLoop]);
        manager.PlaySound(level.sounds[L::kLoop2], h[L::kLoop2]);
    }
    // triggerSent pairs the two triggers: 6661 goes out once, however often the level changes,
    // until a stop sends 6662 and clears the mark. A level without sound sends neither.
    if (!pulse->triggerSent && level.HasSound()) {
        manager.SendToHero("TM trigger=6661");
        pulse->triggerSent = 1;
    }
}

// The pulse's black-and-white amount at the clock: 1 during BW, down to 0 over BC, 0 during C, up over CB.
float PulsePhase(const CLowHealthPulseLevel& level, float clock) {
    // With durations bw 1, bc 2, c 1 and cb 2, clock 0.5 gives 1, clock 2 gives 1 - (2 - 1) / 2 =
    // 0.5, clock 3.5 gives 0 and clock 5 gives (5 - 4) / 2 = 0.5.
    const float bw = level.blackAndWhiteDuration, bc = level.blackAndWhiteToColorDuration;
    const float c = level.colorDuration, cb = level.colorToBlackAndWhiteDuration;
    if (clock < bw) return 1.0f;
    if (clock < bw + bc) return bc > 0.0f ? 1.0f - (clock - bw) / bc : 0.0f;
    if (clock < bw + bc + c) return 0.0f;
    // The last phase also takes any clock past the cycle's end, where the clamp holds the result
    // at 1. A cb of 0 gives 1 directly and avoids the division.
    return cb > 0.0f ? ClampUnit((clock - bw - bc - c) / cb) : 1.0f;
}

void PulseUpdate(CHeroHandicapManager& manager, CHandicapSlot& slot) {
    CLowHealthPulseParams* pulse = Pulse(slot);
    CVideoSetup* setup = LayerSetup(slot);
    if (!pulse || !setup || !setup->Entry(static_cast<int32_t>(EVideoEffectType::Colorize))) return;
    // A level that does not pulse, or no level at all, keeps the full amount steadily.
    float intensity = 1.0f;
    if (pulse->current && pulse->current->pulseActivate) {
        const CLowHealthPulseLevel& level = *pulse->current;
        const float cycle = level.blackAndWhiteDuration + level.blackAndWhiteToColorDuration +
                            level.colorDuration + level.colorToBlackAndWhiteDuration;
        pulse->pulseClock += GameFrameTime();
        // The clock restarts at exactly 0, dropping the overshoot. With all four durations 0 it is
        // reset every frame and PulsePhase returns 1, so the picture stays steady.
        if (pulse->pulseClock >= cycle) pulse->pulseClock = 0.0f;
        intensity = PulsePhase(level, pulse->pulseClock);
    }
    const bool suspended = manager.ControlsSuspended();
    // Suspension hides the effect but does not hold the clock, so the pulse comes back at a later
    // point of its cycle.
    if (suspended) intensity = 0.0f;
    SetColorize(setup, intensity);
    const float life = manager.LifePercent();
    const CLowHealthPulseLevel* next = pulse->LevelFor(life);
    // The pulse ends once life is back at the current level's threshold or above, unless the level
    // now found has a lifetime of 0 or less. With threshold 30 and life 35, and no level for 35,
    // it stops.
    if (slot.active && pulse->current && life >= pulse->current->threshold &&
        (!next || next->lifetime > 0.0f)) {
        manager.StopHandicap(kHandicapLowHealth, false);
        // The stop callbacks clear pulse->current, so the sound code below must not run after the
        // stop.
        return;
    }
    // After a stop the colour above may still be written while the slot fades, but there is no
    // level left to take sounds from.
    if (!pulse->current) return;
    using L = CLowHealthPulseLevel;
    oxFxHandle* h = pulse->handles;
    if (!suspended && !manager.HeroDead()) {
        // Each loop waits for both fades to end, then restarts whenever its own handle has gone
        // silent. The two are tested apart, so one ending does not restart the other.
        if (Silent(h[L::kFadeIn]) && Silent(h[L::kFadeOut]) && Silent(h[L::kLoop]))
            manager.PlaySound(pulse->current->sounds[L::kLoop], h[L::kLoop]);
        if (Silent(h[L::kFadeIn]) && Silent(h[L::kFadeOut]) && Silent(h[L::kLoop2]))
            manager.PlaySound(pulse->current->sounds[L::kLoop2], h[L::kLoop2]);
    } else {
        // Repeated on each frame of suspension or death. When that is over, the branch above finds
        // the handles silent and brings the loops back.
        StopAllSounds(*pulse);
    }
}

void PulseFadeOut(CHeroHandicapManager& manager, CHandicapSlot& slot) {
    CLowHealthPulseParams* pulse = Pulse(slot);
    if (!pulse) return;
    // Everything is stopped first because the fade-out's own handle is among those stopped; the
    // other order would cut the sound just started.
    StopAllSounds(*pulse);
    using L = CLowHealthPulseLevel;
    if (pulse->current) manager.PlaySound(pulse->current->sounds[L::kFadeOut], pulse->handles[L::kFadeOut]);
    if (pulse->triggerSent) {
        manager.SendToHero("TM trigger=6662");
        pulse->triggerSent = 0;
    }
    // A stopped pulse has no level: the life falling to it again starts it again.
    pulse->current = nullptr;
}

// The stop without the fade-out sound. It still sends 6662, so a trigger 6661 already sent does
// not stay unanswered.
void PulseQuietStop(CHeroHandicapManager& manager, CHandicapSlot& slot) {
    CLowHealthPulseParams* pulse = Pulse(slot);
    if (!pulse) return;
    StopAllSounds(*pulse);
    if (pulse->triggerSent) {
        manager.SendToHero("TM trigger=6662");
        pulse->triggerSent = 0;
    }
    // OnHealthChanged ignores a level equal to the current one, so leaving it set would keep the
    // same level from starting again.
    pulse->current = nullptr;
}

// ---- Kinds 2 and 6: a spit in the eyes ------------------------------------------------------------------

struct SpitTexts {
    // Indexes the manager's slots and selects the reminder timer, so it must match the slot whose
    // update uses these texts.
    int32_t kind;
    const char* first;
    const char* reminder;
    const char* cleared;
};
constexpr SpitTexts kAcid = {kHandicapAcidSpit, "TIP=RatzSpitAcidInEyes_First",
                             "TIP=RatzSpitAcidInEyes_Reminder", "TIP=RatzSpitAcidInEyes_Cleared"};
constexpr SpitTexts kBlood = {kHandicapBloodSpit, "TIP=HumanzBloodSpitInEyes_First",
                              "TIP=HumanzBloodSpitInEyes_Reminder", "TIP=HumanzBloodSpitInEyes_Cleared"};

float& ReminderOf(CHeroHandicapManager& manager, int32_t kind) {
    // Any kind other than the acid one gets the blood timer, so only the two spit kinds belong
    // here. The reference lets callers write the timer itself.
    return kind == kHandicapAcidSpit ? manager.acidReminderTimer : manager.bloodReminderTimer;
}

void StartSpit(CHeroHandicapManager& manager, const SpitTexts& texts) {
    // A reference, not a copy: the intensity read after StartHandicap below is the new one.
    const CHandicapSlot& slot = manager.slots[texts.kind];
    const auto* params = static_cast<const CSpitParams*>(GetHandicapParamsOfKind(slot, texts.kind));
    if (!params) return;
    const float before = slot.intensity;
    manager.StartHandicap(texts.kind, params->severityAdded, 0.0f, 1.0f, 1.0f);
    // The first tip belongs to the change from clear to affected. Going from 0 to 0.4 sends it and
    // restarts the reminder; another spit at 0.3 only adds severity, and the reminder keeps
    // counting.
    if (before == 0.0f && slot.intensity > 0.0f) {
        ReminderOf(manager, texts.kind) = 0.0f;
        manager.SendTip(texts.first);
    }
}

void SpitUpdate(CHeroHandicapManager& manager, CHandicapSlot& slot, const SpitTexts& texts) {
    const auto* params = static_cast<const CSpitParams*>(GetHandicapParamsOfKind(slot, texts.kind));
    CVideoSetup* setup = LayerSetup(slot);
    if (!params || !setup) return;
    const float dt = GameFrameTime();
    float& reminder = ReminderOf(manager, texts.kind);
    // Counts only while something is left in the eyes. With remindTipsAfter at 10, the reminder is
    // sent just after 10 seconds and the count starts over.
    reminder = slot.intensity > 0.0f ? reminder + dt : 0.0f;
    if (reminder > params->remindTipsAfter) {
        reminder = 0.0f;
        manager.SendTip(texts.reminder);
    }
    // Asked for only while no decay runs, so the decay is not started anew on every frame.
    if (!slot.decaying) manager.StartDecay(texts.kind, params->baseSeverityDecay);
    // At intensity 0.25 the root is 0.5 and the square 0.0625, giving distortions of 0.0125 and
    // 0.05. The colour thus lingers while the distortion fades early.
    const float root = std::sqrt(slot.intensity);
    const float square = slot.intensity * slot.intensity;
    SetColorize(setup, root);
    SetDistortion(setup, square * 0.2f, square * 0.8f);
    if (texts.kind == kHandicapAcidSpit) SetGlobalBlur(setup, root);
    // Closing the eyes past the limit clears the spit on top of the decay: a speed of 0.5 over a
    // 0.02 second frame takes off 0.01. The effect entries were written above, so they show this
    // on the next update.
    const CActorEntity* hero = manager.owner;
    if (hero && manager.queries.eyesClosure && manager.queries.eyesClosure(*hero) > params->eyeClosedToClear)
        slot.intensity = ClampUnit(slot.intensity - params->eyeClosedClearSpeed * dt);
    // Without a hero or the query the answer is false and the layer is hidden, while the intensity
    // and the reminder go on as before.
    const bool show = hero && manager.queries.mayShowEyeEffects && manager.queries.mayShowEyeEffects(*hero);
    manager.ShowLayer(slot, show, show ? 0.0f : 0.2f);
}

// Slot callbacks take only the manager and the slot, so these small wrappers supply each kind's
// texts.
void AcidUpdate(CHeroHandicapManager& manager, CHandicapSlot& slot) {
    SpitUpdate(manager, slot, kAcid);
}
void BloodUpdate(CHeroHandicapManager& manager, CHandicapSlot& slot) {
    SpitUpdate(manager, slot, kBlood);
}
void AcidCleared(CHeroHandicapManager& manager, CHandicapSlot&) {
    manager.SendTip(kAcid.cleared);
}
void BloodCleared(CHeroHandicapManager& manager, CHandicapSlot&) {
    manager.SendTip(kBlood.cleared);
}

// ---- Kinds 4 and 5: a blur towards an entity ------------------------------------------------------------

void StartBlur(CHeroHandicapManager& manager, int32_t kind, CEntity* entity) {
    const CHandicapSlot& slot = manager.slots[kind];
    CVideoSetup* setup = LayerSetup(slot);
    // Checked before the start because BlurUpdate returns early without the setup or parameters
    // and would never begin the decay that wears the blur off.
    if (!setup || !GetHandicapParamsOfKind(slot, kind)) return;
    manager.StartHandicap(kind, 1.0f, 0.0f, 0.0f, 0.0f);
    CFxRadialBlurParams *live, *stored;
    // A setup without a radial blur entry still gets the handicap, with just the colour part
    // showing.
    if (!EntryBlocks(setup, EVideoEffectType::RadialBlur, live, stored)) return;
    live->target.Assign(entity);
    stored->target.Assign(entity);
}

void BlurUpdate(CHeroHandicapManager& manager, CHandicapSlot& slot, int32_t kind, float factor) {
    const auto* params = static_cast<const CDecreaseEffectParams*>(GetHandicapParamsOfKind(slot, kind));
    CVideoSetup* setup = LayerSetup(slot);
    if (!params || !setup) return;
    // The blur starts at full strength and its decay begins here, on the first update that finds
    // none running.
    if (!slot.decaying) manager.StartDecay(kind, params->decreaseSpeed);
    const float square = slot.intensity * slot.intensity;
    // The factor scales the colour only. At intensity 0.5 the square is 0.25, so the main kind
    // gets colour 0.25 and the other 0.15, both with a blur alpha of 0.25.
    SetColorize(setup, square * factor);
    CFxRadialBlurParams *live, *stored;
    if (EntryBlocks(setup, EVideoEffectType::RadialBlur, live, stored)) live->Alpha = stored->Alpha = square;
}

void BlurUpdateMain(CHeroHandicapManager& manager, CHandicapSlot& slot) {
    BlurUpdate(manager, slot, kHandicapBlur, 1.0f);
}
void BlurUpdateAlt(CHeroHandicapManager& manager, CHandicapSlot& slot) {
    BlurUpdate(manager, slot, kHandicapBlurAlt, 0.6f);
}

}  // namespace

void CHeroHandicapManager::InstallCallbacks() {
    // This pass must come first, as it overwrites every callback. Kinds not named below keep the
    // default bloom update and have no start or stop callback.
    for (int32_t kind = 0; kind < kSlots; ++kind) {
        CHandicapSlot& slot = slots[kind];
        slot.onStart = slot.onStop = slot.onStopQuiet = nullptr;
        slot.onUpdate = DefaultUpdate;
    }
    slots[kHandicapAcidSpit].onStop = AcidCleared;
    slots[kHandicapAcidSpit].onUpdate = AcidUpdate;
    slots[kHandicapLowHealth].onStart = PulseStart;
    slots[kHandicapLowHealth].onStop = PulseFadeOut;
    slots[kHandicapLowHealth].onStopQuiet = PulseQuietStop;
    slots[kHandicapLowHealth].onUpdate = PulseUpdate;
    slots[kHandicapBlur].onUpdate = BlurUpdateMain;
    slots[kHandicapBlurAlt].onUpdate = BlurUpdateAlt;
    slots[kHandicapBloodSpit].onStop = BloodCleared;
    slots[kHandicapBloodSpit].onUpdate = BloodUpdate;
}

// ---- Entry points ---------------------------------------------------------------------------------------

void CHeroHandicapManager::OnHealthChanged(CHeroLifeSystem& life) {
    // The active test keeps further health changes from restarting a running handicap. The limit
    // itself counts as low here, and OnHealthRestored needs a health strictly above it.
    if (life.health <= healthRatioForRunHandicap && !slots[kHandicapRun].active)
        StartHandicap(kHandicapRun, 1.0f, 0.0f, 1.0f, 1.0f);
    CLowHealthPulseParams* pulse = Pulse(slots[kHandicapLowHealth]);
    if (!pulse) return;
    const float percent = LifePercent();
    const CLowHealthPulseLevel* level = pulse->LevelFor(percent);
    // Health changes within one level do nothing; moving to another level restarts the handicap
    // with that level's sounds and lifetime.
    if (!level || level == pulse->current) return;
    // Set before the start, because PulseStart gives up when there is no current level.
    pulse->current = level;
    // The transition is added so that the lifetime counts from its end: a lifetime of 5 with a
    // transition of 1 passes 6.
    StartHandicap(kHandicapLowHealth, 0.0f, level->lifetime + pulse->timeTransitionIn,
                  pulse->timeTransitionIn, pulse->timeTransitionOut);
    // A negative lifetime plus the transition can come out positive (-1 + 2 = 1), so the duration
    // is put to -1 after the start. PulseUpdate then ends the pulse by the life percentage.
    if (level->lifetime < 0.0f && slots[kHandicapLowHealth].active)
        slots[kHandicapLowHealth].duration = -1.0f;
}

void CHeroHandicapManager::OnHealthRestored(CHeroLifeSystem& life, bool restored) {
    if (restored && life.health > healthRatioForRunHandicap && slots[kHandicapRun].active)
        StopHandicap(kHandicapRun, false);
}

void CHeroHandicapManager::OnAcidSpit() {
    StartSpit(*this, kAcid);
}

void CHeroHandicapManager::OnBloodSpit() {
    StartSpit(*this, kBlood);
}

void CHeroHandicapManager::StartBlurTowards(CEntity* entity) {
    StartBlur(*this, kHandicapBlur, entity);
}

void CHeroHandicapManager::StartBlurTowardsAlt(CEntity* entity) {
    StartBlur(*this, kHandicapBlurAlt, entity);
}

void CHeroHandicapManager::ListenTo(CHeroLifeSystem& life) {
    // Once per life system: a second Init of the hero registers nothing more.
    if (life.handicaps == this) return;
    // The listeners below capture nothing and find the manager through this pointer when called.
    // ReleaseHandicapManager clears it, after which they stay registered but do nothing.
    life.handicaps = this;
    life.healthListeners.Add([](CHeroLifeSystem& system, CBodyZone*, bool) {
        if (system.handicaps) system.handicaps->OnHealthChanged(system);
    });
    life.treatmentListeners.Add([](CHeroLifeSystem& system, CBodyZone*, bool restored) {
        if (system.handicaps) system.handicaps->OnHealthRestored(system, restored);
    });
}

// ---- What the effects use -------------------------------------------------------------------------------

float CHeroHandicapManager::LifePercent() const {
    // Without an owner the life reads as full.
    return owner ? owner->GetLifePercent() : 100.0f;
}

bool CHeroHandicapManager::ControlsSuspended() const {
    // A missing owner or query counts as not suspended, so the effects also run where no queries
    // were set.
    return owner && queries.controlsSuspended && queries.controlsSuspended(*owner);
}

bool CHeroHandicapManager::HeroDead() const {
    return owner && queries.dead && queries.dead(*owner);
}

void CHeroHandicapManager::SendToHero(const char* text) const {
    if (!owner) return;
    // When set, this function takes the place of the message below. The hero is both sender and
    // receiver.
    if (sendMessage) {
        sendMessage(owner, owner, text);
        return;
    }
    CMsgEntCustom message(text, -1.0f, 0.0f);
    message.Send(owner, owner);
}

void CHeroHandicapManager::SendTip(const char* text) const {
    CEntity* tips = dynamic_cast<CEntity*>(g_GameData.tipsEntityToNotify.entity);
    // Without an entity to notify, the tip is dropped and the handicap goes on unaffected.
    if (!owner || !tips) return;
    if (sendMessage) {
        sendMessage(owner, tips, text);
        return;
    }
    CMsgEntCustom message(text, -1.0f, 0.0f);
    message.Send(owner, tips);
}

void CHeroHandicapManager::PlaySound(const CFxResource* resource, oxFxHandle& handle) const {
    // A level may lack some of its sounds; a null resource leaves the handle as it was.
    if (!resource || !owner) return;
    bool made = false;
    // The factory, when set, takes precedence over the effect manager. With neither, no instance
    // is made and the function ends below.
    if (fxFactory) {
        made = fxFactory(*resource, handle);
    } else if (oxFxManager* effects = FxManager()) {
        made = effects->CreateInstance(*resource, handle);
    }
    if (!made || !handle.IsValid()) return;
    float matrix[16];
    const Mat44& m = owner->worldMatrix;
    const Vec4* rows[4] = {&m.r[0], &m.r[1], &m.r[2], &m.r[3]};
    // Copied row by row, so r[3] ends up in elements 12 to 15.
    for (int32_t i = 0; i < 4; ++i) {
        matrix[i * 4 + 0] = rows[i]->x;
        matrix[i * 4 + 1] = rows[i]->y;
        matrix[i * 4 + 2] = rows[i]->z;
        matrix[i * 4 + 3] = rows[i]->w;
    }
    // Placed before the start, so the sound begins at the hero. The matrix is set just this once
    // and does not follow him afterwards.
    handle.SetWorldMatrix(matrix);
    handle.Start(0.0f);
}

void CHeroHandicapManager::StopSound(oxFxHandle& handle) {
    // The test lets callers stop handles that never played, as StopAllSounds does with the whole
    // set.
    if (handle.IsValid()) handle.Stop();
}
