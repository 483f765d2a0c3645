/*
 * Converts a particle effect between a JSON description and the binary image the engine loads.
 * Constant field tables give the name, byte offset, type and default of record members, and both
 * directions walk the same tables, so a field added to one is built and dumped alike. Building
 * reserves the five record tables in a zeroed buffer, fills them, appends index lists and curve
 * keys behind them, adds the material chunk and header, and hands the buffer over after
 * ValidatePrtImage accepts it. Dumping validates a copy first and then follows the offsets stored
 * in it. The buffer may move whenever it grows, so positions are kept as offsets and turned into
 * pointers late.
 */
#include "tools/content/graphics/particle_image.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "engine/fx/particles/prt_effect.h"
#include "tools/content/json.h"
#include "tools/content/tool_files.h"

namespace {

// The stored form of a number. Put, Get, Fits and WidthOf each switch on it and must agree, so a
// new type needs a case in all four.
enum class FieldType { kF32, kU8, kU16, kU32, kI32 };

// One named member of a binary record. The offset counts bytes from the start of the record, and
// count elements lie there back to back without padding. A negative fallback is not a value but a
// mark for a 4x4 matrix that defaults to the identity.
struct FieldSpec {
    const char* name;
    uint32_t offset;
    FieldType type;
    int count;
    double fallback;  // the value of a field left out
};

// The fields of each record that the JSON form names.
const FieldSpec kSystemFields[] = {
    {"gravity", 0x00, FieldType::kF32, 3, 0},   {"targetKind", 0x1c, FieldType::kU8, 1, 0},
    {"flags", 0x20, FieldType::kU8, 1, 0},      {"physics", 0x21, FieldType::kU8, 1, 1},
    {"timeScale", 0x60, FieldType::kF32, 1, 1}, {"seed", 0x78, FieldType::kU32, 1, 0},
};

// Names with a Spread suffix sit 0xb0 bytes after their base field, as with mass at 0x138 and
// massSpread at 0x1e8.
const FieldSpec kEmitterFields[] = {
    {"matrix", 0x00, FieldType::kF32, 16, -1},
    {"motion", 0xd0, FieldType::kF32, 4, 0},
    {"colour", 0x130, FieldType::kU8, 4, 255},
    {"colourSpread", 0x1e0, FieldType::kU8, 4, 0},
    {"mass", 0x138, FieldType::kF32, 1, 1},
    {"massSpread", 0x1e8, FieldType::kF32, 1, 0},
    {"size", 0x148, FieldType::kF32, 1, 1},
    {"sizeSpread", 0x1f8, FieldType::kF32, 1, 0},
    {"spin", 0x14c, FieldType::kF32, 1, 0},
    {"spinSpread", 0x1fc, FieldType::kF32, 1, 0},
    {"drag", 0x150, FieldType::kF32, 1, 0},
    {"dragSpread", 0x200, FieldType::kF32, 1, 0},
    {"recycle", 0x27c, FieldType::kU8, 1, 0},
    {"followMode", 0x27d, FieldType::kU8, 1, 0},
    {"speedDistribution", 0x27e, FieldType::kU8, 1, 1},
    {"spreadDistribution", 0x27f, FieldType::kU8, 1, 1},
    {"flags", 0x280, FieldType::kU32, 1, 0},
    {"lifetimeDistribution", 0x289, FieldType::kU8, 1, 1},
    {"shape", 0x28a, FieldType::kU8, 1, 7},
    {"modeByte", 0x28b, FieldType::kU8, 1, 0},
    {"perEmission", 0x290, FieldType::kF32, 1, 1},
    {"countMultiplier", 0x294, FieldType::kF32, 1, 1},
    {"minCountFactor", 0x298, FieldType::kF32, 1, 0},
    {"speed", 0x29c, FieldType::kF32, 2, 0},
    {"spreadAngle", 0x2a4, FieldType::kF32, 2, 0},
    {"rate", 0x2bc, FieldType::kF32, 1, 0},
    {"lifetime", 0x2cc, FieldType::kF32, 2, 1},
    {"worldSpace", 0x2f0, FieldType::kU8, 1, 0},
    {"spreadAlongMove", 0x2f1, FieldType::kU8, 1, 0},
};

// The curves are not listed here because they need key data outside the record; BuildParticleImage
// and DumpParticleImage handle them by hand.
const FieldSpec kModifierFields[] = {
    {"rest", 0x00, FieldType::kF32, 16, -1},
    {"dragCoefficient", 0xfc, FieldType::kF32, 1, 0},
    {"wind", 0x100, FieldType::kF32, 3, 0},
    {"swirl", 0x110, FieldType::kF32, 3, 0},
    {"acceleration", 0x120, FieldType::kF32, 3, 0},
    {"dragOptions", 0x160, FieldType::kU8, 1, 0},
    {"dragLimits", 0x164, FieldType::kU32, 1, 0},
    {"dragStrength", 0x168, FieldType::kF32, 1, 0},
    {"dragDistanceLimit", 0x16c, FieldType::kF32, 1, 0},
    {"dragAgeLimit", 0x170, FieldType::kF32, 1, 0},
    {"followDuration", 0x178, FieldType::kF32, 1, 0},
    {"operations", 0x1f6, FieldType::kU16, 1, 0},
};

// The targetKind offset is also used as a bare record[8] in BuildParticleImage, so the two must
// change together.
const FieldSpec kTriggerFields[] = {
    {"targetKind", 0x08, FieldType::kU8, 1, 1}, {"event", 0x09, FieldType::kU8, 1, 1},
    {"countdown", 0x0a, FieldType::kU8, 1, 0},  {"reload", 0x0b, FieldType::kU8, 1, 0},
    {"duration", 0x0c, FieldType::kF32, 1, 0},
};

// With mode defaulting to 1 and material to 0, a renderer that names neither still needs at least
// one entry in the materials table to pass the check in BuildParticleImage.
const FieldSpec kRendererFields[] = {
    {"blendFlags", 0x133, FieldType::kU8, 1, 0},     {"mode", 0x134, FieldType::kI32, 1, 1},
    {"geometryFlags", 0x138, FieldType::kU32, 1, 0}, {"rotationMode", 0x13c, FieldType::kI32, 1, 0},
    {"space", 0x140, FieldType::kI32, 1, 0},         {"material", 0x144, FieldType::kU32, 1, 0},
    {"word", 0x148, FieldType::kU32, 1, 0},          {"stretch", 0x14c, FieldType::kF32, 1, 1},
    {"maxDrawn", 0x150, FieldType::kI32, 1, 0},      {"sheet", 0x15c, FieldType::kU16, 2, 0},
    {"firstFrame", 0x160, FieldType::kU32, 2, 0},    {"frameCount", 0x168, FieldType::kU32, 2, 0},
    {"frameRate", 0x170, FieldType::kU32, 2, 0},     {"direction", 0x180, FieldType::kU32, 1, 0},
    {"pingPong", 0x184, FieldType::kU32, 1, 0},      {"angle", 0x188, FieldType::kF32, 2, 0},
    {"spin", 0x190, FieldType::kF32, 2, 0},          {"geometry", 0x198, FieldType::kF32, 9, 0},
    {"alpha", 0x1bc, FieldType::kF32, 1, 1},         {"tints", 0x1c0, FieldType::kU8, 4, 255},
    {"pivot", 0x1c4, FieldType::kF32, 2, 0},
};

// Particle fields a curve may write, by name.
const std::map<std::string, uint32_t> kCurveFields = {
    {"width", 0x18}, {"height", 0x19}, {"red", 0x20},  {"green", 0x21},
    {"blue", 0x22},  {"alpha", 0x23},  {"size", 0x38}, {"spin", 0x3c},
};
// Flag bits for what drives a curve. Building stores one of them in the curve's flags, and dumping
// tests the bits to find the name again.
const std::map<std::string, uint32_t> kCurveInputs = {{"age", kPrtCurveAge},
                                                      {"distance", kPrtCurveDistance},
                                                      {"distanceXZ", kPrtCurveDistanceXZ},
                                                      {"size", kPrtCurveSize}};

// JSON numbers are kept as their source text, so the conversion happens here, at the point of use.
double NumberOf(const JsonValue& v) {
    return std::strtod(v.text.c_str(), nullptr);
}

// Returns false for a null pointer or a value that is not a number, and then leaves *out
// untouched. Callers rely on that: they can pass the result of Find directly, and they can preset
// *out with a default. Text starting with 0x is read as hexadecimal, so 0x10 gives 16.
bool ReadNumber(const JsonValue* v, double* out) {
    if (!v || !v->Is(JsonValue::Kind::kNumber)) return false;
    *out = v->text.rfind("0x", 0) == 0 ? double(std::strtoull(v->text.c_str(), nullptr, 16)) : NumberOf(*v);
    return true;
}

// Stores through memcpy, so the target needs no alignment. Casting a double that is out of range
// to an integer type is undefined in C++, which is why FillRecord calls Fits before this.
void Put(uint8_t* at, FieldType type, double value) {
    switch (type) {
        case FieldType::kF32: {
            const float f = float(value);
            std::memcpy(at, &f, 4);
            break;
        }
        case FieldType::kU8:
            *at = uint8_t(value);
            break;
        case FieldType::kU16: {
            const auto u = uint16_t(value);
            std::memcpy(at, &u, 2);
            break;
        }
        case FieldType::kU32: {
            // Going through int64_t keeps the cast defined for a negative value too, which then
            // wraps modulo 2^32.
            const auto u = uint32_t(int64_t(value));
            std::memcpy(at, &u, 4);
            break;
        }
        case FieldType::kI32: {
            const auto i = int32_t(value);
            std::memcpy(at, &i, 4);
            break;
        }
    }
}

// Whether the field's type holds the value: a whole number within an integer type's range (a float
// field takes any number).
bool Fits(FieldType type, double value) {
    double low = 0, high = 0;
    switch (type) {
        case FieldType::kF32:
            return true;
        case FieldType::kU8:
            high = 255;
            break;
        case FieldType::kU16:
            high = 65535;
            break;
        case FieldType::kU32:
            high = 4294967295.0;
            break;
        case FieldType::kI32:
            low = -2147483648.0;
            high = 2147483647.0;
            break;
    }
    // The range test comes first so that the int64_t cast runs only on values it can hold. The
    // cast drops the fraction: 2.5 becomes 2, which differs from 2.5, so it is refused. For kU8,
    // 255 passes and 256 does not. NaN fails the comparisons.
    return value >= low && value <= high && value == double(int64_t(value));
}

// The stride between elements of a field. It must equal the number of bytes Put writes and Get
// reads for the type.
size_t WidthOf(FieldType type) {
    return type == FieldType::kU8 ? 1 : type == FieldType::kU16 ? 2 : 4;
}

// The inverse of Put: reads the stored bytes, also without needing alignment, and returns them as
// a JSON number in decimal text.
JsonValue Get(const uint8_t* at, FieldType type) {
    char text[64];
    switch (type) {
        case FieldType::kF32: {
            float f;
            std::memcpy(&f, at, 4);
            // Nine significant digits are enough to tell any two 32-bit floats apart, so 0.1f is
            // written as 0.100000001 and reads back as the same float.
            std::snprintf(text, sizeof(text), "%.9g", double(f));
            break;
        }
        case FieldType::kU8:
            std::snprintf(text, sizeof(text), "%u", unsigned(*at));
            break;
        case FieldType::kU16: {
            uint16_t u;
            std::memcpy(&u, at, 2);
            std::snprintf(text, sizeof(text), "%u", unsigned(u));
            break;
        }
        case FieldType::kU32: {
            uint32_t u;
            std::memcpy(&u, at, 4);
            std::snprintf(text, sizeof(text), "%u", u);
            break;
        }
        case FieldType::kI32: {
            int32_t i;
            std::memcpy(&i, at, 4);
            std::snprintf(text, sizeof(text), "%d", i);
            break;
        }
    }
    return JsonValue::Number(text);
}

// Fills one record from its JSON object by walking the field table, whose length N is deduced from
// the array. Absent members are written with their fallback, so a default that is not zero reaches
// the record as well. Members the table does not name are ignored, which lets callers read lists
// and curves from the same object. On failure the record may be half written, and the caller gives
// up the whole buffer.
template <size_t N>
bool FillRecord(const JsonValue& object, const FieldSpec (&fields)[N], uint8_t* record,
                const std::string& where, std::string* error) {
    if (!object.Is(JsonValue::Kind::kObject)) return Fail(error, where + " must be an object");
    for (const FieldSpec& f : fields) {
        const JsonValue* v = object.Find(f.name);
        for (int i = 0; i < f.count; ++i) {
            double value = f.fallback;
            // Elements 0, 5, 10 and 15 are the diagonal of a 4x4 matrix and get 1; the other
            // twelve get 0.
            if (f.fallback < 0) value = (i % 5 == 0) ? 1.0 : 0.0;  // a matrix: the identity
            if (v) {
                // A single value is read from the member itself, a longer field from its array. A
                // member that is not an array, or is too short, gives a null item, which
                // ReadNumber refuses, so a partly given array is an error and is not topped up
                // with defaults.
                const JsonValue* item = f.count == 1
                                            ? v
                                            : (v->Is(JsonValue::Kind::kArray) && size_t(i) < v->items.size()
                                                   ? &v->items[size_t(i)]
                                                   : nullptr);
                if (!ReadNumber(item, &value))
                    return Fail(error,
                                where + ": \"" + f.name + "\" must be " +
                                    (f.count == 1 ? "a number" : std::to_string(f.count) + " numbers"));
            }
            // Fallbacks pass through this check as well, so a default must fit its own field type.
            if (!Fits(f.type, value))
                return Fail(error, where + ": \"" + f.name + "\" holds a value its field cannot hold");
            // The second element of "sheet", a kU16 field at 0x15c, lands at 0x15c + 1 * 2 =
            // 0x15e.
            Put(record + f.offset + size_t(i) * WidthOf(f.type), f.type, value);
        }
    }
    return true;
}

// The inverse of FillRecord, in the shape it accepts: a bare number for a count of 1, otherwise an
// array of count numbers. Values equal to their fallback are written too, so the output does not
// depend on the defaults.
template <size_t N>
JsonValue RecordJson(const uint8_t* record, const FieldSpec (&fields)[N]) {
    JsonValue object = JsonValue::Object();
    for (const FieldSpec& f : fields) {
        if (f.count == 1) {
            object.Add(f.name, Get(record + f.offset, f.type));
            continue;
        }
        JsonValue array = JsonValue::Array();
        for (int i = 0; i < f.count; ++i)
            array.items.push_back(Get(record + f.offset + size_t(i) * WidthOf(f.type), f.type));
        object.Add(f.name, array);
    }
    return object;
}

// Gives null both when the member is absent and when it is not an array, so callers treat the two
// cases alike.
const JsonValue* ArrayMember(const JsonValue& object, const char* name) {
    const JsonValue* v = object.Find(name);
    return v && v->Is(JsonValue::Kind::kArray) ? v : nullptr;
}

// Rounds up to a multiple of 16: 0 stays 0, 1 and 16 give 16, and 17 gives 32.
uint32_t Align16(size_t n) {
    return uint32_t((n + 15) / 16 * 16);
}

}  // namespace

