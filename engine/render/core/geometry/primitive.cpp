/*
 * Turns a primitive record into a drawable index range, writes it back out, and supplies the
 * shader options its vertex layout implies. Load takes the range from the record, finds the vertex
 * buffer through the resource manager and derives the display list from the chosen vertex block;
 * BindStreams and Draw then use those results. Optional data sits in a map of owned property
 * objects, so CopyFrom clones it and Clear deletes it. The option functions share the global spec
 * manager and key registry, and leave the option set alone when either is absent. Storage comes
 * from one atomically published pool, created before the first Acquire.
 */
#include "engine/render/core/geometry/primitive.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "compat/gfx/gfx.h"
#include "engine/render/core/device/cacheddevice.h"
#include "engine/render/core/displaylists/displaylist.h"
#include "engine/render/core/geometry/buffers.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/geometry/vertexdecl.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/records/record.h"
#include "engine/render/core/records/typeregistry.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/shaders/specmanager.h"

namespace {

// Load reads these fields by position, so their order is a contract: 0 is FourCC, 5 Offset, 6
// SortIndex, 8 SphereCenter, 9 Streams, 10 BoneMap, 11 Textures and 12 PData. A field inserted in
// the middle shifts the numbers Load has to use. ToInstance goes by name and would not show the
// mismatch.
constexpr oxGfxRecordField kPrimitiveFields[] = {
    {"FourCC", kGfxTypeUInt32},
    {"Type", kGfxTypeUInt32},
    {"PrimitiveCount", kGfxTypeUInt32},
    {"MinIndex", kGfxTypeUInt32},
    {"MaxIndex", kGfxTypeUInt32},
    {"Offset", kGfxTypeUInt32},
    {"SortIndex", kGfxTypeUInt32},
    {"SphereRadius", kGfxTypeFloat},
    {"SphereCenter", kGfxTypeObject, "oxGfxVec3"},
    {"Streams", kGfxTypeObject, "ARRAY_OF_oxGfxPrimitive::Stream"},
    {"BoneMap", kGfxTypeArrayOfUInt32},
    {"Textures", kGfxTypeObject, "ARRAY_OF_oxGfxTextureEntry"},
    {"PData", kGfxTypeObject, "oxGfxPrimitive::Progressive"},
};
oxGfxRecordKind s_PrimitiveKind("oxGfxPrimitive", kPrimitiveFields);

constexpr oxGfxRecordField kPrimStreamFields[] = {
    {"VertexBuffer", kGfxTypeUInt64},
    {"StreamIndex", kGfxTypeUInt32},
    {"BlockIndex", kGfxTypeUInt32},
};
oxGfxRecordKind s_PrimStreamKind("oxGfxPrimitive::Stream", kPrimStreamFields);

constexpr oxGfxRecordField kProgressiveFields[] = {
    {"EdgesCollapse", kGfxTypeObject, "ARRAY_OF_oxGfxPrimitive::Progressive::CollapseFace"},
};
oxGfxRecordKind s_ProgressiveKind("oxGfxPrimitive::Progressive", kProgressiveFields);

constexpr oxGfxRecordField kCollapseFields[] = {
    {"IndexChanges", kGfxTypeArrayOfUInt16}, {"CollapseToIndex", kGfxTypeUInt16},
    {"SplitToIndex", kGfxTypeUInt16},        {"NumIndicesToLose", kGfxTypeUInt16},
    {"NumIndicesToChange", kGfxTypeUInt16},  {"Error", kGfxTypeFloat},
};
oxGfxRecordKind s_CollapseKind("oxGfxPrimitive::Progressive::CollapseFace", kCollapseFields);

// Null means there is no pool: Acquire then gives null and Release does nothing.
std::atomic<oxGfxPCLFPool<oxGfxGenericPrimitive>*> s_PrimitivePool{nullptr};

// Element counts of an array child whose elements all lie in the record: 0 (reported) for a count the
// data cannot hold.
int32_t PrimArrayCount(const oxXMBNode& array, const char* what) {
    // A field that is no array and an empty array both give 0 without a log line, as optional data
    // may be absent.
    if (!array.IsArray()) return 0;
    const int32_t count = array.GetArraySize();
    if (count <= 0) return 0;
    // The product is formed in size_t, and an element size of 0 counts as 1 so that the test still
    // asks for some bytes. For example, 100 elements of 4 bytes need 400 bytes in the record.
    // Callers size their vectors from the result, so a damaged count is stopped here before it
    // becomes an allocation.
    if (!array.GetDataBytes(size_t(count) * std::max<uint32_t>(array.GetValueSize(), 1))) {
        oxGfxLogPrintf(kGfxLogError, "oxGfxGenericPrimitive::Load() - %s holds fewer than %d elements", what,
                       count);
        return 0;
    }
    return count;
}

// Sets a 16-bit field of a collapse record; a field or value the record does not have is skipped
// silently.
void PrimSetValue(oxGfxTypeInstance* record, const char* field, uint16_t value) {
    if (oxGfxTypeInstance* child = record->Field(field))
        if (oxGfxValue* v = child->Value()) v->SetUInt16(value);
}

// Options hashed from their names (the others come from the key table).
struct PrimSpecNames {
    oxGfxHashcode colorMap2 = oxGfxHashcode::FromString("useColorMap2");
    oxGfxHashcode hardSkinning = oxGfxHashcode::FromString("useHardSkinning");
};
const PrimSpecNames& PrimNames() {
    // Built on the first call, so the names are hashed once, and C++ makes that initialisation
    // happen once even with several threads.
    static const PrimSpecNames names;
    return names;
}

}  // namespace

