/*
 * Turns the kit's contact and constraint-break callbacks into engine records and hands them to the
 * controllers of the objects involved. Between BeginPhysicsStep and EndPhysicsStep the records go
 * into locked queues of fixed capacity; the end of the step switches to direct delivery and
 * flushes them. For an added contact the synchronizer runs first and counts the callbacks to come,
 * and the listener holds back the accepted events until the last of them. The pending fields and
 * the lock are shared between those two, so their order and their conditions must agree. The rest
 * tests records for impact and slide from body velocities and finds the point between a
 * controller's two parts.
 */
#include "engine/physics/kit/phys_events.h"

#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/physics/kit/kit_convert.h"
#include "engine/physics/oxphys.h"

namespace {

// The kind test is what makes the downcast valid; null and objects of another kind give null.
kit::Body* AsBody(kit::WorldObject* object) {
    return object && object->GetKind() == kit::WorldObject::Kind::kBody ? static_cast<kit::Body*>(object)
                                                                        : nullptr;
}

// Falls back to the default interface, so callers get a usable reference even for a null
// controller.
oxPhysSurfaceInterface& SurfaceOf(const oxPhysController* controller) {
    return controller && controller->surfaceInterface ? *controller->surfaceInterface
                                                      : PhysDefaultSurfaceInterface();
}

// The part identifier of a kit object seen by a contact: the controller's hash of the body.
uint64_t PartOf(kit::WorldObject* object) {
    oxPhysController* c = PhysPureDynControllerOf(object);
    // An object without a pure-dynamics controller has part 0.
    return c ? static_cast<oxPhysControllerPureDyn*>(c)->GetBodyHash(object) : 0;
}

// The record of a point for the receiving body; the kit's normal points from its second body to its
// first, at the second body's surface.
void BuildRecord(oxPhysCollisionInfo& r, kit::Body* receiver, kit::Body* first, kit::Body* second,
                 const kit::Vector4& position, const kit::Vector4& normal, float distance, float projected) {
    // Wipes the record, so callers set ids, flags, parts and material data after this call, not
    // before.
    r = oxPhysCollisionInfo{};
    const bool isFirst = receiver == first;
    r.object = receiver;
    r.other = isFirst ? second : first;
    if (isFirst) {
        r.position = PhysFromKit(position, 1);
        r.normal = PhysFromKit(normal, 0);
        r.projectedVelocity = projected;
    } else {
        // The second body gets the point moved along the normal by the distance, onto the first
        // body's surface, with normal and speed reversed. Position (0, 0, 0), normal (0, 1, 0),
        // distance -0.02 and speed 3 become position (0, -0.02, 0), normal (0, -1, 0) and speed
        // -3.
        r.position = {position.x + normal.x * distance, position.y + normal.y * distance,
                      position.z + normal.z * distance, 1};
        r.normal = {-normal.x, -normal.y, -normal.z, 0};
        r.projectedVelocity = -projected;
    }
    r.distance = distance;
}

// The pair's material ids are kept first body low, second body high: the receiver's come first.
void FillProperties(oxPhysCollisionInfo& r, const kit::ContactProperties* p, bool receiverIsFirst = true) {
    // Without properties the record keeps the friction, restitution and material ids it already
    // had.
    if (!p) return;
    // Both values are fixed-point: a stored friction of 128 reads as 0.5, and so does a stored
    // restitution of 64.
    r.friction = p->friction / 256.0f;
    r.restitution = p->restitution / 128.0f;
    const uint32_t ids = p->userData;
    // For the second body the halves change places: 0x00020001 becomes 0x00010002, which puts the
    // receiver's id in the low half.
    r.materialIds = receiverIsFirst ? ids : (ids >> 16) | (ids << 16);
}

}  // namespace

// ---- Queue -------------------------------------------------------------------------------------------

template <typename Record>
void oxPhysEventQueue<Record>::Init(int32_t newCapacity) {
    capacity = newCapacity > 0 ? newCapacity : 0;
    // A capacity of 0 or less leaves the queue switched off, with no lock and no arrays. Term,
    // FlushPhysicsEvents and ClearPhysicsEvents test the capacity for that reason.
    if (capacity == 0) return;
    lock = g_oxPhys.AcquireLock();
    kinds = std::make_unique<uint32_t[]>(static_cast<size_t>(capacity));
    records = std::make_unique<Record[]>(static_cast<size_t>(capacity));
    count = 0;
    BeginDeferring();
}

