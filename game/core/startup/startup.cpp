/*
 * Runs the start-up stages in a fixed order and, when one fails, undoes the work down to the
 * bottom. Two runner functions return the level of the failing stage or kNoFailure, and
 * CleanUpStages compares that level with the thresholds of a table. State shared between the
 * stages lives in g_GameApp, among it the failure kind that picks the message text. The stages are
 * called through virtual functions, so a derived class takes part in both directions. The message
 * box appears only after the clean-up has finished.
 */
#include "game/core/startup/startup.h"

#include <cstring>

#include "compat/sys/locale.h"
#include "compat/sys/msgbox.h"
#include "compat/sys/strings.h"
#include "compat/sys/thread.h"
#include "engine/platform/contract.h"
#include "engine/platform/jobs/framework.h"
#include "game/core/bridges/flow/ui_bridge.h"
#include "game/core/startup/log_channels.h"

CGameApplication g_GameApp;

namespace {

// Clean-up levels: a stage that fails undoes the stages whose threshold is at most its level.
enum StageLevel : int {
    // -1 lies below every threshold, so CleanUpStages has to test for it by equality. The other
    // values are only compared, so gaps in the numbering do no harm, but their order must match
    // the order of the stages.
    kAllStages = -1,
    kLevelMemoryAndSystem = 0,
    kLevelFramework = 4,
    kLevelFileLibrary = 5,
    kLevelBanks = 6,
    kLevelGraphics = 8,
    kLevelInput = 9,
    kLevelAudio = 10,
    kLevelAnimation = 11,
    kLevelScript = 13,
    kLevelPhysics = 14,
    kLevelCinematics = 16,
    kLevelParticles = 17,
    kLevelEffects = 18,
    kLevelFacialAnimation = 20,
};

// Shares the value -1 with kAllStages. InitializeGame therefore tests for success before it hands
// a level to CleanUpStages, where this value would undo everything.
constexpr int kNoFailure = kAllStages;

struct CleanUpStep {
    int threshold;
    void (CStartupStages::*term)();
};

// The table order is the order of execution, highest threshold first. A new stage that owns
// something needs an entry here at the right place, or it is not undone. The member pointers name
// virtual functions, so overrides in a derived class are the ones called.
constexpr CleanUpStep kCleanUpSteps[] = {
    {kLevelFacialAnimation, &CStartupStages::TermFacialAnimation},
    {kLevelEffects, &CStartupStages::TermEffects},
    {kLevelParticles, &CStartupStages::TermParticles},
    {kLevelCinematics, &CStartupStages::TermCinematics},
    {kLevelPhysics, &CStartupStages::TermPhysics},
    {kLevelScript, &CStartupStages::TermScript},
    {kLevelAnimation, &CStartupStages::TermAnimation},
    {kLevelAudio, &CStartupStages::TermAudio},
    {kLevelInput, &CStartupStages::TermInput},
    {kLevelGraphics, &CStartupStages::TermGraphics},
    {kLevelBanks, &CStartupStages::TermBanks},
    {kLevelFileLibrary, &CStartupStages::TermFileLibrary},
    {kLevelFramework, &CStartupStages::TermFramework},
    {kLevelMemoryAndSystem, &CStartupStages::TermMemoryAndSystem},
};

// Memory and system up to the bank library; the first failure stops them. Returns the failing level.
int RunCoreStages(CStartupStages& stages) {
    if (!stages.InitMemoryAndSystem()) return kLevelMemoryAndSystem;
    stages.InitMath();
    stages.InitFramework();
    if (!stages.InitFileLibrary()) return kLevelFileLibrary;
    stages.InitBanks();
    return kNoFailure;
}

// Graphics and every library after it. Returns the failing level.
int RunLibraryStages(CStartupStages& stages) {
    if (!stages.InitGraphics(g_GameApp.failureKind)) return kLevelGraphics;
    if (!stages.InitInput()) return kLevelInput;
    // Must come before InitAudio, which copies the rate and the reverb complexity into the
    // library's configuration.
    ClampUserAudioSettings(g_GameConfig.Audio);
    if (!stages.InitAudio()) return kLevelAudio;
    stages.InitAnimation();
    if (!stages.InitScript()) return kLevelScript;
    if (!stages.InitPhysics()) return kLevelPhysics;
    stages.InitFlashSettings();
    if (!stages.InitCinematics()) return kLevelCinematics;
    if (!stages.InitParticles()) return kLevelParticles;
    if (!stages.InitEffects()) return kLevelEffects;
    stages.InitFacialAnimation();
    return kNoFailure;
}

int FailureMessageIndex(int failureKind) {
    switch (failureKind) {
        case 0:
            return 1;  // no Shader Model 3
        case 1:
            return 3;  // not enough video memory
        case 2:
            return 2;  // no DXT compression
        case 3:
        case 4:
        case 5:
            return 4;  // another graphics card problem
        default:
            return 0;  // initialisation failed
    }
}

// The id is 111 + 5 * slot + message index. French (slot 1) with failure kind 1 (index 3) gives
// 119; the last slot, 10, with index 4 gives 165. The string table must follow this layout.
constexpr uint32_t kFirstFailureTextId = 111;
constexpr int kFailureTextsPerSlot = 5;
constexpr const char* kGameTitle = "Zorva";

}  // namespace

