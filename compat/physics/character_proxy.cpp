/*
 * Moves a character by solving its velocity against planes made from nearby contact points.
 * UpdateManifold gathers the points around the phantom and tells listeners which ones came or
 * went; Solve turns the stored points into surface constraints, lets listeners edit them and runs
 * the solver; Integrate sweeps the shape towards the solved target and solves again at each
 * blocking hit. CheckSupport runs the same solver on a trial move and keeps only its verdict.
 * While a phantom is set, its transform is the position that counts, so a step has to write it
 * back before the next cast or solve.
 */
#include <algorithm>
#include <cmath>

#include "compat/physics/internal.h"

namespace kit {
namespace {

// A manifold point this close (and this parallel) to an earlier one is the same point.
constexpr float kSamePointDistance = 0.01f;
// The small move down CheckSupport solves with.
constexpr float kSupportSpeed = 1.0f;
constexpr float kSupportTime = 1.0f / 60.0f;
constexpr float kPenetrationTolerance = 1e-3f;

float Dot3(const Vector4& a, const Vector4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vector4 Add3(const Vector4& a, const Vector4& b, float s = 1.0f) {
    return {a.x + b.x * s, a.y + b.y * s, a.z + b.z * s, a.w};
}

// Both limits are strict: the points must lie less than 0.01 apart and their normals within about
// 8 degrees (cosine above 0.99). Object and shape key are compared first, so touching points on
// two bodies stay separate.
bool SamePoint(const CdPoint& a, const CdPoint& b) {
    if (a.object != b.object || a.shapeKey != b.shapeKey) return false;
    const Vector4 d = Add3(a.position, b.position, -1.0f);
    return Dot3(d, d) < kSamePointDistance * kSamePointDistance && Dot3(a.normal, b.normal) > 0.99f;
}

}  // namespace

CharacterProxy::CharacterProxy(const CharacterProxyInfo& info) : info_(info), velocity_(info.velocity) {
    if (info_.shapePhantom) {
        info_.shapePhantom->AddReference();
        SetPosition(info.position);
    }
}

CharacterProxy::~CharacterProxy() {
    if (info_.shapePhantom) info_.shapePhantom->RemoveReference();
}

// With a phantom, moving the phantom moves the character; info_.position only answers when there
// is none.
Vector4 CharacterProxy::GetPosition() const {
    if (!info_.shapePhantom) return info_.position;
    const Vector4 p = info_.shapePhantom->GetTransform().rows[3];
    return {p.x, p.y, p.z, 1};
}

void CharacterProxy::SetPosition(const Vector4& position) {
    info_.position = {position.x, position.y, position.z, 1};
    if (!info_.shapePhantom) return;
    Transform t = info_.shapePhantom->GetTransform();
    t.rows[3] = info_.position;
    info_.shapePhantom->SetTransform(t);
}

// The position is read before the swap and written to the new phantom, so the character stays
// where it was. The new reference is taken before the old one is released. The manifold is emptied
// without ContactPointRemoved calls, so a listener that counts points hears nothing of this.
void CharacterProxy::SetShapePhantom(Phantom* phantom) {
    if (phantom == info_.shapePhantom) return;
    const Vector4 position = GetPosition();
    if (phantom) phantom->AddReference();
    if (info_.shapePhantom) info_.shapePhantom->RemoveReference();
    info_.shapePhantom = phantom;
    manifold_.clear();
    SetPosition(position);
}

void CharacterProxy::AddListener(CharacterProxyListener* listener) {
    AddOnce(listeners_, listener);
}

void CharacterProxy::RemoveListener(CharacterProxyListener* listener) {
    RemoveItem(listeners_, listener);
}

// Copies the listeners so that a callback may change listeners_ during the round. The outermost
// round reuses the member list; a nested one fills the caller's own, as the member list is still
// being walked. Callers must raise callDepth_ right after this call and lower it after their loop.
const std::vector<CharacterProxyListener*>& CharacterProxy::ListenersForCall(
    std::vector<CharacterProxyListener*>& own) {
    std::vector<CharacterProxyListener*>& list = callDepth_ == 0 ? calling_ : own;
    list.assign(listeners_.begin(), listeners_.end());
    return list;
}

void CharacterProxy::UpdateManifold() {
    Phantom* phantom = info_.shapePhantom;
    World* world = phantom ? phantom->GetWorld() : nullptr;
    if (!world) return;
    // A refresh asked for from inside another's listener calls gathers into lists of its own.
    AllCdPointCollector ownAround;
    std::vector<CdPoint> ownFresh;
    const bool outer = manifoldDepth_ == 0;
    AllCdPointCollector& collector = outer ? around_ : ownAround;
    std::vector<CdPoint>& fresh = outer ? fresh_ : ownFresh;
    collector.points.clear();
    // The collector is reused between refreshes, so the early-out distance goes back to its
    // default; a value left from an earlier query could cut this one short.
    collector.earlyOutDistance = AllCdPointCollector().earlyOutDistance;
    fresh.clear();
    ++manifoldDepth_;
    world->GetClosestPoints(*phantom, info_.keepContactTolerance, collector);
    for (const CdPoint& point : collector.points) {
        if (point.object == phantom || !FilterContact(point)) continue;
        fresh.push_back(point);
    }
    std::vector<CharacterProxyListener*> ownListeners;
    const std::vector<CharacterProxyListener*>& listeners = ListenersForCall(ownListeners);
    ++callDepth_;
    // Listeners hear removals first, then additions, while manifold_ still holds the old set. With
    // old points P and Q and fresh points Q and R, they get removed(P), then added(R). Q causes no
    // call, but its newer distance and normal are taken over by the swap.
    for (const CdPoint& old : manifold_) {
        const bool kept =
            std::any_of(fresh.begin(), fresh.end(), [&](const CdPoint& p) { return SamePoint(p, old); });
        if (!kept)
            for (CharacterProxyListener* l : listeners)
                l->ContactPointRemoved(*this, old);
    }
    for (const CdPoint& point : fresh) {
        const bool known = std::any_of(manifold_.begin(), manifold_.end(),
                                       [&](const CdPoint& p) { return SamePoint(p, point); });
        if (!known)
            for (CharacterProxyListener* l : listeners)
                l->ContactPointAdded(*this, point);
    }
    --callDepth_;
    --manifoldDepth_;
    // The old manifold's storage becomes the next refresh's.
    manifold_.swap(fresh);
}

void CharacterProxy::ExtractSurfaceConstraint(const CdPoint& point, SurfaceConstraint& out) const {
    const Vector4 n = point.normal;
    const float distance = point.distance - info_.keepDistance;
    const Vector4 position = GetPosition();
    out = SurfaceConstraint{};
    // The w term makes the plane evaluate to the remaining gap at the current position. With
    // normal (0, 1, 0), position y = 2, point distance 0.07 and keep distance 0.05, the gap is
    // 0.02 and w = -1.98, so the plane gives 2 - 1.98 = 0.02.
    out.plane = {n.x, n.y, n.z, distance - Dot3(n, position)};
    out.velocity = {0, 0, 0, 0};
    if (point.object && point.object->GetKind() == WorldObject::Kind::kBody)
        out.velocity = static_cast<const Body*>(point.object)->GetPointVelocity(point.position);
    // Inside the keep distance (beyond rounding) the plane pushes the character out at the recovery speed.
    if (distance < -kPenetrationTolerance)
        out.velocity = Add3(out.velocity, n, info_.penetrationRecoverySpeed);
    out.velocity.w = 0;
    out.staticFriction = info_.staticFriction;
    out.extraUpStaticFriction = info_.extraUpStaticFriction;
    out.extraDownStaticFriction = info_.extraDownStaticFriction;
    out.dynamicFriction = info_.dynamicFriction;
    out.priority = 0;
}

// Position and velocity are both input and result; the phantom is not moved here. The planes are
// built around GetPosition(), so the phantom must already stand at the position passed in.
void CharacterProxy::Solve(float dt, Vector4& position, Vector4& velocity) {
    constraints_.clear();
    for (const CdPoint& point : manifold_) {
        SurfaceConstraint c;
        ExtractSurfaceConstraint(point, c);
        constraints_.push_back(c);
    }
    SurfaceSolverInput in;
    in.position = position;
    in.velocity = velocity;
    in.maxSurfaceVelocity = {info_.maxCharacterSpeedForSolver, info_.maxCharacterSpeedForSolver,
                             info_.maxCharacterSpeedForSolver, 0};
    in.up = info_.up;
    in.deltaTime = dt;
    std::vector<CharacterProxyListener*> ownListeners;
    const std::vector<CharacterProxyListener*>& listeners = ListenersForCall(ownListeners);
    ++callDepth_;
    for (CharacterProxyListener* l : listeners)
        l->ProcessConstraints(*this, in, constraints_);
    --callDepth_;
    // Pointer and count are taken only after the listeners have had the vector, since an added
    // constraint can move its storage.
    in.constraints = constraints_.data();
    in.count = static_cast<int32_t>(constraints_.size());
    SurfaceSolverOutput out;
    SolveSurfaceConstraints(in, out);
    position = out.position;
    velocity = out.velocity;
}

void CharacterProxy::Integrate(float dt) {
    Phantom* phantom = info_.shapePhantom;
    World* world = phantom ? phantom->GetWorld() : nullptr;
    // Written as a negation so that a NaN time step is turned away along with zero and negative
    // ones.
    if (!world || !(dt > 0)) return;
    UpdateManifold();
    Vector4 position = GetPosition();
    Vector4 velocity = velocity_;
    Vector4 target = position;
    Solve(dt, target, velocity);
    // At least one cast is made even if the setting is zero or less. If the casts run out, the
    // character stays at the last hit and the last target is dropped, though its solved velocity
    // is kept.
    for (int32_t i = 0; i < std::max(info_.maxCastIterations, 1); ++i) {
        const Vector4 move = Add3(target, position, -1.0f);
        if (Dot3(move, move) < 1e-12f) break;
        ClosestCdPointCollector hit;
        world->LinearCast(*phantom->GetShape(), phantom->GetTransform(), target, phantom->GetFilterInfo(),
                          nullptr, hit, phantom);
        const bool blocked = hit.HasHit() && hit.point.object != phantom && FilterContact(hit.point);
        if (!blocked) {
            position = target;
            break;
        }
        // Stop at the new hit, take it into the manifold and solve the rest of the step from there.
        const float fraction = std::clamp(hit.point.distance, 0.0f, 1.0f);
        position = Add3(position, move, fraction);
        // The next cast starts from the phantom's transform and the planes are built around it, so
        // the phantom must move before either.
        SetPosition(position);
        CdPoint contact = hit.point;
        // A cast reports the fraction of the move as its distance. Replacing it with the keep
        // distance gives a gap of 0, so the new plane passes through the stopping position.
        contact.distance = info_.keepDistance;
        if (!std::any_of(manifold_.begin(), manifold_.end(),
                         [&](const CdPoint& p) { return SamePoint(p, contact); }))
            manifold_.push_back(contact);
        target = position;
        Solve(dt * (1.0f - fraction), target, velocity);
    }
    SetPosition(position);
    velocity_ = velocity;
}

bool CharacterProxy::CheckSupport(const Vector4& down) {
    Phantom* phantom = info_.shapePhantom;
    if (!phantom || !phantom->GetWorld()) return false;
    if (info_.refreshManifoldInCheckSupport || manifold_.empty()) UpdateManifold();
    Vector4 position = GetPosition();
    const float length = std::sqrt(Dot3(down, down));
    if (length <= 0) return false;
    Vector4 velocity = {down.x / length * kSupportSpeed, down.y / length * kSupportSpeed,
                        down.z / length * kSupportSpeed, 0};
    const Vector4 wanted = velocity;
    Solve(kSupportTime, position, velocity);
    // Supported when the planes took most of the move down away.
    return Dot3(velocity, wanted) < 0.01f * kSupportSpeed * kSupportSpeed;
}

}  // namespace kit
