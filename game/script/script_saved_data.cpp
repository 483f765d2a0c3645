/*
 * Saves one named table of a script value as a chunk of 32-bit words and rebuilds a table from
 * such a chunk. Saving walks the Lua table inside a protected call into a word buffer, and the
 * stream is touched only after the walk has ended. Loading runs a bounded cursor over the payload
 * and keeps what it read before a failure. Game objects travel as 64-bit ids; both directions go
 * through the shared table s_kinds, so a kind must be installed before data that uses it is saved
 * or loaded. The entity functions wrap the chunk in a container chunk with a tag of the caller's.
 */
#include "game/script/script_saved_data.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include <lua.h>

#include "engine/platform/contract.h"
#include "engine/script/oxlua.h"
#include "engine/script/oxlua_compat.h"
#include "game/core/progress/chunk_stream.h"
#include "game/objects/behaviors/behavior.h"
#include "game/objects/entities/entity.h"
#include "game/objects/entities/entity_world.h"
#include "game/objects/motions/curve.h"
#include "game/resources/banks/cluster_bank_manager.h"
#include "game/resources/banks/finders.h"
#include "game/script/proxies/color_proxy.h"
#include "game/script/script_proxies.h"

namespace saved_data {
namespace {

constexpr uint32_t kTag = ChunkTag("SCP");
constexpr uint8_t kVersion = 1;

// These numbers are the type words in the saved payload, so changing one changes how data already
// written is read.
enum : uint32_t {
    kBool = 0,
    kNumber = 1,
    kEntity = 2,
    kZone = 3,
    kBehavior = 4,
    kPosition = 5,
    kText = 6,
    kTable = 9,
    kColor = 10,
    kCurve = 11,
    kPath = 15,
    kVideoSetup = 17,
    kPhoneCall = 18,
    kTipsStack = 22,
};

// The reference kinds in the order a userdata is tested; the colour's place among them is kept.
constexpr uint32_t kTestOrder[] = {kEntity, kZone, kPosition,   kCurve,     kBehavior,
                                   kColor,  kPath, kVideoSetup, kPhoneCall, kTipsStack};
// Runs parallel to kTestOrder: slot i holds the kind whose type is kTestOrder[i]. The colour's
// slot stays empty, since colours are written by value and not by id.
SavedReferenceKind s_kinds[std::size(kTestOrder)];

// The slot of a reference type, or -1 for a type that is not a reference. kCurve gives 3; kColor
// gives -1 although it is in the list, and so does kTable, which is not.
int KindSlot(uint32_t type) {
    for (size_t i = 0; i < std::size(kTestOrder); ++i)
        if (kTestOrder[i] == type && type != kColor) return static_cast<int>(i);
    return -1;
}

uint64_t EntityId(void* object) {
    return static_cast<CEntity*>(object)->id;
}

// Id 0 means no object. The active banks are searched in order and the first match wins; null
// means that no active bank holds the id, and ReadEntry then leaves the key out.
void* FindLoadedEntity(uint64_t id) {
    if (id == 0) return nullptr;
    for (int32_t i = 0; i < g_ClusterBankManager.ActiveCount(); ++i)
        if (CResource* found = FindEntity(g_ClusterBankManager.ActiveBank(i), id)) return found;
    return nullptr;
}

void PushEntity(lua_State* L, void* object) {
    PushEntityProxy(L, static_cast<CEntity*>(object));
}

const SavedReferenceKind kEntityKind{kEntity, kEntityProxyClass, &EntityId, &FindLoadedEntity, &PushEntity};

// Behaviours by the id their bank lists them under, curves by their name hash.
constexpr const char* kBehaviorProxyClass = "CBehaviorProxy";

uint64_t BehaviorId(void* object) {
    return static_cast<CBehavior*>(object)->id;
}

uint64_t CurveId(void* object) {
    return static_cast<CCurve*>(object)->id;
}

void* FindLoadedBehavior(uint64_t id) {
    if (id == 0) return nullptr;
    for (int32_t i = 0; i < g_ClusterBankManager.ActiveCount(); ++i)
        if (CBehavior* found = EntityWorld().FindBehavior(g_ClusterBankManager.ActiveBank(i), id))
            return found;
    return nullptr;
}

void* FindLoadedCurve(uint64_t id) {
    if (id == 0) return nullptr;
    constexpr size_t kCurveTable = static_cast<size_t>(TypeTableIndex("Curve"));
    // The cast checks the type: an object found under the id that is not a CCurve is passed over
    // and the search goes on in the next bank.
    for (int32_t i = 0; i < g_ClusterBankManager.ActiveCount(); ++i)
        if (auto* found = dynamic_cast<CCurve*>(
                CResourceBank::FindTypeObject(g_ClusterBankManager.ActiveBank(i), kCurveTable, id)))
            return found;
    return nullptr;
}

void PushBehavior(lua_State* L, void* object) {
    auto* behavior = static_cast<CBehavior*>(object);
    PushScriptProxy(L, kBehaviorProxyClass, behavior, behavior->bank);
}

void PushCurve(lua_State* L, void* object) {
    auto* curve = static_cast<CCurve*>(object);
    PushScriptProxy(L, kCurveProxyClass, curve, curve->bank);
}

const SavedReferenceKind kBehaviorKind{kBehavior, kBehaviorProxyClass, &BehaviorId, &FindLoadedBehavior,
                                       &PushBehavior};
const SavedReferenceKind kCurveKind{kCurve, kCurveProxyClass, &CurveId, &FindLoadedCurve, &PushCurve};

// The kinds known from the start, installed before the first use or the first kind installed.
bool s_kindsReady = false;

// Empties the slots before it fills three of them, so kinds installed through
// SetSavedReferenceKind are dropped as well.
void SetDefaultKinds() {
    s_kindsReady = true;
    for (SavedReferenceKind& kind : s_kinds)
        kind = SavedReferenceKind{};
    for (const SavedReferenceKind* kind : {&kEntityKind, &kBehaviorKind, &kCurveKind})
        s_kinds[KindSlot(static_cast<uint32_t>(kind->type))] = *kind;
}

void EnsureKinds() {
    if (!s_kindsReady) SetDefaultKinds();
}

// ---- Writing: entries into a word buffer, the counts patched in place.

void AppendText(std::vector<uint32_t>& out, const char* text, size_t length) {
    const size_t words = length / 4 + 1;  // one to four zero bytes end it
    const size_t at = out.size();
    // The zero fill supplies both the terminator and the padding. "abc" takes 3 / 4 + 1 = 1 word
    // with one zero byte, "abcd" takes 2 words with four. Cursor::Text steps by the same formula,
    // so the two must change together.
    out.resize(at + words, 0);
    std::memcpy(out.data() + at, text, length);
}

void AppendFloat(std::vector<uint32_t>& out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    out.push_back(bits);
}

struct Writer {
    lua_State* L;
    std::vector<uint32_t> out;
    std::vector<const void*> path;  // the tables being written, outermost first
};

uint32_t WriteTable(Writer& w, int index);

// The key's text; false for a key that has none. A number key is formatted from a copy, so the
// traversal keeps its key.
bool KeyText(lua_State* L, int index, char (&number)[32], const char*& text, size_t& length) {
    // The type is tested first because lua_tolstring turns a number into a string in place, and
    // lua_next cannot continue from a key changed that way.
    if (lua_type(L, index) == LUA_TSTRING) {
        text = lua_tolstring(L, index, &length);
        length = std::strlen(text);  // an embedded zero ends the key
        return true;
    }
    if (lua_type(L, index) != LUA_TNUMBER) return false;
    // Five significant digits are kept: 3 becomes "3" and 123456 becomes "1.2346e+05". ReadEntry
    // pushes each key as a string, so a number key comes back as text.
    std::snprintf(number, sizeof number, "%.5g", static_cast<double>(lua_tonumber(L, index)));
    text = number;
    length = std::strlen(number);
    return true;
}

// Appends the entry whose key is at -2 and value at -1; false (nothing appended) when it has no saved
// form.
bool WriteEntry(Writer& w) {
    lua_State* L = w.L;
    char number[32];
    const char* key = nullptr;
    size_t keyLength = 0;
    if (!KeyText(L, -2, number, key, keyLength)) return false;
    const size_t start = w.out.size();
    // Called only once the value is known to have a saved form, so the early returns below leave
    // the buffer as it was.
    auto header = [&](uint32_t type) {
        w.out.push_back(type);
        AppendText(w.out, key, keyLength);
    };
    switch (lua_type(L, -1)) {
        case LUA_TBOOLEAN:
            header(kBool);
            w.out.push_back(lua_toboolean(L, -1) ? 1u : 0u);
            return true;
        case LUA_TNUMBER:
            header(kNumber);
            AppendFloat(w.out, oxLuaToFloat(L, -1));
            return true;
        case LUA_TSTRING: {
            header(kText);
            const char* text = lua_tostring(L, -1);
            // As with keys, the text ends at its first embedded zero.
            AppendText(w.out, text, std::strlen(text));
            return true;
        }
        case LUA_TTABLE: {
            const void* table = lua_topointer(L, -1);
            // Only the tables now being written are compared, which stops cycles. A table reached
            // twice side by side is written twice and comes back as two separate tables.
            for (const void* outer : w.path)
                if (outer == table) return false;
            // The outermost table is in the path too, so the path's size is the depth of the table
            // that holds this entry. ReadEntry counts depth from 1 and refuses at the same point.
            if (w.path.size() >= static_cast<size_t>(kSavedDataMaxDepth)) return false;
            header(kTable);
            const size_t countAt = w.out.size();
            w.out.push_back(0);
            w.path.push_back(table);
            // The nested call may move the buffer, so the place of the count is kept as an index.
            // Since C++17 the right side of an assignment is evaluated first, so w.out is indexed
            // after the buffer has grown. The table's index is passed as an absolute one because
            // the traversal pushes onto the stack.
            w.out[countAt] = WriteTable(w, lua_gettop(L));
            w.path.pop_back();
            return true;
        }
        case LUA_TUSERDATA:
            // The first kind whose class matches decides. A userdata that matches none falls out
            // of the loop and is left out of the data.
            for (size_t i = 0; i < std::size(kTestOrder); ++i) {
                if (kTestOrder[i] == kColor) {
                    if (const float* rgba = ToColor(L, -1)) {
                        header(kColor);
                        for (int k = 0; k < 4; ++k)
                            AppendFloat(w.out, rgba[k]);
                        return true;
                    }
                    continue;
                }
                const SavedReferenceKind& kind = s_kinds[i];
                if (!kind.className || !IsScriptProxy(L, -1, kind.className)) continue;
                void* object = ToScriptProxy(L, -1, kind.className);
                if (!object || !kind.idOf) return false;  // its object is gone: nothing to find again
                const uint64_t id = kind.idOf(object);
                header(kTestOrder[i]);
                // Low word first, as ReadEntry expects: id 4294967298 is written as 2, then 1.
                w.out.push_back(static_cast<uint32_t>(id));
                w.out.push_back(static_cast<uint32_t>(id >> 32));
                return true;
            }
            break;
        default:
            break;
    }
    w.out.resize(start);
    return false;
}

// Appends the entries of the table at the index; returns how many were written.
uint32_t WriteTable(Writer& w, int index) {
    lua_State* L = w.L;
    // Each open table keeps its key and value on the stack while a nested one is written, so room
    // is asked for at each level.
    lua_checkstack(L, 4);
    uint32_t count = 0;
    lua_pushnil(L);
    // lua_next needs the previous key on top. WriteEntry leaves the stack as it found it, and the
    // pop below removes only the value. Entries without a saved form are not counted, so the count
    // matches what the reader will meet.
    while (lua_next(L, index) != 0) {
        if (WriteEntry(w)) ++count;
        lua_pop(L, 1);
    }
    return count;
}

// Passed to RunSave as a light userdata. It lives in the frame of SaveScriptTable, which outlasts
// the protected call. The flag table tells a field that holds a table, even an empty one, from a
// field with nothing to save.
struct SaveCall {
    const char* name;
    Writer* writer;
    bool table;
};

// Arguments: the target, the call record.
int RunSave(lua_State* L) {
    auto& call = *static_cast<SaveCall*>(lua_touserdata(L, 2));
    // Drops the call record, so that the field fetched next sits at index 2, the index given to
    // WriteTable below.
    lua_settop(L, 1);
    lua_getfield(L, 1, call.name);
    if (!lua_istable(L, -1)) return 0;
    call.table = true;
    // With the outermost table in the path, a reference back to it is left out like any other
    // cycle.
    call.writer->path.push_back(lua_topointer(L, -1));
    // Word 0 is the count of the outermost table. It is reserved here and filled in once the
    // entries are written.
    call.writer->out.push_back(0);
    call.writer->out[0] = WriteTable(*call.writer, 2);
    return 0;
}

// ---- Reading: a cursor over the payload that never passes its end.

struct Cursor {
    const uint32_t* next;
    const uint32_t* end;

