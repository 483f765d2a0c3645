/*
 * Builds and tears down the Ratz's sphere body, keeps its rope and wall flags, and turns hits and
 * custom messages into flags and behaviour changes. Init makes the body, adds the contact listener
 * and resets the motion; Manage then runs once a frame, and Term undoes the setup. OnMsgHit writes
 * the kick, weapon and last-hit fields and may push the running NPC behaviour into its projected
 * state. The onRope and onWall flags steer the situations raised, the locomotion feed and the
 * module chosen in GetModuleBehavior. The two placement records follow their own order: Read fills
 * the defaults and ids, then Bind looks the ids up in the behaviour's bank.
 */
#include "game/creatures/ratz/ratz.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/physics/data/phys_desc.h"
#include "engine/physics/kit/kit_convert.h"
#include "engine/physics/oxphys.h"
#include "engine/physics/queries/phys_query.h"
#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/ai/brains/ai_brains.h"
#include "game/ai/manager/ai_manager.h"
#include "game/creatures/ratz/ratz_death.h"
#include "game/creatures/ratz/ratz_ground_module.h"
#include "game/creatures/ratz/ratz_leap_bite.h"
#include "game/npc/behaviors/npc_standard_behavior.h"
#include "game/objects/behaviors/behavior.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"
#include "game/objects/shared_records.h"
#include "game/physics/manager/controller_registry.h"
#include "game/physics/manager/physics_manager.h"
#include "game/props/explosions/projectiles.h"
#include "game/resources/banks/finders.h"

CEntityClassDesc CRatz::s_ClassDesc =
    EntityClassDescOf<CRatz>(MakeClassCode("ARTZ"), &g_ActorManager, kEntityKindActor, &CNpc::s_ClassDesc);

// The hooks start unset and are tested before each call, so without an installer the matching
// effect is skipped. An unset s_FrameTime gives a time step of 0, which freezes the countdowns in
// Manage.
void (*CRatz::s_SetRopeCollision)(oxPhysController& ratzBody, bool enabled) = nullptr;
void (*CRatz::s_KeypadBitten)(CEntity& keypad, CRatz& ratz) = nullptr;
float (*CRatz::s_FrameTime)() = &GameFrameTime;
float (*CRatzRopePlacement::s_RopeLength)(CEntity& rope) = nullptr;

namespace {

// Used both as a speed, below which the body counts as not moving, and as the shortest vector
// length that UpdateLocomotionFeed will divide by.
constexpr float kEntityStill = 0.001f;
constexpr float kEntityRest = 0.01f;
// 60 degrees in radians, compared with the angle between a surface normal and world up.
constexpr float kEntityGroundCone = 1.0471976f;
constexpr float kLogPeriod = 0.5f;
constexpr float kDegrees = 0.0174533f;
bool s_LogRatz = false;

constexpr uint32_t Code(const char* text) {
    return MakeClassCode(text);
}

float EntityLength3(const Vec4& v) {
    return std::sqrt(Vec4DotXYZ(v, v));
}

// Flattened and normalised; the zero vector (within 1e-5) stays as it is.
Vec4 Flat(const Vec4& v) {
    Vec4 out{v.x, 0, v.z, 0};
    const float l = EntityLength3(out);
    if (l > 1e-5f) out = Vec4Scale(out, 1.0f / l);
    return out;
}

const char* PlaceName(int32_t place) {
    return place == 1 ? "rope" : place == 2 ? "wall" : "ground";
}

}  // namespace

void SetRatzLogging(bool on) {
    s_LogRatz = on;
    SetRatzLeapLogging(on);
    SetRatzDeathLogging(on);
}

CRatz::CRatz() {
    m_AiInfo.Reset();
    ResetAi();
    CNPCHumanAiBrain::InitializeMoveRecord(m_MoveRecord);
    CNPCHumanAiBrain::InitializeMoveRecord(m_SecondMoveRecord);
    forbidRange.minimum = 0;
    forbidRange.maximum = 1;
    forbidRange.value = 0;
    groundProbe.radius = kGroundProbeRadius;
}

