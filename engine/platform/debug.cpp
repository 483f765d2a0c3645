/*
 * Formats debug text at a cursor in a current colour, runs pages of editable variables and keeps a
 * table of library draw objects. The printf calls pass text to the output hook, where
 * DefaultOutput splits it at colour tags and newlines and hands the pieces to textOut. Init
 * installs these hooks, and without an output hook text is dropped. The page commands move a
 * page's selection or act on the selected entry, and ShowVariablePage prints the result. The free
 * functions work on the shared g_oxDebug.
 */
#include "engine/platform/debug.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compat/sys/debugger.h"
#include "engine/platform/contract.h"

oxDebug g_oxDebug;

// Red sits in the low byte. The order must match kDebugColourNames, because a tag's position among
// the names is used as the index here.
const uint32_t kDebugPalette[kDebugPaletteSize] = {0xFF000000, 0xFFFF0000, 0xFF0000FF, 0xFFFF00FF,
                                                   0xFF00FF00, 0xFFFFFF00, 0xFF00FFFF, 0xFFFFFFFF};
const char* const kDebugColourNames[kDebugPaletteSize] = {"BLACK", "BLUE", "RED",    "PURPLE",
                                                          "GREEN", "CYAN", "YELLOW", "WHITE"};

// Sums the differences of the three low bytes and ignores the top one: 0xFF2010F0 is 15 + 16 + 32
// = 63 away from entry 2, its nearest.
int DebugColorNearest(uint32_t colour) {
    int best = kDebugWhite;
    // Three channels differ by 765 at most, so entry 0 always beats this bound.
    int bound = 1020;
    for (int i = 0; i < kDebugPaletteSize; ++i) {
        int sum = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            sum += std::abs(int((colour >> shift) & 0xFF) - int((kDebugPalette[i] >> shift) & 0xFF));
        }
        // The strict test keeps the lower index on a tie.
        if (sum < bound) {
            bound = sum;
            best = i;
        }
    }
    return best;
}

// ---- Variable page commands -------------------------------------------------------------------------

namespace {

oxDebugVarBase* SelectedEntry(const oxDebugVarPage& page) {
    if (!page.entries || page.selected < 0 || page.selected >= page.entryCount) return nullptr;
    return page.entries[page.selected];
}

bool Visible(const oxDebugVarPage& page, int32_t index) {
    return !(page.entries[index]->flags & oxDebugVarBase::kHidden);
}

// The nearest visible entry from `from` going by `step`; -1 when there is none.
int32_t NearestVisible(const oxDebugVarPage& page, int32_t from, int32_t step) {
    if (!page.entries) return -1;
    for (int32_t i = from; i >= 0 && i < page.entryCount; i += step)
        if (Visible(page, i)) return i;
    return -1;
}

// A negative index, NearestVisible's answer when it finds nothing, leaves the selection and
// sub-item alone, so moves stop at the ends of the page.
void Select(oxDebugVarPage& page, int32_t index) {
    if (index < 0) return;
    page.selected = index;
    page.subIndex = 0;
}

// Wraps a member function as a plain function of the page, the form the command table holds.
// Nothing happens when no entry is selected.
template <void (oxDebugVarBase::*Operation)(int)>
void RunOnSelected(oxDebugVarPage& page) {
    if (oxDebugVarBase* entry = SelectedEntry(page)) (entry->*Operation)(page.subIndex);
}

// Steps back through the entry's sub-items first. From sub-item 2, two calls reach sub-item 0 and
// the third goes to the entry before, at its sub-item 0 and not its last.
void Previous(oxDebugVarPage& page) {
    if (page.subIndex > 0) {
        --page.subIndex;
        return;
    }
    // With nothing selected (-1) this picks entry 0, provided the page has entries.
    if (page.selected <= 0) {
        Select(page, page.entryCount > 0 ? 0 : -1);
        return;
    }
    Select(page, NearestVisible(page, page.selected - 1, -1));
}

void Next(oxDebugVarPage& page) {
    oxDebugVarBase* entry = SelectedEntry(page);
    if (entry && page.subIndex + 1 < entry->SubItemCount()) {
        ++page.subIndex;
        return;
    }
    // A selection of -1 makes the search start at entry 0.
    Select(page, NearestVisible(page, page.selected + 1, 1));
}

void Previous10(oxDebugVarPage& page) {
    for (int i = 0; i < 10; ++i)
        Previous(page);
}

// Ten single steps, so moving between sub-items uses them up too.
void Next10(oxDebugVarPage& page) {
    for (int i = 0; i < 10; ++i)
        Next(page);
}

void First(oxDebugVarPage& page) {
    Select(page, NearestVisible(page, 0, 1));
}

void Last(oxDebugVarPage& page) {
    Select(page, NearestVisible(page, page.entryCount - 1, -1));
}

// A colour tag at text (just after its "["): the palette index, with the tag's length; -1 when none.
int MatchColourTag(const char* text, size_t& length) {
    for (int i = 0; i < kDebugPaletteSize; ++i) {
        size_t n = std::strlen(kDebugColourNames[i]);
        // The bracket must follow the name at once: in "[REDDISH]" RED matches but a D comes next,
        // so this is no tag. text[n] is read only after n characters matched, which keeps the read
        // inside the string.
        if (std::strncmp(text, kDebugColourNames[i], n) == 0 && text[n] == ']') {
            length = n;
            return i;
        }
    }
    return -1;
}

}  // namespace

