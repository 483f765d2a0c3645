// Engine resource lists: blocked items, link tables fixed up after loading, and the release at unload.
#include <algorithm>
#include <cstring>
#include <string>

#include "game/resources/banks/finders.h"
#include "game/resources/banks/kit_data.h"
#include "tests/game/resources/banks/bank_fixture.h"

namespace banktest {
namespace {

// A link record of a "REFS" block: type, patch offsets, then the id (types 1, 2, 4, 5, 7) or the value
// (types 0 and 6).
Bytes Link(uint32_t type, std::vector<uint32_t> patches, uint64_t payload) {
    const bool hasId = type != 0 && type != 6;
    const uint32_t size = static_cast<uint32_t>(8 + 4 * patches.size() + (hasId ? 8 : 4));
    Bytes link;
    Put32(link, 0, type | (hasId ? 1u << 8 : 0u) | size << 16);
    Put32(link, 4, static_cast<uint32_t>(patches.size()));
    for (size_t i = 0; i < patches.size(); ++i)
        Put32(link, 8 + 4 * i, patches[i]);
    if (hasId) {
        link.resize(size);
        std::memcpy(link.data() + size - 8, &payload, 8);
    } else {
        Put32(link, size - 4, static_cast<uint32_t>(payload));
    }
    return link;
}

Bytes Refs(std::initializer_list<Bytes> links) {
    Bytes refs;
    Put32(refs, 0, static_cast<uint32_t>(links.size()));
    for (const Bytes& link : links)
        refs.insert(refs.end(), link.begin(), link.end());
    return refs;
}

constexpr uint64_t kClip = 0xC11F, kSet = 0x5E7, kMissing = 0xDEAD;

class KindLists : public BankTest {
  protected:
    uint32_t Slot(const uint8_t* data, uint32_t offset) { return Get32(data + offset); }
};

// An animation set's links: type 7 writes the clip's slot and, 8 bytes further, the clip's id; types 0
// and 6 point into the set's own data; a missing id writes 0; an offset outside the DATA block is refused
// with a report. The set's root and current element give its keys. A record of an unknown kind is
// skipped, and items beyond the shorter of the two arrays are not read.
TEST_F(KindLists, AnimationSetLinksAreFixedUpAfterLoading) {
    // A clip is an animation block: no channels, played once over 1.5 s.
    Bytes animation(20, 0);
    const float once = 1.5f;
    std::memcpy(animation.data() + 4, &once, 4);
    Bytes clip = Concat({Block("ANM!", Bytes(4)), Block("DATA", animation), Block("EOF!", {})});
    Bytes data(96, 0xEE);
    Put32(data, 0, 16);      // the root
    Put32(data, 16 + 8, 0);  // current element 0
    Put32(data, 28, 0);      // element 0: flags, type 1, two clips at 40 and 44
    Put32(data, 28 + 4, 1);
    Put32(data, 28 + 8, 2);
    Put32(data, 80, 7);  // the table word that type 0 reads: DATA + 4 x 20 holds offset 7
    Bytes set = Concat(
        {Block("BAS!", {}), Block("DATA", data),
         Block("REFS", Refs({Link(7, {40}, kClip), Link(1, {44}, kClip), Link(6, {60}, 12), Link(0, {64}, 20),
                             Link(1, {68}, kMissing), Link(2, {72}, kSet), Link(5, {1000, 76}, kClip)}))});
    BankFileBuilder file;
    uint32_t clipEntry = file.Item(clip), setEntry = file.Item(set), stray = file.Item(Bytes{'x'});
    WriteBankFile("anim.bnk", file.Version(VersionRecord())
                                  .MainTree(MainTreeJson({}))
                                  .FileInfo({{1689, {stray}, {1}},
                                             {1673, {clipEntry}, {kClip}},
                                             {1674, {setEntry}, {kSet}},
                                             {1678, {stray, stray, stray}, {7, 8}}})
                                  .Build());
    ASSERT_TRUE(g_ClusterBankManager.RequestBankLoad("anim.bnk", 0, nullptr, false));
    ASSERT_TRUE(RunUntil([&] { return Settled(); }));
    CResourceBank& bank = Bank();
    ASSERT_EQ(bank.state, kBankLoaded);

    const auto* clipData = static_cast<const uint8_t*>(FindObjectOfKind<1673>(&bank, kClip));
    ASSERT_NE(clipData, nullptr);
    EXPECT_EQ(std::memcmp(clipData + 4, &once, 4), 0);
    auto* record = static_cast<CAnimSetRecord*>(FindObjectOfKind<1674>(&bank, kSet));
    ASSERT_NE(record, nullptr);
    const CLinkedData& linked = record->linked;
    ASSERT_EQ(linked.linkCount, 7u);
    EXPECT_EQ(linked.ResolveLink(Slot(linked.data, 40)), clipData);
    uint64_t id;
    std::memcpy(&id, linked.data + 48, 8);
    EXPECT_EQ(id, kClip);
    EXPECT_EQ(linked.ResolveLink(Slot(linked.data, 44)), clipData);
    EXPECT_EQ(linked.ResolveLink(Slot(linked.data, 60)), linked.data + 12);
    EXPECT_EQ(linked.ResolveLink(Slot(linked.data, 64)), linked.data + 7);
    EXPECT_EQ(Slot(linked.data, 68), 0u);
    EXPECT_EQ(linked.ResolveLink(Slot(linked.data, 72)), record);
    EXPECT_EQ(Slot(linked.data, 76), 0u);  // the offset inside the block still gets its 0
    EXPECT_EQ(record->root, linked.data + 16);
    EXPECT_EQ(record->keyCount, 2u);
    EXPECT_EQ(record->keyTable, linked.data + 40);
    // The bank has no graphics file, which it reports first.
    ASSERT_GE(bankLog_.texts.size(), 2u);
    EXPECT_EQ(bankLog_.texts.front(), "Bank anim.bnk: graphics file C:\\BANKS\\anim__gfx.bnk is missing\n");
    EXPECT_EQ(bankLog_.texts[1],
              "Bank anim.bnk: link patch offset 1000 lies outside a DATA block of 96 bytes\n");

    const BankKindList& data1678 = bank.KindList(KindListIndex(1678));
    EXPECT_EQ(data1678.objectCount, 2u);
    EXPECT_NE(data1678.objects[1], nullptr);
}

class RecordingPhysics : public IBankPhysics {
  public:
    explicit RecordingPhysics(std::vector<std::string>& calls) : calls_(calls) {}
    void ReleaseDataSet(CPhysicsDataSet& set) override {
        calls_.push_back("physics set " + std::to_string(set.kindWord));
    }
    void ReleaseObject(CPhysicsObjectRecord&) override { calls_.push_back("physics object"); }

