// The flow-file builder: the solver's steady field quantised into a file the replayed grid reads back
// within one quantisation step, its blocks over the non-solid runs, and the descriptions it refuses.
#include "tools/content/flow/flow_builder.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/effects/smoke/fluid_precalc.h"
#include "game/effects/smoke/fluid_solver.h"

namespace {

// A function that returns a value can't use ASSERT_TRUE, so a parse failure is recorded here and
// the test goes on with whatever v holds.
JsonValue Parse(const std::string& text) {
    JsonValue v;
    std::string error;
    EXPECT_TRUE(ParseJson(text, &v, &error)) << error;
    return v;
}

// Eight cells over a size of 4 make each cell half a unit wide. The two solid cells are neighbours
// along x, which the block count expected below relies on. The solver set up by hand in the first
// test repeats these numbers, so change both together.
const char* kJetVolume = R"({"cells": [8, 8, 8], "size": [4, 4, 4], "stepTime": 0.05, "maxFrames": 40,
  "solid": [[3, 3, 3], [4, 3, 3]], "jets": [{"position": [0, -1, 0], "extents": [2, 2, 2], "strength": 1}]})";

TEST(FlowBuilder, TheReplayedGridMatchesTheSolverWithinOneQuantisationStep) {
    for (bool high : {false, true}) {
        std::string text = kJetVolume;
        // Position 1 is just after the opening brace, so the flag becomes the object's first
        // member and the trailing comma joins it to "cells".
        if (high) text.insert(1, "\"highQuality\": true, ");
        const JsonValue d = Parse(text);
        std::vector<uint8_t> file;
        std::string error;
        int32_t frames = 0;
        ASSERT_TRUE(BuildFlowFile(d, &file, &error, &frames)) << error;
        EXPECT_GE(frames, 2);
        EXPECT_LE(frames, 40);

        // The same run, repeated here to compare against.
        CFluidSolver s;
        SFluidGridDesc desc;
        // The volume's size goes on the diagonal of the matrix, matching "size": [4, 4, 4].
        desc.worldMatrix.r[0] = {4, 0, 0, 0};
        desc.worldMatrix.r[1] = {0, 4, 0, 0};
        desc.worldMatrix.r[2] = {0, 0, 4, 0};
        desc.sizeX = desc.sizeY = desc.sizeZ = 8;
        desc.stepTime = 0.05f;
        ASSERT_TRUE(s.Init(desc));
        s.MarkSolid(3, 3, 3);
        s.MarkSolid(4, 3, 3);
        CFluidJetEmitter jet;
        SFluidPlacement p;
        p.position = {0, -1, 0, 1};
        p.extents = {2, 2, 2, 0};
        jet.SetTransform(p);
        jet.strength = 1;
        s.AddEmitter(&jet);
        // Steps exactly as many frames as the builder reported. The flow changes from step to
        // step, so another count would compare the file with a different moment of the run.
        for (int f = 0; f < frames; ++f)
            s.Update(0);

        CFluidPrecalcGrid g;
        SFluidGridDesc read;
        ASSERT_TRUE(g.Init(file.data(), static_cast<uint32_t>(file.size()), read));
        EXPECT_EQ(g.header.highQuality, high ? 1u : 0u);
        EXPECT_EQ(g.header.blockCount, 2u);  // the solid pair splits the cells into two runs
        // The largest stored value, 16 bits wide in high quality and 8 bits otherwise. For a top
        // speed of 1 the direction part of the tolerance is 2 / 255, about 0.0078, against about
        // 0.00003 in high quality.
        const float top = high ? 65535.0f : 255.0f;
        float maxSpeed = 0;
        for (int32_t i = 0; i < s.cellCount; ++i) {
            const Vec4& v = s.latest[i].velocity;
            maxSpeed = std::fmax(maxSpeed, std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z));
        }
        // A field at rest would agree with almost any replay, so the comparison needs real motion
        // first.
        ASSERT_GT(maxSpeed, 0.0f);
        // One step of direction (2 / top, times the speed) plus one of speed.
        const float tolerance = maxSpeed * 2.0f / top + g.header.speedScale + 1e-6f;
        for (int32_t z = 0; z < 8; ++z)
            for (int32_t y = 0; y < 8; ++y)
                for (int32_t x = 0; x < 8; ++x) {
                    // Checked ahead of the skip below, so solid cells are compared by their flag
                    // and the others by velocity too.
                    EXPECT_EQ(g.IsSolid(x, y, z), s.IsSolid(x, y, z));
                    Vec4 replayed;
                    g.GetCellVelocity(replayed, x, y, z);
                    const Vec4& v = s.latest[s.Index(x, y, z)].velocity;
                    if (s.IsSolid(x, y, z)) continue;
                    EXPECT_NEAR(replayed.x, v.x, tolerance) << x << " " << y << " " << z;
                    EXPECT_NEAR(replayed.y, v.y, tolerance) << x << " " << y << " " << z;
                    EXPECT_NEAR(replayed.z, v.z, tolerance) << x << " " << y << " " << z;
                }
    }
}

