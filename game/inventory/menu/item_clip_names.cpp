/*
 * Turns an object's state into two strings: a picture name assembled in the caller's buffer and a
 * fixed text key given back as the result. ItemKeyOf reads a carried object into an ItemNameKey,
 * with the taped answer found beforehand by ObjectIsTaped, and BuildItemClipName switches on the
 * key's type. Bottles and sprays have helpers of their own, because tape, a taped-on object and a
 * wick each add a suffix to the picture name and may replace the text key. The naming code keeps
 * no state between calls, so equal keys give equal names.
 */
#include "game/inventory/menu/item_clip_names.h"

#include <cstring>

#include "game/inventory/contents/content_kinds.h"
#include "game/inventory/objects/inventory_object.h"

namespace {

// The values are matched against key.type and also against the attachment types, so they must
// equal the objectType numbers that ItemKeyOf copies. kWick is used just as an attachment here: as
// an object's own type it takes the default case of BuildItemClipName.
enum : int16_t {
    kLamp = 0,
    kWeapon = 1,
    kBottle = 2,
    kHandkerchief = 3,
    kLighter = 4,
    kPike = 6,
    kSpray = 14,
    kBandage = 15,
    kAmmoBox = 22,
    kScotch = 25,
    kEmStick = 27,
    kBloodPack = 28,
    kBattery = 31,
    kLightSymbol = 33,
    kCellphone = 34,
    kWick = 35,
};

// Replaces the buffer's content, cutting text to size - 1 characters to leave room for the
// terminator: with size 5, "nothing" becomes "noth". A zero size must leave first, since size - 1
// would wrap round to a huge count.
void Put(char* buffer, size_t size, const char* text) {
    if (size == 0) return;
    const size_t n = std::strlen(text);
    const size_t keep = n < size - 1 ? n : size - 1;
    std::memcpy(buffer, text, keep);
    buffer[keep] = '\0';
}

// Needs a terminated string in the buffer, so a Put has to come before it. A full buffer stays as
// it is; otherwise Put cuts the suffix to the space that is left.
void Append(char* buffer, size_t size, const char* text) {
    const size_t used = std::strlen(buffer);
    if (used + 1 >= size) return;
    Put(buffer + used, size - used, text);
}

// Suffixes go on in a fixed order, tape, then the taped-on object, then the wick, while text keeps
// the last key that applied. Glass, flammable, taped, with an EM stick of sub-type 0 and a wick,
// gives "g_bottle_taped_gstick_wick" and "inv_fire_bottle_gstick". An unknown sub-type returns
// before the buffer is touched, which leaves the caller's "nothing" in it.
const char* BottleName(const ItemNameKey& key, char* buffer, size_t size) {
    const bool glass = key.subType >= 2 && key.subType <= 4;
    const char* text = "";
    if (key.subType == 0 || key.subType == 1) {
        Put(buffer, size, key.subType == 0 ? "p_bottle" : "h_bottle");
        text = "inv_plastic_bottle";
    } else if (glass) {
        Put(buffer, size, "g_bottle");
        text = "inv_glass_bottle";
    } else {
        return text;
    }
    // The liquid changes just the display text, not the picture name. Blood (2) has no case here,
    // so such a bottle keeps the plain plastic or glass key.
    if (key.liquid == 1)
        text = glass ? "inv_g_bottle_flammable" : "inv_p_bottle_flammable";
    else if (key.liquid == 0)
        text = glass ? "inv_g_bottle_water" : "inv_p_bottle_water";
    else if (key.liquid == 3)
        text = glass ? "inv_g_bottle_empty" : "inv_p_bottle_empty";
    // Tape takes precedence over the liquid in the display text: a taped water bottle reads as
    // taped. The attachment at 0 adds its suffix only inside this branch.
    if (key.taped) {
        Append(buffer, size, "_taped");
        text = glass ? "inv_g_bottle_taped" : "inv_p_bottle_taped";
        if (key.attachment0Type == kAmmoBox) {
            Append(buffer, size, "_box");
            text = "inv_bottle_box";
        } else if (key.attachment0Type == kEmStick && key.attachment0SubType == 0) {
            Append(buffer, size, "_gstick");
            text = "inv_bottle_gstick";
        } else if (key.attachment0Type == kEmStick && key.attachment0SubType == 1) {
            Append(buffer, size, "_rstick");
            text = "inv_bottle_rstick";
        }
    }
    // The wick shows in the picture whatever the bottle holds, but the text turns into a fire
    // bottle only with flammable liquid. With water the key chosen above stands.
    if (key.attachment1Type == kWick) {
        Append(buffer, size, "_wick");
        if (key.liquid == 1) {
            if (key.attachment0Type == kEmStick) {
                if (key.attachment0SubType == 0)
                    text = "inv_fire_bottle_gstick";
                else if (key.attachment0SubType == 1)
                    text = "inv_fire_bottle_rstick";
            } else {
                text = glass ? "inv_g_fire_bottle" : "inv_p_fire_bottle";
            }
        }
    }
    return text;
}

// Sub-type 1, taped, with an ammo box attached, gives "spray_rust_taped_box" and "inv_spray_box":
// the picture still tells which spray it is, the text no longer does.
const char* SprayName(const ItemNameKey& key, char* buffer, size_t size) {
    static const char* const kNames[3] = {"spray_medical", "spray_rust", "spray_mosquito"};
    static const char* const kTexts[3] = {"inv_spray_medical", "inv_spray_rust", "inv_spray_mosquito"};
    static const char* const kTaped[3] = {"inv_spray_medical_taped", "inv_spray_rust_taped",
                                          "inv_spray_mosquito_taped"};
    // Has to stay ahead of the lookups, as the sub-type indexes all three tables. A new spray
    // needs an entry in each table and a wider range here.
    if (key.subType < 0 || key.subType > 2) return "";
    Put(buffer, size, kNames[key.subType]);
    const char* text = kTexts[key.subType];
    if (key.taped) {
        Append(buffer, size, "_taped");
        text = kTaped[key.subType];
        if (key.attachment0Type == kAmmoBox) {
            Append(buffer, size, "_box");
            text = "inv_spray_box";
        } else if (key.attachment0Type == kEmStick && key.attachment0SubType == 0) {
            Append(buffer, size, "_gstick");
            text = "inv_spray_gstick";
        } else if (key.attachment0Type == kEmStick && key.attachment0SubType == 1) {
            Append(buffer, size, "_rstick");
            text = "inv_spray_rstick";
        }
    }
    return text;
}

}  // namespace

