/*
 * Holds what physics controllers share: the two installed world pointers, the listener table with
 * its lock, the delivery of events, and the way back from a kit object to its controller. Adding
 * or removing a listener keeps the count, the combined event mask and the lock in step with the
 * table; dispatch then walks the table and calls the listeners whose own mask has the event's bit.
 * The object lookups rest on one property that stores the controller pointer. The velocity
 * function stands apart and keeps no state.
 */
#include "engine/physics/controllers/phys_controller.h"

#include <cmath>

#include "engine/physics/kit/phys_events.h"
#include "engine/physics/oxphys.h"
#include "engine/platform/contract.h"

namespace {

// Both pointers are borrowed: replacing one does not destroy the world it named before.
IPhysicsWorld* s_world = nullptr;
kit::World* s_managerWorld = nullptr;

// The rotation part of a rigid transform.
Mat44 RotationOf(const Mat44& m) {
    Mat44 r = m;
    // Row 3 holds the translation. With it cleared, the transpose of the matrix is also its
    // inverse, which the velocity computation relies on.
    r.r[3] = Vec4SetUnitW();
    return r;
}

}  // namespace

IPhysicsWorld* PhysicsWorld() {
    return s_world;
}

void SetPhysicsWorld(IPhysicsWorld* world) {
    ZORVA_ASSERT_MAIN_THREAD();
    s_world = world;
}

// The time must not be zero, since both rates are divided by it. A pivot that has to go from x = 2
// to x = 3 in 0.5 seconds gets a linear rate of 2 along x.
void PhysComputeVelocityToTarget(const Vec4& pivot, const Mat44& target, const Mat44& current, float time,
                                 Vec4* linear, Vec4* angular) {
    const float inverseTime = 1.0f / time;
    if (linear) {
        const Vec4 p{pivot.x, pivot.y, pivot.z, 1.0f};
        const Vec4 delta = Vec4SubXYZ(MatrixTransformPoint(p, target), MatrixTransformPoint(p, current));
        *linear = Vec4Scale(delta, inverseTime);
    }
    if (angular) {
        // Rows are axes and vectors multiply on the left, so target = current x delta.
        Mat44 inverse = RotationOf(current);
        Mat44TransposeInPlace(inverse);
        Quat q = QuatFromMat44(Mat44Mul(inverse, RotationOf(target)));
        // A quaternion and its negative are the same rotation; a non-negative w picks the shorter
        // way round. A 270 degree turn has w = -0.707, and after the negation s and w are both
        // 0.707, so the angle becomes 90 degrees about the reversed axis.
        if (q.w < 0.0f) q = QuatNegate(q);
        const float s = SqrtF(q.x * q.x + q.y * q.y + q.z * q.z);
        // With almost no turn left the axis is undefined, and dividing by s would blow up.
        if (s < kEps1) {
            *angular = {0, 0, 0, 0};
        } else {
            // The kit integrates a rate about an axis in the sense opposite to the turn the quaternion of
            // these matrices makes about it: the rate is the kit's, so that a body given it turns onto the
            // target rather than away from it.
            const float angle = 2.0f * std::atan2(s, q.w);
            *angular = Vec4Scale({q.x / s, q.y / s, q.z / s, 0.0f}, -angle * inverseTime);
        }
    }
}

// ---- Controller base ---------------------------------------------------------------------------------

oxPhysDefaultSurfaceInterface& PhysDefaultSurfaceInterface() {
    // Built on the first call and shared by all callers, which works because the class keeps no
    // state.
    static oxPhysDefaultSurfaceInterface surface;
    return surface;
}

oxPhysController::~oxPhysController() {
    // Listeners may still be registered here. They are not owned and are left alone, but the lock
    // has to go back to the library.
    if (listenerLock) g_oxPhys.ReleaseLock(listenerLock);
    listenerLock = nullptr;
}

void oxPhysController::Update(uint32_t phase, const oxPhysStepInfo& step, uint32_t extra) {
    if (updateHook) updateHook->Update(this, phase, step, extra);
}

