/*
 * Checks the character and the objects it owns by loading small records written as JSON.
 * CharacterImage turns such a record into a binary node image, and the character reads it while
 * CharacterHeapBanks, installed as the global object banks, supplies zeroed memory or refuses it.
 * The CharacterLife fixture adds a bound object host with a 1 s frame, so timers in its tests move
 * by whole seconds per Manage call. The behaviour tests skip loading and point a
 * CCharacterBehavior at a small state table of their own. Load comes before Init in the fixture,
 * and the banks must outlive whatever was loaded from them.
 */
#include "game/characters/character/character.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/platform/xmb/xmb_node.h"
#include "game/characters/body/life/actor_life.h"
#include "game/characters/body/ragdoll/character_ragdoll.h"
#include "game/characters/character/stimuli_generator.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace {

// Zeroed heap blocks for the bank's arena (none while full), freed at the end.
class CharacterHeapBanks : public CObjectBanks {
  public:
    // The banks are global, so an instance has to exist before a character loads. Two must not
    // overlap, because the destructor of either one clears the global pointer.
    CharacterHeapBanks() { SetObjectBanks(this); }
    ~CharacterHeapBanks() override {
        SetObjectBanks(nullptr);
        // The memory is released raw and no destructors run for what was built in it. A test that
        // needs an object's release to happen calls ClearRuntime or Term itself.
        for (void* b : blocks)
            std::free(b);
    }
    // No lookup by kind and hash finds anything here, so a record under test has to carry its data
    // inline.
    void* FindKindObject(const CResourceBank*, uint32_t, uint64_t) override { return nullptr; }
    void* ArenaAlloc(CResourceBank*, size_t bytes) override {
        // A full arena answers null and records no block, which lets a test flip the flag between
        // two loads and compare a served character with a starved one.
        if (full) return nullptr;
        blocks.push_back(std::calloc(1, bytes));
        return blocks.back();
    }
    std::vector<void*> blocks;
    bool full = false;
};

// Takes a comma-separated run of JSON objects without the enclosing brackets and places it in the
// children array of a Character record. The text passes through the JSON parser, the tree and the
// image writer. Callers keep the returned vector in a named variable, since InitFromBuffer is
// given a raw pointer to its bytes.
std::vector<uint8_t> CharacterImage(const std::string& children) {
    JsonValue value;
    XmbTree tree;
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(ParseJson(R"({"name": "Character", "type": "CharacterItem", "children": [)" + children + "]}",
                          &value, &error))
        << error;
    EXPECT_TRUE(XmbTreeFromJson(value, &tree, &error)) << error;
    EXPECT_TRUE(WriteXmbImage(tree, false, &image, &error)) << error;
    return image;
}

// An array with a single element. It leaves out the key for safe restore collisions, so the load
// test can see that field's default of 1.
const char kRagDollBlock[] =
    R"({"name": "RagDoll", "type": "RagDollDesc", "array": true, "values": [{"children": [
    {"name": "ActiveByDefault", "type": "BOOL", "value": false},
    {"name": "UseOnlyHitZone", "type": "BOOL", "value": true},
    {"name": "ForceRagdollCollision", "type": "BOOL", "value": true},
    {"name": "BlendTime", "type": "FLOAT", "value": 0.5}]}]})";

TEST(Character, IsAnActorOfTheActorManagerWithCharacterBehaviours) {
    EXPECT_EQ(CCharacter::s_ClassDesc.code, MakeClassCode("ACHR"));
    EXPECT_EQ(CCharacter::s_ClassDesc.parent, &CActorEntity::s_ClassDesc);
    EXPECT_EQ(CCharacter::s_ClassDesc.manager, &g_ActorManager);
    EXPECT_TRUE(CCharacter::s_ClassDesc.IsKindOf(MakeClassCode("_ACT")));
    EXPECT_EQ(CCharacterBehavior::s_ClassDesc.code, MakeClassCode("_CHR"));
    EXPECT_EQ(CCharacterBehavior::s_ClassDesc.parent, &CActorBehavior::s_ClassDesc);
    EXPECT_EQ(CCharacterBehavior::s_ClassDesc.entityClass, &CCharacter::s_ClassDesc);
    // The start state is -1, which is no index into a state table; AcceptsHeroAction below refuses
    // in that state.
    EXPECT_EQ(CCharacterBehavior::s_ClassDesc.defaultStartState, -1);
}

