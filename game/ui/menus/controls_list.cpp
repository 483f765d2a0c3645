/*
 * Lets the player rebind game actions in a Flash options menu. CControlsList shows the control
 * lines of one tab at a time and edits a working copy of the bindings, which only the "vald"
 * command copies over the active set. CKeyCapture first records the input channels at rest, then
 * looks for the one that departs from that state. Update runs the capture first, and once it falls
 * idle EndCapture binds the channel, asks about a conflict or offers a pad layout. The movie's
 * answer arrives later through HandleCommand, so the current entry, the conflict and the captured
 * channel have to last until then.
 */
#include "game/ui/menus/controls_list.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "engine/flash/player/player.h"
#include "engine/platform/contract.h"
#include "engine/platform/oxlib.h"
#include "game/ui/flash/flash_manager.h"
#include "game/ui/flash/general/general_ui.h"
#include "game/ui/menus/options_texts.h"

namespace {

using options_text::Caption;

#define A(x) PL_ACTION_##x
// Puts the arguments in the field order of ControlEntry: tab, icon, caption id, then the actions.
// NONE fills an unused slot with -1, so code that walks the actions has to skip negative values.
#define LINE(n, tab, icon, ...)  \
    {                            \
        tab, icon, Caption(n), { \
            __VA_ARGS__          \
        }                        \
    }
#define NONE -1

// Reads four characters without looking for the end of the text, so the caller checks the length
// first. "getk" becomes 0x6765746B; letters after the fourth play no part.
constexpr uint32_t ControlCommand4(const char* text) {
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 |
           uint32_t(uint8_t(text[2])) << 8 | uint32_t(uint8_t(text[3]));
}

// A missing text becomes an empty string, so the result can go straight into strstr or a
// std::string.
const char* ControlText(uint64_t id) {
    const char* text = g_GeneralUi.Text(id);
    return text ? text : "";
}

// Name fields have a fixed size and need not end in a NUL; the limit keeps the comparison inside
// them. Upper and lower case count as equal.
bool SameDevName(const char* a, const char* b) {
    return strncasecmp(a, b, kDevNameSize) == 0;
}

bool IsX360(const oxDevice* device) {
    return device && SameDevName(device->name, "X360PAD");
}

// The caller may ask for the table row of the pad's GUID as well; a null device leaves it at -1.
bool IsKnownPad(const oxDevice* device, int32_t* row = nullptr) {
    int32_t found = -1;
    const bool known = device && CInputConfig::FindGuid(device->GetGuid(true), found);
    if (row) *row = found;
    return known;
}

bool ControlKeyPressed(int32_t type, const char* name) {
    const oxDevice* device = oxDevFindDeviceByType(type);
    if (!device) return false;
    const int32_t index = oxDevFindChannelByName(device, name);
    return index >= 0 && index < device->channelCount && (device->channels[index].state & kChannelPressed);
}

// Works like ControlKeyPressed, except that the release bit is found in state2 and not in state.
bool ControlKeyReleased(int32_t type, const char* name) {
    const oxDevice* device = oxDevFindDeviceByType(type);
    if (!device) return false;
    const int32_t index = oxDevFindChannelByName(device, name);
    return index >= 0 && index < device->channelCount && (device->channels[index].state2 & kChannelReleased);
}

// Channels the capture ignores. The arrow names are ruled out for the keyboard alone, because the
// mouse uses LEFT, RIGHT, UP and DOWN for its movement, which may be captured.
bool Skipped(const oxDevice& device, const oxDevChannel& channel) {
    for (const char* name : {"LOS", "ROS", "APPLICATION"})
        if (SameDevName(channel.name, name)) return true;
    if (device.type == kDevKeyboard)
        for (const char* name : {"LEFT", "RIGHT", "UP", "DOWN"})
            if (SameDevName(channel.name, name)) return true;
    return false;
}

// Of the controllers, only an X360PAD or one with a known GUID takes part, since EndCapture has an
// answer for just these two kinds.
bool SkippedDevice(const oxDevice& device) {
    return device.type == kDevController && !IsX360(&device) && !IsKnownPad(&device);
}

bool IsWheel(const oxDevChannel& channel) {
    return SameDevName(channel.name, "WHEEL_UP") || SameDevName(channel.name, "WHEEL_DOWN");
}

// Two channels of one axis pair: the four directions of one stick, hat or mouse, named with a common
// prefix ("STICK_0_UP" and "STICK_0_RIGHT", or the mouse's "LEFT" and "DOWN"). A stick pushed aside
// crosses two of them at once; two sticks, or a stick and its third axis, are two inputs.
bool SameAxisPair(const char* a, const char* b) {
    static constexpr const char* kDirections[] = {"LEFT", "RIGHT", "UP", "DOWN"};
    const size_t la = strnlen(a, kDevNameSize), lb = strnlen(b, kDevNameSize);
    // Gives the length of the name before its direction word, or size_t(-1) without one.
    // "STICK_0_UP" has 10 characters less 2, "STICK_0_RIGHT" 13 less 5, so both give 8 and share
    // "STICK_0_". The word must be the whole name or follow an underscore; the mouse's "LEFT" and
    // "DOWN" give 0.
    auto prefix = [](const char* name, size_t length) -> size_t {
        for (const char* direction : kDirections) {
            const size_t ld = std::strlen(direction);
            if (length >= ld && strcasecmp(name + length - ld, direction) == 0 &&
                (length == ld || name[length - ld - 1] == '_'))
                return length - ld;
        }
        return size_t(-1);
    };
    const size_t pa = prefix(a, la), pb = prefix(b, lb);
    // Equal lengths are not enough: "STICK_0_UP" and "STICK_1_UP" both give 8, and only the
    // comparison of the prefixes tells them apart. Opposite directions of one stick count as a
    // pair too.
    if (pa == size_t(-1) || pa != pb || strcasecmp(a, b) == 0) return false;
    return strncasecmp(a, b, pa) == 0;
}

struct PadIcon {
    const char* channel;
    const char* icon;
};
// The row number has a second use: RefreshLine passes it to options_text::PadButton for the
// caption. Moving or inserting a row therefore shifts the captions as well as the icons.
constexpr PadIcon kPadIcons[] = {{"BUTTON_0", "a"},
                                 {"BUTTON_1", "b"},
                                 {"BUTTON_2", "x"},
                                 {"BUTTON_3", "y"},
                                 {"BUTTON_9", "select"},
                                 {"BUTTON_8", "start"},
                                 {"UP", "d_pad_u"},
                                 {"DOWN", "d_pad_d"},
                                 {"LEFT", "d_pad_l"},
                                 {"RIGHT", "d_pad_r"},
                                 {"BUTTON_4", "lb"},
                                 {"BUTTON_5", "rb"},
                                 {"BUTTON_10", "l_stick_b"},
                                 {"BUTTON_11", "r_stick_b"},
                                 {"STICK_0_UP", "l_stick_u"},
                                 {"STICK_0_DOWN", "l_stick_d"},
                                 {"STICK_0_LEFT", "l_stick_l"},
                                 {"STICK_0_RIGHT", "l_stick_r"},
                                 {"STICK_1_UP", "r_stick_u"},
                                 {"STICK_1_DOWN", "r_stick_d"},
                                 {"STICK_1_LEFT", "r_stick_l"},
                                 {"STICK_1_RIGHT", "r_stick_r"},
                                 {"BUTTON_6", "lt"},
                                 {"BUTTON_7", "rt"}};

int32_t PadIconIndex(const char* channel) {
    for (size_t i = 0; i < std::size(kPadIcons); ++i)
        if (SameDevName(channel, kPadIcons[i].channel)) return int32_t(i);
    return -1;
}

}  // namespace

