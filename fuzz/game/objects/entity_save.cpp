// Fuzzes the restoring of a bank's entities from a saved stream: the bytes are laid over a stream as a
// saved file is, and both restore passes run over it with an entity for every id whose scripts are bound
// and which has a script object. The walks must stay inside the stream and leave it at rest.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "game/core/progress/chunk_stream.h"
#include "game/objects/entities/entity.h"
#include "game/objects/entities/entity_save.h"

namespace {

// Reads back every word of the handler's chunk, as a script layer would.
class ReadingScripts final : public CScriptHandlers {
  public:
    void Read(CScriptHandler&, const oxXMBNode&) override {}
    void Bind(CScriptHandler&, CResourceBank*, CEntity*) override {}
    void Release(CScriptHandler&) override {}
    void CallEvent(CScriptHandler&, EScriptEvent) override {}
    void SaveData(CScriptHandler&, CChunkWriter&, const char*) override {}
    void RestoreData(CScriptHandler&, CChunkWriter& stream, const char* tag) override {
        const uint32_t code =
            uint32_t(uint8_t(tag[0])) << 16 | uint32_t(uint8_t(tag[1])) << 8 | uint8_t(tag[2]);
        if (const uint32_t* chunk = stream.FindChunk(nullptr, code, stream.CurrentChunk())) {
            CChunkReader reader = ChunkPayload(chunk);
            uint32_t word;
            while (reader.ReadWord(word)) {
            }
        }
    }
    void* AllocProxy(size_t size) override { return ::operator new(size); }
    void FreeProxy(void* block) override { ::operator delete(block); }
};

ReadingScripts g_scripts;
CEntity* g_entity = nullptr;
CChunkWriter g_stream;

CEntity* AnyId(const void*, uint64_t) {
    return g_entity;
}

bool Setup() {
    SetScriptHandlers(&g_scripts);
    g_entity = new CEntity;
    g_entity->primaryScript.instance = g_entity;
    g_entity->secondaryScript.instance = g_entity;
    g_entity->GetScriptObject();
    return g_stream.Create(16384);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Setup();
    if (!ready) return 0;
    g_stream.Clear();
    std::memcpy(g_stream.Begin(), data, std::min(size, g_stream.SizeBytes()));
    RestoreEntities(g_stream, AnyId, nullptr);
    PostRestoreEntities(g_stream, AnyId, nullptr);
    if (g_stream.Depth() != 0 || g_stream.ReadCount() != 0) __builtin_trap();
    return 0;
}
