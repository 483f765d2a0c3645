// Shadow slots: which shadow-casting lights get the frame's slots, in which order, and what the lights'
// render lights are told; the shadow record's keys and the candidate table's insertion rules.
#include "game/lighting/shadows/shadow_slots.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/render/core/library/shadow.h"
#include "game/lighting/lights/light_fixture.h"

namespace {

// The render camera at the origin; every shadow post kept as (light, command): 0 start, 1 stop, 2 update,
// 7 matrices.
class FakeShadowWorld final : public CShadowWorld {
  public:
    // With both matrices identity the camera sits at the origin, so the z a test gives a light is
    // also its distance from the camera. The matrices are filled even when the answer is false.
    bool RenderCamera(float, Mat44& view, Mat44& projection) override {
        view = kMat44Identity;
        projection = kMat44Identity;
        return camera;
    }
    void PostStartShadow(oxGfxLight& light) override { posts.emplace_back(&light, 0u); }
    void PostStopShadow(oxGfxLight& light) override { posts.emplace_back(&light, 1u); }
    // Each update goes into both lists: posts keeps its place among the other commands, updates
    // keeps a copy of its values for the tests to read.
    void PostShadowUpdate(oxGfxLight& light, const oxGfxShadowUpdate& update) override {
        posts.emplace_back(&light, 2u);
        updates.push_back(update);
    }
    void PostShadowMatrices(oxGfxLight& light, const Mat44&, const Mat44&) override {
        posts.emplace_back(&light, 7u);
    }
    float GsmDistance() override { return gsm; }
    float FarClipping() override { return 50.0f; }
    // One caster in the middle of whatever the light's shadow can fall from; none when casters is off.
    uint32_t QueryShadowCasters(CLightShadowSettings& settings, const ConvexVolume& region) override {
        ++queries;
        lastPlanes = region.planeCount;
        // A light whose world bound is empty or flat has no middle to put a caster in, so it
        // reports none.
        if (!casters || !BoxIsValid(settings.worldBound)) return 0;
        const Box& b = settings.worldBound;
        const Vec4 c = {(b.min.x + b.max.x) * 0.5f, (b.min.y + b.max.y) * 0.5f, (b.min.z + b.max.z) * 0.5f,
                        1};
        // A tenth of each side is used as the half-size, so the caster spans a fifth of the bound.
        // For a side from 0 to 10 the centre is 5, the half-size 1 and the caster runs from 4 to
        // 6, well inside the bound that AddWorldBox clips to.
        const Vec4 e = {(b.max.x - b.min.x) * 0.1f, (b.max.y - b.min.y) * 0.1f, (b.max.z - b.min.z) * 0.1f,
                        0};
        g_ShadowCasterList.AddWorldBox(
            {{c.x - e.x, c.y - e.y, c.z - e.z, 1}, {c.x + e.x, c.y + e.y, c.z + e.z, 1}}, settings);
        return 1;
    }
    // Gives one light's commands in the order they were posted, leaving out those of other lights.
    std::vector<uint32_t> CommandsOf(const oxGfxLight* light) const {
        std::vector<uint32_t> out;
        for (const auto& [l, c] : posts)
            if (l == light) out.push_back(c);
        return out;
    }

