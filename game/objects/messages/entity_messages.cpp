/*
 * Turns one catalogue into the script names, class records and registration table of the entity
 * message family, and implements the out-of-line methods of two of its classes. The catalogue is
 * expanded for the names first, because the records and then the table take their addresses.
 * CMsgEntCustom parses its text once, on construction, and answers later queries from the parsed
 * result. CMsgEntHit gathers loose arguments into its damage description.
 */
#include "game/objects/messages/entity_messages.h"

#include <strings.h>
#include <cstdio>

// The catalogue, one line per class in registration order: class, code, and for the classes scripts see
// the handler name with the script id that registering in this order (after the cinematic messages'
// three names) gives it.
#define ZORVA_ENTITY_MESSAGES(SCRIPT, PLAIN)                                                            \
    SCRIPT(CMsgEntUserDefined, "EUSR", "OnMsgUserDefined", 11)                                          \
    SCRIPT(CMsgEntCustom, "ECTM", "OnMsgCustom", 12)                                                    \
    SCRIPT(CMsgEntHit, "EHIT", "OnMsgHit", 13)                                                          \
    SCRIPT(CMsgEntBehaviorFinished, "EBFI", "OnMsgBhvFinished", 14)                                     \
    SCRIPT(CMsgEntExitDeathZone, "EXDZ", "OnMsgExitDeathZone", 15)                                      \
    SCRIPT(CMsgEntTriggerScenaric, "ETSC", "OnMsgTriggerScenaric", 16)                                  \
    SCRIPT(CMsgEntPathFinished, "EPFI", "OnMsgPathFinished", 17)                                        \
    SCRIPT(CMsgEntFissureAskCatch, "EFAC", "OnMsgFissureAskCatch", 18)                                  \
    SCRIPT(CMsgEntFissureCatch, "EFCA", "OnMsgFissureCatch", 19)                                        \
    SCRIPT(CMsgEntFissureRelease, "EFRE", "OnMsgFissureRelease", 20)                                    \
    SCRIPT(CMsgEntFissureGotoPos, "EFGO", "OnMsgFissureGotoPos", 21)                                    \
    SCRIPT(CMsgEntFissureTakeFireDemo, "ETFI", "OnMsgFissureTakeFireDemo", 22)                          \
    SCRIPT(CMsgEntFissureNPCCatch, "EFEA", "OnMsgFissureNPCCatch", 23)                                  \
    SCRIPT(CMsgEntFissureHeroCatch, "EFRI", "OnMsgFissureHeroCatch", 24)                                \
    SCRIPT(CMsgEntExitShaderZZone, "EXSZ", "OnMsgExitShaderZZone", 25)                                  \
    SCRIPT(CMsgEntGoInShaderZZone, "EGIZ", "OnMsgGoInShaderZZone", 26)                                  \
    SCRIPT(CMsgEntUnTouchShaderZ, "EUTZ", "OnMsgUnTouchShaderZ", 27)                                    \
    SCRIPT(CMsgEntTouchShaderZ, "ETOZ", "OnMsgTouchShaderZ", 28)                                        \
    PLAIN(CMsgEHII, "EHII")                                                                             \
    PLAIN(CMsgSEHI, "SEHI")                                                                             \
    SCRIPT(CMsgEntEnterCinematic, "ECNE", "OnMsgEnterCinematic", 29)                                    \
    SCRIPT(CMsgEntLeaveCinematic, "ECNL", "OnMsgLeaveCinematic", 30)                                    \
    SCRIPT(CMsgEntEnterLayerCinematic, "ELCE", "OnMsgEnterLayerCinematic", 31)                          \
    SCRIPT(CMsgEntLeaveLayerCinematic, "ELCL", "OnMsgLeaveLayerCinematic", 32)                          \
    SCRIPT(CMsgEntCarriedBegin, "ECBG", "OnMsgCarriedBegin", 33)                                        \
    SCRIPT(CMsgEntCarriedEnd, "ECED", "OnMsgCarriedEnd", 34)                                            \
    SCRIPT(CMsgEntCarryBegin, "EYBG", "OnMsgCarryBegin", 35)                                            \
    SCRIPT(CMsgEntCarryEnd, "EYED", "OnMsgCarryEnd", 36)                                                \
    PLAIN(CMsgEPAD, "EPAD")                                                                             \
    PLAIN(CMsgEPRM, "EPRM")                                                                             \
    PLAIN(CMsgEPRI, "EPRI")                                                                             \
    SCRIPT(CMsgEntDie, "EDIE", "OnMsgEntDie", 37)                                                       \
    PLAIN(CMsgEOPD, "EOPD")                                                                             \
    PLAIN(CMsgEUPA, "EUPA")                                                                             \
    PLAIN(CMsgEBRO, "EBRO")                                                                             \
    SCRIPT(CMsgNPCAttack, "EATK", "OnMsgNPCAttack", 38)                                                 \
    SCRIPT(CMsgNPCInspect, "EINS", "OnMsgNPCInspect", 39)                                               \
    SCRIPT(CMsgEntForbidHandling, "ENFH", "OnMsgEntForbidHandling", 40)                                 \
    SCRIPT(CMsgEntAllowHandling, "ENAH", "OnMsgEntAllowHandling", 41)                                   \
    SCRIPT(CMsgNPCGuard, "EGRD", "OnMsgNPCGuard", 42)                                                   \
    SCRIPT(CMsgNPCSpawn, "ESPW", "OnMsgNPCSpawn", 43)                                                   \
    SCRIPT(CMsgNPCAttackHeroInFissure, "EAHF", "OnMsgNPCAttackHeroInFissure", 44)                       \
    SCRIPT(CMsgVehiculeOffTheRoad, "MVOR", "OnMsgVehiculeOffTheRoad", 45)                               \
    SCRIPT(CMsgVehiculeSpeedConsignReached, "MVSR", "OnMsgVehiculeSpeedConsignReached", 46)             \
    SCRIPT(CMsgVehiculeStuck, "MVS ", "OnMsgVehiculeStuck", 47)                                         \
    SCRIPT(CMsgVehiculeBesideFollowedVehicule, "MVBV", "OnMsgVehiculeBesideFollowedVehicule", 48)       \
    SCRIPT(CMsgVehiculeDestroidObstacle, "MVDO", "OnMsgVehiculeDestroidObstacle", 49)                   \
    SCRIPT(CMsgVehiculeObstacleOnField, "MVOF", "OnMsgVehiculeObstacleOnField", 50)                     \
    SCRIPT(CMsgVehicleAskDrivingBhvAfterSwicth, "MDAW", "OnMsgVehicleAskDrivingBhvAfterSwitch", 51)     \
    SCRIPT(CMsgVehicleAskInVehicleBhvAfterSwitch, "MIAW", "OnMsgVehicleAskInVehicleBhvAfterSwitch", 52) \
    SCRIPT(CMsgVehicleExit, "MVEX", "OnMsgVehicleExit", 53)                                             \
    SCRIPT(CMsgDigicodeSuccess, "DIGI", "OnMsgDigicodeSuccess", 54)                                     \
    SCRIPT(CMsgDigicodeFailure, "DIGF", "OnMsgDigicodeFailure", 55)                                     \
    SCRIPT(CMsgDigicodeWiresSuccess, "DIGW", "OnMsgDigicodeWiresSuccess", 56)                           \
    SCRIPT(CMsgCountdownEnd, "CNTD", "OnMsgCountdownEnd", 57)                                           \
    SCRIPT(CMsgEntityCloud, "ECLO", "OnMsgEntityCloud", 58)                                             \
    SCRIPT(CMsgEntityCloudFinished, "ECLF", "OnMsgEntityCloudFinished", 59)                             \
    SCRIPT(CMsgSymbolProjected, "SYPR", "OnMsgSymbolProjected", 60)                                     \
    SCRIPT(CMsgEntCellPhoneOutgoingCall, "ECOC", "OnMsgEntCellPhoneOutgoingCall", 61)                   \
    SCRIPT(CMsgHeroDamageAcidInEyesNotify, "HDAM", "OnMsgHeroDamageAcidInEyes", 62)

