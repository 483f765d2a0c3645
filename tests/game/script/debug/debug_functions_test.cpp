// The debug and front-end script functions and the text of script values.
#include "game/script/debug/debug_functions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <lua.h>

#include "engine/platform/oxlib.h"
#include "engine/script/oxlua.h"
#include "game/core/debug/debug_draw.h"
#include "game/objects/registry/object_host.h"
#include "game/script/debug/script_value_text.h"
#include "game/script/script_registry.h"
#include "support/script_heap.h"

namespace debug_functions_test {
namespace {

// Stands in for the front end. PlayMovie keeps just its latest arguments, while Menus and Phone
// hand out references to public members, so a test can set a state before a call and read
// afterwards what the script functions changed in it.
class Recorder final : public IScriptFrontEnd {
  public:
    void PlayMovie(const char* name, uint32_t flags) override {
        movie = name;
        movieFlags = flags;
    }
    ScriptMenuRequests& Menus() override { return menus; }
    ScriptPhoneState& Phone() override { return phone; }
    std::string movie;
    uint32_t movieFlags = 0;
    ScriptMenuRequests menus;
    ScriptPhoneState phone;
};

// Texts are appended with nothing between them, so `lines` holds all output since it was last
// cleared. Printed clears it before its call for that reason.
class LineSink final : public oxLogSink {
  public:
    uint32_t Output(int, const char*, const char*, int, const char* text) override {
        lines += text;
        return 0;
    }
    std::string lines;
};

// Both records below carry this one function, so its address alone cannot tell which of the two
// names a script used.
int Shared(lua_State*) {
    return 0;
}

// The registry keeps the records it is given linked for good, so they outlive every test.
ScriptFunctionRecord s_first{"SharedFirst", &Shared}, s_second{"SharedSecond", &Shared};

class DebugFunctionsTest : public ScriptHeapTest {
  protected:
    void SetUp() override {
        ScriptHeapTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone. Without this check
        // the registration below would go on with a state that may not exist.
        if (HasFatalFailure()) return;
        SetScriptFrontEnd(&frontEnd_);
        RegisterDebugScriptFunctions();
        // The order matters to DebugPrintJoinsTheTextsOfItsArguments: SharedFirst is registered
        // after SharedSecond, and the test expects that later name for the function whichever
        // global the script passes.
        RegisterScriptFunction(s_second);
        RegisterScriptFunction(s_first);
        // Each record in the list becomes a global of L under its own name, which is how the
        // chunks in these tests can call the functions directly.
        for (ScriptFunctionRecord* r = FirstScriptFunction(); r; r = r->next)
            lua_register(L, r->name, r->function);
        log_.SetSink(&sink_);
        // What the script functions log goes through the channel bound here to sink_, where
        // Printed picks it up.
        BindObjectHost(nullptr, nullptr, &log_);
    }
    void TearDown() override {
        // The log channel and the front end are members of this fixture and are destroyed with it,
        // so the global pointers to them are cleared first.
        BindObjectHost(nullptr, nullptr, nullptr);
        SetScriptFrontEnd(nullptr);
        ScriptHeapTest::TearDown();
    }
    // Compiles and runs a chunk that takes and gives nothing. It returns void because the ASSERT
    // macros need that, and a failure leaves this function alone: the calling test carries on with
    // its next line.
    void Run(const std::string& chunk) {
        ASSERT_EQ(oxLua::LoadBuffer(L, chunk.c_str(), chunk.size(), "t"), 0) << chunk;
        ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0) << lua_tostring(L, -1);
    }
    // Gives exactly what one DebugPrint call wrote, prefix and line end included, because earlier
    // output is dropped first.
    std::string Printed(const std::string& arguments) {
        sink_.lines.clear();
        Run("DebugPrint(" + arguments + ")");
        return sink_.lines;
    }

