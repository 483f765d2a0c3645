// Level-of-detail sets ("GLOD"): an ordered list of geometries, level 0 the most detailed, each used up
// to its pop distance. An instance holds a set in place of a single geometry; the pipelines pick the
// first level whose pop distance reaches the instance's scaled squared distance from the camera.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/platform/containers/alignedvector.h"
#include "engine/platform/contract.h"
#include "engine/render/core/resources/resource.h"

class oxGfxTypeInstance;

class oxGfxGenericLod final : public oxGfxResource {
  public:
    static constexpr uint32_t kType = MemoryOrderFourCC("GLOD");
    static constexpr uint32_t kNoLevel = 255;  // what the level choice answers when no level qualifies

    struct Level {
        oxGfxResource* geometry = nullptr;  // one reference held; null for an empty level
        float popDistance = 0;
    };

    oxGfxGenericLod() : oxGfxResource(kType) {}
    ~oxGfxGenericLod() override;

    uint32_t RestoreDeviceObjects() override { return kGfxOk; }
    // Drops every level's geometry and frees the levels. 0.
    uint32_t Unload(oxGfxResourceManager& manager) override;
    // Reads an "oxGfxGenericLod" record: 0, or 1 for a record that is not a set.
    uint32_t LoadFromNode(const oxXMBNode& node, oxGfxResourceManager& manager) override;
    oxGfxResourceDescription* CreateDescription(oxGfxResourceManager& manager) override;
    oxGfxTypeInstance* Export() const;
    static uint32_t RegisterRecordType();
    // Every level gets a new unnamed geometry of its own copied from the source's level with the mode
    // (an empty one for an empty source level). 0, or 1 for a source of another type.
    uint32_t CopyFrom(const oxGfxResource* source, uint32_t mode);
    uint32_t CopyFrom(const oxGfxResource* source) override { return CopyFrom(source, 0); }
    uint32_t InitFromTemplate(oxGfxResource* source, oxGfxTemplateParams* params,
                              oxGfxResourceManager& manager) override;

    // Appends a level holding a reference on its geometry (which may be null). False when the array
    // cannot grow.
    bool AddLevel(oxGfxResource* geometry, float popDistance);
    // The game sets pop distances (the scenery's detail multiplier) while the render thread chooses
    // levels by them: each distance is read and written whole, on its own.
    void SetPopDistance(uint32_t level, float distance) {
        if (level < levels_.Count())
            std::atomic_ref<float>(levels_[level].popDistance).store(distance, std::memory_order_relaxed);
    }
    float PopDistance(uint32_t level) const {
        if (level >= levels_.Count()) return 0.0f;
        return std::atomic_ref<float>(const_cast<float&>(levels_[level].popDistance))
            .load(std::memory_order_relaxed);
    }
    // The first level whose pop distance is at least d, or kNoLevel.
    uint32_t ChooseLevel(float d) const;
    // The bounding sphere of level 0's geometry, or null.
    const void* GetBoundingSphere() const;

    uint32_t LevelCount() const { return levels_.Count(); }
    const Level& LevelAt(uint32_t i) const {
        ZORVA_ASSERT(i < levels_.Count(), "LevelAt(i %u) of %zu", unsigned(i), size_t(levels_.Count()));
        return levels_[i];
    }
    const oxGfxAlignedVector<Level>& Levels() const { return levels_; }

  private:
    void DropLevels();

    oxGfxAlignedVector<Level> levels_;
};

// The value the level choice compares with the pop distances: the squared distance from the camera to
// the instance's translation (four components), scaled by tan(field of view / 2) squared.
float oxGfxLodDistance(const float camera[4], const float translation[4], float tanHalfFovSquared);
