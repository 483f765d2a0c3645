#include "game/creatures/ratz/ratz_death.h"

#include "engine/anim/anim_component.h"
#include "engine/platform/contract.h"
#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/ai/ai_stimulus.h"
#include "game/creatures/ratz/ratz.h"
#include "game/creatures/ratz/ratz_phys_controller.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/motions/curve.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/props/explosions/projectiles.h"
#include "game/resources/banks/finders.h"
#include "game/world/spawners/bank_actor_pool.h"

namespace {

bool s_LogDeath = false;

bool NoCarriedLight(CEntity& owner, float& intensity) {
    (void)owner;
    intensity = 0.0f;
    return false;
}

void NoLightToSet(CEntity& owner, float intensity, bool allLights) {
    (void)owner, (void)intensity, (void)allLights;
}

const char* DeathName(const CRatz* ratz) {
    return ratz && ratz->name ? ratz->name : "?";
}

// The carcass is where the dropped actor lies, or the Ratz's own body without one.
void LogDeath(const CRatz* ratz, const CEntity* carcass, int32_t state, float light) {
    if (!s_LogDeath) return;
    Vec4 p{0, 0, 0, 1};
    if (carcass)
        p = carcass->worldMatrix.r[3];
    else if (ratz && ratz->controller)
        ratz->controller->GetPosition(p);
    ObjectLog().Message("Ratz %s: death state %d, carcass at (%.2f, %.2f, %.2f), light %.3f\n",
                        DeathName(ratz), state, double(p.x), double(p.y), double(p.z), double(light));
}

// The carcass's kind-1 animation component: null for an entity that is no actor or has another kind.
const oxAnimComponent* CarcassPlayer(const CEntity& actor) {
    if (!(actor.KindMask() & kEntityKindActor)) return nullptr;
    const oxAnimComponent* animation = static_cast<const CActorEntity&>(actor).animation;
    return animation && animation->kind == kAnimPlayer ? animation : nullptr;
}

}  // namespace

CActorPool* (*CRatzDeath::s_FindActorPool)(const CResourceBank* bank) = &FindActorPool;
CProjectileManager* CRatzDeath::s_Projectiles = &g_ProjectileManager;

bool (*CRatzDeath::s_CarriedLightIntensity)(CEntity& owner, float& intensity) = &NoCarriedLight;
void (*CRatzDeath::s_SetCarriedLightIntensity)(CEntity& owner, float intensity,
                                               bool allLights) = &NoLightToSet;

void SetRatzDeathLogging(bool on) {
    s_LogDeath = on;
}

CBehaviorClassDesc CRatzDeath::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("RTZD"),
    .defaultStartState = CNpcDieBehavior::kDefault,
    .parent = &CNpcDieBehavior::s_ClassDesc,
    .entityClass = &CRatz::s_ClassDesc,
    .size = sizeof(CRatzDeath),
    .factory = &ConstructIn<CBehavior, CRatzDeath>,
    .destroy = &DestroyIn<CBehavior>,
};

CRatzPhysController* CRatzDeath::Controller() const {
    return ratz ? ratz->controller : nullptr;
}

void CRatzDeath::Load(CResourceBank* bankOwner, const oxXMBNode& node) {
    CNpcDieBehavior::Load(bankOwner, node);
    lightCurveId = ReadPropertyU64(node, "LightIntensityCurve");
    generateBlob = ReadPropertyBool(node, "GenerateBlob", 0) ? 1 : 0;
    dieBlobHit = CDamageDesc{};
    if (node.FindChild("DieBlobHitInfo") >= 0) dieBlobHit.Read(node.GetChildByName("DieBlobHitInfo"));
}

void CRatzDeath::Init() {
    CNpcDieBehavior::Init();
    lightCurve = static_cast<const CCurve*>(FindCurve(bank, lightCurveId));
    ratz = owner && owner->IsKindOf(CRatz::s_ClassDesc.code) ? static_cast<CRatz*>(owner) : nullptr;
}

void CRatzDeath::Term() {
    lightCurve = nullptr;
    droppedActor = nullptr;
    CNpcDieBehavior::Term();
}

float CRatzDeath::LightAt(float elapsed) const {
    if (!lightCurve) return lightBase;
    const float value = lightBase * lightCurve->EvaluateAt(elapsed);
    return value > 0.0f ? value : 0.0f;
}

void CRatzDeath::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    ZORVA_ASSERT_MAIN_THREAD();
    // The state comes from the death kind alone: a thrown Ratz is a rigid body in flight, not a ragdoll,
    // so the fail-safe death of a thrown character does not apply.
    const uint8_t failSafe = m_CanUseFailSafe;
    m_CanUseFailSafe = 0;
    CNpcDieBehavior::Begin(previous, startState, arguments);
    m_CanUseFailSafe = failSafe;
    timeOfDeath = 0.0f;
    lightBase = 0.0f;
    if (owner) s_CarriedLightIntensity(*owner, lightBase);
    lightNow = lightBase;
    // The body leaves the physics world: what is left of the Ratz there is the carcass dropped below.
    if (owner) {
        if (owner->stateFlags & kEntityBodyInWorld) owner->RemoveBodyFromWorld();
        owner->stateFlags &= ~uint32_t(kEntityMoved);
    }
    FillDeathStimulus();
    DropActor();
    if (generateBlob) SpawnBlob();
    LogDeath(ratz, droppedActor, startState, lightNow);
}

