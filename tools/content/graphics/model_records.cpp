// The model import's records: an imported model as the banks' graphics records (textures, materials,
// vertex buffers, geometries, levels of detail, skeleton, the placeable group and clips) in the content
// tool's JSON form, and the dump of a model.
#include "tools/content/graphics/model_import_parts.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "tools/content/animation/clip_builder.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/tool_files.h"

namespace zorva::tools::model_parts {
namespace {

// The longest result is 18 characters and a terminator, so 24 bytes hold it. Leading zeros are
// kept, so 0x2A becomes 0x000000000000002A.
std::string Hex(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(v));
    return text;
}

JsonValue Num(double v) {
    // Whole numbers exactly (ids, counts), others to the nine digits that bring a float back.
    char text[40];
    // Below 1e15 a double holds whole numbers exactly, so "%.0f" loses nothing. Larger ones drop
    // to nine digits, which is why 64-bit names go through Hex and not through here. As an
    // example, the float 0.1 is written as 0.100000001.
    if (v == std::floor(v) && std::fabs(v) < 1e15)
        std::snprintf(text, sizeof text, "%.0f", v);
    else
        std::snprintf(text, sizeof text, "%.9g", v);
    return JsonValue::Number(text);
}

// The name has to be the first member added to any named form in this group of helpers: Virtual
// blanks it by position.
JsonValue Field(const char* name, const char* type, JsonValue value) {
    JsonValue f = JsonValue::Object();
    f.Add("name", JsonValue::String(name));
    f.Add("type", JsonValue::String(type));
    f.Add("value", std::move(value));
    return f;
}
// The parameter is 64 bits wide so that container sizes can be passed without a cast. A value in
// the 32-bit range goes through the double unchanged.
JsonValue U32(const char* name, uint64_t v) {
    return Field(name, "UINT32", Num(static_cast<double>(v)));
}
// Written as hex text, since a double has 53 bits of precision and a 64-bit name hash passed as a
// number would lose its low bits.
JsonValue U64(const char* name, uint64_t v) {
    return Field(name, "UINT64", JsonValue::String(Hex(v)));
}
// A structure with named children. The children are written in the order given, and callers list
// them in the record's field order.
JsonValue Object(const char* name, const char* type, std::vector<JsonValue> children) {
    JsonValue o = JsonValue::Object();
    o.Add("name", JsonValue::String(name));
    o.Add("type", JsonValue::String(type));
    JsonValue list = JsonValue::Array();
    list.items = std::move(children);
    o.Add("children", std::move(list));
    return o;
}
// The values are bare numbers or strings for simple types and Element objects for structures. The
// optional fields describe the members of one element, so that an array with no values can still
// show its element's shape; the key is left out when none are given.
JsonValue Array(const char* name, const char* type, std::vector<JsonValue> values,
                std::vector<JsonValue> fields = {}) {
    JsonValue o = JsonValue::Object();
    o.Add("name", JsonValue::String(name));
    o.Add("type", JsonValue::String(type));
    o.Add("array", JsonValue::Bool(true));
    JsonValue list = JsonValue::Array();
    list.items = std::move(values);
    o.Add("values", std::move(list));
    if (!fields.empty()) {
        JsonValue f = JsonValue::Array();
        f.items = std::move(fields);
        o.Add("fields", std::move(f));
    }
    return o;
}
// An array item of structure type has children but no name or type of its own: the enclosing Array
// states the type once for all its items.
JsonValue Element(std::vector<JsonValue> children) {
    JsonValue e = JsonValue::Object();
    JsonValue list = JsonValue::Array();
    list.items = std::move(children);
    e.Add("children", std::move(list));
    return e;
}
// Wraps a typed object in a slot whose concrete type is told by the value itself. The slot carries
// the field's name and the inner object keeps its own type and children.
JsonValue Virtual(const char* name, JsonValue value) {
    JsonValue o = JsonValue::Object();
    o.Add("name", JsonValue::String(name));
    o.Add("type", JsonValue::String("VIRTUAL"));
    // The inner name is blanked in place, which needs a value whose first member is its name, as
    // Object builds it. A form from Element would have its children overwritten here.
    value.members[0].value = JsonValue::String("");
    o.Add("value", std::move(value));
    return o;
}
JsonValue Floats(const char* name, const float* v, size_t n) {
    std::vector<JsonValue> values;
    for (size_t i = 0; i < n; ++i)
        values.push_back(Num(v[i]));
    return Array(name, "FLOAT", std::move(values));
}
JsonValue Vec(const char* name, const char* type, const float* v, size_t n) {
    return Object(name, type, {Floats("Value", v, n)});
}

// The order of this list matters twice: it is the field order of the record, and TextureEntry
// replaces items by their position. Insert or move a field and the indices there must change with
// it. With zero names it also serves as the element shape of texture arrays.
std::vector<JsonValue> TextureEntryFields(uint32_t filter) {
    return {U64("Texture", 0),        U64("Sampler", 0),        U32("SamplerOffset", 0),
            U32("TileU", 0),          U32("TileV", 0),          U32("TileW", 0),
            U32("MinFilter", filter), U32("MagFilter", filter), U32("MipFilter", filter),
            U32("AnisotropicMode", 0)};
}

JsonValue TextureEntry(uint64_t texture, const char* sampler) {
    std::vector<JsonValue> f = TextureEntryFields(2);
    // Positions 0 and 1 are the two names and 3 to 5 the tiling flags; position 2, SamplerOffset,
    // keeps its 0, and the three filters keep the 2 passed above.
    f[0] = U64("Texture", texture);
    f[1] = U64("Sampler", RenderName(sampler));
    f[3] = U32("TileU", 1);
    f[4] = U32("TileV", 1);
    f[5] = U32("TileW", 1);
    return Element(std::move(f));
}

// Wraps a record tree as one manifest entry. CheckEntry later finds it by the keys "name" and
// "tree"; texture and clip entries are put together by hand in BuildModelOutput because they carry
// another key in place of "tree".
JsonValue Entry(const std::string& name, JsonValue tree) {
    JsonValue e = JsonValue::Object();
    e.Add("name", JsonValue::String(name));
    JsonValue codes = JsonValue::Array();
    codes.items = {Num(0), Num(0)};
    e.Add("codes", std::move(codes));
    e.Add("tree", std::move(tree));
    return e;
}

// Record names are hashed from the file part alone, so "Data\Build\Meshes\TREE_0" gives "TREE_0".
// Without a backslash rfind returns npos, and npos + 1 wraps to 0, which returns the whole text.
std::string LastPart(const std::string& path) {
    return path.substr(path.rfind('\\') + 1);
}

// The option is stored both as its hash and as plain text, from the same string, so the two cannot
// drift apart.
JsonValue SpecEntry(const char* option, int32_t value) {
    return Element({U64("Name", RenderName(option)), Field("NameDebug", "STRING", JsonValue::String(option)),
                    Field("Value", "SINT32", Num(value))});
}

// The textures argument holds name hashes in the order of the model's textures, and the material's
// map indices point into it. A negative index means the material has no such map.
JsonValue MaterialRecord(const ModelMaterial& m, bool skinned, uint64_t name,
                         const std::vector<uint64_t>& textures) {
    std::vector<JsonValue> specs;
    std::vector<JsonValue> entries;
    if (m.colourMap >= 0) {
        // The shader option and the texture entry are added together: the option turns the
        // sampling on and the entry supplies the picture for the named sampler. Adding one without
        // the other would leave the record inconsistent.
        specs.push_back(SpecEntry("useColorMap", 1));
        entries.push_back(TextureEntry(textures[static_cast<size_t>(m.colourMap)], "ColorMap"));
    }
    if (m.normalMap >= 0) {
        specs.push_back(SpecEntry("useNormalMap", 1));
        entries.push_back(TextureEntry(textures[static_cast<size_t>(m.normalMap)], "NormalMap"));
    }
    // Skinning is decided by the mesh and not by the material, hence the parameter. The caller
    // asks for separate records when skinned and static meshes share a material.
    if (skinned) specs.push_back(SpecEntry("useSkinning", 1));
    const float zero[4] = {0, 0, 0, 0}, black[4] = {0, 0, 0, 1};
    auto u8 = [](const char* n, uint32_t v) { return Field(n, "UINT8", Num(v)); };
    return Object(
        "Record", "oxGfxMaterial",
        {U32("FourCC", 542392653),
         U64("Name", name),
         Object(
             "ShaderSpecs", "oxGfxShaderSpec",
             {U64("Hashcode", 0), Array("Specs", "oxGfxShaderSpec::Entry", std::move(specs),
                                        {U64("Name", 0), Field("NameDebug", "STRING", JsonValue::String("")),
                                         Field("Value", "SINT32", Num(0))})}),
         Vec("Ambient", "oxGfxVec4", zero, 4),
         Vec("Diffuse", "oxGfxVec4", m.diffuse, 4),
         Vec("Emissive", "oxGfxVec4", black, 4),
         Vec("MaterialParams", "oxGfxVec4", zero, 4),
         U64("ShaderName", RenderName("VEXO_Gouraud")),
         U64("MaterialName", name),
         u8("ZTest", 1),
         u8("ZWrite", 1),
         u8("AlphaSource", 0),
         u8("AlphaBlend", 0),
         u8("CullMode", 0),
         u8("FillMode", 2),
         u8("AlphaTest", 0),
         u8("MatrixParam", 0),
         u8("IsSorted", 0),
         u8("AlphaRef", 0),
         u8("SrcBlend", 4),
         u8("DestBlend", 5),
         u8("BlendOp", 0),
         Array("Textures", "oxGfxTextureEntry", std::move(entries), TextureEntryFields(0)),
         Array("Statics", "oxGfxMaterial::StaticParam", {},
               {U32("Type", 0), U64("Name", 0), Field("NameDebug", "STRING", JsonValue::String("")), [] {
                    // Built by hand because Virtual expects a complete named object. This slot is
                    // part of the element shape of an empty array, so it needs a "layout" mark and
                    // an inner form with just a type and a value.
                    JsonValue v = JsonValue::Object();
                    v.Add("name", JsonValue::String("Value"));
                    v.Add("type", JsonValue::String("VIRTUAL"));
                    v.Add("layout", JsonValue::String("VIRTUAL"));
                    JsonValue inner = JsonValue::Object();
                    inner.Add("type", JsonValue::String("FLOAT"));
                    inner.Add("value", Num(0));
                    v.Add("value", std::move(inner));
                    return v;
                }()})});
}

// The vertex layout of a mesh: element words (type, usage, offset) in the order the bytes are written.
struct Element3 {
    uint32_t type, usage, offset;
};

// Gives the offsets and the stride for the bytes that VertexBytes writes, so both functions must
// test the same flags in the same order. With everything present the offsets are 0, 12, 24, 36, 44
// and 48 and the stride is 64; a static mesh with texture coordinates and no tangents has a stride
// of 32.
std::vector<Element3> Layout(const ModelMesh& mesh, uint32_t* stride) {
    std::vector<Element3> e;
    uint32_t at = 0;
    auto add = [&](uint32_t type, uint32_t usage, uint32_t bytes) {
        // The offset is taken before the running total moves on, so each element starts where the
        // previous one ended and the final total is the stride.
        e.push_back({type, usage, at});
        at += bytes;
    };
    add(2, 0, 12);  // position, FLOAT3
    add(2, 3, 12);  // normal
    if (mesh.hasTangents) add(2, 6, 12);
    if (mesh.hasUv) add(1, 5, 8);  // FLOAT2 texture coordinates
    if (mesh.skinned) {
        add(6, 2, 4);   // UBYTE4 palette slots
        add(3, 1, 16);  // FLOAT4 weights
    }
    *stride = at;
    return e;
}

// Stored vertex bytes: each element's units big-endian (floats as 4-byte units, the four slot bytes as one).
void PutUnit(std::vector<uint8_t>& out, const void* memory) {
    // Reads four bytes from the given address and emits them last to first, which yields
    // big-endian units on a little-endian host. The float 1.0 lies in memory as 00 00 80 3F and is
    // written as 3F 80 00 00.
    const auto* b = static_cast<const uint8_t*>(memory);
    for (int i = 3; i >= 0; --i)
        out.push_back(b[i]);
}

// The result is the vertex count times the stride from Layout, with no padding. A new or reordered
// attribute has to be changed in both places, or readers would take the wrong bytes at each
// offset.
std::vector<uint8_t> VertexBytes(const ModelMesh& mesh) {
    std::vector<uint8_t> out;
    for (const ModelVertex& v : mesh.vertices) {
        for (float f : v.position)
            PutUnit(out, &f);
        for (float f : v.normal)
            PutUnit(out, &f);
        if (mesh.hasTangents)
            for (float f : v.tangent)
                PutUnit(out, &f);
        if (mesh.hasUv)
            for (float f : v.uv)
                PutUnit(out, &f);
        if (mesh.skinned) {
            // The four slot bytes go through the same reversal as a float, so slots 0, 1, 2, 3 are
            // stored as 3, 2, 1, 0. The weights that follow are separate units and keep their
            // order.
            PutUnit(out, v.bones);
            for (float f : v.weights)
                PutUnit(out, &f);
        }
    }
    return out;
}

// One block at offset 0 describes the whole buffer, with all attributes interleaved in a single
// stream. The stride and element list come from Layout and the data from VertexBytes, with one
// JSON number per stored byte.
JsonValue VertexBufferRecord(const ModelMesh& mesh, uint64_t name) {
    uint32_t stride = 0;
    const std::vector<Element3> layout = Layout(mesh, &stride);
    std::vector<JsonValue> elements;
    auto u8 = [](const char* n, uint32_t v) { return Field(n, "UINT8", Num(v)); };
    for (const Element3& e : layout)
        elements.push_back(Element({u8("Type", e.type), u8("Method", 0), u8("Usage", e.usage),
                                    u8("UsageIndex", 0), U32("Offset", e.offset)}));
    const std::vector<uint8_t> bytes = VertexBytes(mesh);
    std::vector<JsonValue> data;
    data.reserve(bytes.size());
    for (uint8_t b : bytes)
        data.push_back(Num(b));
    return Object("Record", "oxGfxVertexBuffer",
                  {U32("FourCC", 538985046), U64("Name", name), U32("Usage", 8), U32("Pool", 1),
                   U32("Length", bytes.size()),
                   Array("BlockArray", "oxGfxVertexBuffer::oxGfxVertexBlock",
                         {Element({U32("OffsetInBytes", 0), U32("Stride", stride),
                                   Object("Stream", "oxGfxStream",
                                          {Array("Elements", "oxGfxVertexElement", std::move(elements))})})}),
                   Array("Data", "UINT8", std::move(data))});
}

// Builds one geometry with one sub-geometry and one primitive that spans the whole mesh. The
// vertex buffer is a record of its own, referred to by name, while the index buffer is embedded
// here under the name it is given.
JsonValue GeometryRecord(const ModelMesh& mesh, uint64_t name, uint64_t material, uint64_t vertexBuffer,
                         uint64_t indexBuffer) {
    std::vector<JsonValue> palette, indices;
    // The palette maps the slot numbers stored in the vertices to node indices of the skeleton.
    // With a palette of 4, 9, a vertex slot of 1 means node 9.
    for (uint32_t b : mesh.palette)
        palette.push_back(Num(b));
    for (uint32_t i : mesh.indices)
        indices.push_back(Num(i));
    auto u16 = [](const char* n, uint32_t v) { return Field(n, "UINT16", Num(v)); };
    // These fields are just the element shape of the empty EdgesCollapse array below; no collapse
    // steps are written.
    std::vector<JsonValue> collapseFields = {
        Array("IndexChanges", "UINT16", {}), u16("CollapseToIndex", 0),    u16("SplitToIndex", 0),
        u16("NumIndicesToLose", 0),          u16("NumIndicesToChange", 0), Field("Error", "FLOAT", Num(0))};
    // MaxIndex subtracts one from the vertex count, so the mesh must have at least one vertex or
    // the unsigned value wraps. BuildModelOutput rejects empty meshes before it calls this.
    JsonValue primitive = Object(
        "Primitive", "oxGfxPrimitive",
        {U32("FourCC", 1296650832), U32("Type", 3), U32("PrimitiveCount", mesh.indices.size() / 3),
         U32("MinIndex", 0), U32("MaxIndex", mesh.vertices.size() - 1), U32("Offset", 0), U32("SortIndex", 0),
         Field("SphereRadius", "FLOAT", Num(mesh.radius)), Vec("SphereCenter", "oxGfxVec3", mesh.centre, 3),
         Array("Streams", "oxGfxPrimitive::Stream",
               {Element({U64("VertexBuffer", vertexBuffer), U32("StreamIndex", 0), U32("BlockIndex", 0)})}),
         Array("BoneMap", "UINT32", std::move(palette)),
         Array("Textures", "oxGfxTextureEntry", {}, TextureEntryFields(1)),
         Object("PData", "oxGfxPrimitive::Progressive",
                {Array("EdgesCollapse", "oxGfxPrimitive::Progressive::CollapseFace", {},
                       std::move(collapseFields))})});
    // The index buffer's length is in bytes, two for each index: 12 triangles have 36 indices and
    // a length of 72. The indices must fit 16 bits, which the vertex limit in BuildModelOutput
    // ensures. Sphere radius and centre repeat the primitive's, since that one primitive is the
    // whole geometry.
    return Object(
        "Record", "oxGfxGeometry",
        {U32("FourCC", 1297040711), U64("Name", name),
         Array("SubGeometries", "oxGfxGeometry::oxGfxSubGeometry",
               {Element({U64("Material", material), std::move(primitive)})}),
         Object("IndexBuffer", "oxGfxIndexBuffer",
                {U32("FourCC", 538985033), U64("Name", indexBuffer), U32("Usage", 8),
                 Field("Is16Bits", "BOOL", Num(1)), U32("Pool", 1), U32("Length", 2 * mesh.indices.size()),
                 Array("Data32", "UINT32", {}), Array("Data16", "UINT16", std::move(indices))}),
         Field("SphereRadius", "FLOAT", Num(mesh.radius)), Vec("SphereCenter", "oxGfxVec3", mesh.centre, 3)});
}

// A single level whose pop distance is very large, so the one geometry serves at all ordinary
// distances. Instances refer to this record's name and not to the geometry's.
JsonValue LodRecord(uint64_t name, uint64_t geometry) {
    return Object(
        "Record", "oxGfxGenericLod",
        {U32("FourCC", 1146047559), U64("Name", name), U32("NbLods", 1),
         Array("ArrayOfLod", "oxGfxGenericLod::Lod",
               {Element({U64("Geometry", geometry), Field("PopDistance", "FLOAT", Num(1000000.0))})})});
}

// Recurses through the child lists that BuildModelOutput prepares. It ends because a child's index
// is checked there to be greater than its parent's, so no node can be its own ancestor.
JsonValue NodeRecord(const ImportedModel& model, size_t index,
                     const std::vector<std::vector<size_t>>& children) {
    const uint64_t name = RenderName(model.nodes[index].name);
    std::vector<JsonValue> kids;
    for (size_t c : children[index])
        kids.push_back(Element({Virtual("Node", NodeRecord(model, c, children))}));
    // The object's name is left empty because the result is placed in a Virtual slot, which
    // carries the field name. NodeName holds the hash that instances use to find their node.
    return Object("", "oxGfxNode",
                  {U32("FourCC", 1162104654), U64("Name", name), U64("NodeName", name),
                   Vec("LTM", "oxGfxMat4", model.nodes[index].local, 16),
                   Array("Childreen", "oxGfxNode::Child", std::move(kids))});
}

// The game names a bone by the low word of its name's bone hash: byte i of the name, case kept, added
// modulo 256 to byte lane i mod 4.
uint32_t BoneNameId(const std::string& name) {
    // For "Spine" the fifth letter wraps to lane 0: 0x53 + 0x65 = 0xB8, and the other lanes hold
    // 0x70, 0x69 and 0x6E, giving 0x6E6970B8. An empty name gives 0.
    uint8_t lanes[4] = {};
    for (size_t i = 0; i < name.size(); ++i)
        lanes[i & 3] = static_cast<uint8_t>(lanes[i & 3] + static_cast<uint8_t>(name[i]));
    return uint32_t{lanes[3]} << 24 | uint32_t{lanes[2]} << 16 | uint32_t{lanes[1]} << 8 | lanes[0];
}

// Each node's bone id: its name's, so that data naming bones finds them; when two names give one id (or
// one gives 0) the skeleton falls back to numbering its bones from 1.
std::vector<uint32_t> BoneIds(const ImportedModel& model) {
    // The skeleton and the clips each call this for themselves. They agree because the result
    // depends on nothing but the order and names of the nodes.
    std::vector<uint32_t> ids;
    std::set<uint32_t> seen;
    for (const ModelNode& n : model.nodes) {
        const uint32_t id = BoneNameId(n.name);
        if (id == 0 || !seen.insert(id).second) {
            // The ids gathered so far are thrown away, so a skeleton has either name ids
            // throughout or plain numbers throughout. A mix could make a number collide with a
            // name's id.
            ids.clear();
            for (size_t i = 0; i < model.nodes.size(); ++i)
                ids.push_back(static_cast<uint32_t>(i + 1));
            return ids;
        }
        ids.push_back(id);
    }
    return ids;
}

// The arrays use two different orders. Parents, bind pose and inverse matrices follow the node
// order; SortedIDs, IDRedirs and Hashcodes follow ascending bone id, and IDRedirs leads from a
// sorted position back to the node.
JsonValue SkeletonRecord(const ImportedModel& model, uint64_t name) {
    std::vector<JsonValue> parents, ids, redirs, hashes, pose, inverse;
    const std::vector<uint32_t> boneIds = BoneIds(model);
    std::vector<size_t> order(model.nodes.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // With ids 30, 10, 20 the order becomes 1, 2, 0, so SortedIDs is 10, 20, 30 and IDRedirs is 1,
    // 2, 0. BoneIds returns no duplicates, so the unstable sort still has one possible result.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return boneIds[a] < boneIds[b]; });
    for (size_t i = 0; i < model.nodes.size(); ++i) {
        const ModelNode& n = model.nodes[i];
        parents.push_back(Num(n.parent));
        ids.push_back(Num(static_cast<double>(boneIds[order[i]])));
        redirs.push_back(Num(static_cast<double>(order[i])));
        // The name pairs follow the sorted ids, as the ids' bone indices do.
        hashes.push_back(JsonValue::String(Hex(RenderName(model.nodes[order[i]].name))));
        // Scale and translation are padded to four floats because the bind pose is a flat list of
        // four-float vectors, three to a bone: rotation, scale, translation. The pose of node i
        // starts at item 3 * i, so the three pushes below must stay together and in this order.
        const float scale[4] = {n.scale[0], n.scale[1], n.scale[2], 0};
        const float translation[4] = {n.translation[0], n.translation[1], n.translation[2], 0};
        pose.push_back(Element({Floats("Value", n.rotation, 4)}));
        pose.push_back(Element({Floats("Value", scale, 4)}));
        pose.push_back(Element({Floats("Value", translation, 4)}));
        inverse.push_back(Element({Floats("Value", n.inverseBind, 16)}));
    }
    // The inverse bind pose is written as full matrices. The array for the vector form stays empty
    // and gives just its element shape.
    return Object(
        "Record", "oxGfxSkeleton",
        {U32("FourCC", 1279609683), U64("Name", name),
         Field("NbBones", "UINT16", Num(static_cast<double>(model.nodes.size()))),
         // Children take their parents' scale, as the file's matrices compose.
         Field("Flags", "UINT16", Num(4)), Array("Parents", "SINT32", std::move(parents)),
         Array("SortedIDs", "UINT32", std::move(ids)), Array("IDRedirs", "UINT32", std::move(redirs)),
         Array("Hashcodes", "UINT64", std::move(hashes)), Array("BindPose", "oxGfxVec4", std::move(pose)),
         Array("InvertBindPoseVec4", "oxGfxVec4", {}, {Array("Value", "FLOAT", {})}),
         Array("InvertBindPoseMat4", "oxGfxMat4", std::move(inverse))});
}

// Whether a key only holds the value its neighbours hold on either side: a linear track between them
// gives that value whether the key is there or not.
bool HeldKey(const std::vector<ModelKey>& keys, size_t at, size_t width) {
    // The first and last keys are kept whatever their values, so the track still spans its full
    // time and a single key survives.
    if (at == 0 || at + 1 >= keys.size()) return false;
    // The comparison is exact and uses the neighbours in the source list, not the last key
    // written. For the values 5, 5, 5, 5, 7 the second and third keys are dropped and the fourth
    // stays, because it marks where the change to 7 begins.
    for (size_t i = 0; i < width; ++i)
        if (keys[at - 1].value[i] != keys[at].value[i] || keys[at + 1].value[i] != keys[at].value[i])
            return false;
    return true;
}

// Width is the number of components taken from each key: 4 for rotations, 3 for translations and
// scales. An empty key list gives a track with an empty "keys" array.
JsonValue Track(const std::vector<ModelKey>& keys, size_t width, float duration) {
    JsonValue track = JsonValue::Object();
    track.Add("duration", Num(duration));
    JsonValue list = JsonValue::Array();
    // Keys are sampled at a fixed rate, and a bone that holds still keeps its value through most of them:
    // the demo hero's clips held 733,010 keys of which 56,057 change anything. The held ones are dropped,
    // so the banks, and every start that loads them, carry only what moves.
    for (size_t at = 0; at < keys.size(); ++at) {
        if (HeldKey(keys, at, width)) continue;
        const ModelKey& k = keys[at];
        JsonValue key = JsonValue::Object();
        key.Add("t", Num(k.t));
        JsonValue value = JsonValue::Array();
        for (size_t i = 0; i < width; ++i)
            value.items.push_back(Num(k.value[i]));
        key.Add("value", std::move(value));
        list.items.push_back(std::move(key));
    }
    track.Add("keys", std::move(list));
    return track;
}

// The bone ids must come from BoneIds on the same model, since a channel names its bone by id
// while the imported channel holds a node index. Both the single-play and the looping length are
// the clip's duration.
JsonValue ClipForm(const ModelClip& clip, uint64_t id, const std::vector<uint32_t>& boneIds) {
    JsonValue form = JsonValue::Object();
    form.Add("id", JsonValue::String(Hex(id)));
    form.Add("once", Num(clip.duration));
    form.Add("loop", Num(clip.duration));
    JsonValue channels = JsonValue::Array();
    for (const ModelChannel& c : clip.channels) {
        JsonValue channel = JsonValue::Object();
        channel.Add("type", JsonValue::String("bone"));
        channel.Add("bone", Num(static_cast<double>(boneIds[static_cast<size_t>(c.node)])));
        channel.Add("rotation", Track(c.rotation, 4, clip.duration));
        channel.Add("translation", Track(c.translation, 3, clip.duration));
        // Rotation and translation tracks are written even when they have no keys; scale is left
        // out entirely when the channel has none.
        if (!c.scale.empty()) channel.Add("scale", Track(c.scale, 3, clip.duration));
        channels.items.push_back(std::move(channel));
    }
    if (!clip.root.empty()) {
        JsonValue channel = JsonValue::Object();
        channel.Add("type", JsonValue::String("root"));
        // The root channel uses bone 0, which cannot be mistaken for a real bone because BoneIds
        // never returns a 0.
        channel.Add("bone", Num(0));
        channel.Add("translation", Track(clip.root, 3, clip.duration));
        channels.items.push_back(std::move(channel));
    }
    form.Add("channels", std::move(channels));
    if (clip.cycle) form.Add("cycle", JsonValue::Bool(true));
    return form;
}

// Runs the real conversion of an entry into bytes and discards the result, so that a record the
// builders refuse fails here with its name in the message. Texture entries have neither a tree nor
// a clip and pass unchecked.
bool CheckEntry(const JsonValue& entry, std::string* why) {
    const std::string& name = entry.Find("name")->text;
    std::vector<uint8_t> bytes;
    std::string reason;
    if (const JsonValue* tree = entry.Find("tree")) {
        XmbTree root;
        if (!XmbTreeFromJson(*tree, &root, &reason) || !WriteXmbImage(root, false, &bytes, &reason))
            return Fail(why, name + ": " + reason);
    } else if (const JsonValue* clip = entry.Find("clip")) {
        if (!BuildClip(*clip, &bytes, &reason)) return Fail(why, name + ": " + reason);
    }
    return true;
}

}  // namespace

// Turns free text into a part of an entry name: "Walk cycle-01" becomes "WALK_CYCLE_01". Different
// texts can give the same part, either through the underscores or through the cut at 48
// characters, and BuildModelOutput reports the clash.
std::string EntryPart(const std::string& text) {
    std::string out;
    // The casts to unsigned char are required: the character functions are undefined for negative
    // values, which plain char can hold for bytes above 127.
    for (char c : text)
        out += std::isalnum(static_cast<unsigned char>(c))
                   ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
                   : '_';
    return out.empty() ? "MODEL" : out.substr(0, 48);
}

// A readable summary with counts in place of the vertex, index and key data. It does no checking
// of its own, so the node and texture indices in the model must already be in range.
JsonValue DumpForm(const ImportedModel& model) {
    JsonValue out = JsonValue::Object();
    JsonValue meshes = JsonValue::Array();
    for (const ModelMesh& m : model.meshes) {
        JsonValue mesh = JsonValue::Object();
        mesh.Add("name", JsonValue::String(m.name));
        mesh.Add("vertices", Num(static_cast<double>(m.vertices.size())));
        mesh.Add("triangles", Num(static_cast<double>(m.indices.size() / 3)));
        mesh.Add("material", Num(m.material));
        mesh.Add("node", JsonValue::String(model.nodes[static_cast<size_t>(m.node)].name));
        mesh.Add("uv", JsonValue::Bool(m.hasUv));
        mesh.Add("tangents", JsonValue::Bool(m.hasTangents));
        // This counts the bones in the mesh's own palette, not those of the whole skeleton.
        mesh.Add("bones", Num(static_cast<double>(m.palette.size())));
        JsonValue centre = JsonValue::Array();
        for (float c : m.centre)
            centre.items.push_back(Num(c));
        mesh.Add("centre", std::move(centre));
        mesh.Add("radius", Num(m.radius));
        meshes.items.push_back(std::move(mesh));
    }
    out.Add("meshes", std::move(meshes));
    JsonValue nodes = JsonValue::Array();
    for (const ModelNode& n : model.nodes) {
        JsonValue node = JsonValue::Object();
        node.Add("name", JsonValue::String(n.name));
        node.Add("parent", Num(n.parent));
        nodes.items.push_back(std::move(node));
    }
    out.Add("skinned", JsonValue::Bool(model.hasSkeleton));
    out.Add("nodes", std::move(nodes));
    JsonValue materials = JsonValue::Array();
    for (const ModelMaterial& m : model.materials) {
        JsonValue material = JsonValue::Object();
        material.Add("name", JsonValue::String(m.name));
        JsonValue diffuse = JsonValue::Array();
        for (float c : m.diffuse)
            diffuse.items.push_back(Num(c));
        material.Add("diffuse", std::move(diffuse));
        // A missing map is written as null, so the key is present for each material.
        material.Add("colourMap",
                     m.colourMap >= 0
                         ? JsonValue::String(model.textures[static_cast<size_t>(m.colourMap)].source)
                         : JsonValue::Null());
        material.Add("normalMap",
                     m.normalMap >= 0
                         ? JsonValue::String(model.textures[static_cast<size_t>(m.normalMap)].source)
                         : JsonValue::Null());
        materials.items.push_back(std::move(material));
    }
    out.Add("materials", std::move(materials));
    JsonValue clips = JsonValue::Array();
    for (const ModelClip& c : model.clips) {
        JsonValue clip = JsonValue::Object();
        clip.Add("name", JsonValue::String(c.name));
        clip.Add("seconds", Num(c.duration));
        // Root motion is held apart from the channels, so it is not counted here although ClipForm
        // writes a further channel for it.
        clip.Add("channels", Num(static_cast<double>(c.channels.size())));
        clips.items.push_back(std::move(clip));
    }
    out.Add("animations", std::move(clips));
    JsonValue warnings = JsonValue::Array();
    for (const std::string& w : model.warnings)
        warnings.items.push_back(JsonValue::String(w));
    out.Add("warnings", std::move(warnings));
    return out;
}

}  // namespace zorva::tools::model_parts

