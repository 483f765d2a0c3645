/*
 * Tests the debug text library and the variable pages edited through it. Printed text reaches
 * RecordPiece() through the textOut callback and colour changes reach RecordHook(), so the drawing
 * tests compare lists of recorded pieces and hook calls instead of pixels. The DebugLibrary
 * fixture empties both lists and initialises a fresh oxDebug before each of its tests. Page
 * commands run against Entry objects that log their calls, while the integer, float and bool
 * entries are tested directly on local variables.
 */
#include "engine/platform/debug.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One call of textOut: the text with the cursor and colour in force when it was drawn. The
// defaulted comparison lets whole lists be checked at once.
struct Piece {
    std::string text;
    int32_t x, y;
    uint32_t colour;
    bool operator==(const Piece&) const = default;
};

// Globals because the library is handed plain functions, which have no test object to write to.
// The fixture clears them before each test.
std::vector<Piece> g_pieces;
std::vector<int> g_hookCalls;

// Records each piece and advances the cursor 8 pixels a character, as text drawn in a window does.
void RecordPiece(oxDebug& debug, std::string_view piece) {
    // The position is stored before the cursor moves, so a piece carries its start. The library
    // leaves the horizontal advance to this callback: without the next line, "B" after "A" at 100
    // would be recorded at 100, not 108.
    g_pieces.push_back({std::string(piece), debug.cursorX, debug.cursorY, debug.colour});
    debug.cursorX += int32_t(piece.size()) * 8;
}

void RecordHook(int index) {
    g_hookCalls.push_back(index);
}

class DebugLibrary : public ::testing::Test {
  protected:
    void SetUp() override {
        g_pieces.clear();
        g_hookCalls.clear();
        // The callbacks are set after Init(), so the lists hold only what the test itself prints.
        ASSERT_EQ(debug.Init(), 0u);
        debug.textOut = RecordPiece;
        debug.colourHook = RecordHook;
    }
    oxDebug debug;
};

TEST(DebugColours, NearestPaletteIndex) {
    // Each palette colour must map to its own index, which also requires that the palette holds no
    // duplicate colours.
    for (int i = 0; i < kDebugPaletteSize; ++i)
        EXPECT_EQ(DebugColorNearest(kDebugPalette[i]), i);
    struct Case {
        uint32_t colour;
        int index;
    };
    const Case cases[] = {
        {0x00808080, kDebugWhite},                              // 381 against 382 to 384
        {0x00000000, kDebugBlack},                              // alpha plays no part
        {0x7F0000F0, kDebugRed},    {0xFF7F7F7F, kDebugBlack},  // 381 for black, 384 for white
        {0xFF008080, kDebugYellow},                             // 254 against 255 for red and green
    };
    for (const Case& c : cases)
        EXPECT_EQ(DebugColorNearest(c.colour), c.index) << std::hex << c.colour;
}

TEST_F(DebugLibrary, InitSetsTheLibraryUp) {
    EXPECT_STREQ(debug.name, "oxDebug");
    EXPECT_STREQ(debug.buildTime, "12:24:33");
    EXPECT_EQ(debug.initialised, 1);
    EXPECT_EQ(debug.settings.lineHeight, 16);
    EXPECT_EQ(debug.cursorX, 320);
    EXPECT_EQ(debug.cursorY, 40);
    EXPECT_EQ(debug.commands, kDebugVariableCommands);
    EXPECT_EQ(debug.textBuffer, nullptr);  // no work memory given

    // A version that does not match makes Init() return 2. An error code already present comes
    // back unchanged, and the library stays uninitialised.
    oxDebug wrongVersion;
    wrongVersion.versionMinor = 4;
    EXPECT_EQ(wrongVersion.Init(), 2u);
    oxDebug failed;
    failed.errorCode = 9;
    EXPECT_EQ(failed.Init(), 9u);
    EXPECT_EQ(failed.initialised, 0);
}

