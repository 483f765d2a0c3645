// Zones: regions of space read from a bank's "Zone" table, each the union of its inclusive volumes (boxes,
// spheres, capsules, each placed by its own world-to-local matrix) minus the union of its exclusive
// volumes. Clusters, chapters, triggers, cameras, teams and scripts ask them whether a point or a sphere
// lies inside. A zone can be switched on and off at run time; the zones whose Props bit 1 is set save that
// state with the game. Zones that lower a perception modifier are listed for the AI by g_ZoneManager.
#pragma once

#include <cstdint>

#include "engine/platform/math/geometry.h"
#include "engine/platform/math/mathlib.h"
#include "game/objects/entities/entity_links.h"
#include "game/objects/registry/manager.h"
#include "game/objects/resource.h"
#include "game/script/script_proxies.h"

class CChunkWriter;
class oxXMBNode;
struct oxPhysPrimitive;

// One element of "_InclusiveVolumes" or "_ExclusiveVolumes". Radius 0 is a box (width along local X,
// height along Y, length along Z); a radius without length a sphere; both a capsule along local Y.
struct ZoneVolume {
    Mat44 matrixInv = kMat44Identity;  // "MatrixInv": world to local, p x M (row vector on the left)
    float radius = 0.0f;               // "Radius"
    float width = 0.0f;                // "Width"
    float length = 0.0f;               // "Length"
    float height = 0.0f;               // "Height"

    bool IsBox() const { return radius == 0.0f; }
    bool IsSphere() const { return radius != 0.0f && length == 0.0f; }

    // Bounds inclusive: a point on a face or on the surface is inside.
    bool ContainsPoint(const Vec4& point) const;
    // The whole sphere lies inside the volume.
    bool ContainsSphere(const Vec4& centre, float radius) const;
    // Some of the sphere lies inside the volume.
    bool TouchesSphere(const Vec4& centre, float radius) const;
};

// What a volume is, for the vehicles and the AI: 2 a box (no radius), 1 a capsule (radius and length), 0
// a sphere.
int32_t VolumeKind(const ZoneVolume& volume);

// A box primitive (type 2) of the three full sizes with a convex radius: the hint when it is below half
// the smallest size's half, else a quarter of the smallest size; the half extents are shrunk by that radius
// so that the rounded box keeps the sizes. The kit shape is not made here.
void MakeBoxShape(oxPhysPrimitive& primitive, float sizeX, float sizeY, float sizeZ, float radiusHint);

// |point - centre|^2 <= (radius + margin)^2.
bool SphereContains(const Sphere& sphere, const Vec4& point, float margin);
// The point lies deeper than the margin: false whenever the margin reaches the radius, even at the centre.
bool SphereContainsInside(const Sphere& sphere, const Vec4& point, float margin);

enum EZoneProps : uint32_t {
    kZoneActiveAtStart = 0x1,  // active after Resolve and after every world reset
    kZoneSaved = 0x2,          // the active state is saved with the game
    kZoneActive = 0x4,         // run time: active now
};

class CZone : public CResource, public CCarriedPlacement, public IScriptZone {
  public:
    static constexpr uint32_t kSaveTag = 0x5A4F4E;   // "ZON"
    static constexpr uint32_t kTableTag = 0x5A4E53;  // "ZNS"
    static constexpr uint32_t kIdTag = 0x5A4E44;     // "ZND"
    static constexpr float kNoModifier = 100.0f;

    CZone() = default;
    ~CZone() override;

    // The resource's keys, then "BSphere", "AABBox", "Props", the two volume arrays (in the bank's arena)
    // and the three stimulus modifiers. A zone with a modifier of 99.0 or less joins the stimulus list.
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Clear() override;             // both volume arrays emptied
    void Bind() override { Rearm(); }  // Props bit 0 decides
    void Unbind() override { ReleaseScriptHandle(); }
    void QuitPass2() override { Rearm(); }  // world reset

    // The first inclusive volume holding the point, or null: null when inactive, outside the coarse
    // sphere or box, or inside an exclusive volume.
    const ZoneVolume* ContainsPoint(const Vec4& point) const;
    // The sphere lies inside one inclusive volume and touches no exclusive one.
    const ZoneVolume* ContainsSphere(const Vec4& centre, float radius) const;
    // The sphere touches an inclusive volume and lies inside no exclusive one.
    const ZoneVolume* TouchesSphere(const Vec4& centre, float radius) const;
    // For callers testing many points against the zone: true, with the box (world space, bounds
    // inclusive) outside which ContainsPoint accepts no point, while no attached transform moves the zone;
    // false when one does (each point must then go to ContainsPoint).
    bool PointBox(Vec4& min, Vec4& max) const {
        min = boxMin;
        max = boxMax;
        return !attached_;
    }
    // Point test of every volume without the coarse sphere and box (for comparison in benchmarks).
    const ZoneVolume* ContainsPointWithoutBounds(const Vec4& point) const;

