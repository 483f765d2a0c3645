/*
 * Reads an NPC's module settings into a fixed set of blocks and decides which block is in force
 * when both the NPC and its running behaviour have settings. Load gives a block one of three
 * states from its "if" value and reads its fields only when it is defined. SetOwner and Start then
 * act on the defined blocks, so they have to follow Load. Update picks block by block between the
 * behaviour's record and the NPC's own through ActiveModuleBlock, which other code can ask as
 * well.
 */
#include "game/npc/base/npc_module_blocks.h"

#include "game/npc/base/npc.h"

#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/behaviors/behavior.h"
#include "game/objects/registry/class_registry.h"

namespace {

// Indexed by block number, in the same order as the pointer list in the constructor: entry 3,
// "VisualStimuliPerception", is loaded into m_VisualStimuliPerception. A block added or moved here
// has to be added or moved there too, or settings land in the wrong block.
const char* const kBlockKeys[CNpcModules::kBlockCount] = {"VisualStimuliGeneration",
                                                          "AudioStimuliGeneration",
                                                          "OdorStimuliGeneration",
                                                          "VisualStimuliPerception",
                                                          "AudioStimuliPerception",
                                                          "OdorStimuliPerception",
                                                          "VisualStimuliInspection",
                                                          "AudioStimuliInspection",
                                                          "OdorStimuliInspection",
                                                          "LookAround",
                                                          "HideAndFlee",
                                                          "OpenDoor",
                                                          "BreakObstacles",
                                                          "Alert",
                                                          "Block",
                                                          "Dodge",
                                                          "KnockOut",
                                                          "SwitchDynamic",
                                                          "TargetSelection",
                                                          "GenericActing",
                                                          "AttackActing",
                                                          "Wounded",
                                                          "Properties"};

// The "if" of a block: an integer, the first element of an array, or the first child of a node of its own.
int32_t ReadIf(const oxXMBNode& block) {
    // A block without "if", or with an empty array, gives 0 and so stays unset.
    const oxXMBNode field = block.GetChildByName("if");
    if (field.HasValue()) {
        if (field.IsArray()) return field.GetArraySize() > 0 ? field.GetArrayItem(0).GetInt32() : 0;
        return field.GetInt32();
    }
    if (field.GetChildCount() > 0) return static_cast<int32_t>(XmbReadFirstIntDefault(field, 0));
    return 0;
}

// The family is matched by class code along the descriptor's chain, so derived NPC behaviours
// count too; a null behaviour or one without a descriptor does not.
bool IsNpcBehavior(const CBehavior* behavior) {
    return behavior && behavior->classDesc && behavior->classDesc->IsKindOf(MakeClassCode("NPCB"));
}

}  // namespace

void CNpcVisualStimuliGenerationModule::Load(CNpc*, const oxXMBNode& node) {
    m_Radius = XmbReadFloat(node, "Radius", 0.0f);
    m_Intensity = XmbReadFloat(node, "Intensity", 0.0f);
}

void CNpcAudioStimuliGenerationModule::Load(CNpc*, const oxXMBNode& node) {
    m_Intensity = XmbReadFloat(node, "Intensity", 0.0f);
    m_MoveSoundRadiusPerMeterSecond = XmbReadFloat(node, "MoveSoundRadiusPerMeterSecond", 0.0f);
    m_MoveSoundMinimumSpeedToGenerate = XmbReadFloat(node, "MoveSoundMinimumSpeedToGenerate", 0.0f);
    m_MoveSoundMaximumSpeedToClamp = XmbReadFloat(node, "MoveSoundMaximumSpeedToClamp", 0.0f);
}

void CNpcOdorStimuliGenerationModule::Load(CNpc*, const oxXMBNode& node) {
    m_Intensity = XmbReadFloat(node, "Intensity", 0.0f);
    m_Radius = XmbReadFloat(node, "Radius", 0.0f);
    m_LifeDuration = XmbReadFloat(node, "LifeDuration", 0.0f);
    m_Frequency = XmbReadFloat(node, "Frequency", 0.0f);
}

// A key left out reads as 0; the near/far and angle order is put right later by CNpcModules::Load,
// not here.
void CNpcVisualStimuliPerceptionModule::Load(CNpc*, const oxXMBNode& node) {
    m_NearDistance = XmbReadFloat(node, "NearDistance", 0.0f);
    m_FarDistance = XmbReadFloat(node, "FarDistance", 0.0f);
    m_CentralAngle = XmbReadFloat(node, "CentralAngle", 0.0f);
    m_PeripheralAngle = XmbReadFloat(node, "PeripheralAngle", 0.0f);
    m_Flags = ReadXmbInt(node, "Flags", 0);
    m_MinimumIntensity = XmbReadFloat(node, "MinimumIntensity", 0.0f);
}

void CNpcStimuliPerceptionModule::Load(CNpc*, const oxXMBNode& node) {
    m_NearDistance = XmbReadFloat(node, "NearDistance", 0.0f);
    m_FarDistance = XmbReadFloat(node, "FarDistance", 0.0f);
    m_Flags = ReadXmbInt(node, "Flags", 0);
    m_MinimumIntensity = XmbReadFloat(node, "MinimumIntensity", 0.0f);
}

void CNpcStimuliInspectionModule::Load(CNpc*, const oxXMBNode& node) {
    m_MinimumDuration = XmbReadFloat(node, "MinimumDuration", 0.0f);
    m_MaximumDuration = XmbReadFloat(node, "MaximumDuration", 0.0f);
    m_SpeedToReach = XmbReadFloat(node, "SpeedToReach", 0.0f);
    m_Flags = ReadXmbInt(node, "Flags", 0);
}

