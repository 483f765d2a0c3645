// The game's "Entity" bank type on a bank loaded end to end: entities built by the class their item's
// "ClassId" names, initialised manager by manager in descending priority and terminated the other way.
#include <string>
#include <vector>

#include "engine/platform/memory/pool.h"
#include "game/core/entity_bank_types.h"
#include "game/core/progress/chunk_stream.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/entities/entity.h"
#include "game/objects/hashes.h"
#include "game/objects/pooled_list.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/manager.h"
#include "game/resources/banks/type_table.h"
#include "tests/game/resources/banks/bank_fixture.h"

namespace banktest {
namespace {

// Entities are built by the class registry and get no reference to the fixture, so they reach its
// step list through this global. It must be set whenever a StepEntity is bound or unbound.
std::vector<std::string>* g_steps = nullptr;

// Notes its name at each bind and unbind, so the list shows the order in which the bank passes
// over its entities.
struct StepEntity : CEntity {
    void Bind() override { g_steps->push_back(std::string("init ") + name); }
    void Unbind() override { g_steps->push_back(std::string("term ") + name); }
};

// Two managers, so that the order between managers can be told from the order of priorities within
// one.
CManager g_manager17{17, "test 17"};
CManager g_manager18{18, "test 18"};

// The size and the factory must both name StepEntity, as the object is built in memory of that
// size.
CEntityClassDesc StepClass(const char* code, CManager* manager) {
    return {.code = MakeClassCode(code),
            .manager = manager,
            .size = sizeof(StepEntity),
            .factory = &ConstructIn<CEntity, StepEntity>,
            .destroy = &DestroyIn<CEntity>};
}

struct Item {
    const char* name;
    const char* classCode;  // null: no "ClassId"
    float priority;
};

// Items of one layout form one array, so the items without "ClassId" go into a second array after the
// first; the table counts both.
std::string EntityArray(const char* name, const std::vector<Item>& items, bool withClass, size_t& id) {
    // The id is taken by reference so that counting goes on from one array to the next. Ids thus
    // start at 1 and follow the order of the table, not that of the list passed in.
    std::string json =
        R"({"name": ")" + std::string(name) + R"(", "type": "EntityItem", "array": true, "values": [)";
    bool first = true;
    for (const Item& item : items) {
        // Skipped items use up no id and do not touch the comma flag, so the first item written
        // never has a comma before it.
        if ((item.classCode != nullptr) != withClass) continue;
        json +=
            std::string(first ? "" : ", ") + R"({"children": [{"name": "__Hc", "type": "UINT64", "value": )" +
            std::to_string(++id) + R"(}, {"name": "__Name", "type": "STRING", "value": ")" + item.name +
            R"("}, {"name": "Priority", "type": "FLOAT", "value": )" + std::to_string(item.priority) + "}";
        if (withClass)
            json += R"(, {"name": "ClassId", "type": "UINT32", "value": )" +
                    std::to_string(MakeClassCode(item.classCode)) + "}";
        json += "]}";
        first = false;
    }
    return json + "]}";
}

std::string EntityTree(const std::vector<Item>& items) {
    size_t id = 0;
    std::string json = R"({"name": "Main", "type": "BankMain", "children": [{"name": "Entity", "type": )"
                       R"("EntityTable", "children": [)";
    // The order of these two calls fixes the ids: items with a class come first. Either array may
    // be empty.
    json += EntityArray("Items", items, true, id) + ", ";
    json += EntityArray("Plain", items, false, id);
    return json + "]}]}";
}

// Puts the two test classes into the global registry for one test and restores the former registry
// afterwards.
class EntityBankTest : public BankTest {
  protected:
    // The order matters: the classes are registered before the registry is built, and the bank
    // types are installed before the banks make their tables.
    void SetUp() override {
        g_steps = &steps_;
        saved_ = g_EntityClasses;
        g_EntityClasses.Register(class17_);
        g_EntityClasses.Register(class18_);
        BuildEntityClassRegistry();
        InstallEntityBankTypes();  // before the fixture builds the banks
        BankTest::SetUp();
        PointerNodePool().Create(64, sizeof(PooledListNode));
    }
    // The banks go first, while the node pool, the classes and the step list still exist, because
    // unloading unbinds the entities. The wait uses EXPECT, so a failure still lets the rest of
    // the clean-up run.
    void TearDown() override {
        g_ClusterBankManager.UnloadRootBanks();
        EXPECT_TRUE(RunUntil([&] { return g_ClusterBankManager.ActiveCount() == 0; }));
        PointerNodePool().Destroy();
        BankTest::TearDown();
        RemoveEntityBankTypes();
        g_EntityClasses.Free();
        g_EntityClasses = saved_;
        g_steps = nullptr;
    }

    void Load(const std::vector<Item>& items) {
        BankFileBuilder file;
        WriteBankFile("zorva.bnk",
                      file.Version(VersionRecord()).MainTree(EntityTree(items)).FileInfo({}).Build());
        ASSERT_TRUE(g_ClusterBankManager.RequestBankLoad("zorva.bnk", 0, nullptr, false));
        ASSERT_TRUE(RunUntil([&] { return Settled(); }));
    }
    const CResourceTypeTable& Entities() { return Bank().Table(TypeTableIndex("Entity")); }

    std::vector<std::string> steps_;
    CEntityClassDesc class17_ = StepClass("ESVN", &g_manager17);
    CEntityClassDesc class18_ = StepClass("EEGT", &g_manager18);
    CClassRegistry<CEntityClassDesc> saved_;
};

