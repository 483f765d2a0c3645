// Burnable object parts: one burnable surface of an actor (an entry of its burner's "Burners"), described
// by a "BurningMesh" resource and fed to the fire system as one brush of kind 2. The part fills the brush,
// keeps its transform and boxes current, reads its counters back, breaks the actor once enough has burnt,
// weakens the constraints of the body it follows while it burns, publishes its burn ratio and burnt fade
// on its instance and asks for ash decals after it broke. Four fire effect holders show its flames.
//
// The burner (game/objects/actors/blood_fire) drives the parts; InstallBurnableParts gives it their maker.
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/fire/fire_brush.h"
#include "game/fire/fire_fx_instance.h"
#include "game/objects/actors/blood_fire/actor_burner.h"
#include "game/objects/resource.h"

class CActorEntity;
class oxXMBNode;

// A burning mesh: the elements (vertices) of a burnable surface, the links between them, its local box,
// the per-element modifiers and the node id parts are found by.
class CBurningMesh final : public CResource {
  public:
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Clear() override;

    const Vec4* vertices = nullptr;
    int32_t vertexCount = 0;
    const uint32_t* indices = nullptr;  // three per triangle
    int32_t triangleCount = 0;
    const uint32_t* links = nullptr;  // pairs of element indices
    int32_t linkCount = 0;
    // MaxPower, InflammabilityTreshold and FuelQuantity multipliers, each with its length.
    const float* modifiers[3] = {};
    int32_t modifierCounts[3] = {};
    Vec4 box[2] = {{0, 0, 0, 1}, {0, 0, 0, 1}};
    uint64_t currentNode = 0;
};

// The bank's "BurningMesh" table; Remove takes it out again.
void InstallBurningMeshBankType();
void RemoveBurningMeshBankType();
const CBurningMesh* FindBurningMesh(const CResourceBank* bank, uint64_t id);

// The burn state a part publishes on its instance.
class CBurnAttachment {
  public:
    static constexpr uint32_t kType = 0x50485442u;  // "PHTB"
    virtual ~CBurnAttachment() = default;
    virtual bool IsType(uint32_t code) const { return code == kType; }
    virtual int32_t Publish() {
        publishedRatio = ratio;
        publishedFade = fade;
        return 0;
    }
    uint32_t changes = 0;
    float ratio = -1.0f;
    float publishedRatio = -1.0f;
    float fade = 1.0f;
    float publishedFade = 1.0f;
};

// What a part reaches outside the fire subsystem, installed by the start-up; unset hooks do nothing.
struct CBurnablePartHooks {
    float (*clock)() = nullptr;      // the game clock
    float (*frameStep)() = nullptr;  // the frame's time step
    // Whether the hero handles the actor by the body of that hash.
    bool (*handledByHero)(const CActorEntity& actor, uint64_t bodyHash) = nullptr;
    void (*setConstraintStrength)(CActorEntity& actor, uint64_t bodyHash, float factor) = nullptr;
    void (*breakConstraints)(CActorEntity& actor, uint64_t bodyHash) = nullptr;
    // One ash decal at the world position.
    void (*spawnAsh)(const Vec4& position) = nullptr;
    void (*log)(const char* line) = nullptr;  // the game's log channel
    bool (*logBurners)() = nullptr;           // [Debug] LogBurners
    // One burning box for the fire sounds of the preset: rows 0-2 its axes scaled by its full extents, row
    // 3 its centre in the world.
    void (*reportFireSound)(const Mat44& box, const CResource* preset) = nullptr;
};
void SetBurnablePartHooks(const CBurnablePartHooks& hooks);
const CBurnablePartHooks& BurnablePartHooks();

// Part flags ("Flags").
enum : uint32_t {
    kBurnStartIgnited = 0x1,
    kBurnEffect1 = 0x2,
    kBurnEffect0 = 0x4,
    kBurnEffect2 = 0x8,
    kBurnBreakOnFuel = 0x10,
    kBurnBreakOnBurntOut = 0x20,
    kBurnRatioFromFuel = 0x40,
    kBurnRatioFromBurntOut = 0x80,
    kBurnAshAfterBreak = 0x100,
    kBurnWeakenConstraints = 0x800,
    kBurnMaxPowerModifier = 0x2000,
    kBurnInflammabilityModifier = 0x4000,
    kBurnFuelModifier = 0x8000,
};

