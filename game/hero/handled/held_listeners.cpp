// The held object's contact budget and its impact records.
#include "game/hero/handled/held_listeners.h"

#include <cmath>

#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/physics/kit/kit_convert.h"
#include "engine/physics/kit/phys_events.h"
#include "game/objects/entities/entity.h"
#include "game/objects/hashes.h"

namespace {

// Null or any other kind of object gives null, so the static cast is reached only for real bodies.
// The const_cast is needed because records keep bodies that later receive impulses, while contacts
// deliver const objects.
kit::Body* AsBody(const kit::WorldObject* object) {
    if (!object || object->GetKind() != kit::WorldObject::Kind::kBody) return nullptr;
    return static_cast<kit::Body*>(const_cast<kit::WorldObject*>(object));
}

// A body counts while the world simulates it.
bool InWorld(const kit::WorldObject* object) {
    return object && object->GetWorld() != nullptr;
}

// A null controller or a controller without an owner gives false. The impact listener relies on
// this when it dereferences the controller right after a true result.
bool OwnerIsOfClass(const oxPhysController* controller, const char* code) {
    const auto* owner = controller ? static_cast<const CEntity*>(controller->ownerEntity) : nullptr;
    return owner && owner->IsKindOf(MakeClassCode(code));
}

}  // namespace

// ---- Remembered bodies ---------------------------------------------------------------------------------

int32_t CHeldBodyMemory::Find(const kit::WorldObject* body) const {
    // The index found stays valid only until the next Age, which shifts entries down, or an Add
    // that replaces a slot.
    for (int32_t i = 0; i < count_; ++i)
        if (entries_[i].body == body) return i;
    return -1;
}

void CHeldBodyMemory::Add(const kit::WorldObject* body, float lifetime) {
    int32_t slot = count_;
    // A full table overwrites the entry with the smallest lifetime, and the lowest index wins a
    // tie. With lifetimes 0.08, 0.02 and 0.05 the second one goes; when all are kNever, slot 0 is
    // replaced.
    if (count_ == kCapacity) {
        slot = 0;
        for (int32_t i = 1; i < count_; ++i)
            if (entries_[i].lifetime < entries_[slot].lifetime) slot = i;
    } else {
        ++count_;
    }
    entries_[slot] = {body, lifetime, true};
}

void CHeldBodyMemory::Renew(int32_t entry, float lifetime) {
    // The range check makes the -1 of a failed Find harmless here.
    if (entry < 0 || entry >= count_) return;
    entries_[entry].lifetime = lifetime;
    entries_[entry].touched = true;
}

// Compacts in place: kept never passes i, so survivors keep their order and no unread entry is
// overwritten. A lifetime of 0.1 aged by 0.04 goes to 0.06, then 0.02, and is dropped on the third
// call.
void CHeldBodyMemory::Age(float dt) {
    int32_t kept = 0;
    for (int32_t i = 0; i < count_; ++i) {
        Entry e = entries_[i];
        if (e.lifetime != kNever) e.lifetime -= dt;
        if (e.lifetime <= 0.0f) continue;
        e.touched = false;
        entries_[kept++] = e;
    }
    count_ = kept;
}

// ---- Contact budget ------------------------------------------------------------------------------------

void CHeldObjectContactListener::Configure(float target, float refill, float delay, float lifetime,
                                           float cost) {
    budgetTarget = target;
    refillTime = refill;
    refillDelay = delay;
    memoryLifetime = lifetime;
    costPerBody = cost;
    remembered.Clear();
    budget = target;
    // The value has no effect while the budget is full, because Update skips the timer then; the
    // first new body sets it to 0.
    sinceLastNewBody = -1.0f;
    ApplyBudget();
}

void CHeldObjectContactListener::RememberBody(const kit::WorldObject* body) {
    if (!body) return;
    const int32_t entry = remembered.Find(body);
    if (entry >= 0) {
        remembered.Renew(entry, memoryLifetime);
        return;
    }
    remembered.Add(body, memoryLifetime);
    // With the default budget of 4 and cost of 0.75, five new bodies leave 0.25. The sixth would
    // reach -0.5, is clamped to 0 and switches the controller to mode 0.
    budget -= costPerBody;
    // Each new body restarts the refill delay, even when a refill is already under way.
    sinceLastNewBody = 0.0f;
    if (budget < 0.0f) budget = 0.0f;
    ApplyBudget();
}

void CHeldObjectContactListener::ApplyBudget() {
    // Without a held controller, or while its root body is outside the world, the mode is left
    // alone. Update calls this every time, so the mode catches up once the body is simulated.
    if (!held || !InWorld(held->rootBody)) return;
    held->SetMotionMode(budget > 0.0f ? 1 : 0);
}

void CHeldObjectContactListener::Update(float frameTime) {
    remembered.Age(frameTime);
    // After the delay a whole budget flows back over refillTime: target 4, refill time 1 and a
    // frame of 0.02 add 0.08. The first such amount already lifts a spent budget above 0, so mode
    // 1 returns long before the budget is full.
    if (budget < budgetTarget) {
        sinceLastNewBody += frameTime;
        if (sinceLastNewBody >= refillDelay) {
            // A refill time of 0 or less refills at once.
            budget = refillTime > 0.0f ? budget + budgetTarget * frameTime / refillTime : budgetTarget;
            if (budget > budgetTarget) budget = budgetTarget;
        }
    }
    ApplyBudget();
}

