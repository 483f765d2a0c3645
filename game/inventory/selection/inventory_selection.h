// `CInventorySelection`: what the player's input does in the open inventory. It picks the pocket slot
// under the selection through the current selection configuration, puts objects into the hero's hands
// and takes them out, drops objects (three modes), starts combinations and blends the inventory view's
// camera between its four poses. It reports every change as an inventory event to its owner, the hero
// inventory, through the host below. Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "engine/platform/xmb/xmb_node.h"
#include "game/inventory/selection/selection_config.h"

class CEntity;
class CInputConfig;
class CResourceBank;
struct CCombinationRule;

// What the pair's end (inventory event 12) tells the menu: kind 0 a rule carried out (the rule, null when
// unknown), 1 a content combination, 2 a request's screen follows.
struct CombinationResult {
    int32_t kind = 0;
    const CCombinationRule* rule = nullptr;
};

// A tips page of the inventory data: its kind (which tips-seen byte it marks; 2 the favourites page), how
// long it shows before Select may pass it, and its running state.
struct CTipsPageRecord {
    int32_t kind = 0;
    float duration = 0.0f;
    float timer = 0.0f;
    uint8_t waiting = 0;
    uint8_t nextPageFollows = 0;
};

// What the selection asks of the hero inventory that owns it and of the game around it.
class ISelectionHost {
  public:
    virtual ~ISelectionHost() = default;
    // ---- The hero and the input
    virtual const CInputConfig* Input() const = 0;
    virtual bool HeroPresent() const { return true; }
    // A pad option (Xbox 360 pad or generic pad in use) is set.
    virtual bool PadOptionSet() const { return false; }
    // The mouse reports motion on one of its direction channels; its left button's raw down bit.
    virtual bool MouseMoved() const { return false; }
    virtual bool MouseButtonDown() const { return false; }
    // The cursor in [0, 1] (false without a cursor), its hover flag and shape.
    virtual bool CursorPosition(float* x, float* y) const {
        (void)x, (void)y;
        return false;
    }
    virtual void SetCursorHover(bool hover) { (void)hover; }
    virtual void RequestCursor(bool on) { (void)on; }
    virtual float GameStep() const = 0;
    virtual float RealStep() const = 0;
    // The hero inventory's open byte.
    virtual bool InventoryOpen() const = 0;
    // The inventory runs without its menu.
    virtual bool WithoutMenu() const { return true; }
    // ---- Pockets and objects
    virtual CEntity* PocketObject(int32_t slot) const = 0;
    virtual uint32_t ObjectFlags(const CEntity* object) const = 0;
    virtual void SetObjectFlags(CEntity* object, uint32_t flags) = 0;
    // The object's bounding sphere (centre, w radius).
    virtual Vec4 ObjectSphere(const CEntity* object) const = 0;
    // The hand the object goes into (0 left, 1 right); false when it goes into none.
    virtual bool HandForObject(CEntity* object, int32_t* hand) const = 0;
    virtual void SendObjectMessage(CEntity* object, int32_t id) = 0;
    virtual bool RemoveObject(CEntity* object) = 0;
    virtual void AnimateDrop(float progress, float rotationSpeed) { (void)progress, (void)rotationSpeed; }
    // The inventory event and whether its sound plays; sound-only signals.
    virtual void OnEvent(int32_t event, CEntity* object, const void* value, bool sound) = 0;
    virtual void PlaySound(int32_t index) = 0;
    virtual void ReleaseHeroInput() {}
    // ---- Tips pages
    // The inventory data's tips page record of the index; null when it has none.
    virtual CTipsPageRecord* TipsPage(int32_t index) {
        (void)index;
        return nullptr;
    }
    // The page kind's tips-seen byte set and the options stored.
    virtual void MarkTipSeen(int32_t kind) { (void)kind; }
    // The favourites page's step: the favourites become available.
    virtual void TipsStep() {}
    // [Inventory] "UseFavorites".
    virtual bool UseFavorites() const { return true; }
    // ---- Combinations
    // The object may start a combination.
    virtual bool AcceptsCombinationSource(CEntity* source) const {
        (void)source;
        return false;
    }
    // The content test: the source goes with the slot (its pocket or its object's contents).
    virtual bool ContentAccepts(CEntity* source, int32_t slot) const {
        (void)source, (void)slot;
        return false;
    }
    // A rule combines the pair.
    virtual bool FindRule(CEntity* source, CEntity* target) const {
        (void)source, (void)target;
        return false;
    }
    // The combination of the pair under the rule found (the content one first): true on success.
    virtual bool CombinePair(CEntity* source, CEntity* target, int32_t slot) {
        (void)source, (void)target, (void)slot;
        return false;
    }
    // The rule the last CombinePair carried out; null for a content combination or none.
    virtual const CCombinationRule* CombinedRule() const { return nullptr; }
    // ---- Combination requests (the screens on which the player chooses a rule or an amount)
    // Opens the request the rule found for the pair needs: its kind (0 choice, 1 liquid decant, 2 bullet
    // decant, 3 munition box) with its record, the menu's parameter. -1 when the pair needs none (it
    // combines at once through CombinePair).
    virtual int32_t OpenRequest(CEntity* source, CEntity* target, const void** record) {
        (void)source, (void)target, (void)record;
        return -1;
    }
    // A move on the open request: 0 up, 1 down, 2 left, 3 right; true when the record changed.
    virtual bool StepRequest(int32_t kind, int32_t move) {
        (void)kind, (void)move;
        return false;
    }
    // The request accepts what was chosen on it (a chosen rule, an amount above 0).
    virtual bool ValidateRequest(int32_t kind) {
        (void)kind;
        return false;
    }
    // The request's rule carried out on the pair with the chosen amount: true on success.
    virtual bool CombineRequest(int32_t kind, CEntity* source, CEntity* target) {
        (void)kind, (void)source, (void)target;
        return false;
    }
    // ---- The view camera
    virtual bool IsCameraActive(CEntity* camera) const {
        (void)camera;
        return false;
    }
    virtual void ActivateCamera(CEntity* camera, float blend) { (void)camera, (void)blend; }
    virtual void DeactivateCamera(CEntity* camera, float blend) { (void)camera, (void)blend; }
    // A pose entity's world transform and field of view.
    virtual bool PoseOf(CEntity* pose, Mat44* transform, float* fov) const {
        (void)pose, (void)transform, (void)fov;
        return false;
    }
    virtual void SetCameraPose(CEntity* camera, const Mat44& transform, float fov) {
        (void)camera, (void)transform, (void)fov;
    }
    // The transition between the camera stack's top and the camera is over (true with an empty stack).
    virtual bool CameraSettled(CEntity* camera) const {
        (void)camera;
        return true;
    }
    // The active render camera's view (world to camera) and projection; false without one.
    virtual bool RenderCamera(Mat44* view, Mat44* projection, Vec4* position) const {
        (void)view, (void)projection, (void)position;
        return false;
    }
    // The screen's size in pixels; false when unknown.
    virtual bool ScreenPixels(float* width, float* height) const {
        (void)width, (void)height;
        return false;
    }
    // Where a pocket is drawn on the screen, in pixels from the top left; false for a pocket with no
    // place on the screen.
    virtual bool PocketScreenPosition(int32_t pocket, float* x, float* y) const {
        (void)pocket, (void)x, (void)y;
        return false;
    }
    // Remembers what the two hands hold (either may be null) as favourite index 0..3; false when it
    // cannot be stored.
    virtual bool StoreFavourite(int32_t index, CEntity* left, CEntity* right) {
        (void)index, (void)left, (void)right;
        return false;
    }
    // A log line of the selection ([Debug] LogInventorySelection).
    virtual void Log(const char* line) { (void)line; }
};

