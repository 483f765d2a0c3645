// Binding records as designers write them: the script reference, the handler name and the values that go
// into the instance or the globals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <lua.h>

#include "engine/script/oxlua.h"
#include "game/objects/behaviors/behavior.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/entities/entity.h"
#include "game/objects/entities/entity_world.h"
#include "game/script/color_proxy.h"
#include "game/script/script_classes.h"
#include "game/script/script_export.h"
#include "game/script/script_proxies.h"
#include "support/script_heap.h"
#include "tools/content/json.h"
#include "tools/content/xmb_tree.h"

namespace {

// Entities 1 and 3 exist, no other.
class TwoEntities : public CBehaviorWorld {
  public:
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

class ScriptExportTest : public ScriptHeapTest {
  protected:
    void SetUp() override {
        ScriptHeapTest::SetUp();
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
    EXPECT_EQ(handler.resourceId, 0x4C55410000000002ull);
    EXPECT_STREQ(handler.name, "DemoDoor");
    EXPECT_EQ(handler.data.GetChildCount(), 19);
}

TEST_F(ScriptExportTest, WholePairsAreExportedAndValuesThatCannotBeHadDropTheirKey) {
    CScriptHandler handler;
    GameScriptHandlers().Read(handler, node_);
    lua_newtable(L);
    ExportScriptData(L, handler.data, nullptr, 1);
    lua_getfield(L, 1, "Open");
    EXPECT_EQ(lua_toboolean(L, -1), 1);
    lua_getfield(L, 1, "Speed");
    EXPECT_EQ(lua_tonumber(L, -1), 2.5);
    lua_getfield(L, 1, "Label");
    EXPECT_STREQ(lua_tostring(L, -1), "door");
    lua_getfield(L, 1, "Gone");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_getfield(L, 1, "Nothing");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_settop(L, 1);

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
    for (const Colour& c : colours) {
        lua_getfield(L, 1, c.key);
        const float* rgba = ToColor(L, -1);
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
    ClearExportedScriptData(L, handler.data);
    lua_getglobal(L, "Label");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
}

}  // namespace

namespace {

// Behaviours 7 and 9 exist, no other.
class TwoBehaviors : public CEntityWorld {
  public:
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
    SetEntityWorld(&behaviors);
    lua_newtable(L);
    ExportScriptData(L, data, nullptr, 1);
    lua_getfield(L, 1, "Follow");
    EXPECT_EQ(ToScriptProxy(L, -1, "CBehaviorProxy"), &behaviors.ninth);
    lua_getfield(L, 1, "Lost");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_getfield(L, 1, "Steps");
    ASSERT_TRUE(lua_istable(L, -1));
    lua_rawgeti(L, -1, 1);
    EXPECT_EQ(ToScriptProxy(L, -1, "CBehaviorProxy"), &behaviors.seventh);
    lua_rawgeti(L, -2, 2);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_rawgeti(L, -3, 3);
    EXPECT_EQ(ToScriptProxy(L, -1, "CBehaviorProxy"), &behaviors.ninth);
    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    SetEntityWorld(nullptr);
}

}  // namespace
