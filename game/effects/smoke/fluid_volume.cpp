/*
 * Runs a smoke volume that carries particles along a flow and shades them by the density they
 * form. Load reads the description and builds either a live grid solver or a player of recorded
 * flow, Init resolves the references and sets it up, and Manage steps it each frame. Effects
 * linked to the volume receive its medium record and lighting body, through which the particle
 * system calls back to sample velocities and shade batches. The current solver is shared by all of
 * this: set-up, stepping and teardown hold its lock exclusively, while sampling and shading share
 * it. A separate behaviour keeps a live grid in precompute until its flow settles or time runs
 * out.
 */
#include "game/effects/smoke/fluid_volume.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/fx/effects/fx_types.h"
#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "engine/render/core/displaylists/particlewriters.h"
#include "game/effects/smoke/fluid_precalc_lookup.h"
#include "game/lighting/lights/light_entity.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"
#include "game/resources/array_data.h"

namespace {

constexpr uint32_t kActorClassKind = 0x10;
// The shading function is installed under this mode and AttachParticleFx writes the same value
// into the lighting body; the two must agree for batches to reach the volume.
constexpr int32_t kLightingModeSmoke = 5;
constexpr float kDegreesToRadians = 0.0174533f;
// The number of records must match stateCount in the behaviour's class description below.
constexpr CActorBehaviorStateRecord kStabilizeStates[3] = {{{0, 0}, 0}, {{0, 0}, 0}, {{0, 0}, 0}};

const CCurveKeys* g_ShadowCurve = nullptr;
float (*g_MinFpsSource)() = nullptr;

// Builds a part inside the bank's arena, or returns null when the arena gives no block. Parts made
// here are ended by an explicit destructor call and must not be deleted, since the memory belongs
// to the bank.
template <class T>
T* MakeVolumePart(CResourceBank* bank) {
    void* block = ObjectBanks().ArenaAlloc(bank, sizeof(T));
    return block ? new (block) T() : nullptr;
}

// Clamps to 0..255 and drops the fraction, so 254.9 becomes 254. The negated test also sends NaN
// to 0, which a plain v <= 0 would let through to the cast.
uint8_t ShadedByte(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return static_cast<uint8_t>(v);
}

}  // namespace

CEntityClassDesc CFluidVolumeEntity::s_ClassDesc = EntityClassDescOf<CFluidVolumeEntity>(
    MakeClassCode("WFMS"), &g_ActorManager, kActorClassKind, &CActorEntity::s_ClassDesc);

CBehaviorClassDesc CFluidStabilizeBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("ASKP"),
    .defaultStartState = 1,
    .parent = &CActorBehavior::s_ClassDesc,
    .entityClass = &CActorEntity::s_ClassDesc,
    .stateCount = 3,
    .size = sizeof(CFluidStabilizeBehavior),
    .factory = &ConstructIn<CBehavior, CFluidStabilizeBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kStabilizeStates,
};

void RegisterSmokeVolumeClasses() {
    RegisterEntityClass(CFluidVolumeEntity::s_ClassDesc);
    RegisterBehaviorClass(CFluidStabilizeBehavior::s_ClassDesc);
}

void InstallSmokeParticleShading() {
    PrtSetBatchFunction(kLightingModeSmoke, &CFluidVolumeEntity::ShadeBatch);
}

// Keeps the pointer, not a copy, so the curve must stay alive while smoke is shaded. With null,
// light shading uses its linear input directly.
void SetSmokeShadowCurve(const CCurveKeys* curve) {
    g_ShadowCurve = curve;
}

void SetSmokeMinFpsSource(float (*source)()) {
    g_MinFpsSource = source;
}

// Falls back to 20 frames per second until a source is set. It feeds both the grid's step time and
// the behaviour's precompute step, here 1 / 20 = 0.05 s.
float SmokeMinFps() {
    return g_MinFpsSource ? g_MinFpsSource() : 20.0f;
}

// ---- Description --------------------------------------------------------------------------------------

