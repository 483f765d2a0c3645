/*
 * Computes how a source sounds from its place relative to the listener. RelativePosition brings
 * the source into the listener's axes, and SpatialGain and DopplerFactor turn that vector into
 * factors that UpdateSetup multiplies into the mixing setup. For panning, ClearMatrix empties a
 * router's matrix and AddDirection then raises its entries, so a new set of directions needs the
 * clear first.
 */
#include "engine/audio/spatial.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

float Dot3(const oxAudioVector& a, const oxAudioVector& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

oxAudioVector Sub(const oxAudioVector& a, const oxAudioVector& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}

// All four components over the length of the first three.
oxAudioVector Normalised(const oxAudioVector& v) {
    const float length = std::sqrt(Dot3(v, v));
    if (length == 0.0f) return {};
    return {v.x / length, v.y / length, v.z / length, v.w / length};
}

constexpr float kDegreesToRadians = 3.14159265358979f / 180.0f;

}  // namespace

// Reverses RelativePosition as long as the listener's axes are perpendicular and of unit length.
oxAudioVector ListenerToWorld(const oxAudioListener& l, const oxAudioVector& v) {
    return {l.position.x + l.right.x * v.x + l.up.x * v.y + l.front.x * v.z,
            l.position.y + l.right.y * v.x + l.up.y * v.y + l.front.y * v.z,
            l.position.z + l.right.z * v.x + l.up.z * v.y + l.front.z * v.z, 0.0f};
}

// Nothing is normalised here: front and up must be perpendicular unit vectors, or the distances
// measured along these axes are scaled. Front (0,0,1) with up (0,1,0) gives right (-1,0,0).
void SetListenerFrame(oxAudioListener& l, const oxAudioVector& f, const oxAudioVector& u) {
    l.front = f;
    l.up = u;
    l.right = {f.y * u.z - f.z * u.y, f.z * u.x - f.x * u.z, f.x * u.y - f.y * u.x, 0.0f};
}

oxAudioVector RelativePosition(const oxAudioSetupSpatial& s) {
    if (s.listenerRelative) return s.position;
    const oxAudioVector d = Sub(s.position, s.listener.position);
    return {Dot3(d, s.listener.right), Dot3(d, s.listener.up), Dot3(d, s.listener.front), 0.0f};
}

float SpatialGain(const oxAudioVector& r, const oxAudioSetupSpatial& s) {
    const float d = std::sqrt(Dot3(r, r));
    float distanceGain = 1.0f;
    float near = 1.0f;
    if (d <= s.minimumDistance) {
        // Inside the minimum distance the cone's effect fades out towards the source, down to none
        // at distance 0.
        near = s.minimumDistance > 0.0f ? d / s.minimumDistance : 1.0f;
    } else if (d >= s.maximumDistance) {
        distanceGain = s.gainAtMaximum;
    } else {
        // The cap keeps 1 - curve above zero. The law falls from 1 at the minimum to 0 at the
        // maximum and is then scaled to end at gainAtMaximum. With 10, 500 and curve 0, distance
        // 20 gives about 0.4996; curve 0.5 gives about 0.666.
        const float curve = std::min(s.distanceCurve, 0.999999f);
        const float a = (1.0f / (1.0f - curve) - 1.0f) * s.minimumDistance;
        const float span = s.maximumDistance - s.minimumDistance;
        const float g = (s.minimumDistance + a) / (a + d) -
                        ((s.minimumDistance + a) / (s.maximumDistance + a)) * (d - s.minimumDistance) / span;
        distanceGain = g * (1.0f - s.gainAtMaximum) + s.gainAtMaximum;
    }
    const oxAudioVector n = Normalised(r);
    // The vector n points from listener to source, so the minus sign gives the cosine between the
    // cone's axis and the way to the listener. Larger cosines are nearer the axis.
    const float c = -Dot3(s.coneDirection, n);
    const float inner = std::cos(s.innerConeAngle * 0.5f * kDegreesToRadians);
    float cone = 1.0f;
    if (inner > c) {
        const float outer = std::cos(s.outerConeAngle * 0.5f * kDegreesToRadians);
        // With cone angles 90 and 180 and outer gain 0.2, a cosine of 0.354 is halfway between the
        // edges and gives 0.6.
        cone = c > outer ? (c - outer) * (1.0f - s.outerConeGain) / (inner - outer) + s.outerConeGain
                         : s.outerConeGain;
    }
    return ((cone - 1.0f) * near + 1.0f) * distanceGain;
}

