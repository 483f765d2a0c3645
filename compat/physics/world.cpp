/*
 * Steps a Bullet world in a fixed order and turns its contacts, breaks, sleep changes and border
 * crossings into listener calls. World::Step enters through KitStep, which applies gravity and
 * lets WorldInternals::Step do the rest; RunEvents closes the sub-step. A body pair passes
 * PairFilter first, then KitDispatcher picks its agent, and a new point reaches OnContactAdded.
 * There the point gets a ContactRecord, its link to the kit until OnContactDestroyed or the
 * refusal sweep in Step gives the record back. Bodies, actions and constraints are changed from
 * inside callbacks, so loops that call out work on copies and check again before each use.
 */
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>

#include <cmath>

#include "compat/physics/world_internal.h"

namespace kit {

// The library's world with the kit's sub-step: solve on the last manifolds, integrate, clamp speed
// limits, after-integration hook, collision detection, after-detection hook, activation update and
// events. A contact that this sub-step's integration creates is thereby reported in the same sub-step.
class KitDynamicsWorld : public btDiscreteDynamicsWorld {
  public:
    KitDynamicsWorld(World* owner, btDispatcher* dispatcher, btBroadphaseInterface* broadphase,
                     btConstraintSolver* solver, btCollisionConfiguration* configuration)
        : btDiscreteDynamicsWorld(dispatcher, broadphase, solver, configuration), owner_(owner) {}

    // The forces are cleared once the solve has turned them into velocity, not at the end of the
    // sub-step: what the hooks apply after detection then acts in the next sub-step, as it does when the
    // controllers' phases run after the step.
    void KitStep(btScalar step) {
        // stepSimulation, which would normally apply gravity, is bypassed on this path, so it has
        // to be done here. It must come before the sub-step, whose solve turns the force into
        // velocity and then clears it.
        applyGravity();
        internalSingleStepSimulation(step);
    }

  protected:
    void internalSingleStepSimulation(btScalar step) override { WorldInternals::Step(*owner_, step); }

    // With deactivation off for the world, the library's sleep timers are not advanced here, so
    // resting bodies are not put to sleep by this step.
    void updateActivationState(btScalar step) override {
        if (owner_->impl()->deactivation) btDiscreteDynamicsWorld::updateActivationState(step);
    }

  private:
    friend struct WorldInternals;
    World* owner_;
};

namespace {

// Null for a phantom as well as for an object the kit does not know, so callers use it to keep
// their work to body against body.
Body* BodyOf(const btCollisionObject* object) {
    WorldObject* o = KitObjectOf(object);
    return o && o->GetKind() == WorldObject::Kind::kBody ? static_cast<Body*>(o) : nullptr;
}

// The hull that stands for an object's own shape when that shape is a convex list (a tree over a list is
// a collection, whose children always meet one by one).
const btCollisionShape* ConvexListHullOf(const WorldObject* object, const btCollisionShape* shape) {
    const Shape* kitShape = object ? object->GetShape() : nullptr;
    // The shape is compared with the object's own one because a wrapper may carry a child of it. A
    // child must not be replaced by the hull of the whole list.
    if (!kitShape || kitShape->GetType() != ShapeType::kConvexList || kitShape->impl()->shape != shape)
        return nullptr;
    return kitShape->impl()->convexListHull;
}

// Runs a pair's agent on the convex hulls of its convex lists: the agent was made for the hulls, the
// dispatcher hands it the objects' own shapes.
class ConvexListAsConvexAgent : public btCollisionAlgorithm {
  public:
    // Takes over the inner agent, which the destructor destroys. The hulls are only borrowed, and
    // a null hull means that side is not a convex list and keeps its own shape.
    ConvexListAsConvexAgent(const btCollisionAlgorithmConstructionInfo& ci, btCollisionAlgorithm* inner,
                            const btCollisionShape* hull0, const btCollisionShape* hull1)
        : btCollisionAlgorithm(ci), inner_(inner), hull0_(hull0), hull1_(hull1) {}
    ~ConvexListAsConvexAgent() override {
        if (!inner_) return;
        // The inner agent lives in memory from the dispatcher's allocator, so it is destroyed by
        // hand and its block handed back there; a plain delete would not match.
        inner_->~btCollisionAlgorithm();
        m_dispatcher->freeCollisionAlgorithm(inner_);
    }

    void processCollision(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
                          const btDispatcherInfo& info, btManifoldResult* result) override {
        if (!inner_) return;
        // The agent may be called with the pair in either order.
        const bool swapped = body0->getCollisionObject() != object0_ && object0_;
        // The hulls follow the objects when the order is turned round. For a list made as body 0
        // against a box, hull0_ is set and hull1_ is null; called as box, list, h0 becomes null,
        // so the box keeps its shape, and h1 becomes the list's hull.
        const btCollisionShape* h0 = swapped ? hull1_ : hull0_;
        const btCollisionShape* h1 = swapped ? hull0_ : hull1_;
        btCollisionObjectWrapper w0(body0->m_parent, h0 ? h0 : body0->getCollisionShape(),
                                    body0->getCollisionObject(), body0->getWorldTransform(), body0->m_partId,
                                    body0->m_index);
        btCollisionObjectWrapper w1(body1->m_parent, h1 ? h1 : body1->getCollisionShape(),
                                    body1->getCollisionObject(), body1->getWorldTransform(), body1->m_partId,
                                    body1->m_index);
        // The result object hands its own wrappers on with each contact it adds, so they must be
        // the hull ones while the inner agent runs. The old ones are put back afterwards because
        // w0 and w1 live on this stack frame.
        const btCollisionObjectWrapper* r0 = result->getBody0Wrap();
        const btCollisionObjectWrapper* r1 = result->getBody1Wrap();
        result->setBody0Wrap(&w0);
        result->setBody1Wrap(&w1);
        inner_->processCollision(&w0, &w1, info, result);
        result->setBody0Wrap(r0);
        result->setBody1Wrap(r1);
    }
    btScalar calculateTimeOfImpact(btCollisionObject* body0, btCollisionObject* body1,
                                   const btDispatcherInfo& info, btManifoldResult* result) override {
        // A fraction of 1 means the whole motion is free, the neutral answer when there is no
        // inner agent.
        return inner_ ? inner_->calculateTimeOfImpact(body0, body1, info, result) : btScalar(1);
    }
    void getAllContactManifolds(btManifoldArray& manifolds) override {
        // The manifolds belong to the inner agent; this wrapper holds none of its own, so without
        // the forwarding the library would see no contacts for the pair.
        if (inner_) inner_->getAllContactManifolds(manifolds);
    }

