// The hero's inventory in the running game: the demo hero picks up the bottle and the ammunition clip with E
// and each goes into its pocket, gone from the world; a second clip beside them, of three bullets, merges
// into the first one's contents instead of taking a pocket. The scripts count what the pockets hold and see
// that none of the three is drawn in the world any more. A chapter reached after the pick-ups commits the
// pockets; the in-game menu's Save writes them ("INV") and a later Continue gives them back. An ammunition
// box the hero picks up becomes an instance of the inventory's pool in its pocket.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "game/core/config/game_config.h"
#include "game/core/progress/chunk_stream.h"
#include "gamerun/inventory/saved_game.h"
#include "support/game_run.h"

namespace zorva::test {
namespace {

namespace fs = std::filesystem;

// The demo bank with a second clip of 3 bullets at (42.4, 0.03, 3.2), 1 m east of the first; it has no
// body of its own (the first clip's body data is the only one), so it stays where it is placed.
std::string BankWithSecondClip() {
    std::string manifest = GameFolder::DemoBankManifest();
    const std::string key = R"({"name": "ContentObjects", "type": "EntityItem", "array": true, "values": [)";
    const size_t from = manifest.find(key);
    const size_t start = manifest.find(R"({"children": [{"name": "__Hc")", from);
    const size_t end = manifest.find("\n          ]}", start);
    if (from == std::string::npos || start == std::string::npos || end == std::string::npos) return "";
    std::string clip = manifest.substr(start, end - start);
    clip = ReplaceOnce(clip, "0x454E540000000291", "0x454E5400000002B2");
    clip = ReplaceOnce(clip, R"("value": "DemoAmmoClip"},)", R"("value": "DemoAmmoClip2"},)");
    clip = ReplaceOnce(clip, R"("value": "DemoAmmoClip"},)", R"("value": "DemoAmmoClip2"},)");
    clip = ReplaceOnce(clip, "[41.4, 0.03, 3.2, 1.0]", "[42.4, 0.03, 3.2, 1.0]");
    clip = ReplaceOnce(clip, "0x4248560000000301", "0x4248560000000312");
    clip = ReplaceOnce(clip, R"({"name": "StartingNumUnits", "type": "SINT32", "value": 4})",
                       R"({"name": "StartingNumUnits", "type": "SINT32", "value": 3})");
    // Collision kind 9: no body.
    clip = ReplaceOnce(clip, R"("children": [{"name": "Type", "type": "SINT32", "value": 0}]})",
                       R"("children": [{"name": "Type", "type": "SINT32", "value": 9}]})");
    // In a table of its own: the content build gives the first clip the model of its body.
    const size_t tableEnd = end + std::strlen("\n          ]}");
    manifest.insert(tableEnd,
                    ",\n          {\"name\": \"SecondClips\", \"type\": \"EntityItem\", "
                    "\"array\": true, \"values\": [\n            " +
                        clip + "\n          ]}");
    // Its own idle behaviour offers its pick-up, as the first clip's does.
    const std::string idles =
        R"({"name": "ObjectIdles", "type": "ActorIdleItem", "array": true, "values": [)";
    const size_t idlesAt = manifest.find(idles);
    if (idlesAt == std::string::npos) return "";
    const size_t first = manifest.find("0x4248560000000301", idlesAt);
    const size_t itemStart = manifest.rfind(R"({"children": [)", first);
    const size_t itemEnd = manifest.find("]}]}]}", first);
    if (first == std::string::npos || itemEnd == std::string::npos) return "";
    std::string idle = manifest.substr(itemStart, itemEnd + 6 - itemStart);
    idle = ReplaceOnce(idle, "0x4248560000000301", "0x4248560000000312");
    idle = ReplaceOnce(idle, R"("value": "ClipIdle")", R"("value": "SecondClipIdle")");
    idle = ReplaceOnce(idle, "0x454E540000000291", "0x454E5400000002B2");
    return manifest.insert(
        idlesAt, R"({"name": "SecondClipIdles", "type": "ActorIdleItem", "array": true, "values": [)" + idle +
                     "]},\n          ");
}

// Scripts give points with Z up: the engine's (x, y, z) is the script's (x, -z, y). Each stop is 0.6 m
// before its object, facing it (+z); E is typed until the script has seen all three taken.
constexpr char kPickThread[] = R"(
g_PickThread = LuaThread()
g_PickThread:Create(nil, function()
  local function wait_until(test)
    while not test() do ThreadIdle() end
  end
  local function units() return gHeroInventoryGetContentNumUnitsStored(1, 0) end
  wait_until(function() return GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 3 end)
  local function shown(name)
    return tostring(DebugGetEntity(name):IsDisplayed())
  end
  DebugPrint("Inventory test: shown " .. shown("DemoBottle") .. " " .. shown("DemoAmmoClip") .. " " ..
             shown("DemoAmmoClip2"))
  gHeroTeleportTo(41.8, -2.6, 0)
  DebugPrint("Inventory test: start")
  wait_until(function() return gHeroInventoryGetNumObjectsOfType(2) >= 1 end)
  gHeroTeleportTo(41.4, -2.6, 0)
  wait_until(function() return gHeroInventoryGetNumObjectsOfType(23) >= 1 end)
  gHeroTeleportTo(42.4, -2.6, 0)
  wait_until(function() return units() >= 7 end)
  DebugPrint("Inventory test: units " .. units() .. " clips " .. gHeroInventoryGetNumObjectsOfType(23) ..
             " bottles " .. gHeroInventoryGetNumObjectsOfType(2))
  ThreadIdle()
  DebugPrint("Inventory test: shown " .. shown("DemoBottle") .. " " .. shown("DemoAmmoClip") .. " " ..
             shown("DemoAmmoClip2"))
  DebugPrint("Inventory test: picked")
end)
g_PickThread:Start()
)";

TEST(GameRunHeroInventory, TheHeroPicksTheBottleAndTheClipIntoPocketsAndASecondClipMergesIntoTheFirst) {
    GameFolder folder;
    const std::string manifest = BankWithSecondClip();
    ASSERT_FALSE(manifest.empty());
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    SetFixedRateDemo(folder);
    folder.Write("DEMO.LUA", WithoutTheDemosTeleport(folder.Read("DEMO.LUA")) + kPickThread);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalOnLog = "Inventory test: picked";
    options.keys = "E";
    options.keysAfter = "Inventory test: start";
    options.keysUntil = "Inventory test: picked";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << JoinLines(run.LogLines("nventory")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHas("Hero inventory HeroInventory: 12 pockets, its Flash menu")) << run.Describe();
    const std::vector<std::string> pockets = run.LogLines("Inventory: pocket ");
    ASSERT_EQ(pockets.size(), 2u) << JoinLines(run.LogLines("Inventory")) << run.Describe();
    EXPECT_NE(pockets[0].find("Inventory: pocket 5 <- DemoBottle (slot 2)"), std::string::npos) << pockets[0];
    EXPECT_NE(pockets[1].find("Inventory: pocket 0 <- DemoAmmoClip (slot 1)"), std::string::npos)
        << pockets[1];
    // The second clip's three bullets joined the first clip's four; it took no pocket of its own.
    EXPECT_TRUE(run.LogHas("Inventory test: units 7 clips 1 bottles 1")) << run.Describe();
    // Before, the bottle and the clip lie in the world, drawn (the second clip has no body, so no model of
    // its own); after, none is: the two in their pockets, the merged one destroyed.
    const std::vector<std::string> shown = run.LogLines("Inventory test: shown ");
    ASSERT_EQ(shown.size(), 2u) << run.Describe();
    EXPECT_NE(shown[0].find("shown true true "), std::string::npos) << shown[0];
    EXPECT_NE(shown[1].find("shown false false false"), std::string::npos) << shown[1];
}

// The run's lines about chapters, progress, menus, pockets and the test's own prints.
std::string Progress(const GameRun& run) {
    std::string text;
    for (const std::string& line : run.log)
        for (const char* part : {"hapter", "rogress", "enu", "Inventory:", "test:", "loaded"})
            if (line.find(part) != std::string::npos) {
                text += line + "\n";
                break;
            }
    return text;
}

constexpr uint64_t kHeroInventoryId = 0x454E5400000002B0ull;
constexpr uint64_t kBottleId = 0x454E540000000290ull;
constexpr uint64_t kClipId = 0x454E540000000291ull;

// After the three pick-ups the hero walks into the second chapter's zone; the keys then save from the
// in-game menu.
constexpr char kCommitThread[] = R"(
g_CommitThread = LuaThread()
g_CommitThread:Create(nil, function()
  while not (gHeroInventoryGetContentNumUnitsStored(1, 0) >= 7) do ThreadIdle() end
  for i = 1, 5 do ThreadIdle() end
  gHeroTeleportTo(4, -4.9, 0)
  DebugPrint("Inventory test: to the zone")
end)
g_CommitThread:Start()
)";