namespace zorva::tools {

// Works in order of dependency: texture hashes are needed by materials, material hashes by
// geometries, and level-of-detail hashes by the group. On failure the manifest is left as it was,
// but the pictures may already be partly filled, so a caller should use the output only when this
// returns true.
bool BuildModelOutput(const ImportedModel& model, const std::string& name, ModelOutput* output,
                      std::string* why) {
    using namespace model_parts;
    const std::string base = EntryPart(name);
    JsonValue entries = JsonValue::Array();
    std::vector<uint64_t> textures;
    output->pictures.clear();
    for (size_t t = 0; t < model.textures.size(); ++t) {
        const std::string entry = "Data\\Build\\Textures\\" + base + "_T" + std::to_string(t) + ".TEX";
        const std::string picture = base + "_T" + std::to_string(t) + ".png";
        // The hash covers the file part with its extension, and is pushed in texture order because
        // the materials' map indices look it up by position. The same hash is written in the entry
        // below.
        textures.push_back(RenderName(LastPart(entry)));
        std::vector<uint8_t> png;
        if (!WritePng(model.textures[t].image, &png))
            return Fail(why, "texture " + std::to_string(t) + " cannot be written as PNG");
        output->pictures.push_back({picture, std::move(png)});
        JsonValue e = JsonValue::Object();
        e.Add("name", JsonValue::String(entry));
        JsonValue codes = JsonValue::Array();
        codes.items = {Num(0), Num(0)};
        e.Add("codes", std::move(codes));
        JsonValue texture = JsonValue::Object();
        texture.Add("png", JsonValue::String(picture));
        texture.Add("name", JsonValue::String(Hex(textures.back())));
        e.Add("texture", std::move(texture));
        entries.items.push_back(std::move(e));
    }
    // A material a skinned mesh uses gets a skinned twin: the skinning option is the material's.
    std::map<std::pair<uint32_t, bool>, uint64_t> materials;
    for (const ModelMesh& mesh : model.meshes) {
        // The key is the material and whether the mesh is skinned, so meshes that share both share
        // one record. Material 2 used by a static and a skinned mesh gives _M2.MAT and _M2S.MAT; a
        // material no mesh uses is not written.
        const auto key = std::make_pair(mesh.material, mesh.skinned);
        if (materials.count(key)) continue;
        const std::string entry = "Data\\Build\\Materials\\" + base + "_M" + std::to_string(mesh.material) +
                                  (mesh.skinned ? "S" : "") + ".MAT";
        const uint64_t hash = RenderName(LastPart(entry));
        materials[key] = hash;
        entries.items.push_back(
            Entry(entry, MaterialRecord(model.materials[mesh.material], mesh.skinned, hash, textures)));
    }
    std::vector<uint64_t> lods;
    for (size_t m = 0; m < model.meshes.size(); ++m) {
        const ModelMesh& mesh = model.meshes[m];
        // This has to come before the records are built: GeometryRecord subtracts one from the
        // vertex count, and the upper limit keeps indices within the 16 bits they are stored in.
        if (mesh.vertices.empty() || mesh.vertices.size() > kModelMaxVertices)
            return Fail(why, "mesh " + std::to_string(m) + ": 1 to 65535 vertices");
        if (mesh.palette.size() > kModelPaletteBones)
            return Fail(why, "mesh " + std::to_string(m) + ": too many bones");
        for (uint32_t i : mesh.indices)
            if (i >= mesh.vertices.size())
                return Fail(why, "mesh " + std::to_string(m) + ": an index past its vertices");
        // Palette entries are node indices, and they are written as the primitive's bone map
        // without a further check.
        for (uint32_t b : mesh.palette)
            if (b >= model.nodes.size())
                return Fail(why, "mesh " + std::to_string(m) + ": a bone past the skeleton");
        const std::string stem = "Data\\Build\\Meshes\\" + base + "_" + std::to_string(m);
        const uint64_t vb = RenderName(LastPart(stem) + ".VB");
        const uint64_t geo = RenderName(LastPart(stem) + ".GEO");
        // No entry is made for this name, because the index buffer is stored inside the geometry
        // record.
        const uint64_t ib = RenderName(LastPart(stem) + ".IB");
        const uint64_t lod = RenderName(LastPart(stem) + ".LOD");
        entries.items.push_back(Entry(stem + ".VB", VertexBufferRecord(mesh, vb)));
        // The material lookup finds an existing hash, since the loop above has visited this same
        // mesh. The bracket operator would otherwise insert a 0.
        entries.items.push_back(Entry(
            stem + ".GEO", GeometryRecord(mesh, geo, materials[{mesh.material, mesh.skinned}], vb, ib)));
        entries.items.push_back(Entry(stem + ".LOD", LodRecord(lod, geo)));
        // One name is added for each mesh, in mesh order, so that the instances below can use the
        // mesh index.
        lods.push_back(lod);
    }
    std::vector<std::vector<size_t>> children(model.nodes.size());
    // Node 0 is the root and is not checked for a parent. Requiring a smaller parent index for the
    // others makes a single tree that reaches all nodes from node 0. Parents -1, 0, 0, 1 give node
    // 0 the children 1 and 2, and node 1 the child 3.
    for (size_t i = 1; i < model.nodes.size(); ++i) {
        const int32_t p = model.nodes[i].parent;
        if (p < 0 || static_cast<size_t>(p) >= i)
            return Fail(why, "node " + std::to_string(i) + ": a parent after it");
        children[static_cast<size_t>(p)].push_back(i);
    }
    if (model.hasSkeleton) {
        const std::string entry = "Data\\Build\\Meshes\\" + base + ".SKL";
        entries.items.push_back(Entry(entry, SkeletonRecord(model, RenderName(LastPart(entry)))));
    }
    {
        // The model is one placeable group ("INSG"): placing it clones the hierarchy and puts a copy of each
        // instance on its node, so an actor showing it poses its own copy.
        const std::string entry = "Data\\Build\\Meshes\\" + base + ".MDL";
        std::vector<JsonValue> collection;
        // The hierarchy is the first item of the collection and the instances follow. Building it
        // from node 0 needs a model with at least one node.
        JsonValue hierarchy =
            Object("", "oxGfxHierarchy",
                   {U32("FourCC", 1380272456), U64("Name", RenderName(base + ".HIE")),
                    U32("NodeCount", model.nodes.size()), Virtual("Root", NodeRecord(model, 0, children))});
        collection.push_back(Element({Virtual("Value", std::move(hierarchy))}));
        for (size_t m = 0; m < model.meshes.size(); ++m) {
            // The instance finds its node by the hash of the node's name, the same value
            // NodeRecord writes as NodeName. Both must keep using RenderName on the unchanged
            // name.
            JsonValue instance = Object(
                "", "oxGfxInstance",
                {U32("FourCC", 1414745673), U64("Name", RenderName(base + "_" + std::to_string(m) + ".INS")),
                 U64("Node", RenderName(model.nodes[static_cast<size_t>(model.meshes[m].node)].name)),
                 U64("Geom", lods[m])});
            collection.push_back(Element({Virtual("Value", std::move(instance))}));
        }
        entries.items.push_back(
            Entry(entry, Object("Record", "oxGfxCollection",
                                {U32("FourCC", 1196641865), U64("Name", RenderName(LastPart(entry))),
                                 Array("Collection", "oxGfxCollection::Entry", std::move(collection))})));
    }
    for (size_t c = 0; c < model.clips.size(); ++c) {
        const std::string entry =
            "Data\\Build\\Anims\\" + base + "_" + EntryPart(model.clips[c].name) + ".ANM";
        JsonValue e = JsonValue::Object();
        e.Add("name", JsonValue::String(entry));
        JsonValue codes = JsonValue::Array();
        codes.items = {Num(0), Num(0)};
        e.Add("codes", std::move(codes));
        // The clip's id is the hash of its entry's file part, like the other records' names.
        e.Add("clip", ClipForm(model.clips[c], RenderName(LastPart(entry)), BoneIds(model)));
        entries.items.push_back(std::move(e));
    }
    std::set<std::string> names;
    for (const JsonValue& e : entries.items) {
        // Full entry names are compared, so clips called "Run 1" and "run-1" both become RUN_1 and
        // stop the import here instead of one replacing the other.
        if (!names.insert(e.Find("name")->text).second)
            return Fail(why, "two records would be named " + e.Find("name")->text);
        // CheckEntry has already filled in the reason, so it is passed on as it stands.
        if (!CheckEntry(e, why)) return false;
    }
    // The manifest is replaced only after all entries have passed. The entries are moved into it,
    // so nothing may read them after this point.
    output->manifest = JsonValue::Object();
    output->manifest.Add("baseYear", Num(2000));
    output->manifest.Add("entries", std::move(entries));
    return true;
}

}  // namespace zorva::tools
