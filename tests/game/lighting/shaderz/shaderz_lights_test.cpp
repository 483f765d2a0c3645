// The swarm's lights: the frame's influence list (listed lights, burning lights, the hero's lamp), and the
// element's measurement of it at every cell: the light markers the creatures flee, the threshold, the
// occlusion ray, regeneration held while a light burns, and the repulse ambience a sudden burn launches.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/platform/math/gameplay_math.h"
#include "game/lighting/shaderz/shaderz_system.h"
#include "game/lighting/shaderz_element.h"
#include "game/objects/registry/object_managers.h"
#include "tests/game/lighting/lights/light_fixture.h"

namespace {

// The hero, his lamp and the rays as the swarm asks for them; a ray aimed at the blocked point hits.
class LitSwarmWorld final : public CShaderZWorld {
  public:
    // One ray query as it was asked, kept in call order so that a test can check which cell it was
    // for and how it was aimed.
    struct Ray {
        Vec4 from, direction;
        float length;
    };
    CEntity* Hero() override { return hero; }
    bool IsDead(CEntity& actor) override { return &actor == dead; }
    CEntity* HeroLamp() override { return lamp; }
    // Every query is recorded before it is answered, so the tests can count rays whether or not
    // anything blocks them. The length is kept but takes no part in the answer: the ray at the
    // centre cell is 1.5 long while the blocked point lies 2 away, and it must still count as a
    // hit.
    bool RayHits(const Vec4& from, const Vec4& direction, float length) override {
        rays.push_back({from, direction, length});
        if (!blocked) return false;
        const Vec4 to = Vec4Sub(*blocked, from);
        const float span = SqrtF(Vec4DotXYZ(to, to));
        // The direction is taken as a unit vector, so the quotient is the cosine of the angle
        // between the ray and the blocked point. From a light at (1, 2, 1), a ray to the cell next
        // to the centre gives 2 / sqrt(5) = 0.894 and misses. The span test keeps a ray that
        // starts on the point itself from dividing by zero.
        return span > 0.0f && Vec4DotXYZ(to, direction) / span > 0.9999f;
    }
    // One entry per call, whichever ambience it is for, so the size of the list is the number of
    // launches.
    void SetAmbienceVolume(void*, float factor) override { volumes.push_back(factor); }

