// Fuzzes the reading of saved chunk streams: the bytes are laid over the save stream and over the options
// stream as a saved file is, then the progress state, the since-checkpoint counters, the checkpoint, the
// banks' chunks and the options (with a full binding set to compare saved bindings with) are read from
// them, and the writers run over what was read. Every writer must leave the streams at rest.
//
// The restore runs the game's whole path: the demo main bank is loaded once by the game's bank manager
// through the services the engine installs, so that its tables (the global game data with the script
// state's saved data, the entities) restore themselves from the stream.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "compat/file/disk.h"
#include "engine/platform/file/devicemanager.h"
#include "engine/platform/file/filelib.h"
#include "engine/platform/memory/memlib.h"
#include "engine/platform/oxsys.h"
#include "engine/script/oxlua.h"
#include "game/core/bridges/flow/progress_bridge.h"
#include "game/core/config/game_config.h"
#include "game/core/frame/engine.h"
#include "game/core/input/input_config.h"
#include "game/core/progress/chunk_stream.h"
#include "game/core/progress/options.h"
#include "game/core/progress/progress_state.h"
#include "game/resources/banks/cluster_bank_manager.h"
#include "game/resources/banks/resource_bank.h"
#include "tools/content/data/container_builder.h"
#include "tools/content/json.h"
#include "tools/content/movie/vmf_compiler.h"

namespace {

// The demo main bank, built from its manifest into a game folder of the fuzzer's own and loaded.
void LoadDemoBank() {
    TimerInit();
    if (!g_MemoryLib.Init()) std::abort();
    const char* tmp = std::getenv("TMPDIR");
    static std::string root = std::string(tmp && *tmp ? tmp : "/tmp") + "/zorva_fuzz_save_XXXXXX";
    if (!mkdtemp(root.data())) std::abort();
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    });
    // The bank names the head-up and menu movies' files, which the build compiles from their text first.
    const std::string movies = root + "/generated";
    std::string error;
    if (mkdir(movies.c_str(), 0700) != 0) std::abort();
    for (const char* source : {"demo_hud", "general", "mainmenu", "chapters", "helper", "tips", "cellphone",
                               "qte", "unifont", "inventory"}) {
        const std::string path = std::string(ZORVA_SOURCE_DIR) + "/content/ui/" + source + ".vmf.json";
        if (!zorva::tools::CompileVmfFile(path, movies, &error)) {
            std::fprintf(stderr, "demo movie %s: %s\n", source, error.c_str());
            std::abort();
        }
    }
    const std::string manifestPath = std::string(ZORVA_SOURCE_DIR) + "/content/banks/zorva/zorva.json";
    std::ifstream in(manifestPath, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    JsonValue manifest;
    ContainerPlan plan;
    std::vector<uint8_t> bank;
    if (!ParseJson(text, &manifest, &error) ||
        !ContainerPlanFromJson(manifest, std::string(ZORVA_SOURCE_DIR) + "/content/banks/zorva", &plan,
                               &error, {movies}) ||
        !WriteContainer(plan, &bank, &error)) {
        std::fprintf(stderr, "demo bank: %s\n", error.c_str());
        std::abort();
    }
    std::ofstream(root + "/zorva.bnk", std::ios::binary)
        .write(reinterpret_cast<const char*>(bank.data()), std::streamsize(bank.size()));

    compat::SetGameRoot(root.c_str());
    oxFileDeviceManager::InitPathTable();
    if (g_oxFile.Init() != 0) std::abort();
    static std::vector<uint8_t> scriptHeap(size_t{1} << 20);
    g_oxLua.heap = scriptHeap.data();
    g_oxLua.heapSize = uint32_t(scriptHeap.size());
    if (g_oxLua.Init() != 0) std::abort();
    g_GameConfig.System.BankTimeSliceOutOfGameAllowedTime = 1.0f;
    g_Engine.Create();
    InitProgress();
    if (!g_ClusterBankManager.RequestBankLoad("zorva.bnk", 0, nullptr, false)) std::abort();
    for (int frame = 0; frame < 100000 && !g_ClusterBankManager.IsIdle(); ++frame) {
        g_ClusterBankManager.Update();
        usleep(0);
    }
    if (g_ClusterBankManager.ActiveCount() != 1 || g_ClusterBankManager.ActiveBank(0)->state != kBankLoaded)
        std::abort();
    // The bank goes before the engine's pools and the program's static objects.
    std::atexit([] {
        g_ClusterBankManager.UnloadRootBanks();
        for (int frame = 0; frame < 100000 && g_ClusterBankManager.ActiveCount() > 0; ++frame)
            g_ClusterBankManager.Update();
        TermProgress();
        g_Engine.Destroy();
    });
}

bool Setup() {
    g_GameConfig.System.SavegameSize = 1.0f / 64;  // 16 KiB
    g_GameConfig.System.OptionsSaveSize = 1.0f / 64;
    g_GameConfig.Flash.MaxUniqueTips = 16;
    LoadDemoBank();
    CInputConfig::LoadBuiltInBindings();
    CBindingSet& active = CInputConfig::ActiveBindings();
    CInputConfig::AllocBindingSet(active, kActionNames);
    CInputConfig::CopyBindingSet(active, *CInputConfig::DefaultBindings());
    return true;
}

void LayOver(CChunkWriter& stream, const uint8_t* data, size_t size) {
    stream.Clear();
    std::memcpy(stream.Begin(), data, std::min(size, stream.SizeBytes()));
}

void CheckAtRest(const CChunkWriter& stream) {
    if (stream.Depth() != 0 || stream.WriteCount() != 0 || stream.ReadCount() != 0) __builtin_trap();
}

// Every chunk of the bank chunks' contents, as a bank's entities read theirs (the demo bank's among them).
void ReadBanks(CChunkWriter& stream) {
    for (uint64_t id : {uint64_t{0}, uint64_t{1}, uint64_t{2}, uint64_t{3}, uint64_t{0x5A4F52564144454D}}) {
        if (!stream.EnterFoundChunk(Progress::FindBankChunk(stream, id))) continue;
        for (uint32_t tag : {ChunkTag("END"), ChunkTag("ENS"), ChunkTag("BNH")}) {
            for (const uint32_t* chunk = stream.FindChunk(nullptr, tag, stream.CurrentChunk()); chunk;
                 chunk = stream.FindChunk(chunk + kChunkHeaderWords + ChunkLengthOf(chunk), tag,
                                          stream.CurrentChunk())) {
                CChunkReader reader = ChunkPayload(chunk);
                char text[32];
                uint32_t word;
                reader.ReadString(text, sizeof(text));
                while (reader.ReadWord(word)) {
                }
            }
        }
        stream.LeaveChunk();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = Setup();
    (void)ready;
    CChunkWriter& save = g_SaveStream;
    LayOver(save, data, size);
    LayOver(g_OptionsStream, data, size);

    Progress::ReadState(save);
    Progress::RestoreBanks(save, true);
    Progress::FindCheckpointEntity(save, false);
    ReadBanks(save);
    Options::Read(g_OptionsStream);
    CheckAtRest(save);
    CheckAtRest(g_OptionsStream);

    Progress::Commit();
    Progress::AddSeenTip(size);
    Progress::BeginBankChunk(save, 1);
    save.EndChunk();
    Options::Write(g_OptionsStream);
    CheckAtRest(save);
    CheckAtRest(g_OptionsStream);
    CheckAtRest(g_CheckpointStream);
    // The game collects every frame; without it the restored tables would pile up in the script heap.
    if (g_oxLua.state) oxLua::ForceFullCollection(g_oxLua.state);
    return 0;
}
