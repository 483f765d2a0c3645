// The hero's temporary handicaps ("HandicapManager"): seven slots, one per effect kind, that start on an
// event (a spit in the eyes, a blow, low health), last or fade, and stop, each showing its video setup in
// one of the video-setup manager's scenario layers while it runs. The effects of each kind are in
// hero_handicap_effects.cpp. The manager also keeps the random quiver of the aim at low health. Main
// thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/fx/fx_handle.h"
#include "engine/platform/math/mathlib.h"

class CActorEntity;
class CBodyZone;
class CEntity;
class CFxResource;
class CHeroHandicapManager;
class CHeroLifeSystem;
class CResourceBank;
class CVideoSetup;
class oxXMBNode;

// The effect kinds, one slot each.
enum : int32_t {
    kHandicapPlain = 0,
    kHandicapRun = 1,
    kHandicapAcidSpit = 2,
    kHandicapLowHealth = 3,
    kHandicapBlur = 4,
    kHandicapBlurAlt = 5,
    kHandicapBloodSpit = 6,
    kHandicapKinds = 7,  // also the kind of a free slot
};

// The scenario layers a handicap layer may show its setup in; an index at or above this shows nothing.
inline constexpr int32_t kHandicapScenarioLayers = 25;

// A layer's effect parameters: plain for kinds without parameters of their own.
class CHandicapEffectParams {
  public:
    explicit CHandicapEffectParams(int32_t kind) : kind(kind) {}
    virtual ~CHandicapEffectParams() = default;
    CHandicapEffectParams(const CHandicapEffectParams&) = delete;
    CHandicapEffectParams& operator=(const CHandicapEffectParams&) = delete;
    virtual void Load(CResourceBank* owner, const oxXMBNode& node) {
        (void)owner;
        (void)node;
    }
    virtual void Release() {}
    virtual void Resolve(CResourceBank* owner) { (void)owner; }
    virtual void Unresolve() {}

    int32_t kind;
};

// A spit in the eyes (kinds 2 and 6): the same values under the keys of the acid or of the blood.
class CSpitParams : public CHandicapEffectParams {
  public:
    using CHandicapEffectParams::CHandicapEffectParams;
    void Load(CResourceBank* owner, const oxXMBNode& node) override;

    float severityAdded = 0.6f;
    float baseSeverityDecay = 0.08f;
    float eyeClosedToClear = 0.2f;
    float eyeClosedClearSpeed = 1.0f;
    float remindTipsAfter = 6.0f;
};
class CAcidSpitParams final : public CSpitParams {
  public:
    CAcidSpitParams() : CSpitParams(kHandicapAcidSpit) {}
};
class CBloodSpitParams final : public CSpitParams {
  public:
    CBloodSpitParams() : CSpitParams(kHandicapBloodSpit) {}
};

// Kinds 4 and 5: the blur's fading speed.
class CDecreaseEffectParams final : public CHandicapEffectParams {
  public:
    using CHandicapEffectParams::CHandicapEffectParams;
    void Load(CResourceBank* owner, const oxXMBNode& node) override;

    float decreaseSpeed = 1.0f;
};

// One step of the low-health pulse: the life percentage it starts at, how long it lasts and its sounds.
class CLowHealthPulseLevel {
  public:
    enum Sound : int32_t { kFadeIn, kLoop, kLoop2, kFadeOut, kSounds };
    static const char* const kSoundKeys[kSounds];

    void Load(CResourceBank* owner, const oxXMBNode& node);
    void Release() {}
    void Resolve(CResourceBank* owner);
    void Unresolve();
    bool HasSound() const;

    float threshold = 33.0f;  // "start_effect_life_percent_threshold"
    float lifetime = 10.0f;   // "effect_lifetime"; negative: until the life rises again
    uint64_t soundIds[kSounds] = {};
    const CFxResource* sounds[kSounds] = {};
    uint8_t pulseActivate = 0;
    float blackAndWhiteDuration = 1.0f;
    float colorDuration = 2.0f;
    float blackAndWhiteToColorDuration = 1.0f;
    float colorToBlackAndWhiteDuration = 1.0f;
};

