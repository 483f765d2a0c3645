// The small object classes: the phone's saved call state, word for word, and what a restored answered phone
// does; the phone becoming the manager's phone; the sparkler's object messages and the end of its
// countdown, carried and on the ground; the sprite light's glow following its light; the phone prop
// lighting and putting out the ringing phone's glow light.
#include "game/props/objects/small_inventory_objects.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/core/progress/chunk_stream.h"
#include "game/inventory/objects/object_messages.h"
#include "game/objects/entities/entity_script_views.h"
#include "game/objects/registry/manager.h"
#include "game/props/objects/phone_prop.h"
#include "game/ui/phone/cell_phone.h"
#include "tests/game/objects/objects_fixture.h"
#include "tests/support/json_tree.h"

namespace zorva::test {
namespace {

// A light as the objects see it: its on byte is its place in the cells.
class CountingLight final : public CEntity, public IScriptLight {
  public:
    // Handing out references lets the code under test write both bytes directly, without passing
    // through the switch methods.
    uint8_t& LightEnabledByte() override { return enabled; }
    uint8_t& LightDirtyByte() override { return dirty; }
    uint32_t LightType() const override { return 0; }
    uint32_t LightFlags() const override { return 0; }
    void MarkLightShapeChanged() override {}
    ScriptLightParams* LightParams() override { return nullptr; }
    // Only counts, while SwitchLightOff also clears the byte. When code under test leaves enabled
    // at 1, it was written through LightEnabledByte, not by this call.
    void SwitchLightOn() override { ++ons; }
    void SwitchLightOff() override {
        enabled = 0;
        ++offs;
    }
    void RefreshLight() override { ++refreshes; }
    void RestoreInitialLightParams() override {}
    float LightInfluenceAt(const Vec4&) override { return 0.0f; }

    uint8_t enabled = 0, dirty = 0;
    int ons = 0, offs = 0, refreshes = 0;
};

// An inventory object that keeps the object messages it is sent.
class RecordingCarrier final : public CInventoryObject {
  public:
    // The carrier has no class description of its own and presents itself as a plain inventory
    // object.
    RecordingCarrier() { classDesc = &CInventoryObject::s_ClassDesc; }
    // Answers 1 and does not pass the message to the base class, so what is recorded is what the
    // sender sent and nothing else follows from it.
    int32_t HandleObjectEvent(CEntity* sender, CMsgObjectEvent& message) override {
        codes.push_back(message.code);
        senders.push_back(sender);
        return 1;
    }
    std::vector<int32_t> codes;
    std::vector<CEntity*> senders;
};

class SmallObjectsTest : public ObjectModelTest {
  protected:
    SmallObjectsTest() { SetBehaviorWorld(&world); }
    // The phone manager and the behaviour world are global. Both pointers are cleared while the
    // members still exist, so no later test finds a phone or a world from this one.
    ~SmallObjectsTest() override {
        g_CellPhoneManager.SetRingingProp(nullptr);
        SetBehaviorWorld(nullptr);
    }

