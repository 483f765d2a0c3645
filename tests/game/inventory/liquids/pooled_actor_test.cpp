// The pooled actor's priority: near and young keeps it (3), far gives it up (0), half-way 1 (2 when shown),
// and age limits the answer by thirds of its life.
#include <gtest/gtest.h>

#include "game/inventory/liquids/pooled_actor.h"

namespace {

TEST(PooledActorPriority, DistanceAndAgeLowerTheAnswer) {
    struct Case {
        float distance;
        bool shown;
        float age;
        int32_t answer;
    };
    // MaxDistanceFromHero 10, MaxLifeTime 6.
    for (const Case c :
         {Case{9, false, 1, 1}, Case{11, false, 1, 0}, Case{2, false, 5, 1}, Case{2, false, 1, 3},
          Case{5, false, 1, 1}, Case{5, true, 1, 2}, Case{4.99f, false, 1, 3}, Case{10, true, 0, 0},
          Case{2, false, 3, 2}, Case{2, false, 2, 3}, Case{2, false, 6, 1}, Case{2, false, 6.01f, 0},
          Case{5, true, 4.5f, 1}})
        EXPECT_EQ(PooledActorPriority(c.distance, 10.0f, c.shown, c.age, 6.0f), c.answer)
            << c.distance << " m, shown " << c.shown << ", " << c.age << " s";
}

}  // namespace
