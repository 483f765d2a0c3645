// The stages of the start-up and their clean-ups.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "compat/sys/thread.h"
#include "engine/anim/oxanimbase.h"
#include "engine/audio/output.h"
#include "engine/audio/oxaudio.h"
#include "engine/cinematic/oxcinematiclib.h"
#include "engine/flash/oxcflash.h"
#include "engine/fx/oxfx.h"
#include "engine/fx/oxparticles.h"
#include "engine/fx/particles/prt_manager.h"
#include "engine/physics/oxphys.h"
#include "engine/platform/file/container.h"
#include "engine/platform/input/oxdev.h"
#include "engine/platform/jobs/task.h"
#include "engine/platform/memory/memalloc.h"
#include "engine/platform/oxsys.h"
#include "engine/script/oxlua.h"
#include "game/characters/body/cloth/cloth_sim.h"
#include "game/characters/body/cloth/cloth_task.h"
#include "game/core/bridges/libraries/anim_bridge.h"
#include "game/core/bridges/libraries/input_bridge.h"
#include "game/core/bridges/libraries/platform_bridge.h"
#include "game/core/bridges/render/effects_bridge.h"
#include "game/core/bridges/render/render_bridge.h"
#include "game/core/config/game_config.h"
#include "game/core/config/ini_file.h"
#include "game/core/frame/window_events.h"
#include "game/core/render/particle_debug_view.h"
#include "game/core/stand_ins/stand_ins.h"
#include "game/core/startup/display_modes.h"
#include "game/core/startup/graphics_startup.h"
#include "game/core/startup/log_channels.h"
#include "game/core/startup/startup.h"
#include "game/fire/fire_brush_manager.h"
#include "game/resources/readers/compressed_file.h"
#include "game/ropes/rope_solver_task.h"
#include "game/script/script_registry.h"

namespace {

// Nine characters and the terminator exactly fill the 10 bytes of CGameApplication::logFileName.
// StartLogging copies by this array's size, so a longer name needs a larger field there too.
constexpr char kLogFileName[] = "Zorva.log";
constexpr uint32_t kFrameworkStackSize = 524288;
constexpr int32_t kInputActions = 115;
constexpr int32_t kInputLinks = 690;  // six per action
constexpr uint32_t kInputBlockFactor = 20;
constexpr int32_t kScriptThreadObjectLimit = 256;

}  // namespace

// Runs ahead of StartLogging and LoadConfiguration, so nothing reached from here may depend on the
// log file or on values in g_GameConfig.
void CStartupStages::PreInitRender() {
    RenderPreInit();
}

void CStartupStages::StartLogging() {
    std::memcpy(g_GameApp.logFileName, kLogFileName, sizeof(kLogFileName));
    // Without a log file the game still runs; its channels then stay silent.
    if (g_LogFileSink.Open(g_GameApp.logFileName)) {
        ClearLogSinks(&g_LogFileSink);
    } else {
        // errno still belongs to the failed Open at this point; another library call placed in
        // between could replace it.
        std::fprintf(stderr, "Cannot write the log file %s: %s\n", g_GameApp.logFileName,
                     std::strerror(errno));
        ClearLogSinks(nullptr);
    }
    // The render library reports through its own handler into its own log, not into the game's file.
    if (oxLogChannel* renderChannel = RenderLogChannel()) renderChannel->SetSink(RenderReportHandler());
    g_GameLogChannel.Message("%s %u.%u.%u\n", g_GameLogChannel.name, g_GameLogChannel.versionMajor,
                             g_GameLogChannel.versionMinor, g_GameLogChannel.versionRevision);
    LogStandIns(g_GameLogChannel);
}

void CStartupStages::StopLogging() {
    // The channels let go of the sink before the file is closed, so that a late message cannot
    // reach a closed file.
    ClearLogSinks(nullptr);
    g_LogFileSink.Close();
}

