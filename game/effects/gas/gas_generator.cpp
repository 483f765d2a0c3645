/*
 * Runs gas and water jets as lists of short-lived spheres shot from a nozzle, and keeps the jet's
 * effects, collision effects and light in step with them. Init resolves references, and Update
 * then takes nozzle, spheres, effects and emission in that order, because each uses what the one
 * before has set. Spheres of a gas jet may carry a brush in the fire system; a brush that burns
 * makes the whole jet burn, which decides between the gas and the fire effect pair. Spheres and
 * brushes come from two pools shared by all generators, so the pools must outlive them.
 */
#include "game/effects/gas/gas_generator.h"

#include <cmath>
#include <new>

#include "engine/anim/skeleton/anm_skeleton.h"
#include "engine/fx/effects/fx_node.h"
#include "engine/fx/effects/fx_types.h"
#include "engine/platform/contract.h"
#include "engine/platform/memory/memlib.h"
#include "engine/platform/memory/pool.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/core/progress/chunk_stream.h"
#include "game/fire/fire_brush.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/entities/entity_script_views.h"
#include "game/objects/entities/entity_world.h"
#include "game/objects/registry/object_host.h"

namespace {

CGasWorld s_defaultWorld;
CGasWorld* s_world = nullptr;
CDynPoolBase* s_spherePool = nullptr;
CDynPoolBase* s_brushPool = nullptr;
// Counts the spheres of all generators together, raised in EmitSphere and lowered in FreeSphere;
// SphereCount gives one generator's share.
int32_t s_spheresInUse = 0;

constexpr uint32_t kGasChunkTag = ChunkTag("CGN");

// Returns null before the memory library is up or when the pool is refused. CreateGasPools tries
// again at the next Init, since it fills in just the pools that are null.
CDynPoolBase* MakePool(const char* name, uint32_t size, uint32_t kind) {
    CAllocatorParams params;
    params.kind = kind;
    params.initialSize = 0;
    CDynPoolBase* pool = g_MemoryLib.IsInitialised() ? g_MemoryLib.CreatePool(name, size, params) : nullptr;
    if (!pool) ObjectLog().Error("Gas jets: the pool \"%s\" cannot be made; no jet emits\n", name);
    return pool;
}

// The bounds passed in serve as the defaults, so a missing key leaves that bound as it was. Bounds
// in the wrong order are accepted here, because GasRandomRange swaps them when drawing.
void ReadRange(const oxXMBNode& node, float& min, float& max) {
    min = XmbReadFloat(node, "RangeMin", min);
    max = XmbReadFloat(node, "RangeMax", max);
}

void ReadPhase(const oxXMBNode& node, CGasPhaseRange& range) {
    ReadRange(node.GetChildByName("Time"), range.timeMin, range.timeMax);
    ReadRange(node.GetChildByName("Power"), range.powerMin, range.powerMax);
    ReadRange(node.GetChildByName("Radius"), range.radiusMin, range.radiusMax);
}

void ReadFx(const oxXMBNode& node, const char* key, CCarriedFx& fx) {
    if (node.FindChild(key) >= 0) CCarriedFx::ReadProperties(fx, node.GetChildByName(key));
}

// A 64-bit id: a 64-bit value as it is, another scalar converted, an absent or empty node 0.
uint64_t ReadId(const oxXMBNode& node, const char* key) {
    // Zero stands for no id: Init looks up nothing for it and leaves the resource null.
    if (node.FindChild(key) < 0) return 0;
    const oxXMBNode child = node.GetChildByName(key);
    return child.HasValue() && child.GetType() != kXmbObject && !child.IsArray() ? child.GetUInt64() : 0;
}

float Lerp(float p, float q, float t) {
    // Outside 0 to 1 the nearer end is returned exactly, so nothing overshoots. With p = 0, q = 8
    // and t = 0.25 the result is 2.
    if (t <= 0.0f) return p;
    if (t >= 1.0f || p == q) return q;
    return p + (q - p) * t;
}

CFireBrushState::Buffer& GameBuffer(CFireBrushState& state) {
    // The two buffers alternate with the sequence number: sequence 1 selects buffer 0, sequence 2
    // buffer 1, sequence 3 buffer 0 again. The sequence can move on between frames, so ask for the
    // buffer at each use and do not keep the reference.
    return state.buffers[(state.sequence - 1u) & 1u];
}

Vec4 Madd(const Vec4& a, const Vec4& b, float s) {
    return {a.x + b.x * s, a.y + b.y * s, a.z + b.z * s, a.w + b.w * s};
}

void FillTranslation(Mat44& m, const Vec4& p) {
    m = kMat44Identity;
    m.r[3] = {p.x, p.y, p.z, 1.0f};
}

}  // namespace

CGasWorld& GasWorld() {
    return s_world ? *s_world : s_defaultWorld;
}

void SetGasWorld(CGasWorld* world) {
    ZORVA_ASSERT_MAIN_THREAD();
    // Null puts the default world back, so GasWorld always has something to return. The world is
    // not owned and must stay alive until another is set.
    s_world = world;
}

void CreateGasPools() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Each Init comes through here; pools that exist are kept, so only the first call does any
    // work.
    if (!s_spherePool) s_spherePool = MakePool("Gas Sphere Pool", sizeof(CGasSphere), 1);
    if (!s_brushPool) s_brushPool = MakePool("Gas Brushes Pool", sizeof(CGasBrush), 2);
}

void DestroyGasPools() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Every sphere must have been released before this: a generator that still lists some would
    // later walk memory that is gone.
    if (s_spherePool) g_MemoryLib.DestroyAllocator(s_spherePool);
    if (s_brushPool) g_MemoryLib.DestroyAllocator(s_brushPool);
    s_spherePool = s_brushPool = nullptr;
}

int32_t GasSpheresInUse() {
    return s_spheresInUse;
}

// ---- Parameters ---------------------------------------------------------------------------------------

