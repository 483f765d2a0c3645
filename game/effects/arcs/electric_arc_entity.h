// The placed object that produces electric arcs ("ELEC"). Every frame it gathers where its sparks may
// strike (its destination waypoints and the bodies inside its detection shape, scored by squared distance
// times the dielectric rigidity of their material, hidden and insulating ones dropped), keeps each running
// spark between its source and its destination, starts idle sparks afresh, hits what a fully grown spark
// strikes (once per 0.5 s per entity, with an invulnerability time per alignment) and draws its sparks
// while the cull sees it. Updated in the pass of list 4, on the main thread.
#pragma once

#include <cfloat>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/physics/queries/phys_query.h"
#include "engine/platform/math/geometry.h"
#include "game/effects/arcs/arc_light_pool.h"
#include "game/effects/arcs/electric_spark.h"
#include "game/objects/entities/entity.h"
#include "game/objects/messages/hit_info.h"
#include "game/world/scene/position.h"

class CElectricArcEntity;
struct CSceneryInstance;

struct DielectricRigidityEntry {
    int32_t material = 0;
    float value = FLT_MAX;
};

struct ArcWaypointDest {
    CPositionChoice position;
    int32_t material = 0;
};

struct InvulnerabilityRule {
    int32_t Alignment = -1;
    float Time = 0.0f;
};

struct ArcInvulnerableEntry {
    CEntity* entity = nullptr;
    float duration = 0.0f;
    float elapsed = 0.0f;
};

// Lets the line of sight through everything but what insulates at least as well as the air (material 15)
// and is not excluded.
class CArcOcclusionFilter final : public CPhysicsExceptListFilter {
  public:
    bool Accept(const CPhysicsHitOwner& owner) const override;
    const CElectricArcEntity* owner = nullptr;
    float air = FLT_MAX;
};

class CElectricArcEntity final : public CEntity {
  public:
    static CEntityClassDesc s_ClassDesc;  // "ELEC"
    static constexpr uint32_t kDetectionLayer = 11;
    static constexpr int32_t kAirMaterial = 15;
    static constexpr uint32_t kUpdateList = 4;

    CElectricArcEntity() = default;
    ~CElectricArcEntity() override;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;
    void Reset() override;
    // The frame's update, then the sparks drawn while the entity is seen and the arcs are switched on.
    // Switched off, it neither grows, hits nor draws sparks.
    void PostUpdate() override;
    void AllowDefaultLists() override;
    bool JoinList(uint32_t k) override;
    bool LeaveList(uint32_t k) override;

    // The on switch a wiring panel sets and clears; an arc starts switched on. Switched off, its running
    // sparks are dropped, so that it starts afresh when switched on again.
    void SwitchOn(bool on);
    bool IsSwitchedOn() const { return switchedOn != 0; }

    // The value of the first table entry for the material; FLT_MAX when none.
    float GetRigidity(int32_t material) const;
    // Rebuilds the candidate list for the entity's matrix and sorts it by score, best first.
    void BuildCandidates(const Mat44& matrix);
    void AddWaypointCandidates(const Vec4& position);
    void DetectCandidates(const Mat44& matrix);
    // A destination index among the best min(sparks, n - 1) + 1 candidates; -1 for none, past the list
    // when every drawn score is FLT_MAX or more.
    int32_t PickCandidateIndex(uint32_t candidateCount, uint32_t sparkCount) const;
    // The per-frame update by dt.
    void UpdateSparks(float dt);
    // The parent becomes the held parent while it can be held (class flag 0x1000) and the hero holds it in
    // both hands or his left; it is kept as it was while the parent cannot be held.
    void UpdateHeldParent();
    // The hero (alignment 0) or an NPC (its own alignment) with a rule of more than 0.001 s becomes
    // invulnerable for it, and so does the object in the hero's right hand.
    void GrantInvulnerability(CEntity& struck);
    // The sparks' born, death and loop sounds that play now; a kind may start another while its count is
    // at most its maximum (compared unsigned: a negative maximum allows every sound) and the maximum is
    // not 0.
    void CountPlayingSounds(bool& born, bool& death, bool& loop);
    bool IsInvulnerable(const CEntity& entity) const;

    std::vector<DielectricRigidityEntry> dielectricRigidity;
    std::vector<uint64_t> waypointSrc;  // entity ids, resolved into sources at Init
    std::vector<CEntity*> sources;
    std::vector<ArcWaypointDest> waypointDest;
    uint64_t parentEntityId = 0;
    CEntity* parentEntity = nullptr;
    std::vector<uint64_t> excludedIds;
    std::vector<CEntity*> excludedEntities;
    std::vector<InvulnerabilityRule> invulnerabilityRules;
    uint64_t detectionShapes = 0;
    // Holds the detection shape it last ran with (a reference on it) and collides on kDetectionLayer.
    CPhysicsCastQuery detectionQuery;
    uint64_t freeModeHash = 0;
    uint64_t handleModeHash = 0;
    uint64_t lightPoolId = 0;
    CArcLightPoolEntity* lightPool = nullptr;
    std::unique_ptr<CElectricSpark[]> sparks;
    uint32_t sparkCount = 0;
    int32_t FilterMaxBornSnd = 2, FilterMaxDeathSnd = 2, FilterMaxLoopSnd = 2;
    uint8_t bornSoundsPlaying = 0, deathSoundsPlaying = 0, loopSoundsPlaying = 0;
    CEntity* heldParent = nullptr;
    std::vector<CEntity*> exclusions;
    std::vector<CArcStrikeCandidate> candidates;
    std::vector<ArcInvulnerableEntry> invulnerable;
    uint8_t rebuildCandidates = 1;
    uint8_t switchedOn = 1;
    CHitCooldownTable cooldowns;
    CSceneryInstance* sceneryInstance = nullptr;
    Aabb cullingBox = {{0, 0, 0, 1}, {0, 0, 0, 1}};
    Vec4 cullingCentre = {0, 0, 0, 1};

    // What the last frame did: curves drawn (roots and their active branches), hits sent.
    uint32_t curvesDrawn = 0;
    uint32_t hitsSent = 0;

  private:
    bool PickSource(uint32_t spark, int32_t& index, Vec4& source, Vec4& direction) const;
    bool PickDestination(int32_t& index, const Vec4& source, Vec4& destination, Vec4& direction,
                         Vec4& chord) const;
    void AgeInvulnerable(float dt);
    void UpdateBounds();
    void RemoveCandidate(uint32_t i);
    void Draw();
    void ResetAll();
    std::vector<uint8_t> grownLogged_;
    std::vector<CArcStrikeCandidate> sortScratch_;
    uint8_t drawnLogged_ = 0;
};

// The class registry's records of "ELEC" and "ELLP", once.
void RegisterElectricArcClasses();
