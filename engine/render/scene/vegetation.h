// Vegetation: multiple instances ("MULI", one geometry drawn once per plant of a table read from a bank),
// the multiple-instance manager ("MUIM") that turns each frame's submitted plants into a draw list sorted
// per instance near to far and hands it to the render thread at the hand-shake, and the quad tree over a
// vegetation zone whose leaves are runs of plants, queried with a view frustum.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <vector>

#include "engine/render/core/resources/module.h"
#include "engine/render/scene/instance.h"

class oxGfxFrustum;

// One plant as a bank stores it (48 bytes).
struct oxGfxMultipleInstanceData {
    float upX, upY, upZ;
    float vecX, vecY, vecZ;
    float animInfluenceTime;
    float rotation;
    uint16_t posX, posY, posZ;  // half floats, relative to the zone's origin
    uint8_t colorR, colorG, colorB;
    uint8_t shadow;
    uint8_t scale;
    uint8_t animOffset;
    float persistence;
};
static_assert(sizeof(oxGfxMultipleInstanceData) == 48, "the bank's plant record is 48 bytes");

class oxGfxMultipleInstance : public oxGfxInstance {
  public:
    static constexpr uint32_t kType = kGfxMultipleInstanceType;
    // The largest plant count: plant indices are 32-bit words.
    static constexpr uint32_t kMaxPlants = 0xFFFFFFFEu;

    oxGfxMultipleInstance() : oxGfxInstance(kType) {}
    ~oxGfxMultipleInstance() override;

    // An "oxGfxMultipleInstance" record: 0, or 1 for a record of the old format (no origin), logged.
    uint32_t LoadFromNode(const oxXMBNode& node, oxGfxResourceManager& manager) override;
    uint32_t Unload(oxGfxResourceManager& manager) override;
    static uint32_t RegisterRecordType();
    // Shares the other's node and geometry, marks this one loaded. 1 for null.
    uint32_t CopyFrom(const oxGfxResource* source) override;

    // Sizes the per-plant tables for n plants, marks the instance loaded and registers it with the
    // manager. 0; 1 (logged) beyond kMaxPlants or when the tables cannot be had.
    uint32_t Allocate(uint32_t n);
    // Plants made at run time instead of read from a bank: copies them, takes the origin and allocates.
    uint32_t SetPlants(const oxGfxMultipleInstanceData* plants, uint32_t n, const float origin[3]);

    uint32_t DeclaredCount() const { return declaredCount_; }
    uint32_t PlantCount() const { return count_; }
    const std::vector<oxGfxMultipleInstanceData>& Plants() const { return plants_; }
    const float* Origin() const { return origin_; }

    // Double-buffered state: the frame being prepared is `current`, the other one is drawn.
    uint32_t Current() const { return current_; }
    uint32_t& Counter(uint32_t buffer) { return counters_[buffer & 1]; }
    std::vector<bool>& Bits(uint32_t i) { return bits_[i]; }
    std::vector<std::array<float, 4>>& Animation(uint32_t buffer) { return animation_[buffer & 1]; }
    std::vector<uint32_t>& Values() { return values_; }

    // What the instancing stream carries: bit 0 position and orientation, bit 1 colour, bit 2
    // displacement, bit 4 the vegetation lighting option.
    uint8_t instancingFlags = 7;

  private:
    friend class oxGfxMultipleInstanceManager;

    float origin_[3] = {};
    uint32_t declaredCount_ = 0;
    uint32_t count_ = 0;
    std::vector<oxGfxMultipleInstanceData> plants_;
    std::vector<bool> bits_[3];
    std::vector<uint32_t> values_;
    std::vector<std::array<float, 4>> animation_[2];
    uint32_t counters_[2] = {};
    uint32_t current_ = 0;
    bool registered_ = false;
};

class oxGfxMultipleInstanceManager final : public oxGfxTaggedObject {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("MUIM");
    // Draw lists are 64-bit words: an instance's address, its plant count, its plant indices; then kEnd.
    static constexpr uint64_t kEnd = 0xFFFFFFFFu;
    static constexpr uint32_t kMaxSubmissions = 0xFFFFFFFEu;

    oxGfxMultipleInstanceManager();
    ~oxGfxMultipleInstanceManager() override;

