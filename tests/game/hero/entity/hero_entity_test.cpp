/*
 * Tests the hero entity by loading it from small in-memory XMB images, then driving its slots,
 * timers, gauges and per-frame pass and checking the public fields. The path is JSON text to node
 * tree to image bytes to VoskarEntity::Load; after that a test calls methods directly or plants
 * behaviours, a controller or an animation player in the hero's fields. Test layers report back
 * through the globals g_journal and g_offered, which show the order of calls. The fixture supplies
 * a frame time of 0.25 s, the object banks and the storage that hero fields point into, so it has
 * to outlive the heroes. Objects planted in a hero are mostly locals declared after it and
 * therefore destroyed first, which is why tests null those fields before they return.
 */
#include "game/hero/entity/hero_entity.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/memory/memlib.h"
#include "engine/platform/xmb/xmb_node.h"
#include "game/characters/animation/animation_manager.h"
#include "game/characters/animation/player/anim_player.h"
#include "game/core/config/game_config.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/messages/message.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"
#include "game/physics/character/character_controller.h"
#include "tests/engine/anim/anm_builders.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

// Stands outside the anonymous namespace so that it names the function with external linkage;
// moved inside, it would declare a different function that has no definition.
int32_t HeroHoldPoseCode(int32_t type, int32_t subType);

namespace {

// Installs itself as the global object banks for as long as it lives, so arena requests are served
// from the heap. Blocks are released together in the destructor with plain free, which runs no
// destructors for objects built in them.
class HeroHeapBanks : public CObjectBanks {
  public:
    HeroHeapBanks() { SetObjectBanks(this); }
    ~HeroHeapBanks() override {
        // The global is cleared before the blocks go, so it never points at banks whose memory is
        // already released.
        SetObjectBanks(nullptr);
        for (void* b : blocks)
            std::free(b);
    }
    void* FindKindObject(const CResourceBank*, uint32_t, uint64_t) override { return nullptr; }
    // Hands out zeroed memory and remembers it for the destructor. With `full` set it returns
    // null, which is how a test imitates an exhausted arena.
    void* ArenaAlloc(CResourceBank*, size_t bytes) override {
        if (full) return nullptr;
        blocks.push_back(std::calloc(1, bytes));
        return blocks.back();
    }
    std::vector<void*> blocks;
    bool full = false;
};

// Wraps `children`, a comma-separated run of JSON objects, in a Hero node and turns it into image
// bytes. An empty string gives a node with no children. A failed step is reported with its error
// text but does not stop the function, so a malformed child shows up first as a failure here.
std::vector<uint8_t> HeroImage(const std::string& children) {
    JsonValue value;
    XmbTree tree;
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(
        ParseJson(R"({"name": "Hero", "type": "HeroItem", "children": [)" + children + "]}", &value, &error))
        << error;
    EXPECT_TRUE(XmbTreeFromJson(value, &tree, &error)) << error;
    EXPECT_TRUE(WriteXmbImage(tree, false, &image, &error)) << error;
    return image;
}

// The bone id as the content tool's bone lanes make it: byte i added into lane i mod 4 of the low word.
uint32_t LaneHash(const char* text) {
    // Each lane wraps modulo 256. For "WRIST_R", lane 0 is W+T = 0x57+0x54 = 0xAB, lane 1 is R+_ =
    // 0xB1, lane 2 is I+R = 0x9B and lane 3 is S = 0x53, giving 0x539BB1AB.
    uint8_t lanes[4] = {};
    for (size_t i = 0; text[i]; ++i)
        lanes[i % 4] = static_cast<uint8_t>(lanes[i % 4] + static_cast<uint8_t>(text[i]));
    // Only the top lane is widened first: a uint8_t promotes to int, and a lane of 0x80 or more
    // shifted by 24 would reach the sign bit.
    return lanes[0] | lanes[1] << 8 | lanes[2] << 16 | static_cast<uint32_t>(lanes[3]) << 24;
}

// Layer behaviours of two classes the slots are filled with, which note what is done to them.
struct Journal {
    std::vector<std::string> lines;
};
// Set in SetUp and null again after TearDown, so layers test it before writing.
Journal* g_journal = nullptr;

// A layer whose callbacks count or write down their calls. `tag` names it in the logs, and the
// public switches let a test decide how it behaves during a pass.
class TestLayer : public CHeroLayerBehavior {
  public:
    void Begin(CBehavior* previous, int32_t& state, int32_t (&)[2]) override {
        // Records whether there was a predecessor, not which one; the order of the lines and the
        // "end" entry tell that.
        if (g_journal) g_journal->lines.push_back(tag + " begin after " + (previous ? "one" : "none"));
        (void)state;
    }
    void End(CBehavior*) override {
        if (g_journal) g_journal->lines.push_back(tag + " end");
    }
    void Manage() override {
        ++manages;
        // Raises the mark from inside Manage, as a layer that wants to leave would. The hero acts
        // on it in the same ManageLayers call.
        if (removeOnManage) handFlags |= kRemoveMark;
    }
    void Update() override { ++updates; }
    std::string tag;
    int32_t manages = 0;
    int32_t updates = 0;
    bool removeOnManage = false;
    // Returned by TestLayerMsg::BehaviorThunk. 0 means the layer declines, and the message goes on
    // to the next slot.
    int32_t answer = 0;
};

// The class that Enable puts into slot 0. Its default state, 1, differs from the inventory class's
// 10, so a test can tell that a layer started in the state of its own class.
CBehaviorClassDesc g_aimClass = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HLTO"),
    .defaultStartState = 1,
    .parent = &CHeroLayerBehavior::s_ClassDesc,
};
// The class that Enable puts into slot 3.
CBehaviorClassDesc g_inventoryClass = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HLIN"),
    .defaultStartState = 10,
    .parent = &CHeroLayerBehavior::s_ClassDesc,
};

// A message meant for the hero's layer behaviours; each behaviour answers its own `answer`.
std::vector<std::string>* g_offered = nullptr;
class TestLayerMsg : public CMsg {
  public:
    static CMsgClassInfo s_ClassInfo;
    const CMsgClassInfo& GetClassInfo() const override { return s_ClassInfo; }
    int32_t Dispatch(CEntity*, CEntity*) override { return 0; }
    // 99 differs from every answer the tests give a layer, so it proves that the entity's own
    // handler was reached.
    static int32_t EntityThunk(CEntity&, CEntity*, CMsg&) { return 99; }
    // Receivers must be TestLayer objects, as the cast is unchecked. The tag is noted before the
    // answer is returned, so g_offered also lists layers that declined.
    static int32_t BehaviorThunk(CBehavior& receiver, CEntity*, CMsg&) {
        auto& layer = static_cast<TestLayer&>(receiver);
        if (g_offered) g_offered->push_back(layer.tag);
        return layer.answer;
    }
};
// Ties the message to the hero's class and to the layer base class, which is the parent of both
// layer classes above.
CMsgClassInfo TestLayerMsg::s_ClassInfo = {MakeClassCode("TLAY"), &VoskarEntity::s_ClassDesc,
                                           &CHeroLayerBehavior::s_ClassDesc, nullptr, nullptr};

// Owns what the heroes point into. A hero that is local to a test body is destroyed before
// TearDown runs, while the host and the banks are still in place.
class HeroTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The addresses of fixture members are handed over, so TearDown has to unbind them before
        // the fixture goes.
        BindObjectHost(&frameTime_, &paused_, nullptr);
        g_journal = &journal_;
    }
    void TearDown() override {
        g_journal = nullptr;
        BindObjectHost(nullptr, nullptr, nullptr);
        // The setting is global. Resetting it here rather than in the dump test keeps it from
        // leaking into later tests even when an ASSERT ends that test early.
        g_GameConfig.Physics.EnableDebugSerializeConstraintsSurfaces = false;
    }
    // The image is kept in images_ because the node is made over its bytes. A second Load may
    // reallocate images_, but the inner vectors are moved, so the bytes of earlier images stay at
    // their addresses.
    void Load(VoskarEntity& hero, const std::string& children = "") {
        images_.push_back(HeroImage(children));
        hero.Load(nullptr, oxXMBNode::InitFromBuffer(images_.back().data(), images_.back().size()));
    }
    // The fixture owns the layer; the returned pointer stays valid when layers_ grows, since only
    // the unique_ptrs move. The layer is in no slot yet.
    TestLayer* MakeLayer(CBehaviorClassDesc& desc, const char* tag) {
        layers_.push_back(std::make_unique<TestLayer>());
        TestLayer* layer = layers_.back().get();
        layer->classDesc = &desc;
        layer->tag = tag;
        return layer;
    }
    // Gives the hero the behaviours as his instanciated ones.
    void GiveBehaviors(VoskarEntity& hero, std::vector<CBehavior*> behaviors) {
        // The hero receives a pointer into slots_, not a copy, so the vector is sized before
        // data() is taken. A later call may move the array and would leave a hero set up earlier
        // with a stale pointer.
        slots_.resize(behaviors.size());
        for (size_t i = 0; i < behaviors.size(); ++i)
            slots_[i].object = behaviors[i];
        hero.instanciatedBehaviors.items = slots_.data();
        hero.instanciatedBehaviors.count = static_cast<uint32_t>(slots_.size());
    }
    // A quarter is exact in binary, so sums over several frames such as 0.25 + 0.25 = 0.5 carry no
    // rounding and can be compared at the very limit.
    float frameTime_ = 0.25f;
    bool paused_ = false;
    HeroHeapBanks banks_;
    Journal journal_;
    std::vector<std::vector<uint8_t>> images_;
    std::vector<std::unique_ptr<TestLayer>> layers_;
    std::vector<TIdSlot<CBehavior>> slots_;
};

