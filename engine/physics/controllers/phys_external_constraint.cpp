#include "engine/physics/controllers/phys_external_constraint.h"

#include "engine/physics/kit/kit_convert.h"

namespace {

Mat44 BodyFrame(const kit::Body* body) {
    return body ? PhysFromKit(body->GetTransform()) : kMat44Identity;
}

}  // namespace

// ---- Listener
// ----------------------------------------------------------------------------------------------

void oxPhysControllerExternalConstraint::oxPhysControllerExternalConstraintListener::ConstraintBroken(
    const kit::BreakEvent& event) {
    if (!owner) return;
    owner->flags_ |= kBroken;
    oxPhysConstraintBreakInfo record{owner, event.constraint, event.impulse, event.systemIndex};
    if (IsDeferring()) {
        Append(kPhysEventConstraintBroken, record);
    } else {
        owner->DispatchBreakEvent(kPhysEventConstraintBroken, &record);
    }
}

void oxPhysControllerExternalConstraint::oxPhysControllerExternalConstraintListener::OnControllerEvent(
    oxPhysController* controller, uint32_t event) {
    if (!owner || !owner->desc_ || event != kPhysControllerEventDestroyed) return;
    if (controller == owner->desc_->master) owner->flags_ |= kMasterGone;
    if (controller == owner->desc_->slave) owner->flags_ |= kSlaveGone;
}

// ---- Controller
// --------------------------------------------------------------------------------------------

oxPhysControllerExternalConstraint::oxPhysControllerExternalConstraint() {
    listener_.owner = this;
}

oxPhysControllerExternalConstraint::~oxPhysControllerExternalConstraint() {
    Detach();
    listener_.owner = nullptr;
}

bool oxPhysControllerExternalConstraint::Init(const oxPhysExternalConstraintDesc* desc) {
    desc_ = desc;
    flags_ = 0;
    listener_.owner = this;
    if (!desc) return false;
    bool listening = desc->slave != nullptr;
    for (oxPhysControllerPureDyn* c : {desc->master, desc->slave})
        if (c && !c->AddStateListener(&listener_)) listening = false;
    return listening;
}

void oxPhysControllerExternalConstraint::Detach() {
    if (desc_) {
        // A controller that went is not touched again.
        if (desc_->master && !(flags_ & kMasterGone)) desc_->master->RemoveStateListener(&listener_);
        if (desc_->slave && !(flags_ & kSlaveGone)) desc_->slave->RemoveStateListener(&listener_);
    }
    desc_ = nullptr;
    ReleaseKitConstraint();
}

void oxPhysControllerExternalConstraint::ReleaseKitConstraint() {
    if (!constraint_) return;
    if (kit::World* w = constraint_->GetWorld()) w->RemoveConstraint(constraint_);
    constraint_->SetBreakListener(nullptr);
    constraint_->RemoveReference();
    constraint_ = nullptr;
}

void oxPhysControllerExternalConstraint::FindBodies(kit::Body*& master, kit::Body*& slave) const {
    slave = desc_->slave->BodyOf(desc_->slaveHash);
    if (!desc_->master)
        master = nullptr;
    else
        master = desc_->masterIsParent ? desc_->master->rootBody : desc_->master->BodyOf(desc_->masterHash);
}

void oxPhysControllerExternalConstraint::EnsureConstraint() {
    if (constraint_ || (flags_ & kBroken) || !BothPresent()) return;
    kit::Body* master = nullptr;
    kit::Body* slave = nullptr;
    FindBodies(master, slave);
    if (WorldAnchored()) {
        // The slave body is joined to the world's fixed body, at the joint's world points.
        if (!slave || !slave->GetWorld()) return;
        constraint_ = desc_->constraint.CreateConstraint(slave, nullptr, slave->GetWorld());
    } else {
        if (!master || !slave || !master->GetWorld()) return;
        constraint_ = desc_->constraint.CreateConstraint(master, slave, master->GetWorld());
    }
    if (!constraint_) return;
    if (constraint_->IsBreakable()) constraint_->SetBreakListener(&listener_);
    if (!world_ && constraint_->GetWorld()) constraint_->GetWorld()->RemoveConstraint(constraint_);
}

void oxPhysControllerExternalConstraint::Rebuild() {
    kit::Body* master = nullptr;
    kit::Body* slave = nullptr;
    FindBodies(master, slave);
    // A world anchor joins the slave body (first) to the world (second).
    kit::Body* first = WorldAnchored() ? slave : master;
    kit::Body* second = WorldAnchored() ? nullptr : slave;
    // Made on these very bodies already: nothing was replaced since.
    if (!first || (!WorldAnchored() && !second) ||
        (first == constraint_->GetBodyA() && second == constraint_->GetBodyB()))
        return;
    if (kit::World* w = constraint_->GetWorld()) w->RemoveConstraint(constraint_);
    // The joint's points follow the master body from where it was at the last phase 1 to where its
    // replacement is now; the world's points stay where they are.
    const Mat44 frame =
        WorldAnchored() ? kMat44Identity : Mat44Mul(Mat44InverseRigid(firstFrame_), BodyFrame(master));
    const oxPhysJointDesc& joint = desc_->constraint;
    kit::Constraint* rebuilt = oxPhysBuildConstraint(first, second, joint.kind, joint.linearFriction,
                                                     joint.angularFriction, joint.params, frame, constraint_);
    constraint_->SetBreakListener(nullptr);
    constraint_->RemoveReference();
    constraint_ = rebuilt;
    if (!constraint_) return;
    if (constraint_->IsBreakable()) constraint_->SetBreakListener(&listener_);
    world_->AddConstraint(constraint_);
}

void oxPhysControllerExternalConstraint::Update(uint32_t phase, const oxPhysStepInfo& step, uint32_t extra) {
    if (phase == 0) EnsureConstraint();
    if (constraint_ && BothPresent()) {
        if (phase == 1) {
            secondFrame_ = BodyFrame(constraint_->GetBodyB());
            firstFrame_ = BodyFrame(constraint_->GetBodyA());
        } else if (phase == 2 && world_ && !(flags_ & kBroken)) {
            const bool masterReplaced = desc_->master && !desc_->masterIsParent &&
                                        (desc_->master->stateBits & kPhysStateBodiesReplaced);
            const bool slaveReplaced = (desc_->slave->stateBits & kPhysStateBodiesReplaced) != 0;
            if (masterReplaced || slaveReplaced) Rebuild();
        }
    }
    oxPhysController::Update(phase, step, extra);
}

void oxPhysControllerExternalConstraint::AddToWorld(kit::World* world) {
    if (BothPresent() && !(flags_ & kBroken) && constraint_ && !constraint_->GetWorld()) {
        const kit::Body* a = constraint_->GetBodyA();
        const kit::Body* b = constraint_->GetBodyB();
        if ((!a || a->GetWorld()) && (!b || b->GetWorld()) && world) world->AddConstraint(constraint_);
    }
    flags_ |= kInWorld;
    world_ = world;
}

void oxPhysControllerExternalConstraint::RemoveFromWorld(kit::World*) {
    if (constraint_)
        if (kit::World* w = constraint_->GetWorld()) w->RemoveConstraint(constraint_);
    flags_ &= ~kInWorld;
    world_ = nullptr;
}
