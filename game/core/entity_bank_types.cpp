#include "game/core/entity_bank_types.h"
#include "game/ai/manager/ai_manager.h"

#include "game/lighting/groups/group_entity.h"
#include "game/lighting/lights/light_entity.h"

#include <memory>

#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/physics/oxphys.h"
#include "engine/platform/oxsys.h"
#include "game/camera/camera.h"
#include "game/camera/camera_manager.h"
#include "game/core/bridges/world/hero_bridge.h"
#include "game/core/progress/progress_state.h"
#include "game/core/startup/log_channels.h"
#include "game/hero/entity/hero_entity.h"
#include "game/npc/teams/npc_team.h"
#include "game/objects/behaviors/behavior.h"
#include "game/objects/entities/entity.h"
#include "game/objects/entities/entity_save.h"
#include "game/objects/entities/entity_types.h"
#include "game/objects/entities/entity_world.h"
#include "game/physics/data/bank_physics.h"
#include "game/physics/effects/physics_fx.h"
#include "game/physics/entities/entity_phys_controller.h"
#include "game/physics/manager/physics_manager.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/banks/type_table.h"
#include "game/resources/effect_records.h"
#include "game/script/script_saved_data.h"
#include "game/world/chapters/chapter.h"
#include "game/world/chapters/chapter_setup.h"
#include "game/world/scene/anim_path.h"
#include "game/world/zones/zone.h"

namespace {

class CObjectClassRegistry final : public IEntityClassRegistry {
  public:
    CResource* Create(Family family, CResourceBank* bank, const oxXMBNode& item) override {
        if (family == kEntity) return CreateEntityByClassId(bank->Arena(), item);
        return CreateBehaviorByClassId(bank->Arena(), item);
    }
    void Destroy(Family family, CResource* object) override {
        if (family == kEntity)
            DestroyEntityByClassId(static_cast<CEntity*>(object));
        else
            DestroyBehaviorByClassId(static_cast<CBehavior*>(object));
    }
};

CObjectClassRegistry g_ObjectClassRegistry;

const size_t kEntityTable = size_t(TypeTableIndex("Entity"));

// Only entities of the camera classes are cameras; any other entity asks nothing of the manager.
CCamera* AsCamera(CEntity* entity) {
    return entity && entity->IsKindOf(CCamera::s_ClassDesc.code) ? static_cast<CCamera*>(entity) : nullptr;
}
const size_t kBehaviorTable = size_t(TypeTableIndex("behavior"));
const size_t kFxTable = size_t(TypeTableIndex("Fx"));

// What entities and behaviours look up in their banks.
class CBankObjectWorld final : public CBehaviorWorld, public CEntityWorld {
  public:
    CEntity* FindEntity(CResourceBank* bank, uint64_t id) override {
        if (!bank || id == 0) return nullptr;
        return static_cast<CEntity*>(CResourceBank::FindTypeObject(bank, kEntityTable, id));
    }
    // A disabled entity that asks for it is told to the AI as removed.
    void RegisterCrossingLink(CEntity& entity) override { CAiManager::RegisterCrossingLink(&entity); }
    CBehavior* FindSystemBehavior(CEntity* owner, uint32_t classCode) override {
        return owner ? owner->FindComponentByTag(classCode) : nullptr;
    }
    void ActivateCamera(CEntity* camera, float blendTime) override {
        if (CCamera* c = AsCamera(camera))
            static_cast<void>(
                g_CameraManager.ActivateCamera(c, false, blendTime));  // refusals are the manager's
    }
    void DeactivateCamera(CEntity* camera, float blendTime) override {
        if (CCamera* c = AsCamera(camera)) static_cast<void>(g_CameraManager.DeactivateCamera(c, blendTime));
    }
    bool IsCameraActive(CEntity* camera) override {
        const CCamera* c = AsCamera(camera);
        return c && g_CameraManager.IsCameraActive(c);
    }
    CCarriedPlacement* FindCarriedZone(CResourceBank* bank, uint64_t id) override {
        return FindZone(bank, id);
    }
    CCarriedPlacement* FindCarriedPath(CResourceBank* bank, uint64_t id) override {
        return FindAnimPath(bank, id);
    }
    // Members are filed in their group entity, which sets their mask A; a dormant group lets its lists
    // 1 to 4 go as a deactivation does.
    void AddToGroup(CEntity& group, CEntity& member) override {
        if (CGroupEntity* entity = AsGroupEntity(&group)) entity->AddMember(member);
    }
    void RemoveFromGroup(CEntity& group, CEntity& member, bool) override {
        if (CGroupEntity* entity = AsGroupEntity(&group)) entity->RemoveMember(member);
    }
    void RunGroupDormantStep(CEntity& group) override {
        if (CGroupEntity* entity = AsGroupEntity(&group)) entity->DeactivateGroup();
    }
    // A dormant light keeps no cells while it is out of its update list or off.
    void ReleaseLightCells(CEntity& light) override {
        if (auto* entity = dynamic_cast<CLightEntity*>(&light)) entity->ReleaseCellsIfHidden();
    }
    void RestartCamerasTargeting(CEntity& entity) override {
        g_CameraManager.RestartCamerasTargeting(&entity);
    }
    void SaveScriptObjectData(CEntity& entity, CChunkWriter& stream, const char* tag) override {
        SaveEntitySavedData(entity, stream, tag);
    }
    void RestoreScriptObjectData(CEntity& entity, CChunkWriter& stream, const char* tag) override {
        LoadEntitySavedData(entity, stream, tag);
    }

