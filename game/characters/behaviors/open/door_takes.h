// The door takes of the opening behaviours: a take's events give the leaf's opening along the take (its
// event curve), a candidate keeps them for the take choice, and the chooser picks the take that fits the
// side the character stands on and the way the leaf stands open.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CPhysDoor;
struct CDoorPoint;

// Door takes of a character's animation set.
enum : int32_t {
    kDoorTakePlayed = 0x202,
    kDoorTakeFirstCandidate = 0x203,
    kDoorTakeTryRear = 0x207,
    kDoorTakeTryFront = 0x208,
};

// A message event of a take: its time (seconds) and name.
struct CTakeMessage {
    float time = 0;
    std::string name;
};

// The number in an event's name: the text after its first "<", read as a decimal; 0 without a "<".
float EventNumber(std::string_view name);

struct CDoorTakeEvent {
    float time = 0;
    int32_t kind = 0;
    float value = 0;
};

enum : int32_t {
    kDoorEventPlain = 0,
    kDoorEventStart = 1,
    kDoorEventGrasp = 2,
    kDoorEventPush = 4,
    kDoorEventRelease = 5,
    kDoorEventEnd = 7,
};

class CDoorTakeCandidate {
  public:
    static constexpr int32_t kMaxEvents = 12;
    static constexpr int32_t kPoolSize = 32;

    int32_t grabTime = -1;
    int32_t handMask = 0;  // bit 0 left hand, bit 1 right hand
    int32_t id = 0;
    bool available = true;
    // Whether the last fill succeeded: a candidate whose fill failed is never chosen.
    bool filled = false;
    float firstEventTime = 0;
    bool hasPush = false;
    float releaseTime = 0;
    float releaseRatio = 0;
    float side = 1.0f;
    CDoorTakeEvent events[kMaxEvents];
    int32_t eventCount = 0;
    const void* owner = nullptr;

    // Fills the candidate from a take of `length` seconds and its message events in time order. A take
    // without animation data (a negative length) fills nothing and answers false. `hasLimbRig` false
    // leaves the hand mask and side unset and answers false, as the hands cannot be placed. `handFacesBack`
    // says whether the hand, in the leaf's frame at the first event, faces the leaf's rear.
    bool FillFromAnimation(float length, const std::vector<CTakeMessage>& messages, bool hasLimbRig,
                           bool handFacesBack);

    // The event curve: the opening ratio at a time of the take. Past the last event the last value holds.
    float RatioAtTime(float t) const;
    // The time at which the curve reaches |ratio|; without a pair of events that brackets it, the last
    // event's time.
    float TimeAtRatio(float ratio) const;

    // The shared pool of candidates (built on first use); the first available one is taken.
    static CDoorTakeCandidate* Acquire();
    static void Release(CDoorTakeCandidate* candidate);
    static CDoorTakeCandidate& PoolEntry(int32_t index);
};

class CDoorTakeChooser {
  public:
    int32_t wantedId = -1;  // -1: any
    bool sideFront = false;
    float doorRatio = 0;
    float handTarget[3] = {0, 0, 0};
    CDoorTakeCandidate* chosen = nullptr;
    CDoorTakeCandidate current;

    // Binds the leaf and finds the handle on the character's side: beyond the front handle the front one
    // (side front), behind the rear handle the rear one. Between the handles' planes there is no hand
    // target and the answer is false.
    bool Prepare(const CPhysDoor& leaf, const CDoorPoint& characterPosition);
    void ResetChoice() { chosen = nullptr; }
    void Consider(CDoorTakeCandidate& candidate);
    // Copies the chosen candidate into the current take; null when nothing was chosen.
    CDoorTakeCandidate* GetChoice();
};
