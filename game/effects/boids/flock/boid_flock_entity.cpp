/*
 * Ties an actor to a swarm living on another entity's plane. Init turns the stored plane id into a
 * pointer, joining list 3 spawns the swarm there, and leaving that list, Reset or Term gives it
 * back. Control runs in a loop: the path behaviour writes the swarm's steering, the entity's
 * Manage copies the swarm's centre into its own transform, and the next Step measures its
 * direction from that transform. A null Flock is a normal condition throughout.
 */
#include "game/effects/boids/flock/boid_flock_entity.h"

#include <cmath>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/lighting/shaderz/shaderz_swarms.h"
#include "game/lighting/shaderz/shaderz_system.h"
#include "game/lighting/shaderz_element.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"

namespace {

constexpr uint32_t kActorClassKind = 0x10;
// One record for each of kReach, kFollow and kDone. The class description repeats the number as
// stateCount, so a new state has to be added in both places.
constexpr CActorBehaviorStateRecord kPathStates[3] = {{{0, 0}, 0}, {{0, 0}, 0}, {{0, 0}, 0}};
// The direction taken when a point coincides with the flock: any unit vector will do.
constexpr Vec4 kFallbackDirection = {1, 0, 0, 0};

// The unit vector of v over its four components, and its length; the fallback direction when the length
// is 0.001 or less.
Vec4 Direction(const Vec4& v, float& length) {
    // The length is written before the test, so the caller gets the measured distance even when
    // the fallback is returned. For (0, 3, 4, 0) it is 5 and the result is (0, 0.6, 0.8, 0).
    length = std::sqrt(Vec4Dot(v, v));
    return length > 0.001f ? Vec4Scale(v, 1.0f / length) : kFallbackDirection;
}

}  // namespace

CEntityClassDesc CBoidFlockEntity::s_ClassDesc = EntityClassDescOf<CBoidFlockEntity>(
    MakeClassCode("ASHZ"), &g_ActorManager, kActorClassKind, &CActorEntity::s_ClassDesc);

CBehaviorClassDesc CBoidFlockBehavior::s_FamilyDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("_SHA"),
    .defaultStartState = -1,
    .parent = &CActorBehavior::s_ClassDesc,
    .entityClass = &CBoidFlockEntity::s_ClassDesc,
};

CBehaviorClassDesc CBoidFlockPathBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("SHPA"),
    .defaultStartState = 0,
    .parent = &CBoidFlockBehavior::s_FamilyDesc,
    .entityClass = &CBoidFlockEntity::s_ClassDesc,
    .stateCount = 3,
    .size = sizeof(CBoidFlockPathBehavior),
    .factory = &ConstructIn<CBehavior, CBoidFlockPathBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kPathStates,
};

void RegisterBoidFlockClasses() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterEntityClass(CBoidFlockEntity::s_ClassDesc);
    RegisterBehaviorClass(CBoidFlockBehavior::s_FamilyDesc);
    RegisterBehaviorClass(CBoidFlockPathBehavior::s_ClassDesc);
}

// ---- CBoidFlockEntity -------------------------------------------------------------------------------

CBoidFlockEntity::~CBoidFlockEntity() = default;

void CBoidFlockEntity::Load(CResourceBank* owner, const oxXMBNode& node) {
    CActorEntity::Load(owner, node);
    // Only the id is kept at this point; Init does the lookup.
    ShaderZPlaneId = ReadPropertyU64(node, "ShaderZPlane");
    BoidConfig.Read(node.GetChildByName("BoidConfig"));
}

void CBoidFlockEntity::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CActorEntity::Init();
    ShaderZPlane = nullptr;
    Flock = nullptr;
    // An id of 0 means that no plane was asked for. That is no error: the entity merely never
    // spawns a flock.
    if (!ShaderZPlaneId) return;
    CEntity* found = BehaviorWorld().FindEntity(bank, ShaderZPlaneId);
    // The cast gives null both for a missing entity and for one of another class; found is kept
    // apart so that the message can tell the two cases from each other.
    ShaderZPlane = dynamic_cast<CShaderZSystem*>(found);
    if (!ShaderZPlane)
        ObjectLog().Error("Boids %s: its ShaderZ plane %016llx is %s\n", name,
                          static_cast<unsigned long long>(ShaderZPlaneId),
                          found ? "not a ShaderZ swarm" : "not in its bank");
}

void CBoidFlockEntity::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Released while the plane is known, so that its swarm slot does not outlive the flock.
    ReleaseFlock();
    ShaderZPlane = nullptr;
    CActorEntity::Term();
}

void CBoidFlockEntity::Reset() {
    ZORVA_ASSERT_MAIN_THREAD();
    CEntity::Reset();
    // The plane pointer survives a Reset, so joining list 3 again can spawn a new flock.
    ReleaseFlock();
}

void CBoidFlockEntity::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The centre is taken over before the base class runs, so that CActorEntity::Manage works with
    // the new place.
    if (Flock) SetPosition(Flock->centre, true);
    CActorEntity::Manage();
}

bool CBoidFlockEntity::JoinList(uint32_t k) {
    if (!CActorEntity::JoinList(k)) return false;
    if (k == kFlockList) SpawnFlock();
    return true;
}

