/*
 * Joins a slave actor's body to a master actor's body, or to the world, with a joint described in
 * data. The bank's type table creates the record, Load reads the ids and the joint and makes the
 * controller, Bind turns the ids into actors, and Attach finds their bodies and starts the
 * controller. Detach undoes Attach, and the destructor goes through it before the controller is
 * deleted. While attached, the controller decides at each update whether a ragdoll end is active
 * enough for the joint to work.
 */
#include "game/characters/body/constraints/external_constraint.h"

#include <memory>
#include <new>

#include "engine/platform/oxlib.h"
#include "engine/platform/xmb/vector_readers.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_host.h"
#include "game/physics/manager/physics_manager.h"
#include "game/resources/banks/finders.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/banks/type_table.h"

namespace {

// An entity id kept as the first value of its node: an array's first element or the value itself.
uint64_t FirstEntityId(const oxXMBNode& node, const char* key) {
    const oxXMBNode child = node.GetChildByName(key);
    // An empty array reads as 0, the same as no actor.
    if (child.IsArray()) return child.GetArraySize() > 0 ? child.GetArrayItem(0).GetUInt64() : 0;
    return ReadPropertyU64(node, key);
}

// A missing key gives the point (0, 0, 0, 1), so a joint with absent points sits at the origin.
Vec4 ReadPoint(const oxXMBNode& then, const char* key) {
    float v[4] = {0, 0, 0, 1};
    const oxXMBNode child = then.GetChildByName(key);
    if (child.HasValue()) ReadXmbVector4(child, v);
    return {v[0], v[1], v[2], v[3]};
}

float ReadDegrees(const oxXMBNode& then, const char* key) {
    return XmbReadFloat(then, key, 0.0f) * CExternalConstraint::kDegreesToRadians;
}

// The actor an entity id names, null for 0, an unknown id or an entity that is no actor.
CActorEntity* ResolveActor(CResourceBank* bank, uint64_t id) {
    auto* entity = static_cast<CEntity*>(FindEntity(bank, id));
    // The kind bit has to be tested before the downcast, because static_cast checks nothing and an
    // entity of another kind would be used as an actor.
    if (!entity || !(entity->KindMask() & kEntityKindActor)) return nullptr;
    return static_cast<CActorEntity*>(entity);
}

// An end that does not implement IRagdollActivity counts as active, so it can never switch the
// constraint off.
bool RagdollActive(const oxPhysControllerPureDyn* end) {
    const auto* activity = dynamic_cast<const IRagdollActivity*>(end);
    return !activity || activity->IsRagdollActive();
}

class CExternalConstraintTable final : public CResourceTypeTable {
  public:
    using CResourceTypeTable::CResourceTypeTable;
    CResource* Create(CResourceBank* bank, const oxXMBNode&, int32_t) override {
        return CExternalConstraint::Create(bank);
    }
    // The record lives in the bank's arena, which gives the memory back with the bank.
    void DestroyObject(CResource* object) override {
        // Runs the destructor alone; a delete would hand arena memory to the heap.
        std::destroy_at(static_cast<CExternalConstraint*>(object));
    }
};

std::unique_ptr<CResourceTypeTable> MakeExternalConstraintTable(const char* name) {
    return std::make_unique<CExternalConstraintTable>(name);
}

}  // namespace

// ---- Controller ---------------------------------------------------------------------------------------

void CExternalConstraintController::RefreshEnabled() {
    const CExternalConstraint* c = owner_;
    // An end only counts when it is there: a world anchor has no master end to wait for.
    const bool masterOff =
        c && c->masterUseRagdoll && c->description.master && !RagdollActive(c->description.master);
    const bool slaveOff =
        c && c->slaveUseRagdoll && c->description.slave && !RagdollActive(c->description.slave);
    enabled = (masterOff || slaveOff) ? 0 : 1;
}

// When disabled, the call goes straight to oxPhysController's Update, bypassing the external
// constraint's own step while still running the common one.
void CExternalConstraintController::Update(uint32_t phase, const oxPhysStepInfo& step, uint32_t extra) {
    RefreshEnabled();
    if (enabled)
        oxPhysControllerExternalConstraint::Update(phase, step, extra);
    else
        oxPhysController::Update(phase, step, extra);
}

// ---- Resource -----------------------------------------------------------------------------------------

CResource* CExternalConstraint::Create(CResourceBank* bank) {
    void* memory = bank ? bank->ArenaAlloc(sizeof(CExternalConstraint)) : nullptr;
    return memory ? new (memory) CExternalConstraint : nullptr;
}

// The record's memory belongs to the arena, but its controller comes from new, so it must be
// deleted here.
CExternalConstraint::~CExternalConstraint() {
    Clear();
}

