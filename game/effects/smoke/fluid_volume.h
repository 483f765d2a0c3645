// "WFMS" (`CFluidVolumeEntity`): a placed box of smoke. It reads its description and its four lists at
// Load, makes the solver its mode asks for in the bank's arena (mode 0 a live grid, mode 1 a player of a
// precalculated flow file, any other mode none), sets it up at Init and advances it every frame. Particle
// effects it links get its medium record, so that their particles move with the flow, and its lighting
// block, so that their drawn records are dimmed by the smoke between them and the camera and shaded
// towards its lights.
//
// Threads: Load, Init, Manage, Term, ClearRuntime and the behaviour run on the main thread; the particle
// jobs call SampleForParticle and ShadeParticleBatch. The solver is guarded by the volume's lock: the jobs
// hold it shared, Manage exclusively while it steps the solver. Shading also writes the grid's density
// nodes, so batches of one volume are shaded one at a time.
//
// "ASKP" (`CFluidStabilizeBehavior`) runs a freshly started live grid ahead (pre-computation) until its
// flow is stable or its time is up.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>

#include "engine/fx/particles/prt_medium.h"
#include "game/effects/smoke/fluid_precalc.h"
#include "game/effects/smoke/fluid_solver.h"
#include "game/effects/smoke/smoke_sources.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/behaviors/actor_behavior.h"

class CCurveKeys;
struct CDataBlockRecord;
struct oxGfxParticle;
class oxPrtEffect;

struct CFluidVolumeDesc {
    uint32_t Mode = 0;
    float Width = 1.0f, Height = 1.0f, Length = 1.0f;
    int32_t CellsX = 1, CellsZ = 1, CellsY = 1;
    float Diffusion = 0.0001f;
    float Vorticity = 0.001f;
    float ShadowThreshold = 0.5f;
    Vec4 FluidGravity = {0, 0, 0, 0};
    int32_t SimuAmortization = 3;
    uint8_t ParticlesVisibilityTestEnabled = 1;
    float ParticlesVisibilityDensityThreshold = 0.5f;
    float ParticlesVisibilityAttenuationFactor = 0.8f;
    const char* SerializationFilename = "";
    uint8_t FluidQuantificationHighQuality = 0;
    uint64_t PrecalcFile = 0;

    // Every field, from the entity's node (the mode's own keys from "SpecificProperties" / "then").
    void Read(const oxXMBNode& node);
};

class CFluidVolumeEntity final : public CActorEntity {
  public:
    static CEntityClassDesc s_ClassDesc;  // "WFMS"
    static constexpr int32_t kMaxLights = 4;
    static constexpr int32_t kLightKindShading = 2;  // only directional lights shade the smoke

    ~CFluidVolumeEntity() override;
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;
    // The actor's Manage, then StepSolver with the frame time.
    void Manage() override;
    // The solver's Update, under the lock; nothing without a solver.
    void StepSolver(float dt);
    // The base link, then the medium and lighting given to every particle node of the effect.
    oxFxHandle LinkFxInstance(const CFxResource* effect, const CFxStartParams& params) override;

    // The first smoke slot of each render group becomes this volume's record (a group already holding it
    // is skipped), and the instance is lit through this volume's lighting block.
    void AttachParticleFx(oxPrtEffect& particles);
    // The medium's callback: the flow at the particle becomes its velocity and its force is cleared (both
    // in the particle's space).
    static int32_t SampleForParticle(oxPrtMedium& medium, oxPrtParticle& particle,
                                     const oxPrtSpace& space = oxPrtSpace{});
    // The mode-5 batch function: owner is the volume.
    static void ShadeBatch(void* owner, oxGfxParticle* records, int32_t count, const Vec4& camera,
                           const Mat44& toWorld);
    // Positions are taken into the world by toWorld.
    void ShadeParticleBatch(oxGfxParticle* records, int32_t count, const Vec4& camera,
                            const Mat44& toWorld = kMat44Identity);

    // The step a live grid is set up with: SimuAmortization / minimum frame rate.
    float StepTime() const;
    int32_t LightCount() const { return lightCount; }
    CFluidGrid* CurrentSolver() const { return currentSolver; }

    CFluidVolumeDesc desc;
    SSmokeLightList Lights;
    SSmokeEffectorList Effectors;
    SSmokeHoleList Holes;
    SSmokeOccluderList Occluders;
    USmokeRef<const CDataBlockRecord> PrecalcFile = {0};
    oxPrtMedium* MediumRecord = nullptr;
    oxPrtLightingBody ParticleLightingBody;
    oxPrtLighting ParticleLighting;
    CFluidSolver* GridSolver = nullptr;
    CFluidPrecalcGrid* PrecalcPlayer = nullptr;
    CFluidGrid* currentSolver = nullptr;  // the grid solver or the player
    // The solver's light targets (the first kMaxLights lights' direction rows) and the lights' kinds.
    SFluidNodeTargets targets;
    int32_t lightKinds[kMaxLights] = {-1, -1, -1, -1};
    int32_t lightCount = 0;

    // The lock of the solver (see the file's comment) and the one that keeps shading batches apart.
    mutable std::shared_mutex solverLock;
    std::mutex shadingLock;

    // The averaged corner alpha of the records the batches were handed and left with: what the smoke made
    // of its particles. Written by the jobs, read on the main thread.
    std::atomic<uint64_t> shadedRecords{0};
    std::atomic<uint64_t> shadedAlphaSum{0};

  private:
    void FadeParticleByDensity(oxGfxParticle& p, const Vec4& at, float a, float b);
    void ShadeParticleByLights(oxGfxParticle& p, const Vec4& at);
    void SetUpGrid();
    void SetUpPlayer();

    bool noSolverLogged_ = false;
    bool shadingLogged_ = false;
    float managedTime_ = 0.0f;
};

struct CFluidStabilizeParams {
    float MinStabilizationTime = 5.0f;
    float MaxPrecalcTime = 60.0f;
    float CosStabilizationAngle = 0.0f;
    float StabilizationLength = 0.01f;
};

class CFluidStabilizeBehavior final : public CActorBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;  // "ASKP"
    static constexpr int32_t kStateStable = 2;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Init() override;
    void Term() override;
    // The base Begin, then event 1.
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void Manage() override;
    // Event 1 (the behaviour starts): a live grid that is still working out its flow runs ahead.
    void OnEvent(int32_t event);

    CFluidVolumeEntity* volume = nullptr;
    CFluidStabilizeParams params;
    float deadline = 0.0f;
    float stableSince = 0.0f;
    float startedAt = 0.0f;
};

// The curve the light values go through (null: the input itself); the game's settings own it.
void SetSmokeShadowCurve(const CCurveKeys* curve);
// The minimum frame rate the live grids' step is taken from ([Video] MinFPS); null gives 20.
void SetSmokeMinFpsSource(float (*source)());
float SmokeMinFps();

// Registers "WFMS" and "ASKP".
void RegisterSmokeVolumeClasses();
// Lighting mode 5 of the particle library: the records of effects a volume lit are shaded by it.
void InstallSmokeParticleShading();
