/*
 * Couples bodies with the wave grids of a liquid: it finds what is under the surface, brakes and
 * lifts it, dents the water and sends events. BuildClusters makes two phantoms per cluster, a box
 * that tells whether something is near and a height field for exact contacts. An update queries
 * the height field into the collector, whose pooled records last while a body keeps being
 * reported, then advances the waves and applies forces from those records. Bodies and points carry
 * a stale bit (1), which a fresh report clears, and a new bit (2).
 */
#include "engine/physics/liquid/liquid_surface.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/physics/kit/kit_convert.h"
#include "engine/physics/kit/phys_events.h"

namespace {

constexpr uint32_t kClusterFilterInfo = 0x80000;

bool Finite3(const Vec4& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
Vec4 Sub3(const Vec4& a, const Vec4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, 0};
}
Vec4 Add3(const Vec4& a, const Vec4& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, 0};
}
Vec4 Scale3(const Vec4& a, float s) {
    return {a.x * s, a.y * s, a.z * s, 0};
}
float Len3(const Vec4& a) {
    return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
}
// Velocity of the body's material at a world point: linear velocity plus spin crossed with the arm
// from the centre of mass.
Vec4 VelocityAt(const kit::Body& body, const Vec4& point) {
    const Vec4 v = PhysFromKit(body.GetLinearVelocity(), 0);
    const Vec4 w = PhysFromKit(body.GetAngularVelocity(), 0);
    const Vec4 x = PhysFromKit(body.GetCenterOfMassWorld(), 1);
    return Add3(v, Vec3Cross(w, Sub3(point, x)));
}

// The shape standing for a convex-list child (a convex transform child stands for its own child).
const kit::Shape* ListChild(const kit::Shape& list, uint32_t key, Mat44* childToList) {
    // A key past the child count gives null and leaves childToList unwritten. Otherwise the
    // matrix, if asked for, is the identity or the wrapper's transform.
    if (key >= static_cast<uint32_t>(list.GetChildCount())) return nullptr;
    const kit::Shape* child = list.GetChild(static_cast<int>(key));
    if (childToList) *childToList = kMat44Identity;
    if (child && child->GetType() == kit::ShapeType::kConvexTransform && child->GetWrapped()) {
        if (childToList) *childToList = PhysFromKit(child->GetWrapperTransform());
        return child->GetWrapped();
    }
    return child;
}

// A coordinate of exactly 0 counts as positive, so a point on a dividing plane still has one
// octant.
bool SameOctant(const Vec4& a, const Vec4& b) {
    return (a.x < 0) == (b.x < 0) && (a.y < 0) == (b.y < 0) && (a.z < 0) == (b.z < 0);
}

// Whether two local points are nearer to the same end of a capsule's segment.
bool SameCapsuleEnd(const kit::Shape& capsule, const Mat44& childToBody, const Vec4& a, const Vec4& b) {
    kit::Vector4 e0, e1;
    capsule.GetCapsuleSegment(e0, e1);
    const Vec4 p0 = MatrixTransformPoint(PhysFromKit(e0, 1), childToBody);
    const Vec4 p1 = MatrixTransformPoint(PhysFromKit(e1, 1), childToBody);
    auto nearFirst = [&](const Vec4& p) {
        const Vec4 d0 = Sub3(p, p0), d1 = Sub3(p, p1);
        return Vec4DotXYZ(d0, d0) <= Vec4DotXYZ(d1, d1);
    };
    return nearFirst(a) == nearFirst(b);
}

}  // namespace

int ImmersedBody::PointCount() const {
    int n = 0;
    for (const ImmersionPoint* p = pointsHead; p; p = p->next)
        ++n;
    return n;
}

// ---- Collector

void oxPhysLiquidSurfaceImmersionCollector::BuildPools(int32_t bodies, int32_t points) {
    // The old lists point into the old vectors, so they go first. Once filled, the vectors must
    // not be resized, because the lists link their elements by raw pointers. A negative size gives
    // an empty pool.
    FreePools();
    bodyPool_.assign(size_t(std::max(bodies, 0)), ImmersedBody{});
    pointPool_.assign(size_t(std::max(points, 0)), ImmersionPoint{});
    for (ImmersedBody& b : bodyPool_)
        GiveBody(&b);
    for (ImmersionPoint& p : pointPool_)
        GivePoint(&p);
}

void oxPhysLiquidSurfaceImmersionCollector::FreePools() {
    head_ = tail_ = nullptr;
    freeBodiesHead_ = freeBodiesTail_ = nullptr;
    freePointsHead_ = freePointsTail_ = nullptr;
    // Swapping with an empty vector gives the memory back, where clear would keep the capacity.
    std::vector<ImmersedBody>().swap(bodyPool_);
    std::vector<ImmersionPoint>().swap(pointPool_);
}