  private:
    std::vector<std::string>& calls_;
};

// The lists are released in their fixed order, graphics references dropped item by item.
TEST_F(KindLists, ListsAreReleasedInTheirOrder) {
    RecordingPhysics physics(services_.calls);
    SetBankPhysics(&physics);
    Bytes tree = Tree(R"({"name": "G", "type": "Graphics", "children": []})");
    Bytes block(32);
    block[0] = block[1] = 2;
    Bytes liquid;
    Put32(liquid, 0, CPhysicsObjectRecord::kMagic);
    Put32(liquid, 4, 0x00010001);
    Put32(liquid, 8, 0);
    Put32(liquid, 12, 0);
    BankFileBuilder file;
    uint32_t g = file.Item(tree), b = file.Item(block), l = file.Item(liquid), d = file.Item(Bytes{'d'});
    WriteBankFile("kinds.bnk", file.Version(VersionRecord())
                                   .MainTree(MainTreeJson({}))
                                   .FileInfo({{1669, {g}, {1}},
                                              {1670, {g}, {2}},
                                              {1672, {g}, {3}},
                                              {1683, {d}, {4}},
                                              {1688, {d}, {5}},
                                              {5666, {b}, {6}},
                                              {5667, {b}, {7}},
                                              {5668, {l}, {8}}})
                                   .Build());
    ASSERT_TRUE(g_ClusterBankManager.RequestBankLoad("kinds.bnk", 0, nullptr, false));
    ASSERT_TRUE(RunUntil([&] { return Settled(); }));
    ASSERT_EQ(Bank().state, kBankLoaded);
    services_.calls.clear();
    g_ClusterBankManager.UnloadRootBanks();
    ASSERT_TRUE(RunUntil([&] { return g_ClusterBankManager.ActiveCount() == 0; }));
    SetBankPhysics(nullptr);
    EXPECT_EQ(services_.calls, (std::vector<std::string>{
                                   "unloading kinds.bnk", "unloaded kinds.bnk", "release text",
                                   "physics set 1", "physics set 0", "physics object", "release graphics 2",
                                   "release graphics 1", "release graphics 0", "release vegetation"}));
}

// Each damaged item of the effects, particles, physics, path physics, liquids, clips, language files and
// cinematic and scene files is refused with one line that names the bank, its entry (or, without a name,
// its number and kind) and why, counted by the bank, and left out of its list.
TEST_F(KindLists, ADamagedItemIsRefusedWithALineNamingItsEntryAndWhy) {
    Bytes block(32);
    block[0] = block[1] = 2;
    Put32(block, 4, 0x7FFFFFF0);  // area A far past the block
    Bytes liquid;
    Put32(liquid, 0, 0x12345678);
    Put32(liquid, 4, 0x00010001);
    Put32(liquid, 8, 0);
    Put32(liquid, 12, 0);
    Bytes liquidVersion = liquid;
    Put32(liquidVersion, 0, CPhysicsObjectRecord::kMagic);
    Put32(liquidVersion, 4, 0x00020001);  // its first version word right, its second not
    Bytes liquidPast = liquid;
    Put32(liquidPast, 0, CPhysicsObjectRecord::kMagic);
    Put32(liquidPast, 8, 3);  // three elements in none of their bytes
    struct Case {
        uint32_t kind;
        Bytes data;
        const char* name;
        const char* reason;
    };
    const Case cases[] = {
        {1673, Concat({Block("ANM!", Bytes(4)), Block("EOF!", {})}), "Anims\\CUT.ANM",
         "its animation 0000000000000011 is left out: it holds no animation block"},
        {1681, Bytes{6}, "Fx\\CUT.FX", "its effect block is too short to name its type (1 bytes)"},
        {1681, Bytes{}, "Fx\\EMPTY.FX", "its effect block is too short to name its type (0 bytes)"},
        {1681, Concat({Bytes{6, 0}, Bytes(30, 0)}), "Fx\\OBJECT.FX",
         "the effect library could not make its effect object"},
        {1682, Bytes(16, 0), "Particles\\CUT.PRT", "its particle image is damaged (header)"},
        {1683, Bytes(8, 1), "Texts\\CUT.LNG", "its language file could not be read"},
        {1679, Bytes{'x'}, "Cinematics\\CUT.CIN", "its cinematic file is damaged: no \"CIN!\" chunk"},
        {1680, Concat({Block("SCE!", Bytes(4, 0xFF)), Block("DATA", {})}), "Scenes\\OLD.SCE",
         "its scene file is damaged: another version than 260"},
        {5666, Bytes(8, 2), "Physics\\CUT.PHY", "its physics data block is shorter than its header"},
        {5667, block, "Physics\\PATH.PHY", "its physics data block's areas run past its end (a path set)"},
        {5668, liquid, "Physics\\TAG.LIQ", "its physics object does not start with its tag"},
        {5668, Bytes(8, 0), "Physics\\SHORT.LIQ", "its physics object is shorter than its header"},
        {5668, liquidVersion, "Physics\\NEW.LIQ", "its physics object is of another version"},
        {5668, liquidPast, "Physics\\CUT.LIQ", "its physics object's elements run past its end"},
        {5666, Bytes(8, 2), "", "its physics data block is shorter than its header"},
    };
    services_.refuseTextTables = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + c.name);
        bankLog_.texts.clear();
        BankFileBuilder file;
        const uint32_t entry = file.Item(c.data, c.name);
        WriteBankFile("dmg.bnk", file.Version(VersionRecord())
                                     .MainTree(MainTreeJson({}))
                                     .FileInfo({{static_cast<int32_t>(c.kind), {entry}, {0x11}}})
                                     .Build());
        ASSERT_TRUE(g_ClusterBankManager.RequestBankLoad("dmg.bnk", 0, nullptr, false));
        ASSERT_TRUE(RunUntil([&] { return Settled(); }));
        ASSERT_EQ(Bank().state, kBankLoaded);
        const std::string record = c.name[0] ? c.name : "0 of kind " + std::to_string(c.kind);
        const std::string line = "Bank dmg.bnk: record " + record + " refused: " + c.reason + "\n";
        EXPECT_EQ(std::count(bankLog_.texts.begin(), bankLog_.texts.end(), line), 1)
            << ::testing::PrintToString(bankLog_.texts);
        EXPECT_EQ(Bank().refusedRecords, 1u);
        // Kinds whose list holds the item's data itself find nothing; the others keep an unbound record.
        if (c.kind == 1673 || c.kind == 1682 || c.kind == 1679 || c.kind == 1680) {
            EXPECT_EQ(Bank().KindList(KindListIndex(c.kind)).objects[0], nullptr);
        }
        g_ClusterBankManager.UnloadRootBanks();
        ASSERT_TRUE(RunUntil([&] { return g_ClusterBankManager.ActiveCount() == 0; }));
    }
}

}  // namespace
}  // namespace banktest
