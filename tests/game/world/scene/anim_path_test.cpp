// Animated paths, road paths and motions along them, read from data trees in a bank's arena.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/math/curve.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/registry/object_banks.h"
#include "game/world/scene/anim_path.h"
#include "game/world/scene/path_motion.h"
#include "support/outside_tools.h"
#include "support/test_paths.h"
#include "support/test_support.h"
#include "tests/game/resources/record_fixture.h"
#include "tools/content/animation/path_bake.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace {

using recordtest::RootJson;
using recordtest::TestBank;
using recordtest::Tree;

// Values go through std::to_string, which writes six decimals. Eighths, sixteenths and 1/64 steps
// survive exactly (1/64 is 0.015625), while 0.38268343 arrives as 0.382683. Expected values
// compared with EXPECT_EQ therefore need inputs that six decimals can hold.
std::string Floats(const char* name, const std::vector<float>& values) {
    std::string json =
        std::string(R"({"name": ")") + name + R"(", "type": "FLOAT", "array": true, "values": [)";
    for (size_t i = 0; i < values.size(); ++i)
        json += (i ? ", " : "") + std::to_string(values[i]);
    return json + "]}";
}

// The raw arrays of one path. Points, quats and their TCB records are flat with four floats a key,
// times and distances have one float a key. The arrays need not agree in length, and some tests
// rely on that.
struct PathSpec {
    int wrap = 0;
    float duration = 0.0f;
    float length = 0.0f;
    std::vector<float> times, dists, points, tcb, quatTimes, quats, quatTcb;
    std::string extra;  // more children, comma first
};

// The three scalars are written even when zero, so a default PathSpec still yields a tree with a
// mode, a duration and a length. The extra text is pasted in unchanged after the arrays, which is
// why it must bring its own leading comma.
std::string PathJson(const PathSpec& s) {
    std::string json =
        R"({"name": "OfType", "type": "SINT32", "value": )" + std::to_string(s.wrap) + "}, " +
        R"({"name": "TotalDuration", "type": "FLOAT", "value": )" + std::to_string(s.duration) + "}, " +
        R"({"name": "TotalLength", "type": "FLOAT", "value": )" + std::to_string(s.length) + "}";
    // An empty vector writes no node at all, so the path meets a missing array rather than one of
    // zero entries.
    auto add = [&json](const char* name, const std::vector<float>& v) {
        if (!v.empty()) json += ", " + Floats(name, v);
    };
    add("PosTimeArray_", s.times);
    add("PosDistArray_", s.dists);
    add("PosArray_", s.points);
    add("PosTCBArray_", s.tcb);
    add("QuatTimeArray_", s.quatTimes);
    add("QuatArray_", s.quats);
    add("QuatTCBArray_", s.quatTcb);
    return RootJson(json + s.extra);
}

// Bank memory from the bank's own arena.
class PathBankArenas final : public CObjectBanks {
  public:
    // Registers itself globally for as long as it lives, so a fixture may have one at a time and
    // it must exist before a path is loaded. The destructor clears the registration again.
    PathBankArenas() { SetObjectBanks(this); }
    ~PathBankArenas() override { SetObjectBanks(nullptr); }
    void* FindKindObject(const CResourceBank*, uint32_t, uint64_t) override { return nullptr; }
    void* ArenaAlloc(CResourceBank* bank, size_t bytes) override {
        return bank ? bank->ArenaAlloc(bytes) : nullptr;
    }
};

// A loaded and linked path with its data tree.
template <class P = CAnimPath>
struct LoadedPath {
    // Load fills the path from the tree and Link then prepares it, for example by flipping
    // rotation keys. Both run after the members are built, and the destructor undoes them in
    // reverse order: Unlink, then Clear.
    LoadedPath(CResourceBank* bank, const PathSpec& spec) : tree(PathJson(spec)) {
        path.Load(bank, tree.Root());
        path.Link();
    }
    ~LoadedPath() {
        path.Unlink();
        path.Clear();
    }
    // Declared before the path so that it is built first and destroyed last: the path is loaded
    // from this tree and goes away while the tree still exists.
    Tree tree;
    P path;
};

// Gives each test a fresh bank and the arena hook. Paths held in a test's local variables are
// destroyed at the end of the test body, before TearDown drops the bank they were loaded with.
class Paths : public recordtest::RecordTest {
  protected:
    void SetUp() override {
        RecordTest::SetUp();
        bank = std::make_unique<TestBank>("paths.bnk");
    }
    void TearDown() override {
        bank.reset();
        RecordTest::TearDown();
    }
    // The path sits on the heap inside the returned object, so its address stays put and a motion
    // may be bound to &p->path. The pointer must not be kept beyond the test, since TearDown
    // resets the bank.
    template <class P = CAnimPath>
    std::unique_ptr<LoadedPath<P>> Load(const PathSpec& spec) {
        return std::make_unique<LoadedPath<P>>(&bank->bank, spec);
    }
    std::unique_ptr<TestBank> bank;
    PathBankArenas arenas;
};

// A square run anticlockwise seen from above: keys at times 0, 1, 3, 4, 6 and distances 0, 2, 6, 8, 12,
// the last key repeating the first.
PathSpec Square(int wrap) {
    PathSpec s;
    s.wrap = wrap;
    s.duration = 6.0f;
    s.length = 12.0f;
    s.times = {0, 1, 3, 4, 6};
    // Each distance is twice its key's time, so the speed is 2 on all four sides. Time 2 is
    // distance 4, which makes conversions between the two units easy to check by hand.
    s.dists = {0, 2, 6, 8, 12};
    s.points = {0, 0, 0, 1, 2, 0, 0, 1, 2, 0, 4, 1, 0, 0, 4, 1, 0, 0, 0, 1};
    return s;
}

// Compares exactly, without tolerance, so it suits results that floats hold exactly. The default w
// of 1 is that of a point; directions and velocities pass 0.
void ExpectVec(const Vec4& v, float x, float y, float z, float w = 1.0f) {
    EXPECT_EQ(v.x, x);
    EXPECT_EQ(v.y, y);
    EXPECT_EQ(v.z, z);
    EXPECT_EQ(v.w, w);
}

void ExpectNearVec(const Vec4& a, const Vec4& b, float tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
    EXPECT_NEAR(a.w, b.w, tolerance);
}

TEST_F(Paths, WrapModesMapTimesIntoTheTrack) {
    // With a period of 10, looping takes 25 to 5 and -2 to 8. Ping-pong has a full period of 20,
    // so 15 comes back as 20 - 15 = 5, 25 as 5 again, and -3 is mirrored to 3.
    struct Case {
        int wrap;
        float in, out;
    } cases[] = {
        {1, 25.0f, 5.0f}, {1, -2.0f, 8.0f},  {2, 25.0f, 5.0f},  {3, 15.0f, 5.0f},
        {3, 25.0f, 5.0f}, {3, -3.0f, 3.0f},  {0, 12.0f, 10.0f}, {0, -1.0f, 0.0f},
        {0, 4.0f, 4.0f},  {7, 12.0f, 12.0f}, {7, -3.0f, -3.0f},
    };
    for (const Case& c : cases) {
        PathSpec s;
        s.wrap = c.wrap;
        s.duration = 10.0f;
        // Duration and length are equal on purpose: one expected value then serves both the time
        // and the distance wrap.
        s.length = 10.0f;
        auto p = Load(s);
        EXPECT_EQ(p->path.WrapPositionTime(c.in), c.out) << "mode " << c.wrap << " at " << c.in;
        EXPECT_EQ(p->path.WrapDistance(c.in), c.out) << "mode " << c.wrap << " at " << c.in;
    }
    // A looping path with zero duration and length has no period to take a remainder by; fmod by
    // zero would give NaN. The expected answer is 0 for time and distance alike.
    PathSpec empty;
    empty.wrap = 1;
    auto p = Load(empty);
    EXPECT_EQ(p->path.WrapPositionTime(7.0f), 0.0f);
    EXPECT_EQ(p->path.WrapDistance(-7.0f), 0.0f);
}

// Points sampled by time and by distance on the linear square in every wrap mode: exact values.
TEST_F(Paths, SamplesByTimeAndDistanceInEveryWrapMode) {
    struct Case {
        int wrap;
        bool byDistance;
        float at;
        float x, z;
    } cases[] = {
        // Clamp: the ends hold.
        {0, false, 0.5f, 1, 0},
        {0, false, 2.0f, 2, 2},
        {0, false, -1.0f, 0, 0},
        {0, false, 9.0f, 0, 0},
        {0, true, 7.0f, 1, 4},
        {0, true, 20.0f, 0, 0},
        // Loop and closed loop: round again.
        {1, false, 6.5f, 1, 0},
        {1, false, -2.0f, 0, 4},
        {1, true, 13.0f, 1, 0},
        {1, true, -1.0f, 0, 1},
        {2, false, 8.0f, 2, 2},
        {2, true, 25.0f, 1, 0},
        // Ping-pong: back along the square after the end.
        {3, false, 7.0f, 0, 2},
        {3, false, 11.5f, 1, 0},
        {3, true, 14.0f, 0, 2},
        {3, true, 23.0f, 1, 0},
        // Other modes leave the argument: the search stops at the first or the last key.
        {5, false, 9.0f, 0, 0},
        {5, false, -4.0f, 0, 0},
        {5, true, 3.0f, 2, 1},
    };
    for (const Case& c : cases) {
        // The wrap mode is read from the data at load, so each case loads its own square instead
        // of changing one path.
        auto p = Load(Square(c.wrap));
        // Distance 7 lies half-way between key 2 at 6 and key 3 at 8, hence (1, 0, 4). In
        // ping-pong, distance 14 folds to 24 - 14 = 10, half-way along the last side from (0, 0,
        // 4) to the start, hence z = 2.
        const Vec4 point = c.byDistance ? p->path.PointAtDistance(c.at) : p->path.PointAtTime(c.at);
        SCOPED_TRACE(std::string("mode ") + std::to_string(c.wrap) +
                     (c.byDistance ? " distance " : " time ") + std::to_string(c.at));
        ExpectVec(point, c.x, 0.0f, c.z);
    }
}

// The rotation track read as one float a key (the rope's spline parameter): wrapped by the track's own
// duration, interpolated linearly, the time itself without keys.
TEST_F(Paths, RotationTimesWrapOnTheirTrackAndSampleTheKeysFirstFloat) {
    struct Case {
        int wrap;
        float in, wrapped, sampled;
    } cases[] = {
        {0, 8.0f, 7.0f, 7.0f}, {0, -1.0f, 0.0f, 0.0f}, {0, 3.25f, 3.25f, 3.25f}, {0, 6.75f, 6.75f, 6.75f},
        {1, 8.0f, 1.0f, 1.0f}, {1, -0.5f, 6.5f, 6.5f}, {3, 8.0f, 6.0f, 6.0f},
    };
    for (const Case& c : cases) {
        PathSpec s;
        s.wrap = c.wrap;
        s.duration = 7.0f;
        s.length = 7.0f;
        s.quatTimes = {0, 6.5f, 7};
        // The first float of each key equals its time, so the sampled value must equal the wrapped
        // time. Mode 3 shows the fold on this track's duration of 7: time 8 becomes 14 - 8 = 6.
        s.quats = {0, 0, 0, 1, 6.5f, 0, 0, 1, 7, 0, 0, 1};
        auto p = Load(s);
        EXPECT_EQ(p->path.RotationDuration(), 7.0f);
        const float t = p->path.WrapRotationTime(c.in);
        EXPECT_EQ(t, c.wrapped) << "mode " << c.wrap << " at " << c.in;
        EXPECT_FLOAT_EQ(p->path.SampleRotation(t), c.sampled) << "mode " << c.wrap << " at " << c.in;
    }
    // Keys that do not run with the time: the value between them, not the time.
    PathSpec bent;
    bent.duration = 2.0f;
    bent.length = 2.0f;
    bent.quatTimes = {0, 1, 2};
    bent.quats = {0, 0, 0, 1, 1, 0, 0, 1, 3, 0, 0, 1};
    auto p = Load(bent);
    // Time 1.5 is half-way between the keys holding 1 and 3, which gives 2. Time 9 is past the
    // track and holds the last key's value, 3.
    EXPECT_EQ(p->path.SampleRotation(1.5f), 2.0f);
    EXPECT_EQ(p->path.SampleRotation(9.0f), 3.0f);
    // A total duration of 4 does not give the rotation track a duration: without rotation keys it
    // is 0, so wrapping takes 3 to 0. Sampling takes the time as given and hands back 2.5.
    PathSpec none;
    none.duration = 4.0f;
    auto q = Load(none);
    EXPECT_EQ(q->path.RotationDuration(), 0.0f);
    EXPECT_EQ(q->path.WrapRotationTime(3.0f), 0.0f);
    EXPECT_EQ(q->path.SampleRotation(2.5f), 2.5f);
}

TEST_F(Paths, KeySearchGivesTheKeyOrTheSegmentFraction) {
    auto p = Load(Square(0));
    // Between two keys the result names both and how far along it lies. Exactly on a key both
    // indices are that key and the fraction is 0, so code using i1 must not assume it is i0 + 1.
    const CAnimPath::KeyRef half = p->path.FindKeyByTime(0.5f);
    EXPECT_EQ(half.i0, 0);
    EXPECT_EQ(half.i1, 1);
    EXPECT_EQ(half.fraction, 0.5f);
    const CAnimPath::KeyRef onKey = p->path.FindKeyByTime(3.0f);
    EXPECT_EQ(onKey.i0, 2);
    EXPECT_EQ(onKey.i1, 2);
    EXPECT_EQ(onKey.fraction, 0.0f);

    PathSpec s;
    s.duration = 4.0f;
    s.length = 4.0f;
    s.times = {0, 2, 4};
    s.dists = {0, 2, 4};
    s.points = {0, 0, 0, 1, 0, 0, 2, 1, 0, 0, 4, 1};
    auto q = Load(s);
    const CAnimPath::KeyRef quarter = q->path.FindKeyByTime(0.5f);
    EXPECT_EQ(quarter.i0, 0);
    EXPECT_EQ(quarter.i1, 1);
    // The fraction is a share of the segment, not seconds: 0.5 into a segment lasting 2 gives
    // 0.25.
    EXPECT_EQ(quarter.fraction, 0.25f);
    // Outside the track (unwrapped): the first or the last key.
    EXPECT_EQ(q->path.FindKeyByTime(-1.0f).i0, 0);
    EXPECT_EQ(q->path.FindKeyByTime(9.0f).i0, 2);
    EXPECT_EQ(q->path.FindKeyByTime(9.0f).fraction, 0.0f);
}

TEST_F(Paths, TheLastKeyTimeBecomesTheTotalDuration) {
    PathSpec s;
    s.duration = 10.0f;
    s.length = 3.0f;
    s.times = {0, 5, 9.5f};
    s.dists = {0, 1, 3};
    s.points = {0, 0, 0, 1, 1, 0, 0, 1, 3, 0, 0, 1};
    s.quatTimes = {0, 9.5f};
    s.quats = {0, 0, 0, 1, 0, 1, 0, 0};
    auto p = Load(s);
    // The data ends both tracks at 9.5 while the path lasts 10. The loaded last key is moved to 10
    // in each track, so no stretch of time is left after the last key.
    EXPECT_EQ(p->path.positionTimes.At(2), 10.0f);
    EXPECT_EQ(p->path.rotationTimes.At(1), 10.0f);
    // The end time is a hit on key 2 itself, with fraction 0, rather than a position inside the
    // last segment.
    const CAnimPath::KeyRef end = p->path.FindKeyByTime(10.0f);
    EXPECT_EQ(end.i0, 2);
    EXPECT_EQ(end.fraction, 0.0f);
    ExpectVec(p->path.PointAtTime(10.0f), 3, 0, 0);
}

// A quaternion and its negative are the same rotation, but blending across the two signs takes the
// wrong way round. Linking therefore negates a key whose dot product with the key before it is
// negative.
TEST_F(Paths, LinkPutsRotationKeysInOneHemisphereAndIsIdempotent) {
    PathSpec s;
    s.duration = 2.0f;
    s.quatTimes = {0, 1, 2};
    s.quats = {0, 0, 0, 1, 0, 0, 0, -1, 0.5f, 0.5f, 0.5f, -0.5f};
    auto p = Load(s);
    // Key 1 against key 0 has dot product -1 and is negated. Key 2 against the new key 1 gives
    // -0.5 and is negated too; against key 1 as stored it would give +0.5 and stay, leaving the
    // two in opposite hemispheres.
    ExpectVec(p->path.rotations.Vec4At(1), 0, 0, 0, 1);
    // Key 2 is tested against key 1 as adjusted.
    ExpectVec(p->path.rotations.Vec4At(2), -0.5f, -0.5f, -0.5f, 0.5f);
    // q and -q interpolate to a constant rotation.
    const Quat mid = p->path.RotationAtTime(0.5f);
    EXPECT_NEAR(mid.w, 1.0f, 1e-6f);
    // After the first link neighbouring keys have positive dot products, so a second one finds
    // nothing to negate and the keys keep their values.
    p->path.Link();
    ExpectVec(p->path.rotations.Vec4At(1), 0, 0, 0, 1);
    ExpectVec(p->path.rotations.Vec4At(2), -0.5f, -0.5f, -0.5f, 0.5f);
}

// A curved open spline of four keys (default TCB values).
PathSpec Curve(int wrap = 0) {
    PathSpec s;
    s.wrap = wrap;
    s.duration = 3.0f;
    s.times = {0, 1, 2, 3};
    // One distance a key is needed even when unused, because the shortest array sets the number of
    // keys. The total length stays 0 until a test sets it.
    s.dists = {0, 0, 0, 0};  // filled from the arc tables by the tests that need them
    s.points = {0, 0, 0, 1, 2, 0, 1, 1, 3, 1, 3, 1, 5, 0, 4, 1};
    // Sixteen floats are four records, one for each key. With fewer records than keys the track
    // would be treated as linear.
    s.tcb = std::vector<float>(16, 0.0f);
    return s;
}

TEST_F(Paths, SplineDistancesAndTimesMeetAtTheKeys) {
    PathSpec s = Curve();
    // Round numbers chosen by hand, not the curve's measured length. At the keys the stored
    // distances must come back exactly, so the comparisons there have no tolerance.
    s.dists = {0, 2.5f, 5.0f, 7.5f};
    s.length = 7.5f;
    auto p = Load(s);
    ASSERT_TRUE(p->path.PositionSpline());
    EXPECT_EQ(p->path.DistanceAtTrackTime(1.0f), 2.5f);
    EXPECT_EQ(p->path.TimeAtTrackDistance(2.5f), 1.0f);
    // Between keys, distance and time invert each other through the arc tables.
    for (float t : {0.3f, 1.4f, 2.9f}) {
        // Time to distance and back passes through sampled arc tables, so the round trip is near
        // but not exact, hence the 2e-3 tolerance.
        const float d = p->path.DistanceAtTrackTime(t);
        EXPECT_NEAR(p->path.TimeAtTrackDistance(d), t, 2e-3f) << t;
    }
    // The arc length of a segment is curve.h's on the same Hermite segment.
    const CAnimPath::KeyRef key = p->path.FindKeyByTime(1.25f);
    // Time 1.25 is a quarter into segment 1, so the distance must fall strictly between that
    // segment's stored ends, 2.5 and 5.
    const float along = p->path.DistanceAtKey(key);
    Vec4 dir;
    const Vec4 at = p->path.EvaluateSpline(key, &dir);
    EXPECT_GT(along, 2.5f);
    EXPECT_LT(along, 5.0f);
    EXPECT_NEAR(Vec4LengthXYZW(dir), 1.0f, 1e-5f);
    // A point on the curve is its own closest point, at the same distance along the path.
    float time = -1, distance = -1, gap = -1;
    CAnimPath::KeyRef found;
    p->path.FindClosestPoint(at, &time, &distance, &found, &gap);
    EXPECT_EQ(found.i0, 1);
    EXPECT_NEAR(gap, 0.0f, 1e-3f);
    EXPECT_NEAR(time, 1.25f, 2e-3f);
    EXPECT_NEAR(distance, along, 2e-2f);
}

// Rebuilds segment 0 by hand and expects results equal to the last bit, so a change to the tangent
// rules or to the shared curve functions on one side only shows up here.
TEST_F(Paths, ClosestPointOfASegmentIsCurveHsAndFarSegmentsAreNeverChosen) {
    PathSpec s = Curve();
    s.dists = {0, 2.5f, 5.0f, 7.5f};
    s.length = 7.5f;
    auto p = Load(s);
    // The tangents of segment 0: keys 0 and 1 with the open track's neighbour rules.
    const Vec4 p0 = p->path.PositionKey(0), p1 = p->path.PositionKey(1), p2 = p->path.PositionKey(2);
    // Key 0 has no key before it, so it stands in for its own neighbour, in position as well as in
    // time (0, 0, 1). Key 1 has both neighbours and uses times 0, 1, 2.
    const Vec4 m0 = TcbOutTangent(p0, p0, p1, {0, 0, 1}, {0, 0, 0});
    const Vec4 m1 = TcbInTangent(p0, p1, p2, {0, 1, 2}, {0, 0, 0});
    const HermiteSegment segment = {p0, p1, m0, m1};
    const Vec4 x = {0.5f, 1.0f, 0.75f, 1.0f};
    float u = 0, arc = 0;
    // 2.5 is the segment's stored length, to which arc results refer, and 1e10 is a bound large
    // enough not to exclude any chord.
    const float expected = HermiteClosestPoint(segment, 2.5f, x, 1e10f, &u, &arc);
    float time = 0, distance = 0, gap = 0;
    CAnimPath::KeyRef key;
    p->path.FindClosestPoint(x, &time, &distance, &key, &gap);
    EXPECT_EQ(key.i0, 0);
    EXPECT_EQ(gap, expected);
    EXPECT_EQ(key.fraction, u);
    // Arc length within the segment equals distance along the path only because segment 0 starts
    // at distance 0. A later segment would need its first key's distance added.
    EXPECT_EQ(distance, arc);
    EXPECT_EQ(p->path.DistanceAtKey({0, 1, 0.4f}), HermiteArcLengthAt(segment, 2.5f, 0.4f));
    // A segment whose chords are all farther than the best so far reports the bound plus one.
    EXPECT_EQ(HermiteClosestPoint(segment, 2.5f, {50, 0, 50, 1}, 1.0f), 2.0f);
}

TEST_F(Paths, TheFlagTurnsTheMatrixByRzPiAfterRxHalfPi) {
    PathSpec s = Square(0);
    s.quatTimes = {0, 6};
    // The two numbers are the sine and cosine of 22.5 degrees, a turn of 45 degrees about Y. Both
    // keys are the same, so the rotation is constant and the test depends only on the extra turn
    // made by the flag.
    s.quats = {0, 0.38268343f, 0, 0.92387953f, 0, 0.38268343f, 0, 0.92387953f};
    auto p = Load(s);
    Mat44 plain, flipped;
    p->path.MatrixAtDistance(3.0f, plain, nullptr, false);
    p->path.MatrixAtDistance(3.0f, flipped, nullptr, true);
    const float c = std::cos(kPi * 0.5f), sn = std::sin(kPi * 0.5f);
    const Mat44 rx = {{{1, 0, 0, 0}, {0, c, sn, 0}, {0, -sn, c, 0}, {0, 0, 0, 1}}};
    const float cz = std::cos(kPi), sz = std::sin(kPi);
    const Mat44 rz = {{{cz, sz, 0, 0}, {-sz, cz, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    const Mat44 expected = Mat44Mul(Mat44Mul(rz, rx), plain);
    for (int r = 0; r < 4; ++r)
        ExpectNearVec(flipped.r[r], expected.r[r], 1e-5f);
    // The position is in row 3. Distance 3 is a quarter of the way along the side from distance 2
    // to 6, which runs from z = 0 to z = 4, hence z = 1.
    ExpectVec(plain.r[3], 2, 0, 1);
}

TEST_F(Paths, NearestKeyTakesTheFirstOfEqualKeys) {
    auto p = Load(Square(0));
    // Key 4 repeats key 0's position and is at distance 1 as well, so three keys tie and the
    // lowest index wins.
    EXPECT_EQ(p->path.FindNearestKey({1, 0, 0, 1}), 0);  // keys 0 and 1 at 1
    EXPECT_EQ(p->path.FindNearestKey({2.2f, 0, 3.9f, 1}), 2);
    PathSpec none;
    auto q = Load(none);
    // Index 0 is also the answer when there are no keys, so a caller has to check the key count
    // before using it to read a key.
    EXPECT_EQ(q->path.FindNearestKey({1, 2, 3, 1}), 0);
}

TEST_F(Paths, ShortArraysShortenTheTrackAndShortTcbMakesItLinear) {
    PathSpec s = Square(0);
    s.dists = {0, 2, 6};                  // three distances for five keys
    s.tcb = std::vector<float>(8, 0.0f);  // two TCB records
    auto p = Load(s);
    // The key count is the shortest of the position arrays: 5 times, 3 distances and 5 points give
    // 3. Two TCB records do not cover three keys, so the track falls back to straight segments.
    EXPECT_EQ(p->path.PositionKeyCount(), 3);
    EXPECT_FALSE(p->path.PositionSpline());
    ExpectVec(p->path.PointAtTime(0.5f), 1, 0, 0);
    ExpectVec(p->path.SampleSplinePosition(6.0f), 2, 0, 4);  // past key 2: the last key of the track
    // The track's last key (key 2) took the total duration.
    EXPECT_EQ(p->path.positionTimes.At(2), 6.0f);
    float time = 0;
    // The point asked for is key 3 of the full square, which has been cut off. On the two
    // remaining sides the nearest point is key 2 at (2, 0, 4), whose time is now 6. Outputs that
    // are not wanted may be null.
    p->path.FindClosestPoint({0, 0, 4, 1}, &time, nullptr, nullptr, nullptr);
    EXPECT_EQ(time, 6.0f);
}

TEST_F(Paths, ASingleKeyPathAnswersItsKey) {
    PathSpec s;
    s.duration = 5.0f;
    s.times = {0};
    s.dists = {0};
    s.points = {1, 2, 3, 1};
    s.quatTimes = {0};
    s.quats = {0, 1, 0, 0};
    auto p = Load(s);
    Vec4 dir;
    ExpectVec(p->path.PointAtTime(3.0f, &dir), 1, 2, 3);
    // One key has no segment to take a direction from, so +Z is given, with w = 0 as for any
    // direction.
    ExpectVec(dir, 0, 0, 1, 0);
    const Quat q = p->path.RotationAtTime(2.0f);
    EXPECT_EQ(q.y, 1.0f);
    EXPECT_EQ(p->path.TimeAtTrackDistance(1.0f), 0.0f);
}

TEST_F(Paths, AnEmptyPathAnswersItsDefaults) {
    PathSpec s;
    s.duration = 5.0f;
    auto p = Load(s);
    Vec4 dir;
    // Without keys the point is the origin with w = 1, the direction +Z and the rotation the
    // identity, so callers get usable values even though the path has a duration.
    ExpectVec(p->path.PointAtTime(1.0f, &dir), 0, 0, 0);
    ExpectVec(dir, 0, 0, 1, 0);
    const Quat q = p->path.RotationAtTime(1.0f);
    EXPECT_EQ(q.w, 1.0f);
    EXPECT_EQ(p->path.DistanceAtTrackTime(1.0f), 0.0f);
    float time = -1;
    CAnimPath::KeyRef key;
    // Set to a wrong index first, to show that the search writes the key even when it has no
    // segments to look at.
    key.i0 = 3;
    p->path.FindClosestPoint({1, 0, 0, 1}, &time, nullptr, &key, nullptr);
    EXPECT_EQ(time, 0.0f);
    EXPECT_EQ(key.i0, 0);
}

// ---- Motion ---------------------------------------------------------------------------------------------

TEST_F(Paths, MotionStartsAtTheWaypointInItsUnit) {
    auto p = Load(Square(0));
    CPathMotion byDistance;
    byDistance.kind = CPathMotion::kByDistance;
    // The start is applied by Bind, so the kind and the waypoint must be set before it. Waypoint 2
    // becomes 6 as a distance and 3 as a time, the default kind.
    byDistance.starting.waypoint = 2;
    byDistance.Bind(&p->path);
    EXPECT_EQ(byDistance.currentValue, 6.0f);
    CPathMotion byTime;
    byTime.starting.waypoint = 2;
    byTime.Bind(&p->path);
    EXPECT_EQ(byTime.currentValue, 3.0f);
    // A waypoint past the keys is the last key.
    CPathMotion past;
    past.starting.waypoint = 40;
    past.Bind(&p->path);
    EXPECT_EQ(past.currentValue, 6.0f);
}

TEST_F(Paths, AClampedMotionFinishesAndStays) {
    PathSpec s = Square(0);
    s.duration = 5.0f;
    s.times = {0, 1, 2, 3, 5};
    auto p = Load(s);
    CPathMotion m;
    m.factor = 2.0f;
    m.Bind(&p->path);
    for (int i = 0; i < 3; ++i)
        m.Advance(1.0f);
    // The steps give 2, 4 and 6. The last one passes the duration of 5 and is kept as it is, not
    // cut to 5; a finished motion then ignores further steps. The position is still that of the
    // path's end, as it is wrapped when sampled.
    EXPECT_EQ(m.currentValue, 6.0f);
    EXPECT_TRUE(m.IsFinished());
    m.Advance(1.0f);
    EXPECT_EQ(m.currentValue, 6.0f);
    ExpectVec(m.GetCurrentPosition(), 0, 0, 0);
}

TEST_F(Paths, ALoopingMotionNeverFinishes) {
    auto p = Load(Square(1));
    CPathMotion m;
    m.kind = CPathMotion::kByDistance;
    m.factor = 1.5f;
    m.Bind(&p->path);
    for (int i = 0; i < 40; ++i)
        m.Advance(1.0f);
    // The value itself is not wrapped: 40 steps of 1.5 give 60, five rounds of 12. Only the
    // distance read from it comes back to 0.
    EXPECT_EQ(m.currentValue, 60.0f);
    EXPECT_FALSE(m.IsFinished());
    EXPECT_EQ(m.CurrentDistance(), 0.0f);
    ExpectVec(m.GetCurrentPosition(), 0, 0, 0);
    // The last step ran from 58.5 to 60, which is 10.5 to 0 once wrapped. The step length must
    // still be 1.5, not the jump between the wrapped distances.
    EXPECT_NEAR(m.GetStepLength(), 1.5f, 1e-6f);
}

TEST_F(Paths, MoveTowardsLandsOnTheTarget) {
    auto p = Load(Square(0));
    CPathMotion m;
    m.factor = -1.0f;  // the sign plays no part
    m.Bind(&p->path);
    // Takes a time step and a target value, and returns true once the target is reached. A step of
    // 1 from 0 stops at 1; a step of 5 from there would pass 2.5 and is cut to it; the third call
    // runs backwards to 0.5.
    EXPECT_FALSE(m.MoveTowards(1.0f, 2.5f));
    EXPECT_EQ(m.currentValue, 1.0f);
    EXPECT_TRUE(m.MoveTowards(5.0f, 2.5f));
    EXPECT_EQ(m.currentValue, 2.5f);
    EXPECT_TRUE(m.MoveTowards(5.0f, 0.5f));
    EXPECT_EQ(m.currentValue, 0.5f);
}

TEST_F(Paths, SetMotionConvertsBetweenTimeAndDistance) {
    auto p = Load(Square(0));
    CPathMotion m;
    m.Bind(&p->path);
    m.currentValue = 2.0f;
    // Asking for the kind already in use keeps the value. Changing the kind converts it through
    // the keys: time 2 is half-way between keys 1 and 2, so it becomes distance 4, and back again.
    m.SetMotion(CPathMotion::kByTime, 0.0f);
    EXPECT_EQ(m.currentValue, 2.0f);
    m.SetMotion(CPathMotion::kByDistance, 0.0f);
    EXPECT_EQ(m.kind, CPathMotion::kByDistance);
    EXPECT_EQ(m.currentValue, 4.0f);
    m.SetMotion(CPathMotion::kByTime, 0.0f);
    EXPECT_EQ(m.currentValue, 2.0f);
    // A kind that is neither time nor distance leaves the motion running by time.
    m.SetMotion(7, 3.0f);
    EXPECT_EQ(m.kind, CPathMotion::kByTime);
}

TEST_F(Paths, KeyIndexTakesTheNextKeyOnlyPastNinetyNinePointNinePercent) {
    PathSpec s;
    // Segments of 1000 make the fraction easy to read. 3999.5 is 0.9995 into the last segment and
    // counts as key 4; 3999 is exactly 0.999, which is not past the limit, and stays at key 3.
    s.duration = 4000.0f;
    s.length = 4.0f;
    s.times = {0, 1000, 2000, 3000, 4000};
    s.dists = {0, 1, 2, 3, 4};
    s.points = {0, 0, 0, 1, 1, 0, 0, 1, 2, 0, 0, 1, 3, 0, 0, 1, 4, 0, 0, 1};
    auto p = Load(s);
    CPathMotion m;
    m.Bind(&p->path);
    m.currentValue = 3999.5f;
    EXPECT_EQ(m.GetCurrentKeyIndex(), 4);
    m.currentValue = 3999.0f;
    EXPECT_EQ(m.GetCurrentKeyIndex(), 3);
}

TEST_F(Paths, WithoutAPathEveryQueryIsNeutral) {
    CPathMotion m;
    m.Bind(nullptr);
    m.Advance(1.0f);
    // Advancing still adds the step times the default factor of 1, even with nothing to move
    // along.
    EXPECT_EQ(m.currentValue, 1.0f);
    Mat44 out;
    EXPECT_FALSE(m.GetCurrentMatrix(out, false));
    ExpectVec(m.GetCurrentPosition(), 0, 0, 0);
    EXPECT_EQ(m.GetCurrentKeyIndex(), 0);
    EXPECT_FALSE(m.IsFinished());
    // Filled with ones beforehand to show that a failed call clears the vector, w included, rather
    // than leaving it alone. The second output may be null.
    Vec4 linear = {1, 1, 1, 1};
    EXPECT_FALSE(m.GetVelocities(&linear, nullptr));
    ExpectVec(linear, 0, 0, 0, 0);
}

TEST_F(Paths, VelocitiesFollowTheDirectionOfTravel) {
    auto p = Load(Square(1));
    CPathMotion m;
    m.kind = CPathMotion::kByDistance;
    m.factor = 1.5f;
    m.Bind(&p->path);
    // Set after Bind, which would otherwise put the starting value here. Distance 1 is in the
    // middle of the first side, which runs along +X, so a factor of 1.5 gives a velocity of (1.5,
    // 0, 0).
    m.currentValue = 1.0f;
    Vec4 linear;
    ASSERT_TRUE(m.GetVelocities(&linear, nullptr));
    EXPECT_NEAR(linear.x, 1.5f, 1e-3f);
    EXPECT_NEAR(linear.z, 0.0f, 1e-4f);
}

TEST_F(Paths, MotionReadsItsBlock) {
    // Each choice is an "if" node holding the Type and a "then" node holding the values that go
    // with it. Type 1 selects a starting distance in one block and motion by distance in the
    // other.
    const std::string json = RootJson(
        R"({"name": "Path", "type": "UINT64", "value": "0x5041544800000001"}, )"
        R"({"name": "Starting", "type": "S", "children": [{"name": "if", "type": "K", "children": [)"
        R"({"name": "Type", "type": "SINT32", "value": 1}]}, {"name": "then", "type": "T", "children": [)"
        R"({"name": "StartingDist", "type": "FLOAT", "value": 3.0}]}]}, )"
        R"({"name": "Motion", "type": "M", "children": [{"name": "if", "type": "K", "children": [)"
        R"({"name": "Type", "type": "SINT32", "value": 1}]}, {"name": "then", "type": "T", "children": []}]})");
    Tree tree(json);
    CPathMotion m;
    m.ReadProperties(tree.Root());
    EXPECT_EQ(m.path.id, 0x5041544800000001ull);
    EXPECT_EQ(m.startingMode, CPathMotion::kStartDistance);
    EXPECT_EQ(m.starting.value, 3.0f);
    EXPECT_EQ(m.kind, CPathMotion::kByDistance);
    // The "then" block of the motion is empty, so the factor falls back to 10 on reading. An
    // object that has read nothing has a factor of 1.
    EXPECT_EQ(m.factor, 10.0f);
    auto p = Load(Square(0));
    // Reading stores only the path's id; the path itself is handed over by Bind. Start and motion
    // are both in distance, so 3 is taken over without conversion.
    m.Bind(&p->path);
    EXPECT_EQ(m.currentValue, 3.0f);
}

// ---- Roads ----------------------------------------------------------------------------------------------

std::string Widths(const std::vector<std::pair<float, float>>& w, bool withKeys = true) {
    std::string json = R"(, {"name": "RoadWidth", "type": "RoadWidth", "array": true, "values": [)";
    for (size_t i = 0; i < w.size(); ++i) {
        json += i ? ", " : "";
        if (withKeys)
            json += R"({"children": [{"name": "wl", "type": "FLOAT", "value": )" +
                    std::to_string(w[i].first) + R"(}, {"name": "wr", "type": "FLOAT", "value": )" +
                    std::to_string(w[i].second) + "}]}";
        else
            json += R"({"children": [{"name": "x", "type": "FLOAT", "value": 0}]})";
    }
    return json + "]}";
}

TEST_F(Paths, ARoadAlongPlusZHasItsLeftEdgeAtPlusX) {
    PathSpec s;
    s.duration = 2.0f;
    s.length = 8.0f;
    s.times = {0, 1, 2};
    s.dists = {0, 4, 8};
    s.points = {0, 0, 0, 1, 0, 0, 4, 1, 0, 0, 8, 1};
    s.extra = Widths({{2, 3}, {4, 1}, {2, 3}});
    auto p = Load<CRoadPath>(s);
    // Distance 2 is half-way between the first two keys, so the widths are blended: left (2 + 4) /
    // 2 = 3, right (3 + 1) / 2 = 2.
    EXPECT_EQ(p->path.LeftWidthAt(2.0f), 3.0f);
    EXPECT_EQ(p->path.RightWidthAt(2.0f), 2.0f);
    // At key 1 the centre is (0, 0, 4). The left width of 4 goes towards +X and the right width of
    // 1 towards -X.
    ExpectVec(p->path.LeftEdgeAt(4.0f), 4, 0, 4);
    ExpectVec(p->path.RightEdgeAt(4.0f), -1, 0, 4);
}

TEST_F(Paths, ALoopingRoadBlendsItsLastWidthWithTheFirst) {
    PathSpec s = Square(1);
    s.extra = Widths({{1, 1}, {1, 1}, {1, 1}, {3, 5}});  // four widths for five keys
    auto p = Load<CRoadPath>(s);
    // Distance 10 is half-way between keys 3 and 4. Key 4 has no width of its own and takes entry
    // 0, giving (3 + 1) / 2 = 2 on the left and (5 + 1) / 2 = 3 on the right.
    EXPECT_EQ(p->path.LeftWidthAt(10.0f), 2.0f);  // half-way from entry 3 to entry 0
    EXPECT_EQ(p->path.RightWidthAt(10.0f), 3.0f);
}

TEST_F(Paths, RoadWidthsDefaultToTenAndAbsentWidthsGiveZero) {
    PathSpec s = Square(0);
    s.extra = Widths({{0, 0}, {0, 0}}, false);
    auto p = Load<CRoadPath>(s);
    // A missing field inside an entry gives 10, while a missing array gives no entries and a width
    // of 0. The two cases must stay apart.
    EXPECT_EQ(p->path.LeftWidthAt(1.0f), 10.0f);
    EXPECT_EQ(p->path.RightWidthAt(7.0f), 10.0f);  // past the entries: the last one
    auto q = Load<CRoadPath>(Square(0));
    EXPECT_EQ(q->path.widthCount, 0);
    EXPECT_EQ(q->path.LeftWidthAt(1.0f), 0.0f);
}

// The script layer's proxy heap, as the game's script library gives it: a block per handle, counted.
class PathHandleScripts : public CScriptHandlers {
  public:
    // Registers itself globally, so it has to exist before the first handle is asked for and
    // outlive the paths that give theirs back through it.
    PathHandleScripts() { SetScriptHandlers(this); }
    ~PathHandleScripts() override { SetScriptHandlers(nullptr); }
    void Read(CScriptHandler&, const oxXMBNode&) override {}
    void Bind(CScriptHandler&, CResourceBank*, CEntity*) override {}
    void Release(CScriptHandler&) override {}
    void CallEvent(CScriptHandler&, EScriptEvent) override {}
    void SaveData(CScriptHandler&, CChunkWriter&, const char*) override {}
    void RestoreData(CScriptHandler&, CChunkWriter&, const char*) override {}
    void* AllocProxy(size_t size) override {
        ++blocks;
        return ::operator new(size);
    }
    void FreeProxy(void* block) override {
        --blocks;
        ::operator delete(block);
    }
    // Allocations minus releases. Zero means that every block came back, and a negative count
    // would show one released twice.
    int blocks = 0;
};

TEST_F(Paths, ScriptHandlesAreCountedAndReleasedAtUnlink) {
    // Declared before the path so that it is destroyed after it: the path's destructor unlinks
    // once more and may still need the heap.
    PathHandleScripts scripts;
    auto p = Load(Square(0));
    // The count is shared by all paths in the process, so the test compares it with its value at
    // the start instead of with zero.
    const uint32_t before = CAnimPath::LiveScriptHandles();
    void* handle = p->path.GetScriptHandle();
    ASSERT_NE(handle, nullptr);
    CAnimPath* held = nullptr;
    // The block begins with a pointer to the path. Copying the bytes out reads it without casting
    // the untyped block to a type.
    std::memcpy(&held, handle, sizeof(held));
    EXPECT_EQ(held, &p->path);  // a script holding the handle reaches the path
    EXPECT_EQ(scripts.blocks, 1);
    // A second request returns the same block instead of allocating another, so the counts below
    // rise by one only.
    EXPECT_EQ(p->path.GetScriptHandle(), handle);
    EXPECT_EQ(CAnimPath::LiveScriptHandles(), before + 1);
    p->path.Unlink();
    EXPECT_EQ(CAnimPath::LiveScriptHandles(), before);
    // The cleared pointer is what lets later unlinks, including the one in the destructor, pass
    // without releasing the block again.
    EXPECT_EQ(p->path.scriptHandle, nullptr);
    EXPECT_EQ(scripts.blocks, 0);  // the heap's block given back
    p->path.Unlink();              // a second unlink frees nothing twice
    EXPECT_EQ(scripts.blocks, 0);
}

// ---- Distances measured by the content tool
// ----------------------------------------------------------------

namespace bake {

// Writes no distances and no total length, so whatever the loaded path has of these was put there
// by the tool. A spline gets one zero for each float in points, that is four a key; otherwise the
// TCB array is written empty.
std::string Record(const char* name, int wrap, const std::vector<float>& times,
                   const std::vector<float>& points, bool spline) {
    std::string json = std::string(R"({"children": [{"name": "__Name", "type": "STRING", "value": ")") +
                       name + R"("}, {"name": "OfType", "type": "SINT32", "value": )" + std::to_string(wrap) +
                       "}, " + Floats("PosTimeArray_", times) + ", " + Floats("PosArray_", points) + ", " +
                       Floats("PosTCBArray_", std::vector<float>(spline ? points.size() : 0, 0.0f));
    return json + "]}";
}

// A bank tree with a "Path" table of the given records, baked by the content tool.
bool Baked(const std::vector<std::string>& records, std::vector<uint8_t>* image, std::string* why) {
    std::string items;
    for (size_t i = 0; i < records.size(); ++i)
        items += (i ? ", " : "") + records[i];
    const std::string json = RootJson(
        R"({"name": "Path", "type": "PathTable", "children": [{"name": "Items", "type": "PathItem", )"
        R"("array": true, "values": [)" +
        items + "]}]}");
    JsonValue value;
    XmbTree tree;
    // Each step runs only if the one before it succeeded, so why holds the message of the step
    // that failed and image is written only after all the others have passed.
    return ParseJson(json, &value, why) && XmbTreeFromJson(value, &tree, why) &&
           BakePathDistances(tree, why) && WriteXmbImage(tree, false, image, why);
}

}  // namespace bake

TEST_F(Paths, TheContentToolMeasuresSplinesByTheirThirtyTwoChords) {
    std::vector<uint8_t> image;
    std::string why;
    ASSERT_TRUE(bake::Baked(
        {bake::Record("Loop", 2, {0, 4, 8, 12}, {4, 0, 4, 1, 8, 0, 4, 1, 6, 0, 8, 1, 4, 0, 4, 1}, true),
         bake::Record("Open", 0, {0, 1, 2, 3}, {0, 0, 0, 1, 2, 0, 1, 1, 3, 1, 3, 1, 5, 0, 4, 1}, true),
         bake::Record("Straight", 0, {0, 1, 2, 3}, {0, 0, 0, 1, 3, 4, 0, 1, 3, 4, 12, 1, 3, 4, 12, 1},
                      false)},
        &image, &why))
        << why;
    // The nodes are read out of the image's memory, so the vector must stay alive and unchanged
    // while they or the paths loaded from them are used.
    const oxXMBNode root = oxXMBNode::InitFromBuffer(image.data(), image.size());
    const oxXMBNode items = root.GetChildByName("Path").GetChildByName("Items");
    for (int32_t r = 0; r < 2; ++r) {
        SCOPED_TRACE(r);
        CAnimPath path;
        // Loaded directly and not linked, so there is no LoadedPath to tidy up and Clear has to be
        // called by hand.
        path.Load(&bank->bank, items.GetArrayItem(r));
        ASSERT_EQ(path.PositionKeyCount(), 4);
        ASSERT_TRUE(path.PositionSpline());
        for (int32_t i = 0; i < 3; ++i) {
            ArcLengthTable table;
            HermiteArcTable(path.PositionSegment(i), 0.0f, table);
            // The table's last entry is the length of the whole segment. Distances must be the
            // running sum of these lengths, added in the same order and precision, since the
            // comparison is exact.
            EXPECT_EQ(path.positionDistances.At(i + 1),
                      path.positionDistances.At(i) + table.length[ArcLengthTable::kSamples])
                << "segment " << i;
        }
        EXPECT_EQ(path.totalLength, path.positionDistances.At(3));
        // The keys' distances and times meet exactly.
        EXPECT_EQ(path.DistanceAtTrackTime(path.positionTimes.At(1)), path.positionDistances.At(1));
        EXPECT_EQ(path.TimeAtTrackDistance(path.positionDistances.At(2)), path.positionTimes.At(2));
        path.Clear();
    }
    // Straight segments by their chord (four components): 5, 12 and a repeated key.
    CAnimPath straight;
    straight.Load(&bank->bank, items.GetArrayItem(2));
    // From (0, 0, 0) to (3, 4, 0) is 5, then 12 along Z makes 17. The last key repeats the one
    // before it and adds nothing; w is 1 on all keys and adds nothing either.
    EXPECT_EQ(straight.positionDistances.At(1), 5.0f);
    EXPECT_EQ(straight.positionDistances.At(2), 17.0f);
    EXPECT_EQ(straight.positionDistances.At(3), 17.0f);
    EXPECT_EQ(straight.totalLength, 17.0f);
    straight.Clear();
}

TEST_F(Paths, TheContentToolRefusesKeyTimesThatGoBack) {
    std::vector<uint8_t> image;
    std::string why;
    EXPECT_FALSE(bake::Baked(
        {bake::Record("Back", 0, {0, 2, 1}, {0, 0, 0, 1, 1, 0, 0, 1, 2, 0, 0, 1}, false)}, &image, &why));
    // Checking the text makes sure the refusal comes from the order of the times (1 after 2) and
    // not from a failure to parse the data.
    EXPECT_NE(why.find("not ascending"), std::string::npos) << why;
}

// ---- Against an independent evaluation ------------------------------------------------------------------

// Ten random spline paths (values on a 1/64 grid, so both sides read the same numbers) sampled by time here
// in single precision and by numpy in double precision: points agree within 1e-5 of the path's extent.
TEST_F(Paths, RandomSplinePathsAgreeWithAnIndependentEvaluation) {
    ZORVA_REQUIRE_OUTSIDE(std::filesystem::exists("/usr/bin/python3"), "/usr/bin/python3 with numpy",
                          "python3-numpy");
    // A fixed seed and a generator written out here give the same ten paths on every run and
    // platform. Unsigned overflow wraps by definition, so the multiplication is well defined.
    uint32_t seed = 12345;
    auto next = [&seed](int range) {
        seed = seed * 214013u + 2531011u;
        return int((seed >> 16) & 0x7FFF) % range;
    };
    std::vector<PathSpec> specs;
    std::vector<std::vector<float>> samples;
    std::string input = "[";
    for (int p = 0; p < 10; ++p) {
        PathSpec s;
        s.wrap = next(4);
        const int n = 3 + next(6);
        float t = 0.0f;
        for (int k = 0; k < n; ++k) {
            s.times.push_back(t);
            s.dists.push_back(0.0f);
            // Steps run from 4/8 to 23/8, so the times ascend strictly and are whole eighths,
            // which the six decimals of the JSON text keep exactly.
            t += float(4 + next(20)) / 8.0f;
            for (int c = 0; c < 3; ++c)
                s.points.push_back(float(next(1281) - 640) / 64.0f);
            s.points.push_back(1.0f);
            for (int c = 0; c < 3; ++c)
                s.tcb.push_back(float(next(25) - 12) / 16.0f);
            s.tcb.push_back(0.0f);
        }
        if (s.wrap == 2)  // a closed path's last key repeats its first
            for (int c = 0; c < 4; ++c)
                s.points[size_t(4 * (n - 1) + c)] = s.points[size_t(c)];
        // Equal to the last key's time, so replacing that time with the duration on loading
        // changes nothing and both sides use the same keys.
        s.duration = s.times.back();
        std::vector<float> at;
        // Twenty-five even samples include both ends of the track. The key times are added because
        // that is where one segment hands over to the next.
        for (int k = 0; k <= 24; ++k)
            at.push_back(s.duration * float(k) / 24.0f);
        for (float key : s.times)
            at.push_back(key);
        auto list = [](const std::vector<float>& v) {
            std::string text = "[";
            for (size_t i = 0; i < v.size(); ++i) {
                char number[48];
                // Nine significant digits are enough to restore any float exactly, so the
                // reference starts from the same sample times.
                std::snprintf(number, sizeof(number), "%s%.9g", i ? ", " : "", double(v[i]));
                text += number;
            }
            return text + "]";
        };
        input += std::string(p ? ", " : "") + "{\"wrap\": " + std::to_string(s.wrap) +
                 ", \"times\": " + list(s.times) + ", \"points\": " + list(s.points) +
                 ", \"tcb\": " + list(s.tcb) + ", \"samples\": " + list(at) + "}";
        // Specs, samples and the JSON input grow together; the results are later matched to them
        // by index alone.
        specs.push_back(s);
        samples.push_back(at);
    }
    input += "]";
    zorva::test::TempDir dir;
    { std::ofstream(dir / "paths.json") << input; }
    // The stream that wrote the input was a temporary, so the file is flushed and closed before
    // this command reads it.
    const std::string command = "/usr/bin/python3 " + zorva::test::SourceDir() +
                                "/tests/game/world/scene/path_reference.py < " + (dir / "paths.json") +
                                " > " + (dir / "reference.json");
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    JsonValue reference;
    std::string why;
    ASSERT_TRUE(ParseJson(zorva::test::ReadFile(dir / "reference.json"), &reference, &why)) << why;
    ASSERT_EQ(reference.items.size(), specs.size());
    for (size_t p = 0; p < specs.size(); ++p) {
        SCOPED_TRACE("path " + std::to_string(p));
        auto path = Load(specs[p]);
        ASSERT_TRUE(path->path.PositionSpline());
        // The largest coordinate of any key scales the tolerance for points. The w of 1 is among
        // them, so the extent is at least 1 and the tolerance cannot shrink to zero.
        float extent = 0.0f;
        for (float v : specs[p].points)
            extent = std::max(extent, std::fabs(v));
        const std::vector<JsonValue>& expected = reference.items[p].items;
        ASSERT_EQ(expected.size(), samples[p].size());
        for (size_t k = 0; k < samples[p].size(); ++k) {
            Vec4 direction;
            const Vec4 point = path->path.SampleSplinePosition(samples[p][k], &direction);
            const JsonValue* want = expected[k].Find("point");
            const JsonValue* wantDirection = expected[k].Find("direction");
            ASSERT_TRUE(want && wantDirection);
            const float got[4] = {point.x, point.y, point.z, point.w};
            const float gotDirection[4] = {direction.x, direction.y, direction.z, direction.w};
            for (int c = 0; c < 4; ++c) {
                // The number is converted from its JSON text with strtod to keep the reference in
                // double precision. Directions below use a fixed 1e-4 instead, since their size
                // does not grow with the path.
                EXPECT_NEAR(got[c], std::strtod(want->items[size_t(c)].text.c_str(), nullptr), 1e-5f * extent)
                    << "time " << samples[p][k] << " component " << c;
                EXPECT_NEAR(gotDirection[c],
                            std::strtod(wantDirection->items[size_t(c)].text.c_str(), nullptr), 1e-4f)
                    << "time " << samples[p][k] << " direction " << c;
            }
        }
    }
}

}  // namespace
