// The trigger kinds that act when they switch: the use trigger ("TGPH") sets physics primitive ids, the
// death trigger ("TGDH") kills, the hit trigger ("TGHT") and the effect-carrier trigger ("TGZ4") hit and
// push, the fight-lock trigger ("TGFC") limits the attackers of the hero, the audio trigger ("TGFX")
// applies reverb and mix presets and ambiences, the video setup trigger ("TGVS") puts a video setup on a
// layer. Each changes only its keys, its initialisation and the switch hooks of the base trigger.
#pragma once

#include <cstdint>
#include <vector>

#include "game/objects/messages/damage_desc.h"
#include "game/world/scenario/trigger_scenaric.h"

// What the acting triggers ask of the hero, the audio and the post-processing. The defaults stand for the
// subsystems not built yet: the hero's reset delay and fight limits are kept here, presets and ambiences
// are never found, the mix presets and reverb channels are small tables of this stand-in, and the video
// setup layers are a plain table (the game's post-processing installs the real ones).
class CScenarioActions {
  public:
    virtual ~CScenarioActions() = default;
    virtual void SetHeroResetDelay(float seconds) { heroResetDelay = seconds; }
    virtual void SetHeroFightLimits(int32_t attackers, float costSum) {
        heroAttackers = attackers;
        heroCostSum = costSum;
    }
    virtual void RestoreHeroFightLimits() {
        heroAttackers = kDefaultAttackers;
        heroCostSum = kDefaultCostSum;
    }
    // Presets, ambiences and video setups by id through the bank chain; null when none.
    virtual const void* FindAudioObject(CResourceBank* bank, uint64_t id) {
        (void)bank, (void)id;
        return nullptr;
    }
    virtual const void* FindVideoSetup(CResourceBank* bank, uint64_t id) {
        (void)bank, (void)id;
        return nullptr;
    }
    // Reverb channels 0 "ReverbSFX", 1 "ReverbVoice".
    virtual const void* ReverbChannel(int32_t channel) const { return reverb[channel & 1]; }
    virtual void SetReverbChannel(int32_t channel, const void* preset) { reverb[channel & 1] = preset; }
    // The mix preset stack: a pushed preset becomes current; removing the current one makes the preset it
    // replaced current again.
    virtual void PushMixPreset(const void* preset);
    virtual void RemoveMixPreset(const void* preset);
    virtual const void* CurrentMixPreset() const { return mix.empty() ? nullptr : mix.back(); }
    virtual void StartAmbience(const void* ambience, const CZone* zone, const CZone* innerZone) {
        (void)ambience, (void)zone, (void)innerZone;
    }
    virtual void StopAmbience(const void* ambience, const CZone* zone, const CZone* innerZone) {
        (void)ambience, (void)zone, (void)innerZone;
    }
    // The video setup layers 0 to 24: what a layer shows (null: empty), its blend time and its caller's tag.
    struct VideoLayer {
        const void* setup = nullptr;
        float blend = -1.0f;
        uintptr_t tag = 0;
    };
    static constexpr uint32_t kVideoLayers = 25;
    virtual VideoLayer GetVideoLayer(uint32_t layer) const { return videoLayers[layer]; }
    // Writes the layer as given, without touching the setup.
    virtual void WriteVideoLayer(uint32_t layer, const void* setup, float blend, uintptr_t tag) {
        videoLayers[layer] = {setup, blend, tag};
    }
    // The setup's live parameters back to its stored values.
    virtual void ResetVideoSetup(const void* setup) { (void)setup; }
    // Writes the layer and resets a setup put in.
    virtual void SetActiveVideoSetup(uint32_t layer, const void* setup, uintptr_t tag, float blend) {
        WriteVideoLayer(layer, setup, blend, tag);
        if (setup) ResetVideoSetup(setup);
    }

    static constexpr int32_t kDefaultAttackers = 1;
    static constexpr float kDefaultCostSum = 4.0f;
    float heroResetDelay = 0.0f;
    int32_t heroAttackers = kDefaultAttackers;
    float heroCostSum = kDefaultCostSum;
    const void* reverb[2] = {nullptr, nullptr};
    std::vector<const void*> mix;
    VideoLayer videoLayers[kVideoLayers];
};
void SetScenarioActions(CScenarioActions* actions);  // null: the stand-in
CScenarioActions& ScenarioActions();

