// The hero's look-at requests: what his actions ask his look-at chain to look at, refused while the
// subjective view shows his eyes' own view or a request of a higher level holds the chain.
#include "game/characters/body/ik/look_at_chain.h"
#include "game/hero/actions/hero_actions.h"
#include "game/hero/entity/hero_entity.h"

namespace {
constexpr int32_t kActionLookLevel = 3;
constexpr float kActionLookFade = 0.4f;

bool TakeLookAt(VoskarEntity& hero) {
    if (!hero.lookAtChain || (hero.heroFlags & kHeroSubjectiveView) || hero.lookAtLevel > kActionLookLevel)
        return false;
    hero.lookAtChain->flags &= ~uint32_t(kLookAtRelativeToRest);
    hero.lookAtLevel = kActionLookLevel;
    return true;
}
}  // namespace

bool VoskarEntity::RequestLookAtPoint(const Vec4& point) {
    if (!TakeLookAt(*this)) return false;
    lookAtTarget.Reset();
    lookAtChain->LookAtPoint(point, kActionLookFade);
    return true;
}

bool VoskarEntity::RequestLookAtEntity(CEntity* entity) {
    if (!entity || !TakeLookAt(*this)) return false;
    LookAtEntity(entity);  // its fade is 0.4 s too
    return true;
}

void VoskarEntity::ReleaseLookAt() {
    if (!lookAtChain) return;
    lookAtChain->Release(kActionLookFade);
    lookAtLevel = 0;
}

void CHeroActionServices::LookAtPoint(VoskarEntity& hero, const Vec4& point) {
    hero.RequestLookAtPoint(point);
}
void CHeroActionServices::LookAtEntity(VoskarEntity& hero, CEntity* entity) {
    hero.RequestLookAtEntity(entity);
}
void CHeroActionServices::FadeOutLook(VoskarEntity& hero) {
    hero.ReleaseLookAt();
}
