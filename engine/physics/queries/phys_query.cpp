/*
 * Answers ray casts and shape sweeps against the kit's world and turns kit hits into owners:
 * controller, body or phantom, and surface. Hits flow from the world into a collector, are
 * resolved by ResolveCollidableOwner and are kept if the filter accepts that owner, so filters
 * judge owners rather than raw kit objects. Game code is reached through one shared hook table.
 * The phantom variants narrow a query to the objects overlapping a phantom, which must be in the
 * manager's world before the query runs. Queries with unusable end points are refused, counted and
 * answered as misses.
 */
#include "engine/physics/queries/phys_query.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "compat/sys/clock.h"
#include "engine/physics/controllers/phys_controller.h"
#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/physics/kit/kit_convert.h"
#include "engine/physics/oxphys.h"

namespace {

constexpr float kReset = -3.4028235e38f;
// Ranges of up to this many results go straight to InsertionSort; QuickSort partitions longer ones
// first.
constexpr uint32_t kInsertionRange = 32;
constexpr float kBoxTolerance = 0.01f;
// A reset collector's early-out distance: just below the largest float (bits 0x7F7FFFEE), not the kit's own
// start value.
constexpr float kResetEarlyOut = 3.40282e38f;

// The user data of the shape a hit touched: the child a key names in a collection, else the shape.
uint32_t ShapeSurface(const kit::Shape* shape, uint32_t key) {
    if (!shape) return kPhysNoSurface;
    const kit::ShapeType t = shape->GetType();
    // A tree around a list is unwrapped first, so that the key is looked up among the list's
    // children and not on the wrapper.
    if (t == kit::ShapeType::kBvTree && shape->GetWrapped()) shape = shape->GetWrapped();
    // A key outside the child range, or one whose child is null, falls through to the user data of
    // the list itself.
    if ((shape->GetType() == kit::ShapeType::kList || shape->GetType() == kit::ShapeType::kConvexList) &&
        key < static_cast<uint32_t>(shape->GetChildCount())) {
        if (const kit::Shape* child = shape->GetChild(static_cast<int>(key)))
            return static_cast<uint32_t>(child->userData);
    }
    return static_cast<uint32_t>(shape->userData);
}

// The owner is stored on the kit object as a pointer-sized integer property. An object without the
// property has no controller, and a stored zero reads back as null.
oxPhysController* ControllerOf(const kit::WorldObject* object) {
    if (!object || !object->HasProperty(kPhysQueryOwnerProperty)) return nullptr;
    return reinterpret_cast<oxPhysController*>(
        static_cast<uintptr_t>(object->GetProperty(kPhysQueryOwnerProperty)));
}

// The surface of an owner, first match wins.
void ResolveSurface(CPhysicsHitOwner& owner, uint32_t shapeKey, const Vec4& position) {
    // A body without a controller may be ground: the hook can look the surface up by position, and
    // the shape key is the fallback when there is no hook or it answers false.
    if (owner.rigidBody && !owner.controller) {
        const kit::Shape* shape = owner.rigidBody->GetShape();
        uint32_t ground = kPhysNoSurface;
        auto* hook = PhysQueryHooks().groundSurface;
        if (shape && hook && hook(*shape, position, ground)) {
            owner.surface = ground;
        } else {
            owner.surface = ShapeSurface(shape, shapeKey);
        }
        return;
    }
    // A phantom without a controller ends here and keeps the surface its owner record was cleared
    // to.
    if (!owner.controller) return;
    // Only type 0 uses the key of the touched child. Types 2 and 7 look up key 0, so for a list
    // shape they report the first child's surface wherever the hit was.
    if (PhysControllerPassesType(owner.controller, 0)) {
        if (owner.rigidBody) owner.surface = ShapeSurface(owner.rigidBody->GetShape(), shapeKey);
    } else if (PhysControllerPassesType(owner.controller, 2)) {
        if (owner.phantom) owner.surface = ShapeSurface(owner.phantom->GetShape(), 0);
    } else if (PhysControllerPassesType(owner.controller, 7)) {
        if (owner.rigidBody) {
            owner.surface = ShapeSurface(owner.rigidBody->GetShape(), 0);
        } else if (owner.phantom) {
            owner.surface = ShapeSurface(owner.phantom->GetShape(), 0);
        }
    }
}

Vec4 RayPosition(const CPhysicsRayFields& ray, float fraction) {
    // A negative fraction is clamped, so the position is never behind the origin. Length 10 and
    // fraction 0.25 give a point 2.5 along the direction.
    const float t = ray.length * std::max(fraction, 0.0f);
    return {ray.origin.x + ray.direction.x * t, ray.origin.y + ray.direction.y * t,
            ray.origin.z + ray.direction.z * t, ray.origin.w + ray.direction.w * t};
}

void FillRayHit(const CPhysicsRayFields& ray, const kit::RayHit& hit, CQueryResult& out) {
    out.value = hit.fraction;
    out.position = RayPosition(ray, hit.fraction);
    out.normal = PhysFromKit(hit.normal, 0.0f);
}

// The kit box of a shape at a transform, grown by a tolerance.
void ShapeBox(const kit::Shape& shape, const Mat44& at, kit::Vector4& min, kit::Vector4& max) {
    shape.GetAabb(PhysToKit(at), min, max);
    min.x -= kBoxTolerance;
    min.y -= kBoxTolerance;
    min.z -= kBoxTolerance;
    max.x += kBoxTolerance;
    max.y += kBoxTolerance;
    max.z += kBoxTolerance;
}

// Resolves the owner of a kit point and asks the filter; fills `out` when accepted.
bool AcceptPoint(const kit::CdPoint& point, const CPhysicsHitFilter* filter, CQueryResult& out) {
    const Vec4 position = PhysFromKit(point.position, 1.0f);
    CPhysicsHitOwner owner;
    ResolveCollidableOwner(point.object, point.shapeKey, position, owner);
    // The filter is asked before the first write to out, so a refused point leaves the caller's
    // result untouched.
    if (filter && !filter->Accept(owner)) return false;
    out.position = position;
    out.normal = PhysFromKit(point.normal, 0.0f);
    out.owner = owner;
    out.value = point.distance;
    return true;
}

// Sorts r[lo] to r[hi], both inclusive, by ascending value. The strict comparison leaves equal
// values in the order they came in.
void InsertionSort(CQueryResult* r, int32_t lo, int32_t hi) {
    for (int32_t i = lo + 1; i <= hi; ++i) {
        CQueryResult item = r[i];
        int32_t j = i - 1;
        while (j >= lo && r[j].value > item.value) {
            r[j + 1] = r[j];
            --j;
        }
        r[j + 1] = item;
    }
}

// Sorts the inclusive range by ascending value: partitions around the middle element while more
// than 32 results remain, then leaves the rest to InsertionSort. Equal values may change places in
// the partitioning.
void QuickSort(CQueryResult* r, int32_t lo, int32_t hi) {
    while (hi - lo + 1 > static_cast<int32_t>(kInsertionRange)) {
        const float pivot = r[lo + (hi - lo) / 2].value;
        int32_t i = lo, j = hi;
        while (i <= j) {
            // Both scans stop at values equal to the pivot, which keeps them inside the range
            // without a bounds test.
            while (r[i].value < pivot)
                ++i;
            while (r[j].value > pivot)
                --j;
            if (i <= j) std::swap(r[i++], r[j--]);
        }
        // Recurse into the smaller side, loop on the larger: the depth stays logarithmic.
        if (j - lo < hi - i) {
            QuickSort(r, lo, j);
            lo = i;
        } else {
            QuickSort(r, i, hi);
            hi = j;
        }
    }
    if (hi > lo) InsertionSort(r, lo, hi);
}

}  // namespace