// A failed read does not stop the start-up: the stage returns nothing, and `loaded` only selects
// the messages and the bank override below.
void CStartupStages::LoadConfiguration() {
    std::string why;
    bool loaded = LoadConfigIni(&why);
    // Runs whether or not the file was read, because the later stages take their sizes and
    // switches from g_GameConfig and need it filled either way.
    LoadGameConfig(g_GameConfig);
    for (const std::string& refusal : RefuseBadConfigCounts(g_GameConfig, g_ConfigIni))
        g_GameLogChannel.Error("%s\n", refusal.c_str());
    // This has to follow LoadGameConfig, which fills the same structure and could otherwise
    // overwrite the forced CompressedBanks.
    if (!loaded) {
        // Without a CONF.INI the content can only come from the compressed banks.
        g_GameConfig.Banks.CompressedBanks = true;
        g_GameLogChannel.Error("No CONF.INI read (%s): built-in defaults, %s and compressed banks\n",
                               why.c_str(), g_GameConfig.Video.PCFullScreen ? "full screen" : "in a window");
    } else if (uint32_t skipped = g_ConfigIni.SkippedIncludes()) {
        OX_LOG_AT(g_GameLogChannel, kLogWarning,
                  "Include \"%s\" of %s skipped: the file is read already (%u includes skipped in all)",
                  g_ConfigIni.FirstSkippedInclude(), g_ConfigIni.FirstSkippedBy(), skipped);
    }
    // Tested apart from the chain above, so a file that was read can report a skipped include, the
    // lack of settings and a refused include in the same run.
    if (loaded && !g_ConfigIni.HoldsAnySetting())
        g_GameLogChannel.Error(
            "CONF.INI read, but it holds no setting (no line \"key = value\"): built-in "
            "defaults\n");
    if (loaded && g_ConfigIni.TooDeepInclude()[0])
        g_GameLogChannel.Error("Include \"%s\" of %s refused: includes nest no deeper than %d files\n",
                               g_ConfigIni.TooDeepInclude(), g_ConfigIni.TooDeepIncludeBy(),
                               CIniFile::kMaxIncludeDepth);
}

void CStartupStages::CloseConfiguration() {
    g_ConfigIni.Close();
}

bool ConfigMemorySize(const char* key, float mebibytes, uint32_t& bytes) {
    // The size stays a size_t until it has been compared. 4096 MiB is 4294967296 bytes, one more
    // than UINT32_MAX, and narrowing it first would turn it into 0. 64 MiB gives 67108864 and
    // passes. On a refusal `bytes` keeps its old value.
    size_t wanted = ConfigMiBToBytes(mebibytes);
    if (wanted > UINT32_MAX) {
        g_GameLogChannel.Error("%s %g MiB is too large: memory sizes must stay below 4096 MiB\n", key,
                               double(mebibytes));
        return false;
    }
    bytes = static_cast<uint32_t>(wanted);
    return true;
}

// The window size and the allocator switches are written before g_oxSys.Init. The work heap comes
// next, since the input, audio and script stages take their blocks from it. Any false leads to
// TermMemoryAndSystem at level 0, which copes with a heap that was not made.
bool CStartupStages::InitMemoryAndSystem() {
    g_oxSys.windowWidth = static_cast<uint32_t>(g_GameConfig.Video.ResolutionWidth);
    g_oxSys.windowHeight = static_cast<uint32_t>(g_GameConfig.Video.ResolutionHeight);
    ConfigureMemoryLibrary();
    if (g_oxSys.Init() != 0) return false;
    uint32_t workBytes = 0;
    if (!ConfigMemorySize("[System] WorkMemSize", g_GameConfig.System.WorkMemSize, workBytes)) return false;
    // ConfigMemorySize lets 0 through, so each caller that needs a real heap has to refuse it
    // itself, as InitScript does too.
    if (workBytes == 0) {
        g_GameLogChannel.Error("[System] WorkMemSize %g MiB: the work heap must be above 0 MiB\n",
                               double(g_GameConfig.System.WorkMemSize));
        return false;
    }
    if (!CreateWorkHeap(workBytes)) {
        g_GameLogChannel.Error("[System] WorkMemSize %g MiB: the work heap could not be made\n",
                               double(g_GameConfig.System.WorkMemSize));
        return false;
    }
    InstallWindowCallbacks();
    // Must follow CreateWorkHeap: the heap becomes the default master only if it has a base
    // address by now.
    UseWorkHeapAsDefault();
    return true;
}

// The reverse of the start: the heap goes first, while the system library is still up.
void CStartupStages::TermMemoryAndSystem() {
    ReleaseWorkHeap();
    g_oxSys.Term();
}

void CStartupStages::InitMath() {
    InitMathLibrary();
}

void CStartupStages::InitFramework() {
    // The affinity mask is cut to 32 bits, so processors from number 32 on are not considered for
    // the workers.
    StartFrameworkLibrary(ChooseFrameworkProcessors(static_cast<uint32_t>(compat::ProcessAffinityMask())),
                          kFrameworkStackSize);
}

void CStartupStages::TermFramework() {
    StopFrameworkLibrary();
}

bool CStartupStages::InitFileLibrary() {
    return StartFileLibrary() == 0;
}