const oxDebugCommand kDebugVariableCommands[kDebugCommandCount] = {
    {"DECREASE VALUE", "LEFT", RunOnSelected<&oxDebugVarBase::DecreaseValue>},
    {"INCREASE VALUE", "RIGHT", RunOnSelected<&oxDebugVarBase::IncreaseValue>},
    {"PREV VARIABLE", "UP", Previous},
    {"NEXT VARIABLE", "DOWN", Next},
    {"SET TO MIN", "INS", RunOnSelected<&oxDebugVarBase::SetToMin>},
    {"SET TO MAX", "SUP", RunOnSelected<&oxDebugVarBase::SetToMax>},
    {"DECREASE STEP", "PAD_MINUS", RunOnSelected<&oxDebugVarBase::DecreaseStep>},
    {"INCREASE STEP", "PAD_PLUS", RunOnSelected<&oxDebugVarBase::IncreaseStep>},
    {"RESET VALUE", "ENTER", RunOnSelected<&oxDebugVarBase::ResetValue>},
    {"PREV 10", "PAGE_UP", Previous10},
    {"NEXT 10", "PAGE_DOWN", Next10},
    {"FIRST", "HOME", First},
    {"LAST", "END", Last},
};

// ---- Library ----------------------------------------------------------------------------------------

uint32_t oxDebug::Init() {
    // Both refusals return before anything is changed.
    if (versionMajor != 1 || versionMinor != 5) return 2;
    if (errorCode != 0) return errorCode;
    output = DefaultOutput;
    cursorX = settings.columns[2].x;
    cursorY = settings.columns[2].y;
    commands = kDebugVariableCommands;
    workMemory = {static_cast<uint8_t*>(settings.workMemory),
                  settings.workMemory ? settings.workMemorySize : 0, 0};
    if (settings.workMemory) {
        textBuffer = static_cast<char*>(workMemory.Take(settings.textBufferSize));
        // One 32-bit entry for each 32 bytes of text: 1024 bytes give 32 entries, which take 128
        // bytes.
        textTable = static_cast<uint32_t*>(workMemory.Take(settings.textBufferSize / 32 * sizeof(uint32_t)));
    }
    textOut = DefaultTextOut;
    colourHook = NoColourHook;
    secondHook = NoColourHook;
    // Replaces whatever height the settings held.
    settings.lineHeight = 16;
    errorCode = 0;
    initialised = 1;
    return 0;
}

void oxDebug::Term() {
    // The sizes are worked out again as in Init, so textBufferSize must not change in between.
    // Nulling the pointers below keeps a second call from subtracting again.
    if (textTable) workMemory.used -= settings.textBufferSize / 32 * sizeof(uint32_t);
    if (textBuffer) workMemory.used -= settings.textBufferSize;
    textBuffer = nullptr;
    textTable = nullptr;
    initialised = 0;
}

// piece marks the start of the text not sent yet. "[RED]hp[WHITE] 5" sets index 2, sends "hp",
// sets index 7 and sends " 5". A name that is not in the palette stays in the text, and text
// longer than the buffer is cut.
void oxDebug::DefaultOutput(oxDebug& debug, const char* format, va_list args) {
    if (!debug.textOut || !format) return;
    char text[kTextCapacity];
    std::vsnprintf(text, sizeof(text), format, args);
    const int32_t startX = debug.cursorX;
    const char* piece = text;
    auto flush = [&](const char* end) {
        if (end > piece) debug.textOut(debug, std::string_view(piece, size_t(end - piece)));
    };
    const char* p = text;
    while (*p) {
        size_t tagLength;
        int tag = *p == '[' ? MatchColourTag(p + 1, tagLength) : -1;
        if (tag >= 0) {
            // The text before the tag has to go out first, while the old colour is still set.
            flush(p);
            debug.SetColourIndex(tag);
            // The 2 covers the brackets: for RED, 3 + 2 = 5 characters are skipped.
            p += tagLength + 2;
            piece = p;
        } else if (*p == '\n') {
            flush(p);
            // A new line begins at the column where this call started, not at 0.
            debug.cursorX = startX;
            debug.cursorY += debug.settings.lineHeight;
            piece = ++p;
        } else {
            ++p;
        }
    }
    flush(p);
}

