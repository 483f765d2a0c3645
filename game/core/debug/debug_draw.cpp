/*
 * Draws wireframe and solid debug shapes, timed screen texts and arrows, and shapes looked up by
 * name. A shape picks the caller's list or the host's default one, resets it with an opaque or
 * blended material, sets transform and colour, and sends its vertices between Begin and End.
 * Because the reset clears transform and colour, both have to be set after it. The host pointer is
 * shared by everything here: without one, a shape given no list draws nothing, and timed items
 * neither draw nor age. Named shapes check their argument types and then call the same drawing
 * functions.
 */
#include "game/core/debug/debug_draw.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "engine/platform/debug.h"

CDebugTimedItems g_DebugTimedItems;

namespace {

// Not owned: the host has to stay alive until another one, or null, is set.
IDebugDrawHost* g_host = nullptr;

constexpr int kRingPoints = 6;
constexpr int kMaxRings = 4;
// Two poles and four rings of six give 26 points; a fan at each pole and three bands between the
// rings give 30 faces. The constructor does not check ringCount, so a mesh with more rings needs
// kMaxRings raised first.
constexpr int kMaxRingMeshPoints = 2 + kRingPoints * kMaxRings;
constexpr int kMaxRingMeshFaces = kRingPoints * (kMaxRings + 1);
constexpr float kCos45 = 0.707f;

// Alpha is the top byte: 0xFF00FF00 is opaque, 0x8000FF00 is not.
bool IsOpaque(uint32_t colour) {
    return (colour >> 24) == 0xFF;
}

// A mesh of rings of six points about the y axis between two poles: a fan at each pole and a band of
// quads between successive rings.
struct RingMesh {
    struct Ring {
        float radius, y;
    };

    // Point 0 is the top pole, ring r starts at 1 + 6r, and the bottom pole comes last. Rings have
    // to be given from top to bottom, as each band joins a ring to the next one in the array.
    RingMesh(float topY, float bottomY, const Ring* rings, int ringCount) {
        points[pointCount++] = {0, topY, 0, 1};
        for (int r = 0; r < ringCount; ++r) {
            for (int k = 0; k < kRingPoints; ++k) {
                float angle = float(k) * 2.0f * kPi / kRingPoints;  // from +x towards +z
                points[pointCount++] = {rings[r].radius * CosF(angle), rings[r].y,
                                        rings[r].radius * SinF(angle), 1};
            }
        }
        uint16_t bottom = uint16_t(pointCount);
        points[pointCount++] = {0, bottomY, 0, 1};

        // The remainder closes the ring: for the ring starting at 1, k = 6 gives point 1 again.
        auto at = [](int ringStart, int k) { return uint16_t(ringStart + k % kRingPoints); };
        // A fan triangle is stored as a quad that repeats the pole. Filled, the strip covers the
        // same triangle twice; outlined, only the spokes appear, and the rim edges come from the
        // neighbouring band.
        for (int k = 0; k < kRingPoints; ++k)
            faces[faceCount++] = {0, at(1, k), at(1, k + 1), 0};
        for (int r = 0; r + 1 < ringCount; ++r) {
            int start = 1 + r * kRingPoints;
            for (int k = 0; k < kRingPoints; ++k) {
                faces[faceCount++] = {at(start, k + 1), at(start, k), at(start + kRingPoints, k + 1),
                                      at(start + kRingPoints, k)};
            }
        }
        int last = 1 + (ringCount - 1) * kRingPoints;
        for (int k = 0; k < kRingPoints; ++k)
            faces[faceCount++] = {bottom, at(last, k), at(last, k + 1), bottom};
    }

    // The view points into this object's arrays, so the RingMesh must outlive it.
    DebugMesh View() const { return {points, pointCount, faces, faceCount}; }

