// Text: bitmap fonts, static texts and edit fields. A font is a table of glyphs, each one or more textured
// quads cut from the font's glyph texture; an edit field reads its variable at every draw, lays the text
// out in its rectangle (word wrap, alignment, a small "#word#" markup for colours, underlines and inline
// bitmaps) and draws it. The layout lives on the stack of one draw. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/flash/drawing/transforms.h"

namespace flash {

class Host;
class Player;
class Sprite;
struct DisplayEntry;
struct PlayerConfig;
struct PointerState;
struct TagState;

// A font record: from its start up to the next tag. Every read stays inside it.
struct FontRef {
    const uint8_t* record = nullptr;
    size_t size = 0;

    bool Valid() const { return record && size >= 1112; }
};

// Glyph quad records, 52 bytes each: u32 kind (8), f32 sx, sy, tx, ty (glyph coordinates to texture),
// f32 xa, ya, ua, va, xb, yb, ub, vb (corners with their texture coordinates).
constexpr size_t kGlyphQuadBytes = 52;

struct GlyphRef {
    const uint8_t* quads = nullptr;  // the first quad record; null when the code has no glyph
    size_t bytes = 0;                // what the record holds from there on
};

// The glyph of a code (direct table below 256, else the extended entries) and its advance in 1/1024 of
// the letter size. A missing code has no glyph and the first extended entry's advance, or 10.
GlyphRef FindGlyph(const FontRef& font, uint32_t code, int32_t* advance);
// The font's metrics in 1/1024 of the font height.
void FontMetrics(const FontRef& font, int32_t* ascent, int32_t* descent, int32_t* leading);

// The Unicode code point of a byte of the Windows-1250 code page (0 for the five bytes it leaves out).
uint32_t Cp1250ToUnicode(uint8_t byte);
// Code points below 256 unchanged; others to their Windows-1250 byte, or 0 when the code page lacks them.
uint8_t MapToCodePage(uint32_t codePoint);
// The font bank: the first font of the movie attached beside the player (invalid when none, or when no
// texture was given for its glyphs).
FontRef SharedFont(const Player& player);
// Whether an edit text is drawn with the font bank: UTF-8 text, a font bank given, and a character the
// movie's fonts cannot hold (one of several bytes no 8-bit code page holds; with wide text, any character
// but a digit or a space).
bool NeedsBankFont(const Player& player, const char* text);
// Eight hexadecimal digits, pairs red, green, blue, alpha; a character that is not a digit counts as 0
// (and the text's end too).
void ParseHexColour(const char* text, uint8_t rgba[4]);

constexpr int32_t kMaxTextItems = 2048;
constexpr int32_t kMaxTextLines = 128;
constexpr int32_t kMaxTextMarks = 32;  // colour changes, underline ranges and pieces, inline bitmaps
constexpr size_t kTextBufferBytes = 2048;

struct TextItem {
    int32_t code = 0;  // a character, or -(1-based number) of an inline bitmap
    int32_t width = 0;
    int32_t x = 0;
    int32_t y = 0;
};
struct TextRange {
    int32_t first = 0;
    int32_t last = 0;  // -1 while an underline range is open
};
struct ColourChange {
    int32_t item = 0;
    uint8_t rgba[4] = {};
};
struct InlineBitmap {
    int32_t item = 0;
    uintptr_t texture = 0;
    float ratio = 1.0f;  // width / height
    float size = 1.0f;
    float vertical = 0.0f;
    float region[4] = {0.0f, 0.0f, 1.0f, 1.0f};
};

// What the markup's "bitmap:" word finds through the host.
struct BitmapInfo {
    uintptr_t texture = 0;
    float ratio = 1.0f;
    float size = 1.0f;
    float vertical = 0.0f;
};

struct TextLayout {
    float left = 0.0f, right = 0.0f, top = 0.0f, bottom = 0.0f;
    int32_t topMargin = 0;
    int32_t lineSpacing = 0;
    bool multiLine = false;
    uint32_t align = 0;  // 0 left, 1 right, 2 centre, 3 justify
    bool utf8 = false;
    FontRef font;
    int32_t letterSize = 0;
    int32_t fontHeight = 0;
    uint8_t colour[4] = {255, 255, 255, 255};
    int32_t ascent = 0, descent = 0, leading = 0;
    bool bankFont = false;
    float textScale = 1.0f;
    int32_t tabulationLength = 4;
    int32_t spaceWidth = 0;
    int32_t lineHeight = 0;

