/*
 * Builds a folder of shader cache files from a JSON manifest, and prints such a folder as text.
 * When building, the two assembly sources of a shader become token streams in a BuiltShader, and
 * ShaImage or OfflineImage packs these into a file image whose offsets count 32-bit words. When
 * dumping, files are read into aligned memory, parsed and listed, with damaged ones marked. A
 * build stops at the first failure and leaves the files written before it on disk, while a dump
 * carries on past damage and reports it at the end.
 */
#include "tools/content/graphics/shader_cache_tool.h"

#include <mojoshader.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include "engine/platform/strings/name_hash.h"
#include "engine/render/core/shaders/shafile.h"
#include "engine/render/core/shaders/specmanager.h"
#include "tools/content/tool_files.h"

namespace {

// ---- Assembly ------------------------------------------------------------------------------------------

constexpr uint32_t kEndToken = 0x0000FFFF;
// Opcodes are the low 16 bits of a Direct3D 9 shader token.
constexpr uint32_t kCommentOpcode = 0xFFFE;
constexpr uint32_t kDeclarationOpcode = 0x1F;
constexpr uint32_t kInputRegister = 1;

struct UsageName {
    const char* name;
    uint32_t code;
};
// The codes are the Direct3D 9 declaration usages and go into the low bits of a usage token as
// they stand.
constexpr UsageName kUsages[] = {
    {"position", 0}, {"blendweight", 1}, {"blendindices", 2}, {"normal", 3},     {"psize", 4},
    {"texcoord", 5}, {"tangent", 6},     {"binormal", 7},     {"tessfactor", 8}, {"positiont", 9},
    {"color", 10},   {"fog", 11},        {"depth", 12},       {"sample", 13},
};

// The usage token of each input register (v0, v1, ...) that the assembly declares with a usage.
std::map<uint32_t, uint32_t> InputUsages(const std::string& source) {
    // The line "dcl_texcoord3 v1" gives usages[1] = 0x80000000 | 5 | 3 << 16 = 0x80030005. If a
    // register is declared twice, the later line wins.
    std::map<uint32_t, uint32_t> usages;
    std::istringstream lines(source);
    for (std::string line; std::getline(lines, line);) {
        // Lower case throughout, so that the mnemonic, the usage names and the register letter
        // match however the source spells them.
        for (char& c : line)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        size_t at = line.find_first_not_of(" \t");
        if (at == std::string::npos || line.compare(at, 4, "dcl_") != 0) continue;
        at += 4;
        std::string usage;
        while (at < line.size() && std::isalpha(static_cast<unsigned char>(line[at])))
            usage += line[at++];
        // Stays 0 for a usage without a number, so "dcl_texcoord" means the same as
        // "dcl_texcoord0".
        uint32_t index = 0;
        while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at])))
            index = index * 10 + static_cast<uint32_t>(line[at++] - '0');
        const UsageName* known = nullptr;
        for (const UsageName& u : kUsages)
            if (usage == u.name) known = &u;
        // Skips whatever is left of the mnemonic, such as a "_pp" or "_centroid" suffix, and then
        // the blanks before the register.
        at = line.find_first_of(" \t", at);
        at = at == std::string::npos ? at : line.find_first_not_of(" \t", at);
        // The usage index has four bits in the token, hence the limit of 15. A sampler line such
        // as "dcl_2d s0" yields an empty usage name, which matches no entry. The test for npos has
        // to come before line[at] is read.
        if (!known || index > 15 || at == std::string::npos || line[at] != 'v') continue;  // samplers, vPos
        uint32_t reg = 0;
        size_t digits = at + 1;
        for (; digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits])); ++digits)
            reg = reg * 10 + static_cast<uint32_t>(line[digits] - '0');
        // A register without a number, such as vpos, leaves digits at at + 1 and is not recorded.
        if (digits > at + 1) usages[reg] = 0x80000000u | known->code | index << 16;
    }
    return usages;
}