    // The object that was first when the agent was made, set by findAlgorithm right after
    // construction. processCollision compares against it to detect a swapped call; while it is
    // null the order is taken as given.
    const btCollisionObject* object0_ = nullptr;

  private:
    btCollisionAlgorithm* inner_;
    const btCollisionShape* hull0_;
    const btCollisionShape* hull1_;
};

}  // namespace

// The library's dispatcher, which asks the world's convex-list filter, once per pair, whether a pair with a
// convex list meets the list whole (its hull) or child by child (the library's own compound agents).
class KitDispatcher : public btCollisionDispatcher {
  public:
    KitDispatcher(btCollisionConfiguration* configuration, const World* world)
        : btCollisionDispatcher(configuration), world_(world) {}

    // The hull is used only when the filter answers kTreatAsNormal for two kit objects of which at
    // least one has a hull. Every other case falls back to the library's choice, which takes a
    // list child by child.
    btCollisionAlgorithm* findAlgorithm(const btCollisionObjectWrapper* body0,
                                        const btCollisionObjectWrapper* body1, btPersistentManifold* shared,
                                        ebtDispatcherQueryType queryType) override {
        const ConvexListFilter* filter = world_->GetConvexListFilter();
        // Only the objects' own shapes of a contact pair: the children of collections and the queries
        // keep the library's choice.
        if (!filter || queryType != BT_CONTACT_POINT_ALGORITHMS || body0->m_parent || body1->m_parent)
            return btCollisionDispatcher::findAlgorithm(body0, body1, shared, queryType);
        const WorldObject* a = KitObjectOf(body0->getCollisionObject());
        const WorldObject* b = KitObjectOf(body1->getCollisionObject());
        const btCollisionShape* hull0 = ConvexListHullOf(a, body0->getCollisionShape());
        const btCollisionShape* hull1 = ConvexListHullOf(b, body1->getCollisionShape());
        // The tests run from left to right, so the filter is asked only about pairs that have a
        // hull, and never with a null object. A convex list without a hull counts as having none
        // and meets child by child.
        if ((!hull0 && !hull1) || !a || !b ||
            filter->GetConvexListCollisionType(*a, *b) != ConvexListCollisionType::kTreatAsNormal)
            return btCollisionDispatcher::findAlgorithm(body0, body1, shared, queryType);
        btCollisionObjectWrapper w0(nullptr, hull0 ? hull0 : body0->getCollisionShape(),
                                    body0->getCollisionObject(), body0->getWorldTransform(), body0->m_partId,
                                    body0->m_index);
        btCollisionObjectWrapper w1(nullptr, hull1 ? hull1 : body1->getCollisionShape(),
                                    body1->getCollisionObject(), body1->getWorldTransform(), body1->m_partId,
                                    body1->m_index);
        // The base class is called by name with the hull wrappers, so it picks the agent by the
        // hulls' shape types instead of the lists'. Calling the override again would add nothing
        // but another round of the tests above.
        btCollisionAlgorithm* inner = btCollisionDispatcher::findAlgorithm(&w0, &w1, shared, queryType);
        btCollisionAlgorithmConstructionInfo ci;
        ci.m_dispatcher1 = this;
        ci.m_manifold = shared;
        // The library frees a pair's agent through the dispatcher, so this one is built in place
        // in memory taken from the same dispatcher.
        void* memory = allocateCollisionAlgorithm(sizeof(ConvexListAsConvexAgent));
        auto* agent = new (memory) ConvexListAsConvexAgent(ci, inner, hull0, hull1);
        agent->object0_ = body0->getCollisionObject();
        return agent;
    }

  private:
    const World* world_;
};

namespace {

class PairFilter : public btOverlapFilterCallback {
  public:
    explicit PairFilter(World* world) : world_(world) {}
    // Set on the pair cache, this decides which overlapping boxes become pairs at all. A pair in
    // which either side is not a body passes without asking the filter, and two bodies that are
    // both fixed or keyframed never pair, since neither could be pushed.
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
        const auto* o0 = static_cast<const btCollisionObject*>(p0->m_clientObject);
        const auto* o1 = static_cast<const btCollisionObject*>(p1->m_clientObject);
        Body* a = BodyOf(o0);
        Body* b = BodyOf(o1);
        if (!a || !b) return true;
        if (a->IsFixedOrKeyframed() && b->IsFixedOrKeyframed()) return false;
        // The flag is set by UpdateCollisionFilter with kDisableEntityEntity and holds until a
        // later call with another mode. One flagged side is enough, but pairs with something other
        // than a body have already passed above.
        if (a->impl()->entityPairsDisabled || b->impl()->entityPairsDisabled) return false;
        const CollisionFilter* filter = world_->GetCollisionFilter();
        return !filter || filter->IsCollisionEnabled(*a, *b);
    }