    TextItem items[kMaxTextItems];
    int32_t itemCount = 0;
    TextRange lines[kMaxTextLines];
    int32_t lineCount = 0;
    ColourChange colours[kMaxTextMarks];
    int32_t colourCount = 0;
    TextRange underlines[kMaxTextMarks];
    int32_t underlineCount = 0;
    TextRange pieces[kMaxTextMarks];
    int32_t pieceCount = 0;
    InlineBitmap bitmaps[kMaxTextMarks];
    int32_t bitmapCount = 0;
    int32_t glyphCount = 0;
    bool dropped = false;  // something went past a limit and is not drawn
};

// Edit record fields read by the layout.
struct EditRecord {
    float bounds[4] = {};  // x minimum, x maximum, y minimum, y maximum
    uint16_t fontId = 0;
    uint16_t fontHeight = 0;
    uint8_t colour[4] = {};
    int16_t leftMargin = 0;
    uint16_t rightMargin = 0, topMargin = 0, lineSpacing = 0, letterSize = 0;
    uint8_t flags = 0;
    static constexpr uint8_t kMultiLine = 0x04, kSimple = 0x08, kNoFocus = 0x10, kPassword = 0x20;
};
EditRecord ReadEditRecord(const uint8_t* record);

// Fills the layout's fields from the record, the font and the player's settings; the lists are emptied.
void SetUpTextLayout(TextLayout& layout, const EditRecord& edit, const FontRef& font,
                     const PlayerConfig& config);
// The items, colour changes, underline ranges and inline bitmaps of a text (host: for "bitmap:" words;
// null finds none).
void ParseTextMarkup(TextLayout& layout, const char* text, Host* host);
// Places the items on lines and records the underline pieces; cuts the text after the last line that fits.
void BreakTextLines(TextLayout& layout);
// Moves the items of each line by the layout's alignment.
void AlignTextLines(TextLayout& layout);

// The next character of a text: its code (-1 for bytes that make no character) and the bytes it takes
// (never past the terminator); 0 at the end. UTF-8 mode decodes (and, with mapToCodePage, maps the code
// point); 8-bit mode reads the byte as a signed value widened to 16 bits.
size_t NextTextCode(const char* text, bool utf8, bool mapToCodePage, int32_t* code);

// Drawing of a placed text or edit field (the draw walk calls it with the entry's world transform).
void DrawText(Player& player, const TagState& text, const Transform& transform);
void DrawEditText(Player& player, const TagState& edit, const Transform& transform, bool caret);
void DrawSimpleEditText(Player& player, const TagState& edit, const Transform& transform);
// At each placement of an edit field: creates its variable with the initial text when it does not exist,
// and resolves its font and the font's bitmap.
void BindEditText(Player& player, TagState& edit, Sprite* clip);

// The fields that may take the keyboard focus, one table per player.
class EditFieldTable {
  public:
    static constexpr int32_t kSlots = 32;
    static constexpr float kCaretPeriod = 0.5f;

    // The first free slot; nothing when all are used. The field takes the focus at once when none has it
    // and it is the field last focused (a field placed again after a rewind keeps the focus).
    void Register(DisplayEntry* entry, Sprite* clip);
    // Clears the entry's slot; drops the focus when it held it (its character id is remembered).
    void Unregister(DisplayEntry* entry);
    // At the start of each update: the caret blinks against `time`; a left click focuses the topmost field
    // under the pointer, or drops the focus outside every field; not enabled drops the focus.
    void UpdateFocus(Player& player, float time, bool enabled);
    // Gives the focus to the entry (null: to none).
    void Focus(DisplayEntry* entry);
    void Clear();

    DisplayEntry* Focused() const { return focused_; }
    bool CaretVisible() const { return caretVisible_; }
    int32_t Count() const { return count_; }

  private:
    struct Slot {
        DisplayEntry* entry = nullptr;
        Sprite* clip = nullptr;
    };
    Slot slots_[kSlots];
    int32_t count_ = 0;
    DisplayEntry* focused_ = nullptr;
    int64_t focusedId_ = -1;
    bool caretVisible_ = true;
    float lastChange_ = -1.0f;
};

}  // namespace flash
