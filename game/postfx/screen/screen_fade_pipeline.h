// The screen fade and full-screen movie pass ("SFRE"): the last pipeline of the 2-D scene, drawn over the
// 3-D scene and under the head-up display. Each frame it can cover the screen with a flat colour (fades to
// and from black or white), show the frame of the playing full-screen movie, and draw four coloured corner
// triangles with a material of the game's choosing.
//
// Game code writes the game-side fields on the main thread; HandOver (called by the frame submission while
// the render thread waits) copies them to the render side and clears the one-frame requests, so a fade or a
// movie frame lasts one frame per request while the corner block persists. Prepare and Render run on the
// render thread and read only the render side.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/render/pipelines/meta/pipeline.h"

class oxGfxPCDevice;
class oxGfxPCTexture;
class oxGfxResource;
struct oxGfxGenericDisplayList;

class CScreenFadePipeline final : public oxGfxPipeline {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("SFRE");
    static constexpr uint32_t kCornerVertexBytes = 28;
    static constexpr uint32_t kQuadVertexBytes = 20;

    // The corner block: colour (an ARGB word, bytes B, G, R, A in memory), scale, whether the corners show,
    // and the eight corner sizes a0..a7.
    struct CornerBlock {
        uint32_t colour = 0;
        float scale = 0.0f;
        uint8_t active = 0;
        float sizes[8] = {};
    };
    // A corner vertex: position (x, y, z 0.5, w 1), texture coordinate, colour.
    struct CornerVertex {
        float position[4];
        float uv[2];
        uint32_t colour;
    };
    // A quad vertex: position, colour.
    struct QuadVertex {
        float position[4];
        uint32_t colour;
    };

    // The corner colour (ARGB) and scale the block starts from.
    CScreenFadePipeline(uint32_t cornerColour, float cornerScale);
    ~CScreenFadePipeline() override;

    uint32_t HandleMessage(oxGfxMessage*) override { return 0; }
    bool RemovePrimitive(oxGfxPipelinePrimitive*) override { return true; }
    // Prepares when not yet prepared, then draws the frame's movie, fade and corners (steps below).
    uint32_t Render(oxGfxViewContext& context) override;
    const char* GetName() const override { return "Screen Fade and full screen movie"; }

    // Render thread. 0 when the quad's and the corners' shaders are ready, 1 to be asked again.
    uint32_t Prepare();
    // True when the render side has a fade request or a movie texture.
    bool IsActive() const { return renderFadeRequest != 0 || renderMovie != nullptr; }

    // ---- Game side (main thread).
    // A fade of this colour (ARGB) for the next frame.
    void RequestFade(uint32_t argb) {
        gameFadeColour = argb;
        gameFadeRequest = 1;
    }
    // The movie frame to show in the next frame (null: none).
    void ShowMovieFrame(oxGfxPCTexture* texture) { gameMovie = texture; }
    // Takes a reference to the new material and drops the one on the previous material; the render side
    // switches to it at the next hand-over (the old one may be in use until then).
    void SetCornerMaterial(oxGfxResource* material);
    // The frame hand-off, while the render thread waits: the game side to the render side, the one-frame
    // requests cleared.
    void HandOver();

    // Where the render pass draws (the library's device when null) and whether the movie manager has a
    // current movie (asked under that manager's lock; without it there is never a movie).
    void SetDevice(oxGfxPCDevice* device) { device_ = device; }
    bool (*hasCurrentMovie)() = nullptr;

    uint32_t gameFadeColour = 0, renderFadeColour = 0;
    uint32_t gameFadeRequest = 0, renderFadeRequest = 0;
    oxGfxPCTexture* gameMovie = nullptr;
    oxGfxPCTexture* renderMovie = nullptr;
    CornerBlock gameCorners, renderCorners;
    oxGfxResource* cornerMaterial = nullptr;  // the render side's, one reference held
    CornerVertex cornerVertices[12] = {};
    QuadVertex quadVertices[4] = {};

    // Render-thread counts, read after the render thread stopped or between frames.
    std::atomic<uint32_t> fadeFrames{0};    // frames that drew a fade (a clear or the blended quad)
    std::atomic<uint32_t> movieFrames{0};   // frames that drew the movie quad
    std::atomic<uint32_t> cornerFrames{0};  // frames that drew the corners

    // The corner vertices for a block (four triangles, in the order lower left, upper left, upper right,
    // lower right; each with the screen corner at (1, 0), the vertex moved along x at (0, 0) and the one
    // moved along y at (1, 1)).
    static void BuildCornerVertices(const CornerBlock& block, CornerVertex (&out)[12]);

  private:
    struct ShaderPair {
        oxGfxResource* vertex = nullptr;
        oxGfxResource* pixel = nullptr;
        bool Ready() const { return vertex && pixel; }
    };
    // The "ScreenQuadShader" pair for the options: false while the shader cannot be had yet.
    static bool BuildPair(ShaderPair& pair, uint64_t& spec, bool colorMap, bool uv, bool vertexColour);
    oxGfxPCDevice* Device() const;
    void DrawQuad(oxGfxPCDevice& device);
    void DrawCorners(oxGfxPCDevice& device);

    oxGfxPCDevice* device_ = nullptr;
    oxGfxResource* pendingCornerMaterial_ = nullptr;  // the game side's, taken over at the hand-over
    bool cornerMaterialChanged_ = false;
    uint8_t prepared_ = 0;
    oxGfxGenericDisplayList* quadLayout_ = nullptr;
    oxGfxGenericDisplayList* cornerLayout_ = nullptr;
    ShaderPair plainPair_, colourMapPair_, cornerPair_;
    uint64_t plainSpec_ = 0, colourMapSpec_ = 0, cornerSpec_ = 0;
};
