// The middleware's memory: what the world makes comes from the installed system interface and goes back
// to it with the world; without an interface that gives blocks, the heap serves and is given back; a
// block returns to whoever gave it; a pointer that is no block of the middleware's is refused.
#include "engine/ai/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/ai/ai_log.h"
#include "engine/ai/class_registry.h"
#include "engine/ai/system_interface.h"
#include "engine/ai/world.h"
#include "engine/ai/world_definition.h"
#include "engine/platform/oxlib.h"

namespace {
namespace ai_memory {

using Kaim::CWorldDefinition;
using Kaim::EClassKind;

// A system interface that counts: the blocks it gave that are not back yet, by address and size. N tells
// two such interfaces apart.
template <int N>
struct Counting {
    // A function-local static gives each N its own map, created on first use. The allocate and
    // free entries are plain function pointers without a context argument, so all state here has
    // to be static.
    static std::map<const char*, size_t>& Live() {
        static std::map<const char*, size_t> live;
        return live;
    }
    static inline int allocations = 0;
    static inline int frees = 0;
    static inline int foreignFrees = 0;  // frees of a block it did not give
    static inline bool refuse = false;   // the allocate entry answers null

    static void* Allocate(size_t size) {
        // Counted before the refusal, so a request answered with null still shows up in
        // allocations but not in Live().
        ++allocations;
        if (refuse) return nullptr;
        // aligned_alloc wants a size that is a multiple of the alignment, so 20 becomes (20 + 15)
        // & ~15 = 32. The map keeps the 20 asked for, so Holds() does not accept an address in the
        // padding.
        void* block = std::aligned_alloc(16, (size + 15) & ~size_t{15});
        if (block) Live()[static_cast<const char*>(block)] = size;
        return block;
    }
    static void Free(void* block) {
        ++frees;
        // erase answers 0 when the address is not on record, which covers a block from elsewhere
        // as well as one already returned.
        if (Live().erase(static_cast<const char*>(block)) == 0) ++foreignFrees;
        std::free(block);
    }
    // True when the object lies in a block the interface gave and still holds.
    static bool Holds(const void* object) {
        // upper_bound finds the first block that starts after the address, so only the one before
        // it can contain it. With blocks at 100 (size 20) and 200, address 110 steps back to 100
        // and is inside, while 120 is one past the end and is not.
        const auto* at = static_cast<const char*>(object);
        auto it = Live().upper_bound(at);
        if (it == Live().begin()) return false;
        --it;
        return at >= it->first && at < it->first + it->second;
    }
    // Forgets the blocks without freeing them. Call it only when none are out: a block returned
    // afterwards would be counted as foreign.
    static void Clear() {
        Live().clear();
        allocations = frees = foreignFrees = 0;
        refuse = false;
    }
    // Fills in just the two memory entries; the others keep the defaults of SystemInterface.
    static Kaim::SystemInterface Record() {
        Kaim::SystemInterface record;
        record.allocate = &Allocate;
        record.free = &Free;
        return record;
    }
};
using CountingA = Counting<0>;
using CountingB = Counting<1>;

// Keeps the text of each log message in order, so a test can demand silence or look for one
// particular message.
struct Lines : oxLogSink {
    std::vector<std::string> lines;
    uint32_t Output(int, const char*, const char*, int, const char* text) override {
        lines.emplace_back(text);
        return 0;
    }
};

// An entity with a brain that has a service and an agent, an action with two attributes, and a team.
struct Service : Kaim::CWorldService {};
struct Agent : Kaim::CAgent {};
struct Finder : Kaim::CBrainService {};
// Adds its two attributes on construction, which is where the attribute count of 2 checked below
// comes from.
struct Act : Kaim::CAction {
    const Kaim::CMetaClass* GetMetaClass() const override { return nullptr; }
    Act() {
        Add<Kaim::CActionSpeed>();
        Add<Kaim::CActionRotate>();
    }
};
// The factories return void*, which can only be turned back into the exact pointer type it was
// made from. Each one therefore casts to the base class of its kind first, not to the derived
// class. With nothrow, a failed allocation comes back as null instead of an exception.
void* NewService(const Kaim::CFactoryArgs&) {
    return static_cast<Kaim::CWorldService*>(new (std::nothrow) Service());
}
void* NewEntity(const Kaim::CFactoryArgs&) {
    return static_cast<Kaim::CEntity*>(new (std::nothrow) Kaim::CEntity());
}
void* NewBrain(const Kaim::CFactoryArgs&) {
    return static_cast<Kaim::CBrain*>(new (std::nothrow) Kaim::CBrain());
}
void* NewFinder(const Kaim::CFactoryArgs&) {
    return static_cast<Kaim::CBrainService*>(new (std::nothrow) Finder());
}
void* NewAgent(const Kaim::CFactoryArgs&) {
    return static_cast<Kaim::CAgent*>(new (std::nothrow) Agent());
}
void* NewAct(const Kaim::CFactoryArgs&) {
    return static_cast<Kaim::CAction*>(new (std::nothrow) Act());
}
void* NewTeam(const Kaim::CFactoryArgs&) {
    return static_cast<Kaim::CTeam*>(new (std::nothrow) Kaim::CTeam());
}

// The class records are members because the registries keep pointers to them. They live until the
// fixture is destroyed, which is after TearDown has emptied the registries again.
struct AiMemory : ::testing::Test {
    Kaim::CMetaClass service{EClassKind::kWorldService, "CMemService", &NewService, nullptr};
    Kaim::CMetaClass entity{EClassKind::kEntity, "CMemEntity", &NewEntity, nullptr};
    Kaim::CMetaClass brain{EClassKind::kBrain, "CMemBrain", &NewBrain, nullptr};
    Kaim::CMetaClass finder{EClassKind::kBrainService, "CMemFinder", &NewFinder, nullptr};
    Kaim::CMetaClass agent{EClassKind::kAgent, "CMemAgent", &NewAgent, nullptr};
    Kaim::CMetaClass act{EClassKind::kAction, "CMemAct", &NewAct, nullptr};
    Kaim::CMetaClass team{EClassKind::kTeam, "CMemTeam", &NewTeam, nullptr};
    Kaim::SystemInterface before;
    oxLogChannel channel{"ai memory test", 1, 0, 0};
    Lines log;
    CWorldDefinition root;

