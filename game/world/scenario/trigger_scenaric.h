// Scenario triggers (class "TGSC"): world entities that carry the game's scenario. A trigger watches four
// lists of conditions and switches "on" when every required condition of its on lists fired in a frame
// and no forbidden one did, "off" likewise from its off lists. A switch enables, disables, forces on or off
// the triggers its id lists name, then sends the entity message "ETSC" with the new state to itself and to
// the entities its conditions collected. g_TriggerScenaricManager (id 56) keeps the active triggers in a
// list of at most 256, to which actors hand the custom message "TriggerMsg". Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "game/camera/camera_context.h"
#include "game/objects/entities/entity.h"
#include "game/objects/messages/message.h"
#include "game/objects/registry/manager.h"
#include "game/world/scenario/trigger_condition.h"

class CTriggerScenaric;
class CMsgEntCustom;

// "VEST": makes a trigger switch on (value 1) or off (0).
class CMsgTriggerScenaricEvent final : public TMsg<CMsgTriggerScenaricEvent> {
  public:
    static CMsgClassInfo s_ClassInfo;
    static CMsgScriptName s_ScriptName;
    explicit CMsgTriggerScenaricEvent(uint8_t value = 0) : value(value) {}

    static int32_t EntityThunk(CEntity& receiver, CEntity* sender, CMsg& message);
    static int32_t BehaviorThunk(CBehavior& receiver, CEntity* sender, CMsg& message) {
        (void)receiver, (void)sender, (void)message;
        return 0;
    }

    uint8_t value;
};

class CTriggerScenaricManager final : public CManagerInterface {
  public:
    static constexpr uint32_t kManagerId = 56;
    static constexpr uint32_t kPoolSize = 256;

    CTriggerScenaricManager() : CManagerInterface(kManagerId, "g_TriggerScenaricManager") {}

    // A node at the tail for the trigger; false when all 256 are in use.
    bool Append(CTriggerScenaric& trigger);
    bool Remove(CTriggerScenaric& trigger);
    bool Holds(const CTriggerScenaric& trigger) const;
    // Hands the message to the custom-message handler of every listed trigger, in list order.
    void BroadcastCustomMessage(CMsgEntCustom& message);
    void Clear() { active_.clear(); }
    uint32_t NodeCount() const { return uint32_t(active_.size()); }

    void OnEngineQuit() override {}

  private:
    std::vector<CTriggerScenaric*> active_;  // never more than kPoolSize: reserved once, never grown past
};

extern CTriggerScenaricManager g_TriggerScenaricManager;

class CTriggerScenaric : public CEntity {
  public:
    static CEntityClassDesc s_ClassDesc;  // "TGSC"
    static constexpr uint32_t kOnDelayTimers = 16;

    enum EIdList : uint32_t {
        kEnableWhenOn,
        kDisableWhenOn,
        kEnableWhenOff,
        kDisableWhenOff,
        kMakeOnWhenOn,
        kMakeOffWhenOn,
        kMakeOnWhenOff,
        kMakeOffWhenOff,
        kIdListCount,
    };
    enum EConditionList : uint32_t {
        kOnRequired,
        kOnForbidden,
        kOffRequired,
        kOffForbidden,
        kConditionListCount
    };

    ~CTriggerScenaric() override;

    // ---- Entity operations
    // The entity's keys, then the trigger's.
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;
    void Enable() override;
    void Disable() override;
    void Reset() override;
    void Manage() override;
    int32_t OnMsgCustom(CEntity* sender, CMsgEntCustom& message) override;

    // ---- Trigger operations
    virtual int32_t HandleTriggerEvent(CEntity* sender, CMsgTriggerScenaricEvent& message);
    virtual void ResetTriggerState();
    virtual bool OnSwitchOn() { return true; }
    virtual bool OnSwitchOff() { return true; }
    virtual void OnReceiverSwitchedOn(CEntity& entity) { (void)entity; }
    virtual void OnReceiverSwitchedOff(CEntity& entity) { (void)entity; }

    // The trigger's own activation (its conditions armed, on the active list); the entity's activation
    // (its lists) is another matter.
    void ActivateTrigger();
    void DeactivateTrigger();
    bool Switch(bool on, std::vector<CEntity*>& receivers);
    void SwitchOnOrDelay(bool useDelay, std::vector<CEntity*>& receivers);
    bool EvaluateLists(bool on, std::vector<CEntity*>& receivers);

    bool AtMaxActivations() const { return maxActivations != 0 && activationCount >= maxActivations; }
    std::vector<CTriggerConditionItem>& Conditions(EConditionList list) { return conditions[list]; }

    uint8_t active = 0;
    uint32_t activationCount = 0;
    float onDelayTimers[kOnDelayTimers] = {};
    uint8_t enabledAtStart = 1;
    uint32_t maxActivations = 0;
    float onDelayTime = 0.0f;
    uint8_t onOffAtInitTerm = 0;
    CCameraContextCondition onHeroContext, offHeroContext;
    std::vector<CTriggerConditionItem> conditions[kConditionListCount];
    // The ids as read and the entities they name (resolved at Init, cleared at Term).
    struct EntityRef {
        uint64_t id = 0;
        CEntity* object = nullptr;
    };
    std::vector<EntityRef> idLists[kIdListCount];

  private:
    // A counted switch on: the count, the log line, and the end of the trigger at its last activation
    // when it has no way back off.
    void SwitchOnCounted(std::vector<CEntity*>& receivers);
    void ForEachItem(void (CTriggerCondition::*operation)());
    // The trigger of an id list entry, null for anything that is not a trigger.
    static CTriggerScenaric* AsTrigger(CEntity* entity);
};

// The id list keys in the order of EIdList.
extern const char* const kTriggerIdListKeys[CTriggerScenaric::kIdListCount];

// Registers "TGSC" and the acting trigger classes with the entity classes; the registries are built
// afterwards.
void RegisterTriggerClasses();
// Gives "VEST" to the object model's registration, before it runs, in the place its handler name takes.
void InstallTriggerEventMessage();
// Puts the script class "CMsgTriggerScenaricEvent" (IsOn, IsOff, SetOn, SetOff) on the binding list.
void LinkTriggerEventScriptClass();