    bool Word(uint32_t& out) {
        if (next >= end) return false;
        out = *next++;
        return true;
    }
    bool Float(float& out) {
        uint32_t bits;
        if (!Word(bits)) return false;
        std::memcpy(&out, &bits, 4);
        return true;
    }
    // A zero-ended text inside the payload, and the words it takes.
    bool Text(const char*& text, size_t& length) {
        // The search stops at the payload's end, so a text without a terminator fails and the
        // cursor does not move. A zero found inside the room means that the rounded-up step cannot
        // pass the end: "hello" takes 5 / 4 + 1 = 2 words. The text points into the payload and is
        // not copied here.
        const auto* bytes = reinterpret_cast<const char*>(next);
        const size_t room = static_cast<size_t>(end - next) * 4;
        const void* zero = std::memchr(bytes, 0, room);
        if (!zero) return false;
        text = bytes;
        length = static_cast<size_t>(static_cast<const char*>(zero) - bytes);
        next += length / 4 + 1;
        return true;
    }
};

struct Reader {
    lua_State* L;
    Cursor cursor;
    // Set by the step that fails and null as long as all went well. It points at string literals,
    // so it can be handed on after the reader is gone.
    const char* why = nullptr;
};

bool ReadEntries(Reader& r, uint32_t count, int depth);

// Reads one entry into the table at the top of the stack.
bool ReadEntry(Reader& r, int depth) {
    lua_State* L = r.L;
    uint32_t type = 0;
    const char* key = nullptr;
    size_t keyLength = 0;
    if (!r.cursor.Word(type) || !r.cursor.Text(key, keyLength)) {
        r.why = "an entry runs past the chunk";
        return false;
    }
    lua_checkstack(L, 4);
    // From here on the key lies above the table. Each path below either uses it up with lua_rawset
    // or pops it, so the table is on top again for the next entry.
    lua_pushlstring(L, key, keyLength);
    switch (type) {
        case kBool:
        case kNumber: {
            uint32_t word = 0;
            // A break inside these cases means that the payload ended early; it leads to the
            // shared failure after the switch, which sets the reason and pops the key.
            if (!r.cursor.Word(word)) break;
            if (type == kBool) {
                lua_pushboolean(L, word != 0);
            } else {
                float value;
                std::memcpy(&value, &word, 4);
                oxLuaPushFloat(L, value);
            }
            lua_rawset(L, -3);
            return true;
        }
        case kText: {
            const char* text = nullptr;
            size_t length = 0;
            if (!r.cursor.Text(text, length)) break;
            lua_pushlstring(L, text, length);
            lua_rawset(L, -3);
            return true;
        }
        case kTable: {
            uint32_t count = 0;
            if (!r.cursor.Word(count)) break;
            if (depth >= kSavedDataMaxDepth) {
                r.why = "tables nest too deep";
                lua_pop(L, 1);
                return false;
            }
            lua_newtable(L);
            // When a nested entry fails, each outer level still stores its partial table and then
            // returns false too, so reading stops as a whole while the finished part stays
            // reachable.
            const bool whole = ReadEntries(r, count, depth + 1);
            lua_rawset(L, -3);  // what was read stays
            return whole;
        }
        case kColor: {
            float rgba[4];
            if (!r.cursor.Float(rgba[0]) || !r.cursor.Float(rgba[1]) || !r.cursor.Float(rgba[2]) ||
                !r.cursor.Float(rgba[3]))
                break;
            if (PushNewColor(L, rgba))
                lua_rawset(L, -3);
            else
                lua_pop(L, 1);  // no room in the script heap: the key stays absent
            return true;
        }
        default: {
            const int slot = KindSlot(type);
            // The length of an unknown type's value is not known, so the entry cannot be stepped
            // over and reading has to stop.
            if (slot < 0) {
                r.why = "an entry has a type no saved value has";
                lua_pop(L, 1);
                return false;
            }
            uint32_t low = 0, high = 0;
            // Both words are read before the lookup, so that an object that is not found still
            // leaves the cursor at the next entry. This is why a missing object counts as success.
            if (!r.cursor.Word(low) || !r.cursor.Word(high)) break;
            const SavedReferenceKind& kind = s_kinds[slot];
            // Low 2 and high 1 give 4294967298 again. A slot with no kind installed has no find
            // function and is treated like an object that is not loaded.
            void* object = kind.find ? kind.find(uint64_t(high) << 32 | low) : nullptr;
            if (object && kind.push) {
                kind.push(L, object);
                if (!lua_isnil(L, -1)) {
                    lua_rawset(L, -3);
                    return true;
                }
                lua_pop(L, 1);
            }
            lua_pop(L, 1);  // not loaded: the key stays absent
            return true;
        }
    }
    r.why = "a value runs past the chunk";
    lua_pop(L, 1);
    return false;
}

bool ReadEntries(Reader& r, uint32_t count, int depth) {
    // The count comes from the data and nothing is reserved from it; one that is too large ends
    // with the failure of the first entry past the payload.
    for (uint32_t i = 0; i < count; ++i)
        if (!ReadEntry(r, depth)) return false;
    return true;
}

struct ImportCall {
    Reader* reader;
    bool whole;
};

// Leaves the new table on the stack.
int RunImport(lua_State* L) {
    auto& call = *static_cast<ImportCall*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    lua_newtable(L);
    uint32_t count = 0;
    // The empty table is still returned here, so the caller finds one table on the stack in this
    // case too.
    if (!call.reader->cursor.Word(count)) {
        call.reader->why = "the chunk holds no count";
        return 1;
    }
    // Not reached when the heap raises on the way, and whole then keeps the false it was given by
    // ImportSavedTable.
    call.whole = ReadEntries(*call.reader, count, 1);
    return 1;
}

// Arguments: the target, the table, the name: target[name] = table.
int RunStore(lua_State* L) {
    // Runs under lua_pcall because the assignment may call a __newindex metamethod and may raise.
    // The table is copied to the top since lua_setfield takes its value from there.
    lua_pushvalue(L, 2);
    lua_setfield(L, 1, lua_tostring(L, 3));
    return 0;
}

}  // namespace
}  // namespace saved_data

