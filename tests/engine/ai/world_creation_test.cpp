// The world made from a definition tree: its values, its global services made by class in order and
// given their leaves, the definitions it later makes entities and teams from, the step's order, and the
// faults that leave no world.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/ai/ai_log.h"
#include "engine/ai/class_registry.h"
#include "engine/ai/services.h"
#include "engine/ai/world.h"
#include "engine/ai/world_definition.h"
#include "engine/platform/oxlib.h"

namespace {
namespace world_creation {

using Kaim::CWorldDefinition;
using Kaim::EClassKind;

// The shared record of what the world asks of its parts: the recording services, walkers, brains
// and some factories below append to it. The tests compare it whole and in order, so they clear it
// just before the action whose calls they check.
std::vector<std::string> g_calls;

// A log that keeps its lines.
struct Lines : oxLogSink {
    std::vector<std::string> lines;
    uint32_t Output(int, const char*, const char*, int, const char* text) override {
        lines.emplace_back(text);
        return 0;
    }
};

// A service that writes down each call under its own name, which the world must have set before
// Initialize for "Second init" to come out right. Two inputs make it fail on purpose: the name
// "Failing" in Initialize and the tag "Refused" in ReadParameter. The fault cases depend on both.
struct Recorder : Kaim::CWorldService {
    bool Initialize(Kaim::CWorld&) override {
        g_calls.push_back(std::string(name.c_str()) + " init");
        return name != "Failing";
    }
    bool ReadParameter(const CWorldDefinition& leaf) override {
        g_calls.push_back(std::string(name.c_str()) + " " + leaf.Tag() + "=" + leaf.Text());
        return leaf.Tag() != "Refused";
    }
    void Update(float) override { g_calls.push_back(std::string(name.c_str()) + " update"); }
};
void* NewRecorder(const Kaim::CFactoryArgs&) {
    // The factory hands its object over as void*, so it is first cast to the base of its class
    // kind. The receiver can only cast back to that same base; a plain Recorder* turned into void*
    // would be wrong if the base did not lie at the object's start.
    return static_cast<Kaim::CWorldService*>(new Recorder());
}

struct Thinker : Kaim::CBrain {
    bool Think(float) override {
        // The name is read through the brain's pointer to its entity, so the two must be linked
        // before the first step.
        g_calls.push_back(std::string(entity->Name()) + " think");
        return true;
    }
};
void* NewThinker(const Kaim::CFactoryArgs& args) {
    auto* brain = new Thinker();
    // For a brain the owner in the arguments is the entity it is made for, passed untyped. The
    // name is read here already, so an entity must have its name before its brain is made.
    g_calls.push_back(std::string("brain of ") + static_cast<Kaim::CEntity*>(args.owner)->Name());
    return static_cast<Kaim::CBrain*>(brain);
}
struct Walker : Kaim::CEntity {
    void Update(float) override { g_calls.push_back(std::string(Name()) + " update"); }
};
void* NewWalker(const Kaim::CFactoryArgs&) {
    return static_cast<Kaim::CEntity*>(new Walker());
}
void* NewTeam(const Kaim::CFactoryArgs&) {
    return static_cast<Kaim::CTeam*>(new Kaim::CTeam());
}

// Holds the metaclasses, the log and a valid definition tree for one test. The registries and the
// log channel are global and keep pointers into this object, which is why SetUp and TearDown both
// reset them.
struct WorldCreation : ::testing::Test {
    Kaim::CMetaClass recorder{EClassKind::kWorldService, "CRecorder", &NewRecorder, nullptr};
    Kaim::CMetaClass walker{EClassKind::kEntity, "CWalker", &NewWalker, nullptr};
    // Registered like the others but with no factory: a class that can be found by name and yet
    // cannot be made.
    Kaim::CMetaClass abstractEntity{EClassKind::kEntity, "CAbstract", nullptr, nullptr};
    Kaim::CMetaClass thinker{EClassKind::kBrain, "CThinker", &NewThinker, nullptr};
    Kaim::CMetaClass team{EClassKind::kTeam, "CMyTeam", &NewTeam, nullptr};
    oxLogChannel channel{"ai test", 1, 0, 0};
    Lines log;
    CWorldDefinition root;