// Takes from the head while GiveBody appends at the tail, so the record freed longest ago is
// reused first. Null when the pool is empty.
ImmersedBody* oxPhysLiquidSurfaceImmersionCollector::TakeBody() {
    ImmersedBody* b = freeBodiesHead_;
    if (!b) return nullptr;
    freeBodiesHead_ = b->next;
    if (freeBodiesHead_) {
        freeBodiesHead_->prev = nullptr;
    } else {
        freeBodiesTail_ = nullptr;
    }
    *b = ImmersedBody{};
    return b;
}

// The links are overwritten and the point list is dropped here, so a caller must save next and
// release the points beforehand.
void oxPhysLiquidSurfaceImmersionCollector::GiveBody(ImmersedBody* b) {
    b->body = nullptr;
    b->pointsHead = b->pointsTail = nullptr;
    b->next = nullptr;
    b->prev = freeBodiesTail_;
    if (freeBodiesTail_) {
        freeBodiesTail_->next = b;
    } else {
        freeBodiesHead_ = b;
    }
    freeBodiesTail_ = b;
}

ImmersionPoint* oxPhysLiquidSurfaceImmersionCollector::TakePoint() {
    ImmersionPoint* p = freePointsHead_;
    if (!p) return nullptr;
    freePointsHead_ = p->next;
    if (freePointsHead_) {
        freePointsHead_->prev = nullptr;
    } else {
        freePointsTail_ = nullptr;
    }
    *p = ImmersionPoint{};
    return p;
}

void oxPhysLiquidSurfaceImmersionCollector::GivePoint(ImmersionPoint* p) {
    p->next = nullptr;
    p->prev = freePointsTail_;
    if (freePointsTail_) {
        freePointsTail_->next = p;
    } else {
        freePointsHead_ = p;
    }
    freePointsTail_ = p;
}

int32_t oxPhysLiquidSurfaceImmersionCollector::FreeBodies() const {
    int32_t n = 0;
    for (ImmersedBody* b = freeBodiesHead_; b; b = b->next)
        ++n;
    return n;
}

int32_t oxPhysLiquidSurfaceImmersionCollector::FreePoints() const {
    int32_t n = 0;
    for (ImmersionPoint* p = freePointsHead_; p; p = p->next)
        ++n;
    return n;
}

ImmersedBody* oxPhysLiquidSurfaceImmersionCollector::Find(const kit::Body* body) const {
    for (ImmersedBody* b = head_; b; b = b->next)
        if (b->body == body) return b;
    return nullptr;
}

// A record at either end has no neighbour on that side, so head_ or tail_ is patched instead.
void oxPhysLiquidSurfaceImmersionCollector::Unlink(ImmersedBody* b) {
    (b->prev ? b->prev->next : head_) = b->next;
    (b->next ? b->next->prev : tail_) = b->prev;
    b->prev = b->next = nullptr;
}

void oxPhysLiquidSurfaceImmersionCollector::ReleasePoints(ImmersedBody& body, bool onlyStale) {
    for (ImmersionPoint* p = body.pointsHead; p;) {
        ImmersionPoint* next = p->next;
        // With onlyStale, points reported since the last RefreshImmersion survive; without it the
        // whole list returns to the pool.
        if (!onlyStale || (p->flags & 1u)) {
            (p->prev ? p->prev->next : body.pointsHead) = p->next;
            (p->next ? p->next->prev : body.pointsTail) = p->prev;
            GivePoint(p);
        }
        p = next;
    }
}

void oxPhysLiquidSurfaceImmersionCollector::ReleaseAllImmersion() {
    for (ImmersedBody* b = head_; b;) {
        ImmersedBody* next = b->next;
        ReleasePoints(*b, false);
        GiveBody(b);
        b = next;
    }
    // GiveBody has reused the links of these records, so the active list is emptied in one go
    // rather than by Unlink.
    head_ = tail_ = nullptr;
}

void oxPhysLiquidSurfaceImmersionCollector::OnClosestPoint(const kit::CdPoint& point) {
    // Only entities (bodies) under the surface: phantoms and touching points make no record.
    if (!point.object || point.object->GetKind() != kit::WorldObject::Kind::kBody || !(point.distance < 0))
        return;
    const Vec4 contact = PhysFromKit(point.position, 1);
    // distance is negative here: a contact at y = 1.0 with distance -0.3 puts the surface at y =
    // 1.3.
    const Vec4 surface{contact.x, contact.y - point.distance, contact.z, 1};
    const Vec4 normal{-point.normal.x, -point.normal.y, -point.normal.z, -0.0f};
    RecordImmersionPoint(static_cast<kit::Body*>(point.object), contact, surface, normal, point.shapeKey);
}