// clang-format off
const ControlEntry kControlEntries[kControlEntryCount] = {
    LINE(0, 0, "up", A(FORWARD), A(HEALING_SELECT_UP), A(INV_UP), NONE, NONE, NONE),
    LINE(1, 0, "down", A(BACKWARD), A(HEALING_SELECT_DOWN), A(INV_DOWN), NONE, NONE, NONE),
    LINE(2, 0, "left", A(LEFT), A(HEALING_SELECT_OPPOSITE_LEFT), A(HEALING_SELECT_LEFT), A(INV_LEFT), NONE, NONE),
    LINE(3, 0, "right", A(RIGHT), A(HEALING_SELECT_OPPOSITE_RIGHT), A(HEALING_SELECT_RIGHT), A(INV_RIGHT), NONE, NONE),
    LINE(4, 0, "no_bt", A(RUN_ENABLE), NONE, NONE, NONE, NONE, NONE),
    LINE(5, 0, "no_bt", A(UTURN), A(CAM_LOOK_BACK), NONE, NONE, NONE, NONE),
    LINE(6, 0, "no_bt", A(CAM_LOOK_BACK), A(UTURN), NONE, NONE, NONE, NONE),
    LINE(7, 0, "action_1", A(ACTION_ENTER), A(LEFT_OBJECT_USE), A(VCL_MANIP), A(QTE_A), NONE, NONE),
    LINE(8, 0, "action_2", A(ACTION_LEAVE), A(VCL_LEAVE), A(VCL_EJECT), A(INV_CANCEL), A(GRIP_DOWN), A(QTE_B)),
    LINE(9, 0, "action_3", A(JUMP), A(GRIP_UP), A(QTE_X), NONE, NONE, NONE),
    LINE(10, 0, "action_4", A(OBJECT_RELOAD), A(QTE_Y), NONE, NONE, NONE, NONE),
    LINE(11, 0, "no_bt", A(KICK), A(RIGHT_OBJECT_USE), A(OBJECT_LAUNCH), NONE, NONE, NONE),
    LINE(12, 0, "no_bt", A(CELLPHONE_TOGGLE), NONE, NONE, NONE, NONE, NONE),
    LINE(13, 0, "no_bt", A(PAUSE_TOGGLE), NONE, NONE, NONE, NONE, NONE),
    LINE(14, 0, "no_bt", A(CAM_INTERNAL), NONE, NONE, NONE, NONE, NONE),
    LINE(15, 0, "no_bt", A(EYES_CONTROL), NONE, NONE, NONE, NONE, NONE),
    LINE(16, 0, "no_bt", A(ENTER_HEALING), NONE, NONE, NONE, NONE, NONE),
    LINE(17, 0, "no_bt", A(FORWARD), A(HEALING_SELECT_UP), A(INV_UP), NONE, NONE, NONE),
    LINE(18, 0, "no_bt", A(BACKWARD), A(HEALING_SELECT_DOWN), A(INV_DOWN), NONE, NONE, NONE),
    LINE(19, 0, "no_bt", A(LEFT), A(HEALING_SELECT_OPPOSITE_LEFT), A(HEALING_SELECT_LEFT), A(INV_LEFT), NONE, NONE),
    LINE(20, 0, "no_bt", A(RIGHT), A(HEALING_SELECT_OPPOSITE_RIGHT), A(HEALING_SELECT_RIGHT), A(INV_RIGHT), NONE, NONE),
    LINE(21, 1, "no_bt", A(INV_USE), NONE, NONE, NONE, NONE, NONE),
    LINE(22, 1, "no_bt", A(INV_SELECT), NONE, NONE, NONE, NONE, NONE),
    LINE(23, 1, "no_bt", A(INV_COMBI), NONE, NONE, NONE, NONE, NONE),
    LINE(24, 1, "no_bt", A(INV_DROP), NONE, NONE, NONE, NONE, NONE),
    LINE(25, 1, "no_bt", A(INV_LEFT), A(HEALING_SELECT_LEFT), A(LEFT), A(HEALING_SELECT_OPPOSITE_LEFT), NONE, NONE),
    LINE(26, 1, "no_bt", A(INV_RIGHT), A(HEALING_SELECT_RIGHT), A(RIGHT), A(HEALING_SELECT_OPPOSITE_RIGHT), NONE, NONE),
    LINE(27, 1, "no_bt", A(ACTION_LEAVE), A(VCL_LEAVE), A(VCL_EJECT), A(INV_CANCEL), A(GRIP_DOWN), A(QTE_B)),
    LINE(28, 1, "no_bt", A(INV_CALL_FAVORITE), A(INV_CALL_FAVORITE_ALT), NONE, NONE, NONE, NONE),
    LINE(29, 1, "fav_1", A(INV_FAVORITE_1), NONE, NONE, NONE, NONE, NONE),
    LINE(30, 1, "fav_2", A(INV_FAVORITE_2), NONE, NONE, NONE, NONE, NONE),
    LINE(31, 1, "fav_3", A(INV_FAVORITE_3), NONE, NONE, NONE, NONE, NONE),
    LINE(32, 1, "fav_4", A(INV_FAVORITE_4), NONE, NONE, NONE, NONE, NONE),
    LINE(33, 1, "no_bt", A(SWITCH_LEFT), NONE, NONE, NONE, NONE, NONE),
    LINE(34, 1, "no_bt", A(SWITCH_RIGHT), NONE, NONE, NONE, NONE, NONE),
    LINE(35, 1, "no_bt", A(OBJECT_HIT), NONE, NONE, NONE, NONE, NONE),
    LINE(36, 1, "no_bt", A(LOCK_TARGET), NONE, NONE, NONE, NONE, NONE),
    LINE(37, 1, "no_bt", A(ACTION_ENTER), A(LEFT_OBJECT_USE), A(VCL_MANIP), A(QTE_A), NONE, NONE),
    LINE(38, 1, "no_bt", A(KICK), A(RIGHT_OBJECT_USE), A(OBJECT_LAUNCH), NONE, NONE, NONE),
    LINE(39, 1, "no_bt", A(KICK), A(RIGHT_OBJECT_USE), A(OBJECT_LAUNCH), NONE, NONE, NONE),
    LINE(40, 1, "no_bt", A(OBJECT_HANDLE), NONE, NONE, NONE, NONE, NONE),
    LINE(41, 2, "up", A(VCL_ACCEL), NONE, NONE, NONE, NONE, NONE),
    LINE(42, 2, "down", A(VCL_BRAKE), NONE, NONE, NONE, NONE, NONE),
    LINE(43, 2, "left", A(VCL_LEFT), NONE, NONE, NONE, NONE, NONE),
    LINE(44, 2, "right", A(VCL_RIGHT), NONE, NONE, NONE, NONE, NONE),
    LINE(45, 2, "no_bt", A(VCL_HAND_BRAKE), NONE, NONE, NONE, NONE, NONE),
    LINE(46, 2, "no_bt", A(ACTION_LEAVE), A(VCL_LEAVE), A(VCL_EJECT), A(INV_CANCEL), A(GRIP_DOWN), A(QTE_B)),
    LINE(47, 2, "no_bt", A(ACTION_LEAVE), A(VCL_LEAVE), A(VCL_EJECT), A(INV_CANCEL), A(GRIP_DOWN), A(QTE_B)),
    LINE(48, 2, "no_bt", A(VCL_HEADLIGHTS), NONE, NONE, NONE, NONE, NONE),
    LINE(49, 2, "no_bt", A(VCL_HORN), NONE, NONE, NONE, NONE, NONE),
    LINE(50, 2, "no_bt", A(VFL_FORKUP), NONE, NONE, NONE, NONE, NONE),
    LINE(51, 2, "no_bt", A(VFL_FORKDOWN), NONE, NONE, NONE, NONE, NONE),
    LINE(52, 2, "no_bt", A(ROPE_LEAVE), NONE, NONE, NONE, NONE, NONE),
};
// clang-format on

