// The physical rope ("EPOR", a child of the inventory object "AOBJ"): a hanging rope or cable whose body is
// the rope controller's particle chain. The entity reads the rope's data (its simulation parameters, its
// path "Shape", its links and constraints and its render values), lays the chain along the path at Init,
// registers the controller with the physics manager, places the links when it is enabled and follows the
// middle of its chain each frame. Main thread only.
#pragma once

#include <cstdint>

#include "game/inventory/objects/inventory_object.h"
#include "game/resources/ref_lists.h"
#include "game/ropes/hero_rope_setup.h"
#include "game/ropes/render/rope_renderer.h"
#include "game/ropes/rope_controller.h"
#include "game/ropes/rope_params.h"

class CAnimPath;
class oxGfxScene;

// One entry of the rope's "Links".
struct CRopeLinkDesc {
    uint64_t linkedActorId = 0;        // "LinkedActor": 0 ties the link to a world point
    uint64_t linkedBodyHash = 0;       // "LinkedBodyHashcode"
    float pivotRatio = 1.0f;           // "PivotAsRatioOnPath"
    int32_t angularRestriction = 0;    // "AngularDOFRestriction"
    float massOverload = -1.0f;        // "MassOverload"
    float deadSectionControl = -1.0f;  // "DeadSectionControl"
    bool collidingWithRope = false;    // "CollidingWithRope"
    CEntity* linkedActor = nullptr;    // resolved at Init

    void ReadProperties(const oxXMBNode& node);
};
struct CRopeLinkDescList {
    int32_t capacity = 0;
    int32_t count = 0;
    CRopeLinkDesc* items = nullptr;
};

// A stretch of the rope the hero may not catch, its bounds ratios along the rope in either order.
struct CRopeUncatchableSection {
    float firstBound = 0.0f;   // "first_bound"
    float secondBound = 0.0f;  // "second_bound"
};
struct CRopeUncatchableList {
    int32_t count = 0;
    CRopeUncatchableSection* items = nullptr;
};

class CPhysRope : public CInventoryObject, public IScriptRope, public IRopeRenderSource {
  public:
    static CEntityClassDesc s_ClassDesc;  // "EPOR"

    CPhysRope() = default;
    ~CPhysRope() override;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;
    void Enable() override;
    void Disable() override;
    void Reset() override;
    void Manage() override;
    // 0 stops the rope offering its catch actions, 1 lets it offer them again; every value is handled.
    int32_t OnMsgAHPA(CEntity* sender, CMsgAHPA& message) override;
    // The action Manage offers the hero now: the rope-to-rope jump catch once he has let go of a rope or is
    // off the ground, the hold-position catch while he holds his position, else the plain catch (each may
    // be null).
    CRopeCatchAction* ChooseCatchAction();

    // ---- Script methods ----
    void DestroyRopeConstraint(uint64_t nameHash) override { controller.BreakConstraintsNamed(nameHash); }
    void EnableRopeElectricCableEffect(bool on) override { params.electricEnabled = on; }
    void DetachRopeLink(const char* entityName, uint64_t bodyHash) override;

    // Ties the controller's links to what the descriptors name, at their ratios along the path.
    void PlaceLinks();
    // The world box of the chain grown by the section radius (inverted when the chain is empty).
    void ComputeBounds(Vec4& min, Vec4& max) const;
    // The world point of the chain at a ratio of its actual length.
    static Vec4 GetPointAtRatio(const CRopePhysController& rope, float ratio);
    // The world position of the particles' frame.
    Vec4 GetRenderOrigin() const { return controller.origin; }
    // The chain laid along its path again, out of the physics world.
    void ResetBodyPlacement();

    // ---- Display (rope_display.cpp) ----
    // The "ROPI" instance in its group, hierarchy and node, added to the scene and shown. Nothing without the
    // rope renderer's generator.
    void CreateRenderInstance(oxGfxScene* scene);
    void ReleaseRenderInstance();
    // Each frame: the instance's snapshot for the renderer.
    void SubmitRenderInstance();
    bool RopeHidden() const override { return hiddenByList; }
    Values RopeValues() const override;
    oxGfxMaterial* RopeMaterial() const override;
    const void* FirstParticle() const override;
    const void* NextParticle(const void* particle) const override;
    const void* LastParticle() const override;
    Vec4 ParticlePosition(const void* particle) const override;
    uint32_t ParticleId(const void*) const override { return 0; }
    float ChainLength(const void* from, const void* to) const override;
    Vec4 RenderOffset() const override;
    uint32_t RenderEndId() const override { return 0; }

    CRopeSimulationParams params;
    CRopePhysController controller;
    uint64_t shapeId = 0;
    const CAnimPath* shape = nullptr;
    CRopeLinkDescList links;
    CRopeConstraintList constraints;
    bool heroActionsEnabled = false;
    bool drawToSecondLink = false;
    float renderSectionRadius = 0.05f;
    int32_t sectionSideCount = 3;
    float tilingU = 1.0f, tilingV = 1.0f;
    float mipMapBias = 0.0f;
    float splineTension = 0.0f, splineContinuity = 0.0f, splineBias = 0.0f;
    CRopeCatchAction* catchAction = nullptr;
    CRopeCatchAction* holdPosAction = nullptr;
    CRopeCatchAction* jumpCatchAction = nullptr;
    CRopeUncatchableList uncatchable;
    CHeroRopeSetup heroSetup;
    ResourceRefList material;  // "Material"
    RopeInstance* ropeInstance = nullptr;
    bool shadowCaster = false;  // the instance was offered to the shadow manager
    oxGfxResource* renderGroup = nullptr;

  private:
    void ClearCatchActions();
    // The world point of the path at a ratio of its duration, and the length ratio of that point.
    Vec4 PathPointAtRatio(float ratio, float* lengthRatio) const;
    float nextLogTime_ = 0.0f;
};

// Registers "EPOR" (once).
void RegisterPhysRopeClasses();

// The hero's side of a let-go: whether he has let go of a rope and that release is not over yet, asked by a
// rope choosing its catch (with the rope asking and whether he stands on the ground). Installed by the
// hero's rope controller while it exists; without one, he has let go of nothing.
using HeroRopeReleaseQuery = bool (*)(CPhysRope& asking, bool heroOnGround);
void SetHeroRopeReleaseQuery(HeroRopeReleaseQuery query);
bool HeroHasLetGoOfRope(CPhysRope& asking, bool heroOnGround);
