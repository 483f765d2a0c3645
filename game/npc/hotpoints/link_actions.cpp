/*
 * Decides whether a character may start a link to a seat or door, where it must stand for it, and
 * how its aiming and collision layer change around the link. Start runs the linked entity's
 * conditions, then the target's own test, then the reach test, and stops at the first refusal. The
 * reach test picks a link point by character key and door state, turns it into a world frame
 * through the installed animation hooks, and probes for ground and room there. The seat exchange
 * tests reuse the same conditions for both occupants. The shared hooks may be null, and each use
 * here tests for that first.
 */
#include "game/npc/hotpoints/link_actions.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/physics/queries/phys_query.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/behaviors/hero_action_offer.h"
#include "game/objects/doors/phys_door.h"
#include "game/objects/entities/entity.h"
#include "game/objects/entities/subobjects.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_host.h"

namespace {

// One km/h is 1000/3600 m/s, so a limit of 36 in the data is kept as 10.
constexpr float kLinkKmhToMs = 0.2777778f;
constexpr float kLinkDegreesToRadians = 0.017453292f;
// The collision layers a link gives a character's body: out of the characters' way while linked, then
// back to the hero's and to the other characters' (the physics layer table's row of key 2).
constexpr uint32_t kLinkedLayer = 1;
constexpr uint32_t kHeroLayer = 21;
constexpr uint32_t kCharacterLayer = 5;
constexpr uint32_t kCharacterControllerType = 2;
// The ground probe: a ray from one metre above the link point, ten long, on layer 3; the room test's
// query values; and the flag that lets both see what only the hero's queries see.
constexpr float kProbeLength = 10.0f;
constexpr uint32_t kProbeRayLayer = 3;
constexpr int32_t kRoomQueryWithTarget = 0x4;
constexpr int32_t kRoomQuery = 0x14;
constexpr uint32_t kHeroQueryFlag = 0x10000;

// Replaces what the list held, so a node that is not an array leaves it empty. One hash is pushed
// per element, which keeps the positions equal to the array's.
void ReadNameHashes(const oxXMBNode& list, std::vector<uint64_t>& out) {
    out.clear();
    const int32_t count = list.IsArray() ? list.GetArraySize() : 0;
    for (int32_t i = 0; i < count; ++i) {
        const oxXMBNode item = list.GetArrayItem(i);
        // An element that is not a string counts as the empty string.
        const char* text = item.GetType() == kXmbString && item.HasValue()
                               ? reinterpret_cast<const char*>(item.GetValue())
                               : "";
        out.push_back(HashStringUpper64(text, static_cast<int32_t>(std::strlen(text))));
    }
}

// Key 0 means the set's defaults and is not searched for. A nonzero key without a record gives
// null, not the defaults, and the callers turn that into a null point or entry -1. Of two records
// with one key the first wins.
const CLinkPoints* PointsFor(const CLinkSet& set, uint64_t key) {
    if (!key) return &set.defaults;
    for (const CLinkPoints& record : set.kinds)
        if (record.key == key) return &record;
    return nullptr;
}

// 0: no door logic applies (point A, entry E0); 1: the door can be opened (B, E1); 2: closed and enabled
// in mode 1 with the latch test failing (C, E2); 3: the same with it passing (D, E3).
int32_t DoorCase(const CLinkSet& set, const std::vector<CPhysDoor*>* doors) {
    // Both ends of the index range are tested before the list is indexed; the default door index
    // of -1 stops here with case 0.
    if (set.linkMode == 0 || !doors || set.doorIndex < 0 ||
        set.doorIndex >= static_cast<int32_t>(doors->size()))
        return 0;
    const CPhysDoor* door = (*doors)[static_cast<size_t>(set.doorIndex)];
    // A door that cannot open counts as no door at all: point A and entry E0.
    if (!door || !door->CanOpen()) return 0;
    // Only mode 1 singles out the closed and enabled door. In any other nonzero mode the same door
    // falls through to case 1.
    if (door->IsClosed() && door->IsClosedAndEnabled() && set.linkMode == 1) return door->LatchTest() ? 3 : 2;
    return 1;
}

void TellHero(CEntity* hero, const char* text) {
    CMsgEntCustom message(text, 0.0f, 0.0f);
    message.Send(nullptr, hero);
}

}  // namespace

// While this is null no character counts as the hero.
CEntity* (*CLinkAction::s_Hero)() = nullptr;
CLinkAnimationHooks CLinkAction::s_Animation;

