/*
 * Describes the game's AI classes in one constant table and turns it into linked metaclass objects
 * entered in the per-kind registries. RegisterGameAiClasses builds the objects, links their
 * parents and registers them, in that order, then sets up the path-finder defaults and a
 * constraint's height callback. GameAiClass finds an object again by kind and name. Table and
 * object array share one index, so row i describes object i.
 */
#include "game/ai/registry/ai_classes.h"

#include <cstring>

#include "game/ai/actions/ai_actions.h"
#include "game/ai/agents/ai_agents.h"
#include "game/ai/attributes/ai_attributes.h"
#include "game/ai/brains/ai_brains.h"
#include "game/ai/constraints/ai_constraints.h"
#include "game/ai/entities/ai_entities.h"
#include "game/ai/kinds/ai_kinds.h"
#include "game/ai/modules/fissure_modules.h"
#include "game/ai/modules/npc_modules.h"
#include "game/ai/pathfinding/hierarchical_path_finder.h"
#include "game/ai/pathfinding/zorva_pathfinder.h"
#include "game/ai/perception/ai_perception.h"
#include "game/ai/teams/ai_team_world_service.h"
#include "game/ai/teams/ai_teams.h"
#include "game/ai/traversals/ai_traversals.h"

namespace {

using Kaim::EClassKind;
// Short names for kinds used in the table below; the path-finder module kinds are written out in
// full there. A row holds kind, name, parent name and factory, where a null parent means no link
// is made. The kind is part of a row's identity, because both the lookup and the parent search
// stay within it. The table's size is fixed by kGameAiClassCount: extra rows do not compile, while
// too few leave unfilled entries that the loops still visit, so change both together.
constexpr EClassKind kService = EClassKind::kWorldService;
constexpr EClassKind kTeam = EClassKind::kTeam;
constexpr EClassKind kEntity = EClassKind::kEntity;
constexpr EClassKind kAttribute = EClassKind::kEntityAttribute;
constexpr EClassKind kInfo = EClassKind::kEntityInfo;
constexpr EClassKind kConstraint = EClassKind::kConstraint;
constexpr EClassKind kBrain = EClassKind::kBrain;
constexpr EClassKind kBrainService = EClassKind::kBrainService;
constexpr EClassKind kAgent = EClassKind::kAgent;
constexpr EClassKind kAction = EClassKind::kAction;
constexpr EClassKind kActionAttribute = EClassKind::kActionAttribute;
constexpr EClassKind kTraversal = EClassKind::kHierarchicalTraversal;

// Misspelt names are the names the world definition writes: they stay as they are.
const CAiClassRow kRows[kGameAiClassCount] = {
    {kService, "CAiTeamWorldService", nullptr, &NewAiTeamWorldService},
    {kTeam, "CZorvaAiTeam", "CTeam", &NewZorvaAiTeam},
    {kTeam, "CAiButcherTeam", "CZorvaAiTeam", nullptr},
    {kEntity, "CAiDoorPathObject", "CZorvaAiPathObject", nullptr},
    {kEntity, "CAiScenaricPathObject", "CZorvaAiPathObject", nullptr},
    {kEntity, "CAiPlayAnimPathObject", "CAiScenaricPathObject", nullptr},
    {kEntity, "CZorvaAiStimEntity", nullptr, &NewZorvaAiStimEntity},
    {kEntity, "CZorvaAiBaseEntity", "CZorvaAiStimEntity", &NewZorvaAiBaseEntity},
    {kEntity, "CZorvaAiPathObject", "CHierarchicalPathObject", nullptr},
    {kEntity, "CVampireZAiEntity", "CZorvaAiBaseEntity", &NewVampireZAiEntity},
    {kEntity, "CVoskarAiEntity", "CZorvaAiBaseEntity", &NewVoskarAiEntity},
    {kEntity, "CRatZAiEntity", "CZorvaAiBaseEntity", &NewRatZAiEntity},
    {kEntity, "CNPCHumanAiEntity", "CZorvaAiBaseEntity", &NewNPCHumanAiEntity},
    {kEntity, "CFissureAiEntity", "CZorvaAiBaseEntity", &NewFissureAiEntity},
    {kBrain, "CZorvaAiBaseBrain", nullptr, &NewZorvaAiBaseBrain},
    {kBrain, "CZorvaAiHierarchicalBrain", "CZorvaAiBaseBrain", &NewZorvaAiHierarchicalBrain},
    {kBrain, "CVampireZAiBrain", "CZorvaAiHierarchicalBrain", &NewVampireZAiBrain},
    {kBrain, "CRatZAiBrain", "CZorvaAiHierarchicalBrain", &NewRatZAiBrain},
    {kBrain, "CNPCHumanAiBrain", "CZorvaAiHierarchicalBrain", &NewNPCHumanAiBrain},
    {kBrain, "CFissureAiBrain", "CZorvaAiHierarchicalBrain", &NewFissureAiBrain},
    {kAttribute, "CEntityNormal", nullptr, &NewEntityNormal},
    {kAttribute, "CNpcVisionAttribute", nullptr, &NewNpcVisionAttribute},
    {kAttribute, "CNpcHearingAttribute", nullptr, &NewNpcHearingAttribute},
    {kAttribute, "CNpcSmellingAttribute", nullptr, &NewNpcSmellingAttribute},
    {kAttribute, "COpeningAttribute", nullptr, &NewOpeningAttribute},
    {kAttribute, "CUsingPAPOAttribute", nullptr, &NewUsingPAPOAttribute},
    {kAttribute, "CBreakAttribute", nullptr, &NewBreakAttribute},
    {kInfo, "CZorvaAiHearEntityInfo", "CTwoEntityInfo", &NewZorvaAiHearEntityInfo},
    {kInfo, "CZorvaAiSightEntityInfo", "CTwoEntityInfo", &NewZorvaAiSightEntityInfo},
    {kInfo, "CZorvaAiSmellEntityInfo", "CTwoEntityInfo", &NewZorvaAiSmellEntityInfo},
    {kConstraint, "CAvoidEntityConstraint", "CConstraint", &NewAvoidEntityConstraint},
    {kConstraint, "CHideConstraint", "CConstraint", &NewHideConstraint},
    {kConstraint, "CMetaConstraint", "CConstraint", &NewMetaConstraint},
    {kConstraint, "CNoObstaclesConstraint", "CConstraint", &NewNoObstaclesConstraint},
    {kConstraint, "CVampirzConstraint", "CConstraint", &NewVampirzConstraint},
    {kConstraint, "CVampirzLinkConstraint", "CConstraint", &NewVampirzLinkConstraint},
    {kBrainService, "CZorvaPathfinder", "CHierarchicalPathFinder", &NewZorvaPathfinder},
    {kAgent, "CZorvaAiAgent", nullptr, &NewZorvaAiAgent},
    {kAgent, "CAgentOrient", "CZorvaAiAgent", &NewAgentOrient},
    {kAgent, "CAgentOrientFissure", "CAgentOrient", &NewAgentOrientFissure},
    {kAgent, "CHierarchicalGotoAgent", "CZorvaAiAgent", &NewHierarchicalGotoAgent},
    {kAgent, "CHierarchicalFollowAgent", "CZorvaAiAgent", &NewHierarchicalFollowAgent},
    {kAgent, "CAgentTraversal", "CZorvaAiAgent", &NewAgentTraversal},
    {kAction, "CZorvaAiBaseAction", nullptr, &NewZorvaAiBaseAction},
    {kAction, "CZorvaAiAction", "CZorvaAiBaseAction", &NewZorvaAiAction},
    {kAction, "CZorvaAiVehiculeAction", nullptr, &NewZorvaAiVehiculeAction},
    {kAction, "CVampireZAiAction", "CZorvaAiAction", &NewVampireZAiAction},
    {kAction, "CRatZAiAction", "CZorvaAiAction", &NewRatZAiAction},
    {kAction, "CNPCHumanAiAction", "CZorvaAiAction", &NewNPCHumanAiAction},
    {kAction, "CFissureAiAction", "CZorvaAiAction", &NewFissureAiAction},
    {kActionAttribute, "CAiActionOpen", nullptr, &NewAiActionOpen},
    {kActionAttribute, "CAiActionOrientation", nullptr, &NewAiActionOrientation},
    {kTraversal, "CHierarchicalCrowdTraversal", nullptr, &NewHierarchicalCrowdTraversal},
    {kTraversal, "CHierarchicalGenericTraversal", nullptr, &NewHierarchicalGenericTraversal},
    {EClassKind::kCanGo, "CAiCanGo_Npc", nullptr, &NewAiCanGo_Npc},
    {EClassKind::kCanGo, "CAiFissureCanGoModifier", nullptr, &NewAiFissureCanGoModifier},
    {EClassKind::kComputeTargetPoint, "CAiComputeTargetPoint_Queue_Npc", nullptr,
     &NewAiComputeTargetPoint_Queue_Npc},
    {EClassKind::kComputeTargetPoint, "CAiComputeTargetPoint_Trivial_Npc", nullptr,
     &NewAiComputeTargetPoint_Trivial_Npc},
    {EClassKind::kComputeTargetPoint, "CAiComputeTargetPointSmooth", nullptr, &NewAiComputeTargetPointSmooth},
    {EClassKind::kComputeTargetPoint, "CAiFissureComputeTargetPointModifier", nullptr,
     &NewAiFissureComputeTargetPointModifier},
    {EClassKind::kDetectAccident, "CAiDetectAccident_Npc", nullptr, &NewAiDetectAccident_Npc},
    {EClassKind::kDetectAccident, "CAiFissureDetectAccidentModififer", nullptr,
     &NewAiFissureDetectAccidentModififer},
    {EClassKind::kDetectGoalChanged, "CAiDetectGoalChanged_Distance3D", nullptr,
     &NewAiDetectGoalChanged_Distance3D},
    {EClassKind::kDetectPathNodeReached, "CAiDetectPathNodeReached_Distance3D", nullptr,
     &NewAiDetectPathNodeReached_Distance3D},
    {EClassKind::kDetectPathNodeReached, "CAiFissureDetectPathNodeReachedModifier", nullptr,
     &NewAiFissureDetectPathNodeReachedModifier},
    {EClassKind::kFindNodesFromPositions, "CAiFindNodesFromPositions_NearestReachable", nullptr,
     &NewAiFindNodesFromPositions_NearestReachable},
    {EClassKind::kFindNodesFromPositions, "CAiFissureFindNodesFromPositions_NearestReachable", nullptr,
     &NewAiFissureFindNodesFromPositions_NearestReachable},
    {EClassKind::kRefineGoal, "CAiRefineGoal_Npc", nullptr, &NewAiRefineGoal_Npc},
    {EClassKind::kRefineGoal, "CAiFissureRefineGoalModifier", nullptr, &NewAiFissureRefineGoalModifier},
    {EClassKind::kSelectPathNodeCandidate, "CAiSelectPathNodeCandidate_NextPathNode", nullptr,
     &NewAiSelectPathNodeCandidate_NextPathNode},
    {EClassKind::kSelectPathNodeCandidate, "CAiFissureSelectPathNodeCandidateModifier", nullptr,
     &NewAiFissureSelectPathNodeCandidateModifier},
    {EClassKind::kGoto, "CAiGoto_Trivial", nullptr, &NewAiGoto_Trivial},
    {EClassKind::kGoto, "CAiFissureGotoModifier", nullptr, &NewAiFissureGotoModifier},
    {EClassKind::kDetectGoalReached, "CAiDetectGoalReached_Distance2D", nullptr,
     &NewAiDetectGoalReached_Distance2D},
    {EClassKind::kDetectGoalReached, "CAiFissureDectectGoalReachedModifier", nullptr,
     &NewAiFissureDectectGoalReachedModifier},
    {EClassKind::kSteering, "CAiSteering_Human", nullptr, &NewAiSteering_Human},
};

// Runs parallel to kRows. The registries are handed addresses of these elements and parent links
// point into the array, so it needs static storage and must not be replaced by a container that
// moves its elements.
Kaim::CMetaClass s_classes[kGameAiClassCount];

}  // namespace

