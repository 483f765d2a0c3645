// The task "RopeSpringsSolver": a job whose argument block is (array of solver blocks, their count,
// operation 1) runs the spring solve over each of those blocks in order, on a framework worker. Built into
// the program: start-up registers it before the physics manager loads its four job slots. A job touches
// only the blocks it is given.
#pragma once

#include <cstdint>

#include "engine/platform/jobs/task.h"

struct CRopeSolverBlock;

constexpr uint64_t kRopeJobSolve = 1;

oxBuiltInTask& RopeSolverBuiltInTask();
// Fills a job's argument block with its blocks (the array must live until the job is waited for).
void RopeJobFill(oxFwJob* job, CRopeSolverBlock* const* blocks, int32_t count);
// What a worker runs for a job's argument block: the solves for operation 1, nothing for any other.
void RunRopeJob(const oxFwJob& job);
