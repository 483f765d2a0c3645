#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "gamerun/world/playground_walk.h"
#include "support/game_run.h"

namespace zorva::test {
namespace hero_kick {
namespace {

TEST(GameRunKick, Explore) {
    GameFolder folder;
    const GameRun run = playground::Walk(folder, "W*10 W+A*13 W*250 MouseLeft", 420, "300");
    for (const auto& [frame, p] : playground::HeroPlaces(run))
        if (frame >= 255 && frame < 300) std::printf("%d: %.2f %.2f %.2f\n", frame, p.x, p.y, p.z);
    for (const std::string& l : run.LogLines("umbler")) std::printf("%s\n", l.c_str());
    for (const std::string& l : run.LogLines("Kick")) std::printf("%s\n", l.c_str());
    for (const std::string& l : run.LogLines("ick")) std::printf("%s\n", l.c_str());
    for (const std::string& l : run.LogLines("ERROR")) std::printf("%s\n", l.c_str());
}

}  // namespace
}  // namespace hero_kick
}  // namespace zorva::test