// Gives the first of kGameAiClassCount rows. There is no end marker, so callers must stop at that
// count.
const CAiClassRow* GameAiClassRows() {
    return kRows;
}

// Matches against kRows but returns the object at the same index. The pointer is therefore
// non-null for a known name even before RegisterGameAiClasses has filled the object in. Asking for
// kEntity and "CRatZAiEntity" gives element 11; the same name with kBrain gives null.
const Kaim::CMetaClass* GameAiClass(Kaim::EClassKind kind, const char* name) {
    if (!name) return nullptr;
    // A linear search with an exact, case-sensitive comparison. If two rows shared kind and name,
    // the first would win.
    for (int32_t i = 0; i < kGameAiClassCount; ++i)
        if (kRows[i].kind == kind && std::strcmp(kRows[i].name, name) == 0) return &s_classes[i];
    return nullptr;
}

// The three loops cannot be merged: linking needs all objects built, and registering comes after
// linking so that a class is entered with its parent already set. Classes from outside the table
// that rows name as parents, such as "CTeam" or "CConstraint", must be in their registries before
// this is called.
int32_t RegisterGameAiClasses() {
    // Assigns in place, so the elements keep their addresses. Some rows, such as "CAiButcherTeam"
    // and "CZorvaAiPathObject", have a null factory, which is passed on as it is.
    for (int32_t i = 0; i < kGameAiClassCount; ++i)
        s_classes[i] = Kaim::CMetaClass(kRows[i].kind, kRows[i].name, kRows[i].factory, nullptr);
    // The parents, once every metaclass exists: a row may name a parent that a later row defines.
    for (int32_t i = 0; i < kGameAiClassCount; ++i) {
        const char* parent = kRows[i].parent;
        // Root classes such as "CZorvaAiStimEntity" name no parent and keep the one they were
        // built with.
        if (!parent) continue;
        // The table is searched first because its classes are not entered in the registries until
        // the next loop. Row 3, "CAiDoorPathObject", gets its parent from row 8 this way, which a
        // single pass over the table would not have built yet.
        const Kaim::CMetaClass* own = GameAiClass(kRows[i].kind, parent);
        // Parents that are not in the table, such as "CHierarchicalPathObject" for row 8, come
        // from the registry of the child's own kind. Whatever Find returns is stored without a
        // check, so a misspelt parent name is not reported here.
        s_classes[i].parent = own ? own : Kaim::ClassRegistry(kRows[i].kind).Find(parent);
    }
    int32_t entered = 0;
    // A negative result means the class was not entered; it is left out of the count and the loop
    // carries on with the next row.
    for (int32_t i = 0; i < kGameAiClassCount; ++i)
        if (Kaim::ClassRegistry(kRows[i].kind).Register(&s_classes[i]) >= 0) ++entered;
    // The middleware's default path-finder modules, which every module kind falls back on.
    Kaim::RegisterHpfDefaultModules();
    // The VampireZ path constraint reads the flier's height offset from its kind's entity.
    CVampirzConstraint::SetHeightOffsetOf(&AiKindHeightOffsetOf);
    // Counts the table's rows alone, not the default modules. A result below kGameAiClassCount
    // tells the caller that at least one class was not entered, but not which.
    return entered;
}
