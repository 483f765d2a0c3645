/*
 * Holds the table of player actions and answers three questions from it: the short name of an
 * index, the index of a short name, and whether two actions may clash over a binding. BuildText
 * uses the first to write binding texts and ReadActionLine the second to read them back, so the
 * two have to stay inverse to each other. The position in the table is the action index used
 * throughout the binding code. The data is constant and no state is kept.
 */
#include "game/core/input/input_actions.h"

#include <cstring>

namespace {

// The row order has to match the PL_ACTION values and kRows in binding_texts.cpp, or an action
// would take on another's name and bindings. A conflict class of -1 keeps an action out of the
// conflict search.
constexpr CActionName kTable[PL_ACTION_COUNT] = {
    {"PL_ACTION_FORWARD", 0, 0},
    {"PL_ACTION_BACKWARD", 0, 0},
    {"PL_ACTION_LEFT", 0, 0},
    {"PL_ACTION_RIGHT", 0, 0},
    {"PL_ACTION_RUN_ENABLE", 0, 0},
    {"PL_ACTION_UTURN", 0, 0},
    {"PL_ACTION_JUMP", 0, 0},
    {"PL_ACTION_ACTION_ENTER", 0, 0},
    {"PL_ACTION_ACTION_LEAVE", 0, 0},
    {"PL_ACTION_KICK", 0, 0},
    {"PL_ACTION_GRIP_UP", 0, -1},
    {"PL_ACTION_GRIP_DOWN", 0, -1},
    {"PL_ACTION_ROPE_LEAVE", 0, 0},
    {"PL_ACTION_QTE_A", 0, -1},
    {"PL_ACTION_QTE_B", 0, -1},
    {"PL_ACTION_QTE_X", 0, -1},
    {"PL_ACTION_QTE_Y", 0, -1},
    {"PL_ACTION_VCL_LEAVE", 0, 0},
    {"PL_ACTION_VCL_LEFT", 0, 0},
    {"PL_ACTION_VCL_RIGHT", 0, 0},
    {"PL_ACTION_VCL_ACCEL", 0, 0},
    {"PL_ACTION_VCL_BRAKE", 0, 0},
    {"PL_ACTION_VCL_HAND_BRAKE", 0, 0},
    {"PL_ACTION_VCL_HEADLIGHTS", 0, 0},
    {"PL_ACTION_VCL_MANIP", 0, -1},
    {"PL_ACTION_VCL_HORN", 0, 0},
    {"PL_ACTION_VCL_EJECT", 0, 0},
    {"PL_ACTION_VFL_FORKDOWN", 0, 0},
    {"PL_ACTION_VFL_FORKUP", 0, 0},
    {"PL_ACTION_INV_USE", 0, 0},
    {"PL_ACTION_INV_EXIT", 0, -1},
    {"PL_ACTION_INV_SELECT", 0, 0},
    {"PL_ACTION_INV_COMBI", 0, 0},
    {"PL_ACTION_INV_DROP", 0, 0},
    {"PL_ACTION_INV_UP", 0, -1},
    {"PL_ACTION_INV_DOWN", 0, -1},
    {"PL_ACTION_INV_LEFT", 0, 0},
    {"PL_ACTION_INV_RIGHT", 0, 0},
    {"PL_ACTION_INV_CANCEL", 0, 0},
    {"PL_ACTION_INV_CALL_FAVORITE", 0, 0},
    {"PL_ACTION_INV_CALL_FAVORITE_ALT", 0, -1},
    {"PL_ACTION_INV_FAVORITE_1", 0, 0},
    {"PL_ACTION_INV_FAVORITE_2", 0, 0},
    {"PL_ACTION_INV_FAVORITE_3", 0, 0},
    {"PL_ACTION_INV_FAVORITE_4", 0, 0},
    {"PL_ACTION_CAM_INTERNAL", 0, 0},
    {"PL_ACTION_CAM_LOOK_BACK", 0, 0},
    {"PL_ACTION_CAM_UP", 0, -1},
    {"PL_ACTION_CAM_DOWN", 0, -1},
    {"PL_ACTION_CAM_LEFT", 0, -1},
    {"PL_ACTION_CAM_RIGHT", 0, -1},
    {"PL_ACTION_CAM_NEAR", 0, -1},
    {"PL_ACTION_CAM_FAR", 0, -1},
    {"PL_ACTION_CAM_OFFSET_UP", 0, -1},
    {"PL_ACTION_CAM_OFFSET_DOWN", 0, -1},
    {"PL_ACTION_CAM_OFFSET_RIGHT", 0, -1},
    {"PL_ACTION_CAM_OFFSET_LEFT", 0, -1},
    {"PL_ACTION_CAM_OFFSET_FRONT", 0, -1},
    {"PL_ACTION_CAM_OFFSET_BACK", 0, -1},
    {"PL_ACTION_SWITCH_LEFT", 0, 0},
    {"PL_ACTION_SWITCH_RIGHT", 0, 0},
    {"PL_ACTION_OBJECT_HIT", 0, 0},
    {"PL_ACTION_LOCK_TARGET", 0, 0},
    {"PL_ACTION_LEFT_OBJECT_USE", 0, 0},
    {"PL_ACTION_RIGHT_OBJECT_USE", 0, 0},
    {"PL_ACTION_OBJECT_LAUNCH", 0, 0},
    {"PL_ACTION_OBJECT_HANDLE", 0, 0},
    {"PL_ACTION_OBJECT_HANDLE_UP", 0, -1},
    {"PL_ACTION_OBJECT_HANDLE_DOWN", 0, -1},
    {"PL_ACTION_OBJECT_HANDLE_LEFT", 0, -1},
    {"PL_ACTION_OBJECT_HANDLE_RIGHT", 0, -1},
    {"PL_ACTION_OBJECT_RELOAD", 0, 0},
    {"PL_ACTION_EYES_CONTROL", 0, 0},
    {"PL_ACTION_SKIP_CINE", 0, -1},
    {"PL_ACTION_PAUSE_TOGGLE", 0, -1},
    {"PL_ACTION_CELLPHONE_TOGGLE", 0, 0},
    {"PL_ACTION_FLASH_UP", 0, -1},
    {"PL_ACTION_FLASH_LEFT", 0, -1},
    {"PL_ACTION_FLASH_DOWN", 0, -1},
    {"PL_ACTION_FLASH_RIGHT", 0, -1},
    {"PL_ACTION_FLASH_ANALOG_UP", 0, -1},
    {"PL_ACTION_FLASH_ANALOG_DOWN", 0, -1},
    {"PL_ACTION_FLASH_ANALOG_LEFT", 0, -1},
    {"PL_ACTION_FLASH_ANALOG_RIGHT", 0, -1},
    {"PL_ACTION_FLASH_ENTER", 0, -1},
    {"PL_ACTION_FLASH_BACKSPACE", 0, -1},
    {"PL_ACTION_FLASH_SPACE", 0, -1},
    {"PL_ACTION_FLASH_TAB", 0, -1},
    {"PL_ACTION_FLASH_X", 0, -1},
    {"PL_ACTION_FLASH_Y", 0, -1},
    {"PL_ACTION_FLASH_0", 0, -1},
    {"PL_ACTION_FLASH_1", 0, -1},
    {"PL_ACTION_FLASH_2", 0, -1},
    {"PL_ACTION_FLASH_3", 0, -1},
    {"PL_ACTION_FLASH_4", 0, -1},
    {"PL_ACTION_FLASH_5", 0, -1},
    {"PL_ACTION_FLASH_6", 0, -1},
    {"PL_ACTION_FLASH_7", 0, -1},
    {"PL_ACTION_FLASH_8", 0, -1},
    {"PL_ACTION_FLASH_9", 0, -1},
    {"PL_ACTION_CHEAT_FLY_ENABLE", 0, -1},
    {"PL_ACTION_CHEAT_FLY_TOGGLE", 0, -1},
    {"PL_ACTION_CHEAT_FLY_UP", 0, -1},
    {"PL_ACTION_CHEAT_FLY_DOWN", 0, -1},
    {"PL_ACTION_CHEAT_FLY_TURBO", 0, -1},
    {"PL_ACTION_HEALING_SELECT_OPPOSITE_LEFT", 0, -1},
    {"PL_ACTION_HEALING_SELECT_OPPOSITE_RIGHT", 0, -1},
    {"PL_ACTION_HEALING_SELECT_LEFT", 0, 0},
    {"PL_ACTION_HEALING_SELECT_RIGHT", 0, 0},
    {"PL_ACTION_HEALING_SELECT_UP", 0, 0},
    {"PL_ACTION_HEALING_SELECT_DOWN", 0, 0},
    {"PL_ACTION_ENTER_HEALING", 0, 0},
    {"PL_ACTION_HEALING_RANDOM_INJURY", 0, -1},
    {"PL_ACTION_RES_RUB", 0, -1},
    {"PL_ACTION_RES_BLOW", 0, -1},
};

// Which other class each class conflicts with (bit n: class n).
constexpr uint32_t kClassMasks[2] = {2, 1};

}  // namespace

