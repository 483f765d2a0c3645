// What the game's audio records ask of the audio manager. The manager implements this interface and
// installs itself at start-up; the records reach it only through here. With nothing installed every
// lookup finds nothing and registrations are dropped.
#pragma once

#include <cstdint>

class CAudioController;
class CAudioMixPreset;
class CResource;
class CResourceBank;

class IAudioManagerServices {
  public:
    virtual ~IAudioManagerServices() = default;
    // The curve resource of the id through the bank and its ancestors; null for 0 or when none has it.
    virtual CResource* ResolveCurve(CResourceBank* context, uint64_t id) = 0;
    // An activated controller joins the manager's controller list; a deactivated one leaves it.
    virtual void RegisterController(CAudioController* controller) = 0;
    virtual void UnregisterController(CAudioController* controller) = 0;
    // The slot of the current mix preset (null when none); switching presets goes through
    // SwitchMixPreset, which keeps the stack links.
    virtual CAudioMixPreset* CurrentMixPreset() = 0;
    virtual void SetCurrentMixPreset(CAudioMixPreset* preset) = 0;
};

// Null removes the installed manager.
void SetAudioManagerServices(IAudioManagerServices* services);
IAudioManagerServices* AudioManagerServices();