#undef A
#undef LINE
#undef NONE

bool ActionsCompete(int32_t action, int32_t other) {
    // The range test also turns away the -1 of an unused action slot before the class lookup.
    if (action < 0 || other < 0 || action >= PL_ACTION_COUNT || other >= PL_ACTION_COUNT) return false;
    return InConflictClasses(action, other);
}

// Turns a Latin-1 key name into UTF-8 for the movie, with "#" doubled so that it does not start a
// markup. Two-byte results are written whole or not at all, so a short buffer never ends in half a
// character or a single "#". No input byte grows to more than two, which is why callers reserve
// kDevNameSize * 2 + 2 bytes.
void KeyDisplayName(const char* latin1, char* out, size_t size) {
    if (!out || size == 0) return;
    size_t n = 0;
    const size_t length = latin1 ? strnlen(latin1, kDevNameSize) : 0;
    const bool ordinal = length == 1 && uint8_t(latin1[0]) == 0xBA;
    for (size_t i = 0; i < length && n + 1 < size; ++i) {
        // A name made of 0xBA alone is shown as the degree sign, which comes out as 0xC2 0xB0. In
        // longer names the character is kept.
        uint8_t c = ordinal ? 0xB0 : uint8_t(latin1[i]);
        if (c == '#') {
            if (n + 2 >= size) break;
            out[n++] = '#';
            out[n++] = '#';
        } else if (c < 0x80) {
            out[n++] = char(c);
        } else {
            if (n + 2 >= size) break;
            out[n++] = char(0xC0 | (c >> 6));
            out[n++] = char(0x80 | (c & 0x3F));
        }
    }
    out[n] = '\0';
}

// ---- Key capture ----------------------------------------------------------------------------------------

void CKeyCapture::ShowText(int32_t what, uint64_t textId) {
    // Recorded even when no movie is attached, so the stage of the capture can be told without a
    // display.
    shown = what;
    if (movie && movie->player)
        flash::Player::SetPathVariableString(movie->player, "/:txt_warning", ControlText(textId));
}