  private:
    World* world_;
};

// Stores friction in steps of 1/256 and restitution in steps of 1/128, rounded to the nearest. A
// friction of 0.3 gives 76.8, stored as 77, which OnContactAdded turns back into about 0.3008.
// Values are limited first so that the casts cannot overflow: the highest friction is just under
// 256 and the highest restitution just under 2.
ContactProperties PropertiesOf(const btManifoldPoint& cp) {
    ContactProperties p;
    const float friction = std::fmin(std::fmax(cp.m_combinedFriction * 256.0f, 0.0f), 65535.0f);
    const float restitution = std::fmin(std::fmax(cp.m_combinedRestitution * 128.0f, 0.0f), 255.0f);
    p.friction = static_cast<uint16_t>(friction + 0.5f);
    p.restitution = static_cast<uint8_t>(restitution + 0.5f);
    return p;
}

// Takes the slot freed last, or grows the pool by one. The pool holds pointers rather than
// records, so a record keeps its address when the vector grows; contact points and events point
// straight at it.
ContactRecord* NewRecord(World& world) {
    World::Impl* w = world.impl();
    uint32_t slot;
    if (!w->freeRecords.empty()) {
        slot = w->freeRecords.back();
        w->freeRecords.pop_back();
    } else {
        slot = static_cast<uint32_t>(w->records.size());
        w->records.push_back(new ContactRecord);
    }
    // A reused record still carries the flags of its last contact, so it is reset before being
    // filled; otherwise an old refused or confirmed mark would silence the new contact.
    ContactRecord* r = w->records[slot];
    *r = ContactRecord{};
    r->world = &world;
    r->inUse = true;
    // The id that listeners see has 16 bits. Slots from kNoContactId upwards all share that value,
    // so such contacts cannot be told apart by id; the full index stays in slot, which is what
    // release uses.
    r->id = slot < kNoContactId ? static_cast<uint16_t>(slot) : kNoContactId;
    r->slot = slot;
    return r;
}

// Whether the collection children on the way from a wrapper up to its object may meet the other object.
bool ChildrenAllowed(const CollisionFilter* filter, const btCollisionObjectWrapper* wrapper,
                     const WorldObject& self, const WorldObject& other) {
    if (!filter) return true;
    // Walks from the touched child up through its parents, asking about each list or convex list
    // on the way with the child's index in it. One refusal at any level is enough, and other
    // collection types are passed over.
    for (const btCollisionObjectWrapper* w = wrapper; w && w->m_parent; w = w->m_parent) {
        const Shape* collection = KitShapeOf(w->m_parent->getCollisionShape());
        if (collection &&
            (collection->GetType() == ShapeType::kList || collection->GetType() == ShapeType::kConvexList) &&
            !filter->IsCollisionEnabled(self, *collection, static_cast<uint32_t>(w->m_index), other)) {
            return false;
        }
    }
    return true;
}

uint32_t ShapeKeyOf(const btCollisionObjectWrapper* wrapper, int part, int index) {
    // A child of a collection is known by its index in the direct parent. Otherwise the triangle
    // index is used, then the part, then 0: child 3 of a list gives 3, triangle 12 of a mesh gives
    // 12, and a lone shape with both at -1 gives 0.
    if (wrapper && wrapper->m_parent) return static_cast<uint32_t>(wrapper->m_index);
    return index >= 0 ? static_cast<uint32_t>(index) : (part >= 0 ? static_cast<uint32_t>(part) : 0u);
}

// The relative velocity of A against B at a contact point, along the normal.
float ProjectedVelocity(const Body& a, const Body& b, const btManifoldPoint& cp) {
    // Each side is measured at its own contact point, so spin counts too. The normal points from B
    // towards A, which makes approach negative: A falling at 2 m/s onto a resting B with the
    // normal straight up gives -2.
    const btRigidBody* ra = a.impl()->body;
    const btRigidBody* rb = b.impl()->body;
    const btVector3 va =
        ra->getVelocityInLocalPoint(cp.getPositionWorldOnA() - ra->getCenterOfMassPosition());
    const btVector3 vb =
        rb->getVelocityInLocalPoint(cp.getPositionWorldOnB() - rb->getCenterOfMassPosition());
    return (va - vb).dot(cp.m_normalWorldOnB);
}

// Calls the world's listeners first, then those of body A, then those of body B, with callbackBody
// null for the first group. All of them share one event object, so what one listener changes in it
// is seen by the next and by the caller.
template <typename Event, typename Call>
void CallListeners(const std::vector<CollisionListener*>& worldListeners, Event& event, Call call) {
    const ListenerCopy<CollisionListener*> all(worldListeners);
    event.callbackBody = nullptr;
    for (CollisionListener* l : all)
        call(*l, event);
    for (Body* body : {event.bodyA, event.bodyB}) {
        if (!body) continue;
        // Copied only when this body's turn comes, so a change that a world listener made to the
        // body's list already counts, while one made during the body's own round does not.
        const ListenerCopy<CollisionListener*> own(WorldInternals::Listeners(*body));
        event.callbackBody = body;
        for (CollisionListener* l : own)
            call(*l, event);
    }
    event.callbackBody = nullptr;
}

bool OnContactAdded(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int part0, int index0,
                    const btCollisionObjectWrapper* w1, int part1, int index1) {
    if (cp.m_userPersistentData) return false;  // a known point refreshed
    const btCollisionObject* o0 = w0->getCollisionObject();
    const btCollisionObject* o1 = w1->getCollisionObject();
    Body* a = BodyOf(o0);
    Body* b = BodyOf(o1);
    // Queries make points of their own between objects outside the world: those are not events.
    if (!a || !b || !o0->getBroadphaseHandle() || !o1->getBroadphaseHandle()) return false;
    World* world = a->GetWorld();
    // Both bodies must be in the same world, since the record comes from that world's pool and is
    // returned to it.
    if (!world || b->GetWorld() != world) return false;
    ContactRecord* record = NewRecord(*world);
    record->bodyA = a;
    record->bodyB = b;
    record->properties = PropertiesOf(cp);
    // Linking the record marks the point as known for the next call and lets OnContactDestroyed
    // find it. It is done before any listener runs, and a refused point keeps its link until the
    // sweep in Step.
    cp.m_userPersistentData = record;
    const CollisionFilter* filter = world->GetCollisionFilter();
    if (!ChildrenAllowed(filter, w0, *a, *b) || !ChildrenAllowed(filter, w1, *b, *a)) {
        record->refused = true;  // refused quietly: the filter keeps these children apart
        return false;
    }
    ContactPointEvent event;
    event.bodyA = a;
    event.bodyB = b;
    event.position = FromBt(cp.getPositionWorldOnB(), 1);
    event.normal = FromBt(cp.m_normalWorldOnB);
    event.distance = cp.getDistance();
    event.projectedVelocity = ProjectedVelocity(*a, *b, cp);
    event.contactId = record->id;
    event.shapeKeyA = ShapeKeyOf(w0, part0, index0);
    event.shapeKeyB = ShapeKeyOf(w1, part1, index1);
    event.properties = &record->properties;
    CallListeners(WorldInternals::Listeners(*world), event,
                  [](CollisionListener& l, ContactPointEvent& e) { l.ContactPointAdded(e); });
    // The point is only marked here, because the library is still filling the manifold. Step
    // removes it after detection, before any solve could use it.
    record->refused = event.rejected;
    // What a listener changed of the properties reaches the solver.
    cp.m_combinedFriction = record->properties.friction / 256.0f;
    // The values go back through the fixed-point form even when no listener touched them, so the
    // solver and the listeners work with the same rounded numbers.
    cp.m_combinedRestitution = record->properties.restitution / 128.0f;
    return false;
}

// The library calls this when it drops a point that carries user data, which can happen during
// detection or while a pair or a body is being removed.
bool OnContactDestroyed(void* data) {
    auto* record = static_cast<ContactRecord*>(data);
    // A record that is already free must not be freed again: its slot would be listed twice and
    // later given to two contacts at once.
    if (!record || !record->inUse) return false;
    World* world = record->world;
    // A refused point was never a contact for the listeners, so its end is not reported either.
    // During teardown nothing is reported, but the record is still released below.
    if (!record->refused && !world->impl()->tearingDown) {
        ContactRemovedEvent event;
        event.bodyA = record->bodyA;
        event.bodyB = record->bodyB;
        event.contactId = record->id;
        event.properties = &record->properties;
        CallListeners(WorldInternals::Listeners(*world), event,
                      [](CollisionListener& l, ContactRemovedEvent& e) { l.ContactPointRemoved(e); });
    }
    // Released after the calls, because the event points at the record's properties, and a contact
    // made by a listener must not be given the same record meanwhile.
    WorldInternals::ReleaseRecord(*world, record);
    return false;
}

}  // namespace