// The two record pointers are set after m_AiActions.Reset() so that the agent ends up pointing at
// this Ratz's own arrays whatever the reset left there. Reset() sets them again after CNpc::Reset
// for the same reason.
void CRatz::ResetAi() {
    m_AiActions.Reset();
    m_AiActions.moveRecordSource = m_MoveRecord;
    m_AiActions.secondMoveRecordSource = m_SecondMoveRecord;
    m_Traversal.Reset();
    m_AiMovement.Reset();
}

void CRatz::TrackTarget(const CEntity* target) {
    // Once a frame: the list is handed over and emptied at each exchange.
    if (m_AiInfo.trackedCount == 0) m_AiInfo.TrackEntityOf(target);
}

// Undoes the join made in Manage in reverse order: detach, then unregister. The flag makes a
// second call harmless, which matters because both Term and the destructor call this.
void CRatz::LeaveAiWorld() {
    if (!m_InAiWorld) return;
    DetachAi();
    UnregisterAiInfo();
    m_InAiWorld = false;
}

CRatz::~CRatz() {
    LeaveAiWorld();
    ReleaseBody();
    groundProbe.ReleaseShape();
    bodyProbe.ReleaseShape();
}

void CRatz::Load(CResourceBank* owner, const oxXMBNode& node) {
    CNpc::Load(owner, node);
    // The live flags start false and the keys are kept apart. ResetMotion later applies the keys,
    // so each reset returns the Ratz to its loaded place.
    onRope = false;
    onRopeKey = ReadPropertyBool(node, "OnRope", 0) != 0;
    onWall = false;
    onWallKey = ReadPropertyBool(node, "OnWall", 0) != 0;
    digicodeId = ReadPropertyU64(node, "Digicode");
    spitGfxId = ReadPropertyU64(node, "SpitGFX");
    spitSfxId = ReadPropertyU64(node, "SpitSFX");
    blobSmokeGfxId = ReadPropertyU64(node, "BlobSmokeGFX");
    const oxXMBNode range = node.GetChildByName("Forbid_BloodSucking_OnHit_Duration");
    forbidRange = CRandomRange{};
    if (range.HasValue()) {
        forbidRange.minimum = XmbReadFloat(range, "MinValue", 0.0f);
        forbidRange.maximum = XmbReadFloat(range, "MaxValue", 1.0f);
    }
    forbidRange.value = 0;
    bloodSuckingSpeed = XmbReadFloat(node, "BloodSucking_Speed", 0.0f);
    minimumSuckDistance = XmbReadFloat(node, "Minimum_Target_Distance_To_Suck_Blood", 0.0f);
    raycastOnGround = ReadPropertyBool(node, "RaycastOnGround", 0) != 0;
    hotPointLinkCount = 0;
}

oxPhysController* CRatz::CreatePhysicsController(uint32_t kind) {
    if (kind == kPhysKindRigid) return new CRatzPhysController;
    return CNpc::CreatePhysicsController(kind);
}

