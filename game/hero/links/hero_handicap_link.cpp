// The hero's handicap manager as the hero entity holds it: built from his "HandicapManager" node, told of
// his health through his life system, run with his frame; it asks him whether his controls are suspended,
// whether he is dead, how far his eyes are closed and whether the eye effects may show.
#include <new>

#include "engine/platform/oxlib.h"
#include "engine/platform/xmb/xmb_node.h"
#include "game/hero/base/hero_behavior.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/entity/hero_services.h"
#include "game/hero/life/hero_handicaps.h"
#include "game/hero/life/hero_life_system.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/postfx/spectral/spectral_view.h"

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

float HeroEyesClosure(const CActorEntity& actor) {
    const VoskarEntity* hero = AsHero(actor);
    return hero && hero->spectralView ? 1.0f - hero->spectralView->Eyes().eyelidsOpening : 0.0f;
}

// Not while his status 51 runs; outside the first-person view only with his layer-3 behaviour present and
// out of its states 10 and 11.
bool HeroMayShowEyeEffects(const CActorEntity& actor) {
    const VoskarEntity* hero = AsHero(actor);
    if (!hero || hero->IsStateActiveFor(51, 0.0f)) return false;
    if (hero->heroFlags & kHeroSubjectiveView) return true;
    const CHeroLayerBehavior* layer = hero->layerBehaviors[3];
    return layer && layer->state != 10 && layer->state != 11;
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
    handicapManager->queries.eyesClosure = HeroEyesClosure;
    handicapManager->queries.mayShowEyeEffects = HeroMayShowEyeEffects;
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
