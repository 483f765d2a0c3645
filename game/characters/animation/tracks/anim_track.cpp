/*
 * Walks the chunks of a track's key data and reports the keys that an animation's time has just
 * crossed. ReadChunk checks a chunk against the block before its contents are read, FindKeyWindow
 * picks the keys inside the time window, and EvaluateTrackKeys turns the picked records into
 * listener calls. OnTrackWindow is the listener's way into that path. ReadNextAnimMessageEvent
 * uses the same chunk walk without a window, keeping its place in a cursor owned by the caller.
 */
#include "game/characters/animation/tracks/anim_track.h"

#include <cmath>
#include <cstring>

#include "game/objects/registry/object_host.h"

namespace {

// Packs four letters with the first in the lowest byte, which is how Read32 sees them in the file
// on a little-endian machine. "MORF" gives 0x46524F4D.
constexpr uint32_t Tag(const char (&t)[5]) {
    return uint32_t(uint8_t(t[0])) | uint32_t(uint8_t(t[1])) << 8 | uint32_t(uint8_t(t[2])) << 16 |
           uint32_t(uint8_t(t[3])) << 24;
}

constexpr uint32_t kTagMorph = Tag("MORF");
constexpr uint32_t kTagMsg = Tag("MSG!");
constexpr uint32_t kTagFx = Tag("FXS!");
constexpr uint32_t kTagSubs = Tag("SUBS");
constexpr uint32_t kTagExtra = Tag("EXTR");

// Copied rather than cast, since words in the key data need not be aligned.
uint32_t Read32(const uint8_t* at) {
    uint32_t v;
    std::memcpy(&v, at, 4);
    return v;
}

float ReadF32(const uint8_t* at) {
    float v;
    std::memcpy(&v, at, 4);
    return v;
}

// A size of 0 means the tag is no keyed kind, and ReadChunk then leaves the chunk unusable. "EXTR"
// is handled before this is asked.
uint32_t RecordBytes(uint32_t tag) {
    switch (tag) {
        case kTagMorph:
            return kTrackMorphRecordBytes;
        case kTagMsg:
            return kTrackMsgRecordBytes;
        case kTagFx:
            return kTrackFxRecordBytes;
        case kTagSubs:
            return kTrackSubtitleRecordBytes;
        default:
            return 0;
    }
}

// Reports a broken chunk once per key data: the walk meets it again every frame the layer plays.
void RefuseChunk(const CLinkedData& keys, uint32_t offset, const char* why) {
    // Only the latest refused block is remembered, so further broken chunks of the same block stay
    // silent.
    static const uint8_t* s_LastRefused = nullptr;
    if (s_LastRefused == keys.data) return;
    s_LastRefused = keys.data;
    ObjectLog().Error(
        "Animation track: the chunk at byte %u of a %u-byte key block %s: its keys are not played\n", offset,
        keys.dataSize, why);
}

// One chunk of the key data, checked against the block.
struct TrackChunk {
    uint32_t offset = 0;
    // Covers the head as well, so adding it to `offset` gives the next chunk.
    uint32_t size = 0;
    uint32_t tag = 0;
    uint32_t count = 0;              // keys, or extra tracks
    const uint8_t* times = nullptr;  // keyed chunks: the key times (unaligned f32)
    const uint8_t* records = nullptr;
    bool usable = false;  // the chunk's kind is read and its contents fit
};

// The chunk at `offset`; false ends the walk (no room for a head, a zero size or a size past the block).
bool ReadChunk(const CLinkedData& keys, uint32_t offset, TrackChunk* chunk) {
    *chunk = TrackChunk{};
    chunk->offset = offset;
    if (uint64_t{offset} + 16 > keys.dataSize) {
        RefuseChunk(keys, offset, "has no room for its head");
        return false;
    }
    const uint8_t* at = keys.data + offset;
    chunk->size = Read32(at + 4);
    chunk->tag = Read32(at + 8);
    // A zero size would leave the walk on the same chunk, so it ends here, without a log line.
    if (chunk->size == 0) return false;
    // Summed in 64 bits so that a huge size cannot wrap past the test. Once it passes, the
    // callers' 32-bit `offset += size` cannot wrap either.
    if (uint64_t{offset} + chunk->size > keys.dataSize) {
        RefuseChunk(keys, offset, "runs past the block");
        return false;
    }
    if (chunk->tag == kTagExtra) {
        const int32_t m = static_cast<int32_t>(Read32(at + 12));
        if (m < 0 || kTrackExtraHeadBytes + uint64_t(m) * kTrackExtraBytes > chunk->size) {
            RefuseChunk(keys, offset, "holds more extra tracks than its size");
            // True with `usable` still false: the size is known to fit, so the walk can step over
            // this chunk and go on to the next.
            return true;
        }
        chunk->count = static_cast<uint32_t>(m);
        chunk->usable = true;
        return true;
    }
    const uint32_t recordBytes = RecordBytes(chunk->tag);
    if (!recordBytes) return true;  // another kind: skipped by its size
    if (chunk->size < kTrackKeyedHeadBytes) {
        RefuseChunk(keys, offset, "is shorter than its head");
        return true;
    }
    uint16_t n;
    std::memcpy(&n, at + 12, 2);
    if (at[14] & 1) {
        // Times and records would overlap: no layout of such a chunk is settled.
        RefuseChunk(keys, offset, "has flag bit 0 set (times and records overlap)");
        return true;
    }
    // Times come first, then the records. Three "MSG!" keys need 20 + 3 * (4 + 8) = 56 bytes, with
    // times from byte 20 and records from byte 32.
    if (kTrackKeyedHeadBytes + uint64_t{n} * (4 + recordBytes) > chunk->size) {
        RefuseChunk(keys, offset, "holds more keys than its size");
        return true;
    }
    chunk->count = n;
    chunk->times = at + kTrackKeyedHeadBytes;
    chunk->records = chunk->times + 4u * n;
    chunk->usable = true;
    return true;
}

int32_t ChunkCount(const CLinkedData* keys) {
    if (!keys || !keys->data || keys->dataSize < kTrackDataHeadBytes) return 0;
    return static_cast<int32_t>(Read32(keys->data));
}

// A time equal to the length is kept, not folded to 0, so a window can end exactly on the last
// key. With length 2, 2 stays 2 and 2.5 becomes 0.5. Length 0 is answered apart because fmod by
// zero gives NaN.
float Fold(float t, float length) {
    if (!(t > length)) return t;
    return length == 0.0f ? 0.0f : std::fmod(t, length);
}

// The key search over times read through `t(i)` (an array, or the chunk's unaligned words).
template <class Times>
bool FindKeyWindow(int32_t n, const Times& t, float from, float to, float length, bool restarted,
                   int32_t* outCount, int32_t* outKeys, float* outOffsets) {
    *outCount = 0;
    if (n <= 0) return false;
    from = Fold(from, length);
    to = Fold(to, length);
    float d = to - from;
    bool wrapped = false;
    if (d < 0.0f) {
        d += length;
        wrapped = true;
    }
    // `d` is the part of the window still ahead of the cursor `c`. Length 2, keys at 0.5 and 1.5,
    // window 1 to 2.25: `to` folds to 0.25 and `d` becomes -0.75 + 2 = 1.25. Reaching 1.5 leaves
    // 0.75, which is that key's offset. Going on to 0.5 costs 1 more, `d` turns negative and the
    // search ends.
    const float initial = d;
    int32_t first = 0;
    // Keys before 0 or after the length are cut off at both ends. The negated comparisons also
    // drop NaN times.
    while (first < n && !(t(first) >= 0.0f))
        ++first;
    int32_t last = n - 1;
    while (last >= 0 && !(t(last) <= length))
        --last;
    if (first >= n || last < 0 || first > last) return false;
    // The first key at or after from: halve down from the middle, then step forward.
    int32_t i = n / 2;
    while (i > 0 && t(i) > from)
        i /= 2;
    while (i < n && t(i) < from)
        ++i;
    float c = from;
    // Still negative after adding the length: the window is empty, which counts as success with no
    // keys.
    if (d < 0.0f) return true;
    for (int32_t step = 1;; ++step) {
        // Reaching a key and taking it are separate steps, so a key at its own time costs two. A
        // window over the limit gives up its keys altogether instead of reporting some of them.
        if (step > kTrackWindowMaxKeys) {
            *outCount = 0;
            return false;
        }
        if (c > t(last) || i > last) {
            // A window that ends exactly on the last key stops here instead of running on to the
            // first. The length test below stops a zero-length time line from circling.
            if (d == 0.0f && !wrapped) break;
            if (length == 0.0f) break;
            d -= (length - c) + t(first);
            c = t(first);
            i = first;
            restarted = false;
        } else if (t(first) > c) {
            d -= t(first) - c;
            c = t(first);
            i = first;
        } else if (t(i) > c) {
            d -= t(i) - c;
            c = t(i);
        } else {
            // The end of a window is included but its start is not, so neighbouring windows do not
            // report a key twice. A key at 0.5 belongs to 0 to 0.5; in 0.5 to 1 it still has `d`
            // equal to `initial` and is passed over unless `restarted` is set.
            if ((restarted || d < initial) && *outCount < kTrackWindowMaxKeys) {
                outKeys[*outCount] = i;
                outOffsets[*outCount] = d;
                ++*outCount;
            }
            ++i;
        }
        // NaN compares false with 0, so it needs its own test to end the loop.
        if (d < 0.0f || std::isnan(d)) break;
    }
    return true;
}

}  // namespace