// Returns true on both paths: this listener only counts contacts and refuses none.
bool CHeldObjectContactListener::OnContactPointAdded(oxPhysCollisionInfo& info) {
    if (!active) return true;
    if (info.object && info.other && info.object != info.other) RememberBody(info.other);
    return true;
}

// ---- Impact records ------------------------------------------------------------------------------------

void CHeldObjectImpactListener::Activate(bool effects, CPhysicsManager* manager) {
    // A second call while active changes nothing, so a new effects value needs a Deactivate first.
    if (IsActive()) return;
    remembered.Clear();
    count = 0;
    droppedThisStep = 0;
    staticImpact = false;
    firstImpact = nullptr;
    // manager_ both prevents a double registration and tells Deactivate where to unregister.
    if (manager && !manager_) {
        manager->AddStepListener(this);
        manager_ = manager;
    }
    // Assigned rather than or-ed, so bits left from before, such as kNotified set while inactive,
    // are dropped.
    flags = effects ? kActive | kEffects : kActive;
}

void CHeldObjectImpactListener::Deactivate() {
    if (!IsActive()) return;
    remembered.Clear();
    count = 0;
    flags = 0;
    staticImpact = false;
    firstImpact = nullptr;
    if (manager_) manager_->RemoveStepListener(this);
    manager_ = nullptr;
}

void CHeldObjectImpactListener::BeginFrame() {
    // Only the bits of one frame are cleared. First impact, relation and notified bits last until
    // the listener is activated or deactivated.
    flags &= ~(kImpactRecorded | kBestContact);
    bestValue = CHeldBodyMemory::kNever;
    stepTime = 0.0f;
    accumulatedTime = 0.0f;
    bestPose = kMat44Identity;
}

void CHeldObjectImpactListener::OnControllerEvent(oxPhysController* controller, uint32_t event) {
    (void)controller, (void)event;
    flags |= kNotified;
}

// The order of the tests matters: contacts that are not strikes leave with true before anything is
// recorded, and a strike returns false so the impulses of OnStep replace the solver's push.
bool CHeldObjectImpactListener::OnContactPointAdded(oxPhysCollisionInfo& info) {
    const kit::WorldObject* held = InWorld(info.object) ? info.object : nullptr;
    const kit::WorldObject* other = InWorld(info.other) ? info.other : nullptr;
    oxPhysController* otherController = other ? GetPhysControllerOfObject(other) : nullptr;
    // Ratz and swarm elements are struck only while their controller is simulated.
    if (OwnerIsOfClass(otherController, "ARTZ") || OwnerIsOfClass(otherController, "AVMA"))
        if (!otherController->IsActive()) return false;
    if (!held || !other || held != heldBody) return true;
    // The held object's own bodies may touch each other without counting as a strike.
    if (otherController && otherController == heldController && IsActive()) return true;
    const int32_t entry = remembered.Find(other);
    if (!IsActive()) {
        if (otherController && otherController->IsNotPushable()) return true;
        if (entry >= 0) remembered.Renew(entry, 1.0f);
        return true;
    }
    const bool toi = (info.flags & kPhysCollisionToi) != 0 && info.timeOfImpact >= 0.0f;
    const float contactTime = toi ? info.timeOfImpact : -1.0f;
    if (owner && !owner->TestAttachment(info, contactTime)) return true;
    // A body new to the table, or first struck in this sub-step, may still offer an earlier pose.
    // Times are compared across the frame: with 0.02 accumulated, an impact at 0.004 counts as
    // 0.024.
    if ((entry < 0 || remembered.TouchedSinceAged(entry)) && toi) {
        flags |= kBestContact;
        const float at = contactTime + accumulatedTime;
        if (at < bestValue) {
            bestValue = at;
            if (kit::Body* body = AsBody(held)) bestPose = PhysFromKit(body->GetTransform());
        }
    }
    // A body already struck gets no second record, but its contact stays refused.
    if (entry >= 0) return false;
    // The strike pushes the struck body the way the held object moves at the point.
    Vec4 direction = kVec4Zero;
    if (kit::Body* body = AsBody(held))
        direction = PhysFromKit(body->GetPointVelocity(PhysToKit(info.position)), 0.0f);
    // Velocity (3, 0, 4) has length 5 and gives (0.6, 0, 0.8). A nearly resting point would divide
    // by almost zero, so it takes the +z axis instead.
    const float length =
        std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    direction = length > 0.0001f
                    ? Vec4{direction.x / length, direction.y / length, direction.z / length, 0.0f}
                    : Vec4{0.0f, 0.0f, 1.0f, 0.0f};
    if (owner) {
        // The second relation is asked only once the first bit is set by an earlier record, so one
        // strike never sets both.
        if (!(flags & kRelationKind1)) {
            if (owner->IsRelationKind1(other, otherController)) flags |= kRelationKind1;
        } else if (owner->AllowsRelationKind2(other, otherController)) {
            flags |= kRelationKind2;
        }
    }
    if (!(flags & kFirstImpact)) {
        firstImpact = other;
        flags |= kFirstImpact;
    }
    flags |= kImpactRecorded;
    kit::Body* struck = AsBody(other);
    if (!otherController || (struck && struck->IsFixedOrKeyframed())) staticImpact = true;
    // When the records are full the strike is only counted as dropped, yet the body is still
    // remembered below and its contact refused.
    if (count < kMaxRecords) {
        CHeldImpactRecord& r = records[count++];
        const float hitObjects = owner ? owner->ImpulseForHitObjects(other, otherController) : 0.0f;
        const float handled = owner ? owner->ImpulseForHandled(other, otherController) : 0.0f;
        r.point = info.position;
        r.normal = info.normal;
        r.struckImpulse = {direction.x * hitObjects, direction.y * hitObjects, direction.z * hitObjects,
                           0.0f};
        // The held object is pushed against the strike direction. With direction (0.6, 0, 0.8), 10
        // for hit objects gives (6, 0, 8) and 2 for handled gives (-1.2, 0, -1.6).
        r.heldImpulse = {-direction.x * handled, -direction.y * handled, -direction.z * handled, 0.0f};
        r.struck = struck;
        r.struckObject = other;
        r.heldBody = AsBody(held);
        r.struckController = otherController;
        r.struckMass = struck ? struck->GetMass() : 0.0f;
        // Same condition as staticImpact. A struck object that is neither a body nor controlled
        // ends at 0 + 100000.
        if (!otherController || (struck && struck->IsFixedOrKeyframed())) r.struckMass += 100000.0f;
        r.heldMass = r.heldBody ? r.heldBody->GetMass() : 0.0f;
        r.materialIds = info.materialIds;
    } else {
        ++droppedThisStep;
    }
    // Must follow the Find above, whose result decides whether this contact is new. Add marks the
    // entry touched, which lets further contacts of the same sub-step compete for the best pose
    // until Age clears the mark.
    remembered.Add(other, CHeldBodyMemory::kNever);
    return false;
}

