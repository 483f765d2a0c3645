/*
 * Reads small XMB trees into the body, breakable body and character descriptions and checks each
 * value against its key or its default. Primitives go through two stages: reading stores only a
 * 64-bit id, and resolving turns the id into a record through an installed finder, which selection
 * then depends on. The fixture swaps in a finder over two global records, so no bank is needed.
 * The tests at the end stand alone and cover 64-bit names, the default primitive record and the
 * mass of a fixed body.
 */
#include "game/physics/data/phys_desc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compat/physics/kit.h"
#include "tests/game/objects/objects_fixture.h"

using zorva::test::ItemTree;

namespace {

// Owns the bytes that Root() hands over as a bare pointer and size. Keep it in a named local for
// as long as nodes, or strings read through them, are in use.
struct Tree {
    explicit Tree(const std::string& fields) : image(ItemTree(fields)) {}
    oxXMBNode Root() { return oxXMBNode::InitFromBuffer(image.data(), image.size()); }
    std::vector<uint8_t> image;
};

// A finder over a fixed table: id 1 -> a, 2 -> b, anything else none.
oxPhysPrimitive g_a, g_b;
// The bank argument is ignored, which is why the tests can resolve with a null bank. The records
// are told apart by address alone, so their contents don't matter.
oxPhysPrimitive* TableFinder(CResourceBank*, uint64_t id) {
    return id == 1 ? &g_a : id == 2 ? &g_b : nullptr;
}

class PhysDescTest : public ::testing::Test {
  protected:
    // The finder is global state, not part of the fixture: it is set anew for each test and
    // cleared in the destructor, so it can't leak into tests outside this fixture.
    PhysDescTest() { SetPhysPrimitiveFinder(&TableFinder); }
    ~PhysDescTest() override { SetPhysPrimitiveFinder(nullptr); }
    CPhysDescContext context;
};

TEST_F(PhysDescTest, BodyKeysAndDefaults) {
    // Expected values follow the member order, so a row reads as its fields, three ids, the config
    // and then seven floats.
    struct Case {
        const char* fields;
        uint64_t primitive, controlled, controlledBone;
        int32_t config;
        float debris, carry, linear, angular, highLinear, highAngular, flotation;
    };
    // Without keys, angular damping is 0.05, both high collision speeds are -1 and flotation is 1;
    // the rest are 0. Config takes the first value of whatever it finds: 12 from the array [12,
    // 13], 5 from a node whose first child holds 5.
    const Case cases[] = {
        {"", 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0.05f, -1.0f, -1.0f, 1.0f},
        {R"({"name": "primitive", "type": "UINT64", "value": 7},
            {"name": "controlled", "type": "UINT64", "value": 8},
            {"name": "controlledBone", "type": "UINT64", "value": 9},
            {"name": "config", "type": "SINT32", "array": true, "values": [12, 13]},
            {"name": "debrisOptimThreshold", "type": "FLOAT", "value": 2},
            {"name": "carryDamping", "type": "FLOAT", "value": 0.25},
            {"name": "linearDamping", "type": "FLOAT", "value": 0.1},
            {"name": "angularDamping", "type": "FLOAT", "value": 0.2},
            {"name": "highCollisionMinLinearSpeed", "type": "FLOAT", "value": 3},
            {"name": "highCollisionMinAngularSpeed", "type": "FLOAT", "value": 4},
            {"name": "flotationCoefficient", "type": "FLOAT", "value": 0.5})",
         7, 8, 9, 12, 2.0f, 0.25f, 0.1f, 0.2f, 3.0f, 4.0f, 0.5f},
        // A config node without children reads 0, as does an empty array.
        {R"({"name": "config", "type": "Config", "children": []})", 0, 0, 0, 0, 0, 0, 0, 0.05f, -1, -1, 1},
        {R"({"name": "config", "type": "SINT32", "array": true, "values": []})", 0, 0, 0, 0, 0, 0, 0, 0.05f,
         -1, -1, 1},
        {R"({"name": "config", "type": "Config", "children": [{"name": "v", "type": "UINT32", "value": 5}]})",
         0, 0, 0, 5, 0, 0, 0, 0.05f, -1, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        Tree tree(c.fields);
        CPhysBodyDesc desc;
        // The 0 expected in several rows must be written by Load. Without this 99, a Load that
        // skipped an absent or empty config could pass on a value that was 0 already.
        desc.config = 99;
        desc.Load(context, tree.Root());
        EXPECT_EQ(desc.primitive.id, c.primitive);
        EXPECT_EQ(desc.controlled, c.controlled);
        EXPECT_EQ(desc.controlledBone, c.controlledBone);
        EXPECT_EQ(desc.config, c.config);
        EXPECT_FLOAT_EQ(desc.debrisOptimThreshold, c.debris);
        EXPECT_FLOAT_EQ(desc.carryDamping, c.carry);
        EXPECT_FLOAT_EQ(desc.linearDamping, c.linear);
        EXPECT_FLOAT_EQ(desc.angularDamping, c.angular);
        EXPECT_FLOAT_EQ(desc.highCollisionMinLinearSpeed, c.highLinear);
        EXPECT_FLOAT_EQ(desc.highCollisionMinAngularSpeed, c.highAngular);
        EXPECT_FLOAT_EQ(desc.flotationCoefficient, c.flotation);
    }
    // A missing "then" gives every default.
    CPhysBodyDesc empty;
    empty.Load(context, oxXMBNode::Empty());
    EXPECT_FLOAT_EQ(empty.angularDamping, 0.05f);
    EXPECT_FLOAT_EQ(empty.flotationCoefficient, 1.0f);
}

TEST_F(PhysDescTest, ProgressiveBreakageReadsItsValuesOnlyWhenOn) {
    struct Case {
        const char* fields;
        int32_t convexity, progressive;
        float maxDeformation, resistance;
    };
    // Both values under "then" differ from what is expected, so a reader that ignored the "if"
    // would show 0.3 and 0.9 instead of 0.
    const char* off = R"({"name": "progressiveBreakage", "type": "PB", "children": [
        {"name": "if", "type": "PBIf", "children": [{"name": "v", "type": "UINT32", "value": 0}]},
        {"name": "then", "type": "PBThen", "children": [{"name": "maxDeformation", "type": "FLOAT", "value": 0.3},
                                                         {"name": "resistance", "type": "FLOAT", "value": 0.9}]}]})";
    // Resistance is left out on purpose, and convexity is 0 because its default is 2, so an
    // explicit zero must win over the default.
    const char* on = R"({"name": "progressiveBreakage", "type": "PB", "children": [
        {"name": "if", "type": "PBIf", "children": [{"name": "v", "type": "UINT32", "value": 1}]},
        {"name": "then", "type": "PBThen", "children": [{"name": "maxDeformation", "type": "FLOAT", "value": 0.3}]}]},
        {"name": "convexity", "type": "SINT32", "value": 0})";
    // The default of 0.5 for resistance applies only when the breakage is on; when it is off, both
    // floats stay 0.
    const Case cases[] = {
        {"", 2, 0, 0.0f, 0.0f},
        {off, 2, 0, 0.0f, 0.0f},  // "if" 0: neither value is read
        {on, 0, 1, 0.3f, 0.5f},   // the absent resistance takes its default
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        Tree tree(c.fields);
        CPhysBreakableBodyDesc desc;
        desc.Load(context, tree.Root());
        EXPECT_EQ(desc.convexity, c.convexity);
        EXPECT_EQ(desc.progressiveBreakage, c.progressive);
        EXPECT_FLOAT_EQ(desc.maxDeformation, c.maxDeformation);
        EXPECT_FLOAT_EQ(desc.resistance, c.resistance);
        EXPECT_FLOAT_EQ(desc.angularDamping, 0.05f);  // the base keys were read too
    }
}