// Makes the sphere body from the description's primitive and gives it to the entity base through
// SetBody. Returns false, leaving the Ratz without a body of its own, when a body already exists,
// the description or primitive is missing, or a creation step fails. ownsRatzBody_ is set last, so
// ReleaseBody acts only on a body that was completed here.
bool CRatz::MakeBody() {
    if (body || !physicsDesc) return false;
    oxPhysPrimitive* primitive = physicsDesc->primitive.record;
    if (!primitive) {
        g_oxPhys.Error("Ratz %s: its body primitive %016llx is not in its bank\n", name ? name : "?",
                       static_cast<unsigned long long>(physicsDesc->primitive.id));
        return false;
    }
    const float radius = primitive->radius;
    const float mass = primitive->mass;
    // Written as negated comparisons so that a NaN radius or mass is rejected along with zero and
    // negative values.
    if (!(radius > 0.0f) || !(mass > 0.0f)) {
        g_oxPhys.Error("Ratz %s: a body of radius %.2f and mass %.2f cannot be made\n", name ? name : "?",
                       double(radius), double(mass));
        return false;
    }
    auto* own = dynamic_cast<CRatzPhysController*>(CreatePhysicsController(kPhysKindRigid));
    if (!own) return false;
    kit::Shape* sphere = kit::CreateSphere(radius);
    const kit::MassProperties props = kit::ComputeSphereMassProperties(radius, mass);
    kit::BodyInfo info;
    info.shape = sphere;
    info.mass = mass;
    // Takes the diagonal of the sphere's inertia tensor, which is all a sphere needs about its
    // centre.
    info.inertia = {props.inertia[0].x, props.inertia[1].y, props.inertia[2].z, 0};
    info.motionType = kit::kMotionDynamic;
    info.transform = PhysToKit(worldMatrix);
    // Keeps the low five bits of the looked-up mode as the body's filter.
    info.filterInfo = static_cast<uint32_t>(LookupModeTable(1, false)) & 0x1F;
    kit::Body* rigid = kit::Body::Create(info);
    // Gives up the reference CreateSphere returned. Doing it before the null test releases it
    // whether or not the body was made.
    sphere->RemoveReference();
    if (!rigid) {
        delete own;
        return false;
    }
    rigid->SetProperty(kPhysPropertyController, 0);
    oxPhysAttachParams params;
    params.angularDamping = physicsDesc->angularDamping;
    params.linearDamping = physicsDesc->linearDamping;
    // The controller keeps no reference of its own: the Ratz holds the one Create gave until ReleaseBody.
    if (!own->AttachToBody(rigid, params)) {
        rigid->RemoveReference();
        delete own;
        return false;
    }
    bodyRadius = radius;
    own->ownerEntity = this;
    own->owner = this;
    g_PhysicsManager.RegisterObject(*own);
    own->managerFlags |= kPhysStateSyncOwner;
    SetBody(own);
    controller = own;
    ownsRatzBody_ = true;
    return true;
}

// Safe to call twice, as Term followed by the destructor does: the flag is cleared first and a
// second call returns at once. A body that this class did not make is left to the NPC base.
void CRatz::ReleaseBody() {
    if (!ownsRatzBody_) return;
    ownsRatzBody_ = false;
    CRatzPhysController* own = controller;
    controller = nullptr;
    // The entity's pointer is cleared only if it still refers to this controller, and before the
    // controller is deleted, so that no dangling body pointer remains.
    if (body == own) SetBody(nullptr);
    if (!own) return;
    g_PhysicsManager.UnregisterObject(*own);
    // Fetched before Detach, because the body is still needed afterwards to drop its reference.
    // The body leaves the world first, while the controller is still attached to it.
    kit::Body* rigid = own->rootBody;
    if (kit::World* world = rigid ? rigid->GetWorld() : nullptr) own->RemoveFromWorld(world);
    own->Detach();
    // The reference MakeBody kept.
    if (rigid) rigid->RemoveReference();
    delete own;
}

void CRatz::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The primitive must be resolved first, since MakeBody reads its record for the radius and
    // mass.
    if (physicsDesc) physicsDesc->ResolvePrimitive(bank);
    MakeBody();
    CNpc::Init();
    digicode = static_cast<CEntity*>(FindEntity(bank, digicodeId));
    // The listener is rebuilt in place, so each Init starts with a fresh one bound to this Ratz at
    // the same address. Its body is filled in below, once the controller is known.
    listenerStore_.~CRatzContactListener();
    new (&listenerStore_) CRatzContactListener(this, nullptr);
    listener = &listenerStore_;
    if (body && body->IsType(kPhysKindRigid)) {
        controller = dynamic_cast<CRatzPhysController*>(body);
        if (controller) {
            controller->SetTransform(worldMatrix);
            controller->owner = this;
            listener->body = controller;
            // The test keeps the listener from being added twice to the same controller.
            if (!controller->HasListener(listener)) static_cast<void>(controller->AddListener(listener));
        }
    }
    bodyProbe.type = oxPhysPrimitive::kSphere;
    // Needs MakeBody to have run, as that is where bodyRadius takes the primitive's radius; if no
    // body was made, the radius keeps its earlier value.
    bodyProbe.radius = bodyRadius;
    bodyProbe.CreateShape();
    groundProbe.type = oxPhysPrimitive::kSphere;
    groundProbe.radius = kGroundProbeRadius;
    // Runs after the body exists, because SetOnRope reaches the rope collision hook only with a
    // body.
    ResetMotion();
    loggedPlace_ = -1;
    logTimer_ = 0;
    ResetAi();
}

