/*
 * Expands one catalogue macro three times, so that each actor message class gets its class record
 * and table row from the same line, and a script-visible class its name object too. The names are
 * defined first because records and rows hold their addresses. Script ids depend on registration
 * order, so swapping two SCRIPT lines means renumbering both.
 */
#include "game/objects/messages/actor_messages.h"

#include "game/objects/hashes.h"

// The catalogue, one line per class in registration order: class, code, and for the classes scripts see
// the handler name with the script id that registering after the entity family gives it.
#define ZORVA_ACTOR_MESSAGES(SCRIPT, PLAIN)                           \
    SCRIPT(CMsgActProjected, "APRJ", "OnMsgActProjected", 63)         \
    SCRIPT(CMsgActVampireZCatch, "AVCH", "OnMsgActVampireZCatch", 64) \
    PLAIN(CMsgAHPA, "AHPA")                                           \
    SCRIPT(CMsgActInfoHeroAction, "AHIA", "OnMsgInfoHeroAction", 65)  \
    PLAIN(CMsgAHAC, "AHAC")                                           \
    PLAIN(CMsgAINV, "AINV")                                           \
    PLAIN(CMsgAFLO, "AFLO")                                           \
    PLAIN(CMsgACTA, "ACTA")                                           \
    PLAIN(CMsgAOWC, "AOWC")                                           \
    PLAIN(CMsgASPO, "ASPO")                                           \
    PLAIN(CMsgAOWO, "AOWO")                                           \
    PLAIN(CMsgARSO, "ARSO")

namespace {

constexpr CMsgClassInfo ActorFamilyRecord(const char* code, const CMsgScriptName* scriptName) {
    // The thunks cast the receiver down to CActorEntity or CActorBehavior without a check, so the
    // delivery's class test relies on these two descriptors to keep other receivers out.
    return {MakeClassCode(code), &CActorEntity::s_ClassDesc, &CActorBehavior::s_ClassDesc, scriptName,
            nullptr};
}

#define ZORVA_SCRIPT_NAME(Class, code, name, id) CMsgScriptName s_##Class##Name{name, id, nullptr};
// PLAIN lines expand to nothing here; their records and rows carry a null name instead.
#define ZORVA_NO_NAME(Class, code)
ZORVA_ACTOR_MESSAGES(ZORVA_SCRIPT_NAME, ZORVA_NO_NAME)

}  // namespace

#define ZORVA_SCRIPT_RECORD(Class, code, name, id) \
    CMsgClassInfo Class::s_ClassInfo = ActorFamilyRecord(code, &s_##Class##Name);
#define ZORVA_PLAIN_RECORD(Class, code) CMsgClassInfo Class::s_ClassInfo = ActorFamilyRecord(code, nullptr);
ZORVA_ACTOR_MESSAGES(ZORVA_SCRIPT_RECORD, ZORVA_PLAIN_RECORD)
#undef ZORVA_SCRIPT_RECORD
#undef ZORVA_PLAIN_RECORD

int32_t g_HeroActionCounter = 0;

#define ZORVA_SCRIPT_ENTRY(Class, code, name, id) {&Class::s_ClassInfo, &s_##Class##Name},
#define ZORVA_PLAIN_ENTRY(Class, code) {&Class::s_ClassInfo, nullptr},
// The bound is fixed at 12, for three SCRIPT and nine PLAIN lines: an extra line fails to compile,
// while a removed one leaves a last row of null pointers.
const CEntityMsgRecord g_ActorMsgRecords[kActorMsgClassCount] = {
    ZORVA_ACTOR_MESSAGES(ZORVA_SCRIPT_ENTRY, ZORVA_PLAIN_ENTRY)};
