// The characters' cloth simulation: a grid of particles that are bones of the character's skeleton
// ("CLOTH_%d_%d"), linked in a hexagonal pattern, stepped by a particle solver (gravity, wind, damping, air
// drag, flattening, smoothing, bending and distance constraints, body capsules, a pull-down ordered by the
// particles' link distance from those the animation drives) and following the root bone between steps.
//
// The step reads and writes the solver block alone (CClothSolver: the particles, the parameters, the two
// capsule lists), so that the same block can be stepped in place or handed to a worker. Each cloth draws
// its own random seed at Start, so cloths stepped on different workers never share one.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/physics/controllers/phys_controller.h"
#include "engine/platform/math/mathlib.h"
#include "engine/platform/xmb/xmb_node.h"

// ---- Random numbers and the fast inverse square root

// The generator the cloth, the head flesh and the burnable objects' fire effects share: x := x *
// 0x3FFFFFDD + 0x7FED on 32 bits, each value x / 2^32. Seeded once at start-up.
uint32_t& ClothSharedSeed();
void SeedClothRandom(uint32_t seed);
// The next value of a seed in [0, 1).
float ClothRandomNext(uint32_t& seed);
// a + r (b - a) from the shared seed.
float ClothRandom(float a, float b);
// 1 / sqrt(x) for x > 0 by the bit trick and two Newton steps.
float ClothInvSqrt(float x);

// ---- Parameters and their presets

struct CClothParams {
    int32_t presetId = -1;
    float damping = 0.1f;
    float airIntake = 0.1f;
    float planifier = 0.1f;
    float velocitySmoother = 0.1f;
    int32_t iterations = 3;
    float rigidInternHoriz = 0.02f;
    float rigidInternVerti = 0.02f;
    float rigidExternHoriz = 0.02f;
    float rigidExternVerti = 0.02f;
    float compressHoriz = 0.02f;
    float compressVerti = 0.02f;
    float stretchHoriz = 0.02f;
    float stretchVerti = 0.02f;
    float clampSpeed = 6.0f;
    float clampPercent = 0.1f;
    CClothParams* next = nullptr;  // the controller's parameter list
};

constexpr int32_t kClothPresetCount = 8;
// Preset id (0..7) to its row; an id outside the table gives the read defaults with id -1.
CClothParams ClothPreset(int32_t id);
// "Config": "if" >= 0 selects a preset (above 7: logged, the defaults); below 0 the keys of "then".
CClothParams ReadClothParams(const oxXMBNode& config, const char* who);

// ---- Particles, capsules, the solver block

struct CClothParticle {
    int32_t neighbours[6] = {-1, -1, -1, -1, -1, -1};
    struct CClothParticle* particles = nullptr;
    uint32_t maskA = 0;
    uint32_t maskB = 0;
    Mat44 frame = {};
    Vec4 force = {};
    Vec4 previousVelocity = {};
    Vec4 velocity = {};
    Vec4 previousPosition = {};
    Vec4 position = {0, 0, 0, 1};
    Vec4 correction = {};
    Vec4 tangentOffset = {};
    float level = 0;
    float restLength[3] = {};
    float pairRestLength[3] = {};
    float linkWeight[3] = {};
    float pairWeight[3] = {};
    float radius = 0;
    int32_t mobility = 1;
    Vec4 restPosition = {0, 0, 0, 1};
    int32_t bone = 0;
    uint64_t nameId = 0;
};

// One capsule (a sphere when both ends meet): ends in the body's frame and in the world. The body follows
// a bone of the character: its frame relative to the bone's is fixed.
struct CClothVolume {
    float radius = 0;
    float length = 0;
    Vec4 localA = {0, 0, 0, 1};
    Vec4 localB = {0, 0, 0, 1};
    Vec4 worldA = {0, 0, 0, 1};
    Vec4 worldB = {0, 0, 0, 1};
    Vec4 direction = {};
    uint64_t bodyId = 0;
    int32_t bone = 0;
    Mat44 bodyInBone = kMat44Identity;
};

// The world ends and direction of a capsule whose body stands at that transform (the direction kept when
// the ends meet).
void PlaceClothVolume(CClothVolume& v, const Mat44& body);

struct CClothVolumeList {
    static constexpr int32_t kMaxFilters = 8;
    int32_t count = 0;
    CClothVolume* volumes = nullptr;
    int32_t filterCount = 0;
    int32_t filterEnd[kMaxFilters] = {};
};

struct CClothSolver {
    CClothParticle* particles = nullptr;
    const CClothParams* params = nullptr;
    const CClothVolumeList* volumesA = nullptr;
    const CClothVolumeList* volumesB = nullptr;
    float rate = 60.0f;
    Vec4 gravity = {0, -9.8f, 0, 0};
    Vec4 windMin = {};
    Vec4 windMax = {};
    int32_t count = 0;
    float thickness = 0;
    float bendThreshold = -0.42261826f;  // cos 115 degrees
    uint8_t settle = 1;
    uint32_t seed = 0;  // this cloth's own draws (wind)
};