class CBurnablePart final : public IBurnableBrush {
  public:
    CBurnablePart() = default;
    ~CBurnablePart() override = default;

    // Reads the entry and takes a brush from the pool (false, logged, when the pool is used up).
    bool Load(CResourceBank* bank, const oxXMBNode& node);
    void ReadDisplayParams(const oxXMBNode& node);
    bool Resolve(CResourceBank* bank, CActorBurner* burner);
    // Resolve with the mesh found: the brush filled, the emitters made, the part reset. The element
    // array comes from the bank's arena unless `elements` is given already.
    bool Attach(CResourceBank* bank, const CBurningMesh* found, CActorBurner* burner);
    void Reset() override;
    void UpdateTransform();
    void UpdateBreakage();
    void UpdateLogicalBox();
    void UpdateBurnDisplay();
    void UpdateAshDecals();
    void Unresolve();
    void ResetEmitterZones(int32_t index, uint32_t count);
    // With the burner's fire sound preset, each emitter's sound boxes go to the fire sounds.
    void UpdateEmitterSounds();

    // The burner's side.
    bool Resolve(CResourceBank* bank) override { return Resolve(bank, resolveBurner); }
    void SetBurner(CActorBurner* owner) override { resolveBurner = owner; }
    void Step() override;
    void Detach() override;
    void Release() override;
    void SetBurningEnabled(bool enabled) override { burningEnabled = enabled; }
    uint64_t MeshId() const override { return mesh ? mesh->currentNode : meshId; }
    uint64_t BodyPartId() const override { return nodeId; }
    CBurnCounters Counters() const override;
    // Into and out of the fire system as the actor turns active and inactive.
    void Register() override;
    void Unregister() override;

    // The buffer this side writes.
    CFireBrushState::Buffer& WriteBuffer() const { return brush->buffers[(brush->sequence - 1u) & 1u]; }
    CActorEntity* Actor() const;

    CActorBurner* burner = nullptr;
    CActorBurner* resolveBurner = nullptr;  // the burner Resolve(bank) binds to
    float material[12] = {};
    void* followedNode = nullptr;
    uint64_t bodyHash = 0;
    float breakThreshold = 0.0f;
    uint8_t broken = 0;
    uint32_t flags = 0;
    uint64_t meshId = 0;
    const CBurningMesh* mesh = nullptr;
    int32_t elementCount = 0;
    uint64_t nodeId = 0;
    float breakMin = 50.0f, breakMax = 100.0f;
    float constraintLoss = 0.5f;
    float boxScale = 1.0f, boxScaleHandled = 2.0f;
    CFireBrushState* brush = nullptr;
    uint8_t transformChanged = 0;
    uint8_t handled = 0;
    float fadeStart = 0.0f;
    CBurnAttachment attachment;
    int32_t ashCount = 0;
    float ashTime = 8.0f;
    uint8_t ashGenerate = 0;
    int32_t ashTarget = 0;
    int32_t ashGenerated = 0;
    float ashElapsed = 0.0f;
    uint32_t emitterState = 0;
    uint64_t fxIds[4] = {};
    const CFxResource* fx[4] = {};
    float qualities[3] = {};
    CFireFxInstance emitters[4];
    bool burningEnabled = true;
    bool registered = false;
    float sinceLog = 0.0f;
    bool loggedBreak = false;
    // The element array, from the bank's arena.
    void* elements = nullptr;
};

// The maker the burner calls for each "Burners" entry (from the bank's arena).
IBurnableBrush* MakeBurnablePart(CResourceBank* bank, const oxXMBNode& item);
// Start-up: the burner's maker and the bank type; Remove undoes both.
void InstallBurnableParts();
void RemoveBurnableParts();
