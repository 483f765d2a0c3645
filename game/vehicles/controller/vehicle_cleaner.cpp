/*
 * Keeps a capsule-shaped zone on one of a vehicle's bodies clear by pushing certain loose bodies
 * out of it. The zone is a phantom that UpdateCleanerZone moves along with its carrier; each
 * overlapping body that AdmitsToCleanerZone accepts is entered in a timed list and given some
 * speed away from the zone. An entry touched for too long is timed out, and IsCleanedBody then
 * reports its body until a restore time has run off. The contact listener restarts that time while
 * the body still meets the carrier's piece. Setting up, updating and tearing down belong to the
 * main thread.
 */
#include "game/vehicles/controller/vehicle_cleaner.h"

#include <cmath>

#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/physics/kit/phys_events.h"
#include "engine/physics/kit/phys_primitive.h"
#include "engine/platform/contract.h"
#include "engine/platform/oxlib.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/registry/object_host.h"
#include "game/physics/data/phys_desc.h"
#include "game/vehicles/controller/vehicle_phys_controller.h"

namespace cleaner_zone {

// The cleaner's phantom collides as the query layer of loose objects.
constexpr uint32_t kCleanerFilterInfo = 10;

// The helpers return w = 0, so their results are directions even when made from positions; ZoneDot
// leaves w out.
kit::Vector4 ZoneSub(const kit::Vector4& a, const kit::Vector4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, 0};
}
float ZoneDot(const kit::Vector4& a, const kit::Vector4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
kit::Vector4 ZoneCross(const kit::Vector4& a, const kit::Vector4& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0};
}
kit::Vector4 ZoneScale(const kit::Vector4& a, float s) {
    return {a.x * s, a.y * s, a.z * s, 0};
}
float ZoneLength(const kit::Vector4& a) {
    return std::sqrt(ZoneDot(a, a));
}

// A body without the property counts as piece 0, so all such bodies compare as one piece.
uint16_t ZonePieceOf(const kit::Body& body) {
    return body.HasProperty(kPhysPropertyPiece) ? static_cast<uint16_t>(body.GetProperty(kPhysPropertyPiece))
                                                : 0;
}

}  // namespace cleaner_zone

// ---- Timed lists ---------------------------------------------------------------------------------------

void CVehicleCleanerList::Init(int32_t poolSize, float timeOutSeconds) {
    pool = poolSize < 0 ? 0 : (poolSize > kMaxEntries ? kMaxEntries : poolSize);
    // NaN, infinite and negative times become 0. An entry then times out on its second touch,
    // since the first only creates it.
    timeOut = std::isfinite(timeOutSeconds) && timeOutSeconds > 0 ? timeOutSeconds : 0;
    Clear();
}

void CVehicleCleanerList::Clear() {
    for (Entry& e : entries)
        e = Entry();
}

// Ages only timed-out entries and frees them at restoreTime; the others gain time in Touch. The
// field time thus means time touched before the time-out, and time waited after it.
void CVehicleCleanerList::Advance(float dt) {
    for (int32_t i = 0; i < pool; ++i) {
        Entry& e = entries[i];
        if (!e.used || !e.timedOut) continue;
        e.time += dt;
        if (e.time >= restoreTime) e = Entry();
    }
}

// Opens a round: mark all, Touch what overlaps, then DropUnseen. Timed-out entries are marked too,
// but DropUnseen keeps them.
void CVehicleCleanerList::MarkNotSeen() {
    for (int32_t i = 0; i < pool; ++i)
        if (entries[i].used) entries[i].state = kNotSeen;
}

// Finds or creates the key's entry and adds dt to it. With a time-out of 1.0 and dt 0.25, the
// first touch creates it at 0, the next three bring it to 0.75 and the fifth reaches 1.0 and gives
// kJustTimedOut; later touches give kTimedOut. Returns null when the key is new and the pool is
// full.
CVehicleCleanerList::Entry* CVehicleCleanerList::Touch(uint64_t key, float dt) {
    Entry* free = nullptr;
    for (int32_t i = 0; i < pool; ++i) {
        Entry& e = entries[i];
        if (!e.used) {
            // The search goes on past a free slot, because entries are freed in any order and the
            // key may sit further back; stopping here could enter it twice.
            if (!free) free = &e;
            continue;
        }
        if (e.key != key) continue;
        if (e.timedOut) {
            e.state = kTimedOut;
        } else {
            e.time += dt;
            if (e.time < timeOut) {
                e.state = kTouching;
            } else {
                e.timedOut = true;
                // From here on Advance counts the same field up towards restoreTime.
                e.time = 0;
                e.state = kJustTimedOut;
            }
        }
        return &e;
    }
    if (!free) return nullptr;
    *free = Entry{key, 0, kTouching, true, false};
    return free;
}

