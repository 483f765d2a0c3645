/*
 * Plays one clip on the hero by root motion and hands him back to locomotion on a timeout. Begin
 * raises the view flag, swaps the body's collision layer and stamps the clock; End undoes the
 * first two. In between, Manage turns the root motion into body velocities and measures the
 * elapsed time from that stamp.
 */
#include "game/hero/behaviors/hero_play_anim.h"

#include "engine/physics/controllers/phys_controller.h"
#include "engine/platform/contract.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/entity/hero_views.h"
#include "game/objects/actors/root_motion.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"

namespace {

// The one state plays the clip with root motion; the second mask keeps the hero's actions and views out.
constexpr CActorBehaviorStateRecord kPlayStates[1] = {
    {{0, 0x8000000001C00000ull}, CHeroPlayAnimBehavior::kPlayNode}};

// Null when there is no owner or it is not a VoskarEntity, so callers test the result first.
VoskarEntity* PlayingHero(const CBehavior& behavior) {
    return dynamic_cast<VoskarEntity*>(behavior.owner);
}

}  // namespace

CBehaviorClassDesc CHeroPlayAnimBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HBPL"),
    .defaultStartState = 0,
    .parent = &CHeroMainBehavior::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
    .stateCount = 1,
    .size = sizeof(CHeroPlayAnimBehavior),
    .factory = &ConstructIn<CBehavior, CHeroPlayAnimBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kPlayStates,
};

void RegisterHeroPlayAnimBehavior() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterBehaviorClass(CHeroPlayAnimBehavior::s_ClassDesc);
}

void CHeroPlayAnimBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (VoskarEntity* hero = PlayingHero(*this)) {
        hero->heroFlags |= kHeroViewPlayingClip;
        savedCollisionLayer = -1;
        if (hero->body) {
            // The old layer has to be read before the new one is written; in the other order End
            // would put layer 7 back.
            savedCollisionLayer = static_cast<int32_t>(hero->body->GetCollisionLayer());
            hero->body->SetCollisionLayer(kPlayLayer);
        }
    }
    startTime = GameAbsoluteTime();
    CHeroMainBehavior::Begin(previous, startState, arguments);
}

void CHeroPlayAnimBehavior::End(CBehavior* next) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (VoskarEntity* hero = PlayingHero(*this)) {
        hero->LeaveSubjectiveView(-1.0f);
        hero->heroFlags &= ~kHeroViewPlayingClip;
        // The sign test matters because -1 cast to uint32_t would become layer 4294967295.
        if (hero->body && savedCollisionLayer >= 0)
            hero->body->SetCollisionLayer(static_cast<uint32_t>(savedCollisionLayer));
    }
    savedCollisionLayer = -1;
    CHeroMainBehavior::End(next);
}

void CHeroPlayAnimBehavior::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroMainBehavior::Manage();
    VoskarEntity* hero = PlayingHero(*this);
    if (!hero) return;
    // The root motion becomes the body's velocities; once the clip is done they are zero.
    ApplyRootMotionToBody(*hero, false, false, false, nullptr, false);
    // The limit itself still plays: begun at 42.0, the switch comes on the first frame later than
    // 52.0.
    if (GameAbsoluteTime() - startTime > kMaxDuration) hero->SwitchBehavior(MakeClassCode("HMOV"), -1);
}
