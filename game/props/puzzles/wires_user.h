// "WUSR" (`CWiresUser`): a wiring panel. The hero takes two loose cable ends, one in each hand, picks a
// cable for each hand from a carousel of coloured cables and pushes the two ends together. The pair
// touching (left cable, right cable) is the combination: a combo naming another entity makes it hear the
// hero's action (30 on contact, 31 when it ends), the combo naming the panel itself is the right one
// ("WiresUserRightCombination", the electricity switched on), and a pair no combo names plays the
// failed-contact effect at the left cable. Its behaviour "_WUR" (`CWiresUserBehavior`, family "WUSS")
// turns the player's input into the two hands' pushes and choices and runs the taking, the use and the
// putting back of the cables. What the hero's hand behaviour ("HDIG") reads is `IWirePanel`. Logs
// "Wires %s: state %d, sides %d %d, combination (%d, %d)" at each change. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/platform/math/mathlib.h"
#include "game/core/progress/chunk_stream.h"
#include "game/hero/base/hero_digicode.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/behaviors/actor_behavior.h"
#include "game/objects/entities/entity_script_views.h"
#include "game/objects/weak_ref.h"

class CFxResource;
class CHeroActionOffer;
class CInputConfig;

// One "Combos" record: the pair and the entity it sends the hero's action to (the panel itself for the
// right combination).
struct CWiresCombo {
    int32_t cableLeft = 0;
    int32_t cableRight = 0;
    uint64_t targetId = 0;
    CEntity* target = nullptr;  // after Init; null when the bank has no such entity
};

class CWiresUser : public CActorEntity, public IWirePanel, public IScriptWiresUser {
  public:
    static CEntityClassDesc s_ClassDesc;  // "WUSR"
    // The bytes "WIR" in file order.
    static constexpr uint32_t kSaveTag = ChunkTag("RIW");
    static constexpr uint8_t kSaveVersion = 1;
    // The carousel's slots; the selected cable stands in the middle one.
    static constexpr int32_t kSlots = 11;
    static constexpr int32_t kSelectedSlot = 5;
    // "WiresUserFlags" bits.
    enum Flag : uint32_t { kActive = 0x1, kAvailable = 0x2, kReusable = 0x4 };
    // A hand's cable state.
    enum Side : int32_t {
        kReleased = 0,
        kIdle = 1,
        kMoving = 2,
        kContact = 3,
        kBrowseBack = 4,
        kBrowseForward = 5,
    };
    // What the combo's target hears from the hero while the pair touches, and when it stops.
    static constexpr int32_t kContactAction = 30;
    static constexpr int32_t kContactEndAction = 31;

    // The actor's keys, then "Action_Use_Wires", the cable and electricity actors, "LeftCablesDesc",
    // "RightCablesDesc", "Combos", the three effect offsets, "WiresFailedContactFx", "RightComboBegin",
    // "RightComboEnd" and "WiresUserFlags".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    // The actor's Init, the action, the actors, the combos' targets and the effect resolved, then
    // ResetUseState.
    void Init() override;
    void Term() override;
    // The cables dropped, the carousel's names built, then the entity's Enable.
    void Enable() override;
    // The cables dropped and the use state reset, then the entity's Disable.
    void Disable() override;
    void Reset() override;
    // The actor's Manage, both sides' steps, and the use action offered while the panel waits for a use.
    void Manage() override;
    // The actor's state, then one WIR chunk: used and available, a word each.
    void SaveContext(CChunkWriter& stream) override;
    // The actor's state; a word of the WIR chunk that is not 0 sets used (available); 0 clears neither.
    void RestoreContext(CChunkWriter& stream) override;

    // The flags back to the data's, not used, the electricity off, both sides released, combination (0, 0).
    void ResetUseState();
    void SetFlags(uint32_t flags);
    // The hand transition id the panel's graph knows for the Part's id (subclasses map their own).
    virtual int64_t MapTransitionId(int64_t id) const { return id; }
    virtual void OnContactMade();
    virtual void OnContactBroken();
    // The sides touch: both hands in contact (a subclass may keep its own rule).
    virtual bool ContactOpen() const { return sideState[0] == kContact && sideState[1] == kContact; }