const char* GetLiquidName(int32_t liquid) {
    switch (liquid) {
        case 0:
            return "water";
        case 1:
            return "inflammable";
        case 2:
            return "blood";
        default:
            return "";
    }
}

const char* BuildItemClipName(const ItemNameKey& key, char* buffer, size_t size) {
    // Written before the switch so that each path that returns "" without a Put of its own still
    // leaves a valid picture name.
    Put(buffer, size, "nothing");
    switch (key.type) {
        case kLamp:
            Put(buffer, size, "maglight");
            return "inv_lamp";
        case kWeapon:
            if (key.subType == 0) {
                // Fire bullets change the picture alone; the display key is the same for both
                // loads.
                Put(buffer, size, key.fireBullets ? "d_eagle_f" : "d_eagle");
                return "inv_desert_eagle";
            }
            if (key.subType == 3) {
                Put(buffer, size, key.fireBullets ? "glock_gun_f" : "glock_gun");
                return "inv_glock";
            }
            return "";
        case kBottle:
            return BottleName(key, buffer, size);
        case kHandkerchief:
            Put(buffer, size, "handkerchieves");
            return "inv_handkerchief";
        case kLighter:
            Put(buffer, size, "lighter");
            return "inv_lighter";
        case kPike:
            if (key.subType == 0) {
                Put(buffer, size, "screwdriver");
                return "inv_screwdriver";
            }
            if (key.subType >= 1 && key.subType <= 4) {
                Put(buffer, size, "flick_knife");
                return "inv_knife";
            }
            return "";
        case kSpray:
            return SprayName(key, buffer, size);
        case kBandage:
            Put(buffer, size, "bandages");
            return "inv_bandages";
        case kAmmoBox:
            Put(buffer, size, "munition_box");
            return "inv_munition_box";
        case kScotch:
            Put(buffer, size, "scotch");
            return "inv_scotch";
        case kEmStick: {
            // Four sub-types share two colours here, 0 and 2 green, 1 and 3 red. BottleName and
            // SprayName match just 0 and 1 for an attached stick, so 2 or 3 adds no suffix there.
            const bool green = key.subType == 0 || key.subType == 2;
            const bool red = key.subType == 1 || key.subType == 3;
            if (!green && !red) return "";
            Put(buffer, size, green ? "green_stick" : "red_stick");
            if (!key.taped) return green ? "inv_green_stick" : "inv_red_stick";
            Append(buffer, size, "_taped");
            return green ? "inv_green_stick_taped" : "inv_red_stick_taped";
        }
        case kBloodPack:
            Put(buffer, size, "blood_pack");
            if (!key.taped) return "inv_blood_pack";
            Append(buffer, size, "_taped");
            return "inv_blood_pack_taped";
        case kBattery:
            Put(buffer, size, "batteries_box");
            return "inv_batteries";
        case kLightSymbol:
            Put(buffer, size, "symbol");
            return "inv_symbol";
        case kCellphone:
            Put(buffer, size, "phone");
            // The phone has a picture but no display key, so an empty result does not mean that
            // the picture is "nothing".
            return "";
        default:
            return "";
    }
}

