/*
 * Wraps Bullet joints in reference-counted kit constraints. The factories take pivots and frames
 * in world space and store them relative to each body's centre of mass, with a fixed body standing
 * in for a missing one. World owns a reference to each constraint added to it, while
 * PlaceConstraint alone decides whether the joint is also in the Bullet world, tracked by
 * inBulletWorld. Rebind moves a joint to other bodies by rebuilding it at the same address, so it
 * must first leave the Bullet world and be placed again afterwards.
 */
#include <cmath>

#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>

#include "compat/physics/world_internal.h"

namespace kit {
namespace {

// A rigid distance between two points of two bodies, free in every other way.
class StiffSpringConstraint : public btTypedConstraint {
  public:
    // The library tag given here is also that of Bullet's own six-axis joint, so code that needs
    // the real class must go by the kit's ConstraintType and not by the tag.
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
        // When the pivots coincide there is no direction to normalise, so an arbitrary up axis
        // stands in and the division by zero is avoided.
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
        // The row measures how fast A's pivot moves away from B's along n, so a positive error
        // pushes them apart. With length 2 and distance 2.5 the error is -0.5 times fps and erp,
        // which pulls them together. No row limits are set here, so the joint resists both
        // stretching and squeezing.
        info->m_constraintError[0] = info->fps * info->erp * (length_ - distance);
    }

