#include <algorithm>
#include <cmath>
#include <mutex>

#include "compat/physics/world_internal.h"

namespace kit {
namespace {

// The collection a ray's child index refers to: the first list met going down the object's wrappers.
const Shape* CollectionOf(const btCollisionShape* shape) {
    for (int depth = 0; shape && depth < 4; ++depth) {
        const Shape* kitShape = KitShapeOf(shape);
        if (kitShape &&
            (kitShape->GetType() == ShapeType::kList || kitShape->GetType() == ShapeType::kConvexList)) {
            return kitShape;
        }
        if (!shape->isCompound()) return nullptr;
        const auto* compound = static_cast<const btCompoundShape*>(shape);
        if (compound->getNumChildShapes() != 1) return nullptr;
        shape = compound->getChildShape(0);
    }
    return nullptr;
}

class RayCallback : public btCollisionWorld::RayResultCallback {
  public:
    RayCallback(const CollisionFilter* filter, uint32_t info, RayCollector& collector)
        : filter_(filter), info_(info), collector_(collector) {
        m_closestHitFraction = collector.earlyOutFraction;
    }
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const WorldObject* o = KitObjectOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        if (!o || o->GetKind() != WorldObject::Kind::kBody) return false;
        if (o->GetShape() && o->GetShape()->GetType() == ShapeType::kUser) return false;  // answered below
        return !filter_ || filter_->IsRayEnabled(info_, *o);
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
        WorldObject* o = KitObjectOf(r.m_collisionObject);
        uint32_t key = 0;
        if (r.m_localShapeInfo) key = static_cast<uint32_t>(std::max(r.m_localShapeInfo->m_triangleIndex, 0));
        if (filter_ && r.m_localShapeInfo) {
            const Shape* collection = CollectionOf(r.m_collisionObject->getCollisionShape());
            if (collection && !filter_->IsRayEnabled(info_, *collection, key)) return m_closestHitFraction;
        }
        RayHit hit;
        hit.fraction = r.m_hitFraction;
        btVector3 normal = normalInWorldSpace
                               ? r.m_hitNormalLocal
                               : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        hit.normal = FromBt(normal.safeNormalize());
        hit.object = o;
        hit.shapeKey = key;
        collector_.AddHit(hit);
        m_collisionObject = r.m_collisionObject;
        m_closestHitFraction = std::min<btScalar>(collector_.earlyOutFraction, 1.0f);
        return m_closestHitFraction;
    }

  private:
    const CollisionFilter* filter_;
    uint32_t info_;
    RayCollector& collector_;
};

// With `self`, the object the queried shape stands for, the filter judges the pair itself (its pair
// exceptions too); without one, the filter info alone.
bool ObjectAllowed(const CollisionFilter* filter, uint32_t info, const WorldObject& o,
                   const WorldObject* self = nullptr) {
    if (&o == self) return false;
    if (!filter) return true;
    return self ? filter->IsCollisionEnabled(*self, o) : filter->IsRayEnabled(info, o);
}

// Beyond the swept bounds, what the library's sweep adds for a turn between its ends (none here).
constexpr btScalar kSweepBoundsPad = 0.01f;

class CastCallback : public btCollisionWorld::ConvexResultCallback {
  public:
    CastCallback(const CollisionFilter* filter, uint32_t info, const WorldObject* self,
                 CdPointCollector& collector, const btCollisionShape* shape, const btTransform& from,
                 const btVector3& to)
        : filter_(filter),
          info_(info),
          self_(self),
          collector_(collector),
          shape_(shape),
          from_(from),
          to_(to) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const auto* co = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        const WorldObject* o = KitObjectOf(co);
        if (o && o->GetShape() && o->GetShape()->GetType() == ShapeType::kUser)
            return false;  // answered apart
        if (!o || o->GetKind() != WorldObject::Kind::kBody || !ObjectAllowed(filter_, info_, *o, self_))
            return false;
        // A capsule meets a box here, exactly, in the order the library visits the objects; the library
        // sweeps the other pairs.
        CapsuleBoxPoint hit;
        btScalar fraction = 0;
        switch (SweepCapsuleAgainstBox(shape_, from_, to_, *co, hit, fraction)) {
            case CapsuleBoxSweep::kAskTheLibrary:
                return true;
            case CapsuleBoxSweep::kMiss:
                return false;
            case CapsuleBoxSweep::kHit:
                break;
        }
        if (fraction < m_closestHitFraction) {
            btCollisionWorld::LocalConvexResult result(co, nullptr, hit.normal, hit.onBox, fraction);
            // The sweep asks through this const test only; the callback itself is the caller's own.
            const_cast<CastCallback*>(this)->addSingleResult(result, true);
        }
        return false;
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
        CdPoint point;
        point.position = FromBt(r.m_hitPointLocal, 1);
        btVector3 normal = normalInWorldSpace
                               ? r.m_hitNormalLocal
                               : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        point.normal = FromBt(normal);
        point.distance = r.m_hitFraction;
        point.object = KitObjectOf(r.m_hitCollisionObject);
        if (r.m_localShapeInfo)
            point.shapeKey = static_cast<uint32_t>(std::max(r.m_localShapeInfo->m_triangleIndex, 0));
        if (point.distance <= collector_.earlyOutDistance) collector_.AddPoint(point);
        m_closestHitFraction = std::min<btScalar>(1.0f, collector_.earlyOutDistance);
        return m_closestHitFraction;
    }