    // The object may join its five update lists, kept by the manager.
    void MayJoinEveryList(CInventoryObject& object) {
        // A test must call this before JoinList: the manager, the enabled flag, the permission
        // bits and both allowances for each list are set here together.
        object.SetManager(&manager);
        object.stateFlags |= kEntityEnabled;
        // 0x1F is five set bits, one for each of the lists 0 to 4 that the loop below also walks.
        object.SetPermissionsA(0x1F);
        for (uint32_t k = 0; k < 5; ++k) {
            object.AllowListB(k);
            object.AllowListC(k);
        }
    }
    // The manager keeps the lists, so the object leaves them while it still has its manager. Tests
    // call this before their local object is destroyed.
    void LeaveEveryList(CInventoryObject& object) {
        for (uint32_t k = 0; k < 5; ++k)
            object.LeaveList(k);
        object.SetManager(nullptr);
    }
    // Looks for the text anywhere in a captured line, over everything logged since the fixture was
    // built, so it cannot tell when or how often it was logged.
    bool Logged(const std::string& text) const {
        for (const std::string& line : sink.texts)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    MapBehaviorWorld world;
    CManager manager{25, "small objects test"};
};

std::string Item(const std::string& children) {
    return R"({"name": "Item", "type": "EntityItem", "children": [)" + children + "]}";
}

TEST_F(SmallObjectsTest, ThePhoneSavesItsCallStateInOneWordAfterThePlcHeader) {
    // Both values are saved, so the payload word must follow the flag and cannot be a constant 1
    // or 0.
    for (const bool started : {false, true}) {
        CCellPhoneObject phone;
        phone.CallStarted = started;
        CChunkWriter stream;
        ASSERT_TRUE(stream.Create(4096));
        phone.SaveContext(stream);
        const uint32_t* chunk = stream.FindChunk(nullptr, CCellPhoneObject::kSaveTag, stream.CurrentChunk());
        ASSERT_NE(chunk, nullptr);
        // The header is checked as bytes and again as words. Read little-endian, 'P' 0x50, 'L'
        // 0x4C, 'C' 0x43 and 0x01 make 0x01434C50, and 01 00 C0 00 makes 0x00C00001.
        const uint8_t header[] = {'P', 'L', 'C', 0x01, 0x01, 0x00, 0xC0, 0x00};
        EXPECT_EQ(std::memcmp(chunk, header, sizeof header), 0) << started;
        EXPECT_EQ(chunk[0], 0x01434C50u);
        EXPECT_EQ(chunk[1], 0x00C00001u);
        EXPECT_EQ(chunk[2], started ? 1u : 0u);

        // Read back into a phone that has not started its call.
        CCellPhoneObject restored;
        // A new phone starts with the flag false, so it is the started case that proves the word
        // is really read back.
        restored.RestoreContext(stream);
        EXPECT_EQ(restored.CallStarted, started);
    }
}

TEST_F(SmallObjectsTest, APhoneRestoredAnsweredLeavesItsListsAndIsNotTheManagersPhone) {
    CCellPhoneObject saved;
    saved.CallStarted = true;
    CChunkWriter stream;
    ASSERT_TRUE(stream.Create(4096));
    saved.SaveContext(stream);

    CCellPhoneObject phone;
    phone.name = "Phone";
    MayJoinEveryList(phone);
    // List 3 is left out on purpose: joining it is what makes a phone the manager's, and that is
    // tried only after the restore.
    for (const uint32_t k : {1u, 4u})
        phone.JoinList(k);
    // Makes sure the phone was really in a list, as otherwise the checks after the restore would
    // pass without it leaving anything.
    ASSERT_TRUE(phone.IsInList(4));
    phone.RestoreContext(stream);
    for (const uint32_t k : {1u, 3u, 4u})
        EXPECT_FALSE(phone.IsInList(k)) << k;
    // Coming back into the world it does not become the phone again.
    phone.JoinList(3);
    // The same join makes a phone that has not been answered the manager's phone, as the next test
    // shows, so the restored call state is what prevents it here.
    EXPECT_EQ(g_CellPhoneManager.ringingProp.value, nullptr);
    EXPECT_FALSE(Logged("phone of the manager"));
    LeaveEveryList(phone);
}

TEST_F(SmallObjectsTest, APhoneWithoutACallBecomesTheManagersPhoneOnTheActiveListAndLeavesWithIt) {
    // The tree names a light but no call. The call id therefore stays 0, which the log line
    // further down reports as "call none".
    JsonTree tree(Item(R"({"name": "RingLight", "type": "UINT64", "value": "0x454E540000000771"})"));
    CCellPhoneObject phone;
    phone.Load(nullptr, tree.Root());
    EXPECT_EQ(phone.StartCallId, 0u);
    EXPECT_EQ(phone.RingLightId, 0x454E540000000771ull);
    phone.name = "Phone";
    MayJoinEveryList(phone);
    // List 4 comes first to show that joining a list is not enough by itself; the manager takes
    // the phone when it joins list 3.
    phone.JoinList(4);
    EXPECT_EQ(g_CellPhoneManager.ringingProp.value, nullptr) << "only the active list makes it the phone";
    phone.JoinList(3);
    EXPECT_EQ(g_CellPhoneManager.ringingProp.value, &phone);
    EXPECT_TRUE(Logged("Phone Phone: phone of the manager, call none"));
    // Leaving list 3 must clear the manager's pointer, or it would go on naming a phone that is no
    // longer active.
    phone.LeaveList(3);
    EXPECT_EQ(g_CellPhoneManager.ringingProp.value, nullptr);
    LeaveEveryList(phone);
}

TEST_F(SmallObjectsTest, AnAnswerMessageMarksTheCallStartedAndRaisesTheManagersRequest) {
    CCellPhoneObject phone;
    // The request flag belongs to the global manager, so it is lowered before the test, to make
    // the later check mean something, and again after it.
    g_CellPhoneManager.openRequest = false;
    CMsgObjectEvent other(kObjectEventLeaveInventoryDisplay);
    EXPECT_EQ(phone.HandleObjectEvent(nullptr, other), 0);
    EXPECT_FALSE(phone.CallStarted);
    CMsgObjectEvent answer(CCellPhoneObject::kCallRequestEvent);
    // The answer is 0 for this message as for the unrelated one before it, so the return value
    // does not tell them apart. The two flags do.
    EXPECT_EQ(phone.HandleObjectEvent(nullptr, answer), 0);
    EXPECT_TRUE(phone.CallStarted);
    EXPECT_TRUE(g_CellPhoneManager.openRequest);
    g_CellPhoneManager.openRequest = false;
}

TEST_F(SmallObjectsTest, TheSparklersMessagesSwitchItsLightByWhetherItBurns) {
    // Kind, lit before, was-lit before, then the light's state and was-lit after.
    struct Case {
        // Kinds 6 and 7 work as a pair: 6 stores whether the sparkler burns in WasLit and darkens
        // the light, 7 brings the light back from WasLit alone. That is why the row with lit false
        // and wasLit true still ends with the light on.
        int32_t kind;
        bool lit, wasLit, lightBefore;
        bool lightAfter, wasLitAfter;
    } cases[] = {
        {0, true, false, false, true, false},    // out of the inventory display: burning, it lights
        {0, false, false, false, false, false},  // not burning: stays dark
        {1, true, false, true, false, false},    // into the display: dark
        {1, false, false, true, true, false},    // not burning: untouched
        {2, true, false, true, false, false},    // detached: dark, still burning
        {6, true, false, true, false, true},     // units shown: remembers it burned
        {6, false, true, false, false, false},   // ... or not
        {7, false, true, false, true, true},     // units hidden: back as it was
        {7, false, false, true, false, false},  {5, true, false, true, true, false},  // another kind: nothing
    };
    for (const Case& c : cases) {
        CountingLight light;
        light.enabled = c.lightBefore;
        CSparklerObject sparkler;
        sparkler.Light.entity = &light;
        sparkler.WasLit = c.wasLit;
        // A running timer is what counts as lit. It is set directly because SetLit would also
        // switch the light on and overwrite the starting state of the case.
        if (c.lit) sparkler.Timer.timer = 2.0f;
        CMsgObjectEvent message(c.kind);
        sparkler.HandleObjectEvent(nullptr, message);
        EXPECT_EQ(light.enabled != 0, c.lightAfter) << "kind " << c.kind << " lit " << c.lit;
        EXPECT_EQ(sparkler.WasLit, c.wasLitAfter) << "kind " << c.kind << " lit " << c.lit;
        EXPECT_EQ(sparkler.IsLit(), c.lit) << "no message stops the countdown";
    }
}

TEST_F(SmallObjectsTest, ALitSparklerCountsDownAndTellsOnlyItsCarrierOnce) {
    // Both passes run the same countdown; the link to a carrier is the one difference, so it alone
    // decides whether a message goes out.
    for (const bool carried : {true, false}) {
        CountingLight light;
        RecordingCarrier carrier;
        CSparklerObject sparkler;
        sparkler.Light.entity = &light;
        // This is the length of the countdown: SetLit(true) starts the timer from it, as the check
        // for 1.0 below confirms.
        sparkler.Timer.delayBeforeExplosion = 1.0f;
        if (carried) sparkler.linkedObject.Set(nullptr, &carrier);
        EXPECT_FALSE(sparkler.IsLit());
        sparkler.SetLit(true);
        EXPECT_TRUE(sparkler.IsLit());
        EXPECT_EQ(light.enabled, 1) << "lit, its light is in the cells";
        EXPECT_EQ(light.refreshes, 1) << "and its value went to its effects";
        sparkler.SetLit(true);
        EXPECT_NEAR(sparkler.Timer.timer, 1.0f, 1e-6f) << "lighting it again restarts nothing";
        for (int i = 0; i < 9; ++i)
            sparkler.Step(0.1f);
        EXPECT_TRUE(carrier.codes.empty()) << "0.9 s of 1";
        // Nine steps of 0.1 s leave about 0.1 s. A step of 0.2 s goes clearly past the end, so
        // rounding in the added steps cannot decide the result.
        sparkler.Step(0.2f);
        if (carried) {
            // Comparing the whole list checks the code and the count together. Being an assertion,
            // it also stops the test before senders[0] is read from an empty list.
            ASSERT_EQ(carrier.codes, std::vector<int32_t>{CSparklerObject::kExpiredEvent});
            EXPECT_EQ(carrier.senders[0], &sparkler);
        } else {
            EXPECT_TRUE(carrier.codes.empty()) << "on the ground nobody is told";
            // The sparkler's own count stays at zero as well, so an expiry without a carrier is
            // not counted as sent.
            EXPECT_EQ(sparkler.expiriesSent, 0);
        }
        sparkler.SetLit(false);
        EXPECT_FALSE(sparkler.IsLit());
        EXPECT_EQ(light.enabled, 0);
        // A full second is as long as the whole countdown, so a timer still running would show.
        // The limit of one covers both passes: one message when carried, none on the ground.
        sparkler.Step(1.0f);
        EXPECT_LE(carrier.codes.size(), 1u) << "put out, it sends nothing more";
    }
}

TEST_F(SmallObjectsTest, ASparklerInTheHerosCinematicGoesOutAndClearsItsCarriersLitFlag) {
    CountingLight light;
    RecordingCarrier carrier;
    // 0x81 is the lit flag 0x80 plus an unrelated bit 0x01. Ending at 0x01 shows that the lit flag
    // alone is cleared.
    carrier.objectFlags = 0x81;
    CSparklerObject sparkler;
    sparkler.Light.entity = &light;
    sparkler.linkedObject.Set(nullptr, &carrier);
    sparkler.SetLit(true);
    // The hook is static and so shared by every sparkler. It is set after the sparkler is lit and
    // cleared right after the one step that needs it.
    CSparklerObject::s_HeroInCinematic = [] { return true; };
    sparkler.Step(0.1f);
    CSparklerObject::s_HeroInCinematic = nullptr;
    EXPECT_FALSE(sparkler.IsLit());
    EXPECT_EQ(light.enabled, 0);
    EXPECT_EQ(carrier.objectFlags, 0x01u);
    // Going out this way is not an expiry, so the carrier loses its flag without being sent the
    // expired message.
    EXPECT_TRUE(carrier.codes.empty());
}

TEST_F(SmallObjectsTest, TheSpriteLightReadsItsNodesAndWantsItsGlowWhileItsLightIsInTheCells) {
    // Two nodes are called "Light": the outer one is the reference, the inner one, beside the
    // flags, holds the id. Reading has to go through the outer node to reach it.
    JsonTree tree(Item(R"({"name": "Light", "type": "LightRef", "children": [
            {"name": "LightFlags", "type": "LightFlags", "children": [{"name": "Flags", "type": "UINT32", "value": 1}]},
            {"name": "Light", "type": "UINT64", "value": "0x454E540000000772"}]},
        {"name": "SpritesNode", "type": "STRING", "array": true, "values": ["glow", "Other"]})"));
    CSpriteLightObject glow;
    glow.Load(nullptr, tree.Root());
    EXPECT_EQ(glow.Light.flags, 1u);
    EXPECT_EQ(glow.Light.lightId, 0x454E540000000772ull);
    ASSERT_EQ(glow.spriteNodeCount, 2);
    EXPECT_EQ(glow.spriteNodes[0], HashString("GLOW")) << "names hash upper-cased";
    // Two node names are loaded at this point, so the refusal comes from the absent display and
    // not from an empty list.
    EXPECT_FALSE(glow.ApplyGlow(true)) << "no display: nothing to show";

