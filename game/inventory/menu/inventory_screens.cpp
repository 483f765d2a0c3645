// The menu's screens: the item information and the action prompts of the cursor, the combination and
// decant screens, the shortcuts bar with the items centre, the hemo gauge, the tips page and the item
// helper. Each writes movie variables and plays labels; without the movie or a clip only the manager's own
// fields change.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "engine/platform/contract.h"
#include "game/inventory/contents/content_kinds.h"
#include "game/inventory/menu/inventory_flash_manager.h"
#include "game/inventory/menu/item_clip_names.h"
#include "game/inventory/objects/inventory_object.h"
#include "game/inventory/selection/combination_rules.h"
#include "game/inventory/selection/inventory_selection.h"
#include "game/inventory/selection/selection_config.h"

namespace {

// Values of an inventory object's objectType. The same numbers are matched in ShowItemInfo,
// GetCombinationClipName and GetSubtypeClipName, so a type absent from one of those switches gets
// the default details or an empty clip name there.
enum : int16_t {
    kObjLamp = 0,
    kObjWeapon = 1,
    kObjBottle = 2,
    kObjHandkerchief = 3,
    kObjSpray = 14,
    kObjBandage = 15,
    kObjAmmoBox = 22,
    kObjAmmoClip = 23,
    kObjScotch = 25,
    kObjEmStick = 27,
    kObjBloodPack = 28,
    kObjBattery = 31,
};

// The input commands of the three prompts.
constexpr int32_t kInvSelect = 31;
// The three prompt commands must stay consecutive from kInvSelect: ShowKeyPrompt subtracts
// kInvSelect from the command to pick one of the three keyTexts buffers, so 32 uses buffer 1 and
// 33 uses buffer 2.
constexpr int32_t kInvCombi = 32;
constexpr int32_t kInvDrop = 33;
constexpr uint32_t kOptionX360Pad = 0x10;
constexpr int32_t kPadDevice = 1;

constexpr const char* kScreen = "clip_general/ecran_combinaison";
constexpr const char* kWhatFrom = "clip_general/ecran_combinaison/decant/what_from";
// A prefix, completed with a slot number. Charger and bottle slots count from 1 (SetSlotStates,
// ValidateDecant), while the munition box cells count from 0 (ShowMunitionBoxGrid,
// ValidateMunitionBox).
constexpr const char* kChargerSlots = "clip_general/ecran_combinaison/decant/what_from/charger/b_";
constexpr const char* kBottleSlots = "clip_general/ecran_combinaison/decant/what_from/bottle/bullets/b_";
constexpr const char* kBoxCells = "clip_general/ecran_combinaison/decant/what_from/munition_box/b_";
constexpr const char* kBrackets = "clip_general/ecran_combinaison/decant/what_from/munition_box/crochets";
constexpr const char* kIndicator = "clip_general/ecran_combinaison/decant/what_from/bottle/indicateur";
// There are two gauges for liquid. ShowBottleLiquidSlots takes the "_h" one for a source bottle of
// sub-type 1 and this one for the other bottles.
constexpr const char* kLiquidGauge =
    "clip_general/ecran_combinaison/decant/what_from/bottle/liquids/liquid_possible";
constexpr const char* kLiquidGaugeH =
    "clip_general/ecran_combinaison/decant/what_from/bottle/liquids/liquid_possible_h";
// Indexed by the favourite's number, in the same a, b, x, y order as the kArrows tables below. The
// letter becomes part of the movie's variable names and clip paths, such as "/:left_x" for index
// 2.
constexpr const char* kFavouriteLetters[4] = {"a", "b", "x", "y"};

// A null entity and an entity that is not an inventory object both come back as null, so callers
// need a single check and may pass an empty cursor or pocket directly.
const CInventoryObject* AsObject(const CEntity* entity) {
    return dynamic_cast<const CInventoryObject*>(entity);
}

// Null covers no object, an object without contents and contents without that type. A non-null
// result therefore also proves that object->contents can be dereferenced, which the spray case of
// ShowItemInfo relies on.
const CObjectContent* ContentOf(const CInventoryObject* object, int32_t type) {
    return object && object->contents ? object->contents->FindByType(type) : nullptr;
}

// The content when it holds some.
const CObjectContent* FilledContentOf(const CInventoryObject* object, int32_t type) {
    // Only the bottle display needs this stricter test: a content that is present but empty must
    // not select a "with liquid" or "with bullets" layout.
    const CObjectContent* content = ContentOf(object, type);
    return content && !content->IsEmpty() ? content : nullptr;
}

// The parts one after the other into the buffer, cut to its size and always terminated.
void Join(char* out, size_t size, std::initializer_list<const char*> parts) {
    // With no room at all, even the terminator written at the end would fall outside the buffer.
    if (size == 0) return;
    size_t at = 0;
    // The test at + 1 < size keeps one byte for the terminator. With a size of 4 and the parts
    // "ab" and "cd" the result is "abc". A null part counts as empty.
    for (const char* part : parts)
        for (const char* c = part ? part : ""; *c && at + 1 < size; ++c)
            out[at++] = *c;
    out[at] = '\0';
}

// "x%d" and the like into a 32-byte text.
struct Text32 {
    // The text lives inside the object, so a temporary's .text is valid just until the end of the
    // full expression. That is enough for SetText, which hands the movie a copy, but the pointer
    // must not be kept or given to LinkText.
    char text[32];
    Text32(const char* format, int32_t value) { std::snprintf(text, sizeof text, format, value); }
};

// Rounding down means 0.999 shows as 99, so an almost full battery or spray does not read 100.
int32_t Percent(float ratio) {
    return int32_t(ratio * 100.0f);  // truncated toward 0
}

// Ammunition is counted by its own bulletCount, other contents by their unit count. Null fails the
// cast and then gives 0.
int32_t BulletCount(const CObjectContent* content) {
    const auto* ammo = dynamic_cast<const CAmmoContent*>(content);
    return ammo ? int32_t(ammo->bulletCount) : (content ? content->GetUnitCount() : 0);
}

// Capacity is asked of the object's whole container for the content's type, not of the content
// itself. A missing object, container or content gives 0, which ShowDecantScreen passes on to the
// movie as it is.
int32_t CapacityFor(const CInventoryObject* object, const CObjectContent* content) {
    if (!object || !object->contents || !content) return 0;
    return object->contents->GetCapacityUnits({content->type, -1});
}

}  // namespace

// ---- Helpers

CEntity* CInventoryFlashManager::PocketOf(int32_t slot) const {
    // The pockets are slots 0 to 11. Other numbers and a missing selection give null, so a hand
    // slot that points at no pocket can be passed in without a check.
    if (!selection || slot < 0 || slot > 11) return nullptr;
    return selection->SlotObject(slot);
}

// ---- Item information and action panel

