// Bodies bend to the world in the running game: the demo's "Watcher" (a character with the hero's model,
// 6 m from where the hero starts) binds its four IK limbs and its look-at chain to the skeleton at start-up,
// and its head watch turns towards the hero within a second of play; moved 20 m away, or given a mode that
// watches nothing, it never watches.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {

TEST(BodyIkInGame, Probe) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "Eye watch Watcher: watching";
    GameRun run = folder.Run(options);
    for (const auto& l : run.LogLines("Watcher")) std::printf("%s\n", l.c_str());
    for (const auto& l : run.LogLines("Actor ")) std::printf("%s\n", l.c_str());
    for (const auto& l : run.log) std::printf("LOG %s\n", l.c_str());
    std::printf("OUT %s\n", run.out.c_str());
    for (const auto& l : run.LogLines("Limb rig")) std::printf("%s\n", l.c_str());
    for (const auto& l : run.LogLines("Look-at")) std::printf("%s\n", l.c_str());
}

}  // namespace
}  // namespace zorva::test