void CRatz::ClearRuntime() {
    groundProbe.ReleaseShape();
    CNpc::ClearRuntime();
}

void CRatz::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The listener has to come off while the controller is alive; ReleaseBody further down deletes
    // it.
    if (listener && controller && controller->HasListener(listener)) controller->RemoveListener(listener);
    listener = nullptr;
    bodyProbe.ReleaseShape();
    digicode = nullptr;
    g_ProjectileManager.RemoveOwner(this);
    LeaveAiWorld();
    ReleaseBody();
    CNpc::Term();
}

void CRatz::Reset() {
    ResetMotion();
    g_ProjectileManager.RemoveOwner(this);
    CNpc::Reset();
    m_AiActions.moveRecordSource = m_MoveRecord;
    m_AiActions.secondMoveRecordSource = m_SecondMoveRecord;
}

void CRatz::ResetMotion() {
    // Row 2 of the world matrix is the forward axis. Flattening it makes the Ratz want to move and
    // face along the horizontal part of its current heading.
    const Vec4 forward = Flat(worldMatrix.r[2]);
    wantedMoveDirection = forward;
    wantedFaceDirection = forward;
    wantedSpeed = 0;
    SetOnRope(onRopeKey);
    onWall = onWallKey;
    forbidCountdown = 0;
    kicked = 0;
    weaponStruck = 0;
    lastHitVector = {0, 0, 0, 0};
    lastHitPoint = {0, 0, 0, 1};
}

// Collision with the hero's rope is the inverse of the flag: getting on a rope passes false,
// leaving it passes true. An unchanged value returns early, so the hook runs on changes and not
// every frame.
void CRatz::SetOnRope(bool value) {
    if (value == onRope) return;
    onRope = value;
    if (s_SetRopeCollision && body) s_SetRopeCollision(*body, !value);
}

void CRatz::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (listener) listener->Flush();
    // A kick stays flagged only while the controller is in its cling mode; otherwise the flag is
    // dropped at the next frame. weaponStruck is not touched here.
    if (kicked && !(controller && controller->HasMode(CRatzPhysController::kModeCling))) kicked = 0;
    const float dt = s_FrameTime ? s_FrameTime() : 0.0f;
    // Clamped at 0: with 0.02 s left and a step of 0.033 s the countdown ends at 0 and not below
    // it.
    if (forbidCountdown > 0.0f) forbidCountdown = std::fmax(0.0f, forbidCountdown - dt);
    // The situations and the locomotion feed are written before CNpc::Manage, so they already
    // describe this frame when the base update runs.
    if (onRope) RaiseSituation(kConditionOnRope);
    if (onWall) RaiseSituation(kConditionOnWall);
    UpdateLocomotionFeed();
    // The AI world takes creatures once its manager runs.
    if (!m_InAiWorld && g_AiManager.GameSide() && definitionName[0]) {
        RegisterAiInfo();
        AttachAi();
        m_InAiWorld = true;
    }
    CNpc::Manage();
    if (s_LogRatz && controller) {
        // The rope wins if both flags are set. A line is written at once when the place changes,
        // otherwise each time the 0.5 s timer runs out.
        const int32_t place = onRope ? 1 : onWall ? 2 : 0;
        logTimer_ -= dt;
        if (place != loggedPlace_ || logTimer_ <= 0.0f) {
            loggedPlace_ = place;
            logTimer_ = kLogPeriod;
            Vec4 p, v;
            controller->GetPosition(p);
            controller->GetLinearVelocity(v);
            const Vec4 up = controller->WorldMatrix().r[1];
            ObjectLog().Message(
                "Ratz %s: %s, on ground %d, at (%.2f, %.2f, %.2f), up (%.2f, %.2f, %.2f), speed %.2f\n",
                name ? name : "?", PlaceName(place), IsOnGround() ? 1 : 0, double(p.x), double(p.y),
                double(p.z), double(up.x), double(up.y), double(up.z), double(Vec4LengthXYZW(v)));
        }
    }
}