namespace {

// Codes written here keep every character as it is, spaces too ("MVS " ends in 0x20): MakeClassCode's
// space rule is for codes read from text.
constexpr uint32_t LiteralClassCode(const char* code) {
    // The first character ends up in the top byte: "EUSR" gives 0x45555352 and "MVS " gives
    // 0x4D565320.
    uint32_t value = 0;
    // Exactly four characters are read and anything after them is ignored. The cast to uint8_t
    // keeps a character above 0x7F from sign-extending over the bytes already shifted in.
    for (int i = 0; i < 4; ++i)
        value = value << 8 | static_cast<uint8_t>(code[i]);
    return value;
}

// Works from constants and addresses of static objects only, so the records are filled before any
// dynamic initialiser runs. Start-up code in another source file can therefore read them whatever
// the order in which the files are initialised.
constexpr CMsgClassInfo EntityFamilyRecord(const char* code, const CMsgScriptName* scriptName) {
    // The descriptors are stored by address, so they need not be initialised yet when the record
    // is built. They admit entities and entity behaviours in general, where the actor family's
    // records name the narrower actor classes.
    return {LiteralClassCode(code), &CEntity::s_ClassDesc, &CEntityBehavior::s_ClassDesc, scriptName,
            nullptr};
}

// The object's name is pasted from the class, but the handler name scripts use is the quoted text,
// and the two can differ: CMsgEntBehaviorFinished goes with "OnMsgBhvFinished".
#define ZORVA_SCRIPT_NAME(Class, code, name, id) CMsgScriptName s_##Class##Name{name, id, nullptr};
#define ZORVA_NO_NAME(Class, code)
// The ids are literals that must agree with the registration order. A new SCRIPT line shifts every
// later id here and also those of the actor family, which continues at 63 after the 62 that ends
// this list. A PLAIN line takes no id: CMsgEHII and CMsgSEHI stand between ids 28 and 29 without
// leaving a gap.
ZORVA_ENTITY_MESSAGES(ZORVA_SCRIPT_NAME, ZORVA_NO_NAME)

}  // namespace

