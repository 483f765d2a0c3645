// Animation graph resources: a chunk list ("TNDB" the graph's nodes, "DATA" its transition rules, "EOF!"
// or any other tag ends it). The node data is a 32-byte header and then the nodes, the root first. Every
// node starts with seven words (unread, kind, byte size after the first two words, identifier, animation-set
// key, next link, unread); its kind's data starts at byte 28. A link or an animation reference takes a
// pointer word and the unread word after it: in the file the pair holds a 64-bit value, an offset into the
// node data for a link (0: none) or a clip id for an animation (0: none). Binding checks the nodes and
// resolves those values into a side table of the resource; the node data itself is never written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Node kinds the graphs use.
enum : uint32_t {
    kAnmNodePlay = 0,
    kAnmNodePlayWeighted = 1,
    kAnmNodeGroup = 7,
    kAnmNodeLayers = 8,
    kAnmNodeSetVar = 9,
    kAnmNodeSwitch = 10,
    kAnmNodeWeightsFromVar = 11,
    kAnmNodeBoneWeights = 12,
};

inline constexpr uint32_t kAnmGraphHeaderSize = 32;
inline constexpr uint32_t kAnmGraphMaxNodes = 1024;
inline constexpr uint32_t kAnmGraphMaxEntries = 64;  // children, layers, animations, cases, assignments
inline constexpr uint32_t kAnmGraphMaxInOut = 32;    // inputs and outputs of a weights-from-variables node

// Sizes of the variable-length parts of nodes.
uint32_t oxAnmAssignmentSize(uint32_t type);   // 0 for a type above 4
uint32_t oxAnmSwitchValueSize(uint32_t type);  // room a condition takes in a case
uint32_t oxAnmWeightEntrySize(uint32_t type);  // 36 for a variable reference (type 5), else 8

class oxAnmGraphResource {
  public:
    // Finds a clip (kind 1673) by id; null when there is none.
    using ClipFinder = const uint8_t* (*)(void* context, uint64_t id);

    // Reads the chunk list, checks every node reachable from the root and resolves its links and clips.
    // Null on success, else why the resource is refused (the resource is then empty).
    const char* Bind(const uint8_t* item, size_t size, ClipFinder findClip, void* context);
    void Clear();

    bool IsBound() const { return nodes_ != nullptr; }
    const uint8_t* Root() const { return nodes_ ? nodes_ + kAnmGraphHeaderSize : nullptr; }
    const uint8_t* Nodes() const { return nodes_; }
    uint32_t NodesSize() const { return nodesSize_; }
    const uint8_t* Rules() const { return rules_; }
    uint32_t RulesSize() const { return rulesSize_; }
    uint32_t NodeCount() const { return nodeCount_; }
    // Node i of the checked nodes (i < NodeCount()), in no particular order.
    const uint8_t* NodeAt(uint32_t i) const {
        return i < nodeOffsets_.size() ? nodes_ + nodeOffsets_[i] : nullptr;
    }

    // What the pointer slot at that address (inside the node data) resolves to: a node, a clip block or
    // a bone value list; null for an empty slot or an address that holds no slot.
    const uint8_t* Resolve(const uint8_t* slot) const;

  private:
    struct Link {
        uint32_t at;
        const uint8_t* target;
    };
    const char* CheckNode(uint32_t at, std::vector<uint32_t>& pending, ClipFinder findClip, void* context);
    const char* AddLink(uint32_t slotAt, uint32_t nodeAt, std::vector<uint32_t>& pending);

    const uint8_t* nodes_ = nullptr;
    uint32_t nodesSize_ = 0;
    const uint8_t* rules_ = nullptr;
    uint32_t rulesSize_ = 0;
    uint32_t nodeCount_ = 0;
    std::vector<Link> links_;  // sorted by slot address
    std::vector<uint32_t> nodeOffsets_;
};