void CFluidVolumeDesc::Read(const oxXMBNode& node) {
    *this = CFluidVolumeDesc{};
    // The "if" child holds the mode and "then" the fields that belong to it; shared fields sit on
    // the node itself. The description was just reset, so fields of the mode not chosen keep their
    // defaults.
    const oxXMBNode generic = node.GetChildByName("SpecificProperties");
    const oxXMBNode then = generic.GetChildByName("then");
    Mode = XmbReadFirstIntDefault(generic.GetChildByName("if"), 0);
    Width = XmbReadFloat(node, "Width", 1.0f);
    Height = XmbReadFloat(node, "Height", 1.0f);
    Length = XmbReadFloat(node, "Length", 1.0f);
    ShadowThreshold = XmbReadFloat(node.GetChildByName("Lightning"), "ShadowThreshold", 0.5f);
    ParticlesVisibilityTestEnabled = ReadPropertyBool(node, "ParticlesVisibilityTestEnabled", 1);
    ParticlesVisibilityDensityThreshold = XmbReadFloat(node, "ParticlesVisibilityDensityThreshold", 0.5f);
    ParticlesVisibilityAttenuationFactor = XmbReadFloat(node, "ParticlesVisibilityAttenuationFactor", 0.8f);
    // Any mode other than 0 or 1 reads nothing further, and Load then builds no solver for it.
    if (Mode == 0) {
        CellsX = XmbReadInt(then, "NbCellsX", 1);
        CellsZ = XmbReadInt(then, "NbCellsZ", 1);
        CellsY = XmbReadInt(then, "NbCellsY", 1);
        Diffusion = XmbReadFloat(then, "Diffusion", 0.0001f);
        Vorticity = XmbReadFloat(then, "Vorticity", 0.001f);
        FluidGravity = ReadArrayVector(then.GetChildByName("FluidGravity"), {0, 0, 0, 0});
        // AddForces adds gravity to the velocity in all four components, so a stray w would build
        // up there.
        FluidGravity.w = 0.0f;
        SimuAmortization = XmbReadInt(then, "SimuAmortization", 3);
        const oxXMBNode file = then.GetChildByName("SerializationFilename");
        const uint8_t* text = file.GetType() == kXmbString ? file.GetValue() : nullptr;
        SerializationFilename = text ? reinterpret_cast<const char*>(text) : "";
        FluidQuantificationHighQuality = ReadPropertyBool(then, "FluidQuantificationHighQuality", 0);
    } else if (Mode == 1) {
        PrecalcFile = ReadPropertyU64(then, "PrecalcFile");
    }
}

// ---- Volume -------------------------------------------------------------------------------------------

CFluidVolumeEntity::~CFluidVolumeEntity() {
    // A volume whose runtime was never cleared still gives its solver's buffers back.
    if (GridSolver) GridSolver->~CFluidSolver();
    // Only the destructors run, because the parts live in the bank's arena. ClearRuntime nulls
    // both pointers, so a cleared volume does not destroy them a second time.
    if (PrecalcPlayer) PrecalcPlayer->~CFluidPrecalcGrid();
    Lights.Clear();
    Effectors.Clear();
    Holes.Clear();
    Occluders.Clear();
}

// The description is read first because its mode decides which lists are read and which solver is
// built. If the arena has no room, the solver stays null and Init reports it.
void CFluidVolumeEntity::Load(CResourceBank* owner, const oxXMBNode& node) {
    CActorEntity::Load(owner, node);
    desc.Read(node);
    PrecalcFile.id = desc.PrecalcFile;
    ReadLightIds(owner, Lights, node.GetChildByName("Lightning"));
    const oxXMBNode then = node.GetChildByName("SpecificProperties").GetChildByName("then");
    if (desc.Mode == 0) {
        ReadHoles(Holes, owner, then);
        ReadEffectors(owner, Effectors, then);
        ReadOccluderIds(owner, Occluders, then);
        GridSolver = MakeVolumePart<CFluidSolver>(owner);
        currentSolver = GridSolver;
    } else if (desc.Mode == 1) {
        PrecalcPlayer = MakeVolumePart<CFluidPrecalcGrid>(owner);
        currentSolver = PrecalcPlayer;
    }
    // Made for every mode, so a volume without a solver still has a record to hand to its effects.
    MediumRecord = MakeVolumePart<oxPrtMedium>(owner);
    if (MediumRecord)
        for (float& f : MediumRecord->cleared)
            f = 0.0f;
}