// An entry that missed one round loses its gathered time and starts from 0 at its next touch.
// Timed-out entries stay, as only Advance may end their wait.
void CVehicleCleanerList::DropUnseen() {
    for (int32_t i = 0; i < pool; ++i) {
        Entry& e = entries[i];
        if (e.used && !e.timedOut && e.state == kNotSeen) e = Entry();
    }
}

const CVehicleCleanerList::Entry* CVehicleCleanerList::Find(uint64_t key) const {
    for (int32_t i = 0; i < pool; ++i)
        if (entries[i].used && entries[i].key == key) return &entries[i];
    return nullptr;
}

bool CVehicleCleanerList::IsTimedOut(uint64_t key) const {
    const Entry* e = Find(key);
    return e && e->timedOut;
}

// Sets the wait for the restore back to its start. A key that is unknown or still gathering touch
// time is left as it is and gives false.
bool CVehicleCleanerList::RestartTimeOut(uint64_t key) {
    Entry* e = const_cast<Entry*>(Find(key));
    if (!e || !e->timedOut) return false;
    e->time = 0;
    return true;
}

int32_t CVehicleCleanerList::Count() const {
    int32_t n = 0;
    for (int32_t i = 0; i < pool; ++i)
        n += entries[i].used ? 1 : 0;
    return n;
}

// ---- The zone's frame ----------------------------------------------------------------------------------

bool CleanerZoneFrame(const oxPhysPrimitive& record, kit::Transform& out, float& length, float& radius) {
    // Builds the zone's frame in the carrier's space: Y along the capsule, Z towards the carrier's
    // origin, X = Y × Z, and the middle as translation. A capsule from (-1,0,2) to (1,0,2) gives
    // length 2, Y (1,0,0), Z (0,0,-1) and X (0,1,0). On failure out is untouched, though length
    // and radius may be written.
    if (record.type != oxPhysPrimitive::kCapsule) return false;
    const kit::Vector4 a{record.capsuleA.x, record.capsuleA.y, record.capsuleA.z, 0};
    const kit::Vector4 b{record.capsuleB.x, record.capsuleB.y, record.capsuleB.z, 0};
    const kit::Vector4 axis = cleaner_zone::ZoneSub(b, a);
    length = cleaner_zone::ZoneLength(axis);
    radius = record.radius;
    // Written as !(x > 0) so that NaN fails as well; the division by length below relies on this.
    if (!(length > 0) || !(radius > 0) || !std::isfinite(length) || !std::isfinite(radius)) return false;
    const kit::Vector4 y = cleaner_zone::ZoneScale(axis, 1.0f / length);
    const kit::Vector4 middle{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f, 0};
    // Z points from the zone back to its carrier, so that the zone's half on the carrier's side acts and
    // its push (-Z) sends bodies away from the carrier.
    kit::Vector4 z = cleaner_zone::ZoneSub(kit::Vector4{}, middle);
    // Takes out the part along Y, so that the axes stay perpendicular when the capsule is tilted
    // or off centre.
    z = cleaner_zone::ZoneSub(z, cleaner_zone::ZoneScale(y, cleaner_zone::ZoneDot(z, y)));
    // The capsule's line runs through the carrier's origin, so no side faces it. -Z without its
    // part along Y is used instead, or X when Y itself lies along Z; otherwise the scaling below
    // would divide by nearly 0.
    if (cleaner_zone::ZoneLength(z) < 1e-4f) {
        z = cleaner_zone::ZoneSub(kit::Vector4{0, 0, -1, 0}, cleaner_zone::ZoneScale(y, -y.z));
        if (cleaner_zone::ZoneLength(z) < 1e-4f)
            z = cleaner_zone::ZoneSub(kit::Vector4{1, 0, 0, 0}, cleaner_zone::ZoneScale(y, y.x));
    }
    z = cleaner_zone::ZoneScale(z, 1.0f / cleaner_zone::ZoneLength(z));
    const kit::Vector4 x = cleaner_zone::ZoneCross(y, z);
    out.rows[0] = x;
    out.rows[1] = y;
    out.rows[2] = z;
    out.rows[3] = {middle.x, middle.y, middle.z, 1};
    return true;
}

