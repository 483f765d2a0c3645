#include "game/core/engine_seams.h"

#include "game/core/display_modes.h"

void CreateEnginePools() {}
void DestroyEnginePools() {}
void RaiseMemoryPhase() {}
void VisitMemoryMasters(MemoryMasterVisitor, void*) {}

void BuildClassRegistries() {}
void BuildCameraClassRegistry() {}
void ReleaseEngineBuffers() {}
void StopPlayingCinematics() {}

void PostShaderLoadMessage(const char*, uint8_t, uint8_t) {}
void PostBankEventMessage(uint32_t, uint64_t) {}
void PostCheckpointMessage() {}
void SetRenderFrameTime(float, float) {}
void SetRenderGameRunning(bool) {}
void RunFrameProducers() {}
void BeginFrameHandshake() {}
void EndFrameHandshake() {}
void SetPerformanceDisplayFlags(uint32_t) {}
void SetPerformanceGraphResolution(int32_t) {}
bool StartRenderLibrary(const GfxStartupSettings&, int&) {
    return true;
}
void SetResourceLoadTimeSlices(double, double) {}
std::vector<DisplayModeRecord> CollectDisplayModes(const AdapterRecord& adapter, int32_t minWidth,
                                                   int32_t minHeight) {
    std::vector<DisplayModeRecord> candidates;
    for (const DisplayModeRecord& mode : adapter.modes)
        if (mode.width >= minWidth && mode.height >= minHeight) candidates.push_back(mode);
    return candidates;
}
void* FrameworkLibrary() {
    return nullptr;
}
GameWindowState& WindowState() {
    static GameWindowState state;
    return state;
}
CRenderTargetSource* OpenProbeDevice() {
    return nullptr;
}
void CloseProbeDevice(CRenderTargetSource*) {}

void HandOverFireFrame() {}
void HandOverRopeFrame() {}
void HandOverSceneFrames() {}
void HandOverWaterFrame() {}
void HandOverSceneCounter() {}
void HandOverPostFxFrame() {}
void SetSceneFade(uint32_t) {}

uint64_t BankPathHash(const CResourceBank*) {
    return 0;
}
bool IsBankManagerIdle() {
    return true;
}
bool HasActiveBanks() {
    return false;
}
void UnloadRootBanks() {}
void ResetClusterLoading() {}

void InitProgress() {}
void TermProgress() {}
void UpdateProgress() {}
void AddPlayTime(float) {}
void ClearSaveStream() {}
void SetDefaultOptions() {}
void ApplyStartOptions() {}
void WriteOptionsChunk() {}
float UpdateFlowFade(float) {
    return 0.0f;
}
void ClearFlowRestartReference() {}

bool IsMoviePlayingOrQueued() {
    return false;
}
bool IsLoadingScreenShown() {
    return false;
}
void AdvanceLoadingScreen() {}
void EndLoadingScreen() {}
uint32_t UserScreenState() {
    return 0;
}
void SetLaunchedFromMediaCenter(bool) {}
void ReadUserResolution(int32_t&, int32_t&, int32_t&, int32_t&, int32_t&) {}

void UpdateActiveInputConfig() {}
void ReadInputDevices(float) {}
void ClearFirstMouseChannels() {}
void SuspendInputDevices() {}
void ResumeInputDevices() {}
bool HasKeyboard() {
    return false;
}
KeyChannelState ReadKeyboardChannel(const char*) {
    return {false, false};
}
void RunScriptStep() {}
void SetAudioFrameFlag(bool) {}
float AudioClockSeconds() {
    return 0.0f;
}
void DrawTimedTexts() {}
void DrawTimedArrows() {}