    // The current chapter's setups (and its parents') answer for the entities; a chapter is active while
    // it or one of its descendants is current.
    const CChapterEntry* FindChapterEntry(const CEntity& entity) override {
        const auto* chapter = dynamic_cast<const CChapter*>(Progress::CurrentCheckpoint());
        const CEntitySetup* setup = chapter ? chapter->FindEntitySetup(entity) : nullptr;
        return setup ? &setup->entry : nullptr;
    }
    bool IsChapterActive(const CEntity& chapter) override {
        return chapter.IsKindOf(CChapter::s_ClassDesc.code) && static_cast<const CChapter&>(chapter).unlocked;
    }
    void* AllocInBank(CResourceBank* bank, size_t bytes) override {
        return bank ? bank->ArenaAlloc(bytes) : nullptr;
    }
    CBehavior* FindBehavior(CResourceBank* bank, uint64_t id) override {
        if (!bank || id == 0) return nullptr;
        return static_cast<CBehavior*>(CResourceBank::FindTypeObject(bank, kBehaviorTable, id));
    }
    // The "Fx" record of the id, through the bank and its parents.
    const CFxResource* FindFxResource(CResourceBank* bank, uint64_t id) override {
        if (!bank || id == 0) return nullptr;
        return static_cast<const CFxDesc*>(CResourceBank::FindTypeObject(bank, kFxTable, id));
    }

