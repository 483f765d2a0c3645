// Gas jets: an actor's gas generator makes a stream of short-lived spheres of gas (or water) that leave a
// nozzle on the actor, fly along its axis with a speed that changes by a constant amount per second, bend
// under gravity and stop where the jet meets an obstacle. A jet can burn: every gas sphere carries a
// burnable brush of eight cells for the fire system, a burning brush makes the whole jet burn, a burning
// jet hurts the creatures its spheres touch, and its light is on. Two pairs of effects (gas and fire) give
// the jet its look: a link effect at the nozzle and a no-link effect whose alpha follows the jet's free
// length; a collision effect plays where the jet hits.
//
// Spheres and brushes come from two growing pools of the memory library ("Gas Sphere Pool", "Gas Brushes
// Pool"), made at engine start. Main thread only; the fire system reads the brushes' other buffer.
#pragma once

#include <cstdint>

#include "engine/fx/fx_handle.h"
#include "engine/platform/math/mathlib.h"
#include "game/fire/fire_elements.h"
#include "game/objects/actors/actor_world.h"
#include "game/objects/entities/entity_links.h"

class CActorEntity;
class CChunkWriter;
class CDynPoolBase;
class CEntity;
class CFireBrushState;
class CResourceBank;
class oxFxParticles;
class oxXMBNode;

// The random ranges of one phase of a sphere's life.
struct CGasPhaseRange {
    float timeMin, timeMax, powerMin, powerMax, radiusMin, radiusMax;
};

// One phase as drawn for a sphere.
struct CGasPhase {
    float time = 0.0f, radius = 0.0f, power = 0.0f;
};

// The light a jet switches on while it burns: "LightFlags" (bit 0: on at start) and the "Light" id.
struct CGasLightRef {
    uint32_t flags = 0;
    uint64_t lightId = 0;
    CEntity* light = nullptr;  // resolved at Init
};

struct CGasGeneratorParams {
    // The keys of the data node; an absent key keeps its default.
    void Read(const oxXMBNode& node);

    uint8_t enabledAtStart = 0;
    uint8_t burningAtStart = 0;
    uint8_t generatingWater = 0;
    uint8_t debugDisplay = 0;
    int32_t maxNbGeneratedPerSecond = 30;
    CGasPhaseRange appear{0.2f, 0.4f, 0.0f, 0.0f, 0.0f, 0.0f};
    CGasPhaseRange life{0.4f, 0.6f, 1024.0f, 1024.0f, 0.3f, 0.5f};
    CGasPhaseRange disappear{0.1f, 0.2f, 0.0f, 0.0f, 0.0f, 0.0f};
    float initialForceMin = 10.0f, initialForceMax = 12.0f;
    float apertureMin = -0.2f, apertureMax = 0.2f;
    float lifeForceAdd = 6.0f;
    float gravity = -8.0f;
    CCarriedFx gasFxLink, gasFxNoLink, fireFxLink, fireFxNoLink;
    uint64_t gasCollisionFx = 0, fireCollisionFx = 0;
    float noLinkAlphaRatio = 1.0f;
    float linkAlphaRatio = 1.0f;  // kept; nothing in the jet reads it
    CGasLightRef compLight;
};

// A sphere's burnable brush: its fire state and its eight cells.
struct CGasBrush {
    CFireBrushState* fireState = nullptr;
    CFireElement cells[8] = {};
    uint8_t registered = 0;  // queued for addition to the fire system and not yet for removal
};

struct CGasSphere {
    CGasBrush* brush = nullptr;
    Vec4 position{0, 0, 0, 1};
    Vec4 direction{0, 0, 0, 0};  // unit length at emission, not renormalised afterwards
    float speed = 0.0f;
    CGasPhase appear, life, disappear;
    float age = 0.0f;
    float radius = 0.0f;
    float power = 0.0f;
    float freeLength = 0.0f;
    uint32_t flags = 0;
    CGasSphere* newer = nullptr;
    CGasSphere* older = nullptr;
};

