// The medallion ("AOME", a child of "AOBJ"): an inventory object with a detection light and an attack light
// the scripts switch ("MedallionDetectLightOn", "MedallionAttackLightOn", "MedallionLightOff"); the one
// shown glows between 0.7 and 1.0 of its intensity, repeating every pi/3 s. Main thread only.
#pragma once

#include <cstdint>

#include "game/inventory/objects/inventory_object.h"
#include "game/inventory/tools/tool_light.h"
#include "game/objects/entities/entity_script_views.h"

// The glow at the game time: 0.7 + 0.3 |sin 3t|, within [0.7, 1.0].
float MedallionIntensity(float gameTime);

class CMedallionObject : public CInventoryObject, public IScriptMedallion {
  public:
    static CEntityClassDesc s_ClassDesc;  // "AOME"

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;
    void Reset() override;
    void Manage() override;
    // Asked to join update list 4 (it is taken, stored or shown again), it puts both lights out, whatever
    // the answer: a script lights it anew where it is wanted.
    bool CanJoinList(uint32_t k) const override;
    // Every object event it takes (stored, shown, detached, touched) puts both lights out, as the list
    // query does; then the inventory object's handling.
    int32_t HandleObjectEvent(CEntity* sender, CMsgObjectEvent& message) override;

    void DetectLightOn();
    void AttackLightOn();
    void LightsOff();

    // ---- Scripts.
    CEntity* DetectLight() override { return detect.entity; }
    CEntity* AttackLight() override { return attack.entity; }
    void SwitchMedallionLight(bool detection) override { detection ? DetectLightOn() : AttackLightOn(); }
    void SwitchMedallionLightsOff() override { LightsOff(); }

    CToolLight detect;  // "LightDetect"
    CToolLight attack;  // "LightAttack"
    float DistOfDetection = 30.0f;
    float DistMaxIntensity = 10.0f;
    bool LocalSimulationHack = false;
    bool detectShown = false, attackShown = false;
};

void RegisterMedallionObjectClass();