class CInventorySelection {
  public:
    enum State : int32_t { kTips = 0, kBrowse = 1, kSecondObject = 2, kCombinationScreen = 3, kDropping = 4 };
    enum Side : int32_t { kLeft = 0, kRight = 1, kNoSide = 2 };

    // ---- Loading cycle
    void Load(CResourceBank* arena, const oxXMBNode& node);
    void Unload();
    // The ids resolved by the finder; the host is the owning hero inventory. "ConfigUsed" (in and out)
    // chooses the configuration and is written back when out of range.
    void Resolve(SelectionEntityFinder find, void* context, ISelectionHost* host, int32_t* configUsed);
    // Bit 0 of each result camera's flags word.
    void FlagResultCameras(uint32_t* (*flagsOf)(CEntity* camera));
    void Unresolve();
    void Reset();
    void Update();

    // ---- The hero inventory's calls
    bool OpenRequested() const;
    void OpenSelection(int32_t tipsPage);
    void ActivateViewCamera(bool instant);
    void DeactivateViewCamera();
    bool IsViewSettled() const;
    void UpdateViewCamera(uint8_t follow);
    float CameraBlendTarget() const;
    void ApplyViewCamera(uint8_t follow);
    void CancelCombination();
    void ResetSelection(bool releaseHands);
    void BuildSelectableList(const CDataArray<int32_t>& configured, int32_t* list, int32_t* count,
                             bool combination);
    void RebuildSelectableLists(bool combination);
    void RemoveFromSelectableLists(int32_t slot);
    void SetLeftHandSlot(CEntity* object) { leftHandSlot = HandSlotOf(object); }
    void SetRightHandSlot(CEntity* object) { rightHandSlot = HandSlotOf(object); }
    CEntity* NextObjectForHand(bool left) const;
    int32_t NextConfiguredSlot(int32_t slot, bool forwards) const;

    // ---- The menu's calls
    void OnMenuRequest(int32_t request, const void* argument);
    bool GetHandForObject(CEntity* object, int32_t* hand) const;
    bool IsDroppable(CEntity* object) const;
    int32_t GetSlotSide(int32_t slot) const;
    // The screen position, in pixels, of the pocket that holds the object; false when the object is in no
    // pocket or its pocket has no place on the screen.
    bool GetObjectScreenPosition(CEntity* object, float* x, float* y) const;