// The record is kept in the pool and only marked free, so a pointer held elsewhere can still be
// read. RunEvents depends on this when it checks inUse before a confirmation.
void WorldInternals::ReleaseRecord(World& world, ContactRecord* record) {
    record->inUse = false;
    world.impl()->freeRecords.push_back(record->slot);
}

World* World::Create(const WorldInfo& info) {
    // Comes before the constructor, so that the hook is in place when the first library object is
    // made.
    InstallMemoryHook();
    return new World(info);
}

World::World(const WorldInfo& info) {
    impl_ = new Impl;
    impl_->configuration = new btDefaultCollisionConfiguration();
    convexListFilter_ = info.convexListFilter;
    impl_->dispatcher = new KitDispatcher(impl_->configuration, this);
    RegisterUserShapeAgent(impl_->dispatcher);
    impl_->broadphase = new btDbvtBroadphase();
    impl_->solver = NewKitSolver();
    impl_->world =
        new KitDynamicsWorld(this, impl_->dispatcher, impl_->broadphase, impl_->solver, impl_->configuration);
    impl_->pairFilter = new PairFilter(this);
    // From here on PairFilter stands in for the library's own group and mask test when pairs are
    // formed.
    impl_->world->getPairCache()->setOverlapFilterCallback(impl_->pairFilter);
    impl_->world->setGravity(ToBt(info.gravity));
    // A count of zero or less in the info selects 4 iterations.
    impl_->world->getSolverInfo().m_numIterations = info.solverIterations > 0 ? info.solverIterations : 4;
    impl_->broadPhaseMin = ToBt(info.broadPhaseMin);
    impl_->broadPhaseMax = ToBt(info.broadPhaseMax);
    impl_->deactivation = info.deactivation;
    // These are globals of the library, shared by all worlds of the process. The callbacks
    // therefore find their world through the bodies or the record and hold no state of their own.
    gContactAddedCallback = &OnContactAdded;
    gContactDestroyedCallback = &OnContactDestroyed;

    Shape* point = CreateSphere(0);
    BodyInfo fixed;
    fixed.shape = point;
    fixed.motionType = kMotionFixed;
    fixed.mass = 0;
    fixedBody_ = Body::Create(fixed);
    // The fixed body gets its world pointer directly instead of through AddBody. It is thus in
    // neither bodies_ nor the library's world, so it takes no part in collision or events, and the
    // destructor has to let go of it separately.
    fixedBody_->world_ = this;
    point->RemoveReference();
}

