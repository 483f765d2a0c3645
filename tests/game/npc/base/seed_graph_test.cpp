// Seed graphs and play-anim paths on plain objects: the rows a category crosses by, the crossing query,
// the request sent to a crossing NPC, the keys a seed graph reads and the passage the AI side makes of it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/ai/manager/ai_manager.h"
#include "game/ai/pathobjects/ai_path_objects.h"
#include "game/ai/proxies/ai_proxy.h"
#include "game/ai/registry/ai_classes.h"
#include "game/characters/character/character.h"
#include "game/npc/base/npc.h"
#include "game/npc/base/seed_graph.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_banks.h"
#include "tests/game/objects/objects_fixture.h"

namespace seed_graph_test {
namespace {

using zorva::test::ItemTree;

oxXMBNode Root(const std::vector<uint8_t>& image) {
    return oxXMBNode::InitFromBuffer(const_cast<uint8_t*>(image.data()), image.size());
}

// Bank memory from the heap, kept until the test ends.
class HeapBanks final : public CObjectBanks {
  public:
    ~HeapBanks() override {
        for (void* p : blocks)
            std::free(p);
    }
    void* FindKindObject(const CResourceBank*, uint32_t, uint64_t) override { return nullptr; }
    void* ArenaAlloc(CResourceBank*, size_t bytes) override {
        blocks.push_back(std::calloc(1, bytes));
        return blocks.back();
    }
    std::vector<void*> blocks;
};

std::string Row(int category, uint32_t flags, float line, int id = 7) {
    return R"({"children": [{"name": "ForCategory", "type": "SINT32", "value": )" + std::to_string(category) +
           R"(}, {"name": "Flags", "type": "UINT32", "value": )" + std::to_string(flags) +
           R"(}, {"name": "LineLenght", "type": "FLOAT", "value": )" + std::to_string(line) +
           R"(}, {"name": "AnimForAtoB", "type": "AnimRef", "children": [{"name": "Id", "type": "SINT32", "value": )" +
           std::to_string(id) +
           R"(}]}, {"name": "AnimForBtoA", "type": "AnimRef", "children": [{"name": "Id", "type": "SINT32", "value": )" +
           std::to_string(id + 1) + "}]}]}";
}

std::string Rows(const std::vector<std::string>& rows) {
    std::string out =
        R"({"name": "NPCAnimsByCategory", "type": "AnimByCategory", "array": true, "values": [)";
    for (size_t i = 0; i < rows.size(); ++i)
        out += (i ? ", " : "") + rows[i];
    return out + "]}";
}

// One seed of family bits `famille` between A and B, with its edges in the seed's frame at `pos`.
std::string Seeds(int famille, const char* pos = "[90.0, 0.0, 38.0, 1.0]") {
    return std::string(
               R"({"name": "SeedGraphes", "type": "SeedGraph", "children": [)"
               R"({"name": "SeedEdgesArray", "type": "Seed", "array": true, "values": [{"children": [)"
               R"({"name": "Famille", "type": "SINT32", "array": true, "values": [)") +
           std::to_string(famille) +
           R"(]}, {"name": "Edges", "type": "Edge", "array": true, "values": [)"
           R"({"children": [{"name": "v1", "type": "FLOAT", "array": true, "values": [-4.0, 0.0, 0.0, 1.0]},)"
           R"( {"name": "v2", "type": "FLOAT", "array": true, "values": [0.0, 0.0, 0.0, 1.0]}]},)"
           R"({"children": [{"name": "v1", "type": "FLOAT", "array": true, "values": [0.0, 0.0, 0.0, 1.0]},)"
           R"( {"name": "v2", "type": "FLOAT", "array": true, "values": [4.0, 0.0, 0.0, 1.0]}]}]},)"
           R"( {"name": "SeedEdgesMat", "type": "RotPos", "children": [)"
           R"({"name": "Rot", "type": "FLOAT", "array": true, "values": [0.0, 0.0, 0.0, 1.0]},)"
           R"( {"name": "Pos", "type": "FLOAT", "array": true, "values": )" +
           pos + "}]}]}]}]}";
}

Mat44 At(float x, float z) {
    Mat44 m = kMat44Identity;
    m.r[3] = {x, 0.0f, z, 1.0f};
    return m;
}

class SeedGraph : public zorva::test::ObjectModelTest {
  protected:
    SeedGraph() { SetObjectBanks(&banks); }
    ~SeedGraph() override { SetObjectBanks(nullptr); }

