/*
 * Answers questions about a character by walking from its running behaviour, its system
 * behaviours, its escort components or its controller. A seat search narrows in stages: the join
 * variants check both characters, BoardableVehicle checks the target's vehicle, and the query
 * variants hand RateSeat and a context of masks to the vehicle's own seat search. The controller
 * questions go through the s_ControllerOf hook and fall back to false or 0 while it is null.
 * Missing pieces along a path end as null, false or 0, so callers need not test for them first.
 */
#include "game/characters/character/queries/character_queries.h"

#include <cmath>

#include "engine/platform/contract.h"
#include "game/characters/character/character.h"
#include "game/characters/character/escort/escort.h"
#include "game/objects/hashes.h"

namespace {

constexpr float kQueryPi = 3.14159265358979f;
constexpr uint64_t kStateInterruptible = 0x8;
constexpr uint64_t kStateFewRequests = 0x10;

// Null behaviours and behaviours without a class description count as no match, so callers pass
// pointers unchecked.
bool BehaviorKindOf(const CBehavior* behavior, uint32_t code) {
    return behavior && behavior->classDesc && behavior->classDesc->IsKindOf(code);
}

}  // namespace

// Must be set before the controller questions can give real answers; it starts null.
const IControllerStates* (*CCharacterQueries::s_ControllerOf)(const CCharacter&) = nullptr;

// Looks one level down only: a sub-behaviour of the sub-behaviour is not searched, unlike in
// CanBeInterrupted, which follows the chain.
CBehavior* CCharacterQueries::FindRunning(const CCharacter& character, uint32_t classCode) {
    CBehavior* running = character.runningBehavior;
    if (!running) return nullptr;
    if (BehaviorKindOf(running->subBehavior, classCode)) return running->subBehavior;
    return BehaviorKindOf(running, classCode) ? running : nullptr;
}

IInVehicleBehavior* CCharacterQueries::GetVehicleHolder(const CCharacter& character) {
    // The cast yields null both when nothing suitable is running and when the behaviour found does
    // not implement the interface.
    return dynamic_cast<IInVehicleBehavior*>(FindRunning(character, MakeClassCode("CHVH")));
}

CVehicleView* CCharacterQueries::GetVehicle(const CCharacter& character) {
    const IInVehicleBehavior* holder = GetVehicleHolder(character);
    return holder ? holder->RecordedVehicle() : nullptr;
}

CBehavior* CCharacterQueries::GetOpenBehavior(const CCharacter& character) {
    return FindRunning(character, MakeClassCode("COPN"));
}

CBehavior* CCharacterQueries::FindInVehicleComponent(const CCharacter& character) {
    const TIdArray<CBehavior>& components = character.systemBehaviors;
    // The code is the outer loop, so class order beats array order: with HVCL at index 0 and NPIN
    // at index 3, the NPIN component is returned. The comparison is on the exact code, so derived
    // classes do not match here as they do in FindRunning.
    for (const uint32_t code : {MakeClassCode("NPIN"), MakeClassCode("HVCL")}) {
        for (uint32_t i = 0; i < components.count; ++i) {
            CBehavior* behavior = components.items[i].object;
            if (behavior && behavior->classDesc && behavior->classDesc->code == code) return behavior;
        }
    }
    return nullptr;
}

bool CCharacterQueries::LinksAdmitPassenger(const CSeatLink* first, const CSeatLink* second) {
    // With the first link free, the second may even be busy, as long as it exists. With the first
    // busy or null, everything rests on the second being present and free.
    if (first && !first->Busy()) return second != nullptr;
    return second && !second->Busy();
}

bool CCharacterQueries::HasFreeVehicleHolder(const CCharacter& character) {
    const IInVehicleBehavior* holder = GetVehicleHolder(character);
    if (!holder || !holder->RecordedVehicle()) return false;
    return LinksAdmitPassenger(holder->FirstLink(), holder->SecondLink());
}

