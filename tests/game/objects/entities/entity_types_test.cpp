/*
 * Checks how entity lists order their members by manager and priority, run init and term passes in
 * resumable steps, and cut group chains that close on themselves, and how entities are built from
 * a class id. The stub entities write each call into a step log through a file-level pointer that
 * the fixture sets and clears, so a test fills the lists, runs a pass and compares the returned
 * index and the log. The creation test works on the global class registry instead and puts its
 * former content back at the end.
 */
#include "game/objects/entities/entity_types.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/platform/memory/arena.h"
#include "engine/platform/memory/memallocator.h"
#include "engine/platform/oxsys.h"
#include "game/objects/entities/entity.h"
#include "game/objects/hashes.h"
#include "tests/game/objects/objects_fixture.h"
#include "tools/content/data/xmb_tree.h"

namespace {

// Points at the fixture's log between its constructor and destructor and is null otherwise, so a
// StepEntity may be bound or unbound only while a fixture exists.
std::vector<std::string>* g_steps = nullptr;

// Writes "init <name>" and "term <name>" as the passes reach it.
struct StepEntity : CEntity {
    void Bind() override { g_steps->push_back(std::string("init ") + name); }
    void Unbind() override { g_steps->push_back(std::string("term ") + name); }
};

class EntityTypesTest : public zorva::test::ObjectModelTest {
  protected:
    EntityTypesTest() {
        g_steps = &steps;
        classes17.manager = &manager17;
        classes18.manager = &manager18;
    }
    ~EntityTypesTest() override {
        lists.Clear();
        g_steps = nullptr;
    }

    // The sort key is set before the entity joins, so the list can place it by that key. A failed
    // ASSERT here ends this helper but not the test that called it.
    void Add(StepEntity& entity, const char* name, CEntityClassDesc& desc, float priority) {
        entity.name = name;
        entity.classDesc = &desc;
        entity.SetListSortKey(priority);
        ASSERT_TRUE(lists.Add(entity));
    }
    // Manager 17: c (0.2), a (0.9), b (0.5); manager 18: d, e.
    void AddFive() {
        // Sorted, the five stand as a, b, c, d, e at indices 0 to 4: manager 17 comes before 18,
        // and within a manager the higher priority comes first.
        Add(entities[0], "c", classes17, 0.2f);
        Add(entities[1], "a", classes17, 0.9f);
        Add(entities[2], "b", classes17, 0.5f);
        Add(entities[3], "d", classes18, 0.5f);
        Add(entities[4], "e", classes18, 0.1f);
    }

