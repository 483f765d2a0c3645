// The game's audio manager: the one owner of everything between the game's sounds and the library's
// output. It keeps the registered groups (the audio controllers), the table of shared group pipelines and
// their routing, the "ReverbSFX" unit, the current mix preset, the listener that follows the camera and
// the short fade-in of the sound effects when a game starts.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/audio/oxaudio.h"
#include "engine/platform/xmb/xmb_node.h"
#include "game/audio/audio_manager_services.h"
#include "game/audio/manager/audio_pipeline_table.h"
#include "game/objects/registry/manager.h"

class CAudioGroupPipeline;
class CAudioReverbBuffer;
class CAudioReverbPreset;
class CAudioRoutingSet;
class oxAudioOutput;
struct oxFxVoiceRequest;

// What the manager reads of the game's frame each update.
struct CAudioFrameState {
    uint32_t pauseWord = 0;      // the game's pause reasons; the low four stop the fade and slow motion
    float frameTime = 0.0f;      // seconds of the frame
    float timeScale = 1.0f;      // the product of the game's time-scale factors
    float gameFrameTime = 0.0f;  // 0 while the game clock is paused
};

// The camera the listener follows: its place, its front and up axes and its velocity record (used when
// the magnitude of its fourth component is below 0.001), else the fallback velocity.
struct CAudioCameraView {
    oxAudioVector position, front, up, velocity, fallbackVelocity;
};

class CAudioManager final : public CManagerInterface, public IAudioManagerServices {
  public:
    static constexpr uint32_t kManagerId = 5;
    static constexpr float kStartFadeSeconds = 0.25f;

    CAudioManager();

    void OnEngineCreate() override { Init(); }
    void OnEngineDestroy() override { Term(); }
    void OnEngineStart() override { Start(); }
    void OnEngineTermDone() override { Stop(); }
    void UpdatePass3() override { Update(); }
    void Flush() override { UpdateListener(); }

    // Takes the library's output (renamed "Output") and makes the pipeline table.
    void Init();
    void Term();
    // The listener goes live; the life-system, ambience-effect and voice pipelines and "ReverbSFX" exist
    // from here until Stop.
    void Start();
    void Stop();
    // Each frame, also while paused: the effects' fade, the mix preset, and each group's pause, music
    // unmuting, fader and slow-motion pitch.
    void Update();
    // After the frame: the listener follows the camera and goes to the library.
    void UpdateListener();

    void UpdateSfxFade(float dt);
    // A game starts: the effect groups fade in over the duration, from 0 on this frame.
    void StartSfxFade(float duration);
    void SetMixPreset(CAudioMixPreset* preset);
    // The first registered group of the id; null when none.
    CAudioController* FindGroup(int32_t id);
    // The preset goes to the first reverb unit of the name (case-sensitive); nothing when none.
    void SetReverbPreset(const char* name, const CAudioReverbPreset* preset);
    const CAudioReverbPreset* GetReverbPreset(const char* name);
    void ResetReverbPresets();