TEST_F(EntityBankTest, EntitiesAreBuiltByClassIdAndPassedByManagerThenPriority) {
    // The list is mixed on purpose: file order, manager order and priority order all differ. The
    // ids become c 1, d 2, a 3, b 4, unknown 5, e 6 and none 7.
    Load({{"c", "ESVN", 0.2f},
          {"d", "EEGT", 0.5f},
          {"a", "ESVN", 0.9f},
          {"none", nullptr, 1.0f},
          {"b", "ESVN", 0.5f},
          {"unknown", "EZZZ", 1.0f},
          {"e", "EEGT", 0.1f}});
    const CResourceTypeTable& table = Entities();
    ASSERT_EQ(table.Count(), 7);
    std::vector<std::string> built;
    // An item that yields no entity still has its place in the table, with a null object, shown as
    // "-". Index 4 is the unknown class and index 6 the item without a class.
    for (int32_t i = 0; i < table.Count(); ++i)
        built.push_back(table.Objects()[i] ? table.Objects()[i]->name : "-");
    EXPECT_EQ(built, (std::vector<std::string>{"c", "d", "a", "b", "-", "e", "-"}));
    EXPECT_EQ(table.Find(3)->name, std::string("a"));
    EXPECT_EQ(table.Find(5), nullptr);  // unknown class
    EXPECT_EQ(table.Find(7), nullptr);  // no "ClassId"
    // Manager 17 comes first with a 0.9, b 0.5 and c 0.2, then manager 18 with d 0.5 and e 0.1. So
    // c precedes d despite its lower priority. The two items of priority 1.0 have no entity and
    // leave no step.
    EXPECT_EQ(steps_, (std::vector<std::string>{"init a", "init b", "init c", "init d", "init e"}));
    for (int32_t i = 0; i < table.Count(); ++i)  // the bank's activation enabled every entity
        if (auto* entity = static_cast<const CEntity*>(table.Objects()[i])) {
            EXPECT_TRUE(entity->stateFlags & kEntityEnabled) << entity->name;
        }

    // Cleared so that the list below holds only the unload steps, which are the exact reverse of
    // the first list.
    steps_.clear();
    g_ClusterBankManager.UnloadRootBanks();
    ASSERT_TRUE(RunUntil([&] { return g_ClusterBankManager.ActiveCount() == 0; }));
    EXPECT_EQ(steps_, (std::vector<std::string>{"term e", "term d", "term c", "term b", "term a"}));
}

// A bound handler saves its resource id under its tag and notes what it restores.
class IdScripts : public CScriptHandlers {
  public:
    void Read(CScriptHandler&, const oxXMBNode&) override {}
    void Bind(CScriptHandler&, CResourceBank*, CEntity*) override {}
    void Release(CScriptHandler&) override {}
    void CallEvent(CScriptHandler&, EScriptEvent) override {}
    void SaveData(CScriptHandler& handler, CChunkWriter& stream, const char*) override {
        stream.BeginChunk(ChunkTag("FBS"), 1, true);
        stream.WriteU64(handler.resourceId);
        stream.EndChunk();
    }
    void RestoreData(CScriptHandler&, CChunkWriter& stream, const char*) override {
        // Without a chunk the value stays 0 and is still noted, so a failed lookup shows up in the
        // restored list.
        uint64_t value = 0;
        if (const uint32_t* chunk = stream.FindChunk(nullptr, ChunkTag("FBS"), stream.CurrentChunk()))
            ChunkPayload(chunk).ReadU64(value);
        restored.push_back(value);
    }
    void* AllocProxy(size_t) override { return nullptr; }
    void FreeProxy(void*) override {}
    std::vector<uint64_t> restored;
};

// Entities a, b and c get the table indices 0, 1 and 2. b is not flagged as saved, so it must
// neither write a chunk nor be restored.
TEST_F(EntityBankTest, SavedEntitiesComeBackToTheEntityOfTheirId) {
    Load({{"a", "ESVN", 0.9f}, {"b", "ESVN", 0.5f}, {"c", "EEGT", 0.5f}});
    IdScripts scripts;
    SetScriptHandlers(&scripts);
    const CResourceTypeTable& table = Entities();
    for (int32_t i : {0, 2}) {  // a and c are saved, each with a bound handler
        auto* entity = static_cast<CEntity*>(table.Objects()[i]);
        entity->stateFlags |= kEntitySaved;
        // Gives a the id 100 and c the id 102, so the restored list shows whose data came back and
        // in which order.
        entity->primaryScript.resourceId = 100 + uint64_t(i);
        // A handler counts as bound when its instance is not null; the entity's own address serves
        // for that here.
        entity->primaryScript.instance = entity;
    }
    CChunkWriter stream;
    ASSERT_TRUE(stream.Create(1024));
    Bank().SaveTableStates(&stream);
    // With the live id of a set to 0, the restored 100 can only have come from the stream.
    static_cast<CEntity*>(table.Objects()[0])->primaryScript.resourceId = 0;  // told apart on restore
    Bank().RestoreTableStates(&stream);
    EXPECT_EQ(scripts.restored, (std::vector<uint64_t>{100, 102}));
    // The instances are cleared before the tear-down unloads the bank, so that no handler passes
    // for bound then.
    for (int32_t i : {0, 2})
        static_cast<CEntity*>(table.Objects()[i])->primaryScript.instance = nullptr;
    // The handlers are a local object, and the banks are unloaded only after the test body ends,
    // so the global pointer must be reset here.
    SetScriptHandlers(nullptr);
}

}  // namespace
}  // namespace banktest
