/*
 * Counts down to an explosion and carries two effects on the owner meanwhile. Load and Resolve
 * prepare it, Arm starts it, Tick counts and reports the end, and Disarm or Unbind takes the
 * effects off. The timer's sign holds the state: negative is stopped, zero expired, positive
 * counting.
 */
#include "game/props/explosions/bomb_timer.h"

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/entities/entity.h"
#include "game/objects/entities/entity_world.h"

namespace {

void ReadFx(CCarriedFx& fx, const oxXMBNode& node, const char* key) {
    // Reset first, so a second load without this key does not keep the old effect.
    fx = CCarriedFx();
    if (node.FindChild(key) >= 0) CCarriedFx::ReadProperties(fx, node.GetChildByName(key));
}

void ResolveFx(CCarriedFx& fx, CResourceBank* group) {
    fx.effect = fx.fxId ? EntityWorld().FindFxResource(group, fx.fxId) : nullptr;
}

void PauseOrResume(CCarriedFx& fx, bool pause) {
    if (!fx.handle.IsActive()) return;
    if (pause)
        fx.handle.PauseUpdate();
    else
        fx.handle.ResumeUpdate();
}

}  // namespace

void CBombTimer::Load(const oxXMBNode& node) {
    ZORVA_ASSERT_MAIN_THREAD();
    delayBeforeExplosion = XmbReadFloat(node, "DelayBeforeExplosion", 0.5f);
    delayBeforeNoMoreTime = XmbReadFloat(node, "DelayBeforeNoMoreTime", 1.0f);
    ReadFx(timerOn, node, "FxTimerOn");
    ReadFx(noMoreTime, node, "FxTimerNoMoreTime");
}

void CBombTimer::Resolve(CResourceBank* group) {
    ZORVA_ASSERT_MAIN_THREAD();
    ResolveFx(timerOn, group);
    ResolveFx(noMoreTime, group);
    timer = -1.0f;
}

void CBombTimer::Release(CEntity& owner, CCarriedFx& fx) {
    if (fx.handle.instance) owner.ReleaseFxLink(fx.handle);
    // The handle and the linked flag are cleared even when no instance was there, so the two
    // agree.
    fx.handle = {};
    fx.fxFlags &= ~CEntityLink::kLinked;
}

void CBombTimer::Unbind(CEntity* owner) {
    if (owner) {
        Release(*owner, timerOn);
        Release(*owner, noMoreTime);
    }
    timerOn.effect = noMoreTime.effect = nullptr;
}

void CBombTimer::Arm(CEntity& owner) {
    ZORVA_ASSERT_MAIN_THREAD();
    timer = delayBeforeExplosion;
    owner.StartFxLink(timerOn, true, false, 1.0f);
}

bool CBombTimer::Tick(CEntity& owner, float frameTime) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (timer < 0.0f) return false;
    timer -= frameTime;
    // If this threshold is not below the starting delay, as with the defaults 1.0 and 0.5, the
    // second effect starts on the first tick.
    if (timer <= delayBeforeNoMoreTime && noMoreTime.effect) {
        noMoreTime.intensity = 1.0f;
        owner.StartFxLink(noMoreTime, true, false, 1.0f);
    }
    // A delay of 0.5 at 0.2 a frame leaves 0.3, then 0.1, and expires on the third tick.
    if (timer > 0.0f) return false;
    Release(owner, timerOn);
    Release(owner, noMoreTime);
    // Back to zero from below, since a negative timer would read as stopped.
    timer = 0.0f;
    return true;
}

void CBombTimer::Disarm(CEntity& owner) {
    ZORVA_ASSERT_MAIN_THREAD();
    Release(owner, timerOn);
    Release(owner, noMoreTime);
    timer = -1.0f;
}

void CBombTimer::PauseFx() {
    // The countdown is not touched here; it stands still only while the owner does not call Tick.
    PauseOrResume(timerOn, true);
    PauseOrResume(noMoreTime, true);
}

void CBombTimer::ResumeFx() {
    PauseOrResume(timerOn, false);
    PauseOrResume(noMoreTime, false);
}
