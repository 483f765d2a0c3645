// The interface settings of a bank: reading every key, binding against the bank and its parent, the
// screens' set-ups in their order, and what deactivation undoes.
#include "game/resources/banks/ui_settings/bank_ui_settings.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/ai/class_registry.h"
#include "game/ai/manager/ai_manager.h"
#include "game/ai/registry/ai_classes.h"
#include "tests/game/resources/record_fixture.h"

namespace recordtest {
namespace {

using Refs = std::vector<std::pair<uint64_t, uint32_t>>;

// A screen block: {"Texts": [text], "Flash": [refs]}.
std::string ScreenJson(const char* name, uint64_t texts, const Refs& flash) {
    // Every screen gets a "Texts" reference, even one whose id is 0, so a screen without texts
    // carries the id 0 and does not lack the key.
    return std::string(R"({"name": ")") + name + R"(", "type": "FlashScreen", "children": [)" +
           RefArrayJson("Texts", {{texts, 1683}}) + ", " + RefArrayJson("Flash", flash) + "]}";
}

// Settings shared by most of the tests. Ids are grouped so a mix-up shows at once: 5xx are texts
// (kind 1683), 6xx kind 1678, 7xx bitmaps (1669), 8xx sounds (1676), 9xx zones and the pool, 100x
// path data (1666). Single-digit ids in the reference arrays belong to another kind than the one
// the key wants and must be passed over: FlashCommonTexts lists {5, 1669} before {500, 1683}, and
// 500 has to be the one read.
std::string SettingsJson(bool withDistance) {
    // The pieces are joined by hand, each bringing its own comma; a key added without one makes
    // the whole tree text invalid JSON.
    std::string children =
        R"({"name": "__Hc", "type": "UINT64", "value": 77}, {"name": "__Name", "type": "STRING", "value": "Main"}, )" +
        RefArrayJson("FlashCommonTexts", {{5, 1669}, {500, 1683}}) + ", " +
        RefArrayJson("FlashUnicodeFont", {{601, 1678}}) + ", " +
        ScreenJson("FlashGeneral", 0, {{602, 1678}}) + ", " +
        ScreenJson("MainMenu", 501, {{603, 1678}, {9, 1676}}) + ", " +
        ScreenJson("ChaptersMenu", 0, {{11, 1669}}) + ", " +  // no movie: not handed over
        RefArrayJson("ChaptersBitmaps", {{700, 1669}, {701, 1669}}) + ", " +
        ScreenJson("CellPhone", 0, {{604, 1678}}) + ", " + RefArrayJson("CellPhoneGPSBitmap", {{702, 1669}}) +
        R"(, {"name": "CellPhoneNoMiniMapZone", "type": "UINT64", "value": 900}, )" +
        ScreenJson("Helper", 0, {{605, 1678}}) + ", " + ScreenJson("Tips", 0, {{606, 1678}}) + ", " +
        R"({"name": "FlashSounds", "type": "FlashSound", "array": true, "values": [
            {"children": [{"name": "FlashName", "type": "STRING", "value": "click"}, )" +
        RefArrayJson("SoundFile", {{4, 1669}, {800, 1676}}) + R"(]},
            {"children": [{"name": "FlashName", "type": "STRING", "value": "back"}, )" +
        RefArrayJson("SoundFile", {{801, 1676}}) + R"(]}]}, )" + RefArrayJson("FlashBitmaps", {{703, 1669}}) +
        R"(, {"name": "FlashBitmapsSetups", "type": "BitmapSetup", "array": true, "values": [
            {"children": [{"name": "BitmapName", "type": "STRING", "value": "STICK_1_UP"},
                          {"name": "BaseLine", "type": "FLOAT", "value": 2.5}]},
            {"children": [{"name": "BitmapName", "type": "STRING", "value": "B"},
                          {"name": "BaseLine", "type": "FLOAT", "value": -1}]}]},
          {"name": "PathDataEntries", "type": "PathDataEntry", "array": true, "values": [
            {"children": [{"name": "PathDataFamily", "type": "SINT32", "value": 3},
                          {"name": "ObjId", "type": "UINT32", "value": 12}, )" +
        RefArrayJson("ObjBinaryFile", {{1, 1669}, {1000, 1666}}) + R"(]},
            {"children": [{"name": "PathDataFamily", "type": "SINT32", "value": 5},
                          {"name": "ObjId", "type": "UINT32", "value": 0}, )" +
        RefArrayJson("ObjBinaryFile", {{1001, 1666}}) + R"(]}]},
          {"name": "RainZone", "type": "UINT64", "value": 901},
          {"name": "DeadRatZPool", "type": "UINT64", "value": 902})";
    // Left out unless asked for, so the default of 25 can be seen; 40 differs from it, so a value
    // that was really read can be told from the default.
    if (withDistance) children += R"(, {"name": "GenericActingMaxDistance", "type": "FLOAT", "value": 40})";
    return RootJson(children);
}

// The hooks are free functions and cannot reach the fixture, so what they record lives here and is
// emptied before each test.
std::vector<UiGroup> g_Calls;
// Addresses for comparison only: the settings are locals of a test and are gone once it ends, so
// these must not be dereferenced later.
std::vector<const CBankUiSettings*> g_Released;

// Keeps the group but not the settings it came from, so a test with two sets of settings has to
// compare or clear the list between their activations.
void RecordSetup(CBankUiSettings&, UiGroup group) {
    g_Calls.push_back(group);
}

void RecordRelease(CBankUiSettings& settings) {
    g_Released.push_back(&settings);
}

// Puts a recorder on every group, so a group missing from g_Calls was skipped by Activate itself,
// unless the test took its hook away.
class BankUiSettingsTest : public RecordTest {
  protected:
    void SetUp() override {
        RecordTest::SetUp();
        g_Calls.clear();
        g_Released.clear();
        // Counting from 0 relies on the groups being numbered without gaps below kUiGroupCount.
        for (uint32_t g = 0; g < kUiGroupCount; ++g)
            SetUiGroupSetup(static_cast<UiGroup>(g), RecordSetup);
        SetUiSettingsRelease(RecordRelease);
    }
    // The hooks are global and outlive the fixture, so they are taken out here, before the base
    // class tears down what it set up.
    void TearDown() override {
        for (uint32_t g = 0; g < kUiGroupCount; ++g)
            SetUiGroupSetup(static_cast<UiGroup>(g), nullptr);
        SetUiSettingsRelease(nullptr);
        RecordTest::TearDown();
    }
};

// Only Load runs here. The bank holds no objects, so the checks are about ids, names and counts,
// not about bound pointers.
TEST_F(BankUiSettingsTest, ReadsEveryKeyInPlace) {
    TestBank bank("UI");
    Tree tree(SettingsJson(false));
    CBankUiSettings s;
    s.Load(&bank.bank, tree.Root());
    EXPECT_EQ(s.id, 77u);
    EXPECT_STREQ(s.name, "Main");
    EXPECT_EQ(s.commonTextsId, 500u);
    EXPECT_EQ(s.mainMenu.textsId, 501u);
    // References are grouped by kind, and a kind that is not listed gives a null group, hence the
    // check before its items are read. The main menu's other reference, 9 of kind 1676, does not
    // appear in this group.
    ASSERT_NE(s.mainMenu.flash.Group(1678), nullptr);
    EXPECT_EQ(s.mainMenu.flash.Group(1678)->items[0].id, 603u);
    EXPECT_EQ(s.chaptersBitmaps.Group(1669)->count, 2);
    ASSERT_NE(s.cellPhoneGpsBitmap.Group(1669), nullptr);
    EXPECT_EQ(s.cellPhoneGpsBitmap.Group(1669)->items[0].id, 702u);
    EXPECT_EQ(s.cellPhone.flash.Group(1678)->items[0].id, 604u);
    EXPECT_EQ(s.helper.flash.Group(1678)->items[0].id, 605u);
    EXPECT_EQ(s.tips.flash.Group(1678)->items[0].id, 606u);
    EXPECT_EQ(s.unicodeFont.Group(1678)->items[0].id, 601u);
    EXPECT_EQ(s.noMiniMapZone.id, 900u);
    EXPECT_EQ(s.rainZone.id, 901u);
    EXPECT_EQ(s.deadRatZPool.id, 902u);
    EXPECT_FLOAT_EQ(s.genericActingMaxDistance, 25.0f);  // absent: the default

    ASSERT_EQ(s.flashSounds.count, 2);
    EXPECT_STREQ(s.flashSounds.elements[0].name, "click");
    EXPECT_EQ(s.flashSounds.elements[0].ref.id, 800u);  // the first sound, past the other kind
    EXPECT_STREQ(s.flashSounds.elements[1].name, "back");
    EXPECT_EQ(s.flashSounds.elements[1].ref.id, 801u);

    ASSERT_EQ(s.bitmapSetupCount, 2);
    EXPECT_STREQ(s.bitmapSetups[0].bitmapName, "STICK_1_UP");
    // Neither entry writes a width: 1.3 is the default, the same value that an entry with no known
    // keys gets.
    EXPECT_FLOAT_EQ(s.bitmapSetups[0].relativeWidth, 1.3f);
    EXPECT_FLOAT_EQ(s.bitmapSetups[0].baseLine, 2.5f);
    EXPECT_STREQ(s.bitmapSetups[1].bitmapName, "B");
    EXPECT_FLOAT_EQ(s.bitmapSetups[1].baseLine, -1.0f);

    ASSERT_EQ(s.pathDataCount, 2);
    EXPECT_EQ(s.pathData[0].family, 3);
    EXPECT_EQ(s.pathData[0].objId, 12u);
    // ObjBinaryFile lists {1, 1669} first; the id is taken from the kind 1666 reference after it.
    EXPECT_EQ(s.pathData[0].dataId, 1000u);
    EXPECT_EQ(s.pathData[1].family, 5);
    EXPECT_EQ(s.pathData[1].dataId, 1001u);

    Tree distance(SettingsJson(true));
    // Loads over settings that are already filled, with no Clear between, so the 25 left by the
    // first load has to give way to 40.
    s.Load(&bank.bank, distance.Root());
    EXPECT_FLOAT_EQ(s.genericActingMaxDistance, 40.0f);
    s.Clear();
    EXPECT_EQ(s.flashSounds.count, 0);
    EXPECT_EQ(s.pathDataCount, 0);
    EXPECT_EQ(s.mainMenu.flash.groupCount, 0);
}

// The root's single key is one the settings do not know. It is ignored, and the whole cycle from
// Bind to Unbind must then run with nothing to hand over.
TEST_F(BankUiSettingsTest, AnEmptyNodeReadsDefaults) {
    TestBank bank("UI");
    Tree tree(RootJson(R"({"name": "Other", "type": "UINT32", "value": 1})"));
    CBankUiSettings s;
    s.Load(&bank.bank, tree.Root());
    EXPECT_EQ(s.id, 0u);
    EXPECT_STREQ(s.name, "");
    EXPECT_FLOAT_EQ(s.genericActingMaxDistance, 25.0f);
    EXPECT_EQ(s.flashSounds.count, 0);
    s.Bind();
    s.Activate();
    EXPECT_TRUE(g_Calls.empty());
    // Bind adds a bitmap list only when there are bitmaps to list.
    EXPECT_EQ(BitmapListCount(), 0);
    s.Deactivate();
    s.Unbind();
}

// An array element without known keys still counts as an entry; it is filled with defaults and not
// dropped.
TEST_F(BankUiSettingsTest, EntriesWithoutTheirKeysTakeTheDefaults) {
    TestBank bank("UI");
    Tree tree(RootJson(R"({"name": "FlashSounds", "type": "FlashSound", "array": true, "values": [
            {"children": [{"name": "Other", "type": "UINT32", "value": 1}]}]},
          {"name": "FlashBitmapsSetups", "type": "BitmapSetup", "array": true, "values": [
            {"children": [{"name": "Other", "type": "UINT32", "value": 1}]}]},
          {"name": "PathDataEntries", "type": "PathDataEntry", "array": true, "values": [
            {"children": [{"name": "Other", "type": "UINT32", "value": 1}]}]})"));
    CBankUiSettings s;
    s.Load(&bank.bank, tree.Root());
    ASSERT_EQ(s.flashSounds.count, 1);
    EXPECT_STREQ(s.flashSounds.elements[0].name, "");
    EXPECT_EQ(s.flashSounds.elements[0].ref.id, 0u);
    ASSERT_EQ(s.bitmapSetupCount, 1);
    EXPECT_STREQ(s.bitmapSetups[0].bitmapName, "");
    EXPECT_FLOAT_EQ(s.bitmapSetups[0].relativeWidth, 1.3f);
    EXPECT_FLOAT_EQ(s.bitmapSetups[0].baseLine, 0.0f);
    ASSERT_EQ(s.pathDataCount, 1);
    // The family defaults to -1 while the ids default to 0, so an entry without a family differs
    // from one that names family 0.
    EXPECT_EQ(s.pathData[0].family, -1);
    EXPECT_EQ(s.pathData[0].objId, 0u);
    EXPECT_EQ(s.pathData[0].dataId, 0u);
}

// A bound path-data entry is offered to the AI world with its bank as owner, and withdrawn when unbound;
// an entry whose block no bank holds is neither.
TEST_F(BankUiSettingsTest, BoundPathDataIsAnnouncedToTheAiAndRetiredWhenUnbound) {
    // The AI manager has to be running before Bind, which writes its announcements into the
    // manager's game-side requests, and is taken down only after the last Unbind.
    Kaim::InitClassRegistries();
    RegisterGameAiClasses();
    g_AiManager.Init();
    g_AiManager.Start();
    TestBank bank("MAIN");
    int paths[1];
    // The settings name blocks 1000 and 1001, but the bank holds only 1000. One announcement is
    // therefore expected from two entries: family 3 with object id 12 as its key.
    bank.SetKind(1666, {1000}, {&paths[0]});
    Tree tree(SettingsJson(false));
    CBankUiSettings s;
    s.Load(&bank.bank, tree.Root());
    s.Bind();
    const CAiRequestBuffer& game = *g_AiManager.GameSide();
    ASSERT_EQ(game.pathDataAnnounces.count, 1);
    EXPECT_EQ(game.pathDataAnnounces.array[0].family, 3u);
    EXPECT_EQ(game.pathDataAnnounces.array[0].key, 12u);
    EXPECT_EQ(game.pathDataAnnounces.array[0].data, &paths[0]);
    EXPECT_EQ(game.pathDataAnnounces.array[0].owner, &bank.bank);
    EXPECT_EQ(game.pathDataRetires.count, 0);
    s.Unbind();
    ASSERT_EQ(game.pathDataRetires.count, 1);
    EXPECT_EQ(game.pathDataRetires.array[0].family, 3u);
    EXPECT_EQ(game.pathDataRetires.array[0].key, 12u);
    s.Unbind();
    EXPECT_EQ(game.pathDataRetires.count, 1) << "nothing bound is left to retire";
    g_AiManager.Stop();
    g_AiManager.Shutdown();
    g_AiManager.Term();
}

// Texts, sounds and path data are held by the parent only, movies and bitmaps by the child only,
// so binding succeeds throughout only if the search covers the child and then its parent.
TEST_F(BankUiSettingsTest, BindsThroughTheParentAndHandsGroupsOverInOrder) {
    TestBank parent("PARENT");
    TestBank child("CHILD");
    child.SetParent(&parent.bank);
    // Only the addresses are compared, so the ints are left without values.
    int texts[2], movies[6], sounds[2], bitmaps[4], paths[2];
    parent.SetKind(1683, {500, 501}, {&texts[0], &texts[1]});
    child.SetKind(1678, {601, 602, 603, 604, 605, 606},
                  {&movies[0], &movies[1], &movies[2], &movies[3], &movies[4], &movies[5]});
    parent.SetKind(1676, {800, 801}, {&sounds[0], &sounds[1]});
    child.SetKind(1669, {700, 701, 702, 703}, {&bitmaps[0], &bitmaps[1], &bitmaps[2], &bitmaps[3]});
    parent.SetKind(1666, {1000}, {&paths[0]});
    Tree tree(SettingsJson(false));
    CBankUiSettings s;
    s.Load(&child.bank, tree.Root());
    s.Bind();
    EXPECT_EQ(s.commonTexts, &texts[0]);
    EXPECT_EQ(s.mainMenu.texts, &texts[1]);
    // The main menu's movie is id 603, the third id given to the child for kind 1678, hence
    // movies[2].
    EXPECT_EQ(CBankUiSettings::GetFlashObject(s.mainMenu.flash), &movies[2]);
    EXPECT_EQ(CBankUiSettings::GetFlashObject(s.chaptersMenu.flash), nullptr);
    EXPECT_EQ(s.flashSounds.elements[0].ref.object, &sounds[0]);
    // Names are matched without regard to case: the entry was read as "click".
    EXPECT_EQ(FindNamedRefObject(s.flashSounds, "CLICK"), &sounds[0]);
    EXPECT_EQ(g_NamedRefArraysHead, &s.flashSounds);
    EXPECT_EQ(s.pathData[0].data, &paths[0]);
    EXPECT_EQ(s.pathData[1].data, nullptr);  // not in either bank
    EXPECT_EQ(CBankUiSettings::FindPathData(&child.bank, 1000), &paths[0]);
    EXPECT_EQ(CBankUiSettings::FindPathData(&child.bank, 0), nullptr);
    // The list is already there before Activate: it is Bind that adds it.
    ASSERT_EQ(BitmapListCount(), 1);
    EXPECT_EQ(BitmapList(0), &s.flashBitmaps);
    EXPECT_EQ(BitmapListOwner(0), &s);
    for (int32_t outside : {-1, 1}) {
        EXPECT_EQ(BitmapList(outside), nullptr) << outside;
        EXPECT_EQ(BitmapListOwner(outside), nullptr) << outside;
    }

    s.Activate();
    // Comparing the whole vector checks the order and also that nothing else was handed over:
    // sounds, path data and zones make no call.
    const std::vector<UiGroup> expected = {kUiCommonTexts,     kUiUnicodeFont, kUiGeneral, kUiMainMenu,
                                           kUiChaptersBitmaps, kUiCellPhone,   kUiHelper,  kUiTips,
                                           kUiFlashBitmaps};
    EXPECT_EQ(g_Calls, expected);
    ASSERT_NE(CurrentChapterBitmaps(), nullptr);
    EXPECT_EQ(CurrentChapterBitmaps()->items[1].object, &bitmaps[1]);
    EXPECT_EQ(CurrentChapterBitmapsOwner(), &s);

    // Another bank's chapter pictures take over; deactivating this one then leaves them alone.
    CBankUiSettings other;
    // The same text and the same bank as the first settings, so the two can be told apart only by
    // their addresses.
    Tree otherTree(SettingsJson(false));
    other.Load(&child.bank, otherTree.Root());
    other.Bind();
    other.Activate();
    EXPECT_EQ(CurrentChapterBitmapsOwner(), &other);
    EXPECT_EQ(BitmapListCount(), 2);
    s.Deactivate();
    EXPECT_EQ(g_Released, std::vector<const CBankUiSettings*>{&s});
    EXPECT_EQ(CurrentChapterBitmapsOwner(), &other);
    // Deactivate takes the list out although Bind put it in, and the remaining list moves down to
    // index 0.
    EXPECT_EQ(BitmapListCount(), 1);
    EXPECT_EQ(BitmapListOwner(0), &other);
    // Path data is let go at Deactivate too, without waiting for Unbind.
    EXPECT_EQ(s.pathData[0].data, nullptr);
    s.Unbind();
    g_Calls.clear();
    s.Activate();  // unbound: no screen is handed anything, the bitmap list is no longer there
    EXPECT_TRUE(std::find(g_Calls.begin(), g_Calls.end(), kUiFlashBitmaps) == g_Calls.end());
    s.Deactivate();
    EXPECT_EQ(s.commonTexts, nullptr);
    EXPECT_EQ(CBankUiSettings::GetFlashObject(s.mainMenu.flash), nullptr);
    // The first settings were at the head of the chain; once they are unlinked, the next ones take
    // their place.
    EXPECT_EQ(g_NamedRefArraysHead, &other.flashSounds);

    other.Deactivate();
    EXPECT_EQ(CurrentChapterBitmaps(), nullptr);
    EXPECT_EQ(BitmapListCount(), 0);
    other.Unbind();
    // A bank reset while its settings are bound takes them out of every global list.
    CBankUiSettings reset;
    reset.Load(&child.bank, otherTree.Root());
    reset.Bind();
    reset.Activate();
    ASSERT_EQ(BitmapListCount(), 1);
    ASSERT_EQ(g_NamedRefArraysHead, &reset.flashSounds);
    // Clear is called with neither Deactivate nor Unbind before it, so it has to undo both by
    // itself.
    reset.Clear();
    EXPECT_EQ(BitmapListCount(), 0);
    EXPECT_EQ(CurrentChapterBitmaps(), nullptr);
    EXPECT_EQ(g_NamedRefArraysHead, nullptr);
    EXPECT_EQ(g_NamedRefArraysTail, nullptr);
}

TEST_F(BankUiSettingsTest, GroupsWithoutASetupAreSkipped) {
    TestBank bank("UI");
    int movie;
    bank.SetKind(1678, {601, 602, 603, 604, 605, 606}, {&movie, &movie, &movie, &movie, &movie, &movie});
    // Helper and tips do have movies bound, 605 and 606, so only the absent hook can keep them out
    // of the calls.
    SetUiGroupSetup(kUiHelper, nullptr);
    SetUiGroupSetup(kUiTips, nullptr);
    Tree tree(SettingsJson(false));
    CBankUiSettings s;
    s.Load(&bank.bank, tree.Root());
    s.Bind();
    s.Activate();
    // No texts or bitmaps are bound here: only the screens with a movie are handed over.
    const std::vector<UiGroup> expected = {kUiUnicodeFont,     kUiGeneral,   kUiMainMenu,
                                           kUiChaptersBitmaps, kUiCellPhone, kUiFlashBitmaps};
    // The two bitmap groups are expected although the bank holds no object of kind 1669: their
    // arrays were read and bound, which is enough. The common texts need their object and are left
    // out.
    EXPECT_EQ(g_Calls, expected);
    s.Deactivate();
    s.Unbind();
}

TEST_F(BankUiSettingsTest, PathDataRecordsAreFoundByFamilyThroughTheParent) {
    TestBank parent("PARENT");
    TestBank child("CHILD");
    child.SetParent(&parent.bank);
    Tree tree(SettingsJson(false));
    // Only the parent's descriptor is loaded, and it is never bound: records are found by what was
    // read, and the child has none of its own.
    parent.bank.descriptor.Load(&parent.bank, tree.Root());
    const PathDataEntry* entry = CResourceBank::FindDescriptorRecord(&child.bank, 3);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->objId, 12u);
    // The result points at the entry inside the parent's array and is not a copy, so it is good
    // only until that descriptor is cleared.
    EXPECT_EQ(CResourceBank::FindDescriptorRecord(&child.bank, 5), &parent.bank.descriptor.pathData[1]);
    // Family 4 lies between the two that exist, 3 and 5, and must not match a neighbour.
    EXPECT_EQ(CResourceBank::FindDescriptorRecord(&child.bank, 4), nullptr);
    // The parent bank is declared before the tree and so outlives it; its descriptor is emptied
    // while the tree it was read from still exists.
    parent.bank.descriptor.Clear();
}

}  // namespace
}  // namespace recordtest
