// Drops: small ballistic particles that characters shed (an NPC's blood spray). A drop flies under gravity,
// may trail a ribbon, may land on the world and leave a decal there. Every drop lives on one global list
// that the actor manager updates once a frame; all drops come from one process-wide pool sized once at
// engine start ([System] "MaxBloodTrailNode").
//
// Threads: main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/objects/messages/damage_desc.h"
#include "game/objects/weak_ref.h"

struct CRibbon;
struct CRibbonDesc;

struct CNpcDrop {
    // Flag bits.
    static constexpr uint32_t kFinished = 0x1;
    static constexpr uint32_t kImpactHandled = 0x2;
    static constexpr uint32_t kDecalAtImpact = 0x4;
    static constexpr uint32_t kCollide = 0x8;
    static constexpr uint32_t kMayStrike = 0x10;

    float m_LifeTime = 1.0f;  // seconds; the drop ends at 0
    float m_Spare[3] = {};    // the first spare word keeps a thrower's drag, unused by Step
    Vec4 m_Position = kVec4Zero;
    Vec4 m_Velocity = kVec4Zero;
    float m_Gravity = 0.0f;   // added to the velocity's y
    float m_FreeTime = 0.0f;  // while above 0 no gravity acts
    uint32_t m_Flags = 0;
    CRibbon* m_Ribbon = nullptr;
    uint32_t m_DecalId = 0;  // decal type left at impact (0 none)
    CWeakRef m_Thrower;
    CWeakRef m_Target;
    CDamageDesc m_Hit;  // what a drop that may strike carries
    CNpcDrop* m_Next = nullptr;
    CNpcDrop* m_Prev = nullptr;
};

// What the drops read of the world: a ray on the world's collision layer and the decal at a landing. The
// game's default casts through the decal world and places decals with the decal manager; tests replace it.
class CNpcDropWorld {
  public:
    virtual ~CNpcDropWorld() = default;
    // The closest hit of the segment from..to; false when nothing is hit.
    virtual bool CastRay(const Vec4& from, const Vec4& to, Vec4& point, Vec4& normal);
    // A decal of that type and uniform size at the point; false when none was placed.
    virtual bool AddDecal(uint32_t type, const Vec4& point, const Vec4& normal, float size);
};
// Null installs the default again.
void SetNpcDropWorld(CNpcDropWorld* world);

class CNpcDropPool {
  public:
    ~CNpcDropPool() { Destroy(); }
    // A pool of that many drops (one made before is destroyed first). False, with the error logged and no
    // drop to give, when the count is not above 0 or the memory cannot be had.
    bool Create(int32_t capacity);
    void Destroy();
    CNpcDrop* Take();
    void Give(CNpcDrop* drop);
    int32_t Capacity() const { return capacity_; }
    int32_t Used() const { return used_; }

  private:
    CNpcDrop* drops_ = nullptr;
    CNpcDrop* free_ = nullptr;
    int32_t capacity_ = 0;
    int32_t used_ = 0;
};

extern CNpcDropPool g_NpcDropPool;

struct CNpcDropList {
    CNpcDrop* head = nullptr;
    CNpcDrop* tail = nullptr;
    int32_t count = 0;
};

// The one list the actor manager updates.
extern CNpcDropList g_NpcDropList;

// A pool drop with the defaults appended to the list; null when the pool is full.
CNpcDrop* AddDrop(CNpcDropList& list);
// A ribbon already attached is let go; a new one of that type is attached (none for a null type).
void SetRibbon(CNpcDrop& drop, const CRibbonDesc* ribbonType);
// Every ribbon of that type goes at once, the drops' and those let go still fading: a type that is about to
// be freed (its bank unloading) is then drawn by no ribbon.
void ForgetRibbonType(CNpcDropList& list, const CRibbonDesc* ribbonType);
// Once a frame: every drop steps; finished drops are removed.
void UpdateDrops(CNpcDropList& list, float dt);
// One step of a drop's flight; true on an impact.
bool Step(CNpcDrop& drop, float dt);
// The world contact of the movement prev..drop's position: the contact point and normal, or false.
bool Collision(const CNpcDrop& drop, const Vec4& prev, Vec4& point, Vec4& normal);
void ClearDrops(CNpcDropList& list);
// The engine start's pool ([System] "MaxBloodTrailNode"); the drops still flying are cleared first.
bool CreateNpcDropPool(int32_t capacity);
// [Debug] "LogNpcDrops": each decal a drop leaves and the drops in use after each removal.
void SetNpcDropLogging(bool on);
