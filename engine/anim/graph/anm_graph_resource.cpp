/*
 * Checks the raw bytes of an animation graph and builds a side table from slot offsets to the
 * addresses they stand for. Bind splits the chunk list, checks the rule table, then walks the
 * nodes from the root with a stack of offsets still to check. CheckNode tests one node against its
 * kind's layout and, through AddLink, records links and stacks their targets. The table is sorted
 * only after the walk, and Resolve's binary search relies on that order. The resource keeps
 * pointers into the caller's bytes and the finder's clip blocks, so both have to outlive its use.
 */
#include "engine/anim/graph/anm_graph_resource.h"

#include <algorithm>
#include <cstring>

namespace {

// Copies the bytes out instead of casting the pointer, because values need not be aligned: the
// next link, for one, is eight bytes starting at byte 20 of its node.
uint32_t GraphLoad32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

uint64_t GraphLoad64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

}  // namespace

// The size counts from the type word, so CheckNode steps to the next assignment by adding it. A
// result of 0 has to be refused before stepping.
uint32_t oxAnmAssignmentSize(uint32_t type) {
    switch (type) {
        case 0:
            return 72;
        case 1:
        case 4:
            return 48;
        case 2:
        case 3:
            return 44;
        default:
            return 0;
    }
}

// Types 1 and 3 take no room in a case, so 0 is an ordinary result here and cannot signal an
// unknown type; CheckNode tests the type itself first.
uint32_t oxAnmSwitchValueSize(uint32_t type) {
    return type == 0 ? 64 : type == 2 ? 4 : type == 4 ? 8 : 0;
}

uint32_t oxAnmWeightEntrySize(uint32_t type) {
    return type == 5 ? 36 : 8;
}

void oxAnmGraphResource::Clear() {
    nodes_ = rules_ = nullptr;
    nodesSize_ = rulesSize_ = nodeCount_ = 0;
    links_.clear();
    nodeOffsets_.clear();
}

// Turns the address into an offset and searches the sorted table for exactly that offset. Empty
// slots never got an entry, so they give null just as an address between slots does.
const uint8_t* oxAnmGraphResource::Resolve(const uint8_t* slot) const {
    if (!nodes_ || slot < nodes_ || slot >= nodes_ + nodesSize_) return nullptr;
    const auto at = static_cast<uint32_t>(slot - nodes_);
    const auto it = std::lower_bound(links_.begin(), links_.end(), at,
                                     [](const Link& link, uint32_t value) { return link.at < value; });
    return it != links_.end() && it->at == at ? it->target : nullptr;
}

// The target is compared with the start of the owning node, not with the slot. With 200 bytes of
// node data, a link from the node at 32 may go to 100, but not to 32 itself, nor to 180, where
// only 20 of the 28 common bytes would fit.
const char* oxAnmGraphResource::AddLink(uint32_t slotAt, uint32_t nodeAt, std::vector<uint32_t>& pending) {
    const uint64_t value = GraphLoad64(nodes_ + slotAt);
    if (value == 0) return nullptr;
    // Links point forward, so a graph cannot loop back on itself.
    if (value <= nodeAt || value >= nodesSize_ || nodesSize_ - value < 28)
        return "a link that does not point forward to a node";
    // Only the room for the target's common words is known so far; the rest is checked when Bind
    // takes the offset from the stack. Narrowing it loses nothing, as it is below the 32-bit
    // nodesSize_.
    links_.push_back({slotAt, nodes_ + value});
    pending.push_back(static_cast<uint32_t>(value));
    return nullptr;
}

