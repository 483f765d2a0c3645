// The message classes of the entity family: meant for any entity (class "_ENT") and for behaviours of
// the entity family. Each class's record names its code and, for the classes scripts see, its script
// handler name; its two thunks reach the handler of the same name in the receiver's handler block.
//
// Fields a receiver writes for the sender to read after Send are called answers: the sender leaves them
// as constructed, and a handler may set them and still answer 0 so that the walk goes on.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/objects/behaviors/behavior.h"
#include "game/objects/behaviors/entity_behavior.h"
#include "game/objects/entities/entity.h"
#include "game/objects/messages/damage_desc.h"
#include "game/objects/messages/message.h"
#include "game/objects/messages/param_string.h"
#include "game/objects/weak_ref.h"

class oxPhysController;
struct CAiGoal;

// A message class of the entity family, whose handlers are the two operations given.
template <class Derived, int32_t (CEntityMsgHandlers::*OnEntity)(CEntity*, Derived&),
          int32_t (CEntityBehaviorMsgHandlers::*OnBehavior)(CEntity*, Derived&)>
class TEntityMsg : public TMsg<Derived> {
  public:
    static int32_t EntityThunk(CEntity& receiver, CEntity* sender, CMsg& message) {
        return (receiver.*OnEntity)(sender, static_cast<Derived&>(message));
    }
    static int32_t BehaviorThunk(CBehavior& receiver, CEntity* sender, CMsg& message) {
        return (receiver.*OnBehavior)(sender, static_cast<Derived&>(message));
    }
};

#define ZORVA_ENTITY_MSG(Class, Handler) \
    TEntityMsg<Class, &CEntityMsgHandlers::Handler, &CEntityBehaviorMsgHandlers::Handler>
// A class that carries no data.
#define ZORVA_EMPTY_ENTITY_MSG(Class, Handler)                    \
    class Class final : public ZORVA_ENTITY_MSG(Class, Handler) { \
      public:                                                     \
        static CMsgClassInfo s_ClassInfo;                         \
    }

// A message of the entity family in catalogue order, with its handler name's record (null for classes
// scripts never see). The static registration walks it to register the names and classes in this order,
// which gives the names their script ids.
struct CEntityMsgRecord {
    CMsgClassInfo* info;
    CMsgScriptName* scriptName;
};
inline constexpr uint32_t kEntityMsgClassCount = 60;
extern const CEntityMsgRecord g_EntityMsgRecords[kEntityMsgClassCount];

// "EUSR": five free parameters for level scripts.
class CMsgEntUserDefined final : public ZORVA_ENTITY_MSG(CMsgEntUserDefined, OnMsgUserDefined) {
  public:
    static CMsgClassInfo s_ClassInfo;
    float params[5] = {};
};

// "ECTM": an id text with key/value pairs ("Door open=1;speed=2.5") and two values.
class CMsgEntCustom final : public ZORVA_ENTITY_MSG(CMsgEntCustom, OnMsgCustom) {
  public:
    static CMsgClassInfo s_ClassInfo;
    // What a script creates: the empty text, -1 and 0.
    CMsgEntCustom() : CMsgEntCustom("", -1.0f, 0.0f) {}
    CMsgEntCustom(const char* text, float firstValue, float secondValue);

    // The parsed id equals the name, ignoring case.
    bool IsId(const char* name) const;
    // The key's value read as a float; 0 when the key is absent.
    float GetNamedParamFloat(const char* key) const;

    CParamString params;
    float firstValue;
    float secondValue;
};

// "EHIT": a hit. The hit pipeline fills the impulse, the point, the bodies and the part ids from its
// contact; the receiver's reaction reads them.
class CMsgEntHit final : public ZORVA_ENTITY_MSG(CMsgEntHit, OnMsgHit) {
  public:
    static CMsgClassInfo s_ClassInfo;
    // Flag bits.
    static constexpr uint32_t kDamageCounted = 0x1;  // set by an actor's handler
    static constexpr uint32_t kNoPhysicalReaction = 0x4;
    static constexpr uint32_t kIgnoreHitPoint = 0x8;
    static constexpr uint32_t kFightRulesConsulted = 0x10;
    static constexpr uint32_t kFire = 0x40;

