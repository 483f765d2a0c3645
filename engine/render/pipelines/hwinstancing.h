// Hardware instancing: the sub-pipeline that draws every multiple instance (vegetation and other objects
// repeated with one geometry) with one instanced indexed draw. The geometry goes on stream 0, a
// per-instance stream on stream 1. Every multiple instance owns one region of one shared dynamic vertex
// buffer ("HW Instancing VB"); each frame the visible plants of the frame's draw list are written at the
// front of their region and only that span is uploaded.
//
// Render thread only.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "engine/platform/sync/lfpool.h"
#include "engine/render/core/geometry/vertexdecl.h"
#include "engine/render/pipelines/meta/pipeline.h"

struct oxGfxCamera;
class oxGfxPCDevice;
class oxGfxPCVertexBuffer;
class oxGfxMultipleInstance;
class oxGfxGenericPrimitive;
struct oxGfxMultipleInstanceData;

// The instance stream of a multiple instance, made from its flags: each element present with its flag,
// packed in the order position, orientation, colour, displacement.
struct oxGfxInstanceLayout {
    static constexpr uint32_t kAbsent = 0xFFFFFFFFu;
    enum Flag : uint8_t { kUseMatrix = 1, kUseColor = 2, kUseDisplacement = 4, kUseToufLighting = 16 };

    uint32_t stride = 0;
    uint32_t position = kAbsent;      // four f32: origin + half position, w = extra[2]
    uint32_t orientation = kAbsent;   // four half floats: the up vector and rotation / pi
    uint32_t colour = kAbsent;        // B, G, R, A bytes: the tint times extra[3], the shadow byte
    uint32_t displacement = kAbsent;  // two half floats: extra[0], extra[1]
    oxGfxStreamDecl elements;

    static oxGfxInstanceLayout FromFlags(uint8_t flags);
};

// Writes one instance into `out` (layout.stride bytes). `extra` is the plant's four values (two bend
// components, a fade and an amplitude); null stands for (0, 0, 1, 1).
void oxGfxWriteInstance(const oxGfxInstanceLayout& layout, const oxGfxMultipleInstanceData& plant,
                        const float* extra, const float origin[3], uint8_t* out);

class oxGfxGenericPipelineHardwareInstancing final : public oxGfxSubPipeline {
  public:
    static constexpr uint32_t kRecordPoolSize = 100;
    static constexpr uint32_t kInstanceBytes = 32;  // the buffer is sized for the largest stride

    // One multiple instance the sub-pipeline draws.
    struct oxGfxMultiplePrimitive {
        oxGfxResource* vertexShader = nullptr;
        oxGfxResource* pixelShader = nullptr;
        struct oxGfxGenericDisplayList* displayList = nullptr;  // one count held: both streams
        oxGfxMaterial* material = nullptr;                      // a pool copy
        oxGfxGenericPrimitive* geometry = nullptr;
        float centre[4] = {0, 0, 0, 0};
        float radius = 0, radiusSquared = 0;
        uint8_t skinned = 0;
        uint16_t level = 0;
        oxGfxMultipleInstance* instance = nullptr;
        uint32_t block = 0;
        oxGfxInstanceLayout layout;
    };
    // One region of the instance buffer, in buffer order.
    struct Region {
        uint32_t offset = 0;
        uint32_t size = 0;
    };

    oxGfxGenericPipelineHardwareInstancing();
    ~oxGfxGenericPipelineHardwareInstancing() override;

    uint32_t HandleMessage(oxGfxMessage*) override { return 0; }
    uint32_t Init() override;
    uint32_t Terminate() override;
    uint32_t Render(oxGfxViewContext& context) override;
    bool HasWork() override { return !records_.empty(); }
    uint32_t AddPrimitive(oxGfxPipelinePrimitive* primitive) override;
    bool RemovePrimitive(oxGfxPipelinePrimitive* primitive) override;
    void Submit(oxGfxViewContext&, oxGfxPipelinePrimitive*) override {}

    // The device drawn on: the one set here, else the library's.
    void SetDevice(oxGfxPCDevice* device) { device_ = device; }
    // The frame's draw list (instance address, count, plant indices..., ended by 0xFFFFFFFF); null reads
    // the multiple-instance manager's back list.
    void SetVisibilityList(const std::vector<uint64_t>* list) { visibility_ = list; }
    // The buffer's size in instances of 32 bytes: the render settings' capacity unless set before Init.
    void SetCapacity(uint32_t instances) { capacity_ = instances; }

    const std::vector<oxGfxMultiplePrimitive*>& Records() const { return records_; }
    const std::vector<Region>& Regions() const { return regions_; }
    oxGfxPCVertexBuffer* InstanceBuffer() const { return buffer_; }
    uint32_t BlockCount() const { return blockCount_; }
    uint32_t UsedEnd() const { return usedEnd_; }
    uint32_t Compactions() const { return compactions_; }
    const oxGfxMultiplePrimitive* Find(const oxGfxMultipleInstance* instance) const;

  private:
    oxGfxPCDevice* Device() const;
    bool BuildStream(oxGfxMultiplePrimitive& record);
    // The offset of a new region of `size` bytes and its block position; false when it does not fit.
    bool PlaceRegion(uint32_t size, uint32_t& offset, uint32_t& position);
    void Compact(uint32_t size, uint32_t& end, uint32_t& position);
    void WriteAll(const oxGfxMultiplePrimitive& record);
    void ReleaseRecord(oxGfxMultiplePrimitive* record);
    bool DrawRecord(oxGfxPCDevice& device, oxGfxMultiplePrimitive& record, const oxGfxCamera* camera);
    oxGfxMultiplePrimitive* RecordAtBlock(uint32_t block) const;

    oxGfxPCDevice* device_ = nullptr;
    const std::vector<uint64_t>* visibility_ = nullptr;
    oxGfxPCLFPool<oxGfxMultiplePrimitive> pool_;
    std::vector<oxGfxMultiplePrimitive*> records_;
    std::map<const oxGfxMultipleInstance*, oxGfxMultiplePrimitive*> map_;
    oxGfxPCVertexBuffer* buffer_ = nullptr;
    std::vector<Region> regions_;
    uint32_t blockCount_ = 0;
    uint32_t usedEnd_ = 0;
    uint32_t capacity_ = 0;
    uint32_t compactions_ = 0;
    uint8_t initialised_ = 0;
};
