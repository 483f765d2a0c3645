// Hits that push what they strike, in the running game: the demo's box G (40 kg) is the body of the actor
// BoxG, whose "DynDamage" range gives damage 10 to a contact above 2 m/s. Dropped on the Crate it strikes
// it at about 7.7 m/s; the hit message carries the impulse of that strike (the striking velocity times
// a hundredth of the damage), and the Crate's own hit handling pushes the struck piece by it. The test
// reads the impulse the striker sent and the struck piece's mass and velocity around the push, and
// checks that the velocity changed by impulse / mass.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "support/game_run.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

constexpr char kStrikeLine[] = "Hit: BoxG strikes Crate at ";
constexpr char kPushLine[] = "Physics: hit impulse (";
// The Crate's pushes among them (the demo's electric arc pushes its fixed box too).
constexpr char kCratePush[] = ") on Crate part ";

struct Vec3 {
    double x = 0, y = 0, z = 0;
};

double Length(const Vec3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// Runs the demo chapter until a while after the Crate was pushed, or a few seconds without a push.
GameRun RunStrike(GameFolder& folder, const char* threads) {
    return RunDemoPhysicsUntil(folder, threads, kCratePush, 100);
}

// One strike and the push it gave: the striker's log line and the struck side's.
void ExpectPushedByTheStrike(const std::string& strike, const std::string& push, bool first) {
    // The striker's side: the speed of the strike and the impulse it put in the hit message.
    double speed = 0, damage = 0;
    Vec3 sent;
    ASSERT_EQ(std::sscanf(strike.c_str() + strike.find(kStrikeLine) + sizeof(kStrikeLine) - 1,
                          "%lf m/s, damage %lf, impulse (%lf, %lf, %lf)", &speed, &damage, &sent.x, &sent.y,
                          &sent.z),
              5)
        << strike;
    // The damage range turns on above 2 m/s and stays on a while: a later, slower contact in that while
    // (a bounce, on a loaded machine whose steps are long) strikes too.
    EXPECT_GT(speed, 0.0) << strike;
    EXPECT_DOUBLE_EQ(damage, 10.0) << strike;
    // Its impulse is the striking speed times damage / 100; the first strike comes down on the Crate.
    EXPECT_NEAR(Length(sent), speed * damage * 0.01, 0.002) << strike;
    if (first) {
        EXPECT_GT(speed, 7.0) << strike;  // a fall of 3 m
        EXPECT_LT(sent.y, 0.0) << strike;
    }

    // The struck side: the piece the impulse reached, its mass and its velocity around the push.
    Vec3 applied, before, after;
    double mass = 0;
    ASSERT_EQ(std::sscanf(push.c_str() + push.find(kPushLine) + sizeof(kPushLine) - 1, "%lf, %lf, %lf)",
                          &applied.x, &applied.y, &applied.z),
              3)
        << push;
    ASSERT_NE(push.find(" on Crate part "), std::string::npos) << push;
    ASSERT_EQ(std::sscanf(push.c_str() + push.find(" of mass "),
                          " of mass %lf: velocity (%lf, %lf, %lf) -> (%lf, %lf, %lf)", &mass, &before.x,
                          &before.y, &before.z, &after.x, &after.y, &after.z),
              7)
        << push;
    // The impulse the Crate took is the one the hit message carried.
    EXPECT_NEAR(applied.x, sent.x, 1e-4) << push;
    EXPECT_NEAR(applied.y, sent.y, 1e-4) << push;
    EXPECT_NEAR(applied.z, sent.z, 1e-4) << push;
    // The struck piece is one to four of the Crate's 1 kg quarters, as breakage has grouped them; its
    // velocity changed by impulse / mass, within 5%.
    EXPECT_GE(mass, 1.0 - 1e-3) << push;
    EXPECT_LE(mass, 4.0 + 1e-3) << push;
    EXPECT_NEAR(mass, std::round(mass), 1e-3) << push;
    const Vec3 expected{sent.x / mass, sent.y / mass, sent.z / mass};
    const Vec3 change{after.x - before.x, after.y - before.y, after.z - before.z};
    const Vec3 error{change.x - expected.x, change.y - expected.y, change.z - expected.z};
    EXPECT_GT(Length(expected), 0.05) << push;
    EXPECT_LE(Length(error), 0.05 * Length(expected)) << push << "\n" << strike;
}

// With and without the additional physics threads (contacts then reach the listener after the step).
TEST(GameRunHitImpulse, BoxGStrikingTheCrateMovesItByTheImpulseTheHitCarries) {
    for (const char* threads : {"0", "1"}) {
        SCOPED_TRACE(threads);
        GameFolder folder;
        const GameRun run = RunStrike(folder, threads);
        ASSERT_FALSE(run.timedOut) << run.Describe();
        EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
        // Every strike pushes the Crate, in the order of the strikes.
        const auto strikes = run.LogLines(kStrikeLine);
        const auto pushes = run.LogLines(kCratePush);
        ASSERT_FALSE(strikes.empty()) << run.Describe();
        ASSERT_EQ(pushes.size(), strikes.size()) << run.Describe();
        for (size_t i = 0; i < strikes.size(); ++i)
            ExpectPushedByTheStrike(strikes[i], pushes[i], i == 0);
    }
}

}  // namespace
}  // namespace zorva::test