// The time of one full solver cycle at the lowest expected frame rate: amortization 3 at 20 frames
// per second gives 0.15 s. A rate below 1, or NaN, is treated as one frame per second, which
// avoids dividing by zero.
float CFluidVolumeEntity::StepTime() const {
    const float minFps = SmokeMinFps();
    if (!(minFps >= 1.0f)) return static_cast<float>(desc.SimuAmortization);
    return static_cast<float>(desc.SimuAmortization) / minFps;
}

void CFluidVolumeEntity::Init() {
    CActorEntity::Init();
    // Taken after the base Init and held to the end, so no particle callback sees half-resolved
    // references or a solver being set up.
    std::unique_lock<std::shared_mutex> hold(solverLock);
    PrecalcFile.object = FindByHashInGroupChain3(desc.PrecalcFile, bank);
    ResolveEntityIdArray(Lights, bank);
    BindEffectors(Effectors, bank);
    BindHoles(Holes, bank);
    ResolveOccluders(Occluders, bank);
    // The first four lights are the solver's targets; a light id of 0 is a target of depth 0.
    lightCount = 0;
    targets = SFluidNodeTargets{};
    for (uint32_t i = 0; i < Lights.count && lightCount < kMaxLights; ++i, ++lightCount) {
        auto* light = dynamic_cast<CLightEntity*>(Lights.data[i].object);
        // Points straight at a row of the light's own matrix, so the target follows the light as
        // it moves. An unresolved light still takes its index, with kind -1, which keeps targets
        // and lightKinds aligned.
        targets.vectors[lightCount] = light ? &light->worldMatrix.r[2] : nullptr;
        lightKinds[lightCount] = light ? light->type : -1;
    }
    if (desc.Mode == 0 && GridSolver) {
        SetUpGrid();
    } else if (desc.Mode == 1 && PrecalcPlayer) {
        SetUpPlayer();
    } else if (!noSolverLogged_) {
        noSolverLogged_ = true;
        ObjectLog().Error("Smoke %s: no solver (mode %u%s): its particles are carried, not shaded\n", name,
                          desc.Mode, desc.Mode <= 1 ? ", no room in its bank" : "");
    }
    if (MediumRecord) {
        MediumRecord->enabled = 1;
        MediumRecord->active = 1;
        MediumRecord->opacity = 255;
        MediumRecord->initCleared = 0.0f;
        MediumRecord->callback = &CFluidVolumeEntity::SampleForParticle;
        // Filled after the set-up above, because SetUpPlayer can set currentSolver to null.
        // SampleForParticle then returns early on the null solver.
        MediumRecord->solver = currentSolver;
        MediumRecord->words[0] = this;  // the volume whose lock guards the solver
        MediumRecord->words[1] = nullptr;
        MediumRecord->clearedFloat = 0.0f;
        MediumRecord->nameHash = id;
        MediumRecord->registered = 1;
        MediumRecord->kind = kPrtMediumSmoke;
    }
    // A replayed volume has the cells of its file.
    const bool replays = desc.Mode == 1 && currentSolver;
    ObjectLog().Message("Smoke %s: %dx%dx%d cells, %d sources, %d holes, %d occluders, %d lights\n", name,
                        replays ? currentSolver->sizeX : desc.CellsX,
                        replays ? currentSolver->sizeY : desc.CellsY,
                        replays ? currentSolver->sizeZ : desc.CellsZ, int(Effectors.count), int(Holes.count),
                        int(Occluders.count), int(Lights.count));
}

