/*
 * Owns the storage of a request buffer and copies records from one buffer to another. Init,
 * Release, ClearRequests and TotalCount share one walk over the tables, while AppendRequests pairs
 * the tables by hand, so a new table has to be entered in both places. Init must succeed before
 * records can be stored: until then the capacities are 0, and Push and Append turn everything
 * away.
 */
#include "game/ai/requests/request_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

namespace {

// Calls f on each table of a buffer with its capacity, in table order.
template <typename F>
void ForEachTable(CAiRequestBuffer& b, F&& f) {
    // A table left out here would not be allocated, freed, emptied or counted. Each sequence table
    // gets the same capacity as its object table, so an index that fits one fits the other.
    const int32_t n = CAiRequestBuffer::kCapacity;
    const int32_t large = CAiRequestBuffer::kLargeCapacity;
    f(b.activations, n);
    f(b.activationSequence, n);
    f(b.deactivations, n);
    f(b.deactivationSequence, n);
    f(b.creations, n);
    f(b.destructions, n);
    f(b.pathObjectAdds, n);
    f(b.pathObjectAddSequence, n);
    f(b.pathObjectRemoves, n);
    f(b.pathObjectRemoveSequence, n);
    f(b.teamEnables, n);
    f(b.teamEnableSequence, n);
    f(b.teamDisables, n);
    f(b.teamDisableSequence, n);
    f(b.teamCreations, n);
    f(b.teamDestructions, n);
    f(b.pathDataAnnounces, n);
    f(b.pathDataRetires, n);
    f(b.teamJoins, n);
    f(b.teamLeaves, n);
    f(b.stimuli, large);
    f(b.impactStimuli, large);
    f(b.queries, large);
    f(b.segments, large);
    f(b.marks, n);
    f(b.unmarks, n);
}

// The records are plain data: a block copy of what fits.
template <typename T>
void Append(CAiRequestTable<T>& to, const CAiRequestTable<T>& from) {
    static_assert(std::is_trivially_copyable_v<T>);
    // The surplus is dropped from the end: 200 records onto 100 in a table of 256 copies 156. An
    // empty source or a full target returns before memcpy, whose pointers could be null.
    const int32_t n = std::min(from.count, to.capacity - to.count);
    if (n <= 0) return;
    std::memcpy(to.array + to.count, from.array, static_cast<size_t>(n) * sizeof(T));
    to.count += n;
}

}  // namespace

bool CAiRequestBuffer::Init() {
    Release();
    bool ok = true;
    ForEachTable(*this, [&ok](auto& table, int32_t capacity) {
        using T = std::remove_pointer_t<decltype(table.array)>;
        // The walk goes on after a failure, leaving that table null with capacity 0; the Release
        // below then frees those that were made.
        table.array = new (std::nothrow) T[capacity]();
        table.capacity = table.array ? capacity : 0;
        table.count = 0;
        ok = ok && table.array;
    });
    if (!ok) Release();
    return ok;
}

void CAiRequestBuffer::Release() {
    ForEachTable(*this, [](auto& table, int32_t) {
        delete[] table.array;
        table.array = nullptr;
        table.capacity = 0;
        table.count = 0;
    });
}

void CAiRequestBuffer::ClearRequests() {
    // The arrays keep their old contents, which later records overwrite.
    ForEachTable(*this, [](auto& table, int32_t) { table.count = 0; });
}

int32_t CAiRequestBuffer::TotalCount() const {
    int32_t total = 0;
    // The cast only allows the shared walk to be used; the lambda just reads the counts.
    ForEachTable(const_cast<CAiRequestBuffer&>(*this),
                 [&total](auto& table, int32_t) { total += table.count; });
    return total;
}

void CAiRequestBuffer::AppendRequests(const CAiRequestBuffer& from) {
    // The headers name their segments by index: where the appended segments begin on this side.
    const int32_t segmentBase = segments.count;
    // Taken before the appends move the counts; headers below this index already refer to this
    // buffer's segments.
    const int32_t firstHeader = queries.count;
    Append(activations, from.activations);
    Append(activationSequence, from.activationSequence);
    Append(deactivations, from.deactivations);
    Append(deactivationSequence, from.deactivationSequence);
    Append(creations, from.creations);
    Append(destructions, from.destructions);
    Append(pathObjectAdds, from.pathObjectAdds);
    Append(pathObjectAddSequence, from.pathObjectAddSequence);
    Append(pathObjectRemoves, from.pathObjectRemoves);
    Append(pathObjectRemoveSequence, from.pathObjectRemoveSequence);
    Append(teamEnables, from.teamEnables);
    Append(teamEnableSequence, from.teamEnableSequence);
    Append(teamDisables, from.teamDisables);
    Append(teamDisableSequence, from.teamDisableSequence);
    Append(teamCreations, from.teamCreations);
    Append(teamDestructions, from.teamDestructions);
    Append(pathDataAnnounces, from.pathDataAnnounces);
    Append(pathDataRetires, from.pathDataRetires);
    Append(teamJoins, from.teamJoins);
    Append(teamLeaves, from.teamLeaves);
    Append(stimuli, from.stimuli);
    Append(impactStimuli, from.impactStimuli);
    Append(queries, from.queries);
    Append(segments, from.segments);
    Append(marks, from.marks);
    Append(unmarks, from.unmarks);
    // With 30 segments here beforehand, an appended header that started at 4 now starts at 34. If
    // its segments were cut off for lack of room, it reaches past the count and ApplyQuery answers
    // 0.
    for (int32_t i = firstHeader; i < queries.count; ++i)
        queries.array[i].firstSegment += segmentBase;
}
