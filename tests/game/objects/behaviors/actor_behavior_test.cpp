#include "game/objects/behaviors/actor_behavior.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "game/objects/actors/actor_anim_driver.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/hashes.h"
#include "tests/game/objects/actors/actor_fakes.h"
#include "tests/game/objects/actors/anim_driver_fake.h"
#include "tests/game/objects/fake_physics.h"
#include "tests/game/objects/objects_fixture.h"

namespace {

using zorva::test::Calls;
using zorva::test::FakeDriver;

// An actor behaviour whose state hooks are noted in the same list as the player's calls.
class HookedBehavior : public CActorBehavior {
  public:
    explicit HookedBehavior(Calls& calls) : calls(calls) {}
    void LeaveState(int32_t state, int32_t next) override {
        calls.push_back("leave " + std::to_string(state) + " for " + std::to_string(next) + " (state still " +
                        std::to_string(this->state) + ")");
    }
    void OnStateChanged(int32_t previous, int32_t current) override {
        calls.push_back("changed " + std::to_string(previous) + " -> " + std::to_string(current) +
                        " (state " + std::to_string(state) + ")");
    }
    void EnterState(int32_t state, int32_t previous) override {
        calls.push_back("enter " + std::to_string(state) + " from " + std::to_string(previous));
    }
    void OnSubBehaviorChanged(CBehavior* previous, CBehavior* current) override {
        calls.push_back(std::string("sub ") + (previous ? "some" : "none") + " -> " +
                        (current ? "some" : "none"));
    }
    int64_t GetAnimForRequest(const int32_t* request) const override {
        return request ? request[1] : kNoAnim;
    }
    int32_t GetStartState(const int32_t* request) override { return request ? request[0] + 1 : -1; }
    Calls& calls;
};

// Three states playing animations 10, 11 and -1.
constexpr CActorBehaviorStateRecord kStates[3] = {{{0, 0}, 10}, {{0, 0}, 11}, {{0, 0}, -1}};

CBehaviorClassDesc s_hooked = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("TACT"),
    .defaultStartState = 1,
    .parent = &CActorBehavior::s_ClassDesc,
    .entityClass = &CActorEntity::s_ClassDesc,
    .stateCount = 3,
    .stateTable = kStates,
};
CBehaviorClassDesc s_hookedSub = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("TSUB"),
    .defaultStartState = 0,
    .parent = &CActorBehavior::s_ClassDesc,
    .entityClass = &CActorEntity::s_ClassDesc,
    .stateCount = 3,
    .stateTable = kStates,
};
CBehaviorClassDesc s_plain = {.code = MakeClassCode("TPLN"), .defaultStartState = 0};

CAnimRef Ref(int32_t id) {
    CAnimRef ref;
    ref.ids[0] = id;
    ref.ids[1] = id < 0 ? -1 : 0;
    return ref;
}

// Behaviours found by class code among the owner's components.
class ComponentWorld : public zorva::test::MapBehaviorWorld {
  public:
    ComponentWorld() { SetBehaviorWorld(this); }
    ~ComponentWorld() override { SetBehaviorWorld(nullptr); }
    CBehavior* FindSystemBehavior(CEntity* owner, uint32_t code) override {
        auto it = components.find(code);
        return owner && it != components.end() ? it->second : nullptr;
    }
    std::map<uint32_t, CBehavior*> components;
};

class ActorBehaviorTest : public zorva::test::ObjectModelTest {
  protected:
    ActorBehaviorTest() {
        actor.classDesc = &CActorEntity::s_ClassDesc;
        actor.animation = &driver;
        for (HookedBehavior* b : {&main, &sub}) {
            b->owner = &actor;
            b->classDesc = b == &main ? &s_hooked : &s_hookedSub;
        }
        world.components[s_hookedSub.code] = &sub;
    }
    ~ActorBehaviorTest() override {
        actor.animation = nullptr;
        actor.runningBehavior = nullptr;
        g_Hero = nullptr;
    }

