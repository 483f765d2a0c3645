// The Ratz ('ARTZ', `CRatz`): a small rat-like NPC whose body is one free rigid body on its own controller
// (CRatzPhysController) instead of a walking character's, so that it runs on the ground, hangs on ropes,
// clings to walls, jumps, is kicked away and falls. Its states are behaviours of its own; this class holds
// what they share: the body and its contact listener, where the Ratz is (ground, rope, wall), the feed of
// its move to the NPC locomotion, the hit flags that the projection and stand-up modules read, and the
// NPC module substitution that gives it its own locomotion and reaction modules.
//
// The placement records of the rope and wall behaviours (CRatzRopePlacement, CRatzWallPlacement) are read
// here too. Threads: main thread only.
#pragma once

#include <cstdint>

#include "engine/physics/kit/phys_primitive.h"
#include "game/ai/kinds/ai_kinds.h"
#include "game/ai/link/ai_link.h"
#include "game/ai/proxies/ai_proxy.h"
#include "game/creatures/ratz/ratz_phys_controller.h"
#include "game/npc/base/npc.h"
#include "game/objects/motions/fades.h"
#include "game/world/walls/ratz_wall.h"

class CBehavior;
class CResourceBank;
class oxXMBNode;

class CRatz : public CNpc, public IRatzBodyOwner {
  public:
    static CEntityClassDesc s_ClassDesc;  // "ARTZ"
    static constexpr uint32_t kProbeLayer = 7;
    static constexpr float kGroundProbeRadius = 0.1f;
    static constexpr int32_t kMaxHotPointLinks = 64;
    static constexpr int32_t kConditionOnRope = 20;
    static constexpr int32_t kConditionOnWall = 64;
    // The NPC behaviour's state that runs the projection module.
    static constexpr int32_t kProjectedState = 18;

    CRatz();
    ~CRatz() override;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    // The NPC's Init around the Ratz's body: the body is made first (from the "Physics" primitive's radius
    // and mass), so that the entity base makes none of its own, then the listener and the probes.
    void Init() override;
    void Term() override;
    void Reset() override;
    void Manage() override;
    void ResetMotion();
    void SetOnRope(bool value);
    // The move direction, facing and speed the NPC locomotion follows, from where the Ratz is.
    void UpdateLocomotionFeed();

    int32_t OnMsgHit(CEntity* sender, CMsgEntHit& hit) override;
    int32_t OnMsgCustom(CEntity* sender, CMsgEntCustom& message) override;
    // Kind 0: the Ratz's own body controller; other kinds as for any entity.
    oxPhysController* CreatePhysicsController(uint32_t kind) override;
    // The Ratz's own modules for the NPC's generic ones.
    uint32_t TranslateBehaviorCode(uint32_t code, uint32_t current) const override {
        return GetModuleBehavior(code, current);
    }
    uint32_t GetModuleBehavior(uint32_t module, uint32_t current) const;
    // The Ratz's body touches walkable ground: its sphere a little enlarged finds, below it, a surface within
    // 60 degrees of the world up, and the body is not rising.
    bool IsOnGround() const;

    // ---- AI: the Ratz is an AI entity of its definition, as a human NPC is, so that it perceives its
    // targets; it joins the AI world on its first frame after the AI manager runs and leaves it at its end.
    void* GetAiEntity(int32_t) const override { return m_AiInfo.agent; }
    CAiEntity* GetAiProxy(int32_t) const override { return const_cast<CAiEntity*>(&m_AiInfo); }
    CAiEntity* GetAiInfo(int32_t) const override { return const_cast<CAiEntity*>(&m_AiInfo); }
    void* GetAiMovement(int32_t) const override { return const_cast<CAiActionResult*>(&m_AiMovement); }
    CAiAgent* GetAiActions(int32_t) const override { return const_cast<CNPCHumanAiAgent*>(&m_AiActions); }
    uint32_t* AiMoveRecord() override { return m_MoveRecord; }
    uint32_t* AiSecondMoveRecord() override { return m_SecondMoveRecord; }
    CAiTraversalCommand* AiTraversalCommand() override { return &m_Traversal; }

    // ---- IRatzBodyOwner
    int32_t RatzLocomotionState() const override;
    float RatzBodyRadius() const override { return bodyRadius; }
    bool RatzProbesGround() const override { return raycastOnGround; }
    int32_t RatzProbe(const Vec4& from, const Vec4& to, Vec4& point, Vec4& normal, float& distance) override;

    // Who turns the collision between the hero's rope body and a Ratz body on or off (unset: nobody, no
    // hero rope exists); start-up installs the hero rope's.
    static void (*s_SetRopeCollision)(oxPhysController& ratzBody, bool enabled);
    // The keypad bitten on "RatzBiting" (unset: none); the keypad's owner installs it.
    static void (*s_KeypadBitten)(CEntity& keypad, CRatz& ratz);
    // The current frame's time step (tests install their own).
    static float (*s_FrameTime)();

