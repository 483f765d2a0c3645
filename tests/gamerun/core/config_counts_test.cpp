// CONF.INI counts that size the game's pools, queues and arrays, in the running game: with every one of them
// set to 2^31, to 2000000000 or to 0 the game still starts and ends normally, each count refused by name with
// its default, and the physics event queues made at their default size rather than ending the program on a
// failed allocation.
#include <gtest/gtest.h>

#include <string>

#include "game/core/config/game_config.h"
#include "support/game_run.h"

namespace zorva::test {
namespace {

TEST(GameRunConfigCounts, EveryCountThatSizesMemoryIsRefusedOutOfRangeAndTheGameRunsOnItsDefault) {
    size_t ruleCount = 0;
    const ConfigCountRule* rules = ConfigCountRules(&ruleCount);
    for (const char* value : {"2147483648", "2000000000", "0"}) {
        SCOPED_TRACE(value);
        GameFolder folder;
        folder.SetIni("Physics", "NbAdditionalThreadsPC", "1");
        size_t refusedCount = 0;
        for (size_t i = 0; i < ruleCount; ++i) {
            if (std::string(value) == "0" && rules[i].min <= 0) continue;
            folder.SetIni(rules[i].section, rules[i].key, value);
            ++refusedCount;
        }
        const GameRun run = folder.Run();
        ASSERT_EQ(run.exitCode, kNormal) << run.Describe();
        EXPECT_EQ(run.LogLines(std::string(" ") + value + " is refused: the count sizes memory").size(),
                  refusedCount)
            << run.Describe();
        EXPECT_TRUE(run.LogHas(std::string("[Physics] MaxQueuedEvents ") + value +
                               " is refused: the count sizes memory and must lie in 1..1048576; the default "
                               "4000 is used"))
            << run.Describe();
        EXPECT_TRUE(run.LogHas(std::string("[Physics] MaxRegisteredControllers ") + value +
                               " is refused: the count sizes memory and must lie in 1..16384; the default "
                               "1024 is used"))
            << run.Describe();
        EXPECT_TRUE(run.LogHas("Physics events: collision queue 4000, constraint queue 4000"))
            << run.Describe();
        EXPECT_TRUE(run.RenderLogHas("-> Calling Term")) << run.Describe();
    }
}

}  // namespace
}  // namespace zorva::test
