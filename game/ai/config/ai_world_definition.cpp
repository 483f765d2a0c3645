/*
 * Builds in memory the tree of settings the AI world is set up from: time budgets, entities,
 * brains, agents, services and the team. BuildAiWorldDefinition fills the caller's root by running
 * one Add function per section, and the small helpers Named, AddLeaves and Module write the
 * elements. Sections refer to each other by name only: an entity names its brain and profile, a
 * brain its path-finder service, agents and path-data family, a service its database. No link is
 * checked here, so a name has to be changed everywhere it is spelled.
 */
#include "game/ai/config/ai_world_definition.h"

#include <initializer_list>
#include <utility>

#include "engine/ai/world_definition.h"

namespace {

using Kaim::CWorldDefinition;
using Leaves = std::initializer_list<std::pair<const char*, const char*>>;

// Returns a reference into the parent's tree, so callers can keep adding below it. The code in
// this file finishes with one child before it adds the next sibling to the same parent, and so
// does not depend on earlier siblings staying where they were.
CWorldDefinition& Named(CWorldDefinition& parent, const char* tag, const char* name) {
    CWorldDefinition& child = parent.AddChild(tag);
    child.SetName(name);
    return child;
}

// Adds one child per pair, in list order, and merges nothing: a repeated tag gives several
// children. The brains' "Agent", the world's "Service" and the profiles' "ComputeWith" rely on
// that. The list is only a view of its pairs, which have to live until the call returns; a braced
// list written in the call does.
void AddLeaves(CWorldDefinition& parent, Leaves leaves) {
    for (const auto& [tag, text] : leaves)
        parent.AddChildWithText(tag, text);
}

// A module element: its name, its class first, then its parameters.
CWorldDefinition& Module(CWorldDefinition& group, const char* tag, const char* name, const char* className,
                         Leaves parameters = {}) {
    CWorldDefinition& module = Named(group, tag, name);
    module.AddChildWithText("Class", className);
    AddLeaves(module, parameters);
    // Handed back so that a caller can add more below the module, as the gap-avoidance parameters
    // and the traversals' "HandleStrategy" are.
    return module;
}

// Writes one "Aperiodic" element per row of the table, a single "Periodic" one, and a list of
// estimates whose tags are themselves the keys.
void AddTimeManagement(CWorldDefinition& root) {
    // Numbers stay text, as in the other tables of this file, because they go straight into
    // leaves. Nothing here parses or range-checks them, so a mistyped number still compiles.
    struct Task {
        const char* name;
        const char* tpf;
        const char* maxCall;
    };
    // Some of these names are repeated elsewhere and have to match letter for letter: the brains
    // look up "TaskBrainPerception", and the two traversals of the graph manager name
    // "TaskGenericTraversal" and "TaskCrowdTraversal" as their "AperiodicTask".
    static const Task kTasks[] = {
        {"CHierarchicalPathFinder::AStar", "1.0", "100"},
        {"CHierarchicalPathFinder::FollowPath", "10000.0", "100"},
        {"CHierarchicalGraphManager::SearchNodeCanGo", "0.5", "10000"},
        {"CHierarchicalGraphManager::SearchNodeCanSee", "0.5", "10000"},
        {"CHierarchicalGraphManager::MainUpdate", "0.5", "16"},
        {"TaskGenericTraversal", "4.0", "10000"},
        {"TaskCrowdTraversal", "2.0", "10000"},
        {"TaskRefineGoal", "1.0", "100"},
        {"TaskCTPSmooth", "0.5", "100"},
        {"TaskSteering", "0.5", "100"},
        {"TaskBrainPerception", "0.5", "100"},
        {"TaskBrainFireCheck", "0.2", "100"},
        {"CEntityInfoManager::Update", "4.0", "1"},
    };
    CWorldDefinition& time = root.AddChild("TimeMgt");
    // Priority is the same 1.0 for all the rows; they differ in the other two values.
    // "TaskBrainPerception", for example, gets Priority 1.0, Tpf 0.5 and MaxCall 100.
    for (const Task& task : kTasks)
        AddLeaves(Named(time, "Aperiodic", task.name),
                  {{"Priority", "1.0"}, {"Tpf", task.tpf}, {"MaxCall", task.maxCall}});
    // This one has a "Period" instead of the priority, Tpf and call limit of the tasks above.
    Named(time, "Periodic", "TaskRefineGoalRefresh").AddChildWithText("Period", "3000");
    // The first three tags are the classes that the entity info manager's table gives its sight,
    // hearing and smell infos; renaming such a class means changing it in both places.
    AddLeaves(time.AddChild("Estimations"), {{"CZorvaAiSightEntityInfo", "0.06"},
                                             {"CZorvaAiHearEntityInfo", "0.04"},
                                             {"CZorvaAiSmellEntityInfo", "0.06"},
                                             {"TraceLine", "1.0"},
                                             {"CollectNode", "1.0"},
                                             {"Mesh_Intersect2d", "1.0"},
                                             {"UpdateCollisionDiagram", "1.0"}});
}

// Each entity gets its class, then an action class and a brain if it has them, then its profile.
// The brain has to be a name from AddBrains and the profile one from AddEntityInfoManager.
void AddEntities(CWorldDefinition& root) {
    struct Entity {
        const char* name;
        const char* className;
        const char* action;  // null: none, nor a brain
        const char* brain;
        const char* profile;
    };
    // Row order matters, because one row is picked out by its index below. The four humanz rows
    // share class and action and differ only by brain and profile: NPCHumanEntityLow, for example,
    // takes the low brain and ActiveProfileLow.
    static const Entity kEntities[] = {
        {"DoorPathObject", "CAiDoorPathObject", nullptr, nullptr, "PassiveProfile"},
        {"ScenaricPathObject", "CAiScenaricPathObject", nullptr, nullptr, "PassiveProfile"},
        {"PlayAnimPathObject", "CAiPlayAnimPathObject", nullptr, nullptr, "PassiveProfile"},
        {"PassiveDynamicEntity", "CZorvaAiStimEntity", nullptr, nullptr, "PassiveProfile"},
        {"FreeStimulu", "CZorvaAiStimEntity", nullptr, nullptr, "FreeStimuluProfile"},
        {"VoskarEntity", "CVoskarAiEntity", "CZorvaAiBaseAction", "VoskarBrain", "ActiveProfile"},
        {"NPCHumanEntity", "CNPCHumanAiEntity", "CNPCHumanAiAction", "NPCHumanHierarchicalBrain",
         "ActiveProfile"},
        {"NPCHumanEntityLow", "CNPCHumanAiEntity", "CNPCHumanAiAction", "NPCHumanHierarchicalBrainLow",
         "ActiveProfileLow"},
        {"BigHumanzEntity", "CNPCHumanAiEntity", "CNPCHumanAiAction", "BigHumanzHierarchicalBrain",
         "ActiveProfile"},
        {"HugeHumanzEntity", "CNPCHumanAiEntity", "CNPCHumanAiAction", "HugeHumanzHierarchicalBrain",
         "ActiveProfile"},
        {"FissureAIEntity", "CFissureAiEntity", "CFissureAiAction", "FissureHierarchicalBrain",
         "ActiveProfile"},
        {"RatZAIEntity", "CRatZAiEntity", "CRatZAiAction", "RatZHierarchicalBrain", "ActiveProfile"},
        {"VampireZAIEntity", "CVampireZAiEntity", "CVampireZAiAction", "VampireZHierarchicalBrain",
         "ActiveProfileLow"},
        {"SpeedVampireZAIEntity", "CVampireZAiEntity", "CVampireZAiAction", "SpeedVampireZHierarchicalBrain",
         "ActiveProfileLow"},
    };
    // Index of "SpeedVampireZAIEntity", counting from 0: five rows without a brain (0 to 4), then
    // Voskar at 5 and so on up to VampireZAIEntity at 12. A row inserted before it moves the
    // forced raycast to another entity unless this number moves too.
    constexpr int kFastVampireZ = 13;
    CWorldDefinition& entities = root.AddChild("Entities");
    // Iterates by reference on purpose: the address of e is compared with that of a table element
    // further down, and a copy would never be equal to it.
    for (const Entity& e : kEntities) {
        CWorldDefinition& entity = Named(entities, "Entity", e.name);
        entity.AddChildWithText("Class", e.className);
        // The action alone decides whether both leaves are written, so a row that has an action
        // needs a brain too; a null brain would be passed on as text.
        if (e.action) {
            entity.AddChildWithText("ActionClass", e.action);
            entity.AddChildWithText("Brain", e.brain);
        }
        entity.AddChildWithText("Profile", e.profile);
        // The fast VampireZ always casts its rays.
        if (&e == &kEntities[kFastVampireZ]) entity.AddChildWithText("ForceRaycast", "true");
    }
}

// Joins each brain to its path finder, its four agents and its path-data family, all by name.
void AddBrains(CWorldDefinition& root) {
    struct Brain {
        const char* name;
        const char* className;
        const char* service;  // null: the brain has only its class
        const char* orientAgent;
        const char* family;
    };
    // In each row with a service, the family is the "Database" of that service in AddPathfinders.
    // The two VampireZ brains, for instance, use different services that both plan on
    // EPDFVAMPYRES. Changing one side alone would leave the brain listening to a family its path
    // finder does not plan on.
    static const Brain kBrains[] = {
        {"NPCHumanHierarchicalBrain", "CNPCHumanAiBrain", "HierarchicalPathfinder", "AgentOrient",
         "EPDFHUMAN"},
        {"NPCHumanHierarchicalBrainLow", "CNPCHumanAiBrain", "HierarchicalPathfinderLow", "AgentOrient",
         "EPDFHUMAN"},
        {"BigHumanzHierarchicalBrain", "CNPCHumanAiBrain", "BigHumanzHierarchicalPathfinder", "AgentOrient",
         "EPDFBIGHUMANZ"},
        {"HugeHumanzHierarchicalBrain", "CNPCHumanAiBrain", "HugeHumanzHierarchicalPathfinder", "AgentOrient",
         "EPDFHUGEHUMANZ"},
        {"VoskarBrain", "CZorvaAiBaseBrain", nullptr, nullptr, nullptr},
        {"FissureHierarchicalBrain", "CFissureAiBrain", "FissureHierarchicalPathfinder", "AgentOrientFissure",
         "EPDFFISSURE"},
        {"VampireZHierarchicalBrain", "CVampireZAiBrain", "VampireZHierarchicalPathfinder", "AgentOrient",
         "EPDFVAMPYRES"},
        {"RatZHierarchicalBrain", "CRatZAiBrain", "RatZHierarchicalPathfinder", "AgentOrient", "EPDFRATZ"},
        {"SpeedVampireZHierarchicalBrain", "CVampireZAiBrain", "SpeedVampireZHierarchicalPathfinder",
         "AgentOrient", "EPDFVAMPYRES"},
    };
    CWorldDefinition& brains = root.AddChild("Brains");
    for (const Brain& b : kBrains) {
        CWorldDefinition& brain = Named(brains, "Brain", b.name);
        brain.AddChildWithText("Class", b.className);
        // VoskarBrain stops here with only its class, CZorvaAiBaseBrain: that class perceives but
        // does not move, so it needs no path finder, agents or family.
        if (!b.service) continue;
        // "Agent" appears four times, one leaf per agent. Only the orient agent varies between the
        // rows: the Fissure takes AgentOrientFissure, the others AgentOrient.
        AddLeaves(brain, {{"Service", b.service},
                          {"Agent", "HierarchicalAgentGoto"},
                          {"Agent", "HierarchicalAgentFollow"},
                          {"Agent", b.orientAgent},
                          {"Agent", "AgentTraversal"},
                          {"PathDataFamily", b.family}});
    }
}

// Defines once the agents that the brains share by name; a brain's "Agent" leaf has to match one
// of these names.
void AddAgents(CWorldDefinition& root) {
    CWorldDefinition& agents = root.AddChild("Agents");
    Module(agents, "Agent", "HierarchicalAgentGoto", "CHierarchicalGotoAgent");
    Module(agents, "Agent", "HierarchicalAgentFollow", "CHierarchicalFollowAgent");
    Module(agents, "Agent", "AgentOrient", "CAgentOrient");
    // "GenericTraversal" is the name of a traversal that AddHierarchicalGraphManager writes. No
    // agent here refers to the other one, "CrowdTraversal".
    Module(agents, "Agent", "AgentTraversal", "CAgentTraversal", {{"TraversalConfig", "GenericTraversal"}});
    Module(agents, "Agent", "AgentOrientFissure", "CAgentOrientFissure");
}

// What one of the seven non-Fissure path-finder services changes of the first one.
struct Pathfinder {
    const char* name;
    const char* maxEdgeLength;
    // One of the families listed in AddHierarchicalGraphManager, and the same one that the brains
    // using this service give as "PathDataFamily".
    const char* database;
    const char* refineName;
    // An initializer_list does not own its pairs. Those behind the braces in kPathfinders live as
    // long as that table, so this member is good while AddPathfinders runs and must not be kept
    // beyond it.
    Leaves refineParameters;
    const char* maxCandidatePerFrame;
    const char* maxDistPathNode;
    const char* minCheckDist;
    // Has to be one of the three target-point modules that AddPathfinder writes for each service.
    const char* computeTargetDefault;
    // The gap-avoidance module's last seven parameters, in the order the service writes them; no gap
    // avoidance when null.
    const Leaves* gapParameters;
    // Has to name a move module that the service really gets: when gapParameters is null,
    // AiGoto_Trivial is the only one.
    const char* gotoDefault;
    // Changes only the order in which the two steering modules are written; the default is
    // Steering_Human either way.
    bool simpleBipedFirst;
    Leaves humanSteeringParameters;
};

// Writes the service's own settings, then one "Modifiers_" group per job of the path finder. A
// group holds one or more candidate modules and ends with a "default" leaf, whose text has to be
// the name of a module in the same group.
void AddPathfinder(CWorldDefinition& services, const Pathfinder& p) {
    CWorldDefinition& service = Named(services, "Service", p.name);
    AddLeaves(service, {{"Class", "CZorvaPathfinder"},
                        {"DataMode", "Flat"},
                        {"MaxEdgeLength", p.maxEdgeLength},
                        {"Database", p.database},
                        {"FlatDataModeSearchRadius", "500.0"},
                        {"PathObjectsGetCostCanBlock", "true"},
                        {"ConstraintsGetCostCanBlock", "true"},
                        {"CpuPrudence", "1.0"},
                        {"AvoidCpuPeaks", "true"},
                        {"SearchNodeUIDFromPositionContextSize", "2048"},
                        {"SearchNodeUIDFromPositionMaxTypeCheckedCandidates", "10"},
                        {"SolverBufferLength", "256"}});

    // The module's name and the default come from the same field, so they cannot drift apart. The
    // VampireZ services call the module AiRefineGoal_Npc and the others RefineGoal_Npc, but the
    // class is the same.
    CWorldDefinition& refine = service.AddChild("Modifiers_IRefineGoal");
    Module(refine, "IRefineGoal", p.refineName, "CAiRefineGoal_Npc", p.refineParameters);
    refine.AddChildWithText("default", p.refineName);

    // In this group and the others with a fixed module, the name is spelled twice, once for the
    // module and once for the default; change both together.
    CWorldDefinition& reached = service.AddChild("Modifiers_IDetectGoalReached");
    Module(reached, "IDetectGoalReached", "DetectGoalReached_Distance2D", "CAiDetectGoalReached_Distance2D");
    reached.AddChildWithText("default", "DetectGoalReached_Distance2D");

    CWorldDefinition& accident = service.AddChild("Modifiers_IDetectAccident");
    Module(accident, "IDetectAccident", "DetectAccident_Npc", "CAiDetectAccident_Npc");
    accident.AddChildWithText("default", "DetectAccident_Npc");

    CWorldDefinition& changed = service.AddChild("Modifiers_IDetectGoalChanged");
    Module(changed, "IDetectGoalChanged", "DetectGoalChanged_Distance3D", "CAiDetectGoalChanged_Distance3D",
           {{"MaxNewGoalDistToTestWithCanGo", "8.0"}});
    changed.AddChildWithText("default", "DetectGoalChanged_Distance3D");

    CWorldDefinition& node = service.AddChild("Modifiers_IDetectPathNodeReached");
    Module(node, "IDetectPathNodeReached", "AiDetectPathNodeReached_Distance3D",
           "CAiDetectPathNodeReached_Distance3D", {{"MaxDist", "0.2"}});
    node.AddChildWithText("default", "AiDetectPathNodeReached_Distance3D");

    // The two limits come from the table: HierarchicalPathfinder gets 4 candidates and 20.0, its
    // low variant 1 and 20.0, SpeedVampireZHierarchicalPathfinder 10 and 50.0.
    CWorldDefinition& candidate = service.AddChild("Modifiers_ISelectPathNodeCandidate");
    Module(candidate, "ISelectPathNodeCandidate", "AiSelectPathNodeCandidate_NextPathNode",
           "CAiSelectPathNodeCandidate_NextPathNode",
           {{"MaxCandidatePerFrame", p.maxCandidatePerFrame}, {"MaxDistPathNode", p.maxDistPathNode}});
    candidate.AddChildWithText("default", "AiSelectPathNodeCandidate_NextPathNode");

    // All three modules are written for each service, so switching one over takes only a new
    // default. In the present table HugeHumanz picks the trivial module, the other six the smooth
    // one, and none the queue.
    CWorldDefinition& target = service.AddChild("Modifiers_IComputeTargetPoint");
    Module(target, "IComputeTargetPoint", "AiComputeTargetPointSmooth", "CAiComputeTargetPointSmooth",
           {{"MinCheckDist", p.minCheckDist}});
    Module(target, "IComputeTargetPoint", "AiComputeTargetPoint_Queue_Npc",
           "CAiComputeTargetPoint_Queue_Npc");
    Module(target, "IComputeTargetPoint", "AiComputeTargetPoint_Trivial_Npc",
           "CAiComputeTargetPoint_Trivial_Npc");
    target.AddChildWithText("default", p.computeTargetDefault);

    CWorldDefinition& move = service.AddChild("Modifiers_IGoto");
    // A null pointer leaves the gap module out altogether, as for SpeedVampireZ. Otherwise seven
    // fixed parameters come first and the seven of the service are appended after them.
    if (p.gapParameters) {
        CWorldDefinition& gap =
            Module(move, "IGoto", "Goto_GapDynamicAvoidance_v2", "CGoto_GapDynamicAvoidance_v2",
                   {{"Courtesy", "1"},
                    {"ContinuousSpeed", "1"},
                    {"MinSpeed", "1"},
                    {"MaxAngularSpeed", "90"},
                    {"QueueingDelay", "1"},
                    {"PushingDelay", "1"},
                    {"StuckDelay", "1"}});
        AddLeaves(gap, *p.gapParameters);
    }
    Module(move, "IGoto", "AiGoto_Trivial", "CAiGoto_Trivial");
    // Having the gap module does not mean using it by default: HugeHumanz gets the module with its
    // own parameters, yet names AiGoto_Trivial here.
    move.AddChildWithText("default", p.gotoDefault);

    CWorldDefinition& steering = service.AddChild("Modifiers_ISteering");
    if (p.simpleBipedFirst) {
        Module(steering, "ISteering", "Steering_SimpleBiped", "CSteering_SimpleBiped");
        Module(steering, "ISteering", "Steering_Human", "CAiSteering_Human", p.humanSteeringParameters);
    } else {
        Module(steering, "ISteering", "Steering_Human", "CAiSteering_Human", p.humanSteeringParameters);
        Module(steering, "ISteering", "Steering_SimpleBiped", "CSteering_SimpleBiped");
    }
    steering.AddChildWithText("default", "Steering_Human");

    CWorldDefinition& canGo = service.AddChild("Modifiers_ICanGo");
    Module(canGo, "ICanGo", "CanGo_Npc", "CAiCanGo_Npc");
    canGo.AddChildWithText("default", "CanGo_Npc");

    CWorldDefinition& find = service.AddChild("Modifiers_IFindNodesFromPositions");
    Module(find, "IFindNodesFromPositions", "AiFindNodesFromPositions_NearestReachable",
           "CAiFindNodesFromPositions_NearestReachable");
    find.AddChildWithText("default", "AiFindNodesFromPositions_NearestReachable");
}

// The Fissure's path finder: its own modules, one per group, each named as its class.
void AddFissurePathfinder(CWorldDefinition& services) {
    // Unlike the other seven, this service has no group for steering or for detecting a changed
    // goal. Its own settings differ as well: edges up to 5.0, a context size of 8000 and 50
    // checked candidates, against 10.0 or 12, 2048 and 10.
    CWorldDefinition& service = Named(services, "Service", "FissureHierarchicalPathfinder");
    AddLeaves(service, {{"Class", "CZorvaPathfinder"},
                        {"DataMode", "Flat"},
                        {"MaxEdgeLength", "5.0"},
                        {"Database", "EPDFFISSURE"},
                        {"PathObjectsGetCostCanBlock", "true"},
                        {"ConstraintsGetCostCanBlock", "true"},
                        {"CpuPrudence", "1.0"},
                        {"AvoidCpuPeaks", "true"},
                        {"FlatDataModeSearchRadius", "500.0"},
                        {"SearchNodeUIDFromPositionContextSize", "8000"},
                        {"SearchNodeUIDFromPositionMaxTypeCheckedCandidates", "50"},
                        {"SolverBufferLength", "256"}});
    struct Group {
        const char* group;
        const char* tag;
        const char* className;
    };
    // The refine-goal group is written twice and the move group as "IGoTo": whatever reads the tree finds
    // the first group, without regard to case.
    static const Group kGroups[] = {
        {"Modifiers_IRefineGoal", "IRefineGoal", "CAiFissureRefineGoalModifier"},
        {"Modifiers_IDetectAccident", "IDetectAccident", "CAiFissureDetectAccidentModififer"},
        {"Modifiers_IRefineGoal", "IRefineGoal", "CAiFissureRefineGoalModifier"},
        {"Modifiers_IDetectPathNodeReached", "IDetectPathNodeReached",
         "CAiFissureDetectPathNodeReachedModifier"},
        {"Modifiers_IDetectGoalReached", "IDetectGoalReached", "CAiFissureDectectGoalReachedModifier"},
        {"Modifiers_IComputeTargetPoint", "IComputeTargetPoint", "CAiFissureComputeTargetPointModifier"},
        {"Modifiers_IGoTo", "IGoTo", "CAiFissureGotoModifier"},
        {"Modifiers_ICanGo", "ICanGo", "CAiFissureCanGoModifier"},
    };
    // className serves as the module's name, its class and the group's default, so the three agree
    // by construction. Each row makes a new group, even when the tag was used before.
    for (const Group& g : kGroups) {
        CWorldDefinition& group = service.AddChild(g.group);
        Module(group, g.tag, g.className, g.className);
        group.AddChildWithText("default", g.className);
    }
    // Its only candidate module has no default.
    Module(service.AddChild("Modifiers_ISelectPathNodeCandidate"), "ISelectPathNodeCandidate",
           "AiFissureSelectPathNodeCandidateModifier", "CAiFissureSelectPathNodeCandidateModifier",
           {{"MaxCandidatePerFrame", "1"}, {"MaxDistPathNode", "50.0"}});
    CWorldDefinition& find = service.AddChild("Modifiers_IFindNodesFromPositions");
    Module(find, "IFindNodesFromPositions", "CAiFissureFindNodesFromPositions_NearestReachable",
           "CAiFissureFindNodesFromPositions_NearestReachable");
    find.AddChildWithText("default", "CAiFissureFindNodesFromPositions_NearestReachable");
}

// Writes the seven table-driven services in table order, then the Fissure's. The gap lists are
// static and the table holds pointers to them, so two services can share one list, as RatZ and
// VampireZ share kGapOther.
void AddPathfinders(CWorldDefinition& services) {
    // The first service writes its gap-avoidance parameters in one order, the six others in another.
    static const Leaves kGapFirst = {{"MaxCollisionTestsPerFrame", "10"},
                                     {"DiagramHalfWidth", "4"},
                                     {"DiagramMaxLength", "5"},
                                     {"DiagramRefreshPeriod", "0.3"},
                                     {"CandidateSpacing", "0.8"},
                                     {"ExtraGap", "0.1"},
                                     {"EntityDistMax", "5"}};
    // Against kGapFirst this halves the collision tests per frame, 5 instead of 10, and refreshes
    // the diagram every 0.5 instead of 0.3, while the diagram itself is larger: half width 5
    // against 4, length 8 against 5.
    static const Leaves kGapLow = {{"MaxCollisionTestsPerFrame", "5"},
                                   {"DiagramHalfWidth", "5"},
                                   {"DiagramRefreshPeriod", "0.5"},
                                   {"DiagramMaxLength", "8"},
                                   {"CandidateSpacing", "1.0"},
                                   {"ExtraGap", "0.2"},
                                   {"EntityDistMax", "8"}};
    // This list, kGapHuge and kGapOther differ in CandidateSpacing alone: 1.5 here, 2.0 for
    // HugeHumanz and 1.0 for RatZ and VampireZ. Another value meant for all three has to be
    // changed in each.
    static const Leaves kGapBig = {{"MaxCollisionTestsPerFrame", "10"},
                                   {"DiagramHalfWidth", "5"},
                                   {"DiagramRefreshPeriod", "0.2"},
                                   {"DiagramMaxLength", "8"},
                                   {"CandidateSpacing", "1.5"},
                                   {"ExtraGap", "0.2"},
                                   {"EntityDistMax", "8"}};
    static const Leaves kGapHuge = {{"MaxCollisionTestsPerFrame", "10"},
                                    {"DiagramHalfWidth", "5"},
                                    {"DiagramRefreshPeriod", "0.2"},
                                    {"DiagramMaxLength", "8"},
                                    {"CandidateSpacing", "2.0"},
                                    {"ExtraGap", "0.2"},
                                    {"EntityDistMax", "8"}};
    static const Leaves kGapOther = {{"MaxCollisionTestsPerFrame", "10"},
                                     {"DiagramHalfWidth", "5"},
                                     {"DiagramRefreshPeriod", "0.2"},
                                     {"DiagramMaxLength", "8"},
                                     {"CandidateSpacing", "1.0"},
                                     {"ExtraGap", "0.2"},
                                     {"EntityDistMax", "8"}};
    // The values fill the thirteen fields of Pathfinder by position. Many neighbours are plain
    // strings, so swapping two of them, such as "20.0" and "4.0", compiles and silently exchanges
    // the settings.
    const Pathfinder kPathfinders[] = {
        {"HierarchicalPathfinder",
         "10.0",
         "EPDFHUMAN",
         "RefineGoal_Npc",
         {{"UseMinDist", "true"}},
         "4",
         "20.0",
         "4.0",
         "AiComputeTargetPointSmooth",
         &kGapFirst,
         "Goto_GapDynamicAvoidance_v2",
         false,
         {}},
        {"HierarchicalPathfinderLow",
         "10.0",
         "EPDFHUMAN",
         "RefineGoal_Npc",
         {{"UseMinDist", "true"}},
         "1",
         "20.0",
         "4.0",
         "AiComputeTargetPointSmooth",
         &kGapLow,
         "Goto_GapDynamicAvoidance_v2",
         false,
         {}},
        {"BigHumanzHierarchicalPathfinder",
         "10.0",
         "EPDFBIGHUMANZ",
         "RefineGoal_Npc",
         {{"UseMinDist", "true"}},
         "4",
         "20.0",
         "4.0",
         "AiComputeTargetPointSmooth",
         &kGapBig,
         "Goto_GapDynamicAvoidance_v2",
         false,
         {}},
        {"HugeHumanzHierarchicalPathfinder",
         "10.0",
         "EPDFHUGEHUMANZ",
         "RefineGoal_Npc",
         {{"UseMinDist", "false"}, {"ForceNoReferenceEntity", "true"}},
         "4",
         "20.0",
         "4.0",
         "AiComputeTargetPoint_Trivial_Npc",
         &kGapHuge,
         "AiGoto_Trivial",
         false,
         {}},
        {"RatZHierarchicalPathfinder",
         "10.0",
         "EPDFRATZ",
         "RefineGoal_Npc",
         {{"UseMinDist", "true"}},
         "4",
         "20.0",
         "4.0",
         "AiComputeTargetPointSmooth",
         &kGapOther,
         "Goto_GapDynamicAvoidance_v2",
         false,
         {}},
        {"VampireZHierarchicalPathfinder",
         "12",
         "EPDFVAMPYRES",
         "AiRefineGoal_Npc",
         {{"Is3D", "true"}, {"UseMinDist", "true"}},
         "1",
         "50.0",
         "10.0",
         "AiComputeTargetPointSmooth",
         &kGapOther,
         "Goto_GapDynamicAvoidance_v2",
         true,
         {{"Is3D", "true"}}},
        {"SpeedVampireZHierarchicalPathfinder",
         "12",
         "EPDFVAMPYRES",
         "AiRefineGoal_Npc",
         {{"Is3D", "true"}, {"UseMinDist", "false"}},
         "10",
         "50.0",
         "10.0",
         "AiComputeTargetPointSmooth",
         nullptr,
         "AiGoto_Trivial",
         true,
         {{"Is3D", "true"}, {"CanUseTargetVelocity", "true"}}},
    };
    for (const Pathfinder& p : kPathfinders)
        AddPathfinder(services, p);
    AddFissurePathfinder(services);
}

// Writes one database per path-data family and the two kinds of traversal. The family names here
// are the ones the brains and path finders refer to.
void AddHierarchicalGraphManager(CWorldDefinition& services) {
    CWorldDefinition& manager = Named(services, "Service", "HierarchicalGraphManager");
    AddLeaves(manager, {{"Class", "CHierarchicalGraphManager"}, {"DefaultSearchContextSize", "10000"}});
    CWorldDefinition& databases = manager.AddChild("Databases");
    // The first four families hold AI meshes and end with their splitter; the Fissure's and the
    // VampireZ' do not.
    static const char* const kFamilies[] = {"EPDFHUMAN", "EPDFBIGHUMANZ", "EPDFHUGEHUMANZ",
                                            "EPDFRATZ",  "EPDFFISSURE",   "EPDFVAMPYRES"};
    // The count 6 and the limit 4 below are tied to the list by hand. A new family needs the 6
    // raised, and one that holds AI meshes has to go among the leading ones with the 4 raised too.
    for (int i = 0; i < 6; ++i) {
        // True for indices 0 to 3, so EPDFRATZ (3) still gets "True" and the splitter leaf, while
        // EPDFFISSURE (4) gets "False" and no splitter.
        const bool meshes = i < 4;
        CWorldDefinition& database = Named(databases, "Database", kFamilies[i]);
        AddLeaves(database, {{"MaxGraphHandles", "2048"},
                             {"HandleAIMeshes", meshes ? "True" : "False"},
                             {"MaxAIMeshSize", "0"},
                             {"StreamingMode", "Manual"},
                             {"AbstractSlotsCount", "0"},
                             {"AbstractSlotSize", "0"},
                             {"ConcreteSlotsCount", "0"},
                             {"ConcreteSlotSize", "0"},
                             {"ExternalSlotMemory", "True"},
                             {"RunTimeMemory", "0"}});
        if (meshes) database.AddChildWithText("UseDiMeshSplitter", "none");
    }
    CWorldDefinition& generic =
        Module(manager, "Traversal", "GenericTraversal", "CHierarchicalGenericTraversal",
               {{"InstanceCount", "100"}, {"AperiodicTask", "TaskGenericTraversal"}, {"MaxDistance", "500"}});
    generic.AddChild("HandleStrategy").AddChildWithText("Class", "CHierarchicalFlatHandleStrategy");
    // Next to the generic traversal this one has a tenth of the instances, 10 against 100, its own
    // task and a different handle strategy; the maximum distance is the same 500.
    CWorldDefinition& crowd =
        Module(manager, "Traversal", "CrowdTraversal", "CHierarchicalCrowdTraversal",
               {{"InstanceCount", "10"}, {"AperiodicTask", "TaskCrowdTraversal"}, {"MaxDistance", "500"}});
    crowd.AddChild("HandleStrategy").AddChildWithText("Class", "CHierarchicalSimpleHandleStrategy");
}

// Defines the entity infos first, then the profiles that pick from them by name. An entity reaches
// its senses through its "Profile" leaf.
void AddEntityInfoManager(CWorldDefinition& services) {
    CWorldDefinition& manager = Named(services, "Service", "EntityInfoManager");
    AddLeaves(manager, {{"Class", "CEntityInfoManager"}, {"GridPitch", "25.0"}, {"GridUpdatePeriod", "1.0"}});
    CWorldDefinition& infos = manager.AddChild("EntityInfos");
    struct Info {
        const char* name;
        const char* className;
        const char* validTime;
        const char* unsafeTime;
    };
    // Each sense has a normal and a low variant of the same class that differ only in their times.
    // For sight and hearing the low one doubles both, 500 and 1000 becoming 1000 and 2000; for
    // smell 1000 and 2000 become 2000 and 3000.
    static const Info kInfos[] = {
        {"ZorvaSight", "CZorvaAiSightEntityInfo", "500", "1000"},
        {"ZorvaSightLow", "CZorvaAiSightEntityInfo", "1000", "2000"},
        {"ZorvaHear", "CZorvaAiHearEntityInfo", "500", "1000"},
        {"ZorvaHearLow", "CZorvaAiHearEntityInfo", "1000", "2000"},
        {"ZorvaSmell", "CZorvaAiSmellEntityInfo", "1000", "2000"},
        {"ZorvaSmellLow", "CZorvaAiSmellEntityInfo", "2000", "3000"},
    };
    for (const Info& info : kInfos)
        Module(infos, "EntityInfo", info.name, info.className,
               {{"ValidTime", info.validTime}, {"UnsafeTime", info.unsafeTime}});

    CWorldDefinition& profiles = manager.AddChild("Profiles");
    struct Profile {
        const char* name;
        // One info per sense, each the name of a row of kInfos. The loop below writes all three,
        // so none may be left null.
        const char* infos[3];
    };
    static const Profile kActive[] = {
        {"ActiveProfile", {"ZorvaSight", "ZorvaHear", "ZorvaSmell"}},
        {"ActiveProfileLow", {"ZorvaSightLow", "ZorvaHearLow", "ZorvaSmellLow"}},
    };
    for (const Profile& p : kActive) {
        CWorldDefinition& profile = Named(profiles, "Profile", p.name);
        profile.AddChildWithText("MaxCount", "128");
        // Same tag as the manager's list but another use: the manager's "EntityInfos" defines the
        // infos, a profile's only refers to them by "Name". "ComputeWith" then lists the profiles
        // of the other entities; PassiveProfile is not among them, so doors and other passive
        // objects are left out.
        CWorldDefinition& own = profile.AddChild("EntityInfos");
        for (const char* info : p.infos)
            AddLeaves(own.AddChild("EntityInfo"), {{"Name", info},
                                                   {"ComputeWith", "ActiveProfile"},
                                                   {"ComputeWith", "ActiveProfileLow"},
                                                   {"ComputeWith", "FreeStimuluProfile"}});
    }
    // The free stimuli and the passive objects compute no entity info of their own.
    AddLeaves(Named(profiles, "Profile", "FreeStimuluProfile"), {{"MaxCount", "512"}, {"EntityInfos", ""}});
    // Used by the three path objects and PassiveDynamicEntity, while FreeStimulu has the profile
    // above with its larger count of 512.
    AddLeaves(Named(profiles, "Profile", "PassiveProfile"), {{"MaxCount", "128"}, {"EntityInfos", ""}});
}

// Writes the path finders that the brains name, then the eight services that "GlobalServices"
// lists at the top of the tree.
void AddServices(CWorldDefinition& root) {
    CWorldDefinition& services = root.AddChild("Services");
    AddPathfinders(services);
    Module(services, "Service", "GapManager", "CGapManager");
    CWorldDefinition& pathObjects =
        Module(services, "Service", "PathObjectManager", "CHierarchicalPathObjectManager");
    struct Pool {
        const char* name;
        const char* id;
        const char* maxLinkedEdges;
    };
    // The pool names are those of the three path-object entities in AddEntities. Each pool has a
    // count of 64 and its own ID; the scenaric one allows 512 linked edges, the other two 16.
    static const Pool kPools[] = {
        {"DoorPathObject", "1", "16"}, {"ScenaricPathObject", "2", "512"}, {"PlayAnimPathObject", "3", "16"}};
    for (const Pool& pool : kPools)
        AddLeaves(
            pathObjects.AddChild("PathObjectsPool"),
            {{"Name", pool.name}, {"Count", "64"}, {"ID", pool.id}, {"MaxLinkedEdges", pool.maxLinkedEdges}});
    Module(services, "Service", "PointLockManager", "CPointLockManager");
    Module(services, "Service", "PointMapper", "CPointMapper");
    Module(services, "Service", "GraphManager", "CGraphManager", {{"AstarMemory", "4096"}});
    Module(services, "Service", "TeamService", "CAiTeamWorldService");
    AddHierarchicalGraphManager(services);
    AddEntityInfoManager(services);
}

}  // namespace

