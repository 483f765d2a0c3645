/*
 * Turns the volume's data into arena arrays of ids and emitters, binds those entries to live
 * objects and later lets them go. The readers run first and leave an id in each entry's union; the
 * bind and resolve functions overwrite that id in place with a pointer. They must therefore run
 * once per read, since a second pass would take the pointer for an id. Releasing and resetting end
 * the use of the emitters but free no memory, because the arena owns it.
 */
#include "game/effects/smoke/smoke_sources.h"

#include <memory>
#include <new>

#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/array_data.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/banks/type_table.h"
#include "game/world/zones/zone.h"

namespace {

// Looked up once during static initialisation; the name has to match the one the table maker is
// registered under.
const size_t kEffectorHelperTable = size_t(TypeTableIndex("EffectorHelper"));

class CEffectorHelperTable final : public CResourceTypeTable {
  public:
    using CResourceTypeTable::CResourceTypeTable;
    // Helpers come from the heap, not the arena, so DestroyObject can pair this with delete. Null
    // when memory runs out.
    CResource* Create(CResourceBank*, const oxXMBNode&, int32_t) override {
        return new (std::nothrow) CEffectorHelper;
    }
    void DestroyObject(CResource* object) override { delete object; }
};

std::unique_ptr<CResourceTypeTable> MakeEffectorHelperTable(const char* name) {
    return std::make_unique<CEffectorHelperTable>(name);
}

// The list's entries from the arena, one per item of the array, value-initialised; an empty list when the
// node holds no items or the arena has no room (said once per list).
template <class T>
bool TakeEntries(CResourceBank* bank, SSmokeList<T>& list, const oxXMBNode& array, const char* what) {
    // Cleared before the early returns, so a failed or empty read leaves no stale entries behind.
    list.Clear();
    const int32_t n = array.GetArraySize();
    if (n <= 0) return false;
    void* block = ObjectBanks().ArenaAlloc(bank, sizeof(T) * size_t(n));
    if (!block) {
        ObjectLog().Error("Smoke: no room for %d %s\n", n, what);
        return false;
    }
    list.data = static_cast<T*>(block);
    for (int32_t i = 0; i < n; ++i)
        new (list.data + i) T();
    // The count is set only once every entry is constructed. Capacity equals count, as these lists
    // don't grow after the read.
    list.capacity = list.count = uint32_t(n);
    return true;
}

template <class T>
T* MakeInArena(CResourceBank* bank) {
    // A full arena gives null, which the callers store as an entry without an object; the later
    // passes test for it.
    void* block = ObjectBanks().ArenaAlloc(bank, sizeof(T));
    return block ? new (block) T() : nullptr;
}

}  // namespace

// ---- Helpers ------------------------------------------------------------------------------------------

void CEffectorHelper::Load(CResourceBank* owner, const oxXMBNode& node) {
    ReadNameAndHash(owner, node);
    const oxXMBNode transform = node.GetChildByName("Transform");
    const Vec4 q = ReadArrayVector(transform.GetChildByName("Rot"), {0, 0, 0, 1});
    rot = {q.x, q.y, q.z, q.w};
    pos = ReadArrayVector(transform.GetChildByName("Pos"), {0, 0, 0, 1});
    // Position is a point, so w is forced to 1 whatever the data holds.
    pos.w = 1.0f;
    scale = ReadArrayVector(transform.GetChildByName("Scale"), {0, 0, 0, 0});
}

SFluidPlacement CEffectorHelper::Placement() const {
    SFluidPlacement placement;
    placement.rotation = rot;
    placement.position = pos;
    // Without a "Scale" in the data the extents are zero, not one.
    placement.extents = {scale.x, scale.y, scale.z, 0.0f};
    return placement;
}

void InstallEffectorHelperBankType() {
    RegisterTypeTableMaker("EffectorHelper", MakeEffectorHelperTable);
}

void RemoveEffectorHelperBankType() {
    RegisterTypeTableMaker("EffectorHelper", nullptr);
}

CEffectorHelper* FindEffectorHelper(CResourceBank* bank, uint64_t id) {
    if (!bank || id == 0) return nullptr;
    // The cast relies on this type's table creating nothing but CEffectorHelper objects.
    return static_cast<CEffectorHelper*>(CResourceBank::FindTypeObject(bank, kEffectorHelperTable, id));
}

// ---- Readers ------------------------------------------------------------------------------------------

void ReadLightIds(CResourceBank* bank, SSmokeLightList& list, const oxXMBNode& node) {
    const oxXMBNode array = node.GetChildByName("Lights");
    if (!TakeEntries(bank, list, array, "light ids")) return;
    for (uint32_t i = 0; i < list.count; ++i)
        list.data[i].id = ReadPropertyU64(array.GetArrayItem(int32_t(i)), "Light");
}

SSmokeImpulseParams ReadImpulseParams(const oxXMBNode& then) {
    SSmokeImpulseParams p;
    p.minPeriod = XmbReadFloat(then, "MinPeriod", 1.0f);
    p.maxPeriod = XmbReadFloat(then, "MaxPeriod", 1.0f);
    // The data gives the active share of a period, the emitter takes the idle share: the default
    // 0.2 becomes a pause of 0.8.
    p.pause = 1.0f - XmbReadFloat(then, "ImpulseDurationFactor", 0.2f);
    p.minPower = XmbReadFloat(then, "MinPower", 2.0f);
    p.maxPower = XmbReadFloat(then, "MaxPower", 6.0f);
    return p;
}

