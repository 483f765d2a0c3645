// Binding records as designers write them: the script reference, the handler name and the values that go
// into the instance or the globals.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include <lauxlib.h>
#include <lua.h>

#include "engine/script/oxlua.h"
#include "game/objects/behaviors/behavior.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/entities/entity.h"
#include "game/objects/entities/entity_world.h"
#include "game/script/proxies/color_proxy.h"
#include "game/script/script_classes.h"
#include "game/script/script_export.h"
#include "game/script/script_proxies.h"
#include "support/script_heap.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace {

// Entities 1 and 3 exist, no other.
class TwoEntities : public CBehaviorWorld {
  public:
    // The ids match the Targets array of kBinding: 1 and 3 resolve, while 99, used there and by
    // Gone, gives null.
    CEntity* FindEntity(CResourceBank*, uint64_t id) override {
        return id == 1 ? &first : id == 3 ? &third : nullptr;
    }
    CBehavior* FindSystemBehavior(CEntity*, uint32_t) override { return nullptr; }
    void ActivateCamera(CEntity*, float) override {}
    void DeactivateCamera(CEntity*, float) override {}
    bool IsCameraActive(CEntity*) override { return false; }
    CEntity first, third;
};

// Pairs: bool, number, text, entity array with its middle entity missing, text array, two colours (the
// second without components), missing entity,
// an unknown code, then a lone code child that makes no pair.
const char* kBinding = R"json({"name": "FallBackScript", "type": "ScriptResourceRef", "children": [
  {"name": "luaRsc", "type": "ResourceRef", "array": true, "values": [
    {"children": [{"name": "rsc", "type": "UINT64", "value": "0x55"}, {"name": "rscType", "type": "UINT32", "value": 1673},
                  {"name": "rscSubType", "type": "UINT32", "value": 0}]},
    {"children": [{"name": "rsc", "type": "UINT64", "value": "0x4C55410000000002"}, {"name": "rscType", "type": "UINT32", "value": 1677},
                  {"name": "rscSubType", "type": "UINT32", "value": 0}]}]},
  {"name": "luaHandler", "type": "STRING", "value": "DemoDoor"},
  {"name": "luaStruct", "type": "LuaStruct", "children": [
    {"name": "t", "type": "SINT32", "value": 0}, {"name": "Open", "type": "SINT32", "value": 1},
    {"name": "t", "type": "UINT32", "value": 1}, {"name": "Speed", "type": "FLOAT", "value": 2.5},
    {"name": "t", "type": "SINT32", "value": 6}, {"name": "Label", "type": "STRING", "value": "door"},
    {"name": "t", "type": "SINT32", "value": 8}, {"name": "Targets", "type": "UINT64", "array": true, "values": [1, 99, 3]},
    {"name": "t", "type": "SINT32", "value": 21}, {"name": "Names", "type": "STRING", "array": true, "values": ["a", "b"]},
    {"name": "t", "type": "SINT32", "value": 10}, {"name": "Tint", "type": "Color", "children": [
      {"name": "X", "type": "FLOAT", "value": 1}, {"name": "Y", "type": "FLOAT", "value": 0.5},
      {"name": "Z", "type": "FLOAT", "value": 0}, {"name": "W", "type": "FLOAT", "value": 0.25}]},
    {"name": "t", "type": "SINT32", "value": 10}, {"name": "Blank", "type": "Color", "children": []},
    {"name": "t", "type": "SINT32", "value": 2}, {"name": "Gone", "type": "UINT64", "value": 99},
    {"name": "t", "type": "SINT32", "value": 9}, {"name": "Nothing", "type": "SINT32", "value": 1},
    {"name": "t", "type": "SINT32", "value": 1}]}]})json";

// Turns kBinding into the binary form the exporter reads: JSON text to JsonValue, then to XmbTree,
// then to an image whose root becomes node_. The bytes are held in a member, so they last as long
// as the node made from them. The world is a member too and is installed only between SetUp and
// TearDown.
class ScriptExportTest : public ScriptHeapTest {
  protected:
    void SetUp() override {
        ScriptHeapTest::SetUp();
        // A fatal assertion leaves only the function it stands in, so a failure in the base SetUp
        // has to be looked for here before going on.
        if (HasFatalFailure()) return;
        SetBehaviorWorld(&world_);
        JsonValue json;
        std::string error;
        ASSERT_TRUE(ParseJson(kBinding, &json, &error)) << error;
        XmbTree tree;
        ASSERT_TRUE(XmbTreeFromJson(json, &tree, &error)) << error;
        ASSERT_TRUE(WriteXmbImage(tree, false, &image_, &error)) << error;
        node_ = oxXMBNode::InitFromBuffer(image_.data(), image_.size());
    }
    void TearDown() override {
        // The global pointer is cleared while world_ still exists, so it does not dangle once the
        // fixture is destroyed.
        SetBehaviorWorld(nullptr);
        ScriptHeapTest::TearDown();
    }
    std::vector<uint8_t> image_;
    oxXMBNode node_;
    TwoEntities world_;
};