void CGasGeneratorParams::Read(const oxXMBNode& node) {
    // The flags and the phase ranges keep their present values when the node lacks them, whereas
    // the rate, gravity, aperture and alpha ratios fall back to the constants given here. Reading
    // a second node into the same parameters therefore carries over some of the first.
    enabledAtStart = XmbReadInt(node, "EnabledAtStart", enabledAtStart) != 0;
    burningAtStart = XmbReadInt(node, "BurningAtStart", burningAtStart) != 0;
    generatingWater = XmbReadInt(node, "GeneratingWater", generatingWater) != 0;
    debugDisplay = XmbReadInt(node, "DebugDisplay", debugDisplay) != 0;
    maxNbGeneratedPerSecond = XmbReadInt(node, "MaxNbGeneratedPerSecond", 30);
    ReadPhase(node.GetChildByName("Appear"), appear);
    ReadPhase(node.GetChildByName("Life"), life);
    ReadPhase(node.GetChildByName("Disappear"), disappear);
    ReadRange(node.GetChildByName("InitialForce"), initialForceMin, initialForceMax);
    lifeForceAdd = XmbReadFloat(node, "LifeForceAdd", 6.0f);
    const float aperture = XmbReadFloat(node, "Aperture", 0.2f);
    // The aperture is a sideways offset per unit of forward direction, not an angle: 0.2 lets a
    // sphere lean up to about 11 degrees from the nozzle's axis along each of the two side axes.
    apertureMin = -aperture;
    apertureMax = aperture;
    gravity = XmbReadFloat(node, "Gravity", -8.0f);
    ReadFx(node, "GasFxLink", gasFxLink);
    ReadFx(node, "GasFxNoLink", gasFxNoLink);
    ReadFx(node, "FireFxLink", fireFxLink);
    ReadFx(node, "FireFxNoLink", fireFxNoLink);
    gasCollisionFx = ReadId(node, "GasCollisionFx");
    fireCollisionFx = ReadId(node, "FireCollisionFx");
    noLinkAlphaRatio = XmbReadFloat(node, "NoLinkAlphaRatio", 1.0f);
    linkAlphaRatio = XmbReadFloat(node, "LinkAlphaRatio", 1.0f);
    // Reset first, so that a node without a light does not keep the one of an earlier read. Only
    // the id and the flags are set here; Init finds the light itself.
    compLight = CGasLightRef();
    if (node.FindChild("CompLight") >= 0) {
        const oxXMBNode light = node.GetChildByName("CompLight");
        compLight.flags = uint32_t(XmbReadFirstIntDefault(light.GetChildByName("LightFlags"), 0));
        compLight.lightId = ReadPropertyU64(light, "Light");
    }
}

// ---- Helpers --------------------------------------------------------------------------------------------

namespace {

// The jets draw from a generator of their own: the game's shared one stays as the other effects use it,
// whatever jets run.
uint32_t s_gasRandom = 0x2545F491u;

}  // namespace

void SeedGasRandom(uint32_t seed) {
    // The state must never be zero: the shifts and xors below would turn zero into zero for ever,
    // and each draw would be 0.
    s_gasRandom = seed ? seed : 0x2545F491u;
}

int32_t GasRandom15() {
    // A 32-bit xorshift step. The low nine bits of the new state are dropped and the next fifteen
    // returned, so the result lies in 0 to 32767.
    uint32_t x = s_gasRandom;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s_gasRandom = x;
    return int32_t((x >> 9) % 32768u);
}

float GasRandomRange(float a, float b) {
    // Swapped bounds are put in order, which also covers a negative aperture, where the minimum
    // comes out above the maximum. Both ends can be drawn: between 2 and 6, a draw of 0 gives 2
    // and one of 32767 gives 6, up to rounding.
    if (b < a) {
        const float t = a;
        a = b;
        b = t;
    }
    return a + float(GasRandom15()) * (1.0f / 32767.0f) * (b - a);
}

CGasPhase SampleGasPhase(const CGasPhaseRange& range, float scale) {
    // The scale, which is the jet's intensity, weakens power and radius but not the time, so a
    // weak jet's spheres live as long as a strong one's.
    CGasPhase phase;
    phase.time = GasRandomRange(range.timeMin, range.timeMax);
    phase.power = GasRandomRange(range.powerMin, range.powerMax) * scale;
    phase.radius = GasRandomRange(range.radiusMin, range.radiusMax) * scale;
    return phase;
}

float GasMaxReach(const CGasGeneratorParams& p) {
    // The distance is the mean of start and end speed times the flight time, with each phase at
    // its longest. With force 2, total time 3 and start speed 4 the end speed is 10, and the reach
    // (4 + 10) / 2 * 3 = 21. A zero force is handled apart because the general formula divides by
    // it.
    const float f = p.lifeForceAdd;
    const float t = p.appear.timeMax + p.life.timeMax + p.disappear.timeMax;
    const float s = p.initialForceMax;
    const float e = f * t + s;
    if (f == 0.0f) return e * t;
    // |E - S| / |F| is the flight time T, also for a jet that slows down (F < 0).
    return (s + e) * 0.5f * (std::fabs(e - s) / std::fabs(f));
}

// Builds the rotation that turns v onto n, with p as the translation; both vectors must have
// length 1 for the angle to be right. For v = (0, 0, 1) and n = (0, 1, 0) the axis is (-1, 0, 0),
// the angle a quarter turn, and row 2 becomes (0, 1, 0).
Mat44 MatrixFromVectorToNormal(const Vec4& n, const Vec4& v, const Vec4& p) {
    const float d = n.x * v.x + n.y * v.y + n.z * v.z + n.w * v.w;
    // Rounding can push the dot product of two unit vectors just past 1 or -1, where acos returns
    // NaN; hence the two outer cases.
    const float angle = d >= 1.0f ? 0.0f : d <= -1.0f ? 3.14159265f : std::acos(d);
    Vec4 axis = Vec3Cross(v, n);
    float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    // The cross product of v with a coordinate axis vanishes when the two are parallel, so the x
    // axis is used only while v is well away from it, and the y axis otherwise.
    if (length < 1e-6f && angle != 0.0f) {
        // Opposite vectors give no axis: any axis perpendicular to v turns the half turn.
        axis = std::fabs(v.x) < 0.9f ? Vec3Cross(v, Vec4{1, 0, 0, 0}) : Vec3Cross(v, Vec4{0, 1, 0, 0});
        length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    }
    // For vectors that already agree the angle is 0 and the rotation stays the identity, which
    // also avoids dividing by an axis of length zero.
    Mat44 m = kMat44Identity;
    if (length >= 1e-6f && angle != 0.0f) {
        const float x = axis.x / length, y = axis.y / length, z = axis.z / length;
        const float c = std::cos(angle), s = std::sin(angle), k = 1.0f - c;
        // Rows are the images of the axes (row vectors times the matrix).
        m.r[0] = {c + x * x * k, x * y * k + z * s, x * z * k - y * s, 0.0f};
        m.r[1] = {y * x * k - z * s, c + y * y * k, y * z * k + x * s, 0.0f};
        m.r[2] = {z * x * k + y * s, z * y * k - x * s, c + z * z * k, 0.0f};
    }
    m.r[3] = {p.x, p.y, p.z, 1.0f};
    return m;
}

