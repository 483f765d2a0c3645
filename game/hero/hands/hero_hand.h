// "_HLA" (`CHeroHandBehavior`): the behaviour of one of the hero's layer slots (aim, right hand, left hand,
// inventory). It holds the object in the hand, plays the take and put-away states, turns the player's hand
// inputs into hand events of the concrete class and reconciles the hands with the inventory every frame.
// The inventory and the interface's tips reach it through the two small interfaces below, installed by
// their owners; without them the hands see no inventory and signal no tip. Main thread only.
#pragma once

#include <cstdint>

#include "game/hero/base/hero_behavior.h"
#include "game/objects/weak_ref.h"

class CEntity;
class VoskarEntity;

// What the hand layers ask of the hero's inventory.
class CHeroHandInventory {
  public:
    virtual ~CHeroHandInventory() = default;
    virtual bool HasRequestInProgress() const = 0;
    // The hand entry (0 left, 1 right, 2 both hands) an object is kept on; -1 for none.
    virtual int32_t HandEntryOf(const CEntity* object) const = 0;
    virtual CEntity* GetHandEntryObject(int32_t entry) const = 0;
    virtual CEntity* GetSelectedObjectForHand(int32_t entry) const = 0;
    virtual CEntity* CurrentObject() const = 0;
    virtual bool IsReadyForHand(const CEntity* object) const = 0;
    // The other object of a two-handed pair; null for an object of any other kind.
    virtual CEntity* PartnerObject(const CEntity* object) const = 0;
    virtual bool IsInItemList(const CEntity* object) const = 0;
    virtual bool CanTake(const CEntity* object) const = 0;
    // Kind 0 puts the object away, kind 1 brings it into the hand.
    virtual void QueueRequest(int32_t kind, CEntity* object, int32_t entry, uint32_t flags) = 0;
    virtual void ReleaseHandEntry(int32_t entry, int32_t a, int32_t b) = 0;
    virtual void MarkHandStepDone(int32_t step) = 0;
    virtual void SetRequestCount(int32_t count) = 0;
    // The inventory object's type and subtype (-1 for anything else).
    virtual int32_t ObjectType(const CEntity* object) const = 0;
    virtual int32_t ObjectSubType(const CEntity* object) const = 0;
    // The object's own acceptance of a hand state's flags.
    virtual bool AcceptsHandState(const CEntity* object, uint64_t flags) const = 0;
    // A `CMsgAINV` from the hero to the inventory.
    virtual void OnInventoryMessage(int32_t kind, bool flag) = 0;
    // The near offset of the current object's lamp light (when it is a lit lamp): the value given, or its
    // own when the value is below 0.
    virtual void OverrideLampNearOffset(float offset) = 0;

    // ---- The favourites layer ("HLIN")
    virtual void QueueHandsRequest() = 0;
    // Updates the inventory: whether a selection is pending and whether it changed this frame.
    virtual void Update(bool& selectionPending, bool& selectionChanged) = 0;
    // The inventory's favourites are available.
    virtual bool FavouritesAvailable() const = 0;
    virtual bool CurrentObjectBlocksFavourites() const = 0;
    // Uses favourite 0 to 3 with the hands' entries (-1: none); false when refused.
    virtual bool UseFavourite(int32_t index, int32_t rightEntry, int32_t leftEntry) = 0;
    virtual void SendEvent(int32_t event) = 0;
    virtual void ClearBusyMarker() = 0;
    virtual bool IsBusy() const = 0;
    virtual void Close() = 0;
    // The first pending request's kind; -1 when none is pending.
    virtual int32_t FirstPendingRequestKind() const = 0;
    virtual bool HasHandObject() const = 0;
    virtual int32_t OnMsgEntHit(CEntity* sender) = 0;
};
// Null: the hero has no inventory.
void SetHeroHandInventory(CHeroHandInventory* inventory);
CHeroHandInventory* HeroHandInventory();

// The interface's tips stack as the hand layers signal it.
class CHeroHandTips {
  public:
    virtual ~CHeroHandTips() = default;
    virtual void SignalAll(int32_t event, CEntity* object) = 0;
};
// Null: no tip is signalled.
void SetHeroHandTips(CHeroHandTips* tips);
CHeroHandTips* HeroHandTips();

// Player intentions the hand requests read, in the order of HeroWants' argument.
enum EHeroHandQuery : int32_t {
    kHandUseStart,
    kHandUseStop,
    kHandRightUseStart,
    kHandRightUseStop,
    kHandHandleStart,
    kHandHandleStop,
    kHandReload,
    kHandRun,
    kHandLeftSwitch,
    kHandRightSwitch,
    kHandQueries
};

