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

struct oxDebugVarPage;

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
    // Called for every entry, hidden ones too, each time the page is shown.
    virtual void OnShow(oxDebugVarPage& /*page*/) {}

    uint32_t flags = 0;
};

// An integer variable: steps add and subtract, or with kMultiply multiply and divide; the value stays within
// minimum and maximum unless the two are equal. Nothing happens while it has no value.
class oxDebugVarInt : public oxDebugVarBase {
  public:
    static constexpr uint32_t kMultiply = 1;

    oxDebugVarInt(const char* name, uint32_t flags, int32_t* value, int32_t minimum, int32_t maximum,
                  int32_t step, int32_t defaultValue);
    void DecreaseValue(int subIndex) override;
    void IncreaseValue(int subIndex) override;
    void SetToMin(int subIndex) override;
    void SetToMax(int subIndex) override;
    void ResetValue(int subIndex) override;
    void IncreaseStep(int subIndex) override;
    void DecreaseStep(int subIndex) override;
    void Print(char* buffer, uint32_t capacity, int subIndex) override;  // "name : value"
    int SubItemCount() const override { return 1; }

    const char* name;
    int32_t* value;
    int32_t minimum, maximum, step, defaultValue;
};

// A float variable, stepped as the integer one: an increment, or with kMultiply a factor (a negative value
// moves away from 0 on a decrease and towards it on an increase). The step doubles and halves.
class oxDebugVarFloat : public oxDebugVarBase {
  public:
    static constexpr uint32_t kMultiply = 1;

    oxDebugVarFloat(const char* name, uint32_t flags, float* value, float minimum, float maximum, float step,
                    float defaultValue);
    void DecreaseValue(int subIndex) override;
    void IncreaseValue(int subIndex) override;
    void SetToMin(int subIndex) override;
    void SetToMax(int subIndex) override;
    void ResetValue(int subIndex) override;
    void IncreaseStep(int subIndex) override;
    void DecreaseStep(int subIndex) override;
    void Print(char* buffer, uint32_t capacity, int subIndex) override;  // "name : %f"
    int SubItemCount() const override { return 1; }

    const char* name;
    float* value;
    float minimum, maximum, step, defaultValue;
};

// A boolean variable (a byte): decrease and minimum clear it, increase and maximum set it; the step does not
// apply. Nothing happens while it has no value.
class oxDebugVarBool : public oxDebugVarBase {
  public:
    oxDebugVarBool(const char* name, uint32_t flags, uint8_t* value, uint8_t defaultValue);
    void DecreaseValue(int subIndex) override { SetToMin(subIndex); }
    void IncreaseValue(int subIndex) override { SetToMax(subIndex); }
    void SetToMin(int subIndex) override;
    void SetToMax(int subIndex) override;
    void ResetValue(int subIndex) override;
    void IncreaseStep(int) override {}
    void DecreaseStep(int) override {}
    void Print(char* buffer, uint32_t capacity, int subIndex) override;  // "name : TRUE" or "name : FALSE"
    int SubItemCount() const override { return 1; }

    const char* name;
    uint8_t* value;
    uint8_t defaultValue;
};

// An entry that runs a function each time the page is shown (it prints nothing itself).
class oxDebugVarIdleFunc : public oxDebugVarBase {
  public:
    using Function = void (*)(oxDebugVarPage& page);
    oxDebugVarIdleFunc(const char* name, uint32_t flags, Function function);
    void DecreaseValue(int) override {}
    void IncreaseValue(int) override {}
    void SetToMin(int) override {}
    void SetToMax(int) override {}
    void ResetValue(int) override {}
    void IncreaseStep(int) override {}
    void DecreaseStep(int) override {}
    void Print(char* buffer, uint32_t capacity, int subIndex) override;
    int SubItemCount() const override { return 1; }
    void OnShow(oxDebugVarPage& page) override;

    const char* name;
    Function function;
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
    int32_t capacity = 0;  // room in entries for AddDebugVar
};

// Appends an entry to a page whose entries have room (capacity) and that is open (entryCount not -1);
// false when it is not added. The page keeps the pointer: the entry must outlive its place on the page.
bool AddDebugVar(oxDebugVarPage& page, oxDebugVarBase* entry);

// A library's debug drawing, registered with the debug library and drawn while enabled.
class CLibDebugDraw {
  public:
    explicit CLibDebugDraw(const char* libraryName) : library(libraryName) {}
    virtual ~CLibDebugDraw();
    virtual void Draw() = 0;

    bool enabled = false;
    const char* library;
};

// Registers a library's debug drawing (once) and enables it; DrawLibDebugDraws draws every enabled one.
void RegisterLibDebugDraw(CLibDebugDraw* draw);
void UnregisterLibDebugDraw(CLibDebugDraw* draw);
void DrawLibDebugDraws();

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

    // Runs every entry's OnShow (which may change the page), then prints the visible entries.
    void ShowVariablePage(oxDebugVarPage& page);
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
void ShowVariablePage(oxDebugVarPage& page);
void ResetVariablePage(oxDebugVarPage& page);
void ShowLibrariesPage();
