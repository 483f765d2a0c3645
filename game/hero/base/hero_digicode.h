// "HDIG" (`CHeroDigicodeBehavior`): the hero at a code keypad (action kind 34) or a wire panel (36). At a
// keypad he moves his pressing hand from key to key with the movement stick, presses the selected key
// with the action input, and once as many keys as the code has digits are in, the keypad is told whether
// the code was right. A main-layer behaviour with 16 states. Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/hero/base/hero_behavior.h"
#include "game/objects/weak_ref.h"

class CEntity;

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

  protected:
    ~IDigicodePuzzle() = default;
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
};

class CHeroDigicodeBehavior : public CHeroMainBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;
    static constexpr int32_t kStateCount = 16;
    static constexpr int32_t kKeypadAction = 34;
    static constexpr int32_t kWirePanelAction = 36;

    ~CHeroDigicodeBehavior() override;
    // The run-time fields reset.
    void Init() override;
    void Reset() override;
    void ClearRuntime() override;
    // The keypad of the hero's active action (kind 34, an "ADIG" target): its code's length, the entry
    // buffer, the hand on key 1 (0 in single-key mode).
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void End(CBehavior* next) override;
    void EnterState(int32_t state, int32_t previous) override;
    void LeaveState(int32_t state, int32_t next) override;
    // The frame's input from the hero, then Step.
    void Manage() override;

    // Starts on the keypad (tests and Begin): the entry buffer and the hand's keys.
    void StartOnKeypad(CEntity* keypad);
    // One frame of the keypad's states.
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

  private:
    IDigicodePuzzle* Keypad() const;
    void ResetRuntime();
    void ReleaseEntered();
    void SwitchToLocomotion();
};

// Registers "HDIG".
void RegisterHeroDigicodeBehaviorClass();
