// The Gouraud render stage: a sub-pipeline of the 3-D scene's deferred pipeline that takes over the
// display-list batches the game tags "VCLD" whose material uses "VEXO_Gouraud". During a pass it keeps up to
// 16 of them, each with the Gouraud variant of its material's shader built with modulated diffuse, emissive
// and specular; when the pipeline renders its children it draws them one after the other with their own world
// matrix and material, then forgets them. A primitive it declines stays with the pipeline that offered it.
//
// Render thread only: the pipelines offer primitives and render them while the render thread consumes a
// frame.
#pragma once

#include <cstdint>

#include "engine/render/pipelines/meta/pipeline.h"

class oxGfxGenericDisplayListManager;
class oxGfxPCDevice;
class oxGfxPipelineShaderSource;
class oxGfxResource;
struct oxGfxDisplayListEntry;
struct oxGfxGenericDisplayList;

class GouraudSubPipeline final : public oxGfxSubPipeline {
  public:
    static constexpr uint32_t kMaxEntries = 16;
    // The primitive kind it takes: display lists.
    static constexpr uint16_t kKind = 0x44;
    // The pipeline tag of the batches it draws, as it lies in memory.
    static constexpr uint32_t kListTag = MemoryOrderFourCC("VCLD");
    // Material state word: bit 19 (blended) keeps a primitive out; bit 20 asks once for the extra option.
    static constexpr uint32_t kDeclinedStateBit = 1u << 19;
    static constexpr uint32_t kExtraOptionBit = 1u << 20;
    // The shader variant it draws with: the G-buffer pass of the deferred frame it draws into.
    static constexpr uint32_t kShaderKind = 1;

    // One primitive of the pass: its shader pair, a counted use of its vertex layout, the display list
    // (whose primitive record holds the world matrix) and the material it draws with.
    struct Entry {
        oxGfxResource* vertexShader = nullptr;
        oxGfxResource* pixelShader = nullptr;
        oxGfxGenericDisplayList* layout = nullptr;  // counted
        const oxGfxDisplayListEntry* displayList = nullptr;
        oxGfxMaterial* material = nullptr;  // counted while the entry is held
    };

    // Whether materials with this shader name are drawn here ("VEXO_Gouraud", hashed once).
    static bool IsGouraudShader(uint64_t shaderName);
    // Sets or clears bit 20 of the material's state word (an atomic read-modify-write: the render thread
    // writes it while the main thread may set other bits) and marks the material changed.
    static void SetMaterialExtraOptionFlag(oxGfxMaterial* material, bool on);

    // With null the library's display-list manager draws the entries.
    explicit GouraudSubPipeline(oxGfxGenericDisplayListManager* displayLists = nullptr);
    // Lets every entry go.
    ~GouraudSubPipeline() override;

    uint32_t HandleMessage(oxGfxMessage*) override { return 0; }
    uint32_t Init() override {
        initialised_ = 1;
        return 0;
    }
    // Clear. 0.
    uint32_t Terminate() override {
        Clear();
        return 0;
    }
    // Draws every entry, then Clear. 1 when an entry could not be drawn (the others still were), 0
    // otherwise, also with no entry.
    uint32_t Render(oxGfxViewContext& context) override;
    bool HasWork() override { return entryCount_ != 0; }
    // The pipeline's offer: a display-list primitive taken by AddEntry while fewer than 16 are held: 0;
    // else 3.
    uint32_t AddPrimitive(oxGfxPipelinePrimitive* primitive) override;
    // Held primitives live for the pass only: nothing to let go.
    bool RemovePrimitive(oxGfxPipelinePrimitive*) override { return false; }
    void Submit(oxGfxViewContext&, oxGfxPipelinePrimitive*) override {}

    // Empties every held entry: shader pair, layout use, display list and material. The count becomes 0.
    void Clear();

    uint32_t EntryCount() const { return entryCount_; }
    const Entry& EntryAt(uint32_t i) const { return entries_[i]; }
    bool Initialised() const { return initialised_ != 0; }
    void SetDevice(oxGfxPCDevice* device) { device_ = device; }
    void SetShaderSource(oxGfxPipelineShaderSource* source) { shaderSource_ = source; }

  private:
    // Takes the primitive into the next entry when its material draws here: 0, else 3 (no entry counted).
    uint32_t AddEntry(oxGfxPipelinePrimitive* primitive);
    void BuildShader(Entry& entry, oxGfxGenericDisplayList* layout);
    // 0 drawn, 1 failed.
    uint32_t RenderEntry(oxGfxPCDevice& device, const Entry& entry, oxGfxViewContext& context);
    bool ApplyShaderPair(oxGfxPCDevice& device, const Entry& entry, oxGfxViewContext& context);
    oxGfxGenericDisplayListManager* DisplayLists() const;
    oxGfxPCDevice* Device() const;
    oxGfxPipelineShaderSource& Shaders() const;

    uint8_t initialised_ = 0;
    Entry entries_[kMaxEntries];
    uint32_t entryCount_ = 0;
    oxGfxGenericDisplayListManager* displayLists_ = nullptr;
    oxGfxPCDevice* device_ = nullptr;
    oxGfxPipelineShaderSource* shaderSource_ = nullptr;
};
