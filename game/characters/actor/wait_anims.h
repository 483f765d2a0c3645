// Waiting animations: the idle variations an actor plays between spells of its stand animation, chosen in
// order, at random without repetition or at random by weight, each after a random pause, at a random
// speed and a number of times over. A set is a data block that behaviours embed (the idle actor, the
// hero's locomotion and grip) and run from their own Manage. Random values come from the project's 15-bit
// generator. Main thread only.
#pragma once

#include <cstdint>

class CActorBehavior;
class CResourceBank;
class oxXMBNode;

// One entry of "WaitAnmList".
struct CWaitAnim {
    int32_t played = 0;     // played in this cycle
    float waitMin = 1.0f;   // "RandomDurationToWaitMin", seconds
    float waitMax = 1.0f;   // "RandomDurationToWaitMax"
    int64_t anim = -1;      // "IdAnim": a 32-bit key, -1 kept as -1, others zero-extended
    float speedMin = 1.0f;  // "RandomSpeedMin"
    float speedMax = 1.0f;  // "RandomSpeedMax"
    int32_t times = 1;      // "NumberOfTimes"
    float weight = 1.0f;    // "RandomWeight"

    void Read(const oxXMBNode& node);
};

// Told the animation requested on the owning behaviour's layer each frame the set updates.
class IWaitAnimObserver {
  public:
    virtual void OnWaitAnimFrame(int64_t anim) = 0;

  protected:
    ~IWaitAnimObserver() = default;
};

class CWaitAnims {
  public:
    enum EPlayType : int32_t { kInOrder = 0, kRandomOnce = 1, kRandomByWeight = 2 };
    static constexpr uint32_t kWaitForStandEnd = 0x1;  // "WaitAnmFlags" bit 0

    // A set read from the first element of a "WaitingAnimations" array node, built in the bank's arena;
    // null when the node has no element or the arena has no room (logged).
    static CWaitAnims* Create(CResourceBank* bank, const oxXMBNode& waitingAnimations);
    // The set's own keys and its entries (in the bank's arena); false when the arena has no room.
    bool Read(CResourceBank* bank, const oxXMBNode& node);

    // Orders each entry's ranges (a maximum below its minimum lowers the minimum) and sums the weights.
    void Prepare();
    // A new cycle from entry 0: its pause and repeats, every played mark cleared.
    void Restart();
    // The stand/wait cycle of one frame of the behaviour's owner.
    void Update(CActorBehavior& behavior, float dt);
    // Plays the entry at the index and chooses the next one.
    void PlayNext(CActorBehavior& behavior);
    void PlayStand(CActorBehavior& behavior);
    bool IsWaitAnimPlaying(const CActorBehavior& behavior) const;
    void ResetSpeed(CActorBehavior& behavior);
    // Forgets the entries (their memory is the bank's).
    void Clear();

    int32_t index = 0;    // the entry played next
    int32_t repeats = 0;  // repeats left of the entry playing now
    float pause = 0.0f;   // seconds left before the next waiting animation
    float weightSum = 0.0f;
    IWaitAnimObserver* observer = nullptr;
    int64_t standAnim = -1;       // "IdAnimStand"
    uint32_t flags = 0;           // "WaitAnmFlags"[0]
    int32_t playType = kInOrder;  // "PlayType"
    int32_t capacity = 0;
    int32_t count = 0;
    CWaitAnim* entries = nullptr;  // "WaitAnmList"
    float lastSpeed = 1.0f;        // the speed factor of the last waiting animation started

  private:
    void ChooseNext();
};

// lo + r x (hi - lo) with r a 15-bit draw over 32767; bounds given the wrong way round are swapped.
float WaitAnimRandom(float lo, float hi);
// A 32-bit data key as a 64-bit animation id: -1 stays -1, any other value has a zero high word.
int64_t WaitAnimId(int32_t key);