template <typename Record>
void oxPhysEventQueue<Record>::Term() {
    if (capacity == 0) return;
    // Comes before the lock is released, because it takes that lock to read the count of dropped
    // events.
    EndDeferring();
    g_oxPhys.ReleaseLock(lock);
    lock = nullptr;
    kinds.reset();
    records.reset();
    count = 0;
}

template <typename Record>
void oxPhysEventQueue<Record>::Clear() {
    oxPhysLockScope scope(lock);
    // Discards the waiting records but not the count of dropped ones, which the next EndDeferring
    // still reports.
    count = 0;
}

template <typename Record>
void oxPhysEventQueue<Record>::EndDeferring() {
    deferring = 0;
    int32_t dropped;
    {
        oxPhysLockScope scope(lock);
        // The count is copied and reset under the lock and reported after it, so the lock is not
        // held during the error output.
        dropped = dropped_;
        dropped_ = 0;
    }
    if (dropped > 0) {
        g_oxPhys.Error("Physics %s queue full (%d events): %d events of this step dropped\n", name_, capacity,
                       dropped);
    }
}

template <typename Record>
bool oxPhysEventQueue<Record>::Append(uint32_t kind, const Record& record) {
    // The lock must allow the same thread to take it again: during an added contact or a manifold
    // the thread already holds it through Enter.
    oxPhysLockScope scope(lock);
    // A full queue keeps its oldest events and refuses the new one. With capacity 2 the third
    // Append returns false and counts one drop.
    if (count >= capacity) {
        ++dropped_;
        return false;
    }
    kinds[count] = kind;
    records[count] = record;
    ++count;
    return true;
}

// The member bodies are defined in this source file, so a queue of another record type needs its
// own line here to link.
template class oxPhysEventQueue<oxPhysCollisionInfo>;
template class oxPhysEventQueue<oxPhysConstraintBreakInfo>;

// ---- Collision listener ------------------------------------------------------------------------------

oxPhysController* PhysPureDynControllerOf(const kit::WorldObject* object) {
    return GetPureDynControllerOfObject(object);
}

void oxPhysCollisionListenerSynchronizer::ContactPointAdded(kit::ContactPointEvent& event) {
    if (!listener) return;
    // Only bodies that carry the collision listener raise a callback of their own.
    int32_t callbacks = 0;
    for (kit::Body* body : {event.bodyA, event.bodyB}) {
        // These conditions must match the callbacks that will count down in ContactPointAdded; one
        // counted too many would leave the pair open and the lock held. A body with the listener
        // against one without counts 1, two with it count 2.
        if (body && PhysPureDynControllerOf(body) && body->HasCollisionListener(listener)) ++callbacks;
    }
    // Leaves before Enter, since no callback would follow to release the lock.
    if (callbacks == 0) return;
    // Taken before the pending fields are written, as they belong to one pair at a time. The
    // listener's last callback gives it up, so deferring must not change between the two.
    if (listener->IsDeferring()) listener->Enter();
    listener->pendingCallbacks = callbacks;
    listener->pendingController = nullptr;
    listener->pendingBody = nullptr;
}

bool oxPhysCollisionListener::Deliver(oxPhysController* controller, uint32_t kind,
                                      oxPhysCollisionInfo& record) {
    // The controller is not queued; Flush looks it up again from the record's object. False means
    // the queue was full; direct delivery returns true whatever the controller answers.
    if (IsDeferring()) return Append(kind, record);
    controller->DispatchEvent(kind, &record);
    return true;
}