bool SetSavedReferenceKind(const SavedReferenceKind& kind) {
    const int slot = saved_data::KindSlot(static_cast<uint32_t>(kind.type));
    if (slot < 0) return false;
    // The defaults go in first. Otherwise the first save or load would still run SetDefaultKinds
    // and wipe the kind stored below.
    saved_data::EnsureKinds();
    saved_data::s_kinds[slot] = kind;
    return true;
}

void ResetSavedReferenceKinds() {
    saved_data::SetDefaultKinds();
}

bool SaveScriptTable(lua_State* L, const char* name, CChunkWriter& stream, int target) {
    ZORVA_ASSERT_MAIN_THREAD();
    using namespace saved_data;
    if (!L || !name) return false;
    EnsureKinds();
    Writer writer{L, {}, {}};
    SaveCall call{name, &writer, false};
    const int top = lua_gettop(L);
    // The target is copied before anything else is pushed, so a relative index such as -1 still
    // means what the caller meant. The function is then inserted beneath the copy, in the order
    // lua_pcall wants.
    lua_pushvalue(L, target);
    // The walk runs inside a protected call: a full script heap raises.
    lua_pushcfunction(L, &RunSave);
    lua_insert(L, -2);
    lua_pushlightuserdata(L, &call);
    if (lua_pcall(L, 2, 0, 0) != 0) {
        g_oxLua.Error("saved script data \"%s\" not written: %s", name,
                      lua_isstring(L, -1) ? lua_tostring(L, -1) : "?");
        lua_settop(L, top);
        return false;
    }
    lua_settop(L, top);
    // A missing field, or one that is not a table, begins no chunk.
    if (!call.table) return false;
    // The words are complete by now, so an error raised during the walk cannot leave a
    // half-written chunk in the stream.
    if (!stream.BeginChunk(kTag, kVersion, true)) {
        stream.EndChunk();
        return false;
    }
    const bool written = stream.WriteWords(writer.out.data(), writer.out.size());
    stream.EndChunk();
    return written;
}