    // What a script creates: damage type 3 and damage 10.
    CMsgEntHit() : CMsgEntHit(3, 0, 0, 10.0f) {}
    explicit CMsgEntHit(const CDamageDesc& description) : damage(description) {}
    CMsgEntHit(int32_t damageType, int32_t hitType, int32_t additionalDamageType, float damageValue);

    CDamageDesc damage;
    float reaction = -1.0f;               // answer; -1 untouched
    Vec4 impulse = {0, 0, 0, -1};         // push direction in x, y, z; strength in w (-1: none)
    Vec4 hitPoint = {0, 0, 0, -1};        // w -1: no point
    Vec4 spare = {0, 0, 0, -1};           // not filled by the hit pipeline
    const void* hitZone = nullptr;        // a physical hit's contact: the listener's hit-zone data
    oxPhysController* hitBody = nullptr;  // the body the receiver's reaction acts on
    oxPhysController* otherBody = nullptr;
    uint64_t hitPartId = 0;  // name hash of the hit body's part
    uint64_t otherPartId = 0;
    uint64_t extraId = 0;
    float impactIntensity = -1.0f;  // answer: the intensity the impact effect is played with
    uint32_t flags = 0;
};

ZORVA_EMPTY_ENTITY_MSG(CMsgEntBehaviorFinished, OnMsgBhvFinished);  // "EBFI"
ZORVA_EMPTY_ENTITY_MSG(CMsgEntExitDeathZone, OnMsgExitDeathZone);   // "EXDZ"

// "ETSC": a scenario trigger's new state, sent to the trigger itself and then to what it controls.
class CMsgEntTriggerScenaric final : public ZORVA_ENTITY_MSG(CMsgEntTriggerScenaric, OnMsgTriggerScenaric) {
  public:
    static CMsgClassInfo s_ClassInfo;
    uint8_t on = 0;
};

ZORVA_EMPTY_ENTITY_MSG(CMsgEntPathFinished, OnMsgPathFinished);  // "EPFI"

// "EFAC": asks whether the receiver can be caught.
class CMsgEntFissureAskCatch final : public ZORVA_ENTITY_MSG(CMsgEntFissureAskCatch, OnMsgFissureAskCatch) {
  public:
    static CMsgClassInfo s_ClassInfo;
    uint8_t canBeCaught = 0;  // answer: the sender may take the receiver as its catch target
    uint8_t wantsHit = 0;     // answer: the sender hits the receiver instead
};

// "EFCA".
class CMsgEntFissureCatch final : public ZORVA_ENTITY_MSG(CMsgEntFissureCatch, OnMsgFissureCatch) {
  public:
    static CMsgClassInfo s_ClassInfo;
    uint8_t senderRidesFissure = 0;  // the sender's running behaviour is of class "FRID"
};

ZORVA_EMPTY_ENTITY_MSG(CMsgEntFissureRelease, OnMsgFissureRelease);  // "EFRE"

// "EFGO".
class CMsgEntFissureGotoPos final : public ZORVA_ENTITY_MSG(CMsgEntFissureGotoPos, OnMsgFissureGotoPos) {
  public:
    static CMsgClassInfo s_ClassInfo;
    Vec4 positionToGo = {0, 0, 0, 0};  // w 1 once a script has set it
};

ZORVA_EMPTY_ENTITY_MSG(CMsgEntFissureTakeFireDemo, OnMsgFissureTakeFireDemo);  // "ETFI"

// "EFEA".
class CMsgEntFissureNPCCatch final : public ZORVA_ENTITY_MSG(CMsgEntFissureNPCCatch, OnMsgFissureNPCCatch) {
  public:
    static CMsgClassInfo s_ClassInfo;
    uint8_t accepted = 0;  // answer
};

// "EFRI".
class CMsgEntFissureHeroCatch final
    : public ZORVA_ENTITY_MSG(CMsgEntFissureHeroCatch, OnMsgFissureHeroCatch) {
  public:
    static CMsgClassInfo s_ClassInfo;
    uint8_t accepted = 0;  // answer
};

ZORVA_EMPTY_ENTITY_MSG(CMsgEntExitShaderZZone, OnMsgExitShaderZZone);  // "EXSZ"
ZORVA_EMPTY_ENTITY_MSG(CMsgEntGoInShaderZZone, OnMsgGoInShaderZZone);  // "EGIZ"
ZORVA_EMPTY_ENTITY_MSG(CMsgEntUnTouchShaderZ, OnMsgUnTouchShaderZ);    // "EUTZ"
ZORVA_EMPTY_ENTITY_MSG(CMsgEntTouchShaderZ, OnMsgTouchShaderZ);        // "ETOZ"