// Load uses this to turn the stored primitive count into the index count kept in memory. Lists
// multiply, while strips and fans share vertices and add a fixed start: 5 triangles take 15
// indices as a list but 7 as a strip.
uint32_t oxGfxIndexCountFromPrimitives(uint32_t type, uint32_t n) {
    switch (type) {
        case kGfxPrimPointList:
            return n;
        case kGfxPrimLineList:
            return 2 * n;
        case kGfxPrimLineStrip:
            return n + 1;
        case kGfxPrimTriangleList:
            return 3 * n;
        case kGfxPrimTriangleStrip:
        case kGfxPrimTriangleFan:
            return n + 2;
        case kGfxPrimQuadList:
            return 4 * n;
        default:
            return 0;
    }
}

// The reverse direction, used for drawing and for writing records. Divisions round down, so 7
// indices of a triangle list make 2 triangles and the last index is left over. Strips and fans too
// short for one primitive give 0 rather than wrapping below zero: 2 strip indices make 0
// triangles, 7 make 5.
uint32_t oxGfxPrimitivesFromIndexCount(uint32_t type, uint32_t c) {
    switch (type) {
        case kGfxPrimPointList:
        case 6:
            return c;
        case kGfxPrimLineList:
            return c / 2;
        case kGfxPrimLineStrip:
            return c > 1 ? c - 1 : 0;
        case kGfxPrimTriangleList:
            return c / 3;
        case kGfxPrimTriangleStrip:
        case kGfxPrimTriangleFan:
            return c > 2 ? c - 2 : 0;
        case kGfxPrimQuadList:
            return c / 4;
        default:
            return c;
    }
}

// ---- Properties ----------------------------------------------------------------------------------------

oxGfxGenericPrimitive::oxGfxPrimitiveProperty* oxGfxGenericPrimitive::BoneMapProperty::Clone() const {
    auto* copy = new BoneMapProperty;
    copy->bones = bones;
    return copy;
}

// Each entry holds its own texture reference, which has to be released through the nodes before
// Clear removes them.
oxGfxGenericPrimitive::TexturesProperty::~TexturesProperty() {
    for (oxGfxTextureMap::Node* n = textures.Begin(); n != oxGfxTextureMap::End();
         n = oxGfxTextureMap::Next(n))
        oxGfxResourceHandle::Release(n->value);
    textures.Clear();
}

oxGfxGenericPrimitive::oxGfxPrimitiveProperty* oxGfxGenericPrimitive::TexturesProperty::Clone() const {
    auto* copy = new TexturesProperty;
    for (oxGfxTextureMap::Node* n = textures.Begin(); n != oxGfxTextureMap::End();
         n = oxGfxTextureMap::Next(n)) {
        // The entry goes in with a null texture and Assign then fills the node, so the copy holds
        // a reference of its own to match the Release in its destructor. Copying the texture
        // pointer straight into the new entry would leave that Release without a matching
        // reference.
        auto [node, inserted] =
            copy->textures.InsertUnique(n->key, oxGfxTextureEntry{n->value.samplerWord, nullptr});
        if (inserted) oxGfxResourceHandle::Assign(node->value, n->value.texture);
    }
    return copy;
}

oxGfxGenericPrimitive::oxGfxPrimitiveProperty* oxGfxGenericPrimitive::ProgressiveProperty::Clone() const {
    auto* copy = new ProgressiveProperty;
    copy->records = records;
    return copy;
}

oxGfxGenericPrimitive::oxGfxPrimitiveProperty* oxGfxGenericPrimitive::SortProperty::Clone() const {
    auto* copy = new SortProperty;
    copy->index = index;
    return copy;
}

// Callers cast the result statically to the type that belongs to the key, so each key must hold
// just its own property type. A wrong pairing would not be detected.
oxGfxGenericPrimitive::oxGfxPrimitiveProperty* oxGfxGenericPrimitive::Property(uint32_t key) const {
    PropertyMap::Node* node = properties_.Find(key);
    return node == PropertyMap::End() ? nullptr : node->value;
}