void CKeyCapture::Begin() {
    ZORVA_ASSERT_MAIN_THREAD();
    state = kCalibrating;
    captured = nullptr;
    timer = 0.0f;
    // Without a snapshot the first Update records the channels instead of comparing them with
    // records from an earlier opening of the menu.
    snapshot = false;
    if (!movie || !movie->player) return;
    flash::PlayerHandle player = movie->player;
    flash::Player::SetPathVariableString(player, "/:whatpopup", "calibration");
    flash::Player::SetPathVariableString(player, "/:lockparam", "1");
    flash::Player::SetPathVariableString(player, "/:release_button", "1");
    flash::Player::SetPathVariableString(player, "/:title_warning",
                                         ControlText(options_text::kCalibrationTitle));
    ShowText(kShowCalibration, options_text::kCalibrationText);
    flash::Player::GotoClipLabel(player, "/options/pop_up", "open", true);
}

bool CKeyCapture::Prompt(const char* title) {
    // Needs the snapshot taken by the calibration, as DetectChanges has nothing to compare with
    // otherwise, and does not interrupt a capture under way. A false result leaves the state as it
    // was.
    if (state != kIdle || !snapshot) return false;
    state = kPrompt;
    captured = nullptr;
    if (movie && movie->player) {
        flash::Player::SetPathVariableString(movie->player, "/:title_warning", title ? title : "");
        flash::Player::GotoClipLabel(movie->player, "/options/pop_up", "open", true);
    }
    ShowText(kShowPrompt, options_text::kPressKeyText);
    return true;
}

void CKeyCapture::ClosePopup() {
    // captured is left alone because the list reads it after it sees kIdle. A cancelled capture
    // therefore has to clear it before coming here.
    state = kIdle;
    shown = kShowNone;
    if (movie && movie->player) flash::Player::GotoClipLabel(movie->player, "/options/pop_up", "close", true);
}

// Stores one record per channel, device after device, and none for a null device. DetectChanges
// finds records by this order alone, so the two walks have to visit devices and channels in the
// same way.
void CKeyCapture::TakeSnapshot() {
    recordCount = 0;
    bool overflow = false;
    for (int32_t d = 0; d < g_oxDev.deviceCount; ++d) {
        const oxDevice* device = g_oxDev.devices ? g_oxDev.devices[d] : nullptr;
        if (!device) continue;
        for (int32_t c = 0; c < device->channelCount; ++c) {
            // The break leaves only this device's loop; later devices with channels run into the
            // same test at once. The message is logged one time, although the calibration may take
            // many snapshots.
            if (recordCount >= kMaxRecords) {
                overflow = true;
                break;
            }
            const oxDevChannel& channel = device->channels[c];
            Record& record = records[recordCount++];
            std::memcpy(record.device, device->name, kDevNameSize);
            std::memcpy(record.channel, channel.name, kDevNameSize);
            record.analog = channel.kind == kChannelAnalog ? channel.value : 0.0f;
            record.pressed = channel.kind == kChannelDigital && channel.IsDown() ? 1 : 0;
        }
    }
    if (overflow && !overflowTold_ && log) {
        log->Error("Controls: more than %d input channels; the others are not captured\n", kMaxRecords);
        overflowTold_ = true;
    }
    snapshot = true;
}

void CKeyCapture::DetectChanges() {
    changeCount = 0;
    if (!snapshot) return;
    // Counts through the records in step with the channels. It also ends the walk where the
    // snapshot ran out of room, so channels without a record are not compared.
    int32_t r = 0;
    for (int32_t d = 0; d < g_oxDev.deviceCount && r < recordCount; ++d) {
        oxDevice* device = g_oxDev.devices ? g_oxDev.devices[d] : nullptr;
        if (!device) continue;
        if (SkippedDevice(*device)) {
            // An ignored device still has records, so they are stepped over; otherwise the next
            // device would be compared with this one's values.
            r += device->channelCount;
            continue;
        }
        for (int32_t c = 0; c < device->channelCount && r < recordCount; ++c, ++r) {
            oxDevChannel& channel = device->channels[c];
            // The loop header still advances r after this continue, so the next channel meets its
            // own record.
            if (Skipped(*device, channel)) continue;
            const Record& record = records[r];
            bool changed = false;
            uint8_t newState = 0;
            if (channel.kind == kChannelDigital) {
                const int32_t pressed = channel.IsDown() ? 1 : 0;
                changed = pressed != record.pressed;
                // 0 stands for a press or a rising value, 1 for a release or a falling one. Update
                // hands it on as direction.
                newState = pressed ? 0 : 1;
            } else if (channel.kind == kChannelAnalog) {
                changed = std::fabs(channel.value - record.analog) > kAnalogChange;
                newState = channel.value < record.analog ? 1 : 0;
            }
            // Update tells 0, 1, 2 and more changes apart, so kMaxChanges has to be at least 3;
            // with 2, a crowd of changes would look like a pair.
            if (!changed || changeCount >= kMaxChanges) continue;
            changes[changeCount++] = {device, &channel, newState};
        }
    }
}

