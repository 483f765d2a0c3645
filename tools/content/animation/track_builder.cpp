/*
 * Converts animation tracks between their JSON form and a binary file of tagged blocks. For
 * writing, Build has Chunk append each chunk to the "DATA" bytes while Links gathers the offsets
 * of words that stand for texts or effects, and those become the "REFS" block at the end. For
 * reading, Dump finds the blocks, lets ReadLinks turn "REFS" into a map from offset to value, and
 * consults that map while it walks the chunks. Chunk and Dump each spell out the same record
 * layouts, so a change to one needs the matching change in the other.
 */
#include "tools/content/animation/track_builder.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "tools/content/tool_files.h"

// Named rather than anonymous: the library is built in unity batches with other writers' helpers.
namespace anim_track_file {

// The bit sits between the link type in the low byte and the record size in the upper half of the
// same word.
constexpr uint32_t kLinkHasInline = 1u << 9;

void Put32(std::vector<uint8_t>& v, uint32_t value) {
    const size_t at = v.size();
    v.resize(at + 4);
    std::memcpy(v.data() + at, &value, 4);
}

void PutF(std::vector<uint8_t>& v, float value) {
    uint32_t u;
    std::memcpy(&u, &value, 4);
    Put32(v, u);
}

// Overwrites four bytes that must already be there; it never grows the vector.
void Set32(std::vector<uint8_t>& v, size_t at, uint32_t value) {
    std::memcpy(v.data() + at, &value, 4);
}

// Copying lets the address be unaligned. The caller checks the bounds first.
uint32_t Get32(const uint8_t* at) {
    uint32_t v;
    std::memcpy(&v, at, 4);
    return v;
}

float GetF(const uint8_t* at) {
    float v;
    std::memcpy(&v, at, 4);
    return v;
}

bool Number(const JsonValue* v, double* out) {
    if (!v || !v->Is(JsonValue::Kind::kNumber)) return false;
    char* end = nullptr;
    *out = std::strtod(v->text.c_str(), &end);
    return end && !*end && std::isfinite(*out);
}

// An absent key yields the fallback and counts as success, so a caller that requires the key has
// to look for it separately, as Chunk does for "t".
bool Float(const JsonValue& o, const char* key, float fallback, float* out) {
    const JsonValue* v = o.Find(key);
    if (!v) {
        *out = fallback;
        return true;
    }
    double d;
    if (!Number(v, &d)) return false;
    *out = static_cast<float>(d);
    return true;
}

// A number or a "0x..." text.
bool Unsigned(const JsonValue& o, const char* key, uint64_t fallback, uint64_t* out) {
    const JsonValue* v = o.Find(key);
    if (!v) {
        *out = fallback;
        return true;
    }
    // Texts are accepted beside numbers because ids are written in hexadecimal, which a JSON
    // number cannot express.
    if (!(v->Is(JsonValue::Kind::kNumber) || v->Is(JsonValue::Kind::kString)) || v->text.empty())
        return false;
    // Base 0 takes the radix from the prefix: "0x10" is 16, and a leading zero means octal, so
    // "010" is 8.
    char* end = nullptr;
    *out = std::strtoull(v->text.c_str(), &end, 0);
    // Parsing stops at the point of 1.5, which is thus refused. The minus sign needs its own test,
    // since strtoull would accept -1 and wrap it to the largest value.
    return end && !*end && v->text[0] != '-';
}

// The tag must supply four characters. The size counts the contents without the 8 bytes of tag and
// size, which is how Dump steps from block to block.
std::vector<uint8_t> Block(const char* tag, const std::vector<uint8_t>& contents) {
    std::vector<uint8_t> out(tag, tag + 4);
    Put32(out, static_cast<uint32_t>(contents.size()));
    out.insert(out.end(), contents.begin(), contents.end());
    return out;
}

// The links of the file: one per distinct text and per distinct effect id, each with the "DATA" offsets
// it patches.
struct Links {
    // A text used by two keys makes one link with two patch offsets. The maps are ordered, so the
    // same form gives the links in the same order each time.
    std::map<std::string, std::vector<uint32_t>> texts;
    std::map<uint64_t, std::vector<uint32_t>> effects;

