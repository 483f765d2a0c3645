// Drawing a movie: the walk over the display lists that turns shapes and morphs into flat screen-space
// primitives handed to the game through flash::Host, with masks applied by clipping every filled triangle
// against the innermost mask's triangles on the processor. The game implements the host over its display
// lists; the player knows nothing of them. Main thread only; two movies never draw at once (the walk uses
// the player's shared buffers).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/flash/drawing/text.h"
#include "engine/flash/drawing/transforms.h"

namespace flash {

class Player;
class Sprite;
struct TagState;

// One vertex handed to the host: position in the units of the viewport given to the draw, texture
// coordinates in the bound texture.
struct DrawVertex {
    float x = 0.0f;
    float y = 0.0f;
    float u = 0.0f;
    float v = 0.0f;
};

enum PrimitiveKind : uint32_t {
    kPrimitiveLines = 2,
    kPrimitiveTriangles = 3,
    kPrimitiveStrip = 4,
    kPrimitiveQuads = 6,  // every four vertices make two triangles
};

// What the player needs of the game to draw. Every call but OnEndDrawClip is skipped in render mode 2.
class Host {
  public:
    virtual ~Host() = default;
    // Around a named clip's content; level 0 for "root", one more per nesting.
    virtual void OnBeginDrawClip(const char* name, int32_t level) = 0;
    virtual void OnEndDrawClip(const char* name, int32_t level) = 0;
    // The texture to draw for a bitmap character's bound texture (0 when none is bound).
    virtual uintptr_t MapTexture(uintptr_t texture) = 0;
    // A plain white texture under which a vertex colour shows unchanged.
    virtual uintptr_t WhiteTexture() = 0;
    // The current display list's texture, and a change of it.
    virtual uintptr_t CurrentTexture() = 0;
    virtual void SetTexture(uintptr_t texture) = 0;
    // Resets the movie's draw state at the start of each draw.
    virtual void BeginMovieDraw() = 0;
    // Moves the draw depth nearer and opens a primitive (kind 6 and 8 assemble quads).
    virtual void BeginPrimitive(uint32_t kind) = 0;
    // The same, opened straight in the current display list; quad assembly as asked.
    virtual void BeginDirect(uint32_t kind, bool quads) = 0;
    // Colour of the following vertices: red, green, blue, alpha.
    virtual void SetColor(const uint8_t rgba[4]) = 0;
    virtual void AddVertex(const DrawVertex& vertex) = 0;
    // Hands the pending primitive on.
    virtual void Flush() = 0;
    // A rectangle (x, y, width, height in viewport units) in one colour (bytes red, green, blue, alpha).
    virtual void DrawRect(uint32_t colour, const float rect[4]) = 0;
    // Makes the movie's secondary (or again its primary) display list current and resets it.
    virtual void UseSecondaryList(bool secondary) = 0;
    // Starts a sound on a front-end voice (name null).
    virtual void PlayFrontEndSound(uintptr_t sound, const char* name) = 0;
    // A bitmap an edit field's markup names; false when there is none.
    virtual bool GetBitmapInfo(const char* name, BitmapInfo* out) {
        (void)name;
        (void)out;
        return false;
    }
    // The movie's controller may move an edit field's rectangle (movie units) before its text is laid
    // out: true when it did, and the layout is set up again from the new top and bottom.
    virtual bool AdjustTextRect(float* top, float* bottom, int32_t lineHeight) {
        (void)top;
        (void)bottom;
        (void)lineHeight;
        return false;
    }
    // After each edit field's layout, with its number of lines.
    virtual void OnTextLaidOut(int32_t lines) { (void)lines; }
};

// The texture coordinates of a character point under a bitmap fill's matrix: clamped to the bitmap's
// region (no repetition); a matrix without inverse gives the region's first corner.
void BitmapUV(const Matrix& matrix, const uint8_t* bitmapRecord, float x, float y, float* u, float* v);

// The walk over a clip's display list (the player's root for a whole draw), with the player's host.
void DrawDisplayList(Player& player, Sprite& clip);

// One character's drawing, by its record's type: shapes and morphs draw (or, with `mask`, register their
// triangles as the mask being built); texts and edit fields draw their glyphs (an edit field with its
// caret when asked); other characters draw nothing here.
void DrawCharacter(Player& player, const TagState& character, const Transform& transform, uint32_t ratio,
                   bool mask, bool caret = false);

// Whether the innermost mask clips what is drawn now (masks switched on and one active).
bool MaskActive(const Player& player);
// The pieces of a triangle (movie units, x y three times) inside the innermost mask, each handed to `emit`
// as a triangle; the whole triangle when no mask is active.
using TrianglePieceFn = void (*)(void* user, const float piece[6]);
void ClipToMask(Player& player, const float triangle[6], TrianglePieceFn emit, void* user);

}  // namespace flash
