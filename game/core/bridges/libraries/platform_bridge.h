// Start-up and shutdown of the engine's platform libraries as the game's stages bring them up: the
// memory masters and the memory library, the maths, framework and file libraries, and the log channels
// of the libraries below the render library.
// Where the owner is not built yet, a function here stands in for its call and does the least that lets
// the game run without it; the stand-in table (game/core/stand_ins) lists each such place.
#pragma once

#include <cstdint>

struct FrameworkProcessors;
class oxLogChannel;

void* FrameworkLibrary();             // the framework library object given to the render library
void ConfigureMemoryLibrary();        // the allocator settings switches 1, 3 and 4
bool CreateWorkHeap(uint32_t bytes);  // MemInitWorkMaster, then MemPushMark; false when it fails
void UseWorkHeapAsDefault();          // default allocation library + the allocation-failure report
void ReleaseWorkHeap();               // clear the default library, MemPopMark, destroy the work master
void* WorkHeapAlloc(uint32_t bytes);  // a block from the work heap, under its lock
void WorkHeapFree(void* block);       // back to the work heap, only when the block lies inside it
void InitMathLibrary();               // oxMath::Init; its result is not used
void StartFrameworkLibrary(const FrameworkProcessors& processors, uint32_t workerStackSize);
void StopFrameworkLibrary();  // Term, destroy, clear the process-wide pointers
uint32_t StartFileLibrary();  // oxFile::Init, the framework, the default file device; 0 on success
void StopFileLibrary();       // forget the default device, oxFile::Term
oxLogChannel* MathLogChannel();
oxLogChannel* StringLogChannel();
oxLogChannel* FileLogChannel();
oxLogChannel* XmbLogChannel();
oxLogChannel* FrameworkLogChannel();