void oxPhysCollisionListener::ContactPointAdded(kit::ContactPointEvent& event) {
    kit::Body* body = event.callbackBody;
    oxPhysController* c = PhysPureDynControllerOf(body);
    // Only bodies of pure-dynamics controllers take part (the synchronizer counted those).
    if (!body || !c) return;
    oxPhysCollisionInfo record;
    {
        BuildRecord(record, body, event.bodyA, event.bodyB, event.position, event.normal, event.distance,
                    event.projectedVelocity);
        if (event.toi) {
            // A time-of-impact contact gets this id in place of a real one and carries its time;
            // an ordinary contact has its id and a time of -1.
            record.contactId = 0xFFFFFFFF;
            record.timeOfImpact = event.toiTime;
            record.flags |= kPhysCollisionToi;
        } else {
            record.contactId = event.contactId;
            record.timeOfImpact = -1;
        }
        record.flags |= kPhysCollisionParts;
        record.part = PartOf(record.object);
        record.otherPart = PartOf(record.other);
        FillProperties(record, event.properties, body == event.bodyA);
        if (event.properties) {
            // The record is passed along too, so parts and material ids have to be filled in by
            // now.
            record.surfaceValue =
                SurfaceOf(c).GetPairValue(record.object, record.other, *event.properties, record);
        }
        if (c->WantsEvents(kPhysEventContactAdded)) {
            bool accepted;
            {
                // This event is dispatched at once even during a step, because its answer decides
                // whether the contact is rejected. The listener lock covers just this call and is
                // free again before the accepted event is delivered.
                oxPhysLockScope scope(c->listenerLock);
                accepted = c->DispatchEvent(kPhysEventContactAdded, &record);
            }
            // Set but not cleared here, so a refusal by either body's controller suppresses the
            // accepted event for both.
            if (!accepted) event.rejected = true;
        }
    }
    if (pendingCallbacks <= 0) {
        // No sequence open (the synchronizer is not registered): this callback stands alone.
        if (!event.rejected) Deliver(c, kPhysEventContactAccepted, record);
        return;
    }
    // With two callbacks, the first brings the count to 1 and parks its record; the second brings
    // it to 0 and settles the pair. With one callback nothing is parked and pendingController
    // stays null.
    if (--pendingCallbacks > 0) {
        pendingController = c;
        pendingBody = body;
        pendingRecord = record;
        return;  // the lock stays held until the pair's last callback
    }
    // Waits for the last callback because the second body may still refuse after the first has
    // agreed. The last body's controller is told first, then the parked one.
    if (!event.rejected) {
        Deliver(c, kPhysEventContactAccepted, record);
        if (pendingController) {
            kit::Body* saved = event.callbackBody;
            event.callbackBody = pendingBody;
            Deliver(pendingController, kPhysEventContactAccepted, pendingRecord);
            event.callbackBody = saved;
        }
    }
    // Cleared after a refusal as well, so the next pair does not find this pair's controller.
    pendingController = nullptr;
    pendingBody = nullptr;
    // Matches the synchronizer's Enter and is reached on the last callback, whether the contact
    // was accepted or rejected.
    if (IsDeferring()) Leave();
}

void oxPhysCollisionListener::ContactPointConfirmed(kit::ContactPointEvent& event) {
    kit::Body* body = event.callbackBody;
    oxPhysController* c = PhysPureDynControllerOf(body);
    // Asking first saves building a record that no one wants.
    if (!c || !c->WantsEvents(kPhysEventContactConfirmed)) return;
    oxPhysCollisionInfo record;
    BuildRecord(record, body, event.bodyA, event.bodyB, event.position, event.normal, event.distance,
                event.projectedVelocity);
    record.contactId = event.contactId;
    if (event.toi) record.flags |= kPhysCollisionToi;
    FillProperties(record, event.properties, body == event.bodyA);
    if (event.properties) record.surfaceValue = SurfaceOf(c).GetValue(*event.properties);
    Deliver(c, kPhysEventContactConfirmed, record);
}

void oxPhysCollisionListener::ContactPointRemoved(kit::ContactRemovedEvent& event) {
    kit::Body* body = event.callbackBody;
    oxPhysController* c = PhysPureDynControllerOf(body);
    if (!c || !c->WantsEvents(kPhysEventContactRemoved)) return;
    oxPhysCollisionInfo record;
    // Filled by hand instead of through BuildRecord: a removal sets no position, normal or
    // distance, and these keep the record's defaults.
    record.object = body;
    record.other = body == event.bodyA ? event.bodyB : event.bodyA;
    record.contactId = event.contactId;
    // A contact without an id is reported as a time-of-impact contact, in line with the id that
    // ContactPointAdded gives those.
    if (event.contactId == kit::kNoContactId) record.flags |= kPhysCollisionToi;
    FillProperties(record, event.properties, body == event.bodyA);
    if (event.properties) record.surfaceValue = SurfaceOf(c).GetValue(*event.properties);
    Deliver(c, kPhysEventContactRemoved, record);
}

