// The kick in the shipped Playground, on the OpenGL device: from the start the hero turns a little left and
// walks north-east to the Tumbler's station, where the Tumbler (a creature of the class the kick locks on)
// stands facing him, and the left mouse button kicks. The hero turns and steps to the Tumbler and plays his
// kick; its hit phase fills his hit gauge with the kick's mask from the box round his kicking foot, the
// Tumbler finds the kick reaching him, his projection throws him down, he lies on a side and gets up from
// that side. The same walk without the click leaves the Tumbler standing where he stood, and its
// frames with the hero standing again after his kick differ where the Tumbler lies.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "gamerun/world/playground_walk.h"
#include "support/game_run.h"
#include "support/png.h"

namespace zorva::test {
namespace hero_kick {
namespace {

// Left for 13 frames turns him from +z to the north-east; 250 frames of walking bring him to the station's
// marker, 1.3 m before the Tumbler.
constexpr const char* kWalk = "W*10 W+A*13 W*250";
constexpr int kLast = 480;
// A frame after his kick, when he stands again, and one when the Tumbler is up again.
constexpr int kAfterKick = 330;
using playground::Place;

Place TumblerStart() {
    const JsonValue layout = playground::Layout();
    for (const JsonValue& e : layout.Find("entities")->items)
        if (e.Find("name")->text == "PgTumbler") {
            const JsonValue& p = *e.Find("position");
            return {playground::Number(p.items[0]), playground::Number(p.items[1]),
                    playground::Number(p.items[2])};
        }
    ADD_FAILURE() << "no PgTumbler in the layout";
    return {};
}

bool PlaceAfter(const std::string& line, const char* key, Place& p) {
    const size_t at = line.find(key);
    return at != std::string::npos &&
           std::sscanf(line.c_str() + at + std::strlen(key), " (%f, %f, %f)", &p.x, &p.y, &p.z) == 3;
}

struct Walked {
    GameFolder folder;
    GameRun run;
};

// The walk without the click is read at the frame after the kick only: it ends there.
void WalkToTheTumbler(Walked& w, bool kick) {
    if (kick)
        w.run = playground::Walk(w.folder, std::string(kWalk) + " MouseLeft", kLast,
                                 playground::FrameList({kAfterKick}));
    else
        w.run = playground::BaselineWalk(w.folder, kWalk, {kAfterKick});
}

TEST(GameRunKick, AtTheTumblersStationTheKickThrowsHimDownAndHeGetsUpFromTheSideHeLies) {
    Walked kicked, quiet;
    WalkToTheTumbler(kicked, true);
    WalkToTheTumbler(quiet, false);
    const GameRun& run = kicked.run;
    ASSERT_FALSE(run.timedOut) << run.Describe();
    ASSERT_FALSE(quiet.run.timedOut) << quiet.run.Describe();

    // He kicks and stands again.
    EXPECT_TRUE(run.LogHasInOrder({"Hero HMOV: state Walk -> Kick", "Track message \"KickBegin\"",
                                   "Track message \"KickEnd\"", "Hero HMOV: state Kick -> Stand"}))
        << JoinLines(run.LogLines("Hero HMOV"));
    const Place start = TumblerStart();
    const std::map<int, Place> places = playground::HeroPlaces(run);
    ASSERT_FALSE(places.empty()) << run.Describe();
    // The walk brings him to the station's marker at its frame, where the kick finds the Tumbler in reach.
    const std::vector<playground::Station> stations =
        playground::WalkStations(playground::Layout(), "north-east");
    ASSERT_EQ(stations.size(), 1u);
    ASSERT_TRUE(places.count(stations[0].frame)) << stations[0].frame;
    const Place atMarker = places.at(stations[0].frame);
    EXPECT_LT(std::hypot(atMarker.x - stations[0].x, atMarker.z - stations[0].z), 0.3f)
        << atMarker.x << ", " << atMarker.z;
    const Place hero = places.rbegin()->second;
    const float reach = std::hypot(hero.x - start.x, hero.z - start.z);
    // The approach stops him at the kick's animation distance (1 m), not farther than the lock's 3 m.
    EXPECT_GT(reach, 0.8f);
    EXPECT_LT(reach, 1.15f) << "the kick's approach did not bring him to the Tumbler";

    // The Tumbler is pushed along the kick (the hero turned to him), lies and gets up from that side.
    const std::vector<std::string> kickedLines = run.LogLines("Kick target PgTumbler: kicked, push");
    ASSERT_EQ(kickedLines.size(), 1u)
        << JoinLines(run.LogLines("PgTumbler")) << JoinLines(run.LogLines("Kick"));
    Place push;
    ASSERT_TRUE(PlaceAfter(kickedLines[0], "push", push)) << kickedLines[0];
    const float along = (push.x * (start.x - hero.x) + push.z * (start.z - hero.z)) /
                        (std::hypot(push.x, push.z) * std::hypot(start.x - hero.x, start.z - hero.z));
    EXPECT_GT(along, 0.8f) << kickedLines[0];
    const std::vector<std::string> lying = run.LogLines("Character PgTumbler: drawn lying on side ");
    ASSERT_FALSE(lying.empty()) << JoinLines(run.LogLines("PgTumbler"));
    int side = -1;
    float tilt = 0;
    ASSERT_EQ(
        std::sscanf(lying[0].c_str() + lying[0].find("side "), "side %d, its trunk %f degrees", &side, &tilt),
        2)
        << lying[0];
    EXPECT_GT(tilt, 60.0f) << "he does not lie: " << lying[0];
    EXPECT_TRUE(run.LogHasInOrder({"Projection PgTumbler: state 0", "Character PgTumbler: drawn lying",
                                   "Get-up PgTumbler: state", "Get-up PgTumbler: finished"}))
        << JoinLines(run.LogLines("PgTumbler"));
    const std::vector<std::string> getUp = run.LogLines("Get-up PgTumbler: state ");
    ASSERT_FALSE(getUp.empty());
    int state = -1;
    ASSERT_EQ(std::sscanf(getUp[0].c_str() + getUp[0].find("state "), "state %d", &state), 1) << getUp[0];
    EXPECT_EQ(state, side == 1 ? 1 : 0) << "he gets up from the other side than the one he lies on";
    // His bodies come to rest on the ground, around where he stood.
    const std::vector<std::string> rests = run.LogLines("Actor PgTumbler: node ");
    ASSERT_FALSE(rests.empty()) << JoinLines(run.LogLines("PgTumbler"));
    for (const std::string& line : rests) {
        Place body;
        ASSERT_TRUE(PlaceAfter(line, "rests with its body at", body)) << line;
        EXPECT_LT(body.y, 0.3f) << line;
        EXPECT_LT(std::hypot(body.x - start.x, body.z - start.z), 1.5f) << line;
    }

    // Without the kick he stands where he stood, never thrown.
    EXPECT_FALSE(quiet.run.LogHas("Projection PgTumbler")) << JoinLines(quiet.run.LogLines("PgTumbler"));
    EXPECT_FALSE(quiet.run.LogHas("Hero HMOV: state Walk -> Kick"));
    const std::vector<std::string> stood = quiet.run.LogLines("Character PgTumbler: at (");
    ASSERT_EQ(stood.size(), 1u) << quiet.run.Describe();
    Place still;
    ASSERT_TRUE(PlaceAfter(stood[0], "Character PgTumbler: at", still)) << stood[0];
    EXPECT_NEAR(still.x, start.x, 0.05f);
    EXPECT_NEAR(still.z, start.z, 0.05f);

    // The picture: with the hero standing again in both, the frame shows the Tumbler on the ground.
    const Image withKick = playground::Frame(kicked.folder, kAfterKick);
    const Image without = playground::Frame(quiet.folder, kAfterKick);
    EXPECT_GT(playground::Differing(withKick, without), playground::kFeaturePixels);
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
}

}  // namespace
}  // namespace hero_kick
}  // namespace zorva::test
