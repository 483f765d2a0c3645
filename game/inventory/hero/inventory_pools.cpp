// The object pools of the hero's inventory: every carried object is an instance handed out by the pool of
// its type, given back when it is used up; the instances made from a content's units; the units the
// pockets hold.
#include "game/inventory/contents/content_kinds.h"
#include "game/inventory/hero/hero_inventory.h"
#include "game/inventory/objects/object_messages.h"
#include "game/objects/entities/pool_entity.h"
#include "game/objects/registry/object_host.h"

namespace {

// A key packs type and sub-type as two 16-bit values, so both are narrowed first. Callers reject a
// negative spawn type before they ask for the key.
uint32_t SpawnedKey(const CObjectContent& content) {
    return MakeObjectTypeKey(int16_t(content.SpawnObjectType.type), int16_t(content.SpawnObjectType.subtype));
}

// Counts one kind of unit in an object and, if asked, in what is attached to it. CountStoredUnits
// starts at depth 0, so objects down to depth 8 add their own units, and those at depth 8 look no
// further.
int32_t ObjectUnits(const CInventoryObject& object, CContentKey key, bool withAttached, int32_t depth) {
    int32_t units = 0;
    if (object.contents) {
        const CObjectContent* content = object.contents->FindByType(key.type);
        if (content && content->subType == key.subType && !content->IsEmpty()) {
            units = content->GetUnitCount();
        } else if (key.type == ECONTENT_TYPE_Ammo) {
            // The box is an alternative, not an addition: with no filled ammo content of the asked
            // sub-type and a box holding 12 bullets, the result is 12.
            if (const auto* box =
                    dynamic_cast<const CAmmoBoxContent*>(object.contents->FindByType(ECONTENT_TYPE_AmmoBox)))
                units = box->bulletsHeld;
        }
    }
    // Attached objects of attached objects count too; a ring of links is cut at a depth no model reaches.
    if (withAttached && depth < 8)
        for (int32_t type = 0; type <= 6; ++type)
            if (const CInventoryObject* attached = object.GetAttachedByType(type, nullptr, false))
                units += ObjectUnits(*attached, key, true, depth + 1);
    return units;
}

}  // namespace

// A sub-type of -1 in the pool's record marks a pool that FindPool may use for other sub-types of
// its type.
uint32_t PoolTypeKey(const CPoolEntity& pool) {
    return MakeObjectTypeKey(pool.slotRecord.kinds[0], pool.slotRecord.kinds[1]);
}

namespace {
// Lookup callback handed to the rules. The untyped context must be the resource bank, which is
// what ResolvePools passes along with it.
void* FindEffect(void* context, uint64_t id) {
    return BehaviorWorld().FindEntity(static_cast<CResourceBank*>(context), id);
}
}  // namespace

void CInventoryData::UnresolveRules() {
    for (uint32_t i = 0; i < ruleCount; ++i)
        if (rules[i]) rules[i]->Unresolve();
}

// Turns the stored ids into pointers. An id of 0 is an unused slot and gives a null pool without
// an error; an id that finds nothing, or an entity of another class, also gives null but is
// logged. The searches below therefore skip null entries.
void CInventoryData::ResolvePools(CResourceBank* bank) {
    for (uint32_t i = 0; i < ruleCount; ++i)
        if (rules[i]) rules[i]->Resolve(&FindEffect, bank);
    for (uint32_t i = 0; i < poolCount && pools; ++i) {
        CEntity* entity = poolIds[i] ? BehaviorWorld().FindEntity(bank, poolIds[i]) : nullptr;
        pools[i] = dynamic_cast<CPoolEntity*>(entity);
        if (poolIds[i] && !pools[i])
            ObjectLog().Error("Hero inventory: the object pool 0x%016llX is no pool entity of its banks\n",
                              static_cast<unsigned long long>(poolIds[i]));
    }
}