// Sets up the live grid from the description and hands it the resolved zones, emitters and
// openings. Init comes first because the rest is added to the grid it lays out; references that
// did not resolve are skipped.
void CFluidVolumeEntity::SetUpGrid() {
    SFluidGridDesc setup;
    Mat44 scale = kMat44Identity;
    scale.r[0].x = desc.Width;
    scale.r[1].y = desc.Height;
    scale.r[2].z = desc.Length;
    // The scale comes first, so the box is stretched to Width, Height and Length in its own axes
    // before the entity's matrix places it in the world.
    setup.worldMatrix = Mat44Mul(scale, worldMatrix);
    setup.sizeX = desc.CellsX;
    setup.sizeY = desc.CellsY;
    setup.sizeZ = desc.CellsZ;
    setup.nodeTargets = &targets;
    setup.diffusion = desc.Diffusion;
    setup.vorticity = desc.Vorticity;
    setup.gravity = desc.FluidGravity;
    setup.stepTime = StepTime();
    setup.amortization = desc.SimuAmortization;
    GridSolver->Init(setup);
    for (USmokeRef<CZone>& zone : Occluders)
        if (zone.object) GridSolver->MarkSolidFromZone(*zone.object);
    for (SSmokeEffector& e : Effectors)
        if (e.object) GridSolver->AddEmitter(e.object);
    for (SSmokeHole& h : Holes)
        if (h.object) GridSolver->AddOpening(h.object);
}

// Sets up the replay player, or leaves the volume without a solver if the file is missing, empty
// or fails to load. The player object itself is kept, so a later Init can try again.
void CFluidVolumeEntity::SetUpPlayer() {
    // Placed as a live grid would be; the 16 cells a side stand until the file gives its own.
    SFluidGridDesc setup;
    Mat44 scale = kMat44Identity;
    scale.r[0].x = desc.Width;
    scale.r[1].y = desc.Height;
    scale.r[2].z = desc.Length;
    setup.worldMatrix = Mat44Mul(scale, worldMatrix);
    setup.sizeX = setup.sizeY = setup.sizeZ = 16;
    setup.nodeTargets = &targets;
    const unsigned long long file = desc.PrecalcFile;
    bool loaded = false;
    if (!PrecalcFile.object) {
        if (file)
            ObjectLog().Error("Smoke %s: no bank holds its flow file %016llx\n", name, file);
        else
            ObjectLog().Error("Smoke %s: replays smoke but names no flow file\n", name);
    } else {
        SPrecalcFluidLookup lookup;
        if (FindPrecalcFluidData(PrecalcFile.object, lookup, bank))
            loaded = LoadPrecalc(PrecalcFile.object, lookup, *PrecalcPlayer, setup, name);
        else
            ObjectLog().Error("Smoke %s: its flow file %016llx holds no data\n", name, file);
    }
    if (!loaded) {
        // Without data the player would answer zero everywhere: the volume has no solver instead.
        PrecalcPlayer->Release();
        currentSolver = nullptr;
        return;
    }
    // Set again here because an earlier failed set-up may have left it null.
    currentSolver = PrecalcPlayer;
    const Vec4 centre = setup.worldMatrix.r[3];
    Vec4 flow = kVec4Zero;
    // This sample serves only the log line; a centre outside the cells does not fail the set-up.
    const bool inside = PrecalcPlayer->VelocityAtWorldPoint(centre, flow);
    ObjectLog().Message("Smoke %s: replays flow file %016llx, flow at its centre (%.3f, %.3f, %.3f)%s\n",
                        name, file, double(flow.x), double(flow.y), double(flow.z),
                        inside ? "" : " (outside its cells)");
}

// Undoes Init's bindings but keeps the solver object, the lists and the medium record, which
// ClearRuntime ends.
void CFluidVolumeEntity::Term() {
    {
        std::unique_lock<std::shared_mutex> hold(solverLock);
        if (GridSolver) {
            // Emitters and openings leave the solver while their object pointers are still set;
            // once those are nulled below, there would be nothing left to identify them by.
            for (SSmokeEffector& e : Effectors)
                if (e.object) GridSolver->RemoveEmitter(e.object);
            for (SSmokeHole& h : Holes)
                if (h.object) GridSolver->RemoveOpening(h.object);
        }
        PrecalcFile.object = nullptr;
        for (uint32_t i = Occluders.count; i-- > 0;)
            Occluders.data[i].object = nullptr;
        for (uint32_t i = Holes.count; i-- > 0;)
            Holes.data[i].helper.object = nullptr;
        for (uint32_t i = Effectors.count; i-- > 0;)
            Effectors.data[i].helper.object = nullptr;
        for (uint32_t i = Lights.count; i-- > 0;)
            Lights.data[i].object = nullptr;
        // The targets pointed into the lights' matrices, so they must not outlive the light
        // references dropped just above.
        targets = SFluidNodeTargets{};
        lightCount = 0;
    }
    CActorEntity::Term();
}

