// The hero's inventory ("AHIV", a child of "_ACT" managed by the actor manager): an actor entity that
// follows the hero's hips and owns his twelve pockets. Each pocket holds at most one inventory object of
// its slot type; a further object whose kind the held object's contents absorb merges into them instead.
// Objects move between the world, the pockets and the hands only through the request queue, which the
// hero's hand layer steps once a frame; the pocket assignment is saved in the "INV" chunk.
//
// "BHHI" is the abstract behaviour of the inventory. Main thread only, as every entity.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/platform/math/mathlib.h"
#include "game/core/progress/chunk_stream.h"
#include "game/inventory/hero/inventory_combinations.h"
#include "game/inventory/hero/inventory_favourites.h"
#include "game/inventory/menu/flash_inventory_movie.h"
#include "game/inventory/objects/inventory_object.h"
#include "game/inventory/objects/object_type_key.h"
#include "game/inventory/selection/inventory_selection.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/weak_ref.h"
#include "game/resources/ref_lists.h"

class VoskarEntity;
class CInventoryDisplayData;
class CObjectInventoryBehavior;
class CPoolEntity;

inline constexpr int32_t kInventoryPockets = 12;
inline constexpr int32_t kNoPocket = 12;  // no pocket, or any pocket
// The "INV" chunk (the bytes 0x01, 'I', 'N', 'V'): the count 12, the discovered mask, then per pocket the
// low and high words of its object's entity id and the pocket's slot type.
inline constexpr uint32_t kInventorySaveTag = ChunkTag("INV");
inline constexpr uint8_t kInventorySaveVersion = 1;
inline constexpr uint32_t kInventorySaveWords = 2 + 3 * kInventoryPockets;

// Only the phone (object type 34) is counted when picked up, never placed.
inline constexpr int16_t kObjectTypeCellPhone = 34;

// Object flags the pockets test or set.
inline constexpr uint32_t kObjectFlagInStorage = 0x20;    // lies inside a storage object's contents
inline constexpr uint32_t kObjectFlagReplaceable = 0x40;  // a new object of its slot type may take its pocket
inline constexpr uint32_t kObjectFlagDropContents = 0x800;

// The fixed slot types of the twelve pockets.
inline constexpr int32_t kPocketSlotTypes[kInventoryPockets] = {1, 1, 1, 1, 1, 2, 2, 2, 2, 4, 5, 3};

struct CInventoryPocket {
    CWeakRef object;
    int32_t slotType = 0;
};

// The pockets and what the inventory data anchors ("Inventory").
struct CInventoryData {
    CInventoryPocket pockets[kInventoryPockets];
    // "ObjectsPools" and "Combinations" are read by the pools' and the rules' own readers.
    uint32_t poolCount = 0;
    uint64_t* poolIds = nullptr;  // from the bank's arena

    CPoolEntity** pools = nullptr;  // resolved from the ids at Init; null entries for ids not found
    // "Combinations", from the bank's arena.
    CCombinationRule** rules = nullptr;
    uint32_t ruleCapacity = 0;
    uint32_t ruleCount = 0;
    CCombinationCandidates candidates;
    CCombinationHandler simpleHandlers[2] = {{1, 0}, {2, 1}};
    CCombinationGrid grid;
    // "TipsPages", from the bank's arena: the pages the inventory menu shows the first times it opens,
    // indexed by the tip chosen (0 to 2).
    CTipsPageRecord* tipsPages = nullptr;
    int32_t tipsPageCount = 0;

    void Read(CResourceBank* owner, const oxXMBNode& node);
    void ReadTipsPages(CResourceBank* owner, const oxXMBNode& node);
    CInventoryObject* PocketObject(int32_t pocket) const;
    // Each pocket object goes back to its pool, then the pockets are cleared.
    void ClearPockets();

