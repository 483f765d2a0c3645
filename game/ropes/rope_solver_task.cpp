/*
 * Gives the job system a factory for a task object whose execution unpacks the job's argument
 * block and solves its spring blocks one after another.
 */
#include "game/ropes/rope_solver_task.h"

#include "engine/platform/jobs/jobring.h"
#include "game/physics/manager/controller_registry.h"
#include "game/ropes/rope_controller.h"

namespace {

class CRopeSpringsTask final : public oxFwTask {
  public:
    void Prepare() override {}
    void Execute() override {
        if (owner) RunRopeJob(*owner);
    }
    void Finish() override {}
};

oxFwTask* NewRopeSpringsTask() {
    return new CRopeSpringsTask;
}

oxBuiltInTask g_RopeSpringsTask{"RopeSpringsSolver", NewRopeSpringsTask};

}  // namespace

oxBuiltInTask& RopeSolverBuiltInTask() {
    return g_RopeSpringsTask;
}

void RunRopeJob(const oxFwJob& job) {
    // The arguments are read only once the count shows that all three exist; a zero array address
    // ends the job too.
    if (job.argCount < 3 || job.args[2] != kRopeJobSolve || job.args[0] == 0) return;
    auto* const* blocks = reinterpret_cast<CRopeSolverBlock* const*>(static_cast<uintptr_t>(job.args[0]));
    for (uint64_t i = 0; i < job.args[1]; ++i)
        if (blocks[i]) SolveSpringsBlock(*blocks[i]);
}