// Takes ownership of the property. An existing one under the key is deleted and replaced in its
// node, which invalidates pointers handed out by BoneMap, Textures or Progressive for that key. If
// the map gives no node for a new key, the property is deleted here. Null is ignored and does not
// remove anything.
void oxGfxGenericPrimitive::SetProperty(uint32_t key, oxGfxPrimitiveProperty* property) {
    if (!property) return;
    PropertyMap::Node* node = properties_.Find(key);
    if (node != PropertyMap::End()) {
        delete node->value;
        node->value = property;
        return;
    }
    if (properties_.InsertUnique(key, property).first == PropertyMap::End()) delete property;
}

const std::vector<uint32_t>* oxGfxGenericPrimitive::BoneMap() const {
    auto* p = static_cast<BoneMapProperty*>(Property(kBoneMapKey));
    return p ? &p->bones : nullptr;
}

const oxGfxTextureMap* oxGfxGenericPrimitive::Textures() const {
    auto* p = static_cast<TexturesProperty*>(Property(kTexturesKey));
    return p ? &p->textures : nullptr;
}

const std::vector<oxGfxCollapseRecord>* oxGfxGenericPrimitive::Progressive() const {
    auto* p = static_cast<ProgressiveProperty*>(Property(kProgressiveKey));
    return p ? &p->records : nullptr;
}

uint32_t oxGfxGenericPrimitive::SortIndex() const {
    auto* p = static_cast<SortProperty*>(Property(kSortKey));
    return p ? p->index : kNoSortIndex;
}

void oxGfxGenericPrimitive::SetSortIndex(uint32_t value) {
    // An existing property is changed in place; a new one is made just for the first index.
    if (auto* p = static_cast<SortProperty*>(Property(kSortKey))) {
        p->index = value;
        return;
    }
    auto* p = new SortProperty;
    if (!p) return;
    p->index = value;
    SetProperty(kSortKey, p);
}

uint32_t oxGfxGenericPrimitive::AddTexture(oxGfxHashcode sampler, const oxGfxTextureEntry& entry) {
    auto* p = static_cast<TexturesProperty*>(Property(kTexturesKey));
    if (!p) {
        p = new TexturesProperty;
        if (!p) return 0;
        SetProperty(kTexturesKey, p);
    }
    // The check comes before any reference is taken, so a repeated sampler costs nothing and
    // leaves the texture count unchanged.
    if (p->textures.Find(sampler) != oxGfxTextureMap::End()) return 0;  // the first entry stays
    auto [node, inserted] = p->textures.InsertUnique(sampler, oxGfxTextureEntry{entry.samplerWord, nullptr});
    if (inserted) oxGfxResourceHandle::Assign(node->value, entry.texture);
    return 0;
}

// The reference points into the property, so it holds until Clear or until the property under this
// key is replaced.
std::vector<oxGfxCollapseRecord>& oxGfxGenericPrimitive::GetOrCreateProgressive() {
    auto* p = static_cast<ProgressiveProperty*>(Property(kProgressiveKey));
    if (!p) {
        p = new ProgressiveProperty;
        SetProperty(kProgressiveKey, p);
    }
    return p->records;
}

// ---- Building ----------------------------------------------------------------------------------------

uint32_t oxGfxGenericPrimitive::AttachVertexBuffer(oxGfxPCVertexBuffer* buffer, uint32_t block) {
    // To change buffers, call ReleaseVertexBuffer first. The block number is not compared with the
    // buffer's blocks here; BindStreams does that when it binds.
    if (vertexBuffer || !buffer) return 1;
    buffer->AddRef();
    vertexBuffer = buffer;
    streamIndex = 0;
    blockIndex = block;
    return 0;
}

void oxGfxGenericPrimitive::ReleaseVertexBuffer() {
    // The member is emptied before the reference is dropped, so nothing reached from the release
    // can find the old pointer in this primitive.
    oxGfxPCVertexBuffer* held = vertexBuffer;
    vertexBuffer = nullptr;
    if (held) ReleaseGfxResource(held);
}

void oxGfxGenericPrimitive::SetDisplayList(oxGfxGenericDisplayList* list) {
    // The order matters when the same list is set again: a list with a single count goes from 1 to
    // 2 and back to 1, where releasing first would destroy it.
    if (list) list->AddRef();
    oxGfxGenericDisplayList* old = displayList;
    displayList = list;
    if (old) old->Release();
}

// Drops what the primitive owns or counts. The range, sphere, owner, bank and refused flag keep
// their values, so a reused primitive has to have them set again. The destructor runs this too,
// and a second call finds nothing left to drop.
void oxGfxGenericPrimitive::Clear() {
    ReleaseVertexBuffer();
    SetDisplayList(nullptr);
    for (PropertyMap::Node* n = properties_.Begin(); n != PropertyMap::End(); n = PropertyMap::Next(n)) {
        delete n->value;
        n->value = nullptr;
    }
    properties_.Clear();
}

