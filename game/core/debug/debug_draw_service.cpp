/*
 * Connects debug drawing to the render library: shapes and texts go into two debug lists, and
 * debug library output is turned into solid cells in the 2-D list. Install makes a service both
 * the drawing host and the text output, and its destructor gives back whichever of the two it
 * still holds. The run's single service is tied to the display-list manager, whose frame start
 * empties both lists. The white texture at the end has a lifetime of its own, apart from the
 * service's.
 */
#include "game/core/debug/debug_draw_service.h"

#include <cstring>
#include <mutex>
#include <utility>

#include "engine/render/core/displaylists/displaylist.h"
#include "engine/render/core/library/baseloop.h"
#include "engine/render/core/library/initparams.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/textures/texture.h"

namespace {

CDebugDrawService* g_service = nullptr;  // the one installed as the text output

}  // namespace

// Both lists share the one flags word by address. It is declared before them, so it already holds
// the editable flag when they are constructed.
CDebugDrawService::CDebugDrawService(IDisplayListManager& manager, FrameTimeSource frameTime)
    : list3D_(manager, nullptr, &flags_), list2D_(manager, nullptr, &flags_), frameTime_(frameTime) {}

CDebugDrawService::~CDebugDrawService() {
    if (!installed_) return;
    if (GetDebugDrawHost() == this) SetDebugDrawHost(nullptr);
    if (g_service == this) {
        g_oxDebug.textOut = previousTextOut_;
        g_service = nullptr;
    }
    if (startedDebugLibrary_) g_oxDebug.Term();
}

void CDebugDrawService::Install() {
    SetDebugDrawHost(this);
    // A second Install of the same service must not save its own TextOut as the previous output,
    // or the destructor would put it back.
    if (g_service != this) previousTextOut_ = g_oxDebug.textOut;
    // The debug library prints nothing until it is started.
    if (!g_oxDebug.initialised && g_oxDebug.Init() == 0) startedDebugLibrary_ = true;
    g_oxDebug.textOut = &TextOut;
    g_service = this;
    installed_ = true;
}

void CDebugDrawService::SetScreenSize(uint32_t width, uint32_t height) {
    width_ = width;
    height_ = height;
}

void CDebugDrawService::SetTextCursor(float x, float y, uint32_t colour) {
    g_oxDebug.cursorX = int32_t(x);
    g_oxDebug.cursorY = int32_t(y);
    g_oxDebug.colour = colour;
}

// Draws at the library's cursor, then moves the cursor 8 pixels for each character, spaces
// included, so that the next piece continues on the same row. DrawText works on a copy of the
// position.
void CDebugDrawService::TextOut(oxDebug& debug, std::string_view piece) {
    if (!g_service) return;
    g_service->DrawText(debug.cursorX, debug.cursorY, debug.colour, piece);
    debug.cursorX += kCellWidth * int32_t(piece.size());
}

void CDebugDrawService::DrawText(int32_t x, int32_t y, uint32_t colour, std::string_view text) {
    list2D_.Reset();
    list2D_.SetVertexColour(DebugColourToRender(colour));
    // A true result means the strip could not be started, so nothing is added or ended.
    if (list2D_.Begin(kPrimitiveTriangleStrip)) return;
    bool first = true;
    for (char c : text) {
        const float left = float(x), top = float(y);
        // Advanced before the space test, so a space leaves a gap: "A B" at x 100 fills 100 to 107
        // and 116 to 123.
        x += kCellWidth;
        if (c == ' ') continue;
        // Cells are joined into one strip; the join comes before a cell, so that it names a vertex that
        // is written.
        if (!first) list2D_.AddDegenerateIndices();
        first = false;
        // One pixel less than the cell each way, 7 by 13, which keeps neighbouring characters
        // apart.
        const float right = left + float(kCellWidth - 1), bottom = top + float(kCellHeight - 1);
        list2D_.AddVertex2D(left, top);
        list2D_.AddVertex2D(right, top);
        list2D_.AddVertex2D(left, bottom);
        list2D_.AddVertex2D(right, bottom);
    }
    list2D_.End();
}

