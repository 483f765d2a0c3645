// The progress state: what the game remembers of the player's progress between checkpoints and across
// save games (play times, statistics, tips shown, the spectrometer level, burned roots, inventory slots,
// the hero's values, the current checkpoint) and the saved states of the loaded banks. It owns the three
// chunk streams: the working save stream, the checkpoint stream (a copy of the working stream taken at
// each checkpoint) and the options stream.
//
// Chunks written here (every field a 32-bit word):
//   'CHP' v3  the current checkpoint's id, low word first (0, 0 for none)
//   'MSC' v2  37, then the since-checkpoint statistics, statistic masks and events
//   'STA' v5  play time, time since checkpoint, 37, n, n tip ids, the statistic totals, total masks,
//             event totals, the last value
//   'ROO' v2  spectrometer level, burned roots (low, high)
//   'IVG' v2  a flag, four flags, four slots of two 480-byte object states
//   'HRO' v2  four hero values, a byte, a word
//   'BNK' v1  container of one bank's state: first child 'BNH' v1 with the bank's id, then the bank's
//             entity chunks
//
// Main thread only. While either save stream is being read, the counters change but nothing is written,
// so a state being restored is not overwritten by the counters it restores.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/core/progress/chunk_stream.h"
#include "game/core/progress/progress_world.h"
#include "game/objects/weak_ref.h"

struct CProgressState {
    static constexpr int32_t kStatisticCount = 37;
    static constexpr int32_t kCounterMax = 0x7FFFFFFF;  // counters stop here
    static constexpr int32_t kInventorySlots = 4;
    static constexpr int32_t kHeroWords = 4;

    float playTime = 0.0f;
    float timeSinceCheckpoint = 0.0f;
    int32_t checkpointsReached = 0;
    int32_t checkpointCount = 0;
    CWeakRef currentCheckpoint;  // ICheckpoint
    CWeakRef checkpointOwner;    // the owner object of the current checkpoint
    CWeakRef requestedCheckpoint;
    CWeakRef keptCheckpoint;
    bool requestPending = false;
    bool restarting = false;
    bool requestFlagA = false;  // the checkpoint transition is instant
    bool requestFlagB = false;  // the time since the last checkpoint is reported to it
    int32_t statistics[kStatisticCount] = {};
    int32_t statisticsSinceCheckpoint[kStatisticCount] = {};
    uint32_t statisticMasks[kStatisticCount] = {};
    uint32_t statisticMasksSinceCheckpoint[kStatisticCount] = {};
    int32_t events[kStatisticCount] = {};
    int32_t eventsSinceCheckpoint[kStatisticCount] = {};
    int32_t tipCapacity = 0;
    int32_t tipCount = 0;
    uint64_t* tips = nullptr;  // sorted ascending
    float spectrometerLevel = 0.0f;
    uint64_t burnedRoots = 0;  // bit n: root n, 1 to 62
    bool inventoryFlag = false;
    bool slotFlags[kInventorySlots] = {};
    uint32_t heroValues[kHeroWords] = {};
    uint8_t heroByte = 0;  // not restored
    uint32_t heroWord = 0;
    uint32_t lastValue = 0;
};

extern CProgressState g_ProgressState;

// A statistic and one of its sub-items (0 to 31; -1 for none).
struct StatisticKey {
    int32_t index;
    int32_t subItem;
};