void oxGfxGenericPrimitive::CopyFrom(const oxGfxGenericPrimitive& source) {
    // Copying onto itself must stop here, as the next step would drop the buffer that is about to
    // be copied.
    if (&source == this) return;
    ReleaseVertexBuffer();
    // Cloned properties replace those under the same key, but a key the source lacks would stay,
    // which is why the target has to be cleared beforehand.
    for (PropertyMap::Node* n = source.properties_.Begin(); n != PropertyMap::End(); n = PropertyMap::Next(n))
        if (n->value) SetProperty(n->key, n->value->Clone());
    // If both primitives used the same buffer, the release above cannot have destroyed it, because
    // the source still holds its own reference.
    if (source.vertexBuffer) source.vertexBuffer->AddRef();
    vertexBuffer = source.vertexBuffer;
    streamIndex = source.streamIndex;
    blockIndex = source.blockIndex;
    type = source.type;
    indexCount = source.indexCount;
    minIndex = source.minIndex;
    maxIndex = source.maxIndex;
    offset = source.offset;
    SetDisplayList(source.displayList);
    refused = source.refused;
    std::memcpy(sphereCenter, source.sphereCenter, sizeof(sphereCenter));
    sphereRadius = source.sphereRadius;
    owner = source.owner;
}

// ---- Records ------------------------------------------------------------------------------------------

void oxGfxGenericPrimitive::RegisterRecordTypes() {
    // Registration runs from the inner kinds to the outer ones: collapse faces before the
    // progressive kind that names them, and the primitive kind last.
    oxGfxTextureEntry::DeclareType();
    s_PrimStreamKind.RegisterType();
    s_CollapseKind.RegisterType();
    s_ProgressiveKind.RegisterType();
    s_PrimitiveKind.RegisterType();
}