// One table for the whole process, built on first use and returned by reference so that game code
// can fill it in. An entry may stay null: the code here tests each hook before calling it.
CPhysicsQueryHooks& PhysQueryHooks() {
    static CPhysicsQueryHooks hooks;
    return hooks;
}

void CQueryResult::Reset() {
    position = {0, 0, 0, 0};
    normal = {0, 0, 0, 0};
    owner.Clear();
    value = kReset;
}

// ---- Owners -------------------------------------------------------------------------------------------

bool PhysControllerPassesType(const oxPhysController* controller, uint32_t type) {
    if (!controller) return false;
    if (controller->IsType(type)) return true;
    const uint32_t kind = controller->GetType();
    return type == 0 && (kind == kPhysKindPartial || kind == kPhysKindRagdoll);
}

// Works out who owns a kit object, then which surface was touched. The record is cleared first, so
// every early return leaves an empty owner. Position matters only for the ground hook in
// ResolveSurface, but it has to be the contact point in world space.
void ResolveCollidableOwner(const kit::WorldObject* root, uint32_t shapeKey, const Vec4& position,
                            CPhysicsHitOwner& out) {
    out.Clear();
    if (!root) return;
    if (root->GetKind() == kit::WorldObject::Kind::kBody) {
        auto* body = const_cast<kit::Body*>(static_cast<const kit::Body*>(root));
        oxPhysController* controller = ControllerOf(body);
        // A fixed body without a controller is reported by its body pointer alone.
        if (body->GetMotionType() == kit::kMotionFixed && !controller) {
            out.rigidBody = body;
        } else {
            // A body that can move but has no controller is reported as no owner at all, without a
            // surface.
            if (!controller) return;
            if (PhysControllerPassesType(controller, 0)) {
                out.rigidBody = body;
                // The hash tells the bodies of one controller apart, and only this controller
                // class can supply it. Other type 0 controllers keep the cleared hash.
                if (auto* pure = dynamic_cast<oxPhysControllerPureDyn*>(controller))
                    out.bodyHash = pure->GetBodyHash(body);
            } else {
                // Type 7 keeps its body because ResolveSurface reads the shape from it; for the
                // remaining kinds just the controller is reported.
                out.rigidBody = PhysControllerPassesType(controller, 7) ? body : nullptr;
                out.bodyHash = 0;
            }
            out.controller = controller;
        }
    } else {
        auto* phantom = const_cast<kit::Phantom*>(static_cast<const kit::Phantom*>(root));
        out.phantom = phantom;
        out.controller = ControllerOf(phantom);
    }
    ResolveSurface(out, shapeKey, position);
}

