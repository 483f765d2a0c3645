/*
 * Loads a level's path data for each family of a fixed table and serves the raw blocks the graphs
 * ask for later. LoadLevelPathData builds one file name per family and has the matching graph read
 * it; GetRawData looks the key up in the loaded banks, then hands out the bank's block or, in
 * production mode, a block read from the ".HPD". Blocks read that way belong to the slots until a
 * release method frees them. The banks must be set before a request can succeed, and a production
 * read also needs the graph manager that loading keeps.
 */
#include "game/ai/pathdata/ai_path_data.h"

#include <cstdio>
#include <cstring>

#include "engine/ai/nav/path_data_format.h"
#include "engine/ai/services.h"
#include "engine/ai/system_interface.h"
#include "engine/platform/oxlib.h"
#include "game/ai/services/ai_services.h"
#include "game/core/config/game_config.h"
#include "game/objects/registry/object_host.h"

namespace {

struct CFamilyRow {
    const char* name;
    // Counts from 0, while PathDataFamilyIndex and GetRawData use id + 1 so that 0 can mean "no
    // family".
    int32_t id;
};
// Ended by id -1.
const CFamilyRow kFamilies[] = {
    {"EPDFHUMAN", 0},
    {"EPDFFISSURE", 1},
    {"EPDFSMALLCHARACTER", 2},
    {"EPDFVERYSMALLCHARACTER", 3},
    {"EPDFSTANDARDVEHICULE", 4},
    {"EPDFBUTCHER", 5},
    {"EPDFVAMPYRES", 6},
    {"EPDFRATZ", 7},
    {"EPDFBIGHUMANZ", 8},
    {"EPDFHUGEHUMANZ", 9},
    {nullptr, -1},
};

// Borrowed, not owned; GetRawData refuses its requests while it is null.
IAiPathDataBanks* g_Banks = nullptr;

}  // namespace

const char* FamilyName(int32_t id) {
    for (const CFamilyRow* row = kFamilies; row->id != -1; ++row)
        if (row->id == id) return row->name;
    return nullptr;
}

// Several categories share family 0, so a family cannot be turned back into its category. Families
// 2 to 5 come from no category.
int32_t CategoryToPathDataFamily(int32_t category) {
    switch (category) {
        case 3:
            return 7;
        case 4:
            return 6;
        case 5:
            return 1;
        case 10:
            return 8;
        case 11:
            return 9;
        case 1:
        case 2:
        case 7:
        case 8:
        case 9:
        case 12:
            return 0;
        default:  // 6, and whatever lies outside 1 to 12
            return -1;
    }
}

uint32_t PathDataFamilyIndex(const char* name) {
    if (!name) return 0;
    // The end row is recognised by its id before its name is used, which keeps its null name away
    // from strcmp. "EPDFFISSURE" has id 1 and gives 2.
    for (const CFamilyRow* row = kFamilies; row->id != -1; ++row)
        if (std::strcmp(row->name, name) == 0) return static_cast<uint32_t>(row->id) + 1;
    return 0;
}

bool PathDataFileName(const char* folder, const char* bank, const char* family, const char* extension,
                      char* out, size_t size) {
    if (!out || size == 0) return false;
    // Emptied before the parts are looked at, so a refused call leaves an empty string and not an
    // old name.
    out[0] = '\0';
    if (!folder || !bank || !family || !extension) return false;
    // The bank's last four characters go, whatever they are (".bnk" for the game's banks).
    const size_t length = std::strlen(bank);
    // "level01.bnk" has 11 characters, so 7 are kept and the family "EPDFRATZ" with ".HPD" gives
    // "level01EPDFRATZ.HPD" after the folder. A bank name of four characters or fewer adds
    // nothing.
    const int keep = static_cast<int>(length > 4 ? length - 4 : 0);
    const int n = std::snprintf(out, size, "%s%.*s%s%s", folder, keep, bank, family, extension);
    // snprintf returns the length the whole text needs without its terminator, so n equal to size
    // is already cut short. A cut name could match another file, hence it is emptied.
    if (n < 0 || static_cast<size_t>(n) >= size) {
        out[0] = '\0';
        return false;
    }
    return true;
}

