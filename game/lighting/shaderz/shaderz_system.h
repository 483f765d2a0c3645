// The ShaderZ swarm (class "_SHA", owned by g_ShaderZSystemManager, manager 24): a level entity that puts
// a living, light-shy swarm on one or more surface patches (ShaderZ elements). Its flock of creatures moves
// over the patches; each patch turns the creatures near its points into a power field. Lights burn the
// swarm back; when every creature has gone the swarm waits and grows again from one creature per patch.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/platform/math/mathlib.h"
#include "game/effects/boids/boid_flock.h"
#include "game/effects/boids/shaderz_flock.h"
#include "game/lighting/shaderz/shaderz_swarms.h"
#include "game/objects/entities/entity.h"
#include "game/objects/pooled_list.h"
#include "game/objects/registry/manager.h"
#include "game/objects/weak_ref.h"
#include "game/resources/descriptors.h"
#include "game/resources/ref_lists.h"

class CGenericDisplayList;
class CResourceBank;
class oxXMBNode;
class CShaderZElement;
class CShaderZSystem;
struct CSceneryInstance;

// One light of the frame's influence list.
struct CShaderZLightInfluence {
    CEntity* light = nullptr;
    float factor = 1.0f;
    int32_t exponent = 1;
    CShaderZLightInfluence* prev = nullptr;
    CShaderZLightInfluence* next = nullptr;
};

// A ripple raised around a touching target, or the swarm's wave: fades in, holds and fades out over its
// life.
struct CShaderZPerturbation {
    Vec4 centre = {0, 0, 0, 0};  // for the wave, its direction
    float amplitude = 0.0f;
    float frequency = 0.0f;
    uint8_t directional = 0;  // 0 radial ripple, 1 plane wave
    float life = 0.0f;
    float remaining = -1.0f;
    float current = 0.0f;  // the amplitude now
    float phase = 0.0f;
    float start = 0.0f;  // game clock at which it starts

    // One frame: waits for its start, then the amplitude of its phase of life; life runs down.
    void Step(float frameTime, float clock);
    // Its height at the point (horizontal distance, or distance along the wave's direction).
    float ValueAt(const Vec4& point, float clock) const;
};

// One target that touches the swarm.
struct CShaderZTouchRecord {
    CWeakRef target;
    CShaderZBoid* marker = nullptr;  // the target marker the creatures chase
    uint8_t touched = 0;             // touched in this frame
    CShaderZTouchRecord* next = nullptr;
    CShaderZTouchRecord* prev = nullptr;
    CShaderZPerturbation ripple;
    float exposure = 0.0f;
};

// The ambience whose volume factor the swarm drives: resolved through the bank chain's "AudioAmbience"
// table.
class CShaderZAmbience {
  public:
    virtual ~CShaderZAmbience() = default;
    virtual void Load(CResourceBank* owner, const oxXMBNode& node) = 0;
    // Id 0: none; otherwise the bank's (or a parent's) ambience of that id, or none.
    void Resolve(CResourceBank* bank);
    void Forget() { ambience = nullptr; }
    // The factor given to the ambience, when there is one.
    void SetVolume(float factor);

    uint64_t id = 0;
    void* ambience = nullptr;
};

class CShaderZAmbienceAttract final : public CShaderZAmbience {
  public:
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // The volume follows the power under the hero, remapped linearly, its ends kept outside.
    void Follow(float power);
    float minZPower = 0.0f;
    float maxZPower = 30.0f;
    float volumeMin = 0.0f;
    float volumeMax = 1.0f;
};

class CShaderZAmbienceRepulse final : public CShaderZAmbience {
  public:
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // The timer runs on; past the hold the volume fades out.
    void Advance(float& timer, float frameTime);
    float durationMin = 3.0f;
    float fadeOutDuration = 1.0f;
    float deltaToLaunch = 0.1f;
};