void CRatz::UpdateLocomotionFeed() {
    // On a rope the wanted direction, facing and speed are left as they are, and the limit below
    // is not applied either.
    if (onRope) return;
    if (onWall && controller) {
        Vec4 v;
        controller->GetLinearVelocity(v);
        const Vec4 forward = controller->WorldMatrix().r[2];
        const float speed = Vec4LengthXYZW(v);
        // On a wall the request copies the body's real motion: a velocity of (0, 0.6, 0.8) gives
        // speed 1 and that same direction. When the body is nearly still, its forward axis is used
        // instead of dividing by a tiny speed.
        wantedMoveDirection = speed > kEntityStill ? Vec4Scale(v, 1.0f / speed) : forward;
        const float lf = Vec4LengthXYZW(forward);
        wantedFaceDirection = lf > kEntityStill ? Vec4Scale(forward, 1.0f / lf) : forward;
        wantedSpeed = speed;
    }
    // Off the wall the NPC's own behaviours (and, once the Ratz has an AI brain, its move output) write
    // the request; only the limit of the configuration in force applies here.
    const CNpcStandardBehavior* locomotion = NpcLocomotion(*this);
    // Without a locomotion behaviour or a configuration the limit is 0, so any positive wanted
    // speed is cut to 0.
    const float limit = locomotion && locomotion->Config() ? locomotion->BlendedMaxSpeed() : 0.0f;
    if (wantedSpeed > limit) wantedSpeed = limit;
}

int32_t CRatz::RatzLocomotionState() const {
    const CNpcStandardBehavior* locomotion = NpcLocomotion(*this);
    return locomotion && locomotion->Config() ? locomotion->state : -1;
}

// Returns 0 when nothing is hit, 2 when the surface is too steep and 1 for usable ground. The
// three output arguments are written only for 1, so callers must test the result before reading
// them.
int32_t CRatz::RatzProbe(const Vec4& from, const Vec4& to, Vec4& point, Vec4& normal, float& distance) {
    // A ray down the probe's length from above the body stands in for the sphere sweep: it finds the
    // surface under the body's centre.
    CPhysicsRay ray;
    ray.origin = {from.x, from.y, from.z, 1};
    const Vec4 d = Vec4SubXYZ(to, from);
    // The ray is longer than the probe by one body radius, since it starts at a point while the
    // sphere it replaces reaches a radius further.
    const float length = EntityLength3(d) + bodyRadius;
    if (!(length > 0.0f)) return 0;
    ray.direction = Vec4Scale(d, 1.0f / EntityLength3(d));
    ray.direction.w = 0;
    ray.length = length;
    ray.layer = kProbeLayer;
    const CPhysicsFlagFilter filter(1);
    CQueryResult hit;
    if (!ray.Cast(&hit, &filter) || !(hit.value < 1.0f)) return 0;
    // The clamp keeps acos from returning NaN when rounding takes the normal slightly past 1. A
    // normal.y of 0.6 is about 53 degrees and passes; 0.4 is about 66 degrees and gives 2.
    if (std::acos(std::fmin(1.0f, std::fmax(-1.0f, hit.normal.y))) >= kEntityGroundCone) return 2;
    point = hit.position;
    normal = hit.normal;
    // hit.value is a fraction of the ray, so the product is the distance from `from`; half the
    // probe's vertical drop is then taken off. With a drop of 0.4, a radius of 0.2 and a hit at
    // 0.5, this is 0.5 * 0.6 - 0.2 = 0.1.
    distance = hit.value * length - (from.y - to.y) * 0.5f;
    return 1;
}

bool CRatz::IsOnGround() const {
    if (!controller) return false;
    Vec4 v;
    controller->GetLinearVelocity(v);
    if (v.y > kEntityStill) return false;
    Vec4 p;
    controller->GetPosition(p);
    CPhysicsRay ray;
    ray.origin = {p.x, p.y, p.z, 1};
    ray.direction = {0, -1, 0, 0};
    // Measured from the body's centre. With a radius of 0.2 the ray is 0.31 long, so ground up to
    // 0.11 below the sphere's lowest point still counts.
    ray.length = 1.05f * bodyRadius + kGroundProbeRadius;
    ray.layer = kProbeLayer;
    const CPhysicsFlagFilter filter(1);
    CQueryResult hit;
    if (!ray.Cast(&hit, &filter) || !(hit.value < 1.0f)) return false;
    const float c = std::fmin(1.0f, std::fmax(-1.0f, hit.normal.y));
    return std::acos(c) < kEntityGroundCone;
}