TEST_F(HeroTest, IsACharacterOfTheActorManagerThatManagesItsLayers) {
    EXPECT_EQ(VoskarEntity::s_ClassDesc.code, MakeClassCode("AHRO"));
    EXPECT_EQ(VoskarEntity::s_ClassDesc.parent, &CCharacter::s_ClassDesc);
    EXPECT_EQ(VoskarEntity::s_ClassDesc.manager, &g_ActorManager);
    EXPECT_EQ(VoskarEntity::s_ClassDesc.kindMask & 0x10u, 0x10u);
    EXPECT_EQ(VoskarEntity::s_ClassDesc.layerCount, 6u);
    EXPECT_EQ(VoskarEntity::s_ClassDesc.classOptions, 3u);
    // Registering twice is deliberate: the lookups below have to work after a repeated
    // registration too.
    RegisterHeroClasses();
    RegisterHeroClasses();
    BuildEntityClassRegistry();
    BuildBehaviorClassRegistry();
    // The lookup yields a pointer to the registry's entry, hence the second dereference. It is
    // null for an unknown code, so the ASSERT has to come before the entry is read.
    CEntityClassDesc** entity = FindEntityClass(MakeClassCode("AHRO"));
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(*entity, &VoskarEntity::s_ClassDesc);
    EXPECT_TRUE((*entity)->IsKindOf(MakeClassCode("ACHR")));
    // His registration brings his base classes along: a bank may name the character class itself.
    EXPECT_NE(FindEntityClass(MakeClassCode("ACHR")), nullptr);
    EXPECT_NE(FindBehaviorClass(MakeClassCode("_CHR")), nullptr);
    ASSERT_NE(FindBehaviorClass(MakeClassCode("_HML")), nullptr);
    EXPECT_TRUE((*FindBehaviorClass(MakeClassCode("_HLA")))->IsKindOf(MakeClassCode("_CHR")));
    // The layer base enters state 1 by default; the other two bases are abstract.
    EXPECT_EQ(CHeroLayerBehavior::s_ClassDesc.defaultStartState, 1);
    EXPECT_EQ(CHeroMainBehavior::s_ClassDesc.defaultStartState, -1);
    // The registries are global; freeing them keeps the classes from carrying over into other
    // tests.
    FreeClassRegistries();
}

TEST_F(HeroTest, AnEmptyNodeGivesTheDefaults) {
    VoskarEntity hero;
    Load(hero);
    // Compares against the key table itself, so a wrong name in the table would pass here. The two
    // literal names after the loop pin the table down at two places.
    for (int32_t i = 0; i < kHeroBoneCount; ++i)
        EXPECT_EQ(hero.setup.bones[i], LaneHash(kHeroBoneKeys[i].defaultBone)) << kHeroBoneKeys[i].key;
    EXPECT_EQ(hero.setup.bones[kHeroBoneHandLeft], LaneHash("LINK_hand_L"));
    EXPECT_EQ(hero.setup.bones[kHeroBoneIndex3Left], LaneHash("INDEX_3_L"));
    // -1 marks a maximum as not given; with it the gauges stand still, as the gauge test shows.
    EXPECT_FLOAT_EQ(hero.attackLevelMaximum, -1.0f);
    EXPECT_FLOAT_EQ(hero.guardStaminaMaximum, -1.0f);
    EXPECT_FLOAT_EQ(hero.attackLevelDecreaseSpeed, -1.0f);
    EXPECT_FLOAT_EQ(hero.maxLockTime, 5.0f);
    EXPECT_FLOAT_EQ(hero.maxLockTimeNoVisibility, 1.0f);
    EXPECT_FLOAT_EQ(hero.maxLockTimeAfterCollision, 1.0f);
    EXPECT_FLOAT_EQ(hero.maxExtraCameraTime, 1.0f);
    EXPECT_EQ(hero.nbMotolovToMake, 50);
    EXPECT_EQ(hero.nbBleedingWoundsToStop, 5);
    EXPECT_EQ(hero.nbRatzToKick, 10);
    // Rates worked out at load from EffortMax and a duration, not values read as such. A gain half
    // as large as the loss means that the default time to reach the maximum is twice the time to
    // reset.
    EXPECT_FLOAT_EQ(hero.setup.effortGainPerSecond, 2.5f);
    EXPECT_FLOAT_EQ(hero.setup.effortLossPerSecond, 5.0f);
    EXPECT_FLOAT_EQ(hero.hitPeakA, -1.0f);
    EXPECT_FLOAT_EQ(hero.hitPeakB, -1.0f);
    for (uint64_t id : hero.videoSetupIds)
        EXPECT_EQ(id, 0u);
    ASSERT_NE(hero.heldObjects, nullptr);
    EXPECT_EQ(hero.heldObjects->owner, &hero);
    EXPECT_EQ(hero.heldObjects->rememberedCodes[3], -1);
    ASSERT_NE(hero.controlInput, nullptr);
    // Load has to make the hero's own kind of input, not merely some object of the base type.
    EXPECT_NE(dynamic_cast<CHeroControlInput*>(hero.controlInput), nullptr);
    EXPECT_TRUE(hero.RecordsHitDetails());
}

TEST_F(HeroTest, KeysReplaceTheDefaults) {
    VoskarEntity hero;
    Load(hero, R"({"name": "BoneWristLeft", "type": "STRING", "value": "MY_WRIST"},
                  {"name": "EffortMax", "type": "FLOAT", "value": 20.0},
                  {"name": "EffortDurationToMax", "type": "FLOAT", "value": 5.0},
                  {"name": "EffortDurationToReset", "type": "FLOAT", "value": 0.0},
                  {"name": "Guard_Stamina_Maximum", "type": "FLOAT", "value": 8.0},
                  {"name": "NbRatzToKick", "type": "SINT32", "value": 3},
                  {"name": "MaxLockTime", "type": "FLOAT", "value": 2.5},
                  {"name": "ProjectedVideoSetup", "type": "UINT64", "value": "0x11"},
                  {"name": "ExtendedProjectedVideoSetup", "type": "UINT64", "value": "0x22"},
                  {"name": "LockTargetChangeVideoSetup", "type": "UINT64", "value": "0x33"})");
    // The three keys fill the array in a fixed order: projected, extended, then lock target
    // change.
    EXPECT_EQ(hero.videoSetupIds[0], 0x11u);
    EXPECT_EQ(hero.videoSetupIds[1], 0x22u);
    EXPECT_EQ(hero.videoSetupIds[2], 0x33u);
    EXPECT_EQ(hero.setup.bones[kHeroBoneWristLeft], LaneHash("MY_WRIST"));
    // This key is not in the image, so its default stays next to the replaced left wrist.
    EXPECT_EQ(hero.setup.bones[kHeroBoneWristRight], LaneHash("WRIST_R"));
    // EffortMax 20 over EffortDurationToMax 5 gives 4 per second.
    EXPECT_FLOAT_EQ(hero.setup.effortGainPerSecond, 4.0f);
    // A duration of 0 gives no loss rate rather than an infinite one.
    EXPECT_FLOAT_EQ(hero.setup.effortLossPerSecond, 0.0f);
    EXPECT_FLOAT_EQ(hero.guardStaminaMaximum, 8.0f);
    EXPECT_EQ(hero.nbRatzToKick, 3);
    EXPECT_FLOAT_EQ(hero.maxLockTime, 2.5f);
}

