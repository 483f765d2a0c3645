// Saved script data: the table a script keeps for saved games ("SavedData" of a handler's instance or of
// an entity value, "g_SavedData" of a global script) as an 'SCP' data chunk (version 1) of the save
// stream. The chunk holds a count of entries, then the entries; an entry is a type word, its key as a
// zero-ended text padded to whole words (1 to 4 zero bytes), and its value: a boolean word (0), a float
// (1), a padded text (6), a table as a count and entries (9), a colour as four floats (10), or a
// reference to a bank object as its 64-bit id, low word first (2 entity, 3 zone, 4 behaviour, 5
// position, 11 curve, 15 path, 17 video setup, 18 phone call, 22 tips stack). Number keys are written as
// their "%.5g" text and come back as strings.
//
// Saves come from disk: the reader keeps every key and text inside the chunk, nests at most
// kSavedDataMaxDepth tables and stops at a type it does not know, keeping what it read before and
// refusing the chunk with a logged error. The writer skips what it cannot write back: values of no
// saved type, keys that are neither strings nor numbers, a table already on the path to it (a table
// holding itself) and tables nested deeper than the reader reads. Main thread only.
#pragma once

#include <cstdint>

struct lua_State;
class CChunkWriter;
class CEntity;

inline constexpr char kSavedDataTable[] = "g_SavedData";
inline constexpr char kSavedDataField[] = "SavedData";
inline constexpr int32_t kSavedDataMaxDepth = 32;

// A kind of bank object that saved data refers to by id: its type code and script class, the id an
// object is listed under in its bank, how an object is found again in the loaded banks (the first bank
// of the list of loaded banks first), and how its value is pushed. Entities, behaviours and curves are
// known from the start; the owners of the other kinds install theirs.
struct SavedReferenceKind {
    int32_t type = 0;
    const char* className = nullptr;
    uint64_t (*idOf)(void* object) = nullptr;
    void* (*find)(uint64_t id) = nullptr;
    void (*push)(lua_State* state, void* object) = nullptr;
};
// Replaces the kind of that type code; a kind with no functions removes it. False for a code that is
// no reference.
bool SetSavedReferenceKind(const SavedReferenceKind& kind);
// The kinds known from the start again, the others removed.
void ResetSavedReferenceKinds();

// Writes target[name] as an 'SCP' chunk at the end of the stream's current chunk when it is a table;
// `target` is a stack index (LUA_GLOBALSINDEX for the globals). False when nothing was written.
bool SaveScriptTable(lua_State* state, const char* name, CChunkWriter& stream, int target);
// Reads the first 'SCP' chunk of the stream's current chunk into a new table stored as target[name]
// (for the globals, inside a globals window). Without a chunk nothing changes. False when the chunk did
// not read whole: the entries read before the fault are kept and the chunk is refused.
bool LoadScriptTable(lua_State* state, const char* name, CChunkWriter& stream, int target);

// The "SavedData" field of the entity's value, in a container chunk of the three-character tag at the
// end of the stream's current chunk (written only when the field holds a table), and read back from the
// first such container.
void SaveEntitySavedData(CEntity& entity, CChunkWriter& stream, const char* tag);
void LoadEntitySavedData(CEntity& entity, CChunkWriter& stream, const char* tag);

// Closes the chunk begun (EndChunk) or entered (LeaveChunk) before it when it goes, also when a script
// error unwinds past it inside a protected call.
struct CChunkCloser {
    CChunkWriter& stream;
    bool entered = false;
    ~CChunkCloser();
};

// A chunk tag from the first three characters of a text (a shorter text is padded with zeros).
uint32_t SavedDataContainerTag(const char* tag);

// The payload of an 'SCP' chunk (its words after the header) read into a table that is left on the
// stack; false, with the reason, when it did not read whole. For the fuzz target and tests.
bool ImportSavedTable(lua_State* state, const uint32_t* words, uint32_t count, const char** why);
