// The effect lookup through a bank chain: 10^4 effect ids spread over three banks loaded as a chain (a
// cluster bank, its parent and the root), each looked up from the cluster bank, so a third of them are
// found at once, a third one bank up and a third two banks up. Against one std::unordered_map holding
// every id. The banks are real bank files written with the content tools and loaded by the cluster bank
// manager. Quiet and oversubscribed.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "bench/settings.h"
#include "compat/file/disk.h"
#include "engine/platform/file/container.h"
#include "engine/platform/file/devicemanager.h"
#include "engine/platform/file/filelib.h"
#include "engine/platform/memory/memlib.h"
#include "engine/platform/oxsys.h"
#include "game/core/config/game_config.h"
#include "game/resources/banks/bank_services.h"
#include "game/resources/banks/cluster_bank_manager.h"
#include "game/resources/banks/finders.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/readers/compressed_file.h"
#include "tools/content/data/container_builder.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace {

// Writes three bank files to a temporary folder, loads them root first so that each can name the
// one before it as its parent, and then times FindFx from the last one loaded against a hash map
// holding the same pointers. The whole setup lives in a single Chain, built on the first call of
// TheChain; main makes that call before any benchmark runs, so loading stays outside the timed
// loops. Both benchmarks walk the same shuffled id list. If a setup step fails, ready stays false
// and the benchmarks skip themselves.
constexpr int kBanks = 3;
// Does not divide evenly by three: level 0 holds 3334 ids (0, 3, ... 9999), levels 1 and 2 hold
// 3333 each.
constexpr int kIds = 10000;
constexpr uint32_t kRequiredBuild = 0x0306011F;

using Bytes = std::vector<uint8_t>;

// The multiplier is odd, so multiplying modulo 2^64 maps different i to different ids, and the + 1
// keeps i = 0 from giving id 0. For i = 1 the product wraps to 0x3C6EF372FE94F82A.
uint64_t IdOf(int i) {
    // Spread over the 64-bit range, high words differing, as name hashes are.
    return (uint64_t(i) + 1) * 0x9E3779B97F4A7C15ull;
}

// The quotes are part of the result, so the id enters the JSON as a string and not as a number. It
// takes 20 characters and the terminator, which fits the 24 bytes.
std::string Hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "\"0x%016llX\"", static_cast<unsigned long long>(value));
    return text;
}

// Layout: tag at byte 0, build at 4, version float at 8, id at 12, 20 bytes in all.
Bytes VersionRecord(uint64_t id) {
    Bytes record(20);
    const uint32_t tag = 0x01030000;
    // Tag and build are stored high byte first whatever the host's order, so the tag becomes 01 03
    // 00 00; the float and the id below are copied in host order.
    for (int i = 0; i < 4; ++i) {
        record[i] = static_cast<uint8_t>(tag >> (24 - 8 * i));
        record[4 + i] = static_cast<uint8_t>(kRequiredBuild >> (24 - 8 * i));
    }
    const float version = 1.019f;
    std::memcpy(record.data() + 8, &version, 4);
    std::memcpy(record.data() + 12, &id, 8);
    return record;
}

// The steps run left to right and stop at the first that fails, so the image is written only from
// a tree that parsed and converted.
bool TreeImage(const std::string& json, Bytes* image, std::string* error) {
    JsonValue value;
    XmbTree tree;
    return ParseJson(json, &value, error) && XmbTreeFromJson(value, &tree, error) &&
           WriteXmbImage(tree, false, image, error);
}

