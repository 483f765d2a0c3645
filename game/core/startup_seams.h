// Start-up and shutdown steps that belong to libraries still being written. Each function here stands
// for one call into its owner and does the least that lets the game start and stop without it; it is
// replaced by the real call when the owning library lands.
#pragma once

#include <cstdint>

class oxLogChannel;

// ---- Memory masters and the memory library.
void ConfigureMemoryLibrary();        // the allocator settings switches 1, 3 and 4
void CreateWorkHeap(uint32_t bytes);  // MemInitWorkMaster, then MemPushMark
void UseWorkHeapAsDefault();          // default allocation library + the allocation-failure report
void ReleaseWorkHeap();               // clear the default library, MemPopMark, destroy the work master
void* WorkHeapAlloc(uint32_t bytes);  // a block from the work heap, under its lock
void WorkHeapFree(void* block);       // back to the work heap, only when the block lies inside it

// ---- Maths library.
void InitMathLibrary();  // oxMath::Init; its result is not used

// ---- Framework library and file library.
struct FrameworkProcessors;
void StartFrameworkLibrary(const FrameworkProcessors& processors, uint32_t workerStackSize);
void StopFrameworkLibrary();  // Term, destroy, clear the process-wide pointers
uint32_t StartFileLibrary();  // oxFile::Init, the framework, the default file device; 0 on success
void StopFileLibrary();       // forget the default device, oxFile::Term

// ---- Render library, its window and its thread hand-shakes.
void RenderPreInit();                 // oxGfxPreInit
void RenderTerm();                    // the render library's Term
void InstallWindowCallbacks();        // close, shutdown and activation callbacks of the main object
void* GameWindow();                   // the game window of the render library's main object
bool WaitForDirect3D();               // true when a device can be created
void CheckFullScreenMode();           // the full-screen display-mode check
bool InitGraphics(int& failureKind);  // the graphics start-up; sets the failure kind when it fails
void RenderFrameHandshake();          // BeginFrameHandshake, then EndFrameHandshake
void WaitEngineEvent();               // waits for the engine event without time limit, then resets it
void SendGameEvent();                 // sets the game event

// ---- Engine object, frame loop and user/system interface.
// Creates and starts the engine, hands the render thread its first frames and runs frames until the
// game flow reaches its exit state.
void RunEngine(bool launchedFromMediaCenter);
void TermEngine();     // CEngine::Term
void DestroyEngine();  // CEngine::Destroy
// Overwrites each value the player has saved; leaves the others unchanged.
void ReadUserAudioQuality(int32_t& sampleRate, int32_t& reverbComplexity);

// ---- Input configuration and full-screen keys.
void StartInputConfig();     // built-in bindings, active configuration, Init(0, 115), Reset, SelectBindings
void StopInputConfig();      // free the toggled array, end the configuration, release the binding sets
void StartFullScreenKeys();  // Windows-key hook and accessibility shortcuts off
void StopFullScreenKeys();   // unhook and restore the accessibility settings

// ---- Effect pools and facial animation.
void StartEffectPools();  // "Fx Allocator", the seven effect type pools, memory functions, provider
void StopEffectPools();   // release the instances and pools of the seven types, destroy the allocator
void StartFacialAnimation();
void StopFacialAnimation();

// ---- Log channels of the libraries above; null while the library does not exist.
oxLogChannel* MathLogChannel();
oxLogChannel* StringLogChannel();
oxLogChannel* FileLogChannel();
oxLogChannel* RenderLogChannel();  // where the shutdown lines go
oxLogChannel* XmbLogChannel();
oxLogChannel* FrameworkLogChannel();
