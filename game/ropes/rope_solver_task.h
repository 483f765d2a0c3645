// The task "RopeSpringsSolver": a job whose argument block is (array of solver blocks, their count,
// operation 1; the physics manager fills it with FillRopeJob) runs the spring solve over each of those
// blocks in order, on a framework worker. Built into the program: start-up registers it before the physics
// manager loads its four job records. A job touches only the blocks it is given.
#pragma once

#include "engine/platform/jobs/task.h"

oxBuiltInTask& RopeSolverBuiltInTask();
// What a worker runs for a job's argument block: the solves for operation 1, nothing for any other.
void RunRopeJob(const oxFwJob& job);