// Writes the declared usages into the pixel shader's input declaration tokens.
void FixPixelInputUsages(std::vector<uint32_t>& tokens, const std::map<uint32_t, uint32_t>& usages) {
    // The first token is the version, with 0xFFFF in its high half for a pixel shader. Vertex
    // shaders have 0xFFFE there and pass through unchanged, so the caller need not know which kind
    // it assembled.
    if (tokens.empty() || (tokens[0] & 0xFFFF0000u) != 0xFFFF0000u) return;
    for (size_t i = 1; i < tokens.size() && tokens[i] != kEndToken;) {
        const uint32_t token = tokens[i];
        const uint32_t opcode = token & 0xFFFF;
        if (opcode == kCommentOpcode) {
            // A comment holds its length in words in bits 16 to 30: 0x0003FFFE skips 1 + 3 words.
            // The body must be jumped over whole, as its data could look like a declaration or the
            // end token.
            i += 1 + ((token >> 16) & 0x7FFF);
            continue;
        }
        // Bits 24 to 27 count the words after the opcode token. A declaration has two, the usage
        // token and then the register token.
        const uint32_t length = (token >> 24) & 0x0F;
        if (opcode == kDeclarationOpcode && length == 2 && i + 2 < tokens.size()) {
            const uint32_t reg = tokens[i + 2];
            // The register type is split in the token: its low three bits are bits 28 to 30 and
            // its high two are bits 11 and 12. For 0x900F0001 this gives type 1, an input, and the
            // low 11 bits give register 1.
            const uint32_t type = ((reg >> 28) & 7) | ((reg >> 8) & 0x18);
            auto usage = usages.find(reg & 0x7FF);
            // The type test keeps sampler declarations intact, since s0 and v0 share the number 0.
            // An input without a recorded usage keeps the token the assembler gave it.
            if (type == kInputRegister && usage != usages.end()) tokens[i + 1] = usage->second;
        }
        i += 1 + length;
    }
}

// ---- Manifest ------------------------------------------------------------------------------------------

struct BuiltShader {
    uint64_t key = 0;
    std::vector<uint32_t> vertex;
    std::vector<uint32_t> pixel;
    // Copied from the manifest into a .sha entry; OfflineImage does not write it.
    uint16_t word = 0;
};

// Takes plain decimal digits up to max. A missing member, another kind of value, or text such as
// "1.5" or "1e3" is refused, and *out then keeps its value.
bool ReadNumber(const JsonValue* value, uint64_t max, uint64_t* out) {
    if (!value || !value->Is(JsonValue::Kind::kNumber)) return false;
    char* end = nullptr;
    unsigned long long n = std::strtoull(value->text.c_str(), &end, 10);
    // *end is nonzero when characters follow the digits. "-1" wraps to the largest 64-bit value in
    // strtoull and so fails against max.
    if (value->text.empty() || *end || n > max) return false;
    *out = n;
    return true;
}

// The key must be a JSON string; a JSON number is refused even if its digits would parse as
// hexadecimal.
bool ReadHex(const JsonValue* value, uint64_t* out) {
    return value && value->Is(JsonValue::Kind::kString) && oxGfxParseCacheKey(value->text.c_str(), out);
}

// Null stands both for a missing member and for one that is not a string. The result points into
// the object and is valid only while that lives unchanged.
const std::string* ReadString(const JsonValue& object, const char* name) {
    const JsonValue* value = object.Find(name);
    return value && value->Is(JsonValue::Kind::kString) ? &value->text : nullptr;
}

uint64_t NameHash(const std::string& name) {
    return HashNameCrc64(name.data(), static_cast<int32_t>(name.size()), true);
}

bool ReadSource(const JsonValue& shader, const char* stage, const std::string& baseDir, std::string* source,
                std::string* error) {
    // Inline text wins: with both "vs" and "vs_file" present, the file is not read.
    if (const std::string* text = ReadString(shader, stage)) {
        *source = *text;
        return true;
    }
    // A relative file name is resolved against baseDir; an absolute one replaces baseDir, as the
    // path operator / works.
    const std::string* file = ReadString(shader, (std::string(stage) + "_file").c_str());
    if (!file) return Fail(error, std::string("a shader needs \"") + stage + "\" or \"" + stage + "_file\"");
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile((std::filesystem::path(baseDir) / *file).string(), &bytes, error)) return false;
    source->assign(bytes.begin(), bytes.end());
    return true;
}