bool CBoidFlockEntity::LeaveList(uint32_t k) {
    return DestroyFlockOnList(k);
}

bool CBoidFlockEntity::DestroyFlockOnList(uint32_t k) {
    // The qualified call matters: LeaveList is virtual and forwards to this method, so an
    // unqualified one would recurse without end. A refused leave keeps the flock.
    if (!CActorEntity::LeaveList(k)) return false;
    if (k == kFlockList) ReleaseFlock();
    return true;
}

void CBoidFlockEntity::ReportGameEnd() const {
    const Vec4& p = worldMatrix.r[3];
    ObjectLog().Message("Boids %s: at (%.2f, %.2f, %.2f) at game end\n", name, double(p.x), double(p.y),
                        double(p.z));
}

void CBoidFlockEntity::SpawnFlock() {
    // An existing flock makes a second call do nothing, which keeps the entity to one swarm at a
    // time.
    if (Flock || !ShaderZPlane) return;
    CShaderZElement* element = ShaderZPlane->PlaneElement();
    CShaderZSwarmManager* swarms = element ? element->SwarmManager() : nullptr;
    if (!swarms) return;
    Flock = swarms->SpawnShaderZSwarm(worldMatrix.r[3], 0, element, kBoidTarget, -1.0f, 1.0f);
}

// Can be called repeatedly, as Reset, Term and leaving the list may follow one another. The
// pointer is cleared even when no swarm manager can be reached, so Manage and Step never use it
// afterwards.
void CBoidFlockEntity::ReleaseFlock() {
    if (!Flock) return;
    CShaderZElement* element = ShaderZPlane ? ShaderZPlane->PlaneElement() : nullptr;
    if (CShaderZSwarmManager* swarms = element ? element->SwarmManager() : nullptr)
        swarms->ReleaseSwarm(Flock);
    Flock = nullptr;
}

// ---- CBoidFlockPathBehavior -------------------------------------------------------------------------

void CBoidFlockPathBehavior::Load(CResourceBank* owner, const oxXMBNode& node) {
    CActorBehavior::Load(owner, node);
    motion.ReadProperties(node.GetChildByName("Path"));
}

void CBoidFlockPathBehavior::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CActorBehavior::Init();
    motion.Resolve(owner ? owner->bank : nullptr);
    // A path id of 0 is a legitimate absence; only a path that was named and not found is
    // reported.
    if (motion.path.id && !motion.path.object)
        ObjectLog().Error("Boids path %s: path %016llx is not in its owner's bank\n", name,
                          static_cast<unsigned long long>(motion.path.id));
}

void CBoidFlockPathBehavior::Reset() {
    ZORVA_ASSERT_MAIN_THREAD();
    CActorBehavior::Reset();
    previousValue = 0.0f;
    motion.Restart();
}

void CBoidFlockPathBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    ZORVA_ASSERT_MAIN_THREAD();
    CActorBehavior::Begin(previous, startState, arguments);
    speed = 0.0f;
}

void CBoidFlockPathBehavior::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CActorBehavior::Manage();
    Step(GameFrameTime());
}

void CBoidFlockPathBehavior::Step(float dt) {
    if (!owner) return;
    auto* flockOwner = dynamic_cast<CBoidFlockEntity*>(owner);
    // Stays null for an owner of another class or one without a flock. The states still run then
    // and the path still advances; just the steering is not written.
    CShaderZSwarm* flock = flockOwner ? flockOwner->Flock : nullptr;
    const Vec4 origin = owner->worldMatrix.r[3];
    switch (state) {
        case kReach: {
            float length = 0.0f;
            const Vec4 d = Direction(Vec4Sub(motion.GetCurrentPosition(), origin), length);
            if (flock) flock->steering = Vec4Scale(d, kReachSpeed);
            // Arrival means that this frame's travel exceeds the distance left. With dt 0.02 the
            // travel is 0.2 units, so a distance of 0.15 ends the state and 0.25 does not. With dt
            // 0 it cannot end. Following starts with the next Step.
            if (kReachSpeed * dt > length) SetState(motion.IsFinished() ? kDone : kFollow);
            break;
        }
        case kFollow: {
            // Has to be read before Advance, which moves the current point; the speed comes from
            // the difference of the two.
            const Vec4 before = motion.GetCurrentPosition();
            previousValue = motion.currentValue;
            motion.Advance(dt);
            const Vec4 after = motion.GetCurrentPosition();
            // At a clamped path's end the flock keeps the steering it had.
            if (motion.IsFinished()) break;
            // No time passed: no speed can be measured, the last one holds.
            if (dt > 0.0f) {
                // A point that moved 0.5 units in 0.02 seconds gives a speed of 25 units a second.
                const Vec4 step = Vec4Sub(after, before);
                speed = std::sqrt(Vec4Dot(step, step)) / dt;
            }
            float length = 0.0f;
            // The speed is the path point's, but the direction runs from the flock to that point,
            // so a flock that has drifted off is drawn back to the path.
            if (flock) flock->steering = Vec4Scale(Direction(Vec4Sub(after, origin), length), speed);
            break;
        }
        default:
            break;
    }
}
