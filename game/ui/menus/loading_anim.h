// The loading screen's animation: a 64 x 64 pixel picture in the bottom-right corner of the screen, drawn
// without a movie while something loads (saving, loading), from the 16 frames of a texture laid out as
// 4 x 4 cells, at 20 frames a second. Whoever begins it owns it: the owner's nested begins are counted and
// only the owner's ends count. The quad draws with the material "LoadingAnimMat" (shader "VEXO_Gouraud",
// the texture "LoadingAnimTex" as its "ColorMap", blended without culling), made once at start-up. Also
// the check of animation data chunks ("ANM!", "DATA", "EOF!"). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

class CDebugDisplayList;
class oxGfxMaterial;
class oxGfxPCTexture;

// One corner of the quad: texture coordinates, then the position in screen units (0 to 1, y downwards).
struct LoadingAnimVertex {
    float u, v;
    float x, y;
};

class CLoadingAnim {
  public:
    static constexpr float kPixels = 64.0f;
    static constexpr float kCorner = 0.95f;
    static constexpr float kFramesPerSecond = 20.0f;
    static constexpr int32_t kFrames = 16;

    // The first begin starts the animation for its owner; every begin counts.
    void Begin(int32_t owner);
    // The owner's end takes one count back; the last one stops the animation. Another owner's is ignored.
    void End(int32_t owner);
    bool IsActive() const { return active_; }
    int32_t Owner() const { return owner_; }
    int32_t Nesting() const { return nesting_; }

    // One frame: the frame time advances the animation; the quad (a strip: top left, bottom left, top
    // right, bottom right) is worked out for a screen of that size in pixels (none without a size).
    void Update(float frameSeconds, uint32_t screenWidth, uint32_t screenHeight);
    int32_t Frame() const { return frame_; }
    const LoadingAnimVertex* Quad() const { return quad_; }

  private:
    bool active_ = false;
    int32_t owner_ = -1;
    int32_t nesting_ = 0;
    float elapsed_ = 0.0f;
    int32_t frame_ = 0;
    LoadingAnimVertex quad_[4] = {};
};

extern CLoadingAnim g_LoadingAnim;

// The material's packed state word: alpha blending (bit 19) from source alpha (4 in bits 4-7) over one
// minus source alpha (5 in bits 8-11), no culling (bits 0-1 clear); the other bits as a new material has
// them.
uint32_t LoadingAnimMaterialStates(uint32_t states);
// Finds or makes "LoadingAnimMat" with "LoadingAnimTex" (found, or a placeholder its record fills) bound
// to "ColorMap": false, with no material, when the render library cannot give them.
bool CreateLoadingAnimMaterial();
// Drops the material's reference; nothing is drawn after it.
void ReleaseLoadingAnimMaterial();
oxGfxMaterial* LoadingAnimMaterial();
// The texture the material holds under "ColorMap"; null without a material.
oxGfxPCTexture* LoadingAnimTexture();
// The quad of the animation's last update written into the list as one white triangle strip with the
// material (LoadingAnimMaterial() in the game), drawn with the texture given (0: the material's): nothing
// without a list or a material, or when the list takes no primitive now. True when the primitive was made.
bool DrawLoadingAnim(const CLoadingAnim& anim, CDebugDisplayList* list, oxGfxMaterial* material,
                     uintptr_t texture);

// Where the two chunks' payloads start in a checked buffer.
struct AnimationData {
    const uint8_t* header = nullptr;  // "ANM!": begins with its f32 version
    const uint8_t* data = nullptr;    // "DATA"
};

// Walks the chunks (a 4-byte tag, a little-endian u32 payload size, the payload) until "EOF!" or the end of
// the buffer. True only when "ANM!" (version exactly 1.5) and "DATA" were both found, no other tag came
// and every chunk lies inside the buffer.
bool CheckAnimationData(const void* buffer, size_t size, AnimationData* out);
