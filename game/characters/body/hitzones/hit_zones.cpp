/*
 * Turns contacts between a ragdoll's hit zones and other bodies into queued hits, and keeps the
 * zones' collision layers in step with their strikes. SetStrike arms a zone and moves its body to
 * the strikers' layer; a contact then comes in through one of the Strike methods, which finds the
 * zone, works out damage and impulse, starts a cool-down and fills a free slot. DispatchHits later
 * copies the slots out and sends them. The slots, the cool-downs and the enabled switch are shared
 * under lock_, while the zones themselves are read and written without it.
 */
#include "game/characters/body/hitzones/hit_zones.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "engine/physics/kit/kit_convert.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/resources/array_data.h"

namespace {

constexpr float kMinStrikeDirection = 0.00001f;
constexpr float kImpulsePerStrength = 10.0f;
constexpr float kVehicleLift = 0.0375f;
constexpr float kVehicleMaxSpeed = 4.0f;

float Length3(const Vec4& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// The first element of an array node, or the node's own value, as an unsigned word.
uint32_t FirstWord(const oxXMBNode& node, const char* key) {
    const oxXMBNode child = node.GetChildByName(key);
    // An array gives its first element and an empty array gives 0; anything else falls through to
    // the plain value, with 0 as the default.
    if (child.IsArray()) return ArrayElementCount(child) > 0 ? child.GetArrayItem(0).GetUInt32() : 0u;
    return ReadXmbInt(node, key, 0);
}

// Starts inside out, so the first point grown becomes both min and max. Bounds that were never
// grown keep min above max, which readers can take as no box.
struct BoxBounds {
    Vec4 min = {FLT_MAX, FLT_MAX, FLT_MAX, 1};
    Vec4 max = {-FLT_MAX, -FLT_MAX, -FLT_MAX, 1};
    void Grow(const Vec4& p) {
        min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z), 1};
        max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z), 1};
    }
};

// The oriented box of bounds in the character's space: the character's rotation, the centre as translation.
void OutputBox(Obb& out, const BoxBounds& bounds, const Mat44& characterWorld) {
    out.frame = characterWorld;
    // The centre replaces the world translation. Bounds from -1 to 3 on x give a centre of 1 and a
    // half extent of 2.
    out.frame.r[3] = {(bounds.min.x + bounds.max.x) * 0.5f, (bounds.min.y + bounds.max.y) * 0.5f,
                      (bounds.min.z + bounds.max.z) * 0.5f, 1.0f};
    out.halfExtents = {(bounds.max.x - bounds.min.x) * 0.5f, (bounds.max.y - bounds.min.y) * 0.5f,
                       (bounds.max.z - bounds.min.z) * 0.5f, 0.0f};
}

}  // namespace

// ---- Zones --------------------------------------------------------------------------------------------

void CHitZone::Read(const oxXMBNode& node) {
    physBone = ReadPropertyU64(node, "physBone");
    bulletFactor = XmbReadFloat(node, "Damage_Factor_Bullet", 1.0f);
    defaultFactor = XmbReadFloat(node, "Damage_Factor_Default", 1.0f);
    flags = FirstWord(node, "Flags");
}

void CHitZoneList::Read(const oxXMBNode& node) {
    // A damaged array whose elements hold no data counts as empty.
    const int32_t count = ArrayElementCount(node);
    // Replaces every earlier zone without calling OnRelease; Clear does that. Recorded hits keep
    // pointers to elements of this vector, so it must not be rebuilt while hits are pending.
    zones.assign(static_cast<size_t>(count), CHitZone{});
    for (int32_t i = 0; i < count; ++i)
        zones[static_cast<size_t>(i)].Read(node.GetArrayItem(i));
}

void CHitZoneList::Term() {
    // Runs from the last zone to the first, the reverse of InitAll. The test comes before the
    // decrement takes effect, so three zones give 2, 1, 0 and an empty list gives nothing.
    for (size_t i = zones.size(); i-- > 0;)
        zones[i].OnTerm();
}

void CHitZoneList::InitAll(CEntity* character) {
    for (CHitZone& zone : zones)
        zone.OnInit(character);
}