// Ends the volume's runtime parts. The exclusive lock waits for callbacks already sampling or
// shading, and later ones find a null owner, volume or solver.
void CFluidVolumeEntity::ClearRuntime() {
    {
        std::unique_lock<std::shared_mutex> hold(solverLock);
        Lights.Clear();
        if (desc.Mode == 0) {
            // Emitters and holes are released before their lists are cleared, and the lists are
            // cleared before the solver is destroyed.
            ReleaseEffectors(Effectors);
            ResetHoles(Holes);
        }
        Effectors.Clear();
        Holes.Clear();
        Occluders.Clear();
        if (MediumRecord) {
            // Effects still holding the record no longer call back into this volume.
            MediumRecord->enabled = 0;
            MediumRecord->callback = nullptr;
            MediumRecord->solver = nullptr;
            MediumRecord->words[0] = nullptr;
        }
        MediumRecord = nullptr;
        ParticleLightingBody.mode = 0;
        // Effects may still point at this lighting body; with a null owner, ShadeBatch does
        // nothing.
        ParticleLightingBody.owner = nullptr;
        if (GridSolver) GridSolver->~CFluidSolver();
        if (PrecalcPlayer) PrecalcPlayer->~CFluidPrecalcGrid();
        GridSolver = nullptr;
        PrecalcPlayer = nullptr;
        currentSolver = nullptr;
    }
    CActorEntity::ClearRuntime();
}

// The solver steps after the base update.
void CFluidVolumeEntity::Manage() {
    CActorEntity::Manage();
    StepSolver(GameFrameTime());
    // Once, two seconds in: what the smoke made of the particles it was handed.
    managedTime_ += GameFrameTime();
    if (!shadingLogged_ && managedTime_ >= 2.0f) {
        shadingLogged_ = true;
        const uint64_t records = shadedRecords.load(std::memory_order_relaxed);
        const uint64_t sum = shadedAlphaSum.load(std::memory_order_relaxed);
        // Each record has four corners, so 10 records with an alpha sum of 4000 give a mean of
        // 100. Hidden records count in the divisor but add no alpha, which lowers the mean.
        ObjectLog().Message("Smoke %s: %llu particle records shaded, mean corner alpha %.1f\n", name,
                            static_cast<unsigned long long>(records),
                            records ? static_cast<double>(sum) / (4.0 * static_cast<double>(records)) : 0.0);
    }
}

// The exclusive lock keeps particles from sampling a flow that is halfway through an update.
void CFluidVolumeEntity::StepSolver(float dt) {
    if (!currentSolver) return;
    std::unique_lock<std::shared_mutex> hold(solverLock);
    currentSolver->Update(dt);
}

// Lets the base link the effect, then attaches every particle effect in it, whether the node is
// one itself or a composite that contains some. Other kinds of node come back untouched.
oxFxHandle CFluidVolumeEntity::LinkFxInstance(const CFxResource* effect, const CFxStartParams& params) {
    const oxFxHandle handle = CActorEntity::LinkFxInstance(effect, params);
    oxFxFx* node = handle.Get();
    if (!node || !MediumRecord) return handle;
    if (node->GetTypeId() == oxFxParticles::s_Type.typeId) {
        if (oxPrtEffect* particles = static_cast<oxFxParticles*>(node)->Effect())
            AttachParticleFx(*particles);
    } else if (node->GetTypeId() == oxFxComposite::s_Type.typeId) {
        oxFxIterator it;
        for (oxFxIterator::Begin(it, node, oxFxParticles::s_Type.typeId); it.Valid(); oxFxIterator::Next(it))
            if (oxPrtEffect* particles = static_cast<oxFxParticles*>(it.node)->Effect())
                AttachParticleFx(*particles);
    }
    return handle;
}

