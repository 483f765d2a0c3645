// The hero's handicap manager as the hero entity holds it: built from his "HandicapManager" node, told of
// his health through his life system, run with his frame; it asks him whether his controls are suspended
// and whether he is dead.
#include <new>

#include "engine/platform/oxlib.h"
#include "engine/platform/xmb/xmb_node.h"
#include "game/hero/hero_entity.h"
#include "game/hero/hero_services.h"
#include "game/hero/life/hero_handicaps.h"
#include "game/hero/life/hero_life_system.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"

namespace {

const VoskarEntity* AsHero(const CActorEntity& actor) {
    return dynamic_cast<const VoskarEntity*>(&actor);
}

bool HeroControlsSuspended(const CActorEntity& actor) {
    const VoskarEntity* hero = AsHero(actor);
    return hero && (hero->IsInCinematicContext() || HeroCurrentCameraHasFlag100());
}

bool HeroIsDead(const CActorEntity& actor) {
    const VoskarEntity* hero = AsHero(actor);
    return hero && (hero->IsDead() || (hero->lifeSystem && hero->lifeSystem->dead));
}

}  // namespace

void VoskarEntity::LoadHandicapManager(CResourceBank* owner, const oxXMBNode& node) {
    const oxXMBNode data = node.GetChildByName("HandicapManager");
    const bool listed = data.IsArray() ? data.GetArraySize() > 0 : data.HasValue();
    if (!listed || handicapManager) return;
    void* memory = ArenaAllocAligned(owner, sizeof(CHeroHandicapManager), alignof(CHeroHandicapManager));
    if (!memory) {
        ObjectLog().Error("Hero %s: no memory for his handicap manager\n", name ? name : "");
        return;
    }
    handicapManager = new (memory) CHeroHandicapManager();
    handicapManager->Load(owner, data.IsArray() ? data.GetArrayItem(0) : data);
    handicapManager->owner = this;
    handicapManager->queries.controlsSuspended = HeroControlsSuspended;
    handicapManager->queries.dead = HeroIsDead;
}

void VoskarEntity::InitHandicapManager(CResourceBank* owner) {
    if (!handicapManager) return;
    handicapManager->Init(owner);
    if (lifeSystem) handicapManager->ListenTo(*lifeSystem);
}

void VoskarEntity::ReleaseHandicapManager() {
    if (!handicapManager) return;
    if (lifeSystem && lifeSystem->handicaps == handicapManager) lifeSystem->handicaps = nullptr;
    handicapManager->Release();
    // The arena keeps the memory; the layers' arrays go with the destructor.
    handicapManager->~CHeroHandicapManager();
    handicapManager = nullptr;
}