TEST_F(HeroTest, TheFirstHeroLoadedIsGHero) {
    // Holds only if heroes of earlier tests cleared the globals when they were destroyed.
    EXPECT_EQ(HeroEntity(), nullptr);
    {
        // The inner scope ends the first hero's life before the last two checks, which look at
        // what its destructor leaves in the globals.
        VoskarEntity first;
        Load(first);
        auto second = std::make_unique<VoskarEntity>();
        Load(*second);
        EXPECT_EQ(HeroEntity(), &first);
        EXPECT_EQ(g_HeroRef.value, &first);
        EXPECT_NE(second->heldObjects, nullptr);
        // Destroying a hero that is not the registered one must leave both globals alone; a
        // destructor that cleared them unconditionally would fail here.
        second.reset();
        EXPECT_EQ(HeroEntity(), &first);
        EXPECT_EQ(g_HeroRef.value, &first);
    }
    EXPECT_EQ(g_Hero, nullptr);
    EXPECT_EQ(g_HeroRef.value, nullptr);
}

TEST_F(HeroTest, AFullArenaIsLoggedAndLeavesTheSubObjectsOut) {
    // Set before Load, because that is where the sub-objects are allocated.
    banks_.full = true;
    VoskarEntity hero;
    Load(hero);
    EXPECT_EQ(hero.heldObjects, nullptr);
    EXPECT_EQ(hero.constraintSurfaces, nullptr);
    EXPECT_EQ(hero.controlInput, nullptr);
    // Init and Enable have to run with all three sub-object pointers null. With no behaviours
    // given either, slot 0 stays empty.
    hero.Init();
    hero.Enable();
    EXPECT_EQ(hero.GetLayerBehavior(0), nullptr);
}

// The running behaviour's classes the conditions name, with a state table whose state 0 has the flags.
struct FlagClass {
    CActorBehaviorStateRecord states[2];
    CBehaviorClassDesc desc;
    // desc.stateTable points at this object's own `states`, so a FlagClass must not be copied or
    // moved and has to outlive the use of behaviours that name it. State 1 has no flags.
    FlagClass(const char* code, uint64_t flags, CBehaviorClassDesc* parent) {
        states[0] = {};
        states[0].flags = flags;
        states[1] = {};
        desc.stateRecordSize = sizeof(CActorBehaviorStateRecord);
        desc.code = MakeClassCode(code);
        desc.defaultStartState = 0;
        desc.parent = parent;
        desc.stateCount = 2;
        desc.stateTable = states;
    }
};

// Adds nothing to its base. The tests set its class descriptor, state and time by hand instead of
// starting it through the hero.
class TestMain : public CHeroMainBehavior {};

TEST_F(HeroTest, TheLinksTheSkeletonLacksBecomeZero) {
    VoskarEntity hero;
    Load(hero);
    oxAnmTransform bind = {};
    // A chain of three bones, each the child of the one before. Only their ids matter to the
    // lookup, so they share a zeroed transform.
    const zorva::test::AlignedBlock skeleton =
        zorva::test::MakeSkeleton({{-1, HeroBoneId("PELVIS"), bind},
                                   {0, HeroBoneId("WRIST_R"), bind},
                                   {1, HeroBoneId("LINK_hand_R"), bind}});
    // Works in place on setup.bones: an id the skeleton has is kept and any other becomes 0.
    // WRIST_R is present and stays, WRIST_L is absent and is lost.
    hero.ResolveBoneLinks(skeleton.data());
    EXPECT_EQ(hero.setup.bones[kHeroBonePelvis], LaneHash("PELVIS"));
    EXPECT_EQ(hero.setup.bones[kHeroBoneWristRight], LaneHash("WRIST_R"));
    EXPECT_EQ(hero.setup.bones[kHeroBoneHandRight], LaneHash("LINK_hand_R"));
    EXPECT_EQ(hero.setup.bones[kHeroBoneWristLeft], 0u);
    EXPECT_EQ(hero.setup.bones[kHeroBoneHead], 0u);
    // A null skeleton counts as one without bones, so even the pelvis link found a moment ago goes
    // to 0.
    hero.ResolveBoneLinks(nullptr);
    EXPECT_EQ(hero.setup.bones[kHeroBonePelvis], 0u);
}

// Hero state 55 holds while his fight lock locks: armed, with a current target.
TEST_F(HeroTest, StateFiftyFiveIsTheFightLockLocking) {
    VoskarEntity hero;
    Load(hero);
    CFightLockEntry target;
    // Covers the four combinations of armed and target; only armed with a target makes the state
    // hold.
    for (const bool armed : {true, false}) {
        hero.fightLock.Armed = armed;
        hero.fightLock.Current = &target;
        EXPECT_EQ(hero.EvaluateState(55), armed);
        // Also leaves the hero without a pointer to `target`, which is destroyed before him.
        hero.fightLock.Current = nullptr;
        EXPECT_FALSE(hero.EvaluateState(55));
    }
}

TEST_F(HeroTest, ATimerCountsFromItsFirstFrameAndIsClearedToNeither) {
    VoskarEntity hero;
    Load(hero);
    // The code HMOV makes state 7 hold while this behaviour runs.
    FlagClass move("HMOV", 0x800, &CHeroMainBehavior::s_ClassDesc);
    TestMain walking;
    walking.classDesc = &move.desc;
    walking.state = 0;
    hero.UpdateStateTimers();
    // The sign tells the side: a positive timer is the time the state has held, a negative one the
    // time it has not. One frame without a behaviour gives -0.25.
    EXPECT_FLOAT_EQ(hero.stateTimers[7], -0.25f);
    hero.runningBehavior = &walking;
    hero.UpdateStateTimers();
    // The time it was false is dropped: t is the frame time at once.
    EXPECT_FLOAT_EQ(hero.stateTimers[7], 0.25f);
    EXPECT_FLOAT_EQ(hero.stateTimers[1], 0.25f);
    // Active is a strict comparison: the timer stands at 0.25, which is past 0 but not past 0.25.
    EXPECT_TRUE(hero.IsStateActiveFor(7, 0.0f));
    EXPECT_FALSE(hero.IsStateActiveFor(7, 0.25f));
    EXPECT_FALSE(hero.IsStateInactiveFor(7, 0.0f));
    // Inactive takes the exact time as enough: the timer is -0.5 and 0.5 passes, while 0.6 does
    // not. The active question and the situation methods are strict, so the two families are not
    // interchangeable at the limit.
    EXPECT_TRUE(hero.IsStateInactiveFor(2, 0.5f));  // false for two frames
    EXPECT_FALSE(hero.IsStateInactiveFor(2, 0.6f));
    // A state outside 0..59 is never active and always inactive.
    EXPECT_FALSE(hero.IsStateActiveFor(60, 0.0f));
    EXPECT_TRUE(hero.IsStateInactiveFor(60, 0.0f));
    EXPECT_FALSE(hero.IsStateActiveFor(-1, -5.0f));
    EXPECT_TRUE(hero.IsStateInactiveFor(-1, 5.0f));
    // A timer of 0 is neither active nor inactive for a time above 0, so state 7 answers false to
    // both questions below although its behaviour still runs.
    EXPECT_EQ(hero.ClearStateTimers(), 0);
    EXPECT_FALSE(hero.IsStateActiveFor(7, 0.0f));
    EXPECT_FALSE(hero.IsStateInactiveFor(7, 0.1f));
    // `walking` was declared after the hero and dies first, so the hero must not keep the pointer.
    hero.runningBehavior = nullptr;
}

