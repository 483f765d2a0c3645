// Who holds a place and whether a character may take one: lock trees walked once per place, the reasons a
// refusal gives (the last written stays), room only where the place asks for it, and what beginning and
// ending a use does to the character's body layer and the hero's camera.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/physics/controllers/phys_character.h"
#include "game/npc/hotpoints/link_actions.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/entities/entity.h"
#include "game/vehicles/holdpositions/hold_position.h"
#include "tests/game/objects/fake_physics.h"

namespace hold_position_use_test {
namespace {

using zorva::test::FakeController;

// Places made by hand: the lock lists are pointers as binding leaves them.
struct Places {
    // The vector gets its full size here and must not grow afterwards: lock lists and sets keep
    // pointers to its elements.
    explicit Places(int count) : places(size_t(count)) {
        for (CHoldPosition& p : places)
            p.props = kHoldPropsSeat;
    }
    CHoldPosition& operator[](int i) { return places[size_t(i)]; }
    // Adds one direction only, so two places that lock each other take two calls. A negative
    // target adds a null entry.
    void Lock(int from, int to) {
        places[size_t(from)].locks.push_back(to < 0 ? nullptr : &places[size_t(to)]);
    }
    std::vector<CHoldPosition> places;
};

// The question is put to place 0 each time. In the last case the walk goes from 0 to 1 to 2 and
// finds the holder there; the lock from 2 back to 0 must not start it again, and neither must a
// place that locks itself.
TEST(HoldPositionLocks, ALockTreeIsWalkedOncePerPlaceAndAnOtherOccupantAnywhereRefuses) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> locks;
        int occupied;  // -1: none; the place another character holds
        bool usable;
        int32_t reason;
    } cases[] = {
        {"a free place", {}, -1, true, 0},
        {"a place locked with itself", {{0, 0}}, -1, true, 0},
        {"two places that lock each other", {{0, 1}, {1, 0}}, -1, true, 0},
        {"a null lock entry is skipped", {{0, -1}}, -1, true, 0},
        {"held by another", {}, 0, false, kHoldOccupied},
        {"a locked place held by another", {{0, 1}}, 1, false, kHoldOccupied},
        {"deep in a cycle, held by another", {{0, 1}, {1, 2}, {2, 0}}, 2, false, kHoldOccupied},
    };
    for (const Case& c : cases) {
        Places places(3);
        for (auto [from, to] : c.locks)
            places.Lock(from, to);
        CEntity asker, other;
        // Set directly, not through SetOccupant, which would spread the occupant over the locked
        // places and hide whether the walk itself finds it.
        if (c.occupied >= 0) places[c.occupied].occupant = &other;
        int32_t reason = 0;
        EXPECT_EQ(places[0].CanBeUsedBy(&asker, 0, nullptr, &reason), c.usable) << c.what;
        EXPECT_EQ(reason, c.reason) << c.what;
    }
}

TEST(HoldPositionLocks, AChainDeeperThanTheVisitedListEndsItsWalkAsUsable) {
    // 80 places in a line, the last held by another: the walk stops at 64 places and never sees it.
    Places places(80);
    for (int i = 0; i + 1 < 80; ++i)
        places.Lock(i, i + 1);
    CEntity asker, other;
    places[79].occupant = &other;
    int32_t reason = 0;
    // From place 0 the walk covers places 0 to 63, so the holder at 79 stays out of reach and the
    // answer is yes. From place 30 the holder is the fiftieth place of the walk and is found.
    EXPECT_TRUE(places[0].CanBeUsedBy(&asker, 0, nullptr, &reason));
    // Within reach of the list the same holder is seen.
    EXPECT_FALSE(places[30].CanBeUsedBy(&asker, 0, nullptr, &reason));
    EXPECT_EQ(reason, kHoldOccupied);
}