void SetAiPathDataBanks(IAiPathDataBanks* banks) {
    g_Banks = banks;
}

IAiPathDataBanks* AiPathDataBanks() {
    return g_Banks;
}

void CAiPathData::LoadLevelPathData(Kaim::CHierarchicalGraphManager* graphs, const char* folder,
                                    const char* bank) {
    // Kept even when null, since ReadProductionBlock finds its graphs through this pointer.
    graphs_ = graphs;
    if (!graphs) return;
    const Kaim::SystemInterface& sys = Kaim::GetSystemInterface();
    for (const CFamilyRow* row = kFamilies; row->id != -1; ++row) {
        char name[kPathDataNameSize];
        if (!PathDataFileName(folder, bank, row->name, ".HPD", name, sizeof(name))) continue;
        Kaim::CHierarchicalGraph* graph = graphs->FindGraph(row->name);
        // A graph already loaded is passed over, so a repeated call does not read its file again.
        if (!graph || graph->State() == Kaim::CHierarchicalGraph::kLoaded) continue;
        // A level without data for a family leaves its graph unloaded; a damaged file is reported.
        void* file = sys.fileOpen ? sys.fileOpen(name, "rb") : nullptr;
        if (!file) continue;
        sys.fileClose(file);
        if (!graph->LoadHpd(name)) continue;
        Kaim::CAiMeshData* mesh = graph->MeshData();
        // Stays "none" in the log line unless the ".DMS" was opened and loaded.
        char meshText[48] = "none";
        if (mesh && mesh->loadFlag && sys.fileOpen && sys.fileClose &&
            PathDataFileName(folder, bank, row->name, ".DMS", name, sizeof(name))) {
            // A family without its ".DMS" goes without a mesh.
            if (void* file = sys.fileOpen(name, "rb")) {
                sys.fileClose(file);
                mesh->Clear();
                if (graph->LoadDms(name))
                    std::snprintf(meshText, sizeof(meshText), "%d tiles", mesh->TileCount());
            }
        }
        const Kaim::CHpdHeader& h = graph->Header();
        ObjectLog().Message("AI path data: %s loaded (%d nodes, %d edges, %d entries, mesh %s)\n", row->name,
                            static_cast<int>(h.nodeTotal), static_cast<int>(h.edgeTotal),
                            static_cast<int>(graph->EntryCount()), meshText);
    }
}

bool CAiPathData::GetRawData(uint32_t familyPlusOne, uint32_t key, uint32_t expected, const void** payload,
                             uint32_t checkA, uint32_t checkB) {
    if (payload) *payload = nullptr;
    if (familyPlusOne == 0 || familyPlusOne > kPathDataFamilyCount || !g_Banks) return false;
    const int32_t family = static_cast<int32_t>(familyPlusOne) - 1;
    CAiBankPathRecord record;
    bool served = false;
    // The first bank with a match wins. FindRecord may answer with another record of the same
    // family, so the key is compared again here; without that a graph would get the block of a
    // different key.
    for (int32_t b = 0; b < g_Banks->BankCount() && !served; ++b)
        served = g_Banks->FindRecord(b, family, key, &record) && record.block && record.key == key;
    if (!served) return false;
    // In production mode the bank record just confirms that a loaded bank knows the key; the bytes
    // come from the file.
    if (g_GameConfig.Debug.UseHPDProductionMode) return ReadProductionBlock(FamilyName(family), key, payload);
    // The bank's copy is taken only at its stored size: a block whose size the bank does not know is refused.
    if (!record.sizeKnown) return false;
    const uint8_t* p = Kaim::BlockPayload(static_cast<const uint8_t*>(record.block), record.storedSize,
                                          expected, checkA, checkB);
    if (!p) return false;
    if (payload) *payload = p;
    return true;
}

