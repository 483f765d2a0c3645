// The request buffer: what the game asks of the AI world, as fixed-size records in 26 bounded tables. The
// AI manager keeps two of them, the game side that game code posts into and the AI side that the AI step
// applies; at each hand-shake the game side's records are appended to the AI side's and the game side is
// emptied. Capacities are fixed when a buffer is initialised; a full table drops a new record silently.
// The records never hold anything that needs releasing: pointers in them belong to their owners.
#pragma once

#include <cstdint>

#include "game/ai/ai_stimulus.h"

class CAiEntity;

// A segment query: its id, where its segments start in the query-segment table and how many it has, the
// querying game AI entity (a pointer-sized user word), the result (1 when every segment passed) and the
// mark byte, carried unchanged.
struct CAiSegmentQueryHeader {
    uint32_t id = 0;
    int32_t firstSegment = 0;
    int32_t segmentCount = 0;
    uintptr_t user = 0;
    uint8_t result = 0;
    uint8_t mark = 0;
};

// One segment of a query: from start to end with a radius; flags 0 take the querying entity's mask.
struct CAiQuerySegment {
    float start[3] = {};
    float end[3] = {};
    float radius = 0.0f;
    uint32_t flags = 0;
};

// A bank's raw path data made available: family, key, the loaded block and the bank that owns it.
struct CAiPathDataAnnounce {
    uint32_t family = 0;
    uint32_t key = 0;
    const void* data = nullptr;
    const void* owner = nullptr;
};

struct CAiPathDataRetire {
    uint32_t family = 0;
    uint32_t key = 0;
};

struct CAiPointerPair {
    void* first = nullptr;
    void* second = nullptr;
};

struct CAiMarkedPosition {
    float x = 0, y = 0, z = 0, w = 0;
};

// {capacity, count, array}.
template <typename T>
struct CAiRequestTable {
    int32_t capacity = 0;
    int32_t count = 0;
    T* array = nullptr;

    // False (and nothing stored) when the table is full.
    bool Push(const T& value) {
        if (count >= capacity) return false;
        array[count++] = value;
        return true;
    }
};

class CAiRequestBuffer {
  public:
    static constexpr int kTableCount = 26;
    static constexpr int32_t kCapacity = 256;
    static constexpr int32_t kLargeCapacity = 1024;  // the two stimulus tables and the two query tables

    CAiRequestBuffer() = default;
    ~CAiRequestBuffer() { Release(); }
    CAiRequestBuffer(const CAiRequestBuffer&) = delete;
    CAiRequestBuffer& operator=(const CAiRequestBuffer&) = delete;

    // Allocates every table at its fixed capacity, all empty; a buffer initialised before is released
    // first. False when an allocation fails: the buffer is then released (every capacity 0).
    bool Init();
    void Release();
    bool Initialised() const { return activations.array != nullptr; }

    // Every count to 0.
    void ClearRequests();
    // Appends every record of `from` to this buffer, table by table, while this table has room. The
    // headers of the segment queries are rebased: their first segment becomes an index into this buffer's
    // segment table.
    void AppendRequests(const CAiRequestBuffer& from);
    // The sum of the counts.
    int32_t TotalCount() const;

    CAiRequestTable<CAiEntity*> activations;                 // 0
    CAiRequestTable<uint32_t> activationSequence;            // 1
    CAiRequestTable<CAiEntity*> deactivations;               // 2
    CAiRequestTable<uint32_t> deactivationSequence;          // 3
    CAiRequestTable<CAiEntity*> creations;                   // 4
    CAiRequestTable<void*> destructions;                     // 5: middleware entities
    CAiRequestTable<void*> pathObjectAdds;                   // 6
    CAiRequestTable<uint32_t> pathObjectAddSequence;         // 7
    CAiRequestTable<void*> pathObjectRemoves;                // 8
    CAiRequestTable<uint32_t> pathObjectRemoveSequence;      // 9
    CAiRequestTable<void*> teamEnables;                      // 10
    CAiRequestTable<uint32_t> teamEnableSequence;            // 11
    CAiRequestTable<void*> teamDisables;                     // 12
    CAiRequestTable<uint32_t> teamDisableSequence;           // 13
    CAiRequestTable<void*> teamCreations;                    // 14
    CAiRequestTable<void*> teamDestructions;                 // 15: middleware teams
    CAiRequestTable<CAiPathDataAnnounce> pathDataAnnounces;  // 16
    CAiRequestTable<CAiPathDataRetire> pathDataRetires;      // 17
    CAiRequestTable<CAiPointerPair> teamJoins;               // 18: game AI entity, team record
    CAiRequestTable<CAiPointerPair> teamLeaves;              // 19: middleware entity, middleware team
    CAiRequestTable<AiStimulusRecord> stimuli;               // 20
    CAiRequestTable<AiStimulusRecord> impactStimuli;         // 21
    CAiRequestTable<CAiSegmentQueryHeader> queries;          // 22
    CAiRequestTable<CAiQuerySegment> segments;               // 23
    CAiRequestTable<CAiMarkedPosition> marks;                // 24
    CAiRequestTable<CAiMarkedPosition> unmarks;              // 25
};

// Finished segment queries: {capacity, count, headers}.
struct CAiQueryResults {
    static constexpr int32_t kCapacity = 1024;
    int32_t capacity = 0;
    int32_t count = 0;
    CAiSegmentQueryHeader* headers = nullptr;
};
