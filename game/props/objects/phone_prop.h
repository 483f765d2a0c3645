// The hero's phone prop: while a call rings, the light of the ringing phone's "RingLight" sprite-light
// object is registered in the cells (its glow node shows with it), and it goes out when the ringing stops.
// Installed as the phone manager's phoneProp hook. Main thread only.
#pragma once

#include "game/props/objects/object_classes.h"

class CEntity;

class CPhoneProp {
  public:
    // The hook: the manager's ringing started (on) or stopped.
    static void OnRinging(bool on);
    // The light entity of the phone's "RingLight" object, or null (no phone, no key, no such object).
    static CEntity* RingLightOf(CEntity* phone);
};
