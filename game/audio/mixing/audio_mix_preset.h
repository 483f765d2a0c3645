// Mix presets: sets of volume faders that move controllers' gains. One preset is current at a time (the
// audio manager's slot); a stack preset remembers the preset it replaced and gives the place back to it
// when it goes.
#pragma once

#include "game/audio/mixing/audio_fader.h"
#include "game/audio/records/audio_resource.h"

class IAudioManagerServices;

class CAudioMixPreset final : public CAudioResource {
  public:
    // Each fader becomes its controller's acting fader, is marked active and starts in the preset's mode.
    void Apply();
    // Each fader stops, its controller loses its acting fader and the fader is marked inactive.
    void Remove();
    // Every active fader advances, in array order.
    void AdvanceFaders(float dt);
    // Nothing happens on activation.
    void Activate() override {}
    // The current preset is removed; a stack preset hands the place back to the preset it replaced, any
    // other leaves no preset current. A preset that is not current stays as it is, but no stack link
    // keeps pointing at it: its bank may be about to go.
    void Deactivate() override;

    CAudioPropBool isStack{properties, "IsStack", false};
    CAudioPropEnum mode{properties, "Mode", 0};  // 0 absolute, 1 relative
    CAudioPropArray<CAudioVolumeFader> faders{properties, "Faders"};

    CAudioMixPreset* previous = nullptr;
    bool applied = false;
};

// Makes the preset current in the manager's slot: nothing when it already is; the current preset is
// removed; a stack preset that goes takes back its previous link and, when no preset is given, that
// previous preset takes the place; a given stack preset links back to the one it replaces; the new preset
// is applied. Null makes no preset current (unless a stack preset hands its place back).
void SwitchMixPreset(IAudioManagerServices& manager, CAudioMixPreset* preset);
