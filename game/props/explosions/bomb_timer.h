// The countdown of an object that goes off some time after it is set off: a timer effect plays on the
// owner while it counts, a second effect joins it in the last seconds, and the tick that finds the time up
// releases both and tells the owner, which acts on it. Main thread only.
#pragma once

#include "game/objects/entities/entity_links.h"

class CEntity;
class CResourceBank;
class oxXMBNode;

class CBombTimer {
  public:
    // "DelayBeforeExplosion", "DelayBeforeNoMoreTime" and the carried effects "FxTimerOn" and
    // "FxTimerNoMoreTime".
    void Load(const oxXMBNode& node);
    // Resolves both effects through the group and its parents; the timer stops (-1).
    void Resolve(CResourceBank* group);
    // Releases both effects from the owner and forgets them.
    void Unbind(CEntity* owner);
    // The timer starts at DelayBeforeExplosion with its effect on the owner.
    void Arm(CEntity& owner);
    // True when the time ran out in this tick. Once expired (0) every later tick is true again, until the
    // owner disarms or arms the timer.
    bool Tick(CEntity& owner, float frameTime);
    void Disarm(CEntity& owner);
    void PauseFx();
    void ResumeFx();
    bool IsRunning() const { return timer >= 0.0f; }

    float timer = -1.0f;
    float delayBeforeExplosion = 0.5f;
    float delayBeforeNoMoreTime = 1.0f;
    CCarriedFx timerOn;
    CCarriedFx noMoreTime;

  private:
    static void Release(CEntity& owner, CCarriedFx& fx);
};
