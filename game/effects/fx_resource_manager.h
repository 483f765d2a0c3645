// The game's effect manager: it turns an effect resource (an "Fx" record) into a running instance of the
// effect library, through the record's source data and the effect object of its kind-1681 block.
#pragma once

#include "engine/fx/fx_handle.h"

class CFxResourceManager final : public oxFxManager {
  public:
    // A new instance (initArg 1) of the resource's effect into the handle. False when the resource leads
    // to no effect data; true otherwise, whether or not a node could be made (the caller tests the
    // handle).
    bool CreateInstance(const CFxResource& resource, oxFxHandle& handle) override;
    void DestroyInstance(oxFxFx* instance) override;
};

// Installed with SetFxManager at the effect stage's start, removed at its end.
void StartFxResourceManager();
void StopFxResourceManager();
