// The object-type key by which the inventory, the pools, the combination rules and the favourites compare
// objects: the 16-bit object type in the low half and the 16-bit sub-type in the high half. A sub-type of
// -1 in a searched key matches any sub-type.
#pragma once

#include <cstdint>

inline constexpr uint32_t MakeObjectTypeKey(int16_t type, int16_t subType) {
    return uint32_t(uint16_t(type)) | (uint32_t(uint16_t(subType)) << 16);
}
inline constexpr int16_t ObjectTypeOfKey(uint32_t key) {
    return int16_t(uint16_t(key & 0xFFFFu));
}
inline constexpr int16_t ObjectSubTypeOfKey(uint32_t key) {
    return int16_t(uint16_t(key >> 16));
}
// Whether an object of key `key` answers the searched key: the types equal, and the sub-types equal unless
// the searched one is -1.
inline constexpr bool ObjectTypeKeyMatches(uint32_t searched, uint32_t key) {
    return ObjectTypeOfKey(searched) == ObjectTypeOfKey(key) &&
           (ObjectSubTypeOfKey(searched) == -1 || ObjectSubTypeOfKey(searched) == ObjectSubTypeOfKey(key));
}

// What the hero inventory's item look-ups answer about an object.
struct CInventoryItemKey {
    uint32_t typeKey = 0;
    int32_t hand = 0;
    uint32_t objectFlags = 0;
    uint32_t linkTypeMask = 0;  // bit n for each link point of type n
};
