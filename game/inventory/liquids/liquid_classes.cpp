/*
 * Connects the liquids and the explosive containers to the rest of the game through three
 * file-level objects: one builds the explosive manager from the game data and tears it down, one
 * carries out what flows and breaks do to the world, one plays explosions. RegisterLiquidClasses
 * installs them by address, which is sound because they live as long as the program. The manager
 * itself comes and goes with the game data, so code here looks it up at each use and copes with
 * null.
 */
#include "game/inventory/liquids/liquid_classes.h"

#include "engine/platform/contract.h"
#include "engine/platform/oxlib.h"
#include "engine/platform/xmb/xmb_node.h"
#include "game/inventory/contents/liquid_content.h"
#include "game/inventory/liquids/container_explosions.h"
#include "game/inventory/liquids/explosive_manager.h"
#include "game/inventory/liquids/liquid_decals.h"
#include "game/inventory/liquids/liquid_spring.h"
#include "game/inventory/liquids/pooled_actor.h"
#include "game/objects/entities/entity.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/global_game_data.h"

namespace {

// The game data's "ExplosiveContainerManager": the manager lives while the data is read.
class CExplosivesReader final : public IGameDataAudioRoutings {
  public:
    void Read(CResourceBank* owner, const oxXMBNode& gameData) override {
        // Data without the record also removes a manager made from data read earlier, so its old
        // tables do not stay in force.
        if (gameData.FindChild("ExplosiveContainerManager") < 0) {
            DestroyExplosiveContainerManager();
            return;
        }
        CExplosiveContainerManager* manager =
            MakeExplosiveContainerManager(owner, gameData.GetChildByName("ExplosiveContainerManager"));
        ObjectLog().Message("Explosive containers: %u contents, %u storage bonuses, %u categories\n",
                            manager->ExplosiveContents.count, manager->StorageExplosiveBonus.count,
                            manager->ExplosionCategories.count);
    }
    void Init(CResourceBank* owner) override {
        // The record is optional, so there may be no manager to resolve here.
        if (CExplosiveContainerManager* manager = ExplosiveContainerManager()) manager->Resolve(owner);
    }
    void Deinit() override {
        if (CExplosiveContainerManager* manager = ExplosiveContainerManager()) manager->Unresolve();
    }
    void Release() override { DestroyExplosiveContainerManager(); }
};

// What the liquids act on: the decal manager's trails and splashes, the manager's water impulses, the fire
// of a burning splash on its hitter.
class CLiquidWorld final : public ILiquidWorld {
  public:
    float DecalThreshold(int32_t decalType) override { return LiquidDecalThreshold(decalType); }
    void GenerateFlowDecal(int32_t decalType, const Mat44& where, int32_t& decalId, float, bool) override {
        // The id goes through by reference: a new trail's id reaches the flow, whose next piece
        // then continues that trail.
        PlaceLiquidFlowDecal(decalType, where, decalId);
    }
    void CastBreakDecal(int32_t decalType, const Vec4& position, const Vec4& direction, bool hit,
                        bool burning) override {
        PlaceLiquidBreakDecal(decalType, position, direction, hit, burning);
    }
    bool AddWaterImpulse(const Vec4& position, float halfSize, float power, float time) override {
        CExplosiveContainerManager* manager = ExplosiveContainerManager();
        // Without a manager the impulse is dropped and the caller gets false.
        return manager && manager->AddWaterImpulse(position, halfSize, power, time);
    }
    bool IsCharacter(void* hitter) override {
        // A cast from void* adjusts nothing, so the hitter must have been passed in as a CEntity
        // pointer, not as a pointer to some other base or derived type.
        return hitter && static_cast<CEntity*>(hitter)->IsKindOf(MakeClassCode("ACHR"));
    }
    void SetOnFire(void* hitter, const Vec4& point, const Vec4& direction) override {
        if (!hitter) return;
        CMsgEntHit hit(0, 0, 0, 1000.0f);
        hit.flags |= CMsgEntHit::kFire;
        // The w of 1 marks a usable point; a liquid spring, for one, ignores hits whose point has
        // a negative w.
        hit.hitPoint = Vec4{point.x, point.y, point.z, 1.0f};
        // Only x, y and z of the direction are used; w carries 1000, the same number the message
        // is constructed with.
        hit.impulse = Vec4{direction.x, direction.y, direction.z, 1000.0f};
        hit.Send(nullptr, static_cast<CEntity*>(hitter));
    }
};

CExplosivesReader s_reader;
CLiquidWorld s_world;
CContainerExplosions s_explosions;

}  // namespace

void InstallLiquidMessages() {
    InstallLiquidSpringMessage();
}

void RegisterLiquidClasses() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterLiquidSpringClass();
    RegisterPooledActorClass();
    SetGameDataExplosiveContainers(&s_reader);
    SetLiquidWorld(&s_world);
    SetExplosionService(&s_explosions);
}

void UpdateExplosiveContainers(float dt) {
    if (CExplosiveContainerManager* manager = ExplosiveContainerManager()) manager->Update(dt);
    // Looked up apart from the manager, because a liquid spring's explosion needs none and must
    // still advance in data that has no manager.
    if (IExplosionService* service = ExplosionService()) service->Update();
}