    // Every change of a side's state: the contact made when both sides come to 3, broken when they leave it.
    void SetSide(int32_t side, int32_t state);
    // One frame of the side's cable from its push.
    void UpdateSide(int32_t side, float dt);
    void UpdateBrowse(int32_t side, float dt);
    void SelectNextCable(int32_t side);
    void SelectPreviousCable(int32_t side);
    void CycleCable(int32_t side);
    // The carousel of the side around its selected cable (slot 5); which slots show a cable is kept in
    // slotCable (-1: hidden).
    void RefreshCableSide(int32_t side);
    bool IsRightCombination() const;
    CEntity* FindComboTarget() const;
    // The hero's hand phase from the running behaviour's state: 3 -> 0, 4 -> 1, 5 and 7 -> 2, 6 -> 3, 8 -> 4,
    // 9 -> 5, 10 -> 6; 7 when not in use.
    int32_t GetUsePhase() const;
    void AttachCablesToHero();
    void DetachCables();
    void PlayCableAnim(int32_t side, int64_t anim);
    void PlayHand(int32_t side, int64_t id);
    void StopHand(int32_t side);
    void ReleaseFxLinks();
    int32_t CableCount(int32_t side) const { return static_cast<int32_t>(cables[side].size()); }
    // The slot's bone name id and colour object id of the side (the cable models' names).
    static uint64_t SlotBoneId(int32_t side, int32_t slot);
    static uint64_t SlotColourId(int32_t side, int32_t slot);
    void LogState() const;

    // ---- What the hero's hand behaviour reads.
    int32_t PanelState() const override { return GetUsePhase(); }
    int32_t HandState(int32_t hand) const override { return hand == 0 || hand == 1 ? sideState[hand] : 0; }
    void SetHandState(int32_t hand, int32_t state) override;
    void BreakHand(int32_t hand) override;
    // The side's state change already tells of the contact's end.
    void NotifyHands() override {}
    void ReleaseLinks() override { ReleaseFxLinks(); }
    // The panel carries its cable actors on the hero itself.
    CEntity* Tool() const override { return nullptr; }
    void UpdateAnimVars() override {}
    void SetRunningState(int32_t state) override;

    // ---- What scripts ask of it.
    uint8_t& WiresUsableByte() override { return available; }

    uint8_t used = 0;
    uint8_t active = 0;
    uint8_t available = 0;
    uint8_t reusable = 0;
    uint8_t flagBit0 = 0, flagBit1 = 0, flagBit2 = 0;
    uint32_t wiresUserFlags = 0;            // "WiresUserFlags"
    CHeroActionOffer* useAction = nullptr;  // "Action_Use_Wires"
    uint64_t leftCableId = 0, rightCableId = 0, electricityId = 0;
    CEntity* leftCable = nullptr;
    CEntity* rightCable = nullptr;
    CEntity* electricity = nullptr;
    uint8_t cablesCarried = 0;
    float browseTimer = 0.0f;
    std::vector<Vec4> cables[2];  // "LeftCablesDesc", "RightCablesDesc": one colour a cable
    std::vector<CWiresCombo> combos;
    uint64_t slotBone[kSlots][2] = {};
    uint64_t slotColour[kSlots][2] = {};
    // The cable each slot shows after the last RefreshCableSide (-1: hidden), and its colour.
    int32_t slotCable[kSlots][2] = {};
    Mat44 leftContactOffset = kMat44Identity;
    Mat44 rightContactOffset = kMat44Identity;
    uint64_t failedContactFxId = 0;  // "WiresFailedContactFx"
    const CFxResource* failedContactFx = nullptr;
    Mat44 failedContactOffset = kMat44Identity;
    oxFxHandle failedContactLink;
    int32_t failedContactStarts = 0;  // the failed-contact effect's (re)starts
    float rightComboBegin = 0.8f;
    float rightComboEnd = 1.0f;
    uint8_t electricityOn = 0;
    // While a use runs the current camera follows cameraTarget (never set: the camera's default target);
    // the target it followed before is given back as the use ends.
    CWeakRef savedCameraTarget;
    uint8_t cameraTargetSaved = 0;
    CEntity* cameraTarget = nullptr;
    int32_t combination[2] = {0, 0};
    int32_t sideState[2] = {0, 0};
    float push[2] = {0.0f, 0.0f};
    uint8_t selectArmed[2] = {1, 1};

