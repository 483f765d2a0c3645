/*
 * Chooses a detail level for an instance's primitive and draws it from two private copies of the
 * primitive's indices. Registration creates an empty entry for the pair, and the first bind fills
 * both copies from the geometry's index buffer. Binding selects the level, patches the idle copy
 * and makes it active; the draw then reads the active copy's index count, so bind must come before
 * draw. Primitives without collapses are sent to their geometry's own buffer.
 */
#include "engine/render/scene/progressivemesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "compat/gfx/gfx.h"
#include "engine/render/core/device/cacheddevice.h"
#include "engine/render/core/geometry/buffers.h"
#include "engine/render/core/geometry/geometry.h"
#include "engine/render/core/geometry/lod.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/resources/resourcemanager.h"

oxGfxProgressiveMeshManager* g_GfxProgressiveMeshManager = nullptr;

namespace {

template <class Visit>
void PmForEachGeometry(const oxGfxResource* geometry, Visit visit) {
    if (!geometry) return;
    if (geometry->IsA(oxGfxGenericGeometry::kType)) {
        visit(static_cast<const oxGfxGenericGeometry*>(geometry));
    } else if (geometry->IsA(oxGfxGenericLod::kType)) {
        const auto* lod = static_cast<const oxGfxGenericLod*>(geometry);
        for (uint32_t i = 0; i < lod->LevelCount(); ++i)
            if (const oxGfxResource* level = lod->LevelAt(i).geometry)
                if (level->IsA(oxGfxGenericGeometry::kType))
                    visit(static_cast<const oxGfxGenericGeometry*>(level));
    }
}

bool PmHasRecords(const oxGfxGenericPrimitive* primitive) {
    const std::vector<oxGfxCollapseRecord>* records = primitive ? primitive->Progressive() : nullptr;
    return records && !records->empty();
}

// The geometry whose index buffer holds the primitive's range.
const oxGfxPCIndexBuffer* PmSourceOf(const oxGfxGenericPrimitive& primitive) {
    const oxGfxResource* owner = primitive.owner;
    if (!owner || !owner->IsA(oxGfxGenericGeometry::kType)) return nullptr;
    return static_cast<const oxGfxGenericGeometry*>(owner)->IndexBuffer();
}

}  // namespace

bool oxGfxGeometryHasProgressiveMesh(const oxGfxResource* geometry) {
    bool found = false;
    PmForEachGeometry(geometry, [&](const oxGfxGenericGeometry* g) {
        for (const oxGfxGenericGeometry::SubGeometry& part : g->SubGeometries())
            found = found || PmHasRecords(part.primitive);
    });
    return found;
}

oxGfxProgressiveMeshManager::oxGfxProgressiveMeshManager() : oxGfxTaggedObject(kTag) {
    if (!g_GfxProgressiveMeshManager) g_GfxProgressiveMeshManager = this;
}

oxGfxProgressiveMeshManager::~oxGfxProgressiveMeshManager() {
    for (auto& [key, entry] : entries_)
        DropCopies(entry);
    entries_.clear();
    if (g_GfxProgressiveMeshManager == this) g_GfxProgressiveMeshManager = nullptr;
}

bool oxGfxProgressiveMeshManager::Register(const oxGfxInstance* instance,
                                           const oxGfxGenericPrimitive* primitive) {
    if (!instance || !primitive) return false;
    std::lock_guard<std::mutex> hold(lock_);
    // An existing entry is kept with its copies and levels, so registering a pair twice changes
    // nothing and also returns true.
    entries_.try_emplace(Key{instance, primitive});
    return true;
}

void oxGfxProgressiveMeshManager::Unregister(const oxGfxInstance* instance,
                                             const oxGfxGenericPrimitive* primitive) {
    std::lock_guard<std::mutex> hold(lock_);
    auto at = entries_.find(Key{instance, primitive});
    if (at == entries_.end()) return;
    DropCopies(at->second);
    entries_.erase(at);
}

// Leaves the locking to Register and Unregister, since a std::mutex must not be locked again by
// its holder. A primitive shared by two levels is reached twice: the second removal finds no entry
// and returns.
void oxGfxProgressiveMeshManager::RegisterGeometry(const oxGfxInstance* instance,
                                                   const oxGfxResource* geometry, bool add) {
    PmForEachGeometry(geometry, [&](const oxGfxGenericGeometry* g) {
        for (const oxGfxGenericGeometry::SubGeometry& part : g->SubGeometries()) {
            if (!PmHasRecords(part.primitive)) continue;
            if (add)
                Register(instance, part.primitive);
            else
                Unregister(instance, part.primitive);
        }
    });
}

