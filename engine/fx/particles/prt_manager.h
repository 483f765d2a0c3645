// The particle manager: eight framework job slots loaded with the particle kernels' task, and the job
// settings the split rule reads. Particle work of one effect runs on one thread at a time (the effect
// library's frame order keeps the effect thread and the main thread apart), so the jobs need no lock.
#pragma once

#include <atomic>
#include <cstdint>

class oxTaskModule;
struct oxBuiltInTask;
struct oxGfxParticleDrawRecord;

// What the particle debug view shows of one renderer's drawn run: its records (positions in the renderer's
// space) and matrix, and its system's bounding sphere in the same space.
using oxPrtDebugDrawHook = void (*)(const oxGfxParticleDrawRecord& record);

class oxParticlesManager {
  public:
    static constexpr int kJobCount = 8;
    static constexpr uint32_t kJobSize = 16384;

    // Claims eight free slots of the framework's task-module table and loads "oxParticlesDrawUpdate" into
    // each. A slot that cannot be claimed or loaded is reported in a message box and answers false.
    static bool CreateJobs();
    static void DestroyJobs();
    // The task built into the program; start-up registers it before the jobs are created.
    static oxBuiltInTask& BuiltInTask();

    static oxTaskModule* m_pParticleJob[kJobCount];
    // The job settings, copied from the library by Init (the counts already kept within 1..8).
    static uint32_t numJobsForUpdate;
    static uint32_t minParticlePerJobForUpdate;
    static uint32_t numJobsForDraw;
    static uint32_t minParticlePerJobForDraw;
    // [Fx] "UseoxFramework", copied every frame by the game: 0 keeps every pass on the calling thread.
    static std::atomic<uint8_t> useFramework;
    // The particle debug-draw byte ([Fx] ShowParticlesBoundingSpheres): draw preparation marks its runs for
    // the debug view, which `Submit` hands to the hook on the main thread, where debug shapes are drawn. The
    // game installs the hook at start-up; without one nothing is drawn.
    static std::atomic<uint8_t> debugDraw;
    static std::atomic<oxPrtDebugDrawHook> debugDrawHook;
};
