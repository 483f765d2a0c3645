/*
 * Builds the nine INI texts that hold the default control bindings, and lists the known
 * controllers with the text each one uses. BuildText takes one column of the binding rows, splits
 * it into tokens and writes them as quoted SetAction lines. For the six joystick models the tokens
 * first pass through MoveTokens, which renames channels by the model's table, so the models need
 * no rows of their own. BuiltInBindingText builds all the texts on its first call and then hands
 * out pointers into the same static strings, which input_config.cpp reads back as INI data.
 */
#include "game/core/input/binding_texts.h"

#include <string>
#include <vector>

#include "game/core/input/input_actions.h"

namespace {

// The bindings of every action: keyboard and mouse, pad, joystick.
struct BindingRow {
    // Each column holds words parted by single blanks, in the order that ReadActionLine in
    // input_config.cpp expects. None may be null, since BuildText turns the chosen column into a
    // std::string. Rows are found by action index, so they must stay in the order of kTable in
    // input_actions.cpp.
    const char* keyboard;
    // Feeds the pad text alone. The joystick column is not derived from it, and the numbers can
    // differ: UTURN is BUTTON_10 here and BUTTON_8 there. A change to one column has to be made in
    // the other by hand.
    const char* pad;
    // Feeds seven texts: the generic joystick as written and the six models after their moves, so
    // a change here reaches the models too. KICK, for example, is STICK_1_FORWARD here, which
    // becomes SLIDER_0_FORWARD for model 1 and BUTTON_7 for model 2.
    const char* joystick;
};

// clang-format off
constexpr BindingRow kRows[PL_ACTION_COUNT] = {
    {"KEYBOARD Z", "X360PAD STICK_0_UP", "JOYSTICK STICK_0_UP"},  // FORWARD
    {"KEYBOARD S", "X360PAD STICK_0_DOWN", "JOYSTICK STICK_0_DOWN"},  // BACKWARD
    {"KEYBOARD Q", "X360PAD STICK_0_LEFT", "JOYSTICK STICK_0_LEFT"},  // LEFT
    {"KEYBOARD D", "X360PAD STICK_0_RIGHT", "JOYSTICK STICK_0_RIGHT"},  // RIGHT
    {"KEYBOARD LSHIFT", "X360PAD BUTTON_0", "JOYSTICK BUTTON_0"},  // RUN_ENABLE
    {"KEYBOARD LALT", "X360PAD BUTTON_10", "JOYSTICK BUTTON_8"},  // UTURN
    {"KEYBOARD SPACE", "X360PAD BUTTON_2", "JOYSTICK BUTTON_2"},  // JUMP
    {"KEYBOARD E", "X360PAD BUTTON_0", "JOYSTICK BUTTON_0"},  // ACTION_ENTER
    {"KEYBOARD A", "X360PAD BUTTON_1", "JOYSTICK BUTTON_1"},  // ACTION_LEAVE
    {"MOUSE BUTTON_0", "X360PAD BUTTON_7", "JOYSTICK STICK_1_FORWARD"},  // KICK
    {"KEYBOARD SPACE", "OR X360PAD BUTTON_2 X360PAD BUTTON_0",
     "OR JOYSTICK BUTTON_2 JOYSTICK BUTTON_0"},  // GRIP_UP
    {"KEYBOARD A", "X360PAD BUTTON_1", "JOYSTICK BUTTON_1"},  // GRIP_DOWN
    {"KEYBOARD RALT", "X360PAD BUTTON_1", "JOYSTICK BUTTON_1"},  // ROPE_LEAVE
    {"KEYBOARD E", "X360PAD BUTTON_0", "JOYSTICK BUTTON_0"},  // QTE_A
    {"KEYBOARD A", "X360PAD BUTTON_1", "JOYSTICK BUTTON_1"},  // QTE_B
    {"KEYBOARD SPACE", "X360PAD BUTTON_2", "JOYSTICK BUTTON_2"},  // QTE_X
    {"KEYBOARD R", "X360PAD BUTTON_3", "JOYSTICK BUTTON_3"},  // QTE_Y
    {"KEYBOARD A", "X360PAD BUTTON_1", "JOYSTICK BUTTON_1"},  // VCL_LEAVE
    {"KEYBOARD Q", "X360PAD STICK_0_LEFT", "JOYSTICK STICK_0_LEFT"},  // VCL_LEFT
    {"KEYBOARD D", "X360PAD STICK_0_RIGHT", "JOYSTICK STICK_0_RIGHT"},  // VCL_RIGHT
    {"KEYBOARD Z", "X360PAD BUTTON_7", "JOYSTICK STICK_1_FORWARD"},  // VCL_ACCEL
    {"KEYBOARD S", "X360PAD BUTTON_6", "JOYSTICK STICK_0_FORWARD"},  // VCL_BRAKE
    {"KEYBOARD SPACE", "X360PAD BUTTON_0", "JOYSTICK BUTTON_0"},  // VCL_HAND_BRAKE
    {"KEYBOARD F", "X360PAD BUTTON_4", "JOYSTICK BUTTON_5"},  // VCL_HEADLIGHTS
    {"KEYBOARD E", "X360PAD BUTTON_0", "JOYSTICK BUTTON_0"},  // VCL_MANIP
    {"KEYBOARD R", "X360PAD BUTTON_10", "JOYSTICK BUTTON_8"},  // VCL_HORN
    {"KEYBOARD A", "X360PAD BUTTON_2", "JOYSTICK BUTTON_2"},  // VCL_EJECT
    {"KEYBOARD DOWN", "X360PAD DOWN", "JOYSTICK POV_0_DOWN"},  // VFL_FORKDOWN
    {"KEYBOARD UP", "X360PAD UP", "JOYSTICK POV_0_UP"},  // VFL_FORKUP
    {"KEYBOARD I", "X360PAD DOWN", "JOYSTICK POV_0_DOWN"},  // INV_USE
    {"KEYBOARD I", "X360PAD BUTTON_1", "JOYSTICK BUTTON_1"},  // INV_EXIT
    {"MOUSE BUTTON_0", "X360PAD BUTTON_0", "JOYSTICK BUTTON_0"},  // INV_SELECT
    {"MOUSE BUTTON_1", "X360PAD BUTTON_2", "JOYSTICK BUTTON_2"},  // INV_COMBI
    {"MOUSE BUTTON_2", "X360PAD BUTTON_3", "JOYSTICK BUTTON_3"},  // INV_DROP
    {"KEYBOARD Z", "OR X360PAD UP X360PAD STICK_0_UP",
     "OR JOYSTICK POV_0_UP JOYSTICK STICK_0_UP"},  // INV_UP
    {"KEYBOARD S", "OR X360PAD DOWN X360PAD STICK_0_DOWN",
     "OR JOYSTICK POV_0_DOWN JOYSTICK STICK_0_DOWN"},  // INV_DOWN
    {"KEYBOARD Q", "X360PAD LEFT", "JOYSTICK POV_0_LEFT"},  // INV_LEFT
    {"KEYBOARD D", "X360PAD RIGHT", "JOYSTICK POV_0_RIGHT"},  // INV_RIGHT
    {"KEYBOARD A", "X360PAD BUTTON_1", "JOYSTICK BUTTON_1"},  // INV_CANCEL
    {"KEYBOARD SQUARE", "X360PAD UP", "JOYSTICK POV_0_UP"},  // INV_CALL_FAVORITE
    {"KEYBOARD SQUARE", "AND X360PAD BUTTON_4 X360PAD BUTTON_5",
     "AND JOYSTICK BUTTON_4 JOYSTICK BUTTON_5"},  // INV_CALL_FAVORITE_ALT
    {"KEYBOARD DOWN", "X360PAD BUTTON_0", "JOYSTICK BUTTON_0"},  // INV_FAVORITE_1
    {"KEYBOARD RIGHT", "X360PAD BUTTON_1", "JOYSTICK BUTTON_1"},  // INV_FAVORITE_2
    {"KEYBOARD LEFT", "X360PAD BUTTON_2", "JOYSTICK BUTTON_2"},  // INV_FAVORITE_3
    {"KEYBOARD UP", "X360PAD BUTTON_3", "JOYSTICK BUTTON_3"},  // INV_FAVORITE_4
    {"TOGGLE KEYBOARD TAB", "TOGGLE X360PAD BUTTON_3",
     "TOGGLE JOYSTICK BUTTON_3"},  // CAM_INTERNAL
    {"KEYBOARD LALT", "X360PAD BUTTON_11", "JOYSTICK BUTTON_9"},  // CAM_LOOK_BACK
    {"MOUSE UP", "X360PAD STICK_1_UP", "JOYSTICK STICK_1_UP"},  // CAM_UP
    {"MOUSE DOWN", "X360PAD STICK_1_DOWN", "JOYSTICK STICK_1_DOWN"},  // CAM_DOWN
    {"MOUSE LEFT", "X360PAD STICK_1_LEFT", "JOYSTICK STICK_1_LEFT"},  // CAM_LEFT
    {"MOUSE RIGHT", "X360PAD STICK_1_RIGHT", "JOYSTICK STICK_1_RIGHT"},  // CAM_RIGHT
    {"KEYBOARD PAD_3", "X360PAD LEFT", "JOYSTICK POV_0_LEFT"},  // CAM_NEAR
    {"KEYBOARD PAD_9", "X360PAD RIGHT", "JOYSTICK POV_0_RIGHT"},  // CAM_FAR
    {"KEYBOARD PAD_8", "X360PAD UP", "JOYSTICK POV_0_UP"},  // CAM_OFFSET_UP
    {"KEYBOARD PAD_2", "X360PAD DOWN", "JOYSTICK POV_0_DOWN"},  // CAM_OFFSET_DOWN
    {"KEYBOARD PAD_6", "AND X360PAD RIGHT X360PAD BUTTON_6",
     "AND JOYSTICK POV_0_RIGHT JOYSTICK STICK_0_FORWARD"},  // CAM_OFFSET_RIGHT
    {"KEYBOARD PAD_4", "AND X360PAD LEFT X360PAD BUTTON_6",
     "AND JOYSTICK POV_0_LEFT JOYSTICK STICK_0_FORWARD"},  // CAM_OFFSET_LEFT
    {"KEYBOARD PAD_7", "AND X360PAD UP X360PAD BUTTON_6",
     "AND JOYSTICK POV_0_UP JOYSTICK STICK_0_FORWARD"},  // CAM_OFFSET_FRONT
    {"KEYBOARD PAD_1", "AND X360PAD DOWN X360PAD BUTTON_6",
     "AND JOYSTICK POV_0_DOWN JOYSTICK STICK_0_FORWARD"},  // CAM_OFFSET_BACK
    {"KEYBOARD 1", "X360PAD BUTTON_4", "JOYSTICK BUTTON_5"},  // SWITCH_LEFT
    {"KEYBOARD 2", "X360PAD BUTTON_5", "JOYSTICK BUTTON_4"},  // SWITCH_RIGHT
    {"MOUSE BUTTON_0", "X360PAD BUTTON_7", "JOYSTICK STICK_1_FORWARD"},  // OBJECT_HIT
    {"KEYBOARD SPACE", "X360PAD BUTTON_6", "JOYSTICK STICK_0_FORWARD"},  // LOCK_TARGET
    {"KEYBOARD E", "X360PAD BUTTON_0", "JOYSTICK BUTTON_0"},  // LEFT_OBJECT_USE
    {"MOUSE BUTTON_0", "X360PAD BUTTON_7",
     "JOYSTICK STICK_1_FORWARD"},  // RIGHT_OBJECT_USE
    {"MOUSE BUTTON_0", "X360PAD BUTTON_7", "JOYSTICK STICK_1_FORWARD"},  // OBJECT_LAUNCH
    {"MOUSE BUTTON_1", "X360PAD BUTTON_6", "JOYSTICK STICK_0_FORWARD"},  // OBJECT_HANDLE
    {"MOUSE UP", "X360PAD STICK_1_UP", "JOYSTICK STICK_1_UP"},  // OBJECT_HANDLE_UP
    {"MOUSE DOWN", "X360PAD STICK_1_DOWN", "JOYSTICK STICK_1_DOWN"},  // OBJECT_HANDLE_DOWN
    {"MOUSE LEFT", "X360PAD STICK_1_LEFT", "JOYSTICK STICK_1_LEFT"},  // OBJECT_HANDLE_LEFT
    {"MOUSE RIGHT", "X360PAD STICK_1_RIGHT",
     "JOYSTICK STICK_1_RIGHT"},  // OBJECT_HANDLE_RIGHT
    {"KEYBOARD R", "X360PAD BUTTON_1", "JOYSTICK BUTTON_1"},  // OBJECT_RELOAD
    {"KEYBOARD X", "X360PAD BUTTON_11", "JOYSTICK BUTTON_9"},  // EYES_CONTROL
    {"KEYBOARD ESC", "OR X360PAD BUTTON_0 X360PAD BUTTON_1 X360PAD BUTTON_2 X360PAD BUTTON_3",
     "OR JOYSTICK BUTTON_0 JOYSTICK BUTTON_1 JOYSTICK BUTTON_2 JOYSTICK BUTTON_3"},  // SKIP_CINE
    {"KEYBOARD ESC", "X360PAD BUTTON_8", "JOYSTICK BUTTON_6"},  // PAUSE_TOGGLE
    {"KEYBOARD T", "X360PAD BUTTON_9", "JOYSTICK BUTTON_7"},  // CELLPHONE_TOGGLE
    {"KEYBOARD UP", "OR X360PAD UP KEYBOARD UP",
     "OR JOYSTICK POV_0_UP KEYBOARD UP"},  // FLASH_UP
    {"KEYBOARD LEFT", "OR X360PAD LEFT KEYBOARD LEFT",
     "OR JOYSTICK POV_0_LEFT KEYBOARD LEFT"},  // FLASH_LEFT
    {"KEYBOARD DOWN", "OR X360PAD DOWN KEYBOARD DOWN",
     "OR JOYSTICK POV_0_DOWN KEYBOARD DOWN"},  // FLASH_DOWN
    {"KEYBOARD RIGHT", "OR X360PAD RIGHT KEYBOARD RIGHT",
     "OR JOYSTICK POV_0_RIGHT KEYBOARD RIGHT"},  // FLASH_RIGHT
    {"KEYBOARD Z", "OR X360PAD STICK_0_UP X360PAD STICK_1_UP",
     "OR JOYSTICK STICK_0_UP JOYSTICK STICK_1_UP"},  // FLASH_ANALOG_UP
    {"KEYBOARD S", "OR X360PAD STICK_0_DOWN X360PAD STICK_1_DOWN",
     "OR JOYSTICK STICK_0_DOWN JOYSTICK STICK_1_DOWN"},  // FLASH_ANALOG_DOWN
    {"KEYBOARD Q", "OR X360PAD STICK_0_LEFT X360PAD STICK_1_LEFT",
     "OR JOYSTICK STICK_0_LEFT JOYSTICK STICK_1_LEFT"},  // FLASH_ANALOG_LEFT
    {"KEYBOARD D", "OR X360PAD STICK_0_RIGHT X360PAD STICK_1_RIGHT",
     "OR JOYSTICK STICK_0_RIGHT JOYSTICK STICK_1_RIGHT"},  // FLASH_ANALOG_RIGHT
    {"KEYBOARD ENTER", "OR X360PAD BUTTON_0 KEYBOARD ENTER",
     "OR JOYSTICK BUTTON_0 KEYBOARD ENTER"},  // FLASH_ENTER
    {"KEYBOARD ESC", "OR X360PAD BUTTON_1 KEYBOARD ESC",
     "OR JOYSTICK BUTTON_1 KEYBOARD ESC"},  // FLASH_BACKSPACE
    {"KEYBOARD SPACE", "X360PAD BUTTON_2", "JOYSTICK BUTTON_2"},  // FLASH_SPACE
    {"KEYBOARD TAB", "X360PAD BUTTON_3", "JOYSTICK BUTTON_3"},  // FLASH_TAB
    {"KEYBOARD X", "X360PAD BUTTON_4", "JOYSTICK BUTTON_5"},  // FLASH_X
    {"KEYBOARD Y", "X360PAD BUTTON_5", "JOYSTICK BUTTON_4"},  // FLASH_Y
    {"KEYBOARD PAD_0", "KEYBOARD PAD_0", "KEYBOARD PAD_0"},  // FLASH_0
    {"KEYBOARD PAD_1", "KEYBOARD PAD_1", "KEYBOARD PAD_1"},  // FLASH_1
    {"KEYBOARD PAD_2", "KEYBOARD PAD_2", "KEYBOARD PAD_2"},  // FLASH_2
    {"KEYBOARD PAD_3", "KEYBOARD PAD_3", "KEYBOARD PAD_3"},  // FLASH_3
    {"KEYBOARD PAD_4", "X360PAD BUTTON_6", "JOYSTICK STICK_0_FORWARD"},  // FLASH_4
    {"KEYBOARD PAD_5", "KEYBOARD PAD_5", "KEYBOARD PAD_5"},  // FLASH_5
    {"KEYBOARD PAD_6", "X360PAD BUTTON_7", "JOYSTICK STICK_1_FORWARD"},  // FLASH_6
    {"KEYBOARD PAD_7", "KEYBOARD PAD_7", "KEYBOARD PAD_7"},  // FLASH_7
    {"KEYBOARD PAD_8", "KEYBOARD PAD_8", "KEYBOARD PAD_8"},  // FLASH_8
    {"KEYBOARD PAD_9", "KEYBOARD PAD_9", "KEYBOARD PAD_9"},  // FLASH_9
    {"KEYBOARD LCTRL", "X360PAD BUTTON_4", "JOYSTICK BUTTON_5"},  // CHEAT_FLY_ENABLE
    {"KEYBOARD LSHIFT", "X360PAD BUTTON_11", "JOYSTICK BUTTON_9"},  // CHEAT_FLY_TOGGLE
    {"KEYBOARD R", "X360PAD BUTTON_3", "JOYSTICK BUTTON_3"},  // CHEAT_FLY_UP
    {"KEYBOARD F", "X360PAD BUTTON_0", "JOYSTICK BUTTON_0"},  // CHEAT_FLY_DOWN
    {"KEYBOARD LCTRL", "X360PAD BUTTON_7", "JOYSTICK STICK_1_FORWARD"},  // CHEAT_FLY_TURBO
    {"KEYBOARD Q", "X360PAD STICK_1_LEFT",
     "JOYSTICK STICK_1_LEFT"},  // HEALING_SELECT_OPPOSITE_LEFT
    {"KEYBOARD D", "X360PAD STICK_1_RIGHT",
     "JOYSTICK STICK_1_RIGHT"},  // HEALING_SELECT_OPPOSITE_RIGHT
    {"KEYBOARD Q", "X360PAD STICK_0_LEFT",
     "JOYSTICK STICK_0_LEFT"},  // HEALING_SELECT_LEFT
    {"KEYBOARD D", "X360PAD STICK_0_RIGHT",
     "JOYSTICK STICK_0_RIGHT"},  // HEALING_SELECT_RIGHT
    {"KEYBOARD Z", "X360PAD STICK_0_UP", "JOYSTICK STICK_0_UP"},  // HEALING_SELECT_UP
    {"KEYBOARD S", "X360PAD STICK_0_DOWN",
     "JOYSTICK STICK_0_DOWN"},  // HEALING_SELECT_DOWN
    {"KEYBOARD H", "OR X360PAD RIGHT X360PAD LEFT",
     "OR JOYSTICK POV_0_RIGHT JOYSTICK POV_0_LEFT"},  // ENTER_HEALING
    {"KEYBOARD B", "X360PAD BUTTON_1", "JOYSTICK BUTTON_1"},  // HEALING_RANDOM_INJURY
    {"KEYBOARD E", "AND X360PAD BUTTON_10 X360PAD BUTTON_11",
     "AND JOYSTICK BUTTON_8 JOYSTICK BUTTON_9"},  // RES_RUB
    {"KEYBOARD SPACE", "X360PAD BUTTON_7", "JOYSTICK STICK_1_FORWARD"},  // RES_BLOW
};
// clang-format on

// A joystick model moves the generic joystick's bindings onto its own axes and buttons: each channel on
// the left becomes the binding on the right (a device and a channel where the model leaves the
// controller).
struct ChannelMove {
    // Must equal the whole channel token, case included. A channel without an entry keeps its
    // generic name, so a table lists just the differences.
    const char* from;
    // A value with a blank in it is split there into device and channel; without one it is a
    // channel of the joystick. KEYBOARD ESC in kModel5 is the one value here that names a device.
    const char* to;
};

// Pairs a move table with its length, so that tables of different sizes fit in one array. The
// pointer is not owned: it refers to the constant tables below, which live for the whole run.
struct ModelText {
    const ChannelMove* moves;
    int32_t count;
};

// Buttons 6 and 8 trade places, and so do 7 and 9. This works because MoveTokens compares with the
// name as it stood in the row; with chained moves BUTTON_6 would go to BUTTON_8 and, one entry
// later, straight back.
constexpr ChannelMove kModel1[] = {
    {"STICK_1_UP", "STICK_1_BACKWARD"},
    {"STICK_1_DOWN", "STICK_1_FORWARD"},
    {"STICK_1_LEFT", "STICK_0_BACKWARD"},
    {"STICK_1_RIGHT", "STICK_0_FORWARD"},
    {"STICK_0_FORWARD", "SLIDER_1_FORWARD"},
    {"STICK_1_FORWARD", "SLIDER_0_FORWARD"},
    {"BUTTON_6", "BUTTON_8"},
    {"BUTTON_8", "BUTTON_6"},
    {"BUTTON_9", "BUTTON_7"},
    {"BUTTON_7", "BUTTON_9"},
};
// STICK_0_FORWARD and STICK_1_FORWARD land on buttons 5 and 7, so the generic buttons with those
// numbers have to make room: 5 goes to 6 and 7 to 8, which in turn sends 6 to 9, 8 to 10 and 9 to
// 11. Without those moves one button would answer for two generic channels. Buttons 1 and 2 trade
// places.
constexpr ChannelMove kModel2[] = {
    {"STICK_1_UP", "SLIDER_0_BACKWARD"},
    {"STICK_1_DOWN", "SLIDER_0_FORWARD"},
    {"STICK_1_LEFT", "STICK_1_BACKWARD"},
    {"STICK_1_RIGHT", "STICK_1_FORWARD"},
    {"STICK_0_FORWARD", "BUTTON_5"},
    {"STICK_1_FORWARD", "BUTTON_7"},
    {"BUTTON_6", "BUTTON_9"},
    {"BUTTON_2", "BUTTON_1"},
    {"BUTTON_9", "BUTTON_11"},
    {"BUTTON_1", "BUTTON_2"},
    {"BUTTON_5", "BUTTON_6"},
    {"BUTTON_7", "BUTTON_8"},
    {"BUTTON_8", "BUTTON_10"},
};
// Buttons 0, 2 and 3 turn in a ring (0 to 2, 2 to 3, 3 to 0) while BUTTON_1 keeps its number. No
// two entries end on the same target; an edit has to keep it so, or two generic channels would
// share one control.
constexpr ChannelMove kModel3[] = {
    {"STICK_1_UP", "STICK_0_BACKWARD"},
    {"STICK_1_DOWN", "STICK_0_FORWARD"},
    {"STICK_1_LEFT", "STICK_1_BACKWARD"},
    {"STICK_1_RIGHT", "STICK_1_FORWARD"},
    {"STICK_0_FORWARD", "BUTTON_4"},
    {"STICK_1_FORWARD", "BUTTON_5"},
    {"BUTTON_6", "BUTTON_9"},
    {"BUTTON_0", "BUTTON_2"},
    {"BUTTON_2", "BUTTON_3"},
    {"BUTTON_9", "BUTTON_11"},
    {"BUTTON_3", "BUTTON_0"},
    {"BUTTON_4", "BUTTON_6"},
    {"BUTTON_5", "BUTTON_7"},
    {"BUTTON_7", "BUTTON_8"},
    {"BUTTON_8", "BUTTON_10"},
};
// STICK_0_FORWARD is both a target and a source here. CAM_RIGHT, bound to STICK_1_RIGHT in its
// row, ends on STICK_0_FORWARD, while LOCK_TARGET, bound to STICK_0_FORWARD in its row, ends on
// BUTTON_6.
constexpr ChannelMove kModel4[] = {
    {"STICK_1_UP", "STICK_1_BACKWARD"},
    {"STICK_1_DOWN", "STICK_1_FORWARD"},
    {"STICK_1_LEFT", "STICK_0_BACKWARD"},
    {"STICK_1_RIGHT", "STICK_0_FORWARD"},
    {"STICK_0_FORWARD", "BUTTON_6"},
    {"STICK_1_FORWARD", "BUTTON_7"},
    {"BUTTON_6", "BUTTON_9"},
    {"BUTTON_0", "BUTTON_1"},
    {"BUTTON_2", "BUTTON_0"},
    {"BUTTON_9", "BUTTON_11"},
    {"BUTTON_1", "BUTTON_2"},
    {"BUTTON_7", "BUTTON_8"},
    {"BUTTON_8", "BUTTON_10"},
};
// BUTTON_6 leaves the joystick for a key. Among the rows just PAUSE_TOGGLE uses that joystick
// button, so its line for this model reads "KEYBOARD" "ESC", as in the keyboard text.
constexpr ChannelMove kModel5[] = {
    {"STICK_1_UP", "SLIDER_0_BACKWARD"},
    {"STICK_1_DOWN", "SLIDER_0_FORWARD"},
    {"STICK_1_LEFT", "STICK_1_BACKWARD"},
    {"STICK_1_RIGHT", "STICK_1_FORWARD"},
    {"STICK_0_FORWARD", "BUTTON_9"},
    {"STICK_1_FORWARD", "BUTTON_10"},
    {"BUTTON_6", "KEYBOARD ESC"},
    {"BUTTON_2", "BUTTON_3"},
    {"BUTTON_9", "BUTTON_2"},
    {"BUTTON_3", "BUTTON_4"},
    {"BUTTON_4", "BUTTON_5"},
    {"BUTTON_5", "BUTTON_6"},
};
// Differs from kModel4 in the first four moves alone: up and down go to STICK_0 and left and right
// to STICK_1, the other way round from there. The remaining moves match entry for entry.
constexpr ChannelMove kModel6[] = {
    {"STICK_1_UP", "STICK_0_BACKWARD"},
    {"STICK_1_DOWN", "STICK_0_FORWARD"},
    {"STICK_1_LEFT", "STICK_1_BACKWARD"},
    {"STICK_1_RIGHT", "STICK_1_FORWARD"},
    {"STICK_0_FORWARD", "BUTTON_6"},
    {"STICK_1_FORWARD", "BUTTON_7"},
    {"BUTTON_6", "BUTTON_9"},
    {"BUTTON_0", "BUTTON_1"},
    {"BUTTON_2", "BUTTON_0"},
    {"BUTTON_9", "BUTTON_11"},
    {"BUTTON_1", "BUTTON_2"},
    {"BUTTON_7", "BUTTON_8"},
    {"BUTTON_8", "BUTTON_10"},
};

// Takes the table as a reference to an array, so N comes from the initialiser and the count cannot
// drift from the entries when a move is added or removed.
template <size_t N>
constexpr ModelText Model(const ChannelMove (&moves)[N]) {
    return {moves, int32_t(N)};
}

// Indexed by text - kTextJoystickModel1, so the order must follow the enum in binding_texts.h:
// text 3 is index 0 and text 8 is index 5.
constexpr ModelText kModels[6] = {Model(kModel1), Model(kModel2), Model(kModel3),
                                  Model(kModel4), Model(kModel5), Model(kModel6)};

// Cuts the text at each blank. "KEYBOARD Z" has 10 characters: the first piece covers 0 to 7, the
// second starts at 9, and then start is 11 and the loop ends. An empty text gives no tokens.
std::vector<std::string> SplitTokens(const std::string& text) {
    std::vector<std::string> tokens;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        // The last word has no blank after it and runs to the end of the text. Without this line
        // end + 1 would wrap from npos to 0 and the loop would start over without end.
        if (end == std::string::npos) end = text.size();
        // Two blanks in a row would add an empty token here, and BuildText would write it as an
        // empty pair of quotes, so the rows have to keep to one blank between words.
        tokens.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return tokens;
}

// The generic joystick's tokens with the model's moves applied to the joystick's channels.
std::vector<std::string> MoveTokens(const std::vector<std::string>& tokens, const ModelText& model) {
    std::vector<std::string> out;
    for (size_t i = 0; i < tokens.size(); ++i) {
        // Copied before it is looked at, so that OR, AND, TOGGLE and bindings of another device
        // pass through unchanged. A copied JOYSTICK may still be replaced below.
        out.push_back(tokens[i]);
        // The word after JOYSTICK is its channel, and the ++i below consumes it. The second test
        // guards that step: a JOYSTICK at the very end is copied, and nothing is read past the
        // list.
        if (tokens[i] != "JOYSTICK" || i + 1 == tokens.size()) continue;
        const std::string& channel = tokens[++i];
        // The result goes into a copy while the comparison stays on the generic name, which keeps
        // moves from chaining. For model 4 BUTTON_0 becomes BUTTON_1, and the later entry for
        // BUTTON_1 leaves it there.
        std::string moved = channel;
        for (int32_t m = 0; m < model.count; ++m)
            if (channel == model.moves[m].from) moved = model.moves[m].to;
        // A move that names a device of its own replaces the joystick.
        size_t blank = moved.find(' ');
        if (blank != std::string::npos) {
            // The last element of out is the JOYSTICK copied above. For "KEYBOARD ESC" the blank
            // is at 8, so KEYBOARD takes its place and ESC is left as the channel.
            out.back() = moved.substr(0, blank);
            moved = moved.substr(blank + 1);
        }
        out.push_back(moved);
    }
    return out;
}

// Writes one line per action in index order. For text 0 the line of action 0 is SetAction =
// "FORWARD" "KEYBOARD" "Z". The text number has to be in range already, since it indexes kModels
// without a check.
std::string BuildText(int32_t text) {
    // Texts 3 to 8 are the models. They start from the joystick column, as text 2 does, and then
    // have their channels moved.
    bool model = text >= kTextJoystickModel1;
    std::string out = "[DefaultConfig] \r\n";
    for (int32_t action = 0; action < PL_ACTION_COUNT; ++action) {
        const BindingRow& row = kRows[action];
        std::vector<std::string> tokens = SplitTokens(text == kTextKeyboardMouse ? row.keyboard
                                                      : text == kTextPad         ? row.pad
                                                                                 : row.joystick);
        if (model) tokens = MoveTokens(tokens, kModels[text - kTextJoystickModel1]);
        // The model texts have no blanks round the equals sign and the other three do, so whatever
        // reads them has to accept both forms.
        out += model ? "SetAction=" : "SetAction = ";
        // The loop keeps action within the table, so the short name is not null here; appending a
        // null pointer to a std::string would be undefined.
        out += std::string("\"") + ActionShortName(action) + '"';
        for (const std::string& token : tokens)
            out += " \"" + token + '"';
        // The blank stands after the last closing quote and so belongs to no token.
        out += " \r\n";
    }
    return out;
}

}  // namespace

