// Audio records in real banks: the registered "AudioController" table makes controllers in the bank's
// arena, a child bank's controller finds its parent in the parent bank, and the game data's
// "AudioRoutings" are read, resolved through the kind-1685 list and released with the data.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game/audio/audio_bank_types.h"
#include "game/audio/mixing/audio_controller.h"
#include "game/audio/mixing/audio_reverb_preset.h"
#include "game/objects/registry/object_banks.h"
#include "game/resources/global_game_data.h"
#include "tests/game/resources/record_fixture.h"

namespace recordtest {
namespace {

// Builds one controller item as JSON. A parent of 0 means no parent, and the name is "C" plus the
// id, so Controller(1, 0, 0, -6.0f) is named C1 and has its volume written as -6.000000.
std::string Controller(int n, int group, uint64_t parent, float volume) {
    return R"({"children": [{"name": "__Hc", "type": "UINT64", "value": )" + std::to_string(n) +
           R"(}, {"name": "__Name", "type": "STRING", "value": "C)" + std::to_string(n) +
           R"("}, {"name": "Group", "type": "SINT32", "value": )" + std::to_string(group) +
           R"(}, {"name": "Parent", "type": "UINT64", "value": )" + std::to_string(parent) +
           R"(}, {"name": "Volume", "type": "FLOAT", "value": )" + std::to_string(volume) + "}]}";
}

// Wraps the items in a table as the record loader expects it. The text goes straight into a JSON
// array, so a caller with several items must put the commas between them.
std::string ControllerTable(const std::string& items) {
    return RootJson(
        R"({"name": "AudioController", "type": "Table", "children": [{"name": "Items", "type": "Item", "array": true, "values": [)" +
        items + "]}]}");
}

// What the bank layer installs for the object model: the bank's own arena and lists.
class ArenaBanks final : public CObjectBanks {
  public:
    // Installs itself for as long as it lives. There is one global slot, so two of these must not
    // overlap.
    ArenaBanks() { SetObjectBanks(this); }
    ~ArenaBanks() override { SetObjectBanks(nullptr); }
    // The qualified call reaches the bank's own lookup; an unqualified one would call this
    // override again without end.
    void* FindKindObject(const CResourceBank* bank, uint32_t kind, uint64_t id) override {
        return CResourceBank::FindKindObject(bank, kind, id);
    }
    void* ArenaAlloc(CResourceBank* bank, size_t bytes) override { return bank->ArenaAlloc(bytes); }
};

class AudioBankRecordsTest : public RecordTest {
  protected:
    void SetUp() override {
        RecordTest::SetUp();
        InstallAudioRecordBankTypes();  // before the banks make their tables
        parent_ = std::make_unique<TestBank>("MAIN");
        child_ = std::make_unique<TestBank>("CLUSTER");
        child_->SetParent(&parent_->bank);
    }
    void TearDown() override {
        // The child goes first because its controllers may hold pointers to controllers of the
        // parent bank. Both tables are emptied while the banks, whose arenas hold the controllers,
        // still exist; the types are removed last.
        for (TestBank* bank : {child_.get(), parent_.get()}) {
            CResourceTypeTable& table = Table(*bank);
            table.Deinit(&bank->bank, 0, UINT64_MAX);
            table.Destroy(&bank->bank, 0, UINT64_MAX);
        }
        child_.reset();
        parent_.reset();
        RemoveAudioRecordBankTypes();
        RecordTest::TearDown();
    }
    static CResourceTypeTable& Table(TestBank& bank) {
        return bank.bank.Table(size_t(TypeTableIndex("AudioController")));
    }
    // Loads the whole id range of the tree; -1 is the result these tests expect of a complete
    // load.
    void Load(TestBank& bank, const Tree& tree) {
        EXPECT_EQ(Table(bank).Load(&bank.bank, tree.Root(), 0, UINT64_MAX), -1);
    }
    // As a member it is installed before SetUp runs and taken out after TearDown, so it covers the
    // whole life of both banks.
    ArenaBanks arenas_;
    std::unique_ptr<TestBank> parent_, child_;
};

