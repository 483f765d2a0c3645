// Saving a bank's entities into the save stream and restoring them. The bank's chunk receives one "ENS"
// container holding one "ENB" container per saved entity that wrote anything: the chunks of the entity's
// SaveContext, then "END" with its 64-bit id (low word first). Restoring finds each ENB's entity by that
// id and hands it the stream positioned in its ENB; chunk order inside ENB does not matter, and missing
// chunks or entities the bank does not hold are skipped. Main thread only.
#pragma once

#include <cstdint>

class CChunkWriter;
class CEntity;
class CResource;

// The bank's entities by id (null for an id the bank does not hold).
using FindEntityById = CEntity* (*)(const void* context, uint64_t id);

// Writes the ENS of the entities (the objects of a bank's "Entity" table; null entries are skipped) into
// the stream's current chunk; nothing when none of them saves anything.
void SaveEntities(CResource* const* entities, int32_t count, CChunkWriter& stream);
// The two restore passes over the first ENS of version 1 in the current chunk: RestoreContext, then
// PostRestoreContext of each entity found.
void RestoreEntities(CChunkWriter& stream, FindEntityById find, const void* context);
void PostRestoreEntities(CChunkWriter& stream, FindEntityById find, const void* context);
