// What clients outside the render library (debug drawing) need of its generic display lists: the
// per-frame vertex and index edit buffers and primitive slots of the display-list manager, its default
// material, and the filling of a primitive slot (geometry reference, vertex format, material parameter and
// display-list material). oxGfxGenericDisplayListManager implements it; the game's debug code has a
// recording implementation for its tests.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

// Render-library objects that debug drawing only hands on.
class oxGfxMaterial;
struct oxGfxDisplayListGeometry;
struct oxGfxDisplayListEntry;

// A vertex as debug lists write it: position and colour in alpha, red, green, blue order.
struct DebugVertex {
    float x, y, z;
    uint32_t colour;
};
static_assert(sizeof(DebugVertex) == 16, "debug vertices are 16 bytes in the vertex buffer");

// A textured vertex (the movies'): position, colour as for debug vertices, half-float texture coordinates.
struct TexturedVertex {
    float x, y, z;
    uint32_t colour;
    uint16_t u, v;
};
static_assert(sizeof(TexturedVertex) == 20, "textured vertices are 20 bytes in the vertex buffer");
constexpr uint32_t kTexturedVertexStride = sizeof(TexturedVertex);

enum DisplayListPrimitiveType : uint32_t {
    kPrimitiveLineList = 1,
    kPrimitiveLineStrip = 2,
    kPrimitiveTriangleList = 3,
    kPrimitiveTriangleStrip = 4,
    kPrimitiveTriangleFan = 5,
};

// Position and diffuse colour, 16 bytes a vertex.
constexpr uint32_t kDebugVertexFormat = 0x042;
constexpr uint32_t kDebugVertexStride = sizeof(DebugVertex);

// Everything a primitive slot receives from a debug list.
struct GenericPrimitiveDesc {
    uint32_t type;
    uint32_t vertexCount;
    uint32_t vertexStart;  // byte position in the frame's vertex buffer
    uint32_t indexCount;
    uint32_t indexStart;  // byte position in the frame's index buffer
    float colourParams[4];
    uint32_t extraWord;
    Mat44 worldTransform;
    Mat44 secondTransform;
    uint32_t vertexFormat;
    uint32_t vertexStride;
    oxGfxDisplayListGeometry* geometry;
    oxGfxMaterial* material;  // the list's material, or the manager's default
    float boundingSphere[4];  // centre and radius; a negative radius: none
    // Option values bound with the draw: "useNormal", "nbUV", "nbPrelight" (0: not set).
    uint8_t specValues[3];
    // The texture the primitive draws with (a texture resource of the render library); 0: the material's.
    uintptr_t texture;
};

// The render library's display-list manager, on the main thread during the frame.
class IDisplayListManager {
  public:
    virtual ~IDisplayListManager() = default;

    // Bytes already used in the current frame's vertex and index buffers.
    virtual uint32_t VertexBytesUsed() const = 0;
    virtual uint32_t IndexBytesUsed() const = 0;
    // Reserves bytes in the current frame's vertex buffer; null, reserving nothing, when it is full (the
    // shortfall is reported on the render library's log).
    virtual void* EditVertexData(uint32_t bytes) = 0;
    // Appends a 16-bit index to the current frame's index buffer; false, writing nothing, when it is full.
    virtual bool AppendIndex(uint16_t index) = 0;
    virtual oxGfxMaterial* DefaultMaterial() = 0;
    // Takes the current frame's next primitive slot, clears it and fills it from desc (taking a reference on
    // the geometry, opening its vertex-format entry, writing the material's parameter and storing the
    // material's display-list copy). Null when the frame has no slot left.
    virtual oxGfxDisplayListEntry* FillPrimitiveSlot(const GenericPrimitiveDesc& desc) = 0;
};