class CLowHealthPulseParams final : public CHandicapEffectParams {
  public:
    CLowHealthPulseParams() : CHandicapEffectParams(kHandicapLowHealth) {}
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Release() override;
    void Resolve(CResourceBank* owner) override;
    void Unresolve() override;
    // Among the levels whose threshold is at or above the percentage, the one with the smallest threshold
    // (the later one on equal thresholds); null when every threshold is below it.
    const CLowHealthPulseLevel* LevelFor(float lifePercent) const;

    float timeTransitionIn = 1.0f;
    float timeTransitionOut = 1.0f;
    std::vector<CLowHealthPulseLevel> levels;  // "CustomLevelSetup"
    const CLowHealthPulseLevel* current = nullptr;
    oxFxHandle handles[CLowHealthPulseLevel::kSounds];
    float pulseClock = 0.0f;
    uint8_t triggerSent = 0;
};

// The parameters of a kind (plain ones for a kind outside 2-6); null when memory is short.
std::unique_ptr<CHandicapEffectParams> MakeHandicapEffectParams(int32_t kind);

// A "HandicapSetup" element: an effect kind's parameters and the video setup it shows.
class CHandicapLayer {
  public:
    void Load(CResourceBank* owner, const oxXMBNode& node);
    void Release();
    void Resolve(CResourceBank* owner);
    void Unresolve();
    // The video setup when there is one and the layer index is a scenario layer.
    CVideoSetup* ShownSetup() const;
    // The parameters when they are of the kind, else null.
    template <class T>
    T* ParamsOfKind(int32_t wanted) const {
        return params && params->kind == wanted ? static_cast<T*>(params.get()) : nullptr;
    }

    uint64_t videoSetupId = 0;  // "VideoSetup"
    CVideoSetup* videoSetup = nullptr;
    int32_t layerIndex = 0;                         // "Layer_Index"
    std::unique_ptr<CHandicapEffectParams> params;  // "CustomSetup"
};

struct CHandicapSlot {
    using Callback = void (*)(CHeroHandicapManager& manager, CHandicapSlot& slot);

    uint8_t active = 0;
    int32_t kind = kHandicapKinds;
    float duration = 0.0f;  // seconds; 0 or less: no end by time
    float elapsed = 0.0f;
    float intensity = 0.0f;  // 0..1
    uint8_t decaying = 0;
    float decaySpeed = 0.0f;  // intensity per second
    uint8_t stopAtZero = 0;
    float paramA = 0.0f;
    float paramB = 0.0f;  // the fade time of the scenario layer when the slot stops
    Callback onStart = nullptr;
    Callback onStop = nullptr;
    Callback onStopQuiet = nullptr;
    Callback onUpdate = nullptr;
    CHandicapLayer* layer = nullptr;
};

// The slot's effect parameters when they are of the kind, else null (no layer, or another kind).
CHandicapEffectParams* GetHandicapParamsOfKind(const CHandicapSlot& slot, int32_t kind);

// "CompQuiveringAimingRandom": the range and blend speeds of the aim quiver's random draws.
struct CRandomBlendParams {
    void Read(const oxXMBNode& node);
    float minValue = 0.0f;
    float maxValue = 1.0f;
    float minBlendSpeed = 1.0f;
    float maxBlendSpeed = 1.0f;
};

