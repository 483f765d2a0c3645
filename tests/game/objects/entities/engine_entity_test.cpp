// The engine entity placeholders and the four engine-id rows they claim.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game/objects/engine/engine_entity.h"
#include "game/objects/engine_id_slots.h"
#include "tests/support/json_tree.h"

namespace zorva::test {
namespace {

// The slot table is global, so it is reset on both sides of a test; otherwise a row claimed in one
// test could show up in the next.
class EngineEntityTest : public ::testing::Test {
  protected:
    EngineEntityTest() { ResetEngineIdSlots(); }
    ~EngineEntityTest() override { ResetEngineIdSlots(); }

    // Load is what claims the row. The JSON tree lasts only for this call, and the caller owns the
    // returned placeholder, whose destruction matters to the tests.
    static std::unique_ptr<CEngineEntity> Placeholder(const std::string& children) {
        JsonTree tree(RootJson(children));
        auto e = std::make_unique<CEngineEntity>();
        e->Load(nullptr, tree.Root());
        return e;
    }
};

TEST_F(EngineEntityTest, OnlyIdsZeroToThreeClaimARowAndTheOthersStandForThemselves) {
    // Both ids lie just outside the valid range 0 to 3, one on each side.
    for (const char* id : {"4", "-1"}) {
        auto e = Placeholder(std::string(R"({"name": "EngineId", "type": "SINT32", "value": )") + id + "}");
        for (const EngineIdSlot& slot : g_EngineIdSlots)
            EXPECT_EQ(slot.entity, nullptr) << id;
        EXPECT_EQ(ResolveEngineIdTarget(e.get()), e.get()) << id;
    }
    auto none = Placeholder("");
    // An absent key gives -1, the same as an explicit id without a row.
    EXPECT_EQ(none->engineId, -1);
    EXPECT_EQ(ResolveEngineIdTarget(nullptr), nullptr);
}

TEST_F(EngineEntityTest, AClaimedRowResolvesToItsBoundTargetAndDestructionEmptiesItEvenWhenTakenOver) {
    auto first = Placeholder(R"({"name": "EngineId", "type": "SINT32", "value": 2})");
    EXPECT_EQ(g_EngineIdSlots[2].entity, first.get());
    // Owning a row changes the answer: an unbound row gives null, whereas a placeholder without a
    // row gives itself.
    EXPECT_EQ(ResolveEngineIdTarget(first.get()), nullptr) << "a row pointing at nothing";
    CEntity aimed;
    BindEngineSlot(&aimed, 2);
    EXPECT_EQ(ResolveEngineIdTarget(first.get()), &aimed);
    BindEngineSlot(&aimed, 7);  // no such row: nothing changes
    BindEngineSlot(nullptr, 2);
    EXPECT_EQ(ResolveEngineIdTarget(first.get()), nullptr);

    auto second = Placeholder(R"({"name": "EngineId", "type": "SINT32", "value": 2})");
    EXPECT_EQ(g_EngineIdSlots[2].entity, second.get()) << "the later placeholder takes the row over";
    // Having lost its row, the first placeholder resolves to itself, although its engine id is
    // still 2.
    EXPECT_EQ(ResolveEngineIdTarget(first.get()), first.get());
    BindEngineSlot(&aimed, 2);
    first.reset();
    EXPECT_EQ(g_EngineIdSlots[2].entity, nullptr) << "the first one's end empties the row it lost";
    EXPECT_EQ(g_EngineIdSlots[2].target.value, nullptr);
    // The target bound just before is wiped with the row, so the second placeholder now stands for
    // itself.
    EXPECT_EQ(ResolveEngineIdTarget(second.get()), second.get());
}

}  // namespace
}  // namespace zorva::test