    // Registration: additions wait for the hand-shake; removals too, except on the render thread.
    uint32_t Add(oxGfxMultipleInstance* instance);
    uint32_t Remove(oxGfxMultipleInstance* instance);
    bool Holds(oxGfxMultipleInstance* instance) const { return set_.count(instance) != 0; }
    uint32_t Count() const { return static_cast<uint32_t>(set_.size()); }

    // Game thread: the frame's submissions and front list emptied. Starting a frame (or submitting into
    // one) marks it prepared: only a prepared frame is handed over at the next hand-shake.
    void BeginFrame();
    // One plant; the address of its instance's counter of the frame being prepared, or null (logged) when
    // the frame has no room left.
    uint32_t* Submit(float key, uint32_t plant, oxGfxMultipleInstance* instance);
    // The submissions as the front draw list.
    void BuildDrawList();
    // The hand-shake's two steps. A hand-shake that follows no prepared frame (the game skipped its update,
    // as when it is paused or loading) keeps the list, counters and animation values the render side draws,
    // so that the plants stay as the game last wrote them instead of vanishing or reading values never
    // written.
    void SwapBuffers();
    void CopyBits();

    const std::vector<uint64_t>& FrontList() const { return front_; }
    const std::vector<uint64_t>& BackList() const { return back_; }
    uint32_t SubmissionCount() const { return static_cast<uint32_t>(keys_.size()); }

  private:
    // Drops from a draw list the groups of instances the set no longer holds.
    void KeepListedInstancesOnly(std::vector<uint64_t>& list) const;

    std::set<oxGfxMultipleInstance*> set_;
    std::vector<oxGfxMultipleInstance*> pendingAdd_[2];
    std::vector<oxGfxMultipleInstance*> pendingRemove_[2];
    std::vector<uint64_t> front_, back_;
    std::vector<oxGfxMultipleInstance*> instances_;
    std::vector<float> keys_;
    std::vector<uint32_t> plants_;
    std::vector<uint32_t> order_, scratch_;
    std::vector<uint32_t> radixKeys_, radixTemp_;
    bool framePrepared_ = false;
};

extern oxGfxMultipleInstanceManager* g_GfxMultipleInstanceManager;

// The stable order of a key list, ascending over the whole float range (negative keys included); equal
// keys keep their order. `order` receives the permutation.
void oxGfxSortFloatKeys(const float* keys, uint32_t count, std::vector<uint32_t>& order);

// The quad tree of a vegetation zone.
class VegetationQuadTree {
  public:
    static constexpr uint16_t kNoChild = 0xFFFF;
    static constexpr uint32_t kEndOfChain = 0xFFFFFFFFu;

    struct Node {
        float maxY, minY;
        uint16_t children[4];  // 0 low x / high z, 1 high x / high z, 2 low x / low z, 3 high x / low z
    };
    struct Leaf {
        uint32_t instance, firstPlant, plantCount, next;
    };

    // 0; 1 when the arrays cannot be had (the record's arrays are taken only when both hold elements).
    uint32_t Read(const oxXMBNode& node);
    static uint32_t RegisterRecordType();
    // The leaves a frustum may see, into Result().
    void Query(const oxGfxFrustum& frustum);

    const std::vector<uint32_t>& Result() const { return result_; }
    uint32_t NodeCount() const { return nodeCount_; }
    uint32_t LeafCount() const { return leafCount_; }
    const std::vector<Node>& Nodes() const { return nodes_; }
    const std::vector<Leaf>& Leaves() const { return leaves_; }
    float XMin() const { return xMin_; }
    float ZMin() const { return zMin_; }
    float Size() const { return size_; }

  private:
    void Visit(uint32_t node, const float box[6], uint32_t mask, const oxGfxFrustum& frustum, uint32_t depth);
    void AddAll(uint32_t node, uint32_t depth);
    void AddChain(uint32_t leaf);

    uint32_t nodeCount_ = 0, leafCount_ = 0;
    std::vector<Node> nodes_;
    std::vector<Leaf> leaves_;
    float xMin_ = 0, zMin_ = 0, size_ = 0;
    std::vector<uint32_t> result_;
    size_t visits_ = 0;
};

// Installs the multiple-instance manager's factory (the scene library's registration).
void oxGfxInstallVegetationTypes();
