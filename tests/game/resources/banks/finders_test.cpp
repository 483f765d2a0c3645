// Finders: sorted-id search and the walk from a bank to its ancestors.
#include <cstring>
#include <memory>

#include "game/resources/banks/bank_ids.h"
#include "game/resources/banks/finders.h"
#include "game/resources/banks/type_table.h"
#include "tests/game/resources/banks/bank_fixture.h"
#include "tests/game/resources/record_fixture.h"

namespace banktest {
namespace {

// Ids 10, 20, 30, ... with the id at `duplicate` repeated at duplicate + 1.
std::vector<uint64_t> SortedIds(size_t count, size_t duplicate) {
    std::vector<uint64_t> ids;
    for (size_t i = 0; i < count; ++i)
        ids.push_back(10 * (i + 1));
    ids[duplicate + 1] = ids[duplicate];
    return ids;
}

// Below 32 ids the scan finds the first of equal ids, from 32 on the binary search finds the last; both
// find every id and miss the ids between them. Ids compare unsigned, high word first.
TEST(SortedIds, LinearBelow32AndBinaryFrom32) {
    struct Case {
        size_t count;
        int64_t found;  // where the duplicated id 110 is found
    } cases[] = {{31, 10}, {32, 11}, {33, 11}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        std::vector<uint64_t> ids = SortedIds(c.count, 10);
        const auto* bytes = reinterpret_cast<const uint8_t*>(ids.data());
        EXPECT_EQ(FindSortedId64(bytes, ids.size(), 110), c.found);
        std::vector<CResourceEntry> entries;
        for (uint64_t id : ids)
            entries.push_back({id, nullptr});
        EXPECT_EQ(BinarySearchHash64(entries.data(), entries.size(), 110) - entries.data(), c.found);
        for (size_t i = 0; i < ids.size(); ++i) {
            EXPECT_EQ(ids[FindSortedId64(bytes, ids.size(), ids[i])], ids[i]);
            EXPECT_EQ(FindSortedId64(bytes, ids.size(), ids[i] + 5), -1);
        }
        EXPECT_EQ(FindSortedId64(bytes, ids.size(), 0), -1);
        EXPECT_EQ(FindSortedId64(bytes, ids.size(), UINT64_MAX), -1);
    }
    const uint64_t wide[32] = {1,
                               2,
                               3,
                               4,
                               5,
                               6,
                               7,
                               8,
                               9,
                               10,
                               11,
                               12,
                               13,
                               14,
                               15,
                               16,
                               17,
                               18,
                               19,
                               20,
                               21,
                               22,
                               23,
                               24,
                               25,
                               26,
                               27,
                               28,
                               29,
                               30,
                               0x00000001FFFFFFFFull,
                               0x8000000000000000ull};
    EXPECT_EQ(FindSortedId64(reinterpret_cast<const uint8_t*>(wide), 32, 0x8000000000000000ull), 31);
    EXPECT_EQ(FindSortedId64(reinterpret_cast<const uint8_t*>(wide), 32, 0x00000001FFFFFFFFull), 30);
}

class Finders : public BankTest {
  protected:
    // A parent bank and a child bank of a cluster whose parent it is.
    void LoadFamily(uint32_t childEntryOfShared) {
        BankFileBuilder parent;
        uint32_t p1 = parent.Item(Bytes{'P'}), p2 = parent.Item(Bytes{'p'});
        WriteBankFile("parent.bnk",
                      parent.Version(VersionRecord(kRequiredBuild, 1.019f, 1))
                          .MainTree(MainTreeJson({{"Zone", {{0x10, "parent"}, {0x11, "shared"}}}}))
                          .FileInfo({{1678, {p1, p2}, {0x20, 0x21}}})
                          .Build());
        BankFileBuilder child;
        uint32_t c1 = child.Item(Bytes{'c'});
        WriteBankFile("child.bnk", child.Version(VersionRecord(kRequiredBuild, 1.019f, 2))
                                       .MainTree(MainTreeJson({{"Zone", {{0x11, "shadow"}}}}))
                                       .FileInfo({{1678, {c1, childEntryOfShared}, {0x20, 0x21}}})
                                       .Build());
        ASSERT_TRUE(g_ClusterBankManager.RequestBankLoad("parent.bnk", 1, nullptr, false));
        ASSERT_TRUE(RunUntil([&] { return Settled(); }));
        parent_ = g_ClusterBankManager.FindBankById(1);
        owner_.parent = parent_;
        ASSERT_TRUE(g_ClusterBankManager.RequestBankLoad("child.bnk", 2, &owner_, false));
        ASSERT_TRUE(RunUntil([&] { return Settled(); }));
        child_ = g_ClusterBankManager.FindBankById(2);
    }