    Calls calls;
    FakeDriver driver{calls};
    ComponentWorld world;
    CActorEntity actor;
    HookedBehavior main{calls};
    HookedBehavior sub{calls};
};

// FindAnim asks, in order, the running actor sub-behaviour's list, the owner's overrides for this
// behaviour, its own list, and on layer 0 only the owner's list; -1 is never looked up.
TEST_F(ActorBehaviorTest, FindAnimAsksTheListsInOrder) {
    CAnimRef subRefs[] = {Ref(1)};
    CAnimRef ownRefs[] = {Ref(1), Ref(2), Ref(-1)};
    CAnimRef overrideRefs[] = {Ref(2), Ref(3)};
    CAnimRef actorRefs[] = {Ref(2), Ref(3), Ref(4)};
    sub.anims = {1, subRefs};
    main.anims = {3, ownRefs};
    actor.anims = actorRefs;
    actor.animCount = 3;
    CAnimRefGroup group{reinterpret_cast<uintptr_t>(&main), 2, overrideRefs};
    CAnimSubstitutionSet set;
    set.groupCount = 1;
    set.groups = &group;
    actor.attachmentListeners.Append(&set);

    main.subBehavior = &sub;
    EXPECT_EQ(main.FindAnim(1), &subRefs[0]);
    main.subBehavior = nullptr;
    EXPECT_EQ(main.FindAnim(1), &ownRefs[0]);
    EXPECT_EQ(main.FindAnim(2), &overrideRefs[0]) << "the owner's overrides come before the own list";
    EXPECT_EQ(main.FindAnim(3), &overrideRefs[1]);
    EXPECT_EQ(main.FindAnim(4), &actorRefs[2]) << "layer 0 falls back to the owner's list";
    EXPECT_EQ(main.FindAnim(5), nullptr);
    EXPECT_EQ(main.FindAnim(-1), nullptr) << "even though the own list holds an entry of id -1";
    main.layerId = 2;
    EXPECT_EQ(main.FindAnim(4), nullptr) << "a behaviour on layer 2 does not fall back";
    EXPECT_EQ(main.FindAnim(1), &ownRefs[0]);
    // A sub-behaviour of another family is not searched.
    CBehavior plain;
    plain.classDesc = &s_plain;
    main.subBehavior = &plain;
    main.layerId = 0;
    EXPECT_EQ(main.FindAnim(1), &ownRefs[0]);
    main.subBehavior = nullptr;
    actor.attachmentListeners.Remove(&set);
}

// Entering a state: LeaveState sees the old state, the state is stored before OnStateChanged, the state's
// animation plays, then EnterState; the state already current replays its animation with no hook.
TEST_F(ActorBehaviorTest, StateHooksAndTheStateAnimationComeInOrder) {
    CAnimRef refs[] = {Ref(10), Ref(11)};
    main.anims = {2, refs};
    main.SetStateWithAnim(0, kNoAnim, kNoAnim);
    main.SetStateWithAnim(1, kNoAnim, kNoAnim);
    EXPECT_EQ(calls, (Calls{"changed -1 -> 0 (state 0)", "ref 10 on 0", "enter 0 from -1",
                            "leave 0 for 1 (state still 0)", "changed 0 -> 1 (state 1)", "ref 11 on 0",
                            "enter 1 from 0"}));
    calls.clear();
    main.SetStateWithAnim(1, kNoAnim, kNoAnim);
    EXPECT_EQ(calls, (Calls{"ref 11 on 0"})) << "re-entry replays and calls no hook";
    calls.clear();
    main.SetStateWithAnim(-1, kKeepAnim, kNoAnim);
    EXPECT_EQ(calls, (Calls{"leave 1 for -1 (state still 1)"})) << "-2 keeps what the layer plays";
    EXPECT_EQ(main.state, -1);
    EXPECT_EQ(main.previousState, 1);
}