void oxPhysCollisionListener::ContactProcess(kit::ContactProcessEvent& event) {
    kit::Body* body = event.callbackBody;
    oxPhysController* c = PhysPureDynControllerOf(body);
    if (!c || !c->WantsEvents(kPhysEventCollision)) return;
    // Read once, so that Enter and Leave stay matched. Holding the lock over the loop keeps the
    // manifold's records together in the queue.
    const bool deferring = IsDeferring();
    if (deferring) Enter();
    oxPhysSurfaceInterface& surface = SurfaceOf(c);
    for (int i = 0; i < event.count; ++i) {
        const kit::ManifoldPoint& p = event.points[i];
        oxPhysCollisionInfo record;
        BuildRecord(record, body, event.bodyA, event.bodyB, p.position, p.normal, p.distance, 0);
        record.projectedVelocity = 0;
        record.contactId = p.contactId;
        FillProperties(record, p.properties, body == event.bodyA);
        if (p.properties) {
            // A value made for this pair of objects takes precedence; otherwise the value comes
            // from the contact's properties alone.
            record.surfaceValue =
                surface.HasPairValue(record.object, record.other)
                    ? surface.GetPairValue(record.object, record.other, *p.properties, record)
                    : surface.GetValue(*p.properties);
        }
        if (!Deliver(c, kPhysEventCollision, record)) break;  // full: the rest of the manifold is dropped
    }
    if (deferring) Leave();
}

void oxPhysCollisionListener::Flush() {
    oxPhysLockScope scope(lock);
    for (int32_t i = 0; i < count; ++i) {
        // The controller is looked up at flush time, so an event whose object has lost its
        // controller since the step is skipped.
        if (oxPhysController* c = GetPhysControllerOfObject(records[i].object))
            c->DispatchEvent(kinds[i], &records[i]);
    }
    count = 0;
}

// ---- Constraint listener -----------------------------------------------------------------------------

void oxPhysConstraintListener::ConstraintBroken(const kit::BreakEvent& event) {
    kit::Constraint* constraint = event.constraint;
    if (!constraint) return;
    oxPhysController* c = GetPhysControllerOfObject(constraint->GetBodyA());
    // A break is reported once: to the first body's controller, or to the second's when the first
    // has none, but not to both.
    if (!c) c = GetPhysControllerOfObject(constraint->GetBodyB());
    if (!c) return;
    // The record keeps the controller pointer itself. Unlike a queued collision it is not looked
    // up again, so the controller must still exist when Flush runs, or the queue must be cleared
    // first.
    oxPhysConstraintBreakInfo record{c, constraint, event.impulse, event.systemIndex};
    if (IsDeferring()) {
        Append(kPhysEventConstraintBroken, record);
    } else {
        c->DispatchBreakEvent(kPhysEventConstraintBroken, &record);
    }
}

void oxPhysConstraintListener::Flush() {
    oxPhysLockScope scope(lock);
    for (int32_t i = 0; i < count; ++i)
        records[i].controller->DispatchBreakEvent(kinds[i], &records[i]);
    count = 0;
}

// ---- Listener tests ----------------------------------------------------------------------------------

namespace {

// The defaults stand for null or an object that is not a body: it counts as standing still. Its
// centre at the origin has no effect, since its angular velocity is 0.
struct Motion {
    Vec4 linear{0, 0, 0, 0};
    Vec4 angular{0, 0, 0, 0};
    Vec4 center{0, 0, 0, 1};
};

Motion MotionOf(kit::WorldObject* object) {
    Motion m;
    if (kit::Body* b = AsBody(object)) {
        m.linear = PhysFromKit(b->GetLinearVelocity(), 0);
        m.angular = PhysFromKit(b->GetAngularVelocity(), 0);
        m.center = PhysFromKit(b->GetCenterOfMassWorld(), 1);
    }
    return m;
}

// |v - normal x vn| over four components.
float Tangential(const Vec4& v, const Vec4& n, float vn) {
    // Removes the part along the normal and measures what is left. For v (3, 4, 0), normal (0, 1,
    // 0) and vn 4 that leaves (3, 0, 0), so 3.
    return Vec4LengthXYZW(Vec4Sub(v, Vec4Scale(n, vn)));
}

bool BothTriangles(const oxPhysCollisionInfo& info) {
    auto triangle = [](const kit::WorldObject* o) {
        return o && o->GetShape() && o->GetShape()->GetType() == kit::ShapeType::kTriangle;
    };
    return triangle(info.object) && triangle(info.other);
}

}  // namespace

bool oxPhysControllerListener::IsImpact(oxPhysCollisionInfo& info) {
    const Motion a = MotionOf(info.object);
    const Motion b = MotionOf(info.other);
    // The velocity of the body at the contact point is its linear velocity plus the angular
    // velocity crossed with the arm from the centre of mass, so spin counts here.
    const Vec4 wa = Vec3Cross(a.angular, Vec4SubXYZ(info.position, a.center));
    const Vec4 wb = Vec3Cross(b.angular, Vec4SubXYZ(info.position, b.center));
    const Vec4 v = Vec4SubXYZ(Vec4AddXYZ(a.linear, wa), Vec4AddXYZ(b.linear, wb));
    // Replaces the projected speed with the full relative speed, and does so even when the answer
    // is false.
    info.projectedVelocity = Vec4LengthXYZW(v);
    // The normal points towards info.object, so a negative value means the two are closing. For v
    // (2, -5, 0) and normal (0, 1, 0) vn is -5 and the tangential speed is 2.
    const float vn = info.normal.x * v.x + info.normal.y * v.y + info.normal.z * v.z + info.normal.w * 0.0f;
    return vn < impactNormalSpeedLimit && Tangential(v, info.normal, vn) > impactTangentialSpeedMin;
}