// What the manager asks of the hero that owns it; the hero installs them. A missing one answers false (0).
struct CHandicapHeroQueries {
    bool (*controlsSuspended)(const CActorEntity& hero) = nullptr;
    bool (*dead)(const CActorEntity& hero) = nullptr;
    float (*eyesClosure)(const CActorEntity& hero) = nullptr;
    bool (*mayShowEyeEffects)(const CActorEntity& hero) = nullptr;
    bool (*quiverLocked)(const CActorEntity& hero) = nullptr;
    // The global view frame; false when there is none.
    bool (*viewFrame)(Mat44& out) = nullptr;
    // Marks the aimed entity's quiver-applied byte when it carries one.
    void (*markQuiverApplied)(CEntity& aimed) = nullptr;
};

class CHeroHandicapManager {
  public:
    static constexpr int32_t kSlots = kHandicapKinds;
    // Sends a custom message; the game's sends a CMsgEntCustom, tests install their own.
    using MessageSender = void (*)(CEntity* from, CEntity* to, const char* text);
    // Creates an effect instance; without one the effect manager does.
    using FxFactory = bool (*)(const CFxResource& resource, oxFxHandle& handle);

    CHeroHandicapManager();

    // ---- Operations, in the order of the operation table
    void Load(CResourceBank* owner, const oxXMBNode& node);
    void Release();
    void Init(CResourceBank* owner);
    void Term();
    void Reset();
    void Update();

    void StartHandicap(int32_t kind, float intensity, float duration, float paramA, float paramB);
    void StopHandicap(int32_t kind, bool quiet);
    void StartDecay(int32_t kind, float speed);
    // The aim quiver: turns the view's forward direction by the current quiver angles into out.
    void QuiverAim(CEntity* aimed, Vec4& out);

    // ---- Entry points of the effects (hero_handicap_effects.cpp)
    // The life system's notifications: a health change and a treatment (restored: it took effect).
    void OnHealthChanged(CHeroLifeSystem& life);
    void OnHealthRestored(CHeroLifeSystem& life, bool restored);
    void OnAcidSpit();
    void OnBloodSpit();
    void StartBlurTowards(CEntity* entity);
    void StartBlurTowardsAlt(CEntity* entity);
    // Registers the two notifications with the life system, for the hero that owns both.
    void ListenTo(CHeroLifeSystem& life);

    // ---- What the effects use
    float LifePercent() const;
    bool ControlsSuspended() const;
    bool HeroDead() const;
    void SendToHero(const char* text) const;
    void SendTip(const char* text) const;
    // Plays the resource at the hero into the handle; stopping skips a handle whose instance is gone.
    void PlaySound(const CFxResource* resource, oxFxHandle& handle) const;
    static void StopSound(oxFxHandle& handle);
    // The slot's layer's setup is shown in its scenario layer with the fade time; null clears the row.
    void ShowLayer(const CHandicapSlot& slot, bool show, float fade) const;

    // ---- Data
    std::vector<CHandicapLayer> layers;  // "HandicapSetup"
    CHandicapSlot slots[kSlots];
    int32_t slotCount = 0;
    CRandomBlendParams quiverRandom;  // "CompQuiveringAimingRandom"
    float quiverFrom[4] = {};
    float quiverTarget[4] = {};
    float quiverCurrent[4] = {};
    float quiverPosition = 0.0f;
    float quiverRate = 0.0f;
    float healthRatioForAimingHandicap = 0.0f;  // read by the aim layer
    float healthRatioForRunHandicap = 0.0f;
    float acidReminderTimer = 0.0f;
    float bloodReminderTimer = 0.0f;
    CActorEntity* owner = nullptr;
    CHandicapHeroQueries queries;
    MessageSender sendMessage = nullptr;
    FxFactory fxFactory = nullptr;

  private:
    void ResetQuiver();
    void DrawQuiver();
    // Fills slot kinds 0-6 with their callbacks (hero_handicap_effects.cpp).
    void InstallCallbacks();
};

// A handicap's start as the log tells it: "Hero handicap: kind K starts, intensity I, duration D".
inline constexpr char kHandicapStartLog[] = "Hero handicap: kind %d starts, intensity %.2f, duration %.2f\n";