    // ---- Pools --------------------------------------------------------------------------------------
    // The rules resolved ("ValidationFx" found in the bank's groups), then the pool ids bound to the
    // bank's pool entities.
    void ResolvePools(CResourceBank* bank);
    void UnresolveRules();
    // An exact {type, sub-type} pool wins; a key of sub-type -1 takes the type's first pool; a pool of
    // sub-type -1 is the fallback.
    CPoolEntity* FindPool(uint32_t typeKey) const;
    CPoolEntity* FindPoolByCode(uint32_t code) const;
    CInventoryObject* SpawnFromPool(uint32_t typeKey) const;
    // With records, the instance's contents are emptied and take the records' units.
    CInventoryObject* SpawnWithUnits(uint32_t typeKey, const CContentSpec* records, int32_t count) const;
    CInventoryObject* SpawnAt(uint32_t typeKey, const CContentSpec* records, int32_t count,
                              const Mat44& at) const;
    CInventoryObject* ReturnToPool(CInventoryObject* object) const;
    void ReleaseToPool(CInventoryObject* object) const;
    bool IsPoolInstance(const CInventoryObject* object) const;
    // An instance of the object's type takes its state; the world object leaves the world. Null (the
    // object kept) when no pool gives one.
    CInventoryObject* ExchangeForPoolInstance(CInventoryObject* object) const;
    bool CanPoolProvide(uint32_t typeKey, uint32_t* outPoolKey) const;
    CInventoryObject* TakeContentInstance(uint32_t typeKey, CInventoryObject* from, int32_t unitIndex) const;
    CInventoryObject* TakeContentInstanceFromPockets(uint32_t typeKey) const;
    bool HasTakeableContent(const CInventoryObject* object, uint32_t* outPoolKey,
                            CObjectContent** outContent) const;
    // The units of the content key in the pocket objects (with attached, their attached objects too).
    int32_t CountStoredUnits(CContentKey key, bool withAttached) const;

    // ---- Combinations -------------------------------------------------------------------------------
    // Both objects given and different; the highest-priority rule that passes (ties up to 8 go to the
    // candidate list). Whether any rule passed.
    bool FindCombination(CInventoryObject* first, CInventoryObject* second,
                         CCombinationHandlerBase** outHandler, const CCombinationRule** outRule);
    // The rule found for the pair prepared and applied (its handler's way, or the rule's actions when the
    // choice among several is the player's and the first is taken); the rule through outRule.
    bool Combine(CInventoryObject* source, CInventoryObject* target, const CCombinationRule** outRule);
    bool CanCombineWithAny(CInventoryObject* object);
    bool CanTransferToPocket(int32_t pocket, CInventoryObject* object, CInventoryTransfer* out) const;
    bool CanTransferAnywhere(CInventoryObject* object) const;
    bool CanUseWithInventory(CInventoryObject* object);
};

// The type key a pool of inventory objects hands out ({type, sub-type} of its first entity).
uint32_t PoolTypeKey(const CPoolEntity& pool);

// "DebugData": what the debug inventory draws with.
struct CInventoryDebugData {
    float size = 0.15f;
    float angularSpeed = 3.1415927f;
    Vec4 colorSelection = {0, 0, 0, 1};
    Vec4 colorCurrentCombin = {0, 0, 0, 1};
    Vec4 colorPossibleCombin = {0, 0, 0, 1};
    void Read(const oxXMBNode& node);
};

// "BoneData"'s "DropOffsetData" record.
struct CInventoryDropOffset {
    int32_t slot = kNoPocket;
    Mat44 offset = kMat44Identity;
};

// An "EventSounds" element.
struct CInventoryEventFx {
    int32_t type = 50;  // 50: none
    uint64_t fx = 0;
};

// Request kinds and flags.
enum EInventoryRequestKind : int32_t {
    kRequestPutAway = 0,
    kRequestTake = 1,
    kRequestStore = 2,
    kRequestOpen = 3,
    kRequestClose = 4,
    kRequestNone = 5,
};
enum EInventoryRequestFlags : uint32_t {
    kRequestStarted = 0x1,
    kRequestDone = 0x2,
    kRequestFailed = 0x4,
    kRequestSwap = 0x8,
    kRequestForUse = 0x10,
    kRequestKeep = 0x20,
    kRequestInstant = 0x40,
    kRequestLowerWeapon = 0x80,
    kRequestFromContents = 0x100,
    kRequestMadeInstance = 0x200,
    kRequestRememberTime = 0x400,
    kRequestHandPoses = 0x800,
    kRequestFavourite = 0x1000,
    kRequestLampOn = 0x2000,
    kRequestCloseByte = 0x4000,
};

