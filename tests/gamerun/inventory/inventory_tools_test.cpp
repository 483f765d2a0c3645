// The tools and weapons in the running game: the demo hero picks up the pistol, the hand lamp and the
// lighter with E, each into the pocket of its slot type; the ammunition clip picked after them pours its four
// bullets into the pistol's six. The scripts count the pistol's bullets, fill it to its twelve and set the
// lamp to a quarter of its 900 units of energy; a chapter reached afterwards commits the progress, the
// in-game menu's Save writes both contents, and a later Continue gives them back.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "game/core/config/game_config.h"
#include "game/core/progress/chunk_stream.h"
#include "support/game_run.h"

namespace zorva::test {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kPistolId = 0x454E5400000004B0ull;
constexpr uint64_t kLampId = 0x454E5400000004B1ull;

// Scripts give points with Z up: the engine's (x, y, z) is the script's (x, -z, y). Each stop is 0.6 m
// before its object, facing it (+z); E is typed until the script has seen all of them taken.
constexpr char kPickThread[] = R"(
g_ToolsThread = LuaThread()
g_ToolsThread:Create(nil, function()
  local function wait_until(test)
    while not test() do ThreadIdle() end
  end
  wait_until(function() return GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 3 end)
  DebugPrint("Tools test: before " .. gHeroGetCurrentWeaponAmmoCount())
  gHeroTeleportTo(39.8, -2.6, 0)
  DebugPrint("Tools test: start")
  wait_until(function() return gHeroInventoryGetNumObjectsOfType(1) >= 1 end)
  gHeroTeleportTo(40.3, -2.6, 0)
  wait_until(function() return gHeroInventoryGetNumObjectsOfType(0) >= 1 end)
  DebugPrint("Tools test: picked " .. gHeroGetCurrentWeaponAmmoCount())
  gHeroTeleportTo(41.0, -2.6, 0)
  wait_until(function() return gHeroInventoryGetNumObjectsOfType(3) >= 1 end)
  gHeroTeleportTo(41.4, -2.6, 0)
  wait_until(function() return gHeroGetCurrentWeaponAmmoCount() >= 10 end)
  ThreadIdle()
  DebugPrint("Tools test: poured " .. gHeroGetCurrentWeaponAmmoCount() .. " clips " ..
             gHeroInventoryGetNumObjectsOfType(23))
  gHeroFillWeapon()
  gHeroSetLampEnergyRatio(0.25)
  DebugPrint("Tools test: filled " .. gHeroGetCurrentWeaponAmmoCount())
  for i = 1, 5 do ThreadIdle() end
  gHeroTeleportTo(4, -4.9, 0)
  DebugPrint("Tools test: to the zone")
end)
g_ToolsThread:Start()
)";

// What a later start reads once it plays in the saved chapter.
constexpr char kCountThread[] = R"(
g_CountThread = LuaThread()
g_CountThread:Create(nil, function()
  local saved = DebugGetEntity("DemoChapter2")
  while not rawequal(GameGetCurrentChapter(), saved) do ThreadIdle() end
  for i = 1, 30 do ThreadIdle() end
  DebugPrint("Tools test: restored " .. gHeroGetCurrentWeaponAmmoCount())
end)
g_CountThread:Start()
)";

// The demo's second chapter gains the demo's exit zone (a 1 m box at (4, 0, 4.9)) as its trigger zone: the
// hero walking into it makes that chapter current, which commits the progress. It is made unnumbered
// (options 4): leaving one numbered chapter for another would end the episode. The table's elements share
// one layout, so the other chapters gain an empty trigger zone.
std::string WithChapterZone(std::string manifest) {
    const size_t table = manifest.find(R"({"name": "Chapters", "type": "ChapterItem")");
    const size_t tableEnd = manifest.find("\n          ]}", table);
    if (table == std::string::npos || tableEnd == std::string::npos) return "";
    const std::string name = R"({"name": "__Name", "type": "STRING", "value": ")";
    for (size_t at = manifest.find(name, table); at != std::string::npos && at < tableEnd;
         at = manifest.find(name, at + name.size())) {
        const size_t lineEnd = manifest.find("},", at) + 2;
        const bool second = manifest.compare(at + name.size(), 13, "DemoChapter2\"") == 0;
        const std::string zone = std::string(R"({"name": "TriggerZone", "type": "UINT64", "value": ")") +
                                 (second ? "0x5A4F4E4500000002" : "0x0000000000000000") + "\"},";
        manifest.insert(lineEnd, zone);
        if (second) {
            const std::string options = R"("ChapterOptions", "type": "UINT32", "array": true, "values": [0])";
            const size_t optionsAt = manifest.find(options, lineEnd);
            if (optionsAt == std::string::npos) return "";
            manifest[optionsAt + options.size() - 2] = '4';
        }
    }
    return manifest;
}