// The helper id is kept even when no emitter gets made, through an unknown kind or a full arena.
// Such an entry still resolves its helper in BindEffectors but places nothing.
void ReadEffector(const oxXMBNode& item, SSmokeEffector& entry, CResourceBank* bank) {
    entry.object = nullptr;
    entry.helper.id = ReadPropertyU64(item, "GenericDescriptor");
    const oxXMBNode generic = item.GetChildByName("SpecificProperties");
    const oxXMBNode then = generic.GetChildByName("then");
    switch (XmbReadFirstIntDefault(generic.GetChildByName("if"), 0)) {
        case 0:
            if (auto* jet = MakeInArena<CFluidJetEmitter>(bank)) {
                jet->strength = XmbReadFloat(then, "Power", 2.0f);
                entry.object = jet;
            }
            break;
        case 1:
            if (auto* pulse = MakeInArena<CFluidPulseEmitter>(bank)) {
                const SSmokeImpulseParams p = ReadImpulseParams(then);
                // SetRanges takes the powers before the periods, the reverse of the order they are
                // read in; all are floats, so a swap would compile unnoticed.
                pulse->SetRanges(true, p.minPower, p.maxPower, p.minPeriod, p.maxPeriod, p.pause);
                entry.object = pulse;
            }
            break;
        case 2:
            if (auto* radial = MakeInArena<CFluidAttractor>(bank)) {
                radial->nearStrength = XmbReadFloat(then, "CenterPower", 6.0f);
                radial->farStrength = XmbReadFloat(then, "PerimeterPower", 2.0f);
                entry.object = radial;
            }
            break;
        default:
            break;
    }
}

void ReadEffectors(CResourceBank* bank, SSmokeEffectorList& list, const oxXMBNode& node) {
    const oxXMBNode array = node.GetChildByName("Effectors");
    if (!TakeEntries(bank, list, array, "smoke sources")) return;
    for (uint32_t i = 0; i < list.count; ++i)
        ReadEffector(array.GetArrayItem(int32_t(i)), list.data[i], bank);
}

void ReadHole(const oxXMBNode& item, SSmokeHole& entry, CResourceBank* bank) {
    entry.helper.id = ReadPropertyU64(item, "GenericDescriptor");
    // Null when the arena is full; BindHoles and ResetHoles skip such a hole's opening.
    entry.object = MakeInArena<CFluidOpening>(bank);
}

void ReadHoles(SSmokeHoleList& list, CResourceBank* bank, const oxXMBNode& node) {
    const oxXMBNode array = node.GetChildByName("Holes");
    if (!TakeEntries(bank, list, array, "smoke holes")) return;
    for (uint32_t i = 0; i < list.count; ++i)
        ReadHole(array.GetArrayItem(int32_t(i)), list.data[i], bank);
}

void ReadOccluderIds(CResourceBank* bank, SSmokeOccluderList& list, const oxXMBNode& node) {
    const oxXMBNode array = node.GetChildByName("Occluders");
    if (!TakeEntries(bank, list, array, "smoke occluders")) return;
    for (uint32_t i = 0; i < list.count; ++i)
        list.data[i].id = ReadPropertyU64(array.GetArrayItem(int32_t(i)), "GenericDescriptor");
}

// ---- Binding and release ------------------------------------------------------------------------------

void ResolveEntityIdArray(SSmokeLightList& list, CResourceBank* bank) {
    for (USmokeRef<CEntity>& ref : list) {
        // The id is copied out first because writing the object pointer overwrites the same
        // storage.
        const uint64_t id = ref.id;
        ref.object = id ? BehaviorWorld().FindEntity(bank, id) : nullptr;
    }
}

void BindEffectors(SSmokeEffectorList& list, CResourceBank* bank) {
    for (SSmokeEffector& entry : list) {
        const uint64_t id = entry.helper.id;
        entry.helper.object = FindEffectorHelper(bank, id);
        // Without a helper the emitter keeps the placement it was constructed with.
        if (entry.helper.object && entry.object) entry.object->SetTransform(entry.helper.object->Placement());
    }
}

void BindHoles(SSmokeHoleList& list, CResourceBank* bank) {
    for (SSmokeHole& entry : list) {
        const uint64_t id = entry.helper.id;
        entry.helper.object = FindEffectorHelper(bank, id);
        if (entry.helper.object && entry.object) entry.object->SetTransform(entry.helper.object->Placement());
    }
}

void ResolveOccluders(SSmokeOccluderList& list, CResourceBank* bank) {
    for (USmokeRef<CZone>& ref : list) {
        const uint64_t id = ref.id;
        // Unlike the lights, id 0 is not filtered here but passed on to FindZone.
        ref.object = FindZone(bank, id);
    }
}

void ReleaseEffectors(SSmokeEffectorList& list) {
    // Counting down with the decrement inside the test keeps the unsigned index from wrapping: a
    // count of 3 visits 2, 1, 0, and a count of 0 visits nothing.
    for (uint32_t i = list.count; i-- > 0;) {
        SSmokeEffector& entry = list.data[i];
        if (!entry.object) continue;
        // The emitter was built by placement new in the arena, so only its destructor is run;
        // delete would hand arena memory to the heap.
        entry.object->~CFluidEmitter();
        entry.object = nullptr;
    }
    list.Clear();
}

void ResetHoles(SSmokeHoleList& list) {
    for (uint32_t i = list.count; i-- > 0;) {
        SSmokeHole& entry = list.data[i];
        if (!entry.object) continue;
        CFluidOpening& o = *entry.object;
        // Clears only this opening's own links. Neighbours in a list would still point at it, so
        // it must have left its owner's list before this runs.
        o.owner = nullptr;
        o.prev = o.next = nullptr;
        o.SetTransform(SFluidPlacement{});
        for (int k = 0; k < 3; ++k)
            o.cellMin[k] = o.cellMax[k] = 0;
        entry.object = nullptr;
    }
    list.Clear();
}
