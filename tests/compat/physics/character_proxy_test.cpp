// The character proxy in a world: walls take only the speed into them, corners stop it, static friction
// holds it on a gentle slope but not a steep one, a penetrated surface lets it out at the recovery speed,
// and its listeners and contact filter see the manifold's points.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "compat/physics/kit.h"

namespace {

constexpr float kDt = 1.0f / 60.0f;

class ProxyWorld : public ::testing::Test {
  protected:
    void SetUp() override { world = kit::World::Create(kit::WorldInfo{}); }
    void TearDown() override {
        if (proxy) proxy->RemoveReference();
        if (phantom) {
            world->RemovePhantom(phantom);
            phantom->RemoveReference();
        }
        for (kit::Body* b : fixed) {
            world->RemoveBody(b);
            b->RemoveReference();
        }
        world->RemoveReference();
    }
    // A fixed box of the half extents, turned by `degrees` about Z, centred at (x, y, z).
    void Box(float x, float y, float z, float hx, float hy, float hz, float degrees = 0) {
        kit::Shape* shape = kit::CreateBox({hx, hy, hz, 0}, 0);
        kit::BodyInfo info;
        info.shape = shape;
        info.motionType = kit::kMotionFixed;
        info.mass = 0;
        const float a = degrees * 3.14159265f / 180.0f;
        info.transform.rows[0] = {std::cos(a), std::sin(a), 0, 0};
        info.transform.rows[1] = {-std::sin(a), std::cos(a), 0, 0};
        info.transform.rows[3] = {x, y, z, 1};
        kit::Body* body = kit::Body::Create(info);
        shape->RemoveReference();
        world->AddBody(body);
        fixed.push_back(body);
    }
    // A ball of radius 0.5 at the position.
    void Character(kit::Vector4 at, float staticFriction = 0) {
        kit::Shape* ball = kit::CreateSphere(0.5f);
        phantom = kit::Phantom::CreateShape(ball, kit::Transform::Translation(at.x, at.y, at.z), 0);
        ball->RemoveReference();
        world->AddPhantom(phantom);
        kit::CharacterProxyInfo info;
        info.position = at;
        info.shapePhantom = phantom;
        info.staticFriction = staticFriction;
        proxy = new kit::CharacterProxy(info);
    }
    void Walk(kit::Vector4 velocity, int steps, bool gravity = false) {
        proxy->SetLinearVelocity(velocity);
        for (int i = 0; i < steps; ++i) {
            if (gravity) {
                kit::Vector4 v = proxy->GetLinearVelocity();
                v.y -= 9.8f * kDt;
                proxy->SetLinearVelocity(v);
            }
            proxy->Integrate(kDt);
        }
    }