// The returned pointer is used after the lock is released. This works because std::map leaves its
// nodes in place when other pairs are inserted or erased.
oxGfxProgressiveMeshManager::ProgressiveMeshInstance* oxGfxProgressiveMeshManager::Find(
    const oxGfxInstance* instance, const oxGfxGenericPrimitive* primitive) {
    std::lock_guard<std::mutex> hold(lock_);
    auto at = entries_.find(Key{instance, primitive});
    return at == entries_.end() ? nullptr : &at->second;
}

uint32_t oxGfxProgressiveMeshManager::EntryCount() {
    std::lock_guard<std::mutex> hold(lock_);
    return static_cast<uint32_t>(entries_.size());
}

uint32_t oxGfxProgressiveMeshManager::ProgressiveIndexCount(const oxGfxGenericPrimitive& primitive) {
    // Integer division drops a partial triangle: 302 indices become 100 * 3 = 300.
    if (primitive.type == kGfxPrimTriangleList) return primitive.indexCount / 3 * 3;
    if (primitive.type == kGfxPrimTriangleStrip) return primitive.indexCount;
    return 0;
}

void oxGfxProgressiveMeshManager::DropCopies(ProgressiveMeshInstance& entry) {
    // Both copies are made with one size and exist together, so the first one's length stands for
    // the two. It must be read before the loop releases them.
    if (entry.copies[0]) bytes_.fetch_sub(2 * uint64_t{entry.copies[0]->length}, std::memory_order_relaxed);
    for (oxGfxPCIndexBuffer*& copy : entry.copies) {
        ReleaseGfxResource(copy);
        copy = nullptr;
    }
}

bool oxGfxProgressiveMeshManager::MakeCopies(ProgressiveMeshInstance& entry,
                                             const oxGfxGenericPrimitive& primitive,
                                             const oxGfxPCIndexBuffer& source, uint32_t n) {
    oxGfxResourceManager* manager = g_GfxResourceManager;
    if (!manager || source.format != oxGfxPCIndexBuffer::kFormat16) return false;
    const uint32_t count = ProgressiveIndexCount(primitive);
    // Offsets count 16-bit indices, sizes count bytes. Offset 300 with 302 list indices gives
    // first 600 and bytes 600, so the source needs at least 1200 bytes. The 64-bit type keeps a
    // large offset from wrapping past the range test.
    const uint64_t first = 2 * uint64_t{primitive.offset};
    const uint32_t bytes = 2 * count;
    // A source still waiting for its deferred link (its geometry can be drawn a frame before) has no
    // indices yet: the copies are made at a later draw, once it has them.
    if (count == 0 || !source.Shadow()) return false;
    // The range must lie in the source: a primitive whose range runs past its geometry's indices is not
    // drawn through copies.
    if (first + bytes > source.length) {
        oxGfxLogPrintf(kGfxLogError,
                       "oxGfxProgressiveMeshManager::GetIndexBuffer() - Indices %u to %llu lie beyond the "
                       "%u bytes of the index buffer",
                       primitive.offset, static_cast<unsigned long long>(primitive.offset) + count,
                       source.length);
        return false;
    }
    // Dynamic buffers cannot live in the managed pool: copies of a managed source go to the default pool,
    // from which a device reset restores them out of their shadow copies.
    const uint32_t pool = source.pool == kManagedPool ? 0 : source.pool;
    oxGfxPCIndexBuffer* made[2] = {};
    for (oxGfxPCIndexBuffer*& copy : made) {
        oxGfxResource* resource =
            manager->CreateUnregisteredResource(source.Context(), oxGfxPCIndexBuffer::kType, oxGfxHashcode{});
        if (!resource || !resource->IsA(oxGfxPCIndexBuffer::kType)) break;
        copy = static_cast<oxGfxPCIndexBuffer*>(resource);
        copy->AddRef();
        void* data = nullptr;
        if (copy->Create(bytes, source.usage | kDynamicUsage, source.format, pool) != 0 ||
            copy->LockRange(&data, 0, bytes, 0) != 0) {
            break;
        }
        copy->SetStateBits(kGfxResourceLoaded);
        std::memcpy(data, source.Shadow() + first, bytes);
        copy->Commit();
    }
    // A copy whose Create or lock failed is not null but lacks the loaded bit, so both tests are
    // needed. The entry stays empty, and the next bind tries again.
    if (!made[0] || !made[1] || !made[0]->IsLoaded() || !made[1]->IsLoaded()) {
        for (oxGfxPCIndexBuffer* copy : made)
            ReleaseGfxResource(copy);
        return false;
    }
    bytes_.fetch_add(2 * uint64_t{bytes}, std::memory_order_relaxed);
    for (uint32_t k = 0; k < 2; ++k) {
        entry.copies[k] = made[k];
        entry.indexCount[k] = count;
        entry.appliedLevel[k] = n;
        // Used as an index into the records, hence one below n, and 0 rather than a wrapped value
        // when there are none.
        entry.targetLevel[k] = n > 0 ? n - 1 : 0;
    }
    return true;
}

