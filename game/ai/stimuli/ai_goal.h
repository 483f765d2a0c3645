// Stimulus records: what can be perceived of an entity (one record per sense), the block of three records
// with the smell-trail settings that every AI entity and every game-side proxy carries, and the record
// lists the creatures keep of what they perceived or remember, with their two fixed node pools and the
// searches over them.
//
// Threads: a set or a list belongs to one thread: the AI thread for the AI entities' sets and the lists of
// pool A, the main thread for the proxies' sets and the lists of pool B. The proxies' exchange crosses
// them on the main thread while the AI thread waits, under the AI lock.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

class CEntity;

// A stimulus record: its sense (0 sight, 1 hearing, 2 smell; -1 fresh), flags, where it is and where its
// source faces, the source's speed, its radius and intensity, its age and life time, and its source.
struct CAiGoal {
    static constexpr uint32_t kActive = 0x1;
    static constexpr uint32_t kIdentity = 0x2;
    static constexpr uint32_t kHostile = 0x4;
    static constexpr uint32_t kMarked = 0x8;
    static constexpr uint32_t kTimed = 0x20;
    static constexpr uint32_t kReportOnExpiry = 0x40;
    static constexpr uint32_t kDropped = 0x80;
    static constexpr uint32_t kDecaying = 0x100;
    static constexpr uint32_t kSpecial = 0x200;
    static constexpr uint32_t kSmellSpecial = 0x400;
    static constexpr uint32_t kSightFlag2 = 0x10000;
    static constexpr uint32_t kSightFlag3 = 0x20000;
    // What an emitted trail record is armed with: active, timed, reported on expiry, decaying.
    static constexpr uint32_t kTrailFlags = 0x161;

    int32_t kind = -1;
    uint32_t flags = 0;
    Vec4 position = {0, 0, 0, 0};
    Vec4 direction = {0, 0, 0, 0};
    float speed = 0.0f;
    float radius = 0.0f;
    float intensity = 0.0f;
    float elapsed = 0.0f;
    float duration = 0.0f;
    CEntity* entity = nullptr;

    // Keeps the kind; everything else back to zero.
    void Reset();
    // Every field of the other record, its kind included.
    void Assign(const CAiGoal& other) { *this = other; }
    bool IsActive() const { return (flags & kActive) != 0; }
    // Decaying with a duration: falls linearly from the intensity to 0 over the duration.
    float GetEffectiveIntensity() const;
    // Not active, or nothing left of it to perceive (effective intensity or radius 0 or less).
    bool IsSilent() const;
    // The source's object in the AI world; null without a source.
    void* GetAiEntity() const;
    // At each AI step: an active record takes its source's place, facing and speed; a timed one ages by
    // `step` seconds and, at its duration, turns inactive (reported as dropped when it asked to be).
    void Follow(const Vec4& position, const Vec4& facing, float speed, float step);
};

// The three records of an entity (sight, hearing, smell) and the settings of the smell trail it leaves.
// Selector 0 takes the records from the middleware's memory, 1 from the AI manager's.
struct CAiStimulusSet {
    CAiGoal* records[3] = {};
    float trailRadius = 0.0f;
    float trailIntensity = 0.0f;
    float trailDuration = 0.0f;
    float trailFrequency = 0.0f;  // markers a second; 0 or less: no trail
    float trailClock = 0.0f;
    uint8_t selector = 0;

    CAiStimulusSet() = default;
    explicit CAiStimulusSet(uint8_t allocatorSelector) : selector(allocatorSelector) {}
    ~CAiStimulusSet() { Free(); }
    CAiStimulusSet(const CAiStimulusSet&) = delete;
    CAiStimulusSet& operator=(const CAiStimulusSet&) = delete;

    // The record of that index, made when missing, its kind the index. False when no memory was had
    // (the record then stays missing) or for an index outside 0 to 2.
    bool Create(int32_t index);
    // Creates the three records.
    // Each record is tried, whether or not an earlier one could be made.
    bool CreateAll() {
        const bool first = Create(0), second = Create(1), third = Create(2);
        return first && second && third;
    }
    void Free();
    // Each record both sets hold, and the four trail settings (not the clock, not the selector).
    void CopyFrom(const CAiStimulusSet& other);
    void ResetRecords();
};

