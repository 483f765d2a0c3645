// The Ratz's death 'RTZD' (`CRatzDeath`, on the NPCs' die behaviour 'NPDI'): the death kind chooses the
// start state as for any NPC (no fail-safe: a Ratz is a rigid body, never a ragdoll), the light the Ratz
// carries fades along "LightIntensityCurve" from the moment of death and is put out when the death ends,
// the death's AI stimulus is the Ratz's own (where its body lies, its side), and the body drops to the
// ground and settles there.
// Main thread only.
#pragma once

#include <cstdint>

#include "game/npc/behaviors/life/npc_die_behavior.h"
#include "game/resources/descriptors.h"

class CActorPool;
class CCurve;
class CEntity;
class CProjectileManager;
class CRatz;
class CRatzPhysController;

class CRatzDeath : public CNpcDieBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;  // 'RTZD'
    static constexpr float kGroundDamping = 0.1f;
    static constexpr uint32_t kAirLayer = 7;

    // The intensity of the first light the entity carries (false when it carries none), and setting it
    // (the light marked changed and passed on to its children when shown). The game installs them; tests
    // install their own.
    static bool (*s_CarriedLightIntensity)(CEntity& owner, float& intensity);
    static void (*s_SetCarriedLightIntensity)(CEntity& owner, float intensity, bool allLights);
    // The pool of the first bank up the chain that has one (the game's bank lookup; tests install their
    // own), and the projectiles the blob is launched with (none: no blob).
    static CActorPool* (*s_FindActorPool)(const CResourceBank* bank);
    static CProjectileManager* s_Projectiles;
    // The dropped actor's collision layer.
    static constexpr uint32_t kCarcassLayer = 7;

    // NPDI's keys, then "LightIntensityCurve", "GenerateBlob" and "DieBlobHitInfo".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Init() override;
    void Term() override;
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void End(CBehavior* next) override;
    void Manage() override;

    // The intensity the curve gives `elapsed` seconds after the death from the base intensity; never
    // below 0. Without a curve the base intensity.
    float LightAt(float elapsed) const;

    uint64_t lightCurveId = 0;
    const CCurve* lightCurve = nullptr;
    uint8_t generateBlob = 0;
    CDamageDesc dieBlobHit;
    float timeOfDeath = 0.0f;  // seconds since the death began
    float lightBase = 0.0f;
    float lightNow = 0.0f;
    CRatz* ratz = nullptr;
    CEntity* droppedActor = nullptr;   // the carcass, until its animation is done or the death ends
    uint8_t droppedAnimationSeen = 0;  // its first layer has been seen playing an animation

  private:
    CRatzPhysController* Controller() const;
    void SettleBody();
    void FillDeathStimulus();
    void DropActor();
    void ReleaseDroppedActor(bool whenAnimationDone);
    void SpawnBlob();
};

// Registers 'RTZD'.
void RegisterRatzDeathClass();
// "Ratz %s: death state ..." lines (LogRatz).
void SetRatzDeathLogging(bool on);
