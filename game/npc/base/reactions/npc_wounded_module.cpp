/*
 * Holds two independent NPC modules. In the acting one, TryAct goes through the descriptions for a
 * condition, MayAct checks delay, style, distance and chance, and an accepted request restarts the
 * delays that Update counts down. The wounded one compares life with a level in Update, keeps the
 * wounded style on the configuration stack while life is at or below it, and gives life back at
 * intervals.
 */
#include "game/npc/base/reactions/npc_wounded_module.h"

#include <cmath>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/ai/ai_stimulus.h"
#include "game/ai/link/ai_link.h"
#include "game/ai/manager/ai_manager.h"
#include "game/characters/body/life/actor_life.h"
#include "game/npc/base/npc.h"
#include "game/objects/behaviors/behavior.h"
#include "game/objects/registry/object_host.h"

namespace {

const char* WoundedNameOf(const CEntity* entity) {
    return entity && entity->name && entity->name[0] ? entity->name : "?";
}

// Stops at exactly 0, because TryAct and MayAct compare the delays with 0.0f: 0.05 less a step of
// 0.1 gives 0, not -0.05.
float ActingCountDown(float value, float dt) {
    return value > dt ? value - dt : 0.0f;
}

}  // namespace

void CNpcAttackActingModule::Load(CNpc*, const oxXMBNode& node) {
    m_Descriptions.clear();
    const oxXMBNode list = node.GetChildByName("Descriptions");
    const int32_t count = list.IsArray() ? list.GetArraySize() : 0;
    for (int32_t i = 0; i < count; ++i) {
        const oxXMBNode item = list.GetArrayItem(i);
        CNpcAttackActingDescription d;
        d.m_Condition = XmbReadInt(item, "Condition", 0);
        d.m_TrialChance = XmbReadFloat(item, "TrialChance", 50.0f);
        // The distance limits come from the condition, not from the node: condition 14 gives 6 to
        // 20, condition 0 gives 3 to 100, the others 3 to 20.
        d.m_MinDistance = d.m_Condition == 14 ? 6.0f : 3.0f;
        d.m_MaxDistance = d.m_Condition == 0 ? 100.0f : 20.0f;
        const oxXMBNode animations = item.GetChildByName("RandomAnimations");
        d.m_AnimationCount = animations.IsArray() ? animations.GetArraySize() : 0;
        ReadKnowledgeDelay(d.m_MinDelay, item.GetChildByName("MinDelay"));
        d.m_ValidInDynamic = ReadXmbInt(item, "ValidInDynamic", 0);
        const oxXMBNode stimulus = item.GetChildByName("GenerateStimulus");
        d.m_StimulusEnabled = XmbReadInt(stimulus, "Enabled", 0) != 0;
        d.m_StimulusIntensity = XmbReadFloat(stimulus, "Intensity", 100.0f);
        d.m_StimulusRadius = XmbReadFloat(stimulus, "Radius", 15.0f);
        m_Descriptions.push_back(d);
    }
    ReadKnowledgeDelay(m_GlobalMinDelay, node.GetChildByName("GlobalMinDelay"));
    m_GlobalDelay = 0.0f;
}

void CNpcAttackActingModule::Start() {
    for (CNpcAttackActingDescription& d : m_Descriptions) {
        DrawKnowledgeDelay(d.m_MinDelay);
        d.m_Delay = d.m_MinDelay.value;
    }
    DrawKnowledgeDelay(m_GlobalMinDelay);
    m_GlobalDelay = m_GlobalMinDelay.value;
}

void CNpcAttackActingModule::Init() {
    for (CNpcAttackActingDescription& d : m_Descriptions)
        d.m_Cursor = d.m_AnimationCount > 0 ? NpcRand15() % d.m_AnimationCount : 0;
    Start();
}

