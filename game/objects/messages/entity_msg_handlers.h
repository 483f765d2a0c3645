// The per-message handlers of the entity family: one virtual operation per message class, in CEntity's
// order for entities and in its own order for behaviours. Every default answers 0 (not handled); a class
// overrides the ones it handles and answers non-zero to end the message's walk (see CEntity::HandleMessage).
// CEntity and CBehavior take these blocks as bases, so a message class's thunk reaches the receiver's
// override without a cast.
#pragma once

#include <cstdint>

// Gives entities and behaviours one virtual entry point per message class, so that a receiver
// overrides just the operations for the messages it reacts to. Both blocks cover the same 63
// message classes, but declare them in different orders, so their virtual tables differ and
// neither block can stand in for the other. A message comes in by reference beside an entity
// pointer, and the handler reports its outcome through the returned integer. The blocks hold no
// data, so whatever a handler has to remember lives in the class that derives from them.
class CEntity;

// Forward declarations are enough for the whole list, because the handlers take the messages by
// reference and the default bodies never touch them. A source file whose override reads a
// message's fields must include the header that defines that message. A message class meant for
// both entities and behaviours needs an operation in each block.
class CMsgEntUserDefined;
class CMsgEntHit;
class CMsgEHII;
class CMsgSEHI;
class CMsgEntExitDeathZone;
class CMsgEntTriggerScenaric;
class CMsgEntPathFinished;
class CMsgEntBehaviorFinished;
class CMsgEntFissureAskCatch;
class CMsgEntFissureCatch;
class CMsgEntFissureNPCCatch;
class CMsgEntFissureHeroCatch;
class CMsgEntFissureRelease;
class CMsgEntFissureGotoPos;
class CMsgEntFissureTakeFireDemo;
class CMsgEntExitShaderZZone;
class CMsgEntGoInShaderZZone;
class CMsgEntUnTouchShaderZ;
class CMsgEntTouchShaderZ;
class CMsgEntEnterCinematic;
class CMsgEntLeaveCinematic;
class CMsgEntEnterLayerCinematic;
class CMsgEntLeaveLayerCinematic;
class CMsgEntCarriedBegin;
class CMsgEntCarriedEnd;
class CMsgEntCarryBegin;
class CMsgEntCarryEnd;
class CMsgEntCustom;
class CMsgEPAD;
class CMsgEPRM;
class CMsgEPRI;
class CMsgEntForbidHandling;
class CMsgEntAllowHandling;
class CMsgNPCGuard;
class CMsgNPCAttack;
class CMsgNPCInspect;
class CMsgNPCSpawn;
class CMsgNPCAttackHeroInFissure;
class CMsgNMDO;  // the NPC family's classes, declared by the NPC code
class CMsgNMHF;
class CMsgNMUW;
class CMsgEOPD;
class CMsgEUPA;
class CMsgEBRO;
class CMsgEntDie;
class CMsgVehiculeSpeedConsignReached;
class CMsgVehiculeStuck;
class CMsgVehiculeOffTheRoad;
class CMsgVehiculeBesideFollowedVehicule;
class CMsgVehiculeObstacleOnField;
class CMsgVehiculeDestroidObstacle;
// The class name ends in "Swicth" while its handlers end in "Switch". Both spellings must be
// repeated as they stand, since a corrected forward declaration here would merely introduce a
// different class.
class CMsgVehicleAskDrivingBhvAfterSwicth;
class CMsgVehicleAskInVehicleBhvAfterSwitch;
class CMsgDigicodeSuccess;
class CMsgVehicleExit;
class CMsgDigicodeWiresSuccess;
class CMsgDigicodeFailure;
class CMsgEntityCloud;
class CMsgEntityCloudFinished;
class CMsgSymbolProjected;
class CMsgEntCellPhoneOutgoingCall;
class CMsgHeroDamageAcidInEyesNotify;
class CMsgCountdownEnd;

