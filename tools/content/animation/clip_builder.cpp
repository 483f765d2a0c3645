/*
 * Turns a JSON form of an animation clip into an item made of an "ANM!" block with the id and a
 * "DATA" block, and dumps an item back to JSON. BuildClip writes a 20-byte header, then the
 * channels, each with its tracks, then an optional section for layer, markers, root and values
 * whose offset and value count are patched into the header. The engine's validator judges the
 * finished data before anything is handed out. DumpClip runs the same validator first, then walks
 * the channels and samples the tracks with the engine's functions.
 */
#include "tools/content/animation/clip_builder.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/anim/clip/anm_animation.h"
#include "tools/content/tool_files.h"

namespace {

// A byte buffer filled front to back. Positions are kept as offsets from its start, which are also
// the offsets within the DATA block, because the block's own 8-byte header is added only at the
// end.
class ClipBytes {
  public:
    template <class T>
    void Put(T value) {
        const size_t at = data.size();
        data.resize(at + sizeof(T));
        std::memcpy(data.data() + at, &value, sizeof(T));
    }
    // Fills with zeros up to the next multiple of 4, counted from the start of the buffer: 14
    // bytes become 16, and 16 stay 16.
    void Pad4() {
        while (data.size() % 4)
            data.push_back(0);
    }
    // For space reserved earlier only; the buffer does not grow here.
    void Set32(size_t at, uint32_t value) { std::memcpy(data.data() + at, &value, 4); }
    std::vector<uint8_t> data;
};

// False for a null pointer, a text, trailing characters or a value that is not finite. Callers can
// therefore hand in the result of Find without testing it.
bool ClipNumber(const JsonValue* v, double* out) {
    if (!v || !v->Is(JsonValue::Kind::kNumber)) return false;
    char* end = nullptr;
    *out = std::strtod(v->text.c_str(), &end);
    return end && !*end && std::isfinite(*out);
}

// Ids may be JSON numbers or texts, with base 0 taking "0x..." as hexadecimal. Callers that store
// 32 bits compare the result with UINT32_MAX themselves.
bool ClipId(const JsonValue* v, uint64_t* out) {
    if (!v || !(v->Is(JsonValue::Kind::kNumber) || v->Is(JsonValue::Kind::kString)) || v->text.empty())
        return false;
    char* end = nullptr;
    *out = std::strtoull(v->text.c_str(), &end, 0);
    return end && !*end;
}

// `out` must have room for `count` floats. When an entry is bad, the ones before it have already
// been written.
bool ClipFloats(const JsonValue* v, size_t count, float* out) {
    if (!v || !v->Is(JsonValue::Kind::kArray) || v->items.size() != count) return false;
    for (size_t i = 0; i < count; ++i) {
        double d;
        if (!ClipNumber(&v->items[i], &d)) return false;
        out[i] = static_cast<float>(d);
    }
    return true;
}

// Rounds and limits to a symmetric range, so that -1 and 1 scaled by 32767 have codes of equal
// size. -32768 is never returned; 40000 gives 32767.
int16_t ClipSigned16(double v) {
    const double r = std::round(v);
    return static_cast<int16_t>(r < -32767 ? -32767 : (r > 32767 ? 32767 : r));
}

// Limits after rounding, since converting an out-of-range double to an integer type is undefined:
// -0.3 gives 0 and 70000 gives 65535.
uint16_t ClipUnsigned16(double v) {
    const double r = std::round(v);
    return static_cast<uint16_t>(r < 0 ? 0 : (r > 65535 ? 65535 : r));
}

// Packs tension, continuity and bias as three signed 10-bit numbers in steps of 1/256, from the
// top bit down, leaving the lowest two bits zero. The values 1, -1 and 0 become 256, -256 and 0
// and give the word 0x40300000.
uint32_t ClipPackParameters(const float tcb[3]) {
    uint32_t word = 0;
    const int shifts[3] = {22, 12, 2};
    for (int i = 0; i < 3; ++i) {
        double r = std::round(tcb[i] * 256.0);
        // Ten signed bits reach from -512 to 511, so parameters are limited to -2 up to about
        // 1.996.
        r = r < -512 ? -512 : (r > 511 ? 511 : r);
        // The mask removes the sign extension of a negative number, which would otherwise set bits
        // in the fields above it.
        word |= (static_cast<uint32_t>(static_cast<int32_t>(r)) & 0x3FFu) << shifts[i];
    }
    return word;
}

// One key as read from the form, before any encoding. How much of `value` is used depends on the
// track: one float, three or four. The parameters stay zero when the key does not give them.
struct ClipKey {
    float t = 0;
    float value[4] = {0, 0, 0, 0};
    float tcb[3] = {0, 0, 0};
};

// One track in its stored form.
bool ClipWriteTrack(const JsonValue& track, EAnmTrackType type, ClipBytes& out, const std::string& where,
                    std::string* error) {
    // Reads and checks the whole track before writing its first byte, so a refused track adds
    // nothing to `out`. What follows the 8-byte header depends on type, kind and encoding
    // together, and the flags must describe exactly the branch taken below.
    if (!track.Is(JsonValue::Kind::kObject)) return Fail(error, where + " must be an object");
    double duration = 0;
    if (!ClipNumber(track.Find("duration"), &duration) || duration < 0)
        return Fail(error, where + ": \"duration\" must be a number of seconds");
    uint16_t flags = 0;
    bool times16 = false;
    if (const JsonValue* times = track.Find("times")) {
        if (!times->Is(JsonValue::Kind::kString) || (times->text != "float" && times->text != "16bit"))
            return Fail(error, where + ": \"times\" must be \"float\" or \"16bit\"");
        // A float track keeps float times even if "16bit" is asked for; the request is accepted
        // and has no effect.
        times16 = times->text == "16bit" && type != kAnmTrackFloat;
    }
    if (times16) flags |= kAnmTrack16BitTimes;
    double encoding = 0;
    if (const JsonValue* e = track.Find("encoding")) {
        // The number goes into the flags unchanged, so only these four values are let through;
        // another one would set bits with a different meaning.
        if (!ClipNumber(e, &encoding) || (encoding != 0 && encoding != 2 && encoding != 4 && encoding != 6))
            return Fail(error, where + ": \"encoding\" must be 0, 2, 4 or 6");
    }
    flags |= static_cast<uint16_t>(encoding);
    uint16_t kind = kAnmKindLinear;
    if (const JsonValue* k = track.Find("kind")) {
        if (!k->Is(JsonValue::Kind::kString) ||
            (k->text != "linear" && k->text != "tcb" && k->text != "smooth"))
            return Fail(error, where + ": \"kind\" must be \"linear\", \"tcb\" or \"smooth\"");
        kind = k->text == "tcb" ? kAnmKindTcb : (k->text == "smooth" ? kAnmKindSmooth : kAnmKindLinear);
    }
    // A float track carries no kind bits, and its values are written as plain floats whatever kind
    // or encoding was given.
    if (type != kAnmTrackFloat) flags |= kind;
    if (const JsonValue* list = track.Find("flags")) {
        if (!list->Is(JsonValue::Kind::kArray)) return Fail(error, where + ": \"flags\" must be an array");
        for (const JsonValue& f : list->items) {
            // Zero stands for an unknown name here, so it can be refused below together with
            // entries that are not texts.
            const uint16_t bit = f.text == "relative"      ? kAnmTrackRelative
                                 : f.text == "wrapBefore"  ? kAnmTrackWrapBefore
                                 : f.text == "wrapAfter"   ? kAnmTrackWrapAfter
                                 : f.text == "negateFirst" ? kAnmTrackNegateFirstOnWrap
                                                           : 0;
            if (!f.Is(JsonValue::Kind::kString) || !bit)
                return Fail(error, where + ": unknown flag " + f.text);
            flags |= bit;
        }
    }
    const JsonValue* keyList = track.Find("keys");
    if (!keyList || !keyList->Is(JsonValue::Kind::kArray) || keyList->items.empty() ||
        keyList->items.size() > 65535)
        return Fail(error, where + ": \"keys\" must hold 1 to 65535 keys");
    // Also the exact number of components a key's "value" must have.
    const size_t width = type == kAnmTrackRotation ? 4 : (type == kAnmTrackVector ? 3 : 1);
    std::vector<ClipKey> keys;
    for (size_t i = 0; i < keyList->items.size(); ++i) {
        const JsonValue& k = keyList->items[i];
        const std::string at = where + " key " + std::to_string(i);
        ClipKey key;
        double t;
        if (!ClipNumber(k.Find("t"), &t) || t < 0)
            return Fail(error, at + ": \"t\" must be a time in seconds");
        key.t = static_cast<float>(t);
        if (width == 1) {
            double v;
            if (!ClipNumber(k.Find("value"), &v)) return Fail(error, at + ": \"value\" must be a number");
            key.value[0] = static_cast<float>(v);
        } else if (!ClipFloats(k.Find("value"), width, key.value)) {
            return Fail(error, at + ": \"value\" must hold " + std::to_string(width) + " numbers");
        }
        // Parameters are checked for any kind of track but stored only in some: "tcb" rotations,
        // unless their encoding is 4, and vector tracks that are not linear.
        if (const JsonValue* p = k.Find("tcb"); p && !ClipFloats(p, 3, key.tcb))
            return Fail(error, at + ": \"tcb\" must hold tension, continuity and bias");
        // Equal times are allowed. The comparison is made on the stored floats, so two times that
        // differ only beyond float precision count as equal.
        if (i > 0 && key.t < keys.back().t) return Fail(error, at + ": key times must not decrease");
        keys.push_back(key);
    }
    const uint32_t n = static_cast<uint32_t>(keys.size());
    out.Put<uint16_t>(static_cast<uint16_t>(n));
    out.Put<uint16_t>(flags);
    out.Put<float>(static_cast<float>(duration));
    if (times16) {
        // The first key's time is not stored, as ClipKeyTime takes it to be 0; whatever "t" the
        // form gives that key is dropped. The others are fractions of the duration: 0.5 s of 2 s
        // is stored as 16384 and reads back as about 0.500008 s. A duration of 0 stores zeros and
        // avoids the division.
        for (uint32_t i = 1; i < n; ++i)
            out.Put<uint16_t>(ClipUnsigned16(duration > 0 ? keys[i].t / duration * 65535.0 : 0));
        // An odd number of 16-bit times leaves the position two bytes off a multiple of 4. With 4
        // keys the header and three times take 14 bytes, padded to 16.
        out.Pad4();
    } else {
        for (const ClipKey& k : keys)
            out.Put<float>(k.t);
    }
    const uint32_t enc = static_cast<uint32_t>(encoding);
    // Stores three components of a rotation in 16 bits each and the fourth only as a sign. Its
    // size has to be worked out from the other three, which is possible for a unit quaternion;
    // nothing here normalises the input.
    auto quat48 = [&](const ClipKey& k) {
        out.Put<int16_t>(ClipSigned16(k.value[0] * 32767.0));
        out.Put<int16_t>(ClipSigned16(k.value[1] * 32767.0));
        const int16_t c = ClipSigned16(k.value[2] * 32767.0);
        // The lowest bit of the third component is given up for the sign of the fourth: 0.5
        // becomes 16384, or 16385 when the fourth is negative. Clearing the bit first keeps the
        // component's own value from being taken for a sign.
        out.Put<int16_t>(static_cast<int16_t>((c & ~1) | (k.value[3] < 0 ? 1 : 0)));
    };
    if (type == kAnmTrackFloat) {
        for (const ClipKey& k : keys)
            out.Put<float>(k.value[0]);
    } else if (type == kAnmTrackRotation) {
        for (const ClipKey& k : keys) {
            if (kind == kAnmKindTcb) {
                // Parameters come before the value, all as floats, 28 bytes a key.
                if (enc == 0) {
                    for (float p : k.tcb)
                        out.Put<float>(p);
                    for (int j = 0; j < 4; ++j)
                        out.Put<float>(k.value[j]);
                    continue;
                }
                // Encoding 4 leaves the parameters out, so such a key takes 8 bytes and not 12.
                if (enc != 4) out.Put<uint32_t>(ClipPackParameters(k.tcb));
                quat48(k);
                // Brings the 6-byte rotation up to 8 bytes, so that in this layout every key
                // starts on a multiple of 4.
                out.Put<uint16_t>(0);
            } else if (enc == 0) {
                for (int j = 0; j < 4; ++j)
                    out.Put<float>(k.value[j]);
            } else {
                // Here the keys follow each other at 6 bytes with no filler, and only the end of
                // the track is padded.
                quat48(k);
            }
        }
        out.Pad4();
    } else {
        // One range is taken over all components of all keys, not one per axis. An axis that moves
        // little therefore gets coarser steps when another one moves far.
        float low = keys[0].value[0], high = low;
        for (const ClipKey& k : keys)
            for (int j = 0; j < 3; ++j) {
                low = std::fmin(low, k.value[j]);
                high = std::fmax(high, k.value[j]);
            }
        const double range = high - low;
        // Maps the range onto 0 to 65535: between -1 and 3 the value 0 is stored as 16384. If all
        // values are equal the code is 0, and the stored low value alone gives the result.
        auto unit = [&](float v) { return ClipUnsigned16(range > 0 ? (v - low) / range * 65535.0 : 0); };
        // Must be true for exactly those cases that call `unit` below, since a reader needs the
        // low value and the range to undo it. Linear tracks with encoding 2 use a fixed scale and
        // carry neither.
        const bool ranged = kind == kAnmKindLinear ? (enc == 4 || enc == 6) : enc != 0;
        if (ranged) {
            out.Put<float>(low);
            out.Put<float>(static_cast<float>(range));
        }
        for (const ClipKey& k : keys) {
            if (kind == kAnmKindLinear) {
                for (int j = 0; j < 3; ++j) {
                    if (enc == 0)
                        out.Put<float>(k.value[j]);
                    else if (enc == 2)
                        out.Put<int16_t>(ClipSigned16(k.value[j] * 32767.0 / 2.0));
                    else
                        out.Put<uint16_t>(unit(k.value[j]));
                }
            } else if (enc == 0) {
                // Applies to "smooth" tracks as well as "tcb" ones: three parameters and three
                // components, 24 bytes a key.
                for (float p : k.tcb)
                    out.Put<float>(p);
                for (int j = 0; j < 3; ++j)
                    out.Put<float>(k.value[j]);
            } else {
                // The packed parameters, three codes and a zero filler make 12 bytes a key, for
                // each encoding other than 0.
                out.Put<uint32_t>(ClipPackParameters(k.tcb));
                for (int j = 0; j < 3; ++j)
                    out.Put<uint16_t>(unit(k.value[j]));
                out.Put<uint16_t>(0);
            }
        }
        // Needed after linear tracks with 16-bit codes, whose keys are 6 bytes long: an odd number
        // of them would leave the next track misplaced.
        out.Pad4();
    }
    return true;
}

// Writes a 12-byte header of flags, level, size and bone id, followed by the tracks. Flags and
// size are known only at the end and are filled in then. An error midway leaves a partial channel
// in `out`, and BuildClip then stops.
bool ClipWriteChannel(const JsonValue& c, ClipBytes& out, const std::string& where, std::string* error) {
    if (!c.Is(JsonValue::Kind::kObject)) return Fail(error, where + " must be an object");
    const JsonValue* type = c.Find("type");
    if (!type || !type->Is(JsonValue::Kind::kString) ||
        (type->text != "bone" && type->text != "root" && type->text != "ik"))
        return Fail(error, where + ": \"type\" must be \"bone\", \"root\" or \"ik\"");
    uint64_t bone = 0;
    if (!ClipId(c.Find("bone"), &bone) || bone > UINT32_MAX)
        return Fail(error, where + ": \"bone\" must be an id");
    double level = 0;
    // The level is stored in 16 bits; a fraction is dropped by the conversion, so 2.7 is written
    // as 2.
    if (const JsonValue* l = c.Find("level"); l && (!ClipNumber(l, &level) || level < 0 || level > 65535))
        return Fail(error, where + ": \"level\" must be 0 to 65535");
    const size_t start = out.data.size();
    uint16_t flags =
        type->text == "ik" ? kAnmChannelIk : (type->text == "root" ? kAnmChannelRoot : kAnmChannelBone);
    out.Put<uint16_t>(0);
    out.Put<uint16_t>(static_cast<uint16_t>(level));
    out.Put<uint32_t>(0);
    out.Put<uint32_t>(static_cast<uint32_t>(bone));
    if (type->text == "ik") {
        // The three ids lie between the header and the tracks, in the order upper, middle, end.
        const JsonValue* bones = c.Find("bones");
        if (!bones || !bones->Is(JsonValue::Kind::kArray) || bones->items.size() != 3)
            return Fail(error, where + ": \"bones\" must be [upper, middle, end]");
        for (const JsonValue& b : bones->items) {
            uint64_t id;
            if (!ClipId(&b, &id) || id > UINT32_MAX) return Fail(error, where + ": \"bones\" must hold ids");
            out.Put<uint32_t>(static_cast<uint32_t>(id));
        }
        const JsonValue* weight = c.Find("weight");
        const JsonValue* target = c.Find("target");
        // Both are required because an IK channel has no bits to say which tracks are present; the
        // dump reads both unconditionally.
        if (!weight || !target) return Fail(error, where + ": an IK channel needs \"weight\" and \"target\"");
        if (!ClipWriteTrack(*weight, kAnmTrackFloat, out, where + " weight", error) ||
            !ClipWriteTrack(*target, kAnmTrackVector, out, where + " target", error))
            return false;
    } else {
        const char* names[3] = {"rotation", "translation", "scale"};
        // The order is part of the format: bit k of the flags announces track k, and the tracks
        // carry no names. Rotation with scale sets bits 1 and 4, and the scale track then directly
        // follows the rotation.
        for (int k = 0; k < 3; ++k) {
            const JsonValue* track = c.Find(names[k]);
            if (!track) continue;
            flags |= static_cast<uint16_t>(1u << k);
            if (!ClipWriteTrack(*track, k == 0 ? kAnmTrackRotation : kAnmTrackVector, out,
                                where + " " + names[k], error))
                return false;
        }
    }
    // Now that the presence bits are complete, the flags replace the zero written first. `start`
    // is an offset because the tracks may have moved the storage.
    std::memcpy(out.data.data() + start, &flags, 2);
    // Counts the header as well as the tracks.
    out.Set32(start + 4, static_cast<uint32_t>(out.data.size() - start));
    return true;
}

// Appends a tag, the size of the contents and the contents. The size leaves out the 8 bytes of tag
// and size, which DumpClip adds when it steps to the next block.
void ClipPutBlock(std::vector<uint8_t>& item, const char* tag, const std::vector<uint8_t>& contents) {
    const size_t at = item.size();
    item.resize(at + 8);
    std::memcpy(item.data() + at, tag, 4);
    const uint32_t size = static_cast<uint32_t>(contents.size());
    std::memcpy(item.data() + at + 4, &size, 4);
    item.insert(item.end(), contents.begin(), contents.end());
}

// Nine significant digits let a float survive the way through text unchanged.
JsonValue ClipNum(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", v);
    return JsonValue::Number(text);
}

// Always 16 digits, also for 32-bit bone ids, so 0x1F comes out as 0x000000000000001F. Being a
// text, it keeps all 64 bits, and ClipId can read it.
JsonValue ClipHex(uint64_t v) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(v));
    return JsonValue::String(text);
}

