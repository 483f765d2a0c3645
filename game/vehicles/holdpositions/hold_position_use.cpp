// Who holds which place, whether a character may take one, and what beginning and ending its use does to
// the character's body and the hero's camera.
#include <cmath>
#include <cstring>

#include "engine/physics/controllers/phys_controller.h"
#include "engine/physics/queries/phys_query.h"
#include "engine/platform/contract.h"
#include "game/npc/hotpoints/link_actions.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/entities/entity.h"
#include "game/objects/shared_records.h"
#include "game/physics/manager/placement_queries.h"
#include "game/vehicles/holdpositions/hold_position.h"

namespace {

constexpr uint32_t kPureDynamicBody = 0;
constexpr uint32_t kCharacterBody = 2;
constexpr uint32_t kRoomQueryLayer = 7;
constexpr uint32_t kHeroRoomQueryFlag = 0x10000;
constexpr uint32_t kSeatedLayer = 1;
constexpr uint32_t kHeroLayer = 21;
constexpr int32_t kCharacterBodyMode = 2;

// False also while no hero getter is installed, so the hero-only steps below then run for nobody.
bool IsHero(const CEntity* character) {
    return character && CLinkAction::s_Hero && CLinkAction::s_Hero() == character;
}

bool OnCharacterBody(const CEntity* character) {
    return character && character->body && character->body->IsType(kCharacterBody);
}

// The matrix of a rotation and a position, for row vectors.
Mat44 Placement(const Quat& rotation, const Vec4& position) {
    // Row vectors keep the translation in the fourth row; its w of 1 is what makes products and
    // inverses carry the position along.
    Mat44 m = Mat44FromQuat(rotation);
    m.r[3] = {position.x, position.y, position.z, 1.0f};
    return m;
}

// The placement comes from the owner's rotation and position fields, not from worldMatrix: one is
// the frame offsets are written in, the other is where the owner is now.
Mat44 OwnerPlacement(const CEntity& owner) {
    return Placement(owner.rotation, owner.position);
}

bool IsIdentity(const CHoldOffset& offset) {
    const CHoldOffset identity;
    return std::memcmp(&offset, &identity, sizeof identity) == 0;
}

}  // namespace

bool CHoldVisitList::Holds(const void* place) const {
    for (int32_t i = 0; i < count; ++i)
        if (items[i] == place) return true;
    return false;
}

void CHoldPosition::SetOccupant(CEntity* character, uint8_t secondary) {
    ZORVA_ASSERT_MAIN_THREAD();
    // This test also ends the recursion between places that lock each other. With A and B in each
    // other's lists, A is set with flag 0, B with flag 1, and B's call back into A returns here,
    // so A keeps its 0. The occupant must therefore be written before the loop.
    if (occupant == character) return;
    occupant = character;
    secondaryLock = secondary;
    for (CHoldPosition* locked : locks)
        if (locked) locked->SetOccupant(character, 1);
}

void CHoldPosition::ClearOccupant(CEntity* character) {
    ZORVA_ASSERT_MAIN_THREAD();
    // The null test matters for free places: their occupant equals a null character, and two free
    // places locking each other would call one another without end. For a real character, clearing
    // the occupant before the loop stops the cycle.
    if (occupant != character || !character) return;
    occupant = nullptr;
    secondaryLock = 0;
    for (CHoldPosition* locked : locks)
        if (locked) locked->ClearOccupant(character);
}

bool CHoldPosition::CheckValidity(CEntity* character, int32_t kindIndex, int32_t* reason) const {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!character) {
        if (reason) *reason = kHoldNoCharacter;
        return false;
    }
    // The reason is left as the caller set it when the place passes.
    if (!validity) return true;
    oxPhysController* controller =
        character->body && PhysControllerPassesType(character->body, kPureDynamicBody) ? character->body
                                                                                       : nullptr;
    return CLinkCondition::Check(*validity, kindIndex, controller, reason, true);
}

bool CHoldPosition::CheckRoom(CEntity* character, CEntity* vehicle) const {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!(props & kHoldPropsRoomCheck) || !OnCharacterBody(character) || occupant == character) return true;
    // The shape is tried with the vehicle's present orientation, only the translation being
    // replaced by the place's own.
    Mat44 at = vehicle ? vehicle->worldMatrix : kMat44Identity;
    const Vec4 where = GetWorldPos(vehicle);
    at.r[3] = {where.x, where.y, where.z, 1.0f};
    const uint32_t flags = IsHero(character) ? kHeroRoomQueryFlag : 0u;
    return PhysPrimitiveOverlapQuery(character, at, at, kRoomQueryLayer, flags, nullptr,
                                     CPhysPlacementOptions(), 0) != 0;
}