void CHitZoneList::Clear() {
    // All zones are released while the vector is still whole; only then are the elements
    // destroyed.
    for (size_t i = zones.size(); i-- > 0;)
        zones[i].OnRelease();
    zones.clear();
}

void CRagDollDesc::Read(const oxXMBNode& node) {
    inertiaFactor = XmbReadFloat(node, "increasedInertiaFactor", 1.2f);
    boneChains.clear();
    const oxXMBNode chains = node.GetChildByName("bonesChains");
    const int32_t count = ArrayElementCount(chains);
    for (int32_t i = 0; i < count; ++i) {
        const oxXMBNode item = chains.GetArrayItem(i);
        // An item that has both a value and children keeps its id in the first child; otherwise
        // the item itself is the id.
        boneChains.push_back(item.HasValue() && item.GetChildCount() > 0 ? item.GetChild(0).GetUInt64()
                                                                         : item.GetUInt64());
    }
}

// ---- Impulses -------------------------------------------------------------------------------------------

namespace {
// One query for the whole program, held without a lock; while it is null, ComputeHitImpulse skips
// the held case.
HeldStrikeQuery g_HeldStrikeQuery = nullptr;
constexpr float kHeldStrikeTurn = 0.7853982f;
}  // namespace

void SetHeldStrikeQuery(HeldStrikeQuery query) {
    g_HeldStrikeQuery = query;
}

// The direction's w is 0, so the matrix products turn it without adding a translation. Kinds 0x800
// and 0x1000 turn the bone's direction by the same 45 degrees about Y in opposite senses; 0x400
// takes the forward row of the turned world matrix and ignores the bone's direction.
Vec4 HeldStrikeDirection(const CHeldStrike& held) {
    const Vec4 d = {held.boneDirection.x, held.boneDirection.y, held.boneDirection.z, 0.0f};
    switch (held.kind) {
        case 0x400: {
            Mat44 turned = held.world;
            MatrixPreRotateZ(turned, kHeldStrikeTurn);
            return {turned.r[2].x, turned.r[2].y, turned.r[2].z, 0.0f};
        }
        case 0x800:
            return Vec4MulMat44(d, Mat44RotationY(kHeldStrikeTurn));
        case 0x1000:
            return Vec4MulMat44(d, Mat44RotationY(-kHeldStrikeTurn));
        default:
            return d;
    }
}

// Picks a direction in rising priority: the striking velocity, the strike's own orientation turned
// by the striker's matrix, then a held strike. None is normalised, so its length counts: a hitType
// of 3 gives a scale of 30, and a direction of length 0.5 then gives an impulse of 15.
Vec4 ComputeHitImpulse(const CDamageDesc& strike, const Mat44& strikerWorld, const Vec4& strikingVelocity,
                       const CEntity* striker) {
    const Vec4 d = {strike.fixedOrientation.x, strike.fixedOrientation.y, strike.fixedOrientation.z, 0.0f};
    Vec4 direction = Length3(d) > kMinStrikeDirection ? Vec4MulMat44(d, strikerWorld) : strikingVelocity;
    CHeldStrike held;
    if (striker && g_HeldStrikeQuery && g_HeldStrikeQuery(striker, held))
        direction = HeldStrikeDirection(held);
    const float scale = static_cast<float>(strike.hitType) * kImpulsePerStrength;
    return {direction.x * scale, direction.y * scale, direction.z * scale, 0.0f};
}

Vec4 VehicleTouchImpulse(float speed) {
    // Written as a negated test so that a NaN speed gives no impulse either.
    if (!(speed > 0.0f)) return {0, 0, 0, 0};
    // The lift grows with speed up to the cap: a speed of 2 gives 0.075, while 4 and 10 both give
    // 0.15.
    return {0, kVehicleLift * std::min(speed, kVehicleMaxSpeed), 0, 0};
}

EVehicleTouch ClassifyVehicleTouch(const char* characterName, uint32_t rootMotionKind, bool isCreature) {
    // The name is tested first, so this character is handled even with root motion or as a
    // creature. A null name goes on to the other tests.
    if (characterName && std::strcmp(characterName, "Humanz03") == 0) return EVehicleTouch::kHandled;
    if (rootMotionKind != 0 || isCreature) return EVehicleTouch::kRefused;
    return EVehicleTouch::kLifted;
}

