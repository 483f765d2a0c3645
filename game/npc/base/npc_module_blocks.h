// An NPC's module settings ("Capacities"): 23 blocks, each chosen by its "if" (1 defined from its "then",
// 2 switched off, anything else unset), one set read for the NPC's definition and one for each NPC
// behaviour. The block in force for a module is the running NPC behaviour's when it defines or switches off
// the module, else the NPC's own when defined. The perception side (what the NPC emits, senses and goes to
// inspect, and its "Properties") carries its values, as do the look-around, hide-and-flee and fight blocks;
// the other reaction blocks keep only their state for now.
//
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "game/characters/character/queries/character_queries.h"
#include "game/npc/base/npc_module.h"
#include "game/npc/base/reactions/npc_hide_and_flee.h"
#include "game/npc/base/reactions/npc_switch_dynamic.h"
#include "game/npc/base/reactions/npc_target_selection.h"
#include "game/npc/base/reactions/npc_wounded_module.h"

class CNpc;
class CBehavior;
class oxXMBNode;

class CNpcVisualStimuliGenerationModule : public CNpcModule {
  public:
    void Load(CNpc* owner, const oxXMBNode& node) override;
    float m_Radius = 0.0f;
    float m_Intensity = 0.0f;
};

class CNpcAudioStimuliGenerationModule : public CNpcModule {
  public:
    void Load(CNpc* owner, const oxXMBNode& node) override;
    float m_Intensity = 0.0f;
    float m_MoveSoundRadiusPerMeterSecond = 0.0f;
    float m_MoveSoundMinimumSpeedToGenerate = 0.0f;
    float m_MoveSoundMaximumSpeedToClamp = 0.0f;
};

class CNpcOdorStimuliGenerationModule : public CNpcModule {
  public:
    void Load(CNpc* owner, const oxXMBNode& node) override;
    float m_Radius = 0.0f;
    float m_Intensity = 0.0f;
    float m_LifeDuration = 0.0f;
    float m_Frequency = 0.0f;
};

// Angles in degrees, full apex angles of the two cones.
class CNpcVisualStimuliPerceptionModule : public CNpcModule {
  public:
    void Load(CNpc* owner, const oxXMBNode& node) override;
    float m_NearDistance = 0.0f;
    float m_FarDistance = 0.0f;
    float m_CentralAngle = 0.0f;
    float m_PeripheralAngle = 0.0f;
    uint32_t m_Flags = 0;
    float m_MinimumIntensity = 0.0f;
};

// Hearing and smelling.
class CNpcStimuliPerceptionModule : public CNpcModule {
  public:
    void Load(CNpc* owner, const oxXMBNode& node) override;
    float m_NearDistance = 0.0f;
    float m_FarDistance = 0.0f;
    uint32_t m_Flags = 0;
    float m_MinimumIntensity = 0.0f;
};

class CNpcStimuliInspectionModule : public CNpcModule {
  public:
    void Load(CNpc* owner, const oxXMBNode& node) override;
    float m_MinimumDuration = 0.0f;
    float m_MaximumDuration = 0.0f;
    float m_SpeedToReach = 0.0f;
    uint32_t m_Flags = 0;
};

class CNpcPropertiesModule : public CNpcModule {
  public:
    void Load(CNpc* owner, const oxXMBNode& node) override;
    uint32_t m_Flags = 0;
};

class CNpcMalus;

// What a malus is matched against: the hit's level and type and what the NPC is doing.
struct CNpcMalusQuery {
    int32_t hitLevel = 0;
    int32_t hitType = 0;
    int32_t hitsTaken = 0;
    // The gait bit: 1 not stepping, 2 stepping up to 0.666 of the front step range, 3 above.
    int32_t gaitBit = 1;
    // The "ConfigID" of the locomotion configuration in force (0 without one).
    int32_t configId = 0;
};

// The "KnockOut" block: its maluses in list order (their classes: npc_knock_out.h).
class CNpcKnockOutModule : public CNpcModule {
  public:
    // "MalusList": one malus per element of its kind (1 to 4); any other kind leaves a null entry.
    void Load(CNpc* owner, const oxXMBNode& node) override;
    void InitMaluses(CNpc* owner);
    void TermMaluses();
    // Each malus's Reset, last to first, then the list emptied.
    void Clear();
    // The first malus that matches; null entries are passed over.
    const CNpcMalus* FindMalus(uint64_t nameHash, const CNpcMalusQuery& query) const;

