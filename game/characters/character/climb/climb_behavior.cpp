/*
 * Ties the climb levels to the life of a character behaviour and lets a character run the climb
 * tests against them. Loading reads the levels into the bank, Init prepares them and clears the
 * last result, Term ends their use and ClearRuntime destroys them. The tests take a snapshot of
 * the character and pass it, with a physics world made for that call, to the shared test or probe
 * routine.
 */
#include "game/characters/character/climb/climb_behavior.h"

#include "engine/physics/controllers/phys_controller.h"
#include "engine/platform/contract.h"
#include "game/characters/animation/player/anim_player.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/class_registry.h"

namespace {

constexpr CActorBehaviorStateRecord kClimbStates[1] = {
    {{0, 0}, kKeepAnim},
};

}  // namespace

CBehaviorClassDesc CClimbBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("CCCL"),
    .defaultStartState = 0,
    .parent = &CCharacterBehavior::s_ClassDesc,
    .entityClass = &CCharacter::s_ClassDesc,
    .stateCount = 1,
    .size = sizeof(CClimbBehavior),
    .factory = &ConstructIn<CBehavior, CClimbBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kClimbStates,
};

void RegisterClimbBehaviorClass() {
    RegisterBehaviorClass(CClimbBehavior::s_ClassDesc);
}

void CClimbBehavior::Load(CResourceBank* owner, const oxXMBNode& node) {
    CCharacterBehavior::Load(owner, node);
    levels.Read(owner, node.GetChildByName("ClimbData"));
}

void CClimbBehavior::ClearRuntime() {
    // The levels go before the base class clears its own part, the reverse of the order in Load.
    ReleaseLevels();
    CCharacterBehavior::ClearRuntime();
}

void CClimbBehavior::Init() {
    CCharacterBehavior::Init();
    InitLevels();
    result = CClimbTestResult{};
    pendingType = loggedType = 0;
    loggedLevel = -1;
}

void CClimbBehavior::Term() {
    TermLevels();
    CCharacterBehavior::Term();
}

CClimbSubject ClimbSubjectOf(const CCharacter& character) {
    CClimbSubject subject;
    subject.world = character.WorldMatrix();
    oxPhysController* body = character.body;
    // Without a character controller the subject's transform is the world matrix, and
    // hasController and the velocity keep their defaults.
    if (body && body->IsType(kPhysKindCharacter)) {
        subject.hasController = true;
        body->GetLinearVelocity(subject.velocity);
        body->GetTransform(subject.controllerTransform);
    } else {
        subject.controllerTransform = subject.world;
    }
    // The cast gives null for a missing animation as well as for one of another class, and the
    // phase then keeps its default.
    if (const auto* player = dynamic_cast<const CAnimPlayer*>(character.animation))
        subject.layerPhase = player->GetLayerPhase(0);
    return subject;
}

int32_t CCharacter::TestClimb(const CClimbLevelSet& levels, int32_t kind, CClimbTestResult& result,
                              bool debugDraw) {
    ZORVA_ASSERT_MAIN_THREAD();
    // The world is built for this one call and is given the character as its entity.
    CPhysicsClimbWorld world(static_cast<const CEntity*>(this));
    return RunClimbTest(ClimbSubjectOf(*this), levels, kind, result, debugDraw, world);
}

bool CCharacter::ProbeClimb(const CClimbLevelSet& levels, const Vec4& direction, int32_t kind,
                            CClimbProbe& probe, bool debug) {
    ZORVA_ASSERT_MAIN_THREAD();
    CPhysicsClimbWorld world(static_cast<const CEntity*>(this));
    return RunClimbProbe(ClimbSubjectOf(*this), levels, direction, kind, probe, debug, world);
}