TEST_F(PhysDescTest, CharacterKeysAndDefaults) {
    CPhysCharacterDesc desc;
    // An empty node stands for a description with no keys at all, so each value below is a
    // default.
    ReadCharacterDesc(desc, context, oxXMBNode::Empty());
    EXPECT_TRUE(desc.primitives.empty());
    EXPECT_FLOAT_EQ(desc.mass, 80.0f);
    EXPECT_FLOAT_EQ(desc.maxClimbSlope, 50.0f);
    EXPECT_FLOAT_EQ(desc.ratioVelocityOnGroundUp, 0.7f);
    EXPECT_FLOAT_EQ(desc.ratioVelocityOnGroundDown, 1.3f);
    EXPECT_FLOAT_EQ(desc.gravityTotalDistanceOfTheMoving, 5.0f);
    EXPECT_FLOAT_EQ(desc.gravityTotalDurationOfTheMoving, 0.0f);
    EXPECT_FLOAT_EQ(desc.gravityVelocityAtStart, 0.0f);
    EXPECT_FLOAT_EQ(desc.gravityVelocityAtEnd, 15.0f);
    EXPECT_EQ(desc.pureDynPushedWithKeepDistance, 0);

    // Key names are matched as spelled here, some with a capital and some without. Each number
    // differs from its default, for instance mass 60 against 80, so a key that was missed would
    // show.
    Tree tree(R"({"name": "Primitives", "type": "Prim", "array": true, "values": [
                    {"children": [{"name": "Primitive", "type": "UINT64", "value": 1},
                                  {"name": "StringId", "type": "STRING", "value": "Stand"}]},
                    {"children": [{"name": "Primitive", "type": "UINT64", "value": 2},
                                  {"name": "StringId", "type": "STRING", "value": "Crouch"}]}]},
                 {"name": "DefaultPrimitive", "type": "UINT64", "value": 2},
                 {"name": "mass", "type": "FLOAT", "value": 60},
                 {"name": "maxClimbSlope", "type": "FLOAT", "value": 40},
                 {"name": "GravityVelocityAtEnd", "type": "FLOAT", "value": 20},
                 {"name": "PureDynPushedWithKeepDistance", "type": "BOOL", "value": true})");
    ReadCharacterDesc(desc, context, tree.Root());
    // Must stop the test on a mismatch, since the entries are indexed below.
    ASSERT_EQ(desc.primitives.size(), 2u);
    EXPECT_EQ(desc.primitives[0].primitive.id, 1u);
    ASSERT_NE(desc.primitives[0].stringId, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(desc.primitives[0].stringId), "Stand");
    EXPECT_STREQ(reinterpret_cast<const char*>(desc.primitives[1].stringId), "Crouch");
    EXPECT_EQ(desc.defaultPrimitive.id, 2u);
    EXPECT_FLOAT_EQ(desc.mass, 60.0f);
    EXPECT_FLOAT_EQ(desc.maxClimbSlope, 40.0f);
    EXPECT_FLOAT_EQ(desc.gravityVelocityAtEnd, 20.0f);
    EXPECT_EQ(desc.pureDynPushedWithKeepDistance, 1);
}

