/*
 * Converts liquid clusters between a JSON description and one packed binary object, in both
 * directions. The object is a 16-byte header, a table of 48-byte elements, then one
 * variable-length grid block per cluster in table order. No block offsets are stored, so the
 * builder appends blocks strictly in sequence and the dumper finds each one by adding up the sizes
 * of those before it. Both directions use the same literal header offsets, so a layout change has
 * to be made in both.
 */
#include "tools/content/physics/liquid_tool.h"

#include <cstdlib>
#include <cstring>

#include "engine/physics/liquid/liquid_grid.h"
#include "tools/content/tool_files.h"

namespace {

constexpr uint32_t kLiquidObjectTag = 0x5351494C;  // "LIQS"
// Of an element's 48 bytes only the key at +16 is written; the rest stay zero.
constexpr size_t kLqObjectHeader = 16, kLqElementSize = 48;

// The put and get helpers copy through memcpy, so an offset needs no alignment and values take the
// host's byte order. They never grow the buffer: the caller resizes first.
void LqPut32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
}
void LqPut64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
    std::memcpy(b.data() + at, &v, 8);
}
void LqPutF(std::vector<uint8_t>& b, size_t at, float v) {
    std::memcpy(b.data() + at, &v, 4);
}
uint32_t LqGet32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
uint64_t LqGet64(const std::vector<uint8_t>& b, size_t at) {
    uint64_t v;
    std::memcpy(&v, b.data() + at, 8);
    return v;
}
float LqGetF(const std::vector<uint8_t>& b, size_t at) {
    float v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
// Rounds up to a multiple of 16: 20 becomes 32, while 32 and 0 stay as they are.
size_t LqRound16(size_t n) {
    return (n + 15) & ~size_t{15};
}

// Parses the number from its source text; on failure *out is left unwritten.
bool LqNumber(const JsonValue& object, const char* key, double* out, std::string* error) {
    const JsonValue* v = object.Find(key);
    if (!v || !v->Is(JsonValue::Kind::kNumber))
        return Fail(error, std::string("\"") + key + "\" must be a number");
    *out = std::strtod(v->text.c_str(), nullptr);
    return true;
}
// Accepts a string as well as a number, and base 0 lets the text be decimal or 0x-prefixed hex.
// That is how the hex strings from LqHex can be read back.
bool LqKey(const JsonValue& object, uint64_t* out, std::string* error) {
    const JsonValue* v = object.Find("key");
    if (!v || !(v->Is(JsonValue::Kind::kString) || v->Is(JsonValue::Kind::kNumber)))
        return Fail(error, "\"key\" must be a number or a string");
    *out = std::strtoull(v->text.c_str(), nullptr, 0);
    return true;
}
std::string LqHex(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(v));
    return text;
}
// Nine significant digits are enough for a float to survive the trip through text: 0.1f prints as
// 0.100000001 and parses back to the same float.
JsonValue LqNum(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", v);
    return JsonValue::Number(text);
}

}  // namespace

