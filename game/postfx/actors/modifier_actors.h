// Two small actor classes. "AHMM" (`CMaterialModifierEntity`) varies the textures of its model: a UV-offset
// modifier read from its "MaterialModifier" node picks, at each Init, one of four texture variants for the
// head, body and legs parts and rides as a render attachment of every instance and rope sub-instance of the
// model. "ARNS" (`CPlainActorEntity`) is an actor that adds nothing of its own.
//
// Main thread only, as every entity.
#pragma once

#include "game/objects/actors/actor_entity.h"
#include "game/objects/actors/uv_offset_modifier.h"

class CMaterialModifierEntity final : public CActorEntity {
  public:
    static CEntityClassDesc s_ClassDesc;  // "AHMM"

    ~CMaterialModifierEntity() override = default;

    // The actor's keys, then the modifier from the child "MaterialModifier" (every selection 0 without it).
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // The actor's Init, then the offsets are drawn and the modifier attached (unless every selection is 0).
    void Init() override;
    // The modifier detached, then the actor's Term.
    void Term() override;
    void Manage() override { CActorEntity::Manage(); }

    CUVOffsetModifier modifier;
};

class CPlainActorEntity final : public CActorEntity {
  public:
    static CEntityClassDesc s_ClassDesc;  // "ARNS"

    void Init() override { CActorEntity::Init(); }
    void Term() override { CActorEntity::Term(); }
    void Manage() override { CActorEntity::Manage(); }
    int32_t OnMsgHit(CEntity* sender, CMsgEntHit& message) override {
        return CActorEntity::OnMsgHit(sender, message);
    }
};

// Registers "AHMM" and "ARNS", both children of "_ACT". Once.
void RegisterModifierActorClasses();
