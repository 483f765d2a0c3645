// Start-up and shutdown steps that belong to libraries still being written. Each function here stands
// for one call into its owner and does the least that lets the game start and stop without it; it is
// replaced by the real call when the owning library lands.
#pragma once

#include <cstdint>

class oxLogChannel;

// ---- Memory masters and the memory library.
void ConfigureMemoryLibrary();        // the allocator settings switches 1, 3 and 4
bool CreateWorkHeap(uint32_t bytes);  // MemInitWorkMaster, then MemPushMark; false when it fails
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
void RenderPreInit();         // oxGfxPreInit
void RenderTerm();            // the render library's Term
void* GameWindow();           // the game window of the render library's main object
void RenderFrameHandshake();  // BeginFrameHandshake, then EndFrameHandshake
void WaitEngineEvent();       // waits for the engine event without time limit, then resets it
void SendGameEvent();         // sets the game event

// ---- User/system interface.
// Overwrites each value the player has saved; leaves the others unchanged.
void ReadUserAudioQuality(int32_t& sampleRate, int32_t& reverbComplexity);

// ---- Input configuration.
void StartInputConfig();  // built-in bindings, active configuration, Init(0, 115), Reset, SelectBindings
void StopInputConfig();   // free the toggled array, end the configuration, release the binding sets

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
