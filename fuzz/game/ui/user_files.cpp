// Fuzzes the reading of the player's files: the input becomes "save.vexo" and "prefs.vexo" (with a stored
// CRC that holds or not, as the first byte says) and the two text files, in a user folder of the fuzzer's
// own; then the text readers, the load of both streams, the options read at start and the deletion of
// damaged files run over them. Every stream must be left at rest.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/platform/memory/memlib.h"
#include "engine/platform/oxsys.h"
#include "game/core/config/game_config.h"
#include "game/core/input/input_config.h"
#include "game/core/progress/chunk_stream.h"
#include "game/core/progress/progress_state.h"
#include "game/ui/user_files/user_files.h"

namespace {

std::string g_folder;

bool Setup() {
    TimerInit();
    if (!g_MemoryLib.Init()) std::abort();
    const char* tmp = std::getenv("TMPDIR");
    static std::string root = std::string(tmp && *tmp ? tmp : "/tmp") + "/zorva_fuzz_user_XXXXXX";
    if (!mkdtemp(root.data())) std::abort();
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    });
    setenv("XDG_DATA_HOME", root.c_str(), 1);
    g_folder = root + "/Dovra/VEXO/";
    std::filesystem::create_directories(g_folder);
    g_GameConfig.System.SavegameSize = 1.0f / 64;  // 16 KiB
    g_GameConfig.System.OptionsSaveSize = 1.0f / 256;
    g_GameConfig.Flash.MaxUniqueTips = 16;
    if (!Progress::Init()) std::abort();
    CInputConfig::LoadBuiltInBindings();
    CBindingSet& active = CInputConfig::ActiveBindings();
    CInputConfig::AllocBindingSet(active, kActionNames);
    CInputConfig::CopyBindingSet(active, *CInputConfig::DefaultBindings());
    return true;
}

void Put(const char* name, const void* data, size_t size) {
    FILE* file = std::fopen((g_folder + name).c_str(), "wb");
    if (!file) std::abort();
    if (size > 0) std::fwrite(data, 1, size, file);
    std::fclose(file);
}

// The file as the game writes it for a stream of `capacity` bytes whose first bytes are the data: with
// `good` its CRC holds, so the stream's contents reach the readers behind the check.
void PutStreamFile(const char* name, const uint8_t* data, size_t size, size_t capacity, bool good) {
    std::vector<uint8_t> buffer(capacity, 0);
    std::memcpy(buffer.data(), data, std::min(size, capacity));
    uint32_t crc = UserFileCrc32(buffer.data(), buffer.size());
    if (!good) crc = ~crc;
    std::vector<uint8_t> file = {uint8_t(crc), uint8_t(crc >> 8), uint8_t(crc >> 16), uint8_t(crc >> 24)};
    file.insert(file.end(), data, data + std::min(size, capacity));
    Put(name, file.data(), file.size());
}

void CheckAtRest(const CChunkWriter& stream) {
    if (stream.Depth() != 0 || stream.WriteCount() != 0 || stream.ReadCount() != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = Setup();
    (void)ready;
    if (size < 1) return 0;
    const uint8_t how = data[0];
    ++data;
    --size;
    CUserSysInterface& files = g_UserSysInterface;
    if (how & 1)
        PutStreamFile(CUserSysInterface::kSaveFile, data, size, g_SaveStream.SizeBytes(), how & 2);
    else
        Put(CUserSysInterface::kSaveFile, data, size);
    if (how & 4)
        PutStreamFile(CUserSysInterface::kPrefsFile, data, size, g_OptionsStream.SizeBytes(), how & 8);
    else
        Put(CUserSysInterface::kPrefsFile, data, size);
    Put(CUserSysInterface::kAudioQualityFile, data, size);
    Put(CUserSysInterface::kResolutionFile, data, size);

    int32_t values[7] = {};
    files.ReadAudioQuality(values[0], values[1]);
    files.ReadResolution(values[2], values[3], values[4], values[5], values[6]);
    files.LoadFiles(1 + (how >> 4 & 1));
    files.LoadOptionsAtStart();
    files.SaveFileExists();
    CheckAtRest(g_SaveStream);
    CheckAtRest(g_OptionsStream);
    CheckAtRest(g_CheckpointStream);
    if (how & 0x20) files.DeleteDamagedFiles();
    return 0;
}
