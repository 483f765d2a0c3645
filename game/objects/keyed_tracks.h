// Blocks of keyed tracks: the extra tracks that cinematic cameras and entities (and animated objects) carry
// beside their placement. A block is a 16-byte header whose u32 at offset 12 counts its tracks, the
// 128-byte track records, then the tracks' key data one after another. A track record: u16 kind at 0, at
// 4 the byte distance from its key data to the next track's, at 12 its u16 key count. Key data: u16 count
// n, u16 flags, n f32 key times (ascending), then the values.
//
// Blocks come from bank and scene data: every count and offset is checked against the block, and a track
// whose record or key data would pass the block's end ends the walk.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/platform/math/mathlib.h"

class CResource;

// Track kinds.
enum : uint16_t {
    kKeyedTrackFloat = 2,
    kKeyedTrackEvent = 3,
    kKeyedTrackBool = 4,
    kKeyedTrackVector = 6,
    kKeyedTrackInt = 7,
};

// Result kinds handed to the target.
enum KeyedTrackResultKind : uint32_t {
    kKeyedResultBool = 0,
    kKeyedResultVector = 1,
    kKeyedResultInt = 2,
    kKeyedResultFloat = 3,
    kKeyedResultEvent = 4,
};

inline constexpr size_t kKeyedBlockHeaderBytes = 16;
inline constexpr size_t kKeyedTrackRecordBytes = 128;

struct KeyedTrackValue {
    uint32_t kind = kKeyedResultFloat;
    float floatValue = 0.0f;
    int32_t intValue = 0;
    uint8_t boolValue = 0;
    Vec4 vector = kVec4Zero;
    // Events and booleans: the key in force, its start time and the time since it started; events also
    // their duration (negative: open-ended).
    int32_t key = 0;
    float keyTime = 0.0f;
    float duration = 0.0f;
    float elapsed = 0.0f;
    int32_t trackIndex = 0;
    const uint8_t* track = nullptr;  // the 128-byte track record
};

// Where the values of n keys start, in u16 units after the key times' start: 2n for 32-bit times; with
// flags bit 0 (16-bit times) n, less one when n is odd.
uint32_t KeyedValuesOffsetUnits(uint32_t keyCount, uint32_t flags);

// Evaluates every track of the block at time t for the target (its OnKeyedTrackValue receives each
// result). A track with more than one key is skipped while t lies outside its key times; an event outside
// its duration is not reported. Returns the number of results handed over.
int32_t EvaluateKeyedTracksAtTime(CResource& target, float t, const uint8_t* block, size_t size);