// Builds into a local buffer, and *image is assigned only after the last check, so a failed build
// leaves the caller's image as it was.
bool BuildParticleImage(const JsonValue& source, std::vector<uint8_t>* image, std::string* error) {
    if (!source.Is(JsonValue::Kind::kObject)) return Fail(error, "a particle image must be an object");
    // Static, because the lambda below returns a pointer to it that must outlive the call. A table
    // that is missing or is not an array thus counts as one with no records.
    static const JsonValue kEmpty = JsonValue::Array();
    auto table = [&](const char* name) {
        const JsonValue* v = ArrayMember(source, name);
        return v ? v : &kEmpty;
    };
    const JsonValue& systems = *table("systems");
    const JsonValue& emitters = *table("emitters");
    const JsonValue& modifiers = *table("modifiers");
    const JsonValue& triggers = *table("triggers");
    const JsonValue& renderers = *table("renderers");
    const JsonValue& materials = *table("materials");

    // Layout: header, root, the five tables, then the lists, keys and targets as they come.
    std::vector<uint8_t> out(kPrtRootOffset + sizeof(oxPrtEffectRecord), 0);
    // Appends a zeroed block on a 16-byte offset and returns that offset. The resize may move the
    // buffer, which makes pointers taken from out.data() earlier invalid. With a size of 64 and 20
    // bytes asked for, it returns 64 and leaves 84; the next block then starts at 96.
    auto reserve = [&](size_t bytes) {
        const uint32_t at = Align16(out.size());
        out.resize(at + bytes, 0);
        return at;
    };
    // The five tables are reserved before any record is filled, so their offsets are fixed and the
    // records of a table stay contiguous whatever is appended later.
    const uint32_t systemsAt = reserve(systems.items.size() * sizeof(oxPrtSystem));
    const uint32_t emittersAt = reserve(emitters.items.size() * sizeof(oxPrtEmitter));
    const uint32_t modifiersAt = reserve(modifiers.items.size() * sizeof(oxPrtModifier));
    const uint32_t triggersAt = reserve(triggers.items.size() * sizeof(oxPrtTrigger));
    const uint32_t renderersAt = reserve(renderers.items.size() * sizeof(oxPrtRenderer));
    // An empty table is stored with offset 0, since reserve still returns a position when it is
    // asked for no bytes. The same number goes into both count members.
    auto setTable = [&](uint32_t rootField, uint32_t at, size_t count) {
        const oxPrtTable t{count ? at : 0, int32_t(count), int32_t(count)};
        std::memcpy(out.data() + kPrtRootOffset + rootField, &t, sizeof(t));
    };
    setTable(offsetof(oxPrtEffectRecord, systems), systemsAt, systems.items.size());
    setTable(offsetof(oxPrtEffectRecord, emitters), emittersAt, emitters.items.size());
    setTable(offsetof(oxPrtEffectRecord, modifiers), modifiersAt, modifiers.items.size());
    setTable(offsetof(oxPrtEffectRecord, triggers), triggersAt, triggers.items.size());
    setTable(offsetof(oxPrtEffectRecord, renderers), renderersAt, renderers.items.size());
    // Stays 64 when the source has no "capacity".
    double capacity = 64;
    // ReadNumber has to come first in the condition, because it sets the value the other two tests
    // look at.
    if (const JsonValue* c = source.Find("capacity");
        c && (!ReadNumber(c, &capacity) || capacity < 0 || !Fits(FieldType::kI32, capacity)))
        return Fail(error, "\"capacity\" must be a whole number from 0 to 2147483647");
    Put(out.data() + kPrtRootOffset + offsetof(oxPrtEffectRecord, storedCapacity), FieldType::kI32, capacity);

    // An index list written after the tables; false for an index outside its table.
    auto writeList = [&](const JsonValue* list, size_t limit, uint32_t* offset, int32_t* count,
                         const std::string& where) {
        *offset = 0;
        *count = 0;
        // An absent list and an empty one both succeed with offset 0 and count 0, and take no
        // space in the image.
        if (!list) return true;
        if (!list->Is(JsonValue::Kind::kArray)) return Fail(error, where + " must be an array of indices");
        if (list->items.empty()) return true;
        // This can move the buffer, so callers must take record pointers again after writeList
        // returns.
        const uint32_t at = reserve(list->items.size() * 4);
        for (size_t i = 0; i < list->items.size(); ++i) {
            double index;
            // Valid indices run from 0 to limit - 1: with three emitters, 2 passes and 3 fails.
            // For an empty table no index is valid.
            if (!ReadNumber(&list->items[i], &index) || index < 0 || index >= double(limit))
                return Fail(error, where + ": index " + std::to_string(i) + " is outside its table");
            Put(out.data() + at + 4 * i, FieldType::kU32, index);
        }
        *offset = at;
        *count = int32_t(list->items.size());
        return true;
    };

    for (size_t s = 0; s < systems.items.size(); ++s) {
        const std::string where = "system " + std::to_string(s);
        const JsonValue& js = systems.items[s];
        if (!FillRecord(js, kSystemFields, out.data() + systemsAt + s * sizeof(oxPrtSystem), where, error))
            return false;
        // Pairs each list with the table its indices point into, so that the limit passed to
        // writeList is the size of the right table.
        const struct {
            const char* name;
            uint32_t field;
            size_t limit;
        } lists[] = {{"emitters", offsetof(oxPrtSystem, emitters), emitters.items.size()},
                     {"modifiers", offsetof(oxPrtSystem, modifiers), modifiers.items.size()},
                     {"triggers", offsetof(oxPrtSystem, triggers), triggers.items.size()},
                     {"renderers", offsetof(oxPrtSystem, renderers), renderers.items.size()}};
        for (const auto& l : lists) {
            oxPrtList list{};
            if (!writeList(js.Find(l.name), l.limit, &list.offset, &list.count,
                           where + " \"" + l.name + "\""))
                return false;
            list.count2 = list.count;
            // The destination is computed from out.data() here, after writeList, because the
            // buffer may have moved.
            std::memcpy(out.data() + systemsAt + s * sizeof(oxPrtSystem) + l.field, &list, sizeof(list));
        }
    }
    // Emitters carry no lists of their own, so nothing is appended in this loop.
    for (size_t e = 0; e < emitters.items.size(); ++e)
        if (!FillRecord(emitters.items[e], kEmitterFields, out.data() + emittersAt + e * sizeof(oxPrtEmitter),
                        "emitter " + std::to_string(e), error))
            return false;
    for (size_t m = 0; m < modifiers.items.size(); ++m) {
        const std::string where = "modifier " + std::to_string(m);
        const JsonValue& jm = modifiers.items[m];
        if (!FillRecord(jm, kModifierFields, out.data() + modifiersAt + m * sizeof(oxPrtModifier), where,
                        error))
            return false;
        const JsonValue* curves = ArrayMember(jm, "curves");
        // Skips the curveCount write below as well as the curves.
        if (!curves) continue;
        // Curves are stored in a fixed array inside the modifier record, so a larger number would
        // overwrite whatever follows it. This has to be checked before the first one is copied.
        if (curves->items.size() > size_t(kPrtMaxCurves))
            return Fail(error, where + ": at most " + std::to_string(kPrtMaxCurves) + " curves");
        for (size_t c = 0; c < curves->items.size(); ++c) {
            const JsonValue& jc = curves->items[c];
            const std::string cw = where + " curve " + std::to_string(c);
            oxPrtCurve curve{};
            const JsonValue* field = jc.Find("field");
            // Tests for null, then the kind, then the name, so that the at() call below finds its
            // key and does not throw.
            if (!field || !field->Is(JsonValue::Kind::kString) || !kCurveFields.count(field->text))
                return Fail(error, cw + ": \"field\" must name a particle field (width, height, red, green, "
                                        "blue, alpha, size, spin)");
            curve.field = kCurveFields.at(field->text);
            const JsonValue* input = jc.Find("input");
            // An input that is missing or not recognised is taken as age.
            curve.flags = input && input->Is(JsonValue::Kind::kString) && kCurveInputs.count(input->text)
                              ? kCurveInputs.at(input->text)
                              : kPrtCurveAge;
            // The colour and width or height fields lie at 0x18 to 0x23 and are marked as bytes;
            // size at 0x38 and spin at 0x3c are not.
            if (curve.field < 0x28) curve.flags |= kPrtCurveByte;
            double divisor = 1.0;
            // The result is ignored on purpose of the default: without a readable "divisor" the
            // value stays 1.
            ReadNumber(jc.Find("divisor"), &divisor);
            curve.divisor = float(divisor);
            float keys[kPrtCurveKeys];
            const JsonValue* list = jc.Find("keys");
            double from, to;
            // A full "keys" array wins over "from" and "to". One of another length is not used,
            // and the curve then needs the two end values.
            if (list && list->Is(JsonValue::Kind::kArray) && list->items.size() == size_t(kPrtCurveKeys)) {
                for (int k = 0; k < kPrtCurveKeys; ++k) {
                    double v;
                    if (!ReadNumber(&list->items[size_t(k)], &v))
                        return Fail(error, cw + ": keys must be numbers");
                    keys[k] = float(v);
                }
            } else if (ReadNumber(jc.Find("from"), &from) && ReadNumber(jc.Find("to"), &to)) {
                // Spaces the keys evenly with both ends included. From 0 to 30 over 16 keys, key 0
                // is 0, key 5 is 30 * 5 / 15 = 10 and key 15 is 30. The product is a double, so
                // the division keeps its fraction.
                for (int k = 0; k < kPrtCurveKeys; ++k)
                    keys[k] = float(from + (to - from) * k / (kPrtCurveKeys - 1));
            } else {
                return Fail(error, cw + ": give 16 \"keys\", or \"from\" and \"to\"");
            }
            // The keys go behind the tables, and the curve keeps their offset from the start of
            // the image. The curve is a local copy until the buffer has grown, and is then copied
            // into its slot.
            curve.keysOffset = reserve(sizeof(keys));
            std::memcpy(out.data() + curve.keysOffset, keys, sizeof(keys));
            std::memcpy(out.data() + modifiersAt + m * sizeof(oxPrtModifier) +
                            offsetof(oxPrtModifier, curves) + c * sizeof(oxPrtCurve),
                        &curve, sizeof(curve));
        }
        Put(out.data() + modifiersAt + m * sizeof(oxPrtModifier) + offsetof(oxPrtModifier, curveCount),
            FieldType::kI32, double(curves->items.size()));
    }
    for (size_t t = 0; t < triggers.items.size(); ++t) {
        const std::string where = "trigger " + std::to_string(t);
        // Valid only until writeList below, which may grow the buffer.
        uint8_t* record = out.data() + triggersAt + t * sizeof(oxPrtTrigger);
        if (!FillRecord(triggers.items[t], kTriggerFields, record, where, error)) return false;
        // Reads back the targetKind byte that FillRecord has just stored, default included. Kind 1
        // has its indices checked against the emitters, any other kind against the modifiers.
        const size_t limit = record[8] == 1 ? emitters.items.size() : modifiers.items.size();
        uint32_t offset;
        int32_t count;
        if (!writeList(triggers.items[t].Find("targets"), limit, &offset, &count, where + " \"targets\""))
            return false;
        // Taken again, since the pointer from before writeList may refer to freed storage.
        record = out.data() + triggersAt + t * sizeof(oxPrtTrigger);
        std::memcpy(record + offsetof(oxPrtTrigger, targetCount), &count, 4);
        std::memcpy(record + offsetof(oxPrtTrigger, targetsOffset), &offset, 4);
    }
    for (size_t r = 0; r < renderers.items.size(); ++r) {
        const std::string where = "renderer " + std::to_string(r);
        // Nothing grows the buffer in this loop, so the pointer holds for the whole pass.
        uint8_t* record = out.data() + renderersAt + r * sizeof(oxPrtRenderer);
        if (!FillRecord(renderers.items[r], kRendererFields, record, where, error)) return false;
        uint32_t material;
        int32_t mode;
        std::memcpy(&material, record + offsetof(oxPrtRenderer, material), 4);
        std::memcpy(&mode, record + offsetof(oxPrtRenderer, mode), 4);
        // Mode 2 is exempt, so such a renderer may leave its material at 0 even when there are no
        // materials.
        if (mode != 2 && material >= materials.items.size())
            return Fail(error, where + ": \"material\" names no entry of \"materials\"");
    }
    // The "MAT." chunk; its length counts its 16-byte head, as the ".PRT" chunk's step does.
    const uint32_t mat = Align16(out.size());
    // Three materials take 16 + 3 * 16 = 64 bytes. This is the last time the buffer grows.
    out.resize(mat + 16 + 16 * materials.items.size(), 0);
    // Only words 0 and 2 are copied from this array; bytes 4 to 7 of the chunk come from the two
    // 16-bit values below.
    const uint32_t header[4] = {kPrtMatTag, 1, uint32_t(16 + 16 * materials.items.size()), 0};
    std::memcpy(out.data() + mat, &header[0], 4);
    const uint16_t values[2] = {1, 0};
    std::memcpy(out.data() + mat + 4, values, 4);
    std::memcpy(out.data() + mat + 8, &header[2], 4);
    for (size_t i = 0; i < materials.items.size(); ++i) {
        const JsonValue& v = materials.items[i];
        // The hash is a string because a JSON number passes through a double, which holds whole
        // numbers exactly only up to 2^53.
        if (!v.Is(JsonValue::Kind::kString) || v.text.rfind("0x", 0) != 0)
            return Fail(error, "material " + std::to_string(i) + " must be a hash written \"0x...\"");
        const uint64_t hash = std::strtoull(v.text.c_str(), nullptr, 16);
        // Low half first: 0x1122334455667788 is stored as 0x55667788 and then 0x11223344. It fills
        // the last 8 bytes of the 16-byte entry, and the first 8 stay zero.
        const uint32_t halves[2] = {uint32_t(hash), uint32_t(hash >> 32)};
        std::memcpy(out.data() + mat + 16 + 16 * i + 8, halves, 8);
    }
    // The header: the particle data's 64-bit id in bytes 0 to 7 (what effect records name it by), bytes
    // 12 and 16 ".PRT", version 24, the "MAT." chunk's offset from byte 16.
    if (const JsonValue* id = source.Find("id")) {
        // Without an "id" this block is skipped and bytes 0 to 7 stay zero, which
        // DumpParticleImage takes as no id.
        if (!id->Is(JsonValue::Kind::kString) || id->text.rfind("0x", 0) != 0)
            return Fail(error, "\"id\" must be a 64-bit id written \"0x...\"");
        const uint64_t value = std::strtoull(id->text.c_str(), nullptr, 16);
        std::memcpy(out.data(), &value, 8);
    }
    // Bytes 12 and 16 ".PRT", version 24, the "MAT." chunk's offset from byte 16.
    std::memcpy(out.data() + 12, &kPrtTag, 4);
    std::memcpy(out.data() + 16, &kPrtTag, 4);
    std::memcpy(out.data() + 20, &kPrtVersion, 2);
    // Counted from byte 16, so a chunk at 0x500 is stored as 0x4f0. The dump adds the 16 back.
    const uint32_t next = mat - 16;
    std::memcpy(out.data() + 24, &next, 4);
    const char* why = nullptr;
    // Runs on the finished bytes, once the header and offsets are in place, and so also covers
    // rules the checks above do not test.
    if (!ValidatePrtImage(out.data(), out.size(), &why))
        return Fail(error, std::string("the image fails the library's checks: ") + (why ? why : "?"));
    *image = std::move(out);
    return true;
}

