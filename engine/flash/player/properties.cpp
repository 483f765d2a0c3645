// Clip properties as actions and the game read and write them: positions and sizes in pixels (twips ·
// 0.05), percentages 0..100, flags as "1"/"0". A write marks what the script set, so that the timeline's
// later placements keep it; the root clip ignores writes.
#include <cmath>
#include <cstring>

#include "engine/flash/actions/variables.h"
#include "engine/flash/format/movie_format.h"
#include "engine/flash/format/tags.h"
#include "engine/flash/player/clips.h"
#include "engine/flash/player/player.h"

namespace flash {

namespace {

// One pixel is 20 twips, so 200 twips read as 10 pixels; SetFloatProperty multiplies by 20 to go
// back.
constexpr float kTwipsToPixels = 0.05f;
constexpr float kDegreesToRadians = 0.0174533f;

}  // namespace

// Boxes are stored as xmin, xmax, ymin, ymax. Only xmin > xmax marks a box as empty, so callers
// start from 0, -1 and the first point replaces that marker instead of being merged with it. A box
// of one point has xmin equal to xmax and counts as filled.
void GrowBounds(float box[4], float x, float y) {
    if (box[0] > box[1]) {
        box[0] = box[1] = x;
        box[2] = box[3] = y;
        return;
    }
    box[0] = std::fmin(box[0], x);
    box[1] = std::fmax(box[1], x);
    box[2] = std::fmin(box[2], y);
    box[3] = std::fmax(box[3], y);
}

namespace {

// Takes x and y by value, so the outputs may be the caller's own x and y, as the origin walk in
// GetFloatProperty relies on.
void Apply(const Matrix& m, float x, float y, float* ox, float* oy) {
    *ox = m.sx * x + m.r1 * y + m.tx;
    *oy = m.r0 * x + m.sy * y + m.ty;
}

bool Empty(const float box[4]) {
    return box[0] > box[1];
}

// The four corners of a stored rectangle (xmin, xmax, ymin, ymax) under the matrix.
void GrowRect(float box[4], const uint8_t* rect, const Matrix& m) {
    const float xs[2] = {LoadF32(rect), LoadF32(rect + 4)};
    const float ys[2] = {LoadF32(rect + 8), LoadF32(rect + 12)};
    // All four corners are needed: under a rotation or skew any of them can become an extreme of
    // the upright box.
    for (float x : xs)
        for (float y : ys) {
            float px, py;
            Apply(m, x, y, &px, &py);
            GrowBounds(box, px, py);
        }
}

// Measures a clip straight from its display list, with m carrying the clip's accumulated
// transform, for when no cached box exists. Unlike CacheBounds it builds each transform from the
// local matrices instead of reading the stored world ones, and it counts hidden clips too. Buttons
// add nothing in either walk.
void Accumulate(const Player& player, const Sprite& clip, const Matrix& m, float box[4], int level) {
    if (level > kMaxClipNesting) return;
    for (const DisplayEntry* e = clip.displayList.first; e; e = e->next) {
        if (e->instance) {
            if (e->instance->IsButton()) continue;
            const auto* child = static_cast<const Sprite*>(e->instance);
            Matrix cm = child->local.matrix;
            ConcatMatrix(cm, m);
            Accumulate(player, *child, cm, box, level + 1);
            continue;
        }
        if (!e->character) continue;
        const uint32_t type = e->character->tag->GetType();
        if (type != kTypeShape && type != kTypeText && type != kTypeEdit && type != kTypeMorph) continue;
        Matrix em = e->local.matrix;
        ConcatMatrix(em, m);
        if (type == kTypeMorph)
            TagMorph::AccumulateBounds(player, *e->character, em, e->ratio, box);
        else
            GrowRect(box, player.Record(*e->character) + 12, em);
    }
}

// The per-draw boxes: each visible clip gathers its plain characters under their world transforms, then
// merges into its parent.
void CacheBounds(const Player& player, Sprite& clip, int level) {
    // The box is emptied before the children run, because each child merges itself into this box
    // at the end of its own call.
    clip.bounds[0] = 0.0f;
    clip.bounds[1] = -1.0f;
    clip.bounds[2] = 0.0f;
    clip.bounds[3] = -1.0f;
    for (const DisplayEntry* e = clip.displayList.first; e; e = e->next) {
        if (e->instance) {
            if (e->instance->IsButton()) continue;
            auto* child = static_cast<Sprite*>(e->instance);
            // A hidden child is not entered, so neither it nor anything below it widens this box.
            if ((child->flags & kClipVisible) && level < kMaxClipNesting)
                CacheBounds(player, *child, level + 1);
            continue;
        }
        if (!e->character) continue;
        const uint32_t type = e->character->tag->GetType();
        if (type == kTypeShape || type == kTypeText || type == kTypeEdit)
            GrowRect(clip.bounds, player.Record(*e->character) + 12, e->world.matrix);
        else if (type == kTypeMorph)
            TagMorph::AccumulateBounds(player, *e->character, e->world.matrix, e->ratio, clip.bounds);
    }
    // A clip with nothing to measure becomes a single point at its world origin. That point still
    // counts as filled, so it is merged into the parent's box like any other.
    if (Empty(clip.bounds)) {
        clip.bounds[0] = clip.bounds[1] = clip.world.matrix.tx;
        clip.bounds[2] = clip.bounds[3] = clip.world.matrix.ty;
    }
    if (!clip.parent) return;
    float* into = clip.parent->bounds;
    if (Empty(into)) {
        std::memcpy(into, clip.bounds, sizeof clip.bounds);
        return;
    }
    // Two opposite corners are enough here, since both boxes are already upright in the same
    // space.
    GrowBounds(into, clip.bounds[0], clip.bounds[2]);
    GrowBounds(into, clip.bounds[1], clip.bounds[3]);
}

}  // namespace

void Player::ComputeClipBounds() {
    if (root.flags & kClipVisible) CacheBounds(*this, root, 0);
}

// Prefers the box cached by the last bounds pass and measures the clip only when that box is
// empty.
void Sprite::GetBounds(const Player& player, float box[4]) {
    if (!Empty(bounds)) {
        std::memcpy(box, bounds, sizeof bounds);
        return;
    }
    Matrix m;
    // Climbs from the clip towards the root, adding each ancestor's matrix; the loop ends at the
    // clip without a parent, so the root's own matrix is left out.
    for (const Sprite* c = this; c && c->parent; c = c->parent)
        ConcatMatrix(m, c->local.matrix);
    box[0] = 0.0f;
    box[1] = -1.0f;
    box[2] = 0.0f;
    box[3] = -1.0f;
    Accumulate(player, *this, m, box, Level());
    if (Empty(box)) {
        box[0] = box[1] = m.tx;
        box[2] = box[3] = m.ty;
    }
}

void Sprite::GetScreenRect(const Player& player, float* x, float* y, float* width, float* height) {
    float box[4];
    GetBounds(player, box);
    *x = box[0] * player.scaleX + player.offsetX;
    *y = box[2] * player.scaleY + player.offsetY;
    *width = (box[1] - box[0]) * player.scaleX;
    *height = (box[3] - box[2]) * player.scaleY;
}

float Sprite::GetFloatProperty(const Player& player, int32_t index) {
    const Matrix& m = local.matrix;
    switch (index) {
        case 0:
            return m.tx * kTwipsToPixels;
        case 1:
            return m.ty * kTwipsToPixels;
        case 2:
            // The length of the matrix's x axis, so rotation does not change it: sx 0.6 and r0 0.8
            // give 100. The result is never negative, even for a mirrored clip.
            return std::sqrt(m.sx * m.sx + m.r0 * m.r0) * 100.0f;
        case 3:
            return std::sqrt(m.sy * m.sy + m.r1 * m.r1) * 100.0f;
        case 4:
            // With currentFrame at 5, a playing clip reports 4 and one in another state reports 5.
            return static_cast<float>(playState == kPlaying ? currentFrame - 1 : currentFrame);
        case 5:
        case 12:
            return static_cast<float>(frameCount);
        case 6:
            // A multiplier of 256 is full opacity, so 128 reads as 50.
            return static_cast<float>(local.color.mul[3]) * 100.0f / 256.0f;
        case 7:
            return (flags & kClipVisible) ? 1.0f : 0.0f;
        case 8:
        case 9: {
            float box[4];
            GetBounds(player, box);
            return (index == 8 ? box[1] - box[0] : box[3] - box[2]) * kTwipsToPixels;
        }
        case 10:
            return GetRotation(m);
        case 16:
            return (flags & kClipHighQuality) ? 1.0f : 0.0f;
        case 17:
            return (flags & kClipFocusRect) ? 1.0f : 0.0f;
        case 50:
        case 51: {
            // The origin through the clip's and its ancestors' own matrices (not the root's).
            float x = 0.0f, y = 0.0f;
            for (const Sprite* c = this; c && c->parent; c = c->parent)
                Apply(c->local.matrix, x, y, &x, &y);
            return index == 50 ? x * player.scaleX + player.offsetX : y * player.scaleY + player.offsetY;
        }
        case 54:
        case 55:
        case 56: {
            // White through the clip's own colour transform.
            uint8_t colour[4] = {255, 255, 255, 255};
            ApplyColorTransform(local.color, colour);
            // The index picks the channel, 54 being the first. The division is by 256, so a
            // channel of 255 reads as about 99.6.
            return static_cast<float>(colour[index - 54]) * 100.0f / 256.0f;
        }
        default:
            return 0.0f;
    }
}

int32_t Sprite::GetIntProperty(const Player& player, int32_t index) {
    const float value = GetFloatProperty(player, index);
    // Converting an out-of-range float to an integer is undefined, so the range is tested first.
    // The test is written so that NaN fails it as well: large positive values give INT32_MAX, NaN
    // and large negative ones give 0.
    if (!(value > -2147483520.0f && value < 2147483520.0f)) return value > 0.0f ? INT32_MAX : 0;
    return static_cast<int32_t>(value);
}

void Sprite::GetStringProperty(const Player& player, int32_t index, char* text, size_t size) {
    if (!text || size == 0) return;
    text[0] = 0;
    switch (index) {
        case 7:
        case 16:
        case 17:
            std::strncpy(text, GetFloatProperty(player, index) != 0.0f ? "1" : "0", size);
            break;
        // These indices read as empty text, not as the "0" that unknown indices get from the
        // default case.
        case 11:
        case 14:
        case 15:
            break;
        case 13:
            if (parent)
                if (const DisplayEntry* e = parent->displayList.AtDepth(depth); e && e->instance == this) {
                    std::strncpy(text, e->name, size - 1);
                    text[size - 1] = 0;
                }
            break;
        default:
            FormatMovieNumber(GetFloatProperty(player, index), text, size);
            break;
    }
}

void Sprite::SetFloatProperty(int32_t index, float value) {
    // Infinities and NaN are refused here, before they can enter the matrix and spread to
    // everything placed under the clip.
    if (!parent || !std::isfinite(value)) return;
    Matrix& m = local.matrix;
    switch (index) {
        case 0:
            m.tx = value * 20.0f;
            local.flags |= Transform::kMatrixSet;
            flags |= kClipScriptX;
            break;
        case 1:
            m.ty = value * 20.0f;
            local.flags |= Transform::kMatrixSet;
            flags |= kClipScriptY;
            break;
        case 2:
        case 3: {
            // The angle is read before either axis is rewritten, so the new scale keeps the
            // present rotation. At 90 degrees, an x scale of 50 gives sx about 0 and r0 0.5; the
            // other axis is untouched.
            const float a = GetRotation(m) * kDegreesToRadians;
            if (index == 2) {
                m.sx = std::cos(a) * value * 0.01f;
                m.r0 = std::sin(a) * value * 0.01f;
                flags |= kClipScriptXScale;
            } else {
                m.sy = std::cos(a) * value * 0.01f;
                m.r1 = -std::sin(a) * value * 0.01f;
                flags |= kClipScriptYScale;
            }
            local.flags |= Transform::kMatrixSet;
            break;
        }
        case 6: {
            // 50 becomes 128. The clamp keeps the value within int16_t, since the cast below is
            // undefined outside that range.
            const float alpha = std::fmax(std::fmin(value * 256.0f * 0.01f, 32767.0f), -32768.0f);
            local.color.mul[3] = static_cast<int16_t>(alpha);
            local.flags |= Transform::kColorSet;
            flags |= kClipScriptAlpha;
            break;
        }
        case 10:
            SetRotation(m, value);
            local.flags |= Transform::kMatrixSet;
            flags |= kClipScriptRotation;
            break;
        default:
            // Indices not handled above leave at once, with no flag set and no transform
            // recomputed.
            return;
    }
    UpdateWorldTransform();
    // The display entry holds its own copy of the world transform, which must follow the clip's.
    // The instance check keeps the copy out of an entry that now holds something else at this
    // depth.
    if (DisplayEntry* e = parent->displayList.AtDepth(depth); e && e->instance == this) e->world = world;
}

void Sprite::SetBoolProperty(int32_t index, bool value) {
    if (!parent) return;
    // A bit still 0 after the tests means the index is not a flag property, and nothing changes.
    uint32_t bit = 0;
    if (index == 7) bit = kClipVisible;
    if (index == 16) bit = kClipHighQuality;
    if (index == 17) bit = kClipFocusRect;
    if (!bit) return;
    if (value)
        flags |= bit;
    else
        flags &= ~bit;
}

}  // namespace flash