    bool camera = true;
    bool casters = true;
    int queries = 0;
    uint32_t lastPlanes = 0;
    // At 0 no light counts as near enough for GSM; a test raises it to turn the distance check on.
    float gsm = 0.0f;
    std::vector<std::pair<const oxGfxLight*, uint32_t>> posts;
    std::vector<oxGfxShadowUpdate> updates;
};

class ShadowSlotsTest : public zorva::test::LightFixture {
  protected:
    // The fake world is in place before the manager starts, so no post can miss it. Tests that
    // need other table sizes call Term and Init again themselves.
    ShadowSlotsTest() {
        SetShadowWorld(&shadows);
        g_ShadowManager.Init(CShadowSlotTable::Sizes());
        g_ShadowManager.Start();
    }
    ~ShadowSlotsTest() override {
        // The lights go before the manager because their destruction unregisters them from it, and
        // the fake world goes last because a render light that is destroyed posts a stop through
        // it.
        for (auto& light : lights)
            light->LeaveList(3);
        lights.clear();  // unregisters them
        g_ShadowManager.Stop();
        g_ShadowManager.Term();
        // The display option is a global that one test sets to 0; without this reset the tests
        // after it would see no updates.
        g_ShadowDisplayOption = 1;
        SetShadowWorld(nullptr);
    }
    // Builds the shadow record as JSON. The technique text replaces the whole list of technique
    // keys; when it is empty, a Bias of 0 fills the list.
    static std::string Shadow(int priority, const std::string& technique = "") {
        return R"({"name": "ShadowProperties", "type": "ShadowProperties", "children": [)" +
               Int("Priority", priority) +
               R"(, {"name": "TechniqueProps", "type": "TechniqueProps", "children": [)" +
               (technique.empty() ? Float("Bias", 0.0f) : technique) + "]}]}";
    }
    // A shadow-casting light of the type at distance z from the camera, with its render light.
    CLightEntity& Caster(int type, float z, int priority, const std::string& extra = "") {
        // A cone that a shadow map's perspective can hold.
        const std::string cone =
            type == 1 ? "," + Float("AngularCutOff", 0.6f) + "," + Float("DistanceCutOff", 10) : "";
        // The extra text is pasted in as it is, so it must begin with its own comma.
        CLightEntity& light =
            Make(Int("OfType", type) + "," + Int("LightProps", 2) + "," + Shadow(priority) + cone + extra);
        // The position is written before the render light is made and Manage is called. A test
        // that moves a light later has to call Manage again before the next frame.
        light.worldMatrix.r[3] = {0, 0, z, 1};
        light.CreateRenderLight();
        light.Manage();
        return light;
    }
    void Frame() {
        g_ShadowManager.BeginFrame();
        g_ShadowManager.UpdateShadows();
    }