// The entity's block, in CEntity's order.
class CEntityMsgHandlers {
  public:
    // Declaration order fixes the slot order of the virtual table. An operation inserted in the
    // middle shifts those below it, so code compiled against the former order would reach the
    // wrong handler until it is rebuilt.
    virtual int32_t OnMsgUserDefined(CEntity*, CMsgEntUserDefined&) { return 0; }
    // CHitDispatcher sends this message to the struck entity with reaction and impactIntensity at
    // -1 and reads impactIntensity from the message after the send. The reference is not const, so
    // the message can carry a value back: -1 lets PlayImpact derive the intensity from the hit
    // description, while for example 25 is used as it is.
    virtual int32_t OnMsgHit(CEntity*, CMsgEntHit&) { return 0; }
    // Goes to the striker, right after the struck entity was sent its CMsgEntHit for the same
    // slot. The receiver here is therefore the one that dealt the blow, and the dispatcher fills
    // in the contact point, the normal and the bodies and part ids of both sides.
    virtual int32_t OnMsgEHII(CEntity*, CMsgEHII&) { return 0; }
    // The dispatcher sends this request before the messages of its filled slots, and with null as
    // the first argument of Send, as no entity stands on the sending side.
    virtual int32_t OnMsgSEHI(CEntity*, CMsgSEHI&) { return 0; }
    virtual int32_t OnMsgExitDeathZone(CEntity*, CMsgEntExitDeathZone&) { return 0; }
    virtual int32_t OnMsgTriggerScenaric(CEntity*, CMsgEntTriggerScenaric&) { return 0; }
    virtual int32_t OnMsgPathFinished(CEntity*, CMsgEntPathFinished&) { return 0; }
    // The operation shortens the "Behavior" of the message class to "Bhv". An override must copy
    // name and parameter types exactly: a near miss declares a new function and leaves the default
    // in place. Marking it override turns such a slip into a compile error.
    virtual int32_t OnMsgBhvFinished(CEntity*, CMsgEntBehaviorFinished&) { return 0; }
    virtual int32_t OnMsgFissureAskCatch(CEntity*, CMsgEntFissureAskCatch&) { return 0; }
    virtual int32_t OnMsgFissureCatch(CEntity*, CMsgEntFissureCatch&) { return 0; }
    // The general, NPC and hero catches are separate messages with separate operations. No default
    // forwards to another one, so a class that reacts to the three kinds alike has to override
    // each of them.
    virtual int32_t OnMsgFissureNPCCatch(CEntity*, CMsgEntFissureNPCCatch&) { return 0; }
    virtual int32_t OnMsgFissureHeroCatch(CEntity*, CMsgEntFissureHeroCatch&) { return 0; }
    virtual int32_t OnMsgFissureRelease(CEntity*, CMsgEntFissureRelease&) { return 0; }
    virtual int32_t OnMsgFissureGotoPos(CEntity*, CMsgEntFissureGotoPos&) { return 0; }
    virtual int32_t OnMsgFissureTakeFireDemo(CEntity*, CMsgEntFissureTakeFireDemo&) { return 0; }
    // Exit and go-in, untouch and touch are separate operations too. A class that keeps a state
    // between the two halves of a pair must override both halves, or its state stays set.
    virtual int32_t OnMsgExitShaderZZone(CEntity*, CMsgEntExitShaderZZone&) { return 0; }
    virtual int32_t OnMsgGoInShaderZZone(CEntity*, CMsgEntGoInShaderZZone&) { return 0; }
    virtual int32_t OnMsgUnTouchShaderZ(CEntity*, CMsgEntUnTouchShaderZ&) { return 0; }
    virtual int32_t OnMsgTouchShaderZ(CEntity*, CMsgEntTouchShaderZ&) { return 0; }
    // The plain and the layer cinematic have their own enter and leave pairs. An override here
    // does not cover the layer messages unless the class overrides those as well and forwards
    // them.
    virtual int32_t OnMsgEnterCinematic(CEntity*, CMsgEntEnterCinematic&) { return 0; }
    virtual int32_t OnMsgLeaveCinematic(CEntity*, CMsgEntLeaveCinematic&) { return 0; }
    virtual int32_t OnMsgEnterLayerCinematic(CEntity*, CMsgEntEnterLayerCinematic&) { return 0; }
    virtual int32_t OnMsgLeaveLayerCinematic(CEntity*, CMsgEntLeaveLayerCinematic&) { return 0; }
    // The Carried and Carry pairs differ by a few letters only. An override of the wrong pair
    // still compiles when its message type matches its name, so check both against the message
    // that is meant.
    virtual int32_t OnMsgCarriedBegin(CEntity*, CMsgEntCarriedBegin&) { return 0; }
    virtual int32_t OnMsgCarriedEnd(CEntity*, CMsgEntCarriedEnd&) { return 0; }
    virtual int32_t OnMsgCarryBegin(CEntity*, CMsgEntCarryBegin&) { return 0; }
    virtual int32_t OnMsgCarryEnd(CEntity*, CMsgEntCarryEnd&) { return 0; }
    virtual int32_t OnMsgCustom(CEntity*, CMsgEntCustom&) { return 0; }
    virtual int32_t OnMsgEPAD(CEntity*, CMsgEPAD&) { return 0; }
    virtual int32_t OnMsgEPRM(CEntity*, CMsgEPRM&) { return 0; }
    virtual int32_t OnMsgEPRI(CEntity*, CMsgEPRI&) { return 0; }
    // The operations above drop the "Ent" of their message classes, while this one, the next,
    // OnMsgEntDie and OnMsgEntCellPhoneOutgoingCall keep it. The name of a handler therefore has
    // to be looked up and not derived from the class name.
    virtual int32_t OnMsgEntForbidHandling(CEntity*, CMsgEntForbidHandling&) { return 0; }
    virtual int32_t OnMsgEntAllowHandling(CEntity*, CMsgEntAllowHandling&) { return 0; }
    virtual int32_t OnMsgNPCGuard(CEntity*, CMsgNPCGuard&) { return 0; }
    virtual int32_t OnMsgNPCAttack(CEntity*, CMsgNPCAttack&) { return 0; }
    virtual int32_t OnMsgNPCInspect(CEntity*, CMsgNPCInspect&) { return 0; }
    virtual int32_t OnMsgNPCSpawn(CEntity*, CMsgNPCSpawn&) { return 0; }
    virtual int32_t OnMsgNPCAttackHeroInFissure(CEntity*, CMsgNPCAttackHeroInFissure&) { return 0; }
    virtual int32_t OnMsgNMDO(CEntity*, CMsgNMDO&) { return 0; }
    virtual int32_t OnMsgNMHF(CEntity*, CMsgNMHF&) { return 0; }
    virtual int32_t OnMsgNMUW(CEntity*, CMsgNMUW&) { return 0; }
    virtual int32_t OnMsgEOPD(CEntity*, CMsgEOPD&) { return 0; }
    virtual int32_t OnMsgEUPA(CEntity*, CMsgEUPA&) { return 0; }
    virtual int32_t OnMsgEBRO(CEntity*, CMsgEBRO&) { return 0; }
    virtual int32_t OnMsgEntDie(CEntity*, CMsgEntDie&) { return 0; }
    // Six operations from here on spell "Vehicule"; the ask-behaviour and exit operations further
    // down spell "Vehicle". An override has to follow the spelling of its own operation.
    virtual int32_t OnMsgVehiculeSpeedConsignReached(CEntity*, CMsgVehiculeSpeedConsignReached&) { return 0; }
    virtual int32_t OnMsgVehiculeStuck(CEntity*, CMsgVehiculeStuck&) { return 0; }
    virtual int32_t OnMsgVehiculeOffTheRoad(CEntity*, CMsgVehiculeOffTheRoad&) { return 0; }
    virtual int32_t OnMsgVehiculeBesideFollowedVehicule(CEntity*, CMsgVehiculeBesideFollowedVehicule&) {
        return 0;
    }
    virtual int32_t OnMsgVehiculeObstacleOnField(CEntity*, CMsgVehiculeObstacleOnField&) { return 0; }
    virtual int32_t OnMsgVehiculeDestroidObstacle(CEntity*, CMsgVehiculeDestroidObstacle&) { return 0; }
    virtual int32_t OnMsgVehicleAskDrivingBhvAfterSwitch(CEntity*, CMsgVehicleAskDrivingBhvAfterSwicth&) {
        return 0;
    }
    virtual int32_t OnMsgVehicleAskInVehicleBhvAfterSwitch(CEntity*, CMsgVehicleAskInVehicleBhvAfterSwitch&) {
        return 0;
    }
    virtual int32_t OnMsgDigicodeSuccess(CEntity*, CMsgDigicodeSuccess&) { return 0; }
    virtual int32_t OnMsgVehicleExit(CEntity*, CMsgVehicleExit&) { return 0; }
    virtual int32_t OnMsgDigicodeWiresSuccess(CEntity*, CMsgDigicodeWiresSuccess&) { return 0; }
    virtual int32_t OnMsgDigicodeFailure(CEntity*, CMsgDigicodeFailure&) { return 0; }
    virtual int32_t OnMsgEntityCloud(CEntity*, CMsgEntityCloud&) { return 0; }
    virtual int32_t OnMsgEntityCloudFinished(CEntity*, CMsgEntityCloudFinished&) { return 0; }
    virtual int32_t OnMsgSymbolProjected(CEntity*, CMsgSymbolProjected&) { return 0; }
    virtual int32_t OnMsgEntCellPhoneOutgoingCall(CEntity*, CMsgEntCellPhoneOutgoingCall&) { return 0; }
    // The message class ends in "Notify", the operation does not.
    virtual int32_t OnMsgHeroDamageAcidInEyes(CEntity*, CMsgHeroDamageAcidInEyesNotify&) { return 0; }
    // This is the last operation of the entity block. One appended after it leaves the positions
    // of those above unchanged.
    virtual int32_t OnMsgCountdownEnd(CEntity*, CMsgCountdownEnd&) { return 0; }