    kit::World* world = nullptr;
    std::vector<kit::Body*> fixed;
    kit::Phantom* phantom = nullptr;
    kit::CharacterProxy* proxy = nullptr;
};

TEST_F(ProxyWorld, PushedAt45DegreesIntoAWallItKeepsTheSpeedAlongIt) {
    Box(1.5f, 0, 0, 0.5f, 2, 5);  // its face at x = 1
    Character({0.45f, 0, 0, 1}, 1.0f);
    Walk({1, 0, 1, 0}, 30);
    const kit::Vector4 p = proxy->GetPosition();
    EXPECT_NEAR(p.x, 0.45f, 0.02f);
    EXPECT_NEAR(p.z, 0.5f, 0.02f);
    EXPECT_NEAR(proxy->GetLinearVelocity().z, 1.0f, 1e-3f);
    EXPECT_NEAR(proxy->GetLinearVelocity().x, 0.0f, 1e-3f);
}

TEST_F(ProxyWorld, InACornerItStops) {
    Box(1.5f, 0, 0, 0.5f, 2, 5);
    Box(0, 0, 1.5f, 5, 2, 0.5f);
    Character({0.45f, 0, 0.45f, 1});
    Walk({1, 0, 1, 0}, 30);
    const kit::Vector4 p = proxy->GetPosition();
    EXPECT_NEAR(p.x, 0.45f, 0.02f);
    EXPECT_NEAR(p.z, 0.45f, 0.02f);
}

// With static friction 1.0 a character under gravity stands on 30 degrees and slides down 70.
TEST_F(ProxyWorld, StaticFrictionHoldsItOnAGentleSlopeOnly) {
    struct Case {
        float degrees;
        bool held;
    } cases[] = {{30, true}, {70, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        TearDown();
        proxy = nullptr;
        phantom = nullptr;
        fixed.clear();
        SetUp();
        Box(0, 0, 0, 10, 0.5f, 10, c.degrees);
        const float a = c.degrees * 3.14159265f / 180.0f;
        const float lift = 0.5f + 0.5f + 0.05f;
        const kit::Vector4 start{-std::sin(a) * lift, std::cos(a) * lift, 0, 1};
        Character(start, 1.0f);
        Walk({0, 0, 0, 0}, 60, true);
        const kit::Vector4 p = proxy->GetPosition();
        const float moved = std::hypot(p.x - start.x, p.y - start.y);
        if (c.held) {
            EXPECT_LT(moved, 0.05f);
            EXPECT_TRUE(proxy->CheckSupport({0, -1, 0, 0}));
        } else {
            EXPECT_GT(moved, 0.5f);
            EXPECT_LT(p.x, start.x);  // down the slope: its normal leans towards -X
            EXPECT_FALSE(proxy->CheckSupport({0, -1, 0, 0}));
        }
    }
}

// 20 cm into the floor, the character comes out at 1 m/s.
TEST_F(ProxyWorld, APenetratedSurfaceLetsItOutAtTheRecoverySpeed) {
    Box(0, -0.5f, 0, 5, 0.5f, 5);  // its top at y = 0
    Character({0, 0.3f, 0, 1});
    Walk({0, 0, 0, 0}, 3);
    EXPECT_NEAR(proxy->GetLinearVelocity().y, 1.0f, 1e-3f);
    EXPECT_NEAR(proxy->GetPosition().y, 0.3f + 3 * kDt, 0.005f);
}

// The listeners hear the wall's point come and go; a proxy that accepts no contact walks through the wall.
TEST_F(ProxyWorld, ListenersAndTheContactFilterSeeTheManifold) {
    struct Listener : kit::CharacterProxyListener {
        void ContactPointAdded(kit::CharacterProxy&, const kit::CdPoint&) override { ++added; }
        void ContactPointRemoved(kit::CharacterProxy&, const kit::CdPoint&) override { ++removed; }
        void ProcessConstraints(kit::CharacterProxy&, kit::SurfaceSolverInput&,
                                std::vector<kit::SurfaceConstraint>& c) override {
            planes = static_cast<int>(c.size());
        }
        int added = 0, removed = 0, planes = 0;
    } listener;
    Box(1.5f, 0, 0, 0.5f, 2, 5);
    Character({0.45f, 0, 0, 1});
    proxy->AddListener(&listener);
    Walk({0, 0, 0, 0}, 1);
    EXPECT_EQ(listener.added, 1);
    EXPECT_EQ(listener.planes, 1);
    Walk({-6, 0, 0, 0}, 10);  // away from the wall
    EXPECT_EQ(listener.removed, 1);
    EXPECT_EQ(listener.planes, 0);
    proxy->RemoveListener(&listener);

    struct Ghost : kit::CharacterProxy {
        using kit::CharacterProxy::CharacterProxy;
        bool FilterContact(const kit::CdPoint&) const override { return false; }
    };
    kit::CharacterProxyInfo info = proxy->GetInfo();
    info.position = {0.45f, 0, 0, 1};
    auto* ghost = new Ghost(info);
    ghost->SetLinearVelocity({6, 0, 0, 0});
    for (int i = 0; i < 30; ++i)
        ghost->Integrate(kDt);
    EXPECT_GT(ghost->GetPosition().x, 2.5f);
    ghost->RemoveReference();
}

// A listener may refresh the manifold from inside a refresh's calls: the inner round gathers on its own,
// every listener hears each round once, and the outer round's manifold (one point, the wall's) stands.
TEST_F(ProxyWorld, AManifoldRefreshedFromInsideItsListenerCallsStaysWhole) {
    struct Listener : kit::CharacterProxyListener {
        void ContactPointAdded(kit::CharacterProxy& p, const kit::CdPoint&) override {
            ++added;
            if (nest) {
                nest = false;
                p.UpdateManifold();
                innerManifold = static_cast<int>(p.GetManifold().size());
            }
        }
        int added = 0;
        bool nest = false;
        int innerManifold = -1;
    } first, second;
    Box(1.5f, 0, 0, 0.5f, 2, 5);
    Character({0.45f, 0, 0, 1});
    first.nest = true;
    proxy->AddListener(&first);
    proxy->AddListener(&second);
    proxy->UpdateManifold();
    EXPECT_EQ(first.added, 2);
    EXPECT_EQ(second.added, 2);
    EXPECT_EQ(first.innerManifold, 1);
    EXPECT_EQ(proxy->GetManifold().size(), 1u);
    proxy->UpdateManifold();
    EXPECT_EQ(first.added, 2) << "a known point is not heard again";
    EXPECT_EQ(proxy->GetManifold().size(), 1u);
    proxy->RemoveListener(&first);
    proxy->RemoveListener(&second);
}

// The world's filter keeps one pair apart (a body held by the character, say) while rays and every other
// pair still meet it: the character walks through that body only, whether it touches him already (the
// manifold) or stands in his way (the sweep).
TEST_F(ProxyWorld, APairTheWorldsFilterKeepsApartDoesNotStopIt) {
    struct ApartFrom : kit::CollisionFilter {
        const kit::WorldObject* self = nullptr;
        const kit::WorldObject* other = nullptr;
        bool IsCollisionEnabled(const kit::WorldObject& a, const kit::WorldObject& b) const override {
            return !((&a == self && &b == other) || (&a == other && &b == self));
        }
        bool IsCollisionEnabled(const kit::WorldObject&, const kit::Shape&, uint32_t,
                                const kit::WorldObject&) const override {
            return true;
        }
        bool IsRayEnabled(uint32_t, const kit::Shape&, uint32_t) const override { return true; }
        bool IsRayEnabled(uint32_t, const kit::WorldObject&) const override { return true; }
    };
    struct Case {
        float startX;  // 0.45 touches the wall's face at x = 1, 0 leaves it ahead of him
        bool apart;
        float endX;
    };
    for (const Case c : {Case{0.45f, false, 0.45f}, Case{0.0f, false, 0.45f}, Case{0.45f, true, 1.45f},
                         Case{0.0f, true, 1.0f}}) {
        SCOPED_TRACE(testing::Message() << "start " << c.startX << (c.apart ? ", kept apart" : ""));
        Box(1.5f, 0, 0, 0.5f, 2, 5);
        Character({c.startX, 0, 0, 1});
        ApartFrom filter;
        filter.self = phantom;
        filter.other = c.apart ? fixed.back() : nullptr;
        world->SetCollisionFilter(&filter);
        Walk({1, 0, 0, 0}, 60);
        EXPECT_NEAR(proxy->GetPosition().x, c.endX, 0.03f);
        world->SetCollisionFilter(nullptr);
        // A fresh world for the next case (and for the fixture's own tear-down after the last).
        TearDown();
        fixed.clear();
        phantom = nullptr;
        proxy = nullptr;
        SetUp();
    }
}

}  // namespace