bool FindTrackKeyWindow(int32_t n, const float* times, float from, float to, float length, bool restarted,
                        int32_t* outCount, int32_t* outKeys, float* outOffsets) {
    return FindKeyWindow(
        n, [times](int32_t i) { return times[i]; }, from, to, length, restarted, outCount, outKeys,
        outOffsets);
}

void EvaluateTrackKeys(const CLinkedData* keys, CTrackListener& listener, int32_t key, float from, float to,
                       float length, bool restarted) {
    const int32_t chunks = ChunkCount(keys);
    if (chunks <= 0) return;
    uint32_t offset = kTrackDataHeadBytes;
    int32_t found[kTrackWindowMaxKeys];
    float offsets[kTrackWindowMaxKeys];
    for (int32_t c = 0; c < chunks; ++c) {
        TrackChunk chunk;
        if (!ReadChunk(*keys, offset, &chunk)) return;
        // Moves on before the chunk is judged, so that each `continue` below leads to the next
        // one.
        offset += chunk.size;
        if (!chunk.usable) continue;
        const uint8_t* at = keys->data + chunk.offset;
        if (chunk.tag == kTagExtra) {
            CExtraTrackRange range{at, at + kTrackExtraHeadBytes + kTrackExtraBytes * chunk.count, 0};
            // Extra tracks skip the key search: the listener gets the whole range and the unfolded
            // `to`.
            listener.OnExtraEvent(range, to);
            continue;
        }
        const uint8_t* keyTimes = chunk.times;
        int32_t count = 0;
        if (!FindKeyWindow(
                static_cast<int32_t>(chunk.count),
                [keyTimes](int32_t i) { return ReadF32(keyTimes + 4 * i); }, from, to, length, restarted,
                &count, found, offsets))
            continue;
        const uint32_t recordBytes = RecordBytes(chunk.tag);
        for (int32_t k = 0; k < count; ++k) {
            const uint8_t* record = chunk.records + recordBytes * static_cast<uint32_t>(found[k]);
            switch (chunk.tag) {
                case kTagMsg:
                    listener.OnMessageEvent(key, static_cast<const char*>(keys->ResolveLink(Read32(record))),
                                            record, offsets[k]);
                    break;
                case kTagFx:
                    listener.OnFxEvent(key, keys->ResolveLink(Read32(record + 4)), record, offsets[k]);
                    break;
                case kTagMorph:
                    listener.OnMorphEvent(static_cast<const char*>(keys->ResolveLink(Read32(record))), record,
                                          offsets[k]);
                    break;
                case kTagSubs: {
                    uint64_t textId;
                    std::memcpy(&textId, record + 8, sizeof textId);
                    listener.OnSubtitleEvent(textId, record, offsets[k]);
                    break;
                }
                default:
                    break;
            }
        }
    }
}