bool InitializeGame(CStartupStages& stages) {
    stages.PreInitRender();
    g_GameApp.graphicsUp = false;
    g_GameApp.applicationActive = 0;
    // Kind 6 has no case in FailureMessageIndex and ends in the general text, which is what any
    // failure outside the graphics stage shows.
    g_GameApp.failureKind = 6;
    stages.StartLogging();
    g_GameApp.mainThreadId = compat::CurrentThreadId();
    zorva::TakeThreadRole(zorva::ThreadRole::kMain);
    stages.LoadConfiguration();

    int failedLevel = RunCoreStages(stages);
    // The display-mode check runs whatever the stages before it answered; their failure counts after it.
    if (g_GameConfig.Video.PCFullScreen) stages.CheckFullScreenMode();
    // The libraries start only if the core stages all succeeded; otherwise the core's level is
    // kept for the clean-up.
    if (failedLevel == kNoFailure) failedLevel = RunLibraryStages(stages);
    if (failedLevel == kNoFailure) return true;

    CleanUpStages(stages, failedLevel);
    ShowInitFailure(g_GameApp.failureKind);
    return false;
}

// With level 9, a failed input stage, the steps for input, graphics, banks, files, framework and
// memory run, and those for audio and above are passed over.
void CleanUpStages(CStartupStages& stages, int level) {
    // Closes the INI file only. g_GameConfig stays valid, and TermInput still reads it.
    stages.CloseConfiguration();
    for (const CleanUpStep& step : kCleanUpSteps)
        if (level == kAllStages || level >= step.threshold) (stages.*step.term)();
    // Last, because stages such as TermAudio and TermScript still write to the log.
    stages.StopLogging();
}

void ClampUserAudioSettings(CGameConfig::SAudio& audio) {
    ReadUserAudioQuality(audio.SampleRate, audio.ReverbComplexity);
    // The values before clamping are kept for the messages below: 44100 Hz passes unchanged, 96000
    // becomes 48000 with a warning.
    const int32_t rate = audio.SampleRate, reverb = audio.ReverbComplexity;
    if (audio.SampleRate >= 48000)
        audio.SampleRate = 48000;
    else if (audio.SampleRate <= 32000)
        audio.SampleRate = 32000;
    if (audio.ReverbComplexity >= 12)
        audio.ReverbComplexity = 12;
    else if (audio.ReverbComplexity < 2)
        audio.ReverbComplexity = 2;
    // The two bounds the audio runs at are common rates, which a saved or configured value may be too; any
    // other value outside them is a damaged one, and its replacement is said.
    if (rate < 32000 || rate > 48000)
        OX_LOG_AT(
            g_GameLogChannel, kLogWarning,
            "Audio: SampleRate %d (auqu.vexo, else CONF.INI [Audio]) is outside 32000 to 48000 Hz: %d Hz "
            "used",
            rate, audio.SampleRate);
    // 0 and 1 are raised to 2 silently, as they lie in the accepted range; 15 becomes 12 and -3
    // becomes 2 with a warning.
    if (reverb != audio.ReverbComplexity && (reverb < 0 || reverb > 12))
        OX_LOG_AT(g_GameLogChannel, kLogWarning,
                  "Audio: ReverbComplexity %d (auqu.vexo, else CONF.INI [Audio]) is outside 0 to 12: %d used",
                  reverb, audio.ReverbComplexity);
}

int32_t SpeakerMask(int32_t speakers) {
    if (speakers >= 5) return 0x3F;
    if (speakers == 4) return 0x0F;
    return 0x03;
}

FrameworkProcessors ChooseFrameworkProcessors(uint32_t affinity) {
    // For eight processors, mask 0xFF, the workers get 0xFC and 0x03 is left out.
    uint32_t filter = FrameworkProcessorFilter(affinity);
    return {affinity, filter, affinity & filter, affinity & ~filter};
}

int LanguageSlot(const char* languageCode) {
    // The position is the slot used in the text id, so reordering this list would select texts of
    // another language. The comparison is exact: "FR" or "fr-FR" falls back to slot 0.
    static constexpr const char* kSlotLanguages[] = {"en", "fr", "de", "es", "it", "ru",
                                                     "pl", "ja", "ko", "zh", "cs"};
    for (int slot = 1; slot < static_cast<int>(std::size(kSlotLanguages)); ++slot)
        if (languageCode && std::strcmp(languageCode, kSlotLanguages[slot]) == 0) return slot;
    return 0;
}

uint32_t InitFailureTextId(int failureKind, int languageSlot) {
    return kFirstFailureTextId + static_cast<uint32_t>(kFailureTextsPerSlot * languageSlot) +
           static_cast<uint32_t>(FailureMessageIndex(failureKind));
}

namespace {
std::string s_InitFailureDetail;
}  // namespace

void SetInitFailureDetail(const std::string& detail) {
    // Replaces any earlier detail. It has to be set before ShowInitFailure, which adds it on a
    // line of its own below the text.
    s_InitFailureDetail = detail;
}

void ShowInitFailure(int failureKind) {
    std::string language = compat::UserLanguageCode();
    const char* text = compat::LoadStringText(InitFailureTextId(failureKind, LanguageSlot(language.c_str())));
    std::string shown = text ? text : "";
    if (!s_InitFailureDetail.empty()) shown += "\n" + s_InitFailureDetail;
    compat::ShowMessageBox(kGameTitle, shown.c_str(), compat::MessageIcon::Stop);
}
