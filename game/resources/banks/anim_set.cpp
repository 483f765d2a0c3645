/*
 * Reads animation sets and clips directly from their loaded bytes. The set readers start at
 * CurrentElement, look at its type word and take either its single value or the record's key
 * table; for clip tracks those values are link slots that ClipOf resolves. A clip must pass the
 * checks in SampleRootOfClip before the library given to SetAnimLibrary samples it, and that
 * library pointer is shared by the sampling, blending and view calls. ReadNextAnimMessageEvent
 * needs no set and keeps its place in the caller's cursor.
 */
#include "game/resources/banks/anim_set.h"
#include "game/objects/hashes.h"

#include <cstring>

#include "engine/platform/fourcc.h"
#include "game/resources/banks/bank_helpers.h"
#include "game/resources/banks/bank_ids.h"

namespace {

using bank_helpers::Load16;
using bank_helpers::Load32;

IAnimLibrary* g_AnimLibrary = nullptr;

constexpr uint32_t kTagMessages = MemoryOrderFourCC("MSG!");
constexpr uint32_t kClipFormat = 16;
constexpr uint32_t kClipHeaderSize = 32;
constexpr uint32_t kFirstBlock = 20;
constexpr uint32_t kBlockHeaderSize = 12;

// The bytes of a clip: the size of the "DATA" block whose contents it is.
uint32_t ClipSize(const uint8_t* clip) {
    // The size stands in the four bytes just before the contents, so this needs the clip in its
    // loaded place, not a copy of its contents.
    return Load32(clip - 4);
}

// The current element of a set whose root was found at fix-up; null when it lies past the data.
const uint8_t* CurrentElement(const CAnimSetRecord& record) {
    if (!record.root) return nullptr;
    const CLinkedData& linked = record.linked;
    // Computed in 64 bits so that a huge index cannot wrap back into the data. With the root at
    // offset 0 and index 2, the element starts at 12 + 32 = 44 and the data must hold at least 60
    // bytes.
    const uint64_t at =
        static_cast<uint64_t>(record.root - linked.data) + 12 + 16 * uint64_t{Load32(record.root + 8)};
    return at + 16 <= linked.dataSize ? linked.data + at : nullptr;
}

// The clip a link slot names.
const uint8_t* ClipOf(const CAnimSetRecord& record, uint32_t slot) {
    return static_cast<const uint8_t*>(record.linked.ResolveLink(slot));
}

}  // namespace

void SetAnimLibrary(IAnimLibrary* library) {
    g_AnimLibrary = library;
}

uint32_t EvaluateIntTrack(const CAnimSetRecord& record, int32_t index) {
    const uint8_t* element = CurrentElement(record);
    if (!element) return 0;
    if (Load32(element + 4) == 0) return Load32(element + 8);
    // Must come before the lookup, whose fallback for an index out of range reads entry 0.
    if (record.keyCount == 0) return 0;
    const uint32_t i = index < 0 ? 0 : static_cast<uint32_t>(index);
    return Load32(record.keyTable + 4 * size_t{i < record.keyCount ? i : 0});
}

bool SampleRootOfClip(const uint8_t* clip, BoneTransform* out, float time) {
    static const uint32_t kRoot = static_cast<uint32_t>(HashName64("Root"));
    static const uint32_t kRootUpper = static_cast<uint32_t>(HashName64("ROOT"));
    // The size test precedes the reads at bytes 20 and 28, which lie inside the 32 bytes it
    // requires. The mask drops the format's low three bits, so 16 to 23 pass and 24 fails.
    if (!clip || ClipSize(clip) < kClipHeaderSize || Load32(clip) == 0 ||
        (Load16(clip + kFirstBlock) & ~7u) != kClipFormat)
        return false;
    const uint32_t rootBone = Load32(clip + 28);
    if (rootBone != kRoot && rootBone != kRootUpper) return false;
    // Without a library an accepted clip still returns true, and the output stays as the caller
    // had it.
    if (g_AnimLibrary) g_AnimLibrary->SampleRoot(clip, time, out);
    return true;
}

