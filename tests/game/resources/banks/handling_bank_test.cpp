// Held-object handlers and movements in real banks: the tables build the kind each item's Type names,
// bind ids in the bank and then in its parent, leave ids of items that made no object null, and clear
// every binding when the bank unbinds its tables.
#include <cstdint>
#include <cstdio>
#include <string>

#include "game/core/object_bank_types.h"
#include "game/hero/handled/handling_records.h"
#include "game/resources/banks/type_table.h"
#include "tests/game/hero/handled/handled_json.h"
#include "tests/game/resources/banks/bank_fixture.h"
#include "tests/game/resources/record_fixture.h"

namespace banktest {
namespace {

using zorva::test::handled::Float;
using zorva::test::handled::Int;
using zorva::test::handled::Node;
using zorva::test::handled::Switch;
using zorva::test::handled::Text;
using zorva::test::handled::Variant;
using zorva::test::handled::Word;

constexpr uint64_t kParentSwing = 0x4D4F560000000001;  // in the parent bank
constexpr uint64_t kChildSwing = 0x4D4F560000000002;
constexpr uint64_t kOddMovement = 0x4D4F560000000006;  // Type 6: no object
constexpr uint64_t kKeep = 0x4D4F560000000011;
constexpr uint64_t kSteer = 0x4D4F560000000012;
constexpr uint64_t kBlow = 0x4D4F560000000014;
constexpr uint64_t kHandlerId = 0x48444C5200000001;

// Writes a 64-bit id as a quoted hex string, not a JSON number: Id("Root", kOddMovement) gives the
// value "0x4D4F560000000006". The text needs 19 bytes with its terminator, so the 24-byte buffer
// has room. The cast makes the argument match %llX on platforms where uint64_t is unsigned long.
// The name is pasted in unescaped.
std::string Id(const std::string& name, uint64_t id) {
    char hex[24];
    std::snprintf(hex, sizeof(hex), "0x%016llX", static_cast<unsigned long long>(id));
    return R"({"name": ")" + name + R"(", "type": "UINT64", "value": ")" + hex + R"("})";
}
// The array form of Id. The quotes are part of the format here, so an entry takes 21 of the 24
// bytes. An empty list still gives valid JSON, with "values": [].
std::string Ids(const std::string& name, std::initializer_list<uint64_t> ids) {
    std::string list;
    for (uint64_t id : ids) {
        char hex[24];
        std::snprintf(hex, sizeof(hex), "\"0x%016llX\"", static_cast<unsigned long long>(id));
        // The separator goes in front of every id but the first. One side of the + has to be a
        // std::string, because two C strings can't be added.
        list += (list.empty() ? "" : ", ") + std::string(hex);
    }
    return R"({"name": ")" + name + R"(", "type": "UINT64", "array": true, "values": [)" + list + "]}";
}
// Builds one item, with its id and name ahead of the caller's fields. A comma is written before
// the fields whatever they hold, so they must not be empty and must bring their own commas between
// them.
std::string Record(uint64_t id, const std::string& name, const std::string& fields) {
    return R"({"children": [)" + Id("__Hc", id) + "," + Text("__Name", name) + "," + fields + "]}";
}
// A type table: one array per item, since the elements of one array share their layout.
std::string Table(const std::string& type, std::initializer_list<std::string> items) {
    std::string arrays;
    int n = 0;
    for (const std::string& item : items) {
        // The number goes into both the array's name and its element type, so items with different
        // fields don't share a type name. The first movement of a table is in "Items0" with type
        // "PureDynHandlingMovementItem0", the next in "Items1" with its own type.
        const std::string number = std::to_string(n++);
        arrays += std::string(arrays.empty() ? "" : ", ") + R"({"name": "Items)" + number +
                  R"(", "type": ")" + type + "Item" + number + R"(", "array": true, "values": [)" + item +
                  "]}";
    }
    return R"({"name": ")" + type + R"(", "type": ")" + type + R"(Table", "children": [)" + arrays + "]}";
}
// The tables are pasted in as they come, so a caller with two of them, as for the child bank, puts
// the comma between them itself.
std::string MainTree(const std::string& tables) {
    return R"({"name": "Main", "type": "BankMain", "children": [)" + tables + "]}";
}
// Wraps elements that are already joined by commas. They share one element type, the name plus
// "Item", so they should have the same layout; Table is the helper for items that differ.
std::string Array(const std::string& name, const std::string& items) {
    return R"({"name": ")" + name + R"(", "type": ")" + name + R"(Item", "array": true, "values": [)" +
           items + "]}";
}
// An input switch to the movement `target`, of kind 3.
std::string SwitchTo(uint64_t target) {
    return R"({"children": [)" + Word("Input", 0x21) + "," + Switch("Switch", 3, Id("SwitchTo", target)) +
           "]}";
}

class HandlingBankTest : public BankTest {
  protected:
    void SetUp() override {
        InstallObjectBankTypes();  // before the fixture builds the banks
        BankTest::SetUp();
    }
    // Undoes SetUp in reverse. Unloading takes further steps to finish, so the banks are waited
    // for before the fixture and then the object types go away. The wait is an EXPECT, not an
    // ASSERT, so that the remaining cleanup still runs if it fails.
    void TearDown() override {
        g_ClusterBankManager.UnloadRootBanks();
        EXPECT_TRUE(RunUntil([&] { return g_ClusterBankManager.ActiveCount() == 0; }));
        BankTest::TearDown();
        RemoveObjectBankTypes();
    }

