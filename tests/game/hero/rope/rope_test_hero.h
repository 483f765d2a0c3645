// The hero the rope tests put on a rope: his capsule's character controller in a kit world of its own,
// registered with the physics manager so the rope's controllers find it, the hero loaded with no data.
// A fixture opens it first in SetUp and closes it last in TearDown.
#pragma once

#include <gtest/gtest.h>

#include "engine/platform/xmb/xmb_node.h"
#include "game/hero/carry/carry_test_world.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/rope/hero_rope.h"
#include "game/ropes/phys_rope.h"

class RopeTestHero {
  public:
    // False when his capsule could not be made (nothing is left open then).
    bool Open() {
        world = physics_.Open(-10.0f);
        if (!CarryTestWorld::CreateHeroCapsule(own)) {
            physics_.Close();
            world = nullptr;
            return false;
        }
        own.AddToWorld(world);
        own.ownerEntity = &hero;
        g_PhysicsManager.registry.RegisterObject(own);
        hero.Load(nullptr, oxXMBNode::Empty());
        hero.classDesc = &VoskarEntity::s_ClassDesc;
        hero.body = &own;
        return true;
    }
    void Close() {
        if (!world) return;
        g_PhysicsManager.registry.UnregisterObject(own);
        own.RemoveFromWorld(world);
        own.Detach();
        physics_.Close();
        world = nullptr;
    }

    kit::World* world = nullptr;
    VoskarEntity hero;
    CCharacterPhysController own;
    // The rope entity the hero's rope is bound to: it has no chain, so the rope body's step runs alone.
    CPhysRope ropeEntity;

  private:
    CarryTestWorld physics_;
};

// The same hero with his rope installed as start-up installs it, bound to the rope entity through one
// link on one particle.
class InstalledRopeTestHero : public RopeTestHero {
  public:
    bool Open() {
        if (!RopeTestHero::Open()) return false;
        HeroRopeInstall(hero);
        installed_ = true;
        rope = TheHeroRope();
        if (!rope) return false;
        rope->physRope = &ropeEntity;
        rope->zoneSetup = &ropeEntity.heroSetup;
        link.attached = &particle;
        rope->link = &link;
        return true;
    }
    void Close() {
        if (rope) {
            rope->link = nullptr;
            rope->physRope = nullptr;
            rope->zoneSetup = nullptr;
            rope = nullptr;
        }
        if (installed_) HeroRopeRemove(hero);
        installed_ = false;
        RopeTestHero::Close();
    }

    CHeroRope* rope = nullptr;
    CRopeLink link;
    CRopeParticle particle;

  private:
    bool installed_ = false;
};
