// The command a move between hold positions waits for: a condition code that says which tests apply (the
// direction toward the target place, a stick direction, a button, or the stick pointing away), with the
// stick direction and button codes the data gives. The tests are pure; the held exit direction is the main
// thread's.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

class CHoldPosition;
class oxXMBNode;

// What the player holds: the stick (x, y) and the buttons, bit n of word n / 32.
struct CHoldInput {
    float stickX = 0.0f;
    float stickY = 0.0f;
    uint32_t buttons[4] = {};
};

// "Command" / "Command" / "if" (the condition code) and its "then" ("Command": the stick direction code,
// "Action": the button code); all 0 when absent.
struct CHoldLinkCommand {
    int32_t condition = 0;
    int32_t stick = 0;
    int32_t button = 0;

    void Read(const oxXMBNode& linkNode);
};

// Direction codes: 0 always; 1 to 4 up, down, left, right (0.6 along it, at most 0.8 across); 5 to 8 the
// diagonals up-left, up-right, down-left, down-right (0.4 along both); any other never.
bool PassesStickCommand(int32_t code, float x, float y);
// Code 0 always; 1 to 3 that button held; any other never.
bool PassesButton(int32_t code, const CHoldInput& input);

// Set by the hero's vehicle code while the player still holds the stick he left a place with: every test
// of the direction toward a place fails meanwhile. Cleared by each new hold position and when the stick
// comes to rest.
extern uint8_t g_HoldExitDirectionHeld;

// The stick as a direction in the world: minus x along the owner placement's first axis plus y along its
// third; true when the stick points away from the 2-D reference direction (their dot product below 0.7).
bool GetStickExitDirection(const Quat& ownerRotation, const CHoldInput& input, const float (&reference)[2],
                           float (&stick)[2], Vec4& direction);

// Whether the command holds for a move from `from` to `to` (null: none) in the direction: 0 the direction
// toward the target place (at least 0.7 along it; never without a target or while the exit direction is
// held), 1 that and the button, 2 the stick direction and the button, 3 the away flag, any other never.
bool CommandHolds(const CHoldLinkCommand& command, const CHoldPosition& from, const CHoldPosition* to,
                  const Vec4& direction, const CHoldInput& input, bool away);