// The hit reactions' situations are his state timers, strictly past the time asked for.
TEST_F(HeroTest, SituationsAreHisStateTimersStrictlyPastTheTime) {
    VoskarEntity hero;
    Load(hero);
    // `on` and `off` are the expected answers for one timer value. They can both be false, at 0 or
    // at the exact limit, but never both true.
    struct Case {
        int32_t id;
        float timer;
        float minTime;
        bool on;
        bool off;
    };
    const Case cases[] = {
        {3, 0.0f, 0.0f, false, false},                                  // just cleared: neither
        {3, 0.1f, 0.0f, true, false},   {3, 0.5f, 0.5f, false, false},  // equal is not past
        {3, 0.6f, 0.5f, true, false},   {5, -0.1f, 0.0f, false, true},   {5, -0.5f, 0.5f, false, false},
        {5, -0.7f, 0.5f, false, true},  {59, 1.0f, 0.0f, true, false},   {60, 1.0f, 0.0f, false, false},
        {-1, 1.0f, 0.0f, false, false}, {70, -1.0f, 0.0f, false, false},
    };
    for (const Case& c : cases) {
        // Clearing for each case keeps the previous row's timer from answering for this one.
        hero.ClearStateTimers();
        // Ids outside the array are not written, so those rows test the range check of the methods
        // themselves. 59 is the last valid id and 60 the first refused.
        if (c.id >= 0 && c.id < VoskarEntity::kStateCount) hero.stateTimers[c.id] = c.timer;
        EXPECT_EQ(hero.IsSituationOn(c.id, c.minTime), c.on) << c.id << " " << c.timer << " " << c.minTime;
        EXPECT_EQ(hero.IsSituationOff(c.id, c.minTime), c.off) << c.id << " " << c.timer << " " << c.minTime;
    }
    // Thrown (his projection, state 25, has held a moment), a hit of any kind is taken as kind 4.
    CMsgEntHit hit(3, 5, 0, 10.0f);
    hero.ClearStateTimers();
    EXPECT_EQ(hero.GetHitReactionKind(hit), 5);
    // A small positive timer is enough, since the situation is asked with no minimum time. Kind 5
    // then turns into 4.
    hero.stateTimers[25] = 0.05f;
    EXPECT_EQ(hero.GetHitReactionKind(hit), 4);
    hit.damage.hitType = 0;
    EXPECT_EQ(hero.GetHitReactionKind(hit), 0);  // a hit of kind 0 stays without a reaction
}

TEST_F(HeroTest, ConditionsFollowTheRunningBehaviourAndTheSlots) {
    VoskarEntity hero;
    Load(hero);
    FlagClass vehicle("HVCL", 0, &CHeroBehavior::s_ClassDesc);
    // The derived class tells two kinds of condition apart: state 12 accepts any class descended
    // from HVCL, while state 7 wants the exact code.
    FlagClass car("HVCA", 0x8000, &vehicle.desc);  // of kind HVCL, not of code HVCL
    FlagClass lighter("HLLU", 0x4000, &CHeroLayerBehavior::s_ClassDesc);
    TestMain driving;
    driving.classDesc = &car.desc;
    driving.state = 0;
    TestLayer hand;
    hand.classDesc = &lighter.desc;
    hand.state = 0;
    // `running` and `inSlot` say which of the two behaviours is present for the row: `driving` as
    // the running one, `hand` in slot 1, the right hand.
    struct Case {
        int32_t k;
        bool running, inSlot, expected;
    } cases[] = {
        {12, true, false, true},                               // kind HVCL
        {7, true, false, false},                               // code HMOV
        {8, true, false, true},                                // flag 0x8000
        {14, false, false, true},                              // no controller: no support
        {13, false, false, false}, {15, true, false, false},   // no controller: no speed
        {22, true, true, false},                               // never
        {21, true, false, false},  {34, false, true, true},    // the right hand's state has flag 0x4000
        {34, false, false, false}, {12, false, false, false},  // no running behaviour
        {30, true, false, false},                              // no player: no "$Context"
    };
    for (const Case& c : cases) {
        // The fields are set directly, without SetLayerBehavior, so no Begin or End runs and each
        // row depends only on what is planted here.
        hero.runningBehavior = c.running ? &driving : nullptr;
        hero.layerBehaviors[1] = c.inSlot ? &hand : nullptr;
        EXPECT_EQ(hero.EvaluateState(c.k), c.expected) << "state " << c.k;
    }
    TestMain plain;
    plain.classDesc = &CHeroMainBehavior::s_ClassDesc;
    hero.runningBehavior = &plain;
    EXPECT_FALSE(hero.EvaluateState(38));  // not digging
    // State 3: flag 0x4000 counts during the first second of the state only.
    FlagClass starting("HSTA", 0x4000, &CHeroMainBehavior::s_ClassDesc);
    TestMain start;
    start.classDesc = &starting.desc;
    start.state = 0;
    hero.runningBehavior = &start;
    // The limit is exclusive: at 0.99 s state 3 still holds, at exactly 1.0 s it has ended and
    // state 4 holds.
    start.stateTime = 0.99f;
    EXPECT_TRUE(hero.EvaluateState(3));
    start.stateTime = 1.0f;
    EXPECT_FALSE(hero.EvaluateState(3));
    EXPECT_TRUE(hero.EvaluateState(4));
    // State 51: the left hand's lighter in states 10 to 12.
    TestLayer lighting;
    lighting.classDesc = &lighter.desc;
    // 9 and 13 lie just outside the range, 10 and 12 are its ends.
    for (const auto& c :
         {std::pair{9, false}, std::pair{10, true}, std::pair{12, true}, std::pair{13, false}}) {
        lighting.state = c.first;
        hero.layerBehaviors[2] = &lighting;
        EXPECT_EQ(hero.EvaluateState(51), c.second) << c.first;
        hero.layerBehaviors[2] = nullptr;
        // The same layer in slot 3 does not count, whatever its state: the condition looks at the
        // left hand's slot, not at the class alone.
        hero.layerBehaviors[3] = &lighting;
        EXPECT_FALSE(hero.EvaluateState(51)) << c.first;
        hero.layerBehaviors[3] = nullptr;
    }
    // State 24 depends on the running behaviour's own state number: with this class it holds in 2
    // and not in 3.
    driving.state = 2;
    hero.runningBehavior = &driving;
    EXPECT_TRUE(hero.EvaluateState(24));
    driving.state = 3;
    EXPECT_FALSE(hero.EvaluateState(24));
    EXPECT_FALSE(hero.IsInCheatFlyBehaviour());
    FlagClass fly("HCHE", 0, &CHeroMainBehavior::s_ClassDesc);
    FlagClass under("HCHX", 0, &fly.desc);  // of kind HCHE, not of code HCHE
    TestMain flying;
    flying.classDesc = &fly.desc;
    hero.runningBehavior = &flying;
    EXPECT_TRUE(hero.IsInCheatFlyBehaviour());
    flying.classDesc = &under.desc;
    EXPECT_FALSE(hero.IsInCheatFlyBehaviour());
    hero.runningBehavior = nullptr;
    hero.layerBehaviors[1] = nullptr;
    // A pending request counts for state 8 only while a behaviour runs.
    hero.pendingBehaviorRequest.behaviorCode = static_cast<int32_t>(MakeClassCode("HMOV"));
    EXPECT_FALSE(hero.EvaluateState(8));
    TestMain idle;
    idle.classDesc = &CHeroMainBehavior::s_ClassDesc;
    hero.runningBehavior = &idle;
    EXPECT_TRUE(hero.EvaluateState(8));
    hero.runningBehavior = nullptr;
}

