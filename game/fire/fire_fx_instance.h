// Fire effect holders: one effect instance of a burning object plus the emission zones (boxes or points
// that follow the fire) its emitters spawn in. The owner rewrites the zones each frame; the holder keeps
// their follow points and boxes smooth, places its emitters on them, fades and enlarges the particles of
// fires seen from far away and hands the zones to the fire sounds.
//
// The effect library itself is reached through CFireFxHooks, which the effects side installs at start-up;
// without hooks a holder keeps its zones and placements but shows nothing. Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

class CFxResource;
class CResourceBank;
class CFireFxInstance;

// One emitter placement as the particle library reads it (field order and widths shared with it).
struct CFxEmitterPlacement {
    uint32_t words[3] = {};
    float zero = 0.0f;
    Mat44 transform = kMat44Identity;
    Vec4 up = {0.0f, 1.0f, 0.0f, 0.0f};
    float scale = 1.0f;
    int32_t count = 1;
    uint32_t spare = 0;
    uint8_t enabled = 1;
    uint32_t flags = 0;  // bit 0 transform set, bit 4 placement changed
    float scaleX = 0.0f;
    float scaleY = 0.0f;
    uint8_t colour[4] = {255, 255, 255, 255};  // the fourth byte carries the opacity
    float extra[2] = {};
    float weight = 1.0f;
};

struct CFireFxZone {
    Vec4 minimum = {};
    Vec4 maximum = {};
    Vec4 anchor = {};
    Vec4 centre = {};
    Vec4 direction = {};
    Vec4 follow = {};
    uint8_t point = 0;
    uint8_t dirty = 0;
    uint8_t opacity = 0;
};

// What an emitter's material says of it, for the zone placement.
struct CFireFxEmitterInfo {
    bool sprite = false;  // "VEXO_SpriteFire" or user type 1: placement array A
    bool heat = false;    // "VEXO_HeatEffect" or user type 3
    float scaleX = 0.0f;  // "ScaleX", "ScaleY" as read (a positive value counts as 1.0)
    float scaleY = 0.0f;
    float jitter = 0.0f;  // "RandomDotEmitter"
    float base = 1.0f;    // the emitter's size base value and its variation
    float variation = 0.0f;
};

// An oriented box handed to the fire sounds: half the zone's extents around its centre.
struct CFireSoundBox {
    Vec4 centre = {};
    Vec4 halfExtents = {};
    Vec4 direction = {};
};

// The effect library's side of a holder, installed by the effects at start-up.
struct CFireFxHooks {
    // Creates the effect instance of the holder's effect; false when refused.
    bool (*create)(CFireFxInstance& holder) = nullptr;
    // Hands the zones in use to the running instance under the world matrix (and the opacity and size
    // scale of the distance); false when the instance is gone.
    bool (*update)(CFireFxInstance& holder, const Mat44& world) = nullptr;
    // Stops the instance with its fade, or ends it at once; a stopped instance is started again by create.
    void (*stop)(CFireFxInstance& holder, bool fade) = nullptr;
    // Frees what create made for the holder (the holder is going or rebinding).
    void (*destroy)(CFireFxInstance& holder) = nullptr;
    // Whether the running instance still has live particles.
    bool (*hasParticles)(const CFireFxInstance& holder) = nullptr;
    // The current camera's position and field of view (radians); false without a camera.
    bool (*camera)(Vec4& position, float& fieldOfView) = nullptr;
    // Whether the machine has less than that many bytes of physical memory available.
    bool (*isLowOnMemory)(uint64_t bytes) = nullptr;
};
void SetFireFxHooks(const CFireFxHooks& hooks);
const CFireFxHooks& FireFxHooks();

class CFireFxInstance {
  public:
    static constexpr int32_t kNoZones = 10;
    static constexpr int32_t kPointKind = 7;
    static constexpr uint64_t kBytesPerZone = 464;

