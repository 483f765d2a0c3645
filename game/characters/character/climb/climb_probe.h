// The climb test of a moving character: a probe ahead of him finds the top of an obstacle (two thin sweeps
// down, either side of his path), the wall below it (a ray), checks the room above him and on the top and
// whether ground lies behind it, and picks the first climb level whose band and kind fit; the test then
// checks the level's distance and wall angle for his gait and picks the climb type from his leading foot.
// The world is asked through IClimbWorld (the physics world in the game, a scripted fake in tests). Main
// thread only.
#pragma once

#include <cstdint>

#include "engine/physics/queries/phys_query.h"
#include "engine/platform/math/mathlib.h"
#include "game/characters/character/climb/climb_levels.h"

class CClimbLevel;

// What the probe finds.
struct CClimbProbe {
    void Reset() { *this = CClimbProbe{}; }

    float m_Height = -1.0f;
    float m_Value2 = -1.0f;
    uint8_t m_Over = 0;
    const CClimbLevel* m_Level = nullptr;
    int32_t m_LevelIndex = -1;
    Vec4 m_TopPoint = {0, 0, 0, 0};
    Mat44 m_Frame = kMat44Identity;
    float m_Distance = -1.0f;
    float m_UsedDistance = -1.0f;
    uint8_t m_DistanceOk = 0;
    uint8_t m_AngleOk = 0;
    uint8_t m_FrameAxis = 0;
    uint8_t m_Table = 0;
};

// What the test hands its caller; the frame's translation row is the climb's target point.
struct CClimbTestResult {
    uint8_t m_Valid = 0;
    uint8_t m_InRangeLater = 0;  // climbable at this angle, still too far
    int32_t m_LevelIndex = -1;
    float m_Height = 0.0f;
    float m_Value2 = 0.0f;
    Vec4 m_Direction = {0, 0, 0, 0};
    uint8_t m_FrameAxis = 0;
    Mat44 m_Frame = kMat44Identity;
};

// A capsule whose axis runs along its local Y from +halfLength to -halfLength (a sphere for 0).
struct CClimbShape {
    float radius = 0.0f;
    float halfLength = 0.0f;
};

// One hit: where, the surface's normal, the surface's material flags, whether a table object owns it.
struct CClimbHit {
    Vec4 point = {0, 0, 0, 1};
    Vec4 normal = {0, 1, 0, 0};
    uint32_t materialFlags = 0;
    uint8_t table = 0;
};

// The material flag that forbids a climb on a surface.
inline constexpr uint32_t kClimbForbiddenMaterial = 0x20;

class IClimbWorld {
  public:
    virtual ~IClimbWorld() = default;
    // The shape, turned by the orientation's rotation, swept from one point to the other: the nearest hit
    // (one it overlaps at the start included).
    virtual bool Sweep(const CClimbShape& shape, const Mat44& orientation, const Vec4& from, const Vec4& to,
                       CClimbHit* hit) = 0;
    // A ray from one point to the other: the nearest hit.
    virtual bool Ray(const Vec4& from, const Vec4& to, CClimbHit* hit) = 0;
    // The debug output and the debug spheres (colours 0xAARRGGBB).
    virtual void DebugText(const char* text) = 0;
    virtual void DebugSphere(const Vec4& position, uint32_t colour, float radius) = 0;
};

// What the test reads of the character: his world matrix (row 0 his side, row 3 his position), whether he
// has a character controller, its velocity and transform, and the phase of his animation layer 0.
struct CClimbSubject {
    Mat44 world = kMat44Identity;
    bool hasController = false;
    Vec4 velocity = {0, 0, 0, 0};
    Mat44 controllerTransform = kMat44Identity;
    float layerPhase = 0.0f;
};

// The probe along the direction for the gait; false when it finds nothing to climb.
bool RunClimbProbe(const CClimbSubject& subject, const CClimbLevelSet& set, const Vec4& direction,
                   int32_t kind, CClimbProbe& probe, bool debug, IClimbWorld& world);
// The test: the climb type (0 when none) with the result filled.
int32_t RunClimbTest(const CClimbSubject& subject, const CClimbLevelSet& set, int32_t kind,
                     CClimbTestResult& result, bool debugDraw, IClimbWorld& world);
// The climb type a level gives for the gait at the layer phase (its left type without flag 0x08).
int32_t ClimbTypeForPhase(const CClimbLevel& level, int32_t kind, float phase);

// The climb casts' filter: what the default filter takes except the character himself, and besides a body
// of kind 1 that a table object owns, which the default filter may refuse.
class CClimbCastFilter : public CPhysicsExceptFilter {
  public:
    bool Accept(const CPhysicsHitOwner& owner) const override;
    // Whether an owner is a table object's body (null: none is).
    static bool (*s_IsTable)(const CPhysicsHitOwner& owner);
};

// The inventory object type of tables.
inline constexpr int32_t kClimbTableObjectType = 9;

// The physics world's answers: casts on collision layer 3 with the climb filter, the hits' material flags
// from the surface table, table owners by CClimbCastFilter::s_IsTable; the debug output to the log and the
// spheres to the debug draw.
class CPhysicsClimbWorld : public IClimbWorld {
  public:
    explicit CPhysicsClimbWorld(const void* character);
    bool Sweep(const CClimbShape& shape, const Mat44& orientation, const Vec4& from, const Vec4& to,
               CClimbHit* hit) override;
    bool Ray(const Vec4& from, const Vec4& to, CClimbHit* hit) override;
    void DebugText(const char* text) override;
    void DebugSphere(const Vec4& position, uint32_t colour, float radius) override;

  private:
    void FillHit(const CQueryResult& result, CClimbHit* hit) const;
    CClimbCastFilter filter_;
};

inline constexpr uint32_t kClimbCastLayer = 3;