    std::vector<uint8_t> Write() const {
        std::vector<uint8_t> b;
        Put32(b, static_cast<uint32_t>(texts.size() + effects.size()));
        auto record = [&](uint32_t type, const std::vector<uint32_t>& patches,
                          const std::vector<uint8_t>& tail) {
            // The size covers the 8-byte head, the offsets and the tail: one patch with the text
            // "hello" makes 8 + 4 + 8 = 20.
            const uint32_t size = static_cast<uint32_t>(8 + 4 * patches.size() + tail.size());
            Put32(b, type | size << 16);
            Put32(b, static_cast<uint32_t>(patches.size()));
            for (uint32_t p : patches)
                Put32(b, p);
            b.insert(b.end(), tail.begin(), tail.end());
        };
        for (const auto& [text, patches] : texts) {
            std::vector<uint8_t> tail(text.begin(), text.end());
            // Adding 4 before rounding down leaves room for at least one zero byte: 3 characters
            // take 4 bytes and 4 characters take 8.
            tail.resize((tail.size() + 4) & ~size_t{3}, 0);  // the text's end, padded to a word
            record(3 | kLinkHasInline, patches, tail);
        }
        for (const auto& [id, patches] : effects) {
            std::vector<uint8_t> tail(8);
            std::memcpy(tail.data(), &id, 8);
            record(4, patches, tail);
        }
        return b;
    }
};

// Bytes of one key's record, without its time. Zero stands for tags that have no such records,
// "EXTR" among them. The sizes must equal what Chunk writes field by field: for "FXS!" that is six
// words and a matrix of 16 floats, 24 + 64 = 88.
uint32_t RecordBytes(const std::string& tag) {
    return tag == "MSG!" || tag == "MORF" ? 8 : tag == "FXS!" ? 88 : tag == "SUBS" ? 16 : 0;
}

// Appends one chunk to data. A failure can leave data and links half filled, which does no harm
// because Build then returns before it touches the output file.
bool Chunk(const JsonValue& c, size_t index, std::vector<uint8_t>& data, Links& links, std::string* error) {
    const std::string where = "chunk " + std::to_string(index);
    const JsonValue* tagValue = c.Find("tag");
    if (!tagValue || !tagValue->Is(JsonValue::Kind::kString) || tagValue->text.size() != 4)
        return Fail(error, where + ": \"tag\" must be four characters");
    const std::string tag = tagValue->text;
    const size_t start = data.size();
    Put32(data, 0);
    Put32(data, 0);  // the chunk size, set below
    data.insert(data.end(), tag.begin(), tag.end());
    if (tag == "EXTR") {
        uint64_t tracks;
        if (!Unsigned(c, "tracks", 0, &tracks) || tracks > 0xFFFF)
            return Fail(error, where + ": \"tracks\" must be 0 to 65535");
        Put32(data, static_cast<uint32_t>(tracks));
        // Each track gets 128 zero bytes after the 16-byte head, so 2 tracks give a chunk of 272
        // bytes.
        data.resize(data.size() + 128 * tracks, 0);
        Set32(data, start + 4, static_cast<uint32_t>(data.size() - start));
        return true;
    }
    const uint32_t recordBytes = RecordBytes(tag);
    if (!recordBytes) return Fail(error, where + ": \"tag\" must be MSG!, FXS!, MORF, SUBS or EXTR");
    const JsonValue* keys = c.Find("keys");
    if (!keys || !keys->Is(JsonValue::Kind::kArray) || keys->items.size() > 0xFFFF)
        return Fail(error, where + ": \"keys\" must be an array of at most 65535 keys");
    const size_t n = keys->items.size();
    Put32(data, static_cast<uint32_t>(n));  // the count (u16), flags 0 and an unread byte
    // This word completes a 20-byte head for keyed chunks, four bytes longer than that of "EXTR".
    // Dump looks for the key times right behind it.
    Put32(data, 0);
    // Minus infinity lets the first key have any time, negative ones included.
    float previous = -INFINITY;
    for (size_t i = 0; i < n; ++i) {
        float t;
        // Float accepts a missing key, so the second test is what makes "t" compulsory.
        if (!Float(keys->items[i], "t", 0.0f, &t) || !keys->items[i].Find("t"))
            return Fail(error, where + " key " + std::to_string(i) + ": \"t\" must be a number");
        // Equal times are allowed; only a step back is refused.
        if (t < previous) return Fail(error, where + ": key times must ascend");
        previous = t;
        PutF(data, t);
    }
    // The times of all keys come first and the records follow in a second pass, so record i starts
    // at 20 + 4 * n + i * record size within the chunk.
    for (size_t i = 0; i < n; ++i) {
        const JsonValue& k = keys->items[i];
        const std::string at = where + " key " + std::to_string(i);
        // Taken before any field is written, and counted from the start of "DATA" rather than of
        // the chunk, because links patch by that offset.
        const uint32_t record = static_cast<uint32_t>(data.size());
        // Only notes that the record's first word refers to this text. The word itself is still
        // written by the branch below, as 0.
        auto text = [&](const char* key) -> bool {
            const JsonValue* v = k.Find(key);
            if (!v) return true;  // left unbound: the word stays 0
            if (!v->Is(JsonValue::Kind::kString)) return false;
            links.texts[v->text].push_back(record);
            return true;
        };
        if (tag == "MSG!") {
            float value;
            if (!text("text") || !Float(k, "value", 0.0f, &value))
                return Fail(error, at + ": \"text\" must be a text and \"value\" a number");
            Put32(data, 0);
            PutF(data, value);
        } else if (tag == "MORF") {
            if (!text("path")) return Fail(error, at + ": \"path\" must be a text");
            Put32(data, 0);
            Put32(data, 0);
        } else if (tag == "SUBS") {
            // The text id of a subtitle record goes into the record as a plain 64-bit value and
            // gets no link.
            uint64_t show, id;
            float time;
            if (!Unsigned(k, "show", 1, &show) || !Float(k, "time", 0.0f, &time) ||
                !Unsigned(k, "text", 0, &id))
                return Fail(error, at + ": \"show\", \"time\" and \"text\" must be numbers");
            Put32(data, static_cast<uint32_t>(show));
            PutF(data, time);
            data.resize(data.size() + 8);
            std::memcpy(data.data() + data.size() - 8, &id, 8);
        } else {
            uint64_t id, flags, bone;
            float startOffset, duration;
            // Flags and bone are stored in 32 bits, so larger values are refused rather than cut
            // off; the effect id may use all 64.
            if (!Unsigned(k, "effect", 0, &id) || !Unsigned(k, "flags", 0, &flags) || flags > 0xFFFFFFFFu ||
                !Float(k, "start", 0.0f, &startOffset) || !Float(k, "duration", 0.0f, &duration) ||
                !Unsigned(k, "bone", 0, &bone) || bone > 0xFFFFFFFFu)
                return Fail(
                    error,
                    at + ": \"effect\", \"flags\", \"start\", \"duration\" and \"bone\" must be numbers");
            // The identity matrix stands when the key gives none.
            float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
            if (const JsonValue* m = k.Find("matrix")) {
                if (!m->Is(JsonValue::Kind::kArray) || m->items.size() != 16)
                    return Fail(error, at + ": \"matrix\" must hold 16 numbers");
                for (size_t j = 0; j < 16; ++j) {
                    double d;
                    if (!Number(&m->items[j], &d))
                        return Fail(error, at + ": \"matrix\" must hold 16 numbers");
                    matrix[j] = static_cast<float>(d);
                }
            }
            // The link patches the second word of the record, the one Dump looks up for "effect".
            // An id of 0 makes no link, so such a key comes back without an "effect".
            if (id) links.effects[id].push_back(record + 4);
            Put32(data, 0);
            Put32(data, 0);
            Put32(data, static_cast<uint32_t>(flags));
            PutF(data, startOffset);
            PutF(data, duration);
            Put32(data, static_cast<uint32_t>(bone));
            for (float f : matrix)
                PutF(data, f);
        }
    }
    // The size is known only now and includes the head: a "MSG!" chunk with 2 keys has 20 + 8 + 16
    // = 44 bytes.
    Set32(data, start + 4, static_cast<uint32_t>(data.size() - start));
    return true;
}

// Nine significant digits are enough for a float to come back as the same value.
JsonValue Num(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", v);
    return JsonValue::Number(text);
}

// Ids become texts because many JSON readers hold numbers as doubles, which are exact only up to
// 2^53. Unsigned reads the text back.
JsonValue Hex(uint64_t v) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(v));
    return JsonValue::String(text);
}

