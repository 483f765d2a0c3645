// The stand-in emitter's sprites move a fixed step per game frame, whatever the clock says, so a
// given frame's picture is the same on every run.
#include "game/core/stand_ins/particle_stand_in.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/render/core/displaylists/particlewriters.h"

namespace {

TEST(StandInParticles, EachFrameMovesTheSpritesOneFixedStepUpTheColumnAndTheRiseRepeats) {
    oxGfxParticle first[kStandInParticleCount] = {};
    oxGfxParticle again[kStandInParticleCount] = {};
    oxGfxParticle next[kStandInParticleCount] = {};
    oxGfxParticle cycle[kStandInParticleCount] = {};
    for (unsigned i = 0; i < kStandInParticleCount; ++i) {
        PlaceStandInParticle(first[i], i, 10);
        PlaceStandInParticle(again[i], i, 10);
        PlaceStandInParticle(next[i], i, 11);
        PlaceStandInParticle(cycle[i], i, 10 + 90);
    }
    // The rise is 0.8 high and takes 90 frames: a sprite that does not wrap climbs 0.8 / 90 per frame.
    unsigned climbing = 0;
    for (unsigned i = 0; i < kStandInParticleCount; ++i) {
        SCOPED_TRACE(i);
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(first[i].position[a], again[i].position[a]) << "the same frame, the same place";
            EXPECT_EQ(first[i].position[a], cycle[i].position[a]) << "one rise later, the same place";
        }
        EXPECT_EQ(first[i].coloursA[0][3], cycle[i].coloursA[0][3]);
        const float climb = next[i].position[1] - first[i].position[1];
        if (climb > 0.0f) {
            ++climbing;
            EXPECT_NEAR(climb, 0.8f / 90.0f, 1e-5f);
            EXPECT_LE(next[i].coloursA[0][3], first[i].coloursA[0][3]) << "fading as it rises";
        }
    }
    EXPECT_GE(climbing, kStandInParticleCount - 1) << "at most one sprite wraps to the bottom in a frame";
    // The sprites are spread along the column, not stacked.
    for (unsigned i = 1; i < kStandInParticleCount; ++i)
        EXPECT_NE(first[i].position[1], first[0].position[1]) << i;
}

}  // namespace
