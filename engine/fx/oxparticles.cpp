#include "engine/fx/oxparticles.h"

#include "engine/fx/particles/prt_manager.h"

oxParticles g_oxParticles;

namespace {

// A job count divides the particles among eight jobs: 0 would divide by zero and more than eight would
// run past the jobs, so it is kept within 1..8, and said.
uint32_t ClampedJobCount(oxParticles& library, const char* key, int32_t value) {
    if (value >= 1 && value <= oxParticlesManager::kJobCount) return static_cast<uint32_t>(value);
    const int32_t kept = value < 1 ? 1 : oxParticlesManager::kJobCount;
    library.Message("[Fx] %s %d is outside 1..8: %d jobs are used\n", key, value, kept);
    return static_cast<uint32_t>(kept);
}

}  // namespace

uint32_t oxParticles::Init() {
    started = true;
    if (!oxParticlesManager::CreateJobs()) return 1;
    oxParticlesManager::numJobsForUpdate = ClampedJobCount(*this, "NumJobsForUpdate", numJobsForUpdate);
    oxParticlesManager::minParticlePerJobForUpdate = static_cast<uint32_t>(minParticlePerJobForUpdate);
    oxParticlesManager::numJobsForDraw = ClampedJobCount(*this, "NumJobsForDraw", numJobsForDraw);
    oxParticlesManager::minParticlePerJobForDraw = static_cast<uint32_t>(minParticlePerJobForDraw);
    return static_cast<uint32_t>(initError);
}

void oxParticles::Term() {
    oxParticlesManager::DestroyJobs();
    started = false;
}
