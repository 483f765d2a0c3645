// Debug shapes (spheres, capsules, boxes, discs, rings, crosses, lines, axes, arrows), texts and arrows
// kept on screen for a while, drawn into debug display lists. Colours passed in are in the debug palette's
// byte order (alpha, blue, green, red from the most significant byte); a colour is opaque at alpha 255.
// Main thread, during the frame; the timed tables are not locked.
#pragma once

#include <cstdint>

#include "engine/platform/math/geometry.h"
#include "engine/platform/math/mathlib.h"
#include "game/core/debug/debug_display_list.h"

// What debug drawing reads of the scene, the render library's main object and the frame timer. The
// engine installs one with SetDebugDrawHost; without a host nothing is drawn.
class IDebugDrawHost {
  public:
    virtual ~IDebugDrawHost() = default;
    // The scene's default lists (null when missing) and debug materials.
    virtual CDebugDisplayList* Default3DList() = 0;
    virtual CDebugDisplayList* Default2DList() = 0;
    virtual oxGfxMaterial* OpaqueMaterial() = 0;
    virtual oxGfxMaterial* BlendedMaterial() = 0;
    // The scene's 2-D text offset.
    virtual float TextOffsetX() = 0;
    virtual float TextOffsetY() = 0;
    // The render library's screen size in pixels and display aspect value.
    virtual uint32_t ScreenWidth() = 0;
    virtual uint32_t ScreenHeight() = 0;
    virtual float DisplayAspect() = 0;
    // The render library's 2-D text cursor of the calling thread (colour in alpha, red, green, blue order).
    virtual void SetTextCursor(float x, float y, uint32_t colour) = 0;
    // The frame's time step in seconds.
    virtual float FrameTime() = 0;
};

void SetDebugDrawHost(IDebugDrawHost* host);
IDebugDrawHost* GetDebugDrawHost();

// Palette order to the render library's alpha, red, green, blue order (red and blue exchanged).
constexpr uint32_t DebugColourToRender(uint32_t colour) {
    return (colour & 0xFF00FF00u) | ((colour >> 16) & 0xFFu) | ((colour & 0xFFu) << 16);
}

// Colour i (0-7) of the debug palette.
uint32_t GetDebugColor(int index);

// A face of a unit mesh: four point indices in strip order (outline a-b, b-d, d-c, c-a); a == d makes a
// triangle.
struct DebugMeshFace {
    uint16_t a, b, c, d;
};

struct DebugMesh {
    const Vec4* points;
    uint32_t pointCount;
    const DebugMeshFace* faces;
    uint32_t faceCount;
};

// Unit meshes: a box of side 1, a sphere of radius 1 (20 points, 24 faces), the two parts of an arrow.
const DebugMesh& DebugBoxMesh();
const DebugMesh& DebugSphereMesh();
const DebugMesh& DebugArrowHeadMesh();
const DebugMesh& DebugArrowShaftMesh();

enum DebugMeshMode : int {
    kDebugMeshOutline = 0,      // line list of every face's edges
    kDebugMeshFilled = 1,       // triangle strip
    kDebugMeshTranslucent = 2,  // filled, an opaque colour drawn at alpha 0x80
};

// Shapes. A null list means the scene's default 3-D list (2-D list for the 2-D shapes).
void DrawDebugMesh(const Mat44& transform, uint32_t colour, const Vec4* points, const DebugMeshFace* faces,
                   uint32_t faceCount, int mode, CDebugDisplayList* list);
void DrawDebugSphere(const Vec4& position, uint32_t colour, float radius);
void DrawDebugCapsule(const Mat44& transform, uint32_t colour, float radius, float height);
void DrawDebugBoxFilled(const Mat44& transform, uint32_t colour, CDebugDisplayList* list);
void DrawDebugBoundsFilled(const Aabb& bounds, uint32_t colour, CDebugDisplayList* list);
void DrawDebugOrientedBox(const Obb& box, uint32_t colour);
void DrawDebugBounds(const Aabb& bounds, const Mat44& transform, uint32_t colour);
void DrawDebugArrowHead(const Mat44& transform, uint32_t colour);
void DrawDebugArrowShaft(const Mat44& transform, uint32_t colour);
void DrawDebugDisc(const Vec4& radiusVector, const Vec4& axis, const Vec4& centre, uint32_t centreColour,
                   uint32_t rimColour, CDebugDisplayList* list);