    oxPhysController* CreateBodyController(CEntity& entity) override {
        const CPhysBodyDesc& desc = *entity.physicsDesc;
        oxPhysData* data = g_BankPhysics.FindTable(entity.bank, desc.primitive.id);
        oxPhysPrimitive* primitive = data ? nullptr : desc.primitive.record;
        if (!data && !primitive) {
            g_oxPhys.Error("Entity %s: physics data or primitive %016llx is not in its bank\n", entity.name,
                           static_cast<unsigned long long>(desc.primitive.id));
            return nullptr;
        }
        // An entity with a controller of its own (a vehicle's, kind 1) gets it over the same bodies.
        std::unique_ptr<CEntityPhysController> controller;
        if (oxPhysController* own = entity.CreatePhysicsController(kPhysKindPartial)) {
            controller.reset(dynamic_cast<CEntityPhysController*>(own));
            if (!controller) delete own;
        }
        if (!controller) controller = std::make_unique<CEntityPhysController>();
        if (!controller->SetUp(desc, data, primitive, entity.worldMatrix, entity.name)) return nullptr;
        g_PhysicsManager.debrisListener.SetThresholdSource(&EntityDebrisThreshold);
        controller->ownerEntity = &entity;
        // A body made for its entity alone enters the world when the entity is activated. One whose entity
        // is not valid in the chapter being played (a copy for another chapter) stays out until then: in the
        // world it would stand and collide unseen, and take its place in every step, which moves what the
        // other bodies do. The bodies of a physics system stand in the world from the bank's load: those of
        // a system such a copy owns (a breakable crate's pieces) are taken out, and marked so that the
        // entity's activation puts them back.
        const bool holdOut = !entity.IsValidInChapter();
        const bool ownBody = (controller->flags & kPhysOutOfWorld) != 0;
        g_PhysicsManager.RegisterObject(*controller, !(holdOut && ownBody));
        if (holdOut && !ownBody) {
            controller->RemoveFromWorld(oxPhysController::ManagerWorld());
            controller->flags |= kPhysOutOfWorld;
        }
        // The registry sets the flags word as it registers: the entity follows its root body from now on.
        controller->managerFlags |= kPhysStateSyncOwner;
        return controller.release();
    }
    void ListenForImpacts(CEntity&, oxPhysController& controller, bool listen) override {
        oxPhysControllerListener* listener = &g_PhysicsFXListener;
        if (listen && !controller.HasListener(listener))
            static_cast<void>(controller.AddListener(listener));
        else if (!listen && controller.HasListener(listener))
            controller.RemoveListener(listener);
    }
    void ListenForDebris(CEntity&, oxPhysController& controller, bool listen) override {
        oxPhysControllerListener* listener = &g_PhysicsManager.debrisListener;
        if (listen && !controller.HasListener(listener))
            static_cast<void>(controller.AddListener(listener));
        else if (!listen && controller.HasListener(listener))
            controller.RemoveListener(listener);
    }
    void DetachPhysicsController(CEntity&, oxPhysController& controller) override {
        g_PhysicsManager.UnregisterObject(controller);
        controller.Detach();
        controller.ownerEntity = nullptr;
    }

  private:
    // The squared debris threshold of the controller's entity.
    static float EntityDebrisThreshold(const oxPhysController& controller) {
        const auto* entity = static_cast<const CEntity*>(controller.ownerEntity);
        return entity ? entity->debrisOptimThreshold * entity->debrisOptimThreshold : 0.0f;
    }
};

CBankObjectWorld g_BankObjectWorld;

// Groups find their "ActiveZone" among the bank chain's zones, and ask whether the hero stands in it.
class CBankGroupWorld final : public CGroupWorld {
  public:
    const void* ResolveZone(CResourceBank* bank, uint64_t id) override { return FindZone(bank, id); }
    // The hero's feet in the group's active zone.
    bool HeroInZone(const void* zone, bool& inside) override {
        const VoskarEntity* hero = BridgedHero();
        if (!hero) return false;
        inside = zone && static_cast<const CZone*>(zone)->ContainsPoint(hero->worldMatrix.r[3]) != nullptr;
        return true;
    }
    void RefreshTeam(CEntity& team) override {
        if (auto* npcTeam = dynamic_cast<CNpcTeam*>(&team)) npcTeam->OnGroupActivated();
    }
};

CBankGroupWorld g_BankGroupWorld;

// The bank's time-sliced steps hand over an absolute deadline; the passes measure a budget from a start.
template <class Pass>
int32_t RunUntil(uint64_t deadline, Pass pass) {
    uint64_t now = TimerReadTicks();
    return pass(deadline > now ? deadline - now : 0, now);
}

class CEntityTypeTable final : public CResourceTypeTable {
  public:
    using CResourceTypeTable::CResourceTypeTable;