TEST(DebugWorkMemory, CarvedAtInitAndGivenBackAtTerm) {
    alignas(16) static uint8_t block[4096];
    oxDebug debug;
    debug.settings.workMemory = block;
    ASSERT_EQ(debug.Init(), 0u);
    EXPECT_EQ(debug.textBuffer, reinterpret_cast<char*>(block));
    // The text buffer takes the first 2048 bytes and the table follows with 64 entries of 4 bytes,
    // so 2304 of the 4096 bytes are in use until Term() sets the count back to 0.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(debug.textTable), block + 2048);
    EXPECT_EQ(debug.workMemory.used, 2048u + 64u * 4u);
    debug.Term();
    EXPECT_EQ(debug.workMemory.used, 0u);
    EXPECT_EQ(debug.initialised, 0);

    oxDebug small;
    small.settings.workMemory = block;
    // In 1000 bytes the 2048 for the text buffer do not fit, but the 256 for the table do. Init()
    // still succeeds, so a caller has to expect a null textBuffer.
    small.settings.workMemorySize = 1000;
    ASSERT_EQ(small.Init(), 0u);
    EXPECT_EQ(small.textBuffer, nullptr);
    EXPECT_NE(small.textTable, nullptr);  // 256 bytes still fit
}

TEST_F(DebugLibrary, ColourTagsAndLineFeeds) {
    // The tags split the text and are not drawn. The line feed returns to the starting column 100
    // and adds the line height, 200 + 16 = 216, while green stays in force for "C".
    debug.PrintfAt(100, 200, "[RED]A[GREEN]B\nC");
    const std::vector<Piece> expected = {
        {"A", 100, 200, kDebugPalette[kDebugRed]},
        {"B", 108, 200, kDebugPalette[kDebugGreen]},
        {"C", 100, 216, kDebugPalette[kDebugGreen]},
    };
    EXPECT_EQ(g_pieces, expected);
    EXPECT_EQ(g_hookCalls, (std::vector<int>{kDebugRed, kDebugGreen}));
}

TEST_F(DebugLibrary, TextThatIsNotATagIsPrinted) {
    struct Case {
        const char* text;
        std::vector<std::string> pieces;
    };
    // Unknown, lower-case and unclosed tags come out as ordinary text in one piece. In "[[BLUE]]"
    // the inner tag is taken, which leaves one bracket on each side as separate pieces.
    const Case cases[] = {
        {"[ORANGE]x", {"[ORANGE]x"}}, {"[red]x", {"[red]x"}}, {"a[RED", {"a[RED"}},
        {"[[BLUE]]", {"[", "]"}},     {"%d%%", {"7%"}},
    };
    for (const Case& c : cases) {
        g_pieces.clear();
        // Each text gets the argument 7, but only "%d%%" uses it; the others show that brackets
        // pass through formatting untouched.
        debug.PrintfRaw(c.text, 7);
        std::vector<std::string> texts;
        for (const Piece& p : g_pieces)
            texts.push_back(p.text);
        EXPECT_EQ(texts, c.pieces) << c.text;
    }
}

TEST_F(DebugLibrary, PrintfMovesToTheNextLine) {
    debug.cursorX = 30;
    debug.cursorY = 50;
    debug.Printf("one");
    debug.Printf("two");
    EXPECT_EQ(g_pieces[0], (Piece{"one", 30, 50, 0xFFFFFFFF}));
    EXPECT_EQ(g_pieces[1], (Piece{"two", 30, 66, 0xFFFFFFFF}));
    // An unset column counts as 0 once the line is finished. Three lines of 16 have by then moved
    // the cursor from 50 to 98, the value checked after the raw print.
    debug.cursorX = oxDebug::kUnsetX;
    debug.Printf("three");
    EXPECT_EQ(debug.cursorX, 0);

    debug.PrintfRaw("raw");  // stays on its line
    EXPECT_EQ(debug.cursorY, 98);
}

TEST_F(DebugLibrary, LongTextIsCut) {
    // 3000 characters are more than one print can hold: 2047 are drawn, as a 2048-byte buffer
    // leaves after its terminator.
    std::string text(3000, 'x');
    debug.PrintfRaw("%s", text.c_str());
    ASSERT_EQ(g_pieces.size(), 1u);
    EXPECT_EQ(g_pieces[0].text.size(), 2047u);
}