void CExternalConstraint::Load(CResourceBank* owner, const oxXMBNode& node) {
    ReadNameAndHash(owner, node);
    masterActorId = FirstEntityId(node, "MasterActor");
    linkVolume = ReadPropertyU64(node, "LinkVolume");
    masterUseRagdoll = ReadPropertyBool(node, "MasterUseRagdollComponent", 0) ? 1 : 0;
    slaveActorId = FirstEntityId(node, "SlaveActor");
    slaveBody = ReadPropertyU64(node, "SlaveBody");
    slaveUseRagdoll = ReadPropertyBool(node, "SlaveUseRagdollComponent", 0) ? 1 : 0;
    ReadConstraint(node.GetChildByName("Constraint"));
    // A repeated Load keeps the existing controller, which would otherwise leak.
    if (!controller) controller = new CExternalConstraintController(this);
}

// "if" holds the joint type and "then" the keys for that type, while "Resistance" and "Breakable"
// sit beside them and apply to every type.
void CExternalConstraint::ReadConstraint(const oxXMBNode& block) {
    oxPhysJointDesc& joint = description.constraint;
    joint.breakThreshold = XmbReadFloat(block, "Resistance", kNoResistance);
    if (XmbReadInt(block, "Breakable", 0) != 0) joint.flags |= oxPhysJointDesc::kFlagBreakable;
    descriptionId = HashString(name);
    constraintType = static_cast<int32_t>(XmbReadFirstIntDefault(block.GetChildByName("if"), 0));
    const oxXMBNode then = block.GetChildByName("then");
    // Friction is read only by the cases that call these, with 0.5 for a missing key; the other
    // types keep the joint's own values.
    auto linear = [&] { joint.linearFriction = XmbReadFloat(then, "FrictionLin", 0.5f); };
    auto angular = [&] { joint.angularFriction = XmbReadFloat(then, "FrictionAng", 0.5f); };
    // Both points are read whatever the type; types 0 and 4 ignore them.
    const Vec4 origin = ReadPoint(then, "ButeeOriginePos");
    const Vec4 end = ReadPoint(then, "ButeeFinPos");
    switch (constraintType) {
        case 0:
            joint.SetFixed();
            break;
        case 1:
            linear();
            joint.SetSlider(origin, end);
            break;
        case 2:
            angular();
            // A hinge takes a point and a direction, whereas the slider and cylindrical joints
            // take two points. Origin (1, 0, 0) and end (1, 2, 0) give the axis (0, 2, 0), which
            // is not normalised here.
            joint.SetHinge(origin, Vec4SubXYZ(end, origin), ReadDegrees(then, "min"),
                           ReadDegrees(then, "max"));
            break;
        case 3:
            linear();
            angular();
            joint.SetCylindrical(origin, end, ReadDegrees(then, "min"), ReadDegrees(then, "max"));
            break;
        case 4:
            angular();
            joint.SetBall(ReadPoint(then, "RotulePos"));
            break;
        case 5:
            // A hinge without limits: the library makes it free about its axis.
            angular();
            joint.SetHinge(origin, Vec4SubXYZ(end, origin), -kPhysJointNoLimit, kPhysJointNoLimit);
            break;
        case 6:
            linear();
            angular();
            joint.SetCylindrical(origin, end, -kPhysJointNoLimit, kPhysJointNoLimit);
            break;
        case 7: {
            angular();
            const Vec4 pivot = ReadPoint(then, "RotulePos");
            // The cone's axis runs from the pivot to the end point; the origin point plays no
            // part.
            joint.SetCone(pivot, Vec4SubXYZ(end, pivot));
            break;
        }
        case 8: {
            angular();
            const Vec4 plane = ReadPoint(then, "PlanSupPos");
            // Both directions start at the origin point. The five angles are plain floats told
            // apart by position, so swapping two would still compile.
            joint.SetRagdoll(origin, Vec4SubXYZ(end, origin), Vec4SubXYZ(plane, origin),
                             ReadDegrees(then, "min"), ReadDegrees(then, "max"),
                             ReadDegrees(then, "angleCone"), ReadDegrees(then, "minTwist"),
                             ReadDegrees(then, "maxTwist"));
            break;
        }
        default:
            // Any other type leaves the joint as constructed: no constraint is ever made.
            ObjectLog().Error("External constraint %s: unknown type %d\n", name, constraintType);
            break;
    }
}

void CExternalConstraint::Clear() {
    // Must come before the delete: an attached controller is still registered with the physics
    // manager, which would be left with a dangling reference.
    Detach();
    delete controller;
    // The null lets Clear run again, as it does when the destructor follows an explicit call.
    controller = nullptr;
}

void CExternalConstraint::Bind() {
    masterActor = ResolveActor(bank, masterActorId);
    slaveActor = ResolveActor(bank, slaveActorId);
    // An id that names no actor reads as none: a lost master joins the slave to the world.
    if (masterActorId && !masterActor)
        ObjectLog().Error("External constraint %s: master actor %llx not found\n", name,
                          static_cast<unsigned long long>(masterActorId));
    if (!slaveActor)
        ObjectLog().Error("External constraint %s: slave actor %llx not found, nothing to hold\n", name,
                          static_cast<unsigned long long>(slaveActorId));
}