void CNpcAttackActingModule::Update() {
    CNpc* npc = m_Owner;
    // The delays stand still while the NPC has no running behaviour.
    if (!npc || !npc->runningBehavior) return;
    const float dt = GameFrameTime();
    for (CNpcAttackActingDescription& d : m_Descriptions)
        d.m_Delay = ActingCountDown(d.m_Delay, dt);
    m_GlobalDelay = ActingCountDown(m_GlobalDelay, dt);
    const bool fighting = CNpc::s_Attacks.running && CNpc::s_Attacks.running(*npc);
    // Forgetting the target when no attack runs lets condition 2 hold again for the same target in
    // the next fight.
    if (!fighting) m_LastTarget = nullptr;
}

bool CNpcAttackActingModule::ConditionHolds(int32_t condition) {
    CNpc* npc = m_Owner;
    if (!npc) return false;
    const CBehavior* attack = CNpc::s_Attacks.running ? CNpc::s_Attacks.running(*npc) : nullptr;
    CEntity* target = attack && CNpc::s_Attacks.targetOf ? CNpc::s_Attacks.targetOf(*attack) : nullptr;
    const CAiAgent* agent = npc->GetAiActions(0);
    switch (condition) {
        case 0:
            return !agent || !agent->sightCopy.head;
        case 2:
            if (!attack || !target || target == m_LastTarget) return false;
            // Asking has an effect: condition 2 holds once for a target and then no more until
            // another is attacked or Update forgets it.
            m_LastTarget = target;
            return true;
        case 3:
            return attack != nullptr;
        default:
            // The other fight situations read the blow results, hand states and combo flags of Parts not
            // wired to this block: they never hold.
            return false;
    }
}

bool CNpcAttackActingModule::MayAct(CNpcAttackActingDescription& d) {
    CNpc* npc = m_Owner;
    if (d.m_Delay != 0.0f) return false;
    const int32_t style = npc->configStack.TopConfigId(0);
    // Bit n of the mask allows style n, so style 2 needs 0x4. A style outside 0 to 6 is not
    // restricted, and a mask of 0 refuses all seven.
    if (style >= 0 && style <= 6 && !(d.m_ValidInDynamic & (1u << style))) return false;
    const CBehavior* attack = CNpc::s_Attacks.running ? CNpc::s_Attacks.running(*npc) : nullptr;
    const CEntity* target = attack && CNpc::s_Attacks.targetOf ? CNpc::s_Attacks.targetOf(*attack) : nullptr;
    if (target) {
        const Vec4 d3 = Vec4Sub(target->worldMatrix.r[3], npc->worldMatrix.r[3]);
        const float distance = std::sqrt(Vec4DotXYZ(d3, d3));
        if (distance < d.m_MinDistance || distance > d.m_MaxDistance) return false;
    }
    // Comes after the delay, style and distance checks because it may record the target: a refusal
    // by those leaves condition 2 unused, whereas a failed trial below has already used it up.
    if (!ConditionHolds(d.m_Condition)) return false;
    // With a chance of 50 a roll of 49 passes and 50 fails; 100 passes on any roll. A failed trial
    // restarts only this description's delay, which keeps the chance from being rolled again at
    // once.
    if (static_cast<float>(NpcRand15() % 100) < d.m_TrialChance) return true;
    DrawKnowledgeDelay(d.m_MinDelay);
    d.m_Delay = d.m_MinDelay.value;
    return false;
}