    // Writes both bank files, then loads the parent and after it the child. A failing ASSERT in
    // here returns from this function alone, which is why the test checks parent_ and child_ again
    // before using them.
    void LoadFamily() {
        BankFileBuilder parent;
        WriteBankFile("parent.bnk",
                      parent.Version(VersionRecord(kRequiredBuild, 1.019f, 1))
                          .MainTree(MainTree(Table("PureDynHandlingMovement",
                                                   {Record(kParentSwing, "ParentSwing", Int("Type", 4))})))
                          .FileInfo({})
                          .Build());
        const std::string odd = Record(kOddMovement, "Odd", Int("Type", 6));
        // Two switches that cover different lookups: the first id is held by the parent bank
        // alone, the second belongs to an item of this same bank that produces no object.
        const std::string swing = Record(
            kChildSwing, "ChildSwing",
            Int("Type", 0) + R"(, {"name": "OnInput", "type": "InputSwitch", "array": true, "values": [)" +
                SwitchTo(kParentSwing) + "," + SwitchTo(kOddMovement) + "]}");
        // One movement of each kind that holds switches, each switching to both banks' movements.
        const std::string keep = Record(kKeep, "Keep",
                                        Int("Type", 1) + "," + Word("KeepInput", 0x21) + "," +
                                            Switch("KeepTimeOut", 3, Id("SwitchTo", kParentSwing)) + "," +
                                            Array("OnInput", SwitchTo(kChildSwing)));
        const std::string steer =
            Record(kSteer, "Steer",
                   Int("Type", 2) + "," + Switch("KeepFailure", 3, Id("SwitchTo", kChildSwing)) + "," +
                       Array("OnInput", R"({"children": [)" + Word("ConditionOctan", 0x60) + "," +
                                            Word("Input", 0x21) + "," +
                                            Switch("Switch", 3, Id("SwitchTo", kParentSwing)) + "]}"));
        // The most deeply nested switch: it sits in the OnImpact array of an overload's Desc,
        // inside the blow movement's OnImpactOverloads. The test reaches it through the overload's
        // onImpact pointer.
        const std::string onImpact =
            R"({"children": [)" + Variant("SwitchDesc", 3, Id("SwitchTo", kParentSwing)) + "]}";
        const std::string blow = Record(
            kBlow, "Blow",
            Int("Type", 4) + "," +
                Array("Transitions", R"({"children": [)" + Float("StartRecRatio", 0.2f) + "," +
                                         Float("EndRatio", 0.6f) + "," +
                                         Switch("Default", 3, Id("SwitchTo", kChildSwing)) + "," +
                                         Array("OnInput", SwitchTo(kParentSwing)) + "]}") +
                "," +
                Array("OnImpactOverloads", R"({"children": [)" + Text("HandledObjectType", "Crate") + "," +
                                               Variant("Desc", 1, Array("OnImpact", onImpact)) + "]}"));
        // The handler mixes ids that bind with ids that can't. Root names the item without an
        // object, Action a movement of the child, Supports one from the parent, the empty one and
        // one from the child, and Throws an id that neither file contains.
        const std::string handler = Record(
            kHandlerId, "Crate",
            Node("Moving", Float("LinVelocityFWD", 1.2f)) + "," + Id("Root", kOddMovement) + "," +
                Id("Action", kChildSwing) + "," + Ids("Supports", {kParentSwing, kOddMovement, kChildSwing}) +
                "," + Ids("Throws", {0x4D4F5600000000FF}));
        BankFileBuilder child;
        WriteBankFile(
            "child.bnk",
            child.Version(VersionRecord(kRequiredBuild, 1.019f, 2))
                .MainTree(MainTree(Table("PureDynHandlingMovement", {odd, swing, keep, steer, blow}) + "," +
                                   Table("PureDynHandlingHandler", {handler})))
                .FileInfo({})
                .Build());
        ASSERT_TRUE(g_ClusterBankManager.RequestBankLoad("parent.bnk", 1, nullptr, false));
        ASSERT_TRUE(RunUntil([&] { return Settled(); }));
        parent_ = g_ClusterBankManager.FindBankById(1);
        // The child finds its parent through this owner, so the pointer has to be set before the
        // child is requested, and the parent has to be settled before that.
        owner_.parent = parent_;
        ASSERT_TRUE(g_ClusterBankManager.RequestBankLoad("child.bnk", 2, &owner_, false));
        ASSERT_TRUE(RunUntil([&] { return Settled(); }));
        child_ = g_ClusterBankManager.FindBankById(2);
    }
    // Looks in the table of the given bank. The result has the base type, so the test casts it
    // with dynamic_cast, which gives null for a missing object as well as for one of another
    // class; one null check then covers both.
    CResource* Find(CResourceBank* bank, const char* type, uint64_t id) {
        return bank->Table(TypeTableIndex(type)).Find(id);
    }

