// Movie variables: the case-folding hash, chains that share the table, a full table, deleting an owner's
// variables, restoring a saved table, and the number-to-text rule.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/flash/actions/variables.h"
#include "tests/engine/flash/flash_fixture.h"

namespace zorva::test {
namespace {

using flash::Variable;
using flash::VariableStore;

class Variables : public ::testing::Test {
  protected:
    void Make(uint32_t size) {
        table_.assign(size, Variable{});
        store.Init(table_.data(), size);
    }
    std::string Text(uint32_t owner, const char* name) {
        char buffer[64];
        return store.GetText(owner, name, buffer, sizeof buffer) ? buffer : "<none>";
    }
    uint32_t IndexOf(const Variable* v) const { return static_cast<uint32_t>(v - table_.data()); }

    std::vector<Variable> table_;
    VariableStore store;
};

TEST_F(Variables, NamesHashByTheirCaseFoldedGroupsOfFour) {
    EXPECT_EQ(VariableStore::Hash(0, "abcd", 512), 65u);  // 0x44434241
    EXPECT_EQ(VariableStore::Hash(0, "ABCD", 512), 65u);
    EXPECT_EQ(VariableStore::Hash(0, "abcde", 512), 134u);
    EXPECT_EQ(VariableStore::Hash(0, "score", 512), 152u);
    EXPECT_EQ(VariableStore::Hash(0, "Score", 512), 152u);
    EXPECT_EQ(VariableStore::Hash(7, "", 512), 0u);
    EXPECT_EQ(VariableStore::Hash(3, "abcd", 512), 68u);  // the owner starts the sum
}

TEST_F(Variables, ScoreAndScoreAreOneVariableOfTheirClip) {
    Make(512);
    store.SetNumber(0, "score", 3.0f);
    store.SetString(0, "Score", "ten");
    EXPECT_EQ(store.Count(), 1);
    Variable* v = store.Find(0, "SCORE");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(IndexOf(v), 152u);
    EXPECT_EQ(v->type, flash::kVariableString);
    EXPECT_STREQ(v->name, "score");  // the name as first set
    EXPECT_EQ(Text(0, "score"), "ten");
    store.SetNumber(0, "score", 2.5f);
    EXPECT_EQ(Text(0, "score"), "2.5");
    // The same name on another clip is another variable.
    store.SetNumber(9, "score", 1.0f);
    EXPECT_EQ(store.Count(), 2);
    EXPECT_EQ(Text(9, "score"), "1");
    EXPECT_EQ(Text(0, "nope"), "<none>");
}

TEST_F(Variables, AFullTableDropsTheFifthWithItsMessage) {
    Make(4);
    FlashLog log;
    for (const char* name : {"a", "b", "c", "d"})
        store.SetNumber(1, name, 1.0f);
    EXPECT_EQ(store.Count(), 4);
    EXPECT_TRUE(log.lines.empty());
    store.SetNumber(1, "e", 5.0f);
    EXPECT_EQ(log.lines,
              std::vector<std::string>{
                  "Not enough elements in the variables array, set 'numActionVar' to a higher value.\n"});
    EXPECT_EQ(store.Find(1, "e"), nullptr);
    EXPECT_EQ(store.Count(), 4);
    for (const char* name : {"a", "b", "c", "d"})
        EXPECT_NE(store.Find(1, name), nullptr) << name;
    // Deleting the owner's variables frees their records for reuse.
    store.DeleteOwner(1);
    EXPECT_EQ(store.Count(), 0);
    for (const Variable& v : table_)
        EXPECT_EQ(v.type, flash::kVariableFree);
    store.SetNumber(2, "e", 5.0f);
    EXPECT_EQ(Text(2, "e"), "5");
}

TEST_F(Variables, AHomeRecordHeldByAnotherChainMovesThatMemberOut) {
    Make(4);
    // "a" (0x41 % 4 = 1) and "e" (0x45 % 4 = 1) share home 1: "e" chains into the first free record, 0.
    store.SetNumber(0, "a", 1.0f);
    store.SetNumber(0, "e", 2.0f);
    ASSERT_EQ(IndexOf(store.Find(0, "e")), 0u);
    // "d" (0x44 % 4 = 0) finds its home held by "e", a member of chain 1: "e" moves out.
    store.SetNumber(0, "d", 3.0f);
    EXPECT_EQ(IndexOf(store.Find(0, "d")), 0u);
    EXPECT_EQ(Text(0, "a"), "1");
    EXPECT_EQ(Text(0, "e"), "2");
    EXPECT_EQ(Text(0, "d"), "3");
    EXPECT_EQ(store.Count(), 3);
    // Owner 0 asked for means every other owner: the root's own variables stay.
    store.DeleteOwner(0);
    EXPECT_EQ(store.Count(), 3);
}

TEST_F(Variables, DeletingOneOwnerKeepsTheOthersChains) {
    Make(8);
    // Owner 4's "a" (4 + 0x41) and owner 0's "e" (0x45) share home 5: one chain of two owners.
    store.SetNumber(4, "a", 1.0f);
    store.SetNumber(0, "e", 2.0f);
    store.SetNumber(4, "b", 3.0f);
    store.DeleteOwner(4);
    EXPECT_EQ(store.Count(), 1);
    EXPECT_EQ(Text(0, "e"), "2");
    EXPECT_EQ(Text(4, "a"), "<none>");
    // Owner 0 asked for deletes every variable whose owner is not 0.
    store.SetNumber(3, "x", 1.0f);
    store.DeleteOwner(0);
    EXPECT_EQ(Text(3, "x"), "<none>");
    EXPECT_EQ(Text(0, "e"), "2");
}

TEST_F(Variables, LongNamesAndValuesKeepThirtyOneCharacters) {
    Make(64);
    const std::string forty(40, 'v');
    const std::string longName = std::string(35, 'n');
    store.SetString(0, longName.c_str(), forty.c_str());
    EXPECT_EQ(Text(0, longName.c_str()), std::string(31, 'v'));
    // The name counts for its stored 31 characters: setting it again finds the same record.
    store.SetString(0, longName.c_str(), "x");
    EXPECT_EQ(store.Count(), 1);
    EXPECT_EQ(Text(0, std::string(31, 'n').c_str()), "x");
}

// A value too long for its 31 bytes ends at the last whole UTF-8 character, and so does a text read into a
// smaller buffer: one-, two-, three- and four-byte characters across the cut.
TEST_F(Variables, AValueCutNeverEndsInHalfACharacter) {
    Make(64);
    const struct {
        std::string text, kept;
    } cases[] = {
        {std::string(30, 'a') + "\xC3\xA9", std::string(30, 'a')},               // é over the cut
        {std::string(29, 'a') + "\xC3\xA9", std::string(29, 'a') + "\xC3\xA9"},  // é fits whole
        {std::string(29, 'a') + "\xE2\x82\xAC", std::string(29, 'a')},           // € over the cut
        {std::string(28, 'a') + "\xF0\x9F\x98\x80"
                                "b",
         std::string(28, 'a')},  // a four-byte letter
        {"Enregistrer les options modifi\xC3\xA9"
         "es ?",
         "Enregistrer les options modifi"},
        {std::string(40, 'v'), std::string(31, 'v')},
    };
    for (const auto& c : cases) {
        store.SetString(0, "t", c.text.c_str());
        EXPECT_EQ(Text(0, "t"), c.kept) << c.text;
    }
    // Read into a buffer of 4 bytes: "\xC3\xA9\xC3\xA9" keeps one é.
    store.SetLinked(0, "u", "\xC3\xA9\xC3\xA9");
    char small[4];
    ASSERT_TRUE(store.GetText(0, "u", small, sizeof small));
    EXPECT_STREQ(small, "\xC3\xA9");
}

TEST_F(Variables, LinkedStringsReadTheGamesText) {
    Make(16);
    static const char kText[] = "linked text longer than thirty-one characters";
    store.SetLinked(0, "t", kText);
    EXPECT_EQ(Text(0, "t"), kText);
    store.SetLinked(0, nullptr, kText);
    store.SetLinked(0, "u", nullptr);
    EXPECT_EQ(store.Count(), 1);
}

TEST(MovieNumbers, AreWrittenWithUpToFourDecimals) {
    struct Case {
        float value;
        const char* text;
    };
    for (const Case& c :
         {Case{2.0f, "2"}, Case{2.5f, "2.5"}, Case{1.05f, "1.05"}, Case{-0.25f, "-0.25"}, Case{0.9995f, "1"},
          Case{0.0f, "0"}, Case{-5.0f, "-5"}, Case{123.0001f, "123.0001"}}) {
        char buffer[32];
        flash::FormatMovieNumber(c.value, buffer, sizeof buffer);
        EXPECT_STREQ(buffer, c.text) << c.value;
    }
    char tiny[4];
    flash::FormatMovieNumber(123456.0f, tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "123");
}

TEST_F(Variables, ASavedTableComesBackOnlyWhenItFits) {
    Make(8);
    store.SetNumber(40, "a", 1.0f);
    store.SetNumber(40, "i", 2.0f);  // 0x41 + 40 and 0x49 + 40 share a home: a chain
    store.SetString(3, "s", "text");
    std::vector<uint8_t> snapshot(VariableStore::SnapshotBytes(8), 0);
    std::memcpy(snapshot.data() + 4, table_.data(), sizeof(Variable) * 8);
    Make(8);
    uint32_t nextId = 10;
    EXPECT_FALSE(store.Restore(snapshot.data(), snapshot.size() - 1, &nextId));
    EXPECT_TRUE(store.Restore(snapshot.data(), snapshot.size(), &nextId));
    EXPECT_EQ(Text(40, "a"), "1");
    EXPECT_EQ(Text(40, "i"), "2");
    EXPECT_EQ(Text(3, "s"), "text");
    EXPECT_EQ(nextId, 41u);  // past the owner of a chained record
    // A chain that loops or leaves the table is refused.
    for (uint32_t i = 0; i < 8; ++i) {
        Variable v;
        std::memcpy(&v, snapshot.data() + 4 + i * sizeof(Variable), sizeof v);
        v.next = i + 1;  // record i links to itself
        std::memcpy(snapshot.data() + 4 + i * sizeof(Variable), &v, sizeof v);
    }
    FlashLog log;
    EXPECT_FALSE(store.Restore(snapshot.data(), snapshot.size(), &nextId));
    EXPECT_TRUE(log.Has("loops"));
    Variable far{};
    far.type = flash::kVariableNumber;
    far.next = 99;
    std::memcpy(snapshot.data() + 4, &far, sizeof far);
    EXPECT_FALSE(store.Restore(snapshot.data(), snapshot.size(), &nextId));
    EXPECT_EQ(Text(40, "a"), "1");  // the table stays as it was
}

TEST_F(Variables, RestoredLinksNeverFollowTheSavedPointer) {
    // The saved link points at text freed before the restore; the sanitizer build reports any read of it.
    static const char kLive[] = "live text";
    enum class Now { kNothing, kLinked, kNumber };
    struct Case {
        Now now;
        const char* text;
    };
    for (const Case& c : {Case{Now::kNothing, ""}, Case{Now::kLinked, kLive}, Case{Now::kNumber, ""}}) {
        Make(8);
        auto saved = std::make_unique<char[]>(32);
        std::strcpy(saved.get(), "saved text");
        store.SetLinked(5, "name", saved.get());
        store.SetNumber(5, "n", 3.0f);
        std::vector<uint8_t> snapshot(VariableStore::SnapshotBytes(8), 0);
        std::memcpy(snapshot.data() + 4, table_.data(), sizeof(Variable) * 8);
        saved.reset();
        Make(8);
        if (c.now == Now::kLinked) store.SetLinked(5, "NAME", kLive);
        if (c.now == Now::kNumber) store.SetNumber(5, "name", 9.0f);
        uint32_t nextId = 1;
        ASSERT_TRUE(store.Restore(snapshot.data(), snapshot.size(), &nextId));
        EXPECT_EQ(Text(5, "name"), c.text) << static_cast<int>(c.now);
        EXPECT_EQ(Text(5, "n"), "3");
        EXPECT_EQ(store.Count(), 2);
    }
}

}  // namespace
}  // namespace zorva::test