// A bank whose "Fx" table holds the ids i with i % kBanks == level.
bool WriteBank(const std::filesystem::path& file, int level, std::string* error) {
    std::string json =
        R"({"name": "Main", "type": "BankMain", "children": [{"name": "Fx", "type": "FxTable",)"
        R"( "children": [{"name": "Items", "type": "FxItem", "array": true, "values": [)";
    bool first = true;
    // Stepping by kBanks from level gives level 1 the ids of 1, 4, 7 and so on. No id is in two
    // banks, so the number of banks a lookup passes through is fixed by i % 3.
    for (int i = level; i < kIds; i += kBanks) {
        json += std::string(first ? "" : ", ") +
                R"({"children": [{"name": "__Hc", "type": "UINT64", "value": )" + Hex(IdOf(i)) +
                R"(}, {"name": "__Name", "type": "STRING", "value": "FX"}]})";
        first = false;
    }
    // Closes Items, then Fx, then Main, each with its array and its object.
    json += "]}]}]}";
    Bytes image, fileInfoImage;
    if (!TreeImage(json, &image, error) ||
        !TreeImage(R"({"name": "FileInfo", "type": "BankFileInfo", "children": [{"name": )"
                   R"("___CmdSaveFileInfoArray", "type": "FileInfoRecord", "array": true, "values": []}]})",
                   &fileInfoImage, error))
        return false;
    ContainerPlan plan;
    ContainerEntry version, main, fileInfo;
    fileInfo.data = fileInfoImage;
    fileInfo.firstCode = 668, fileInfo.secondCode = 2666;
    // The same level + 1 that Load later passes to RequestBankLoad and FindBankById; the cluster
    // bank has id 1, the root id 3.
    version.data = VersionRecord(uint64_t(level) + 1);
    version.firstCode = 667, version.secondCode = 3666;
    main.data = image;
    main.firstCode = 667, main.secondCode = 4666;
    plan.entries = {version, main, fileInfo};
    Bytes bytes;
    if (!WriteContainer(plan, &bytes, error)) return false;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before Load asks for it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return true;
}

// Stands in for the game object that would own a bank. Only the parent link varies; the other
// answers are constants and the notifications do nothing.
struct Owner : IBankOwner {
    CResourceBank* ParentBank() const override { return parent; }
    uint32_t StreamingState() const override { return 3; }
    int32_t FindClusterIndex(uint64_t) const override { return -1; }
    void SetClusterBank(int32_t, CResourceBank*) override {}
    void OnBankAttached() override {}
    void OnBankDetached() override {}
    void OnBankActivating(CResourceBank*) override {}
    void OnBankUnloading(CResourceBank*) override {}
    float LoadPriority() const override { return 1.0f; }
    // Not owned. Load sets it before requesting the bank, so that the link is there while the bank
    // loads.
    CResourceBank* parent = nullptr;
};

// The bank layer's lines, shown only when the banks do not load.
struct KeptLog : oxLogSink {
    uint32_t Output(int, const char*, const char*, int, const char* text) override {
        lines += text;
        return 0;
    }
    std::string lines;
};