// Every early return leaves refused true, and the flag is cleared just before the successful
// return. Fields read up to a failure keep their new values, so a refused primitive may be partly
// filled. The bank has to be set first because both the buffer lookup and the texture entries use
// it.
uint32_t oxGfxGenericPrimitive::Load(const oxXMBNode& node) {
    refused = true;  // until the record is read whole
    oxGfxRecordReader record(node, s_PrimitiveKind);
    const oxXMBNode fourCC = record.Child(0);
    if (!fourCC.HasValue() || fourCC.IsArray() || fourCC.GetUInt32() != kType) {
        // A part whose primitive tree is damaged keeps its place but draws nothing: say so.
        oxGfxLogPrintf(kGfxLogError,
                       "oxGfxGenericPrimitive::Load() - The record is no primitive (its FourCC %s): the "
                       "primitive is refused",
                       fourCC.HasValue() ? "is wrong" : "cannot be read");
        return 1;
    }

    type = record.UInt32(1);
    // The record stores primitives, memory holds indices: a triangle strip with count 5 becomes
    // indexCount 7. A type without a formula gives 0, and Draw then has nothing to do.
    indexCount = oxGfxIndexCountFromPrimitives(type, record.UInt32(2));
    minIndex = record.UInt32(3);
    maxIndex = record.UInt32(4);
    // This creates the sort property for every record that passes the FourCC test, even when the
    // stored value is 0 or kNoSortIndex.
    SetSortIndex(record.UInt32(6));
    offset = record.UInt32(5);
    sphereRadius = record.Float(7);
    // Three floats take 12 bytes. If the record cannot supply them, the centre keeps the value it
    // had.
    if (record.Child(8).GetChildByName("Value").GetDataBytes(12)) record.Vec3(8, sphereCenter);

    const oxXMBNode boneMap = record.Child(10);
    if (const int32_t bones = PrimArrayCount(boneMap, "BoneMap")) {
        auto* p = new BoneMapProperty;
        if (p) {
            p->bones.resize(static_cast<size_t>(bones));
            for (int32_t i = 0; i < bones; ++i)
                p->bones[static_cast<size_t>(i)] = boneMap.GetArrayItem(i).GetUInt32();
            SetProperty(kBoneMapKey, p);
        }
    }

    const oxXMBNode streams = record.Child(9);
    // One stream is used, the first; further elements are ignored. With no stream the node is
    // empty and the layout check further down decides the outcome.
    const oxXMBNode stream = PrimArrayCount(streams, "Streams") > 0 ? streams.GetArrayItem(0) : oxXMBNode();
    streamIndex = stream.GetChildByName("StreamIndex").GetUInt32();
    blockIndex = stream.GetChildByName("BlockIndex").GetUInt32();
    const oxXMBNode link = stream.GetChildByName("VertexBuffer");
    const oxGfxHashcode bufferName(link.HasValue() ? link.GetUInt64() : 0);
    if (oxGfxResourceManager* manager = g_GfxResourceManager) {
        oxGfxResource* found = nullptr;
        {
            // The lock covers both the lookup and the creation, so another loader taking the same
            // lock cannot create the resource between the two steps.
            std::lock_guard<oxGfxMutex> hold(manager->LoadLock());
            if (!manager->LookupResource(bufferName, &found, bank, true))
                found = manager->CreateDefaultResource(oxGfxPCVertexBuffer::kType, bufferName, bank);
        }
        // The type test protects the downcast. A resource of another type found under the name is
        // not taken.
        if (found && found->IsA(oxGfxPCVertexBuffer::kType)) {
            ReleaseVertexBuffer();
            found->AddRef();
            vertexBuffer = static_cast<oxGfxPCVertexBuffer*>(found);
        }
    }

    // PData is optional, and its absence is not an error. Without collapses no progressive
    // property is made, so Progressive() stays null instead of returning an empty list.
    if (node.FindChild("PData") >= 0) {
        const oxXMBNode collapses = record.Child(12).GetChildByName("EdgesCollapse");
        if (const int32_t k = PrimArrayCount(collapses, "EdgesCollapse")) {
            std::vector<oxGfxCollapseRecord>& records = GetOrCreateProgressive();
            // assign discards records from an earlier load, and the fixed size keeps the reference
            // r valid while each element is filled.
            records.assign(static_cast<size_t>(k), oxGfxCollapseRecord{});
            for (int32_t i = 0; i < k; ++i) {
                const oxXMBNode item = collapses.GetArrayItem(i);
                oxGfxCollapseRecord& r = records[static_cast<size_t>(i)];
                r.collapseToIndex = item.GetChildByName("CollapseToIndex").GetUInt16();
                r.splitToIndex = item.GetChildByName("SplitToIndex").GetUInt16();
                r.numIndicesToLose = item.GetChildByName("NumIndicesToLose").GetUInt16();
                r.numIndicesToChange = item.GetChildByName("NumIndicesToChange").GetUInt16();
                r.error = item.GetChildByName("Error").GetFloat();
                const oxXMBNode changes = item.GetChildByName("IndexChanges");
                // A count of 0 leaves the change list empty, and the other values of the collapse
                // are still kept.
                const int32_t n = PrimArrayCount(changes, "IndexChanges");
                r.indexChanges.resize(static_cast<size_t>(n));
                for (int32_t j = 0; j < n; ++j)
                    r.indexChanges[static_cast<size_t>(j)] = changes.GetArrayItem(j).GetUInt16();
            }
        }
    }

    if (node.FindChild("Textures") >= 0) {
        const oxXMBNode entries = record.Child(11);
        const int32_t count = PrimArrayCount(entries, "Textures");
        for (int32_t i = 0; i < count; ++i) {
            const oxXMBNode element = entries.GetArrayItem(i);
            oxGfxTextureEntry entry;
            // The local entry has its own texture reference. AddTexture takes another for the map,
            // so the local one is released on every pass, also when the sampler was a duplicate
            // and the entry was not added.
            oxGfxTextureEntry::Load(element, entry, bank);
            AddTexture(oxGfxHashcode(element.GetChildByName("Sampler").GetUInt64()), entry);
            oxGfxResourceHandle::Release(entry);
        }
    }

    // The layout comes from the vertex block the primitive draws: a primitive without one has nothing to
    // declare and cannot be drawn.
    if (!vertexBuffer || blockIndex >= vertexBuffer->Blocks().size()) {
        oxGfxLogPrintf(
            kGfxLogError,
            "oxGfxGenericPrimitive::Load() - Vertex buffer %llX has no block %u: the primitive has "
            "no vertex layout",
            static_cast<unsigned long long>(bufferName.value), blockIndex);
        return 1;
    }
    oxGfxGenericDisplayList* made =
        oxGfxGenericDisplayListManager::CreateDisplayList(&vertexBuffer->Blocks()[blockIndex].stream, 1);
    // Set even when the list could not be made, so that a list from an earlier load does not
    // survive a failed one.
    SetDisplayList(made);
    if (made) made->Release();  // the primitive keeps its own count
    if (!displayList) {
        oxGfxLogPrintf(kGfxLogError,
                       "oxGfxGenericPrimitive::Load() - The layout of vertex buffer %llX block %u "
                       "cannot be declared",
                       static_cast<unsigned long long>(bufferName.value), blockIndex);
        return 1;
    }
    refused = false;
    return 0;
}

