/*
 * Runs the start-up and clean-up stages and checks their order, their failures and the settings
 * they hand on. RecordingStages notes the stages in journal_ while they do their work, and can
 * fail at a chosen one. GameMain drives a whole run; InitializeGame leaves the stages up, so its
 * callers must undo them with CleanUpStages. The libraries are globals shared by the tests, which
 * is why runs end by checking that they are down. The remaining tests call single helpers for
 * failure texts, audio limits, memory sizes and processor masks.
 */
#include "game/core/startup/startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "engine/anim/oxanimbase.h"
#include "engine/audio/output.h"
#include "engine/audio/oxaudio.h"
#include "engine/flash/oxcflash.h"
#include "engine/fx/oxfx.h"
#include "engine/fx/oxparticles.h"
#include "engine/physics/kit/phys_events.h"
#include "engine/physics/oxphys.h"
#include "engine/platform/file/container.h"
#include "engine/platform/input/oxdev.h"
#include "engine/platform/oxsys.h"
#include "engine/render/core/records/typeregistry.h"
#include "engine/script/oxlua.h"
#include "game/core/bridges/libraries/platform_bridge.h"
#include "game/core/bridges/render/render_bridge.h"
#include "game/core/input/input_config.h"
#include "game/core/startup/game_main.h"
#include "tests/game/core/startup_fixture.h"