bool ImportSavedTable(lua_State* L, const uint32_t* words, uint32_t count, const char** why) {
    using namespace saved_data;
    EnsureKinds();
    Reader reader{L, Cursor{words, words + count}};
    ImportCall call{&reader, false};
    const int top = lua_gettop(L);
    lua_pushcfunction(L, &RunImport);
    lua_pushlightuserdata(L, &call);
    if (lua_pcall(L, 1, 1, 0) != 0) {
        lua_settop(L, top);
        // An empty table takes the place of the error message, so the caller has one table on the
        // stack whether or not the import worked.
        lua_newtable(L);
        if (why) *why = "the script heap is full";
        return false;
    }
    if (why) *why = reader.why;
    return call.whole;
}

bool LoadScriptTable(lua_State* L, const char* name, CChunkWriter& stream, int target) {
    ZORVA_ASSERT_MAIN_THREAD();
    using namespace saved_data;
    if (!L || !name) return true;
    const uint32_t* chunk = stream.FindTaggedChunk(nullptr, kTag, stream.CurrentChunk(), kVersion);
    // No chunk means that nothing was saved under this tag, which counts as success.
    if (!chunk) return true;
    const int top = lua_gettop(L);
    lua_pushcfunction(L, &RunStore);
    lua_pushvalue(L, target);
    const char* why = nullptr;
    const bool whole = ImportSavedTable(L, chunk + kChunkHeaderWords, ChunkLengthOf(chunk), &why);
    lua_pushstring(L, name);
    int status = 0;
    {
        oxLuaGlobalsWindow open;
        status = lua_pcall(L, 3, 0, 0);
    }
    lua_settop(L, top);
    // Two failures meet here: a payload read only in part and a store that raised. In the second
    // case alone why is null and the fallback text is used. A long name is cut to fit the buffer.
    if (!whole || status != 0) {
        char text[160];
        std::snprintf(text, sizeof text, "saved script data \"%s\": %s; the rest is dropped", name,
                      why ? why : "the table could not be stored");
        stream.RefuseChunk(chunk, text);
        return false;
    }
    return true;
}