    void Load(CSeedGraphEntity& entity, const std::string& fields) {
        images.push_back(ItemTree(fields));
        entity.Load(nullptr, Root(images.back()));
    }
    // A loaded path whose seed 0 (family bits `famille`) joins A (86, 38) and B (94, 38).
    void LoadPath(CPlayAnimPathEntity& path, const std::vector<std::string>& rows, int famille = 1) {
        Load(path, Rows(rows) + ", " + Seeds(famille));
        path.sides[0].a = At(86.0f, 38.0f);
        path.sides[0].b = At(94.0f, 38.0f);
        path.sides[0].resolved = true;
    }

    HeapBanks banks;
    std::vector<std::vector<uint8_t>> images;
};

// ---- Category rows

TEST_F(SeedGraph, TheFirstRowOfACategoryCountsAndEveryFlagWordCarriesTheRowBit) {
    CPlayAnimPathEntity path;
    LoadPath(path, {Row(1, 0, 2.5f, 11), Row(1, 0x14, 9.0f, 21), Row(3, 0x40, 0.5f)});
    ASSERT_EQ(path.m_AnimsCount, 3);
    // Two rows of category 1: the first gives the flag word, the line and both animations.
    EXPECT_EQ(path.FindCategoryFlags(1), 0x80u);
    EXPECT_FLOAT_EQ(path.GetCategoryLineLength(1), 2.5f);
    EXPECT_EQ(path.GetCategoryAnimAtoB(1), &path.m_AnimsByCategory[0].AnimForAtoB);
    EXPECT_EQ(path.GetCategoryAnimBtoA(1), &path.m_AnimsByCategory[0].AnimForBtoA);
    EXPECT_EQ(path.FindCategoryFlags(3), 0xC0u);
    // No row: 0, 0.0 and null.
    EXPECT_EQ(path.FindCategoryFlags(2), 0u);
    EXPECT_FLOAT_EQ(path.GetCategoryLineLength(2), 0.0f);
    EXPECT_EQ(path.GetCategoryAnimAtoB(2), nullptr);
    EXPECT_EQ(path.GetCategoryAnimBtoA(2), nullptr);
    // Every reference carries id 1032 after Load, whatever the data held.
    for (int32_t i = 0; i < path.m_AnimsCount; ++i)
        for (const CAnimRef* ref :
             {&path.m_AnimsByCategory[i].AnimForAtoB, &path.m_AnimsByCategory[i].AnimForBtoA}) {
            EXPECT_EQ(ref->ids[0], 1032) << i;
            EXPECT_EQ(ref->ids[1], 0) << i;
        }
}

TEST_F(SeedGraph, ARowsDefaultsAndAMissingRowListGiveTheTablesValues) {
    CPlayAnimPathEntity path;
    LoadPath(path, {R"({"children": [{"name": "ForCategory", "type": "SINT32", "value": 4}]})"});
    ASSERT_EQ(path.m_AnimsCount, 1);
    EXPECT_FLOAT_EQ(path.GetCategoryLineLength(4), 1.0f);
    EXPECT_EQ(path.FindCategoryFlags(4), 0x80u);
    CPlayAnimPathEntity none;
    Load(none, Seeds(1));
    EXPECT_EQ(none.m_AnimsCount, 0);
    EXPECT_EQ(none.m_AnimsByCategory, nullptr);
    EXPECT_EQ(none.FindCategoryFlags(0), 0u);
}

// ---- The crossing query

TEST_F(SeedGraph, QueryCrossingAnswersByTheNearerEndTheRowsRefusalsAndItsDirectionBits) {
    CPlayAnimPathEntity path;
    // Category 1 (family 0, seed bit 1): A to B refused, B to A handed over with bit 0x20 and 0x40.
    // Category 2 (family 0): a plain row. Category 6 (family -1, bit 31) and 13 (none): rows of their own.
    LoadPath(path, {Row(1, 0x04 | 0x20 | 0x40, 3.0f), Row(2, 0x10, 1.5f), Row(6, 0, 4.0f), Row(13, 0, 5.0f)},
             1 | static_cast<int>(0x80000000u));
    CCharacter character;
    struct Case {
        int category;
        Vec4 at;
        bool answer;
        uint8_t direction, bit6;
        float line;
    } cases[] = {
        {1, {87, 0, 38, 1}, false, 0, 1, 3.0f},  // nearer A: refused (0x04), 0x10 not set
        {1, {93, 0, 38, 1}, true, 1, 1, 3.0f},   // nearer B: 0x20 set
        {2, {87, 0, 38, 1}, true, 1, 0, 1.5f},   // A to B with 0x10
        {2, {93, 0, 38, 1}, true, 0, 0, 1.5f},   // B to A: the row's animation answers
        {2, {90, 0, 38, 1}, true, 1, 0, 1.5f},   // equidistant: A to B
        {5, {87, 0, 38, 1}, false, 0, 0, 0.0f},  // no row
        {6, {87, 0, 38, 1}, true, 0, 0, 4.0f},   // family bit 31
        {13, {93, 0, 38, 1}, true, 0, 0, 5.0f},  // family bit 31
    };
    for (const Case& c : cases) {
        character.m_Category = c.category;
        uint8_t direction = 9, bit6 = 9;
        float line = -1.0f;
        EXPECT_EQ(path.QueryCrossing(&character, &c.at, direction, bit6, line), c.answer) << c.category;
        EXPECT_EQ(direction, c.direction) << c.category << " at x " << c.at.x;
        EXPECT_EQ(bit6, c.bit6) << c.category;
        EXPECT_FLOAT_EQ(line, c.line) << c.category;
    }
    // Null character or position: false, outputs untouched.
    uint8_t direction = 9, bit6 = 9;
    float line = -1.0f;
    const Vec4 p{87, 0, 38, 1};
    EXPECT_FALSE(path.QueryCrossing(nullptr, &p, direction, bit6, line));
    EXPECT_FALSE(path.QueryCrossing(&character, nullptr, direction, bit6, line));
    EXPECT_EQ(direction, 9);
    EXPECT_FLOAT_EQ(line, -1.0f);
}

TEST_F(SeedGraph, ACategoryOfNoFamilyMeetsOnlyAnEdgeWithBit31) {
    CPlayAnimPathEntity path;
    // The only seed holds family 0: category 6 (-1) finds no edge, so both ends are the origin and
    // the crossing reads A to B; with bit 31 on the seed, B's end is used and the user at 93 goes B to A.
    LoadPath(path, {Row(6, 0x10, 1.0f)}, 1);
    EXPECT_EQ(path.FindEdgeByFlag(-1), -1);
    EXPECT_EQ(path.FindEdgeByFlag(0), 0);
    CPlayAnimPathEntity wide;
    LoadPath(wide, {Row(6, 0x10, 1.0f)}, static_cast<int>(0x80000000u));
    EXPECT_EQ(wide.FindEdgeByFlag(-1), 0);
    EXPECT_EQ(wide.FindEdgeByFlag(31), 0);
    EXPECT_EQ(wide.FindEdgeByFlag(0), -1);
    CCharacter character;
    character.m_Category = 6;
    const Vec4 nearB{93, 0, 38, 1};
    uint8_t direction = 0, bit6 = 0;
    float line = 0.0f;
    wide.QueryCrossing(&character, &nearB, direction, bit6, line);
    EXPECT_EQ(direction, 0);  // B to A: 0x20 not in the row
    path.QueryCrossing(&character, &nearB, direction, bit6, line);
    EXPECT_EQ(direction, 1);  // no edge: A to B, 0x10 in the row
}

// ---- The request to a crossing NPC

// An NPC that keeps the crossing requests it gets and answers situation 65 as told.
class CrossingNpc : public CNpc {
  public:
    CAiEntity* GetAiInfo(int32_t) const override { return const_cast<CAiEntity*>(&info); }
    bool IsSituationOn(int32_t id, float) const override { return id == 65 && scripted; }
    int32_t OnMsgEUPA(CEntity* sender, CMsgEUPA& message) override {
        senders.push_back(sender);
        got.push_back(message);
        return 1;
    }
    CAiEntity info;
    bool scripted = false;
    std::vector<CEntity*> senders;
    std::vector<CMsgEUPA> got;
};

TEST_F(SeedGraph, ManageSendsTheCrossingEachFrameUntilTheScriptedActionStartsAndATieGoesBtoA) {
    CPlayAnimPathEntity path;
    LoadPath(path, {Row(1, 0x10, 2.0f)});
    CrossingNpc npc;
    npc.classDesc = &CNpc::s_ClassDesc;
    npc.m_Category = 1;
    npc.worldMatrix = At(90.0f, 38.0f);  // equidistant
    path.m_User = &npc;
    path.m_UserFamily = 0;
    // No crossing started yet: nothing.
    path.Manage();
    EXPECT_TRUE(npc.got.empty());
    npc.info.scriptedActionProgress = 1;
    path.Manage();
    path.Manage();
    ASSERT_EQ(npc.got.size(), 2u);
    const CMsgEUPA& m = npc.got[0];
    EXPECT_EQ(npc.senders[0], &path);
    EXPECT_FLOAT_EQ(m.transforms[0].r[3].x, 94.0f);  // start B
    EXPECT_FLOAT_EQ(m.transforms[1].r[3].x, 86.0f);  // end A
    EXPECT_EQ(m.object, &path.m_AnimsByCategory[0].AnimForBtoA);
    EXPECT_EQ(m.word, 0x90u);
    // While QueryCrossing reads the same place as A to B.
    uint8_t direction = 0, bit6 = 0;
    float line = 0.0f;
    const Vec4 mid{90, 0, 38, 1};
    EXPECT_TRUE(path.QueryCrossing(&npc, &mid, direction, bit6, line));
    EXPECT_EQ(direction, 1);
    // Strictly nearer A: A to B.
    npc.worldMatrix = At(88.0f, 38.0f);
    path.Manage();
    ASSERT_EQ(npc.got.size(), 3u);
    EXPECT_FLOAT_EQ(npc.got[2].transforms[0].r[3].x, 86.0f);
    EXPECT_EQ(npc.got[2].object, &path.m_AnimsByCategory[0].AnimForAtoB);
    // The user raises 65: no more requests; nor once the progress leaves 1.
    npc.scripted = true;
    path.Manage();
    npc.scripted = false;
    npc.info.scriptedActionProgress = 2;
    path.Manage();
    EXPECT_EQ(npc.got.size(), 3u);
    // A category without a row: a null animation and flag word 0.
    npc.info.scriptedActionProgress = 1;
    npc.m_Category = 9;
    path.Manage();
    ASSERT_EQ(npc.got.size(), 4u);
    EXPECT_EQ(npc.got[3].object, nullptr);
    EXPECT_EQ(npc.got[3].word, 0u);
    // The user goes: it is forgotten and nothing more is sent.
    path.ForgetEntity(&npc);
    EXPECT_EQ(path.m_User, nullptr);
    EXPECT_EQ(path.m_UserFamily, -1);
    path.Manage();
    EXPECT_EQ(npc.got.size(), 4u);
}

// ---- The seed graph's keys and its passage

TEST_F(SeedGraph, InstanceAllowedFamiliesIsReadOverItsDefaultAndTheEdgesStartOn) {
    struct Case {
        std::string key;
        uint32_t families;
    } cases[] = {
        {"", 0u},
        {R"({"name": "InstanceAllowedFamilies", "type": "UINT32", "value": 1}, )", 1u},
        {R"({"name": "InstanceAllowedFamilies", "type": "UINT32", "value": 963}, )", 0x3c3u},
    };
    for (const Case& c : cases) {
        CSeedGraphEntity graph;
        EXPECT_EQ(graph.m_InstanceAllowedFamilies, 0x3c3u);
        Load(graph, c.key + Seeds(1));
        EXPECT_EQ(graph.m_InstanceAllowedFamilies, c.families) << c.key;
        EXPECT_EQ(graph.m_EdgesEnabled, 1);
        EXPECT_TRUE(graph.stateFlags & kEntityTellAiOnDisable);
        EXPECT_EQ(graph.EdgeCount(), 2);
        graph.SyncWithAi(nullptr);
        EXPECT_EQ(graph.m_AiRecord.allowedFamilies, c.families);
    }
}

TEST_F(SeedGraph, ThePassageTakesTheGraphsFieldsAndClosesItsLinksWhenTheEdgesGoOff) {
    ASSERT_EQ(RegisterGameAiClasses(), kGameAiClassCount);
    CSeedGraphEntity graph;
    Load(graph, R"({"name": "InstanceAllowedFamilies", "type": "UINT32", "value": 1}, )" + Seeds(1));
    graph.m_AiRecord.pathObjectClass = GameAiClass(Kaim::EClassKind::kEntity, "CAiScenaricPathObject");
    graph.m_AiRecord.owner = &graph;
    graph.m_AiRecord.edgesEnabled = 1;
    graph.m_AiRecord.allowedFamilies = 1;
    CAiPathObjectManager manager;
    auto* passage = dynamic_cast<CZorvaAiScenaricPathObject*>(manager.Create(graph.m_AiRecord));
    ASSERT_NE(passage, nullptr);
    EXPECT_EQ(manager.LiveCount("CAiScenaricPathObject"), 1);
    EXPECT_EQ(manager.LiveCount("CAiDoorPathObject"), 0);
    EXPECT_EQ(passage->Priority(), 2);
    EXPECT_EQ(passage->seeds->seeds.size(), 1u);
    // Not attached: no family is open, and a link it does not hold is none of its business.
    EXPECT_FALSE(passage->Open());
    float cost = 1.0f;
    EXPECT_TRUE(passage->LinkCost(nullptr, 1, 2, cost));
    // The game's fields at the exchange; the attachment reported back.
    graph.m_EdgesEnabled = 0;
    graph.SyncWithAi(passage);
    EXPECT_EQ(passage->edgesEnabled, 0);
    EXPECT_EQ(passage->allowedFamilies, 1u);
    EXPECT_EQ(graph.m_AiRecord.attachedEdges, 0);
    EXPECT_EQ(graph.m_AiRecord.attachedFamily, -1);
    manager.Destroy(passage);
    EXPECT_EQ(manager.LiveCount("CAiScenaricPathObject"), 0);
    // The play-anim path's passage comes from its own pool.
    graph.m_AiRecord.pathObjectClass = GameAiClass(Kaim::EClassKind::kEntity, "CAiPlayAnimPathObject");
    Kaim::CHierarchicalPathObject* playAnim = manager.Create(graph.m_AiRecord);
    ASSERT_NE(playAnim, nullptr);
    EXPECT_EQ(manager.LiveCount("CAiPlayAnimPathObject"), 1);
    EXPECT_EQ(static_cast<CZorvaAiPathObject*>(playAnim)->Priority(), 3);
}

TEST_F(SeedGraph, ASeedArrayTooBigForThePassageLeavesNoSeeds) {
    std::string many = R"({"name": "SeedGraphes", "type": "SeedGraph", "children": [)"
                       R"({"name": "SeedEdgesArray", "type": "Seed", "array": true, "values": [)";
    for (int i = 0; i < CSeedGraphEntity::kMaxSeeds + 1; ++i)
        many += std::string(i ? ", " : "") +
                R"({"children": [{"name": "Famille", "type": "SINT32", "value": 1}]})";
    many += "]}]}";
    CSeedGraphEntity graph;
    Load(graph, many);
    EXPECT_EQ(graph.EdgeCount(), 0);
    EXPECT_TRUE(graph.m_AiRecord.seeds.seeds.empty());
    // A seed whose frame is no rotation: none kept either.
    CSeedGraphEntity bent;
    std::string seeds = Seeds(1);
    const std::string rot = R"("Rot", "type": "FLOAT", "array": true, "values": [0.0, 0.0, 0.0, 1.0])";
    ASSERT_NE(seeds.find(rot), std::string::npos);
    seeds.replace(seeds.find(rot), rot.size(),
                  R"("Rot", "type": "FLOAT", "array": true, "values": [0.0, 0.0, 0.0, 3.0])");
    Load(bent, seeds);
    EXPECT_TRUE(bent.m_AiRecord.seeds.seeds.empty());
}

TEST_F(SeedGraph, ASeedWithoutAFrameStandsAtTheOriginAndClearingTheRuntimeDropsSeedsAndRows) {
    // No "SeedEdgesMat": the identity frame, the seed kept.
    std::string seeds = Seeds(1);
    const size_t mat = seeds.find(R"(, {"name": "SeedEdgesMat")");
    ASSERT_NE(mat, std::string::npos);
    seeds = seeds.substr(0, mat) + "]}]}]}";
    CPlayAnimPathEntity path;
    Load(path, Rows({Row(1, 0, 1.0f)}) + ", " + seeds);
    ASSERT_EQ(path.m_AiRecord.seeds.seeds.size(), 1u);
    EXPECT_EQ(path.EdgeCount(), 2);
    EXPECT_FLOAT_EQ(path.m_AiRecord.seeds.seeds[0].rotation.w, 1.0f);
    EXPECT_EQ(path.m_AnimsCount, 1);
    // A hand-shake without a user leaves none, of family -1.
    path.m_UserFamily = 4;
    path.SyncWithAi(nullptr);
    EXPECT_EQ(path.m_User, nullptr);
    EXPECT_EQ(path.m_UserFamily, -1);
    path.ClearRuntime();
    EXPECT_EQ(path.EdgeCount(), 0);
    EXPECT_TRUE(path.m_AiRecord.seeds.seeds.empty());
    EXPECT_EQ(path.m_AnimsCount, 0);
    EXPECT_EQ(path.m_AnimsByCategory, nullptr);
}

// ---- "POCS"

const CBehaviorStateRecord kPlainStates[1] = {{0, 0}};
CBehaviorClassDesc g_PlainBehavior = {
    .code = MakeClassCode("ZPLN"), .defaultStartState = 0, .stateCount = 1, .stateTable = kPlainStates};

TEST_F(SeedGraph, ABehaviourWithEdgesOffSwitchesThemOffAsItStartsAndTheyStayOffWhenItHandsOver) {
    CSeedGraphEntity graph;
    Load(graph, Seeds(1));
    ASSERT_EQ(graph.m_EdgesEnabled, 1);
    images.push_back(ItemTree(R"({"name": "EdgesEnabled", "type": "BOOL", "value": false})"));
    CBhvSeedGraph off;
    off.Load(nullptr, Root(images.back()));
    EXPECT_EQ(off.m_EdgesEnabled, 0);
    EXPECT_EQ(off.m_NextBehaviorId, 0u);
    off.classDesc = &CBhvSeedGraph::s_ClassDesc;
    off.owner = &graph;
    // The next behaviour: one that does not touch the edges.
    CBehavior next;
    next.classDesc = &g_PlainBehavior;
    next.owner = &graph;
    off.m_NextBehavior = &next;
    ASSERT_TRUE(graph.SetBehavior(&off, 0));
    EXPECT_EQ(graph.m_EdgesEnabled, 0);
    graph.SyncWithAi(nullptr);
    EXPECT_EQ(graph.m_AiRecord.edgesEnabled, 0);
    off.Manage();
    EXPECT_EQ(graph.runningBehavior, &next);
    EXPECT_EQ(graph.m_EdgesEnabled, 0);
    graph.SyncWithAi(nullptr);
    EXPECT_EQ(graph.m_AiRecord.edgesEnabled, 0);
    graph.SetBehavior(nullptr, -1);
}

// ---- Removal

// An entity that keeps what it is told of removed entities.
class RemovalListener : public CEntity {
  public:
    void OnEntityRemoved(CEntity* removed) override { told.push_back(removed); }
    std::vector<CEntity*> told;
};

TEST_F(SeedGraph, TermTellsEveryRemovalListenerAndAPlayAnimPathForgetsAUserThatGoes) {
    RemovalListener listener;
    g_AiManager.AddRemovalListener(&listener);
    CSeedGraphEntity graph;
    Load(graph, Seeds(1));
    graph.Term();
    ASSERT_EQ(listener.told.size(), 1u);
    EXPECT_EQ(listener.told[0], &graph);
    // A play-anim path hears removals while it is initialised: its user's removal clears it.
    CPlayAnimPathEntity path;
    LoadPath(path, {Row(1, 0, 1.0f)});
    path.Init();
    EXPECT_TRUE(path.listening);
    CNpc user;
    path.m_User = &user;
    path.m_UserFamily = 0;
    g_AiManager.NotifyEntityRemoved(&graph);
    EXPECT_EQ(path.m_User, &user);
    g_AiManager.NotifyEntityRemoved(&user);
    EXPECT_EQ(path.m_User, nullptr);
    EXPECT_EQ(path.m_UserFamily, -1);
    path.Term();
    EXPECT_FALSE(path.listening);
    g_AiManager.RemoveRemovalListener(&listener);
}

}  // namespace
}  // namespace seed_graph_test
