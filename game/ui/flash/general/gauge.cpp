/*
 * Keeps a gauge's value in step with its movie clip. Commands from the movie only set the arrow
 * and drag flags; UpdateGauge then turns these, the mouse wheel and the pointer into new values
 * each frame, and all of them pass through SetGaugeValue, which clamps and draws. ShowGauge must
 * have measured the clip before a drag can be mapped to a value.
 */
#include "game/ui/flash/general/gauge.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/flash/oxcflash.h"
#include "engine/flash/player/clips.h"
#include "engine/flash/player/player.h"
#include "engine/platform/contract.h"
#include "engine/platform/input/oxdev.h"
#include "game/ui/flash/flash_manager.h"

namespace {

// Packs four characters with the first in the top byte: "arwl" becomes 0x6172776C.
constexpr uint32_t Command4(const char (&code)[5]) {
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 |
           uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3]));
}

const oxDevChannel* Channel(const oxDevice* device, const char* name) {
    if (!device) return nullptr;
    const int32_t index = oxDevFindChannelByName(device, name);
    return index >= 0 && index < device->channelCount ? &device->channels[index] : nullptr;
}

}  // namespace

void CFlashGauge::SetGaugeValue(float x) {
    const float before = value;
    // With a maximum below the minimum the upper bound becomes the minimum, which keeps
    // std::clamp's bounds in order.
    value = std::clamp(x, minimum, std::max(minimum, maximum));
    flash::PlayerHandle player = movie ? movie->player : nullptr;
    if (!player) return;
    const float range = maximum - minimum;
    const float ratio = range > 0.0f ? std::clamp((value - minimum) / range, 0.0f, 1.0f) : 0.0f;
    // Over 0 to 10 with 9 steps, a value of 5 gives floor(4.5) = 4: the variable gets 5 and the
    // clip goes to frame 4.
    const int32_t level = int32_t(std::floor(steps * ratio));
    if (levelVariable) flash::Player::SetVariableInt(player, levelVariable, level + 1);
    flash::ClipRef clip;
    // A hidden gauge still takes the value and sets the variable, but moves no frame and raises
    // neither flag.
    if (gaugeClip && flash::Player::FindTarget(player, gaugeClip, &clip) && shown) {
        if (value != before)
            edited = true;
        else
            unchanged = true;
        flash::Player::GotoFrame(player, gaugeClip, uint16_t(std::clamp(level, 0, 0xFFFF)), false);
    }
}

void CFlashGauge::UpdateGauge(float seconds) {
    ZORVA_ASSERT_MAIN_THREAD();
    const oxDevice* mouse = oxDevFindDeviceByType(1);
    const oxDevChannel* wheelUp = Channel(mouse, "WHEEL_UP");
    const oxDevChannel* wheelDown = Channel(mouse, "WHEEL_DOWN");
    bool wheelLowers = false, wheelRaises = false;
    if (wheelUp && wheelDown) {
        const bool up = (wheelUp->state & 0x80) != 0, down = (wheelDown->state & 0x80) != 0;
        wheelRaises = orientation == kHorizontal ? down : up;
        wheelLowers = orientation == kHorizontal ? up : down;
    }
    // Units per second: a proportional gauge crosses its whole range in one second of arrow. Over
    // 0 to 10, a 0.02 s frame moves 0.2 by arrow and 1 by wheel.
    const float unit = proportional ? maximum - minimum : arrowRate;
    if (decreasing) SetGaugeValue(value - unit * seconds);
    if (increasing) SetGaugeValue(value + unit * seconds);
    if (wheelLowers) SetGaugeValue(value - 5.0f * unit * seconds);
    if (wheelRaises) SetGaugeValue(value + 5.0f * unit * seconds);
    const oxDevChannel* button = Channel(mouse, "BUTTON_0");
    const bool buttonDown = button && button->IsDown();
    if (dragging) {
        if (buttonDown) {
            const flash::PointerState& pointer = g_oxCFlash.pointer;
            float p = 0.0f;
            // A rectangle without extent leaves p at 0, the minimum, and avoids the division by
            // zero.
            if (orientation == kHorizontal && rect[2] != 0.0f)
                p = (pointer.x - rect[0]) / rect[2];
            else if (orientation == kVertical && rect[3] != 0.0f)
                p = 1.0f - (pointer.y - rect[1]) / rect[3];
            // The factor reaches the maximum before the clip's end: over 0 to 10, p = 0.5 gives
            // 5.3125 and p from about 0.942 is clamped to 10.
            SetGaugeValue(minimum + (maximum - minimum) * 1.0625f * p);
        } else {
            dragging = false;
        }
    }
    // Letting go of the button ends an arrow press. This comes after the steps above, so even a
    // very short press moves the value once.
    if (!buttonDown) decreasing = increasing = false;
}

bool CFlashGauge::OnGaugeCommand(const char* command) {
    if (!command || std::strlen(command) < 4) return false;
    // Only the first four characters count; whatever follows them is ignored.
    const uint32_t id = Command4({command[0], command[1], command[2], command[3], '\0'});
    if (id == Command4("arwl") || id == Command4("arwd")) {
        // While hidden, the command is still reported as handled but starts no movement.
        decreasing = shown;
        increasing = false;
        return true;
    }
    if (id == Command4("arwr") || id == Command4("arwu")) {
        increasing = shown;
        decreasing = false;
        return true;
    }
    if (id == Command4("prga")) {
        dragging = shown;
        return true;
    }
    return false;
}

void CFlashGauge::ShowGauge(bool show) {
    shown = show;
    unchanged = false;
    flash::PlayerHandle player = movie ? movie->player : nullptr;
    flash::ClipRef clip;
    if (!show || !player || !gaugeClip || !flash::Player::FindTarget(player, gaugeClip, &clip)) return;
    clip.clip->GetScreenRect(*clip.player, &rect[0], &rect[1], &rect[2], &rect[3]);
}
