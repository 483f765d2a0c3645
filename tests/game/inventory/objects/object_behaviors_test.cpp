// The object state behaviours on a recording body: what freezing, releasing, taking and dropping do to it,
// and which behaviour each hero action leaves the object in.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/inventory/objects/inventory_behavior.h"
#include "game/inventory/objects/inventory_object.h"
#include "game/inventory/objects/object_behaviors.h"
#include "game/objects/actors/blood_fire/actor_burner.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/behaviors/hero_action_offer.h"
#include "game/objects/entities/entity_parts.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/messages/entity_messages.h"
#include "tests/game/objects/fake_physics.h"
#include "tests/game/objects/objects_fixture.h"

namespace {

using zorva::test::FakeController;
using zorva::test::ItemTree;
using zorva::test::Root;

// The object's behaviours by class code, as a bank lists them for their master.
using StateWorld = zorva::test::MapBehaviorWorld;

// An offer that counts its updates.
class CountingOffer : public CHeroActionOffer {
  public:
    void Read(CResourceBank*, CEntity*, const oxXMBNode&) override {}
    void Clear() override {}
    void Resolve(CResourceBank*) override {}
    void Unresolve() override {}
    // Updates count only while the offer is enabled, so the one counter shows both whether the
    // behaviour called it and whether the action was on at that time.
    void UpdateOffer(CEntity*) override {
        if (enabled) ++updates;
    }
    CCamera* PossibleActionCamera() const override { return nullptr; }
    void SetEnabled(bool on) override { enabled = on; }
    bool IsEnabled() const override { return enabled; }
    int updates = 0;
    bool enabled = false;
};

// An object that records the datum byte of the object events 6 it hears, and how many 7.
class UnitsRecordingObject : public CInventoryObject {
  public:
    // Notes the event and then passes it on to the base class, so the object still reacts as it
    // would without the recording.
    int32_t HandleObjectEvent(CEntity* sender, CMsgObjectEvent& message) override {
        if (message.code == kObjectEventUnitsShown)
            shown.push_back(message.datum ? *static_cast<const uint8_t*>(message.datum) : 99);
        if (message.code == kObjectEventUnitsHidden) ++hidden;
        return CInventoryObject::HandleObjectEvent(sender, message);
    }
    std::vector<int> shown;
    int hidden = 0;
};

class ObjectBehaviorsTest : public zorva::test::ObjectModelTest {
  protected:
    // Wires up by hand what a loaded bank would provide: an object with a body in the simulation,
    // and its behaviours registered by class code so that hero actions can find the next one. No
    // behaviour runs yet; each test starts the one it needs with SetBehavior.
    ObjectBehaviorsTest() {
        SetBehaviorWorld(&world);
        image = ItemTree(R"({"name": "HandUsed", "type": "SINT32", "value": 1})");
        object.classDesc = &CInventoryObject::s_ClassDesc;
        object.Load(nullptr, Root(image));
        object.id = 0x100;
        object.body = &body;
        // The body starts active, in the world and dynamic. Its quality of 5 differs from the 2
        // set by a freeze and from the 3 a behaviour holds after loading, so a test can tell which
        // of them was written.
        body.active = true;
        body.inWorld = true;
        body.motionType = kPhysMotionDynamic;
        body.quality = 5;
        hero.classDesc = &CActorEntity::s_ClassDesc;
        world.entities[0x100] = &object;
        empty = ItemTree("");
        for (CObjectBehavior* b :
             std::initializer_list<CObjectBehavior*>{&lying, &taken, &linked, &leaving}) {
            // Loading from an empty tree gives the behaviours their defaults. The owner is set
            // afterwards by hand, and it is through the owner that they reach the body.
            b->Load(nullptr, Root(empty));
            b->owner = &object;
        }
        lying.classDesc = &CObjectStaticBehavior::s_ClassDesc;
        taken.classDesc = &CObjectTakenBehavior::s_ClassDesc;
        linked.classDesc = &CObjectLinkedBehavior::s_ClassDesc;
        leaving.classDesc = &CObjectExitBehavior::s_ClassDesc;
        world.behaviors[MakeClassCode("OSTA")] = &lying;
        world.behaviors[MakeClassCode("OTAK")] = &taken;
        world.behaviors[MakeClassCode("OLNK")] = &linked;
        world.behaviors[MakeClassCode("OEXI")] = &leaving;
        stored.Load(nullptr, Root(empty));
        stored.owner = &object;
        stored.classDesc = &CObjectInventoryBehavior::s_ClassDesc;
        world.behaviors[MakeClassCode("OINV")] = &stored;
        // The offer belongs to the fixture and is only lent to the behaviour, so the destructor
        // has to take it back.
        lying.action = &offer;
        // The behaviour that a drop (code 36) returns the object to.
        object.beginBehavior = &lying;
    }
    // The order matters: the lent offer is withdrawn first, then the running behaviour ends while
    // the body is still attached, and only then are body and burner detached and the runtime data
    // cleared. The behaviour world goes last, as ending a behaviour may still need it.
    ~ObjectBehaviorsTest() override {
        lying.action = nullptr;
        object.SetBehavior(nullptr, -1);
        object.body = nullptr;
        object.burner = nullptr;
        object.ClearRuntime();
        SetBehaviorWorld(nullptr);
    }
    // Sends a hero action to the object as a message, so the running behaviour decides what the
    // code does. The same code can therefore lead to different states.
    void Hero(int32_t code) {
        CMsgAHPA message(code);
        message.Send(&hero, &object);
    }
    uint32_t Running() const { return object.RunningBehaviorCode(); }