// The same listener added twice takes two slots and hears its events twice; each removal then
// clears one of them.
bool oxPhysController::AddListener(oxPhysControllerListener* listener) {
    if (!listener || listenerCount >= 8) return false;
    int slot = -1;
    for (int i = 0; i < 8; ++i) {
        if (!listeners[i]) {
            slot = i;
            break;
        }
    }
    // Reached only if the public count and table disagree.
    if (slot < 0) return false;
    // The new mask stays local until the lock question is settled, so a refused listener leaves
    // the controller unchanged.
    const uint32_t mask = listenerMask | listener->GetEventMask();
    if ((mask & kPhysEventContactAdded) && !listenerLock && g_oxPhys.HasLockFactory()) {
        // Kind-1 events come from inside the step and are delivered under the controller's lock.
        listenerLock = g_oxPhys.AcquireLock();
        if (!listenerLock) {
            g_oxPhys.Error(
                "Physics controller listener refused: no lock left for its contact-point events\n");
            return false;
        }
    }
    listenerMask = mask;
    listeners[slot] = listener;
    ++listenerCount;
    return true;
}

void oxPhysController::RemoveListener(oxPhysControllerListener* listener) {
    if (!listener || listenerCount == 0) return;
    int slot = -1;
    for (int i = 0; i < 8; ++i) {
        if (listeners[i] == listener) {
            slot = i;
            break;
        }
    }
    if (slot < 0) return;
    // The slot is emptied without moving the others, so a dispatch loop that is under way keeps
    // its place.
    listeners[slot] = nullptr;
    --listenerCount;
    // Bits cannot simply be cleared, as another listener may want the same one: removing mask 17
    // beside mask 16 leaves 16. The remaining listeners are asked again, so each must be removed
    // before it is destroyed.
    listenerMask = 0;
    for (oxPhysControllerListener* l : listeners) {
        if (l) listenerMask |= l->GetEventMask();
    }
    if (!WantsEvents(kPhysEventContactAdded) && listenerLock) {
        g_oxPhys.ReleaseLock(listenerLock);
        listenerLock = nullptr;
    }
}

bool oxPhysController::HasListener(const oxPhysControllerListener* listener) const {
    if (!listener || listenerCount == 0) return false;
    for (const oxPhysControllerListener* l : listeners) {
        if (l == listener) return true;
    }
    return false;
}

// The kind must be exactly one event bit; a combination such as 3 returns true with the data
// untouched. For the accepted kinds the data must point to an oxPhysCollisionInfo.
bool oxPhysController::DispatchEvent(uint32_t kind, void* data) {
    if (kind != kPhysEventContactAdded && kind != kPhysEventContactAccepted &&
        kind != kPhysEventContactConfirmed && kind != kPhysEventContactRemoved &&
        kind != kPhysEventCollision) {
        return true;
    }
    auto& info = *static_cast<oxPhysCollisionInfo*>(data);
    bool result = true;
    for (oxPhysControllerListener* l : listeners) {
        if (!l || !(l->GetEventMask() & kind)) continue;
        switch (kind) {
            case kPhysEventContactAdded:
                // One refusal decides the result, yet the later listeners are still told of the
                // point.
                if (!l->OnContactPointAdded(info)) result = false;
                break;
            case kPhysEventContactAccepted:
                l->OnContactPointAccepted(info);
                break;
            case kPhysEventContactConfirmed:
                l->OnContactPointConfirmed(info);
                break;
            case kPhysEventContactRemoved:
                l->OnContactPointRemoved(info);
                break;
            default:
                // Impact is tested first, so a record that passes both tests is reported only as
                // an impact.
                if (l->IsImpact(info)) {
                    l->OnImpact(info);
                } else if (l->IsSlide(info)) {
                    l->OnSlide(info);
                } else {
                    l->OnContact(info);
                }
                break;
        }
    }
    return result;
}

bool oxPhysController::DispatchBreakEvent(uint32_t kind, void* data) {
    if (kind != kPhysEventConstraintBroken) return true;
    const auto& info = *static_cast<const oxPhysConstraintBreakInfo*>(data);
    for (oxPhysControllerListener* l : listeners) {
        if (l && (l->GetEventMask() & kPhysEventConstraintBroken)) l->OnConstraintBroken(info);
    }
    return true;
}

