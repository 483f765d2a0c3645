// The task "oxPhysClothTask": a job whose argument block is (solver block, 0, operation 3) steps that
// block on a framework worker exactly as the in-place step does. Built into the program: start-up
// registers it before any cloth loads its task module.
#pragma once

#include <cstdint>

#include "engine/platform/jobs/task.h"

struct CClothSolver;

constexpr uint32_t kClothJobStep = 3;

oxBuiltInTask& ClothBuiltInTask();
// Fills a job's argument block for one step of the block.
void ClothJobFill(oxFwJob* job, CClothSolver* solver);
// What a worker runs for a job's block: the step for operation 3, nothing for any other block.
void RunClothJob(const oxFwJob& job);