class CHeroHandBehavior : public CHeroLayerBehavior {
  public:
    static constexpr int32_t kCommonStates = 10;
    static constexpr uint32_t kPutAwayVariant = 0x1;
    static constexpr uint32_t kFinishMark = kRemoveMark;
    static constexpr uint32_t kSubclassUse = 0x4;
    static constexpr uint32_t kPutAwayMark = 0x8;
    static constexpr int32_t kSwitchLeftAction = 59;
    static constexpr int32_t kSwitchRightAction = 60;
    static constexpr int32_t kNoClass = -1;
    // The common states' records (subclasses repeat them first).
    static const CActorBehaviorStateRecord kCommonStateRecords[kCommonStates];

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Init() override;
    void Restart();
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void End(CBehavior* next) override;
    void EnterState(int32_t next, int32_t old) override;
    void LeaveState(int32_t old, int32_t next) override;
    void Manage() override;
    // Ignored while the finish mark is set, except for state -1.
    void SetStateWithAnim(int32_t state, int64_t id, int64_t overrideId) override;
    int32_t OnMsgActProjected(CEntity* sender, CMsgActProjected& message) override;
    bool OnMsgHeroContextAnim(CEntity* sender, CMsg& message) override;
    virtual void SetHeldObject(CEntity* object);
    // What a hand holding a firearm aims at this frame, for the magnetised aim: the entity its weapon's aim
    // ray strikes (null for none), the distance from the shot's origin to the struck point, and whether its
    // lock found a hot point. False for a hand that aims no weapon.
    virtual bool GetWeaponAim(CEntity*& aimed, float& distance, bool& lockFound) const {
        (void)aimed, (void)distance, (void)lockFound;
        return false;
    }
    virtual bool AcceptsHandEvent(int32_t event, uint8_t* flag);
    virtual void OnHandEvent(int32_t event);
    virtual void Abort();

    void ReadHandLayerData(const oxXMBNode& node);
    // Clears the hand's working state: Init and Restart call it, and each hand clears its own first.
    virtual void ResetHandState();
    bool SendHandEvent(int32_t event, int32_t newPending);
    void MarkPutAway();
    CHeroHandBehavior* GetOtherHandBehavior() const;
    bool RequestHandClass(int32_t classId, int32_t state);
    bool CurrentStateAllowsObjectUse() const;
    bool CanStartUse() const;
    bool CanStopUse() const;
    bool CanStartRightUse() const;
    bool CanStopRightUse() const;
    bool CanStartHandle() const;
    bool CanStopHandle() const;
    bool CanStartReload() const;
    void RefreshHandLayers(uint32_t policy);
    CEntity* Held() const { return static_cast<CEntity*>(HeldObject.value); }
    VoskarEntity* Hero() const;
    // The hero's hand-action code for this frame: it keys the sound his AI frame makes of him (his
    // "AudioActionsConfig" entry of that id), which the NPCs around may hear.
    void TellHeroHandAction(int32_t code);
    // A notice about the held object from its holder: handled or not (the base handles none).
    virtual int32_t OnObjectNotice(CEntity* sender, int32_t notice) {
        (void)sender, (void)notice;
        return 0;
    }

    // ---- What the behaviour reads of the hero and his player (tests replace them)
    // The player's intention (EHeroHandQuery) for the held object.
    virtual bool HeroWants(int32_t query) const;
    // The hand layer's animation has ended.
    virtual bool HandLayerEnded() const;
    virtual void SetHandLayerSpeed(float speed);
    // The hero has no input configuration or the switch action is no longer held.
    virtual bool SwitchReleased() const;
    // The hero's action kind is set (not -1).
    virtual bool HeroActionKindSet() const;

    float ShoulderMagliteNearOffsetOverload = -1.0f;
    int32_t PendingHandRequest = 0;
    int32_t HandEventLock = 0;
    CWeakRef HeldObject;
    uint8_t ChainRequested = 0;
    uint8_t ChainButtonHeld = 0;
    int32_t SwitchAction = -1;
    float HandTime = 0.0f;

  protected:
    // Advances the common states 0-9 at the end of their animations.
    void AdvanceCommonStates();
    void TurnInputsIntoRequests();
    void Signal(int32_t tip);
};

// The hand behaviour class (a four-character class id) for an inventory object of the type and subtype;
// -1 for none.
int32_t HandBehaviorClassForType(int32_t type, int32_t subType);
int32_t GetHandBehaviorClassForObject(const CEntity* object);
// The hand class of a held handled object: the kind from the handling data (0..36), else the object's.
int32_t GetHandBehaviourClassOfHeldObject(const void* handling, const CEntity* object);

// Registers the concrete "_HLA".
void RegisterHeroHandBehaviorClasses();
