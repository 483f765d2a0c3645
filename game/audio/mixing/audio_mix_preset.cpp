/*
 * Puts sets of faders in charge of controllers and takes them off again, with one preset at a time
 * in the manager's slot. Switching and deactivating both call Remove on the outgoing preset before
 * Apply on the incoming one. A stack preset's previous link names the preset to return to; it is
 * cut when that stack preset goes.
 */
#include "game/audio/mixing/audio_mix_preset.h"

#include "game/audio/audio_manager_services.h"
#include "game/audio/mixing/audio_controller.h"

void CAudioMixPreset::Apply() {
    for (uint32_t i = 0; i < faders.count; ++i) {
        CAudioVolumeFader& fader = faders.elements[i];
        if (CAudioController* c = fader.Controller()) c->fader = &fader;
        fader.active = true;
        fader.Start(mode.value);
    }
    applied = true;
}

void CAudioMixPreset::Remove() {
    for (uint32_t i = 0; i < faders.count; ++i) {
        CAudioVolumeFader& fader = faders.elements[i];
        fader.Stop();
        // Cleared whichever fader is acting there, so Remove has to run before the next preset's
        // Apply: on a controller both presets share, the other order would wipe out the new fader.
        if (CAudioController* c = fader.Controller()) c->fader = nullptr;
        fader.active = false;
    }
    applied = false;
}

void CAudioMixPreset::AdvanceFaders(float dt) {
    for (uint32_t i = 0; i < faders.count; ++i)
        if (faders.elements[i].active) faders.elements[i].Advance(dt);
}

void CAudioMixPreset::Deactivate() {
    IAudioManagerServices* manager = AudioManagerServices();
    if (!manager) return;
    CAudioMixPreset* current = manager->CurrentMixPreset();
    if (current != this) {
        // Stacked below the current preset: the stack closes over it.
        for (CAudioMixPreset* p = current; p; p = p->previous)
            if (p->previous == this) {
                // The preset above inherits this one's link, which may be null.
                p->previous = previous;
                break;
            }
        previous = nullptr;
        return;
    }
    Remove();
    CAudioMixPreset* taken = isStack.value ? previous : nullptr;
    // The link is cut before the slot changes hands, so a later activation does not start with an
    // old one.
    previous = nullptr;
    if (taken) taken->Apply();
    manager->SetCurrentMixPreset(taken);
}

void SwitchMixPreset(IAudioManagerServices& manager, CAudioMixPreset* preset) {
    CAudioMixPreset* old = manager.CurrentMixPreset();
    if (preset == old) return;
    CAudioMixPreset* next = preset;
    if (old) {
        old->Remove();
        if (old->isStack.value) {
            CAudioMixPreset* back = old->previous;
            old->previous = nullptr;
            if (!next) next = back;
        }
    }
    if (preset && preset->isStack.value) preset->previous = old;
    if (next) next->Apply();
    manager.SetCurrentMixPreset(next);
}
