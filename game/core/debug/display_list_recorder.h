// A display-list manager that keeps one frame's vertices, indices and primitives in memory, with the
// capacities it is given, so that tests can read back exactly what debug drawing produced.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "engine/platform/oxlib.h"
#include "engine/render/core/displaylists/displaylistclient.h"

class CRecordingDisplayListManager : public IDisplayListManager {
  public:
    CRecordingDisplayListManager(uint32_t vertexBytes, uint32_t indexCount, uint32_t primitiveSlots);

    uint32_t VertexBytesUsed() const override { return uint32_t(vertexData_.size()); }
    uint32_t IndexBytesUsed() const override { return uint32_t(indices_.size() * sizeof(uint16_t)); }
    void* EditVertexData(uint32_t bytes) override;
    bool AppendIndex(uint16_t index) override;
    oxGfxMaterial* DefaultMaterial() override { return defaultMaterial; }
    oxGfxDisplayListEntry* FillPrimitiveSlot(const GenericPrimitiveDesc& desc) override;

    // The recorded primitives of the frame, in slot order.
    const std::deque<GenericPrimitiveDesc>& Primitives() const { return primitives_; }
    // The record behind a slot handed out by FillPrimitiveSlot.
    static const GenericPrimitiveDesc& Recorded(const oxGfxDisplayListEntry* primitive);
    std::vector<DebugVertex> Vertices(const GenericPrimitiveDesc& primitive) const;
    std::vector<TexturedVertex> TexturedVertices(const GenericPrimitiveDesc& primitive) const;
    std::vector<uint16_t> Indices(const GenericPrimitiveDesc& primitive) const;
    // Starts a new frame: buffers and slots empty.
    void NewFrame();

    oxGfxMaterial* defaultMaterial = nullptr;
    oxLogChannel log{"oxGfxRecording", 1, 0, 0};  // where a full vertex buffer is reported

  private:
    uint32_t vertexCapacity_;
    uint32_t indexCapacity_;
    uint32_t slotCount_;
    std::vector<uint8_t> vertexData_;
    std::vector<uint16_t> indices_;
    std::deque<GenericPrimitiveDesc> primitives_;  // stable addresses: they are the slot handles
};