// What the links of "REFS" write into "DATA": by patched offset, a text or a resource id.
struct Patch {
    uint32_t type = 0;
    std::string text;
    uint64_t id = 0;
};

bool ReadLinks(const uint8_t* refs, uint32_t size, JsonValue* out, std::map<uint32_t, Patch>* patches,
               std::string* error) {
    *out = JsonValue::Array();
    // A file without "REFS" is valid and simply has no links.
    if (!refs) return true;
    if (size < 4) return Fail(error, "REFS is shorter than its count");
    const uint32_t count = Get32(refs);
    uint32_t at = 4;
    for (uint32_t i = 0; i < count; ++i) {
        if (at + 8 > size) return Fail(error, "REFS ends inside link " + std::to_string(i));
        const uint32_t word = Get32(refs + at);
        const uint32_t recordSize = word >> 16;
        // Held in 64 bits so that 4 * n cannot wrap: a count of 0x40000000 would come to 0 in 32
        // bits and pass the size check below.
        const uint64_t n = Get32(refs + at + 4);
        // This check covers the offsets and the tail read below, and it forces a step of at least
        // 8 bytes per link.
        if (recordSize < 8 + 4 * n || uint64_t{at} + recordSize > size)
            return Fail(error, "link " + std::to_string(i) + " does not fit in REFS");
        Patch p;
        p.type = word & 0xFF;
        const uint8_t* tail = refs + at + 8 + 4 * n;
        const size_t tailBytes = recordSize - 8 - 4 * n;
        JsonValue link = JsonValue::Object();
        link.Add("kind", Num(p.type));
        // Only these two forms carry a value that is decoded here. Other links are still listed,
        // with their kind and patches.
        if (p.type == 4 && tailBytes >= 8) {
            std::memcpy(&p.id, tail, 8);
            link.Add("id", Hex(p.id));
        } else if (p.type == 3 && (word & kLinkHasInline)) {
            // The length is bounded by the tail, so a text without a closing zero does not read
            // into the next link.
            p.text.assign(reinterpret_cast<const char*>(tail),
                          strnlen(reinterpret_cast<const char*>(tail), tailBytes));
            link.Add("text", JsonValue::String(p.text));
        }
        JsonValue offsets = JsonValue::Array();
        // Every offset gets its own copy of the value, and if two links patch the same offset the
        // later one wins.
        for (uint64_t j = 0; j < n; ++j) {
            const uint32_t offset = Get32(refs + at + 8 + 4 * j);
            offsets.items.push_back(Num(offset));
            (*patches)[offset] = p;
        }
        link.Add("patches", offsets);
        out->items.push_back(link);
        at += recordSize;
    }
    return true;
}