TEST_F(DebugLibrary, NothingWithoutTextOutOrFormat) {
    // Three ways to print nothing: no callback, no format, and a library that was never
    // initialised. The callback is put back before the second so that the null format alone is the
    // cause.
    debug.textOut = nullptr;
    debug.Printf("lost");
    debug.textOut = RecordPiece;
    debug.PrintfRaw(nullptr);
    oxDebug uninitialised;
    uninitialised.PrintfRaw("lost");
    EXPECT_TRUE(g_pieces.empty());
}

// A variable page entry that records what was asked of it.
class Entry : public oxDebugVarBase {
  public:
    Entry(std::string label, int subItems = 1, bool hidden = false)
        : label_(std::move(label)), subItems_(subItems) {
        if (hidden) flags |= kHidden;
    }
    void DecreaseValue(int sub) override { calls.push_back("dec " + std::to_string(sub)); }
    void IncreaseValue(int sub) override { calls.push_back("inc " + std::to_string(sub)); }
    void SetToMin(int sub) override { calls.push_back("min " + std::to_string(sub)); }
    void SetToMax(int sub) override { calls.push_back("max " + std::to_string(sub)); }
    void ResetValue(int sub) override { calls.push_back("reset " + std::to_string(sub)); }
    void IncreaseStep(int sub) override { calls.push_back("step+ " + std::to_string(sub)); }
    void DecreaseStep(int sub) override { calls.push_back("step- " + std::to_string(sub)); }
    // The sub-item number is part of the text, so a test can see from the drawn line which one the
    // page asked for; -1 stands for an entry that is not selected.
    void Print(char* buffer, uint32_t capacity, int sub) override {
        std::snprintf(buffer, capacity, "%s %d", label_.c_str(), sub);
    }
    int SubItemCount() const override { return subItems_; }
    std::vector<std::string> calls;

  private:
    std::string label_;
    int subItems_;
};

// A page of five entries: "b" has three sub-items and the third entry is hidden. The page points
// into both vectors, so neither may grow and a Page must not be copied after construction.
struct Page {
    Page() {
        for (Entry& e : entries)
            pointers.push_back(&e);
        page.entries = pointers.data();
        page.entryCount = int32_t(entries.size());
        page.selected = 0;
    }
    // Looks the command up by its exact name and runs it on the page. The fatal assertion leaves
    // only this function, so an unknown name is reported and the caller goes on with an unchanged
    // page.
    void Run(const char* command) {
        auto found = std::find_if(std::begin(kDebugVariableCommands), std::end(kDebugVariableCommands),
                                  [&](const oxDebugCommand& c) { return std::strcmp(c.name, command) == 0; });
        ASSERT_NE(found, std::end(kDebugVariableCommands)) << command;
        found->run(page);
    }
    std::vector<Entry> entries = {Entry("a"), Entry("b", 3), Entry("hidden", 1, true), Entry("c"),
                                  Entry("d")};
    std::vector<oxDebugVarBase*> pointers;
    oxDebugVarPage page;
};

TEST_F(DebugLibrary, VariablePageShowsEntriesInTheirColours) {
    Page p;
    p.page.selected = 1;
    p.page.subIndex = 2;
    debug.SetColourIndex(kDebugCyan);
    // Drops the hook call made by choosing cyan, so the last call seen below must come from the
    // page restoring the colour.
    g_hookCalls.clear();
    debug.ShowVariablePage(p.page);
    // The page has no position of its own and starts at the cursor Init() left, 320, 40. The
    // hidden entry takes no line: "c" follows "b" by 16. Only the selected entry gets purple and
    // its sub-index.
    const std::vector<Piece> expected = {
        {"a -1", 320, 40, kDebugPalette[kDebugWhite]},
        {"b 2", 320, 56, kDebugPalette[kDebugPurple]},
        {"c -1", 320, 72, kDebugPalette[kDebugWhite]},
        {"d -1", 320, 88, kDebugPalette[kDebugWhite]},
    };
    EXPECT_EQ(g_pieces, expected);
    EXPECT_EQ(debug.colourIndex, kDebugCyan);  // restored
    EXPECT_EQ(g_hookCalls.back(), kDebugCyan);
}