// An exact sub-type wins over a pool with sub-type -1, whatever their order. With pools (6, -1)
// and (6, 2), key (6, 2) passes over the first and returns the second, while (6, 3) ends with the
// first. A key whose own sub-type is -1 takes the first pool of the type.
CPoolEntity* CInventoryData::FindPool(uint32_t typeKey) const {
    const int16_t type = ObjectTypeOfKey(typeKey), subType = ObjectSubTypeOfKey(typeKey);
    CPoolEntity* fallback = nullptr;
    for (uint32_t i = 0; i < poolCount && pools; ++i) {
        CPoolEntity* pool = pools[i];
        if (!pool || pool->slotRecord.kinds[0] != type) continue;
        if (subType == -1 || pool->slotRecord.kinds[1] == subType) return pool;
        if (pool->slotRecord.kinds[1] == -1 && !fallback) fallback = pool;
    }
    return fallback;
}

CPoolEntity* CInventoryData::FindPoolByCode(uint32_t code) const {
    for (uint32_t i = 0; i < poolCount && pools; ++i)
        if (pools[i] && pools[i]->poolClassCode == code) return pools[i];
    return nullptr;
}

// Returns null for a key without a type, when no pool fits, or when the pool gives no inventory
// object. The instance comes out disabled and reset, so placing it and bringing it into play is
// left to the caller.
CInventoryObject* CInventoryData::SpawnFromPool(uint32_t typeKey) const {
    if (ObjectTypeOfKey(typeKey) == -1) return nullptr;
    CPoolEntity* pool = FindPool(typeKey);
    CInventoryObject* object = pool ? AsInventoryObject(pool->TakeAny()) : nullptr;
    if (!object) return nullptr;
    object->Disable();
    object->Reset();
    return object;
}

CInventoryObject* CInventoryData::SpawnWithUnits(uint32_t typeKey, const CContentSpec* records,
                                                 int32_t count) const {
    CInventoryObject* object = SpawnFromPool(typeKey);
    if (!object || !records || !object->contents) return object;
    // Emptying first means that contents not named in the records stay empty instead of keeping
    // what the reset gave them. Null records skip this and leave the reset contents; a count of 0
    // with non-null records leaves everything empty.
    object->contents->EmptyAll();
    for (int32_t r = 0; r < count; ++r)
        if (CObjectContent* content = object->contents->FindByType(records[r].ContentType.type))
            content->SetFromSpec(records[r]);
    return object;
}

CInventoryObject* CInventoryData::SpawnAt(uint32_t typeKey, const CContentSpec* records, int32_t count,
                                          const Mat44& at) const {
    CInventoryObject* object = SpawnWithUnits(typeKey, records, count);
    if (!object) return nullptr;
    Mat44 offset = kMat44Identity;
    object->spawningOffset.GetMatrix(offset);
    // Applying the inverse offset makes the object's spawning point, not its origin, land on the
    // given matrix. With pure translations, an offset of (0, 1, 0) and a target of (5, 0, 0) put
    // the origin at (5, -1, 0).
    object->SetMatrix(Mat44Mul(Mat44InverseRigid(offset), at), true);
    return object;
}

CInventoryObject* CInventoryData::ReturnToPool(CInventoryObject* object) const {
    if (!object) return nullptr;
    CPoolEntity* pool = FindPool(object->GetTypeKey());
    // Membership of the in-use list decides: an object that is not on it is left untouched and
    // null is returned. Removing before adding keeps the object from standing on both lists.
    if (!pool || !pool->inUse.Remove(object)) return nullptr;
    pool->available.Add(object);
    object->Disable();
    object->Reset();
    return object;
}

// Leaves the list handling to the pool itself and, unlike ReturnToPool, reports no outcome. The
// pool's whole key must equal the object's; without such a pool nothing happens.
void CInventoryData::ReleaseToPool(CInventoryObject* object) const {
    if (!object) return;
    for (uint32_t i = 0; i < poolCount && pools; ++i)
        if (pools[i] && PoolTypeKey(*pools[i]) == object->GetTypeKey()) {
            pools[i]->ReleaseEntity(object);
            return;
        }
}

// Compares addresses, so an object of the right type that did not come from the pool gives false.
bool CInventoryData::IsPoolInstance(const CInventoryObject* object) const {
    CPoolEntity* pool = object ? FindPool(object->GetTypeKey()) : nullptr;
    if (!pool) return false;
    for (uint32_t i = 0; i < pool->PoolCount(); ++i)
        if (pool->PoolEntity(i) == object) return true;
    return false;
}