struct CInventoryRequest {
    int32_t kind = kRequestNone;
    CEntity* object = nullptr;
    int32_t hand = -1;
    uint32_t flags = 0;
    int32_t handleLow = -1;
    int32_t handleHigh = 0;
};

// A pending gift: objects of a type the inventory is to give the hero, each with the content records
// it is to restore ({word, 16-bit content type, 16-bit sub-type, units}), and who asked for it.
struct CInventoryGiftContent {
    uint32_t word = 0;
    int16_t contentType = -1;
    int16_t subType = -1;
    int32_t units = 0;
};
struct CInventoryGift {
    uint32_t typeKey = 0;
    int32_t contentCount = 0;
    CInventoryGiftContent contents[8];
    int32_t objectCount = 0;
    const void* requester = nullptr;
    int32_t requesterIndex = -1;
};

// What the requests ask of the hero's hands and hand layers. The default answers say that the hand is
// free and that every hand action ends in the frame it starts; the game installs the hero's side.
class CInventoryHeroSide {
  public:
    virtual ~CInventoryHeroSide() = default;
    // The hero exists (the requests that move objects need him).
    virtual bool HeroPresent() const { return true; }
    // The hero is busy with a move that ranks above the hand layer.
    virtual bool HeroBusy() const { return false; }
    virtual bool HasHandLayer(int32_t hand) const {
        (void)hand;
        return true;
    }
    virtual bool HandFree(int32_t hand) const {
        (void)hand;
        return true;
    }
    // The hand layer takes the put-away action 4 / the take; false when it refuses.
    virtual bool StartPutAway(CEntity* object, int32_t hand, bool lowerWeapon) {
        (void)object, (void)hand, (void)lowerWeapon;
        return true;
    }
    virtual bool StartTake(CEntity* object, int32_t hand, bool lowerWeapon, bool keep) {
        (void)object, (void)hand, (void)lowerWeapon, (void)keep;
        return true;
    }
    // Whether a hand action started by the calls above reports its end at once (the inventory then marks
    // the request done itself).
    virtual bool HandActionsEndAtOnce() const { return true; }
    // The object held in hand entry 0, 1 or 2, and the entry's change.
    virtual CEntity* HandEntry(int32_t entry) const {
        (void)entry;
        return nullptr;
    }
    // The entry takes the object (null clears it), keeping the old one as its previous occupant.
    virtual void SetHandEntry(int32_t entry, CEntity* object) { (void)entry, (void)object; }
    virtual void ClearPreviousHandObject(int32_t entry) { (void)entry; }
    // The hand layer record of the hand (0 the left one, 1 and 2 the right one) has its slot emptied.
    virtual void EmptyHandLayer(int32_t hand) { (void)hand; }
    // The hero's state tests for an object going into a hand: not in states 18 or 37, only a lamp (type
    // 1) in state 20, no type 15 under condition 39, and his main-layer behaviour accepts it.
    virtual bool HeroAllowsInHand(uint32_t typeKey) const {
        (void)typeKey;
        return true;
    }
    // The tips stack hears the event.
    virtual void SignalTips(int32_t event, CEntity* object) { (void)event, (void)object; }
    // The statistics of picked-up objects.
    virtual void RecordPickUp(uint32_t typeKey, uint32_t flag) { (void)typeKey, (void)flag; }
    // The hero's main-layer behaviour is absent or in state 10, the selection camera is not queued and
    // his hand-layer records report ready: the favourites hand tip may be shown.
    virtual bool HeroIdleForTips() const { return true; }
    // The game-state chunks are written (no save pending).
    virtual void SaveCheckpoint() {}
    // The hero is in subjective view and still holds the inventory key (action 29).
    virtual bool OpenKeyStillHeld() const { return false; }
    // The hero's subjective-view offsets are cleared.
    virtual void ClearSubjectiveOffsets() {}
    // The current camera's matrix; false without a camera.
    virtual bool CameraMatrix(Mat44& out) const {
        (void)out;
        return false;
    }
    // The hero hears the inventory message.
    virtual void SendToHero(int32_t action, uint8_t flag) { (void)action, (void)flag; }
    // A debug marker: a box of the size turned by the angle about the vertical axis at the matrix.
    virtual void DrawMarker(const Mat44& at, float size, float angle, uint32_t colour) {
        (void)at, (void)size, (void)angle, (void)colour;
    }
    // Game seconds now and of the frame.
    virtual float GameTime() const { return 0.0f; }
    virtual float FrameStep() const { return 0.0f; }
    virtual float RealFrameStep() const { return FrameStep(); }
    // The game around the open inventory's selection: the devices, the cursor and the cameras; null
    // leaves the selection without them.
    virtual ISelectionHost* SelectionWorld() { return nullptr; }
};