    void SetUp() override {
        g_calls.clear();
        ASSERT_TRUE(Kaim::InitClassRegistries());
        // Register answers with a negative number on failure, so a refused class stops the test
        // here instead of showing up later as an unknown class.
        for (Kaim::CMetaClass* c : {&recorder, &walker, &abstractEntity, &thinker, &team})
            ASSERT_GE(Kaim::ClassRegistry(c->kind).Register(c), 0);
        channel.SetSink(&log);
        log.lines.clear();
        Kaim::SetLogChannel(&channel);
        BuildTree(root);
    }
    // Builds a valid level. It is static and takes the tree as an argument so that a test can make
    // further trees and spoil them without touching the fixture's own root.
    static void BuildTree(CWorldDefinition& root) {
        root.SetTag("Level");
        root.AddChildWithText("OneMeter", "1.0");
        root.AddChildWithText("MaxEntity", "2");
        root.AddChildWithText("MaxTeam", "1");
        root.AddChildWithText("Tpf", "8");
        CWorldDefinition& global = root.AddChild("GlobalServices");
        // The order Second, Gap, First differs on purpose from the order of the definitions
        // further down (First, Second, Gap). A world that followed the definitions instead of this
        // list would fail the order checks.
        global.AddChildWithText("Service", "Second");
        global.AddChildWithText("Service", "Gap");
        global.AddChildWithText("Service", "First");
        CWorldDefinition& time = root.AddChild("TimeMgt");
        CWorldDefinition& task = time.AddChild("Aperiodic");
        // A complete task with its three leaves. The fault case "a task without MaxCall" repeats
        // this form with one leaf left out.
        task.SetName("TaskSteering");
        task.AddChildWithText("Priority", "1.0");
        task.AddChildWithText("Tpf", "0.5");
        task.AddChildWithText("MaxCall", "100");
        CWorldDefinition& entities = root.AddChild("Entities");
        CWorldDefinition& e = entities.AddChild("Entity");
        e.SetName("WalkerEntity");
        e.AddChildWithText("Class", "CWalker");
        // Refers by name to a brain that is added further down the tree, so the reference cannot
        // depend on the order of the groups.
        e.AddChildWithText("Brain", "WalkerBrain");
        e.AddChildWithText("Profile", "ActiveProfile");
        CWorldDefinition& a = entities.AddChild("Entity");
        a.SetName("AbstractEntity");
        a.AddChildWithText("Class", "CAbstract");
        CWorldDefinition& brains = root.AddChild("Brains");
        CWorldDefinition& b = brains.AddChild("Brain");
        b.SetName("WalkerBrain");
        b.AddChildWithText("Class", "CThinker");
        b.AddChildWithText("PathDataFamily", "EPDFHUMAN");
        CWorldDefinition& services = root.AddChild("Services");
        for (const char* name : {"First", "Second"}) {
            CWorldDefinition& s = services.AddChild("Service");
            s.SetName(name);
            s.AddChildWithText("Class", "CRecorder");
            s.AddChildWithText("Value", name);
            // A leaf with empty text is still handed to the service: the calls expected later
            // contain "Second _=".
            s.AddChildWithText("_", "");
        }
        CWorldDefinition& gap = services.AddChild("Service");
        gap.SetName("Gap");
        // The fixture registers no class of this name, yet the tests expect the world to hold a
        // service of it. It is not a Recorder, so it leaves no lines in g_calls.
        gap.AddChildWithText("Class", "CGapManager");
        CWorldDefinition& teams = root.AddChild("Teams");
        CWorldDefinition& t = teams.AddChild("Team");
        t.SetName("MyTeam");
        t.AddChildWithText("Class", "CMyTeam");
    }
    void TearDown() override {
        // The channel and its sink are members of this fixture, so the global pointer is taken
        // back before they are destroyed.
        Kaim::SetLogChannel(nullptr);
        // The test's metaclasses go with it: the registries must not keep them.
        Kaim::InitClassRegistries();
    }
};

// Creates the world from the valid tree and checks the values read, the services made, the lookups
// and the definition counts.
TEST_F(WorldCreation, GlobalServicesAreMadeByClassInTheirOrderThenInitialisedAndGivenTheirLeaves) {
    Kaim::CWorld world;
    ASSERT_TRUE(world.Create(root));
    EXPECT_EQ(world.OneMeter(), 1.0f);
    EXPECT_EQ(world.MaxEntity(), 2);
    EXPECT_EQ(world.MaxTeam(), 1);
    EXPECT_EQ(world.Tpf(), 8);
    ASSERT_EQ(world.ServiceCount(), 3);
    EXPECT_EQ(world.Service(0)->name, "Second");
    EXPECT_EQ(world.Service(1)->name, "Gap");
    EXPECT_EQ(world.Service(2)->name, "First");
    // One service is initialised and given its leaves before the next one is initialised. The
    // Class leaf picks the class and does not reach ReadParameter, and Gap adds nothing because it
    // does not record.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"Second init", "Second Value=Second", "Second _=",
                                                 "First init", "First Value=First", "First _="}));
    // Found by class, the first of its class.
    EXPECT_EQ(world.FindService(&recorder), world.Service(0));
    EXPECT_EQ(world.FindService("CGapManager"), world.Service(1));
    EXPECT_EQ(world.FindService("CPointMapper"), nullptr);
    // The count is of definitions, not of things that can be made: AbstractEntity is included
    // although its class has no factory.
    EXPECT_EQ(world.EntityDefinitionCount(), 2);
    EXPECT_EQ(world.BrainDefinitionCount(), 1);
    EXPECT_EQ(world.ServiceDefinitionCount(), 3);
    EXPECT_NE(world.FindTeamDefinition("MyTeam"), nullptr);
    // Definition names are compared with regard to case, unlike the tags of the tree.
    EXPECT_EQ(world.FindTeamDefinition("myteam"), nullptr);
    EXPECT_EQ(world.TimeManager().TaskCount(), 1);
    EXPECT_FALSE(world.Create(root)) << "a world is made once";
}

