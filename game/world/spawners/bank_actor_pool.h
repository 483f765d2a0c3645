// A bank's actor pool ("EAPL", `CActorPool`): actors a bank keeps aside for whoever needs one for a while
// (a dying creature's carcass). Its "Pool" names them; they wait out of play (not drawn, their bodies out
// of the physics world, in no update list) until `Take` hands one out, in play where it stood, and `Give`
// puts it aside again. It hears of banks through the physics manager's list: once its own bank is loaded
// every actor not taken is put aside, and before that bank goes every taken actor is given back.
//
// `FindActorPool` answers for a bank and its parents: the first bank up the chain that holds an enabled
// pool. Main thread only.
#pragma once

#include <cstdint>

#include "game/objects/entities/pool_entity.h"
#include "game/physics/manager/physics_manager.h"

class CResourceBank;

class CActorPool final : public CPoolEntity, public CPhysicsClusterBankListener {
  public:
    static CEntityClassDesc s_ClassDesc;  // "EAPL"

    ~CActorPool() override;

    // Listed while enabled; every pooled actor put aside.
    void Enable() override;
    void Disable() override;
    void Term() override;

    // A pooled actor in play (null when none is free); it keeps its place until its taker moves it.
    CEntity* Take();
    // Puts a taken actor aside again; an actor this pool did not hand out is left as it is. The flag is
    // kept for callers that pass one; it changes nothing.
    void Give(CEntity* actor, int32_t flag);

    bool TakeSpecific(CEntity* entity) override;
    void ReleaseEntity(CEntity* entity) override;
    void AnnounceToPool() override;

    void OnClusterBankAdded(CResourceBank* loaded) override;
    void OnClusterBankRemoved(CResourceBank* leaving) override;

    // Whether the actor is one this pool handed out and has not had back.
    bool IsTaken(const CEntity* actor) const;

    // What puts an actor in play and aside. The game's default shows it in its cells, puts its body in the
    // world and gives it its update lists (and takes them all away); tests install their own.
    static void (*s_SetInPlay)(CEntity& actor, bool inPlay);

  private:
    // Every actor not taken out of play.
    void PutFreeAside();
};

// The pool of the first bank, from this one up its parents, that holds an enabled actor pool; null when
// none does (or for a null bank).
CActorPool* FindActorPool(const CResourceBank* bank);

// Registers "EAPL" with the entity classes.
void RegisterActorPoolClass();
