// The game's vegetation: the zones the banks carry (each with its quad tree over the ground), the plant
// tables of the graphics banks (the render library's multiple instances), and the manager that every frame
// culls the zones against the view of the 3-D scene, computes each visible plant's fade and wind bend and
// submits it to the multiple-instance manager, which hands the frame's draw list to the render thread at the
// hand-shake. The hardware-instancing pipeline draws it.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/render/scene/vegetation.h"
#include "game/objects/registry/manager.h"

class CResourceBank;
struct oxGfxCamera;

// One vegetation zone of a bank: its data tree and the quad tree read from it.
struct CVegetationBlock {
    std::vector<uint8_t> image;
    VegetationQuadTree tree;
    uint64_t bankNamespace = 0;
    bool activated = false;
    bool ready = false;
};

// What one frame's culling did, for the log and the tests.
struct CVegetationFrameCounts {
    uint32_t leaves = 0;     // visible leaves of every ready block
    uint32_t plants = 0;     // plants of those leaves
    uint32_t submitted = 0;  // plants faded in and submitted
};

// The per-plant values handed to the instancing pipeline: two bend components, the fade and the height
// scale. The inputs are the plant record, its world position, the view (camera position and tan of half
// its field of view), the game time and the wind.
struct CVegetationView {
    float cameraX = 0, cameraY = 0, cameraZ = 0;
    float tanHalfFov = 1.0f;
    float farVisibility = 30.0f;
    float scaleRange = 20.0f;
    float gameTime = 0.0f;
    float windAngle = 0.0f;
};
// The distance value (the key the draw list is sorted by) and the four values; false when the plant is
// faded out and is not drawn.
bool ComputePlantValues(const oxGfxMultipleInstanceData& plant, const float position[3],
                        const CVegetationView& view, float& key, float values[4]);

class CVegetationManager final : public CManager {
  public:
    static constexpr uint32_t kManagerId = 47;
    // The tangent of the half field of view the grass distances are tuned for.
    static constexpr float kReferenceHalfFov = 0.52f;

    CVegetationManager();
    ~CVegetationManager() override;

    // The banks' vegetation service: a zone read from its record ("quadTree", or the record itself); null
    // (logged) when it cannot be read.
    CVegetationBlock* CreateBlock(CResourceBank* bank, const uint8_t* data, uint32_t size);
    void ReleaseBlock(CVegetationBlock* block);

    // A multiple instance a graphics bank loaded: sized for its plants and kept in the list the zones' leaves
    // index, and shown in the 3-D scene so that its pipeline takes it. 0; 1 when it cannot be sized.
    uint32_t AddMultipleInstance(oxGfxMultipleInstance* instance);

    // Activation and wind.
    void UpdatePass3() override;
    // Culling and submission.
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

  private:
    void ReleaseInstances(uint64_t bankNamespace, bool all);

    std::vector<CVegetationBlock*> blocks_;
    std::vector<oxGfxMultipleInstance*> instances_;  // one reference held each
    CVegetationFrameCounts lastFrame_;
    float windPhase_ = 0.0f;
    float windAngle_ = 0.0f;
    uint32_t framesReported_ = 0;
};

extern CVegetationManager g_VegetationManager;
