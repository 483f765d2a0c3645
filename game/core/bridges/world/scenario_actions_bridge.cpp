/*
 * Carries out what scenario triggers ask for by passing the requests on to the hero, the audio
 * manager, ambiences and the video setup manager. Objects cross this interface as untyped
 * pointers: the Find methods hand them out, and the other methods turn them back into their types
 * through the As helpers before acting. The hero calls fall back to the base class when no hero
 * exists. InstallScenarioActions must run before triggers can reach any of this.
 */
#include "game/core/bridges/world/scenario_actions_bridge.h"

#include "game/audio/ambience/ambience.h"
#include "game/audio/manager/audio_manager.h"
#include "game/audio/mixing/audio_mix_preset.h"
#include "game/audio/mixing/audio_reverb_preset.h"
#include "game/core/bridges/world/hero_bridge.h"
#include "game/hero/entity/hero_entity.h"
#include "game/postfx/setups/video_setups.h"
#include "game/resources/banks/finders.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/banks/type_table.h"
#include "game/world/scenario/action_triggers.h"

namespace {

// The reverb units the trigger's two channels address.
const char* const kReverbUnits[2] = {"ReverbSFX", "ReverbVoice"};

// The pointer goes back to CResource first, the type FindAudioObject returned it as, because a
// dynamic_cast cannot start from void. An object of another type, or null, gives null, which the
// callers test.
const CAudioReverbPreset* AsReverbPreset(const void* object) {
    return dynamic_cast<const CAudioReverbPreset*>(static_cast<const CResource*>(object));
}

// The objects the triggers hand over as video setups come from the "VideoSetup" table.
CVideoSetup* AsVideoSetup(const void* object) {
    // This cast checks nothing at run time, unlike the audio ones, so the caller must know that
    // the object is a video setup.
    return static_cast<CVideoSetup*>(static_cast<CResource*>(const_cast<void*>(object)));
}

CAudioAmbience* AsAmbience(const void* object) {
    return dynamic_cast<CAudioAmbience*>(static_cast<CResource*>(const_cast<void*>(object)));
}

CAudioMixPreset* AsMixPreset(const void* object) {
    return dynamic_cast<CAudioMixPreset*>(static_cast<CResource*>(const_cast<void*>(object)));
}

class CGameScenarioActions final : public CScenarioActions {
  public:
    // The hero's own death delay and fight lock; without a hero the stand-in's copies keep the values.
    void SetHeroResetDelay(float seconds) override {
        if (VoskarEntity* hero = BridgedHero())
            hero->resetDelay = seconds;
        else
            CScenarioActions::SetHeroResetDelay(seconds);
    }
    void SetHeroFightLimits(int32_t attackers, float costSum) override {
        if (VoskarEntity* hero = BridgedHero())
            hero->fightLock.SetLimits(attackers, costSum);
        else
            CScenarioActions::SetHeroFightLimits(attackers, costSum);
    }
    void RestoreHeroFightLimits() override {
        if (VoskarEntity* hero = BridgedHero())
            hero->fightLock.RestoreLimits();
        else
            CScenarioActions::RestoreHeroFightLimits();
    }
    // Mix and reverb presets and ambiences of the id through the bank and its ancestors.
    const void* FindAudioObject(CResourceBank* bank, uint64_t id) override {
        // The three type indices are looked up on the first call and kept for the rest of the run.
        static const size_t mixes = size_t(TypeTableIndex("AudioMixPreset"));
        static const size_t reverbs = size_t(TypeTableIndex("AudioReverbPreset"));
        static const size_t ambiences = size_t(TypeTableIndex("AudioAmbience"));
        // The order decides when one id exists in several tables: a mix preset hides a reverb
        // preset, and both hide an ambience.
        if (CResource* mix = CResourceBank::FindTypeObject(bank, mixes, id)) return mix;
        if (CResource* reverb = CResourceBank::FindTypeObject(bank, reverbs, id)) return reverb;
        return CResourceBank::FindTypeObject(bank, ambiences, id);
    }
    // Entering a trigger hands the ambience the trigger's zone pair (when it has one) and forces it on;
    // leaving takes both back.
    void StartAmbience(const void* object, const CZone* zone, const CZone* innerZone) override {
        CAudioAmbience* ambience = AsAmbience(object);
        if (!ambience) return;
        // A zone counts only as a pair; with either half null the ambience is still forced on,
        // just without a zone.
        if (zone && innerZone) ambience->AddZone(zone, innerZone);
        ambience->ForceOn();
        g_oxAudio.Message("Audio: ambience %s on\n", ambience->name);
    }
    void StopAmbience(const void* object, const CZone* zone, const CZone* innerZone) override {
        CAudioAmbience* ambience = AsAmbience(object);
        if (!ambience) return;
        // The same pair that StartAmbience received has to come back here for its zone to be taken
        // out again.
        if (zone && innerZone) ambience->RemoveZone(zone, innerZone);
        ambience->ForceOff();
        g_oxAudio.Message("Audio: ambience %s off\n", ambience->name);
    }
    const void* ReverbChannel(int32_t channel) const override {
        // The mask keeps the index inside the two names: channel 2 reads as 0 and channel 3 as 1.
        return g_AudioManager.GetReverbPreset(kReverbUnits[channel & 1]);
    }
    void SetReverbChannel(int32_t channel, const void* object) override {
        const CAudioReverbPreset* preset = AsReverbPreset(object);
        const char* unit = kReverbUnits[channel & 1];
        // A null object is a valid request that clears the unit, while a non-null object of
        // another type is refused and leaves the unit's preset as it was.
        if (object && !preset) {
            g_oxAudio.Error("Audio: %s takes no preset that is not a reverb preset\n", unit);
            return;
        }
        g_oxAudio.Message("Audio: reverb preset %s on %s\n", preset ? preset->name : "(none)", unit);
        g_AudioManager.SetReverbPreset(unit, preset);
    }
    void PushMixPreset(const void* object) override {
        if (CAudioMixPreset* preset = AsMixPreset(object)) g_AudioManager.SetMixPreset(preset);
    }
    void RemoveMixPreset(const void* object) override {
        // Only the preset that is still current is cleared: if A has been replaced by B, removing
        // A leaves B in place.
        if (object && g_AudioManager.CurrentMixPreset() == object) g_AudioManager.SetMixPreset(nullptr);
    }
    const void* CurrentMixPreset() const override { return g_AudioManager.CurrentMixPreset(); }
    // Video setups: the bank chain's "VideoSetup" table and the video setup manager's layers.
    const void* FindVideoSetup(CResourceBank* bank, uint64_t id) override {
        // The leading colons reach the global function; without them the name would find this
        // method itself. The result is turned into a CResource pointer before it loses its type,
        // since AsVideoSetup starts from that type.
        return static_cast<CResource*>(::FindVideoSetup(bank, id));
    }
    VideoLayer GetVideoLayer(uint32_t layer) const override {
        // The layer is not checked here, so the caller must keep it within the manager's array.
        const SVideoSetupLayer& slot = g_VideoSetupManager.layers[layer];
        return {static_cast<CResource*>(slot.Setup()), slot.blend, slot.tag};
    }
    void WriteVideoLayer(uint32_t layer, const void* setup, float blend, uintptr_t tag) override {
        SVideoSetupLayer& slot = g_VideoSetupManager.layers[layer];
        // The slot refers to a setup together with the setup's own bank. A null setup empties the
        // reference, but blend and tag are written in both cases.
        if (CVideoSetup* video = setup ? AsVideoSetup(setup) : nullptr)
            slot.setup.Set(video->bank, video);
        else
            slot.setup.Reset();
        slot.blend = blend;
        slot.tag = tag;
    }
    void ResetVideoSetup(const void* setup) override {
        if (setup) AsVideoSetup(setup)->ResetParams();
    }
    void SetActiveVideoSetup(uint32_t layer, const void* setup, uintptr_t tag, float blend) override {
        g_VideoSetupManager.SetActiveSetup(static_cast<int32_t>(layer), setup ? AsVideoSetup(setup) : nullptr,
                                           tag, blend);
    }
};

CGameScenarioActions s_gameScenarioActions;

}  // namespace

void InstallScenarioActions() {
    SetScenarioActions(&s_gameScenarioActions);
}