const CSeatLink* CCharacterQueries::FindSeatToJoin(const CCharacter& self, const CCharacter* target,
                                                   const uint32_t* masks) {
    if (!target) return nullptr;
    if (!FindInVehicleComponent(self) || !FindInVehicleComponent(*target)) return nullptr;
    if (!HasFreeVehicleHolder(*target)) return nullptr;
    // The target's vehicle is known to be non-null by now, so a character that sits in none
    // compares as different and goes on to the search.
    if (GetVehicle(*target) == GetVehicle(self)) return nullptr;
    return FindSeatInVehicle(self, target, masks);
}

// Applies the same gates as FindSeatToJoin, in the same order; a rule changed in one has to be
// changed in the other to keep them agreeing.
const CSeatLink* CCharacterQueries::FindSeatToJoinReachable(const CCharacter& self, const CCharacter* target,
                                                            Mat44* placement, const uint32_t* masks) {
    if (!target) return nullptr;
    if (!FindInVehicleComponent(self) || !FindInVehicleComponent(*target)) return nullptr;
    if (!HasFreeVehicleHolder(*target)) return nullptr;
    if (GetVehicle(*target) == GetVehicle(self)) return nullptr;
    return FindSeatInVehicleReachable(self, target, placement, masks);
}

namespace {

// The steps before the seat search that both variants share: the vehicle that may be boarded, or null.
CVehicleView* BoardableVehicle(const CCharacter& self, const CCharacter* target) {
    if (!target) return nullptr;
    CVehicleView* vehicle = CCharacterQueries::GetVehicle(*target);
    if (!vehicle || !vehicle->HoldPositions()) return nullptr;
    // The comparison is strict: a percentage equal to the limit still lets the character board.
    if (vehicle->HasBodyParts() && vehicle->BodyPartsPercent() > vehicle->BoardingLimit()) return nullptr;
    if (vehicle->HasArticulatedParts() && vehicle->ArticulatedPartMoving()) return nullptr;
    // This rule touches only characters of kind ANPC whose properties lack flag 0. For them the
    // escort test is made on the target, not on the one who wants to board.
    if (self.IsKindOf(MakeClassCode("ANPC")) && !CCharacterQueries::HasPropertiesFlag0(self) &&
        !CCharacterQueries::CanFollowersBoard(*target))
        return nullptr;
    return vehicle;
}

CSeatQueryContext ContextFor(const CCharacter& self, const uint32_t* masks) {
    CSeatQueryContext context;
    // A non-null masks must point at two values. Null is not a filter that refuses seats: a mask
    // of 0 matches every category in MatchCategoryBits, so each unguarded seat gains the preferred
    // bonus and the masks no longer tell seats apart.
    context.preferredMask = masks ? masks[0] : 0;
    context.acceptableMask = masks ? masks[1] : 0;
    context.character = &self;
    return context;
}

int32_t CategoryOf(const CCharacter& self) {
    return self.m_Category;
}

}  // namespace

const CSeatLink* CCharacterQueries::FindSeatInVehicle(const CCharacter& self, const CCharacter* target,
                                                      const uint32_t* masks) {
    CVehicleView* vehicle = BoardableVehicle(self, target);
    return vehicle ? QuerySeatPosition(self, vehicle, masks) : nullptr;
}

const CSeatLink* CCharacterQueries::FindSeatInVehicleReachable(const CCharacter& self,
                                                               const CCharacter* target, Mat44* placement,
                                                               const uint32_t* masks) {
    CVehicleView* vehicle = BoardableVehicle(self, target);
    return vehicle ? QuerySeatPositionReachable(self, vehicle, placement, masks) : nullptr;
}