void DrawDebugDisc2D(const Vec4& centre, float radius, uint32_t centreColour, uint32_t rimColour,
                     CDebugDisplayList* list);
void DrawDebugLine(const Vec4& a, const Vec4& b, uint32_t colour);
void DrawDebugLine2D(const Vec4& a, const Vec4& b, uint32_t colour);
void DrawDebugGradientLine(const Vec4& a, const Vec4& b, uint32_t colourA, uint32_t colourB);
void DrawDebugCross(const Vec4& position, uint32_t colour);
void DrawDebugAxes(const Mat44& transform);
void DrawDebugRing(const Vec4& direction, const uint32_t& colour, CDebugDisplayList* list);

// Places the render library's 2-D text cursor, shifted by the scene's text offset.
void SetOverlayTextCursor(float x, float y, uint32_t colour);

// A text kept on screen; an empty text marks a free slot.
struct DebugTimedText {
    char text[256];
    float duration;
    uint32_t colour;  // palette order
    uint32_t x;       // pixels
    float remaining;  // seconds
};

// An arrow kept on screen until its time passes the arrow lifetime; a negative time marks it free.
struct DebugTimedArrow {
    Vec4 position;
    Vec4 direction;
    uint32_t colour;
    float time;  // shown so far, seconds
    float thickness;
    float length;
};

class CDebugTimedItems {
  public:
    static constexpr int kTextSlots = 20;
    static constexpr int kArrowSlots = 64;

    CDebugTimedItems();

    // Slots 0-19 only; the text is centred horizontally (12 pixels a character).
    void AddText(int slot, const char* text, float duration, const uint32_t& colour);
    // Texts with time left, stacked upwards from 14 pixels above the bottom of the screen, 14 apart.
    void DrawTexts();
    void DrawArrows();

    DebugTimedText texts[kTextSlots];
    DebugTimedArrow arrows[kArrowSlots];
    float arrowLifetime = 5.0f;
};

extern CDebugTimedItems g_DebugTimedItems;

void AddTimedText(int slot, const char* text, float duration, const uint32_t& colour);
void DrawTimedTexts();
void DrawTimedArrows();

// ---- Named primitives with typed argument slots, for libraries that describe their drawings as data.
// "line": vector start, vector end, colour, bool, bool; "sphere": float x, y, z, radius, colour, bool, bool;
// "text": string, vector position, colour, bool (a cross at the position and the text on the debug page);
// "cone": vector apex, vector direction, float full angle in degrees, float length, colour, bool, bool.
// Colours are four bytes red, green, blue, alpha.
enum DebugArgType : int32_t {
    kDebugArgFloat = 10,
    kDebugArgString = 12,
    kDebugArgVector = 13,
    kDebugArgBool = 14,
    kDebugArgColour = 15,
};

struct DebugPrimitiveArg {
    int32_t type = 0;
    union {
        float f;
        const char* s;
        float v[4];
        uint8_t b;
        uint8_t colour[4];
    } value = {};
};

// Draws the primitive; false (nothing drawn) when the arguments are not those of the primitive.
using DebugPrimitiveHandler = bool (*)(const DebugPrimitiveArg* args, int count);

// The handler of the name; null for a name no primitive has.
DebugPrimitiveHandler FindDebugPrimitiveHandler(const char* name);
// Replaces a primitive's handler (null: its own again), for tools and tests that watch the drawings.
void SetDebugPrimitiveHandler(const char* name, DebugPrimitiveHandler handler);
// Four colour bytes red, green, blue, alpha in the palette order of the shapes above.
uint32_t DebugColourFromBytes(const uint8_t bytes[4]);