void CInventoryFlashManager::UpdateActionPanel() {
    // Without a selection, its host or the inventory's data nothing is written, so the movie keeps
    // the panel it had.
    if (!selection || !selection->host || !(hooks.inventoryData && hooks.inventoryData())) return;
    ISelectionHost& host = *selection->host;
    CEntity* object = cursor1.object;
    CEntity* left = PocketOf(selection->leftHandSlot);
    CEntity* right = PocketOf(selection->rightHandSlot);
    // The test for an object comes first because empty hands are null too: without it an empty
    // cursor would equal an empty hand and count as held.
    const bool held = object && (object == left || object == right);
    bool combinable = false, slotInteraction = false, droppable = false, unEquip = false;
    bool usable = false, dropping = false;
    // An object on the second cursor means that a combination is under way. The panel then judges
    // that pair alone; otherwise it looks at everything the object under the first cursor could
    // do.
    const bool combining = cursor2.object != nullptr;
    if (combining) {
        combinable = object && host.FindRule(cursor2.object, object);
        // This tests the object being combined against the selected slot, not against the object
        // under the first cursor, so it can hold even where the first cursor has no object.
        slotInteraction = host.ContentAccepts(cursor2.object, selection->selectedSlot);
    } else {
        dropping = selection->state == CInventorySelection::kDropping;
        // Only the yes or no answer matters here; the hand is received because the call needs
        // somewhere to put it.
        int32_t hand = 0;
        usable = object && selection->GetHandForObject(object, &hand);
        if (object)
            for (int32_t slot = 0; slot < 12; ++slot) {
                // The flags accumulate over all twelve pockets: one matching partner or one
                // accepting slot is enough. The object is excluded as its own partner for the
                // rule, but its own slot is still asked whether it accepts the content.
                CEntity* other = PocketOf(slot);
                if (other && other != object && host.FindRule(object, other)) combinable = true;
                if (host.ContentAccepts(object, slot)) slotInteraction = true;
            }
        unEquip = held;
        // An object already being dropped is not offered for dropping again.
        droppable = !dropping && object && selection->IsDroppable(object);
    }
    // One number tells the movie which set of actions to draw, and 0 stands when nothing applies.
    // The order of the tests matters: combining wins over dropping, dropping over usable, and
    // usable over the plain cases.
    int32_t whatcase = 0;
    if (combining) {
        if (combinable && slotInteraction)
            whatcase = 7;
        else if (combinable)
            whatcase = 9;
        else if (slotInteraction)
            whatcase = 10;
    } else if (dropping) {
        whatcase = 8;
    } else if (usable) {
        // For a usable object, a partner alone gives 2, a slot alone 3, both 4 and neither 1. The
        // same flags on an object that is not usable give 5, 6, 7 and 0, and 7 is shared with the
        // combining branch.
        whatcase = combinable ? (slotInteraction ? 4 : 2) : (slotInteraction ? 3 : 1);
    } else if (combinable || slotInteraction) {
        whatcase = combinable ? (slotInteraction ? 7 : 5) : 6;
    }
    SetInt("/:droppable", droppable ? 1 : 0);
    SetInt("/:whatcase", whatcase);
    SetInt("/:txt_un_equip", unEquip ? 1 : 0);
    SetInt("/:selected_item", held ? 1 : 0);
    // Passing false writes the side unconditionally and plays no label, so a full refresh of the
    // panel does not set off the flip animation.
    UpdateSideFlag(false);
    ShowKeyPrompt(kInvSelect, "handle", "handle_key");
    ShowKeyPrompt(kInvCombi, "combine", "combine_key");
    ShowKeyPrompt(kInvDrop, "drop", "drop_key");
}

// Chooses the side of the action cases. With the mouse the flag follows the cursor's x against the
// stage centre: at a centre of 320, x = 400 gives 1 and x = 100 gives 0. Otherwise it is 1 when
// the selected slot is on the right side.
void CInventoryFlashManager::UpdateSideFlag(bool animate) {
    if (!selection || !MovieActive()) return;
    const bool mouse = selection->current && selection->current->kind == kSelectionMouse;
    bool left;
    if (mouse) {
        left = !(cursor1.x < movie->StageCentreX());
    } else {
        left = selection->GetSlotSide(selection->selectedSlot) == CInventorySelection::kRight;
    }
    // The current value has to be read before SetInt replaces it, as the comparison is what
    // detects a change of side. Only a mouse cursor with animation asked for can count as flipped.
    const bool flipped = mouse && animate && ((movie->GetInt("/:cases_left") != 0) != left);
    // An animated call that changes nothing stops here, so repeated calls neither rewrite the
    // variable nor restart the label. A call without animation goes on and always writes.
    if (animate && !flipped && movie->GetInt("/:cases_left") == (left ? 1 : 0)) return;
    SetInt("/:cases_left", left ? 1 : 0);
    // The new side is stored before the label plays, so the cursor clip starts its change with the
    // variable already up to date.
    if (flipped) PlayOn(cursor1.clipPath, "change", true);
}

// Writes the prompt's what_to_display: 0 for no prompt, 1 to 3 for a pad button, 4 for a key name
// in brackets. The name's variable is written only in the last case.
void CInventoryFlashManager::ShowKeyPrompt(int32_t command, const char* name, const char* keyVariable) {
    char prompt[128];
    Join(prompt, sizeof prompt, {"/clip_general/curseur/cases/cases/", name});
    char display[128];
    char keyPath[128];
    Join(display, sizeof display, {prompt, ":what_to_display"});
    Join(keyPath, sizeof keyPath, {prompt, ":", keyVariable});
    int32_t deviceKind = -1;
    const char* channel = nullptr;
    const char* displayName = nullptr;
    // The option is tested before the binding is looked up, so with it set the prompt is hidden
    // whatever the configuration holds.
    const bool x360 = hooks.optionFlags && (hooks.optionFlags() & kOptionX360Pad) != 0;
    if (x360 || !hooks.commandBinding ||
        !hooks.commandBinding(command, &deviceKind, &channel, &displayName)) {
        SetInt(display, 0);
        return;
    }
    // Only the three listed channels have a picture: "BUTTON_1" gives 2. A pad binding on another
    // channel leaves the loop and is shown as text, like a key.
    if (deviceKind == kPadDevice && channel) {
        static const char* const kButtons[3] = {"BUTTON_0", "BUTTON_1", "BUTTON_2"};
        for (int32_t i = 0; i < 3; ++i)
            if (std::strcmp(channel, kButtons[i]) == 0) {
                SetInt(display, i + 1);
                return;
            }
    }
    SetInt(display, 4);
    // Each prompt has its own buffer, so the three texts written by one panel refresh do not
    // overwrite each other. A command outside the three falls back to buffer 0.
    const int32_t slot = command - kInvSelect;
    char* key = slot >= 0 && slot < 3 ? keyTexts[slot] : keyTexts[0];
    // The buffer holds 32 bytes with the terminator, so a long display name is cut. A missing name
    // gives "[]".
    std::snprintf(key, sizeof keyTexts[0], "[%s]", displayName ? displayName : "");
    SetText(keyPath, key);
}