bool CHoldPosition::CheckLockChain(CEntity* character, CEntity* vehicle, CHoldVisitList& visited,
                                   int32_t* reason) const {
    ZORVA_ASSERT_MAIN_THREAD();
    // True is the neutral answer here: a place already on the path gets its verdict from the call
    // still running for it.
    if (visited.Full() || visited.Holds(this)) return true;
    bool usable = true;
    // One reason per place, room before occupancy. Locked places are walked afterwards and may
    // overwrite it: no room here (8) and a locked place held by another (2) ends as false with
    // reason 2.
    if (!CheckRoom(character, vehicle)) {
        if (reason) *reason = kHoldNoRoom;
        usable = false;
    } else if (occupant && occupant != character) {
        if (reason) *reason = kHoldOccupied;
        usable = false;
    }
    // The list holds the current path only, since each call pops itself. A place reached by two
    // separate branches is tested in both.
    visited.Push(this);
    for (const CHoldPosition* locked : locks)
        if (locked && !locked->CheckLockChain(character, vehicle, visited, reason)) usable = false;
    visited.Pop();
    return usable;
}

bool CHoldPosition::CanBeUsedBy(CEntity* character, int32_t kindIndex, CEntity* vehicle,
                                int32_t* reason) const {
    // Validity is asked of this place alone, not of the ones it locks. It also refuses a null
    // character, which Seat relies on before it moves the character.
    if (!CheckValidity(character, kindIndex, reason)) return false;
    CHoldVisitList visited;
    return CheckLockChain(character, vehicle, visited, reason);
}

void CHoldPosition::BeginUse(CEntity* character) {
    ZORVA_ASSERT_MAIN_THREAD();
    inUse = 1;
    if (!character) return;
    if (!(props & kHoldPropsRoomCheck) && character->body) character->body->SetCollisionLayer(kSeatedLayer);
    if (IsHero(character) && camera) BehaviorWorld().ActivateCamera(camera, -1.0f);
}

void CHoldPosition::EndUse(CEntity* character, const CHoldPositionSet* set) {
    ZORVA_ASSERT_MAIN_THREAD();
    (void)set;  // its subjective view goes back to the hero's aim once views are read
    inUse = 0;
    if (!character) return;
    const bool hero = IsHero(character);
    if (character->body) {
        // The hero comes first because his layer is fixed whatever his body type; the mode table
        // is consulted only for others.
        if (hero)
            character->body->SetCollisionLayer(kHeroLayer);
        else if (OnCharacterBody(character))
            character->body->SetCollisionLayer(uint32_t(LookupModeTable(kCharacterBodyMode, false)));
    }
    if (hero && camera && BehaviorWorld().IsCameraActive(camera))
        BehaviorWorld().DeactivateCamera(camera, -1.0f);
}

Vec4 CHoldPosition::GetWorldPos(const CEntity* owner) const {
    if (!owner) return {0.0f, 0.0f, 0.0f, 0.0f};
    // Example without rotation: owner placed at (10,0,0), "Pos" (11,0,2), so the local point is
    // (1,0,2); with the owner now at (50,0,0) the result is (51,0,2).
    const Mat44 local = Mat44InverseRigid(OwnerPlacement(*owner));
    const Vec4 point = {position.x, position.y, position.z, 1.0f};
    Vec4 world = MatrixTransformPoint(MatrixTransformPoint(point, local), owner->worldMatrix);
    // The result has w 0, so callers that build a matrix from it write the 1 themselves.
    world.w = 0.0f;
    return world;
}

bool CHoldPositionSet::AreAllFree() const {
    for (const CHoldPosition* place : places)
        if (place && place->occupant) return false;
    return true;
}

CHoldPosition* CHoldPositionSet::FindPlaceByName(const char* placeName) const {
    if (!placeName) return nullptr;
    for (CHoldPosition* place : places)
        if (place && std::strcmp(place->name, placeName) == 0) return place;
    return nullptr;
}