// Runs Create on trees that differ from the valid one by a single fault, then on the smallest
// permitted MaxEntity and on the unspoilt tree.
TEST_F(WorldCreation, AFaultInTheDefinitionLeavesNoWorld) {
    struct Case {
        const char* what;
        // The lambdas below capture nothing, so they convert to this plain function pointer. They
        // cast away const because the lookups return const pointers; the tree itself is not const,
        // so writing to it is allowed.
        void (*spoil)(CWorldDefinition& root);
    };
    const Case cases[] = {
        {"a refused parameter",
         [](CWorldDefinition& r) {
             // Child 0 of Services is First, which is the last of the global services. The refusal
             // therefore comes when Second and Gap have been dealt with, and Create must still
             // fail as a whole.
             const_cast<CWorldDefinition*>(r.FindChild("Services")->Child(0))
                 ->AddChildWithText("Refused", "1");
         }},
        {"an unknown global service",
         [](CWorldDefinition& r) {
             // The list names a service that has no definition under Services.
             const_cast<CWorldDefinition*>(r.FindChild("GlobalServices"))
                 ->AddChildWithText("Service", "Nowhere");
         }},
        {"a service that does not initialise",
         [](CWorldDefinition& r) {
             // The service is fully defined, has a registered class and is listed as global, so
             // the false from its Initialize is what must stop the creation.
             CWorldDefinition& s =
                 const_cast<CWorldDefinition*>(r.FindChild("Services"))->AddChild("Service");
             s.SetName("Failing");
             s.AddChildWithText("Class", "CRecorder");
             const_cast<CWorldDefinition*>(r.FindChild("GlobalServices"))
                 ->AddChildWithText("Service", "Failing");
         }},
        {"MaxEntity 0",
         [](CWorldDefinition& r) { const_cast<CWorldDefinition*>(r.FindChild("MaxEntity"))->SetText("0"); }},
        {"MaxEntity not a number",
         [](CWorldDefinition& r) {
             // The text starts with a valid number. A parser that stopped at the first odd
             // character would read 12 and accept it, so the whole text has to be numeric.
             const_cast<CWorldDefinition*>(r.FindChild("MaxEntity"))->SetText("12x");
         }},
        {"MaxEntity too large",
         [](CWorldDefinition& r) {
             // The number fits a 32-bit integer, so it has to be refused by an upper limit and not
             // by overflow.
             const_cast<CWorldDefinition*>(r.FindChild("MaxEntity"))->SetText("99999999");
         }},
        {"a task without MaxCall",
         [](CWorldDefinition& r) {
             // Adds a second task beside the valid TaskSteering, with Priority and Tpf present, so
             // the missing MaxCall is the one difference.
             CWorldDefinition& task =
                 const_cast<CWorldDefinition*>(r.FindChild("TimeMgt"))->AddChild("Aperiodic");
             task.SetName("Broken");
             task.AddChildWithText("Priority", "1.0");
             task.AddChildWithText("Tpf", "1.0");
         }},
    };
    for (const Case& c : cases) {
        // Tree and world are new for each case, so no fault carries over into the next one.
        CWorldDefinition spoilt;
        BuildTree(spoilt);
        c.spoil(spoilt);
        Kaim::CWorld world;
        EXPECT_FALSE(world.Create(spoilt)) << c.what;
    }
    // The bounds themselves are values a definition may give.
    CWorldDefinition least;
    BuildTree(least);
    const_cast<CWorldDefinition*>(least.FindChild("MaxEntity"))->SetText("1");
    // With 0 refused above and 1 accepted here, the lower bound is fixed from both sides.
    Kaim::CWorld smallest;
    ASSERT_TRUE(smallest.Create(least));
    EXPECT_EQ(smallest.MaxEntity(), 1);
    Kaim::CWorld world;
    // The control for the cases above: if the common tree were itself faulty, they would all pass
    // for the wrong reason.
    EXPECT_TRUE(world.Create(root)) << "the unspoilt tree makes a world";
}

