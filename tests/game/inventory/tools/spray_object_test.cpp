// The spray can: the holder's request reaches the gas jet, each frame of spraying meters gas from the can's
// gas content at the flow of the jet's mode, and an empty can keeps its request but lets nothing out. The
// plain usable object is an inventory object under its own class code.
#include "game/inventory/tools/spray_object.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/game/inventory/tools/tools_test_support.h"

namespace {

using zorva::test::Container;

// A gas jet that keeps what the can tells it.
class FakeGasJet final : public CActorGasComponent {
  public:
    // The tests watch only the request, the emission and the two answers below, so the rest of the
    // interface does nothing.
    void Init(CActorEntity&) override {}
    void Update() override {}
    void Reset() override {}
    void ReleaseSpheres() override {}
    void Term() override {}
    void SaveState(CChunkWriter&) override {}
    void RestoreState(CChunkWriter&) override {}
    void SetGasOn(bool, float) override {}
    void SetGasForcedFire(bool) override {}
    // Stored as 1 or 0 in an int, which leaves -1 free to show that no call came.
    void SetGasRequested(bool on) override { requested = on ? 1 : 0; }
    void SetGasEmission(float factor) override { emission = factor; }
    bool IsGasModeOn() const override { return burning; }
    bool GasReachHit(Vec4* point) const override {
        // The point is written only on a hit and only if the caller passed one; otherwise it keeps
        // its old value.
        if (hits && point) *point = hitPoint;
        return hits;
    }

    int requested = -1;      // -1: never told
    float emission = -1.0f;  // -1: never told
    bool burning = false;
    bool hits = false;
    Vec4 hitPoint{0, 0, 0, 1};
};

// A can of `units` units of one slot each; 10 slots a second flow, 40 while the jet burns.
std::string CanFields(int units) {
    // The keys written here end with a comma, so the unit keys have to follow them. The slot
    // capacity of 100 leaves ample room for the few units the tests load.
    return Container(CSprayObject::kGasContentType,
                     R"({"name": "UnitSlotVolumes", "type": "UnitSlotVolume", "array": true, "values": [
                            {"children": [{"name": "SubType", "type": "SINT32", "value": 0},
                                          {"name": "NumSlotsNeeded", "type": "SINT32", "value": 1}]}]},
                        {"name": "FlowSpeed", "type": "FLOAT", "value": 10.0},
                        {"name": "FlowSpeed_Burning", "type": "FLOAT", "value": 40.0},)" +
                         zorva::test::Units(units),
                     100);
}

class SprayTest : public zorva::test::ToolsTest {
  protected:
    // The flow is slots a second times the frame time: 10 * 0.1 = 1 and 40 * 0.1 = 4, with one
    // slot to a unit.
    SprayTest() { frameTime = 0.1f; }  // a unit a frame, four while burning
    // The jet is attached before Init because Init already sends it the cleared request, and again
    // afterwards so that the can ends up with the fake whatever Init does to the pointer. Cans
    // share one id, so a second can replaces the first in the behaviour world's map while both
    // stay alive in objects.
    CSprayObject& MakeCan(const std::string& fields, bool withJet = true) {
        CSprayObject& can = Make<CSprayObject>(0x5350, fields);
        if (withJet) can.gasGenerator = &jet;
        can.Init();
        if (withJet) can.gasGenerator = &jet;
        return can;
    }
    ~SprayTest() override {
        // The jet is a member of this fixture and is gone before the base destructor clears the
        // objects, so the cans must let go of it first.
        for (auto& object : objects)
            static_cast<CActorEntity&>(*object).gasGenerator = nullptr;
    }
    FakeGasJet jet;
};

TEST_F(SprayTest, InitClearsTheRequestAndWithGasStopsTheOutput) {
    MakeCan(CanFields(3));
    EXPECT_EQ(jet.requested, 0);
    EXPECT_EQ(jet.emission, 0.0f);
    FakeGasJet other;
    // Puts the fake back to its never-told values, so what is read next can only come from the
    // second can.
    jet = other;
    MakeCan("");
    EXPECT_EQ(jet.requested, 0);
    EXPECT_EQ(jet.emission, -1.0f) << "a can without gas leaves the output alone";
}