// Packs up to three characters with the first in the highest byte: "SCP" gives 0x534350. A shorter
// tag is filled with zero bytes, so "AB" gives 0x414200, and a null tag gives 0.
uint32_t SavedDataContainerTag(const char* tag) {
    uint32_t code = 0;
    for (int i = 0; i < 3; ++i) {
        const uint8_t c = tag && *tag ? static_cast<uint8_t>(*tag++) : 0;
        code = code << 8 | c;
    }
    return code;
}

// A chunk entered for reading and one begun for writing end with different calls; the flag entered
// picks the right one.
CChunkCloser::~CChunkCloser() {
    if (entered)
        stream.LeaveChunk();
    else
        stream.EndChunk();
}

void SaveEntitySavedData(CEntity& entity, CChunkWriter& stream, const char* tag) {
    ZORVA_ASSERT_MAIN_THREAD();
    oxLuaRunProtected(g_oxLua.state, "saved script data", [&](lua_State* L) {
        PushEntityProxy(L, &entity);
        // An entity without a script value gets no container chunk at all.
        if (lua_isnil(L, -1)) return;
        if (!stream.BeginChunk(SavedDataContainerTag(tag), saved_data::kVersion, false)) {
            stream.EndChunk();  // a refused chunk is closed too: the stream counts it until then
            return;
        }
        // Closed also when the heap runs out inside (left out when nothing was written).
        CChunkCloser close{stream};
        SaveScriptTable(L, kSavedDataField, stream, -1);
    });
}

void LoadEntitySavedData(CEntity& entity, CChunkWriter& stream, const char* tag) {
    ZORVA_ASSERT_MAIN_THREAD();
    // Entering and leaving sit outside the protected run, so the chunk is left again also when the
    // entity has no script value.
    if (!g_oxLua.state || !stream.EnterChunk(SavedDataContainerTag(tag), saved_data::kVersion)) return;
    oxLuaRunProtected(g_oxLua.state, "saved script data", [&](lua_State* L) {
        PushEntityProxy(L, &entity);
        if (!lua_isnil(L, -1)) LoadScriptTable(L, kSavedDataField, stream, -1);
    });
    stream.LeaveChunk();
}
