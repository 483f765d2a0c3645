// What particular kinds of entity (and of behaviour, and the hero) give the methods of entity values. Each
// owner implements its interface beside its own class; a method finds it by the entity's class chain and a
// dynamic cast, so an entity of another kind (or an owner not built yet) answers the method's neutral
// result and nothing changes. Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

class CActorEntity;
class CBehavior;
class CEntity;

// ---- Fire: an actor's fire state, or a burnable prop's own state.
struct ScriptFirePart {
    bool idle = true;
    bool burnt = false;
    float burntPercentage = 0.0f;
    float burningPercentage = 0.0f;
};
class IScriptFireState {
  public:
    virtual ~IScriptFireState() = default;
    virtual bool FireIdle() const = 0;
    virtual bool FireBurnt() const = 0;
    virtual float FireBurntPercentage() const = 0;
    virtual float FireBurningPercentage() const = 0;
    // The burnable part of that key; false when no part has it.
    virtual bool FindFirePart(uint64_t key, ScriptFirePart& out) const = 0;
    // The entity's own root-burnt flag.
    virtual bool RootBurnt() const = 0;
};

// ---- A Fissure ('AFIS') answers the burning question itself; its appearance behaviour ('CWK1').
class IScriptFissure {
  public:
    virtual ~IScriptFissure() = default;
    virtual bool FissureIsBurning() const = 0;
};
class IScriptFissureAppearance {
  public:
    virtual ~IScriptFissureAppearance() = default;
    virtual void RaiseAppearanceFlag() = 0;
};

// ---- A character's fight state ('ACHR'): 1 and 2 playing a blow, 3 in guard.
class IScriptFighter {
  public:
    virtual ~IScriptFighter() = default;
    virtual int32_t FightState() const = 0;
};

// ---- An actor's gas generator.
class IScriptGasGenerator {
  public:
    virtual ~IScriptGasGenerator() = default;
    virtual void SetGasOn(bool on, float outputLevel) = 0;
    virtual void SetGasForcedFire(bool on) = 0;
};

// ---- Group membership: the group-enabled byte, the enable operation, a group's member refresh.
class IScriptGroupMember {
  public:
    virtual ~IScriptGroupMember() = default;
    virtual uint8_t& GroupEnabledByte() = 0;
    virtual void EnableGroup() = 0;
    virtual void RefreshGroupMembers() = 0;
};

// ---- Light entities.
struct ScriptLightParams {
    float ambient[4];
    float diffuse[4];
    float specular[4];
    float intensity;
    float distanceDropOff;
    float distanceCutOff;
    float angleDropOff;  // radians
    float angleCutOff;   // radians
};
class IScriptLight {
  public:
    static constexpr uint32_t kNoInfluenceType = 2;
    static constexpr uint32_t kOcclusionTested = 0x2;
    static constexpr uint32_t kShapeChanged = 0x4;

    virtual ~IScriptLight() = default;
    virtual uint8_t& LightEnabledByte() = 0;
    virtual uint8_t& LightDirtyByte() = 0;
    virtual uint32_t LightType() const = 0;
    virtual uint32_t LightFlags() const = 0;
    // The entity's own flags, where drop-off changes mark the light's shape (kShapeChanged).
    virtual void MarkLightShapeChanged() = 0;
    // Null for a light without a parameter block.
    virtual ScriptLightParams* LightParams() = 0;
    virtual void SwitchLightOn() = 0;
    virtual void SwitchLightOff() = 0;
    virtual void RefreshLight() = 0;
    virtual void RestoreInitialLightParams() = 0;
    // The parameters as the light's data gives them (what RestoreInitialLightParams goes back to); null
    // for a light that keeps none.
    virtual const ScriptLightParams* LightDataParams() const { return nullptr; }
    virtual float LightInfluenceAt(const Vec4& position) = 0;
    // An actor that carries this light and is drawn by it (its display bit 0): while the light is active
    // only the first view draws it, so it does not stand in its own light's views; otherwise it is drawn
    // where the light is, and in the first view. A light that keeps no such lists leaves the actor as it is.
    virtual void ApplyDisplayFlags(CActorEntity& actor) { (void)actor; }
    // The actor is no longer drawn by this light: every view draws it again.
    virtual void ApplyFixedDisplayFlags(CActorEntity& actor) { (void)actor; }
};

// ---- Actors' materials and spectrometer.
class IScriptActorMaterials {
  public:
    virtual ~IScriptActorMaterials() = default;
    virtual void ModifyMaterial(int32_t index) = 0;
    // Every material of the display model instances takes the colour, posted to the render thread.
    virtual void SetEmissiveOnMaterials(const float rgba[4]) = 0;
};
class IScriptSpectroMeter {
  public:
    virtual ~IScriptSpectroMeter() = default;
    virtual float SpectroMeterMin() const = 0;
};