// Fills the information panel for the object under the first cursor. The common variables are
// reset first, then the object's type fills in those it has a value for; a type without its
// expected content keeps the defaults.
void CInventoryFlashManager::ShowItemInfo() {
    const CInventoryObject* object = AsObject(cursor1.object);
    char clip[kNameBytes];
    const char* text = GetItemClipName(object, clip, sizeof clip);
    // The movie may read this text in place, so the buffer is a member that outlives the call. The
    // picture name in clip is needed only for the call that returns the display text.
    LinkLongText("/:item_name", text, itemNameText, sizeof itemNameText);
    float power = 0.0f;
    // The power is set back to 0 when the hook is absent or answers false, so a value written by a
    // failed call is not shown.
    if (!(hooks.explosivePower && object && hooks.explosivePower(object, &power))) power = 0.0f;
    // These defaults keep the previous object's numbers from staying on screen, since the cases
    // below write only their own variables and may return early. The liquid type and the bullet
    // flame are not reset here; only the cases that use them write them.
    SetText("/:item_details", "default");
    SetText("/:nb_item", "x0");
    SetText("/:nb_bul", "0");
    SetText("/:nb_boxes", "x0");
    SetText("/:nb_liq", "0");
    SetText("/:power_explosion", Text32("%d", int32_t(power)).text);
    // An empty cursor or a type outside 0 to 31 stops with the defaults in place.
    if (!object || object->objectType < 0 || object->objectType > 31) return;
    switch (object->objectType) {
        case kObjLamp:
            if (const auto* battery =
                    dynamic_cast<const CBatteryContent*>(ContentOf(object, ECONTENT_TYPE_Battery))) {
                SetText("/:item_details", "maglight");
                // The threshold guards the division: a battery without a usable capacity reads 0%.
                // An energy of 30 out of 120 reads 25%.
                const float capacity = battery->MaxEnergy;
                SetText("/:nb_item",
                        Text32("%d%%", capacity > 0.001f ? Percent(battery->energy / capacity) : 0).text);
            }
            return;
        case kObjWeapon:
            if (const CObjectContent* ammo = ContentOf(object, ECONTENT_TYPE_Ammo)) {
                SetText("/:item_details", "gun");
                SetText("/:nb_item", Text32("x%d", ammo->GetUnitCount()).text);
                const auto* bullets = dynamic_cast<const CAmmoContent*>(ammo);
                // The bullet count is checked as well, so an empty weapon shows no flame whatever
                // AreAllFireBullets answers for it.
                SetInt("/:bullet_flame",
                       bullets && bullets->bulletCount > 0 && bullets->AreAllFireBullets() ? 1 : 0);
            }
            return;
        case kObjBottle: {
            // Both contents must hold something to count, so an emptied bottle keeps the "default"
            // layout, and a bottle holding only bullets does not get the mixed one.
            const CObjectContent* ammo = FilledContentOf(object, ECONTENT_TYPE_Ammo);
            const CObjectContent* liquid = FilledContentOf(object, ECONTENT_TYPE_Liquid);
            if (ammo && liquid)
                SetText("/:item_details", "bottle_liq_bul");
            else if (ammo)
                SetText("/:item_details", "bottle_bul");
            else if (liquid)
                SetText("/:item_details", "bottle_liq");
            if (ammo) SetText("/:nb_bul", Text32("%d", ammo->GetUnitCount()).text);
            if (liquid) {
                SetText("/:nb_liq", Text32("%d", liquid->GetUnitCount()).text);
                SetText("/:liquid_type", GetLiquidName(liquid->subType));
            }
            return;
        }
        case kObjHandkerchief:
            if (const CObjectContent* cloth = ContentOf(object, ECONTENT_TYPE_Cloth)) {
                SetText("/:item_details", "tissue");
                SetText("/:nb_item", Text32("x%d", cloth->GetUnitCount()).text);
            }
            return;
        case kObjSpray: {
            static const char* const kSprays[3] = {"spray_medical", "spray_rust", "spray_mosquito"};
            // The sub-type picks just the layout. The fill level below is written on its own, so a
            // spray of another sub-type still shows its percentage under "default".
            if (object->subType >= 0 && object->subType <= 2)
                SetText("/:item_details", kSprays[object->subType]);
            if (const CObjectContent* gas = ContentOf(object, ECONTENT_TYPE_Gas))
                SetText("/:nb_item",
                        Text32("%d%%", Percent(object->contents->GetFillRatio({gas->type, -1}))).text);
            return;
        }
        case kObjBandage:
        case kObjScotch:
        case kObjBloodPack:
        case kObjBattery: {
            // A bandage is counted through the tape content exactly as scotch is; only the details
            // label tells the two apart.
            const int32_t type = object->objectType == kObjBloodPack ? ECONTENT_TYPE_BloodPack
                                 : object->objectType == kObjBattery ? ECONTENT_TYPE_Battery
                                                                     : ECONTENT_TYPE_Tape;
            const char* details = object->objectType == kObjBandage     ? "bandage"
                                  : object->objectType == kObjScotch    ? "scotch"
                                  : object->objectType == kObjBloodPack ? "blood_pack"
                                                                        : "batteries";
            if (const CObjectContent* content = ContentOf(object, type)) {
                SetText("/:item_details", details);
                SetText("/:nb_item", Text32("x%d", content->GetUnitCount()).text);
            }
            return;
        }
        case kObjAmmoBox:
            if (const auto* box =
                    dynamic_cast<const CAmmoBoxContent*>(ContentOf(object, ECONTENT_TYPE_AmmoBox))) {
                SetText("/:item_details", "bullets");
                // An ammunition box shows two counts: its units in nb_boxes and the bullets it
                // holds in nb_item. The flame is cleared explicitly because a weapon shown earlier
                // may have set it.
                SetText("/:nb_boxes", Text32("x%d", box->GetUnitCount()).text);
                SetText("/:nb_item", Text32("x%d", box->bulletsHeld).text);
                SetInt("/:bullet_flame", 0);
            }
            return;
        case kObjEmStick:
            if (const CObjectContent* stick = ContentOf(object, ECONTENT_TYPE_Stick)) {
                // The content's sub-type decides the colour when there is a content, and the
                // object's own sub-type only when there is none. In that second case the count
                // stays at the default "x0".
                if (stick->subType == 0 || stick->subType == 1)
                    SetText("/:item_details", stick->subType == 0 ? "green_stick" : "red_stick");
                SetText("/:nb_item", Text32("x%d", stick->GetUnitCount()).text);
            } else if (object->subType == 0 || object->subType == 1) {
                SetText("/:item_details", object->subType == 0 ? "green_stick" : "red_stick");
            }
            return;
        default:
            return;
    }
}

// ---- Combination and decant screens

const char* CInventoryFlashManager::GetCombinationClipName(int32_t type, int32_t subType) {
    // The result is both a clip name for the movie and a key: ShowDecantScreen, UpdateDecantAmount
    // and ValidateDecant compare it to choose their branch. Weapons and ammunition clips share
    // "charger" and so share the decant screen. Unknown values give "" rather than null, which
    // keeps those string comparisons valid.
    switch (type) {
        case kObjWeapon:
        case kObjAmmoClip:
            return "charger";
        case kObjBottle:
            return "bottle";
        case kObjSpray:
            return subType == 0   ? "spray_medical"
                   : subType == 1 ? "spray_rust"
                   : subType == 2 ? "spray_mosquito"
                                  : "";
        case kObjAmmoBox:
            return "munition_box";
        case kObjScotch:
            return "scotch";
        case kObjEmStick:
            return subType == 0 || subType == 2   ? "green_stick"
                   : subType == 1 || subType == 3 ? "red_stick"
                                                  : "";
        case kObjBloodPack:
            return "blood_pack";
        default:
            return "";
    }
}

// The sub-type numbers do not mean the same in each type: 1 is "shotgun" for a weapon or an
// ammunition box but "uzi" for an ammunition clip. A value outside a type's table gives "".
const char* CInventoryFlashManager::GetSubtypeClipName(int32_t type, int32_t subType) {
    switch (type) {
        case kObjWeapon: {
            static const char* const kNames[4] = {"desert_eagle", "shotgun", "uzi", "desert_eagle"};
            return subType >= 0 && subType < 4 ? kNames[subType] : "";
        }
        case kObjBottle:
            return subType == 0                   ? "plastic_1"
                   : subType == 1                 ? "plastic_2"
                   : subType >= 2 && subType <= 4 ? "glass_1"
                                                  : "";
        case kObjAmmoBox: {
            static const char* const kNames[3] = {"desert_eagle", "shotgun", "uzi"};
            return subType >= 0 && subType < 3 ? kNames[subType] : "";
        }
        case kObjAmmoClip:
            return subType == 0 ? "desert_eagle" : subType == 1 ? "uzi" : "";
        default:
            return "";
    }
}