// A world point seen through a row-vector view (world to camera) and projection, in pixels from the top
// left of a screen of that size: false behind the camera, outside the screen or for an empty screen.
bool ProjectToScreen(const Mat44& view, const Mat44& projection, const Vec4& world, float width, float height,
                     float* x, float* y);

class CHeroInventory : public CActorEntity {
  public:
    static CEntityClassDesc s_ClassDesc;            // "AHIV"
    static CBehaviorClassDesc s_BehaviorClassDesc;  // "BHHI"
    static constexpr int32_t kQueueRecords = 8;

    CHeroInventory();
    ~CHeroInventory() override;

    // The actor's keys, then "Inventory", "MaterialData", "DebugData", "BoneData", "SelectionData",
    // "AssociatedLight", "Flash", "EventSounds", "DropObjectForce", "ObjectTexts".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;
    void Enable() override;
    // The actor's; then the queue, the menu state and every pocket are emptied.
    void Disable() override;
    void Reset() override;
    // Follows the hero's "HIPS" bone, then the actor's.
    void Manage() override;
    // The actor's chunks, then "INV".
    void SaveContext(CChunkWriter& stream) override;
    // The actor's chunks; then the pockets are emptied and, from a chunk of 12 records, filled again with
    // the inventory objects the ids name.
    void RestoreContext(CChunkWriter& stream) override;
    // The "INV" payload into the pockets: false when its count is not 12 (the pockets stay empty).
    bool RestorePockets(CChunkReader reader);

    // ---- Pockets ------------------------------------------------------------------------------------
    // Puts the object into the pocket (kNoPocket: any). On success the handle becomes the object that now
    // holds it (the pocket's object when the new one merged into its contents).
    bool StoreObject(CInventoryObject*& object, int32_t pocket, bool leaveHands, uint32_t pickUpFlag);
    // The statistics hear a pick-up, unless the pockets are being restored from a save.
    void RecordPickUp(uint32_t typeKey, uint32_t flag);
    // Mode 0 drops the object into the world, 1 destroys it, 2 marks it used up. False for an object
    // no pocket holds.
    bool RemoveObject(CInventoryObject* object, int32_t mode);
    // The pair combined by its rule; a source the combination linked to its target leaves its pocket.
    // The rule applied is stored into `applied` when given (null for none).
    bool CombinePockets(CInventoryObject* source, CInventoryObject* target,
                        const CCombinationRule** applied = nullptr);
    // The object lies in the world again, pushed along the inventory's forward axis.
    void DropObject(CInventoryObject* object);
    // The first pocket object whose type key matches (a sub-type of -1, 0xFFFF, matches any).
    CInventoryObject* FindObjectOfType(uint32_t typeKey) const;
    // Every matching pocket object, appended while out has room; the count of matches.
    int32_t CollectObjectsOfType(uint32_t typeKey, CInventoryObject** out, int32_t capacity) const;
    // Runs the predicate over the pockets in order; its answer's bit 0 makes the object the result, bit 1
    // stops.
    using PocketPredicate = uint32_t (*)(const CInventoryData& data, CInventoryObject* object,
                                         CInventoryObject* current, void* context);
    CInventoryObject* FindPocket(PocketPredicate predicate, void* context) const;
    int32_t GetPocketOf(const CEntity* object) const;
    bool IsStored(const CEntity* object) const { return GetPocketOf(object) != kNoPocket; }
    int32_t CountOccupiedPockets() const;
    // The object hears "AHPA" and "AHIA" with the action from the hero.
    void TellHeroAction(CEntity* object, int32_t action);
    // False for null; true when the object reports live contents; otherwise it is destroyed (false).
    bool DestroyIfSpent(CInventoryObject* object);
    // A pocket would take the object now (a phone is always taken, as it is only counted).
    bool CanStore(const CInventoryObject& object) const;
    // The pocket's slot type; 0 outside 0..11.
    int32_t PocketSlotType(int32_t pocket) const;
    CInventoryObject* PocketObject(int32_t pocket) const;

