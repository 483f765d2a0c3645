#include "game/core/render/vegetation.h"

#include <algorithm>
#include <cmath>

#include "engine/platform/file/container.h"
#include "engine/platform/math/halffloat.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/scene/camera.h"
#include "engine/render/scene/frustum.h"
#include "engine/render/scene/scene.h"
#include "game/core/config/game_config.h"
#include "game/core/frame/frame_timer.h"
#include "game/core/render/render_scenes.h"
#include "game/core/startup/log_channels.h"
#include "game/resources/banks/resource_bank.h"

CVegetationManager g_VegetationManager;

namespace {

// The plant's type: without a grass-type table every plant bends as a type of rigidity 1.
constexpr float kVegRigidity = 1.0f;
// How far the wind turns each frame.
constexpr float kVegWindStep = 0.05f;

float VegClamp01(float v) {
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

}  // namespace

bool ComputePlantValues(const oxGfxMultipleInstanceData& plant, const float position[3],
                        const CVegetationView& view, float& key, float values[4]) {
    const float t = std::tan(CVegetationManager::kReferenceHalfFov);
    const float t2 = t * t;
    const float dx = position[0] - view.cameraX, dy = position[1] - view.cameraY,
                dz = position[2] - view.cameraZ;
    // The distance is scaled by the view's field of view, so that zooming keeps the same density on screen.
    const float d2 = (dx * dx + dy * dy + dz * dz) * view.tanHalfFov * view.tanHalfFov;
    const float r = plant.persistence * view.farVisibility + view.scaleRange;
    const float a = r * r * t2;
    const float b = a - view.scaleRange * view.scaleRange * t2;
    // A zone whose fade band is empty (no scale range) shows its plants fully up to the far limit.
    const float f = b > 0.0f ? VegClamp01((a - d2) / b) : (d2 < a ? 1.0f : 0.0f);
    key = d2;
    if (f <= 0.0f) return false;
    const float fade = static_cast<float>(plant.scale) * f / 128.0f;
    // The wind's sway: no wind curve is loaded, so the sway is still and the plant keeps its height.
    const float w = 0.0f;
    const float heightScale = std::fabs(w) * kVegRigidity * 0.5f + 1.0f;
    const float h = static_cast<float>(plant.animOffset) * 3.0f + view.gameTime;
    const float q = (std::sin(h) + std::cos(h)) / 6.0f;
    values[0] = kVegRigidity * (std::cos(view.windAngle) * w + q);
    values[1] = kVegRigidity * (std::sin(view.windAngle) * w + q);
    values[2] = fade;
    values[3] = heightScale;
    return true;
}

CVegetationManager::CVegetationManager() : CManager(kManagerId, "g_VegetationManager", false) {}

CVegetationManager::~CVegetationManager() {
    for (CVegetationBlock* block : blocks_)
        delete block;
    blocks_.clear();
    // The render library is gone by now: the references die with it.
    instances_.clear();
}

CVegetationBlock* CVegetationManager::CreateBlock(CResourceBank* bank, const uint8_t* data, uint32_t size) {
    if (!data || size == 0) return nullptr;
    auto block = std::make_unique<CVegetationBlock>();
    block->image.assign(data, data + size);
    block->bankNamespace = bank ? bank->HashPath() : 0;
    const oxXMBNode root = oxXMBNode::InitFromBuffer(block->image.data(), block->image.size());
    const oxXMBNode quadTree = root.FindChild("quadTree") >= 0 ? root.GetChildByName("quadTree") : root;
    if (!root.HasValue() || block->tree.Read(quadTree) != 0)
        return nullptr;  // the bank refuses the record with a line
    g_oxBank.Message("Vegetation zone loaded: quad tree of %u nodes and %u leaves over %g x %g at (%g, %g)\n",
                     block->tree.NodeCount(), block->tree.LeafCount(), block->tree.Size(), block->tree.Size(),
                     block->tree.XMin(), block->tree.ZMin());
    blocks_.push_back(block.get());
    return block.release();
}

void CVegetationManager::ReleaseBlock(CVegetationBlock* block) {
    if (!block) return;
    blocks_.erase(std::remove(blocks_.begin(), blocks_.end(), block), blocks_.end());
    delete block;
}

uint32_t CVegetationManager::AddMultipleInstance(oxGfxMultipleInstance* instance) {
    if (!instance) return 1;
    if (std::find(instances_.begin(), instances_.end(), instance) != instances_.end()) return 0;
    if (instance->Allocate(instance->DeclaredCount()) != 0) return 1;
    instance->AddRef();
    instances_.push_back(instance);
    // Shown in the 3-D scene, the instance reaches the instancing pipeline, which draws what is submitted.
    if (instance->geometry) {
        oxGfxScene* scene = Game3DScene();
        if (PostSceneAddMessage(scene, instance) == 0) PostSceneCommand(scene, kGfxSceneShow, instance);
    }
    return 0;
}

void CVegetationManager::ReleaseInstances(uint64_t bankNamespace, bool all) {
    auto keep = instances_.begin();
    for (oxGfxMultipleInstance* instance : instances_) {
        if (all || instance->Context().value == bankNamespace)
            ReleaseGfxResource(instance);
        else
            *keep++ = instance;
    }
    instances_.erase(keep, instances_.end());
}

void CVegetationManager::OnBankUnloaded(CResourceBank* bank) {
    CManager::OnBankUnloaded(bank);
    // The zones' leaves index the list: a bank's instances leave it with the bank.
    if (bank) ReleaseInstances(bank->HashPath(), false);
}

void CVegetationManager::OnEngineTerm() {
    CManager::OnEngineTerm();
    ReleaseInstances(0, true);
}

void CVegetationManager::UpdatePass3() {
    CManager::UpdatePass3();
    const bool enabled = g_GameConfig.GrassSystem.EnableRendering;
    if (enabled) {
        windPhase_ += kVegWindStep;
        windAngle_ = std::sin(windPhase_);
    }
    for (CVegetationBlock* block : blocks_) {
        if (!enabled) {
            block->activated = block->ready = false;
            continue;
        }
        // A zone's tree is read with its bank: it is ready once activated.
        if (!block->activated) block->activated = block->ready = true;
    }
}

void CVegetationManager::UpdatePass4() {
    CManager::UpdatePass4();
    // Without a zone there is nothing to cull (and no 3-D scene need be there).
    if (!g_GameConfig.GrassSystem.EnableRendering || blocks_.empty()) return;
    const oxGfxCamera* camera = Game3DViewCamera();
    if (!camera) return;
    CullAndSubmit(*camera, g_FrameTimer.gameTime);
}

void CVegetationManager::CullAndSubmit(const oxGfxCamera& sceneCamera, float gameTime) {
    oxGfxMultipleInstanceManager* manager = g_GfxMultipleInstanceManager;
    lastFrame_ = {};
    if (!manager) return;
    manager->BeginFrame();

    // The view: the scene's camera with its far distance where the plants fade out. Only what the game
    // thread sets is copied: the render thread keeps the projection and the derived values up to date.
    oxGfxCamera camera;
    camera.projectionType = sceneCamera.projectionType;
    camera.world = sceneCamera.world;
    camera.view = sceneCamera.view;
    camera.fieldOfView = sceneCamera.fieldOfView;
    camera.aspect = sceneCamera.aspect;
    camera.nearPlane = sceneCamera.nearPlane;
    camera.farPlane = sceneCamera.farPlane;
    camera.orthoWidth = sceneCamera.orthoWidth;
    camera.orthoHeight = sceneCamera.orthoHeight;
    // Cameras that keep a matrix as set hand theirs over.
    if (camera.projectionType > 3) camera.projection = sceneCamera.projection;
    const float tanHalf = std::tan(std::min(camera.fieldOfView, 3.1405928f) * 0.5f);
    const float farVisibility = g_GameConfig.GrassSystem.FarVisibility;
    const float scaleRange = g_GameConfig.GrassSystem.ScaleRange;
    if (tanHalf > 0.0f) {
        const float far = std::tan(kReferenceHalfFov) * farVisibility / tanHalf;
        if (far != camera.farPlane) {
            camera.farPlane = far;
            camera.changed = 1;
        }
    }
    oxGfxFrustum frustum;
    frustum.FromCamera(camera);

    CVegetationView view;
    view.cameraX = camera.world.r[3].x;
    view.cameraY = camera.world.r[3].y;
    view.cameraZ = camera.world.r[3].z;
    view.tanHalfFov = tanHalf;
    view.farVisibility = farVisibility;
    view.scaleRange = scaleRange;
    view.gameTime = gameTime;
    view.windAngle = windAngle_;

    for (CVegetationBlock* block : blocks_) {
        if (!block->ready) continue;
        VegetationQuadTree& tree = block->tree;
        tree.Query(frustum);
        for (uint32_t leafIndex : tree.Result()) {
            const VegetationQuadTree::Leaf& leaf = tree.Leaves()[leafIndex];
            ++lastFrame_.leaves;
            // A leaf naming an instance or plants the list does not hold is skipped.
            if (leaf.instance >= instances_.size()) continue;
            oxGfxMultipleInstance* instance = instances_[leaf.instance];
            const uint32_t count = std::min<uint32_t>(instance->PlantCount(), instance->Plants().size());
            if (leaf.firstPlant >= count) continue;
            const uint32_t end = leaf.firstPlant + std::min(leaf.plantCount, count - leaf.firstPlant);
            auto& values = instance->Animation(instance->Current());
            const float* origin = instance->Origin();
            for (uint32_t i = leaf.firstPlant; i < end; ++i) {
                ++lastFrame_.plants;
                const oxGfxMultipleInstanceData& plant = instance->Plants()[i];
                const float position[3] = {HalfToFloat(plant.posX) + origin[0],
                                           HalfToFloat(plant.posY) + origin[1],
                                           HalfToFloat(plant.posZ) + origin[2]};
                float key = 0.0f;
                float four[4];
                if (!ComputePlantValues(plant, position, view, key, four)) continue;
                if (!manager->Submit(key, i, instance)) break;
                if (i < values.size()) values[i] = {four[0], four[1], four[2], four[3]};
                ++lastFrame_.submitted;
            }
        }
    }
    manager->BuildDrawList();
    // The first frames that draw plants say so, for whoever reads the log.
    if (lastFrame_.submitted && framesReported_ < 1) {
        ++framesReported_;
        g_GameLogChannel.Message("Vegetation: %u of %u plants in %u visible leaves submitted\n",
                                 lastFrame_.submitted, lastFrame_.plants, lastFrame_.leaves);
    }
}
