/*
 * Reads animated property tracks from XMB nodes and evaluates them at a time t. Tracks and string
 * tables are placed in the bank's arena, while key times and values are reached through spans that
 * hold a pointer and a count. Evaluation finds the pair of keys around t, then blends them with
 * TCB tangents; string tracks instead pick the key in force. The last functions take apart dotted
 * property names with optional indices.
 */
#include "game/resources/tracks.h"

#include <strings.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/platform/math/curve.h"
#include "game/resources/array_data.h"
#include "game/resources/banks/resource_bank.h"

namespace {

// Arrays of four-byte values give their data; any other child gives none (and no keys).
FloatSpan ReadSpan(const oxXMBNode& node, int32_t stride) {
    FloatSpan span;
    // The division drops an incomplete last key: 10 words at stride 4 make 2 keys.
    span.count = span.capacity = WordArrayCount(node) / stride;
    span.data = WordArrayData(node);
    return span;
}

void ReadNameAndTimes(const oxXMBNode& node, const char*& name, FloatSpan& times) {
    name = NodeText(node.GetChildByName("Name"));
    times = ReadSpan(node.GetChildByName("Times"), 1);
}

void ReadTcbTrack(TcbTrack& track, const oxXMBNode& node, int32_t stride) {
    ReadNameAndTimes(node, track.name, track.times);
    // Each key takes four words here, of which KeyTcb reads the first three.
    track.tcbs = ReadSpan(node.GetChildByName("TCBs"), 4);
    track.values = ReadSpan(node.GetChildByName("Values"), stride);
}

// Uses the same track type as floats and colors, but fills texts and lengths in place of values
// and TCBs.
void ReadStringTrack(TcbTrack& track, CResourceBank* bank, const oxXMBNode& node) {
    ReadNameAndTimes(node, track.name, track.times);
    oxXMBNode values = node.GetChildByName("Values");
    int32_t n = ArrayElementCount(values);
    track.texts = n > 0 ? static_cast<const char**>(bank->ArenaAlloc(sizeof(const char*) * n)) : nullptr;
    // Without memory the count is 0 too, so the null table is never indexed and lookups give an
    // empty string.
    track.textCount = track.texts ? n : 0;
    for (int32_t i = 0; i < track.textCount; ++i) {
        // Only a text child is taken: its bytes are known to end inside the image.
        track.texts[i] = NodeTextOrNull(values.GetArrayItem(i).GetChild(0));
    }
    track.lengths = ReadSpan(node.GetChildByName("Lengths"), 1);
}

template <class Track, class ReadOne>
void ReadTrackList(TrackList<Track>& list, CResourceBank* bank, const oxXMBNode& array, ReadOne read) {
    int32_t n = ArrayElementCount(array);
    // Emptied first, so that an empty array, a null bank or a failed allocation leaves no old
    // tracks behind.
    list = {};
    if (n <= 0 || !bank) return;
    auto* tracks = static_cast<Track*>(bank->ArenaAlloc(sizeof(Track) * n));
    if (!tracks) return;
    for (int32_t i = 0; i < n; ++i) {
        // Arena memory holds no constructed object, so each track is built in place before the
        // reader fills it.
        new (&tracks[i]) Track();
        read(tracks[i], array.GetArrayItem(i));
    }
    list = {n, n, tracks};
}

template <class Track>
int32_t FindByName(const TrackList<Track>& list, const char* name) {
    for (int32_t i = 0; i < list.count; ++i) {
        const Track& track = list.tracks[i];
        // A track without keys is skipped, so it cannot hide a later one of the same name; among
        // tracks with keys the first wins.
        if (track.times.count > 0 && strcasecmp(track.name, name) == 0) return i;
    }
    return -1;
}

float Time(const FloatSpan& times, int32_t i) {
    return times.At(i);
}

// Neighbouring times and TCB values of key i, clamped at the ends.
TcbKeyTimes KeyTimes(const FloatSpan& times, int32_t i) {
    // An end key stands in for its missing neighbour: with three keys, key 0 gives times 0, 0, 1
    // and key 2 gives times 1, 2, 2, by index.
    int32_t last = times.count - 1;
    return {Time(times, i > 0 ? i - 1 : 0), Time(times, i), Time(times, i < last ? i + 1 : last)};
}

TcbParams KeyTcb(const TcbTrack& track, int32_t i) {
    // A key without TCB values gets zeros, so a track may leave the array out or cut it short.
    if (i >= track.tcbs.count) return {0, 0, 0};
    return {track.tcbs.At(i, 0, 4), track.tcbs.At(i, 1, 4), track.tcbs.At(i, 2, 4)};
}

Vec4 Value(const TcbTrack& track, int32_t i, int32_t stride) {
    if (i >= track.values.count) return {0, 0, 0, 0};
    if (stride == 1) return {track.values.At(i), 0, 0, 0};
    return {track.values.At(i, 0, 4), track.values.At(i, 1, 4), track.values.At(i, 2, 4),
            track.values.At(i, 3, 4)};
}

// The Hermite value between keys i0 and i1 with TCB tangents; scalars travel in x.
Vec4 EvaluateTcb(const TcbTrack& track, float t, int32_t stride) {
    // Only keys with both a time and a value count: 5 times and 3 values make a 3-key track.
    int32_t n = std::min(track.times.count, track.values.count);
    if (n <= 0) return {0, 0, 0, 0};  // an empty track has no key 0 to read
    FloatSpan times = track.times;
    // Narrowing this copy keeps the segment search and the neighbouring times away from keys that
    // have no value.
    times.count = n;
    KeySegment s = FindKeySegment(times, t);
    // Covers a single key, a time at or before the first key, and a time exactly on an inner key;
    // none of them needs tangents.
    if (s.fraction == 0) return Value(track, s.i0, stride);
    int32_t last = n - 1;
    // The segment leaves i0 by its outgoing tangent and reaches i1 by its incoming one. Neighbours
    // are clamped as in KeyTimes, so values and times stay paired.
    auto tangent = [&](int32_t i, bool out) {
        Vec4 prev = Value(track, i > 0 ? i - 1 : 0, stride),
             next = Value(track, i < last ? i + 1 : last, stride);
        TcbKeyTimes kt = KeyTimes(times, i);
        TcbParams p = KeyTcb(track, i);
        Vec4 v = Value(track, i, stride);
        return out ? TcbOutTangent(prev, v, next, kt, p) : TcbInTangent(prev, v, next, kt, p);
    };
    HermiteSegment segment = {Value(track, s.i0, stride), Value(track, s.i1, stride), tangent(s.i0, true),
                              tangent(s.i1, false)};
    return SegmentHermite(segment, s.fraction);
}

}  // namespace