// The count runs 3, 2, 1, 0: one unit for the request and one for each of the next two steps. A
// step's answer tells whether gas remains after it, not whether gas left during it, so the step
// that uses the last unit answers false with the output still full.
TEST_F(SprayTest, SprayingMetersAFrameOfGasAndAnswersWhetherAUnitRemains) {
    CSprayObject& can = MakeCan(CanFields(3));
    can.SetSpraying(true);
    EXPECT_TRUE(can.spraying);
    EXPECT_EQ(jet.requested, 1);
    EXPECT_EQ(jet.emission, 1.0f);
    EXPECT_EQ(can.Gas()->GetUnitCount(), 2) << "the request itself lets a frame of gas out";
    // Lowered by hand so that the step's own write of 1 can be seen.
    jet.emission = 0.5f;
    EXPECT_TRUE(can.SprayStep());
    EXPECT_EQ(jet.emission, 1.0f) << "each step keeps the output full while gas remains";
    EXPECT_EQ(can.Gas()->GetUnitCount(), 1);
    EXPECT_FALSE(can.SprayStep()) << "the last unit gone";
    EXPECT_EQ(can.Gas()->GetUnitCount(), 0);
    EXPECT_EQ(jet.emission, 1.0f) << "the step that empties it still let gas out";
    // Empty: nothing leaves any more, though he still holds the button.
    EXPECT_FALSE(can.SprayStep());
    // The output drops to zero one step after the can ran dry. Request and output are separate:
    // the request stays on for as long as the button is held.
    EXPECT_EQ(jet.emission, 0.0f);
    can.SetSpraying(true);
    EXPECT_TRUE(can.spraying) << "the request is kept";
    EXPECT_EQ(jet.requested, 1);
    EXPECT_EQ(jet.emission, 0.0f);
    EXPECT_TRUE(can.IsContentsEmpty());
    // Letting go switches the jet off and lets nothing out.
    can.SetSpraying(false);
    EXPECT_FALSE(can.spraying);
    EXPECT_EQ(jet.requested, 0);
}

// The outward spray reports the jet's hit only while the can sprays, and meters that frame's gas itself; a
// frame without a hit leaves the metering to the spraying.
TEST_F(SprayTest, TheOutwardSprayReportsWhereItsGasMeetsABodyAndMetersThatFrame) {
    CSprayObject& can = MakeCan(CanFields(5));
    jet.hits = true;
    jet.hitPoint = {172.0f, 1.3f, 209.4f, 1.0f};
    Vec4 point{0, 0, 0, 1};
    // The jet already reports a hit here, so it is the can's own spraying flag that holds the
    // answer back.
    EXPECT_FALSE(can.SprayOutwardHit(&point)) << "a can not spraying hits nothing";
    EXPECT_EQ(can.Gas()->GetUnitCount(), 5);
    can.SetSpraying(true);
    // One of the five units went with the request, which leaves four before the first hit is asked
    // for.
    ASSERT_EQ(can.Gas()->GetUnitCount(), 4);
    EXPECT_TRUE(can.SprayOutwardHit(&point));
    EXPECT_FLOAT_EQ(point.x, 172.0f);
    EXPECT_FLOAT_EQ(point.z, 209.4f);
    EXPECT_EQ(can.Gas()->GetUnitCount(), 3) << "the hit frame lets its gas out";
    jet.hits = false;
    EXPECT_FALSE(can.SprayOutwardHit(&point));
    EXPECT_EQ(can.Gas()->GetUnitCount(), 3) << "a free jet's frame is the spraying's to meter";
    jet.hits = true;
    // Drains the three remaining units: the steps answer true at 2 and 1, then false at 0, which
    // ends the loop. Spraying stays set, so the refusal below is due to the empty can alone.
    while (can.SprayStep()) {
    }
    ASSERT_TRUE(can.spraying);
    EXPECT_FALSE(can.SprayOutwardHit(&point)) << "an empty can's gas meets nothing";
    can.SetSpraying(false);
    EXPECT_FALSE(can.SprayOutwardHit(&point)) << "let go, the jet no longer counts";
    EXPECT_FALSE(CSprayObject().SprayOutwardHit(&point)) << "a can without a jet";
}

