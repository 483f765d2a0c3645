// The inventory movie's picture names of objects ("d_eagle", "g_bottle_taped_wick") and the language text
// keys of their display names. Pure functions of their key; main thread or any.
#pragma once

#include <cstddef>
#include <cstdint>

struct ItemNameKey {
    int16_t type = -1;
    int16_t subType = -1;
    bool taped = false;
    int16_t attachment0Type = -1;
    int16_t attachment0SubType = -1;
    int16_t attachment1Type = -1;
    int16_t attachment1SubType = -1;
    int32_t liquid = 3;  // 0 water, 1 flammable, 2 blood, 3 none
    bool fireBullets = false;
};

// The name into the buffer (cut to its size, always terminated); the result is the key of the display
// text in the language files, "" for none.
const char* BuildItemClipName(const ItemNameKey& key, char* buffer, size_t size);
// "water", "inflammable", "blood"; "" otherwise.
const char* GetLiquidName(int32_t liquid);

class CInventoryObject;

// The key of a carried object: its type and sub-type, the objects at link points 0 and 1, the liquid
// sub-type of its liquid content (3 without), whether its ammunition holds only fire bullets (at least
// one), and the taped answer the caller found.
ItemNameKey ItemKeyOf(const CInventoryObject& object, bool taped);
// Taped when an attached object's tape content holds tape (an empty one: not taped); without such a
// content, by its own taped flag. False without an object or without the hero inventory's data.
bool ObjectIsTaped(const CInventoryObject* object, bool inventoryData);
