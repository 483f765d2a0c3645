/*
 * Computes projection and look-at matrices for cameras and keeps a table of substitute camera
 * records in two copies. Writers change set 1 and the pending map; lookups read set 0 and the
 * published map. BeginFrame joins the two sides: it copies the records marked as changed and then
 * publishes the map, so a substitute set or removed now shows in lookups only after the next
 * BeginFrame. In bits[0] a set bit means a free slot, in bits[1] a record still to be copied.
 */
#include "engine/render/scene/camera.h"

#include <cmath>
#include <functional>

#include "engine/render/core/library/gfxlib.h"

oxGfxCameraManager* g_GfxCameraManager = nullptr;

float oxGfxCamera::LodFactor() {
    if (fieldOfViewChanged) {
        fieldOfViewChanged = false;
        tanHalfFov = std::tan(fieldOfView * 0.5f);
        tanHalfFovSquared = tanHalfFov * tanHalfFov;
    }
    return tanHalfFovSquared;
}

// Types 0 and 1 are orthographic, 2 and 3 perspective; the odd ones look down negative z. Depth
// runs from 0 at the near plane to 1 at the far plane: for type 2, z = n gives 0, and z = f gives
// f / w = 1. Types 4 and 5 keep the projection already stored but still clear the changed mark.
void oxGfxCamera::UpdateProjection() {
    const uint32_t t = projectionType;
    if (t > 5) return;
    if (t <= 3) {
        Mat44 p = kMat44Zero;
        const float n = nearPlane, f = farPlane;
        if (t <= 1) {
            p.r[0].x = 2.0f / orthoWidth;
            p.r[1].y = 2.0f / orthoHeight;
            p.r[2].z = t == 0 ? 1.0f / (f - n) : 1.0f / (n - f);
            p.r[3].z = n / (n - f);
            p.r[3].w = 1.0f;
        } else {
            const float s = 1.0f / std::tan(fieldOfView * 0.5f);
            p.r[0].x = s / aspect;
            p.r[1].y = s;
            if (t == 2) {
                p.r[2].z = f / (f - n);
                p.r[2].w = 1.0f;
                p.r[3].z = -n * f / (f - n);
            } else {
                p.r[2].z = f / (n - f);
                p.r[2].w = -1.0f;
                p.r[3].z = n * f / (n - f);
            }
        }
        projection = p;
    }
    changed = 0;
}

bool oxGfxCamera::ProjectPoint(const Vec4& p, Vec4& out) const {
    Vec4 q = Vec4MulMat44(Vec4MulMat44(p, view), projection);
    out = {q.x / q.w, q.y / q.w, q.z / q.w, 1.0f};
    return true;
}