    // ---- Requests -----------------------------------------------------------------------------------
    // False, queuing nothing, when 7 records are held.
    bool QueueRequest(const int64_t* handle, int32_t kind, CEntity* object, int32_t hand, uint32_t flags);
    bool PushFrontRequest(CEntity* object, int32_t hand, uint32_t flags);
    void RemoveRequest(int32_t index);
    void CancelRequest(int32_t index);
    void NotifyRequestDone(int32_t kind);
    // Runs the head request one step; 1 when this step opened the menu.
    uint8_t StepRequests(uint8_t* canSelect);
    int32_t RequestCount() const { return requestCount; }
    const CInventoryRequest& Request(int32_t i) const { return requests[i]; }

    // ---- Hands ---------------------------------------------------------------------------------------
    // The object goes into the hand entry of its "HandUsed", hears hero action 12, and the tips hear
    // event 14; false without an object or a hero.
    bool PutInHand(CEntity* object);
    // The entry of the object's "HandUsed" holding it is cleared (with stopLayer its hand layer record is
    // emptied too); a spent source of an object taken from a storage object is destroyed. False when that
    // entry does not hold the object.
    bool ReleaseFromHand(CEntity* object, bool stopLayer);
    // An object going into a hand leaves the group it lay in (its lists no longer follow the group's);
    // one that is back in the world and not in a pocket joins it again.
    static void LeaveGroupForHand(CEntity& object);
    static void RejoinGroup(CEntity& object);
    // Options of a take: bit 1 from a favourite (index ≥ 0), bit 2 keep in hand; the unit index of a take
    // out of contents.
    struct CTakeOptions {
        uint8_t flags = 0;
        int32_t favourite = -1;
        int32_t unitIndex = -1;
    };
    // Queues a take of the object into its hand, or of one of its contents; false when neither can go.
    bool RequestTakeItem(CEntity* object, const CTakeOptions* options);
    // The object could go into its hand now; out receives its item key.
    bool FindItem(const CEntity* object, CInventoryItemKey* out) const;
    bool FindItem(const CInventoryItemKey& key) const;
    // A content of the object can be taken into a hand: the first content that is not empty, names a
    // spawned object type that a pool provides and whose pool item passes FindItem.
    bool CanTakeFromContents(const CEntity* object, CInventoryItemKey* outKey, uint32_t* outTypeKey,
                             int32_t unitIndex) const;
    // With an object, RequestTakeItem; without, a put-away of what the hand entry holds.
    bool RequestPutAway(CEntity* object, int32_t hand);
    // A pool holds an instance of the type key (none yet).
    bool CanPoolProvide(uint32_t typeKey) const;

    // ---- Gifts ---------------------------------------------------------------------------------------
    static constexpr int32_t kGiftRecords = 16;
    // Copies the record in; false when 16 are held, or when a held record has the same requester and
    // requester index (an index of 0 or more).
    bool AddGift(const CInventoryGift& gift);
    // Each record's objects through SpawnAndStore (a type no pool provides is reduced to sub-type 0), in
    // order; the list is emptied.
    void ProcessGifts();
    // The objects of the records of the type (a sub-type 0xFFFF counts any sub-type).
    int32_t CountGiftObjects(uint32_t typeKey) const;
    // The units of the records' contents of the content type and sub-type; the content type's none
    // sub-type counts all of its sub-types.
    int32_t CountGiftUnits(int16_t contentType, int16_t subType) const;
    int32_t GiftCount() const { return giftCount; }
    // An object of the type spawned from its pool into the first pocket that takes it; a type only counted
    // (a phone) is recorded as picked up. Null when nothing was stored.
    CInventoryObject* SpawnAndStore(uint32_t typeKey);

