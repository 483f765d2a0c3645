/*
 * Keeps the registered controllers in intrusive linked lists by kind, gives each a slot while free
 * ones last, and stores one bit per pair of slots that says whether the two may collide.
 * Registering links the controller, claims a slot, opens its pairs and only then puts it into the
 * world; the pair functions go through HasSlot, so a controller without its own slot cannot touch
 * another's bits. A step walks the lists kind by kind and skips inactive controllers. The rope
 * kind's phase 0 is split into prepare, solve and finish, so that the solving in the middle can
 * run on jobs which are waited for before results are taken.
 */
#include "game/physics/manager/controller_registry.h"

#include <algorithm>
#include <numeric>

#include "engine/physics/oxphys.h"
#include "engine/platform/jobs/framework.h"
#include "engine/platform/jobs/jobring.h"
#include "engine/platform/jobs/task.h"

void FillRopeJob(oxFwJob* job, void* const* blocks, int32_t count) {
    // Arguments are appended, so whatever the record held from an earlier step has to be cleared
    // before the three words go in, in the order block array, count, operation.
    JobClearArgs(job);
    // Three words always fit the block of eight.
    static_cast<void>(JobPushArg(job, reinterpret_cast<uintptr_t>(blocks)));
    // A negative count would turn into a huge unsigned number when widened, so it is passed as 0.
    static_cast<void>(JobPushArg(job, static_cast<uint64_t>(count < 0 ? 0 : count)));
    static_cast<void>(JobPushArg(job, kRopeJobSolve));
}

// Costs are negative, so a total nearer to zero means less work. With costs -10, -40, -20, -30, -5
// and two jobs the order is ropes 1, 3, 2, 0, 4: rope 1 opens job 0 (-40), rope 3 opens job 1
// (-30), rope 2 joins job 1 (-50), rope 0 joins job 0 (-50), and rope 4 meets a tie and goes to
// job 0 (-55).
void AssignRopeJobs(const int32_t* costs, int32_t count, int32_t jobCount, CPhysicsRopeJob* jobs) {
    for (int32_t j = 0; j < jobCount; ++j) {
        // All jobs are reset before the early returns, so a call without ropes leaves them empty.
        // Clearing keeps a vector's capacity, so the reserve allocates just the first time.
        jobs[j].total = 0;
        jobs[j].entries.clear();
        jobs[j].entries.reserve(CPhysicsControllerRegistry::kMaxRopes);
    }
    count = std::min(count, CPhysicsControllerRegistry::kMaxRopes);
    if (count <= 0 || jobCount <= 0) return;
    if (count <= jobCount) {
        for (int32_t i = 0; i < count; ++i) {
            jobs[i].entries.push_back(i);
            jobs[i].total += costs[i];
        }
        return;
    }
    // The array is on the stack with room for kMaxRopes, which is why count has to be clamped
    // before this point.
    int32_t order[CPhysicsControllerRegistry::kMaxRopes];
    std::iota(order, order + count, 0);
    // Ascending cost is descending work; equal costs keep the ropes' order. A plain sort with the index as
    // the tie-break gives what a stable sort would, without the buffer a stable sort allocates each step.
    std::sort(order, order + count, [costs](int32_t a, int32_t b) {
        return costs[a] < costs[b] || (costs[a] == costs[b] && a < b);
    });
    for (int32_t k = 0; k < count; ++k) {
        const int32_t rope = order[k];
        int32_t job = k;
        if (k >= jobCount) {
            // The least loaded job has the greatest (least negative) total.
            job = 0;
            for (int32_t j = 1; j < jobCount; ++j)
                if (jobs[j].total > jobs[job].total) job = j;
        }
        jobs[job].entries.push_back(rope);
        jobs[job].total += costs[rope];
    }
}

void CPhysicsControllerRegistry::Init(int32_t slots) {
    // At least one slot exists after Init, so slots_ == 0 can stand for a registry that is not set
    // up, which RegisterObject refuses.
    slots_ = std::max(slots, 1);
    // The triangle includes the diagonal: n slots need n(n+1)/2 bits, rounded up to whole words.
    // Four slots take 10 bits and one word, 28 slots take 406 bits and 13 words.
    const uint64_t bits = static_cast<uint64_t>(slots_) * static_cast<uint64_t>(slots_ + 1) / 2;
    pairs_.assign(static_cast<size_t>((bits + 31) / 32), 0u);
    owners_.assign(static_cast<size_t>(slots_), nullptr);
    for (List& list : lists_)
        list = List{};
    lastRopeJobCount = 0;
}

