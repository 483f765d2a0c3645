// The set-up the locomotion fixtures share: a hero whose animation is a fake driver, running a
// locomotion (a test's subclass of CHeroMoveBehavior) that has begun and, when asked, loaded its item.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/hero/entity/hero_entity.h"
#include "game/hero/locomotion/hero_move.h"
#include "tests/game/objects/actors/actor_fakes.h"
#include "tests/game/objects/actors/anim_driver_fake.h"
#include "tests/game/objects/objects_fixture.h"

namespace zorva::test {

inline constexpr int kHeroMoveGraph = 1;

// The hero outside every cinematic, as the locomotion fixtures run him.
class HeroOutOfCinematics : public VoskarEntity {
  public:
    bool IsMainViewCinematicActive() const override { return false; }
};

// Runs the locomotion on the hero and begins it. The graph reaches the driver after Begin's hand-over, so
// the ids played from then on reach it.
inline void BeginHeroMove(VoskarEntity& hero, CHeroMoveBehavior& move, FakeDriver& driver) {
    hero.classDesc = &VoskarEntity::s_ClassDesc;
    hero.animation = &driver;
    move.classDesc = &CHeroMoveBehavior::s_ClassDesc;
    move.owner = &hero;
    hero.runningBehavior = &move;
    int32_t start = -1, args[2] = {-1, -1};
    move.Begin(nullptr, start, args);
    driver.graph = &kHeroMoveGraph;
}

// Loads the locomotion from an item with the given fields (kept in `image`) and runs its Init.
inline void LoadHeroMove(VoskarEntity& hero, CHeroMoveBehavior& move, std::vector<uint8_t>& image,
                         const std::string& fields) {
    image = ItemTree(fields);
    move.Load(nullptr, Root(image));
    move.Init();
    move.owner = &hero;
    move.ResetRuntime();
}

}  // namespace zorva::test
