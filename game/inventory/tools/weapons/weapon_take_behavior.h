// The firearm's taken behaviour ("WPTK", a child of "OTAK"): held, the weapon turns the trigger and
// reload hero actions into its states, casts its shot afresh whenever its cooldown has run out, fires a
// burst of "OneTimeNbBulletsToShoot" bullets on consecutive frames, and at each shot plays the muzzle
// effect, flashes the shoot light and tells the AI world the shot was heard. Main thread only.
//
// States: 0 ready, 1 ready with an empty clip, 2 firing, 3 dry fire, 4 and 5 reload (action 24) from a
// loaded or an empty weapon, 6 and 7 the same for action 26.
#pragma once

#include <cstdint>

#include "engine/fx/fx_handle.h"
#include "game/inventory/objects/object_behaviors.h"
#include "game/objects/entities/entity_links.h"

class CCurve;
class CWeaponObject;
class IScriptLight;

// The effects, the shoot light and the heard shot of a firearm.
struct CShootFxData {
    void Read(const oxXMBNode& node);
    // The four played effects found in the bank chain, the light as an entity, the curve as a curve; an
    // id of 0 gives none.
    void Init(CResourceBank* bank);
    void Term();

    CCarriedFx shootFx;                // "ShootFx"
    CCarriedFx shootFireFx;            // "ShootFireFx"
    CCarriedFx noAmmoFx;               // "NoAmmoFx"
    CCarriedFx reloadFx;               // "ReloadFx"
    CCarriedFx reloadEmptyFx;          // "ReloadEmptyFx": read, never played (both reloads play "ReloadFx")
    uint64_t shootLightId = 0;         // "ShootLight"
    uint64_t shootLightCurveId = 0;    // "ShootLightIntensityCurve"
    float shootLightLifeSpan = 1.0f;   // "ShootLightLifeSpan"
    float stimulusRadius = 100.0f;     // "ShootAiAudioStimulusRadius"
    float stimulusIntensity = 150.0f;  // "ShootAiAudioStimulusIntensity"
    float stimulusDuration = 0.2f;     // "ShootAiAudioStimulusDuration"
    CEntity* shootLight = nullptr;
    const CCurve* shootLightCurve = nullptr;
};

class CWeaponTakeBehavior : public CObjectTakenBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;
    static constexpr int32_t kMuzzleSlots = 10;
    static constexpr int64_t kLastBulletTransition = 39;
    static constexpr uint32_t kShotHeardKind = 0x71;
    enum EState : int32_t {
        kReady = 0,
        kReadyEmpty,
        kFiring,
        kDryFire,
        kReload,
        kReloadEmpty,
        kReloadView,
        kReloadViewEmpty
    };
    using AimCallback = void (*)(CWeaponObject& weapon, Vec4& origin, Vec4& direction, void* context);

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;
    void Reset() override;
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void End(CBehavior* next) override;
    // The taken behaviour's Manage, then Step with the frame's time.
    void Manage() override;
    // 2 the trigger, 3 let go, 24 and 26 reloads, 25 and 27 their ends; any other goes to the taken
    // behaviour. Every action first cancels a pending burst.
    int32_t OnMsgAHPA(CEntity* sender, CMsgAHPA& message) override;

    CWeaponObject* Weapon() const;
    // One frame: a fresh cast once the cooldown has run out, a bullet of the burst in state 2, the light.
    void Step(float dt);
    void FireOnce();
    void UpdateShootLight(float dt);
    // A free slot of the pool gets the muzzle effect (the fire bullet's when `fire`); none when all ten
    // are busy.
    void PlayMuzzleFx(bool fire);
    void StopMuzzleFx();
    // How many muzzle effects run.
    int32_t RunningMuzzleFx() const;

    CShootFxData shootFx;
    bool triggerPending = false;
    bool rememberedEmpty = false;
    float lightTimer = 0.0f;
    AimCallback aimCallback = nullptr;
    void* aimContext = nullptr;
    oxFxHandle muzzleFx[kMuzzleSlots];
};

// Registers "WPTK". Once, after the firearm's classes.
void RegisterWeaponTakeBehaviorClass();
