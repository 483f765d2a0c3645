// The emergency stick ("EMST", a child of "AOBJ"): a flare or smoke stick that, once cracked, burns for its
// "Duration" (minutes) with its light, fades out over its last "FadeoutTime" seconds and goes dark for good.
// While it burns it refreshes its AI stimulus every period x 0.33 s; a smoke stick ("EmergencyStickFlags"
// bit 0) smokes. It goes dark while shown in the inventory display and lights again when it leaves it.
// Main thread only.
#pragma once

#include <cstdint>

#include "game/ai/ai_stimulus.h"
#include "game/inventory/objects/inventory_object.h"
#include "game/inventory/tools/tool_light.h"

class CMaterialModifierSet;

class CEmergencyStickObject : public CInventoryObject {
  public:
    static CEntityClassDesc s_ClassDesc;  // "EMST"
    static constexpr float kStimulusPeriod = 1.0f;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;
    void Reset() override;
    void Manage() override;

    int32_t HandleObjectEvent(CEntity* sender, CMsgObjectEvent& message) override;

    // The hero cracks it: it starts burning.
    void Crack();
    // One step of dt seconds while lit and not burnt out.
    void Burn(float dt);
    bool IsBurntOut() const { return burntOut != 0; }
    void LightsOn();
    void LightsOff();
    IScriptLight* DisplayLight() const override { return light.Script(); }

    float Duration = 0.0f;     // minutes
    float FadeoutTime = 1.0f;  // seconds
    int32_t EmergencyStickFlags = 0;
    CToolLight light;  // "Light"
    // "MaterialModifier": the glow of the stick's own look, full while its light is shown, off otherwise.
    CMaterialModifierSet* modifiers = nullptr;
    float elapsed = 0.0f;
    uint8_t lit = 0, burntOut = 0, lightShown = 0;
    float intensity = 1.0f;
    // The light's intensity, distance drop-off and cut-off it comes back to once let go, blended in from
    // the light's data values over kReleaseBlendTime; the light's own values at start.
    static constexpr float kReleaseBlendTime = 0.5f;
    float lightTargets[3] = {1.0f, 3.0f, 6.0f};
    float releaseBlend = 0.0f;
    float stimulusTimer = 0.0f;
    int32_t stimuliPosted = 0;  // the stimulus's refreshes (posted to the AI when the stick has a light)
    AiStimulusRecord stimulus;
    int32_t smokeRequests = 0;  // a smoke stick's requests to the effect service

  private:
    void StartState();
    void ApplyIntensity();
    // Held: the light's data values; let go: blended towards lightTargets.
    void BlendLightParams(float dt);
};

void RegisterEmergencyStickClass();
