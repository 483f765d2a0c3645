// A small data-tree image writer for tests, written straight from the file layout: header, string
// pool, node table and value area, in either byte order. Every field goes through a typed emitter, so
// the big-endian image holds each field reversed exactly as a big-endian writer lays it out.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zorva::test {

class XmbTestImage {
  public:
    struct Child {
        std::string name;
        uint32_t descriptor;
        bool array = false;
    };

    explicit XmbTestImage(bool bigEndian) : big_(bigEndian) {}

    // Offset of a NUL-terminated name in the string pool (each name stored once).
    uint32_t Name(const std::string& name) {
        auto found =
            std::search(strings_.begin(), strings_.end(), name.c_str(), name.c_str() + name.size() + 1);
        if (found != strings_.end()) return static_cast<uint32_t>(found - strings_.begin());
        uint32_t at = static_cast<uint32_t>(strings_.size());
        strings_.insert(strings_.end(), name.c_str(), name.c_str() + name.size() + 1);
        return at;
    }

    // Appends a descriptor and returns its index (the index of its first word).
    uint32_t Descriptor(uint32_t type, uint32_t valueSize, const std::string& typeName,
                        const std::vector<Child>& children = {}) {
        uint32_t index = static_cast<uint32_t>(nodes_.size() / 4);
        Put32(nodes_, type | static_cast<uint32_t>(children.size()) << 4 | valueSize << 15);
        Put32(nodes_, Name(typeName));
        for (const Child& c : children) {
            uint32_t word = c.descriptor | (c.array ? 0x80000000u : 0);
            if (big_) {  // one 64-bit big-endian quantity: child word high, name offset low
                Put32(nodes_, word);
                Put32(nodes_, Name(c.name));
            } else {
                Put32(nodes_, Name(c.name));
                Put32(nodes_, word);
            }
        }
        return index;
    }

    // Value area emitters; each returns the offset it wrote at.
    uint32_t Here() const { return static_cast<uint32_t>(values_.size()); }
    uint32_t U8(uint8_t v) { return Put(values_, &v, 1); }
    uint32_t U16(uint16_t v) { return Put(values_, &v, 2); }
    uint32_t U32(uint32_t v) { return Put(values_, &v, 4); }
    uint32_t U64(uint64_t v) { return Put(values_, &v, 8); }
    uint32_t F32(float v) { return Put(values_, &v, 4); }
    uint32_t F64(double v) { return Put(values_, &v, 8); }
    uint32_t Text(const std::string& s) {
        uint32_t at = Here();
        values_.insert(values_.end(), s.c_str(), s.c_str() + s.size() + 1);
        return at;
    }
    // Rewrites a u32 written earlier (a slot whose target is laid out later).
    void Patch32(uint32_t at, uint32_t v) {
        std::vector<uint8_t> bytes;
        Put32(bytes, v);
        std::memcpy(values_.data() + at, bytes.data(), 4);
    }

    std::vector<uint8_t> Finish(const std::string& rootName, uint32_t rootDescriptor) {
        uint32_t rootNameOffset = Name(rootName);
        std::vector<uint8_t> image = {'X', 'M', 'B', 'F', 0, 0, 0, 0};
        uint32_t pool = static_cast<uint32_t>(kHeader);
        uint32_t nodes = pool + static_cast<uint32_t>(strings_.size());
        uint32_t values = nodes + static_cast<uint32_t>(nodes_.size());
        for (uint32_t w : {pool, nodes, values, rootNameOffset, rootDescriptor})
            Put32(image, w);
        image.insert(image.end(), strings_.begin(), strings_.end());
        image.insert(image.end(), nodes_.begin(), nodes_.end());
        image.insert(image.end(), values_.begin(), values_.end());
        return image;
    }

  private:
    static constexpr size_t kHeader = 28;

    uint32_t Put(std::vector<uint8_t>& out, const void* v, size_t n) {
        uint32_t at = static_cast<uint32_t>(out.size());
        const auto* p = static_cast<const uint8_t*>(v);
        for (size_t i = 0; i < n; ++i)
            out.push_back(p[big_ ? n - 1 - i : i]);
        return at;
    }
    void Put32(std::vector<uint8_t>& out, uint32_t v) { Put(out, &v, 4); }

    bool big_;
    std::vector<uint8_t> strings_;
    std::vector<uint8_t> nodes_;
    std::vector<uint8_t> values_;
};