TEST_F(DebugLibrary, VariablePageSpecialCases) {
    Page p;
    p.page.x = 5;
    p.page.y = 6;
    // An entry count of -1 marks a page that is not open. The failure text is drawn at the page's
    // own position instead of any entries.
    p.page.entryCount = -1;
    debug.ShowVariablePage(p.page);
    EXPECT_EQ(g_pieces, (std::vector<Piece>{{"REGISTER VARIABLES FAILED !", 5, 6, 0xFFFFFFFF}}));

    g_pieces.clear();
    Page hidden;
    for (Entry& e : hidden.entries)
        e.flags |= oxDebugVarBase::kHidden;
    debug.ShowVariablePage(hidden.page);
    EXPECT_TRUE(g_pieces.empty());
    EXPECT_EQ(hidden.page.selected, 0);

    Page unselected;
    // With nothing selected the page draws nothing, although four of its entries are visible.
    unselected.page.selected = -1;
    debug.ShowVariablePage(unselected.page);
    EXPECT_TRUE(g_pieces.empty());
}

TEST(DebugVariablePage, CommandsMoveTheSelectionAndEditTheEntry) {
    Page p;
    struct Step {
        const char* command;
        int selected, subIndex;
    };
    // Each row is a command and the state after it, continuing from the row before. Going back
    // from "c" lands on the first sub-item of "b", not its last. The jumps of 10 stop at the ends,
    // entries 0 and 4.
    const Step steps[] = {
        {"NEXT VARIABLE", 1, 0}, {"NEXT VARIABLE", 1, 1}, {"NEXT VARIABLE", 1, 2},
        {"NEXT VARIABLE", 3, 0},  // past the sub-items, over the hidden entry
        {"PREV VARIABLE", 1, 0}, {"PREV VARIABLE", 0, 0}, {"PREV VARIABLE", 0, 0},
        {"LAST", 4, 0},          {"NEXT VARIABLE", 4, 0},  // nothing after the last
        {"PREV 10", 0, 0},       {"NEXT 10", 4, 0},       {"FIRST", 0, 0},
    };
    for (const Step& s : steps) {
        p.Run(s.command);
        EXPECT_EQ(p.page.selected, s.selected) << s.command;
        EXPECT_EQ(p.page.subIndex, s.subIndex) << s.command;
    }

    // Editing commands must reach the selected entry only and pass its sub-index: each logged call
    // carries the 2, and entry 0 logs nothing.
    p.page.selected = 1;
    p.page.subIndex = 2;
    for (const char* command : {"DECREASE VALUE", "INCREASE VALUE", "SET TO MIN", "SET TO MAX", "RESET VALUE",
                                "INCREASE STEP", "DECREASE STEP"})
        p.Run(command);
    EXPECT_EQ(p.entries[1].calls, (std::vector<std::string>{"dec 2", "inc 2", "min 2", "max 2", "reset 2",
                                                            "step+ 2", "step- 2"}));
    EXPECT_TRUE(p.entries[0].calls.empty());
}

TEST(DebugVariablePage, ResetClearsThePage) {
    char buffer[16];
    // Every number given here differs from the -1 or 0 expected after the reset, so a field that
    // was skipped would show.
    oxDebugVarPage page = {3, 4, 2, 1, 5, nullptr, buffer + 7, buffer};
    ResetVariablePage(page);
    EXPECT_EQ(page.x, -1);
    EXPECT_EQ(page.y, -1);
    EXPECT_EQ(page.selected, -1);
    EXPECT_EQ(page.entryCount, -1);
    EXPECT_EQ(page.subIndex, 0);
    EXPECT_EQ(page.bufferPosition, buffer);
}

TEST_F(DebugLibrary, LibrariesPageAndLookup) {
    const oxDebugLibraryEntry libraries[] = {{"oxSys"}, {"oxMath"}};
    debug.libraries = libraries;
    debug.libraryCount = 2;
    debug.ShowLibrariesPage();
    EXPECT_EQ(g_pieces, (std::vector<Piece>{{"DEBUG MENU LIBRARIES", 10, 40, 0xFFFFFFFF},
                                            {"NUMBER OF LIB REGISTERED : 2", 10, 72, 0xFFFFFFFF}}));
    EXPECT_EQ(debug.FindLibrary("oxMath"), &libraries[1]);
    // The lookup compares case: "oxmath" does not find "oxMath", and a miss gives null.
    EXPECT_EQ(debug.FindLibrary("oxmath"), nullptr);
}

