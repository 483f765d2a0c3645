/*
 * Builds a ragdoll for an actor and watches it until it lies still. The factory at the end finds
 * the physics table, creates the controller on the actor's skeleton, then registers it and puts it
 * into the world. From there the physics steps drive the controller through its update, which
 * counts calm steps and logs one line at rest. The controller keeps a reference to the actor and a
 * pointer into the skeleton block, so both must outlive it.
 */
#include "game/core/bridges/world/actor_ragdoll.h"

#include <cstdio>
#include <string>

#include "engine/anim/skeleton/anm_skeleton.h"
#include "engine/physics/oxphys.h"
#include "engine/physics/ragdolls/ragdoll.h"
#include "game/objects/actors/actor_entity.h"
#include "game/physics/data/bank_physics.h"
#include "game/physics/manager/physics_manager.h"
#include "game/resources/banks/resource_bank.h"

namespace {

constexpr float kCalmSpeed = 0.05f;  // m/s
constexpr float kCalmTurn = 0.2f;    // rad/s
// Calm steps needed in a row: if steps 31 to 40 are all calm, the report comes at step 40.
constexpr int32_t kCalmSteps = 10;

class CActorRagDoll final : public oxPhysControllerRagDoll {
  public:
    CActorRagDoll(CActorEntity& actor, const void* block) : actor_(actor) {
        skeleton_.block = static_cast<const uint8_t*>(block);
    }

    bool Create(oxPhysData& data) {
        oxPhysRagDollDesc desc;
        // The description points at the member, not at a local, because the controller's skeleton
        // is still read after this call returns.
        desc.skeleton = &skeleton_;
        return CreateRagDoll(&data, nullptr, desc);
    }

    void Update(uint32_t phase, const oxPhysStepInfo& step, uint32_t extra) override {
        oxPhysControllerRagDoll::Update(phase, step, extra);
        // The base class gets each phase, but steps are counted in phase 2 alone, so the other
        // phases do not inflate the count.
        if (phase != 2) return;
        ++steps_;
        // One moving bone sets the count back to zero, so a body that pauses at the top of a
        // bounce is not taken for one at rest.
        calmSteps_ = IsCalm() ? calmSteps_ + 1 : 0;
        if (!reported_ && calmSteps_ >= kCalmSteps) {
            // Never cleared again: a ragdoll pushed after its rest is not reported a second time.
            reported_ = true;
            Mat44 root = kMat44Identity;
            GetBoneChainTransformByIndex(0, root);
            g_oxPhys.Message("Ragdoll %s: at rest after %d steps, stretched %s, root bone at y %.2f\n",
                             actor_.name, steps_, IsSystemStretched() ? "yes" : "no",
                             static_cast<double>(root.r[3].y));
        }
    }

  private:
    // Every bone body asleep or nearly still. The manager stops updating a ragdoll whose bodies all sleep,
    // so rest is read from the speeds before that.
    bool IsCalm() const {
        for (const oxPhysRagDollBone& b : bones) {
            // A bone without a body, or with a sleeping one, counts as still.
            if (!b.body || !b.body->IsActive()) continue;
            const kit::Vector4 v = b.body->GetLinearVelocity();
            const kit::Vector4 w = b.body->GetAngularVelocity();
            // Squared lengths are compared, which saves the root: the limit is 0.05 * 0.05 =
            // 0.0025. A velocity of (0.04, 0.04, 0) gives 0.0032 and is not calm, though each part
            // is below 0.05.
            if (v.x * v.x + v.y * v.y + v.z * v.z > kCalmSpeed * kCalmSpeed) return false;
            if (w.x * w.x + w.y * w.y + w.z * w.z > kCalmTurn * kCalmTurn) return false;
        }
        return true;
    }

    CActorEntity& actor_;
    oxAnmSkeleton skeleton_;
    int32_t steps_ = 0;
    int32_t calmSteps_ = 0;
    bool reported_ = false;
};

// The physics table of the id among the bank's packages, then its parents'.
oxPhysData* FindSystem(CResourceBank* bank, uint64_t id) {
    // The nearest bank wins, as a parent is searched only after all packages of its child. An id
    // of 0 finds nothing. The package keeps ownership of the table.
    for (; bank && id; bank = bank->Parent())
        for (const auto& package : g_BankPhysics.Packages())
            if (package->bank == bank)
                for (const auto& table : package->tables)
                    if (table->hash == id) return table.get();
    return nullptr;
}

}  // namespace

oxPhysController* CreateActorRagDoll(CActorEntity& actor, const void* skeleton) {
    oxPhysData* data = FindSystem(actor.bank, actor.actorNameHash);
    if (!skeleton || !data) {
        g_oxPhys.Error("Ragdoll %s: no %s for it\n", actor.name, skeleton ? "physics system" : "skeleton");
        return nullptr;
    }
    auto* ragdoll = new CActorRagDoll(actor, skeleton);
    if (!ragdoll->Create(*data)) {
        g_oxPhys.Error("Ragdoll %s: its physics system cannot be tied to its skeleton\n", actor.name);
        // Nothing is registered or in the world yet, so detaching and deleting is all there is to
        // undo.
        ragdoll->Detach();
        delete ragdoll;
        return nullptr;
    }
    // The bone of each body record in order (-1: none found on the record or the records above it).
    std::string mapped;
    for (const oxPhysRagDollBone& b : ragdoll->bones)
        mapped += " " + std::to_string(b.bone);
    g_oxPhys.Message("Ragdoll %s: %zu bodies tied to a skeleton of %u bones, on bones%s\n", actor.name,
                     ragdoll->bones.size(), static_cast<const oxAnmSkeleton*>(ragdoll->skeleton)->BoneCount(),
                     mapped.c_str());
    // Set before the registration and the entry into the world, so that both already find the
    // owner.
    ragdoll->ownerEntity = &actor;
    g_PhysicsManager.RegisterObject(*ragdoll);
    // Without a physics world the ragdoll is still registered and returned, only not added.
    if (kit::World* world = g_PhysicsManager.world) ragdoll->AddToWorld(world);
    RegisterSafeCollisionRestore(*ragdoll);
    return ragdoll;
}
