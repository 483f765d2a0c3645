/*
 * Turns a JSON form into the bytes of a "CIN!" or "SCE!" file, and reads such bytes back into a
 * summary form. BuildCinematicFile picks one of two builders by "kind"; each fills a DATA buffer
 * front to back, patches counts and sizes into space reserved earlier, and joins a head chunk,
 * DATA and REFS. Tracks nest the same way in both: a sized record wraps key tracks, and each key
 * track calls a small writer for its keys. The finished bytes then go through the engine's own
 * validator. DumpCinematicFile validates first and afterwards walks the data by the sizes stored
 * in it.
 */
#include "tools/content/animation/cinematic_builder.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/cinematic/oxcinematic.h"
#include "tools/content/tool_files.h"

namespace {

// A growing byte buffer whose values are packed back to back in the machine's byte order, with no
// alignment padding. Because growth can move the storage, the builders remember positions as
// offsets into it and not as pointers.
class CinBuffer {
  public:
    // The template type alone decides how many bytes are added, which is why callers spell it out:
    // Put<uint16_t>(0) adds two bytes, while a plain 0 would add an int.
    template <class T>
    void Put(T value) {
        const size_t at = data.size();
        data.resize(at + sizeof(T));
        std::memcpy(data.data() + at, &value, sizeof(T));
    }
    void Append(const std::vector<uint8_t>& more) { data.insert(data.end(), more.begin(), more.end()); }
    // Overwrites four bytes that are already there and does not grow the buffer, so the space must
    // have been reserved by an earlier resize or Put.
    void Set32(size_t at, uint32_t value) { std::memcpy(data.data() + at, &value, 4); }
    std::vector<uint8_t> data;
};

// Accepts a null pointer as "not given", so the result of Find can be passed straight in. The
// value may have been written even when the result is false.
bool CinNumber(const JsonValue* v, double* out) {
    if (!v || !v->Is(JsonValue::Kind::kNumber)) return false;
    char* end = nullptr;
    *out = std::strtod(v->text.c_str(), &end);
    // The whole text must be consumed, so "12x" is refused, and a number too large for a double,
    // such as 1e999, is refused because it becomes infinite.
    return end && !*end && std::isfinite(*out);
}

// A number or "0x..." text as an unsigned value.
bool CinUnsigned(const JsonValue* v, uint64_t* out) {
    if (!v || !(v->Is(JsonValue::Kind::kNumber) || v->Is(JsonValue::Kind::kString)) || v->text.empty())
        return false;
    // Base 0 lets the prefix choose the radix: "0x10" gives 16, "16" gives 16 and "010" gives 8.
    char* end = nullptr;
    *out = std::strtoull(v->text.c_str(), &end, 0);
    return end && !*end;
}

// Takes JSON numbers only, not texts. A fraction fails because parsing stops at the point: "1.5"
// leaves ".5" unread.
bool CinSigned(const JsonValue* v, int64_t* out) {
    if (!v || !v->Is(JsonValue::Kind::kNumber)) return false;
    char* end = nullptr;
    *out = std::strtoll(v->text.c_str(), &end, 0);
    return end && !*end;
}

// The array must have exactly `count` entries. The output is cleared before it is filled, so
// defaults the caller put there survive only if this is not called at all; callers with optional
// arrays test for the key first.
bool CinFloats(const JsonValue* v, size_t count, std::vector<float>* out) {
    if (!v || !v->Is(JsonValue::Kind::kArray) || v->items.size() != count) return false;
    out->clear();
    for (const JsonValue& item : v->items) {
        double d;
        if (!CinNumber(&item, &d)) return false;
        out->push_back(static_cast<float>(d));
    }
    return true;
}

// A missing value and a malformed one both give the fallback, without an error. Fields that must
// be present are checked with CinNumber or CinFloats instead.
float CinFloatOr(const JsonValue& o, const char* key, float fallback) {
    double d;
    return CinNumber(o.Find(key), &d) ? static_cast<float>(d) : fallback;
}

// The signed reading comes first so that -1 can be given for 0xFFFFFFFF; "0x..." texts fail there
// and reach the unsigned reading. Only the low 32 bits are kept, and a missing or unreadable value
// gives the fallback.
uint32_t CinWordOr(const JsonValue& o, const char* key, uint32_t fallback) {
    int64_t v;
    uint64_t u;
    if (CinSigned(o.Find(key), &v)) return static_cast<uint32_t>(v);
    return CinUnsigned(o.Find(key), &u) ? static_cast<uint32_t>(u) : fallback;
}

// A four-character tag, a 32-bit size and the contents. The size covers the contents only, so a
// chunk with 10 bytes of contents takes 18 bytes in the file.
std::vector<uint8_t> CinChunk(const char* tag, const std::vector<uint8_t>& contents) {
    std::vector<uint8_t> out(tag, tag + 4);
    const uint32_t size = static_cast<uint32_t>(contents.size());
    out.insert(out.end(), reinterpret_cast<const uint8_t*>(&size),
               reinterpret_cast<const uint8_t*>(&size) + 4);
    out.insert(out.end(), contents.begin(), contents.end());
    return out;
}

// Writes a count followed by variable-length records. Without "refs" the output is still a
// four-byte zero count, which BuildScene depends on when it reads the count back. `out` is
// assigned only on success.
bool CinRefs(const JsonValue* refs, std::vector<uint8_t>* out, std::string* error) {
    CinBuffer b;
    const size_t count = refs && refs->Is(JsonValue::Kind::kArray) ? refs->items.size() : 0;
    if (refs && !refs->Is(JsonValue::Kind::kArray)) return Fail(error, "\"refs\" must be an array");
    b.Put<uint32_t>(static_cast<uint32_t>(count));
    for (size_t i = 0; i < count; ++i) {
        const JsonValue& r = refs->items[i];
        uint64_t type = 0, id = 0;
        if (!CinUnsigned(r.Find("type"), &type) || type > 255)
            return Fail(error, "ref " + std::to_string(i) + ": \"type\" must be 0 to 255");
        const bool hasId = r.Find("id") != nullptr;
        if (hasId && !CinUnsigned(r.Find("id"), &id))
            return Fail(error, "ref " + std::to_string(i) + ": bad \"id\"");
        const JsonValue* text = r.Find("text");
        if (text && !text->Is(JsonValue::Kind::kString))
            return Fail(error, "ref " + std::to_string(i) + ": bad \"text\"");
        // The stored size covers the record's own 4-byte header, the optional id and the text with
        // its terminator. With an id and the text "abc" it is 4 + 8 + 4 = 16. It has to fit the
        // 16-bit field written below.
        const size_t size = 4 + (hasId ? 8 : 0) + (text ? text->text.size() + 1 : 0);
        if (size > 65535) return Fail(error, "ref " + std::to_string(i) + ": longer than 65535 bytes");
        b.Put<uint8_t>(static_cast<uint8_t>(type));
        // Bit 1 says an id follows and bit 2 says a text follows, the id always first. A reader
        // needs these bits to know what lies behind the header, so they must agree with the two
        // writes below.
        b.Put<uint8_t>(static_cast<uint8_t>((hasId ? 1 : 0) | (text ? 2 : 0)));
        b.Put<uint16_t>(static_cast<uint16_t>(size));
        if (hasId) b.Put<uint64_t>(id);
        if (text) {
            b.data.insert(b.data.end(), text->text.begin(), text->text.end());
            // The terminator that the size above already counts as the "+ 1".
            b.data.push_back(0);
        }
    }
    *out = b.data;
    return true;
}

// The keys of one track: times, then each key's bytes from `write`.
template <class Write>
bool CinKeyTrack(const JsonValue* keys, CinBuffer& out, const std::string& where, std::string* error,
                 Write write) {
    // The count is stored in 16 bits, hence the upper limit, and an empty track is refused. A
    // failure later on leaves a partly written track in `out`; the builders then give up the whole
    // buffer.
    if (!keys || !keys->Is(JsonValue::Kind::kArray) || keys->items.empty() || keys->items.size() > 65535)
        return Fail(error, where + ": \"keys\" must hold 1 to 65535 keys");
    out.Put<uint16_t>(static_cast<uint16_t>(keys->items.size()));
    // These six zero bytes complete an 8-byte header, so times start at offset 8. With three keys
    // the times take 12 bytes and the first key's contents start at offset 20.
    out.Put<uint16_t>(0);
    out.Put<uint32_t>(0);
    for (const JsonValue& k : keys->items) {
        double t;
        if (!CinNumber(k.Find("t"), &t)) return Fail(error, where + ": every key needs a time \"t\"");
        out.Put<float>(static_cast<float>(t));
    }
    // A second pass is needed because all times stand together ahead of all key contents. The
    // order of the times is not checked here.
    for (size_t i = 0; i < keys->items.size(); ++i)
        if (!write(keys->items[i], where + " key " + std::to_string(i))) return false;
    return true;
}

// A track record around the key tracks that `body` writes.
template <class Body>
bool CinRecord(uint16_t subtype, uint16_t count, uint32_t ident, CinBuffer& out, Body body) {
    // The start is kept as an offset since `body` appends to the same buffer and may move it. The
    // header is 12 bytes: subtype, count, a size still unknown, and the identifier.
    const size_t start = out.data.size();
    out.Put<uint16_t>(subtype);
    out.Put<uint16_t>(count);
    out.Put<uint32_t>(0);
    out.Put<uint32_t>(ident);
    if (!body()) return false;
    // The size includes the header, so a reader steps to the next record by adding it to the
    // record's start. A "fov" record with one key has 12 + 8 + 4 + 4 = 28 bytes.
    out.Set32(start + 4, static_cast<uint32_t>(out.data.size() - start));
    return true;
}

// Writes a fixed 84 bytes: five 4-byte fields and 16 floats. It serves both the scene's "effects"
// property and the cinematic's effect tracks, so a change of layout here reaches both kinds of
// file.
bool CinEffectKey(const JsonValue& k, CinBuffer& out, const std::string& where, std::string* error) {
    // Stays all zero when the key has no "vectors"; a list of any other length than 16 is an error
    // and is not filled up.
    std::vector<float> vectors(16, 0.0f);
    if (const JsonValue* v = k.Find("vectors"); v && !CinFloats(v, 16, &vectors))
        return Fail(error, where + ": \"vectors\" must hold 16 numbers");
    out.Put<uint32_t>(CinWordOr(k, "entry", 0));
    out.Put<uint32_t>(CinWordOr(k, "word1", 0));
    out.Put<float>(CinFloatOr(k, "value", 0));
    out.Put<float>(CinFloatOr(k, "duration", 0));
    out.Put<uint32_t>(CinWordOr(k, "word4", 0));
    for (float f : vectors)
        out.Put<float>(f);
    return true;
}

// Unlike the optional fields read through CinFloatOr, the vector has no default: a missing "value"
// or a wrong number of components stops the build.
bool CinVectorKey(const JsonValue& k, size_t width, CinBuffer& out, const std::string& where,
                  std::string* error) {
    std::vector<float> v;
    if (!CinFloats(k.Find("value"), width, &v))
        return Fail(error, where + ": \"value\" must hold " + std::to_string(width) + " numbers");
    for (float f : v)
        out.Put<float>(f);
    return true;
}

// Ties a property name of the form to the identifier stored in its record.
struct CinPropertyKind {
    const char* name;
    uint32_t ident;
};
// The names are compared again as text in CinProperty to choose the key layout, so renaming one
// here means changing it there too. The identifiers of "effects" and "messages" are also written
// as literals in BuildCinematic.
constexpr CinPropertyKind kCinProperties[] = {
    {"position", 0xD7E2D8C4}, {"heading", 0x64C8D3B1}, {"up", 0x00007055},       {"fov", 0x00766F46},
    {"extra", 0xD3593709},    {"scale", 0x6C6163B8},   {"flag", 0xD2DF4B2C},     {"effects", 0x00007846},
    {"messages", 0x73D8CCAE}, {"morph", 0x70726FB5},   {"subtitle", 0xD9CEE9BC}, {"animation", 0xDCD2E210},
};

// Writes one property as one record. Three shapes exist: "effects" holds several key tracks,
// "extra" holds zeroed blocks without keys, and the others hold a single key track whose key
// layout depends on the name and sometimes on the subtype.
bool CinProperty(const JsonValue& p, CinBuffer& out, const std::string& where, std::string* error) {
    const JsonValue* name = p.Find("property");
    const CinPropertyKind* kind = nullptr;
    for (const CinPropertyKind& k : kCinProperties)
        if (name && name->text == k.name) kind = &k;
    if (!kind) return Fail(error, where + ": unknown \"property\"");
    const uint16_t subtype = static_cast<uint16_t>(CinWordOr(p, "subtype", 0));
    const std::string what = kind->name;
    const JsonValue* keys = p.Find("keys");
    // The record's count is the number of tracks here, not 1. An empty "tracks" array is accepted
    // and leaves a bare 12-byte record, whereas an empty track inside it is refused by
    // CinKeyTrack.
    if (what == "effects") {
        const JsonValue* tracks = p.Find("tracks");
        if (!tracks || !tracks->Is(JsonValue::Kind::kArray) || tracks->items.size() > 65535)
            return Fail(error, where + ": \"tracks\" must be an array of key lists");
        return CinRecord(subtype, static_cast<uint16_t>(tracks->items.size()), kind->ident, out, [&] {
            for (const JsonValue& t : tracks->items)
                if (!CinKeyTrack(&t, out, where, error, [&](const JsonValue& k, const std::string& at) {
                        return CinEffectKey(k, out, at, error);
                    }))
                    return false;
            return true;
        });
    }
    if (what == "extra") {
        const uint32_t records = CinWordOr(p, "records", 0);
        // Bounds the resize below: 4096 records of 128 bytes are 512 KiB. Two records make a
        // property of 12 + 4 + 256 = 272 bytes.
        if (records > 4096) return Fail(error, where + ": at most 4096 extra records");
        return CinRecord(subtype, 0, kind->ident, out, [&] {
            out.Put<uint32_t>(records);
            out.data.resize(out.data.size() + 128 * size_t{records}, 0);
            return true;
        });
    }
    // `keys` may still be null at this point; CinKeyTrack reports that as an error.
    return CinRecord(subtype, 1, kind->ident, out, [&] {
        return CinKeyTrack(keys, out, where, error, [&](const JsonValue& k, const std::string& at) {
            if (what == "fov") {
                out.Put<float>(CinFloatOr(k, "value", 0));
            } else if (what == "flag") {
                // One byte per key with nothing after it to fill up, so the record's size need not
                // be a multiple of 4.
                out.Put<uint8_t>(CinFloatOr(k, "value", 0) != 0 ? 1 : 0);
            } else if (what == "messages") {
                out.Put<uint32_t>(CinWordOr(k, "entry", 0));
                out.Put<float>(CinFloatOr(k, "duration", 0));
            } else if (what == "morph" || what == "subtitle") {
                // Keeps 0 when the key has no "value". The 64-bit field lies between two 4-byte
                // ones without padding, which makes the key 16 bytes long.
                uint64_t value = 0;
                CinUnsigned(k.Find("value"), &value);
                out.Put<uint32_t>(CinWordOr(k, "entry", 0));
                out.Put<uint64_t>(value);
                out.Put<float>(CinFloatOr(k, "duration", 0));
            } else if (what == "animation") {
                // Both arrays are required, while "entry" falls back to all ones and not to 0 as
                // in the other keys. A key takes 4 + 24 + 12 = 40 bytes.
                std::vector<float> times, lengths;
                if (!CinFloats(k.Find("times"), 6, &times) || !CinFloats(k.Find("lengths"), 3, &lengths))
                    return Fail(error, at + ": \"times\" must hold 6 numbers and \"lengths\" 3");
                out.Put<uint32_t>(CinWordOr(k, "entry", 0xFFFFFFFFu));
                for (float f : times)
                    out.Put<float>(f);
                for (float f : lengths)
                    out.Put<float>(f);
            } else if (what == "heading" && subtype == 0) {
                return CinVectorKey(k, 4, out, at, error);
            } else {
                // Subtype 2 puts a reference word in front of the vector, so such a key has 16
                // bytes and not 12. This holds for position and heading alone: an "up" or "scale"
                // key has no such word whatever its subtype.
                if ((what == "position" || what == "heading") && subtype == 2)
                    out.Put<uint32_t>(CinWordOr(k, "ref", 0xFFFFFFFFu));
                return CinVectorKey(k, 3, out, at, error);
            }
            return true;
        });
    });
}

// Lays out DATA as a 0x68-byte header followed by the objects, each with its properties directly
// behind it. `file` is not touched until everything has been built, so an error in here leaves it
// as it was.
bool BuildScene(const JsonValue& form, std::vector<uint8_t>* file, std::string* error) {
    CinBuffer data;
    data.data.resize(0x68, 0);
    const JsonValue* objects = form.Find("objects");
    if (!objects || !objects->Is(JsonValue::Kind::kArray))
        return Fail(error, "a scene needs an \"objects\" array");
    std::vector<uint8_t> refs;
    if (!CinRefs(form.Find("refs"), &refs, error)) return false;
    data.Set32(0x04, static_cast<uint32_t>(objects->items.size()));
    // The header repeats the resource count that opens the REFS contents. Taking it from the
    // finished bytes keeps the two equal, and those four bytes exist even with no resources.
    uint32_t refCount;
    std::memcpy(&refCount, refs.data(), 4);
    data.Set32(0x1C, refCount);
    if (const JsonValue* g = form.Find("globals")) {
        std::vector<float> globals;
        if (!CinFloats(g, 16, &globals)) return Fail(error, "\"globals\" must hold 16 numbers");
        // The 64 bytes from 0x28 end exactly at 0x68, where the first object starts. Without
        // "globals" they stay zero.
        std::memcpy(data.data.data() + 0x28, globals.data(), 64);
    }
    for (size_t i = 0; i < objects->items.size(); ++i) {
        const JsonValue& o = objects->items[i];
        const std::string where = "object " + std::to_string(i);
        const JsonValue* cls = o.Find("class");
        uint32_t classId = 0;
        // The two known class names are tried first; otherwise the class is read as a number or
        // "0x..." text, and an unknown word ends up as class 0.
        if (cls && cls->text == "camera")
            classId = kCinClassCamera;
        else if (cls && cls->text == "actor")
            classId = kCinClassActor;
        else
            classId = CinWordOr(o, "class", 0);
        const JsonValue* name = o.Find("name");
        // The name field runs from 0x14 to 0x34, 32 bytes, so 31 characters leave room for one
        // zero at the end.
        if (!name || !name->Is(JsonValue::Kind::kString) || name->text.size() > 31)
            return Fail(error, where + ": \"name\" must be a text of 31 characters at most");
        uint64_t hash = 0;
        CinUnsigned(o.Find("hash"), &hash);
        const size_t start = data.data.size();
        // Zeroing the object header matters beyond unset fields: the name is copied without its
        // terminator and relies on these zeros. The header's length is also stored at offset 4,
        // where the dump finds the distance to the first property.
        data.data.resize(start + 0x3C, 0);
        data.Set32(start + 4, 0x3C);
        data.Set32(start + 8, classId);
        data.Set32(start + 0x0C, CinWordOr(o, "id", 0));
        std::memcpy(data.data.data() + start + 0x14, name->text.c_str(), name->text.size());
        std::memcpy(data.data.data() + start + 0x34, &hash, 8);
        const JsonValue* properties = o.Find("properties");
        const size_t count =
            properties && properties->Is(JsonValue::Kind::kArray) ? properties->items.size() : 0;
        data.Set32(start + 0x10, static_cast<uint32_t>(count));
        for (size_t k = 0; k < count; ++k)
            if (!CinProperty(properties->items[k], data, where + " property " + std::to_string(k), error))
                return false;
        // Can only be set now, as the size spans the object header and all its properties. The
        // dump adds it to reach the next object.
        data.Set32(start, static_cast<uint32_t>(data.data.size() - start));
    }
    CinBuffer head;
    head.Put<uint32_t>(CinWordOr(form, "version", kCinSceneVersion));
    file->clear();
    for (const auto& chunk :
         {CinChunk("SCE!", head.data), CinChunk("DATA", data.data), CinChunk("REFS", refs)})
        file->insert(file->end(), chunk.begin(), chunk.end());
    return true;
}

// DATA is a 0x3C-byte header, then the 8-byte items, then the records of shots, messages and
// effects in that order. A reader has only the counts in the header to find where each group
// starts, so the order of the loops below is part of the format.
bool BuildCinematic(const JsonValue& form, std::vector<uint8_t>* file, std::string* error) {
    CinBuffer data;
    data.data.resize(0x3C, 0);
    double duration = 0;
    // The one field a cinematic must have. The lists may be missing, and something other than an
    // array in their place counts as an empty list.
    if (!CinNumber(form.Find("duration"), &duration)) return Fail(error, "a cinematic needs a \"duration\"");
    float d = static_cast<float>(duration);
    std::memcpy(data.data.data(), &d, 4);
    const JsonValue* items = form.Find("items");
    const size_t itemCount = items && items->Is(JsonValue::Kind::kArray) ? items->items.size() : 0;
    const JsonValue* shots = form.Find("shots");
    const JsonValue* messages = form.Find("messages");
    const JsonValue* effects = form.Find("effects");
    auto count = [](const JsonValue* v) { return v && v->Is(JsonValue::Kind::kArray) ? v->items.size() : 0; };
    data.Set32(0x0C, static_cast<uint32_t>(itemCount));
    data.Set32(0x10, static_cast<uint32_t>(count(shots)));
    // Messages and effects share one count. Their records are told apart by identifier, so both
    // groups have to follow the shots without anything between them.
    data.Set32(0x14, static_cast<uint32_t>(count(messages) + count(effects)));
    // Both totals are copied from the form and not computed, because they also cover the scenes,
    // which are not part of this form.
    data.Set32(0x18, CinWordOr(form, "objects", 0));
    data.Set32(0x38, CinWordOr(form, "references", 0));
    for (size_t i = 0; i < itemCount; ++i) {
        data.Put<uint32_t>(CinWordOr(items->items[i], "type", 1));
        data.Put<uint32_t>(CinWordOr(items->items[i], "entry", 0));
    }
    for (size_t i = 0; i < count(shots); ++i) {
        const std::string where = "shot track " + std::to_string(i);
        if (!CinRecord(1, 1, 0, data, [&] {
                return CinKeyTrack(&shots->items[i], data, where, error,
                                   [&](const JsonValue& k, const std::string& at) {
                                       // A fade that is absent is written as four zeros; one that
                                       // is present must have all four numbers. Either way the key
                                       // keeps its fixed length of 60 bytes.
                                       std::vector<float> fadeIn(4, 0.0f), fadeOut(4, 0.0f);
                                       if ((k.Find("fadeIn") && !CinFloats(k.Find("fadeIn"), 4, &fadeIn)) ||
                                           (k.Find("fadeOut") && !CinFloats(k.Find("fadeOut"), 4, &fadeOut)))
                                           return Fail(error, at + ": fades hold a duration and a colour");
                                       data.Put<float>(CinFloatOr(k, "length", 0));
                                       data.Put<uint32_t>(CinWordOr(k, "item", 0));
                                       data.Put<uint32_t>(CinWordOr(k, "camera", 0));
                                       data.Put<float>(CinFloatOr(k, "start", 0));
                                       data.Put<float>(CinFloatOr(k, "end", 0));
                                       // A zero word stands before each fade. Leaving one out
                                       // would shift the later fields of the key.
                                       data.Put<uint32_t>(0);
                                       for (float f : fadeIn)
                                           data.Put<float>(f);
                                       data.Put<uint32_t>(0);
                                       for (float f : fadeOut)
                                           data.Put<float>(f);
                                       return true;
                                   });
            }))
            return false;
    }
    for (size_t i = 0; i < count(messages); ++i) {
        const std::string where = "message track " + std::to_string(i);
        // The same identifier and key layout as the "messages" property of a scene, but with one
        // record for each track.
        if (!CinRecord(0, 1, 0x73D8CCAE, data, [&] {
                return CinKeyTrack(&messages->items[i], data, where, error,
                                   [&](const JsonValue& k, const std::string&) {
                                       data.Put<uint32_t>(CinWordOr(k, "entry", 0));
                                       data.Put<float>(CinFloatOr(k, "duration", 0));
                                       return true;
                                   });
            }))
            return false;
    }
    for (size_t i = 0; i < count(effects); ++i) {
        const std::string where = "effect track " + std::to_string(i);
        if (!CinRecord(0, 1, 0x00007846, data, [&] {
                return CinKeyTrack(&effects->items[i], data, where, error,
                                   [&](const JsonValue& k, const std::string& at) {
                                       return CinEffectKey(k, data, at, error);
                                   });
            }))
            return false;
    }
    // Built last, since nothing in a cinematic's DATA header depends on it; a scene needs the
    // resource count in its header.
    std::vector<uint8_t> refs;
    if (!CinRefs(form.Find("refs"), &refs, error)) return false;
    CinBuffer head;
    // The head chunk has two words here and one in a scene, which is why the dump looks at its
    // size before reading the second.
    head.Put<uint32_t>(CinWordOr(form, "version", kCinVersion));
    head.Put<uint32_t>(CinWordOr(form, "word", 0));
    file->clear();
    for (const auto& chunk :
         {CinChunk("CIN!", head.data), CinChunk("DATA", data.data), CinChunk("REFS", refs)})
        file->insert(file->end(), chunk.begin(), chunk.end());
    return true;
}

// Nine significant digits are enough to bring a finite float back unchanged: 0.1f prints as
// 0.100000001.
JsonValue CinNum(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", v);
    return JsonValue::Number(text);
}

// Written as text so that a 64-bit id does not pass through a double in some JSON reader and lose
// low bits. CinUnsigned accepts the same spelling.
JsonValue CinHex(uint64_t v) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(v));
    return JsonValue::String(text);
}

