// The gifts the chapter start-up and the scripts hand the hero's inventory: held until the hero's update
// processes them, each giving its objects from their pools straight into the pockets.
#include "game/inventory/contents/object_contents.h"
#include "game/inventory/hero/hero_inventory.h"

namespace {

uint32_t TypeOf(uint32_t typeKey) {
    return typeKey & 0xFFFFu;
}

uint32_t SubTypeOf(uint32_t typeKey) {
    return typeKey >> 16;
}

}  // namespace

bool CHeroInventory::AddGift(const CInventoryGift& gift) {
    if (giftCount >= kGiftRecords) return false;
    if (gift.requester && gift.requesterIndex >= 0)
        for (int32_t i = 0; i < giftCount; ++i)
            if (gifts[i].requester == gift.requester && gifts[i].requesterIndex == gift.requesterIndex)
                return false;
    gifts[giftCount] = gift;
    if (gifts[giftCount].contentCount < 0) gifts[giftCount].contentCount = 0;
    if (gifts[giftCount].contentCount > 8) gifts[giftCount].contentCount = 8;
    ++giftCount;
    return true;
}

void CHeroInventory::ProcessGifts() {
    // SpawnAndStore may ask for more gifts through the objects it stores: those wait for the next call.
    const int32_t count = giftCount;
    CInventoryGift pending[kGiftRecords];
    for (int32_t i = 0; i < count; ++i)
        pending[i] = gifts[i];
    giftCount = 0;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t key = pending[i].typeKey;
        if (!CanPoolProvide(key)) key = TypeOf(key);
        for (int32_t n = 0; n < pending[i].objectCount; ++n)
            // The content records wait for the object's RestoreContents.
            SpawnAndStore(key);
    }
}

int32_t CHeroInventory::CountGiftObjects(uint32_t typeKey) const {
    int32_t total = 0;
    for (int32_t i = 0; i < giftCount; ++i) {
        const uint32_t key = gifts[i].typeKey;
        if (TypeOf(key) != TypeOf(typeKey)) continue;
        if (SubTypeOf(typeKey) == 0xFFFFu || SubTypeOf(key) == SubTypeOf(typeKey))
            total += gifts[i].objectCount;
    }
    return total;
}

int32_t CHeroInventory::CountGiftUnits(int16_t contentType, int16_t subType) const {
    const bool anySubType = subType == GetSubTypeCount(contentType);
    int32_t total = 0;
    for (int32_t i = 0; i < giftCount; ++i)
        for (int32_t c = 0; c < gifts[i].contentCount; ++c) {
            const CInventoryGiftContent& record = gifts[i].contents[c];
            if (record.contentType == contentType && (anySubType || record.subType == subType))
                total += record.units;
        }
    return total;
}

// A type only counted (the phone) is recorded as picked up; any other is spawned from its pool and stored.
CInventoryObject* CHeroInventory::SpawnAndStore(uint32_t typeKey) {
    if (TypeOf(typeKey) == uint32_t(kObjectTypeCellPhone)) {
        RecordPickUp(typeKey, 0);
        return nullptr;
    }
    CInventoryObject* object = data ? data->SpawnFromPool(typeKey) : nullptr;
    if (!object) return nullptr;
    if (StoreObject(object, kNoPocket, true, 0)) return object;
    data->ReleaseToPool(object);
    return nullptr;
}
