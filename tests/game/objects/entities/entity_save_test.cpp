/*
 * Saves three small entities into a chunk stream and restores them, checking the exact words
 * written and the calls made on the way. SavingScripts and ScriptObjectWorld register themselves
 * as the script system and the entity world when constructed, write recognisable values on save
 * and log what they read back. The fixture owns the stream and the entities, and its Find turns an
 * id from the stream into an entity.
 */
#include "game/objects/entities/entity_save.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "game/core/config/game_config.h"
#include "game/core/progress/chunk_stream.h"
#include "game/objects/entities/entity.h"
#include "game/objects/entities/entity_world.h"
#include "tests/game/objects/objects_fixture.h"

namespace zorva::test {
namespace {

using Calls = std::vector<std::string>;

// Packs three characters into the low 24 bits, the first one highest: "FBS" gives 0x464253. The
// stream puts the version above it, so version 1 reads 0x01464253. The uint8_t casts keep a
// negative char from spreading its sign bits.
uint32_t TagOf(const char* tag) {
    return uint32_t(uint8_t(tag[0])) << 16 | uint32_t(uint8_t(tag[1])) << 8 | uint8_t(tag[2]);
}

// A bound handler saves one data chunk of its tag holding its resource id, and notes what it restores
// ("<id> restore <tag> <value or none>") and the events it hears.
class SavingScripts : public CScriptHandlers {
  public:
    SavingScripts() { SetScriptHandlers(this); }
    ~SavingScripts() override { SetScriptHandlers(nullptr); }

    void Read(CScriptHandler&, const oxXMBNode&) override {}
    void Bind(CScriptHandler&, CResourceBank*, CEntity*) override {}
    void Release(CScriptHandler&) override {}
    void CallEvent(CScriptHandler& handler, EScriptEvent event) override {
        calls.push_back(std::to_string(handler.resourceId) + " event " + std::to_string(event));
    }
    void SaveData(CScriptHandler& handler, CChunkWriter& stream, const char* tag) override {
        WriteTagged(stream, tag, uint32_t(handler.resourceId));
    }
    void RestoreData(CScriptHandler& handler, CChunkWriter& stream, const char* tag) override {
        calls.push_back(std::to_string(handler.resourceId) + " restore " + tag + " " +
                        ReadTagged(stream, tag));
    }
    void* AllocProxy(size_t size) override { return ::operator new(size); }
    void FreeProxy(void* block) override { ::operator delete(block); }

    static void WriteTagged(CChunkWriter& stream, const char* tag, uint32_t value) {
        // A chunk that failed to open must not be closed, so the value is dropped and no EndChunk
        // follows.
        if (!stream.BeginChunk(TagOf(tag), 1, true)) return;
        stream.WriteWord(value);
        stream.EndChunk();
    }
    static std::string ReadTagged(CChunkWriter& stream, const char* tag) {
        // Entities a and c both hold an FBS in one test; passing the current chunk lets each read
        // back its own.
        const uint32_t* chunk = stream.FindChunk(nullptr, TagOf(tag), stream.CurrentChunk());
        uint32_t value = 0;
        // The order of the && keeps a null chunk away from ChunkPayload; a missing chunk and an
        // unreadable one both give "none".
        return chunk && ChunkPayload(chunk).ReadWord(value) ? std::to_string(value) : "none";
    }

    Calls calls;
};

// The script object's saved data: one word per entity.
class ScriptObjectWorld : public CEntityWorld {
  public:
    ScriptObjectWorld() { SetEntityWorld(this); }
    ~ScriptObjectWorld() override { SetEntityWorld(nullptr); }

    void SaveScriptObjectData(CEntity&, CChunkWriter& stream, const char* tag) override {
        SavingScripts::WriteTagged(stream, tag, 77);
    }
    void RestoreScriptObjectData(CEntity& entity, CChunkWriter& stream, const char* tag) override {
        restored.push_back(std::string(entity.name) + " " + SavingScripts::ReadTagged(stream, tag));
    }
    Calls restored;
};

class EntitySaveTest : public ObjectModelTest {
  protected:
    EntitySaveTest() {
        EXPECT_TRUE(stream.Create(4096));
        for (int i = 0; i < 3; ++i) {
            // The ids share their high word and differ in the low one, 0xAABB0001 to 0xAABB0003,
            // so a lookup that compared only the high word would pick the wrong entity.
            entities[i].id = 0x11223344AABB0000ull + uint64_t(i + 1);
            entities[i].name = kNames[i];
            entities[i].stateFlags = kEntitySaved;
            objects[i] = &entities[i];
        }
    }
    // Makes a handler count as bound by giving it an instance; its own address serves, as no real
    // script is built. The id doubles as the value saved.
    static void Bind(CScriptHandler& handler, uint64_t id) {
        handler.resourceId = id;
        handler.instance = &handler;
    }
    // The root's payload as words.
    std::vector<uint32_t> Words() const {
        // Two header words come first, the tag with its version and the length with its flags; the
        // length counts the words after them.
        const uint32_t* root = stream.Root();
        return std::vector<uint32_t>(root + 2, root + 2 + ChunkLengthOf(root));
    }
    static CEntity* Find(const void* context, uint64_t id) {
        auto* self = static_cast<const EntitySaveTest*>(context);
        for (const CEntity& e : self->entities)
            if (e.id == id) return const_cast<CEntity*>(&e);
        return nullptr;
    }

