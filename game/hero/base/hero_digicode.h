// "HDIG" (`CHeroDigicodeBehavior`): the hero at a code keypad (action kind 34) or a wire panel (36). At a
// keypad he first walks to its point, then moves his pressing hand from key to key with the movement stick,
// presses the selected key with the action input, and once as many keys as the code has digits are in, the
// keypad is told whether the code was right. At a wire panel he carries its tool and his hands mirror the
// panel's own states until it reports the wires right. The puzzle's lamp is lit while he works it. A
// main-layer behaviour with 16 states. Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/camera/subjective_view_params.h"
#include "game/hero/base/hero_behavior.h"
#include "game/objects/weak_ref.h"

class CEntity;
class CIKLimb;
class CLimbRig;
class CMsgDigicodeWiresSuccess;

// A puzzle's lamp (a light entity). Switched on it registers in its cells and children; switched off it
// leaves its cells.
class IPuzzleLight {
  public:
    virtual bool IsOn() const = 0;
    virtual void SwitchOn() = 0;
    virtual void SwitchOff() = 0;

  protected:
    ~IPuzzleLight() = default;
};

// What a keypad entity gives the behaviour.
class IDigicodePuzzle {
  public:
    // The key's node matrix; false when the key has none (the identity stands for it).
    virtual bool KeyMatrix(int32_t key, Mat44& out) const = 0;
    virtual int32_t CodeLength() const = 0;
    virtual int32_t CodeDigit(int32_t index) const = 0;
    virtual float ResultDuration() const = 0;
    // Two keys, 0 and 1, and any press is right.
    virtual bool SingleKeyMode() const = 0;
    // 0: twelve keys (1 to 9 in rows, 0 under 8); 1: four keys (0 and 1 over 2 and 3).
    virtual int32_t Layout() const = 0;
    virtual void SetLastKey(int32_t key) = 0;
    // The keypad's lamp; null without one.
    virtual IPuzzleLight* Light() const { return nullptr; }
    // Its link records (up to five: 0 right, 1 wrong, 3 break, 4 wire success), each linked to the keypad
    // to show its lights.
    virtual int32_t LinkRecordCount() const { return 0; }
    virtual void LinkRecord(int32_t index) { (void)index; }
    // The right code's glow (a material modifier) at a weight, and its removal.
    virtual void ApplyRightGlow(float weight) { (void)weight; }
    virtual void RemoveRightGlow() {}
    // The wrong code's feedback, kept running each frame, then stopped.
    virtual void RunWrongFeedback() {}
    virtual void StopWrongFeedback() {}

  protected:
    ~IDigicodePuzzle() = default;
};

// What a wire panel ("WUSR") gives the behaviour. Its hands are 0 (the first, mirrored by the hero's
// right hand) and 1 (the second, his left hand).
class IWirePanel {
  public:
    // 0 to 6; above 6 the panel is out of order.
    virtual int32_t PanelState() const = 0;
    // 0 to 6.
    virtual int32_t HandState(int32_t hand) const = 0;
    virtual void SetHandState(int32_t hand, int32_t state) = 0;
    // A hand let go by a break: the panel's hand operation (5 for the first hand, 4 for the second) and
    // its running behaviour's stop of the hand's layer (1 for the first, 2 for the second).
    virtual void BreakHand(int32_t hand) = 0;
    // Told before and after both hands leave their state 3 at once.
    virtual void NotifyHands() = 0;
    // The three links a break lets go of.
    virtual void ReleaseLinks() = 0;
    // The tool the hero carries; null without one.
    virtual CEntity* Tool() const = 0;
    // Its two animation variables, brought up to date around the hero's hand animations.
    virtual void UpdateAnimVars() = 0;
    // Its running behaviour goes to the state (9 once the wires are right).
    virtual void SetRunningState(int32_t state) = 0;
    virtual IPuzzleLight* Light() const { return nullptr; }

  protected:
    ~IWirePanel() = default;
};

// What the hero's step move ("CHSM") takes from a behaviour that needs him at a point: the frame to walk
// onto with the move's three speeds, and whether he is there.
class IHeroWalkTarget {
  public:
    virtual void SetWalkTarget(const Mat44& target, float walkSpeed, float turnSpeed, float endSpeed) = 0;
    virtual bool HasArrived() const = 0;

  protected:
    ~IHeroWalkTarget() = default;
};

// Which way the stick crossed a threshold this frame.
struct CDigicodeCrossings {
    bool xBelow = false;
    bool xAbove = false;
    bool yBelow = false;
    bool yAbove = false;
};