// What a later start counts in the pockets once it plays in the saved chapter.
constexpr char kCountThread[] = R"(
g_CountThread = LuaThread()
g_CountThread:Create(nil, function()
  local saved = DebugGetEntity("DemoChapter2")
  while not rawequal(GameGetCurrentChapter(), saved) do ThreadIdle() end
  for i = 1, 30 do ThreadIdle() end
  DebugPrint("Inventory test: restored units " .. gHeroInventoryGetContentNumUnitsStored(1, 0) ..
             " clips " .. gHeroInventoryGetNumObjectsOfType(23) .. " bottles " ..
             gHeroInventoryGetNumObjectsOfType(2))
end)
g_CountThread:Start()
)";

TEST(GameRunHeroInventory, TheSavedGameKeepsThePocketsAndASecondStartGivesThemBack) {
    GameFolder folder;
    const std::string manifest = saved_game::WithChapterZone(BankWithSecondClip());
    ASSERT_FALSE(manifest.empty());
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    SetFixedRateDemo(folder);
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    const std::string demo = WithoutTheDemosTeleport(folder.Read("DEMO.LUA"));
    folder.Write("DEMO.LUA", demo + kPickThread + kCommitThread);
    const fs::path dataHome = folder.TempFolder().parent_path() / "data";
    RunOptions save;
    save.env = {{"XDG_DATA_HOME", dataHome.string()}};
    save.stayAtMenu = true;
    // E a few times, 20 frames apart, for the three pick-ups; then, once the chapter has committed, Escape
    // opens the in-game menu (held open by Shift), Down twice reaches Save, Return chooses it, the popup's
    // Return answers OK, and Up, Return resumes.
    save.keys =
        "E Left_Shift*20 E Left_Shift*20 E Left_Shift*20 E Left_Shift*20 E Left_Shift*20 E Left_Shift*150 "
        "Escape Left_Shift*100 Down*2 Return*2 Left_Shift*100 Return*2 Left_Shift*200 Up*2 Return*2";
    save.keysAfter = "Inventory test: start";
    save.signal = SIGTERM;
    save.signalOnLog = "Menus: in-game menu closed";
    save.timeout = std::chrono::milliseconds(120000);
    const GameRun saved = folder.Run(save);
    ASSERT_FALSE(saved.timedOut) << saved.Describe();
    EXPECT_FALSE(saved.LogHas("ERROR")) << saved.Describe();
    ASSERT_TRUE(
        saved.LogHasInOrder({"Inventory test: units 7 clips 1 bottles 1", "Inventory test: to the zone",
                             "Chapter DemoChapter2: the hero entered its trigger zone", "Progress committed",
                             "Menus: in-game menu closed"}))
        << Progress(saved) << saved.Describe();

    CChunkWriter stream;
    ASSERT_TRUE(saved_game::ReadSave(folder.Read("../data/Dovra/VEXO/save.vexo"), stream))
        << saved.Describe();
    const uint32_t* entity = saved_game::SavedEntity(stream, kHeroInventoryId);
    ASSERT_NE(entity, nullptr);
    const uint32_t* chunk = stream.FindChunk(nullptr, ChunkTag("INV"), entity);
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(chunk[0], 0x01494E56u);
    ASSERT_EQ(ChunkLengthOf(chunk), 2u + 3 * 12);
    // The count, the discovered mask, then per pocket {id lo, id hi, slot type}.
    const uint32_t* words = chunk + kChunkHeaderWords;
    EXPECT_EQ(words[0], 12u);
    const int slotTypes[12] = {1, 1, 1, 1, 1, 2, 2, 2, 2, 4, 5, 3};
    for (int pocket = 0; pocket < 12; ++pocket) {
        const uint32_t* record = words + 2 + 3 * pocket;
        const uint64_t id = uint64_t(record[0]) | uint64_t(record[1]) << 32;
        const uint64_t expected = pocket == 0 ? kClipId : pocket == 5 ? kBottleId : 0;
        EXPECT_EQ(id, expected) << "pocket " << pocket;
        EXPECT_EQ(record[2], uint32_t(slotTypes[pocket])) << "pocket " << pocket;
    }

    // The front end's Continue (its sixth item) starts from the save.
    folder.Write("DEMO.LUA", demo + kCountThread);
    const GameRun run = saved_game::ContinueFromTheFrontEnd(folder, save.env, "Inventory test: restored");
    ASSERT_FALSE(run.timedOut) << Progress(run) << run.Describe();
    // The pockets are filled again from the save as its banks' states are restored, before the script
    // counts them.
    EXPECT_TRUE(run.LogHasInOrder(
        {"Main menu: saved game loaded at DemoChapter2", "Inventory: pocket 0 <- DemoAmmoClip (slot 1)",
         "Inventory: pocket 5 <- DemoBottle (slot 2)", "Inventory test: restored units 7 clips 1 bottles 1"}))
        << Progress(run) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

// ---- A pooled pick-up ---------------------------------------------------------------------------------

constexpr uint64_t kSpareBoxId = 0x454E5400000004C3ull;

// A message of DemoFriend's, DemoBoxSms, that arrives with the first ammunition box (type 22) taken (the
// demo's script hands its own DemoSms to the phone itself), named to the scripts as DemoSms is.
std::string BankWithABoxMessage(std::string manifest) {
    const std::string key = R"({"name": "CellPhoneCall", "type": "CellPhoneCallTable")";
    const size_t table = manifest.find(key);
    const size_t start = manifest.find(R"({"children": [{"name": "__Hc")", table);
    const std::string last =
        R"({"name": "AutoSendWhenObjectTypeFirstTaken", "type": "SINT32", "value": -1}]})";
    const size_t end = manifest.find(last, start);
    if (table == std::string::npos || start == std::string::npos || end == std::string::npos) return "";
    std::string call = manifest.substr(start, end + last.size() - start);
    call = ReplaceOnce(call, "0x434C4C5300000001", "0x434C4C5300000022");
    call = ReplaceOnce(call, R"("value": "DemoSms"})", R"("value": "DemoBoxSms"})");
    call = ReplaceOnce(call, R"("AutoSendWhenObjectTypeFirstTaken", "type": "SINT32", "value": -1})",
                       R"("AutoSendWhenObjectTypeFirstTaken", "type": "SINT32", "value": 22})");
    manifest.insert(end + last.size(), ",\n            " + call);
    // The scripts see it by its name, as they see DemoSms.
    const std::string exported =
        R"({"name": "t", "type": "SINT32", "value": 18}, {"name": "DemoSms", "type": "UINT64", "value": "0x434C4C5300000001"},)";
    const size_t exportAt = manifest.find(exported);
    if (exportAt == std::string::npos) return "";
    return manifest.insert(
        exportAt + exported.size(),
        R"( {"name": "t", "type": "SINT32", "value": 18}, {"name": "DemoBoxSms", "type": "UINT64", "value": "0x434C4C5300000022"},)");
}

// The hero stands 0.6 m before DemoAmmoBoxA, facing it (+z); E is typed until the pockets hold a box.
constexpr char kBoxThread[] = R"(
g_BoxThread = LuaThread()
g_BoxThread:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 3) do ThreadIdle() end
  local box = DebugGetEntity("DemoAmmoBoxA")
  DebugPrint("Box test: lying " .. tostring(box:IsManaged()) .. " " .. box:DistanceTo(38.6, -3.2, 0))
  DebugPrint("Box test: message before " .. tostring(DemoBoxSms:HasBeenRun()))
  gHeroTeleportTo(38.6, -2.6, 0)
  DebugPrint("Box test: start")
  while gHeroInventoryGetNumObjectsOfType(22) < 1 do ThreadIdle() end
  for i = 1, 5 do ThreadIdle() end
  DebugPrint("Box test: boxes " .. gHeroInventoryGetNumObjectsOfType(22) .. " units " ..
             gHeroInventoryGetContentNumUnitsStored(8, 0) .. " world box managed " ..
             tostring(box:IsManaged()) .. " message " .. tostring(DemoBoxSms:HasBeenRun()))
  DebugPrint("Box test: picked")
