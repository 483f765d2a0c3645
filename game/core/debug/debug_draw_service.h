// Debug drawing on the render library: the default 3-D and 2-D debug lists write into the display-list
// manager's frames, and the debug library's texts are drawn into the 2-D list, one solid cell per visible
// character (there is no debug font texture), 8 pixels apart like the debug library's own text output.
// Main thread, during the frame.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/platform/debug.h"
#include "game/core/debug/debug_draw.h"

class CDebugDrawService final : public IDebugDrawHost {
  public:
    using FrameTimeSource = float (*)();
    static constexpr int32_t kCellWidth = 8;
    static constexpr int32_t kCellHeight = 14;

    CDebugDrawService(IDisplayListManager& manager, FrameTimeSource frameTime);
    // Gives the host and the debug library's text output back when it still holds them.
    ~CDebugDrawService() override;
    CDebugDrawService(const CDebugDrawService&) = delete;
    CDebugDrawService& operator=(const CDebugDrawService&) = delete;

    // Becomes the host of debug drawing and the debug library's text output (starting the debug library
    // when nobody has).
    void Install();
    void SetScreenSize(uint32_t width, uint32_t height);
    // Draws a piece of text with its top left corner at (x, y) pixels, colour in palette order.
    void DrawText(int32_t x, int32_t y, uint32_t colour, std::string_view text);

    CDebugDisplayList* Default3DList() override { return &list3D_; }
    CDebugDisplayList* Default2DList() override { return &list2D_; }
    oxGfxMaterial* OpaqueMaterial() override { return nullptr; }  // the manager's default material
    oxGfxMaterial* BlendedMaterial() override { return nullptr; }
    float TextOffsetX() override { return 0.0f; }
    float TextOffsetY() override { return 0.0f; }
    uint32_t ScreenWidth() override { return width_; }
    uint32_t ScreenHeight() override { return height_; }
    float DisplayAspect() override { return height_ ? float(width_) / float(height_) : 1.0f; }
    void SetTextCursor(float x, float y, uint32_t colour) override;
    float FrameTime() override { return frameTime_ ? frameTime_() : 0.0f; }

  private:
    static void TextOut(oxDebug& debug, std::string_view piece);

    uint32_t flags_ = CDebugDisplayList::kFlagEditable;
    CDebugDisplayList list3D_;
    CDebugDisplayList list2D_;
    FrameTimeSource frameTime_;
    uint32_t width_ = 640;
    uint32_t height_ = 480;
    bool installed_ = false;
    bool startedDebugLibrary_ = false;
    oxDebug::TextOutFunc previousTextOut_ = nullptr;
};

// The run's debug drawing on the render library's display-list manager, with the screen size of its
// base loop. Start after the render library, stop before it ends.
void StartDebugDrawing(CDebugDrawService::FrameTimeSource frameTime);
void StopDebugDrawing();

// The debug drawing's texture for translucent colours: opaque white texels, under which a vertex colour
// shows unchanged. Movies draw their solid fills, lines and decorations with it. Made by
// MakeDebugBlendTexture once the render library runs (null without it, or when it cannot be made); given
// back by ReleaseDebugBlendTexture once nothing can draw with it any more (after the render thread ended).
// Users read it through the pointer each time.
class oxGfxPCTexture;
extern oxGfxPCTexture* g_DebugBlendTexture;
void MakeDebugBlendTexture();
void ReleaseDebugBlendTexture();
