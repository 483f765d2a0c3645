// The banks' liquid surface objects: a "LIQS" header, 48-byte elements (the cluster's key at 16, the
// offset of its grid at 24) and each element's "LIQC" grid. A grid that breaks a rule of its format, or
// links samples outside its neighbour, is refused with a logged error and its object left unbound.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "engine/physics/liquid/liquid_surface.h"
#include "engine/physics/oxphys.h"
#include "game/physics/data/bank_physics.h"

namespace {

uint64_t LiquidRead64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
uint32_t LiquidRead32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

uint32_t CBankPhysics::LiquidSubRecordsSize(const uint8_t*, const uint8_t* elementData, const uint8_t* cursor,
                                            uint32_t room) {
    std::string why;
    const int64_t size = CheckLiquidClusterGrid(elementData, cursor, room, &why);
    if (size < 0) {
        g_oxPhys.Error("Liquid surface: grid refused (%s)\n", why.c_str());
        return room == UINT32_MAX ? room : room + 1;  // more than the room: the object is refused
    }
    return static_cast<uint32_t>(size);
}

void CBankPhysics::PostLoadObject(CPhysicsObjectRecord& record) {
    auto set = std::make_unique<LiquidSurfaceData>();
    set->gridStore.resize(record.count);
    set->entryStore.resize(record.count);
    for (uint32_t e = 0; e < record.count; ++e) {
        const uint8_t* element = record.elements + 48 * size_t(e);
        const uint8_t* header = record.data + LiquidRead32(element + 24);
        ReadLiquidClusterGrid(set->gridStore[e], header, header + kLiquidGridHeaderSize);
        set->entryStore[e].key = LiquidRead64(element + 16);
        set->entryStore[e].grid = &set->gridStore[e];
    }
    set->entries = set->entryStore.data();
    set->entryCount = static_cast<int32_t>(record.count);
    if (!oxPhysControllerLiquidSurface::BuildClusters(*set)) {
        g_oxPhys.Error("Liquid surface: a grid links samples outside its neighbour; the object is refused\n");
        oxPhysControllerLiquidSurface::ReleaseClusterObjects(*set);
        record.bound = false;
        return;
    }
    record.liquid = set.release();
}

void CBankPhysics::ReleaseObject(CPhysicsObjectRecord& record) {
    auto* set = static_cast<LiquidSurfaceData*>(record.liquid);
    if (!set) return;
    oxPhysControllerLiquidSurface::ReleaseClusterObjects(*set);
    delete set;
    record.liquid = nullptr;
}
