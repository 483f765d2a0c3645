// The binding texts built into the program: keyboard and mouse, pad, a generic joystick, and six
// joystick texts for controller models the options menus know by product.
//
// Each is an INI text with the section "DefaultConfig" and one "SetAction" line per action in index
// order, its tokens in double quotes: the action's short name, optionally "OR" or "AND", optionally
// "TOGGLE", then the bindings (device, optional device index, channel). Lines end with "\r\n".
#pragma once

#include <cstdint>

enum BuiltInText : int32_t {
    kTextKeyboardMouse = 0,
    kTextPad,
    kTextJoystick,  // the generic joystick, also the text of the first known models
    kTextJoystickModel1,
    kTextJoystickModel2,
    kTextJoystickModel3,
    kTextJoystickModel4,
    kTextJoystickModel5,
    kTextJoystickModel6,
    kBuiltInTextCount,
};

inline constexpr char kBuiltInSection[] = "DefaultConfig";

// The text and its size in bytes; built once, kept for the whole run.
const char* BuiltInBindingText(int32_t text, uint32_t& size);

// The controllers the options menus list, by vendor and product, with their texts.
struct KnownController {
    uint16_t vendor;
    uint16_t product;
    int32_t text;
};
constexpr int32_t kKnownControllerCount = 12;
extern const KnownController kKnownControllers[kKnownControllerCount];
