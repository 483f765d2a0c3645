// The hero's life system as the hero entity holds it: built from his "LifeSystem" node, told of his hits,
// saved with his context; his life percentage is its health.
#include <new>

#include "engine/platform/oxlib.h"
#include "engine/platform/xmb/xmb_node.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/life/hero_life_system.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"

void VoskarEntity::LoadLifeSystem(CResourceBank* owner, const oxXMBNode& node) {
    const oxXMBNode data = node.GetChildByName("LifeSystem");
    const bool listed = data.IsArray() ? data.GetArraySize() > 0 : data.HasValue();
    if (!listed || lifeSystem) return;
    void* memory = ArenaAllocAligned(owner, sizeof(CHeroLifeSystem), alignof(CHeroLifeSystem));
    if (!memory) {
        ObjectLog().Error("Hero %s: no memory for his life system\n", name ? name : "");
        return;
    }
    lifeSystem = new (memory) CHeroLifeSystem();
    lifeSystem->Read(owner, data.IsArray() ? data.GetArrayItem(0) : data);
    lifeSystem->owner = this;
    lifeSystem->cameraStopsWounds = HeroCurrentCameraHasFlag100;
    // His statuses 18 and 9 hold his bleeding back.
    lifeSystem->ownerStopsBleeding = [](const CActorEntity& hero) {
        const auto* character = dynamic_cast<const CCharacter*>(&hero);
        return character && (character->IsStateActiveFor(18, 0.0f) || character->IsStateActiveFor(9, 0.0f));
    };
}

void VoskarEntity::ReleaseLifeSystem() {
    if (!lifeSystem) return;
    lifeSystem->Release();
    // The arena keeps the memory; the zone and list arrays go with the destructor.
    lifeSystem->~CHeroLifeSystem();
    lifeSystem = nullptr;
}

float VoskarEntity::GetLifePercent() const {
    return lifeSystem ? lifeSystem->health * 100.0f : CCharacter::GetLifePercent();
}

void VoskarEntity::SaveContext(CChunkWriter& stream) {
    CCharacter::SaveContext(stream);
    if (lifeSystem) lifeSystem->SaveContext(stream);
}

void VoskarEntity::RestoreContext(CChunkWriter& stream) {
    CCharacter::RestoreContext(stream);
    if (lifeSystem) lifeSystem->RestoreContext(stream);
}

void VoskarEntity::ApplyHitToLifeSystem(const CMsgEntHit& hit) {
    if (!lifeSystem) return;
    CLifeHit info;
    info.damageValue = hit.damage.damageValue;
    info.damageType = hit.damage.damageType;
    info.position = hit.hitPoint.w != -1.0f ? hit.hitPoint : worldMatrix.r[3];
    info.position.w = 1.0f;
    lifeSystem->ApplyDamage(info);
}
