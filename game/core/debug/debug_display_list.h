// A debug display list: primitives are built between Begin and End, their vertices going straight into
// the display-list manager's per-frame edit buffers; End turns them into one primitive of the frame with
// the list's transforms and material.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "engine/render/core/displaylists/displaylistclient.h"

class CDebugDisplayList {
  public:
    // Bits of the list's flag word.
    static constexpr uint32_t kFlagEditable = 1;  // the list may be edited
    static constexpr uint32_t kFlagBuilding = 2;  // a primitive is being built
    static constexpr uint32_t kFlagClearedByBegin = 8;

    // flagWord belongs to whoever decides when the list may be edited; it must outlive the list.
    CDebugDisplayList(IDisplayListManager& manager, oxGfxDisplayListGeometry* geometry, uint32_t* flagWord);
    ~CDebugDisplayList();
    CDebugDisplayList(const CDebugDisplayList&) = delete;
    CDebugDisplayList& operator=(const CDebugDisplayList&) = delete;

    // Identity transforms; no material, counts, starts or vertex colour.
    void Reset();
    // 1 when the list may not be edited; 0 when a primitive of that type begins.
    int Begin(uint32_t primitiveType);
    void AddVertex3D(const Vec4& position);
    void AddVertex2D(float x, float y);
    // A textured vertex (the list writes textured vertices from its next Begin on when told to).
    void AddTexturedVertex(float x, float y, float z, uint16_t u, uint16_t v);
    void SetTextured(bool textured) { textured_ = textured; }
    // Two indices joining strips by degenerate triangles (the last vertex's index for a triangle strip, 0
    // otherwise, then the vertex count); nothing for a list without vertices.
    void AddDegenerateIndices();
    // 0 when the primitive was made or had no vertices; 2 when the frame has no primitive slot left.
    int End();

    // Colour of the following vertices, in alpha, red, green, blue order.
    void SetVertexColour(uint32_t colour) { vertexColour_ = colour; }
    uint32_t VertexColour() const { return vertexColour_; }

    uint32_t PrimitiveCount() const { return primitiveCount_; }
    oxGfxDisplayListEntry* Primitive(uint32_t index) const { return primitives_[index]; }
    // The render library empties the list once it has taken the frame's primitives.
    void ClearPrimitives() { primitiveCount_ = 0; }

    oxGfxMaterial* material = nullptr;  // null: the manager's default
    uintptr_t texture = 0;              // the primitives' texture; 0: the material's
    uint32_t extraWord = 0;
    Mat44 worldTransform = kMat44Identity;
    Mat44 secondTransform = kMat44Identity;
    float colourParams[4] = {};

  private:
    void AddVertex(float x, float y, float z);
    bool AppendIndex(uint16_t index);
    bool AppendPrimitive(oxGfxDisplayListEntry* primitive);

    IDisplayListManager& manager_;
    oxGfxDisplayListGeometry* geometry_;
    uint32_t* flags_;
    oxGfxDisplayListEntry** primitives_ = nullptr;
    uint32_t primitiveCapacity_ = 0;
    uint32_t primitiveCount_ = 0;
    uint32_t type_ = 0;
    uint32_t vertexCount_ = 0;
    uint32_t vertexStart_ = 0;
    uint32_t indexCount_ = 0;
    uint32_t indexStart_ = 0;
    uint32_t vertexColour_ = 0;
    bool textured_ = false;
    bool dropped_ = false;  // a buffer ran out: the primitive being built is given up
};