TEST_F(ScriptExportTest, TheRecordNamesTheFirstScriptReferenceItsHandlerAndItsValues) {
    CScriptHandler handler;
    GameScriptHandlers().Read(handler, node_);
    // The first entry of luaRsc, 0x55 with rscType 1673, is passed over; the id comes from the
    // second entry, whose rscType is 1677.
    EXPECT_EQ(handler.resourceId, 0x4C55410000000002ull);
    EXPECT_STREQ(handler.name, "DemoDoor");
    // Nine pairs of code and value make 18 children, and the lone code at the end is the
    // nineteenth. Reading the handler keeps it; it is the export that works in whole pairs.
    EXPECT_EQ(handler.data.GetChildCount(), 19);
}

TEST_F(ScriptExportTest, WholePairsAreExportedAndValuesThatCannotBeHadDropTheirKey) {
    CScriptHandler handler;
    GameScriptHandlers().Read(handler, node_);
    lua_newtable(L);
    // The last argument is the stack index of the table that receives the values, here the one
    // just pushed; 0 sends them to the globals instead.
    ExportScriptData(L, handler.data, nullptr, 1);
    lua_getfield(L, 1, "Open");
    EXPECT_EQ(lua_toboolean(L, -1), 1);
    lua_getfield(L, 1, "Speed");
    EXPECT_EQ(lua_tonumber(L, -1), 2.5);
    lua_getfield(L, 1, "Label");
    EXPECT_STREQ(lua_tostring(L, -1), "door");
    // Gone holds entity id 99, which the world does not know, and Nothing carries a code the
    // exporter does not handle. Both keys read as nil, as if they had never been written.
    lua_getfield(L, 1, "Gone");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_getfield(L, 1, "Nothing");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_settop(L, 1);

    // Each lua_rawgeti leaves its value on the stack, so the array moves one place down and is
    // addressed as -1, then -2, then -3. The missing 99 keeps its slot as nil, and entity 3 stays
    // at index 3 instead of moving up to 2.
    lua_getfield(L, 1, "Targets");
    ASSERT_TRUE(lua_istable(L, -1));
    lua_rawgeti(L, -1, 1);
    EXPECT_EQ(ToEntityProxy(L, -1), &world_.first);
    lua_rawgeti(L, -2, 2);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_rawgeti(L, -3, 3);
    EXPECT_EQ(ToEntityProxy(L, -1), &world_.third);
    lua_settop(L, 1);

    lua_getfield(L, 1, "Names");
    lua_rawgeti(L, -1, 2);
    EXPECT_STREQ(lua_tostring(L, -1), "b");
    lua_settop(L, 1);

    // Each colour is a new one of its own; a node without components gives opaque black.
    struct Colour {
        const char* key;
        float rgba[4];
    } colours[] = {{"Tint", {1, 0.5f, 0, 0.25f}}, {"Blank", {0, 0, 0, 1}}};
    // The components are compared exactly, which works because 1, 0.5, 0.25 and 0 have exact float
    // values. For Blank the expected alpha is 1 although its node has no children.
    for (const Colour& c : colours) {
        lua_getfield(L, 1, c.key);
        const float* rgba = ToColor(L, -1);
        // Fatal, because the loop below reads four floats through this pointer.
        ASSERT_NE(rgba, nullptr) << c.key;
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(rgba[k], c.rgba[k]) << c.key << k;
        lua_settop(L, 1);
    }
    lua_settop(L, 0);
}

TEST_F(ScriptExportTest, GlobalValuesGoWhenTheyAreCleared) {
    CScriptHandler handler;
    GameScriptHandlers().Read(handler, node_);
    ExportScriptData(L, handler.data, nullptr, 0);
    lua_getglobal(L, "Label");
    EXPECT_STREQ(lua_tostring(L, -1), "door");
    lua_pop(L, 1);
    // Clearing is given the same data as the export, and the globals named in it become nil again.
    ClearExportedScriptData(L, handler.data);
    lua_getglobal(L, "Label");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
}

// Objects of every other kind exist under the id 5 only; each finder pushes its kind's name as a value.
template <EScriptObjectKind Kind>
bool FindFive(lua_State* L, CResourceBank*, uint64_t id) {
    // A finder that fails must push nothing, and one that succeeds pushes exactly one value. The
    // value here is the enum's number, so a test can tell which finder was called for a key. Being
    // a template, it yields a separate function pointer for each kind.
    if (id != 5) return false;
    lua_pushinteger(L, static_cast<lua_Integer>(Kind));
    return true;
}

