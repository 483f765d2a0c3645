/*
 * Loads entities from small JSON records and checks what lands in their fields. The fixture's Read
 * wraps a list of fields in one record and converts it to a binary image, and Load then takes the
 * root node of that image. ReadingScripts notes the script records met on the way, and ArenaWorld
 * supplies memory for id arrays; both are reached through global registration, which has to end
 * before the object does. Further tests cover the debug switches, the defaults, the camera target
 * and the factory.
 */
#include "game/objects/entities/entity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/core/config/game_config.h"
#include "game/objects/entities/entity_world.h"
#include "tests/game/objects/objects_fixture.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

using zorva::test::XmbImageFromJson;

namespace {

// Records which script records the entity reads.
class ReadingScripts : public CScriptHandlers {
  public:
    void Read(CScriptHandler&, const oxXMBNode& node) override { reads.emplace_back(node.GetName()); }
    void Bind(CScriptHandler&, CResourceBank*, CEntity*) override {}
    void Release(CScriptHandler&) override {}
    void CallEvent(CScriptHandler&, EScriptEvent) override {}
    void SaveData(CScriptHandler&, CChunkWriter&, const char*) override {}
    void RestoreData(CScriptHandler&, CChunkWriter&, const char*) override {}
    void* AllocProxy(size_t) override { return nullptr; }
    void FreeProxy(void*) override {}
    std::vector<std::string> reads;
};

class EntityTest : public zorva::test::ObjectModelTest {
  protected:
    EntityTest() { SetScriptHandlers(&scripts); }
    // Runs before the members are destroyed, so the global pointer is never left on a dead scripts
    // object.
    ~EntityTest() override { SetScriptHandlers(nullptr); }

    // Takes comma-separated JSON objects and makes them the children of one item node. The bytes
    // stay in a member because nodes point into the buffer; a second call replaces it, so nodes
    // from the first are no longer usable.
    void Read(const std::string& fields) {
        image = XmbImageFromJson(R"({"name": "Item", "type": "EntityItem", "children": [)" + fields + "]}");
    }

