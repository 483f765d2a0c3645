/*
 * Packs a solver block's address into a job's argument block and, when a worker executes the task,
 * unpacks it and steps that block.
 */
#include "game/characters/body/cloth/cloth_task.h"

#include "engine/platform/jobs/jobring.h"
#include "game/characters/body/cloth/cloth_sim.h"

namespace {

class CClothStepTask final : public oxFwTask {
  public:
    void Prepare() override {}
    void Execute() override {
        if (owner) RunClothJob(*owner);
    }
    void Finish() override {}
};

oxFwTask* NewClothStepTask() {
    return new CClothStepTask;
}

oxBuiltInTask g_ClothTask{"oxPhysClothTask", NewClothStepTask};

}  // namespace

oxBuiltInTask& ClothBuiltInTask() {
    return g_ClothTask;
}

// The job carries just the address, so the solver block and the arrays it points to must outlive
// the step.
void ClothJobFill(oxFwJob* job, CClothSolver* solver) {
    JobClearArgs(job);
    // Three words always fit the block of eight.
    static_cast<void>(JobPushArg(job, reinterpret_cast<uintptr_t>(solver)));
    static_cast<void>(JobPushArg(job, 0));
    static_cast<void>(JobPushArg(job, kClothJobStep));
}

void RunClothJob(const oxFwJob& job) {
    // Words 0 and 2 are matched by position with the pushes in ClothJobFill.
    if (job.argCount < 3 || job.args[2] != kClothJobStep || job.args[0] == 0) return;
    StepClothSolver(*reinterpret_cast<CClothSolver*>(static_cast<uintptr_t>(job.args[0])));
}