    void SetUp() override {
        before = Kaim::GetSystemInterface();
        CountingA::Clear();
        CountingB::Clear();
        // Must come before the registrations, since initialising drops whatever was entered
        // earlier.
        ASSERT_TRUE(Kaim::InitClassRegistries());
        for (Kaim::CMetaClass* c : {&service, &entity, &brain, &finder, &agent, &act, &team})
            ASSERT_GE(Kaim::ClassRegistry(c->kind).Register(c), 0);
        channel.SetSink(&log);
        Kaim::SetLogChannel(&channel);
        // The definition is linked by names: "GlobalServices" asks for "Mem", the entry of that
        // name under "Services" gives the class "CMemService", and that is the name the record
        // above was registered under. A name changed in one place has to change in the others.
        root.SetTag("Level");
        root.AddChildWithText("OneMeter", "1.0");
        root.AddChildWithText("MaxEntity", "4");
        root.AddChildWithText("MaxTeam", "2");
        root.AddChildWithText("Tpf", "8");
        root.AddChild("GlobalServices").AddChildWithText("Service", "Mem");
        CWorldDefinition& task = root.AddChild("TimeMgt").AddChild("Aperiodic");
        task.SetName("TaskSteering");
        task.AddChildWithText("Priority", "1.0");
        task.AddChildWithText("Tpf", "0.5");
        task.AddChildWithText("MaxCall", "100");
        // The entity leads to the rest: its "Brain" text names the entry under "Brains", which in
        // turn names a service and an agent. The action is given directly by class name and has no
        // entry of its own.
        CWorldDefinition& e = root.AddChild("Entities").AddChild("Entity");
        e.SetName("MemEntity");
        e.AddChildWithText("Class", "CMemEntity");
        e.AddChildWithText("ActionClass", "CMemAct");
        e.AddChildWithText("Brain", "MemBrain");
        CWorldDefinition& b = root.AddChild("Brains").AddChild("Brain");
        b.SetName("MemBrain");
        b.AddChildWithText("Class", "CMemBrain");
        b.AddChildWithText("Service", "MemFinder");
        b.AddChildWithText("Agent", "MemAgent");
        CWorldDefinition& services = root.AddChild("Services");
        for (const auto& [name, cls] :
             {std::pair{"Mem", "CMemService"}, std::pair{"MemFinder", "CMemFinder"}}) {
            CWorldDefinition& s = services.AddChild("Service");
            s.SetName(name);
            s.AddChildWithText("Class", cls);
        }
        CWorldDefinition& a = root.AddChild("Agents").AddChild("Agent");
        a.SetName("MemAgent");
        a.AddChildWithText("Class", "CMemAgent");
        CWorldDefinition& t = root.AddChild("Teams").AddChild("Team");
        t.SetName("MemTeam");
        t.AddChildWithText("Class", "CMemTeam");
    }
    void TearDown() override {
        // Undoes the process-wide settings before the fixture's members die: the log channel would
        // otherwise point at a destroyed object, and the registries at destroyed class records.
        Kaim::InstallSystemInterface(before);
        Kaim::SetLogChannel(nullptr);
        Kaim::InitClassRegistries();
    }