// The key the stick moves the hand to from the current one: the rules in the order X below, X above,
// Y below, Y above, the last one that applies winning; a result below 0 becomes 1, above 9 becomes 0.
int32_t DigicodeNextKey(int32_t current, int32_t layout, bool singleKey, const CDigicodeCrossings& crossings);

// One frame's input of the behaviour.
struct CDigicodeInput {
    float stickX = 0.0f;
    float stickY = 0.0f;
    bool leaveHeld = false;     // "PL_ACTION_ACTION_LEAVE"
    bool enterPressed = false;  // "PL_ACTION_ACTION_ENTER" this frame
    bool pressDone = false;     // layer 0 finished the press animation
    bool layerIdle = true;      // layer 0 plays nothing (or has finished)
};

class CHeroDigicodeBehavior : public CHeroMainBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;
    static constexpr int32_t kStateCount = 16;
    static constexpr int32_t kKeypadAction = 34;
    static constexpr int32_t kWirePanelAction = 36;
    // The arm limb of the pressing (right) hand.
    static constexpr int32_t kPressingLimb = 0;

    ~CHeroDigicodeBehavior() override;
    // The base keys, then the puzzle's first-person view ("SubjectiveViewContext").
    void Load(CResourceBank* bank, const oxXMBNode& node) override;
    // The run-time fields reset.
    void Init() override;
    void Reset() override;
    void ClearRuntime() override;
    // The keypad of the hero's active action (kind 34, an "ADIG" target): its code's length, the entry
    // buffer, the hand on key 1 (0 in single-key mode); or the wire panel (kind 36, a "WUSR" target)
    // whose tool he carries, from state 9. The puzzle's lamp is lit, the controller set for the puzzle.
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void End(CBehavior* next) override;
    void EnterState(int32_t state, int32_t previous) override;
    void LeaveState(int32_t state, int32_t next) override;
    // The frame's input from the hero, then Step.
    void Manage() override;
    // In state 12 the panel's behaviour goes to its state 9; once layer 0 is done, state 8.
    int32_t OnMsgDigicodeWiresSuccess(CEntity* sender, CMsgDigicodeWiresSuccess& message) override;

    // Starts on the keypad (tests and Begin): the entry buffer and the hand's keys.
    void StartOnKeypad(CEntity* keypad);
    // Starts on the wire panel (tests and Begin): its tool carried.
    void StartOnWirePanel(CEntity* panel);
    // One frame of the states.
    void Step(const CDigicodeInput& input, float dt);
    // State 1's key choice from the stick: crossings against the previous frame's values.
    void ChooseKey(float stickX, float stickY);

    int32_t codeLength = 0;
    int32_t currentKey = 0;
    Vec4 handPoint = {0.0f, 0.0f, 0.0f, 1.0f};
    int32_t nextKey = 0;
    uint8_t handArrived = 0;
    int32_t enteredCapacity = 0;
    int32_t enteredCount = 0;
    int32_t* entered = nullptr;
    CWeakRef puzzle;
    CEntity* carriedTool = nullptr;
    float moveTime = 0.0f;
    float stateTime = 0.0f;
    float resultDuration = 0.0f;
    float stickLow = -0.5f;
    float stickHigh = 0.5f;
    float prevStickX = 0.0f;
    float prevStickY = 0.0f;
    uint8_t wasInSubjectiveView = 0;
    CSubjectiveViewParams viewContext;  // "SubjectiveViewContext"
    CLimbRig* rig = nullptr;
    uint8_t wiresReported = 0;  // state 7 has told the panel and the hero

  private:
    IDigicodePuzzle* Keypad() const;
    // The puzzle when it is a wire panel ("WUSR" in its class chain).
    IWirePanel* WirePanel() const;
    IPuzzleLight* PuzzleLight() const;
    CIKLimb* PressingHand() const;
    // Links the keypad's record when it has one of that index.
    void ShowLink(int32_t index);
    void ReleaseHand();
    // Puts the pressing hand's IK on, toward key 1 (0 with a single key), unless it is on already.
    void SwitchHandOn();
    // Plays the id on the layer unless it plays it already; kNoAnim stops the layer.
    void PlayHandAnim(int32_t layer, int64_t id);
    // States 9 to 15: the panel's state picks the behaviour's, its hands' states the hero's hands'.
    void MirrorWirePanel();
    void SetCarriedVariable(bool carried);
    void DropTool();
    // Hands the hero over to his step move toward the action's point; false when there is none.
    bool StartWalkTo();
    void ResetRuntime();
    void ReleaseEntered();
    void SwitchToLocomotion();
};

// Registers "HDIG".
void RegisterHeroDigicodeBehaviorClass();
