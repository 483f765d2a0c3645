// The graph file's reader on damaged files: its header and entries, each entry's item, and the bank
// block check of each item against its entry's size and check words. A truncated item is never found.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/ai/nav/path_data_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Kaim::CHpdHeader header;
    std::vector<Kaim::CHpdEntry> entries;
    if (!Kaim::ReadHpdHeader(data, size, size, &header, &entries, nullptr)) {
        // The same bytes as a bank block of every size up to its own.
        for (uint32_t expected = 0; expected <= 64 && expected <= size; ++expected)
            (void)Kaim::BlockPayload(data, static_cast<uint32_t>(size), expected, 0, 0);
        return 0;
    }
    const size_t base = Kaim::kHpdHeaderSize + size_t{Kaim::kHpdEntrySize} * entries.size();
    for (const Kaim::CHpdEntry& e : entries) {
        const uint8_t* item = data + base + e.offset;
        std::vector<Kaim::CPathNode> nodes;
        std::vector<Kaim::CPathEdge> edges;
        (void)Kaim::ReadItem(item, e.size, e.nodeCount, e.edgeCount, &nodes, &edges, nullptr);
        if (e.size > 0 &&
            Kaim::ReadItem(item, e.size - 1, e.nodeCount, e.edgeCount, nullptr, nullptr, nullptr))
            __builtin_trap();  // a truncated item must not be taken
        const std::vector<uint8_t> block =
            Kaim::WriteBlock(e.checkA, e.checkB, std::vector<uint8_t>(item, item + e.size));
        if (!Kaim::BlockPayload(block.data(), static_cast<uint32_t>(block.size()), e.size, e.checkA,
                                e.checkB))
            __builtin_trap();
        if (Kaim::BlockPayload(block.data(), static_cast<uint32_t>(block.size() - 1), e.size, e.checkA,
                               e.checkB))
            __builtin_trap();
    }
    return 0;
}