// With no jets or openings nothing drives the flow, and the run ends after two frames, the same
// lower bound the jet test accepts. Three different cell counts let a swap of x and z show in the
// sizes read back.
TEST(FlowBuilder, AStillVolumeStopsAtOnceAndRecordsZero) {
    std::vector<uint8_t> file;
    std::string error;
    int32_t frames = 0;
    ASSERT_TRUE(BuildFlowFile(Parse(R"({"cells": [4, 5, 6]})"), &file, &error, &frames)) << error;
    EXPECT_EQ(frames, 2);
    CFluidPrecalcGrid g;
    SFluidGridDesc read;
    ASSERT_TRUE(g.Init(file.data(), static_cast<uint32_t>(file.size()), read));
    EXPECT_EQ(read.sizeX, 4);
    EXPECT_EQ(read.sizeZ, 6);
    // No solid cell interrupts the volume, so one run covers all 120 cells.
    EXPECT_EQ(g.header.blockCount, 1u);
    Vec4 v;
    g.GetCellVelocity(v, 2, 2, 2);
    EXPECT_NEAR(v.x, 0.0f, 1e-6f);
    EXPECT_NEAR(v.y, 0.0f, 1e-6f);
}

TEST(FlowBuilder, BadDescriptionsAreRefusedWithAReason) {
    // Each text is valid JSON, so the refusal has to come from the builder and not from Parse.
    // Some sit right at a limit: solid cell 8 is one past the last index, 7, and 4096 cubed is 2
    // to the power 36, more cells than a 32-bit count holds. A rotation of four zeros has no
    // length to normalise by.
    const char* bad[] = {
        "[]",
        R"({})",
        R"({"cells": [1, 8, 8]})",
        R"({"cells": [8, 8]})",
        R"({"cells": [8, 8, 2.5]})",
        R"({"cells": [4096, 4096, 4096]})",
        R"({"cells": [8, 8, 8], "size": [0, 1, 1]})",
        R"({"cells": [8, 8, 8], "maxFrames": 0})",
        R"({"cells": [8, 8, 8], "solid": [[8, 0, 0]]})",
        R"({"cells": [8, 8, 8], "jets": [{"rotation": [0, 0, 0, 0]}]})",
        R"({"cells": [8, 8, 8], "jets": {}})",
        R"({"cells": [8, 8, 8], "highQuality": 1})",
        R"({"cells": [8, 8, 8], "openings": [{"extents": [1, "a", 1]}]})",
    };
    for (const char* text : bad) {
        // Fresh for each case, so a message left by an earlier refusal can't satisfy the check for
        // a reason.
        std::vector<uint8_t> file;
        std::string error;
        EXPECT_FALSE(BuildFlowFile(Parse(text), &file, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

}  // namespace