float FloatSpan::At(int32_t i, int32_t component, int32_t stride) const {
    if (!data || i < 0 || i >= count) return 0;
    // Counts in words: key 2, component 1 at stride 4 is word 9, at byte 36. The component is not
    // checked against the stride.
    return oxXMBNode::ReadFloat(data + 4 * (size_t(i) * stride + component));
}

uint32_t PlainTrack::ValueAt(int32_t i) const {
    if (!values.data || i < 0 || i >= values.count) return 0;
    uint32_t v;
    // Copies the raw bits, whatever the alignment of the data; the caller decides whether they are
    // an int or a bool.
    std::memcpy(&v, values.data + 4 * size_t(i), 4);
    return v;
}

void ReadAnimatedProps(AnimatedProps& props, CResourceBank* bank, const oxXMBNode& node) {
    // Builds a reader for a given stride, so floats (1) and colors (4) share one routine.
    auto tcb = [](int32_t stride) {
        return [stride](TcbTrack& track, const oxXMBNode& n) { ReadTcbTrack(track, n, stride); };
    };
    auto plain = [](PlainTrack& track, const oxXMBNode& n) {
        ReadNameAndTimes(n, track.name, track.times);
        track.values = ReadSpan(n.GetChildByName("Values"), 1);
    };
    ReadTrackList(props.floats, bank, node.GetChildByName("AnimatedPropsFloat"), tcb(1));
    ReadTrackList(props.ints, bank, node.GetChildByName("AnimatedPropsInt"), plain);
    ReadTrackList(props.bools, bank, node.GetChildByName("AnimatedPropsBool"), plain);
    ReadTrackList(props.colors, bank, node.GetChildByName("AnimatedPropsColor"), tcb(4));
    ReadTrackList(props.strings, bank, node.GetChildByName("AnimatedPropsString"),
                  [bank](TcbTrack& track, const oxXMBNode& n) { ReadStringTrack(track, bank, n); });
}

// Tracks are reset in place, so a pointer to one sees an empty track; the memory stays with the
// arena.
void ClearTcbTrackList(TrackList<TcbTrack>& list) {
    for (int32_t i = 0; i < list.count; ++i)
        list.tracks[i] = TcbTrack();
    list = {};
}

void ClearPlainTrackList(TrackList<PlainTrack>& list) {
    for (int32_t i = 0; i < list.count; ++i)
        list.tracks[i] = PlainTrack();
    list = {};
}