// Replaces an object by a pool instance with the same contents, flags and position. The instance
// is obtained first, so on failure the old object is unchanged. On success the old one is released
// or marked dead, and the caller must go on with the returned pointer.
CInventoryObject* CInventoryData::ExchangeForPoolInstance(CInventoryObject* object) const {
    if (!object) return nullptr;
    CInventoryObject* instance = SpawnFromPool(object->GetTypeKey());
    if (!instance) return nullptr;
    if (instance->contents && object->contents) instance->contents->CopyFrom(*object->contents);
    instance->objectFlags = object->objectFlags;
    instance->SetMatrix(object->worldMatrix, true);
    if (object->stateFlags & 0x8) {
        ReleaseToPool(object);
        return instance;
    }
    object->SetLinkedObject(nullptr, true);
    object->SetBehavior(nullptr, -1);
    object->ClearListPermissions();
    object->inactive = 1;
    object->stateFlags |= kEntityDead;
    return instance;
}

// The key written out is the pool's own, which can differ from the one asked for: (6, 3) served by
// a pool of sub-type -1 reports (6, -1). On failure it is not written.
bool CInventoryData::CanPoolProvide(uint32_t typeKey, uint32_t* outPoolKey) const {
    CPoolEntity* pool = FindPool(typeKey);
    if (!pool || !pool->HasAvailable(true)) return false;
    if (outPoolKey) *outPoolKey = PoolTypeKey(*pool);
    return true;
}

// Finds the content that spawns the asked type and takes an instance for it from the pools. The
// instance is emptied, then event 15 tells it which content and unit it was made from.
CInventoryObject* CInventoryData::TakeContentInstance(uint32_t typeKey, CInventoryObject* from,
                                                      int32_t unitIndex) const {
    if (!from || !from->contents) return nullptr;
    for (uint32_t i = 0; i < from->contents->SlotCount(); ++i) {
        CObjectContent* content = from->contents->GetContentAt(i);
        if (!content || content->SpawnObjectType.type < 0 || SpawnedKey(*content) != typeKey) continue;
        CInventoryObject* instance = SpawnFromPool(typeKey);
        if (!instance) continue;
        if (instance->contents) instance->contents->EmptyAll();
        // This record lives on the stack, so a receiver of the event must not keep the pointer
        // after the dispatch returns.
        CObjectMadeFromUnit made{content, unitIndex};
        CMsgObjectEvent event(15, &made);
        DispatchObjectMessage(event, from, instance);
        return instance;
    }
    return nullptr;
}

// Pockets are tried in index order and the first that yields an instance wins. The holder is
// recorded as its source, and the unit index passed on is -1.
CInventoryObject* CInventoryData::TakeContentInstanceFromPockets(uint32_t typeKey) const {
    for (int32_t pocket = 0; pocket < kInventoryPockets; ++pocket)
        if (CInventoryObject* holder = PocketObject(pocket))
            if (CInventoryObject* instance = TakeContentInstance(typeKey, holder, -1)) {
                instance->SetSourceObject(holder);
                return instance;
            }
    return nullptr;
}

// Asks whether something could be taken, without taking it: the content must hold units, name a
// type to spawn and have a pool with an instance available. Both outputs are optional and stay
// unwritten when the answer is false.
bool CInventoryData::HasTakeableContent(const CInventoryObject* object, uint32_t* outPoolKey,
                                        CObjectContent** outContent) const {
    if (!object || !object->contents) return false;
    for (uint32_t i = 0; i < object->contents->SlotCount(); ++i) {
        CObjectContent* content = object->contents->GetContentAt(i);
        if (!content || content->IsEmpty() || content->SpawnObjectType.type < 0) continue;
        if (!CanPoolProvide(SpawnedKey(*content), outPoolKey)) continue;
        if (outContent) *outContent = content;
        return true;
    }
    return false;
}

int32_t CInventoryData::CountStoredUnits(CContentKey key, bool withAttached) const {
    int32_t units = 0;
    for (int32_t pocket = 0; pocket < kInventoryPockets; ++pocket)
        if (const CInventoryObject* object = PocketObject(pocket))
            units += ObjectUnits(*object, key, withAttached, 0);
    return units;
}