// The factors of one step (dt = 1 / rate, k = 60 dt).
struct CClothFactors {
    float dt, k, damping, air, flatten, forceSmoothing, velocitySmoothing;
    float compressTolerance[3], stretchTolerance[3], stretchFactor[3], compressFactor[3];
};
CClothFactors ComputeClothFactors(const CClothParams& params, float rate);

// One step of the block (the operation both the in-place step and the worker's job run).
void StepClothSolver(CClothSolver& solver);
// The particle's frame from its neighbours; a frame without direction keeps the previous axes.
void ComputeClothFrame(CClothParticle& p);
// The collision of one particle with the filters of a capsule list whose mask bits it carries.
void CollideClothParticle(CClothParticle& p, const CClothVolumeList& list, uint32_t mask);

// The matrix with its last column forced to (0, 0, 0, 1).
Mat44 ClothForceLastColumn(Mat44 m);

// ---- The grid

// Bone index of a 32-bit bone id; -1 when the skeleton lacks it.
using ClothBoneFinder = std::function<int32_t(uint32_t boneId)>;
// A bone's present world matrix by index.
using ClothBoneMatrix = std::function<Mat44(int32_t bone)>;

class CClothSim : public oxPhysController {
  public:
    static constexpr int32_t kMaxIndex = 10;

    CClothSim();
    ~CClothSim() override;

    // The grid from the skeleton, its links (topology 1 closes it into a tube), deleted links, the driven
    // particles and the levels. Storage is the sim's own (freed with it).
    void BuildGrid(const ClothBoneFinder& finder);
    // The particles placed on their bones, rest lengths, weights, radii, frames and the rest pose
    // relative to the root matrix (its last column forced to (0, 0, 0, 1)).
    void StartParticles(const ClothBoneMatrix& boneMatrix, const Mat44& rootMatrix);
    // Every particle's rest position: its bone's position in a pose relative to that pose's root matrix
    // (its last column forced to (0, 0, 0, 1)).
    void SetRestPose(const ClothBoneMatrix& boneMatrix, const Mat44& rootMatrix);
    void SetThickness(float t);
    void SetWindForce(const Vec4& v);
    void BeginStep();
    // The root's follow (the controller's timed move of the same name stays the base's).
    using oxPhysController::MoveTo;
    void MoveTo(const Mat44& root);
    void HardReset(const Mat44& root);
    void StepSolver() { StepClothSolver(solver); }
    // The draw of this cloth's own seed from the shared generator.
    void DrawSeed();

    // Index of cell (i, j), -1 for none.
    int32_t Cell(int32_t i, int32_t j) const;
    // The mean of the particles' positions.
    Vec4 MeanPosition() const;

    // ---- The controller's operations
    void Detach() override {}
    void Reset(const Mat44& transform) override { HardReset(transform); }
    void AddToWorld(kit::World* world) override;
    void RemoveFromWorld(kit::World* world) override;
    bool IsInWorld(const kit::World* world) const override { return world_ && world_ == world; }
    void SetLinearVelocity(const Vec4& v) override;
    void GetLinearVelocity(Vec4& out) const override { out = lastVelocity; }
    void SetAngularVelocity(const Vec4&) override {}
    void GetAngularVelocity(Vec4& out) const override { out = Vec4{}; }
    void SetPosition(const Vec4& position) override;
    void GetPosition(Vec4& out) const override { out = lastRoot.r[3]; }
    void SetTransform(const Mat44& transform) override { MoveTo(transform); }
    void GetTransform(Mat44& out) const override { out = lastRoot; }
    uint32_t GetType() const override { return 6; }
    void SetCollisionLayer(uint32_t) override {}
    uint32_t GetCollisionLayer() const override { return 0; }
    void UpdateCollisionFilter() override {}
    void WakeUp() override {}
    void Sleep() override {}

    // Descriptor fields.
    CClothParams params;
    float thickness = 0;
    int32_t topology = 0;
    oxXMBNode deleteLinks;
    oxXMBNode driven;
    uint32_t rootBoneId = 0;
    uint8_t startOnLeft = 1;

    CClothSolver solver;
    CClothVolumeList volumesA;
    CClothVolumeList volumesB;
    int32_t firstCount = 0;
    int32_t secondCount = 0;
    int32_t* grid = nullptr;
    CClothParticle* particles = nullptr;
    int32_t particleCount = 0;
    Mat44 lastRoot = kMat44Identity;
    Vec4 lastVelocity = {};
    Vec4 lastAcceleration = {};
    float timeScale = 1.0f;  // the product of the frame timer's two time-scale factors

  private:
    void FreeGrid();
    void Link(int32_t a, int32_t slotA, int32_t b, int32_t slotB);
    void Flood(int32_t particle, float value);
    kit::World* world_ = nullptr;
    bool resetting_ = false;
};