bool Build(const JsonValue& form, std::vector<uint8_t>* file, std::string* error) {
    if (!form.Is(JsonValue::Kind::kObject)) return Fail(error, "a track is a JSON object");
    float length;
    if (!Float(form, "length", 0.0f, &length)) return Fail(error, "\"length\" must be a number");
    const JsonValue* chunks = form.Find("chunks");
    if (!chunks || !chunks->Is(JsonValue::Kind::kArray)) return Fail(error, "\"chunks\" must be an array");
    std::vector<uint8_t> data;
    Put32(data, static_cast<uint32_t>(chunks->items.size()));
    PutF(data, length);
    // After the count and the length, zeros fill the head up to 20 bytes, where Dump expects the
    // first chunk.
    data.resize(20, 0);
    Links links;
    for (size_t i = 0; i < chunks->items.size(); ++i)
        if (!Chunk(chunks->items[i], i, data, links, error)) return false;
    std::vector<uint8_t> event;
    Put32(event, 0);
    // The output is replaced only after every chunk has succeeded, so a refused form leaves the
    // caller's bytes as they were.
    file->clear();
    // The order matters to Dump, whose walk ends at "EOF!": blocks behind it would not be found.
    for (const auto& block :
         {Block("EVT!", event), Block("DATA", data), Block("REFS", links.Write()), Block("EOF!", {})})
        file->insert(file->end(), block.begin(), block.end());
    return true;
}