// The key times in seconds as the game reads them.
float ClipKeyTime(const uint8_t* track, uint32_t k) {
    const uint16_t flags = oxAnmTrackFlags(track);
    if (!(flags & kAnmTrack16BitTimes)) {
        float t;
        std::memcpy(&t, track + 8 + 4 * size_t{k}, 4);
        return t;
    }
    // 16-bit times have no entry for the first key, so key k is found at index k - 1 and key 0 is
    // at time 0 by definition.
    if (k == 0) return 0;
    uint16_t u;
    std::memcpy(&u, track + 8 + 2 * size_t{k - 1}, 2);
    return u * oxAnmTrackDuration(track) / 65535.0f;
}

// Leaves the decoding to the engine's sampling functions, so no encoding has to be known here.
// `type` must be the one the track was written with, since it is not stored in the track. The
// flags are dumped as one raw word that also contains kind and encoding.
JsonValue ClipDumpTrack(const uint8_t* track, EAnmTrackType type) {
    JsonValue t = JsonValue::Object();
    const uint16_t flags = oxAnmTrackFlags(track);
    const uint32_t n = oxAnmTrackKeyCount(track);
    t.Add("duration", ClipNum(oxAnmTrackDuration(track)));
    t.Add("flags", ClipHex(flags));
    JsonValue keys = JsonValue::Array();
    for (uint32_t k = 0; k < n; ++k) {
        JsonValue key = JsonValue::Object();
        const float time = ClipKeyTime(track, k);
        key.Add("t", ClipNum(time));
        JsonValue value = JsonValue::Array();
        // A key's value is the track sampled at its own time (the last key just before the wrap).
        if (type == kAnmTrackFloat) {
            key.Add("value", ClipNum(oxAnmSampleFloat(track, time)));
        } else if (type == kAnmTrackRotation) {
            const Quat q = oxAnmSampleRotation(track, time);
            for (float f : {q.x, q.y, q.z, q.w})
                value.items.push_back(ClipNum(f));
            key.Add("value", value);
        } else {
            const Vec4 v = oxAnmSampleVector(track, time);
            for (float f : {v.x, v.y, v.z})
                value.items.push_back(ClipNum(f));
            key.Add("value", value);
        }
        keys.items.push_back(key);
    }
    t.Add("keys", keys);
    return t;
}

