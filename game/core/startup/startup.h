// Staged initialisation and clean-up: every engine library is brought up in a fixed order before the
// engine object exists, and taken down in the reverse order, from the failing stage or from the top.
#pragma once

#include <cstdint>

#include "game/core/config/game_config.h"
#include "game/core/startup/effect_pools.h"
#include "game/core/startup/mutex_provider.h"

class oxFileDevice;

// What the stages own, kept for the whole run.
struct CGameApplication {
    char logFileName[10] = {};
    uint64_t mainThreadId = 0;
    bool graphicsUp = false;
    uint32_t applicationActive = 0;  // 1 while the game window is the active application
    void* inputBlock = nullptr;      // blocks the stages took from the work heap
    void* audioBlock = nullptr;
    void* scriptHeap = nullptr;
    oxFileDevice* defaultFileDevice = nullptr;  // the file library's default device
    int failureKind = 6;  // which failure text to show; the graphics stage may replace it
    CMutexProvider physicsMutexes;
    CEffectPools effects;  // the effect stage's allocator and pools; the effect library's instance provider
};

extern CGameApplication g_GameApp;

// The stages, each an operation of its own. InitializeGame and CleanUpStages decide the order, the
// levels and what is undone; a derived class can watch or replace single stages.
class CStartupStages {
  public:
    virtual ~CStartupStages() = default;

    virtual void PreInitRender();
    virtual void StartLogging();  // "Zorva.log" and the sinks of the log channels
    virtual void LoadConfiguration();
    virtual bool InitMemoryAndSystem();
    virtual void InitMath();
    virtual void InitFramework();
    virtual bool InitFileLibrary();
    virtual void InitBanks();
    virtual void CheckFullScreenMode();
    virtual bool InitGraphics(int& failureKind);
    virtual bool InitInput();
    virtual bool InitAudio();
    virtual void InitAnimation();
    virtual bool InitScript();
    virtual bool InitPhysics();
    virtual void InitFlashSettings();
    virtual bool InitCinematics();
    virtual bool InitParticles();
    virtual bool InitEffects();
    virtual void InitFacialAnimation();

    virtual void CloseConfiguration();
    virtual void TermFacialAnimation();
    virtual void TermEffects();
    virtual void TermParticles();
    virtual void TermCinematics();
    virtual void TermPhysics();
    virtual void TermScript();
    virtual void TermAnimation();
    virtual void TermAudio();
    virtual void TermInput();
    virtual void TermGraphics();
    virtual void TermBanks();
    virtual void TermFileLibrary();
    virtual void TermFramework();
    virtual void TermMemoryAndSystem();
    virtual void StopLogging();  // silences every channel, then closes the log file
};

// Brings every stage up. On a failing stage it cleans up from that stage's level, shows the failure
// text and returns false.
bool InitializeGame(CStartupStages& stages);
// Undoes every stage whose clean-up threshold is at most level (all of them for -1), highest first.
void CleanUpStages(CStartupStages& stages, int level);

// The player's saved audio quality, clamped: rates to 32000..48000, reverb complexity to 2..12.
void ClampUserAudioSettings(CGameConfig::SAudio& audio);
// The speaker mask for a number of speakers: 0x3F from 5 on, 0x0F for 4, else 0x03.
int32_t SpeakerMask(int32_t speakers);

// A memory size of CONF.INI (in mebibytes) as the 32-bit byte count the memory masters take. A size of
// 4096 MiB or more does not fit: it is refused with a logged error naming the key, and false.
bool ConfigMemorySize(const char* key, float mebibytes, uint32_t& bytes);

// The processors of the framework's workers: with 1 or 2 processors all of them, with 3 processors 1
// and 2, otherwise all but processors 0 and 1, which stay free for the main and render threads.
struct FrameworkProcessors {
    uint32_t affinity;  // the process's processors (bits 0 to 31)
    uint32_t filter;
    uint32_t workers;  // affinity & filter
    uint32_t leftOut;  // affinity & ~filter
};
FrameworkProcessors ChooseFrameworkProcessors(uint32_t affinity);

// The language slot of the failure texts for a language code ("fr" -> 1); 0 (English) when the
// language has no slot of its own.
int LanguageSlot(const char* languageCode);
// The string-table id of the failure text for a failure kind in a language slot.
uint32_t InitFailureTextId(int failureKind, int languageSlot);
// Shows the failure text in the user's language and returns when the player has closed it.
void ShowInitFailure(int failureKind);