float DopplerFactor(const oxAudioVector& r, const oxAudioSetupSpatial& s) {
    if (Dot3(r, r) == 0.0f) return 1.0f;
    const oxAudioVector n = Normalised(r);
    const oxAudioVector v = Sub(s.velocity, s.listener.velocity);
    // The velocities are in world axes, so they are projected onto the listener's axes to match n.
    // A positive speed means moving apart and lowers the pitch.
    float speed =
        n.x * Dot3(v, s.listener.right) + n.y * Dot3(v, s.listener.up) + n.z * Dot3(v, s.listener.front);
    // At dopplerFactor 1 this limit keeps the divisor below above zero. A speed of 34 apart gives
    // about 0.91, the same speed together about 1.11.
    if (std::fabs(speed) > 339.0f) speed = std::copysign(339.0f, speed);
    const float factor = 1.0f / (s.dopplerFactor * speed * 0.0029411765f + 1.0f);
    return std::clamp(factor, 0.0f, 16.0f);
}

bool oxAudioSourceSpatial::UpdateSetup(oxAudioSetupSpatial& s) {
    const int32_t now = State();
    if (now == kStopped || now == kPaused) return false;
    relativePosition = RelativePosition(s);
    // The factors multiply what is there, so the setup must be a fresh copy of the game's, as
    // ApplySetup makes; a second pass over the same one would apply them twice.
    s.gain *= SpatialGain(relativePosition, s);
    s.pitch *= DopplerFactor(relativePosition, s);
    muted = s.gain < kAudioSilenceThreshold || s.pitch < kAudioPitchThreshold;
    return true;
}

// The matrix starts at zero, so the spatializer is silent until a direction is added.
oxAudioSpatializer::oxAudioSpatializer() : oxAudioChannelRouter(1, 5) {
    for (auto& row : map.m)
        std::fill(std::begin(row), std::end(row), 0.0f);
    SetName("Spatializer");
}

oxAudioCluster::oxAudioCluster() {
    SetName("Cluster");
    buffer.SetName("Cluster buffer");
    std::lock_guard<oxAudioMutexPC> guard(lock);
    AddChild(&buffer);
}

oxAudioCluster::~oxAudioCluster() {
    {
        // The buffer is a member and is destroyed right after this body, so it has to leave the
        // child list first, while both modules still exist.
        std::lock_guard<oxAudioMutexPC> guard(lock);
        RemoveChild(&buffer);
    }
    RemoveAllChildren(&buffer);
}

void ClearMatrix(oxAudioChannelRouter* router) {
    if (!router) return;
    std::lock_guard<oxAudioMutexPC> guard(router->lock);
    oxAudioChannelMap& map = router->map;
    for (int32_t o = 0; o < std::min(map.outputCount, 8); ++o)
        for (int32_t i = 0; i < std::min(map.inputCount, 8); ++i)
            map.m[o][i] = 0.0f;
}

void AddDirection(oxAudioChannelRouter* router, const oxAudioVector& v, float gain, float spread,
                  int32_t column) {
    if (!router || column < 0 || column >= 8) return;
    std::lock_guard<oxAudioMutexPC> guard(router->lock);
    oxAudioChannelMap& map = router->map;
    const int32_t outputs = std::min(map.outputCount, 8);
    // There is no direction to pan by, as when a source sits on the listener; the entry becomes 1
    // whatever the gain.
    if (Dot3(v, v) == 0.0f) {
        for (int32_t o = 0; o < outputs; ++o)
            map.m[o][column] = 1.0f;
        return;
    }
    const oxAudioVector n = Normalised(v);
    // Height weakens the panning: straight above or below, s is 0 and every speaker gets the full
    // gain. At ear level with spread 0.5, a dot product of 1, 0 or -1 gives 1, 0.5 or 0 times the
    // gain.
    const float s = (1.0f - std::fabs(n.y)) * spread;
    for (int32_t o = 0; o < outputs; ++o) {
        const float g = ((Dot3(g_oxAudio.speakerDirections[o], n) - 1.0f) * s + 1.0f) * gain;
        if (g > map.m[o][column]) map.m[o][column] = g;
    }
}