    // A made world with one entity (brain, service, agent, action) in one team.
    std::unique_ptr<Kaim::CWorld> MakeWorld() {
        // Uses EXPECT throughout because gtest's ASSERT macros return without a value and so need
        // a void function. A failure does not stop here; callers check the world's contents
        // themselves before using them.
        auto world = std::make_unique<Kaim::CWorld>();
        EXPECT_TRUE(world->Create(root));
        Kaim::CEntity* made =
            world->CreateEntity("MemEntity", "an entity with a long name of its own", nullptr);
        EXPECT_NE(made, nullptr);
        Kaim::CTeam* crew = world->CreateTeam("MemTeam", "Crew", 4);
        EXPECT_NE(crew, nullptr);
        if (made && crew) {
            EXPECT_TRUE(crew->AddMember(made));
        }
        return world;
    }
};

TEST_F(AiMemory, TheWorldsObjectsAndListsComeFromTheInstalledInterfaceAndAllGoBackWithTheWorld) {
    Kaim::InstallSystemInterface(CountingA::Record());
    // Taken as a baseline so that blocks already held elsewhere in the process do not matter; the
    // checks below compare differences.
    const Kaim::CMemoryCounts start = Kaim::MemoryCounts();
    std::unique_ptr<Kaim::CWorld> world = MakeWorld();
    // These are ASSERTs because the table below dereferences each link of the chain from entity to
    // brain to action.
    ASSERT_EQ(world->Entities().size(), 1u);
    const Kaim::CEntity* made = world->Entities()[0];
    ASSERT_NE(made->Brain(), nullptr);
    ASSERT_NE(made->Brain()->service, nullptr);
    ASSERT_EQ(made->Brain()->agents.size(), 1u);
    ASSERT_NE(made->Brain()->action, nullptr);
    ASSERT_EQ(made->Brain()->action->AttributeCount(), 2);
    ASSERT_EQ(world->Teams().size(), 1u);
    // The addresses need not be block starts: Holds() accepts a pointer anywhere inside a block,
    // which also suits base-class pointers and any header in front of the object.
    const std::pair<const char*, const void*> objects[] = {
        {"world", world.get()},
        {"global service", world->Service(0)},
        {"entity", made},
        {"brain", made->Brain()},
        {"brain service", made->Brain()->service.get()},
        {"agent", made->Brain()->agents[0].get()},
        {"action", made->Brain()->action.get()},
        {"action attribute", made->Brain()->action->Attribute(0)},
        {"team", world->Teams()[0]},
        {"entity list", world->Entities().data()},
        {"team list", world->Teams().data()},
        {"team members", world->Teams()[0]->Members().data()},
        {"agent list", made->Brain()->agents.data()},
        {"entity's name", made->entityName.data()},  // longer than a string holds in itself
    };
    for (const auto& [what, object] : objects)
        EXPECT_TRUE(CountingA::Holds(object)) << what;
    const Kaim::CMemoryCounts held = Kaim::MemoryCounts();
    EXPECT_EQ(held.heapBlocks, start.heapBlocks) << "nothing of the world on the heap";
    // The middleware's own count must agree with what the interface has on record, so a block
    // missed by either side shows up.
    EXPECT_EQ(held.interfaceBlocks - start.interfaceBlocks, CountingA::Live().size());
    EXPECT_GE(CountingA::Live().size(), std::size(objects));

    // Everything the table points at dies here, so the checks that follow use only the counters.
    world.reset();
    EXPECT_TRUE(CountingA::Live().empty()) << CountingA::Live().size() << " blocks not given back";
    EXPECT_EQ(CountingA::frees, CountingA::allocations);
    EXPECT_EQ(CountingA::foreignFrees, 0);
    const Kaim::CMemoryCounts end = Kaim::MemoryCounts();
    EXPECT_EQ(end.interfaceBlocks, start.interfaceBlocks);
    EXPECT_EQ(end.interfaceBytes, start.interfaceBytes);
    EXPECT_EQ(end.heapBlocks, start.heapBlocks);
    // The streamed front() is evaluated only when the expectation fails, and then there is at
    // least one line to show.
    EXPECT_TRUE(log.lines.empty()) << log.lines.front();
}

TEST_F(AiMemory, WithoutAnInterfaceThatGivesBlocksTheHeapServesAndIsGivenBackAlone) {
    struct Case {
        const char* what;
        bool allocate;
        bool free;
        bool refuse;
    };
    // In the last case the allocate entry would work, but its blocks could never be returned, so
    // the middleware has to leave it alone and use the heap.
    const Case cases[] = {
        {"no interface installed", false, false, false},
        {"an allocate entry that answers null (no memory behind it)", true, true, true},
        {"an allocate entry without a free entry", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CountingA::Clear();
        Kaim::SystemInterface record;
        if (c.allocate) record.allocate = &CountingA::Allocate;
        if (c.free) record.free = &CountingA::Free;
        // Set after Clear(), which resets it to false.
        CountingA::refuse = c.refuse;
        Kaim::InstallSystemInterface(record);
        const Kaim::CMemoryCounts start = Kaim::MemoryCounts();
        std::unique_ptr<Kaim::CWorld> world = MakeWorld();
        ASSERT_EQ(world->Entities().size(), 1u);
        ASSERT_NE(world->Entities()[0]->Brain(), nullptr);
        const Kaim::CMemoryCounts held = Kaim::MemoryCounts();
        EXPECT_GT(held.heapBlocks, start.heapBlocks);
        EXPECT_GT(held.heapBytes, start.heapBytes);
        EXPECT_EQ(held.interfaceBlocks, start.interfaceBlocks);
        // In the refusing case the entry may well be called, but it records nothing. In the case
        // without a free entry, any use of it would leave a block here.
        EXPECT_TRUE(CountingA::Live().empty()) << "the interface keeps none of the world's blocks";
        world.reset();
        EXPECT_EQ(CountingA::frees, 0) << "no heap block goes to the interface's free";
        const Kaim::CMemoryCounts end = Kaim::MemoryCounts();
        EXPECT_EQ(end.heapBlocks, start.heapBlocks);
        EXPECT_EQ(end.heapBytes, start.heapBytes);
    }
}

// Three blocks are made under three different settings, and each is deleted while another
// interface is installed. This only works if a block's origin is remembered with the block rather
// than taken from the current setting.
TEST_F(AiMemory, ABlockGoesBackToWhoeverGaveItWhateverIsInstalledWhenItIsFreed) {
    Kaim::InstallSystemInterface(CountingA::Record());
    auto* fromA = new Kaim::CEntity();
    ASSERT_TRUE(CountingA::Holds(fromA));
    Kaim::InstallSystemInterface(Kaim::SystemInterface{});
    auto* fromHeap = new Kaim::CTeam();
    Kaim::InstallSystemInterface(CountingB::Record());
    auto* fromB = new Kaim::CEntity();
    ASSERT_TRUE(CountingB::Holds(fromB));

    // CountingB is installed at this point, so a free that followed the current interface would
    // raise B's count instead of A's.
    delete fromA;
    EXPECT_EQ(CountingA::frees, 1);
    EXPECT_EQ(CountingB::frees, 0);
    delete fromHeap;
    EXPECT_EQ(CountingA::frees + CountingB::frees, 1) << "the heap's block goes to the heap";
    // The reverse direction: A is installed while B's block is freed, so A's count must stay at 1.
    Kaim::InstallSystemInterface(CountingA::Record());
    delete fromB;
    EXPECT_EQ(CountingB::frees, 1);
    EXPECT_EQ(CountingA::frees, 1);
    EXPECT_TRUE(CountingA::Live().empty());
    EXPECT_TRUE(CountingB::Live().empty());
    EXPECT_EQ(CountingA::foreignFrees + CountingB::foreignFrees, 0);
}

TEST_F(AiMemory, APointerThatIsNoBlockOfTheMiddlewaresIsRefusedAndATooLargeRequestAnswersNull) {
    Kaim::InstallSystemInterface(CountingA::Record());
    const Kaim::CMemoryCounts start = Kaim::MemoryCounts();
    alignas(16) unsigned char foreign[64] = {};
    // The pointer is 16-aligned like a real block and has 16 zero bytes of the array in front of
    // it, so neither its alignment nor a read just before it gives it away; the contents must.
    Kaim::Free(foreign + 16);
    Kaim::Free(nullptr);
    EXPECT_EQ(CountingA::frees, 0);
    // One line for two calls: the foreign pointer is reported, while freeing null is silently
    // accepted.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("is no block of the middleware's: not freed"), std::string::npos)
        << log.lines[0];

    EXPECT_EQ(Kaim::Allocate(SIZE_MAX), nullptr);
    // Adding a header of, say, 16 bytes to SIZE_MAX - 8 would wrap round to 7, and a tiny block
    // would pass for a huge one. The allocation count of 0 below shows that the request is turned
    // down before the interface is asked.
    EXPECT_EQ(Kaim::Allocate(SIZE_MAX - 8), nullptr) << "the header does not wrap the size round";
    EXPECT_EQ(CountingA::allocations, 0);
    // A request for zero bytes still yields a real, aligned block, which has to be freed like any
    // other.
    void* none = Kaim::Allocate(0);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(none) % 16, 0u);
    Kaim::Free(none);
    const Kaim::CMemoryCounts end = Kaim::MemoryCounts();
    EXPECT_EQ(end.interfaceBlocks, start.interfaceBlocks);
    EXPECT_EQ(end.heapBlocks, start.heapBlocks);
    EXPECT_TRUE(CountingA::Live().empty());
}

}  // namespace ai_memory
}  // namespace