// "options": {"Name": value, ...}: the key of that option set, as the renderer's option sets make it.
bool ReadOptions(const JsonValue& options, uint64_t* spec, std::string* error) {
    if (!options.Is(JsonValue::Kind::kObject))
        return Fail(error, "\"options\" is an object of option values");
    std::vector<oxGfxSpecEntry> entries;
    for (const JsonMember& member : options.members) {
        uint64_t value = 0;
        if (!ReadNumber(&member.value, UINT32_MAX, &value))
            return Fail(error, "an option's value is a number from 0 to 4294967295");
        // An option listed as 0 therefore gives the same key as one that is left out.
        if (value == 0) continue;  // a zero value is no option
        const uint64_t hash = NameHash(member.key);
        entries.push_back({static_cast<uint32_t>(hash), static_cast<uint32_t>(hash >> 32),
                           static_cast<uint32_t>(value), 0});
    }
    // Sorted by hash, so that the key does not depend on the order in which the manifest lists the
    // options.
    std::sort(entries.begin(), entries.end(),
              [](const oxGfxSpecEntry& a, const oxGfxSpecEntry& b) { return a.Hash() < b.Hash(); });
    *spec = oxGfxSpecKeyOf(entries.data(), static_cast<uint32_t>(entries.size()));
    return true;
}

// A stage's constant table: "vs_symbols" / "ps_symbols", each {"name", "set" (0 bool, 1 int4, 2 float4,
// 3 sampler), "register", "count"}, or {"name", "sampler": s} for set 3 at register s; samplers are 2-D.
bool ReadSymbols(const JsonValue& shader, const char* stage, std::vector<ShaderSymbol>* out,
                 std::string* error) {
    // The table is optional; without it the shader is assembled with no symbols.
    const JsonValue* list = shader.Find((std::string(stage) + "_symbols").c_str());
    if (!list) return true;
    if (!list->Is(JsonValue::Kind::kArray))
        return Fail(error, std::string("\"") + stage + "_symbols\" is an array");
    for (const JsonValue& item : list->items) {
        const std::string* name = item.Is(JsonValue::Kind::kObject) ? ReadString(item, "name") : nullptr;
        // The defaults describe one float4 at register 0, so {"name": "Tint", "register": 5} is a
        // single float4 at register 5.
        uint64_t set = 2, reg = 0, count = 1;
        // The "sampler" form takes precedence: "set", "register" and "count" are then not read,
        // and the count stays 1.
        if (name && item.Find("sampler")) {
            if (!ReadNumber(item.Find("sampler"), 15, &reg)) return Fail(error, "\"sampler\" is 0 to 15");
            set = 3;
        } else if (!name || (item.Find("set") && !ReadNumber(item.Find("set"), 3, &set)) ||
                   (item.Find("register") && !ReadNumber(item.Find("register"), 255, &reg)) ||
                   (item.Find("count") && !ReadNumber(item.Find("count"), 255, &count)) || count == 0)
            return Fail(error,
                        "a symbol needs a \"name\", and \"set\" 0..3, \"register\" and \"count\" 1..255");
        ShaderSymbol symbol;
        symbol.name = *name;
        symbol.registerSet = static_cast<uint32_t>(set);
        symbol.registerIndex = static_cast<uint32_t>(reg);
        symbol.registerCount = static_cast<uint32_t>(count);
        // The numbers are mojoshader's symbol enums, which follow D3DX: class 4 is an object and
        // type 12 a 2-D sampler; class 0 is a scalar, with type 1 for bool and 2 for int. Set 2 is
        // not touched here and keeps the defaults of ShaderSymbol.
        if (set == 3) {
            symbol.parameterClass = 4;
            symbol.parameterType = 12;
        } else if (set != 2) {
            symbol.parameterClass = 0;
            symbol.parameterType = set == 0 ? 1 : 2;
        }
        out->push_back(symbol);
    }
    return true;
}

