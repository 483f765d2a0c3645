/*
 * Lets an NPC change walking style while conditions on its situation or gait hold.
 * CNpc::UpdateSwitchDynamic evaluates the module in force and, once a configuration is ready, lets
 * Apply push or pop that configuration's style on the NPC's stack. The sign of m_Handle is the
 * shared state: below zero the enter conditions are timed, otherwise the exit conditions. Evaluate
 * has to run before Apply, because it sets the m_Active and m_Ready that Apply reads.
 */
#include "game/npc/base/reactions/npc_switch_dynamic.h"

#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/npc/base/npc.h"

namespace {

constexpr int32_t kSituationInspecting = 60;
constexpr int32_t kSituationAttackEngaged = 61;
constexpr int32_t kSituationTargeted = 62;
constexpr int32_t kSituationAfraid = 63;
constexpr int32_t kSituationScripted = 71;
constexpr int32_t kSituationConditionTen = 80;

}  // namespace

// A false result is not the same as a failed condition: Holds compares it with m_State, so while
// situation 71 is on, a type 0 condition with State 0 holds.
bool CNpcCondition::Test(const CNpc& npc, int32_t type) {
    if (type != 10 && npc.IsSituationOn(kSituationScripted, 0.0f)) return false;
    switch (type) {
        case 0:
            return npc.IsSituationOn(kSituationInspecting, 0.0f);
        case 1:
            return npc.IsSituationOn(kSituationAttackEngaged, 0.0f);
        case 2:
            return npc.IsSituationOn(kSituationAfraid, 0.0f);
        case 3:
            return npc.IsSituationOn(kSituationTargeted, 0.0f);
        case 5:
            return true;
        case 6:
        case 7:
        case 8:
        case 9: {
            // Without a stack owner the four gait types are false, type 6 included. Otherwise 6
            // means no front step, and 7, 8 and 9 split the step into thirds: a front of 0.5
            // satisfies type 8 alone.
            if (!npc.configStack.owner) return false;
            float front = 0.0f;
            const bool stepping = CNpc::s_LocomotionFrontStep && CNpc::s_LocomotionFrontStep(npc, front);
            if (type == 6) return !stepping;
            if (!stepping) return false;
            if (type == 7) return front <= 0.333f;
            if (type == 8) return front > 0.333f && front <= 0.666f;
            return front > 0.666f;
        }
        case 10:
            return npc.IsSituationOn(kSituationConditionTen, 0.0f);
        // 4 needs a perceived character's blow box against the NPC's body: no perceived blow carries its box
        // yet, so it never holds.
        default:
            return false;
    }
}

void CNpcConditionSet::Load(const oxXMBNode& node) {
    m_Conditions.clear();
    const oxXMBNode list = node.GetChildByName("Conditions");
    const int32_t count = list.IsArray() ? list.GetArraySize() : 0;
    for (int32_t i = 0; i < count; ++i) {
        const oxXMBNode item = list.GetArrayItem(i);
        CNpcCondition condition;
        // The defaults give type 4 wanted false, which holds whatever the NPC does, so an item
        // with neither key does not block its set.
        condition.m_Type = XmbReadInt(item, "Type", 4);
        condition.m_State = XmbReadInt(item, "State", 0) == 1;
        m_Conditions.push_back(condition);
    }
    ReadKnowledgeDelay(m_Delay, node.GetChildByName("Delay"));
    m_Elapsed = 0.0f;
}

// One failing condition throws away the time gathered so far. With a delay of 1.0 and steps of
// 0.25, the set is true on the fourth step in a row, and a failure on the third starts the count
// again.
bool CNpcConditionSet::Evaluate(const CNpc& npc, float dt) {
    for (const CNpcCondition& condition : m_Conditions)
        if (!condition.Holds(npc)) {
            m_Elapsed = 0.0f;
            return false;
        }
    m_Elapsed += dt;
    return m_Elapsed >= m_Delay.value;
}

void CNpcConditionSet::Redraw() {
    DrawKnowledgeDelay(m_Delay);
    m_Elapsed = 0.0f;
}

void CNpcSwitchConfig::Redraw() {
    m_Enter.Redraw();
    m_Exit.Redraw();
    m_Ready = 0;
}