// The first report of a body opens a record with one point; later reports refresh the matching
// point or add one. Points are compared in body space, so a match holds while the body moves.
void oxPhysLiquidSurfaceImmersionCollector::RecordImmersionPoint(kit::Body* body, const Vec4& c,
                                                                 const Vec4& s, const Vec4& n, uint32_t key) {
    const Mat44 toBody = Mat44InverseRigid(PhysFromKit(body->GetTransform()));
    Vec4 local = MatrixTransformPoint(c, toBody);
    local.w = 1;
    auto store = [&](ImmersionPoint& p) {
        p.contact = c;
        p.surface = s;
        p.normal = n;
        p.shapeKey = key;
        p.local = local;
    };
    auto append = [](ImmersedBody& b, ImmersionPoint* p) {
        p->prev = b.pointsTail;
        p->next = nullptr;
        (b.pointsTail ? b.pointsTail->next : b.pointsHead) = p;
        b.pointsTail = p;
    };
    ImmersedBody* record = Find(body);
    if (!record) {
        record = TakeBody();
        if (!record) return;
        record->body = body;
        record->flags = 2u;
        record->prev = tail_;
        (tail_ ? tail_->next : head_) = record;
        tail_ = record;
        // The record stands even if no point is free: the body still counts as immersed and gets
        // drag at its centre.
        if (ImmersionPoint* p = TakePoint()) {
            store(*p);
            p->age = 0;
            p->flags = 2u;
            append(*record, p);
        }
        return;
    }
    // The point this report updates: one per box octant, capsule end, sphere and list child.
    ImmersionPoint* chosen = nullptr;
    const kit::Shape* shape = body->GetShape();
    const kit::ShapeType type = shape ? shape->GetType() : kit::ShapeType::kSphere;
    for (ImmersionPoint* p = record->pointsHead; p && !chosen; p = p->next) {
        if (type == kit::ShapeType::kBox) {
            if (SameOctant(p->local, local)) chosen = p;
        } else if (type == kit::ShapeType::kCapsule) {
            if (SameCapsuleEnd(*shape, kMat44Identity, p->local, local)) chosen = p;
        } else if (type == kit::ShapeType::kConvexList) {
            Mat44 childToList;
            const kit::Shape* child = ListChild(*shape, key, &childToList);
            const kit::ShapeType childType = child ? child->GetType() : kit::ShapeType::kUser;
            if (childType == kit::ShapeType::kSphere) {
                if (p->shapeKey == key && p->flags) chosen = p;
            } else if (childType == kit::ShapeType::kBox) {
                const Mat44 toChild = Mat44InverseRigid(childToList);
                if (p->shapeKey == key && p->flags &&
                    SameOctant(MatrixTransformPoint(p->local, toChild), MatrixTransformPoint(local, toChild)))
                    chosen = p;
            } else if (childType == kit::ShapeType::kCapsule) {
                if (p->shapeKey == key && p->flags && SameCapsuleEnd(*child, childToList, p->local, local))
                    chosen = p;
            } else {
                chosen = record->pointsHead;
            }
        } else {
            // Shapes of other types share the first point, wherever the contact lies.
            chosen = record->pointsHead;
        }
    }
    if (!chosen) {
        chosen = TakePoint();
        if (!chosen) {
            // The point pool is empty, but the body was seen: clearing its stale bit keeps it from
            // being released as gone.
            record->flags &= ~1u;
            return;
        }
        append(*record, chosen);
        // An age of 1 keeps a later point from denting the water when surfaceTensionTime is 1 or
        // less, unless RefreshImmersion restarts it.
        chosen->age = 1.0f;
    }
    chosen->flags &= ~2u;
    store(*chosen);
    chosen->flags &= ~1u;
    record->flags &= ~1u;
}