std::string WithoutDemoTeleport(std::string demo) {
    const std::string teleport = "gHeroTeleportTo(5, -15, 0)";
    if (const size_t at = demo.find(teleport); at != std::string::npos) demo.erase(at, teleport.size());
    return demo;
}

// The saved stream's words after the file's CRC (the game's 2 MiB stream); false for another size.
bool ReadSave(const std::string& bytes, CChunkWriter& stream) {
    if (bytes.size() != 4 + ConfigMiBToBytes(2.0f) || !stream.Create(ConfigMiBToBytes(2.0f))) return false;
    std::memcpy(stream.Begin(), bytes.data() + 4, bytes.size() - 4);
    return true;
}

// The entity chunk of the entity with the id in any bank's state, or null.
const uint32_t* SavedEntity(const CChunkWriter& stream, uint64_t entityId) {
    const uint32_t* root = stream.Root();
    for (const uint32_t* bank = stream.FindChunk(nullptr, ChunkTag("BNK"), root); bank;
         bank = stream.FindChunk(bank + kChunkHeaderWords + ChunkLengthOf(bank), ChunkTag("BNK"), root)) {
        const uint32_t* entities = stream.FindChunk(nullptr, ChunkTag("ENS"), bank);
        if (!entities) continue;
        for (const uint32_t* entity = stream.FindChunk(nullptr, ChunkTag("ENB"), entities); entity;
             entity = stream.FindChunk(entity + kChunkHeaderWords + ChunkLengthOf(entity), ChunkTag("ENB"),
                                       entities)) {
            const uint32_t* idChunk = stream.FindChunk(nullptr, ChunkTag("END"), entity);
            uint64_t id = 0;
            if (idChunk && ChunkPayload(idChunk).ReadU64(id) && id == entityId) return entity;
        }
    }
    return nullptr;
}

// The payload words of the contents chunk right after the entity's "OBJ" chunk; null when missing.
const uint32_t* SavedContents(const CChunkWriter& stream, uint64_t entityId) {
    const uint32_t* entity = SavedEntity(stream, entityId);
    const uint32_t* object = entity ? stream.FindChunk(nullptr, ChunkTag("OBJ"), entity) : nullptr;
    if (!object) return nullptr;
    const uint32_t* contents = object + kChunkHeaderWords + ChunkLengthOf(object);
    return contents[0] == 0x0147434Eu ? contents + kChunkHeaderWords : nullptr;
}

std::string Progress(const GameRun& run) {
    std::string text;
    for (const std::string& line : run.log)
        for (const char* part : {"hapter", "rogress", "enu", "Inventory:", "test:", "Lamp"})
            if (line.find(part) != std::string::npos) {
                text += line + "\n";
                break;
            }
    return text;
}