void CLinkCondition::Read(CLinkCondition& condition, CResourceBank*, const oxXMBNode& node) {
    condition.AllowedFor = ReadXmbInt(node, "AllowedFor", 0);
    ReadNameHashes(node.GetChildByName("RequiredIntactConstraints"), condition.requiredIntact);
    ReadNameHashes(node.GetChildByName("RequiredBrokenConstraints"), condition.requiredBroken);
    condition.glassToCheck.clear();
    const oxXMBNode glass = node.GetChildByName("GlassToCheck");
    for (int32_t i = 0; glass.IsArray() && i < glass.GetArraySize(); ++i)
        condition.glassToCheck.push_back(glass.GetArrayItem(i).GetUInt64());
    // A missing limit becomes -1 km/h, about -0.278 m/s, and Check skips the speed test for a
    // negative limit.
    condition.MaximumSpeed = XmbReadFloat(node, "MaximumSpeed", -1.0f) * kLinkKmhToMs;
    // The default of 180 degrees becomes pi, whose cosine is -1. A unit axis has no y below that,
    // so a link without this value accepts every tilt.
    condition.MaxAngleWithY = XmbReadFloat(node, "MaxAngleWithY", 180.0f) * kLinkDegreesToRadians;
}

// The code is written on failure only, so a caller that reads it must preset it. A body with a
// broken required constraint that is also too fast and too tilted leaves code 5, because the tilt
// is tested last.
bool CLinkCondition::Check(const CLinkCondition& condition, int32_t kindIndex, oxPhysController* controller,
                           int32_t* code, bool testSpeed) {
    // AllowedFor is a bit mask over kinds: 0x5 admits kinds 0 and 2 and refuses kind 1. The range
    // test must come first, since shifting by a negative count or by 32 and more is undefined.
    const bool allowed = kindIndex >= 0 && kindIndex < 32 && (condition.AllowedFor & (1u << kindIndex));
    if (!allowed) {
        if (code) *code = kLinkKindRefused;
        return false;
    }
    if (!controller) return true;
    bool result = true;
    auto fail = [&](int32_t failure) {
        result = false;
        if (code) *code = failure;
    };
    // Only a pure-dynamic controller answers for its constraints. For another type the cast gives
    // null: the intact list then passes, while each name in the broken list fails.
    auto* pure = dynamic_cast<oxPhysControllerPureDyn*>(controller);
    for (uint64_t name : condition.requiredIntact)
        if (pure && pure->IsConstraintBroken(name)) fail(kLinkConstraints);
    for (uint64_t name : condition.requiredBroken)
        if (!pure || !pure->IsConstraintBroken(name)) fail(kLinkConstraints);
    // Squares are compared, which saves a root: with a limit of 10, a squared speed of 100 passes
    // and 101 fails. A negative limit has to be kept out here, because squaring would make it a
    // real one.
    if (condition.MaximumSpeed >= 0.0f && testSpeed) {
        Vec4 v;
        controller->GetLinearVelocity(v);
        if (v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w > condition.MaximumSpeed * condition.MaximumSpeed)
            fail(kLinkTooFast);
    }
    Mat44 matrix;
    controller->GetTransform(matrix);
    // Row 1 is the body's up axis in the world, so for a unit axis its y is the cosine of the
    // tilt. The cosine falls as the tilt grows: a limit of 60 degrees gives 0.5, and a body tilted
    // by 70 (0.34) fails.
    if (matrix.r[1].y < std::cos(condition.MaxAngleWithY)) {
        fail(kLinkTilted);
        return false;
    }
    return result;
}

// Zones 1 to 4 are strips along the four sides and 5 to 8 the corners, open outwards, with the
// limits counted as inside. They overlap: (0.7, 0.7) lies in 1, 4 and 6, (0.5, 0.5) in 6 but in no
// strip, and (0, 0) in zone 0 alone.
bool CLinkAction::IsInZone(int32_t zone, float x, float y) {
    switch (zone) {
        case 0:
            return true;
        case 1:
            return y >= 0.6f && std::fabs(x) <= 0.8f;
        case 2:
            return y <= -0.6f && std::fabs(x) <= 0.8f;
        case 3:
            return x <= -0.6f && std::fabs(y) <= 0.8f;
        case 4:
            return x >= 0.6f && std::fabs(y) <= 0.8f;
        case 5:
            return y >= 0.4f && x <= -0.4f;
        case 6:
            return y >= 0.4f && x >= 0.4f;
        case 7:
            return y <= -0.4f && x <= -0.4f;
        case 8:
            return y <= -0.4f && x >= 0.4f;
        default:
            return false;
    }
}

