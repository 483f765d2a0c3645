/*
 * Turns sampled menu actions into one key code per source and frame. Update clears the codes and
 * polls the stick, the buttons and the shortcuts; a poll finds the input held or pressed, and Fire
 * looks its code up in a table. The stick and the buttons go through Track, which holds the delay
 * and repeat rule in currentInput, holdTimer and repeatCount. KeyFor is asked after Update and
 * picks one of the three codes, so a code lasts until the next Update.
 */
#include "game/ui/pad_keys/pad_key_source.h"

#include <cmath>

#include "engine/platform/contract.h"
#include "engine/platform/input/oxdev.h"
#include "engine/platform/math/gameplay_math.h"
#include "game/core/input/input_config.h"

namespace {

constexpr float kStickInner = 0.35f;
constexpr float kStickOuter = 0.9f;
constexpr float kStickScale = 1.8181819f;  // 1 / (0.9 - 0.35)
constexpr float kFirstRepeat = 0.3f;
constexpr float kNextRepeat = 0.1f;

constexpr int32_t kStickActions[4] = {PL_ACTION_FLASH_ANALOG_UP, PL_ACTION_FLASH_ANALOG_DOWN,
                                      PL_ACTION_FLASH_ANALOG_LEFT, PL_ACTION_FLASH_ANALOG_RIGHT};
// Indexed by the direction Direction returns, so entry 0 is "no direction" and up, down, left and
// right follow as 1 to 4.
constexpr uint32_t kStickCodes[5] = {0, 14, 15, 1, 2};

struct ActionCode {
    int32_t action;
    uint32_t code;
};
constexpr ActionCode kButtons[] = {{PL_ACTION_FLASH_UP, 14},   {PL_ACTION_FLASH_LEFT, 1},
                                   {PL_ACTION_FLASH_DOWN, 15}, {PL_ACTION_FLASH_RIGHT, 2},
                                   {PL_ACTION_FLASH_4, '4'},   {PL_ACTION_FLASH_6, '6'},
                                   {PL_ACTION_FLASH_X, 'x'},   {PL_ACTION_FLASH_Y, 'y'}};
constexpr ActionCode kShortcuts[] = {
    {PL_ACTION_FLASH_ENTER, 13}, {PL_ACTION_FLASH_BACKSPACE, 8},  {PL_ACTION_FLASH_SPACE, 32},
    {PL_ACTION_FLASH_TAB, 18},   {PL_ACTION_CELLPHONE_TOGGLE, 6}, {PL_ACTION_PAUSE_TOGGLE, 3},
    {PL_ACTION_FLASH_0, '0'},    {PL_ACTION_FLASH_1, '1'},        {PL_ACTION_FLASH_2, '2'},
    {PL_ACTION_FLASH_3, '3'},    {PL_ACTION_FLASH_5, '5'},        {PL_ACTION_FLASH_7, '7'},
    {PL_ACTION_FLASH_8, '8'},    {PL_ACTION_FLASH_9, '9'}};

template <size_t N>
uint32_t CodeOf(const ActionCode (&table)[N], int32_t input) {
    return input >= 0 && static_cast<size_t>(input) < N ? table[input].code : 0;
}

class ActiveInput final : public IPadKeyInput {
  public:
    bool Active() const override { return GetActiveInputConfig() != nullptr; }
    bool Enabled() const override {
        const CInputConfig* config = GetActiveInputConfig();
        return config && (config->flags & CInputConfig::kLive);
    }
    bool IsHeld(int32_t action) const override { return Config().GetAction(action).IsDown(); }
    bool IsPressed(int32_t action) const override { return Config().IsActionPressed(action); }
    float Analog(int32_t action) const override { return oxDevice::GetSample(Config().GetAction(action)); }

  private:
    // Dereferences without a test: the polls ask Active first and return when there is no
    // configuration.
    static const CInputConfig& Config() { return *GetActiveInputConfig(); }
};

}  // namespace

IPadKeyInput& ActivePadKeyInput() {
    static ActiveInput input;
    return input;
}

bool CPadKeySource::RepeatDue(float dt) {
    if (!repeatEnabled) return false;
    const float period = repeatCount < 2 ? kFirstRepeat : kNextRepeat;
    // The timer is tested before dt is added, and what exceeds the period is dropped. With dt
    // 0.125 the timer reads 0.125, 0.25, 0.375 after three polls, and the fourth poll repeats.
    if (holdTimer >= period) {
        ++repeatCount;
        holdTimer = 0.0f;
        return true;
    }
    holdTimer += dt;
    return false;
}