// ---- The generator --------------------------------------------------------------------------------------

const float CGasGenerator::kBrushCorners[8][3] = {{-0.308f, 0.271f, 0.090f},  {-0.278f, -0.042f, -0.323f},
                                                  {-0.045f, -0.388f, 0.089f}, {0.393f, -0.042f, -0.209f},
                                                  {-0.040f, 0.270f, -0.057f}, {0.223f, 0.266f, 0.241f},
                                                  {0.035f, -0.137f, -0.016f}, {0.115f, -0.192f, 0.349f}};

// AttachBrush copies these and then replaces entries 0, 3 and 4 for each brush: entry 0 by the
// drawn power, the other two by that power divided by the value here. Entries 3 and 4 must
// therefore not be zero.
const float CGasGenerator::kBrushMaterial[12] = {100.0f,  0.0f, 0.0f,  0.0001f, 1.0f,  0.001f,
                                                 6000.0f, 1.5f, 0.21f, 0.0f,    20.0f, 100.0f};

CGasGenerator::~CGasGenerator() {
    // Gives back only the spheres; the linked effects are released in Reset and Term, which need
    // the owner to be alive.
    ReleaseSpheres();
}

void CGasGenerator::Init(CActorEntity& actor) {
    ZORVA_ASSERT_MAIN_THREAD();
    owner = &actor;
    CreateGasPools();
    // References: the four effects, the two collision effects and the light, through the actor's bank.
    CEntityWorld& world = EntityWorld();
    CCarriedFx* effects[4] = {&params.gasFxLink, &params.gasFxNoLink, &params.fireFxLink,
                              &params.fireFxNoLink};
    // An id of 0 or a failed lookup leaves the effect null, and LinkPair then passes over it.
    for (CCarriedFx* fx : effects)
        fx->effect = fx->fxId ? world.FindFxResource(actor.bank, fx->fxId) : nullptr;
    gasCollisionResource =
        params.gasCollisionFx ? world.FindFxResource(actor.bank, params.gasCollisionFx) : nullptr;
    fireCollisionResource =
        params.fireCollisionFx ? world.FindFxResource(actor.bank, params.fireCollisionFx) : nullptr;
    params.compLight.light =
        params.compLight.lightId ? BehaviorWorld().FindEntity(actor.bank, params.compLight.lightId) : nullptr;
    if (params.compLight.lightId && !params.compLight.light)
        ObjectLog().Error("Gas %s: light %016llX is not in its bank\n", actor.name,
                          static_cast<unsigned long long>(params.compLight.lightId));
    // A dynamic_cast of null gives null, so one test covers both a missing light and an entity
    // that is no light. Bit 0 of the flags gives the light's first state.
    if (auto* light = dynamic_cast<IScriptLight*>(params.compLight.light)) {
        if (params.compLight.flags & 1u)
            light->SwitchLightOn();
        else
            light->SwitchLightOff();
    }

    enableRequest = params.enabledAtStart;
    igniteRequest = params.burningAtStart;
    emitCredit = 0.0f;
    intensity = params.enabledAtStart ? 1.0f : 0.0f;
    started = 0;
    // An actor not yet valid in the chapter is started by its first Update instead. The collision
    // resources must be resolved before this, since Start makes effects from them.
    if (actor.IsValidInChapter()) Start();
    maxReach = GasMaxReach(params);
    // Until a ray has been cast the jet is taken to be unobstructed.
    reach = maxReach;
    rayIgnore[0] = owner;
    rayIgnore[1] = rayIgnore[2] = rayIgnore[3] = nullptr;
    brushState = 0;
    Reset();
}

// Draws one size for the corner set that all brushes of this jet share: a radius of 2 turns the
// first corner's x from -0.308 into -0.616. Water jets carry no brushes, so they take 1 and draw
// no random number.
void CGasGenerator::Start() {
    started = 1;
    const float s =
        params.generatingWater ? 1.0f : GasRandomRange(params.life.radiusMin, params.life.radiusMax);
    for (int32_t i = 0; i < 8; ++i)
        brushCorners[i] = {kBrushCorners[i][0] * s, kBrushCorners[i][1] * s, kBrushCorners[i][2] * s, 1.0f};
    CreateCollisionEffects();
}

// Returns the jet to its starting state at once, dropping its spheres without a fade. The measured
// reach, the emission credit and the count of emitted spheres are not touched.
void CGasGenerator::Reset() {
    ZORVA_ASSERT_MAIN_THREAD();
    brushState = 0;
    DetachEffects();
    ReleaseSpheres();
    enabled = enableRequest = params.enabledAtStart;
    intensity = params.enabledAtStart ? 1.0f : 0.0f;
    burning = igniteRequest = params.burningAtStart;
}

void CGasGenerator::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (owner)
        ObjectLog().Message("Gas %s: reach %.2f of %.2f, %d spheres emitted, burning %s\n", owner->name,
                            static_cast<double>(reach), static_cast<double>(maxReach), spheresEmitted,
                            everBurnt ? "yes" : "no");
    Reset();
    DestroyCollisionEffects();
    ReleaseSpheres();
    ClearReferences();
    // Cleared last, because Reset releases the linked effects through the owner. After this
    // UpdateNozzle and LinkPair return without doing anything.
    owner = nullptr;
}