end)
g_BoxThread:Start()
)";

constexpr char kBoxCommitThread[] = R"(
g_BoxCommitThread = LuaThread()
g_BoxCommitThread:Create(nil, function()
  while gHeroInventoryGetNumObjectsOfType(22) < 1 do ThreadIdle() end
  for i = 1, 10 do ThreadIdle() end
  gHeroTeleportTo(4, -4.9, 0)
  DebugPrint("Box test: to the zone")
end)
g_BoxCommitThread:Start()
)";

constexpr char kBoxCountThread[] = R"(
g_BoxCountThread = LuaThread()
g_BoxCountThread:Create(nil, function()
  local saved = DebugGetEntity("DemoChapter2")
  while not rawequal(GameGetCurrentChapter(), saved) do ThreadIdle() end
  for i = 1, 30 do ThreadIdle() end
  DebugPrint("Box test: restored boxes " .. gHeroInventoryGetNumObjectsOfType(22) .. " units " ..
             gHeroInventoryGetContentNumUnitsStored(8, 0) .. " message " .. tostring(DemoBoxSms:HasBeenRun()))
end)
g_BoxCountThread:Start()
)";

// The demo's inventory names a pool of two spare ammunition boxes. E at DemoAmmoBoxA stores a spare in its
// place: the pocket holds the pool's instance with the box's unit, and the world's box leaves the world's
// lists. The pick-up reaches the taken counts, so the message waiting for a box arrives. The
// in-game Save writes the spare's id into "INV", and a Continue puts it back into its pocket.
TEST(GameRunHeroInventory, APickedUpBoxBecomesAPoolInstanceInItsPocketDeliversItsMessageAndIsSaved) {
    GameFolder folder;
    std::string manifest = saved_game::WithChapterZone(BankWithABoxMessage(GameFolder::DemoBankManifest()));
    if (getenv("NOPOOL")) manifest = ReplaceOnce(manifest, R"(["0x454E5400000004C6"])", "[]");
    ASSERT_FALSE(manifest.empty());
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    SetFixedRateDemo(folder);
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    const std::string demo = WithoutTheDemosTeleport(folder.Read("DEMO.LUA"));
    folder.Write("DEMO.LUA", demo + kBoxThread + kBoxCommitThread);
    const fs::path dataHome = folder.TempFolder().parent_path() / "data";
    RunOptions save;
    save.env = {{"XDG_DATA_HOME", dataHome.string()}};
    save.stayAtMenu = true;
    save.keys =
        "E Left_Shift*20 E Left_Shift*20 E Left_Shift*20 E Left_Shift*150 "
        "Escape Left_Shift*100 Down*2 Return*2 Left_Shift*100 Return*2 Left_Shift*200 Up*2 Return*2";
    save.keysAfter = "Box test: start";
    save.signal = SIGTERM;
    save.signalOnLog = "Menus: in-game menu closed";
    save.timeout = std::chrono::milliseconds(120000);
    const GameRun saved = folder.Run(save);
    ASSERT_FALSE(saved.timedOut) << Progress(saved) << saved.Describe();
    EXPECT_FALSE(saved.LogHas("ERROR")) << saved.Describe();
    // Lying in the world's lists where it rests; then in the pocket as the pool's spare.
    EXPECT_TRUE(saved.LogHas("Box test: lying true 0.0")) << Progress(saved);
    const std::vector<std::string> pockets = saved.LogLines("Inventory: pocket ");
    ASSERT_EQ(pockets.size(), 1u) << Progress(saved) << saved.Describe();
    EXPECT_NE(pockets[0].find("Inventory: pocket 0 <- DemoAmmoBoxA (slot 1)"), std::string::npos)
        << pockets[0];
    // The unit is the spare's now and the world's box is out of the world's lists. The taken count of type
    // 22 delivers the message waiting for it: not there before, there after.
    EXPECT_TRUE(saved.LogHas("Box test: message before false")) << Progress(saved);
    EXPECT_TRUE(saved.LogHas("Box test: boxes 1 units 1 world box managed false message true"))
        << Progress(saved);
    ASSERT_TRUE(
        saved.LogHasInOrder({"Box test: to the zone", "Progress committed", "Menus: in-game menu closed"}))
        << Progress(saved) << saved.Describe();

    CChunkWriter stream;
    ASSERT_TRUE(saved_game::ReadSave(folder.Read("../data/Dovra/VEXO/save.vexo"), stream))
        << saved.Describe();
    const uint32_t* entity = saved_game::SavedEntity(stream, kHeroInventoryId);
    ASSERT_NE(entity, nullptr);
    const uint32_t* chunk = stream.FindChunk(nullptr, ChunkTag("INV"), entity);
    ASSERT_NE(chunk, nullptr);
    ASSERT_EQ(ChunkLengthOf(chunk), 2u + 3 * 12);
    const uint32_t* words = chunk + kChunkHeaderWords;
    for (int pocket = 0; pocket < 12; ++pocket) {
        const uint32_t* record = words + 2 + 3 * pocket;
        const uint64_t id = uint64_t(record[0]) | uint64_t(record[1]) << 32;
        EXPECT_EQ(id, pocket == 0 ? kSpareBoxId : 0) << "pocket " << pocket;
    }

    folder.Write("DEMO.LUA", demo + kBoxCountThread);
    const GameRun run = saved_game::ContinueFromTheFrontEnd(folder, save.env, "Box test: restored");
    ASSERT_FALSE(run.timedOut) << Progress(run) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Main menu: saved game loaded at DemoChapter2",
                                   "Inventory: pocket 0 <- DemoAmmoBoxSpare1 (slot 1)",
                                   "Box test: restored boxes 1 units 1 message true"}))
        << Progress(run) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
