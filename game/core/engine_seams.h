// Calls of the engine object, the frame loop, the display set-up and the window events into libraries
// and subsystems still being written. Each function stands for one call into its owner and does the
// least that lets the game run its frames without it; it is replaced by the real call when the owner
// lands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CResourceBank;
class oxGfxResource;
class IGameFlowServices;
struct GfxStartupSettings;
struct GfxResourceKind;

// ---- Object model and cameras.
void BuildCameraClassRegistry();
// The game's own managers (the message manager, the cheats) are in their manager-table slots.
void InstallGameManagers();
void ReleaseEngineBuffers();   // the class registry arrays
void StopPlayingCinematics();  // every cinematic of the playing list

// ---- Render library: messages, frame hand-over, performance display, start-up.
// The game's own message types ("PSMS" shader loads and "CRSR" resource creation), registered with the
// render library's message queue.
void RegisterGameRenderMessages();
// A shader-load message naming one file, with its two flag bytes.
void PostShaderLoadMessage(const char* name, uint8_t first, uint8_t second);
// Bank events: 0 loaded, 1 unloading, 2 unloaded, with the 64-bit hash of the bank's path.
void PostBankEventMessage(uint32_t event, uint64_t bankPathHash);
void PostCheckpointMessage();  // event 3 with the render library's current camera state
void SetRenderFrameTime(float gameTime, float delta);
void SetRenderGameRunning(bool running);   // the main object's game-running byte
void RunFrameProducers();                  // the frame hook of every frame producer, in list order
void RunParticleDrawStep(float gameTime);  // every live particle system handed to the particle writers
// A bank's light as its light entity sets it up before it joins the 3-D scene: a spot light gets its shaft.
void GiveLightEntityShaft(oxGfxResource* light);
void SetPerformanceDisplayFlags(uint32_t flags);
void SetPerformanceGraphResolution(int32_t resolution);
// Gives the render library its settings and a base loop with the display, shadow and background settings
// and the game's window, then starts the device and the render thread; false with the render library's
// error kind when it fails.
// The render library's pool sizes: its defaults and the game's kinds. Given before the library's
// pre-initialisation, which sizes the pools before any of its modules makes a resource.
void AddGamePoolSizes(const std::vector<GfxResourceKind>& kinds);
bool StartRenderLibrary(const GfxStartupSettings& settings, int& errorKind);
void SetResourceLoadTimeSlices(double inGame, double outOfGame);
// Why the render library made no device when no graphics context could be made at all; empty otherwise.
std::string RenderFailureDetail();
void* FrameworkLibrary();  // the framework library object given to the render library

// ---- Renderers of the scene manager whose frame data SubmitRenderFrame hands over, each only when it
// exists.
void HandOverFireFrame();
void HandOverRopeFrame();    // prepare, swap the rope vertex data, clear its changed byte
void HandOverSceneFrames();  // the two scenes' current-frame values, the fade among them
void HandOverWaterFrame();
void HandOverSceneCounter();
void HandOverPostFxFrame();
void SetSceneFade(uint32_t argb);  // the scene manager's full-screen fade colour, switched on

// ---- Banks and world streaming.
uint64_t BankPathHash(const CResourceBank* bank);
bool IsBankManagerIdle();
void ResetClusterLoading();

// ---- Progress, options and the game flow's fade.
// Installs the game's progress world (checkpoint calls reach the engine and the game flow), then starts
// the progress state.
void InitProgress();
void TermProgress();
void UpdateProgress();  // a pending checkpoint request
void AddPlayTime(float realSeconds);
void ClearSaveStream();
void SetDefaultOptions();
void ApplyStartOptions();  // audio, language, display and controls
void WriteOptionsChunk();  // into the options stream, with the options-writing byte set around it
float UpdateFlowFade(float realFrameTime);  // advances the game flow's screen fade; its level
void ClearFlowRestartReference();
// The bank manager, menus, scripts, audio and cinematics as the game flow drives them.
IGameFlowServices& DefaultGameFlowServices();

// ---- User interface.
bool IsMoviePlayingOrQueued();
bool IsLoadingScreenShown();
void AdvanceLoadingScreen();
void EndLoadingScreen();
uint32_t UserScreenState();
void SetLaunchedFromMediaCenter(bool launched);
// The player's saved resolution; each value is left unchanged when the player's file has none.
void ReadUserResolution(int32_t& width, int32_t& height, int32_t& resolutionChanged, int32_t& previousWidth,
                        int32_t& previousHeight);

// ---- Input, script and audio.
void UpdateActiveInputConfig();
void ReadInputDevices(float realFrameTime);  // read every device, update channels and actions
void ClearFirstMouseChannels();              // no button stays held while the game is in the background
void SuspendInputDevices();
void ResumeInputDevices();
struct KeyChannelState {
    bool down;
    bool pressed;  // in this update
};
bool HasKeyboard();
// The game's answers to the input configuration (options, pause); false takes them away.
void InstallInputGame(bool installed);
KeyChannelState ReadKeyboardChannel(const char* name);  // all false for an unknown channel
// Asks the render thread for a screenshot of the next frame: mode 0 a copy of the back buffer, 1 a
// high-resolution shot. False when no message could be posted.
bool PostScreenshotMessage(const char* folder, const char* name, uint32_t mode, int32_t hiresIncreaseSize,
                           float hiresSampleMinSpace, float hiresPixSamplingWidth);
void RunScriptStep();
void SetAudioFrameFlag(bool advanced);
float AudioClockSeconds();
