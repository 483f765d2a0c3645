// The commands of moves between places: the stick direction codes at their edges, the buttons by bit,
// which tests each condition code asks for, and the stick as a direction away from the reference.
#include <gtest/gtest.h>

#include <string>

#include "game/vehicles/holdpositions/hold_link_command.h"
#include "game/vehicles/holdpositions/hold_position.h"
#include "tests/support/json_tree.h"

namespace hold_link_command_test {
namespace {

using zorva::test::JsonTree;
using zorva::test::RootJson;

TEST(HoldLinkCommand, StickCodesPassAtTheirEdgesAndUnknownCodesNever) {
    struct Case {
        float x, y;
        int32_t code;
        bool passes;
    } cases[] = {
        {0.0f, 0.6f, 1, true},   {0.0f, 0.5999f, 1, false}, {0.81f, 0.7f, 1, false},  {0.81f, 0.7f, 6, true},
        {0.8f, 0.7f, 1, true},   {0.0f, -0.6f, 2, true},    {-0.6f, 0.0f, 3, true},   {0.6f, 0.8f, 4, true},
        {0.6f, 0.81f, 4, false}, {-0.4f, 0.4f, 5, true},    {-0.39f, 0.4f, 5, false}, {-0.4f, -0.4f, 7, true},
        {0.4f, -0.4f, 8, true},  {0.4f, 0.4f, 8, false},    {0.0f, 0.0f, 0, true},    {5.0f, -5.0f, 0, true},
        {1.0f, 1.0f, 9, false},  {0.0f, 0.0f, -1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PassesStickCommand(c.code, c.x, c.y), c.passes)
            << c.code << " at (" << c.x << ", " << c.y << ")";
    // A stick at rest passes only code 0.
    for (int32_t code = 1; code <= 9; ++code)
        EXPECT_FALSE(PassesStickCommand(code, 0.0f, 0.0f)) << code;
}

TEST(HoldLinkCommand, ButtonsOneToThreeTestTheirBitAndOthersNeverPass) {
    CHoldInput input;
    EXPECT_TRUE(PassesButton(0, input));
    for (int32_t code = 1; code <= 3; ++code) {
        EXPECT_FALSE(PassesButton(code, input)) << code;
        input.buttons[0] = ~(1u << code);
        EXPECT_FALSE(PassesButton(code, input)) << code << " with every other bit";
        input.buttons[0] = 1u << code;
        EXPECT_TRUE(PassesButton(code, input)) << code;
    }
    for (uint32_t& word : input.buttons)
        word = ~0u;
    EXPECT_FALSE(PassesButton(4, input));
    EXPECT_FALSE(PassesButton(-1, input));
}

TEST(HoldLinkCommand, ReadsTheConditionAndItsStickAndButtonFromTheNestedCommand) {
    const JsonTree tree(RootJson(R"({"name": "Command", "type": "Item", "children": [
        {"name": "Command", "type": "Item", "children": [
          {"name": "if", "type": "SINT32", "array": true, "values": [2, 7]},
          {"name": "then", "type": "Item", "children": [
            {"name": "Command", "type": "SINT32", "value": 6}, {"name": "Action", "type": "SINT32", "value": 3}]}]}]})"));
    CHoldLinkCommand command;
    command.Read(tree.Root());
    EXPECT_EQ(command.condition, 2);
    EXPECT_EQ(command.stick, 6);
    EXPECT_EQ(command.button, 3);
    // Without a command: condition 0, the direction toward the target alone.
    const JsonTree bare(RootJson(R"({"name": "LinkTo", "type": "UINT64", "value": "0x1"})"));
    command.Read(bare.Root());
    EXPECT_EQ(command.condition, 0);
    EXPECT_EQ(command.stick, 0);
    EXPECT_EQ(command.button, 0);
}

TEST(HoldLinkCommand, EachConditionAsksForItsOwnTests) {
    CHoldPosition from, to;
    from.position = {-0.4f, 0.4f, 0.2f, 0.0f};
    to.position = {0.4f, 0.4f, 0.2f, 0.0f};
    const Vec4 toward = {1.0f, 0.0f, 0.0f, 0.0f}, aside = {0.6f, 0.8f, 0.0f, 0.0f};
    CHoldInput held;
    held.stickX = 0.7f;
    held.stickY = 0.7f;
    held.buttons[0] = 1u << 2;
    struct Case {
        const char* what;
        CHoldLinkCommand command;
        bool target;
        Vec4 direction;
        bool away;
        bool heldExit;
        bool holds;
    } cases[] = {
        {"0: toward the target", {0, 0, 0}, true, toward, false, false, true},
        {"0: 0.6 along it is not enough", {0, 0, 0}, true, aside, false, false, false},
        {"0: no target", {0, 0, 0}, false, toward, true, false, false},
        {"0: the exit direction still held", {0, 0, 0}, true, toward, false, true, false},
        {"1: toward and the button", {1, 0, 2}, true, toward, false, false, true},
        {"1: toward without the button", {1, 0, 1}, true, toward, false, false, false},
        {"2: stick and button, no target needed", {2, 6, 2}, false, aside, false, true, true},
        {"2: the wrong stick", {2, 3, 2}, false, aside, false, false, false},
        {"3: away, no target needed", {3, 0, 0}, false, aside, true, true, true},
        {"3: not away", {3, 0, 0}, true, toward, false, false, false},
        {"an unknown condition", {4, 0, 0}, true, toward, true, false, false},
    };
    for (const Case& c : cases) {
        g_HoldExitDirectionHeld = c.heldExit ? 1 : 0;
        EXPECT_EQ(CommandHolds(c.command, from, c.target ? &to : nullptr, c.direction, held, c.away), c.holds)
            << c.what;
    }
    // A new place lets go of the held exit direction.
    g_HoldExitDirectionHeld = 1;
    CHoldPosition fresh;
    EXPECT_EQ(g_HoldExitDirectionHeld, 0);
}

TEST(HoldLinkCommand, TheStickIsADirectionAcrossTheOwnerAndAwayFromTheReference) {
    const float reference[2] = {0.0f, 1.0f};
    struct Case {
        Quat rotation;
        float x, y;
        Vec4 direction;
        bool away;
    } cases[] = {
        {kQuatIdentity, 0.0f, 1.0f, {0, 0, 1, 0}, false},
        {kQuatIdentity, 1.0f, 0.0f, {-1, 0, 0, 0}, true},
        {kQuatIdentity, 0.6f, 0.69f, {-0.6f, 0, 0.69f, 0}, true},
        {kQuatIdentity, 0.0f, 0.7f, {0, 0, 0.7f, 0}, false},
        // A quarter turn about y: the owner's first axis is world -z, its third world +x.
        {{0.0f, -0.70710678f, 0.0f, 0.70710678f}, 1.0f, 0.0f, {0, 0, 1, 0}, true},
    };
    for (const Case& c : cases) {
        CHoldInput input;
        input.stickX = c.x;
        input.stickY = c.y;
        float stick[2];
        Vec4 direction;
        EXPECT_EQ(GetStickExitDirection(c.rotation, input, reference, stick, direction), c.away)
            << c.x << "," << c.y;
        EXPECT_EQ(stick[0], c.x);
        EXPECT_EQ(stick[1], c.y);
        EXPECT_NEAR(direction.x, c.direction.x, 1e-5f) << c.x << "," << c.y;
        EXPECT_NEAR(direction.z, c.direction.z, 1e-5f) << c.x << "," << c.y;
        EXPECT_NEAR(direction.y, 0.0f, 1e-5f);
    }
}

}  // namespace
}  // namespace hold_link_command_test
