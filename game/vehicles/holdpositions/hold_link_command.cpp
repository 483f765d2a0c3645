/*
 * Decides whether the player's input asks for a move between hold positions. Read fills a command
 * from a link's data, and CommandHolds picks the tests its condition code calls for: direction
 * toward the target, stick, button or the caller's away flag. GetStickExitDirection turns the
 * stick into a world direction. The held exit direction flag is the one piece of shared state, and
 * while it is set the direction tests fail.
 */
#include "game/vehicles/holdpositions/hold_link_command.h"

#include <cmath>

#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/vehicles/holdpositions/hold_position.h"

uint8_t g_HoldExitDirectionHeld = 0;

namespace {

constexpr float kAlong = 0.6f;
constexpr float kAcross = 0.8f;
constexpr float kDiagonal = 0.4f;
constexpr float kFacing = 0.7f;

}  // namespace

void CHoldLinkCommand::Read(const oxXMBNode& linkNode) {
    *this = CHoldLinkCommand();
    const oxXMBNode outer = linkNode.GetChildByName("Command");
    if (!outer.HasValue()) return;
    const oxXMBNode inner = outer.GetChildByName("Command");
    if (!inner.HasValue()) return;
    // The condition is the first value of its node.
    const oxXMBNode when = inner.GetChildByName("if");
    if (when.IsArray())
        condition = when.GetArraySize() > 0 ? when.GetArrayItem(0).GetInt32() : 0;
    else
        condition = XmbReadInt(inner, "if", 0);
    const oxXMBNode then = inner.GetChildByName("then");
    // The condition read above stays even without a "then". Stick and button are then 0, which
    // pass with any input, so condition 2 would hold at once.
    if (!then.HasValue()) return;
    stick = XmbReadInt(then, "Command", 0);
    button = XmbReadInt(then, "Action", 0);
}

bool PassesStickCommand(int32_t code, float x, float y) {
    switch (code) {
        case 0:
            return true;
        case 1:
            return y >= kAlong && std::fabs(x) <= kAcross;
        case 2:
            return y <= -kAlong && std::fabs(x) <= kAcross;
        case 3:
            return x <= -kAlong && std::fabs(y) <= kAcross;
        case 4:
            return x >= kAlong && std::fabs(y) <= kAcross;
        case 5:
            return y >= kDiagonal && x <= -kDiagonal;
        case 6:
            return y >= kDiagonal && x >= kDiagonal;
        case 7:
            return y <= -kDiagonal && x <= -kDiagonal;
        case 8:
            return y <= -kDiagonal && x >= kDiagonal;
        default:
            return false;
    }
}

bool PassesButton(int32_t code, const CHoldInput& input) {
    if (code == 0) return true;
    if (code < 1 || code > 3) return false;
    // Codes 1 to 3 all fall in word 0: code 2 tests bit 2, mask 4.
    return (input.buttons[code / 32] >> (code % 32)) & 1u;
}

bool GetStickExitDirection(const Quat& ownerRotation, const CHoldInput& input, const float (&reference)[2],
                           float (&stick)[2], Vec4& direction) {
    stick[0] = input.stickX;
    stick[1] = input.stickY;
    const Mat44 axes = Mat44FromQuat(ownerRotation);
    for (int k = 0; k < 4; ++k) {
        const float first = (&axes.r[0].x)[k], third = (&axes.r[2].x)[k];
        (&direction.x)[k] = -input.stickX * first + input.stickY * third;
    }
    // A stick at rest gives 0 and so counts as pointing away. With reference (0, 1), stick (0, 1)
    // gives 1 and does not.
    return stick[0] * reference[0] + stick[1] * reference[1] < kFacing;
}

bool CommandHolds(const CHoldLinkCommand& command, const CHoldPosition& from, const CHoldPosition* to,
                  const Vec4& direction, const CHoldInput& input, bool away) {
    bool towardPlace = false;
    if (to && !g_HoldExitDirectionHeld) {
        const float dx = to->position.x - from.position.x, dy = to->position.y - from.position.y,
                    dz = to->position.z - from.position.z;
        const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
        // Two places at the same point have no direction between them, and dividing by 0 is
        // avoided. `direction` is not normalised: one of length 0.5 reaches at most 0.5 and fails.
        if (length > 0.0f)
            towardPlace = (dx * direction.x + dy * direction.y + dz * direction.z) / length >= kFacing;
    }
    switch (command.condition) {
        case 0:
            return towardPlace;
        case 1:
            return towardPlace && PassesButton(command.button, input);
        case 2:
            return PassesStickCommand(command.stick, input.stickX, input.stickY) &&
                   PassesButton(command.button, input);
        case 3:
            return away;
        default:
            return false;
    }
}