TEST_F(HeroTest, EnableFillsTheAimAndInventorySlotsAndResetEmptiesThemFirst) {
    VoskarEntity hero;
    Load(hero, R"({"name": "Pos", "type": "FLOAT", "array": true, "values": [1.0, 2.5, 3.0, 1.0]})");
    TestLayer* aim = MakeLayer(g_aimClass, "aim");
    TestLayer* inventory = MakeLayer(g_inventoryClass, "inventory");
    // Junk values planted before Init, so that the checks after it prove a reset and not merely
    // untouched defaults.
    hero.stateTimers[3] = 5.0f;
    hero.eyeOffset = {1, 1, 1, 0};
    hero.Init();
    EXPECT_EQ(hero.stateTimers[3], 0.0f);  // the run-time reset
    // Given after Init, which resolves the loaded ids.
    GiveBehaviors(hero, {inventory, aim});
    EXPECT_EQ(hero.GetLayerBehavior(0), nullptr);
    EXPECT_FLOAT_EQ(hero.eyeOffset.y, 1.65f);
    EXPECT_FLOAT_EQ(hero.eyeOffset.w, 1.0f);
    // No skeleton: every bone link resolves to 0.
    EXPECT_EQ(hero.setup.bones[kHeroBoneWristLeft], 0u);
    EXPECT_FLOAT_EQ(hero.setup.angularHorizontal.maximum, 120.0f * 0.0174533f);
    EXPECT_EQ(hero.setup.angularHorizontal.modes[0], 3);
    EXPECT_EQ(hero.setup.angularHorizontal.modes[1], 4);
    EXPECT_EQ(hero.setup.angularVertical.modes[0], 2);
    EXPECT_EQ(hero.setup.angularVertical.modes[1], 1);
    EXPECT_NEAR(hero.setup.angularVertical.quickMovementMaxAngle, 0.0f, 1e-4f);  // cos 90 degrees
    // Fills slots 0 and 3 by class. The height 2.5 checked below is the y of the loaded Pos, taken
    // as the ground reference.
    hero.Enable();
    EXPECT_EQ(hero.GetLayerBehavior(0), aim);
    EXPECT_EQ(hero.GetLayerBehavior(3), inventory);
    EXPECT_EQ(hero.GetLayerBehavior(4), nullptr);
    EXPECT_EQ(aim->layerSlot, 0);
    EXPECT_EQ(inventory->layerSlot, 3);
    EXPECT_EQ(aim->state, 1);         // the class's default state
    EXPECT_EQ(inventory->state, 10);  // likewise
    EXPECT_FLOAT_EQ(hero.groundReference, 2.5f);
    EXPECT_TRUE(hero.heroFlags & kHeroGroundReference);
    journal_.lines.clear();
    // Empties the slots: each occupant gets its End, slot 0 before slot 3, and loses its slot and
    // state (both -1). The previous-layer array still remembers who was there.
    hero.ResetRuntime();
    EXPECT_EQ(hero.GetLayerBehavior(0), nullptr);
    EXPECT_EQ(hero.previousLayerBehaviors[0], aim);
    EXPECT_EQ(aim->layerSlot, -1);
    EXPECT_EQ(aim->state, -1);
    EXPECT_EQ(journal_.lines, (std::vector<std::string>{"aim end", "inventory end"}));
    // Empties and then fills again. Begin is told of no predecessor because the slot is already
    // empty by then; the remembered previous layer is not passed on.
    hero.Reset();
    EXPECT_EQ(hero.GetLayerBehavior(0), aim);
    EXPECT_EQ(journal_.lines.back(), "inventory begin after none");
    // Non-zero values, so that the clearing by Term can be seen.
    hero.setup.curveTestIds[0] = 0x1234;
    hero.setup.bones[kHeroBoneHead] = 7;
    hero.Term();
    // Term clears the setup block.
    EXPECT_EQ(hero.setup.curveTestIds[0], 0u);
    EXPECT_EQ(hero.setup.bones[kHeroBoneHead], 0u);
    // Term leaves the constraint surfaces in place; it is ClearRuntime that drops them.
    ASSERT_NE(hero.constraintSurfaces, nullptr);
    hero.ClearRuntime();
    EXPECT_EQ(hero.constraintSurfaces, nullptr);
}

TEST_F(HeroTest, SlotOperationsRefuseBadSlotsAndKeepTheOccupant) {
    VoskarEntity hero;
    Load(hero);
    TestLayer* right = MakeLayer(g_aimClass, "right");
    TestLayer* other = MakeLayer(g_aimClass, "other");
    // Valid slots are 0 to 3; a refused call returns false before it touches the layer.
    EXPECT_FALSE(hero.SetLayerBehavior(4, right, -1, nullptr));
    EXPECT_FALSE(hero.SetLayerBehavior(-1, right, -1, nullptr));
    // The third argument is the state to start in. 3 is taken as given, whereas -1 asks for the
    // class's default.
    EXPECT_TRUE(hero.SetLayerBehavior(1, right, 3, nullptr));
    EXPECT_EQ(right->state, 3);
    // Entries 1 and 2 both lead to the right-hand layer here, and entries 0 and 3 have no hand at
    // all.
    EXPECT_EQ(hero.GetHandLayerForEntry(1), right);
    EXPECT_EQ(hero.GetHandLayerForEntry(2), right);
    EXPECT_EQ(hero.GetHandLayerForEntry(0), nullptr);
    EXPECT_EQ(hero.GetHandLayerForEntry(3), nullptr);
    // The same occupant again: a new state, its remove mark cleared, no new Begin.
    right->handFlags = CHeroLayerBehavior::kRemoveMark;
    journal_.lines.clear();
    // The mark is cleared because asking for the layer again overrides its wish to leave; with the
    // mark still up, the next ManageLayers would throw it out.
    EXPECT_TRUE(hero.SetLayerBehavior(1, right, 5, nullptr));
    EXPECT_EQ(right->state, 5);
    EXPECT_EQ(right->handFlags, 0u);
    EXPECT_TRUE(journal_.lines.empty());
    // Replacing: the old one ends and is handed to the new one's Begin.
    EXPECT_TRUE(hero.SetLayerBehavior(1, other, -1, nullptr));
    EXPECT_EQ(journal_.lines, (std::vector<std::string>{"right end", "other begin after one"}));
    EXPECT_EQ(hero.previousLayerBehaviors[1], right);
    EXPECT_EQ(right->layerSlot, -1);
    // No component of the class: nothing changes.
    EXPECT_FALSE(hero.SetLayerBehaviorByClass(1, static_cast<int32_t>(MakeClassCode("HLIN")), -1, nullptr));
    EXPECT_EQ(hero.GetLayerBehavior(1), other);
    // A class code of -1 is the request to empty the slot, unlike a code that is merely not found.
    EXPECT_TRUE(hero.SetLayerBehaviorByClass(1, -1, -1, nullptr));
    EXPECT_EQ(hero.GetLayerBehavior(1), nullptr);
    EXPECT_EQ(hero.GetMainBehavior(), nullptr);
}

TEST_F(HeroTest, ALayerThatAsksToGoIsOutBeforeTheNextUpdate) {
    VoskarEntity hero;
    Load(hero);
    TestLayer* aim = MakeLayer(g_aimClass, "aim");
    TestLayer* left = MakeLayer(g_aimClass, "left");
    hero.SetLayerBehavior(0, aim, -1, nullptr);
    hero.SetLayerBehavior(2, left, -1, nullptr);
    // The mark goes up inside ManageLayers, and the slot is already empty when that call returns.
    // The layer was managed once and is never updated, while the aim layer gets both calls.
    left->removeOnManage = true;
    hero.ManageLayers();
    EXPECT_EQ(aim->manages, 1);
    EXPECT_EQ(left->manages, 1);
    EXPECT_EQ(hero.GetLayerBehavior(2), nullptr);
    EXPECT_EQ(left->handFlags & CHeroLayerBehavior::kRemoveMark, 0u);
    hero.UpdateLayers();
    EXPECT_EQ(aim->updates, 1);
    EXPECT_EQ(left->updates, 0);
}

TEST_F(HeroTest, MessagesGoToSlotsThreeToZeroAndTheFirstAnswerWins) {
    VoskarEntity hero;
    Load(hero);
    hero.classDesc = &VoskarEntity::s_ClassDesc;
    // Each tag is the number of the slot the layer goes into, so the log reads as the order in
    // which slots were asked.
    TestLayer* layers[4] = {MakeLayer(g_aimClass, "0"), MakeLayer(g_aimClass, "1"),
                            MakeLayer(g_aimClass, "2"), MakeLayer(g_inventoryClass, "3")};
    for (int32_t i = 0; i < 4; ++i)
        hero.SetLayerBehavior(i, layers[i], -1, nullptr);
    std::vector<std::string> offered;
    g_offered = &offered;
    TestLayerMsg message;
    // Slots 3 and 2 answer 0 and pass the message on; slot 1 answers 7 and ends the search, so
    // slot 0 and its 8 are never reached.
    layers[1]->answer = 7;
    layers[0]->answer = 8;
    EXPECT_EQ(hero.HandleMessage(nullptr, message, &TestLayerMsg::EntityThunk, &TestLayerMsg::BehaviorThunk),
              7);
    EXPECT_EQ(offered, (std::vector<std::string>{"3", "2", "1"}));
    // Nobody answers: the entity's own handler does.
    layers[1]->answer = layers[0]->answer = 0;
    offered.clear();
    EXPECT_EQ(hero.HandleMessage(nullptr, message, &TestLayerMsg::EntityThunk, &TestLayerMsg::BehaviorThunk),
              99);
    EXPECT_EQ(offered, (std::vector<std::string>{"3", "2", "1", "0"}));
    g_offered = nullptr;
    // The descriptor is taken away again before the hero is destroyed, as the hero had none when
    // the test began.
    hero.classDesc = nullptr;
}