// What a jet reads of the world: the frame time, the reach ray, the effects and debug drawing. The game
// installs its own; the default has no world (no ray hits, no effects, time stands still).
class CGasWorld {
  public:
    virtual ~CGasWorld() = default;
    virtual float FrameTime() const { return 0.0f; }
    // The closest hit of a ray that ignores the given entities: its fraction of the length, point and
    // normal; false when nothing is hit.
    virtual bool CastReach(const Vec4& origin, const Vec4& direction, float length, const void* const* ignore,
                           int32_t ignoreCount, float& fraction, Vec4& point, Vec4& normal) {
        (void)origin, (void)direction, (void)length, (void)ignore, (void)ignoreCount, (void)fraction,
            (void)point, (void)normal;
        return false;
    }
    // A new instance of an effect resource (invalid handle: none).
    virtual oxFxHandle CreateEffect(const CFxResource* effect) {
        (void)effect;
        return {};
    }
    // A box on the debug queue.
    virtual void DebugBox(const Vec4& min, const Vec4& max, uint32_t colour) {
        (void)min, (void)max, (void)colour;
    }
};

CGasWorld& GasWorld();
// Null puts the default back.
void SetGasWorld(CGasWorld* world);

// The two pools: made by the first jet that starts (once the memory library runs), given back with the
// game world; jets without them emit no sphere.
void CreateGasPools();
void DestroyGasPools();
int32_t GasSpheresInUse();

// The jets' own 15-bit generator (0..32767) and its seed.
int32_t GasRandom15();
void SeedGasRandom(uint32_t seed);
// A value in [a, b] (ends swapped when b < a): a + r / 32767 x (b - a).
float GasRandomRange(float a, float b);
// Time, power and radius of a phase, in that order of draws; power and radius scaled.
CGasPhase SampleGasPhase(const CGasPhaseRange& range, float scale);
// The largest distance a sphere can travel.
float GasMaxReach(const CGasGeneratorParams& params);
// A sphere's debug colour from its power: bytes (b, 255 - g, b, 0xFF) with a brush, (b, b, g, 0x80)
// without, b = 255 - trunc(f x 128), g = trunc(f x 255), f = power / its life power.
uint32_t GasSphereDebugColour(const CGasSphere& sphere);
// The rotation turning v onto n about v x n (a half turn about an axis perpendicular to v when they are
// opposite), with the translation p.
Mat44 MatrixFromVectorToNormal(const Vec4& n, const Vec4& v, const Vec4& p);

// One sphere's step: its age, speed bent by gravity, position, free length, power over the phases and its
// brush's boxes; false once its three phases are over.
bool StepGasSphere(CGasSphere& sphere, const CGasGeneratorParams& params, float dt, int32_t brushState);

// The values of an effect pair: A (volume) and B (strength), 0 for the inactive pair; the free length's
// fraction r and the no-link alpha c = min(ratio x r, 1).
struct GasPairValues {
    float a = 0, b = 0, r = 0, c = 0;
    bool quiet = true;
};
// The emission block of a particle node: the rate of emission, the node's level, the speed spread and the
// alpha of its particles (the root record's spawn and speed factors, the node's level and emission alpha).
struct ParticleEmission {
    float rate = 1.0f;
    float level = 1.0f;
    float spread = 1.0f;
    float alpha = 1.0f;
};
ParticleEmission ReadParticleEmission(const oxFxParticles& node);
void WriteParticleEmission(oxFxParticles& node, const ParticleEmission& emission);
// The emission point and world direction of the effect's first emitter that lies away from the origin
// (its matrix's translation row, w included, longer than 1), and that emitter's own direction; false for
// an effect that is not running or has none.
bool GetEffectEmitterFrame(const oxFxHandle& handle, Vec4& point, Vec4& direction, Vec4& localDirection);

GasPairValues GasEffectPairValues(bool active, float volume, float strength, float reach, float maxReach,
                                  float noLinkAlphaRatio);

class CGasGenerator final : public CActorGasComponent {
  public:
    // The eight brush corners before the scale of Init.
    static const float kBrushCorners[8][3];
    // The gas brush material: MaxPower first, MaxHumidity last.
    static const float kBrushMaterial[12];

    CGasGenerator() = default;
    ~CGasGenerator() override;
    CGasGenerator(const CGasGenerator&) = delete;
    CGasGenerator& operator=(const CGasGenerator&) = delete;