// Defines the static member that the class declares in the header. A class declared there but left
// out of the catalogue fails to link as soon as its record is used.
#define ZORVA_SCRIPT_RECORD(Class, code, name, id) \
    CMsgClassInfo Class::s_ClassInfo = EntityFamilyRecord(code, &s_##Class##Name);
#define ZORVA_PLAIN_RECORD(Class, code) CMsgClassInfo Class::s_ClassInfo = EntityFamilyRecord(code, nullptr);
// Gives 60 records, 52 with a script name and 8 without. The table that follows has
// kEntityMsgClassCount as its fixed bound, so that constant has to change together with the
// catalogue: one line too many does not compile, one too few leaves a null row at the end.
ZORVA_ENTITY_MESSAGES(ZORVA_SCRIPT_RECORD, ZORVA_PLAIN_RECORD)
#undef ZORVA_SCRIPT_RECORD
#undef ZORVA_PLAIN_RECORD

#define ZORVA_SCRIPT_ENTRY(Class, code, name, id) {&Class::s_ClassInfo, &s_##Class##Name},
#define ZORVA_PLAIN_ENTRY(Class, code) {&Class::s_ClassInfo, nullptr},
const CEntityMsgRecord g_EntityMsgRecords[kEntityMsgClassCount] = {
    ZORVA_ENTITY_MESSAGES(ZORVA_SCRIPT_ENTRY, ZORVA_PLAIN_ENTRY)};

// The two numbers are stored beside the parsed pairs and are independent of them;
// GetNamedParamFloat does not look at them.
CMsgEntCustom::CMsgEntCustom(const char* text, float first, float second)
    : firstValue(first), secondValue(second) {
    // By now params is constructed, so the body can parse into it. IsId and GetNamedParamFloat
    // read only this result and never the original text.
    params.Parse(text);
}

// Compares the whole id and not a prefix: for the text "Door open=1;speed=2.5" both "door" and
// "DOOR" match, but "Doo" does not.
bool CMsgEntCustom::IsId(const char* name) const {
    // strcasecmp returns 0 on equality, hence the comparison. It reads both strings, so the name
    // passed in must not be null.
    return strcasecmp(params.Name(), name) == 0;
}

// With "Door open=1;speed=2.5", asking for "speed" gives 2.5. A result of 0 is ambiguous: the key
// may be absent, its value may not be a number, or it may really be 0. A caller that has to tell
// these apart needs params.GetValue.
float CMsgEntCustom::GetNamedParamFloat(const char* key) const {
    const char* value = params.GetValue(key);
    float result = 0.0f;
    // A null value means the key is absent and must not reach sscanf. When the text does not start
    // with a number, sscanf stores nothing and result keeps its 0; trailing characters are
    // ignored, so "2.5m" reads as 2.5.
    if (value) std::sscanf(value, "%f", &result);
    return result;
}

// The first three arguments are all int32_t, so swapping them compiles without complaint; check
// their order at the call. The default constructor comes through here with 3, 0, 0 and 10, giving
// damage type 3 and damage value 10.
CMsgEntHit::CMsgEntHit(int32_t damageType, int32_t hitType, int32_t additionalDamageType, float damageValue) {
    // Only the description is filled in. The impulse and hit point keep the header's w of -1,
    // meaning none, and the body pointers stay null until someone sets them, so a hit built this
    // way carries damage but no contact.
    damage.damageType = damageType;
    damage.hitType = hitType;
    damage.additionalDamageType = additionalDamageType;
    damage.damageValue = damageValue;
}
