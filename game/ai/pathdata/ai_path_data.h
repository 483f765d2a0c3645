// The AI path data as the game serves it: the table of path-data families, the file names of a level's
// ".HPD" and ".DMS" per family, their loading once the main bank has loaded, and the raw-data blocks the
// graphs ask for, served from the loaded banks or, in production mode, read straight from the ".HPD".
//
// Threads: LoadLevelPathData on the main thread under the AI lock; GetRawData and the production read on
// the AI thread inside its step; ReleaseUnusedRawData on the main thread inside the hand-shake.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Kaim {
class CHierarchicalGraph;
class CHierarchicalGraphManager;
}  // namespace Kaim

// Families by id; null for an id not in the table.
const char* FamilyName(int32_t id);
constexpr int32_t kPathDataFamilyCount = 10;
// A character category (1 to 12) to its family id; -1 for category 6 and any category outside 1 to 12.
int32_t CategoryToPathDataFamily(int32_t category);
// The middleware's family index: id + 1 for a name of the table compared exactly, 0 otherwise.
uint32_t PathDataFamilyIndex(const char* name);
// folder + bank without its last four characters + family + extension, in a buffer of `size` (512 for
// the game): false when it does not fit or a part is missing.
constexpr size_t kPathDataNameSize = 512;
bool PathDataFileName(const char* folder, const char* bank, const char* family, const char* extension,
                      char* out, size_t size);

// A bank's path-data record as the raw-data look-up sees it.
struct CAiBankPathRecord {
    uint32_t key = 0;
    const void* block = nullptr;  // the loaded block; null while not loaded
    bool sizeKnown = false;       // the bank's file table gives the block's stored size
    uint32_t storedSize = 0;
};

// The loaded banks, in their loaded order (the bank services' side, set by start-up).
class IAiPathDataBanks {
  public:
    virtual ~IAiPathDataBanks() = default;
    virtual int32_t BankCount() const = 0;
    // The bank's (or its parents') record of the family for the key: the first of the family with that
    // key, else the first of the family; false when the chain has none.
    virtual bool FindRecord(int32_t bank, int32_t family, uint32_t key, CAiBankPathRecord* out) const = 0;
    // The name of the bank a record came from (its path), "" when unknown.
    virtual const char* BankName(int32_t bank) const = 0;
    virtual const char* OwnerName(const void* owner) const = 0;
};
void SetAiPathDataBanks(IAiPathDataBanks* banks);
IAiPathDataBanks* AiPathDataBanks();

class CAiPathData {
  public:
    static constexpr int32_t kRawDataSlots = 96;

    // Loads each family's graph ("HPD") and, when its companion asks, its mesh (".DMS") from
    // folder + bank name; a family without a graph, a graph already loaded and a missing ".DMS" are
    // skipped. Logs each graph loaded.
    void LoadLevelPathData(Kaim::CHierarchicalGraphManager* graphs, const char* folder, const char* bank);
    // The middleware's raw-data callback (family index + 1): the payload of the key's block of
    // `expected` bytes whose check words are checkA and checkB.
    bool GetRawData(uint32_t familyPlusOne, uint32_t key, uint32_t expected, const void** payload,
                    uint32_t checkA, uint32_t checkB);
    // Production mode: the item read from the ".HPD" into a block of the AI memory, kept in a slot.
    bool ReadProductionBlock(const char* family, uint32_t key, const void** payload);
    // Keeps a block in the first free slot for the graph and key; false when none is free.
    bool RegisterRawDataBlock(void* block, const Kaim::CHierarchicalGraph* graph, uint32_t key);
    // Production mode: frees each slot's block once its graph no longer uses it or references its key.
    void ReleaseUnusedRawData();
    // Frees every slot (the world goes).
    void ReleaseAll();
    int32_t UsedSlots() const;
    void SetGraphManager(Kaim::CHierarchicalGraphManager* graphs) { graphs_ = graphs; }
    Kaim::CHierarchicalGraphManager* Graphs() const { return graphs_; }

  private:
    struct CSlot {
        void* block = nullptr;
        const Kaim::CHierarchicalGraph* graph = nullptr;
        int32_t key = -1;
    };
    CSlot slots_[kRawDataSlots];
    Kaim::CHierarchicalGraphManager* graphs_ = nullptr;
};