void CHeldObjectImpactListener::OnStep(int32_t kind, const oxPhysStepInfo& step) {
    if (kind == 0) {
        // Adds the length of the previous sub-step before storing the new one, so the sum is the
        // start time of the current sub-step. BeginFrame zeroes both, which gives 0 for the first.
        accumulatedTime += stepTime;
        stepTime = step.stepTime;
        remembered.Age(step.stepTime);
        return;
    }
    if (kind != 2 || !IsActive()) return;
    const int32_t applied = count;
    // The loop reads count again on each pass: an owner callback that calls Deactivate zeroes it
    // and ends the loop, while applied keeps the number taken beforehand.
    for (int32_t i = 0; i < count; ++i) {
        const CHeldImpactRecord& r = records[i];
        const kit::Vector4 at = PhysToKit(r.point);
        // World membership is tested again because the body may have left since its contact was
        // recorded.
        if (r.struck && InWorld(r.struck) && !r.struck->IsFixedOrKeyframed())
            r.struck->ApplyPointImpulse(PhysToKit(r.struckImpulse), at);
        if (r.heldBody && InWorld(r.heldBody)) r.heldBody->ApplyPointImpulse(PhysToKit(r.heldImpulse), at);
        if (owner) owner->OnBodyStruck(r);
        if ((flags & kEffects) && owner && !OwnerIsOfClass(r.struckController, "ANPC"))
            owner->PlayImpactEffect(r);
    }
    if (applied > 0) {
        // Puts the held object back to the pose of its earliest impact in the frame, after the
        // impulses and before the owner hears of the phase.
        if ((flags & kBestContact) && heldController) {
            heldController->SetTransform(bestPose);
        }
        if (owner) owner->OnImpactsApplied(applied);
    }
    count = 0;
    droppedThisStep = 0;
}

void CHeldObjectImpactListener::PreStep(float frameTime, float subStepTime, int32_t subStepCount) {
    (void)frameTime, (void)subStepTime, (void)subStepCount;
    BeginFrame();
}

void CHeldObjectImpactListener::PhaseBegin(int32_t phase, const oxPhysStepInfo& step, int32_t remaining) {
    (void)remaining;
    // Only the start of phase 0 and the end of phase 2 matter; other phases pass unnoticed.
    if (phase == 0) OnStep(0, step);
}

void CHeldObjectImpactListener::PhaseEnd(int32_t phase, const oxPhysStepInfo& step, int32_t remaining) {
    (void)remaining;
    if (phase == 2) OnStep(2, step);
}

CHeldObjectContactListener& HeldContactListener() {
    // Built on the first call; later calls return the same object, so its state carries over
    // between users.
    static CHeldObjectContactListener listener;
    return listener;
}

CHeldObjectImpactListener& HeldImpactListener() {
    static CHeldObjectImpactListener listener;
    return listener;
}