bool ReadShader(const JsonValue& shader, const std::string& baseDir, BuiltShader* out, std::string* error) {
    if (!shader.Is(JsonValue::Kind::kObject)) return Fail(error, "a shader is an object");
    // A given "key" is used as it is, and "name", "kind", "spec" and "options" are not looked at.
    // Otherwise the key is computed from the kind, the name's hash and the option set, which is 0
    // when neither "spec" nor "options" is there.
    if (const JsonValue* key = shader.Find("key")) {
        if (!ReadHex(key, &out->key)) return Fail(error, "\"key\" is 1 to 16 hexadecimal digits");
    } else {
        const std::string* name = ReadString(shader, "name");
        uint64_t kind = 0, spec = 0;
        if (!name || !ReadNumber(shader.Find("kind"), kGfxShaderKindCount - 1, &kind))
            return Fail(error, "a shader needs a \"key\", or a \"name\" and a \"kind\" from 0 to 8");
        if (shader.Find("spec") && !ReadHex(shader.Find("spec"), &spec))
            return Fail(error, "\"spec\" is 1 to 16 hexadecimal digits");
        if (shader.Find("spec") && shader.Find("options"))
            return Fail(error, "a shader has a \"spec\" or \"options\", not both");
        if (shader.Find("options") && !ReadOptions(*shader.Find("options"), &spec, error)) return false;
        out->key =
            oxGfxShaderKey(static_cast<uint32_t>(kind), oxGfxHashcode{NameHash(*name)}, oxGfxHashcode{spec})
                .value;
    }
    uint64_t word = 0;
    if (shader.Find("word") && !ReadNumber(shader.Find("word"), UINT16_MAX, &word))
        return Fail(error, "\"word\" is a number from 0 to 65535");
    out->word = static_cast<uint16_t>(word);
    std::string vs, ps;
    std::vector<ShaderSymbol> vsSymbols, psSymbols;
    // The order matters: assembly needs both the source and the symbols of its stage. The chain
    // stops at the first failure, so error holds the reason of that step.
    if (!ReadSource(shader, "vs", baseDir, &vs, error) || !ReadSource(shader, "ps", baseDir, &ps, error) ||
        !ReadSymbols(shader, "vs", &vsSymbols, error) || !ReadSymbols(shader, "ps", &psSymbols, error) ||
        !AssembleShader(vs, vsSymbols, &out->vertex, error) ||
        !AssembleShader(ps, psSymbols, &out->pixel, error))
        return false;
    // Catches swapped sources by the version token, for example 0xFFFE0300 for vs_3_0 against
    // 0xFFFF0300 for ps_3_0. Reading element 0 needs no size test, because AssembleShader succeeds
    // only with at least one word.
    if ((out->vertex[0] & 0xFFFF0000u) != 0xFFFE0000u || (out->pixel[0] & 0xFFFF0000u) != 0xFFFF0000u)
        return Fail(error, "\"vs\" must be a vertex shader and \"ps\" a pixel shader");
    // ShaImage stores this count in 16 bits, where 65536 would turn into 0. The limit holds for
    // offline shaders too, as they are read through the same function.
    if (out->vertex.size() > UINT16_MAX) return Fail(error, "a vertex shader has more than 65535 words");
    return true;
}

// An owner without "shaders" is valid and leads to an image with no entries.
bool ReadShaders(const JsonValue& owner, const std::string& baseDir, std::vector<BuiltShader>* out,
                 std::string* error) {
    const JsonValue* shaders = owner.Find("shaders");
    if (!shaders) return true;
    if (!shaders->Is(JsonValue::Kind::kArray)) return Fail(error, "\"shaders\" is an array");
    for (const JsonValue& shader : shaders->items) {
        // The shader is filled in place, so after a failure the list ends in a half-read one;
        // callers drop the list in that case.
        out->emplace_back();
        if (!ReadShader(shader, baseDir, &out->back(), error)) return false;
    }
    return true;
}

// Takes the length from the array's type, so block must be a real array and not a pointer to one.
template <class T>
void Append(std::vector<uint8_t>* bytes, const T& block) {
    bytes->insert(bytes->end(), std::begin(block), std::end(block));
}

// The words go out in the machine's own byte order, just as they lie in memory.
void AppendWords(std::vector<uint8_t>* bytes, const std::vector<uint32_t>& words) {
    const auto* p = reinterpret_cast<const uint8_t*>(words.data());
    bytes->insert(bytes->end(), p, p + words.size() * 4);
}

// The image is the header, then the tokens of all shaders, then the entries. Tokens and entries
// grow side by side because an entry needs its shader's offset, and they are joined once the
// totals for the header are known.
std::vector<uint8_t> ShaImage(const std::vector<BuiltShader>& shaders) {
    std::vector<uint8_t> tokens, entries;
    // Counts words, not bytes. If the first shader has 100 vertex and 60 pixel words, its entry
    // says 0 and the next one 160; after the loop this is the total that the header needs.
    uint32_t offset = 0;
    for (const BuiltShader& shader : shaders) {
        AppendWords(&tokens, shader.vertex);
        AppendWords(&tokens, shader.pixel);
        uint8_t entry[kGfxShaEntryBytes];
        // Only the start and the vertex count are stored. The pixel stream follows directly, so
        // the two streams must be appended in this order.
        oxGfxStoreShaEntry(entry,
                           {shader.key, offset, static_cast<uint16_t>(shader.vertex.size()), shader.word});
        Append(&entries, entry);
        offset += static_cast<uint32_t>(shader.vertex.size() + shader.pixel.size());
    }
    uint8_t header[kGfxShaHeaderBytes];
    oxGfxStoreShaHeader(header, static_cast<uint32_t>(shaders.size()), offset);
    std::vector<uint8_t> image(std::begin(header), std::end(header));
    image.insert(image.end(), tokens.begin(), tokens.end());
    image.insert(image.end(), entries.begin(), entries.end());
    return image;
}