// The caller owns the returned record. Each child made here passes to the record when
// SetFieldInstance or AppendElement accepts it, and is deleted here when they refuse.
oxGfxTypeInstance* oxGfxGenericPrimitive::ToInstance() const {
    if (!vertexBuffer) return nullptr;
    RegisterRecordTypes();
    oxGfxTypeInstance* record = s_PrimitiveKind.CreateInstance();
    if (!record) return nullptr;
    record->SetUInt32("FourCC", kType);
    record->SetUInt32("Type", type);
    // Converted back to the primitive count Load expects: a strip of 7 indices is written as 5.
    record->SetUInt32("PrimitiveCount", oxGfxPrimitivesFromIndexCount(type, indexCount));
    record->SetUInt32("MinIndex", minIndex);
    record->SetUInt32("MaxIndex", maxIndex);
    record->SetUInt32("Offset", offset);
    record->SetUInt32("SortIndex", SortIndex());
    if (oxGfxTypeInstance* center = oxGfxVec3::ToInstance(sphereCenter))
        if (!record->SetFieldInstance("SphereCenter", center)) delete center;
    record->SetFloat("SphereRadius", sphereRadius);
    if (const std::vector<uint32_t>* bones = BoneMap())
        if (oxGfxTypeInstance* field = record->Field("BoneMap"))
            if (oxGfxValue* value = field->Value()) value->SetUInt32Array(*bones);
    if (const std::vector<oxGfxCollapseRecord>* records = Progressive()) {
        oxGfxTypeInstance* pdata = record->Field("PData");
        oxGfxTypeInstance* array = pdata ? pdata->Field("EdgesCollapse") : nullptr;
        for (size_t i = 0; array && i < records->size(); ++i) {
            const oxGfxCollapseRecord& r = (*records)[i];
            oxGfxTypeInstance* face = s_CollapseKind.CreateInstance();
            // Running out of instances ends the list early; the faces already appended stay in the
            // record.
            if (!face) break;
            if (oxGfxTypeInstance* field = face->Field("IndexChanges"))
                if (oxGfxValue* value = field->Value()) value->SetUInt16Array(r.indexChanges);
            PrimSetValue(face, "CollapseToIndex", r.collapseToIndex);
            PrimSetValue(face, "SplitToIndex", r.splitToIndex);
            PrimSetValue(face, "NumIndicesToLose", r.numIndicesToLose);
            PrimSetValue(face, "NumIndicesToChange", r.numIndicesToChange);
            face->SetFloat("Error", r.error);
            if (!array->AppendElement(face)) delete face;
        }
    }
    if (oxGfxTypeInstance* array = record->Field("Streams")) {
        if (oxGfxTypeInstance* stream = s_PrimStreamKind.CreateInstance()) {
            stream->SetUInt64("VertexBuffer", vertexBuffer->Name().value);
            stream->SetUInt32("StreamIndex", streamIndex);
            stream->SetUInt32("BlockIndex", blockIndex);
            if (!array->AppendElement(stream)) delete stream;
        }
    }
    if (const oxGfxTextureMap* textures = Textures())
        if (oxGfxTypeInstance* array = record->Field("Textures"))
            for (oxGfxTextureMap::Node* n = textures->Begin(); n != oxGfxTextureMap::End();
                 n = oxGfxTextureMap::Next(n))
                if (oxGfxTypeInstance* entry = oxGfxTextureEntry::Write(n->value, n->key))
                    if (!array->AppendElement(entry)) delete entry;
    return record;
}

// ---- Drawing ------------------------------------------------------------------------------------------

uint32_t oxGfxGenericPrimitive::BindStreams(oxGfxPCCachedDevice& device) const {
    uint32_t blockOffset = 0, stride = 0;
    if (vertexBuffer && blockIndex < vertexBuffer->Blocks().size()) {
        blockOffset = vertexBuffer->Blocks()[blockIndex].offsetInBytes;
        stride = vertexBuffer->Blocks()[blockIndex].stride;
    }
    device.SetStreamSourceCached(streamIndex, vertexBuffer ? vertexBuffer->DeviceBuffer() : nullptr,
                                 blockOffset, stride);
    return 0;
}

// Issues the draw alone. The streams, the index buffer and the shaders have to be set on the
// device beforehand, and the refused flag is not looked at here.
void oxGfxGenericPrimitive::Draw(oxGfxPCCachedDevice& device) const {
    if (type > kGfxPrimTriangleFan || !device.Device()) return;  // no device type for these
    const uint32_t count = oxGfxPrimitivesFromIndexCount(type, indexCount);
    if (count == 0) return;
    // Engine types 0 to 5 map to device types 1 to 6, hence the + 1. The vertex count covers both
    // ends of the index range: minimum 10 and maximum 13 give 4. A reversed range gives 0 instead
    // of a huge unsigned number.
    device.Device()->DrawIndexedPrimitive(static_cast<compat::gfx::PrimitiveType>(type + 1), 0, minIndex,
                                          maxIndex >= minIndex ? maxIndex - minIndex + 1 : 0, offset, count);
}

// ---- Shader options -------------------------------------------------------------------------------------

void oxGfxGenericPrimitive::ComputeVertexSpecs(uint64_t& spec) const {
    ComputeLayoutVertexSpecs(displayList, spec);
}