    Vec4 points[kMaxRingMeshPoints];
    DebugMeshFace faces[kMaxRingMeshFaces];
    uint32_t pointCount = 0;
    uint32_t faceCount = 0;
};

// Corners are listed in strip order, not around the edge: triangles a b c and b c d fill the face,
// and its outline runs a, b, d, c. {1, 3, 5, 7}, for example, is the side at the high x.
const DebugMeshFace kBoxFaces[6] = {{0, 1, 2, 3}, {0, 1, 4, 5}, {2, 3, 6, 7},
                                    {1, 3, 5, 7}, {0, 2, 4, 6}, {4, 5, 6, 7}};

// Corners of a box between lo and hi, numbered with x changing fastest, then z, then y.
void BoxCorners(const Vec4& lo, const Vec4& hi, Vec4 corners[8]) {
    for (int i = 0; i < 8; ++i)
        corners[i] = {i & 1 ? hi.x : lo.x, i & 4 ? hi.y : lo.y, i & 2 ? hi.z : lo.z, 1};
}

// An explicit list works without a host; null comes back only when neither the caller nor the host
// supplies one.
CDebugDisplayList* List3D(CDebugDisplayList* list) {
    return list ? list : (g_host ? g_host->Default3DList() : nullptr);
}

CDebugDisplayList* List2D(CDebugDisplayList* list) {
    return list ? list : (g_host ? g_host->Default2DList() : nullptr);
}

// Every shape starts from a reset list with the material its colours call for.
void Prepare(CDebugDisplayList& list, bool opaque) {
    list.Reset();
    if (g_host) list.material = opaque ? g_host->OpaqueMaterial() : g_host->BlendedMaterial();
}

void AddColouredVertex(CDebugDisplayList& list, const Vec4& p, uint32_t colour) {
    list.SetVertexColour(DebugColourToRender(colour));
    list.AddVertex3D(p);
}

// Points are taken in pairs, two to a segment, so count should be even. One primitive has one
// material, hence a single translucent end blends every segment of the call.
void DrawSegments(CDebugDisplayList* list, const Vec4* points, const uint32_t* colours, int count) {
    if (!list) return;
    bool opaque = true;
    for (int i = 0; i < count; ++i)
        opaque = opaque && IsOpaque(colours[i]);
    Prepare(*list, opaque);
    if (list->Begin(kPrimitiveLineList)) return;
    for (int i = 0; i < count; ++i)
        AddColouredVertex(*list, points[i], colours[i]);
    list->End();
}

}  // namespace

void SetDebugDrawHost(IDebugDrawHost* host) {
    g_host = host;
}
IDebugDrawHost* GetDebugDrawHost() {
    return g_host;
}

// An index outside the palette, negative ones included, gives white.
uint32_t GetDebugColor(int index) {
    return index >= 0 && index < kDebugPaletteSize ? kDebugPalette[index] : kDebugPalette[kDebugWhite];
}

// ---- Unit meshes ------------------------------------------------------------------------------------

const DebugMesh& DebugBoxMesh() {
    // Static because the mesh keeps a pointer to it; the corners are filled once, on the first
    // call.
    static Vec4 corners[8];
    static const DebugMesh mesh = [] {
        BoxCorners({-0.5f, -0.5f, -0.5f, 1}, {0.5f, 0.5f, 0.5f, 1}, corners);
        return DebugMesh{corners, 8, kBoxFaces, 6};
    }();
    return mesh;
}

const DebugMesh& DebugSphereMesh() {
    // The middle rings lie on the unit sphere, as 0.707 squared twice is about 1. Radius 1 lets
    // callers scale by the wanted radius directly.
    static const RingMesh::Ring rings[] = {{kCos45, kCos45}, {1.0f, 0.0f}, {kCos45, -kCos45}};
    static const RingMesh ringMesh(1.0f, -1.0f, rings, 3);
    static const DebugMesh mesh = ringMesh.View();
    return mesh;
}

const DebugMesh& DebugArrowHeadMesh() {
    // The lower ring is level with the bottom pole, which makes a flat base. The mesh is one unit
    // high and centred on the origin, and DrawArrows relies on both when it scales and places the
    // head.
    static const RingMesh::Ring rings[] = {{0.5f, 0.0f}, {1.0f, -0.5f}};
    static const RingMesh ringMesh(0.5f, -0.5f, rings, 2);
    static const DebugMesh mesh = ringMesh.View();
    return mesh;
}