    // A member and not a local of LoadFamily, because its address is handed to the child's load
    // request and must stay valid after that function returns, through the unload in TearDown.
    recordtest::ParentOwner owner_;
    CResourceBank* parent_ = nullptr;
    CResourceBank* child_ = nullptr;
};

TEST_F(HandlingBankTest, IdsBindInTheBankThenItsParentAndATypeSixItemMakesNoObject) {
    LoadFamily();
    ASSERT_NE(parent_, nullptr);
    ASSERT_NE(child_, nullptr);
    EXPECT_EQ(Find(child_, "PureDynHandlingMovement", kOddMovement), nullptr);
    // The casts check which class each Type number builds: 4 makes a blow movement and 0 an input
    // movement. Further down, 1 makes a keep movement and 2 an analogic one.
    auto* parentSwing =
        dynamic_cast<CPureDynBlowMovement*>(Find(parent_, "PureDynHandlingMovement", kParentSwing));
    auto* childSwing =
        dynamic_cast<CPureDynInputMovement*>(Find(child_, "PureDynHandlingMovement", kChildSwing));
    auto* handler =
        dynamic_cast<CPureDynHandlingHandler*>(Find(child_, "PureDynHandlingHandler", kHandlerId));
    ASSERT_NE(parentSwing, nullptr);
    ASSERT_NE(childSwing, nullptr);
    ASSERT_NE(handler, nullptr);
    EXPECT_STREQ(handler->name, "Crate");
    EXPECT_FLOAT_EQ(handler->moving.linVelocityFwd, 1.2f);

    // The child's switches: one to the parent's movement, one to the item that made nothing.
    ASSERT_EQ(childSwing->onInput.count, 2);
    EXPECT_EQ(childSwing->onInput.items[0].switchDesc.kind, 3);
    EXPECT_EQ(childSwing->onInput.items[0].switchDesc.target, parentSwing);
    // A switch whose target made no object stays in the array with a null target, so the count is
    // still 2 and the positions match the file.
    EXPECT_EQ(childSwing->onInput.items[1].switchDesc.target, nullptr);

    EXPECT_EQ(handler->root.movement, nullptr);
    EXPECT_EQ(handler->action.movement, childSwing);
    ASSERT_EQ(handler->supports.count, 3);
    EXPECT_EQ(handler->supports.items[0].movement, parentSwing);
    EXPECT_EQ(handler->supports.items[1].movement, nullptr);
    EXPECT_EQ(handler->supports.items[2].movement, childSwing);
    ASSERT_EQ(handler->throws.count, 1);
    EXPECT_EQ(handler->throws.items[0].movement, nullptr);  // no bank holds it

    // The walk passes over the nulls: Action, then the two bound supports.
    handler->cursor = 0;
    // childSwing comes back twice, as the action and as the third support, so the walk doesn't
    // drop duplicates. The null second support is passed over, and the end of the walk is a null
    // result with the cursor at -1.
    EXPECT_EQ(NextHandlerMovement(*handler), childSwing);
    EXPECT_EQ(NextHandlerMovement(*handler), parentSwing);
    EXPECT_EQ(NextHandlerMovement(*handler), childSwing);
    EXPECT_EQ(NextHandlerMovement(*handler), nullptr);
    EXPECT_EQ(handler->cursor, -1);

    // The switches of the other kinds, in the keys each kind reads.
    auto* keep = dynamic_cast<CPureDynKeepMovement*>(Find(child_, "PureDynHandlingMovement", kKeep));
    auto* steer = dynamic_cast<CPureDynAnalogicMovement*>(Find(child_, "PureDynHandlingMovement", kSteer));
    auto* blow = dynamic_cast<CPureDynBlowMovement*>(Find(child_, "PureDynHandlingMovement", kBlow));
    ASSERT_NE(keep, nullptr);
    ASSERT_NE(steer, nullptr);
    ASSERT_NE(blow, nullptr);
    EXPECT_EQ(keep->keepInput, 0x21u);
    EXPECT_EQ(keep->keepTimeOut.kind, 3);
    EXPECT_EQ(keep->keepTimeOut.target, parentSwing);
    ASSERT_EQ(keep->onInput.count, 1);
    EXPECT_EQ(keep->onInput.items[0].switchDesc.target, childSwing);
    EXPECT_EQ(steer->keepFailure.target, childSwing);
    ASSERT_EQ(steer->onInput.count, 1);
    EXPECT_EQ(steer->onInput.items[0].conditionOctan, 0x60u);
    EXPECT_EQ(steer->onInput.items[0].switchDesc.target, parentSwing);
    ASSERT_EQ(blow->transitions.count, 1);
    EXPECT_FLOAT_EQ(blow->transitions.items[0].endRatio, 0.6f);
    EXPECT_EQ(blow->transitions.items[0].defaultSwitch.target, childSwing);
    ASSERT_EQ(blow->transitions.items[0].onInput.count, 1);
    EXPECT_EQ(blow->transitions.items[0].onInput.items[0].switchDesc.target, parentSwing);
    ASSERT_EQ(blow->onImpactOverloads.count, 1);
    // The type text "Crate" is held as a number here. The check asks just that it isn't 0 and
    // doesn't pin the value.
    EXPECT_NE(blow->onImpactOverloads.items[0].handledObjectType, 0u);
    // onImpact is a pointer of its own, so it's checked with an ASSERT before the next line reads
    // through it.
    ASSERT_NE(blow->onImpactOverloads.items[0].onImpact, nullptr);
    EXPECT_EQ(blow->onImpactOverloads.items[0].onImpact->target, parentSwing);

    // Unbinding the child's tables clears what binding set; binding again restores it.
    child_->Table(TypeTableIndex("PureDynHandlingHandler")).Deinit(child_, 0, UINT64_MAX);
    // Handlers are unbound before the movements they point to, and bound again after them. The
    // checks that follow still read the handler and movements, so unbinding must clear their
    // pointers without destroying the objects.
    child_->Table(TypeTableIndex("PureDynHandlingMovement")).Deinit(child_, 0, UINT64_MAX);
    EXPECT_EQ(handler->action.movement, nullptr);
    EXPECT_EQ(handler->supports.items[0].movement, nullptr);
    EXPECT_EQ(childSwing->onInput.items[0].switchDesc.target, nullptr);
    EXPECT_EQ(keep->keepTimeOut.target, nullptr);
    EXPECT_EQ(steer->keepFailure.target, nullptr);
    EXPECT_EQ(steer->onInput.items[0].switchDesc.target, nullptr);
    EXPECT_EQ(blow->transitions.items[0].defaultSwitch.target, nullptr);
    EXPECT_EQ(blow->onImpactOverloads.items[0].onImpact->target, nullptr);
    child_->Table(TypeTableIndex("PureDynHandlingMovement")).Init(child_, 0, UINT64_MAX);
    child_->Table(TypeTableIndex("PureDynHandlingHandler")).Init(child_, 0, UINT64_MAX);
    // The parent's tables were left bound, so its movement is at the same address as before.
    // Finding it again depends on the records keeping their ids while the pointers are null.
    EXPECT_EQ(handler->supports.items[0].movement, parentSwing);
    EXPECT_EQ(childSwing->onInput.items[0].switchDesc.target, parentSwing);
}

}  // namespace
}  // namespace banktest
