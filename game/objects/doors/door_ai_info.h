// What a door tells the AI world about getting through it: the graph edges it stands on (its seed edges,
// each with the family bits of the categories that use it), which character categories may break it, the
// bodies a category must break off the latch's piece before it passes, and the animations a category plays
// going or breaking through from either end. The rules read only the door's first leaf.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/platform/math/mathlib.h"

class CPhysDoor;
class oxXMBNode;

struct CDoorCategoryInfo {
    int32_t category = 0;          // "ForCategory"
    std::vector<uint64_t> bodies;  // "BodiesArray" of "Body"
};

// A category's two crossing animations: from end A to end B of the door's edge, and back.
struct CDoorCategoryAnims {
    int32_t category = 0;   // "ForCategory"
    uint64_t animAtoB = 0;  // "AnimForAtoB"
    uint64_t animBtoA = 0;  // "AnimForBtoA"
};

struct CDoorSeedEdge {
    Vec4 a{0, 0, 0, 1};  // "A", world position of end A
    Vec4 b{0, 0, 0, 1};  // "B"
    uint32_t flags = 0;  // "Flags": the family bits of the categories that use the edge
};

// How the door's bodies group into pieces: the piece group of a body, `kNoGroup` for a body that belongs
// to none. A door without a breakable body has no such view.
class CDoorPieceGroups {
  public:
    static constexpr int32_t kNoGroup = 255;
    virtual ~CDoorPieceGroups() = default;
    virtual int32_t GroupOf(uint64_t body) const = 0;
};

struct CDoorAiInfo {
    static constexpr int32_t kBreakerCategory = 10;  // breaks through any door; passes a torn-off leaf only
    static constexpr float kWideOpen = 0.95f;

    // The family bit of a category's edges: the category itself from 1 to 12, bit 31 for every other.
    static uint32_t CategoryEdgeBit(int32_t category);

    void Read(const oxXMBNode& node);
    void Clear();
    // The bounding sphere of the seed edges: the first edge's sphere merged with each further one's.
    void BoundSeedEdges();

    bool CanCategoryBreak(int32_t category) const;
    // `door` is the first leaf (null: the door has none and passes nobody); `groups` null when the door
    // has no breakable body, so a category's bodies never count.
    bool IsPassableFor(int32_t category, const CPhysDoor* door, const CDoorPieceGroups* groups) const;
    // The first edge a category uses, null when none.
    const CDoorSeedEdge* FindEdge(int32_t category) const;
    // A character at `position` stands at end B of the edge when it is no farther from B than from A.
    static bool StandsAtB(const CDoorSeedEdge& edge, const Vec4& position);
    const CDoorCategoryAnims* FindBreakThroughAnims(int32_t category) const;
    const CDoorCategoryAnims* FindGoThroughAnims(int32_t category) const;
    // The animation for the character's side (0 when it has no edge or no record of its category).
    uint64_t GetBreakThroughAnim(int32_t category, const Vec4& position) const;
    uint64_t GetGoThroughAnim(int32_t category, const Vec4& position) const;
    // The end the character stands at (B on a tie) as its entry point; false, `out` untouched, without an
    // edge for its category.
    bool GetEntryPoint(int32_t category, const Vec4& position, Vec4& out) const;

    uint32_t doorFlags = 0;        // "DoorFlags"
    uint64_t testRef = 0;          // "TestRef"
    float distance = 0.0f;         // "Distance"
    uint32_t allowedFamilies = 0;  // "InstanceAllowedFamilies"
    Vec4 seedCentre{0, 0, 0, 1};
    float seedRadius = 0.0f;
    std::vector<CDoorSeedEdge> seedEdges;               // "SeedGraphes" / "SeedEdgesArray"
    std::vector<CDoorCategoryInfo> categoryInfos;       // "NPCCategoryInfos"
    std::vector<CDoorCategoryAnims> breakThroughAnims;  // "NPCCategoryBreakingThroughWithAnim"
    std::vector<CDoorCategoryAnims> goThroughAnims;     // "NPCCategoryGoingThroughWithAnim"

  private:
    uint64_t SideAnim(const std::vector<CDoorCategoryAnims>& list, int32_t category,
                      const Vec4& position) const;
};