int32_t FindTcbTrackByName(const TrackList<TcbTrack>& list, const char* name) {
    return FindByName(list, name);
}

int32_t FindPlainTrackByName(const TrackList<PlainTrack>& list, const char* name) {
    return FindByName(list, name);
}

// Times must be in ascending order. For times 0, 10, 20, t = 15 gives keys 1 and 2 with fraction
// 0.5; times outside the range are clamped to the first or last segment.
KeySegment FindKeySegment(const FloatSpan& times, float t) {
    int32_t n = times.count;
    if (n < 2) return {0, 0, 0};
    if (t <= Time(times, 0)) return {0, 1, 0};
    if (t >= Time(times, n - 1)) return {n - 2, n - 1, 1.0f};
    int32_t i = 1;
    // Ends in range because t is below the last time here. It stops at the first key later than t,
    // so even with repeated times the divisor below is above zero.
    while (Time(times, i) <= t)
        ++i;
    float t0 = Time(times, i - 1);
    return {i - 1, i, (t - t0) / (Time(times, i) - t0)};
}

float EvaluateFloatTrack(const TcbTrack& track, float t) {
    return EvaluateTcb(track, t, 1).x;
}

Vec4 EvaluateColorTrack(const TcbTrack& track, float t) {
    return EvaluateTcb(track, t, 4);
}

Vec4 GetColorTrackValue(const AnimatedProps& props, const char* name, float t) {
    int32_t i = FindTcbTrackByName(props.colors, name);
    return i < 0 ? Vec4{0, 0, 0, 0} : EvaluateColorTrack(props.colors.tracks[i], t);
}

// The latest key started by t decides, so a new key cuts off an earlier text that would still be
// running. With start 2 and length 3, t = 4 gives local time 2 and length 3, while t = 5.5 gives
// an empty string and zeros.
const char* GetStringTrackValue(const TcbTrack& track, float t, float& localTime, float& length) {
    localTime = length = 0;
    int32_t n = track.times.count;
    int32_t i = 0;
    if (n > 0 && t >= Time(track.times, n - 1)) {
        i = n - 1;
    } else {
        while (i + 1 < n && Time(track.times, i + 1) <= t)
            ++i;
    }
    float start = Time(track.times, i), duration = track.lengths.At(i);
    // Also rejects a time before the first key, where i is still 0. A missing length reads as 0,
    // which shows the text only at exactly its start time.
    if (i >= track.textCount || !(start <= t && t <= start + duration)) return "";
    localTime = t - start;
    length = duration;
    return track.texts[i] ? track.texts[i] : "";
}

// The prefix must end at a name boundary: with prefix "Color", "Color.x" gives "x", "Color[2]"
// gives "[2]" and "Colors" gives null. A dot is consumed, but a bracket or underscore is left for
// ParseIndexSuffix. Case matters here, unlike in the track searches.
const char* MatchNamePrefix(const char* text, const char* prefix) {
    while (*prefix) {
        // A text shorter than the prefix fails on its terminator, so nothing beyond it is read.
        if (*text++ != *prefix++) return nullptr;
    }
    switch (*text) {
        case '\0':
            return text;
        case '.':
            return text + 1;
        case '[':
        case '_':
            return text;
        default:
            return nullptr;
    }
}

const char* ParseIndexSuffix(int32_t& index, const char* text, int32_t bound) {
    int value = 0, used = 0;
    // sscanf does not count %n in its result, and reaches it only after the closing character
    // matches. For "[3" it returns 1 with used still 0, which is why both are tested.
    if (std::sscanf(text, "[%d]%n", &value, &used) != 1 || used == 0) {
        used = 0;
        if (std::sscanf(text, "_%d_%n", &value, &used) != 1 || used == 0) return nullptr;
    }
    // The bound is exclusive, and index is written only once the value has passed.
    if (value < 0 || value >= bound) return nullptr;
    index = value;
    // Skips to just past the next dot: "[3].Color" gives index 3 and "Color". With no dot left,
    // the result is the end of the text, not null.
    const char* dot = std::strchr(text + used, '.');
    return dot ? dot + 1 : text + std::strlen(text);
}

bool MatchEffectTypeThen(const char*& cursor) {
    const char* rest = MatchNamePrefix(cursor, "EffectType");
    if (rest) rest = MatchNamePrefix(rest, "then");
    if (!rest) return false;
    // The cursor moves only when both names match, so after a failure the caller can try another
    // name from the same place. "EffectType.then.Size" leaves it at "Size".
    cursor = rest;
    return true;
}
