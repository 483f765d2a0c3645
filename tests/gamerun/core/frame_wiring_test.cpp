// The start-up and the frame as the running program does them: keys typed into it reach its actions, the
// render library starts with the game's settings, the engine's render messages and replies flow, and the
// effect stage makes and frees its memory.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <string_view>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

// Exit code 1 is a normal run; 0 means the game refused to start or could not initialise.

// A chapter that is not the main menu: the game goes into play and stays there (no menu quits it).
void PlayAChapter(GameFolder& folder) {
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
}

// The cheat "God Mode": keypad 1 twice, then the arrows, each within half a second of the one before.
constexpr char kGodModeKeys[] = "Keypad_1 Keypad_1 Up Up Down Down Left Right Left Right Up Down";

// Keys reach the devices in the frame, the devices the input configuration's actions, and the actions the
// cheats: the sequence switches the cheat on, and its message is in the log.
TEST(FrameWiring, TypedKeysSwitchACheatOn) {
    GameFolder folder;
    PlayAChapter(folder);
    RunOptions options;
    options.keys = kGodModeKeys;
    options.keysAfter = "Bank zorva.bnk loaded";
    options.keysUntil = "God Mode Enabled !";
    options.signal = SIGTERM;  // the game plays on: once the cheat is on, the test ends the run
    options.signalOnLog = "God Mode Enabled !";
    GameRun run = folder.Run(options);
    EXPECT_TRUE(run.LogHas("God Mode Enabled !")) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
}

// Alt+F4 quits through the game flow: the game unloads its banks and ends as a normal run.
TEST(FrameWiring, AltF4QuitsThroughTheGameFlow) {
    GameFolder folder;
    PlayAChapter(folder);
    RunOptions options;
    options.keys = "Left_Alt+F4";
    options.keysAfter = "Bank zorva.bnk loaded";
    GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << "Alt+F4 did not end the game" << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogHas("Bank zorva.bnk loaded")) << run.Describe();
    EXPECT_TRUE(run.RenderLogHasInOrder({"-> Calling Exit", "-> Calling Term"})) << run.Describe();
    EXPECT_FALSE(run.LogHas("Main menu: quit")) << run.Describe();
}

// The render library runs with the game's settings: the main message ring of 2 MiB and the default pool
// sizes (12000 materials), as its shutdown report says; its own log goes to standard output.
TEST(FrameWiring, RenderLibraryRunsWithTheGamesSettings) {
    GameFolder folder;
    GameRun run = folder.Run();
    ASSERT_EQ(run.exitCode, kNormal) << run.Describe();
    std::vector<std::string> rings = run.RenderLogLines("Terminating ringbuffer : ");
    EXPECT_TRUE(AnyLineHas(rings, "/2048 kb (used/max)")) << run.Describe();
    EXPECT_TRUE(AnyLineHas(rings, "/16 kb (used/max)")) << run.Describe();  // the replies' ring
    EXPECT_TRUE(
        AnyLineHas(run.RenderLogLines("Terminating safe pool( oxGfxMaterial ): "), "/12000 (used/max)"))
        << run.Describe();
    EXPECT_FALSE(folder.Exists("zuDidozuvo.log"));
    EXPECT_TRUE(run.RenderLogHas("INFO : oxGfxGenericLib::CreateDevice()")) << run.Describe();
}

// In full screen the window is given the keyboard at once (SDL's dummy video driver cannot, and the
// render log says so).
TEST(FrameWiring, AFullScreenWindowAsksForTheKeyboard) {
    GameFolder folder;
    folder.SetIni("Video", "PCFullScreen", "1");
    GameRun run = folder.Run();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.RenderLogHas("oxGfxGenericLib::FocusWindow()")) << run.Describe();

    GameFolder windowed;
    GameRun inWindow = windowed.Run();
    EXPECT_FALSE(inWindow.RenderLogHas("FocusWindow")) << inWindow.Describe();
}

// The engine's shader-load messages reach the render thread, which loads the shader cache of the game
// folder: the demo's stored shaders, or none without the folder.
TEST(FrameWiring, ShaderLoadMessagesLoadTheGameFoldersShaderCache) {
    GameFolder folder;
    GameRun run = folder.Run();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.RenderLogHas("oxGfxPCShaderManager::Load() - 206 shaders loaded from ./ShaderCache/"))
        << run.Describe();
    EXPECT_FALSE(run.RenderLogHas("Unknown message type")) << run.Describe();

    GameFolder bare;
    bare.Remove("ShaderCache");
    GameRun without = bare.Run();
    EXPECT_EQ(without.exitCode, kNormal) << without.Describe();
    EXPECT_TRUE(without.RenderLogHas("oxGfxPCShaderManager::Load() - 0 shaders loaded"))
        << without.Describe();
}

// The effect stage makes "Fx Allocator" with the seven pools of the [Fx] sizes at start-up and frees them
// at shutdown.
TEST(FrameWiring, EffectStageMakesAndFreesItsPools) {
    GameFolder folder;
    folder.SetIni("Fx", "MaxFxParticles", "100");
    GameRun run = folder.Run();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    // 512 blank, material, language, random and sound nodes, 100 particles, 1024 composites.
    EXPECT_TRUE(run.LogHasInOrder(
        {"\"Fx Allocator\": 7 effect node types, 3684 nodes", "\"Fx Allocator\" ends with 0 blocks in use"}))
        << run.Describe();
}

// What is wired in is no stand-in any more.
TEST(FrameWiring, TheWiredPartsAreNoStandIns) {
    GameFolder folder;
    GameRun run = folder.Run();
    ASSERT_EQ(run.exitCode, kNormal) << run.Describe();
    ASSERT_FALSE(run.LogLines("Stand-in: ").empty()) << run.Describe();
    for (const char* wired : {"input", "focus", "keyboard", "render library", "PSMS", "shader-load",
                              "reply queue", "effect stage", "Fx Allocator"})
        EXPECT_FALSE(AnyLineHas(run.LogLines("Stand-in: "), wired)) << wired << run.Describe();
}

// A memory size of 4096 MiB or more does not fit the memory masters' sizes: the game refuses it and says
// which, instead of running with the size taken modulo 4 GiB.
TEST(FrameWiring, MemorySizesOf4096MiBOrMoreAreRefused) {
    GameFolder folder;
    folder.SetIni("System", "WorkMemSize", "4097");
    GameRun run = folder.Run();
    EXPECT_EQ(run.exitCode, kRefused) << run.Describe();
    EXPECT_TRUE(run.LogHas("[System] WorkMemSize 4097 MiB is too large")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ALLOCATION FAILURE")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