TEST_F(AudioBankRecordsTest, AChildBanksControllerResolvesItsParentInTheParentBank) {
    const Tree main(ControllerTable(Controller(1, 0, 0, -6.0f)));
    // Controller 2 names a parent that is only in the other bank, and controller 3 names id 99,
    // which is in neither.
    const Tree cluster(ControllerTable(Controller(2, 5, 1, 0.0f) + ", " + Controller(3, 5, 99, 0.0f)));
    Load(*parent_, main);
    Load(*child_, cluster);
    Table(*parent_).Init(&parent_->bank, 0, UINT64_MAX);
    Table(*child_).Init(&child_->bank, 0, UINT64_MAX);
    auto* master = dynamic_cast<CAudioController*>(Table(*parent_).Find(1));
    auto* sfx = dynamic_cast<CAudioController*>(Table(*child_).Find(2));
    auto* orphan = dynamic_cast<CAudioController*>(Table(*child_).Find(3));
    ASSERT_NE(master, nullptr);
    ASSERT_NE(sfx, nullptr);
    ASSERT_NE(orphan, nullptr);
    EXPECT_EQ(sfx->group.value, 5);
    EXPECT_EQ(sfx->ParentController(), master);
    EXPECT_EQ(orphan->ParentController(), nullptr);
    EXPECT_EQ(master->ParentController(), nullptr) << "id 0";
    float gain = 1.0f, pitch = 1.0f;
    // The child's own 0 dB is a factor of 1 and the parent's -6 dB is 10^(-6/20) = 0.501187, so
    // the expected gain shows that the parent's volume is multiplied in.
    sfx->ComputeGainAndPitch(gain, pitch);
    EXPECT_NEAR(gain, 0.501187f, 1e-5f);
    // Deinit drops the link but leaves the controller in the arena until Destroy, so sfx can still
    // be read here. TearDown runs Deinit on this table a second time.
    Table(*child_).Deinit(&child_->bank, 0, UINT64_MAX);
    EXPECT_EQ(sfx->parent.id, 0u);
    EXPECT_EQ(sfx->parent.resolved, nullptr);
}

TEST_F(AudioBankRecordsTest, TheGameDataReadsItsAudioRoutings) {
    int routingObject = 0;
    // 0x77 is the 119 that the first routing names. The object is put in the parent bank only,
    // while the data is read and resolved with the child bank.
    parent_->SetKind(kAudioRoutingKind, {0x77}, {&routingObject});
    const Tree data(RootJson(
        R"({"name": "AudioRoutings", "type": "Routing", "array": true, "values": [
            {"children": [{"name": "OutputType", "type": "SINT32", "value": 1}, {"name": "Routing", "type": "Ref", "array": true, "values": [
                {"children": [{"name": "rsc", "type": "UINT64", "value": 119}, {"name": "rscType", "type": "UINT32", "value": 1685}]}]}]},
            {"children": [{"name": "OutputType", "type": "SINT32", "value": 3}, {"name": "Routing", "type": "Ref", "array": true, "values": [
                {"children": [{"name": "rsc", "type": "UINT64", "value": 5}, {"name": "rscType", "type": "UINT32", "value": 1685}]}]}]}]})"));
    GameData gameData;
    gameData.Read(&child_->bank, data.Root());
    CAudioRoutingSet& set = AudioRoutings();
    ASSERT_EQ(set.routings.count, 2u);
    EXPECT_EQ(set.routings.elements[0].outputType.value, 1);
    EXPECT_EQ(set.routings.elements[1].outputType.value, 3);
    // Reading keeps only ids; the pointers are filled in by this separate step. Id 5 is in no
    // list, so the second routing stays null.
    set.Resolve(&child_->bank);
    EXPECT_EQ(set.routings.elements[0].routing.resolved, &routingObject) << "found in the parent bank";
    EXPECT_EQ(set.routings.elements[1].routing.resolved, nullptr);
    // The set is shared and the reference stays usable after the clear, which leaves it empty for
    // whoever reads it next.
    gameData.Clear();
    EXPECT_EQ(set.routings.count, 0u);
}

}  // namespace
}  // namespace recordtest