// "EHII": the hit pipeline's report to the striker.
class CMsgEHII final : public ZORVA_ENTITY_MSG(CMsgEHII, OnMsgEHII) {
  public:
    static CMsgClassInfo s_ClassInfo;
    Vec4 contactData = {0, 0, 0, -1};  // the contact's two key words and damage scale
    const void* hitZone = nullptr;     // and the listener's hit-zone data
    Vec4 contactPoint = {0, 0, 0, -1};
    Vec4 contactNormal = {0, 0, 0, -1};
    uint64_t struckPartId = 0;
    uint64_t strikerPartId = 0;
    oxPhysController* struckBody = nullptr;
    oxPhysController* strikerBody = nullptr;
};

ZORVA_EMPTY_ENTITY_MSG(CMsgSEHI, OnMsgSEHI);                         // "SEHI"
ZORVA_EMPTY_ENTITY_MSG(CMsgEntEnterCinematic, OnMsgEnterCinematic);  // "ECNE"
ZORVA_EMPTY_ENTITY_MSG(CMsgEntLeaveCinematic, OnMsgLeaveCinematic);  // "ECNL"

// "ELCE".
class CMsgEntEnterLayerCinematic final
    : public ZORVA_ENTITY_MSG(CMsgEntEnterLayerCinematic, OnMsgEnterLayerCinematic) {
  public:
    static CMsgClassInfo s_ClassInfo;
    explicit CMsgEntEnterLayerCinematic(int32_t layer = 3) : layer(layer) {}
    int32_t layer;  // the entity's cinematic layer channel
};

// "ELCL".
class CMsgEntLeaveLayerCinematic final
    : public ZORVA_ENTITY_MSG(CMsgEntLeaveLayerCinematic, OnMsgLeaveLayerCinematic) {
  public:
    static CMsgClassInfo s_ClassInfo;
    explicit CMsgEntLeaveLayerCinematic(int32_t layer = 3) : layer(layer) {}
    int32_t layer;
};

// The carry messages: the carrier sends "ECBG" / "ECED" to the carried entity with its attach id, and
// the carried entity sends "EYBG" / "EYED" back to the carrier.
inline constexpr uint32_t kDefaultCarryFlags = 6;

class CMsgEntCarriedBegin final : public ZORVA_ENTITY_MSG(CMsgEntCarriedBegin, OnMsgCarriedBegin) {
  public:
    static CMsgClassInfo s_ClassInfo;
    uint64_t attachId = 0;
    uint32_t carryFlags = kDefaultCarryFlags;
};

class CMsgEntCarriedEnd final : public ZORVA_ENTITY_MSG(CMsgEntCarriedEnd, OnMsgCarriedEnd) {
  public:
    static CMsgClassInfo s_ClassInfo;
    uint64_t attachId = 0;
    uint32_t carryFlags = kDefaultCarryFlags;
};

class CMsgEntCarryBegin final : public ZORVA_ENTITY_MSG(CMsgEntCarryBegin, OnMsgCarryBegin) {
  public:
    static CMsgClassInfo s_ClassInfo;
    uint32_t carryFlags = kDefaultCarryFlags;
};

class CMsgEntCarryEnd final : public ZORVA_ENTITY_MSG(CMsgEntCarryEnd, OnMsgCarryEnd) {
  public:
    static CMsgClassInfo s_ClassInfo;
    uint32_t carryFlags = kDefaultCarryFlags;
};

// The entity pool's messages: "EPAD" to an entity it makes available, "EPRM" to one it takes into use,
// "EPRI" to ask an entity in use how willingly it is released.
ZORVA_EMPTY_ENTITY_MSG(CMsgEPAD, OnMsgEPAD);
ZORVA_EMPTY_ENTITY_MSG(CMsgEPRM, OnMsgEPRM);

class CMsgEPRI final : public ZORVA_ENTITY_MSG(CMsgEPRI, OnMsgEPRI) {
  public:
    static CMsgClassInfo s_ClassInfo;
    int32_t state = 3;  // answer: lowered by handlers; 0 releases now, lower values are reclaimed first
};

