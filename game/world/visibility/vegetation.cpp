#include "game/world/visibility/vegetation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "engine/platform/contract.h"
#include "engine/platform/math/halffloat.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "engine/render/core/library/initparams.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/scene/camera.h"
#include "engine/render/scene/frustum.h"
#include "engine/render/scene/scene.h"
#include "game/core/config/game_config.h"
#include "game/objects/motions/curve.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/array_data.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/banks/type_table.h"

CVegetationManager g_VegetationManager;
CGrassTypeTable g_GrassTypeTable;

namespace {

// How far the wind turns each frame.
constexpr float kVegWindStep = 0.05f;
// Characters and vehicles whose spheres come this near the camera touch the grass.
constexpr float kVegActorRadius = 20.0f;

float VegClamp01(float v) {
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// A table read at x between entries floor(x) and floor(x) + 1, both taken modulo the interval count.
template <size_t N>
float VegTableAt(const std::array<float, N>& table, float x) {
    constexpr float intervals = float(N - 1);
    if (!std::isfinite(x)) return 0.0f;
    const float wrapped = x - std::floor(x / intervals) * intervals;  // in [0, intervals)
    const float base = std::floor(wrapped);
    const float frac = wrapped - base;
    const auto i = static_cast<size_t>(base) % (N - 1);
    const size_t j = (i + 1) % (N - 1);
    return table[i] + (table[j] - table[i]) * frac;
}

// The time of a curve's last key: its duration; 0 without two keys in increasing time.
float VegCurveDuration(const CCurve* curve) {
    if (!curve || curve->curve.keys.count < 2 || !curve->curve.keys.points) return 0.0f;
    const float last = curve->curve.keys.points[curve->curve.keys.count - 1].x;
    return std::isfinite(last) && last > 0.0f ? last : 0.0f;
}

Vec4 VegNormalised3(const Vec4& v) {
    const float length = std::sqrt(Vec4DotXYZ(v, v));
    return length > 0.0f ? Vec4{v.x / length, v.y / length, v.z / length, 0.0f} : Vec4{0, 0, 0, 0};
}

float VegDistanceSq(const Vec4& a, const Vec4& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

class CGrassDataTable final : public CResourceTypeTable {
  public:
    using CResourceTypeTable::CResourceTypeTable;
    CResource* Create(CResourceBank*, const oxXMBNode&, int32_t) override { return &g_GrassTypeTable; }
    void DestroyObject(CResource*) override {}  // the one table lives with the program
};

std::unique_ptr<CResourceTypeTable> MakeGrassDataTable(const char* name) {
    return std::make_unique<CGrassDataTable>(name);
}

}  // namespace

int32_t GrassChannelIndex(const char* name) {
    if (!name) return -1;
    for (int32_t i = 0; i < kGrassChannelCount; ++i)
        if (std::strcmp(name, kGrassChannelNames[i]) == 0) return i;
    return -1;
}

// ---- The grass-type table -------------------------------------------------------------------------------

void CGrassTypeTable::Load(CResourceBank* owner, const oxXMBNode& node) {
    Clear();
    ReadNameAndHash(owner, node);
    const oxXMBNode curveArray = node.GetChildByName("GrassAnimCurve");
    for (int32_t i = 0; i < 2 && i < curveArray.GetArraySize(); ++i)
        curveIds[i] = curveArray.GetArrayItem(i).GetUInt64();
    const oxXMBNode list = node.GetChildByName("GrassList");
    const int32_t count = ArrayElementCount(list);
    types.reserve(size_t(std::max(count, 0)));
    for (int32_t i = 0; i < count; ++i) {
        const oxXMBNode item = list.GetArrayItem(i);
        CGrassType type;
        type.name = NodeText(item.GetChildByName("Name"));
        type.channel = GrassChannelIndex(type.name);
        type.rigidity = XmbReadFloat(item, "Rigidity", 1.0f);
        type.lighting = ReadPropertyBool(item, "ToufLighting", 0) != 0;
        type.bank = owner;
        ReadResourceRefList(type.model, owner, item.GetChildByName("Model"));
        types.push_back(type);
    }
}

void CGrassTypeTable::Clear() {
    for (CGrassType& type : types)
        ClearResourceRefList(type.model);
    types.clear();
    curveIds[0] = curveIds[1] = 0;
    curves[0] = curves[1] = nullptr;
    ready = false;
}

void CGrassTypeTable::Bind() {
    constexpr size_t kCurveTable = static_cast<size_t>(TypeTableIndex("Curve"));
    for (int32_t i = 0; i < 2; ++i)
        curves[i] =
            curveIds[i]
                ? dynamic_cast<const CCurve*>(CResourceBank::FindTypeObject(bank, kCurveTable, curveIds[i]))
                : nullptr;
    for (CGrassType& type : types)
        ResolveRefListModelKinds(type.model, type.bank);
    BuildTables(curves[0], curves[1]);
    ready = true;
}

void CGrassTypeTable::Unbind() {
    ready = false;
    for (CGrassType& type : types)
        UnbindRefListModelKinds(type.model);
    curves[0] = curves[1] = nullptr;
}

void CGrassTypeTable::BuildTables(const CCurve* windCurve, const CCurve* recoveryCurve) {
    windDuration = VegCurveDuration(windCurve);
    recoveryDuration = VegCurveDuration(recoveryCurve);
    for (int32_t i = 0; i < kWindSamples; ++i)
        wind[size_t(i)] =
            windDuration > 0.0f ? windCurve->EvaluateAt(float(i) * windDuration / float(kWindSamples)) : 0.0f;
    // The 50 samples span the recovery's duration: entry i at i / 49 of it, so that the 49 intervals read at
    // 49 x elapsed / D1 cover it from its start to its end.
    for (int32_t i = 0; i < kRecoverySamples; ++i)
        recovery[size_t(i)] =
            recoveryDuration > 0.0f
                ? recoveryCurve->EvaluateAt(float(i) * recoveryDuration / float(kRecoverySamples - 1))
                : 0.0f;
}

float CGrassTypeTable::WindAt(float x) const {
    return VegTableAt(wind, x);
}

float CGrassTypeTable::RecoveryAt(float x) const {
    return VegTableAt(recovery, x);
}

// ---- One tuft -------------------------------------------------------------------------------------------

CGrassTuftResult UpdateGrassTuft(const oxGfxMultipleInstanceData& tuft, const Vec4& position, float rigidity,
                                 CGrassTuftState& state, const CGrassFrame& frame, float& key,
                                 float values[4]) {
    ZORVA_ASSERT_MAIN_THREAD();
    const float t = std::tan(CVegetationManager::kReferenceHalfFov);
    const float t2 = t * t;
    // The distance is scaled by the view's field of view, so that zooming keeps the same density on screen.
    const float d2 = VegDistanceSq(position, frame.camera) * frame.tanHalfFov * frame.tanHalfFov;
    const float r = tuft.persistence * frame.farVisibility + frame.scaleRange;
    const float a = r * r * t2;
    const float b = a - frame.scaleRange * frame.scaleRange * t2;
    key = d2;

    // Crushing: a kind-2 vehicle over the tuft, any other kind over it or up to 2.4 behind it.
    for (uint32_t i = 0; i < frame.vehicleCount; ++i) {
        const CGrassActor& vehicle = frame.vehicles[i];
        if (vehicle.vehicleKind == 2) {
            if (VegDistanceSq(position, vehicle.position) < 0.8f) return CGrassTuftResult::kCrushed;
            continue;
        }
        const Vec4 back = VegNormalised3(vehicle.forward);
        for (float behind : {0.0f, 1.4f, 2.4f}) {
            const Vec4 point = {vehicle.position.x - back.x * behind, vehicle.position.y - back.y * behind,
                                vehicle.position.z - back.z * behind, 1.0f};
            if (VegDistanceSq(position, point) < 1.4f) return CGrassTuftResult::kCrushed;
        }
    }

    // A zone whose fade band is empty (no scale range) shows its tufts fully up to the far limit.
    const float f = b > 0.0f ? VegClamp01((a - d2) / b) : (d2 < a ? 1.0f : 0.0f);
    if (f <= 0.0f) return CGrassTuftResult::kFaded;
    const float fade = static_cast<float>(tuft.scale) * f / 128.0f;

    // Characters within 1 push the tuft; one that has not yet passed it marks it pushed now.
    const float g = frame.gameTime;
    Vec4 push = {0, 0, 0, 0};
    bool pushed = false;
    for (uint32_t i = 0; i < frame.characterCount; ++i) {
        const CGrassActor& character = frame.characters[i];
        const float dd = VegDistanceSq(position, character.position);
        if (!(dd < 1.0f)) continue;
        const Vec4 forward = VegNormalised3(character.forward);
        const float weight = (1.0f - dd) * (1.0f - dd) * 1.5f;
        push.x += forward.x * weight;
        push.y += forward.y * weight;
        push.z += forward.z * weight;
        const Vec4 offset = {position.x - character.position.x, position.y - character.position.y,
                             position.z - character.position.z, 0.0f};
        if (Vec4DotXYZ(offset, forward) > character.speed * 0.18f - 0.47f) {
            state.pushTime = g;
            pushed = true;
        }
    }
    if (pushed) state.pushDirection = VegNormalised3(push);

    // Recovery: the push direction fades out along the recovery curve for D1 seconds.
    const CGrassTypeTable* table = frame.table;
    const float d1 = table ? table->recoveryDuration : 0.0f;
    const float elapsed = g - state.pushTime;
    if (state.pushTime >= 0.0f && elapsed > d1) state.pushTime = -1.0f;
    if (state.pushTime >= 0.0f && !pushed && d1 > 0.0f) {
        const float recovery = frame.evaluateCurves && table->curves[1]
                                   ? table->curves[1]->EvaluateAt(elapsed)
                                   : table->RecoveryAt(49.0f * elapsed / d1);
        push.x += state.pushDirection.x * recovery;
        push.y += state.pushDirection.y * recovery;
        push.z += state.pushDirection.z * recovery;
    }
    if (Vec4DotXYZ(push, push) > 1.0f) push = VegNormalised3(push);

    // Sway: the wind table read at the tuft's phase; without a wind duration the tuft stands still.
    const float phase = static_cast<float>(tuft.animOffset) * 3.0f;
    const float d0 = table ? table->windDuration : 0.0f;
    float w = 0.0f;
    if (d0 > 0.0f) {
        const float x = phase + (511.0f / d0) * g;
        if (frame.evaluateCurves && table->curves[0]) {
            const float wrapped = x - std::floor(x / 511.0f) * 511.0f;
            w = table->curves[0]->EvaluateAt(wrapped * d0 / 512.0f);
        } else {
            w = table->WindAt(x);
        }
    }
    const float heightScale = std::fabs(w) * rigidity * 0.5f + 1.0f;
    const float h = phase + g;
    const float q = (std::sin(h) + std::cos(h)) / 6.0f;
    values[0] = rigidity * (std::cos(frame.windAngle) * w + push.x + q);
    values[1] = rigidity * (std::sin(frame.windAngle) * w + push.z + q);
    values[2] = fade;
    values[3] = heightScale;
    return CGrassTuftResult::kDrawn;
}

// ---- The manager ----------------------------------------------------------------------------------------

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
    if (!root.HasValue()) return nullptr;
    if (!g_GameConfig.GrassSystem.EnableRendering) {
        // No tree and no types: the graphics configuration learns that grass is not drawn.
        if (oxGfxInitParams* config = GetGfxConfig()) config->grassRendering = 0;
        ObjectLog().Message("Vegetation zone kept without its tree: grass rendering is off\n");
        blocks_.push_back(block.get());
        return block.release();
    }
    const oxXMBNode quadTree = root.FindChild("quadTree") >= 0 ? root.GetChildByName("quadTree") : root;
    if (block->tree.Read(quadTree) != 0) return nullptr;  // the bank refuses the record with a line
    ObjectLog().Message(
        "Vegetation zone loaded: quad tree of %u nodes and %u leaves over %g x %g at (%g, %g)\n",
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

void CVegetationManager::BuildBlock(CVegetationBlock& block, const CGrassTypeTable& table) {
    block.types.clear();
    block.totalTufts = 0;
    const oxXMBNode root = oxXMBNode::InitFromBuffer(block.image.data(), block.image.size());
    if (block.tree.NodeCount() == 0) {
        // Made while rendering was off: the tree is read now.
        const oxXMBNode quadTree = root.FindChild("quadTree") >= 0 ? root.GetChildByName("quadTree") : root;
        if (block.tree.Read(quadTree) != 0) return;
    }
    for (const CGrassType& type : table.types) {
        CVegetationBlockType built;
        built.rigidity = type.rigidity;
        built.lighting = type.lighting;
        if (type.channel >= 0 && root.FindChild(kGrassChannelNames[type.channel]) >= 0)
            built.tufts = uint32_t(
                std::max(XmbReadInt(root.GetChildByName(kGrassChannelNames[type.channel]), "NbDatas", 0), 0));
        // The type's instancing resource: the first multiple instance its model names.
        for (uint32_t kind : {uint32_t(kRefKindModel), 1670u}) {
            const RefGroup* group = type.model.Group(kind);
            for (int32_t i = 0; group && i < group->count && !built.resource; ++i) {
                auto* resource = static_cast<oxGfxResource*>(group->items[i].object);
                if (resource && resource->IsA(oxGfxMultipleInstance::kType))
                    built.resource = static_cast<oxGfxMultipleInstance*>(resource);
            }
        }
        // A type without tufts or without a model gets no instancing resource and draws nothing.
        if (built.tufts == 0) built.resource = nullptr;
        if (built.resource) built.resource->instancingFlags = uint8_t(0x0F | (type.lighting ? 0x10 : 0));
        // One state per tuft the instance really holds: the zone's count is only a claim, and a damaged one
        // would ask for gigabytes. An instance that is not loaded yet gets its states when first drawn.
        const uint32_t held = built.resource ? std::min(built.tufts, built.resource->PlantCount()) : 0;
        if (built.resource && built.resource->IsLoaded() && held < built.tufts)
            ObjectLog().Error("Grass block: type %s claims %u tufts, its model holds %u plants\n", type.name,
                              built.tufts, held);
        built.states.assign(held, CGrassTuftState{});
        block.totalTufts += built.tufts;
        block.types.push_back(std::move(built));
    }
    block.ready = true;
    ObjectLog().Message("Grass block built: %u types, %u tufts, wind over %g s, recovery over %g s\n",
                        uint32_t(block.types.size()), block.totalTufts, table.windDuration,
                        table.recoveryDuration);
}

uint32_t CVegetationManager::AddMultipleInstance(oxGfxMultipleInstance* instance) {
    if (!instance) return 1;
    if (std::find(instances_.begin(), instances_.end(), instance) != instances_.end()) return 0;
    if (instance->Allocate(instance->DeclaredCount()) != 0) return 1;
    instance->AddRef();
    instances_.push_back(instance);
    // Shown in the 3-D scene, the instance reaches the instancing pipeline, which draws what is submitted.
    if (instance->geometry && scene) {
        if (PostSceneAddMessage(scene, instance) == 0) PostSceneCommand(scene, kGfxSceneShow, instance);
    }
    return 0;
}

void CVegetationManager::ReleaseInstances(uint64_t bankNamespace, bool all) {
    auto keep = instances_.begin();
    for (oxGfxMultipleInstance* instance : instances_) {
        if (all || instance->Context().value == bankNamespace) {
            // The blocks' types no longer reach it.
            for (CVegetationBlock* block : blocks_)
                for (CVegetationBlockType& type : block->types)
                    if (type.resource == instance) type = CVegetationBlockType{};
            ReleaseGfxResource(instance);
        } else {
            *keep++ = instance;
        }
    }
    instances_.erase(keep, instances_.end());
}

void CVegetationManager::OnBankUnloaded(CResourceBank* bank) {
    CManager::OnBankUnloaded(bank);
    if (bank) ReleaseInstances(bank->HashPath(), false);
}

void CVegetationManager::OnEngineTerm() {
    CManager::OnEngineTerm();
    ReleaseInstances(0, true);
}

void CVegetationManager::UpdatePass3() {
    ZORVA_ASSERT_MAIN_THREAD();
    CManager::UpdatePass3();
    const bool enabled = g_GameConfig.GrassSystem.EnableRendering;
    // One step a frame of play, and the grass's game time advanced by the frame's: the frames the loading
    // takes turn no wind and move no tuft, so that a frame of play looks the same however long the loading
    // took.
    if (enabled && (!playing || playing())) {
        windPhase_ += kVegWindStep;
        windAngle_ = std::sin(windPhase_);
        time_ += gameFrameTime ? gameFrameTime() : 0.0f;
    }
    for (CVegetationBlock* block : blocks_) {
        if (!enabled) {
            block->activated = block->ready = false;
            continue;
        }
        // A block is built once the grass-type table of the banks is bound.
        if (!block->activated && g_GrassTypeTable.ready) {
            BuildBlock(*block, g_GrassTypeTable);
            block->activated = true;
        }
    }
}

void CVegetationManager::UpdatePass4() {
    ZORVA_ASSERT_MAIN_THREAD();
    CManager::UpdatePass4();
    // Without a block there is nothing to cull (and no 3-D scene need be there).
    if (!g_GameConfig.GrassSystem.EnableRendering || blocks_.empty()) return;
    const oxGfxCamera* camera = sceneCamera ? sceneCamera() : nullptr;
    if (!camera) return;
    CullAndSubmit(*camera, time_);
}

void CVegetationManager::CullAndSubmit(const oxGfxCamera& sceneCamera, float time) {
    oxGfxMultipleInstanceManager* manager = g_GfxMultipleInstanceManager;
    lastFrame_ = {};
    if (!manager) return;
    manager->BeginFrame();

    // The view: the scene's camera with its far distance where the tufts fade out. Only what the game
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

    CGrassFrame frame;
    frame.camera = {camera.world.r[3].x, camera.world.r[3].y, camera.world.r[3].z, 1.0f};
    frame.tanHalfFov = tanHalf;
    frame.farVisibility = farVisibility;
    frame.scaleRange = scaleRange;
    frame.gameTime = time;
    frame.windAngle = windAngle_;
    frame.table = &g_GrassTypeTable;
    characters_.clear();
    vehicles_.clear();
    if (gatherActors) gatherActors(frame.camera, kVegActorRadius, characters_, vehicles_);
    frame.characters = characters_.data();
    frame.characterCount = uint32_t(characters_.size());
    frame.vehicles = vehicles_.data();
    frame.vehicleCount = uint32_t(vehicles_.size());

    for (CVegetationBlock* block : blocks_) {
        if (!block->ready) continue;
        VegetationQuadTree& tree = block->tree;
        tree.Query(frustum);
        for (uint32_t leafIndex : tree.Result()) {
            const VegetationQuadTree::Leaf& leaf = tree.Leaves()[leafIndex];
            ++lastFrame_.leaves;
            // A leaf names its grass type: one the block does not have, or tufts it does not hold, are
            // skipped.
            if (leaf.instance >= block->types.size()) continue;
            CVegetationBlockType& type = block->types[leaf.instance];
            oxGfxMultipleInstance* instance = type.resource;
            if (!instance) continue;
            const uint32_t count =
                std::min<uint32_t>({type.tufts, instance->PlantCount(), uint32_t(instance->Plants().size())});
            if (type.states.size() < count) type.states.resize(count);
            if (leaf.firstPlant >= count) continue;
            const uint32_t end = leaf.firstPlant + std::min(leaf.plantCount, count - leaf.firstPlant);
            auto& values = instance->Animation(instance->Current());
            const float* origin = instance->Origin();
            for (uint32_t i = leaf.firstPlant; i < end; ++i) {
                ++lastFrame_.plants;
                const oxGfxMultipleInstanceData& tuft = instance->Plants()[i];
                const Vec4 position = {HalfToFloat(tuft.posX) + origin[0], HalfToFloat(tuft.posY) + origin[1],
                                       HalfToFloat(tuft.posZ) + origin[2], 1.0f};
                float key = 0.0f;
                float four[4];
                const CGrassTuftResult result =
                    UpdateGrassTuft(tuft, position, type.rigidity, type.states[i], frame, key, four);
                if (result == CGrassTuftResult::kCrushed) ++lastFrame_.crushed;
                if (result != CGrassTuftResult::kDrawn) continue;
                if (!manager->Submit(key, i, instance)) break;
                if (i < values.size()) values[i] = {four[0], four[1], four[2], four[3]};
                ++lastFrame_.submitted;
            }
        }
    }
    manager->BuildDrawList();
    // The first frame that draws tufts says so, for whoever reads the log.
    if (lastFrame_.submitted && framesReported_ < 1) {
        ++framesReported_;
        ObjectLog().Message("Vegetation: %u of %u plants in %u visible leaves submitted\n",
                            lastFrame_.submitted, lastFrame_.plants, lastFrame_.leaves);
    }
}

void InstallGrassBankType() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterTypeTableMaker("GrassData", MakeGrassDataTable);
}

void RemoveGrassBankType() {
    RegisterTypeTableMaker("GrassData", nullptr);
}