// ---- The ragdoll's zones --------------------------------------------------------------------------------

CHitZone* CRagDollHitZones::FindZone(uint64_t bodyKey) {
    if (bodyKey == 0) return nullptr;
    oxPhysControllerPureDyn& bodies = ragdoll_.HitZoneBodies();
    if (!bodies.BodyOf(bodyKey)) return nullptr;
    const uint64_t bone = ragdoll_.BoneIdOfBody(bodyKey);
    for (CHitZone& zone : zones.zones)
        if (zone.physBone == bone) return &zone;
    return nullptr;
}

void CRagDollHitZones::SetStrike(uint64_t bodyKey, const CDamageDesc& data) {
    CHitZone* zone = FindZone(bodyKey);
    if (!zone) return;
    // The strike has to be stored before the layer is applied, because ApplyZoneLayer reads
    // IsStriking from the zone.
    zone->strike = data;
    ApplyZoneLayer(*zone);
}

void CRagDollHitZones::ClearStrike(uint64_t bodyKey) {
    CHitZone* zone = FindZone(bodyKey);
    if (!zone) return;
    zone->strike = CDamageDesc{};
    ApplyZoneLayer(*zone);
}

void CRagDollHitZones::ClearAllStrikes() {
    for (CHitZone& zone : zones.zones) {
        zone.strike = CDamageDesc{};
        ApplyZoneLayer(zone);
    }
    // Only the cool-downs need the lock. Emptying them lets the next strike hit a victim that the
    // last one has already hit.
    std::lock_guard<std::mutex> hold(lock_);
    cooldowns_.Clear();
}

// Takes the zone's bone id as the body key. Layer and quality change together, and only when the
// layer differs, so repeated calls cost no more than the lookups.
void CRagDollHitZones::ApplyZoneLayer(const CHitZone& zone) {
    oxPhysControllerPureDyn& bodies = ragdoll_.HitZoneBodies();
    const uint64_t key = zone.physBone;
    if (!bodies.BodyOf(key)) return;
    if (!zone.IsStriking()) {
        // A bone that is not striking goes to the free-fall layer only in free fall and when
        // ragdoll collision is not forced. The mode is read at the call, so a later change of mode
        // needs ApplyAllZoneLayers to show on the bodies.
        const uint32_t target =
            ragdoll_.RagdollMode() == kRagdollModeFreeFall && !ragdoll_.ForcesRagdollCollision()
                ? kRagdollFreeFallLayer
                : ragdoll_.DefaultCollisionLayer();
        if (bodies.GetBodyCollisionLayer(key) != target) {
            bodies.SetBodyCollisionLayer(target, key, 0);
            bodies.ResetBodyQuality(key, false);
        }
    } else if (bodies.GetBodyCollisionLayer(key) != kRagdollStrikerLayer) {
        bodies.SetBodyCollisionLayer(kRagdollStrikerLayer, key, 0);
        bodies.SetBodyQuality(kCollisionQualityHigh, key, false);
    }
}

void CRagDollHitZones::ApplyAllZoneLayers() {
    for (const CHitZone& zone : zones.zones)
        ApplyZoneLayer(zone);
}

// Builds both boxes in the character's space: A from every zone that has a body with a shape, B
// without the zones whose flag bit 0 is set.
void CRagDollHitZones::ComputeHitZoneBoxes(Obb& boxA, Obb& boxB) {
    BoxBounds a, b;
    oxPhysControllerPureDyn& bodies = ragdoll_.HitZoneBodies();
    const Mat44 world = ragdoll_.CharacterWorldMatrix();
    Mat44 toCharacter = kMat44Identity;
    // The rigid inverse stands in when the general one fails, so the corners are still brought
    // into the character's space.
    if (!Mat44Inverse(world, toCharacter)) toCharacter = Mat44InverseRigid(world);
    for (const CHitZone& zone : zones.zones) {
        if (!bodies.BodyOf(zone.physBone)) continue;
        Vec4 min, max;
        Mat44 transform;
        bodies.GetBodyBounds(zone.physBone, 0, min, max, transform);
        if (min.x > max.x) continue;  // a body without a shape has no box
        Mat44 posed;
        // With row vectors the left matrix acts first: the corner is moved to its posed place,
        // then into the character's space.
        const Mat44 toLocal =
            ragdoll_.PosedBodyOffset(zone.physBone, posed) ? Mat44Mul(posed, toCharacter) : toCharacter;
        // The three bits choose min or max for each axis, so corner 5 (binary 101) is max x, min
        // y, max z. All eight are needed because, after a rotation, any of them can be the
        // extreme.
        for (int corner = 0; corner < 8; ++corner) {
            const Vec4 p = {(corner & 1) ? max.x : min.x, (corner & 2) ? max.y : min.y,
                            (corner & 4) ? max.z : min.z, 1.0f};
            const Vec4 local = MatrixTransformPoint(p, toLocal);
            a.Grow(local);
            if (!(zone.flags & 1u)) b.Grow(local);
        }
    }
    OutputBox(boxA, a, world);
    OutputBox(boxB, b, world);
}