// Pairs for single objects with the codes 3 zone, 5 position, 11 curve, 15 path, 17 video setup
// and 22 tips stack, then two that fail with ids 6 and 0. The last two are arrays, code 12 for
// positions and 14 for zones, with ids other than 5 mixed in.
const char* kObjects = R"json({"name": "luaStruct", "type": "LuaStruct", "children": [
    {"name": "t", "type": "SINT32", "value": 3}, {"name": "Zone", "type": "UINT64", "value": 5},
    {"name": "t", "type": "SINT32", "value": 5}, {"name": "Position", "type": "UINT64", "value": 5},
    {"name": "t", "type": "SINT32", "value": 11}, {"name": "Curve", "type": "UINT64", "value": 5},
    {"name": "t", "type": "SINT32", "value": 15}, {"name": "Path", "type": "UINT64", "value": 5},
    {"name": "t", "type": "SINT32", "value": 17}, {"name": "Setup", "type": "UINT64", "value": 5},
    {"name": "t", "type": "SINT32", "value": 22}, {"name": "Tips", "type": "UINT64", "value": 5},
    {"name": "t", "type": "SINT32", "value": 3}, {"name": "NoZone", "type": "UINT64", "value": 6},
    {"name": "t", "type": "SINT32", "value": 22}, {"name": "NoTips", "type": "UINT64", "value": 0},
    {"name": "t", "type": "SINT32", "value": 12}, {"name": "Positions", "type": "UINT64", "array": true, "values": [5, 7, 5]},
    {"name": "t", "type": "SINT32", "value": 14}, {"name": "Zones", "type": "UINT64", "array": true, "values": [8, 5]}]})json";

// Each object kind is found through its finder and a value it does not find drops its key; the arrays of
// zones and positions leave a hole where an element is not found.
TEST(ScriptObjectExport, EachKindGoesThroughItsFinderAndArraysKeepTheirHoles) {
    // The finders are shared by the whole process, so the installed ones are kept here and put
    // back at the end for the tests that follow.
    ScriptObjectFinder saved[static_cast<size_t>(EScriptObjectKind::Count)];
    for (size_t k = 0; k < std::size(saved); ++k)
        saved[k] = GetScriptObjectFinder(static_cast<EScriptObjectKind>(k));
    SetScriptObjectFinder(EScriptObjectKind::Zone, &FindFive<EScriptObjectKind::Zone>);
    SetScriptObjectFinder(EScriptObjectKind::Position, &FindFive<EScriptObjectKind::Position>);
    SetScriptObjectFinder(EScriptObjectKind::Curve, &FindFive<EScriptObjectKind::Curve>);
    SetScriptObjectFinder(EScriptObjectKind::Path, &FindFive<EScriptObjectKind::Path>);
    SetScriptObjectFinder(EScriptObjectKind::VideoSetup, &FindFive<EScriptObjectKind::VideoSetup>);
    SetScriptObjectFinder(EScriptObjectKind::TipsStack, &FindFive<EScriptObjectKind::TipsStack>);

    JsonValue json;
    std::string error;
    ASSERT_TRUE(ParseJson(kObjects, &json, &error)) << error;
    XmbTree tree;
    ASSERT_TRUE(XmbTreeFromJson(json, &tree, &error)) << error;
    std::vector<uint8_t> image;
    ASSERT_TRUE(WriteXmbImage(tree, false, &image, &error)) << error;
    const oxXMBNode data = oxXMBNode::InitFromBuffer(image.data(), image.size());

    // A plain Lua state is enough here: the finders push numbers, so no proxy class has to be
    // registered.
    lua_State* L = luaL_newstate();
    lua_newtable(L);
    ExportScriptData(L, data, nullptr, 1);
    struct Case {
        const char* key;
        int kind;  // -1: dropped
    } cases[] = {
        {"Zone", static_cast<int>(EScriptObjectKind::Zone)},
        {"Position", static_cast<int>(EScriptObjectKind::Position)},
        {"Curve", static_cast<int>(EScriptObjectKind::Curve)},
        {"Path", static_cast<int>(EScriptObjectKind::Path)},
        {"Setup", static_cast<int>(EScriptObjectKind::VideoSetup)},
        {"Tips", static_cast<int>(EScriptObjectKind::TipsStack)},
        {"NoZone", -1},
        {"NoTips", -1},
    };
    for (const Case& c : cases) {
        lua_getfield(L, 1, c.key);
        // Dropped keys are tested for nil and not by number, because lua_tointeger turns nil into
        // 0, which could pass for the first kind.
        if (c.kind < 0)
            EXPECT_TRUE(lua_isnil(L, -1)) << c.key;
        else
            EXPECT_EQ(lua_tointeger(L, -1), c.kind) << c.key;
        lua_pop(L, 1);
    }
    // Only the target table may remain. A finder that pushed a value and then failed, or an export
    // that left a key behind, would show up here as a higher top.
    EXPECT_EQ(lua_gettop(L), 1) << "a value not found leaves nothing behind";
    lua_getfield(L, 1, "Positions");
    ASSERT_TRUE(lua_istable(L, -1));
    // After the three reads the elements lie at -3, -2 and -1 in array order. Ids 5, 7, 5
    // therefore give position, nil, position.
    lua_rawgeti(L, -1, 1);
    lua_rawgeti(L, -2, 2);
    lua_rawgeti(L, -3, 3);
    EXPECT_EQ(lua_tointeger(L, -3), static_cast<int>(EScriptObjectKind::Position));
    EXPECT_TRUE(lua_isnil(L, -2));
    EXPECT_EQ(lua_tointeger(L, -1), static_cast<int>(EScriptObjectKind::Position));
    lua_settop(L, 1);
    lua_getfield(L, 1, "Zones");
    ASSERT_TRUE(lua_istable(L, -1));
    // Ids 8 and 5 put the hole at the very start: slot 1 is nil and the zone stays in slot 2.
    lua_rawgeti(L, -1, 1);
    lua_rawgeti(L, -2, 2);
    EXPECT_TRUE(lua_isnil(L, -2));
    EXPECT_EQ(lua_tointeger(L, -1), static_cast<int>(EScriptObjectKind::Zone));
    lua_close(L);

    for (size_t k = 0; k < std::size(saved); ++k)
        SetScriptObjectFinder(static_cast<EScriptObjectKind>(k), saved[k]);
}

}  // namespace

