// The rain entity: its keys, the quadtree it builds at Enable, and each frame's choice of the pooled
// instances in range and in view, with their lean, the block's clipping distances, lights and colour.
#include "game/effects/rain/rain_entity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/effects/rain/rain_world.h"
#include "game/objects/messages/entity_messages.h"
#include "tests/game/objects/objects_fixture.h"

namespace zorva::test {
namespace {

constexpr float kHalfPi = 1.5707964f;

struct Drop : CEntity {
    explicit Drop(Vec4 at) {
        classDesc = &CEntity::s_ClassDesc;
        worldMatrix.r[3] = at;
    }
    int32_t OnMsgEPAD(CEntity*, CMsgEPAD&) override { return 1; }
    int32_t OnMsgEPRM(CEntity*, CMsgEPRM&) override { return 1; }
};

class Entities : public CBehaviorWorld {
  public:
    CEntity* FindEntity(CResourceBank*, uint64_t id) override {
        auto found = entities.find(id);
        return found == entities.end() ? nullptr : found->second;
    }
    CBehavior* FindSystemBehavior(CEntity*, uint32_t) override { return nullptr; }
    void ActivateCamera(CEntity*, float) override {}
    void DeactivateCamera(CEntity*, float) override {}
    bool IsCameraActive(CEntity*) override { return false; }
    std::map<uint64_t, CEntity*> entities;
};

// A camera at the origin looking down -z... as rows side (x), up (y), front (z), position; the view holds
// what `inView` lets through.
class FakeRainWorld : public CRainWorld {
  public:
    CRainSettings Settings() const override { return settings; }
    bool CameraView(Mat44& out, Vec4& outMotion) const override {
        out = view;
        outMotion = motion;
        return hasCamera;
    }
    bool IsBoxInView(const Aabb& box) const override { return inView(box); }
    bool AreaBox(const CResourceBank*, Aabb& out) const override {
        out = area;
        return hasArea;
    }
    const oxGfxLight* RenderLight(const CEntity& entity) const override {
        return lights.count(&entity) ? reinterpret_cast<const oxGfxLight*>(&entity) : nullptr;
    }
    bool IsLightEntity(const CEntity& entity) const override { return lights.count(&entity) != 0; }
    CRainDriving Driving() const override { return driving; }