const CLinkPointDef* CLinkAction::SelectPoint(const CLinkSet& set, uint64_t key,
                                              const std::vector<CPhysDoor*>* doors) {
    const CLinkPoints* points = PointsFor(set, key);
    if (!points) return nullptr;
    switch (DoorCase(set, doors)) {
        case 3:
            return &points->points[3];
        case 2:
            return &points->points[2];
        case 1:
            // Only this case falls back to point A when its own point is undefined; C and D are
            // returned as they stand.
            return points->points[1].IsDefined() ? &points->points[1] : &points->points[0];
        default:
            return &points->points[0];
    }
}

// Uses the same door case as SelectPoint but has no fallback: with an openable door and an
// undefined point B, the point is A while the entry is still E1. The door is read afresh on each
// call, so the two match only while its state holds.
int32_t CLinkAction::SelectAnims(const CLinkSet& set, uint64_t key, const std::vector<CPhysDoor*>* doors) {
    const CLinkPoints* points = PointsFor(set, key);
    return points ? points->entries[DoorCase(set, doors)] : -1;
}

bool CLinkAction::CheckConditions(CEntity* linked, const CLinkCondition& condition, int32_t kindIndex,
                                  int32_t* code, bool testSpeed) {
    oxPhysController* controller = linked ? linked->body : nullptr;
    // A controller of the wrong type is dropped to null, and Check then judges by the kind alone.
    if (controller && !PhysControllerPassesType(controller, 0)) controller = nullptr;
    return CLinkCondition::Check(condition, kindIndex, controller, code, testSpeed);
}

bool CLinkAction::Start(const CLinkRef& link, int32_t kindIndex, CEntity* character, bool placementRequest,
                        const ILinkTarget* target, CEntity* linked, int32_t* code, bool testSpeed,
                        Mat44* out) {
    // A link without a condition is refused here and leaves the code untouched, whereas the seat
    // tests below take a null condition as no restriction.
    if (!link.condition || !CheckConditions(linked, *link.condition, kindIndex, code, testSpeed))
        return false;
    // This refusal writes no code either; the reason stays with the target.
    if (target && !target->Accepts(character)) return false;
    return CheckReach(link, kindIndex, character, target, linked, code, out, placementRequest);
}

bool CLinkAction::CheckReach(const CLinkRef& link, int32_t, CEntity* character, const ILinkTarget* target,
                             CEntity*, int32_t* code, Mat44* out, bool placementRequest) {
    if (!character || !character->body || !character->body->IsType(kCharacterControllerType)) return true;
    float time = 0.0f;
    // Three cases remain: a placement request without a target is probed at time 1, a request with
    // a target passes unprobed, and an unrequested start is probed at time 0 only when
    // GetAttachedObjectIfKind2 finds something.
    if (placementRequest && !target)
        time = 1.0f;
    else if (placementRequest || !GetAttachedObjectIfKind2(*character))
        return true;
    Mat44 place;
    // No frame means nothing to probe, so the start passes and the caller's matrix stays as it
    // was.
    if (!CanReach(character, link, place, time)) return true;
    // Written before the probe, so the caller has the place even when the result is code 8.
    if (out) *out = place;
    if (ProbeGround(target, character, place)) return true;
    if (code) *code = kLinkNoGround;
    return false;
}

bool CLinkAction::CanReach(CEntity* character, const CLinkRef& link, Mat44& out, float time) {
    out = kMat44Identity;
    if (!link.set) return false;
    // Without a character or a key hook the key is 0, which selects the set's defaults.
    const uint64_t key = character && s_Animation.linkKey ? s_Animation.linkKey(character) : 0;
    const CLinkPointDef* point = SelectPoint(*link.set, key, link.doors);
    if (!point) return false;
    PlaceByAnimation(out, character, *point, nullptr, time);
    // By now the point's local placement may already be in the out matrix. It is a world frame
    // only when this returns true.
    if (!character || !s_Animation.hasAnimationList || !s_Animation.hasAnimationList(character)) return false;
    // Starts as identity, so the product below is unchanged by it when no entry hook is installed.
    Mat44 entry = kMat44Identity;
    if (s_Animation.applyEntry)
        s_Animation.applyEntry(character, SelectAnims(*link.set, key, link.doors), entry);
    // The entry's frame inside the point's placement, both in the linked entity's frame.
    out = Mat44Mul(Mat44Mul(entry, out), link.frame);
    return true;
}

