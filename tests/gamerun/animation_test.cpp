// Animation in the running game: the demo door's model names a two-bone skeleton and its actor a looping
// clip; the actor's animation player loops the clip on the animation library's default player from the
// first frame of play. A clip that does not hold its channels is refused when the bank loads, and the door
// then keeps its bind pose.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {

RunOptions PlayUntilLogged(const std::string& line) {
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = line;
    return options;
}

TEST(AnimationInGame, TheDemoDoorLoopsItsClipOnItsSkeletonInPlay) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"Demo\"");
    GameRun run = folder.Run(PlayUntilLogged("Animation: Door samples its clip"));
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Actor Door: model 4D4F444C00000001 shown in the 3-D scene",
                                   "Animation: Door loops clip 414E494D00000001 on 2 bones",
                                   "Animation: Door samples its clip", "Entity Door: first update"}))
        << run.Describe();
    EXPECT_EQ(run.LogLines("Animation: Door loops clip").size(), 1u) << run.Describe();
    EXPECT_FALSE(run.LogHas("refused")) << run.Describe();
}

// The clip's DATA block: one channel whose size runs past the block.
std::string DamagedClipItem() {
    std::string data(20 + 12, '\0');
    const uint32_t one = 1, tooLong = 4096, bone = 1;
    std::memcpy(&data[0], &one, 4);
    std::memcpy(&data[20 + 4], &tooLong, 4);
    std::memcpy(&data[20 + 8], &bone, 4);
    std::string item = "ANM!";
    const uint32_t eight = 8, size = static_cast<uint32_t>(data.size());
    item.append(reinterpret_cast<const char*>(&eight), 4);
    item.append(8, '\0');
    item += "DATA";
    item.append(reinterpret_cast<const char*>(&size), 4);
    return item + data;
}

TEST(AnimationInGame, AClipThatDoesNotHoldItsChannelsIsRefusedAndTheDoorKeepsItsBindPose) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"Demo\"");
    const std::string path = folder.Write("DOOR_BAD.ANM", DamagedClipItem());
    std::string manifest = GameFolder::DemoBankManifest();
    const size_t from = manifest.find(R"("clip":)");
    const size_t to = manifest.find(R"({"name": "Bank/VERSION")");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    manifest.replace(from, to - from, R"("file": ")" + path + "\"},\n    ");
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    GameRun run = folder.Run(PlayUntilLogged("Entity Door: first update"));
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(
        run.LogHas("Bank zorva.bnk: animation 414E494D00000001 refused: a channel size past the block"))
        << run.Describe();
    EXPECT_FALSE(run.LogHas("Animation: Door loops clip")) << run.Describe();
    EXPECT_TRUE(run.LogHas("Bank zorva.bnk loaded")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
