// The AI world's definition tree against the golden text typed from the configuration's tables, and the
// look-ups the middleware relies on: a tag found without case, the first of a repeated tag.
#include "game/ai/config/ai_world_definition.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "engine/ai/world_definition.h"
#include "support/test_paths.h"

namespace {
namespace ai_world_definition {

using Kaim::CWorldDefinition;

// Read in binary so that line ends arrive unchanged for the exact comparison. A file that cannot
// be opened gives an empty string, which the first test checks for.
std::string Golden() {
    std::ifstream in(zorva::test::SourceDir() + "/tests/data/ai_world_definition.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The named child of that tag; null for none.
const CWorldDefinition* Named(const CWorldDefinition& parent, const std::string& tag,
                              const std::string& name) {
    // Looks at direct children only and compares the tag exactly, unlike FindChild, which ignores
    // case.
    for (size_t i = 0; i < parent.ChildCount(); ++i)
        if (parent.Child(i)->Tag() == tag && parent.Child(i)->Name() == name) return parent.Child(i);
    return nullptr;
}

TEST(AiWorldDefinition, TheDumpEqualsTheGoldenText) {
    CWorldDefinition root;
    BuildAiWorldDefinition(root);
    const std::string golden = Golden();
    ASSERT_FALSE(golden.empty()) << "tests/data/ai_world_definition.txt not found";
    const std::string dump = root.Dump();
    // The whole texts decide the result; the loop below serves only to name the place of a
    // difference.
    if (dump == golden) return;
    // The first line that differs, to say where.
    std::istringstream a(dump), b(golden);
    std::string lineA, lineB;
    for (int line = 1;; ++line) {
        // Both sides are read in every round, and a side that has run out stands as "<end>". If
        // the dump has 3 lines and the golden text 4, round 4 compares "<end>" with the fourth
        // golden line and stops the test there.
        const bool moreA = static_cast<bool>(std::getline(a, lineA));
        const bool moreB = static_cast<bool>(std::getline(b, lineB));
        if (!moreA && !moreB) break;
        ASSERT_EQ(moreA ? lineA : "<end>", moreB ? lineB : "<end>") << "line " << line;
    }
    // Reached when all lines agree but the texts do not, as when only one of them ends in a
    // newline.
    FAIL() << "the dump differs from the golden text";
}

TEST(AiWorldDefinition, TheRootHoldsTheWorldValuesAndTheDatabasesTheirCapitalisedBooleans) {
    CWorldDefinition root;
    BuildAiWorldDefinition(root);
    EXPECT_EQ(root.Tag(), "Level");
    ASSERT_GE(root.ChildCount(), 4u);
    const char* const values[][2] = {
        {"OneMeter", "1.0"}, {"MaxEntity", "768"}, {"MaxTeam", "64"}, {"Tpf", "8"}};
    // The position counts as well as the value: these four must be the root's first children, in
    // this order. Values are compared as text, so "1" would not pass for "1.0".
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(root.Child(i)->Tag(), values[i][0]);
        EXPECT_EQ(root.Child(i)->Text(), values[i][1]);
    }
    const CWorldDefinition* services = root.FindChild("Services");
    ASSERT_NE(services, nullptr);
    const CWorldDefinition* graph = Named(*services, "Service", "HierarchicalGraphManager");
    ASSERT_NE(graph, nullptr);
    const CWorldDefinition* databases = graph->FindChild("Databases");
    ASSERT_NE(databases, nullptr);
    // The comparison is exact, so the capital letter matters here, while ForceRaycast in the
    // entities is written "true".
    EXPECT_EQ(Named(*databases, "Database", "EPDFHUMAN")->FindChild("HandleAIMeshes")->Text(), "True");
    EXPECT_EQ(Named(*databases, "Database", "EPDFFISSURE")->FindChild("HandleAIMeshes")->Text(), "False");
    EXPECT_EQ(Named(*databases, "Database", "EPDFVAMPYRES")->FindChild("ExternalSlotMemory")->Text(), "True");
    // A setting that does not apply is left out of the tree instead of being written as "False".
    EXPECT_EQ(Named(*databases, "Database", "EPDFVAMPYRES")->FindChild("UseDiMeshSplitter"), nullptr);
}

TEST(AiWorldDefinition, TheFissureServiceIsReadWithoutCaseAndByItsFirstGroup) {
    CWorldDefinition root;
    BuildAiWorldDefinition(root);
    const CWorldDefinition* fissure =
        Named(*root.FindChild("Services"), "Service", "FissureHierarchicalPathfinder");
    ASSERT_NE(fissure, nullptr);
    // Asked for with a small t, while the tree holds "Modifiers_IGoTo"; the Tag() check below
    // shows that the stored spelling is kept.
    const CWorldDefinition* move = fissure->FindChild("Modifiers_IGoto");
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->Tag(), "Modifiers_IGoTo");
    ASSERT_NE(move->FindChild("IGoto"), nullptr);
    EXPECT_EQ(move->FindChild("IGoto")->FindChild("Class")->Text(), "CAiFissureGotoModifier");
    // The first refine-goal group is the service's first module group.
    const CWorldDefinition* refine = fissure->FindChild("Modifiers_IRefineGoal");
    size_t first = 0;
    // With 0 as the last position, rfind matches only at the start of the tag, so this skips the
    // plain settings. The loop is sure to end, because the group found above carries the prefix.
    while (fissure->Child(first)->Tag().rfind("Modifiers_", 0) != 0)
        ++first;
    // Compares addresses, not contents: with a repeated tag, FindChild has to return the very
    // first node and not a later one like it.
    EXPECT_EQ(refine, fissure->Child(first));
    const CWorldDefinition* candidate = fissure->FindChild("Modifiers_ISelectPathNodeCandidate");
    ASSERT_NE(candidate, nullptr);
    EXPECT_EQ(candidate->FindChild("default"), nullptr);
    // Together with the check above, this leaves the group a single entry that is not called
    // "default".
    EXPECT_EQ(candidate->ChildCount(), 1u);
    EXPECT_EQ(fissure->FindChild("Modifiers_IDetectGoalChanged"), nullptr);
    EXPECT_EQ(fissure->FindChild("Modifiers_ISteering"), nullptr);
}

TEST(AiWorldDefinition, PassiveDefinitionsNameNoBrainAndTheFastVampireZForcesItsRays) {
    CWorldDefinition root;
    BuildAiWorldDefinition(root);
    const CWorldDefinition* entities = root.FindChild("Entities");
    ASSERT_NE(entities, nullptr);
    // The exact count is asserted first because the last entity is taken by its index, 13, further
    // down.
    ASSERT_EQ(entities->ChildCount(), 14u);
    // The names must match the tree letter for letter, "FreeStimulu" included, since Named
    // compares them exactly.
    for (const char* passive : {"DoorPathObject", "ScenaricPathObject", "PlayAnimPathObject",
                                "PassiveDynamicEntity", "FreeStimulu"}) {
        const CWorldDefinition* entity = Named(*entities, "Entity", passive);
        ASSERT_NE(entity, nullptr) << passive;
        EXPECT_EQ(entity->FindChild("Brain"), nullptr) << passive;
        EXPECT_EQ(entity->FindChild("ActionClass"), nullptr) << passive;
    }
    const CWorldDefinition* fast = entities->Child(13);
    EXPECT_EQ(fast->Name(), "SpeedVampireZAIEntity");
    // Five children make index 4 the last one, so ForceRaycast closes the definition.
    ASSERT_EQ(fast->ChildCount(), 5u);
    EXPECT_EQ(fast->Child(4)->Tag(), "ForceRaycast");
    EXPECT_EQ(fast->Child(4)->Text(), "true");
    // The ordinary vampire has no such leaf at all, so the setting belongs to the fast one alone
    // of the two.
    EXPECT_EQ(Named(*entities, "Entity", "VampireZAIEntity")->FindChild("ForceRaycast"), nullptr);
}

}  // namespace ai_world_definition
}  // namespace