// Fills the world to its two entities, checks how they are put together from their definitions,
// then runs one step and compares the order of calls.
TEST_F(WorldCreation, EntitiesComeWithTheirBrainAndTheStepRunsServicesThenEachEntityAndItsBrain) {
    Kaim::CWorld world;
    ASSERT_TRUE(world.Create(root));
    g_calls.clear();
    Kaim::CEntity* a = world.CreateEntity("WalkerEntity", "a", nullptr);
    Kaim::CEntity* b = world.CreateEntity("WalkerEntity", "b", nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(world.CreateEntity("WalkerEntity", "c", nullptr), nullptr) << "MaxEntity is 2";
    // Looks for the text inside the recorded lines, so whatever stands before or after it in a
    // line does not matter.
    auto logged = [this](const std::string& text) {
        return std::any_of(log.lines.begin(), log.lines.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(logged("AI world: full (2 entities): no entity of \"WalkerEntity\""))
        << "a full world says so";
    // The refused second creation must leave the running world alone: a and b are used again
    // below.
    EXPECT_FALSE(world.Create(root)) << "a world is made once";
    EXPECT_TRUE(logged("AI world: the world is already made"));
    // Walker does not report a class itself, so this pointer has to be given to the entity when it
    // is made from its definition.
    EXPECT_EQ(a->GetMetaClass(), &walker);
    EXPECT_EQ(a->profile, "ActiveProfile");
    ASSERT_NE(a->Brain(), nullptr);
    // The link runs both ways, and Thinker relies on this direction to name its entity.
    EXPECT_EQ(a->Brain()->entity, a);
    EXPECT_EQ(a->Brain()->pathDataFamily, "EPDFHUMAN");
    EXPECT_EQ(world.FindEntity("b"), b);
    // Making the entities recorded "brain of a" and "brain of b"; they are dropped so that the
    // next comparison sees the step alone.
    g_calls.clear();
    world.Step(0.25f);
    // Services come first, in the order of the global list, then the entities in the order they
    // were made. An entity updates before its own brain thinks, and its brain thinks before the
    // next entity updates.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"Second update", "First update", "a update", "a think",
                                                 "b update", "b think"}));
    EXPECT_DOUBLE_EQ(world.Time(), 0.25);
    world.DestroyEntity(a);
    EXPECT_EQ(world.Entities(), Kaim::TVector<Kaim::CEntity*>{b});
}

