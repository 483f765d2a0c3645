// The hero's action offers and their start: how an offer is scored, locked and stored, and how the best
// offer of a frame becomes a behaviour once the player presses and releases its input on the same target.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/input/oxdev.h"
#include "engine/platform/xmb/xmb_node.h"
#include "game/camera/camera.h"
#include "game/cinematic/cinematic.h"
#include "game/core/input/input_config.h"
#include "game/hero/entity/hero_entity.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "tests/game/hero/ledge_scene.h"

namespace {

class ActionHeapBanks : public CObjectBanks {
  public:
    ActionHeapBanks() { SetObjectBanks(this); }
    ~ActionHeapBanks() override {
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

// A class whose states 0 and 1 carry the flags given.
struct StateClass {
    CActorBehaviorStateRecord states[2] = {};
    CBehaviorClassDesc desc;
    StateClass(const char* code, uint64_t flags0, CBehaviorClassDesc* parent, uint32_t classFlag = 0x2,
               uint64_t flags1 = 0) {
        states[0].flags = flags0;
        states[1].flags = flags1;
        desc.stateRecordSize = sizeof(CActorBehaviorStateRecord);
        desc.code = MakeClassCode(code);
        desc.defaultStartState = 0;
        desc.parent = parent;
        desc.stateCount = 2;
        desc.stateTable = states;
        desc.categoryMask = classFlag;
    }
};

// The behaviour world finds an owner's system behaviours among its own.
class OwnBehaviorsWorld : public CBehaviorWorld {
  public:
    CEntity* FindEntity(CResourceBank*, uint64_t) override { return nullptr; }
    CBehavior* FindSystemBehavior(CEntity* owner, uint32_t code) override {
        return owner ? owner->FindComponentByTag(code) : nullptr;
    }
    void ActivateCamera(CEntity*, float) override {}
    void DeactivateCamera(CEntity*, float) override {}
    bool IsCameraActive(CEntity*) override { return false; }
};

class Main : public CHeroMainBehavior {};
class Hand : public CHeroLayerBehavior {};

// The world around the hero as the tests want it: which entities are inventory objects of which kind,
// and what was asked of the inventory, the prompts and the hands.
class FakeServices : public CHeroActionServices {
  public:
    bool HasInventory() const override { return true; }
    bool InventoryCanTake(const CEntity*) const override { return canTake; }
    bool IsInventoryObject(const CEntity* entity) const override {
        for (const auto& [object, kind] : objects)
            if (object == entity) return true;
        return false;
    }
    int32_t ObjectKind(const CEntity* object) const override {
        for (const auto& [entity, kind] : objects)
            if (entity == object) return kind;
        return -1;
    }
    int32_t ObjectModeWord(const CEntity* object) const override {
        return IsInventoryObject(object) ? mode : 0;
    }
    bool VehicleSeatAllows() const override { return seatAllows; }
    void CarryIntoHands(CEntity* target, uint8_t) override { carried.push_back(target); }
    void RefreshHandLayers(VoskarEntity& hero, int32_t slot, uint32_t modeBits) override {
        refreshes.push_back(modeBits);
        if (releaseAtOnce)
            hero.SetLayerBehavior(slot, nullptr, -1, nullptr);
        else if (CHeroLayerBehavior* layer = hero.GetLayerBehavior(slot))
            layer->handFlags |= CHeroLayerBehavior::kRemoveMark;
    }
    void ShowPrompt(int32_t prompt, CEntity*, const void*, bool, void*) override {
        prompts.push_back(prompt);
    }
    void HidePrompt() override { ++hides; }
    void WrongAction(int32_t, CEntity* target) override { wrong.push_back(target); }
    CCamera* CurrentCamera() const override { return current; }
    float TransitionSeconds(CCamera*, CCamera*) const override { return transition; }
    void ActivateCamera(CCamera* camera, float) override { activated.push_back(camera); }
    void VehicleAction(CBehavior&, CEntity* target, int32_t kind) override {
        vehicleActions.push_back({target, kind});
    }
    int32_t HandlingObjectKind(const void* handling) const override { return handling ? handlingKind : -1; }
    void PerformHandAction(CHeroLayerBehavior& hand, int32_t kind, CEntity* target) override {
        handActions.push_back({&hand, kind});
        (void)target;
    }

    std::vector<std::pair<const CEntity*, int32_t>> objects;
    int32_t mode = 0;
    bool canTake = true;
    bool seatAllows = true;
    bool releaseAtOnce = false;
    std::vector<CEntity*> carried;
    std::vector<uint32_t> refreshes;
    std::vector<int32_t> prompts;
    int32_t hides = 0;
    std::vector<CEntity*> wrong;
    CCamera* current = nullptr;
    float transition = 1.0f;
    std::vector<CCamera*> activated;
    std::vector<std::pair<CEntity*, int32_t>> vehicleActions;
    int32_t handlingKind = -1;
    std::vector<std::pair<CHeroLayerBehavior*, int32_t>> handActions;
};

class HeroActionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        BindObjectHost(&frameTime_, &paused_, nullptr);
        SetHeroActionServices(&services_);
        SetBehaviorWorld(&world_);
        hero_.Load(nullptr, oxXMBNode::Empty());
        hero_.Init();
        // The player's input over an action table the tests write.
        g_oxDev.actions = actions_;
        g_oxDev.params.actionCount = kActions;
        config_.flags = CInputConfig::kComplete;
        config_.firstAction = 0;
        config_.endAction = kActions;
        hero_.inputConfig = hero_.defaultInputConfig = &config_;
        objectClass_.code = MakeClassCode("AOBJ");
        characterClass_.code = MakeClassCode("ACHR");
    }
    void TearDown() override {
        hero_.runningBehavior = nullptr;
        hero_.systemBehaviors.items = nullptr;
        hero_.systemBehaviors.count = 0;
        hero_.Term();
        g_oxDev.actions = nullptr;
        g_oxDev.params.actionCount = 0;
        SetHeroActionServices(nullptr);
        SetBehaviorWorld(nullptr);
        BindObjectHost(nullptr, nullptr, nullptr);
    }
    // An entity at the point; a character when asked.
    CEntity* Entity(const Vec4& at, bool character = false) {
        entities_.push_back(std::make_unique<CEntity>());
        CEntity* e = entities_.back().get();
        e->classDesc = character ? &characterClass_ : &objectClass_;
        e->worldMatrix.r[3] = at;
        return e;
    }
    CHeroActionRequest Offer(int32_t kind, CEntity* target) {
        CHeroActionRequest request;
        request.kind = kind;
        request.SetTarget(target);
        return request;
    }
    void Owns(std::vector<CBehavior*> behaviors) {
        slots_.resize(behaviors.size());
        for (size_t i = 0; i < behaviors.size(); ++i) {
            slots_[i].object = behaviors[i];
            behaviors[i]->owner = &hero_;
        }
        hero_.systemBehaviors.items = slots_.data();
        hero_.systemBehaviors.count = static_cast<uint32_t>(slots_.size());
    }
    void Input(int32_t action, uint8_t state) {
        for (oxDevAction& a : actions_)
            a.state = 0;
        actions_[action].state = state;
    }

