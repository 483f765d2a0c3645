/*
 * Builds, copies, exports and tears down drawable meshes made of one index buffer and a list of
 * material and primitive pairs. Loading has two stages: LoadFromNode reads the record, checks
 * index ranges against the index buffer and queues a link request, and LoadDeferred later checks
 * the index values against the vertex data. Parts enter the list through Insert, which keeps it
 * sorted by material address, and leave it through ReleaseAll, which gives back one material
 * reference and one pooled primitive per entry. Copying goes through AttachResource, so a copied
 * part gets its own primitive and its own material reference. Export writes materials by name
 * only, and loading resolves those names again.
 */
#include "engine/render/core/geometry/geometry.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "engine/render/core/device/cacheddevice.h"
#include "engine/render/core/geometry/buffers.h"
#include "engine/render/core/geometry/lod.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/records/record.h"
#include "engine/render/core/records/typeregistry.h"
#include "engine/render/core/resources/resourcemanager.h"

namespace {

// LoadFromNode fetches these fields by position: 0 FourCC, 2 SubGeometries, 3 IndexBuffer, 4
// SphereRadius, 5 SphereCenter. Moving or inserting an entry here means changing those numbers
// too, whereas Export sets fields by name and does not depend on the order.
constexpr oxGfxRecordField kGeometryFields[] = {
    {"FourCC", kGfxTypeUInt32},
    {"Name", kGfxTypeUInt64},
    {"SubGeometries", kGfxTypeObject, "ARRAY_OF_oxGfxGeometry::oxGfxSubGeometry"},
    {"IndexBuffer", kGfxTypeObject, "oxGfxIndexBuffer"},
    {"SphereRadius", kGfxTypeFloat},
    {"SphereCenter", kGfxTypeObject, "oxGfxVec3"},
};
oxGfxRecordKind s_GeometryKind("oxGfxGeometry", kGeometryFields);

// Both fields are looked up by name when a part is loaded or exported, so these strings must match
// the ones used in LoadFromNode and Export.
constexpr oxGfxRecordField kSubGeometryFields[] = {
    {"Material", kGfxTypeUInt64},
    {"Primitive", kGfxTypeObject, "oxGfxPrimitive"},
};
oxGfxRecordKind s_SubGeometryKind("oxGfxGeometry::oxGfxSubGeometry", kSubGeometryFields);

// The function-local static hashes the string once, on the first call, and later calls return the
// stored value.
oxGfxHashcode GeomInvalidShaderName() {
    static const oxGfxHashcode name = oxGfxHashcode::FromString("InvalidShader");
    return name;
}
oxGfxHashcode GeomGouraudShaderName() {
    static const oxGfxHashcode name = oxGfxHashcode::FromString("VEXO_SimpleGouraud");
    return name;
}

// The index buffer a geometry record holds inline, loaded as a resource of the geometry's bank.
oxGfxPCIndexBuffer* GeomLoadIndexBuffer(const oxXMBNode& record, oxGfxResourceManager& manager,
                                        oxGfxHashcode bank) {
    if (!record.HasValue()) return nullptr;
    oxGfxResource* resource = nullptr;
    // A record with both a name and a FourCC goes through the manager's get-or-load path under the
    // geometry's bank. Any other record becomes an unregistered resource with an empty name,
    // filled directly from the node.
    if (record.FindChild("Name") >= 0 && record.FindChild("FourCC") >= 0) {
        resource = manager.GetOrLoadResource(oxGfxPCIndexBuffer::kType, record, bank);
    } else {
        resource = manager.CreateUnregisteredResource(bank, oxGfxPCIndexBuffer::kType, oxGfxHashcode{});
        if (resource && resource->LoadFromNode(record, manager) > kGfxDeferred) {
            ReleaseGfxResource(resource);
            resource = nullptr;
        }
    }
    // The type is checked before the cast, so a resource of another type comes back as null and
    // the caller treats it like a missing buffer.
    return resource && resource->IsA(oxGfxPCIndexBuffer::kType) ? static_cast<oxGfxPCIndexBuffer*>(resource)
                                                                : nullptr;
}

// A new unnamed index buffer holding the source's indices.
oxGfxPCIndexBuffer* GeomCopyIndexBuffer(const oxGfxPCIndexBuffer* source, oxGfxHashcode context,
                                        uint32_t mode) {
    oxGfxResourceManager* manager = g_GfxResourceManager;
    if (!source || !manager) return nullptr;
    auto* copy = static_cast<oxGfxPCIndexBuffer*>(
        manager->CreateUnregisteredResource(context, oxGfxPCIndexBuffer::kType, oxGfxHashcode{}));
    if (!copy || !copy->IsA(oxGfxPCIndexBuffer::kType)) return nullptr;
    // The copy's own device buffer is made on the render thread, whichever thread copies the geometry.
    if (copy->CopyFromMode(source, mode) != kGfxOk) {
        oxGfxLogPrintf(kGfxLogError, "oxGfxGenericGeometry::CopyFrom() - No copy of index buffer %llX",
                       static_cast<unsigned long long>(source->Name().value));
        // The half-made copy is handed back here, so the caller sees either a filled buffer or
        // null.
        ReleaseGfxResource(copy);
        return nullptr;
    }
    return copy;
}

}  // namespace

