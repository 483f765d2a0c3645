// A rectangle over the whole render target, built as a regular grid of cells so that vertex shaders can
// bend it. The device keeps one of a single cell to put the frame's final image on the back buffer; other
// passes make their own with more cells. A quad draws with its own shader pair (found by name, with the
// option "useColorMap" set) or with whatever shaders are bound.
//
// Vertices are 16 bytes: clip-space x and y from -1 to +1 (bottom row first), then u (0 to 1 along a row)
// and v (1 on the first row to 0). Indices are 16-bit, one triangle strip running row by row with two
// degenerate triangles joining each row to the next.
//
// Every quad shares one vertex layout, counted per quad that holds it, so releasing one quad leaves the
// others able to draw. Render thread only.
#pragma once

#include <cstdint>

#include "engine/render/core/records/hashcode.h"

class oxGfxPCDevice;
class oxGfxPCVertexBuffer;
class oxGfxPCIndexBuffer;
class oxGfxResource;
struct oxGfxGenericDisplayList;

class oxGfxScreenQuad {
  public:
    static constexpr uint32_t kVertexBytes = 16;

    oxGfxScreenQuad() = default;
    ~oxGfxScreenQuad() { Release(); }
    oxGfxScreenQuad(const oxGfxScreenQuad&) = delete;
    oxGfxScreenQuad& operator=(const oxGfxScreenQuad&) = delete;

    // Takes a count on the shared layout, builds the grid (columns and rows are the cell counts minus one)
    // and, with a shader, resolves the pair. 0, or 1 when the grid cannot be built or the shader is not
    // loaded (reported).
    uint32_t Init(bool usesShader, uint32_t columns, uint32_t rows);
    // (Re)builds the grid when its size differs or it is not ready. 0, or 1 when a buffer cannot be made.
    uint32_t Build(uint32_t columns, uint32_t rows);
    // Refills and commits the vertex buffer (after a change of display mode). 0, or 1 without one.
    uint32_t RefillVertices();
    // Draws with what is bound. 0 when drawn, 1 when something was missing.
    uint32_t Render();
    // The scissor test off, then Render.
    uint32_t RenderDefault();
    // The scissor test on, with the rectangle of two corners in normalised device coordinates, then Render.
    uint32_t RenderWithState(float x0, float y0, float x1, float y1);
    // Releases both buffers and the quad's count on the shared layout. 0.
    uint32_t Release();

    bool Ready() const { return ready_ != 0; }
    bool UsesShader() const { return usesShader_ != 0; }
    // Whether Render can draw: ready, and without a shader or with the pair resolved.
    bool CanDraw() const { return Ready() && (!UsesShader() || (vertexShader_ && pixelShader_)); }
    // CanDraw, first resolving the quad's own pair when it is still missing and the shader manager now
    // knows its name (a quad made before the shader cache was loaded). Logs nothing while it is unknown.
    bool CanDrawOnceLoaded();
    uint32_t VertexCount() const { return vertexCount_; }
    uint32_t IndexCount() const { return indexCount_; }
    oxGfxPCVertexBuffer* VertexBuffer() const { return vertexBuffer_; }
    oxGfxPCIndexBuffer* IndexBuffer() const { return indexBuffer_; }
    oxGfxHashcode shaderName;
    // The device the quad draws on; the library's when null.
    oxGfxPCDevice* device = nullptr;

    // The shared layout and the number of quads holding it.
    static oxGfxGenericDisplayList* SharedLayout();
    static uint32_t SharedLayoutUsers();

  private:
    uint32_t ResolveShader(bool withUvCount);
    void FillVertices(float* out) const;
    oxGfxPCDevice* Device() const;

    uint8_t ready_ = 0;
    uint8_t usesShader_ = 0;
    uint8_t holdsLayout_ = 0;
    oxGfxPCVertexBuffer* vertexBuffer_ = nullptr;
    oxGfxPCIndexBuffer* indexBuffer_ = nullptr;
    oxGfxResource* vertexShader_ = nullptr;
    oxGfxResource* pixelShader_ = nullptr;
    uint32_t vertexCount_ = 0;
    uint32_t indexCount_ = 0;
    uint32_t rows_ = 0;
    uint32_t columns_ = 0;
};

// The quad's vertices and strip indices for a grid, as Build writes them (vertices: 4 floats each).
void oxGfxScreenQuadGrid(uint32_t columns, uint32_t rows, float* vertices, uint16_t* indices);
