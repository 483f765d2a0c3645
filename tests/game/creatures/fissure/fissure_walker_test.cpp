// The Fissure's surface walker on a scripted host: which contacts it keeps and how it scores them, the edge
// it slides the target onto, its statuses and its switch between attached and detached.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/creatures/fissure/fissure_walker.h"

namespace fissure_walker_test {
namespace {

Vec4 P(float x, float y, float z) {
    return {x, y, z, 1};
}
Vec4 D(float x, float y, float z) {
    return {x, y, z, 0};
}

struct Contact {
    Vec4 source, point, normal;
};

// A host whose world is a list of planes (rays hit the nearest one they cross from its front), whose body
// touches what the test says, and whose box probe hands out the test's contacts.
class ScriptedHost : public IFissureWalkerHost {
  public:
    float WalkerOwnerSize() const override { return size; }
    Mat44 WalkerOwnerMatrix() const override { return matrix; }
    Vec4 WalkerBodyPosition() const override { return body; }
    Vec4 WalkerBodyPointFromSurface(const Vec4& point, const Vec4&) const override { return point; }
    Vec4 WalkerSurfacePointFromBody(const Vec4& point, const Vec4&) const override { return point; }
    int32_t WalkerContactPoints(Vec4* positions, Vec4* normals) const override {
        int32_t n = 0;
        for (const auto& c : bodyContacts) {
            positions[n] = c.point;
            normals[n] = c.normal;
            ++n;
        }
        return n;
    }
    bool WalkerRay(const Vec4& origin, const Vec4& direction, float length, Vec4& point,
                   Vec4& normal) const override {
        ++rays;
        float best = length;
        bool hit = false;
        for (const auto& plane : planes) {
            const float facing = Dot(plane.normal, direction);
            if (facing >= 0.0f) continue;
            const float t = Dot(plane.normal, Sub(plane.point, origin)) / facing;
            if (t < 0.0f || t > best) continue;
            best = t;
            point = P(origin.x + direction.x * t, origin.y + direction.y * t, origin.z + direction.z * t);
            normal = plane.normal;
            hit = true;
        }
        return hit;
    }
    void WalkerCollect(const Mat44&, const Vec4&, float, CSurfaceContactCollector& collector) override {
        ++collects;
        for (const auto& c : probeContacts)
            collector.Add(c.source, c.point, c.normal);
    }
    float WalkerInverseFrameTime() const override { return 20.0f; }