    std::vector<std::string> steps;
    CManager manager17{17, "test 17"};
    CManager manager18{18, "test 18"};
    CEntityClassDesc classes17{.code = MakeClassCode("ESVN")};
    CEntityClassDesc classes18{.code = MakeClassCode("EEGT")};
    StepEntity entities[5];
    CEntityBankLists lists;
};

TEST_F(EntityTypesTest, ZeroBudgetInitialisesOneEntityPerCallInManagerAndPriorityOrder) {
    AddFive();
    std::vector<int32_t> returned;
    // Each returned index is the next start. Start 4 initialises e and returns 5; only the further
    // call at 5 finds nothing and returns -1, hence six results for five entities.
    for (int32_t next = 0; next >= 0;)
        returned.push_back(next = lists.InitPass(next, 0, TimerReadTicks()));
    EXPECT_EQ(returned, (std::vector<int32_t>{1, 2, 3, 4, 5, -1}));
    EXPECT_EQ(steps, (std::vector<std::string>{"init a", "init b", "init c", "init d", "init e"}));
}

TEST_F(EntityTypesTest, TermPassRunsTheListsBackwardsLowestPriorityFirst) {
    AddFive();
    // The largest budget lets a single call run through the whole list, so -1 comes back at once.
    EXPECT_EQ(lists.TermPass(0, ~0ull, TimerReadTicks()), -1);
    EXPECT_EQ(steps, (std::vector<std::string>{"term e", "term d", "term c", "term b", "term a"}));
}

TEST_F(EntityTypesTest, PassesResumeAtTheirStartIndex) {
    AddFive();
    // InitPass counts from the front, so start 3 is d and the next index is 4. TermPass counts
    // from the back, so start 1 skips e and begins at d.
    EXPECT_EQ(lists.InitPass(3, 0, TimerReadTicks()), 4);
    EXPECT_EQ(lists.TermPass(1, ~0ull, TimerReadTicks()), -1);
    EXPECT_EQ(lists.InitPass(5, 0, TimerReadTicks()), -1);  // nothing left to call
    EXPECT_EQ(steps, (std::vector<std::string>{"init d", "term d", "term c", "term b", "term a"}));
}

TEST_F(EntityTypesTest, EqualPrioritiesPutTheNewestFirst) {
    Add(entities[0], "old", classes17, 0.5f);
    Add(entities[1], "new", classes17, 0.5f);
    lists.InitPass(0, ~0ull, TimerReadTicks());
    EXPECT_EQ(steps, (std::vector<std::string>{"init new", "init old"}));
}

// Chains of groups that close on themselves, of one, two and ten entities, one more entity that leads into
// the two, and a chain that ends: each closed chain is named once, its links cut, and every walk up the
// groups ends; the links outside the closed chains stay.
TEST_F(EntityTypesTest, GroupChainsThatCloseOnThemselvesAreCutAndNamed) {
    StepEntity chain[14];
    std::vector<std::string> names;
    for (int i = 0; i < 14; ++i)
        names.push_back("g" + std::to_string(i));
    // A second loop, because adding to names can move its short strings: a pointer handed out
    // before the vector is full could dangle. The falling priorities, 0.9 down to 0.25, keep the
    // list in index order.
    for (int i = 0; i < 14; ++i)
        Add(chain[i], names[static_cast<size_t>(i)].c_str(), classes17, 0.9f - 0.05f * static_cast<float>(i));
    chain[0].parentGroup = &chain[0];  // its own group
    chain[1].parentGroup = &chain[2];  // two that hold one another
    chain[2].parentGroup = &chain[1];
    // Entity 3 leads to 4 and so on up to 12, which leads back to 3.
    for (int i = 3; i < 13; ++i)  // ten in a ring
        chain[i].parentGroup = &chain[i == 12 ? 3 : i + 1];
    chain[13].parentGroup = &chain[1];       // leads into the two
    entities[0].parentGroup = &entities[1];  // a chain that ends
    Add(entities[0], "leaf", classes17, 0.05f);
    Add(entities[1], "top", classes17, 0.01f);

    // g13 leads into a ring without being part of it, so it is not named and its link survives
    // below.
    EXPECT_EQ(lists.BreakGroupCycles(),
              (std::vector<std::string>{"g0", "g1, g2", "g3, g4, g5, g6, g7, g8, g9, g10, g11, g12"}));
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(chain[i].parentGroup, nullptr) << names[static_cast<size_t>(i)];
    EXPECT_EQ(chain[13].parentGroup, &chain[1]);
    EXPECT_EQ(entities[0].parentGroup, &entities[1]);
    for (StepEntity& entity : chain) {
        // Even with the grouped flag set and the parent link cut to null, an entity must still
        // count as valid.
        entity.stateFlags |= kEntityGrouped;
        EXPECT_TRUE(entity.IsValidInChapter()) << entity.name;
    }
    EXPECT_TRUE(lists.BreakGroupCycles().empty());
}

std::vector<uint8_t> EntityItem(bool withClass, uint32_t classId) {
    XmbTree root = XmbTree::Object("Item", "EntityItem");
    root.Add(XmbTree::UInt64("__Hc", 0x99));
    if (withClass) {
        XmbTree code;
        code.name = "ClassId";
        code.type = kXmbUInt32;
        code.bits = classId;
        root.Add(code);
    }
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(WriteXmbImage(root, false, &image, &error)) << error;
    return image;
}

TEST_F(EntityTypesTest, BanksCreateEntitiesByClassIdInTheirArena) {
    // The only one of the two classes with a size and a factory; "_ABS" has just its code, which
    // is why creating it yields null.
    CEntityClassDesc door{.code = MakeClassCode("DOOR"),
                          .manager = &manager17,
                          .size = sizeof(StepEntity),
                          .factory = ConstructIn<CEntity, StepEntity>,
                          .destroy = DestroyIn<CEntity>};
    CEntityClassDesc abstract{.code = MakeClassCode("_ABS")};
    // The descriptions registered below are locals, so the global registry must not keep them past
    // this test; the copy is assigned back at the end.
    CClassRegistry<CEntityClassDesc> saved = g_EntityClasses;
    g_EntityClasses.Register(door);
    g_EntityClasses.Register(abstract);
    BuildEntityClassRegistry();

    CArena arena(g_MemoryLib.DefaultAllocator(), 4096);
    struct Case {
        bool withClass;
        uint32_t classId;
        bool created;
    };
    const Case cases[] = {
        {true, MakeClassCode("DOOR"), true},
        {false, 0, false},                     // no "ClassId"
        {true, MakeClassCode("_ABS"), false},  // a class that cannot be built
        {true, MakeClassCode("NONE"), false},  // an unknown class
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image = EntityItem(c.withClass, c.classId);
        CEntity* e = CreateEntityByClassId(arena, oxXMBNode::InitFromBuffer(image.data(), image.size()));
        EXPECT_EQ(e != nullptr, c.created) << std::hex << c.classId;
        if (!e) continue;
        EXPECT_EQ(e->classDesc, &door);
        // Nothing set a manager on the entity itself: it is reached through the class description,
        // and so is the id 17.
        EXPECT_EQ(e->Manager(), &manager17);
        EXPECT_EQ(EntityManagerId(*e), 17u);
        // The entity goes before the arena that holds its memory is released.
        DestroyEntityByClassId(e);
    }
    arena.Release();
    g_EntityClasses.Free();
    g_EntityClasses = saved;
}

}  // namespace