World::~World() {
    // Set before anything is removed, so that the contact and phantom listeners are not called
    // while the world comes apart.
    impl_->tearingDown = true;
    // Each loop relies on its remove call shortening the list. Constraints go before the bodies
    // they join, and bodies go while the library's world still exists to unregister them.
    while (!actions_.empty())
        RemoveAction(actions_.back());
    while (!constraints_.empty())
        RemoveConstraint(constraints_.back());
    while (!phantoms_.empty())
        RemovePhantom(phantoms_.back());
    while (!bodies_.empty())
        RemoveBody(bodies_.back());
    fixedBody_->world_ = nullptr;
    fixedBody_->RemoveReference();
    // The library's world uses the solver, broad phase and dispatcher, and the dispatcher uses the
    // configuration, so each is deleted before what it depends on.
    delete impl_->world;
    delete impl_->pairFilter;
    delete impl_->solver;
    delete impl_->broadphase;
    delete impl_->dispatcher;
    delete impl_->configuration;
    // The records come after all library objects, because a contact point destroyed on the way
    // still writes to its record and to the free list.
    for (ContactRecord* r : impl_->records)
        delete r;
    delete impl_;
}

void World::GetBroadPhaseExtents(Vector4& min, Vector4& max) const {
    min = FromBt(impl_->broadPhaseMin);
    max = FromBt(impl_->broadPhaseMax);
}

Vector4 World::GetGravity() const {
    return FromBt(impl_->world->getGravity());
}

void World::SetGravity(const Vector4& gravity) {
    impl_->world->setGravity(ToBt(gravity));
}

// There is one hook per phase: a new call replaces the previous one, and null turns it off. The
// context is handed back untouched.
void World::SetAfterIntegrationHook(StepHook hook, void* context) {
    impl_->afterIntegration = hook;
    impl_->afterIntegrationContext = context;
}

void World::SetAfterCollisionDetectionHook(StepHook hook, void* context) {
    impl_->afterDetection = hook;
    impl_->afterDetectionContext = context;
}

void World::Step(float step) {
    // Written as a negated comparison so that NaN is refused along with zero and negative steps;
    // infinity needs the second test. The code below can then divide by the step.
    if (!(step > 0) || !std::isfinite(step)) return;
    impl_->lastStep = step;
    static_cast<KitDynamicsWorld*>(impl_->world)->KitStep(step);
}

bool World::AddAction(Action* action) {
    // An action belongs to at most one world, which holds a reference until RemoveAction. One
    // added while actions are running is not in the running copy, so it first acts in the next
    // sub-step.
    if (!action || action->world_) return false;
    action->AddReference();
    action->world_ = this;
    actions_.push_back(action);
    return true;
}

void World::RemoveAction(Action* action) {
    if (!action || action->world_ != this) return;
    for (size_t i = 0; i < actions_.size(); ++i) {
        if (actions_[i] != action) continue;
        actions_.erase(actions_.begin() + static_cast<std::ptrdiff_t>(i));
        break;
    }
    // A round running now skips it from here on.
    for (Action*& running : runningActions_)
        if (running == action) running = nullptr;
    action->world_ = nullptr;
    // Dropping the reference comes last, since it may be the final one and destroy the action.
    action->RemoveReference();
}