bool EvaluateTransformTrack(const CAnimSetRecord& record, const float* weights, BoneTransform* out) {
    *out = BoneTransform{};
    const uint8_t* element = CurrentElement(record);
    if (!element) return false;
    const uint32_t type = Load32(element + 4);
    if (type == 0) return SampleRootOfClip(ClipOf(record, Load32(element + 8)), out, 0.0f);
    if (type > 3) return false;
    bool result = false, first = true;
    float sum = 0.0f;
    for (uint32_t i = 0; i < record.keyCount; ++i) {
        const float weight = weights && type != 3 ? weights[i] : 1.0f;
        // The negated test also skips a NaN weight, which would otherwise spoil the sum.
        if (!(weight > 0.0f)) continue;
        BoneTransform sampled;
        result = SampleRootOfClip(ClipOf(record, Load32(record.keyTable + 4 * size_t{i})), &sampled, 0.0f);
        if (!result) continue;
        // A clip that could not be sampled adds nothing to the sum, so it does not dilute the
        // others. Weights 1, 1 and 2 copy the first clip, then blend with factors 1/2 and 2/4.
        sum += weight;
        if (first) {
            *out = sampled;
            first = false;
        } else if (g_AnimLibrary) {
            g_AnimLibrary->Blend(out, sampled, weight / sum);
        }
    }
    return result;
}

bool EvaluateTrackAsMatrix(const CAnimSetRecord& record, const float* weights, Mat44* out) {
    BoneTransform transform;
    // A failed evaluation can still leave a usable default transform here, so the caller has to
    // check the result and not the matrix.
    const bool result = EvaluateTransformTrack(record, weights, &transform);
    *out = g_AnimLibrary ? g_AnimLibrary->BoneToMatrix(transform) : kMat44Identity;
    return result;
}

void ProcessTrackHeader(const CAnimSetRecord& record, bool set) {
    const uint8_t* element = CurrentElement(record);
    if (!element || !g_AnimLibrary) return;
    AnimTrackView view;
    view.rootValue = Load32(record.root + 4);
    view.index = Load32(record.root + 8);
    view.element = element;
    view.type = Load32(element + 4);
    // Changes the view's copy of the flags, not the loaded element: flags 6 go out as 7 when set
    // is true and stay 6 otherwise.
    view.flags = (Load32(element) & ~1u) | (set ? 1u : 0u);
    view.listStart = element + 12;
    g_AnimLibrary->TakeTrackView(view, 0.0f, 0);
}

void InitTrackIterator(AnimTrackIterator* iterator, const CAnimSetRecord& record, uint32_t argument) {
    *iterator = AnimTrackIterator{};
    iterator->argument = argument;
    const uint8_t* element = CurrentElement(record);
    // With no current element the iterator holds just the argument, and its null element tells the
    // caller so.
    if (!element) return;
    iterator->rootValue = Load32(record.root + 4);
    iterator->type = Load32(element + 4);
    iterator->element = element;
    iterator->flags = Load32(element);
    iterator->index = Load32(record.root + 8);
    iterator->listStart = element + 12;
}

bool ReadNextAnimMessageEvent(const uint8_t* clip, uint32_t* cursor, uint32_t* eventId, float* time) {
    if (!clip) return false;
    const uint64_t size = ClipSize(clip);
    if (size < kFirstBlock) return false;
    const uint32_t blocks = Load32(clip);
    const uint32_t firstBlock = *cursor >> 16;
    uint32_t event = *cursor & 0xFF;
    uint64_t at = kFirstBlock;
    // Blocks are chained by their sizes, so each call walks from the first one to reach the
    // cursor's block. Sizes below 12 are refused, which guarantees that the walk advances.
    for (uint32_t b = 0; b < blocks && at + kBlockHeaderSize <= size; ++b) {
        const uint8_t* block = clip + at;
        const uint64_t blockSize = Load32(block + 4);
        if (blockSize < kBlockHeaderSize || at + blockSize > size) return false;
        at += blockSize;
        if (b < firstBlock) continue;
        const uint32_t from = event;
        event = 0;  // later blocks start at their first event
        if (Load32(block + 8) != kTagMessages || blockSize < 20) continue;
        const uint32_t count = Load16(block + 12);
        if (from >= count) continue;
        const bool packed = block[14] & 1;
        const uint64_t idTable = packed ? 20 + 2 * uint64_t{count & ~1u} : 20 + 4 * uint64_t{count};
        const uint64_t timeAt = 20 + 4 * uint64_t{from};
        const uint64_t idAt = idTable + 8 * uint64_t{from};
        // Both reads are checked before anything is written, so a failure leaves the outputs and
        // the cursor alone. In an unpacked block with 3 events, event 1 has its time at byte 24
        // and its id at 32 + 8 = 40.
        if (timeAt + 4 > blockSize || idAt + 4 > blockSize) return false;
        std::memcpy(time, block + timeAt, sizeof(*time));
        *eventId = Load32(block + idAt);
        *cursor = from + 1 < count ? (b << 16) | (from + 1) : (b + 1) << 16;
        return true;
    }
    return false;
}