// Rebuilds an owner record from a remembered controller and body hash instead of a fresh hit. The
// fallback body is used only when there is no controller.
void ResolvePhysBodyByHash(oxPhysController* controller, uint64_t bodyHash, CPhysicsHitOwner& out,
                           kit::Body* fallback) {
    out.Clear();
    if (!controller) {
        out.rigidBody = fallback;
    } else {
        out.controller = controller;
        if (PhysControllerPassesType(controller, 0)) {
            out.bodyHash = bodyHash;
            if (auto* pure = dynamic_cast<oxPhysControllerPureDyn*>(controller)) {
                // Without a system only hash 0 is looked up; another hash then gives a null body,
                // and the surface stays unresolved.
                out.rigidBody = pure->system || bodyHash == 0 ? pure->BodyOf(bodyHash) : nullptr;
            }
        } else if (PhysControllerPassesType(controller, 2)) {
            out.phantom = controller->characterPhantom;
        }
    }
    // There is no contact to take a key or position from, so key 0 and the world origin are used.
    ResolveSurface(out, 0, Vec4{0, 0, 0, 1});
}

// ---- Filters ------------------------------------------------------------------------------------------

bool PhysFilterAcceptsCollidable(const CPhysicsFlagFilter& filter, const CPhysicsHitOwner& owner) {
    const CPhysicsQueryHooks& hooks = PhysQueryHooks();
    const uint32_t f = filter.flags;
    if (!filter.keepSwarms && owner.controller && hooks.isSwarmCreature &&
        hooks.isSwarmCreature(owner.controller))
        return false;
    // Bits 8 to 30 of the surface become attribute bits 0 to 22; a surface with its top bit set
    // has none. For example 0x00010100 shifts to 0x101, so has(0) and has(8) are true.
    const uint32_t s = static_cast<int32_t>(owner.surface) < 0 ? 0u : (owner.surface >> 8) & 0xFFFFFFu;
    auto has = [s](int bit) { return (s >> bit) & 1u; };
    auto flag = [f](int bit) { return (f >> bit) & 1u; };
    // These flags exclude: a set flag refuses surfaces that carry the attribute.
    if (flag(4) && has(0)) return false;
    if (flag(5) && has(1)) return false;
    if (flag(6) && has(2)) return false;
    if (flag(7) && has(11)) return false;
    // From here to flag 11 the sense is reversed: the attribute is refused unless its flag is set,
    // so a filter with flags 0 refuses all four.
    if (!flag(8) && has(6)) return false;
    if (!flag(9) && has(7)) return false;
    if (!flag(10) && has(8)) return false;
    if (!flag(11) && has(9)) return false;
    if (flag(13) && has(15)) return false;
    if (flag(12) && hooks.isHandledByHero && hooks.isHandledByHero(owner)) return false;
    // Accepts at once, ahead of the test of attribute 17, the kind flags and the mask.
    if (flag(14) && has(16)) return true;
    if (!flag(15) && has(17)) return false;
    if (flag(16) && has(18)) return true;
    if (flag(17) && has(19)) return true;
    // Attributes 18 and 19 get through only by their own flags just above; carrying either one
    // without its flag is a refusal.
    if (has(18) || has(19)) return false;
    // Ownerless bodies need flag 0 and are not tested against the mask. A phantom without a
    // controller is refused.
    if (!owner.controller) return owner.rigidBody && flag(0);
    // Mask 0 lets every group through. Otherwise one shared bit is enough: group 6 passes mask 2
    // but not mask 1. Without a group hook the group is 0, which fails any non-zero mask.
    auto maskPasses = [&] {
        const uint16_t group = hooks.groupOf ? hooks.groupOf(owner.controller) : 0;
        return filter.mask == 0 || (group & filter.mask) != 0;
    };
    // The first type the controller passes decides, so a partial or ragdoll controller is ruled by
    // flag 1.
    if (PhysControllerPassesType(owner.controller, 0)) return flag(1) && maskPasses();
    if (PhysControllerPassesType(owner.controller, 2)) return flag(2) && maskPasses();
    if (PhysControllerPassesType(owner.controller, 7)) return flag(3) && maskPasses();
    return false;
}

bool CPhysicsFlagFilter::Accept(const CPhysicsHitOwner& owner) const {
    return PhysFilterAcceptsCollidable(*this, owner);
}

// Narrows the flag filter by one entity. Owners without a controller have no entity to compare, so
// they pass once the flags accept them, and without the entity hook nobody is excluded.
bool PhysFilterAcceptsExcept(const CPhysicsExceptFilter& filter, const CPhysicsHitOwner& owner) {
    if (!PhysFilterAcceptsCollidable(filter, owner)) return false;
    if (!owner.controller) return true;
    auto* entityOf = PhysQueryHooks().entityOf;
    return !entityOf || entityOf(owner.controller) != filter.except;
}

bool CPhysicsExceptFilter::Accept(const CPhysicsHitOwner& owner) const {
    return PhysFilterAcceptsExcept(*this, owner);
}

// Same as the single exception, but compares the entity with each entry of the caller's array. A
// null array or a count of zero excludes nobody.
bool PhysFilterAcceptsExceptList(const CPhysicsExceptListFilter& filter, const CPhysicsHitOwner& owner) {
    if (!PhysFilterAcceptsCollidable(filter, owner)) return false;
    if (!owner.controller) return true;
    auto* entityOf = PhysQueryHooks().entityOf;
    if (!entityOf || !filter.excepts) return true;
    const void* entity = entityOf(owner.controller);
    for (int32_t i = 0; i < filter.exceptCount; ++i)
        if (filter.excepts[i] == entity) return false;
    return true;
}

