/*
 * Converts JSON descriptions into effect blocks and effect tracks, and prints a block as indented
 * text. For a block, the writer lays the node tree out depth first in one growing buffer where
 * records refer to each other by offsets from the block's start, and the header is filled in last,
 * once the root's offset and the total size are known. A track is gathered as two parallel
 * payloads, one of curves and one of ids, then wrapped in tagged chunks. The dump goes the other
 * way through the effect library, whose types must be registered before it opens a block.
 */
#include "tools/content/graphics/effect_block.h"

#include <cfloat>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/fx/effects/fx_types.h"
#include "tools/content/json.h"
#include "tools/content/tool_files.h"

namespace {

// Lenient reading: an absent member and one of another kind both give the fallback, without an
// error.
double Num(const JsonValue* v, double fallback) {
    if (!v || !v->Is(JsonValue::Kind::kNumber)) return fallback;
    return std::strtod(v->text.c_str(), nullptr);
}

// An absent id is valid and reads as 0; only a value that is not a "0x" string fails. `what` is
// the member's name for the message.
bool Id(const JsonValue* v, uint64_t* out, std::string* error, const char* what) {
    *out = 0;
    if (!v) return true;
    if (!v->Is(JsonValue::Kind::kString) || v->text.rfind("0x", 0) != 0)
        return Fail(error, std::string("\"") + what + "\" must be a 64-bit id written \"0x...\"");
    *out = std::strtoull(v->text.c_str(), nullptr, 16);
    return true;
}

// The type names as the node types hash them.
const char* TypeName(const std::string& type) {
    // An alias: both spellings produce the same node type in the block.
    if (type == "MaterialSelector") return "Selector";
    // Hands back the literal and not the argument's text, so the pointer stays valid after the
    // string is gone.
    for (const char* name :
         {"Composite", "Particles", "Sound", "Random", "Selector", "LanguageSelector", "Blank"})
        if (type == name) return name;
    return nullptr;
}

// Builds the block in `out`. Positions are kept as offsets and not as pointers, because a Reserve
// may move the buffer. The header's bytes are there from the start, so no record sits at offset 0
// and 0 can stand for "no array".
class Writer {
  public:
    std::vector<uint8_t> out = std::vector<uint8_t>(kFxBlockHeader, 0);

    // Rounds the end up to a multiple of 16 and appends zeroed bytes there: with 20 bytes in use
    // the new piece starts at 32. Fields that are not written later therefore read as 0.
    uint32_t Reserve(size_t bytes) {
        const uint32_t at = uint32_t((out.size() + 15) & ~size_t(15));
        out.resize(at + bytes, 0);
        return at;
    }
    template <class T>
    void Put(uint32_t at, T v) {
        // Copies bytes, so the offset needs no alignment for T. The place must have been reserved
        // before, as nothing here grows the buffer.
        std::memcpy(out.data() + at, &v, sizeof v);
    }