    // ---- Data ("keys" in load order)
    bool raycastOnGround = false;  // "RaycastOnGround"
    oxPhysPrimitive bodyProbe;
    oxPhysPrimitive groundProbe;
    float bodyRadius = 0.2f;
    CRatzContactListener* listener = nullptr;
    bool onRopeKey = false;  // "OnRope"
    bool onRope = false;
    bool onWallKey = false;  // "OnWall"
    bool onWall = false;
    CRatzPhysController* controller = nullptr;
    uint64_t digicodeId = 0;  // "Digicode"
    CEntity* digicode = nullptr;
    uint64_t spitGfxId = 0, spitSfxId = 0, blobSmokeGfxId = 0;  // "SpitGFX", "SpitSFX", "BlobSmokeGFX"
    CRandomRange forbidRange;                                   // "Forbid_BloodSucking_OnHit_Duration"
    float forbidCountdown = 0;
    float bloodSuckingSpeed = 0;    // "BloodSucking_Speed"
    float minimumSuckDistance = 0;  // "Minimum_Target_Distance_To_Suck_Blood"
    uint8_t kicked = 0;
    uint8_t weaponStruck = 0;
    // The last hit's push and point, which the projection launches the body with and then clears.
    Vec4 lastHitVector{0, 0, 0, 0};
    Vec4 lastHitPoint{0, 0, 0, 1};
    int32_t hotPointLinkCount = 0;

    CAiEntity m_AiInfo;
    CAiActionResult m_AiMovement;
    CNPCHumanAiAgent m_AiActions;
    uint32_t m_MoveRecord[CNPCHumanAiAgent::kMoveRecordWords] = {};
    uint32_t m_SecondMoveRecord[CNPCHumanAiAgent::kMoveRecordWords] = {};
    CAiTraversalCommand m_Traversal;
    bool m_InAiWorld = false;
    // The entity the Ratz tracks this frame (its attack's target): the AI thread's path checks do not take
    // its box for an obstacle. Handed over at the next exchange.
    void TrackTarget(const CEntity* target);

  private:
    void ResetAi();
    void LeaveAiWorld();
    bool MakeBody();
    void ReleaseBody();
    CRatzContactListener listenerStore_{nullptr, nullptr};
    bool ownsRatzBody_ = false;
    // Where the Ratz last logged itself: 0 ground, 1 rope, 2 wall (-1 before the first line).
    int32_t loggedPlace_ = -1;
    float logTimer_ = 0;
};

// Registers the Ratz's module behaviours and, with `withEntity`, the entity class 'ARTZ'. Main thread only.
void RegisterRatzClasses(bool withEntity);
// [Debug] LogRatz: a line every 0.5 s and on a change of place.
void SetRatzLogging(bool on);

// ---- Placement records of the rope and wall behaviours

struct CRatzRopePlacement {
    // The keys with their defaults.
    void Read(const oxXMBNode& node);
    // The owner, the rope and the fallen behaviour from the behaviour's bank; the rope's length when the
    // rope entity has one (`ropeLengthOf`, unset: no rope keeps a length yet).
    void Bind(CRatz* owner, CBehavior& behavior);
    static float (*s_RopeLength)(CEntity& rope);

    CRatz* ratz = nullptr;
    uint64_t ropeId = 0;  // "ParentRope"
    CEntity* rope = nullptr;
    float startRatio = 0.5f, ratio = 0.5f;  // "RopeStartRatio"
    float ropeLength = -1.0f;
    float ratioPerCentimetre = 0.01f;
    uint8_t startFacing = 1, facing = 1, heroSide = 1;
    Vec4 ropePoint{0, 0, 0, 0};
    Vec4 second{0, 0, 0, 0};
    float ratioSpeed = 0.3f;
    float ropeSpeed = 0.3f;    // "OnRopeSpeed"
    float spin = 3.1415927f;   // "OnRopeSpin", read in degrees
    float minPosition = 0.0f;  // "MinRopePos"
    float maxPosition = 1.0f;  // "MaxRopePos"
    float goalRatio = kRatzUnset;
    uint64_t fallenId = 0;  // "StateWhenFallen"
    CBehavior* fallen = nullptr;
};

struct CRatzWallPlacement {
    void Read(const oxXMBNode& node);
    // The wall among the bank's "RatzWall" resources and the fallen behaviour.
    void Bind(CBehavior& behavior);

    uint64_t wallId = 0;  // "ParentWall"
    CRatzWall* wall = nullptr;
    Vec4 startPoint{0, 0, 0, 0}, point{0, 0, 0, 0};
    float startU = 0.5f, startV = 0.5f, u = 0.5f, v = 0.5f;  // "StartU", "StartV"
    float maxSpeed = 1.5f;                                   // "MaxSpeed"
    float working[2] = {CRatzWall::kNoCoordinate, CRatzWall::kNoCoordinate};
    float maxSpin = 0.5235988f;                    // "MaxSpin", read in degrees
    float minU = 0, minV = 0, maxU = 1, maxV = 1;  // "MinU", "MinV", "MaxU", "MaxV"
    Vec4 target{0, 0, 0, 1};
    float targetU = CRatzWall::kNoCoordinate, targetV = CRatzWall::kNoCoordinate;
    uint64_t fallenId = 0;  // "StateWhenFallen"
    CBehavior* fallen = nullptr;
};