// "EDIE": the entity dies (type 9: it left the world).
class CMsgEntDie final : public ZORVA_ENTITY_MSG(CMsgEntDie, OnMsgEntDie) {
  public:
    static CMsgClassInfo s_ClassInfo;
    static constexpr int32_t kOutOfWorld = 9;
    explicit CMsgEntDie(int32_t deathType = 0) : deathType(deathType) {}
    int32_t deathType;
};

// "EOPD", "EUPA", "EBRO": the NPC code's own messages.
class CMsgEOPD final : public ZORVA_ENTITY_MSG(CMsgEOPD, OnMsgEOPD) {
  public:
    static CMsgClassInfo s_ClassInfo;
    uint8_t flag = 0;
    uint32_t word0 = 0;
    int32_t word1 = -1;
};

class CMsgEUPA final : public ZORVA_ENTITY_MSG(CMsgEUPA, OnMsgEUPA) {
  public:
    static CMsgClassInfo s_ClassInfo;
    Mat44 transforms[2] = {};
    void* object = nullptr;
    uint32_t word = 0;
};

class CMsgEBRO final : public ZORVA_ENTITY_MSG(CMsgEBRO, OnMsgEBRO) {
  public:
    static CMsgClassInfo s_ClassInfo;
    uint8_t answer = 0;
};

// "EATK": asks an NPC to attack a target.
class CMsgNPCAttack final : public ZORVA_ENTITY_MSG(CMsgNPCAttack, OnMsgNPCAttack) {
  public:
    static CMsgClassInfo s_ClassInfo;
    CMsgNPCAttack() = default;
    CMsgNPCAttack(const CMsgNPCAttack&) = delete;
    CMsgNPCAttack& operator=(const CMsgNPCAttack&) = delete;
    ~CMsgNPCAttack() override { target.Reset(); }

    CEntity* GetTargetEntity() const { return static_cast<CEntity*>(target.value); }

    uint8_t accepted = 0;                   // answer
    CWeakRef target;                        // anchored at the target's bank
    CBehavior* requiredBehavior = nullptr;  // the attack behaviour the NPC is to run
    // Read by the NPC code.
    uint8_t npcFlag = 0;
    int32_t npcId = -1;
    uint32_t npcWord = 0;
    Vec4 npcVectors[2] = {};
    float npcValues[5] = {};
    uint32_t npcWord2 = 0;
    uint8_t ignoreAiPerception = 0;
    uint8_t cheatUntilFirstPerception = 0;
    uint8_t lockedByScript = 0;
};

// "EINS".
class CMsgNPCInspect final : public ZORVA_ENTITY_MSG(CMsgNPCInspect, OnMsgNPCInspect) {
  public:
    static CMsgClassInfo s_ClassInfo;
    uint8_t accepted = 0;  // answer
    CEntity* objectToInspect = nullptr;
    // The perceived record to inspect (copied by the receiver); null: the order names no stimulus.
    const CAiGoal* stimulus = nullptr;
};

ZORVA_EMPTY_ENTITY_MSG(CMsgEntForbidHandling, OnMsgEntForbidHandling);  // "ENFH"
ZORVA_EMPTY_ENTITY_MSG(CMsgEntAllowHandling, OnMsgEntAllowHandling);    // "ENAH"

// "EGRD", "ESPW", "EAHF": requests to an NPC that it accepts or not.
class CMsgNPCGuard final : public ZORVA_ENTITY_MSG(CMsgNPCGuard, OnMsgNPCGuard) {
  public:
    static CMsgClassInfo s_ClassInfo;
    uint8_t accepted = 0;  // answer
};

class CMsgNPCSpawn final : public ZORVA_ENTITY_MSG(CMsgNPCSpawn, OnMsgNPCSpawn) {
  public:
    static CMsgClassInfo s_ClassInfo;
    uint8_t accepted = 0;  // answer
};

class CMsgNPCAttackHeroInFissure final
    : public ZORVA_ENTITY_MSG(CMsgNPCAttackHeroInFissure, OnMsgNPCAttackHeroInFissure) {
  public:
    static CMsgClassInfo s_ClassInfo;
    uint8_t accepted = 0;  // answer
};

// "MVOR".
class CMsgVehiculeOffTheRoad final
    : public ZORVA_ENTITY_MSG(CMsgVehiculeOffTheRoad, OnMsgVehiculeOffTheRoad) {
  public:
    static CMsgClassInfo s_ClassInfo;
    float distanceToTheRoad = 0.0f;
};