struct Chain {
    // The default member initializers have run by now, so the result of Load is not overwritten by
    // ready = false.
    Chain() { ready = Load(); }
    bool Load() {
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer
        // to a literal.
        char folder[] = "/tmp/zorva-bench-finders-XXXXXX";
        if (!mkdtemp(folder)) return Fail("no temporary folder");
        root = folder;
        std::filesystem::create_directories(root / "BANKS");
        std::string error;
        for (int level = 0; level < kBanks; ++level)
            if (!WriteBank(root / "BANKS" / ("level" + std::to_string(level) + ".bnk"), level, &error))
                return Fail(error.c_str());
        if (!TimerInit() || !g_MemoryLib.Init()) return Fail("no memory library");
        compat::SetGameRoot(root.c_str());
        oxFileDeviceManager::InitPathTable();
        if (g_oxFile.Init() != 0) return Fail("no file library");
        std::strcpy(g_GameConfig.Banks.BanksPath, "C:\\BANKS\\");
        g_GameConfig.Banks.CompressedBanks = false;
        g_GameConfig.System.MaxClusterBanks = 8;
        g_GameConfig.System.BankTimeSliceOutOfGameAllowedTime = 1.0f;
        // The services and the sink are members handed over by address; the static in TheChain
        // keeps them alive until main has shut the manager down.
        SetBankServices(&services);
        g_oxBank.SetSink(&sink);
        RegisterCodecTasks();
        if (!g_ClusterBankManager.Init()) return Fail("no bank manager");
        // Level 2 is the root; level 1 its child; level 0 the cluster bank the lookups start from.
        CResourceBank* parent = nullptr;
        // Parents must exist before their children: level 2 is requested without an owner, level 1
        // with bank 2 as parent, level 0 with bank 1.
        for (int level = kBanks - 1; level >= 0; --level) {
            owners[level].parent = parent;
            const std::string name = "level" + std::to_string(level) + ".bnk";
            const uint64_t id = uint64_t(level) + 1;
            if (!g_ClusterBankManager.RequestBankLoad(name.c_str(), id, parent ? &owners[level] : nullptr,
                                                      false))
                return Fail("the load request was refused");
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            // The bank is looked up only once the manager is idle, and the assignment also hands
            // it to the next round as the parent. Each bank has 60 seconds before the setup gives
            // up.
            while (!g_ClusterBankManager.IsIdle() || !(parent = g_ClusterBankManager.FindBankById(id))) {
                if (std::chrono::steady_clock::now() > until) return Fail("a bank did not load");
                g_ClusterBankManager.Update();
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        }
        start = parent;
        // The map is filled from FindFx itself, so both benchmarks sum the same pointers, and an
        // id that resolves to null ends the setup here.
        for (int i = 0; i < kIds; ++i) {
            ids.push_back(IdOf(i));
            map[IdOf(i)] = FindFx(start, IdOf(i));
            if (!map[IdOf(i)]) return Fail("an id was not found through the chain");
        }
        // The lookups in a scattered order, as data names them.
        uint32_t s = 12345;
        // A Fisher-Yates shuffle with a fixed seed, so the order is the same in every run. The
        // generator's 15 bits reach 32767, enough for every index below 10000; the first step
        // draws 7584 and swaps ids[9999] with ids[7584].
        for (int i = kIds - 1; i > 0; --i) {
            s = s * 214013u + 2531011u;
            std::swap(ids[size_t(i)], ids[((s >> 16) & 0x7FFF) % uint32_t(i + 1)]);
        }
        return true;
    }
    // Returns false in every case, so that Load can report and leave in one statement.
    bool Fail(const char* why) const {
        std::fprintf(stderr, "bank_finders: %s\n%s", why, sink.lines.c_str());
        return false;
    }

    std::filesystem::path root;
    CBankServices services;
    KeptLog sink;
    Owner owners[kBanks];
    CResourceBank* start = nullptr;
    std::vector<uint64_t> ids;
    std::unordered_map<uint64_t, CResource*> map;
    bool ready = false;
};

Chain& TheChain() {
    static Chain chain;
    return chain;
}

// One iteration looks up all 10000 ids, so the reported time is for a full pass and the item rate
// is per lookup. A pass climbs 3333 + 2 * 3333 = 9999 parent links, about one per lookup. The sum
// keeps the compiler from dropping the calls.
void BM_FindFxThroughTheChain(benchmark::State& state) {
    Chain& chain = TheChain();
    if (!chain.ready) return state.SkipWithError("the banks did not load");
    for (auto _ : state) {
        uintptr_t sum = 0;
        for (uint64_t id : chain.ids)
            sum += reinterpret_cast<uintptr_t>(FindFx(chain.start, id));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kIds);
}

void BM_UnorderedMap(benchmark::State& state) {
    Chain& chain = TheChain();
    if (!chain.ready) return state.SkipWithError("the banks did not load");
    for (auto _ : state) {
        uintptr_t sum = 0;
        for (uint64_t id : chain.ids) {
            auto it = chain.map.find(id);
            // Load has put every id in the map, so the zero branch is not taken during the runs.
            sum += it == chain.map.end() ? 0 : reinterpret_cast<uintptr_t>(it->second);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kIds);
}

BENCHMARK(BM_FindFxThroughTheChain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnorderedMap)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    TheChain();
    bench::RunBothSettings({{"BM_FindFxThroughTheChain", "BM_UnorderedMap"}});
    benchmark::Shutdown();
    // The libraries are shut down only after a complete load, the bank manager before the file
    // library it reads through.
    if (TheChain().ready) {
        g_ClusterBankManager.Term();
        g_oxFile.Term();
    }
    std::error_code ignored;
    // The folder is removed after a failed load too; root is empty only if no folder was made. The
    // error_code overload keeps a failed removal from throwing.
    if (!TheChain().root.empty()) std::filesystem::remove_all(TheChain().root, ignored);
    return 0;
}