// With slaveActor null, Attach returns at once until Bind has run again.
void CExternalConstraint::Unbind() {
    masterActor = nullptr;
    slaveActor = nullptr;
}

// Returns null when there is no body, when an actor's own body is not of the rigid kind, or when
// the controller is no oxPhysControllerPureDyn. The rigid test is skipped for a ragdoll body.
oxPhysControllerPureDyn* ExternalConstraintEnd(CActorEntity& actor, bool useRagdoll) {
    oxPhysController* body = useRagdoll ? actor.GetRagdollBody() : actor.body;
    if (!body || (!useRagdoll && !body->IsType(kPhysKindRigid))) return nullptr;
    return dynamic_cast<oxPhysControllerPureDyn*>(body);
}

void CExternalConstraint::Attach() {
    if (!controller || !slaveActor) return;
    // Attaching again starts from a clean detach, so the controller is not registered twice.
    if (attached_) Detach();
    oxPhysControllerPureDyn* masterEnd = nullptr;
    if (!masterActor)
        worldAnchor = 1;
    else
        masterEnd = ExternalConstraintEnd(*masterActor, masterUseRagdoll != 0);
    oxPhysControllerPureDyn* slaveEnd = ExternalConstraintEnd(*slaveActor, slaveUseRagdoll != 0);
    if (!slaveEnd || (!worldAnchor && !masterEnd)) {
        // masterActor can be read here: with a slave end present, this branch needs worldAnchor to
        // be 0, and that rules out a null master.
        ObjectLog().Error("External constraint %s: %s has no body to hold, not attached\n", name,
                          slaveEnd ? masterActor->name : slaveActor->name);
        return;
    }
    description.master = worldAnchor ? nullptr : masterEnd;
    description.masterHash = linkVolume;
    description.slave = slaveEnd;
    description.slaveHash = slaveBody;
    // These lookups serve to name a missing body in the log; Init receives the description, not
    // the pointers.
    const kit::Body* master = worldAnchor ? nullptr : masterEnd->BodyOf(linkVolume);
    const kit::Body* slave = slaveEnd->BodyOf(slaveBody);
    if (!slave || (!worldAnchor && !master)) {
        ObjectLog().Error("External constraint %s: no body %llx on %s, not attached\n", name,
                          static_cast<unsigned long long>(slave ? linkVolume : slaveBody),
                          slave ? masterActor->name : slaveActor->name);
        return;
    }
    if (!controller->Init(&description)) {
        ObjectLog().Error("External constraint %s: its bodies take no more listeners, not attached\n", name);
        // Init may fail partway, so the controller is detached here; it is not registered yet, and
        // CExternalConstraint::Detach would do nothing while attached_ is false.
        controller->Detach();
        return;
    }
    g_PhysicsManager.RegisterObject(*controller);
    // Restarted with the default parameters: back in the world the manager's controllers live in.
    controller->flags &= ~kPhysOutOfWorld;
    // The membership test prevents a second add. Without a manager world, the flag is still
    // cleared but nothing is added.
    if (kit::World* world = oxPhysController::ManagerWorld())
        if (!controller->IsInWorld(world)) controller->AddToWorld(world);
    // Set only after every step has succeeded, since Detach relies on it to know there is
    // something to undo.
    attached_ = true;
    if (worldAnchor)
        ObjectLog().Message("External constraint %s: attached to the world\n", name);
    else
        ObjectLog().Message("External constraint %s: attached to %s\n", name, masterActor->name);
}

void CExternalConstraint::Detach() {
    if (!controller || !attached_) return;
    attached_ = false;
    // If the flag is already set, the controller has been taken out of the world and only the
    // registration and the ends remain to be released.
    if (!(controller->flags & kPhysOutOfWorld)) {
        controller->flags |= kPhysOutOfWorld;
        if (kit::World* world = oxPhysController::ManagerWorld())
            if (controller->IsInWorld(world)) controller->RemoveFromWorld(world);
    }
    g_PhysicsManager.UnregisterObject(*controller);
    controller->Detach();
}

// Registration, world membership and attached_ stay as they are. Setting enabled to 1 lasts until
// the next Update, where RefreshEnabled decides again.
void CExternalConstraint::Restart() {
    if (!controller) return;
    controller->enabled = 1;
    controller->ReleaseKitConstraint();
    controller->ClearBroken();
}

void InstallExternalConstraintBankType() {
    RegisterTypeTableMaker("ExternalConstraint", MakeExternalConstraintTable);
}

void RemoveExternalConstraintBankType() {
    // The name must match the one used at installation.
    RegisterTypeTableMaker("ExternalConstraint", nullptr);
}