// Runs after the reports of an update. Bodies and points still stale were not reported and are
// released. For the rest it recomputes volume and centre, ages the points and sets the stale bits
// again, so the next round of reports has to clear them.
void oxPhysLiquidSurfaceImmersionCollector::RefreshImmersion(float dt) {
    for (ImmersedBody* b = head_; b;) {
        ImmersedBody* next = b->next;
        if (!(b->flags & 1u)) {
            ReleasePoints(*b, true);
        } else {
            ReleasePoints(*b, false);
            Unlink(b);
            GiveBody(b);
        }
        b = next;
    }
    for (ImmersedBody* b = head_; b; b = b->next) {
        const kit::Shape* shape = b->body->GetShape();
        const Mat44 toBody = Mat44InverseRigid(PhysFromKit(b->body->GetTransform()));
        b->volume = 0;
        b->centre = {0, 0, 0, 1};
        if (shape)
            oxPhysLiquidSurfaceVolumeTools::ComputeImmersedVolume(b->volume, b->centre, *shape, toBody,
                                                                  b->pointsHead);
        const bool list = shape && shape->GetType() == kit::ShapeType::kConvexList;
        // centre is in body space, so this asks whether the immersed part's centre lies more than
        // 0.01 from the body's origin.
        const bool partly = Vec4DotXYZ(b->centre, b->centre) > 1e-4f;
        for (ImmersionPoint* p = b->pointsHead; p; p = p->next) {
            // With dt = 0.02 a restarted point stays at 0.02 and keeps denting the water, while
            // others grow by 0.02 each time until they pass surfaceTensionTime. In a convex list,
            // points with the new bit restart.
            const bool restart = list ? (p->flags & 2u) != 0 : partly;
            p->age = restart ? dt : p->age + dt;
            p->flags |= 1u;
        }
        b->flags |= 1u;
    }
}

// ---- Trigger listener

bool oxPhysLiquidSurfaceTriggerOverlapListener::Accepts(const kit::WorldObject& object) {
    return object.GetKind() != kit::WorldObject::Kind::kBody ||
           static_cast<const kit::Body&>(object).GetMotionType() != kit::kMotionFixed;
}

// One listener serves all clusters, so adding and removing use the same address.
oxPhysLiquidSurfaceTriggerOverlapListener& LiquidTriggerOverlapListener() {
    static oxPhysLiquidSurfaceTriggerOverlapListener listener;
    return listener;
}

// ---- Clusters

void LiquidClusterBox(const LiquidClusterGrid& g, kit::Vector4& min, kit::Vector4& max) {
    // A world-space box around the rest level: origin.y = 10, hmin = -2 and hmax = 1 span y from 8
    // to 11.
    min = {g.origin.x, g.origin.y + g.hmin, g.origin.z, 1};
    max = {g.origin.x + float(g.nx - 1) * g.spacing, g.origin.y + g.hmax,
           g.origin.z + float(g.nz - 1) * g.spacing, 1};
}

// The entries must already have their keys and grids, since linking looks for neighbours among all
// of them. A refused link makes the result false, but the cluster objects are still made.
bool oxPhysControllerLiquidSurface::BuildClusters(LiquidSurfaceData& data) {
    bool whole = true;
    for (int32_t i = 0; i < data.entryCount; ++i) {
        LiquidClusterEntry& e = data.entries[i];
        LiquidClusterGrid& g = *e.grid;
        kit::Vector4 min, max;
        LiquidClusterBox(g, min, max);
        e.triggerPhantom = kit::Phantom::CreateAabb(min, max, kClusterFilterInfo);
        e.surfaceShape = new oxPhysLiquidSurfaceClusterShape(&g);
        e.surfacePhantom = kit::Phantom::CreateShape(
            e.surfaceShape->GetShape(), kit::Transform::Translation(g.origin.x, g.origin.y, g.origin.z),
            kClusterFilterInfo);
        if (e.surfacePhantom) e.surfacePhantom->SetProperty(kPhysPropertyController, 0);
        if (!LinkClusterGrid(g, data)) whole = false;
    }
    return whole;
}

void oxPhysControllerLiquidSurface::ReleaseClusterObjects(LiquidSurfaceData& data) {
    for (int32_t i = 0; i < data.entryCount; ++i) {
        LiquidClusterEntry& e = data.entries[i];
        // The phantoms go before the shape object they were made from; the nulls make a second
        // call do nothing.
        if (e.triggerPhantom) e.triggerPhantom->RemoveReference();
        if (e.surfacePhantom) e.surfacePhantom->RemoveReference();
        delete e.surfaceShape;
        e.triggerPhantom = nullptr;
        e.surfacePhantom = nullptr;
        e.surfaceShape = nullptr;
    }
}

// ---- Controller

oxPhysControllerLiquidSurface::~oxPhysControllerLiquidSurface() {
    // Leaves the world first, while data_ and the auxiliary body are still there to be removed.
    RemoveFromWorld(world_);
    Deactivate();
}