// What the swarm reads of the game around it. The default has no hero and no ray hits.
class CShaderZWorld {
  public:
    virtual ~CShaderZWorld() = default;
    // The hero entity, or null.
    virtual CEntity* Hero() { return nullptr; }
    virtual bool IsDead(CEntity& actor) {
        (void)actor;
        return false;
    }
    // The light of the lamp the hero holds when it is on, or null.
    virtual CEntity* HeroLamp() { return nullptr; }
    // Whether a ray from the point along the unit direction hits the world within the length.
    virtual bool RayHits(const Vec4& from, const Vec4& direction, float length) {
        (void)from, (void)direction, (void)length;
        return false;
    }
    // The 3-D scene's batch that carries the swarms' surface strips (44-byte vertices), or null.
    virtual CGenericDisplayList* SurfaceBatch() { return nullptr; }
    // The target's box: an actor's world box, else the point where the entity stands.
    virtual Aabb TargetBox(CEntity& target);
    // The hero feels the swarm: the pad's second motor, where the options allow vibration.
    virtual void RumbleTouch() {}
    // An ambience's volume factor (the audio ambience manager multiplies it in).
    virtual void SetAmbienceVolume(void* ambience, float factor) { (void)ambience, (void)factor; }
    // The portal cell of that id in the bank or, failing that, its parents; null when none holds it.
    virtual void* FindPortalCell(CResourceBank* bank, uint64_t id) {
        (void)bank, (void)id;
        return nullptr;
    }
    // The swarm's display instance: a scenery instance from the pool set up for the swarm (display mode
    // 6) and placed with the bounds in the cell, or where its centre lies without one. Null when the pool
    // has none left.
    virtual CSceneryInstance* PlaceDisplayInstance(CShaderZSystem& swarm, const Sphere& sphere,
                                                   const Aabb& box, void* cell) {
        (void)swarm, (void)sphere, (void)box, (void)cell;
        return nullptr;
    }
    // Takes the instance out of its cells and gives it back to the pool.
    virtual void ReleaseDisplayInstance(CSceneryInstance* instance) { (void)instance; }
};
void SetShaderZWorld(CShaderZWorld* world);  // null installs the default again
CShaderZWorld& ShaderZWorld();

// Manager 24: the base passes; at the game's end every swarm in list 3 reports its state.
class CShaderZSystemManager final : public CManager {
  public:
    static constexpr uint32_t kManagerId = 24;
    CShaderZSystemManager() : CManager(kManagerId, "g_ShaderZSystemManager") {}
    void OnEngineQuit() override;
};
extern CShaderZSystemManager g_ShaderZSystemManager;

class CShaderZSystem final : public CEntity, public IShaderZFlockOwner {
  public:
    // The flag word's bits.
    static constexpr uint32_t kRipples = 0x1;
    static constexpr uint32_t kWaves = 0x2;
    static constexpr uint32_t kLightsKeepRegrowing = 0x4;
    static constexpr uint32_t kNoRegeneration = 0x8;
    static constexpr uint32_t kUpdateList = 3;
    static constexpr uint32_t kDisplayList = 4;
    static constexpr uint32_t kMaxInfluences = 64;
    static constexpr uint32_t kMaxTouchRecords = 8;
    static CEntityClassDesc s_ClassDesc;  // "_SHA"

    struct LightEntry {
        uint64_t id = 0;
        CEntity* light = nullptr;
        float factor = 1.0f;
        int32_t exponent = 1;
    };

    CShaderZSystem();
    ~CShaderZSystem() override;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;
    // The entity base's disabling with its body; then the saved-state rule of Init again.
    void Respawn() override;
    void Reset() override;
    void Manage() override;
    void PostUpdate() override;
    bool JoinList(uint32_t k) override;
    bool LeaveList(uint32_t k) override;
    void AllowDefaultLists() override;

    // ---- IShaderZFlockOwner
    CBoidArea* FindAreaNear(const Vec4& point) override;
    void ForgetBoid(CBoid* boid) override;

    // The element at the point (its boxes grown one unit up and down), or null.
    CShaderZElement* FindElementAt(const Vec4& point) const;
    // Inside the swarm box: the first element whose world box holds the point; outside: the nearest.
    CShaderZElement* FindElementNear(const Vec4& point) const;
    // The element other entities reach the swarm through: the first usable one, or null.
    CShaderZElement* PlaneElement() const;
    // The usable element i, or null.
    CShaderZElement* Element(int32_t i) const;
    int32_t ElementCount() const { return elementIds.count; }

    // The creature budget from the density and the elements' boxes; writes the flock configuration.
    void ComputeBudget();
    // Sides two elements share are opened on both.
    void FindOpenSides();
    // The frame's light list: the listed lights, the burning lights, the hero's lamp.
    void RebuildLightInfluences();
    // Splits the strongest creature while below the budget; regrows a dead swarm after its wait.
    void Regenerate(float frameTime);
    // ---- Targets
    // The contact step of a target inside the element: a record, its marker and ripple at first; then
    // the marker follows, the exposure grows with the power under the target, messages tell it so.
    void TouchTarget(CEntity& target, CShaderZElement& element);
    // Records of targets no element touched this frame: the exit message, the marker removed.
    void DropUntouchedRecords();
    // Every record, marker first, without messages.
    void ReleaseTouchRecords();
    void StartWave(const Vec4& direction);
    // The ripples of the records, or the wave without records: once a frame.
    void StepPerturbations(float frameTime);
    CShaderZTouchRecord* FirstRecord() const { return recordHead; }
    uint32_t RecordCount() const { return recordCount; }
    const CShaderZLightInfluence* Influences() const { return influenceHead; }
    uint32_t InfluenceCount() const { return influenceCount; }

