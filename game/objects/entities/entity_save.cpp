/*
 * Writes entities into nested chunks of a save stream and reads them back in two passes. Saving
 * lets an entity write its own data first and adds the id chunk only if something was written.
 * Both restore passes share one walk, which reads an id, asks the caller's find function for the
 * entity and calls it with the stream entered in that entity's chunk. The stream's current chunk
 * is shared state, so an opened or entered chunk has to be closed or left before the walk goes on.
 */
#include "game/objects/entities/entity_save.h"

#include <utility>

#include "engine/platform/contract.h"
#include "game/core/config/game_config.h"
#include "game/core/progress/chunk_stream.h"
#include "game/objects/entities/entity.h"
#include "game/objects/entities/entity_world.h"

namespace {

constexpr uint8_t kEntityChunkVersion = 1;
constexpr uint32_t kEntitiesTag = ChunkTag("ENS");
constexpr uint32_t kEntityTag = ChunkTag("ENB");
constexpr uint32_t kEntityIdTag = ChunkTag("END");
constexpr uint32_t kScriptObjectTag = ChunkTag("PXS");

// The entity's two script handlers and the tags of their data. Entity scripts are neither saved nor
// restored while ragdoll auto-tuning silences them.
template <class Step>
void ForEachSavedScript(CEntity& entity, Step step) {
    if (g_GameConfig.Physics.EnableDebugAutoTuneRagdolls) return;
    // The primary script comes before the secondary one on saving and restoring alike; an unbound
    // handler gets no event and no data call.
    for (auto [handler, tag] :
         {std::pair{&entity.primaryScript, "FBS"}, std::pair{&entity.secondaryScript, "SCS"}})
        if (handler->IsBound()) step(*handler, tag);
}

void SaveEntity(CEntity& entity, CChunkWriter& stream) {
    stream.BeginChunk(kEntityTag, kEntityChunkVersion, false);
    entity.SaveContext(stream);
    // The length is measured after SaveContext and before the id is added, so it counts only what
    // the entity itself wrote.
    if (ChunkLengthOf(stream.CurrentChunk()) > 0) {
        // A refused chunk is closed too: the stream counts it until its EndChunk.
        if (stream.BeginChunk(kEntityIdTag, kEntityChunkVersion, true)) stream.WriteU64(entity.id);
        stream.EndChunk();
    }
    stream.EndChunk();
}

void RestorePass(CChunkWriter& stream, FindEntityById find, const void* context, bool post) {
    const uint32_t* entities =
        stream.FindTaggedChunk(nullptr, kEntitiesTag, stream.CurrentChunk(), kEntityChunkVersion);
    if (!stream.EnterFoundChunk(entities)) return;
    // The next search starts just past this chunk. The pointer steps in 32-bit words, so a payload
    // of 10 words moves it by the header words plus 10.
    for (const uint32_t* chunk = stream.FindTaggedChunk(nullptr, kEntityTag, entities, kEntityChunkVersion);
         chunk; chunk = stream.FindTaggedChunk(chunk + kChunkHeaderWords + ChunkLengthOf(chunk), kEntityTag,
                                               entities, kEntityChunkVersion)) {
        uint64_t id = 0;
        const uint32_t* idChunk = stream.FindChunk(nullptr, kEntityIdTag, chunk);
        if (!idChunk || !ChunkPayload(idChunk).ReadU64(id)) continue;
        CEntity* entity = find(context, id);
        // The entity is looked up before the chunk is entered, so a skipped chunk owes no
        // LeaveChunk.
        if (!entity || !stream.EnterFoundChunk(chunk)) continue;
        if (post)
            entity->PostRestoreContext(stream);
        else
            entity->RestoreContext(stream);
        stream.LeaveChunk();
    }
    stream.LeaveChunk();
}

}  // namespace

void SaveEntities(CResource* const* entities, int32_t count, CChunkWriter& stream) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (count <= 0) return;
    stream.BeginChunk(kEntitiesTag, kEntityChunkVersion, false);
    for (int32_t i = 0; i < count; ++i) {
        // The cast is unchecked: the caller must pass a table that holds nothing but entities and
        // nulls.
        auto* entity = static_cast<CEntity*>(entities[i]);
        if (entity && entity->IsSaved()) SaveEntity(*entity, stream);
    }
    stream.EndChunk();
}

void RestoreEntities(CChunkWriter& stream, FindEntityById find, const void* context) {
    ZORVA_ASSERT_MAIN_THREAD();
    RestorePass(stream, find, context, false);
}

void PostRestoreEntities(CChunkWriter& stream, FindEntityById find, const void* context) {
    ZORVA_ASSERT_MAIN_THREAD();
    RestorePass(stream, find, context, true);
}

void CEntity::SaveContext(CChunkWriter& stream) {
    ForEachSavedScript(*this, [&](CScriptHandler& handler, const char* tag) {
        // The event runs before the data is written, so values the script sets in its handler are
        // saved too. Restoring reverses this: data first, then the event.
        ScriptHandlers().CallEvent(handler, kScriptSaveContext);
        ScriptHandlers().SaveData(handler, stream, tag);
    });
    if (scriptObject) EntityWorld().SaveScriptObjectData(*this, stream, "PXS");
}

// A missing chunk leaves its state as it was; the handlers still hear "RestoreContext".
void CEntity::RestoreContext(CChunkWriter& stream) {
    if (stream.FindChunk(nullptr, kScriptObjectTag, stream.CurrentChunk()) && GetScriptObject())
        EntityWorld().RestoreScriptObjectData(*this, stream, "PXS");
    ForEachSavedScript(*this, [&](CScriptHandler& handler, const char* tag) {
        ScriptHandlers().RestoreData(handler, stream, tag);
        ScriptHandlers().CallEvent(handler, kScriptRestoreContext);
    });
}

void CEntity::PostRestoreContext(CChunkWriter&) {}