namespace {

// The run's debug drawing, registered with the manager so that each frame start, once the manager has
// taken the frame's primitives, empties the lists' primitive arrays.
struct CRunDebugDrawing final : oxGfxGenericDisplayListGeometry {
    CRunDebugDrawing(oxGfxGenericDisplayListManager& owner, CDebugDrawService::FrameTimeSource frameTime)
        : manager(owner), service(owner, frameTime) {
        manager.AttachGeometry(this);
    }
    // Detached first, while the service is still alive, so the manager keeps no pointer to a
    // destroyed object.
    ~CRunDebugDrawing() override { manager.DetachGeometry(this); }

    uint32_t Reset() override { return 0; }
    void PublishRecords() override {
        service.Default3DList()->ClearPrimitives();
        service.Default2DList()->ClearPrimitives();
    }

    oxGfxGenericDisplayListManager& manager;
    CDebugDrawService service;
};

CRunDebugDrawing* g_runDrawing = nullptr;

}  // namespace

void StartDebugDrawing(CDebugDrawService::FrameTimeSource frameTime) {
    oxGfxGenericDisplayListManager* manager = oxGfxGenericDisplayListManager::GetInstance();
    // Without display lists (none configured, or the library not started) nothing may be written.
    if (!manager || manager->Maximum() == 0 || g_runDrawing) return;
    g_runDrawing = new CRunDebugDrawing(*manager, frameTime);
    // Without a base loop configuration the service keeps its 640 by 480 default.
    if (const oxGfxInitParams* config = GetGfxConfig(); config && config->baseLoop)
        g_runDrawing->service.SetScreenSize(config->baseLoop->width, config->baseLoop->height);
    g_runDrawing->service.Install();
}

// Clearing the pointer lets a later start create the drawing again; stopping when nothing runs is
// harmless.
void StopDebugDrawing() {
    delete g_runDrawing;
    g_runDrawing = nullptr;
}

oxGfxPCTexture* g_DebugBlendTexture = nullptr;

void MakeDebugBlendTexture() {
    constexpr uint32_t kSize = 4;
    oxGfxResourceManager* manager = g_GfxResourceManager;
    if (g_DebugBlendTexture || !manager) return;
    oxGfxResource* made = nullptr;
    {
        // Held over both creation and AddRef, so the new resource has our reference before the
        // lock is released.
        std::lock_guard<oxGfxMutex> hold(manager->LoadLock());
        // Nameless: kept out of the resource table, the debug drawing owns it alone.
        made = manager->CreateNamedResource(kGfxNullHashcode, kGfxNullHashcode, oxGfxPCTexture::kType);
        if (made) made->AddRef();
    }
    if (!made) return;
    auto* texture = static_cast<oxGfxPCTexture*>(made);
    void* bits = nullptr;
    uint32_t pitch = 0;
    if (!made->IsType(oxGfxPCTexture::kType) ||
        texture->CreateSurface(kSize, kSize, 1, compat::gfx::Format::A8R8G8B8, compat::gfx::Pool::Managed) !=
            kGfxOk ||
        texture->LockSurface(0, &bits, &pitch) != kGfxOk) {
        ReleaseGfxResource(made);
        return;
    }
    // Rows are stepped by the pitch of the locked surface, which may be larger than the 16 bytes
    // of texels written in each.
    for (uint32_t y = 0; y < kSize; ++y)
        std::memset(static_cast<uint8_t*>(bits) + size_t{y} * pitch, 0xFF, kSize * 4);
    texture->UnlockSurface(0);
    texture->SetStateBits(kGfxResourceLoaded);
    // Published only once filled and marked loaded; every earlier exit leaves the pointer null, so
    // a later call tries again.
    g_DebugBlendTexture = texture;
}

void ReleaseDebugBlendTexture() {
    // The global is nulled before the reference is given back, so it never points at a released
    // texture.
    ReleaseGfxResource(std::exchange(g_DebugBlendTexture, nullptr));
}