    CountingLight light;
    world.entities[0x454E540000000772ull] = &light;
    EXPECT_FALSE(glow.GlowWanted()) << "before Init it has no light";
    // Load keeps just the id. The entity is looked up by hand here, in place of Init, and
    // GlowWanted has no light to ask before that.
    glow.LightEntity = BehaviorWorld().FindEntity(nullptr, glow.Light.lightId);
    // Nothing tells the sprite light about the change. GlowWanted has to read the light's present
    // state, so it turns true here and false after the light is unregistered.
    RegisterLightInCells(glow.LightEntity);
    EXPECT_TRUE(glow.GlowWanted());
    UnregisterLightFromCells(glow.LightEntity);
    EXPECT_FALSE(glow.GlowWanted());

    CSpriteLightObject empty;
    JsonTree none(Item(R"({"name": "SpritesNode", "type": "STRING", "array": true, "values": []})"));
    empty.Load(nullptr, none.Root());
    EXPECT_EQ(empty.spriteNodeCount, 0);
    EXPECT_FALSE(empty.ApplyGlow(true)) << "an empty list names no node";
}

// The path has four links: the manager's ringing phone, its RingLightId, the sprite light found
// under that id in the world, and that object's LightEntity. A break in the first two or in the
// lookup must leave the lamp dark.
TEST_F(SmallObjectsTest, ThePhonePropLightsTheRingingPhonesGlowAndPutsItOut) {
    CountingLight light;
    light.name = "Lamp";
    CSpriteLightObject glow;
    glow.LightEntity = &light;
    CCellPhoneObject phone;
    phone.RingLightId = 0x454E540000000771ull;
    world.entities[phone.RingLightId] = &glow;

    CPhoneProp::OnRinging(true);
    EXPECT_EQ(light.enabled, 0) << "no phone rings: nothing lights";
    // From here the manager knows the phone, and the same call that did nothing above now reaches
    // the lamp.
    g_CellPhoneManager.SetRingingProp(&phone);
    CPhoneProp::OnRinging(true);
    EXPECT_EQ(light.enabled, 1);
    EXPECT_TRUE(Logged("Phone prop: ringing 1, light Lamp 1"));
    CPhoneProp::OnRinging(false);
    EXPECT_EQ(light.enabled, 0);
    EXPECT_TRUE(Logged("Phone prop: ringing 0, light Lamp 0"));

    // A phone without the key, or whose key names no sprite light, lights nothing.
    for (const uint64_t id : {0ull, 0x454E540000000779ull}) {
        // The phone stays the ringing one, so the call gets as far as the id. The first id is zero
        // and the second has no entry in the world, and both must give a null light.
        phone.RingLightId = id;
        EXPECT_EQ(CPhoneProp::RingLightOf(&phone), nullptr) << id;
        CPhoneProp::OnRinging(true);
        EXPECT_EQ(light.enabled, 0) << id;
    }
}

}  // namespace
}  // namespace zorva::test