TEST_F(PhysDescTest, SelectsTheCharacterPrimitive) {
    struct Case {
        std::vector<uint64_t> entries;
        uint64_t defaultId;
        int32_t index;
        oxPhysPrimitive* record;
    };
    // In {2, 1, 2} with default 2 the records are b, a, b, so index 0 wins over index 2. In {1, 2}
    // with default 5 the default resolves to null, which equals neither entry's record, and the
    // answer is -1 with no record.
    const Case cases[] = {
        {{1}, 2, 0, &g_a},         // one entry: selected whatever the default says
        {{1}, 0, 0, &g_a},         //
        {{1, 2}, 2, 1, &g_b},      // the entry whose record is the default's
        {{2, 1, 2}, 2, 0, &g_b},   // the first such entry
        {{1, 2}, 5, -1, nullptr},  // an unknown default matches none
        {{}, 1, -1, nullptr},
    };
    for (const Case& c : cases) {
        CPhysCharacterDesc desc;
        for (uint64_t id : c.entries)
            desc.primitives.push_back({{id, nullptr}, nullptr});
        desc.defaultPrimitive.id = c.defaultId;
        // The entries were pushed with null records, and selection answers with records, so
        // resolving has to come first.
        ResolvePrimitiveList(desc, nullptr);
        // 7 is no row's answer, so the call must write the index even when it selects nothing.
        int32_t index = 7;
        EXPECT_EQ(SelectCharacterPrimitive(desc, &index), c.record);
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(SelectCharacterPrimitive(desc, nullptr), c.record);  // the index may be left out
    }
}

