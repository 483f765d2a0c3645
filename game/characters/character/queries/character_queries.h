// The small questions the vehicle code, the hero and the NPCs ask of a character: in which vehicle it sits,
// whether another character may board that vehicle and on which seat, which "Properties" block of the NPC
// module settings is in force, whether its running behaviour may give way, and what its character
// controller is doing. They read what other code owns (the running behaviour and its sub-behaviour, the
// vehicle's seats, the escort components, the controller) and change nothing; the reachable seat search
// may fill a placement matrix for the caller. Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

class CBehavior;
class CCharacter;
class CCharacterBehavior;
class CEntity;
class CEscortFollowed;
class CEscortLeader;
class CVehicleView;

// A seat link of a vehicle: bit value 4 of its flag word marks it busy; bits 0 to 11 of its category mask
// say who may take it.
struct CSeatLink {
    static constexpr uint32_t kBusy = 0x4;
    uint32_t flags = 0;
    uint32_t categoryMask = 0;
    bool Busy() const { return (flags & kBusy) != 0; }
};

// What a seat search hands its rating callback: the caller's two masks and the querying character.
struct CSeatQueryContext {
    uint32_t preferredMask = 0;
    uint32_t acceptableMask = 0;
    const CCharacter* character = nullptr;
};
using SeatRating = bool (*)(const CSeatLink& candidate, float& score, const CSeatQueryContext* context);

// A vehicle's seats. Every candidate is offered to the callback with a running score from 0; a false answer
// drops it; the highest score wins, the later candidate on equal scores. The startable search also asks
// that the link action could start for each kept candidate.
class CHoldPositionSeats {
  public:
    virtual ~CHoldPositionSeats() = default;
    virtual const CSeatLink* FindSeat(const Vec4& position, int32_t kindIndex, const CCharacter& character,
                                      SeatRating rate, const CSeatQueryContext* context) const = 0;
    virtual const CSeatLink* FindStartableSeat(const Vec4& position, int32_t kindIndex,
                                               const CCharacter& character, SeatRating rate,
                                               const CSeatQueryContext* context) const = 0;
    // Whether the character could reach the seat, the placement written (the reachable searches' last step).
    virtual bool CanReach(const CSeatLink& seat, int32_t kindIndex, const CCharacter& character, float time,
                          Mat44& placement) const = 0;
};

// The in-vehicle behaviours ("CHVH" family: "NPIN" for NPCs, "HVCL" for the hero): the vehicle recorded and
// the two seat links of it.
class IInVehicleBehavior {
  public:
    virtual ~IInVehicleBehavior() = default;
    virtual CVehicleView* RecordedVehicle() const = 0;
    virtual const CSeatLink* FirstLink() const = 0;
    virtual const CSeatLink* SecondLink() const = 0;
};

// A "Properties" block of the NPC module settings: 0 unset, 1 defined, 2 off; its flag word.
struct CPropertiesBlock {
    int32_t state = 0;
    uint32_t m_Flags = 0;
};
// What holds module settings (an NPC and its NPC behaviours): its "Properties" block.
class INpcModuleSettings {
  public:
    virtual ~INpcModuleSettings() = default;
    virtual const CPropertiesBlock* PropertiesBlock() const = 0;
};

// The character controller's records as the queries read them.
struct CControllerStateRecord {
    int32_t id = 0;
    float value = 0.0f;
    Vec4 segmentStart = {0, 0, 0, 0};
    Vec4 segmentEnd = {0, 0, 0, 0};
};
class IControllerStates {
  public:
    virtual ~IControllerStates() = default;
    virtual const CControllerStateRecord* CurrentState() const = 0;
    virtual float GroundCosine() const = 0;
};

struct CCharacterQueries {
    // A character's escort components are its "CompLeader" and "CompFollowed"; its seat kind index is its
    // "ChrCategory".
    // The character controller's records (null: not a character controller with them).
    static const IControllerStates* (*s_ControllerOf)(const CCharacter& character);

    // The running behaviour's sub-behaviour of the code, else the running behaviour of it, else null.
    static CBehavior* FindRunning(const CCharacter& character, uint32_t classCode);
    static IInVehicleBehavior* GetVehicleHolder(const CCharacter& character);
    static CVehicleView* GetVehicle(const CCharacter& character);
    static CBehavior* GetOpenBehavior(const CCharacter& character);
    // The system behaviour of class exactly "NPIN", else exactly "HVCL", else null.
    static CBehavior* FindInVehicleComponent(const CCharacter& character);
    // The character sits in a vehicle whose holder links admit a further passenger.
    static bool HasFreeVehicleHolder(const CCharacter& character);
    // The links' rule alone: a free first link needs a second link, else the second link must be free.
    static bool LinksAdmitPassenger(const CSeatLink* first, const CSeatLink* second);

    // `masks`: the preferred and the acceptable mask (null: both 0).
    static const CSeatLink* FindSeatToJoin(const CCharacter& self, const CCharacter* target,
                                           const uint32_t* masks);
    static const CSeatLink* FindSeatInVehicle(const CCharacter& self, const CCharacter* target,
                                              const uint32_t* masks);
    static const CSeatLink* QuerySeatPosition(const CCharacter& self, CVehicleView* vehicle,
                                              const uint32_t* masks);
    static const CSeatLink* FindSeatToJoinReachable(const CCharacter& self, const CCharacter* target,
                                                    Mat44* placement, const uint32_t* masks);
    static const CSeatLink* FindSeatInVehicleReachable(const CCharacter& self, const CCharacter* target,
                                                       Mat44* placement, const uint32_t* masks);
    static const CSeatLink* QuerySeatPositionReachable(const CCharacter& self, CVehicleView* vehicle,
                                                       Mat44* placement, const uint32_t* masks);
    static bool RateSeat(const CSeatLink& candidate, float& score, const CSeatQueryContext* context);
    static bool MatchCategoryBits(uint32_t required, uint32_t candidate);
    static bool CanFollowersBoard(const CCharacter& character);
    static bool HasPropertiesFlag0(const CCharacter& character);
    static const CPropertiesBlock* FindBehaviorBlock(const CCharacter& character);
    static const CPropertiesBlock* FindBehaviorBlockOf(const CCharacter& npc, const CBehavior& behavior);

    static bool IsControllerState3(const CCharacter& character);
    static float GetControllerStateValue(const CCharacter& character);
    static float GetControllerStateLength(const CCharacter& character);
    static float GetControllerGroundAngle(const CCharacter& character);
    // The angle of a ground cosine: 0 from 1 up, pi from -1 down.
    static float GroundAngleFromCosine(float cosine);
};

// Whether the character behaviour may give way to a start request of the kind: a running character
// sub-behaviour answers; else its current state needs flag 0x8, and with flag 0x10 only kinds 0 and 27 pass.
bool CanBeInterrupted(const CBehavior& behavior, int32_t requestKind);