// Works on the vehicle it is given without the BoardableVehicle checks, so a direct caller has to
// decide for itself whether boarding is allowed.
const CSeatLink* CCharacterQueries::QuerySeatPosition(const CCharacter& self, CVehicleView* vehicle,
                                                      const uint32_t* masks) {
    const CHoldPositionSeats* seats = vehicle ? vehicle->HoldPositions() : nullptr;
    if (!seats) return nullptr;
    const CSeatQueryContext context = ContextFor(self, masks);
    // The context is a local passed by address, so it is valid only until this call returns.
    return seats->FindSeat(self.WorldPosition(), CategoryOf(self), self, &RateSeat, &context);
}

// A null placement is allowed and skips the reach step; the seat returned is the same either way.
const CSeatLink* CCharacterQueries::QuerySeatPositionReachable(const CCharacter& self, CVehicleView* vehicle,
                                                               Mat44* placement, const uint32_t* masks) {
    const CHoldPositionSeats* seats = vehicle ? vehicle->HoldPositions() : nullptr;
    if (!seats) return nullptr;
    const CSeatQueryContext context = ContextFor(self, masks);
    const CSeatLink* seat =
        seats->FindStartableSeat(self.WorldPosition(), CategoryOf(self), self, &RateSeat, &context);
    // The seat is the answer whatever the reach says; the reach only fills the caller's placement.
    if (seat && placement) seats->CanReach(*seat, CategoryOf(self), self, 0.0f, *placement);
    return seat;
}

bool CCharacterQueries::MatchCategoryBits(uint32_t required, uint32_t candidate) {
    // Bits from 12 up are dropped from the requirement, and all the remaining ones must be
    // present. Required 0x1003 becomes 0x003: candidate 0x007 matches, candidate 0x001 does not.
    const uint32_t used = required & 0xFFFu;
    return (candidate & used) == used;
}

// The masks only rank seats; a seat that matches neither stays in the search with its score
// unchanged. Guarding by the escort is the one reason for refusal.
bool CCharacterQueries::RateSeat(const CSeatLink& candidate, float& score, const CSeatQueryContext* context) {
    if (!context) return true;
    if (context->character) {
        const CEscortLeader* leader = context->character->m_EscortLeader;
        const CEscortFollowed* followed = context->character->m_EscortFollowed;
        if ((leader && leader->IsFollowerGuarding(&candidate)) ||
            (followed && followed->IsLeaderGuarding(&candidate)))
            return false;
    }
    // Returns at once so the bonuses do not add up: a seat matching both masks gains 100, not 150.
    if (MatchCategoryBits(context->preferredMask, candidate.categoryMask)) {
        score += 100.0f;
        return true;
    }
    if (MatchCategoryBits(context->acceptableMask, candidate.categoryMask)) score += 50.0f;
    return true;
}

// A missing escort component raises no objection; when both are present, both must agree.
bool CCharacterQueries::CanFollowersBoard(const CCharacter& character) {
    const CEscortLeader* leader = character.m_EscortLeader;
    if (leader && !leader->AreFollowersInSameVehicle(character)) return false;
    const CEscortFollowed* followed = character.m_EscortFollowed;
    return !(followed && !followed->AreLeadersInSameVehicle(character));
}

// The behaviour's own block is asked first, and the NPC's serves as the fallback when the
// behaviour has none or its block is unset.
const CPropertiesBlock* CCharacterQueries::FindBehaviorBlockOf(const CCharacter& npc,
                                                               const CBehavior& behavior) {
    const auto* settings = dynamic_cast<const INpcModuleSettings*>(&behavior);
    const CPropertiesBlock* own = settings ? settings->PropertiesBlock() : nullptr;
    if (own && own->state == 1) return own;
    // Off is a decision, not a gap: it ends the lookup here, so the NPC's block cannot switch the
    // properties back on.
    if (own && own->state == 2) return nullptr;
    const auto* npcSettings = dynamic_cast<const INpcModuleSettings*>(&npc);
    const CPropertiesBlock* block = npcSettings ? npcSettings->PropertiesBlock() : nullptr;
    return block && block->state == 1 ? block : nullptr;
}

