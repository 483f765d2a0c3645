// The definition tree: children in the order they were added, a tag looked up without regard to case
// (the first match), and the dump the tree is compared by.
#include "engine/ai/world_definition.h"

#include <gtest/gtest.h>

namespace {
namespace world_definition {

TEST(AiWorldDefinition, ChildrenKeepTheirOrderAndATagIsFoundWithoutCaseFirstMatchFirst) {
    Kaim::CWorldDefinition root;
    root.SetTag("Level");
    root.AddChildWithText("OneMeter", "1.0");
    Kaim::CWorldDefinition& service = root.AddChild("Service");
    service.SetName("Fissure");
    service.AddChild("Modifiers_IGoTo").AddChildWithText("default", "GotoModifier");
    service.AddChildWithText("Modifiers_IRefineGoal", "first");
    service.AddChildWithText("Modifiers_IRefineGoal", "second");
    root.AddChildWithText("Empty", "");
    ASSERT_EQ(root.ChildCount(), 3u);
    EXPECT_EQ(root.Child(1), &service);
    EXPECT_EQ(root.Child(3), nullptr);
    EXPECT_EQ(root.FindChild("onemeter")->Text(), "1.0");
    EXPECT_EQ(service.FindChild("Modifiers_IGoto"), service.Child(0));
    EXPECT_EQ(service.FindChild("MODIFIERS_IREFINEGOAL")->Text(), "first");
    EXPECT_EQ(root.FindChild("Missing"), nullptr);
    EXPECT_EQ(root.Dump(),
              "Level |  | \n"
              "  OneMeter |  | 1.0\n"
              "  Service | Fissure | \n"
              "    Modifiers_IGoTo |  | \n"
              "      default |  | GotoModifier\n"
              "    Modifiers_IRefineGoal |  | first\n"
              "    Modifiers_IRefineGoal |  | second\n"
              "  Empty |  | \n");
}

}  // namespace world_definition
}  // namespace