void CStartupStages::TermFileLibrary() {
    StopFileLibrary();
}

void CStartupStages::InitBanks() {
    g_oxBank.Init();  // only the initialised mark
    RegisterCodecTasks();
}

void CStartupStages::TermBanks() {
    g_oxBank.Term();
}

void CStartupStages::CheckFullScreenMode() {
    ::CheckFullScreenMode();
}

// RunLibraryStages passes g_GameApp.failureKind as the reference, so a reason stored by the
// graphics start is the one ShowInitFailure later turns into text.
bool CStartupStages::InitGraphics(int& failureKind) {
    // The leading :: selects the free function. Without it the name would find this member and the
    // stage would call itself.
    if (!::InitGraphics(failureKind)) return false;
    g_GameApp.graphicsUp = true;
    g_GameApp.applicationActive = 1;
    return true;
}

// Also runs when InitGraphics itself failed, because a failing stage is part of its own clean-up.
// RenderTerm therefore has to work after a partial start.
void CStartupStages::TermGraphics() {
    RenderTerm();
    g_GameApp.applicationActive = 0;
    g_GameApp.graphicsUp = false;
}

// Needs the window made by the graphics stage and the work heap. The library gets its memory as
// one block described by params, and the input configuration starts only after g_oxDev.Init has
// succeeded.
bool CStartupStages::InitInput() {
    oxDevInitParams& params = g_oxDev.params;
    params.window = GameWindow();
    params.actionCount = kInputActions;
    params.linkCount = kInputLinks;
    params.mice = params.keyboards = params.joysticks = params.pads = 1;
    // The device, action and link counts must be set before this line, as the estimate reads them
    // from params. The factor multiplies the whole sum: the estimate, 115 actions and 690 links,
    // each taken 20 times.
    uint32_t bytes = (oxDevEstimateMemory(params) + kInputActions * sizeof(oxDevAction) +
                      kInputLinks * sizeof(oxDevLink)) *
                     kInputBlockFactor;
    g_GameApp.inputBlock = WorkHeapAlloc(bytes);
    params.memory = g_GameApp.inputBlock;
    // If the work heap has no room, pointer and size are both zero, so params never describes a
    // size without memory behind it.
    params.memorySize = g_GameApp.inputBlock ? bytes : 0;
    if (g_oxDev.Init() != 0) return false;
    StartInputConfig();
    if (g_GameConfig.Video.PCFullScreen) StartFullScreenKeys();
    return true;
}

void CStartupStages::TermInput() {
    // Tests the same flag as InitInput, so PCFullScreen must not change between the two or the
    // start and stop of the key handling no longer match.
    if (g_GameConfig.Video.PCFullScreen) StopFullScreenKeys();
    StopInputConfig();
    g_oxDev.Term();
    // The library's view of the block is cleared before the block returns to the work heap, which
    // leaves no stale pointer in params.
    g_oxDev.params.memory = nullptr;
    g_oxDev.params.memorySize = 0;
    WorkHeapFree(g_GameApp.inputBlock);
    g_GameApp.inputBlock = nullptr;
}

bool CStartupStages::InitAudio() {
    const CGameConfig::SAudio& audio = g_GameConfig.Audio;
    g_oxAudio.config.speakerMask = SpeakerMask(audio.NbSpeakers);
    g_oxAudio.config.sampleRate = audio.SampleRate;
    // On the normal path ClampUserAudioSettings has already brought the value to 2..12, so these
    // bounds only matter when the stage runs without that call.
    g_oxAudio.config.reverbComplexity = std::clamp(audio.ReverbComplexity, 1, 12);
    g_oxAudio.window = GameWindow();
    g_oxAudio.stickyFocus = audio.StickyFocus;
    g_GameApp.audioBlock = WorkHeapAlloc(kAudioHeapSize);
    // Without a block the audio heap is not set up, but Init is still tried and its result alone
    // decides whether the stage fails.
    if (g_GameApp.audioBlock) oxAudioHeapInit(g_GameApp.audioBlock);
    uint32_t result = g_oxAudio.Init();
    if (result != 0) {
        g_oxAudio.Error("oxAudio: Init failed (%u)\n", result);
        return false;
    }
    oxAudioOutput* output = g_oxAudio.output;
    // Disabled audio still starts the whole library and is only muted, so later code finds an
    // output object in either case.
    if (!audio.EnableAudio) output->muted = true;
    output->pitch = g_GameConfig.Video.DefaultGameSpeed;
    std::string driver = "none";
    // The driver name serves the log line only; an output of another type is reported as "none".
    if (auto* pc = dynamic_cast<oxAudioOutputPC*>(output)) driver = pc->DriverName();
    g_oxAudio.Message("oxAudio: output on %s, %d channels (mask 0x%X), %d Hz\n", driver.c_str(),
                      int(output->ChannelCount()), unsigned(g_oxAudio.config.speakerMask.load()),
                      int(g_oxAudio.currentRate.load()));
    return true;
}