const CPropertiesBlock* CCharacterQueries::FindBehaviorBlock(const CCharacter& character) {
    // Only the running behaviour itself is tested for NPCB, not its sub-behaviour; otherwise the
    // character's own block is used if it is defined.
    if (BehaviorKindOf(character.runningBehavior, MakeClassCode("NPCB")))
        return FindBehaviorBlockOf(character, *character.runningBehavior);
    const auto* settings = dynamic_cast<const INpcModuleSettings*>(&character);
    const CPropertiesBlock* block = settings ? settings->PropertiesBlock() : nullptr;
    return block && block->state == 1 ? block : nullptr;
}

bool CCharacterQueries::HasPropertiesFlag0(const CCharacter& character) {
    const CPropertiesBlock* block = FindBehaviorBlock(character);
    return block && (block->m_Flags & 1u);
}

namespace {

// Folds three cases into one null: no hook, no controller records for this character, and no
// current state.
const CControllerStateRecord* StateOf(const CCharacter& character) {
    const IControllerStates* states =
        CCharacterQueries::s_ControllerOf ? CCharacterQueries::s_ControllerOf(character) : nullptr;
    return states ? states->CurrentState() : nullptr;
}

}  // namespace

bool CCharacterQueries::IsControllerState3(const CCharacter& character) {
    const CControllerStateRecord* state = StateOf(character);
    return state && state->id == 3;
}

float CCharacterQueries::GetControllerStateValue(const CCharacter& character) {
    const CControllerStateRecord* state = StateOf(character);
    // Ids 3 and 7 are the ones whose value is reported; 0 may therefore mean another state or a
    // stored value of 0.
    return state && (state->id == 7 || state->id == 3) ? state->value : 0.0f;
}

// State 3 stores its length directly, while state 7 has it measured from its segment.
float CCharacterQueries::GetControllerStateLength(const CCharacter& character) {
    const CControllerStateRecord* state = StateOf(character);
    if (!state) return 0.0f;
    if (state->id == 3) return state->value;
    if (state->id != 7) return 0.0f;
    const Vec4& a = state->segmentStart;
    const Vec4& b = state->segmentEnd;
    const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z, dw = b.w - a.w;
    // The w difference counts too, so the result is a plain spatial distance only when both ends
    // have the same w. From (0,0,0,0) to (3,4,0,0) it is 5.
    return std::sqrt(dx * dx + dy * dy + dz * dz + dw * dw);
}

float CCharacterQueries::GroundAngleFromCosine(float cosine) {
    // The bounds are handled before acos, which gives NaN outside -1 to 1; a cosine rounded
    // slightly above 1 thus still yields 0.
    if (cosine >= 1.0f) return 0.0f;
    if (cosine <= -1.0f) return kQueryPi;
    // A NaN cosine is no angle: flat ground.
    return std::isnan(cosine) ? 0.0f : std::acos(cosine);
}

float CCharacterQueries::GetControllerGroundAngle(const CCharacter& character) {
    const IControllerStates* states = s_ControllerOf ? s_ControllerOf(character) : nullptr;
    // No controller reads the same as flat ground, so 0 does not prove that there is ground below.
    return states ? GroundAngleFromCosine(states->GroundCosine()) : 0.0f;
}

bool CanBeInterrupted(const CBehavior& behavior, int32_t requestKind) {
    ZORVA_ASSERT_MAIN_THREAD();
    // The innermost character sub-behaviour decides alone; the flags of the behaviours above it
    // are not consulted.
    if (BehaviorKindOf(behavior.subBehavior, CCharacterBehavior::s_ClassDesc.code))
        return CanBeInterrupted(*behavior.subBehavior, requestKind);
    if (!behavior.CurrentStateHasFlags(kStateInterruptible)) return false;
    // With flags 0x8 alone every kind passes. With 0x18, kind 27 passes and kind 5 is refused.
    // With 0x10 alone the previous test has already refused.
    if (!behavior.CurrentStateHasFlags(kStateFewRequests)) return true;
    return requestKind == 0 || requestKind == 27;
}