    CFireFxInstance();
    ~CFireFxInstance();
    CFireFxInstance(const CFireFxInstance&) = delete;
    CFireFxInstance& operator=(const CFireFxInstance&) = delete;

    // n zones with their placements (and zone matrices when asked); false when memory is low or n < 1.
    bool Init(uint32_t n, const Vec4 box[2], int32_t kind, bool withMatrices, uint32_t rangeLow,
              uint32_t rangeHigh, bool alternate);
    void ResetZones();
    void ClearFollowPoints();
    bool SetPointZone(uint32_t index, const Vec4& point, bool isPoint, uint8_t opacity);
    bool SetMatrixZone(uint32_t index, const Mat44& matrix, const Vec4 box[2], const Vec4& point);
    void ResetZonesForCount(uint32_t count);
    void SetBounds(const Vec4 box[2]);
    // Per frame: creates the effect when zones appear, stops it when they are gone; whether it is alive.
    bool Update();
    // Update, then the placements of every emitter described, then the distance's fade and size.
    bool UpdateWithZones(const Mat44* matrix, const CFireFxEmitterInfo* emitters, int32_t emitterCount);
    void Stop();
    void Release();
    // Releases the instance and frees what create made for it.
    void Destroy();
    // Resets the zones, destroys the instance and forgets the arrays (which stay with their owner).
    void Unbind();

    // The zone's placement transform and its code: 6 a point or a flat box, 1 a full box, 7 a dot.
    Mat44 ZoneTransform(const CFireFxZone& zone, int32_t& code, float jitter) const;
    static void MoveFollowPoint(CFireFxZone& zone, const Vec4& target);
    static void SetOpacityFromHeight(CFireFxZone& zone, float height);
    static void SetZoneBox(CFireFxZone& zone, const Vec4 box[2], const Mat44& matrix, const Vec4& point);
    // The distance measure |p - camera|^2 x tan^2(fov / 2) and what it gives.
    static float LodOpacity(float d);
    static float SizeScale(float d, bool hasParticles);
    void UpdateLod(const Vec4& position);
    // Up to 30 boxes spread over the zones; the number written.
    int32_t FeedSoundZones(CFireSoundBox* out, int32_t capacity) const;

    uint32_t Capacity() const { return capacity_; }
    uint32_t ZoneCount() const { return zoneCount_; }
    float EmissionVolume() const { return emissionVolume_; }
    int32_t Kind() const { return kind_; }
    const CFireFxZone& Zone(uint32_t i) const { return zones_[i]; }
    CFireFxZone& Zone(uint32_t i) { return zones_[i]; }
    const CFxEmitterPlacement& PlacementA(uint32_t i) const { return placementsA_[i]; }
    const CFxEmitterPlacement& PlacementB(uint32_t i) const { return placementsB_[i]; }
    bool Created() const { return created_; }
    float Opacity() const { return opacity_; }
    float Size() const { return sizeScale_; }
    const Vec4* Bounds() const { return bounds_; }

    const CFxResource* effect = nullptr;
    // Free for the hooks: the effect side's record of the running instance.
    void* instance = nullptr;

  private:
    void PlaceZone(uint32_t i, CFxEmitterPlacement& p, float sx, float sy, float test, float jitter,
                   const Mat44* matrix);

    uint32_t capacity_ = 0;
    CFxEmitterPlacement* placementsA_ = nullptr;
    CFxEmitterPlacement* placementsB_ = nullptr;
    uint32_t shapeWords_[3] = {3, 3, 3};
    Vec4 bounds_[2] = {};
    bool boundsSet_ = false;
    bool alternate_ = false;
    CFireFxZone* zones_ = nullptr;
    Mat44* zoneMatrices_ = nullptr;
    uint32_t zoneCount_ = 0;
    float emissionVolume_ = 0.0f;
    uint32_t range_[2] = {};
    int32_t kind_ = kNoZones;
    bool created_ = false;
    float opacity_ = 1.0f;
    float sizeScale_ = 1.0f;
};