// ---- Carried objects ------------------------------------------------------------------------------------

namespace {

const CObjectContent* ContentOf(const CInventoryObject& object, int32_t type) {
    return object.contents ? object.contents->FindByType(type) : nullptr;
}

bool HoldsTape(const CInventoryObject& object) {
    const CObjectContent* tape = ContentOf(object, ECONTENT_TYPE_Tape);
    return tape && !tape->IsEmpty() && tape->GetUnitCount() > 0;
}

}  // namespace

// Fields without a source keep the key's defaults: with nothing attached the attachment types stay
// -1, which matches none of the types above.
ItemNameKey ItemKeyOf(const CInventoryObject& object, bool taped) {
    ItemNameKey key;
    key.type = object.objectType;
    key.subType = object.subType;
    key.taped = taped;
    if (const CInventoryObject* at0 = object.GetAttachedByType(0, nullptr, true))
        key.attachment0Type = at0->objectType, key.attachment0SubType = at0->subType;
    if (const CInventoryObject* at1 = object.GetAttachedByType(1, nullptr, true))
        key.attachment1Type = at1->objectType, key.attachment1SubType = at1->subType;
    // The cast gives null both for a missing content and for one of another class, and fireBullets
    // then stays false.
    if (const auto* ammo = dynamic_cast<const CAmmoContent*>(ContentOf(object, ECONTENT_TYPE_Ammo)))
        key.fireBullets = ammo->bulletCount > 0 && ammo->AreAllFireBullets();
    const CObjectContent* liquid = ContentOf(object, ECONTENT_TYPE_Liquid);
    key.liquid = liquid && !liquid->IsEmpty() ? liquid->subType : 3;
    return key;
}

// A non-empty tape content on any attached object settles the answer at once. Empty ones are
// remembered, because they overrule the object's own flag: a flagged object whose one attached
// tape is used up counts as not taped.
bool ObjectIsTaped(const CInventoryObject* object, bool inventoryData) {
    if (!object || !inventoryData) return false;
    bool tapeFound = false;
    for (const CObjectLinkPoint& point : object->linkPoints) {
        if (!point.attached || !ContentOf(*point.attached, ECONTENT_TYPE_Tape)) continue;
        if (HoldsTape(*point.attached)) return true;
        tapeFound = true;
    }
    return !tapeFound && (object->objectFlags & kObjectFlagTaped) != 0;
}
