// Reading loaded animation sets (kind 1674) and clips (kind 1673) in place. An animation set's "DATA"
// holds a root: word 1 a value for the animation library, word 2 the current element's index k, and
// 16-byte elements from byte 12. An element: word 0 flags, word 1 type (0 one value; 1 clips blended with
// weights; 2 clips blended with weights; 3 clips blended evenly), word 2 the single value (type 0) or the
// count n, and from word 3 the n values. Values that name clips are link slots (see CLinkedData).
//
// A clip is the "DATA" contents of its item, whose block header lies just before it: word 0 the block
// count, the 16-bit format at byte 20, word 7 the root bone id, blocks from byte 20 each {word, size in
// bytes, tag, ...}. A "MSG!" block has its event count (16 bits) at byte 12 and flags at byte 14, the
// event times (floats) from byte 20, and an id table of word pairs after them.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/resources/banks/kind_list.h"

// A bone's transform as the animation library samples it.
struct BoneTransform {
    float rotation[4] = {0, 0, 0, 1};
    float position[4] = {0, 0, 0, 0};
    float scale[3] = {1, 1, 1};
    uint32_t word = 0;
};

// The current element of an animation set as the animation library takes it.
struct AnimTrackView {
    uint32_t rootValue = 0;
    uint32_t index = 0;
    const uint8_t* element = nullptr;
    uint32_t type = 0;
    uint32_t flags = 0;
    uint32_t reserved0 = 0;
    const uint8_t* listStart = nullptr;
    uint32_t reserved1 = 0;
};

struct AnimTrackIterator {
    uint32_t rootValue = 0;
    uint32_t argument = 0;
    uint32_t type = 0;
    const uint8_t* element = nullptr;
    uint32_t flags = 0;
    uint32_t index = 0;
    const uint8_t* listStart = nullptr;
    uint32_t position = 0;
};

// What these readers call of the animation library and the character code.
class IAnimLibrary {
  public:
    virtual ~IAnimLibrary() = default;
    // Samples the clip's root bone at a time.
    virtual void SampleRoot(const uint8_t* clip, float time, BoneTransform* out) = 0;
    // Combines a sampled transform into an output with a factor in [0, 1].
    virtual void Blend(BoneTransform* out, const BoneTransform& sampled, float factor) = 0;
    virtual Mat44 BoneToMatrix(const BoneTransform& transform) = 0;
    virtual void TakeTrackView(const AnimTrackView& view, float time, uint32_t flags) = 0;
};
// Null (the default) leaves clips unsampled and views untaken.
void SetAnimLibrary(IAnimLibrary* library);

// Type 0: the single value; types 1 to 3: value[index] for 0 <= index < n (a negative index counts as
// 0), value[0] otherwise; 0 when the set has no values.
uint32_t EvaluateIntTrack(const CAnimSetRecord& record, int32_t index);
// The blended root transform of the current element at the clips' start: the output is reset, then the
// single clip is sampled (type 0), or each clip with a weight above 0 (all 1.0 when weights is null;
// type 3 always 1.0) enters with factor weight / (sum of the weights taken so far). The result of the
// last sampling (false when nothing was sampled).
bool EvaluateTransformTrack(const CAnimSetRecord& record, const float* weights, BoneTransform* out);
bool EvaluateTrackAsMatrix(const CAnimSetRecord& record, const float* weights, Mat44* out);
// False for no clip, a clip without blocks, of another format than 16, or whose root bone is neither
// "Root" nor "ROOT"; otherwise the root bone sampled at the time.
bool SampleRootOfClip(const uint8_t* clip, BoneTransform* out, float time);
// Hands the current element to the animation library, its flag bit 0 replaced by `set`.
void ProcessTrackHeader(const CAnimSetRecord& record, bool set);
void InitTrackIterator(AnimTrackIterator* iterator, const CAnimSetRecord& record, uint32_t argument);
// The next message event of a clip: the cursor holds the block index in its upper 16 bits and the event
// index in its low 8 bits and moves past the event returned. False (cursor unchanged) when no "MSG!"
// block with an event at or after the cursor remains.
bool ReadNextAnimMessageEvent(const uint8_t* clip, uint32_t* cursor, uint32_t* eventId, float* time);