namespace {

// Behaviours 7 and 9 exist, no other.
class TwoBehaviors : public CEntityWorld {
  public:
    // Answers by bank id for the test below; its id 8 is the one that gives null.
    CBehavior* FindBehavior(CResourceBank*, uint64_t id) override {
        return id == 7 ? &seventh : id == 9 ? &ninth : nullptr;
    }
    CBehavior seventh, ninth;
};

// A behaviour value is found by the id its bank lists it under, one (code 4) or an array (code 16); an
// id no behaviour has drops the key, or leaves its slot of the array empty.
TEST_F(ScriptExportTest, BehavioursAreFoundByTheirBankIds) {
    const char* binding = R"json({"name": "luaStruct", "type": "LuaStruct", "children": [
      {"name": "t", "type": "SINT32", "value": 4}, {"name": "Follow", "type": "UINT64", "value": 9},
      {"name": "t", "type": "SINT32", "value": 4}, {"name": "Lost", "type": "UINT64", "value": 8},
      {"name": "t", "type": "SINT32", "value": 16}, {"name": "Steps", "type": "UINT64", "array": true, "values": [7, 8, 9]}]})json";
    JsonValue json;
    std::string error;
    ASSERT_TRUE(ParseJson(binding, &json, &error)) << error;
    XmbTree tree;
    ASSERT_TRUE(XmbTreeFromJson(json, &tree, &error)) << error;
    std::vector<uint8_t> image;
    ASSERT_TRUE(WriteXmbImage(tree, false, &image, &error)) << error;
    const oxXMBNode data = oxXMBNode::InitFromBuffer(image.data(), image.size());
    TwoBehaviors behaviors;
    // The world is a local of this test, so the global pointer to it is reset before the test
    // returns.
    SetEntityWorld(&behaviors);
    lua_newtable(L);
    ExportScriptData(L, data, nullptr, 1);
    lua_getfield(L, 1, "Follow");
    // The proxy must lead back to the very object the world returned, and ToScriptProxy is told
    // which class of proxy to accept.
    EXPECT_EQ(ToScriptProxy(L, -1, "CBehaviorProxy"), &behaviors.ninth);
    lua_getfield(L, 1, "Lost");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_getfield(L, 1, "Steps");
    ASSERT_TRUE(lua_istable(L, -1));
    lua_rawgeti(L, -1, 1);
    EXPECT_EQ(ToScriptProxy(L, -1, "CBehaviorProxy"), &behaviors.seventh);
    // Id 8 lies between two that exist, so a hole in the middle of the array is covered: slot 2 is
    // nil and id 9 is still found in slot 3.
    lua_rawgeti(L, -2, 2);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_rawgeti(L, -3, 3);
    EXPECT_EQ(ToScriptProxy(L, -1, "CBehaviorProxy"), &behaviors.ninth);
    // Emptying the stack drops the table with its proxies, and the full collection that follows
    // runs while the behaviours they refer to still exist.
    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    SetEntityWorld(nullptr);
}

}  // namespace