void CLinkAction::PlaceByAnimation(Mat44& out, CEntity* character, const CLinkPointDef& point,
                                   const char* bone, float time) {
    // One slot other than -1 is enough to count as animated.
    const bool animated = point.animation[0] != -1 || point.animation[1] != -1;
    if (character && animated && s_Animation.hasAnimationList && s_Animation.hasAnimationList(character) &&
        s_Animation.locator) {
        const uint64_t hash = bone ? HashStringUpper64(bone, static_cast<int32_t>(std::strlen(bone))) : 0;
        Mat44 locator;
        if (s_Animation.locator(character, point.animation, hash, time, locator))
            Mat44PreMulInPlace(locator, out);
        // The track is not tried after a failed locator: an animated character then keeps the
        // frame it came with.
        return;
    }
    Mat44 track;
    if (point.track && s_Animation.track && s_Animation.track(point.track, point.timeScale * time, track))
        Mat44PreMulInPlace(track, out);
}

bool CLinkAction::ProbeGround(const void* first, CEntity* character, const Mat44& frame) {
    CPhysicsRay ray;
    const Vec4& at = frame.r[3];
    // Starting one metre up lets the ray meet ground level with the frame or slightly above it;
    // ten long, it reaches nine metres below.
    ray.origin = {at.x, at.y + 1.0f, at.z, 1.0f};
    ray.direction = {0.0f, -1.0f, 0.0f, 0.0f};
    ray.length = kProbeLength;
    ray.layer = kProbeRayLayer;
    ray.filterInfo = first ? kProbeRayLayer : (kHeroQueryFlag | kProbeRayLayer);
    CQueryResult hit;
    // Only whether something was hit matters; the height of the hit does not move the frame.
    if (!ray.Cast(&hit, nullptr)) return false;
    IPhysicsWorld* world = PhysicsWorld();
    if (!character || !world) return false;
    return world->PrimitiveOverlapQuery(character->body, frame, frame,
                                        first ? kRoomQueryWithTarget : kRoomQuery,
                                        first ? 0u : kHeroQueryFlag);
}

void CLinkAction::ShutDownUserAiming(CLinkUse& link, CEntity* character) {
    link.user.Assign(character);
    if (!character) return;
    // The layer changes only for a link with a target whose flag 0x4 is clear. RestartUserAiming
    // sets a layer without looking at these flags.
    if (link.hasTarget && !(link.targetFlags & 0x4) && character->body)
        character->body->SetCollisionLayer(kLinkedLayer);
    CEntity* hero = s_Hero ? s_Hero() : nullptr;
    if (character != hero) return;
    char text[64];
    // The text takes 24 characters and its terminator, well within the buffer.
    std::snprintf(text, sizeof text, "ShutDownUserAiming %.3f", 0.5);
    TellHero(hero, text);
}

void CLinkAction::RestartUserAiming(CLinkUse& link, CEntity* character) {
    link.user.Reset();
    if (!character) return;
    CEntity* hero = s_Hero ? s_Hero() : nullptr;
    // The hero's body gets its layer whatever its type; another character's only when it is a
    // character controller, and other bodies keep the layer they have.
    if (oxPhysController* body = character->body) {
        if (character == hero)
            body->SetCollisionLayer(kHeroLayer);
        else if (body->IsType(kCharacterControllerType))
            body->SetCollisionLayer(kCharacterLayer);
    }
    if (character == hero) TellHero(hero, "RestartUserAiming");
}

bool CLinkActionSet::Construct(int32_t count, LinkObjectMaker makeLink) {
    // Released before the count is tested, so a refused count also leaves the set empty.
    Release();
    if (count < 0 || count > kMaxRecords) {
        ObjectLog().Error("Link actions: %d records refused (at most %d)\n", count, kMaxRecords);
        return false;
    }
    if (!makeLink) {
        if (count > 0) ObjectLog().Error("Link actions: no link class to make %d links of\n", count);
        return count == 0;
    }
    records_.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        records_[static_cast<size_t>(i)].link = makeLink();
        if (!records_[static_cast<size_t>(i)].link) {
            ObjectLog().Error("Link actions: no link object for record %d\n", i);
            // All or nothing: if the third of five links cannot be made, the two already made are
            // released too.
            Release();
            return false;
        }
    }
    return true;
}