void CKeyCapture::Update(float seconds) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (state == kIdle) return;
    DetectChanges();
    if (state != kCalibrating) {
        // Checked ahead of the states, so that Escape cancels before it can be captured as a key.
        // The mouse button cancels only in kWaitPress; in kPrompt its release may belong to the
        // click that opened the popup.
        const bool escape = ControlKeyPressed(kDevKeyboard, "ESC");
        const bool button = state == kWaitPress && ControlKeyReleased(kDevMouse, "BUTTON_0");
        if (escape || button) {
            captured = nullptr;
            ClosePopup();
            return;
        }
    }
    switch (state) {
        case kCalibrating:
            // The inputs have to stay unchanged for longer than kCalibrationSeconds. A change
            // takes a fresh snapshot and starts the time over, so the one that remains describes
            // channels at rest. The first pass lands in the else branch because Begin cleared
            // snapshot.
            if (snapshot && changeCount == 0) {
                timer += seconds;
                if (timer > kCalibrationSeconds) {
                    ClosePopup();
                    if (movie && movie->player)
                        flash::Player::GotoClipLabel(movie->player, "/options/configuration", "stop", true);
                    if (log) log->Message("Controls: calibration done\n");
                }
            } else {
                timer = 0.0f;
                TakeSnapshot();
            }
            break;
        case kPrompt:
            ShowText(kShowPrompt, options_text::kPressKeyText);
            // Waits until the inputs are back at rest, so that the key or click that asked for the
            // prompt is not taken as the new binding.
            if (changeCount == 0) {
                state = kWaitPress;
                timer = 0.0f;
            }
            break;
        case kWaitPress: {
            // A capture needs a single change or two from one stick, hat or mouse, since a
            // diagonal push moves two channels at once. Other combinations show the "too many"
            // text, and both that and a return to rest start the hold time over.
            const bool one = changeCount == 1;
            const bool axisPair = changeCount == 2 && changes[0].device == changes[1].device &&
                                  SameAxisPair(changes[0].channel->name, changes[1].channel->name);
            if (changeCount == 0) {
                ShowText(kShowIdle, options_text::kIdleText);
                timer = 0.0f;
            } else if (!one && !axisPair) {
                ShowText(kShowTooMany, options_text::kTooManyText);
                timer = 0.0f;
            } else {
                timer += seconds;
                const oxDevChannel& channel = *changes[0].channel;
                const bool analog = channel.kind == kChannelAnalog && !IsWheel(channel);
                // An analog channel has to stay moved for longer than kAnalogHoldSeconds, which
                // filters out short jolts. The break leaves the switch with the timer still
                // running. Digital channels and the mouse wheel are taken at once, as a wheel step
                // cannot be held.
                if (analog && timer <= kAnalogHoldSeconds) break;
                // For a pair the first channel in device order is taken, not the one that moved
                // further; pair records that there were two.
                captured = changes[0].channel;
                direction = changes[0].newState;
                pair = axisPair ? 1 : 0;
                timer = 0.0f;
                if (analog) {
                    // The popup stays open until the stick is back, so that its return is not read
                    // as more input. captured is already set, but Escape can still drop it here.
                    state = kWaitReturn;
                    ShowText(kShowRelease, options_text::kReleaseText);
                } else {
                    ClosePopup();
                }
            }
            break;
        }
        case kWaitReturn:
            ShowText(kShowRelease, options_text::kReleaseText);
            // Closing makes the state idle, which is the sign for the list's Update to collect the
            // channel.
            if (changeCount == 0) ClosePopup();
            break;
        default:
            break;
    }
}

// ---- The list -------------------------------------------------------------------------------------------

CControlsList::CControlsList() {
    std::snprintf(path, sizeof path, "%s", kPath);
    // Counts the lines from the table itself, so adding a row needs no second number to be kept in
    // step.
    for (const ControlEntry& entry : kControlEntries)
        if (entry.tab >= 0 && entry.tab < kTabs) ++tabCounts[entry.tab];
}

CControlsList::~CControlsList() {
    FreeWorking();
}

void CControlsList::FreeWorking() {
    CInputConfig::FreeBindingSet(working);
}

int32_t CControlsList::TabBase(int32_t tab) const {
    // Holds only while the table keeps the rows of a tab together and the tabs in rising order.
    // Tabs 0 and 1 have 21 and 20 rows, so tab 2 begins at row 41.
    int32_t base = 0;
    for (int32_t t = 0; t < tab && t < kTabs; ++t)
        base += tabCounts[t];
    return base;
}

int32_t CControlsList::EntryIndex(int32_t item) const {
    // Item 3 of tab 2 is row 41 + 3 = 44. An item past the tab's end gives -1, which RefreshLine
    // answers by clearing the line.
    if (item < 0 || item >= ItemCount()) return -1;
    return TabBase(curTab) + item;
}

int32_t CControlsList::ItemCount() const {
    return curTab >= 0 && curTab < kTabs ? tabCounts[curTab] : 0;
}

void CControlsList::SetMovieText(const char* variable, const char* text) {
    if (movie && movie->player)
        flash::Player::SetPathVariableString(movie->player, variable, text ? text : "");
}

void CControlsList::SetMovieInt(const char* variable, int32_t value) {
    if (movie && movie->player) flash::Player::SetVariableInt(movie->player, variable, value);
}

void CControlsList::PopUp(const char* label) {
    if (movie && movie->player) flash::Player::GotoClipLabel(movie->player, "/options/pop_up", label, true);
}

void CControlsList::Open() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Releases a set left from an earlier Open before a new one is allocated. The copy lets "canc"
    // drop the edits without touching the active bindings.
    FreeWorking();
    const CBindingSet& active = CInputConfig::ActiveBindings();
    if (active.names && CInputConfig::AllocBindingSet(working, *active.names))
        CInputConfig::CopyBindingSet(working, active);
    modified = false;
    curTab = 0;
    specialTab = false;
    capturing = false;
    currentEntry = conflictingEntry = conflictingAction = -1;
    CFlashScrollList::Open();
    // Begin writes to the movie, so the pointer has to be in place first. calibrating then stays
    // set until Update finds the capture idle.
    capture.movie = movie;
    capture.log = log;
    capture.Begin();
    calibrating = true;
}

void CControlsList::Close() {
    ZORVA_ASSERT_MAIN_THREAD();
    CFlashScrollList::Close();
    FreeWorking();
    // With capturing cleared, Update does not run EndCapture for a capture that was cut short. The
    // state is set directly, so the popup gets no "close" label from here.
    capturing = calibrating = false;
    capture.state = CKeyCapture::kIdle;
}

void CControlsList::Refresh() {
    // Lines are not redrawn while the special tab is up. curTab keeps its value meanwhile, so it
    // does not tell by itself which tab is showing.
    if (!specialTab) CFlashScrollList::Refresh();
}