// With a graph the ids go to the player's graph layer; an override plays in place of the state's
// animation, and the layer then learns the state animation it stands for.
TEST_F(ActorBehaviorTest, WithAGraphIdsGoThroughItAndAnOverrideNamesItsStateAnimation) {
    int graph = 7;
    driver.graph = &graph;
    main.layerId = 3;
    main.SetStateWithAnim(0, kNoAnim, 42);
    EXPECT_EQ(calls,
              (Calls{"changed -1 -> 0 (state 0)", "id 42 on 3", "enter 0 from -1", "state anim 10 on 3"}));
    EXPECT_EQ(main.GetLayerRequestedAnimId(), 10);
    EXPECT_EQ(main.GetStateAnimId(), 10);
    EXPECT_EQ(main.GetLayerAnim(), nullptr) << "the graph drives the layer";
    calls.clear();
    main.PlayAnimById(kKeepAnim, -1);
    main.PlayAnim(nullptr, 5);
    EXPECT_EQ(calls, (Calls{"id -1 on 5"})) << "-2 changes nothing; a null reference requests -1";
}

// Without a graph PlayAnimById plays what FindAnim gives on the layer; the hero also queues the id on
// its layer's variable when that layer is a graph layer.
TEST_F(ActorBehaviorTest, WithoutAGraphTheFoundReferencePlaysAndOnlyTheHeroQueues) {
    CAnimRef refs[] = {Ref(5)};
    main.anims = {1, refs};
    main.PlayAnimById(5, -1);
    main.PlayAnimById(6, 2);
    EXPECT_EQ(calls, (Calls{"ref 5 on 0", "ref null on 2"}));
    EXPECT_EQ(main.GetLayerAnim(), nullptr);
    calls.clear();
    g_Hero = &actor;
    main.PlayAnimById(5, -1);
    EXPECT_EQ(calls, (Calls{"ref 5 on 0"})) << "a direct layer is not queued";
    // An owner whose animation component is a pose plays nothing.
    calls.clear();
    bool alive = false;
    zorva::test::FakeAnim pose(kSkeletonPose, &alive);
    actor.animation = &pose;
    main.SetStateWithAnim(0, kNoAnim, kNoAnim);
    EXPECT_EQ(calls, (Calls{"changed -1 -> 0 (state 0)", "enter 0 from -1"}));
    EXPECT_EQ(main.state, 0) << "the behaviour keeps its states";
}

// Begin hands the behaviour's graph (else a parent actor behaviour's, else the owner's) to the player on
// layer 0 unless class flag bit 0 keeps it; End clears it for a next actor behaviour without one.
TEST_F(ActorBehaviorTest, TheGraphIsHandedOverAtBeginAndEnd) {
    int own = 1, parentGraph = 2, owners = 3;
    actor.animGraph = &owners;
    int32_t state = 0;
    int32_t arguments[2] = {-1, -1};
    main.Begin(nullptr, state, arguments);
    sub.parent = &main;
    main.animGraph = &parentGraph;
    sub.Begin(nullptr, state, arguments);
    sub.animGraph = &own;
    sub.Begin(nullptr, state, arguments);
    EXPECT_EQ(calls, (Calls{"graph 3", "graph 2", "graph 1"}));
    calls.clear();
    sub.layerId = 1;
    sub.Begin(nullptr, state, arguments);
    CBehaviorClassDesc keeps = s_hooked;
    keeps.categoryMask = CActorBehavior::kClassKeepsGraph;
    main.classDesc = &keeps;
    main.Begin(nullptr, state, arguments);
    EXPECT_TRUE(calls.empty()) << "layer 1 and class flag bit 0 hand nothing over";
    main.classDesc = &s_hooked;

    // End: a next actor behaviour without a graph clears it; one with a graph leaves it to its Begin.
    actor.animGraph = nullptr;
    sub.parent = nullptr;
    sub.animGraph = nullptr;
    main.End(&sub);
    sub.animGraph = &own;
    main.End(&sub);
    EXPECT_EQ(calls, (Calls{"graph 0"}));
    calls.clear();
    // Without a next behaviour the graph is cleared while an actor behaviour runs (hand-over byte clear)...
    actor.runningBehavior = &sub;
    main.End(nullptr);
    // ...or handed to the running behaviour when the class sets the byte.
    CBehaviorClassDesc handsOver = s_hooked;
    handsOver.graphHandOver = 1;
    main.classDesc = &handsOver;
    main.End(nullptr);
    EXPECT_EQ(calls, (Calls{"graph 0", "graph 1"}));
    main.classDesc = &s_hooked;
}

