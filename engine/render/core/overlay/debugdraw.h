// The debug-draw manager ("DDMA"): coloured 3-D line segments collected on the render thread while a
// scene renders and drawn in one call at the end of that scene, over its colour target and depth-tested
// against it. A development aid with a fixed budget: the vertex buffer and the line array are sized once,
// at video start-up, for a maximum number of lines a frame; lines past it are dropped.
#pragma once

#include <cstdint>

#include "compat/gfx/types.h"
#include "engine/platform/math/mathlib.h"
#include "engine/platform/memory/gfxobject.h"

namespace compat::gfx {
class ISurface;
}
class oxGfxPCDevice;
class oxGfxPCVertexBuffer;
class oxGfxResource;
struct oxGfxGenericDisplayList;

// What a scene hands the manager for its draw: its camera's view and projection (both null without a
// camera), its colour and depth surfaces and its viewport.
struct oxGfxDebugDrawContext {
    const Mat44* view = nullptr;
    const Mat44* projection = nullptr;
    const void* camera = nullptr;  // handed to the constant hook
    compat::gfx::ISurface* colourTarget = nullptr;
    compat::gfx::ISurface* depthTarget = nullptr;
    compat::gfx::Viewport viewport{0, 0, 640, 480, 0.0f, 1.0f};
    oxGfxPCDevice* device = nullptr;  // the library's when null
};

class oxGfxDebugDrawManager final : public oxGfxTaggedObject {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("DDMA");
    static constexpr uint32_t kVertexStride = 20;  // x, y, z, w = 1, colour
    static constexpr uint32_t kLineBytes = 2 * kVertexStride;
    // The buffer's usage word: dynamic and write-only, and bit 24, which stays with the engine's copy (the
    // device takes only its own usage bits).
    static constexpr uint32_t kBufferUsage = 0x1000208;
    static constexpr uint32_t kDeviceUsageMask = 0xFFFFFF;
    static constexpr uint32_t kDiscardLock = 0x2000;
    // Position (four floats at 0) and colour (a colour word at 16).
    static constexpr uint32_t kPositionElement = 3;
    static constexpr uint32_t kColourElement = 0x400a04;

    // Applies the shader pair's constant tables for the camera; the shader library installs it.
    using ConstantHook = void (*)(oxGfxPCDevice& device, oxGfxResource* vertexShader,
                                  oxGfxResource* pixelShader, const void* camera);
    static inline ConstantHook applyConstants = nullptr;

    // Made empty on first use.
    static oxGfxDebugDrawManager* GetInstance();
    static oxGfxDebugDrawManager* Existing();
    ~oxGfxDebugDrawManager() override;
    oxGfxDebugDrawManager(const oxGfxDebugDrawManager&) = delete;
    oxGfxDebugDrawManager& operator=(const oxGfxDebugDrawManager&) = delete;

    // Video start-up: the line array, the vertex buffer "DebugDraw Manager VB" and the line layout for
    // maxLines lines. 0; 0 with nothing made for a maximum of 0; 1 when something could not be made (the
    // manager then stays unusable). Installs the library's debug line drawer.
    uint32_t Init(uint32_t maxLines);
    // 0 when stored (or when the manager is unusable: nothing is stored); 1 when the frame's lines are
    // all used and the line is dropped. Colours are bytes red, green, blue, alpha.
    uint32_t AddLine(const float start[3], const float end[3], const uint8_t startColour[4],
                     const uint8_t endColour[4]);
    // Render thread, at the end of the scene: one line-list draw of the frame's lines. 0 when drawn or
    // when there was nothing to draw; 1 when the shader pair is missing, the context has no camera or the
    // upload failed.
    uint32_t Render(const oxGfxDebugDrawContext& context);
    // After the scene's draw: the next frame starts with no line.
    void Empty() {
        nextVertex_ = 0;
        lineCount_ = 0;
    }
    // Library shut-down: the line array and the vertex buffer go, then the shader pair and the layout.
    void Release();

    uint32_t MaxLines() const { return maxLines_; }
    uint32_t LineCount() const { return lineCount_; }
    const uint8_t* LineArray() const { return lines_; }
    oxGfxPCVertexBuffer* VertexBuffer() const { return vertexBuffer_; }
    oxGfxGenericDisplayList* DisplayList() const { return displayList_; }
    bool ShaderFailed() const { return shaderFailed_ != 0; }

  private:
    oxGfxDebugDrawManager() : oxGfxTaggedObject(kTag) {}
    uint32_t ResolveShader();
    void WriteVertex(const float p[3], const uint8_t colour[4]);

    oxGfxPCVertexBuffer* vertexBuffer_ = nullptr;
    uint8_t* lines_ = nullptr;
    uint32_t nextVertex_ = 0;
    uint32_t lineCount_ = 0;
    uint32_t maxLines_ = 0;
    uint32_t bufferSize_ = 0;
    uint32_t arraySize_ = 0;
    oxGfxResource* vertexShader_ = nullptr;
    oxGfxResource* pixelShader_ = nullptr;
    oxGfxGenericDisplayList* displayList_ = nullptr;
    uint8_t shaderReady_ = 0;
    uint8_t shaderFailed_ = 0;
};
