/*
 * Checks how characters get up to two lights from the zone they stand in and how those lights
 * blend when they change zone. Sets of zone descriptions and characters are registered with one
 * global manager; UpdateStates finds the list for each character's position and moves its blend
 * on, and WriteStates puts the blended slots into the character's render records. The manager
 * outlives each test, so the fixture resets it before and after, and tests unregister their sets
 * while these still exist. A list is recognised by its address, which is why many checks compare
 * pointers to lists.
 */
#include "game/lighting/character_lights/character_lights.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/render/scene/display/display.h"
#include "engine/render/scene/instance.h"
#include "game/objects/actors/actor_entity.h"
#include "game/world/zones/zone.h"
#include "tests/game/lighting/lights/light_fixture.h"

namespace {

using zorva::test::ItemTree;

Mat44 Translated(float x, float y, float z) {
    Mat44 m = kMat44Identity;
    m.r[3] = {x, y, z, 1};
    return m;
}

// A 2 m box zone centred on the point, active.
struct BoxZone {
    // The inverse matrix takes world points into the box's space, so its offset is -x: for a zone
    // at 10, the point 10 becomes 0, the middle of the box.
    explicit BoxZone(float x) {
        box.matrixInv = Translated(-x, 0, 0);
        box.width = box.height = box.length = 2.0f;
        zone.inclusive = &box;
        zone.inclusiveCount = 1;
        zone.sphereCentre = {x, 0, 0, 1};
        // The sphere must enclose the whole box. The corners lie at the square root of 3, about
        // 1.73, from the centre, so a radius of 2 holds them.
        zone.sphereRadius = 2.0f;
        zone.boxMin = {x - 1, -1, -1, 1};
        zone.boxMax = {x + 1, 1, 1, 1};
        zone.SetActive(true);
    }
    ~BoxZone() {
        // The volume is a member of this struct and not the zone's to free, so it is taken off
        // before the zone's own destructor runs.
        zone.inclusive = nullptr;
        zone.inclusiveCount = 0;
    }
    ZoneVolume box;
    CZone zone;
};

class CharacterLightsTest : public zorva::test::LightFixture {
  protected:
    CharacterLightsTest() {
        // The manager is global, so characters left over from an earlier test are forgotten before
        // this one begins.
        g_GlobalCharacterLightManager.OnEngineCreate();
        character.classDesc = &CActorEntity::s_ClassDesc;
    }
    ~CharacterLightsTest() override {
        // The manager must forget the character before the character is destroyed. Its display may
        // point at a local of the test body, which is gone by now, so that pointer is cleared as
        // well.
        g_GlobalCharacterLightManager.OnEngineCreate();
        character.display = nullptr;
    }
    // A directional light with the colours and intensity whose Z axis is the direction.
    CLightEntity& Light(const Vec4& diffuse, float intensity, const Vec4& z) {
        // The ambient colour is fixed at 0.1, so a test that looks at it expects 0.1 times the
        // intensity.
        CLightEntity& light =
            Make(Int("OfType", 2) + ", " + Floats("Diffuse", {diffuse.x, diffuse.y, diffuse.z, diffuse.w}) +
                     ", " + Floats("Ambient", {0.1f, 0.1f, 0.1f, 1}) + ", " + Float("Intensity", intensity),
                 false);
        light.worldMatrix.r[2] = z;
        return light;
    }
    // A zone description over the zone with the lights and the rate.
    static void Describe(CCharacterLightZoneDesc& desc, const CZone* zone,
                         std::vector<CCharacterLightEntry>& entries, float rate) {
        // The list points straight into the caller's vector, so that vector has to outlive the
        // description and must not grow afterwards. The zone and lights are given as pointers, so
        // no Bind is needed.
        desc.zone = zone;
        desc.lights = {int32_t(entries.size()), int32_t(entries.size()), entries.data()};
        desc.blendRate = rate;
    }
    void StandAt(float x) { character.worldMatrix = Translated(x, 0, 0); }
    CCharacterLightState& State() {
        // The character has to be registered first: StateOf gives null for an unknown one, and
        // this helper reads through the result.
        return const_cast<CCharacterLightState&>(*g_GlobalCharacterLightManager.StateOf(&character));
    }