TEST_F(SprayTest, ABurningJetDrawsGasAtTheBurningFlowAndLightsTheCansStateBit) {
    CSprayObject& can = MakeCan(CanFields(6));
    jet.burning = true;
    // Manage is what refreshes the lit bit from the jet, so it is called after each change to the
    // fake before the bit is read.
    can.Manage();
    EXPECT_TRUE(can.stateBits & kObjectStateLit) << "the state bit mirrors the burning jet";
    // SetSpraying was never called: SprayStep meters gas whatever the request flag says. Six units
    // less four leaves two.
    EXPECT_TRUE(can.SprayStep());
    EXPECT_EQ(can.Gas()->GetUnitCount(), 2) << "four units a frame while it burns";
    jet.burning = false;
    can.Manage();
    EXPECT_FALSE(can.stateBits & kObjectStateLit);
    jet.burning = true;
    // The burning flow asks for four units but only two are left, so the count stops at zero and
    // does not go below it.
    EXPECT_FALSE(can.SprayStep());
    EXPECT_EQ(can.Gas()->GetUnitCount(), 0);
    can.Manage();
    EXPECT_FALSE(can.stateBits & kObjectStateLit) << "no gas left: the bit stays clear";
}

TEST_F(SprayTest, WithoutAJetNothingIsMeteredAndWithoutGasTheStepAnswersFalse) {
    CSprayObject& dry = MakeCan(CanFields(2), false);
    dry.SetSpraying(true);
    EXPECT_TRUE(dry.spraying);
    // The answer depends on the units left, not on gas flowing, so a full can without a jet still
    // says true.
    EXPECT_TRUE(dry.SprayStep());
    EXPECT_EQ(dry.Gas()->GetUnitCount(), 2) << "no jet: no gas leaves";
    CSprayObject& none = MakeCan("");
    // Set to the never-told value so that a write by the can without gas would show.
    jet.emission = -1.0f;
    none.SetSpraying(true);
    EXPECT_EQ(jet.requested, 1) << "the request still reaches the jet";
    EXPECT_EQ(jet.emission, -1.0f);
    EXPECT_FALSE(none.SprayStep());
    EXPECT_FALSE(none.IsContentsEmpty()) << "no contents are not empty contents";
}

TEST_F(SprayTest, ResetEndsTheSpraying) {
    CSprayObject& can = MakeCan(CanFields(2));
    can.SetSpraying(true);
    can.Reset();
    EXPECT_FALSE(can.spraying);
}

TEST(SprayClasses, TheCanAndTheUsableObjectAreInventoryObjectsOfTheirOwnCodes) {
    struct Case {
        const CEntityClassDesc* desc;
        const char* code;
    };
    // Both classes share the inventory object's manager, so their own codes are what tells them
    // apart.
    const Case cases[] = {{&CSprayObject::s_ClassDesc, "AOSP"}, {&CUsableObject::s_ClassDesc, "AUSU"}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.desc->code, MakeClassCode(c.code)) << c.code;
        EXPECT_EQ(c.desc->manager, CInventoryObject::s_ClassDesc.manager) << c.code;
        EXPECT_NE(c.desc->factory, nullptr) << c.code;
    }
}

TEST_F(SprayTest, AUsableObjectReadsItsDataAsAnyInventoryObject) {
    const std::string fields = R"({"name": "EInventorySlotType", "type": "SINT32", "value": 7},
                                  {"name": "HandUsed", "type": "SINT32", "value": 1},
                                  {"name": "Objectlags", "type": "UINT32", "array": true, "values": [16]})";
    CUsableObject& usable = Make<CUsableObject>(0x5553, fields);
    // A plain inventory object reads the same fields as the yardstick. The final check against 7
    // shows that the data was really read, since two untouched defaults would also be equal.
    CInventoryObject& plain = Make<CInventoryObject>(0x4F42, fields);
    EXPECT_EQ(usable.slotType, plain.slotType);
    EXPECT_EQ(usable.hand, plain.hand);
    EXPECT_EQ(usable.objectFlags, plain.objectFlags);
    EXPECT_EQ(usable.slotType, 7);
}

}  // namespace
