// Link actions: what decides whether a character may perform an action at a link point of another entity
// (a vehicle's seat, a door): the link's conditions on the character's kind, the linked body's constraints,
// speed and tilt; the link point and animation entry the state of the linked door chooses; the zone test of
// a point; and the hero's aiming shut down and restarted around a link.
//
// Threads: main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/platform/math/mathlib.h"
#include "game/objects/weak_ref.h"

class CEntity;
class CHeroActionOffer;
class CPhysDoor;
class CResourceBank;
class oxPhysController;
class oxXMBNode;

// The failure codes the checks write; the caller keeps the last one.
enum ELinkFailure : int32_t {
    kLinkTooFast = 4,
    kLinkTilted = 5,
    kLinkKindRefused = 6,
    kLinkConstraints = 7,
    kLinkNoGround = 8,
};

// One link object's conditions.
class CLinkCondition {
  public:
    // "AllowedFor", "RequiredIntactConstraints", "RequiredBrokenConstraints", "GlassToCheck", "MaximumSpeed"
    // (km/h, stored in m/s) and "MaxAngleWithY" (degrees, stored in radians).
    static void Read(CLinkCondition& condition, CResourceBank* bank, const oxXMBNode& node);
    // Whether the kind may use the link with the linked body (null: the kind test only); every failure
    // writes its code and a later one overwrites an earlier; the tilt ends the tests.
    static bool Check(const CLinkCondition& condition, int32_t kindIndex, oxPhysController* controller,
                      int32_t* code, bool testSpeed);

    uint32_t AllowedFor = 0;
    std::vector<uint64_t> requiredIntact;
    std::vector<uint64_t> requiredBroken;
    std::vector<uint64_t> glassToCheck;  // kept for the link's users
    float MaximumSpeed = -1.0f * 0.2777778f;
    float MaxAngleWithY = 180.0f * 0.017453292f;
};

// A link point: the placement animation (-1, -1 for none), the track used without an animation list, the
// word that marks it defined, the track's time scale and the zone it is reached from.
struct CLinkPointDef {
    int32_t animation[2] = {-1, -1};
    const void* track = nullptr;
    uint32_t defined = 0;
    float timeScale = 1.0f;
    int32_t zone = 0;
    bool IsDefined() const { return defined != 0 || animation[0] != -1 || animation[1] != -1; }
};

// The points A to D and the entries E0 to E3 of one character kind (the record's key) or of the set.
struct CLinkPoints {
    uint64_t key = 0;
    CLinkPointDef points[4];
    int32_t entries[4] = {0, 1, 2, 3};
};

// A link set: the linked door (by its index in the vehicle's doors), the mode of the door logic, the
// defaults and the per-kind records.
struct CLinkSet {
    int32_t doorIndex = -1;
    int32_t linkMode = 0;  // 0: no door logic; 1: door logic with the closed-and-enabled case
    CLinkPoints defaults;
    std::vector<CLinkPoints> kinds;
};

// The link a character is using: its user, camera and target flags.
struct CLinkUse {
    ~CLinkUse() { user.Reset(); }
    CWeakRef user;
    CEntity* camera = nullptr;
    bool hasTarget = false;
    uint32_t targetFlags = 0;
};

// The link object of a link action record: the vehicle's or door's own link, with its own read, release
// and term, and the seat or place it leads to (FindByTarget's key).
class ILinkObject {
  public:
    virtual ~ILinkObject() = default;
    virtual void Read(CResourceBank* bank, const oxXMBNode& node) = 0;
    virtual void Release() = 0;
    virtual void Term() = 0;
    virtual const void* Target() const = 0;
    // The conditions of this link on its user (null: the link has none and refuses no one).
    virtual const CLinkCondition* Condition() const { return nullptr; }
};
// Makes a fresh link object of the owner's link class (null: none could be made).
using LinkObjectMaker = std::unique_ptr<ILinkObject> (*)();

// One link action: the hero action that offers it and the link it performs.
struct CLinkActionRecord {
    CHeroActionOffer* action = nullptr;  // made by the hero side in the bank's arena; null when none could be
    std::unique_ptr<ILinkObject> link;
};