  private:
    const CollisionFilter* filter_;
    uint32_t info_;
    const WorldObject* self_;
    CdPointCollector& collector_;
    const btCollisionShape* shape_;
    btTransform from_;
    btVector3 to_;
};

class PointsCallback : public btCollisionWorld::ContactResultCallback {
  public:
    PointsCallback(const CollisionFilter* filter, uint32_t info, const WorldObject* self,
                   CdPointCollector& collector)
        : filter_(filter), info_(info), self_(self), collector_(collector) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const WorldObject* o = KitObjectOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        if (!o || o == self_ || o->GetKind() != WorldObject::Kind::kBody) return false;
        if (!filter_) return true;
        return self_ ? filter_->IsCollisionEnabled(*self_, *o) : filter_->IsRayEnabled(info_, *o);
    }
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int index0,
                             const btCollisionObjectWrapper* w1, int, int index1) override {
        // The queried shape is object 0 or 1; points are reported on the other object, the normal towards
        // the queried shape.
        const bool queriedFirst = w0->getCollisionObject() == queried;
        CdPoint point;
        if (queriedFirst) {
            point.position = FromBt(cp.getPositionWorldOnB(), 1);
            point.normal = FromBt(cp.m_normalWorldOnB);
            point.object = KitObjectOf(w1->getCollisionObject());
            point.shapeKey = static_cast<uint32_t>(std::max(w1->m_parent ? w1->m_index : index1, 0));
        } else {
            point.position = FromBt(cp.getPositionWorldOnA(), 1);
            point.normal = FromBt(-cp.m_normalWorldOnB);
            point.object = KitObjectOf(w0->getCollisionObject());
            point.shapeKey = static_cast<uint32_t>(std::max(w0->m_parent ? w0->m_index : index0, 0));
        }
        point.distance = cp.getDistance();
        Add(point);
        return 0;
    }
    // A point worked out without the library, on the other object.
    void AddExact(const btCollisionObject* other, const CapsuleBoxPoint& exact) {
        CdPoint point;
        point.position = FromBt(exact.onBox, 1);
        point.normal = FromBt(exact.normal);
        point.object = KitObjectOf(other);
        point.distance = exact.distance;
        Add(point);
    }
    const btCollisionObject* queried = nullptr;

  private:
    void Add(const CdPoint& point) {
        // The library's pair tests reach out to both shapes' margins beyond the breaking distance (a
        // capsule's margin is its whole radius): points farther than the query's tolerance are not asked for.
        if (point.distance > m_closestDistanceThreshold) return;
        if (point.distance <= collector_.earlyOutDistance) collector_.AddPoint(point);
    }
    const CollisionFilter* filter_;
    uint32_t info_;
    const WorldObject* self_;
    CdPointCollector& collector_;
};

}  // namespace

