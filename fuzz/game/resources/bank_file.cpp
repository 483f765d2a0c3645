// Bank loading from data: the input is a list of chunks (a 32-bit length, then the bytes): the main
// tree, the file-info tree, then the items of one bank file. They are written as a valid container with
// an accepted version record, so that the loader's lists, links, kit data and tables read them; the
// bank's animation sets and clips are read back, and the bank is unloaded again.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "compat/file/disk.h"
#include "engine/platform/file/devicemanager.h"
#include "engine/platform/file/filelib.h"
#include "engine/platform/memory/memlib.h"
#include "engine/platform/oxsys.h"
#include "game/core/config/game_config.h"
#include "game/resources/banks/anim_set.h"
#include "game/resources/banks/cluster_bank_manager.h"
#include "game/resources/banks/resource_bank.h"
#include "tools/content/data/container_builder.h"

namespace {

// Both paths are globals because the exit handler is a lambda without captures and still needs
// them when the process ends.
std::string g_Root;
std::string g_BankPath;

void StartOnce() {
    static bool started = false;
    if (started) return;
    started = true;
    TimerInit();
    g_MemoryLib.Init();
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp overwrites the six X characters in place, so the bank path can only be built from
    // the string afterwards.
    g_Root = std::string(tmp && *tmp ? tmp : "/tmp") + "/zorva_fuzz_bank_XXXXXX";
    if (!mkdtemp(g_Root.data())) std::abort();
    g_BankPath = g_Root + "/fuzz.bnk";
    // The file goes first, since rmdir removes only an empty directory.
    std::atexit([] {
        std::remove(g_BankPath.c_str());
        rmdir(g_Root.c_str());
    });
    compat::SetGameRoot(g_Root.c_str());
    oxFileDeviceManager::InitPathTable();
    if (g_oxFile.Init() != 0) std::abort();
    std::strcpy(g_GameConfig.Banks.BanksPath, "C:\\");
    g_GameConfig.Banks.CompressedBanks = false;
    g_GameConfig.System.MaxClusterBanks = 2;
    g_GameConfig.System.BankTimeSliceOutOfGameAllowedTime = 1.0f;
    if (!g_ClusterBankManager.Init()) std::abort();
}

// Splits the input into at most 64 chunks. A length larger than what remains is cut to the
// remainder: a length of 100 with 10 bytes left gives a 10-byte chunk and ends the list. One to
// three leftover bytes are dropped, and a zero length gives an empty chunk.
std::vector<std::vector<uint8_t>> Chunks(const uint8_t* data, size_t size) {
    std::vector<std::vector<uint8_t>> chunks;
    while (size >= 4 && chunks.size() < 64) {
        uint32_t length;
        std::memcpy(&length, data, 4);
        data += 4;
        size -= 4;
        if (length > size) length = static_cast<uint32_t>(size);
        chunks.emplace_back(data, data + length);
        data += length;
        size -= length;
    }
    return chunks;
}

std::vector<uint8_t> VersionRecord() {
    std::vector<uint8_t> record = {1, 3, 0, 0, 0x03, 0x06, 0x01, 0x1F};
    float version = 1.019f;
    // Growing to 20 bytes zero-fills the tail; the float then takes bytes 8 to 11, leaving 12 to
    // 19 zero.
    record.resize(20);
    std::memcpy(record.data() + 8, &version, 4);
    return record;
}

// Drives the manager until the condition holds. The frame cap ends a wait that never completes, so
// a caller must test the state itself afterwards.
template <class Done>
void RunFrames(Done done) {
    for (int frame = 0; frame < 100000 && !done(); ++frame) {
        g_ClusterBankManager.Update();
        usleep(0);
    }
}

// Reads the loaded animation sets and clips the way gameplay code does.
void ReadAnimations(const CResourceBank& bank) {
    const BankKindList& sets = bank.KindList(KindListIndex(1674));
    // The records pointer is tested as well as the count, so a list without records is skipped.
    for (uint32_t i = 0; sets.records && i < sets.objectCount; ++i) {
        const auto& record = static_cast<const CAnimSetRecord*>(sets.records)[i];
        (void)EvaluateIntTrack(record, 1);
        BoneTransform transform;
        (void)EvaluateTransformTrack(record, nullptr, &transform);
    }
    const BankKindList& clips = bank.KindList(KindListIndex(1673));
    for (uint32_t i = 0; i < clips.objectCount; ++i) {
        const auto* clip = static_cast<const uint8_t*>(clips.objects[i]);
        if (!clip) continue;
        BoneTransform transform;
        (void)SampleRootOfClip(clip, &transform, 0.0f);
        uint32_t cursor = 0, id = 0;
        float time = 0;
        // The cap bounds the walk even if the clip's data never makes the reader report an end.
        for (int events = 0; events < 1024 && ReadNextAnimMessageEvent(clip, &cursor, &id, &time); ++events) {
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce();
    std::vector<std::vector<uint8_t>> chunks = Chunks(data, size);
    if (chunks.size() < 2) return 0;
    ContainerPlan plan;
    // Items start at index 2 because chunks 0 and 1 are the two trees, which the trailer adds
    // after them. Five chunks give entries 0 to 2 for the items, then the version record, main
    // tree and file-info tree as 3 to 5.
    for (size_t i = 2; i < chunks.size(); ++i) {
        ContainerEntry item;
        item.data = chunks[i];
        plan.entries.push_back(std::move(item));
    }
    const struct {
        std::vector<uint8_t> data;
        uint16_t first, second;
    } trailer[] = {{VersionRecord(), 667, 3666}, {chunks[0], 667, 4666}, {chunks[1], 668, 2666}};
    for (const auto& t : trailer) {
        ContainerEntry entry;
        entry.data = t.data;
        entry.firstCode = t.first;
        entry.secondCode = t.second;
        plan.entries.push_back(std::move(entry));
    }
    std::vector<uint8_t> file;
    std::string error;
    if (!WriteContainer(plan, &file, &error)) return 0;
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // load is requested; truncation drops a longer previous input.
    std::ofstream(g_BankPath, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));

    if (!g_ClusterBankManager.RequestBankLoad("fuzz.bnk", 0, nullptr, false)) std::abort();
    RunFrames([] { return g_ClusterBankManager.IsIdle(); });
    // Going idle does not prove that the bank loaded, so the active count is tested before bank 0
    // is read.
    if (g_ClusterBankManager.ActiveCount() > 0) ReadAnimations(*g_ClusterBankManager.ActiveBank(0));
    g_ClusterBankManager.UnloadRootBanks();
    RunFrames([] { return g_ClusterBankManager.ActiveCount() == 0; });
    // A bank still active here would carry over into the next input, as the manager lives for the
    // whole process.
    if (g_ClusterBankManager.ActiveCount() != 0) std::abort();
    return 0;
}