    int32_t Load(CResourceBank* bank, const oxXMBNode& root, int32_t resume, uint64_t deadline) override {
        int32_t next = CResourceTypeTable::Load(bank, root, resume, deadline);
        if (next < 0) ListLoaded(bank);
        return next;
    }
    int32_t Destroy(CResourceBank* bank, int32_t resume, uint64_t deadline) override {
        if (resume == 0) lists_.Clear();
        return CResourceTypeTable::Destroy(bank, resume, deadline);
    }
    int32_t Init(CResourceBank*, int32_t resume, uint64_t deadline) override {
        return RunUntil(deadline, [&](uint64_t budget, uint64_t start) {
            return lists_.InitPass(resume, budget, start);
        });
    }
    int32_t Deinit(CResourceBank*, int32_t resume, uint64_t deadline) override {
        return RunUntil(deadline, [&](uint64_t budget, uint64_t start) {
            return lists_.TermPass(resume, budget, start);
        });
    }
    void Activate(CResourceBank* bank) override {
        // A group chain that closes on itself would hold every walk up the groups for ever.
        for (const std::string& names : lists_.BreakGroupCycles())
            g_GameLogChannel.Error(
                "Bank %s: entities %s: their ParentGroup chain closes on itself: it is "
                "refused, each of them stays out of any group",
                bank->fileName, names.c_str());
        lists_.EnableAll();
        g_GameLogChannel.Message("Bank %s: %d entities enabled", bank->fileName, EnabledCount());
    }
    void Deactivate(CResourceBank*) override { lists_.DisableAll(); }
    void QuitFirstPass() override { lists_.RespawnAll(); }
    void QuitSecondPass() override { lists_.ResetAll(); }
    void OnCheckpoint(bool restarting) override { lists_.UpdateActivationAll(restarting); }
    void SaveStates(CChunkWriter* stream) override {
        if (stream) SaveEntities(Objects(), Count(), *stream);
    }
    void RestoreStates(CChunkWriter* stream) override {
        if (stream) RestoreEntities(*stream, FindById, this);
    }
    void PostRestoreStates(CChunkWriter* stream) override {
        if (stream) PostRestoreEntities(*stream, FindById, this);
    }
    CResource* Create(CResourceBank* bank, const oxXMBNode& item, int32_t) override {
        return g_ObjectClassRegistry.Create(IEntityClassRegistry::kEntity, bank, item);
    }
    void DestroyObject(CResource* object) override {
        g_ObjectClassRegistry.Destroy(IEntityClassRegistry::kEntity, object);
    }

  private:
    static CEntity* FindById(const void* table, uint64_t id) {
        return static_cast<CEntity*>(static_cast<const CEntityTypeTable*>(table)->Find(id));
    }
    int32_t EnabledCount() const {
        int32_t enabled = 0;
        for (int32_t i = 0; i < Count(); ++i)
            if (auto* entity = static_cast<const CEntity*>(Objects()[i]);
                entity && (entity->stateFlags & kEntityEnabled))
                ++enabled;
        return enabled;
    }
    void ListLoaded(const CResourceBank* bank) {
        int32_t created = 0;
        for (int32_t i = 0; i < Count(); ++i) {
            auto* entity = static_cast<CEntity*>(Objects()[i]);
            if (!entity) continue;
            ++created;
            if (!lists_.Add(*entity))
                g_GameLogChannel.Error("Bank %s: no list node left for entity %d", bank->fileName, i);
        }
        g_GameLogChannel.Message("Bank %s: %d entities created", bank->fileName, created);
    }

    CEntityBankLists lists_;
};

std::unique_ptr<CResourceTypeTable> MakeEntityTable(const char* name) {
    return std::make_unique<CEntityTypeTable>(name);
}

}  // namespace

void InstallEntityBankTypes() {
    SetEntityClassRegistry(&g_ObjectClassRegistry);
    SetBehaviorWorld(&g_BankObjectWorld);
    SetEntityWorld(&g_BankObjectWorld);
    SetGroupWorld(&g_BankGroupWorld);
    RegisterTypeTableMaker("Entity", MakeEntityTable);
}

void RemoveEntityBankTypes() {
    RegisterTypeTableMaker("Entity", nullptr);
    SetGroupWorld(nullptr);
    SetEntityWorld(nullptr);
    SetBehaviorWorld(nullptr);
    SetEntityClassRegistry(nullptr);
}