// The first match wins, and the order decides for rules with several parts: the interaction comes
// first, then the source action, then the target action. The name is reused as a screen label and,
// with "m_" or "open_" in front, as other movie names, so changing a string here breaks those
// lookups.
const char* CInventoryFlashManager::GetCombinationActionName(const CCombinationRule* rule) {
    if (!rule) return "";
    if (rule->interaction.kind == 0) return "scotch_items";
    // A record with a content type other than these three does not end the search; it falls
    // through to the source and target actions.
    if (rule->interaction.kind == 2 && rule->interaction.record) {
        switch (rule->interaction.record->contentType) {
            case ECONTENT_TYPE_Liquid:
                return "decant_liquids";
            case ECONTENT_TYPE_Ammo:
                return "decant_bullets";
            case ECONTENT_TYPE_Battery:
                return "decant_batteries";
            default:
                break;
        }
    }
    if (rule->sourceAction.kind == 0) return "scotch";
    if (rule->targetAction.kind == 0) return "scotch";
    if (rule->targetAction.kind == 2) return "splash_bullets";
    return "";
}

void CInventoryFlashManager::ShowCombinationObjects() {
    if (!MovieActive()) return;
    struct Side {
        const CInventoryObject* object;
        const char* name;
        const char* subtype;
    };
    // The second cursor holds the object being combined, the source, and the first cursor the one
    // it goes onto. The sides must keep this order, because the loop treats the first entry as the
    // source.
    const Side sides[2] = {{AsObject(cursor2.object), "/:what_from", "/:what_from_subtype"},
                           {AsObject(cursor1.object), "/:where_to", "/:where_to_subtype"}};
    for (const Side& side : sides) {
        const CInventoryObject* object = side.object;
        SetText(side.name, object ? GetCombinationClipName(object->objectType, object->subType) : "");
        SetText(side.subtype, object ? GetSubtypeClipName(object->objectType, object->subType) : "");
        // The liquid and bullet types describe the source alone, so the target's turn ends here.
        // Otherwise a bottle as target would overwrite the source's liquid.
        if (&side != &sides[0]) break;
        if (const CObjectContent* liquid = ContentOf(object, ECONTENT_TYPE_Liquid))
            SetText("/:liquid_type", GetLiquidName(liquid->subType));
        if (const CObjectContent* ammo = ContentOf(object, ECONTENT_TYPE_Ammo))
            SetText("/:bullet_type", ammo->subType == 0   ? "desert_eagle"
                                     : ammo->subType == 1 ? "shotgun"
                                                          : "");
    }
}

// Stores both action names in the movie. HighlightChoice and ValidateChoice read them back from
// there instead of from the request, so this has to run before either of them.
void CInventoryFlashManager::ShowCombinationChoice(const CombinationRequest& request) {
    SetText("/:choice_1", GetCombinationActionName(request.choice1));
    SetText("/:choice_2", GetCombinationActionName(request.choice2));
    SetText("/:choice_combinaison", "choice");
}

void CInventoryFlashManager::HighlightChoice(const CombinationRequest& request) {
    char choice[64] = {};
    if (request.chosen == 0 || request.chosen == 1) {
        const bool first = request.chosen == 0;
        PlayOn("clip_general/ecran_combinaison/ic_1", first ? "on" : "off", true);
        PlayOn("clip_general/ecran_combinaison/ic_2", first ? "off" : "on", true);
        // The text from GetText lasts only until the next call, so it is copied before the second
        // lookup below.
        if (movie) Join(choice, sizeof choice, {movie->GetText(first ? "/:choice_1" : "/:choice_2")});
    }
    char subtitle[128];
    // The action name leads to the variable with its subtitle: "scotch" reads "/:m_scotch". Its
    // text is then copied into "/:subtitle".
    Join(subtitle, sizeof subtitle, {"/:m_", choice});
    char copy[128] = {};
    if (movie) Join(copy, sizeof copy, {movie->GetText(subtitle)});
    SetText("/:subtitle", copy);
    // The movie counts the choices from 1, so the second one, chosen = 1, is stored as 2.
    // ValidateChoice reads this number to know which choice to confirm.
    SetInt("/:num_menu", request.chosen + 1);
}

void CInventoryFlashManager::ValidateChoice() {
    if (!movie) return;
    // The confirmed choice is the one the movie holds, not the request's. Anything but 1 or 2
    // means that no choice is highlighted, and nothing is confirmed.
    const int32_t n = movie->GetInt("/:num_menu");
    if (n != 1 && n != 2) return;
    char choice[64];
    Join(choice, sizeof choice, {movie->GetText(n == 1 ? "/:choice_1" : "/:choice_2")});
    SetText("/:choice", choice);
    char valid[80];
    // With "decant_liquids" this gives "open_decant_liquids". The choice has at most 63
    // characters, so the 5 added ones always fit.
    Join(valid, sizeof valid, {"open_", choice});
    SetText("/:valid_choice", valid);
    PlayOn(n == 1 ? "clip_general/ecran_combinaison/ic_1/ic/fond"
                  : "clip_general/ecran_combinaison/ic_2/ic/fond",
           "valid", true);
}

// Leaves the choice and also sends request 6, whereas ExitBack only plays its label.
void CInventoryFlashManager::ExitChoice() {
    PlayOn(kScreen, "exit_choice", true);
    Request(6);
}

// Prepares the decant screen from the source object on the second cursor: amounts and capacities
// go to the movie first, then the end marker is located and put at its starting point for
// UpdateDecantMarker to move.
void CInventoryFlashManager::ShowDecantScreen(const CombinationRequest& request) {
    const CInventoryObject* first = AsObject(cursor2.object);
    const CObjectContent* liquid = ContentOf(first, ECONTENT_TYPE_Liquid);
    SetInt("/:liquid_remaining", liquid ? liquid->GetUnitCount() : 0);
    SetInt("/:max_slots", CapacityFor(first, liquid));
    // Only the amount that matches the request's kind is filled in: kind 1 sets the liquid, kinds
    // 2 and 3 set the bullets, and the other one is 0.
    SetInt("/:liquid_possible", request.kind == 1 ? request.possible : 0);
    const CObjectContent* ammo = ContentOf(first, ECONTENT_TYPE_Ammo);
    SetInt("/:bullets_remaining", BulletCount(ammo));
    SetInt("/:max_bullets", CapacityFor(first, ammo));
    SetInt("/:bullets_possible", request.kind == 2 || request.kind == 3 ? request.possible : 0);
    SetInt("/:max", 1);
    SetText("/:choice_combinaison", GetCombinationActionName(request.rule));
    const char* clip = first ? GetCombinationClipName(first->objectType, first->subType) : "";
    const char* end = nullptr;
    const char* indicator = nullptr;
    // The marker's resting position inside its indicator. Bottles and chargers share this one; the
    // munition box replaces it because its marker hangs from the corner of the brackets.
    float startX = -31.7f, startY = -9.3f;
    if (std::strcmp(clip, "bottle") == 0 && (request.kind == 2 || request.kind == 3)) {
        end = "bottle/indicateur/indic/end", indicator = "bottle/indicateur/indic";
    } else if (std::strcmp(clip, "bottle") == 0 && request.kind == 1) {
        end = "bottle/indic/indic/end", indicator = "bottle/indic/indic";
    } else if (std::strcmp(clip, "munition_box") == 0) {
        end = "munition_box/crochets/_se/corner/end", indicator = "munition_box/crochets/_se/corner";
        startX = 38.9f, startY = 26.3f;
    } else if (std::strcmp(clip, "charger") == 0) {
        end = "charger/indic/indic/end", indicator = "charger/indic/indic";
    }
    if (end) {
        std::snprintf(endMarkerPath, sizeof endMarkerPath, "%s/%s", kWhatFrom, end);
        std::snprintf(indicatorPath, sizeof indicatorPath, "%s/%s", kWhatFrom, indicator);
    }
    // Kept as a plain pointer and used on each marker update, so the object has to stay alive for
    // as long as the marker runs.
    decantTarget = cursor1.object;
    if (MovieActive() && endMarkerPath[0] && movie->HasClip(endMarkerPath)) {
        movie->SetPosition(endMarkerPath, startX, startY);
        // The position is read back rather than taken from startX and startY, so the movement
        // starts from exactly what the movie stored. If the clip is missing, the earlier start
        // values stay.
        movie->GetPosition(endMarkerPath, &markerStartX, &markerStartY);
    }
}