// Builds into a local buffer and moves it to *out only at the end, so a failed build leaves *out
// as it was. Error messages carry the zero-based cluster index.
bool BuildLiquidObject(const JsonValue& description, std::vector<uint8_t>* out, std::string* error) {
    const JsonValue* clusters = description.Find("clusters");
    if (!clusters || !clusters->Is(JsonValue::Kind::kArray) || clusters->items.empty())
        return Fail(error, "\"clusters\" must be a non-empty array");
    const size_t count = clusters->items.size();
    std::vector<uint8_t> b(kLqObjectHeader + count * kLqElementSize, 0);
    LqPut32(b, 0, kLiquidObjectTag);
    LqPut32(b, 4, 0x00010001);
    LqPut32(b, 8, static_cast<uint32_t>(count));
    for (size_t c = 0; c < count; ++c) {
        const JsonValue& cl = clusters->items[c];
        const std::string where = "cluster " + std::to_string(c) + ": ";
        uint64_t key = 0;
        double nx, nz, hmin, hmax, spacing, speed, viscosity, damping;
        std::string why;
        // The chain stops at the first bad member, whose message is left in why. Past this test
        // all eight doubles have been set, which is why they need no initial values.
        if (!LqKey(cl, &key, &why) || !LqNumber(cl, "nx", &nx, &why) || !LqNumber(cl, "nz", &nz, &why) ||
            !LqNumber(cl, "hmin", &hmin, &why) || !LqNumber(cl, "hmax", &hmax, &why) ||
            !LqNumber(cl, "spacing", &spacing, &why) || !LqNumber(cl, "speed", &speed, &why) ||
            !LqNumber(cl, "viscosity", &viscosity, &why) || !LqNumber(cl, "damping", &damping, &why))
            return Fail(error, where + why);
        // The product is compared as doubles, before any narrowing, so huge counts cannot overflow
        // an integer. With both counts at least 1, the limit on the product bounds each of them
        // too.
        if (nx < 1 || nz < 1 || nx * nz > double(kLiquidGridMaxSamples))
            return Fail(error, where + "sample counts out of range");
        const JsonValue* origin = cl.Find("origin");
        if (!origin || !origin->Is(JsonValue::Kind::kArray) || origin->items.size() != 3)
            return Fail(error, where + "\"origin\" must be [x, y, z]");
        LqPut64(b, kLqObjectHeader + c * kLqElementSize + 16, key);
        // Positions are kept as offsets, not pointers, because each later resize may move the
        // buffer.
        const size_t h = b.size();
        b.resize(h + kLiquidGridHeaderSize, 0);
        LqPut32(b, h, kLiquidGridTag);
        LqPut64(b, h + 0x08, key);
        for (int i = 0; i < 3; ++i)
            LqPutF(b, h + 0x10 + 4 * size_t(i), std::strtof(origin->items[size_t(i)].text.c_str(), nullptr));
        // The origin fills 0x10 to 0x1B; this is the fourth float after it.
        LqPutF(b, h + 0x1C, 1);
        // A fractional count is truncated here: 2.5 gives 2 samples.
        const int32_t w = int32_t(nx), d = int32_t(nz);
        LqPut32(b, h + 0x24, uint32_t(w));
        LqPut32(b, h + 0x28, uint32_t(d));
        LqPutF(b, h + 0x2C, float(hmin));
        LqPutF(b, h + 0x30, float(hmax));
        LqPutF(b, h + 0x34, float(spacing));
        LqPutF(b, h + 0x38, float(speed));
        LqPutF(b, h + 0x3C, float(viscosity));
        LqPutF(b, h + 0x40, float(damping));
        const JsonValue* links = cl.Find("links");
        // A missing "links", or one that is not an array, counts as no links and is not an error.
        const size_t linkCount = links && links->Is(JsonValue::Kind::kArray) ? links->items.size() : 0;
        LqPut32(b, h + 0x44, uint32_t(linkCount));
        // All link records are reserved before any pair is appended, so they stay contiguous and
        // the pairs follow in link order. Links with 3 and 1 pairs give two link records, then
        // four pair records.
        const size_t linksAt = b.size();
        b.resize(linksAt + linkCount * kLiquidLinkSize, 0);
        for (size_t l = 0; l < linkCount; ++l) {
            const JsonValue& link = links->items[l];
            uint64_t neighbour = 0;
            if (!LqKey(link, &neighbour, &why)) return Fail(error, where + "link: " + why);
            const JsonValue* pairs = link.Find("pairs");
            if (!pairs || !pairs->Is(JsonValue::Kind::kArray) || pairs->items.empty())
                return Fail(error, where + "a link needs \"pairs\"");
            LqPut64(b, linksAt + l * kLiquidLinkSize, neighbour);
            LqPut32(b, linksAt + l * kLiquidLinkSize + 0x10, uint32_t(pairs->items.size()));
            for (const JsonValue& pair : pairs->items) {
                if (!pair.Is(JsonValue::Kind::kArray) || pair.items.size() != 4)
                    return Fail(error, where + "a pair is [sx, sz, tx, tz]");
                const size_t at = b.size();
                b.resize(at + kLiquidPairSize, 0);
                for (size_t k = 0; k < 4; ++k)
                    LqPut32(b, at + 4 * k, uint32_t(std::strtol(pair.items[k].text.c_str(), nullptr, 10)));
            }
        }
        // One bit per sample in 32-bit words, rounded up. A 5 by 7 grid has 35 samples and 2
        // words, so below come three buffers of 144 bytes (140 rounded up) and two bit sets of 16
        // bytes.
        const size_t samples = size_t(w) * size_t(d), words = (samples + 31) / 32;
        const size_t buffers = b.size();
        b.resize(buffers + 3 * LqRound16(samples * 4), 0);
        const size_t blocked = b.size();
        b.resize(blocked + 2 * LqRound16(words * 4), 0);
        // Marks a sample in the first of the two bit sets; the second stays zero. Samples run row
        // by row: with w = 5, sample (3, 6) is index 33, which is bit 1 of word 1. OR-ing makes
        // repeats harmless, so the ring and the list may overlap.
        auto block = [&](int32_t x, int32_t z) {
            const size_t i = size_t(z) * size_t(w) + size_t(x);
            LqPut32(b, blocked + 4 * (i / 32), LqGet32(b, blocked + 4 * (i / 32)) | 1u << (i % 32));
        };
        // A grid with a side of 1 or 2 samples is all edge, so the ring blocks every sample.
        if (const JsonValue* ring = cl.Find("blockedRing"); ring && ring->boolean)
            for (int32_t z = 0; z < d; ++z)
                for (int32_t x = 0; x < w; ++x)
                    if (x == 0 || z == 0 || x == w - 1 || z == d - 1) block(x, z);
        if (const JsonValue* list = cl.Find("blocked"); list && list->Is(JsonValue::Kind::kArray))
            for (const JsonValue& s : list->items) {
                if (!s.Is(JsonValue::Kind::kArray) || s.items.size() != 2)
                    return Fail(error, where + "a blocked sample is [x, z]");
                const long x = std::strtol(s.items[0].text.c_str(), nullptr, 10);
                const long z = std::strtol(s.items[1].text.c_str(), nullptr, 10);
                // Without this test an x past the row would mark a sample of the next one: with w
                // = 5, (5, 0) has the same index as (0, 1).
                if (x < 0 || z < 0 || x >= w || z >= d)
                    return Fail(error, where + "a blocked sample lies outside");
                block(int32_t(x), int32_t(z));
            }
    }
    *out = std::move(b);
    return true;
}