    CEntity* hero = nullptr;
    CEntity* dead = nullptr;
    CEntity* lamp = nullptr;
    // Not owned: it points at a position held elsewhere, which must stay in place while rays are
    // asked for. Null lets every ray through.
    const Vec4* blocked = nullptr;
    std::vector<Ray> rays;
    std::vector<float> volumes;
};

// A 3 x 3 patch of points 1 apart on the ground from the origin, owned by a swarm, with lights read into
// update list 3.
class ShaderZLightsTest : public zorva::test::LightFixture {
  protected:
    ShaderZLightsTest() {
        SetShaderZWorld(&swarmWorld);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                // Four floats a point, in rows along x, so cell r * 3 + c stands at (c, 0, r) and
                // cells[4] is the centre at (1, 0, 1).
                points.insert(points.end(), {float(c), 0.0f, float(r), 1.0f});
                normals.insert(normals.end(), {0.0f, 1.0f, 0.0f, 0.0f});
            }
        cells.resize(9);
        element.name = "Lit";
        // The element is handed raw pointers into the fixture's vectors, so these must be filled
        // before this step and must not grow afterwards.
        element.points = reinterpret_cast<const uint8_t*>(points.data());
        element.pointCount = 9;
        element.normals = reinterpret_cast<const uint8_t*>(normals.data());
        element.normalCount = 9;
        element.cells = cells.data();
        element.cellCount = 9;
        swarm = std::make_unique<CShaderZSystem>();
        swarm->name = "Lit";
        swarm->config.maxIntensity = 1.0f;
        element.system = swarm.get();
        EXPECT_TRUE(element.Init());
        item = {1, &element};
        // The swarm's element list is the fixture's single item, not a copy made here, so the item
        // has to live as long as the swarm uses it.
        swarm->elementIds = IdArray{1, 1, &item};
        swarm->box = element.worldBox;
        swarm->flock.Init(swarm.get());
    }
    ~ShaderZLightsTest() override {
        // The flock is emptied down to its last boid before the swarm goes, and the world is
        // unregistered last, since it is a member of this fixture and is about to be destroyed.
        swarm->flock.RemoveAll();
        while (swarm->flock.tail)
            swarm->flock.Remove(swarm->flock.tail);
        swarm.reset();
        SetShaderZWorld(nullptr);
    }
    // A light in update list 3 that is on and lights every point of the patch with the intensity (the
    // drop-off far beyond the patch); `shadows` makes it cast shadows.
    CLightEntity& Light(float intensity, Vec4 at = {1, 2, 1, 1}, bool shadows = false, bool join = true) {
        CLightEntity& light = Make("", join);
        light.type = CLightEntity::kPoint;
        light.on = 1;
        light.lightProps = shadows ? uint32_t(CLightEntity::kPropCastsShadows) : 0u;
        light.shaderZ.intensity = intensity;
        // The farthest corner is sqrt(6), about 2.45, from the default position, so distance takes
        // nothing away and the tests can expect the plain intensity at every cell.
        light.shaderZ.distanceDropOff = 100.0f;
        light.shaderZ.distanceCutOff = 200.0f;
        light.worldMatrix.r[3] = at;
        return light;
    }
    // One influence node of the light.
    static CShaderZLightInfluence Node(CEntity* light, float factor = 1.0f, int32_t exponent = 1) {
        // The node is left unlinked, so on its own it is a complete list of one. The default
        // factor and exponent leave the intensity as it is.
        CShaderZLightInfluence node;
        node.light = light;
        node.factor = factor;
        node.exponent = exponent;
        return node;
    }
    int MarkedCells() const {
        int n = 0;
        for (const CShaderZCell& cell : cells)
            n += cell.lightMarker != nullptr;
        return n;
    }

    LitSwarmWorld swarmWorld;
    std::vector<float> points, normals;
    std::vector<CShaderZCell> cells;
    CShaderZElement element;
    IdItem item;
    std::unique_ptr<CShaderZSystem> swarm;
};

// The exponent counts squarings and is not a power. With intensity 0.25 and factor 2 the scaled
// value is 0.5; exponent 3 squares it twice, 0.5 to 0.25 to 0.0625, where a cube would give 0.125.
// Exponents 1 and 0 both leave the scaled value alone.
TEST_F(ShaderZLightsTest, TheScaledIntensityIsSquaredExponentMinusOneTimes) {
    CLightEntity& light = Light(0.25f);
    struct Case {
        float factor;
        int32_t exponent;
        float counted;
    } cases[] = {{2.0f, 3, 0.0625f}, {2.0f, 1, 0.5f}, {2.0f, 2, 0.25f}, {1.0f, 0, 0.25f}, {3.0f, 2, 0.5625f}};
    for (const Case& c : cases) {
        CShaderZLightInfluence node = Node(&light, c.factor, c.exponent);
        swarm->config.maxIntensity = 10.0f;
        element.MeasureLights(&node);
        for (const CShaderZCell& cell : cells) {
            ASSERT_NE(cell.lightMarker, nullptr) << c.factor << " ^ " << c.exponent;
            EXPECT_FLOAT_EQ(cell.lightMarker->power, c.counted) << c.factor << " ^ " << c.exponent;
            EXPECT_FLOAT_EQ(cell.previousLightTotal, c.counted);
        }
        // The first step outlives the markers' lifetime and the second takes them out of the
        // flock, so one case's repellers do not pile up into the next.
        swarm->flock.Update(0.1f);
        swarm->flock.Update(0.1f);
    }
}