// Registration runs twice before the registries are built, and both lookups must still lead to the
// static descriptors. Building has to follow registration, and the registries are freed at the end
// so that they do not carry over into another test.
TEST(Character, StartUpRegistersTheCharacterAndItsBehavioursOnce) {
    RegisterCharacterClasses();
    RegisterCharacterClasses();
    BuildEntityClassRegistry();
    BuildBehaviorClassRegistry();
    CEntityClassDesc** entity = FindEntityClass(MakeClassCode("ACHR"));
    CBehaviorClassDesc** behavior = FindBehaviorClass(MakeClassCode("_CHR"));
    // The lookups return pointers to table slots, so null has to be ruled out before they are
    // dereferenced below.
    ASSERT_NE(entity, nullptr);
    ASSERT_NE(behavior, nullptr);
    EXPECT_EQ(*entity, &CCharacter::s_ClassDesc);
    EXPECT_EQ(*behavior, &CCharacterBehavior::s_ClassDesc);
    FreeClassRegistries();
}

// A character with a ragdoll block and a "Life" block (100 health, 10 s regeneration), loaded into heap
// banks; its bank names no physics system.
class CharacterLife : public ::testing::Test {
  protected:
    void SetUp() override {
        // The host receives the addresses of fixture members, so a test could change the frame
        // time or the pause between two Manage calls.
        BindObjectHost(&frameTime_, &paused_, nullptr);
        // The second raw string opens with a comma because it continues the children list after
        // the ragdoll block.
        image_ = CharacterImage(std::string(kRagDollBlock) + R"(,
            {"name": "Life", "type": "Life", "array": true, "values": [{"children": [
                {"name": "Health_Max", "type": "FLOAT", "value": 100.0},
                {"name": "RegenerationTime", "type": "FLOAT", "value": 10.0}]}]})");
        // Load gets a null bank; the test banks ignore that argument and allocate from the heap.
        character_.Load(nullptr, oxXMBNode::InitFromBuffer(image_.data(), image_.size()));
        character_.actorNameHash = 0x1234;
    }
    // Unbinds before the fixture is destroyed, as the host would otherwise keep pointers to
    // members that no longer exist.
    void TearDown() override { BindObjectHost(nullptr, nullptr, nullptr); }
    float frameTime_ = 1.0f;
    bool paused_ = false;
    // Members are destroyed in reverse order, so the character goes first, while its image and its
    // arena blocks still exist. Moving banks_ below character_ would free the blocks under it.
    CharacterHeapBanks banks_;
    std::vector<uint8_t> image_;
    CCharacter character_;
};

TEST_F(CharacterLife, WithoutAPhysicsSystemTheRagdollStaysEmptyAndOff) {
    ASSERT_NE(character_.ragDoll, nullptr);
    character_.Init();
    EXPECT_TRUE(character_.ragDoll->bones.empty());
    // The loaded block says false, so the flag is raised by hand. Enable then has a reason to
    // switch the ragdoll on, and the state staying at 0 comes from the missing physics system.
    character_.ragDoll->activeByDefault = 1;
    character_.Enable();
    EXPECT_EQ(character_.ragDoll->state, 0);
    character_.Term();
}

TEST_F(CharacterLife, TermDisableAndResetSwitchTheRagdollOff) {
    character_.Init();
    // One character goes through the three ways in turn: Disable, Reset, Term. Activate puts the
    // state back to 2 before each, so a 0 afterwards is the work of that call. Term comes last
    // because it ends what Init set up.
    for (int32_t way = 0; way < 3; ++way) {
        character_.ragDoll->Activate(nullptr);
        ASSERT_EQ(character_.ragDoll->state, 2);
        if (way == 0) character_.Disable();
        if (way == 1) character_.Reset();
        if (way == 2) {
            static const uint8_t kBlock[16] = {};
            character_.skeletonBlock = kBlock;
            character_.Term();
            EXPECT_EQ(character_.skeletonBlock, nullptr);  // the actor's own Term ran too
        }
        EXPECT_EQ(character_.ragDoll->state, 0) << way;
    }
}

