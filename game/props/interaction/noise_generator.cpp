/*
 * Runs an actor whose noise is a CStimulusFx built from data: it is restarted at Init and Reset,
 * updated in Manage, and started or stopped by action messages that the entity handles itself. The
 * entity keeps no on/off flag; the stimulus's IsActive is the one answer to whether the noise
 * runs. Load makes the stimulus and the hero offer, Init resolves them, Term stops the noise, and
 * ClearRuntime destroys the stimulus, so the calls have to come in that order.
 */
#include "game/props/interaction/noise_generator.h"

#include <new>

#include "engine/platform/contract.h"
#include "game/objects/behaviors/hero_action_offer.h"
#include "game/objects/doors/stimulus_fx.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"

namespace {

constexpr uint32_t kNoiseClassKind = 0x10;
constexpr CActorBehaviorStateRecord kNoiseStates[1] = {{{0, 0}, -1}};

oxXMBNode FirstNoiseRecord(const oxXMBNode& node) {
    if (!node.IsArray()) return node;
    return node.GetArraySize() > 0 ? node.GetArrayItem(0) : oxXMBNode();
}

}  // namespace

CEntityClassDesc CNoiseGenerator::s_ClassDesc = EntityClassDescOf<CNoiseGenerator>(
    MakeClassCode("NGNR"), &g_ActorManager, kNoiseClassKind, &CActorEntity::s_ClassDesc);

CBehaviorClassDesc CNoiseGeneratorBehavior::s_FamilyDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("_NGR"),
    .defaultStartState = -1,
    .parent = &CActorBehavior::s_ClassDesc,
    .entityClass = &CNoiseGenerator::s_ClassDesc,
};

CBehaviorClassDesc CNoiseGeneratorBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("NGST"),
    .defaultStartState = 0,
    .parent = &CNoiseGeneratorBehavior::s_FamilyDesc,
    .entityClass = &CNoiseGenerator::s_ClassDesc,
    .stateCount = 1,
    .size = sizeof(CNoiseGeneratorBehavior),
    .factory = &ConstructIn<CBehavior, CNoiseGeneratorBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kNoiseStates,
};

void RegisterNoiseGeneratorClasses() {
    ZORVA_ASSERT_MAIN_THREAD();
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterEntityClass(CNoiseGenerator::s_ClassDesc);
    RegisterBehaviorClass(CNoiseGeneratorBehavior::s_FamilyDesc);
    RegisterBehaviorClass(CNoiseGeneratorBehavior::s_ClassDesc);
}

void CNoiseGenerator::Load(CResourceBank* owner, const oxXMBNode& node) {
    ZORVA_ASSERT_MAIN_THREAD();
    CActorEntity::Load(owner, node);
    // Stays null if the arena has no room. The other methods test for this, so the actor still
    // works, silently and with its action.
    noise = nullptr;
    if (void* memory = ArenaAllocAligned(owner, sizeof(CStimulusFx), alignof(CStimulusFx))) {
        noise = new (memory) CStimulusFx();
        noise->Load(FirstNoiseRecord(node.GetChildByName("Noise")));
    } else {
        ObjectLog().Error("Noise generator %s: no bank memory for its noise\n", name ? name : "?");
    }
    action = CreateHeroActionOffer(owner, this, FirstNoiseRecord(node.GetChildByName("Action")));
}

void CNoiseGenerator::ClearRuntime() {
    ZORVA_ASSERT_MAIN_THREAD();
    DestroyHeroActionOffer(action);
    action = nullptr;
    // The stimulus was placed in arena memory, so its destructor is called by hand; `delete` would
    // hand the bank's memory to the heap. Setting the pointer to null afterwards prevents a second
    // destruction.
    if (noise) noise->~CStimulusFx();
    noise = nullptr;
    CActorEntity::ClearRuntime();
}

void CNoiseGenerator::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CActorEntity::Init();
    if (noise) noise->Resolve(*this, bank);
    if (action) action->Resolve(bank);
    // Comes after Resolve, so the restart works on a stimulus already bound to this entity and its
    // bank.
    if (noise) noise->Restart(*this);
}

void CNoiseGenerator::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CActorEntity::Manage();
    if (noise) noise->Update(*this, GameAbsoluteTime());
    if (action) action->UpdateOffer(this);
}

void CNoiseGenerator::Reset() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (noise) noise->Restart(*this);
    CEntity::Reset();
}

void CNoiseGenerator::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (action) action->Unresolve();
    if (noise) {
        // Stopped while the effect pointer is still set, and only then is the pointer dropped. The
        // stimulus object itself lives on until ClearRuntime.
        noise->Stop(*this);
        noise->effect.effect = nullptr;
    }
    CActorEntity::Term();
}

void CNoiseGenerator::StartNoise() {
    // A start while the noise runs is ignored, so it does not begin again from the start.
    if (noise && !noise->IsActive()) noise->Start(*this);
}

void CNoiseGenerator::StopNoise() {
    if (noise) noise->Stop(*this);
}

bool CNoiseGenerator::NoiseGeneratorSwitchedOn() const {
    return noise && noise->IsActive();
}

// Commands 30, 30, 0 start the noise, change nothing, then stop it. Each returns 1, even when
// nothing changes or there is no stimulus; 0 is returned only for an action that is none of the
// three.
int32_t CNoiseGenerator::OnMsgAHPA(CEntity* sender, CMsgAHPA& message) {
    (void)sender;
    ZORVA_ASSERT_MAIN_THREAD();
    switch (message.actionId) {
        case kToggle:
            // Asks the stimulus rather than remembering the last command, so a noise that is no
            // longer active is started, not stopped.
            if (NoiseGeneratorSwitchedOn())
                StopNoise();
            else
                StartNoise();
            return 1;
        case kStart:
            StartNoise();
            return 1;
        case kStop:
            StopNoise();
            return 1;
        default:
            return 0;
    }
}