void CRagDollHitZones::GetBoneBox(uint64_t key, uint32_t selector, Vec4& min, Vec4& max, Mat44& matrix,
                                  bool byBone) {
    oxPhysControllerPureDyn& bodies = ragdoll_.HitZoneBodies();
    // The plain body bounds serve unless a whole bone is asked for, a mapping exists and the
    // selector is 0. Past this point the box is the union over all bodies of the bone, in the
    // controller's own space, with the controller's transform as the matrix.
    if (!byBone || !ragdoll_.HasBoneMapping() || selector != 0) {
        bodies.GetBodyBounds(key, selector, min, max, matrix);
        return;
    }
    if (key == 0) key = bodies.rootHash;
    const uint64_t bone = ragdoll_.BoneIdOfBody(key);
    bodies.GetTransform(matrix);
    Mat44 toController = kMat44Identity;
    if (!Mat44Inverse(matrix, toController)) toController = Mat44InverseRigid(matrix);
    BoxBounds box;
    auto grow = [&box](const kit::Shape& shape, const kit::Transform& at) {
        kit::Vector4 lo, hi;
        shape.GetAabb(at, lo, hi);
        box.Grow({lo.x, lo.y, lo.z, 1});
        box.Grow({hi.x, hi.y, hi.z, 1});
    };
    // A controller without a system is treated as a list of one, its root body.
    const int32_t count = bodies.system ? bodies.system->GetBodyCount() : 1;
    for (int32_t i = 0; i < count; ++i) {
        const kit::Body* body = bodies.system ? bodies.system->GetBody(i) : bodies.rootBody;
        const uint64_t hash = bodies.system ? bodies.system->GetBodyHash(i) : bodies.rootHash;
        if (!body || !body->GetShape() || (body->GetFilterInfo() & kPhysFilterNoHit)) continue;
        if (ragdoll_.BoneIdOfBody(hash) != bone) continue;
        const kit::Transform at = PhysToKit(Mat44Mul(PhysFromKit(body->GetTransform()), toController));
        const kit::Shape& shape = *body->GetShape();
        const int children = shape.GetChildCount();
        if (children <= 0) {
            grow(shape, at);
            continue;
        }
        // Compound shapes are measured child by child, so that children marked as not hittable
        // stay out of the box; the bounds of the whole shape would include them.
        for (int c = 0; c < children; ++c)
            if (const kit::Shape* child = shape.GetChild(c))
                if (!(shape.GetChildFilterInfo(c) & kPhysFilterNoHit)) grow(*child, at);
    }
    // When no shape qualified, min stays above max, the same sign of no box that
    // ComputeHitZoneBoxes tests for.
    min = box.min;
    max = box.max;
}

// ---- Contact hits ---------------------------------------------------------------------------------------

bool CRagDollHitZones::OnStrikersLayer(uint64_t key) {
    return ragdoll_.HitZoneBodies().GetBodyCollisionLayer(key) == kRagdollStrikerLayer;
}