TEST_F(HeroTest, AHandUsesItsObjectInHandStatesOneAndTwo) {
    VoskarEntity hero;
    Load(hero);
    // Placed straight into the slots, so there is no Begin. They die before the hero, so the last
    // line takes them out again.
    TestLayer right, left;
    EXPECT_FALSE(hero.IsUsingHandObject(nullptr));
    hero.layerBehaviors[2] = &left;
    // Hand states 1 and 2 count as using; 0 and 3 show that both ends of that range are closed
    // off.
    for (const auto& c : {std::pair{0, false}, std::pair{1, true}, std::pair{2, true}, std::pair{3, false}}) {
        left.handState = c.first;
        EXPECT_EQ(hero.IsUsingHandObject(nullptr), c.second) << c.first;
    }
    // The right hand, when there is one, is the one asked.
    left.handState = 1;
    right.handState = 3;
    // A right hand in state 3 gives false even though the left one is in state 1: the left hand is
    // asked only when slot 1 is empty.
    hero.layerBehaviors[1] = &right;
    EXPECT_FALSE(hero.IsUsingHandObject(nullptr));
    right.handState = 2;
    EXPECT_TRUE(hero.IsUsingHandObject(nullptr));
    // No object carries a type yet: a given object is never of the used one's.
    EXPECT_FALSE(hero.IsUsingHandObject(&hero));
    hero.layerBehaviors[1] = hero.layerBehaviors[2] = nullptr;
}

TEST_F(HeroTest, APendingRequestEndsWhenTheRightHandChangesInThePass) {
    VoskarEntity hero;
    Load(hero);
    const int32_t code = static_cast<int32_t>(MakeClassCode("HMOV"));
    TestLayer* right = MakeLayer(g_aimClass, "right");
    TestLayer* left = MakeLayer(g_aimClass, "left");
    hero.SetLayerBehavior(1, right, -1, nullptr);
    hero.SetLayerBehavior(2, left, -1, nullptr);
    hero.pendingBehaviorRequest.behaviorCode = code;
    // The entity base manages the layers only for a class whose options ask for it.
    hero.classDesc = &CCharacter::s_ClassDesc;
    hero.Manage();
    EXPECT_EQ(right->manages, 0);
    hero.classDesc = &VoskarEntity::s_ClassDesc;
    // Both hands are managed and stay. Being managed is not what ends a request; only a different
    // occupant after the pass is.
    hero.Manage();
    EXPECT_EQ(right->manages, 1);
    EXPECT_EQ(left->manages, 1);
    EXPECT_EQ(hero.pendingBehaviorRequest.behaviorCode, code);  // nothing changed
    // With a right hand, only its change counts.
    left->removeOnManage = true;
    // The left hand leaves slot 2, but slot 1 is filled and unchanged, so the request survives.
    hero.Manage();
    EXPECT_EQ(hero.GetLayerBehavior(2), nullptr);
    EXPECT_EQ(hero.pendingBehaviorRequest.behaviorCode, code);
    right->removeOnManage = true;
    hero.Manage();
    EXPECT_EQ(hero.GetLayerBehavior(1), nullptr);
    EXPECT_EQ(hero.pendingBehaviorRequest.behaviorCode, -1);
    // Without a right hand, the left one's change counts.
    left->removeOnManage = false;
    hero.SetLayerBehavior(2, left, -1, nullptr);
    hero.pendingBehaviorRequest.behaviorCode = code;
    left->removeOnManage = true;
    hero.Manage();
    EXPECT_EQ(hero.pendingBehaviorRequest.behaviorCode, -1);
    hero.classDesc = nullptr;
}

TEST_F(HeroTest, TheRightHandHandlesItsObjectWhenItIsAHandledObjectLayer) {
    VoskarEntity hero;
    Load(hero);
    FlagClass handling("HHDL", 0, &CHeroLayerBehavior::s_ClassDesc);
    TestLayer* right = MakeLayer(handling.desc, "right");
    VoskarEntity object;  // any entity will do as the object held
    ASSERT_NE(hero.heldObjects, nullptr);
    hero.SetLayerBehavior(1, right, -1, nullptr);
    // With null, only the class of the right-hand layer is asked. With an object, that object must
    // also be the one in entry 1, which is still empty here.
    EXPECT_TRUE(hero.IsHandlingObject(nullptr));
    EXPECT_FALSE(hero.IsHandlingObject(&object));
    hero.Manage();
    // handlingObject is stricter than IsHandlingObject(nullptr): the right layer alone is not
    // enough, something has to be held as well.
    EXPECT_EQ(hero.handlingObject, 0);  // nothing in entry 1
    hero.heldObjects->entries[1].Set(nullptr, &object);
    EXPECT_TRUE(hero.IsHandlingObject(&object));
    hero.Manage();
    EXPECT_EQ(hero.handlingObject, 1);
    // `object` is destroyed before the hero, so the entry is emptied while both still exist.
    hero.heldObjects->entries[1].Reset();
}

// A right hand that notes what the pass has done when the layers are managed (its step 6), and then
// changes what the later steps read: the object it holds, or its slot.
class PassRecorder : public TestLayer {
  public:
    // Notes the values first and changes the entry last; the other way round, the test could not
    // tell what the pass had done before this step. `hero` has to be set before a pass runs, as it
    // is used unchecked.
    void Manage() override {
        TestLayer::Manage();
        frameTimerSeen = hero->frameTimers[0];
        stateTimerSeen = hero->stateTimers[34];
        handlingSeen = hero->handlingObject;
        if (object) hero->heldObjects->entries[1].Set(nullptr, object);
    }
    VoskarEntity* hero = nullptr;
    CEntity* object = nullptr;
    float frameTimerSeen = -1.0f, stateTimerSeen = -1.0f;
    int32_t handlingSeen = -1;
};

// Pass 3 in its order: the frame timers run (step 4) before the layers are managed (step 6); what the
// layers' Manage changed is what the pending request (step 11), the state timers (step 14) and the handled
// object (step 20) see in the same pass, and the timers the layers saw were the last pass's.
TEST_F(HeroTest, ThePassRunsItsStepsInOrderAroundTheLayersManage) {
    VoskarEntity hero;
    Load(hero);
    hero.classDesc = &VoskarEntity::s_ClassDesc;
    FlagClass handling("HHDL", 0x4000, &CHeroLayerBehavior::s_ClassDesc);  // state 34: flag 0x4000
    PassRecorder right;
    right.classDesc = &handling.desc;
    right.state = 0;
    right.hero = &hero;
    VoskarEntity object;
    right.object = &object;
    ASSERT_NE(hero.heldObjects, nullptr);
    hero.SetLayerBehavior(1, &right, -1, nullptr);
    // Planted so that the layer sees a value the pass could not have left there if the state
    // timers ran before the layers: that step would already have turned it to 0.25.
    hero.stateTimers[34] = -1.0f;
    hero.Manage();
    // One frame of 0.25 s is already counted when the layer is managed, so the frame timers run
    // first.
    EXPECT_FLOAT_EQ(right.frameTimerSeen, 0.25f);
    EXPECT_FLOAT_EQ(right.stateTimerSeen, -1.0f);
    EXPECT_EQ(right.handlingSeen, 0);
    EXPECT_EQ(hero.handlingObject, 1);             // the object the Manage took
    EXPECT_FLOAT_EQ(hero.stateTimers[34], 0.25f);  // active from this pass
    // The hand goes in the layers' Manage: the request pending for a change of hands ends, the state
    // timer turns and nothing is handled, all in this pass.
    right.object = nullptr;
    right.removeOnManage = true;
    hero.pendingBehaviorRequest.behaviorCode = static_cast<int32_t>(MakeClassCode("HMOV"));
    hero.Manage();
    EXPECT_FLOAT_EQ(right.frameTimerSeen, 0.5f);
    EXPECT_FLOAT_EQ(right.stateTimerSeen, 0.25f);
    EXPECT_EQ(right.handlingSeen, 1);
    EXPECT_EQ(hero.GetLayerBehavior(1), nullptr);
    EXPECT_EQ(hero.pendingBehaviorRequest.behaviorCode, -1);
    EXPECT_EQ(hero.handlingObject, 0);
    // A turn restarts the count on the other side: 0.25 becomes -0.25, not 0.
    EXPECT_FLOAT_EQ(hero.stateTimers[34], -0.25f);
    hero.heldObjects->entries[1].Reset();
    hero.classDesc = nullptr;
}

