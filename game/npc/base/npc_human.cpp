#include "game/npc/base/npc_human.h"

#include "engine/platform/contract.h"
#include "game/ai/brains/ai_brains.h"
#include "game/ai/manager/ai_manager.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"

CEntityClassDesc CNPCHuman::s_ClassDesc = EntityClassDescOf<CNPCHuman>(MakeClassCode("ANPH"), &g_ActorManager,
                                                                       kEntityKindActor, &CNpc::s_ClassDesc);

CNPCHuman::CNPCHuman() {
    m_AiInfo.Reset();
    m_AiActions.Reset();
    CNPCHumanAiBrain::InitializeMoveRecord(m_MoveRecord);
    CNPCHumanAiBrain::InitializeMoveRecord(m_SecondMoveRecord);
}

CNPCHuman::~CNPCHuman() {
    if (m_InAiWorld) {
        DetachAi();
        UnregisterAiInfo();
        m_InAiWorld = false;
    }
}

void CNPCHuman::Init() {
    CNpc::Init();
    m_AiActions.Reset();
    m_AiActions.moveRecordSource = m_MoveRecord;
    m_AiActions.secondMoveRecordSource = m_SecondMoveRecord;
    m_Traversal.Reset();
    m_AiMovement.Reset();
}

void CNPCHuman::Reset() {
    CNpc::Reset();
    m_AiActions.moveRecordSource = m_MoveRecord;
    m_AiActions.secondMoveRecordSource = m_SecondMoveRecord;
}

void CNPCHuman::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (m_InAiWorld) {
        DetachAi();
        UnregisterAiInfo();
        m_InAiWorld = false;
    }
    CNpc::Term();
}

void CNPCHuman::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The AI world takes creatures once its manager runs.
    if (!m_InAiWorld && g_AiManager.GameSide() && definitionName[0]) {
        RegisterAiInfo();
        AttachAi();
        m_InAiWorld = true;
    }
    CNpc::Manage();
}

namespace {

// The knowledge side of the actor manager's NPC services: a game's reset forgets what every NPC knew.
class CNpcKnowledgeServices final : public CNpcServices {
  public:
    void ResetKnowledge() override {
        for (PooledListNode* node = g_NpcList.head; node; node = node->next)
            if (auto* npc = static_cast<CNpc*>(node->object))
                for (int32_t i = 0; i < CNpc::kKnowledgeCount; ++i) {
                    npc->knowledgeTimer[i] = 0.0f;
                    npc->known[i] = 0;
                }
    }
};

CNpcKnowledgeServices s_npcServices;

}  // namespace

void RegisterNpcClasses(int32_t memoryNodes) {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterEntityClass(CNpc::s_ClassDesc);
    RegisterEntityClass(CNPCHuman::s_ClassDesc);
    RegisterNpcMessages();
    SetNpcServices(&s_npcServices);
    // Each start draws the same knowledge delays.
    SeedKnowledgeDelays(1);
    // A second start in one process makes the pool again; entries still remembered keep the old one.
    if (g_NpcStimulusMemoryPool.Used() == 0)
        g_NpcStimulusMemoryPool.Create(memoryNodes);
    else
        ObjectLog().Error("NPC stimulus memory: %d entries still in use, the pool keeps its %d\n",
                          g_NpcStimulusMemoryPool.Used(), g_NpcStimulusMemoryPool.Capacity());
}