void ClosestRayCollector::AddHit(const RayHit& h) {
    if (h.fraction <= earlyOutFraction) {
        hit = h;
        earlyOutFraction = h.fraction;
    }
}

void AllRayCollector::SortByFraction() {
    std::stable_sort(hits.begin(), hits.end(),
                     [](const RayHit& a, const RayHit& b) { return a.fraction < b.fraction; });
}

void ClosestCdPointCollector::AddPoint(const CdPoint& p) {
    if (!point.object || p.distance < point.distance) {
        point = p;
        earlyOutDistance = p.distance;
    }
}

void AllCdPointCollector::SortByDistance() {
    std::stable_sort(points.begin(), points.end(),
                     [](const CdPoint& a, const CdPoint& b) { return a.distance < b.distance; });
}

bool World::IsQueryPoint(const Vector4& point) {
    // Written so that a NaN fails each test.
    return std::fabs(point.x) <= kQueryCoordinateLimit && std::fabs(point.y) <= kQueryCoordinateLimit &&
           std::fabs(point.z) <= kQueryCoordinateLimit;
}

bool World::IsQueryTransform(const Transform& transform) {
    for (const Vector4& row : transform.rows)
        if (!IsQueryPoint(row)) return false;
    return true;
}

void World::CastRay(const RayInput& input, RayCollector& collector) const {
    if ((!IsQueryPoint(input.from) || !IsQueryPoint(input.to)) && Refuse()) return;
    RayCallback callback(filter_, input.filterInfo, collector);
    impl_->world->rayTest(ToBt(input.from), ToBt(input.to), callback);
    // User shapes answer rays themselves, in their own space.
    for (Body* body : bodies_) {
        const Shape* shape = body->GetShape();
        UserShapeQueries* user = shape ? GetUserShapeQueries(*shape) : nullptr;
        if (!user || (filter_ && !filter_->IsRayEnabled(input.filterInfo, *body))) continue;
        const btTransform toLocal = body->impl()->body->getWorldTransform().inverse();
        float fraction = 0;
        Vector4 normal;
        if (!user->CastSegment(FromBt(toLocal(ToBt(input.from)), 1), FromBt(toLocal(ToBt(input.to)), 1), 0,
                               std::min(collector.earlyOutFraction, 1.0f), fraction, normal))
            continue;
        RayHit hit;
        hit.fraction = fraction;
        hit.normal =
            FromBt((body->impl()->body->getWorldTransform().getBasis() * ToBt(normal)).safeNormalize());
        hit.object = body;
        collector.AddHit(hit);
    }
}

