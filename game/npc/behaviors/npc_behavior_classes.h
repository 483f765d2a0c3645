// The NPC behaviour classes that build on 'NPCB': how their state tables are made from the base's 29
// records, which module a state's flag word selects, the frame every module behaviour shares, and the one
// entry that registers the classes.
//
// Threads: main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "game/npc/behaviors/npc_behavior.h"

// A class's state table: the 29 records of 'NPCB' unchanged as states 0 to 28, then the class's own from
// 29 on (flag words as stored, bits 62/63 included; animation -2 keeps the playing one).
template <size_t N>
struct NpcStateTable {
    static_assert(N >= static_cast<size_t>(kNpcBehaviorStateCount), "a class keeps the base's 29 states");
    NpcStateTable(std::initializer_list<CActorBehaviorStateRecord> own) {
        for (int32_t i = 0; i < kNpcBehaviorStateCount; ++i)
            records[i] = kNpcBehaviorStates[i];
        size_t at = kNpcBehaviorStateCount;
        for (const CActorBehaviorStateRecord& record : own)
            if (at < N) records[at++] = record;
    }
    static constexpr uint32_t Count() { return static_cast<uint32_t>(N); }
    CActorBehaviorStateRecord records[N] = {};
};

// The flag words of a state that runs the locomotion module and keeps the playing animation.
inline constexpr uint64_t kNpcStoredFlagBit = 0x80000000ull << 32;
inline constexpr CActorBehaviorStateRecord kNpcLocomotionStateRecord = {{0, kNpcStoredFlagBit | 0x400},
                                                                        kKeepAnim};

// Registers the NPC behaviour classes built on 'NPCB' ('NPCG', 'NPGD', 'NPDI', 'NPSP', 'NPGW', 'NPGZ',
// 'NPCF', 'NPFM', 'NPGE'); after the base's
// registration.
void RegisterNpcBehaviorClasses();
