// "AGLS" (`CBreakableGlass`): a glass pane made of pieces on a breakable body. Its physics controller is a
// `CGlassController` (hits crack pieces, the pane shatters into pushed debris); its record `glass` says how
// impulses wear it and what becomes of its debris, and runs the fade of a pane that fades out.
// Main thread only.
#pragma once

#include "game/objects/actors/actor_entity.h"
#include "game/props/glass/glass_controller.h"
#include "game/props/glass/glass_params.h"

class CBreakableGlass final : public CActorEntity {
  public:
    static CEntityClassDesc s_ClassDesc;  // "AGLS"

    // The actor's keys, then the glass record's.
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // The actor's Init, then the glass record's and the controller's start.
    void Init() override;
    void Term() override;
    void Reset() override;
    // The actor's Manage, then one frame of the fade.
    void Manage() override;
    // A glass controller for the breakable kind; nothing for the others.
    oxPhysController* CreatePhysicsController(uint32_t kind) override;

    CGlassController* Glass() const;

    CGlassParams glass;
};

// Registers "AGLS".
void RegisterBreakableGlassClass();