TEST(DebugVariableEntries, IntegerSteps) {
    int32_t v = -8;
    // With kMultiply an increase still means a larger value. A negative number is therefore
    // divided, -8 / 2 = -4, and a positive one multiplied, 8 * 2 = 16; a decrease does the
    // reverse.
    oxDebugVarInt multiply("m", oxDebugVarInt::kMultiply, &v, -100, 100, 2, 0);
    multiply.IncreaseValue(0);
    EXPECT_EQ(v, -4);
    multiply.DecreaseValue(0);
    EXPECT_EQ(v, -8);
    v = 8;
    multiply.IncreaseValue(0);
    EXPECT_EQ(v, 16);
    multiply.DecreaseValue(0);
    EXPECT_EQ(v, 8);

    int32_t w = 5;
    oxDebugVarInt unbounded("u", 0, &w, 3, 3, 10, 1);  // minimum = maximum: never clamped
    unbounded.IncreaseValue(0);
    EXPECT_EQ(w, 15);
    unbounded.DecreaseValue(0);
    unbounded.DecreaseValue(0);
    EXPECT_EQ(w, -5);
    // With equal ends there is no range, so going to the maximum leaves -5 and does not jump to 3.
    // The reset takes the last constructor argument, 1.
    unbounded.SetToMax(0);
    EXPECT_EQ(w, -5);
    unbounded.ResetValue(0);
    EXPECT_EQ(w, 1);

    int32_t x = 0;
    oxDebugVarInt bounded("Index", 0, &x, 0, 4, 3, 0);
    // The first increase gives 3, the second would give 6 and is clamped to 4.
    bounded.IncreaseValue(0);
    bounded.IncreaseValue(0);
    EXPECT_EQ(x, 4);
    bounded.IncreaseStep(0);
    EXPECT_EQ(bounded.step, 6);
    bounded.DecreaseStep(0);
    // The step 6 is halved twice in whole numbers, to 3 and then 1.
    bounded.DecreaseStep(0);
    EXPECT_EQ(bounded.step, 1);
    bounded.SetToMin(0);
    EXPECT_EQ(x, 0);
    char line[32];
    bounded.Print(line, sizeof(line), -1);
    EXPECT_STREQ(line, "Index : 0");

    oxDebugVarInt empty("e", 0, nullptr, 0, 4, 1, 0);
    empty.IncreaseValue(0);  // nothing to change
    empty.IncreaseStep(0);
    EXPECT_EQ(empty.step, 1);
}

TEST(DebugVariableEntries, FloatSteps) {
    float v = -4.0f;
    // The same rule as for integers: away from zero is a multiplication, towards zero a division.
    // The value is set afresh before each call so that no case rests on the result of another.
    oxDebugVarFloat multiply("m", oxDebugVarFloat::kMultiply, &v, 0.0f, 0.0f, 2.0f, 1.0f);
    multiply.DecreaseValue(0);
    EXPECT_FLOAT_EQ(v, -8.0f);
    v = -4.0f;
    multiply.IncreaseValue(0);
    EXPECT_FLOAT_EQ(v, -2.0f);
    v = 4.0f;
    multiply.DecreaseValue(0);
    EXPECT_FLOAT_EQ(v, 2.0f);
    v = 4.0f;
    multiply.IncreaseValue(0);
    EXPECT_FLOAT_EQ(v, 8.0f);
    // Minimum = maximum (both 0): never clamped, and the ends leave the value alone.
    multiply.SetToMin(0);
    multiply.SetToMax(0);
    EXPECT_FLOAT_EQ(v, 8.0f);
    multiply.ResetValue(0);
    EXPECT_FLOAT_EQ(v, 1.0f);

    // One step of 0.01 would reach 2.005, past the maximum. The next case would reach -0.005,
    // below the minimum.
    float pitch = 1.995f;
    oxDebugVarFloat additive("Pitch  ", 0, &pitch, 0.0f, 2.0f, 0.01f, 1.0f);
    additive.IncreaseValue(0);
    EXPECT_FLOAT_EQ(pitch, 2.0f) << "clamped to the maximum";
    pitch = 0.005f;
    additive.DecreaseValue(0);
    EXPECT_FLOAT_EQ(pitch, 0.0f) << "clamped to the minimum";
    pitch = 1.0f;
    additive.IncreaseValue(0);
    EXPECT_FLOAT_EQ(pitch, 1.01f);
    additive.SetToMax(0);
    EXPECT_FLOAT_EQ(pitch, 2.0f);
    additive.SetToMin(0);
    EXPECT_FLOAT_EQ(pitch, 0.0f);
    // Two increases and one decrease leave 0.02, one doubling above the initial 0.01.
    additive.IncreaseStep(0);
    additive.IncreaseStep(0);
    additive.DecreaseStep(0);
    EXPECT_FLOAT_EQ(additive.step, 0.02f);
    char line[32];
    float volume = 1.0f;
    oxDebugVarFloat named("Volume ", 0, &volume, 0.0f, 1.0f, 0.01f, 1.0f);
    named.Print(line, sizeof(line), -1);
    EXPECT_STREQ(line, "Volume  : 1.000000");
    // Eight bytes hold seven characters and the terminator, which is just the label with its
    // trailing space.
    char shortLine[8];
    named.Print(shortLine, sizeof(shortLine), -1);
    EXPECT_STREQ(shortLine, "Volume ") << "at most the buffer";

    oxDebugVarFloat empty("e", 0, nullptr, 0.0f, 1.0f, 0.5f, 0.0f);
    empty.IncreaseValue(0);
    empty.IncreaseStep(0);
    EXPECT_FLOAT_EQ(empty.step, 0.5f);
    // The buffer is filled beforehand because an entry without a variable must leave it untouched,
    // not write an empty string.
    std::strcpy(line, "kept");
    empty.Print(line, sizeof(line), -1);
    EXPECT_STREQ(line, "kept") << "formats nothing";
}