// Gives an empty array for a file without a REFS chunk. Id and text are added only where the entry
// has them, matching the optional fields that CinRefs reads.
JsonValue CinDumpRefs(const oxCinChunks& chunks) {
    JsonValue refs = JsonValue::Array();
    if (!chunks.hasRefs) return refs;
    const oxResCollection c(chunks.refs.data, chunks.refs.size);
    for (uint32_t i = 0; i < c.NbRes(); ++i) {
        const oxResEntry e = c.GetEntry(static_cast<int32_t>(i));
        JsonValue r = JsonValue::Object();
        r.Add("type", CinNum(e.GetType()));
        if (e.HasId()) r.Add("id", CinHex(e.Id()));
        if (e.HasStringID()) r.Add("text", JsonValue::String(e.Text()));
        refs.items.push_back(r);
    }
    return refs;
}

// A record's identifier and its first key track's times.
JsonValue CinDumpRecord(const uint8_t* at) {
    JsonValue r = JsonValue::Object();
    uint16_t subtype;
    std::memcpy(&subtype, at, 2);
    r.Add("subtype", CinNum(subtype));
    r.Add("ident", CinHex(oxCinLoad32(at + 8)));
    JsonValue times = JsonValue::Array();
    const oxCinKeyTrack track{at + 12};
    // 20 bytes are the record header plus the 8-byte key track header; below that there is no
    // count to read. An "effects" record without tracks has 12 bytes and an "extra" record without
    // blocks 16, so both get an empty list.
    if (oxCinLoad32(at + 4) >= 20)
        for (uint32_t k = 0; k < track.Count(); ++k)
            times.items.push_back(CinNum(track.Time(k)));
    r.Add("times", times);
    return r;
}

}  // namespace