bool CPhysicsExceptListFilter::Accept(const CPhysicsHitOwner& owner) const {
    return PhysFilterAcceptsExceptList(*this, owner);
}

// ---- Rays ---------------------------------------------------------------------------------------------

void CPhysicsRayFields::ResetFields() {
    origin = {0, 0, 0, 1};
    direction = {0, 0, 1, 0};
    length = 1.0f;
    layer = 0;
    filterInfo = 0;
}

Vec4 CPhysicsRayFields::End() const {
    return {origin.x + direction.x * length, origin.y + direction.y * length, origin.z + direction.z * length,
            origin.w + direction.w * length};
}

// Without a world the value is set to 1, the full length of the ray, which is also how PhysRayCast
// marks a miss. The other fields of the result are left alone.
bool CPhysicsRay::Cast(CQueryResult* result, const CPhysicsHitFilter* filter) const {
    IPhysicsWorld* world = PhysicsWorld();
    if (!world) {
        if (result) result->value = 1.0f;
        return false;
    }
    return world->CastRay(*this, result, filter);
}

bool CPhysicsRay::CastWithFilterFlags(CQueryResult* result, uint32_t flags) const {
    // Flags 15 means no filter at all, which is wider than a flag filter of 15: that one would
    // still refuse surface attribute 6, because flag 8 is clear.
    if (flags == 15) return Cast(result, nullptr);
    const CPhysicsFlagFilter filter(flags, 0, 0);
    return Cast(result, &filter);
}

// Without a manager world the collector is left as it was, and PhysRayCast then reports a miss.
void CPhysicsRay::CastThroughWorld(const kit::RayInput& input, kit::RayCollector& collector) const {
    if (kit::World* world = oxPhysController::ManagerWorld()) world->CastRay(input, collector);
}

namespace {

// Bookkeeping that keeps refused queries from flooding the log. The lock guards the caller slots;
// the total is atomic and is counted and read without it.
struct RefusedQueryLines {
    struct Caller {
        const char* name = nullptr;
        uint64_t lastLine = 0;  // ticks of its last line
        uint64_t unreported = 0;
        bool logged = false;
    };
    static constexpr int kCallers = 16;
    std::mutex lock;
    Caller callers[kCallers];
    std::atomic<uint64_t> total{0};
};

RefusedQueryLines& RefusedLines() {
    static RefusedQueryLines lines;
    return lines;
}

}  // namespace

// Gate for the queries here: true when both end points are usable. The logging below never changes
// the answer, so a refused query returns false whether or not a line is printed.
bool PhysQueryPointsUsable(const char* caller, const Vec4& from, const Vec4& to) {
    if (kit::World::IsQueryPoint(PhysToKit(from)) && kit::World::IsQueryPoint(PhysToKit(to))) return true;
    RefusedQueryLines& lines = RefusedLines();
    lines.total.fetch_add(1, std::memory_order_relaxed);
    const std::lock_guard<std::mutex> hold(lines.lock);
    RefusedQueryLines::Caller* slot = nullptr;
    // Names are compared and kept by address, so callers must pass strings that stay alive, such
    // as literals. Slots fill from the front and are not freed, so the first empty one ends the
    // search.
    for (RefusedQueryLines::Caller& c : lines.callers)
        if (c.name == caller || !c.name) {
            slot = &c;
            break;
        }
    if (!slot) slot = &lines.callers[RefusedQueryLines::kCallers - 1];  // a table full shares its last line
    slot->name = caller;
    ++slot->unreported;
    // The system's tick counter itself: the engine's timer may not be started yet.
    const uint64_t now = compat::TickCount();
    // Each slot prints at most once per TickFrequency() ticks. The first refusal prints a count of
    // 1; if 50 more follow within the interval, the next one after it prints 51. The logged flag
    // lets the first line out whatever the tick counter reads.
    if (slot->logged && now - slot->lastLine < compat::TickFrequency()) return false;
    g_oxPhys.Error(
        "%s: a query from (%g, %g, %g) to (%g, %g, %g) is not finite or out of the world's reach: "
        "refused, nothing hit (%llu refused since the last line)\n",
        caller, double(from.x), double(from.y), double(from.z), double(to.x), double(to.y), double(to.z),
        static_cast<unsigned long long>(slot->unreported));
    slot->logged = true;
    slot->lastLine = now;
    slot->unreported = 0;
    return false;
}

uint64_t PhysRefusedQueryCount() {
    return RefusedLines().total.load(std::memory_order_relaxed);
}