TEST_F(WorldCreation, AClassWithoutFactoryMakesNothingAndIsLoggedOnce) {
    Kaim::CWorld world;
    ASSERT_TRUE(world.Create(root));
    // The flag that keeps the message from repeating sits on the metaclass, which is new for each
    // test, so it starts out false.
    EXPECT_FALSE(abstractEntity.reportedNoFactory);
    EXPECT_EQ(world.CreateEntity("AbstractEntity", "x", nullptr), nullptr);
    EXPECT_TRUE(abstractEntity.reportedNoFactory);
    // Asks again under another name, which shows that the message is limited per class and not per
    // entity.
    EXPECT_EQ(world.CreateEntity("AbstractEntity", "y", nullptr), nullptr);
    int told = 0;
    for (const std::string& line : log.lines)
        told += line.find("AI class CAbstract has no factory") != std::string::npos;
    EXPECT_EQ(told, 1);
    EXPECT_EQ(world.CreateEntity("NoSuchDefinition", "z", nullptr), nullptr);
    // The three failed requests must not leave half-made entities in the list.
    EXPECT_TRUE(world.Entities().empty());
    told = 0;
    for (const std::string& line : log.lines)
        told += line.find("AI world: no entity definition \"NoSuchDefinition\"") != std::string::npos;
    EXPECT_EQ(told, 1) << "an unknown definition is named";
}

TEST_F(WorldCreation, ATeamTakesMembersOfItsWorldUpToItsCapacity) {
    Kaim::CWorld world;
    ASSERT_TRUE(world.Create(root));
    // The last argument is the capacity. With 1, a single member fills the team.
    Kaim::CTeam* t = world.CreateTeam("MyTeam", "reds", 1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetMetaClass(), &team);
    EXPECT_STREQ(t->Name(), "reds");
    EXPECT_EQ(world.CreateTeam("MyTeam", "blues", 1), nullptr) << "MaxTeam is 1";
    EXPECT_EQ(world.FindTeam("reds"), t);
    EXPECT_EQ(world.FindTeam("blues"), nullptr);
    // A team definition the game gives is its own object, found by name, never read as a tree element.
    int gameTeam = 0;
    // The address of an int stands in for the game's object. It is compared as a pointer, so the
    // world must hand it back without reading what it points at.
    world.AddTeamDefinition("GameTeam", &gameTeam);
    EXPECT_EQ(world.FindTeamDefinition("GameTeam"), &gameTeam);
    EXPECT_EQ(world.CreateTeam("GameTeam", "greens", 1), nullptr);
    Kaim::CEntity* a = world.CreateEntity("WalkerEntity", "a", nullptr);
    Kaim::CEntity* b = world.CreateEntity("WalkerEntity", "b", nullptr);
    Walker outsider;
    // Tried while the team is still empty, so the refusal cannot come from the capacity.
    EXPECT_FALSE(t->AddMember(&outsider)) << "not in the world";
    EXPECT_TRUE(t->AddMember(a));
    EXPECT_FALSE(t->AddMember(b)) << "full";
    world.DestroyEntity(a);
    EXPECT_TRUE(t->Members().empty()) << "a destroyed entity leaves its team";
    // The destroyed member gave back its place, so b, refused a moment ago, now fits.
    EXPECT_TRUE(t->AddMember(b));
}

// A brain's parts: the action of its entity's action class, its path-finding service and its agents,
// each made by the class its own definition names and given that definition's leaves.
const Kaim::CMetaClass* g_actionClass = nullptr;
const Kaim::CMetaClass* g_brainWasGiven = nullptr;
struct Act : Kaim::CAction {
    // The metaclass is a local of the test, so it is reached through the global, which the test
    // sets before it makes a world and clears at its end.
    const Kaim::CMetaClass* GetMetaClass() const override { return g_actionClass; }
};
void* NewAct(const Kaim::CFactoryArgs&) {
    return static_cast<Kaim::CAction*>(new Act());
}
void* NewDecider(const Kaim::CFactoryArgs& args) {
    // In a brain's factory arguments this field holds the action class of the entity, not the
    // brain's own class. It is kept for the test to compare.
    g_brainWasGiven = static_cast<const Kaim::CMetaClass*>(args.metaClass);
    return static_cast<Kaim::CBrain*>(new Thinker());
}
struct Finder : Kaim::CBrainService {
    std::vector<std::string> taken;
    bool ReadParameter(const CWorldDefinition& leaf) override {
        // Keeps tag and text of what it is given in order of arrival. A group has no text of its
        // own and shows up as "tag=".
        taken.push_back(leaf.Tag() + "=" + leaf.Text());
        return true;
    }
};
void* NewFinder(const Kaim::CFactoryArgs& args) {
    g_calls.push_back(std::string("finder ") + args.name);
    return static_cast<Kaim::CBrainService*>(new Finder());
}
struct Mover : Kaim::CAgent {
    std::string name, traversal;
    bool ReadParameter(const CWorldDefinition& leaf) override {
        // Takes its own leaf and leaves the others to the base, whose answer decides whether they
        // are accepted.
        if (leaf.Tag() != "TraversalConfig") return Kaim::CAgent::ReadParameter(leaf);
        traversal = leaf.Text();
        return true;
    }
};
void* NewMover(const Kaim::CFactoryArgs& args) {
    auto* agent = new Mover();
    // Copied into a string of its own, so the agent does not depend on how long the argument's
    // text lives.
    agent->name = args.name;
    return static_cast<Kaim::CAgent*>(agent);
}