// A list line: count, KEY, time, names; a Windows line end.
bool ListLine(const JsonValue& file, uint64_t key, std::string* line, std::string* error) {
    // A file without "time" gets 0, the value for which DumpShaderCache opens the .sha file a line
    // names.
    uint64_t time = 0;
    const JsonValue* timeValue = file.Find("time");
    if (timeValue && !ReadNumber(timeValue, INT32_MAX, &time)) return Fail(error, "\"time\" is a number");
    std::vector<std::string> names;
    if (const JsonValue* list = file.Find("names")) {
        for (const JsonValue& name : list->items) {
            // Blanks separate the fields of the line and a line break ends it, so either inside a
            // name would break it into pieces. An empty name would leave the count larger than the
            // names that can be read back.
            if (!name.Is(JsonValue::Kind::kString) || name.text.empty() ||
                name.text.find_first_of(" \t\r\n") != std::string::npos)
                return Fail(error, "\"names\" holds words without blanks");
            names.push_back(name.text);
        }
    }
    char keyText[kGfxCacheKeyChars];
    oxGfxFormatCacheKey(key, keyText);
    *line = std::to_string(names.size()) + " " + keyText + " " + std::to_string(time);
    for (const std::string& name : names)
        *line += " " + name;
    *line += "\r\n";
    return true;
}

// The index of a name in the archive's string table, added on first use.
uint32_t StringIndex(const std::string& name, std::vector<std::string>* strings) {
    // Strings are only added at the end, so an index handed out earlier stays right and equals the
    // string's position in the image.
    for (size_t i = 0; i < strings->size(); ++i)
        if ((*strings)[i] == name) return static_cast<uint32_t>(i);
    strings->push_back(name);
    return static_cast<uint32_t>(strings->size() - 1);
}

// The image is a header of seven words, then tokens, entries, zero-terminated strings, kind
// records and alias records. Records name strings by index, so both record lists are gathered
// before the string table is written.
bool OfflineImage(const JsonValue& offline, const std::string& baseDir, std::vector<uint8_t>* image,
                  std::string* error) {
    std::vector<BuiltShader> shaders;
    if (!ReadShaders(offline, baseDir, &shaders, error)) return false;
    std::vector<std::string> strings;
    std::vector<uint8_t> kinds, aliases;
    // A record is two 32-bit values: a string index, then either the kind bits or a second string
    // index.
    auto record = [](std::vector<uint8_t>* out, uint32_t a, uint32_t b) {
        uint8_t bytes[kGfxOfflineRecordBytes];
        oxGfxStore32(bytes, a);
        oxGfxStore32(bytes + 4, b);
        Append(out, bytes);
    };
    uint32_t kindCount = 0, aliasCount = 0;
    if (const JsonValue* list = offline.Find("kinds")) {
        for (const JsonValue& kind : list->items) {
            const std::string* name = ReadString(kind, "name");
            uint64_t bits = 0;
            if (!name || !ReadNumber(kind.Find("kinds"), UINT32_MAX, &bits))
                return Fail(error, "a kind record needs a \"name\" and its \"kinds\" bits");
            record(&kinds, StringIndex(*name, &strings), static_cast<uint32_t>(bits));
            ++kindCount;
        }
    }
    if (const JsonValue* list = offline.Find("aliases")) {
        for (const JsonValue& alias : list->items) {
            const std::string* name = ReadString(alias, "name");
            const std::string* target = ReadString(alias, "target");
            if (!name || !target) return Fail(error, "an alias needs a \"name\" and a \"target\"");
            // Looked up in its own statement because C++ does not fix the order in which arguments
            // are evaluated. This way a new name enters the string table before its target.
            const uint32_t nameIndex = StringIndex(*name, &strings);
            record(&aliases, nameIndex, StringIndex(*target, &strings));
            ++aliasCount;
        }
    }
    // Runs after both lists, when the table is complete. A zero character inside a name would end
    // it early in the image and shift the index of every string after it.
    for (const std::string& s : strings)
        if (s.size() > kGfxMaxCacheNameChars || s.find('\0') != std::string::npos)
            return Fail(error, "a name has more than 255 characters");
    std::vector<uint8_t> tokens, entries;
    uint32_t words = 0;
    for (const BuiltShader& shader : shaders) {
        oxGfxOfflineEntry entry;
        // Here both offsets are stored, again in words over all shaders. With 100 vertex and 60
        // pixel words, the first entry has 0 and 100, and the next shader starts at 160.
        entry.key = shader.key;
        entry.vertexOffset = words;
        entry.pixelOffset = words + static_cast<uint32_t>(shader.vertex.size());
        words = entry.pixelOffset + static_cast<uint32_t>(shader.pixel.size());
        AppendWords(&tokens, shader.vertex);
        AppendWords(&tokens, shader.pixel);
        uint8_t bytes[kGfxOfflineEntryBytes];
        oxGfxStoreOfflineEntry(bytes, entry);
        Append(&entries, bytes);
    }
    // Has to come after the loops, since words and the string count are final only then.
    const uint32_t header[7] = {0,         static_cast<uint32_t>(shaders.size()), words,
                                kindCount, static_cast<uint32_t>(strings.size()), aliasCount,
                                0};
    image->clear();
    for (uint32_t word : header) {
        uint8_t bytes[4];
        oxGfxStore32(bytes, word);
        Append(image, bytes);
    }
    image->insert(image->end(), tokens.begin(), tokens.end());
    image->insert(image->end(), entries.begin(), entries.end());
    // The + 1 copies the terminating zero, which is what separates the strings.
    for (const std::string& s : strings)
        image->insert(image->end(), s.c_str(), s.c_str() + s.size() + 1);
    image->insert(image->end(), kinds.begin(), kinds.end());
    image->insert(image->end(), aliases.begin(), aliases.end());
    return true;
}

