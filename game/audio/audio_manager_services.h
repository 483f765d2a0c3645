// What the game's audio records ask of the audio manager. The manager implements this interface and
// installs itself at start-up; the records reach it only through here. With nothing installed every
// lookup finds nothing, registrations are dropped and no source is made.
#pragma once

#include <cstdint>

#include "engine/audio/oxaudio.h"

class CAudioAmbience;
class CAudioController;
class CAudioMixPreset;
class CResource;
class CResourceBank;
class oxAudioModule;
class oxAudioSourceBase;
class oxAudioSourceSpatial;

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

    // The plain or spatial pipeline registered under the name, made on first use; each call holds one
    // reference, which ReleasePipeline gives back (the last one destroys the pipeline). Null when none
    // can be had.
    virtual oxAudioModule* GetPipeline(const char* name) {
        (void)name;
        return nullptr;
    }
    virtual oxAudioModule* GetSpatialPipeline(const char* name) {
        (void)name;
        return nullptr;
    }
    virtual void ReleasePipeline(oxAudioModule* pipeline) { (void)pipeline; }
    // A new source of the pipeline, linked to the first listed controller of the group (none when no
    // controller has it). The holder gives it up by setting its release flag; the pipeline frees it.
    virtual oxAudioSourceBase* NewSource(oxAudioModule* pipeline, int32_t group) {
        (void)pipeline;
        (void)group;
        return nullptr;
    }
    virtual oxAudioSourceSpatial* NewSpatialSource(oxAudioModule* pipeline, int32_t group) {
        (void)pipeline;
        (void)group;
        return nullptr;
    }
    // Adds or removes a module as an input of the pipeline's mixing module, under that module's lock.
    virtual void ConnectToPipeline(oxAudioModule* pipeline, oxAudioModule* module) {
        (void)pipeline;
        (void)module;
    }
    virtual void DisconnectFromPipeline(oxAudioModule* pipeline, oxAudioModule* module) {
        (void)pipeline;
        (void)module;
    }
    // The listener's frame: its position and its three axes.
    virtual const oxAudioListener& Listener() { return defaultListener_; }
    // The game's frame time step in seconds: 0 while the game clock is paused.
    virtual float FrameStep() { return 0.0f; }
    // One frame of a registered ambience: its fade, its tracks' start, stop and update.
    virtual void UpdateAmbience(CAudioAmbience* ambience) { (void)ambience; }

  private:
    oxAudioListener defaultListener_;
};

// Null removes the installed manager.
void SetAudioManagerServices(IAudioManagerServices* services);
IAudioManagerServices* AudioManagerServices();
