/*
 * Gives the registries a set of behaviour and message descriptors that carry a code and a place in
 * the class chain but no way to construct an object, and can afterwards verify a fixed set of
 * codes. The two functions share no state of their own: registration fills the global registries,
 * and the check only reads them. Registration therefore has to run first, or the codes supplied
 * here are counted as missing. The check changes nothing and does not stop at a failure, so one
 * run names each code that is absent.
 */
#include "game/npc/setup/npc_class_codes.h"

#include "engine/platform/contract.h"
#include "engine/platform/oxlib.h"
#include "game/npc/base/npc.h"
#include "game/npc/behaviors/npc_behavior.h"
#include "game/npc/setup/dragged_body_follower.h"
#include "game/npc/teams/npc_team.h"
#include "game/objects/behaviors/entity_behavior.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/world/scenario/trigger_scenaric.h"

namespace {

// These tables are only looked up, so adding a code here registers nothing: it is counted as
// missing until some registration function supplies a descriptor for it.
constexpr const char* kEntityCodes[] = {"EPOO", "ACHR", "ANPC", "AGPB", "AAPO", "ATEA"};

// A true flag marks a family that serves only as a parent in class chains, such as '_TEA', whose
// descriptor sets no factory.
struct BehaviorCode {
    const char* code;
    bool abstract;
};
constexpr BehaviorCode kBehaviorCodes[] = {
    {"ETCB", false}, {"ETSF", false}, {"_CHR", true},  {"_NPC", true},  {"NPCB", false}, {"_BPO", true},
    {"POCS", false}, {"_TEA", true},  {"ATBB", false}, {"ATBC", false}, {"ATCA", false}, {"ATBG", false},
    {"ATRC", false}, {"ATBF", false}, {"ATVC", false}, {"NPAB", false}, {"NPAM", false}, {"NPAR", false},
    {"NPAA", false}, {"NPBO", false}, {"NPDO", false}, {"NPSD", false}, {"CWK1", false}, {"CHUP", false},
};

// The five codes from 'TMMD' to 'TLAF' come from the message macro in the team code, and the last
// two from the descriptors below.
constexpr const char* kMessageCodes[] = {"NMDO", "NMGA", "NMHF", "NMUW", "NMAA", "TMMD",
                                         "TMTL", "TMEF", "TMSF", "TLAF", "TREV", "TSEV"};

// Team behaviours whose classes are not built: their codes are found (class-chain tests and message
// routing name them) but the registry makes nothing of them.
CBehaviorClassDesc s_teamCrowd = {.code = MakeClassCode("ATBC"),
                                  .defaultStartState = 0,
                                  .parent = &CBhvTeam::s_ClassDesc,
                                  .entityClass = &CNpcTeam::s_ClassDesc,
                                  .stateCount = 3};
// The chain runs from here to 'ATBB', then '_TEA', so a kind test against either of those codes
// also holds for this class.
CBehaviorClassDesc s_crowdAttack = {.code = MakeClassCode("ATCA"),
                                    .defaultStartState = 0,
                                    .parent = &CBhvTeam::s_ClassDesc,
                                    .entityClass = &CNpcTeam::s_ClassDesc,
                                    .stateCount = 1};
CBehaviorClassDesc s_cocoons = {.code = MakeClassCode("ATRC"),
                                .defaultStartState = 0,
                                .parent = &CBhvTeam::s_ClassDesc,
                                .entityClass = &CNpcTeam::s_ClassDesc,
                                .stateCount = 1};
CBehaviorClassDesc s_cloud = {.code = MakeClassCode("ATVC"),
                              .defaultStartState = 0,
                              .parent = &CBhvTeam::s_ClassDesc,
                              .entityClass = &CNpcTeam::s_ClassDesc,
                              .stateCount = 1};
// The NPC modules that the NPC behaviour asks for by code but that are not built: acting on an attack,
// breaking an obstacle, dodging.
CBehaviorClassDesc s_attackActing = {.stateRecordSize = sizeof(CActorBehaviorStateRecord),
                                     .code = MakeClassCode("NPAA"),
                                     .defaultStartState = 0,
                                     .parent = &CNpcBehavior::s_RootDesc,
                                     .entityClass = &CNpc::s_ClassDesc,
                                     .stateCount = 3};
// The three NPC modules hang under the NPC behaviour's root descriptor and, unlike the team
// descriptors above, state the size of their state records.
CBehaviorClassDesc s_breakObstacle = {.stateRecordSize = sizeof(CActorBehaviorStateRecord),
                                      .code = MakeClassCode("NPBO"),
                                      .defaultStartState = 0,
                                      .parent = &CNpcBehavior::s_RootDesc,
                                      .entityClass = &CNpc::s_ClassDesc,
                                      .stateCount = 3};
CBehaviorClassDesc s_dodge = {.stateRecordSize = sizeof(CActorBehaviorStateRecord),
                              .code = MakeClassCode("NPDO"),
                              .defaultStartState = 0,
                              .parent = &CNpcBehavior::s_RootDesc,
                              .entityClass = &CNpc::s_ClassDesc,
                              .stateCount = 1};

// A team message that nothing sends or handles, and the scenario trigger's event under its second code
// (its script handler name is the trigger event's own, so no name is added and no script id moves).
CMsgClassInfo s_teamReserved = {MakeClassCode("TREV"), &CNpcTeam::s_ClassDesc, &CBhvTeam::s_FamilyDesc,
                                nullptr, nullptr};
CMsgClassInfo s_scenaricEvent = {MakeClassCode("TSEV"), &CTriggerScenaric::s_ClassDesc,
                                 &CEntityBehavior::s_ClassDesc, &CMsgTriggerScenaricEvent::s_ScriptName,
                                 nullptr};

}  // namespace