// A node of a record list: the record and its links.
struct CAiGoalNode {
    CAiGoal goal;
    CAiGoalNode* next = nullptr;
    CAiGoalNode* prev = nullptr;
};

// A fixed pool of list nodes: made once ([System] "MaxAiStimuluNodes"), never grown.
class CAiGoalPool {
  public:
    ~CAiGoalPool() { Destroy(); }
    // Every slot free; a pool made before is destroyed first. False (and no slot) without memory.
    bool Create(int32_t capacity);
    void Destroy();
    // A free slot, or null when every slot is in use.
    CAiGoalNode* Take();
    void Give(CAiGoalNode* node);
    int32_t Capacity() const { return capacity_; }
    int32_t Used() const { return used_; }

  private:
    CAiGoalNode* slots_ = nullptr;
    CAiGoalNode* free_ = nullptr;
    int32_t capacity_ = 0;
    int32_t used_ = 0;
};

// Pool 0 (A) serves the AI thread's lists, pool 1 (B) the main thread's.
CAiGoalPool& AiGoalPool(uint8_t selector);

// A list of entities left out of a search: a node holds the entity and the next node.
struct CAiEntityListNode {
    CEntity* entity = nullptr;
    CAiEntityListNode* next = nullptr;
};

class CAiGoalList {
  public:
    // FindNearest's options.
    enum : uint32_t {
        kSight = 0x1,
        kHearing = 0x2,
        kSmell = 0x4,
        kWeighted = 0x8,  // the score divided by the effective intensity; silent records skipped
        kHostileOnly = 0x10,
        kFriendlyOnly = 0x20,
        kSkipExcludedCharacters = 0x40,
        kIdentityOnly = 0x80,
        kGivenEntityOnly = 0x100,
        kUseExclusionList = 0x200,
        kSkipRemembered = 0x400,
        kSkipRememberedNear = 0x800,
    };

    explicit CAiGoalList(uint8_t poolSelector = 0) : selector(poolSelector) {}
    ~CAiGoalList() { Clear(); }
    CAiGoalList(const CAiGoalList&) = delete;
    CAiGoalList& operator=(const CAiGoalList&) = delete;

    // A copy of the record at the tail; null, and the list unchanged, when the pool is exhausted.
    CAiGoalNode* Add(const CAiGoal& record);
    void Remove(CAiGoalNode* node);
    void Clear();
    void CopyFrom(const CAiGoalList& other);
    void MarkAll();
    void RemoveMarked();
    void RemoveEntity(const CEntity* entity);
    // The first node that, like the record, is an identity record of the same source and kind.
    CAiGoalNode* FindMatching(const CAiGoal& record) const;
    // The record nearest the position among those the options let through (see the enum); with kWeighted
    // the squared distance is divided by the effective intensity. The first of equal scores wins. `memory`
    // is the searching creature's stimulus memory (options 0x400 and 0x800).
    CAiGoalNode* FindNearest(const Vec4& position, uint32_t options, uint32_t flagFilter,
                             const CEntity* entity, const CAiEntityListNode* excluded,
                             const CAiGoalList* memory) const;
    // Among the records of the same source and kind whose source is not dropped, the youngest.
    CAiGoalNode* FindLatest(const CAiGoal& record) const;

    CAiGoalNode* head = nullptr;
    CAiGoalNode* tail = nullptr;
    int32_t count = 0;
    uint8_t selector = 0;
};

// The character's state test that option 0x40 skips on; unset, no character is skipped.
extern bool (*g_AiCharacterInExcludedState)(const CEntity* character);

// The value a goal's radius is published with: 0 below 0.0001 (negative values included).
float AiGoalRadius(float radius);
// The value a goal's intensity is published with: 0 when its magnitude is below 0.0001.
float AiGoalIntensity(float intensity);