TEST_F(CharacterLife, ManagementRunsTheLifeAndStepsTheRagdoll) {
    character_.Init();
    ASSERT_NE(character_.life, nullptr);
    character_.life->ApplyDamage(50.0f, false);
    character_.ragDoll->Activate(nullptr);
    // Five frames of 1 s bring the timer to 5.0. They also outlast the ragdoll's two pending
    // frames, which take it from state 2 to state 1.
    for (int32_t frame = 0; frame < 5; ++frame)
        character_.Manage();
    EXPECT_FLOAT_EQ(character_.life->shieldTimer, 5.0f);  // the life ran five 1 s frames
    EXPECT_EQ(character_.ragDoll->state, 1);              // two frames pending, then active
    character_.holdTimer = 1.5f;
    character_.Manage();
    // Manage takes one frame from the hold: 1.5 - 1.0 = 0.5.
    EXPECT_FLOAT_EQ(character_.holdTimer, 0.5f);
    character_.Term();
}

TEST(Character, ARagDollBlockMakesTheRagdollWithItsKeys) {
    CharacterHeapBanks banks;
    std::vector<uint8_t> image = CharacterImage(kRagDollBlock);
    CCharacter character;
    character.Load(nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
    ASSERT_NE(character.ragDoll, nullptr);
    EXPECT_EQ(character.ragDoll->activeByDefault, 0);
    EXPECT_EQ(character.ragDoll->useOnlyHitZone, 1);
    EXPECT_EQ(character.ragDoll->forceRagdollCollision, 1);
    // This key is absent from the block, so the 1 is a default and not a value that was read.
    EXPECT_EQ(character.ragDoll->useSafeRestoreCollisions, 1);
    EXPECT_FLOAT_EQ(character.ragDoll->blendTime, 0.5f);
    EXPECT_EQ(character.GetRagdollBody(), character.ragDoll);
    // The runtime's release tells the ragdoll's listeners it is released (event 1), then destroyed (2).
    struct Listener : oxPhysControllerListener {
        void OnControllerEvent(oxPhysController*, uint32_t event) override { events.push_back(event); }
        // The mask is 0, yet both events are expected below, so the mask does not hold back the
        // release notices.
        uint32_t GetEventMask() const override { return 0; }
        std::vector<uint32_t> events;
    } listener;
    ASSERT_TRUE(character.ragDoll->AddStateListener(&listener));
    // Releases the ragdoll while the listener is still alive; the events are delivered during this
    // call.
    character.ClearRuntime();
    EXPECT_EQ(character.ragDoll, nullptr);
    EXPECT_EQ(listener.events, (std::vector<uint32_t>{1, 2}));  // released, then destroyed
}

// Two causes give the same null: a record without the block, and a block whose allocation fails.
// GetRagdollBody has to pass the null on for a character that has no ragdoll.
TEST(Character, NoRagDollWithoutTheKeyOrWithoutArenaRoom) {
    CharacterHeapBanks banks;
    std::vector<uint8_t> none = CharacterImage(R"({"name": "ChrCategory", "type": "SINT32", "value": 1})");
    CCharacter plain;
    plain.Load(nullptr, oxXMBNode::InitFromBuffer(none.data(), none.size()));
    EXPECT_EQ(plain.ragDoll, nullptr);
    EXPECT_EQ(plain.GetRagdollBody(), nullptr);
    banks.full = true;
    std::vector<uint8_t> image = CharacterImage(kRagDollBlock);
    CCharacter starved;
    starved.Load(nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
    EXPECT_EQ(starved.ragDoll, nullptr);
}

// Every character gets its control-input record from the bank's arena: eight values at 0 that the base's
// Refresh leaves alone; without arena room it has none.
TEST(Character, LoadMakesTheControlInputRecordWhoseRefreshDoesNothing) {
    CharacterHeapBanks banks;
    std::vector<uint8_t> image = CharacterImage(R"({"name": "ChrCategory", "type": "SINT32", "value": 1})");
    CCharacter character;
    character.Load(nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
    ASSERT_NE(character.controlInput, nullptr);
    EXPECT_EQ(banks.blocks.size(), 2u);  // from the arena (with the auxiliary block)
    // One value is made non-zero first, so a Refresh that wrote zeros would show up as well as one
    // that wrote anything else.
    character.controlInput->values[3] = 0.5f;
    character.controlInput->Refresh();
    for (int32_t i = 0; i < CCharacterControlInput::kValues; ++i)
        EXPECT_FLOAT_EQ(character.controlInput->values[i], i == 3 ? 0.5f : 0.0f) << i;
    character.ClearRuntime();
    // The pointer is cleared, but the block itself stays with the banks until they are destroyed.
    EXPECT_EQ(character.controlInput, nullptr);
    banks.full = true;
    CCharacter starved;
    starved.Load(nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
    EXPECT_EQ(starved.controlInput, nullptr);
}

// A behaviour class with four states: none, flag 0x8, flags 0x8 | 0x10, and the character's hold and death
// flags.
const CActorBehaviorStateRecord kStates[4] = {{{0, 0x0}, 0}, {{0, 0x8}, 0}, {{0, 0x18}, 0}, {{0, 0x6}, 0}};

// Copies the real descriptor and swaps in the four-state table, leaving the static one untouched.
// The behaviours store a pointer to the copy, so each test keeps it in a local declared ahead of
// them.
CBehaviorClassDesc TestCharacterBehaviorClass() {
    CBehaviorClassDesc desc = CCharacterBehavior::s_ClassDesc;
    desc.stateCount = 4;
    desc.stateTable = kStates;
    return desc;
}

TEST(CharacterBehavior, AcceptsHeroActionsByItsStateFlags) {
    const CBehaviorClassDesc desc = TestCharacterBehaviorClass();
    CCharacterBehavior behavior;
    behavior.classDesc = &desc;
    struct Case {
        int32_t state;
        int32_t action;
        bool accepted;
    };
    // State 0 has no flags and refuses. State 1 (0x8) accepts 0, 5 and 27. State 2 (0x18) still
    // accepts 0 and 27 but refuses 5, so the added 0x10 narrows the choice. State -1 is no table
    // entry and refuses too.
    const Case cases[] = {{0, 0, false}, {1, 0, true},  {1, 5, true},  {1, 27, true},
                          {2, 0, true},  {2, 27, true}, {2, 5, false}, {-1, 0, false}};
    for (const Case& c : cases) {
        behavior.state = c.state;
        EXPECT_EQ(behavior.AcceptsHeroAction(c.action), c.accepted) << c.state << " " << c.action;
    }
}

// The inner answer replaces the outer one and is not combined with it. Action 0 is refused
// although the outer state accepts it, and later action 3 is refused by the inner 0x18 state while
// the outer state has not changed.
TEST(CharacterBehavior, ARunningCharacterSubBehaviourAnswersInstead) {
    const CBehaviorClassDesc desc = TestCharacterBehaviorClass();
    CCharacterBehavior outer, inner;
    outer.classDesc = inner.classDesc = &desc;
    outer.state = 1;  // would accept anything
    inner.state = 0;  // accepts nothing
    outer.subBehavior = &inner;
    EXPECT_FALSE(outer.AcceptsHeroAction(0));
    inner.state = 2;
    EXPECT_TRUE(outer.AcceptsHeroAction(27));
    EXPECT_FALSE(outer.AcceptsHeroAction(3));
}

TEST(Character, StateQueriesReadTheRunningBehavioursState) {
    const CBehaviorClassDesc desc = TestCharacterBehaviorClass();
    CCharacterBehavior behavior;
    behavior.classDesc = &desc;
    CCharacter character;
    // Without a running behaviour these queries answer false and do not follow the null pointer.
    EXPECT_FALSE(character.IsDead());
    EXPECT_FALSE(character.IsStateFlag2Active());
    EXPECT_FALSE(character.RecordsHitDetails());
    character.runningBehavior = &behavior;
    behavior.state = 3;
    behavior.stateTime = 1.0f;
    EXPECT_TRUE(character.IsDead());
    EXPECT_TRUE(character.IsStateFlag2Active());
    // The time test is strict: with 1.0 s spent in state 3, a limit of 0.5 passes and a limit of
    // 1.0 does not. A state other than the running one fails even with a limit of 0.
    EXPECT_TRUE(character.IsStateActiveFor(3, 0.5f));
    EXPECT_FALSE(character.IsStateActiveFor(3, 1.0f));
    EXPECT_FALSE(character.IsStateActiveFor(2, 0.0f));
    behavior.state = 1;
    EXPECT_FALSE(character.IsDead());
    EXPECT_FALSE(character.IsStateFlag2Active());
    // State 1 lacks the flag, but a hold timer above 0 is enough to make the query true.
    character.holdTimer = 0.2f;
    EXPECT_TRUE(character.IsStateFlag2Active());
    // The behaviour is a local the character does not own, so the link is cut before the character
    // is destroyed.
    character.runningBehavior = nullptr;
}

TEST_F(CharacterLife, ASavedRagdollStateComesBackWhenItsDelayRunsOut) {
    character_.Init();
    CCharacterRagDoll& ragdoll = *character_.ragDoll;
    ragdoll.Activate(nullptr);
    // Two frames take the ragdoll from pending (2) to active (1) before its state is saved.
    character_.Manage();
    character_.Manage();
    ASSERT_EQ(ragdoll.state, 1);
    ragdoll.SetMode(2);
    const int32_t id = ragdoll.SaveState();
    ASSERT_GE(id, 0);
    ragdoll.SetMode(3);
    // After the first frame 0.5 s remain, so mode 3 stays. The second frame uses up the delay,
    // mode 2 returns and the pending id goes back to -1.
    character_.RestoreRagDollStateIn(id, 1.5f);  // frames of 1 s
    character_.Manage();
    EXPECT_EQ(ragdoll.mode, 3);
    character_.Manage();
    EXPECT_EQ(ragdoll.mode, 2);
    EXPECT_EQ(character_.ragDollRestoreId, -1);
    // An id of -1 names no saved state, so the request starts no timer despite its 5 s delay.
    character_.RestoreRagDollStateIn(-1, 5.0f);
    EXPECT_EQ(character_.ragDollRestoreTimer, 0.0f);
    character_.Term();
}

TEST(StimuliGenerator, ReadingSwitchesItOnWithItsValuesAndZeroDefaults) {
    JsonValue value;
    XmbTree tree;
    std::vector<uint8_t> image;
    std::string error;
    // The image is built by hand because CharacterImage always writes a Character root, while the
    // generator reads its own node.
    ASSERT_TRUE(ParseJson(R"({"name": "OdorStimuli", "type": "Odor", "children": [
        {"name": "Radius", "type": "FLOAT", "value": 4.0},
        {"name": "Frequency", "type": "FLOAT", "value": 0.5}]})",
                          &value, &error))
        << error;
    ASSERT_TRUE(XmbTreeFromJson(value, &tree, &error)) << error;
    ASSERT_TRUE(WriteXmbImage(tree, false, &image, &error)) << error;
    CStimuliGenerator odor;
    odor.Update(1.0f);
    EXPECT_EQ(odor.elapsed, 0.0f);  // off until read
    odor.Read(oxXMBNode::InitFromBuffer(image.data(), image.size()));
    EXPECT_EQ(odor.enabled, 1);
    EXPECT_FLOAT_EQ(odor.radius, 4.0f);
    EXPECT_FLOAT_EQ(odor.frequency, 0.5f);
    EXPECT_EQ(odor.intensity, 0.0f);
    // A life duration of 0 does not stop the clock: the two updates below still add up to 0.5.
    EXPECT_EQ(odor.lifeDuration, 0.0f);
    odor.Update(0.25f);
    odor.Update(0.25f);
    EXPECT_FLOAT_EQ(odor.elapsed, 0.5f);
    odor.Reset();
    EXPECT_EQ(odor.elapsed, 0.0f);
}

// The function is static and works on the caller's list, so no character is needed. Different
// matrices, vectors and kinds show that the second call leaves the first entry as it was.
TEST(Character, AvoidanceShapesAreAppendedInOrder) {
    std::vector<CAvoidanceShape> list;
    Mat44 m = kMat44Identity;
    m.r[3] = {1, 2, 3, 1};
    CCharacter::AddAvoidanceShape(list, m, {0, 0, 1, 0}, 4, 0.5f);
    CCharacter::AddAvoidanceShape(list, kMat44Identity, {1, 0, 0, 0}, 2, 1.5f);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_FLOAT_EQ(list[0].matrix.r[3].y, 2.0f);
    EXPECT_EQ(list[0].kind, 4);
    EXPECT_FLOAT_EQ(list[0].radius, 0.5f);
    EXPECT_FLOAT_EQ(list[1].vector.x, 1.0f);
    EXPECT_EQ(list[1].kind, 2);
}

}  // namespace