// The animation data after the channels, when the form asks for markers, parameter values or a root
// entry; a clip without them keeps the plain form (no data, offset 0).
bool ClipWriteAnimationData(const JsonValue& form, ClipBytes& data, std::string* error) {
    const JsonValue* markers = form.Find("markers");
    const JsonValue* values = form.Find("values");
    const JsonValue* root = form.Find("root");
    const JsonValue* layer = form.Find("layer");
    // One of the four keys is enough to write the whole section; the parts not given are written
    // as zero or with a count of 0.
    if (!markers && !values && !root && !layer) return true;
    if (markers && !markers->Is(JsonValue::Kind::kArray)) return Fail(error, "\"markers\" must be an array");
    if (values && !values->Is(JsonValue::Kind::kArray)) return Fail(error, "\"values\" must be an array");
    if (root && !root->Is(JsonValue::Kind::kObject)) return Fail(error, "\"root\" must be an object");
    double layerIndex = 0;
    // A layer index must be whole, so 1.5 is refused here and not cut to 1.
    if (layer && (!ClipNumber(layer, &layerIndex) || layerIndex < 0 || layerIndex > UINT32_MAX ||
                  layerIndex != std::floor(layerIndex)))
        return Fail(error, "\"layer\" must be a layer index");
    data.Pad4();
    // Stores where the section starts, counted from the start of the DATA contents. With channels
    // ending at 100, one marker and two values, the offset is 100 and the section takes 8 + 16 +
    // 16 + 8 = 48 bytes.
    data.Set32(16, static_cast<uint32_t>(data.data.size()));
    data.Put<uint32_t>(static_cast<uint32_t>(layerIndex));
    data.Put<uint32_t>(markers ? static_cast<uint32_t>(markers->items.size()) : 0u);
    for (size_t i = 0; markers && i < markers->items.size(); ++i) {
        const JsonValue& m = markers->items[i];
        const std::string where = "marker " + std::to_string(i);
        uint64_t next = 0;
        double at = 0;
        if (!m.Is(JsonValue::Kind::kObject) || !ClipId(m.Find("next"), &next))
            return Fail(error, where + ": \"next\" must be the following clip's id");
        if (!ClipNumber(m.Find("at"), &at)) return Fail(error, where + ": \"at\" must be a normalised time");
        data.Put<uint64_t>(next);
        data.Put<float>(static_cast<float>(at));
        // Fills the marker up to 16 bytes, so the next one is found at a fixed step.
        data.Put<uint32_t>(0);
    }
    // The root entry is always written in this section, 16 bytes with the trailing zeros, because
    // the values come right after it and are not located by an offset of their own.
    uint64_t rootFlags = 0, rootType = 0;
    if (root) {
        if (const JsonValue* f = root->Find("flags"); f && (!ClipId(f, &rootFlags) || rootFlags > UINT32_MAX))
            return Fail(error, "\"root\": \"flags\" must be a 32-bit number");
        if (const JsonValue* t = root->Find("type"); t && (!ClipId(t, &rootType) || rootType > UINT32_MAX))
            return Fail(error, "\"root\": \"type\" must be a 32-bit number");
    }
    data.Put<uint32_t>(static_cast<uint32_t>(rootFlags));
    data.Put<uint32_t>(static_cast<uint32_t>(rootType));
    data.Put<uint64_t>(0);
    const size_t valueCount = values ? values->items.size() : 0;
    for (size_t i = 0; i < valueCount; ++i) {
        double v;
        if (!ClipNumber(&values->items[i], &v)) return Fail(error, "\"values\" must hold numbers");
        data.Put<float>(static_cast<float>(v));
    }
    // The number of values belongs to the clip header at offset 12 and not to this section. It
    // stays 0 in a clip without the section.
    data.Set32(12, static_cast<uint32_t>(valueCount));
    return true;
}

}  // namespace