const char* oxAnmGraphResource::CheckNode(uint32_t at, std::vector<uint32_t>& pending, ClipFinder findClip,
                                          void* context) {
    if (uint64_t{at} + 28 > nodesSize_) return "a node past the node data";
    const uint32_t kind = GraphLoad32(nodes_ + at + 4);
    // The size word counts from byte 8, so a node at 32 with size 20 ends at 60, the smallest node
    // accepted. The sum is 64-bit so that a huge size cannot wrap round and pass.
    const uint64_t end = uint64_t{at} + 8 + GraphLoad32(nodes_ + at + 8);
    if (end > nodesSize_) return "a node's size past the node data";
    if (end < uint64_t{at} + 28) return "a node smaller than its common words";
    const uint32_t d = at + 28;
    // Offsets in fits and word count from the start of the kind's data. word checks nothing
    // itself, so a fits call covering the same bytes must come first.
    auto fits = [&](uint64_t bytes) { return uint64_t{d} + bytes <= end; };
    auto word = [&](uint64_t offset) { return GraphLoad32(nodes_ + d + offset); };
    // The next link belongs to the common words, so it is followed for every kind, before the kind
    // is even looked at.
    if (const char* why = AddLink(at + 20, at, pending)) return why;
    auto clip = [&](uint32_t slotAt) -> const char* {
        const uint64_t id = GraphLoad64(nodes_ + slotAt);
        if (id == 0) return nullptr;
        // Without a finder, any non-zero clip id refuses the graph.
        const uint8_t* block = findClip ? findClip(context, id) : nullptr;
        if (!block) return "an animation the banks do not hold";
        links_.push_back({slotAt, block});
        return nullptr;
    };
    const char* tooSmall = "a node's data past its size";
    switch (kind) {
        case kAnmNodePlay:
            if (!fits(56 + 16)) return tooSmall;
            if (word(0) > 3) return "a play mode other than 0 to 3";
            return clip(d + 56);
        case kAnmNodePlayWeighted: {
            if (!fits(60)) return tooSmall;
            if (word(0) > 3) return "a play mode other than 0 to 3";
            const uint32_t n = word(56);
            if (n > kAnmGraphMaxEntries) return "more than 64 animations in a weighted play";
            if (!fits(60 + 16ull * n)) return tooSmall;
            for (uint32_t i = 0; i < n; ++i)
                if (const char* why = clip(d + 60 + 16 * i)) return why;
            // The weights follow the last 16-byte animation entry and vary in size, so each type
            // word is tested for room before it is read, and the whole entry after its size is
            // known.
            uint64_t p = 60 + 16ull * n;
            for (uint32_t i = 0; i < n; ++i) {
                if (!fits(p + 4)) return tooSmall;
                p += oxAnmWeightEntrySize(word(p));
                if (!fits(p)) return tooSmall;
            }
            return nullptr;
        }
        case kAnmNodeGroup:
        case kAnmNodeLayers: {
            if (!fits(4)) return tooSmall;
            const uint32_t m = word(0);
            // The link is the last eight bytes of an entry: the whole entry in a group, the second
            // half in a layer. Layer 1 therefore has its link at 4 + 16 + 8 = 28 bytes into the
            // data.
            const uint32_t entry = kind == kAnmNodeGroup ? 8 : 16;
            if (m > kAnmGraphMaxEntries) return "more than 64 children";
            if (!fits(4 + uint64_t{entry} * m)) return tooSmall;
            for (uint32_t i = 0; i < m; ++i)
                if (const char* why = AddLink(d + 4 + entry * i + (entry - 8), at, pending)) return why;
            return nullptr;
        }
        case kAnmNodeSetVar: {
            if (!fits(4)) return tooSmall;
            const uint32_t k = word(0);
            if (k > kAnmGraphMaxEntries) return "more than 64 assignments";
            uint64_t p = 4;
            for (uint32_t i = 0; i < k; ++i) {
                if (!fits(p + 4)) return tooSmall;
                const uint32_t size = oxAnmAssignmentSize(word(p));
                if (size == 0) return "an assignment of a type above 4";
                p += size;
                if (!fits(p)) return tooSmall;
            }
            return nullptr;
        }
        case kAnmNodeSwitch: {
            if (!fits(12)) return tooSmall;
            const uint32_t c = word(0), k = word(4), s = word(8);
            if (c > kAnmGraphMaxInOut || k > kAnmGraphMaxEntries)
                return "a switch with too many conditions or cases";
            if (!fits(12 + 36ull * c)) return tooSmall;
            // Sums the room that one case needs for the values of all conditions.
            uint64_t values = 0;
            for (uint32_t i = 0; i < c; ++i) {
                const uint32_t type = word(12 + 36ull * i);
                if (type > 4) return "a switch condition of a type above 4";
                values += oxAnmSwitchValueSize(type);
            }
            // A case is an eight-byte link followed by its values, and s is the distance between
            // cases. Conditions of types 0 and 2 need 64 + 4 bytes, so s must be at least 76; a
            // larger s is accepted.
            if (s < 8 + values) return "a switch case smaller than its values";
            const uint64_t cases = 12 + 36ull * c;
            if (!fits(cases + uint64_t{s} * k)) return tooSmall;
            for (uint32_t j = 0; j < k; ++j)
                if (const char* why =
                        AddLink(static_cast<uint32_t>(d + cases + uint64_t{s} * j), at, pending))
                    return why;
            return nullptr;
        }
        case kAnmNodeWeightsFromVar: {
            if (!fits(8)) return tooSmall;
            const uint32_t i = word(0), o = word(4);
            if (i > kAnmGraphMaxInOut || o > kAnmGraphMaxInOut) return "more than 32 inputs or outputs";
            if (!fits(8 + 40ull * (i + o) + 40)) return tooSmall;
            return nullptr;
        }
        case kAnmNodeBoneWeights: {
            if (!fits(8)) return tooSmall;
            // This offset leads to a counted list of eight-byte entries, not to a node, so it is
            // recorded without being stacked for the walk and need not point forward.
            const uint64_t list = GraphLoad64(nodes_ + d);
            if (list == 0) return nullptr;
            if (list >= nodesSize_ || nodesSize_ - list < 4) return "a bone value list past the node data";
            const uint64_t count = GraphLoad32(nodes_ + list);
            if (list + 4 + 8 * count > nodesSize_) return "a bone value list past the node data";
            links_.push_back({d, nodes_ + list});
            return nullptr;
        }
        default:
            return "a node of a kind the graphs do not use";
    }
}

