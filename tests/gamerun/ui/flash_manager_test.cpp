// The Flash manager in the running program: the head-up screen's movie "DEMOHUD1" is the manager's, typed
// Return reaches it as FLASH_ENTER's key 13, and its button sends "enter" and "sndp:click". The click is the
// main bank's front-end sound "click" (the chime "DEMOCHIM"), played on a voice of "SFX_FRONT_END"; SDL's
// disk driver records what the output played. A run whose bank names the sound otherwise plays no chime at
// all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

struct ClickRun {
    GameRun run;
    int chimes = 0;      // stretches of sound separated by silence
    int clicks = 0;      // "sndp:click" words the movie sent
    double loudest = 0;  // the largest sample of any channel
};

// Chime onsets in the 6-channel recording: a chime starts loud and decays, so each one begins where the
// loudest sample of a 20 ms window is above 1000 and three times that of the window before.
int CountChimeOnsets(const std::string& bytes, int rate, double* loudest) {
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    const size_t window = 6 * size_t(rate / 50);
    int onsets = 0, previous = 0;
    *loudest = 0;
    for (size_t start = 0; start < samples.size(); start += window) {
        int peak = 0;
        for (size_t i = start; i < std::min(samples.size(), start + window); ++i)
            peak = std::max(peak, std::abs(int(samples[i])));
        if (peak > 1000 && peak > 3 * previous) ++onsets;
        *loudest = std::max(*loudest, double(peak));
        previous = peak;
    }
    return onsets;
}

ClickRun RunTypingReturn(const char* soundName) {
    GameFolder folder;
    // The real clock: what the sound device records is what the mixer played in real time.
    UseGameClock(folder, GameClock::kReal);
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("Flash", "DebugLogFsCommands", "1");
    // The bell and the boxes' thuds would sound beside the click: their effects make sparks instead, and the
    // scenario music stays silent.
    std::string manifest =
        ReplaceOnce(WithoutDemoMusic(GameFolder::DemoBankManifest()), "\"value\": \"click\"",
                    std::string("\"value\": \"") + soundName + "\"");
    // The effects name their sources by id: their references change, not the sources' own ids (two items
    // of one id are refused by the content tool).
    for (const char* effect : {"0x4658534400000004", "0x4658534400000005"})
        manifest = ReplaceOnce(
            manifest,
            std::string("\"name\": \"SourceData\", \"type\": \"UINT64\", \"value\": \"") + effect + "\"",
            "\"name\": \"SourceData\", \"type\": \"UINT64\", \"value\": \"0x4658534400000001\"");
    folder.BuildBank(manifest, "zorva.bnk");
    const std::filesystem::path sound = folder / "sound.raw";
    RunOptions options;
    options.env = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", sound.string()}};
    options.audioSpec = folder / "audio_spec.txt";
    options.keys = "Return";
    // Once the chapter plays (its first frames have handed out the shadow slots), not while it loads.
    options.keysAfter = "Shadow slots: DemoSun 0";
    options.keysUntil = "FSCommand \"enter\"";
    options.signal = SIGTERM;
    options.signalOnLog =
        std::string(soundName) == "click" ? "Front-end sound click ended" : "FSCommand \"sndp:click\"";
    ClickRun result{folder.Run(options)};
    const std::string spec = folder.Read("audio_spec.txt");
    int rate = 0, channels = 0;
    EXPECT_EQ(std::sscanf(spec.c_str(), "freq %d channels %d", &rate, &channels), 2) << spec;
    EXPECT_EQ(channels, 6) << spec;
    const std::string bytes = folder.Read("sound.raw");
    if (rate > 0) result.chimes = CountChimeOnsets(bytes, rate, &result.loudest);
    result.clicks = int(result.run.LogLines("FSCommand \"sndp:click\"").size());
    return result;
}

TEST(GameRunFlashManager, ReturnClicksThroughTheFrontEndVoicesOneChimeMoreThanWithoutTheSound) {
    const ClickRun with = RunTypingReturn("click");
    EXPECT_EQ(with.run.exitCode, kNormal) << with.run.Describe();
    // The key reached the movie: its button ran and sent both words.
    EXPECT_TRUE(with.run.LogHasInOrder({"Movie DEMOHUD1: 20 frames", "FSCommand \"enter\"",
                                        "FSCommand \"sndp:click\"", "Front-end sound click ended"}))
        << with.run.Describe();
    EXPECT_EQ(with.clicks, 1) << with.run.Describe();
    EXPECT_GT(with.loudest, 1000.0);

    const ClickRun without = RunTypingReturn("clack");
    EXPECT_EQ(without.run.exitCode, kNormal) << without.run.Describe();
    EXPECT_EQ(without.clicks, 1) << without.run.Describe();
    EXPECT_FALSE(without.run.LogHas("Front-end sound")) << without.run.Describe();
    EXPECT_EQ(without.chimes, 0) << "nothing else sounds";
    EXPECT_EQ(with.chimes, 1) << with.run.Describe();
}

// The main bank's FlashBitmaps list holds the 64 x 32 picture "STICK_1_UP" that the stick markup shows; its
// set-up finds it through the Flash manager's lists once the bank's interface settings are active.
TEST(GameRunFlashManager, TheBanksFlashBitmapIsFoundAsItsTexture) {
    GameFolder folder;
    GameRun run = folder.Run();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogHas("Flash bitmap STICK_1_UP: 64 x 32, relative width 1.30, base line 0.00"))
        << run.Describe();
    EXPECT_FALSE(run.LogHas("no texture of that name")) << run.Describe();
}

// The main bank's common texts are bound into the head-up movie in the written language: in Russian
// (language 5) its title holds the Russian text, its texts are drawn twice as large and wide; in English
// the English text at scale 1.
TEST(GameRunFlashManager, TheMoviesTextsFollowTheWrittenLanguage) {
    struct Case {
        const char* language;
        const char* line;
    } cases[] = {
        {"RU",
         "Movie DEMOHUD1: language 5, text scale 2.0, wide text 1, title "
         "\"\xD0\xAF\xD1\x89\xD0\xB8\xD0\xBA\""},
        {"EN", "Movie DEMOHUD1: language 0, text scale 1.0, wide text 0, title \"The Crate\""},
    };
    for (const Case& c : cases) {
        GameFolder folder;
        folder.SetIni("System", "DefaultWrittenLanguage", std::string("\"") + c.language + "\"");
        RunOptions options;
        options.signal = SIGTERM;
        options.signalOnLog = "Movie DEMOHUD1: language";
        const GameRun run = folder.Run(options);
        EXPECT_EQ(run.exitCode, kNormal) << c.language << run.Describe();
        EXPECT_EQ(run.LogLines(c.line).size(), 1u) << c.language << run.Describe();
    }
}

}  // namespace
}  // namespace zorva::test