namespace Progress {

constexpr uint32_t kCheckpointTag = ChunkTag("CHP");
constexpr uint32_t kSinceCheckpointTag = ChunkTag("MSC");
constexpr uint32_t kStateTag = ChunkTag("STA");
constexpr uint32_t kRootsTag = ChunkTag("ROO");
constexpr uint32_t kInventoryTag = ChunkTag("IVG");
constexpr uint32_t kHeroTag = ChunkTag("HRO");
constexpr uint32_t kBankTag = ChunkTag("BNK");
constexpr uint32_t kBankIdTag = ChunkTag("BNH");
constexpr uint8_t kCheckpointVersion = 3;
constexpr uint8_t kSinceCheckpointVersion = 2;
constexpr uint8_t kStateVersion = 5;
constexpr uint8_t kRootsVersion = 2;
constexpr uint8_t kInventoryVersion = 2;
constexpr uint8_t kHeroVersion = 2;
constexpr uint8_t kBankVersion = 1;
constexpr uint8_t kBankIdVersion = 1;

// Engine start: the tips table ([Flash] MaxUniqueTips), the save and checkpoint streams ([System]
// SavegameSize MiB each) and the options stream (OptionsSaveSize MiB), then a new game and a reset.
// False when something could not be allocated (logged).
bool Init();
// Shutdown: the streams and the tips table.
void Term();
// Clears the since-checkpoint counters; with clearStreams both save streams are cleared and get the
// state anew. Then the checkpoints are counted again and the last value is 0.
void Reset(bool clearStreams);
// Forgets the previous game's progress and writes the fresh state into both save streams.
void NewGame();

// 'STA', 'ROO', 'IVG' and 'HRO' into the current chunk of the stream, each replacing its predecessor.
void WriteState(CChunkWriter& stream);
// The same four from the current chunk; a missing chunk keeps its values, except that the three
// arrays of 'STA' are cleared when no 'STA' version 5 is found.
void ReadState(CChunkWriter& stream);
// The state into both save streams, unless either is being read.
void Store();

// Counting: each ends with Store.
void CountStatistic(StatisticKey key, bool announce);
bool HasStatistic(StatisticKey key);
void CountEvent(int32_t index);
void AddSeenTip(uint64_t id);
void MarkRootBurned(int32_t root);
// The frame's real time, added to both play timers.
void AddPlayTime(float seconds);

// Checkpoints.
void RequestCheckpoint(ICheckpoint* entity, bool flagA, bool flagB);
void ReachCheckpoint(ICheckpoint* entity, bool restarting, bool reportTime);
// Per engine update: reaches a pending request, commits it and tells the game flow about a change of
// chapter.
void Update();
// 'CHP', 'MSC', the state and one 'BNK' per active bank in states 9 to 11 into the save stream, then
// the save stream over the checkpoint stream.
void Commit();
// The since-checkpoint counters from 'MSC' (and, with placeHero, the hero to the checkpoint of 'CHP'),
// then the saved states of the active banks in states 9 and 11; then the checkpoints are counted again.
void RestoreBanks(CChunkWriter& stream, bool placeHero);
// One bank's saved state in the current chunk of the stream: a 'BNK' keyed by the bank's id that the
// bank's tables write (the world's SaveBankStates), replacing the bank's older one; and its restore, when
// the current chunk holds that 'BNK' (the world's RestoreBankStates). The restore answers whether it found
// the bank's chunk.
void SaveBankState(CChunkWriter& stream, CResourceBank* bank, uint64_t bankId);
bool RestoreBankState(CChunkWriter& stream, CResourceBank* bank, uint64_t bankId);
// [Banks] StartChapter's top-level checkpoint becomes the current one, and is committed.
void StartAtChapter();
// The checkpoint of the stream's 'CHP' among the loaded banks; when missing, null with noDefault, else
// the default start checkpoint.
ICheckpoint* FindCheckpointEntity(CChunkWriter& stream, bool noDefault);
void CountCheckpoints();

ICheckpoint* CurrentCheckpoint();
ICheckpoint* KeptCheckpoint();
ICheckpoint* TopLevelOwner(ICheckpoint* entity);

// A bank's saved state: opens a 'BNK' that holds the bank's 'BNH' and replaces the bank's older 'BNK' in
// the current chunk once it is closed whole; the caller writes the tables' chunks and closes it with
// EndChunk. False when refused (EndChunk is still called).
bool BeginBankChunk(CChunkWriter& stream, uint64_t bankId);
// The 'BNK' of that bank in the current chunk, or null.
const uint32_t* FindBankChunk(const CChunkWriter& stream, uint64_t bankId);

}  // namespace Progress