    // ---- Favourites and tips ------------------------------------------------------------------------
    // What a favourite side's search keeps: whether an answer warned, the unit index aspect 3 chose.
    struct CFavouriteSearch {
        bool warned = false;
        int32_t unitIndex = -1;
    };
    // The pocket object (or the named object, when it lies in no pocket) that best matches the side; null
    // when the side is not set or nothing matches.
    CInventoryObject* FindFavouriteObject(const CObjectSetSnapshot& side, CInventoryObject* named,
                                          CFavouriteSearch* search) const;
    // Puts favourite index's objects into the hands: the two slots come in holding the objects of the
    // left-hand and right-hand entries and go out holding the objects found. False when neither side
    // has an object (or no inventory data, or an index outside 0..3).
    bool CallFavourite(CEntity*& first, int32_t index, CEntity*& second);
    // The menu assigns favourite index: its first side describes the left-hand object, its second the
    // right-hand one (a side without an object is cleared). False without inventory data, for an index
    // outside 0..3 or when neither object is given.
    bool StoreFavourite(int32_t index, const CInventoryObject* left, const CInventoryObject* right);
    // Per side: {0 found / 5 set but unmatched / 0 unset, attachment 1, tape, attachment 0, fire bullets}.
    void GetFavouriteState(int32_t index, int32_t firstStatus[5], int32_t secondStatus[5],
                           CInventoryObject** outFirst, CInventoryObject** outSecond) const;
    struct CUsedObjects {
        int32_t capacity = 2;
        int32_t count = 0;
        CInventoryObject* items[2] = {};
        void Add(CInventoryObject* object) {
            if (object && count < capacity && count < 2) items[count++] = object;
        }
    };
    // Gives the objects taken from the favourite the attachments, tape and fire bullets it remembers.
    void CompleteFavourite(int32_t index, CInventoryObject* first, CInventoryObject* second,
                           CUsedObjects& used);
    // A favourite take has ended: its object is completed, and used objects without live contents go.
    void FinishFavouriteTake(const CInventoryRequest& request);
    // 0 more than one occupied pocket, 1 more than six, 2 both hands hold inventory objects, 4 none.
    int32_t ChooseInventoryTip() const;
    // The favourites become available ("/:is_favorites" 1) when there is inventory data.
    void IntroduceFavourites();
    // The favourites hand tip, once per game, when the hero is idle with nothing queued.
    void UpdateHandTip();
    // The first pocket object with at least the units of the content key.
    CInventoryObject* FindPocketWithUnits(const CContentSpec& spec) const;
    // The checks of a favourite side's completion (0 done, 1 can be done, 2 more than asked, 3 to 5 not).
    int32_t CheckFavouriteAttachment(CInventoryObject* object, const CObjectSnapshot* sub, int32_t linkType,
                                     bool force, CInventoryObject** outProvider) const;
    int32_t CheckFavouriteTape(CInventoryObject* object, const CObjectSnapshot& snapshot,
                               CObjectContent** outTape, CInventoryObject** outHolder) const;
    int32_t CheckFavouriteFireBullets(CInventoryObject* object, const CObjectSnapshot& snapshot,
                                      CObjectContent** outLiquid, CInventoryObject** outHolder) const;
    // Whether the object counts as taped: its unit-state content's top unit lit, else its flag bit 4.
    bool IsTapedForFavourite(const CInventoryObject* object) const;
    // The game mode lets the inventory tips be given.
    bool inventoryTipsAllowed = true;

    // ---- Effects and bones --------------------------------------------------------------------------
    // The first event effect of that type is started on a free handle; false when none plays.
    bool PlayEvent(int32_t event);
    Mat44 GetDropOffset(int32_t pocket) const;
    void RefreshPocketParts();
    bool IsOpen() const { return open != 0; }
    // Closes the menu at once: "AINV" action 5 to the inventory and the hero; the selection back to its
    // start view.
    void Close();