// Several products may share a text. Row 0 has to keep the generic joystick text, because
// ReadBuiltInText falls back to that row. Rows and texts are different numbers: row 2 uses text 3.
const KnownController kKnownControllers[kKnownControllerCount] = {
    {0x045E, 0x0202, kTextJoystick},       {0x045E, 0x0289, kTextJoystick},
    {0x0925, 0x1688, kTextJoystickModel1}, {0x044F, 0xB311, kTextJoystickModel2},
    {0x044F, 0xB303, kTextJoystickModel2}, {0x044F, 0xB307, kTextJoystickModel2},
    {0x0B43, 0x0001, kTextJoystickModel3}, {0x046D, 0xC218, kTextJoystickModel4},
    {0x046D, 0xC219, kTextJoystickModel4}, {0x046D, 0xC216, kTextJoystickModel4},
    {0x046D, 0xC211, kTextJoystickModel5}, {0x06A3, 0x040B, kTextJoystickModel6},
};

// The pointer belongs to the static strings: callers do not free it, and it stays good until the
// program ends.
const char* BuiltInBindingText(int32_t text, uint32_t& size) {
    // A local static is initialised once, on the first call, even if several threads arrive
    // together. The array inside the lambda is static too, so the pointer to its first element
    // outlives the lambda.
    static const std::string* const texts = [] {
        static std::string built[kBuiltInTextCount];
        for (int32_t i = 0; i < kBuiltInTextCount; ++i)
            built[i] = BuildText(i);
        return built;
    }();
    // Tested after the texts are built but before they are indexed. An index below 0, or 9 and
    // above, gives null and a size of 0.
    if (text < 0 || text >= kBuiltInTextCount) {
        size = 0;
        return nullptr;
    }
    // Counts the characters of the text without the zero that c_str() puts after them.
    size = uint32_t(texts[text].size());
    return texts[text].c_str();
}