oxGfxGenericGeometry::~oxGfxGenericGeometry() {
    ReleaseAll();
}

// Shared by the destructor and Unload, and harmless to run twice: the second run finds an empty
// list and a null index buffer.
void oxGfxGenericGeometry::ReleaseAll() {
    std::vector<SubGeometry> entries;
    // Swapping the list into a local empties the member before anything is released, so code
    // reached from a release finds no entries that are already half gone.
    entries.swap(subGeometries_);
    for (SubGeometry& entry : entries) {
        if (entry.primitive) {
            entry.primitive->Clear();
            oxGfxPrimitivePool::Release(entry.primitive);
        }
        // Balances the one AddRef taken per entry. A material used by three parts is released
        // three times.
        if (entry.material) ReleaseGfxResource(entry.material);
    }
    SetIndexBuffer(nullptr);
}

uint32_t oxGfxGenericGeometry::Unload(oxGfxResourceManager&) {
    ReleaseAll();
    return kGfxOk;
}

void oxGfxGenericGeometry::SetBoundingSphere(const float center[3], float radius) {
    std::memcpy(sphere_.center, center, sizeof(sphere_.center));
    sphere_.w = 0;
    sphere_.radius = radius;
    // Kept in step with the radius here, so a radius of 3 stores 9. Code that changes the radius
    // should come through this method, or the two values drift apart.
    sphere_.radiusSquared = radius * radius;
}

// Takes over the caller's material reference and the primitive without counting anything itself;
// callers do the AddRef first. upper_bound lands after equal materials, so inserting A into A, A,
// B puts it at position 2 and keeps insertion order within a material. Because the sort key is an
// address, the order of different materials depends on where they were allocated.
void oxGfxGenericGeometry::Insert(oxGfxMaterial* material, oxGfxGenericPrimitive* primitive) {
    auto at = std::upper_bound(subGeometries_.begin(), subGeometries_.end(), material,
                               [](const oxGfxMaterial* m, const SubGeometry& e) { return m < e.material; });
    subGeometries_.insert(at, SubGeometry{material, primitive});
}

void oxGfxGenericGeometry::SetIndexBuffer(oxGfxPCIndexBuffer* buffer) {
    // The new buffer is referenced before the old one is released. If both are the same object,
    // the reverse order could drop its last reference and leave a dead pointer in indexBuffer_.
    if (buffer) buffer->AddRef();
    oxGfxPCIndexBuffer* old = indexBuffer_;
    indexBuffer_ = buffer;
    if (old) ReleaseGfxResource(old);
}

uint32_t oxGfxGenericGeometry::BindIndexBuffer(oxGfxPCCachedDevice* device) const {
    if (!device) return kGfxBadArgument;
    if (!indexBuffer_) return kGfxMissing;
    device->SetIndicesCached(indexBuffer_->DeviceBuffer());
    return kGfxOk;
}

// A linear scan that returns the earliest inserted primitive when several share the material. The
// result is still owned by the geometry and must not go back to the pool.
oxGfxGenericPrimitive* oxGfxGenericGeometry::FindPrimitive(const oxGfxMaterial* material) const {
    for (const SubGeometry& entry : subGeometries_)
        if (entry.material == material) return entry.primitive;
    return nullptr;
}

// ---- Records ------------------------------------------------------------------------------------------