void CStartupStages::TermAudio() {
    g_oxAudio.Term();
    // The state is read after Term, so it counts what the library left allocated, and before the
    // heap is detached and its block is freed.
    oxAudioHeapStats heap = oxAudioHeapState();
    g_oxAudio.Message("oxAudio: terminated, %u heap bytes in %u blocks still used\n", heap.used,
                      heap.allocations);
    oxAudioHeapInit(nullptr);
    WorkHeapFree(g_GameApp.audioBlock);
    g_GameApp.audioBlock = nullptr;
}

void CStartupStages::InitAnimation() {
    g_oxAnimBase.Init();  // its answer is not a failure
    StartAnimationLibrary();
}

void CStartupStages::TermAnimation() {
    StopAnimationLibrary();
    g_oxAnimBase.Term();
}

// The script heap is one block cut from the work heap, so LuaPoolSize must fit into what
// WorkMemSize has left after the input and audio blocks. All g_oxLua fields are written before
// Init.
bool CStartupStages::InitScript() {
    uint32_t bytes = 0;
    if (!ConfigMemorySize("[Script] LuaPoolSize", g_GameConfig.Script.LuaPoolSize, bytes)) return false;
    if (bytes == 0) {
        g_GameLogChannel.Error("[Script] LuaPoolSize %g MiB: the script heap must be above 0 MiB\n",
                               double(g_GameConfig.Script.LuaPoolSize));
        return false;
    }
    g_GameApp.scriptHeap = WorkHeapAlloc(bytes);
    if (!g_GameApp.scriptHeap) {
        g_GameLogChannel.Error(
            "[Script] LuaPoolSize %g MiB: the script heap does not fit in the work heap "
            "([System] WorkMemSize %g MiB)\n",
            double(g_GameConfig.Script.LuaPoolSize), double(g_GameConfig.System.WorkMemSize));
        return false;
    }
    g_oxLua.heap = g_GameApp.scriptHeap;
    g_oxLua.heapSize = bytes;
    g_oxLua.threadObjectLimit = kScriptThreadObjectLimit;
    g_oxLua.librarySelection = 0;
    g_oxLua.instructionBudget = g_GameConfig.Script.MaxInstructionsPerCall;
    // Zero and negative budgets are reported and replaced instead of failing the stage: a
    // configured 0 runs with kDefaultInstructionBudget.
    if (g_oxLua.instructionBudget < 1) {
        g_GameLogChannel.Error(
            "[Script] MaxInstructionsPerCall %d: a call needs a budget of 1 instruction or more; "
            "%lld is used\n",
            int(g_GameConfig.Script.MaxInstructionsPerCall),
            static_cast<long long>(oxLua::kDefaultInstructionBudget));
        g_oxLua.instructionBudget = oxLua::kDefaultInstructionBudget;
    }
    // SIGINT, SIGTERM or a closed window ends the script call that runs when it comes.
    g_oxLua.quitRequested = [] { return g_QuitRequest.load() != 0; };
    if (g_oxLua.Init() != 0) return false;
    // From here on scripts create globals only in the windows the engine opens.
    g_LuaGlobalsCreationEnabled = 0;
    return true;
}

// The peak is logged while heapSize still holds the real size. The heap block is freed only after
// Term. If InitScript stopped before it got a block, scriptHeap is null and WorkHeapFree does
// nothing.
void CStartupStages::TermScript() {
    CloseScriptState();
    g_GameLogChannel.Message("Script heap peak: %u of %u bytes\n", g_oxLua.HeapPeakBytes(), g_oxLua.heapSize);
    g_oxLua.Term();
    g_oxLua.heap = nullptr;
    g_oxLua.heapSize = 0;
    WorkHeapFree(g_GameApp.scriptHeap);
    g_GameApp.scriptHeap = nullptr;
}

