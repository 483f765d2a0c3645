/*
 * Checks two rules of the light-fire actor. The current-actor slot follows whichever Init ran last
 * and is emptied by the first Term, whichever of the two actors it ends. A frame counts an action
 * update only once a fire target is set. Both tests set the class descriptor and name before Init.
 */
#include "game/cinematic/light_fire_actor.h"

#include <gtest/gtest.h>

#include "tests/game/objects/objects_fixture.h"

namespace zorva::test {
namespace {

class LightFireActors : public ObjectModelTest {
  protected:
    static void Prepare(CLightFireActor& actor) {
        actor.classDesc = &CLightFireActor::s_ClassDesc;
        actor.name = "LightFire";
    }
};

TEST_F(LightFireActors, TheSlotHoldsTheLastInitialisedAndEitherTermClearsIt) {
    for (const bool firstEnds : {true, false}) {
        CLightFireActor first, second;
        Prepare(first);
        Prepare(second);
        first.Init();
        second.Init();
        EXPECT_EQ(CLightFireActor::Current(), &second);
        (firstEnds ? first : second).Term();
        EXPECT_EQ(CLightFireActor::Current(), nullptr) << firstEnds;
        (firstEnds ? second : first).Term();
    }
}

TEST_F(LightFireActors, WithoutAFireTargetTheActionIsNeverTested) {
    CLightFireActor actor;
    Prepare(actor);
    actor.Init();
    actor.ManageFrame();
    EXPECT_EQ(actor.actionUpdates, 0u);
    // An int's address serves as the target, so being non-null is enough to take the count from 0
    // to 1.
    int target = 0;
    actor.fireTarget = &target;
    actor.ManageFrame();
    EXPECT_EQ(actor.actionUpdates, 1u);
    actor.Term();
}

}  // namespace
}  // namespace zorva::test