    std::vector<uint8_t> image;
    ReadingScripts scripts;
};

// The ids 41 to 44 differ from each other and the scalars from their defaults, so a key that is
// skipped or stored in the wrong field shows up. The rotation of four halves has unit length, 4 *
// 0.25 = 1.
TEST_F(EntityTest, ReadsEveryKeyItStores) {
    CEntity e;
    Read(R"(
        {"name": "__Hc", "type": "UINT64", "value": "0x1122334455667788"},
        {"name": "__Name", "type": "STRING", "value": "Door"},
        {"name": "Rot", "type": "FLOAT", "array": true, "values": [0.5, 0.5, 0.5, 0.5]},
        {"name": "Pos", "type": "FLOAT", "array": true, "values": [1, 2, 3, 1]},
        {"name": "ParentGroup", "type": "UINT64", "value": 41},
        {"name": "Priority", "type": "FLOAT", "value": 0.9},
        {"name": "BeginBehavior", "type": "UINT64", "value": 42},
        {"name": "Options", "type": "Options", "children": [
            {"name": "Value", "type": "UINT32", "value": 130}, {"name": "More", "type": "UINT32", "value": 7}]},
        {"name": "FallBackScript", "type": "ScriptRef", "children": []},
        {"name": "SecondaryFallBackScript", "type": "ScriptRef", "children": []},
        {"name": "CollisionNew", "type": "Collision", "children": [
            {"name": "if", "type": "CollisionIf", "children": [{"name": "Mode", "type": "UINT32", "value": 1}]}]},
        {"name": "MFTStandardOverload", "type": "UINT64", "value": 43},
        {"name": "MFTFightOverload", "type": "UINT64", "value": 44},
        {"name": "MFTMinTimeToAddAnotherHitFx", "type": "FLOAT", "value": 1.5},
        {"name": "MFTIntensityFactorToAddAnotherHitFx", "type": "FLOAT", "value": 3},
        {"name": "MFTMinTimeToPlayAnotherHitFxForEntity", "type": "FLOAT", "value": 0.25},
        {"name": "DisableOutOfWorld", "type": "BOOL", "value": true},
        {"name": "KeepCollisionInCinematic_HACK_NO_SUPPORT", "type": "BOOL", "value": true})");
    e.Load(nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
    EXPECT_EQ(e.id, 0x1122334455667788u);
    EXPECT_STREQ(e.name, "Door");
    EXPECT_FLOAT_EQ(e.rotation.x, 0.5f);
    EXPECT_FLOAT_EQ(e.rotation.w, 0.5f);
    EXPECT_FLOAT_EQ(e.position.y, 2.0f);
    EXPECT_FLOAT_EQ(e.position.z, 3.0f);
    EXPECT_EQ(e.parentGroupId, 41u);
    EXPECT_FLOAT_EQ(e.priority, 0.9f);
    EXPECT_FLOAT_EQ(e.ListSortKey(), 0.9f);
    EXPECT_EQ(e.beginBehaviorId, 42u);
    EXPECT_EQ(e.options, 130u);  // the first element only
    EXPECT_EQ(scripts.reads, (std::vector<std::string>{"FallBackScript", "SecondaryFallBackScript"}));
    EXPECT_EQ(e.collisionMode, 1u);
    EXPECT_EQ(e.standardHitFxOverload, 43u);
    EXPECT_EQ(e.fightHitFxOverload, 44u);
    EXPECT_FLOAT_EQ(e.minTimeToAddAnotherHitFx, 1.5f);
    EXPECT_FLOAT_EQ(e.intensityFactorToAddAnotherHitFx, 3.0f);
    EXPECT_FLOAT_EQ(e.minTimeToPlayAnotherHitFxForEntity, 0.25f);
    EXPECT_EQ(e.disableOutOfWorld, 1);
    EXPECT_EQ(e.keepCollisionInCinematic, 1);
}

// Each row gives the Mode read, the two debug switches and then the outcome: the mode kept, which
// descriptor exists and its convexity. Mode 0 makes a plain body, 1 a breakable one and 2 a
// character, while 3 and 9 are kept without a descriptor. With EnableDebugNoPartialDyn a mode 1
// turns into 0 with a plain body; with EnableDebugForceConcavePartialDyn it stays breakable but
// its convexity drops from 2 to 1.
TEST_F(EntityTest, CollisionKindMakesItsDescriptor) {
    struct Case {
        uint32_t kind;
        bool noPartialDyn, forceConcave;
        uint32_t mode;
        bool body, breakable, character;
        int32_t convexity;
    };
    const Case cases[] = {
        {0, false, false, 0, true, false, false, 0},  {1, false, false, 1, true, true, false, 2},
        {1, true, false, 0, true, false, false, 0},   {1, false, true, 1, true, true, false, 1},
        {2, false, false, 2, false, false, true, 0},  {3, false, false, 3, false, false, false, 0},
        {9, false, false, 9, false, false, false, 0},
    };
    CGameConfig::SPhysics& physics = g_GameConfig.Physics;
    // This is a copy, while physics refers to the global config itself; the copy puts the switches
    // back at the end. The loop uses only EXPECT checks, which do not return early, so that last
    // line is reached.
    const CGameConfig::SPhysics kept = physics;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        physics.EnableDebugNoPartialDyn = c.noPartialDyn;
        physics.EnableDebugForceConcavePartialDyn = c.forceConcave;
        Read(R"({"name": "CollisionNew", "type": "Collision", "children": [
                {"name": "if", "type": "CollisionIf", "children": [{"name": "Mode", "type": "UINT32", "value": )" +
             std::to_string(c.kind) + R"(}]},
                {"name": "then", "type": "CollisionThen", "children": [
                    {"name": "primitive", "type": "UINT64", "value": 77},
                    {"name": "mass", "type": "FLOAT", "value": 70}]}]})");
        CEntity e;
        e.Load(nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
        EXPECT_EQ(e.collisionMode, c.mode);
        EXPECT_EQ(e.physicsDesc != nullptr, c.body);
        EXPECT_EQ(e.characterDesc != nullptr, c.character);
        if (e.physicsDesc) {
            EXPECT_EQ(e.physicsDesc->primitive.id, 77u);
        }
        // dynamic_cast on a null body gives null, so rows without a body pass here as not
        // breakable. Convexity is compared only for breakable ones, which makes the 0 in the other
        // rows a filler.
        auto* breakable = dynamic_cast<CPhysBreakableBodyDesc*>(e.physicsDesc.get());
        EXPECT_EQ(breakable != nullptr, c.breakable);
        if (breakable) {
            EXPECT_EQ(breakable->convexity, c.convexity);
        }
        if (e.characterDesc) {
            EXPECT_FLOAT_EQ(e.characterDesc->mass, 70.0f);
        }
    }
    physics = kept;
}

// Loads just an id and a one-element rotation; the rest must hold what the constructor set, such
// as a w of 1 in both rotation and position.
TEST_F(EntityTest, AbsentKeysKeepTheirDefaults) {
    CEntity e;
    Read(R"({"name": "__Hc", "type": "UINT64", "value": 5},
            {"name": "Rot", "type": "FLOAT", "array": true, "values": [0.25]})");
    e.Load(nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
    EXPECT_FLOAT_EQ(e.rotation.x, 0.25f);  // a short array leaves the rest as it was
    EXPECT_FLOAT_EQ(e.rotation.w, 1.0f);
    EXPECT_FLOAT_EQ(e.position.w, 1.0f);
    EXPECT_FLOAT_EQ(e.position.x, 0.0f);
    EXPECT_FLOAT_EQ(e.priority, 0.5f);
    EXPECT_FLOAT_EQ(e.ListSortKey(), 0.5f);
    EXPECT_EQ(e.parentGroupId, 0u);
    EXPECT_EQ(e.beginBehaviorId, 0u);
    EXPECT_EQ(e.options, 0u);
    EXPECT_EQ(e.collisionMode, kCollisionModeNone);
    EXPECT_FLOAT_EQ(e.minTimeToAddAnotherHitFx, 0.7f);
    EXPECT_FLOAT_EQ(e.intensityFactorToAddAnotherHitFx, 2.0f);
    EXPECT_FLOAT_EQ(e.minTimeToPlayAnotherHitFxForEntity, 0.2f);
    EXPECT_EQ(e.disableOutOfWorld, 0);
    EXPECT_EQ(e.keepCollisionInCinematic, 0);
}

// Id arrays live in the bank's arena: here, blocks the test keeps.
class ArenaWorld : public CEntityWorld {
  public:
    ArenaWorld() { SetEntityWorld(this); }
    ~ArenaWorld() override { SetEntityWorld(nullptr); }
    // Takes one word more than the whole words in the size: 20 bytes give 3 words, 24 give 4, and
    // 0 gives 1, so the pointer is not null even then. Growing the outer vector moves the inner
    // ones but not their buffers, so earlier pointers stay good until the world is destroyed.
    void* AllocInBank(CResourceBank*, size_t bytes) override {
        return blocks.emplace_back(bytes / sizeof(uint64_t) + 1, 0).data();
    }
    std::vector<std::vector<uint64_t>> blocks;
};

TEST_F(EntityTest, ReadsTheValidityAndBehaviourIdArrays) {
    ArenaWorld world;
    // Declared after the world, so the entity is destroyed first, before the blocks its arrays lie
    // in.
    CEntity e;
    Read(R"(
        {"name": "Validity", "type": "Validity", "children": [
            {"name": "ValidInChapters", "type": "UINT64", "array": true, "values": [11, 12]},
            {"name": "ExceptInChapters", "type": "UINT64", "array": true, "values": [13]},
            {"name": "ValidOnlyWhenThisChapterRestored", "type": "UINT64", "value": 14}]},
        {"name": "SystemBehaviors", "type": "UINT64", "array": true, "values": [21, 22, 23]},
        {"name": "InstanciatedBehaviors", "type": "UINT64", "array": true, "values": [24]})");
    e.Load(nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
    // ASSERT rather than EXPECT: with too small a count the next line would read past the array.
    ASSERT_EQ(e.validity.validIn.count, 2u);
    EXPECT_EQ(e.validity.validIn.items[1].id, 12u);
    ASSERT_EQ(e.validity.exceptIn.count, 1u);
    EXPECT_EQ(e.validity.exceptIn.items[0].id, 13u);
    EXPECT_EQ(e.validity.onlyWhenRestored.id, 14u);
    ASSERT_EQ(e.systemBehaviors.count, 3u);
    EXPECT_EQ(e.systemBehaviors.items[2].id, 23u);
    ASSERT_EQ(e.instanciatedBehaviors.count, 1u);
    EXPECT_EQ(e.instanciatedBehaviors.items[0].id, 24u);

    SetEntityWorld(nullptr);  // a world without banks keeps no arrays
    CEntity bare;
    bare.Load(nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
    EXPECT_EQ(bare.systemBehaviors.count, 0u);
    EXPECT_EQ(bare.validity.validIn.count, 0u);
}

TEST_F(EntityTest, CameraTargetComesFromTheAimOffsetsOfTheFirstChild) {
    ArenaWorld world;
    CEntity e;
    // Filled with 9s so that an untouched target cannot pass for the zero vector; the call answers
    // true even without offsets.
    Vec4 target{9, 9, 9, 9};
    EXPECT_TRUE(e.GetCameraTarget(0, target));
    EXPECT_EQ(target.x + target.y + target.z + target.w, 0.0f);  // no offsets: the zero vector
    Read(R"({"name": "Camera", "type": "CameraData", "children": [
                {"name": "Aim", "type": "AimOffsets", "children": [
                    {"name": "TargetOffsetLeft", "type": "FLOAT", "value": 1.5},
                    {"name": "TargetOffsetFront", "type": "FLOAT", "value": -2},
                    {"name": "DebugTargetOffsetUp", "type": "FLOAT", "value": 4}]}]})");
    e.Load(nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
    ASSERT_NE(e.cameraAimOffsets, nullptr);
    EXPECT_FLOAT_EQ(e.cameraAimOffsets->debugTargetOffsetUp, 4.0f);
    EXPECT_TRUE(e.GetCameraTarget(0, target));
    // Left goes to x and front to z. y stays 0 because the record has only the debug up offset of
    // 4, which is stored but not added to the target.
    EXPECT_FLOAT_EQ(target.x, 1.5f);
    EXPECT_FLOAT_EQ(target.y, 0.0f);
    EXPECT_FLOAT_EQ(target.z, -2.0f);
    EXPECT_FLOAT_EQ(target.w, 0.0f);
}

// The factory constructs in the caller's memory, which must be large enough and aligned for a
// CEntity, and answers null for null. The buffer is on the stack, so destroy has to end the object
// without freeing the memory.
TEST_F(EntityTest, FactoryBuildsInTheMemoryGiven) {
    EXPECT_EQ(CEntity::s_ClassDesc.factory(nullptr), nullptr);
    alignas(CEntity) unsigned char memory[sizeof(CEntity)];
    CEntity* e = CEntity::s_ClassDesc.factory(memory);
    ASSERT_EQ(static_cast<void*>(e), memory);
    EXPECT_FLOAT_EQ(e->priority, 0.5f);
    EXPECT_STREQ(e->primaryScript.name, "Empty");
    CEntity::s_ClassDesc.destroy(e);
}

}  // namespace
