/*
 * Checks a box-shaped trigger volume from two sides. The sphere-against-box function is called
 * directly with answers worked out by hand, and a volume made from a zone is stepped in a world
 * without gravity while a ball is moved about by setting its position. There the log is the
 * evidence: a sink owned by the fixture collects the lines, and the tests count those with the
 * expected text. The world step comes before the volume's own update.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/physics/oxphys.h"
#include "game/physics/entities/trigger_zones.h"
#include "game/world/zones/zone.h"

namespace {

// Both methods take the lock, so a line logged on another thread cannot change the vector while it
// is being counted.
class LineSink : public oxLogSink {
  public:
    uint32_t Output(int, const char*, const char*, int, const char* text) override {
        std::lock_guard<std::mutex> lock(mutex);
        lines.emplace_back(text);
        return 0;
    }
    size_t Count(const std::string& what) {
        std::lock_guard<std::mutex> lock(mutex);
        size_t n = 0;
        for (const std::string& line : lines)
            n += line.find(what) != std::string::npos;
        return n;
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

struct BoxCase {
    kit::Vector4 sphere;  // centre relative to the box, radius
    kit::Vector4 answer;  // normal, distance
};

TEST(TriggerZones, TheBoxTestAnswersInsideThroughTheNearestFaceAndOutsideFromTheNearestPoint) {
    CZone zone;
    CTriggerZoneEffector volume(zone);
    volume.halfExtents[0] = 1.0f;
    volume.halfExtents[1] = 0.5f;
    volume.halfExtents[2] = 2.0f;
    // With half extents 1, 0.5 and 2 the distance is that from the centre to the surface, negative
    // inside, less the radius. At the origin the y face is nearest, so -0.5 - 0.1 = -0.6. At (1.3,
    // 0.9) the nearest point is the edge (1, 0.5): the offset (0.3, 0.4) is 0.5 long, giving
    // normal (0.6, 0.8) and distance 0, which still counts as contact.
    const BoxCase cases[] = {
        {{0, 0, 0, 0.1f}, {0, 1, 0, -0.6f}},                           // centre: out through the thin side
        {{0, -0.3f, 0, 0.1f}, {0, -1, 0, -0.3f}},                      // the lower face is nearer
        {{0.9f, 0, 1.5f, 0.1f}, {1, 0, 0, -0.2f}},                     // the side face is nearer
        {{1.05f, 0, 0, 0.1f}, {1, 0, 0, -0.05f}},                      // centre out, sphere in
        {{1.3f, 0.9f, 0, 0.5f}, {0.6f, 0.8f, 0, 0}},                   // touching an edge
        {{-1.3f, -0.9f, 0, 0.5f}, {-0.6f, -0.8f, 0, 0}},               // the opposite edge
        {{1.2f, 0, 0, 0.1f}, {0, 1, 0, kEffectorNoContact}},           // apart
        {{0, 0, -2.5f, 0.4f}, {0, 1, 0, kEffectorNoContact}},          // apart along z
        {{1.001f, 0.501f, 2.001f, 0}, {0, 1, 0, kEffectorNoContact}},  // a point just past a corner
    };
    for (const BoxCase& c : cases) {
        kit::Vector4 out{};
        CTriggerZoneEffector::BoxTest(&volume, c.sphere, out);
        SCOPED_TRACE(testing::Message()
                     << c.sphere.x << ", " << c.sphere.y << ", " << c.sphere.z << " r " << c.sphere.w);
        EXPECT_NEAR(out.w, c.answer.w, 1e-5f);
        // Without contact the distance alone is checked; the normal written in the table for these
        // cases is not compared.
        if (c.answer.w == kEffectorNoContact) continue;
        EXPECT_NEAR(out.x, c.answer.x, 1e-5f);
        EXPECT_NEAR(out.y, c.answer.y, 1e-5f);
        EXPECT_NEAR(out.z, c.answer.z, 1e-5f);
    }
}

class TriggerZoneWorld : public ::testing::Test {
  protected:
    void SetUp() override {
        g_oxPhys.SetSink(&sink);
        ASSERT_EQ(g_oxPhys.Init(), 0u);
        world = kit::World::Create({});
        world->SetGravity({0, 0, 0, 0});
        zone.name = "TriggerTest";
        zone.boxMin = {9, 0, -1, 1};
        zone.boxMax = {11, 1, 1, 1};
    }
    // The sink is a member of this fixture, so it is unhooked before it dies, but only after Term,
    // so that lines logged during shutdown still reach it.
    void TearDown() override {
        world->RemoveReference();
        g_oxPhys.Term();
        g_oxPhys.SetSink(nullptr);
    }
    // A ball of radius 0.2 on a pure-dynamics controller.
    kit::Body* AddBall(oxPhysControllerPureDyn& owner, float x, float y, float z) {
        kit::Shape* ball = kit::CreateSphere(0.2f);
        kit::BodyInfo info;
        info.shape = ball;
        info.mass = 1;
        info.transform = kit::Transform::Translation(x, y, z);
        kit::Body* body = kit::Body::Create(info);
        ball->RemoveReference();
        body->SetProperty(kPhysPropertyController, 0);
        EXPECT_TRUE(owner.AttachToBody(body, {}));
        owner.AddToWorld(world);
        return body;
    }
    void Step(CTriggerZoneEffector& volume) {
        world->Step(1.0f / 60.0f);
        volume.Update(2, {}, 0);
    }
    // The creation reference is dropped last, so the body is still there while the controller lets
    // go of it.
    void RemoveBall(oxPhysControllerPureDyn& owner, kit::Body* body) {
        owner.RemoveFromWorld(world);
        owner.Deactivate();
        owner.Detach();
        body->RemoveReference();
    }

    LineSink sink;
    kit::World* world = nullptr;
    CZone zone;
};

TEST_F(TriggerZoneWorld, ABodyIsLoggedOncePerEntryWhenItReachesTheBox) {
    std::unique_ptr<CTriggerZoneEffector> volume = MakeTriggerVolume(zone, world);
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->GetCollisionLayer(), kTriggerZoneLayer);
    EXPECT_TRUE(volume->IsInWorld(world));
    Mat44 at;
    volume->GetTransform(at);
    EXPECT_FLOAT_EQ(at.r[3].x, 10.0f);
    EXPECT_FLOAT_EQ(at.r[3].y, 0.5f);
    oxPhysControllerPureDyn owner;
    // Beside the box, near enough for the bounds' margins but not touching it.
    kit::Body* body = AddBall(owner, 11.25f, 0.5f, 0);
    const std::string line = "Trigger TriggerTest: body of an unnamed object inside";
    for (int i = 0; i < 3; ++i)
        Step(*volume);
    EXPECT_EQ(sink.Count(line), 0u);
    body->SetPosition({10.5f, 0.5f, 0, 1});
    for (int i = 0; i < 5; ++i)
        Step(*volume);
    EXPECT_EQ(sink.Count(line), 1u);
    // Out and in again: a second entry.
    body->SetPosition({20, 0.5f, 0, 1});
    // This one step outside is what ends the first entry; without it the ball would go from one
    // place inside the box to another and there would be no second line.
    Step(*volume);
    body->SetPosition({10, 0.9f, 0.9f, 1});
    Step(*volume);
    Step(*volume);
    EXPECT_EQ(sink.Count(line), 2u);
    RemoveBall(owner, body);
    volume->RemoveFromWorld(world);
    volume->Deactivate();
}

TEST_F(TriggerZoneWorld, AnEmptyOrUnboundedBoxMakesNoVolume) {
    const size_t bodies = world->GetBodies().size();
    zone.boxMax = {8, 1, 1, 1};
    EXPECT_EQ(MakeTriggerVolume(zone, world), nullptr);
    zone.boxMax = {11, std::numeric_limits<float>::infinity(), 1, 1};
    EXPECT_EQ(MakeTriggerVolume(zone, world), nullptr);
    // A NaN makes every ordered comparison with it false, so a check of the form min > max alone
    // would let this box through.
    zone.boxMin = {std::numeric_limits<float>::quiet_NaN(), 0, -1, 1};
    zone.boxMax = {11, 1, 1, 1};
    EXPECT_EQ(MakeTriggerVolume(zone, world), nullptr);
    EXPECT_EQ(sink.Count("Trigger TriggerTest: its box is empty or not finite"), 3u);
    EXPECT_EQ(world->GetBodies().size(), bodies);
}

}  // namespace