    CGlobalCharacterLightManager& manager = g_GlobalCharacterLightManager;
    CActorEntity character;
};

TEST(CharacterLightSlots, TheDirectionTurnsAboutTheAxisAcrossBoth) {
    struct Case {
        Vec4 from, to;
        float t;
        Vec4 expected;
    } cases[] = {
        {{1, 0, 0, 0}, {0, 0, 1, 0}, 0.5f, {0.70710677f, 0, 0.70710677f, 0}},
        {{1, 0, 0, 0}, {0, 0, 1, 0}, 1.0f, {0, 0, 1, 0}},
        {{0, 1, 0, 0}, {1, 0, 0, 0}, 0.0f, {0, 1, 0, 0}},
        // Opposite directions turn about the axis across the source and Y: (1, 0, 0) x Y = Z.
        {{1, 0, 0, 0}, {-1, 0, 0, 0}, 0.5f, {0, 1, 0, 0}},
        // A source along Y turns about its cross with X instead: Y x X = -Z.
        {{0, 1, 0, 0}, {0, -1, 0, 0}, 0.5f, {1, 0, 0, 0}},
        // The same direction stays.
        {{0, 0, 1, 0}, {0, 0, 1, 0}, 0.5f, {0, 0, 1, 0}},
        {{0, 0, 1, 0}, {1, 0, 0, 0}, 0.5f, {0.70710677f, 0, 0.70710677f, 0}},
        {{1, 0, 0, 0}, {0, 1, 0, 0}, 0.25f, {0.9238795f, 0.38268343f, 0, 0}},
    };
    for (const Case& c : cases) {
        // Equal steps of t are equal angles. In the last row 0.25 of 90 degrees is 22.5, whose
        // cosine is 0.9238795 and sine 0.38268343. Opposite directions at 0.5 turn 90 of their 180
        // degrees.
        const Vec4 got = TurnCharacterLightDirection(c.from, c.to, c.t);
        EXPECT_NEAR(got.x, c.expected.x, 1e-6f);
        EXPECT_NEAR(got.y, c.expected.y, 1e-6f);
        EXPECT_NEAR(got.z, c.expected.z, 1e-6f);
        // The result is a direction and not a point, so w must be exactly 0.
        EXPECT_EQ(got.w, 0.0f);
    }
    const Vec4 half = TurnCharacterLightDirection({1, 0, 0, 0}, {0, 0, 1, 0}, 0.5f);
    EXPECT_FLOAT_EQ(half.x, 0.70710677f);
    EXPECT_FLOAT_EQ(half.z, 0.70710677f);
}

// A one-light zone: slot 2 blends from its light toward empty, its colours to (0, 0, 0, 1) and its direction
// the source's all the way.
TEST(CharacterLightSlots, AnEmptyTargetSlotFadesItsColoursAndKeepsTheSourceDirection) {
    CCharacterLightSlot source;
    source.valid = 1;
    source.direction = {0, 0, 1, 0};
    source.ambient = {0.2f, 0.2f, 0.2f, 1};
    source.diffuse = {1, 0.5f, 0.25f, 1};
    source.specular = {1, 1, 1, 1};
    // A slot as constructed is the empty one: not valid, with the colours (0, 0, 0, 1).
    const CCharacterLightSlot empty;
    oxGfxClipPlaneAttachment::Entry out;
    // At 0.5 the diffuse colour goes half way to black: 1, 0.5, 0.25 become 0.5, 0.25, 0.125,
    // while w runs from 1 to 1. In the written entry the plane carries the direction, and a, b and
    // c the ambient, diffuse and specular colours.
    BlendCharacterLightSlot(source, empty, 0.5f, out);
    EXPECT_EQ(out.enabled, 1);
    EXPECT_FLOAT_EQ(out.plane.z, 1.0f);
    EXPECT_FLOAT_EQ(out.b.x, 0.5f);
    EXPECT_FLOAT_EQ(out.b.y, 0.25f);
    EXPECT_FLOAT_EQ(out.b.z, 0.125f);
    EXPECT_FLOAT_EQ(out.b.w, 1.0f);
    EXPECT_FLOAT_EQ(out.a.x, 0.1f);
    // Even at the end of the fade the slot does not turn toward the empty side, so the light dims
    // without swinging round.
    BlendCharacterLightSlot(source, empty, 1.0f, out);
    EXPECT_FLOAT_EQ(out.plane.z, 1.0f) << "the direction stays the source's";
    EXPECT_FLOAT_EQ(out.b.x, 0.0f);
    EXPECT_FLOAT_EQ(out.c.x, 0.0f);
    EXPECT_FLOAT_EQ(out.c.w, 1.0f);
    // An empty source takes the target's direction.
    BlendCharacterLightSlot(empty, source, 0.25f, out);
    EXPECT_FLOAT_EQ(out.plane.z, 1.0f);
    // The colours still blend from black, 0.25 of the way to 1, while the direction is the
    // target's from the start.
    EXPECT_FLOAT_EQ(out.b.x, 0.25f);
}

TEST_F(CharacterLightsTest, TheBlendInTimeGivesTheRateAndAtMostAMillisecondSwitchesAtOnce) {
    struct Case {
        float time, rate;
    } cases[] = {{0.5f, 2.0f}, {0.25f, 4.0f}, {0.001f, 0.0f}, {0.0f, 0.0f}, {-1.0f, 0.0f}};
    for (const Case& c : cases) {
        images.push_back(ItemTree(Float("BlendInTime", c.time)));
        CCharacterLightZoneDesc desc;
        desc.Read(nullptr, oxXMBNode::InitFromBuffer(images.back().data(), images.back().size()));
        EXPECT_FLOAT_EQ(desc.blendRate, c.rate) << c.time;
    }
    images.push_back(ItemTree(Int("Other", 0)));
    CCharacterLightZoneDesc fallback;
    fallback.Read(nullptr, oxXMBNode::InitFromBuffer(images.back().data(), images.back().size()));
    // Without the key the time stays at its default of half a second.
    EXPECT_FLOAT_EQ(fallback.blendInTime, 0.5f);

    // Rate 0: the character shows the zone's light on its first frame in it.
    BoxZone zone(10);
    CLightEntity& warm = Light({1, 0.6f, 0.3f, 1}, 2.0f, {0, 0, 1, 0});
    std::vector<CCharacterLightEntry> entries = {{1, &warm, 0}};
    CCharacterLightManager set;
    set.descs = new CCharacterLightZoneDesc[1];
    set.descCount = 1;
    Describe(set.descs[0], &zone.zone, entries, 0.0f);
    ASSERT_TRUE(manager.RegisterSet(&set));
    ASSERT_TRUE(manager.RegisterCharacterLight(&character));
    StandAt(10);
    // The step of 0.01 s is far too short for an ordinary blend to end, so a blend of 1 can only
    // come from rate 0.
    manager.UpdateStates(0.01f);
    EXPECT_FLOAT_EQ(State().blend, 1.0f);
    EXPECT_EQ(State().target[0].valid, 1);
    EXPECT_FLOAT_EQ(State().target[0].diffuse.x, 2.0f) << "colours times the intensity";
    // 0.6 times the intensity of 2 is 1.2, and the ambient 0.1 becomes 0.2 in the same way.
    EXPECT_FLOAT_EQ(State().target[0].diffuse.y, 1.2f);
    EXPECT_FLOAT_EQ(State().target[0].ambient.x, 0.2f);
    // The zone has one light, so the second slot stays empty.
    EXPECT_EQ(State().target[1].valid, 0);
    // The manager keeps a pointer to the set and searches its descriptions, so the set is taken
    // out before the array is freed.
    manager.UnregisterSet(&set);
    delete[] set.descs;
    set.descs = nullptr;
    set.descCount = 0;
}

// Walking back into the zone being left at 0.3 of the blend resumes at 0.7.
TEST_F(CharacterLightsTest, WalkingBackHalfwayResumesFromTheMirroredBlend) {
    // The boxes reach one metre to each side and do not overlap, so x 0 lies in a only, 10 in b
    // only, and 50 in neither.
    BoxZone a(0), b(10);
    CLightEntity& warm = Light({1, 0, 0, 1}, 1.0f, {1, 0, 0, 0});
    CLightEntity& cold = Light({0, 0, 1, 1}, 1.0f, {0, 0, 1, 0});
    std::vector<CCharacterLightEntry> inA = {{1, &warm, 0}}, inB = {{2, &cold, 0}};
    CCharacterLightManager set;
    set.descs = new CCharacterLightZoneDesc[2];
    set.descCount = 2;
    Describe(set.descs[0], &a.zone, inA, 1.0f);
    Describe(set.descs[1], &b.zone, inB, 1.0f);
    ASSERT_TRUE(manager.RegisterSet(&set));
    ASSERT_TRUE(manager.RegisterCharacterLight(&character));
    StandAt(0);
    // Three steps of 0.5 at rate 1 would give 1.5; the blend stops at 1, so the character starts
    // out fully lit by the first zone.
    for (int i = 0; i < 3; ++i)
        manager.UpdateStates(0.5f);
    ASSERT_FLOAT_EQ(State().blend, 1.0f);
    EXPECT_EQ(State().zoneLights, &set.descs[0].lights);
    StandAt(10);
    manager.UpdateStates(0.3f);
    // The update that notices the new zone also moves the blend: it restarts from 0 and gains 0.3
    // s times rate 1.
    EXPECT_FLOAT_EQ(State().blend, 0.3f);
    EXPECT_EQ(State().previousLights, &set.descs[0].lights);
    EXPECT_FLOAT_EQ(State().source[0].direction.x, 1.0f);
    // The record shows 0.3 of the way from warm (1, 0, 0, 1) to cold (0, 0, 1, 1); walking back blends from
    // what it shows.
    oxGfxInstance instance;
    // The instance is a local of the test, so the test holds a reference of its own for as long as
    // others take and drop theirs.
    instance.AddRef();
    oxGfxAttachmentSet attachments;
    CCharacterLightRecord record;
    instance.AddAttachment(&record);
    oxGfxInstance* subs[] = {&instance};
    oxGfxDisplayInstance display;
    display.subInstanceCount = 1;
    display.subInstances = subs;
    character.display = &display;
    // Walking back starts from what the record shows, so the mixed colours have to be written
    // before the character turns round.
    manager.WriteStates();
    StandAt(0);
    // With a step of 0 no time passes, so what changes comes from the turn alone. The mirrored
    // blend is 1 - 0.3 = 0.7.
    manager.UpdateStates(0.0f);
    // At 0.3 from red to blue the red is 1 - 0.3 = 0.7 and the blue 0.3. This mixture becomes the
    // new source, so the light does not jump.
    EXPECT_FLOAT_EQ(State().source[0].diffuse.x, 0.7f);
    EXPECT_FLOAT_EQ(State().source[0].diffuse.z, 0.3f);
    instance.RemoveAttachment(&record);
    // The removal is carried through while the record still exists, as the record is a local too.
    attachments.Process();
    character.display = nullptr;
    EXPECT_FLOAT_EQ(State().blend, 0.7f);
    EXPECT_EQ(State().zoneLights, &set.descs[0].lights);
    EXPECT_EQ(State().previousLights, &set.descs[1].lights);
    // Into a third place (the default list) mid-blend: from 0.
    StandAt(50);
    // Position 50 is in neither zone, so the place is new and not the one being left, and the
    // mirroring does not apply.
    manager.UpdateStates(0.0f);
    EXPECT_EQ(State().zoneLights, &manager.DefaultLights());
    EXPECT_FLOAT_EQ(State().blend, 1.0f) << "the empty default pair has rate 0";
    manager.UnregisterSet(&set);
    delete[] set.descs;
}

// The zone search: a set's description wins at once, a set's default zone only when no later set's
// description holds the point, the manager's default pair when nothing does.
TEST_F(CharacterLightsTest, ALaterSetsDescriptionBeatsAnEarlierSetsDefault) {
    // wide and inner are boxes of the same size at the same place, so the point at 0 lies in both
    // and only the order of the search decides.
    BoxZone wide(0), inner(0), other(30);
    std::vector<CCharacterLightEntry> none;
    CCharacterLightManager first, second;
    Describe(first.defaultDesc, &wide.zone, none, 3.0f);
    second.descs = new CCharacterLightZoneDesc[1];
    second.descCount = 1;
    Describe(second.descs[0], &inner.zone, none, 5.0f);
    ASSERT_TRUE(manager.RegisterSet(&first));
    ASSERT_TRUE(manager.RegisterSet(&second));
    CCharacterLightChoice choice = manager.FindCharacterLights({0, 0, 0, 1});
    EXPECT_EQ(choice.lights, &second.descs[0].lights);
    EXPECT_FLOAT_EQ(choice.rate, 5.0f);
    // An inactive zone holds no point, so the description stays registered but drops out of the
    // search, and the first set's default is reached.
    inner.zone.SetActive(false);
    choice = manager.FindCharacterLights({0, 0, 0, 1});
    EXPECT_EQ(choice.lights, &first.defaultDesc.lights);
    EXPECT_FLOAT_EQ(choice.rate, 3.0f);
    // The point lies inside the active zone at 30, but no registered set describes that zone, so
    // it counts for nothing.
    choice = manager.FindCharacterLights({30, 0, 0, 1});
    EXPECT_EQ(choice.lights, &manager.DefaultLights());
    EXPECT_FLOAT_EQ(choice.rate, 0.0f);
    manager.UnregisterSet(&first);
    manager.UnregisterSet(&second);
    delete[] second.descs;
}

TEST_F(CharacterLightsTest, TheTablesHoldEightSetsAndOneHundredTwentyEightCharacters) {
    // The manager keeps the raw addresses of the sets. Holding them by unique_ptr leaves them in
    // place while the vector grows.
    std::vector<std::unique_ptr<CCharacterLightManager>> sets;
    for (int i = 0; i < 9; ++i)
        sets.push_back(std::make_unique<CCharacterLightManager>());
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(manager.RegisterSet(sets[size_t(i)].get())) << i;
    EXPECT_FALSE(manager.RegisterSet(sets[8].get())) << "a ninth set is not registered";
    EXPECT_EQ(manager.SetCount(), 8);
    // A slot in the middle is given up, so the table has to cope with a gap and not only with
    // removal at its end.
    manager.UnregisterSet(sets[3].get());
    EXPECT_EQ(manager.SetCount(), 7) << "the other sets stay";
    EXPECT_TRUE(manager.RegisterSet(sets[8].get())) << "its freed slot takes the next";

    // The vector gets its full size at once, because the manager refers to the elements and they
    // must not move.
    std::vector<CEntity> characters(129);
    for (int i = 0; i < 128; ++i)
        EXPECT_TRUE(manager.RegisterCharacterLight(&characters[size_t(i)])) << i;
    EXPECT_FALSE(manager.RegisterCharacterLight(&characters[128]));
    EXPECT_FALSE(manager.RegisterCharacterLight(nullptr));
    EXPECT_EQ(manager.StateCount(), 128);
    EXPECT_TRUE(manager.UnregisterCharacterLight(&characters[5]));
    EXPECT_FALSE(manager.UnregisterCharacterLight(&characters[5])) << "absent";
    EXPECT_TRUE(manager.RegisterCharacterLight(&characters[128]));
    sets.clear();  // each unregisters as it goes
    EXPECT_EQ(manager.SetCount(), 0);
    // The characters end with this test but the manager does not, so each one is taken out. For
    // the one already absent the call merely returns false.
    for (CEntity& c : characters)
        manager.UnregisterCharacterLight(&c);
}

// Nothing registered: the character's records get two empty slots, each switched on, pointing along +Y
// with the colours (0, 0, 0, 1); the render side sees them once the records are published.
TEST_F(CharacterLightsTest, WithNothingRegisteredBothSlotsAreEmpty) {
    // The instance outlives the attachment set, which gives back its hold on it as it goes.
    oxGfxInstance instance;
    instance.AddRef();
    oxGfxAttachmentSet attachments;
    // An instance of the multiple type hangs on the same display, to show that its record is left
    // alone.
    oxGfxInstance many(kGfxMultipleInstanceType);
    many.AddRef();
    CCharacterLightRecord record, other;
    // Filled with a value no light gives, so the check below proves that the slot was really
    // written.
    record.written[0].plane = {5, 5, 5, 5};
    instance.AddAttachment(&record);
    many.AddAttachment(&other);
    oxGfxInstance* subs[] = {&instance, &many};
    oxGfxDisplayInstance display;
    display.subInstanceCount = 2;
    display.subInstances = subs;
    character.display = &display;
    ASSERT_TRUE(manager.RegisterCharacterLight(&character));
    StandAt(3);
    // The two frame passes are called in their order in place of UpdateStates and WriteStates,
    // since the record can only be written once a state has its lights.
    manager.UpdatePass3();
    manager.UpdatePass4();
    for (const oxGfxClipPlaneAttachment::Entry& entry : record.written) {
        // An empty slot is still switched on. It gives no light because its colours are black, not
        // because it is disabled.
        EXPECT_EQ(entry.enabled, 1);
        EXPECT_FLOAT_EQ(entry.plane.x, 0.0f);
        EXPECT_FLOAT_EQ(entry.plane.y, 1.0f);
        EXPECT_FLOAT_EQ(entry.plane.z, 0.0f);
        for (const Vec4* colour : {&entry.a, &entry.b, &entry.c}) {
            EXPECT_FLOAT_EQ(colour->x, 0.0f);
            EXPECT_FLOAT_EQ(colour->w, 1.0f);
        }
    }
    EXPECT_EQ(other.written[0].enabled, 0) << "only \"INST\" and \"ROPI\" instances are lit";
    // A record has two copies: the update side fills written, and Process carries it over to
    // entries for the render side.
    EXPECT_EQ(record.entries[0].enabled, 0) << "the render side's copy waits for the hand-shake";
    attachments.Process();
    EXPECT_EQ(record.entries[0].enabled, 1);
    EXPECT_FLOAT_EQ(record.entries[1].plane.y, 1.0f);
    // Its first blend, to the empty default pair, ended at once and was told.
    bool told = false;
    // The sink collects every message, so the wanted text is looked for within each of them and
    // not expected at a fixed place.
    for (const std::string& text : sink.texts)
        told |= text.find("Character lights : blended in; slot 0 empty; slot 1 empty") != std::string::npos;
    EXPECT_TRUE(told);
    instance.RemoveAttachment(&record);
    many.RemoveAttachment(&other);
    attachments.Process();
}

// Engine creation forgets every character; a description reads its lights' ids for Bind to resolve.
TEST_F(CharacterLightsTest, CreationForgetsTheCharactersAndADescriptionReadsItsLightIds) {
    ASSERT_TRUE(manager.RegisterCharacterLight(&character));
    manager.OnEngineCreate();
    EXPECT_EQ(manager.StateOf(&character), nullptr);
    EXPECT_EQ(manager.StateCount(), 0);
    images.push_back(
        ItemTree(R"({"name": "Zone", "type": "UINT64", "value": "0x5A4F4E4500000009"}, )"
                 R"({"name": "Lights", "type": "UINT64", "array": true, "values": ["0x11", "0x22"]})"));
    CCharacterLightZoneDesc desc;
    // Read only stores the ids. The light pointers remain null until they are resolved, so a
    // description is not ready for use straight after reading.
    desc.Read(nullptr, oxXMBNode::InitFromBuffer(images.back().data(), images.back().size()));
    EXPECT_EQ(desc.zoneId, 0x5A4F4E4500000009ull);
    ASSERT_EQ(desc.lights.count, 2);
    EXPECT_EQ(desc.lights.capacity, 2);
    EXPECT_EQ(desc.lights.entries[0].id, 0x11u);
    EXPECT_EQ(desc.lights.entries[1].id, 0x22u);
    EXPECT_EQ(desc.lights.entries[1].light, nullptr);
    // There is no blend time among the keys, so the default of 0.5 s gives a rate of 1 / 0.5 = 2.
    EXPECT_FLOAT_EQ(desc.blendRate, 2.0f);
}

// A state whose character's reference has emptied (its bank went) starts afresh at the next update.
TEST_F(CharacterLightsTest, AStateWhoseCharacterIsGoneIsReset) {
    ASSERT_TRUE(manager.RegisterCharacterLight(&character));
    manager.UpdateStates(0.1f);
    // The reference is taken now because State looks the state up by its character, which would
    // fail once that reference is emptied.
    CCharacterLightState& state = State();
    ASSERT_EQ(state.zoneLights, &manager.DefaultLights());
    // A fresh state has a blend of 1, so without another value here the reset could not be seen.
    state.blend = 0.5f;
    state.character.Reset();
    manager.UpdateStates(0.1f);
    EXPECT_EQ(state.zoneLights, nullptr);
    EXPECT_FLOAT_EQ(state.blend, 1.0f);
}

// The resource's keys: each zone description of "ZoneDescArray" and "DefaultZoneDesc".
TEST_F(CharacterLightsTest, TheResourceReadsItsDescriptionsAndItsDefault) {
    images.push_back(
        ItemTree(R"({"name": "__Hc", "type": "UINT64", "value": "0x434C474D00000001"}, )"
                 R"({"name": "ZoneDescArray", "type": "CharacterLightZoneDesc", "array": true, "values": [)"
                 R"({"children": [{"name": "Zone", "type": "UINT64", "value": "0x5A4F4E4500000001"},)"
                 R"( {"name": "BlendInTime", "type": "FLOAT", "value": 0.25}]},)"
                 R"({"children": [{"name": "Zone", "type": "UINT64", "value": "0x5A4F4E4500000002"},)"
                 R"( {"name": "BlendInTime", "type": "FLOAT", "value": 0.5}]}]}, )"
                 R"({"name": "DefaultZoneDesc", "type": "CharacterLightZoneDesc", "children": [)"
                 R"({"name": "BlendInTime", "type": "FLOAT", "value": 0.0}]})"));
    CCharacterLightManager set;
    // Loading turns each description's time into a rate on its own: 0.25 s becomes 4 and 0.5 s
    // becomes 2.
    set.Load(nullptr, oxXMBNode::InitFromBuffer(images.back().data(), images.back().size()));
    EXPECT_EQ(set.id, 0x434C474D00000001ull);
    ASSERT_EQ(set.descCount, 2);
    EXPECT_EQ(set.descs[0].zoneId, 0x5A4F4E4500000001ull);
    EXPECT_FLOAT_EQ(set.descs[0].blendRate, 4.0f);
    EXPECT_EQ(set.descs[1].zoneId, 0x5A4F4E4500000002ull);
    EXPECT_FLOAT_EQ(set.descs[1].blendRate, 2.0f);
    // The default description has no zone key, so its id stays 0, and its blend time of 0 gives
    // the rate 0.
    EXPECT_EQ(set.defaultDesc.zoneId, 0u);
    EXPECT_FLOAT_EQ(set.defaultDesc.blendRate, 0.0f);
}

// A script's array: its lights are taken out of the lists only, and the pair counts as the script's own.
TEST_F(CharacterLightsTest, ADefaultPairFromAnArrayKeepsItsLightsRenderLights) {
    CLightEntity& a = Light({1, 0, 0, 1}, 1.0f, {0, 0, 1, 0});
    a.CreateRenderLight();
    ASSERT_NE(a.renderLight, nullptr);
    // The first entry has no light and is skipped, so the second one moves up to index 0 and
    // brings its word 7 with it.
    const CCharacterLightEntry entries[] = {{0, nullptr, 0}, {0, &a, 7}};
    manager.SetDefaultCharacterLightsFromArray(entries, 2, 0.5f);
    ASSERT_EQ(manager.DefaultLights().count, 1);
    EXPECT_EQ(manager.DefaultLights().entries[0].light, &a);
    EXPECT_EQ(manager.DefaultLights().entries[0].word, 7u);
    EXPECT_EQ(manager.defaultFromScript, 1);
    // The caller passes a rate here and not a time, so 0.5 is stored as it is and a blend takes
    // two seconds.
    EXPECT_EQ(manager.defaultRate, 0.5f);
    // The light no longer belongs to any client list, but its render light stays. Only the full
    // takeover of a zone's light destroys that.
    EXPECT_EQ(a.permissionsC & kAllClientLists, 0u);
    EXPECT_NE(a.renderLight, nullptr);
    EXPECT_EQ(a.applyOn, 0);
}

// The default pair: only light entities count, two at most; states on the old default list blend anew.
TEST_F(CharacterLightsTest, TheDefaultPairTakesTheFirstTwoLightsAndKeepsTheirRenderLights) {
    CLightEntity& a = Light({1, 0, 0, 1}, 1.0f, {0, 0, 1, 0});
    CLightEntity& b = Light({0, 1, 0, 1}, 1.0f, {0, 0, 1, 0});
    CLightEntity& c = Light({0, 0, 1, 1}, 1.0f, {0, 0, 1, 0});
    a.CreateRenderLight();
    ASSERT_NE(a.renderLight, nullptr);
    CEntity plain;
    // A plain entity and a null come first and are passed over without using up a place, so a and
    // b fill the pair and c is left out.
    CEntity* list[] = {&plain, nullptr, &a, &b, &c};
    ASSERT_TRUE(manager.RegisterCharacterLight(&character));
    // The update puts the character on the default list first; otherwise its list would be null
    // already and the check below would prove nothing.
    manager.UpdateStates(0.1f);
    ASSERT_EQ(State().zoneLights, &manager.DefaultLights());
    manager.SetDefaultCharacterLightsFromList(list, 5, 2.0f);
    // The default list keeps its address when its contents change, so comparing lists would not
    // notice the new lights. Setting the state's list to null forces a new blend.
    EXPECT_EQ(State().zoneLights, nullptr) << "it blends anew";
    ASSERT_EQ(manager.DefaultLights().count, 2);
    EXPECT_EQ(manager.DefaultLights().entries[0].light, &a);
    EXPECT_EQ(manager.DefaultLights().entries[1].light, &b);
    EXPECT_EQ(manager.defaultRate, 2.0f);
    EXPECT_EQ(manager.defaultFromScript, 0);
    EXPECT_EQ(a.permissionsC & kAllClientLists, 0u) << "no list may hold it";
    EXPECT_NE(a.renderLight, nullptr) << "a default light keeps its render light";
    EXPECT_EQ(a.applyOn, 0);
    EXPECT_EQ(c.permissionsC, uint32_t(kAllClientLists)) << "a third light is not taken";
    manager.UpdateStates(0.25f);
    // 0.25 s at rate 2 is half of the blend.
    EXPECT_FLOAT_EQ(State().blend, 0.5f);
    // The second light is b, whose green at intensity 1 lands in the second slot.
    EXPECT_FLOAT_EQ(State().target[1].diffuse.y, 1.0f);
    // A zone's light is taken over in full.
    TakeOverCharacterLight(a, true);
    // The full takeover differs from the default pair's in two ways: applyOn becomes 1 and the
    // render light is destroyed.
    EXPECT_EQ(a.applyOn, 1);
    EXPECT_EQ(a.renderLight, nullptr);
    EXPECT_EQ(world.destroyed, 1);
    // A start, a reset or quit empties the pair.
    manager.OnEngineQuit();
    EXPECT_EQ(manager.DefaultLights().count, 0);
    EXPECT_EQ(manager.defaultRate, 0.0f);
    EXPECT_EQ(State().zoneLights, nullptr);
    // Quitting empties the lights but leaves the characters registered, while OnEngineCreate
    // forgets the characters as well.
    EXPECT_EQ(manager.StateOf(&character), &State()) << "the character is kept";
}

}  // namespace