    CNpcKnockOutModule();
    ~CNpcKnockOutModule() override;
    CNpcKnockOutModule(const CNpcKnockOutModule&) = delete;
    CNpcKnockOutModule& operator=(const CNpcKnockOutModule&) = delete;

    std::vector<std::unique_ptr<CNpcMalus>> m_Maluses;
};

class CNpcModules {
  public:
    enum EBlock : int32_t {
        kVisualStimuliGeneration,
        kAudioStimuliGeneration,
        kOdorStimuliGeneration,
        kVisualStimuliPerception,
        kAudioStimuliPerception,
        kOdorStimuliPerception,
        kVisualStimuliInspection,
        kAudioStimuliInspection,
        kOdorStimuliInspection,
        kLookAround,
        kHideAndFlee,
        kOpenDoor,
        kBreakObstacles,
        kAlert,
        kBlock,
        kDodge,
        kKnockOut,
        kSwitchDynamic,
        kTargetSelection,
        kGenericActing,
        kAttackActing,
        kWounded,
        kProperties,
        kBlockCount
    };
    // The block's key under the record's node.
    static const char* BlockKey(int32_t block);

    CNpcModules();
    virtual ~CNpcModules() = default;
    CNpcModules(const CNpcModules&) = delete;
    CNpcModules& operator=(const CNpcModules&) = delete;

    // Reads the 23 blocks in table order; the perception blocks' far distance (and the visual one's
    // peripheral angle) are raised to their near distance (central angle).
    virtual void Load(CNpc* owner, const oxXMBNode& node);
    // The knock-out block's maluses: reset and freed, started, stopped.
    virtual void Clear();
    virtual void Init(CNpc* owner);
    virtual void Term();
    // Start of every defined block.
    virtual void Start();
    // Update of the block in force of each module of the owner, in the update order.
    virtual void Update();
    void SetOwner(CNpc* owner);

    CNpcModule* Block(int32_t block) const;
    // The block read: the "if" (1 or 2) sets its state; 1 also reads the "then".
    static void ReadBlock(CNpcModule& block, CNpc* owner, const oxXMBNode& node);

    CNpc* m_Owner = nullptr;
    CNpcVisualStimuliGenerationModule m_VisualStimuliGeneration;
    CNpcAudioStimuliGenerationModule m_AudioStimuliGeneration;
    CNpcOdorStimuliGenerationModule m_OdorStimuliGeneration;
    CNpcVisualStimuliPerceptionModule m_VisualStimuliPerception;
    CNpcStimuliPerceptionModule m_AudioStimuliPerception;
    CNpcStimuliPerceptionModule m_OdorStimuliPerception;
    CNpcStimuliInspectionModule m_VisualStimuliInspection;
    CNpcStimuliInspectionModule m_AudioStimuliInspection;
    CNpcStimuliInspectionModule m_OdorStimuliInspection;
    CNpcLookAroundModule m_LookAround;
    CNpcHideAndFleeModule m_HideAndFlee;
    // The reaction blocks below keep only their state until their modules land.
    CNpcModule m_OpenDoor;
    CNpcModule m_BreakObstacles;
    CNpcModule m_Alert;
    CNpcModule m_Block;
    CNpcModule m_Dodge;
    CNpcKnockOutModule m_KnockOut;
    CNpcSwitchDynamicModule m_SwitchDynamic;
    CNpcTargetSelectionModule m_TargetSelection;
    CNpcModule m_GenericActing;
    CNpcAttackActingModule m_AttackActing;
    CNpcWoundedModule m_Wounded;
    CNpcPropertiesModule m_Properties;
    // The "Properties" block as the character queries read it.
    CPropertiesBlock m_PropertiesView;

  private:
    CNpcModule* blocks_[kBlockCount] = {};
};

// What an NPC behaviour ('NPCB') gives the rule of the block in force: its own module record.
class INpcBehaviorModules {
  public:
    virtual ~INpcBehaviorModules() = default;
    virtual CNpcModules* BehaviorModules() = 0;
};

// The block in force for the NPC whose own record is `own`, its running behaviour being `behavior` (null:
// none): the behaviour's own block when it is an NPC behaviour whose record defines (1) or switches off (2)
// the module, else the NPC's when defined, else null.
CNpcModule* ActiveModuleBlock(const CNpcModules* own, const CBehavior* behavior, int32_t block);