void CControlsList::AfterScroll() {
    if (specialTab) return;
    PlayLineClip(curLine, "/refresh", "refresh", true);
}

void CControlsList::SetCurrentLine(int32_t line, bool notify) {
    // The inner maximum keeps the bounds in order for an empty list, where nbLines - 1 would be -1
    // and std::clamp would have an invalid range.
    line = std::clamp(line, 0, std::max(0, nbLines - 1));
    if (line == curLine) return;
    PlayLineClip(curLine, "", line >= curLine ? "out_down" : "out_up", true);
    curLine = line;
    // The movie counts from 1: with start 5 and curLine 2 it gets cur_line 3 and start_line 8.
    SetInt(":cur_line", curLine + 1);
    SetInt(":start_line", start + curLine + 1);
    PlayLineClip(curLine, "", "in", true);
    if (notify) SelectionChanged();
}

void CControlsList::RefreshLine(int32_t item, int32_t line) {
    const int32_t index = EntryIndex(item);
    if (index < 0) {
        ClearLine(line);
        return;
    }
    const ControlEntry& entry = kControlEntries[index];
    // On either pad layout this one line shows "--" in place of its controller and key, though its
    // binding stays in the working set.
    const bool guarded = index == kGuardedControlLine && (x360 || genericPad);
    char variable[160];
    if (entry.name != 0) {
        // The first action speaks for the whole line, because BindEntry gives the same channel to
        // the others. If it lies outside the working set, binding stays null and the line shows as
        // not bound.
        const int32_t action = entry.actions[0];
        CBinding* binding = action >= 0 && action < working.capacity && working.entries
                                ? &working.entries[action].bindings[0]
                                : nullptr;
        CInputConfig* config = GetActiveInputConfig();
        oxDevice* device = binding && config ? config->GetBindingDevice(*binding) : nullptr;
        oxDevChannel* channel = binding && config ? config->GetBindingChannel(*binding) : nullptr;
        std::snprintf(variable, sizeof variable, "%s/line%d:red", path, line + 1);
        if (!device || !channel) {
            // Drawing also edits here: when the device or channel cannot be found, the names are
            // erased from the working set, and a later "vald" carries the erased names over to the
            // active one.
            if (binding) binding->device[0] = binding->channel[0] = '\0';
            SetLineVariable(line, "key", ControlText(options_text::kNotBound));
            SetLineVariable(line, "controller", "--");
            SetMovieInt(variable, 1);
        } else {
            SetMovieInt(variable, 0);
            char name[kDevNameSize] = {};
            char key[kDevNameSize * 2 + 2] = {};
            if (device->GetName(name, sizeof name)) {
                char raw[kDevNameSize] = {};
                // Without a display name the channel's internal name is shown. The copied field
                // may lack a NUL, so the last byte is set afterwards.
                if (!device->GetChannelName(*channel, raw, sizeof raw))
                    std::memcpy(raw, channel->name, kDevNameSize);
                raw[kDevNameSize - 1] = '\0';
                KeyDisplayName(raw, key, sizeof key);
                SetLineVariable(line, "controller", guarded ? "--" : name);
                SetLineVariable(line, "key", guarded ? "--" : key);
            } else if (IsX360(device)) {
                // An unlisted control gives -1; its channel name then replaces the caption and
                // "no_bt" the icon.
                const int32_t icon = PadIconIndex(channel->name);
                SetLineVariable(line, "controller", guarded ? "--" : ControlText(options_text::kPadName));
                const char* button = icon >= 0 ? g_GeneralUi.Text(options_text::PadButton(icon)) : nullptr;
                SetLineVariable(line, "key", button ? button : channel->name);
                std::snprintf(variable, sizeof variable, "%s/line%d:key_x360", path, line + 1);
                SetMovieText(variable, guarded ? "empty" : icon >= 0 ? kPadIcons[icon].icon : "no_bt");
            }
        }
    }
    std::snprintf(variable, sizeof variable, "%s/line%d:bt_action", path, line + 1);
    // The table's icons belong to the other layouts; on the X360PAD layout the button picture
    // comes from key_x360 instead.
    SetMovieText(variable, x360 ? "no_bt" : entry.icon);
    SetLineVariable(line, "action", entry.name ? ControlText(entry.name) : "");
    PlayLineClip(line, "/refresh", "refresh", true);
}

void CControlsList::BindEntry(int32_t index, const oxDevChannel* channel) {
    if (index < 0 || index >= kControlEntryCount || !working.entries) return;
    // One line stands for related actions in different situations, such as walking forward and
    // moving up in the inventory, so a captured key goes to each of its valid slots. Unused slots
    // hold -1 and are skipped.
    for (int32_t action : kControlEntries[index].actions) {
        if (action < 0 || action >= working.capacity) continue;
        CInputConfig::SetBindingChannel(working, action, channel);
        // The captured channel is the action's only binding from now on.
        working.entries[action].count = 1;
    }
}

void CControlsList::ClearEntry(int32_t index) {
    // The test also accepts the -1 of a conflict that belongs to no line and then does nothing.
    if (index < 0 || index >= kControlEntryCount || !working.entries) return;
    for (int32_t action : kControlEntries[index].actions)
        if (action >= 0 && action < working.capacity)
            CInputConfig::SetBindingChannel(working, action, nullptr);
}