// Redraws the amount of a bullet decant from a charger or a bottle, or of a liquid decant from a
// bottle. Kind 3 has its own drawing in ShowMunitionBoxGrid, and combinations without a matching
// content change nothing.
void CInventoryFlashManager::UpdateDecantAmount(const CombinationRequest& request) {
    const CInventoryObject* first = AsObject(cursor2.object);
    const char* clip = first ? GetCombinationClipName(first->objectType, first->subType) : "";
    if (request.kind == 2) {
        const CObjectContent* ammo = ContentOf(first, ECONTENT_TYPE_Ammo);
        if (!ammo) return;
        if (std::strcmp(clip, "charger") == 0)
            ShowChargerSlots(ammo->GetUnitCount(), request);
        else if (std::strcmp(clip, "bottle") == 0)
            ShowBottleBulletSlots(ammo->GetUnitCount(), request);
    } else if (request.kind == 1 && std::strcmp(clip, "bottle") == 0 &&
               ContentOf(first, ECONTENT_TYPE_Liquid)) {
        ShowBottleLiquidSlots(request);
    }
}

// A charger shows ten slots and draws the unused ones as empty. The max flag is 1 only when the
// amount has reached the largest possible.
void CInventoryFlashManager::ShowChargerSlots(int32_t held, const CombinationRequest& request) {
    SetInt("/:nb_decant", request.chosen);
    SetInt("/:max", request.chosen == request.possible ? 1 : 0);
    SetSlotStates(kChargerSlots, 10, held, request.chosen, request.possible, false);
}

// A bottle shows up to twenty bullets and hides the unused slots. The indicator clip is stopped on
// the frame named after the amount, "_7" for seven.
void CInventoryFlashManager::ShowBottleBulletSlots(int32_t held, const CombinationRequest& request) {
    SetInt("/:nb_decant", request.chosen);
    SetInt("/:max", request.chosen == request.possible ? 1 : 0);
    char label[24];
    std::snprintf(label, sizeof label, "_%d", request.chosen);
    PlayOn(kIndicator, label, false);
    SetSlotStates(kBottleSlots, 20, held, request.chosen, request.possible, true);
}

void CInventoryFlashManager::ShowBottleLiquidSlots(const CombinationRequest& request) {
    SetInt("/:nb_decant", request.chosen);
    SetInt("/:max", request.chosen == request.possible ? 1 : 0);
    const CInventoryObject* first = AsObject(cursor2.object);
    char label[24];
    // The gauge has a labelled frame for each amount, so 3 stops it on "slot_3".
    std::snprintf(label, sizeof label, "slot_%d", request.chosen);
    PlayOn(first && first->subType == 1 ? kLiquidGaugeH : kLiquidGauge, label, false);
}

// Gives each slot one state, tested in order. With chosen 3, possible 5, held 7 and ten slots: 1
// and 2 are "high_light", 3 is "on", 4 and 5 are "full", 6 and 7 are "locked", and 8 to 10 are
// "empty" or hidden.
void CInventoryFlashManager::SetSlotStates(const char* prefix, int32_t count, int32_t held, int32_t chosen,
                                           int32_t possible, bool hideEmpty) {
    if (!MovieActive()) return;
    for (int32_t i = 1; i <= count; ++i) {
        char path[kNameBytes];
        std::snprintf(path, sizeof path, "%s%d", prefix, i);
        if (!movie->HasClip(path)) continue;
        // A slot hidden by an earlier call has to be shown again before its new state is chosen.
        movie->SetVisible(path, true);
        // With nothing chosen, the first slot gets its own label. This test must come first, since
        // the slot would otherwise match one of the later ranges. Only the slot at the chosen
        // amount plays on from its label; the others stop on it.
        if (i == 1 && chosen == 0)
            PlayOn(path, "last_bullet", false);
        else if (i < chosen)
            PlayOn(path, "high_light", false);
        else if (i == chosen)
            PlayOn(path, "on", true);
        else if (i <= possible)
            PlayOn(path, "full", false);
        else if (i <= held)
            PlayOn(path, "locked", false);
        else if (hideEmpty)
            movie->SetVisible(path, false);
        else
            PlayOn(path, "empty", false);
    }
}

// Draws the munition box: the size of the selection for the brackets, then each cell from the row
// masks. Other kinds of request are ignored.
void CInventoryFlashManager::ShowMunitionBoxGrid(const CombinationRequest& request) {
    if (request.kind != 3) return;
    SetInt("/:nb_decant", request.chosen);
    SetInt("/:max", request.chosen == request.possible ? 1 : 0);
    SetInt("/:h_bullet", request.selectedColumns);
    SetInt("/:v_bullet", request.selectedRows);
    SetInt("/:h_bullet_prev", request.previousColumns);
    SetInt("/:v_bullet_prev", request.previousRows);
    // Each row is a 16-bit mask: a grid wider than that, or with a negative size, has no cells to show.
    if (request.columns < 0 || request.rows < 0 || request.columns > CombinationRequest::kMaxColumns ||
        request.rows > CombinationRequest::kMaxRows) {
        LogError("Inventory menu: munition box of %d rows and %d columns: no cells shown\n", request.rows,
                 request.columns);
        return;
    }
    // The brackets restart only when the selection has changed size, so drawing the same selection
    // again does not disturb their animation.
    if ((request.selectedRows != request.previousRows ||
         request.selectedColumns != request.previousColumns) &&
        MovieActive() && movie->HasClip(kBrackets)) {
        // The brackets restart from the label named as their own path; without it they play on.
        movie->GotoLabel(kBrackets, kBrackets, true);
        Log("Inventory menu: play on %s\n", kBrackets);
    }
    for (int32_t r = 0; r < request.rows; ++r)
        for (int32_t c = 0; c < request.columns; ++c) {
            char path[kNameBytes];
            // Cells are numbered row by row from 0 over the full width of the box: with 4 columns,
            // row 2 and column 1 is cell 9.
            std::snprintf(path, sizeof path, "%s%d", kBoxCells, r * request.columns + c);
            // Bit c of a row's mask says whether column c holds a bullet, so a mask of 5 means
            // bullets in columns 0 and 2. The column limit checked above keeps the shift inside
            // the 16 bits.
            const bool bullet = (uint16_t(request.rowMasks[r]) >> c) & 1u;
            const bool inside = r < request.selectedRows && c < request.selectedColumns;
            // A bullet outside the selection is "full". In fill mode the cells of the selection
            // are ranked row by row, empty ones included, and only ranks below the chosen amount
            // light up: with 3 selected columns and 4 chosen, row 0 and the first cell of row 1
            // do, and the rest are "locked". Without fill mode each bullet inside lights up.
            const char* label = "empty";
            if (bullet && !inside)
                label = "full";
            else if (bullet)
                label = request.fillMode
                            ? (r * request.selectedColumns + c < request.chosen ? "high_light" : "locked")
                            : "high_light";
            PlayOn(path, label, false);
        }
}