// Redirects an effect to this volume: its smoke medium slots get the volume's record and its
// lighting gets the volume's body.
void CFluidVolumeEntity::AttachParticleFx(oxPrtEffect& particles) {
    for (int32_t g = 0; g < particles.RenderGroupCount() && MediumRecord; ++g) {
        oxPrtRenderGroup& group = particles.RenderGroup(g);
        bool held = false;
        for (int32_t s = 0; s < group.slotCount && s < kPrtGroupSlots; ++s)
            held = held || group.slots[s] == MediumRecord;
        // A group that already holds the record is left alone, so attaching twice does not replace
        // a second smoke slot.
        if (held) continue;
        for (int32_t s = 0; s < group.slotCount && s < kPrtGroupSlots; ++s)
            if (group.slots[s] && group.slots[s]->kind == kPrtMediumSmoke) {
                // Only the first smoke slot is taken; empty slots and media of other kinds stay as
                // they were.
                group.slots[s] = MediumRecord;
                break;
            }
    }
    const oxPrtLighting* base = PrtDefaultLighting();
    // Without a default lighting to copy from, the effect keeps its own lighting, though its
    // medium slots have already been changed.
    if (!base || !base->body) return;
    std::memcpy(ParticleLighting.header, base->header, sizeof(ParticleLighting.header));
    const oxPrtLightingBody& from = *base->body;
    ParticleLightingBody.word0 = from.word0;
    ParticleLightingBody.word2 = from.word2;
    std::memcpy(ParticleLightingBody.params, from.params, sizeof(from.params));
    ParticleLightingBody.flag = from.flag;
    ParticleLightingBody.mode = kLightingModeSmoke;
    ParticleLightingBody.owner = this;
    // One lighting object serves every effect attached to this volume, so it must live as long as
    // any of them uses it.
    ParticleLighting.body = &ParticleLightingBody;
    particles.lighting = &ParticleLighting;
}

// Called per particle to give it the flow's velocity. Outside the grid, or without a usable
// solver, the particle keeps its motion; the result is 0 in every case.
int32_t CFluidVolumeEntity::SampleForParticle(oxPrtMedium& medium, oxPrtParticle& particle,
                                              const oxPrtSpace& space) {
    auto* volume = static_cast<CFluidVolumeEntity*>(medium.words[0]);
    if (!volume) return 0;
    std::shared_lock<std::shared_mutex> hold(volume->solverLock);
    const auto* solver = static_cast<const CFluidGrid*>(medium.solver);
    // The record's solver must still be the volume's current one, which rejects a record whose
    // pointer no longer matches.
    if (!solver || solver != volume->currentSolver) return 0;
    Vec4 at =
        Vec4MulMat44({particle.position[0], particle.position[1], particle.position[2], 1.0f}, space.toWorld);
    at.w = 1.0f;
    Vec4 flow;
    if (solver->VelocityAtWorldPoint(at, flow)) {
        // Clearing w makes this a direction, so the matrix turns and scales it without adding its
        // translation.
        flow.w = 0.0f;
        flow = Vec4MulMat44(flow, space.toLocal);
        flow.w = 0.0f;
        // The flow replaces the particle's velocity instead of adding to it, and the force
        // gathered so far is dropped, so the particle simply follows the smoke.
        std::memcpy(particle.velocity, &flow.x, sizeof(particle.velocity));
        std::memset(particle.force, 0, sizeof(particle.force));
    }
    return 0;
}

void CFluidVolumeEntity::ShadeBatch(void* owner, oxGfxParticle* records, int32_t count, const Vec4& camera,
                                    const Mat44& toWorld) {
    if (owner) static_cast<CFluidVolumeEntity*>(owner)->ShadeParticleBatch(records, count, camera, toWorld);
}

namespace {

Vec4 WorldPositionOf(const oxGfxParticle& p, const Mat44& toWorld) {
    Vec4 at = Vec4MulMat44({p.position[0], p.position[1], p.position[2], 1.0f}, toWorld);
    at.w = 1.0f;
    return at;
}

}  // namespace

