/*
 * Drives triggers frame by frame and checks when their condition lists switch them on or off and
 * which entities hear of it. A test adds conditions to a TestTrigger, calls ResetTriggerState and
 * then Frame, which advances the game time before it calls Manage. Triggers and listeners count
 * the on and off messages they get, so a switch can be told apart from the messages it sends. The
 * trigger, actor and camera managers and the trigger world are globals shared between tests, so
 * fixtures and helpers undo what they register there.
 */
#include "game/world/scenario/trigger_scenaric.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/physics/kit/phys_events.h"
#include "game/camera/camera.h"
#include "game/camera/camera_manager.h"
#include "game/core/config/game_config.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_managers.h"
#include "game/world/zones/zone.h"
#include "tests/engine/physics/physics_fixture.h"
#include "tests/game/objects/objects_fixture.h"

namespace zorva::test {
namespace {

// An entity that counts the trigger states it is told.
class Listener : public CEntity {
  public:
    explicit Listener(const char* entityName = "Listener") {
        classDesc = &CEntity::s_ClassDesc;
        name = entityName;
        disableOutOfWorld = 1;
    }
    int32_t OnMsgTriggerScenaric(CEntity*, CMsgEntTriggerScenaric& message) override {
        (message.on ? on : off) += 1;
        return 1;
    }
    // Writes the translation row alone; the rotation rows stay as they were.
    void PlaceAt(const Vec4& p) { worldMatrix.r[3] = p; }
    int on = 0, off = 0;
};

// Counts the messages that reach the trigger itself, separately from activationCount, and lets a
// test refuse a switch through switchOnAnswer.
class TestTrigger : public CTriggerScenaric {
  public:
    explicit TestTrigger(const char* triggerName = "T") {
        classDesc = &CTriggerScenaric::s_ClassDesc;
        name = triggerName;
        disableOutOfWorld = 1;
    }
    int32_t OnMsgTriggerScenaric(CEntity*, CMsgEntTriggerScenaric& message) override {
        (message.on ? etscOn : etscOff) += 1;
        return 1;
    }
    bool OnSwitchOn() override { return switchOnAnswer; }
    // A condition of the type in the list, its pointer kept by the caller.
    template <class Condition = CTriggerCondition>
    Condition* Add(EConditionList list, int32_t type) {
        CTriggerConditionItem item;
        item.type = type;
        item.condition = MakeTriggerCondition(type);
        item.condition->owner = this;
        // The cast is unchecked, so Condition has to be the class that MakeTriggerCondition makes
        // for this type. The pointer is taken before the item is moved; the move hands over
        // ownership but leaves the condition at its address, so the result stays valid as long as
        // the list keeps the condition.
        auto* condition = static_cast<Condition*>(item.condition.get());
        conditions[list].push_back(std::move(item));
        return condition;
    }
    // The list gets the entity's address, so the entity has to outlive the trigger's use of the
    // list.
    void Link(EIdList list, CEntity& entity) { idLists[list].push_back({1, &entity}); }
    int etscOn = 0, etscOff = 0;
    bool switchOnAnswer = true;
};

// A unit box zone around the origin, active.
struct BoxZone {
    BoxZone() {
        // These are full edge lengths, so each face lies 1 from the centre: x = 0.9 is inside and
        // x = 1.5 is not.
        volume.width = volume.height = volume.length = 2.0f;
        // The zone points into this same object. A copied BoxZone would still refer to the volume
        // of the one it was copied from.
        zone.inclusive = &volume;
        zone.inclusiveCount = 1;
        // The coarse bounds are far wider than the volume, so kOutside at x = 10 passes them and
        // is turned away by the volume alone.
        zone.sphereRadius = 100.0f;
        zone.boxMin = {-100, -100, -100, 1};
        zone.boxMax = {100, 100, 100, 1};
        zone.props = kZoneActiveAtStart | kZoneActive;
    }
    ZoneVolume volume;
    CZone zone;
};

constexpr Vec4 kInside = {0, 0, 0, 1};
constexpr Vec4 kOutside = {10, 0, 0, 1};

class Triggers : public ObjectModelTest {
  protected:
    Triggers() {
        frameTime = 0.05f;
        // The address is bound, not the value, so each step that Frame adds is seen at once. The
        // destructor unbinds it because gameTime goes away with the fixture.
        BindGameAbsoluteTime(&gameTime);
    }
    ~Triggers() override {
        g_TriggerScenaricManager.Clear();
        BindGameAbsoluteTime(nullptr);
        SetTriggerWorld(nullptr);
    }
    // Time moves once per call, before the first Manage, so triggers in one list see the same time
    // and run in the order given.
    void Frame(std::initializer_list<CTriggerScenaric*> triggers) {
        gameTime += frameTime;
        for (CTriggerScenaric* trigger : triggers)
            trigger->Manage();
    }
    // A zone condition of the trigger's on list watching the entity (forced) in the box zone.
    CTriggerConditionZone* WatchZone(TestTrigger& trigger, CEntity& entity, int32_t activationType = 0,
                                     TestTrigger::EConditionList list = CTriggerScenaric::kOnRequired) {
        auto* zone = trigger.Add<CTriggerConditionZone>(list, kConditionZone);
        zone->zone = &box.zone;
        // As the tests below show, 0 fires on entering, 1 on leaving and 2 in every frame for
        // whoever is inside.
        zone->activationType = activationType;
        // The middle 0 names no body, so the entity's own position is tested. Having a forced
        // entry also means that the actor list is not scanned.
        zone->forced.push_back({1, 0, &entity});
        return zone;
    }
    float gameTime = 0.0f;
    BoxZone box;
};

// The hero starts outside, so the first frame shows that a mere Manage does not count. The entry
// then brings the count to maxActivations, and with no off list to wait for, the trigger leaves
// the manager in that same frame.
TEST_F(Triggers, OneActivationWithoutOffConditionsEndsTheTriggerAndLaterMakeOnsAreIgnored) {
    TestTrigger trigger;
    Listener hero;
    hero.PlaceAt(kOutside);
    trigger.maxActivations = 1;
    WatchZone(trigger, hero);
    trigger.ResetTriggerState();
    ASSERT_TRUE(trigger.active);
    Frame({&trigger});
    EXPECT_EQ(trigger.activationCount, 0u);
    hero.PlaceAt(kInside);
    Frame({&trigger});
    EXPECT_EQ(trigger.activationCount, 1u);
    EXPECT_EQ(hero.on, 1) << "the entrant receives the message";
    EXPECT_EQ(trigger.etscOn, 1);
    EXPECT_FALSE(trigger.active);
    EXPECT_FALSE(g_TriggerScenaricManager.Holds(trigger));
    CMsgTriggerScenaricEvent makeOn(1);
    makeOn.Send(nullptr, &trigger);
    EXPECT_EQ(trigger.etscOn, 1) << "ignored while inactive";
    // The size check keeps back() off an empty vector, and find returning 0 demands that the text
    // starts this way. As it is still the last text, the ignored message logged nothing after it.
    EXPECT_TRUE(sink.texts.size() >= 1 && sink.texts.back().find("Trigger T on (count 1, 1 receivers)") == 0);
}

// The same entity is watched twice: its presence switches the trigger on, its departure switches
// it off. The count is full after the first frame, yet the trigger has to remain managed, or the
// departure would go unnoticed and no off message would be sent.
TEST_F(Triggers, WithOffConditionsTheTriggerStaysActiveUntilItsNextSwitchOff) {
    TestTrigger trigger;
    Listener hero;
    hero.PlaceAt(kInside);
    trigger.maxActivations = 1;
    WatchZone(trigger, hero, 0);
    WatchZone(trigger, hero, 1, CTriggerScenaric::kOffRequired);
    trigger.ResetTriggerState();
    Frame({&trigger});
    EXPECT_EQ(trigger.activationCount, 1u);
    EXPECT_TRUE(trigger.active) << "its off list still waits";
    // Nothing has moved here, so a full count alone must not end the trigger in a later frame
    // either.
    Frame({&trigger});
    EXPECT_TRUE(trigger.active);
    hero.PlaceAt(kOutside);
    Frame({&trigger});
    EXPECT_EQ(trigger.etscOff, 1);
    EXPECT_EQ(hero.off, 1) << "the leaver receives the off message";
    EXPECT_FALSE(trigger.active);
}

TEST_F(Triggers, AForbiddenConditionBlocksOnlyTheFrameItFiresIn) {
    TestTrigger trigger;
    trigger.Add(CTriggerScenaric::kOnRequired, kConditionAlways);
    auto* forbidden =
        trigger.Add<CTriggerConditionMessage>(CTriggerScenaric::kOnForbidden, kConditionMessage);
    forbidden->messageId = 3;
    trigger.ResetTriggerState();
    // The message arrives between frames and waits in the condition. The first Manage uses it up
    // and is blocked; the second finds nothing waiting, so the always condition gets through.
    forbidden->OnMessageId(3);
    Frame({&trigger});
    EXPECT_EQ(trigger.activationCount, 0u);
    Frame({&trigger});
    EXPECT_EQ(trigger.activationCount, 1u);
}

TEST_F(Triggers, ARefusedSwitchOnCountsNothingAndSendsNothingButItsListsRan) {
    TestTrigger trigger, target("Target");
    // A condition that does not come true leaves the make-on list as the target's only way to
    // switch on.
    target.Add(CTriggerScenaric::kOnRequired, kConditionNever);
    target.ResetTriggerState();
    trigger.Add(CTriggerScenaric::kOnRequired, kConditionAlways);
    trigger.Link(CTriggerScenaric::kMakeOnWhenOn, target);
    // The refusal shows in the trigger's own count and message, both still 0 afterwards, while the
    // linked target has switched once.
    trigger.switchOnAnswer = false;
    trigger.ResetTriggerState();
    Frame({&trigger});
    EXPECT_EQ(trigger.activationCount, 0u);
    EXPECT_EQ(trigger.etscOn, 0);
    EXPECT_EQ(target.activationCount, 1u) << "the make-on list ran";
    EXPECT_EQ(target.etscOn, 1);
}

TEST_F(Triggers, OnOffAtInitTermSendsOnAtEnableAndOffAtTerm) {
    TestTrigger trigger;
    trigger.onOffAtInitTerm = 1;
    // With a condition that does not come true, the on message can come only from Enable and the
    // off message only from Term. The switch in Enable counts as an activation like any other.
    trigger.Add(CTriggerScenaric::kOnRequired, kConditionNever);
    trigger.ResetTriggerState();
    trigger.Enable();
    EXPECT_EQ(trigger.etscOn, 1);
    EXPECT_EQ(trigger.activationCount, 1u);
    trigger.Term();
    EXPECT_EQ(trigger.etscOff, 1);
}

// A delay of 2 s at 0.05 s a frame is about 40 frames. The frame that takes the decision is not
// counted, and the tolerance of 0.051 allows one frame either way plus rounding of the summed
// time.
TEST_F(Triggers, AnOnDelayGivesOneSwitchPerDecisionAfterTheDelayAndNoneAtTheCount) {
    TestTrigger trigger;
    trigger.onDelayTime = 2.0f;
    trigger.maxActivations = 1;
    auto* message = trigger.Add<CTriggerConditionMessage>(CTriggerScenaric::kOnRequired, kConditionMessage);
    message->messageId = 1;
    trigger.Add(CTriggerScenaric::kOffRequired, kConditionNever);  // keeps it active at its count
    trigger.ResetTriggerState();
    message->OnMessageId(1);
    Frame({&trigger});  // the decision
    int frames = 0;
    // The limit of 100 frames, or 5 s, ends the loop when the switch does not come, so the test
    // fails instead of hanging.
    while (trigger.etscOn == 0 && frames < 100) {
        Frame({&trigger});
        ++frames;
    }
    EXPECT_EQ(trigger.etscOn, 1);
    EXPECT_NEAR(frames * frameTime, 2.0f, 0.051f);
    message->OnMessageId(1);
    // 60 frames are 3 s, longer than the delay, so a second decision would have led to a switch by
    // now.
    for (int i = 0; i < 60; ++i)
        Frame({&trigger});
    EXPECT_EQ(trigger.etscOn, 1) << "at its count: no further switch";
    EXPECT_EQ(trigger.activationCount, 1u);
}

TEST_F(Triggers, The257thActiveTriggerSwitchesButHearsNoBroadcast) {
    std::vector<std::unique_ptr<TestTrigger>> triggers;
    std::vector<CTriggerConditionMessage*> conditions;
    for (int i = 0; i < 257; ++i) {
        // Each trigger lives in its own allocation, so its address holds while the vector grows.
        triggers.push_back(std::make_unique<TestTrigger>());
        conditions.push_back(
            triggers.back()->Add<CTriggerConditionMessage>(CTriggerScenaric::kOnRequired, kConditionMessage));
        conditions.back()->messageId = 12;
        triggers.back()->ResetTriggerState();
    }
    // The manager takes 256 nodes. The last trigger is refused a place there but still becomes
    // active, so it depends on direct calls.
    EXPECT_EQ(g_TriggerScenaricManager.NodeCount(), 256u);
    EXPECT_TRUE(triggers.back()->active);
    CMsgEntCustom message("TM t=12", 0, 0);
    g_TriggerScenaricManager.BroadcastCustomMessage(message);
    EXPECT_TRUE(conditions.front()->pending);
    EXPECT_FALSE(conditions.back()->pending);
    // Handing the number straight to the condition stands in for the broadcast that did not reach
    // it; Manage then switches as usual.
    conditions.back()->OnMessageId(12);
    triggers.back()->Manage();
    EXPECT_EQ(triggers.back()->etscOn, 1) << "it still switches";
}

// The cases pin the parsing: command and key ignore case, both have a long and a short form, and
// the number ends at the first character that is not a digit, so 12abc reads as 12. The
// eleven-digit number does not fit 32 bits and must not be taken for 12.
TEST_F(Triggers, TriggerMessagesReachTheMessageConditionsOfTheirNumber) {
    struct Case {
        const char* text;
        bool fires;
    } cases[] = {
        {"tm t=12", true},           {"TriggerMsg trigger=12", true},
        {"TRIGGERMSG T=12", true},   {"TriggerMsg other=12", false},
        {"tm t=12abc", true},        {"tm t=13", false},
        {"tm t=99999999999", false}, {"Other t=12", false},
    };
    for (const Case& c : cases) {
        TestTrigger trigger;
        auto* condition =
            trigger.Add<CTriggerConditionMessage>(CTriggerScenaric::kOnRequired, kConditionMessage);
        condition->messageId = 12;
        trigger.ResetTriggerState();
        CMsgEntCustom message(c.text, 0, 0);
        g_TriggerScenaricManager.BroadcastCustomMessage(message);
        // The condition remembers that a message is pending, not how many came. The second frame
        // below would show a switch if the repeat had been queued.
        g_TriggerScenaricManager.BroadcastCustomMessage(message);
        Frame({&trigger});
        Frame({&trigger});
        EXPECT_EQ(trigger.etscOn, c.fires ? 1 : 0) << c.text << ": two messages in a frame fire once";
        // The next case makes a new trigger, and its broadcasts should reach that one alone.
        g_TriggerScenaricManager.Clear();
    }
}

// A plain entity is linked into three lists that act on triggers. The switch still runs to its
// end, shown by the count of 1, and the entity gets no message from being listed.
TEST_F(Triggers, EnableAndDisableListsSkipEntitiesThatAreNotTriggers) {
    TestTrigger trigger;
    Listener other;
    trigger.Add(CTriggerScenaric::kOnRequired, kConditionAlways);
    trigger.Link(CTriggerScenaric::kEnableWhenOn, other);
    trigger.Link(CTriggerScenaric::kDisableWhenOn, other);
    trigger.Link(CTriggerScenaric::kMakeOnWhenOn, other);
    trigger.ResetTriggerState();
    Frame({&trigger});
    EXPECT_EQ(trigger.activationCount, 1u);
    EXPECT_EQ(other.on, 0);
}

// ---- Zone conditions ------------------------------------------------------------------------------------

TEST_F(Triggers, EnteringFiresOnceWithTheEntrantAndAgainAfterLeaving) {
    TestTrigger trigger;
    Listener hero;
    hero.PlaceAt(kOutside);
    auto* zone = WatchZone(trigger, hero, 0);
    trigger.ResetTriggerState();
    // The repeated kInside gives 0 because the hero was already inside in the frame before. The
    // step outside clears that memory, so the last entry fires again, and two entries make two on
    // messages.
    const struct {
        Vec4 at;
        int fired;
    } steps[] = {{kOutside, 0}, {kInside, 1}, {kInside, 0}, {kOutside, 0}, {kInside, 1}};
    for (const auto& step : steps) {
        hero.PlaceAt(step.at);
        Frame({&trigger});
        EXPECT_EQ(zone->fired, step.fired);
        if (step.fired) {
            EXPECT_EQ(zone->receivers, std::vector<CEntity*>{&hero});
        }
    }
    EXPECT_EQ(hero.on, 2);
}

// The first frame only notes that the hero is inside. In the exit frame the condition compares
// with that note and still names the leaver as receiver, although it is no longer in the zone; one
// frame later there is nobody left to have gone.
TEST_F(Triggers, LeavingFiresInTheExitFrame) {
    TestTrigger trigger;
    Listener hero;
    hero.PlaceAt(kInside);
    auto* zone = WatchZone(trigger, hero, 1);
    trigger.ResetTriggerState();
    Frame({&trigger});
    EXPECT_FALSE(zone->fired);
    hero.PlaceAt(kOutside);
    Frame({&trigger});
    EXPECT_TRUE(zone->fired);
    EXPECT_EQ(zone->receivers, std::vector<CEntity*>{&hero});
    Frame({&trigger});
    EXPECT_FALSE(zone->fired);
}

TEST_F(Triggers, DisarmingAndRearmingForgetsWhoWasInside) {
    TestTrigger trigger;
    Listener hero;
    hero.PlaceAt(kInside);
    auto* zone = WatchZone(trigger, hero, 0);
    trigger.ResetTriggerState();
    Frame({&trigger});
    ASSERT_TRUE(zone->fired);
    // The hero does not move between the two frames, so only the lost memory of the first can make
    // the condition fire again.
    zone->SetArmed(false);
    zone->SetArmed(true);
    Frame({&trigger});
    EXPECT_TRUE(zone->fired) << "already inside, it counts as entering again";
}

class HeroWorld : public CTriggerWorld {
  public:
    CEntity* Hero() override { return hero; }
    CEntity* hero = nullptr;
};

// The world names the same entity as hero in both rounds and its position is the same. Only the
// class record differs, so the second round shows that being returned by Hero is not enough.
TEST_F(Triggers, UserTypeThreeTakesOnlyTheHero) {
    // The record is static because the entity refers to it by address; the lambda fills it once
    // and links it under the entity class.
    static CEntityClassDesc heroClass = [] {
        CEntityClassDesc desc;
        desc.code = MakeClassCode("AHRO");
        desc.parent = &CEntity::s_ClassDesc;
        return desc;
    }();
    for (const bool isHero : {true, false}) {
        TestTrigger trigger;
        Listener hero;
        if (isHero) hero.classDesc = &heroClass;
        hero.PlaceAt(kInside);
        HeroWorld world;
        world.hero = &hero;
        SetTriggerWorld(&world);
        auto* zone = trigger.Add<CTriggerConditionZone>(CTriggerScenaric::kOnRequired, kConditionZone);
        zone->zone = &box.zone;
        zone->userType = 3;
        trigger.ResetTriggerState();
        Frame({&trigger});
        EXPECT_EQ(bool(zone->fired), isHero);
        // The world is local to the round, so its pointer is withdrawn before it goes out of
        // scope.
        SetTriggerWorld(nullptr);
    }
}

// An actor in the actor manager's list, which the zone conditions without forced entities scan.
class ListedActor : public Listener {
  public:
    explicit ListedActor(const Vec4& at) {
        // Replaces the class record set by the Listener constructor before the actor joins list 0.
        classDesc = &CActorEntity::s_ClassDesc;
        PlaceAt(at);
        g_ActorManager.RegisterClient(*this, 0);
    }
    // Takes the actor off the list before its memory goes, so the manager keeps no pointer to it.
    ~ListedActor() override { g_ActorManager.UnregisterClient(listNodes[0], 0); }
};

TEST_F(Triggers, TheActorScanTakesTheActorsInsideTheVolumeWhereverAnAttachedTransformMovesTheZone) {
    // A 2 x 2 x 2 volume in a coarse box of 4 x 4 x 4: an actor can pass the box and still be outside.
    box.zone.sphereRadius = 3.5f;
    // A corner of this box lies about 3.46 from the centre, just within the sphere radius of 3.5.
    // The actor at x = 1.5 passes the box, whose face is at 2, and has to be rejected by the
    // volume, whose face is at 1.
    box.zone.boxMin = {-2, -2, -2, 1};
    box.zone.boxMax = {2, 2, 2, 1};
    const Vec4 places[] = {{0, 0, 0, 1},  {0.9f, 0.9f, -0.9f, 1}, {1.5f, 0, 0, 1},
                           {10, 0, 0, 1}, {20, 0, 0, 1},          {20.5f, 0.5f, -0.5f, 1}};
    std::vector<std::unique_ptr<ListedActor>> actors;
    for (const Vec4& at : places)
        actors.push_back(std::make_unique<ListedActor>(at));
    // The attached transform leads from world space back to the zone's own space, so a zone moved
    // by +20 needs -20 here: x = 20 becomes 0 and 20.5 becomes 0.5, both inside, while the origin
    // becomes -20.
    const Mat44 backFromTwenty = Mat44SetTranslation({-20, 0, 0, 1});
    const struct {
        const char* what;
        bool active;
        const Mat44* attached;
        std::vector<size_t> inside;
    } cases[] = {{"in place", true, nullptr, {0, 1}},
                 {"switched off", false, nullptr, {}},
                 {"moved 20 along x", true, &backFromTwenty, {4, 5}}};
    for (const auto& c : cases) {
        box.zone.SetActive(c.active);
        box.zone.SetAttachedTransform(c.attached);
        TestTrigger trigger;
        auto* zone = trigger.Add<CTriggerConditionZone>(CTriggerScenaric::kOnRequired, kConditionZone);
        zone->zone = &box.zone;
        zone->activationType = 2;  // every frame, everyone inside
        trigger.ResetTriggerState();
        // Type 2 has no memory of earlier frames to respect, so the second frame must give the
        // same actors as the first.
        for (int frame = 0; frame < 2; ++frame) {
            Frame({&trigger});
            std::vector<CEntity*> expected;
            for (size_t i : c.inside)
                expected.push_back(actors[i].get());
            std::vector<CEntity*> got = zone->receivers;
            // Both lists are sorted by address, which leaves the order of the scan out of the
            // comparison.
            std::sort(expected.begin(), expected.end());
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, expected) << c.what;
        }
    }
    box.zone.SetAttachedTransform(nullptr);
    box.zone.SetActive(true);
    // An actor joining the list is seen from the next frame; one leaving, no longer.
    TestTrigger trigger;
    auto* zone = trigger.Add<CTriggerConditionZone>(CTriggerScenaric::kOnRequired, kConditionZone);
    zone->zone = &box.zone;
    zone->activationType = 2;
    trigger.ResetTriggerState();
    Frame({&trigger});
    EXPECT_EQ(zone->receivers.size(), 2u);
    auto late = std::make_unique<ListedActor>(kInside);
    Frame({&trigger});
    EXPECT_EQ(zone->receivers.size(), 3u);
    EXPECT_NE(std::find(zone->receivers.begin(), zone->receivers.end(), late.get()), zone->receivers.end());
    // One of the first two actors and the late one leave together, so exactly the actor at 0.9
    // remains.
    actors[0].reset();
    late.reset();
    Frame({&trigger});
    EXPECT_EQ(zone->receivers, std::vector<CEntity*>{actors[1].get()});
}

TEST_F(Triggers, CameraModeTestsTheManagersViewPositionWhileACameraIsCurrent) {
    g_GameConfig.Camera.DisableScenaricCameras = false;
    g_CameraManager.CreatePools();
    g_CameraManager.OnEngineCreate();
    g_CameraManager.OnEngineStart();
    TestTrigger trigger;
    auto* zone = trigger.Add<CTriggerConditionZone>(CTriggerScenaric::kOnRequired, kConditionZone);
    zone->zone = &box.zone;
    // Flag 1 switches the condition from entities to the camera's view position, which the test
    // writes straight into the manager.
    zone->userFlags = 1;
    zone->activationType = 0;
    trigger.ResetTriggerState();
    // The view is already inside while no camera is current. That frame must not be remembered as
    // being inside, or the first step below would not count as an entry.
    g_CameraManager.view.r[3] = kInside;
    Frame({&trigger});
    EXPECT_FALSE(zone->fired) << "no current camera";
    CCamera camera;
    camera.classDesc = &CCamera::s_ClassDesc;
    camera.name = "Cam";
    camera.alwaysValid = 1;
    camera.disableOutOfWorld = 1;
    camera.RuntimeReset();
    ASSERT_TRUE(g_CameraManager.ActivateCamera(&camera, false, -1.0f));
    ASSERT_NE(g_CameraManager.CurrentCamera(), nullptr);
    const struct {
        Vec4 view;
        bool fired;
    } steps[] = {{kInside, true}, {kInside, false}, {kOutside, false}, {kInside, true}};
    for (const auto& step : steps) {
        g_CameraManager.view.r[3] = step.view;
        Frame({&trigger});
        EXPECT_EQ(bool(zone->fired), step.fired);
        EXPECT_TRUE(zone->receivers.empty()) << "the camera mode collects no entity";
    }
    // The camera is a local of this test, so the manager has to let go of it before it is
    // destroyed.
    g_CameraManager.RemoveCamera(&camera);
    g_CameraManager.DestroyPools();
    g_CameraManager.OnEngineStart();
}

// ---- Other kinds ----------------------------------------------------------------------------------------

TEST_F(Triggers, AllCharactersDeadHoldsForAnEmptyList) {
    TestTrigger trigger;
    // No character is added, and the condition that all are dead is then true. It holds as a
    // state, firing in each of the three frames and not just in the first.
    auto* dead = trigger.Add(CTriggerScenaric::kOnRequired, kConditionCharactersDead);
    trigger.ResetTriggerState();
    for (int i = 0; i < 3; ++i) {
        Frame({&trigger});
        EXPECT_TRUE(dead->fired) << i;
    }
}

// Two boxes joined by a breakable constraint named "HINGE" and a second one named "OTHER", driven by a
// pure-dynamics controller that the entity owns, in a world the queries see.
struct PhysicalEntity {
    // The world comes first, then the bodies and the constraints that join them, and the
    // controller attaches to the finished system before it enters the world. The destructor takes
    // these steps back in reverse and gives up its world reference last.
    PhysicalEntity() {
        kit::WorldInfo info;
        info.broadPhaseMin = {-100, -100, -100, 0};
        info.broadPhaseMax = {100, 100, 100, 0};
        world = kit::World::Create(info);
        oxPhysController::SetManagerWorld(world);
        for (int i = 0; i < 2; ++i) {
            // The centres are x = 0.5 and 2.5 with a half width of 0.4. The first body spans 0.1
            // to 0.9, within the box zone that ends at 1, and the second begins at 2.1, outside
            // it.
            bodies[i] = physics_test::MakeBox(nullptr, kBodyX + 2.0f * i, 0, 0, 0.4f, 1, kit::kMotionFixed);
            system.AddBody(bodies[i], kBodyHash + i, kit::kMotionFixed);
        }
        for (int i = 0; i < 2; ++i) {
            kit::Constraint* c =
                kit::Constraint::CreateBallAndSocket(bodies[0], bodies[1], {kBodyX + 1, 0, 0, 1});
            c->MakeBreakable(100, false, static_cast<uint32_t>(i));
            system.AddConstraint(c, i == 0 ? HashStringUpper64("HINGE", 5) : HashStringUpper64("OTHER", 5),
                                 100, 0);
        }
        EXPECT_TRUE(controller.AttachToSystem(&system, nullptr, oxPhysAttachParams{}));
        controller.AddToWorld(world);
        // The links run both ways: a query that meets a body gets from the controller to its
        // entity, and a condition gets from the entity to its controller.
        controller.ownerEntity = &entity;
        entity.body = &controller;
        entity.PlaceAt(kOutside);  // the entity's own position is never in the zone
    }
    ~PhysicalEntity() {
        entity.body = nullptr;
        controller.RemoveFromWorld(world);
        controller.Detach();
        oxPhysController::SetManagerWorld(nullptr);
        world->RemoveReference();
    }
    // Breaks (or mends) constraint i and tells the controller's listeners as the physics step does.
    void Break(int i, float impulse, bool broken = true) {
        // The state is set before the event goes out, so a listener that asks the controller
        // already finds the constraint broken. Mending stops after this line and sends no event.
        system.SetConstraintBroken(i, broken);
        if (!broken) return;
        oxPhysConstraintBreakInfo info{&controller, system.constraints[i].constraint, impulse, 0};
        controller.DispatchBreakEvent(kPhysEventConstraintBroken, &info);
    }
    static constexpr float kBodyX = 0.5f;
    static constexpr uint64_t kBodyHash = 0xB0;
    kit::World* world;
    kit::Body* bodies[2];
    physics_test::TableSystem system;
    oxPhysControllerPureDyn controller;
    Listener entity;
};

TEST_F(Triggers, ABreakOfTheNamedConstraintFiresFromItsMinimumMagnitudeOnlyWhenItBreaks) {
    // The threshold of 5 is inclusive: 3 stays silent and exactly 5 fires.
    for (const float magnitude : {3.0f, 5.0f}) {
        PhysicalEntity physical;
        TestTrigger trigger;
        auto* brk = trigger.Add<CTriggerConditionBreak>(CTriggerScenaric::kOnRequired, kConditionBreak);
        brk->entity = &physical.entity;
        brk->constraintHash = HashStringUpper64("HINGE", 5);
        brk->onlyAtBreak = 1;
        brk->minMagnitude = 5.0f;
        trigger.ResetTriggerState();
        // Arming hooks the condition's listener to the controller, and it has to happen before the
        // break, since breaks arrive as events.
        brk->Arm();
        ASSERT_TRUE(physical.controller.HasListener(&brk->listener));
        Frame({&trigger});
        // At 50 this break is far above the minimum, so only the constraint's name can keep the
        // condition silent.
        physical.Break(1, 50.0f);  // another constraint
        Frame({&trigger});
        EXPECT_FALSE(brk->fired) << magnitude;
        physical.Break(0, magnitude);
        Frame({&trigger});
        EXPECT_EQ(bool(brk->fired), magnitude >= 5.0f) << magnitude;
        Frame({&trigger});
        EXPECT_FALSE(brk->fired) << "only at the break";
        // Unhooks the listener while condition and controller both still exist, so the controller
        // is not left with a pointer to a dead listener.
        brk->Unresolve();
        EXPECT_FALSE(physical.controller.HasListener(&brk->listener));
    }
}

TEST_F(Triggers, AMendedConstraintEndsTheBreakAndAnEntityWithoutPhysicsNeverFires) {
    PhysicalEntity physical;
    TestTrigger trigger;
    auto* brk = trigger.Add<CTriggerConditionBreak>(CTriggerScenaric::kOnRequired, kConditionBreak);
    brk->entity = &physical.entity;
    brk->constraintHash = HashStringUpper64("HINGE", 5);
    brk->onlyAtBreak = 0;  // fires while broken
    trigger.ResetTriggerState();
    brk->Arm();
    physical.Break(0, 1.0f);
    Frame({&trigger});
    EXPECT_TRUE(brk->fired);
    Frame({&trigger});
    EXPECT_TRUE(brk->fired);
    // No event announces the mending, so the condition can learn of it only by asking the
    // controller again during Manage.
    physical.Break(0, 0.0f, false);
    Frame({&trigger});
    EXPECT_FALSE(brk->fired) << "the controller says the constraint holds again";

    Listener plain;
    TestTrigger other;
    auto* none = other.Add<CTriggerConditionBreak>(CTriggerScenaric::kOnRequired, kConditionBreak);
    none->entity = &plain;
    none->constraintHash = HashStringUpper64("HINGE", 5);
    other.ResetTriggerState();
    none->Arm();
    // Without a body there is no controller to hook to, and Arm leaves the pointer null. The break
    // that follows belongs to another entity and must not reach this condition.
    EXPECT_EQ(none->controller, nullptr);
    physical.Break(0, 1.0f);
    Frame({&other});
    EXPECT_FALSE(none->fired);
}

// The zone's volumes cast through the physics world find the entity whose body lies in them, although the
// entity's own position is outside.
TEST_F(Triggers, AVolumeCastFindsTheEntitiesOwningABodyInTheZoneAndNotThoseInAnExclusiveVolume) {
    ZoneVolume placed;  // a 2 m box centred at (20, 0, 0), scaled by two in its matrix
    placed.matrixInv = kMat44Identity;
    // The matrix leads from world space into the volume: x is halved and moved by -10. So 20
    // becomes 0, and 21 becomes 0.5, the face of a box of width 1; in the world the box spans 19
    // to 21.
    placed.matrixInv.r[0].x = placed.matrixInv.r[1].y = placed.matrixInv.r[2].z = 0.5f;
    placed.matrixInv.r[3] = {-10.0f, 0, 0, 1};
    placed.width = placed.height = placed.length = 1.0f;
    ZoneVolume exclusion;  // a sphere of radius 0.2 (the zone's box cast there would reach the body)
    exclusion.radius = 0.2f;
    const struct {
        const char* what;
        bool cast;
        float bodyX;  // where the bodies are moved (the first body; the second 2 m further)
        bool placedVolume;
        float exclusionX;  // 0: none
        bool fires;
    } cases[] = {
        {"no cast", false, PhysicalEntity::kBodyX, false, 0, false},
        {"a body in the box", true, PhysicalEntity::kBodyX, false, 0, true},
        {"a body touching the box", true, 1.3f, false, 0, true},
        {"bodies clear of the box", true, 5.0f, false, 0, false},
        {"a body in a placed and scaled volume", true, 20.5f, true, 0, true},
        {"a body just outside the placed volume", true, 21.6f, true, 0, false},
        {"a body in an exclusive volume", true, PhysicalEntity::kBodyX, false, PhysicalEntity::kBodyX, false},
        {"an exclusive volume beside the body", true, PhysicalEntity::kBodyX, false, -0.8f, true},
    };
    // With a half width of 0.4, a body at 1.3 begins at 0.9 and touches the box ending at 1, while
    // one at 21.6 begins at 21.2, beyond the placed box. The sphere at -0.8 ends at -0.6, short of
    // the body that begins at 0.1, so it excludes nothing there.
    for (const auto& c : cases) {
        PhysicalEntity physical;
        for (int i = 0; i < 2; ++i)
            physical.bodies[i]->SetPosition({c.bodyX + 2.0f * i, 0, 0, 1});
        if (c.placedVolume) box.zone.inclusive = &placed;
        // An inverse matrix again, so the sphere's place enters with its sign turned.
        exclusion.matrixInv.r[3] = {-c.exclusionX, 0, 0, 1};
        box.zone.exclusive = c.exclusionX != 0 ? &exclusion : nullptr;
        box.zone.exclusiveCount = c.exclusionX != 0 ? 1 : 0;
        TestTrigger trigger;
        auto* zone = trigger.Add<CTriggerConditionZone>(CTriggerScenaric::kOnRequired, kConditionZone);
        zone->zone = &box.zone;
        zone->userType = 0;
        zone->useVolumeCast = c.cast;
        // The shapes are made from the zone's volumes, so zone, volumes and the cast flag have to
        // be set before this call.
        zone->BuildVolumeCast();
        // One shape for the inclusive volume and one more for each exclusive volume; without the
        // cast flag none is built.
        EXPECT_EQ(zone->volumeShapes.size(), c.cast ? 1u + box.zone.exclusiveCount : 0u) << c.what;
        trigger.ResetTriggerState();
        Frame({&trigger});
        EXPECT_EQ(bool(zone->fired), c.fires) << c.what;
        if (c.fires) {
            EXPECT_EQ(zone->receivers, std::vector<CEntity*>{&physical.entity}) << c.what;
        }
        zone->Unresolve();
        EXPECT_TRUE(zone->volumeShapes.empty()) << c.what;
        // The fixture's zone is used again by the next case, which expects its own volume unless
        // it asks for the placed one.
        box.zone.inclusive = &box.volume;
    }
    box.zone.exclusive = nullptr;
    box.zone.exclusiveCount = 0;
}

TEST_F(Triggers, AForbiddenEntityIsNotTakenByTheVolumeCast) {
    PhysicalEntity physical;
    TestTrigger trigger;
    auto* zone = trigger.Add<CTriggerConditionZone>(CTriggerScenaric::kOnRequired, kConditionZone);
    zone->zone = &box.zone;
    zone->userType = 0;
    zone->useVolumeCast = 1;
    // The setup is otherwise that of a body in the box, which does fire above, so this entry alone
    // makes the difference.
    zone->forbidden.push_back({1, 0, &physical.entity});
    zone->BuildVolumeCast();
    trigger.ResetTriggerState();
    Frame({&trigger});
    EXPECT_FALSE(zone->fired);
}

// A volume without a size, or with a singular matrix, gets no shape and is not cast (nor placed anywhere).
TEST_F(Triggers, AVolumeWithoutSizeOrPlaceIsNotCast) {
    PhysicalEntity physical;
    for (int bad = 0; bad < 2; ++bad) {
        // Each round spoils its own zone and leaves the fixture's one untouched.
        BoxZone zone;
        if (bad == 0) zone.volume.width = 0.0f;
        // A matrix of zeros has no inverse, so no place in the world can be derived from it.
        if (bad == 1) zone.volume.matrixInv = Mat44{};
        TestTrigger trigger;
        auto* condition = trigger.Add<CTriggerConditionZone>(CTriggerScenaric::kOnRequired, kConditionZone);
        condition->zone = &zone.zone;
        condition->userType = 0;
        condition->useVolumeCast = 1;
        condition->BuildVolumeCast();
        // The failed volume keeps its entry, with a null pointer in it, so the list is as long as
        // the number of volumes and its users have to expect null.
        ASSERT_EQ(condition->volumeShapes.size(), 1u) << bad;
        EXPECT_EQ(condition->volumeShapes[0], nullptr) << bad;
        trigger.ResetTriggerState();
        Frame({&trigger});
        EXPECT_FALSE(condition->fired) << bad;
    }
}

// An entity reference naming a body takes that body's position: in the zone although the entity is not;
// an unknown body name, or an entity without physics, skips the element.
TEST_F(Triggers, AReferenceNamingABodyTakesTheBodysPosition) {
    PhysicalEntity physical;
    const struct {
        uint64_t bodyRef;
        bool withController;
        bool fires;
    } cases[] = {
        {PhysicalEntity::kBodyHash, true, true},
        {PhysicalEntity::kBodyHash + 1, true, false},  // the second body lies outside the box
        {0x1234, true, false},
        {PhysicalEntity::kBodyHash, false, false},
        {0, true, false},  // the entity's own position
    };
    // The entity itself stands at x = 10. Only the reference to the first body, at x = 0.5, leads
    // into the zone; the second body is at 2.5, and reference 0 falls back on the entity.
    for (const auto& c : cases) {
        physical.entity.body = c.withController ? &physical.controller : nullptr;
        TestTrigger trigger;
        auto* zone = trigger.Add<CTriggerConditionZone>(CTriggerScenaric::kOnRequired, kConditionZone);
        zone->zone = &box.zone;
        zone->forced.push_back({1, c.bodyRef, &physical.entity});
        trigger.ResetTriggerState();
        Frame({&trigger});
        EXPECT_EQ(bool(zone->fired), c.fires) << c.bodyRef << " " << c.withController;
    }
    physical.entity.body = &physical.controller;
}

// Hands out the tickets 1, 2, 3 and so on without answering them, so that only their age can free
// a slot.
class SilentFire : public CTriggerWorld {
  public:
    int32_t SubmitFireBoxQuery(const Vec4&, const Vec4&) override { return next++; }
    int32_t next = 1;
};

// Frame one puts ticket 1 in the first slot and frame two puts ticket 2 in the second. In frame
// three both slots are taken and no query is sent. In frame four ticket 1 is three frames old, its
// slot is freed, and the new query gets 3, which also proves that frame three asked for none.
TEST_F(Triggers, AnUnansweredFireTicketIsDroppedAfterTwoFrames) {
    SilentFire fire;
    SetTriggerWorld(&fire);
    TestTrigger trigger;
    auto* condition =
        trigger.Add<CTriggerConditionZoneFire>(CTriggerScenaric::kOnRequired, kConditionZoneFire);
    condition->zone = &box.zone;
    trigger.ResetTriggerState();
    Frame({&trigger});
    EXPECT_EQ(condition->slots[0].ticket, 1);
    Frame({&trigger});
    EXPECT_EQ(condition->slots[1].ticket, 2) << "A busy, B takes the next";
    Frame({&trigger});
    EXPECT_EQ(condition->slots[0].ticket, 1) << "two frames old: kept";
    Frame({&trigger});
    EXPECT_EQ(condition->slots[0].ticket, 3) << "older than two frames: dropped and reused";
    EXPECT_FALSE(condition->fired);
}

}  // namespace
}  // namespace zorva::test