// Turns an image back into the JSON form that BuildParticleImage reads. *out is assigned only at
// the end, so a refused image leaves it unchanged.
bool DumpParticleImage(const std::vector<uint8_t>& image, JsonValue* out, std::string* error) {
    // A copy on a 16-byte boundary, as the library reads images.
    std::vector<uint64_t> aligned((image.size() + 7) / 8 + 1, 0);
    // The byte count is rounded up to whole 64-bit words plus one spare, so 17 bytes get 4 words
    // and an empty image still has storage to point at.
    auto* p = reinterpret_cast<uint8_t*>(aligned.data());
    if (!image.empty()) std::memcpy(p, image.data(), image.size());
    const char* why = nullptr;
    // Must come before anything is read: the code below follows offsets and counts from the image
    // without bounds checks of its own.
    if (!ValidatePrtImage(p, image.size(), &why))
        return Fail(error, std::string("not a valid particle image: ") + (why ? why : "?"));
    const auto* root = reinterpret_cast<const oxPrtEffectRecord*>(p + kPrtRootOffset);
    JsonValue result = JsonValue::Object();
    uint64_t id;
    std::memcpy(&id, p, 8);
    // A zero id is left out, matching a source that had none.
    if (id != 0) {
        char text[24];
        std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(id));
        result.Add("id", JsonValue::String(text));
    }
    result.Add("capacity",
               Get(p + kPrtRootOffset + offsetof(oxPrtEffectRecord, storedCapacity), FieldType::kI32));
    JsonValue materials = JsonValue::Array();
    const uint32_t mat = 16 + *reinterpret_cast<const uint32_t*>(p + 24);
    const uint32_t entries = PrtMaterialCount(p, image.size());
    for (uint32_t i = 0; i < entries; ++i) {
        uint32_t halves[2];
        std::memcpy(halves, p + mat + 16 + 16 * i + 8, 8);
        char text[32];
        // The high half is widened to 64 bits before the shift, because shifting a 32-bit value by
        // 32 is undefined.
        std::snprintf(text, sizeof(text), "0x%016llX",
                      (unsigned long long)(uint64_t(halves[1]) << 32 | halves[0]));
        materials.items.push_back(JsonValue::String(text));
    }
    result.Add("materials", materials);
    // Reads back what writeList stored. A count of 0 gives an empty array without touching the
    // offset.
    auto indices = [&](uint32_t offset, int32_t count) {
        JsonValue array = JsonValue::Array();
        for (int32_t i = 0; i < count; ++i)
            array.items.push_back(Get(p + offset + 4 * size_t(i), FieldType::kU32));
        return array;
    };
    JsonValue systems = JsonValue::Array();
    for (int32_t s = 0; s < root->systems.count; ++s) {
        const uint8_t* record = p + root->systems.offset + size_t(s) * sizeof(oxPrtSystem);
        JsonValue js = RecordJson(record, kSystemFields);
        // The lists are not in kSystemFields, so they are read through the struct and added after
        // the plain fields.
        const auto* system = reinterpret_cast<const oxPrtSystem*>(record);
        js.Add("emitters", indices(system->emitters.offset, system->emitters.count));
        js.Add("modifiers", indices(system->modifiers.offset, system->modifiers.count));
        js.Add("triggers", indices(system->triggers.offset, system->triggers.count));
        js.Add("renderers", indices(system->renderers.offset, system->renderers.count));
        systems.items.push_back(js);
    }
    result.Add("systems", systems);
    JsonValue emitters = JsonValue::Array();
    for (int32_t e = 0; e < root->emitters.count; ++e)
        emitters.items.push_back(
            RecordJson(p + root->emitters.offset + size_t(e) * sizeof(oxPrtEmitter), kEmitterFields));
    result.Add("emitters", emitters);
    JsonValue modifiers = JsonValue::Array();
    for (int32_t m = 0; m < root->modifiers.count; ++m) {
        const uint8_t* record = p + root->modifiers.offset + size_t(m) * sizeof(oxPrtModifier);
        JsonValue jm = RecordJson(record, kModifierFields);
        const auto* modifier = reinterpret_cast<const oxPrtModifier*>(record);
        JsonValue curves = JsonValue::Array();
        for (int32_t c = 0; c < modifier->curveCount; ++c) {
            const oxPrtCurve& curve = modifier->curves[c];
            JsonValue jc = JsonValue::Object();
            // Starts as the decimal offset and is replaced when kCurveFields has a name for it. An
            // unnamed offset such as 0x30 stays "48", which BuildParticleImage does not accept as
            // a field.
            std::string field = std::to_string(curve.field);
            for (const auto& [name, offset] : kCurveFields)
                if (offset == curve.field) field = name;
            jc.Add("field", JsonValue::String(field));
            // Stays "age" when no input bit is set. If several match, the last in the map's name
            // order wins.
            std::string input = "age";
            for (const auto& [name, flag] : kCurveInputs)
                if (curve.flags & flag) input = name;
            jc.Add("input", JsonValue::String(input));
            jc.Add("divisor", Get(reinterpret_cast<const uint8_t*>(&curve.divisor), FieldType::kF32));
            // The source's "from" and "to" are not stored in the image, so a curve given that way
            // comes back as its full list of keys.
            JsonValue keys = JsonValue::Array();
            for (int k = 0; k < kPrtCurveKeys; ++k)
                keys.items.push_back(Get(p + curve.keysOffset + 4 * size_t(k), FieldType::kF32));
            jc.Add("keys", keys);
            curves.items.push_back(jc);
        }
        jm.Add("curves", curves);
        modifiers.items.push_back(jm);
    }
    result.Add("modifiers", modifiers);
    JsonValue triggers = JsonValue::Array();
    for (int32_t t = 0; t < root->triggers.count; ++t) {
        const uint8_t* record = p + root->triggers.offset + size_t(t) * sizeof(oxPrtTrigger);
        JsonValue jt = RecordJson(record, kTriggerFields);
        const auto* trigger = reinterpret_cast<const oxPrtTrigger*>(record);
        // For kinds other than 1 and 2 the stored list is not followed, and an empty array is
        // written.
        jt.Add("targets", trigger->targetKind == 1 || trigger->targetKind == 2
                              ? indices(trigger->targetsOffset, trigger->targetCount)
                              : JsonValue::Array());
        triggers.items.push_back(jt);
    }
    result.Add("triggers", triggers);
    JsonValue renderers = JsonValue::Array();
    for (int32_t r = 0; r < root->renderers.count; ++r)
        renderers.items.push_back(
            RecordJson(p + root->renderers.offset + size_t(r) * sizeof(oxPrtRenderer), kRendererFields));
    result.Add("renderers", renderers);
    *out = std::move(result);
    return true;
}