    StateWorld world;
    FakeController body;
    UnitsRecordingObject object;
    CActorEntity hero;
    CObjectStaticBehavior lying;
    CObjectTakenBehavior taken;
    CObjectLinkedBehavior linked;
    CObjectExitBehavior leaving;
    CObjectInventoryBehavior stored;
    CountingOffer offer;
    std::vector<uint8_t> image, empty;
};

// A saved motion type of -1 means that no freeze is remembered. Release depends on it to know that
// there is nothing to give back.
TEST_F(ObjectBehaviorsTest, LoadLeavesNoRememberedMotionTypeAndQualityThree) {
    for (const CObjectBehavior* b :
         std::initializer_list<const CObjectBehavior*>{&lying, &taken, &linked, &leaving}) {
        EXPECT_EQ(b->savedMotionType, -1);
        EXPECT_EQ(b->savedQuality, 3);
    }
    EXPECT_EQ(leaving.orientAsSubjView, 1);
    EXPECT_FLOAT_EQ(leaving.orientDistance, 5.0f);
    EXPECT_EQ(taken.takenFlags, 0u);
}

TEST_F(ObjectBehaviorsTest, FreezeFixesTheBodyAndStopsItAndReleaseGivesBackWhatItWas) {
    body.linear = {1, 2, 3, 0};
    body.angular = {0, 4, 0, 0};
    // Comes before the freeze because the freeze sets the quality to 2; remembered later, 2 would
    // be given back instead of 5.
    lying.RememberBodyQuality();
    lying.FreezeBody();
    EXPECT_EQ(body.motionType, int32_t(kPhysMotionFixed));
    EXPECT_EQ(body.quality, 2);
    EXPECT_EQ(body.linear.x, 0.0f);
    EXPECT_EQ(body.linear.z, 0.0f);
    EXPECT_EQ(body.angular.y, 0.0f);
    EXPECT_EQ(lying.savedMotionType, int32_t(kPhysMotionDynamic));
    // A second freeze of a fixed body keeps the first one's memory.
    lying.FreezeBody();
    // The body is already fixed at this point. Saving its type again would replace dynamic with
    // fixed, and the release would then leave it stuck.
    EXPECT_EQ(lying.savedMotionType, int32_t(kPhysMotionDynamic));
    lying.ReleaseBody();
    EXPECT_EQ(body.motionType, int32_t(kPhysMotionDynamic));
    EXPECT_EQ(body.quality, 5);
}

// With no freeze remembered, a release must leave both values alone. The quality is 4 because the
// loaded default is 3: a release that wrote its saved quality regardless would turn 4 into 3.
TEST_F(ObjectBehaviorsTest, ReleaseWithoutAFreezeChangesNothing) {
    struct Case {
        const char* what;
        int32_t motionType;
    };
    for (const Case c :
         {Case{"dynamic", int32_t(kPhysMotionDynamic)}, Case{"keyframed", int32_t(kPhysMotionKeyframed)},
          Case{"fixed by its data, never frozen", int32_t(kPhysMotionFixed)}}) {
        body.motionType = c.motionType;
        body.quality = 4;
        // A new behaviour for each case, so that no memory from an earlier case or another test
        // can take part.
        CObjectTakenBehavior fresh;
        fresh.Load(nullptr, Root(empty));
        fresh.owner = &object;
        fresh.ReleaseBody();
        EXPECT_EQ(body.motionType, c.motionType) << c.what;
        EXPECT_EQ(body.quality, 4) << c.what;
    }
}

// The freeze is skipped for an inactive body, so its motion type stays dynamic, and a missing body
// must be tolerated as well.
TEST_F(ObjectBehaviorsTest, ABodyOutOfTheSimulationIsNeitherFrozenNorReleased) {
    body.active = false;
    body.inWorld = false;
    lying.FreezeBody();
    EXPECT_EQ(body.motionType, int32_t(kPhysMotionDynamic));
    object.body = nullptr;
    lying.FreezeBody();  // no body: nothing to do, and no fault
}

// A pocket takes the body out of the simulation; leaving the pocket state must still give the body back
// its motion type, or the object lies fixed in the air once a reset puts it in the world again.
TEST_F(ObjectBehaviorsTest, ABodyFrozenAndThenTakenOutOfTheSimulationIsStillReleased) {
    // Starting the stored behaviour freezes the body while it is still active, so dynamic is
    // remembered before the body leaves the simulation.
    ASSERT_TRUE(object.SetBehavior(&stored, -1));
    EXPECT_EQ(body.motionType, int32_t(kPhysMotionFixed));
    body.active = false;
    body.inWorld = false;
    // Ending the stored behaviour restores the motion type although the body is inactive. The
    // check for an active body applies to freezing and must not be carried over to this release.
    ASSERT_TRUE(object.SetBehavior(&lying, -1));
    EXPECT_EQ(body.motionType, int32_t(kPhysMotionDynamic));
}

// The two events reach the freeze and the release through the running behaviour, so one has to be
// set first. A result of 1 reports that the message was handled.
TEST_F(ObjectBehaviorsTest, ObjectEventsThirteenAndFourteenFreezeAndRelease) {
    ASSERT_TRUE(object.SetBehavior(&lying, -1));
    CMsgObjectEvent freeze(kObjectEventFreezeBody);
    EXPECT_EQ(DispatchObjectMessage(freeze, &object, &object), 1);
    EXPECT_EQ(body.motionType, int32_t(kPhysMotionFixed));
    CMsgObjectEvent release(kObjectEventReleaseBody);
    EXPECT_EQ(DispatchObjectMessage(release, &object, &object), 1);
    EXPECT_EQ(body.motionType, int32_t(kPhysMotionDynamic));
}

// Hand value 2 means both hands; 0 and 1 both count as one-handed. In both hands the body stays
// dynamic and the object may burn, while in one hand it is frozen and burning is switched off.
TEST_F(ObjectBehaviorsTest, TakenInBothHandsStaysDynamicAndBurnsInOneHandItIsFrozenAndDoesNot) {
    struct Case {
        int32_t hand;
        int32_t motionType;
        bool burns;
    };
    for (const Case c :
         {Case{2, int32_t(kPhysMotionDynamic), true}, Case{1, int32_t(kPhysMotionFixed), false},
          Case{0, int32_t(kPhysMotionFixed), false}}) {
        CActorBurner burner;
        object.burner = &burner;
        object.hand = c.hand;
        body.motionType = kPhysMotionDynamic;
        burner.burningEnabled = !c.burns;  // the other way round, so that Begin must turn it
        ASSERT_TRUE(object.SetBehavior(&lying, -1));
        // Code 12 moves the object from lying to taken and links it to the sender, which is why
        // the linked object is the hero below.
        Hero(12);
        EXPECT_EQ(Running(), MakeClassCode("OTAK")) << "hand " << c.hand;
        EXPECT_EQ(body.motionType, c.motionType) << "hand " << c.hand;
        // The motion type is remembered even in the two-handed case where nothing is frozen, so
        // the later release has a value to give back in all three cases.
        EXPECT_EQ(taken.savedMotionType, int32_t(kPhysMotionDynamic)) << "hand " << c.hand;
        EXPECT_EQ(object.CanBurn(), c.burns) << "hand " << c.hand;
        EXPECT_EQ(burner.burningEnabled, c.burns) << "hand " << c.hand;
        EXPECT_EQ(taken.IsOneHanded(), c.hand != 2);
        EXPECT_EQ(object.LinkedObject(), &hero);
        // Dropped: the begin behaviour again, the body back to dynamic.
        Hero(36);
        EXPECT_EQ(Running(), MakeClassCode("OSTA")) << "hand " << c.hand;
        EXPECT_EQ(body.motionType, int32_t(kPhysMotionDynamic)) << "hand " << c.hand;
        EXPECT_EQ(object.LinkedObject(), nullptr);
        // Ends the behaviour before the burner is detached and goes out of scope at the end of
        // this pass.
        object.SetBehavior(nullptr, -1);
        object.burner = nullptr;
    }
}

// Taking the object in both hands does not freeze it by itself. The grip does so later, and only
// if the flag is set; without the flag, both grip and let-go leave the body dynamic.
TEST_F(ObjectBehaviorsTest, InBothHandsTheGripFreezesAndTheLetGoReleasesOnlyWithTakenFlagBitZero) {
    struct Case {
        uint32_t flags;
        int32_t gripped;
    };
    for (const Case c : {Case{CObjectTakenBehavior::kTakenFlagFreezeOnGrab, int32_t(kPhysMotionFixed)},
                         Case{0, int32_t(kPhysMotionDynamic)}}) {
        object.hand = 2;
        taken.takenFlags = c.flags;
        body.motionType = kPhysMotionDynamic;
        // Gives the body some motion, so that the check for a zero velocity after the grip can
        // fail if the freeze does not stop it.
        body.linear = {1, 2, 3, 0};
        ASSERT_TRUE(object.SetBehavior(&lying, -1));
        Hero(12);
        ASSERT_EQ(Running(), MakeClassCode("OTAK"));
        EXPECT_EQ(body.motionType, int32_t(kPhysMotionDynamic)) << "flags " << c.flags;
        taken.OnHandGrab();
        EXPECT_EQ(body.motionType, c.gripped) << "flags " << c.flags;
        if (c.flags) {
            EXPECT_EQ(body.linear.y, 0.0f) << "a frozen body stops";
        }
        taken.OnHandRelease();
        EXPECT_EQ(body.motionType, int32_t(kPhysMotionDynamic)) << "flags " << c.flags;
        object.SetBehavior(nullptr, -1);
    }
    // The behaviour is shared by the whole fixture, so the flag is put back to its loaded default.
    taken.takenFlags = 0;
}

// The body is held by the part named in the object's data, and only if there is a name and the
// body is active on being taken. A name of 0 or an inactive body leaves nothing held.
TEST_F(ObjectBehaviorsTest, TakenTheBodyIsHeldByTheNamedPartUntilTheTakenStateEnds) {
    struct Case {
        uint64_t heldBody;
        bool active;
        uint64_t held;        // the body's held part while taken
        bool leavesTheWorld;  // taken out of the simulation while held
    };
    constexpr uint64_t kPart = 0x4C49475430303031ull;
    for (const Case c : {Case{kPart, true, kPart, false}, Case{0, true, 0, false},
                         Case{kPart, false, 0, false}, Case{kPart, true, kPart, true}}) {
        object.heldBody = c.heldBody;
        body.active = body.inWorld = c.active;
        // Cleared for each case, so that a part held in an earlier pass cannot satisfy this one.
        body.heldPart = 0;
        ASSERT_TRUE(object.SetBehavior(&lying, -1));
        Hero(12);
        ASSERT_EQ(Running(), MakeClassCode("OTAK"));
        EXPECT_EQ(body.HeldPart(), c.held) << std::hex << c.heldBody << " active " << c.active;
        // Takes the body out of the simulation during the hold. The drop must still clear the held
        // part, or the body would come back attached to a part that no longer holds it.
        if (c.leavesTheWorld) body.active = body.inWorld = false;
        Hero(36);
        EXPECT_EQ(Running(), MakeClassCode("OSTA"));
        EXPECT_EQ(body.HeldPart(), 0u) << std::hex << c.heldBody << " active " << c.active;
        object.SetBehavior(nullptr, -1);
    }
    object.heldBody = 0;
    body.active = body.inWorld = true;
}

// A table of transitions: start one behaviour, send one code, then compare the running behaviour
// and the link to the hero. A row whose state equals its start shows a code that causes no change,
// such as 0 while taken.
TEST_F(ObjectBehaviorsTest, EachHeroActionLeavesTheObjectInItsState) {
    struct Case {
        const char* what;
        CBehavior* from;
        int32_t code;
        const char* state;  // expected running behaviour
        bool linked;        // to the hero afterwards
    };
    const Case cases[] = {
        {"lying, taken into a hand (0)", &lying, 0, "OTAK", true},
        {"lying, taken (12)", &lying, 12, "OTAK", true},
        {"lying, leaving (15)", &lying, 15, "OEXI", true},
        {"lying, stored (6)", &lying, 6, "OINV", true},
        {"taken, stored (6)", &taken, 6, "OINV", true},
        {"leaving, back in the pocket (14)", &leaving, 14, "OINV", false},
        {"stored, taken out (12)", &stored, 12, "OTAK", true},
        {"stored, dropped (36)", &stored, 36, "OSTA", false},
        {"taken, leaving (15)", &taken, 15, "OEXI", true},
        {"taken, code 0 is no taken behaviour's", &taken, 0, "OTAK", false},
        {"leaving, dropped (36)", &leaving, 36, "OSTA", false},
        {"linked answers lists only (12)", &linked, 12, "OLNK", false},
        {"linked answers lists only (36)", &linked, 36, "OLNK", false},
    };
    for (const Case& c : cases) {
        // Removes the link left by the previous row; otherwise a row expecting no link could fail,
        // or one expecting a link could pass, because of it.
        object.linkedObject.Reset();
        ASSERT_TRUE(object.SetBehavior(c.from, -1)) << c.what;
        Hero(c.code);
        EXPECT_EQ(Running(), MakeClassCode(c.state)) << c.what;
        // Compares the link with this hero in both directions, so the rows with false also prove
        // that the code did not create one.
        EXPECT_EQ(object.LinkedObject() == &hero, c.linked) << c.what;
        object.SetBehavior(nullptr, -1);
    }
}

TEST_F(ObjectBehaviorsTest, DroppingAnObjectWithNoHolderOnlyReentersItsBeginBehaviour) {
    ASSERT_TRUE(object.SetBehavior(&taken, -1));
    // Makes sure there is no holder, so the drop has no link to undo. It must still return to the
    // begin behaviour and release the body.
    object.linkedObject.Reset();
    Hero(36);
    EXPECT_EQ(Running(), MakeClassCode("OSTA"));
    EXPECT_EQ(object.LinkedObject(), nullptr);
    EXPECT_EQ(body.motionType, int32_t(kPhysMotionDynamic));
}

// Follows the offer through one run: Begin enables it and adds the contact listener, Manage
// updates it when the game is not paused, the ban switches it off, and End removes the listener.
TEST_F(ObjectBehaviorsTest, TheLyingObjectOffersItsActionUnlessItsContentsBrokeAndABanDisablesIt) {
    ASSERT_TRUE(object.SetBehavior(&lying, -1));
    EXPECT_TRUE(offer.enabled) << "Begin enables the action";
    EXPECT_TRUE(body.HasListener(&g_ObjectContactListener));
    lying.Manage();
    EXPECT_EQ(offer.updates, 1);
    paused = true;
    lying.Manage();
    EXPECT_EQ(offer.updates, 1) << "not while paused";
    paused = false;
    // The ban arrives as a message while the behaviour runs. The offer is then disabled, so the
    // next Manage leaves the count at 1.
    CSharedMsgActorObjectForbidHandling ban;
    ban.Send(&hero, &object);
    EXPECT_FALSE(offer.enabled);
    lying.Manage();
    EXPECT_EQ(offer.updates, 1);
    object.SetBehavior(&taken, -1);
    EXPECT_FALSE(body.HasListener(&g_ObjectContactListener)) << "End removes the listener";
}

// Each of the four breakage flags is enough on its own to stop the offer. The test checks the
// update count, which stays 0 whether the action was never enabled or was just not updated.
TEST_F(ObjectBehaviorsTest, TheLyingObjectWithBrokenContentsOffersNothing) {
    CObjectContents contents;
    object.contents = &contents;
    for (int32_t bit :
         {kContentsBreakFxRunning, kContentsBroken, kContentsExploding, kContentsExplosionOver}) {
        contents.runtimeFlags = bit;
        offer.updates = 0;
        ASSERT_TRUE(object.SetBehavior(&lying, -1));
        lying.Manage();
        EXPECT_EQ(offer.updates, 0) << "contents flag " << bit;
        object.SetBehavior(nullptr, -1);
    }
    // Guards against testing the flags for being non-zero: a flag unrelated to breakage must leave
    // the offer working.
    contents.runtimeFlags = 0x1;
    ASSERT_TRUE(object.SetBehavior(&lying, -1));
    lying.Manage();
    EXPECT_EQ(offer.updates, 1) << "bit 0 is no breakage";
    object.SetBehavior(nullptr, -1);
    object.contents = nullptr;
}

// Begin freezes and End releases, for both behaviours. A quality of 6 must come back too, which
// shows that it is remembered on Begin and not taken from the loaded default of 3.
TEST_F(ObjectBehaviorsTest, LinkedAndLeavingObjectsAreFrozenWhileTheyRunAndMayNotBurn) {
    for (CObjectBehavior* b : std::initializer_list<CObjectBehavior*>{&linked, &leaving}) {
        body.motionType = kPhysMotionDynamic;
        body.quality = 6;
        ASSERT_TRUE(object.SetBehavior(b, -1));
        EXPECT_EQ(body.motionType, int32_t(kPhysMotionFixed)) << b->classDesc->code;
        EXPECT_FALSE(object.CanBurn());
        object.SetBehavior(nullptr, -1);
        EXPECT_EQ(body.motionType, int32_t(kPhysMotionDynamic)) << b->classDesc->code;
        EXPECT_EQ(body.quality, 6) << b->classDesc->code;
        EXPECT_TRUE(object.CanBurn()) << "no object behaviour runs";
    }
}

// The hero's answers as a test sets them, and the impulses the object's body receives.
struct HeroQueries : CObjectHeroQueries {
    // Stands for the hero handling exactly one body, 0x77 by default, so that a hit on 0x78 counts
    // as a hit on something else.
    bool IsHandlingObjectMatching(CEntity*, CEntity*, uint64_t bodyId) const override {
        return bodyId == handled;
    }
    bool HasHandledObjectInState(CEntity*) const override { return inState; }
    Vec4 StoredDirection(CEntity*) const override { return stored; }
    // The matrix is written in both cases; the returned flag alone tells the caller whether the
    // hero is in the subjective view.
    bool SubjectiveViewMatrix(CEntity*, Mat44& out) const override {
        out = view;
        return subjective;
    }
    bool subjective = false;
    Mat44 view = kMat44Identity;
    uint64_t handled = 0x77;
    bool inState = false;
    Vec4 stored = {0, 0, 1, 0};
};
struct Impulses : CEntityParts {
    void ApplyImpulse(oxPhysController*, const Vec4& impulse, const Vec4*, uint64_t) override {
        pushes.push_back(impulse);
    }
    std::vector<Vec4> pushes;
};
// Counts the hits the hero hears.
class HitHero : public CActorEntity {
  public:
    // Returns the running count, so the first hit after the count is set to 0 gives 1, which also
    // reads as handled.
    int32_t OnMsgHit(CEntity*, CMsgEntHit&) override { return ++hits; }
    int hits = 0;
};

// A hit reaches the hero only if he holds the object, the body hit is the one he handles, and the
// hit is a push (kind 9) or he is in the required state. Only a push also moves the object, with
// an impulse of length 100: (0, 3, 4) has length 5, so it becomes (0, 60, 80).
TEST_F(ObjectBehaviorsTest, AHitOnTheHeldBodyGoesToTheHeroAndAPushAlsoPushesTheObject) {
    HitHero holder;
    holder.classDesc = &CActorEntity::s_ClassDesc;
    HeroQueries queries;
    Impulses parts;
    SetObjectHeroQueries(&queries);
    SetEntityParts(&parts);
    // The global hero is saved here and put back at the end, because the holder is a local that
    // does not outlive the test.
    CActorEntity* const before = g_Hero;
    g_Hero = &holder;
    ASSERT_TRUE(object.SetBehavior(&taken, -1));
    // The link goes to the holder, who is also the global hero, while the hits come from another
    // actor. Sender and holder therefore cannot be confused.
    object.SetLinkedObject(&holder, false);
    struct Case {
        const char* what;
        int32_t kind;
        uint64_t body;
        bool inState;
        Vec4 direction;
        bool handled;
        // Real impulses here have w 0, so a w of -1 is free to mean that no impulse is expected.
        Vec4 push;  // w -1: none
    };
    const Case cases[] = {
        {"push along its direction", 9, 0x77, false, {0, 3, 4, 0}, true, {0, 60, 80, 0}},
        {"push without a direction: against the hero's", 9, 0x77, false, {0, 0, 0, 0}, true, {0, 0, -100, 0}},
        {"another body of his", 9, 0x78, false, {0, 3, 4, 0}, false, {0, 0, 0, -1}},
        {"a plain hit while not in the state", 3, 0x77, false, {1, 0, 0, 0}, false, {0, 0, 0, -1}},
        {"a plain hit in the state", 3, 0x77, true, {1, 0, 0, 0}, true, {0, 0, 0, -1}},
    };
    for (const Case& c : cases) {
        queries.inState = c.inState;
        parts.pushes.clear();
        holder.hits = 0;
        CMsgEntHit hit(c.kind, 0, 0, 1.0f);
        hit.hitPartId = c.body;
        hit.impulse = c.direction;
        EXPECT_EQ(taken.OnMsgHit(&hero, hit), c.handled ? 1 : 0) << c.what;
        EXPECT_EQ(holder.hits, c.handled ? 1 : 0) << c.what;
        if (c.push.w < 0) {
            EXPECT_TRUE(parts.pushes.empty()) << c.what;
        } else {
            ASSERT_EQ(parts.pushes.size(), 1u) << c.what;
            EXPECT_NEAR(parts.pushes[0].y, c.push.y, 1e-3f) << c.what;
            EXPECT_NEAR(parts.pushes[0].z, c.push.z, 1e-3f) << c.what;
        }
    }
    // Held by someone else: not the hero's to hear.
    object.SetLinkedObject(&hero, false);
    CMsgEntHit hit(9, 0, 0, 1.0f);
    hit.hitPartId = 0x77;
    EXPECT_EQ(taken.OnMsgHit(&hero, hit), 0);
    // The queries and parts are locals as well, so the globals that point at them are cleared
    // before they go out of scope.
    g_Hero = before;
    SetEntityParts(nullptr);
    SetObjectHeroQueries(nullptr);
}

// Begin sends event 6 with a byte that is 1 only for state 1, and End sends event 7. State -1
// names no particular state and starts in state 0, so it also sends the byte 0.
TEST_F(ObjectBehaviorsTest, StoredTheObjectIsFrozenAndTellsItselfWhetherItIsShownByTheMenu) {
    CObjectContents contents;
    object.contents = &contents;
    for (int32_t state : {0, 1, -1}) {
        body.motionType = kPhysMotionDynamic;
        object.shown.clear();
        object.hidden = 0;
        ASSERT_TRUE(object.SetBehavior(&stored, state)) << state;
        // Comparing the whole list checks the number of events too: Begin must send exactly one.
        EXPECT_EQ(object.shown, std::vector<int>{state == 1 ? 1 : 0}) << "event 6's byte, state " << state;
        EXPECT_EQ(body.motionType, int32_t(kPhysMotionFixed)) << state;
        EXPECT_FALSE(object.CanBurn());
        EXPECT_EQ(stored.state, state == -1 ? 0 : state);
        object.SetBehavior(nullptr, -1);
        EXPECT_EQ(body.motionType, int32_t(kPhysMotionDynamic)) << state;
        EXPECT_EQ(object.hidden, 1) << "End sends event 7";
    }
    object.contents = nullptr;
}

// The stored behaviour remembers whether it was entered from the exit behaviour, and code 10
// depends on that: it goes back there if so, and otherwise stays stored and switches to state 1.
TEST_F(ObjectBehaviorsTest, TheExitBehaviourIsLeftForThePocketInStateZeroAndCodeTenGoesBackToIt) {
    ASSERT_TRUE(object.SetBehavior(&leaving, -1));
    Hero(14);
    ASSERT_EQ(Running(), MakeClassCode("OINV"));
    EXPECT_EQ(stored.state, 0);
    EXPECT_EQ(stored.cameFromExit, 1);
    Hero(10);
    EXPECT_EQ(Running(), MakeClassCode("OEXI")) << "it came from there";
    // A second round trip shows that the memory is set again on each entry and not used up by the
    // first return.
    Hero(14);
    Hero(10);
    EXPECT_EQ(Running(), MakeClassCode("OEXI"));
    // Entered from a lying state, code 10 shows it in the menu (state 1) and 14 puts it back (state 0).
    object.SetBehavior(&lying, -1);
    Hero(6);
    ASSERT_EQ(Running(), MakeClassCode("OINV"));
    // Entering from lying must clear the memory of the earlier visit; a stale 1 would send code 10
    // to the exit behaviour.
    EXPECT_EQ(stored.cameFromExit, 0);
    Hero(10);
    EXPECT_EQ(stored.state, 1);
    Hero(14);
    EXPECT_EQ(stored.state, 0);
}

// A display with modifiers named as the defaults, in another order, and one unnamed.
std::string ModifierNames() {
    // The raw string stops just before the name, and the closing quote and brackets are added as
    // an ordinary literal so that the name lands inside the JSON quotes.
    auto one = [](const char* name) {
        return std::string(R"({"children": [{"name": "Name", "type": "STRING", "value": ")") + name + "\"}]}";
    };
    return R"({"name": "AlternativeModel", "type": "InventoryDisplayData", "children": [
        {"name": "MaterialsModifier", "type": "MaterialModifier", "array": true, "values": [)" +
           one("Other") + "," + one("hand_object_high") + "," + one("HIGHLIGHT_HIGH") + "," +
           one("HIGHLIGHT_LOW") + "," + one("DISABLE_OBJECT") + "]}]}";
}

// The modifier is chosen by rank: the disabled flag comes before the blink, the blink before the
// hand mark, and with none of them there is no modifier.
TEST_F(ObjectBehaviorsTest, TheMarksChooseTheModifierAndTheBlinkFoldsBetweenHighAndLow) {
    std::vector<uint8_t> tree = ItemTree(ModifierNames());
    CObjectInventoryBehavior b;
    b.Load(nullptr, Root(tree));
    b.owner = &object;
    b.classDesc = &CObjectInventoryBehavior::s_ClassDesc;
    ASSERT_EQ(b.display.modifierNames.size(), 5u);
    // These are positions in the list built by ModifierNames, where the unrelated name at 0 shifts
    // the others by one. An implementation that assumed a fixed order would fail here.
    const int32_t hand = 1, high = 2, low = 3, disabled = 4;
    EXPECT_EQ(b.display.FindModifier(b.display.handName), hand) << "names are matched upper-case";
    EXPECT_EQ(b.currentModifier, kNoModifier);

    // Marked for a hand only: the hand modifier, steadily.
    CMsgObjectEvent mark(16);
    b.HandleObjectEvent(&object, mark);
    // Five frames of 0.3 s add up to 1.5 s, well past the 0.5 s at which a blink would fold, so a
    // steady mark shows no change over time.
    for (int i = 0; i < 5; ++i) {
        b.UpdateHighlight(0.3f);
        EXPECT_EQ(b.currentModifier, hand) << "frame " << i;
    }
    EXPECT_EQ(b.display.appliedModifier, kNoModifier) << "a display without an instance applies nothing";
    // Blinking wins over the mark: high first, low once the blink folds at 0.5 s.
    CMsgObjectEvent blink(18);
    b.HandleObjectEvent(&object, blink);
    b.UpdateHighlight(0.2f);
    EXPECT_EQ(b.currentModifier, high);
    b.UpdateHighlight(0.2f);
    EXPECT_EQ(b.currentModifier, high);
    // The time is mirrored at 0.5 s rather than reset: 0.6 becomes 1.0 - 0.6 = 0.4. The modifier
    // follows the direction held before the fold, so low appears one frame later.
    b.UpdateHighlight(0.2f);  // 0.6 s: folds to 0.4, falling; the high modifier still this frame
    EXPECT_EQ(b.currentModifier, high);
    EXPECT_FLOAT_EQ(b.blinkTime, 0.4f);
    b.UpdateHighlight(0.2f);
    EXPECT_EQ(b.currentModifier, low);
    // Disabled by the menu: the disable modifier whatever the bytes say.
    object.objectFlags |= kObjectFlagDisabledDisplay;
    b.UpdateHighlight(0.1f);
    EXPECT_EQ(b.currentModifier, disabled);
    object.objectFlags &= ~kObjectFlagDisabledDisplay;
    // Both bytes cleared: no modifier, which resets the first.
    CMsgObjectEvent unblink(19), unmark(17);
    b.HandleObjectEvent(&object, unblink);
    b.HandleObjectEvent(&object, unmark);
    b.UpdateHighlight(0.1f);
    EXPECT_EQ(b.currentModifier, kNoModifier);
    EXPECT_EQ(b.display.appliedModifier, kNoModifier);
    // This behaviour is local to the test and not covered by the fixture's clean-up, so its
    // runtime data is cleared here.
    b.ClearRuntime();
}

// Picks a display by content type and then by units, with the lower bound included and the upper
// one excluded. With {0, 1} and {1, 3}, 1 unit matches only the second range, and 3 units match
// neither, which leaves the default.
TEST_F(ObjectBehaviorsTest, AContentsDisplayCoversItsUnitRangeWithAnExclusiveTopElseTheNextElseTheDefault) {
    EXPECT_EQ(&stored.SelectDisplay(), &stored.display) << "no contents: the default";
    CContentModelDesc noneLeft, someLeft;
    noneLeft.minUnits = 0;
    noneLeft.maxUnits = 1;
    someLeft.minUnits = 1;
    someLeft.maxUnits = 3;
    // With a single alternative, a failed match has nowhere to go but the default display, so the
    // expected pointer shows clearly whether it matched.
    CContentAlternativeModel ammo;
    ammo.contentType.type = 1;
    ammo.contentType.subtype = 2;  // the none sub-type of type 1: any sub-type
    ammo.descs = {noneLeft, someLeft};
    stored.alternatives = {ammo};
    CObjectContents contents;
    object.contents = &contents;
    EXPECT_EQ(&stored.SelectDisplay(), &stored.display) << "no content of the type: the default";
    // One ammunition content (type 1, none sub-type 2) of unit volume 1.
    CObjectContent ammoContent(2);
    ammoContent.type = 1;
    CContentSlot slot;
    slot.content = &ammoContent;
    slot.type = 1;
    // Refers to the local slot directly instead of copying it, so the array is emptied again
    // before the test ends.
    contents.Contents = {1, 1, &slot};
    struct Case {
        const char* what;
        int16_t altSubType, subType;
        int32_t amount;
        const CInventoryDisplayData* expected;
    };
    // These pointers go into the vector assigned above. The loop changes fields in place and never
    // resizes it, so they stay valid for every row.
    const CInventoryDisplayData* none = &stored.alternatives[0].descs[0];
    const CInventoryDisplayData* some = &stored.alternatives[0].descs[1];
    const Case cases[] = {
        {"0 units: {0, 1}", 2, 0, 0, none},
        {"1 unit: not {0, 1}, {1, 3}", 2, 0, 1, some},
        {"2 units", 2, 0, 2, some},
        {"3 units: above every range, the default", 2, 0, 3, &stored.display},
        {"sub-type named and matching", 1, 1, 2, some},
        {"sub-type named and another", 0, 1, 2, &stored.display},
        {"an empty content counts 0 units", 2, 2, 5, none},
    };
    for (const Case& c : cases) {
        stored.alternatives[0].contentType.subtype = c.altSubType;
        ammoContent.subType = c.subType;
        ammoContent.amount = c.amount;
        EXPECT_EQ(&stored.SelectDisplay(), c.expected) << c.what;
    }
    // Detaches the contents while the slot and the content still exist, then clears the
    // alternatives so that none remain in the fixture's behaviour.
    contents.Contents = {};
    object.contents = nullptr;
    stored.alternatives.clear();
}

}  // namespace

namespace {

// Manage first copies the target's matrix and then, only for a hero in the subjective view and
// with the option on, turns the object to face a point ahead of the view. Each step below changes
// one of these conditions.
TEST_F(ObjectBehaviorsTest, LeavingItFollowsItsTargetAndFacesAheadOfTheHerosSubjectiveView) {
    CActorEntity target;
    target.classDesc = &CActorEntity::s_ClassDesc;
    target.worldMatrix = kMat44Identity;
    target.worldMatrix.r[3] = {1, 2, 3, 1};
    ASSERT_TRUE(object.SetBehavior(&leaving, -1));
    leaving.target = &target;
    leaving.Manage();
    EXPECT_FLOAT_EQ(object.worldMatrix.r[3].x, 1.0f);
    EXPECT_FLOAT_EQ(object.worldMatrix.r[3].z, 3.0f);
    paused = true;
    target.worldMatrix.r[3] = {5, 2, 3, 1};
    leaving.Manage();
    EXPECT_FLOAT_EQ(object.worldMatrix.r[3].x, 1.0f) << "not while paused";
    paused = false;
    // A target that is no hero is only followed, whatever the queries say; a hero in his subjective view has
    // the object face the point 5 m ahead of his view, turned a quarter back about its Z axis.
    HeroQueries queries;
    queries.subjective = true;
    // Row 1 is the view's y axis, so its negative, (0, 0, 1), is the looking direction. Five
    // metres from (5, 2, 0) gives the point (5, 2, 5).
    queries.view.r[1] = {0, 0, -1, 0};  // the view's -y looks along +z
    queries.view.r[3] = {5, 2, 0, 1};
    SetObjectHeroQueries(&queries);
    leaving.Manage();
    EXPECT_FLOAT_EQ(object.worldMatrix.r[2].z, 1.0f) << "identity kept";
    EXPECT_FLOAT_EQ(object.worldMatrix.r[3].x, 5.0f);
    // A copy of the actor's class description with the hero's code and the actor as parent. The
    // queries and the target's position stay as they were, so the class alone accounts for the
    // change in facing.
    CEntityClassDesc heroClass = CActorEntity::s_ClassDesc;
    heroClass.code = MakeClassCode("AHRO");
    heroClass.parent = &CActorEntity::s_ClassDesc;
    target.classDesc = &heroClass;
    // The object stands at (5, 2, 3); the view point 5 m along +z from (5, 2, 0) is (5, 2, 5): +z.
    leaving.Manage();
    // The z axis points along +z just as with the copied identity matrix, so this line alone
    // proves nothing; the x and y axes below show the quarter turn.
    EXPECT_NEAR(object.worldMatrix.r[2].z, 1.0f, 1e-5f);
    EXPECT_NEAR(object.worldMatrix.r[0].y, -1.0f, 1e-5f) << "x takes -up";
    EXPECT_NEAR(object.worldMatrix.r[1].x, 1.0f, 1e-5f) << "y takes the side";
    // At distance 0 the point is the view's own position, (5, 2, 1). The object stands at z 3, so
    // the direction to the point is -z.
    leaving.orientDistance = 0.0f;
    queries.view.r[3] = {5, 2, 1, 1};  // now the point lies behind the object: it faces -z
    leaving.Manage();
    EXPECT_NEAR(object.worldMatrix.r[2].z, -1.0f, 1e-5f);
    // The view still asks for -z at this point, so the return to +z shows that the object took the
    // target's matrix unchanged.
    leaving.orientAsSubjView = 0;
    leaving.Manage();
    EXPECT_NEAR(object.worldMatrix.r[2].z, 1.0f, 1e-5f) << "without OrientAsSubjView it only follows";
    SetObjectHeroQueries(nullptr);
}

}  // namespace

namespace {

// Registration puts the classes on a global list, which is walked through its next pointers. The
// test looks for the expected codes and ignores their order and any others, since the list is
// shared with the rest of the program.
TEST(ObjectBehaviorClasses, StartUpRegistersTheObjectAndItsSixStateClasses) {
    RegisterInventoryObjectClasses();
    std::vector<uint32_t> codes;
    for (CBehaviorClassDesc* d = g_BehaviorClasses.Head(); d; d = d->next)
        codes.push_back(d->code);
    for (const char* code : {"_OBJ", "OSTA", "OTAK", "OINV", "OLNK", "OEXI"})
        EXPECT_NE(std::find(codes.begin(), codes.end(), MakeClassCode(code)), codes.end()) << code;
    // Two states, matching the 0 and 1 that the stored behaviour takes in the tests above.
    EXPECT_EQ(CObjectInventoryBehavior::s_ClassDesc.stateCount, 2u);
    EXPECT_EQ(CObjectExitBehavior::s_ClassDesc.parent, &CInventoryObject::s_BehaviorClassDesc);
}

}  // namespace
