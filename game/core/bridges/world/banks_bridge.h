// What the engine asks of the banks and the world streaming.
// Where the owner is not built yet, a function here stands in for its call and does the least that lets
// the game run without it; the stand-in table (game/core/stand_ins) lists each such place.
#pragma once

#include <cstdint>

class CResourceBank;

uint64_t BankPathHash(const CResourceBank* bank);
bool IsBankManagerIdle();
// Whether a file device's queues hold commands: reads that the file threads do in real time for the game
// (banks, sounds, streamed sectors), which a frame of the stepped clock waits for.
bool GameWaitsForRealTimeWork();