// SetOccupant on place 0 goes on to 1 and 2 and marks those two as secondary, while the place
// asked for keeps a secondaryLock of 0. The lock from 2 leads back to 0, which already has the
// driver. ClearOccupant follows the same locks, so one call on place 0 frees the three of them.
TEST(HoldPositionLocks, OccupyingTakesTheLockTreeAsSecondaryAndOnlyTheOccupantFreesIt) {
    Places places(3);
    places.Lock(0, 1);
    places.Lock(1, 2);
    places.Lock(2, 0);  // a cycle: the walk ends where the occupant is already set
    CEntity driver, other;
    places[0].SetOccupant(&driver, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(places[i].occupant, &driver) << i;
    EXPECT_EQ(places[0].secondaryLock, 0);
    EXPECT_EQ(places[1].secondaryLock, 1);
    EXPECT_EQ(places[2].secondaryLock, 1);

    // The occupant may still use its own place; another may not.
    int32_t reason = 0;
    EXPECT_TRUE(places[0].CanBeUsedBy(&driver, 0, nullptr, &reason));
    EXPECT_FALSE(places[1].CanBeUsedBy(&other, 0, nullptr, &reason));

    // A caller who is not the occupant changes nothing.
    places[0].ClearOccupant(&other);
    EXPECT_EQ(places[0].occupant, &driver);
    places[0].ClearOccupant(&driver);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(places[i].occupant, nullptr) << i;

    CHoldPositionSet set;
    // A null entry, as an unresolved place leaves it, does not count as held.
    set.places = {&places[0], nullptr, &places[1]};
    EXPECT_TRUE(set.AreAllFree());
    // The locks are still a cycle, so taking place 1 takes 2 and 0 as well.
    places[1].SetOccupant(&other, 0);
    EXPECT_FALSE(set.AreAllFree());
}

// The room check depends on three things: the place's flag, a body of the character kind, and an
// asker who is not yet the occupant. With one of them missing, the place counts as having room.
TEST(HoldPositionLocks, RoomIsCheckedOnlyWhereThePlaceAsksAndALaterFailureOverwritesTheReason) {
    // A character body with no shape (a walker not yet in the world) never fits anywhere.
    struct Case {
        const char* what;
        uint32_t props;
        int32_t bodyKind;  // -1: no body
        bool asker;        // the character already holds the place
        bool usable;
        int32_t reason;
    } cases[] = {
        {"no room check: room whatever stands there", kHoldPropsSeat, kPhysKindCharacter, false, true, 0},
        {"a room check on a character body that does not fit", kHoldPropsSeat | kHoldPropsRoomCheck,
         kPhysKindCharacter, false, false, kHoldNoRoom},
        {"a room check on a body that is no character", kHoldPropsSeat | kHoldPropsRoomCheck, kPhysKindRigid,
         false, true, 0},
        {"a room check the holder needs not pass", kHoldPropsSeat | kHoldPropsRoomCheck, kPhysKindCharacter,
         true, true, 0},
    };
    for (const Case& c : cases) {
        CHoldPosition place;
        place.props = c.props;
        CEntity character;
        FakeController rigid(kPhysKindRigid);
        oxPhysControllerCharacter walker;
        if (c.bodyKind == kPhysKindRigid) character.body = &rigid;
        if (c.bodyKind == kPhysKindCharacter) character.body = &walker;
        if (c.asker) place.occupant = &character;
        int32_t reason = 0;
        EXPECT_EQ(place.CanBeUsedBy(&character, 0, nullptr, &reason), c.usable) << c.what;
        EXPECT_EQ(reason, c.reason) << c.what;
        // The controllers are declared after the character and so are destroyed before it; the
        // pointer is cleared while they still exist.
        character.body = nullptr;
    }

    // No room here, another occupant in the locked place: the locked place's reason is written last.
    Places places(2);
    // Place 0 fails first with kHoldNoRoom, but the walk does not stop at a refusal. It goes on to
    // place 1, whose kHoldOccupied replaces the first code. A caller therefore learns one reason,
    // not all of them.
    places[0].props |= kHoldPropsRoomCheck;
    places.Lock(0, 1);
    CEntity character, other;
    oxPhysControllerCharacter body;
    character.body = &body;
    places[1].occupant = &other;
    int32_t reason = 0;
    EXPECT_FALSE(places[0].CanBeUsedBy(&character, 0, nullptr, &reason));
    EXPECT_EQ(reason, kHoldOccupied);
    character.body = nullptr;
}

// The checks build on each other: no character, no validity, a validity by category, and last one
// by speed as well.
TEST(HoldPositionValidity, NoCharacterGivesOneAndTheConditionsOwnCodesPassThrough) {
    CHoldPosition place;
    int32_t reason = 0;
    EXPECT_FALSE(place.CanBeUsedBy(nullptr, 0, nullptr, &reason));
    EXPECT_EQ(reason, kHoldNoCharacter);

    CEntity character;
    reason = 0;
    EXPECT_TRUE(place.CanBeUsedBy(&character, 3, nullptr, &reason)) << "a place without a validity";

    place.validity = std::make_unique<CLinkCondition>();
    // AllowedFor is a mask with one bit per category: bit 2 lets category 2 in and refuses
    // category 3.
    place.validity->AllowedFor = 1u << 2;
    EXPECT_TRUE(place.CanBeUsedBy(&character, 2, nullptr, &reason));
    EXPECT_FALSE(place.CanBeUsedBy(&character, 3, nullptr, &reason));
    EXPECT_EQ(reason, kLinkKindRefused);

    // Too fast for the place: only a pure dynamic body is handed to the condition.
    place.validity->MaximumSpeed = 1.0f;
    FakeController body(kPhysKindRigid);
    // A speed of 5 against a maximum of 1.
    body.linear = {5.0f, 0.0f, 0.0f, 0.0f};
    character.body = &body;
    // Reset before each further question, so that a code left by an earlier refusal cannot pass
    // for the new one.
    reason = 0;
    EXPECT_FALSE(place.CanBeUsedBy(&character, 2, nullptr, &reason));
    EXPECT_EQ(reason, kLinkTooFast);
    FakeController walker(kPhysKindCharacter);
    // The same speed of 5 on a character body is accepted, because that body does not reach the
    // condition and its speed is not compared.
    walker.linear = body.linear;
    character.body = &walker;
    reason = 0;
    EXPECT_TRUE(place.CanBeUsedBy(&character, 2, nullptr, &reason));
    character.body = nullptr;
}

class CameraWorld final : public CBehaviorWorld {
  public:
    CEntity* FindEntity(CResourceBank*, uint64_t) override { return nullptr; }
    CBehavior* FindSystemBehavior(CEntity*, uint32_t) override { return nullptr; }
    // Records the call instead of moving a view. Activation and deactivation add their blend to
    // one list, in the order of the calls, while the set holds the cameras that are on at the
    // moment.
    void ActivateCamera(CEntity* camera, float blend) override {
        active.insert(camera);
        blends.push_back(blend);
    }
    void DeactivateCamera(CEntity* camera, float blend) override {
        active.erase(camera);
        blends.push_back(blend);
    }
    bool IsCameraActive(CEntity* camera) override { return active.count(camera) != 0; }
    std::set<CEntity*> active;
    std::vector<float> blends;
};

// The function given to CLinkAction::s_Hero captures nothing, so it finds the hero of the running
// test through this global.
CEntity* g_Hero = nullptr;

class HoldPositionUse : public ::testing::Test {
  protected:
    // Installs the behavior world and the hero lookup, both of which are global, and gives the
    // place a camera. BeginUse and EndUse need all of this to tell the hero from an NPC and to
    // switch the camera.
    HoldPositionUse() {
        SetBehaviorWorld(&world);
        CLinkAction::s_Hero = [] { return g_Hero; };
        g_Hero = &hero;
        hero.body = &heroBody;
        npc.body = &npcBody;
        place.camera = &camera;
    }
    // The globals outlive the fixture and would leave the next test with pointers to destroyed
    // members. The bodies are unhooked first, because the controllers are declared after the
    // entities and are destroyed before them.
    ~HoldPositionUse() override {
        hero.body = npc.body = nullptr;
        CLinkAction::s_Hero = nullptr;
        g_Hero = nullptr;
        SetBehaviorWorld(nullptr);
    }
    CameraWorld world;
    CEntity hero, npc, camera;
    FakeController heroBody{kPhysKindCharacter}, npcBody{kPhysKindCharacter};
    CHoldPosition place;
};

// The room check flag decides about the start only: with it the body keeps layer 21, without it
// the body goes to 1. The end writes 21 in both cases and does not bring back a remembered layer.
TEST_F(HoldPositionUse, TheHeroSitsInLayerOneUnderThePlacesCameraAndComesBackInTwentyOne) {
    for (uint32_t props : {uint32_t(kHoldPropsSeat), kHoldPropsSeat | kHoldPropsRoomCheck}) {
        heroBody.layer = 21;
        place.props = props;
        place.BeginUse(&hero);
        EXPECT_EQ(place.inUse, 1);
        EXPECT_EQ(heroBody.layer, props & kHoldPropsRoomCheck ? 21u : 1u) << props;
        EXPECT_TRUE(world.IsCameraActive(&camera));
        // A layer that neither call uses, so the 21 after EndUse must have been written by EndUse.
        // Without this step the room check case would show 21 anyway.
        heroBody.layer = 7;
        place.EndUse(&hero, nullptr);
        EXPECT_EQ(place.inUse, 0);
        EXPECT_EQ(heroBody.layer, 21u) << "even when the layer was kept at the start";
        EXPECT_FALSE(world.IsCameraActive(&camera));
    }
    // Covers four calls: the camera going on and off in each of the two rounds.
    for (float blend : world.blends)
        EXPECT_EQ(blend, -1.0f);
}

// The place has a camera in this test too; it stays off because the character is not the hero. On
// a character body the end of the use writes layer 5, where the hero gets 21.
TEST_F(HoldPositionUse, AnNpcTakesNoCameraAndOnACharacterBodyGoesBackToTheCharactersLayer) {
    place.props = kHoldPropsSeat;
    place.BeginUse(&npc);
    EXPECT_EQ(npcBody.layer, 1u);
    EXPECT_TRUE(world.active.empty());
    place.EndUse(&npc, nullptr);
    EXPECT_EQ(npcBody.layer, 5u);

    FakeController crate(kPhysKindRigid);
    // Neither 1 nor 5, so the final 1 shows that BeginUse wrote the layer and that EndUse neither
    // restored the 9 nor set the character's layer.
    crate.layer = 9;
    npc.body = &crate;
    place.BeginUse(&npc);
    place.EndUse(&npc, nullptr);
    EXPECT_EQ(crate.layer, 1u) << "a body that is no character keeps the seated layer";
}

// SetOccupant also gives the locked place to the hero. Unbind ends the use and clears this place
// alone, unlike ClearOccupant, which follows the locks. Whoever wants the locked places freed as
// well has to clear the occupant before unbinding.
TEST_F(HoldPositionUse, UnbindingAPlaceInUseEndsTheUseAndFreesItWithoutTouchingItsLocks) {
    CHoldPosition locked;
    place.props = kHoldPropsSeat;
    place.locks.push_back(&locked);
    place.SetOccupant(&hero, 0);
    place.BeginUse(&hero);
    place.Unbind();
    EXPECT_EQ(heroBody.layer, 21u);
    EXPECT_FALSE(world.IsCameraActive(&camera));
    EXPECT_EQ(place.occupant, nullptr);
    EXPECT_EQ(locked.occupant, &hero);
}

TEST(HoldPositionPlace, TheWorldPositionFollowsTheOwnerFromWhereItWasPlaced) {
    CHoldPosition place;
    // Without an owner the stored position is returned as it is.
    EXPECT_EQ(place.GetWorldPos(nullptr).x, 0.0f);
    // Placed at (10, 0, 20) turned a quarter about y; the place 1 m along the owner's x from there.
    CEntity car;
    car.rotation = {0.0f, 0.70710678f, 0.0f, 0.70710678f};
    car.position = {10.0f, 0.0f, 20.0f, 1.0f};
    // The owner's rotation and position say where it was placed, and its world matrix says where
    // it is now. GetWorldPos takes the stored position back through the first and forward through
    // the second, so as long as both agree the result is the stored position itself.
    Mat44 placed = Mat44FromQuat(car.rotation);
    placed.r[3] = car.position;
    // The place is stored in world coordinates as of the placing, not relative to the car.
    place.position = MatrixTransformPoint({1.0f, 0.5f, 0.0f, 1.0f}, placed);
    car.worldMatrix = placed;
    Vec4 at = place.GetWorldPos(&car);
    EXPECT_NEAR(at.x, place.position.x, 1e-5f);
    EXPECT_NEAR(at.z, place.position.z, 1e-5f);
    // Driven 5 m along z and turned back: the place is 1 m along world x from the car.
    car.worldMatrix = kMat44Identity;
    // Only the matrix changes; rotation and position keep the placing. Relative to the car the
    // place is (1, 0.5, 0), and added to (10, 0, 25) this gives (11, 0.5, 25).
    car.worldMatrix.r[3] = {10.0f, 0.0f, 25.0f, 1.0f};
    at = place.GetWorldPos(&car);
    EXPECT_NEAR(at.x, 11.0f, 1e-5f);
    EXPECT_NEAR(at.y, 0.5f, 1e-5f);
    EXPECT_NEAR(at.z, 25.0f, 1e-5f);
}

// Places along x at the given distances from the origin (a negative one on the other side).
struct Row {
    // The set points into the places, which are declared first and so outlive it. With no owner
    // set, the positions count as world positions.
    explicit Row(std::vector<float> xs) : places(int(xs.size())) {
        for (size_t i = 0; i < xs.size(); ++i) {
            places[int(i)].position = {xs[i], 0.0f, 0.0f, 0.0f};
            set.places.push_back(&places[int(i)]);
        }
    }
    // Also turns a null choice into -1, since a row contains no null entry.
    int IndexOf(const CHoldPosition* chosen) {
        for (size_t i = 0; i < set.places.size(); ++i)
            if (set.places[i] == chosen) return int(i);
        return -1;
    }
    Places places;
    CHoldPositionSet set;
};

// The filter's context: a preference per place (a negative one rejects it).
struct Preferences {
    // Gives the filter a way from the place it is handed to that place's index in the preference
    // list.
    Row* row;
    std::vector<float> preference;
};

// The filter has two ways to answer: false takes the place out of the choice, while true keeps it
// with the preference added to the score.
bool Prefer(const CHoldPosition& place, float* score, void* context) {
    auto* p = static_cast<Preferences*>(context);
    const float preference = p->preference[size_t(p->row->IndexOf(&place))];
    if (preference < 0.0f) return false;
    *score += preference;
    return true;
}

// The question is asked from the origin, so the distance is the size of x. For {1, 5, 3} with
// preferences {2, 0, 2}, place 1 drops out on preference although it is farthest; places 0 and 2
// tie, and the distance 3 beats 1, so place 2 is chosen.
TEST(HoldPositionChoice, TheHighestPreferenceWinsThenTheFarthestThenTheLaterPlaceAmongUsableOnes) {
    struct Case {
        const char* what;
        std::vector<float> xs;
        std::vector<float> preference;  // empty: no filter
        // The value 5 means that every place is held; no row here is long enough for it to be an
        // index.
        int occupied;                   // -1: none
        int chosen;                     // -1: none
    } cases[] = {
        {"no filter: the farthest", {1, 5, 3}, {}, -1, 1},
        {"no filter: the farthest the character can use", {1, 5, 3}, {}, 1, 2},
        {"a place on the other side counts by its distance", {1, -6, 3}, {}, -1, 1},
        {"equal distances: the later place", {2, -2}, {}, -1, 1},
        {"a preference beats any distance", {1, 5, 3}, {1, 0, 0}, -1, 0},
        {"equal preferences: the farthest", {1, 5, 3}, {2, 0, 2}, -1, 2},
        {"the preferred one is held: the next best", {1, 5, 3}, {1, 0, 0}, 0, 1},
        {"every place rejected", {1, 5}, {-1, -1}, -1, -1},
        {"every place held", {1, 5}, {}, 5, -1},
    };
    for (const Case& c : cases) {
        Row row(c.xs);
        CEntity character, other;
        if (c.occupied == 5)
            for (CHoldPosition& p : row.places.places)
                p.occupant = &other;
        else if (c.occupied >= 0)
            row.places[c.occupied].occupant = &other;
        Preferences preferences{&row, c.preference};
        // The context is passed in every case, but without a filter nothing reads it.
        const CHoldPosition* chosen = row.set.ChooseHoldPosition(
            {0, 0, 0, 1}, 0, &character, c.preference.empty() ? nullptr : &Prefer, &preferences);
        EXPECT_EQ(row.IndexOf(chosen), c.chosen) << c.what;
    }
}

TEST(HoldPositionChoice, TheCallersPositionIsTakenBackToWhereTheOwnerWasPlaced) {
    // Places 1 m either side of an owner placed at the origin that has since moved 100 m along x: a
    // character 1 m short of it is nearer the place at -1, so the one at +1 is the farther.
    Row row({1, -1});
    CEntity owner, character;
    // Only the matrix moves, so the placing stays at the origin.
    owner.worldMatrix.r[3] = {100.0f, 0.0f, 0.0f, 1.0f};
    row.set.owner = &owner;
    // 99 becomes -1 relative to the owner: 2 m from the place at 1 and 0 m from the one at -1, so
    // index 0 is the farther. Compared without the conversion, the distances would be 98 and 100
    // and the choice would be index 1.
    EXPECT_EQ(row.IndexOf(row.set.ChooseHoldPosition({99, 0, 0, 1}, 0, &character, nullptr, nullptr)), 0);
    EXPECT_EQ(row.IndexOf(row.set.ChooseHoldPosition({101, 0, 0, 1}, 0, &character, nullptr, nullptr)), 1);
}

// Place 0 locks place 1, so the rider becomes the occupant of both. CarryOccupants must still put
// the rider at place 0, the one taken by Seat, and not at place 1, which comes later in the list
// and is held through the lock.
TEST(HoldPositionRiding, ASeatedCharacterIsCarriedToThePlaceUntilItsOccupantFreesIt) {
    Places places(2);
    places[0].position = {1.0f, 0.5f, 0.0f, 0.0f};
    places[1].props = kHoldPropsSeat;
    places.Lock(0, 1);
    CHoldPositionSet set;
    set.places = {&places[0], &places[1]};
    CEntity car, rider, other;
    set.owner = &car;
    CHoldPosition stranger;
    // The refusal comes although the place is free, and the reason pointer may be null.
    EXPECT_FALSE(set.Seat(stranger, &rider, 0, nullptr)) << "a place of another set";

    ASSERT_TRUE(set.Seat(places[0], &rider, 0, nullptr));
    // Seat moves the rider at once, before any call of CarryOccupants.
    EXPECT_EQ(rider.worldMatrix.r[3].x, 1.0f);
    EXPECT_EQ(places[1].occupant, &rider);
    int32_t reason = 0;
    EXPECT_FALSE(set.Seat(places[1], &other, 0, &reason)) << "held through the driver's lock list";
    EXPECT_EQ(reason, kHoldOccupied);

    // The car drives 10 m along z and turns a quarter about y: the rider goes with the seat and turns too.
    car.worldMatrix = Mat44FromQuat({0.0f, 0.70710678f, 0.0f, 0.70710678f});
    car.worldMatrix.r[3] = {0.0f, 0.0f, 10.0f, 1.0f};
    set.CarryOccupants();
    const Vec4 seat = places[0].GetWorldPos(&car);
    for (int k = 0; k < 3; ++k) {
        // Steps from x to y to z through the address of x. Row 3 of the matrix is the position,
        // and row 0 the x axis, which shows that the rider turns with the car.
        EXPECT_NEAR((&rider.worldMatrix.r[3].x)[k], (&seat.x)[k], 1e-5f) << k;
        EXPECT_NEAR((&rider.worldMatrix.r[0].x)[k], (&car.worldMatrix.r[0].x)[k], 1e-5f) << k;
    }
    // The place is 1 m along the car's x axis, which gives 10 + 1 = 11.
    EXPECT_NEAR(seat.z, 11.0f, 1e-5f);  // the car's x axis now along world z

    // Unseat reports whether it freed the place, and someone who does not hold it gets false.
    EXPECT_FALSE(set.Unseat(places[0], &other));
    EXPECT_TRUE(set.Unseat(places[0], &rider));
    EXPECT_TRUE(set.AreAllFree());
    // Freed, the rider stays where it was left.
    car.worldMatrix.r[3] = {50.0f, 0.0f, 0.0f, 1.0f};
    set.CarryOccupants();
    // The car has moved to z 0, so a rider still carried along would no longer be at 11.
    EXPECT_NEAR(rider.worldMatrix.r[3].z, 11.0f, 1e-5f);
}

// A car's link leading into a place.
class IntoPlace final : public ILinkObject {
  public:
    void Read(CResourceBank*, const oxXMBNode&) override {}
    void Release() override {}
    void Term() override {}
    // A way counts as leading into a place when this address equals the key of its seat, which is
    // the address of the place.
    const void* Target() const override { return target; }
    const void* target = nullptr;
};

// The factory that Construct calls to make a link.
std::unique_ptr<ILinkObject> MakeIntoPlace() {
    return std::make_unique<IntoPlace>();
}

// The hero holds place 0, the passenger holds place 1, and the passenger's one way leads to place
// 0. Each case changes one thing in this arrangement. Code 0 together with a refusal means that
// the arrangement itself did not allow the change, with no condition that refused.
TEST(HoldPositionSeats, TwoOccupantsMayChangePlacesOnlyWhenEachPlaceAndItsWayBackLetThemIn) {
    struct Case {
        const char* what;
        void (*change)(Places&, CHoldPosition& bench, CEntity& hero, FakeController& car);
        bool passes;
        int32_t code;
    } cases[] = {
        {"the hero at the wheel, a passenger beside him",
         [](Places&, CHoldPosition&, CEntity&, FakeController&) {}, true, 0},
        {"the wheel held for a place the hero sits at",
         [](Places& p, CHoldPosition& bench, CEntity& hero, FakeController&) {
             // The hero leaves the wheel and sits on the bench, whose lock takes the wheel again.
             // The wheel then names the hero as its occupant, but as a secondary lock, and that is
             // not enough for a change of places.
             p[0].ClearOccupant(&hero);
             bench.locks = {&p[0]};
             bench.SetOccupant(&hero, 0);
         },
         false, 0},
        {"the passenger's place refuses his kind",
         [](Places& p, CHoldPosition&, CEntity&, FakeController&) {
             p[1].validity = std::make_unique<CLinkCondition>();
             // Bit 0 admits kind 0 alone and is refused here, while the mask 0x3 of the next case
             // gets past the kind. Place 1 is thus asked about kind 1, not about the hero's kind
             // 0.
             p[1].validity->AllowedFor = 0x1;
         },
         false, kLinkKindRefused},
        {"the car too fast for the passenger's place",
         [](Places& p, CHoldPosition&, CEntity&, FakeController& car) {
             p[1].validity = std::make_unique<CLinkCondition>();
             p[1].validity->AllowedFor = 0x3;
             p[1].validity->MaximumSpeed = 1.0f;
             // The speed measured is that of the car handed to the test, 5 against a maximum of 1;
             // the two characters have no bodies here.
             car.linear = {5.0f, 0.0f, 0.0f, 0.0f};
         },
         false, kLinkTooFast},
        {"the wheel's own place refuses the hero",
         [](Places& p, CHoldPosition&, CEntity&, FakeController&) {
             p[0].validity = std::make_unique<CLinkCondition>();
             // Bit 1 alone shuts out the hero, who is kind 0.
             p[0].validity->AllowedFor = 0x2;
         },
         false, kLinkKindRefused},
        {"nobody beside him",
         [](Places& p, CHoldPosition&, CEntity&, FakeController&) { p[1].ClearOccupant(p[1].occupant); },
         false, 0},
    };
    for (const Case& c : cases) {
        Places places(2);
        CHoldPosition bench;
        CEntity hero, passenger, carEntity;
        FakeController car(kPhysKindRigid);
        carEntity.body = &car;
        g_Hero = &hero;
        CLinkAction::s_Hero = [] { return g_Hero; };
        places[0].SetOccupant(&hero, 0);
        places[1].SetOccupant(&passenger, 0);
        CLinkActionSet passengerWays;
        passengerWays.Construct(1, MakeIntoPlace);
        // The cast holds because MakeIntoPlace makes nothing but IntoPlace links.
        static_cast<IntoPlace*>(passengerWays[0].link.get())->target = &places[0];
        // Runs after the full arrangement is in place, since the changes clear occupants and rely
        // on them being set.
        c.change(places, bench, hero, car);
        // Only the passenger's seat is given ways, as it is the passenger who must be able to get
        // to the hero's place.
        CHoldPositionSeat wheel(places[0]), beside(places[1], &passengerWays);
        int32_t code = 0;
        EXPECT_EQ(CLinkAction::TestForActionSet(&hero, wheel, &beside, wheel.Key(), &carEntity, &code),
                  c.passes)
            << c.what;
        EXPECT_EQ(code, c.code) << c.what;
        // The car's controller and the hero are locals of this round, so the pointers to them are
        // cleared before they go.
        carEntity.body = nullptr;
        CLinkAction::s_Hero = nullptr;
        g_Hero = nullptr;
    }
}

// The hero is let in without an entry, while another category needs one in the stand list. The
// seat was made before the list was filled and still sees the new entry, so it refers to the place
// and keeps no copy of it.
TEST(HoldPositionSeats, APlaceLetsInTheHeroAndTheCategoriesItHasAStandAnimationFor) {
    CHoldPosition place;
    CHoldPositionSeat seat(place);
    EXPECT_TRUE(seat.LinkAccepts(0));
    EXPECT_FALSE(seat.LinkAccepts(2));
    place.npcStandAnims.resize(1);
    place.npcStandAnims[0].category = 2;
    EXPECT_TRUE(seat.LinkAccepts(2));
    EXPECT_FALSE(seat.LinkAccepts(1));
    EXPECT_EQ(seat.Key(), &place);
    EXPECT_EQ(seat.Actions(), nullptr);
}

}  // namespace
}  // namespace hold_position_use_test