int32_t CRatz::OnMsgHit(CEntity* sender, CMsgEntHit& hit) {
    // While the RTZD behaviour runs, a hit is answered with 1 and changes nothing, not even the
    // countdown.
    if (runningBehavior && runningBehavior->classDesc && runningBehavior->classDesc->code == Code("RTZD"))
        return 1;
    float lo = forbidRange.minimum, hi = forbidRange.maximum;
    // Bounds given in the wrong order are swapped, so the draw stays between them. The random
    // fraction covers 0 to 1 with both ends included: for a range of 1 to 3, a draw of 16383 gives
    // about 2 s. Every hit that gets here restarts the countdown with a new value.
    if (lo > hi) std::swap(lo, hi);
    const float value = lo + (hi - lo) * static_cast<float>(std::rand() % 32768) / 32767.0f;
    forbidRange.value = value;
    forbidCountdown = value;
    if (sender && sender->IsKindOf(Code("ACHR"))) {
        const auto* character = static_cast<const CCharacter*>(sender);
        if (character->IsSituationOn(23, 0.0f)) kicked = 1;
    }
    if (sender && sender->IsKindOf(Code("AOWP"))) weaponStruck = 1;
    if (!kicked && controller) {
        Vec4 v;
        controller->GetLinearVelocity(v);
        // Applies only to a body almost at rest that was not kicked. A weapon's blow asks for much
        // larger gains than another hit, and the request bit tells the controller to take up the
        // pair.
        if (Vec4LengthXYZW(v) < kEntityRest) {
            controller->pairA = weaponStruck ? CRatzPhysController::GainPair{1.0f, 0.5f}
                                             : CRatzPhysController::GainPair{0.01f, 0.01f};
            controller->request |= CRatzPhysController::kReqDampA;
        }
    }
    // A w of -1 marks an impulse or hit point as not supplied, and the previous one is then kept.
    // The stored push gets w 0, as it is a direction and not a position.
    if (hit.impulse.w != -1.0f) lastHitVector = {hit.impulse.x, hit.impulse.y, hit.impulse.z, 0.0f};
    if (hit.hitPoint.w != -1.0f) lastHitPoint = hit.hitPoint;
    const int32_t answer = CNpc::OnMsgHit(sender, hit);
    // A kick or a weapon's blow throws the Ratz: its NPC behaviour's projected state runs its projection.
    // A dead Ratz is not thrown: its death runs instead.
    if ((kicked || weaponStruck) && deathKind < 0) {
        CBehavior* behavior = GetRunningNpcBehavior();
        // Skipped when the behaviour is already in the projected state, so a second blow does not
        // set that state again.
        if (behavior && behavior->state != kProjectedState) behavior->SetState(kProjectedState);
    }
    return answer;
}

int32_t CRatz::OnMsgCustom(CEntity* sender, CMsgEntCustom& message) {
    (void)sender;
    const char* text = message.params.Name();
    // The name is tested for null before strcmp, and the bite is passed on only when the Ratz has
    // a keypad and a hook is installed. The answer is 0 in every case.
    if (digicode && text && std::strcmp(text, "RatzBiting") == 0 && s_KeypadBitten)
        s_KeypadBitten(*digicode, *this);
    return 0;
}

// Maps a generic NPC module code to the Ratz's own; codes it does not know come back unchanged.
// NPSD alone depends on context: after one of the rope group's behaviours it gives RTOR if the
// Ratz is still on the rope, after one of the wall group's RTOW if still on the wall, and RTSD
// otherwise. For example, RRSA with onRope already false gives RTSD.
uint32_t CRatz::GetModuleBehavior(uint32_t module, uint32_t current) const {
    if (module == Code("NPPR")) return Code("RTZP");
    if (module == Code("NPSS")) return Code("RTZS");
    if (module == Code("NPDI")) return Code("RTZD");
    if (module != Code("NPSD")) return module;
    if (current == Code("RRSA") || current == Code("RRBA") || current == Code("RGOR") ||
        current == Code("RRJA"))
        return onRope ? Code("RTOR") : Code("RTSD");
    if (current == Code("RWJA") || current == Code("RWRA") || current == Code("RWSA") ||
        current == Code("RGOW"))
        return onWall ? Code("RTOW") : Code("RTSD");
    return Code("RTSD");
}