// ---- Dump ----------------------------------------------------------------------------------------------

// A file in 4-byte aligned memory; false when it cannot be read.
bool ReadAligned(const std::string& path, std::vector<uint32_t>* words, size_t* size) {
    std::vector<uint8_t> bytes;
    std::string ignored;
    if (!ReadWholeFile(path, &bytes, &ignored)) return false;
    // Rounds up to whole words and fills the rest with zeros: 10 bytes take 3 words with 2 bytes
    // of padding. *size keeps the true length of 10, so that the parsers do not count the padding
    // as data.
    words->assign((bytes.size() + 3) / 4, 0);
    if (!bytes.empty()) std::memcpy(words->data(), bytes.data(), bytes.size());
    *size = bytes.size();
    return true;
}

std::string Hex(uint64_t key) {
    char text[kGfxCacheKeyChars];
    oxGfxFormatCacheKey(key, text);
    return text;
}

// Each dump answers false for a damaged file (a missing one is no damage: a cache holds what it holds).
bool DumpShaFile(const std::string& folder, uint64_t key, std::string* text) {
    const std::string name = Hex(key) + ".sha";
    std::vector<uint32_t> words;
    size_t size = 0;
    oxGfxShaFile file;
    if (!ReadAligned((std::filesystem::path(folder) / name).string(), &words, &size)) {
        *text += name + ": missing\n";
        return true;
    }
    if (!oxGfxParseShaFile(reinterpret_cast<const uint8_t*>(words.data()), size, &file)) {
        *text += name + ": damaged\n";
        return false;
    }
    *text += name + ": " + std::to_string(file.entryCount) + " entries, " + std::to_string(file.tokenCount) +
             " token words\n";
    for (uint32_t i = 0; i < file.entryCount; ++i) {
        const oxGfxShaEntry e = file.Entry(i);
        *text += "  " + Hex(e.key) + " at " + std::to_string(e.firstToken) + ": vertex " +
                 std::to_string(e.vertexTokenCount) + " words, pixel " +
                 std::to_string(file.PixelStream(e).count) + " words, word " + std::to_string(e.word) + "\n";
    }
    return true;
}