uint32_t oxGfxGenericGeometry::RegisterRecordType() const {
    // A geometry that cannot be exported registers nothing, and Export relies on this result to
    // stop before it creates a record.
    if (!indexBuffer_ || subGeometries_.empty()) return kGfxFailed;
    oxGfxPCIndexBuffer::RegisterType();
    oxGfxGenericPrimitive::RegisterRecordTypes();
    s_SubGeometryKind.RegisterType();
    s_GeometryKind.RegisterType();
    return kGfxOk;
}

// Reads the record in order: type check, index buffer, parts, then sphere. The index buffer has to
// come before the parts, because each part's index range is measured against it. A bad part is
// logged and left out while the rest still load; only a wrong FourCC or an unusable index buffer
// fails the whole geometry.
uint32_t oxGfxGenericGeometry::LoadFromNode(const oxXMBNode& node, oxGfxResourceManager& manager) {
    oxGfxRecordReader record(node, s_GeometryKind);
    const oxXMBNode fourCC = record.Child(0);
    // Checked before any member changes, so a record of another type leaves the geometry as it
    // was.
    if (!fourCC.HasValue() || fourCC.IsArray() || fourCC.GetUInt32() != kType) return kGfxFailed;

    oxGfxPCIndexBuffer* indices = GeomLoadIndexBuffer(record.Child(3), manager, Context());
    if (!indices) {
        oxGfxLogPrintf(kGfxLogError,
                       "oxGfxGenericGeometry::Load() - Geometry %llX has no usable index buffer",
                       static_cast<unsigned long long>(Name().value));
        return kGfxOutOfMemory;
    }
    SetIndexBuffer(indices);

    const oxXMBNode parts = record.Child(2);
    int32_t count = parts.IsArray() ? parts.GetArraySize() : 0;
    // Only a SubGeometries field that is present but is not an array is logged. A record without
    // the field loads quietly with no parts.
    if (!parts.IsArray() && node.FindChild("SubGeometries") >= 0)
        oxGfxLogPrintf(
            kGfxLogError,
            "oxGfxGenericGeometry::Load() - Geometry %016llX: its SubGeometries cannot be read: it "
            "has no parts",
            static_cast<unsigned long long>(Name().value));
    // Confirms that the array's data really covers the stated count before any element is read: 10
    // elements of 4 bytes need 40 bytes. The minimum of 1 keeps a value size of zero from turning
    // the test into a request for 0 bytes. A short array drops all its parts, not just the ones
    // past the end.
    if (count > 0 && !parts.GetDataBytes(size_t(count) * std::max<uint32_t>(parts.GetValueSize(), 1))) {
        oxGfxLogPrintf(kGfxLogError,
                       "oxGfxGenericGeometry::Load() - SubGeometries holds fewer than %d elements", count);
        count = 0;
    }
    for (int32_t i = 0; i < count; ++i) {
        const oxXMBNode part = parts.GetArrayItem(i);
        oxGfxGenericPrimitive* primitive = oxGfxPrimitivePool::Acquire();
        if (!primitive) {
            oxGfxLogPrintf(kGfxLogError, "oxGfxGenericGeometry::Load() - No primitive left for part %d", i);
            // Ends the loop instead of failing the load: the parts inserted so far stay, and the
            // remaining ones are not tried.
            break;
        }
        primitive->bank = Context();
        primitive->Load(
            part.GetChildByName("Primitive"));  // a part that cannot be drawn still keeps its place
        primitive->owner = this;
        // The indices a part draws lie within the geometry's index buffer.
        const uint32_t indexBytes = indices->format == oxGfxPCIndexBuffer::kFormat32 ? 4 : 2;
        // Turns the buffer's byte length into a number of indices. With 600 bytes of 16-bit
        // indices, held is 300, so a part at offset 200 may draw up to 100 indices; one that draws
        // 120 would end at 320 and is left out.
        const uint64_t held = indices->length / indexBytes;
        // The sum is made in 64 bits because two large 32-bit values could wrap to a small number
        // and pass the test.
        if (uint64_t{primitive->offset} + primitive->indexCount > held) {
            oxGfxLogPrintf(
                kGfxLogError,
                "oxGfxGenericGeometry::Load() - Geometry %llX: part %d draws %u indices from index %u, "
                "beyond the %llu its index buffer holds: the part is left out",
                static_cast<unsigned long long>(Name().value), i, primitive->indexCount, primitive->offset,
                static_cast<unsigned long long>(held));
            primitive->Clear();
            oxGfxPrimitivePool::Release(primitive);
            continue;
        }

        const oxXMBNode link = part.GetChildByName("Material");
        // A part without a Material link looks up hash 0 and then follows the same path as any
        // other name.
        const oxGfxHashcode materialName(link.HasValue() ? link.GetUInt64() : 0);
        oxGfxResource* found = nullptr;
        {
            std::lock_guard<oxGfxMutex> hold(manager.LoadLock());
            // The look-up and the creation of a placeholder share one hold of the load lock, so
            // another thread that takes this lock cannot add the same name between the miss and
            // the creation.
            if (!manager.LookupResource(materialName, &found, Context(), true)) {
                // A material the banks do not know draws with the invalid shader until one is loaded
                // under that name.
                oxGfxLogPrintf(kGfxLogWarning,
                               "oxGfxGenericGeometry::Load() - Geometry %016llX: part %d names material "
                               "%016llX, which no bank holds: it draws with the invalid shader until one is "
                               "loaded",
                               static_cast<unsigned long long>(Name().value), i,
                               static_cast<unsigned long long>(materialName.value));
                found = manager.CreateDefaultResource(oxGfxMaterial::kType, materialName, Context());
                if (found && found->IsA(oxGfxMaterial::kType)) {
                    auto* placeholder = static_cast<oxGfxMaterial*>(found);
                    // Clears the two lowest flag bits and leaves the others, so 0x17 becomes 0x14.
                    // CreateDefaultMaterial does the same for its material.
                    placeholder->flags &= ~3u;
                    placeholder->shaderName = GeomInvalidShaderName();
                    // Nothing was read for this material, so its constructed and loaded bits are
                    // set by hand.
                    placeholder->SetStateBits(kGfxResourceConstructed | kGfxResourceLoaded);
                }
            }
        }
        // Covers both a placeholder that could not be made and a name that belongs to another kind
        // of resource. The primitive has not been inserted yet, so it must go back to the pool
        // here.
        if (!found || !found->IsA(oxGfxMaterial::kType)) {
            oxGfxLogPrintf(
                kGfxLogError,
                "oxGfxGenericGeometry::Load() - Material %llX of part %d is not a material: the part "
                "is left out",
                static_cast<unsigned long long>(materialName.value), i);
            primitive->Clear();
            oxGfxPrimitivePool::Release(primitive);
            continue;
        }
        // This is the reference the list entry holds; Insert does not take one, and ReleaseAll
        // gives it back.
        found->AddRef();
        Insert(static_cast<oxGfxMaterial*>(found), primitive);
    }

    float center[3] = {0, 0, 0};
    // The centre is read only when the record holds all 12 bytes of three floats; otherwise the
    // sphere sits at the origin.
    if (record.Child(5).GetChildByName("Value").GetDataBytes(12)) record.Vec3(5, center);
    SetBoundingSphere(center, record.Float(4));
    // Queues the link step and reports kGfxDeferred instead of kGfxOk, since the vertex ranges are
    // still unchecked at this point.
    manager.AddLinkRequest(this, node);
    return kGfxDeferred;
}

