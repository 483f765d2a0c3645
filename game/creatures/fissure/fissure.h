// The Fissure ('AFIS', `CFissure`): a burning crack that runs through the ground. It is an NPC whose body
// is not a skinned character but the head of the crack: a sphere of half its size that slides over the
// level's surfaces. A surface walker (CFissureSurfaceWalker) keeps the head on floors, walls and ceilings;
// the body controller (CFissureBody) keeps the head frame the trail grows from. Its behaviours steer the
// head through the NPC's move order: the head crawls straight at the order's destination, over whatever
// surfaces lie between.
//
// The head's sphere is the Fissure's own: each frame it moves by the velocity of the motion step, is held
// on the surface the walker chose and finds its contact points by short rays around it (static geometry
// only, on the probe layer).
//
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "game/creatures/fissure/dynamic_ejector.h"
#include "game/creatures/fissure/fissure_body.h"
#include "game/creatures/fissure/fissure_params.h"
#include "game/creatures/fissure/fissure_walker.h"
#include "game/npc/base/npc.h"
#include "game/resources/ref_lists.h"

class oxGfxMaterial;

class CFissure : public CNpc, public IFissureWalkerHost {
  public:
    static CEntityClassDesc s_ClassDesc;  // "AFIS"
    static constexpr const char* kDefaultAiDefinition = "FissureAIEntity";
    static constexpr float kLogPeriod = 1.0f;
    static constexpr int32_t kSoundSlotCount = 8;
    static constexpr int32_t kSoundSlotCapacity[kSoundSlotCount] = {10, 5, 5, 5, 5, 5, 10, 20};

    CFissure();
    ~CFissure() override;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;
    void Reset() override;
    void Manage() override;

    // The NPC size: the diameter of the head's sphere.
    float GetSize() const { return width; }

    // ---- Motion
    void ResetMotion();
    // The head on the surface under it: the entity goes onto the ground below its matrix (a ray along -up
    // from one size above), the head's body is placed there and the walker starts again.
    void RebuildBody();
    void StepWalker();
    // Moves the head towards where a path motion is now; true when it is there.
    bool FollowPathMotion(float maxSpeed, const Mat44& pathMatrix);
    // Where the centre of the head's body stands for a point on a surface of this normal, and back.
    Vec4 BodyPointFromSurface(const Vec4& point, const Vec4& normal) const;
    Vec4 SurfacePointFromBody(const Vec4& point, const Vec4& normal) const;
    // The offset of the body centre from a surface point: on a floor none, on a ceiling one size below, on a
    // wall half a size out and half a size down (each times the trail scale).
    static Vec4 BodyOffset(const Vec4& normal, float trailScale, float size);
    // What pulls the head's body towards the walker's point (`toPoint` from the body): half the way's
    // speed, at most 15 m/s, across the velocity; none along the surface's normal or under 0.1 m.
    static Vec4 WalkerCorrection(const Vec4& toPoint, const Vec4& velocity, const Vec4& normal, float dt);

    // ---- Trail material
    int32_t SelectTrailMaterial(const Vec4& point, const Vec4& up) const;
    // The material of the surface under a point (-1: none).
    int32_t ProbeGroundMaterial(const Vec4& point, const Vec4& up) const;
    static int32_t MapGroundMaterial(int32_t material, int32_t current);
    int32_t MapGroundMaterial(int32_t material) const { return MapGroundMaterial(material, currentMaterial); }

    // The head's steering of this frame: the point its behaviour wants it at, the direction there and the
    // speed; false when no behaviour moves it.
    bool CurrentSteering(Vec4& target, Vec4& direction, float& speed);

    // ---- IFissureWalkerHost
    float WalkerOwnerSize() const override { return GetSize(); }
    Mat44 WalkerOwnerMatrix() const override { return worldMatrix; }
    Vec4 WalkerBodyPosition() const override { return bodyPosition; }
    Vec4 WalkerBodyPointFromSurface(const Vec4& point, const Vec4& normal) const override {
        return BodyPointFromSurface(point, normal);
    }
    Vec4 WalkerSurfacePointFromBody(const Vec4& point, const Vec4& normal) const override {
        return SurfacePointFromBody(point, normal);
    }
    int32_t WalkerContactPoints(Vec4* positions, Vec4* normals) const override;
    bool WalkerRay(const Vec4& origin, const Vec4& direction, float length, Vec4& point,
                   Vec4& normal) const override;
    void WalkerCollect(const Mat44& frame, const Vec4& half, float radius,
                       CSurfaceContactCollector& collector) override;
    float WalkerInverseFrameTime() const override;

    // ---- Trail pools: the level's pools of "TrailPoolArray", resolved at Init.
    static constexpr int32_t kTrailMaterialCount = 2;
    // The first pool of the list whose material is `material` (null: none).
    CFissureTrailPool* FindPoolForMaterial(int32_t material);
    const CFissureBody& Body() const { return body_; }
    // The body's bands: "TrailMaterial" once bound (null: the body is not drawn) and their half-width at
    // full fill, a quarter of the head's width.
    oxGfxMaterial* TrailMaterial() const;
    float TrailBandHalfWidth() const { return 0.25f * params.trailScale * GetSize(); }

    // The frame's time step (tests install their own).
    static float (*s_FrameTime)();
    // [Debug] the head's line every second.
    static bool s_LogHead;

    // ---- Data
    CFissureParams params;
    CDynamicEjector ejector;  // "DynamicEjectorParam"
    // "LightMouth" and "LightHeadToQueue" (level lights the Fissure switches).
    struct Lights;
    std::unique_ptr<Lights> lights;
    char aiDefinitionName[64] = {};
    ResourceRefList trailMaterial;  // "TrailMaterial"
    CFissureBody body_;
    CFissureSurfaceWalker walker;

    // The motion state.
    Vec4 headPosition = {0, 0, 0, 1};
    Vec4 headDirection = {0, 0, 1, 0};
    Vec4 headUp = {0, 1, 0, 0};
    Vec4 previousUp = {0, 1, 0, 0};
    float headSpeed = 0.0f;
    // The centre of the head's sphere and its velocity; valid once the body is placed.
    Vec4 bodyPosition = {0, 0, 0, 1};
    Vec4 bodyVelocity = {0, 0, 0, 0};
    uint8_t bodyPlaced = 0;
    uint8_t previousBodyValid = 0;
    int32_t currentMaterial = 1;
    Vec4 burnPoint = {0, 0, 0, 0};
    // The speed the running behaviour last asked for (the goto's travel speed).
    float steeringSpeed = 0.0f;

  private:
    // Moves the head's sphere by its velocity and holds it on the walker's surface.
    void MoveBody(float dt);
    void LogHead(float dt);
    // The body's line each second and a line for each fold it records.
    void LogBody(float dt);
    void ResolveTrailPools();
    // The lent pieces' entities stand where their pieces lie.
    void PlaceLentTrails();
    float logTimer_ = 0.0f;
    float bodyLogTimer_ = 0.0f;
};

// Registers the entity class 'AFIS'. Main thread only.
void RegisterFissureClasses();