    recordtest::ParentOwner owner_;
    CResourceBank* parent_ = nullptr;
    CResourceBank* child_ = nullptr;
};

// A child's object shadows its parent's; an item whose object is null (its entry index names no entry)
// counts as a miss and the walk goes on to the parent.
TEST_F(Finders, TheChildShadowsItsParentAndANullObjectFallsThrough) {
    LoadFamily(999);
    ASSERT_NE(child_, nullptr);
    EXPECT_STREQ(FindZone(child_, 0x11)->name, "shadow");
    EXPECT_STREQ(FindZone(parent_, 0x11)->name, "shared");
    EXPECT_STREQ(FindZone(child_, 0x10)->name, "parent");
    EXPECT_STREQ(CResourceBank::FindInTypeTables(child_, 0x10)->name, "parent");
    EXPECT_EQ(*static_cast<const char*>(FindObjectOfKind<1678>(child_, 0x20)), 'c');
    EXPECT_EQ(child_->KindList(KindListIndex(1678)).objects[1], nullptr);
    EXPECT_EQ(*static_cast<const char*>(FindObjectOfKind<1678>(child_, 0x21)), 'p');
    EXPECT_EQ(FindObjectOfKind<1678>(parent_, 0x99), nullptr);
    EXPECT_EQ(FindZone(nullptr, 0x10), nullptr);
}

// An external constraint's table whose items the child bank cannot make: its entries hold no object.
bool g_MakeNoConstraints = false;
class NullableConstraintTable final : public CResourceTypeTable {
  public:
    using CResourceTypeTable::CResourceTypeTable;
    CResource* Create(CResourceBank* bank, const oxXMBNode& item, int32_t index) override {
        return g_MakeNoConstraints ? nullptr : CResourceTypeTable::Create(bank, item, index);
    }
};
std::unique_ptr<CResourceTypeTable> MakeNullableConstraintTable(const char* name) {
    return std::make_unique<NullableConstraintTable>(name);
}

// A pool's external constraint is looked up in its bank, then in the parent banks: an entry of the child
// whose object is null does not end the search.
class ConstraintFinders : public Finders {
  protected:
    // The banks make their tables when the manager starts.
    void SetUp() override {
        RegisterTypeTableMaker("ExternalConstraint", MakeNullableConstraintTable);
        Finders::SetUp();
    }
    void TearDown() override {
        Finders::TearDown();
        g_MakeNoConstraints = false;
        RegisterTypeTableMaker("ExternalConstraint", nullptr);
    }
};

TEST_F(ConstraintFinders, AnExternalConstraintIsFoundInTheParentBankPastANullOwnEntry) {
    WriteBankFile("parent.bnk", BankFileBuilder()
                                    .Version(VersionRecord(kRequiredBuild, 1.019f, 1))
                                    .MainTree(MainTreeJson({{"ExternalConstraint", {{0x30, "joint"}}}}))
                                    .FileInfo({})
                                    .Build());
    WriteBankFile("child.bnk", BankFileBuilder()
                                   .Version(VersionRecord(kRequiredBuild, 1.019f, 2))
                                   .MainTree(MainTreeJson({{"ExternalConstraint", {{0x30, "unmade"}}}}))
                                   .FileInfo({})
                                   .Build());
    ASSERT_TRUE(g_ClusterBankManager.RequestBankLoad("parent.bnk", 1, nullptr, false));
    ASSERT_TRUE(RunUntil([&] { return Settled(); }));
    owner_.parent = g_ClusterBankManager.FindBankById(1);
    g_MakeNoConstraints = true;
    ASSERT_TRUE(g_ClusterBankManager.RequestBankLoad("child.bnk", 2, &owner_, false));
    ASSERT_TRUE(RunUntil([&] { return Settled(); }));
    g_MakeNoConstraints = false;
    const CResourceBank* child = g_ClusterBankManager.FindBankById(2);
    ASSERT_NE(child, nullptr);
    const size_t table = size_t(TypeTableIndex("ExternalConstraint"));
    ASSERT_EQ(child->Table(table).Count(), 1);
    EXPECT_EQ(child->Table(table).Objects()[0], nullptr);
    const CResource* found = CResourceBank::FindTypeObject(child, table, 0x30);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->name, "joint");
    EXPECT_EQ(CResourceBank::FindTypeObject(child, table, 0x31), nullptr);
}

TEST_F(Finders, EntityIdZeroFindsNothingWithoutLookingAtTheBank) {
    EXPECT_EQ(FindEntity(reinterpret_cast<const CResourceBank*>(uintptr_t{8}), 0), nullptr);
    LoadFamily(0);
    EXPECT_EQ(FindEntity(child_, 0x10), nullptr);  // no entity class registry: no entities
}

// A file-info list whose ids are out of order (long enough for the halving search) still finds each of its
// items, not only those the halving search happens to meet.
TEST_F(Finders, AListWithIdsOutOfOrderFindsEveryItem) {
    BankFileBuilder bank;
    std::vector<uint32_t> entries;
    std::vector<uint64_t> ids;
    for (uint32_t i = 0; i < 40; ++i) {
        entries.push_back(bank.Item(Bytes{uint8_t('A' + i)}));
        ids.push_back(i % 2 ? 0x9000 - i : 0x100 + i);  // rising and falling by turns
    }
    WriteBankFile("unsorted.bnk", bank.Version(VersionRecord(kRequiredBuild, 1.019f, 1))
                                      .MainTree(MainTreeJson({}))
                                      .FileInfo({{1678, entries, ids}})
                                      .Build());
    ASSERT_TRUE(g_ClusterBankManager.RequestBankLoad("unsorted.bnk", 1, nullptr, false));
    ASSERT_TRUE(RunUntil([&] { return Settled(); }));
    CResourceBank* loaded = g_ClusterBankManager.FindBankById(1);
    ASSERT_NE(loaded, nullptr);
    for (uint32_t i = 0; i < 40; ++i) {
        const auto* object = static_cast<const char*>(FindObjectOfKind<1678>(loaded, ids[i]));
        ASSERT_NE(object, nullptr) << i;
        EXPECT_EQ(*object, char('A' + i)) << i;
    }
    EXPECT_EQ(FindObjectOfKind<1678>(loaded, 0x5000), nullptr);
}

// Sound entries keep their names in the bank's main file: an id gives the name of its entry, in the bank or
// its parent; an unlisted id gives none; the name is cut to the room given.
TEST_F(Finders, AnItemsEntryNameIsFoundInTheBankOrItsParent) {
    BankFileBuilder parent;
    const uint32_t p1 = parent.Item(Bytes{'P'}, "Data/Sound/HUD_5.wav");
    WriteBankFile("parent.bnk", parent.Version(VersionRecord(kRequiredBuild, 1.019f, 1))
                                    .MainTree(MainTreeJson({}))
                                    .FileInfo({{1676, {p1}, {0x30, 0x32}}})
                                    .Build());
    BankFileBuilder child;
    const uint32_t c1 = child.Item(Bytes{'c'}, "Data/Sound/HUD_7.wav");
    WriteBankFile("child.bnk", child.Version(VersionRecord(kRequiredBuild, 1.019f, 2))
                                   .MainTree(MainTreeJson({}))
                                   .FileInfo({{1676, {c1}, {0x31}}})
                                   .Build());
    ASSERT_TRUE(g_ClusterBankManager.RequestBankLoad("parent.bnk", 1, nullptr, false));
    ASSERT_TRUE(RunUntil([&] { return Settled(); }));
    owner_.parent = g_ClusterBankManager.FindBankById(1);
    ASSERT_TRUE(g_ClusterBankManager.RequestBankLoad("child.bnk", 2, &owner_, false));
    ASSERT_TRUE(RunUntil([&] { return Settled(); }));
    const CResourceBank* bank = g_ClusterBankManager.FindBankById(2);
    ASSERT_NE(bank, nullptr);
    char name[64];
    ASSERT_TRUE(CResourceBank::FindKindItemName(bank, 1676, 0x31, name, sizeof name));
    EXPECT_STREQ(name, "Data/Sound/HUD_7.wav");
    ASSERT_TRUE(CResourceBank::FindKindItemName(bank, 1676, 0x30, name, sizeof name));
    EXPECT_STREQ(name, "Data/Sound/HUD_5.wav");
    EXPECT_FALSE(CResourceBank::FindKindItemName(bank, 1676, 0x99, name, sizeof name));
    EXPECT_STREQ(name, "");
    EXPECT_FALSE(CResourceBank::FindKindItemName(bank, 1678, 0x31, name, sizeof name));
    EXPECT_FALSE(CResourceBank::FindKindItemName(bank, 9999, 0x31, name, sizeof name));  // no such list
    // The parent lists an id past its entry indices: it has no entry, so no name.
    EXPECT_FALSE(CResourceBank::FindKindItemName(bank, 1676, 0x32, name, sizeof name));
    EXPECT_FALSE(CResourceBank::FindKindItemName(bank, 1676, 0x31, nullptr, 8));
    char cut[8];
    ASSERT_TRUE(CResourceBank::FindKindItemName(bank, 1676, 0x31, cut, sizeof cut));
    EXPECT_STREQ(cut, "Data/So");
}

// Kept names answer for the items they cover; an item past them, a null or empty name, and a missing
// output give no name, and a name is never written to a buffer of no room.
TEST(KindListItemNames, KeptNamesCoverOnlyTheirItems) {
    const uint64_t ids[] = {1, 2, 3, 4};
    void* objects[4] = {};
    const char* names[] = {"first", nullptr, "", "past the kept names"};
    BankKindList list;
    list.kind = 1670;
    list.ids = reinterpret_cast<const uint8_t*>(ids);
    list.idCount = list.objectCount = 4;
    list.objects = objects;
    list.names = names;
    list.nameCount = 3;
    struct Case {
        uint64_t id;
        bool found;
        const char* name;
    } cases[] = {{1, true, "first"}, {2, false, ""}, {3, false, ""}, {4, false, ""}, {5, false, ""}};
    for (const Case& c : cases) {
        char out[16] = "old";
        EXPECT_EQ(list.ItemName(c.id, out, sizeof out), c.found) << c.id;
        EXPECT_STREQ(out, c.name) << c.id;
    }
    char out[4] = "old";
    EXPECT_FALSE(list.ItemName(1, nullptr, 16));
    EXPECT_FALSE(list.ItemName(1, out, 0));
    EXPECT_STREQ(out, "old");
    // Without kept names nothing answers, whatever their count says.
    list.names = nullptr;
    EXPECT_FALSE(list.ItemName(1, out, sizeof out));
}

}  // namespace
}  // namespace banktest