uint32_t oxGfxGenericGeometry::LoadDeferred(const oxXMBNode&, oxGfxResourceManager&) {
    const oxGfxPCIndexBuffer* indices = indexBuffer_;
    // The check reads index values from the buffer's shadow. Without one there is nothing to read,
    // and the parts stay as they are.
    if (!indices || !indices->Shadow()) return kGfxOk;
    const uint32_t indexBytes = indices->format == oxGfxPCIndexBuffer::kFormat32 ? 4 : 2;
    const uint64_t held = indices->length / indexBytes;
    for (size_t i = 0; i < subGeometries_.size(); ++i) {
        oxGfxGenericPrimitive* primitive = subGeometries_[i].primitive;
        const oxGfxPCVertexBuffer* vertices = primitive ? primitive->vertexBuffer : nullptr;
        // Parts that cannot be checked are passed over, not refused: no vertex buffer, no vertex
        // shadow, or a block number out of range. Repeating the index range test here keeps the
        // loop below from reading past the end of the index shadow.
        if (!vertices || primitive->refused || !vertices->Shadow() ||
            primitive->blockIndex >= vertices->Blocks().size() ||
            uint64_t{primitive->offset} + primitive->indexCount > held)
            continue;
        // The block's vertices: from its start to the next block's, or to the end of the data.
        const auto& blocks = vertices->Blocks();
        const oxGfxPCVertexBuffer::Block& block = blocks[primitive->blockIndex];
        // Example: blocks starting at bytes 0 and 1200 with a stride of 24 give block 0 an end of
        // 1200 and 50 vertices, so 49 is its highest valid index. The last block runs to the
        // buffer's length.
        uint32_t end = vertices->length;
        if (primitive->blockIndex + 1 < blocks.size())
            end = std::min(end, blocks[primitive->blockIndex + 1].offsetInBytes);
        // A zero stride or a block that starts at or after its end counts as holding no vertices.
        // This avoids a division by zero and an unsigned wrap, and any part that draws from such a
        // block is refused.
        const uint32_t available =
            block.stride != 0 && end > block.offsetInBytes ? (end - block.offsetInBytes) / block.stride : 0;
        uint32_t highest = 0;
        for (uint32_t k = 0; k < primitive->indexCount; ++k) {
            // Offsets are counted in indices, not bytes: offset 10 with k = 2 and 16-bit indices
            // reads at byte 24.
            const size_t at = (size_t{primitive->offset} + k) * indexBytes;
            uint32_t index = 0;
            if (indexBytes == 4) {
                // memcpy reads the value without requiring the shadow data to be aligned for a
                // 32-bit access.
                std::memcpy(&index, indices->Shadow() + at, 4);
            } else {
                uint16_t low = 0;
                std::memcpy(&low, indices->Shadow() + at, 2);
                index = low;
            }
            highest = std::max(highest, index);
        }
        // The comparison is strict because indices start at 0: with 50 vertices, 49 passes and 50
        // does not. A part with no indices passes even when its block is empty.
        if (primitive->indexCount == 0 || highest < available) continue;
        oxGfxLogPrintf(
            kGfxLogError,
            "oxGfxGenericGeometry::Load() - Geometry %llX: part %zu reaches vertex %u, beyond the %u "
            "vertices of vertex buffer %llX block %u: the part is left out",
            static_cast<unsigned long long>(Name().value), i, highest, available,
            static_cast<unsigned long long>(vertices->Name().value), primitive->blockIndex);
        // The part is marked, not erased, so the entry keeps its material and primitive until
        // ReleaseAll.
        primitive->refused = true;
    }
    return kGfxOk;
}