// Unlinks the controllers without destroying them or taking them out of the world.
void CPhysicsControllerRegistry::Term() {
    for (List& list : lists_) {
        for (oxPhysController* c = list.head; c;) {
            // The next link is read before both links are cleared; the other way round the walk
            // would end at the first controller.
            oxPhysController* next = c->managerLinks[1];
            c->managerLinks[0] = c->managerLinks[1] = nullptr;
            c = next;
        }
        list = List{};
    }
    pairs_.clear();
    owners_.clear();
    slots_ = 0;
}

// Numbers the pairs row by row, with the smaller slot as the row, so (i, j) and (j, i) share a
// bit. With four slots, row 0 takes bits 0 to 3, row 1 bits 4 to 6, row 2 bits 7 and 8, and (3, 3)
// bit 9: for (2, 3) that is 3*2 - 1*2/2 + 3 = 8. Both slots must already be in range.
uint32_t CPhysicsControllerRegistry::PairBitIndex(int32_t slots, int32_t i, int32_t j) {
    if (i > j) std::swap(i, j);
    const int64_t index = static_cast<int64_t>(slots - 1) * i - static_cast<int64_t>(i - 1) * i / 2 + j;
    return static_cast<uint32_t>(index);
}

bool CPhysicsControllerRegistry::PairBit(int32_t i, int32_t j) const {
    // An out-of-range slot, including the -1 of a controller that got none, reads as not colliding
    // here; CollisionFilterAllows sorts out that case beforehand and answers true.
    if (i < 0 || j < 0 || i >= slots_ || j >= slots_) return false;
    const uint32_t index = PairBitIndex(slots_, i, j);
    return (pairs_[index / 32] >> (index % 32)) & 1u;
}

void CPhysicsControllerRegistry::WritePairBit(int32_t i, int32_t j, bool value) {
    if (i < 0 || j < 0 || i >= slots_ || j >= slots_) return;
    const uint32_t index = PairBitIndex(slots_, i, j);
    const uint32_t bit = 1u << (index % 32);
    if (value) {
        pairs_[index / 32] |= bit;
    } else {
        pairs_[index / 32] &= ~bit;
    }
}

// The index alone proves nothing: UnregisterObject leaves managerIndex in the controller, and the
// slot may since have gone to another. Comparing the owner rejects such a stale index.
bool CPhysicsControllerRegistry::HasSlot(const oxPhysController& c) const {
    return c.managerIndex >= 0 && c.managerIndex < slots_ &&
           owners_[static_cast<size_t>(c.managerIndex)] == &c;
}

// Searches the list of the controller's current kind, so GetType has to give the same answer for
// as long as the controller is registered.
bool CPhysicsControllerRegistry::IsRegistered(const oxPhysController& controller) const {
    const uint32_t kind = controller.GetType();
    if (kind >= kKinds) return false;
    for (const oxPhysController* c = lists_[kind].head; c; c = c->managerLinks[1])
        if (c == &controller) return true;
    return false;
}

void CPhysicsControllerRegistry::RegisterObject(oxPhysController& controller, bool enterWorld) {
    const uint32_t kind = controller.GetType();
    if (kind >= kKinds || slots_ == 0 || IsRegistered(controller)) return;
    List& list = lists_[kind];
    controller.managerLinks[0] = list.tail;
    controller.managerLinks[1] = nullptr;
    (list.tail ? list.tail->managerLinks[1] : list.head) = &controller;
    list.tail = &controller;

    // The lowest free slot is taken. Slots freed by UnregisterObject are reused.
    int32_t slot = -1;
    for (int32_t s = 0; s < slots_; ++s) {
        if (!owners_[static_cast<size_t>(s)]) {
            slot = s;
            break;
        }
    }
    if (slot >= 0) {
        // The owner is entered before the loop, so the loop also sets the controller's own
        // diagonal bit. Bits towards free slots are left as they are, because whoever takes such a
        // slot later writes its pairs with all owners then.
        owners_[static_cast<size_t>(slot)] = &controller;
        for (int32_t t = 0; t < slots_; ++t)
            if (owners_[static_cast<size_t>(t)]) WritePairBit(slot, t, true);
    } else {
        // Sharing another controller's bits would switch pairs for both: this one collides by layers only.
        g_oxPhys.Error("Physics: more than %d registered controllers: one more collides by layers only\n",
                       slots_);
    }
    // Set before AddToWorld, so that a pair query made while the controller enters the world
    // already finds its slot.
    controller.managerIndex = slot;

    if (enterWorld) controller.AddToWorld(world_);
    // The whole state word is overwritten, so kPhysStateNoLaterPairs and kPhysStateSyncOwner have
    // to be set after registering. Without a world the controller is inactive; with one it is
    // inactive only if it was asked to enter and did not.
    controller.managerFlags =
        world_ && (!enterWorld || controller.IsInWorld(world_)) ? 0u : kPhysStateInactive;

    // Controllers already registered with kPhysStateNoLaterPairs switch off their pair with the
    // newcomer. This runs after the slot is filled, since the loop above has just switched all its
    // pairs on.
    for (const List& other : lists_)
        for (oxPhysController* c = other.head; c; c = c->managerLinks[1])
            if (c != &controller && (c->managerFlags & kPhysStateNoLaterPairs))
                SetPairCollision(controller, *c, false);
}