// ---- Physical ropes: their named constraints, their electric-cable effect and their links.
class IScriptRope {
  public:
    virtual ~IScriptRope() = default;
    // Breaks the placed constraints of this name's upper-case hash (none of that name: nothing changes).
    virtual void DestroyRopeConstraint(uint64_t nameHash) = 0;
    virtual void EnableRopeElectricCableEffect(bool on) = 0;
    // Releases the links bound to that entity's body of this hash.
    virtual void DetachRopeLink(const char* entityName, uint64_t bodyHash) = 0;
};

// ---- Inventory objects: their type and subtype and their type's global counters.
class IScriptInventoryObject {
  public:
    virtual ~IScriptInventoryObject() = default;
    virtual uint16_t ObjectType() const = 0;
    virtual uint16_t ObjectSubType() const = 0;
    virtual uint32_t TypeTakeCount() const = 0;
    virtual uint32_t TypeHandleCount() const = 0;
};

// ---- An actor's animation player of kind 1.
class IScriptAnimPlayer {
  public:
    virtual ~IScriptAnimPlayer() = default;
    virtual int32_t AnimPlayerKind() const = 0;
    virtual float CurAnimLength() const = 0;
    virtual float CurAnimTime() const = 0;
    virtual bool IsCurAnimEndReached(int32_t mode) const = 0;
    virtual bool IsCurAnimLooping() const = 0;
};

// ---- An actor's facial component.
class IScriptFacial {
  public:
    static constexpr float kNoMood = -666.0f;

    virtual ~IScriptFacial() = default;
    virtual bool HasFacialComponent() const = 0;
    // The current facial FX's name; null when none is current.
    virtual const char* CurrentFacialFx() const = 0;
    virtual void StartFacialFx(const char* name) = 0;
    virtual void StopCurrentFacialFx() = 0;
    virtual float FacialMood() const = 0;
    virtual void SetFacialMood(float mood) = 0;
    virtual bool FacialWaiting() const = 0;
};

// ---- NPCs ('ANPC') and teams.
class IScriptNpc {
  public:
    static constexpr int32_t kLookAtCommand = 5;

    virtual ~IScriptNpc() = default;
    virtual bool NpcIsInContext(int32_t context, float value) = 0;
    virtual bool NpcIsNotInContext(int32_t context, float value) = 0;
    virtual void NpcLookAt(int32_t kind, CEntity& target, float value) = 0;
    virtual void SetNpcMood(int32_t mood) = 0;
    virtual CBehavior* LastGuardingBehavior() = 0;
    virtual uint8_t& FirstGuardDoneByte() = 0;
    virtual CEntity* NpcTeam() = 0;
};
class IScriptTeam {
  public:
    virtual ~IScriptTeam() = default;
    virtual int32_t ActiveMemberCount() const = 0;
    virtual int32_t InactiveMemberCount() const = 0;
    virtual int32_t MemberListCount() const = 0;
    virtual CEntity* MemberAt(int32_t index) = 0;
};

// ---- Vehicles, their drivers and noise generators.
class IScriptVehicle {
  public:
    static constexpr int32_t kSubObjects = 11;
    static constexpr uint32_t kUpsideDown = 0x8;

    virtual ~IScriptVehicle() = default;
    virtual CEntity* HeadlightLight() = 0;
    virtual bool IsVehicleMoving(float threshold) = 0;
    virtual bool IsVehicleStarted() = 0;
    // 0 to 10; null when empty.
    virtual CEntity* VehicleSubObject(int32_t index) = 0;
    virtual void SetHandbrake(bool on) = 0;
    virtual uint8_t& UnspawnNeededByte() = 0;
    virtual uint8_t& SafeLandingByte() = 0;
    virtual uint8_t& LifeSystemByte() = 0;
    virtual uint8_t UnusableByte() const = 0;
    // The driver unit: whether there is one, whether it has a component and that component's state.
    virtual bool HasDriverUnit() const = 0;
    virtual bool DriverUnitHasComponent() const = 0;
    virtual bool DriverComponentState() const = 0;
    virtual uint32_t DynamicsFlags() const = 0;
    virtual float UpsideDownTime() const = 0;
    // The vehicle's units for display and management: its driver unit, its two attached units and every
    // entity of its sub-object array (null entries skipped by the caller).
    virtual int32_t VehicleUnitCount() const = 0;
    virtual CEntity* VehicleUnit(int32_t index) = 0;
};
// A vehicle whose driver's commands a script sets: steering -1..1, accelerator, brake 0..1, handbrake.
class IScriptVehicleInput {
  public:
    virtual ~IScriptVehicleInput() = default;
    virtual void ScriptSetDriverInput(float steering, float accelerator, float brake, bool handbrake) = 0;
};
// An actor's seats and standing places as scripts take and free them, by the place's name. Occupying
// only marks the place held; seating also makes the character ride there, carried with the actor until
// it is freed. False when the place, the character or the use is refused.
class IScriptHoldPositions {
  public:
    virtual ~IScriptHoldPositions() = default;
    virtual bool ScriptOccupyHoldPosition(const char* place, CEntity* character) = 0;
    virtual bool ScriptSeatAtHoldPosition(const char* place, CEntity* character) = 0;
    virtual bool ScriptFreeHoldPosition(const char* place, CEntity* character) = 0;
};
// A character's vehicle driving behaviour ('CHVH').
class IScriptCharacterDriving {
  public:
    virtual ~IScriptCharacterDriving() = default;
    virtual CEntity* DrivenVehicle() = 0;
};
class IScriptNoiseGenerator {
  public:
    virtual ~IScriptNoiseGenerator() = default;
    virtual bool NoiseGeneratorSwitchedOn() const = 0;
};

