// Calls of the game into the render library: its start-up and shutdown, the thread hand-shakes of
// its frame, the messages the game posts to the render thread, the values the game hands it each frame
// and the performance display.
// Where the owner is not built yet, a function here stands in for its call and does the least that lets
// the game run without it; the stand-in table (game/core/stand_ins) lists each such place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GfxStartupSettings;
struct GfxResourceKind;
class oxGfxResource;
class oxLogChannel;
class oxLogSink;

// The game's own message types ("PSMS" shader loads and "CRSR" resource creation), registered with the
// render library's message queue.
void RegisterGameRenderMessages();

// A shader-load message naming one file, with its two flag bytes.
void PostShaderLoadMessage(const char* name, uint8_t first, uint8_t second);

// Bank events: 0 loaded, 1 unloading, 2 unloaded, with the 64-bit hash of the bank's path.
void PostBankEventMessage(uint32_t event, uint64_t bankPathHash);
void PostCheckpointMessage();  // event 3 with the render library's current camera state
void SetRenderFrameTime(float gameTime, float delta);
void SetRenderGameRunning(bool running);  // the main object's game-running byte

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

// Asks the render thread for a screenshot of the next frame: mode 0 a copy of the back buffer, 1 a
// high-resolution shot. False when no message could be posted.
bool PostScreenshotMessage(const char* folder, const char* name, uint32_t mode, int32_t hiresIncreaseSize,
                           float hiresSampleMinSpace, float hiresPixSamplingWidth);
void RenderPreInit();              // oxGfxPreInit
void RenderTerm();                 // the render library's Term
void* GameWindow();                // the game window of the render library's main object
void RenderFrameHandshake();       // BeginFrameHandshake, then EndFrameHandshake
void WaitEngineEvent();            // waits for the engine event without time limit, then resets it
void SendGameEvent();              // sets the game event
oxLogChannel* RenderLogChannel();  // where the shutdown lines go
// The render library's report handler: the sink of its channel, writing into the render log.
oxLogSink* RenderReportHandler();
