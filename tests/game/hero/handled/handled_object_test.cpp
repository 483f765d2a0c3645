// The handled-object hand: its states as the requests reach them, what it tells the main layer, the
// object it attaches and detaches, and its lookups (class codes, clock scale, the lowest point of a box).
#include "game/hero/handled/handled_object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "compat/physics/kit.h"
#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/platform/xmb/xmb_node.h"
#include "game/hero/actions/handling_methods.h"
#include "game/hero/actions/hero_actions.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/handled/handled_guard.h"
#include "game/hero/handled/handling_records.h"
#include "game/hero/handled/held_listeners.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/actors/blood_fire/actor_burner.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/messages/hit_info.h"
#include "game/objects/registry/object_banks.h"
#include "game/resources/global_game_data.h"
#include "tests/engine/physics/physics_fixture.h"
#include "tests/game/objects/objects_fixture.h"

namespace handled_object_test {
namespace {

class Partner : public CHeroMainBehavior {
  public:
    int32_t CanHandleEvent(int32_t event) const override { return event == acceptedMode ? 1 : 0; }
    int32_t acceptedMode = -100;
    bool OnHandObjectEvent(uint32_t code, void* data) override {
        const auto* event = static_cast<const CCarryHandEvent*>(data);
        events.push_back({code, event ? event->flag : uint8_t(0), event ? event->pointer : nullptr});
        return true;
    }
    struct Event {
        uint32_t code;
        uint8_t flag;
        void* pointer;
    };
    std::vector<Event> events;
    std::vector<uint32_t> Codes() const {
        std::vector<uint32_t> out;
        for (const Event& e : events)
            out.push_back(e.code);
        return out;
    }
};

class Hand : public CHeroHandledObjectBehavior {
  public:
    void OnStateChanged(int32_t previous, int32_t current) override {
        hooks.push_back("changed " + std::to_string(previous) + " " + std::to_string(current));
        CHeroHandledObjectBehavior::OnStateChanged(previous, current);
    }
    void EnterState(int32_t next, int32_t old) override {
        hooks.push_back("enter " + std::to_string(next));
        CHeroHandledObjectBehavior::EnterState(next, old);
    }
    void LeaveState(int32_t old, int32_t next) override {
        hooks.push_back("leave " + std::to_string(old));
        CHeroHandledObjectBehavior::LeaveState(old, next);
    }
    bool HandLayerEnded() const override { return ended; }
    void SetHandLayerSpeed(float) override {}
    bool HeroWants(int32_t) const override { return false; }
    std::vector<std::string> hooks;
    bool ended = false;
};

class HeapBanks : public CObjectBanks {
  public:
    HeapBanks() { SetObjectBanks(this); }
    ~HeapBanks() override {
        SetObjectBanks(nullptr);
        for (void* b : blocks)
            std::free(b);
    }
    void* FindKindObject(const CResourceBank*, uint32_t, uint64_t) override { return nullptr; }
    void* ArenaAlloc(CResourceBank*, size_t bytes) override {
        blocks.push_back(std::calloc(1, bytes));
        return blocks.back();
    }
    std::vector<void*> blocks;
};

class HandledObjectTest : public zorva::test::ObjectModelTest {
  protected:
    HandledObjectTest() {
        hero_.classDesc = &VoskarEntity::s_ClassDesc;
        hero_.Load(nullptr, oxXMBNode::Empty());
        hero_.Init();
        if (!hero_.heldObjects) {
            hero_.heldObjects = &held_;
            ownHeld_ = true;
        }
        carryClass_.code = MakeClassCode("HHML");
        carryClass_.parent = &CHeroMainBehavior::s_ClassDesc;
        partner_.classDesc = &carryClass_;
        partner_.owner = &hero_;
        hero_.runningBehavior = &partner_;
        handler_.root.movement = &root_;
        hand_.classDesc = &g_HandledClassHLHC;
        hand_.owner = &hero_;
        hand_.Restart();
        hand_.handler = &handler_;
        crate_.name = const_cast<char*>("Crate");
        hero_.heldObjects->entries[1].Assign(&crate_);
    }
    ~HandledObjectTest() override {
        hero_.layerBehaviors[1] = nullptr;
        hero_.runningBehavior = nullptr;
        hero_.heldObjects->Reset();
        if (ownHeld_) hero_.heldObjects = nullptr;
        hero_.Term();
    }
    bool Logged(const std::string& text) const {
        for (const std::string& line : sink.texts)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    HeapBanks banks_;
    VoskarEntity hero_;
    CHeroHeldObjects held_;
    bool ownHeld_ = false;
    CBehaviorClassDesc carryClass_;
    Partner partner_;
    CPureDynInputMovement root_;
    CPureDynHandlingHandler handler_;
    Hand hand_;
    CEntity crate_;
};

TEST_F(HandledObjectTest, BeginStartsInTakeOrInTheHoldAskedForAndLinksTheCarry) {
    for (const int32_t asked : {-1, 11, 3}) {
        SCOPED_TRACE(asked);
        partner_.events.clear();
        hero_.heldObjects->entries[1].Assign(&crate_);
        ASSERT_TRUE(hero_.SetLayerBehavior(1, &hand_, asked, nullptr));
        EXPECT_EQ(hand_.state, asked == 11 ? 11 : 10);
        EXPECT_EQ(hand_.HeldEntity(), &crate_);
        EXPECT_EQ(CHeroHandledObjectBehavior::s_running[0], &hand_);
        ASSERT_FALSE(partner_.events.empty());
        // Event 0 links the hand as the carry's hand link; the carry flag follows (event 6, set).
        EXPECT_EQ(partner_.events[0].code, 0u);
        EXPECT_EQ(partner_.events[0].pointer, static_cast<ICarryHandLink*>(&hand_));
        EXPECT_EQ(partner_.events[1].code, 6u);
        EXPECT_EQ(partner_.events[1].flag, 1);
        // The carrying mode of the state: 2 holding, 3 not.
        bool toldMode = false;
        for (const auto& e : partner_.events)
            toldMode = toldMode || e.code == (asked == 11 ? 2u : 3u);
        EXPECT_TRUE(toldMode);
        hero_.SetLayerBehavior(1, nullptr, -1, nullptr);
        EXPECT_EQ(hand_.HeldEntity(), nullptr);
    }
}

TEST_F(HandledObjectTest, RequestsChangeStatesInTheOrderOfTheHooks) {
    ASSERT_TRUE(hero_.SetLayerBehavior(1, &hand_, -1, nullptr));
    hand_.hooks.clear();
    hand_.RequestState(10, kNoAnim, 0);
    EXPECT_TRUE(hand_.hooks.empty()) << "the same state: only its animation again";
    hand_.RequestState(11, kNoAnim, 0);
    EXPECT_EQ(hand_.hooks, (std::vector<std::string>{"leave 10", "changed 10 11", "enter 11"}));
    hand_.hooks.clear();
    hand_.RequestState(-1, kNoAnim, 0);
    EXPECT_EQ(hand_.hooks, (std::vector<std::string>{"leave 11"})) << "no changed or enter hook for -1";
    // While the removal is pending only -1 gets through, but the partner still hears the mode.
    hand_.RequestState(10, kNoAnim, 0);
    hand_.handFlags |= CHeroHandBehavior::kFinishMark;
    partner_.events.clear();
    hand_.RequestState(11, kNoAnim, 0);
    EXPECT_EQ(hand_.state, 10);
    ASSERT_FALSE(partner_.events.empty());
    EXPECT_EQ(partner_.events[0].code, 2u);
    hand_.handFlags &= ~CHeroHandBehavior::kFinishMark;
}

TEST_F(HandledObjectTest, TheTakeEndsInTheHoldAndTheLeaveActionReleasesTheObject) {
    ASSERT_TRUE(hero_.SetLayerBehavior(1, &hand_, -1, nullptr));
    hand_.Manage();
    EXPECT_EQ(hand_.state, 10) << "the take animation runs";
    hand_.ended = true;
    hand_.Manage();
    EXPECT_EQ(hand_.state, 11);
    hand_.RaiseStateFlags(CHeroHandledObjectBehavior::kReleaseNow);
    partner_.events.clear();
    hand_.Manage();
    EXPECT_EQ(hero_.layerBehaviors[1], nullptr) << "released: out of its slot";
    EXPECT_EQ(hand_.state, -1);
    EXPECT_TRUE(Logged("Handled Crate: released at ("));
    // Detached: event 1 told, the hand record's object moved to its last-object handle.
    bool detached = false;
    for (const auto& e : partner_.events)
        detached = detached || e.code == 1;
    EXPECT_TRUE(detached);
    EXPECT_EQ(hero_.heldObjects->Entry(1), nullptr);
    EXPECT_EQ(static_cast<CEntity*>(hero_.heldObjects->further[1].value), &crate_);
    EXPECT_EQ(CHeroHandledObjectBehavior::s_running[0], nullptr);
    EXPECT_EQ(CHeroHandledObjectBehavior::s_running[1], nullptr);
}

TEST_F(HandledObjectTest, TheHerosDeathEmptiesTheLayerAtOnce) {
    ASSERT_TRUE(hero_.SetLayerBehavior(1, &hand_, 11, nullptr));
    CMsgEntDie die;
    EXPECT_EQ(hand_.OnMsgEntDie(&hero_, die), 0) << "reported as not handled";
    EXPECT_EQ(hero_.layerBehaviors[1], nullptr);
}

TEST_F(HandledObjectTest, WithoutARootRecordOrAnObjectTheHandStaysEmpty) {
    for (const bool noRoot : {true, false}) {
        SCOPED_TRACE(noRoot ? "no root" : "no object");
        sink.texts.clear();
        handler_.root.movement = noRoot ? nullptr : &root_;
        if (!noRoot) hero_.heldObjects->entries[1].Reset();
        partner_.events.clear();
        ASSERT_TRUE(hero_.SetLayerBehavior(1, &hand_, -1, nullptr));
        EXPECT_EQ(hand_.state, -1);
        EXPECT_TRUE(partner_.events.empty()) << "nothing attached, nothing told";
        EXPECT_TRUE(Logged(noRoot ? "the handler has no \"Root\"" : "the hero holds no object"));
        hero_.ManageLayers();
        EXPECT_EQ(hero_.layerBehaviors[1], nullptr) << "taken out of its slot";
        // Logged once, not at every refusal.
        sink.texts.clear();
        hero_.SetLayerBehavior(1, &hand_, -1, nullptr);
        EXPECT_FALSE(Logged("the hand stays empty"));
        hero_.ManageLayers();
        hand_.refusalLogged = false;
    }
}

TEST_F(HandledObjectTest, EndWithoutAnObjectSendsNothingAndClearsTheOwnerWords) {
    ASSERT_TRUE(hero_.SetLayerBehavior(1, &hand_, -1, nullptr));
    hand_.heldObject.Reset();
    partner_.events.clear();
    hero_.SetLayerBehavior(1, nullptr, -1, nullptr);
    EXPECT_EQ(partner_.Codes(), (std::vector<uint32_t>{}));
    EXPECT_EQ(CHeroHandledObjectBehavior::s_running[0], nullptr);
    EXPECT_EQ(hand_.mainLayerPartner, nullptr);
}

TEST_F(HandledObjectTest, TheStatesWordsAndTheRecordsFlagsSayWhatTheHandDoes) {
    ASSERT_TRUE(hero_.SetLayerBehavior(1, &hand_, 11, nullptr));
    const struct {
        int32_t state;
        bool holding, action, inHand;
    } states[] = {{2, false, false, false}, {10, false, false, false}, {11, true, false, true},
                  {12, true, false, true},  {13, true, false, true},   {14, false, true, true},
                  {15, false, true, true},  {17, false, true, true},   {18, false, false, true}};
    for (const auto& c : states) {
        EXPECT_EQ(hand_.IsHoldingState(c.state), c.holding) << c.state;
        EXPECT_EQ(hand_.IsActionState(c.state), c.action) << c.state;
        EXPECT_EQ(hand_.IsObjectInHandState(c.state), c.inHand) << c.state;
    }
    EXPECT_TRUE(hand_.IsHoldingState(-1)) << "the current state, 11";
    EXPECT_TRUE(hand_.MayMoveWhileHolding());
    EXPECT_FALSE(hand_.WantsGripIk());
    const struct {
        uint32_t flags;
        bool holding, moves;
    } records[] = {{0x0, true, true}, {0x20, false, false}, {0x40, true, false}, {0x8, true, true}};
    for (const auto& c : records) {
        root_.flags = c.flags;
        EXPECT_EQ(hand_.IsHoldingState(-1), c.holding) << c.flags;
        EXPECT_EQ(hand_.MayMoveWhileHolding(), c.moves) << c.flags;
    }
    root_.flags = 0;
    hand_.RequestState(10, kNoAnim, 0);
    EXPECT_TRUE(hand_.WantsGripIk()) << "the take grips by the take choice's IK";
}

// A brush on one body part with some burning cells.
class PartBrush : public IBurnableBrush {
  public:
    PartBrush(uint64_t part, int32_t burning) : part_(part), burning_(burning) {}
    bool Resolve(CResourceBank*) override { return true; }
    void Reset() override {}
    void Step() override {}
    void Detach() override {}
    void Release() override {}
    void SetBurningEnabled(bool) override {}
    uint64_t MeshId() const override { return 0; }
    uint64_t BodyPartId() const override { return part_; }
    CBurnCounters Counters() const override {
        CBurnCounters c;
        c.burning = burning_;
        c.intact = 4;
        c.total = 4 + burning_;
        return c;
    }