// Plays the confirmation of a decant. Bullets also play it on each slot taken, from 1 up to the
// smaller of chosen and possible; a liquid has just the waiting label of the bottle. An amount of
// 0 confirms nothing.
void CInventoryFlashManager::ValidateDecant(const CombinationRequest& request) {
    if (request.chosen <= 0) return;
    const CInventoryObject* first = AsObject(cursor2.object);
    const char* clip = first ? GetCombinationClipName(first->objectType, first->subType) : "";
    const bool bottle = std::strcmp(clip, "bottle") == 0;
    if (request.kind == 2)
        for (int32_t i = 1; i <= request.possible && i <= request.chosen; ++i) {
            char path[kNameBytes];
            std::snprintf(path, sizeof path, "%s%d", bottle ? kBottleSlots : kChargerSlots, i);
            PlayOn(path, bottle ? "valid_bottle" : "valid", true);
        }
    if (bottle)
        PlayOn(kWhatFrom, "wait_bottle", true);
    else if (std::strcmp(clip, "charger") == 0)
        PlayOn(kWhatFrom, "wait_charger", true);
}

void CInventoryFlashManager::ValidateMunitionBox(const CombinationRequest& request) {
    if (request.kind != 3) return;
    // The same size limits as in ShowMunitionBoxGrid protect the mask array. A box that fails them
    // skips its cells but still gets the waiting label below.
    if (request.columns >= 0 && request.rows >= 0 && request.columns <= CombinationRequest::kMaxColumns &&
        request.rows <= CombinationRequest::kMaxRows)
        for (int32_t r = 0; r < request.rows && r < request.selectedRows; ++r)
            for (int32_t c = 0; c < request.columns && c < request.selectedColumns; ++c) {
                if (!((uint16_t(request.rowMasks[r]) >> c) & 1u)) continue;
                // The same ranking as in the grid, so the cells confirmed are exactly those drawn
                // as "high_light". The two conditions have to be changed together.
                if (request.fillMode && r * request.selectedColumns + c >= request.chosen) continue;
                char path[kNameBytes];
                std::snprintf(path, sizeof path, "%s%d", kBoxCells, r * request.columns + c);
                PlayOn(path, "valid", true);
            }
    PlayOn(kWhatFrom, "wait_munition_box", true);
}

void CInventoryFlashManager::ExitBack() {
    PlayOn(kScreen, "exit_back", true);
}

// Starts the screen animation of combinations that need no amount. False means that no animation
// was started for the rule, as with the liquid and bullet decants; true does not depend on the
// movie having the clip.
bool CInventoryFlashManager::PlayCombinationAnimation(const CCombinationRule* rule) {
    if (!rule) return false;
    const char* action = GetCombinationActionName(rule);
    if (std::strcmp(action, "scotch") == 0 || std::strcmp(action, "splash_bullets") == 0) {
        PlayOn(kScreen, action, true);
        return true;
    }
    // Battery rules share one action name, so the combination's number is needed to single out the
    // one that plays "recharge". The others return false.
    if (std::strcmp(action, "decant_batteries") == 0 && rule->combinationId == 11) {
        PlayOn(kScreen, "recharge", true);
        return true;
    }
    return false;
}

// Moves the end marker from its resting place towards the target object, a step per call. It does
// nothing until ShowDecantScreen has set a marker path and the clip exists.
void CInventoryFlashManager::UpdateDecantMarker() {
    if (!MovieActive() || !endMarkerPath[0] || !movie->HasClip(endMarkerPath)) return;
    bool arrived = false;
    if (markerProgress < 1.0f) {
        // At the default speed of 1.5 the whole way takes about 0.67 s; a frame of 0.02 s adds
        // 0.03. Without the time hook the marker stays where it is.
        markerProgress += markerSpeed * (hooks.frameSeconds ? hooks.frameSeconds() : 0.0f);
        // Progress is held at exactly 1, so the marker does not overshoot, and the enclosing test
        // is false from then on, which makes "out" play once per run.
        if (markerProgress >= 1.0f) {
            markerProgress = 1.0f;
            PlayOn(endMarkerPath, "out", true);
            arrived = true;
        }
    }
    // The target starts out equal to the resting position, so with the position or size hook
    // missing the interpolation below yields the resting position itself.
    float targetX = markerStartX, targetY = markerStartY;
    float width = 0.0f, height = 0.0f;
    if (hooks.objectScreenPosition && hooks.screenSize && hooks.screenSize(&width, &height) && width > 0.0f &&
        height > 0.0f && hooks.objectScreenPosition(decantTarget, &targetX, &targetY)) {
        if (arrived) Log("Inventory menu: decant marker at (%.0f, %.0f) of the screen\n", targetX, targetY);
        movie->ScreenToMovie(&targetX, &targetY);
        float originX = 0.0f, originY = 0.0f;
        // The marker is a child of the indicator clip, so its position is relative to that clip.
        // Both points are converted to movie units before subtracting: a target at 300 with the
        // indicator at 120 gives 180.
        if (indicatorPath[0] && movie->HasClip(indicatorPath) &&
            movie->GetGlobalPosition(indicatorPath, &originX, &originY)) {
            movie->ScreenToMovie(&originX, &originY);
            targetX -= originX;
            targetY -= originY;
        }
    } else if (arrived) {
        Log("Inventory menu: decant marker without a target on the screen\n");
    }
    // A straight line between start and target: from -31.7 to 68.3, half progress gives 18.3. The
    // target is computed anew on each call, so after arriving the marker still follows an object
    // that moves on the screen.
    movie->SetPosition(endMarkerPath, markerStartX + (targetX - markerStartX) * markerProgress,
                       markerStartY + (targetY - markerStartY) * markerProgress);
}

// ---- Shortcuts bar

void CInventoryFlashManager::HandNames(char* left, char* right, char* liquid) const {
    // The selection is used without a check, so callers test it first. Each of the three buffers
    // must hold kNameBytes. The liquid is taken from the left hand only.
    const CInventoryObject* leftObject = AsObject(PocketOf(selection->leftHandSlot));
    const CInventoryObject* rightObject = AsObject(PocketOf(selection->rightHandSlot));
    GetItemClipName(leftObject, left, kNameBytes);
    GetItemClipName(rightObject, right, kNameBytes);
    const CObjectContent* content = ContentOf(leftObject, ECONTENT_TYPE_Liquid);
    std::snprintf(liquid, kNameBytes, "%s", content ? GetLiquidName(content->subType) : "");
}

