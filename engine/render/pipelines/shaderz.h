// The ShaderZ surfaces' own small pipeline ("SHZP"): each frame it takes up to 16 display-list primitives
// whose material uses the "VEXO_ShaderZ" shader and draws them, with that shader bound and their constants
// uploaded, into the targets the frame hands it. It keeps nothing from one frame to the next.
//
// Render thread only.
#pragma once

#include <cstdint>
#include <iterator>

#include "compat/gfx/gfx.h"
#include "engine/platform/contract.h"
#include "engine/platform/math/mathlib.h"
#include "engine/render/pipelines/meta/pipeline.h"

class oxGfxPCDevice;
class oxGfxResource;
class oxGfxGenericDisplayListManager;
struct oxGfxDisplayListEntry;
struct oxGfxGenericDisplayList;
struct oxGfxCamera;
struct oxGfxHashcode;

// The targets of one ShaderZ pass: colour targets 0 to 3 (null: not given), the depth surface and the
// viewport.
struct ShaderZFrameTargets {
    compat::gfx::ISurface* colour[4] = {};
    compat::gfx::ISurface* depth = nullptr;
    compat::gfx::Viewport viewport{};
};

class CShaderZPipeline final : public oxGfxPipeline {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("SHZP");
    static constexpr uint32_t kMaxEntries = 16;
    // The primitive kind it takes: display lists.
    static constexpr uint16_t kKind = 0x44;

    // One primitive of the frame: the shader pair bound for it, a use of its vertex layout's display list,
    // the frame's display-list entry it draws and that entry's world matrix.
    struct Entry {
        oxGfxResource* vertexShader = nullptr;
        oxGfxResource* pixelShader = nullptr;
        oxGfxGenericDisplayList* layout = nullptr;  // counted
        oxGfxMaterial* material = nullptr;          // counted: held until the entry is drawn or dropped
        const oxGfxDisplayListEntry* displayList = nullptr;
        const Mat44* world = nullptr;
    };

    // Whether materials with this shader name are drawn by this pipeline ("VEXO_ShaderZ").
    static bool IsShaderZShader(const oxGfxHashcode& shader);

    // With null the library's display-list manager draws the entries.
    explicit CShaderZPipeline(oxGfxGenericDisplayListManager* displayLists = nullptr);
    // Empties the entries, lets every layout go and ends the children.
    ~CShaderZPipeline() override;

    // 4 for a null message, else 0.
    uint32_t HandleMessage(oxGfxMessage* message) override { return message ? 0 : 4; }
    // A display-list primitive whose material (the primitive's, else its entry's) uses "VEXO_ShaderZ",
    // while fewer than 16 are held: 0. Anything else: 3.
    uint32_t AddPrimitive(oxGfxPipelinePrimitive* primitive) override;
    // Held primitives live for the frame only: nothing to let go.
    bool RemovePrimitive(oxGfxPipelinePrimitive*) override { return false; }
    // Draws the frame's entries into the main target over the device's depth buffer, with the frame's
    // viewport and camera. 0, or 1 when an entry could not be drawn.
    uint32_t Render(oxGfxViewContext& context) override;
    // Empties the entries, then drops the references held on the children. 0.
    uint32_t Terminate() override;
    const char* GetName() const override { return "ShaderZ pipeline"; }

    // Draws every entry into the targets given and empties them. True when an entry could not be drawn.
    // With no entries nothing reaches the device.
    bool RenderTargets(oxGfxPCDevice& device, const ShaderZFrameTargets& targets, const oxGfxCamera* camera);
    uint32_t EntryCount() const { return entryCount_; }
    const Entry& EntryAt(uint32_t i) const {
        ZORVA_ASSERT(i < std::size(entries_), "EntryAt(i %u) of %zu", unsigned(i),
                     size_t(std::size(entries_)));
        return entries_[i];
    }
    void SetDevice(oxGfxPCDevice* device) { device_ = device; }

  private:
    uint32_t RenderEntry(oxGfxPCDevice& device, const Entry& entry, const oxGfxCamera* camera);
    void ClearEntries();
    oxGfxGenericDisplayListManager* DisplayLists() const;
    oxGfxPCDevice* Device() const;

    oxGfxGenericDisplayListManager* displayLists_ = nullptr;
    oxGfxPCDevice* device_ = nullptr;
    Entry entries_[kMaxEntries];
    uint32_t entryCount_ = 0;
};