  protected:
    // Protected and not virtual: a receiver cannot be deleted through a pointer to this block,
    // which would skip the receiver's own destructor. Derived classes can still destroy it as
    // their base, and the virtual table holds nothing but handlers.
    ~CEntityMsgHandlers() = default;
};

// The behaviour's block, in the behaviour family's order.
class CEntityBehaviorMsgHandlers {
  public:
    // These operations repeat the names and signatures of the entity block without overriding
    // them, as the two classes are unrelated. In a class with both blocks as bases, one override
    // would replace both copies, and an unqualified call to an operation it leaves alone would be
    // ambiguous.
    virtual int32_t OnMsgUserDefined(CEntity*, CMsgEntUserDefined&) { return 0; }
    virtual int32_t OnMsgHit(CEntity*, CMsgEntHit&) { return 0; }
    // Third in this block but seventh in the entity's, where the third place belongs to OnMsgEHII.
    // A position taken from one block thus means a different message in the other.
    virtual int32_t OnMsgPathFinished(CEntity*, CMsgEntPathFinished&) { return 0; }
    virtual int32_t OnMsgExitDeathZone(CEntity*, CMsgEntExitDeathZone&) { return 0; }
    virtual int32_t OnMsgTriggerScenaric(CEntity*, CMsgEntTriggerScenaric&) { return 0; }
    virtual int32_t OnMsgFissureAskCatch(CEntity*, CMsgEntFissureAskCatch&) { return 0; }
    virtual int32_t OnMsgFissureCatch(CEntity*, CMsgEntFissureCatch&) { return 0; }
    virtual int32_t OnMsgFissureNPCCatch(CEntity*, CMsgEntFissureNPCCatch&) { return 0; }
    virtual int32_t OnMsgFissureHeroCatch(CEntity*, CMsgEntFissureHeroCatch&) { return 0; }
    virtual int32_t OnMsgFissureRelease(CEntity*, CMsgEntFissureRelease&) { return 0; }
    virtual int32_t OnMsgFissureGotoPos(CEntity*, CMsgEntFissureGotoPos&) { return 0; }
    // Follows the fissure operations here, whereas the entity block has it directly after
    // OnMsgPathFinished.
    virtual int32_t OnMsgBhvFinished(CEntity*, CMsgEntBehaviorFinished&) { return 0; }
    virtual int32_t OnMsgEnterCinematic(CEntity*, CMsgEntEnterCinematic&) { return 0; }
    virtual int32_t OnMsgLeaveCinematic(CEntity*, CMsgEntLeaveCinematic&) { return 0; }
    virtual int32_t OnMsgEnterLayerCinematic(CEntity*, CMsgEntEnterLayerCinematic&) { return 0; }
    virtual int32_t OnMsgLeaveLayerCinematic(CEntity*, CMsgEntLeaveLayerCinematic&) { return 0; }
    virtual int32_t OnMsgCarriedBegin(CEntity*, CMsgEntCarriedBegin&) { return 0; }
    virtual int32_t OnMsgCarriedEnd(CEntity*, CMsgEntCarriedEnd&) { return 0; }
    virtual int32_t OnMsgCarryBegin(CEntity*, CMsgEntCarryBegin&) { return 0; }
    virtual int32_t OnMsgCarryEnd(CEntity*, CMsgEntCarryEnd&) { return 0; }
    virtual int32_t OnMsgCustom(CEntity*, CMsgEntCustom&) { return 0; }
    virtual int32_t OnMsgEHII(CEntity*, CMsgEHII&) { return 0; }
    virtual int32_t OnMsgSEHI(CEntity*, CMsgSEHI&) { return 0; }
    virtual int32_t OnMsgEPAD(CEntity*, CMsgEPAD&) { return 0; }
    virtual int32_t OnMsgEPRM(CEntity*, CMsgEPRM&) { return 0; }
    virtual int32_t OnMsgEPRI(CEntity*, CMsgEPRI&) { return 0; }
    virtual int32_t OnMsgExitShaderZZone(CEntity*, CMsgEntExitShaderZZone&) { return 0; }
    virtual int32_t OnMsgGoInShaderZZone(CEntity*, CMsgEntGoInShaderZZone&) { return 0; }
    virtual int32_t OnMsgUnTouchShaderZ(CEntity*, CMsgEntUnTouchShaderZ&) { return 0; }
    virtual int32_t OnMsgTouchShaderZ(CEntity*, CMsgEntTouchShaderZ&) { return 0; }
    // Stands apart from the other fissure operations in this block, behind the shader zone group.
    virtual int32_t OnMsgFissureTakeFireDemo(CEntity*, CMsgEntFissureTakeFireDemo&) { return 0; }
    virtual int32_t OnMsgEOPD(CEntity*, CMsgEOPD&) { return 0; }
    virtual int32_t OnMsgEUPA(CEntity*, CMsgEUPA&) { return 0; }
    virtual int32_t OnMsgEBRO(CEntity*, CMsgEBRO&) { return 0; }
    virtual int32_t OnMsgEntForbidHandling(CEntity*, CMsgEntForbidHandling&) { return 0; }
    virtual int32_t OnMsgEntAllowHandling(CEntity*, CMsgEntAllowHandling&) { return 0; }
    // Attack and inspect come before guard here; the entity block starts its NPC group with guard.
    virtual int32_t OnMsgNPCAttack(CEntity*, CMsgNPCAttack&) { return 0; }
    virtual int32_t OnMsgNPCInspect(CEntity*, CMsgNPCInspect&) { return 0; }
    virtual int32_t OnMsgNPCGuard(CEntity*, CMsgNPCGuard&) { return 0; }
    virtual int32_t OnMsgNPCSpawn(CEntity*, CMsgNPCSpawn&) { return 0; }
    virtual int32_t OnMsgNMDO(CEntity*, CMsgNMDO&) { return 0; }
    virtual int32_t OnMsgNMHF(CEntity*, CMsgNMHF&) { return 0; }
    virtual int32_t OnMsgNMUW(CEntity*, CMsgNMUW&) { return 0; }
    virtual int32_t OnMsgEntDie(CEntity*, CMsgEntDie&) { return 0; }
    // Off-the-road leads the vehicle group here, while in the entity block it follows the speed
    // consign and stuck operations.
    virtual int32_t OnMsgVehiculeOffTheRoad(CEntity*, CMsgVehiculeOffTheRoad&) { return 0; }
    virtual int32_t OnMsgVehiculeSpeedConsignReached(CEntity*, CMsgVehiculeSpeedConsignReached&) { return 0; }
    virtual int32_t OnMsgVehiculeStuck(CEntity*, CMsgVehiculeStuck&) { return 0; }
    virtual int32_t OnMsgVehiculeBesideFollowedVehicule(CEntity*, CMsgVehiculeBesideFollowedVehicule&) {
        return 0;
    }
    virtual int32_t OnMsgVehiculeObstacleOnField(CEntity*, CMsgVehiculeObstacleOnField&) { return 0; }
    virtual int32_t OnMsgVehiculeDestroidObstacle(CEntity*, CMsgVehiculeDestroidObstacle&) { return 0; }
    virtual int32_t OnMsgVehicleAskDrivingBhvAfterSwitch(CEntity*, CMsgVehicleAskDrivingBhvAfterSwicth&) {
        return 0;
    }
    virtual int32_t OnMsgVehicleAskInVehicleBhvAfterSwitch(CEntity*, CMsgVehicleAskInVehicleBhvAfterSwitch&) {
        return 0;
    }
    virtual int32_t OnMsgVehicleExit(CEntity*, CMsgVehicleExit&) { return 0; }
    // In the entity block this operation closes the NPC group; here it comes after the vehicle
    // operations.
    virtual int32_t OnMsgNPCAttackHeroInFissure(CEntity*, CMsgNPCAttackHeroInFissure&) { return 0; }
    // The three digicode operations are adjacent here, while the entity block has OnMsgVehicleExit
    // between the first and the second.
    virtual int32_t OnMsgDigicodeSuccess(CEntity*, CMsgDigicodeSuccess&) { return 0; }
    virtual int32_t OnMsgDigicodeWiresSuccess(CEntity*, CMsgDigicodeWiresSuccess&) { return 0; }
    virtual int32_t OnMsgDigicodeFailure(CEntity*, CMsgDigicodeFailure&) { return 0; }
    // From this operation to the end the two blocks agree again, in order and in position, since
    // 57 operations precede it in both.
    virtual int32_t OnMsgEntityCloud(CEntity*, CMsgEntityCloud&) { return 0; }
    virtual int32_t OnMsgEntityCloudFinished(CEntity*, CMsgEntityCloudFinished&) { return 0; }
    virtual int32_t OnMsgSymbolProjected(CEntity*, CMsgSymbolProjected&) { return 0; }
    virtual int32_t OnMsgEntCellPhoneOutgoingCall(CEntity*, CMsgEntCellPhoneOutgoingCall&) { return 0; }
    virtual int32_t OnMsgHeroDamageAcidInEyes(CEntity*, CMsgHeroDamageAcidInEyesNotify&) { return 0; }
    virtual int32_t OnMsgCountdownEnd(CEntity*, CMsgCountdownEnd&) { return 0; }

  protected:
    // Protected for the same reason as in the entity block: a behaviour is destroyed through its
    // own type and never through this base.
    ~CEntityBehaviorMsgHandlers() = default;
};