    // Whether the swarm is drawn this frame: its display instance exists and the last cull saw it.
    bool DisplayVisible() const;
    // The saved-state rule of the entity base, applied at Init and after a disabling.
    void ApplyStateRule();

    // ---- Data
    IdArray elementIds;          // "ShaderZ": items bound to the elements
    uint64_t portalCellId = 0;   // "ConstraintPortalCell"
    void* portalCell = nullptr;  // the cell it names, resolved at Init; null: placed where its box lies
    float boidsDensity = 1.0f;
    float regenerationFrequency = 3.0f;
    float timeToWaitWhenDead = 10.0f;
    float rippleAmplitude = 5.0f;
    float rippleFrequency = 1.0f;
    float waveAmplitude = 5.0f;
    float waveFrequency = 1.0f;
    float distToDetectTarget = 3.0f;
    float minPowerToCatchTarget = 0.1f;
    float perturbationLifeTime = 10.0f;
    float angleToInflictDamage = 1.5707964f;
    float timeToWaitBeforeAttacking = 10.0f;
    float fireLightFactor = 1.0f;
    int32_t fireLightExponent = 1;
    float lampFactor = 1.0f;
    int32_t lampExponent = 1;
    uint32_t flags = 0;
    float updatePowerSpeed = 5.0f;
    std::vector<LightEntry> lights;  // "LightZ"
    CBoidConfig config;              // "BoidConfig", four values then written by the budget
    float zPowerToDie = 1.0f;
    CShaderZAmbienceAttract attract;  // "SoundAttract"
    CShaderZAmbienceRepulse repulse;  // "SoundRepulse"
    float repulseTimer = 0.0f;
    ResourceRefList material;  // "Material": the surface's, its first bound material
    float perturbationToScrollFactor = 4.0f;
    float powerToTouch = 0.0f;

    // ---- Runtime
    float timeSinceSplit = 0.0f;
    float strongestPower = 0.0f;
    float strongestDisplayed = 0.0f;
    CShaderZFlock flock;
    CShaderZSwarmManager swarms{flock};  // what other entities spawn on the swarm
    int32_t budget = 0;
    Aabb box = {{0, 0, 0, 1}, {0, 0, 0, 1}};
    Vec4 boxCentre = {0, 0, 0, 1};
    Vec4 boxHalf = {0, 0, 0, 1};
    bool regenerationAllowed = true;
    float regrowCountdown = 0.0f;
    bool dead = false;
    float meanAgitation = 0.0f;
    int32_t seeded = 0;
    uint32_t verticesDrawn = 0;                   // the surface's vertices of the last displayed frame
    CSceneryInstance* displayInstance = nullptr;  // while in display list 4 (null when the pool had none)
    CShaderZPerturbation wave;
    PooledList npcCandidates;  // this frame's NPCs ("ANPC" clients of the actor manager)

  private:
    void ReleaseInfluences();
    // Appends a node; false (logged once per frame) when the 64 are taken.
    bool AddInfluence(CEntity* light, float factor, int32_t exponent);
    void RemoveMarkers();

    CShaderZTouchRecord* TakeRecord();
    void FreeRecord(CShaderZTouchRecord* record);

    CShaderZTouchRecord recordPool_[kMaxTouchRecords];
    uint8_t recordUsed_[kMaxTouchRecords] = {};
    CShaderZTouchRecord* recordHead = nullptr;
    CShaderZTouchRecord* recordTail = nullptr;
    uint32_t recordCount = 0;
    bool recordOverflowLogged_ = false;
    CShaderZLightInfluence influencePool_[kMaxInfluences];
    CShaderZLightInfluence* influenceHead = nullptr;
    CShaderZLightInfluence* influenceTail = nullptr;
    uint32_t influenceCount = 0;
    bool influenceOverflowLogged_ = false;
};

// Registers "_SHA" with the entity class registry (once).
void RegisterShaderZClasses();
