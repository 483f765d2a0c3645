#include "game/creatures/fissure/fissure_trail.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

void CFissureTrailPiece::ResetTrail() {
    fill = 0.0f;
    state = kOpening;
    direction = 2;
    closing = 0;
    hidden = 0;
    folded = 0;
}

void CFissureTrailPiece::StartOpening(int32_t dir) {
    direction = dir == 1 ? 1 : 2;
    closing = 0;
    if (state == kFull || state == kIdle) state = kOpening;
}

float CFissureTrailPiece::Extend(float advance) {
    // Up to half fill a piece grows in length (fill 0.5 is its whole length); beyond it only opens wider.
    const float len = Length();
    if (len <= 1e-6f || advance <= 0.0f || fill >= 0.5f) return 0.0f;
    const float before = fill;
    SetFill(std::min(fill + advance / (2.0f * len), 0.5f));
    return (fill - before) * 2.0f * len;
}

float CFissureTrailPiece::Retract(float df) {
    if (df <= 0.0f) return 0.0f;
    const float before = fill;
    SetFill(fill - df);
    return before - fill;
}

void CFissureTrailPiece::SetFill(float f) {
    fill = std::clamp(f, 0.0f, 1.0f);
    UpdateStateFromFill();
}

void CFissureTrailPiece::UpdateStateFromFill() {
    if (state != kOpening && state != kClosingState) return;
    if (fill >= 1.0f) state = kFull;
    if (fill <= 0.0f) state = kClosed;
}

Mat44 CFissureTrailPiece::GetBoneMatrix(int32_t bone) const {
    const float len = Length();
    const float open = OpenLength();
    // Direction 2 opens from the first end; direction 1 keeps the last end and the open part ends there.
    const float from = direction == 1 ? len - open : 0.0f;
    const float t = float(std::clamp(bone, 0, kBoneCount - 1)) / float(kBoneCount - 1);
    const float at = from + t * open;
    Mat44 m = frame;
    m.r[3] = {frame.r[3].x + frame.r[2].x * at, frame.r[3].y + frame.r[2].y * at,
              frame.r[3].z + frame.r[2].z * at, 1};
    return m;
}

void CFissureTrailPool::Build(int32_t material, int32_t count) {
    materialType = material;
    trails.assign(size_t(std::max(count, 0)), CFissureTrailPiece{});
    for (size_t i = 0; i < trails.size(); ++i) {
        trails[i].meshType = int32_t(i % 2);
        trails[i].meshAngle = int32_t((i / 2) % 7);
    }
}

int32_t CFissureTrailPool::CountIdleTrails() const {
    int32_t n = 0;
    for (const CFissureTrailPiece& t : trails)
        if (t.state == CFissureTrailPiece::kIdle) ++n;
    return n;
}

CFissureTrailPiece* CFissureTrailPool::AcquireTrail(int32_t meshType, int32_t meshAngle, float scale) {
    CFissureTrailPiece* best = nullptr;
    int32_t bestScore = 0;
    for (CFissureTrailPiece& t : trails) {
        if (t.state != CFissureTrailPiece::kIdle) continue;
        const int32_t score = std::abs(t.meshAngle - meshAngle) + 7 * std::abs(t.meshType - meshType);
        if (!best || score < bestScore) {
            best = &t;
            bestScore = score;
        }
    }
    if (!best) return nullptr;
    best->ResetTrail();
    best->scale = scale;
    return best;
}

bool CFissureTrailPool::Owns(const CFissureTrailPiece* trail) const {
    return trail && !trails.empty() && trail >= trails.data() && trail < trails.data() + trails.size();
}

void CFissureTrailPool::ReleaseTrail(CFissureTrailPiece* trail) {
    if (!Owns(trail)) return;
    trail->state = CFissureTrailPiece::kIdle;
    trail->fill = 0.0f;
    trail->closing = 0;
    trail->folded = 0;
}
