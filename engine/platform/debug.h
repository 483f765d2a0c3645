// The debug library: formatted debug text at a screen position with in-line colour tags ("[RED]" and the
// other palette names), an eight-colour palette, and pages of debug variables that can be stepped through
// and edited. Main thread only: the cursor and colour are shared state without a lock.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string_view>

#include "engine/platform/math/geometry.h"
#include "engine/platform/oxlib.h"

// Palette indices, in palette order.
enum oxDebugColour : int {
    kDebugBlack = 0,
    kDebugBlue = 1,
    kDebugRed = 2,
    kDebugPurple = 3,
    kDebugGreen = 4,
    kDebugCyan = 5,
    kDebugYellow = 6,
    kDebugWhite = 7,
};

constexpr int kDebugPaletteSize = 8;
// Colours as alpha, blue, green, red from the most significant byte (the low three bytes a Win32 colour).
extern const uint32_t kDebugPalette[kDebugPaletteSize];
extern const char* const kDebugColourNames[kDebugPaletteSize];

// The palette index nearest to a colour (sum of the three low bytes' absolute differences; lowest index
// wins a tie).
int DebugColorNearest(uint32_t colour);

struct oxDebugInitParams {
    struct Column {
        int32_t x, y;
    };
    Column columns[3] = {{10, 40}, {110, 40}, {320, 40}};
    int32_t lineHeight = 10;
    uint32_t screenWidth = 640;
    uint32_t screenHeight = 480;
    uint32_t colourIndices[6] = {4, 1, 4, 7, 5, 6};
    const char* keyNames[3] = {"PAD_ENTER", "PAD_DOT", "PAD_0"};
    uint32_t textBufferSize = 2048;
    void* workMemory = nullptr;
    uint32_t workMemorySize = 4096;
};

// An entry of a variable page. Value operations take the sub-index of the sub-item concerned.
class oxDebugVarBase {
  public:
    static constexpr uint32_t kHidden = 2;

    virtual ~oxDebugVarBase() = default;
    virtual void DecreaseValue(int subIndex) = 0;
    virtual void IncreaseValue(int subIndex) = 0;
    virtual void SetToMin(int subIndex) = 0;
    virtual void SetToMax(int subIndex) = 0;
    virtual void ResetValue(int subIndex) = 0;
    virtual void IncreaseStep(int subIndex) = 0;
    virtual void DecreaseStep(int subIndex) = 0;
    // Writes the entry's line (subIndex -1 when it is not the selected one).
    virtual void Print(char* buffer, uint32_t capacity, int subIndex) = 0;
    virtual int SubItemCount() const = 0;

    uint32_t flags = 0;
};

struct oxDebugVarPage {
    int32_t x = -1;  // -1: the settings' third column
    int32_t y = -1;
    int32_t selected = -1;  // -1: none
    int32_t subIndex = 0;
    int32_t entryCount = -1;  // -1: registration failed
    oxDebugVarBase** entries = nullptr;
    char* bufferPosition = nullptr;
    char* bufferStart = nullptr;
};

// A command of the variable pages and the key it is meant for.
struct oxDebugCommand {
    const char* name;
    const char* key;
    void (*run)(oxDebugVarPage& page);
};

constexpr int kDebugCommandCount = 13;
extern const oxDebugCommand kDebugVariableCommands[kDebugCommandCount];

struct oxDebugLibraryEntry {
    const char* name;
};

class oxDebug : public oxLib {
  public:
    // Formats and prints one text at the cursor.
    using OutputFunc = void (*)(oxDebug& debug, const char* format, va_list args);
    // Prints one piece of text at the cursor in the current colour (and may advance the cursor).
    using TextOutFunc = void (*)(oxDebug& debug, std::string_view piece);
    using ColourHook = void (*)(int colourIndex);

    oxDebug() : oxLib("oxDebug", 1, 5, 0, "May  5 2008", "12:24:33") {}
    uint32_t Init() override;
    void Term() override;

    // Prints at the cursor, then moves one line down and back to the x it had (0 for the "unset" x).
    void Printf(const char* format, ...) OX_PRINTF(2, 3);
    void VPrintf(const char* format, va_list args);
    void PrintfAt(int32_t x, int32_t y, const char* format, ...) OX_PRINTF(4, 5);
    void PrintfRaw(const char* format, ...) OX_PRINTF(2, 3);
    void VPrintfRaw(const char* format, va_list args);

    void SetColourIndex(int index);
    // The colour itself, with its nearest palette index.
    void SetColour(uint32_t colour);

    void ShowVariablePage(const oxDebugVarPage& page);
    void ShowLibrariesPage();
    const oxDebugLibraryEntry* FindLibrary(const char* name) const;

    // The default output: splits the text at colour tags and line feeds and hands each piece to textOut.
    static void DefaultOutput(oxDebug& debug, const char* format, va_list args);
    // The default text-out: each piece on a line of its own to the debug output (stderr while a debugger
    // is attached).
    static void DefaultTextOut(oxDebug& debug, std::string_view piece);
    static void NoColourHook(int) {}

    static constexpr int32_t kUnsetX = INT32_MIN;
    static constexpr uint32_t kTextCapacity = 2048;

    uint8_t initialised = 0;
    oxDebugInitParams settings;
    uint32_t errorCode = 0;
    OutputFunc output = nullptr;
    TextOutFunc textOut = nullptr;
    ColourHook colourHook = NoColourHook;
    ColourHook secondHook = NoColourHook;
    int32_t cursorX = 0;
    int32_t cursorY = 0;
    int32_t colourIndex = kDebugWhite;
    uint32_t colour = 0xFFFFFFFF;
    const oxDebugCommand* commands = nullptr;
    BumpBuffer workMemory;
    char* textBuffer = nullptr;
    uint32_t* textTable = nullptr;
    const oxDebugLibraryEntry* libraries = nullptr;
    uint32_t libraryCount = 0;
};

extern oxDebug g_oxDebug;

// The library's operations on the process-wide debug library.
void DebugPrintf(const char* format, ...) OX_PRINTF(1, 2);
void DebugPrintfAt(int32_t x, int32_t y, const char* format, ...) OX_PRINTF(3, 4);
void DebugPrintfRaw(const char* format, ...) OX_PRINTF(1, 2);
const oxDebugLibraryEntry* FindDebugLibrary(const char* name);
void ShowVariablePage(const oxDebugVarPage& page);
void ResetVariablePage(oxDebugVarPage& page);
void ShowLibrariesPage();