// Header, channels and animation data have to be written in this order, as the offsets follow from
// the position reached. `item` is cleared only after validation, so a failed build leaves its old
// contents in place.
bool BuildClip(const JsonValue& form, std::vector<uint8_t>* item, std::string* error) {
    if (!form.Is(JsonValue::Kind::kObject)) return Fail(error, "a clip must be an object");
    uint64_t id = 0;
    if (!ClipId(form.Find("id"), &id)) return Fail(error, "a clip needs an \"id\"");
    double once = 0, loop = 0;
    if (!ClipNumber(form.Find("once"), &once) || !ClipNumber(form.Find("loop"), &loop))
        return Fail(error, "a clip needs \"once\" and \"loop\" lengths in seconds");
    const JsonValue* channels = form.Find("channels");
    if (!channels || !channels->Is(JsonValue::Kind::kArray))
        return Fail(error, "a clip needs a \"channels\" array");
    ClipBytes data;
    // The header is 20 bytes: channel count, the two lengths, the value count at 12 and the
    // section's offset at 16. The last two start as zero and are patched by
    // ClipWriteAnimationData.
    data.Put<uint32_t>(static_cast<uint32_t>(channels->items.size()));
    data.Put<float>(static_cast<float>(once));
    data.Put<float>(static_cast<float>(loop));
    data.Put<uint32_t>(0);
    data.Put<uint32_t>(0);
    for (size_t i = 0; i < channels->items.size(); ++i)
        if (!ClipWriteChannel(channels->items[i], data, "channel " + std::to_string(i), error)) return false;
    if (!ClipWriteAnimationData(form, data, error)) return false;
    // Catches what the checks on single fields cannot see, by asking the engine about the
    // assembled data.
    if (const char* why = oxAnmValidateAnimation(data.data.data(), data.data.size()))
        return Fail(error, std::string("the clip would be refused: ") + why);
    ClipBytes header;
    header.Put<uint64_t>(id);
    item->clear();
    ClipPutBlock(*item, "ANM!", header.data);
    ClipPutBlock(*item, "DATA", data.data);
    return true;
}