namespace zorva::test {
namespace {

// argv holds pointers to writable characters while a literal is constant, so code that gets this
// pointer must not write through it.
char* Arg(const char* text) {
    return const_cast<char*>(text);
}

// The run takes Quit at the main menu by itself, as a player choosing it would.
int RunGame(CStartupStages& stages) {
    char* args[] = {Arg(""), Arg("-quitatmenu")};
    return GameMain(2, args, stages);
}

// The block pointers count as well as the flags: a library can be down while the memory the game
// gave it is still held.
void ExpectEveryLibraryDown() {
    EXPECT_FALSE(g_oxSys.initialised);
    EXPECT_FALSE(g_oxDev.initialised);
    EXPECT_FALSE(g_oxBank.state);
    EXPECT_FALSE(g_oxAudio.initialised);
    EXPECT_FALSE(g_oxLua.initialised);
    EXPECT_FALSE(g_oxPhys.initialised);
    EXPECT_FALSE(g_oxParticles.started);
    EXPECT_FALSE(g_oxFx.initialised);
    EXPECT_FALSE(g_GameApp.graphicsUp);
    EXPECT_EQ(g_GameApp.inputBlock, nullptr);
    EXPECT_EQ(g_GameApp.audioBlock, nullptr);
    EXPECT_EQ(g_GameApp.scriptHeap, nullptr);
    for (oxLogChannel* channel : LogChannels())
        if (channel) {
            EXPECT_EQ(channel->Sink(), nullptr) << channel->name;
        }
}

// These steps come before the stages, and the failing-stage test skips them by their count.
const Journal kStartSteps = {"PreInitRender", "StartLogging", "LoadConfiguration"};
// The order is part of the check: a start that fails must have run an unbroken beginning of this
// list.
const Journal kStages = {"InitMemoryAndSystem", "InitMath",      "InitFramework", "InitFileLibrary",
                         "InitBanks",           "InitGraphics",  "InitInput",     "InitAudio",
                         "InitAnimation",       "InitScript",    "InitPhysics",   "InitFlashSettings",
                         "InitCinematics",      "InitParticles", "InitEffects",   "InitFacialAnimation"};
// Lines logged in a normal shutdown, noted in the journal with a "log:" prefix. A start that fails
// goes straight to CloseConfiguration without them.
const Journal kShutdownLines = {"log:-> Calling Exit", "log:-> Calling Term", "log:-> GetGameEvent()->Send()",
                                "log:-> GetEngineEvent()->Receive()"};
// Fourteen clean-ups for sixteen stages, in reverse order: InitMath and InitFlashSettings have no
// counterpart.
const Journal kCleanUps = {"TermFacialAnimation", "TermEffects",        "TermParticles", "TermCinematics",
                           "TermPhysics",         "TermScript",         "TermAnimation", "TermAudio",
                           "TermInput",           "TermGraphics",       "TermBanks",     "TermFileLibrary",
                           "TermFramework",       "TermMemoryAndSystem"};

Journal ConcatJournal(std::initializer_list<Journal> parts) {
    Journal all;
    for (const Journal& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

using StartupRun = GameRunTest;

TEST_F(StartupRun, NormalRunStartsEveryStageAndShutsDownInReverse) {
    RecordingStages stages(journal_);
    EXPECT_EQ(RunGame(stages), 1);
    // StopLogging comes last because the libraries still write to the log while they go down.
    EXPECT_EQ(
        journal_,
        ConcatJournal(
            {kStartSteps, kStages, kShutdownLines, {"CloseConfiguration"}, kCleanUps, {"StopLogging"}}));
    EXPECT_TRUE(messages_.empty());
    ExpectEveryLibraryDown();
}

// Each stage that can fail, failing in turn: the finished stages (the failing one included) are undone
// in exactly the reverse order, the failure text is shown, and the game ends with 0.
TEST_F(StartupRun, FailingStageUndoesTheFinishedStagesInReverse) {
    // Stages without an entry here are passed over when the expected clean-ups are built. InitMath
    // and InitFlashSettings have nothing to undo, and InitFacialAnimation comes after the last
    // stage made to fail.
    const std::map<std::string, std::string> termOf = {
        {"InitMemoryAndSystem", "TermMemoryAndSystem"},
        {"InitFramework", "TermFramework"},
        {"InitFileLibrary", "TermFileLibrary"},
        {"InitBanks", "TermBanks"},
        {"InitGraphics", "TermGraphics"},
        {"InitInput", "TermInput"},
        {"InitAudio", "TermAudio"},
        {"InitAnimation", "TermAnimation"},
        {"InitScript", "TermScript"},
        {"InitPhysics", "TermPhysics"},
        {"InitCinematics", "TermCinematics"},
        {"InitParticles", "TermParticles"},
        {"InitEffects", "TermEffects"},
    };
    for (const char* failing :
         {"InitMemoryAndSystem", "InitFileLibrary", "InitGraphics", "InitInput", "InitAudio", "InitScript",
          "InitPhysics", "InitCinematics", "InitParticles", "InitEffects"}) {
        SCOPED_TRACE(failing);
        // The libraries keep their state between passes, so a pass also shows that the failed
        // start before it left them fit for another start.
        journal_.clear();
        messages_.clear();
        RecordingStages stages(journal_);
        stages.failAt = failing;
        EXPECT_EQ(RunGame(stages), 0);

        // CloseConfiguration divides the journal: between the three start steps and it lie the
        // stages that ran, after it the clean-ups.
        auto close = std::find(journal_.begin(), journal_.end(), "CloseConfiguration");
        ASSERT_NE(close, journal_.end());
        Journal started(journal_.begin() + static_cast<long>(kStartSteps.size()), close);
        Journal cleaned(close + 1, journal_.end());
        ASSERT_FALSE(started.empty());
        EXPECT_EQ(started.back(), failing);
        // The comparison covers the length of started only, so it accepts a beginning of kStages
        // without gaps. A failure at InitGraphics must leave the first six names.
        EXPECT_TRUE(std::equal(started.begin(), started.end(), kStages.begin()));

        Journal expected;
        // For a failure at InitGraphics this gives TermGraphics, TermBanks, TermFileLibrary,
        // TermFramework and TermMemoryAndSystem. InitMath lies between but adds nothing.
        for (auto it = started.rbegin(); it != started.rend(); ++it)
            if (termOf.count(*it)) expected.push_back(termOf.at(*it));
        expected.push_back("StopLogging");
        EXPECT_EQ(cleaned, expected);

        EXPECT_EQ(messages_, std::vector<std::string>{"Zorva|Game initialization failed.|stop"});
        ExpectEveryLibraryDown();
    }
}

TEST_F(StartupRun, FailingInputCleansUpInputGraphicsBanksFilesFrameworkAndSystem) {
    RecordingStages stages(journal_);
    stages.failAt = "InitInput";
    EXPECT_EQ(RunGame(stages), 0);
    // Spelled out by hand, as a check that does not depend on the tables above. TermInput is in
    // the list although InitInput failed, because a failing stage is cleaned up too.
    Journal tail(journal_.end() - 8, journal_.end());
    EXPECT_EQ(tail, (Journal{"CloseConfiguration", "TermInput", "TermGraphics", "TermBanks",
                             "TermFileLibrary", "TermFramework", "TermMemoryAndSystem", "StopLogging"}));
}

// In full-screen mode the display-mode check runs after the bank library, even when an earlier stage
// failed; that failure is acted on after it.
TEST_F(StartupRun, FullScreenCheckRunsAfterTheCoreStagesWhateverTheyAnswered) {
    dir_.Write("CONF.INI", "[Video]\r\nPCFullScreen = 1\r\n");
    RecordingStages stages(journal_);
    stages.failAt = "InitMemoryAndSystem";
    EXPECT_EQ(RunGame(stages), 0);
    // InitMath to InitBanks are skipped after the failure, yet the display-mode check still runs
    // before the configuration is closed.
    EXPECT_EQ(journal_, ConcatJournal({kStartSteps,
                                       {"InitMemoryAndSystem", "CheckFullScreenMode", "CloseConfiguration",
                                        "TermMemoryAndSystem", "StopLogging"}}));

    journal_.clear();
    RecordingStages working(journal_);
    // With nothing failing, the check sits between InitBanks and InitGraphics, so the mode is
    // examined before a device is made.
    EXPECT_TRUE(InitializeGame(working));
    auto banks = std::find(journal_.begin(), journal_.end(), "InitBanks");
    ASSERT_NE(banks, journal_.end());
    EXPECT_EQ(*(banks + 1), "CheckFullScreenMode");
    EXPECT_EQ(*(banks + 2), "InitGraphics");
    // InitializeGame does not clean up after a successful start, so the test takes the stages down
    // itself.
    CleanUpStages(working, -1);
    // The configuration is a global, so the full-screen setting read from CONF.INI is switched off
    // again.
    g_GameConfig.Video.PCFullScreen = false;
}

TEST_F(StartupRun, GraphicsFailureShowsTheTextOfItsKindInTheUsersLanguage) {
    struct Case {
        const char* language;
        int kind;
        const char* text;
    };
    // Language and kind are chosen separately. Dutch has no texts of its own and gets the English
    // ones, kinds 4 and 5 share the text for an unknown graphics problem, and kind 6 gives the
    // general line without a reason.
    const Case cases[] = {
        {"en_GB.UTF-8", 0,
         "Game initialization failed.\nYour graphics card does not support Shader Model 3."},
        {"fr_FR.UTF-8", 0,
         "Echec de l'initialisation du jeu.\nVotre carte graphique n'est pas compatible avec Shader Model "
         "3."},
        {"en_GB.UTF-8", 1,
         "Game initialization failed.\nYour graphics card does not have enough Video Memory."},
        {"de_DE.UTF-8", 2,
         "Spiel-Initialisierung fehlgeschlagen.\nIhre Grafikkarte unterstützt DXT-Kompression nicht."},
        {"nl_NL.UTF-8", 4, "Game initialization failed.\nA problem occurred with your graphics card."},
        {"ru_RU.UTF-8", 5, "Ошибка инициализации игры.\\Неизвестная ошибка графической карты."},
        {"en_GB.UTF-8", 6, "Game initialization failed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " kind " + std::to_string(c.kind));
        // LC_ALL outranks the other locale variables, so the language does not depend on the
        // machine that runs the test.
        ScopedEnv language("LC_ALL", c.language);
        messages_.clear();
        RecordingStages stages(journal_);
        stages.failAt = "InitGraphics";
        stages.graphicsFailure = c.kind;
        EXPECT_EQ(RunGame(stages), 0);
        EXPECT_EQ(messages_, std::vector<std::string>{std::string("Zorva|") + c.text + "|stop"});
    }
}

TEST(FailureTexts, IdByKindAndLanguageSlot) {
    struct Case {
        int kind, slot;
        uint32_t id;
    };
    // Five texts per language: the id is 111 + 5 * slot + an offset. The offset is 0 for kinds 6
    // and -1, 1 for kind 0, 2 for kind 2, 3 for kind 1 and 4 for kinds 3 to 5. Kind 5 in slot 10
    // gives 111 + 50 + 4 = 165. Kinds 1 and 2 do not follow the order of the ids.
    for (Case c : {Case{6, 0, 111}, Case{0, 0, 112}, Case{2, 0, 113}, Case{1, 0, 114}, Case{3, 0, 115},
                   Case{4, 0, 115}, Case{5, 0, 115}, Case{-1, 0, 111}, Case{0, 1, 117}, Case{6, 10, 161},
                   Case{5, 10, 165}})
        EXPECT_EQ(InitFailureTextId(c.kind, c.slot), c.id) << c.kind << " " << c.slot;

    struct Slot {
        const char* code;
        int slot;
    };
    // A language code without texts falls back to slot 0, the English one.
    for (Slot s : {Slot{"en", 0}, Slot{"fr", 1}, Slot{"de", 2}, Slot{"es", 3}, Slot{"it", 4}, Slot{"ru", 5},
                   Slot{"pl", 6}, Slot{"ja", 7}, Slot{"ko", 8}, Slot{"zh", 9}, Slot{"cs", 10}, Slot{"nl", 0},
                   Slot{"", 0}})
        EXPECT_EQ(LanguageSlot(s.code), s.slot) << s.code;
}

TEST(AudioSettings, SavedQualityIsClamped) {
    // The saved quality file is looked for below XDG_DATA_HOME. A fresh folder keeps a file of the
    // real user from replacing the rates set here.
    TempDir data;
    ScopedEnv dataHome("XDG_DATA_HOME", data.Path().c_str());
    struct Case {
        int32_t rate, reverb, clampedRate, clampedReverb;
    };
    // The rate is held within 32000 to 48000 and the reverb complexity within 2 to 12, both ends
    // included. Values inside stay as they are: 32001 is not rounded to a common rate.
    for (Case c : {Case{44100, 12, 44100, 12}, Case{22050, 0, 32000, 2}, Case{96000, 15, 48000, 12},
                   Case{32000, 1, 32000, 2}, Case{48000, 2, 48000, 2}, Case{32001, 11, 32001, 11},
                   Case{-5, -3, 32000, 2}}) {
        CGameConfig::SAudio audio;
        audio.SampleRate = c.rate;
        audio.ReverbComplexity = c.reverb;
        ClampUserAudioSettings(audio);
        EXPECT_EQ(audio.SampleRate, c.clampedRate) << c.rate;
        EXPECT_EQ(audio.ReverbComplexity, c.clampedReverb) << c.reverb;
    }
}

TEST(AudioSettings, TheSavedQualityFileIsReadBeforeTheClamp) {
    TempDir data;
    ScopedEnv dataHome("XDG_DATA_HOME", data.Path().c_str());
    // Both saved values replace the ones set below, and the saved rate of 96000 is then lowered to
    // 48000. Clamping before the read would let 96000 through. The leading zero in 07 does no
    // harm.
    data.Write("Dovra/VEXO/auqu.vexo", "SampleRate = 96000\r\nReverbComplexity = 07");
    CGameConfig::SAudio audio;
    audio.SampleRate = 44100;
    audio.ReverbComplexity = 10;
    ClampUserAudioSettings(audio);
    EXPECT_EQ(audio.SampleRate, 48000);
    EXPECT_EQ(audio.ReverbComplexity, 7);
    // Only the first line: the rate is taken, the complexity stays.
    data.Write("Dovra/VEXO/auqu.vexo", "SampleRate = 32000");
    ClampUserAudioSettings(audio);
    EXPECT_EQ(audio.SampleRate, 32000);
    EXPECT_EQ(audio.ReverbComplexity, 7);
}

TEST(AudioSettings, SpeakerMaskBySpeakerCount) {
    struct Case {
        int32_t speakers, mask;
    };
    // Up to three speakers give two bits, four give four bits, and 5, 6 and 8 all give six. A
    // count between two layouts does not get a mask of its own.
    for (Case c : {Case{0, 0x03}, Case{1, 0x03}, Case{2, 0x03}, Case{3, 0x03}, Case{4, 0x0F}, Case{5, 0x3F},
                   Case{6, 0x3F}, Case{8, 0x3F}})
        EXPECT_EQ(SpeakerMask(c.speakers), c.mask) << c.speakers;
}

// The memory masters take 32-bit sizes: a size that would wrap is refused, never taken modulo 4 GiB.
TEST(MemorySizes, SizesOf4096MiBOrMoreAreRefusedWithTheirKey) {
    struct Lines : oxLogSink {
        uint32_t Output(int, const char*, const char*, int, const char* text) override {
            lines.push_back(text);
            return 0;
        }
        std::vector<std::string> lines;
    } sink;
    // The local sink dies with this test while the game's channel lives on, so the old sink is
    // kept here and put back at the end.
    oxLogSink* saved = g_GameLogChannel.Sink();
    g_GameLogChannel.SetSink(&sink);
    struct Case {
        float mebibytes;
        bool taken;
        uint32_t bytes;
    };
    // 57 MiB is 57 * 1048576 = 59768832 bytes. 4096 MiB is 2^32, one more than 32 bits can hold,
    // and 4097 MiB would wrap to a mere 1 MiB.
    for (Case c : {Case{57.0f, true, 59768832u}, Case{0.0f, true, 0u}, Case{4095.0f, true, 4095u * 1048576u},
                   Case{4096.0f, false, 7u}, Case{4097.0f, false, 7u}, Case{1e9f, false, 7u}}) {
        sink.lines.clear();
        // The 7 is a marker: a refused size must leave the caller's value untouched, and still
        // finding 7 proves it.
        uint32_t bytes = 7;
        EXPECT_EQ(ConfigMemorySize("[System] WorkMemSize", c.mebibytes, bytes), c.taken) << c.mebibytes;
        EXPECT_EQ(bytes, c.bytes) << c.mebibytes;
        ASSERT_EQ(sink.lines.size(), c.taken ? 0u : 1u) << c.mebibytes;
        if (!c.taken) {
            EXPECT_NE(sink.lines[0].find("[System] WorkMemSize"), std::string::npos) << sink.lines[0];
        }
    }
    g_GameLogChannel.SetSink(saved);
}

TEST(FrameworkProcessors, WorkersKeepProcessorsZeroAndOneFreeFromFourOn) {
    struct Case {
        uint32_t affinity, workers, leftOut;
    };
    // One or two processors all get workers. With three, the workers take processors 1 and 2, so
    // 0x7 leaves out 0x1 and 0xE leaves out 0x8. From four on, processors 0 and 1 are cleared:
    // 0xFF becomes 0xFC, while 0xF0 holds neither and stays whole.
    for (Case c : {Case{0x1, 0x1, 0}, Case{0x3, 0x3, 0}, Case{0x7, 0x6, 0x1}, Case{0xE, 0x6, 0x8},
                   Case{0xF, 0xC, 0x3}, Case{0xFF, 0xFC, 0x3}, Case{0xF0, 0xF0, 0}, Case{0, 0, 0}}) {
        FrameworkProcessors p = ChooseFrameworkProcessors(c.affinity);
        EXPECT_EQ(p.affinity, c.affinity);
        EXPECT_EQ(p.workers, c.workers) << std::hex << c.affinity;
        EXPECT_EQ(p.leftOut, c.leftOut) << std::hex << c.affinity;
        // Together the two masks give back the affinity, so no processor is lost in the split.
        EXPECT_EQ(p.workers | p.leftOut, c.affinity);
    }
}

// The framework library is made after the channels got their sinks: it still writes to the game's.
TEST_F(StartupRun, FrameworkChannelWritesWhereTheGameChannelDoes) {
    CStartupStages stages;
    // Logging has to start first here: the framework's channel does not exist yet at that point,
    // so InitFramework must attach the sink to it later.
    stages.StartLogging();
    stages.InitFramework();
    ASSERT_NE(FrameworkLogChannel(), nullptr);
    EXPECT_NE(g_GameLogChannel.Sink(), nullptr);
    EXPECT_EQ(FrameworkLogChannel()->Sink(), g_GameLogChannel.Sink());
    stages.TermFramework();
    stages.StopLogging();
}

TEST_F(StartupRun, WithoutConfIniTheCompressedBanksAreUsed) {
    // The setting is put to false first, so the true found afterwards must come from
    // LoadConfiguration and not from an earlier value.
    std::filesystem::remove(dir_.Path() / "CONF.INI");
    g_GameConfig.Banks.CompressedBanks = false;
    CStartupStages stages;
    stages.LoadConfiguration();
    EXPECT_TRUE(g_GameConfig.Banks.CompressedBanks);
    stages.CloseConfiguration();
}

// The stages hand the configuration to their libraries, and the clean-up takes back what they got.
TEST_F(StartupRun, StagesGiveTheLibrariesTheirSettings) {
    // The sample rate and the reverb complexity lie outside their limits on purpose, to show that
    // the audio library receives the clamped values. Several others are distinct numbers, so a
    // setting handed to the wrong field would show.
    dir_.Write(
        "CONF.INI",
        "[Video]\r\nPCFullScreen = 0\r\nResolutionWidth = 1920\r\nResolutionHeight = 1080\r\n"
        "DefaultGameSpeed = 0.5\r\n"
        "[Audio]\r\nEnableAudio = 0\r\nNbSpeakers = 6\r\nSampleRate = 96000\r\nReverbComplexity = 1\r\n"
        "StickyFocus = 1\r\n"
        "[Script]\r\nLuaPoolSize = 3\r\n"
        "[Physics]\r\nNbAdditionalThreadsPC = 2\r\nMaxMutex = 5\r\nMaxQueuedEvents = 64\r\n"
        "[Flash]\r\nNumActionVars = 512\r\nClipVertexCount = 500\r\nMaxButtonInstances = 128\r\n"
        "UnderlineThickness = 90\r\nTabulationLength = 8\r\nDebugDrawButtons = 1\r\n"
        "[Fx]\r\nNumJobsForUpdate = 4\r\nMinParticlePerJobForUpdate = 120\r\nNumJobsForDraw = 3\r\n"
        "MinParticlePerJobForDraw = 150\r\n");

    RecordingStages stages(journal_);
    // The start reads the file written above and leaves the libraries up, so their state can be
    // examined until CleanUpStages below.
    ASSERT_TRUE(InitializeGame(stages));
    EXPECT_EQ(g_oxSys.windowWidth, 1920u);
    EXPECT_EQ(g_oxSys.windowHeight, 1080u);
    EXPECT_TRUE(g_oxSys.initialised);
    EXPECT_TRUE(g_oxBank.state);
    EXPECT_TRUE(g_GameApp.graphicsUp);
    EXPECT_EQ(g_GameApp.applicationActive, 1u);

    const oxDevInitParams& input = g_oxDev.params;
    EXPECT_EQ(input.actionCount, 115);
    // 690 links are six for each of the 115 actions.
    EXPECT_EQ(input.linkCount, 690);
    EXPECT_EQ(input.pads, 1);
    EXPECT_NE(input.memory, nullptr);
    // The block is sized for one device of each kind, before the joystick count is lowered to the
    // devices present. The probe therefore asks for one joystick although the library ends up with
    // none.
    oxDevInitParams probe;
    probe.mice = probe.keyboards = probe.joysticks = probe.pads = 1;
    uint32_t estimate = oxDevEstimateMemory(probe);
    EXPECT_GT(estimate, 0u);
    // The estimate covers the devices; the action and link tables are added to it, and the sum is
    // taken twenty times.
    EXPECT_EQ(input.memorySize, (estimate + 115 * sizeof(oxDevAction) + 690 * sizeof(oxDevLink)) * 20);
    EXPECT_EQ(input.joysticks, 0);  // lowered to the devices present
    EXPECT_EQ(GetActiveInputConfig(), &g_InputConfig);
    EXPECT_EQ(g_InputConfig.set, &CInputConfig::ActiveBindings());
    EXPECT_EQ(g_InputConfig.flags, CInputConfig::kPending | CInputConfig::kComplete | CInputConfig::kLive);
    EXPECT_TRUE(g_InputConfig.ValidateBindings());  // the keyboard and mouse bindings

    // Six speakers give the six-bit mask, and the rate of 96000 and complexity of 1 arrive as
    // 48000 and 2.
    EXPECT_EQ(g_oxAudio.config.speakerMask, 0x3F);
    EXPECT_EQ(g_oxAudio.config.sampleRate, 48000);
    EXPECT_EQ(g_oxAudio.config.reverbComplexity, 2);
    EXPECT_TRUE(g_oxAudio.stickyFocus);
    ASSERT_NE(g_oxAudio.output, nullptr);
    // EnableAudio = 0 mutes the output but still creates it, so code that uses the output finds
    // one. The pitch follows DefaultGameSpeed.
    EXPECT_TRUE(g_oxAudio.output->muted);
    EXPECT_FLOAT_EQ(g_oxAudio.output->pitch, 0.5f);
    EXPECT_EQ(g_oxAudio.output->ChannelCount(), 6);
    // 5 MiB is 5242880 bytes, and keeping to the bounds costs 128 of them.
    EXPECT_EQ(oxAudioHeapState().total, 5242752u);  // the 5 MB block within 128-byte bounds

    EXPECT_TRUE(g_oxAnimBase.initialised);
    EXPECT_NE(g_oxLua.heap, nullptr);
    // LuaPoolSize counts mebibytes, so 3 becomes 3145728 bytes.
    EXPECT_EQ(g_oxLua.heapSize, 3u * 1048576);
    EXPECT_EQ(g_oxLua.threadObjectLimit, 256);
    EXPECT_EQ(g_oxLua.librarySelection, 0u);

    // Additional physics threads switch the library to its multi-threaded mode, which needs the
    // game's pool of locks. MaxQueuedEvents sets the queue and both listeners alike, so that their
    // capacities agree.
    EXPECT_TRUE(g_oxPhys.multiThreaded);
    EXPECT_EQ(g_oxPhys.lockPool, &g_GameApp.physicsMutexes);
    EXPECT_EQ(g_oxPhys.queueCapacity, 64u);
    EXPECT_EQ(g_oxPhys.collisionListener->capacity, 64);
    EXPECT_EQ(g_oxPhys.constraintListener->capacity, 64);
    EXPECT_EQ(g_oxPhys.LocksTaken(), 4u);  // one for each queue and each grouping workspace
    // Draws what is left in the pool: with four of five locks taken, the first call gets the fifth
    // and the second gets null.
    void* locks[2] = {};
    for (void*& lock : locks)
        lock = g_oxPhys.lockPool->Acquire();
    EXPECT_NE(locks[0], nullptr);
    EXPECT_EQ(locks[1], nullptr);  // a pool of [Physics] MaxMutex locks, four of them taken
    // The borrowed lock goes back before the clean-up, and the null entry is ignored by Release.
    for (void* lock : locks)
        g_oxPhys.lockPool->Release(lock);

    // The first six values come from [Flash] under other names: NumActionVars arrives as
    // variableRecords, ClipVertexCount as clipOutputPoints.
    const flash::PlayerConfig& flashConfig = g_oxCFlash.config;
    EXPECT_EQ(flashConfig.variableRecords, 512u);
    EXPECT_EQ(flashConfig.clipOutputPoints, 500u);
    EXPECT_EQ(flashConfig.buttonInstances, 128u);
    EXPECT_EQ(flashConfig.underlineThickness, 90);
    EXPECT_EQ(flashConfig.tabulationLength, 8);
    EXPECT_EQ(flashConfig.drawButtonHitAreas, 1);
    // Set at start-up whatever CONF.INI says; the rest keep the library's defaults.
    EXPECT_EQ(flashConfig.utf8Text, 1);
    EXPECT_EQ(flashConfig.buttonsTakeInput, 1);
    EXPECT_EQ(flashConfig.traceLevel, 0u);
    EXPECT_EQ(flashConfig.valueStackBytes, 2048u);
    EXPECT_EQ(flashConfig.catchUp, 1);
    EXPECT_TRUE(g_oxCFlash.initialised);
    EXPECT_TRUE(g_oxCFlash.enabled);

    EXPECT_TRUE(g_oxParticles.started);
    EXPECT_EQ(g_oxParticles.numJobsForUpdate, 4);
    EXPECT_EQ(g_oxParticles.minParticlePerJobForUpdate, 120);
    EXPECT_EQ(g_oxParticles.numJobsForDraw, 3);
    EXPECT_EQ(g_oxParticles.minParticlePerJobForDraw, 150);
    EXPECT_TRUE(g_oxFx.initialised);
    EXPECT_TRUE(g_oxFx.started);

    // After this call the libraries must hold no pointer into memory that belonged to the game, so
    // the checks below look for null pointers and empty heaps as well as cleared flags.
    CleanUpStages(stages, -1);
    ExpectEveryLibraryDown();
    EXPECT_EQ(g_oxPhys.lockPool, nullptr);
    EXPECT_FALSE(g_GameApp.physicsMutexes.Exists());
    EXPECT_EQ(g_oxDev.params.memory, nullptr);
    EXPECT_EQ(GetActiveInputConfig(), nullptr);
    EXPECT_EQ(CInputConfig::ActiveBindings().entries, nullptr);
    EXPECT_EQ(g_oxAudio.output, nullptr);
    EXPECT_EQ(oxAudioHeapState().total, 0u);
    EXPECT_EQ(g_oxLua.heap, nullptr);
}

TEST_F(StartupRun, SingleThreadedPhysicsHasNoLockPool) {
    // Set directly in the configuration because InitPhysics is called here without
    // LoadConfiguration before it.
    g_GameConfig.Physics.NbAdditionalThreadsPC = 0;
    CStartupStages stages;
    ASSERT_TRUE(stages.InitPhysics());
    EXPECT_FALSE(g_oxPhys.multiThreaded);
    EXPECT_EQ(g_oxPhys.lockPool, nullptr);
    EXPECT_FALSE(g_GameApp.physicsMutexes.Exists());
    stages.TermPhysics();
}

// The real stages, end to end: the log file opens with the banner and holds the shutdown lines in
// order, one message per line (the libraries log their own lines in between).
TEST_F(StartupRun, GameWritesItsLogAndEndsWithOne) {
    // The recording backend, as the switch names it: the run keeps the device calls without drawing.
    char* args[] = {Arg(""), Arg("-MCE"), Arg("-gfx=recording"), Arg("-quitatmenu")};
    testing::internal::CaptureStdout();
    // Without a stages argument GameMain runs the real stages, not recording ones.
    const int exitCode = GameMain(4, args);
    const std::string standardOutput = testing::internal::GetCapturedStdout();
    EXPECT_EQ(exitCode, 1);
    std::string log = ReadFile("Zorva.log");
    // Searching backwards from position 0 can match at the very start only, so this tests that the
    // log begins with the version line.
    EXPECT_EQ(log.rfind("Zorva PC MasterCandidate 8.19.14\n", 0), 0u) << log;
    // The shutdown's steps go through the render library's report handler into its log, on standard
    // output: a note line with the level prefix, then the empty line of the log.
    const std::string channel = std::string("INFO : [") + RenderLogChannel()->name + "] ";
    size_t at = 0;
    for (const char* line : {"-> Calling Exit", "-> Calling Term", "-> GetGameEvent()->Send()",
                             "-> GetEngineEvent()->Receive()"}) {
        // The search goes on from the last match, so the lines must appear in this order. The line
        // breaks around the text make sure that a whole line is matched.
        at = standardOutput.find("\n" + channel + line + "\n\n", at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << standardOutput;
    }
    // Dropping the 7 characters of "INFO : " leaves the bracketed channel name, which must not
    // turn up in the game's own log.
    EXPECT_EQ(log.find(channel.substr(7)), std::string::npos) << log;
    EXPECT_NE(log.find("\nMAX MEMORY USAGE\n"), std::string::npos) << log;  // the engine's, as it ends
    EXPECT_FALSE(g_LogFileSink.IsOpen());
    // The game clears the render library's log name, so its log goes to standard output with plain line
    // ends (no file in the game's folder), and its record types are gone again.
    EXPECT_FALSE(std::filesystem::exists("zuDidozuvo.log"));
    const size_t device = standardOutput.find("INFO : oxGfxGenericLib::CreateDevice() - recording device, ");
    ASSERT_NE(device, std::string::npos) << standardOutput;
    EXPECT_NE(standardOutput.find(" in a window\n", device), std::string::npos) << standardOutput;
    EXPECT_FALSE(oxGfxTypeRegistry::IsInitialised());
    ExpectEveryLibraryDown();
}

// A library whose Init reports an error stops the start-up at its stage.
TEST_F(StartupRun, LibraryErrorFailsItsStage) {
    CStartupStages stages;
    // The library's Init reports this value as its error. It is a global, so it is set back to 0
    // before the next run.
    g_oxParticles.initError = 3;
    EXPECT_EQ(RunGame(stages), 0);
    g_oxParticles.initError = 0;
    EXPECT_EQ(messages_, std::vector<std::string>{"Zorva|Game initialization failed.|stop"});
    ExpectEveryLibraryDown();

    // The system library belongs to the first stage, so this run stops as early as a stage can
    // stop it, and the same stages object serves a second start.
    g_oxSys.errorCode = 1;
    messages_.clear();
    EXPECT_EQ(RunGame(stages), 0);
    g_oxSys.errorCode = 0;
    EXPECT_EQ(messages_.size(), 1u);
    // The version line and the stand-ins, then nothing: the failing system library writes no more.
    std::string log = ReadFile("Zorva.log");
    EXPECT_EQ(log.rfind("Zorva PC MasterCandidate 8.19.14\n", 0), 0u) << log;
    size_t lastStandIn = log.rfind("Stand-in: ");
    ASSERT_NE(lastStandIn, std::string::npos);
    EXPECT_EQ(log.find('\n', lastStandIn), log.size() - 1) << log;
    ExpectEveryLibraryDown();
}

}  // namespace
}  // namespace zorva::test