// A null instance gets no further than Find, because Register refuses one, so it is dereferenced
// below without a test of its own.
oxGfxPCIndexBuffer* oxGfxProgressiveMeshManager::GetIndexBuffer(
    const oxGfxInstance* instance, const oxGfxGenericPrimitive* primitive, const oxGfxPCIndexBuffer* source,
    const std::vector<oxGfxCollapseRecord>& records) {
    ProgressiveMeshInstance* entry = Find(instance, primitive);
    if (!entry) return nullptr;
    const uint32_t n = static_cast<uint32_t>(records.size());
    if (!entry->copies[0]) {
        if (!source || !MakeCopies(*entry, *primitive, *source, n)) return nullptr;
    }
    // From here n is at least 1, which the n - 1 arithmetic and the reads of records[t] depend on.
    if (n == 0) return entry->copies[entry->active];

    float threshold = FLT_MAX;
    float fraction = 1.0f;
    if (oxGfxAttachment* found = instance->FindAttachment(oxGfxProgressiveMeshAttachment::kType)) {
        auto* settings = static_cast<oxGfxProgressiveMeshAttachment*>(found);
        threshold = settings->renderThreshold;
        fraction = settings->renderFraction;
    }

    // The lowest level the fraction allows; never below 1, so the first collapse is never undone.
    const float scaled = static_cast<float>(n) * fraction;
    // With 8 records a fraction of 0.5 gives a minimum of 4, 0.1 gives 1, and 1.0 gives 8, which
    // is full detail whatever the errors allow.
    uint32_t minimum = 1;
    if (scaled >= static_cast<float>(n))
        minimum = n;
    else if (scaled >= 1.0f)
        minimum = static_cast<uint32_t>(scaled);

    // The level the errors allow, searched down from where the last selection of this half stopped.
    uint32_t& target = entry->targetLevel[entry->active];
    uint32_t t = target < n ? target : n - 1;
    // The search below runs downwards, so when the saved record is already above the threshold it
    // has to restart from the last one.
    if (std::fabs(records[t].error) > threshold) t = n - 1;
    // With errors 4, 3, 2, 1 and a threshold of 2.5, t goes from 3 down to 1, where the error 3 is
    // too large, and the step back gives 2: records 2 and 3 are collapsed, 0 and 1 stay split.
    while (t > 0 && std::fabs(records[t].error) < threshold)
        --t;
    if (t < n - 1) ++t;
    target = t;

    const uint32_t level = std::max(minimum, t);
    if (level == entry->appliedLevel[entry->active]) return entry->copies[entry->active];

    // The half not drawn takes the new level; the drawn one stays as it is until the next change.
    entry->active = 1 - entry->active;
    const uint32_t half = entry->active;
    oxGfxPCIndexBuffer* copy = entry->copies[half];
    const uint32_t slots = copy->length / 2;
    void* data = nullptr;
    // On a failed lock the copy keeps its old indices, count and level, which still agree, so it
    // can be drawn at that older level.
    if (copy->LockRange(&data, 0, copy->length, 0) != 0) return copy;
    auto* indices = static_cast<uint16_t*>(data);
    uint32_t& count = entry->indexCount[half];
    const uint32_t from = entry->appliedLevel[half];
    if (from < level) {
        // Raising the level applies records upwards and the other branch undoes them downwards.
        // The orders must mirror each other: a slot changed by two records ends right only if the
        // later change is undone first.
        for (uint32_t i = from; i < level; ++i) {
            for (uint16_t slot : records[i].indexChanges)
                if (slot < slots) indices[slot] = records[i].splitToIndex;
            count = std::min(count + records[i].numIndicesToLose, slots);
        }
    } else {
        for (uint32_t i = from; i-- > level;) {
            for (uint16_t slot : records[i].indexChanges)
                if (slot < slots) indices[slot] = records[i].collapseToIndex;
            // The count is unsigned, so it stops at 0 instead of wrapping when a record would
            // remove more than is left.
            count = count > records[i].numIndicesToLose ? count - records[i].numIndicesToLose : 0;
        }
    }
    copy->Commit();
    entry->appliedLevel[half] = level;
    return copy;
}