const DebugMesh& DebugArrowShaftMesh() {
    // Each ring is level with its pole, so the fans become flat caps on a tube of radius 1 and
    // height 1.
    static const RingMesh::Ring rings[] = {{1.0f, 0.5f}, {1.0f, -0.5f}};
    static const RingMesh ringMesh(0.5f, -0.5f, rings, 2);
    static const DebugMesh mesh = ringMesh.View();
    return mesh;
}

// ---- Shapes -----------------------------------------------------------------------------------------

void DrawDebugMesh(const Mat44& transform, uint32_t colour, const Vec4* points, const DebugMeshFace* faces,
                   uint32_t faceCount, int mode, CDebugDisplayList* list) {
    list = List3D(list);
    if (!list) return;
    // Has to precede Prepare, which chooses the material from the alpha: 0xFF00FF00 becomes
    // 0x8000FF00 and so gets the blended one. A colour that is already translucent keeps its own
    // alpha.
    if (mode == kDebugMeshTranslucent && IsOpaque(colour)) colour = (colour & 0x00FFFFFFu) | 0x80000000u;
    Prepare(*list, IsOpaque(colour));
    list->worldTransform = transform;
    list->SetVertexColour(DebugColourToRender(colour));
    bool filled = mode != kDebugMeshOutline;
    if (list->Begin(filled ? kPrimitiveTriangleStrip : kPrimitiveLineList)) return;
    // Vertices are copied out per face and not shared, so a box uses 24 filled or 48 outlined.
    // Face indices are not checked against the number of points.
    for (uint32_t f = 0; f < faceCount; ++f) {
        const DebugMeshFace& face = faces[f];
        if (filled) {
            for (uint16_t index : {face.a, face.b, face.c, face.d})
                list->AddVertex3D(points[index]);
            // Separates this quad from the next, as all faces share one strip.
            list->AddDegenerateIndices();
        } else {
            // Four line segments around the quad: a-b, b-d, d-c and c-a.
            for (uint16_t index : {face.a, face.b, face.b, face.d, face.d, face.c, face.c, face.a})
                list->AddVertex3D(points[index]);
        }
    }
    list->End();
}

namespace {

void DrawMesh(const Mat44& transform, uint32_t colour, const DebugMesh& mesh, int mode,
              CDebugDisplayList* list) {
    DrawDebugMesh(transform, colour, mesh.points, mesh.faces, mesh.faceCount, mode, list);
}

void DrawBox(const Mat44& transform, uint32_t colour, const Vec4& lo, const Vec4& hi, int mode,
             CDebugDisplayList* list) {
    Vec4 corners[8];
    BoxCorners(lo, hi, corners);
    DrawDebugMesh(transform, colour, corners, kBoxFaces, 6, mode, list);
}

}  // namespace

void DrawDebugSphere(const Vec4& position, uint32_t colour, float radius) {
    Mat44 transform = kMat44Identity;
    Mat44PostScale(transform, {radius, radius, radius, 1});
    // Written after the scaling so that the radius does not affect the position. The row takes w
    // as well, so position needs w = 1.
    transform.r[3] = position;
    DrawMesh(transform, colour, DebugSphereMesh(), kDebugMeshOutline, nullptr);
}

// The height covers the straight part only: radius 1 and height 4 put the full rings at y = 2 and
// -2 and the poles at 3 and -3. The radius is built into the mesh because stretching a unit
// capsule would deform its round ends.
void DrawDebugCapsule(const Mat44& transform, uint32_t colour, float radius, float height) {
    float half = height * 0.5f;
    float capY = kCos45 * radius + half;
    const RingMesh::Ring rings[] = {
        {kCos45 * radius, capY}, {radius, half}, {radius, -half}, {kCos45 * radius, -capY}};
    // A local mesh is enough, since its points are copied into the frame's buffers before the call
    // returns.
    RingMesh capsule(radius + half, -(radius + half), rings, 4);
    DrawMesh(transform, colour, capsule.View(), kDebugMeshOutline, nullptr);
}

