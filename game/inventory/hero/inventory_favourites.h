// The favourites of the hero's inventory: four slots, each remembering two objects (one per side) by
// description only, so that one command puts a matching pair from the pockets into the hands. The table
// belongs to the game state and is saved with it, each side as 480 bytes. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/core/progress/progress_world.h"
#include "game/inventory/objects/inventory_object.h"

// Snapshot flags.
inline constexpr uint32_t kSnapshotTaped = 0x1;        // taped, or a content's top unit marked
inline constexpr uint32_t kSnapshotContents = 0x2;     // the content records are written
inline constexpr uint32_t kSnapshotFireBullets = 0x4;  // every bullet of the ammunition burns

struct CObjectSnapshotContent {
    uint32_t word = 0;
    uint32_t contentKey = 0xFFFFFFFFu;  // 16-bit content type, 16-bit sub-type
    int32_t units = 0;
};

// One object described without the object: its type key, a record per content type and the flags.
// Saved as 116 bytes of fields and 4 spare zero bytes.
class CObjectSnapshot {
  public:
    static constexpr size_t kBytes = 120;
    static constexpr size_t kFieldBytes = 116;

    void Clear() { *this = CObjectSnapshot{}; }
    void CopyFrom(const CObjectSnapshot& other) { *this = other; }
    void CopyTo(CObjectSnapshot& other) const { other = *this; }
    void FillFromObject(const CInventoryObject& object);
    void FillFromContent(const CObjectContent& content);
    bool IsSet() const { return int16_t(typeKey & 0xFFFF) != -1; }
    int16_t Type() const { return int16_t(typeKey & 0xFFFF); }
    int16_t SubType() const { return int16_t(typeKey >> 16); }
    void Write(uint8_t (&out)[kBytes]) const;
    void Read(const uint8_t (&in)[kBytes]);

    uint32_t typeKey = 0xFFFFFFFFu;
    CObjectSnapshotContent contents[9];
    uint32_t flags = 0;
};

// A main object and the three objects attached to it.
class CObjectSetSnapshot {
  public:
    static constexpr size_t kBytes = 4 * CObjectSnapshot::kBytes;

    void Clear();
    void CopyFrom(const CObjectSetSnapshot& other) { *this = other; }
    void CopyTo(CObjectSetSnapshot& other) const { other = *this; }
    // The object and what is attached at its link types 0 to 5.
    void FillFromObject(const CInventoryObject& object);
    void FillFromContent(const CObjectContent& content);
    // The sub-snapshot of a link type: the first for 0 and 3, the second for 1 and 4, the third for 2 and
    // 5; null for other values.
    const CObjectSnapshot* SubFor(int32_t linkType) const;
    void Write(uint8_t (&out)[kBytes]) const;
    void Read(const uint8_t (&in)[kBytes]);

    CObjectSnapshot main;
    CObjectSnapshot subs[3];
};
static_assert(CObjectSetSnapshot::kBytes == IInventorySlotState::kStateBytes);

// The picture name of a favourite's stored object into the buffer ("nothing" for an empty one: type
// 0xFFFF), from its type, its flags (bit 0 taped, bit 2 fire bullets), the objects stored at its first two
// link points and its liquid's sub-type (3 without); the display text's key is returned.
const char* GetDescriptionClipName(const CObjectSetSnapshot& description, char* buffer, size_t size);

struct CFavourite {
    CObjectSetSnapshot sides[2];
};

inline constexpr int32_t kFavouriteCount = 4;
// The game state's favourite table.
extern CFavourite g_InventoryFavourites[kFavouriteCount];

// Side s of favourite f is slot state 2f + s; null outside 0..7.
IInventorySlotState* InventoryFavouriteSlot(size_t index);

// Whether subtypes of one type count as the same object for a favourite (equal ones always do).
bool IsCompatibleSubtype(int16_t type, int16_t a, int16_t b);
// Equal types, and equal subtypes unless the type is 35.
bool TypeKeyMatches(uint32_t key, uint32_t searched);
