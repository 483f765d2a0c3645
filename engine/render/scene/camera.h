// Cameras of the render library and the camera manager's two camera sets.
#pragma once

#include <cstdint>

#include "engine/platform/mathlib.h"
#include "engine/render/core/alignedvector.h"
#include "engine/render/core/bitarray.h"

// A camera record: its view, world and projection matrices, planes, field of view and viewport, and what
// level-of-detail choice reads of it: the position and the cached tangent of half the field of view.
struct oxGfxCamera {
    Mat44 view = kMat44Identity;   // world to view
    Mat44 world = kMat44Identity;  // the rigid inverse of view
    Mat44 projection = kMat44Identity;
    float nearPlane = 0.01f;
    float farPlane = 1000.0f;
    float aspect = 4.0f / 3.0f;
    float fieldOfView = 3.14159265358979f / 3.0f;  // vertical, radians
    float viewportWidth = 640.0f;
    float viewportHeight = 480.0f;
    float orthoHeight = 0.0f;
    float orthoWidth = 0.0f;
    // 0 and 1 orthographic, 2 and 3 perspective (left- and right-handed); 4 and 5 keep the matrix as set.
    uint32_t projectionType = 3;
    uint16_t changed = 1;  // the projection is recomputed at the next use
    uint16_t secondFlag = 1;
    uint32_t extraWords[2] = {};
    Vec4 position = {0, 0, 0, 1};
    bool fieldOfViewChanged = true;  // tanHalfFov and its square are recomputed at the next use
    float tanHalfFov = 0.0f;
    float tanHalfFovSquared = 0.0f;

    // tan(field of view / 2) squared, recomputed first when the field of view changed.
    float LodFactor();

    // Back to the defaults: identity view, type 3, projection to be recomputed.
    void Init() { *this = oxGfxCamera(); }
    void CopyFrom(const oxGfxCamera& source) { *this = source; }
    // Rebuilds the projection matrix from the type and parameters (types 4 and 5 keep it) and clears the
    // dirty flag; other types change nothing.
    void UpdateProjection();
    // p x view x projection with x, y, z divided by w and w set to 1. True.
    bool ProjectPoint(const Vec4& p, Vec4& out) const;
};

// A right-handed look-at view from eye towards target; the inverse view follows. The projection is left
// as it is.
void BuildLookAtMatrix(oxGfxCamera& camera, const Vec4& eye, const Vec4& target, const Vec4& up);

class oxGfxCameraManager {
  public:
    static constexpr uint32_t kSetSize = 8;

    // Both sets resized to exactly 8 cameras; the first bit set to n bits of 1, the second to n of 0. 0.
    uint32_t InitCameraSets(uint32_t n);
    // The first set becomes an element-by-element copy of source.
    void CopyCameraSet(const oxGfxAlignedVector<oxGfxCamera>& source);
    // Exactly 8 cameras: a longer set is cut, a shorter one gets default cameras.
    static bool ResizeCameraSet(oxGfxAlignedVector<oxGfxCamera>& set);

    // The camera at the current index, or null when the index is negative or names no camera.
    oxGfxCamera* CurrentCamera();

    oxGfxAlignedVector<oxGfxCamera> sets[2];
    oxGfxBitArray bits[2];
    int32_t currentIndex = -1;  // set when the video system starts
};

// The library's camera manager; null while there is none.
extern oxGfxCameraManager* g_GfxCameraManager;