// Drops the resolved pointers but keeps the ids, so a later Init can look them up again.
void CGasGenerator::ClearReferences() {
    params.gasFxLink.effect = params.gasFxNoLink.effect = nullptr;
    params.fireFxLink.effect = params.fireFxNoLink.effect = nullptr;
    gasCollisionResource = fireCollisionResource = nullptr;
    params.compLight.light = nullptr;
}

void CGasGenerator::UpdateNozzle() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!owner) return;
    // The gas link effect's bone places the nozzle for everything, the fire effects and the
    // spheres included; with bone 0 the owner's own matrix is used. Row 3 of the result is the
    // mouth, row 2 the direction of the jet.
    if (params.gasFxLink.bone != 0) {
        // The link effect's bone: its pose scaled by the owner's scale, in the world, axes of length 1; a
        // bone the skeleton lacks is bone 0.
        const int32_t index =
            owner->skeletonBlock
                ? oxAnmSkeleton{owner->skeletonBlock}.FindBoneIndex(uint32_t(params.gasFxLink.bone))
                : -1;
        nozzle = owner->GetBoneWorldMatrix(index < 0 ? 0u : uint32_t(index), true);
        return;
    }
    nozzle = owner->worldMatrix;
}

uint32_t GasSphereDebugColour(const CGasSphere& sphere) {
    // The fraction is the present power over the life power, and a life power of 0 counts as 0. At
    // half power b is 255 - 64 = 191 and g is 127.
    const float f = sphere.life.power != 0.0f ? sphere.power / sphere.life.power : 0.0f;
    const uint32_t b = uint32_t(255 - int32_t(f * 128.0f)) & 0xFFu;
    const uint32_t g = uint32_t(int32_t(f * 255.0f)) & 0xFFu;
    // The bytes in memory order: (b, g', b, 0xFF) with a brush, (b, b, g, 0x80) without.
    if (sphere.brush) {
        const uint32_t shown = (sphere.flags & 1u) ? 255u - g : g;
        return b | shown << 8 | b << 16 | 0xFFu << 24;
    }
    return b | b << 8 | g << 16 | 0x80u << 24;
}

void CGasGenerator::DrawDebug() {
    for (const CGasSphere* s = newestSphere; s; s = s->older) {
        // The box reaches half the radius each way, like the boxes StepSphere gives the brush: the
        // radius is the edge of a cube here.
        const float h = s->radius * 0.5f;
        GasWorld().DebugBox({s->position.x - h, s->position.y - h, s->position.z - h, 1.0f},
                            {s->position.x + h, s->position.y + h, s->position.z + h, 1.0f},
                            GasSphereDebugColour(*s));
    }
}

void CGasGenerator::Update() {
    ZORVA_ASSERT_MAIN_THREAD();
    const float dt = GasWorld().FrameTime();
    if (!started) Start();
    // Nobody holds the owner or carries it in a slot yet: the brushes keep the free state.
    brushState = 0;
    // Must come before the spheres: UpdateSpheres starts missing effects at the nozzle, and
    // EmitSphere takes position and direction from it.
    UpdateNozzle();
    UpdateSpheres(dt);
    if (enableRequest) intensity = 1.0f;
    const float i = intensity;
    // Zero needs a case of its own: the formula would still give a volume of 0.3, and the effects
    // would never become quiet and be released. An intensity of 0.5 would give a volume of 0.65
    // and a strength of 0.5.
    if (i == 0.0f)
        UpdateEffects(0.0f, 0.0f);
    else
        UpdateEffects(0.3f + 0.7f * i, i);
    if (i != 0.0f) {
        // Fractions of a sphere are carried over to the next frame. At 30 a second and frames of
        // 0.05 s the credit grows by 1.5: the first frame emits one and keeps 0.5, the second
        // emits one and keeps 1.0, the third emits two.
        emitCredit += float(params.maxNbGeneratedPerSecond) * dt;
        while (emitCredit > 1.0f) {
            // The credit is spent even when the pool is full, so no backlog builds up to burst out
            // later. New spheres take their first step in the next frame.
            EmitSphere();
            emitCredit -= 1.0f;
        }
    }
    if (auto* light = dynamic_cast<IScriptLight*>(params.compLight.light)) {
        // Through the script's switch, so that the light's enabled byte follows: a light switched on
        // without it still read as off, and was switched on again every frame.
        SwitchScriptLight(*light, burning || params.generatingWater);
    }
    if (burning) {
        everBurnt = 1;
        SendHits();
    }
    if (params.debugDisplay) DrawDebug();
}

// ---- Spheres --------------------------------------------------------------------------------------------

int32_t CGasGenerator::SphereCount() const {
    int32_t n = 0;
    for (const CGasSphere* s = newestSphere; s; s = s->older)
        ++n;
    return n;
}

// Makes a brush and its fire state and queues it for the fire system. Null when either cannot be
// had; the sphere then flies without one, and the code that uses a sphere's brush tests for that.
CGasBrush* CGasGenerator::AttachBrush(const Mat44& at) {
    void* room = s_brushPool ? s_brushPool->Alloc() : nullptr;
    if (!room) return nullptr;
    auto* brush = new (room) CGasBrush();
    IFireBrushHost& host = FireBrushHost();
    brush->fireState = host.AllocFireBrushState();
    if (!brush->fireState) {
        // The brush was built by hand in pool memory, so it is destroyed by hand before the memory
        // goes back.
        brush->~CGasBrush();
        s_brushPool->Free(brush);
        return nullptr;
    }
    CFireBrushState& state = *brush->fireState;
    const float p = GasRandomRange(params.life.powerMin, params.life.powerMax);
    for (int32_t k = 0; k < 12; ++k)
        state.material[k] = kBrushMaterial[k];
    state.material[0] = p;
    state.material[3] = p / kBrushMaterial[3];
    state.material[4] = p / kBrushMaterial[4];
    // The state only points at the brush's cells and the generator's corners, so it must be out of
    // the fire system before either of them goes away.
    state.cells = brush->cells;
    state.cellCount = 8;
    state.cellPositions = brushCorners;
    state.table[0] = 4;
    state.table[1] = 1;
    state.table[2] = 4;
    state.table[3] = 5;
    state.kind = 0;
    state.kindWord = 4;
    state.owner = this;
    host.ResetBrushCells(&state, 0, false, igniteRequest != 0, false);
    host.ResetBrushCells(&state, 1, false, igniteRequest != 0, false);
    GameBuffer(state).holderState = uint32_t(brushState);
    host.QueueBrushAdd(&state);
    GameBuffer(state).matrix = at;
    GameBuffer(state).inverse = Mat44InverseRigid(at);
    // Marks that the fire system knows the brush; UpdateSpheres and ReleaseSpheres read it to take
    // the brush out before its memory is freed.
    brush->registered = 1;
    return brush;
}