bool Dump(const std::vector<uint8_t>& file, JsonValue* form, std::string* error) {
    const uint8_t* data = nullptr;
    const uint8_t* refs = nullptr;
    uint32_t dataSize = 0, refsSize = 0;
    JsonValue blocks = JsonValue::Array();
    // Fewer than 8 bytes left over at the end cannot hold a block head and are ignored.
    for (size_t at = 0; at + 8 <= file.size();) {
        const std::string tag(reinterpret_cast<const char*>(file.data() + at), 4);
        const uint32_t size = Get32(file.data() + at + 4);
        // Subtracting from the file size avoids an overflow, and the loop condition keeps the
        // result from going below zero.
        if (size > file.size() - at - 8) return Fail(error, "block " + tag + " runs past the file");
        // Noted before the tag is examined, so the tag that ends the walk appears in the list as
        // well.
        blocks.items.push_back(JsonValue::String(tag));
        // Only the first "DATA" and the first "REFS" are used; a second one of either falls
        // through to the branch that ends the walk.
        if (tag == "DATA" && !data) {
            data = file.data() + at + 8;
            dataSize = size;
        } else if (tag == "REFS" && !refs) {
            refs = file.data() + at + 8;
            refsSize = size;
        } else if (tag != "EVT!") {
            break;  // "EOF!" or a tag the bank does not read: the walk ends
        }
        at += 8 + size;
    }
    if (!data || dataSize < 20) return Fail(error, "the file has no DATA block of at least 20 bytes");
    std::map<uint32_t, Patch> patches;
    JsonValue linkList;
    if (!ReadLinks(refs, refsSize, &linkList, &patches, error)) return false;
    *form = JsonValue::Object();
    form->Add("blocks", blocks);
    form->Add("length", Num(GetF(data + 4)));
    JsonValue chunks = JsonValue::Array();
    // Read as signed, so a count with the top bit set gives no chunks instead of a very long loop.
    const int32_t count = static_cast<int32_t>(Get32(data));
    uint32_t at = 20;
    for (int32_t c = 0; c < count; ++c) {
        // Widened to 64 bits so that the sum cannot wrap around and slip past the limit.
        if (uint64_t{at} + 16 > dataSize)
            return Fail(error, "chunk " + std::to_string(c) + " lies past DATA");
        const uint32_t size = Get32(data + at + 4);
        const std::string tag(reinterpret_cast<const char*>(data + at + 8), 4);
        // The minimum of 16 covers the head fields read here and also keeps the walk moving, since
        // a size of 0 would never leave this chunk.
        if (size < 16 || uint64_t{at} + size > dataSize)
            return Fail(error, "chunk " + std::to_string(c) + " has a size outside DATA");
        JsonValue chunk = JsonValue::Object();
        chunk.Add("tag", JsonValue::String(tag));
        const uint32_t recordBytes = RecordBytes(tag);
        if (tag == "EXTR") {
            // Only the number of tracks is reported, not their bytes.
            chunk.Add("tracks", Num(Get32(data + at + 12)));
        } else if (recordBytes) {
            // The count takes two bytes; the other half of the word is not part of it.
            uint16_t n;
            std::memcpy(&n, data + at + 12, 2);
            // Times and records must both fit: 2 "MSG!" keys need 20 + 2 * (4 + 8) = 44 bytes.
            if (size < 20 || 20 + uint64_t{n} * (4 + recordBytes) > size)
                return Fail(error, "chunk " + std::to_string(c) + " holds more keys than its size");
            JsonValue keys = JsonValue::Array();
            for (uint32_t k = 0; k < n; ++k) {
                const uint32_t record = at + 20 + 4u * n + recordBytes * k;
                const uint8_t* r = data + record;
                JsonValue key = JsonValue::Object();
                key.Add("t", Num(GetF(data + at + 20 + 4 * k)));
                // A word that no link patches leaves its key out of the result, which is the form
                // Chunk takes for an unbound word.
                auto linked = [&](const char* name, uint32_t offset) {
                    const auto it = patches.find(offset);
                    if (it == patches.end()) return;
                    key.Add(name,
                            it->second.type == 4 ? Hex(it->second.id) : JsonValue::String(it->second.text));
                };
                if (tag == "MSG!") {
                    linked("text", record);
                    key.Add("value", Num(GetF(r + 4)));
                } else if (tag == "MORF") {
                    linked("path", record);
                } else if (tag == "SUBS") {
                    uint64_t id;
                    std::memcpy(&id, r + 8, 8);
                    key.Add("show", Num(Get32(r)));
                    key.Add("time", Num(GetF(r + 4)));
                    key.Add("text", Hex(id));
                } else {
                    linked("effect", record + 4);
                    key.Add("flags", Num(Get32(r + 8)));
                    key.Add("start", Num(GetF(r + 12)));
                    key.Add("duration", Num(GetF(r + 16)));
                    key.Add("bone", Hex(Get32(r + 20)));
                    JsonValue m = JsonValue::Array();
                    for (int j = 0; j < 16; ++j)
                        m.items.push_back(Num(GetF(r + 24 + 4 * j)));
                    key.Add("matrix", m);
                }
                keys.items.push_back(key);
            }
            chunk.Add("keys", keys);
        }
        // A chunk with an unfamiliar tag is still listed by its tag alone, and its size leads on
        // to the next.
        chunks.items.push_back(chunk);
        at += size;
    }
    // Build reads "length" and "chunks" back; "blocks" and "refs" only inform the reader of the
    // dump.
    form->Add("chunks", chunks);
    form->Add("refs", linkList);
    return true;
}

}  // namespace anim_track_file

bool BuildAnimTrackFile(const JsonValue& form, std::vector<uint8_t>* file, std::string* error) {
    return anim_track_file::Build(form, file, error);
}

bool DumpAnimTrackFile(const std::vector<uint8_t>& file, JsonValue* form, std::string* error) {
    return anim_track_file::Dump(file, form, error);
}
