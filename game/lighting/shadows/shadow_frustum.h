// The pieces that fit a shadow slot's matrices: boxes in the Direct3D clip cube, the clip cube's corner and
// face tables, the frame's shared caster list, the light's view and the spot and directional frames, and the
// crop that shrinks a projection to the casters. Row vectors: a point is v x M; A then B is A x B.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

class CLightShadowSettings;

struct Box {
    Vec4 min, max;
};
extern const Box g_EmptyBox;  // grows from any point; never valid
extern const Box g_ClipBox;   // (-1, -1, 0) to (1, 1, 1)

// Each extent above 0.0001 and both w exactly 1.
bool BoxIsValid(const Box& box);
// a becomes the intersection when both are valid (true); otherwise a is unchanged (false).
bool BoxIntersect(Box& a, const Box& b);
void BoxAddPoint(Box& box, const Vec4& point);
// out grows to hold the eight corners of box through M, each divided by its w.
void BoxTransform(const Box& box, const Mat44& m, Box& out);
void BoxTransformInPlace(Box& box, const Mat44& m);
// The corners in the order of the clip-cube table, through M (divided by w) when given.
void BoxCorners(const Box& box, const Mat44* m, Vec4 out[8]);
// The matrix that maps a valid box onto g_ClipBox; false for an invalid box.
bool BoxCropMatrix(const Box& box, Mat44& out);

extern const Vec4 kClipCubeCorners[8];
extern const uint8_t kClipCubeFaces[6][4];

// The boxes that can cast into the light's view, in the slot's clip space after Rebuild; beyond the
// capacity only the accumulated box grows.
struct ShadowCasterList {
    static constexpr uint32_t kCapacity = 256;
    Box accumulated = g_EmptyBox;
    uint32_t capacity = kCapacity;
    uint32_t count = 0;
    Box* boxes = nullptr;

    void Clear();
    void Append(const Box& box);
    // The world box clipped to the settings' bounds and taken to light space; false when nothing is left.
    bool AddClippedBox(const Box& worldBox, CLightShadowSettings& settings);
    bool AddWorldBox(const Box& worldBox, CLightShadowSettings& settings);
    // Every box through M; the valid ones make the new accumulated box.
    void Rebuild(const Mat44& m);
};
extern ShadowCasterList g_ShadowCasterList;

// The light's view from the eye along the axis d (both in world space) for the camera view V: camera space
// to light space. Far from the camera's view axis its x axis is d x z; near it, the camera's x axis made
// perpendicular to d; blended between cosines 0.5 and 0.85.
Mat44 ShadowLightView(const Vec4& eye, const Vec4& axis, const Mat44& cameraView);
// The right-handed perspective of a spot: aspect 1, full angle, near and far.
Mat44 ShadowSpotProjection(float fullAngle, float nearPlane, float farPlane);

// The light-frame stage: the slot's view and first projection for a spot or a directional light; false
// for any other light, or without a slot or render light.
bool BuildShadowLightFrame(CLightShadowSettings& settings, const Mat44& cameraView);
// The crop stage: the projection shrunk to the caster list's accumulated box within the clip cube.
bool CropShadowProjection(CLightShadowSettings& settings);