// ---- The controller's zone -----------------------------------------------------------------------------

bool CVehiclePhysController::InitCleanerZone(CResourceBank* bank) {
    ZORVA_ASSERT_MAIN_THREAD();
    const uint64_t id = ReadPropertyU64(data_, "CleanerZone");
    // No id means that the vehicle has no such zone, which is not logged; an id whose record is
    // null is reported by CreateCleanerZone.
    if (!id) return false;
    return CreateCleanerZone(FindPrimitiveInBankChain(bank, id), id);
}

// The record and the carrier are checked on a local zone first, so a failure there leaves an
// existing zone working. Failures after the tear-down leave the vehicle without a phantom, and the
// update then does nothing.
bool CVehiclePhysController::CreateCleanerZone(const oxPhysPrimitive* record, uint64_t id) {
    const char* who = host ? host->GetVehicleName() : "";
    CVehicleCleanerZone zone;
    if (!record || !CleanerZoneFrame(*record, zone.relative, zone.length, zone.radius)) {
        ObjectLog().Error("Vehicle %s: cleaner zone 0x%016llX is no capsule of some size: no cleaner zone\n",
                          who, static_cast<unsigned long long>(id));
        return false;
    }
    zone.carrier = ReadPropertyU64(data_, "CarriedBy");
    kit::Body* carrier = BodyOf(zone.carrier);
    if (!carrier) {
        ObjectLog().Error(
            "Vehicle %s: the cleaner zone's carrier 0x%016llX is none of its bodies: no cleaner zone\n", who,
            static_cast<unsigned long long>(zone.carrier));
        return false;
    }
    // Must come before the assignment, which overwrites the phantom pointer and would lose the old
    // phantom's reference.
    TearDownCleanerZone();
    cleaner = zone;
    const float half = cleaner.length * 0.5f;
    // Centred and along Y, as CleanerZoneFrame lays out its axes; the phantom's transform does the
    // placing.
    kit::Shape* capsule = kit::CreateCapsule({0, -half, 0, 0}, {0, half, 0, 0}, cleaner.radius);
    if (!capsule) return false;
    cleaner.phantom =
        kit::Phantom::CreateShape(capsule, CleanerZoneTransform(), cleaner_zone::kCleanerFilterInfo);
    // Given up before the phantom is tested, so the failing path releases the capsule too.
    capsule->RemoveReference();
    if (!cleaner.phantom) return false;
    cleaner.useOnlyUpperHalf = XmbReadInt(data_, "UseOnlyUpperHalf", 1) != 0 ? 1 : 0;
    cleaner.cleaningImpulse = XmbReadFloat(data_, "CleaningImpulse", 30.0f);
    // A NaN or infinite impulse would otherwise go straight into the velocities of the pushed
    // bodies.
    if (!std::isfinite(cleaner.cleaningImpulse)) cleaner.cleaningImpulse = 0;
    const float timeOut = XmbReadFloat(data_, "TimeOutBeforeSafeRestore", 1.0f);
    cleaner.ownBodies.Init(16, timeOut);
    cleaner.otherObjects.Init(32, timeOut);
    cleaner.listener.controller = this;
    if (!HasListener(&cleaner.listener)) AddListener(&cleaner.listener);
    static const char* const kSelfKeys[4] = {"SelfBodyToClean_00", "SelfBodyToClean_01", "SelfBodyToClean_02",
                                             "SelfBodyToClean_03"};
    cleaner.selfBodyCount = 0;
    for (int i = 0; i < 4; ++i) {
        // Empty slots stay 0 in their place, so the list may have gaps; AdmitsToCleanerZone looks
        // at all four and not just at the first selfBodyCount.
        cleaner.selfBodies[i] = ReadPropertyU64(data_, kSelfKeys[i]);
        if (cleaner.selfBodies[i]) ++cleaner.selfBodyCount;
    }
    // With the carrier outside a world the phantom is not added, and UpdateCleanerZone returns
    // early for as long as it has no world.
    if (kit::World* world = carrier->GetWorld()) world->AddPhantom(cleaner.phantom);
    ObjectLog().Message("Vehicle %s: cleaner zone radius %.2f length %.2f\n", who, cleaner.radius,
                        cleaner.length);
    return true;
}

