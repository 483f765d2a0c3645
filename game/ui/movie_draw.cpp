/*
 * Turns the movie player's drawing calls into vertices of two display lists. BeginMovieDraw starts
 * a frame on the primary list; textures, colours and vertices then go to whichever list
 * UseSecondaryList last chose. Depth and the primitive counter run on across both, so a switch
 * does not restart the stacking. Clip, texture and text events pass to the current movie's hooks,
 * while the resource finder and the sound player are shared by all bridges.
 */
#include "game/ui/movie_draw.h"

#include "engine/platform/contract.h"
#include "engine/platform/math/halffloat.h"
#include "engine/platform/oxlib.h"
#include "engine/render/core/textures/texture.h"
#include "game/core/debug/debug_draw_service.h"

CMovieDrawBridge::CMovieDrawBridge(IDisplayListManager& manager, uint32_t* flagWord)
    : primary_(manager, nullptr, flagWord), secondary_(manager, nullptr, flagWord) {
    primary_.SetTextured(true);
    secondary_.SetTextured(true);
}

void CMovieDrawBridge::SetViewport(float x, float y, float width, float height) {
    viewport_[0] = x;
    viewport_[1] = y;
    viewport_[2] = width;
    viewport_[3] = height;
}

namespace {
CMovieDrawBridge::ResourceFinder s_resourceFinder = nullptr;
}  // namespace

void CMovieDrawBridge::SetResourceFinder(ResourceFinder finder) {
    s_resourceFinder = finder;
}

// After the null check, out is cleared before the look-up, so a failure leaves zeros in it. A 256
// x 128 texture reports an aspect of 2.0; one with a zero side is refused, which keeps the
// division defined.
bool CMovieDrawBridge::GetBitmapInfo(const char* name, MovieBitmapInfo* out) {
    if (!out) return false;
    *out = MovieBitmapInfo{};
    void* found = name && s_resourceFinder ? s_resourceFinder(name) : nullptr;
    // The bitmap lists hold the banks' graphics objects: only a texture is drawn as a bitmap.
    auto* resource = static_cast<oxGfxResource*>(found);
    if (!resource || !resource->IsType(oxGfxPCTexture::kType)) return false;
    auto* texture = static_cast<oxGfxPCTexture*>(resource);
    if (texture->width == 0 || texture->height == 0) return false;
    out->texture = reinterpret_cast<uintptr_t>(texture);
    out->aspect = float(texture->width) / float(texture->height);
    out->width = texture->width;
    out->height = texture->height;
    return true;
}

bool CMovieDrawBridge::GetBitmapInfo(const char* name, flash::BitmapInfo* out) {
    MovieBitmapInfo info;
    // A failure leaves out untouched here. Testing for not greater than zero also turns away a NaN
    // ratio.
    if (!GetBitmapInfo(name, &info) || !out || !(info.aspect > 0.0f)) return false;
    out->texture = info.texture;
    out->ratio = info.aspect;
    out->size = 1.0f;
    out->vertical = 0.0f;
    return true;
}

void CMovieDrawBridge::OnBeginDrawClip(const char* name, int32_t level) {
    if (movie_) movie_->OnBeginDrawClip(name, level);
}

void CMovieDrawBridge::OnEndDrawClip(const char* name, int32_t level) {
    if (movie_) movie_->OnEndDrawClip(name, level);
}

uintptr_t CMovieDrawBridge::MapTexture(uintptr_t texture) {
    return movie_ ? movie_->MapTexture(texture) : texture;
}

bool CMovieDrawBridge::AdjustTextRect(float* top, float* bottom, int32_t lineHeight) {
    return movie_ && movie_->AdjustTextRect(top, bottom, float(lineHeight));
}

void CMovieDrawBridge::OnTextLaidOut(int32_t lines) {
    if (movie_) movie_->OnTextLaidOut(lines);
}

uintptr_t CMovieDrawBridge::WhiteTexture() {
    return reinterpret_cast<uintptr_t>(g_DebugBlendTexture);
}

void CMovieDrawBridge::ResetList(CDebugDisplayList& list) {
    list.Reset();
    list.texture = WhiteTexture();
    list.material = material_;
}

// Touches the current list only. The material is set again too, so one given by SetMaterial since
// the last reset is picked up here.
void CMovieDrawBridge::SetTexture(uintptr_t texture) {
    current_->texture = texture;
    current_->material = material_;
}

void CMovieDrawBridge::BeginMovieDraw() {
    for (int i = 0; i < 4; ++i)
        drawViewport_[i] = viewport_[i];
    depth_ = 0.0f;
    primitives_ = 0;
    lastTexture_ = -1;
    quads_ = false;
    quadCount_ = 0;
    // The secondary list is not reset here; UseSecondaryList does that when it is chosen.
    current_ = &primary_;
    ResetList(primary_);
}