// An entity's link actions, read from an array of elements with an "Action" and a "Link" each.
class CLinkActionSet {
  public:
    // The most records one set takes: a larger array in the data is refused (logged), the set left empty.
    static constexpr int32_t kMaxRecords = 64;

    CLinkActionSet() = default;
    CLinkActionSet(const CLinkActionSet&) = delete;
    CLinkActionSet& operator=(const CLinkActionSet&) = delete;
    ~CLinkActionSet() { Release(); }

    // `count` records, each with a link object of `makeLink` and no action yet; false (logged, the set
    // empty) for a count below 0 or above kMaxRecords, or without a link maker.
    bool Construct(int32_t count, LinkObjectMaker makeLink);
    // One record per element of the array `node`: its "Action" read by the hero side's action maker, its
    // "Link" by the link object's own read. A node that is no array gives an empty set.
    bool Read(CResourceBank* bank, CEntity* owner, const oxXMBNode& node, LinkObjectMaker makeLink);
    // From the last record to the first: the action unresolved, then the link's term.
    void Term();
    // From the last record to the first: the action cleared and destroyed, the link released; then the set
    // is emptied.
    void Release();
    // The first record whose link leads to `target`; null when none does.
    CLinkActionRecord* FindByTarget(const void* target);
    int32_t Count() const { return static_cast<int32_t>(records_.size()); }
    CLinkActionRecord& operator[](int32_t i) { return records_[static_cast<size_t>(i)]; }

  private:
    std::vector<CLinkActionRecord> records_;
};

// What a link's own target (a seat, a door side) says of a character before the action may start.
class ILinkTarget {
  public:
    virtual ~ILinkTarget() = default;
    virtual bool Accepts(CEntity* character) const = 0;
};

// The pose evaluation's link-point record: two matrices, identity until the mix writes them, and one word.
struct CLinkPoint {
    Mat44 matrices[2] = {kMat44Identity, kMat44Identity};
    uint32_t word = 0;
};

// A seat as the two-occupant tests see it: who holds it, whether it is held through another seat, the
// vehicle's own test of a category at its link, the conditions of the link that leads into it and its own
// link actions (each leading to another seat, found by that seat's key).
class ILinkSeat {
  public:
    virtual ~ILinkSeat() = default;
    virtual CEntity* Occupant() const = 0;
    virtual bool IsLocked() const = 0;
    virtual bool LinkAccepts(int32_t category) const = 0;
    virtual const CLinkCondition* Condition() const = 0;  // null: none, nobody is refused
    virtual CLinkActionSet* Actions() const = 0;          // null: the seat leads nowhere
    virtual const void* Key() const = 0;                  // what a link leading here names as its target
};

// The hero action that offers an exchange of seats: its own test for the hero, and its update with the
// occupant the hero would change places with.
class ILinkHeroAction {
  public:
    virtual ~ILinkHeroAction() = default;
    virtual bool Test(CEntity* hero) = 0;
    virtual void Update(CEntity* other) = 0;
};

// A link as the start checks see it: its condition, its link set, the linked vehicle's doors (null: no
// vehicle) and the linked entity's world frame, which the link points are given in.
struct CLinkRef {
    const CLinkCondition* condition = nullptr;
    const CLinkSet* set = nullptr;
    const std::vector<CPhysDoor*>* doors = nullptr;
    Mat44 frame = kMat44Identity;
};

// What a character's animation answers the link placement. The character animation installs what it
// offers; a member left null answers no (no key, no animation list, nothing evaluated).
struct CLinkAnimationHooks {
    // The character's key among a link set's per-kind records (0: the set's defaults).
    uint64_t (*linkKey)(CEntity* character) = nullptr;
    // Whether the character has an animation list and a player.
    bool (*hasAnimationList)(CEntity* character) = nullptr;
    // The locator "$Position" (the bone's name hash; 0: the list's position command) of the animation
    // "$Main" mixed at `time`; false when it could not be evaluated.
    bool (*locator)(CEntity* character, const int32_t animation[2], uint64_t bone, float time,
                    Mat44& out) = nullptr;
    // The animation entry applied to the character's list: the frame it places the character by.
    bool (*applyEntry)(CEntity* character, int32_t entry, Mat44& out) = nullptr;
    // A transform track evaluated at `time`.
    bool (*track)(const void* track, float time, Mat44& out) = nullptr;
};

