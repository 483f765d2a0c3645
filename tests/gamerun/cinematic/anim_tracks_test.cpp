// Animation tracks in the running game: the demo door's clip comes with a track file written by the
// content tool, whose message key half a second into each two-second loop sends the door a custom message
// (its script prints the message's name and the value its parameter text carries) and whose effect key a
// second in starts the sparks on the door's root bone, on the first pass of the looping clip only.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {

TEST(AnimTracksInGame, TheDoorsTrackSendsItsMessageEveryLoopAndStartsItsEffectOnce) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"Demo\"");
    RunOptions options;
    options.signal = SIGTERM;
    // Until the third loop's message (however slowly the machine plays), read from the game's log.
    const std::filesystem::path log = folder / "Zorva.log";
    options.signalWhen = [&log] {
        std::ifstream in(log, std::ios::binary);
        const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t n = 0;
        for (size_t at = all.find("Track message \"DoorClack\""); at != std::string::npos;
             at = all.find("Track message \"DoorClack\"", at + 1))
            ++n;
        return n >= 3;
    };
    GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    // The message's text, value and lateness, as the door's handler built it from the key's record.
    const auto sent = run.LogLines("Track message \"DoorClack\"");
    EXPECT_GE(sent.size(), 3u) << run.Describe();
    for (const std::string& line : sent) {
        float value = 0.0f, late = -1.0f;
        int layer = -1;
        ASSERT_EQ(std::sscanf(line.c_str() + line.find("DoorClack"),
                              "DoorClack\" %f sent to Door, layer %d, %f s late", &value, &layer, &late),
                  3)
            << line;
        EXPECT_FLOAT_EQ(value, 2.0f) << line;
        EXPECT_EQ(layer, 0) << line;
        // A key is met in the frame that crosses it: at most a frame late.
        EXPECT_GE(late, 0.0f) << line;
        EXPECT_LT(late, 0.25f) << line;
    }
    // The door's script reads the value from the message's parameter text and prints it, once a message.
    size_t printed = 0;
    for (size_t at = run.out.find("DemoDoor: DoorClack"); at != std::string::npos;
         at = run.out.find("DemoDoor: DoorClack", at + 1)) {
        ++printed;
        float value = -1.0f;
        const std::string line = run.out.substr(at, run.out.find('\n', at) - at);
        ASSERT_EQ(std::sscanf(line.c_str(), "DemoDoor: DoorClack %f", &value), 1) << line;
        EXPECT_FLOAT_EQ(value, 2.0f) << line;
    }
    EXPECT_EQ(printed, sent.size()) << run.Describe();
    // The effect key starts the sparks on the first pass only.
    EXPECT_EQ(run.LogLines("Track effect DEMO_SPARKS started on Door, layer 0").size(), 1u) << run.Describe();
    EXPECT_EQ(run.LogLines("Track effect").size(), 1u) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