// The descriptors passed here have static storage, so a registry may keep pointing at them for the
// whole run.
void RegisterNpcSetupClasses() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterBehaviorClass(s_attackActing);
    RegisterBehaviorClass(s_breakObstacle);
    RegisterBehaviorClass(s_dodge);
    RegisterDraggedBodyFollowerClass();
    RegisterBehaviorClass(s_teamCrowd);
    RegisterBehaviorClass(s_crowdAttack);
    RegisterBehaviorClass(s_cocoons);
    RegisterBehaviorClass(s_cloud);
    RegisterMsgClass(s_teamReserved);
    RegisterMsgClass(s_scenaricEvent);
}

// With everything registered the result is 6 entity, 24 behaviour and 12 message classes, with
// nothing missing.
CNpcClassCodeCheck CheckNpcClassCodes() {
    ZORVA_ASSERT_MAIN_THREAD();
    CNpcClassCodeCheck check;
    for (const char* code : kEntityCodes) {
        if (FindEntityClass(MakeClassCode(code))) {
            ++check.entityClasses;
        } else {
            ++check.missing;
            ObjectLog().Error("NPC class codes: entity class '%s' not registered\n", code);
        }
    }
    for (const BehaviorCode& entry : kBehaviorCodes) {
        // The lookup yields a pointer to the registry's slot, not the descriptor itself, so the
        // slot is tested first and then dereferenced to reach the factory.
        CBehaviorClassDesc** found = FindBehaviorClass(MakeClassCode(entry.code));
        if (!found) {
            ++check.missing;
            ObjectLog().Error("NPC class codes: behaviour class '%s' not registered\n", entry.code);
            continue;
        }
        ++check.behaviorClasses;
        // A family with a factory was still found, so it stays in behaviorClasses and does not
        // raise missing; the two kinds of error are counted apart.
        if (entry.abstract && (*found)->factory) {
            ++check.abstractWithFactory;
            ObjectLog().Error("NPC class codes: abstract family '%s' has a factory\n", entry.code);
        }
    }
    for (const char* code : kMessageCodes) {
        if (FindMsgClass(MakeClassCode(code))) {
            ++check.messageClasses;
        } else {
            ++check.missing;
            ObjectLog().Error("NPC class codes: message class '%s' not registered\n", code);
        }
    }
    // Neither error count is part of this line, so a caller that wants to react to a failure must
    // read missing and abstractWithFactory from the result.
    ObjectLog().Message("NPC class codes: %d entity, %d behaviour, %d message classes\n", check.entityClasses,
                        check.behaviorClasses, check.messageClasses);
    return check;
}