    // ---- Menu ---------------------------------------------------------------------------------------
    // The entity's "AINV": 3 takes the selection's hand objects, 4 an object that left a hand, 5 the
    // menu's bytes cleared, 6 an interrupted take after a swap cancelled.
    int32_t HandleInventoryMessage(int32_t action, uint8_t flag, CEntity* object);
    int32_t OnMsgAINV(CEntity* sender, CMsgAINV& message) override;
    int32_t OnMsgHit(CEntity* sender, CMsgEntHit& message) override;
    int32_t OnMsgEntDie(CEntity* sender, CMsgEntDie& message) override;
    // What a selection notification carries: the hand it names (-1 none) and the combination rule.
    struct CSelectionExtra {
        int32_t hand = -1;
        const CCombinationRule* rule = nullptr;
    };
    // The effect of a selection code (-1 none).
    static int32_t SelectionEffect(int32_t code, const CSelectionExtra* extra);
    // The parameter goes to the inventory menu with the event.
    void NotifySelection(int32_t code, CEntity* object, const CSelectionExtra* extra, bool playEffect,
                         const void* parameter = nullptr);
    // The menu's movie made from "Flash" and handed to the inventory menu; false when the banks hold none.
    bool BindMenuMovie();
    void UnbindMenuMovie();
    // The selected pocket's object shows its inventory model at the pocket: at the pocket bone for a
    // factor of 0 or less, blended towards the pocket's drop offset by the factor above it, and from 1.0 on
    // turning about its drop rotation's up axis at the turn speed (radians a second). Nothing without a
    // pocket bone or an object; a model shown for another pocket is hidden first.
    void ShowSelectedObject(float factor, float turnSpeed);
    // The model ShowSelectedObject shows is hidden again (nothing when none is shown).
    void HideSelectedObject();
    // While the inventory is open, every other pocket's object shows its inventory model resting at its
    // pocket bone, with the marks the selection gives it (a hand's, the disabled one of a combination).
    void ShowRestingObjects();
    // The models ShowRestingObjects shows are hidden again.
    void HideRestingObjects();
    // The selected pocket and the pocket chosen for combination, as screen points, into the menu's cursors.
    void UpdateMenuPositions();
    // Where the pocket is drawn, in pixels from the screen's top left: its bone in the inventory model,
    // projected with the frame's camera. False for pocket 10 and indices outside 0-11, a model without
    // the pocket's bone, a point behind the camera or off the screen, and without a camera.
    bool GetPocketScreenPosition(int32_t pocket, float* x, float* y) const;
    // The name of the pocket's bone in the inventory model (null for pocket 10 and outside 0-11).
    static const char* PocketBoneName(int32_t pocket);
    void BeginSelectionCamera(bool flag);
    void EndSelectionCamera();
    void PlaceAssociatedLight();
    // The pocket objects come out of the pockets for the menu, and go back.
    void BringObjectsOut();
    void PutObjectsBack();
    // The menu is marked active, or its bytes are cleared (permission of update list 4 included).
    void MarkMenuActive();
    void ClearMenuBytes();
    // The model's layer 0 has reached its end (an unanimated model always has).
    bool ModelLayerEnded() const;
    void ResetSelection();

