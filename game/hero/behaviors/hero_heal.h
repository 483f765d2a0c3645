// "HHEL" (`CHeroHealBehavior`): the hero treats his own wounds in a first-person healing view. The player
// picks a wounded body zone with the healing selection actions; the hero sprays the disinfecting spray on
// it or wraps a bandage around it. The wounds belong to the life system: this behaviour selects, plays the
// zone's animation, takes and puts back the care objects and hands the treatment amounts over. In the
// chapter "CollapsingRoom" one treated wound ends the healing and the player cannot leave while treating.
// Main thread only.
#pragma once

#include <cstdint>

#include "game/camera/game/follow_config.h"
#include "game/camera/subjective_view_params.h"
#include "game/hero/base/hero_behavior.h"

class CBodyZone;
class CHeroLifeSystem;
class VoskarEntity;

// Object kinds and sub-kinds of the care objects, as inventory objects carry them.
enum : int16_t {
    kHealObjectSpray = 14,
    kHealObjectBandage = 15,
    kHealSprayDisinfecting = 0,
    kHealSprayPerfume = 1,
    kHealSprayToxic = 2,
};
// The contents a care object holds: a spray's liquid and a bandage's supply.
inline constexpr int32_t kHealContentLiquid = 5;
inline constexpr int32_t kHealContentBandage = 4;

// What the healing behaviour asks of the hero's inventory and of the objects it holds. The hero has no
// inventory yet, so none is installed and no care object is ever taken; a test installs its own.
class IHealingInventory {
  public:
    virtual ~IHealingInventory() = default;
    // The inventory object in the hero's hands (an entity whose class carries the inventory-object flag);
    // null when his hands hold none.
    virtual CEntity* ObjectInHands() = 0;
    // The object's 16-bit kind and sub-kind; false for an entity that is no inventory object.
    virtual bool KindOf(const CEntity* object, int16_t& kind, int16_t& subKind) = 0;
    virtual bool HasPockets() = 0;
    // The first pocket's object of the kind (and, when subKind is not -1, the sub-kind); null when none.
    virtual CEntity* FindInPockets(int16_t kind, int16_t subKind) = 0;
    // A take request into the hands (mode 4, no position), or a request queued for the object (0x40: put
    // it back); false when the inventory refuses it.
    virtual bool TakeIntoHands(CEntity* object) = 0;
    virtual bool QueueRequest(CEntity* object, uint32_t request) = 0;
    // The object's content of the sub-type: whether it holds one (and its sub-type word and units).
    virtual bool FindContent(CEntity* object, int32_t subType, uint32_t& subTypeWord, float& units) = 0;
    // Consumes rate per second for the time from the content (a negative rate: the content's own rate).
    virtual void ConsumeContent(CEntity* object, int32_t subType, float rate, float time) = 0;
    // Takes whole units from the content.
    virtual void TakeUnits(CEntity* object, int32_t subType, uint32_t units) = 0;
    // The spray's attachment link (its effect plays while linked).
    virtual void LinkAttachment(CEntity* object, bool linked) = 0;
    virtual bool IsAttachmentLinked(CEntity* object) = 0;
    // The bandage has no supply left.
    virtual bool IsUsedUp(CEntity* object) = 0;
    // Removes the object from the inventory (mode 1) and updates the hand entry that held it.
    virtual void Remove(CEntity* object) = 0;
    // Shows or hides the inventory's displayed object.
    virtual void ShowDisplayedObject(bool shown) = 0;
};
void SetHealingInventory(IHealingInventory* inventory);
IHealingInventory* HealingInventory();