// The caller owns the returned record. Pieces that cannot be made or attached are left out, so a
// non-null result may be incomplete.
oxGfxTypeInstance* oxGfxGenericGeometry::Export() {
    if (RegisterRecordType() != kGfxOk) return nullptr;
    oxGfxTypeInstance* record = s_GeometryKind.CreateInstance();
    if (!record) return nullptr;
    if (oxGfxResourceManager* manager = g_GfxResourceManager) {
        auto* indices = static_cast<oxGfxTypeInstance*>(manager->DescribeResource(indexBuffer_));
        // A piece belongs to the record once it is attached. When attaching fails it is still held
        // here and must be deleted; the parts, primitives and centre below follow the same rule.
        if (indices && !record->SetFieldInstance("IndexBuffer", indices)) delete indices;
    }
    record->SetUInt32("FourCC", kType);
    record->SetUInt64("Name", Name().value);
    if (oxGfxTypeInstance* array = record->Field("SubGeometries")) {
        for (const SubGeometry& entry : subGeometries_) {
            oxGfxTypeInstance* part = s_SubGeometryKind.CreateInstance();
            if (!part) break;
            if (oxGfxTypeInstance* primitive = entry.primitive ? entry.primitive->ToInstance() : nullptr)
                if (!part->SetFieldInstance("Primitive", primitive)) delete primitive;
            // Only the material's name is stored, so loading the record again finds whatever
            // material carries that name at that time.
            part->SetUInt64("Material",
                            entry.material ? entry.material->Name().value : oxGfxHashcode{}.value);
            if (!array->AppendElement(part)) delete part;
        }
    }
    if (oxGfxTypeInstance* center = oxGfxVec3::ToInstance(sphere_.center))
        if (!record->SetFieldInstance("SphereCenter", center)) delete center;
    record->SetFloat("SphereRadius", sphere_.radius);
    return record;
}

oxGfxResourceDescription* oxGfxGenericGeometry::CreateDescription(oxGfxResourceManager&) {
    return Export();
}

// ---- Copies ---------------------------------------------------------------------------------------------

