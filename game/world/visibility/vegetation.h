// The game's grass: tufts drawn through hardware instancing. The one grass-type table (the bank's
// "GrassData" record) lists the grass types, each named by a colour channel with its model, rigidity and
// lighting switch, and holds the wind and recovery curves, sampled into tables once. Each grass block (a
// vegetation zone of a bank) holds the tuft placements of each type and a quad tree over the ground. Every
// frame the manager culls the blocks against the 3-D scene's view and, for each visible tuft, computes its
// fade, its sway in the wind and its bend (or its removal) by the characters and vehicles near it; the
// values go to the multiple-instance manager, which hands the frame's draw list to the render thread at the
// hand-shake. The hardware-instancing pipeline draws it.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/platform/math/geometry.h"
#include "engine/render/scene/vegetation.h"
#include "game/objects/registry/manager.h"
#include "game/objects/resource.h"
#include "game/resources/ref_lists.h"

class CCurve;
class CResourceBank;
class oxGfxScene;
struct oxGfxCamera;

// The six channel names a grass type may have, in the order they are tried.
inline constexpr int32_t kGrassChannelCount = 6;
inline constexpr const char* kGrassChannelNames[kGrassChannelCount] = {"red",    "blue", "green",
                                                                       "yellow", "cyan", "magenta"};
// The channel of a name, or -1.
int32_t GrassChannelIndex(const char* name);

struct CGrassType {
    const char* name = "";
    int32_t channel = -1;
    float rigidity = 1.0f;
    bool lighting = false;
    ResourceRefList model;
    CResourceBank* bank = nullptr;
};

// The grass-type table: the one object every "GrassData" record loads into.
class CGrassTypeTable final : public CResource {
  public:
    static constexpr int32_t kWindSamples = 512;
    static constexpr int32_t kRecoverySamples = 50;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Clear() override;
    void Bind() override;  // the curves and the types' models bound, then the tables built
    void Unbind() override;

    // The wind table from curve 0 and the recovery table from curve 1 (each may be null). A curve's
    // duration is its last key's time; a curve without two keys has none, and its table stays flat (no
    // sway, no recovery).
    void BuildTables(const CCurve* windCurve, const CCurve* recoveryCurve);
    // The tables read at x (linear between entries floor(x) and floor(x) + 1, both taken modulo the
    // intervals: 511 for the wind, 49 for the recovery).
    float WindAt(float x) const;
    float RecoveryAt(float x) const;

    uint64_t curveIds[2] = {};
    const CCurve* curves[2] = {};
    std::vector<CGrassType> types;
    std::array<float, kWindSamples> wind = {};
    std::array<float, kRecoverySamples> recovery = {};
    float windDuration = 0.0f;      // D0
    float recoveryDuration = 0.0f;  // D1
    bool ready = false;
};

extern CGrassTypeTable g_GrassTypeTable;

// What the tufts meet near the camera: characters bend them, vehicles crush them.
struct CGrassActor {
    Vec4 position = {0, 0, 0, 1};
    Vec4 forward = {0, 0, 1, 0};  // not necessarily of unit length
    float speed = 0.0f;
    int32_t vehicleKind = 0;
};

// A tuft's own state between frames.
struct CGrassTuftState {
    Vec4 pushDirection = {0, 0, 0, 0};  // unit length or zero
    float pushTime = -1.0f;             // the game time of the last push, -1 while not recovering
};

// The frame a tuft is updated in: the view (camera position and tan of half its field of view), the
// configuration, the game time g in seconds, the wind, the tables and what stands near.
struct CGrassFrame {
    Vec4 camera = {0, 0, 0, 1};
    float tanHalfFov = 1.0f;
    float farVisibility = 30.0f;
    float scaleRange = 20.0f;
    float gameTime = 0.0f;
    float windAngle = 0.0f;
    const CGrassTypeTable* table = nullptr;  // none: no sway and no recovery
    // Evaluates the curves for every tuft instead of reading the tables (the benchmark's comparison).
    bool evaluateCurves = false;
    const CGrassActor* characters = nullptr;
    uint32_t characterCount = 0;
    const CGrassActor* vehicles = nullptr;
    uint32_t vehicleCount = 0;
};

enum class CGrassTuftResult { kCrushed, kFaded, kDrawn };

// One tuft's update: its distance key and its four instance values (x bend, z bend, fade, height scale);
// its push state changes as characters push it and it recovers.
CGrassTuftResult UpdateGrassTuft(const oxGfxMultipleInstanceData& tuft, const Vec4& position, float rigidity,
                                 CGrassTuftState& state, const CGrassFrame& frame, float& key,
                                 float values[4]);