void CMovieDrawBridge::Open(uint32_t kind, bool quads) {
    ZORVA_ASSERT_MAIN_THREAD();
    // A primitive still open is handed on first.
    current_->End();
    // The step is taken before the primitive begins, so the first one lies at -0.001 and the third
    // at -0.003.
    depth_ -= kDepthStep;
    ++primitives_;
    quads_ = quads;
    quadCount_ = 0;
    // Quads are written as pairs of triangles of a list.
    current_->Begin(quads ? kPrimitiveTriangleList : kind);
}

void CMovieDrawBridge::BeginPrimitive(uint32_t kind) {
    Open(kind, kind == 6 || kind == 8);
}

void CMovieDrawBridge::BeginDirect(uint32_t kind, bool quads) {
    Open(kind, quads);
}

void CMovieDrawBridge::SetColor(const uint8_t rgba[4]) {
    // Filtered in a copy, as the caller's array is const. Red 0x11, green 0x22, blue 0x33 and
    // alpha 0xFF pack to 0xFF112233.
    uint8_t c[4] = {rgba[0], rgba[1], rgba[2], rgba[3]};
    if (Filters()) movie_->FilterColor(c);
    // The list keeps colours as blue, green, red, alpha bytes.
    current_->SetVertexColour(uint32_t(c[3]) << 24 | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2]);
}

void CMovieDrawBridge::Write(const flash::DrawVertex& v) {
    current_->AddTexturedVertex(v.x, v.y, depth_, FloatToHalfFast(v.u), FloatToHalfFast(v.v));
}

void CMovieDrawBridge::AddVertex(const flash::DrawVertex& vertex) {
    flash::DrawVertex v = vertex;
    // The filter runs before a corner is stored, so each is transformed once although two of a
    // quad's four are written twice.
    if (Filters()) {
        float xyuv[4] = {v.x, v.y, v.u, v.v};
        movie_->TransformVertex(xyuv);
        v = flash::DrawVertex{xyuv[0], xyuv[1], xyuv[2], xyuv[3]};
    }
    if (!quads_) {
        Write(v);
        return;
    }
    // Every four vertices make two triangles: the first three, then the third again with the fourth and
    // the first.
    quad_[quadCount_++] = v;
    if (quadCount_ < 4) return;
    quadCount_ = 0;
    for (int i : {0, 1, 2, 2, 3, 0})
        Write(quad_[i]);
}

void CMovieDrawBridge::Flush() {
    current_->End();
    // An unfinished quad is dropped: one to three waiting corners write nothing.
    quadCount_ = 0;
}

// The rectangle is x, y, width, height, and the colour has red in its lowest byte: 0x80FF0000 is
// blue 0xFF with alpha 0x80. The colour passes the movie's filter in SetColor, but the corners go
// straight to Write, untransformed. The white texture stays set, so textured drawing that follows
// must set its own.
void CMovieDrawBridge::DrawRect(uint32_t colour, const float rect[4]) {
    if (CurrentTexture() != WhiteTexture()) SetTexture(WhiteTexture());
    Open(kPrimitiveTriangleStrip, false);
    uint8_t rgba[4];
    for (int i = 0; i < 4; ++i)
        rgba[i] = uint8_t(colour >> (8 * i));
    SetColor(rgba);
    const float x0 = rect[0], y0 = rect[1], x1 = rect[0] + rect[2], y1 = rect[1] + rect[3];
    for (const flash::DrawVertex& v : {flash::DrawVertex{x0, y0, 0, 0}, flash::DrawVertex{x1, y0, 1, 0},
                                       flash::DrawVertex{x0, y1, 0, 1}, flash::DrawVertex{x1, y1, 1, 1}})
        Write(v);
    Flush();
}

// The open primitive is ended on the old list before the switch. The chosen list starts on the
// white texture, so a texture set earlier does not carry over, even on a return to the primary.
void CMovieDrawBridge::UseSecondaryList(bool secondary) {
    current_->End();
    current_ = secondary ? &secondary_ : &primary_;
    ResetList(*current_);
}

namespace {
CMovieDrawBridge::FrontEndSoundPlayer s_soundPlayer = nullptr;
}  // namespace

void CMovieDrawBridge::SetFrontEndSoundPlayer(FrontEndSoundPlayer player) {
    s_soundPlayer = player;
}

void CMovieDrawBridge::PlayFrontEndSound(uintptr_t sound, const char* name) {
    if (s_soundPlayer) {
        s_soundPlayer(sound, name);
        return;
    }
    if (log_)
        log_->Message("Movie sound %#llx%s%s\n", static_cast<unsigned long long>(sound), name ? " " : "",
                      name ? name : "");
}
