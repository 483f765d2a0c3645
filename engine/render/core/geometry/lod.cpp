/*
 * Keeps an ordered list of levels, each a geometry reference with a pop distance, and picks one of
 * them for a given distance. Loading, copying and adding by hand all go through AddLevel, which
 * takes the list's reference, and DropLevels gives those references back. Levels without a
 * geometry are kept as empty entries, so level numbers stay the same as in the record or the
 * source set. The last function computes a scaled squared distance between a camera and an object.
 */
#include "engine/render/core/geometry/lod.h"

#include <mutex>

#include "engine/render/core/geometry/geometry.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/records/record.h"
#include "engine/render/core/records/typeregistry.h"
#include "engine/render/core/resources/resourcemanager.h"

namespace {

// LoadFromNode reads FourCC, NbLods and ArrayOfLod as positions 0, 2 and 3, so the order of this
// table is part of the loading code.
constexpr oxGfxRecordField kLodFields[] = {
    {"FourCC", kGfxTypeUInt32},
    {"Name", kGfxTypeUInt64},
    {"NbLods", kGfxTypeUInt32},
    {"ArrayOfLod", kGfxTypeObject, "ARRAY_OF_oxGfxGenericLod::Lod"},
};
oxGfxRecordKind s_LodKind("oxGfxGenericLod", kLodFields);

constexpr oxGfxRecordField kLodLevelFields[] = {
    {"Geometry", kGfxTypeUInt64},
    {"PopDistance", kGfxTypeFloat},
};
oxGfxRecordKind s_LodLevelKind("oxGfxGenericLod::Lod", kLodLevelFields);

}  // namespace

oxGfxGenericLod::~oxGfxGenericLod() {
    DropLevels();
}

void oxGfxGenericLod::DropLevels() {
    for (uint32_t i = 0; i < levels_.Count(); ++i) {
        oxGfxResource* geometry = levels_[i].geometry;
        // The pointer is cleared before the release, so the level no longer shows a geometry that
        // may be on its way out.
        levels_[i].geometry = nullptr;
        if (geometry) ReleaseGfxResource(geometry);
    }
    levels_.Free();
}

uint32_t oxGfxGenericLod::Unload(oxGfxResourceManager&) {
    DropLevels();
    return kGfxOk;
}

// The reference is taken only after the entry is stored, so a failed push leaves the geometry's
// count untouched. A null geometry is accepted and makes an empty level.
bool oxGfxGenericLod::AddLevel(oxGfxResource* geometry, float popDistance) {
    if (!levels_.PushBack({geometry, popDistance})) return false;
    if (geometry) geometry->AddRef();
    return true;
}

// Returns the first level whose distance is at least d. With distances 10, 50 and 200, d = 10
// gives level 0, d = 30 gives level 1 and d = 201 gives kNoLevel. A level whose distance is not
// above that of an earlier one is never chosen, so levels should be added in ascending order.
// Stopping at kNoLevel keeps a real index from being mistaken for that marker.
uint32_t oxGfxGenericLod::ChooseLevel(float d) const {
    for (uint32_t i = 0; i < levels_.Count() && i < kNoLevel; ++i)
        if (PopDistance(i) >= d) return i;
    return kNoLevel;
}

// Points into level 0's geometry, so it is valid only while that geometry lives. It is null when
// the set has no levels or level 0 is empty.
const void* oxGfxGenericLod::GetBoundingSphere() const {
    const oxGfxGenericGeometry* geometry = oxGfxDetailGeometry(this);
    return geometry ? geometry->GetBoundingSphere() : nullptr;
}

uint32_t oxGfxGenericLod::RegisterRecordType() {
    s_LodLevelKind.RegisterType();
    s_LodKind.RegisterType();
    return kGfxOk;
}