TEST_F(WorldCreation, ABrainComesWithItsEntitysActionItsServiceAndItsAgentsInOrder) {
    // Declared ahead of the worlds in this test and so destroyed after them, because the objects
    // in those worlds point at these metaclasses.
    Kaim::CMetaClass act{EClassKind::kAction, "CAct", &NewAct, nullptr};
    Kaim::CMetaClass decider{EClassKind::kBrain, "CDecider", &NewDecider, nullptr};
    Kaim::CMetaClass finder{EClassKind::kBrainService, "CFinder", &NewFinder, nullptr};
    Kaim::CMetaClass mover{EClassKind::kAgent, "CMover", &NewMover, nullptr};
    for (Kaim::CMetaClass* c : {&act, &decider, &finder, &mover})
        ASSERT_GE(Kaim::ClassRegistry(c->kind).Register(c), 0);
    g_actionClass = &act;
    g_brainWasGiven = nullptr;
    auto list = [this](const char* tag) { return const_cast<CWorldDefinition*>(root.FindChild(tag)); };
    CWorldDefinition& e = list("Entities")->AddChild("Entity");
    e.SetName("SeeingEntity");
    e.AddChildWithText("Class", "CWalker");
    e.AddChildWithText("ActionClass", "CAct");
    e.AddChildWithText("Brain", "SeeingBrain");
    CWorldDefinition& b = list("Brains")->AddChild("Brain");
    b.SetName("SeeingBrain");
    b.AddChildWithText("Class", "CDecider");
    b.AddChildWithText("Service", "Finder");
    // The agents are listed as Follow, Nobody, Goto but defined below as Goto, Follow, so the
    // result shows that the brain's list sets the order. Nobody has no definition.
    b.AddChildWithText("Agent", "Follow");
    b.AddChildWithText("Agent", "Nobody");
    b.AddChildWithText("Agent", "Goto");
    CWorldDefinition& f = list("Services")->AddChild("Service");
    f.SetName("Finder");
    f.AddChildWithText("Class", "CFinder");
    f.AddChildWithText("Database", "EPDFHUMAN");
    // A group with a child. The service is given the group itself, not the leaf "default" inside
    // it.
    f.AddChild("Modifiers_IGoto").AddChildWithText("default", "Goto_Trivial");
    CWorldDefinition& agents = root.AddChild("Agents");
    for (const char* name : {"Goto", "Follow"}) {
        CWorldDefinition& a = agents.AddChild("Agent");
        a.SetName(name);
        a.AddChildWithText("Class", "CMover");
        if (std::string(name) == "Follow") a.AddChildWithText("TraversalConfig", "GenericTraversal");
    }
    Kaim::CWorld world;
    ASSERT_TRUE(world.Create(root));
    EXPECT_EQ(world.AgentDefinitionCount(), 2);
    g_calls.clear();
    Kaim::CEntity* entity = world.CreateEntity("SeeingEntity", "seer", nullptr);
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(entity->actionClass, &act);
    Kaim::CBrain* brain = entity->Brain();
    ASSERT_NE(brain, nullptr);
    EXPECT_EQ(brain->GetMetaClass(), &decider);
    EXPECT_EQ(g_brainWasGiven, &act) << "the brain's factory is told the entity's action class";
    ASSERT_NE(brain->action, nullptr);
    EXPECT_EQ(brain->action->GetMetaClass(), &act);
    ASSERT_NE(brain->service, nullptr);
    EXPECT_EQ(brain->service->GetMetaClass(), &finder);
    EXPECT_EQ(brain->service->brain, brain);
    // Walker and the decider's factory record nothing while being made, so the service's factory
    // leaves the single line.
    EXPECT_EQ(g_calls, std::vector<std::string>{"finder Finder"});
    // Its definition's leaves but the class, groups as they stand.
    EXPECT_EQ(static_cast<Finder*>(brain->service.get())->taken,
              (std::vector<std::string>{"Database=EPDFHUMAN", "Modifiers_IGoto="}));
    // The agents in the brain's order; an agent without definition is said and skipped.
    ASSERT_EQ(brain->agents.size(), 2u);
    // The cast relies on both agents being of class CMover, the class their definitions name.
    const auto* follow = static_cast<const Mover*>(brain->agents[0].get());
    const auto* go = static_cast<const Mover*>(brain->agents[1].get());
    EXPECT_EQ(follow->name, "Follow");
    EXPECT_EQ(follow->traversal, "GenericTraversal");
    EXPECT_EQ(go->name, "Goto");
    EXPECT_EQ(go->GetMetaClass(), &mover);
    EXPECT_EQ(go->brain, brain);
    int told = 0;
    for (const std::string& line : log.lines)
        told += line.find("the brain SeeingBrain names the unknown agent \"Nobody\"") != std::string::npos;
    EXPECT_EQ(told, 1);
    // An action class that no registry knows leaves the entity without action, said so.
    CWorldDefinition& odd = list("Entities")->AddChild("Entity");
    odd.SetName("OddEntity");
    odd.AddChildWithText("Class", "CWalker");
    // A class name that was not registered. The entity itself must still be made.
    odd.AddChildWithText("ActionClass", "CNoAction");
    world.DestroyEntity(entity);
    // A world is made once, so the definition just added is read by a new one.
    Kaim::CWorld other;
    ASSERT_TRUE(other.Create(root));
    Kaim::CEntity* plain = other.CreateEntity("OddEntity", "odd", nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->actionClass, nullptr);
    // The definition has no Brain leaf, which is allowed and gives an entity without a brain.
    EXPECT_EQ(plain->Brain(), nullptr);
    told = 0;
    for (const std::string& line : log.lines)
        told += line.find("names the unknown action class \"CNoAction\"") != std::string::npos;
    EXPECT_EQ(told, 1);
    // The metaclass it points to ends with this test.
    g_actionClass = nullptr;
}