void World::LinearCast(const Shape& shape, const Transform& from, const Vector4& to, uint32_t filterInfo,
                       CdPointCollector* startCollector, CdPointCollector& castCollector,
                       const WorldObject* self, CastTargets targets) const {
    if ((!IsQueryTransform(from) || !IsQueryPoint(to)) && Refuse()) return;
    if (!IsConvex(shape.GetType()) || shape.GetType() == ShapeType::kConvexList ||
        shape.GetType() == ShapeType::kConvexTransform) {
        // The library sweeps single convex shapes only.
        if (shape.GetType() != ShapeType::kConvexTransform || !shape.GetWrapped()) return;
        Transform moved = from;
        const btTransform start = ToBt(from) * ToBt(shape.GetWrapperTransform());
        const btVector3 delta = ToBt(to) - ToBt(from.rows[3]);
        moved = FromBt(start);
        LinearCast(*shape.GetWrapped(), moved, FromBt(start.getOrigin() + delta, 1), filterInfo,
                   startCollector, castCollector, self, targets);
        return;
    }
    const btTransform start = ToBt(from);
    if (startCollector) GetClosestPoints(shape, from, filterInfo, 0, *startCollector, self);
    btTransform end = start;
    end.setOrigin(ToBt(to));
    if ((end.getOrigin() - start.getOrigin()).fuzzyZero()) return;
    const btCollisionShape* castShape = QueryShapeOf(*shape.impl());
    CastCallback callback(filter_, filterInfo, self, castCollector, castShape, start, end.getOrigin());
    // The objects whose bounds meet the box that the shape's bounds sweep out, in the order the library's
    // own sweep visits its tree, each swept (a capsule against a box in the callback's test). The library
    // narrows them down to those whose bounds meet the path with a ray walk that costs more than the whole
    // sweep of a short step; the objects it would have left out lie beyond the shape's reach and give
    // nothing.
    struct Gather : btBroadphaseAabbCallback {
        const btConvexShape* shape;
        const btTransform* from;
        const btTransform* to;
        CastCallback* callback;
        bool process(const btBroadphaseProxy* proxy) override {
            if (callback->m_closestHitFraction <= 0) return false;
            auto* co = static_cast<btCollisionObject*>(proxy->m_clientObject);
            if (callback->needsCollision(co->getBroadphaseHandle()))
                btCollisionWorld::objectQuerySingle(shape, *from, *to, co, co->getCollisionShape(),
                                                    co->getWorldTransform(), *callback, 0);
            return true;
        }
    } gather;
    gather.shape = static_cast<const btConvexShape*>(castShape);
    gather.from = &start;
    gather.to = &end;
    gather.callback = &callback;
    btVector3 lo0, hi0, lo1, hi1;
    castShape->getAabb(start, lo0, hi0);
    castShape->getAabb(end, lo1, hi1);
    lo0.setMin(lo1);
    hi0.setMax(hi1);
    const btVector3 pad(kSweepBoundsPad, kSweepBoundsPad, kSweepBoundsPad);
    impl_->broadphase->aabbTest(lo0 - pad, hi0 + pad, gather);
    // User shapes meet the swept shape as its collision spheres, each swept along the path.
    std::vector<Vector4> spheres;
    auto sweepUser = [&](const UserShapeQueries& user, const btTransform& placed, WorldObject& object) {
        spheres.clear();
        GetCollisionSpheres(shape, FromBt(placed.inverse() * start), spheres);
        const btVector3 delta = placed.getBasis().transpose() * (end.getOrigin() - start.getOrigin());
        float best = std::min(castCollector.earlyOutDistance, 1.0f);
        bool found = false;
        Vector4 centre, normal;
        float radius = 0;
        for (const Vector4& s : spheres) {
            float fraction = 0;
            Vector4 n;
            const Vector4 to{s.x + delta.x(), s.y + delta.y(), s.z + delta.z(), 1};
            if (!user.CastSegment({s.x, s.y, s.z, 1}, to, std::max(s.w, 1e-4f), best, fraction, n)) continue;
            best = fraction;
            found = true;
            centre = {s.x + delta.x() * fraction, s.y + delta.y() * fraction, s.z + delta.z() * fraction, 1};
            normal = n;
            radius = std::max(s.w, 1e-4f);
        }
        if (!found) return;
        CdPoint point;
        const btVector3 n = placed.getBasis() * ToBt(normal);
        point.position = FromBt(placed(ToBt(centre) - ToBt(normal) * radius), 1);
        point.normal = FromBt(n);
        point.distance = best;
        point.object = &object;
        castCollector.AddPoint(point);
    };
    for (Body* body : bodies_) {
        const Shape* other = body->GetShape();
        UserShapeQueries* user = other ? GetUserShapeQueries(*other) : nullptr;
        if (!user || !ObjectAllowed(filter_, filterInfo, *body, self)) continue;
        sweepUser(*user, body->impl()->body->getWorldTransform(), *body);
    }
    if (targets != CastTargets::kBodiesAndPhantoms) return;
    // Shape phantoms, in the order they were added: a user shape as the bodies' are, any other shape swept
    // by the library. The library's own sweep never sees them: they are not in its broadphase.
    for (Phantom* phantom : phantoms_) {
        btCollisionObject* co = phantom->impl()->object;
        const Shape* other = phantom->GetShape();
        if (!co || !other || phantom == self || !ObjectAllowed(filter_, filterInfo, *phantom, self)) continue;
        if (UserShapeQueries* user = GetUserShapeQueries(*other)) {
            sweepUser(*user, co->getWorldTransform(), *phantom);
            continue;
        }
        if (callback.m_closestHitFraction <= 0) continue;
        btVector3 lo, hi;
        co->getCollisionShape()->getAabb(co->getWorldTransform(), lo, hi);
        if (lo.x() > hi0.x() + pad.x() || hi.x() < lo0.x() - pad.x() || lo.y() > hi0.y() + pad.y() ||
            hi.y() < lo0.y() - pad.y() || lo.z() > hi0.z() + pad.z() || hi.z() < lo0.z() - pad.z())
            continue;
        btCollisionWorld::objectQuerySingle(gather.shape, start, end, co, co->getCollisionShape(),
                                            co->getWorldTransform(), callback, 0);
    }
}