TEST_F(PhysDescTest, ResolvingAndClearing) {
    CPhysBodyDesc desc;
    desc.primitive.id = 2;
    desc.ResolvePrimitive(nullptr);
    EXPECT_EQ(desc.primitive.record, &g_b);
    // Clearing drops the id along with the record, so resolving again would not bring the old
    // primitive back.
    desc.ClearPrimitive();
    EXPECT_EQ(desc.primitive.id, 0u);
    EXPECT_EQ(desc.primitive.record, nullptr);
    desc.primitive.id = 9;  // no bank holds it
    desc.ResolvePrimitive(nullptr);
    EXPECT_EQ(desc.primitive.record, nullptr);

    CPhysCharacterDesc character;
    character.primitives.push_back({{1, nullptr}, nullptr});
    character.defaultPrimitive.id = 1;
    ResolvePrimitiveList(character, nullptr);
    EXPECT_EQ(character.defaultPrimitive.record, &g_a);
    // The list keeps its entry and loses only the record in it, while the default loses its id as
    // well.
    ClearCharacterPrimitives(character);
    EXPECT_EQ(character.defaultPrimitive.id, 0u);
    EXPECT_EQ(character.primitives[0].primitive.record, nullptr);
    // A single entry is selected whatever the default says, so this would return the first record
    // had the entry kept it.
    EXPECT_EQ(SelectCharacterPrimitive(character, nullptr), nullptr);
}

TEST(PhysDescNames, HalvesOfSixtyFourBitNames) {
    EXPECT_TRUE(IsSameName64(0x100000002ull, 0x100000002ull));
    // The two names share the low half, 2, and differ only in the high one; a comparison cut to 32
    // bits would call them the same.
    EXPECT_FALSE(IsSameName64(0x100000002ull, 0x000000002ull));
    EXPECT_FALSE(IsNameSet(0));
    // The low half is 0 here, so the test for a set name has to look at all 64 bits.
    EXPECT_TRUE(IsNameSet(0x100000000ull));
    EXPECT_TRUE(IsNameSet(1));
}

TEST(PhysDescPrimitive, DefaultRecord) {
    // A const object without an initializer compiles only while the type sets up its own members,
    // so the values below come from the type itself. The half extents have defaults too, although
    // the default type is a sphere.
    const oxPhysPrimitive p;
    EXPECT_EQ(p.type, uint32_t{oxPhysPrimitive::kSphere});
    EXPECT_FLOAT_EQ(p.radius, 1.0f);
    EXPECT_FLOAT_EQ(p.halfExtents.x, 0.7f);
    EXPECT_FLOAT_EQ(p.halfExtents.y, 0.7f);
    EXPECT_FLOAT_EQ(p.halfExtents.z, 0.4f);
    EXPECT_EQ(p.shape, nullptr);
}

}  // namespace

namespace {

TEST(PhysDescMass, RigidBodyMassKeepsTheDynamicMassOfAFixedBody) {
    kit::Shape* cube = kit::CreateBox({0.5f, 0.5f, 0.5f, 0}, 0);
    kit::BodyInfo info;
    info.shape = cube;
    kit::Body* body = kit::Body::Create(info);
    // The mass goes in before the switch to fixed, so the second check reads what the body kept
    // across the change.
    body->SetMassProperties(4.0f, {1, 1, 1, 0});
    EXPECT_FLOAT_EQ(RigidBodyMass(*body), 4.0f);
    body->SetMotionType(kit::kMotionFixed);
    EXPECT_FLOAT_EQ(RigidBodyMass(*body), 4.0f);  // the stored dynamic motion answers
    // Kit objects are reference counted: the test gives up its own reference to the body first,
    // then the one to the shape the body was made from.
    body->RemoveReference();
    cube->RemoveReference();
}

}  // namespace
