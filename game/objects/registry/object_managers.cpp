/*
 * Defines the manager objects and carries engine calls on to what they drive. Cluster news goes
 * through the pool manager's list 0 to the team entities in it. The effect manager splits a
 * frame's work over two passes: the first may wake the effect thread and the second waits for it,
 * so their order matters.
 */
#include "game/objects/registry/object_managers.h"

#include "engine/fx/fx_binding.h"
#include "game/core/config/game_config.h"
#include "game/objects/entities/entity.h"
#include "game/objects/entities/pool_entity.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_host.h"

CEntityManager g_EntityManager(17, "g_EntityManager");
CEntityPoolManager g_EntityPoolManager(32, "g_EntityPoolManager");
CFireLightManager g_FireSystemManager(21, "g_FireSystemManager");
CEntityManager g_GroupManager(14, "g_GroupManager");
CFireLightManager g_LightManager(30, "g_LightManager");
CEntityManager g_ChapterManager(13, "g_ChapterManager");
CEntityManager g_DebugPrint3DManager(40, "g_DebugPrint3DManager");
CActorManager g_ActorManager(18, "g_ActorManager");
CFxManager g_FxManager;

namespace {

template <class Call>
void ForEachNpcTeam(const CManager& manager, Call call) {
    static const uint32_t kTeamClass = MakeClassCode("ATEA");
    for (PooledListNode* node = manager.ClientList(0).head; node;) {
        PooledListNode* next = node->next;  // a member's news may reorder the list
        auto* client = static_cast<CManagerClient*>(node->object);
        // List 0 may hold other clients, so both the type and the class code are checked before
        // the call.
        if (auto* team = dynamic_cast<CPoolEntity*>(client); team && team->IsKindOf(kTeamClass)) call(*team);
        node = next;
    }
}

}  // namespace

void CEntityPoolManager::OnClusterEntered(CResourceBank* cluster) {
    ForEachNpcTeam(*this, [cluster](CPoolEntity& team) { team.OnClusterEntered(cluster); });
}

void CEntityPoolManager::OnClusterLeft(CResourceBank* cluster) {
    ForEachNpcTeam(*this, [cluster](CPoolEntity& team) { team.OnClusterLeft(cluster); });
}

// Manager passes count from 0 and the effect passes from 1, hence pass 2 here.
void CFxManager::UpdatePass1() {
    FxManagerUpdatePass2(GameFrameTime());
}

void CFxManager::UpdatePass2() {
    FxManagerUpdatePass3(GameFrameTime());
}

void FxManagerUpdatePass2(float frameTime) {
    const CGameConfig::SFx& config = g_GameConfig.Fx;
    IFxLibrary& fx = FxLibrary();
    // Set before the early return, so the library gets the switches even without the thread.
    fx.SetSwitches(config.UseoxFramework, config.UseSchedulingThread);
    if (!config.UseSchedulingThread) return;
    fx.Update(true, false, frameTime);
    fx.UpdateSecondStep(true, false);
    fx.WakeEffectThread();
}

void FxManagerUpdatePass3(float frameTime) {
    IFxLibrary& fx = FxLibrary();
    bool threaded = g_GameConfig.Fx.UseSchedulingThread;
    if (threaded) fx.WaitEffectThread();
    fx.Update(false, threaded, frameTime);
    fx.UpdateSecondStep(false, threaded);
}

void CEntityManager::ReportGameEnd() {
    // The next link is read after the call, so ReportLinkedEffects must not unlink the current
    // node. The cast is unchecked: every client in this list must be a CEntity.
    for (const PooledListNode* node = ClientList(3).head; node; node = node->next)
        static_cast<CEntity*>(static_cast<CManagerClient*>(node->object))->ReportLinkedEffects();
}
