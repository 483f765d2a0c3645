/*
 * Answers questions about a flat bone-chain table by scanning it in record order; a bone's chain
 * is worked out from the last head before it, so reordering the records changes the answers.
 */
#include "game/hero/locomotion/bone_chains.h"

const CBoneChainRecord* CBoneChainTable::FindEntryByHashcode(uint64_t key) const {
    for (int32_t i = 0; i < count; ++i)
        if (records[i].key == key) return &records[i];
    return nullptr;
}

bool CBoneChainTable::IsChainHead(uint64_t key) const {
    const CBoneChainRecord* record = FindEntryByHashcode(key);
    return record && record->chainMarker == kHeadMarker;
}

bool CBoneChainTable::IsBoneInChain(uint64_t bone, uint64_t chain) const {
    uint64_t current = 0;
    for (int32_t i = 0; i < count; ++i) {
        const CBoneChainRecord& record = records[i];
        if (record.chainMarker == kHeadMarker)
            current = record.key;
        else if (record.key == bone && current == chain)
            return true;
    }
    return false;
}

uint64_t CBoneChainTable::GetChainHeadKey(int32_t n) const {
    int32_t seen = 0;
    // The && lets seen count heads only. n starts at 0: with heads at records 0 and 4, n = 1 gives
    // the key of record 4.
    for (int32_t i = 0; i < count; ++i)
        if (records[i].chainMarker == kHeadMarker && seen++ == n) return records[i].key;
    return 0;
}

int32_t CBoneChainTable::CountChainHeads() const {
    int32_t heads = 0;
    for (int32_t i = 0; i < count; ++i)
        if (records[i].chainMarker == kHeadMarker) ++heads;
    return heads > 0 ? heads : -1;
}