    CRainSettings settings;
    Mat44 view = kMat44Identity;
    Vec4 motion = {0, 0, 0, 0};
    bool hasCamera = true;
    std::function<bool(const Aabb&)> inView = [](const Aabb&) { return true; };
    bool hasArea = false;
    Aabb area = {};
    std::set<const CEntity*> lights;
    CRainDriving driving;
};

std::string RainItem(const std::string& extra) {
    return R"({"name": "Item", "type": "RainItem", "children": [
        {"name": "Pool", "type": "UINT64", "array": true, "values": ["0x1", "0x2", "0x3", "0x4"]},
        {"name": "LightUsed", "type": "UINT64", "array": true, "values": ["0x10", "0x1", "0x77"]})" +
           extra + "]}";
}

class RainEntityTest : public ObjectModelTest {
  protected:
    RainEntityTest() {
        SetRainWorld(&world);
        SetBehaviorWorld(&entities);
        entities.entities = {{1, &near1}, {2, &near2}, {3, &far}, {4, &behind}, {0x10, &lamp}};
        world.lights = {&lamp};
        lamp.classDesc = &CEntity::s_ClassDesc;
        world.settings.farVisibility = 10.0f;
        // Only what lies ahead (z below 0) is in view.
        world.inView = [](const Aabb& box) { return box.min.z < 0.0f; };
    }
    ~RainEntityTest() override {
        rain.reset();
        SetBehaviorWorld(nullptr);
        SetRainWorld(nullptr);
    }
    CRainEntity& Make(const std::string& extra = "") {
        rain = std::make_unique<CRainEntity>();
        rain->classDesc = &CRainEntity::s_ClassDesc;
        image = XmbImageFromJson(RainItem(extra));
        rain->Load(nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
        rain->Init();
        rain->Enable();
        return *rain;
    }
    bool InUse(const CEntity& e) const {
        for (PooledListNode* node = rain->inUse.head; node; node = node->next)
            if (node->object == &e) return true;
        return false;
    }

    FakeRainWorld world;
    Entities entities;
    Drop near1{{1, 0, -3, 1}}, near2{{-2, 0, -5, 1}}, far{{0, 0, -30, 1}}, behind{{0, 0, 4, 1}};
    Drop lamp{{0, 3, 0, 1}};
    std::vector<uint8_t> image;
    std::unique_ptr<CRainEntity> rain;
};

TEST_F(RainEntityTest, KeysAndTheirDefaults) {
    CRainEntity& r = Make();
    EXPECT_FLOAT_EQ(r.angleWalking, 90.0f);
    EXPECT_FLOAT_EQ(r.angleDriving, 90.0f);
    EXPECT_FLOAT_EQ(r.angleCockpit, 90.0f);
    EXPECT_FLOAT_EQ(r.fadeDepth, 20.0f);
    EXPECT_EQ(r.diffuseStart.w, 1.0f);
    EXPECT_EQ(r.diffuseEnd.x, 0.0f);

    CRainEntity& s = Make(R"(,
        {"name": "angle_walking", "type": "FLOAT", "value": 30.0},
        {"name": "angle_cockpit", "type": "FLOAT", "value": 10.0},
        {"name": "dist_to_fade", "type": "FLOAT", "value": 5.0},
        {"name": "diffuse_start", "type": "FLOAT", "array": true, "values": [0.1, 0.2, 0.3, 0.4]},
        {"name": "diffuse_end", "type": "FLOAT", "array": true, "values": [0.5, 0.6, 0.7, 0.8]})");
    EXPECT_FLOAT_EQ(s.angleWalking, 30.0f);
    EXPECT_FLOAT_EQ(s.angleDriving, 90.0f);
    EXPECT_FLOAT_EQ(s.angleCockpit, 10.0f);
    EXPECT_FLOAT_EQ(s.fadeDepth, 5.0f);
    EXPECT_FLOAT_EQ(s.diffuseStart.y, 0.2f);
    EXPECT_FLOAT_EQ(s.diffuseEnd.w, 0.8f);
}

// A key that is not finite (a NaN in the record) keeps its default and is named in a line: the drops
// would otherwise be tilted or shaded with NaN.
TEST_F(RainEntityTest, KeysThatAreNotFiniteKeepTheirDefaultsAndAreNamed) {
    const struct {
        const char* key;
        bool colour;
        const char* line;
    } cases[] = {
        {"angle_walking", false, "Rain DemoRain: \"angle_walking\" is not a finite value; 90 is used"},
        {"angle_cockpit", false, "Rain DemoRain: \"angle_cockpit\" is not a finite value; 90 is used"},
        {"dist_to_fade", false, "Rain DemoRain: \"dist_to_fade\" is not a finite value; 20 is used"},
        {"diffuse_start", true,
         "Rain DemoRain: \"diffuse_start\" holds a value that is not finite; black is used"},
        {"diffuse_end", true,
         "Rain DemoRain: \"diffuse_end\" holds a value that is not finite; black is used"},
    };
    for (const auto& c : cases) {
        // 1234.5 marks the value the test turns into a NaN in the image.
        const std::string value =
            c.colour ? R"(, "array": true, "values": [0.5, 1234.5, 0.5, 1])" : R"(, "value": 1234.5)";
        std::vector<uint8_t> bytes = XmbImageFromJson(RainItem(
            std::string(R"(, {"name": "__Name", "type": "STRING", "value": "DemoRain"}, {"name": ")") +
            c.key + R"(", "type": "FLOAT")" + value + "}"));
        const float marker = 1234.5f, nan = std::nanf("");
        for (size_t i = 0; i + 4 <= bytes.size(); ++i)
            if (std::memcmp(&bytes[i], &marker, 4) == 0) std::memcpy(&bytes[i], &nan, 4);
        sink.texts.clear();
        CRainEntity rain;
        rain.classDesc = &CRainEntity::s_ClassDesc;
        rain.Load(nullptr, oxXMBNode::InitFromBuffer(bytes.data(), bytes.size()));
        bool named = false;
        for (const std::string& text : sink.texts)
            named = named || text.find(c.line) != std::string::npos;
        EXPECT_TRUE(named) << c.key << (sink.texts.empty() ? "" : ": " + sink.texts[0]);
        for (float v : {rain.angleWalking, rain.angleDriving, rain.angleCockpit, rain.fadeDepth,
                        rain.diffuseStart.x, rain.diffuseStart.y, rain.diffuseEnd.y, rain.diffuseEnd.w})
            EXPECT_TRUE(std::isfinite(v)) << c.key;
        EXPECT_FLOAT_EQ(rain.fadeDepth, 20.0f) << c.key;
        if (c.colour) {
            EXPECT_EQ((std::string(c.key) == "diffuse_start" ? rain.diffuseStart : rain.diffuseEnd).y, 0.0f)
                << c.key;
        }
    }
}

TEST_F(RainEntityTest, EnableSortsThePoolAndKeepsOnlyTheLightEntities) {
    CRainEntity& r = Make();
    EXPECT_TRUE(r.HasTree());
    EXPECT_EQ(r.RecordCount(), 4u);
    // 0x10 is the lamp; 0x1 is a drop, 0x77 nothing: both dropped and said so.
    EXPECT_EQ(r.LightCount(), 1u);
    int dropped = 0;
    for (const std::string& text : sink.texts)
        dropped += text.find("is no light entity") != std::string::npos;
    EXPECT_EQ(dropped, 2);
    EXPECT_EQ(r.available.count, 4u);
    EXPECT_EQ(r.inUse.count, 0u);

    // Enabled again, it keeps one entry per instance and light, and its pool lists each instance once;
    // loaded twice, one entry per id.
    r.UpdateRain();
    EXPECT_EQ(r.inUse.count, 2u);
    r.Enable();
    EXPECT_EQ(r.LightCount(), 1u);
    EXPECT_EQ(r.RecordCount(), 4u);
    EXPECT_EQ(r.available.count, 4u);
    EXPECT_EQ(r.inUse.count, 0u);
    CRainEntity twice;
    twice.classDesc = &CRainEntity::s_ClassDesc;
    twice.Load(nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
    twice.Load(nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
    twice.Init();
    twice.Enable();
    EXPECT_EQ(twice.LightCount(), 1u);
}

TEST_F(RainEntityTest, NoLimitOrNoPoolBuildsNoTreeAndFindsNothing) {
    world.settings.maxNodeAllocation = 0;
    CRainEntity& r = Make();
    EXPECT_FALSE(r.HasTree());
    r.UpdateRain();
    EXPECT_TRUE(r.Found().empty());
    EXPECT_EQ(r.inUse.count, 0u);
    world.settings.maxNodeAllocation = 10000;
    world.settings.maxNodeObjectAllocation = 0;
    EXPECT_FALSE(Make().HasTree());
}

TEST_F(RainEntityTest, TakesTheInstancesInRangeAndInView) {
    CRainEntity& r = Make();
    r.UpdateRain();
    // far lies beyond the 10 m range, behind out of view.
    EXPECT_TRUE(InUse(near1));
    EXPECT_TRUE(InUse(near2));
    EXPECT_FALSE(InUse(far));
    EXPECT_FALSE(InUse(behind));
    EXPECT_EQ(r.inUse.count, 2u);
    EXPECT_EQ(r.available.count, 2u);
    // Each found once, though a point on a cell border lies in several cells.
    std::set<CRainInstanceRecord*> unique(r.Found().begin(), r.Found().end());
    EXPECT_EQ(unique.size(), r.Found().size());

    // The block: the configured clipping distances and the lamp's render light, committed at the hand-over.
    CRainParamBlock& block = const_cast<CRainParamBlock&>(r.Block());
    block.Publish();
    EXPECT_FLOAT_EQ(block.CommittedNear(), 0.5f);
    EXPECT_FLOAT_EQ(block.CommittedFar(), 1.0f);
    ASSERT_EQ(block.CommittedLights().size(), 1u);
    EXPECT_EQ(block.CommittedLights()[0], reinterpret_cast<const oxGfxLight*>(&lamp));

    // The view turns away from near2: it goes back to the pool, near1 stays in use.
    world.inView = [](const Aabb& box) { return box.min.z < 0.0f && box.max.x > 0.0f; };
    r.UpdateRain();
    EXPECT_TRUE(InUse(near1));
    EXPECT_FALSE(InUse(near2));
    EXPECT_EQ(r.inUse.count, 1u);
}

TEST_F(RainEntityTest, TheDropsLeanWithTheCameraSpeed) {
    CRainEntity& r = Make();
    struct Case {
        Vec4 motion;
        float tilt;
    } cases[] = {
        {{0, 0, 10, 0}, 0.7853982f},                          // half the full-tilt speed on foot
        {{0, 0, 20, 0}, kHalfPi},                             // the full tilt, within the 90 degrees
        {{0, 0, -10, 0}, -0.7853982f}, {{5, 0, 0, 0}, 0.0f},  // across the view: no speed along its front
        {{0, 0, 10, 1}, 0.0f},                                // a motion not known this frame
        {{0, 0, 10, 0.001f}, 0.0f},                           // nor one whose fourth component reaches 0.001
    };
    for (const Case& c : cases) {
        world.motion = c.motion;
        r.UpdateRain();
        EXPECT_NEAR(r.TiltAngle(), c.tilt, 1e-6f) << c.motion.z << " " << c.motion.w;
        // About the camera's side axis (x), at the instance's own place.
        const Mat44 expected = Mat44FromAxisAngle({1, 0, 0, 0}, c.tilt);
        for (int row = 0; row < 3; ++row) {
            EXPECT_NEAR(near1.worldMatrix.r[row].y, expected.r[row].y, 1e-6f);
            EXPECT_NEAR(near1.worldMatrix.r[row].z, expected.r[row].z, 1e-6f);
        }
        EXPECT_FLOAT_EQ(near1.worldMatrix.r[3].x, 1.0f);
        EXPECT_FLOAT_EQ(near1.worldMatrix.r[3].z, -3.0f);
    }
    // Back in the pool, an instance has its own matrix again.
    world.hasCamera = false;
    r.UpdateRain();
    EXPECT_EQ(r.inUse.count, 0u);
    EXPECT_FLOAT_EQ(near1.worldMatrix.r[1].y, 1.0f);
    EXPECT_FLOAT_EQ(near1.worldMatrix.r[2].z, 1.0f);
}

TEST_F(RainEntityTest, TheLeanIsLimitedByTheModesAngle) {
    CRainEntity& r = Make(R"(,
        {"name": "angle_walking", "type": "FLOAT", "value": 30.0},
        {"name": "angle_driving", "type": "FLOAT", "value": 60.0},
        {"name": "angle_cockpit", "type": "FLOAT", "value": 10.0})");
    world.motion = {0, 0, 20, 0};
    r.UpdateRain();
    EXPECT_NEAR(r.TiltAngle(), 30.0f * 0.0174533f, 1e-6f);
    // Driving: full tilt at 40, the camera's speed of 20 leans half way, within 60 degrees.
    world.driving.driving = true;
    r.UpdateRain();
    EXPECT_NEAR(r.TiltAngle(), 0.7853982f, 1e-6f);
    // In the cockpit the vehicle's speed along its own front (x here), about its side axis, within 10.
    world.driving.cockpit = true;
    world.driving.vehicle = Mat44FromAxisAngle({0, 1, 0, 0}, kHalfPi);
    world.driving.velocity = Vec4Scale(world.driving.vehicle.r[2], 4.0f);
    r.UpdateRain();
    // 4 of the 40 that lean fully: (4 + 40) pi / 80 - pi / 2.
    EXPECT_NEAR(r.TiltAngle(), 0.15707964f, 1e-6f);
    // About the vehicle's side axis: its x axis is the world's -z.
    EXPECT_NEAR(std::abs(near1.worldMatrix.r[1].x), std::sin(0.15707964f), 1e-5f);
    EXPECT_NEAR(near1.worldMatrix.r[1].z, 0.0f, 1e-5f);
    world.driving.velocity = Vec4Scale(world.driving.vehicle.r[2], 40.0f);
    r.UpdateRain();
    EXPECT_NEAR(r.TiltAngle(), 10.0f * 0.0174533f, 1e-6f);
}

TEST_F(RainEntityTest, TheCockpitBoneSetsTheClippingDistances) {
    CRainEntity& r = Make();
    world.driving.driving = true;
    world.driving.cockpit = true;
    world.driving.hasCockpitBone = true;
    world.driving.cockpitBone = {0, 3, 4, 1};
    world.view.r[3] = {0, 0, 0, 1};
    r.UpdateRain();
    CRainParamBlock& block = const_cast<CRainParamBlock&>(r.Block());
    block.Publish();
    EXPECT_FLOAT_EQ(block.CommittedNear(), 5.0f);
    EXPECT_FLOAT_EQ(block.CommittedFar(), 5.5f);
    // Not in the cockpit: the configured distances.
    world.driving.cockpit = false;
    r.UpdateRain();
    block.Publish();
    EXPECT_FLOAT_EQ(block.CommittedNear(), 0.5f);
    EXPECT_FLOAT_EQ(block.CommittedFar(), 1.0f);
}

TEST_F(RainEntityTest, TheColourFadesInWithTheDepthInTheArea) {
    struct Case {
        const char* what;
        bool hasArea;
        Aabb area;
        float fadeDepth;
        float red;
    } cases[] = {
        {"no area: as deep as the fade", false, {}, 20.0f, 0.5f},
        {"outside the area: the start colour", true, {{10, 0, 10, 1}, {20, 5, 20, 1}}, 20.0f, 0.1f},
        {"2 m from the nearer face of 20", true, {{-5, -5, -2, 1}, {5, 5, 30, 1}}, 20.0f, 0.1f + 0.4f * 0.1f},
        {"a fade depth of 0: the end colour", true, {{10, 0, 10, 1}, {20, 5, 20, 1}}, 0.0f, 0.5f},
    };
    for (const Case& c : cases) {
        world.hasArea = c.hasArea;
        world.area = c.area;
        CRainEntity& r = Make(R"(,
            {"name": "diffuse_start", "type": "FLOAT", "array": true, "values": [0.1, 0.0, 0.0, 1.0]},
            {"name": "diffuse_end", "type": "FLOAT", "array": true, "values": [0.5, 0.0, 0.0, 1.0]},
            {"name": "dist_to_fade", "type": "FLOAT", "value": )" +
                              std::to_string(c.fadeDepth) + "}");
        r.UpdateRain();
        EXPECT_NEAR(r.colour.x, c.red, 1e-6f) << c.what;
        CRainParamBlock& block = const_cast<CRainParamBlock&>(r.Block());
        block.Publish();
        EXPECT_NEAR(block.CommittedColour().x, c.red, 1e-6f) << c.what;
    }
}

TEST_F(RainEntityTest, WithRenderingOffEverythingStaysInThePoolAndTheBlockKeepsItsValues) {
    CRainEntity& r = Make();
    r.UpdateRain();
    EXPECT_EQ(r.inUse.count, 2u);
    world.settings.enableRendering = false;
    world.settings.clippingDistanceMin = 3.0f;
    world.motion = {0, 0, 10, 0};
    r.UpdateRain();
    EXPECT_EQ(r.inUse.count, 0u);
    EXPECT_EQ(r.available.count, 4u);
    EXPECT_FLOAT_EQ(r.TiltAngle(), 0.0f);
    CRainParamBlock& block = const_cast<CRainParamBlock&>(r.Block());
    block.Publish();
    EXPECT_FLOAT_EQ(block.CommittedNear(), 0.5f);
}

TEST_F(RainEntityTest, ResetAndTermGiveEveryInstanceBack) {
    CRainEntity& r = Make();
    world.motion = {0, 0, 10, 0};
    r.UpdateRain();
    EXPECT_EQ(r.inUse.count, 2u);
    r.Reset();
    EXPECT_EQ(r.inUse.count, 0u);
    EXPECT_EQ(r.available.count, 4u);
    EXPECT_FLOAT_EQ(near1.worldMatrix.r[1].y, 1.0f);
    r.UpdateRain();
    EXPECT_EQ(r.inUse.count, 2u);
    r.Term();
    EXPECT_EQ(r.inUse.count, 0u);
    EXPECT_FALSE(r.HasTree());
    EXPECT_EQ(r.RecordCount(), 0u);
    EXPECT_TRUE(r.Found().empty());
    EXPECT_FLOAT_EQ(near2.worldMatrix.r[2].z, 1.0f);
}

}  // namespace
}  // namespace zorva::test
