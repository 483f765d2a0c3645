// The configuration record: one field per CONF.INI key, grouped by section and named after the key.
// Every default is written here; LoadGameConfig lets the file's values overwrite them.
#pragma once

#include <cstdint>

struct CGameConfig {
    struct SBanks {
        bool CompressedBanks = false;
    } Banks;
    struct SVideo {
        int32_t ResolutionWidth = 1280;
        int32_t ResolutionHeight = 720;
        bool PCFullScreen = false;
        float DefaultGameSpeed = 1.0f;
    } Video;
    struct SSystem {
        uint32_t WorkMemSize = 0;  // bytes (the file gives mebibytes)
    } System;
    struct SScript {
        uint32_t LuaPoolSize = 0;  // bytes
    } Script;
    struct SAudio {
        bool EnableAudio = true;
        int32_t NbSpeakers = 2;
        int32_t SampleRate = 44100;
        int32_t ReverbComplexity = 12;
        bool StickyFocus = false;
    } Audio;
    struct SPhysics {
        int32_t NbAdditionalThreadsPC = 0;
        int32_t MaxMutex = 0;
        int32_t MaxQueuedEvents = 0;
    } Physics;
    struct SFlash {
        int32_t NumActionVars = 0;
        int32_t ClipVertexCount = 0;
        int32_t MaxButtonInstances = 0;
        float UnderlineThickness = 0.0f;
        float UnderlineAscent = 0.0f;
        float CursorThickness = 0.0f;
        int32_t TabulationLength = 0;
        bool DebugDrawButtons = false;
    } Flash;
    struct SFx {
        int32_t NumJobsForUpdate = 0;
        int32_t MinParticlePerJobForUpdate = 0;
        int32_t NumJobsForDraw = 0;
        int32_t MinParticlePerJobForDraw = 0;
        int32_t MaxFxBlank = 0;
        int32_t MaxFxMaterialSelector = 0;
        int32_t MaxFxLanguageSelector = 0;
        int32_t MaxFxRandom = 0;
        int32_t MaxFxSound = 0;
        int32_t MaxFxParticles = 0;
        int32_t MaxFxComposite = 0;
    } Fx;
};

extern CGameConfig g_GameConfig;