// Frees the list place and the slot; the controller stays in the world if it is there, and its
// pair bits stay until the slot's next owner rewrites them.
void CPhysicsControllerRegistry::UnregisterObject(oxPhysController& controller) {
    if (!IsRegistered(controller)) return;
    List& list = lists_[controller.GetType()];
    oxPhysController* previous = controller.managerLinks[0];
    oxPhysController* next = controller.managerLinks[1];
    (previous ? previous->managerLinks[1] : list.head) = next;
    (next ? next->managerLinks[0] : list.tail) = previous;
    controller.managerLinks[0] = controller.managerLinks[1] = nullptr;
    if (HasSlot(controller)) owners_[static_cast<size_t>(controller.managerIndex)] = nullptr;
}

void CPhysicsControllerRegistry::SetPairCollision(oxPhysController& a, oxPhysController& b, bool enabled) {
    if (!HasSlot(a) || !HasSlot(b)) return;
    // An unchanged pair returns here, which spares both controllers the filter update.
    if (PairBit(a.managerIndex, b.managerIndex) == enabled) return;
    WritePairBit(a.managerIndex, b.managerIndex, enabled);
    b.UpdateCollisionFilter();
    a.UpdateCollisionFilter();
}

// Changes the bits alone: unlike SetPairCollision it does not call UpdateCollisionFilter on
// anyone.
void CPhysicsControllerRegistry::ClearPairsOf(int32_t slot) {
    for (int32_t t = 0; t < slots_; ++t)
        if (owners_[static_cast<size_t>(t)]) WritePairBit(slot, t, false);
}

void CPhysicsControllerRegistry::CopyPairs(int32_t destination, int32_t source) {
    for (int32_t t = 0; t < slots_; ++t)
        if (owners_[static_cast<size_t>(t)]) WritePairBit(destination, t, PairBit(source, t));
    // Has to come last: when the loop reaches the source's own slot it copies the source's
    // diagonal bit, normally set, into this very pair. The two end up not colliding with each
    // other.
    WritePairBit(destination, source, false);
}

bool CPhysicsControllerRegistry::CollisionFilterAllows(const oxPhysController& a,
                                                       const oxPhysController& b) const {
    if (!HasSlot(a) || !HasSlot(b)) return true;
    return PairBit(a.managerIndex, b.managerIndex);
}

template <typename Call>
void CPhysicsControllerRegistry::ForEachExternalConstraint(uint64_t entityHash, Call call) {
    // A controller without a constrained entity reports hash 0, so a search for 0 would match all
    // of those.
    if (entityHash == 0) return;
    // The next link is read after the call, so the callback must leave the controller registered.
    for (oxPhysController* c = lists_[kPhysKindConstraint].head; c; c = c->managerLinks[1]) {
        if (c->managerFlags & kPhysStateInactive) continue;
        auto* external = dynamic_cast<IPhysicsExternalConstraint*>(c);
        if (external && external->ConstrainedEntityHash() == entityHash && external->HasConstraintInstance())
            call(*external);
    }
}

void CPhysicsControllerRegistry::DestroyExternalConstraints(uint64_t entityHash) {
    ForEachExternalConstraint(entityHash, [](IPhysicsExternalConstraint& c) { c.BreakConstraint(); });
}

void CPhysicsControllerRegistry::RestoreExternalConstraints(uint64_t entityHash) {
    ForEachExternalConstraint(entityHash, [](IPhysicsExternalConstraint& c) { c.RestoreConstraint(); });
}

