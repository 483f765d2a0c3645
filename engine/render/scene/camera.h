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
    uint32_t projectionType = 3;  // right-handed perspective
    uint16_t changed = 1;         // the projection is recomputed at the next use
    Vec4 position = {0, 0, 0, 1};
    bool fieldOfViewChanged = true;  // tanHalfFov and its square are recomputed at the next use
    float tanHalfFov = 0.0f;
    float tanHalfFovSquared = 0.0f;

    // tan(field of view / 2) squared, recomputed first when the field of view changed.
    float LodFactor();
};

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