// Finds the blocks by their tags, so their order does not matter and unknown ones are skipped. An
// item without an "ANM!" block is still dumped, with id 0.
bool DumpClip(const std::vector<uint8_t>& item, JsonValue* form, std::string* error) {
    const uint8_t* data = nullptr;
    uint32_t dataSize = 0;
    uint64_t id = 0;
    for (size_t at = 0; at + 8 <= item.size();) {
        uint32_t size;
        std::memcpy(&size, item.data() + at + 4, 4);
        // Written as a subtraction so that a huge size cannot overflow the sum; the loop condition
        // guarantees at least 8 bytes from `at`, so the right side does not go below zero.
        if (size > item.size() - at - 8) return Fail(error, "a block runs past the item");
        if (std::memcmp(item.data() + at, "ANM!", 4) == 0 && size >= 8)
            std::memcpy(&id, item.data() + at + 8, 8);
        if (std::memcmp(item.data() + at, "DATA", 4) == 0) {
            data = item.data() + at + 8;
            dataSize = size;
        }
        at += 8 + size;
    }
    if (!data) return Fail(error, "no \"DATA\" block");
    // Must precede the walk, which follows channel sizes, key counts and offsets without checking
    // them again.
    if (const char* why = oxAnmValidateAnimation(data, dataSize)) return Fail(error, why);
    const oxAnmAnimation animation{data};
    *form = JsonValue::Object();
    form->Add("id", ClipHex(id));
    form->Add("once", ClipNum(animation.OnceLength()));
    form->Add("loop", ClipNum(animation.LoopLength()));
    JsonValue channels = JsonValue::Array();
    const uint8_t* at = animation.FirstChannel();
    for (uint32_t c = 0; c < animation.ChannelCount(); ++c, at = oxAnmChannel{at}.Next()) {
        const oxAnmChannel channel{at};
        JsonValue out = JsonValue::Object();
        const uint16_t type = channel.Type();
        out.Add("type", JsonValue::String(
                            type == kAnmChannelIk ? "ik" : (type == kAnmChannelRoot ? "root" : "bone")));
        out.Add("bone", ClipHex(channel.BoneId()));
        out.Add("level", ClipNum(channel.Level()));
        if (type == kAnmChannelIk) {
            const oxAnmIkChannel ik = oxAnmReadIkChannel(at);
            JsonValue bones = JsonValue::Array();
            for (uint32_t b : {ik.upper, ik.middle, ik.end})
                bones.items.push_back(ClipHex(b));
            out.Add("bones", bones);
            out.Add("weight", ClipDumpTrack(ik.weight, kAnmTrackFloat));
            out.Add("target", ClipDumpTrack(ik.target, kAnmTrackVector));
        } else {
            // The first track begins right behind the 12-byte channel header.
            const uint8_t* track = at + 12;
            const char* names[3] = {"rotation", "translation", "scale"};
            for (int k = 0; k < 3; ++k) {
                if (!(channel.Flags() & (1u << k))) continue;
                const EAnmTrackType trackType = k == 0 ? kAnmTrackRotation : kAnmTrackVector;
                out.Add(names[k], ClipDumpTrack(track, trackType));
                // Moves on only after a track that is present, since an absent one takes no space.
                // The type is needed to find the end, because the length of a key depends on it.
                track = oxAnmTrackEnd(track, trackType);
            }
        }
        channels.items.push_back(out);
    }
    form->Add("channels", channels);
    // A clip built without the optional section gets none of these keys, which keeps it distinct
    // from one whose section is filled with zeros.
    if (animation.Data()) {
        form->Add("layer", ClipNum(animation.LayerIndex()));
        JsonValue markers = JsonValue::Array();
        for (uint32_t i = 0; i < animation.MarkerCount(); ++i) {
            JsonValue marker = JsonValue::Object();
            marker.Add("next", ClipHex(animation.MarkerNextId(i)));
            marker.Add("at", ClipNum(animation.MarkerTime(i)));
            markers.items.push_back(marker);
        }
        form->Add("markers", markers);
        JsonValue root = JsonValue::Object();
        root.Add("flags", ClipNum(animation.RootFlags()));
        root.Add("type", ClipNum(animation.RootType()));
        form->Add("root", root);
        JsonValue values = JsonValue::Array();
        const uint8_t* defaults = animation.Defaults();
        for (uint32_t i = 0; i < animation.ValueCount(); ++i) {
            float v;
            std::memcpy(&v, defaults + 4 * size_t{i}, 4);
            values.items.push_back(ClipNum(v));
        }
        form->Add("values", values);
    }
    return true;
}