    static constexpr int32_t kActions = 128;
    float frameTime_ = 0.1f;
    bool paused_ = false;
    ActionHeapBanks banks_;
    FakeServices services_;
    OwnBehaviorsWorld world_;
    VoskarEntity hero_;
    oxDevAction actions_[kActions];
    CInputConfig config_;
    CEntityClassDesc objectClass_, characterClass_;
    std::vector<std::unique_ptr<CEntity>> entities_;
    std::vector<TIdSlot<CBehavior>> slots_;
};

// The hero, at the origin facing +z, is the viewer: the score is 4 (1 + D.F)^3 on the flattened vectors,
// times the kind's factor, also on a preset score.
TEST_F(HeroActionsTest, OffersScoreByHowSquarelyTheHeroFacesThemTimesTheirKindsFactor) {
    struct Case {
        Vec4 at;
        int32_t kind;
        bool character;
        bool inventory;
        float preset;  // negative: scored
        float score;
    } cases[] = {
        {{0, 0, 5, 1}, 2, false, false, -1, 0.0f},    // straight ahead
        {{0, 3, 5, 1}, 2, false, false, -1, 0.0f},    // the height does not count
        {{0, 0, -5, 1}, 2, false, false, -1, 32.0f},  // behind
        {{5, 0, 0, 1}, 2, false, false, -1, 4.0f},    // beside
        {{0, 0, -5, 1}, 0, false, true, -1, 2.0f},    // taking into the inventory: x 0.0625
        {{0, 0, -5, 1}, 1, false, false, -1, 8.0f},   // taking in the hands: x 0.25
        {{0, 0, -5, 1}, 1, true, false, -1, 128.0f},  // ... a character: x 4
        {{0, 0, -5, 1}, 1, false, false, 10, 2.5f},   // a preset score takes the factor too
    };
    for (const Case& c : cases) {
        CEntity* target = Entity(c.at, c.character);
        if (c.inventory) services_.objects.push_back({target, 3});
        CHeroActionRequest offer = Offer(c.kind, target);
        if (c.preset >= 0.0f) {
            offer.flags |= kActionPresetScore;
            offer.score = c.preset;
        }
        hero_.bestActionOffer.Reset();
        ASSERT_TRUE(hero_.StartHeroAction(offer, false)) << c.kind;
        EXPECT_NEAR(hero_.bestActionOffer.score, c.score, 1e-4f) << c.kind << " at " << c.at.x << c.at.z;
        EXPECT_EQ(hero_.bestActionOffer.Target(), target);
        EXPECT_EQ(hero_.bestActionOffer.valid, 1);
    }
}

TEST_F(HeroActionsTest, AValidBestIsLockedAgainstInvalidOffersButKindTwentyThree) {
    CEntity* behind = Entity({0, 0, -5, 1});
    CEntity* ahead = Entity({0, 0, 5, 1});
    CHeroActionRequest valid = Offer(2, behind);  // 32, valid
    ASSERT_TRUE(hero_.StartHeroAction(valid, false));
    // Kind 5 is invalid without a kind-6 object in the right hand: better scored, still refused.
    CHeroActionRequest invalid = Offer(5, ahead);
    EXPECT_FALSE(hero_.StartHeroAction(invalid, false));
    EXPECT_EQ(invalid.valid, 0);
    EXPECT_EQ(hero_.bestActionOffer.Target(), behind);
    // Kind 23 goes through the lock (in a vehicle, the seat refusing it).
    hero_.stateTimers[12] = 1.0f;
    services_.seatAllows = false;
    CHeroActionRequest seat = Offer(23, ahead);
    EXPECT_TRUE(hero_.StartHeroAction(seat, false));
    EXPECT_EQ(hero_.bestActionOffer.kind, 23);
    EXPECT_EQ(hero_.bestActionOffer.valid, 0);
    // A kind-23 best locks even invalid: nothing invalid and no worse valid offer displaces it.
    CHeroActionRequest worse = Offer(2, behind);
    EXPECT_FALSE(hero_.StartHeroAction(worse, false));
    hero_.stateTimers[12] = -1.0f;

    // An invalid best is displaced by a valid offer that scores worse, not by an invalid one.
    hero_.bestActionOffer.Reset();
    CHeroActionRequest first = Offer(5, ahead);  // 0, invalid
    ASSERT_TRUE(hero_.StartHeroAction(first, false));
    CHeroActionRequest otherInvalid = Offer(5, behind);
    EXPECT_FALSE(hero_.StartHeroAction(otherInvalid, false));
    CHeroActionRequest worseValid = Offer(2, behind);
    EXPECT_TRUE(hero_.StartHeroAction(worseValid, false));
    EXPECT_EQ(hero_.bestActionOffer.Target(), behind);
    EXPECT_FLOAT_EQ(hero_.bestActionOffer.score, 32.0f);
    // A valid best takes only strictly better valid offers.
    CHeroActionRequest same = Offer(2, Entity({0, 0, -7, 1}));
    EXPECT_FALSE(hero_.StartHeroAction(same, false));
    CHeroActionRequest better = Offer(3, ahead);
    EXPECT_TRUE(hero_.StartHeroAction(better, false));
    // Test only: the answer, with nothing stored.
    hero_.bestActionOffer.Reset();
    CHeroActionRequest probe = Offer(2, ahead);
    EXPECT_TRUE(hero_.StartHeroAction(probe, true));
    EXPECT_EQ(hero_.bestActionOffer.kind, -1);
    EXPECT_EQ(hero_.bestActionOffer.Target(), nullptr);
    EXPECT_EQ(probe.valid, 1);
}

TEST_F(HeroActionsTest, OffersAreRefusedInStateEightByALayerWithoutFlagOneAndForKindSixWithATarget) {
    CEntity* ahead = Entity({0, 0, 5, 1});
    CHeroActionRequest offer = Offer(2, ahead);
    hero_.stateTimers[8] = 0.5f;
    EXPECT_FALSE(hero_.StartHeroAction(offer, false));
    hero_.stateTimers[8] = -0.5f;
    StateClass handClass("HLHT", 0x0, &CHeroLayerBehavior::s_ClassDesc, 0, 0x1);
    Hand hand;
    hand.classDesc = &handClass.desc;
    hero_.layerBehaviors[1] = &hand;
    hand.state = 0;  // no flag 0x1
    EXPECT_FALSE(hero_.StartHeroAction(offer, false));
    hand.state = 1;
    EXPECT_TRUE(hero_.StartHeroAction(offer, true));
    hero_.layerBehaviors[1] = nullptr;
    // A running main-layer behaviour whose class lacks flag 0x2 refuses every offer.
    StateClass mainClass("HMOV", 0x8, &CHeroMainBehavior::s_ClassDesc, 0);
    Main main;
    main.classDesc = &mainClass.desc;
    main.state = 0;
    hero_.runningBehavior = &main;
    EXPECT_FALSE(hero_.StartHeroAction(offer, true));
    mainClass.desc.categoryMask = 0x2;
    EXPECT_TRUE(hero_.StartHeroAction(offer, true));
    hero_.runningBehavior = nullptr;
    CHeroActionRequest six = Offer(6, ahead);
    EXPECT_FALSE(hero_.StartHeroAction(six, true));
    CHeroActionRequest pointSix = Offer(6, nullptr);
    pointSix.targetPoint = {0, 0, -5, 1};
    EXPECT_TRUE(hero_.StartHeroAction(pointSix, false));
    EXPECT_FLOAT_EQ(hero_.bestActionOffer.score, 32.0f);  // scored at the point
    // Kinds no table knows are refused.
    CHeroActionRequest unknown = Offer(42, ahead);
    EXPECT_FALSE(hero_.StartHeroAction(unknown, true));
}

TEST_F(HeroActionsTest, TheStoredOrientationIsFlattenedUnlessKeptAndTheFacingReplacesAnEmptyOne) {
    CHeroActionRequest offer = Offer(2, Entity({0, 0, 5, 1}));
    offer.playerOrientation = {3, 4, 0, 0};
    ASSERT_TRUE(hero_.StartHeroAction(offer, false));
    EXPECT_FLOAT_EQ(hero_.bestActionOffer.playerOrientation.x, 1.0f);
    EXPECT_FLOAT_EQ(hero_.bestActionOffer.playerOrientation.y, 0.0f);
    EXPECT_FLOAT_EQ(offer.playerOrientation.y, 4.0f);  // the caller's record is not changed
    hero_.bestActionOffer.Reset();
    offer.flags |= kActionKeepOrientation;
    ASSERT_TRUE(hero_.StartHeroAction(offer, false));
    EXPECT_FLOAT_EQ(hero_.bestActionOffer.playerOrientation.y, 4.0f);
    hero_.bestActionOffer.Reset();
    offer.flags = 0;
    offer.playerOrientation = {0, 1, 0, 0};
    ASSERT_TRUE(hero_.StartHeroAction(offer, false));
    EXPECT_FLOAT_EQ(hero_.bestActionOffer.playerOrientation.z, 1.0f);  // his facing
    // A reset keeps the frame and the handling record, and the copy re-points the target.
    hero_.bestActionOffer.frame[5] = 2.0f;
    hero_.bestActionOffer.handling = &offer;
    CHeroActionRequest copy = hero_.bestActionOffer;
    hero_.bestActionOffer.Reset();
    EXPECT_FLOAT_EQ(hero_.bestActionOffer.frame[5], 2.0f);
    EXPECT_EQ(hero_.bestActionOffer.handling, &offer);
    EXPECT_EQ(hero_.bestActionOffer.Target(), nullptr);
    EXPECT_NE(copy.Target(), nullptr);
    EXPECT_FLOAT_EQ(hero_.bestActionOffer.score, 1000000.0f);
}

// The frame's selection: an action whose kind has an input starts on its release while its target is
// still the best; kind 28 starts unpressed; an invalid one gives "wrongact" and starts nothing.
TEST_F(HeroActionsTest, APressOnOneTargetReleasedOnAnotherStartsNothing) {
    StateClass walkClass("HMOV", 0x8, &CHeroMainBehavior::s_ClassDesc);
    StateClass mountClass("HVCL", 0x8, &CHeroMainBehavior::s_ClassDesc);
    Main walk, mount;
    walk.classDesc = &walkClass.desc;
    mount.classDesc = &mountClass.desc;
    Owns({&walk, &mount});
    ASSERT_TRUE(hero_.SetBehaviorByCode(MakeClassCode("HMOV"), 0));
    CEntity* a = Entity({0, 0, 5, 1});
    CEntity* b = Entity({0, 0, 3, 1});
    CHeroActionRequest offerA = Offer(4, a);  // 4: "HHLD" or, on a vehicle, "HVCL"; here none owned
    ASSERT_TRUE(hero_.StartHeroAction(offerA, false));
    Input(PL_ACTION_ACTION_ENTER, kActionDown | kActionPressed);
    hero_.ProcessActions();
    EXPECT_EQ(hero_.pressedActionTarget.value, a);
    hero_.bestActionOffer.Reset();
    CHeroActionRequest offerB = Offer(4, b);
    ASSERT_TRUE(hero_.StartHeroAction(offerB, false));
    Input(PL_ACTION_ACTION_ENTER, kActionReleased);
    hero_.ProcessActions();
    EXPECT_EQ(hero_.pressedActionTarget.value, nullptr);
    EXPECT_EQ(hero_.runningBehavior, &walk);
    // Pressed and released on the same target: the action starts (no "HHLD": the behaviour stops).
    Input(PL_ACTION_ACTION_ENTER, kActionDown | kActionPressed);
    hero_.ProcessActions();
    EXPECT_EQ(hero_.pressedActionTarget.value, b);
    Input(PL_ACTION_ACTION_ENTER, 0);
    hero_.ProcessActions();  // held: nothing yet
    EXPECT_EQ(hero_.runningBehavior, &walk);
    Input(PL_ACTION_ACTION_ENTER, kActionReleased);
    hero_.ProcessActions();
    EXPECT_EQ(hero_.runningBehavior, nullptr);
    EXPECT_EQ(hero_.pressedActionTarget.value, nullptr);
}

TEST_F(HeroActionsTest, ARopeIsCaughtWithoutAPressAndAnInvalidActionStartsNothing) {
    StateClass walkClass("HMOV", 0x8, &CHeroMainBehavior::s_ClassDesc);
    StateClass ropeClass("HRPE", 0x8, &CHeroMainBehavior::s_ClassDesc);
    Main walk, rope;
    walk.classDesc = &walkClass.desc;
    rope.classDesc = &ropeClass.desc;
    Owns({&walk, &rope});
    ASSERT_TRUE(hero_.SetBehaviorByCode(MakeClassCode("HMOV"), 0));
    CEntityClassDesc ropeEntity;
    ropeEntity.code = MakeClassCode("EPOR");
    CEntity* ropeTarget = Entity({0, 0, 2, 1});
    ropeTarget->classDesc = &ropeEntity;
    Input(PL_ACTION_ACTION_ENTER, 0);
    // Invalid (kind 5 without its object): "wrongact" for the target, nothing starts.
    CEntity* box = Entity({0, 0, 4, 1});
    hero_.bestActionOffer.Reset();
    hero_.bestActionOffer.kind = 5;
    hero_.bestActionOffer.SetTarget(box);
    hero_.bestActionOffer.valid = 0;
    Input(PL_ACTION_ACTION_ENTER, kActionDown | kActionPressed);
    hero_.ProcessActions();
    Input(PL_ACTION_ACTION_ENTER, kActionReleased);
    hero_.ProcessActions();
    EXPECT_EQ(services_.wrong, std::vector<CEntity*>{box});
    EXPECT_EQ(hero_.runningBehavior, &walk);
    // Kind 28: no input, started at once.
    Input(PL_ACTION_ACTION_ENTER, 0);
    CHeroActionRequest catchRope = Offer(28, ropeTarget);
    hero_.bestActionOffer.Reset();
    ASSERT_TRUE(hero_.StartHeroAction(catchRope, false));
    hero_.ProcessActions();
    EXPECT_EQ(hero_.runningBehavior, &rope);
}

// Taking a two-handed object with something in the right hand: the hand is asked to let go, the input is
// off meanwhile, and the carry starts in the frame the hand is empty, without a second press.
TEST_F(HeroActionsTest, ATwoHandedTakeEmptiesTheHandsFirstAndStartsTheCarryWithoutASecondPress) {
    StateClass walkClass("HMOV", 0x8, &CHeroMainBehavior::s_ClassDesc);
    StateClass carryClass("HHML", 0x8, &CHeroMainBehavior::s_ClassDesc, 0x2 | 0x200);
    StateClass handClass("HLHT", 0x1, &CHeroLayerBehavior::s_ClassDesc);
    Main walk, carry;
    walk.classDesc = &walkClass.desc;
    carry.classDesc = &carryClass.desc;
    Hand hand;
    hand.classDesc = &handClass.desc;
    Owns({&walk, &carry});
    ASSERT_TRUE(hero_.SetBehaviorByCode(MakeClassCode("HMOV"), 0));
    hero_.SetLayerBehavior(1, &hand, 0, nullptr);
    CEntity* crate = Entity({0, 0, 2, 1});
    services_.objects.push_back({crate, 5});  // kind 5 carries with "HHML"
    services_.mode = 2;                       // two-handed
    CHeroActionRequest take = Offer(1, crate);
    ASSERT_TRUE(hero_.StartHeroAction(take, false));
    Input(PL_ACTION_ACTION_ENTER, kActionDown | kActionPressed);
    hero_.ProcessActions();
    Input(PL_ACTION_ACTION_ENTER, kActionReleased);
    hero_.bestActionOffer.Reset();
    ASSERT_TRUE(hero_.StartHeroAction(take, false));
    hero_.ProcessActions();
    EXPECT_EQ(services_.refreshes, std::vector<uint32_t>{0x29u});  // the right hand, class flag 0x200
    EXPECT_EQ(hero_.inputConfig, nullptr);
    EXPECT_EQ(hero_.pendingBehaviorRequest.behaviorCode, static_cast<int32_t>(MakeClassCode("HHML")));
    EXPECT_EQ(hero_.runningBehavior, &walk);
    // The hand goes in the next pass's layer step; the carry starts there, the input comes back.
    Input(PL_ACTION_ACTION_ENTER, 0);
    hero_.classDesc = &VoskarEntity::s_ClassDesc;
    hero_.Manage();
    hero_.classDesc = nullptr;
    EXPECT_EQ(hero_.GetLayerBehavior(1), nullptr);
    EXPECT_EQ(hero_.runningBehavior, &carry);
    EXPECT_EQ(services_.carried, std::vector<CEntity*>{crate});
    EXPECT_EQ(hero_.pendingBehaviorRequest.behaviorCode, -1);
    EXPECT_EQ(hero_.inputConfig, &config_);
}

// A request pending with the input off has no time-out: it is kept, and told once past 5 s.
TEST_F(HeroActionsTest, APendingRequestThatKeepsTheInputOffIsKeptAndLoggedOnce) {
    StateClass walkClass("HMOV", 0x8, &CHeroMainBehavior::s_ClassDesc);
    Main walk;
    walk.classDesc = &walkClass.desc;
    Owns({&walk});
    ASSERT_TRUE(hero_.SetBehaviorByCode(MakeClassCode("HMOV"), 0));
    hero_.pendingBehaviorRequest.behaviorCode = static_cast<int32_t>(MakeClassCode("HHML"));
    hero_.inputConfig = nullptr;
    frameTime_ = 1.0f;
    for (int frame = 0; frame < 5; ++frame)
        hero_.ProcessActions();
    EXPECT_EQ(hero_.pendingRequestLogged, 0);
    hero_.ProcessActions();
    EXPECT_EQ(hero_.pendingRequestLogged, 1);
    EXPECT_NE(hero_.pendingBehaviorRequest.behaviorCode, -1);
    EXPECT_EQ(hero_.inputConfig, nullptr);
    EXPECT_GT(services_.hides, 0);
    hero_.ClearPendingBehaviorRequest();
    hero_.ProcessActions();
    EXPECT_EQ(hero_.pendingRequestLogged, 0);
}

TEST_F(HeroActionsTest, ChangingCarriedObjectsPassesThroughWalking) {
    StateClass walkClass("HMOV", 0x8, &CHeroMainBehavior::s_ClassDesc);
    StateClass lightClass("HHML", 0x8, &CHeroMainBehavior::s_ClassDesc);
    StateClass heavyClass("HHMH", 0x8, &CHeroMainBehavior::s_ClassDesc);
    struct Noting : Main {
        void Begin(CBehavior* previous, int32_t& state, int32_t (&args)[2]) override {
            if (log) log->push_back(classDesc->code);
            Main::Begin(previous, state, args);
        }
        std::vector<uint32_t>* log = nullptr;
    } walk, light, heavy;
    std::vector<uint32_t> begun;
    walk.classDesc = &walkClass.desc;
    light.classDesc = &lightClass.desc;
    heavy.classDesc = &heavyClass.desc;
    walk.log = light.log = heavy.log = &begun;
    Owns({&walk, &light, &heavy});
    ASSERT_TRUE(hero_.SetBehaviorByCode(MakeClassCode("HHML"), 0));
    CEntity* barrel = Entity({0, 0, 2, 1});
    services_.objects.push_back({barrel, 9});  // kind 9 carries with "HHMH"
    services_.mode = 2;                        // an inventory object is carried only when of mode 2
    hero_.bestActionOffer.kind = 1;
    hero_.bestActionOffer.SetTarget(barrel);
    hero_.bestActionOffer.valid = 1;
    begun.clear();
    Input(PL_ACTION_ACTION_ENTER, kActionDown | kActionPressed);
    hero_.ProcessActions();
    Input(PL_ACTION_ACTION_ENTER, kActionReleased);
    hero_.ProcessActions();
    EXPECT_EQ(begun, (std::vector<uint32_t>{MakeClassCode("HMOV"), MakeClassCode("HHMH")}));
    EXPECT_EQ(hero_.runningBehavior, &heavy);
}

// A camera during the action that cuts puts the hero at the offer's position, facing its way; one that
// blends leaves him where he is. The descriptor's camera is activated either way.
TEST_F(HeroActionsTest, ACuttingActionCameraPlacesTheHeroAndABlendingOneDoesNot) {
    CCamera current, during;
    services_.current = &current;
    CHeroActionDescInfo descriptor;
    descriptor.cameraDuringAction = &during;
    CEntity* keypad = Entity({0, 0, 2, 1});
    for (const float transition : {1.0f, 0.0f}) {
        services_.transition = transition;
        hero_.worldMatrix = kMat44Identity;
        hero_.activeAction.Reset();
        hero_.activeAction.kind = 9;
        hero_.activeAction.valid = 1;
        hero_.activeAction.SetTarget(keypad);
        hero_.activeAction.SetDescriptor(keypad, &descriptor);
        hero_.activeAction.param0 = 3.0f;
        hero_.activeAction.playerPosition = {2, 0, 1, 1};
        hero_.activeAction.playerOrientation = {1, 0, 0, 0};
        CHeroBehaviorRequest request;
        hero_.MapActionToBehavior(request);
        EXPECT_EQ(request.sendActionMessages, 1);
        if (transition == 0.0f) {
            EXPECT_FLOAT_EQ(hero_.worldMatrix.r[3].x, 2.0f);
            EXPECT_FLOAT_EQ(hero_.worldMatrix.r[3].z, 1.0f);
            EXPECT_NEAR(hero_.worldMatrix.r[2].x, 1.0f, 1e-5f);
            EXPECT_FLOAT_EQ(hero_.activeAction.param0, 0.0f);
        } else {
            EXPECT_FLOAT_EQ(hero_.worldMatrix.r[3].x, 0.0f);
            EXPECT_FLOAT_EQ(hero_.worldMatrix.r[2].z, 1.0f);
            EXPECT_FLOAT_EQ(hero_.activeAction.param0, 3.0f);
        }
    }
    EXPECT_EQ(services_.activated, (std::vector<CCamera*>{&during, &during}));
    // A position whose w is not 1 and an orientation whose w is not 0 are not used.
    services_.transition = 0.0f;
    hero_.worldMatrix = kMat44Identity;
    hero_.activeAction.playerPosition = {2, 0, 1, 0};
    hero_.activeAction.playerOrientation = {1, 0, 0, 1};
    CHeroBehaviorRequest request;
    hero_.MapActionToBehavior(request);
    EXPECT_FLOAT_EQ(hero_.worldMatrix.r[3].x, 0.0f);
    EXPECT_FLOAT_EQ(hero_.worldMatrix.r[2].z, 1.0f);
    hero_.activeAction.Reset();
}

// An invalid vehicle action (kind 23) still goes to the vehicle behaviour after the "wrongact".
TEST_F(HeroActionsTest, AnInvalidSeatActionIsToldWrongAndStillHandedToTheVehicle) {
    StateClass mountClass("HVCL", 0x8, &CHeroMainBehavior::s_ClassDesc);
    Main mount;
    mount.classDesc = &mountClass.desc;
    Owns({&mount});
    ASSERT_TRUE(hero_.SetBehaviorByCode(MakeClassCode("HVCL"), 0));
    hero_.stateTimers[12] = 1.0f;
    CEntity* seat = Entity({0, 0, 1, 1});
    for (const int32_t kind : {23, 24}) {
        hero_.activeAction.Reset();
        hero_.activeAction.kind = kind;
        hero_.activeAction.valid = 0;
        hero_.activeAction.SetTarget(seat);
        CHeroBehaviorRequest request;
        hero_.MapActionToBehavior(request);
        EXPECT_EQ(request.behaviorCode, -1);
    }
    EXPECT_EQ(services_.wrong, (std::vector<CEntity*>{seat, seat}));
    EXPECT_EQ(services_.vehicleActions, (std::vector<std::pair<CEntity*, int32_t>>{{seat, 23}}));
    hero_.activeAction.Reset();
}

// The prompt of the best offer: the descriptor's own, else its object kind's, else its action kind's;
// none with flag bit 2, hidden without a descriptor.
TEST_F(HeroActionsTest, ThePromptComesFromTheDescriptorTheObjectKindOrTheActionKind) {
    StateClass walkClass("HMOV", 0x8, &CHeroMainBehavior::s_ClassDesc);
    Main walk;
    walk.classDesc = &walkClass.desc;
    Owns({&walk});
    ASSERT_TRUE(hero_.SetBehaviorByCode(MakeClassCode("HMOV"), 0));
    Input(PL_ACTION_ACTION_ENTER, 0);
    CEntity* bottle = Entity({0, 0, 1, 1});
    services_.objects.push_back({bottle, 17});  // object prompt 21
    CEntity* door = Entity({0, 0, 1, 1});
    CHeroActionDescInfo own, plain;
    own.promptId = 8;
    struct Case {
        int32_t kind;
        CEntity* target;
        CHeroActionDescInfo* descriptor;
        uint32_t flags;
        int32_t handlingKind;
        int32_t prompt;  // -1: hidden
    } cases[] = {
        {2, door, &own, 0, -1, 8},     {2, bottle, &plain, 0, -1, 21},
        {2, door, &plain, 0, -1, 14},  {27, door, &plain, 0, -1, 18},
        {1, door, &plain, 0, 9, 13},   {1, bottle, &plain, 0, -1, 21},
        {2, door, nullptr, 0, -1, -1}, {2, door, &plain, kActionNoPrompt, -1, -2},
        {2, door, &own, 0, -1, -1},  // in state 8 (below): hidden
    };
    for (const Case& c : cases) {
        hero_.stateTimers[8] = &c == &cases[8] ? 0.5f : -0.5f;
        services_.prompts.clear();
        services_.hides = 0;
        services_.handlingKind = c.handlingKind;
        hero_.bestActionOffer.Reset();
        hero_.bestActionOffer.kind = c.kind;
        hero_.bestActionOffer.valid = 1;
        hero_.bestActionOffer.flags = c.flags;
        hero_.bestActionOffer.handling = c.handlingKind >= 0 ? &services_ : nullptr;
        hero_.bestActionOffer.SetTarget(c.target);
        hero_.bestActionOffer.SetDescriptor(c.target, c.descriptor);
        hero_.ProcessActions();
        if (c.prompt >= 0) {
            EXPECT_EQ(services_.prompts, std::vector<int32_t>{c.prompt}) << c.kind;
        } else {
            EXPECT_TRUE(services_.prompts.empty()) << c.kind;
            EXPECT_EQ(services_.hides, c.prompt == -1 ? 1 : 0) << c.kind;
        }
    }
    hero_.pressedActionTarget.Reset();
}

// An action's cinematic is asked to play unless it plays or refuses a replay; its camera is the action
// camera, which the cinematic activates itself.
TEST_F(HeroActionsTest, AnActionsCinematicIsAskedToPlayOnceAndItsCameraIsNotActivatedHere) {
    CCinematic cinematic;
    CCamera shot, current;
    cinematic.cameras.push_back(&shot);
    services_.current = &current;
    services_.transition = 0.0f;
    struct Case {
        uint32_t props, state;
        bool requested;
    } cases[] = {
        {0, 0, true},
        {kCinPlayOnce, kCinHasBeenPlayed, false},
        {kCinPlayOnce, kCinHasBeenPlayed | kCinGuarded, true},
        {0, kCinHasBeenPlayed, true},
        {0, kCinPlaying, false},
    };
    for (const Case& c : cases) {
        cinematic.props.flags = c.props;
        cinematic.state = c.state;
        hero_.worldMatrix = kMat44Identity;
        hero_.activeAction.Reset();
        hero_.activeAction.kind = 9;
        hero_.activeAction.valid = 1;
        hero_.activeAction.cinematic = &cinematic;
        hero_.activeAction.playerPosition = {3, 0, 0, 1};
        CHeroBehaviorRequest request;
        hero_.MapActionToBehavior(request);
        EXPECT_EQ((cinematic.state & kCinStartRequested) != 0, c.requested) << c.props << " " << c.state;
        EXPECT_FLOAT_EQ(hero_.worldMatrix.r[3].x, 3.0f);  // its camera cuts: the hero is placed
    }
    EXPECT_TRUE(services_.activated.empty());
    hero_.activeAction.Reset();
}

// Kind 35 while carrying is the right hand's to act on; walking, the target is told.
TEST_F(HeroActionsTest, AHandActionWhileCarryingGoesToTheRightHand) {
    StateClass carryClass("HHML", 0x8, &CHeroMainBehavior::s_ClassDesc);
    StateClass handClass("HLHC", 0x1, &CHeroLayerBehavior::s_ClassDesc);
    Main carry;
    carry.classDesc = &carryClass.desc;
    Hand right;
    right.classDesc = &handClass.desc;
    Owns({&carry});
    ASSERT_TRUE(hero_.SetBehaviorByCode(MakeClassCode("HHML"), 0));
    hero_.SetLayerBehavior(1, &right, 0, nullptr);
    hero_.activeAction.Reset();
    hero_.activeAction.kind = 35;
    hero_.activeAction.valid = 1;
    CHeroBehaviorRequest request;
    hero_.MapActionToBehavior(request);
    EXPECT_EQ(services_.handActions, (std::vector<std::pair<CHeroLayerBehavior*, int32_t>>{{&right, 35}}));
    EXPECT_EQ(request.sendActionMessages, 0);
    hero_.runningBehavior = nullptr;
    CHeroBehaviorRequest walking;
    hero_.MapActionToBehavior(walking);
    EXPECT_EQ(walking.sendActionMessages, 1);
    EXPECT_EQ(services_.handActions.size(), 1u);
    hero_.SetLayerBehavior(1, nullptr, -1, nullptr);
    hero_.activeAction.Reset();
}

TEST(HeroActionTables, KindsMapToTheirBehavioursAndRequests) {
    struct Row {
        int32_t kind;
        const char* code;
        int32_t request;
    } rows[] = {{5, "HMOV", 7},  {7, "HMOV", 6},   {37, "HMOV", 21}, {40, "HMOV", 43},
                {41, "HMOV", 8}, {34, "HDIG", -1}, {36, "HDIG", -1}};
    float frameTime = 0.1f;
    bool paused = false;
    BindObjectHost(&frameTime, &paused, nullptr);
    ActionHeapBanks banks;
    VoskarEntity hero;
    hero.Load(nullptr, oxXMBNode::Empty());
    for (const Row& row : rows) {
        hero.activeAction.Reset();
        hero.activeAction.kind = row.kind;
        hero.activeAction.valid = 1;
        CHeroBehaviorRequest request;
        hero.MapActionToBehavior(request);
        EXPECT_EQ(request.behaviorCode, static_cast<int32_t>(MakeClassCode(row.code))) << row.kind;
        EXPECT_EQ(request.requestCode, row.request) << row.kind;
    }
    // A rope in the air or caught unpressed: "HRPE" with 10, messages sent.
    hero.activeAction.Reset();
    hero.activeAction.kind = 28;
    hero.activeAction.valid = 1;
    CHeroBehaviorRequest rope;
    hero.MapActionToBehavior(rope);
    EXPECT_EQ(rope.behaviorCode, static_cast<int32_t>(MakeClassCode("HRPE")));
    EXPECT_EQ(rope.requestCode, 10);
    EXPECT_EQ(rope.sendActionMessages, 1);
    // The carrying and hand behaviours by object kind, and the prompts of the kind and object tables.
    EXPECT_EQ(HeroCarryBehaviorForKind(36), static_cast<int32_t>(MakeClassCode("HHML")));
    EXPECT_EQ(HeroCarryBehaviorForKind(13), static_cast<int32_t>(MakeClassCode("HHMH")));
    EXPECT_EQ(HeroCarryBehaviorForKind(12), static_cast<int32_t>(MakeClassCode("HHMC")));
    EXPECT_EQ(HeroCarryBehaviorForKind(26), static_cast<int32_t>(MakeClassCode("HHMR")));
    EXPECT_EQ(HeroCarryBehaviorForKind(6), -1);
    EXPECT_EQ(HeroHandBehaviorForKind(17), static_cast<int32_t>(MakeClassCode("HLHG")));
    EXPECT_EQ(HeroHandBehaviorForKind(36), static_cast<int32_t>(MakeClassCode("HLHL")));
    EXPECT_EQ(HeroHandBehaviorForKind(4), -1);
    const std::pair<int32_t, const char*> hands[] = {{5, "HLHC"},  {7, "HLHG"},  {9, "HLHT"},  {11, "HLHH"},
                                                     {12, "HLHF"}, {13, "HLHK"}, {18, "HLHB"}, {19, "HLHS"},
                                                     {20, "HLHA"}, {26, "HLHR"}, {29, "HLHM"}, {30, "HLHJ"}};
    for (const auto& [kind, code] : hands)
        EXPECT_EQ(HeroHandBehaviorForKind(kind), static_cast<int32_t>(MakeClassCode(code))) << kind;
    for (const int32_t kind : {5, 7, 17, 18, 19, 20, 29, 30})
        EXPECT_EQ(HeroCarryBehaviorForKind(kind), static_cast<int32_t>(MakeClassCode("HHML"))) << kind;
    EXPECT_EQ(HeroCarryBehaviorForKind(9), static_cast<int32_t>(MakeClassCode("HHMH")));
    EXPECT_EQ(HeroCarryBehaviorForKind(11), static_cast<int32_t>(MakeClassCode("HHMC")));
    const int32_t prompts[kHeroActionKinds] = {2,  1,  14, 14, 14, 15, 14, 16, 14, 14, 14, 14, 14, 14,
                                               9,  12, 5,  14, 6,  14, 3,  14, 14, 4,  11, 7,  14, 18,
                                               20, 14, 14, 14, 14, 14, 14, 14, 14, 17, 14, 20, 14, 14};
    for (int32_t kind = 0; kind < kHeroActionKinds; ++kind) {
        EXPECT_EQ(HeroActionKindRow(kind).prompt, prompts[kind]) << kind;
        const int32_t input = kind == 28                 ? -1
                              : kind == 10 || kind == 11 ? PL_ACTION_LEFT
                                                         : PL_ACTION_ACTION_ENTER;
        EXPECT_EQ(HeroActionKindRow(kind).input, input) << kind;
        EXPECT_EQ(HeroActionKindRow(kind).flags, kind == 39 ? 1u : 0u) << kind;
    }
    EXPECT_EQ(HeroActionKindRow(28).input, -1);
    EXPECT_EQ(HeroActionKindRow(10).input, PL_ACTION_LEFT);
    EXPECT_EQ(HeroActionKindRow(39).flags, 1u);
    EXPECT_EQ(HeroActionKindRow(27).prompt, 18);
    EXPECT_EQ(HeroActionKindRow(6).prompt, 14);
    EXPECT_EQ(HeroActionKindRow(42).prompt, 0);
    EXPECT_EQ(ObjectKindRowOf(17).prompt, 21);
    EXPECT_EQ(ObjectKindRowOf(34).flags, 2u);
    EXPECT_EQ(ObjectKindRowOf(33).flags, 1u);
    EXPECT_EQ(ObjectKindRowOf(-1).flags, 1u);
    EXPECT_EQ(ObjectKindRowOf(26).flags, 0u);
    BindObjectHost(nullptr, nullptr, nullptr);
}

// The services' own ray through the physics world: a wall between the two points blocks it, a ray over
// the wall or short of it does not, and one of no length is never blocked.
TEST(HeroActionServices, TheRayIsBlockedByAWallBetweenItsPointsOnly) {
    ledge_test::LedgeScene scene;
    scene.Wall(2.0f, 0.5f);
    CHeroActionServices services;
    EXPECT_TRUE(services.RayBlocked({0, 1, -2, 1}, {0, 1, 2, 1}, nullptr, nullptr));
    EXPECT_TRUE(services.RayBlocked({0, 0.2f, -2, 1}, {0, 1.8f, 2, 1}, nullptr, nullptr));
    EXPECT_FALSE(services.RayBlocked({0, 3, -2, 1}, {0, 3, 2, 1}, nullptr, nullptr));
    EXPECT_FALSE(services.RayBlocked({0, 1, -2, 1}, {0, 1, 0.4f, 1}, nullptr, nullptr));
    EXPECT_FALSE(services.RayBlocked({0, 1, -2, 1}, {0, 1, -2, 1}, nullptr, nullptr));
}

}  // namespace