bool CGasGenerator::EmitSphere() {
    void* room = s_spherePool ? s_spherePool->Alloc() : nullptr;
    if (!room) return false;
    auto* sphere = new (room) CGasSphere();
    ++s_spheresInUse;
    ++spheresEmitted;
    sphere->brush = params.generatingWater ? nullptr : AttachBrush(nozzle);
    const float i = intensity;
    sphere->flags |= 1u;
    sphere->appear = SampleGasPhase(params.appear, i);
    sphere->life = SampleGasPhase(params.life, i);
    sphere->disappear = SampleGasPhase(params.disappear, i);
    const float a = GasRandomRange(params.apertureMin, params.apertureMax);
    // The direction is the nozzle's z axis plus random amounts of its x and y axes, drawn
    // separately, so the jet fills a pyramid and not a round cone. With 0.2 along x and 0 along y
    // it normalises to about (0.196, 0, 0.981) in the nozzle's axes.
    Vec4 d = Madd(nozzle.r[2], nozzle.r[0], a);
    const float b = GasRandomRange(params.apertureMin, params.apertureMax);
    d = Madd(d, nozzle.r[1], b);
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z + d.w * d.w);
    sphere->direction = length > 0.0f ? Vec4Scale(d, 1.0f / length) : d;
    sphere->speed = GasRandomRange(params.initialForceMin, params.initialForceMax) * i;
    sphere->position = nozzle.r[3];
    // The free path is fixed at emission from the last measured reach; an obstacle that moves in
    // later does not shorten the flight of spheres already out.
    sphere->freeLength = reach;
    // New spheres go in at the newest end, so following the older links from newestSphere visits
    // the whole list by age.
    sphere->older = newestSphere;
    sphere->newer = nullptr;
    if (newestSphere)
        newestSphere->newer = sphere;
    else
        oldestSphere = sphere;
    newestSphere = sphere;
    return true;
}

namespace {

// One step of a sphere's life; false once its three phases are over.
bool StepSphere(CGasSphere& s, const CGasGeneratorParams& p, float dt, int32_t brushState) {
    // The age is checked before anything moves. With phases of 0.5, 2 and 0.5 the sphere is over
    // once its age passes 3, and each further call returns false again, which UpdateSpheres relies
    // on.
    s.age += dt;
    if (s.age > s.appear.time + s.life.time + s.disappear.time) return false;
    // The floor of 0.1 keeps a slowing sphere from turning back and keeps the division by the
    // speed in the next step finite.
    s.speed = std::fmax(0.1f, s.speed + p.lifeForceAdd * dt);
    // The direction is multiplied by the speed when the sphere moves, so gravity is divided by it
    // first and the fall comes out the same at any speed. With gravity -8, speed 4 and a step of
    // 0.1 the direction changes by -0.2 and the velocity by -0.8. The direction does not keep
    // length 1.
    s.direction.y += (p.gravity / s.speed) * dt;
    s.position.x += s.direction.x * s.speed * dt;
    s.position.y += s.direction.y * s.speed * dt;
    s.position.z += s.direction.z * s.speed * dt;
    s.freeLength -= s.speed * dt;
    // The distance granted at emission is used up: the motion is cancelled, but the sphere goes on
    // ageing through its phases and keeps its brush.
    if (s.freeLength <= 0.0f) {
        s.direction = {0, 0, 0, 0};
        s.speed = 0.0f;
    }
    // The power rises from the appear value to the life value, holds, then runs to the disappear
    // value. With times 0.5, 2 and 1 and powers 0, 10 and 0 it is 5 at age 0.25, 10 at age 1 and 5
    // again at age 3. A phase of no length goes straight to its end value, which avoids dividing
    // by zero.
    const float a = s.appear.time, l = s.life.time;
    if (s.age <= a)
        s.power = Lerp(s.appear.power, s.life.power, a > 0.0f ? s.age / a : 1.0f);
    else if (s.age < a + l)
        s.power = s.life.power;
    else
        s.power = Lerp(s.life.power, s.disappear.power,
                       s.disappear.time > 0.0f ? (s.age - a - l) / s.disappear.time : 1.0f);
    // Only the power fades; the size stays that of the life phase from the first step to the last.
    s.radius = s.life.radius;
    if (!s.brush || !s.brush->fireState) return true;
    CFireBrushState::Buffer& b = GameBuffer(*s.brush->fireState);
    const float r = s.radius;
    b.changed = 1;
    b.holderState = uint32_t(brushState);
    // The nozzle's rotation that AttachBrush gave the brush is replaced by a plain translation,
    // whose inverse is the negated one. That also lets the world box be the local box moved by the
    // position.
    FillTranslation(b.matrix, s.position);
    FillTranslation(b.inverse, {-s.position.x, -s.position.y, -s.position.z, 1.0f});
    // The radius is the full edge: a radius of 2 at x = 5 gives -1 to 1 in the local box and 4 to
    // 6 in the world box. The fourth component of the local corners carries the radius itself.
    b.localBox[0] = {-0.5f * r, -0.5f * r, -0.5f * r, r};
    b.localBox[1] = {0.5f * r, 0.5f * r, 0.5f * r, r};
    b.worldBox[0] = {s.position.x - 0.5f * r, s.position.y - 0.5f * r, s.position.z - 0.5f * r, 1.0f};
    b.worldBox[1] = {s.position.x + 0.5f * r, s.position.y + 0.5f * r, s.position.z + 0.5f * r, 1.0f};
    return true;
}

}  // namespace