// The caller must hold lock_. With no free slot the hit is dropped without a word to the caller,
// whose cool-down entry stays.
void CRagDollHitZones::RecordHit(const CHitContact& contact, const CDamageDesc& strike, float damage,
                                 const Vec4& impulse, const CHitZone* zone) {
    CHitSlot* slot = hits_.FindFreeHitSlot();
    if (!slot) return;
    *slot = CHitSlot{};
    slot->used = 1;
    slot->striker = contact.striker.owner;
    slot->strikerPart = contact.striker.key;
    slot->strikerBody = contact.striker.controller;
    slot->strikerContactKey = contact.pointId;
    slot->strikerContactCode = contact.striker.material;
    slot->struck = contact.victim.owner;
    slot->struckPart = contact.victim.key;
    slot->struckBody = contact.victim.controller;
    slot->struckContactKey = contact.pointId;
    slot->struckContactCode = contact.victim.material;
    slot->contactPoint = contact.point;
    slot->contactNormal = contact.normal;
    slot->hit = strike;
    // The slot's copy carries the damage worked out for this victim in place of the strike's own
    // value; the zone's strike is unchanged.
    slot->hit.damageValue = damage;
    slot->contact.hitZone = zone;
    // The fourth component holds the length: an impulse of 3, 4, 0 is stored with 5.
    slot->impulse = {impulse.x, impulse.y, impulse.z, Length3(impulse)};
}

// Works in two locked steps, with the zone lookups and the arithmetic between them outside the
// lock. The first step turns away a victim that is cooling down before any of that work; the
// second settles the matter.
bool CRagDollHitZones::StrikeCharacter(CRagDollHitZones& victim, const CHitContact& contact) {
    const uint64_t victimId = HitCooldownId(contact.victim.owner);
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (cooldowns_.Contains(victimId)) return OnStrikersLayer(contact.striker.key);
    }
    // The bit on either side is enough to refuse the contact.
    if ((contact.victim.filterWord | contact.striker.filterWord) & kPhysFilterNoHit) return false;
    CHitZone* victimZone = victim.FindZone(contact.victim.key);
    CHitZone* strikerZone = FindZone(contact.striker.key);
    if (!victimZone || !strikerZone) return false;
    const CDamageDesc strike = strikerZone->strike;
    const float damage = victimZone->DamageFrom(strike.damageValue, strike.damageType);
    // A touch that deals nothing starts no cool-down: it would keep the striking bone's own hit out.
    if (!(damage > 0.0f)) return false;
    const Vec4 impulse = ComputeHitImpulse(strike, ragdoll_.CharacterWorldMatrix(), contact.striker.velocity,
                                           contact.striker.owner);
    std::lock_guard<std::mutex> hold(lock_);
    // Tested under the lock again, because another contact may have added the victim, or hits may
    // have been disabled, since the first check.
    if (!enabled_ || !cooldowns_.Add(victimId)) return false;
    RecordHit(contact, strike, damage, impulse, strikerZone);  // with all eight pending the hit is dropped
    return true;
}

bool CRagDollHitZones::HasStrikingZone() const {
    for (const CHitZone& zone : zones.zones)
        if (zone.IsStriking()) return true;
    return false;
}

// Gives the world-aligned box of a zone's body at its posed place. The corners are bounded anew
// after the move, so a rotated box can come out larger than the body's own. On false, min and max
// are left untouched.
bool CRagDollHitZones::PosedZoneBox(const CHitZone& zone, Vec4& min, Vec4& max) {
    oxPhysControllerPureDyn& bodies = ragdoll_.HitZoneBodies();
    const kit::Body* body = bodies.BodyOf(zone.physBone);
    if (!body || (body->GetFilterInfo() & kPhysFilterNoHit)) return false;
    Vec4 lo, hi;
    Mat44 transform;
    bodies.GetBodyBounds(zone.physBone, 0, lo, hi, transform);
    if (lo.x > hi.x) return false;
    Mat44 posed;
    const bool moved = ragdoll_.PosedBodyOffset(zone.physBone, posed);
    BoxBounds box;
    for (int corner = 0; corner < 8; ++corner) {
        const Vec4 p = {(corner & 1) ? hi.x : lo.x, (corner & 2) ? hi.y : lo.y, (corner & 4) ? hi.z : lo.z,
                        1.0f};
        box.Grow(moved ? MatrixTransformPoint(p, posed) : p);
    }
    min = box.min;
    max = box.max;
    return true;
}