bool oxPhysControllerLiquidSurface::Init(const LiquidSurfaceParams& params) {
    data_ = params.data;
    density = params.density;
    friction = params.friction;
    surfaceTensionTime = params.surfaceTensionTime;
    penetrationRatio = params.penetrationRatio;
    for (int32_t i = 0; data_ && i < data_->entryCount; ++i) {
        // The liquid's settings replace those read from the record. Negative values become 0,
        // which keeps the divisors in ComputeWaveWeights at 2 or more for times that are not
        // negative.
        LiquidClusterGrid& g = *data_->entries[i].grid;
        g.propagationSpeed = std::max(params.propagationSpeed, 0.0f);
        g.viscosity = std::max(params.viscosity, 0.0f);
        g.damping = std::max(params.damping, 0.0f);
    }
    collector_.BuildPools(params.bodyPoolSize, params.pointPoolSize);
    // The auxiliary body only carries the controller and names the liquid in immersion events: fixed,
    // and its shape touches nothing, so no body ever rests on it or falls with it.
    auxQueries_ = new oxPhysSilentShapeQueries({0, 0, 0, 1}, {0, 0, 0, 1});
    auxShape_ = kit::CreateUserShape(auxQueries_);
    kit::BodyInfo info;
    info.shape = auxShape_;
    info.motionType = kit::kMotionFixed;
    info.mass = 0;
    info.filterInfo = 0;
    auxBody_ = kit::Body::Create(info);
    if (auxBody_) auxBody_->SetProperty(kPhysPropertyController, 0);
    return true;
}

void oxPhysControllerLiquidSurface::BindControllerProperty() {
    // Cast to the base class before the address becomes an integer: with multiple inheritance it
    // can differ from this, and the integer no longer carries a type.
    const uint64_t self = reinterpret_cast<uintptr_t>(static_cast<oxPhysController*>(this));
    for (int32_t i = 0; data_ && i < data_->entryCount; ++i)
        if (kit::Phantom* p = data_->entries[i].surfacePhantom) p->SetProperty(kPhysPropertyController, self);
    if (auxBody_) auxBody_->SetProperty(kPhysPropertyController, self);
    accumulator_ = 0;
    // A previous time of 0 gives the first wave step a = -1 and b = 2.
    previousStep_ = 0;
}

// The body uses the shape and the shape was made over the queries, so they go in reverse order of
// creation. The pointers are nulled, so a second call finds nothing left to release.
void oxPhysControllerLiquidSurface::Deactivate() {
    if (auxBody_) {
        if (kit::World* w = auxBody_->GetWorld()) w->RemoveBody(auxBody_);
        auxBody_->RemoveReference();
        auxBody_ = nullptr;
    }
    if (auxShape_) auxShape_->RemoveReference();
    auxShape_ = nullptr;
    delete auxQueries_;
    auxQueries_ = nullptr;
    collector_.ReleaseAllImmersion();
    collector_.FreePools();
}

void oxPhysControllerLiquidSurface::Reset(const Mat44&) {
    // The transform is ignored and the waves go on; the immersion records are dropped without an
    // event.
    collector_.ReleaseAllImmersion();
}

void oxPhysControllerLiquidSurface::AddToWorld(kit::World* world) {
    if (world_ || !world) return;
    world_ = world;
    for (int32_t i = 0; data_ && i < data_->entryCount; ++i) {
        LiquidClusterEntry& e = data_->entries[i];
        if (e.triggerPhantom && !e.triggerPhantom->GetWorld()) {
            world->AddPhantom(e.triggerPhantom);
            e.triggerPhantom->AddOverlapListener(&LiquidTriggerOverlapListener());
        }
        if (e.surfacePhantom && !e.surfacePhantom->GetWorld()) world->AddPhantom(e.surfacePhantom);
        e.state = 0;
        ResetClusterGrid(*e.grid);
    }
    if (auxBody_ && !auxBody_->GetWorld()) {
        world->AddBody(auxBody_);
        auxBody_->Activate();
    }
}

void oxPhysControllerLiquidSurface::RemoveFromWorld(kit::World*) {
    // The world passed in is ignored; each object is taken out of the world it reports itself.
    if (!world_) return;
    for (int32_t i = 0; data_ && i < data_->entryCount; ++i) {
        LiquidClusterEntry& e = data_->entries[i];
        if (e.triggerPhantom) {
            e.triggerPhantom->RemoveOverlapListener(&LiquidTriggerOverlapListener());
            if (kit::World* w = e.triggerPhantom->GetWorld()) w->RemovePhantom(e.triggerPhantom);
        }
        if (e.surfacePhantom)
            if (kit::World* w = e.surfacePhantom->GetWorld()) w->RemovePhantom(e.surfacePhantom);
        e.state = 0;
    }
    if (auxBody_)
        if (kit::World* w = auxBody_->GetWorld()) w->RemoveBody(auxBody_);
    world_ = nullptr;
}