// Returns the nearest hit the filter accepts. On a miss the value is 1, but position and normal
// may still be those of a refused hit, so read them only after a true answer.
bool PhysRayCast(const CPhysicsRay& ray, CQueryResult* result, const CPhysicsHitFilter* filter) {
    if (!PhysQueryPointsUsable("Physics ray cast", ray.origin, ray.End())) {
        if (result) result->value = 1.0f;
        return false;
    }
    kit::RayInput input;
    input.from = PhysToKit(ray.origin);
    input.to = PhysToKit(ray.End());
    input.filterInfo = ray.MergedFilterInfo();
    // With nothing to refuse a hit, the closest one is the answer and the others need not be
    // gathered.
    if (!filter) {
        kit::ClosestRayCollector closest;
        closest.earlyOutFraction = 1.0f;
        ray.CastThroughWorld(input, closest);
        if (closest.HasHit()) {
            if (result) {
                FillRayHit(ray, closest.hit, *result);
                ResolveCollidableOwner(closest.hit.object, closest.hit.shapeKey, result->position,
                                       result->owner);
            }
            return true;
        }
    } else {
        // The closest hit may be refused, so all are gathered and tried from near to far until the
        // filter accepts one.
        kit::AllRayCollector all;
        ray.CastThroughWorld(input, all);
        all.SortByFraction();
        CQueryResult scratch;
        CQueryResult& out = result ? *result : scratch;
        for (const kit::RayHit& hit : all.hits) {
            FillRayHit(ray, hit, out);
            // Resolved into a local owner, so that the caller's owner field changes only when a
            // hit is accepted.
            CPhysicsHitOwner owner;
            ResolveCollidableOwner(hit.object, hit.shapeKey, out.position, owner);
            if (filter->Accept(owner)) {
                out.owner = owner;
                return true;
            }
        }
    }
    if (result) result->value = 1.0f;
    return false;
}

// ---- Point collectors ---------------------------------------------------------------------------------

void CPhysicsPointCollector::Reset(const CPhysicsHitFilter* newFilter) {
    heap_.clear();
    heap_.shrink_to_fit();
    count_ = 0;
    earlyOutDistance = kResetEarlyOut;
    filter = newFilter;
}

// Borrows the caller's array, which must outlive its use here. Null storage or a capacity of zero
// or less returns the collector to its own buffers. Points gathered so far are dropped either way.
void CPhysicsPointCollector::UseStorage(CQueryResult* storage, int32_t capacity) {
    heap_.clear();
    heap_.shrink_to_fit();
    count_ = 0;
    lent_ = storage && capacity > 0 ? storage : nullptr;
    lentCapacity_ = lent_ ? capacity : 0;
}

void CPhysicsPointCollector::AddPoint(const kit::CdPoint& point) {
    CQueryResult r;
    if (!AcceptPoint(point, filter, r)) return;
    if (lent_) {
        if (count_ < lentCapacity_) {
            lent_[count_++] = r;
            return;
        }
        // Full: the farthest point makes way for a nearer one, so that the nearest are those kept.
        int32_t farthest = 0;
        // With capacity 2 holding distances 1 and 5, a new 3 replaces the 5, while a new 9 is
        // dropped.
        for (int32_t i = 1; i < count_; ++i)
            if (lent_[i].value > lent_[farthest].value) farthest = i;
        if (r.value < lent_[farthest].value) lent_[farthest] = r;
        return;
    }
    // The first point beyond the in-place array moves all earlier ones to the heap, so that the
    // results stay in one contiguous run for sorting and indexing.
    if (count_ == kInPlace && heap_.empty()) heap_.assign(inPlace_, inPlace_ + kInPlace);
    if (!heap_.empty() || count_ >= kInPlace) {
        heap_.push_back(r);
    } else {
        inPlace_[count_] = r;
    }
    ++count_;
}

void CPhysicsPointCollector::Sort() {
    PhysSortResults(Data(), count_);
}

void CPhysicsClosestPointCollector::AddPoint(const kit::CdPoint& point) {
    CQueryResult r;
    if (!AcceptPoint(point, filter, r)) return;
    // Strict, so of two equally near points the first is kept, and a NaN distance is dropped.
    if (!(r.value < best)) return;
    result = r;
    // The limit stops at zero. After a point at -0.2 one at 0.1 is refused, while another
    // penetrating point, even at -0.1, still replaces the result.
    best = std::max(r.value, 0.0f);
    earlyOutDistance = best;
}

void PhysSortResults(CQueryResult* results, int32_t count) {
    if (results && count > 1) QuickSort(results, 0, count - 1);
}

// ---- Cast queries -------------------------------------------------------------------------------------

CPhysicsCastQuery::CPhysicsCastQuery() = default;

// The query holds one reference to its shape, taken in SetShape and given back here.
CPhysicsCastQuery::~CPhysicsCastQuery() {
    if (shape_) shape_->RemoveReference();
}

void CPhysicsCastQuery::SetShape(kit::Shape* shape) {
    // The new reference is taken before the old one is dropped; otherwise setting the same shape
    // again could destroy it in between.
    if (shape) shape->AddReference();
    if (shape_) shape_->RemoveReference();
    shape_ = shape;
}

// Splits the matrix: the rotation goes to transform with a clean last row, the translation to
// origin. GetTransform joins them again, so moving the query means changing origin and not
// transform.
void CPhysicsCastQuery::SetTransform(const Mat44& matrix) {
    transform = matrix;
    transform.r[3] = {0, 0, 0, 1};
    origin = matrix.r[3];
}

void CPhysicsCastQuery::SetDirectionTo(const Mat44& matrix, const Vec4& target) {
    SetTransform(matrix);
    const Vec4 d = Vec4Sub(target, matrix.r[3]);
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z + d.w * d.w);
    // From (0, 0, 0) to (3, 0, 4) gives direction (0.6, 0, 0.8) and length 5. A target on top of
    // the start has no direction, so the sweep gets length 0 and a valid axis instead of a
    // division by zero.
    if (len > 1e-6f) {
        direction = {d.x / len, d.y / len, d.z / len, d.w / len};
        length = len;
    } else {
        direction = {0, 0, 1, 0};
        length = 0.0f;
    }
}