    // Writes the node and its subtree; its record's offset in *at.
    bool Node(const JsonValue& node, uint32_t depth, uint32_t* at, std::string* error) {
        // The root has depth 0, so 17 levels pass. The limit also bounds the recursion.
        if (depth > 16) return Fail(error, "the tree is deeper than 16");
        if (!node.Is(JsonValue::Kind::kObject)) return Fail(error, "a node must be an object");
        const JsonValue* typeValue = node.Find("type");
        const char* type =
            typeValue && typeValue->Is(JsonValue::Kind::kString) ? TypeName(typeValue->text) : nullptr;
        if (!type) return Fail(error, "a node needs a \"type\" of the seven node types");
        const std::string t = type;
        // Record sizes by type; the last value serves both selector types.
        const uint32_t size = t == "Composite"   ? 0x9C
                              : t == "Blank"     ? 0x94
                              : t == "Random"    ? 0xA8
                              : t == "Sound"     ? 0xD0
                              : t == "Particles" ? 0xA0
                                                 : 0xA4;
        // The parent's record is reserved before its children, so it comes first in the block, and
        // *at is known before the recursion starts.
        const uint32_t r = *at = Reserve(size);
        const JsonValue* matrix = node.Find("matrix");
        // Anything but an array of 16 gives the identity, whose ones lie at the indices 0, 5, 10
        // and 15, the multiples of 5.
        for (int i = 0; i < 16; ++i) {
            const bool given = matrix && matrix->Is(JsonValue::Kind::kArray) && matrix->items.size() == 16;
            Put<float>(r + 4 * i,
                       given ? float(Num(&matrix->items[size_t(i)], 0)) : (i % 5 == 0 ? 1.0f : 0.0f));
        }
        uint64_t id, track;
        if (!Id(node.Find("id"), &id, error, "id") || !Id(node.Find("trackId"), &track, error, "trackId"))
            return false;
        Put<uint64_t>(r + kFxDataId, id);
        Put<uint32_t>(r + kFxDataTypeId, FxTypeIdOf(type));
        const JsonValue* loop = node.Find("loopCount");
        // A negative count goes through int64_t because converting a negative double straight to
        // an unsigned type is undefined: -1 becomes 0xFFFFFFFF. An absent count is 0.
        Put<uint32_t>(r + kFxDataLoopCount,
                      loop && loop->Is(JsonValue::Kind::kString) && loop->text == "endless"
                          ? kFxEndless
                          : uint32_t(int64_t(Num(loop, 0))));
        Put<uint64_t>(r + kFxDataTrackId, track);
        // The copy adds no terminator; the zeros left by Reserve end the name.
        if (const JsonValue* name = node.Find("name"); name && name->Is(JsonValue::Kind::kString)) {
            if (name->text.size() > 31) return Fail(error, "a name has at most 31 characters");
            std::memcpy(out.data() + r + kFxDataName, name->text.data(), name->text.size());
        }
        // Shared by Blank and Composite, the types that store a duration. "endless" becomes
        // FLT_MAX and an absent duration 0.
        auto duration = [&]() {
            const JsonValue* d = node.Find("duration");
            return d && d->Is(JsonValue::Kind::kString) && d->text == "endless" ? FLT_MAX : float(Num(d, 0));
        };
        if (t == "Blank") {
            Put<float>(r + kFxDataDuration, duration());
        } else if (t == "Particles") {
            uint64_t particles;
            if (!Id(node.Find("particles"), &particles, error, "particles")) return false;
            Put<uint64_t>(r + kFxParticlesId, particles);
        } else if (t == "Sound") {
            uint64_t sound;
            if (!Id(node.Find("sound"), &sound, error, "sound")) return false;
            Put<uint64_t>(r + kFxSoundId, sound);
            Put<float>(r + kFxSoundGain, float(Num(node.Find("gain"), 1)));
            Put<float>(r + kFxSoundPitch, float(Num(node.Find("pitch"), 1)));
            Put<float>(r + kFxSoundVolumeSpread, float(Num(node.Find("volumeSpread"), 0)));
            Put<float>(r + kFxSoundPitchSpread, float(Num(node.Find("pitchSpread"), 0)));
            // Up to three numbers for each list. Further items are ignored and missing ones stay
            // 0.
            for (const char* key : {"cone", "distances"}) {
                const JsonValue* v = node.Find(key);
                for (int i = 0; v && v->Is(JsonValue::Kind::kArray) && i < 3 && size_t(i) < v->items.size();
                     ++i)
                    Put<float>(r + (key[0] == 'c' ? kFxSoundCone : kFxSoundDistances) + 4 * i,
                               float(Num(&v->items[size_t(i)], 0)));
            }
            Put<float>(r + kFxSoundFactor, float(Num(node.Find("factor"), 0)));
            Put<uint32_t>(r + kFxSoundWord, uint32_t(Num(node.Find("word"), 0)));
        } else {
            const char* listKey = t == "Composite" ? "children" : t == "Random" ? "choices" : "entries";
            const JsonValue* list = node.Find(listKey);
            if (list && !list->Is(JsonValue::Kind::kArray))
                return Fail(error, std::string("\"") + listKey + "\" must be an array");
            const size_t n = list ? list->items.size() : 0;
            // An entry starts with the child's offset; a Composite adds a start and an end time,
            // the other types one word, a weight or a key.
            const uint32_t stride = t == "Composite" ? 12 : 8;
            // The whole array is reserved before a child is written, which keeps the entries side
            // by side. A Composite's record takes 0x9C = 156 bytes, so its array starts 160 bytes
            // after the record, and with one entry the child follows at 176.
            const uint32_t array = n ? Reserve(n * stride) : 0;
            float weights = 0.0f;
            for (size_t i = 0; i < n; ++i) {
                const JsonValue& item = list->items[i];
                const JsonValue* child = item.Find("node");
                if (!child)
                    return Fail(error, std::string("an item of \"") + listKey + "\" needs a \"node\"");
                uint32_t childAt = 0;
                // The recursion may move the buffer, so the entry is addressed by offset and
                // filled in after the child exists.
                if (!Node(*child, depth + 1, &childAt, error)) return false;
                const uint32_t e = array + stride * uint32_t(i);
                Put<uint32_t>(e, childAt);
                if (t == "Composite") {
                    Put<float>(e + 4, float(Num(item.Find("start"), 0)));
                    // A string here means no end and is stored as FLT_MAX; an absent end is 0.
                    const JsonValue* end = item.Find("end");
                    Put<float>(e + 8,
                               end && end->Is(JsonValue::Kind::kString) ? FLT_MAX : float(Num(end, 0)));
                } else if (t == "Random") {
                    const float w = float(Num(item.Find("weight"), 1));
                    Put<float>(e + 4, w);
                    // The sum is stored in the record beside the choices, so it has to include
                    // each weight as written, defaults too: weights 1, 3 and an absent one give 5.
                    weights += w;
                } else {
                    Put<uint32_t>(e + 4, uint32_t(Num(item.Find("key"), 0)));
                }
            }
            if (t == "Composite") {
                Put<float>(r + kFxDataDuration, duration());
                Put<uint32_t>(r + kFxCompositeCount, uint32_t(n));
                Put<uint32_t>(r + kFxCompositeChildren, array);
            } else if (t == "Random") {
                const JsonValue* noRepeat = node.Find("noRepeat");
                Put<uint8_t>(r + kFxRandomNoRepeat, noRepeat && noRepeat->boolean ? 1 : 0);
                Put<uint32_t>(r + kFxRandomCount, uint32_t(n));
                Put<uint32_t>(r + kFxRandomSeed, uint32_t(Num(node.Find("seed"), 0)));
                Put<float>(r + kFxRandomWeightSum, weights);
                Put<uint32_t>(r + kFxRandomChoices, array);
                Put<uint32_t>(r + kFxRandomPrevious, uint32_t(Num(node.Find("previous"), 0xFFFFFFFF)));
            } else {
                Put<uint32_t>(r + kFxSelectorCount, uint32_t(n));
                Put<uint32_t>(r + kFxSelectorEntries, array);
                if (t == "Selector")
                    Put<uint32_t>(r + kFxSelectorDefaultKey, uint32_t(Num(node.Find("defaultKey"), 0)));
            }
        }
        return true;
    }
};

// Can be called repeatedly: finding Composite in the library is taken to mean that the types are
// registered already. The ids are set up first, since the lookup uses one of them.
void EnsureTypes() {
    FxInitTypeIds();
    if (oxFxLib::FindType(oxFxComposite::s_Type.typeId)) return;
    for (oxFxTypeDesc* type : kFxTypesInRegistrationOrder)
        oxFxLib::RegisterType(type);
}

// Reads the second word of a selector entry as an integer; the copy avoids an unaligned read.
uint32_t Key(const uint8_t* entry) {
    uint32_t key;
    std::memcpy(&key, entry + 4, 4);
    return key;
}

// Prints one line for the record, then for each child a line with its entry's data followed by the
// child's own dump. Calls itself one level deeper, so entry lines and child records share an
// indent.
void DumpRecord(const oxFxData* data, uint32_t depth, std::string* text) {
    char line[256];
    const oxFxTypeDesc* type = oxFxLib::FindType(data->TypeId());
    // The record's offset from the block's start, the same number that parents and the header
    // store.
    const uint32_t at = uint32_t(reinterpret_cast<const uint8_t*>(data) - data->Side()->base);
    std::snprintf(line, sizeof line, "%*s%s \"%s\" at %u id 0x%016" PRIx64 " loop %u", int(2 * depth), "",
                  type ? type->typeName : "?", data->Name(), at, data->Id(), data->LoopCount());
    *text += line;
    const uint32_t t = data->TypeId();
    if (t == oxFxComposite::s_Type.typeId || t == oxFxBlank::s_Type.typeId) {
        std::snprintf(line, sizeof line, " duration %g", double(data->Get<float>(kFxDataDuration)));
        *text += line;
    } else if (t == oxFxParticles::s_Type.typeId) {
        std::snprintf(line, sizeof line, " particles 0x%016" PRIx64, data->Get<uint64_t>(kFxParticlesId));
        *text += line;
    } else if (t == oxFxSound::s_Type.typeId) {
        std::snprintf(line, sizeof line, " sound 0x%016" PRIx64 " gain %g pitch %g",
                      data->Get<uint64_t>(kFxSoundId), double(data->Get<float>(kFxSoundGain)),
                      double(data->Get<float>(kFxSoundPitch)));
        *text += line;
    }
    *text += "\n";
    // The library gives the children of each type as one span, so a single loop serves them all; a
    // count of 0 ends the recursion.
    const oxFxDataOps::ChildSpan span = oxFxDataOps::Children(data);
    for (uint32_t i = 0; i < span.count; ++i) {
        const uint8_t* e = span.entries + size_t(span.stride) * i;
        float a, b = 0.0f;
        std::memcpy(&a, e + 4, 4);
        // Only 12-byte entries have a third word. In an 8-byte entry this read would run into the
        // next entry, or past the array after the last one.
        if (span.stride == 12) std::memcpy(&b, e + 8, 4);
        if (t == oxFxComposite::s_Type.typeId)
            std::snprintf(line, sizeof line, "%*s[%g, %g]\n", int(2 * depth + 2), "", double(a), double(b));
        else if (t == oxFxRandom::s_Type.typeId)
            std::snprintf(line, sizeof line, "%*sweight %g\n", int(2 * depth + 2), "", double(a));
        else
            std::snprintf(line, sizeof line, "%*skey %u\n", int(2 * depth + 2), "", Key(e));
        *text += line;
        DumpRecord(oxFxDataOps::ChildAt(data, span, i), depth + 1, text);
    }
}

}  // namespace