bool CLinkActionSet::Read(CResourceBank* bank, CEntity* owner, const oxXMBNode& node,
                          LinkObjectMaker makeLink) {
    const int32_t count = node.IsArray() ? node.GetArraySize() : 0;
    // Success guarantees a link object in each record, which is why the loop calls it without a
    // null test.
    if (!Construct(count, makeLink)) return false;
    for (int32_t i = 0; i < count; ++i) {
        const oxXMBNode element = node.GetArrayItem(i);
        CLinkActionRecord& record = records_[static_cast<size_t>(i)];
        record.action = CreateHeroActionOffer(bank, owner, element.GetChildByName("Action"));
        // The record is kept without its action, so record indices still match the array; Term and
        // Release have to cope with the null.
        if (!record.action) ObjectLog().Error("Link actions: record %d has no hero action\n", i);
        record.link->Read(bank, element.GetChildByName("Link"));
    }
    return true;
}

// The records stay in place and can still be found afterwards; only Release empties the set.
void CLinkActionSet::Term() {
    // The test runs before the decrement, so three records are visited as 2, 1, 0 and an empty set
    // not at all.
    for (size_t i = records_.size(); i-- > 0;) {
        if (records_[i].action) records_[i].action->Unresolve();
        if (records_[i].link) records_[i].link->Term();
    }
}

void CLinkActionSet::Release() {
    for (size_t i = records_.size(); i-- > 0;) {
        DestroyHeroActionOffer(records_[i].action);
        records_[i].action = nullptr;
        // The link is told to release while it still exists; the clear below then deletes it. A
        // second Release finds no records and does nothing, so the destructor may follow an
        // explicit call.
        if (records_[i].link) records_[i].link->Release();
    }
    records_.clear();
}

// Compares addresses, not contents. The pointer returned goes stale once the set is constructed
// again or released.
CLinkActionRecord* CLinkActionSet::FindByTarget(const void* target) {
    for (CLinkActionRecord& record : records_)
        if (record.link && record.link->Target() == target) return &record;
    return nullptr;
}

int32_t (*CLinkAction::s_Category)(CEntity*) = nullptr;

int32_t CLinkAction::CategoryOf(CEntity* character) {
    if (s_Category) return s_Category(character);
    CEntity* hero = s_Hero ? s_Hero() : nullptr;
    // A null character gets 1 even when there is no hero, because it is tested before the
    // comparison.
    return character && character == hero ? 0 : 1;
}

bool CLinkAction::TestForActionSet(CEntity* character, const ILinkSeat& seat, const ILinkSeat* target,
                                   const void* actingKey, CEntity* vehicle, int32_t* code) {
    // The acting side: every test runs, so the code left is that of the last failure.
    const int32_t category = CategoryOf(character);
    bool acting =
        character && seat.Occupant() == character && !seat.IsLocked() && target && seat.LinkAccepts(category);
    if (acting && seat.Condition())
        acting = CheckConditions(vehicle, *seat.Condition(), category, code, true);
    if (!acting) return false;

    CEntity* other = target->Occupant();
    // A missing occupant or vehicle refuses without writing a code.
    if (!other || !vehicle) return false;
    const int32_t otherCategory = CategoryOf(other);
    oxPhysController* controller = vehicle->body;
    if (controller && !PhysControllerPassesType(controller, 0)) controller = nullptr;
    if (target->Condition() &&
        !CLinkCondition::Check(*target->Condition(), otherCategory, controller, code, true))
        return false;
    CLinkActionSet* actions = target->Actions();
    // The exchange needs a way back: the other seat must have an action whose link leads to the
    // acting seat.
    CLinkActionRecord* back = actions ? actions->FindByTarget(actingKey) : nullptr;
    if (!back || !back->link) return false;
    const CLinkCondition* backCondition = back->link->Condition();
    return !backCondition || CheckConditions(vehicle, *backCondition, otherCategory, code, true);
}

bool CLinkAction::TestHeroAction(ILinkHeroAction& action, const ILinkSeat& seat, const ILinkSeat* target,
                                 CEntity* vehicle, int32_t* code) {
    CEntity* hero = s_Hero ? s_Hero() : nullptr;
    if (!hero || seat.Occupant() != hero || seat.IsLocked() || !target || !target->Occupant()) return false;
    // The seat's own key is passed as the one the way back must lead to.
    if (!action.Test(hero) || !TestForActionSet(hero, seat, target, seat.Key(), vehicle, code)) return false;
    // Reached only after all tests passed, so a refused offer keeps its earlier occupant; the
    // target's occupant was found non-null above.
    action.Update(target->Occupant());
    return true;
}
