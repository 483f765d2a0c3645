// The hero's wound model ("LifeSystem"): his body divided into up to sixteen zones, each hit turned into an
// injury through a damage table, small injuries pooled as minor damage and larger ones put on the zone
// nearest to the hit as a flesh, serious or open (bleeding) wound. Open wounds grow until they are treated
// with the spray or a bandage; an untreated one runs a countdown to death. The wounds are saved with the
// hero's context. The healing behaviour picks the wound to treat through the selection queries
// (hero_life_selection.cpp). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/fx/fx_handle.h"
#include "engine/platform/math/mathlib.h"
#include "game/resources/ref_lists.h"
#include "game/world/scene/position.h"

class CActorEntity;
class CChunkWriter;
class CFxResource;
class IDisplayModel;
class CEntity;
class CHeroHandicapManager;
class CHeroLifeSystem;
class CResourceBank;
class oxXMBNode;

// Wound kinds, as zones, injuries and callers use them.
enum : int32_t {
    kWoundNone = 0,
    kWoundMinor = 1,  // never on a zone: pooled in the minor amount
    kWoundFlesh = 2,
    kWoundSerious = 3,
    kWoundOpen = 4,
};
// Zone ids are 0-15; this one means no zone.
inline constexpr int32_t kNoBodyZone = 16;
inline constexpr int32_t kMaxBodyZones = 16;

// "DamageRanges" element: values in [Min, Max) give the kind.
struct CDamageRange {
    float min = 0.0f;
    float max = 100.0f;
    int32_t type = 1;
    void Read(const oxXMBNode& node);
};

struct CDamageTableEntry {
    int32_t damageType = 0;
    int32_t defaultInjuryType = 1;
    std::vector<CDamageRange> ranges;
    void Read(const oxXMBNode& node);
    void Release() { ranges.clear(); }
    // The kind of the first range holding the value, else the default kind.
    int32_t KindFor(float value) const;
};

// "DamageTable": a default entry and the entries that override it for one damage type.
class CDamageTable {
  public:
    void Read(const oxXMBNode& node);
    void Release();
    // The ranges need no resources: Init and Term only keep the operation order of the owner.
    void Init() {}
    void Term() {}
    // The first overriding entry of the type, else the default one.
    const CDamageTableEntry& EntryFor(int32_t damageType) const;

    CDamageTableEntry defaultEntry;
    std::vector<CDamageTableEntry> overloads;
};

// "LocalizationData": where a zone sits on the body and which zones neighbour it.
class CZoneLocalization {
  public:
    void Read(CResourceBank* bank, const oxXMBNode& node);
    void Release();
    void Init(CResourceBank* bank);
    void Term();
    // A concrete position that names no entity, or names one that was found.
    bool IsResolved() const;
    // The translation of the reference's world matrix; false (out unchanged) when unresolved.
    bool WorldPosition(Vec4& out) const;
    bool ListsNeighbour(int32_t zoneId) const;

    CPositionChoice reference;         // "ReferenceLocation"
    std::vector<uint32_t> neighbours;  // "NeighbourZones"
};

// One of a zone's three wounded models (hero_life_effects.cpp): display models on the owner's display,
// hidden until the zone's wound shows them; the shown one is given the wound's amount every frame.
class CWoundedModel {
  public:
    // The attachment record on the first instance that carries the amount.
    static constexpr uint32_t kAmountAttachment = 0x50424D4E;
    void Read(CResourceBank* bank, const oxXMBNode& node);
    void Resolve(CResourceBank* bank);
    void Init();
    void Term();
    void Release();
    void Update(float woundAmount);
    void SetVisible(bool on);
    // False without an instance.
    bool IsVisible() const;

    ResourceRefList models;
    CResourceBank* bank = nullptr;
    CActorEntity* owner = nullptr;
    IDisplayModel* instance = nullptr;
    uint8_t visible = 0;
    float amount = 0.0f;  // what the attachment was last given
};

// A zone's wound as it is saved.
struct CBodyZoneState {
    int32_t kind = 0;
    float amount = 0.0f;
    uint8_t bandaged = 0;
};

class CBodyZone {
  public:
    void Read(CResourceBank* bank, const oxXMBNode& node);
    void Release();
    void Init(CResourceBank* bank);
    // The model of the kind shown, the others hidden (hero_life_effects.cpp).
    void UpdateVisibility();
    void Term();
    void Reset();
    // A healed wound is saved as none, an open wound as serious; the amount is kept either way.
    void GetState(CBodyZoneState& out) const;
    void RestoreState(const CBodyZoneState& state);
    // Visibility, then the growth of an open wound that is not healed; true when the amount changed.
    bool Update();
    // The shown model follows the amount; an unbandaged open wound bleeds at the zone unless the owner's
    // statuses stop the bleeding.
    void UpdateModels();
    // The three models' share of the zone's operations (hero_life_effects.cpp).
    void ReadModels(CResourceBank* bank, const oxXMBNode& node);
    void InitModels(CResourceBank* bank, CActorEntity* modelOwner);
    void TermModels();
    void ReleaseModels();