void CPadKeySource::Track(int32_t next, int32_t none, float dt) {
    if (currentInput == none && next == none) return;
    // Any change restarts the delay, release included, so a repeat count above 0 means the present
    // input has already fired.
    if (next != currentInput) {
        holdTimer = 0.0f;
        repeatCount = 0;
    }
    // A first press arrives with currentInput still none and skips this block; it is only stored
    // below and fires on the next poll. An input released after one poll therefore fires nothing,
    // while a change from one input to another lands here and fires at once.
    if (repeatCount == 0 && currentInput != none) {
        if (next == none) {
            currentInput = none;
            return;
        }
        Fire(next);
        holdTimer = 0.0f;
        repeatCount = 1;
        currentInput = next;
        return;
    }
    if (next != none && RepeatDue(dt)) Fire(next);
    currentInput = next;
}

int32_t CPadStickKeySource::Direction() const {
    float value[4];
    for (int i = 0; i < 4; ++i)
        value[i] = input_.Analog(kStickActions[i]);
    const float y = value[0] - value[1];
    const float x = value[3] - value[2];
    const oxDevPolar polar = StickToPolar(x, y, kStickInner, kStickOuter);
    // Written as a negated comparison so that a NaN magnitude also counts as no direction.
    if (!(polar.magnitude > kStickInner)) return 0;
    const float scale = polar.magnitude >= kStickOuter ? 1.0f : (polar.magnitude - kStickInner) * kStickScale;
    if (!(scale > 0.0f)) return 0;
    // Pushed up is ahead (-z), pushed left lies on the side where reference x direction points up.
    const Vec4 planar = {std::cos(polar.angle) * scale, 0.0f, -std::sin(polar.angle) * scale, 0.0f};
    const int sector = ClassifyDirectionSectorDefault(planar, Vec4{0, 0, -1, 0}, Vec4{0, -1, 0, 0});
    return sector >= 1 && sector <= 4 ? sector : 0;
}

void CPadStickKeySource::Poll(float dt) {
    if (!input_.Active()) return;
    Track(Direction(), 0, dt);
}

void CPadStickKeySource::Fire(int32_t input) {
    keyCode = input >= 0 && input <= 4 ? kStickCodes[input] : 0;
}

void CPadButtonKeySource::Poll(float dt) {
    if (!input_.Active()) return;
    // None is -1 here because 0 is a valid table index. A configuration that is not live leaves it
    // at -1, which Track treats as a release.
    int32_t next = -1;
    if (input_.Enabled()) {
        for (int32_t i = 0; i < static_cast<int32_t>(std::size(kButtons)) && next < 0; ++i)
            if (input_.IsHeld(kButtons[i].action)) next = i;
    }
    Track(next, -1, dt);
}

void CPadButtonKeySource::Fire(int32_t input) {
    keyCode = CodeOf(kButtons, input);
}

void CPadShortcutKeySource::Poll(float) {
    if (!input_.Active()) return;
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(kShortcuts)); ++i) {
        // The first match in table order wins, and the rest wait for a press in a later frame.
        if (input_.IsPressed(kShortcuts[i].action)) {
            currentInput = i;
            Fire(i);
            return;
        }
    }
}

void CPadShortcutKeySource::Fire(int32_t input) {
    keyCode = CodeOf(kShortcuts, input);
}

CPadKeySources::CPadKeySources(const IPadKeyInput& input) : stick(input), buttons(input), shortcuts(input) {
    stick.repeatEnabled = true;
    buttons.repeatEnabled = true;
}

void CPadKeySources::Update(float dt) {
    ZORVA_ASSERT_MAIN_THREAD();
    for (CPadKeySource* source : {static_cast<CPadKeySource*>(&stick), static_cast<CPadKeySource*>(&buttons),
                                  static_cast<CPadKeySource*>(&shortcuts)}) {
        source->keyCode = 0;
        source->Poll(dt);
    }
}

uint32_t CPadKeySources::KeyFor(bool takesPrimaryKeys) const {
    if (takesPrimaryKeys && stick.keyCode != 0) return stick.keyCode;
    // Once a stick direction has fired, its count stays at 1 or more until release or change,
    // which holds back the buttons' key even in frames where the stick has no code.
    if (stick.repeatCount < 1 && buttons.keyCode != 0) return buttons.keyCode;
    return shortcuts.keyCode;
}