void CPhysicsControllerRegistry::RunKind(int kind, int32_t phase, const oxPhysStepInfo& step,
                                         int32_t remaining) {
    for (oxPhysController* c = lists_[kind].head; c;) {
        // Read before Update, so a controller that unregisters itself there, which clears its
        // links, does not cut the walk short.
        oxPhysController* next = c->managerLinks[1];
        if (!(c->managerFlags & kPhysStateInactive))
            c->Update(static_cast<uint32_t>(phase), step, static_cast<uint32_t>(remaining));
        c = next;
    }
}

void CPhysicsControllerRegistry::RunControllers(int32_t phase, const oxPhysStepInfo& step, int32_t remaining,
                                                bool ropesThreaded, oxTaskModule* const* ropeModules) {
    for (int kind = 0; kind < kRopeKind; ++kind)
        RunKind(kind, phase, step, remaining);
    // RunRopes returns after its jobs have been waited for, so the kinds that follow see solved
    // ropes.
    RunRopes(phase, step, remaining, ropesThreaded, ropeModules);
    for (int kind = kRopeKind + 1; kind < kKinds; ++kind)
        RunKind(kind, phase, step, remaining);
}

void CPhysicsControllerRegistry::RunRopes(int32_t phase, const oxPhysStepInfo& step, int32_t remaining,
                                          bool threaded, oxTaskModule* const* modules) {
    if (phase != 0) {
        RunKind(kRopeKind, phase, step, remaining);
        return;
    }
    int32_t count = 0;
    for (oxPhysController* c = lists_[kRopeKind].head; c; c = c->managerLinks[1]) {
        if (c->managerFlags & kPhysStateInactive) continue;
        auto* rope = dynamic_cast<IPhysicsRopeStep*>(c);
        if (!rope) continue;
        // Runs before the culling test and for culled ropes too, as does FinishStep at the end.
        // Ropes beyond kMaxRopes are likewise prepared and finished, but not solved.
        rope->PrepareStep(step);
        if (!rope->IsCulled() && count < kMaxRopes) selected_[count++] = rope;
    }
    lastRopeJobCount = 0;
    if (count > 1 && threaded) {
        const int32_t jobCount = std::min(count, kRopeJobs);
        for (int32_t i = 0; i < count; ++i) {
            uint32_t first = 0, second = 0;
            selected_[i]->PrepareSolver(first, second);
            // Counts of 20 and 8 give a cost of -160; the minus sign makes an ascending sort put
            // the heaviest rope first.
            ropeCosts_[i] = -static_cast<int32_t>(first * second);
        }
        AssignRopeJobs(ropeCosts_, count, jobCount, ropeJobs_);
        lastRopeJobCount = jobCount;
        // Each job solves its ropes' blocks in its own order; the blocks share nothing.
        oxFwJob* posted[kRopeJobs] = {};
        int32_t postedCount = 0;
        for (int32_t j = 0; j < jobCount; ++j) {
            const CPhysicsRopeJob& job = ropeJobs_[j];
            int32_t n = 0;
            for (int32_t rope : job.entries)
                jobBlocks_[j][n++] = selected_[rope]->SolverBlock();
            oxTaskModule* module = modules ? modules[j] : nullptr;
            if (module && module->task && g_oxFramework) {
                // The job gets the address of this row of jobBlocks_, not a copy, so the row must
                // stay untouched until ThreadPoolWaitAll returns.
                FillRopeJob(module, jobBlocks_[j], n);
                if (g_oxFramework->PostJob(module)) {
                    posted[postedCount++] = module;
                    continue;
                }
            }
            // No job record to take it: this job's ropes are solved here.
            for (int32_t rope : job.entries)
                selected_[rope]->Solve();
        }
        // Needed before TakeResults, which would otherwise read blocks that a worker is still
        // solving. Ropes solved on this thread in the loop above go through TakeResults as well.
        if (postedCount > 0) ThreadPoolWaitAll(static_cast<uint32_t>(postedCount), posted);
        for (int32_t i = 0; i < count; ++i)
            selected_[i]->TakeResults();
    } else {
        for (int32_t i = 0; i < count; ++i)
            selected_[i]->Solve();
    }
    for (oxPhysController* c = lists_[kRopeKind].head; c; c = c->managerLinks[1]) {
        if (c->managerFlags & kPhysStateInactive) continue;
        if (auto* rope = dynamic_cast<IPhysicsRopeStep*>(c)) rope->FinishStep();
    }
}