ZORVA_EMPTY_ENTITY_MSG(CMsgVehiculeSpeedConsignReached, OnMsgVehiculeSpeedConsignReached);        // "MVSR"
ZORVA_EMPTY_ENTITY_MSG(CMsgVehiculeStuck, OnMsgVehiculeStuck);                                    // "MVS "
ZORVA_EMPTY_ENTITY_MSG(CMsgVehiculeBesideFollowedVehicule, OnMsgVehiculeBesideFollowedVehicule);  // "MVBV"
ZORVA_EMPTY_ENTITY_MSG(CMsgVehiculeDestroidObstacle, OnMsgVehiculeDestroidObstacle);              // "MVDO"
ZORVA_EMPTY_ENTITY_MSG(CMsgVehiculeObstacleOnField, OnMsgVehiculeObstacleOnField);                // "MVOF"

// "MDAW" and "MIAW": ask which behaviour the driver switches to; no answer leaves it its default.
class CMsgVehicleAskDrivingBhvAfterSwicth final
    : public ZORVA_ENTITY_MSG(CMsgVehicleAskDrivingBhvAfterSwicth, OnMsgVehicleAskDrivingBhvAfterSwitch) {
  public:
    static CMsgClassInfo s_ClassInfo;
    CBehavior* behavior = nullptr;  // answer
};

class CMsgVehicleAskInVehicleBhvAfterSwitch final
    : public ZORVA_ENTITY_MSG(CMsgVehicleAskInVehicleBhvAfterSwitch, OnMsgVehicleAskInVehicleBhvAfterSwitch) {
  public:
    static CMsgClassInfo s_ClassInfo;
    CBehavior* behavior = nullptr;  // answer
};

ZORVA_EMPTY_ENTITY_MSG(CMsgVehicleExit, OnMsgVehicleExit);                    // "MVEX"
ZORVA_EMPTY_ENTITY_MSG(CMsgDigicodeSuccess, OnMsgDigicodeSuccess);            // "DIGI"
ZORVA_EMPTY_ENTITY_MSG(CMsgDigicodeFailure, OnMsgDigicodeFailure);            // "DIGF"
ZORVA_EMPTY_ENTITY_MSG(CMsgDigicodeWiresSuccess, OnMsgDigicodeWiresSuccess);  // "DIGW"
ZORVA_EMPTY_ENTITY_MSG(CMsgCountdownEnd, OnMsgCountdownEnd);                  // "CNTD"

// "ECLO".
class CMsgEntityCloud final : public ZORVA_ENTITY_MSG(CMsgEntityCloud, OnMsgEntityCloud) {
  public:
    static CMsgClassInfo s_ClassInfo;
    explicit CMsgEntityCloud(uint32_t reference = 0) : reference(reference) {}
    uint32_t reference;
    int32_t words[3] = {-1, -1, -1};
    Mat44 transform = kMat44Identity;
};

ZORVA_EMPTY_ENTITY_MSG(CMsgEntityCloudFinished, OnMsgEntityCloudFinished);  // "ECLF"
ZORVA_EMPTY_ENTITY_MSG(CMsgSymbolProjected, OnMsgSymbolProjected);          // "SYPR"

// "ECOC": the hero's cell phone calls a number.
class CMsgEntCellPhoneOutgoingCall final
    : public ZORVA_ENTITY_MSG(CMsgEntCellPhoneOutgoingCall, OnMsgEntCellPhoneOutgoingCall) {
  public:
    static CMsgClassInfo s_ClassInfo;
    CMsgEntCellPhoneOutgoingCall() = default;
    CMsgEntCellPhoneOutgoingCall(const CMsgEntCellPhoneOutgoingCall&) = delete;
    CMsgEntCellPhoneOutgoingCall& operator=(const CMsgEntCellPhoneOutgoingCall&) = delete;
    ~CMsgEntCellPhoneOutgoingCall() override { contact.Reset(); }

    CWeakRef contact;              // the called contact; empty when the number is unknown
    const char* number = nullptr;  // owned by the sender
};

ZORVA_EMPTY_ENTITY_MSG(CMsgHeroDamageAcidInEyesNotify, OnMsgHeroDamageAcidInEyes);  // "HDAM"

#undef ZORVA_EMPTY_ENTITY_MSG
#undef ZORVA_ENTITY_MSG