// Writes the root's subtree and then completes the header. *block is assigned at the very end, so
// it keeps its content when a node is refused.
bool BuildEffectBlock(const JsonValue& source, std::vector<uint8_t>* block, std::string* error) {
    const JsonValue* root = source.Find("root");
    if (!root) return Fail(error, "an effect block needs a \"root\" node");
    FxInitTypeIds();
    Writer w;
    uint32_t rootAt = 0;
    if (!w.Node(*root, 0, &rootAt, error)) return false;
    // Pads before the size is stored, so the header counts the padding as well: 180 bytes become
    // 192.
    w.out.resize((w.out.size() + 15) & ~size_t(15), 0);
    w.Put<uint16_t>(0, kFxBlockType);
    w.Put<uint16_t>(2, 1);
    w.Put<uint32_t>(4, rootAt);
    w.Put<uint32_t>(8, uint32_t(w.out.size()));
    *block = std::move(w.out);
    return true;
}

// Each curve adds one piece to `data` and one 16-byte entry to `ids`, in the same order, so the
// n-th entry belongs to the n-th curve. *track is cleared only after the last curve has passed.
bool BuildEffectTrack(const JsonValue& source, std::vector<uint8_t>* track, std::string* error) {
    const JsonValue* curves = source.Find("curves");
    if (!curves || !curves->Is(JsonValue::Kind::kArray))
        return Fail(error, "a track needs a \"curves\" array");
    // The curve payload opens with 20 bytes, of which the first four take the number of curves;
    // the rest stay 0.
    std::vector<uint8_t> data(20, 0), ids(4, 0);
    const uint32_t n = uint32_t(curves->items.size());
    std::memcpy(data.data(), &n, 4);
    for (const JsonValue& c : curves->items) {
        const JsonValue* times = c.Find("times");
        const JsonValue* values = c.Find("values");
        // Times and values are paired by position, hence one length for both. The cap matters
        // because the key count is stored in 16 bits.
        if (!times || !values || !times->Is(JsonValue::Kind::kArray) ||
            !values->Is(JsonValue::Kind::kArray) || times->items.size() != values->items.size() ||
            times->items.size() > 0xFFFF)
            return Fail(error, "a curve needs \"times\" and \"values\" of one length");
        const bool isInt = c.Find("int") && c.Find("int")->boolean;
        const uint16_t keys = uint16_t(times->items.size());
        // 8 bytes of head, then the times, then the values. With 3 keys the piece is 32 bytes, the
        // times at 8 and the values at 20.
        const uint32_t size = 8 + 8 * uint32_t(keys);
        const size_t at = data.size();
        // Appending may move the vector, so the writes below start again from data() and the
        // offset.
        data.resize(at + size, 0);
        std::memcpy(data.data() + at, &keys, 2);
        std::memcpy(data.data() + at + 4, &size, 4);
        for (uint16_t k = 0; k < keys; ++k) {
            const float t = float(Num(&times->items[k], 0));
            std::memcpy(data.data() + at + 8 + 4 * k, &t, 4);
            // Integer curves store their values as int32_t with the fraction cut off. Both kinds
            // take four bytes, so the layout is the same.
            if (isInt) {
                const int32_t v = int32_t(Num(&values->items[k], 0));
                std::memcpy(data.data() + at + 8 + 4 * size_t(keys) + 4 * k, &v, 4);
            } else {
                const float v = float(Num(&values->items[k], 0));
                std::memcpy(data.data() + at + 8 + 4 * size_t(keys) + 4 * k, &v, 4);
            }
        }
        uint64_t element;
        if (!Id(c.Find("element"), &element, error, "element")) return false;
        const uint32_t animator = uint32_t(Num(c.Find("animator"), 0));
        const size_t b = ids.size();
        ids.resize(b + 16, 0);
        // The four bytes after the animator stay 0 and put the 64-bit element at offset 8.
        std::memcpy(ids.data() + b, &animator, 4);
        std::memcpy(ids.data() + b + 8, &element, 8);
    }
    // Appends a four-character tag, the payload's size and the payload. The size leaves out these
    // 8 leading bytes, so an empty chunk still takes 8.
    auto chunk = [track](const char* tag, const std::vector<uint8_t>& payload) {
        const uint32_t size = uint32_t(payload.size());
        track->insert(track->end(), tag, tag + 4);
        const auto* s = reinterpret_cast<const uint8_t*>(&size);
        track->insert(track->end(), s, s + 4);
        track->insert(track->end(), payload.begin(), payload.end());
    };
    track->clear();
    // Empty chunks open and close the file. Without curves the whole track is 4 * 8 + 20 + 4 = 56
    // bytes.
    chunk("FXES", {});
    chunk("DATA", data);
    chunk("IDS!", ids);
    chunk("EOF!", {});
    return true;
}

// Opens the block through the library, so what the library refuses ends here with a message and
// *text unchanged.
bool DumpEffectBlock(const std::vector<uint8_t>& block, std::string* text, std::string* error) {
    EnsureTypes();
    oxFxEffectObject* object = oxFxEffectObject::Create(block.data(), uint32_t(block.size()));
    if (!object) return Fail(error, "not an effect block the library accepts");
    text->clear();
    DumpRecord(object->Root(), 0, text);
    // Comes after the dump, which reads its records through the object.
    oxFxEffectObject::Destroy(object);
    return true;
}