void WorldInternals::Step(World& world, float step) {
    World::Impl* w = world.impl();
    auto* dyn = static_cast<KitDynamicsWorld*>(w->world);
    // Where each body stood and the time it stood there are saved together, before anything moves
    // and before the time advances.
    for (Body* body : world.bodies_) {
        body->impl()->previous = body->impl()->body->getWorldTransform();
        body->impl()->previousTime = world.time_;
    }

    // Actions push their bodies before the solver sees them; one may remove itself or another.
    if (!world.actions_.empty()) {
        StepInfo info;
        info.startTime = static_cast<float>(world.time_);
        info.endTime = static_cast<float>(world.time_ + step);
        info.deltaTime = step;
        info.invDeltaTime = 1.0f / step;
        // The round runs over a copy by index, and RemoveAction blanks entries in it rather than
        // erasing them, so removals shift nothing and a removed action is skipped.
        world.runningActions_.assign(world.actions_.begin(), world.actions_.end());
        for (size_t i = 0; i < world.runningActions_.size(); ++i)
            if (Action* action = world.runningActions_[i]) action->ApplyAction(info);
        world.runningActions_.clear();
    }

    // Solve on the manifolds the last detection left.
    dyn->calculateSimulationIslands();
    // The readings are cleared because the solver writes them only for joints it solves. One it
    // skips, such as a joint between sleeping bodies, would otherwise be judged by an old force.
    for (Constraint* c : world.constraints_) {
        if (c->IsBreakable()) c->impl()->feedback = btJointFeedback();
    }
    dyn->getSolverInfo().m_timeStep = step;
    dyn->solveConstraints(dyn->getSolverInfo());
    dyn->clearForces();
    std::vector<BreakEvent> broken;
    for (Constraint* c : world.constraints_) {
        // Joints that are already broken, or that wait outside the library's world for a missing
        // body, have no fresh reading to judge.
        if (!c->IsBreakable() || c->IsBroken() || !c->impl()->inBulletWorld) continue;
        const btJointFeedback& fb = c->impl()->feedback;
        // The feedback is a force, so both it and the threshold are multiplied by the step, which
        // makes the threshold a force limit. At a step of 1/60, a force of 1200 against a
        // threshold of 1000 compares 20 with about 16.7 and breaks.
        const float impulse =
            std::fmax(fb.m_appliedForceBodyA.length(), fb.m_appliedForceBodyB.length()) * step;
        if (impulse > c->GetBreakThreshold() * step) {
            // The joint has already acted in this solve; the break takes effect from the next one.
            // Listeners hear of it only after detection, when they can no longer disturb the loop
            // over the constraints.
            c->SetBroken(true);
            c->AddReference();  // until its listeners have heard of it
            broken.push_back({c, impulse, c->GetSystemIndex()});
        }
    }

    // Integrate: dynamic bodies by the library, keyframed ones by their velocities.
    dyn->predictUnconstraintMotion(step);
    dyn->integrateTransforms(step);
    for (Body* body : world.bodies_) {
        btRigidBody* b = body->impl()->body;
        if (body->GetMotionType() == kMotionKeyframed) {
            btTransform next;
            // The library leaves kinematic bodies where they are in integrateTransforms, so a
            // keyframed body is carried along by its own velocity here.
            b->predictIntegratedTransform(step, next);
            b->proceedToTransform(next);
        } else if (!body->IsFixedOrKeyframed()) {
            // Speeds are scaled, which keeps their direction: 250 against a limit of 200 is
            // multiplied by 0.8. This runs after the move, so the limit shapes what the next
            // sub-step starts from, not the distance just covered.
            const btScalar linear = b->getLinearVelocity().length();
            if (linear > body->impl()->maxLinearSpeed && linear > 0) {
                b->setLinearVelocity(b->getLinearVelocity() * (body->impl()->maxLinearSpeed / linear));
            }
            const btScalar angular = b->getAngularVelocity().length();
            if (angular > body->impl()->maxAngularSpeed && angular > 0) {
                b->setAngularVelocity(b->getAngularVelocity() * (body->impl()->maxAngularSpeed / angular));
            }
        }
    }
    // The time advances before the hook, which therefore sees new positions and the new time but
    // still the contacts of the previous detection.
    world.time_ += step;
    if (w->afterIntegration) w->afterIntegration(world, step, w->afterIntegrationContext);

    dyn->performDiscreteCollisionDetection();
    // Refused points never reach the solver.
    btDispatcher* dispatcher = dyn->getDispatcher();
    for (int m = 0; m < dispatcher->getNumManifolds(); ++m) {
        btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(m);
        // Counted downwards because removing a point moves the last one into its place; going
        // upwards would skip the moved one.
        for (int i = manifold->getNumContacts() - 1; i >= 0; --i) {
            btManifoldPoint& cp = manifold->getContactPoint(i);
            auto* record = static_cast<ContactRecord*>(cp.m_userPersistentData);
            if (record && record->refused) {
                // The link is cut first, or removing the point would call OnContactDestroyed for a
                // record that has just been released. If the shapes still touch at the next
                // detection, the point counts as new and the listeners are asked again.
                cp.m_userPersistentData = nullptr;
                ReleaseRecord(world, record);
                manifold->removeContactPoint(i);
            }
        }
    }
    // Runs once the refused points are gone but before sleep changes and events. Forces it applies
    // stay until the next solve, because this sub-step has already cleared its own.
    if (w->afterDetection) w->afterDetection(world, step, w->afterDetectionContext);

    dyn->updateActivationState(step);
    for (const BreakEvent& event : broken) {
        if (BreakListener* own = event.constraint->GetBreakListener()) own->ConstraintBroken(event);
        const ListenerCopy<BreakListener*> listeners(world.breakListeners_);
        for (BreakListener* l : listeners)
            l->ConstraintBroken(event);
    }
    // The references are dropped in a loop of their own, after the last listener of the last break
    // has returned.
    for (const BreakEvent& event : broken)
        event.constraint->RemoveReference();
    RunEvents(world);
}