void oxPhysControllerLiquidSurface::SetCollisionLayer(uint32_t layer) {
    if (layer == layer_) return;
    layer_ = layer;
    for (int32_t i = 0; data_ && i < data_->entryCount; ++i) {
        LiquidClusterEntry& e = data_->entries[i];
        // The layer replaces the low five bits and keeps the rest: 0x80000 with layer 3 becomes
        // 0x80003.
        for (kit::Phantom* p : {e.triggerPhantom, e.surfacePhantom})
            if (p) p->SetFilterInfo((p->GetFilterInfo() & ~0x1Fu) | (layer & 0x1Fu));
    }
    if (world_) UpdateCollisionFilter();
}

void oxPhysControllerLiquidSurface::AdvanceState(LiquidClusterEntry& e) {
    bool bodies = false;
    if (e.triggerPhantom)
        for (const kit::WorldObject* o : e.triggerPhantom->GetOverlapping())
            if (oxPhysLiquidSurfaceTriggerOverlapListener::Accepts(*o)) bodies = true;
    const bool active = e.grid->active != 0;
    // Waves that died out (states 1 and 3) leave a cleared grid.
    if (!active && (e.state == 1 || e.state == 3)) ResetClusterGrid(*e.grid);
    // Adds 1 for waves and 2 for an accepted object in the trigger box, so 3 means both and 0
    // neither.
    e.state = bodies ? (active ? 3u : 2u) : (active ? 1u : 0u);
}

// The liquid works in phase 2 and while in a world. A call with extra = 0 refreshes immersion and
// advances the waves; other calls add up time and apply forces from the records of the last
// refresh. The base class is called in every case.
void oxPhysControllerLiquidSurface::Update(uint32_t phase, const oxPhysStepInfo& step, uint32_t extra) {
    if (world_ && phase == 2) {
        const float dt = step.stepTime;
        accumulator_ += dt;
        if (extra == 0 && data_) {
            // Cuts a long gap, so 0.1 seconds advance the waves no further than 1/30 would.
            accumulator_ = std::min(accumulator_, 1.0f / 30.0f);
            // Uses the states of the previous update, because AdvanceState runs below: a body new
            // in the trigger box is queried one update later.
            UpdateImmersion(dt);
            for (int32_t i = 0; i < data_->entryCount; ++i) {
                // Pulled before the state is set, so a grid woken by its neighbour steps in this
                // same update.
                PullLinkedBorders(*data_->entries[i].grid);
                AdvanceState(data_->entries[i]);
            }
            for (int32_t i = 0; i < data_->entryCount; ++i) {
                LiquidClusterEntry& e = data_->entries[i];
                if (e.state == 1 || e.state == 3) {
                    // A step touches just its own grid, so the order of this loop does not matter.
                    // The weights get a quarter of the gathered time: 1/60 gives about 0.0042.
                    StepWaves(*e.grid, 0.25f * accumulator_, 0.25f * previousStep_);
                    RotateBuffers(*e.grid);
                }
            }
            // Rotation made the scratch buffer current, and StepWaves left its border unwritten;
            // this refills the samples linked to active neighbours.
            for (int32_t i = 0; i < data_->entryCount; ++i)
                PullLinkedBorders(*data_->entries[i].grid);
            previousStep_ = accumulator_;
            accumulator_ = 0;
        }
        // Runs after the waves, so dents made here land in the new current buffer and are stepped
        // in a later update.
        ApplyLiquidForces(dt);
    }
    oxPhysController::Update(phase, step, extra);
}

void oxPhysControllerLiquidSurface::UpdateImmersion(float dt) {
    for (int32_t i = 0; data_ && i < data_->entryCount; ++i) {
        LiquidClusterEntry& e = data_->entries[i];
        // Clusters with nothing accepted in the trigger box are not queried. A body that no other
        // cluster reports keeps its stale bit and is released below.
        if ((e.state != 2 && e.state != 3) || !e.surfacePhantom || !e.surfacePhantom->GetWorld()) continue;
        for (kit::WorldObject* o : e.surfacePhantom->GetOverlapping())
            PhysPhantomClosestPoints(*e.surfacePhantom, *o, 0.0f, collector_, scratch_);
    }
    // A stale bit that no report cleared means the body has left. This must be announced before
    // RefreshImmersion frees the record and its points.
    for (ImmersedBody* b = collector_.First(); b; b = b->next)
        if (b->flags & 1u) NotifyImmersion(kLiquidBodyLeft, *b);
    collector_.RefreshImmersion(dt);
    for (ImmersedBody* b = collector_.First(); b; b = b->next) {
        // The new bit is spent on one entered event; from then on the body counts as inside.
        if (b->flags & 2u) {
            b->flags &= ~2u;
            NotifyImmersion(kLiquidBodyEntered, *b);
        } else {
            NotifyImmersion(kLiquidBodyInside, *b);
        }
    }
}

