/*
 * Checks the linked list of named script constants and its way into the Lua globals and out again.
 * Both tests call RegisterScriptConstants before they read or define anything. The first walks the
 * records and needs no Lua state; the second starts g_oxLua on a heap of its own and takes the
 * constants through define, overwrite by a script, define again and undefine.
 */
#include "game/script/script_constants.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <lua.h>

#include "engine/script/oxlua.h"

namespace {

std::map<std::string, float> Constants() {
    RegisterScriptConstants();
    RegisterScriptConstants();  // a second call links nothing twice
    std::map<std::string, float> all;
    for (const ScriptConstantRecord* r = FirstScriptConstant(); r; r = r->next)
        EXPECT_TRUE(all.emplace(r->name, r->value).second) << r->name;
    return all;
}

TEST(ScriptConstants, ThreeHundredSevenUniqueNamesWithTheirValues) {
    std::map<std::string, float> all = Constants();
    EXPECT_EQ(all.size(), 307u);
    struct Case {
        const char* name;
        float value;
    };
    for (const Case& c :
         {Case{"COLL_SYS_COLLIDE_ONLY_VHC_AND_HERO", 26}, Case{"CTX_CHR_IS_UNBLOCKING_WAY", 83},
          Case{"CTX_IS_UNBLOCKING_WAY", 83}, Case{"SCR_ACHIEVEMENT_BLOODY_MARY", 54},
          Case{"SCR_ACHIEVEMENT_CHAPTER01", 6}, Case{"MSG_HIT_TYPE_HANDLER", 10},
          Case{"OBJ_TYPE_LECTERN", 36}, Case{"OBJ_FLAMMABLE_WICK_BANDAGE", 1},
          Case{"EAMMO_BOX_CONTENT_SUB_TYPE_Bullet", 0}, Case{"VHCL_SUBOBJ_FUEL_TANK", 10},
          Case{"EBA_ROPE_VERTI_MOVE", 16}, Case{"EINJURY_OpenWound", 4}, Case{"CTX_IS_ON_VEHICLE", 12},
          Case{"CTX_KO_ON_GROUND", 77}}) {
        // The count is asserted before the lookup because operator[] would insert a missing name
        // with 0, and a constant whose value is 0 would then seem to be present.
        ASSERT_EQ(all.count(c.name), 1u) << c.name;
        EXPECT_EQ(all[c.name], c.value) << c.name;
    }
    // The character contexts leave 11, 63, 70 to 76 and 80 to 82 without a name.
    std::set<int> contexts;
    // The set folds equal values: the two UNBLOCKING_WAY names share 83 and count once. Values 0
    // to 83 less the 12 gaps give 72.
    for (const auto& [name, value] : all)
        if (name.rfind("CTX_", 0) == 0) contexts.insert(static_cast<int>(value));
    for (int gap : {11, 63, 70, 71, 72, 73, 74, 75, 76, 80, 81, 82})
        EXPECT_EQ(contexts.count(gap), 0u) << gap;
    EXPECT_EQ(contexts.size(), 84u - 12u);
    // Each record is put first: the list starts with the table's last constant.
    EXPECT_STREQ(FirstScriptConstant()->name, "SCR_ACHIEVEMENT_BLOODY_MARY");
}

TEST(ScriptConstants, DefiningOverwritesAndUndefiningRemoves) {
    std::vector<unsigned char> block(1 << 20);
    g_oxLua.heap = block.data();
    g_oxLua.heapSize = static_cast<uint32_t>(block.size());
    ASSERT_EQ(g_oxLua.Init(), kLuaInitOk);
    lua_State* L = g_oxLua.state;
    g_LuaGlobalsCreationEnabled = 0;
    RegisterScriptConstants();
    auto number = [&](const char* name) {
        lua_getglobal(L, name);
        // A missing global is read as -1, since lua_tonumber turns nil into 0, which is also a
        // real constant's value.
        double value = lua_isnil(L, -1) ? -1 : lua_tonumber(L, -1);
        lua_pop(L, 1);
        return value;
    };
    DefineScriptConstants();
    EXPECT_EQ(g_LuaGlobalsCreationEnabled, 0);
    EXPECT_EQ(number("CTX_IS_DEAD"), 21);
    const char* assign = "CTX_IS_DEAD = 5";
    ASSERT_TRUE(g_oxLua.DoBuffer(L, assign, static_cast<int32_t>(std::strlen(assign))));
    EXPECT_EQ(number("CTX_IS_DEAD"), 5);
    DefineScriptConstants();  // constants always overwrite
    EXPECT_EQ(number("CTX_IS_DEAD"), 21);
    UndefineScriptConstants();
    EXPECT_EQ(number("CTX_IS_DEAD"), -1);
    EXPECT_EQ(number("SCR_ACHIEVEMENT_BLOODY_MARY"), -1);
    // The state lives inside block, so it is closed and the heap pointer cleared before block is
    // freed at the end of the test.
    g_oxLua.Term();
    g_oxLua.heap = nullptr;
    g_oxLua.heapSize = 0;
}

}  // namespace