// ---- Puzzles: digicodes ('ADIG') with their cable device, wire devices ('WUSR').
class IScriptDigicode {
  public:
    virtual ~IScriptDigicode() = default;
    virtual int32_t LastPressedButton() const = 0;
    virtual uint8_t& DigicodeUsableByte() = 0;
    virtual uint8_t& WiresAccessedByte() = 0;
    virtual uint8_t SecondCableByte() const = 0;
    virtual bool HasCableDevice() const = 0;
    virtual bool CableCombination() = 0;
    virtual bool CableDeviceEnabled() const = 0;
    // "AccessWires": the wires exposed as a hit or a bite would.
    virtual void AccessWires() { WiresAccessedByte() = 1; }
};
class IScriptWiresUser {
  public:
    virtual ~IScriptWiresUser() = default;
    virtual uint8_t& WiresUsableByte() = 0;
};

// ---- Devices and effects.
class IScriptLiquidSpring {
  public:
    virtual ~IScriptLiquidSpring() = default;
    virtual float SpringAmount(int32_t which) const = 0;  // 0 or 1
    virtual void ExplodeSpring() = 0;
};
class IScriptDecalGenerator {
  public:
    virtual ~IScriptDecalGenerator() = default;
    virtual void ActivateDecalGenerator() = 0;
    virtual void DeactivateDecalGenerator() = 0;
};
class IScriptBleeding {
  public:
    virtual ~IScriptBleeding() = default;
    virtual bool HasBleedingComponent() const = 0;
    virtual uint8_t& BleedingActiveByte() = 0;
    virtual float BleedingDelay() const = 0;
    virtual bool BleedingHasTarget() const = 0;
    virtual float BleedingDuration() const = 0;
    // False without a blood source.
    virtual bool BloodSourceAmount(float& amount) const = 0;
    virtual void StartBleedingAt(float rate) = 0;  // elapsed = 0, the rate
};
class IScriptCloth {
  public:
    virtual ~IScriptCloth() = default;
    virtual bool HasCloth() const = 0;
    virtual bool ClothEnabled() const = 0;
    virtual bool ClothLocked() const = 0;
    virtual void EnableCloth() = 0;
    virtual void DisableCloth() = 0;
    virtual void RequestClothReset() = 0;
    // The second cloth simulation: present, running word, stop and restart.
    virtual bool HasSecondCloth() const = 0;
    virtual bool SecondClothRunning() const = 0;
    virtual void StopSecondCloth() = 0;
    virtual void RestartSecondCloth() = 0;
    // The wind force goes to the cloth and the second simulation, each when present.
    virtual void SetClothWindForce(const Vec4& force) = 0;
};
class IScriptPusher {
  public:
    virtual ~IScriptPusher() = default;
    virtual void ActivatePusher() = 0;
    virtual void DeactivatePusher() = 0;
};
class IScriptMedallion {
  public:
    virtual ~IScriptMedallion() = default;
    virtual CEntity* DetectLight() = 0;
    virtual CEntity* AttackLight() = 0;
    // The detection light (true) or the attack light shown, the other hidden; both hidden.
    virtual void SwitchMedallionLight(bool detection) = 0;
    virtual void SwitchMedallionLightsOff() = 0;
};

// ---- The hero as the entity methods ask it; the hero entity implements it beside its script side.
class IScriptHeroQueries {
  public:
    virtual ~IScriptHeroQueries() = default;
    virtual bool InventoryHoldsObjectOfType(uint16_t type, uint16_t subType) = 0;
    virtual bool HandsHoldObjectOfType(uint16_t type, uint16_t subType) = 0;
    // The hero accepts a chapter change now.
    virtual bool ReadyForChapterChange() = 0;
    virtual bool HasRunningBehavior() = 0;
    virtual bool CableQuery() = 0;
    virtual bool LampCombinedWithSymbol() = 0;
    // The held objects of the two hands (null when empty).
    virtual CEntity* HeldObject(int32_t hand) = 0;
    virtual bool LampIsLit(CEntity& lamp) = 0;
    // The position the hero's current light shines from; false without one.
    virtual bool CurrentLightPosition(Vec4& out) = 0;
    // The inventory's current reference light's entity, or null.
    virtual CEntity* CurrentReferenceLight() = 0;
    virtual void EmptyAllSprays() = 0;
};

// A light's switch as scripts and devices use it: nothing when already in that state.
inline void SwitchScriptLight(IScriptLight& light, bool on) {
    if ((light.LightEnabledByte() != 0) == on) return;
    light.LightEnabledByte() = on ? 1 : 0;
    if (on)
        light.SwitchLightOn();
    else
        light.SwitchLightOff();
    light.RefreshLight();
}
