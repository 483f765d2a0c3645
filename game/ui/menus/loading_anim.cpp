#include "game/ui/menus/loading_anim.h"

#include <cstring>

CLoadingAnim g_LoadingAnim;

void CLoadingAnim::Begin(int32_t owner) {
    if (nesting_ == 0) {
        elapsed_ = 0.0f;
        active_ = true;
        owner_ = owner;
    }
    ++nesting_;
}

void CLoadingAnim::End(int32_t owner) {
    if (nesting_ < 1 || owner != owner_) return;
    --nesting_;
    if (active_ && nesting_ == 0) active_ = false;
}

void CLoadingAnim::Update(float frameSeconds, uint32_t screenWidth, uint32_t screenHeight) {
    elapsed_ += frameSeconds;
    frame_ = static_cast<int32_t>(elapsed_ * kFramesPerSecond);
    if (frame_ >= kFrames || frame_ < 0) {
        frame_ = 0;
        elapsed_ = 0.0f;
    }
    if (screenWidth == 0 || screenHeight == 0) return;
    const float w = kPixels / float(screenWidth), h = kPixels / float(screenHeight);
    const float left = kCorner - w, top = kCorner - h;
    const float u = 0.25f * float(frame_ % 4), v = 0.25f * float(frame_ / 4);
    quad_[0] = {u, v, left, top};
    quad_[1] = {u, v + 0.25f, left, kCorner};
    quad_[2] = {u + 0.25f, v, kCorner, top};
    quad_[3] = {u + 0.25f, v + 0.25f, kCorner, kCorner};
}

bool CheckAnimationData(const void* buffer, size_t size, AnimationData* out) {
    AnimationData found;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    size_t at = 0;
    bool versionGood = false;
    while (bytes && size - at >= 8) {
        const uint8_t* tag = bytes + at;
        const uint32_t length =
            uint32_t(tag[4]) | uint32_t(tag[5]) << 8 | uint32_t(tag[6]) << 16 | uint32_t(tag[7]) << 24;
        if (std::memcmp(tag, "EOF!", 4) == 0) break;
        // A chunk running past the buffer is refused before anything of it is read.
        if (length > size - at - 8) return false;
        const uint8_t* payload = tag + 8;
        if (std::memcmp(tag, "ANM!", 4) == 0) {
            if (length < 4) return false;
            float version;
            std::memcpy(&version, payload, sizeof version);
            versionGood = version == 1.5f;
            found.header = payload;
        } else if (std::memcmp(tag, "DATA", 4) == 0) {
            found.data = payload;
        } else {
            return false;
        }
        at += 8 + size_t(length);
    }
    if (!found.header || !found.data || !versionGood) return false;
    if (out) *out = found;
    return true;
}
