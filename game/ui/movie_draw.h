// The movie drawing bridge: what the movie player draws (flash::Host) written into a movie's two debug
// display lists, as textured vertices in the units of the viewport the movie is drawn in, each primitive a
// little nearer than the last. A controller may filter the colours and vertices. Main thread only.
#pragma once

#include <cstdint>

#include "engine/flash/drawing/draw.h"
#include "game/core/debug/debug_display_list.h"

class oxLogChannel;

// What the movie being drawn makes of its drawing (the Flash manager's movies hand it to their
// controllers).
class IMovieDrawHooks {
  public:
    virtual ~IMovieDrawHooks() = default;
    virtual void OnBeginDrawClip(const char* name, int32_t level) = 0;
    virtual void OnEndDrawClip(const char* name, int32_t level) = 0;
    virtual uintptr_t MapTexture(uintptr_t texture) = 0;
    virtual bool AdjustTextRect(float* top, float* bottom, float lineHeight) = 0;
    virtual void OnTextLaidOut(int32_t lines) = 0;
    // Whether the colours and vertices written go through the two filters below.
    virtual bool FiltersDrawing() const = 0;
    virtual void FilterColor(uint8_t rgba[4]) = 0;
    virtual void TransformVertex(float vertex[4]) = 0;
};

// The size and look of a movie resource, as GetBitmapInfo reports it.
struct MovieBitmapInfo {
    uintptr_t texture = 0;
    float aspect = 0.0f;  // width / height
    uint32_t width = 0;
    uint32_t height = 0;
};

class CMovieDrawBridge final : public flash::Host {
  public:
    static constexpr float kDepthStep = 0.001f;

    // flagWord decides when the lists may be edited (as for every debug list); it must outlive the bridge.
    CMovieDrawBridge(IDisplayListManager& manager, uint32_t* flagWord);

    // The viewport the movie is drawn in (x, y, width, height), copied at each BeginMovieDraw.
    void SetViewport(float x, float y, float width, float height);
    // The material every primitive draws with: solid colours too, on the white texture.
    void SetMaterial(oxGfxMaterial* material) { material_ = material; }
    // The hooks of the movie being drawn (null: none): they hear of every clip, map the bitmaps'
    // textures, may move the edit fields' rectangles and, while they filter, change the colours and
    // vertices written.
    void SetMovie(IMovieDrawHooks* movie) { movie_ = movie; }
    IMovieDrawHooks* Movie() const { return movie_; }
    // Where front-end sounds are reported when no player is installed (null: nowhere).
    void SetLog(oxLogChannel* log) { log_ = log; }
    // What plays the movies' front-end sounds: a sound character's data, or a sound by name (the Flash
    // manager's voices); null reports them to the log.
    using FrontEndSoundPlayer = void (*)(uintptr_t sound, const char* name);
    static void SetFrontEndSoundPlayer(FrontEndSoundPlayer player);
    // A movie resource of that name, found by the installed finder (the Flash manager's registered lists):
    // a texture gives itself, its width / height ratio and its size. False for anything else.
    static bool GetBitmapInfo(const char* name, MovieBitmapInfo* out);
    using ResourceFinder = void* (*)(const char* name);
    static void SetResourceFinder(ResourceFinder finder);
    // The same for the "bitmap:" word of an edit field's markup: drawn at the letter size, on the baseline.
    bool GetBitmapInfo(const char* name, flash::BitmapInfo* out) override;

    void OnBeginDrawClip(const char* name, int32_t level) override;
    void OnEndDrawClip(const char* name, int32_t level) override;
    uintptr_t MapTexture(uintptr_t texture) override;
    bool AdjustTextRect(float* top, float* bottom, int32_t lineHeight) override;
    void OnTextLaidOut(int32_t lines) override;
    // The debug drawing's blend texture, read anew at each use (g_DebugBlendTexture).
    uintptr_t WhiteTexture() override;
    uintptr_t CurrentTexture() override { return current_->texture; }
    void SetTexture(uintptr_t texture) override;
    void BeginMovieDraw() override;
    void BeginPrimitive(uint32_t kind) override;
    void BeginDirect(uint32_t kind, bool quads) override;
    void SetColor(const uint8_t rgba[4]) override;
    void AddVertex(const flash::DrawVertex& vertex) override;
    void Flush() override;
    void DrawRect(uint32_t colour, const float rect[4]) override;
    void UseSecondaryList(bool secondary) override;
    void PlayFrontEndSound(uintptr_t sound, const char* name) override;

    CDebugDisplayList& Primary() { return primary_; }
    CDebugDisplayList& Secondary() { return secondary_; }
    float Depth() const { return depth_; }
    uint32_t PrimitiveCounter() const { return primitives_; }

  private:
    void Open(uint32_t kind, bool quads);
    void Write(const flash::DrawVertex& vertex);
    void ResetList(CDebugDisplayList& list);
    bool Filters() const { return movie_ && movie_->FiltersDrawing(); }

    CDebugDisplayList primary_;
    CDebugDisplayList secondary_;
    CDebugDisplayList* current_ = &primary_;
    IMovieDrawHooks* movie_ = nullptr;
    oxLogChannel* log_ = nullptr;
    oxGfxMaterial* material_ = nullptr;
    float viewport_[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    float drawViewport_[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    float depth_ = 0.0f;
    uint32_t primitives_ = 0;
    intptr_t lastTexture_ = -1;
    bool quads_ = false;
    flash::DrawVertex quad_[4];
    int quadCount_ = 0;
};
