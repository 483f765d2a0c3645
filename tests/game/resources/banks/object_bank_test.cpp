// The object model's bank types and bank service on a bank loaded end to end: a "Curve" item becomes a
// curve that evaluates as its keys say, an "AnimGraph" item a reference bound to the bank's animation
// graph, and actors and curves take their memory and their objects from the bank.
#include "game/core/object_bank_types.h"
#include "game/objects/motions/curve.h"
#include "game/objects/registry/object_banks.h"
#include "game/resources/banks/type_table.h"
#include "tests/game/resources/banks/bank_fixture.h"

namespace banktest {
namespace {

// These ids are repeated as hex strings in kMainTree: the first two as the items' __Hc, the third
// as the rsc of FileAnimGraph. Change both places together, or the lookups by id find nothing.
constexpr uint64_t kCurveId = 0x4355525600000001;
constexpr uint64_t kGraphRefId = 0x4752415000000001;
constexpr uint64_t kGraphFileId = 0x4752464C00000001;

// Both references have type 1674, but their ids end in 1 and 2, and the test's FileInfo lists only
// the first, so one binds and the other stays null. PosArray_ holds two keys as position and value
// pairs, (0, 0) and (1, 1), with zero tangents.
const char kMainTree[] = R"({"name": "Main", "type": "BankMain", "children": [
    {"name": "Curve", "type": "CurveTable", "children": [
      {"name": "Items", "type": "CurveItem", "array": true, "values": [
        {"children": [{"name": "__Hc", "type": "UINT64", "value": "0x4355525600000001"},
                      {"name": "__Name", "type": "STRING", "value": "Ramp"},
                      {"name": "MinScale", "type": "FLOAT", "array": true, "values": [0.5, 0.25]},
                      {"name": "MaxScale", "type": "FLOAT", "array": true, "values": [2.0, 4.0]},
                      {"name": "PosArray_", "type": "FLOAT", "array": true, "values": [0, 0, 1, 1]},
                      {"name": "TgtInArray_", "type": "FLOAT", "array": true, "values": [0, 0, 0, 0]},
                      {"name": "TgtOutArray_", "type": "FLOAT", "array": true, "values": [0, 0, 0, 0]}]}]}]},
    {"name": "AnimGraph", "type": "AnimGraphTable", "children": [
      {"name": "Items", "type": "AnimGraphItem", "array": true, "values": [
        {"children": [{"name": "__Hc", "type": "UINT64", "value": "0x4752415000000001"},
                      {"name": "__Name", "type": "STRING", "value": "DoorGraph"},
                      {"name": "FileAnimGraph", "type": "Ref", "array": true, "values": [
                        {"children": [{"name": "rsc", "type": "UINT64", "value": "0x4752464C00000001"},
                                      {"name": "rscType", "type": "UINT32", "value": 1674},
                                      {"name": "rscSubType", "type": "UINT32", "value": 0}]}]},
                      {"name": "FileAnimGraphTransition", "type": "Ref", "array": true, "values": [
                        {"children": [{"name": "rsc", "type": "UINT64", "value": "0x4752464C00000002"},
                                      {"name": "rscType", "type": "UINT32", "value": 1674},
                                      {"name": "rscSubType", "type": "UINT32", "value": 0}]}]}]}]}]}]})";

class ObjectBankTest : public BankTest {
  protected:
    void SetUp() override {
        InstallObjectBankTypes();  // before the fixture builds the banks
        BankTest::SetUp();
    }
    void TearDown() override {
        // The unload needs further steps to finish, so RunUntil drives them until no bank is
        // active. The types are removed last, the reverse of SetUp, because the banks were built
        // with them installed.
        g_ClusterBankManager.UnloadRootBanks();
        EXPECT_TRUE(RunUntil([&] { return g_ClusterBankManager.ActiveCount() == 0; }));
        BankTest::TearDown();
        RemoveObjectBankTypes();
    }
};

TEST_F(ObjectBankTest, BanksBuildCurvesAndBoundAnimationGraphs) {
    BankFileBuilder file;
    // A block without content is enough, since the test compares the graph's id and address only.
    // FileInfo uses the returned number to tie the block to type 1674 and kGraphFileId.
    const uint32_t graph = file.Item(Block("EOF!", {}));
    WriteBankFile("zorva.bnk", file.Version(VersionRecord())
                                   .MainTree(kMainTree)
                                   .FileInfo({{1674, {graph}, {kGraphFileId}}})
                                   .Build());
    ASSERT_TRUE(g_ClusterBankManager.RequestBankLoad("zorva.bnk", 0, nullptr, false));
    ASSERT_TRUE(RunUntil([&] { return Settled(); }));
    CResourceBank& bank = Bank();

    // dynamic_cast passes a null through and also gives null for an item of another class, so one
    // assertion covers both.
    const auto* curve = dynamic_cast<const CCurve*>(bank.Table(TypeTableIndex("Curve")).Find(kCurveId));
    ASSERT_NE(curve, nullptr);
    EXPECT_STREQ(curve->name, "Ramp");
    EXPECT_EQ(curve->maxScale[1], 4.0f);
    // Halfway between the keys, with equal tangents, symmetry gives 0.5. At 2, past the last key,
    // the last value 1 holds.
    EXPECT_NEAR(curve->EvaluateAt(0.5f), 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ(curve->EvaluateAt(2.0f), 1.0f);
    // 5 lies halfway through 0 to 10, the curve maps 0.5 to 0.5, and 100 + 0.5 * 100 gives 150.
    EXPECT_FLOAT_EQ(curve->MapValue(5.0f, 0.0f, 10.0f, 100.0f, 200.0f), 150.0f);

    const auto* graphRef =
        dynamic_cast<const CAnimGraphRef*>(bank.Table(TypeTableIndex("AnimGraph")).Find(kGraphRefId));
    ASSERT_NE(graphRef, nullptr);
    EXPECT_EQ(graphRef->graphId, kGraphFileId);
    ASSERT_NE(graphRef->graph, nullptr);
    // Binding must yield the very object a direct lookup returns, not a second copy.
    EXPECT_EQ(graphRef->graph, CResourceBank::FindKindObject(&bank, kKindAnimGraph, kGraphFileId));
    EXPECT_EQ(graphRef->transition, nullptr);  // no graph of that id in the bank

    // The bank service the object model's data classes use.
    EXPECT_EQ(ObjectBanks().FindKindObject(&bank, kKindAnimGraph, kGraphFileId), graphRef->graph);
    EXPECT_NE(ObjectBanks().ArenaAlloc(&bank, 48), nullptr);
    // With no bank to take memory from, the result is null.
    EXPECT_EQ(ObjectBanks().ArenaAlloc(nullptr, 48), nullptr);
}

}  // namespace
}  // namespace banktest
