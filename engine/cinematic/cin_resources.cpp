/*
 * Reads chunked cinematic files in place: a chunk walk finds the head, data and reference blocks,
 * and a collection view steps through the reference entries. Validate has to accept a collection
 * before GetEntry or Text are used, because those follow the stored sizes without checking them
 * again. Sampling goes through one key search, which yields two keys and a ratio for the samplers
 * to blend with. Chunks and entries point into the buffer, so it must outlive them.
 */
#include "engine/cinematic/cin_resources.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/cinematic/oxcinematiclib.h"

void oxCinReport(int level, const char* source, int line, const char* format, ...) {
    oxLogSink* sink = g_oxCinematicLib.Sink();
    // Without a sink the arguments are not even formatted.
    if (!sink) return;
    char text[oxLogChannel::kMessageBuffer];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    oxLogSink::Dispatch(sink, level, g_oxCinematicLib.name, source, line, text);
}

uint32_t oxCinLoad32(const uint8_t* p) {
    // Copied bytewise because fields in the file need not be aligned; the value comes out in the
    // byte order of the machine.
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

float oxCinLoadF(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

oxCinChunks oxCinWalkChunks(const uint8_t* buffer, size_t size, uint32_t headTag) {
    oxCinChunks chunks;
    bool haveHead = false, haveData = false;
    // Testing size >= 8 first keeps size - 8 from wrapping; a rest of fewer than 8 bytes at the
    // end is ignored.
    for (size_t at = 0; buffer && size >= 8 && at <= size - 8;) {
        const uint32_t tag = oxCinLoad32(buffer + at);
        const uint32_t bytes = oxCinLoad32(buffer + at + 4);
        if (bytes > size - at - 8) break;  // runs past the buffer
        const oxCinChunk chunk{buffer + at + 8, bytes};
        if (tag == headTag && !haveHead) {
            chunks.head = chunk;
            haveHead = true;
        } else if (tag == oxCinTag("DATA") && !haveData) {
            chunks.data = chunk;
            haveData = true;
        } else if (tag == oxCinTag("REFS") && !chunks.hasRefs) {
            chunks.refs = chunk;
            chunks.hasRefs = true;
        }
        at += 8 + size_t{bytes};
    }
    return chunks;
}

uint64_t oxResEntry::Id() const {
    if (!HasId()) return kCinDefaultId;
    uint64_t id;
    std::memcpy(&id, at_ + 4, 8);
    return id;
}

const char* oxResEntry::Text() const {
    return HasStringID() ? reinterpret_cast<const char*>(at_ + (HasId() ? 12 : 4)) : nullptr;
}

const char* oxResCollection::Validate(const uint8_t* data, uint32_t size) {
    if (size < 4) return "a collection shorter than its count";
    const uint32_t count = oxCinLoad32(data);
    uint32_t at = 4;
    for (uint32_t i = 0; i < count; ++i) {
        if (size - at < 4) return "an entry head past the collection";
        const oxResEntry entry(data + at);
        const uint32_t head = entry.HasId() ? 12 : 4;
        // The lower bound makes each round advance, and the upper one keeps size - at from
        // wrapping in the next round.
        if (entry.Size() < head || entry.Size() > size - at) return "an entry size past the collection";
        // An id takes 8 bytes after the 4-byte head, so with both flags the text starts at byte
        // 12; an entry of size 12 then has no room for even an empty text and is refused.
        if (entry.HasStringID() && !std::memchr(data + at + head, 0, entry.Size() - head))
            return "a string id not ended inside its entry";
        at += entry.Size();
    }
    return nullptr;
}

oxResEntry oxResCollection::GetEntry(int32_t index) const {
    if (index < 0 || static_cast<uint32_t>(index) >= NbRes()) {
        oxCinReport(0, kCinSourceCollection, 85, "index>=0&&index<NbRes()");
        return oxResEntry();
    }
    // Entries vary in size, so reaching one costs a step over each entry before it.
    const uint8_t* at = data_ + 4;
    for (int32_t i = 0; i < index; ++i)
        at += oxResEntry(at).Size();
    return oxResEntry(at);
}

oxPropertyKeys oxPropertyFindKeys(const oxCinKeyTrack& track, float time) {
    const uint32_t n = track.Count();
    // The negated comparison sends a NaN time to key 0 as well.
    if (n < 2 || !(time > track.Time(0))) return {0, 0, 0};
    if (time >= track.Time(n - 1)) return {n - 1, n - 1, 0};
    // Halving finds a start near the time, then a forward walk finds the first later key. With ten
    // keys at times 0 to 9 and time 2.5, i goes 5, 2, then 3, giving keys 2 and 3 with ratio 0.5.
    uint32_t i = n / 2;
    while (i > 1 && time < track.Time(i))
        i /= 2;
    if (i < 1) i = 1;
    while (i < n - 1 && track.Time(i) <= time)
        ++i;
    const float span = track.Time(i) - track.Time(i - 1);
    float r = span > 0.0f ? (time - track.Time(i - 1)) / span : 0.0f;
    r = r < 0.0f ? 0.0f : (r > 1.0f ? 1.0f : r);
    return {i - 1, i, r};
}

bool oxPropertySampleFloat(const oxCinKeyTrack& track, float time, float* out) {
    const oxPropertyKeys keys = oxPropertyFindKeys(track, time);
    *out = (1.0f - keys.ratio) * oxCinLoadF(track.Key(keys.from, 4)) +
           keys.ratio * oxCinLoadF(track.Key(keys.to, 4));
    return true;
}

uint32_t oxCinKeyAt(const oxCinKeyTrack& track, float time) {
    return oxPropertyFindKeys(track, time).from;
}

namespace {

void CheckRatio(float r) {
    // Written as a negated range so that NaN is reported too.
    if (!(r >= 0.0f && r <= 1.0f)) oxCinReport(0, kCinSourceProperty, 0, "(ratio>=0.f)&&(ratio<=1.f)");
}

Vec4 LoadVector3(const uint8_t* p) {
    return {oxCinLoadF(p), oxCinLoadF(p + 4), oxCinLoadF(p + 8), 0};
}

}  // namespace

Vec4 oxCinSampleVector(const oxCinKeyTrack& track, float time) {
    const oxPropertyKeys k = oxPropertyFindKeys(track, time);
    CheckRatio(k.ratio);
    const Vec4 a = LoadVector3(track.Key(k.from, 12)), b = LoadVector3(track.Key(k.to, 12));
    return {a.x * (1 - k.ratio) + b.x * k.ratio, a.y * (1 - k.ratio) + b.y * k.ratio,
            a.z * (1 - k.ratio) + b.z * k.ratio, 0};
}

Quat oxCinSampleQuaternion(const oxCinKeyTrack& track, float time) {
    const oxPropertyKeys k = oxPropertyFindKeys(track, time);
    CheckRatio(k.ratio);
    const uint8_t* a = track.Key(k.from, 16);
    const uint8_t* b = track.Key(k.to, 16);
    const Quat qa = {oxCinLoadF(a), oxCinLoadF(a + 4), oxCinLoadF(a + 8), oxCinLoadF(a + 12)};
    const Quat qb = {oxCinLoadF(b), oxCinLoadF(b + 4), oxCinLoadF(b + 8), oxCinLoadF(b + 12)};
    return QuatSlerp(qa, qb, k.ratio);
}

Vec4 oxCinSampleRefVector(const oxCinKeyTrack& track, float time, int32_t* reference) {
    const oxPropertyKeys k = oxPropertyFindKeys(track, time);
    CheckRatio(k.ratio);
    const uint8_t* a = track.Key(k.from, 16);
    const uint8_t* b = track.Key(k.to, 16);
    *reference = static_cast<int32_t>(oxCinLoad32(a));
    const Vec4 va = LoadVector3(a + 4), vb = LoadVector3(b + 4);
    return {va.x * (1 - k.ratio) + vb.x * k.ratio, va.y * (1 - k.ratio) + vb.y * k.ratio,
            va.z * (1 - k.ratio) + vb.z * k.ratio, 0};
}