void CPhysicsCastQuery::SetDirection(const Mat44& matrix, const Vec4& newDirection, float newLength) {
    SetTransform(matrix);
    // Taken as given, not normalised: the sweep ends at direction times length, so length is a
    // distance only for a unit direction.
    direction = newDirection;
    length = newLength;
}

void CPhysicsCastQuery::GetTransform(Mat44& out) const {
    out = transform;
    out.r[3] = origin;
}

void CPhysicsCastQuery::Collect(kit::CdPointCollector& cast, kit::CdPointCollector* start) {
    kit::World* world = oxPhysController::ManagerWorld();
    // Returns without touching the collectors, here and when the end points are refused; the
    // callers then see no hits.
    if (!world || !shape_) return;
    Mat44 at;
    GetTransform(at);
    if (!PhysQueryPointsUsable("Physics shape cast", at.r[3], End())) return;
    // The kit's start and penetration tolerances are its own.
    world->LinearCast(*shape_, PhysToKit(at), PhysToKit(End()), MergedFilterInfo(), start, cast);
}

// Checks the shape's boxes at both ends of the sweep against the broad phase. The rotation is
// constant and the path straight, so whatever lies between is covered by the two boxes together.
// Without a world or shape the answer is false.
bool CPhysicsCastQuery::SweepInsideWorld() const {
    kit::World* world = oxPhysController::ManagerWorld();
    if (!world || !shape_) return false;
    Mat44 at;
    GetTransform(at);
    kit::Vector4 min0, max0, min1, max1;
    ShapeBox(*shape_, at, min0, max0);
    at.r[3] = End();
    ShapeBox(*shape_, at, min1, max1);
    kit::Vector4 worldMin, worldMax;
    world->GetBroadPhaseExtents(worldMin, worldMax);
    return std::min(min0.x, min1.x) >= worldMin.x && std::min(min0.y, min1.y) >= worldMin.y &&
           std::min(min0.z, min1.z) >= worldMin.z && std::max(max0.x, max1.x) <= worldMax.x &&
           std::max(max0.y, max1.y) <= worldMax.y && std::max(max0.z, max1.z) <= worldMax.z;
}

bool CPhysicsCastQuery::Run(const CPhysicsHitFilter* filter, uint32_t flags) {
    const uint32_t keptLayer = layer;
    // Leaves before the collectors are reset, so they still hold the hits of the previous run.
    // Read them only after a true answer.
    if (!SweepInsideWorld()) return false;
    startCollector.Reset(filter);
    castCollector.Reset(filter);
    bool hit;
    // The start collector has just been emptied and is not passed on, so GetHit then counts
    // through cast hits alone.
    if (flags & kCastOnly) {
        Collect(castCollector, nullptr);
        hit = castCollector.Count() > 0;
        if (flags & kSort) castCollector.Sort();
    } else {
        Collect(castCollector, &startCollector);
        hit = castCollector.Count() > 0 || startCollector.Count() > 0;
        if (flags & kSort) {
            startCollector.Sort();
            castCollector.Sort();
        }
    }
    layer = keptLayer;
    return hit;
}

// One index runs over the start hits and then the cast hits. With 2 start and 3 cast hits, index 3
// is cast hit 1 and index 5 is null. The pointer refers into the collectors and does not outlast
// the next run.
const CQueryResult* CPhysicsCastQuery::GetHit(int32_t index) const {
    if (index < 0) return nullptr;
    if (index < startCollector.Count()) return &startCollector.At(index);
    index -= startCollector.Count();
    return index < castCollector.Count() ? &castCollector.At(index) : nullptr;
}

// Uses collectors of its own, so the hits kept by Run are not disturbed. A hit at the start
// position wins over the cast hits, however near those are; out is written only on success.
bool CPhysicsCastQuery::GetClosestHit(const CPhysicsHitFilter* filter, CQueryResult* out, uint32_t flags) {
    if (!SweepInsideWorld()) return false;
    CPhysicsClosestPointCollector start(filter), cast(filter);
    const CQueryResult* answer = nullptr;
    if (flags & kCastOnly) {
        Collect(cast, nullptr);
    } else {
        Collect(cast, &start);
        if (start.HasHit()) answer = &start.result;
    }
    if (!answer && cast.HasHit()) answer = &cast.result;
    if (!answer) return false;
    if (out) *out = *answer;
    return true;
}

// Height along Y, for spheres and capsules; other shapes give 0. A capsule of radius 0.3 with its
// ends at y 0.3 and 1.5 gives 0.6 + 1.2 = 1.8.
float CPhysicsCastQuery::GetShapeHeight() const {
    if (!shape_) return 0.0f;
    if (shape_->GetType() == kit::ShapeType::kSphere) return 2.0f * shape_->GetConvexRadius();
    if (shape_->GetType() == kit::ShapeType::kCapsule) {
        kit::Vector4 a, b;
        shape_->GetCapsuleSegment(a, b);
        return 2.0f * shape_->GetConvexRadius() + std::fabs(a.y - b.y);
    }
    return 0.0f;
}

// ---- Phantoms ----------------------------------------------------------------------------------------