float TrackLength(const CLinkedData* keys) {
    // A nonzero count implies that the head fits the block, so the second word can be read.
    return ChunkCount(keys) ? ReadF32(keys->data + 4) : 0.0f;
}

void CTrackListener::OnTrackWindow(const CEventRecord* track, int32_t key, float from, float to, float length,
                                   bool looping, bool restarted) {
    if (!track || from == to) return;
    if (!looping) length += 0.000001f;
    EvaluateTrackKeys(&track->linked, *this, key, from, to, length, restarted);
}

bool ReadNextAnimMessageEvent(const CEventRecord* track, uint32_t& cursor, const char** text, float* time) {
    const CLinkedData* keys = track ? &track->linked : nullptr;
    const int32_t chunks = ChunkCount(keys);
    uint32_t offset = kTrackDataHeadBytes;
    for (int32_t c = 0; c < chunks; ++c) {
        TrackChunk chunk;
        if (!ReadChunk(*keys, offset, &chunk)) return false;
        offset += chunk.size;
        const uint32_t wanted = cursor >> 16;
        if (static_cast<uint32_t>(c) < wanted) continue;
        // Entering a later chunk restarts the key index at 0.
        if (static_cast<uint32_t>(c) > wanted) cursor = static_cast<uint32_t>(c) << 16;
        if (!chunk.usable || chunk.tag != kTagMsg) continue;
        const uint32_t k = cursor & 0xFF;
        if (k >= chunk.count) continue;
        const uint8_t* record = chunk.records + kTrackMsgRecordBytes * k;
        *text = static_cast<const char*>(keys->ResolveLink(Read32(record)));
        *time = ReadF32(chunk.times + 4 * k);
        // With two keys in chunk 0, the cursor goes 0, 1, 0x10000. The key index has eight bits,
        // so after key 255 the cursor also moves to the next chunk.
        cursor = k + 1 < chunk.count && k + 1 <= 0xFF ? (cursor & ~0xFFu) | (k + 1) : uint32_t(c + 1) << 16;
        return true;
    }
    return false;
}
