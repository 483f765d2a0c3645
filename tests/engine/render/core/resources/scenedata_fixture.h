// Scene-data records for the material, primitive, geometry and level-of-detail tests: bank records
// written by hand with the content tool's data-tree writer, record trees turned back into data trees (so
// that an export can be loaded again), and the library with a recording device and its record types.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "engine/render/core/records/typeregistry.h"
#include "tests/engine/render/core/records/record_fixture.h"
#include "tests/engine/render/core/resources/resource_fixture.h"

namespace scenetest {

using rectest::F32;
using rectest::RawFloats;
using rectest::Record;
using rectest::Scalar;
using rectest::U32;
using rectest::U64;
using rectest::Vector;

// Builds the input of scene-data tests as XmbTree nodes and supplies the fixture that loads it.
// Small helpers make named scalars and arrays, and the record builders nest them into records
// whose field names and order are spelled out by hand. A nested record is named after the parent
// field it fills before it goes into the parent's list. Images writes a finished tree into a
// binary image and returns a node over its bytes; InstanceToTree goes the other way, from a loaded
// record tree to a data tree that Images can write again. SceneDataTest prepares the type registry
// and holds images and resources until teardown.
inline XmbTree U8(const char* name, uint8_t v) {
    return Scalar(name, kXmbUInt8, v);
}
inline XmbTree U16(const char* name, uint16_t v) {
    return Scalar(name, kXmbUInt16, v);
}
// Takes the elements by value and moves each subtree into the array, so a caller that is done with
// its vector should pass it with std::move. An empty vector still gives an array node that carries
// the element layout, which is how the records below write a list without entries.
inline XmbTree Objects(const char* name, const char* layout, std::vector<XmbTree> elements) {
    XmbTree a = XmbTree::Array(name, kXmbObject, layout);
    for (XmbTree& e : elements)
        a.Add(std::move(e));
    return a;
}
// The cast to 64 bits converts the number and does not copy its bit pattern: -1 becomes a word of
// ones, while 1.5f would be stored as 1. Use this for integer element types and RawFloats for
// floats.
template <class T>
XmbTree Values(const char* name, uint32_t type, std::initializer_list<T> values) {
    XmbTree a = XmbTree::Array(name, type);
    for (T v : values)
        a.Add(Scalar("", type, static_cast<uint64_t>(v)));
    return a;
}

// A record tree as a data tree: records as OBJECT nodes, arrays of records and of values as arrays,
// VIRTUAL fields as VIRTUAL slots holding their value.
inline XmbTree InstanceToTree(const oxGfxTypeInstance& instance, const std::string& name) {
    // Leaves are handled first. What gets past this branch holds no value of its own and is walked
    // through its children or its fields.
    if (const oxGfxValue* value = instance.Value()) {
        const uint32_t id = value->TypeId();
        if (id >= kGfxTypeArrayOfBool) {
            // An array type's id lies 13 above the id of its element type, so the subtraction
            // gives the type that the array node and its scalars are written with.
            const uint32_t element = id - 13;
            XmbTree array = XmbTree::Array(name, element);
            const auto* bytes = static_cast<const uint8_t*>(value->GetData());
            // Height maps hold tens of thousands of values: grown one by one, the nodes were moved
            // again at every step of the vector's growth.
            array.children.reserve(value->GetCount());
            for (uint32_t i = 0; i < value->GetCount(); ++i) {
                // Scalar takes its value as a 64-bit word, so an element may be at most 8 bytes
                // wide. Elements lie GetElementSize() bytes apart: element 3 of a 2-byte array is
                // read from offset 6. The copy fills the first bytes of a zeroed word, which are
                // its low bits on a little-endian machine.
                uint64_t bits = 0;
                std::memcpy(&bits, bytes + size_t{i} * value->GetElementSize(), value->GetElementSize());
                array.Add(Scalar("", element, bits));
            }
            return array;
        }
        if (id == kGfxTypeString) {
            // A string value without data becomes an empty string, so the node exists either way.
            const char* text = static_cast<const char*>(value->GetData());
            return XmbTree::String(name, text ? text : "");
        }
        uint64_t bits = 0;
        if (value->GetData()) std::memcpy(&bits, value->GetData(), value->GetElementSize());
        // A value whose own type is VIRTUAL names no concrete type, so it is written as a signed
        // 32-bit integer. Other ids go through unchanged, which relies on the kGfxType and kXmb
        // numbers agreeing for scalars. A value without data is written as zero.
        return Scalar(name.c_str(), id == kGfxTypeVirtual ? kXmbSInt32 : id, bits);
    }
    if (instance.IsArray()) {
        XmbTree array = XmbTree::Array(name, kXmbObject, instance.ElementName());
        array.children.reserve(instance.Children().size());
        for (const oxGfxTypeInstance* element : instance.Children()) {
            XmbTree e = InstanceToTree(*element, "");
            // Whatever layout the recursive call gave the element is replaced by the array's
            // element name, so that the elements and their array node agree.
            e.layout = instance.ElementName();
            array.Add(std::move(e));
        }
        return array;
    }
    XmbTree record = XmbTree::Object(name, instance.Type()->Name());
    // The two lists are matched by index: the type's list tells how a field was declared, the
    // instance's list what this record holds in it.
    const std::vector<oxGfxFieldDesc>& declared = instance.Type()->Fields();
    const std::vector<oxGfxFieldDesc>& fields = instance.Fields();
    record.children.reserve(fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
        // In an instance's field list the type pointer leads to the child instance, hence the
        // downcast. A field without a child is left out of the tree, so the result can have fewer
        // fields than the record's type.
        const auto* child = static_cast<const oxGfxTypeInstance*>(fields[i].type);
        if (!child) continue;
        // Only the declaration tells that a field is VIRTUAL, because the instance's entry already
        // points at the value held. The index check covers a record with more fields than its type
        // declares; the surplus is written as plain fields.
        const bool isVirtual =
            i < declared.size() && declared[i].type && declared[i].type->Id() == kGfxTypeVirtual;
        if (isVirtual) {
            // The slot carries the field's name and wraps one unnamed child, which keeps its own
            // type. StaticParam builds its Value slot in the same shape.
            XmbTree slot;
            slot.name = fields[i].name;
            slot.type = kXmbVirtual;
            slot.layout = "VIRTUAL";
            slot.children.push_back(InstanceToTree(*child, ""));
            record.Add(std::move(slot));
        } else {
            record.Add(InstanceToTree(*child, fields[i].name));
        }
    }
    return record;
}

// Images kept alive for the nodes read from them.
class Images {
  public:
    // The bytes are stored in images_ before the node is made from them, because the node refers
    // to that buffer. Nodes must not be used after this object is gone. A tree that cannot be
    // written fails the test without ending it.
    oxXMBNode Root(const XmbTree& tree) {
        std::string error;
        std::vector<uint8_t>& bytes = images_.emplace_back();
        EXPECT_TRUE(WriteXmbImage(tree, false, &bytes, &error)) << error;
        return oxXMBNode::InitFromBuffer(bytes.data(), bytes.size());
    }
    // Takes ownership: the record is deleted as soon as its tree is built, so the caller must
    // neither use nor delete it afterwards. A null record fails the test and gives an empty node.
    oxXMBNode Root(const oxGfxTypeInstance* record) {
        EXPECT_NE(record, nullptr);
        if (!record) return oxXMBNode();
        XmbTree tree = InstanceToTree(*record, "Record");
        delete record;
        return Root(tree);
    }

