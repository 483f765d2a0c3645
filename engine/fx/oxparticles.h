// The particle library's record and the job settings the game gives it before Init.
#pragma once

#include <cstdint>

#include "engine/platform/oxlib.h"

class oxParticles : public oxLib {
  public:
    oxParticles() : oxLib("oxParticles", 1, 0, 0) {}
    // Marks the library started, claims the particle manager's eight jobs and hands it the job settings
    // (job counts kept within 1..8). Answers the init error, or 1 when the jobs could not be made.
    uint32_t Init() override;
    // Releases the jobs.
    void Term() override;

    bool started = false;
    int32_t numJobsForUpdate = 0;
    int32_t minParticlePerJobForUpdate = 0;
    int32_t numJobsForDraw = 0;
    int32_t minParticlePerJobForDraw = 0;
    int32_t initError = 0;
};

extern oxParticles g_oxParticles;