void CControlsList::EndCapture() {
    capturing = false;
    PopUp("close");
    oxDevChannel* channel = capture.captured;
    // A cancelled capture changes no binding. The redraw is still needed, because "getk" blanked
    // the key and controller texts of the line.
    if (!channel || !channel->device) {
        Refresh();
        return;
    }
    // The entry is kept in a member because a popup opened below is answered later, when "cobi"
    // binds the captured channel to it.
    currentEntry = captureLine;
    if (currentEntry < 0 || kControlEntries[currentEntry].actions[0] < 0) return;
    const ControlEntry& entry = kControlEntries[currentEntry];
    oxDevice* device = channel->device;
    // Pad input is not bound to the single line. The movie asks whether to change the whole
    // layout, and the "x360" command does that if the player agrees.
    if (IsX360(device)) {
        SetMovieText("/:key", "x360");
        SetMovieText("/:whatpopup", "warningchoice_x360");
        PopUp("open");
    } else if (device->type == kDevController) {
        int32_t row = -1;
        if (IsKnownPad(device, &row)) {
            // Remembers which built-in pad text belongs to this device, for SwitchToGenericPad to
            // load when the movie answers with "pgen".
            knownPad = row;
            SetMovieText("/:key", "pad_gen");
            SetMovieText("/:whatpopup", "warningchoice");
            PopUp("open");
        }
    } else {
        const int32_t action = entry.actions[0];
        const CBinding& own = working.entries[action].bindings[0];
        char key[kDevNameSize * 2 + 2] = {};
        char raw[kDevNameSize] = {};
        if (!device->GetChannelName(*channel, raw, sizeof raw)) std::memcpy(raw, channel->name, kDevNameSize);
        raw[kDevNameSize - 1] = '\0';
        KeyDisplayName(raw, key, sizeof key);
        // Pressing the key the line already has is not a change, so it neither sets modified nor
        // looks for conflicts.
        if (working.entries[action].count > 0 && SameDevName(own.device, device->name) &&
            SameDevName(own.channel, channel->name)) {
            // Already this line's key.
        } else {
            // No conflict binds at once, one asks the player whether to take the key over, and
            // more are refused, since "cobi" can clear only one rival.
            const int32_t conflicts = CInputConfig::CountConflicts(working, action, channel);
            if (conflicts == 0) {
                BindEntry(currentEntry, channel);
                modified = true;
                if (log)
                    log->Message("Controls: %s bound to %s %s\n", ActionShortName(action), device->name,
                                 channel->name);
            } else if (conflicts == 1) {
                conflictingAction = CInputConfig::FindConflict(working, action, channel);
                conflictingEntry = -1;
                // Only the first action of a line is compared and the first match wins: FORWARD
                // heads rows 0 and 17, so row 0 is chosen. If the action heads no line, the entry
                // stays -1, the message is empty and "cobi" clears the action alone.
                for (int32_t i = 0; i < kControlEntryCount && conflictingEntry < 0; ++i)
                    if (kControlEntries[i].actions[0] == conflictingAction) conflictingEntry = i;
                SetMovieText("/:key_in_conflict", key);
                char* message = conflictText_;
                message[0] = '\0';
                if (conflictingEntry >= 0) {
                    // Only the caption's one "%s" is filled in; other directives print as they stand.
                    const char* format = ControlText(options_text::kConflictFormat);
                    const char* caption = ControlText(kControlEntries[conflictingEntry].name);
                    const char* at = std::strstr(format, "%s");
                    std::string text =
                        at ? std::string(format, at) + caption + (at + 2) : std::string(format);
                    std::snprintf(message, sizeof conflictText_, "%s", text.c_str());
                }
                SetMovieText("/:txt_warning", message);
                SetMovieText("/:whatpopup", "conflict");
                PopUp("open");
            } else {
                SetMovieText("/:key_in_conflict", key);
                SetMovieText("/:txt_warning", ControlText(options_text::kForbiddenText));
                SetMovieText("/:whatpopup", "forbidden");
                PopUp("open");
            }
        }
    }
    Refresh();
    AfterScroll();
}

void CControlsList::ToggleMouseLook() {
    static constexpr struct {
        int32_t action;
        const char* channel;
    } kLook[] = {{PL_ACTION_CAM_UP, "UP"},
                 {PL_ACTION_CAM_DOWN, "DOWN"},
                 {PL_ACTION_CAM_LEFT, "LEFT"},
                 {PL_ACTION_CAM_RIGHT, "RIGHT"}};
    oxDevice* mouse = oxDevFindDeviceByType(kDevMouse);
    // Turning the look on needs a mouse, turning it off does not. With no mouse and the look
    // already off, neither branch runs.
    if (!mouseLook && mouse) {
        mouseLook = true;
        SetMovieInt("/:mouse_look", 1);
        for (const auto& look : kLook) {
            const int32_t channel = oxDevFindChannelByName(mouse, look.channel);
            if (channel < 0) continue;
            for (int32_t i = 0; i < kControlEntryCount; ++i)
                if (kControlEntries[i].actions[0] == look.action) BindEntry(i, &mouse->channels[channel]);
        }
    } else if (mouseLook) {
        mouseLook = false;
        SetMovieInt("/:mouse_look", 0);
        for (const auto& look : kLook)
            for (int32_t i = 0; i < kControlEntryCount; ++i)
                if (kControlEntries[i].actions[0] == look.action) ClearEntry(i);
    }
    modified = true;
}

void CControlsList::SwitchToX360() {
    // Set ahead of Refresh, because RefreshLine reads it to choose the icons and to mask the
    // guarded line.
    x360 = true;
    mouseLook = false;
    SetMovieInt("/:mouse_look", 2);
    SetMovieInt("/:use_x360", 2);
    SetMovieInt("/:lock_vibration", 0);
    // Replaces the whole working set, so keys bound earlier in this menu are lost unless the
    // player cancels.
    if (working.entries)
        CInputConfig::CopyBindingSet(working, CInputConfig::BuiltInBindings(CInputConfig::kPadSet));
    Refresh();
    modified = true;
}