bool CNpcAttackActingModule::TryAct(int32_t condition) {
    ZORVA_ASSERT_MAIN_THREAD();
    CNpc* npc = m_Owner;
    if (!npc || npc->IsStateFlag4() || npc->deathKind >= 0 || m_GlobalDelay != 0.0f) return false;
    for (CNpcAttackActingDescription& d : m_Descriptions) {
        // An act needs an animation: a description without one is never drawn from.
        if (d.m_Condition != condition || d.m_AnimationCount <= 0 || !MayAct(d)) continue;
        const CBehavior* attack = CNpc::s_Attacks.running ? CNpc::s_Attacks.running(*npc) : nullptr;
        CMsgNpcAttackActing request;
        request.word = static_cast<uint32_t>(condition);
        request.animIndex = NpcRand15() % d.m_AnimationCount;
        request.target = attack && CNpc::s_Attacks.targetOf ? CNpc::s_Attacks.targetOf(*attack) : nullptr;
        request.minDistance = d.m_MinDistance;
        request.maxDistance = d.m_MaxDistance;
        // Only an answer of 1 counts as an act. Otherwise no delay is restarted and no stimulus
        // posted, and the next matching description is tried.
        if (request.Dispatch(npc, npc) != 1) continue;
        if (d.m_StimulusEnabled) {
            AiStimulusRecord heard;
            ResetPositionUpRecord(heard);
            heard.position = npc->worldMatrix.r[3];
            heard.intensity = d.m_StimulusIntensity;
            heard.radius = d.m_StimulusRadius;
            heard.hearingFlags = AiStimulusRecord::kEmitted;
            heard.source = npc;
            g_AiManager.PostStimulus(heard);
        }
        DrawKnowledgeDelay(d.m_MinDelay);
        d.m_Delay = d.m_MinDelay.value;
        DrawKnowledgeDelay(m_GlobalMinDelay);
        m_GlobalDelay = m_GlobalMinDelay.value;
        return true;
    }
    return false;
}

void CNpcWoundedModule::Load(CNpc*, const oxXMBNode& node) {
    m_WoundedLevel = XmbReadFloat(node, "WoundedLevel", 30.0f);
    // Used as the interval between two bonuses, in the unit of GameFrameTime, so a larger value
    // makes them rarer.
    m_LifeBonusFrequency = XmbReadFloat(node, "LifeBonusFrequency", 30.0f);
    m_LifeBonusAmount = XmbReadFloat(node, "LifeBonusAmount", 30.0f);
}

// Drops the handle without popping the style, so Update has to pop it before calling this.
void CNpcWoundedModule::Start() {
    m_Wounded = 0;
    m_BonusTimer = 0.0f;
    m_ConfigHandle = -1;
}

void CNpcWoundedModule::Update() {
    CNpc* npc = m_Owner;
    CActorLife* life = npc ? npc->life : nullptr;
    if (!life) return;
    CNpcConfigStack& stack = npc->configStack;
    if (!m_Wounded) {
        // A life equal to the level counts as wounded: with a level of 30, 30.0 enters the state
        // and only more than 30 leaves it. Start has to come before m_Wounded is set, since it
        // clears it.
        if (life->health > m_WoundedLevel) return;
        Start();
        m_Wounded = 1;
        ObjectLog().Message("NPC %s: wounded 1 (life %.1f)\n", WoundedNameOf(npc), life->health);
        m_ConfigHandle = stack.PushById(kWoundedConfigId);
        return;
    }
    if (life->health > m_WoundedLevel) {
        ObjectLog().Message("NPC %s: wounded 0 (life %.1f)\n", WoundedNameOf(npc), life->health);
        stack.PopByHandle(m_ConfigHandle);
        Start();
        return;
    }
    if (stack.owner && !stack.HasWoundedConfig()) m_ConfigHandle = stack.PushById(kWoundedConfigId);
    // Raised on each update that stays wounded, from the one after entry on. UpdateSwitchDynamic
    // tests this situation to stop its own switch.
    npc->RaiseSituation(CNpc::kSituationWounded);
    npc->RaiseSituation(CNpc::kSituationForbidRun);
    npc->RaiseSituation(CNpc::kSituationWoundedWalk);
    m_BonusTimer += GameFrameTime();
    if (m_BonusTimer > m_LifeBonusFrequency) {
        m_BonusTimer = 0.0f;
        // Life 10 with a bonus of 30 and a maximum of 100 becomes 40, which ends the state on the
        // next update if the level is 30.
        life->health = std::fmin(life->health + m_LifeBonusAmount, life->maxHealth);
        ObjectLog().Message("NPC %s: wounded life %.1f\n", WoundedNameOf(npc), life->health);
    }
}