// Shades a batch in passes: all particles first deposit density, then each is faded by the depth
// towards the camera, then darkened by the lights. Depths read before every particle was added
// would miss part of the smoke.
void CFluidVolumeEntity::ShadeParticleBatch(oxGfxParticle* records, int32_t count, const Vec4& camera,
                                            const Mat44& toWorld) {
    if (!records || count <= 0) return;
    {
        std::shared_lock<std::shared_mutex> hold(solverLock);
        // The shared lock above admits several batches at once, but each one rewrites the solver's
        // nodes and view point, so this second lock lets them through one by one.
        std::lock_guard<std::mutex> shading(shadingLock);
        CFluidGrid* solver = currentSolver;
        if (solver && (desc.ParticlesVisibilityTestEnabled || lightCount > 0)) {
            // Density belongs to a single batch; without the reset, the previous batch would shade
            // this one.
            solver->ResetNodes();
            for (int32_t i = 0; i < count; ++i) {
                oxGfxParticle& p = records[i];
                p.visibility = 1.0f;
                solver->AddDensity(WorldPositionOf(p, toWorld), p.width, p.height);
            }
            if (desc.ParticlesVisibilityTestEnabled) {
                // The batch's camera, in grid space, for the view depths of this batch's nodes.
                const Vec4 eye = {camera.x, camera.y, camera.z, 1.0f};
                solver->viewPoint = Vec4MulMat44(eye, solver->invWorldMatrix);
                const float t = desc.ParticlesVisibilityDensityThreshold;
                const float f = desc.ParticlesVisibilityAttenuationFactor;
                // The threshold widens into a band: with t = 0.5 and f = 0.8, fading starts at 0.5
                // - 0.4 = 0.1 and particles vanish above 0.5 * 1.8 = 0.9.
                for (int32_t i = 0; i < count; ++i)
                    FadeParticleByDensity(records[i], WorldPositionOf(records[i], toWorld), t * (1.0f + f),
                                          t - t * f);
            }
            if (lightCount > 0)
                for (int32_t i = 0; i < count; ++i)
                    if (records[i].visibility > 0.0f)
                        ShadeParticleByLights(records[i], WorldPositionOf(records[i], toWorld));
        }
    }
    // The totals for Manage's log are gathered after both locks are released, so they hold up
    // neither stepping nor other batches.
    uint64_t alphas = 0;
    for (int32_t i = 0; i < count; ++i)
        if (records[i].visibility > 0.0f)
            for (int c = 0; c < 4; ++c)
                alphas += records[i].coloursA[c][3];
    shadedRecords.fetch_add(uint64_t(count), std::memory_order_relaxed);
    shadedAlphaSum.fetch_add(alphas, std::memory_order_relaxed);
}

// Above a the particle is hidden by a visibility of -1, at or below b it is unchanged, and between
// them alpha falls linearly. With a = 0.9, b = 0.1 and d = 0.5 the scale is 0.5, so alpha 200
// becomes 100. The division is reached only when b < d <= a, so it never divides by zero.
void CFluidVolumeEntity::FadeParticleByDensity(oxGfxParticle& p, const Vec4& at, float a, float b) {
    const float d = currentSolver->ViewDepthAt(at);
    if (d > a) {
        p.visibility = -1.0f;
        return;
    }
    if (!(d > b)) return;
    const float scale = (a - d) / (a - b);
    for (int c = 0; c < 4; ++c)
        p.coloursA[c][3] = ShadedByte(static_cast<float>(p.coloursA[c][3]) * scale);
}

// Multiplies the corner colours by one factor per shading light and leaves alpha alone. Working in
// floats means the fraction is dropped once at the end, not after each light.
void CFluidVolumeEntity::ShadeParticleByLights(oxGfxParticle& p, const Vec4& at) {
    float rgb[4][3];
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 3; ++k)
            rgb[c][k] = static_cast<float>(p.coloursA[c][k]);
    const float threshold = desc.ShadowThreshold;
    for (int32_t l = 0; l < lightCount; ++l) {
        // Skipped lights keep their index, since l also selects the matching depth in the solver.
        if (lightKinds[l] != kLightKindShading) continue;
        const float t = currentSolver->LightDepthAt(at, l);
        // Falls from 1 with no smoke in front to 0 at the threshold: with a threshold of 0.5, a
        // depth of 0.2 gives 0.6. Depths at or past the threshold give 0 before the curve is
        // applied.
        const float input = threshold > t ? 1.0f - t / threshold : 0.0f;
        const float factor = g_ShadowCurve ? g_ShadowCurve->EvaluateAt(input) : input;
        for (auto& corner : rgb)
            for (float& v : corner)
                v *= factor;
    }
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 3; ++k)
            p.coloursA[c][k] = ShadedByte(rgb[c][k]);
}