// Only adds to the root and removes nothing, so it expects an empty one: a second call on the same
// root would write the sections again beside the first.
void BuildAiWorldDefinition(CWorldDefinition& root) {
    root.SetTag("Level");
    AddLeaves(root, {{"OneMeter", "1.0"}, {"MaxEntity", "768"}, {"MaxTeam", "64"}, {"Tpf", "8"}});
    // Lists by name the services that AddServices defines, apart from the path finders, which the
    // brains name themselves. A new service of this shared kind needs an entry in both places.
    AddLeaves(root.AddChild("GlobalServices"), {{"Service", "EntityInfoManager"},
                                                {"Service", "PathObjectManager"},
                                                {"Service", "GraphManager"},
                                                {"Service", "HierarchicalGraphManager"},
                                                {"Service", "GapManager"},
                                                {"Service", "PointLockManager"},
                                                {"Service", "PointMapper"},
                                                {"Service", "TeamService"}});
    // Entities name brains, and brains name agents and services, that are written only further
    // down. The links can therefore be followed only once the whole tree is built.
    AddTimeManagement(root);
    AddEntities(root);
    AddBrains(root);
    AddAgents(root);
    AddServices(root);
    Module(root.AddChild("Teams"), "Team", "ZorvaAiTeam", "CZorvaAiTeam");
}
