// Cameras of the render library and the camera manager's two camera sets.
#pragma once

#include <cstdint>

#include "engine/platform/containers/alignedvector.h"
#include "engine/platform/containers/bitarray.h"
#include "engine/platform/fourcc.h"
#include "engine/platform/math/mathlib.h"
#include "engine/platform/memory/gfxobject.h"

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

// The camera table ("CAMM"): the library's camera sets and the substitute records that scenes render
// through in place of a camera. The game thread names a camera's substitute (SetSubstitute, into the second
// set); at the frame hand-shake, while the render thread is idle, the changed records and the camera map
// cross to the first set, which the render thread reads (FindSubstitute). After a device reset the first
// set is copied back from the second. The first bit set marks free record slots, the second the records
// changed since the last hand-shake.
class oxGfxCameraManager final : public oxGfxTaggedObject {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("CAMM");
    static constexpr uint32_t kSetSize = 8;

    oxGfxCameraManager() : oxGfxTaggedObject(kTag) {}
    ~oxGfxCameraManager() override;

    // Both sets resized to exactly 8 cameras; the first bit set to n bits of 1, the second to n of 0. 0.
    uint32_t InitCameraSets(uint32_t n);
    // Render thread start: no current camera, the sets and bit sets made for n records, no substitutes.
    uint32_t Start(uint32_t n);
    // The first set becomes an element-by-element copy of source.
    void CopyCameraSet(const oxGfxAlignedVector<oxGfxCamera>& source);
    // Exactly 8 cameras: a longer set is cut, a shorter one gets default cameras.
    static bool ResizeCameraSet(oxGfxAlignedVector<oxGfxCamera>& set);

    // The camera at the current index, or null when the index is negative or names no camera.
    oxGfxCamera* CurrentCamera();

    // Game thread: record becomes the camera's substitute from the next hand-shake on (a camera that has one
    // keeps its slot). 0; 1 for a null camera or when every slot is taken (logged).
    uint32_t SetSubstitute(const oxGfxCamera* camera, const oxGfxCamera& record);
    // Game thread: the camera renders through itself again from the next hand-shake on. 0; 1 when it had no
    // substitute.
    uint32_t RemoveSubstitute(const oxGfxCamera* camera);
    // Frame hand-shake (render thread idle): the changed records and the camera map cross to the render side.
    void BeginFrame();
    // Render thread: the camera's substitute record as of the last hand-shake, or null.
    oxGfxCamera* FindSubstitute(const oxGfxCamera* camera);
    // How many cameras have a substitute on the render side.
    uint32_t SubstituteCount() const { return published_.count; }

    oxGfxAlignedVector<oxGfxCamera> sets[2];
    oxGfxBitArray bits[2];
    int32_t currentIndex = -1;  // set when the video system starts

  private:
    // An ordered map from camera to record index, at most one entry per record slot.
    struct CameraMap {
        struct Entry {
            const oxGfxCamera* camera;
            uint32_t index;
        };
        Entry entries[kSetSize] = {};
        uint32_t count = 0;

        // The position of camera's entry, or of the first entry after it.
        uint32_t LowerBound(const oxGfxCamera* camera) const;
        const Entry* Find(const oxGfxCamera* camera) const;
    };
    uint32_t SlotCount() const;

    CameraMap pending_;    // game thread
    CameraMap published_;  // render thread
    bool mapChanged_ = false;
};

// The table's name in the library's module list.
using oxGfxCameraTable = oxGfxCameraManager;

// The library's camera manager; null while there is none.
extern oxGfxCameraManager* g_GfxCameraManager;

// The substitute record of the library's camera table for the camera, or null.
oxGfxCamera* FindCameraSubstitute(const oxGfxCamera* camera);
