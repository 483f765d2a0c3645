// The hand lamp ("ALMP", a child of "AOBJ"): an inventory object that carries a light. Switched on, it
// drains the battery of its contents; as the light is about to run out it flickers along a curve; once
// empty it may recharge itself a few times; and while lit it tells the AI world where its beam falls, as a
// chain of eight overlapping stimuli from the lamp to what the beam meets. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "game/ai/ai_stimulus.h"
#include "game/inventory/objects/inventory_object.h"
#include "game/inventory/objects/object_behaviors.h"
#include "game/inventory/tools/tool_light.h"

class CBatteryContent;
class CCurve;
class IScriptLight;

// One element of "SelfRechargingAmmounts": the energy level one recharge step restores.
struct CRechargeStep {
    float time = 10.0f;  // "Time"
};

// A beam stimulus and its repost timer.
struct CBeamStimulusSlot {
    AiStimulusRecord stimulus;
    float timer = 0.0f;
};

// The beam's chain for a reach R along a unit forward axis from `from`: eight centres, and the radii
// (w(k/8) x R x 0.05 with w growing from 0.25 to 3.0).
struct CBeamChain {
    static constexpr int32_t kSlots = 8;
    Vec4 centres[kSlots];
    float radii[kSlots];
};
CBeamChain ComputeBeamChain(const Vec4& from, const Vec4& forward, float reach);

// What the lamp asks of the world: its beam ray, the AI's stimulus table and the cheat that keeps
// batteries full. The game's own is installed by default; tests give theirs.
class CLampWorld {
  public:
    virtual ~CLampWorld() = default;
    // The hit fraction of a ray of the given length (layer 7, the holder ignored); false without a hit.
    virtual bool CastBeam(const Vec4& from, const Vec4& forward, float length, const CEntity* holder,
                          float& fraction);
    virtual bool PostStimulus(const AiStimulusRecord& record);
    virtual bool InfiniteBatteries() const;
    // A burning smoke stick's smoke at its position, each frame, handed to the effect service.
    virtual void RequestSmoke(const Vec4& position, const CEntity* source);
};
void SetLampWorld(CLampWorld* world);  // null: the game's own
CLampWorld& LampWorld();
// The cheat's source, installed by start-up (none: off).
void SetInfiniteBatteriesSource(bool (*source)());

class CLampObject : public CInventoryObject {
  public:
    static CEntityClassDesc s_ClassDesc;  // "ALMP"
    static constexpr float kBeamLength = 20.0f;
    static constexpr float kStimulusIntensity = 50.0f;
    static constexpr float kStimulusDuration = 0.25f;
    static constexpr uint32_t kStimulusKind = 0x2061;

    CLampObject();

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;
    void Reset() override;
    void Manage() override;
    // The object's chunks; the restored energy is said in the log.
    void RestoreContext(CChunkWriter& stream) override;
    uint32_t GetTakenBehaviorCode() const override { return MakeClassCode("LTKN"); }
    int32_t HandleObjectEvent(CEntity* sender, CMsgObjectEvent& message) override;

    bool IsLightOn() const;
    void SwitchOn();
    void SwitchOff();
    void Toggle();

    // The battery of the contents, or null.
    CBatteryContent* Battery() const;
    IScriptLight* Light() const;
    IScriptLight* DisplayLight() const override { return Light(); }
    // The frame's energy step (flicker or recharge) and beam, with the frame's time; Manage calls them.
    void UpdateEnergy(float dt);
    void UpdateFlicker();
    void UpdateBeam(float dt);

    CToolLight light;                   // "Light"
    float energyConsumingSpeed = 0.0f;  // "EnergyConsumingSpeed"
    float flickerStartTime = 5.0f;      // "FlickeringLightStartTime"
    uint64_t flickerCurveId = 0;        // "FlickeringLightIntensityCurve"
    const CCurve* flickerCurve = nullptr;
    bool canSelfRecharge = true;       // "CanSelfRecharge"
    float selfRechargingTime = 10.0f;  // "SelfRechargingTime"
    std::vector<CRechargeStep> rechargeSteps;
    bool rememberedOn = false;
    float startIntensity = 1.0f;
    CBeamStimulusSlot beamStimuli[CBeamChain::kSlots];
    bool recharging = false;
    // The light's start state is applied again at the first frame: the light's own start, which may come
    // after the lamp's, sets it from the light's data.
    bool startStatePending = false;
    int32_t rechargeIndex = 0;
    float rechargeProgress = 0.0f;

  private:
    void ResetEnergyState();
    void SetIntensity(float intensity);
};

// "LTKN": the lamp held. Hero action 2 toggles its light; every action then gets the taken behaviour's
// answer.
class CLampTakeBehavior : public CObjectTakenBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;

    int32_t OnMsgAHPA(CEntity* sender, CMsgAHPA& message) override;
};

// Registers "ALMP" and "LTKN". Once, after the inventory objects.
void RegisterLampObjectClass();