// The sub-behaviour switch: the old one leaves its state keeping its layer and ends, the new one begins in
// its class's default state with its state animation; the running one asked for state -1 does nothing.
TEST_F(ActorBehaviorTest, SubBehavioursSwitchWithTheirAnimations) {
    CAnimRef refs[] = {Ref(10), Ref(11), Ref(77)};
    sub.anims = {3, refs};
    EXPECT_FALSE(main.SetSubBehavior(MakeClassCode("NONE"), -1));
    ASSERT_TRUE(main.SetSubBehavior(s_hookedSub.code, -1));
    EXPECT_EQ(main.subBehavior, &sub);
    EXPECT_EQ(sub.parent, &main);
    EXPECT_EQ(calls, (Calls{"sub none -> some", "graph 0", "changed -1 -> 0 (state 0)", "ref 10 on 0",
                            "enter 0 from -1"}));
    calls.clear();
    EXPECT_TRUE(main.SetSubBehavior(s_hookedSub.code, -1));
    EXPECT_TRUE(calls.empty()) << "the running sub-behaviour with state -1: nothing";
    EXPECT_TRUE(main.SetSubBehaviorWithAnim(s_hookedSub.code, 1, 77));
    EXPECT_EQ(calls, (Calls{"leave 0 for 1 (state still 0)", "changed 0 -> 1 (state 1)", "ref 77 on 0",
                            "enter 1 from 0"}));
    calls.clear();
    EXPECT_TRUE(main.SetSubBehavior(kNoClassCode, -1));
    EXPECT_EQ(calls, (Calls{"leave 1 for -1 (state still 1)", "sub some -> none"}))
        << "the old one keeps its layer playing";
    EXPECT_EQ(main.subBehavior, nullptr);
    EXPECT_EQ(main.previousSubBehavior, &sub);
    EXPECT_EQ(sub.parent, nullptr);
    EXPECT_EQ(sub.finished, 1);
}

// The transition table: created only for a non-empty array, its records' 32-bit ids kept with a zero high
// word; "Anims" read into the behaviour's list.
TEST_F(ActorBehaviorTest, LoadReadsTheLayerTheListAndTheTransitions) {
    zorva::test::FakeBanks banks;
    std::vector<uint8_t> image = zorva::test::ItemTree(R"(
        {"name": "LayerId", "type": "SINT32", "value": 2},
        {"name": "AnimGraph", "type": "UINT64", "value": "0x4752415000000009"},
        {"name": "Anims", "type": "AnimRef", "array": true, "values": [{"children": []}, {"children": []}]},
        {"name": "CompTransitionsAnims", "type": "Comp", "array": true, "values": [{"children": [
          {"name": "TransitionsAnims", "type": "Transition", "array": true, "values": [
            {"children": [{"name": "AnimTo", "type": "SINT32", "value": 4},
                          {"name": "AnimTransition", "type": "FLOAT", "value": 0.25}]}]}]}]})");
    CAnimGraphComponent behaviour;
    behaviour.Load(nullptr, zorva::test::Root(image));
    EXPECT_EQ(behaviour.layerId, 2);
    EXPECT_EQ(behaviour.animGraphId, 0x4752415000000009ull);
    EXPECT_EQ(behaviour.GetAnimCount(), 2u);
    EXPECT_NE(behaviour.GetAnim(1), nullptr);
    EXPECT_EQ(behaviour.GetAnim(2), nullptr);
    ASSERT_NE(behaviour.transitions, nullptr);
    ASSERT_EQ(behaviour.transitions->count, 1u);
    EXPECT_EQ(behaviour.transitions->records[0].from, 0x00000000FFFFFFFFull);
    EXPECT_EQ(behaviour.transitions->records[0].to, 4u);
    EXPECT_EQ(behaviour.transitions->records[0].duration, 0.25f);
    behaviour.ClearRuntime();
    EXPECT_EQ(behaviour.transitions, nullptr);
    EXPECT_EQ(behaviour.GetAnimCount(), 0u);

    std::vector<uint8_t> empty = zorva::test::ItemTree(
        R"({"name": "CompTransitionsAnims", "type": "Comp", "array": true, "values": []})");
    CAnimGraphComponent bare;
    bare.Load(nullptr, zorva::test::Root(empty));
    EXPECT_EQ(bare.transitions, nullptr);
    EXPECT_EQ(bare.layerId, 0);

    // A record without its keys: both ids none (a 32-bit -1 under a zero high word), no duration.
    std::vector<uint8_t> defaults = zorva::test::ItemTree(R"(
        {"name": "CompTransitionsAnims", "type": "Comp", "array": true, "values": [{"children": [
          {"name": "TransitionsAnims", "type": "Transition", "array": true, "values": [
            {"children": [{"name": "AnimFrom", "type": "SINT32", "value": 3}]}]}]}]})");
    CAnimGraphComponent sparse;
    sparse.Load(nullptr, zorva::test::Root(defaults));
    ASSERT_NE(sparse.transitions, nullptr);
    ASSERT_EQ(sparse.transitions->count, 1u);
    EXPECT_EQ(sparse.transitions->records[0].from, 3u);
    EXPECT_EQ(sparse.transitions->records[0].to, 0x00000000FFFFFFFFull);
    EXPECT_EQ(sparse.transitions->records[0].duration, 0.0f);
}