void oxDebug::DefaultTextOut(oxDebug&, std::string_view piece) {
    // Debug output is for a developer at a debugger; without one it would only flood the console.
    if (!compat::IsDebuggerAttached()) return;
    // A piece is a slice with no terminator of its own, so the precision has to bound it.
    std::fprintf(stderr, "%.*s\n", int(piece.size()), piece.data());
}

void oxDebug::VPrintfRaw(const char* format, va_list args) {
    if (output) output(*this, format, args);
}

// Moves down one line after the text and returns to the starting column. With DefaultOutput a
// newline ending the text adds a second move, so at a line height of 16 the cursor drops by 32.
void oxDebug::VPrintf(const char* format, va_list args) {
    int32_t x = cursorX;
    VPrintfRaw(format, args);
    cursorY += settings.lineHeight;
    cursorX = x == kUnsetX ? 0 : x;
}

void oxDebug::Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    VPrintf(format, args);
    va_end(args);
}

// Unlike PrintfAt's counterpart Printf, this adds no line advance: the cursor stays where the
// output hook leaves it.
void oxDebug::PrintfAt(int32_t x, int32_t y, const char* format, ...) {
    cursorX = x;
    cursorY = y;
    va_list args;
    va_start(args, format);
    VPrintfRaw(format, args);
    va_end(args);
}

void oxDebug::PrintfRaw(const char* format, ...) {
    va_list args;
    va_start(args, format);
    VPrintfRaw(format, args);
    va_end(args);
}

// index must be from 0 to kDebugPaletteSize - 1, as it reads the palette directly. DefaultOutput
// calls this for each tag, so tagged text falls under the main-thread rule too.
void oxDebug::SetColourIndex(int index) {
    ZORVA_ASSERT_MAIN_THREAD();
    colourIndex = index;
    colour = kDebugPalette[index];
    colourHook(index);
}

// colour keeps the exact value, while colourIndex and the hook get the nearest palette entry.
void oxDebug::SetColour(uint32_t value) {
    ZORVA_ASSERT_MAIN_THREAD();
    colourIndex = DebugColorNearest(value);
    colour = value;
    colourHook(colourIndex);
}

// A page without a selection is not drawn at all, not even its failure message. A coordinate of -1
// stands for that of column 2.
void oxDebug::ShowVariablePage(oxDebugVarPage& page) {
    if (page.selected < 0) return;
    cursorX = page.x == -1 ? settings.columns[2].x : page.x;
    cursorY = page.y == -1 ? settings.columns[2].y : page.y;
    if (page.entryCount == -1) {
        Printf("REGISTER VARIABLES FAILED !\n");
        return;
    }
    // This pass includes hidden entries and finishes before a line is printed, so what the idle
    // functions change already shows in the values below.
    for (int32_t i = 0; page.entries && i < page.entryCount; ++i)
        page.entries[i]->OnShow(page);
    int previousColour = colourIndex;
    char line[kTextCapacity];
    for (int32_t i = 0; page.entries && i < page.entryCount; ++i) {
        if (!Visible(page, i)) continue;
        bool selected = i == page.selected;
        SetColourIndex(selected ? kDebugPurple : kDebugWhite);
        // Print may write nothing, as happens for an entry without a target; clearing the line
        // gives a blank one instead of the previous entry's text.
        line[0] = '\0';
        page.entries[i]->Print(line, sizeof(line), selected ? page.subIndex : -1);
        line[sizeof(line) - 1] = '\0';
        // Going through %s keeps a percent sign in the entry's text from being read as a format.
        Printf("%s", line);
    }
    SetColourIndex(previousColour);
}

void oxDebug::ShowLibrariesPage() {
    cursorX = settings.columns[0].x;
    cursorY = settings.columns[0].y;
    Printf("DEBUG MENU LIBRARIES\n");
    Printf("NUMBER OF LIB REGISTERED : %d", int(libraryCount));
}

// Names are compared exactly, case included, and the first of two equal names wins.
const oxDebugLibraryEntry* oxDebug::FindLibrary(const char* name) const {
    for (uint32_t i = 0; libraries && i < libraryCount; ++i)
        if (std::strcmp(libraries[i].name, name) == 0) return &libraries[i];
    return nullptr;
}