namespace CLinkAction {
// The character animation's answers; set at start-up.
extern CLinkAnimationHooks s_Animation;
// Whether the link may start for the character: the linked entity's conditions, then the link target's own
// test, then the reach at its link point (the out matrix, when given, gets the place there). Starts nothing.
bool Start(const CLinkRef& link, int32_t kindIndex, CEntity* character, bool placementRequest,
           const ILinkTarget* target, CEntity* linked, int32_t* code, bool testSpeed, Mat44* out = nullptr);
// Whether the character finds ground and room where the link places it: only a walking character (a
// character controller) is placed, by the link point's animation at time 1.0 for a placement request
// without a target or at time 0 for an unrequested one; any other case passes. No ground or no room:
// code 8.
bool CheckReach(const CLinkRef& link, int32_t kindIndex, CEntity* character, const ILinkTarget* target,
                CEntity* linked, int32_t* code, Mat44* out, bool placementRequest);
// The world frame at which the character must stand to perform the link at `time`; false when the link
// set has no record of the character's key or the character has no animation list.
bool CanReach(CEntity* character, const CLinkRef& link, Mat44& out, float time);
// Multiplies into `out` where the link point's animation (or, without one or an animation list, its
// track at its time scale) places the character at `time`; `bone` names the locator (null: the list's
// position command).
void PlaceByAnimation(Mat44& out, CEntity* character, const CLinkPointDef& point, const char* bone,
                      float time);
// Ground beneath the frame (a ray from one metre above it, ten long) and, for a character, room for it
// there (the physics world's overlap query). `first` is the link's target: without one the queries also
// see what only the hero's queries see (flag 0x10000).
bool ProbeGround(const void* first, CEntity* character, const Mat44& frame);
// Whether the local position lies in the point's zone.
bool IsInZone(int32_t zone, float x, float y);
// The link point that applies now: the kind's record (a key without a record: null) or the defaults, chosen
// by the linked door of `doors` (null: no vehicle).
const CLinkPointDef* SelectPoint(const CLinkSet& set, uint64_t key, const std::vector<CPhysDoor*>* doors);
// The animation entry by the same tests; -1 for a key without a record.
int32_t SelectAnims(const CLinkSet& set, uint64_t key, const std::vector<CPhysDoor*>* doors);
// The linked entity's pure-dynamic controller (or none) against the condition.
bool CheckConditions(CEntity* linked, const CLinkCondition& condition, int32_t kindIndex, int32_t* code,
                     bool testSpeed);
// Points the link's user at the character, takes its body out of the characters' layer and tells the
// hero ("ShutDownUserAiming 0.500") when it is him.
void ShutDownUserAiming(CLinkUse& link, CEntity* character);
// Clears the user, gives the body its layer back (21 the hero, 5 another character) and tells the hero.
void RestartUserAiming(CLinkUse& link, CEntity* character);
// The hero entity (null: none); set at start-up.
extern CEntity* (*s_Hero)();
// A character's category, its kind index in the link checks (null: the hero 0, any other character 1).
extern int32_t (*s_Category)(CEntity* character);
int32_t CategoryOf(CEntity* character);
// Whether the character at `seat` and the occupant of `target` may change places, each through the link
// into the other's seat: the character holds the unlocked seat, the vehicle's link test and the seat's
// link conditions (speed tested, with `vehicle`'s pure-dynamic body) pass for its category; the target's
// occupant passes the target link's conditions on `vehicle` and the conditions of the target's action
// that leads to `actingKey`. A missing target, occupant, vehicle or such action refuses.
bool TestForActionSet(CEntity* character, const ILinkSeat& seat, const ILinkSeat* target,
                      const void* actingKey, CEntity* vehicle, int32_t* code = nullptr);
// The hero's offer to change places with the occupant of `target`: the hero holds the unlocked seat, the
// target is held, the action's own test and TestForActionSet pass; then the action is updated with that
// occupant.
bool TestHeroAction(ILinkHeroAction& action, const ILinkSeat& seat, const ILinkSeat* target, CEntity* vehicle,
                    int32_t* code = nullptr);
}  // namespace CLinkAction