void DrawDebugBoxFilled(const Mat44& transform, uint32_t colour, CDebugDisplayList* list) {
    DrawMesh(transform, colour, DebugBoxMesh(), kDebugMeshFilled, list);
}

void DrawDebugBoundsFilled(const Aabb& bounds, uint32_t colour, CDebugDisplayList* list) {
    DrawBox(kMat44Identity, colour, bounds.min, bounds.max, kDebugMeshFilled, list);
}

void DrawDebugOrientedBox(const Obb& box, uint32_t colour) {
    const Vec4& e = box.halfExtents;
    DrawBox(box.frame, colour, {-e.x, -e.y, -e.z, 1}, {e.x, e.y, e.z, 1}, kDebugMeshOutline, nullptr);
}

void DrawDebugBounds(const Aabb& bounds, const Mat44& transform, uint32_t colour) {
    DrawBox(transform, colour, bounds.min, bounds.max, kDebugMeshOutline, nullptr);
}

void DrawDebugArrowHead(const Mat44& transform, uint32_t colour) {
    DrawMesh(transform, colour, DebugArrowHeadMesh(), kDebugMeshFilled, nullptr);
}

void DrawDebugArrowShaft(const Mat44& transform, uint32_t colour) {
    DrawMesh(transform, colour, DebugArrowShaftMesh(), kDebugMeshFilled, nullptr);
}

void DrawDebugDisc(const Vec4& radiusVector, const Vec4& axis, const Vec4& centre, uint32_t centreColour,
                   uint32_t rimColour, CDebugDisplayList* list) {
    list = List3D(list);
    if (!list) return;
    Prepare(*list, IsOpaque(centreColour) && IsOpaque(rimColour));
    if (list->Begin(kPrimitiveTriangleFan)) return;
    AddColouredVertex(*list, centre, centreColour);
    list->SetVertexColour(DebugColourToRender(rimColour));
    // The length of radiusVector is the radius. It should be perpendicular to the axis, otherwise
    // the turning vector sweeps a cone instead of a flat disc.
    Vec4 v = Vec4MulMat44(radiusVector, Mat44FromAxisAngle(axis, -kPi));
    const Mat44 step = Mat44FromAxisAngle(axis, kPi / 32.0f);
    // 64 steps of pi/32 make a full turn, and the 65th point lands on the first again to close the
    // rim.
    for (int i = 0; i < 65; ++i) {
        list->AddVertex3D(Vec4AddXYZ(centre, v));
        v = Vec4MulMat44(v, step);
    }
    list->End();
}

void DrawDebugDisc2D(const Vec4& centre, float radius, uint32_t centreColour, uint32_t rimColour,
                     CDebugDisplayList* list) {
    list = List2D(list);
    if (!list) return;
    float aspect = g_host ? g_host->DisplayAspect() : 1.0f;
    Prepare(*list, IsOpaque(centreColour) && IsOpaque(rimColour));
    if (list->Begin(kPrimitiveTriangleFan)) return;
    list->SetVertexColour(DebugColourToRender(centreColour));
    list->AddVertex2D(centre.x, centre.y);
    list->SetVertexColour(DebugColourToRender(rimColour));
    for (int i = 0; i <= 32; ++i) {
        float angle = float(i) * 2.0f * kPi / 32.0f;
        // Only x is divided by the aspect, which keeps the disc round on a wide screen: radius 0.2
        // at aspect 2 reaches 0.1 sideways and 0.2 up.
        list->AddVertex2D(centre.x + radius * CosF(angle) / aspect, centre.y + radius * SinF(angle));
    }
    list->End();
}

void DrawDebugLine(const Vec4& a, const Vec4& b, uint32_t colour) {
    DrawDebugGradientLine(a, b, colour, colour);
}