    // Taken when (healed, or worse than the current kind) and within the maximum kind; any kind but 0
    // takes the bandage off first, taken or not.
    bool ApplyWound(int32_t woundKind);
    bool Spray(float quantity);
    bool Bandage();
    // One frame of an open wound; true when the amount grew.
    bool Aggravate();
    // Squared four-component distance to the zone's world position; the largest float when unresolved.
    float DistanceSquaredTo(const Vec4& point) const;
    // The zone choice's two tests.
    bool TakesDirectly(int32_t woundKind) const;
    bool CanBeWorsened(int32_t woundKind) const;
    bool NeedsCare() const;

    CHeroLifeSystem* lifeSystem = nullptr;
    CZoneLocalization localization;
    uint64_t cameraId = 0;  // "CameraHealingSelection"
    CEntity* camera = nullptr;
    int32_t maxKind = kWoundOpen;  // "MaxType"
    int32_t zoneId = kNoBodyZone;  // "ZoneId"
    int32_t kind = kWoundNone;
    float amount = 0.0f;
    uint8_t healed = 0;
    uint8_t bandaged = 0;
    uint8_t sprayedRecently = 0;
    int32_t linkedZones[4] = {kNoBodyZone, kNoBodyZone, kNoBodyZone, kNoBodyZone};  // up, down, left, right
    float aggravationTimer = 0.0f;
    CWoundedModel bandageModel;  // "BandageWoundedModel"
    CWoundedModel seriousModel;  // "SeriousWoundedModel"
    CWoundedModel lightModel;    // "LightWoundedModel"
};

// The hit as the life system takes it.
struct CLifeHit {
    static constexpr uint32_t kBonesValid = 0x20;
    struct Bone {
        uint64_t key = 0;  // the bone id in the low word
        float weight = 0.0f;
    };
    float damageValue = 0.0f;
    int32_t damageType = 0;
    Vec4 position = {0, 0, 0, 1};
    uint32_t flags = 0;
    const Bone* bones = nullptr;
    int32_t boneCount = 0;
};

// Eight function slots: a registration takes the first empty slot and is dropped when all are taken;
// calls go in slot order.
template <typename F>
struct CLifeSlotTable {
    static constexpr int32_t kSlots = 8;
    bool Add(F function) {
        for (F& slot : slots)
            if (!slot) {
                slot = function;
                return true;
            }
        return false;
    }
    F slots[kSlots] = {};
};

class CHeroLifeSystem {
  public:
    // Asked before a wound is applied; false refuses it. May change the kind.
    using AcceptanceHook = bool (*)(CHeroLifeSystem& life, CBodyZone& zone, int32_t& kind);
    // Told after a wound, a treatment or a health change: the zone concerned (null when none) and whether
    // the treatment took effect.
    using Listener = void (*)(CHeroLifeSystem& life, CBodyZone* zone, bool restored);

    static constexpr int32_t kEffectCount = 12;
    static constexpr int32_t kPlayableEffects = 11;
    static constexpr int32_t kStoppableEffects = 7;
    static constexpr int32_t kInjuryLists = 5;
    static constexpr uint32_t kSaveTag = 0x484C53;
    static constexpr uint8_t kSaveVersion = 1;
    // The keys of the twelve effect ids, in reading order.
    static const char* const kEffectKeys[kEffectCount];
    // The injury lists' keys: right arm, torso, left arm, right leg, left leg (lists 0-4).
    static const char* const kInjuryListKeys[kInjuryLists];

    // ---- Operations, in the order of the operation table
    void Read(CResourceBank* bank, const oxXMBNode& node);
    void Release();
    void Init(CResourceBank* bank);
    void UpdateVisibility();
    void Term();
    void Reset();
    void SaveContext(CChunkWriter& stream) const;
    void RestoreContext(CChunkWriter& stream);
    void Update();
    void UpdateModels();

    // ---- Wounds
    bool ApplyDamage(const CLifeHit& hit);
    bool ApplyInjury(int32_t kind, const Vec4& position, float value);
    // The zone a wound of the kind aimed at the point goes to, and the kind it takes there; false when no
    // zone can be chosen.
    bool ChooseZone(const Vec4& point, int32_t requested, int32_t& zone, int32_t& kind) const;
    bool ApplyWoundToZone(int32_t zoneId, int32_t kind);
    // Mode 0 sprays (quantity), mode 1 bandages.
    bool TreatSelectedWound(int32_t mode, float quantity);
    CBodyZone* FindWoundInZone(int32_t zoneId);
    const CBodyZone* FindWoundInZone(int32_t zoneId) const;
    CBodyZone* GetSelectedWound();
    bool GetZonePosition(int32_t zoneId, Vec4& out) const;
    bool HasPendingOpenWound() const;
    float RatioOf(int32_t kind) const;
    // Health from the wounds (1 - the ratio of each unhealed wound times its amount, within 0..1), the
    // pending open wound and its countdown; the health listeners hear a change.
    void UpdateHealth(CBodyZone* zone);

