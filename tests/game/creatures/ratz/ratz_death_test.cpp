// The Ratz's death on a Ratz body in a kit world: the start state by death kind, the carried light fading
// along its curve and put out at the end, and the dead body dropped through the others in the air and
// damped to rest on the ground.
#include "game/creatures/ratz/ratz_death.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/physics/queries/phys_query.h"
#include "game/creatures/ratz/ratz.h"
#include "game/objects/motions/curve.h"
#include "game/objects/registry/object_banks.h"
#include "tests/game/objects/objects_fixture.h"
#include "tests/support/creatures/creature_world.h"
#include "tests/support/creatures/flat_ground.h"

namespace ratz_death_test {
namespace {

using creature_test::CreatureWorld;
using C = CRatzPhysController;

std::string Floats(const char* name, const std::string& values) {
    return std::string(R"({"name": ")") + name + R"(", "type": "FLOAT", "array": true, "values": [)" +
           values + "]}";
}

class HeapBanks : public CObjectBanks {
  public:
    HeapBanks() { SetObjectBanks(this); }
    ~HeapBanks() override {
        SetObjectBanks(nullptr);
        for (void* b : blocks)
            std::free(b);
    }
    void* FindKindObject(const CResourceBank*, uint32_t, uint64_t) override { return nullptr; }
    void* ArenaAlloc(CResourceBank*, size_t bytes) override {
        return blocks.emplace_back(std::calloc(1, bytes));
    }
    std::vector<void*> blocks;
};

using creature_test::FlatGround;

// The light the dying Ratz carries: one light, or none.
float g_Light = -1.0f;
float g_Other = -1.0f;
bool g_HasLight = true;
bool CarriedLight(CEntity&, float& intensity) {
    intensity = g_HasLight ? g_Light : 0.0f;
    return g_HasLight;
}
void SetCarriedLight(CEntity&, float intensity, bool all) {
    if (!g_HasLight) return;
    g_Light = intensity;
    if (all) g_Other = intensity;
}

class RatzDeathTest : public zorva::test::ObjectModelTest {
  protected:
    RatzDeathTest() {
        RegisterRatzDeathClass();
        CRatzDeath::s_CarriedLightIntensity = &CarriedLight;
        CRatzDeath::s_SetCarriedLightIntensity = &SetCarriedLight;
        g_Light = 2.0f;
        g_Other = 2.0f;
        g_HasLight = true;
        ratz.classDesc = &CRatz::s_ClassDesc;
        ratz.name = "Doomed";
        world.AddSphere(body, 0.2f, 2.0f, 0, 0.2f, 0);
        body.ownerEntity = &ratz;
        ratz.controller = &body;
        ratz.SetBody(&body);
        ratz.bodyRadius = 0.2f;
        death.classDesc = &CRatzDeath::s_ClassDesc;
        death.owner = &ratz;
        death.ratz = &ratz;
    }
    ~RatzDeathTest() override {
        ratz.runningBehavior = nullptr;
        ratz.controller = nullptr;
        ratz.SetBody(nullptr);
        CreatureWorld::Release(body);
    }
    // A curve through (x, y) keys with flat tangents.
    void UseCurve(const std::string& keys, const std::string& flat) {
        image = zorva::test::ItemTree(Floats("PosArray_", keys) + "," + Floats("TgtInArray_", flat) + "," +
                                      Floats("TgtOutArray_", flat));
        curve.Load(nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
        death.lightCurve = &curve;
    }
    int32_t Die(int32_t kind) {
        ratz.deathKind = kind;
        int32_t state = -1;
        int32_t arguments[2] = {-1, -1};
        death.Begin(nullptr, state, arguments);
        return state;
    }
    void PlaceAt(float y) {
        Mat44 m = kMat44Identity;
        m.r[3] = {0, y, 0, 1};
        body.SetTransform(m);
        body.SetLinearVelocity({0, 0, 0, 0});
    }
    void Step(float seconds, int frames) {
        frameTime = seconds / float(frames);
        for (int i = 0; i < frames; ++i)
            death.Manage();
    }

    HeapBanks banks;
    FlatGround ground;
    CreatureWorld world;
    C body;
    CRatz ratz;
    CRatzDeath death;
    CCurve curve;
    std::vector<uint8_t> image;
};

TEST_F(RatzDeathTest, TheDeathKindChoosesTheStartState) {
    const struct {
        int32_t kind, state;
    } cases[] = {{1, 29}, {2, 33}, {3, 34}, {4, 35}, {5, 36}, {6, 31}, {7, 32}, {8, 38}, {9, 29}, {0, 29}};
    for (const auto& c : cases) {
        EXPECT_EQ(Die(c.kind), c.state) << "kind " << c.kind;
        death.End(nullptr);
    }
}

TEST_F(RatzDeathTest, TheCarriedLightFadesAlongItsCurveAndIsOutAtTheEnd) {
    UseCurve("0, 1, 1, 0", "0, 0, 0, 0");
    Die(1);
    EXPECT_FLOAT_EQ(death.lightBase, 2.0f);
    Step(0.5f, 10);
    EXPECT_NEAR(g_Light, 1.0f, 0.05f);  // half way down the base
    Step(0.7f, 14);
    EXPECT_FLOAT_EQ(g_Light, 0.0f);
    death.End(nullptr);
    EXPECT_FLOAT_EQ(g_Other, 0.0f) << "every light the Ratz carries goes out";
}

TEST_F(RatzDeathTest, ACurveBelowZeroLeavesTheLightAtZero) {
    UseCurve("0, 1, 1, -1", "0, 0, 0, 0");
    Die(1);
    Step(0.9f, 9);
    EXPECT_FLOAT_EQ(g_Light, 0.0f);
    EXPECT_FLOAT_EQ(death.LightAt(5.0f), 0.0f);
}

TEST_F(RatzDeathTest, WithoutACurveTheLightKeepsItsIntensityUntilTheEnd) {
    Die(1);
    Step(2.0f, 20);
    EXPECT_FLOAT_EQ(g_Light, 2.0f);
    death.End(nullptr);
    EXPECT_FLOAT_EQ(g_Light, 0.0f);
}

TEST_F(RatzDeathTest, WithoutALightNothingIsLitAndTheDeathRuns) {
    g_HasLight = false;
    UseCurve("0, 1, 1, 0", "0, 0, 0, 0");
    EXPECT_EQ(Die(7), 32);
    Step(0.5f, 5);
    EXPECT_FLOAT_EQ(death.lightBase, 0.0f);
    death.End(nullptr);
}

TEST_F(RatzDeathTest, InTheAirTheBodyPassesThroughOthersOnTheGroundItIsDampedToRest) {
    Die(1);
    body.SetCollisionLayer(1);
    PlaceAt(3.0f);
    body.request = C::kReqLandingSearch;
    Step(0.1f, 1);
    EXPECT_EQ(body.GetCollisionLayer(), CRatzDeath::kAirLayer);
    EXPECT_FALSE(body.HasRequest(C::kReqDampB));
    EXPECT_FALSE(body.HasRequest(C::kReqLandingSearch));
    EXPECT_TRUE(body.HasRequest(C::kReqLandingUpB));
    EXPECT_FLOAT_EQ(body.landingUpB.y, 1.0f);
    EXPECT_FLOAT_EQ(body.landingDurationB, 0.0f);

    PlaceAt(0.2f);
    Step(0.1f, 1);
    ASSERT_TRUE(ratz.IsOnGround());
    EXPECT_TRUE(body.HasRequest(C::kReqDampB));
    EXPECT_FLOAT_EQ(body.pairB.linear, 0.1f);
    EXPECT_FLOAT_EQ(body.pairB.angular, 0.1f);
}

TEST_F(RatzDeathTest, AnUpAlignmentUnderWayTurnsToTheAlternativeUp) {
    Die(1);
    body.request = C::kReqAlignUp;
    Step(0.1f, 1);
    EXPECT_FALSE(body.HasRequest(C::kReqAlignUp));
    EXPECT_TRUE(body.HasRequest(C::kReqAlignAlternative));
    EXPECT_FALSE(body.HasRequest(C::kReqLandingUpB));
    EXPECT_FLOAT_EQ(body.alignedUpAlternative.y, 1.0f);
}

// The death's AI stimulus is the Ratz's own: heard 5 m around where its body lies, at 100, for a period of
// 1 s, by sight and hearing (0x4061), from the Ratz and its side; its timer starts again.
TEST_F(RatzDeathTest, TheDeathStimulusIsTheRatzsOwnFromWhereItsBodyLies) {
    Mat44 m = kMat44Identity;
    m.r[3] = {2.0f, 0.2f, 3.0f, 1};
    body.SetTransform(m);
    death.m_StimulusTimer = 0.7f;
    death.m_Stimulus.radius = 9.0f;
    Die(7);
    const AiStimulusRecord& s = death.m_Stimulus;
    EXPECT_FLOAT_EQ(s.position.x, 2.0f);
    EXPECT_FLOAT_EQ(s.position.z, 3.0f);
    EXPECT_FLOAT_EQ(s.position.w, 1.0f);
    EXPECT_FLOAT_EQ(s.radius, 5.0f);
    EXPECT_FLOAT_EQ(s.intensity, 100.0f);
    EXPECT_FLOAT_EQ(s.duration, 1.0f);
    EXPECT_EQ(s.sightFlags, 0x4061u);
    EXPECT_EQ(s.hearingFlags, 0x4061u);
    EXPECT_EQ(s.smellFlags, 0u);
    EXPECT_EQ(s.source, &ratz);
    EXPECT_EQ(s.side, ratz.GetAlignment());
    EXPECT_FLOAT_EQ(death.m_StimulusTimer, 0.0f);
    death.End(nullptr);
}

}  // namespace
}  // namespace ratz_death_test