    // ---- The configurations' view of the component
    void SwitchConfiguration(CSelectionConfig* config, int32_t index);
    bool AutoDetectConfig();
    int32_t RestSlot() const;
    int32_t FindSideIndex(int32_t slot) const;
    void FirstSelectableSlot(int32_t* slot, int32_t* sideOut, int32_t* index) const;
    void ReturnToRest(CSelectionConfig& config);
    const CInventoryCameraData& CameraData() const;
    CEntity* SlotObject(int32_t slot) const;
    bool Combine();
    // A favourite key pressed on the open bar stores the hands as that favourite.
    bool CheckFavouritePressed();
    // Stores the objects of the two hand slots as favourite index (0..3) and tells the menu (event 33);
    // false when neither hand holds an object or the favourite cannot be stored.
    bool ValidateFavourite(int32_t index);
    // The menu's answers on the tips pages: the page may be passed (and whether another page follows), and
    // the favourites bar closed on the favourites page.
    void SetTipsNextFlag(bool nextPageFollows);
    void EndFavouritesStep();
    // The favourites page's tip is seen: the page waits for the bar to close.
    void SaveTipSeen();

    // ---- Fields
    CDataArray<int32_t> configuredLeft;
    CDataArray<int32_t> configuredRight;
    CInventoryCameraData defaultCameraData;
    CDataArray<CSelectionConfigSlot> slots;
    uint8_t autoDetectionSetting = 0;
    int32_t defaultSlot = 9;
    CSelectionConfig* mouseConfig = nullptr;
    int32_t mouseIndex = -1;
    ISelectionHost* host = nullptr;
    CSelectionConfig* current = nullptr;
    int32_t currentIndex = 0;
    uint8_t autoDetectionOn = 0;
    float cameraBlend = 0.0f;
    float topWeight = 0.0f;
    float topTarget = 0.0f;
    float dropTarget = 0.0f;
    float dropProgress = 0.0f;
    float dropSpeed = 4.0f;
    float dropRotationSpeed = 2.0f;
    uint8_t dropDone = 0;
    uint8_t dropSoundPlayed = 0;
    int32_t previousSlot = kSelectionNoSlot;
    int32_t selectedSlot = kSelectionNoSlot;
    int32_t sourceSlot = kSelectionNoSlot;
    int32_t leftHandSlot = kSelectionNoSlot;
    int32_t rightHandSlot = kSelectionNoSlot;
    int32_t requestKind = 4;
    // The open request's record (the hero inventory's), passed to the menu with the screens' events.
    const void* requestRecord = nullptr;
    int32_t state = kBrowse;
    int32_t side = kNoSide;
    uint8_t waitA = 0;
    uint8_t waitB = 0;
    uint8_t dropConfirmation = 0;
    uint8_t favouritesShown = 0;
    int32_t left[kSelectionSlots] = {};
    int32_t leftCount = 0;
    int32_t right[kSelectionSlots] = {};
    int32_t rightCount = 0;
    int32_t tipsPage = 4;
    // The flag events 29 and 30 carry: the favourites bar opened or closed on a tips page.
    uint8_t favouritesTipsFlag = 0;
    // The index event 33 points the menu at.
    int32_t favouriteIndex = -1;
    // [Debug] LogInventorySelection.
    bool logSelection = false;

  private:
    int32_t HandSlotOf(CEntity* object) const;
    void UpdateHighlight();
    void UpdateTips();
    CTipsPageRecord* CurrentTipsPage() const;
    // The tips are over: browsing starts with the hands kept and the hero's input back.
    void EndTips();
    void UpdateBrowse();
    void UpdateSecondObject();
    void UpdateCombinationScreen();
    void UpdateDrop();
    void EquipSelected();
    void ReleaseHands();
    void DropSelected();
    void UpdateFavouritesBar(bool tips);
    void Message(int32_t slot, int32_t id);
    void Event(int32_t event, CEntity* object = nullptr, const void* value = nullptr, bool sound = true);
    void LogLine(const char* format, ...);
    void LogHands();
};

// Loads "SelectionData"'s slot lists, keeping at most 12 slots of 0..11 (others are logged and dropped).
void ReadSelectableSlots(const oxXMBNode& node, CResourceBank* arena, CDataArray<int32_t>& out,
                         const char* key);

// The record of an object for the hero inventory's list: the first word, a count, eight content keys
// (type, sub-type, value), then a, b, c. At most 7 content keys are filled.
struct CObjectRecordKey {
    int16_t type = -1;
    int16_t subType = -1;
    int32_t value = 0;
};
struct CObjectRecord {
    uint32_t firstWord = 0;
    int32_t count = 0;
    CObjectRecordKey keys[8];
    int32_t a = 0, b = 0, c = 0;
};
struct CObjectRecordEntry {
    int16_t type;
    int16_t subType;
    int32_t pad;
    int32_t value;
};
void MakeObjectRecord(CObjectRecord* out, const uint32_t* firstWord, const CObjectRecordEntry* entries,
                      int32_t entryCount, int32_t a, int32_t b, int32_t c);
