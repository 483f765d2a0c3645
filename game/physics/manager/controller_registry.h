// The registered physics controllers: one list per controller kind, a slot each in a triangle of pair
// bits that says which two controllers may collide, and the phases of every sub-step driven kind by kind.
// Ropes solve their springs in phase 0, shared out over up to four jobs by work.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/physics/controllers/phys_controller.h"

// Bits of a controller's state word (its managerFlags).
enum EPhysRegistryState : uint32_t {
    kPhysStateInactive = 0x1,      // not in the world: the phases skip it
    kPhysStateNoLaterPairs = 0x2,  // collides with no controller registered after it
    kPhysStateSyncOwner = 0x4,     // bring the owner entity up to date after the step
};

// A controller that reports on itself when the game ends (the characters' cloth).
class IPhysicsGameEndReport {
  public:
    virtual ~IPhysicsGameEndReport() = default;
    virtual void ReportGameEnd() = 0;
};

// What the phase-0 rope step asks of a rope (the rope controller implements it).
class IPhysicsRopeStep {
  public:
    virtual ~IPhysicsRopeStep() = default;
    virtual void PrepareStep(const oxPhysStepInfo& step) = 0;
    // Whether distance culling leaves the rope out of this sub-step.
    virtual bool IsCulled() const = 0;
    // Prepares the solver data; its two counts multiply into the rope's work.
    virtual void PrepareSolver(uint32_t& first, uint32_t& second) = 0;
    virtual void Solve() = 0;
    // The packed record PrepareSolver filled, which a "RopeSpringsSolver" job solves in place (the rope's
    // own type: the registry only hands it on).
    virtual void* SolverBlock() = 0;
    virtual void TakeResults() = 0;
    virtual void FinishStep() = 0;
};

// A "RopeSpringsSolver" job's argument block: the array of its ropes' solver blocks, their count and the
// operation (the solve). The array lives until the job is waited for.
inline constexpr uint64_t kRopeJobSolve = 1;
class oxFwJob;
class oxTaskModule;
void FillRopeJob(oxFwJob* job, void* const* blocks, int32_t count);

// What an external-constraint controller (kind 8) offers the registry's break and restore.
class IPhysicsExternalConstraint {
  public:
    virtual ~IPhysicsExternalConstraint() = default;
    // The 64-bit name hash of the constrained entity (0 without one).
    virtual uint64_t ConstrainedEntityHash() const = 0;
    virtual bool HasConstraintInstance() const = 0;
    virtual void BreakConstraint() = 0;
    virtual void RestoreConstraint() = 0;
};

// One job of the rope solve: the ropes it holds and the sum of their (negative) costs.
struct CPhysicsRopeJob {
    int32_t total = 0;
    std::vector<int32_t> entries;  // indices into the caller's rope list; room for 128
};

// Shares ropes of the given costs (negative work) out over `jobCount` jobs: with more ropes than jobs,
// by descending work, the first ones a job each, every further rope to the least loaded job (the lower
// number on a tie); otherwise a job per rope.
void AssignRopeJobs(const int32_t* costs, int32_t count, int32_t jobCount, CPhysicsRopeJob* jobs);

class CPhysicsControllerRegistry {
  public:
    static constexpr int kKinds = 9;
    static constexpr int kRopeKind = 4;
    static constexpr int kMaxRopes = 128;
    static constexpr int kRopeJobs = 4;

    // A table of `slots` controllers (at least 1).
    void Init(int32_t slots);
    void Term();

    // Where the controllers live (null: they cannot enter a world and stay inactive).
    void SetWorld(kit::World* world) { world_ = world; }
    kit::World* World() const { return world_; }

    // Registering puts the controller into the world, unless `enterWorld` is false: a body its entity puts
    // into the world later (as one that leaves the world with its entity, it is not inactive).
    void RegisterObject(oxPhysController& controller, bool enterWorld = true);
    void UnregisterObject(oxPhysController& controller);
    bool IsRegistered(const oxPhysController& controller) const;
    void SetPairCollision(oxPhysController& a, oxPhysController& b, bool enabled);
    void ClearPairsOf(int32_t slot);
    void CopyPairs(int32_t destination, int32_t source);
    // The pair bit test the collision filter uses (true for controllers without a slot of their own).
    bool CollisionFilterAllows(const oxPhysController& a, const oxPhysController& b) const;

    // Break or restore the constraints of every active external-constraint controller that constrains the
    // entity of this name hash (0 does nothing).
    void DestroyExternalConstraints(uint64_t entityHash);
    void RestoreExternalConstraints(uint64_t entityHash);

    // Kinds 0-3, the ropes, kinds 5-8 (the step listeners around it are the manager's).
    // With ropes threaded, the jobs go to the four task records given (solved in place without them).
    void RunControllers(int32_t phase, const oxPhysStepInfo& step, int32_t remaining, bool ropesThreaded,
                        oxTaskModule* const* ropeModules = nullptr);
    // Every active registered controller with state bit 2 and an owner, in kind and list order.
    template <typename Call>
    void ForEachToSync(Call call) const {
        for (const List& list : lists_)
            for (oxPhysController* c = list.head; c; c = c->managerLinks[1])
                if (!(c->managerFlags & kPhysStateInactive) && (c->managerFlags & kPhysStateSyncOwner) &&
                    c->ownerEntity)
                    call(*c);
    }

    // Pair table geometry.
    int32_t SlotCount() const { return slots_; }
    size_t WordCount() const { return pairs_.size(); }
    static uint32_t PairBitIndex(int32_t slots, int32_t i, int32_t j);
    bool PairBit(int32_t i, int32_t j) const;
    oxPhysController* Head(int kind) const {
        return kind >= 0 && kind < kKinds ? lists_[kind].head : nullptr;
    }
    // How the last phase-0 rope step ran: the jobs it made (0 = on the calling thread).
    int32_t lastRopeJobCount = 0;

  private:
    struct List {
        oxPhysController* head = nullptr;
        oxPhysController* tail = nullptr;
    };
    static constexpr int32_t kNoSlot = -1;

    void WritePairBit(int32_t i, int32_t j, bool value);
    bool HasSlot(const oxPhysController& c) const;
    void RunKind(int kind, int32_t phase, const oxPhysStepInfo& step, int32_t remaining);
    template <typename Call>
    void ForEachExternalConstraint(uint64_t entityHash, Call call);
    void RunRopes(int32_t phase, const oxPhysStepInfo& step, int32_t remaining, bool threaded,
                  oxTaskModule* const* modules);

    List lists_[kKinds];
    // The phase-0 rope step's own arrays, kept so that a step allocates nothing.
    IPhysicsRopeStep* selected_[kMaxRopes] = {};
    int32_t ropeCosts_[kMaxRopes] = {};
    void* jobBlocks_[kRopeJobs][kMaxRopes] = {};
    CPhysicsRopeJob ropeJobs_[kRopeJobs];
    std::vector<uint32_t> pairs_;
    std::vector<oxPhysController*> owners_;  // the controller of each used slot
    int32_t slots_ = 0;
    kit::World* world_ = nullptr;
};
