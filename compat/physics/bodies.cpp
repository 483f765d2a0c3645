/*
 * Gives a rigid body its shape, mass, placement, velocity and sleep state on top of Bullet's
 * btRigidBody. Callers place a body by its own origin, while Bullet places it by its centre of
 * mass, so placements are shifted by the stored centre on the way in and shifted back on the way
 * out. Mass and inertia are kept beside the Bullet body, which holds zero for them while the body
 * is keyframed or fixed. The base object holds a counted reference to the shape and a small list
 * of keyed values. Listener lists for bodies and phantoms close the code.
 */
#include <cmath>

#include "compat/physics/world_internal.h"

namespace kit {
namespace {

// Keeps the rotation and moves the origin to where the centre of mass lies in the world. An
// unrotated body at (10, 0, 0) with its centre at (1, 0, 0) gives (11, 0, 0). GetTransform undoes
// this.
btTransform CenterTransform(const Transform& transform, const btVector3& centerOfMass) {
    btTransform t = ToBt(transform);
    t.setOrigin(t * centerOfMass);
    return t;
}

}  // namespace

WorldObject::WorldObject(Kind kind, Shape* shape) : kind_(kind), shape_(shape) {
    if (shape_) shape_->AddReference();
}

WorldObject::~WorldObject() {
    if (shape_) shape_->RemoveReference();
}

void WorldObject::ReplaceShape(Shape* shape) {
    // The new reference is taken before the old one is dropped, so passing the shape already held
    // cannot bring its count to zero on the way.
    if (shape) shape->AddReference();
    if (shape_) shape_->RemoveReference();
    shape_ = shape;
}

// Edits first and appends only when the key is missing, so a key appears at most once and
// RemoveProperty can stop at its first match.
void WorldObject::SetProperty(uint32_t key, uint64_t value) {
    if (!EditProperty(key, value)) properties_.push_back({key, value});
}

bool WorldObject::EditProperty(uint32_t key, uint64_t value) {
    for (Property& p : properties_) {
        if (p.key == key) {
            p.value = value;
            return true;
        }
    }
    return false;
}

// A missing key reads as 0, the same as a stored 0; HasProperty tells the two apart.
uint64_t WorldObject::GetProperty(uint32_t key) const {
    for (const Property& p : properties_) {
        if (p.key == key) return p.value;
    }
    return 0;
}

bool WorldObject::HasProperty(uint32_t key) const {
    for (const Property& p : properties_) {
        if (p.key == key) return true;
    }
    return false;
}

bool WorldObject::RemoveProperty(uint32_t key) {
    for (size_t i = 0; i < properties_.size(); ++i) {
        if (properties_[i].key == key) {
            properties_.erase(properties_.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
    }
    return false;
}

Body* Body::Create(const BodyInfo& info) {
    if (!info.shape || info.motionType < kMotionDynamic || info.motionType > kMotionFixed ||
        !Reasonable(info.mass) || info.mass < 0 || !ReasonableTransform(info.transform) ||
        info.inertia.x < 0 || info.inertia.y < 0 || info.inertia.z < 0 || !FiniteVector(info.centerOfMass) ||
        !FiniteVector(info.inertia)) {
        return nullptr;
    }
    // The motion types are ordered dynamic kinds first, then keyframed, then fixed. A body below
    // keyframed needs a mass above zero; a keyframed or fixed one may be made with 0.
    if (info.motionType < kMotionKeyframed && !(info.mass > 0)) return nullptr;
    InstallMemoryHook();
    return new Body(info);
}

Body::Body(const BodyInfo& info) : WorldObject(Kind::kBody, info.shape) {
    impl_ = new Impl;
    impl_->centerOfMass = ToBt(info.centerOfMass);
    impl_->mass = info.mass;
    impl_->inertia = ToBt(info.inertia);
    impl_->maxLinearSpeed = info.maxLinearSpeed;
    impl_->maxAngularSpeed = info.maxAngularSpeed;
    btCollisionShape* shape = info.shape->impl()->shape;
    // Bullet turns a body about its shape's origin. With an offset centre, the shape becomes the
    // single child of a compound and is shifted by minus the centre, so the compound's origin is
    // the centre of mass and the geometry stays where the caller put it. A near-zero offset uses
    // the shape directly.
    if (!impl_->centerOfMass.fuzzyZero()) {
        impl_->centerWrapper = new btCompoundShape(false, 1);
        impl_->centerWrapper->addChildShape(btTransform(btMatrix3x3::getIdentity(), -impl_->centerOfMass),
                                            shape);
        shape = impl_->centerWrapper;
    }
    btRigidBody::btRigidBodyConstructionInfo ci(info.mass, nullptr, shape, impl_->inertia);
    ci.m_startWorldTransform = CenterTransform(info.transform, impl_->centerOfMass);
    ci.m_friction = info.friction;
    ci.m_restitution = info.restitution;
    ci.m_linearDamping = info.linearDamping;
    ci.m_angularDamping = info.angularDamping;
    impl_->body = new btRigidBody(ci);
    // The pointer is stored as void*, so it must be read back as WorldObject*, the exact type it
    // is cast to here, and not as Body*.
    impl_->body->setUserPointer(static_cast<WorldObject*>(this));
    impl_->body->setCollisionFlags(impl_->body->getCollisionFlags() |
                                   btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    impl_->previous = ci.m_startWorldTransform;
    SetFilterInfo(info.filterInfo);
    impl_->motionType = kMotionDynamic;
    // These setters need the Bullet body to exist, and the motion type comes before the
    // deactivator because SetDeactivator treats fixed bodies differently.
    SetMotionType(info.motionType);
    SetQuality(info.quality);
    SetDeactivator(info.deactivator);
}

// The Bullet body goes before the wrapper it points to. The shape outlives both, since the base
// destructor drops its reference after this one has run.
Body::~Body() {
    delete impl_->body;
    delete impl_->centerWrapper;
    delete impl_;
}

uint32_t Body::GetMotionType() const {
    return impl_->motionType;
}

bool Body::IsFixedOrKeyframed() const {
    return impl_->motionType >= kMotionKeyframed;
}

void Body::SetMotionType(uint32_t type) {
    if (type < kMotionDynamic || type > kMotionFixed) return;
    btRigidBody* b = impl_->body;
    World* world = GetWorld();
    // Bullet sorts a body into its lists and works out its gravity force when the body is added,
    // so the body leaves the world before its flags and mass change and is added again afterwards.
    if (world) world->impl()->world->removeRigidBody(b);
    int flags = b->getCollisionFlags() &
                ~(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT);
    if (type == kMotionFixed) {
        flags |= btCollisionObject::CF_STATIC_OBJECT;
    } else if (type == kMotionKeyframed) {
        flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    }
    b->setCollisionFlags(flags);
    impl_->motionType = type;
    if (type >= kMotionKeyframed) {
        // To Bullet zero mass means that no impulse or force can move the body. The stored mass
        // and inertia stay untouched, ready for a return to a dynamic type. A keyframed body keeps
        // its velocities; a fixed one loses them.
        b->setMassProps(0, btVector3(0, 0, 0));
        if (type == kMotionFixed) {
            b->setLinearVelocity(btVector3(0, 0, 0));
            b->setAngularVelocity(btVector3(0, 0, 0));
        }
    } else {
        b->setMassProps(impl_->mass, impl_->inertia);
    }
    b->updateInertiaTensor();
    if (world) {
        world->impl()->world->addRigidBody(b, btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
        if (type != kMotionFixed) b->activate(true);
    }
    // SetDeactivator merely records kNever on a fixed body, so the state is applied here once the
    // body can move.
    if (deactivator_ == Deactivator::kNever && type != kMotionFixed)
        b->setActivationState(DISABLE_DEACTIVATION);
}

float Body::GetMass() const {
    return impl_->mass;
}

// Read from Bullet, so it is 0 while the body is keyframed or fixed although GetMass still returns
// the stored mass. A mass of 4 gives 0.25 while dynamic.
float Body::GetInverseMass() const {
    return impl_->body->getInvMass();
}

void Body::SetMassProperties(float mass, const Vector4& inertia) {
    // Written as !(mass > 0) so that NaN is refused as well. Refused values leave the old ones in
    // place.
    if (!(mass > 0) || !Reasonable(mass) || !FiniteVector(inertia) || inertia.x < 0 || inertia.y < 0 ||
        inertia.z < 0) {
        return;
    }
    impl_->mass = mass;
    impl_->inertia = ToBt(inertia);
    // On a keyframed or fixed body the values are just stored; SetMotionType hands them to Bullet
    // when the body becomes dynamic.
    if (!IsFixedOrKeyframed()) {
        impl_->body->setMassProps(mass, impl_->inertia);
        impl_->body->updateInertiaTensor();
    }
}

bool Body::SetShape(Shape* shape, const Vector4& centerOfMass) {
    if (!shape || !FiniteVector(centerOfMass)) return false;
    // Must be read before the centre of mass changes, because GetTransform subtracts the old
    // centre.
    const Transform transform = GetTransform();
    // Inside a world the body keeps its place in the broadphase; its pairs lose their agents (and
    // contacts), which the next step makes again for the new shape.
    if (World* world = GetWorld()) {
        if (btBroadphaseProxy* proxy = impl_->body->getBroadphaseHandle())
            world->impl()->world->getPairCache()->cleanProxyFromPairs(proxy, world->impl()->dispatcher);
    }
    ReplaceShape(shape);
    impl_->centerOfMass = ToBt(centerOfMass);
    btCollisionShape* collision = shape->impl()->shape;
    // The wrapper stays from one shape to the next (a body rebuilt again and again takes no memory for it);
    // without a centre to move by it holds nothing.
    if (impl_->centerWrapper && impl_->centerWrapper->getNumChildShapes() > 0)
        impl_->centerWrapper->removeChildShapeByIndex(0);
    if (!impl_->centerOfMass.fuzzyZero()) {
        if (!impl_->centerWrapper) impl_->centerWrapper = new btCompoundShape(false, 1);
        impl_->centerWrapper->addChildShape(btTransform(btMatrix3x3::getIdentity(), -impl_->centerOfMass),
                                            collision);
        collision = impl_->centerWrapper;
    }
    impl_->body->setCollisionShape(collision);
    // Puts Bullet's origin at the new centre so the caller sees no movement. For an unrotated body
    // at x = 10 whose centre goes from x = 1 to x = 2, Bullet's origin goes from 11 to 12 and
    // GetTransform still gives 10.
    SetTransform(transform);
    return true;
}

void Body::SetInertiaLocal(const Vector4& inertia) {
    if (!FiniteVector(inertia) || inertia.x < 0 || inertia.y < 0 || inertia.z < 0) return;
    impl_->inertia = ToBt(inertia);
    if (!IsFixedOrKeyframed()) {
        impl_->body->setMassProps(impl_->mass, impl_->inertia);
        impl_->body->updateInertiaTensor();
    }
}

Vector4 Body::GetInertiaLocal() const {
    return FromBt(impl_->inertia);
}

Vector4 Body::GetCenterOfMassLocal() const {
    return FromBt(impl_->centerOfMass, 1);
}

Vector4 Body::GetCenterOfMassWorld() const {
    return FromBt(impl_->body->getCenterOfMassPosition(), 1);
}

// The rows are zero for a keyframed or fixed body, whose inverse inertia is zero.
void Body::GetInverseInertiaWorld(Vector4 rows[3]) const {
    const btMatrix3x3& m = impl_->body->getInvInertiaTensorWorld();
    for (int i = 0; i < 3; ++i)
        rows[i] = FromBt(m.getRow(i));
}

Transform Body::GetTransform() const {
    btTransform t = impl_->body->getWorldTransform();
    t.setOrigin(t * -impl_->centerOfMass);
    return FromBt(t);
}

Vector4 Body::GetPosition() const {
    return GetTransform().rows[3];
}

void Body::SetTransform(const Transform& transform) {
    if (!ReasonableTransform(transform)) return;
    btRigidBody* b = impl_->body;
    const btTransform t = CenterTransform(transform, impl_->centerOfMass);
    b->setWorldTransform(t);
    b->setInterpolationWorldTransform(t);
    // The earlier pose and its time are reset too, so GetTransformAtTime does not blend across the
    // jump.
    impl_->previous = t;
    if (World* world = GetWorld()) {
        impl_->previousTime = world->GetCurrentTime();
        // Refreshes the broadphase bounds now, so that queries made before the next step find the
        // body at its new place.
        world->impl()->world->updateSingleAabb(b);
    }
}

void Body::SetPosition(const Vector4& position) {
    Transform t = GetTransform();
    t.rows[3] = {position.x, position.y, position.z, 1};
    SetTransform(t);
}

// Blends from the earlier pose to the present one; a time outside that span gives the present
// pose. With the earlier pose at 1.0 and the world at 1.5, time 1.25 gives alpha 0.25 / 0.5 = 0.5.
Transform Body::GetTransformAtTime(double time) const {
    const World* world = GetWorld();
    btTransform t = impl_->body->getWorldTransform();
    if (world && time >= impl_->previousTime && time < world->GetCurrentTime()) {
        const double span = world->GetCurrentTime() - impl_->previousTime;
        const float alpha = span > 0 ? static_cast<float>((time - impl_->previousTime) / span) : 1.0f;
        const btTransform& p = impl_->previous;
        const btQuaternion q = p.getRotation().slerp(t.getRotation(), alpha);
        t = btTransform(q, p.getOrigin().lerp(t.getOrigin(), alpha));
    }
    // The shift back to the body's origin follows the blend, so the centre of mass travels in a
    // straight line and the origin swings around it.
    t.setOrigin(t * -impl_->centerOfMass);
    return FromBt(t);
}

Transform GetPhysicsBodyTransform(const Body& body) {
    return body.GetTransform();
}

Vector4 Body::GetLinearVelocity() const {
    return FromBt(impl_->body->getLinearVelocity());
}

Vector4 Body::GetAngularVelocity() const {
    return FromBt(impl_->body->getAngularVelocity());
}

void Body::SetLinearVelocity(const Vector4& velocity) {
    if (FiniteVector(velocity) && impl_->motionType != kMotionFixed)
        impl_->body->setLinearVelocity(ToBt(velocity));
}

void Body::SetAngularVelocity(const Vector4& velocity) {
    if (FiniteVector(velocity) && impl_->motionType != kMotionFixed)
        impl_->body->setAngularVelocity(ToBt(velocity));
}

// The point is in world space. Bullet adds the spin's share, angular velocity cross offset from
// the centre: a spin of (0, 0, 2) at offset (3, 0, 0) adds (0, 6, 0).
Vector4 Body::GetPointVelocity(const Vector4& point) const {
    const btRigidBody* b = impl_->body;
    return FromBt(b->getVelocityInLocalPoint(ToBt(point) - b->getCenterOfMassPosition()));
}

// Impulses change the velocity at once: 10 on a mass of 2 adds 5. They do not wake a sleeping
// body; Activate does.
void Body::ApplyLinearImpulse(const Vector4& impulse) {
    if (FiniteVector(impulse)) impl_->body->applyCentralImpulse(ToBt(impulse));
}

void Body::ApplyPointImpulse(const Vector4& impulse, const Vector4& point) {
    if (!FiniteVector(impulse) || !FiniteVector(point)) return;
    btRigidBody* b = impl_->body;
    b->applyImpulse(ToBt(impulse), ToBt(point) - b->getCenterOfMassPosition());
}

void Body::ApplyAngularImpulse(const Vector4& impulse) {
    if (FiniteVector(impulse)) impl_->body->applyTorqueImpulse(ToBt(impulse));
}

// Forces add up until the world steps and act over its duration: 10 on a mass of 2 for 0.1 seconds
// adds 0.5 to the speed.
void Body::ApplyForce(const Vector4& force) {
    if (FiniteVector(force)) impl_->body->applyCentralForce(ToBt(force));
}

void Body::ApplyForceAtPoint(const Vector4& force, const Vector4& point) {
    if (!FiniteVector(force) || !FiniteVector(point)) return;
    btRigidBody* b = impl_->body;
    b->applyForce(ToBt(force), ToBt(point) - b->getCenterOfMassPosition());
}

void Body::ApplyTorque(const Vector4& torque) {
    if (FiniteVector(torque)) impl_->body->applyTorque(ToBt(torque));
}

float Body::GetLinearDamping() const {
    return impl_->body->getLinearDamping();
}

float Body::GetAngularDamping() const {
    return impl_->body->getAngularDamping();
}

void Body::SetLinearDamping(float damping) {
    // Bullet sets both dampings in one call, so the other is passed back unchanged. It clamps each
    // to 0 to 1, so 1.5 reads back as 1.
    impl_->body->setDamping(damping, impl_->body->getAngularDamping());
}

void Body::SetAngularDamping(float damping) {
    impl_->body->setDamping(impl_->body->getLinearDamping(), damping);
}

float Body::GetMaxLinearSpeed() const {
    return impl_->maxLinearSpeed;
}

float Body::GetMaxAngularSpeed() const {
    return impl_->maxAngularSpeed;
}

// Just records the limit; the current velocity is not touched here.
void Body::SetMaxLinearSpeed(float speed) {
    impl_->maxLinearSpeed = speed;
}

void Body::SetMaxAngularSpeed(float speed) {
    impl_->maxAngularSpeed = speed;
}

float Body::GetFriction() const {
    return impl_->body->getFriction();
}

float Body::GetRestitution() const {
    return impl_->body->getRestitution();
}

void Body::SetFriction(float friction) {
    impl_->body->setFriction(friction);
}

void Body::SetRestitution(float restitution) {
    impl_->body->setRestitution(restitution);
}

void Body::SetQuality(uint32_t quality) {
    quality_ = quality;
    btRigidBody* b = impl_->body;
    if (quality == kQualityCritical) {
        // Critical bodies sweep: a fast one cannot tunnel through thin geometry.
        btVector3 center;
        btScalar radius;
        b->getCollisionShape()->getBoundingSphere(center, radius);
        // Bullet sweeps when a step moves the body further than the threshold, using a sphere of
        // the second radius. A bounding radius of 1 gives 0.5 and 0.2; a threshold of 0 turns
        // sweeping off.
        b->setCcdMotionThreshold(radius * 0.5f);
        b->setCcdSweptSphereRadius(radius * 0.2f);
    } else {
        b->setCcdMotionThreshold(0);
        b->setCcdSweptSphereRadius(0);
    }
}

void Body::SetDeactivator(Deactivator deactivator) {
    deactivator_ = deactivator;
    btRigidBody* b = impl_->body;
    if (deactivator == Deactivator::kNever) {
        if (impl_->motionType != kMotionFixed) b->forceActivationState(DISABLE_DEACTIVATION);
    } else if (b->getActivationState() == DISABLE_DEACTIVATION) {
        // Bullet's setActivationState refuses to leave DISABLE_DEACTIVATION, so the state has to
        // be forced. Clearing the timer makes the body rest for the full period before it sleeps.
        b->forceActivationState(ACTIVE_TAG);
        b->setDeactivationTime(0);
    }
}

bool Body::IsActive() const {
    // The type is checked first because a fixed body can still carry an awake state in Bullet, for
    // example DISABLE_DEACTIVATION from when it could move.
    return impl_->motionType != kMotionFixed && impl_->body->isActive();
}

void Body::Activate() {
    if (impl_->motionType == kMotionFixed) return;
    impl_->body->activate(true);
    if (deactivator_ == Deactivator::kNever) impl_->body->setActivationState(DISABLE_DEACTIVATION);
}

// Puts the body to sleep at once instead of waiting for it to settle. The velocities are cleared
// so that it does not resume its old motion when woken.
void Body::RequestDeactivation() {
    if (impl_->motionType == kMotionFixed || deactivator_ == Deactivator::kNever) return;
    btRigidBody* b = impl_->body;
    b->setLinearVelocity(btVector3(0, 0, 0));
    b->setAngularVelocity(btVector3(0, 0, 0));
    b->forceActivationState(ISLAND_SLEEPING);
}

// The body does not delete its listeners, so one must be removed before it is destroyed.
void Body::AddCollisionListener(CollisionListener* listener) {
    AddOnce(collisionListeners_, listener);
}
void Body::RemoveCollisionListener(CollisionListener* listener) {
    RemoveItem(collisionListeners_, listener);
}
bool Body::HasCollisionListener(const CollisionListener* listener) const {
    return Contains(collisionListeners_, listener);
}
void Body::AddActivationListener(ActivationListener* listener) {
    AddOnce(activationListeners_, listener);
}
void Body::RemoveActivationListener(ActivationListener* listener) {
    RemoveItem(activationListeners_, listener);
}
bool Body::HasActivationListener(const ActivationListener* listener) const {
    return Contains(activationListeners_, listener);
}

void Phantom::AddOverlapListener(PhantomOverlapListener* listener) {
    // A listener hears of changes from the list as it is now.
    GetOverlapping();
    // Comes after the refresh; added earlier, the listener could be told of changes that happened
    // before it joined.
    AddOnce(listeners_, listener);
}
void Phantom::RemoveOverlapListener(PhantomOverlapListener* listener) {
    RemoveItem(listeners_, listener);
}

}  // namespace kit
