/*
 * Checks one simulation step at two levels. Some tests place particles by hand in an instance
 * whose emitter makes nothing, call Update and read the same slots back, which covers ageing,
 * death, time steps, modifiers and callbacks. Others call the simulation and curve kernels
 * directly on small arrays, with values chosen so that the results can be worked out by hand. The
 * last test runs a full effect, where a trigger attaches a second emitter to living particles.
 * Deaths move particles between slots, so a slot doesn't stand for the same particle after an
 * update.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/fx/particles/prt_fixture.h"

namespace zorva::test {
namespace {

// An instance whose emitter makes nothing, with `count` particles placed by hand.
void PlaceParticles(PrtInstance& instance, int count, float lifetime = 10.0f) {
    // Fills the slots from 0 upwards without gaps, as the passes go by the live count. The count
    // must not be larger than the particle array.
    for (int i = 0; i < count; ++i) {
        oxPrtParticle& p = instance.particles[size_t(i)];
        p.state = kPrtAlive;
        p.marker = kPrtSlotUsed;
        p.age = 0.0f;
        p.lifetime = lifetime;
        p.mass = p.inverseMass = p.velocityMultiplier = 1.0f;
        // The differing x positions show which particle is which.
        p.position[0] = float(i);
        p.velocity[1] = 2.0f;
    }
    // The live count is replaced, not increased, so this is meant to be called once on an instance
    // without particles.
    instance.System().live = count;
    instance.System().budget -= count;
}

TEST(ParticleSimulation, WithoutPhysicsParticlesAgeButDoNotMove) {
    PrtImage image = MakePrtImage(PrtJson("\"physics\": 0, \"gravity\": [0, -9, 0]", "\"rate\": 0"));
    PrtInstance instance;
    ASSERT_TRUE(instance.Bind(image));
    PlaceParticles(instance, 2);
    instance.Update(0.25f);
    // This is the x the particle was placed at. Its velocity of 2 along y would have moved it by
    // 0.5 if the step had integrated it.
    EXPECT_EQ(instance.particles[1].position[0], 1.0f);
    EXPECT_EQ(instance.particles[1].position[1], 0.0f);
    EXPECT_EQ(instance.particles[1].velocity[1], 2.0f);
    EXPECT_EQ(instance.particles[1].age, 0.25f);
}

TEST(ParticleSimulation, AnAccelerateOnlyModifierWithoutGravityLeavesVelocitiesAlone) {
    // The modifier's acceleration is not a counted force pass, so integration ignores the forces.
    PrtImage image = MakePrtImage(
        PrtJson("\"physics\": 1", "\"rate\": 0", "\"operations\": 1, \"acceleration\": [0, 5, 0]"));
    PrtInstance instance;
    ASSERT_TRUE(instance.Bind(image));
    PlaceParticles(instance, 1);
    instance.Update(0.5f);
    EXPECT_EQ(instance.particles[0].velocity[1], 2.0f);
    // The unchanged velocity still moves the particle: 2 x 0.5 s = 1.
    EXPECT_EQ(instance.particles[0].position[1], 1.0f);
    EXPECT_EQ(instance.particles[0].force[1], 5.0f) << "the force was accumulated all the same";

    // With gravity the pass is counted: velocity takes gravity and the modifier's acceleration.
    PrtImage heavy = MakePrtImage(PrtJson("\"physics\": 1, \"gravity\": [0, -1, 0]", "\"rate\": 0",
                                          "\"operations\": 1, \"acceleration\": [0, 5, 0]"));
    PrtInstance falling;
    ASSERT_TRUE(falling.Bind(heavy));
    PlaceParticles(falling, 1);
    falling.Update(0.5f);
    // Gravity's -1 and the modifier's 5 add up to 4, so the velocity goes from 2 to 4.
    EXPECT_EQ(falling.particles[0].velocity[1], 2.0f + 4.0f * 0.5f);
}

TEST(ParticleSimulation, ADyingParticleTakesTheLastOneWhichIsAgedInTheSamePass) {
    PrtImage image = MakePrtImage(PrtJson("\"physics\": 0", "\"rate\": 0"));
    PrtInstance instance;
    ASSERT_TRUE(instance.Bind(image));
    PlaceParticles(instance, 3);
    // With a lifetime of 10, the step takes the age to 10.15.
    instance.particles[0].age = 9.9f;  // dies this pass
    // Read after the particles were placed, so that the later difference comes from the death
    // alone.
    const int32_t budget = instance.System().budget;
    instance.Update(0.25f);
    EXPECT_EQ(instance.System().live, 2);
    EXPECT_EQ(instance.particles[0].index, 2) << "the third particle moved into slot 0";
    // An age of 0 here would mean that the pass went on to slot 1 without looking again at the
    // slot it had just refilled.
    EXPECT_EQ(instance.particles[0].age, 0.25f) << "and was aged in the same pass";
    EXPECT_EQ(instance.particles[1].age, 0.25f);
    EXPECT_EQ(instance.particles[2].state, kPrtDead);
    EXPECT_EQ(instance.System().budget, budget + 1);
    // A negative age dies at once.
    instance.particles[1].age = -5.0f;
    // The age is still negative after the step, at -4.75. The dying particle is now the last live
    // one, so no other has to take its slot.
    instance.Update(0.25f);
    EXPECT_EQ(instance.System().live, 1);
}

TEST(ParticleSimulation, ZeroChangesNothingAndANegativeStepRepeatsTheStoredOneScaled) {
    PrtImage image = MakePrtImage(PrtJson("\"physics\": 0, \"timeScale\": 2", "\"rate\": 0"));
    PrtInstance instance;
    ASSERT_TRUE(instance.Bind(image));
    PlaceParticles(instance, 1);
    instance.Update(0.125f);
    // The effect's timeScale of 2 turns the step of 0.125 s into 0.25 s.
    EXPECT_EQ(instance.particles[0].age, 0.25f);
    instance.Update(0.0f);
    EXPECT_EQ(instance.particles[0].age, 0.25f);
    instance.Update(-1.0f);
    // The repeated step is 0.25 x 2 = 0.5, added to the age of 0.25. This also shows that the zero
    // step before it didn't replace the stored one.
    EXPECT_EQ(instance.particles[0].age, 0.75f) << "the stored 0.25 s, scaled once more";
}

// The kernels run one after another on the same two particles, and the forces add up from one to
// the next. Reordering the calls changes the expected numbers.
TEST(ParticleSimulation, TheKernelsMoveForcesAndBounds) {
    oxPrtParticle p[2] = {};
    for (oxPrtParticle& q : p) {
        q.velocity[0] = 1.0f, q.velocity[1] = 2.0f, q.velocity[2] = 3.0f;
        q.drag = 0.5f;
        q.inverseMass = 2.0f;
        q.velocityMultiplier = 1.0f;
        q.size = 1.0f;
        q.sizeBytes[0] = q.sizeBytes[1] = 255;
        q.age = 1.0f;
    }
    p[1].age = 3.0f;
    p[1].position[0] = 4.0f;
    PrtSimParams params;
    PrtSimResult result;
    PrtSimulationKernel(kPrtPrepare, params, p, 2, &result);
    EXPECT_EQ(result.oldest, 1u);
    params.v[0] = 1.0f, params.v[3] = 0.5f;  // wind (1, 0, 0), coefficient 0.5: k = -(0.5 + 0.5)
    PrtSimulationKernel(kPrtDrag, params, p, 2, nullptr);
    // Drag works on the velocity relative to the wind: (1, 2, 3) - (1, 0, 0) = (0, 2, 3), times k
    // = -1.
    EXPECT_EQ(p[0].force[0], 0.0f);
    EXPECT_EQ(p[0].force[1], -2.0f);
    EXPECT_EQ(p[0].force[2], -3.0f);
    PrtSimParams swirl;
    swirl.v[2] = 1.0f;  // v x (0, 0, 1) = (2, -1, 0)
    PrtSimulationKernel(kPrtSwirl, swirl, p, 1, nullptr);
    EXPECT_EQ(p[0].force[0], 2.0f);
    // Drag left -2 here and the swirl adds -1.
    EXPECT_EQ(p[0].force[1], -3.0f);
    PrtSimParams integrate;
    // A pass count above 0 makes the integration use the forces. With 0 they would be ignored.
    integrate.passes = 1;
    integrate.v[0] = 0.5f;
    PrtSimulationKernel(kPrtIntegrate, integrate, p, 1, nullptr);
    EXPECT_EQ(p[0].velocity[0], 1.0f + 2.0f * 2.0f * 0.5f);
    // The position moves with the velocity after its update: 3 x 0.5 = 1.5, where the old velocity
    // would give 0.5.
    EXPECT_EQ(p[0].position[0], (1.0f + 2.0f) * 0.5f);
    PrtSimParams bound;
    bound.v[2] = 1.0f;  // stretch 1: each particle reaches 255 x 1 / 510 = 0.5 around it
    // Integration moved the first particle, so it is put back at the origin to keep the box
    // simple.
    std::memset(p[0].position, 0, sizeof(p[0].position));
    PrtSimulationKernel(kPrtBound, bound, p, 2, &result);
    // The box runs from -0.5 to 4.5 along x, so its centre is at 2. It is 5 x 1 x 1 in size, and
    // half its diagonal is the radius checked next.
    EXPECT_FLOAT_EQ(result.bound[0], 2.0f);
    EXPECT_FLOAT_EQ(result.bound[3], 0.5f * std::sqrt(5.0f * 5.0f + 1.0f + 1.0f));
}

// Each kernel reads all three components of its vector: an acceleration along z, a swirl about an axis
// with no zero component, a distance-keyed curve from a position off the axes.
TEST(ParticleSimulation, TheKernelsUseEveryComponentOfTheirVectors) {
    oxPrtParticle p = {};
    p.velocity[0] = 4.0f, p.velocity[1] = 5.0f, p.velocity[2] = 6.0f;
    PrtSimParams accelerate;
    accelerate.v[0] = 1.0f, accelerate.v[1] = 2.0f, accelerate.v[2] = 3.0f;
    PrtSimulationKernel(kPrtAccelerate, accelerate, &p, 1, nullptr);
    EXPECT_EQ(p.force[0], 1.0f);
    EXPECT_EQ(p.force[1], 2.0f);
    EXPECT_EQ(p.force[2], 3.0f);
    // The kernels add to the force, so the acceleration has to be cleared before the swirl is
    // checked alone.
    std::memset(p.force, 0, sizeof p.force);
    // (4, 5, 6) x (1, 2, 3) = (5 x 3 - 6 x 2, 6 x 1 - 4 x 3, 4 x 2 - 5 x 1)
    PrtSimulationKernel(kPrtSwirl, accelerate, &p, 1, nullptr);
    EXPECT_EQ(p.force[0], 3.0f);
    EXPECT_EQ(p.force[1], -6.0f);
    EXPECT_EQ(p.force[2], 3.0f);

    PrtCurveContext curve{};
    for (int k = 0; k < 16; ++k)
        curve.keys[k] = float(k);
    curve.flags = kPrtCurveDistance;
    // The curve finds its target by byte offset into the particle, so one kernel can write
    // different fields.
    curve.field = offsetof(oxPrtParticle, spin);
    p.position[0] = 0.3f, p.position[1] = 0.4f, p.position[2] = 0.0f;
    PrtCurveKernel(curve, &p, 1);
    // The distance from the origin is 0.5 (a 3-4-5 triangle), which lies halfway along the 15
    // intervals between the keys: 7.5. The tolerance allows for rounding in the square root.
    EXPECT_NEAR(p.spin, 15.0f * 0.5f, 1e-4f);
}

int s_CallbackCalls = 0;
void CountCall(oxPrtSystem&, oxPrtModifier&, oxPrtParticle& particle) {
    ++s_CallbackCalls;
    EXPECT_EQ(particle.marker, kPrtSlotUsed) << "only live particles are handed to the callback";
}

// The per-particle callback of a modifier sees each live particle once a step, and nothing past them.
TEST(ParticleSimulation, AModifierCallbackSeesEachLiveParticleOnce) {
    PrtImage image = MakePrtImage(PrtJson("\"physics\": 0", "\"rate\": 0", "\"operations\": 2048"));
    PrtInstance instance;
    ASSERT_TRUE(instance.Bind(image));
    // The callback is set on modifier 0 of the bound effect, before the update that is to call it.
    instance.effect.SetModifierCallback(0, &CountCall);
    PlaceParticles(instance, 3);
    s_CallbackCalls = 0;
    instance.Update(0.25f);
    EXPECT_EQ(s_CallbackCalls, 3);
}

// Key k holds the value k, so the result is the position on the curve itself. An age of 0.5 in a
// lifetime of 2 is a quarter of the way, which gives 3.75.
TEST(ParticleSimulation, AnAgeCurveKeyedZeroToFifteenWritesFifteenTimesTheLifeFraction) {
    PrtCurveContext curve{};
    for (int k = 0; k < 16; ++k)
        curve.keys[k] = float(k);
    curve.flags = kPrtCurveAge;
    curve.field = offsetof(oxPrtParticle, spin);
    oxPrtParticle p[3] = {};
    const float ages[3] = {0.5f, 1.25f, 3.0f};
    for (int i = 0; i < 3; ++i) {
        p[i].age = ages[i];
        p[i].lifetime = 2.0f;
    }
    PrtCurveKernel(curve, p, 3);
    EXPECT_FLOAT_EQ(p[0].spin, 15.0f * 0.5f / 2.0f);
    EXPECT_FLOAT_EQ(p[1].spin, 15.0f * 1.25f / 2.0f);
    // An age of 3 is past the lifetime of 2, so the last key is held and the curve isn't extended
    // beyond it.
    EXPECT_EQ(p[2].spin, 15.0f) << "from the end of life on";
    // A byte field is written truncated.
    curve.field = offsetof(oxPrtParticle, colour) + 3;
    curve.flags |= kPrtCurveByte;
    PrtCurveKernel(curve, p, 1);
    EXPECT_EQ(p[0].colour[3], 3);
}

TEST(ParticleSimulation, ATriggerStartsItsEmitterOnNewParticlesAndStopsItWhenTheParentDies) {
    PrtImage image = MakePrtImage(RichJson());
    PrtInstance instance;
    ASSERT_TRUE(instance.Bind(image, 200));
    instance.Emitter().parent = 0;
    oxPrtEmitter& follower = instance.effect.Emitter(1);
    follower.parent = 0;
    // Both flags collect over the whole run, since the frame in which the trigger fires isn't
    // fixed here.
    bool attached = false, spawnedFromChild = false;
    for (int frame = 0; frame < 90; ++frame) {
        instance.Update(1.0f / 30.0f);
        // A parent value above 1 stands for a particle slot plus 2, so slot 0 is stored as 2. Such
        // a value has to be reduced by 2 before it is used as an index.
        if (follower.parent > 1) {
            attached = true;
            const oxPrtParticle& parent = instance.particles[follower.parent - 2];
            // Checked after each update, so an emitter still pointing at a slot whose particle has
            // died would be noticed.
            EXPECT_EQ(parent.state, kPrtAlive) << "a target follows a living particle only";
        }
        spawnedFromChild |= instance.effect.Emitter(1).active && follower.parent > 1;
    }
    EXPECT_TRUE(attached);
    EXPECT_TRUE(spawnedFromChild);
    EXPECT_EQ(instance.effect.Root()->status, 4);
    // The sheet's frames stay on the sheet.
    for (int32_t i = 0; i < instance.System().live; ++i) {
        // Checks the particles still alive after the 90 frames, not those that died on the way.
        const oxPrtParticle& p = instance.particles[size_t(i)];
        EXPECT_LT(p.firstFrame, 16u);
        EXPECT_EQ(p.runLength, 2 * p.frameCount) << "ping-pong doubles the run";
    }
}

}  // namespace
}  // namespace zorva::test