// Opens the file's own step to callers outside it.
bool StepGasSphere(CGasSphere& sphere, const CGasGeneratorParams& params, float dt, int32_t brushState) {
    return StepSphere(sphere, params, dt, brushState);
}

// Unlinks the sphere, moving the list's ends when it was one of them, and returns its memory. A
// brush it carries must already be out of the fire system.
void CGasGenerator::FreeSphere(CGasSphere* sphere) {
    if (sphere->newer)
        sphere->newer->older = sphere->older;
    else
        newestSphere = sphere->older;
    if (sphere->older)
        sphere->older->newer = sphere->newer;
    else
        oldestSphere = sphere->newer;
    if (CGasBrush* brush = sphere->brush) {
        // The state goes before the brush because it points at the brush's cells.
        if (brush->fireState) FireBrushHost().FreeFireBrushState(brush->fireState);
        brush->~CGasBrush();
        if (s_brushPool) s_brushPool->Free(brush);
    }
    sphere->~CGasSphere();
    if (s_spherePool) s_spherePool->Free(sphere);
    --s_spheresInUse;
}

void CGasGenerator::UpdateSpheres(float dt) {
    ZORVA_ASSERT_MAIN_THREAD();
    IFireBrushHost& host = FireBrushHost();
    for (CGasSphere* s = newestSphere; s;) {
        // Taken first, because the sphere may be freed below.
        CGasSphere* older = s->older;
        if (!StepSphere(*s, params, dt, brushState)) {
            // A sphere with a registered brush ends over two frames: this one queues the removal
            // and clears the mark, and in the next its step fails again and it is freed. One
            // without a brush goes at once.
            if (s->brush && s->brush->registered) {
                // Out of the fire system first; the sphere goes a frame later.
                if (s->brush->fireState) host.QueueBrushRemove(s->brush->fireState);
                s->brush->registered = 0;
            } else {
                FreeSphere(s);
            }
        }
        s = older;
    }
    // Read after the steps, so brushes just marked for removal but not yet freed still count.
    // Water jets have no brushes and are never lit this way.
    bool anyBurning = false;
    if (!params.generatingWater)
        for (CGasSphere* s = newestSphere; s && !anyBurning; s = s->older)
            anyBurning = s->brush && s->brush->fireState && GameBuffer(*s->brush->fireState).burning != 0;
    enabled = enableRequest;
    // An ignite request makes the jet burn only while it is enabled, but a burning brush keeps it
    // burning even after it has been switched off, until the last such sphere is gone.
    burning = anyBurning || (igniteRequest && enabled);
    // Starts only the pair that fits the present state; the other pair is faded and let go by
    // UpdateEffectPair.
    if (burning)
        LinkPair(params.fireFxLink, params.fireFxNoLink);
    else if (enabled)
        LinkPair(params.gasFxLink, params.gasFxNoLink);
}

void CGasGenerator::ReleaseSpheres() {
    IFireBrushHost& host = FireBrushHost();
    // FreeSphere moves newestSphere on to the next older one, which is what ends this loop. The
    // brushes are unregistered directly and not queued, because their states are freed in the same
    // pass.
    while (newestSphere) {
        CGasSphere* s = newestSphere;
        if (s->brush && s->brush->registered && s->brush->fireState)
            host.UnregisterBrush(s->brush->fireState, true);
        if (s->brush) s->brush->registered = 0;
        FreeSphere(s);
    }
}

void CGasGenerator::SendHits() {
    // No creature has body fissures a sphere could touch yet, so no hit is sent.
}

// ---- Effects --------------------------------------------------------------------------------------------

void CGasGenerator::LinkPair(CCarriedFx& link, CCarriedFx& noLink) {
    if (!owner) return;
    CCarriedFx* both[2] = {&link, &noLink};
    for (CCarriedFx* fx : both) {
        // Called each frame while the jet is on, so an effect that already has an instance is left
        // alone.
        if (!fx->effect || fx->handle.IsValid()) continue;
        CFxStartParams start;
        start.matrix = nozzle;
        // The generator releases the link itself, in UpdateEffectPair or DetachEffects.
        start.releaseWhenDone = false;
        fx->handle = owner->LinkFxInstance(fx->effect, start);
    }
}

GasPairValues GasEffectPairValues(bool active, float volume, float strength, float reach, float maxReach,
                                  float noLinkAlphaRatio) {
    GasPairValues v;
    // An inactive pair gets zeros for volume and strength, while r and c still follow the reach.
    // With reach 3 of 12 and a ratio of 2, r is 0.25 and c 0.5; a ratio of 8 would give 2 and is
    // capped at 1.
    const float m = active ? 1.0f : 0.0f;
    v.a = m * volume;
    v.b = m * strength;
    v.quiet = v.a == 0.0f && v.b == 0.0f;
    v.r = maxReach > 0.0f ? reach / maxReach : 0.0f;
    v.c = std::fmin(noLinkAlphaRatio * v.r, 1.0f);
    return v;
}

void CGasGenerator::UpdateEffects(float volume, float strength) {
    ZORVA_ASSERT_MAIN_THREAD();
    // Both pairs are updated every frame: the one not in use is driven with zeros, so it dies away
    // before it is released.
    UpdateEffectPair(params.gasFxLink, params.gasFxNoLink, gasCollisionEffect, !burning, volume, strength);
    UpdateEffectPair(params.fireFxLink, params.fireFxNoLink, fireCollisionEffect, burning != 0, volume,
                     strength);
}