// One grass type of a block: its instancing resource (the multiple instance its model names), its tufts
// ("NbDatas" of its channel) and their states.
struct CVegetationBlockType {
    oxGfxMultipleInstance* resource = nullptr;
    float rigidity = 1.0f;
    bool lighting = false;
    uint32_t tufts = 0;
    std::vector<CGrassTuftState> states;
};

// One vegetation zone of a bank: its data tree, the quad tree read from it and, once built, its types.
struct CVegetationBlock {
    std::vector<uint8_t> image;
    VegetationQuadTree tree;
    uint64_t bankNamespace = 0;
    std::vector<CVegetationBlockType> types;
    uint32_t totalTufts = 0;
    bool activated = false;
    bool ready = false;
};

// What one frame's culling did, for the log and the tests.
struct CVegetationFrameCounts {
    uint32_t leaves = 0;     // visible leaves of every ready block
    uint32_t plants = 0;     // tufts of those leaves
    uint32_t submitted = 0;  // tufts faded in and submitted
    uint32_t crushed = 0;    // tufts under a vehicle
};

class CVegetationManager final : public CManager {
  public:
    static constexpr uint32_t kManagerId = 47;
    // The half field of view the grass distances are tuned for.
    static constexpr float kReferenceHalfFov = 0.52f;

    CVegetationManager();
    ~CVegetationManager() override;

    // The banks' vegetation service: a zone read from its record ("quadTree", or the record itself); null
    // (logged) when it cannot be read. With rendering off the grass switch of the graphics configuration
    // is cleared instead.
    CVegetationBlock* CreateBlock(CResourceBank* bank, const uint8_t* data, uint32_t size);
    void ReleaseBlock(CVegetationBlock* block);
    // Each grass type's tuft count ("NbDatas" of its channel in the zone's record) and instancing resource
    // (the multiple instance of its model); then the block is ready.
    void BuildBlock(CVegetationBlock& block, const CGrassTypeTable& table);

    // A multiple instance a graphics bank loaded: sized for its plants and kept, and shown in the 3-D scene
    // so that its pipeline takes it. 0; 1 when it cannot be sized.
    uint32_t AddMultipleInstance(oxGfxMultipleInstance* instance);

    // Activation and wind.
    void UpdatePass3() override;
    // Culling and the tufts' update.
    void UpdatePass4() override;
    void OnBankUnloaded(CResourceBank* bank) override;
    void OnEngineTerm() override;

    // The culling of one frame against a camera (what pass 4 runs with the 3-D scene's camera).
    void CullAndSubmit(const oxGfxCamera& sceneCamera, float gameTime);

    const std::vector<CVegetationBlock*>& Blocks() const { return blocks_; }
    const std::vector<oxGfxMultipleInstance*>& Instances() const { return instances_; }
    const CVegetationFrameCounts& LastFrame() const { return lastFrame_; }
    float WindPhase() const { return windPhase_; }
    float WindAngle() const { return windAngle_; }
    float GrassTime() const { return time_; }

    // What the game gives the manager: the 3-D scene its instances are shown in, its camera, the game time a
    // frame takes and whether it is a frame of play, and the characters and vehicles whose spheres come
    // within a distance of a point.
    oxGfxScene* scene = nullptr;
    const oxGfxCamera* (*sceneCamera)() = nullptr;
    float (*gameFrameTime)() = nullptr;
    bool (*playing)() = nullptr;  // whether this frame is one of play (none: every frame is)
    void (*gatherActors)(const Vec4& centre, float radius, std::vector<CGrassActor>& characters,
                         std::vector<CGrassActor>& vehicles) = nullptr;

  private:
    void ReleaseInstances(uint64_t bankNamespace, bool all);

    std::vector<CVegetationBlock*> blocks_;
    std::vector<oxGfxMultipleInstance*> instances_;  // one reference held each
    std::vector<CGrassActor> characters_, vehicles_;
    CVegetationFrameCounts lastFrame_;
    float windPhase_ = 0.0f;
    float windAngle_ = 0.0f;
    float time_ = 0.0f;  // the game time of the frames of play, seconds
    uint32_t framesReported_ = 0;
};

extern CVegetationManager g_VegetationManager;

// The "GrassData" table: every record loads into the grass-type table.
void InstallGrassBankType();
void RemoveGrassBankType();