  private:
    // Growing a deque at its end leaves the existing elements in place, so earlier buffers are
    // undisturbed when a test reads several images.
    std::deque<std::vector<uint8_t>> images_;
};

// The library with its record types, a recording device for the resources and the resource manager.
class SceneDataTest : public restest::ResourceTest {
  protected:
    // The base fixture is complete by now. The registry has to be initialised before the vector
    // types are registered in it.
    SceneDataTest() {
        oxGfxTypeRegistry::Init();
        oxGfxTypeRegistry::RegisterVectorTypes();
    }

    // Runs ahead of the base fixture's destructor, so the references are given back while the base
    // members still exist.
    ~SceneDataTest() override {
        for (oxGfxResource* resource : held)
            ReleaseGfxResource(resource);
    }

    // The cast is unchecked and relies on the manager creating the type that T::kType asks for. No
    // reference is added here; Held is for a resource that has to stay until the end of the test.
    template <class T>
    T* Create(const char* name, oxGfxHashcode context = kGfxDefaultContext) {
        return static_cast<T*>(manager->CreateNamedResource(restest::Name(name), context, T::kType));
    }
    // A resource the test holds, as a bank holds what it loaded: the loaders' own references come and go
    // above this one.
    template <class T>
    T* Held(const char* name) {
        // One AddRef goes with one entry in held, which the destructor releases once, so asking
        // twice for the same name stays balanced. A failed creation is reported and comes back as
        // null.
        T* resource = Create<T>(name);
        EXPECT_NE(resource, nullptr);
        if (resource) {
            resource->AddRef();
            held.push_back(resource);
        }
        return resource;
    }
    bool LogHas(const std::string& text) { return Log().find(text) != std::string::npos; }
    // The search resumes one character after the last hit, so overlapping matches count: "aa" is
    // found twice in "aaa".
    size_t LogCount(const std::string& text) {
        const std::string log = Log();
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    }