  private:
    uint64_t part_;
    int32_t burning_;
};

TEST_F(HandledObjectTest, TheGripBurnsWhereTheHeldActorsBurnerBurnsOnTheHeldBody) {
    constexpr uint64_t kHandle = 0xB0D1, kLid = 0xB0D2;
    PartBrush handleCold(kHandle, 0), lidBurning(kLid, 3), handleBurning(kHandle, 2);
    struct Case {
        const char* what;
        bool actor;
        bool burner;
        uint64_t heldBody;
        std::vector<IBurnableBrush*> brushes;
        bool burning;
    };
    const Case cases[] = {
        {"a plain entity", false, true, kHandle, {&handleBurning}, false},
        {"an actor without a burner", true, false, kHandle, {}, false},
        {"no held body", true, true, 0, {&handleBurning}, false},
        {"fire elsewhere on the actor", true, true, kHandle, {&handleCold, &lidBurning}, false},
        {"fire on the held body", true, true, kHandle, {&handleCold, &handleBurning}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CActorEntity actor;
        CActorBurner burner;
        burner.brushes = c.brushes;
        if (c.burner) actor.burner = &burner;
        CHandlingMethod method;
        method.heldBody = c.heldBody;
        hero_.heldHandling = &method;
        hand_.heldObject.Assign(c.actor ? static_cast<CEntity*>(&actor) : &crate_);
        EXPECT_EQ(hand_.IsGripBodyBurning(), c.burning);
        hand_.heldObject.Reset();
        hero_.heldHandling = nullptr;
        actor.burner = nullptr;
        burner.brushes.clear();
    }
    EXPECT_FALSE(hand_.IsGripBodyBurning()) << "nothing held";
}

TEST_F(HandledObjectTest, ThePartnerIsInTheModeItTakes) {
    EXPECT_FALSE(hand_.IsPartnerInMode(3)) << "no partner before the object is attached";
    ASSERT_TRUE(hero_.SetLayerBehavior(1, &hand_, -1, nullptr));
    ASSERT_EQ(hand_.mainLayerPartner, &partner_);
    partner_.acceptedMode = 3;
    EXPECT_TRUE(hand_.IsPartnerInMode(3));
    EXPECT_FALSE(hand_.IsPartnerInMode(2));
    CHeroMainBehavior plain;
    hand_.mainLayerPartner = &plain;
    EXPECT_FALSE(hand_.IsPartnerInMode(3)) << "a main layer that takes no hand event";
    hand_.mainLayerPartner = &partner_;
}

// The throw record's action from the hold: the clock runs at the frame time and the object is let go in
// the frame the clock reaches "StartTimeRatio" of the record's "Duration"; the state ends once the clock is
// past the duration (no layer animation plays here) and the hand lets go of the layer.
TEST_F(HandledObjectTest, AThrowLetsGoWhenItsClockReachesItsRatioAndEndsWithItsDuration) {
    CPureDynThrowMovement toss;
    toss.duration = 1.0f;
    toss.startTimeRatio = 0.4f;
    toss.flags = 0;
    ASSERT_TRUE(hero_.SetLayerBehavior(1, &hand_, -1, nullptr));
    hand_.ended = true;
    frameTime = 0.1f;
    hand_.Manage();
    ASSERT_EQ(hand_.state, 11);
    CHandAction action;
    action.kind = 5;
    action.record = &toss;
    hand_.PerformAction(action);
    ASSERT_EQ(hand_.state, 15);
    EXPECT_EQ(hand_.animMode, 0u) << "no start delay: the clock runs at once";
    int releasedAt = -1;
    float clockAtRelease = 0.0f;
    for (int frame = 1; frame <= 12 && hand_.state == 15; ++frame) {
        hand_.Manage();
        if (releasedAt < 0 && !hand_.HeldEntity()) {
            releasedAt = frame;
            clockAtRelease = hand_.animTime;
        }
    }
    ASSERT_GT(releasedAt, 0);
    EXPECT_GE(clockAtRelease, 0.4f - 1e-5f);
    EXPECT_LT(clockAtRelease, 0.5f - 1e-5f);
    EXPECT_EQ(hand_.HeldEntity(), nullptr);
    EXPECT_EQ(hand_.state, -1) << "the duration over, the hand is empty";
    EXPECT_EQ(hero_.layerBehaviors[1], nullptr);
}

// Strikes are watched from the throw's second frame (the first frame's contacts are the hand's own); a
// strike with a contact record takes the clock back by the contact's time and stops the root; leaving the
// throw stops the watch.
TEST_F(HandledObjectTest, AThrowWatchesStrikesFromItsSecondFrameAndAStrikeTakesTheClockBackToTheContact) {
    CPureDynThrowMovement toss;
    toss.duration = 1.0f;
    toss.startTimeRatio = 0.9f;
    toss.flags = 0;
    ASSERT_TRUE(hero_.SetLayerBehavior(1, &hand_, -1, nullptr));
    hand_.ended = true;
    frameTime = 0.1f;
    hand_.Manage();
    CHandAction action;
    action.kind = 5;
    action.record = &toss;
    hand_.PerformAction(action);
    ASSERT_EQ(hand_.state, 15);
    CHeldObjectImpactListener& impacts = HeldImpactListener();
    hand_.Manage();
    EXPECT_FALSE(impacts.IsActive()) << "an impact in the first frame is not watched";
    hand_.Manage();
    ASSERT_TRUE(impacts.IsActive());
    const float before = hand_.animTime;
    ASSERT_GT(before, 0.1f);
    impacts.flags |= CHeldObjectImpactListener::kImpactRecorded | CHeldObjectImpactListener::kBestContact;
    impacts.bestValue = 0.04f;
    hand_.Manage();
    EXPECT_NEAR(hand_.animTime, before - 0.04f, 1e-5f) << "back to the contact's moment";
    EXPECT_NE(hand_.flags & CHeroHandledObjectBehavior::kRootStopped, 0u);
    EXPECT_EQ(hand_.HeldEntity(), &crate_) << "struck before its ratio: still held";
    // Without a contact record the clock stays where it was before the frame.
    impacts.flags &= ~CHeldObjectImpactListener::kBestContact;
    const float held = hand_.animTime;
    hand_.Manage();
    EXPECT_NEAR(hand_.animTime, held, 1e-5f);
    impacts.flags &= ~CHeldObjectImpactListener::kImpactRecorded;
    for (int frame = 0; frame < 30 && hand_.state == 15; ++frame)
        hand_.Manage();
    EXPECT_NE(hand_.state, 15);
    EXPECT_FALSE(impacts.IsActive()) << "leaving the throw stops the watch";
}

// The thrown object carries the record's hit information for its name: its hit receiver plays it, struck
// by the hero; nothing without an entry, a receiver or an actor.
TEST(HandledObjectLookups, AThrownObjectCarriesItsHitInformationToItsReceiver) {
    PureDynObjectHitInfo infos[1];
    infos[0].objectName = HashString("CRATE");
    infos[0].damage.damageValue = 7.0f;
    CPureDynThrowMovement toss;
    toss.objectHitInfos.count = 1;
    toss.objectHitInfos.capacity = 1;
    toss.objectHitInfos.items = infos;
    CEntity hero;
    hero.id = 0x454E540000000042ull;
    struct Row {
        const char* what;
        bool actor, receiver;
        uint64_t name;
        bool armed;
    };
    const Row rows[] = {{"named, with a receiver", true, true, HashString("CRATE"), true},
                        {"another name", true, true, HashString("BOX"), false},
                        {"no receiver", true, false, HashString("CRATE"), false},
                        {"not an actor", false, true, HashString("CRATE"), false}};
    for (const Row& row : rows) {
        CActorEntity actor;
        CEntity plain;
        CPhysHitReceiver receiver;
        actor.classDesc = &CActorEntity::s_ClassDesc;
        actor.actorNameHash = row.name;
        if (row.receiver) actor.dynDamage = &receiver;
        CEntity* object = row.actor ? static_cast<CEntity*>(&actor) : &plain;
        EXPECT_EQ(ArmThrownHit(toss, object, &hero), row.armed) << row.what;
        EXPECT_EQ(receiver.hitActive, row.armed ? 1 : 0) << row.what;
        if (row.armed) {
            EXPECT_EQ(receiver.current.damageValue, 7.0f) << row.what;
            EXPECT_EQ(receiver.autoEnd, 1) << row.what;
            EXPECT_EQ(receiver.hitter, 0x42u) << row.what;
        }
        actor.dynDamage = nullptr;
    }
    EXPECT_FALSE(ArmThrownHit(toss, nullptr, &hero));
}

// The use and the settle go back to the hold by the root action once the hand layer's animation is over
// (0.2 s and 0.1 s of start delay); the use tells its target once, at its ratio.
TEST_F(HandledObjectTest, TheUseAndTheSettleReturnToTheHoldByTheRootAction) {
    CPureDynActionMovement use;
    use.duration = 1.0f;
    use.actionTimeRatio = 0.5f;
    handler_.action.movement = &use;
    ASSERT_TRUE(hero_.SetLayerBehavior(1, &hand_, -1, nullptr));
    hand_.ended = true;
    frameTime = 0.1f;
    hand_.Manage();
    ASSERT_EQ(hand_.state, 11);
    CHandAction action;
    action.kind = 6;
    hand_.PerformAction(action);
    ASSERT_EQ(hand_.state, 18);
    EXPECT_EQ(hand_.currentRecord, &use);
    hand_.useTarget = &crate_;
    hand_.ended = false;
    for (int frame = 0; frame < 4; ++frame)
        hand_.Manage();
    EXPECT_EQ(hand_.useTarget, &crate_) << "the clock below the use's ratio";
    hand_.Manage();
    hand_.Manage();
    EXPECT_EQ(hand_.useTarget, nullptr) << "told at its ratio, then forgotten";
    EXPECT_EQ(hand_.state, 18);
    for (int frame = 0; frame < 6 && hand_.state == 18; ++frame) {
        hand_.ended = true;
        hand_.Manage();
    }
    EXPECT_EQ(hand_.state, 11);
    EXPECT_EQ(hand_.currentRecord, &root_);
    EXPECT_NEAR(hand_.delayLength, 0.2f, 1e-6f);
    hand_.RequestState(17, kNoAnim, 0);
    ASSERT_EQ(hand_.state, 17);
    hand_.Manage();
    EXPECT_EQ(hand_.state, 11);
    EXPECT_NEAR(hand_.delayLength, 0.1f, 1e-6f);
}

// The plain launch: "InitialDir" (kept unit by the record) times Dist / TimeToReachDist, in the hero's frame.
TEST(HandledObjectLookups, APlainLaunchGoesAlongTheInitialDirectionTurnedByTheHero) {
    struct Row {
        float dist, time, yaw;
        Vec4 expected;
    };
    const Row rows[] = {
        {10.0f, 1.0f, 0.0f, {0, 6.0f, 8.0f, 0}},
        {4.0f, 1.0f, 0.0f, {0, 2.4f, 3.2f, 0}},
        {4.0f, 2.0f, 0.0f, {0, 1.2f, 1.6f, 0}},
        // Turned a quarter about up: his forward (0, 0, 1) becomes (1, 0, 0) or (-1, 0, 0).
        {10.0f, 1.0f, kPi / 2.0f, {0, 6.0f, 0, 0}},
    };
    for (const Row& row : rows) {
        CPureDynThrowMovement toss;
        toss.initialDir = {0, 0.6f, 0.8f, 0};
        toss.dist = row.dist;
        toss.timeToReachDist = row.time;
        const Mat44 hero = Mat44RotationY(row.yaw);
        const Vec4 v = ThrowLaunchVelocity(toss, hero);
        const Vec4 forward = {hero.r[2].x, hero.r[2].y, hero.r[2].z, 0};
        const float speed = row.dist / row.time;
        EXPECT_NEAR(v.x, forward.x * 0.8f * speed, 1e-5f);
        EXPECT_NEAR(v.y, row.expected.y, 1e-5f);
        EXPECT_NEAR(v.z, forward.z * 0.8f * speed, 1e-5f);
        EXPECT_NEAR(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), speed, 1e-4f);
        EXPECT_EQ(v.w, 0.0f);
        if (row.yaw == 0.0f) {
            EXPECT_NEAR(v.z, row.expected.z, 1e-5f);
        }
    }
}

// A "TimeToReachDist" of 0 is refused where the record is resolved (logged) and its throw launches nothing.
TEST_F(HandledObjectTest, AThrowRecordWithoutTimeToReachItsDistanceIsRefusedAndLaunchesNothing) {
    CPureDynThrowMovement toss;
    toss.timeToReachDist = 0.0f;
    toss.dist = 4.0f;
    toss.initialDir = {0, 3, 4, 0};
    toss.Resolve(nullptr);
    EXPECT_TRUE(toss.launchRefused);
    EXPECT_TRUE(Logged("gives no launch speed"));
    const Vec4 v = ThrowLaunchVelocity(toss, kMat44Identity);
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.z, 0.0f);
}

// The clock of an action: no delay runs it at once; a delay waits (mode 1) and carries the overshoot into
// the clock's time; the root action (from a use or a settle) returns to the hold with the root record; a
// kind above 6 does nothing.
TEST_F(HandledObjectTest, AnActionsClockWaitsItsDelayCarriesTheOvershootAndTheRootActionReturnsToTheHold) {
    CPureDynKeepMovement keep;
    keep.duration = 1.0f;
    root_.duration = 2.0f;
    ASSERT_TRUE(hero_.SetLayerBehavior(1, &hand_, -1, nullptr));
    hand_.ended = true;
    frameTime = 0.25f;
    hand_.Manage();
    ASSERT_EQ(hand_.state, 11);
    CHandAction timed;
    timed.kind = 3;
    timed.record = &keep;
    timed.firstDelay = 0.3f;
    hand_.PerformAction(timed);
    EXPECT_EQ(hand_.state, 12);
    EXPECT_EQ(hand_.animMode, 1u);
    EXPECT_EQ(hand_.currentRecord, &keep);
    EXPECT_EQ(hand_.previousRecord, &root_);
    EXPECT_LT(hand_.AnimClockRatio(), 0.0f) << "negative while the delay runs";
    hand_.AdvanceAnimClock(0.25f);
    EXPECT_EQ(hand_.animMode, 1u);
    hand_.AdvanceAnimClock(0.25f);
    EXPECT_EQ(hand_.animMode, 0u);
    EXPECT_NEAR(hand_.animTime, 0.2f, 1e-5f) << "0.5 s counted against a 0.3 s delay";
    CHandAction other;
    other.kind = 7;
    hand_.PerformAction(other);
    EXPECT_EQ(hand_.state, 12);
    for (const float delay : {0.2f, 0.1f}) {
        hand_.StartRootAction(delay);
        EXPECT_EQ(hand_.state, 11);
        EXPECT_EQ(hand_.currentRecord, &root_);
        EXPECT_EQ(hand_.animMode, 1u);
        EXPECT_NEAR(hand_.animTime, 2.0f, 1e-5f) << "the root action starts at the end of its record";
    }
    CHandAction atOnce;
    atOnce.kind = 3;
    atOnce.record = &keep;
    hand_.PerformAction(atOnce);
    EXPECT_EQ(hand_.animMode, 0u);
    EXPECT_EQ(hand_.animTime, 0.0f);
}

// The aimed launch: a lock target nearer than 10 and less than 40 degrees off his forward axis is aimed at,
// the rest launch plainly; the stick aims the throw of a light handler unless the object is a lectern.
TEST(HandledObjectLookups, ALockNearAndAheadIsAimedAtAndALecternIsNeverAimedByTheStick) {
    CPureDynThrowMovement toss;
    toss.initialDir = {0, 0.6f, 0.8f, 0};
    toss.dist = 4.0f;
    toss.timeToReachDist = 1.0f;
    const Vec4 forward = {0, 0, 1, 0};
    const Vec4 p = {0, 1, 0, 0};
    struct Row {
        float distance, degrees;
        bool aimed;
    };
    for (const Row& row : {Row{9.9f, 0.0f, true}, Row{10.0f, 0.0f, false}, Row{9.9f, 39.0f, true},
                           Row{9.9f, -39.0f, true}, Row{9.9f, 41.0f, false}, Row{5.0f, 180.0f, false}}) {
        SCOPED_TRACE(std::to_string(row.distance) + " m at " + std::to_string(row.degrees));
        const float a = row.degrees * kPi / 180.0f;
        const Vec4 t = {p.x + row.distance * std::sin(a), p.y, p.z + row.distance * std::cos(a), 0};
        Vec4 v = kVec4Zero;
        EXPECT_EQ(AimedLaunchVelocity(toss, forward, p, t, v), row.aimed);
        if (row.aimed) {
            EXPECT_NEAR(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 4.0f, 1e-4f);
            EXPECT_GT(v.y, 0.0f) << "the record's upward part kept";
            EXPECT_NEAR(std::atan2(v.x, v.z), a, 1e-4f);
        }
    }
    struct StickRow {
        const char* what;
        bool help;
        int32_t movingType;
        bool partner;
        float x, z;
        const char* name;
        bool aimed;
    };
    const StickRow sticks[] = {
        {"aiming help", true, 1, false, 0, 0, "Lectern", true},
        {"stick pushed", false, 0, true, 0, 0.9f, "Crate", true},
        {"stick pushed, a lectern", false, 0, true, 1.0f, 0, "Lectern", false},
        {"stick pushed, the metal lectern", false, 0, true, 0, -1.0f, "metal_lectern", false},
        {"stick at rest", false, 0, true, 0.05f, 0.05f, "Crate", false},
        {"heavy handler", false, 1, true, 0, 0.9f, "Crate", false},
        {"no partner", false, 0, false, 0, 0.9f, "Crate", false},
    };
    for (const StickRow& row : sticks) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(ThrowAimedByStick(row.help, row.movingType, row.partner, row.x, row.z, row.name),
                  row.aimed);
    }
    // The locked launch: launched at (0, 5, 5) from 1 m up under g = 10, the apex is 1.25 m higher at 0.5 s
    // and the arc is back at the hero's height at (0, 0, 5.854).
    const CLockedLaunch launch =
        ComputeLockedLaunch({0, 0, 0, 0}, p, {0, 0, 6, 0}, {0, 5, 5, 0}, {0, -10, 0, 0});
    const float spread = 1.25f * -1.0f + 2.5f * 5.8541f;
    EXPECT_NEAR(launch.amplitude, 1.25f / spread * std::sqrt(37.0f), 1e-3f);
    EXPECT_EQ(launch.offset.z, 6.0f);
    EXPECT_EQ(launch.origin.y, 1.0f);
}

TEST(HandledObjectLookups, ObjectKindsGiveTheirHandClasses) {
    CEntity object;
    const struct {
        int32_t kind;
        const char* code;
    } cases[] = {{5, "HLHC"},  {7, "HLHG"},  {17, "HLHG"}, {9, "HLHT"},   {11, "HLHH"}, {12, "HLHF"},
                 {13, "HLHK"}, {18, "HLHB"}, {19, "HLHS"}, {20, "HLHA"},  {26, "HLHR"}, {29, "HLHM"},
                 {30, "HLHJ"}, {36, "HLHL"}, {6, nullptr}, {37, nullptr}, {-1, nullptr}};
    for (const auto& c : cases)
        EXPECT_EQ(HandledObjectClassCode(c.kind, &object), c.code ? int32_t(MakeClassCode(c.code)) : -1)
            << c.kind;
    EXPECT_EQ(HandledObjectClassCode(5, nullptr), -1) << "no object, whatever the kind";
}

TEST(HandledObjectLookups, AnInputConditionHoldsFieldByField) {
    const uint32_t current = (4u << 17) | (0x05u << 5) | 3u | (1u << 13) | (2u << 15);
    const struct {
        const char* what;
        uint32_t mask, condition;
        bool holds;
    } cases[] = {
        {"all zero: any input", 0, 0, true},
        {"its input id", 0, 4u << 17, true},
        {"another input id", 0, 8u << 17, false},
        {"a button it shares", 0x04u << 5, 0, true},
        {"no button it shares", 0x02u << 5, 0, false},
        {"its kind", 0, 3u, true},
        {"another kind", 0, 5u, false},
        {"its sub-kinds", 0, (1u << 13) | (2u << 15), true},
        {"another sub-kind A", 0, 2u << 13, false},
        {"another sub-kind B", 0, 1u << 15, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InputConditionHolds(c.mask, c.condition, current), c.holds) << c.what;
    EXPECT_TRUE(InputConditionHolds(0, 0, 0));
}

TEST(HandledObjectLookups, AUseReachesItsTargetAtItsRatioAndComesBack) {
    const struct {
        float t, ratio, reach, grip;
    } cases[] = {
        {0.0f, 0.5f, 0.0f, 1.0f}, {0.025f, 0.5f, 0.05f, 0.5f}, {0.25f, 0.5f, 0.5f, 0.0f},
        {0.5f, 0.5f, 1.0f, 0.0f}, {1.0f, 0.5f, 0.0f, 1.0f},    {0.75f, 0.5f, 0.5f, 0.0f},
        {1.0f, 1.0f, 0.0f, 1.0f}, {0.9995f, 1.0f, 0.5f, 0.0f},
    };
    for (const auto& c : cases) {
        const float reach = UseReachWeight(c.t, c.ratio);
        EXPECT_TRUE(std::isfinite(reach)) << c.t << " " << c.ratio;
        EXPECT_NEAR(reach, c.reach, 1e-3f) << c.t << " " << c.ratio;
        EXPECT_NEAR(UseGripWeight(reach), c.grip, 1e-3f) << c.t << " " << c.ratio;
    }
}

TEST(HandledObjectLookups, TheAttachmentSpeedScalesTheClock) {
    const struct {
        float speed, scale;
    } cases[] = {{-1.0f, 0.5f}, {1.0f, 2.0f}, {0.0f, 1.0f}, {-3.0f, 0.25f}, {0.5f, 1.5f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(AttachmentClockScale(c.speed), c.scale) << c.speed;
}

TEST(HandledObjectLookups, TheLowestPointOfABoxAveragesItsLowestCorners) {
    const Vec4 min = {-0.5f, -0.25f, -1.0f, 1.0f}, max = {0.5f, 0.25f, 1.0f, 1.0f};
    Mat44 flat = kMat44Identity;
    flat.r[3] = {2.0f, 1.0f, 3.0f, 1.0f};
    Vec4 p = LowestPointOfBox(min, max, flat);
    EXPECT_NEAR(p.x, 2.0f, 1e-5f);
    EXPECT_NEAR(p.y, 0.75f, 1e-5f) << "the bottom face's centre";
    EXPECT_NEAR(p.z, 3.0f, 1e-5f);
    EXPECT_EQ(p.w, 1.0f);
    // Turned 45 degrees about Z: it stands on the edge along Z under its centre.
    const float h = std::sqrt(0.5f);
    Mat44 edge = kMat44Identity;
    edge.r[0] = {h, h, 0, 0};
    edge.r[1] = {-h, h, 0, 0};
    const Vec4 cube = {-0.5f, -0.5f, -1.0f, 1.0f}, cubeMax = {0.5f, 0.5f, 1.0f, 1.0f};
    p = LowestPointOfBox(cube, cubeMax, edge);
    EXPECT_NEAR(p.x, 0.0f, 1e-5f);
    EXPECT_NEAR(p.y, -h, 1e-5f);
    EXPECT_NEAR(p.z, 0.0f, 1e-5f) << "the edge's midpoint";
}

// The blow of these tests: one second, its window 0.3 to 0.7, ignoring static strikes before 0.2, and one
// transition back to the root once 0.6 is reached.
struct TestBlow {
    TestBlow() {
        blow.duration = 1.0f;
        blow.flags = 0;
        blow.blowExecutionStartRatio = 0.3f;
        blow.blowExecutionEndRatio = 0.7f;
        blow.minPlayRatioBeforeImpact = 0.2f;
        back.startRecRatio = 0.2f;
        back.startExeRatio = 0.3f;
        back.endRatio = 0.6f;
        blow.transitions = {1, 1, &back};
    }
    CPureDynBlowMovement blow;
    PureDynBlowTransition back;
};

TEST_F(HandledObjectTest, ABlowArmsItsWindowAndHandsBackToTheHoldAtItsTransitionsEnd) {
    TestBlow t;
    ASSERT_TRUE(hero_.SetLayerBehavior(1, &hand_, -1, nullptr));
    hand_.ended = true;
    frameTime = 0.1f;
    hand_.Manage();
    ASSERT_EQ(hand_.state, 11);
    CHandAction action;
    action.kind = 2;
    action.record = &t.blow;
    action.value = 1.0f;
    hand_.PerformAction(action);
    ASSERT_EQ(hand_.state, 14);
    std::vector<bool> armed;
    for (int frame = 1; frame <= 8 && hand_.state == 14; ++frame) {
        hand_.Manage();
        armed.push_back(HeldImpactListener().armed);
    }
    // Ratios 0.1 to 0.6: armed from 0.3 on; back in the hold at 0.6, the impact listener off again.
    EXPECT_EQ(armed, (std::vector<bool>{false, false, true, true, true, false}));
    EXPECT_EQ(hand_.state, 11);
    EXPECT_FALSE(HeldImpactListener().IsActive());
    EXPECT_EQ(hand_.HeldEntity(), &crate_);
}

// A strike on static geometry before "MinPlayRatioBeforeImpact" is ignored; after it, without a reaction
// and after a record that is not analog, the blow starts the root action with a start delay of 0.25 s.
TEST_F(HandledObjectTest, AStaticStrikeAfterTheMinimumRatioEndsTheBlowInTheRootAfterAQuarterSecond) {
    TestBlow t;
    t.blow.transitions = {};
    ASSERT_TRUE(hero_.SetLayerBehavior(1, &hand_, -1, nullptr));
    hand_.ended = true;
    frameTime = 0.1f;
    hand_.Manage();
    CHandAction action;
    action.kind = 2;
    action.record = &t.blow;
    action.value = 1.0f;
    hand_.PerformAction(action);
    ASSERT_EQ(hand_.state, 14);
    hand_.Manage();  // ratio 0.1
    HeldImpactListener().staticImpact = true;
    hand_.Manage();  // ratio 0.2: not beyond the minimum
    EXPECT_EQ(hand_.state, 14);
    HeldImpactListener().staticImpact = true;
    hand_.Manage();  // ratio 0.3
    EXPECT_EQ(hand_.state, 11);
    EXPECT_EQ(hand_.animMode, 1u) << "the root's start delay runs";
    EXPECT_NEAR(hand_.delayLength, 0.25f, 1e-6f);
    HeldImpactListener().staticImpact = false;
}

// Out of the physics world, the held object is let go at once; a record whose "Flags" keep it (bit 3)
// keeps it held.
TEST_F(HandledObjectTest, AnObjectThatLeftThePhysicsWorldIsLetGoUnlessItsRecordKeepsIt) {
    kit::World* world = kit::World::Create(kit::WorldInfo{});
    oxPhysController::SetManagerWorld(world);
    kit::Shape* box = kit::CreateBox({0.25f, 0.25f, 0.25f, 0}, 0);
    kit::BodyInfo info;
    info.shape = box;
    kit::Body* body = kit::Body::Create(info);
    body->SetProperty(kPhysPropertyController, 0);
    oxPhysControllerPureDyn controller;
    ASSERT_TRUE(controller.AttachToBody(body, {}));
    crate_.body = &controller;
    for (const uint32_t recordFlags : {0x8u, 0x0u}) {
        SCOPED_TRACE(recordFlags);
        root_.flags = recordFlags;
        hero_.heldObjects->entries[1].Assign(&crate_);
        ASSERT_TRUE(hero_.SetLayerBehavior(1, &hand_, 11, nullptr));
        frameTime = 0.1f;
        hand_.Manage();
        hand_.Manage();
        EXPECT_EQ(hand_.HeldEntity() == nullptr, recordFlags == 0u);
        hero_.SetLayerBehavior(1, nullptr, -1, nullptr);
    }
    crate_.body = nullptr;
    controller.Detach();
    oxPhysController::SetManagerWorld(nullptr);
    body->RemoveReference();
    box->RemoveReference();
    world->RemoveReference();
}

// A static strike with an "OnImpactOnStatic" reaction performs that reaction (here the clock's speed).
TEST_F(HandledObjectTest, AStaticStrikeWithAReactionPerformsIt) {
    TestBlow t;
    t.blow.transitions = {};
    PureDynSwitchDesc slower;
    slower.kind = 1;
    slower.nextSpeed = 0.5f;
    t.blow.onImpactOnStatic.onImpact = &slower;
    ASSERT_TRUE(hero_.SetLayerBehavior(1, &hand_, -1, nullptr));
    hand_.ended = true;
    frameTime = 0.1f;
    hand_.Manage();
    CHandAction action;
    action.kind = 2;
    action.record = &t.blow;
    action.value = 1.0f;
    hand_.PerformAction(action);
    hand_.Manage();
    hand_.Manage();
    HeldImpactListener().staticImpact = true;
    hand_.Manage();  // ratio 0.3
    EXPECT_EQ(hand_.state, 14);
    EXPECT_FLOAT_EQ(hand_.clockSpeed, 0.5f);
    HeldImpactListener().staticImpact = false;
}

}  // namespace
}  // namespace handled_object_test

namespace handled_object_test {
namespace {

TEST(HandledHitRules, WhichHitsTheObjectTakesGuardsOrLeavesToTheHero) {
    struct Case {
        int32_t type, level;
        bool canGuard, hitTaken, unguardable;
        float stamina;
        int32_t outcome, wantType, wantLevel;
        bool wantGuard;
        float wantStamina;
    };
    constexpr int32_t kNot = CHandledHitRules::kNotHandled, kSwallow = CHandledHitRules::kSwallowed,
                      kTake = CHandledHitRules::kTaken;
    const Case cases[] = {
        // A second melee hit in the state is swallowed.
        {3, 2, true, true, false, 1.0f, kSwallow, 3, 2, true, 1.0f},
        // A second type-6 hit is not: it becomes an unguarded melee hit of level 1.
        {6, 3, true, true, false, 1.0f, kTake, 3, 1, false, 1.0f},
        {6, 3, true, false, false, 1.0f, kTake, 3, 1, false, 1.0f},
        // A guarded melee hit spends the stamina; once it is gone the level is raised to 4.
        {3, 2, true, false, false, 1.0f, kTake, 3, 2, true, 0.75f},
        {3, 2, true, false, false, 0.25f, kTake, 3, 4, true, 0.0f},
        {3, 5, true, false, false, 0.1f, kTake, 3, 5, true, 0.0f},
        // Unguarded: no stamina spent.
        {3, 2, false, false, false, 0.25f, kTake, 3, 2, false, 0.25f},
        // An unguardable trigger's hit.
        {5, 2, true, false, true, 1.0f, kTake, 3, 2, false, 1.0f},
        // Type 9 is taken, never spends stamina.
        {9, 1, true, false, false, 0.25f, kTake, 9, 1, true, 0.25f},
        // Other types are the hero's.
        {4, 2, true, false, false, 1.0f, kNot, 4, 2, true, 1.0f},
    };
    for (const Case& c : cases) {
        const CHandledHitRules r =
            ApplyHandledHitRules(c.type, c.level, c.canGuard, c.hitTaken, c.unguardable, c.stamina, 0.25f);
        SCOPED_TRACE(testing::Message() << "type " << c.type << " level " << c.level << " guard "
                                        << c.canGuard << " taken " << c.hitTaken << " stamina " << c.stamina);
        EXPECT_EQ(r.outcome, c.outcome);
        if (c.outcome != kTake) continue;
        EXPECT_EQ(r.type, c.wantType);
        EXPECT_EQ(r.level, c.wantLevel);
        EXPECT_EQ(r.guard, c.wantGuard);
        EXPECT_FLOAT_EQ(r.stamina, c.wantStamina);
    }
}

// The hold's record guards (bit 1 of its "Flags"): a melee hit on the held crate is guarded with the answer
// 70.0, costs the stamina and marks the state; the next melee hit in the state is swallowed. Without the
// guard bit the hit is passed to the hero, marked as pushing no body of his.
// A hit whose other side is a body in the world has that body remembered by the contact budget (its
// contacts with the held object then cost nothing more); a type-9 hit goes straight to its reaction.
TEST_F(HandledObjectTest, TheOtherSideOfAHitIsRememberedByTheContactBudget) {
    physics_test::PhysicsLibrary library{0};
    kit::WorldInfo info;
    kit::World* world = kit::World::Create(info);
    kit::Body* attackerBody = physics_test::MakeBox(world, 2, 0, 0, 0.2f, 2.0f);
    oxPhysControllerPureDyn attacker, held;
    ASSERT_TRUE(attacker.AttachToBody(attackerBody, {}));
    oxPhysController::SetManagerWorld(world);
    crate_.body = &held;
    hero_.heldObjects->entries[1].Assign(&crate_);
    ASSERT_TRUE(hero_.SetLayerBehavior(1, &hand_, 11, nullptr));
    CHeldObjectContactListener& contacts = HeldContactListener();
    for (const int32_t type : {9, 3}) {
        SCOPED_TRACE(type);
        contacts.remembered.Clear();
        hand_.flags &= ~CHeroHandledObjectBehavior::kHitTaken;
        CMsgEntHit hit(type, 1, 0, 0.0f);
        hit.hitBody = &attacker;  // the attacker's body first: the second is ours
        hit.otherBody = &held;
        EXPECT_EQ(hand_.OnMsgHit(nullptr, hit), 1);
        EXPECT_EQ(contacts.remembered.Find(attackerBody) >= 0, type != 9);
    }
    hero_.SetLayerBehavior(1, nullptr, -1, nullptr);
    contacts.remembered.Clear();
    oxPhysController::SetManagerWorld(nullptr);
    crate_.body = nullptr;
    attacker.Detach();
    attackerBody->RemoveReference();
    world->RemoveReference();
}

// Records without a "Duration" of their own take their animation's length as the hand layer plays it: with
// no graph on the hero that is 0 (no duration, the clock's stand-in), and a record's own duration stays.
TEST_F(HandledObjectTest, RecordsWithoutADurationTakeTheirAnimationsLengthAndOthersKeepTheirs) {
    CPureDynInputMovement action, drop;
    root_.duration = -1.0f;
    action.duration = 0.8f;
    drop.duration = 0.0f;
    handler_.action.movement = &action;
    handler_.autoDrop.movement = &drop;
    EXPECT_FLOAT_EQ(hand_.GetAnimLength(1600), 0.0f) << "no graph, no length";
    hand_.ComputeActionDurations();
    EXPECT_FLOAT_EQ(root_.duration, 0.0f);
    EXPECT_FLOAT_EQ(action.duration, 0.8f);
    EXPECT_FLOAT_EQ(drop.duration, 0.0f);
    EXPECT_EQ(handler_.cursor, -1) << "the walk over the records ends where it began";
    handler_.action.movement = nullptr;
    handler_.autoDrop.movement = nullptr;
    root_.duration = -1.0f;
}

TEST_F(HandledObjectTest, AGuardedHitAnswers70AndTheNextMeleeHitInTheStateIsSwallowed) {
    oxPhysControllerPureDyn body;
    crate_.body = &body;
    root_.flags = 0x2;
    hero_.guardStamina = 1.0f;
    hero_.guardStaminaToRemovePerHit = 0.25f;
    hero_.heldObjects->entries[1].Assign(&crate_);
    ASSERT_TRUE(hero_.SetLayerBehavior(1, &hand_, 11, nullptr));
    ASSERT_EQ(hand_.state, 11);
    EXPECT_TRUE(hand_.CanGuard());
    CMsgEntHit hit(3, 2, 0, 0.0f);
    hit.hitBody = &body;
    EXPECT_EQ(hand_.OnMsgHit(nullptr, hit), 1);
    EXPECT_FLOAT_EQ(hit.reaction, 70.0f);
    EXPECT_FLOAT_EQ(hero_.guardStamina, 0.75f);
    EXPECT_EQ(hit.flags & 0x200u, 0u) << "the hero is not told";
    EXPECT_NE(hand_.flags & CHeroHandledObjectBehavior::kHitTaken, 0u);
    CMsgEntHit second(3, 2, 0, 5.0f);
    second.hitBody = &body;
    EXPECT_EQ(hand_.OnMsgHit(nullptr, second), 1);
    EXPECT_FLOAT_EQ(second.reaction, -1.0f) << "swallowed: no answer";
    EXPECT_FLOAT_EQ(hero_.guardStamina, 0.75f);
    // A hit without a body of the contact is the hero's.
    CMsgEntHit bodiless(6, 2, 0, 1.0f);
    EXPECT_EQ(hand_.OnMsgHit(nullptr, bodiless), 0);
    hero_.SetLayerBehavior(1, nullptr, -1, nullptr);
    root_.flags = 0;
    crate_.body = nullptr;
}

}  // namespace
}  // namespace handled_object_test

namespace handled_object_test {
namespace {

// Which body of a hit's contact is ours: the first when the hero or the held object owns it (or it is the
// held object's own controller), else the second; the other side's part goes with the other body.
TEST(HandledHitSides, TheFirstBodyIsOursWhenHeOrTheHeldObjectOwnsIt) {
    CEntity hero, object, stranger;
    oxPhysControllerPureDyn heroBody, heldBody, strangerBody, unowned;
    heroBody.ownerEntity = &hero;
    strangerBody.ownerEntity = &stranger;
    object.body = &heldBody;
    struct Case {
        const char* what;
        oxPhysController* first;
        oxPhysController* second;
        oxPhysController* ours;
        oxPhysController* theirs;
        uint64_t theirPart;
    };
    const Case cases[] = {
        {"his own body first (a trigger's hit)", &heroBody, nullptr, &heroBody, nullptr, 0x22},
        {"the held object's body first", &heldBody, &strangerBody, &heldBody, &strangerBody, 0x22},
        {"the attacker's body first", &strangerBody, &heldBody, &heldBody, &strangerBody, 0x11},
        {"a body nobody owns first", &unowned, &heldBody, &heldBody, &unowned, 0x11},
    };
    for (const Case& c : cases) {
        CMsgEntHit hit(3, 1, 0, 1.0f);
        hit.hitBody = c.first;
        hit.otherBody = c.second;
        hit.hitPartId = 0x11;
        hit.otherPartId = 0x22;
        const HandledHitSides sides = SortHandledHitSides(hit, &hero, &object);
        EXPECT_EQ(sides.ours, c.ours) << c.what;
        EXPECT_EQ(sides.theirs, c.theirs) << c.what;
        EXPECT_EQ(sides.theirPart, c.theirPart) << c.what;
    }
    heldBody.ownerEntity = &object;
    CMsgEntHit owned(3, 1, 0, 1.0f);
    owned.hitBody = &heldBody;
    EXPECT_EQ(SortHandledHitSides(owned, &hero, &object).ours, &heldBody) << "owned by the held object";
    object.body = nullptr;
}

// The sampling walk: from its start one step back each time, down to the end time, sampled last; with a
// maximum count it stops at that count once it has reached the end.
TEST(PoseSamplingWalk, ItSamplesBackFromItsStartDownToItsEnd) {
    struct Case {
        const char* what;
        float start, end, step, scale, offset;
        int32_t maximum;
        std::vector<float> times, parameters;
    };
    const float nan = std::nanf("");
    const Case cases[] = {
        {"two sub-steps of a frame", 0.6f, 0.4f, 0.2f, 1.0f, 0.0f, 2, {0.6f, 0.4f}, {0.2f, 0.0f}},
        {"four sub-steps",
         0.4f,
         0.1f,
         0.1f,
         1.0f,
         0.0f,
         4,
         {0.4f, 0.3f, 0.2f, 0.1f},
         {0.3f, 0.2f, 0.1f, 0.0f}},
        {"a blow's walk, scaled and offset",
         0.5f,
         0.2f,
         0.1f,
         2.0f,
         0.5f,
         -1,
         {0.5f, 0.4f, 0.3f, 0.2f},
         {1.1f, 0.9f, 0.7f, 0.5f}},
        {"a step that passes the end leaves it out",
         0.5f,
         0.2f,
         0.2f,
         1.0f,
         0.0f,
         -1,
         {0.5f, 0.3f},
         {0.3f, 0.1f}},
        {"a start before the end samples nothing", 0.1f, 0.2f, 0.1f, 1.0f, 0.0f, -1, {}, {}},
        {"a start at the end samples it once", 0.2f, 0.2f, 0.1f, 1.0f, 0.0f, -1, {0.2f}, {0.0f}},
        {"a zero step samples the start alone", 0.5f, 0.2f, 0.0f, 1.0f, 0.0f, -1, {0.5f}, {0.3f}},
        {"a negative step samples the start alone", 0.5f, 0.2f, -0.1f, 1.0f, 0.0f, 3, {0.5f}, {0.3f}},
        {"a step that is no number samples the start alone", 0.5f, 0.2f, nan, 1.0f, 0.0f, -1, {0.5f}, {0.3f}},
    };
    for (const Case& c : cases) {
        CPoseSamplingWalk walk;
        walk.end = c.end;
        walk.step = c.step;
        walk.scale = c.scale;
        walk.offset = c.offset;
        walk.maximum = c.maximum;
        std::vector<float> times, parameters;
        const int32_t count = WalkPoseSamples(walk, c.start, [&](float t, float p) {
            times.push_back(t);
            parameters.push_back(p);
        });
        ASSERT_EQ(count, static_cast<int32_t>(c.times.size())) << c.what;
        ASSERT_EQ(times.size(), c.times.size()) << c.what;
        for (size_t i = 0; i < times.size(); ++i) {
            EXPECT_NEAR(times[i], c.times[i], 1e-5f) << c.what << " sample " << i;
            EXPECT_NEAR(parameters[i], c.parameters[i], 1e-5f) << c.what << " sample " << i;
        }
    }
}

TEST(HandledObjectLookups, AFallingHeroDropsTheObjectOnceHeFallsFasterThanTwoMetresASecond) {
    struct Case {
        bool airborne;
        float vy;
        bool drops;
    };
    const Case cases[] = {{true, -2.1f, true},
                          {true, -1.9f, false},
                          {true, -2.0f, false},
                          {false, -5.0f, false},
                          {true, 3.0f, false}};
    for (const Case& c : cases)
        EXPECT_EQ(FallDropsObject(c.airborne, c.vy), c.drops) << c.airborne << " " << c.vy;
}

// The throw's thrown window on a real rigid body: the quality word it had is kept, its root body flies at
// quality 2, and 10 s of game time later the kept word comes back; a second throw within the window keeps
// the first word, not the window's own.
TEST(HandledThrownWindow, TheBodyFliesAtQuality2AndGetsItsKeptWordBackTenSecondsLater) {
    physics_test::PhysicsLibrary physics{0};
    float now = 100.0f;
    BindGameAbsoluteTime(&now);
    kit::Body* box = physics_test::MakeBox(nullptr, 0, 1, 0, 0.25f, 2.0f);
    oxPhysControllerPureDyn controller;
    ASSERT_TRUE(controller.AttachToBody(box, oxPhysAttachParams{}));
    CEntity crate;
    crate.classDesc = &CEntity::s_ClassDesc;
    crate.body = &controller;
    controller.SetBodyQuality(1, 0, true);
    ASSERT_EQ(controller.GetBodyQuality(0), 1u);

    OpenThrownWindow(crate, controller);
    EXPECT_EQ(controller.GetBodyQuality(0), 2u);
    EXPECT_TRUE(crate.HasScheduledBodyChange());
    EXPECT_EQ(crate.scheduledBodyChangeArgument, 1);
    EXPECT_FLOAT_EQ(crate.scheduledBodyChangeTime, 110.0f);
    now = 105.0f;
    OpenThrownWindow(crate, controller);  // thrown again while the window is open
    EXPECT_EQ(crate.scheduledBodyChangeArgument, 1) << "the first word, not the window's 2";
    EXPECT_FLOAT_EQ(crate.scheduledBodyChangeTime, 115.0f);
    now = 114.9f;
    crate.Manage();
    EXPECT_EQ(controller.GetBodyQuality(0), 2u);
    now = 115.0f;
    crate.Manage();
    EXPECT_EQ(controller.GetBodyQuality(0), 1u);
    EXPECT_FALSE(crate.HasScheduledBodyChange());
    crate.body = nullptr;
    controller.Detach();
    box->RemoveReference();
    BindGameAbsoluteTime(nullptr);
}

// Entry 19 of "Fight_Temporization": each duration raised to it, never lowered; a list of 19 entries or
// fewer, or none, raises nothing.
TEST(HandledThrowTemporization, AHitInTheThrowRaisesBothDurationsToEntry19OnlyUpwards) {
    FightTemporization entries[20];
    entries[19] = {1.5f, 2.5f};
    entries[18] = {9.0f, 9.0f};
    struct Row {
        int32_t count;
        float move, attack, expectedMove, expectedAttack;
    };
    const Row rows[] = {
        {20, -1.0f, -1.0f, 1.5f, 2.5f},  // from none
        {20, 3.0f, 0.5f, 3.0f, 2.5f},    // the larger kept
        {20, 1.5f, 2.5f, 1.5f, 2.5f},    // equal: unchanged
        {19, 0.5f, -1.0f, 0.5f, -1.0f},  // entry 19 beyond the list
        {0, -1.0f, -1.0f, -1.0f, -1.0f},
    };
    for (const Row& row : rows) {
        const RecordArray<FightTemporization> table{20, row.count, row.count ? entries : nullptr};
        float move = row.move, attack = row.attack;
        RaiseToFightTemporization(move, attack, table, kThrowHitTemporizationEntry);
        EXPECT_EQ(move, row.expectedMove) << row.count << " " << row.move;
        EXPECT_EQ(attack, row.expectedAttack) << row.count << " " << row.attack;
    }
    float move = 0.0f, attack = 0.0f;
    RaiseToFightTemporization(move, attack, {20, 20, entries}, -1);
    EXPECT_EQ(move, 0.0f);
    EXPECT_EQ(attack, 0.0f);
}

// In the running throw: a hit taken in it before the release raises the hero's durations to entry 19 when
// the object is let go; the same throw without the hit leaves them alone.
TEST_F(HandledObjectTest, AThrowLetGoAfterAHitInItLeavesTheHeroOpenForEntry19) {
    FightTemporization entries[20];
    entries[19] = {1.5f, 2.5f};
    const RecordArray<FightTemporization> saved = g_GameData.fightTemporization;
    g_GameData.fightTemporization = {20, 20, entries};
    for (const bool hit : {false, true}) {
        CPureDynThrowMovement toss;
        toss.duration = 1.0f;
        toss.startTimeRatio = 0.4f;
        toss.flags = 0;
        hero_.dontMoveDuration = 3.0f;
        hero_.dontAttackDuration = -1.0f;
        hero_.heldObjects->entries[1].Assign(&crate_);
        ASSERT_TRUE(hero_.SetLayerBehavior(1, &hand_, -1, nullptr));
        hand_.ended = true;
        frameTime = 0.1f;
        hand_.Manage();
        ASSERT_EQ(hand_.state, 11);
        CHandAction action;
        action.kind = 5;
        action.record = &toss;
        hand_.PerformAction(action);
        ASSERT_EQ(hand_.state, 15);
        hand_.Manage();
        if (hit) hand_.flags |= CHeroHandledObjectBehavior::kHitTaken;
        for (int frame = 0; frame < 12 && hand_.HeldEntity(); ++frame) {
            EXPECT_EQ(hero_.dontAttackDuration, -1.0f) << "not before the release";
            hand_.Manage();
        }
        ASSERT_EQ(hand_.HeldEntity(), nullptr);
        EXPECT_EQ(hero_.dontMoveDuration, 3.0f) << "never lowered";
        EXPECT_EQ(hero_.dontAttackDuration, hit ? 2.5f : -1.0f) << hit;
        for (int frame = 0; frame < 12 && hand_.state == 15; ++frame)
            hand_.Manage();
        hero_.layerBehaviors[1] = nullptr;
    }
    g_GameData.fightTemporization = saved;
}

// The services' side of an inventory object's hurled behaviour: the crate has one, and the locked launch
// is recorded.
class HurlingServices : public CHeroActionServices {
  public:
    void* PrepareHurled(CEntity* object, CEntity* by) const override {
        if (object != hurledObject) return nullptr;
        thrower = by;
        return const_cast<int*>(&token);
    }
    Vec4 HurledGravity(const void*) const override { return {0, -10, 0, 0}; }
    bool LaunchHurledLocked(void* hurled, CEntity* object, const Vec4& offset, const Vec4& origin,
                            float amplitude, uint64_t, float& arcTime) const override {
        EXPECT_EQ(hurled, &token);
        if (refuse) return false;
        launched = object;
        launchOffset = offset;
        launchOrigin = origin;
        launchAmplitude = amplitude;
        arcTime = 0.5f;
        return true;
    }
    CEntity* hurledObject = nullptr;
    bool refuse = false;  // the arc has no height
    int token = 0;
    mutable CEntity* thrower = nullptr;
    mutable CEntity* launched = nullptr;
    mutable Vec4 launchOffset{}, launchOrigin{};
    mutable float launchAmplitude = 0.0f;
};

// The release of an aiming-help throw with the hero locked on a target: an inventory object (one with a
// hurled behaviour) near enough and ahead flies the locked arc from where it was let go to the target;
// 10 m away, 41 degrees off, or an object without a hurled behaviour is launched plainly.
TEST_F(HandledObjectTest, AnAimedThrowFliesTheHurledArcToANearLockAheadAndAnyOtherLaunchesPlainly) {
    physics_test::PhysicsLibrary physics{0};
    float now = 10.0f;
    BindGameAbsoluteTime(&now);
    struct Row {
        const char* what;
        Vec4 target;
        bool hurled, aimed;
        bool refused = false;
    };
    const float off41 = 41.0f * kPi / 180.0f;
    const Row rows[] = {
        {"9.9 ahead", {0, 1, 0.5f + 9.9f, 1}, true, true},
        {"5 ahead, 30 degrees right",
         {5 * std::sin(0.5236f), 1, 0.5f + 5 * std::cos(0.5236f), 1},
         true,
         true},
        {"10.0 ahead", {0, 1, 10.5f, 1}, true, false},
        {"41 degrees off", {5 * std::sin(off41), 1, 0.5f + 5 * std::cos(off41), 1}, true, false},
        {"no hurled behaviour", {0, 1, 5.5f, 1}, false, false},
        {"an arc without height", {0, 1, 5.5f, 1}, true, false, true},
    };
    CEntity target;
    for (const Row& row : rows) {
        kit::Body* box = physics_test::MakeBox(nullptr, 0, 1, 0.5f, 0.25f, 2.0f);
        oxPhysControllerPureDyn controller;
        ASSERT_TRUE(controller.AttachToBody(box, oxPhysAttachParams{}));
        crate_.body = &controller;
        HurlingServices services;
        services.hurledObject = row.hurled ? &crate_ : nullptr;
        services.refuse = row.refused;
        SetHeroActionServices(&services);
        target.worldMatrix = Mat44SetTranslation(row.target);
        hero_.fightLockTarget.Assign(&target);
        CPureDynThrowMovement toss;
        toss.duration = 1.0f;
        toss.startTimeRatio = 0.4f;
        toss.flags = 0;
        toss.enableAimingHelp = true;
        toss.initialDir = {0, 0.6f, 0.8f, 0};
        toss.dist = 4.0f;
        toss.timeToReachDist = 1.0f;
        hero_.heldObjects->entries[1].Assign(&crate_);
        ASSERT_TRUE(hero_.SetLayerBehavior(1, &hand_, -1, nullptr));
        hand_.ended = true;
        frameTime = 0.1f;
        hand_.Manage();
        CHandAction action;
        action.kind = 5;
        action.record = &toss;
        hand_.PerformAction(action);
        ASSERT_EQ(hand_.state, 15) << row.what;
        for (int frame = 0; frame < 12 && hand_.HeldEntity(); ++frame)
            hand_.Manage();
        ASSERT_EQ(hand_.HeldEntity(), nullptr) << row.what;
        EXPECT_EQ(services.thrower, row.hurled ? &hero_ : nullptr) << row.what;
        Vec4 v{};
        controller.GetLinearVelocity(v);
        if (row.aimed) {
            ASSERT_EQ(services.launched, &crate_) << row.what;
            EXPECT_NEAR(services.launchOrigin.z, 0.5f, 1e-4f) << "from where it was let go";
            EXPECT_NEAR(services.launchOffset.x, row.target.x, 1e-4f) << row.what;
            EXPECT_NEAR(services.launchOffset.z, row.target.z - 0.5f, 1e-4f) << row.what;
            EXPECT_GT(services.launchAmplitude, 0.0f) << row.what;
        } else {
            EXPECT_EQ(services.launched, nullptr) << row.what;
            EXPECT_NEAR(v.y, 2.4f, 1e-3f) << row.what;
            EXPECT_NEAR(v.z, 3.2f, 1e-3f) << row.what;
        }
        // The thrown window: the body flies at quality 2 until 10 s later.
        EXPECT_TRUE(crate_.HasScheduledBodyChange()) << row.what;
        EXPECT_EQ(controller.GetBodyQuality(0), 2u) << row.what;
        for (int frame = 0; frame < 12 && hand_.state == 15; ++frame)
            hand_.Manage();
        hero_.layerBehaviors[1] = nullptr;
        SetHeroActionServices(nullptr);
        crate_.scheduledBodyChangeTime = -1.0f;
        crate_.body = nullptr;
        controller.Detach();
        box->RemoveReference();
    }
    // Without a hurled behaviour or an object nothing is launched aimed.
    HurlingServices services;
    services.hurledObject = &crate_;
    SetHeroActionServices(&services);
    EXPECT_FALSE(hand_.LaunchBodyAimed({0, 0, 0, 1}, {0, 1, 0, 1}, {0, 1, 5, 1}, {0, 2.4f, 3.2f, 0}, &crate_,
                                       0, nullptr));
    EXPECT_FALSE(hand_.LaunchBodyAimed({0, 0, 0, 1}, {0, 1, 0, 1}, {0, 1, 5, 1}, {0, 2.4f, 3.2f, 0}, nullptr,
                                       0, &services.token));
    EXPECT_EQ(services.launched, nullptr);
    SetHeroActionServices(nullptr);
    hero_.fightLockTarget.Reset();
    BindGameAbsoluteTime(nullptr);
}

}  // namespace
}  // namespace handled_object_test
