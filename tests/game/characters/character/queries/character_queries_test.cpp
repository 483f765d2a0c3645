// The character queries on hand-made characters: in-vehicle behaviours that record a vehicle and two seat
// links, a vehicle whose seats are offered to the rating callback, escort mates that guard a seat, NPC
// module blocks, behaviour states with their interruption flags, and the controller's ground cosine.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/characters/character/character.h"
#include "game/characters/character/escort/escort.h"
#include "game/characters/character/queries/character_queries.h"
#include "game/objects/hashes.h"

namespace character_queries_test {
namespace {

using Q = CCharacterQueries;

// Returned by value, so a test keeps the result in a local that must outlive each behaviour whose
// classDesc points at it. Without a second argument the parent is the base behaviour's own
// descriptor; passing another one builds a chain, as NPIX under NPIN under CHVH does further down.
CBehaviorClassDesc ClassOf(const char* code, CBehaviorClassDesc* parent = &CCharacterBehavior::s_ClassDesc) {
    CBehaviorClassDesc desc;
    desc.code = MakeClassCode(code);
    desc.parent = parent;
    return desc;
}

// Stands both for a running behaviour and for a system component. A null vehicle or link means
// that none is recorded, which is how each instance starts.
class InVehicle : public CCharacterBehavior, public IInVehicleBehavior {
  public:
    CVehicleView* RecordedVehicle() const override { return vehicle; }
    const CSeatLink* FirstLink() const override { return first; }
    const CSeatLink* SecondLink() const override { return second; }
    CVehicleView* vehicle = nullptr;
    const CSeatLink* first = nullptr;
    const CSeatLink* second = nullptr;
};

// Offers its seats in order; the highest score wins, the later one on a tie.
class Seats : public CHoldPositionSeats {
  public:
    // The position, the number and the character are ignored: only the callback decides. A seat it
    // answers false for is skipped, whatever score it wrote. The result points into the seats
    // vector, or is null when nothing was accepted.
    const CSeatLink* FindSeat(const Vec4&, int32_t, const CCharacter&, SeatRating rate,
                              const CSeatQueryContext* context) const override {
        const CSeatLink* best = nullptr;
        // Lies below the lowest score the rating gives, so a seat rated 0 can still be chosen.
        float bestScore = -1.0f;
        for (const CSeatLink& seat : seats) {
            // Starts afresh for each seat, because the rating may leave the score untouched:
            // without a context each accepted seat stays at 0 and the last one is returned.
            float score = 0.0f;
            if (!rate(seat, score, context)) continue;
            if (score >= bestScore) best = &seat, bestScore = score;
        }
        return best;
    }
    // Gives the same answer as FindSeat, so a test can expect the same seat from either search.
    const CSeatLink* FindStartableSeat(const Vec4& p, int32_t k, const CCharacter& c, SeatRating rate,
                                       const CSeatQueryContext* context) const override {
        return FindSeat(p, k, c, rate, context);
    }
    // Writes a recognisable placement yet answers false. A caller that returns the seat together
    // with 7 in the placement has therefore made this call and not let its answer drop the seat.
    bool CanReach(const CSeatLink&, int32_t, const CCharacter&, float, Mat44& placement) const override {
        placement.r[3] = {7, 7, 7, 1};
        return false;
    }
    // Tests compare results by address, so the vector must not grow or be reassigned between
    // taking a seat's address and checking against it.
    std::vector<CSeatLink> seats;
};

// With its defaults it lets a passenger in: 10 percent against a limit of 50, no part moving, and
// seats present. Both Has... answers are true, so the percentage and the moving part really are
// looked at, and a test changes one field to make one check fail.
class Vehicle : public CVehicleView {
  public:
    CEntity* VehicleEntity() override { return nullptr; }
    CEntity* Driver() const override { return nullptr; }
    Vec4 Velocity() const override { return {0, 0, 0, 0}; }
    const CHoldPositionSeats* HoldPositions() const override { return hasSeats ? &seats : nullptr; }
    bool HasBodyParts() const override { return true; }
    float BodyPartsPercent() const override { return percent; }
    float BoardingLimit() const override { return 50.0f; }
    bool HasArticulatedParts() const override { return true; }
    bool ArticulatedPartMoving() const override { return moving; }
    Seats seats;
    bool hasSeats = true;
    float percent = 10.0f;
    bool moving = false;
};

TEST(CharacterQueries, HolderLinksAdmitAPassengerByTheirBusyBits) {
    const CSeatLink freeLink, busy{CSeatLink::kBusy, 0};
    // The rows fit one rule: there must be a second link, and at least one of the two must be
    // free. A free first link alone is refused, while a missing first link does no harm when the
    // second is free.
    const struct {
        const CSeatLink *first, *second;
        bool admits;
    } cases[] = {{&freeLink, nullptr, false}, {&freeLink, &busy, true}, {&busy, &freeLink, true},
                 {nullptr, nullptr, false},   {&busy, &busy, false},    {nullptr, &freeLink, true}};
    for (const auto& c : cases)
        EXPECT_EQ(Q::LinksAdmitPassenger(c.first, c.second), c.admits);
}

TEST(CharacterQueries, TheSubBehavioursVehicleAnswersBeforeTheRunningBehavioursOwn) {
    CBehaviorClassDesc hold = ClassOf("CHVH");
    Vehicle outerVehicle, innerVehicle;
    InVehicle outer, inner;
    // Both share one class, so only their place, running or sub-behaviour, can decide which
    // vehicle is answered.
    outer.classDesc = inner.classDesc = &hold;
    outer.vehicle = &outerVehicle;
    inner.vehicle = &innerVehicle;
    CCharacter character;
    EXPECT_EQ(Q::GetVehicle(character), nullptr) << "no running behaviour";
    character.runningBehavior = &outer;
    EXPECT_EQ(Q::GetVehicle(character), &outerVehicle);
    outer.subBehavior = &inner;
    EXPECT_EQ(Q::GetVehicle(character), &innerVehicle);
    CSeatLink freeLink;
    // The links are set on the inner behaviour only. The outer one keeps two null links, which
    // admit nobody, so the true answer below has to come from the sub-behaviour.
    inner.first = &freeLink;
    EXPECT_FALSE(Q::HasFreeVehicleHolder(character)) << "a free first link and no second";
    inner.second = &freeLink;
    EXPECT_TRUE(Q::HasFreeVehicleHolder(character));
    // Detached before the locals are destroyed, so the character's destructor meets no behaviour
    // that lives on the stack.
    character.runningBehavior = nullptr;
}

// Preferred bits 0 and 3: a seat with 0, 3 and 5 gets 100; one with bit 0 only the acceptable mask's 50;
// bits 12 to 31 of a mask count for nothing.
TEST(CharacterQueries, RateSeatScoresThePreferredMaskThenTheAcceptableOne) {
    CCharacter self;
    // A mask matches when the seat has each of its counted bits. For example 0x29 & 0x9 is 0x9,
    // giving 100; 0x1 & 0x9 is only 0x1, so the acceptable mask 0x1 is tried and gives 50. An
    // empty mask matches any seat: {0, 0, 0} scores 100, and acceptable 0 gives 50 in the last
    // row.
    const struct {
        uint32_t preferred, acceptable, seat;
        float score;
    } cases[] = {
        {0x9, 0x1, 0x29, 100},       {0x9, 0x1, 0x1, 50},
        {0x9, 0x2, 0x1, 0},          {0x9 | 0xFFFFF000u, 0x1, 0x9, 100},
        {0x9, 0x1, 0xFFFFF001u, 50}, {0, 0, 0, 100},
        {0x9, 0, 0x8, 50},
    };
    for (const auto& c : cases) {
        const CSeatQueryContext context{c.preferred, c.acceptable, &self};
        float score = 0.0f;
        // The answer is true even in the row that scores 0: a seat that matches neither mask is
        // rated low, not dropped.
        EXPECT_TRUE(Q::RateSeat({0, c.seat}, score, &context));
        EXPECT_EQ(score, c.score) << std::hex << c.preferred << " " << c.acceptable << " " << c.seat;
    }
    // 3 is a score the masks cannot give, so finding it again shows that nothing was written.
    float score = 3.0f;
    EXPECT_TRUE(Q::RateSeat({0, 0}, score, nullptr)) << "no context: kept as it is";
    EXPECT_EQ(score, 3.0f);
    EXPECT_TRUE(Q::MatchCategoryBits(0, 0));
    // 0x800 is bit 11, the highest that still counts, and 0x7FF holds bits 0 to 10, so the two
    // have no bit in common.
    EXPECT_FALSE(Q::MatchCategoryBits(0x800, 0x7FF));
}

// A seat one of the character's escort followers guards is never offered, and the search then takes another.
TEST(CharacterQueries, ASeatAnEscortFollowerGuardsIsDropped) {
    // A static keeps its contents from one run of the test to the next, so it is set back to a
    // default leader before use.
    static CEscortLeader leader;
    leader = CEscortLeader{};
    CEntityClassDesc npcClass;
    npcClass.code = MakeClassCode("ANPC");
    CBehaviorClassDesc guard = ClassOf("NPGE");
    CCharacter follower;
    follower.classDesc = &npcClass;
    CCharacterBehavior guarding;
    guarding.classDesc = &guard;
    follower.runningBehavior = &guarding;
    leader.AddFollower(&follower);
    Seats seats;
    seats.seats = {{0, 0x1}, {0, 0x1}};
    // Static because the hook below is a lambda without captures, which cannot reach an ordinary
    // local. It is assigned in a separate statement because a static's initializer runs only once,
    // while the seat's address may differ on each run.
    static const void* guarded = nullptr;
    guarded = &seats.seats[1];
    EscortHooks().guardedObject = [](const CEntity&, uint32_t code) {
        return code == MakeClassCode("NPGE") ? guarded : nullptr;
    };
    CCharacter self;
    self.m_EscortLeader = &leader;
    // Both seats hold bit 0 and would score 100, so the choice between them depends only on the
    // guard and the tie rule.
    const CSeatQueryContext context{0x1, 0, &self};
    float score = 0.0f;
    EXPECT_FALSE(Q::RateSeat(seats.seats[1], score, &context));
    EXPECT_EQ(seats.FindSeat({}, 0, self, &Q::RateSeat, &context), &seats.seats[0])
        << "the later seat would win a tie if it were offered";
    // The hook still names the second seat. Only the follower's behaviour class has changed, so
    // that class decides whether the guard counts.
    guarding.classDesc = nullptr;  // no longer guarding
    EXPECT_EQ(seats.FindSeat({}, 0, self, &Q::RateSeat, &context), &seats.seats[1]);
    self.m_EscortLeader = nullptr;
    // The hooks are shared by the whole program; left in place, this one would go on answering in
    // later tests.
    EscortHooks() = CEscortHooks{};
    follower.runningBehavior = nullptr;
}

// Joining a character in a vehicle: both need an in-vehicle component; the target's holder must admit a
// passenger; the same vehicle gives nothing; a vehicle damaged past its limit or still moving a part takes
// no one (its limit itself still admits).
TEST(CharacterQueries, SeatsToJoinFollowTheChecksInOrder) {
    // NPIN is derived from CHVH and NPIX from NPIN, so the last checks can tell an exact class
    // match from a match through a parent.
    CBehaviorClassDesc hold = ClassOf("CHVH");
    CBehaviorClassDesc npin = ClassOf("NPIN", &hold);
    CBehaviorClassDesc npinChild = ClassOf("NPIX", &npin);
    Vehicle vehicle;
    vehicle.seats.seats = {{0, 0x1}, {0, 0x2}};
    InVehicle targetHolder, targetComponent, selfComponent;
    targetHolder.classDesc = &hold;
    targetHolder.vehicle = &vehicle;
    CSeatLink freeLink;
    targetHolder.first = &freeLink;
    // One free link serves as both, which is enough for the holder to admit a passenger.
    targetHolder.second = &freeLink;
    targetComponent.classDesc = selfComponent.classDesc = &npin;
    // The slot arrays live on the stack and the characters are given only a pointer and a count,
    // so the arrays are declared before the characters and outlive them.
    TIdSlot<CBehavior> targetSlots[1], selfSlots[1];
    targetSlots[0].object = &targetComponent;
    selfSlots[0].object = &selfComponent;
    CCharacter self, target;
    target.runningBehavior = &targetHolder;
    target.systemBehaviors = {targetSlots, 1};
    // Seat 0x2 matches the preferred mask and scores 100; seat 0x1 gets only 50, through the empty
    // acceptable mask.
    const uint32_t masks[2] = {0x2, 0};
    EXPECT_EQ(Q::FindSeatToJoin(self, &target, masks), nullptr) << "self has no in-vehicle component";
    self.systemBehaviors = {selfSlots, 1};
    EXPECT_EQ(Q::FindInVehicleComponent(self), &selfComponent);
    EXPECT_EQ(Q::FindSeatToJoin(self, &target, masks), &vehicle.seats.seats[1]) << "the preferred seat";
    EXPECT_EQ(Q::FindSeatToJoin(self, nullptr, masks), nullptr);

    // Each row after the first spoils a single condition, so a null result can be traced to that
    // check. The limit is 50: exactly 50.0 still admits, 50.5 does not.
    const struct {
        const char* what;
        float percent;
        bool moving, hasSeats;
        bool found;
    } cases[] = {{"at its limit", 50.0f, false, true, true},
                 {"past its limit", 50.5f, false, true, false},
                 {"a part moving", 10.0f, true, true, false},
                 {"no seats", 10.0f, false, false, false}};
    for (const auto& c : cases) {
        vehicle.percent = c.percent;
        vehicle.moving = c.moving;
        vehicle.hasSeats = c.hasSeats;
        EXPECT_EQ(Q::FindSeatToJoin(self, &target, masks) != nullptr, c.found) << c.what;
    }
    // The loop's last row leaves the vehicle without seats, so its admitting values are put back
    // for the checks that follow.
    vehicle.percent = 10.0f, vehicle.moving = false, vehicle.hasSeats = true;

    // The reachable search fills the placement and answers the seat whatever the reach says.
    Mat44 placement = kMat44Identity;
    EXPECT_EQ(Q::FindSeatToJoinReachable(self, &target, &placement, masks), &vehicle.seats.seats[1]);
    EXPECT_EQ(placement.r[3].x, 7.0f);

    // Already in that vehicle: nothing to join.
    InVehicle selfHolder;
    selfHolder.classDesc = &hold;
    selfHolder.vehicle = &vehicle;
    self.runningBehavior = &selfHolder;
    EXPECT_EQ(Q::FindSeatToJoin(self, &target, masks), nullptr);
    // With self out of the vehicle again, the null result below cannot come from the same-vehicle
    // check.
    self.runningBehavior = nullptr;

    // A subclass of the component's class is not the component.
    targetComponent.classDesc = &npinChild;
    EXPECT_EQ(Q::FindInVehicleComponent(target), nullptr);
    EXPECT_EQ(Q::FindSeatToJoin(self, &target, masks), nullptr);
    target.runningBehavior = nullptr;
}

// The block is written as {state, flags}. State 1 is defined, 2 is off and 0 is unset; bit 0 of
// the flags is the one these tests ask for.
class Npc : public CCharacter, public INpcModuleSettings {
  public:
    const CPropertiesBlock* PropertiesBlock() const override { return &block; }
    CPropertiesBlock block;
};
class NpcBehavior : public CCharacterBehavior, public INpcModuleSettings {
  public:
    const CPropertiesBlock* PropertiesBlock() const override { return &block; }
    CPropertiesBlock block;
};

// The behaviour's block wins when defined, hides the NPC's when off, and leaves it to the NPC's when unset.
TEST(CharacterQueries, TheNpcBehavioursPropertiesBlockDecidesFlagZero) {
    CBehaviorClassDesc npcb = ClassOf("NPCB");
    Npc npc;
    npc.block = {1, 0x1};
    NpcBehavior behavior;
    behavior.classDesc = &npcb;
    EXPECT_TRUE(Q::HasPropertiesFlag0(npc)) << "no behaviour: the NPC's own block";
    npc.runningBehavior = &behavior;
    // The NPC's own block keeps its flag throughout, so it shows wherever it is consulted. State 2
    // gives false although both blocks carry the flag; state 0 gives true although the behaviour's
    // flags are empty; in state 1 the behaviour's own bit is the answer.
    const struct {
        int32_t state;
        uint32_t flags;
        bool flag0;
    } cases[] = {{2, 0x1, false}, {0, 0x0, true}, {1, 0x0, false}, {1, 0x1, true}};
    for (const auto& c : cases) {
        behavior.block = {c.state, c.flags};
        EXPECT_EQ(Q::HasPropertiesFlag0(npc), c.flag0) << c.state;
    }
    // Now the NPC's block is off and the behaviour's is unset. The behaviour's flag bit does not
    // make an unset block count, so no block is found.
    npc.block.state = 2;
    behavior.block = {0, 0x1};
    EXPECT_EQ(Q::FindBehaviorBlock(npc), nullptr);
    npc.runningBehavior = nullptr;
}

// An NPC may not join a character whose flagged NPC follower sits in another vehicle unless it has the flag
// itself; a hero (no "ANPC") is never stopped by that step.
TEST(CharacterQueries, FollowersInAnotherVehicleKeepNpcsWithoutTheFlagOut) {
    static CEscortLeader leader;
    leader = CEscortLeader{};
    CEntityClassDesc npcClass;
    npcClass.code = MakeClassCode("ANPC");
    CBehaviorClassDesc hold = ClassOf("CHVH");
    Vehicle vehicle, other;
    vehicle.seats.seats = {{0, 0x1}};
    CSeatLink freeLink;
    InVehicle targetHolder, followerHolder;
    targetHolder.classDesc = followerHolder.classDesc = &hold;
    // The target and its follower start in different vehicles, and the follower carries the flag:
    // together these make CanFollowersBoard false.
    targetHolder.vehicle = &vehicle;
    targetHolder.first = targetHolder.second = &freeLink;
    followerHolder.vehicle = &other;
    Npc follower;
    follower.classDesc = &npcClass;
    follower.block = {1, 0x1};
    follower.runningBehavior = &followerHolder;
    leader.AddFollower(&follower);
    CCharacter target;
    target.runningBehavior = &targetHolder;
    target.m_EscortLeader = &leader;
    EXPECT_FALSE(Q::CanFollowersBoard(target));
    Npc joining;
    joining.classDesc = &npcClass;
    joining.block = {1, 0x0};
    // This NPC has no in-vehicle component. FindSeatToJoin would refuse for that reason, but
    // FindSeatInVehicle does not ask for one, as the successful call after the flag is set shows.
    // Null masks are accepted too.
    EXPECT_EQ(Q::FindSeatInVehicle(joining, &target, nullptr), nullptr);
    joining.block = {1, 0x1};
    EXPECT_NE(Q::FindSeatInVehicle(joining, &target, nullptr), nullptr);
    CCharacter hero;
    EXPECT_NE(Q::FindSeatInVehicle(hero, &target, nullptr), nullptr);
    // Once the follower sits in the target's own vehicle it no longer stands in the way, though
    // its flag is unchanged.
    followerHolder.vehicle = &vehicle;
    EXPECT_TRUE(Q::CanFollowersBoard(target));
    target.m_EscortLeader = nullptr;
    follower.runningBehavior = nullptr;
    target.runningBehavior = nullptr;
}

// The flags are the second number of each inner pair. The cases below show 0x8 permitting
// interruption and 0x10 narrowing it: with 0x18, kinds 0 and 27 pass while 1 and 26 do not. 0x10
// without 0x8 permits nothing that is tried.
const CActorBehaviorStateRecord kStates[4] = {{{0, 0x0}, 0}, {{0, 0x8}, 0}, {{0, 0x18}, 0}, {{0, 0x10}, 0}};

TEST(CharacterQueries, CanBeInterruptedFollowsTheStateFlagsAndTheRunningSubBehaviour) {
    // A copy, so the state table is attached without altering the descriptor shared by other
    // behaviours.
    CBehaviorClassDesc desc = CCharacterBehavior::s_ClassDesc;
    desc.stateCount = 4;
    desc.stateTable = kStates;
    CCharacterBehavior behavior;
    behavior.classDesc = &desc;
    // State -1 lies outside the table and has to answer false without a record being read.
    const struct {
        int32_t state;
        int32_t kind;
        bool answer;
    } cases[] = {{2, 0, true},  {2, 27, true}, {2, 1, false}, {2, 26, false}, {1, 1, true},
                 {1, 27, true}, {0, 0, false}, {3, 0, false}, {-1, 0, false}};
    for (const auto& c : cases) {
        behavior.state = c.state;
        EXPECT_EQ(CanBeInterrupted(behavior, c.kind), c.answer) << c.state << " " << c.kind;
    }
    CCharacterBehavior inner;
    inner.classDesc = &desc;
    inner.state = 0;
    // State 1 on its own would allow kind 1, as the table above shows, so the false answer can
    // only come from the inner behaviour's state 0.
    behavior.state = 1;
    behavior.subBehavior = &inner;
    EXPECT_FALSE(CanBeInterrupted(behavior, 1)) << "the character sub-behaviour answers";
}

class Controller : public IControllerStates {
  public:
    const CControllerStateRecord* CurrentState() const override { return has ? &state : nullptr; }
    float GroundCosine() const override { return cosine; }
    CControllerStateRecord state;
    bool has = true;
    float cosine = 1.0f;
};

TEST(CharacterQueries, ControllerQueriesReadItsStateAndGround) {
    // Static so that the captureless lambda below can return its address.
    static Controller controller;
    CCharacter character;
    EXPECT_FALSE(Q::IsControllerState3(character)) << "no character controller";
    EXPECT_EQ(Q::GetControllerStateLength(character), 0.0f);
    Q::s_ControllerOf = [](const CCharacter&) -> const IControllerStates* { return &controller; };
    // The length is sqrt(1 + 4 + 4 + 16) = 5; leaving out the fourth component would give 3.
    controller.state = {7, 2.5f, {0, 0, 0, 0}, {1, 2, 2, 4}};
    EXPECT_FALSE(Q::IsControllerState3(character));
    EXPECT_EQ(Q::GetControllerStateValue(character), 2.5f);
    EXPECT_FLOAT_EQ(Q::GetControllerStateLength(character), 5.0f) << "over all four components";
    controller.state.id = 3;
    EXPECT_TRUE(Q::IsControllerState3(character));
    // In state 3 the length is the record's value, 2.5, and no longer the vector's 5, though the
    // vector has not changed.
    EXPECT_EQ(Q::GetControllerStateLength(character), 2.5f);
    controller.state.id = 4;
    EXPECT_EQ(Q::GetControllerStateValue(character), 0.0f);
    // Cosines outside -1 to 1 are clamped first: 1.2 gives angle 0 and -1.5 gives pi, where a
    // plain acos would return NaN. A cosine of 0.5 gives pi / 3, about 1.0472.
    const struct {
        float cosine, angle;
    } grounds[] = {
        {1.2f, 0.0f}, {1.0f, 0.0f}, {-1.5f, 3.14159265f}, {0.0f, 3.14159265f / 2}, {0.5f, 1.0471976f}};
    for (const auto& g : grounds) {
        controller.cosine = g.cosine;
        EXPECT_NEAR(Q::GetControllerGroundAngle(character), g.angle, 1e-6f) << g.cosine;
    }
    // The hook is a static member shared with other tests, so it is cleared to bring back the
    // state without a controller that this test began with.
    Q::s_ControllerOf = nullptr;
}

}  // namespace
}  // namespace character_queries_test
