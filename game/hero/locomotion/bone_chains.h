// The bone-chain table of a character's body as the hit reactions read it: 16-byte records in chain order,
// each a 64-bit name key, a word, a chain marker and a word; a record marked 0xFFFF heads a chain and
// carries its key, the records after it up to the next head are its bones.
#pragma once

#include <cstdint>

struct CBoneChainRecord {
    uint64_t key = 0;
    uint16_t word = 0;
    uint16_t chainMarker = 0;
    uint32_t extra = 0;
};
static_assert(sizeof(CBoneChainRecord) == 16);

struct CBoneChainTable {
    static constexpr uint16_t kHeadMarker = 0xFFFF;

    // The first record of the key, or null.
    const CBoneChainRecord* FindEntryByHashcode(uint64_t key) const;
    bool IsChainHead(uint64_t key) const;
    // A bone record of the key lies in the chain headed by the chain key (bones before the first head
    // belong to the chain key 0; a head never matches).
    bool IsBoneInChain(uint64_t bone, uint64_t chain) const;
    // The key of the n-th head, 0 when there are n heads or fewer.
    uint64_t GetChainHeadKey(int32_t n) const;
    // The number of heads; -1 when there is none.
    int32_t CountChainHeads() const;

    const CBoneChainRecord* records = nullptr;
    int32_t count = 0;
};