// Finds hits from overlapping boxes instead of physics contacts and passes them to StrikeCharacter
// as made-up contacts. IsCoolingDown takes and frees the lock itself, before StrikeCharacter needs
// it.
bool CRagDollHitZones::StrikeByPose(CRagDollHitZones& victim, CEntity* striker, CEntity* struck) {
    if (!striker || !struck || &victim == this || IsCoolingDown(struck)) return false;
    bool struckAny = false;
    for (const CHitZone& strikerZone : zones.zones) {
        if (!strikerZone.IsStriking()) continue;
        Vec4 sMin, sMax;
        if (!PosedZoneBox(strikerZone, sMin, sMax)) continue;
        for (const CHitZone& victimZone : victim.zones.zones) {
            Vec4 vMin, vMax;
            if (!victim.PosedZoneBox(victimZone, vMin, vMax)) continue;
            // A gap on one axis is enough to rule out an overlap; boxes that just touch count as
            // overlapping.
            if (sMax.x < vMin.x || vMax.x < sMin.x || sMax.y < vMin.y || vMax.y < sMin.y || sMax.z < vMin.z ||
                vMax.z < sMin.z)
                continue;
            CHitContact contact;
            contact.striker = {striker, strikerZone.physBone, &ragdoll_.HitZoneBodies(), 0, {0, 0, 0, 0}, 0};
            contact.victim = {struck, victimZone.physBone, &victim.ragdoll_.HitZoneBodies(),
                              0,      {0, 0, 0, 0},        0};
            // The middle of the overlap: on an axis where the striker spans 0 to 2 and the victim
            // 1 to 4, the overlap is 1 to 2 and the point 1.5.
            contact.point = {(std::max(sMin.x, vMin.x) + std::min(sMax.x, vMax.x)) * 0.5f,
                             (std::max(sMin.y, vMin.y) + std::min(sMax.y, vMax.y)) * 0.5f,
                             (std::max(sMin.z, vMin.z) + std::min(sMax.z, vMax.z)) * 0.5f, 1.0f};
            // The vector from the striker's box centre to the victim's; the same spans have
            // centres 1 and 2.5, which gives 1.5.
            const Vec4 toward = {(vMin.x + vMax.x - sMin.x - sMax.x) * 0.5f,
                                 (vMin.y + vMax.y - sMin.y - sMax.y) * 0.5f,
                                 (vMin.z + vMax.z - sMin.z - sMax.z) * 0.5f, 0.0f};
            const float length = Length3(toward);
            // Coinciding centres give no direction, so the velocity stays zero; dividing by the
            // length would give invalid numbers.
            if (length > 1e-6f) {
                // A unit vector stands for the velocity, so without a fixed orientation or a held
                // strike the impulse is exactly the hitType scale.
                contact.striker.velocity = {toward.x / length, toward.y / length, toward.z / length, 0.0f};
                contact.normal = {-contact.striker.velocity.x, -contact.striker.velocity.y,
                                  -contact.striker.velocity.z, 0.0f};
            }
            // The call stands left of the || so that it runs even after an earlier zone has
            // struck.
            struckAny = StrikeCharacter(victim, contact) || struckAny;
            // Each striking zone tries only the first victim zone it overlaps, in list order, even
            // when that contact is refused.
            break;
        }
    }
    return struckAny;
}

bool CRagDollHitZones::StrikeActor(const CHitContact& contact) {
    const uint64_t victimId = HitCooldownId(contact.victim.owner);
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (cooldowns_.Contains(victimId)) return OnStrikersLayer(contact.striker.key);
    }
    CHitZone* zone = FindZone(contact.striker.key);
    // The victim is not asked for zones here, so the strike's own damage is used as it stands, and
    // a zone that is not striking must be turned away explicitly.
    if (!zone || !zone->IsStriking()) return false;
    const CDamageDesc strike = zone->strike;
    const Vec4 impulse = ComputeHitImpulse(strike, ragdoll_.CharacterWorldMatrix(), contact.striker.velocity,
                                           contact.striker.owner);
    std::lock_guard<std::mutex> hold(lock_);
    if (!enabled_ || !cooldowns_.Add(victimId)) return false;
    RecordHit(contact, strike, strike.damageValue, impulse, zone);
    return true;
}