    static constexpr const char* kNames[3] = {"a", "b", "c"};
    SavingScripts scripts;
    ScriptObjectWorld world;
    CChunkWriter stream;
    CEntity entities[3];
    CResource* objects[3] = {};
};

// ENB counts 7 words: 3 for FBS with its header and 4 for END with its own. ENS counts 9, those 7
// and the two of ENB's header. Entities a and c have nothing bound and add nothing.
TEST_F(EntitySaveTest, SavedEntityWritesItsScriptChunksThenItsId) {
    Bind(entities[1].primaryScript, 5);
    SaveEntities(objects, 3, stream);
    const std::vector<uint32_t> expected = {
        0x01454E53, 0x00400000 | 9,                          // ENS
        0x01454E42, 0x00400000 | 7,                          // ENB of entity b only
        0x01464253, 0x00C00001,     5,                       // FBS, the primary handler's data
        0x01454E44, 0x00C00002,     0xAABB0002, 0x11223344,  // END, the id low word first
    };
    EXPECT_EQ(Words(), expected);
    EXPECT_EQ(scripts.calls, (Calls{"5 event 5"}));
}

// Entity a has no script object, b has nothing bound, and c is bound but not marked as saved. Not
// even an empty ENS may remain, and the same holds for a count of zero.
TEST_F(EntitySaveTest, NothingToSaveLeavesNoChunk) {
    entities[0].scriptObject = nullptr;
    Bind(entities[2].secondaryScript, 6);
    entities[2].stateFlags = 0;  // bound but not saved
    SaveEntities(objects, 3, stream);
    SaveEntities(objects, 0, stream);
    EXPECT_TRUE(Words().empty());
}

TEST_F(EntitySaveTest, RestoreFindsEachEntityByItsIdWhereverEndLies) {
    Bind(entities[0].primaryScript, 5);
    Bind(entities[0].secondaryScript, 6);
    Bind(entities[2].primaryScript, 7);
    // Asking for the script object gives entity c one to save; a is never asked, so only c appears
    // in world.restored.
    ASSERT_NE(entities[2].GetScriptObject(), nullptr);
    SaveEntities(objects, 3, stream);
    scripts.calls.clear();

    RestoreEntities(stream, Find, this);
    EXPECT_EQ(scripts.calls, (Calls{"5 restore FBS 5", "5 event 6", "6 restore SCS 6", "6 event 6",
                                    "7 restore FBS 7", "7 event 6"}));
    EXPECT_EQ(world.restored, (Calls{"c 77"}));
    EXPECT_EQ(stream.Depth(), 0);

    // An ENB written by hand with END first and an unknown entity's ENB: order does not matter, strangers
    // are skipped, and a handler without its chunk still hears the event.
    stream.Clear();
    stream.BeginChunk(ChunkTag("ENS"), 1, false);
    for (uint64_t id : {entities[0].id, uint64_t(0x99)}) {
        stream.BeginChunk(ChunkTag("ENB"), 1, false);
        stream.BeginChunk(ChunkTag("END"), 1, true);
        stream.WriteU64(id);
        stream.EndChunk();
        SavingScripts::WriteTagged(stream, "FBS", 50);
        stream.EndChunk();
    }
    stream.EndChunk();
    scripts.calls.clear();
    PostRestoreEntities(stream, Find, this);
    EXPECT_TRUE(scripts.calls.empty());  // the base's second pass reads nothing
    RestoreEntities(stream, Find, this);
    EXPECT_EQ(scripts.calls, (Calls{"5 restore FBS 50", "5 event 6", "6 restore SCS none", "6 event 6"}));
}

TEST_F(EntitySaveTest, AnEnsOfAnotherVersionRestoresNothing) {
    Bind(entities[0].primaryScript, 5);
    SaveEntities(objects, 3, stream);
    // The root's first child starts after the root's two header words. The assert makes sure this
    // word is the ENS tag before its version byte goes from 1 to 2.
    uint32_t* ens = const_cast<uint32_t*>(stream.Root()) + 2;
    ASSERT_EQ(ens[0], 0x01454E53u);
    ens[0] = 0x02454E53;
    scripts.calls.clear();
    RestoreEntities(stream, Find, this);
    EXPECT_TRUE(scripts.calls.empty());
}

TEST_F(EntitySaveTest, RagdollTuningLeavesEntityScriptsUnsaved) {
    Bind(entities[0].primaryScript, 5);
    g_GameConfig.Physics.EnableDebugAutoTuneRagdolls = true;
    SaveEntities(objects, 3, stream);
    g_GameConfig.Physics.EnableDebugAutoTuneRagdolls = false;
    EXPECT_TRUE(Words().empty());
}

}  // namespace
}  // namespace zorva::test