// ---- Process-wide entry points ----------------------------------------------------------------------

void DebugPrintf(const char* format, ...) {
    // A variadic function cannot hand its arguments on to another one, so the list is opened here
    // and given to VPrintf.
    va_list args;
    va_start(args, format);
    g_oxDebug.VPrintf(format, args);
    va_end(args);
}

void DebugPrintfAt(int32_t x, int32_t y, const char* format, ...) {
    g_oxDebug.cursorX = x;
    g_oxDebug.cursorY = y;
    va_list args;
    va_start(args, format);
    g_oxDebug.VPrintfRaw(format, args);
    va_end(args);
}

void DebugPrintfRaw(const char* format, ...) {
    va_list args;
    va_start(args, format);
    g_oxDebug.VPrintfRaw(format, args);
    va_end(args);
}

const oxDebugLibraryEntry* FindDebugLibrary(const char* name) {
    return g_oxDebug.FindLibrary(name);
}

void ShowVariablePage(oxDebugVarPage& page) {
    g_oxDebug.ShowVariablePage(page);
}

// Leaves the page unselected and at its default position. AddDebugVar refuses entries while
// entryCount is -1, so it must be set to 0 before filling the page; entries and capacity are kept.
void ResetVariablePage(oxDebugVarPage& page) {
    page.x = page.y = page.selected = page.entryCount = -1;
    page.subIndex = 0;
    page.bufferPosition = page.bufferStart;
}

void ShowLibrariesPage() {
    g_oxDebug.ShowLibrariesPage();
}

// ---- Integer and function entries --------------------------------------------------------------------

oxDebugVarInt::oxDebugVarInt(const char* text, uint32_t entryFlags, int32_t* target, int32_t min, int32_t max,
                             int32_t stepSize, int32_t initial)
    : name(text), value(target), minimum(min), maximum(max), step(stepSize), defaultValue(initial) {
    flags = entryFlags;
}

// With kMultiply and a step of 2, 8 goes to 4 and -8 to -16, so both move down, while 0 stays 0.
// Equal minimum and maximum mean that there are no limits.
void oxDebugVarInt::DecreaseValue(int) {
    if (!value) return;
    int32_t& v = *value;
    if (flags & kMultiply) {
        if (step != 0) v = v < 0 ? int32_t(int64_t(v) * step) : v / step;
    } else {
        // Worked out in 64 bits because signed 32-bit overflow is undefined.
        v = int32_t(int64_t(v) - step);
    }
    if (minimum != maximum && v < minimum) v = minimum;
}

void oxDebugVarInt::IncreaseValue(int) {
    if (!value) return;
    int32_t& v = *value;
    if (flags & kMultiply) {
        // The mirror of DecreaseValue: -8 becomes -4 and 8 becomes 16. A step of 0 is skipped
        // because it would divide by zero.
        if (step != 0) v = v < 0 ? v / step : int32_t(int64_t(v) * step);
    } else {
        v = int32_t(int64_t(v) + step);
    }
    if (minimum != maximum && v > maximum) v = maximum;
}

void oxDebugVarInt::SetToMin(int) {
    if (value && minimum != maximum) *value = minimum;
}

void oxDebugVarInt::SetToMax(int) {
    if (value && minimum != maximum) *value = maximum;
}

void oxDebugVarInt::ResetValue(int) {
    if (value) *value = defaultValue;
}

void oxDebugVarInt::IncreaseStep(int) {
    if (value) step = int32_t(uint32_t(step) << 1);
}

void oxDebugVarInt::DecreaseStep(int) {
    // 5 becomes 2 and 1 becomes 0, the case the step checks in the multiply branches are there
    // for.
    if (value) step >>= 1;
}

void oxDebugVarInt::Print(char* buffer, uint32_t capacity, int) {
    if (value) std::snprintf(buffer, capacity, "%s : %d", name, int(*value));
}

oxDebugVarFloat::oxDebugVarFloat(const char* text, uint32_t entryFlags, float* target, float min, float max,
                                 float stepSize, float initial)
    : name(text), value(target), minimum(min), maximum(max), step(stepSize), defaultValue(initial) {
    flags = entryFlags;
}

void oxDebugVarFloat::DecreaseValue(int) {
    if (!value) return;
    float& v = *value;
    // With a step of 2, 3 becomes 1.5 and -3 becomes -6: dividing a negative value would raise it.
    if (flags & kMultiply)
        v = v < 0.0f ? v * step : v / step;
    else
        v -= step;
    if (minimum != maximum && v < minimum) v = minimum;
}