namespace {

// The transition rule table: a rule count, then rules of {size after the first word, unread word, offset
// of the transition record from the rule's byte 12, "before" count, "after" count, conditions}. A condition
// is a 32-character name, a type and its value; type 1 has no layout in a rule, types above 4 none at all.
const char* CheckRules(const uint8_t* rules, uint32_t size) {
    // A graph without a rule chunk is accepted.
    if (!rules) return nullptr;
    if (size < 4) return "a rule table without its count";
    const uint32_t count = GraphLoad32(rules);
    uint64_t at = 4;
    for (uint32_t r = 0; r < count; ++r) {
        if (at + 20 > size) return "a rule past the rule table";
        // A rule's size leaves out its own first word, hence the extra 4.
        const uint64_t end = at + 4 + GraphLoad32(rules + at);
        if (end > size || end < at + 20) return "a rule's size past the rule table";
        // For a rule at byte 4 with record offset 8, the record starts at 24 and needs 20 bytes,
        // so the rule must reach at least byte 44.
        const uint64_t record = at + 12 + GraphLoad32(rules + at + 8);
        if (record + 20 > end) return "a rule's transition record past the rule";
        // Added in 64 bits so that two large counts cannot wrap to a small one. The loop still
        // ends early on absurd counts, since each condition uses up at least 40 bytes of the rule.
        const uint64_t conditions = uint64_t{GraphLoad32(rules + at + 12)} + GraphLoad32(rules + at + 16);
        uint64_t c = at + 20;
        for (uint64_t i = 0; i < conditions; ++i) {
            if (c + 36 > end) return "a rule condition past the rule";
            const uint32_t type = GraphLoad32(rules + c + 32);
            // Each size is the 32-byte name, the type word and the value: 36 + 64, 36 + 4 or 36 +
            // 8.
            const uint32_t conditionSize = type == 0 ? 100 : type == 2 || type == 3 ? 40 : type == 4 ? 44 : 0;
            if (conditionSize == 0) return "a rule condition of a type without a layout";
            c += conditionSize;
            if (c > end) return "a rule condition past the rule";
        }
        at = end;
    }
    return nullptr;
}

}  // namespace

const char* oxAnmGraphResource::Bind(const uint8_t* item, size_t size, ClipFinder findClip, void* context) {
    Clear();
    if (!item) return "no data";
    for (uint64_t at = 0; at + 8 <= size;) {
        const uint8_t* tag = item + at;
        const uint64_t length = GraphLoad32(item + at + 4);
        // The length is tested before the tag, so the chunk that ends the list has to fit as well.
        if (at + 8 + length > size) return "a chunk runs past the item";
        // Only the first chunk of each tag is taken; a repeated one falls through to the branch
        // that ends the list.
        if (std::memcmp(tag, "TNDB", 4) == 0 && !nodes_) {
            nodes_ = item + at + 8;
            nodesSize_ = static_cast<uint32_t>(length);
        } else if (std::memcmp(tag, "DATA", 4) == 0 && !rules_) {
            rules_ = item + at + 8;
            rulesSize_ = static_cast<uint32_t>(length);
        } else {
            break;  // "EOF!" or a tag of no meaning here ends the list
        }
        at += 8 + length;
    }
    const char* why = nullptr;
    if (!nodes_)
        why = "no node data";
    else if (nodesSize_ < kAnmGraphHeaderSize + 28)
        why = "no root node";
    else
        why = CheckRules(rules_, rulesSize_);
    std::vector<uint32_t> pending = {kAnmGraphHeaderSize};
    // One mark per byte offset, so a node reached by several links is checked and counted once.
    // AddLink keeps stacked offsets below nodesSize_, and the root size test does the same for the
    // first one, which keeps the index in range.
    std::vector<uint8_t> seen(why ? 0 : nodesSize_, 0);
    while (!why && !pending.empty()) {
        const uint32_t at = pending.back();
        pending.pop_back();
        if (seen[at]) continue;
        seen[at] = 1;
        if (++nodeCount_ > kAnmGraphMaxNodes) {
            why = "more than 1024 nodes";
        } else {
            nodeOffsets_.push_back(at);
            why = CheckNode(at, pending, findClip, context);
        }
    }
    // A failure in the rules or the walk also discards links and offsets gathered from nodes that
    // had passed.
    if (why) {
        Clear();
        return why;
    }
    // The walk records slots in visiting order, which the binary search in Resolve cannot use.
    std::sort(links_.begin(), links_.end(), [](const Link& a, const Link& b) { return a.at < b.at; });
    return nullptr;
}