namespace {

bool Overlaps(const kit::Phantom& phantom, const kit::WorldObject* object) {
    const std::vector<kit::WorldObject*>& list = phantom.GetOverlapping();
    return std::find(list.begin(), list.end(), object) != list.end();
}

// Hands on only the points of objects that overlap a phantom.
class PhantomPointFilter : public kit::CdPointCollector {
  public:
    PhantomPointFilter(const kit::Phantom& phantom, kit::CdPointCollector& target)
        : phantom_(phantom), target_(target) {
        // The world sees just this wrapper, so the target's early-out is copied here and again
        // after each point handed on; otherwise the cast could not stop early.
        earlyOutDistance = target.earlyOutDistance;
        // A moved phantom finds its overlaps when first asked: here, not from inside the cast.
        static_cast<void>(phantom.GetOverlapping());
    }
    void AddPoint(const kit::CdPoint& point) override {
        if (!Overlaps(phantom_, point.object)) return;
        target_.AddPoint(point);
        earlyOutDistance = target_.earlyOutDistance;
    }

  private:
    const kit::Phantom& phantom_;
    kit::CdPointCollector& target_;
};

// The same filter for rays, with the early-out kept as a fraction of the ray. Both filters hold
// references, so phantom and target must outlive the cast.
class PhantomRayFilter : public kit::RayCollector {
  public:
    PhantomRayFilter(const kit::Phantom& phantom, kit::RayCollector& target)
        : phantom_(phantom), target_(target) {
        earlyOutFraction = target.earlyOutFraction;
        static_cast<void>(phantom.GetOverlapping());
    }
    void AddHit(const kit::RayHit& hit) override {
        if (!Overlaps(phantom_, hit.object)) return;
        target_.AddHit(hit);
        earlyOutFraction = target_.earlyOutFraction;
    }

  private:
    const kit::Phantom& phantom_;
    kit::RayCollector& target_;
};

}  // namespace

CPhysicsPhantomLink::~CPhysicsPhantomLink() {
    Release();
}

void CPhysicsPhantomLink::Release() {
    if (!phantom) return;
    // The phantom leaves its world before the reference is dropped, since dropping the last one
    // may destroy it. Clearing the pointer makes a second Release, such as the destructor's, do
    // nothing.
    if (kit::World* world = phantom->GetWorld()) world->RemovePhantom(phantom);
    phantom->RemoveReference();
    phantom = nullptr;
}

void CPhysicsPhantomLink::SetOwner(oxPhysController* controller) {
    if (!phantom) return;
    const uint64_t value = reinterpret_cast<uintptr_t>(controller);
    // Changes the property in place, and adds it when the edit answers false. A null controller is
    // stored as 0, which ControllerOf reads back as no owner.
    if (!phantom->EditProperty(kPhysQueryOwnerProperty, value))
        phantom->SetProperty(kPhysQueryOwnerProperty, value);
}

void CPhysicsPhantomLink::AddToWorld(kit::World* world) {
    if (!phantom || !world || phantom->GetWorld() == world) return;
    // A phantom is moved over from another world rather than being added to two.
    if (kit::World* other = phantom->GetWorld()) other->RemovePhantom(phantom);
    world->AddPhantom(phantom);
}

void CPhysicsPhantomLink::RemoveFromWorld(kit::World* world) {
    if (phantom && world && phantom->GetWorld() == world) world->RemovePhantom(phantom);
}

bool CPhysicsPhantomLink::IsInWorld(const kit::World* world) const {
    return phantom && world && phantom->GetWorld() == world;
}

CPhysicsQuery::CPhysicsQuery() = default;

CPhysicsQuery::~CPhysicsQuery() {
    // Takes the phantom out of its world while the query's own reference still holds the shape.
    link.Release();
}

void CPhysicsQuery::Link::RemoveFromWorld(kit::World* world) {
    CPhysicsPhantomLink::RemoveFromWorld(world);
    // Hits point at kit objects, so leaving the world also empties both collectors and drops their
    // filter.
    query_.startCollector.Reset(nullptr);
    query_.castCollector.Reset(nullptr);
}

void CPhysicsQuery::SetTransform(const Mat44& matrix) {
    Mat44 rotation = matrix;
    rotation.r[3] = {0, 0, 0, 1};
    // A bitwise comparison, so 0.0 and -0.0 count as different. A change of position alone does
    // not set the flag.
    if (std::memcmp(&rotation, &transform, sizeof(Mat44)) != 0) transformChanged = 1;
    transform = rotation;
    origin = matrix.r[3];
}

void CPhysicsQuery::Rebuild(kit::Shape* shape, bool keepOwner, bool addToWorld) {
    oxPhysController* owner = nullptr;
    // The owner is recorded on the phantom itself, so it must be read before Release lets go of
    // that phantom.
    if (link.phantom && keepOwner) owner = ControllerOf(link.phantom);
    link.Release();
    CPhysicsCastQuery::SetShape(shape);
    // A null shape leaves the query with neither shape nor phantom, and Collect then finds
    // nothing.
    if (!shape) return;
    Mat44 at;
    GetTransform(at);
    link.phantom = kit::Phantom::CreateShape(shape, PhysToKit(at), MergedFilterInfo());
    link.SetOwner(owner);
    if (addToWorld) link.AddToWorld(oxPhysController::ManagerWorld());
}