uint32_t oxGfxGenericGeometry::CopyFrom(const oxGfxResource* source, uint32_t mode) {
    if (!source || !source->IsA(kType)) return kGfxFailed;
    const auto& from = static_cast<const oxGfxGenericGeometry&>(*source);
    // Without this test, the loop below would insert into the same vector it is walking, which
    // invalidates its iterators.
    if (&from == this) return kGfxOk;
    if (mode == kCopyOwnIndices || mode == kCopyOwnIndicesToo) {
        oxGfxPCIndexBuffer* copy = GeomCopyIndexBuffer(from.indexBuffer_, Context(), mode);
        SetIndexBuffer(copy);
    } else {
        SetIndexBuffer(from.indexBuffer_);
    }
    // AttachResource gives each copied part a new primitive and one more reference on the
    // material, so source and copy can be released in either order.
    if (mode != kCopyIndicesOnly)
        for (const SubGeometry& entry : from.subGeometries_)
            AttachResource(entry.primitive, entry.material);
    sphere_ = from.sphere_;
    SetStateBits(kGfxResourceLoaded);
    return kGfxOk;
}

uint32_t oxGfxGenericGeometry::InitFromTemplate(oxGfxResource* source, oxGfxTemplateParams* params,
                                                oxGfxResourceManager&) {
    // The first template word is the copy mode. Without parameters the mode is 0, which shares the
    // index buffer and copies all parts.
    return CopyFrom(source, params ? params->words[0] : 0);
}

uint32_t oxGfxGenericGeometry::AttachResource(const oxGfxGenericPrimitive* templatePrimitive,
                                              oxGfxMaterial* material, oxGfxGenericPrimitive** out) {
    if (!material || !templatePrimitive) return kGfxFailed;
    // Example: a block at byte 36 is accepted and one at byte 38 is refused. A template with no
    // vertex buffer, or with a block number out of range, skips this test.
    if (const oxGfxPCVertexBuffer* buffer = templatePrimitive->vertexBuffer)
        if (templatePrimitive->blockIndex < buffer->Blocks().size() &&
            buffer->Blocks()[templatePrimitive->blockIndex].offsetInBytes % 4 != 0)
            return kGfxFailed;
    // The primitive is acquired before the material is referenced, so running out of primitives
    // leaves no reference to undo.
    oxGfxGenericPrimitive* primitive = oxGfxPrimitivePool::Acquire();
    if (!primitive) return kGfxFailed;
    material->AddRef();
    SetStateBits(kGfxResourceLoaded);
    primitive->CopyFrom(*templatePrimitive);
    // Set after CopyFrom, so the new primitive names this geometry as its owner whatever the copy
    // wrote.
    primitive->owner = this;
    Insert(material, primitive);
    // The pointer handed out is borrowed: the primitive stays in the list and returns to the pool
    // with the geometry.
    if (out) *out = primitive;
    return kGfxOk;
}

oxGfxMaterial* oxGfxGenericGeometry::CreateDefaultMaterial() {
    oxGfxResourceManager* manager = g_GfxResourceManager;
    if (!manager) return nullptr;
    // Made in the default context with an empty name, since a static method has no geometry whose
    // bank it could use.
    oxGfxResource* resource =
        manager->CreateNamedResource(oxGfxHashcode{}, kGfxDefaultContext, oxGfxMaterial::kType);
    if (!resource || !resource->IsA(oxGfxMaterial::kType)) return nullptr;
    auto* material = static_cast<oxGfxMaterial*>(resource);
    material->flags &= ~3u;
    material->shaderName = GeomGouraudShaderName();
    material->SetStateBits(kGfxResourceConstructed | kGfxResourceLoaded);
    material->AddRef();
    return material;
}

// For a level-of-detail set it calls itself on level 0, so an empty first level gives null even
// when later levels have a geometry. No reference is added; the result lasts only as long as its
// owner keeps it.
const oxGfxGenericGeometry* oxGfxDetailGeometry(const oxGfxResource* geometryOrLod) {
    if (!geometryOrLod) return nullptr;
    if (geometryOrLod->IsA(oxGfxGenericGeometry::kType))
        return static_cast<const oxGfxGenericGeometry*>(geometryOrLod);
    if (geometryOrLod->IsA(oxGfxGenericLod::kType)) {
        const auto* lod = static_cast<const oxGfxGenericLod*>(geometryOrLod);
        return lod->LevelCount() ? oxGfxDetailGeometry(lod->LevelAt(0).geometry) : nullptr;
    }
    return nullptr;
}