TEST_F(HeroTest, TheGaugesStopAtTheirBoundsAndStayStillWithoutMaxima) {
    VoskarEntity hero;
    Load(hero);
    // Both maxima are still the default -1, so a pass must leave these values as they are.
    hero.guardStamina = 3.0f;
    hero.attackLevel = 2.0f;
    hero.Manage();
    EXPECT_FLOAT_EQ(hero.guardStamina, 3.0f);
    EXPECT_FLOAT_EQ(hero.attackLevel, 2.0f);
    hero.guardStaminaMaximum = 10.0f;
    hero.guardStaminaRestoredPerSecond = 4.0f;
    // 9.5 + 4 * 0.25 would be 10.5 and stops at the maximum, 10.
    hero.guardStamina = 9.5f;
    hero.attackLevelMaximum = 5.0f;
    hero.attackLevelDecreaseSpeed = 2.0f;
    // 0.75 - 2 * 0.25 = 0.25 after the first pass; the second would reach -0.25 and stops at 0.
    hero.attackLevel = 0.75f;
    hero.Manage();
    EXPECT_FLOAT_EQ(hero.guardStamina, 10.0f);
    EXPECT_FLOAT_EQ(hero.attackLevel, 0.25f);
    hero.Manage();
    EXPECT_FLOAT_EQ(hero.guardStamina, 10.0f);
    EXPECT_FLOAT_EQ(hero.attackLevel, 0.0f);
    // A maximum of 0 is a maximum: the level still falls.
    hero.attackLevelMaximum = 0.0f;
    // The level lies above its maximum of 0 and is not cut down to it: it falls by the usual 0.5,
    // to 0.25.
    hero.attackLevel = 0.75f;
    hero.Manage();
    EXPECT_FLOAT_EQ(hero.attackLevel, 0.25f);
    // Four passes have run by now, each of 0.25 s. State 14 held in all of them because there is
    // no controller, so its timer also stands at 1.
    EXPECT_FLOAT_EQ(hero.frameTimers[0], 1.0f);
    // The pass keeps the state timers.
    EXPECT_FLOAT_EQ(hero.stateTimers[14], 1.0f);
}

TEST_F(HeroTest, APendingRequestEndsWhenTheRunningBehaviourIsAnother) {
    VoskarEntity hero;
    Load(hero);
    hero.pendingBehaviorRequest.behaviorCode = static_cast<int32_t>(MakeClassCode("HMOV"));
    FlagClass move("HMOV", 0, &CHeroMainBehavior::s_ClassDesc);
    TestMain walking;
    walking.classDesc = &move.desc;
    // The second argument is the behaviour that runs now. Its code is the one requested, so the
    // request stays; with null in its place, below, the request ends.
    hero.OnBehaviorChanged(nullptr, &walking);
    EXPECT_NE(hero.pendingBehaviorRequest.behaviorCode, -1);
    hero.OnBehaviorChanged(&walking, nullptr);
    EXPECT_EQ(hero.pendingBehaviorRequest.behaviorCode, -1);
}

TEST_F(HeroTest, TheConstraintSurfacesDumpIsWrittenBigEndianOnlyWhenAskedFor) {
    const std::string folder = ::testing::TempDir() + "hero_dump";
    std::string command = "mkdir -p " + folder;
    ASSERT_EQ(std::system(command.c_str()), 0);
    const char* old = std::getenv("TMPDIR");
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    const std::string saved = old ? old : "";
    setenv("TMPDIR", folder.c_str(), 1);
    const std::string path = folder + "/VoskarHandlerConstraintSurfaces.bin";
    // A file left by an earlier run would make the check for "not written" fail.
    std::remove(path.c_str());
    {
        VoskarEntity hero;
        Load(hero);
        hero.Init();
        hero.Enable();
        // This Enable ran with the setting off, so there must be no file. The second one, with it
        // on, writes the dump.
        EXPECT_EQ(std::fopen(path.c_str(), "rb"), nullptr);
        g_GameConfig.Physics.EnableDebugSerializeConstraintsSurfaces = true;
        hero.Enable();
    }
    // Restored before the next ASSERT, so a failure there does not leave the changed variable to
    // other tests.
    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // Larger than the expected 16 bytes, so that surplus output shows up in the count read.
    uint8_t bytes[32] = {};
    const size_t read = std::fread(bytes, 1, sizeof(bytes), file);
    std::fclose(file);
    // The empty table: the swapped tag and two counts of 0.
    ASSERT_EQ(read, 16u);
    const uint8_t expected[16] = {0x46, 0x52, 0x55, 0x53, 0x44, 0x4E, 0x41, 0x48, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 16), std::vector<uint8_t>(expected, expected + 16));
}

TEST_F(HeroTest, WithoutABodyTheHeroCannotBeMovedAndWithoutInputReadsNothing) {
    VoskarEntity hero;
    Load(hero);
    hero.worldMatrix.r[3] = {1.0f, 0.0f, 1.0f, 1.0f};
    Mat44 target = kMat44Identity;
    target.r[3] = {4.0f, 0.0f, 4.0f, 1.0f};
    // There is no body to move, so the call refuses and the hero's own matrix keeps its old
    // position.
    EXPECT_FALSE(hero.TryMoveTo(target));
    EXPECT_FLOAT_EQ(hero.worldMatrix.r[3].x, 1.0f);
    ASSERT_NE(hero.controlInput, nullptr);
    // Planted so that the zeros below come from Refresh, which clears the values when there is no
    // input configuration instead of keeping old ones.
    hero.controlInput->values[0] = 3.0f;
    hero.inputConfig = nullptr;
    hero.controlInput->Refresh();
    for (float v : hero.controlInput->values)
        EXPECT_EQ(v, 0.0f);
}

TEST_F(HeroTest, FallingForLongDoesNotEndTheHero) {
    VoskarEntity hero;
    Load(hero);
    hero.fallingTimer = 14.9f;
    hero.OutOfWorldCheck();
    // The check puts the timer back to 0 instead of raising the dead flag.
    EXPECT_EQ(hero.fallingTimer, 0.0f);
    EXPECT_FALSE(hero.stateFlags & kEntityDead);
}

TEST(HeroHoldPose, CodesFollowTheObjectTypeAndSubtype) {
    // Columns are type, subtype and expected code. Pairs without a code of their own return the
    // type itself: 27/3 gives 27 and 5/2 gives 5, while 27/0 gives 40.
    const int32_t cases[][3] = {{1, 2, 39},  {1, 0, 1},   {22, 2, 38}, {22, 1, 37},
                                {27, 0, 40}, {27, 3, 27}, {5, 2, 5}};
    for (const auto& c : cases)
        EXPECT_EQ(HeroHoldPoseCode(c[0], c[1]), c[2]) << c[0] << "/" << c[1];
}

TEST_F(HeroTest, TheEyePointIsTheEyeOffsetLoweredByTheGroundFollowing) {
    VoskarEntity hero;
    Load(hero);
    hero.worldMatrix.r[3] = {0.0f, 1.0f, 0.0f, 1.0f};
    hero.ResetRuntime();
    Vec4 eye;
    EXPECT_TRUE(hero.GetEyePoint(eye));
    // The hero stands at height 1, yet the result is 1.65: the point is relative to him, not in
    // world space. Its w is 0 and not that of the eye offset.
    EXPECT_FLOAT_EQ(eye.y, 1.65f);
    EXPECT_FLOAT_EQ(eye.w, 0.0f);
    hero.heroFlags |= kHeroGroundReference;
    // The smoothed ground reference is 0.25 below the hero's height of 1, so the eye comes down by
    // that much: 1.65 - (1 - 0.75) = 1.4.
    hero.groundReferenceSmoothed = 0.75f;
    hero.GetEyePoint(eye);
    EXPECT_FLOAT_EQ(eye.y, 1.4f);
}

// A character controller whose support and velocity the test sets.
class FakeController : public CCharacterPhysController {
  public:
    void GetLinearVelocity(Vec4& out) const override { out = velocity; }
    Vec4 velocity = {0, 0, 0, 0};
};