namespace {

// Row by row, which puts the translation in elements 12 to 14, where GetEffectEmitterFrame reads
// it.
void ToFloats(const Mat44& m, float (&out)[16]) {
    for (int32_t row = 0; row < 4; ++row) {
        out[row * 4 + 0] = m.r[row].x;
        out[row * 4 + 1] = m.r[row].y;
        out[row * 4 + 2] = m.r[row].z;
        out[row * 4 + 3] = m.r[row].w;
    }
}

// The running instance of the handle: valid and not ended.
oxFxFx* EnabledInstance(const oxFxHandle& handle) {
    oxFxFx* fx = handle.Get();
    return fx && !(fx->flags & kFxEnded) ? fx : nullptr;
}

// The instance's nodes of one type, the instance itself first when it is of that type (told by the type's
// descriptor, which holds whether or not the type ids were given out).
template <class T, class F>
void ForEachNodeOfType(oxFxFx* root, F&& f) {
    if (root->GetType() == &T::s_Type) f(static_cast<T&>(*root));
    oxFxIterator it;
    for (oxFxIterator::Begin(it, root, 0); it.Valid(); oxFxIterator::Next(it))
        if (it.node->GetType() == &T::s_Type) f(static_cast<T&>(*it.node));
}

}  // namespace

void CGasGenerator::UpdateEffectPair(CCarriedFx& link, CCarriedFx& noLink, oxFxHandle& collision, bool active,
                                     float volume, float strength) {
    ZORVA_ASSERT_MAIN_THREAD();
    float m[16];
    ToFloats(nozzle, m);
    const float a = active ? volume : 0.0f, b = active ? strength : 0.0f;
    const bool quiet = a == 0.0f && b == 0.0f;
    if (link.handle.IsValid()) {
        if (oxFxFx* fx = link.handle.Get()) fx->flags |= kFxLateUpdate;
        if (EnabledInstance(link.handle)) link.handle.SetWorldMatrix(m);
        // Used when the effect has no emitter to measure from; MeasureReach overwrites it
        // otherwise.
        Vec4 localDirection{0, 0, 1, 0};
        MeasureReach(link.handle, &localDirection);
        // The collision effect shows only for the pair in use and only while the ray hits
        // something. It is turned so that the jet's local direction points along the surface
        // normal, and is placed before it is started.
        if (active && collision.IsValid() && hasHit) {
            SetEffectParams(collision, a, b, 1.0f, 1.0f);
            float c[16];
            ToFloats(MatrixFromVectorToNormal(hitNormal, localDirection, hitPoint), c);
            collision.SetWorldMatrix(c);
            if (!collision.IsActive()) collision.Start(0.0f);
        } else if (collision.IsValid() && collision.IsActive() && !collision.IsStopping()) {
            collision.Stop();
        }
        SetEffectParams(link.handle, a, b, 1.0f, 1.0f);
        // The effect is kept, silent, while spheres are still in flight, and released once the
        // last has gone; LinkPair makes a new one when the jet comes on again.
        if (quiet && !newestSphere) {
            if (owner) owner->ReleaseFxLink(link.handle);
            link.handle = {};
            if (collision.IsValid() && collision.IsActive()) collision.Stop();
        }
    }
    if (noLink.handle.IsValid()) {
        if (oxFxFx* fx = noLink.handle.Get()) fx->flags |= kFxLateUpdate;
        if (EnabledInstance(noLink.handle)) noLink.handle.SetWorldMatrix(m);
        // Casts again from this effect's own emitter. When that succeeds or misses, its result
        // replaces the link effect's, and spheres emitted later in the frame take it as their free
        // path.
        MeasureReach(noLink.handle, nullptr);
        // The fraction of the largest reach the jet gets before it hits something, measured just now.
        const GasPairValues v =
            GasEffectPairValues(active, volume, strength, reach, maxReach, params.noLinkAlphaRatio);
        SetEffectParams(noLink.handle, v.a, v.b, v.r, v.c);
        if (quiet && !newestSphere) {
            if (owner) owner->ReleaseFxLink(noLink.handle);
            noLink.handle = {};
        }
    }
}

void CGasGenerator::SetEffectParams(oxFxHandle& handle, float s, float x, float z, float w) {
    // A negative s, x or w leaves the volume, the emission rate or the alpha as it is. A jet that
    // is switched off gets zero volume and emission whatever is passed.
    oxFxFx* fx = EnabledInstance(handle);
    if (!fx) return;
    const bool on = enabled != 0;
    ForEachNodeOfType<oxFxSound>(fx, [&](oxFxSound& sound) {
        sound.flags |= kFxParametersLocked;
        if (!on)
            sound.volume = 0.0f;
        else if (s >= 0.0f)
            sound.volume = s;
    });
    ForEachNodeOfType<oxFxParticles>(fx, [&](oxFxParticles& particles) {
        particles.flags |= kFxParametersLocked;
        oxPrtEffect* effect = particles.Effect();
        if (!effect || !effect->Root()) return;
        // Read, changed and written back as a whole, so values not set below survive.
        ParticleEmission e = ReadParticleEmission(particles);
        if (on) {
            if (x >= 0.0f) e.rate = x;
            e.level = x;
            e.spread = x * z;
            if (w >= 0.0f) e.alpha = w;
        } else {
            e.rate = e.level = e.spread = 0.0f;
            e.alpha = 1.0f;
        }
        WriteParticleEmission(particles, e);
    });
}

ParticleEmission ReadParticleEmission(const oxFxParticles& node) {
    // The rate and the spread live in the effect's root record, the level and the alpha on the
    // node. Without effect data the defaults of the structure are returned.
    ParticleEmission e;
    const oxPrtEffect* effect = node.Effect();
    if (!effect || !effect->Root()) return e;
    e.rate = effect->Root()->spawnFactor;
    e.level = node.level;
    e.spread = effect->Root()->speedFactor;
    e.alpha = node.emissionAlpha;
    return e;
}

void WriteParticleEmission(oxFxParticles& node, const ParticleEmission& e) {
    oxPrtEffect* effect = node.Effect();
    if (!effect || !effect->Root()) return;
    effect->Root()->spawnFactor = e.rate;
    node.level = e.level;
    effect->Root()->speedFactor = e.spread;
    node.emissionAlpha = e.alpha;
}