bool oxPhysControllerListener::IsSlide(oxPhysCollisionInfo& info) {
    // Reads the projected speed the caller left in the record before it is replaced below. If
    // IsImpact ran first on the same record, this is the full relative speed. The negated
    // comparison also turns away a NaN.
    if (!(info.projectedVelocity < slideSpeedLimit) || BothTriangles(info)) return false;
    const Motion a = MotionOf(info.object);
    const Motion b = MotionOf(info.other);
    // Linear velocities alone are compared, so a body spinning on the spot does not count as
    // sliding.
    const Vec4 v = Vec4SubXYZ(a.linear, b.linear);
    info.projectedVelocity = Vec4LengthXYZW(v);
    const float vn = info.normal.x * v.x + info.normal.y * v.y + info.normal.z * v.z;
    return Tangential(v, info.normal, vn) > slideTangentialSpeedMin;
}

// ---- Pairs -------------------------------------------------------------------------------------------

bool ResolveControllerPair(oxPhysController& controller, oxPhysController*& first, uint64_t& firstPart,
                           oxPhysController*& second, uint64_t& secondPart) {
    // Ensures that the downcast below is valid. On false the four outputs are left as they were.
    if (controller.GetType() != kPhysKindRigid && !controller.IsType(kPhysKindRigid)) return false;
    auto& pureDyn = static_cast<oxPhysControllerPureDyn&>(controller);
    // Both sides are this one controller with its root body, so the midpoint computed from them is
    // the root body's own position.
    first = second = &controller;
    firstPart = secondPart = pureDyn.GetBodyHash(pureDyn.rootBody);
    return true;
}

bool GetControllerPairMidPoint(oxPhysController& controller, Vec4& point) {
    oxPhysController *first = nullptr, *second = nullptr;
    uint64_t firstPart = 0, secondPart = 0;
    if (!ResolveControllerPair(controller, first, firstPart, second, secondPart)) return false;
    Mat44 a, b;
    static_cast<oxPhysControllerPureDyn*>(first)->GetBodyTransform(a, firstPart);
    static_cast<oxPhysControllerPureDyn*>(second)->GetBodyTransform(b, secondPart);
    // Row 3 of a matrix holds the translation; x values of 2 and 6 would give 4.
    point = {(a.r[3].x + b.r[3].x) * 0.5f, (a.r[3].y + b.r[3].y) * 0.5f, (a.r[3].z + b.r[3].z) * 0.5f, 1};
    return true;
}

// ---- Around the step ---------------------------------------------------------------------------------

void BeginPhysicsStep() {
    if (g_oxPhys.collisionListener) g_oxPhys.collisionListener->BeginDeferring();
    if (g_oxPhys.constraintListener) g_oxPhys.constraintListener->BeginDeferring();
}

void EndPhysicsStep() {
    // Both listeners leave deferring before the flush, so an event raised by a handler during it
    // is delivered directly and not appended to the queue being walked.
    if (g_oxPhys.collisionListener) g_oxPhys.collisionListener->EndDeferring();
    if (g_oxPhys.constraintListener) g_oxPhys.constraintListener->EndDeferring();
    FlushPhysicsEvents();
}

void FlushPhysicsEvents() {
    // Constraint breaks are delivered before collisions. A queue of capacity 0 has no lock to
    // take, so it is passed over.
    if (g_oxPhys.constraintListener && g_oxPhys.constraintListener->capacity != 0)
        g_oxPhys.constraintListener->Flush();
    if (g_oxPhys.collisionListener && g_oxPhys.collisionListener->capacity != 0)
        g_oxPhys.collisionListener->Flush();
}

void ClearPhysicsEvents() {
    // Drops the waiting events without telling any controller.
    if (g_oxPhys.constraintListener && g_oxPhys.constraintListener->capacity != 0)
        g_oxPhys.constraintListener->Clear();
    if (g_oxPhys.collisionListener && g_oxPhys.collisionListener->capacity != 0)
        g_oxPhys.collisionListener->Clear();
}