TEST(DebugVariableEntries, BoolSteps) {
    uint8_t muted = 0;
    oxDebugVarBool flag("Muted  ", 0, &muted, 0);
    char line[32];
    flag.Print(line, sizeof(line), -1);
    EXPECT_STREQ(line, "Muted   : FALSE");
    flag.IncreaseValue(0);
    EXPECT_EQ(muted, 1);
    flag.Print(line, sizeof(line), -1);
    EXPECT_STREQ(line, "Muted   : TRUE");
    flag.IncreaseValue(0);
    EXPECT_EQ(muted, 1) << "set, not toggled";
    flag.DecreaseValue(0);
    EXPECT_EQ(muted, 0);
    // A byte may hold values other than 0 and 1, for example when other code set it. Printing
    // tests for nonzero, so 7 reads as TRUE.
    muted = 7;
    flag.Print(line, sizeof(line), -1);
    EXPECT_STREQ(line, "Muted   : TRUE") << "any byte not 0";
    flag.SetToMin(0);
    EXPECT_EQ(muted, 0);
    flag.SetToMax(0);
    EXPECT_EQ(muted, 1);
    oxDebugVarBool on("Paused ", 0, &muted, 1);
    muted = 0;
    on.ResetValue(0);
    EXPECT_EQ(muted, 1);
    oxDebugVarBool empty("e", 0, nullptr, 1);
    empty.SetToMax(0);
    empty.ResetValue(0);
    std::strcpy(line, "kept");
    empty.Print(line, sizeof(line), -1);
    EXPECT_STREQ(line, "kept");
}

TEST(DebugVariableEntries, APageTakesEntriesWhileOpenAndWithRoom) {
    oxDebugVarBase* storage[2] = {};
    oxDebugVarPage page;
    int32_t v = 0;
    oxDebugVarInt a("a", 0, &v, 0, 0, 1, 0);
    EXPECT_FALSE(AddDebugVar(page, &a));  // no storage
    page.entries = storage;
    page.capacity = 2;
    EXPECT_FALSE(AddDebugVar(page, &a));  // not open (entryCount -1)
    page.entryCount = 0;
    EXPECT_TRUE(AddDebugVar(page, &a));
    // The same entry may be added twice, as duplicates are not looked for. The third call fails
    // only because both places are taken, and the count stays at 2.
    EXPECT_TRUE(AddDebugVar(page, &a));
    EXPECT_FALSE(AddDebugVar(page, &a));
    EXPECT_EQ(page.entryCount, 2);
}

}  // namespace