// Counts the layout's elements by usage, then writes options from the counts. The set is also an
// input: useColorMap2 and the light-map option must already be in it, as they decide how many UV
// sets the shader is told about.
void ComputeLayoutVertexSpecs(const oxGfxGenericDisplayList* displayList, uint64_t& spec) {
    oxGfxGenericSpecManager* specs = g_GfxSpecManager;
    oxGfxSpecKeyRegistry* keys = g_GfxSpecKeyRegistry;
    if (!specs || !keys) return;
    // One counter for each usage from 0 to 14; the test below keeps larger usages from writing
    // past the end.
    uint32_t usages[15] = {};
    for (uint32_t s = 0; displayList && s < 16; ++s) {
        const oxGfxStreamDecl* block = displayList->blocks[s];
        // The element count is capped at kMaxElements, so a bad count cannot read beyond the words
        // array.
        for (uint32_t i = 0; block && i < block->count && i < oxGfxStreamDecl::kMaxElements; ++i) {
            const uint32_t usage = VertexElementUsage(block->words[i]);
            if (usage < 15) ++usages[usage];
        }
    }
    const oxGfxHashcode colorMap2 = PrimNames().colorMap2;
    const uint32_t v = specs->GetSpecValue(spec, colorMap2.value);
    const uint32_t t = usages[5];
    uint32_t n = t;
    bool clearColorMap2 = false;
    // With at most one UV set there is none left for a second colour map, so that option is
    // switched off.
    if (t <= 1) {
        clearColorMap2 = v != 0;
    } else if (t <= 3) {
        const bool lightMap =
            specs->GetSpecValue(spec, keys->Hash(oxGfxSpecKeyRegistry::kUseLightMap).value) != 0;
        if (t == 2) {
            // Two sets serve the base map plus one extra. If light map and second colour map are
            // both on, the light map wins: the count is 2 and useColorMap2 is cleared. With
            // neither on, the count is 1 although the layout has 2.
            n = lightMap || v != 0 ? 2 : 1;
            clearColorMap2 = lightMap && v != 0;
        } else {
            // Three sets have room for both extras, so nothing is cleared: both on gives 3, one on
            // gives 2, none gives 1. Layouts with more than 3 sets skip these rules and report
            // their full count.
            n = lightMap ? (v != 0 ? 3 : 2) : (v != 0 ? 2 : 1);
        }
    }
    if (clearColorMap2) specs->SetSpecValue(spec, colorMap2.value, 0);
    // Normals, like the prelight colours below, are written as a count, while binormal, tangent
    // and light direction are reduced to 0 or 1.
    specs->SetSpecValue(spec, keys->Hash(oxGfxSpecKeyRegistry::kUseNormal).value, usages[3]);
    specs->SetSpecValue(spec, keys->Hash(oxGfxSpecKeyRegistry::kUseBinormal).value, usages[7] ? 1 : 0);
    specs->SetSpecValue(spec, keys->Hash(oxGfxSpecKeyRegistry::kUseTangent).value, usages[6] ? 1 : 0);
    specs->SetSpecValue(spec, keys->Hash(oxGfxSpecKeyRegistry::kNbUV).value, n);
    specs->SetSpecValue(spec, keys->Hash(oxGfxSpecKeyRegistry::kNbPrelight).value, usages[10]);
    specs->SetSpecValue(spec, keys->Hash(oxGfxSpecKeyRegistry::kUseLightDirection).value, usages[11] ? 1 : 0);
    // Hard skinning is chosen when the layout has usage 2 but no usage 1.
    specs->SetSpecValue(spec, PrimNames().hardSkinning.value, usages[2] && !usages[1] ? 1 : 0);
}

uint32_t oxGfxGenericPrimitive::ComputeMaterialSpecs(oxGfxMaterial& material) const {
    const oxGfxTextureMap* textures = Textures();
    // Without a texture property this is a success that changes nothing, and the light-map option
    // stays as it was.
    if (!textures) return 0;
    uint32_t added = 0;
    for (oxGfxTextureMap::Node* n = textures->Begin(); n != oxGfxTextureMap::End();
         n = oxGfxTextureMap::Next(n)) {
        // A refusal stops at once, and textures added before it stay in the material, so the
        // caller needs a private copy.
        if (material.AddTexture(n->key, n->value)) return 1;
        ++added;
    }
    // The light-map option fits just one texture. Two accepted textures are both in the material
    // by now, but the result is 1 and the option is not set.
    if (added != 1) return 1;
    SetBuiltinSpecValue(material.spec, oxGfxSpecKeyRegistry::kUseLightMap, 1);
    return 0;
}