    // The camera's target saved and cameraTarget given to it (the take and the leave); given back (the
    // solved use's and the leave's end).
    void SaveCameraTarget();
    void RestoreCameraTarget();

  private:
    CEntity* SparkHolder();
    void SwitchElectricity(bool on);
    void SendCustom(const char* text);
    CEntity* Cable(int32_t side) const { return side == 0 ? leftCable : rightCable; }
};

// Whether a pad drives the hands at a panel: the configuration says so, or its bindings put the left hand's
// push on a stick. Without a configuration, the mouse does.
bool WiresPadMode(const CInputConfig* config);

// One frame of the player's input as the wires user behaviour reads it.
struct CWiresInput {
    bool hasRecord = false;  // the hero works the panel with both hands
    bool padMode = false;    // a pad or joystick drives the hero
    // The hero's hand-input record: per hand 0 neutral, 1 next cable, 2 previous cable, 4 the left hand's
    // push, 3 the right hand's push.
    int32_t direction[2] = {0, 0};
    float padValue[2] = {0.0f, 0.0f};  // the push actions' analog values
    bool mousePresent = false;
    float mouseUp = 0.0f, mouseDown = 0.0f;
    bool mouseButton[2] = {false, false};  // "BUTTON_0", "BUTTON_1" down
    float sensitivity = 1.0f;
    bool leave = false;  // the leave action pressed this frame
    float dt = 0.0f;
};

class CWiresUserBehavior : public CAnimGraphComponent {
  public:
    enum State : int32_t {
        kIdle = 0,
        kTake = 3,
        kReady = 4,
        kUse = 5,
        kSolved = 8,
        kPutBack = 9,
        kLeave = 10,
    };
    static constexpr int32_t kStateCount = 11;
    static CBehaviorClassDesc s_FamilyDesc;  // "WUSS"
    static CBehaviorClassDesc s_ClassDesc;   // "_WUR"

    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void End(CBehavior* next) override;
    void EnterState(int32_t state, int32_t previous) override;
    void LeaveState(int32_t state, int32_t next) override;
    // The base's Manage, the frame's input, then the handler of the current state.
    void Manage() override;
    // The hero's start of a use (the panel's own action, or 0) refreshes both carousels and takes the
    // cables (state 3) while the panel waits.
    int32_t OnMsgAHPA(CEntity* sender, CMsgAHPA& message) override;

    CWiresUser* Panel() const;
    // The state's handler with the frame's input (tests call it directly).
    virtual void Step(const CWiresInput& input);
    void HandleInput(const CWiresInput& input);
    // The mouse's push mix: d = (up - down) x sensitivity x 0.01 within +-0.2, the mix within +-1; up and
    // down come back as the mix's two halves.
    void UpdatePushMix(float& up, float& down, float sensitivity);
    // The pad's analog value as a push: 0 up to 0.2, 1 from 0.8, linear between.
    static float PadPush(float value);
    // The layer-0 animation has ended (always, without an animated skeleton).
    bool LayerDone() const;
    // The frame's input from the hero and the devices.
    static CWiresInput ReadInput();

    float pushMix = 0.0f;
    float holdTimer = 0.0f;
};

// The eleven state records of "_WUR" (shared by its subclasses).
extern const CActorBehaviorStateRecord g_WiresUserStates[CWiresUserBehavior::kStateCount];

// Registers "WUSR", "WUSS" and "_WUR".
void RegisterWiresUserClasses();