    static float Dot(const Vec4& a, const Vec4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    static Vec4 Sub(const Vec4& a, const Vec4& b) { return D(a.x - b.x, a.y - b.y, a.z - b.z); }

    float size = 0.5f;
    Mat44 matrix = kMat44Identity;
    Vec4 body = P(0, 0, 0);
    std::vector<Contact> bodyContacts;
    std::vector<Contact> probeContacts;
    std::vector<Contact> planes;  // point, normal (source unused)
    mutable int rays = 0;
    int collects = 0;
};

class WalkerTest : public ::testing::Test {
  protected:
    WalkerTest() {
        walker.Init(&host);
        // On the floor y = 0 at the origin, placed.
        walker.position = P(0, 0, 0);
        walker.normal = D(0, 1, 0);
    }
    CContactRecord Record(const Vec4& point, const Vec4& normal) {
        CContactRecord r;
        r.source = P(0, 0, 0);
        r.hit.position = point;
        r.hit.normal = normal;
        return r;
    }
    ScriptedHost host;
    CFissureSurfaceWalker walker;
};

struct ClassifyCase {
    const char* what;
    Vec4 point, normal;
    bool discarded;
    int32_t kind;
};

TEST_F(WalkerTest, ClassifiesContactsByFacingPlaneAndEdge) {
    const ClassifyCase cases[] = {
        {"facing the current surface (d < -0.7)", P(0, 1, 0), D(0, -1, 0), true, 0},
        {"just above the facing limit", P(0.5f, 1, 0), Vec4NormalizedCopy(D(0.72f, -0.69f, 0)), false, 2},
        {"same plane (d > 0.999)", P(3, 0.4f, 0), D(0, 1, 0), false, 1},
        {"in the current plane (e < 0.001)", P(1, 0.0005f, 0), D(-1, 0, 0), true, 0},
        {"convex edge, the face turned away", P(1, -0.5f, 0), D(1, 0, 0), false, 1},
        {"convex edge, the ground in front of it (t > 0.001)", P(1, -0.5f, 0), D(-1, 0, 0), true, 0},
        {"concave corner, the wall facing us", P(1, 0.5f, 0), D(-1, 0, 0), false, 2},
        {"concave corner, the wall's back (t < -0.001)", P(1, 0.5f, 0), D(1, 0, 0), true, 0},
    };
    for (const auto& c : cases) {
        int32_t kind = -1;
        const bool discarded = walker.ClassifyContact(Record(c.point, c.normal), kind);
        EXPECT_EQ(discarded, c.discarded) << c.what;
        EXPECT_EQ(kind, c.kind) << c.what;
    }
}

TEST_F(WalkerTest, ScoresFavourTheSurfaceAcrossTheWantedDirection) {
    struct Case {
        const char* what;
        Vec4 direction;
        bool wallWins;
    };
    const Case cases[] = {
        // Floor: (1 - 0 + 0.1) x 1.1 = 1.21 against the wall's 0.
        {"along the floor towards the wall", D(1, 0, 0), false},
        // Floor: (1 - 0.97 + 0.1) x 1.1 = 0.14 against the wall's 1 - 0.26 = 0.74.
        {"steeply up", Vec4NormalizedCopy(D(0.26f, 0.97f, 0)), true},
        // Floor (1 - 0.71 + 0.1) x 1.1 = 0.43 against 0.29.
        {"at 45 degrees", Vec4NormalizedCopy(D(1, 1, 0)), false},
    };
    for (const auto& c : cases) {
        CSurfaceContactCollector collector;
        collector.Add(P(0, 0, 0), P(0.1f, 0, 0), D(0, 1, 0));
        collector.Add(P(0, 0, 0), P(1, 0.5f, 0), D(-1, 0, 0));
        const CContactRecord* best = walker.SelectBestSurface(collector, c.direction);
        ASSERT_NE(best, nullptr) << c.what;
        EXPECT_EQ(best->hit.normal.x == -1.0f, c.wallWins) << c.what;
    }
}

TEST_F(WalkerTest, PruningDropsDiscardedContactsAndTheLaterDuplicate) {
    CSurfaceContactCollector collector;
    collector.Add(P(0, 0, 0), P(0.1f, 0, 0), D(0, 1, 0));                           // first floor hit
    collector.Add(P(0, 0, 0), P(0, 1, 0), D(0, -1, 0));                             // ceiling: out
    collector.Add(P(0, 0, 0), P(-0.1f, 0, 0), Vec4NormalizedCopy(D(0, 1, 0.02f)));  // later duplicate
    const CContactRecord* best = walker.SelectBestSurface(collector, D(1, 0, 0));
    ASSERT_NE(best, nullptr);
    EXPECT_EQ(collector.Count(), 1);
    EXPECT_FLOAT_EQ(best->hit.position.x, 0.1f);
}

TEST_F(WalkerTest, EqualScoresKeepTheFirstContact) {
    CSurfaceContactCollector collector;
    // Two walls either side, equally across the wanted direction; the newest record is the list's first.
    collector.Add(P(0, 0, 0), P(1, 0.5f, 0), D(-1, 0, 0));
    collector.Add(P(0, 0, 0), P(-1, 0.5f, 0), D(1, 0, 0));
    const CContactRecord* best = walker.SelectBestSurface(collector, D(0, 1, 0));
    ASSERT_NE(best, nullptr);
    EXPECT_EQ(best, collector.head);
}

TEST_F(WalkerTest, NoContactLeftChoosesNothing) {
    CSurfaceContactCollector collector;
    collector.Add(P(0, 0, 0), P(0, 1, 0), D(0, -1, 0));
    EXPECT_EQ(walker.SelectBestSurface(collector, D(1, 0, 0)), nullptr);
}

TEST_F(WalkerTest, AfterResetTheSearchGoesAgainstTheNormalWithoutProbing) {
    host.matrix.r[1] = D(0, 0, 1);  // the owner's up
    walker.Reset();
    float speed = 5.0f;
    const Vec4 dir = walker.SearchSurface(D(1, 0, 0), speed);
    EXPECT_EQ(walker.position.w, 0.0f);
    EXPECT_FLOAT_EQ(dir.z, -1.0f);
    EXPECT_EQ(host.collects, 0);
    EXPECT_EQ(host.rays, 0);
    EXPECT_FLOAT_EQ(speed, 5.0f);
}

TEST_F(WalkerTest, TargetOnTheGroundPointStopsWithStatusTwo) {
    host.bodyContacts = {{P(0, 0, 0), P(0, 0, 0), D(0, 1, 0)}};
    walker.heading = D(0, 0, 1);
    float speed = 3.0f;
    EXPECT_EQ(walker.SteerOnSurface(P(0, 0, 0), speed), CFissureSurfaceWalker::kAtTarget);
    EXPECT_FLOAT_EQ(speed, 0.0f);
    EXPECT_FLOAT_EQ(walker.heading.z, 1.0f);
}

TEST_F(WalkerTest, SteeringSlidesTheTargetOntoTheSurfaceAndNeverOvershoots) {
    host.bodyContacts = {{P(0, 0, 0), P(0, 0, 0), D(0, 1, 0)}};
    float speed = 100.0f;
    // A target above the floor is taken on the floor: 2 m ahead.
    EXPECT_EQ(walker.SteerOnSurface(P(2, 3, 0), speed), CFissureSurfaceWalker::kMoving);
    EXPECT_NEAR(walker.heading.x, 1.0f, 1e-5f);
    EXPECT_NEAR(walker.heading.y, 0.0f, 1e-5f);
    // 2 m x 20 frames a second x 0.5.
    EXPECT_FLOAT_EQ(speed, 20.0f);
}

TEST_F(WalkerTest, ASurfaceBeyondAnEdgeFacingTheWantedDirectionBringsTheTargetOntoTheEdgeLine) {
    host.bodyContacts = {{P(0, 0, 0), P(0, 0, 0), D(0, 1, 0)}};
    // A slope falling away beyond a convex edge, its normal leaning towards the wanted direction: its plane
    // (x + y = 0.5) joins the floor's, and the target slides onto their edge line x = 0.5, y = 0.
    const Vec4 n = Vec4NormalizedCopy(D(1, 1, 0));
    walker.collector.Add(P(0, 0, 0), P(1, -0.5f, 0), n);
    walker.wantedDirection = D(1, 0, 0);
    int32_t kind = -1;
    ASSERT_FALSE(walker.ClassifyContact(*walker.collector.head, kind));
    ASSERT_EQ(kind, 1);
    float speed = 100.0f;
    EXPECT_EQ(walker.SteerOnSurface(P(3, 0, 2), speed), CFissureSurfaceWalker::kMoving);
    const float len = std::sqrt(0.25f + 4.0f);
    EXPECT_NEAR(walker.heading.x, 0.5f / len, 1e-4f);
    EXPECT_NEAR(walker.heading.z, 2.0f / len, 1e-4f);
    EXPECT_NEAR(speed, len * 10.0f, 1e-3f);
    // The same slope turned from the wanted direction leaves the target on the floor.
    walker.wantedDirection = D(-1, 0, 0);
    speed = 100.0f;
    walker.SteerOnSurface(P(3, 0, 2), speed);
    EXPECT_NEAR(walker.heading.x, 3.0f / std::sqrt(13.0f), 1e-4f);
}

TEST_F(WalkerTest, LosingEveryContactDetachesTheWalker) {
    walker.mode = CFissureSurfaceWalker::kAttached;
    walker.timeInMode = 3.0f;
    float speed = 2.0f;
    walker.StepAttached(P(5, 0, 0), D(1, 0, 0), speed);
    EXPECT_EQ(walker.mode, CFissureSurfaceWalker::kDetached);
    EXPECT_EQ(walker.previousMode, CFissureSurfaceWalker::kAttached);
    EXPECT_EQ(walker.timeInMode, 0.0f);
}

TEST_F(WalkerTest, AttachingToAWallPutsTheHeadOnTheEdgeLine) {
    // The body touches the floor; the probe finds the floor and a wall at x = 1 in front.
    host.bodyContacts = {{P(0.8f, 0, 0.3f), P(0.8f, 0, 0.3f), D(0, 1, 0)}};
    host.planes = {{P(0, 0, 0), P(0, 0, 0), D(0, 1, 0)}};
    host.probeContacts = {{P(0.8f, 0, 0.3f), P(0.9f, 0, 0.3f), D(0, 1, 0)},
                          {P(0.8f, 0, 0.3f), P(1, 0.2f, 0.3f), D(-1, 0, 0)}};
    const Vec4 up = Vec4NormalizedCopy(D(0.1f, 1, 0));
    const CContactRecord* best = walker.AttachToSurface(up);
    ASSERT_NE(best, nullptr);
    EXPECT_FLOAT_EQ(walker.normal.x, -1.0f);
    EXPECT_NEAR(walker.position.x, 1.0f, 1e-5f);
    EXPECT_NEAR(walker.position.y, 0.0f, 1e-5f);
    EXPECT_NEAR(walker.position.z, 0.3f, 1e-5f);
    EXPECT_EQ(walker.position.w, 1.0f);
    // Detached, it attaches again as soon as steering finds the surface.
    walker.mode = CFissureSurfaceWalker::kDetached;
    float speed = 2.0f;
    walker.StepDetached(P(1, 2.5f, 0.3f), up, speed);
    EXPECT_EQ(walker.mode, CFissureSurfaceWalker::kAttached);
    EXPECT_NEAR(walker.heading.y, 1.0f, 1e-4f);
}

}  // namespace
}  // namespace fissure_walker_test