TEST_F(ShaderZLightsTest, ACountedLightMarksEachCellWithAShortLivedRepeller) {
    CLightEntity& light = Light(0.5f);
    CShaderZLightInfluence node = Node(&light);
    element.MeasureLights(&node);
    EXPECT_EQ(swarm->flock.repellerCount, 9);
    for (const CShaderZCell& cell : cells) {
        const CShaderZBoid* marker = cell.lightMarker;
        ASSERT_NE(marker, nullptr);
        EXPECT_EQ(marker->kind, kBoidRepeller);
        EXPECT_FLOAT_EQ(marker->lifetime, 0.001f);
        EXPECT_FLOAT_EQ(marker->power, 0.5f);
        EXPECT_EQ(marker->position.x, cell.position.x);
        EXPECT_EQ(marker->position.z, cell.position.z);
        EXPECT_EQ(marker->area, &element.area);
    }
    // Dead after one step, gone at the next update: the cells forget their markers.
    swarm->flock.Update(0.1f);
    swarm->flock.Update(0.1f);
    EXPECT_EQ(swarm->flock.repellerCount, 0);
    EXPECT_EQ(MarkedCells(), 0);
}

// The comparison is strict: an intensity of exactly 0.001 marks nothing. No flock update runs
// between the cases, so the last one, expecting 0 right after a case that marked 9, also needs
// each measurement to start its cells unmarked.
TEST_F(ShaderZLightsTest, OnlyLightsAboveTheThresholdCount) {
    struct Case {
        float intensity;
        int marked;
        bool regenerationAllowed;
    } cases[] = {{0.001f, 0, true}, {0.0011f, 9, false}, {0.0f, 0, true}};
    for (const Case& c : cases) {
        CLightEntity& light = Light(c.intensity);
        CShaderZLightInfluence node = Node(&light);
        swarm->regenerationAllowed = true;
        element.MeasureLights(&node);
        EXPECT_EQ(MarkedCells(), c.marked) << c.intensity;
        EXPECT_EQ(swarm->regenerationAllowed, c.regenerationAllowed) << c.intensity;
    }
}

TEST_F(ShaderZLightsTest, SecondLightAddsToTheMarkerWithinTheMaximumIntensity) {
    CLightEntity& a = Light(0.75f);
    CLightEntity& b = Light(0.75f, {0, 3, 0, 1});
    CShaderZLightInfluence nodes[2] = {Node(&a), Node(&b)};
    nodes[0].next = &nodes[1];
    for (float maximum : {1.0f, 2.0f}) {
        swarm->config.maxIntensity = maximum;
        element.MeasureLights(nodes);
        EXPECT_EQ(MarkedCells(), 9);
        // The two lights share one marker per cell: 0.75 + 0.75 = 1.5, cut to 1 by the first
        // maximum and left whole by the second.
        EXPECT_FLOAT_EQ(cells[4].lightMarker->power, maximum < 1.5f ? maximum : 1.5f) << maximum;
        EXPECT_FLOAT_EQ(cells[4].previousLightTotal, 1.5f) << "the total is not clamped";
        swarm->flock.Update(0.1f);
        swarm->flock.Update(0.1f);
    }
    EXPECT_EQ(swarm->flock.repellerCount, 0);
}

TEST_F(ShaderZLightsTest, LightsOffOutOfTheirListOrMissingAreLeftOut) {
    CLightEntity& off = Light(0.5f);
    off.on = 0;
    CLightEntity& unlisted = Light(0.5f, {1, 2, 1, 1}, false, false);
    CEntity plain;
    // All four stand in one list, so each must be passed over without ending the walk: one
    // switched off, one outside the update list, one null and one entity that is not a light.
    CShaderZLightInfluence nodes[4] = {Node(&off), Node(&unlisted), Node(nullptr), Node(&plain)};
    for (int i = 0; i < 3; ++i)
        nodes[i].next = &nodes[i + 1];
    element.MeasureLights(nodes);
    EXPECT_EQ(MarkedCells(), 0);
    EXPECT_TRUE(swarm->regenerationAllowed);
}