// AllocBindingSet sizes a set by this count and keeps the address of this object, which is static
// and so stays valid as long as any set.
const CActionNames kActionNames = {PL_ACTION_COUNT, kTable};

// Returns a pointer into the table's own text, not a copy, so there is nothing to free. An index
// out of range gives null.
const char* ActionShortName(int32_t action) {
    if (action < 0 || action >= PL_ACTION_COUNT) return nullptr;
    // Skips a fixed number of characters without looking at them, so a table name without the
    // common prefix would come out cut in the wrong place.
    return kTable[action].name + kActionPrefixLength;
}

// The match is exact and minds the case, and the name is expected without the prefix. The pointer
// must not be null, as strcmp reads it.
int32_t FindActionByShortName(const char* shortName) {
    for (int32_t i = 0; i < PL_ACTION_COUNT; ++i)
        if (std::strcmp(kTable[i].name + kActionPrefixLength, shortName) == 0) return i;
    // No action has -1 as its index, so callers test for a value below 0.
    return -1;
}

// Neither index is checked, so both must lie between 0 and PL_ACTION_COUNT - 1.
bool InConflictClasses(int32_t action, int32_t other) {
    int32_t a = kTable[action].conflictClass;
    int32_t b = kTable[other].conflictClass;
    // Must come before the line below, where a negative class would index the masks out of bounds.
    if (a < 0 || b < 0) return false;
    // Equal classes conflict; otherwise the mask decides. For classes 0 and 1 the mask is 2, and 2
    // >> 1 leaves bit 0 set, so they conflict. The two limits keep the array index and the shift
    // in range.
    return a == b || (a < 2 && b < 32 && (kClassMasks[a] >> b) & 1);
}