bool DumpOffline(const std::string& folder, std::string* text) {
    std::vector<uint32_t> words;
    size_t size = 0;
    oxGfxOfflineFile file;
    if (!ReadAligned((std::filesystem::path(folder) / "Offline.sha").string(), &words, &size)) {
        *text += "Offline.sha: missing\n";
        return true;
    }
    if (!oxGfxParseOfflineSha(reinterpret_cast<const uint8_t*>(words.data()), size, &file)) {
        *text += "Offline.sha: damaged\n";
        return false;
    }
    *text += "Offline.sha: " + std::to_string(file.EntryCount()) + " entries, " +
             std::to_string(file.TokenCount()) + " token words, " + std::to_string(file.StringCount()) +
             " names\n";
    for (uint32_t i = 0; i < file.EntryCount(); ++i) {
        const oxGfxOfflineEntry e = file.Entry(i);
        *text += "  " + Hex(e.key) + ": vertex at " + std::to_string(e.vertexOffset) + " (" +
                 std::to_string(file.VertexStream(e).count) + " words), pixel at " +
                 std::to_string(e.pixelOffset) + " (" + std::to_string(file.PixelStream(e).count) +
                 " words)\n";
    }
    std::vector<std::string> names;
    // The strings lie back to back, so s moves past a name and its zero byte. The list turns the
    // indices in the kind and alias records below into names.
    for (const char* s = file.strings; names.size() < file.StringCount(); s += std::strlen(s) + 1)
        names.emplace_back(s);
    for (uint32_t i = 0; i < file.KindCount(); ++i) {
        char bits[16];
        std::snprintf(bits, sizeof(bits), "0x%X", file.Kind(i).second);
        *text += "  kinds " + names[file.Kind(i).first] + " " + bits + "\n";
    }
    for (uint32_t i = 0; i < file.AliasCount(); ++i)
        *text += "  alias " + names[file.Alias(i).first] + " -> " + names[file.Alias(i).second] + "\n";
    return true;
}

}  // namespace

// The empty symbol list makes the other overload pass a null table to the assembler.
bool AssembleShader(const std::string& source, std::vector<uint32_t>* tokens, std::string* error) {
    return AssembleShader(source, {}, tokens, error);
}