namespace {

// The library's pair tests take their algorithms from the dispatcher's pools and read the global
// contact-breaking distance that a query widens for its length; the library is built without thread safety.
// The AI thread queries the world beside the main thread (the world's step locks it out, but not the main
// thread's own queries), so the pair tests run one at a time. Recursive: a query may start from inside
// another's callbacks.
std::recursive_mutex& PairTestLock() {
    static std::recursive_mutex lock;
    return lock;
}

// The library's pair tests report points out to the contact-breaking distance: for the length of a query it
// is the query's tolerance.
struct BreakingDistance {
    explicit BreakingDistance(float tolerance) : saved(gContactBreakingThreshold) {
        gContactBreakingThreshold = std::max(saved, tolerance);
    }
    ~BreakingDistance() { gContactBreakingThreshold = saved; }
    btScalar saved;
};

// Every object whose bounds come within the tolerance of the probe's is tested pair by pair (the library's
// own world query would skip those whose bounds do not touch).
// The objects a pair query gathers: one list per thread that queries, kept from one query to the next so
// that a query in a warm world takes nothing from the heap. A query started from inside another's callbacks
// gathers into a list of its own.
struct PairQueryScratch {
    std::vector<btCollisionObject*> found;
    bool busy = false;
};
thread_local PairQueryScratch t_pairQueryScratch;

void PairQuery(btCollisionWorld& world, btCollisionObject* probe, float tolerance, PointsCallback& callback) {
    std::vector<btCollisionObject*> own;
    const bool borrowed = !t_pairQueryScratch.busy;
    std::vector<btCollisionObject*>& list = borrowed ? t_pairQueryScratch.found : own;
    list.clear();
    struct Release {
        bool borrowed;
        ~Release() {
            if (borrowed) t_pairQueryScratch.busy = false;
        }
    } release{borrowed};
    if (borrowed) t_pairQueryScratch.busy = true;
    struct Gather : btBroadphaseAabbCallback {
        explicit Gather(std::vector<btCollisionObject*>& list) : found(list) {}
        std::vector<btCollisionObject*>& found;
        btCollisionWorld::ContactResultCallback* callback;
        const btCollisionObject* probe;
        bool process(const btBroadphaseProxy* p) override {
            auto* co = static_cast<btCollisionObject*>(p->m_clientObject);
            if (co != probe && callback->needsCollision(const_cast<btBroadphaseProxy*>(p)))
                found.push_back(co);
            return true;
        }
    } gather(list);
    gather.callback = &callback;
    gather.probe = probe;
    btVector3 lo, hi;
    probe->getCollisionShape()->getAabb(probe->getWorldTransform(), lo, hi);
    const btVector3 grow(tolerance, tolerance, tolerance);
    world.getBroadphase()->aabbTest(lo - grow, hi + grow, gather);
    for (btCollisionObject* other : gather.found) {
        CapsuleBoxPoint exact;
        if (CapsuleBoxClosest(probe->getCollisionShape(), probe->getWorldTransform(), *other, exact))
            callback.AddExact(other, exact);
        else
            world.contactPairTest(probe, other, callback);
    }
}

}  // namespace