TEST(GameRunInventoryTools, ThePistolTheLampAndTheLighterGoIntoTheirPocketsAndTheSaveKeepsBulletsAndEnergy) {
    GameFolder folder;
    const std::string manifest = WithChapterZone(GameFolder::DemoBankManifest());
    ASSERT_FALSE(manifest.empty());
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    SetFixedRateDemo(folder);
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("Debug", "LogHeroStates", "1");
    const std::string demo = WithoutDemoTeleport(folder.Read("DEMO.LUA"));
    folder.Write("DEMO.LUA", demo + kPickThread);
    const fs::path dataHome = folder.TempFolder().parent_path() / "data";
    RunOptions save;
    save.env = {{"XDG_DATA_HOME", dataHome.string()}};
    save.stayAtMenu = true;
    // E a few times, 20 frames apart, for the pick-ups; then, once the chapter has committed, Escape opens
    // the in-game menu (held open by Shift), Down twice reaches Save, Return chooses it, the popup's Return
    // answers OK, and Up, Return resumes.
    save.keys =
        "E Left_Shift*20 E Left_Shift*20 E Left_Shift*20 E Left_Shift*20 E Left_Shift*20 E Left_Shift*20 "
        "E Left_Shift*20 E Left_Shift*20 E Left_Shift*150 Escape Left_Shift*100 Down*2 Return*2 "
        "Left_Shift*100 Return*2 Left_Shift*200 Up*2 "
        "Return*2";
    save.keysAfter = "Tools test: start";
    save.signal = SIGTERM;
    save.signalOnLog = "Menus: in-game menu closed";
    save.timeout = std::chrono::milliseconds(150000);
    const GameRun saved = folder.Run(save);
    ASSERT_FALSE(saved.timedOut) << Progress(saved) << saved.Describe();
    EXPECT_FALSE(saved.LogHas("ERROR")) << saved.Describe();
    // Before the pick-ups no weapon is carried; each object goes to the pocket of its slot type.
    EXPECT_TRUE(saved.LogHas("Tools test: before -1")) << Progress(saved);
    EXPECT_TRUE(saved.LogHas("Inventory: pocket 9 <- DemoPistol (slot 4)")) << Progress(saved);
    EXPECT_TRUE(saved.LogHas("Inventory: pocket 11 <- DemoHandLamp (slot 3)")) << Progress(saved);
    EXPECT_TRUE(saved.LogHas("Inventory: pocket 0 <- DemoLighter (slot 1)")) << Progress(saved);
    EXPECT_TRUE(saved.LogHas("Tools test: picked 6")) << Progress(saved);
    // The clip's four bullets joined the pistol's six, and the clip took no pocket.
    EXPECT_TRUE(saved.LogHas("Tools test: poured 10 clips 0")) << Progress(saved);
    EXPECT_FALSE(saved.LogHas("<- DemoAmmoClip")) << Progress(saved);
    EXPECT_TRUE(saved.LogHas("Tools test: filled 12")) << Progress(saved);
    ASSERT_TRUE(saved.LogHasInOrder({"Tools test: to the zone",
                                     "Chapter DemoChapter2: the hero entered its trigger zone",
                                     "Progress committed", "Menus: in-game menu closed"}))
        << Progress(saved) << saved.Describe();

    CChunkWriter stream;
    ASSERT_TRUE(ReadSave(folder.Read("../data/Dovra/VEXO/save.vexo"), stream)) << saved.Describe();
    // The pistol's contents: one ammunition slot of twelve bullets.
    const uint32_t* pistol = SavedContents(stream, kPistolId);
    ASSERT_NE(pistol, nullptr);
    EXPECT_EQ(pistol[0], 1u) << "one slot";
    EXPECT_EQ(pistol[10], 12u) << "amount";
    EXPECT_EQ(pistol[10 + 1 + 512], 12u) << "bullet count";
    // The lamp's: one battery of 225 units of energy (amount, sub-type, energy).
    const uint32_t* lamp = SavedContents(stream, kLampId);
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(lamp[0], 1u) << "one slot";
    EXPECT_EQ(lamp[10], 1u) << "one battery";
    float energy = 0.0f;
    std::memcpy(&energy, &lamp[12], sizeof energy);
    EXPECT_EQ(energy, 225.0f);

    // The front end's Continue (its sixth item) starts from the save.
    folder.SetIni("Banks", "StartChapter", "\"MainMenu\"");
    folder.Write("DEMO.LUA", demo + kCountThread);
    RunOptions load;
    load.env = save.env;
    load.stayAtMenu = true;
    load.keys = "Down*2 Down*2 Down*2 Down*2 Down*2 Return*2";
    load.keysAfter = "Menus: front end open";
    load.signal = SIGTERM;
    load.signalOnLog = "Tools test: restored";
    load.timeout = std::chrono::milliseconds(60000);
    const GameRun run = folder.Run(load);
    ASSERT_FALSE(run.timedOut) << Progress(run) << run.Describe();
    // The banks' states come back before the pockets are filled again, and before the script counts.
    EXPECT_TRUE(run.LogHasInOrder(
        {"Main menu: saved game loaded at DemoChapter2", "Lamp DemoHandLamp: 225.0 units of energy",
         "Inventory: pocket 9 <- DemoPistol (slot 4)", "Inventory: pocket 11 <- DemoHandLamp (slot 3)",
         "Tools test: restored 12"}))
        << Progress(run) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