    // ---- The actor's calls.
    void Init(CActorEntity& actor) override;
    void Update() override;
    void Reset() override;
    void ReleaseSpheres() override;
    void Term() override;
    void SaveState(CChunkWriter& stream) override;
    void RestoreState(CChunkWriter& stream) override;
    // ---- Scripts: the switch is the enable request, the forced fire the ignite request.
    void SetGasOn(bool on, float outputLevel) override {
        enableRequest = on;
        intensity = outputLevel;
    }
    void SetGasForcedFire(bool on) override { igniteRequest = on; }
    // ---- A held gas tool: the request, the output level and whether the jet burns.
    void SetGasRequested(bool on) override { enableRequest = on; }
    void SetGasEmission(float factor) override { intensity = factor; }
    bool IsGasModeOn() const override { return burning != 0; }
    bool GasReachHit(Vec4* point) const override {
        if (!enabled || !hasHit) return false;
        if (point) *point = hitPoint;
        return true;
    }

    // ---- The steps of a frame.
    // The nozzle frame: the link effect's bone when it names one, else the owner's world matrix.
    void UpdateNozzle();
    // A box per sphere, newest first (with "DebugDisplay").
    void DrawDebug();
    // Steps every sphere, removes the dead ones and decides enabled and burning.
    void UpdateSpheres(float dt);
    // One sphere at the nozzle; false when the pool gives none.
    bool EmitSphere();
    CGasBrush* AttachBrush(const Mat44& at);
    void UpdateEffects(float volume, float strength);
    void UpdateEffectPair(CCarriedFx& link, CCarriedFx& noLink, oxFxHandle& collision, bool active,
                          float volume, float strength);
    // The values of one running effect, node by node: its sounds' volume s; its particles' rate and level
    // x, spread x z and alpha w (a negative s, rate or alpha keeps the node's). A jet that is off silences
    // the sounds and stops the particles at alpha 1.
    void SetEffectParams(oxFxHandle& handle, float s, float x, float z, float w);
    // The reach ray from the effect's emitter along its emission direction; false when it hits nothing or
    // the effect has no emitter frame (then nothing changes). localDirection receives the emitter's own
    // emission direction when there is a frame.
    bool MeasureReach(const oxFxHandle& handle, Vec4* localDirection);
    // Creatures touched by burning spheres are hit (none can be yet).
    void SendHits();
    void DetachEffects();
    void CreateCollisionEffects();
    // The first update's set-up (see started).
    void Start();
    void DestroyCollisionEffects();
    void ClearReferences();
    void LinkPair(CCarriedFx& link, CCarriedFx& noLink);
    // Back to the pools.
    void FreeSphere(CGasSphere* sphere);
    int32_t SphereCount() const;

    CGasGeneratorParams params;
    CActorEntity* owner = nullptr;
    CGasSphere* newestSphere = nullptr;
    CGasSphere* oldestSphere = nullptr;
    uint8_t enabled = 0;
    uint8_t enableRequest = 0;
    uint8_t burning = 0;
    uint8_t igniteRequest = 0;
    float emitCredit = 0.0f;
    int32_t brushState = 0;
    float intensity = 0.0f;
    Mat44 nozzle = kMat44Identity;
    Vec4 brushCorners[8] = {};
    oxFxHandle gasCollisionEffect, fireCollisionEffect;
    const CFxResource* gasCollisionResource = nullptr;
    const CFxResource* fireCollisionResource = nullptr;
    const void* rayIgnore[4] = {};
    float maxReach = 0.0f;
    float reach = 0.0f;
    Vec4 hitPoint{0, 0, 0, 1};
    Vec4 hitNormal{0, 1, 0, 0};
    uint8_t hasHit = 0;
    // What the jet did, for its report at the end.
    int32_t spheresEmitted = 0;
    uint8_t everBurnt = 0;
    // Its brush corners drawn and its collision effects made: at Init for a jet the current chapter lets in,
    // else at its first update, so that a jet that never plays draws nothing from the jets' sequence and
    // makes no effect.
    uint8_t started = 0;
};
