#include <cmath>

#include "compat/physics/world_internal.h"

namespace kit {
namespace {

// A rigid distance between two points of two bodies, free in every other way.
class StiffSpringConstraint : public btTypedConstraint {
  public:
    StiffSpringConstraint(btRigidBody& a, btRigidBody& b, const btVector3& pivotA, const btVector3& pivotB,
                          btScalar length)
        : btTypedConstraint(D6_CONSTRAINT_TYPE, a, b), pivotA_(pivotA), pivotB_(pivotB), length_(length) {}

    void getInfo1(btConstraintInfo1* info) override {
        info->m_numConstraintRows = 1;
        info->nub = 5;
    }

    void getInfo2(btConstraintInfo2* info) override {
        const btTransform& ta = m_rbA.getCenterOfMassTransform();
        const btTransform& tb = m_rbB.getCenterOfMassTransform();
        const btVector3 pa = ta * pivotA_;
        const btVector3 pb = tb * pivotB_;
        btVector3 d = pa - pb;
        const btScalar distance = d.length();
        const btVector3 n = distance > SIMD_EPSILON ? d / distance : btVector3(0, 1, 0);
        const btVector3 ra = pa - ta.getOrigin();
        const btVector3 rb = pb - tb.getOrigin();
        const btVector3 aa = ra.cross(n);
        const btVector3 ab = rb.cross(n);
        for (int i = 0; i < 3; ++i) {
            info->m_J1linearAxis[i] = n[i];
            info->m_J1angularAxis[i] = aa[i];
            if (info->m_J2linearAxis) info->m_J2linearAxis[i] = -n[i];
            info->m_J2angularAxis[i] = -ab[i];
        }
        info->m_constraintError[0] = info->fps * info->erp * (length_ - distance);
    }

    void setParam(int, btScalar, int) override {}
    btScalar getParam(int, int) const override { return 0; }

  private:
    btVector3 pivotA_, pivotB_;
    btScalar length_;
};

// The library needs a body on both sides: a missing one is a fixed body of the constraint's own.
btRigidBody* RigidOf(Body* body, btRigidBody*& own) {
    if (body) return body->impl()->body;
    if (!own) {
        own = new btRigidBody(0, nullptr, nullptr);
    }
    return own;
}

}  // namespace

Constraint::Constraint(ConstraintType type, Body* a, Body* b) : type_(type), bodyA_(a), bodyB_(b) {
    impl_ = new Impl;
    if (a) a->AddReference();
    if (b) b->AddReference();
}

Constraint::~Constraint() {
    delete impl_->constraint;
    delete impl_->ownFixed;
    delete impl_;
    if (bodyA_) bodyA_->RemoveReference();
    if (bodyB_) bodyB_->RemoveReference();
}

Constraint* Constraint::CreateBallAndSocket(Body* a, Body* b, const Vector4& pivot) {
    if (!a && !b) return nullptr;
    InstallMemoryHook();
    auto* c = new Constraint(ConstraintType::kBallAndSocket, a, b);
    btRigidBody* ra = RigidOf(a, c->impl_->ownFixed);
    btRigidBody* rb = RigidOf(b, c->impl_->ownFixed);
    const btVector3 p = ToBt(pivot);
    c->impl_->constraint = new btPoint2PointConstraint(*ra, *rb, ra->getCenterOfMassTransform().inverse() * p,
                                                       rb->getCenterOfMassTransform().inverse() * p);
    return c;
}

Constraint* Constraint::CreateStiffSpring(Body* a, Body* b, const Vector4& pivotA, const Vector4& pivotB) {
    if (!a && !b) return nullptr;
    InstallMemoryHook();
    auto* c = new Constraint(ConstraintType::kStiffSpring, a, b);
    btRigidBody* ra = RigidOf(a, c->impl_->ownFixed);
    btRigidBody* rb = RigidOf(b, c->impl_->ownFixed);
    const btVector3 pa = ToBt(pivotA), pb = ToBt(pivotB);
    c->impl_->constraint =
        new StiffSpringConstraint(*ra, *rb, ra->getCenterOfMassTransform().inverse() * pa,
                                  rb->getCenterOfMassTransform().inverse() * pb, (pa - pb).length());
    return c;
}

Constraint* Constraint::CreateFixed(Body* a, Body* b, const Transform& frame) {
    if (!a && !b) return nullptr;
    InstallMemoryHook();
    auto* c = new Constraint(ConstraintType::kFixed, a, b);
    btRigidBody* ra = RigidOf(a, c->impl_->ownFixed);
    btRigidBody* rb = RigidOf(b, c->impl_->ownFixed);
    const btTransform f = ToBt(frame);
    c->impl_->constraint = new btFixedConstraint(*ra, *rb, ra->getCenterOfMassTransform().inverse() * f,
                                                 rb->getCenterOfMassTransform().inverse() * f);
    return c;
}

void Constraint::MakeBreakable(float threshold, bool removeWhenBroken, uint32_t systemIndex) {
    breakable_ = true;
    threshold_ = threshold;
    removeWhenBroken_ = removeWhenBroken;
    systemIndex_ = systemIndex;
    impl_->constraint->setJointFeedback(&impl_->feedback);
    impl_->constraint->enableFeedback(true);
}

void Constraint::SetBroken(bool broken) {
    if (broken == broken_) return;
    broken_ = broken;
    btDiscreteDynamicsWorld* dyn = world_ ? world_->impl()->world : nullptr;
    if (broken) {
        impl_->constraint->setEnabled(false);
        if (removeWhenBroken_ && dyn && impl_->inBulletWorld) {
            dyn->removeConstraint(impl_->constraint);
            impl_->inBulletWorld = false;
        }
        if (world_) world_->broken_.push_back(this);
    } else {
        impl_->constraint->setEnabled(true);
        if (dyn && !impl_->inBulletWorld) {
            dyn->addConstraint(impl_->constraint, true);
            impl_->inBulletWorld = true;
        }
        if (world_) RemoveItem(world_->broken_, this);
    }
    if (bodyA_) bodyA_->Activate();
    if (bodyB_) bodyB_->Activate();
}

void World::AddConstraint(Constraint* constraint) {
    if (!constraint || constraint->world_) return;
    constraint->AddReference();
    constraint->world_ = this;
    constraints_.push_back(constraint);
    if (constraint->broken_) {
        broken_.push_back(constraint);
        if (constraint->removeWhenBroken_) return;
    }
    impl_->world->addConstraint(constraint->impl_->constraint, true);
    constraint->impl_->inBulletWorld = true;
}

void World::RemoveConstraint(Constraint* constraint) {
    if (!constraint || constraint->world_ != this) return;
    if (constraint->impl_->inBulletWorld) impl_->world->removeConstraint(constraint->impl_->constraint);
    constraint->impl_->inBulletWorld = false;
    RemoveItem(constraints_, constraint);
    RemoveItem(broken_, constraint);
    constraint->world_ = nullptr;
    constraint->RemoveReference();
}

}  // namespace kit