void CNpcSwitchDynamicModule::Load(CNpc*, const oxXMBNode& node) {
    m_Configs.clear();
    // m_Active points into m_Configs, so it must not outlive the elements just cleared.
    m_Active = nullptr;
    const oxXMBNode list = node.GetChildByName("Configs");
    const int32_t count = list.IsArray() ? list.GetArraySize() : 0;
    m_Configs.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const oxXMBNode item = list.GetArrayItem(i);
        CNpcSwitchConfig& config = m_Configs[static_cast<size_t>(i)];
        config.m_SwitchTo = XmbReadInt(item, "SwitchTo", 1);
        config.m_Enter.Load(item.GetChildByName("ConditionsEnter"));
        config.m_Exit.Load(item.GetChildByName("ConditionsExit"));
    }
}

void CNpcSwitchDynamicModule::Init() {
    for (CNpcSwitchConfig& config : m_Configs) {
        config.Redraw();
        config.m_Handle = -1;
    }
    m_Active = nullptr;
}

void CNpcSwitchDynamicModule::Begin() {
    for (CNpcSwitchConfig& config : m_Configs)
        config.Redraw();
}

bool CNpcSwitchDynamicModule::EvaluateConfig(CNpc& npc, CNpcSwitchConfig& config, float dt) {
    // An empty enter set is ready at once, while an empty exit set is never ready, so such a style
    // stays until Stop pops it.
    if (config.m_Handle < 0) {
        config.m_Ready = config.m_Enter.Empty() ? 1 : config.m_Enter.Evaluate(npc, dt);
    } else {
        // Something else emptied the stack: the style goes back on while the switch lasts.
        if (!npc.configStack.HasConfig(config.m_Handle))
            config.m_Handle = npc.configStack.PushById(config.m_SwitchTo);
        config.m_Ready = config.m_Exit.Empty() ? 0 : config.m_Exit.Evaluate(npc, dt);
    }
    return config.m_Ready != 0;
}

bool CNpcSwitchDynamicModule::Evaluate(CNpc& npc, float dt) {
    if (m_Active) {
        // A ready configuration is released here, which leaves Apply nothing to do in this frame.
        // Its handle and elapsed time are untouched, so if its conditions still hold in the next
        // frame, the loop below can pick it again and Apply acts then.
        if (!EvaluateConfig(npc, *m_Active, dt)) return false;
        m_Active = nullptr;
        return true;
    }
    bool any = false;
    for (CNpcSwitchConfig& config : m_Configs)
        if (EvaluateConfig(npc, config, dt)) {
            m_Active = &config;
            any = true;
        }
    return any;
}

void CNpcSwitchDynamicModule::Apply(CNpc& npc) {
    CNpcSwitchConfig* config = m_Active;
    if (!config || !config->m_Ready) return;
    if (config->m_Handle < 0) {
        config->m_Handle = npc.configStack.PushById(config->m_SwitchTo);
    } else {
        npc.configStack.PopByHandle(config->m_Handle);
        config->m_Handle = -1;
    }
    config->Redraw();
}

void CNpcSwitchDynamicModule::Stop(CNpc& npc) {
    if (m_Active && npc.configStack.owner) {
        npc.configStack.PopByHandle(m_Active->m_Handle);
        m_Active->m_Handle = -1;
    }
    m_Active = nullptr;
}

void CNpc::UpdateSwitchDynamic(float dt) {
    auto* active = static_cast<CNpcSwitchDynamicModule*>(GetActiveModule(CNpcModules::kSwitchDynamic));
    // CNpcWoundedModule raises this situation and pushes a style of its own, so the switch gives
    // way. Forgetting currentSwitch makes the module begin anew, with fresh delays, once the
    // situation is over.
    if (IsSituationOn(kSituationWounded, 0.0f)) {
        if (currentSwitch) currentSwitch->Stop(*this);
        currentSwitch = nullptr;
        return;
    }
    if (active != currentSwitch) {
        if (currentSwitch) currentSwitch->Stop(*this);
        if (active) active->Begin();
        currentSwitch = active;
    }
    if (configStack.owner && active && active->Evaluate(*this, dt)) active->Apply(*this);
}