bool CAiPathData::ReadProductionBlock(const char* family, uint32_t key, const void** payload) {
    if (!graphs_ || !family) return false;
    Kaim::CHierarchicalGraph* graph = graphs_->FindGraph(family);
    const Kaim::CHpdEntry* entry = graph ? graph->FindEntry(key) : nullptr;
    if (!entry) return false;
    uint32_t kindZero = 0;
    // The item's position in the file depends on how many entries have kind 0: one entry size is
    // skipped for each. With 3 of them and an offset of 100, the item starts at the header size
    // plus 3 entry sizes plus 100.
    for (uint32_t i = 0; i < graph->EntryCount(); ++i)
        kindZero += graph->Entry(i).kind == 0;
    char name[kPathDataNameSize];
    if (!PathDataFileName(g_GameConfig.Banks.BanksPath, g_GameConfig.Banks.LoadBank, family, ".HPD", name,
                          sizeof(name)))
        return false;
    const Kaim::SystemInterface& sys = Kaim::GetSystemInterface();
    if (!sys.fileOpen || !sys.fileSeek || !sys.fileRead || !sys.fileClose) return false;
    void* file = sys.fileOpen(name, "rb");
    if (!file) return false;
    // Summed in 64 bits so that it cannot wrap before the test against 0x7FFFFFFF, the largest
    // position a 32-bit long can hold.
    const uint64_t at = Kaim::kHpdHeaderSize + uint64_t{Kaim::kHpdEntrySize} * kindZero + entry->offset;
    void* block = entry->size ? AiAlloc(entry->size) : nullptr;
    bool ok = block && sys.fileSeek(file, 0, SEEK_SET) == 0 && at <= 0x7FFFFFFF &&
              sys.fileSeek(file, static_cast<long>(at), SEEK_SET) == 0;
    // A short read is a failure: the graph would take the rest of the block for its item.
    ok = ok && sys.fileRead(block, 1, entry->size, file) == entry->size;
    sys.fileClose(file);
    // From here the slot owns the block. With no free slot nothing would free it later, so the
    // request fails and the block is given back at once.
    if (ok) ok = RegisterRawDataBlock(block, graph, key);
    if (!ok) {
        AiFree(block);
        return false;
    }
    if (payload) *payload = block;
    return true;
}

bool CAiPathData::RegisterRawDataBlock(void* block, const Kaim::CHierarchicalGraph* graph, uint32_t key) {
    for (CSlot& slot : slots_)
        if (slot.key == -1 && !slot.block) {
            slot.block = block;
            slot.graph = graph;
            slot.key = static_cast<int32_t>(key);
            return true;
        }
    return false;
}

void CAiPathData::ReleaseUnusedRawData() {
    if (!g_GameConfig.Debug.UseHPDProductionMode) return;
    for (CSlot& slot : slots_) {
        if (!slot.block) continue;
        // The block stays while its graph is in use and still references the key. The graph is
        // read through the stored pointer, so it must still exist when this runs.
        if (slot.graph && slot.graph->InUse() && slot.graph->ReferencesKey(static_cast<uint32_t>(slot.key)))
            continue;
        AiFree(slot.block);
        slot = CSlot();
    }
}

// Asks no graph, so a production payload handed out earlier is invalid afterwards. The manager is
// forgotten too, and production reads fail until one is set again.
void CAiPathData::ReleaseAll() {
    for (CSlot& slot : slots_) {
        if (slot.block) AiFree(slot.block);
        slot = CSlot();
    }
    graphs_ = nullptr;
}

int32_t CAiPathData::UsedSlots() const {
    int32_t n = 0;
    for (const CSlot& slot : slots_)
        n += slot.block != nullptr;
    return n;
}