void CPhysicsQuery::Collect(kit::CdPointCollector& cast, kit::CdPointCollector* start) {
    kit::World* world = oxPhysController::ManagerWorld();
    if (!link.IsInWorld(world) || !shape_) return;
    kit::Phantom& phantom = *link.phantom;
    const uint32_t info = MergedFilterInfo();
    // The filter information is brought up to date before the cast, because the phantom's overlaps
    // decide which points are handed on. The world is told only when it really changed.
    if (phantom.GetFilterInfo() != info) {
        phantom.SetFilterInfo(info);
        world->UpdateCollisionFilter(&phantom, kit::FilterUpdateMode::kFull);
    }
    Mat44 at;
    GetTransform(at);
    if (!PhysQueryPointsUsable("Physics shape query", at.r[3], End())) return;
    transformChanged = 0;
    // The phantom has to be moved before the filters are built: their constructors ask for its
    // overlaps, which would otherwise belong to the old position.
    phantom.SetTransform(PhysToKit(at));
    PhantomPointFilter castOnly(phantom, cast);
    if (start) {
        PhantomPointFilter startOnly(phantom, *start);
        world->LinearCast(*shape_, PhysToKit(at), PhysToKit(End()), info, &startOnly, castOnly);
    } else {
        world->LinearCast(*shape_, PhysToKit(at), PhysToKit(End()), info, nullptr, castOnly);
    }
}

void CPhysicsPhantomRay::Link::SetTransform(const Mat44& matrix) {
    const Vec4& t = matrix.r[3];
    // Only the translation counts, as the box stays aligned to the axes. An unchanged centre
    // leaves the flag alone and spares the next cast a box update.
    if (t.x != ray_.boxCenter.x || t.y != ray_.boxCenter.y || t.z != ray_.boxCenter.z) {
        ray_.boxCenter = {t.x, t.y, t.z, 1.0f};
        ray_.boxChanged = 1;
    }
}

void CPhysicsPhantomRay::AddToWorld(kit::World* world) {
    if (!link.phantom) {
        const Vec4& c = boxCenter;
        const Vec4& h = boxHalfExtents;
        // The phantom is made on first use from centre and half extents: centre x 10 and half
        // extent 2 span 8 to 12.
        link.phantom = kit::Phantom::CreateAabb({c.x - h.x, c.y - h.y, c.z - h.z, 1},
                                                {c.x + h.x, c.y + h.y, c.z + h.z, 1}, 0);
        boxChanged = 0;
    }
    link.AddToWorld(world);
}

void CPhysicsPhantomRay::CastThroughWorld(const kit::RayInput& input, kit::RayCollector& collector) const {
    kit::World* world = oxPhysController::ManagerWorld();
    if (!link.IsInWorld(world)) return;
    kit::Phantom& phantom = *link.phantom;
    // Compared before the new value is written, or the change could no longer be seen.
    const bool filterChanged = phantom.GetFilterInfo() != input.filterInfo;
    phantom.SetFilterInfo(input.filterInfo);
    // A pending box change is applied here, at cast time, so several moves between casts cost one
    // update. The explicit filter update runs only when the box has stayed put.
    if (boxChanged) {
        const Vec4& c = boxCenter;
        const Vec4& h = boxHalfExtents;
        phantom.SetAabb({c.x - h.x, c.y - h.y, c.z - h.z, 1}, {c.x + h.x, c.y + h.y, c.z + h.z, 1});
        boxChanged = 0;
    } else if (filterChanged) {
        world->UpdateCollisionFilter(&phantom, kit::FilterUpdateMode::kFull);
    }
    PhantomRayFilter only(phantom, collector);
    world->CastRay(input, only);
}

// ---- Helpers ------------------------------------------------------------------------------------------

float AngleDifference(float a, float b) {
    constexpr float kPi = 3.14159265358979f;
    constexpr float kTwoPi = 6.28318530717959f;
    // fmod keeps the result within one full turn either way, so a single correction is enough.
    float d = std::fmod(b - a, kTwoPi);
    if (d < -kPi) d += kTwoPi;
    if (d >= kPi) d -= kTwoPi;
    return d;
}

// Gives 0 instead of the no-surface value. An unresolved surface is looked up again only for a
// body without a controller, with key 0 in place of the touched child's key.
uint32_t GetHitSurface(const CPhysicsHitOwner& hit) {
    if (hit.surface != kPhysNoSurface) return hit.surface;
    if (!hit.rigidBody || hit.controller) return 0;
    const uint32_t own = ShapeSurface(hit.rigidBody->GetShape(), 0);
    return own == kPhysNoSurface ? 0 : own;
}

bool IsSameHitOwner(const CPhysicsHitOwner& a, const CPhysicsHitOwner& b, uint32_t mode) {
    // Without a controller, the owners match when both body and phantom pointers are equal.
    if (!a.controller) return !b.controller && a.rigidBody == b.rigidBody && a.phantom == b.phantom;
    if (a.controller != b.controller) return false;
    const kit::World* world = oxPhysController::ManagerWorld();
    // Equal controllers are not enough: the controller must also be in the manager's world, so a
    // removed one does not match even itself.
    if (!world || !a.controller->IsInWorld(world)) return false;
    if (mode != kHitOwnerSamePart) return true;
    const int32_t part = a.controller->FindContactPart(a.bodyHash, 0);
    // -1 means the hash names no part, so two unknown parts do not count as the same one.
    return part != -1 && part == a.controller->FindContactPart(b.bodyHash, 0);
}

bool PhysObjectHasProperty(const kit::WorldObject* object, uint32_t key) {
    return object && object->HasProperty(key);
}

void ClearMatrix3x4(float values[12]) {
    std::memset(values, 0, 12 * sizeof(float));
}