// The entry point for both kinds. When the final validation refuses the result, `file` already
// holds the refused bytes, so a caller must go by the return value.
bool BuildCinematicFile(const JsonValue& form, std::vector<uint8_t>* file, std::string* error) {
    if (!form.Is(JsonValue::Kind::kObject)) return Fail(error, "the form must be an object");
    const JsonValue* kind = form.Find("kind");
    const bool scene = kind && kind->text == "scene";
    if (!kind || (!scene && kind->text != "cinematic"))
        return Fail(error, "\"kind\" must be \"cinematic\" or \"scene\"");
    if (!(scene ? BuildScene(form, file, error) : BuildCinematic(form, file, error))) return false;
    // What the game would refuse is refused here (a file of another version is written on request).
    const uint32_t version = CinWordOr(form, "version", scene ? kCinSceneVersion : kCinVersion);
    if (version != (scene ? kCinSceneVersion : kCinVersion)) return true;
    const char* why = scene ? oxCinValidateSceneFile(file->data(), file->size())
                            : oxCinValidateCinematicFile(file->data(), file->size());
    return !why || Fail(error, std::string("the file would be refused: ") + why);
}

bool DumpCinematicFile(const std::vector<uint8_t>& file, JsonValue* form, std::string* error) {
    // The first four bytes decide. A file that is too short for a tag is treated as a cinematic
    // and left to that validator.
    const bool scene = file.size() >= 4 && std::memcmp(file.data(), "SCE!", 4) == 0;
    // This has to come first: the walk below follows stored counts and sizes without any bounds
    // checks of its own.
    const char* why = scene ? oxCinValidateSceneFile(file.data(), file.size())
                            : oxCinValidateCinematicFile(file.data(), file.size());
    if (why) return Fail(error, why);
    const oxCinChunks chunks = oxCinWalkChunks(file.data(), file.size(), oxCinTag(scene ? "SCE!" : "CIN!"));
    const uint8_t* data = chunks.data.data;
    *form = JsonValue::Object();
    form->Add("kind", JsonValue::String(scene ? "scene" : "cinematic"));
    form->Add("version", CinNum(oxCinLoad32(chunks.head.data)));
    if (scene) {
        JsonValue objects = JsonValue::Array();
        const uint8_t* at = data + 0x68;
        for (uint32_t o = 0; o < oxCinLoad32(data + 4); ++o) {
            JsonValue object = JsonValue::Object();
            const uint32_t cls = oxCinLoad32(at + 8);
            object.Add("class", cls == kCinClassCamera  ? JsonValue::String("camera")
                                : cls == kCinClassActor ? JsonValue::String("actor")
                                                        : CinHex(cls));
            object.Add("id", CinNum(oxCinLoad32(at + 0x0C)));
            // Reads up to the first zero byte, which the 31-character limit in BuildScene leaves
            // in the field.
            object.Add("name", JsonValue::String(reinterpret_cast<const char*>(at + 0x14)));
            uint64_t hash;
            std::memcpy(&hash, at + 0x34, 8);
            object.Add("hash", CinHex(hash));
            JsonValue properties = JsonValue::Array();
            // The first property is found through the stored header length and the following ones
            // through each record's size, so neither step needs to know the property's type.
            const uint8_t* p = at + oxCinLoad32(at + 4);
            for (uint32_t k = 0; k < oxCinLoad32(at + 0x10); ++k, p += oxCinLoad32(p + 4))
                properties.items.push_back(CinDumpRecord(p));
            object.Add("properties", properties);
            objects.items.push_back(object);
            at += oxCinLoad32(at);
        }
        form->Add("objects", objects);
    } else {
        form->Add("word", CinNum(chunks.head.size >= 8 ? oxCinLoad32(chunks.head.data + 4) : 0));
        form->Add("duration", CinNum(oxCinLoadF(data)));
        form->Add("objects", CinNum(oxCinLoad32(data + 0x18)));
        form->Add("references", CinNum(oxCinLoad32(data + 0x38)));
        JsonValue items = JsonValue::Array();
        const uint32_t itemCount = oxCinLoad32(data + 0x0C);
        for (uint32_t i = 0; i < itemCount; ++i) {
            JsonValue item = JsonValue::Object();
            item.Add("type", CinNum(oxCinLoad32(data + 0x3C + 8 * i)));
            item.Add("entry", CinNum(oxCinLoad32(data + 0x40 + 8 * i)));
            items.items.push_back(item);
        }
        form->Add("items", items);
        JsonValue tracks = JsonValue::Array();
        // The records start right after the items: with two items at 0x3C + 16 = 0x4C. Shots,
        // messages and effects come out as one list in file order, without their key contents.
        const uint8_t* at = data + 0x3C + 8 * size_t{itemCount};
        const uint32_t records = oxCinLoad32(data + 0x10) + oxCinLoad32(data + 0x14);
        for (uint32_t r = 0; r < records; ++r, at += oxCinLoad32(at + 4))
            tracks.items.push_back(CinDumpRecord(at));
        form->Add("tracks", tracks);
    }
    form->Add("refs", CinDumpRefs(chunks));
    return true;
}