namespace {

// A zero-length vector gives zero rather than a division by zero.
Vec4 CameraNormalise3(const Vec4& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f ? Vec4{v.x / length, v.y / length, v.z / length, 0.0f} : Vec4{0, 0, 0, 0};
}

Vec4 CameraCross3(const Vec4& a, const Vec4& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

float CameraDot3(const Vec4& a, const Vec4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

}  // namespace

// The z axis points from target to eye, so the camera looks down negative z, as projection types 1
// and 3 expect. With eye (0,0,5), target at the origin and up (0,1,0), the axes are the unit axes
// and the last row is (0,0,-5,1). The up vector must not be parallel to the viewing direction, or
// x and y become zero.
void BuildLookAtMatrix(oxGfxCamera& camera, const Vec4& eye, const Vec4& target, const Vec4& up) {
    const Vec4 z = CameraNormalise3({eye.x - target.x, eye.y - target.y, eye.z - target.z, 0.0f});
    const Vec4 x = CameraNormalise3(CameraCross3(up, z));
    const Vec4 y = CameraNormalise3(CameraCross3(z, x));
    Mat44& v = camera.view;
    v.r[0] = {x.x, y.x, z.x, 0.0f};
    v.r[1] = {x.y, y.y, z.y, 0.0f};
    v.r[2] = {x.z, y.z, z.z, 0.0f};
    v.r[3] = {-CameraDot3(x, eye), -CameraDot3(y, eye), -CameraDot3(z, eye), 1.0f};
    camera.world = Mat44InverseRigid(v);
    camera.position = camera.world.r[3];
}

bool oxGfxCameraManager::ResizeCameraSet(oxGfxAlignedVector<oxGfxCamera>& set) {
    return set.Resize(kSetSize);
}

oxGfxCameraManager::~oxGfxCameraManager() {
    if (g_GfxCameraManager == this) g_GfxCameraManager = nullptr;
}

uint32_t oxGfxCameraManager::InitCameraSets(uint32_t n) {
    ResizeCameraSet(sets[0]);
    ResizeCameraSet(sets[1]);
    // Emptied first so that the refill gives each bit the new value instead of keeping old ones.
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

uint32_t oxGfxCameraManager::Start(uint32_t n) {
    currentIndex = -1;
    pending_ = {};
    published_ = {};
    mapChanged_ = false;
    return InitCameraSets(n);
}

uint32_t oxGfxCameraManager::CameraMap::LowerBound(const oxGfxCamera* camera) const {
    uint32_t i = 0;
    // std::less gives a total order even for pointers into unrelated objects, which plain < does
    // not.
    while (i < count && std::less<const oxGfxCamera*>()(entries[i].camera, camera))
        ++i;
    return i;
}

const oxGfxCameraManager::CameraMap::Entry* oxGfxCameraManager::CameraMap::Find(
    const oxGfxCamera* camera) const {
    const uint32_t i = LowerBound(camera);
    return i < count && entries[i].camera == camera ? &entries[i] : nullptr;
}

// The smallest of the four sizes, capped at kSetSize, so a slot index below it is valid in both
// sets and both bit arrays.
uint32_t oxGfxCameraManager::SlotCount() const {
    uint32_t slots = sets[0].Count() < sets[1].Count() ? sets[0].Count() : sets[1].Count();
    if (bits[0].Count() < slots) slots = bits[0].Count();
    if (bits[1].Count() < slots) slots = bits[1].Count();
    return slots < kSetSize ? slots : kSetSize;
}

// A camera already in the pending map reuses its slot, so the last record set before BeginFrame
// wins.
uint32_t oxGfxCameraManager::SetSubstitute(const oxGfxCamera* camera, const oxGfxCamera& record) {
    if (!camera) return 1;
    uint32_t index;
    if (const CameraMap::Entry* entry = pending_.Find(camera)) {
        index = entry->index;
    } else {
        const uint32_t slots = SlotCount();
        index = 0;
        while (index < slots && !bits[0].Get(index))
            ++index;
        if (index >= slots) {
            g_GfxLib.Error("oxGfxCameraTable::SetSubstitute() - No free camera record (%u in use)", slots);
            return 1;
        }
        bits[0].Set(index, false);
        const uint32_t at = pending_.LowerBound(camera);
        for (uint32_t i = pending_.count; i > at; --i)
            pending_.entries[i] = pending_.entries[i - 1];
        pending_.entries[at] = {camera, index};
        ++pending_.count;
        mapChanged_ = true;
    }
    sets[1][index].CopyFrom(record);
    bits[1].Set(index, true);
    return 0;
}

uint32_t oxGfxCameraManager::RemoveSubstitute(const oxGfxCamera* camera) {
    const CameraMap::Entry* entry = pending_.Find(camera);
    if (!entry) return 1;
    const uint32_t at = static_cast<uint32_t>(entry - pending_.entries);
    // The record stays as it was until the hand-shake, when the render side forgets the camera too.
    bits[0].Set(entry->index, true);
    // Cancels a copy still waiting, so the removed camera's record never reaches set 0.
    bits[1].Set(entry->index, false);
    for (uint32_t i = at; i + 1 < pending_.count; ++i)
        pending_.entries[i] = pending_.entries[i + 1];
    --pending_.count;
    mapChanged_ = true;
    return 0;
}

// Records and map change in the same call because a freed slot may already belong to another
// camera; until then the old camera still finds its old record.
void oxGfxCameraManager::BeginFrame() {
    const uint32_t slots = SlotCount();
    for (uint32_t i = 0; i < slots; ++i)
        if (bits[1].Get(i)) {
            sets[0][i].CopyFrom(sets[1][i]);
            bits[1].Set(i, false);
        }
    if (mapChanged_) {
        published_ = pending_;
        mapChanged_ = false;
    }
}

oxGfxCamera* oxGfxCameraManager::FindSubstitute(const oxGfxCamera* camera) {
    const CameraMap::Entry* entry = camera ? published_.Find(camera) : nullptr;
    return entry && entry->index < sets[0].Count() ? &sets[0][entry->index] : nullptr;
}

oxGfxCamera* FindCameraSubstitute(const oxGfxCamera* camera) {
    oxGfxCameraManager* table = g_GfxCameraManager;
    return table ? table->FindSubstitute(camera) : nullptr;
}