TEST_F(ShaderZLightsTest, ALitCellHoldsRegenerationUnlessLightsKeepItGrowing) {
    CLightEntity& light = Light(0.5f);
    CShaderZLightInfluence node = Node(&light);
    for (uint32_t flags : {0u, CShaderZSystem::kLightsKeepRegrowing}) {
        swarm->flags = flags;
        // Set again for each pass, because the pass without the flag leaves it false.
        swarm->regenerationAllowed = true;
        element.MeasureLights(&node);
        EXPECT_EQ(swarm->regenerationAllowed, flags != 0) << flags;
    }
}

TEST_F(ShaderZLightsTest, AnOccludedShadowCasterSkipsTheCellItsRayHits) {
    CLightEntity& light = Light(0.5f, {1, 2, 1, 1}, true);
    CShaderZLightInfluence node = Node(&light);
    swarmWorld.blocked = &cells[4].position;  // the centre, right under the light
    // Without the element's occlusion bit no ray is cast.
    element.MeasureLights(&node);
    EXPECT_TRUE(swarmWorld.rays.empty());
    EXPECT_EQ(MarkedCells(), 9);
    // A ray needs both this bit on the element and the shadow property on the light; the steps
    // before and after this one each take one of the two away.
    element.flags = CShaderZElement::kOccludedLights;
    element.MeasureLights(&node);
    ASSERT_EQ(swarmWorld.rays.size(), 9u);
    EXPECT_EQ(cells[4].lightMarker, nullptr);
    // The first measurement left 0.5 here, so a cell whose only light is occluded must have its
    // total written back to 0, not merely skipped.
    EXPECT_FLOAT_EQ(cells[4].previousLightTotal, 0.0f);
    EXPECT_EQ(MarkedCells(), 8);
    // The centre's ray: from the light straight down, half a unit short of the cell.
    const LitSwarmWorld::Ray& ray = swarmWorld.rays[4];
    EXPECT_FLOAT_EQ(ray.from.y, 2.0f);
    EXPECT_FLOAT_EQ(ray.direction.y, -1.0f);
    EXPECT_FLOAT_EQ(ray.direction.w, 0.0f);
    EXPECT_FLOAT_EQ(ray.length, 1.5f);
    // A corner's: d = sqrt(1 + 4 + 1).
    EXPECT_FLOAT_EQ(swarmWorld.rays[0].length, std::sqrt(6.0f) - 0.5f);
    EXPECT_FLOAT_EQ(swarmWorld.rays[0].direction.x, -1.0f / std::sqrt(6.0f));
    // A light that casts no shadow is never tested.
    swarmWorld.rays.clear();
    light.lightProps = 0;
    element.MeasureLights(&node);
    EXPECT_TRUE(swarmWorld.rays.empty());
    // The centre is still the blocked point, yet it is marked again because no ray was asked for.
    EXPECT_EQ(MarkedCells(), 9);
}

// A cell launches the ambience when its light total rises above the previous measurement's by more
// than the delta. The cases run in order, each the baseline of the next: 0 to 0.5 launches once
// per cell, 0.5 to 0.5 and 0.5 to 0.55 rise too little, 0.55 to 0.7 rises by 0.15 and launches,
// and a fall to 0 does not.
TEST_F(ShaderZLightsTest, ASuddenBurnLaunchesTheRepulseAmbience) {
    CLightEntity& light = Light(0.5f);
    CShaderZLightInfluence node = Node(&light);
    // Only its address matters: it stands as a non-null ambience handle.
    int ambience = 0;
    swarm->repulse.deltaToLaunch = 0.1f;
    // Without an ambience nothing is launched.
    swarm->repulseTimer = 5.0f;
    element.MeasureLights(&node);
    EXPECT_TRUE(swarmWorld.volumes.empty());
    EXPECT_FLOAT_EQ(swarm->repulseTimer, 5.0f);
    swarm->repulse.ambience = &ambience;
    // The measurement without an ambience already stored 0.5 in the cells, which would leave the
    // first case no rise to react to.
    for (CShaderZCell& cell : cells)
        cell.previousLightTotal = 0.0f;
    struct Case {
        float intensity;
        size_t launches;
    } cases[] = {{0.5f, 9}, {0.5f, 0}, {0.55f, 0}, {0.7f, 9}, {0.0f, 0}};
    for (const Case& c : cases) {
        light.shaderZ.intensity = c.intensity;
        swarmWorld.volumes.clear();
        // A value other than 0, so that a timer restarted by a launch can be told from one left
        // alone.
        swarm->repulseTimer = 5.0f;
        element.MeasureLights(&node);
        EXPECT_EQ(swarmWorld.volumes.size(), c.launches) << c.intensity;
        for (float volume : swarmWorld.volumes)
            EXPECT_EQ(volume, 1.0f);
        EXPECT_FLOAT_EQ(swarm->repulseTimer, c.launches ? 0.0f : 5.0f) << c.intensity;
    }
}