    // ---- Counting and selection (hero_life_selection.cpp)
    static int32_t MirrorOf(int32_t zoneId);
    bool NeedsCare(int32_t zoneId) const;
    bool IsOpenUntreated(int32_t zoneId) const;
    int32_t CountUntreatedWounds() const;
    int32_t CountWounds(int32_t kind, bool atLeast) const;
    bool SelectMostUrgentWound();
    // 0 up, 1 left, 2 down, 3 right, 4 the opposite side.
    void SelectWoundInDirection(int32_t direction);

    // ---- Feedback effects (hero_life_effects.cpp). An index names its effect by key, whatever the order
    // the ids were read in; plays and stops asked for are counted.
    static const char* const kPlayKeys[kPlayableEffects];
    // The read position (into the effect ids) of the effect a play index names.
    static int32_t EffectSlot(int32_t index);
    void PlayEffect(int32_t index);
    void StopEffect(int32_t index);
    // The effect resources found for the ids, and their zones' models with the owner (at Init); all let go
    // (at Term).
    void ResolveEffectsAndModels(CResourceBank* bank);
    void ReleaseEffectsAndModels();

    // ---- Data
    std::vector<CBodyZone> zones;  // "Injuries"
    float minorMaximum = 25.0f;
    float minorDecaySpeed = 5.0f;
    CDamageTable damageTable;
    float fleshRatio = 0.1f;
    float seriousRatio = 0.3f;
    float openRatio = 0.5f;
    float deathTime = 60.0f;
    float countdownDelay = 2.0f;
    float bandageHealTime = 20.0f;  // read and kept: no rule uses it
    float aggravationDelay = 5.0f;
    float aggravationSpeed = 0.05f;
    uint64_t effectIds[kEffectCount] = {};
    uint32_t effectPlays[kPlayableEffects] = {};
    uint32_t effectStops[kStoppableEffects] = {};
    const CFxResource* effectResources[kEffectCount] = {};
    oxFxHandle effectHandles[kEffectCount];
    // Whether the owner's statuses (18 or 9) stop his bleeding; the owner installs it.
    bool (*ownerStopsBleeding)(const CActorEntity& owner) = nullptr;
    std::vector<uint32_t> injuryLists[kInjuryLists];
    CActorEntity* owner = nullptr;
    uint8_t dead = 0;
    float health = 1.0f;
    float minorAmount = 0.0f;
    float countdown = 0.0f;
    CBodyZone* pendingOpenWound = nullptr;
    int32_t defaultZone = 3;
    int32_t selectedZone = 3;
    uint8_t selectionFlag = 1;
    CLifeSlotTable<AcceptanceHook> acceptanceHooks;
    CLifeSlotTable<Listener> woundListeners;
    CLifeSlotTable<Listener> treatmentListeners;
    CLifeSlotTable<Listener> healthListeners;
    int32_t lastDamageType = 0;
    int32_t currentList = 0;
    int32_t currentRow = 0;
    // Whether the current camera stops the wounds (its flag 0x100); the owner installs it.
    bool (*cameraStopsWounds)() = nullptr;
    // The inventory screen's bleeding gauge; the game's start-up installs it, each hook may be null.
    struct HemoGauge {
        // The gauge is opening: the countdown waits for it.
        bool (*opening)() = nullptr;
        // The countdown reached the shown range: the screen's in-play page comes up with the gauge asked.
        void (*request)() = nullptr;
        void (*setTime)(float seconds) = nullptr;
        bool (*shown)() = nullptr;
        void (*close)() = nullptr;
    };
    static HemoGauge s_hemo;
    // The countdown asked for the gauge and has not closed it yet.
    uint8_t hemoAsked = 0;
    // Counts the pending open wound's time down while the gauge is not opening; below the shown range it
    // sets the gauge's time, and the end of the bleeding (healed, bandaged, run out) closes it.
    void BleedingCountdown(float dt);
    // The hero's handicap manager that the listeners tell (CHeroHandicapManager::ListenTo); null when none.
    CHeroHandicapManager* handicaps = nullptr;

  private:
    void CallListeners(const CLifeSlotTable<Listener>& table, CBodyZone* zone, bool restored);
    void RefreshPendingOpenWound(CBodyZone* zone);
    bool Frozen() const;
    // Selection helpers.
    bool EntryExists(int32_t list, int32_t row) const;
    int32_t ListedZone(int32_t list, int32_t row) const;
    bool TakeEntry(int32_t list, int32_t row);
    bool MoveVertical(int32_t direction);
    bool MoveSideways(int32_t direction);
    bool MoveAttempt(int32_t direction);
};

// The health-floor hook the life system installs: in a chapter that forbids open wounds an open wound
// becomes serious; a chapter's minimum health refuses a wound whose ratio would take the health below it.
bool LifeHealthFloorHook(CHeroLifeSystem& life, CBodyZone& zone, int32_t& kind);

// The log line of an applied wound: "Hero life: wound K on zone Z, health H".
inline constexpr char kLifeWoundLog[] = "Hero life: wound %d on zone %d, health %.2f\n";
