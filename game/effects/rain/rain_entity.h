// The rain entity ("RAIP"): a pool of rain instances (actors with a rain mesh each) placed over the
// level's rainy areas. At Enable it sorts them into a quadtree and hangs its rain block on their render
// instances; every frame it takes into use the instances within the visibility range and in view, leaning
// them with the viewer's speed, and leaves the others in the pool (parked, so not drawn). The block carries
// the colour that fades in with the camera's depth in the cluster's area, the clipping distances and the
// lights that light the rain.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/platform/math/quadtree.h"
#include "game/effects/rain/rain_param_block.h"
#include "game/objects/entities/pool_entity.h"
#include "game/objects/weak_ref.h"

class oxGfxInstance;
struct CRainSettings;

// One pooled instance in the quadtree. The tree's reported mark (flag bit 1) keeps an instance entered in
// several cells from being found twice.
class CRainInstanceRecord final : public CQuadTreeObject {
  public:
    // The instance's world box: its local box carried by its world matrix.
    Aabb GetBox() const;
    void GetBounds(Vec4& min, Vec4& max) const override;
    CEntity* Instance() const { return static_cast<CEntity*>(instance.value); }

    CWeakRef instance;
    Mat44 ownMatrix = kMat44Identity;  // its world matrix when the rain took it up
    // In the instance's own frame: an actor's data box ("AABBox") when it gives one, else the box around
    // its model's geometry spheres; a point at its origin for an entity without either.
    Aabb localBox = {{0, 0, 0, 1}, {0, 0, 0, 1}};
    bool taken = false;  // in use by the rain
    uint32_t frame = 0;  // the last update that chose it
};

// Nodes and cell entries of the rain's quadtree, up to the configured numbers of each.
class CRainNodeAllocator final : public CQuadTreeAllocator {
  public:
    CRainNodeAllocator(uint32_t maxNodes, uint32_t maxLinks) {
        nodeLimit = maxNodes;
        itemLimit = maxLinks;
    }
    CQuadTreeNode* AllocNode() override {
        return nodeCount < nodeLimit ? CQuadTreeAllocator::AllocNode() : nullptr;
    }
    CQuadTreeItem* AllocItem() override {
        return itemCount < itemLimit ? CQuadTreeAllocator::AllocItem() : nullptr;
    }
};

// Finds the records within range of the camera and in view.
class CRainQuadTreeVisitor final : public CQuadTreeVisitor {
  public:
    CRainQuadTreeVisitor() { found.reserve(100); }

    // Bit i for each child i whose box, the camera clamped into it, lies within range and in view.
    uint32_t SelectChildren(const CQuadTreeNode& node, const Aabb& box) override;
    // Every record of the cell that the query has not reported yet.
    void VisitItems(const CQuadTreeItem* first) override;
    void VisitEmptyNode(const CQuadTreeNode&, const Aabb&) override {}
    // Each node's vertical range again from its children (inner nodes) or its records' boxes (leaves).
    static void UpdateBounds(CQuadTreeNode* node);

    std::vector<CRainInstanceRecord*> found;
    float rangeSq = 400.0f;
    Vec4 camera = {0, 0, 0, 1};
    const CQuadTree* tree = nullptr;
};

class CRainEntity final : public CPoolEntity {
  public:
    static constexpr float kDefaultAngle = 90.0f;
    static constexpr float kDefaultFadeDepth = 20.0f;

    CRainEntity();
    ~CRainEntity() override;

    // The pool's keys, then the rain's.
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Term() override;
    // The pool's enable, then the quadtree over the pooled instances with the block on their render
    // instances.
    void Enable() override;
    void Reset() override;
    // The frame's choice of instances (the pool's update runs first).
    void Manage() override;

    // What Manage does after the pool's update; tests call it with their own world.
    void UpdateRain();

    bool HasTree() const { return tree_ != nullptr; }
    uint32_t RecordCount() const { return static_cast<uint32_t>(records_.size()); }
    const std::vector<CRainInstanceRecord*>& Found() const { return visitor_.found; }
    const CRainParamBlock& Block() const { return block_; }
    uint32_t LightCount() const { return static_cast<uint32_t>(lights_.size()); }
    // The lean of the last update, radians.
    float TiltAngle() const { return tilt_; }

    static CEntityClassDesc s_ClassDesc;  // "RAIP"

    Vec4 colour = {0, 0, 0, 0};
    float angleWalking = kDefaultAngle;
    float angleDriving = kDefaultAngle;
    float angleCockpit = kDefaultAngle;
    float fadeDepth = kDefaultFadeDepth;
    Vec4 diffuseStart = {0, 0, 0, 1};
    Vec4 diffuseEnd = {0, 0, 0, 1};

  private:
    // The render instances of a pooled entity ("INST" and "ROPI" children of its display).
    static void RenderInstances(CEntity& entity, std::vector<oxGfxInstance*>& out);
    static Aabb LocalBox(CEntity& entity, const std::vector<oxGfxInstance*>& instances);
    void DetachBlock();
    void FreeTree();
    void ReleaseAll();

    std::vector<uint64_t> lightIds_;  // "LightUsed"
    std::vector<CEntity*> lights_;    // the light entities they name, from Enable
    std::vector<std::unique_ptr<CRainInstanceRecord>> records_;
    std::vector<oxGfxInstance*> attached_;  // the render instances that carry the block
    std::unique_ptr<CQuadTree> tree_;
    std::unique_ptr<CRainNodeAllocator> allocator_;
    CRainQuadTreeVisitor visitor_;
    CRainParamBlock block_;
    float tilt_ = 0.0f;
    uint32_t frame_ = 0;
};

// The class registry's record of "RAIP", once.
void RegisterRainClass();