// Stores the left hand's names in the manager as well as in the movie. Those fields are what
// RefreshHandsIfChanged compares with, so writing only the movie would leave a difference that
// never settles.
void CInventoryFlashManager::UpdateLeftHand() {
    if (!selection) return;
    char right[kNameBytes];
    HandNames(leftItemName, right, leftLiquidName);
    SetText("/:left", leftItemName);
    // An object in the hand is shown with all its parts present, unlike a favourite, where
    // UpdateFavouriteSlot clears the flags of missing parts.
    for (const char* has : {"has_item", "has_box", "has_tape", "has_wick"}) {
        char variable[96];
        std::snprintf(variable, sizeof variable, "/shortcuts/items_center/left/:%s", has);
        SetInt(variable, 1);
    }
    SetText("/shortcuts/items_center/left/:liquid_type", leftLiquidName);
}

void CInventoryFlashManager::UpdateRightHand() {
    if (!selection) return;
    // HandNames fills all three names at once; the left ones go into locals here so that the
    // stored left fields stay untouched and a pending change of that hand is still noticed.
    char left[kNameBytes], liquid[kNameBytes];
    HandNames(left, rightItemName, liquid);
    SetText("/:right", rightItemName);
    SetInt("/shortcuts/items_center/right/:has_item", 1);
    SetInt("/shortcuts/items_center/right/:has_fire_bullets", 1);
}

void CInventoryFlashManager::RefreshHandsIfChanged() {
    if (!selection) return;
    char left[kNameBytes], right[kNameBytes], liquid[kNameBytes];
    HandNames(left, right, liquid);
    // The left side also changes when only its liquid does. The stored names are not updated here:
    // the difference lasts until UpdateLeftHand or UpdateRightHand stores the new ones.
    if (std::strcmp(left, leftItemName) != 0 || std::strcmp(liquid, leftLiquidName) != 0)
        ItemsCenterChangeLeft();
    if (std::strcmp(right, rightItemName) != 0) ItemsCenterChangeRight();
}

void CInventoryFlashManager::ItemsCenterChangeLeft() {
    PlayOn("shortcuts/items_center", "change_left", true);
}
void CInventoryFlashManager::ItemsCenterChangeRight() {
    PlayOn("shortcuts/items_center", "change_right", true);
}
void CInventoryFlashManager::ItemsCenterChangeBoth() {
    PlayOn("shortcuts/items_center", "change_both", true);
}

void CInventoryFlashManager::UpdateFavourites(bool inGame) {
    for (int32_t i = 0; i < 4; ++i)
        UpdateFavouriteSlot(i, inGame ? "empty_ig" : "empty");
}

// Writes one favourite's two pictures, its status and the flags of its parts. An index outside 0
// to 3, or a hook that is absent or answers false, leaves the slot as it was.
void CInventoryFlashManager::UpdateFavouriteSlot(int32_t index, const char* emptyLabel) {
    if (index < 0 || index > 3 || !hooks.favourite) return;
    FavouriteDescription left, right;
    if (!hooks.favourite(index, &left, &right)) return;
    const char* letter = kFavouriteLetters[index];
    // An empty description keeps the default key, so its 0xFFFF type and its other fields do not
    // reach the clip name.
    auto name = [](const FavouriteDescription& d, char* out) {
        ItemNameKey key;
        if (!d.Empty()) {
            key.type = int16_t(d.type);
            key.subType = d.subType;
            key.taped = d.taped;
            key.fireBullets = d.fireBullets;
            key.liquid = d.liquid;
            key.attachment0Type = d.link0Type, key.attachment0SubType = d.link0SubType;
            key.attachment1Type = d.link1Type, key.attachment1SubType = d.link1SubType;
        }
        BuildItemClipName(key, out, kNameBytes);
    };
    // Both buffers are reused for each variable below, which works because the movie copies the
    // text it is given.
    char variable[96], picture[kNameBytes];
    name(left, picture);
    std::snprintf(variable, sizeof variable, "/:left_%s", letter);
    SetText(variable, picture);
    name(right, picture);
    std::snprintf(variable, sizeof variable, "/:right_%s", letter);
    SetText(variable, picture);
    std::snprintf(variable, sizeof variable, "/:status_%s", letter);
    // The slot counts as empty only when both sides are. One stored side is enough for "full", and
    // the part flags below are then written for both sides.
    if (left.Empty() && right.Empty()) {
        SetText(variable, emptyLabel);
        return;
    }
    SetText(variable, "full");
    // Object, wick, tape, box, fire bullets; 5 is missing, and for the wick and the box 4 too.
    int32_t leftStatus[5] = {6, 6, 6, 6, 6}, rightStatus[5] = {6, 6, 6, 6, 6};
    // The starting value 6 is neither of the tested values 4 and 5, so without the hook each part
    // counts as present.
    if (hooks.favouriteStatuses) hooks.favouriteStatuses(index, leftStatus, rightStatus);
    auto set = [&](const char* side, const char* has, int32_t value) {
        std::snprintf(variable, sizeof variable, "/shortcuts/%s/%s/:%s", letter, side, has);
        SetInt(variable, value);
    };
    // A missing main object clears all its parts, whatever their own status. For left statuses 6,
    // 4, 6, 5, 6 the object and the tape show, while the wick (4) and the box (5) do not.
    const bool leftGone = leftStatus[0] == 5;
    set("left", "has_item", leftGone ? 0 : 1);
    set("left", "has_box", leftGone || leftStatus[3] == 4 || leftStatus[3] == 5 ? 0 : 1);
    set("left", "has_tape", leftGone || leftStatus[2] == 5 ? 0 : 1);
    set("left", "has_wick", leftGone || leftStatus[1] == 4 || leftStatus[1] == 5 ? 0 : 1);
    std::snprintf(variable, sizeof variable, "/shortcuts/%s/left/:liquid_type", letter);
    SetText(variable, leftGone ? "" : GetLiquidName(left.liquid));
    const bool rightGone = rightStatus[0] == 5;
    set("right", "has_item", rightGone ? 0 : 1);
    set("right", "has_fire_bullets", rightGone || rightStatus[4] == 5 ? 0 : 1);
}

// Confirms a favourite in the open menu; ValidateFavouriteInGame plays "valid_ig" on the same
// arrows instead. An index outside the four plays nothing.
void CInventoryFlashManager::ValidateFavourite(int32_t index) {
    static const char* const kArrows[4] = {"shortcuts/arr_a", "shortcuts/arr_b", "shortcuts/arr_x",
                                           "shortcuts/arr_y"};
    if (index >= 0 && index < 4) PlayOn(kArrows[index], "valid", true);
}

void CInventoryFlashManager::ValidateFavouriteInGame(int32_t index) {
    static const char* const kArrows[4] = {"shortcuts/arr_a", "shortcuts/arr_b", "shortcuts/arr_x",
                                           "shortcuts/arr_y"};
    if (index >= 0 && index < 4) PlayOn(kArrows[index], "valid_ig", true);
}

// ---- Hemo gauge

int32_t CInventoryFlashManager::HemoLevelOf(float seconds) {
    // The limits belong to the more urgent level: exactly 60 s is level 2, exactly 30 s is level 3
    // and 0 is level 4.
    if (seconds > 60.0f) return 1;
    if (seconds > 30.0f) return 2;
    if (seconds > 0.0f) return 3;
    return 4;
}

void CInventoryFlashManager::OpenHemo() {
    PlayOn("/hemo", "open", true);
    // The opening flag is raised only when the clip is there to play the label, so a movie without
    // the gauge is not marked as opening.
    if (MovieActive() && movie->HasClip("/hemo")) hemoOpening = 1;
}