Mat44 CHoldPositionSet::GetGlobalOffsetMatrix(const CHoldOffset* extra) const {
    // Without an owner the inverse is the identity and the offsets apply as written.
    const Mat44 ownerInverse = owner ? Mat44InverseRigid(OwnerPlacement(*owner)) : kMat44Identity;
    Mat44 out = kMat44Identity;
    if (extra && !IsIdentity(*extra))
        out = Mat44Mul(Placement(Vec4AsQuat(extra->rotation), extra->position), ownerInverse);
    if (!IsIdentity(globalOffset))
        out = Mat44Mul(
            out, Mat44Mul(Placement(Vec4AsQuat(globalOffset.rotation), globalOffset.position), ownerInverse));
    return out;
}

bool CHoldPositionSet::Seat(CHoldPosition& place, CEntity* character, int32_t kindIndex, int32_t* reason) {
    ZORVA_ASSERT_MAIN_THREAD();
    bool ours = false;
    for (const CHoldPosition* p : places)
        ours = ours || p == &place;
    if (!ours || !owner) return false;
    if (!place.CanBeUsedBy(character, kindIndex, owner, reason)) return false;
    // Flag 0 marks this as the place the character rides; those it locks get 1 and are passed over
    // by CarryOccupants.
    place.SetOccupant(character, 0);
    place.BeginUse(character);
    character->SetMatrix(LinkFrame(place), true);
    return true;
}

bool CHoldPositionSet::Unseat(CHoldPosition& place, CEntity* character) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!character || place.occupant != character) return false;
    // A place held only through a lock list never had its use begun, so the body's layer and the
    // camera stay untouched for it.
    if (place.inUse) place.EndUse(character, this);
    place.ClearOccupant(character);
    return true;
}

Mat44 CHoldPositionSet::LinkFrame(const CHoldPosition& place) const {
    if (!owner) return kMat44Identity;
    Mat44 frame = owner->worldMatrix;
    const Vec4 at = place.GetWorldPos(owner);
    frame.r[3] = {at.x, at.y, at.z, 1.0f};
    return frame;
}

void CHoldPositionSet::CarryOccupants() {
    ZORVA_ASSERT_MAIN_THREAD();
    for (CHoldPosition* place : places)
        if (place && place->inUse && place->occupant && !place->secondaryLock)
            place->occupant->SetMatrix(LinkFrame(*place), true);
}

CHoldPosition* CHoldPositionSet::ChooseHoldPosition(const Vec4& position, int32_t kindIndex,
                                                    CEntity* character, HoldPlaceFilter filter,
                                                    void* filterContext) const {
    ZORVA_ASSERT_MAIN_THREAD();
    // Into the frame the places' "Pos" are written in: back from where the owner is to its placement.
    Vec4 local = position;
    if (owner) {
        Mat44 back;
        if (!Mat44Inverse(owner->worldMatrix, back)) back = kMat44Identity;
        local = MatrixTransformPoint(MatrixTransformPoint(position, back), OwnerPlacement(*owner));
    }
    // Negative means nothing chosen yet, so the first usable place is taken whatever its score.
    float best = -1.0f;
    CHoldPosition* chosen = nullptr;
    for (CHoldPosition* place : places) {
        if (!place) continue;
        float score = 0.0f;
        if (filter && !filter(*place, &score, filterContext)) continue;
        const float dx = local.x - place->position.x, dy = local.y - place->position.y,
                    dz = local.z - place->position.z;
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        // At preference 0, places 3 and 5 away score 3e-20 and 5e-20, and the farther wins. Added
        // to a preference such as 1.0 the term is lost to float rounding and the places tie.
        // Distances from 1e20 up count as 1.
        const float distanceTerm = d <= 0.0f ? 0.0f : d < 1e20f ? d * 1e-20f : 1.0f;
        score += distanceTerm;
        // Strictly less, so a tie goes to the later place. The score is compared before the use
        // test, which may run a physics query, and an unusable place never raises the best.
        if (best >= 0.0f && score < best) continue;
        if (!place->CanBeUsedBy(character, kindIndex, owner, nullptr)) continue;
        chosen = place;
        best = score;
    }
    return chosen;
}

bool CHoldPositionSeat::LinkAccepts(int32_t category) const {
    return category == 0 || place_.GetStandAnim(category) != nullptr;
}