    Recorder frontEnd_;
    LineSink sink_;
    oxLogChannel log_{"test", 1, 0, 0};
};

TEST_F(DebugFunctionsTest, DebugPrintJoinsTheTextsOfItsArguments) {
    // The texts follow each other without a separator: 3 prints as a whole number and 2.5 with six
    // decimals, giving "32.500000". With no arguments the prefix and the line end still come out.
    // The table that contains itself is opened once, and a fixed mark stands for its contents
    // inside, which is what ends the text.
    struct Case {
        const char* arguments;
        const char* line;
    } cases[] = {
        {"'a', 3, 2.5, nil, -0.5, {}", "[SCRIPT]: a32.500000(nil)-0.500000{  }\n"},
        {"", "[SCRIPT]: \n"},
        {"true, false, {x = 1}", "[SCRIPT]: truefalse{ {x,1} }\n"},
        {"SharedSecond, SharedFirst", "[SCRIPT]: (C function 'SharedFirst()')(C function 'SharedFirst()')\n"},
        {"function() end", "[SCRIPT]: (LUA function unknown)\n"},
        {"(function() local t = {}; t.me = t; return t end)()", "[SCRIPT]: { {me,{ \xE2\x80\xA6 }} }\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Printed(c.arguments), c.line) << c.arguments;
}

// A screen that keeps where the text cursor was put, with its text origin at (12.75, -3.5).
class CursorScreen final : public IDebugDrawHost {
  public:
    CDebugDisplayList* Default3DList() override { return nullptr; }
    CDebugDisplayList* Default2DList() override { return nullptr; }
    oxGfxMaterial* OpaqueMaterial() override { return nullptr; }
    oxGfxMaterial* BlendedMaterial() override { return nullptr; }
    float TextOffsetX() override { return 12.75f; }
    float TextOffsetY() override { return -3.5f; }
    uint32_t ScreenWidth() override { return 640; }
    uint32_t ScreenHeight() override { return 480; }
    float DisplayAspect() override { return 1.0f; }
    void SetTextCursor(float cursorX, float cursorY, uint32_t cursorColour) override {
        x = cursorX;
        y = cursorY;
        colour = cursorColour;
        // Counting the calls tells a skipped placement from one that put the cursor at the same
        // point again.
        ++placed;
    }
    float FrameTime() override { return 0.0f; }
    float x = 0, y = 0;
    uint32_t colour = 0;
    int placed = 0;
};

// Whole pixels of the position and of the origin, each truncated toward zero; palette colour 7 with red
// and blue exchanged; nothing printed.
TEST_F(DebugFunctionsTest, DebugPrintScreenPlacesTheCursorInWholePixelsOffTheTextOrigin) {
    CursorScreen screen;
    SetDebugDrawHost(&screen);
    // Both parts are cut before they are added: 10.9 gives 10 and 12.75 gives 12, so x is 22,
    // where cutting the sum 23.65 would give 23. Likewise -0.5 gives 0, and with -3 from the
    // origin y is -3. The string '7' counts as 7; nil, a NaN and the out-of-range 1e30 count as 0,
    // leaving the origin alone.
    struct Case {
        const char* arguments;
        float x, y;
    } cases[] = {
        {"10.9, 20.2, 'not shown', 5", 22.0f, 17.0f},
        {"-1.7, -0.5", 11.0f, -3.0f},
        {"'7', nil", 19.0f, -3.0f},
        {"0/0, 1e30", 12.0f, -3.0f},
    };
    for (const Case& c : cases) {
        sink_.lines.clear();
        Run(std::string("DebugPrintScreen(") + c.arguments + ")");
        EXPECT_EQ(screen.x, c.x) << c.arguments;
        EXPECT_EQ(screen.y, c.y) << c.arguments;
        // The first case passes a fourth argument of 5 and still gets palette colour 7, so that
        // argument does not choose the colour.
        EXPECT_EQ(screen.colour, DebugColourToRender(GetDebugColor(7))) << c.arguments;
        EXPECT_EQ(sink_.lines, "") << c.arguments;
    }
    EXPECT_EQ(screen.placed, 4);
    // The host is a local of this test, so it is unset before it goes out of scope. The call that
    // follows must then run without an error and place nothing, which the unchanged count shows.
    SetDebugDrawHost(nullptr);
    Run("DebugPrintScreen(1, 2)");
    EXPECT_EQ(screen.placed, 4);
}

TEST_F(DebugFunctionsTest, LongTextIsCutAtTheBuffer) {
    // The 600 characters alone exceed the limit of 512, which covers the prefix too. The compared
    // 20 characters are the 10 of the prefix and the first 10 of the text, so the cut falls at the
    // end.
    const std::string line =
        Printed("(function() local t = {} for i = 1, 600 do t[i] = 'x' end return table.concat(t) end)()");
    EXPECT_LE(line.size(), 512u);
    EXPECT_EQ(line.compare(0, 20, "[SCRIPT]: xxxxxxxxxx"), 0);
}

TEST_F(DebugFunctionsTest, DescribingNeverPassesTheBuffer) {
    // Two hundred nested tables describe to far more than 40 characters, so the writer has to stop
    // in the middle of the value.
    Run("big = {} for i = 1, 200 do big[i] = {i, 'text', {i}} end");
    lua_getglobal(L, "big");
    char buffer[64];
    // The filler shows how far the writer went. Told of 40 bytes in a buffer of 64, it may write
    // 39 characters and the terminating zero at index 39, and must leave index 40 as it was.
    std::memset(buffer, 'z', sizeof buffer);
    const size_t written = DescribeScriptValue(buffer, 40, L, 1);
    EXPECT_EQ(written, 39u);
    EXPECT_EQ(buffer[39], 0);
    EXPECT_EQ(buffer[40], 'z');
    EXPECT_EQ(DescribeScriptValue(buffer, sizeof buffer, L, 5), 0u);  // above the top
    lua_settop(L, 0);
}

TEST_F(DebugFunctionsTest, MoviesAndMenusGoToTheFrontEnd) {
    // The second argument decides the lowest bit of the flags: true gives 7, leaving it out gives
    // 6, and the other two bits are set either way.
    Run("PlayMovie('intro.bik', true)");
    EXPECT_EQ(frontEnd_.movie, "intro.bik");
    EXPECT_EQ(frontEnd_.movieFlags, 7u);
    Run("PlayMovie('outro.bik')");
    EXPECT_EQ(frontEnd_.movieFlags, 6u);
    // Clearing the name first makes a call that plays nothing visible. A table in place of a name
    // must neither raise, which Run would report, nor reach the front end.
    frontEnd_.movie.clear();
    Run("PlayMovie({})");
    EXPECT_EQ(frontEnd_.movie, "");

    frontEnd_.menus = {1, 0, 1};  // the pause menu is open and asked to close
    Run("PlayFlash('PAUSEMENU')");
    // Asking for a menu that is already open takes back its close request, 1 to 0, and makes no
    // new open request.
    EXPECT_EQ(frontEnd_.menus.closeRequests, 0u);
    EXPECT_EQ(frontEnd_.menus.openRequests, 0u);
    Run("PlayFlash('mainmenu')");
    // Menus are bits in these masks: the main menu is 2, beside the pause menu's 1.
    EXPECT_EQ(frontEnd_.menus.openRequests, 2u);
    Run("PlayFlash('cellphone')");
    EXPECT_TRUE(frontEnd_.phone.openRequested);
    // The reset drops the request made just above. With the phone already open, a further
    // PlayFlash for it must leave openRequested false.
    frontEnd_.phone = {};
    frontEnd_.phone.isOpen = true;
    Run("PlayFlash('CellPhone'); PlayFlash('options')");
    EXPECT_FALSE(frontEnd_.phone.openRequested);
    Run("EnableCellPhoneCalls(false)");
    EXPECT_FALSE(frontEnd_.phone.callsEnabled);
    // pcall catches an error that the number may raise, and DebugPrint writes its prefix whatever
    // values pcall gives. The check is therefore that the chunk gets as far as printing.
    EXPECT_NE(Printed("pcall(SetCellPhoneCallsManager, 5)"), "");
}

TEST_F(DebugFunctionsTest, TheEmptyNamesTakeAnythingAndAnswerNothing) {
    // select('#', ...) counts results, so it tells no result (0) from a nil result (1). A wrong
    // count makes the Lua assert raise, and Run reports that as a failure.
    Run("assert(select('#', StartHelperTips(1, 'x', {})) == 0)");
    Run("assert(select('#', DebugGetEntity('nobody')) == 0)");
    Run("assert(select('#', DebugGetZone()) == 0)");
}

}  // namespace
}  // namespace debug_functions_test