bool AssembleShader(const std::string& source, const std::vector<ShaderSymbol>& symbols,
                    std::vector<uint32_t>* tokens, std::string* error) {
    // The entries borrow the name pointers of symbols, so symbols must stay unchanged until the
    // assembler has returned.
    std::vector<MOJOSHADER_symbol> table(symbols.size());
    for (size_t i = 0; i < symbols.size(); ++i) {
        const ShaderSymbol& in = symbols[i];
        MOJOSHADER_symbol& out = table[i];
        // Clears the fields that are not set below.
        out = {};
        out.name = in.name.c_str();
        out.register_set = static_cast<MOJOSHADER_symbolRegisterSet>(in.registerSet);
        out.register_index = in.registerIndex;
        out.register_count = in.registerCount;
        out.info.parameter_class = static_cast<MOJOSHADER_symbolClass>(in.parameterClass);
        out.info.parameter_type = static_cast<MOJOSHADER_symbolType>(in.parameterType);
        out.info.rows = 1;
        // Class 1 is a vector and gets four columns; the other classes are described as one by
        // one.
        out.info.columns = in.parameterClass == 1 ? 4 : 1;
        out.info.elements = 1;
    }
    const MOJOSHADER_parseData* data =
        MOJOSHADER_assemble("shader", source.data(), static_cast<unsigned int>(source.size()), nullptr, 0,
                            table.empty() ? nullptr : table.data(), static_cast<unsigned int>(table.size()),
                            nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
    // Besides having no errors, the output must be a nonempty run of whole 32-bit words, or the
    // copy below would lose its tail. On failure *tokens is left as it was.
    bool ok = data->error_count == 0 && data->output_len > 0 && data->output_len % 4 == 0;
    if (ok) {
        tokens->assign(static_cast<size_t>(data->output_len) / 4, 0);
        std::memcpy(tokens->data(), data->output, static_cast<size_t>(data->output_len));
    } else if (data->error_count > 0) {
        *error = "shader assembly, line " + std::to_string(data->errors[0].error_position) + ": " +
                 (data->errors[0].error ? data->errors[0].error : "error");
    } else {
        *error = "shader assembly gave no token stream";
    }
    // Only now, because both the output and the error text belong to data and have been copied
    // above. Each outcome passes through here, so the result is freed on failure as well.
    MOJOSHADER_freeParseData(data);
    // The usages come from the source text and replace what the assembler wrote for the pixel
    // shader's inputs.
    if (ok) FixPixelInputUsages(*tokens, InputUsages(source));
    return ok;
}

// "files" and "offline" are both optional, and a part that is absent leaves its files in the
// folder as they are.
bool BuildShaderCache(const JsonValue& manifest, const std::string& baseDir, const std::string& folder,
                      std::string* error) {
    if (!manifest.Is(JsonValue::Kind::kObject)) return Fail(error, "the manifest is an object");
    const std::filesystem::path out(folder);
    std::string list;
    if (const JsonValue* files = manifest.Find("files")) {
        for (const JsonValue& file : files->items) {
            uint64_t key = 0;
            std::vector<BuiltShader> shaders;
            std::string line;
            if (!ReadHex(file.Find("key"), &key))
                return Fail(error, "a file needs a \"key\" of hexadecimal digits");
            // The list line and all shaders of a file are checked before anything of that file is
            // written.
            if (!ListLine(file, key, &line, error) || !ReadShaders(file, baseDir, &shaders, error))
                return false;
            list += line;
            const std::vector<uint8_t> image = ShaImage(shaders);
            if (!WriteWholeFile((out / (Hex(key) + ".sha")).string(), image.data(), image.size(), error))
                return false;
        }
        // Written last, so that a failure in one of the files leaves any earlier Shaders.lst in
        // place.
        if (!WriteWholeFile((out / "Shaders.lst").string(), list.data(), list.size(), error)) return false;
    }
    if (const JsonValue* offline = manifest.Find("offline")) {
        std::vector<uint8_t> image;
        if (!OfflineImage(*offline, baseDir, &image, error) ||
            !WriteWholeFile((out / "Offline.sha").string(), image.data(), image.size(), error))
            return false;
    }
    return true;
}

bool DumpShaderCache(const std::string& folder, std::string* text, std::string* error) {
    if (!std::filesystem::is_directory(folder)) return Fail(error, folder + " is not a folder");
    text->clear();
    std::vector<uint8_t> listBytes;
    std::string ignored;
    std::vector<uint64_t> current;
    // A folder without a list is no error: no .sha files are looked up then, but Offline.sha is
    // still dumped.
    if (ReadWholeFile((std::filesystem::path(folder) / "Shaders.lst").string(), &listBytes, &ignored)) {
        *text += "Shaders.lst\n";
        oxGfxShaderListReader reader(reinterpret_cast<const char*>(listBytes.data()), listBytes.size());
        oxGfxShaderListLine line;
        while (reader.Next(&line)) {
            *text +=
                "  " + std::to_string(line.count) + " " + line.key + " " + std::to_string(line.time) + "\n";
            uint64_t key = 0;
            // A line with another time is printed, but its .sha file is not opened.
            if (line.time == 0 && oxGfxParseCacheKey(line.key, &key)) current.push_back(key);
        }
    } else {
        *text += "Shaders.lst: missing\n";
    }
    // Collects the names, so that one damaged file does not keep the others from being listed. The
    // text stays filled when the function then returns false.
    std::string damaged;
    for (uint64_t key : current)
        if (!DumpShaFile(folder, key, text)) damaged += (damaged.empty() ? "" : ", ") + Hex(key) + ".sha";
    // The std::string is needed: the conditional yields a plain character pointer, and two of
    // those cannot be added.
    if (!DumpOffline(folder, text)) damaged += (damaged.empty() ? "" : ", ") + std::string("Offline.sha");
    if (!damaged.empty()) return Fail(error, folder + ": damaged files: " + damaged);
    return true;
}

// Later reasons go into why, so that the manifest's path can be put in front of them. Its folder
// becomes the base for "vs_file" and "ps_file", which makes those names relative to the manifest
// and not to the working directory.
bool RunShaderCacheBuild(const std::string& manifestPath, const std::string& folder, std::string* error) {
    std::vector<uint8_t> bytes;
    JsonValue manifest;
    std::string why;
    if (!ReadWholeFile(manifestPath, &bytes, error)) return false;
    if (!ParseJson(std::string(bytes.begin(), bytes.end()), &manifest, &why) ||
        !BuildShaderCache(manifest, std::filesystem::path(manifestPath).parent_path().string(), folder, &why))
        return Fail(error, manifestPath + ": " + why);
    return true;
}

bool RunShaderCacheDump(const std::string& folder, std::FILE* out, std::string* error) {
    std::string text;
    // The result is held back until the text is printed, since a false answer can come with a
    // listing. If folder is not a directory, the text is empty and nothing is printed.
    bool whole = DumpShaderCache(folder, &text, error);
    std::fputs(text.c_str(), out);  // what could be read, damaged files marked
    return whole;
}