void CRatzDeath::DropActor() {
    droppedActor = nullptr;
    CActorPool* pool = s_FindActorPool ? s_FindActorPool(bank) : nullptr;
    CEntity* actor = pool ? pool->Take() : nullptr;
    if (!actor) return;
    droppedActor = actor;
    droppedAnimationSeen = 0;
    oxPhysController* body = actor->body;
    if (body && body->IsType(0)) {
        Vec4 at = owner ? owner->worldMatrix.r[3] : Vec4{0, 0, 0, 1};
        Vec4 velocity{0, 0, 0, 0};
        if (CRatzPhysController* controller = Controller()) {
            controller->GetPosition(at);
            controller->GetLinearVelocity(velocity);
        }
        at.w = 1.0f;
        const Vec4 forward = owner ? owner->worldMatrix.r[2] : Vec4{0, 0, 1, 0};
        actor->SetMatrix(BuildFrameFromAxes({0, 1, 0, 0}, forward, at, false), true);
        body->SetCollisionLayer(kCarcassLayer);
        velocity.w = 0.0f;
        body->SetLinearVelocity(velocity);
        body->SetAngularVelocity({0, 0, 0, 0});
    }
    actor->SetBehaviorByCode(MakeClassCode("ACST"), -1);
}

// An animation is done once it has been seen playing and its first layer has finished: a player that
// has played nothing since the drop has no animation to end, and its carcass stays until the death ends.
void CRatzDeath::ReleaseDroppedActor(bool whenAnimationDone) {
    if (!droppedActor) return;
    if (whenAnimationDone) {
        const oxAnimComponent* player = CarcassPlayer(*droppedActor);
        if (!player) return;
        if (player->LayerLength(0) > 0.0f) droppedAnimationSeen = 1;
        if (!droppedAnimationSeen || !player->LayerFinishing(0, 0.0f)) return;
    }
    if (CActorPool* pool = s_FindActorPool ? s_FindActorPool(bank) : nullptr) pool->Give(droppedActor, 0);
    droppedActor = nullptr;
}

void CRatzDeath::SpawnBlob() {
    if (!s_Projectiles || !owner) return;
    Vec4 at = owner->worldMatrix.r[3];
    if (CRatzPhysController* controller = Controller()) controller->GetPosition(at);
    at.w = 1.0f;
    s_Projectiles->LaunchDrop(owner, dieBlobHit, at, true);
}

void CRatzDeath::FillDeathStimulus() {
    // The die behaviour prepared its record only for the NPC kinds it posts for; a Ratz's death has its
    // own record, from where its body lies and its side, posted as the die behaviour decides.
    m_StimulusTimer = 0.0f;
    m_Stimulus = AiStimulusRecord{};
    ResetPositionUpRecord(m_Stimulus);
    Vec4 p = owner ? owner->worldMatrix.r[3] : Vec4{0, 0, 0, 1};
    if (CRatzPhysController* controller = Controller()) controller->GetPosition(p);
    m_Stimulus.position = p;
    m_Stimulus.radius = kStimulusRadius;
    m_Stimulus.intensity = kStimulusIntensity;
    m_Stimulus.duration = kStimulusPeriod;
    m_Stimulus.sightFlags = kStimulusMask;
    m_Stimulus.hearingFlags = kStimulusMask;
    m_Stimulus.source = owner;
    m_Stimulus.side = owner ? owner->GetAlignment() : -1;
}

void CRatzDeath::SettleBody() {
    CRatzPhysController* controller = Controller();
    if (!controller) return;
    const bool aligning = controller->HasRequest(CRatzPhysController::kReqAlignUp);
    controller->request &= ~(CRatzPhysController::kReqAlignUp | CRatzPhysController::kReqLandingSearch);
    if (!aligning) {
        controller->landingUpB = {0, 1, 0, 0};
        controller->landingDurationB = 0.0f;
        controller->request |= CRatzPhysController::kReqLandingUpB;
    } else {
        controller->alignedUpAlternative = {0, 1, 0, 0};
        controller->request |= CRatzPhysController::kReqAlignAlternative;
    }
    // Dropped in the air it falls through the other bodies until it reaches the ground; there it is
    // damped to rest.
    if (ratz && ratz->IsOnGround()) {
        controller->pairB = {kGroundDamping, kGroundDamping};
        controller->request |= CRatzPhysController::kReqDampB;
    } else {
        controller->SetCollisionLayer(kAirLayer);
    }
}

void CRatzDeath::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CNpcDieBehavior::Manage();
    ReleaseDroppedActor(true);
    timeOfDeath += GameFrameTime();
    if (lightCurve && owner) {
        const float before = lightNow;
        lightNow = LightAt(timeOfDeath);
        s_SetCarriedLightIntensity(*owner, lightNow, false);
        // The line again once the light is out: where the carcass came to lie.
        if (before > 0.0f && lightNow <= 0.0f) LogDeath(ratz, droppedActor, state, lightNow);
    }
    SettleBody();
}

void CRatzDeath::End(CBehavior* next) {
    CNpcDieBehavior::End(next);
    ReleaseDroppedActor(false);
    lightNow = 0.0f;
    if (owner) s_SetCarriedLightIntensity(*owner, 0.0f, true);
    if (CRatzPhysController* controller = Controller())
        controller->ClearMode(CRatzPhysController::kModeHoldRequested);
}

void RegisterRatzDeathClass() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Its 39 states are the die behaviour's.
    CRatzDeath::s_ClassDesc.stateCount = CNpcDieBehavior::s_ClassDesc.stateCount;
    CRatzDeath::s_ClassDesc.stateTable = CNpcDieBehavior::s_ClassDesc.stateTable;
    RegisterBehaviorClass(CRatzDeath::s_ClassDesc);
}