    Images images;
    std::vector<oxGfxResource*> held;
};

// ---- Records ----------------------------------------------------------------------------------------------

inline XmbTree RecVec4(const char* name, float x, float y, float z, float w) {
    return Vector(name, RawFloats("Value", {x, y, z, w}), "oxGfxVec4");
}
inline XmbTree RecVec3(const char* name, float x, float y, float z) {
    return Vector(name, RawFloats("Value", {x, y, z}), "oxGfxVec3");
}

// A texture entry naming a texture under a sampler, with the default filters and addressing.
inline XmbTree TextureEntry(uint64_t texture, uint64_t sampler) {
    return Record("oxGfxTextureEntry",
                  {U64("Texture", texture), U64("Sampler", sampler), U32("SamplerOffset", 0), U32("TileU", 0),
                   U32("TileV", 0), U32("TileW", 0), U32("MinFilter", 1), U32("MagFilter", 1),
                   U32("MipFilter", 1), U32("AnisotropicMode", 0)});
}

// The pairs keep the caller's order, and duplicate names are written as separate entries. The
// record's own Hashcode is written as 0 whatever the values are.
inline XmbTree SpecRecord(std::vector<std::pair<uint64_t, int32_t>> values) {
    std::vector<XmbTree> entries;
    for (auto [name, value] : values)
        entries.push_back(
            Record("oxGfxShaderSpec::Entry",
                   {U64("Name", name), XmbTree::String("NameDebug", ""), rectest::S32("Value", value)}));
    XmbTree spec =
        Record("oxGfxShaderSpec",
               {U64("Hashcode", 0), Objects("Specs", "oxGfxShaderSpec::Entry", std::move(entries))});
    spec.name = "ShaderSpecs";
    return spec;
}

// A static parameter: type 0 float, 1 integer, 3 vector, 4 resource name, anything else a plain word.
inline XmbTree StaticParam(uint32_t type, uint64_t name, std::vector<float> v, uint64_t link = 0) {
    XmbTree slot;
    slot.name = "Value";
    slot.type = kXmbVirtual;
    slot.layout = "VIRTUAL";
    // Type 2 and the types above 4 share the float branch: the slot gets the first number of v, or
    // 0 when v is empty.
    if (type == 0 || type == 2 || type > 4) {
        slot.children.push_back(F32("", v.empty() ? 0.0f : v[0]));
    } else if (type == 1) {
        // The fraction is cut off, so 2.9f is stored as 2.
        slot.children.push_back(rectest::S32("", v.empty() ? 0 : static_cast<int32_t>(v[0])));
    } else if (type == 3) {
        // Reads v[0] to v[3] without a check, so type 3 needs at least four numbers.
        XmbTree vec = XmbTree::Object("", "oxGfxVec4");
        vec.Add(RawFloats("Value", {v[0], v[1], v[2], v[3]}));
        slot.children.push_back(std::move(vec));
    } else {
        // This is the one branch that uses link, and it ignores v. The word sits in a record of
        // its own, not directly in the slot.
        XmbTree text = XmbTree::Object("", "oxGfxMaterial::StaticParam::String");
        text.Add(U64("Value", link));
        slot.children.push_back(std::move(text));
    }
    return Record("oxGfxMaterial::StaticParam",
                  {U32("Type", type), U64("Name", name), XmbTree::String("NameDebug", ""), std::move(slot)});
}

// The state fields of a material record, in record order.
struct MaterialStates {
    // MaterialRecord writes these members by name, so a new state needs a member here and a line
    // there. A test sets the states it is about and leaves the rest at their defaults.
    uint8_t zTest = 1, zWrite = 1, alphaSource = 0, alphaBlend = 0, cullMode = 2, fillMode = 2, alphaTest = 0,
            matrixParam = 0, isSorted = 0, alphaRef = 0, srcBlend = 4, destBlend = 5, blendOp = 0;
};

// One hash fills both Name and MaterialName. Lists that are left out become empty arrays, so their
// fields are still present in the record. MaterialParams holds four different numbers, which lets
// a comparison catch swapped components.
inline XmbTree MaterialRecord(uint64_t name, uint64_t shader, const MaterialStates& s,
                              std::vector<XmbTree> textures = {}, std::vector<XmbTree> statics = {},
                              std::vector<std::pair<uint64_t, int32_t>> specs = {}) {
    return Record("oxGfxMaterial", {U32("FourCC", MemoryOrderFourCC("MAT ")),
                                    U64("Name", name),
                                    SpecRecord(std::move(specs)),
                                    RecVec4("Ambient", 0, 0, 0, 0),
                                    RecVec4("Diffuse", 0.5f, 0.25f, 1, 1),
                                    RecVec4("Emissive", 0, 0, 0, 1),
                                    RecVec4("MaterialParams", 1, 2, 3, 4),
                                    U64("ShaderName", shader),
                                    U64("MaterialName", name),
                                    U8("ZTest", s.zTest),
                                    U8("ZWrite", s.zWrite),
                                    U8("AlphaSource", s.alphaSource),
                                    U8("AlphaBlend", s.alphaBlend),
                                    U8("CullMode", s.cullMode),
                                    U8("FillMode", s.fillMode),
                                    U8("AlphaTest", s.alphaTest),
                                    U8("MatrixParam", s.matrixParam),
                                    U8("IsSorted", s.isSorted),
                                    U8("AlphaRef", s.alphaRef),
                                    U8("SrcBlend", s.srcBlend),
                                    U8("DestBlend", s.destBlend),
                                    U8("BlendOp", s.blendOp),
                                    Objects("Textures", "oxGfxTextureEntry", std::move(textures)),
                                    Objects("Statics", "oxGfxMaterial::StaticParam", std::move(statics))});
}

// A vertex element word's record.
inline XmbTree Element(uint8_t type, uint8_t usage, uint8_t usageIndex, uint32_t offset) {
    return Record("oxGfxVertexElement", {U8("Type", type), U8("Method", 0), U8("Usage", usage),
                                         U8("UsageIndex", usageIndex), U32("Offset", offset)});
}

// A vertex buffer of `length` zero bytes with one block per layout.
inline XmbTree VertexBufferRecord(uint64_t name, uint32_t length, std::vector<std::vector<XmbTree>> layouts,
                                  uint32_t stride = 12) {
    // Every block starts at byte 0 and has the same stride, so several layouts describe the same
    // bytes in different ways, not consecutive ranges. With the default stride of 12, a length of
    // 36 has room for three vertices.
    std::vector<XmbTree> blocks;
    for (std::vector<XmbTree>& layout : layouts) {
        XmbTree stream =
            Record("oxGfxStream", {Objects("Elements", "oxGfxVertexElement", std::move(layout))});
        stream.name = "Stream";
        blocks.push_back(Record("oxGfxVertexBuffer::oxGfxVertexBlock",
                                {U32("OffsetInBytes", 0), U32("Stride", stride), std::move(stream)}));
    }
    // Each byte becomes a node of its own, so length is best kept small. Length and Data come from
    // the same number and therefore agree.
    XmbTree data = XmbTree::Array("Data", kXmbUInt8);
    for (uint32_t i = 0; i < length; ++i)
        data.Add(Scalar("", kXmbUInt8, 0));
    return Record(
        "oxGfxVertexBuffer",
        {U32("FourCC", MemoryOrderFourCC("VB  ")), U64("Name", name), U32("Usage", 8), U32("Pool", 1),
         U32("Length", length),
         Objects("BlockArray", "oxGfxVertexBuffer::oxGfxVertexBlock", std::move(blocks)), std::move(data)});
}

// The defaults give one primitive over indices 0 to 2 in block 0. With withStream off, the Streams
// array is empty and vertexBuffer and blockIndex are not written at all.
struct PrimitiveFields {
    uint32_t type = 3, count = 1, minIndex = 0, maxIndex = 2, offset = 0, sortIndex = 7;
    float radius = 2;
    uint64_t vertexBuffer = 0;
    uint32_t blockIndex = 0;
    std::vector<uint32_t> bones;
    std::vector<XmbTree> textures;
    bool withStream = true;
};

// The tag is a parameter so that a test can write a record with a foreign FourCC while its other
// fields stay as they are.
inline XmbTree PrimitiveRecord(const PrimitiveFields& f, uint32_t fourcc = MemoryOrderFourCC("PRIM")) {
    std::vector<XmbTree> streams;
    if (f.withStream)
        streams.push_back(Record(
            "oxGfxPrimitive::Stream",
            {U64("VertexBuffer", f.vertexBuffer), U32("StreamIndex", 0), U32("BlockIndex", f.blockIndex)}));
    XmbTree bones = XmbTree::Array("BoneMap", kXmbUInt32);
    for (uint32_t b : f.bones)
        bones.Add(Scalar("", kXmbUInt32, b));
    // The progressive data is present but its collapse list is empty.
    XmbTree pdata = Record("oxGfxPrimitive::Progressive",
                           {Objects("EdgesCollapse", "oxGfxPrimitive::Progressive::CollapseFace", {})});
    pdata.name = "PData";
    XmbTree record = Record(
        "oxGfxPrimitive",
        {U32("FourCC", fourcc), U32("Type", f.type), U32("PrimitiveCount", f.count),
         U32("MinIndex", f.minIndex), U32("MaxIndex", f.maxIndex), U32("Offset", f.offset),
         U32("SortIndex", f.sortIndex), F32("SphereRadius", f.radius), RecVec3("SphereCenter", 1, 2, 3),
         Objects("Streams", "oxGfxPrimitive::Stream", std::move(streams)), std::move(bones),
         Objects("Textures", "oxGfxTextureEntry", f.textures), std::move(pdata)});
    // SubGeometry adds the primitive as it stands, so the field name has to be set here.
    record.name = "Primitive";
    return record;
}

// The indices go into Data16, matching Is16Bits, and Data32 stays an empty array. Length counts
// bytes: three indices give 6.
inline XmbTree IndexBufferRecord(uint64_t name, std::vector<uint16_t> indices) {
    XmbTree data16 = XmbTree::Array("Data16", kXmbUInt16);
    for (uint16_t i : indices)
        data16.Add(Scalar("", kXmbUInt16, i));
    XmbTree record =
        Record("oxGfxIndexBuffer", {U32("FourCC", MemoryOrderFourCC("IB  ")), U64("Name", name),
                                    U32("Usage", 8), Scalar("Is16Bits", kXmbBool, 1), U32("Pool", 1),
                                    U32("Length", static_cast<uint32_t>(indices.size() * 2)),
                                    XmbTree::Array("Data32", kXmbUInt32), std::move(data16)});
    record.name = "IndexBuffer";
    return record;
}

inline XmbTree SubGeometry(uint64_t material, XmbTree primitive) {
    return Record("oxGfxGeometry::oxGfxSubGeometry", {U64("Material", material), std::move(primitive)});
}

// The indices node must already carry its field name, as the result of IndexBufferRecord does. The
// sphere is fixed, and its radius of 5 differs from a primitive's default of 2, so a test can tell
// which one was read.
inline XmbTree GeometryRecord(uint64_t name, std::vector<XmbTree> parts, XmbTree indices,
                              uint32_t fourcc = MemoryOrderFourCC("GEOM")) {
    return Record("oxGfxGeometry",
                  {U32("FourCC", fourcc), U64("Name", name),
                   Objects("SubGeometries", "oxGfxGeometry::oxGfxSubGeometry", std::move(parts)),
                   std::move(indices), F32("SphereRadius", 5), RecVec3("SphereCenter", 1, 1, 1)});
}

// The count is written as given and not taken from levels, so a test can make the two disagree,
// for example 3 announced with two levels present. The levels keep the caller's order and are not
// sorted by distance.
inline XmbTree LodRecord(uint64_t name, uint32_t nbLods, std::vector<std::pair<uint64_t, float>> levels) {
    std::vector<XmbTree> elements;
    for (auto [geometry, distance] : levels)
        elements.push_back(
            Record("oxGfxGenericLod::Lod", {U64("Geometry", geometry), F32("PopDistance", distance)}));
    return Record("oxGfxGenericLod",
                  {U32("FourCC", MemoryOrderFourCC("GLOD")), U64("Name", name), U32("NbLods", nbLods),
                   Objects("ArrayOfLod", "oxGfxGenericLod::Lod", std::move(elements))});
}

}  // namespace scenetest