// The cool-down is keyed by the striker and kept in the part's own table, which lock_ does not
// cover; the caller must see to it that nobody else uses the table meanwhile.
bool CRagDollHitZones::StrikeBodyPart(const CHitContact& contact, const CDamageDesc& part,
                                      CHitCooldownTable& partCooldowns, const Mat44& actorWorld) {
    const uint64_t strikerId = HitCooldownId(contact.striker.owner);
    if (partCooldowns.Contains(strikerId)) return OnStrikersLayer(contact.striker.key);
    CHitZone* zone = FindZone(contact.striker.key);
    if (!zone) return false;
    // Damage is the part's value passed through the striking zone, while the recorded strike and
    // its impulse come from the zone's own strike.
    const float damage = zone->DamageFrom(part.damageValue, part.damageType);
    if (!(damage > 0.0f) || !partCooldowns.Add(strikerId)) return false;
    const CDamageDesc strike = zone->strike;
    const Vec4 impulse =
        ComputeHitImpulse(strike, actorWorld, contact.striker.velocity, contact.striker.owner);
    std::lock_guard<std::mutex> hold(lock_);
    if (!enabled_) return false;
    RecordHit(contact, strike, damage, impulse, zone);
    return true;
}

// Takes a hit made elsewhere. An id of 0 means no cool-down is checked or started. The slot is
// found before the cool-down is added, so a full queue does not shut the victim out.
bool CRagDollHitZones::QueueHit(const CHitSlot& hit, uint64_t cooldownId) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!enabled_ || (cooldownId && cooldowns_.Contains(cooldownId))) return false;
    CHitSlot* slot = hits_.FindFreeHitSlot();
    if (!slot) return false;
    *slot = hit;
    slot->used = 1;
    if (cooldownId) cooldowns_.Add(cooldownId);
    return true;
}

bool CRagDollHitZones::SetTouch(CEntity* character) {
    std::lock_guard<std::mutex> hold(lock_);
    // Only one touch can wait; later ones are refused until DispatchHits or ClearHits frees it.
    if (hits_.pending.used) return false;
    hits_.pending = CHitSlot{};
    hits_.pending.used = 1;
    hits_.pending.struck = character;
    return true;
}

// Returns a copy, whose used field must be checked: after a dispatch the old contents remain with
// used at 0.
CHitSlot CRagDollHitZones::Touch() const {
    std::lock_guard<std::mutex> hold(lock_);
    return hits_.pending;
}

void CRagDollHitZones::EnableHits(bool enabled) {
    std::lock_guard<std::mutex> hold(lock_);
    // Stops new hits only; those already queued are still dispatched unless ClearHits is called.
    enabled_ = enabled;
}

void CRagDollHitZones::ClearHits() {
    std::lock_guard<std::mutex> hold(lock_);
    hits_.Reset();
    cooldowns_.Clear();
}

void CRagDollHitZones::UpdateHits() {
    std::lock_guard<std::mutex> hold(lock_);
    cooldowns_.Update();
}

void CRagDollHitZones::DispatchHits() {
    {
        // Copies every slot, used or not, so nothing from the last dispatch stays in outgoing_,
        // then frees its own slots for contacts arriving while handlers run. The mutex is not
        // recursive, so a handler that queued a hit under it would deadlock. outgoing_ is
        // unguarded while sending, so calls must not overlap.
        std::lock_guard<std::mutex> hold(lock_);
        outgoing_.pending = hits_.pending;
        hits_.pending.used = 0;
        for (uint32_t i = 0; i < CHitDispatcher::kSlots; ++i) {
            outgoing_.slots[i] = hits_.slots[i];
            hits_.slots[i].used = 0;
        }
    }
    // Sent outside the lock: a handler may make contacts of its own.
    outgoing_.Dispatch();
}

// Copies of the queued hits, without the waiting touch. They stay queued, and the zone pointers
// inside still refer to the zone list.
std::vector<CHitSlot> CRagDollHitZones::PendingHits() const {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<CHitSlot> pending;
    for (const CHitSlot& slot : hits_.slots)
        if (slot.used) pending.push_back(slot);
    return pending;
}

bool CRagDollHitZones::IsCoolingDown(const CEntity* victim) const {
    std::lock_guard<std::mutex> hold(lock_);
    return cooldowns_.Contains(HitCooldownId(victim));
}