// ---- Stabilisation ------------------------------------------------------------------------------------

void CFluidStabilizeBehavior::Load(CResourceBank* owner, const oxXMBNode& node) {
    CActorBehavior::Load(owner, node);
    params.MinStabilizationTime = XmbReadFloat(node, "_MinStabilizationTime", 5.0f);
    params.MaxPrecalcTime = XmbReadFloat(node, "_MaxPrecalcTime", 60.0f);
    // Stored as a cosine so directions can be compared without an inverse cosine; the default 5
    // degrees becomes about 0.996.
    params.CosStabilizationAngle =
        std::cos(XmbReadFloat(node, "_StabilizationAngle", 5.0f) * kDegreesToRadians);
    params.StabilizationLength = XmbReadFloat(node, "_StabilizationLength", 0.01f);
    deadline = 0.0f;
    stableSince = 0.0f;
}

void CFluidStabilizeBehavior::Init() {
    CActorBehavior::Init();
    // Null when the owner is not a smoke volume, in which case OnEvent and Manage do nothing
    // further.
    volume = dynamic_cast<CFluidVolumeEntity*>(owner);
}

void CFluidStabilizeBehavior::Term() {
    volume = nullptr;
    CActorBehavior::Term();
}

void CFluidStabilizeBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    CActorBehavior::Begin(previous, startState, arguments);
    // Starting the behaviour sends itself event 1, so the timers start without an outside trigger.
    OnEvent(1);
}

// Starts the settling period, but only on event 1 and while the solver's state is 0. A live grid
// also goes into precompute; a replayed one only gets its times set.
void CFluidStabilizeBehavior::OnEvent(int32_t event) {
    if (event != 1 || !volume) return;
    CFluidGrid* solver = volume->CurrentSolver();
    if (!solver || solver->GetState() != 0) return;
    const float now = GameAbsoluteTime();
    startedAt = now;
    deadline = now + params.MaxPrecalcTime;
    // -1 means not stable yet; Manage compares against exactly this value.
    stableSince = -1.0f;
    if (CFluidSolver* grid = volume->GridSolver) {
        std::unique_lock<std::shared_mutex> hold(volume->solverLock);
        grid->precompute = 1;
        grid->precomputeStep = 1.0f / SmokeMinFps();
    }
}

// Watches the solver while the behaviour is in state 1 and ends precompute once the flow is steady
// or the deadline has passed.
void CFluidStabilizeBehavior::Manage() {
    CActorBehavior::Manage();
    if (state == kStateStable || !volume) return;
    CFluidGrid* solver = volume->CurrentSolver();
    if (!solver) return;
    const int32_t solverState = solver->GetState();
    // A replay whose solver reaches state 1 has nothing to settle, so it goes straight to the
    // stable state.
    if (solverState == 1 && !volume->GridSolver) {
        SetState(kStateStable);
        return;
    }
    if (state != 1 || solverState != 0) return;
    CFluidSolver* grid = volume->GridSolver;
    const bool stable = grid && grid->IsSteady(params.CosStabilizationAngle, params.StabilizationLength);
    const float now = GameAbsoluteTime();
    // Losing steadiness before the deadline clears the mark, so the next steady moment is timed
    // and logged afresh.
    if (!stable && !(now > deadline)) {
        stableSince = -1.0f;
        return;
    }
    if (!stable) {
        // Marks a time-out. It differs from -1, so a flow that turns steady later does not record
        // or log a stable time.
        stableSince = -FLT_MAX;
    } else if (stableSince == -1.0f) {
        stableSince = now;
        ObjectLog().Message("Smoke %s: stable after %.1f s\n", volume->name, now - startedAt);
    }
    // Settled or out of time: the grid goes back to its frame's share of a cycle.
    if (grid && grid->precompute) {
        // The flag changes under the exclusive lock, so it cannot flip while StepSolver is inside
        // the solver. The test above means this lock is taken only while precompute is still on.
        std::unique_lock<std::shared_mutex> hold(volume->solverLock);
        grid->precompute = 0;
    }
}