TEST_F(HeroTest, SupportAndSpeedStatesFollowTheCharacterController) {
    VoskarEntity hero;
    Load(hero);
    FakeController controller;
    hero.body = &controller;
    hero.stateFlags |= kEntityBodyInWorld;
    // State 13 is supported (count above 0, so -1 and 0 both fail) and 14 its opposite. 15 is
    // horizontal speed, 16 vertical speed in either direction and 17 either of them, from 0.1 on.
    // The row with x 0.06 and z 0.08 reaches 0.1 only as a length, so the axes are not tested one
    // by one.
    const struct {
        int32_t support;
        Vec4 velocity;
        bool physics;
        bool expected[5];  // states 13 to 17
    } cases[] = {
        {1, {0, 0, 0, 0}, true, {true, false, false, false, false}},
        {0, {0, 0, 0, 0}, true, {false, true, false, false, false}},
        {-1, {0.1f, 0, 0, 0}, true, {false, true, true, false, true}},
        {0, {0.09f, 0, 0, 0}, true, {false, true, false, false, false}},
        {0, {0, 0.1f, 0, 0}, true, {false, true, false, true, true}},
        {0, {0, -0.1f, 0, 0}, true, {false, true, false, true, true}},
        {0, {0, -0.09f, 0, 0}, true, {false, true, false, false, false}},
        {0, {0.06f, 0, 0.08f, 0}, true, {false, true, true, false, true}},
        {2, {1, 1, 1, 0}, false, {true, false, false, false, false}},  // no physics flag: no speed
    };
    for (const auto& c : cases) {
        controller.ground.count = c.support;
        controller.velocity = c.velocity;
        // The flag is set or cleared for every row, since the last one needs it off: support is
        // still seen there, but speed is not.
        if (c.physics)
            hero.stateFlags |= kEntityBodyInWorld;
        else
            hero.stateFlags &= ~kEntityBodyInWorld;
        for (int32_t k = 13; k <= 17; ++k)
            EXPECT_EQ(hero.EvaluateState(k), c.expected[k - 13])
                << "state " << k << ", support " << c.support << ", velocity " << c.velocity.x << " "
                << c.velocity.y << " " << c.velocity.z;
    }
    // The controller is a local declared after the hero and is gone before him.
    hero.body = nullptr;
}

// A hero with an animation player: the context variable and the unbalanced mode.
class HeroPlayerTest : public HeroTest {
  protected:
    // The memory library comes up before the animation manager, and TearDown takes them down in
    // the reverse order.
    void SetUp() override {
        HeroTest::SetUp();
        ASSERT_TRUE(g_MemoryLib.Init());
        g_AnimationManager.Init(16);
    }
    void TearDown() override {
        // player_ is a fixture member and outlives TearDown, so its requests are cleared while the
        // manager and the memory library still run.
        player_.requestList.Clear();
        g_AnimationManager.Term();
        EXPECT_TRUE(g_MemoryLib.Term());
        HeroTest::TearDown();
    }
    CAnimPlayer player_;
};

TEST_F(HeroPlayerTest, TheContextVariableGivesStatesThirtyAndThirtyThree) {
    VoskarEntity hero;
    Load(hero);
    hero.animation = &player_;
    // The reset queues the starting values of the animation variables, which is why they can be
    // found without any behaviour having run.
    hero.ResetRuntime();
    const CAnimVar* context = player_.requestList.Find("$Context");
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->current.words[0], 0u);
    EXPECT_EQ(context->flags & 0x3u, 0x3u);  // requested and changed
    ASSERT_NE(player_.requestList.Find("$Inventory"), nullptr);
    EXPECT_EQ(player_.requestList.Find("$Inventory")->current.words[0], 0xFFFFFFFFu);
    EXPECT_EQ(player_.requestList.Find("$Inventory")->flags & 0x3u, 0x3u);
    // The object variables hold -1 as plain ids, with no layer request.
    for (const char* var : {"$LeftObject", "$RightObject"}) {
        const CAnimVar* object = player_.requestList.Find(var);
        ASSERT_NE(object, nullptr) << var;
        EXPECT_EQ(object->current.words[0], 0xFFFFFFFFu) << var;
        EXPECT_EQ(object->flags & 0x1u, 0u) << var;
    }
    EXPECT_EQ(player_.requestList.Find("$SubjectiveView")->current.words[0], 0u);
    const struct {
        uint32_t value;
        bool thirty, thirtyThree;
    } cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, false, false}};
    // State 30 holds for the value 1 alone and state 33 for 2 alone; 0 and 3 show that neither is
    // a mere non-zero or bit test.
    for (const auto& c : cases) {
        player_.requestList.SetId("$Context", c.value, 0);
        EXPECT_EQ(hero.EvaluateState(30), c.thirty) << c.value;
        EXPECT_EQ(hero.EvaluateState(33), c.thirtyThree) << c.value;
    }
    hero.animation = nullptr;
}

TEST_F(HeroPlayerTest, TheHandSlotsQueueTheirObjectLayers) {
    VoskarEntity hero;
    Load(hero);
    hero.animation = &player_;
    TestLayer* aim = MakeLayer(g_aimClass, "aim");
    TestLayer* left = MakeLayer(g_aimClass, "left");
    TestLayer* right = MakeLayer(g_aimClass, "right");
    hero.SetLayerBehavior(0, aim, -1, nullptr);
    hero.SetLayerBehavior(3, right, -1, nullptr);
    EXPECT_EQ(player_.requestList.Find("$LeftObject"), nullptr);  // slots 0 and 3 have no object layer
    EXPECT_EQ(player_.requestList.Find("$RightObject"), nullptr);
    // Emptying slot 3 must not queue a variable either.
    hero.SetLayerBehavior(3, nullptr, -1, nullptr);
    EXPECT_EQ(player_.requestList.Find("$RightObject"), nullptr);
    // Slot 2 drives $LeftObject and slot 1 $RightObject. Each is queued only when its own slot is
    // filled, so the right one is still missing after this call.
    hero.SetLayerBehavior(2, left, -1, nullptr);
    const CAnimVar* leftObject = player_.requestList.Find("$LeftObject");
    ASSERT_NE(leftObject, nullptr);
    EXPECT_EQ(leftObject->current.words[0], 0xFFFFFFFFu);  // no object
    EXPECT_EQ(player_.requestList.Find("$RightObject"), nullptr);
    hero.SetLayerBehavior(1, right, -1, nullptr);
    ASSERT_NE(player_.requestList.Find("$RightObject"), nullptr);
    hero.animation = nullptr;
}

TEST_F(HeroPlayerTest, InitNamesTheFourLayersAfterTheMainOne) {
    VoskarEntity hero;
    Load(hero);
    // Six layers, of which only the first is named beforehand. Init names 1 to 4 and must leave
    // both the first and the sixth as they are.
    player_.layerCount = 6;
    std::snprintf(player_.layers[0].name, sizeof(player_.layers[0].name), "$Main");
    hero.animation = &player_;
    hero.Init();
    EXPECT_STREQ(player_.layers[0].name, "$Main");
    EXPECT_STREQ(player_.layers[1].name, "$Right");
    EXPECT_STREQ(player_.layers[2].name, "$Left");
    EXPECT_STREQ(player_.layers[3].name, "$Torso");
    EXPECT_STREQ(player_.layers[4].name, "$Inventory");
    EXPECT_STREQ(player_.layers[5].name, "");
    hero.animation = nullptr;  // the player is the test's: Term would destroy it
}

TEST_F(HeroPlayerTest, TheUnbalancedModeSetsTheContextOnceAndOnlyForAMainLayerBehaviour) {
    VoskarEntity hero;
    Load(hero);
    hero.animation = &player_;
    hero.SetModeUnbalanced(true);  // no main-layer behaviour runs: nothing
    EXPECT_EQ(player_.requestList.Find("$Context"), nullptr);
    EXPECT_EQ(hero.heroFlags & kHeroUnbalanced, 0u);
    TestMain main;
    main.classDesc = &CHeroMainBehavior::s_ClassDesc;
    main.owner = &hero;
    // The running main-layer behaviour is what the call was missing above; with it in place the
    // same call takes effect.
    hero.runningBehavior = &main;
    hero.SetModeUnbalanced(true);
    CAnimVar* context = player_.requestList.Find("$Context");
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->current.words[0], 2u);
    EXPECT_TRUE(hero.heroFlags & kHeroUnbalanced);
    EXPECT_TRUE(hero.EvaluateState(33));
    // Cleared by hand, so that a new request would show as a flag coming back.
    context->flags = 0;
    hero.SetModeUnbalanced(true);
    EXPECT_EQ(context->flags, 0u);  // the second call queues nothing
    // Leaving the mode sets the context back to 0 and lowers the hero's flag. As on entry, a
    // repeated call then finds nothing to change.
    hero.SetModeUnbalanced(false);
    EXPECT_EQ(context->current.words[0], 0u);
    EXPECT_EQ(hero.heroFlags & kHeroUnbalanced, 0u);
    context->flags = 0;
    hero.SetModeUnbalanced(false);
    EXPECT_EQ(context->flags, 0u);
    hero.runningBehavior = nullptr;
    hero.animation = nullptr;
}

}  // namespace