    FakeShadowWorld shadows;
};

TEST_F(ShadowSlotsTest, TheDefaultConfigurationKeepsTenCandidatesForSixSlots) {
    const CShadowSlotTable& table = *g_ShadowManager.Table();
    // The capacity is twice the slot count less one: 5 tier slots give 10 candidates, and the
    // additional slot makes 6.
    EXPECT_EQ(table.capacity, 10u);
    EXPECT_EQ(table.slotCount, 6u);
}

TEST_F(ShadowSlotsTest, TheNearestSixOfElevenSpotsGetTheSlotsInOrder) {
    std::vector<CLightEntity*> spots;
    // The lights are made farthest first, so the order in which they are offered is the reverse of
    // the one expected. The nearest comes last and has to move past all the others, pushing the
    // one at distance 11 out of the full table.
    for (int d = 11; d >= 1; --d)
        spots.push_back(&Caster(1, float(d), 1));
    Frame();
    const CShadowSlotTable& table = *g_ShadowManager.Table();
    EXPECT_EQ(table.candidateCount, 10u) << "the farthest fell out";
    EXPECT_EQ(table.assignedCount, 6u);
    for (int d = 1; d <= 11; ++d) {
        // Distance 11 is at index 0 and distance 1 at index 10, hence 11 - d.
        const CLightEntity& spot = *spots[size_t(11 - d)];
        if (d <= 6) {
            EXPECT_EQ(spot.shadowSettings->slotIndex, uint32_t(d - 1)) << d;
            EXPECT_NE(spot.renderLight->flags & CLightEntity::kRenderShadow, 0u) << d;
        } else {
            // An index equal to the slot count, here 6, means that the light holds no slot.
            EXPECT_EQ(spot.shadowSettings->slotIndex, 6u) << d;
            EXPECT_EQ(spot.renderLight->flags & CLightEntity::kRenderShadow, 0u) << d;
        }
    }
}

TEST_F(ShadowSlotsTest, AWorseEleventhCandidateIsLeftOut) {
    std::vector<CLightEntity*> spots;
    // Here the nearest comes first, so the table is already full of better candidates when the
    // eleventh is offered, and it must be turned away without replacing the last entry.
    for (int d = 1; d <= 11; ++d)
        spots.push_back(&Caster(1, float(d), 1));
    Frame();
    const CShadowSlotTable& table = *g_ShadowManager.Table();
    EXPECT_EQ(table.candidateCount, 10u);
    // Index 9 is the last entry and holds the light at distance 10.
    EXPECT_EQ(table.Candidate(9), spots[9]->shadowSettings);
    for (uint32_t i = 0; i < table.capacity; ++i)
        EXPECT_NE(table.Candidate(i), spots[10]->shadowSettings) << i;
}

TEST_F(ShadowSlotsTest, ATableWithoutArraysTakesNoCandidate) {
    CShadowSlotTable empty;
    CShadowSlotTable::Sizes none;
    none.full = none.half = 0;
    empty.Allocate(none);
    empty.Reset();
    CLightEntity& spot = Caster(1, 2.0f, 1);
    // With a capacity of 0 there is no last entry to compare with or replace, so the offer has to
    // be refused before the arrays are touched.
    EXPECT_FALSE(empty.OfferCandidate(*spot.shadowSettings));
    EXPECT_EQ(empty.candidateCount, 0u);
}

TEST_F(ShadowSlotsTest, TheTiersMaySumTo1024AndNoMore) {
    CShadowSlotTable table;
    CShadowSlotTable::Sizes sizes;
    // The other tiers keep their defaults, which add 1. The sum is then 1024, which gives 2048
    // candidates and, with the additional slot, 1025 slots.
    sizes.full = 1023;
    table.Allocate(sizes);
    EXPECT_EQ(table.capacity, 2048u);
    EXPECT_EQ(table.slotCount, 1025u);
    // A fresh table is used, so the capacity of 0 shows the refusal and not a leftover from the
    // first table.
    CShadowSlotTable over;
    sizes.full = 1024;
    over.Allocate(sizes);
    EXPECT_EQ(over.capacity, 0u);
}

TEST_F(ShadowSlotsTest, CopyingShadowSettingsCopiesOnlyIntoRecordsThatExist) {
    CLightEntity& source = Caster(1, 2.0f, -3);
    CLightEntity& copy = Caster(1, 2.0f, 1);
    // With its current record gone, the copy has only its data record to receive values. CopyFrom
    // must fill that one and must not create the other.
    copy.shadowSettings->currentRecord = nullptr;
    copy.shadowSettings->CopyFrom(*source.shadowSettings);
    EXPECT_EQ(copy.shadowSettings->dataRecord->priority, -3);
    EXPECT_EQ(copy.shadowSettings->currentRecord, nullptr);
}

TEST_F(ShadowSlotsTest, PriorityBelowZeroPrecedesTheSunWhichPrecedesPriorityOne) {
    // The distances work against the priorities: the nearest light must come last and the one at
    // 30 first, which shows that priority is compared before distance.
    CLightEntity& near = Caster(1, 1.0f, 1);
    CLightEntity& sun = Caster(2, 500.0f, 5);  // a directional light's priority is 0 whatever it says
    CLightEntity& urgent = Caster(1, 30.0f, -1);
    Frame();
    EXPECT_EQ(urgent.shadowSettings->slotIndex, 0u);
    EXPECT_EQ(sun.shadowSettings->slotIndex, 1u);
    EXPECT_EQ(near.shadowSettings->slotIndex, 2u);
    EXPECT_EQ(sun.shadowSettings->GetPriority(), 0);
    // Without a current record a light sorts in class 2: after priority 1.
    near.shadowSettings->currentRecord = nullptr;
    EXPECT_EQ(near.shadowSettings->GetPriority(), 2);
}

TEST_F(ShadowSlotsTest, ASlottedLightStartsItsShadowOnceThenUpdatesItsParametersEachFrame) {
    // Technique value 3 sets both bits, 1 for PCF and 2 for GSM. PCF comes on, while GSM stays off
    // because the world's GSM distance is 0.
    CLightEntity& sun = Make(Int("OfType", 2) + "," + Int("LightProps", 2) + "," +
                             Shadow(1, Float("NearOffset", 0.5f) + "," + Float("Bias", 0.25f) + "," +
                                           Int("TechniqueProps", 3) + "," + Float("PCFSize", 2.0f)));
    sun.CreateRenderLight();
    sun.Manage();
    Frame();
    EXPECT_EQ(shadows.CommandsOf(sun.renderLight), (std::vector<uint32_t>{0, 2, 7}));
    Frame();
    // The second frame adds only an update and matrices. The start is posted once, when the light
    // first gets its shadow.
    EXPECT_EQ(shadows.CommandsOf(sun.renderLight), (std::vector<uint32_t>{0, 2, 7, 2, 7}));
    ASSERT_FALSE(shadows.updates.empty());
    const oxGfxShadowUpdate& update = shadows.updates.back();
    EXPECT_EQ(update.slot, 0u);
    EXPECT_FLOAT_EQ(update.nearOffset, 0.5f);
    EXPECT_FLOAT_EQ(update.bias, 0.25f);
    EXPECT_TRUE(update.pcfEnabled);
    EXPECT_FLOAT_EQ(update.pcfSize, 2.0f);
    EXPECT_FALSE(update.gsmEnabled) << "\"ShadowGsmDistance\" 0: never near enough";
    EXPECT_FLOAT_EQ(update.gsmClamp, 0.001f);
    EXPECT_FLOAT_EQ(update.gsmScale, 0.1f);
    EXPECT_FLOAT_EQ(update.gsmFuzzy, 1.0f);
    EXPECT_TRUE(update.directional);
    // Its render light going stops the shadow.
    sun.DestroyRenderLight();
    EXPECT_EQ(shadows.posts.back().second, 1u);
}

TEST_F(ShadowSlotsTest, TheGsmFlagNeedsTheTechniqueBitAndANearLight) {
    shadows.gsm = 10.0f;
    // Technique value 2 sets the GSM bit alone, so PCF must stay off. At distance 5 the light is
    // within the GSM distance of 10; moved to 20 it is beyond it and the flag drops, though the
    // bit is still set.
    CLightEntity& spot = Make(Int("OfType", 1) + "," + Int("LightProps", 2) + "," +
                              Shadow(1, Int("TechniqueProps", 2)) + "," + Float("AngularCutOff", 0.6f));
    spot.worldMatrix.r[3] = {0, 0, 5, 1};
    spot.CreateRenderLight();
    spot.Manage();
    Frame();
    ASSERT_FALSE(shadows.updates.empty());
    EXPECT_TRUE(shadows.updates.back().gsmEnabled);
    EXPECT_FALSE(shadows.updates.back().pcfEnabled);
    spot.worldMatrix.r[3] = {0, 0, 20, 1};
    spot.Manage();
    Frame();
    EXPECT_FALSE(shadows.updates.back().gsmEnabled);
}

TEST_F(ShadowSlotsTest, WithTheDisplayOptionOffOnlyTheStartIsPosted) {
    g_ShadowDisplayOption = 0;
    CLightEntity& spot = Caster(1, 2.0f, 1);
    Frame();
    Frame();
    // Two frames are run to show that the start is not repeated and that neither updates nor
    // matrices follow it.
    EXPECT_EQ(shadows.CommandsOf(spot.renderLight), (std::vector<uint32_t>{0}));
}

TEST_F(ShadowSlotsTest, AShadowOnlyLightWithoutASlotIsNotDrawn) {
    g_ShadowManager.Term();
    CShadowSlotTable::Sizes one;
    // One full slot and no others leave a single slot for two lights, so the nearer one takes it.
    one.full = 1;
    one.half = 0;
    one.additional = 0;
    g_ShadowManager.Init(one);
    CLightEntity& near = Caster(1, 2.0f, 1);
    CLightEntity& far = Caster(1, 8.0f, 1, "," + Int("ApplyOn", 2));
    // ApplyOn 2 lands in the low two bits of the render light's flags and marks a light that only
    // casts shadow. This is what makes losing the slot switch it off, while a light of the usual
    // kind stays active.
    ASSERT_EQ(far.renderLight->flags & 3u, 2u);
    Frame();
    EXPECT_EQ(near.shadowSettings->slotIndex, 0u);
    EXPECT_EQ(far.renderLight->flags & CLightEntity::kRenderShadow, 0u);
    EXPECT_EQ(far.renderLight->flags & CLightEntity::kRenderActive, 0u);
    EXPECT_NE(near.renderLight->flags & CLightEntity::kRenderActive, 0u);
    // Nearer now, it takes the slot and is drawn again.
    far.worldMatrix.r[3] = {0, 0, 1, 1};
    // At distance 1 it now precedes the light at 2, so the slot changes hands. The active flag
    // that was cleared two steps ago has to come back along with the shadow.
    far.Manage();
    Frame();
    EXPECT_EQ(far.shadowSettings->slotIndex, 0u);
    EXPECT_NE(far.renderLight->flags & CLightEntity::kRenderActive, 0u);
    EXPECT_EQ(near.renderLight->flags & CLightEntity::kRenderShadow, 0u);
}

TEST_F(ShadowSlotsTest, NoTiersGiveNoSlotEvenWithTheAdditionalOne) {
    g_ShadowManager.Term();
    CShadowSlotTable::Sizes none;
    none.full = none.half = 0;
    // The additional slots count only on top of a tier: with a tier sum of 0 the slot count is 0,
    // not 3.
    none.additional = 3;
    g_ShadowManager.Init(none);
    CLightEntity& spot = Caster(1, 2.0f, 1);
    Frame();
    EXPECT_EQ(g_ShadowManager.Table()->slotCount, 0u);
    EXPECT_EQ(spot.renderLight->flags & CLightEntity::kRenderShadow, 0u);
    EXPECT_TRUE(shadows.posts.empty());
}

TEST_F(ShadowSlotsTest, NegativeTiersGiveNoTable) {
    g_ShadowManager.Term();
    CShadowSlotTable::Sizes bad;
    // Only the first tier is changed, so the message shows -7 followed by the defaults of the
    // rest.
    bad.full = -7;
    g_ShadowManager.Init(bad);
    EXPECT_EQ(g_ShadowManager.Table()->capacity, 0u);
    bool told = false;
    // All the logged texts are searched, so other messages before or after this one do not matter.
    for (const std::string& text : sink.texts)
        told = told || text.find("MaxHardShadows_ -7, 1, 0, 0 cannot size a table") != std::string::npos;
    EXPECT_TRUE(told);
    CLightEntity& spot = Caster(1, 2.0f, 1);
    Frame();
    EXPECT_EQ(spot.renderLight->flags & CLightEntity::kRenderShadow, 0u);
}

TEST_F(ShadowSlotsTest, WithoutARenderCameraThePassDoesNothing) {
    shadows.camera = false;
    CLightEntity& spot = Caster(1, 2.0f, 1);
    Frame();
    // The pass gives up before it collects candidates, so the lights keep the flags they had.
    EXPECT_EQ(g_ShadowManager.Table()->candidateCount, 0u);
    EXPECT_TRUE(shadows.posts.empty());
    EXPECT_NE(spot.renderLight->flags & CLightEntity::kRenderShadow, 0u) << "left as its push set it";
}

TEST_F(ShadowSlotsTest, EqualKeysKeepTheOrderTheyWereOfferedIn) {
    // Same distance and same priority: a new candidate goes in after its equals, which keeps slots
    // from changing hands between frames when the lights are offered in the same order.
    CLightEntity& first = Caster(1, 3.0f, 1);
    CLightEntity& second = Caster(1, 3.0f, 1);
    first.name = "First";
    // An empty name is logged as a question mark.
    second.name = "";
    Frame();
    EXPECT_EQ(first.shadowSettings->slotIndex, 0u);
    EXPECT_EQ(second.shadowSettings->slotIndex, 1u);
    // The holders are told once, and again when they change.
    Frame();
    // With the first light off, the second moves from slot 1 to slot 0, which is a change of
    // holders and so is logged. The frame before it changed nothing and logged nothing.
    first.SwitchOff();
    Frame();
    std::vector<std::string> told;
    for (const std::string& text : sink.texts)
        if (text.rfind("Shadow slots: ", 0) == 0) told.push_back(text);
    EXPECT_EQ(told, (std::vector<std::string>{"Shadow slots: First 0, ? 1\n", "Shadow slots: ? 0\n"}));
}

TEST_F(ShadowSlotsTest, OnlyLightsRegister) {
    CEntity plain;
    // The entity gets a real class description, so it is turned down for its class and not for
    // lacking one.
    plain.classDesc = &CEntity::s_ClassDesc;
    EXPECT_EQ(g_ShadowManager.RegisterLight(&plain), nullptr);
    EXPECT_EQ(g_ShadowManager.RegisterLight(nullptr), nullptr);
    CLightEntity& spot = Caster(1, 2.0f, 1);
    EXPECT_EQ(g_ShadowManager.GetLights().count, 1u);
    EXPECT_EQ(spot.shadowSettings->GetLight(), &spot);
    // A point light never gets shadow settings.
    CLightEntity& point = Make(Int("OfType", 0) + "," + Int("LightProps", 2));
    EXPECT_EQ(point.shadowSettings, nullptr);
    EXPECT_EQ(g_ShadowManager.GetLights().count, 1u);
}

TEST(ColorToRGBA8, EachChannelTimes255Truncated) {
    uint8_t out[4];
    // 0.5 times 255 is 127.5 and gives 127; 0.999 times 255 is 254.745 and gives 254, where
    // rounding would give 255.
    ColorToRGBA8({1.0f, 0.5f, 0.0f, 0.999f}, out);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[1], 127);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 254);
    // Values outside 0 to 1 are clamped: 2 would be 510, which does not fit a byte, and -1 would
    // be negative.
    ColorToRGBA8({2.0f, -1.0f, 0.0f, 1.0f}, out);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[1], 0);
}

}  // namespace