    // Group pipelines: the handle of the name, made on first use, with one more holder; null when none
    // can be made (no output, a full table or a full heap).
    CAudioGroupPipeline* AcquireSpatialPipeline(const char* group);
    CAudioGroupPipeline* AcquireVoicePipeline(const char* group);
    CAudioGroupPipeline* AcquireStereoPipeline(const char* group);
    // The life-system and cinematic groups: a stereo pipeline whose two-channel buffer mixes its sources.
    CAudioGroupPipeline* AcquireMixedStereoPipeline(const char* group);
    // One holder less; the last one destroys the pipeline. Null or unknown handles are ignored.
    void ReleasePipeline(CAudioGroupPipeline* handle);
    // Enters a handle not yet in the table (routed at once) and counts one holder.
    bool AddPipelineRef(CAudioGroupPipeline* handle);
    // Moves the pipeline where the selected routing sends its group, with the entry's channel gains.
    void ApplyRouting(CAudioGroupPipeline* handle);
    // The routing of the output's channel count among the game data's routings; every live pipeline is
    // routed again. False (nothing changes) when none is for this output.
    bool SelectRoutingSet(const CAudioRoutingSet& routings);
    oxAudioModule* FindOutputByName(const char* name);
    // A source for an effect's Sound node: in the given pipeline, else in the pipeline of the request's
    // group (its word), a spatial one made when none exists; the request learns whether it is positional.
    // Null when no pipeline or source can be made. Init makes this the effects' default source provider.
    oxAudioSourceBase* CreateEffectSource(oxFxVoiceRequest& request, CAudioGroupPipeline* handle = nullptr);
    // Every live pipeline's name and source counts to the audio log.
    void PrintDebug();
    oxAudioModule* FindOutputForGroup(const char* group);
    CAudioPipelineTable& Pipelines() { return table_; }
    oxAudioOutput* Output() { return output_; }
    CAudioReverbBuffer* ReverbSfx() { return reverbSfx_; }
    const std::vector<CAudioController*>& Groups() const { return groups_; }
    float SfxFadeDuration() const { return sfxFadeDuration_; }

    // IAudioManagerServices.
    CResource* ResolveCurve(CResourceBank* context, uint64_t id) override;
    void RegisterController(CAudioController* controller) override;
    void UnregisterController(CAudioController* controller) override;
    CAudioMixPreset* CurrentMixPreset() override { return mixPreset_; }
    void SetCurrentMixPreset(CAudioMixPreset* preset) override { mixPreset_ = preset; }
    oxAudioModule* GetPipeline(const char* name) override;
    oxAudioModule* GetSpatialPipeline(const char* name) override;
    void ReleasePipeline(oxAudioModule* pipeline) override;
    oxAudioSourceBase* NewSource(oxAudioModule* pipeline, int32_t group) override;
    oxAudioSourceSpatial* NewSpatialSource(oxAudioModule* pipeline, int32_t group) override;
    void ConnectToPipeline(oxAudioModule* pipeline, oxAudioModule* module) override;
    void DisconnectFromPipeline(oxAudioModule* pipeline, oxAudioModule* module) override;
    const oxAudioListener& Listener() override { return listener_; }
    float FrameStep() override { return frameState ? frameState().gameFrameTime : 0.0f; }
    // The ambience hears the manager's listener.
    void UpdateAmbience(CAudioAmbience* ambience) override;

    // Installed by the game's start-up: the frame's pause word and times, and the camera (false when no
    // camera is current).
    CAudioFrameState (*frameState)() = nullptr;
    bool (*cameraView)(CAudioCameraView& view) = nullptr;

  private:
    // The handle of a kind, built for a group on its output; null when the heap has no room.
    using HandleMaker = CAudioGroupPipeline* (*)(const char* group, oxAudioModule* output);
    CAudioGroupPipeline* Acquire(HandleMaker make, const char* group);
    CAudioGroupPipeline* HandleOf(const oxAudioModule* pipeline);
    void Release(CAudioPipelineTable::Slot* slot);

    oxAudioOutput* output_ = nullptr;
    bool routingSelected_ = false;
    oxXMBNode routing_;
    CAudioPipelineTable table_;
    bool tableReady_ = false;
    std::vector<CAudioController*> groups_;
    CAudioMixPreset* mixPreset_ = nullptr;
    CAudioReverbBuffer* reverbSfx_ = nullptr;
    std::vector<CAudioReverbBuffer*> reverbBuffers_;
    oxAudioListener listener_;
    bool listenerEnabled_ = false;
    // A camera has placed the listener since Start: until then positional sounds wait to start.
    bool listenerPlaced_ = false;
    float sfxFadeDuration_ = 0.0f;
    float sfxFadeElapsed_ = 0.0f;
};

extern CAudioManager g_AudioManager;
