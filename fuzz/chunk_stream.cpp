// Fuzzes the reading of saved chunk streams: the bytes are laid over the save stream and over the options
// stream as a saved file is, then the progress state, the since-checkpoint counters, the checkpoint, the
// banks' chunks and the options (with a full binding set to compare saved bindings with) are read from
// them, and the writers run over what was read. Every writer must leave the streams at rest.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "game/core/config/game_config.h"
#include "game/core/input/input_config.h"
#include "game/core/progress/chunk_stream.h"
#include "game/core/progress/options.h"
#include "game/core/progress/progress_state.h"

namespace {

bool Setup() {
    g_GameConfig.System.SavegameSize = 1.0f / 64;  // 16 KiB
    g_GameConfig.System.OptionsSaveSize = 1.0f / 64;
    g_GameConfig.Flash.MaxUniqueTips = 16;
    Progress::Init();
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

// Every chunk of the bank chunks' contents, as a bank's entities read theirs.
void ReadBanks(CChunkWriter& stream) {
    for (uint64_t id = 0; id < 4; ++id) {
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
    return 0;
}