    // The first inclusive volume's inverse matrix (identity without one), combined with the attached
    // transform when there is one.
    Mat44 GetMatrix() const override;
    bool ContainsScriptPoint(const Vec4& point) const override { return ContainsPoint(point) != nullptr; }
    // The mass of what lies in the zone's box, asked of the physics manager's world: each rigid body once,
    // a character by its controller's own mass, once. 0 while the zone is inactive, without a world, or when
    // nothing is there.
    float GetMassInside() const override;
    bool IsScriptActive() const override { return IsActive(); }
    void SetScriptActive(bool active) override { SetActive(active); }

    bool IsActive() const { return (props & kZoneActive) != 0; }
    void SetActive(bool active);
    // The active flag from Props bit 0 again.
    void Rearm() { SetActive((props & kZoneActiveAtStart) != 0); }

    // Tested points and centres are moved by the transform first (p x transform); null removes it.
    void SetAttachedTransform(const Mat44* transform);
    const Mat44* AttachedTransform() const { return attached_ ? &attachedMatrix_ : nullptr; }

    // A carrier moves the zone: the matrix is the zone's new world placement.
    Mat44 GetCarriedMatrix() const override;
    void SetCarriedMatrix(const Mat44& matrix) override;

    // The script side's record pointing back at the zone, made on first use; null when the script heap
    // has no room. Released at Unbind.
    void* GetScriptHandle();
    void ReleaseScriptHandle();

    // "ZON" version 1: one word, bit 0 the active flag. Restore finds the chunk in the stream's current
    // chunk; without one the flag stays.
    void Save(CChunkWriter& stream) const;
    void Restore(CChunkWriter& stream);

    Vec4 sphereCentre = {0, 0, 0, 1};
    float sphereRadius = 0.0f;
    Vec4 boxMin = {0, 0, 0, 1};
    Vec4 boxMax = {0, 0, 0, 1};
    uint32_t props = 0;
    ZoneVolume* inclusive = nullptr;
    uint32_t inclusiveCount = 0;
    ZoneVolume* exclusive = nullptr;
    uint32_t exclusiveCount = 0;
    float visualModifier = kNoModifier;
    float audioModifier = kNoModifier;
    float odourModifier = kNoModifier;
    CZone* stimulusPrev = nullptr;
    CZone* stimulusNext = nullptr;
    CZone* largePrev = nullptr;
    CZone* largeNext = nullptr;

  private:
    Vec4 Attached(const Vec4& point) const { return attached_ ? MovedByAttached(point) : point; }
    Vec4 MovedByAttached(const Vec4& point) const;
    Mat44 Placement() const;

    Mat44 attachedMatrix_ = kMat44Identity;
    bool attached_ = false;
    bool listed_ = false;
    bool large_ = false;
    void* scriptHandle_ = nullptr;
};

// The manager of the zones (id 54): it holds the list of zones that change a perception modifier, newest
// first.
class CZoneManager final : public CManagerInterface {
  public:
    static constexpr uint32_t kManagerId = 54;
    CZoneManager() : CManagerInterface(kManagerId, "g_ZoneManager") {}

    void Link(CZone& zone);
    void Unlink(CZone& zone);
    CZone* StimulusZones() const { return head_; }
    uint32_t StimulusZoneCount() const;

    // The large zones: those whose box is above 99 in all three sizes, newest first.
    void LinkLarge(CZone& zone);
    void UnlinkLarge(CZone& zone);
    CZone* LargeZones() const { return largeHead_; }
    bool IsLarge(const CZone& zone) const;

  private:
    CZone* head_ = nullptr;
    CZone* largeHead_ = nullptr;
};

extern CZoneManager g_ZoneManager;

// The "Zone" type of the banks: its zones in the bank's arena, the active states of the saved ones in
// "ZNS" (one "ZON" container per zone: the zone's own "ZON", then "ZND" with its id, low word first).
void InstallZoneBankType();
void RemoveZoneBankType();

// The zone of the id in the bank or its parents; null for id 0 or when none has it.
CZone* FindZone(CResourceBank* bank, uint64_t id);