// The sample tree of the data-tree tests: one child of every kind. Its root ("Root", layout "RootType")
// holds, in order: Short SINT16 -5, Ratio FLOAT 2.9, Greeting STRING "hi", Missing STRING without a
// string, Ids UINT64[3] {1, 2^63, 2^64-1}, Shape VIRTUAL "ShapeBase" holding a "Circle" {Radius 1.5,
// Label "c"}, Nothing "Hollow" of value size 0 (child Inner SINT32), Big FLOAT 3*2^30, Negative FLOAT
// -2.7, Max UINT32 0xFFFFFFFF, Count UINT8 200, Flag BOOL 1, Signed SINT32 -7, Wide SINT64 -2, Precise
// DOUBLE 0.1, Word UINT16 65535, Tiny SINT8 -100, Names STRING[2] {"a", "bc"}, Points "Point"[2]
// {(1, 2), (3, 4)}, Shapes VIRTUAL[2] {Circle {2.5, "d"}, SINT32 5}.
inline std::vector<uint8_t> SampleXmbTree(bool bigEndian) {
    enum : uint32_t { Obj = 0, Bool = 1, S8 = 2, S16 = 3, S32 = 4, S64 = 5, U8 = 6, U16 = 7 };
    enum : uint32_t { U32 = 8, U64 = 9, F32 = 10, F64 = 11, Str = 12, Virt = 13 };
    XmbTestImage x(bigEndian);
    uint32_t dBool = x.Descriptor(Bool, 1, "BOOL"), dS8 = x.Descriptor(S8, 1, "SINT8");
    uint32_t dS16 = x.Descriptor(S16, 2, "SINT16"), dS32 = x.Descriptor(S32, 4, "SINT32");
    uint32_t dS64 = x.Descriptor(S64, 8, "SINT64"), dU8 = x.Descriptor(U8, 1, "UINT8");
    uint32_t dU16 = x.Descriptor(U16, 2, "UINT16"), dU32 = x.Descriptor(U32, 4, "UINT32");
    uint32_t dU64 = x.Descriptor(U64, 8, "UINT64"), dF32 = x.Descriptor(F32, 4, "FLOAT");
    uint32_t dF64 = x.Descriptor(F64, 8, "DOUBLE"), dStr = x.Descriptor(Str, 4, "STRING");
    uint32_t circle = x.Descriptor(Obj, 8, "Circle", {{"Radius", dF32}, {"Label", dStr}});
    uint32_t shapeBase = x.Descriptor(Virt, 8, "ShapeBase");
    uint32_t hollow = x.Descriptor(Obj, 0, "Hollow", {{"Inner", dS32}});
    uint32_t point = x.Descriptor(Obj, 8, "Point", {{"X", dF32}, {"Y", dF32}});

    x.U16(static_cast<uint16_t>(-5));
    x.F32(2.9f);
    uint32_t greeting = x.U32(0);
    x.U32(0xFFFFFFFFu);
    x.U32(3);
    uint32_t ids = x.U32(0);
    x.U32(circle);
    uint32_t shape = x.U32(0);
    x.F32(3221225472.0f);
    x.F32(-2.7f);
    x.U32(0xFFFFFFFFu);
    x.U8(200);
    x.U8(1);
    x.U32(static_cast<uint32_t>(-7));
    x.U64(static_cast<uint64_t>(-2));
    x.F64(0.1);
    x.U16(65535);
    x.U8(static_cast<uint8_t>(-100));
    x.U32(2);
    uint32_t names = x.U32(0);
    x.U32(2);
    uint32_t points = x.U32(0);
    x.U32(2);
    uint32_t shapes = x.U32(0);
    uint32_t rootSize = x.Here();

    x.Patch32(greeting, x.Text("hi"));
    x.Patch32(ids, x.U64(1));
    x.U64(0x8000000000000000ull);
    x.U64(~0ull);
    x.Patch32(shape, x.F32(1.5f));
    uint32_t label = x.U32(0);
    x.Patch32(label, x.Text("c"));
    uint32_t nameSlots = x.U32(0);
    x.U32(0);
    x.Patch32(names, nameSlots);
    x.Patch32(nameSlots, x.Text("a"));
    x.Patch32(nameSlots + 4, x.Text("bc"));
    x.Patch32(points, x.F32(1.0f));
    x.F32(2.0f);
    x.F32(3.0f);
    x.F32(4.0f);
    uint32_t pairs = x.U32(circle);
    x.U32(0);
    x.U32(dS32);
    x.U32(0);
    x.Patch32(shapes, pairs);
    x.Patch32(pairs + 4, x.F32(2.5f));
    uint32_t label2 = x.U32(0);
    x.Patch32(label2, x.Text("d"));
    x.Patch32(pairs + 12, x.U32(5));

    uint32_t root = x.Descriptor(
        Obj, rootSize, "RootType",
        {{"Short", dS16},     {"Ratio", dF32},       {"Greeting", dStr},      {"Missing", dStr},
         {"Ids", dU64, true}, {"Shape", shapeBase},  {"Nothing", hollow},     {"Big", dF32},
         {"Negative", dF32},  {"Max", dU32},         {"Count", dU8},          {"Flag", dBool},
         {"Signed", dS32},    {"Wide", dS64},        {"Precise", dF64},       {"Word", dU16},
         {"Tiny", dS8},       {"Names", dStr, true}, {"Points", point, true}, {"Shapes", shapeBase, true}});
    return x.Finish("Root", root);
}

}  // namespace zorva::test