void WorldInternals::RunEvents(World& world) {
    // The lists are taken out of the world for the pass: a listener that steps another pass (or this world
    // again) then works on lists of its own.
    EventLists lists;
    // The world's lists lend their storage: clearing keeps the capacity, and the swap at the end
    // gives it back, so a steady scene need not allocate on each pass.
    std::swap(lists, world.impl()->events);
    lists.bodies.clear();
    lists.confirms.clear();
    lists.processes.clear();
    lists.points.clear();
    lists.phantoms.clear();

    // A listener may take bodies out of the world, dropping the world's reference: each body lives until
    // the events are over.
    std::vector<Body*>& bodies = lists.bodies;
    bodies.assign(world.bodies_.begin(), world.bodies_.end());
    for (Body* body : bodies)
        body->AddReference();
    btDiscreteDynamicsWorld* dyn = world.impl()->world;
    btDispatcher* dispatcher = dyn->getDispatcher();

    // Confirmations and manifold processing: gathered first, since a listener may change the world.
    for (int m = 0; m < dispatcher->getNumManifolds(); ++m) {
        btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(m);
        if (manifold->getNumContacts() == 0) continue;
        Body* a = BodyOf(manifold->getBody0());
        Body* b = BodyOf(manifold->getBody1());
        if (!a || !b) continue;
        // Nobody listening to either body: the points are only marked confirmed.
        const bool heard = !world.collisionListeners_.empty() || !a->collisionListeners_.empty() ||
                           !b->collisionListeners_.empty();
        if (!heard) {
            // Marking the points now means that a listener added later gets no confirmation for
            // contacts that were already there.
            for (int i = 0; i < manifold->getNumContacts(); ++i) {
                auto* record = static_cast<ContactRecord*>(manifold->getContactPoint(i).m_userPersistentData);
                if (record) record->confirmed = true;
            }
            continue;
        }
        // The first point is kept as an index because lists.points may still grow and move; the
        // pointer is formed only once gathering is over.
        EventProcess process{a, b, lists.points.size(), 0};
        for (int i = 0; i < manifold->getNumContacts(); ++i) {
            btManifoldPoint& cp = manifold->getContactPoint(i);
            auto* record = static_cast<ContactRecord*>(cp.m_userPersistentData);
            ManifoldPoint point;
            point.position = FromBt(cp.getPositionWorldOnB(), 1);
            point.normal = FromBt(cp.m_normalWorldOnB);
            point.distance = cp.getDistance();
            point.contactId = record ? record->id : kNoContactId;
            point.properties = record ? &record->properties : nullptr;
            lists.points.push_back(point);
            ++process.count;
            // A contact is confirmed once in its life, in the first pass that finds it in a
            // manifold. The ContactProcess event, by contrast, comes in each pass with all of the
            // manifold's points.
            if (!record || record->confirmed) continue;
            record->confirmed = true;
            EventConfirm confirm{record, {}};
            ContactPointEvent& e = confirm.event;
            e.bodyA = a;
            e.bodyB = b;
            e.position = point.position;
            e.normal = point.normal;
            e.distance = point.distance;
            e.projectedVelocity = ProjectedVelocity(*a, *b, cp);
            e.contactId = record->id;
            lists.confirms.push_back(confirm);
        }
        lists.processes.push_back(process);
    }
    for (EventConfirm& c : lists.confirms) {
        // A listener called earlier may have removed the point.
        if (!c.record->inUse) continue;
        c.event.properties = &c.record->properties;
        CallListeners(world.collisionListeners_, c.event,
                      [](CollisionListener& l, ContactPointEvent& e) { l.ContactPointConfirmed(e); });
    }
    for (const EventProcess& p : lists.processes) {
        // A listener called earlier may have taken either body out of the world. The body itself
        // still exists, thanks to the references taken above, but the event no longer applies.
        if (p.a->GetWorld() != &world || p.b->GetWorld() != &world) continue;
        ContactProcessEvent event;
        event.bodyA = p.a;
        event.bodyB = p.b;
        event.points = lists.points.data() + p.firstPoint;
        event.count = p.count;
        CallListeners(world.collisionListeners_, event,
                      [](CollisionListener& l, ContactProcessEvent& e) { l.ContactProcess(e); });
    }

    // Activation changes, then phantoms and the broad-phase border.
    for (Body* body : bodies) {
        if (body->GetWorld() != &world) continue;
        const bool active = body->IsActive();
        if (active == body->impl()->wasActive) continue;
        // Stored before the calls, so that a pass started from inside a listener does not report
        // the same change again.
        body->impl()->wasActive = active;
        // Both lists are copied before the first call: a listener may add or remove listeners.
        const ListenerCopy<ActivationListener*> all(world.activationListeners_);
        const ListenerCopy<ActivationListener*> own(body->activationListeners_);
        for (const ListenerCopy<ActivationListener*>* list : {&all, &own}) {
            for (ActivationListener* l : *list) {
                if (active) {
                    l->EntityActivated(*body);
                } else {
                    l->EntityDeactivated(*body);
                }
            }
        }
    }
    // Copied because updating a phantom can call listeners that add or remove phantoms; one that
    // has left this world is skipped.
    lists.phantoms.assign(world.phantoms_.begin(), world.phantoms_.end());
    for (Phantom* phantom : lists.phantoms) {
        if (phantom->GetWorld() == &world) UpdatePhantom(world, *phantom);
    }
    const btVector3& lo = world.impl()->broadPhaseMin;
    const btVector3& hi = world.impl()->broadPhaseMax;
    for (Body* body : bodies) {
        if (body->GetWorld() != &world || body->IsFixedOrKeyframed()) continue;
        btVector3 min, max;
        body->impl()->body->getAabb(min, max);
        // Reaching over any side is enough: with an upper x limit of 100, a box from 99.5 to 100.5
        // counts as outside although its centre is on the border.
        const bool outside = min.x() < lo.x() || min.y() < lo.y() || min.z() < lo.z() || max.x() > hi.x() ||
                             max.y() > hi.y() || max.z() > hi.z();
        if (outside == body->impl()->outsideBroadPhase) continue;
        // Only the change from inside to outside is reported. Coming back clears the flag
        // silently, so leaving a second time is reported again.
        body->impl()->outsideBroadPhase = outside;
        if (!outside) continue;
        const ListenerCopy<WorldBorderListener*> listeners(world.borderListeners_);
        for (WorldBorderListener* l : listeners)
            l->ObjectLeftBroadPhase(*body);
    }
    for (Body* body : bodies)
        body->RemoveReference();
    std::swap(lists, world.impl()->events);
}

void World::AddBody(Body* body) {
    if (!body || body->world_) return;
    body->AddReference();
    body->world_ = this;
    bodies_.push_back(body);
    // All bodies get the same group and mask, which leaves the choice of pairs to PairFilter.
    impl_->world->addRigidBody(body->impl()->body, btBroadphaseProxy::DefaultFilter,
                               btBroadphaseProxy::AllFilter);
    // A body that must never sleep is set so after it has been added. Fixed and keyframed bodies
    // are left out.
    if (body->GetDeactivator() == Deactivator::kNever && !body->IsFixedOrKeyframed()) {
        body->impl()->body->forceActivationState(DISABLE_DEACTIVATION);
    }
    // The present state is taken as the starting point, so entering the world does not itself
    // count as an activation change in the next pass.
    body->impl()->wasActive = body->IsActive();
    body->impl()->previous = body->impl()->body->getWorldTransform();
    body->impl()->previousTime = time_;
    WorldInternals::PlaceConstraintsOf(*this, *body);
}