void DrawDebugLine2D(const Vec4& a, const Vec4& b, uint32_t colour) {
    const Vec4 points[2] = {{a.x, a.y, 0, 1}, {b.x, b.y, 0, 1}};
    const uint32_t colours[2] = {colour, colour};
    DrawSegments(List2D(nullptr), points, colours, 2);
}

void DrawDebugGradientLine(const Vec4& a, const Vec4& b, uint32_t colourA, uint32_t colourB) {
    const Vec4 points[2] = {a, b};
    const uint32_t colours[2] = {colourA, colourB};
    DrawSegments(List3D(nullptr), points, colours, 2);
}

void DrawDebugCross(const Vec4& position, uint32_t colour) {
    // Each arm reaches 25 units either way along a world axis, whatever the distance to the
    // viewer.
    constexpr float kHalf = 25.0f;
    Vec4 points[6];
    uint32_t colours[6];
    for (int axis = 0; axis < 3; ++axis) {
        Vec4 offset = {axis == 0 ? kHalf : 0, axis == 1 ? kHalf : 0, axis == 2 ? kHalf : 0, 0};
        points[axis * 2] = Vec4SubXYZ(position, offset);
        points[axis * 2 + 1] = Vec4AddXYZ(position, offset);
        colours[axis * 2] = colours[axis * 2 + 1] = colour;
    }
    DrawSegments(List3D(nullptr), points, colours, 6);
}