uint32_t oxGfxGenericLod::LoadFromNode(const oxXMBNode& node, oxGfxResourceManager& manager) {
    oxGfxRecordReader record(node, s_LodKind);
    const oxXMBNode fourCC = record.Child(0);
    // A record of another type is turned down before DropLevels runs, so the current levels
    // survive it.
    if (!fourCC.HasValue() || fourCC.IsArray() || fourCC.GetUInt32() != kType) return kGfxFailed;
    DropLevels();
    uint32_t count = record.UInt32(2);
    // The levels are read from the record's array: a count beyond the elements it holds is cut to them.
    const oxXMBNode array = record.Child(3);
    uint32_t stored =
        array.IsArray() && array.GetArraySize() > 0 ? static_cast<uint32_t>(array.GetArraySize()) : 0;
    // An array whose data is shorter than its element count is treated as holding nothing, and the
    // mismatch is then logged below if the record names any levels.
    if (stored && !array.GetDataBytes(size_t(stored) * std::max<uint32_t>(array.GetValueSize(), 1)))
        stored = 0;
    // With NbLods 4 and 3 stored elements, 3 levels are read. With NbLods 2 and 3 stored elements,
    // only the first 2 are read and nothing is logged.
    if (count > stored) {
        oxGfxLogPrintf(kGfxLogError, "oxGfxGenericLod::Load() - Set %llX names %u levels and holds %u",
                       static_cast<unsigned long long>(Name().value), count, stored);
        count = stored;
    }
    // Reserving here reports a lack of memory before any level has been added.
    if (count && !levels_.Reserve(count)) return kGfxOutOfMemory;
    for (uint32_t i = 0; i < count; ++i) {
        const oxXMBNode element = array.GetArrayItem(static_cast<int32_t>(i));
        Level level;
        level.popDistance = element.GetChildByName("PopDistance").GetFloat();
        const oxXMBNode link = element.GetChildByName("Geometry");
        const oxGfxHashcode name(link.HasValue() ? link.GetUInt64() : 0);
        // The look-up and the level's reference are taken under the lock, so that the geometry cannot go
        // in between; a name that is no geometry leaves the level empty, and says so.
        std::lock_guard<oxGfxMutex> hold(manager.LoadLock());
        // A missing or null link is a deliberately quiet case: the level stays empty and no line
        // is logged.
        if (link.HasValue() && !name.IsNull()) {
            oxGfxResource* found = nullptr;
            if (!manager.LookupResource(name, &found, Context(), true) || !found) {
                oxGfxLogPrintf(
                    kGfxLogError,
                    "oxGfxGenericLod::Load() - Set %llX: level %u names geometry %llX, which no bank "
                    "holds: the level is empty",
                    static_cast<unsigned long long>(Name().value), i,
                    static_cast<unsigned long long>(name.value));
            } else if (!found->IsA(oxGfxGenericGeometry::kType)) {
                oxGfxLogPrintf(
                    kGfxLogError,
                    "oxGfxGenericLod::Load() - Set %llX: level %u names %llX, which is no geometry: "
                    "the level is empty",
                    static_cast<unsigned long long>(Name().value), i,
                    static_cast<unsigned long long>(name.value));
            } else {
                level.geometry = found;
            }
        }
        // Empty levels are added as well, so they keep their number and their pop distance.
        AddLevel(level.geometry, level.popDistance);
    }
    return kGfxOk;
}

// The caller owns the returned record. Geometries are written by name, with the empty hash for an
// empty level, which LoadFromNode reads back as no geometry.
oxGfxTypeInstance* oxGfxGenericLod::Export() const {
    RegisterRecordType();
    oxGfxTypeInstance* record = s_LodKind.CreateInstance();
    if (!record) return nullptr;
    record->SetUInt32("FourCC", kType);
    record->SetUInt64("Name", Name().value);
    record->SetUInt32("NbLods", levels_.Count());
    if (oxGfxTypeInstance* array = record->Field("ArrayOfLod")) {
        for (uint32_t i = 0; i < levels_.Count(); ++i) {
            oxGfxTypeInstance* level = s_LodLevelKind.CreateInstance();
            if (!level) break;
            level->SetFloat("PopDistance", levels_[i].popDistance);
            level->SetUInt64("Geometry",
                             levels_[i].geometry ? levels_[i].geometry->Name().value : oxGfxHashcode{}.value);
            // An element that could not be appended still belongs to this function.
            if (!array->AppendElement(level)) delete level;
        }
    }
    return record;
}

oxGfxResourceDescription* oxGfxGenericLod::CreateDescription(oxGfxResourceManager&) {
    return Export();
}

uint32_t oxGfxGenericLod::CopyFrom(const oxGfxResource* source, uint32_t mode) {
    if (!source || !source->IsA(kType)) return kGfxFailed;
    const auto& from = static_cast<const oxGfxGenericLod&>(*source);
    // Without this test, DropLevels would empty the source before it is read.
    if (&from == this) return kGfxOk;
    DropLevels();
    oxGfxResourceManager* manager = g_GfxResourceManager;
    for (uint32_t i = 0; i < from.levels_.Count(); ++i) {
        // Each level gets a new geometry of its own instead of a reference to the source's. The
        // mode is passed on to the geometry copy and decides there whether the index buffer is
        // shared.
        oxGfxResource* geometry =
            manager ? manager->CreateNamedResource(oxGfxHashcode{}, Context(), oxGfxGenericGeometry::kType)
                    : nullptr;
        if (geometry && geometry->IsA(oxGfxGenericGeometry::kType))
            static_cast<oxGfxGenericGeometry*>(geometry)->CopyFrom(from.levels_[i].geometry, mode);
        AddLevel(geometry, from.levels_[i].popDistance);
    }
    SetStateBits(kGfxResourceLoaded);
    return kGfxOk;
}

uint32_t oxGfxGenericLod::InitFromTemplate(oxGfxResource* source, oxGfxTemplateParams* params,
                                           oxGfxResourceManager&) {
    // The first template word is the copy mode, or 0 when there are no parameters, as for a
    // geometry.
    return CopyFrom(source, params ? params->words[0] : 0);
}

// Works on squares, so no root is needed: camera (0, 0, 0, 1), translation (3, 4, 0, 1) and a
// squared tangent of 0.25 give 25 * 0.25 = 6.25, the square of 5 * 0.5. All four components are
// summed, so the two w values must be equal for the result to be a plain 3D distance.
float oxGfxLodDistance(const float camera[4], const float translation[4], float tanHalfFovSquared) {
    float sum = 0;
    for (int i = 0; i < 4; ++i) {
        const float d = translation[i] - camera[i];
        sum += d * d;
    }
    return sum * tanHalfFovSquared;
}