uint32_t oxGfxProgressiveMeshManager::BindProgressiveIndices(const oxGfxGenericPrimitive& primitive,
                                                             oxGfxPCCachedDevice& device,
                                                             const oxGfxInstance* instance) {
    const std::vector<oxGfxCollapseRecord>* records = primitive.Progressive();
    if (!records) return kGfxMissing;
    oxGfxPCIndexBuffer* copy = GetIndexBuffer(instance, &primitive, PmSourceOf(primitive), *records);
    if (!copy) return kGfxMissing;
    device.SetIndicesCached(copy->DeviceBuffer());
    return kGfxOk;
}

void oxGfxProgressiveMeshManager::DrawProgressive(const oxGfxGenericPrimitive& primitive,
                                                  oxGfxPCCachedDevice& device,
                                                  const oxGfxInstance* instance) {
    ProgressiveMeshInstance* entry = Find(instance, &primitive);
    if (!entry || !entry->copies[entry->active] || !device.Device()) return;
    const uint32_t triangles = entry->indexCount[entry->active] / 3;
    if (oxGfxAttachment* found = instance->FindAttachment(oxGfxProgressiveMeshAttachment::kType))
        static_cast<oxGfxProgressiveMeshAttachment*>(found)->triangles += triangles;
    if (triangles == 0) return;
    // The copy begins with the primitive's own first index, so the start index is 0 rather than
    // primitive.offset. The vertex count includes both ends: indices 10 to 25 give 16, and an
    // inverted range gives 0.
    device.Device()->DrawIndexedPrimitive(
        static_cast<compat::gfx::PrimitiveType>(kGfxPrimTriangleList + 1), 0, primitive.minIndex,
        primitive.maxIndex >= primitive.minIndex ? primitive.maxIndex - primitive.minIndex + 1 : 0, 0,
        triangles);
}

namespace {

uint32_t PmBindPlainIndices(const oxGfxGenericPrimitive& primitive, oxGfxPCCachedDevice& device,
                            const oxGfxInstance*) {
    const oxGfxResource* owner = primitive.owner;
    if (!owner || !owner->IsA(oxGfxGenericGeometry::kType)) return kGfxMissing;
    return static_cast<const oxGfxGenericGeometry*>(owner)->BindIndexBuffer(&device);
}

void PmDrawPlain(const oxGfxGenericPrimitive& primitive, oxGfxPCCachedDevice& device, const oxGfxInstance*) {
    primitive.Draw(device);
}

// The manager is looked up at the call, so a function pair selected earlier stays usable after the
// manager is gone; it then binds and draws nothing.
uint32_t PmBindProgressiveIndices(const oxGfxGenericPrimitive& primitive, oxGfxPCCachedDevice& device,
                                  const oxGfxInstance* instance) {
    oxGfxProgressiveMeshManager* manager = g_GfxProgressiveMeshManager;
    return manager ? manager->BindProgressiveIndices(primitive, device, instance) : kGfxMissing;
}

void PmDrawProgressive(const oxGfxGenericPrimitive& primitive, oxGfxPCCachedDevice& device,
                       const oxGfxInstance* instance) {
    if (oxGfxProgressiveMeshManager* manager = g_GfxProgressiveMeshManager)
        manager->DrawProgressive(primitive, device, instance);
}

}  // namespace

oxGfxPrimitiveDrawFunctions oxGfxSelectDrawFunctions(const oxGfxGenericPrimitive& primitive) {
    if (primitive.Property(oxGfxGenericPrimitive::kProgressiveKey))
        return {&PmBindProgressiveIndices, &PmDrawProgressive};
    return {&PmBindPlainIndices, &PmDrawPlain};
}
