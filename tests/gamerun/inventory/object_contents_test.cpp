// Object contents in the running game: the demo's ammunition clip loads from the demo bank with its
// container, and the in-game menu's Save writes its contents after its object chunk: one slot of
// ammunition holding its four bullets.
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

constexpr uint64_t kClipId = 0x454E540000000291ull;

TEST(GameRunObjectContents, TheSaveHoldsTheClipsContentsChunkAfterItsObjectChunk) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    const fs::path dataHome = folder.TempFolder().parent_path() / "data";
    const fs::path prefsFile = dataHome / "Dovra" / "VEXO" / "prefs.vexo";
    RunOptions options;
    options.env = {{"XDG_DATA_HOME", dataHome.string()}};
    options.stayAtMenu = true;
    // Escape opens the in-game menu, held open by Shift; Down twice reaches Save, Return chooses it and
    // Return answers the popup, once the loop's path has reached its second key, four seconds in.
    options.keys = "Escape Left_Shift*300 Down*2 Return Return";
    options.keysAfter = "Path DemoLoop: key 1";
    options.signal = SIGTERM;
    options.signalWhen = [prefsFile] { return fs::exists(prefsFile); };
    options.timeout = std::chrono::milliseconds(90000);
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(
        run.LogHas("Inventory object DemoAmmoClip: type 23 sub-type 0, slot type 1, hand 1, flags 0x2000, 0 "
                   "link points"))
        << run.Describe();

    CChunkWriter saved;
    ASSERT_TRUE(saved_game::ReadSave(folder.Read("../data/Dovra/VEXO/save.vexo"), saved)) << run.Describe();
    const uint32_t* entity = saved_game::SavedEntity(saved, kClipId);
    ASSERT_NE(entity, nullptr) << run.Describe();
    const uint32_t* object = saved.FindChunk(nullptr, ChunkTag("OBJ"), entity);
    ASSERT_NE(object, nullptr);
    // The contents chunk is the one right after the object's.
    const uint32_t* contents = object + kChunkHeaderWords + ChunkLengthOf(object);
    ASSERT_EQ(contents[0], 0x0147434Eu) << "the chunk after \"OBJ\"";
    ASSERT_EQ(ChunkLengthOf(contents), 1u + 9 + 515);
    const uint32_t* words = contents + kChunkHeaderWords;
    EXPECT_EQ(words[0], 1u) << "one slot";
    EXPECT_EQ(std::vector<uint32_t>(words + 1, words + 10),
              (std::vector<uint32_t>{1, 9, 9, 9, 9, 9, 9, 9, 9}));
    const uint32_t* ammo = words + 10;
    EXPECT_EQ(ammo[0], 4u) << "amount";
    EXPECT_EQ(ammo[1 + 512], 4u) << "bullet count";
    EXPECT_EQ(ammo[1 + 512 + 1], 0u) << "sub-type: bullets";
    // The bank's other object has no container and saves no contents.
    const uint32_t* bottle = saved_game::SavedEntity(saved, 0x454E540000000290ull);
    ASSERT_NE(bottle, nullptr);
    EXPECT_EQ(saved.FindChunk(nullptr, 0x0047434E, bottle), nullptr);
}

}  // namespace
}  // namespace zorva::test