// Unlike ComputeLayoutVertexSpecs, the UV count goes out unadjusted: a layout with 2 sets writes 2
// whatever the map options say.
oxGfxStreamSpecs oxGfxComputeStreamSpecs(const oxGfxGenericDisplayList* list, uint64_t& spec) {
    oxGfxStreamSpecs summary;
    for (uint32_t s = 0; list && s < 16; ++s) {
        const oxGfxStreamDecl* block = list->blocks[s];
        for (uint32_t i = 0; block && i < block->count && i < oxGfxStreamDecl::kMaxElements; ++i) {
            switch (VertexElementUsage(block->words[i])) {
                case 3:
                    ++summary.normalCount;
                    break;
                case 5:
                    ++summary.texCoordCount;
                    break;
                case 6:
                    summary.hasTangent = 1;
                    break;
                case 7:
                    summary.hasBinormal = 1;
                    break;
                case 10:
                    ++summary.colorCount;
                    break;
                default:
                    break;
            }
        }
    }
    oxGfxGenericSpecManager* specs = g_GfxSpecManager;
    oxGfxSpecKeyRegistry* keys = g_GfxSpecKeyRegistry;
    // The counts are valid without the managers, so the summary is still returned.
    if (!specs || !keys) return summary;
    specs->SetSpecValue(spec, keys->Hash(oxGfxSpecKeyRegistry::kUseNormal).value, summary.normalCount);
    specs->SetSpecValue(spec, keys->Hash(oxGfxSpecKeyRegistry::kUseBinormal).value, summary.hasBinormal);
    specs->SetSpecValue(spec, keys->Hash(oxGfxSpecKeyRegistry::kUseTangent).value, summary.hasTangent);
    specs->SetSpecValue(spec, keys->Hash(oxGfxSpecKeyRegistry::kNbUV).value, summary.texCoordCount);
    specs->SetSpecValue(spec, keys->Hash(oxGfxSpecKeyRegistry::kNbPrelight).value, summary.colorCount);
    return summary;
}

uint64_t& CombineVertexSpecs(uint64_t& out, uint64_t a, uint64_t b) {
    oxGfxGenericSpecManager* specs = g_GfxSpecManager;
    oxGfxSpecKeyRegistry* keys = g_GfxSpecKeyRegistry;
    if (!specs || !keys) return out;
    // The new use is taken before the old one is dropped, so a set survives when out already
    // equals a. A value of 0 stands for no set and is not counted.
    if (a) specs->AddRefSpec(a);
    if (out) specs->ReleaseSpec(out);
    out = a;
    auto value = [&](uint64_t set, uint32_t option) {
        return static_cast<int32_t>(specs->GetSpecValue(set, keys->Hash(option).value));
    };
    auto write = [&](uint32_t option, int32_t v) {
        specs->SetSpecValue(out, keys->Hash(option).value, static_cast<uint32_t>(v));
    };
    write(oxGfxSpecKeyRegistry::kUseNormal, value(b, oxGfxSpecKeyRegistry::kUseNormal));
    // The smaller value acts as a logical and for these flags: 1 and 0 give 0.
    for (uint32_t option : {oxGfxSpecKeyRegistry::kUseBinormal, oxGfxSpecKeyRegistry::kUseTangent})
        write(option, std::min(value(b, option), value(a, option)));
    // The larger value keeps every channel either side needs: 1 UV set and 2 UV sets give 2.
    for (uint32_t option : {oxGfxSpecKeyRegistry::kNbUV, oxGfxSpecKeyRegistry::kNbPrelight})
        write(option, std::max(value(b, option), value(a, option)));
    return out;
}

// ---- Pool ---------------------------------------------------------------------------------------------

void oxGfxPrimitivePool::Create() {
    // A second call keeps the existing pool and the primitives taken from it.
    if (s_PrimitivePool.load(std::memory_order_acquire)) return;
    auto* pool = new oxGfxPCLFPool<oxGfxGenericPrimitive>;
    // A pool that cannot reserve its capacity is dropped, and null is published instead, so
    // Acquire reports the lack of memory by returning null.
    if (pool && !pool->SetCapacity(kCapacity)) {
        delete pool;
        pool = nullptr;
    }
    s_PrimitivePool.store(pool, std::memory_order_release);
}

void oxGfxPrimitivePool::Destroy() {
    // The exchange hands the pool to a single caller, so it is deleted once, and later Acquire
    // calls find null.
    oxGfxPCLFPool<oxGfxGenericPrimitive>* pool = s_PrimitivePool.exchange(nullptr, std::memory_order_acq_rel);
    if (!pool) return;
    pool->ReportTermination();
    delete pool;
}

oxGfxPCLFPool<oxGfxGenericPrimitive>* oxGfxPrimitivePool::Pool() {
    return s_PrimitivePool.load(std::memory_order_acquire);
}

oxGfxGenericPrimitive* oxGfxPrimitivePool::Acquire() {
    oxGfxPCLFPool<oxGfxGenericPrimitive>* pool = Pool();
    return pool ? pool->Allocate() : nullptr;
}

void oxGfxPrimitivePool::Release(oxGfxGenericPrimitive* primitive) {
    if (!primitive) return;
    if (oxGfxPCLFPool<oxGfxGenericPrimitive>* pool = Pool()) pool->Release(primitive);
}
