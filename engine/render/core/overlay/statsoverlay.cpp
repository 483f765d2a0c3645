// The frame statistics overlay: the device's history of frame rates, memory use and the deferred
// pipeline's counts drawn as graphs in a panel at the lower right of the screen, after everything else.
#include <algorithm>
#include <cstring>

#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/displaylists/batch.h"
#include "engine/render/core/displaylists/displaylist.h"
#include "engine/render/core/geometry/vertexdecl.h"
#include "engine/render/core/overlay/perfdisplay.h"
#include "engine/render/core/resources/resourcetypes.h"
#include "engine/render/core/shaders/shadermanager.h"

namespace {

// A 2-D vertex: pixel position (origin top left) and a colour word (bytes B, G, R, A in memory).
struct StatsOverlayVertex {
    float x, y;
    uint32_t colour;
};
// Vertices are copied as raw bytes and drawn with this stride, so padding would shift the colour
// away from offset 8.
static_assert(sizeof(StatsOverlayVertex) == 12);

// Type numbers of the device wrapper; Direct3D's own enumeration differs (its line list is 2).
constexpr uint32_t kStatsOverlayLineList = 1;
constexpr uint32_t kStatsOverlayLineStrip = 2;
constexpr uint32_t kStatsOverlayTriangleStrip = 4;
constexpr uint32_t kStatsOverlayPositionElement = 1;       // FLOAT2 at offset 0
constexpr uint32_t kStatsOverlayColourElement = 0x200a04;  // D3DCOLOR at offset 8
constexpr uint32_t kStatsOverlaySourceAlpha = 4, kStatsOverlayInverseSourceAlpha = 5, kStatsOverlayAdd = 0;

// Channels are not masked, so each must be within 0 to 255 or it spills into its neighbour. (255,
// 255, 0, 196) gives 0xC4FFFF00.
constexpr uint32_t StatsOverlayColour(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// The vertices of one draw, kept in the device's buffer between frames.
class StatsOverlayBatch {
  public:
    // The storage is borrowed and emptied here. Clearing keeps its capacity, so later frames can
    // refill it without allocating; two batches must not share it at the same time.
    explicit StatsOverlayBatch(std::vector<uint8_t>& storage) : storage_(storage) { storage_.clear(); }
    void Add(float x, float y, uint32_t colour) {
        const StatsOverlayVertex vertex{x, y, colour};
        const size_t at = storage_.size();
        storage_.resize(at + sizeof(vertex));
        std::memcpy(storage_.data() + at, &vertex, sizeof(vertex));
    }
    uint32_t Count() const { return static_cast<uint32_t>(storage_.size() / sizeof(StatsOverlayVertex)); }
    // Draws what was added as one primitive type and starts over.
    void Draw(oxGfxPCDevice& device, uint32_t type) {
        // Turns vertices into primitives: five vertices make four strip segments, and a quad's
        // four make two triangles. Too few vertices give zero and no draw.
        const uint32_t n = Count();
        uint32_t primitives = 0;
        if (type == kStatsOverlayLineList) primitives = n / 2;
        if (type == kStatsOverlayLineStrip && n > 1) primitives = n - 1;
        if (type == kStatsOverlayTriangleStrip && n > 2) primitives = n - 2;
        if (primitives > 0)
            device.DrawPrimitiveUP(type, primitives, storage_.data(), sizeof(StatsOverlayVertex));
        // Empties the batch even when nothing was drawn, so leftover vertices cannot join the next
        // draw.
        storage_.clear();
    }
    // The corners run in strip order, the two triangles sharing the edge from (x1, y0) to (x0,
    // y1). Going round the outline instead would not fill the rectangle.
    void Quad(float x0, float y0, float x1, float y1, uint32_t colour) {
        Add(x0, y0, colour);
        Add(x1, y0, colour);
        Add(x0, y1, colour);
        Add(x1, y1, colour);
    }

  private:
    std::vector<uint8_t>& storage_;
};

uint32_t StatsOverlayFrameRateColour(float v) {
    // Both limits are exclusive: 55 and 65 themselves get the middle green.
    if (v < 55.0f) return StatsOverlayColour(255, 0, 0, 224);
    if (v > 65.0f) return StatsOverlayColour(128, 255, 128, 224);
    return StatsOverlayColour(0, 196, 0, 224);
}

uint32_t StatsOverlayMarkerColour(uint8_t marker) {
    if (marker == 1) return StatsOverlayColour(220, 0, 0, 24);
    if (marker == 2) return StatsOverlayColour(0, 220, 0, 24);
    return StatsOverlayColour(0, 0, 0, 24);
}

}  // namespace

void oxGfxPCDevice::SetHistorySize(uint32_t log2) {
    log2 = std::min(log2, kMaxHistoryLog2);
    // Apply passes the size on every call, so an unchanged one must return here or the history
    // would be wiped each time.
    if (log2 == historyLog2) return;
    historyLog2 = log2;
    // The old slot could lie beyond a shorter history, so recording restarts at the first slot.
    frameSlot = 0;
    const uint32_t length = HistoryLength();
    std::fill_n(framesPerSecond, length, 0.0f);
    std::fill_n(frameStartValues, length, 0.0f);
    std::fill_n(memoryInUse, length, 0.0f);
    std::fill_n(deferredCounts, length, 0u);
    std::fill_n(markers, length, uint8_t{0});
}

void oxGfxPCDevice::ReleaseStatsOverlay() {
    overlayVertexShader_ = overlayPixelShader_ = nullptr;
    if (oxGfxGenericDisplayList* layout = std::exchange(overlayLayout_, nullptr)) layout->Release();
    // Swapping with an empty temporary frees the memory, which clear would keep.
    std::vector<uint8_t>().swap(overlayVertices_);
}

void oxGfxPCDevice::DrawStatsOverlay() {
    if (!cache_) return;
    static const oxGfxHashcode shaderName = oxGfxHashcode::FromString("VEXO_2DLine");
    if (!OverlayReady()) {
        // Nothing to look for while the overlay is off: the pair is looked up on the first drawn frame.
        if ((overlayFlags & ~uint32_t{kOverlayBackground}) == 0) return;
        // Made once and kept even if the shader lookup below fails, so a retry reuses it.
        if (!overlayLayout_) {
            oxGfxStreamDecl stream;
            stream.Append(kStatsOverlayPositionElement);
            stream.Append(kStatsOverlayColourElement);
            overlayLayout_ = oxGfxGenericDisplayListManager::CreateDisplayList(&stream, 1);
            if (!overlayLayout_) return;
            overlayLayout_->AddRef();
        }
        // A failure here is not remembered: the lookup is repeated on each call with the overlay
        // on until the pair is found.
        oxGfxPCShaderManager* shaders = g_GfxShaderManager;
        oxGfxResource* vertex = nullptr;
        oxGfxResource* pixel = nullptr;
        if (!shaders || !shaders->HasShader(shaderName) ||
            shaders->GetShader(oxGfxHashcode(0), &vertex, &pixel, 0, shaderName) != 0 ||
            !dynamic_cast<oxGfxD3DVertexShader*>(vertex) || !dynamic_cast<oxGfxD3DPixelShader*>(pixel))
            return;
        // Stored after both type checks have passed, which the static_casts further down rely on.
        overlayVertexShader_ = vertex;
        overlayPixelShader_ = pixel;
    }
    // Needed again because the test above is skipped once the overlay is ready. The background bit
    // alone draws nothing: flags of 4 return here, 5 goes on.
    if ((overlayFlags & ~uint32_t{kOverlayBackground}) == 0) return;

    const float W = static_cast<float>(viewport_.width), H = static_cast<float>(viewport_.height);
    // Also keeps the projection's divisions by W and H away from zero.
    if (W <= 0.0f || H <= 0.0f) return;
    const uint32_t length = HistoryLength();
    // Panel geometry in pixels. For a 1280 by 720 viewport without the full-width flag, x runs
    // from 710.4 to 1248 and y from 504 down to 684.
    const float w = W * ((overlayFlags & kOverlayFullWidth) ? 0.95f : 0.42f);
    const float x1 = W * 0.975f, x0 = x1 - w;
    const float yb = H * 0.95f, h = H * 0.25f, yt = yb - h;
    // One vertical unit u is a thirtieth of the panel's height, 6 pixels at a height of 720; s is
    // the width of one sample.
    const float u = h / 30.0f, s = w / static_cast<float>(length);
    auto sampleX = [&](uint32_t k) { return x0 + static_cast<float>(k) * s; };
    // Maps sample k, counted from the oldest, to its place in the ring. The mask works because the
    // length is a power of two: with length 8 and frameSlot 6, sample 3 is slot 1.
    auto slotOf = [&](uint32_t k) { return (frameSlot + k) & (length - 1); };

    // The frame's closing step has ended its scene by now: the overlay's draws take a bracket of their own.
    BeginScene();
    // Pixel coordinates to clip space, as rows for row vectors.
    const float projection[16] = {2.0f / W, 0, 0, 0, 0, -2.0f / H, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
    // Fills registers 0 to 3 with one row each. Pixel (0, 0) maps to clip (-1, 1) and (W, H) to
    // (1, -1); the negative y scale turns the downward pixel axis over.
    cache_->SetVertexShaderConstants(0, projection, 4);
    SetShaders(static_cast<oxGfxD3DVertexShader*>(overlayVertexShader_)->DeviceShader(),
               static_cast<oxGfxD3DPixelShader*>(overlayPixelShader_)->DeviceShader(),
               overlayLayout_->declaration);
    using compat::gfx::RenderState;
    cache_->SetD3DRenderStateCached(RenderState::AlphaBlendEnable, 1);
    cache_->SetD3DRenderStateCached(RenderState::AlphaTestEnable, 0);
    // 1 is Direct3D's value for no culling. The background quad runs from top to bottom and the
    // marker bands from bottom to top, so their windings are opposite and culling would drop one
    // of them.
    cache_->SetD3DRenderStateCached(RenderState::CullMode, 1);
    SetBlendModeStates(*cache_, kStatsOverlaySourceAlpha, kStatsOverlayInverseSourceAlpha, kStatsOverlayAdd);
    // Sends the projection to the device before the first draw; all the draws below share it.
    cache_->FlushShaderConstants();

    StatsOverlayBatch batch(overlayVertices_);
    if (overlayFlags & kOverlayBackground) {
        // Drawn first, with a margin of 4 pixels, so that everything later blends over it.
        batch.Quad(x0 - 4.0f, yt - 4.0f, x1 + 4.0f, yb + 4.0f, StatsOverlayColour(220, 220, 220, 32));
        batch.Draw(*this, kStatsOverlayTriangleStrip);
    }
    // Marker bands: one translucent quad per run of equal non-zero markers.
    for (uint32_t k = 0; k < length;) {
        // Markers 0, 1, 1, 2 give two quads: samples 1 to 3 and 3 to 4. A run reaching the end
        // stops at sampleX(length), the panel's right edge.
        const uint8_t marker = markers[slotOf(k)];
        uint32_t end = k + 1;
        while (end < length && markers[slotOf(end)] == marker)
            ++end;
        if (marker != 0) {
            // 7.5 units make the band a quarter of the panel's height.
            batch.Quad(sampleX(k), yb, sampleX(end), yb - 7.5f * u, StatsOverlayMarkerColour(marker));
            batch.Draw(*this, kStatsOverlayTriangleStrip);
        }
        k = end;
    }
    if (overlayFlags & kOverlayScreenRectangle) {
        const uint32_t grey = StatsOverlayColour(220, 220, 220, 32);
        batch.Add(0.05f * W, 0.05f * H, grey);
        batch.Add(0.05f * W, 0.95f * H, grey);
        batch.Add(0.95f * W, 0.95f * H, grey);
        batch.Add(0.95f * W, 0.05f * H, grey);
        // Repeats the first corner, since a line strip does not close itself: five vertices for
        // four sides.
        batch.Add(0.05f * W, 0.05f * H, grey);
        batch.Draw(*this, kStatsOverlayLineStrip);
    }
    const uint32_t axisColour = StatsOverlayColour(255, 255, 0, 196);
    batch.Add(x0, yt - 2.0f, axisColour);
    batch.Add(x0, yb, axisColour);
    batch.Add(x1 + 2.0f, yb, axisColour);
    batch.Draw(*this, kStatsOverlayLineStrip);
    // Grid lines every two units up to 10, the lower third of the panel where the curves mostly lie.
    for (uint32_t level = 2; level <= 10; level += 2) {
        const uint32_t colour =
            level % 10 == 0 ? StatsOverlayColour(224, 224, 0, 96) : StatsOverlayColour(196, 196, 0, 48);
        // The curves use different scales, so a grid line has several readings: level 10 means 20
        // on both frame curves, 10 on the memory curve and 25 on the deferred counts.
        const float y = yb - static_cast<float>(level) * u;
        batch.Add(x0, y, colour);
        batch.Add(x1, y, colour);
    }
    batch.Draw(*this, kStatsOverlayLineList);
    // The four curves, oldest sample first, each vertex coloured by its own value.
    for (uint32_t k = 0; k < length; ++k) {
        const float v = framesPerSecond[slotOf(k)];
        // At half a unit per frame, the cap of 60 lands exactly on the panel's top, 30 units up.
        // The colour comes from the uncapped value, so 70 sits at the top in light green.
        batch.Add(sampleX(k), yb - std::min(v, 60.0f) * u * 0.5f, StatsOverlayFrameRateColour(v));
    }
    batch.Draw(*this, kStatsOverlayLineStrip);
    for (uint32_t k = 0; k < length; ++k) {
        // Same scale as the frame rate, but capped at 55, which is 27.5 units and so just under
        // the panel's top.
        const float v = frameStartValues[slotOf(k)];
        batch.Add(
            sampleX(k), yb - std::min(v, 55.0f) * u * 0.5f,
            v > 40.0f ? StatsOverlayColour(196, 196, 255, 196) : StatsOverlayColour(128, 128, 255, 196));
    }
    batch.Draw(*this, kStatsOverlayLineStrip);
    // Drawn at a full unit per step, so values above 30 rise out of the panel, up to 55 units.
    for (uint32_t k = 0; k < length; ++k)
        batch.Add(sampleX(k), yb - std::min(memoryInUse[slotOf(k)], 55.0f) * u,
                  StatsOverlayColour(255, 0, 255, 255));
    batch.Draw(*this, kStatsOverlayLineStrip);
    for (uint32_t k = 0; k < length; ++k) {
        const float v = static_cast<float>(deferredCounts[slotOf(k)]);
        // The cap of 200 is 80 units, two thirds of the screen's height, so the curve can leave
        // the panel but not the screen.
        batch.Add(sampleX(k), yb - std::min(v, 200.0f) * u * 0.4f, StatsOverlayColour(255, 128, 64, 255));
    }
    batch.Draw(*this, kStatsOverlayLineStrip);
    // Marker lines: a full-height line where marker ring A is set, a zero-length one elsewhere.
    for (uint32_t k = 0; k < length; ++k) {
        if (slotFlags[slotOf(k)] != 0) {
            batch.Add(sampleX(k), yb, StatsOverlayColour(0, 0, 255, 255));
            batch.Add(sampleX(k), yb - 30.0f * u, StatsOverlayColour(0, 0, 255, 255));
        } else {
            // Keeps two vertices for each sample. The colour word is 0, alpha included, so under
            // alpha blending the pair leaves no mark.
            batch.Add(0.0f, 0.0f, 0);
            batch.Add(0.0f, 0.0f, 0);
        }
    }
    batch.Draw(*this, kStatsOverlayLineList);
    // Blending alone is switched back; the alpha test and cull settings stay as set above, so a
    // later draw must set its own.
    cache_->SetD3DRenderStateCached(RenderState::AlphaBlendEnable, 0);
    EndScene();
}

// ---- The game's side. -------------------------------------------------------------------------------

oxGfxPerfDisplay g_GfxPerfDisplay;

void oxGfxPerfDisplay::SetFlags(uint32_t flags) {
    // Flags and resolution are separate atomics, so the render thread may pick up a new value of
    // one with the old value of the other.
    flags_.exchange(flags, std::memory_order_acq_rel);
}

void oxGfxPerfDisplay::SetGraphResolution(int32_t log2) {
    // Clamped while still signed: -1 becomes 0, whereas cast first it would be a huge number and
    // end up at the maximum. 14 becomes 10.
    const int32_t clamped =
        std::clamp<int32_t>(log2, 0, static_cast<int32_t>(oxGfxPCDevice::kMaxHistoryLog2));
    resolution_.store(static_cast<uint32_t>(clamped), std::memory_order_release);
}

uint32_t oxGfxPerfDisplay::Flags() const {
    return flags_.load(std::memory_order_acquire);
}

uint32_t oxGfxPerfDisplay::GraphResolution() const {
    return resolution_.load(std::memory_order_acquire);
}

void oxGfxPerfDisplay::Apply(oxGfxPCDevice& device) const {
    device.overlayFlags = Flags();
    // Clears the device's history when the size differs from the current one, so a new resolution
    // starts with empty graphs.
    device.SetHistorySize(GraphResolution());
}