// A request stores its first word in the component, which answers the state and the animation; an unknown
// code answers false and no code ends the running sub-behaviour.
TEST_F(ActorBehaviorTest, ARequestAsksTheComponentForItsStateAndAnimation) {
    CAnimRef refs[] = {Ref(10), Ref(11), Ref(77)};
    sub.anims = {3, refs};
    const int32_t request[2] = {0, 77};
    EXPECT_FALSE(main.RequestSubBehavior(MakeClassCode("NONE"), request));
    EXPECT_TRUE(calls.empty());
    ASSERT_TRUE(main.RequestSubBehavior(s_hookedSub.code, request));
    EXPECT_EQ(sub.requestedState, 0);
    EXPECT_EQ(sub.state, 1);
    EXPECT_EQ(calls, (Calls{"sub none -> some", "graph 0", "changed -1 -> 1 (state 1)", "ref 77 on 0",
                            "enter 1 from -1"}));
    ASSERT_TRUE(main.RequestSubBehavior(kNoClassCode, nullptr));
    EXPECT_EQ(main.subBehavior, nullptr);
    EXPECT_EQ(sub.state, -1);
}

// The first state entered with a player is logged once, with the graph the player runs.
TEST_F(ActorBehaviorTest, TheFirstStateWithAPlayerIsLoggedWithItsGraph) {
    int graph = 5;
    actor.animGraph = &graph;
    actor.animGraphId = 0x4752415000000001ull;
    actor.actorName = "Door";
    main.name = "DoorGraph";
    driver.graph = &graph;
    main.SetStateWithAnim(0, kNoAnim, kNoAnim);
    main.SetStateWithAnim(1, kNoAnim, kNoAnim);
    int logged = 0;
    for (const std::string& text : sink.texts)
        if (text.find("Actor behaviour DoorGraph of Door: ") == 0) {
            ++logged;
            EXPECT_EQ(
                text,
                "Actor behaviour DoorGraph of Door: state 0, layer 0 requests animation 10 (through the "
                "graph), graph 4752415000000001\n");
        }
    EXPECT_EQ(logged, 1);
}

