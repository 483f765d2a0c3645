// Moving an object into and out of the hero's hand entries, and the takes the player and the scripts
// queue: which object may go into a hand now, and which content of an object could be taken instead.
#include "game/inventory/hero/hero_inventory.h"

#include "game/objects/entities/entity_world.h"
#include "game/objects/entities/pool_entity.h"

namespace {

constexpr uint8_t kTakeFromFavourite = 0x2;
constexpr uint8_t kTakeKeepInHand = 0x4;

}  // namespace

// What the hero holds belongs to his hands, not to the group it lay in: a group switched off as he walks
// out of its zone would otherwise take the object in his hand out of its lists with the rest.
void CHeroInventory::LeaveGroupForHand(CEntity& object) {
    if (!(object.stateFlags & kEntityGrouped) || !object.parentGroup) return;
    EntityWorld().RemoveFromGroup(*object.parentGroup, object, false);
    object.stateFlags &= ~kEntityGrouped;
}

// Back in the world, the object follows its group again.
void CHeroInventory::RejoinGroup(CEntity& object) {
    if (!object.parentGroup || (object.stateFlags & (kEntityGrouped | kEntityBankDisabled | kEntityDead)))
        return;
    object.stateFlags |= kEntityGrouped;
    EntityWorld().AddToGroup(*object.parentGroup, object);
}

bool CHeroInventory::PutInHand(CEntity* object) {
    CInventoryHeroSide& side = HeroSide();
    if (!object || !side.HeroPresent()) return false;
    const CInventoryObject* item = AsInventoryObject(object);
    const int32_t entry = item ? item->hand : -1;
    if (entry < 0 || entry > 2) return false;
    // Out of its pocket the object is shown and updated again (its taken behaviour, which would do so,
    // is not there yet); a put-away parks it again.
    if (CInventoryObject* shown = AsInventoryObject(object); shown && IsStored(shown)) {
        shown->inactive = 0;
        shown->AllowDefaultLists();
    }
    LeaveGroupForHand(*object);
    side.SetHandEntry(entry, object);
    CountObjectTypeHandle(item->objectType);
    TellHeroAction(object, 12);
    side.SignalTips(14, object);
    return true;
}

bool CHeroInventory::ReleaseFromHand(CEntity* object, bool stopLayer) {
    CInventoryHeroSide& side = HeroSide();
    CInventoryObject* item = AsInventoryObject(object);
    if (!item || !side.HeroPresent()) return false;
    const int32_t entry = item->hand;
    if (entry < 0 || entry > 2 || side.HandEntry(entry) != object) return false;
    side.SetHandEntry(entry, nullptr);
    if (stopLayer) side.EmptyHandLayer(entry);
    if (!IsStored(item)) RejoinGroup(*item);
    if (item->objectFlags & kObjectFlagInStorage)
        if (auto* source = AsInventoryObject(static_cast<CEntity*>(item->sourceObject.value)))
            DestroyIfSpent(source);
    return true;
}

bool CHeroInventory::FindItem(const CInventoryItemKey& key) const {
    CInventoryHeroSide& side = HeroSide();
    if (!side.HeroPresent() || key.hand < 0 || key.hand > 2) return false;
    if (const CInventoryObject* held = AsInventoryObject(side.HandEntry(key.hand));
        held && !held->IsAvailable())
        return false;
    return side.HeroAllowsInHand(key.typeKey);
}

bool CHeroInventory::FindItem(const CEntity* object, CInventoryItemKey* out) const {
    const CInventoryObject* item = AsInventoryObject(const_cast<CEntity*>(object));
    if (!item) return false;
    CInventoryItemKey key;
    item->GetItemKey(&key);
    if (out) *out = key;
    return FindItem(key);
}

// The first content that is not empty and names a spawned type a pool provides, whose pool item could go
// into its hand now.
bool CHeroInventory::CanTakeFromContents(const CEntity* object, CInventoryItemKey* outKey,
                                         uint32_t* outTypeKey, int32_t unitIndex) const {
    (void)unitIndex;
    const CInventoryObject* item = AsInventoryObject(const_cast<CEntity*>(object));
    if (!item || !item->contents || !data) return false;
    for (uint32_t i = 0; i < item->contents->SlotCount(); ++i) {
        const CObjectContent* content = item->contents->GetContentAt(i);
        if (!content || content->IsEmpty() || content->SpawnObjectType.type < 0) continue;
        const uint32_t spawned = uint32_t(uint16_t(content->SpawnObjectType.type)) |
                                 (uint32_t(uint16_t(content->SpawnObjectType.subtype)) << 16);
        if (!CanPoolProvide(spawned)) continue;
        const CPoolEntity* pool = data->FindPool(spawned);
        CInventoryItemKey key;
        if (!pool || !pool->PoolCount() || !FindItem(pool->PoolEntity(0), &key)) continue;
        if (outKey) *outKey = key;
        if (outTypeKey) *outTypeKey = spawned;
        return true;
    }
    return false;
}

bool CHeroInventory::CanPoolProvide(uint32_t typeKey) const {
    return data && data->CanPoolProvide(typeKey, nullptr);
}

bool CHeroInventory::RequestTakeItem(CEntity* object, const CTakeOptions* options) {
    if (!object) return false;
    const bool favourite = options && (options->flags & kTakeFromFavourite) && options->favourite >= 0;
    const bool keep = options && (options->flags & kTakeKeepInHand);
    uint32_t flags = 0;
    int32_t hand = -1;
    if (FindItem(object, nullptr)) {
        for (int32_t entry = 0; entry < 3 && !favourite; ++entry)
            if (HeroSide().HandEntry(entry) == object) return false;
        flags = (favourite ? kRequestFavourite : 0u) | (keep ? kRequestKeep : 0u);
        hand = AsInventoryObject(object)->hand;
    } else if (CanTakeFromContents(object, nullptr, nullptr, options ? options->unitIndex : -1)) {
        flags = kRequestFromContents | (favourite ? kRequestFavourite : 0u);
    } else {
        return false;
    }
    const uint64_t low = uint32_t(options ? options->unitIndex : -1);
    const uint64_t high = favourite ? uint32_t(options->favourite) : 0u;
    const int64_t handle = int64_t(low | (high << 32));
    return QueueRequest(&handle, kRequestTake, object, hand, flags);
}

bool CHeroInventory::RequestPutAway(CEntity* object, int32_t hand) {
    if (object) return RequestTakeItem(object, nullptr);
    if (hand < 0 || hand > 2) return false;
    CInventoryObject* held = AsInventoryObject(HeroSide().HandEntry(hand));
    if (!held || !held->IsAvailable()) return false;
    return QueueRequest(nullptr, kRequestPutAway, held, held->hand, 0);
}