void DrawDebugAxes(const Mat44& transform) {
    CDebugDisplayList* list = List3D(nullptr);
    if (!list) return;
    // Each axis is one unit long in the transform's own space, so any scale in the transform shows
    // in the drawn length.
    Prepare(*list, true);
    list->worldTransform = transform;
    if (list->Begin(kPrimitiveLineList)) return;
    // Already in the render order: X red, Y green, Z blue.
    const uint32_t colours[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    for (int axis = 0; axis < 3; ++axis) {
        list->SetVertexColour(colours[axis]);
        list->AddVertex3D({0, 0, 0, 1});
        list->AddVertex3D({axis == 0 ? 1.0f : 0, axis == 1 ? 1.0f : 0, axis == 2 ? 1.0f : 0, 1});
    }
    list->End();
}

void DrawDebugRing(const Vec4& direction, const uint32_t& colour, CDebugDisplayList* list) {
    constexpr float kRadius = 0.0017f;
    list = List3D(list);
    if (!list) return;
    Vec4 u = Vec3Cross(direction, {1, 0, 0, 0});
    // A direction along x has no cross product with x, so y is used instead; for (1, 0, 0) the
    // first result is zero and the second is not.
    if (Vec4LengthXYZW(u) <= kEps4) u = Vec3Cross(direction, {0, 1, 0, 0});
    u = Vec4NormalizedCopy(u);
    Vec4 v = Vec4NormalizedCopy(Vec3Cross(direction, u));
    Prepare(*list, IsOpaque(colour));
    // Has to follow Prepare, which zeroes the vertex colour; Begin leaves it alone.
    list->SetVertexColour(DebugColourToRender(colour));
    if (list->Begin(kPrimitiveLineStrip)) return;
    // 17 points at steps of pi/8: the last angle is a full turn, which closes the strip.
    for (int i = 0; i <= 16; ++i) {
        float angle = float(i) * kPi / 8.0f;
        list->AddVertex3D(Vec4Add(Vec4Scale(u, kRadius * CosF(angle)), Vec4Scale(v, kRadius * SinF(angle))));
    }
    list->End();
}

void SetOverlayTextCursor(float x, float y, uint32_t colour) {
    if (!g_host) return;
    g_host->SetTextCursor(x + g_host->TextOffsetX(), y + g_host->TextOffsetY(), DebugColourToRender(colour));
}

// ---- Timed texts and arrows -------------------------------------------------------------------------

CDebugTimedItems::CDebugTimedItems() {
    // Zero remaining time marks a text slot as idle, while an arrow is idle when its time is
    // negative, because zero is the start of an arrow's life.
    for (DebugTimedText& slot : texts)
        slot = {{}, 0.0f, 0xFFFFFFFFu, 0, 0.0f};
    for (DebugTimedArrow& arrow : arrows)
        arrow = {{0, 0, 0, 1}, {0, 0, 1, 0}, 0xFFFFFFFFu, -1.0f, 1.0f, 1.0f};
}

// Writing to a slot in use replaces its text and restarts its time; a slot out of range is
// ignored. Null text leaves the slot empty, so it is not drawn.
void CDebugTimedItems::AddText(int slot, const char* text, float duration, const uint32_t& colour) {
    if (slot < 0 || slot >= kTextSlots) return;
    DebugTimedText& entry = texts[slot];
    // Longer texts are cut to leave room for the terminator, and the width below uses the cut
    // length.
    size_t length = text ? strnlen(text, sizeof(entry.text) - 1) : 0;
    std::memcpy(entry.text, text ? text : "", length);
    entry.text[length] = '\0';
    entry.duration = duration;
    entry.colour = colour;
    entry.remaining = duration;
    // Centred at 12 pixels a character; a text wider than the screen starts at its left edge.
    uint32_t screenWidth = g_host ? g_host->ScreenWidth() : 0;
    uint32_t width = uint32_t(length) * 12;
    // Twenty characters on a 1280 pixel screen take 240 and start at 520. The comparison also
    // keeps the unsigned subtraction from wrapping. The position is fixed here, so a later change
    // of screen size does not centre the text again.
    entry.x = screenWidth > width ? (screenWidth - width) >> 1 : 0;
}

void CDebugTimedItems::DrawTexts() {
    if (!g_host) return;
    int32_t bottom = int32_t(g_host->ScreenHeight()) - 14;
    float frameTime = g_host->FrameTime();
    int32_t drawn = 0;
    for (DebugTimedText& slot : texts) {
        // Written as a negated comparison so that a NaN time also counts as expired.
        if (!(slot.remaining > 0.0f) || slot.text[0] == '\0') continue;
        g_oxDebug.SetColour(slot.colour);
        // Lines stack upwards, 14 pixels each, counting only texts that are shown, so idle slots
        // leave no gaps. Passing the text through "%s" prints its percent signs as they are.
        g_oxDebug.PrintfAt(int32_t(slot.x), bottom - 14 * drawn, "%s", slot.text);
        ++drawn;
        // Deducted after drawing, so a text with any positive duration appears at least once. Each
        // call takes a whole frame time, so call it once a frame.
        slot.remaining -= frameTime;
    }
}

void CDebugTimedItems::DrawArrows() {
    if (!g_host) return;
    float frameTime = g_host->FrameTime();
    for (DebugTimedArrow& arrow : arrows) {
        if (arrow.time < 0.0f) continue;
        const Vec4& p = arrow.position;
        const Vec4& d = arrow.direction;
        float s = arrow.thickness;
        float length = arrow.length;
        Vec4 from = {p.x, p.y, p.z, 0};
        // Shaft and head share this orientation, and each replaces the translation row with its
        // own centre.
        Mat44 look = Mat44LookAt(from, Vec4AddXYZ(from, d), {0, 1, 0, 0});
        Mat44PreRotateX(look, kPi * 0.5f);  // the meshes' y axis along the arrow

        Mat44 shaft = look;
        // The shaft mesh is one unit high, so scaling y by the length gives the full shaft, and
        // its centre belongs half a length along. This relies on a direction of unit length: the
        // scale ignores its size, the centre does not.
        Mat44PreScale({0.025f * s, length, 0.025f * s, 1}, shaft);
        Vec4 shaftCentre = Vec4AddXYZ(p, Vec4Scale(d, 0.5f * length));
        shaft.r[3] = {shaftCentre.x, shaftCentre.y, shaftCentre.z, 1};
        DrawDebugArrowShaft(shaft, arrow.colour);

        Mat44 head = look;
        Mat44PreScale({0.1f * s, 0.2f * s, 0.1f * s, 1}, head);
        // The head is 0.2 * s high and centred 0.1 * s past the shaft, so its base sits on the
        // shaft's end. With length 2 and s = 1 it spans 2.0 to 2.2 from the start.
        Vec4 tip = Vec4AddXYZ(Vec4AddXYZ(p, Vec4Scale(d, length)), Vec4Scale(d, 0.1f * s));
        head.r[3] = {tip.x, tip.y, tip.z, 1};
        DrawDebugArrowHead(head, arrow.colour);

        arrow.time += frameTime;
        // Back to idle once the age passes the lifetime; the slot is then skipped until something
        // sets a time of zero or more.
        if (arrow.time > arrowLifetime) arrow.time = -1.0f;
    }
}

void AddTimedText(int slot, const char* text, float duration, const uint32_t& colour) {
    g_DebugTimedItems.AddText(slot, text, duration, colour);
}

void DrawTimedTexts() {
    g_DebugTimedItems.DrawTexts();
}

void DrawTimedArrows() {
    g_DebugTimedItems.DrawArrows();
}

// ---- Named primitives ---------------------------------------------------------------------------------

namespace {

// Types must match from the first argument on, in order; extra arguments are ignored. Handlers
// call this before reading the value union, since the type says which member holds the data.
bool ArgsAre(const DebugPrimitiveArg* args, int count, std::initializer_list<int32_t> types) {
    if (!args || count < int(types.size())) return false;
    int i = 0;
    for (int32_t type : types)
        if (args[i++].type != type) return false;
    return true;
}

Vec4 ArgPoint(const DebugPrimitiveArg& arg) {
    return {arg.value.v[0], arg.value.v[1], arg.value.v[2], 1.0f};
}

bool DrawLinePrimitive(const DebugPrimitiveArg* args, int count) {
    if (!ArgsAre(args, count, {kDebugArgVector, kDebugArgVector, kDebugArgColour})) return false;
    DrawDebugLine(ArgPoint(args[0]), ArgPoint(args[1]), DebugColourFromBytes(args[2].value.colour));
    return true;
}

bool DrawSpherePrimitive(const DebugPrimitiveArg* args, int count) {
    if (!ArgsAre(args, count,
                 {kDebugArgFloat, kDebugArgFloat, kDebugArgFloat, kDebugArgFloat, kDebugArgColour}))
        return false;
    DrawDebugSphere({args[0].value.f, args[1].value.f, args[2].value.f, 1.0f},
                    DebugColourFromBytes(args[4].value.colour), args[3].value.f);
    return true;
}

// The cross marks the place, while the text itself and the coordinates go to the debug output.
bool DrawTextPrimitive(const DebugPrimitiveArg* args, int count) {
    if (!ArgsAre(args, count, {kDebugArgString, kDebugArgVector, kDebugArgColour})) return false;
    const Vec4 at = ArgPoint(args[1]);
    DrawDebugCross(at, DebugColourFromBytes(args[2].value.colour));
    DebugPrintf("%s (%.2f, %.2f, %.2f)", args[0].value.s ? args[0].value.s : "", double(at.x), double(at.y),
                double(at.z));
    return true;
}

// Eight lines from the apex to the rim and the rim itself; a cone of half an angle of 90 degrees or more is
// drawn as the sphere it sweeps.
bool DrawConePrimitive(const DebugPrimitiveArg* args, int count) {
    if (!ArgsAre(args, count,
                 {kDebugArgVector, kDebugArgVector, kDebugArgFloat, kDebugArgFloat, kDebugArgColour}))
        return false;
    const Vec4 apex = ArgPoint(args[0]);
    Vec4 axis = {args[1].value.v[0], args[1].value.v[1], args[1].value.v[2], 0.0f};
    const float length = args[3].value.f;
    const uint32_t colour = DebugColourFromBytes(args[4].value.colour);
    const float norm = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    // The argument is the full opening angle in degrees, so 60 gives a half angle of 30 degrees in
    // radians.
    const float half = 0.5f * args[2].value.f * 3.14159265f / 180.0f;
    // A zero axis gives no direction to draw along and would divide by zero below, so it takes the
    // sphere too.
    if (!(norm > 0.0f) || half >= 1.5707963f) {
        DrawDebugSphere(apex, colour, length);
        return true;
    }
    axis = {axis.x / norm, axis.y / norm, axis.z / norm, 0.0f};
    // Two directions across the axis.
    Vec4 side =
        std::fabs(axis.y) < 0.9f ? Vec4{axis.z, 0.0f, -axis.x, 0.0f} : Vec4{0.0f, -axis.z, axis.y, 0.0f};
    const float sideNorm = std::sqrt(side.x * side.x + side.y * side.y + side.z * side.z);
    side = {side.x / sideNorm, side.y / sideNorm, side.z / sideNorm, 0.0f};
    const Vec4 other = {axis.y * side.z - axis.z * side.y, axis.z * side.x - axis.x * side.z,
                        axis.x * side.y - axis.y * side.x, 0.0f};
    // The length is measured along the slanted side: length 10 with a half angle of 30 degrees
    // puts the rim 8.66 along the axis with radius 5.
    const float along = length * std::cos(half), across = length * std::sin(half);
    constexpr int kRim = 8;
    Vec4 rim[kRim];
    for (int i = 0; i < kRim; ++i) {
        const float a = float(i) * 6.2831853f / float(kRim);
        const float c = std::cos(a) * across, s = std::sin(a) * across;
        rim[i] = {apex.x + axis.x * along + side.x * c + other.x * s,
                  apex.y + axis.y * along + side.y * c + other.y * s,
                  apex.z + axis.z * along + side.z * c + other.z * s, 1.0f};
    }
    for (int i = 0; i < kRim; ++i) {
        DrawDebugLine(apex, rim[i], colour);
        DrawDebugLine(rim[i], rim[(i + 1) % kRim], colour);
    }
    return true;
}

// Keeps the built-in handler beside the active one, so that a replacement can be undone.
struct NamedPrimitive {
    const char* name;
    DebugPrimitiveHandler own;
    DebugPrimitiveHandler current;
};

NamedPrimitive g_namedPrimitives[] = {
    {"line", &DrawLinePrimitive, &DrawLinePrimitive},
    {"sphere", &DrawSpherePrimitive, &DrawSpherePrimitive},
    {"text", &DrawTextPrimitive, &DrawTextPrimitive},
    {"cone", &DrawConePrimitive, &DrawConePrimitive},
};

// Names match exactly, case included; null or an unknown name finds nothing.
NamedPrimitive* FindNamedPrimitive(const char* name) {
    if (!name) return nullptr;
    for (NamedPrimitive& primitive : g_namedPrimitives)
        if (std::strcmp(primitive.name, name) == 0) return &primitive;
    return nullptr;
}

}  // namespace

DebugPrimitiveHandler FindDebugPrimitiveHandler(const char* name) {
    NamedPrimitive* primitive = FindNamedPrimitive(name);
    return primitive ? primitive->current : nullptr;
}

// A null handler brings the built-in one back, and an unknown name is ignored. A replacement that
// wants to call the handler it replaces has to fetch it with FindDebugPrimitiveHandler first.
void SetDebugPrimitiveHandler(const char* name, DebugPrimitiveHandler handler) {
    if (NamedPrimitive* primitive = FindNamedPrimitive(name))
        primitive->current = handler ? handler : primitive->own;
}

// Byte 0 lands in the lowest bits and byte 3 is the alpha: 11 22 33 FF in hex becomes 0xFF332211,
// whatever the machine's byte order.
uint32_t DebugColourFromBytes(const uint8_t bytes[4]) {
    return uint32_t(bytes[3]) << 24 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[1]) << 8 | uint32_t(bytes[0]);
}