bool GetEffectEmitterFrame(const oxFxHandle& handle, Vec4& point, Vec4& direction, Vec4& localDirection) {
    oxFxFx* fx = EnabledInstance(handle);
    if (!fx) return false;
    bool found = false;
    ForEachNodeOfType<oxFxParticles>(fx, [&](oxFxParticles& particles) {
        // The walk cannot be broken off, so once an emitter is found the remaining nodes are
        // passed over here.
        if (found) return;
        oxPrtEffect* effect = particles.Effect();
        if (!effect || !effect->Root()) return;
        float nodeMatrix[16];
        particles.NodeMatrix(nodeMatrix);
        for (int32_t i = 0; i < effect->Root()->emitters.count && !found; ++i) {
            // The emitter's matrix is in the node's frame; its particles leave along its y axis.
            float m[16];
            FxMatMul(effect->Emitter(i).matrix, nodeMatrix, m);
            // Passes over an emitter sitting exactly at the world's origin. With a last element of
            // 1, a translation of (0, 0, 0) sums to 1 and is skipped, while (0, 0.5, 0) sums to
            // 1.25 and is taken.
            const float lengthSq = m[12] * m[12] + m[13] * m[13] + m[14] * m[14] + m[15] * m[15];
            if (lengthSq <= 1.0f) continue;
            point = {m[12], m[13], m[14], m[15]};
            localDirection = {0.0f, 1.0f, 0.0f, 0.0f};
            // The y axis as the matrices scale it, so its length need not be 1; MeasureReach
            // normalises it.
            direction = {m[4], m[5], m[6], 0.0f};
            found = true;
        }
    });
    return found;
}

// Casts a ray along the effect's first usable emitter and stores how far the jet gets. False means
// either no hit or nothing to measure from; in the second case the earlier reach and hit stay in
// force.
bool CGasGenerator::MeasureReach(const oxFxHandle& handle, Vec4* localDirection) {
    Vec4 origin, direction, local;
    if (!GetEffectEmitterFrame(handle, origin, direction, local)) return false;
    const float length =
        std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    if (length <= 0.0f) return false;
    if (localDirection) *localDirection = local;
    direction = Vec4Scale(direction, 1.0f / length);
    // The owner and its holder; no hero's hand object exists yet to add.
    rayIgnore[0] = owner;
    rayIgnore[1] = nullptr;
    float fraction = 1.0f;
    Vec4 point, normal;
    if (GasWorld().CastReach(origin, direction, maxReach, rayIgnore, 2, fraction, point, normal)) {
        // The hit comes as a fraction of the ray: 0.25 of a largest reach of 12 gives 3. Negative
        // fractions count as 0.
        reach = std::fmax(0.0f, fraction) * maxReach;
        hitPoint = point;
        hitNormal = normal;
        hasHit = 1;
        return true;
    }
    // With nothing hit the jet has its full reach, and the point and normal are stand-by values:
    // the far end of the ray and straight up. hasHit at 0 keeps the collision effect from using
    // them.
    reach = maxReach;
    hitPoint = {origin.x + direction.x * maxReach, origin.y + direction.y * maxReach,
                origin.z + direction.z * maxReach, 1.0f};
    hitNormal = {0, 1, 0, 0};
    hasHit = 0;
    return false;
}

void CGasGenerator::CreateCollisionEffects() {
    // Handles that are still valid are kept, so calling this again makes no second effect.
    if (gasCollisionResource && !gasCollisionEffect.IsValid())
        gasCollisionEffect = GasWorld().CreateEffect(gasCollisionResource);
    if (fireCollisionResource && !fireCollisionEffect.IsValid())
        fireCollisionEffect = GasWorld().CreateEffect(fireCollisionResource);
}

void CGasGenerator::DestroyCollisionEffects() {
    oxFxHandle* both[2] = {&gasCollisionEffect, &fireCollisionEffect};
    for (oxFxHandle* h : both) {
        if (!h->IsValid()) continue;
        h->Finish();
        h->Release();
    }
}

void CGasGenerator::DetachEffects() {
    CCarriedFx* effects[4] = {&params.gasFxLink, &params.gasFxNoLink, &params.fireFxLink,
                              &params.fireFxNoLink};
    for (CCarriedFx* fx : effects) {
        if (!fx->handle.IsValid()) continue;
        // Without an owner the link cannot be released through it, but the handle is cleared all
        // the same.
        if (owner) owner->ReleaseFxLink(fx->handle);
        fx->handle = {};
    }
    // These are only finished, not released: the handles stay, so UpdateEffectPair can start the
    // same effects again. DestroyCollisionEffects lets them go for good.
    oxFxHandle* both[2] = {&gasCollisionEffect, &fireCollisionEffect};
    for (oxFxHandle* h : both)
        if (h->IsValid()) h->Finish();
}

// ---- Saved state ----------------------------------------------------------------------------------------

void CGasGenerator::SaveState(CChunkWriter& stream) {
    // A refused chunk is closed too: the stream counts it until its EndChunk.
    if (stream.BeginChunk(kGasChunkTag, 1, true)) {
        // Only the two requests are saved; the spheres in flight, the reach and the effects are
        // built up again after loading. RestoreState must read the words in this order.
        stream.WriteWord(enableRequest ? 1u : 0u);
        stream.WriteWord(igniteRequest ? 1u : 0u);
    }
    stream.EndChunk();
}

void CGasGenerator::RestoreState(CChunkWriter& stream) {
    const uint32_t* chunk = stream.FindTaggedChunk(nullptr, kGasChunkTag, stream.CurrentChunk(), 1);
    // Without a saved chunk the jet keeps the state it has.
    if (!chunk || !stream.EnterFoundChunk(chunk)) return;
    CChunkReader payload = stream.Payload();
    uint32_t on = 0, fire = 0;
    // Both words must be read before either is used, so a chunk that is too short changes nothing.
    if (payload.ReadWord(on) && payload.ReadWord(fire)) {
        enabled = enableRequest = on != 0;
        burning = igniteRequest = fire != 0;
    }
    // Needed after a short read as well, since the chunk was entered.
    stream.LeaveChunk();
}