void World::GetClosestPoints(const WorldObject& object, float tolerance, CdPointCollector& collector) const {
    const std::lock_guard<std::recursive_mutex> hold(PairTestLock());
    const BreakingDistance distance(tolerance);
    if (object.GetKind() == WorldObject::Kind::kBody) {
        const btCollisionObject* co = static_cast<const Body&>(object).impl()->body;
        PointsCallback callback(filter_, object.GetFilterInfo(), &object, collector);
        callback.queried = co;
        callback.m_closestDistanceThreshold = tolerance;
        PairQuery(*impl_->world, const_cast<btCollisionObject*>(co), tolerance, callback);
    } else if (object.GetShape()) {
        const auto& phantom = static_cast<const Phantom&>(object);
        GetClosestPoints(*object.GetShape(), phantom.GetTransform(), object.GetFilterInfo(), tolerance,
                         collector, &object);
    }
}

void World::GetClosestPoints(const Shape& shape, const Transform& transform, uint32_t filterInfo,
                             float tolerance, CdPointCollector& collector, const WorldObject* self) const {
    const std::lock_guard<std::recursive_mutex> hold(PairTestLock());
    if (!IsQueryTransform(transform) && Refuse()) return;
    const BreakingDistance distance(tolerance);
    btCollisionObject probe;
    probe.setCollisionShape(QueryShapeOf(*shape.impl()));
    probe.setWorldTransform(ToBt(transform));
    PointsCallback callback(filter_, filterInfo, self, collector);
    callback.queried = &probe;
    callback.m_closestDistanceThreshold = tolerance;
    PairQuery(*impl_->world, &probe, tolerance, callback);
}

void World::GetClosestPointsWith(const Shape& shape, const Transform& transform, const WorldObject& other,
                                 float tolerance, CdPointCollector& collector) const {
    const std::lock_guard<std::recursive_mutex> hold(PairTestLock());
    if (other.GetKind() != WorldObject::Kind::kBody || other.GetWorld() != this) return;
    if (!IsQueryTransform(transform) && Refuse()) return;
    btCollisionObject* co = static_cast<const Body&>(other).impl()->body;
    if (!co) return;
    const BreakingDistance distance(tolerance);
    btCollisionObject probe;
    probe.setCollisionShape(QueryShapeOf(*shape.impl()));
    probe.setWorldTransform(ToBt(transform));
    PointsCallback callback(nullptr, 0, nullptr, collector);
    callback.queried = &probe;
    callback.m_closestDistanceThreshold = tolerance;
    CapsuleBoxPoint exact;
    if (CapsuleBoxClosest(probe.getCollisionShape(), probe.getWorldTransform(), *co, exact))
        callback.AddExact(co, exact);
    else
        impl_->world->contactPairTest(&probe, co, callback);
}

void World::GetOverlappingPhantoms(const Shape& shape, const Transform& transform,
                                   std::vector<Phantom*>& out) const {
    const std::lock_guard<std::recursive_mutex> hold(PairTestLock());
    out.clear();
    if (!IsQueryTransform(transform) && Refuse()) return;
    btCollisionObject probe;
    probe.setCollisionShape(QueryShapeOf(*shape.impl()));
    probe.setWorldTransform(ToBt(transform));
    struct Touch : btCollisionWorld::ContactResultCallback {
        bool touched = false;
        btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper*, int, int,
                                 const btCollisionObjectWrapper*, int, int) override {
            if (cp.getDistance() <= 0) touched = true;
            return 0;
        }
    };
    for (Phantom* phantom : phantoms_) {
        if (!phantom->impl()->object) continue;
        Touch touch;
        impl_->world->contactPairTest(&probe, phantom->impl()->object, touch);
        if (touch.touched) out.push_back(phantom);
    }
}