void CControlsList::SwitchToGenericPad() {
    genericPad = true;
    mouseLook = false;
    SetMovieInt("/:mouse_look", 2);
    SetMovieInt("/:use_pgen", 2);
    SetMovieInt("/:lock_vibration", 0);
    CBindingSet pad;
    // Falls back to row 0 when no pad has been recognised by a capture yet. The set read here is
    // temporary and has to be freed after the copy.
    CInputConfig::ReadBuiltInText(knownPad < 0 ? 0 : knownPad, pad);
    // Makes room for the pad bindings when Open could not allocate the working set, taking the
    // names from the defaults.
    if (!working.entries && CInputConfig::DefaultBindings() && CInputConfig::DefaultBindings()->names)
        CInputConfig::AllocBindingSet(working, *CInputConfig::DefaultBindings()->names);
    if (working.entries && pad.entries) CInputConfig::CopyBindingSet(working, pad);
    CInputConfig::FreeBindingSet(pad);
    // Actions whose bindings do not all name a present device and channel are cleared.
    CInputConfig* config = GetActiveInputConfig();
    for (int32_t action = 0; action < working.capacity; ++action) {
        CActionEntry& entry = working.entries[action];
        // One missing device or channel is enough to drop the whole action, and an action with no
        // bindings counts as missing. Without a configuration nothing can be looked up, so each
        // action is cleared.
        bool present = entry.count > 0;
        for (int32_t b = 0; b < entry.count && present; ++b)
            present = config && config->GetBindingDevice(entry.bindings[b]) &&
                      config->GetBindingChannel(entry.bindings[b]);
        if (!present) {
            CInputConfig::SetBindingChannel(working, action, nullptr);
            entry.count = 0;
        }
    }
    Refresh();
    modified = true;
}

void CControlsList::RestoreDefaults() {
    if (working.entries && CInputConfig::DefaultBindings())
        CInputConfig::CopyBindingSet(working, *CInputConfig::DefaultBindings());
    mouseLook = true;
    SetMovieInt("/:mouse_look", 1);
    // Both layout flags are reset before Refresh, which would otherwise draw the default bindings
    // with pad icons or a masked line.
    x360 = false;
    const int32_t pad = oxDevFindDeviceIndexByName("X360PAD", 0);
    SetMovieInt("/:use_x360", pad >= 0 ? 1 : 0);
    genericPad = false;
    SetMovieInt("/:use_pgen", 1);
    Refresh();
    if (specialTab) SetMovieInt("/:lock_vibration", 1);
    if (movie && movie->player)
        flash::Player::GotoFrame(movie->player, "/options/configuration/special", 0, true);
    modified = true;
}

uint32_t CControlsList::HandleCommand(const char* command) {
    // ControlCommand4 reads four characters, so shorter words are turned away as not handled.
    if (!command || std::strlen(command) < 4) return 0;
    const uint32_t id = ControlCommand4(command);
    if (id == ControlCommand4("ongl")) {
        const int32_t tab = movie && movie->player ? flash::Player::GetVariableInt(
                                                         movie->player, "/options/configuration:cur_hinge")
                                                   : 1;
        // The movie counts its tabs from 1, so 1 gives curTab 0. The special tab is 4 and has no
        // rows in the table; it only leaves curTab as it was.
        if (tab == 4) {
            specialTab = true;
            SetMovieInt("/:lock_vibration", x360 || genericPad ? 0 : 1);
        } else if (tab >= 1 && tab <= kTabs) {
            specialTab = false;
            curTab = tab - 1;
            start = 0;
            Refresh();
        }
    } else if (id == ControlCommand4("getk")) {
        const int32_t line =
            movie && movie->player
                ? flash::Player::GetVariableInt(movie->player, "/options/configuration/array:cur_line")
                : 1;
        const int32_t item = start + line - 1;
        SetInt(":start_line", item + 1);
        captureLine = EntryIndex(item);
        if (captureLine < 0) return 1;
        SetLineVariable(line - 1, "key", "");
        SetLineVariable(line - 1, "controller", "");
        SetMovieText("/:WhatMouseButton", "0");
        SetMovieText("/:whatpopup", "config");
        // Tells Update that the next time the capture is idle a result is waiting. The same idle
        // state after the calibration must not run EndCapture.
        capturing = true;
        capture.movie = movie;
        capture.log = log;
        capture.Prompt(ControlText(kControlEntries[captureLine].name));
    } else if (id == ControlCommand4("mslk")) {
        ToggleMouseLook();
    } else if (id == ControlCommand4("x360")) {
        SwitchToX360();
    } else if (id == ControlCommand4("pgen")) {
        SwitchToGenericPad();
    } else if (id == ControlCommand4("dflt")) {
        RestoreDefaults();
    } else if (id == ControlCommand4("cobi")) {
        // The player's consent to take over a key. It has effect only while a line and a captured
        // channel are on hand, but the remembered conflict is dropped either way.
        if (currentEntry >= 0 && capture.captured) {
            BindEntry(currentEntry, capture.captured);
            // The former owner loses the key as a whole line when it has one. Otherwise just the
            // single action is cleared, as there is no row to look up.
            if (conflictingEntry >= 0)
                ClearEntry(conflictingEntry);
            else if (conflictingAction >= 0)
                CInputConfig::SetBindingChannel(working, conflictingAction, nullptr);
            modified = true;
        }
        conflictingEntry = conflictingAction = -1;
        Refresh();
    } else if (id == ControlCommand4("vald")) {
        CBindingSet& active = CInputConfig::ActiveBindings();
        // Must come before Close, which frees the working set.
        if (working.entries && active.entries) CInputConfig::CopyBindingSet(active, working);
        Close();
    } else if (id == ControlCommand4("canc")) {
        Close();
    } else if (id == ControlCommand4("supk")) {
    } else {
        // Words unknown here go to the scroll list, whose answer tells the caller whether they
        // were handled.
        return CFlashScrollList::HandleCommand(command);
    }
    return 1;
}

void CControlsList::Update(float seconds) {
    ZORVA_ASSERT_MAIN_THREAD();
    // Runs first so that a capture finished in this call is collected by EndCapture in the same
    // call. An idle capture ends the calibration in any case, but means a result only while
    // capturing is set.
    capture.Update(seconds);
    if (capture.state == CKeyCapture::kIdle) calibrating = false;
    if (capturing && capture.state == CKeyCapture::kIdle) EndCapture();
    if (open) UpdateInput(seconds);
}