void CInventoryFlashManager::CloseHemo() {
    PlayOn("/hemo", "close", true);
}

void CInventoryFlashManager::SetHemoTime(float seconds) {
    // The level uses the real time, not the rounded one: 59.5 s is already level 2 although the
    // gauge reads one minute.
    hemoLevel = HemoLevelOf(seconds);
    // Whole seconds shown round up: 59.5 s reads one minute, 0 s reads zero. A time past the end reads 0.
    const float shown = seconds + 0.999f > 0.0f ? seconds + 0.999f : 0.0f;
    // The factor is one sixtieth. For 59.5 s the shown value is 60.499, which gives 1 minute here
    // and 60 % 60 = 0 seconds below, so the gauge reads 01' 00".
    const int32_t minutes = int32_t(shown * 0.016666668f);
    // Used for both texts and copied whole with memcpy, so hemoMinutes and hemoSeconds must keep
    // the same size.
    char text[sizeof hemoMinutes];
    // Set every frame by the bleeding logic: the movie hears a text when it changes.
    std::snprintf(text, sizeof text, "%02d'", minutes);
    if (std::strcmp(text, hemoMinutes) != 0) {
        std::memcpy(hemoMinutes, text, sizeof text);
        SetText("/:HemMin", hemoMinutes);
    }
    std::snprintf(text, sizeof text, "%02d\"", int32_t(shown) % 60);
    if (std::strcmp(text, hemoSeconds) != 0) {
        std::memcpy(hemoSeconds, text, sizeof text);
        SetText("/:HemSec", hemoSeconds);
    }
}

// Switches the gauge to the animation of the level last set by SetHemoTime. Storing the level
// afterwards makes further calls do nothing until it changes again.
void CInventoryFlashManager::OnHemoLoop() {
    if (hemoLevel == hemoShownLevel) return;
    static const char* const kLoops[4] = {"anim1", "anim2", "anim3", "anim4"};
    PlayOn("/hemo", hemoLevel >= 1 && hemoLevel <= 4 ? kLoops[hemoLevel - 1] : "", false);
    hemoShownLevel = hemoLevel;
}

// ---- Tips and helper

void CInventoryFlashManager::OnTipsHere() {
    if (!MovieActive() || !movie->HasClip("tips_inventory")) return;
    PlayOn("tips_inventory", "open", true);
    const int32_t page = selection ? selection->tipsPage : 0;
    SetInt("/:what_tips", page);
    // Clears a link still waiting from an earlier page, so the favourites text is not attached to
    // a page that does not use it.
    tipsTextPending = 0;
    if (page != 2) return;
    OpenTopBar(true);
    const char* tip = hooks.favouritesTipText ? hooks.favouritesTipText() : nullptr;
    // The buffer is emptied first, so without a tip the page links an empty text instead of the
    // previous one. It is a member because the movie reads a linked text in place.
    tipsText[0] = '\0';
    if (tip && hooks.expandMarkup)
        hooks.expandMarkup(tipsText, sizeof tipsText, tip);
    else if (tip)
        std::snprintf(tipsText, sizeof tipsText, "%s", tip);
    Log("Inventory menu: tips_inventory/txt/:txt = %s\n", tipsText);
    // The flag is raised before the first attempt. If the text clip is not there yet, the flag
    // stays up and a later call of LinkTipsText finishes the work.
    tipsTextPending = 1;
    LinkTipsText();
}

// The page's text clip is placed by the page's "open" frame, which the movie plays after the command that
// asked for it: the text is linked on the first frame the clip is there.
void CInventoryFlashManager::LinkTipsText() {
    // The pending flag is lowered only after the link is made, so calling this again is harmless
    // both before the clip appears and after the text is linked.
    if (!tipsTextPending || !movie || ClipOfVariableMissing("tips_inventory/txt/:txt")) return;
    movie->LinkText("tips_inventory/txt/:txt", tipsText);
    tipsTextPending = 0;
    Log("Inventory menu: the favourites tip is linked into tips_inventory/txt\n");
}

bool CInventoryFlashManager::ShowHelper(CEntity* object) {
    const CInventoryObject* item = AsObject(object);
    char name[kNameBytes];
    GetItemClipName(item, name, sizeof name);
    // False tells the caller that no helper was shown. Both early returns come before anything is
    // written, so a helper already on screen is left alone.
    if (!item || std::strcmp(name, "nothing") == 0) return false;
    if (!movie) return false;
    SetText("/:helper_item", name);
    const CObjectContent* liquid = ContentOf(item, ECONTENT_TYPE_Liquid);
    // Written even without a liquid, since the empty text clears the one left by the previous
    // item.
    SetText("/helper/item/:liquid_type", liquid ? GetLiquidName(liquid->subType) : "");
    PlayOn("helper", "helper_inventory", true);
    return true;
}

void CInventoryFlashManager::HideHelper() {
    PlayOn("helper", "helper_out", true);
}

// ---- The screens' events

void CInventoryFlashManager::ScreenEvent(int32_t code, const void* parameter, CEntity* object) {
    (void)object;
    // What the parameter points to depends on the code: a request for 17, 18, 19, 22 and 24, an
    // integer index for 33, and it goes unread for the rest. The cast pointer may be used only in
    // the cases that carry a request.
    const auto* request = static_cast<const CombinationRequest*>(parameter);
    switch (code) {
        case 13:
            ShowCombinationObjects();
            return;
        case 17:
            if (request) HighlightChoice(*request);
            return;
        case 18:
            if (request) UpdateDecantAmount(*request);
            return;
        case 19:
            if (request) ShowMunitionBoxGrid(*request);
            return;
        case 20:
            ValidateChoice();
            return;
        case 21:
            ExitChoice();
            return;
        case 22: {
            if (!request) return;
            CombinationRequest decant = *request;
            // Without pad control the amount is the one held by the movie, so it is read from
            // there for liquid and bullet decants. With the pad the request's own amount stands.
            if ((decant.kind == 1 || decant.kind == 2) && !(hooks.padControl && hooks.padControl()) &&
                movie) {
                const int32_t n = movie->GetInt("/:nb_decant");
                // The movie's number is forced into 0 to possible before use: with 6 possible, 9
                // becomes 6 and -1 becomes 0.
                decant.chosen = n < 0 ? 0 : n > decant.possible ? decant.possible : n;
                // The corrected amount is also written back into the caller's record, so that what
                // is transferred agrees with what was shown. The record passed with this event
                // must therefore be a modifiable object.
                const_cast<CombinationRequest*>(request)->chosen = decant.chosen;
            }
            // Confirming an amount of 0 is treated as leaving the screen: ExitBack plays and
            // RaiseA is not called, as there is no confirmation to wait for.
            if (decant.chosen > 0) {
                ValidateDecant(decant);
                RaiseA();
            } else {
                ExitBack();
            }
            return;
        }
        case 23:
        case 25:
            ExitBack();
            return;
        case 24:
            // The cells are confirmed only for a munition box request, but RaiseA is called for
            // this event in each case, even without a request.
            if (request && request->kind == 3) ValidateMunitionBox(*request);
            RaiseA();
            return;
        case 33:
            if (parameter) ValidateFavourite(*static_cast<const int32_t*>(parameter));
            return;
        case 37:
            PlayOn("tips_inventory", "close", true);
            return;
        default:
            return;
    }
}