kit::World* oxPhysController::ManagerWorld() {
    return s_managerWorld;
}

void oxPhysController::SetManagerWorld(kit::World* world) {
    s_managerWorld = world;
}

Mat44 oxPhysController::GetPartMatrix(uint64_t) const {
    Mat44 m;
    GetTransform(m);
    return m;
}
void oxPhysController::DrivePart(int32_t, uint64_t, int32_t) {}
void oxPhysController::ReleasePart(uint64_t, int32_t) {}
// The time step is ignored here: the body jumps to the matrix at once.
void oxPhysController::MoveTo(const Mat44& matrix, float) {
    SetTransform(matrix);
}
void oxPhysController::Teleport(const Mat44& matrix) {
    SetTransform(matrix);
}
int32_t oxPhysController::GetPartMotionType(uint32_t) const {
    return kPartMotionDynamic;
}
void oxPhysController::SetPartMotionType(uint32_t, int32_t) {}
Vec4 oxPhysController::GetPartLinearVelocity(uint32_t) const {
    return {0, 0, 0, 0};
}
Vec4 oxPhysController::GetPartAngularVelocity(uint32_t) const {
    return {0, 0, 0, 0};
}
int32_t oxPhysController::FindContactPart(uint64_t, uint32_t) const {
    return -1;
}
bool oxPhysController::HasFxSet(const void*) const {
    return false;
}

bool oxPhysController::GetBodyBoundingBox(const kit::WorldObject& body, Aabb& out) const {
    return PhysObjectBoundingBox(body, out);
}

bool PhysObjectIsDynamic(const kit::WorldObject& object) {
    return object.GetKind() == kit::WorldObject::Kind::kBody &&
           !static_cast<const kit::Body&>(object).IsFixedOrKeyframed();
}

// A key-framed body is neither dynamic nor of the static kind.
bool PhysObjectIsStaticKind(const kit::WorldObject& object) {
    return object.GetKind() == kit::WorldObject::Kind::kBody &&
           static_cast<const kit::Body&>(object).GetMotionType() == kit::kMotionFixed;
}

bool PhysObjectBoundingBox(const kit::WorldObject& object, Aabb& out) {
    const kit::Shape* shape = object.GetShape();
    if (!shape) return false;
    // Whatever is not a body is taken to be a phantom. Without a shape the output box was already
    // left unwritten.
    const kit::Transform at = object.GetKind() == kit::WorldObject::Kind::kBody
                                  ? static_cast<const kit::Body&>(object).GetTransform()
                                  : static_cast<const kit::Phantom&>(object).GetTransform();
    kit::Vector4 min, max;
    shape->GetAabb(at, min, max);
    out = {{min.x, min.y, min.z, 1.0f}, {max.x, max.y, max.z, 1.0f}};
    return true;
}

oxPhysController* GetPhysControllerOfObject(const kit::WorldObject* object) {
    if (!object || !object->HasProperty(kPhysPropertyController)) return nullptr;
    // The property must have been stored from an oxPhysController pointer, because this cast makes
    // no adjustment for a derived type.
    return reinterpret_cast<oxPhysController*>(
        static_cast<uintptr_t>(object->GetProperty(kPhysPropertyController)));
}

oxPhysController* GetPhysControllerOfPair(const kit::WorldObject* const pair[2]) {
    if (!pair) return nullptr;
    if (oxPhysController* c = GetPhysControllerOfObject(pair[0])) return c;
    return GetPhysControllerOfObject(pair[1]);
}

oxPhysController* GetPureDynControllerOfObject(const kit::WorldObject* object) {
    oxPhysController* c = GetPhysControllerOfObject(object);
    return c && c->IsType(kPhysKindRigid) ? c : nullptr;
}

oxPhysController* GetPureDynControllerOfCollidable(const kit::WorldObject* collidable) {
    return GetPureDynControllerOfObject(collidable);
}
