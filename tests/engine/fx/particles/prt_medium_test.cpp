// The media and lighting of an instance: a new instance's render groups and lighting, a medium's callback
// before integration, and a lighting mode's batch function handed the drawn records.
#include "engine/fx/particles/prt_medium.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/fx/particles/prt_fixture.h"
#include "engine/render/core/displaylists/particlewriters.h"

namespace zorva::test {
namespace {

// Makes slot 0 a live particle by hand, for effects whose emitter has rate 0. It needs a bound
// instance with no live particles, because it sets the live count to 1 instead of adding to it.
void PlaceOne(PrtInstance& instance) {
    oxPrtParticle& p = instance.particles[0];
    p.state = kPrtAlive;
    p.marker = kPrtSlotUsed;
    p.lifetime = 10.0f;
    // With a mass of 1, a force and the acceleration it causes have the same value.
    p.mass = p.inverseMass = p.velocityMultiplier = 1.0f;
    p.size = 1.0f;
    p.sizeBytes[0] = p.sizeBytes[1] = 255;
    std::memset(p.colour, 255, 4);
    std::memset(p.tint, 255, 4);
    p.velocity[1] = 2.0f;
    instance.System().live = 1;
    // The budget drops as the live count rises, as if the emitter had made the particle.
    instance.System().budget -= 1;
}

int32_t s_Calls = 0;
// Replaces the velocity and clears the force gathered so far, so neither the starting velocity nor
// gravity shows in the step that follows.
int32_t BlowAlongX(oxPrtMedium&, oxPrtParticle& particle, const oxPrtSpace&) {
    ++s_Calls;
    const float flow[4] = {3.0f, 0.0f, 0.0f, 0.0f};
    std::memcpy(particle.velocity, flow, sizeof(flow));
    std::memset(particle.force, 0, sizeof(particle.force));
    return 0;
}

TEST(ParticleMedia, ANewInstanceHoldsTheEmptySmokeMediumAndTheDefaultLighting) {
    PrtImage image = MakePrtImage(PrtJson("\"physics\": 1", "\"rate\": 0"));
    PrtInstance instance;
    ASSERT_TRUE(instance.Bind(image));
    ASSERT_EQ(instance.effect.RenderGroupCount(), 1);
    const oxPrtRenderGroup& group = instance.effect.RenderGroup(0);
    // Fatal on failure, because the checks below read through this pointer.
    ASSERT_EQ(group.slots[0], PrtEmptySmokeMedium());
    EXPECT_EQ(group.slots[0]->kind, kPrtMediumSmoke);
    EXPECT_EQ(group.slots[0]->enabled, 0);
    EXPECT_EQ(group.slots[1], nullptr);
    ASSERT_EQ(instance.effect.lighting, PrtDefaultLighting());
    EXPECT_EQ(instance.effect.lighting->body->mode, 0);
}

// The gravity's force is there before the medium runs: a medium that sets the flow and clears the force
// leaves the particle moving with the flow alone; a disabled one is not called.
TEST(ParticleMedia, AnEnabledMediumMovesEachLiveParticleBeforeItIsIntegrated) {
    PrtImage image = MakePrtImage(PrtJson("\"physics\": 1, \"gravity\": [0, -1, 0]", "\"rate\": 0"));
    for (const uint8_t enabled : {1, 0}) {
        PrtInstance instance;
        ASSERT_TRUE(instance.Bind(image));
        oxPrtMedium medium;
        medium.enabled = enabled;
        medium.kind = kPrtMediumSmoke;
        medium.callback = &BlowAlongX;
        // The slot holds the address of a local, so the medium has to live until the update is
        // done.
        instance.effect.RenderGroup(0).slots[0] = &medium;
        PlaceOne(instance);
        s_Calls = 0;
        instance.Update(0.5f);
        const oxPrtParticle& p = instance.particles[0];
        if (enabled) {
            EXPECT_EQ(s_Calls, 1);
            EXPECT_EQ(p.velocity[0], 3.0f);
            EXPECT_EQ(p.velocity[1], 0.0f);
            // The flow of 3 over 0.5 s moves the particle by 1.5.
            EXPECT_EQ(p.position[0], 1.5f);
        } else {
            EXPECT_EQ(s_Calls, 0);
            // The starting velocity of 2 plus gravity's -1 x 0.5 s gives 1.5.
            EXPECT_EQ(p.velocity[1], 1.5f) << "gravity as before";
            EXPECT_EQ(p.position[0], 0.0f);
        }
    }
}

// Keeps what one batch call received. The first record's x and the matrix's x are copied out
// during the call, so later changes to the records don't affect them.
struct BatchCall {
    void* owner = nullptr;
    int32_t count = 0;
    Vec4 camera = kVec4Zero;
    float x = 0.0f;
    float rendererX = 0.0f;
};
std::vector<BatchCall> s_Batches;
// Reads the first record without looking at the count, so it must be called with at least one.
void RecordBatch(void* owner, oxGfxParticle* records, int32_t count, const Vec4& camera,
                 const Mat44& toWorld) {
    s_Batches.push_back({owner, count, camera, records[0].position[0], toWorld.r[3].x});
    records[0].coloursA[0][3] = 7;  // what the function writes is what is drawn
}

TEST(ParticleMedia, ALightingModeWithABatchFunctionIsHandedTheDrawnRecords) {
    PrtImage image = MakePrtImage(PrtJson("\"physics\": 0", "\"rate\": 0"));
    PrtInstance instance;
    ASSERT_TRUE(instance.Bind(image));
    PlaceOne(instance);
    instance.particles[0].position[0] = 4.0f;
    // The functions are kept per mode outside the instance, so mode 5 has to be cleared again
    // before the test ends.
    PrtSetBatchFunction(5, &RecordBatch);
    int owner = 0;
    oxPrtLightingBody body;
    // The body's mode selects the batch function, and its owner pointer is passed through
    // unchanged. Only the owner's address is compared.
    body.mode = 5;
    body.owner = &owner;
    oxPrtLighting lighting{&body, {}};
    oxPrtView view;
    view.view.r[3] = {-1.0f, -2.0f, -3.0f, 1.0f};  // a camera at (1, 2, 3) looking down z
    std::vector<oxGfxParticle> area(4);

    s_Batches.clear();
    instance.effect.PrepareDraw(view, area.data(), 4);
    EXPECT_TRUE(s_Batches.empty()) << "the default block's mode 0 has no function";
    const uint8_t prepared = area[0].coloursA[0][3];
    // If the prepared value were already 7, the write in RecordBatch couldn't be told apart from
    // it.
    ASSERT_NE(prepared, 7);

    instance.effect.lighting = &lighting;
    instance.effect.PrepareDraw(view, area.data(), 4);
    ASSERT_EQ(s_Batches.size(), 1u);
    EXPECT_EQ(s_Batches[0].owner, &owner);
    EXPECT_EQ(s_Batches[0].count, 1);
    EXPECT_EQ(s_Batches[0].x, 4.0f) << "positions are written before the function runs";
    EXPECT_EQ(s_Batches[0].rendererX, instance.effect.DrawRecord(0).rendererMatrix.r[3].x);
    EXPECT_FLOAT_EQ(s_Batches[0].camera.x, 1.0f);
    EXPECT_FLOAT_EQ(s_Batches[0].camera.y, 2.0f);
    EXPECT_FLOAT_EQ(s_Batches[0].camera.z, 3.0f);
    // The function works on the caller's records in place, so its write is still there after
    // PrepareDraw returns.
    EXPECT_EQ(area[0].coloursA[0][3], 7);

    // Another mode, or no function for the mode, leaves the records as prepared.
    PrtSetBatchFunction(5, nullptr);
    s_Batches.clear();
    instance.effect.PrepareDraw(view, area.data(), 4);
    EXPECT_TRUE(s_Batches.empty());
    // Preparing again rewrites the records from the particles, so the 7 of the previous call is
    // gone.
    EXPECT_EQ(area[0].coloursA[0][3], prepared);
    // One below the first mode and one past the last: setting a function there is ignored, and
    // asking for one gives null.
    PrtSetBatchFunction(-1, &RecordBatch);
    PrtSetBatchFunction(kPrtLightingModes, &RecordBatch);
    EXPECT_EQ(PrtBatchFunction(-1), nullptr);
    EXPECT_EQ(PrtBatchFunction(kPrtLightingModes), nullptr);
}

}  // namespace
}  // namespace zorva::test