// ---- Phantoms ----------------------------------------------------------------------------------------

Phantom::Phantom(Shape* shape) : WorldObject(Kind::kPhantom, shape) {
    impl_ = new Impl;
    if (shape) {
        impl_->object = new btCollisionObject();
        impl_->object->setCollisionShape(QueryShapeOf(*shape->impl()));
        impl_->object->setUserPointer(static_cast<WorldObject*>(this));
    }
}

Phantom::~Phantom() {
    delete impl_->object;
    delete impl_;
}

Phantom* Phantom::CreateAabb(const Vector4& min, const Vector4& max, uint32_t filterInfo) {
    InstallMemoryHook();
    auto* p = new Phantom(nullptr);
    p->min_ = min;
    p->max_ = max;
    p->SetFilterInfo(filterInfo);
    return p;
}

Phantom* Phantom::CreateShape(Shape* shape, const Transform& transform, uint32_t filterInfo) {
    if (!shape) return nullptr;
    InstallMemoryHook();
    auto* p = new Phantom(shape);
    p->SetFilterInfo(filterInfo);
    p->SetTransform(transform);
    return p;
}

void Phantom::SetAabb(const Vector4& min, const Vector4& max) {
    min_ = min;
    max_ = max;
    if (World* world = GetWorld()) WorldInternals::UpdatePhantom(*world, *this);
}

void Phantom::SetTransform(const Transform& transform) {
    transform_ = transform;
    if (impl_->object) {
        impl_->object->setWorldTransform(ToBt(transform));
        btVector3 lo, hi;
        impl_->object->getCollisionShape()->getAabb(impl_->object->getWorldTransform(), lo, hi);
        min_ = FromBt(lo, 1);
        max_ = FromBt(hi, 1);
    }
    if (World* world = GetWorld()) WorldInternals::UpdatePhantom(*world, *this);
}

Transform Phantom::GetTransform() const {
    return transform_;
}

// What overlaps the phantom now: a shape phantom's shape touching or entering a body, an AABB phantom's box
// meeting a body's bounds, among the bodies the world's filter lets it meet.
void WorldInternals::FindOverlaps(World& world, const Phantom& phantom, std::vector<WorldObject*>& now) {
    const std::lock_guard<std::recursive_mutex> hold(PairTestLock());
    now.clear();
    const CollisionFilter* filter = world.filter_;
    auto allowed = [&](const WorldObject* o) {
        return o && o->GetKind() == WorldObject::Kind::kBody && o->GetWorld() == &world &&
               (!filter || filter->IsCollisionEnabled(phantom, *o));
    };
    if (phantom.impl()->object) {
        struct Gather : btCollisionWorld::ContactResultCallback {
            std::vector<WorldObject*>* out;
            const btCollisionObject* self;
            // A capsule against a box is settled here, exactly; the library tests the other pairs.
            bool needsCollision(btBroadphaseProxy* proxy) const override {
                if (!ContactResultCallback::needsCollision(proxy)) return false;
                const auto* other = static_cast<const btCollisionObject*>(proxy->m_clientObject);
                if (other == self) return true;  // the library passes over the object itself
                CapsuleBoxPoint exact;
                if (!CapsuleBoxClosest(self->getCollisionShape(), self->getWorldTransform(), *other, exact))
                    return true;
                if (exact.distance <= 0) Add(other);
                return false;
            }
            btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                                     const btCollisionObjectWrapper* w1, int, int) override {
                if (cp.getDistance() > 0) return 0;
                Add(w0->getCollisionObject() == self ? w1->getCollisionObject() : w0->getCollisionObject());
                return 0;
            }
            void Add(const btCollisionObject* other) const {
                WorldObject* o = KitObjectOf(other);
                if (std::find(out->begin(), out->end(), o) == out->end()) out->push_back(o);
            }
        } gather;
        gather.out = &now;
        gather.self = phantom.impl()->object;
        world.impl()->world->contactTest(phantom.impl()->object, gather);
    } else {
        struct Gather : btBroadphaseAabbCallback {
            std::vector<WorldObject*>* out;
            bool process(const btBroadphaseProxy* p) override {
                const auto* co = static_cast<const btCollisionObject*>(p->m_clientObject);
                btVector3 lo, hi;
                co->getCollisionShape()->getAabb(co->getWorldTransform(), lo, hi);
                if (lo.x() <= maxV.x() && hi.x() >= minV.x() && lo.y() <= maxV.y() && hi.y() >= minV.y() &&
                    lo.z() <= maxV.z() && hi.z() >= minV.z()) {
                    out->push_back(KitObjectOf(co));
                }
                return true;
            }
            btVector3 minV, maxV;
        } gather;
        gather.out = &now;
        gather.minV = ToBt(phantom.min_);
        gather.maxV = ToBt(phantom.max_);
        world.impl()->broadphase->aabbTest(gather.minV, gather.maxV, gather);
    }
    now.erase(std::remove_if(now.begin(), now.end(), [&](WorldObject* o) { return !allowed(o); }), now.end());
}