bool CStartupStages::InitPhysics() {
    const CGameConfig::SPhysics& physics = g_GameConfig.Physics;
    // The kit takes its memory from the engine's.
    g_oxPhys.kitAlloc = &MemAlloc;
    g_oxPhys.kitFree = &MemFree;
    // Negative values are raised to 0 before the cast; -1 would otherwise become a capacity of
    // 4294967295.
    g_oxPhys.queueCapacity = static_cast<uint32_t>(std::max(physics.MaxQueuedEvents, 0));
    // Only zero selects single-threaded physics; any other value, a negative one included, creates
    // the mutex pool and turns the locking on.
    if (physics.NbAdditionalThreadsPC != 0) {
        g_GameApp.physicsMutexes.Create(static_cast<uint32_t>(std::max(physics.MaxMutex, 0)));
        g_oxPhys.multiThreaded = true;
        g_oxPhys.lockPool = &g_GameApp.physicsMutexes;
    } else {
        g_oxPhys.multiThreaded = false;
        g_oxPhys.lockPool = nullptr;
    }
    // The characters' cloth steps as jobs of this built-in task. Its shared generator is seeded once, with
    // the value a fresh C runtime's first draw gives (41), so that the game's own draws stay as they were.
    RegisterBuiltInTask(&ClothBuiltInTask());
    // The ropes' spring solves run as jobs of this one.
    RegisterBuiltInTask(&RopeSolverBuiltInTask());
    // The fire step's stages run as jobs of this one.
    RegisterBuiltInTask(&FireProcessBuiltInTask());
    SeedClothRandom(41);
    return g_oxPhys.Init() == 0;
}

// The library ends before the pool is destroyed, because its lockPool may still point there.
// Destroy is called in single-threaded runs as well, where Create was not.
void CStartupStages::TermPhysics() {
    g_oxPhys.Term();
    g_oxPhys.lockPool = nullptr;
    g_GameApp.physicsMutexes.Destroy();
}

// Only copies settings into the player and marks it ready. It cannot fail and has no Term partner,
// which is why the clean-up table holds no entry for it.
void CStartupStages::InitFlashSettings() {
    const CGameConfig::SFlash& flash = g_GameConfig.Flash;
    // Turns a negative count into 0 before the unsigned cast, so -5 gives 0 and not a huge number.
    auto count = [](int32_t value) { return static_cast<uint32_t>(std::max(value, 0)); };
    flash::PlayerConfig& config = g_oxCFlash.config;
    config.variableRecords = count(flash.NumActionVars);
    config.clipOutputPoints = count(flash.ClipVertexCount);
    config.buttonInstances = count(flash.MaxButtonInstances);
    config.underlineThickness = flash.UnderlineThickness;
    config.underlineAscent = flash.UnderlineAscent;
    config.cursorThickness = flash.CursorThickness;
    config.tabulationLength = flash.TabulationLength;
    config.drawButtonHitAreas = flash.DebugDrawButtons ? 1 : 0;
    config.utf8Text = 1;
    config.buttonsTakeInput = 1;
    config.traceLevel = 0;
    g_oxCFlash.initialised = true;
    g_oxCFlash.enabled = true;
    g_oxCFlash.error = 0;
}

bool CStartupStages::InitCinematics() {
    return g_oxCinematicLib.Init() == 0;
}

void CStartupStages::TermCinematics() {
    g_oxCinematicLib.Term();
}

// The job counts for update and draw are copied first, and the task is registered before Init.
bool CStartupStages::InitParticles() {
    const CGameConfig::SFx& fx = g_GameConfig.Fx;
    g_oxParticles.numJobsForUpdate = fx.NumJobsForUpdate;
    g_oxParticles.minParticlePerJobForUpdate = fx.MinParticlePerJobForUpdate;
    g_oxParticles.numJobsForDraw = fx.NumJobsForDraw;
    g_oxParticles.minParticlePerJobForDraw = fx.MinParticlePerJobForDraw;
    // The kernels' task is built in: its eight job slots load it by name.
    RegisterBuiltInTask(&oxParticlesManager::BuiltInTask());
    StartParticleDebugView(fx.ShowParticlesBoundingSpheres);
    return g_oxParticles.Init() == 0;
}

void CStartupStages::TermParticles() {
    // The debug view is stopped while the particle manager is still up.
    StopParticleDebugView();
    g_oxParticles.Term();
}

// Only the library's own Init can fail this stage. StartEffectPools returns nothing, so if its
// pools do not start, the start-up goes on without them.
bool CStartupStages::InitEffects() {
    if (g_oxFx.Init() != 0) return false;
    StartEffectPools();
    return true;
}

void CStartupStages::TermEffects() {
    // The instances, pools and types go before the library ends, the allocator after it.
    StopEffectPools();
}

void CStartupStages::InitFacialAnimation() {
    StartFacialAnimation();
}

void CStartupStages::TermFacialAnimation() {
    StopFacialAnimation();
}