TEST_F(ShaderZLightsTest, InfluencesAreTheEntriesThenTheBurningLightsThenTheLamp) {
    CLightEntity& first = Light(0.5f);
    CLightEntity& second = Light(0.5f);
    CLightEntity& lamp = Light(0.5f);
    // The light manager's lights in its list 3: a burning one, one that is not, one burning but off.
    auto managed = [&](uint32_t props, uint8_t on) -> CLightEntity& {
        // Made outside the update list on purpose: it has to join list 3 under the light manager,
        // and so be found there and not through the swarm's own entries.
        CLightEntity& light = Light(0.5f, {1, 2, 1, 1}, false, false);
        light.lightProps = props;
        light.on = on;
        light.SetManager(&g_LightManager);
        EXPECT_TRUE(light.JoinList(3));
        return light;
    };
    CLightEntity& fire = managed(0x200, 1);
    managed(0, 1);
    managed(0x200, 0);
    // Each source has its own pair of factor and exponent, so a node filled from the wrong source
    // shows up in the comparison below.
    swarm->lights = {{1, &first, 2.0f, 3}, {2, &second, 0.5f, 1}};
    swarm->fireLightFactor = 4.0f;
    swarm->fireLightExponent = 2;
    swarm->lampFactor = 6.0f;
    swarm->lampExponent = 5;
    swarmWorld.lamp = &lamp;
    // Without a hero there is no lamp.
    swarm->RebuildLightInfluences();
    // The two entries and the burning light; the lamp is set but does not count yet.
    EXPECT_EQ(swarm->InfluenceCount(), 3u);
    CEntity hero;
    swarmWorld.hero = &hero;
    swarm->RebuildLightInfluences();
    struct Expected {
        CEntity* light;
        float factor;
        int32_t exponent;
    } expected[] = {{&first, 2.0f, 3}, {&second, 0.5f, 1}, {&fire, 4.0f, 2}, {&lamp, 6.0f, 5}};
    // Four and not seven: a rebuild starts the list afresh. The check is fatal because the walk
    // below follows the nodes.
    ASSERT_EQ(swarm->InfluenceCount(), 4u);
    const CShaderZLightInfluence* node = swarm->Influences();
    for (const Expected& e : expected) {
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->light, e.light);
        EXPECT_EQ(node->factor, e.factor);
        EXPECT_EQ(node->exponent, e.exponent);
        node = node->next;
    }
    EXPECT_EQ(node, nullptr);
    // The hero dead: no light at all, and nothing burns the swarm.
    swarmWorld.dead = &hero;
    swarm->RebuildLightInfluences();
    // Unlike a missing hero, which costs only the lamp, a dead one drops the swarm's own entries
    // and the burning lights too.
    EXPECT_EQ(swarm->InfluenceCount(), 0u);
    EXPECT_EQ(swarm->Influences(), nullptr);
    // The head is null here, so an empty list has to be accepted, and it must clear nothing but
    // leave every cell unmarked.
    element.MeasureLights(swarm->Influences());
    EXPECT_EQ(MarkedCells(), 0);
}

}  // namespace