kit::Transform CVehiclePhysController::CleanerZoneTransform() const {
    const kit::Body* carrier = BodyOf(cleaner.carrier);
    return carrier ? TransformProduct(cleaner.relative, carrier->GetTransform()) : cleaner.relative;
}

// The phantom leaves its world before its reference is given up and the pointer is cleared, so a
// second call finds nothing left to do.
void CVehiclePhysController::TearDownCleanerZone() {
    ZORVA_ASSERT_MAIN_THREAD();
    cleaner.ownBodies.Clear();
    cleaner.otherObjects.Clear();
    if (HasListener(&cleaner.listener)) RemoveListener(&cleaner.listener);
    if (cleaner.phantom) {
        if (kit::World* world = cleaner.phantom->GetWorld()) world->RemovePhantom(cleaner.phantom);
        cleaner.phantom->RemoveReference();
        cleaner.phantom = nullptr;
    }
}

// 0 stands for "none of this vehicle's bodies"; callers must not look it up as a hash.
uint64_t CVehiclePhysController::OwnBodyHash(const kit::Body& body) const {
    if (!system) return 0;
    for (int32_t i = 0; i < system->GetBodyCount(); ++i)
        if (system->GetBody(i) == &body) return system->GetBodyHash(i);
    return 0;
}

// Lets in movable bodies of two kinds: the vehicle's own that are listed to be cleaned, and those
// of character controllers. The chassis and the carrier's whole piece stay out even if listed, or
// the vehicle would push itself.
bool CVehiclePhysController::AdmitsToCleanerZone(const kit::WorldObject& object,
                                                 const kit::Transform& zone) const {
    if (object.GetKind() != kit::WorldObject::Kind::kBody) return false;
    const auto& body = static_cast<const kit::Body&>(object);
    if (body.GetMotionType() == kit::kMotionFixed || body.GetMotionType() == kit::kMotionKeyframed)
        return false;
    const oxPhysController* owner = GetPhysControllerOfObject(&object);
    if (!owner) return false;
    if (owner == this) {
        const kit::Body* carrier = BodyOf(cleaner.carrier);
        if (&body == GetChassis() || !carrier ||
            cleaner_zone::ZonePieceOf(body) == cleaner_zone::ZonePieceOf(*carrier))
            return false;
        const uint64_t hash = OwnBodyHash(body);
        bool listed = false;
        // Without the test of hash, a body of hash 0 would match an empty slot.
        for (int i = 0; i < 4; ++i)
            listed = listed || (hash && cleaner.selfBodies[i] == hash);
        if (!listed) return false;
    } else if (!host || !host->IsCharacterController(*owner)) {
        return false;
    }
    // d runs from the body to the zone's centre. With Z (0,0,-1) and the centre at the origin, a
    // body at (0,0,-0.5) gives -0.5 and is let in on the carrier's side; one at (0,0,0.5) gives
    // 0.5 and is refused.
    if (cleaner.useOnlyUpperHalf) {
        const kit::Vector4 d = cleaner_zone::ZoneSub(zone.rows[3], body.GetTransform().rows[3]);
        if (cleaner_zone::ZoneDot(d, zone.rows[2]) > 0) return false;
    }
    return true;
}

