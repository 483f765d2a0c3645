// The ShaderZ surfaces' own small pipeline: it takes up to 16 primitives a frame whose material uses the
// "VEXO_ShaderZ" shader and draws them into the targets the frame hands it.
#pragma once

#include <cstdint>

#include "compat/gfx/gfx.h"
#include "engine/platform/mathlib.h"

class oxGfxPCDevice;
class oxGfxMaterial;
class oxGfxGenericDisplayListManager;
struct oxGfxDisplayListEntry;

// A primitive offered by the meta pipeline.
struct ShaderZPrimitive {
    static constexpr uint16_t kKind = 0x44;
    uint16_t kind = 0;
    oxGfxMaterial* material = nullptr;                // its flag word is the packed render-state word
    const oxGfxDisplayListEntry* geometry = nullptr;  // the instance's display-list entry
    const Mat44* world = nullptr;
};

struct ShaderZFrameTargets {
    compat::gfx::ISurface* colour[4] = {};
    compat::gfx::ISurface* depth = nullptr;
    compat::gfx::Viewport viewport{};
};

class CShaderZPipeline {
  public:
    static constexpr uint32_t kMaxEntries = 16;

    explicit CShaderZPipeline(oxGfxGenericDisplayListManager& displayLists) : displayLists_(displayLists) {}

    // 0 taken, 3 refused.
    uint32_t Accept(const ShaderZPrimitive& primitive);
    // True when any entry could not be drawn. With no entries nothing reaches the device.
    bool Render(oxGfxPCDevice& device, const ShaderZFrameTargets& targets);
    uint32_t EndFrame();
    const char* GetName() const { return "ShaderZ pipeline"; }
    uint32_t EntryCount() const { return entryCount_; }

  private:
    uint32_t RenderEntry(oxGfxPCDevice& device, const ShaderZPrimitive& entry);

    oxGfxGenericDisplayListManager& displayLists_;
    ShaderZPrimitive entries_[kMaxEntries];
    uint32_t entryCount_ = 0;
};