// "BaseFlags" bit 0 stops the owner's body when the behaviour begins, while the body is in the world.
TEST_F(ActorBehaviorTest, BaseFlagsStopTheBodyAtBegin) {
    zorva::test::FakeController body;
    body.linear = {1, 2, 3, 0};
    body.angular = {4, 5, 6, 0};
    body.inWorld = true;
    actor.body = &body;
    int32_t state = 0;
    int32_t arguments[2] = {-1, -1};
    main.Begin(nullptr, state, arguments);
    EXPECT_EQ(body.linear.y, 2.0f) << "no flag, no stop";
    main.baseFlags = CActorBehavior::kStopBodyOnBegin;
    main.Begin(nullptr, state, arguments);
    EXPECT_EQ(body.linear.y, 0.0f);
    EXPECT_EQ(body.angular.y, 0.0f);
    actor.body = nullptr;
}

TEST(ActorBehaviorHelpers, CompareVec3TolerantAndPointInSphere) {
    const struct {
        Vec4 a, b;
        int32_t expected;
    } cases[] = {
        {{0, 0, 0, 0}, {0.000005f, -0.000005f, 0, 0}, 0},
        {{1, 0, 0, 0}, {2, -5, 0, 0}, 1},
        {{1, 0, 0, 0}, {0, 5, 0, 0}, -1},
        {{0, 1, 0, 0}, {0, 0, 9, 0}, -1},
        {{0, 0, 1, 0}, {0, 0, 1.5f, 0}, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompareVec3Tolerant(c.a, c.b), c.expected) << c.b.x << " " << c.b.y << " " << c.b.z;
    const Sphere sphere{{1, 2, 3, 1}, 2};
    EXPECT_TRUE(PointInSphere({1, 4, 3, 1}, sphere)) << "on the surface";
    EXPECT_FALSE(PointInSphere({1, 4.01f, 3, 1}, sphere));
}

TEST(ActorBehaviorHelpers, CopyMatrixAndMultiplyAppliesTheFactorFirst) {
    const Mat44 source = Mat44FromAxesAndPosition({0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {5, 0, 0, 1});
    const Mat44 factor = Mat44FromAxesAndPosition({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 1});
    Mat44 out;
    EXPECT_EQ(&CopyMatrixAndMultiply(source, factor, out), &out);
    // The factor's translation (1, 0, 0) turned by the source's quarter turn, then the source's position.
    EXPECT_NEAR(out.r[3].x, 5.0f, 1e-6f);
    EXPECT_NEAR(out.r[3].y, 1.0f, 1e-6f);
}

// A weak effect handle designates its node while the node's serial equals the handle's with bit 31
// cleared; the call through it answers the node's type id, or 0.
TEST(ActorBehaviorHelpers, AWeakHandleDesignatesTheNodeWhoseSerialMatchesItsLow31Bits) {
    struct Node final : oxFxFx {
        const oxFxTypeDesc* GetType() const override { return nullptr; }
        uint32_t GetTypeId() const override { return 0x51EDu; }
        const oxFxParameterTable* GetParameterTable() const override { return nullptr; }
        void Init(uint32_t) override {}
        void Draw(bool) override {}
    } node, marked;
    node.serial = 77;
    marked.serial = 0x80000000u | 77u;  // no node carries bit 31: it never matches
    const struct {
        const char* what;
        oxFxHandle handle;
        oxFxFx* expected;
    } cases[] = {
        {"matching", {77, &node}, &node},
        {"bit 31 marked", {0x80000000u | 77u, &node}, &node},
        {"serial 0", {0, &node}, nullptr},
        {"only bit 31", {0x80000000u, &node}, nullptr},
        {"no node", {77, nullptr}, nullptr},
        {"another serial", {78, &node}, nullptr},
        {"low bits differ", {0x80000000u | 76u, &node}, nullptr},
        {"node with bit 31", {0x80000000u | 77u, &marked}, nullptr},
        {"node serial differs", {77, &marked}, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsWeakHandleValid(c.handle), c.expected) << c.what;
        EXPECT_EQ(CallIfWeakHandleValid(c.handle), c.expected ? 0x51EDu : 0u) << c.what;
    }
    node.serial = 1;  // released: the slot keeps serial 1
    EXPECT_EQ(IsWeakHandleValid({77, &node}), nullptr);
}

}  // namespace