class CHeroHealBehavior : public CHeroMainBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;
    enum : int32_t {
        kSelecting = 0,
        kEntering = 1,
        kEntryVariant2 = 2,
        kEntryVariant3 = 3,
        kSpraying = 4,
        kSprayingVariant = 5,
        kBandaging = 6,
        kBandagingVariant = 7,
        kLeaving = 8,
        kLeft = 9,
        kToSpray = 10,
        kToBandage = 11,
        kToEmptyHands = 12,
        kBandageUsedUp = 13,
        kNothingToHeal = 14,
        kStateCount = 15,
    };
    static constexpr int64_t kTransitionNode = 1822;
    static constexpr int64_t kNothingToHealNode = 1823;
    static constexpr int64_t kNoZoneSelectedNode = 1816;
    static constexpr int64_t kNoZoneNode = 1817;
    static constexpr uint32_t kHandLayerPolicy = 0x60;
    static constexpr uint32_t kPutBackRequest = 0x40;
    // The hero's view word: bit 4 marks the healing view.
    static constexpr uint32_t kHealingViewBit = 1u << 4;

    // The animation node of a body zone (16: none selected, which depends on the selection flag); -1 for a
    // zone with none.
    static int64_t ZoneNode(int32_t zone, bool selectionFlag);

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;
    void Reset() override;
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void End(CBehavior* next) override;
    void EnterState(int32_t state, int32_t previous) override;
    void Manage() override;
    // "Apply_Bandage": the held bandage treats the selected wound; answers 0.
    int32_t OnMsgCustom(CEntity* sender, CMsgEntCustom& message) override;
    // The inventory tells (action 16) that the previous care object went away: it is forgotten; 0.
    int32_t OnMsgAHPA(CEntity* sender, CMsgAHPA& message) override;
    // Kind record: 16-bit kind, 16-bit sub-kind, 32-bit extra word.
    bool AllowsHandLayer(const void* kindRecord) override;
    uint32_t GetHandLayerPolicy() override { return kHandLayerPolicy; }
    const char* HeroStateName(int32_t state) const override;

    // ---- Pieces of the per-frame work, reachable by the tests.
    // Whether animation layer 0 (main) or 2 (left hand) has ended its clip; a layer without a driver has
    // nothing to wait for.
    virtual bool LayerIdle(int32_t layer) const;
    // The current chapter is "CollapsingRoom".
    virtual bool InCollapsingRoom() const;
    void SelectionInput();
    void SyncHeldObject();
    void LeaveTest();
    bool TakeCareObjectFor(const CBodyZone* wound);
    void PlaySelectionTransition();
    void UpdateZoneCamera();
    void Spray();
    void ReplayZoneNode();

    uint64_t cameraSelectionId = 0;  // "CameraSelection"
    CEntity* cameraSelection = nullptr;
    uint64_t lightId = 0;  // "Light"
    CEntity* light = nullptr;
    float repeatTimer = 0.0f;
    float repeatDelay = 0.15f;
    float analogThreshold = 0.15f;
    CEntity* heldCareObject = nullptr;
    CEntity* activeZoneCamera = nullptr;
    CCamFollowConfig configCameraSelection;  // "ConfigCameraSelection"
    uint8_t handsWereBusy = 0;
    CSubjectiveViewParams subjectiveViewContext;  // "SubjectiveViewContext"
    float bandageTimer = 0.0f;
    float timeToEndHealingAfterAnimation = 0.0f;  // "TimeToEndHealingAfterAnimation"
    CEntity* previousCareObject = nullptr;
    uint8_t ending = 0;
    uint8_t subjectiveViewWasOn = 0;
    float sprayPowerOnFleshWound = 0.0f;    // "SprayPowerOnFleshWound"
    float sprayPowerOnSeriousWound = 0.0f;  // "SprayPowerOnSeriousWound"
    float sprayPowerOnOpenWound = 0.0f;     // "SprayPowerOnOpenWound"
    float sprayFlow = -1.0f;                // "SprayFlow"
    int32_t woundsAtStart = 0;

  private:
    VoskarEntity* Hero() const;
    CHeroLifeSystem* Life() const;
    int32_t WoundsNeedingCare() const;
    bool IsCareKind(CEntity* object, int16_t& kind, int16_t& subKind) const;
    void PlaceLight();
};

// Registers "HHEL".
void RegisterHeroHealBehavior();