void oxPhysControllerLiquidSurface::NotifyImmersion(uint32_t kind, ImmersedBody& record) {
    if (kind != kPhysEventContactAccepted && kind != kPhysEventCollision) return;
    // One event per point, so a body recorded without points sends none.
    for (ImmersionPoint* p = record.pointsHead; p; p = p->next) {
        oxPhysCollisionInfo info;
        info.position = p->contact;
        info.normal = p->normal;
        info.projectedVelocity = Vec4DotXYZ(p->normal, VelocityAt(*record.body, p->contact));
        // Negative under water, the same depth that OnClosestPoint received: 1.0 - 1.3 = -0.3.
        info.distance = p->contact.y - p->surface.y;
        info.object = auxBody_;
        info.other = record.body;
        info.contactId = 0xFFFF;
        info.timeOfImpact = -1.0f;
        for (oxPhysControllerListener* l : listeners) {
            if (!l || !(l->GetEventMask() & kind)) continue;
            if (kind == kPhysEventContactAccepted) {
                l->OnContactPointAccepted(info);
            } else {
                l->OnContact(info);
            }
        }
    }
}

void oxPhysControllerLiquidSurface::ApplyLiquidForces(float dt) {
    // dt is a divisor below; the negated test also turns away NaN.
    if (!(dt > 0)) return;
    const Vec4 g = world_ ? PhysFromKit(world_->GetGravity(), 0) : Vec4{0, -9.8f, 0, 0};
    for (ImmersedBody* b = collector_.First(); b; b = b->next) {
        kit::Body& body = *b->body;
        const float m = body.GetMass();
        const int n = b->PointCount();
        const Vec4 v = PhysFromKit(body.GetLinearVelocity(), 0);
        const Vec4 w = PhysFromKit(body.GetAngularVelocity(), 0);
        // Drag is split evenly over the points and the centre. For a body moving without spin the
        // shares add up to f times v, so a step takes away friction / 2 of the speed whatever the
        // mass and dt: friction 0.2, mass 10 and dt 0.02 give f = -50, and -50 x 0.02 / 10 = -0.1.
        const float f = friction * -0.5f / dt * m;
        const float share = 1.0f / float(n + 1);
        for (ImmersionPoint* p = b->pointsHead; p; p = p->next) {
            const Vec4 force = Scale3(VelocityAt(body, p->contact), f * share);
            // A force that is not finite is dropped, so one bad value does not spread into the
            // body's motion.
            if (Finite3(force) && Finite3(p->contact)) {
                body.Activate();
                body.ApplyForceAtPoint(PhysToKit(force), PhysToKit(p->contact));
            }
        }
        const Vec4 centreForce = Scale3(v, f * share);
        if (Finite3(centreForce)) {
            body.Activate();
            body.ApplyForce(PhysToKit(centreForce));
        }
        // No point, no torque: the damping is shared among the points.
        if (n > 0) {
            const Vec4 torque = Scale3(w, f * 0.007f / float(n));
            if (Finite3(torque)) {
                body.Activate();
                body.ApplyTorque(PhysToKit(torque));
            }
        }
        // Dents where points moved lately.
        const kit::Shape* shape = body.GetShape();
        for (ImmersionPoint* p = b->pointsHead; p && shape; p = p->next) {
            if (!(surfaceTensionTime > p->age)) continue;
            const float q = Len3(VelocityAt(body, p->contact));
            // Equals penetrationRatio x q / (q + 1): 0 at rest and nearing the ratio at high
            // speed. A ratio of 0.8 and q = 3 give 0.6.
            const float strength = penetrationRatio - penetrationRatio / (q + 1);
            const kit::Shape* s = shape;
            if (shape->GetType() == kit::ShapeType::kConvexList) {
                // The dent is sized by the child that was hit, not the whole list; a key without a
                // child makes none.
                s = ListChild(*shape, p->shapeKey, nullptr);
                if (!s) continue;
            }
            // Shapes other than sphere, capsule and box keep radius 0 and mode 0, which dents a
            // single sample.
            float radius = 0;
            uint32_t mode = 0;
            if (s->GetType() == kit::ShapeType::kSphere || s->GetType() == kit::ShapeType::kCapsule) {
                radius = s->GetType() == kit::ShapeType::kSphere
                             ? oxPhysLiquidSurfaceVolumeTools::BoxHalfExtents(*s).x
                             : s->GetConvexRadius();
                mode = 2;
            } else if (s->GetType() == kit::ShapeType::kBox) {
                radius = 0.5f * Len3(oxPhysLiquidSurfaceVolumeTools::BoxHalfExtents(*s));
                mode = 2;
            }
            DisturbSurface(p->contact, strength, radius, mode);
        }
        // Buoyancy of the immersed volume, for pure-dynamics bodies with a factor.
        float factor = 0;
        // The kind must be tested before the cast. Bodies without such a controller keep factor 0
        // and get no lift.
        if (oxPhysController* c = GetPhysControllerOfObject(&body); c && c->IsType(kPhysKindRigid))
            factor = static_cast<oxPhysControllerPureDyn*>(c)->buoyancy;
        // Capped at twice the mass, so the push is at most twice the weight. Volume 2, factor 1
        // and density 10 would give 20 on a mass of 8; the cap makes it 16.
        const float lift = std::min(b->volume * factor * density, 2.0f * m);
        const Vec4 force = Scale3(g, -lift);
        // centre is kept in body space, so the point of lift follows the body between refreshes.
        Vec4 at = MatrixTransformPoint(b->centre, PhysFromKit(body.GetTransform()));
        at.w = 1;
        if (lift > 0 && Finite3(force) && Finite3(at)) {
            body.Activate();
            body.ApplyForceAtPoint(PhysToKit(force), PhysToKit(at));
        }
    }
}