    // The selection the menu keeps: the selected pocket and the pocket chosen for combination (12: none),
    // the pocket each hand would take, its tip and camera.
    int32_t selectedPocket = kNoPocket;
    int32_t combinationPocket = kNoPocket;
    int32_t handPockets[2] = {kNoPocket, kNoPocket};
    CEntity* handTargets[2] = {};
    uint8_t selectionActive = 0;
    uint8_t selectionCameraOn = 0;
    int32_t selectionTip = 4;
    float selectionBlend[2] = {};
    float selectionTimer = 0.0f;
    float menuCursor[2][2] = {{-100.0f, -100.0f}, {-100.0f, -100.0f}};
    // Debug markers drawn this frame (for the game's log and tests).
    int32_t debugMarkersDrawn = 0;
    // The open inventory's selection ("SelectionData") and what it asks of this inventory.
    CInventorySelection selection;
    std::unique_ptr<ISelectionHost> selectionHost;
    // "SelectionData" read with the bank, resolved at Init.
    void LoadSelection(CResourceBank* owner, const oxXMBNode& node);
    void ResolveSelection();
    // The inventory opens: its view camera, the hands' slots and the first highlight.
    void OpenSelectionView();
    // Once a frame with the hero's hand layers: the open key, and the selection while open.
    void ManageSelectionFrame();
    // The selection's frame while open; true when the player leaves the inventory.
    bool UpdateSelection();

    // The hero side the requests call; null restores the defaults.
    static void SetHeroSide(CInventoryHeroSide* side);
    static CInventoryHeroSide& HeroSide();
    // Events the inventory played, newest last (for the game's log and tests); kept to the last 16.
    int32_t playedEvents[16] = {};
    int32_t playedEventCount = 0;

    CInventoryData* data = nullptr;
    CInventoryDebugData debugData;
    CInventoryDropOffset* dropOffsets = nullptr;
    uint32_t dropOffsetCount = 0;
    uint64_t associatedLightId = 0;
    CInventoryEventFx* eventFx = nullptr;
    uint32_t eventFxCount = 0;
    float dropObjectForce = 35.0f;
    uint64_t objectTextsId = 0;
    uint8_t hasFlash = 0;
    // "Flash": the inventory menu's movie and its companions.
    ResourceRefList menuFlash;
    CResourceBank* menuBank = nullptr;
    CFlashInventoryMovie menuMovie;
    uint8_t openKeyHeld = 0;
    VoskarEntity* hero = nullptr;
    uint8_t open = 0;
    uint8_t tipBlocked = 0;
    CInventoryRequest requests[kQueueRecords];
    int32_t requestCount = 0;
    float displayAngle = 0.0f;
    // The object whose inventory model ShowSelectedObject shows, that display and the stored state that
    // presents it.
    CWeakRef shownObject;
    CInventoryDisplayData* shownDisplay = nullptr;
    CObjectInventoryBehavior* shownStored = nullptr;
    // The objects whose models ShowRestingObjects shows, by pocket, and the stored states that present them.
    CWeakRef restingObjects[kInventoryPockets];
    CObjectInventoryBehavior* restingStored[kInventoryPockets] = {};
    CWeakRef closedObject;
    float lastHandTime = 0.0f;
    uint32_t discoveredMask = 0;
    bool restoringPockets = false;  // a save's pockets are being filled: no pick-up is counted
    CInventoryGift gifts[kGiftRecords];
    int32_t giftCount = 0;

  private:
    // The pocket the object goes into: one whose object's contents absorb it first, else the first empty
    // pocket of its slot type; kNoPocket when none qualifies.
    int32_t SearchPocket(CInventoryObject& object, int32_t pocket) const;
    bool Qualifies(CInventoryObject& object, int32_t pocket) const;
    // Puts the object into the pocket; the object now in the pocket, or null when nothing was stored.
    CInventoryObject* Place(CInventoryObject* object, int32_t pocket);
    void DestroyObject(CInventoryObject* object);
    void ParkInPocket(CInventoryObject& object);
    void EmptyPockets();
    bool StepHead(CInventoryRequest& request, uint8_t* canSelect, bool& again, uint8_t& opened);
    bool StepPutAway(CInventoryRequest& request, bool& again);
    bool StepTake(CInventoryRequest& request, bool& again);
    void PlayHandEffect(const CEntity* object, int32_t plain, int32_t lamp, int32_t weapon);

    bool pushedFront_ = false;
};

// The inventory the hero's systems reach: the one initialised last (null without one).
CHeroInventory* TheHeroInventory();
// Whether the class of the entity is an inventory object's (its class record carries kind 0x1000).
CInventoryObject* AsInventoryObject(CEntity* entity);

// Registers "AHIV", "BHHI" and "BHID". Once.
void RegisterHeroInventoryClasses();