// ---- Placements ----------------------------------------------------------------------------------------

void CRatzRopePlacement::Read(const oxXMBNode& node) {
    ropeId = ReadPropertyU64(node, "ParentRope");
    rope = nullptr;
    startRatio = ratio = XmbReadFloat(node, "RopeStartRatio", 0.5f);
    // -1 stands for an unknown length. Until Bind finds one, the ratio step and speed are those of
    // a rope of length 1.
    ropeLength = -1.0f;
    ratioPerCentimetre = 0.01f;
    startFacing = facing = heroSide = 1;
    ropePoint = second = {0, 0, 0, 0};
    ropeSpeed = XmbReadFloat(node, "OnRopeSpeed", 0.3f);
    ratioSpeed = ropeSpeed;
    spin = XmbReadFloat(node, "OnRopeSpin", 180.0f) * kDegrees;
    minPosition = XmbReadFloat(node, "MinRopePos", 0.0f);
    maxPosition = XmbReadFloat(node, "MaxRopePos", 1.0f);
    goalRatio = kRatzUnset;
    fallenId = ReadPropertyU64(node, "StateWhenFallen");
    fallen = nullptr;
}

// Call after Read, which supplies the ids and clears the pointers. If the rope, the length hook or
// a positive length is missing, it returns early and the values from Read stay in force.
void CRatzRopePlacement::Bind(CRatz* owner, CBehavior& behavior) {
    ratz = owner;
    CResourceBank* bank = behavior.bank;
    rope = static_cast<CEntity*>(FindEntity(bank, ropeId));
    fallen = fallenId ? static_cast<CBehavior*>(FindBehavior(bank, fallenId)) : nullptr;
    if (!rope || !s_RopeLength) return;
    const float length = s_RopeLength(*rope);
    if (!(length > 0.0f)) return;
    ropeLength = length;
    // Converts lengths to fractions of the rope: for a length of 5, one centimetre is 0.002 of it
    // and a speed of 0.3 becomes a ratio speed of 0.06.
    ratioPerCentimetre = 0.01f / length;
    ratioSpeed = ropeSpeed / length;
}

void CRatzWallPlacement::Read(const oxXMBNode& node) {
    wallId = ReadPropertyU64(node, "ParentWall");
    wall = nullptr;
    startPoint = point = {0, 0, 0, 0};
    // The start and the current coordinates both take the key's value, so the start remains
    // available after u and v move.
    startU = u = XmbReadFloat(node, "StartU", 0.5f);
    startV = v = XmbReadFloat(node, "StartV", 0.5f);
    maxSpeed = XmbReadFloat(node, "MaxSpeed", 1.5f);
    working[0] = working[1] = CRatzWall::kNoCoordinate;
    // Read in degrees and kept in radians: the default 30 becomes about 0.524.
    maxSpin = XmbReadFloat(node, "MaxSpin", 30.0f) * kDegrees;
    minU = XmbReadFloat(node, "MinU", 0.0f);
    minV = XmbReadFloat(node, "MinV", 0.0f);
    maxU = XmbReadFloat(node, "MaxU", 1.0f);
    maxV = XmbReadFloat(node, "MaxV", 1.0f);
    target = {0, 0, 0, 1};
    targetU = targetV = CRatzWall::kNoCoordinate;
    fallenId = ReadPropertyU64(node, "StateWhenFallen");
    fallen = nullptr;
}

void CRatzWallPlacement::Bind(CBehavior& behavior) {
    wall = static_cast<CRatzWall*>(FindRatzWall(behavior.bank, wallId));
    // An id of 0 means no fallen behaviour, so the bank is not searched.
    fallen = fallenId ? static_cast<CBehavior*>(FindBehavior(behavior.bank, fallenId)) : nullptr;
}

void RegisterRatzClasses(bool withEntity) {
    ZORVA_ASSERT_MAIN_THREAD();
    // With `withEntity` false only the ground module class is registered, leaving the ARTZ entity
    // class out.
    if (withEntity) RegisterEntityClass(CRatz::s_ClassDesc);
    RegisterRatzGroundModuleClass();
}