    void setParam(int, btScalar, int) override {}
    btScalar getParam(int, int) const override { return 0; }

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

// Holds a reference on each given body for as long as it is bound, so the rigid bodies the joint
// points to stay alive. The joint itself is filled in by the factory.
Constraint::Constraint(ConstraintType type, Body* a, Body* b) : type_(type), bodyA_(a), bodyB_(b) {
    impl_ = new Impl;
    if (a) a->AddReference();
    if (b) b->AddReference();
}

Constraint::~Constraint() {
    delete impl_->constraint;
    delete impl_->ownFixed;
    delete impl_;
    if (path_) path_->RemoveReference();
    if (bodyA_) bodyA_->RemoveReference();
    if (bodyB_) bodyB_->RemoveReference();
}

Constraint* Constraint::CreateBallAndSocket(Body* a, Body* b, const Vector4& pivot) {
    if (!a && !b) return nullptr;
    // Runs before the Impl and the joint are allocated, so their blocks are taken from and
    // returned to the same allocator.
    InstallMemoryHook();
    auto* c = new Constraint(ConstraintType::kBallAndSocket, a, b);
    btRigidBody* ra = RigidOf(a, c->impl_->ownFixed);
    btRigidBody* rb = RigidOf(b, c->impl_->ownFixed);
    const btVector3 p = ToBt(pivot);
    // One world point is expressed in both bodies' spaces. For an unrotated body at (5, 0, 0) and
    // a pivot at (6, 0, 0) the local pivot is (1, 0, 0); for a missing body it stays (6, 0, 0).
    c->impl_->constraint = new btPoint2PointConstraint(*ra, *rb, ra->getCenterOfMassTransform().inverse() * p,
                                                       rb->getCenterOfMassTransform().inverse() * p);
    return c;
}

// Each pivot is a world point on its own body, and the distance between them at creation becomes
// the length to hold: pivots at (0, 0, 0) and (0, 3, 0) give 3.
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
    // Both offsets come from the same world frame, so the joint holds the bodies in the relative
    // pose they have now.
    c->impl_->constraint = new btFixedConstraint(*ra, *rb, ra->getCenterOfMassTransform().inverse() * f,
                                                 rb->getCenterOfMassTransform().inverse() * f);
    return c;
}

namespace {
// A frame whose first axis is the given direction (the hinge and slider axes of the library).
btTransform FrameAlong(const btVector3& pivot, const btVector3& axis) {
    btVector3 x = axis.length2() > SIMD_EPSILON ? axis.normalized() : btVector3(1, 0, 0);
    btVector3 y, z;
    btPlaneSpace1(x, y, z);
    btMatrix3x3 basis(x.x(), y.x(), z.x(), x.y(), y.y(), z.y(), x.z(), y.z(), z.z());
    return btTransform(basis, pivot);
}
}  // namespace

Constraint* Constraint::CreateGeneric(Body* a, Body* b, const GenericConstraintInfo& info) {
    if (!a && !b) return nullptr;
    InstallMemoryHook();
    auto* c = new Constraint(ConstraintType::kGeneric, a, b);
    btRigidBody* ra = RigidOf(a, c->impl_->ownFixed);
    btRigidBody* rb = RigidOf(b, c->impl_->ownFixed);
    const btTransform f = ToBt(info.frame);
    auto* g = new btGeneric6DofSpring2Constraint(*ra, *rb, ra->getCenterOfMassTransform().inverse() * f,
                                                 rb->getCenterOfMassTransform().inverse() * f);
    for (int i = 0; i < 6; ++i) {
        // The library frees an axis whose lower limit lies above the upper one, locks equal limits.
        g->setLimit(i, info.min[i], info.max[i]);
        // Axes 0 to 2 are linear and 3 to 5 angular. A locked axis gets no motor, as it has no
        // motion to brake; a free one, with min above max, does.
        if (info.friction[i] > 0 && info.min[i] != info.max[i]) {
            // Friction: a motor driving the axis to rest with a bounded force.
            g->enableMotor(i, true);
            g->setTargetVelocity(i, 0);
            g->setMaxMotorForce(i, info.friction[i]);
        }
    }
    c->impl_->constraint = g;
    return c;
}

Constraint* Constraint::CreateLimitedHinge(Body* a, Body* b, const Vector4& pivot, const Vector4& axis,
                                           float min, float max, float friction) {
    if (!a && !b) return nullptr;
    InstallMemoryHook();
    auto* c = new Constraint(ConstraintType::kLimitedHinge, a, b);
    btRigidBody* ra = RigidOf(a, c->impl_->ownFixed);
    btRigidBody* rb = RigidOf(b, c->impl_->ownFixed);
    // The library's hinge turns about the frames' third axis.
    btTransform f = FrameAlong(ToBt(pivot), ToBt(axis));
    // The product's third column is the old first one, the hinge axis, and its first column is the
    // old third one negated. The sign keeps the basis a rotation instead of a mirror image.
    const btMatrix3x3 toZ(0, 0, 1, 0, 1, 0, -1, 0, 0);  // x -> z
    f.setBasis(f.getBasis() * toZ);
    auto* h = new btHingeConstraint(*ra, *rb, ra->getCenterOfMassTransform().inverse() * f,
                                    rb->getCenterOfMassTransform().inverse() * f);
    h->setLimit(min, max);
    // The hinge motor is bounded by impulse, not force, hence the division: a friction of 30
    // allows 0.5 per step.
    if (friction > 0) h->enableAngularMotor(true, 0, friction / 60.0f);  // an impulse per 1/60 s step
    c->impl_->constraint = h;
    // The limits are kept in the caller's terms for GetLimits, which does not ask the library.
    c->min_ = min;
    c->max_ = max;
    return c;
}

Constraint* Constraint::CreatePrismatic(Body* a, Body* b, const Vector4& pivot, const Vector4& axis,
                                        float min, float max, float friction) {
    if (!a && !b) return nullptr;
    InstallMemoryHook();
    auto* c = new Constraint(ConstraintType::kPrismatic, a, b);
    btRigidBody* ra = RigidOf(a, c->impl_->ownFixed);
    btRigidBody* rb = RigidOf(b, c->impl_->ownFixed);
    const btTransform f = FrameAlong(ToBt(pivot), ToBt(axis));  // the slider moves along the first axis
    auto* s = new btSliderConstraint(*ra, *rb, ra->getCenterOfMassTransform().inverse() * f,
                                     rb->getCenterOfMassTransform().inverse() * f, true);
    // The library measures B's frame from A's; the limits say how far A moves from where it is.
    s->setLowerLinLimit(-max);
    s->setUpperLinLimit(-min);
    // Equal angular limits stop the bodies from twisting about the slide axis.
    s->setLowerAngLimit(0);
    s->setUpperAngLimit(0);
    if (friction > 0) {
        s->setPoweredLinMotor(true);
        s->setTargetLinMotorVelocity(0);
        s->setMaxLinMotorForce(friction);
    }
    c->impl_->constraint = s;
    c->min_ = min;
    c->max_ = max;
    return c;
}

namespace {

// A pivot has no orientation of its own, so the world frame later built from this one carries the
// body's rotation.
btTransform PivotFrame(const btVector3& pivot) {
    return btTransform(btMatrix3x3::getIdentity(), pivot);
}

// The joint's frames in its bodies' (centre-of-mass) spaces; false for kinds without frames to carry.
bool LocalFrames(ConstraintType type, const btTypedConstraint& c, btTransform& a, btTransform& b) {
    switch (type) {
        case ConstraintType::kBallAndSocket: {
            const auto& p = static_cast<const btPoint2PointConstraint&>(c);
            a = PivotFrame(p.getPivotInA());
            b = PivotFrame(p.getPivotInB());
            return true;
        }
        case ConstraintType::kStiffSpring: {
            const auto& s = static_cast<const StiffSpringConstraint&>(c);
            a = PivotFrame(s.pivotA_);
            b = PivotFrame(s.pivotB_);
            return true;
        }
        case ConstraintType::kFixed:
        case ConstraintType::kGeneric: {
            // Bullet's fixed constraint derives from this class, so one cast serves both kinds.
            const auto& g = static_cast<const btGeneric6DofSpring2Constraint&>(c);
            a = g.getFrameOffsetA();
            b = g.getFrameOffsetB();
            return true;
        }
        case ConstraintType::kLimitedHinge: {
            auto& h = const_cast<btHingeConstraint&>(static_cast<const btHingeConstraint&>(c));
            a = h.getAFrame();
            b = h.getBFrame();
            return true;
        }
        case ConstraintType::kPrismatic: {
            const auto& s = static_cast<const btSliderConstraint&>(c);
            a = s.getFrameOffsetA();
            b = s.getFrameOffsetB();
            return true;
        }
        case ConstraintType::kRagdoll:
            GetRagdollLocalFrames(c, a, b);
            return true;
        default:
            return false;
    }
}

// The library joint made again in its own storage between other bodies, with frames in their spaces and
// the settings it had.
void RebuildInPlace(ConstraintType type, btTypedConstraint* c, btRigidBody& ra, btRigidBody& rb,
                    const btTransform& fa, const btTransform& fb) {
    switch (type) {
        case ConstraintType::kBallAndSocket: {
            auto* old = static_cast<btPoint2PointConstraint*>(c);
            const btConstraintSetting setting = old->m_setting;
            old->~btPoint2PointConstraint();
            auto* p = new (c) btPoint2PointConstraint(ra, rb, fa.getOrigin(), fb.getOrigin());
            p->m_setting = setting;
            break;
        }
        case ConstraintType::kStiffSpring: {
            auto* old = static_cast<StiffSpringConstraint*>(c);
            // The old length is carried over, not measured again. If the new pivots are 3 apart
            // and the length is 2, the solver draws them together.
            const btScalar length = old->length_;
            old->~StiffSpringConstraint();
            new (c) StiffSpringConstraint(ra, rb, fa.getOrigin(), fb.getOrigin(), length);
            break;
        }
        case ConstraintType::kFixed:
        case ConstraintType::kGeneric: {
            auto* old = static_cast<btGeneric6DofSpring2Constraint*>(c);
            // Limits, motors and their bounds live in these motor objects, so copying them whole
            // brings back the friction set by CreateGeneric. They are copied by value because the
            // originals die with the old joint.
            btRotationalLimitMotor2 angular[3];
            for (int i = 0; i < 3; ++i)
                angular[i] = *old->getRotationalLimitMotor(i);
            const btTranslationalLimitMotor2 linear = *old->getTranslationalLimitMotor();
            const RotateOrder order = old->getRotationOrder();
            old->~btGeneric6DofSpring2Constraint();
            btGeneric6DofSpring2Constraint* g =
                type == ConstraintType::kFixed ? new (c) btFixedConstraint(ra, rb, fa, fb)
                                               : new (c)
                                                     btGeneric6DofSpring2Constraint(ra, rb, fa, fb, order);
            for (int i = 0; i < 3; ++i)
                *g->getRotationalLimitMotor(i) = angular[i];
            *g->getTranslationalLimitMotor() = linear;
            break;
        }
        case ConstraintType::kLimitedHinge: {
            auto* old = static_cast<btHingeConstraint*>(c);
            // These are the library's own values, so they go back unchanged; nothing is converted
            // from friction again.
            const btScalar low = old->getLowerLimit(), high = old->getUpperLimit();
            const btScalar softness = old->getLimitSoftness(), bias = old->getLimitBiasFactor(),
                           relaxation = old->getLimitRelaxationFactor();
            const bool motor = old->getEnableAngularMotor();
            const btScalar velocity = old->getMotorTargetVelocity(), impulse = old->getMaxMotorImpulse();
            old->~btHingeConstraint();
            auto* h = new (c) btHingeConstraint(ra, rb, fa, fb);
            h->setLimit(low, high, softness, bias, relaxation);
            if (motor) h->enableAngularMotor(true, velocity, impulse);
            break;
        }
        case ConstraintType::kPrismatic: {
            auto* old = static_cast<btSliderConstraint*>(c);
            // The limits were negated and swapped at creation and are copied here as they are.
            // That holds only because the new slider is built with the same reference-frame flag,
            // true.
            const btScalar linLow = old->getLowerLinLimit(), linHigh = old->getUpperLinLimit();
            const btScalar angLow = old->getLowerAngLimit(), angHigh = old->getUpperAngLimit();
            const bool motor = old->getPoweredLinMotor();
            const btScalar velocity = old->getTargetLinMotorVelocity(), force = old->getMaxLinMotorForce();
            old->~btSliderConstraint();
            auto* s = new (c) btSliderConstraint(ra, rb, fa, fb, true);
            s->setLowerLinLimit(linLow);
            s->setUpperLinLimit(linHigh);
            s->setLowerAngLimit(angLow);
            s->setUpperAngLimit(angHigh);
            if (motor) {
                s->setPoweredLinMotor(true);
                s->setTargetLinMotorVelocity(velocity);
                s->setMaxLinMotorForce(force);
            }
            break;
        }
        case ConstraintType::kRagdoll:
            RebuildRagdollInPlace(c, ra, rb, fa, fb);
            break;
        default:
            break;
    }
}

}  // namespace

// Returns each body's view of the joint in world space. The two agree while the joint is satisfied
// and drift apart by its error. On false neither output is written.
bool Constraint::GetWorldFrames(Transform& a, Transform& b) const {
    const btTypedConstraint* c = impl_->constraint;
    btTransform fa, fb;
    if (!c || !LocalFrames(type_, *c, fa, fb)) return false;
    a = FromBt(c->getRigidBodyA().getCenterOfMassTransform() * fa);
    b = FromBt(c->getRigidBodyB().getCenterOfMassTransform() * fb);
    return true;
}

// The frames are in world space, as GetWorldFrames returns them. All checks come before the first
// change, so a false result leaves the constraint as it was; LocalFrames is called only to learn
// whether the kind can be rebuilt.
bool Constraint::Rebind(Body* a, Body* b, const Transform& frameA, const Transform& frameB) {
    btTypedConstraint* c = impl_->constraint;
    btTransform unused[2];
    if ((!a && !b) || !c || !LocalFrames(type_, *c, unused[0], unused[1])) return false;
    if (!ReasonableTransform(frameA) || !ReasonableTransform(frameB)) return false;
    btDiscreteDynamicsWorld* dyn = world_ && impl_->inBulletWorld ? world_->impl()->world : nullptr;
    // Bullet unlinks a joint from the bodies it currently names, so this has to happen while it
    // still names the old ones.
    if (dyn) dyn->removeConstraint(c);
    btRigidBody* ra = RigidOf(a, impl_->ownFixed);
    btRigidBody* rb = RigidOf(b, impl_->ownFixed);
    const btTransform fa = ra->getCenterOfMassTransform().inverse() * ToBt(frameA);
    const btTransform fb = rb->getCenterOfMassTransform().inverse() * ToBt(frameB);
    const bool enabled = c->isEnabled();
    const int iterations = c->getOverrideNumSolverIterations();
    const btScalar breaking = c->getBreakingImpulseThreshold();
    RebuildInPlace(type_, c, *ra, *rb, fa, fb);
    c->setEnabled(enabled);
    c->setOverrideNumSolverIterations(iterations);
    c->setBreakingImpulseThreshold(breaking);
    // The rebuilt joint has no feedback target, so a breakable constraint is connected to its own
    // again.
    if (breakable_) {
        c->setJointFeedback(&impl_->feedback);
        c->enableFeedback(true);
    }
    // New references are taken before the old ones are dropped, because a body may be on both
    // sides of the change and its last reference could otherwise go.
    if (a) a->AddReference();
    if (b) b->AddReference();
    if (bodyA_) bodyA_->RemoveReference();
    if (bodyB_) bodyB_->RemoveReference();
    bodyA_ = a;
    bodyB_ = b;
    // The joint was taken out above without PlaceConstraint, so the flag is corrected first;
    // otherwise PlaceConstraint would see no difference and leave the joint out. It stays out if a
    // new body is not in this world.
    if (dyn) impl_->inBulletWorld = false;
    if (world_) WorldInternals::PlaceConstraint(*world_, *this);
    return true;
}

void Constraint::GetLimits(float& min, float& max) const {
    min = min_;
    max = max_;
}

// Feedback makes the solver record the load the joint carried. The threshold is only stored here,
// not compared. The record lives in the Impl, so it lasts as long as the joint.
void Constraint::MakeBreakable(float threshold, bool removeWhenBroken, uint32_t systemIndex) {
    breakable_ = true;
    threshold_ = threshold;
    removeWhenBroken_ = removeWhenBroken;
    systemIndex_ = systemIndex;
    impl_->constraint->setJointFeedback(&impl_->feedback);
    impl_->constraint->enableFeedback(true);
}

void Constraint::SetBroken(bool broken) {
    // Repeated calls stop here, which keeps the constraint from entering the world's broken list
    // twice.
    if (broken == broken_) return;
    broken_ = broken;
    impl_->constraint->setEnabled(!broken);
    if (world_) {
        // Must follow the change of broken_, which PlaceConstraint reads. A broken joint is always
        // disabled, but leaves the Bullet world only if removeWhenBroken_ is set.
        WorldInternals::PlaceConstraint(*world_, *this);
        if (broken)
            world_->broken_.push_back(this);
        else
            RemoveItem(world_->broken_, this);
    }
    // Sleeping bodies would not react to the joint letting go or taking hold again, so both are
    // woken.
    if (bodyA_) bodyA_->Activate();
    if (bodyB_) bodyB_->Activate();
}

void World::AddConstraint(Constraint* constraint) {
    // A constraint belongs to one world at a time; adding it again, here or elsewhere, does
    // nothing until it is removed.
    if (!constraint || constraint->world_) return;
    constraint->AddReference();
    constraint->world_ = this;
    constraints_.push_back(constraint);
    if (constraint->broken_) broken_.push_back(constraint);
    WorldInternals::PlaceConstraint(*this, *constraint);
}

// Brings the Bullet world in line with the current state and may be called at any time, as it acts
// only on a difference. A joint is wanted when each body it has is in this world and it is not
// broken with removal asked for. If A is in the world and B is not, it waits outside. The true
// argument turns off collisions between the two joined bodies.
void WorldInternals::PlaceConstraint(World& world, Constraint& c) {
    const bool wanted = c.world_ == &world && (!c.bodyA_ || c.bodyA_->GetWorld() == &world) &&
                        (!c.bodyB_ || c.bodyB_->GetWorld() == &world) && !(c.broken_ && c.removeWhenBroken_);
    if (wanted == c.impl_->inBulletWorld) return;
    if (wanted)
        world.impl()->world->addConstraint(c.impl_->constraint, true);
    else
        world.impl()->world->removeConstraint(c.impl_->constraint);
    c.impl_->inBulletWorld = wanted;
}

// Meant for when a body's membership changes: constraints stay in the world's list throughout, and
// only their joints enter or leave Bullet.
void WorldInternals::PlaceConstraintsOf(World& world, const Body& body) {
    for (Constraint* c : world.constraints_)
        if (c->bodyA_ == &body || c->bodyB_ == &body) PlaceConstraint(world, *c);
}

void World::RemoveConstraint(Constraint* constraint) {
    if (!constraint || constraint->world_ != this) return;
    if (constraint->impl_->inBulletWorld) impl_->world->removeConstraint(constraint->impl_->constraint);
    constraint->impl_->inBulletWorld = false;
    RemoveItem(constraints_, constraint);
    RemoveItem(broken_, constraint);
    constraint->world_ = nullptr;
    // Comes last, since it may destroy the constraint; both lists and the Bullet world have let go
    // of it by then.
    constraint->RemoveReference();
}

}  // namespace kit