void CNpcPropertiesModule::Load(CNpc*, const oxXMBNode& node) {
    m_Flags = ReadXmbInt(node, "Flags", 0);
}

const char* CNpcModules::BlockKey(int32_t block) {
    return block >= 0 && block < kBlockCount ? kBlockKeys[block] : "";
}

// The list points at this object's own members, which lets the other methods walk the differently
// typed blocks by number.
CNpcModules::CNpcModules()
    : blocks_{&m_VisualStimuliGeneration,
              &m_AudioStimuliGeneration,
              &m_OdorStimuliGeneration,
              &m_VisualStimuliPerception,
              &m_AudioStimuliPerception,
              &m_OdorStimuliPerception,
              &m_VisualStimuliInspection,
              &m_AudioStimuliInspection,
              &m_OdorStimuliInspection,
              &m_LookAround,
              &m_HideAndFlee,
              &m_OpenDoor,
              &m_BreakObstacles,
              &m_Alert,
              &m_Block,
              &m_Dodge,
              &m_KnockOut,
              &m_SwitchDynamic,
              &m_TargetSelection,
              &m_GenericActing,
              &m_AttackActing,
              &m_Wounded,
              &m_Properties} {}

// An index out of range gives null, so callers may pass one unchecked but must test the result.
CNpcModule* CNpcModules::Block(int32_t block) const {
    return block >= 0 && block < kBlockCount ? blocks_[block] : nullptr;
}

// The state is cleared first so that a second load cannot keep an old choice. With "if" 1 the
// fields come from the "then" child; with 2 the block is off and "then" is not read; another
// value, such as 3, leaves it unset. In the last two cases the fields keep what they held, so the
// state has to be checked before they are used.
void CNpcModules::ReadBlock(CNpcModule& block, CNpc* owner, const oxXMBNode& node) {
    block.m_State = CNpcModule::kUnset;
    const int32_t choice = ReadIf(node);
    if (choice == CNpcModule::kDefined) {
        block.m_State = CNpcModule::kDefined;
        block.Load(owner, node.GetChildByName("then"));
    } else if (choice == CNpcModule::kOff) {
        block.m_State = CNpcModule::kOff;
    }
}

void CNpcModules::Load(CNpc* owner, const oxXMBNode& node) {
    for (int32_t i = 0; i < kBlockCount; ++i)
        ReadBlock(*blocks_[i], owner, node.GetChildByName(kBlockKeys[i]));
    // Far is never left below near: near 10 with far 5 gives far 10. This has to wait until the
    // blocks are read.
    for (CNpcStimuliPerceptionModule* sense : {&m_AudioStimuliPerception, &m_OdorStimuliPerception})
        if (sense->m_NearDistance > sense->m_FarDistance) sense->m_FarDistance = sense->m_NearDistance;
    CNpcVisualStimuliPerceptionModule& sight = m_VisualStimuliPerception;
    if (sight.m_NearDistance > sight.m_FarDistance) sight.m_FarDistance = sight.m_NearDistance;
    // The peripheral angle is widened to hold the central one: central 60 with peripheral 40 gives
    // 60 for both.
    if (sight.m_PeripheralAngle < sight.m_CentralAngle) sight.m_PeripheralAngle = sight.m_CentralAngle;
    m_PropertiesView.state = m_Properties.m_State;
    m_PropertiesView.m_Flags = m_Properties.m_Flags;
}

// Starts this record's own defined blocks whatever behaviour is running; unlike Update, it does
// not look for a behaviour's override.
void CNpcModules::Start() {
    for (CNpcModule* block : blocks_)
        if (block->m_State == CNpcModule::kDefined) block->Start();
}

// The record keeps the owner in any case, since Update needs it, but only blocks already defined
// receive it. A block that becomes defined by a later Load needs another call.
void CNpcModules::SetOwner(CNpc* owner) {
    m_Owner = owner;
    for (CNpcModule* block : blocks_)
        if (block->m_State == CNpcModule::kDefined) block->m_Owner = owner;
}

// The behaviour's record has the first say: defined there wins, off there gives null even if the
// NPC defines the block, and unset there falls through to the NPC's own. For example, an NPC with
// LookAround defined has none while its behaviour sets that block to 2. Null means that no block
// is in force.
CNpcModule* ActiveModuleBlock(const CNpcModules* own, const CBehavior* behavior, int32_t block) {
    if (block < 0 || block >= CNpcModules::kBlockCount) return nullptr;
    if (IsNpcBehavior(behavior)) {
        // The modules interface is separate from CBehavior, so it is found by a dynamic cast; a
        // behaviour without it or without a record leaves the choice to the NPC's settings.
        auto* holder = dynamic_cast<INpcBehaviorModules*>(const_cast<CBehavior*>(behavior));
        const CNpcModules* record = holder ? holder->BehaviorModules() : nullptr;
        if (const CNpcModule* mine = record ? record->Block(block) : nullptr) {
            if (mine->m_State == CNpcModule::kDefined) return const_cast<CNpcModule*>(mine);
            if (mine->m_State == CNpcModule::kOff) return nullptr;
        }
    }
    CNpcModule* defined = own ? own->Block(block) : nullptr;
    return defined && defined->m_State == CNpcModule::kDefined ? defined : nullptr;
}

void CNpcModules::Update() {
    // The blocks are found through the owner, so either of its records updates the same blocks.
    const CNpcModules* own = m_Owner && m_Owner->modules ? m_Owner->modules : this;
    // Without an owner there is no behaviour to ask, and this record's own defined blocks are
    // updated.
    const CBehavior* running = m_Owner ? m_Owner->runningBehavior : nullptr;
    for (int32_t block = 0; block < kBlockCount; ++block)
        if (CNpcModule* inForce = ActiveModuleBlock(own, running, block)) inForce->Update();
}
