#include "game/core/bridges/world/actor_ragdoll.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/anim/skeleton/anm_skeleton.h"
#include "engine/physics/oxphys.h"
#include "engine/physics/ragdolls/ragdoll.h"
#include "game/core/config/game_config.h"
#include "game/objects/actors/actor_entity.h"
#include "game/physics/data/bank_physics.h"
#include "game/physics/manager/physics_manager.h"
#include "game/resources/banks/resource_bank.h"

namespace {

constexpr float kTuningSeconds = 3.0f;
constexpr int32_t kMaxExportName = 96;
constexpr float kCalmSpeed = 0.05f;  // m/s
constexpr float kCalmTurn = 0.2f;    // rad/s
constexpr int32_t kCalmSteps = 10;

// The file name of an entity's export: one name (separators, ".." and other path characters become '_'),
// bounded.
std::string ExportFileName(const char* entity) {
    std::string name = entity ? entity : "";
    if (name.size() > kMaxExportName) name.resize(kMaxExportName);
    for (char& c : name)
        if (c == '/' || c == '\\' || c == ':' || c == '.' || static_cast<unsigned char>(c) < 0x20) c = '_';
    if (name.empty()) name = "_";
    return name + "_mecha_tuned.xmlovl";
}

class CActorRagDoll final : public oxPhysControllerRagDoll {
  public:
    CActorRagDoll(CActorEntity& actor, const void* block) : actor_(actor) {
        skeleton_.block = static_cast<const uint8_t*>(block);
    }

    bool Create(oxPhysData& data) {
        oxPhysRagDollDesc desc;
        desc.skeleton = &skeleton_;
        return CreateRagDoll(&data, nullptr, desc);
    }

    void Update(uint32_t phase, const oxPhysStepInfo& step, uint32_t extra) override {
        oxPhysControllerRagDoll::Update(phase, step, extra);
        if (phase != 2) return;
        ++steps_;
        if (tuning_) {
            tuned_ += step.stepTime;
            if (tuned_ >= kTuningSeconds) FinishTuning();
        }
        calmSteps_ = IsCalm() ? calmSteps_ + 1 : 0;
        if (!reported_ && calmSteps_ >= kCalmSteps) {
            reported_ = true;
            Mat44 root = kMat44Identity;
            GetBoneChainTransformByIndex(0, root);
            g_oxPhys.Message("Ragdoll %s: at rest after %d steps, stretched %s, root bone at y %.2f\n",
                             actor_.name, steps_, IsSystemStretched() ? "yes" : "no",
                             static_cast<double>(root.r[3].y));
        }
    }

    void StartTuning() {
        BeginLimitTuning(*this, true);
        tuning_ = true;
    }

  private:
    // Every bone body asleep or nearly still. The manager stops updating a ragdoll whose bodies all sleep,
    // so rest is read from the speeds before that.
    bool IsCalm() const {
        for (const oxPhysRagDollBone& b : bones) {
            if (!b.body || !b.body->IsActive()) continue;
            const kit::Vector4 v = b.body->GetLinearVelocity();
            const kit::Vector4 w = b.body->GetAngularVelocity();
            if (v.x * v.x + v.y * v.y + v.z * v.z > kCalmSpeed * kCalmSpeed) return false;
            if (w.x * w.x + w.y * w.y + w.z * w.z > kCalmTurn * kCalmTurn) return false;
        }
        return true;
    }

    void FinishTuning() {
        tuning_ = false;
        EndLimitTuning(*this);
        std::error_code ec;
        const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
        const std::string path =
            ((ec ? std::filesystem::path(".") : folder) / ExportFileName(actor_.name)).string();
        ExportMechanismOverload(*this, path.c_str());
        g_oxPhys.Message("Ragdoll %s: tuned limits exported to %s\n", actor_.name, path.c_str());
    }

    CActorEntity& actor_;
    oxAnmSkeleton skeleton_;
    int32_t steps_ = 0;
    int32_t calmSteps_ = 0;
    bool reported_ = false;
    bool tuning_ = false;
    float tuned_ = 0;
};

// The physics table of the id among the bank's packages, then its parents'.
oxPhysData* FindSystem(CResourceBank* bank, uint64_t id) {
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
    ragdoll->ownerEntity = &actor;
    g_PhysicsManager.RegisterObject(*ragdoll);
    if (kit::World* world = g_PhysicsManager.world) ragdoll->AddToWorld(world);
    RegisterSafeCollisionRestore(*ragdoll);
    if (g_GameConfig.Physics.EnableDebugAutoTuneRagdolls) ragdoll->StartTuning();
    return ragdoll;
}
