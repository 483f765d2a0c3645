// "COPH" (`CHeroOpenBehavior`): the hero opens, closes or tries one leaf of a door. The door action binds
// the behaviour to the door's leaf (`SetDoor`) and requests it; Begin picks the state from the leaf (open a
// closed leaf, close an open one, try a locked one) and the take from the side the hero stands on; while
// the take plays, the pushing hand drives the leaf between the take's "push_start" and "push_end" events
// and the leaf keeps its push rate afterwards. A second press of the action before "fast_close_start"
// turns the opening into a fast close; later, the door is closed by a restart at the end of the take. The
// door's associated light ("ActionAssociatedLight") is lit while the hero is at it.
// A cupboard request opens a cupboard leaf along the take's "open_start" .. "open_end" events to its
// "angle_max" and holds the pose (the cupboard's light on inside) until the action is pressed and let go
// again, then closes the leaf at 1.4 times the take's rate, along "close_start" .. "close_end". While he
// looks, the head-up display shows its exit button ("/b_exit", label "open"; "close" once he closes the
// leaf), hidden while a menu, the inventory or the phone is up. A lit lamp in his hand is light enough: the
// cupboard's light then stays off.
// Ended, the hero goes back to "HMOV".
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "game/characters/behaviors/open/door_hand_target.h"
#include "game/characters/behaviors/open/open_rules.h"
#include "game/hero/base/hero_behavior.h"

class CDoor;
class IScriptLight;
class VoskarEntity;

class CHeroOpenBehavior : public CHeroMainBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;
    static constexpr int32_t kStateCount = 12;

    // Binds the leaf the next Begin works; a leaf index outside the holder gives no leaf.
    void SetDoor(CPhysDoorSet* holder, int32_t leafIndex);
    CPhysDoor* Leaf() const { return holder_ ? holder_->Leaf(leafIndex_) : nullptr; }

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Init() override;
    void Term() override;
    int32_t GetStartState(const int32_t* arguments) override;
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void End(CBehavior* next) override;
    void EnterState(int32_t state, int32_t previous) override;
    void LeaveState(int32_t state, int32_t next) override;
    void Manage() override;
    // After the body pass: reports how far the drawn left hand is from the handle.
    void PostUpdate() override;
    const char* HeroStateName(int32_t state) const override;

    // ---- Reachable by the tests
    int32_t phase = -1;  // -1 before Begin, 0 start the take, 2 play and drive the leaf, 3 finished
    int32_t take = -1;
    CHeroPushEvents push;
    float takeLength = 2.0f;
    float takeTime = 0;
    float pushRate = 0;
    bool inputReleased = false;
    bool fastCloseRequested = false;
    bool latchSaved = false;
    CHeroDoorSituation situation;
    int32_t mode = 0;  // 0 door, 1 cupboard
    COpenPhases phases;
    float rate = 1.0f;  // the take's play rate (the cupboard holds it at 0 while the hero looks inside)
    // The light that shows a cupboard's inside: the cupboard's own "Light", else the behaviour's.
    IScriptLight* CupboardLight() const;
    // The exit button is to be opened at the next frame of the look (set on entering it with the head-up
    // display shown).
    bool exitPending = false;
    // The exit button was opened and not closed yet.
    bool exitShown = false;
    // The cupboard's approach: the hero slides from where he stood to where the take's left hand meets the
    // leaf's handle (as the leaf stands closed) at open_start, over alignDuration seconds.
    bool aligning = false;
    float alignTime = 0, alignDuration = 0;
    Mat44 alignFrom = kMat44Identity, alignTo = kMat44Identity;
    CDoorPoint handle{};  // the handle on his side of the closed leaf
    bool handReported = false;
    // A hand on the handle: in a cupboard the left one (limb 0) follows `handTarget` in cupboard mode
    // from the cupboard begin to its end; at a door the take's pushing hand (limb 0 left, limb 1 right)
    // follows it in leaf mode, on the handle of his side, ramping in towards push_start and out after
    // push_end. `handWeight` is the limb's weight.
    CDoorHandTarget handTarget;
    CIKLimb* handLimb = nullptr;
    int32_t handLimbId = 0;  // the limb the take's hand uses: 0 left, 1 right
    float handWeight = 0;
    bool handOnReported = false;
    bool handLookReported = false;
    void SetHandWeights(float w);
    void ReleaseHands();
    // The door take's hand: its limb and the leaf-mode target on the handle of the hero's side.
    void ChooseHand();
    // The door take's hand weight at the take's phase and the target's turn with the leaf (states 1-3).
    void UpdateHandIK();

  private:
    VoskarEntity* Hero() const;
    // The take's message events and length from its track; false when the hero has no such take.
    bool ReadTake(int32_t id, std::vector<CTakeMessage>& messages, float& length) const;
    void ComputeSituation();
    void StartTake(int32_t state);
    void UpdatePush(float dt);
    void LogState(int32_t state) const;
    void Finish();
    CDoor* Door() const;
    void BeginCupboard(int32_t& s);
    // The normal or the high-handle take for the cupboard's handle height (its phases read anew for the
    // high one); false, the behaviour ended, when the hero lacks the high one.
    bool ChooseCupboardTake(float side);
    void ManageCupboard(float dt);
    void SetRate(float value);
    void OnCupboardEnter();
    void OnCupboardLeave();
    void UpdateExitButton();
    bool HeroHoldsLitLamp() const;
    // The model-space matrix of the bone (its name's 64-bit hash) in the take at `time`; false when the
    // take, its animation or the bone is missing.
    bool SampleBoneInTake(uint64_t boneHash, int32_t id, float time, Mat44& out) const;
    // Where the hero is to stand for the take's hand to meet the handle; no approach when the hand cannot
    // be sampled.
    void StartCupboardApproach();
    void ManageCupboardApproach(float dt);
    // At a door: where he is to stand, facing the leaf, for the take's pushing hand to meet the handle of
    // his side at push_start (in state s); the take waits at its start while he steps there.
    void StartDoorApproach(int32_t s);
    // The ratio the pushing hand drives the leaf to a share k of the way through the push, in state s.
    float PushRatioAt(float k, int32_t s) const;
    // One frame of the step towards alignTo; `aligning` is cleared once he stands there.
    void ManageAlignment(float dt);

    struct CTakeClip {
        int32_t id;
        uint64_t clip;
    };
    std::vector<CTakeClip> takeClips_;
    CPhysDoorSet* holder_ = nullptr;
    int32_t leafIndex_ = -1;
    int32_t requestedState_ = -1;
    int32_t lastState_ = -1;  // the state the end reports
    uint64_t lightId_ = 0;    // "Light"
    IScriptLight* light_ = nullptr;
};

// Registers "COPH".
void RegisterHeroOpenBehavior();
// What hides the cupboard's exit button: a menu, the inventory or the phone up (null: nothing does). The
// game installs it.
void SetCupboardExitHiddenBy(bool (*hidden)());
