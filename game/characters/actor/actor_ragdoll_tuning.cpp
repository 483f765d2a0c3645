/*
 * Runs an actor through its animations while its ragdoll records joint limits, then exports the
 * result. Begin takes the ragdoll and resets the counter, and from then on Manage moves between
 * waiting and recording while Update drives the bones only during recording. The counter is both
 * the id of the animation being played and the measure of progress through the list. Finish
 * restores the ragdoll, writes the file and hands the owner to the exit behaviour. Without a
 * ragdoll, Update and Manage do nothing beyond their base calls.
 */
#include "game/characters/actor/actor_ragdoll_tuning.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "engine/anim/anim_component.h"
#include "engine/physics/controllers/phys_controller.h"
#include "engine/physics/ragdolls/ragdoll.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/characters/actor/actor_update_pass.h"
#include "game/characters/body/ragdoll/character_ragdoll.h"
#include "game/objects/actors/actor_anim_driver.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/entities/entity_world.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_host.h"

namespace {

// Waiting plays the counter's animation as the step begins; recording plays nothing of its own.
constexpr CActorBehaviorStateRecord kTuningStates[2] = {{{0, 0}, 11}, {{0, 0}, -1}};

// Long enough for any entity name a bank holds, short enough for every file system.
constexpr size_t kMaxFileStem = 96;

}  // namespace

// The state table is indexed by EState, so its two records must keep that order and stateCount
// must match their number.
CBehaviorClassDesc CActorRagdollTuningBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("ARDT"),
    .defaultStartState = 0,
    .parent = &CActorBehavior::s_ClassDesc,
    .entityClass = &CActorEntity::s_ClassDesc,
    .stateCount = 2,
    .size = sizeof(CActorRagdollTuningBehavior),
    .factory = &ConstructIn<CBehavior, CActorRagdollTuningBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kTuningStates,
};

void RegisterActorRagdollTuningBehaviorClass() {
    RegisterBehaviorClass(CActorRagdollTuningBehavior::s_ClassDesc);
}

std::string RagdollOverloadPath(const char* entityName) {
    // One file name of at most kMaxFileStem characters of the entity's, never empty.
    std::string stem(entityName ? std::min(std::strlen(entityName), kMaxFileStem) : 0, '_');
    for (size_t i = 0; i < stem.size(); ++i) {
        const char c = entityName[i];
        const bool path =
            c == '/' || c == '\\' || c == ':' || c == '.' || static_cast<unsigned char>(c) < 0x20;
        // The replacement is one character for one, so the length stays the same: "npc/guard.01"
        // gives the stem "npc_guard_01" and the file "npc_guard_01_mecha_tuned.xmlovl".
        stem[i] = path ? '_' : c;
    }
    if (stem.empty()) stem.push_back('_');
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    return ((ec ? std::filesystem::path(".") : folder) / (stem + "_mecha_tuned.xmlovl")).string();
}

void CActorRagdollTuningBehavior::Load(CResourceBank* owner, const oxXMBNode& node) {
    CActorBehavior::Load(owner, node);
    exitBehaviorId = ReadPropertyU64(node, "ExitBehavior");
}

void CActorRagdollTuningBehavior::Init() {
    CActorBehavior::Init();
    exitBehavior = exitBehaviorId ? EntityWorld().FindBehavior(bank, exitBehaviorId) : nullptr;
}

void CActorRagdollTuningBehavior::Term() {
    exitBehavior = nullptr;
    CActorBehavior::Term();
}

void CActorRagdollTuningBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    CActorBehavior::Begin(previous, startState, arguments);
    CActorEntity* actor = OwnerActor();
    ragdoll = actor ? dynamic_cast<oxPhysControllerRagDoll*>(actor->GetRagdollBody()) : nullptr;
    counter = kFirstAnim;
    reenabled = false;
    // The result is kept so that End withdraws the list permission only if this behaviour opened
    // it. An owner that could already join the list keeps its permission.
    if (owner) listAdded = OpenActorUpdatePass(*owner);
    if (!ragdoll)
        ObjectLog().Error("Ragdoll tuning %s: the actor has no ragdoll to tune\n", owner ? owner->name : "?");
}

void CActorRagdollTuningBehavior::End(CBehavior* next) {
    if (owner) CloseActorUpdatePass(*owner, listAdded);
    CActorBehavior::End(next);
}

void CActorRagdollTuningBehavior::Update() {
    CActorBehavior::Update();
    if (state != kRecording || !ragdoll || !ragdoll->IsInWorld(oxPhysController::ManagerWorld())) return;
    const CActorEntity* actor = OwnerActor();
    const oxAnimComponent* player = actor ? actor->GetSkeletonIfAnimated() : nullptr;
    if (player && player->pose)
        DriveRagdollToPose(*ragdoll, player->pose, player->boneCount, GameFrameTime());
}

void CActorRagdollTuningBehavior::Manage() {
    CActorBehavior::Manage();
    if (!ragdoll) return;
    if (state == kWaitingForLayer) {
        const CActorEntity* actor = OwnerActor();
        const oxAnimComponent* player = actor ? actor->GetSkeletonIfAnimated() : nullptr;
        // A blend into the previous animation still running would be recorded as part of this one.
        if (player && player->LayerNextAnimation(0)) return;
        kit::World* world = oxPhysController::ManagerWorld();
        // A ragdoll outside the world is added before the tuning step begins, and reenabled
        // remembers it so that Finish takes out only what was put in here.
        if (!ragdoll->IsInWorld(world)) {
            ragdoll->AddToWorld(world);
            reenabled = true;
        }
        // The second argument is true for the first animation alone, which tells the start of a
        // whole tuning run from a further step of the same run.
        BeginLimitTuning(*ragdoll, counter == kFirstAnim);
        SetStateWithAnim(kRecording, counter, kNoAnim);
        return;
    }
    // The tick is evaluated only in the recording state. While it returns false the same animation
    // goes on being recorded.
    if (state != kRecording || !TickLimitTuning(*ragdoll, 0.0f)) return;
    ObjectLog().Message("Ragdoll tuning %s: animation %d recorded\n", owner->name, counter);
    ++counter;
    // The counter starts at 11, so the difference is the number of animations done. With three in
    // the list, 11, 12 and 13 are recorded; the counter then reaches 14, 14 - 11 is not below 3,
    // and the tuning finishes.
    if (counter - kFirstAnim < static_cast<int32_t>(GetAnimCount())) {
        SetStateWithAnim(kWaitingForLayer, counter, kNoAnim);
        return;
    }
    Finish();
}

void CActorRagdollTuningBehavior::Finish() {
    EndLimitTuning(*ragdoll);
    // The drive set up by Update is cleared along with every bone target, so the ragdoll does not
    // keep pulling toward the last recorded pose.
    ragdoll->poseDrive = 0;
    ragdoll->poseDriveTime = 0.0f;
    for (oxPhysRagDollBone& bone : ragdoll->bones)
        bone.boneTarget = kMat44Identity;
    const std::string path = RagdollOverloadPath(owner->name);
    ExportMechanismOverload(*ragdoll, path.c_str());
    ObjectLog().Message("Ragdoll %s: tuned limits exported to %s\n", owner->name, path.c_str());
    if (reenabled) {
        kit::World* world = oxPhysController::ManagerWorld();
        if (ragdoll->IsInWorld(world)) ragdoll->RemoveFromWorld(world);
        reenabled = false;
    }
    // Leaving the states first tells the owner the tuning is over, so the switch is not turned back to it.
    SetStateWithAnim(-1, kNoAnim, kNoAnim);
    owner->SetBehavior(exitBehavior, -1);
}
