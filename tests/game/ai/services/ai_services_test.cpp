// The middleware's services: the system-interface entries, the data reader's streams and trees, and the
// AI memory's free of a pointer it does not own.
#include "game/ai/services/ai_services.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/ai/entity_info.h"
#include "engine/ai/memory.h"
#include "engine/ai/nav/graph_traversal.h"
#include "engine/ai/world.h"
#include "engine/platform/memory/memalloc.h"
#include "engine/platform/memory/memlib.h"
#include "game/ai/manager/ai_manager.h"
#include "game/ai/pathfinding/hierarchical_path_finder.h"
#include "game/ai/registry/ai_classes.h"

namespace {
namespace ai_services {

TEST(AiDataReader, SixtyFourStreamsAtMostAndAFreedOneIsTakenAgain) {
    CAiDataReader reader;
    std::vector<Kaim::CStream*> streams;
    for (int i = 0; i < 64; ++i) {
        Kaim::CStream* s = reader.AllocateStream();
        ASSERT_NE(s, nullptr) << i;
        EXPECT_EQ(s->kind, 2u);
        EXPECT_EQ(s->source, 0u);
        streams.push_back(s);
    }
    EXPECT_EQ(reader.AllocateStream(), nullptr) << "the 65th";
    // The creating calls draw on the same 64 nodes, so a full reader refuses them as well.
    EXPECT_EQ(reader.CreateStream1(0x10), nullptr);
    Kaim::CStream outside;
    reader.FreeStream(&outside);  // not one of its nodes: ignored
    EXPECT_EQ(reader.AllocateStream(), nullptr);
    // A freed node comes back at the same address, with kind and source rewritten by the new call:
    // 3 and 0x20 in place of 2 and 0.
    reader.FreeStream(streams[10]);
    Kaim::CStream* again = reader.CreateStream3(0x20);
    EXPECT_EQ(again, streams[10]);
    EXPECT_EQ(again->kind, 3u);
    EXPECT_EQ(again->source, 0x20u);
}

TEST(AiDataReader, AMemoryReadNeverCopiesPastTheBlock) {
    CAiDataReader reader;
    const char block[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    Kaim::CDataElement element;
    element.stream = reader.CreateStream1(reinterpret_cast<uintptr_t>(block));
    // The element is shorter than the block, so g and h must not come out. The first read takes 4
    // of the 6 bytes, the second asks for 10 and gets e and f, the third gets nothing.
    element.size = 6;
    ASSERT_EQ(reader.Open(&element), 1);
    EXPECT_EQ(reader.GetSize(&element), 6u);
    char out[16] = {};
    EXPECT_EQ(reader.Read(&element, out, 4), 4u);
    // The dots make an overrun visible: a third byte copied by the next read would replace the one
    // checked after ef.
    std::memset(out, '.', sizeof(out));
    EXPECT_EQ(reader.Read(&element, out, 10), 2u) << "what is left of 6";
    EXPECT_EQ(std::string(out, 3), "ef.");
    EXPECT_EQ(reader.Read(&element, out, 10), 0u);
    reader.Close(&element);  // a memory stream rewinds
    EXPECT_EQ(reader.Read(&element, out, 1), 1u);
    EXPECT_EQ(out[0], 'a');
}

TEST(AiDataReader, ATreeGivesEachRawDataElementItsOwnStream) {
    // LoadTree's buffer comes from the master "AiAllocator" of g_AiManager.
    if (!g_MemoryLib.IsInitialised()) {
        ASSERT_TRUE(g_MemoryLib.Init());
    }
    g_AiManager.Init();
    ASSERT_NE(g_AiManager.Memory(), nullptr);
    EXPECT_STREQ(g_AiManager.Memory()->GetName(), "AiAllocator");
    {
        // The tree's elements may be the master's: they go before it.
        CAiDataReader reader;
        // Two spaces of indentation make one level. Graph holds rawdata and Name, rawdata holds
        // RAWDATA, and RawData stands beside Graph at the top, so the name is matched in three
        // spellings and at three depths.
        const std::string text = "Graph\n  rawdata\n    RAWDATA\n  Name\nRawData\n";
        Kaim::CStream* source = reader.CreateStream1(reinterpret_cast<uintptr_t>(text.data()));
        Kaim::CDataElement target;
        // The source stream is created from an address alone, so the length of the text reaches
        // the reader through the target's size, which has to be set before the call.
        target.size = static_cast<uint32_t>(text.size());
        EXPECT_EQ(reader.LoadTree(nullptr, &target), 0);
        // Counted after the source stream was taken and after the refused load, so the 3 added
        // below are exactly the streams of the three raw-data elements; Name gets none.
        const int32_t before = reader.Count();
        EXPECT_EQ(reader.LoadTree(source, &target), 1);
        ASSERT_EQ(target.children.size(), 2u);
        const Kaim::CDataElement& graph = *target.children[0];
        ASSERT_EQ(graph.children.size(), 2u);
        const Kaim::CDataElement& outer = *graph.children[0];
        ASSERT_EQ(outer.children.size(), 1u);
        const Kaim::CDataElement& inner = *outer.children[0];
        EXPECT_NE(outer.stream, nullptr);
        EXPECT_NE(inner.stream, nullptr);
        EXPECT_NE(outer.stream, inner.stream);
        EXPECT_EQ(graph.children[1]->stream, nullptr);
        EXPECT_NE(target.children[1]->stream, nullptr);
        EXPECT_EQ(reader.Count(), before + 3);
    }
    g_AiManager.Term();
    EXPECT_EQ(g_AiManager.Memory(), nullptr);
}

TEST(AiSystemInterface, TheGamesEntriesOverTheDefaults) {
    const Kaim::SystemInterface record = GameAiSystemInterface();
    EXPECT_EQ(record.setting1, 2000u);
    EXPECT_EQ(record.setting2, 10u);
    ASSERT_NE(record.alignment, nullptr);
    EXPECT_EQ(record.alignment(), 16u);
    EXPECT_EQ(record.zero(), 0);
    EXPECT_FALSE(record.predicate1());
    EXPECT_FALSE(record.predicate2());
    EXPECT_TRUE(record.predicate3());
    EXPECT_EQ(record.trackAllocation, nullptr);
    EXPECT_EQ(record.trackingWord, 0u);
    for (uintptr_t word : record.words)
        EXPECT_EQ(word, 0u);
    EXPECT_EQ(record.familyIndex("NoSuchFamily"), 0u);
    // The payload starts non-null and found starts at 7, so the checks show that rawData clears
    // both outputs when it returns false, rather than leaving them as they were.
    const void* payload = &record;
    uint8_t found = 7;
    EXPECT_FALSE(record.rawData(1, 2, 16, &payload, 0, 0, &found));
    EXPECT_EQ(found, 0);
    EXPECT_EQ(payload, nullptr);
    record.free(nullptr);  // ignored
    Kaim::InstallSystemInterface(record);
    EXPECT_EQ(Kaim::GetSystemInterface().setting1, 2000u);
    EXPECT_EQ(Kaim::GetSystemGlobals().predicate1, record.predicate1);
}

TEST(AiSystemInterface, TheFileEntriesReadWriteSeekAndTell) {
    const Kaim::SystemInterface record = GameAiSystemInterface();
    const char* name = "ai_services_test.tmp";
    std::FILE* made = std::fopen(name, "wb");
    ASSERT_NE(made, nullptr);
    // In binary mode the file is 18 bytes: 11 for the first line with its newline, 7 for the
    // second. That is why the position after fileGets is 11 and why seeking -7 from the end lands
    // on the start of the second line.
    std::fputs("first line\nsecond\n", made);
    std::fclose(made);
    void* file = record.fileOpen(name, "rb");
    ASSERT_NE(file, nullptr);
    char line[32];
    ASSERT_NE(record.fileGets(line, sizeof(line), file), nullptr);
    EXPECT_STREQ(line, "first line\n");
    EXPECT_EQ(record.fileTell(file), 11);
    EXPECT_EQ(record.fileSeek(file, -7, SEEK_END), 0);
    char word[8] = {};
    EXPECT_EQ(record.fileRead(word, 1, 7, file), 7u);
    EXPECT_STREQ(word, "second\n");
    // Reading exactly the last 7 bytes does not raise the end-of-file state; only the next read,
    // which finds nothing, does. A loop over fileEof has to allow for that.
    EXPECT_EQ(record.fileEof(file), 0);
    EXPECT_EQ(record.fileRead(word, 1, 1, file), 0u);
    EXPECT_NE(record.fileEof(file), 0);
    EXPECT_EQ(record.fileClose(file), 0);
    EXPECT_EQ(record.fileOpen("no_such_ai_file.tmp", "rb"), nullptr);
    // A name that climbs out of the game folder stays inside it: the file beside the folder is not
    // reached, the one inside is.
    const std::string outside = "../" + std::filesystem::current_path().filename().string() + "/" + name;
    made = std::fopen(name, "wb");
    ASSERT_NE(made, nullptr);
    std::fclose(made);
    // With its ".." dropped, the name asks for a folder of the game folder's own name inside that
    // folder. There is none, so the open fails although the plain path would lead back to the
    // file.
    void* climbed = record.fileOpen(outside.c_str(), "rb");
    EXPECT_EQ(climbed, nullptr) << outside;
    // EXPECT does not end the test, so a handle opened against the expectation still has to be
    // closed before the file is removed.
    if (climbed) record.fileClose(climbed);
    // Both ".." are dropped and the bare file name is left, which is the file just made.
    file = record.fileOpen((std::string("../../") + name).c_str(), "rb");
    EXPECT_NE(file, nullptr) << "\"..\" stops at the game folder";
    if (file) record.fileClose(file);
    std::remove(name);
}

TEST(AiMemory, ThePointersOfTheMasterGoBackToItAndAForeignOneToTheGlobalFree) {
    if (!g_MemoryLib.IsInitialised()) {
        ASSERT_TRUE(g_MemoryLib.Init());
    }
    g_AiManager.Init();
    CAllocator* master = g_AiManager.Memory();
    ASSERT_NE(master, nullptr);
    void* own = AiAlloc(100);
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(master->Owns(own));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(own) % 16, 0u);
    const uint64_t used = master->GetBytes(0);
    AiFree(own);
    EXPECT_LE(master->GetBytes(0), used);
    // This block comes from the general allocator. AiFree tells the two apart by ownership, so a
    // caller need not remember where a pointer came from.
    void* foreign = MemAlloc(64);
    ASSERT_NE(foreign, nullptr);
    EXPECT_FALSE(master->Owns(foreign));
    AiFree(foreign);  // a bad free or a leak would show under the sanitizers
    AiFree(nullptr);
    g_AiManager.Term();
}

// Whatever the game's factories make, and the world itself, comes through the game's interface: from
// "AiAllocator" while the manager has it, from the heap without it (a manager of a test's own); either
// way every block goes back where it came from.
TEST(AiMemory, TheGamesFactoriesMakeTheirObjectsInAiAllocatorOrOnTheHeapWithoutIt) {
    if (!g_MemoryLib.IsInitialised()) {
        ASSERT_TRUE(g_MemoryLib.Init());
    }
    // The interface is one setting for the whole process. The old one is kept and put back at the
    // end, so later tests do not allocate through the game's entries because of this one.
    const Kaim::SystemInterface before = Kaim::GetSystemInterface();
    Kaim::InstallSystemInterface(GameAiSystemInterface());
    // The round with the master has to end in Term, or the second round would still find an
    // allocator and the check on Memory would fail.
    for (const bool withMaster : {true, false}) {
        SCOPED_TRACE(withMaster ? "with \"AiAllocator\"" : "without a master");
        if (withMaster) g_AiManager.Init();
        CAllocator* master = g_AiManager.Memory();
        ASSERT_EQ(master != nullptr, withMaster);
        int made = 0;
        for (int32_t i = 0; i < kGameAiClassCount; ++i) {
            const CAiClassRow& row = GameAiClassRows()[i];
            if (!row.factory) continue;
            SCOPED_TRACE(row.name);
            // Counts are taken afresh for every row, so a leak is reported under the name of the
            // class that caused it and does not carry over to the next.
            const Kaim::CMemoryCounts start = Kaim::MemoryCounts();
            Kaim::CFactoryArgs args;
            args.capacity = 4;
            args.name = "Made";
            void* object = row.factory(args);
            ASSERT_NE(object, nullptr);
            ++made;
            const Kaim::CMemoryCounts held = Kaim::MemoryCounts();
            // Only one of the two counters may move: with the master the blocks go through the
            // interface and the heap count stays, without it the other way round. A factory that
            // bypasses the interface fails in the first round.
            if (withMaster) {
                EXPECT_GT(held.interfaceBlocks, start.interfaceBlocks);
                EXPECT_EQ(held.heapBlocks, start.heapBlocks);
            } else {
                EXPECT_GT(held.heapBlocks, start.heapBlocks);
                EXPECT_EQ(held.interfaceBlocks, start.interfaceBlocks);
            }
            // The factory returns a void pointer, which cannot be deleted as it stands, so the
            // row's kind selects the base class to delete through. A new kind with a factory needs
            // a case here.
            switch (row.kind) {
                case Kaim::EClassKind::kWorldService:
                    delete static_cast<Kaim::CWorldService*>(object);
                    break;
                case Kaim::EClassKind::kTeam:
                    delete static_cast<Kaim::CTeam*>(object);
                    break;
                case Kaim::EClassKind::kAction:
                    delete static_cast<Kaim::CAction*>(object);
                    break;
                case Kaim::EClassKind::kActionAttribute:
                    delete static_cast<Kaim::CActionAttribute*>(object);
                    break;
                case Kaim::EClassKind::kEntity:
                    delete static_cast<Kaim::CEntity*>(object);
                    break;
                case Kaim::EClassKind::kEntityAttribute:
                    delete static_cast<Kaim::CEntityAttribute*>(object);
                    break;
                case Kaim::EClassKind::kEntityInfo:
                    delete static_cast<Kaim::CEntityInfo*>(object);
                    break;
                case Kaim::EClassKind::kHierarchicalTraversal:
                    delete static_cast<Kaim::CHierarchicalGraphTraversal*>(object);
                    break;
                case Kaim::EClassKind::kBrain:
                    delete static_cast<Kaim::CBrain*>(object);
                    break;
                case Kaim::EClassKind::kAgent:
                    delete static_cast<Kaim::CAgent*>(object);
                    break;
                case Kaim::EClassKind::kBrainService:
                    delete static_cast<Kaim::CBrainService*>(object);
                    break;
                case Kaim::EClassKind::kConstraint:
                    delete static_cast<Kaim::CConstraint*>(object);
                    break;
                case Kaim::EClassKind::kRefineGoal:
                case Kaim::EClassKind::kDetectGoalReached:
                case Kaim::EClassKind::kDetectGoalChanged:
                case Kaim::EClassKind::kDetectAccident:
                case Kaim::EClassKind::kSelectPathNodeCandidate:
                case Kaim::EClassKind::kDetectPathNodeReached:
                case Kaim::EClassKind::kCanGo:
                case Kaim::EClassKind::kSteering:
                case Kaim::EClassKind::kGoto:
                case Kaim::EClassKind::kComputeTargetPoint:
                case Kaim::EClassKind::kFindNodesFromPositions:
                    delete static_cast<Kaim::CHpfModifier*>(object);
                    break;
                default:
                    ADD_FAILURE() << "a factory of a kind the test does not know";
                    break;
            }
            const Kaim::CMemoryCounts end = Kaim::MemoryCounts();
            EXPECT_EQ(end.interfaceBlocks, start.interfaceBlocks);
            EXPECT_EQ(end.interfaceBytes, start.interfaceBytes);
            EXPECT_EQ(end.heapBlocks, start.heapBlocks);
            EXPECT_EQ(end.heapBytes, start.heapBytes);
        }
        // In the order of the message: 1 + 1 + 7 + 7 + 3 + 6 + 1 + 6 + 7 + 2 + 2 + 6 + 13 + 9 =
        // 71. The total changes with every factory added or taken away, and it also catches a loop
        // that skipped rows.
        EXPECT_EQ(made, 71)
            << "the team service, the team, seven entities, seven entity attributes, three entity infos, six "
               "brains, "
               "the path-finder service, six agents, seven actions, two action attributes, two traversals, "
               "six path constraints, thirteen NPC and nine Fissure path-finder modules";
        auto* world = new Kaim::CWorld();
        if (withMaster) {
            EXPECT_TRUE(master->Owns(world)) << "the world lies in \"AiAllocator\"";
        }
        // Read while the world exists; the count after the delete must be strictly lower. Term
        // follows only then, because the world lies in the allocator that Term gives up.
        const uint64_t inUse = withMaster ? master->GetBytes(2) : 0;
        delete world;
        if (withMaster) {
            EXPECT_LT(master->GetBytes(2), inUse) << "and goes back to it";
            g_AiManager.Term();
        }
    }
    Kaim::InstallSystemInterface(before);
}

}  // namespace ai_services
}  // namespace