class CTriggerUse final : public CTriggerScenaric {
  public:
    static CEntityClassDesc s_ClassDesc;  // "TGPH"
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void OnReceiverSwitchedOn(CEntity& entity) override;
    void OnReceiverSwitchedOff(CEntity& entity) override;

    const char* primitiveOnUse = "";
    const char* primitiveOnUnUse = "";
    uint32_t primitiveSets = 0;  // the primitive ids given, counted (the physics side applies none yet)
};

class CTriggerDeath final : public CTriggerScenaric {
  public:
    static CEntityClassDesc s_ClassDesc;  // "TGDH"
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Init() override;
    void Term() override;
    void OnReceiverSwitchedOn(CEntity& entity) override;
    void OnReceiverSwitchedOff(CEntity& entity) override;

    int32_t deathType = 0;
    float heroResetTime = -1.0f;
    uint64_t linkedEntityId = 0;
    CEntity* linkedEntity = nullptr;
};

class CTriggerHit : public CTriggerScenaric {
  public:
    static CEntityClassDesc s_ClassDesc;  // "TGHT"
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Init() override;
    void OnReceiverSwitchedOn(CEntity& entity) override;

    // The force the entity gets: the descriptor's fixed direction, else the trigger's forward axis, or with
    // RepulseActor the entity's own forward axis backwards; times ForcePower.
    Vec4 HitForce(const CEntity& entity) const;

    CDamageDesc read;
    CDamageDesc damage;
    uint64_t impactBodyHash = 0;
    float forcePower = 1.0f;
    uint8_t repulse = 0;

  protected:
    void SendHit(CEntity& entity, const Vec4& force);
};

class CTriggerFxCarrier final : public CTriggerHit {
  public:
    static CEntityClassDesc s_ClassDesc;  // "TGZ4", parent "TGHT"
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Init() override;
    void Term() override;
    bool OnSwitchOn() override;
    void OnReceiverSwitchedOn(CEntity& entity) override;
    int32_t OnMsgEntForbidHandling(CEntity* sender, CMsgEntForbidHandling& message) override;
    int32_t OnMsgEHII(CEntity* sender, CMsgEHII& message) override;

    virtual void StartCarrier();
    virtual void StopCarrier();

    uint8_t carrying = 0;
    uint64_t carrierId = 0;
    CEntity* carrier = nullptr;
    CEntity* carried = nullptr;
};

class CTriggerFightLock final : public CTriggerScenaric {
  public:
    static CEntityClassDesc s_ClassDesc;  // "TGFC"
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    bool OnSwitchOn() override;
    bool OnSwitchOff() override;

    int32_t maxAttackers = 1;
    float maxCostSum = 4.0f;
};

class CTriggerAudio final : public CTriggerScenaric {
  public:
    static CEntityClassDesc s_ClassDesc;  // "TGFX"
    static constexpr uint32_t kEffectTimers = 16;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;
    void Manage() override;
    void ResetTriggerState() override;
    bool OnSwitchOn() override;
    bool OnSwitchOff() override;

    uint64_t mixPresetId = 0, sfxReverbId = 0, voiceReverbId = 0;
    const void* mixPreset = nullptr;
    const void* sfxReverb = nullptr;
    const void* voiceReverb = nullptr;
    std::vector<uint64_t> ambienceIds;
    std::vector<const void*> ambiences;
    float effectTimers[kEffectTimers] = {};

  private:
    void Ambiences(bool start);
};

class CTriggerVideo final : public CTriggerScenaric {
  public:
    static CEntityClassDesc s_ClassDesc;  // "TGVS"
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Init() override;
    void Term() override;
    void Manage() override;
    void Reset() override;
    bool OnSwitchOn() override;
    bool OnSwitchOff() override;

    static uint32_t OnCount() { return s_onCount; }
    // The mark the trigger leaves on the layer it writes.
    uintptr_t Tag() const { return reinterpret_cast<uintptr_t>(this); }

    uint64_t videoSetupId = 0;
    const void* videoSetup = nullptr;
    float fadeIn = 0.3f;
    float fadeOut = 0.3f;
    uint32_t layer = 13;
    uint8_t applied = 0;

  private:
    static inline uint32_t s_onCount = 0;
};

// Registers the acting trigger classes; the registries are built afterwards.
void RegisterActionTriggerClasses();
