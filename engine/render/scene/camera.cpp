#include "engine/render/scene/camera.h"

#include <cmath>

oxGfxCameraManager* g_GfxCameraManager = nullptr;

float oxGfxCamera::LodFactor() {
    if (fieldOfViewChanged) {
        fieldOfViewChanged = false;
        tanHalfFov = std::tan(fieldOfView * 0.5f);
        tanHalfFovSquared = tanHalfFov * tanHalfFov;
    }
    return tanHalfFovSquared;
}

bool oxGfxCameraManager::ResizeCameraSet(oxGfxAlignedVector<oxGfxCamera>& set) {
    return set.Resize(kSetSize);
}

uint32_t oxGfxCameraManager::InitCameraSets(uint32_t n) {
    ResizeCameraSet(sets[0]);
    ResizeCameraSet(sets[1]);
    bits[0].Resize(0, false);
    bits[0].Resize(n, true);
    bits[1].Resize(0, false);
    bits[1].Resize(n, false);
    return 0;
}

void oxGfxCameraManager::CopyCameraSet(const oxGfxAlignedVector<oxGfxCamera>& source) {
    sets[0].Assign(source);
}

oxGfxCamera* oxGfxCameraManager::CurrentCamera() {
    if (currentIndex < 0 || static_cast<uint32_t>(currentIndex) >= sets[0].Count()) return nullptr;
    return &sets[0][static_cast<uint32_t>(currentIndex)];
}