void oxDebugVarFloat::IncreaseValue(int) {
    if (!value) return;
    float& v = *value;
    if (flags & kMultiply)
        v = v < 0.0f ? v / step : v * step;
    else
        v += step;
    if (minimum != maximum && v > maximum) v = maximum;
}

void oxDebugVarFloat::SetToMin(int) {
    if (value && minimum != maximum) *value = minimum;
}

void oxDebugVarFloat::SetToMax(int) {
    if (value && minimum != maximum) *value = maximum;
}

void oxDebugVarFloat::ResetValue(int) {
    if (value) *value = defaultValue;
}

void oxDebugVarFloat::IncreaseStep(int) {
    if (value) step *= 2.0f;
}

void oxDebugVarFloat::DecreaseStep(int) {
    if (value) step *= 0.5f;
}

void oxDebugVarFloat::Print(char* buffer, uint32_t capacity, int) {
    if (value) std::snprintf(buffer, capacity, "%s : %f", name, double(*value));
}

oxDebugVarBool::oxDebugVarBool(const char* text, uint32_t entryFlags, uint8_t* target, uint8_t initial)
    : name(text), value(target), defaultValue(initial) {
    flags = entryFlags;
}

void oxDebugVarBool::SetToMin(int) {
    if (value) *value = 0;
}

void oxDebugVarBool::SetToMax(int) {
    if (value) *value = 1;
}

void oxDebugVarBool::ResetValue(int) {
    if (value) *value = defaultValue;
}

void oxDebugVarBool::Print(char* buffer, uint32_t capacity, int) {
    // Any non-zero byte shows as TRUE, not just 1.
    if (value) std::snprintf(buffer, capacity, "%s : %s", name, *value ? "TRUE" : "FALSE");
}

oxDebugVarIdleFunc::oxDebugVarIdleFunc(const char* text, uint32_t entryFlags, Function run)
    : name(text), function(run) {
    flags = entryFlags;
}

// The entry does its work in OnShow and has no text, but while visible it still takes up a blank
// line.
void oxDebugVarIdleFunc::Print(char* buffer, uint32_t capacity, int) {
    if (capacity) buffer[0] = '\0';
}

void oxDebugVarIdleFunc::OnShow(oxDebugVarPage& page) {
    if (function) function(page);
}

// The page stores the pointer itself, so the entry must outlive its use there. A full page refuses
// it and stays unchanged.
bool AddDebugVar(oxDebugVarPage& page, oxDebugVarBase* entry) {
    if (!entry || !page.entries || page.entryCount < 0 || page.entryCount >= page.capacity) return false;
    page.entries[page.entryCount++] = entry;
    return true;
}

// ---- Library debug drawing ---------------------------------------------------------------------------

namespace {

constexpr int kMaxLibDebugDraws = 32;
// Slots below the count are filled without gaps, and the rest are null.
CLibDebugDraw* g_libDebugDraws[kMaxLibDebugDraws] = {};
int g_libDebugDrawCount = 0;

}  // namespace

// Leaves no pointer to a destroyed object in the table; for one that was not registered this does
// nothing.
CLibDebugDraw::~CLibDebugDraw() {
    UnregisterLibDebugDraw(this);
}

// Registering a draw again only turns it back on. With all 32 slots taken a new one is not added,
// though its enabled flag is set.
void RegisterLibDebugDraw(CLibDebugDraw* draw) {
    if (!draw) return;
    draw->enabled = true;
    for (int i = 0; i < g_libDebugDrawCount; ++i)
        if (g_libDebugDraws[i] == draw) return;
    if (g_libDebugDrawCount < kMaxLibDebugDraws) g_libDebugDraws[g_libDebugDrawCount++] = draw;
}

void UnregisterLibDebugDraw(CLibDebugDraw* draw) {
    for (int i = 0; i < g_libDebugDrawCount; ++i) {
        if (g_libDebugDraws[i] != draw) continue;
        // Closing the gap keeps the drawing order: taking B out of A, B, C leaves A, C.
        for (int j = i; j + 1 < g_libDebugDrawCount; ++j)
            g_libDebugDraws[j] = g_libDebugDraws[j + 1];
        g_libDebugDraws[--g_libDebugDrawCount] = nullptr;
        return;
    }
}

// Draws in order of registration; a disabled object keeps its place.
void DrawLibDebugDraws() {
    for (int i = 0; i < g_libDebugDrawCount; ++i)
        if (g_libDebugDraws[i]->enabled) g_libDebugDraws[i]->Draw();
}