// Uses an entity without a world. The front is (sin yaw, 0, cos yaw): 90 degrees gives x = 1 and
// 180 gives z = -1.
TEST(AiEntity, AnglesAreDegreesAndTheFrontFollowsTheYaw) {
    Kaim::CEntity entity;
    // The second angle is 10, yet x must stay 1 within 1e-6. A front tilted by it would have x
    // near 0.985.
    entity.SetAngles(90.0f, 10.0f);
    EXPECT_NEAR(entity.Front().x, 1.0f, 1e-6f);
    EXPECT_NEAR(entity.Front().z, 0.0f, 1e-6f);
    entity.SetAngles(180.0f, 0.0f);
    EXPECT_NEAR(entity.Front().z, -1.0f, 1e-6f);
    EXPECT_EQ(entity.Front().y, 0.0f);
    CWorldDefinition leaf;
    // The entity accepts these tags even with no text, and refuses the unknown one below.
    for (const char* taken : {"_", "Profile", "Class", "ActionClass", "Brain"}) {
        leaf.SetTag(taken);
        EXPECT_TRUE(entity.ReadParameter(leaf)) << taken;
    }
    leaf.SetTag("ForceRaycast");
    EXPECT_FALSE(entity.ReadParameter(leaf));
    // The entity takes ownership of the attribute and returns a pointer to it, which stays usable
    // for the checks that follow.
    auto* speed =
        static_cast<Kaim::CEntityMaxSpeed*>(entity.AddAttribute(std::make_unique<Kaim::CEntityMaxSpeed>()));
    EXPECT_EQ(entity.Find<Kaim::CEntityMaxSpeed>(), speed);
    EXPECT_EQ(speed->value, 5.0f);
    EXPECT_EQ(entity.Find<Kaim::CEntityCanFly>(), nullptr);
}

}  // namespace world_creation
}  // namespace
