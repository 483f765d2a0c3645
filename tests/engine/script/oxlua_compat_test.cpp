/*
 * Runs a corpus of script snippets through oxLua and compares what each prints with the text
 * stored beside it, then checks integer and float reads directly. ReadCases turns the corpus lines
 * into Case records, and each one gets a new state on a shared memory block. The natives
 * registered there append both printed text and error messages to g_Printed, so that string must
 * be cleared before a snippet runs and compared before the next one starts.
 */
#include "engine/script/oxlua_compat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <lauxlib.h>
#include <lua.h>

#include "engine/script/oxlua.h"
#include "support/test_paths.h"

namespace {

std::string g_Printed;

// print's own output goes to the case's text: print calls the global tostring on each argument.
int CapturePrint(lua_State* L) {
    int n = lua_gettop(L);
    std::string line;
    for (int i = 1; i <= n; ++i) {
        lua_getglobal(L, "tostring");
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        // The text is copied while it is still on the stack, since the collector may free it after
        // the pop.
        line += (i > 1 ? "\t" : "") + std::string(lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    // Calls are joined with a slash and arguments with a tab: print(1, 2) and then print('x')
    // leave 1, a tab, 2 and ' / x'.
    g_Printed += (g_Printed.empty() ? "" : " / ") + line;
    return 0;
}

int Echo(lua_State* L) {
    oxLuaPushFloat(L, oxLuaToFloat(L, 1));
    return 1;
}

int Trunc(lua_State* L) {
    lua_pushnumber(L, oxLuaToInt(L, 1));
    return 1;
}

struct Case {
    std::string kind, snippet, expected;
    int line;
};

std::string Trim(const std::string& text) {
    size_t begin = text.find_first_not_of(' ');
    size_t end = text.find_last_not_of(' ');
    return begin == std::string::npos ? "" : text.substr(begin, end - begin + 1);
}

std::vector<Case> ReadCases() {
    std::ifstream file(zorva::test::SourceDir() + "/tests/engine/script/compat_cases.txt");
    std::vector<Case> cases;
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        if (line.empty() || line[0] == '#') continue;
        // The outer two separators delimit the fields, so a snippet may itself contain one but the
        // expected text may not. In 'as 5.0 :: print(1) :: 1' they stand at 6 and 18, which gives
        // a snippet of 18 - 6 - 4 = 8 characters.
        size_t first = line.find(" :: ");
        size_t last = line.rfind(" :: ");
        if (first == std::string::npos || first == last) {
            ADD_FAILURE() << "line " << number << " is not a case: " << line;
            continue;
        }
        // The expected text keeps its trailing blanks (some messages end with one).
        std::string expected = line.substr(last + 4);
        cases.push_back(
            {Trim(line.substr(0, first)), Trim(line.substr(first + 4, last - first - 4)), expected, number});
    }
    return cases;
}

// Every case of the corpus, each in a fresh state on the script heap.
TEST(ScriptCompat, TheCorpusPrintsWhatItSays) {
    std::vector<Case> cases = ReadCases();
    // An unreadable corpus file yields no cases, and without this check the loop would pass having
    // run nothing.
    ASSERT_GT(cases.size(), 20u);
    std::vector<unsigned char> block(1 << 20);
    for (const Case& c : cases) {
        EXPECT_TRUE(c.kind == "as 5.0" || c.kind.rfind("residual; ", 0) == 0) << "line " << c.line;
        oxLua lua;
        lua.heap = block.data();
        lua.heapSize = static_cast<uint32_t>(block.size());
        ASSERT_EQ(lua.Init(), kLuaInitOk);
        lua_State* L = lua.state;
        lua_register(L, "print", CapturePrint);
        lua_register(L, "Echo", Echo);
        lua_register(L, "Trunc", Trunc);
        lua_register(L, "_ALERT", [](lua_State* state) {
            g_Printed += std::string("error: ") + (lua_tostring(state, 1) ? lua_tostring(state, 1) : "?");
            return 0;
        });
        g_LuaGlobalsCreationEnabled = 0;
        g_Printed.clear();
        lua.DoBuffer(L, c.snippet.c_str(), static_cast<int32_t>(c.snippet.size()));
        if (c.expected.rfind("error: ", 0) == 0) {
            // The alert adds no separator, so a case that expects an error must print nothing
            // before it.
            EXPECT_EQ(g_Printed.rfind("error: ", 0), 0u) << "line " << c.line << ": " << g_Printed;
            EXPECT_NE(g_Printed.find(c.expected.substr(7)), std::string::npos)
                << "line " << c.line << ": " << g_Printed;
        } else {
            EXPECT_EQ(g_Printed, Trim(c.expected) == "" ? "" : c.expected)
                << "line " << c.line << ": " << c.snippet;
        }
        EXPECT_EQ(lua_gettop(L), 0) << "line " << c.line;
        lua.Term();
    }
}

TEST(ScriptCompat, IntegersGoThroughTheFloatAndSaturate) {
    std::vector<unsigned char> block(1 << 20);
    oxLua lua;
    lua.heap = block.data();
    lua.heapSize = static_cast<uint32_t>(block.size());
    ASSERT_EQ(lua.Init(), kLuaInitOk);
    lua_State* L = lua.state;
    struct Value {
        double in;
        int32_t out;
    };
    // 16777217 is 2^24 + 1, which a float cannot hold, so it reads as 16777216. 2147483520 is the
    // largest float below 2^31 and survives, while 2147483647 rounds up to 2^31 and is clamped.
    for (const Value& v :
         {Value{16777217, 16777216}, Value{-0.9, 0}, Value{2147483520.0, 2147483520},
          Value{2147483647.0, 2147483647}, Value{-2147483649.0, -2147483647 - 1},
          Value{std::numeric_limits<double>::infinity(), 2147483647}, Value{std::nan(""), 0}}) {
        lua_pushnumber(L, v.in);
        EXPECT_EQ(oxLuaToInt(L, -1), v.out) << v.in;
        lua_pop(L, 1);
    }
    lua_pushstring(L, "12.5");
    EXPECT_EQ(oxLuaToFloat(L, -1), 12.5f);  // a numeric string is a number
    lua_pushstring(L, "x");
    EXPECT_EQ(oxLuaToInt(L, -1), 0);  // anything else reads as 0
    lua_settop(L, 0);
    lua.Term();
}

}  // namespace