void CVehiclePhysController::UpdateCleanerZone(float dt) {
    ZORVA_ASSERT_MAIN_THREAD();
    kit::Body* carrier = BodyOf(cleaner.carrier);
    if (!cleaner.phantom || !cleaner.phantom->GetWorld() || !carrier) return;
    const kit::Transform zone = CleanerZoneTransform();
    cleaner.phantom->SetTransform(zone);
    // While the carrier sleeps the waits stand still, so a timed-out body is not restored just
    // because time passes.
    if (carrier->IsActive()) {
        cleaner.ownBodies.Advance(dt);
        cleaner.otherObjects.Advance(dt);
    }
    cleaner.ownBodies.MarkNotSeen();
    cleaner.otherObjects.MarkNotSeen();
    for (kit::WorldObject* object : cleaner.phantom->GetOverlapping()) {
        // The casts to kit::Body below rely on the check of the kind made in here.
        if (!object || !AdmitsToCleanerZone(*object, zone)) continue;
        auto* body = static_cast<kit::Body*>(object);
        oxPhysController* owner = GetPhysControllerOfObject(object);
        // Own bodies are told apart by hash, while others are entered by their controller's
        // address, so all bodies of one character share an entry and time out together.
        CVehicleCleanerList::Entry* entry =
            owner == this ? cleaner.ownBodies.Touch(OwnBodyHash(*body), dt)
                          : cleaner.otherObjects.Touch(reinterpret_cast<uintptr_t>(owner), dt);
        // A full pool: the body is left alone.
        if (!entry) continue;
        // IsCleanedBody now answers differently for this body, so the world filters it anew. The
        // state lasts for one touch, which keeps this costly step from repeating.
        if (entry->state == CVehicleCleanerList::kJustTimedOut) {
            if (kit::World* world = body->GetWorld())
                world->UpdateCollisionFilter(body, kit::FilterUpdateMode::kFull);
        }
        kit::Vector4 d = cleaner_zone::ZoneSub(body->GetTransform().rows[3], zone.rows[3]);
        const float length = cleaner_zone::ZoneLength(d);
        kit::Vector4 direction;
        // On the carrier's side a push away from the centre would drive the body into the carrier,
        // so it goes along -Z. With useOnlyUpperHalf every admitted body takes this branch; the
        // push away from the centre serves zones that use both halves. A body at the very centre
        // has no direction of its own and takes -Z too.
        if (!(length > 0.0001f) || !std::isfinite(length) ||
            (cleaner.useOnlyUpperHalf && cleaner_zone::ZoneDot(d, zone.rows[2]) >= 0))
            direction = cleaner_zone::ZoneScale(zone.rows[2], -1.0f);
        else
            direction = cleaner_zone::ZoneScale(d, 1.0f / length);
        const kit::Vector4 v = body->GetLinearVelocity();
        // Added to the velocity without regard to mass: an impulse of 30 at a dt of 1/60 adds 0.5
        // per step.
        const float push = cleaner.cleaningImpulse * dt;
        body->SetLinearVelocity(
            {v.x + direction.x * push, v.y + direction.y * push, v.z + direction.z * push, 0});
        // A sleeping body would not move on its new velocity.
        body->Activate();
    }
    cleaner.ownBodies.DropUnseen();
    cleaner.otherObjects.DropUnseen();
}

// Looks up with the same keys that UpdateCleanerZone enters: the controller's address for others,
// the hash for own bodies. It only reads the lists.
bool CVehiclePhysController::IsCleanedBody(const kit::WorldObject& object) const {
    if (!cleaner.phantom) return false;
    const oxPhysController* owner = GetPhysControllerOfObject(&object);
    if (!owner) return false;
    if (owner != this) return cleaner.otherObjects.IsTimedOut(reinterpret_cast<uintptr_t>(owner));
    if (object.GetKind() != kit::WorldObject::Kind::kBody) return false;
    const uint64_t hash = OwnBodyHash(static_cast<const kit::Body&>(object));
    return hash && cleaner.ownBodies.IsTimedOut(hash);
}

// Keeps a timed-out body from being restored while it still meets the vehicle: each confirmed
// contact sets its wait back to 0, so the restore time runs out only after the contacts have
// stopped.
void CVehicleCleanerListener::OnContactPointConfirmed(oxPhysCollisionInfo& info) {
    CVehiclePhysController* vehicle = controller;
    if (!vehicle || !info.object || !info.other) return;
    const kit::Body* carrier = vehicle->BodyOf(vehicle->cleaner.carrier);
    if (!carrier) return;
    const kit::WorldObject* pair[2] = {info.object, info.other};
    // Either object of the pair may be the vehicle's, so both orders are tried.
    for (int i = 0; i < 2; ++i) {
        const kit::WorldObject* onCarrier = pair[i];
        const kit::WorldObject* other = pair[1 - i];
        if (onCarrier->GetKind() != kit::WorldObject::Kind::kBody ||
            other->GetKind() != kit::WorldObject::Kind::kBody)
            continue;
        // Any body of the carrier's piece counts here, not just the carrier itself.
        if (GetPhysControllerOfObject(onCarrier) != vehicle ||
            cleaner_zone::ZonePieceOf(static_cast<const kit::Body&>(*onCarrier)) !=
                cleaner_zone::ZonePieceOf(*carrier))
            continue;
        const oxPhysController* owner = GetPhysControllerOfObject(other);
        if (owner == vehicle) {
            const uint64_t hash = vehicle->OwnBodyHash(static_cast<const kit::Body&>(*other));
            if (hash) vehicle->cleaner.ownBodies.RestartTimeOut(hash);
        } else if (owner) {
            vehicle->cleaner.otherObjects.RestartTimeOut(reinterpret_cast<uintptr_t>(owner));
        }
    }
}