void World::RemoveBody(Body* body) {
    if (!body || body->world_ != this) return;
    // The phantoms let go of the body now, while it still exists: the world's reference may be its last.
    const std::vector<Phantom*> phantoms = phantoms_;
    for (Phantom* phantom : phantoms) {
        if (!Contains(phantom->overlapping_, static_cast<WorldObject*>(body))) continue;
        RemoveItem(phantom->overlapping_, static_cast<WorldObject*>(body));
        if (impl_->tearingDown) continue;
        const std::vector<PhantomOverlapListener*> listeners = phantom->listeners_;
        for (PhantomOverlapListener* l : listeners)
            l->CollidableRemoved(*phantom, *body);
    }
    // Taking the body out destroys its pairs and with them its contacts, so ContactPointRemoved
    // may be called from here. The body still has its world pointer and the world's reference at
    // that moment.
    impl_->world->removeRigidBody(body->impl()->body);
    RemoveItem(bodies_, body);
    body->world_ = nullptr;
    // Its joints wait, still listed, until the body comes back (or they are removed).
    WorldInternals::PlaceConstraintsOf(*this, *body);
    body->RemoveReference();
}

void World::RemoveBodies(Body* const* bodies, int count) {
    for (int i = 0; bodies && i < count; ++i)
        RemoveBody(bodies[i]);
}

void World::RemovePhantoms(Phantom* const* phantoms, int count) {
    for (int i = 0; phantoms && i < count; ++i)
        RemovePhantom(phantoms[i]);
}

// Applies changed filter answers to pairs that already exist. A pair still allowed is left alone
// with its agent and contacts, so the choice findAlgorithm made for a convex list is not asked for
// again.
void World::UpdateCollisionFilter(WorldObject* object, FilterUpdateMode mode) {
    if (!object || object->world_ != this) return;
    if (object->GetKind() == WorldObject::Kind::kPhantom) {
        WorldInternals::UpdatePhantom(*this, *static_cast<Phantom*>(object));
        return;
    }
    Body* body = static_cast<Body*>(object);
    btCollisionObject* co = body->impl()->body;
    btBroadphaseProxy* proxy = co->getBroadphaseHandle();
    if (!proxy) return;
    // Any mode other than kDisableEntityEntity clears the flag, so a full update also restores a
    // body that was cut off before.
    body->impl()->entityPairsDisabled = mode == FilterUpdateMode::kDisableEntityEntity;
    btOverlappingPairCache* cache = impl_->world->getPairCache();
    // Drop the pairs the filter refuses now.
    std::vector<std::pair<btBroadphaseProxy*, btBroadphaseProxy*>> drop;
    btBroadphasePairArray& pairs = cache->getOverlappingPairArray();
    for (int i = 0; i < pairs.size(); ++i) {
        btBroadphasePair& p = pairs[i];
        // Only pairs of this body are tested. They are collected first and removed afterwards,
        // because removal rearranges the array being walked.
        if (p.m_pProxy0 != proxy && p.m_pProxy1 != proxy) continue;
        if (!impl_->pairFilter->needBroadphaseCollision(p.m_pProxy0, p.m_pProxy1)) {
            drop.emplace_back(p.m_pProxy0, p.m_pProxy1);
        }
    }
    for (auto& [p0, p1] : drop)
        cache->removeOverlappingPair(p0, p1, impl_->dispatcher);
    // The flag refuses every pair with another body, so there is nothing new to form.
    if (mode == FilterUpdateMode::kDisableEntityEntity) return;
    // Let the pairs form that the filter allows now.
    struct Gather : btBroadphaseAabbCallback {
        btBroadphaseProxy* self;
        std::vector<btBroadphaseProxy*> found;
        bool process(const btBroadphaseProxy* p) override {
            if (p != self) found.push_back(const_cast<btBroadphaseProxy*>(p));
            // True keeps the search going through the tree; the body's own proxy is found as well
            // and left out above.
            return true;
        }
    } gather;
    gather.self = proxy;
    impl_->broadphase->aabbTest(proxy->m_aabbMin, proxy->m_aabbMax, gather);
    for (btBroadphaseProxy* other : gather.found) {
        // A pair that survived the first part is not added again, and the filter is asked before a
        // new one is made.
        if (!cache->findPair(proxy, other) && impl_->pairFilter->needBroadphaseCollision(proxy, other)) {
            cache->addOverlappingPair(proxy, other);
        }
    }
}

void World::UpdateCollisionFilterOnWorld() {
    // Copies, because dropping pairs ends contacts and may call listeners that change the world's
    // lists. The full mode also lifts an earlier kDisableEntityEntity from each body.
    const std::vector<Body*> bodies = bodies_;
    for (Body* body : bodies)
        UpdateCollisionFilter(body, FilterUpdateMode::kFull);
    const std::vector<Phantom*> phantoms = phantoms_;
    for (Phantom* phantom : phantoms)
        UpdateCollisionFilter(phantom, FilterUpdateMode::kFull);
}

// The list holds plain pointers and no references, so a listener must be removed before it is
// destroyed. One added from inside a callback misses the round in progress, which works on a copy.
void World::AddCollisionListener(CollisionListener* listener) {
    AddOnce(collisionListeners_, listener);
}
void World::RemoveCollisionListener(CollisionListener* listener) {
    // A round already under way may still call the removed listener once, from its copy, so it has
    // to outlive the callback that removes it.
    RemoveItem(collisionListeners_, listener);
}
void World::AddActivationListener(ActivationListener* listener) {
    AddOnce(activationListeners_, listener);
}
void World::RemoveActivationListener(ActivationListener* listener) {
    RemoveItem(activationListeners_, listener);
}
void World::AddBreakListener(BreakListener* listener) {
    // World listeners hear of every break, after the constraint's own listener.
    AddOnce(breakListeners_, listener);
}
void World::RemoveBreakListener(BreakListener* listener) {
    RemoveItem(breakListeners_, listener);
}
void World::AddWorldBorderListener(WorldBorderListener* listener) {
    // These are told when a body starts to reach outside the extents given at creation; the body
    // stays in the world unless a listener removes it.
    AddOnce(borderListeners_, listener);
}
void World::RemoveWorldBorderListener(WorldBorderListener* listener) {
    RemoveItem(borderListeners_, listener);
}

}  // namespace kit