const std::vector<WorldObject*>& Phantom::GetOverlapping() const {
    if (overlapStale_) {
        overlapStale_ = false;
        if (World* world = GetWorld()) WorldInternals::FindOverlaps(*world, *this, overlapping_);
    }
    return overlapping_;
}

void WorldInternals::UpdatePhantom(World& world, Phantom& phantom) {
    // Nobody hears of a change: the shape test waits until the list is asked for (a character's shape
    // moves several times a step and is never asked).
    if (phantom.listeners_.empty() && phantom.impl()->object) {
        phantom.overlapStale_ = true;
        return;
    }
    // The lists are taken out of the phantom while its listeners run (one may update it again), and the
    // phantom is held: one may take it out of the world.
    phantom.AddReference();
    std::vector<WorldObject*> now, before;
    now.swap(phantom.impl()->now);
    before.swap(phantom.impl()->before);
    FindOverlaps(world, phantom, now);
    before.assign(phantom.overlapping_.begin(), phantom.overlapping_.end());
    phantom.overlapping_.assign(now.begin(), now.end());
    const ListenerCopy<PhantomOverlapListener*> listeners(phantom.listeners_);
    for (WorldObject* o : before) {
        if (std::find(now.begin(), now.end(), o) == now.end()) {
            for (PhantomOverlapListener* l : listeners)
                l->CollidableRemoved(phantom, *o);
        }
    }
    for (WorldObject* o : now) {
        if (std::find(before.begin(), before.end(), o) == before.end()) {
            for (PhantomOverlapListener* l : listeners)
                l->CollidableAdded(phantom, *o);
        }
    }
    now.swap(phantom.impl()->now);
    before.swap(phantom.impl()->before);
    phantom.RemoveReference();
}

void World::AddPhantom(Phantom* phantom) {
    if (!phantom || phantom->world_) return;
    phantom->AddReference();
    phantom->world_ = this;
    phantoms_.push_back(phantom);
    WorldInternals::UpdatePhantom(*this, *phantom);
}

void World::RemovePhantom(Phantom* phantom) {
    if (!phantom || phantom->world_ != this) return;
    const std::vector<WorldObject*> before = phantom->overlapping_;
    phantom->overlapping_.clear();
    phantom->overlapStale_ = false;
    if (!impl_->tearingDown) {
        for (WorldObject* o : before) {
            for (PhantomOverlapListener* l : phantom->listeners_)
                l->CollidableRemoved(*phantom, *o);
        }
    }
    RemoveItem(phantoms_, phantom);
    phantom->world_ = nullptr;
    phantom->RemoveReference();
}

}  // namespace kit