// Produces a description with the member names the builder reads. *out is assigned only once every
// cluster has been read.
bool DumpLiquidObject(const std::vector<uint8_t>& b, JsonValue* out, std::string* error) {
    // The size test comes first because the two reads after it need the header to be present.
    if (b.size() < kLqObjectHeader || LqGet32(b, 0) != kLiquidObjectTag || LqGet32(b, 4) != 0x00010001)
        return Fail(error, "not a LIQS object");
    // Held in 64 bits so that the multiplication by the element size cannot wrap, whatever the
    // stored 32-bit count.
    const uint64_t count = LqGet32(b, 8);
    if (count * kLqElementSize > b.size() - kLqObjectHeader) return Fail(error, "elements run past the end");
    size_t at = kLqObjectHeader + size_t(count) * kLqElementSize;
    JsonValue clusters = JsonValue::Array();
    for (size_t c = 0; c < count; ++c) {
        if (b.size() - at < kLiquidGridHeaderSize) return Fail(error, "a grid runs past the end");
        std::string why;
        // The check must precede the read below, which is given no size. Its result is negative on
        // failure, otherwise the byte count of what follows the grid header, used at the end of
        // the loop to step to the next cluster.
        const int64_t parts = CheckLiquidClusterGrid(b.data() + at, b.data() + at + kLiquidGridHeaderSize,
                                                     b.size() - at - kLiquidGridHeaderSize, &why);
        if (parts < 0) return Fail(error, "cluster " + std::to_string(c) + ": " + why);
        LiquidClusterGrid g;
        ReadLiquidClusterGrid(g, b.data() + at, b.data() + at + kLiquidGridHeaderSize);
        JsonValue cl = JsonValue::Object();
        cl.Add("key", JsonValue::String(LqHex(LqGet64(b, kLqObjectHeader + c * kLqElementSize + 16))));
        JsonValue origin = JsonValue::Array();
        for (float v : {g.origin.x, g.origin.y, g.origin.z})
            origin.items.push_back(LqNum(v));
        cl.Add("origin", origin);
        cl.Add("nx", LqNum(g.nx));
        cl.Add("nz", LqNum(g.nz));
        cl.Add("hmin", LqNum(LqGetF(b, at + 0x2C)));
        cl.Add("hmax", LqNum(LqGetF(b, at + 0x30)));
        cl.Add("spacing", LqNum(LqGetF(b, at + 0x34)));
        cl.Add("speed", LqNum(LqGetF(b, at + 0x38)));
        cl.Add("viscosity", LqNum(LqGetF(b, at + 0x3C)));
        cl.Add("damping", LqNum(LqGetF(b, at + 0x40)));
        // The object keeps no ring flag, so a ring comes back as single samples: a 3 by 3 grid
        // built with only "blockedRing" lists 8 of them.
        JsonValue blocked = JsonValue::Array();
        for (int32_t z = 0; z < g.nz; ++z)
            for (int32_t x = 0; x < g.nx; ++x)
                if (IsBlockedSample(g, x, z)) {
                    JsonValue s = JsonValue::Array();
                    s.items = {LqNum(x), LqNum(z)};
                    blocked.items.push_back(s);
                }
        cl.Add("blocked", blocked);
        JsonValue links = JsonValue::Array();
        for (int32_t l = 0; l < g.linkCount; ++l) {
            JsonValue link = JsonValue::Object();
            link.Add("key", JsonValue::String(LqHex(g.links[l].key)));
            JsonValue pairs = JsonValue::Array();
            for (int32_t p = 0; p < g.links[l].pairCount; ++p) {
                const LiquidSamplePair& s = g.links[l].pairs[p];
                JsonValue pair = JsonValue::Array();
                // Same order as the builder's [sx, sz, tx, tz].
                pair.items = {LqNum(s.sourceX), LqNum(s.sourceZ), LqNum(s.targetX), LqNum(s.targetZ)};
                pairs.items.push_back(pair);
            }
            link.Add("pairs", pairs);
            links.items.push_back(link);
        }
        cl.Add("links", links);
        clusters.items.push_back(cl);
        at += kLiquidGridHeaderSize + size_t(parts);
    }
    JsonValue root = JsonValue::Object();
    root.Add("clusters", clusters);
    *out = root;
    return true;
}