// Makes a dent at a world position and applies no force to a body. Values that are not finite are
// refused here because DisturbSurface turns them into sample indices.
void PhysLiquidApplyBuoyancy(oxPhysControllerLiquidSurface* liquid, const Vec4& position, float strength,
                             float size, uint32_t mode) {
    if (!liquid || !std::isfinite(strength) || !std::isfinite(size)) return;
    if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z)) return;
    liquid->DisturbSurface(position, strength, size, mode);
}

void oxPhysControllerLiquidSurface::DisturbSurface(const Vec4& p, float s, float r, uint32_t mode) {
    if (!(s > 0.03f) || !data_) return;
    LiquidClusterGrid* chosen = nullptr;
    int32_t i = 0, j = 0;
    for (int32_t k = 0; k < data_->entryCount && !chosen; ++k) {
        LiquidClusterGrid& g = *data_->entries[k].grid;
        kit::Vector4 min, max;
        LiquidClusterBox(g, min, max);
        if (!(p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y && p.z >= min.z && p.z <= max.z))
            continue;
        // Rounds to the nearest sample: origin 10, spacing 0.5 and x = 11.3 give 2.6 + 0.5, so
        // sample 3.
        const int32_t x = static_cast<int32_t>(std::floor((p.x - g.origin.x) / g.spacing + 0.5f));
        const int32_t z = static_cast<int32_t>(std::floor((p.z - g.origin.z) / g.spacing + 0.5f));
        // PullLinkedBorders overwrites a link target from an active neighbour, so a dent there
        // could be lost; the search goes on to another cluster whose box holds the point.
        if (IsLinkTargetSample(g, x, z)) continue;
        chosen = &g;
        i = x;
        j = z;
    }
    if (!chosen) return;
    const float h = p.y - chosen->origin.y;
    if (!(h > -1.0f)) return;
    // h is negative under the rest level: 0.5 deep at strength 0.6 gives a target height of -0.3.
    const float v = h * s;
    const float d = chosen->spacing;
    if (mode == 0) {
        DisturbSample(*chosen, i, j, v);
    } else if (mode == 2) {
        DisturbSample(*chosen, i, j, v);
        // The patch reaches at most across the grid, whatever the radius.
        const float reach = r > 0 ? std::ceil(r / d) : 0.0f;
        // n is above 0 just when r is, so the division by r below has no zero divisor.
        const int32_t n = static_cast<int32_t>(std::min(reach, float(std::max(chosen->nx, chosen->nz))));
        for (int32_t k = 1; k <= n; ++k)
            for (int32_t m = 0; m < n; ++m) {
                // off raises the target with distance, so the dent gets shallower outwards. With v
                // = -0.3, d = 0.25 and r = 1, k = 1 and m = 0 give -0.3 + 4 x 0.0625 = -0.05,
                // while k = 2 gives 0.2625, which lowers nothing on calm water.
                const float off = float((k + 1 + m) * (k + 1 + m)) * d * d / r;
                // The offsets are mirrored into four quadrants; DisturbSample drops indices
                // outside the interior, so no clipping is needed here.
                DisturbSample(*chosen, i + k, j + 1 + m, v + off);
                DisturbSample(*chosen, i + k, j - 1 - m, v + off);
                DisturbSample(*chosen, i - k, j + 1 + m, v + off);
                DisturbSample(*chosen, i - k, j - 1 - m, v + off);
            }
    }
}
