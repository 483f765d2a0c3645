// Liquids: a tilted spout pours at its flow speed and a started unit counts as poured; a pierced liquid leaks
// only while its spout does not pour; a filled liquid tells its owner with itself as datum; a broken water
// bottle splashes once and pushes the water once; blood from packs; the flag word saved and restored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/core/progress/chunk_stream.h"
#include "game/inventory/contents/liquid_container.h"
#include "game/inventory/contents/liquid_content.h"
#include "tests/game/inventory/contents/contents_test_support.h"

namespace zorva::test {
namespace {

// Type 0 is read as kFlowSpout and type 1 as kFlowLeak. Of the flags used here, 2 makes the point
// follow the tilt of its owner, 1 makes it flow from the start, and 0 leaves it still until a call
// such as Pierce or SetFlowingOfType starts it.
std::string FlowPoint(int type, float speed, int flags) {
    // Every element of an array has the same keys.
    const std::string keys =
        IntKey("Type", type) + "," + FloatKey("FlowSpeed", speed) + "," + FlagsKey("Flags", flags);
    return R"({"children": [)" + keys + "]}";
}

// An empty list gives an empty array, so a liquid without flow points can be built too.
std::string Points(const std::vector<std::string>& points) {
    std::string items;
    for (const std::string& point : points)
        items += (items.empty() ? "" : ",") + point;
    return R"({"name": "FlowPoints", "type": "FlowPoint", "array": true, "values": [)" + items + "]}";
}

// Water (sub-type 0, volume 1) with the flow points, starting with the units.
std::string Water(int units, const std::vector<std::string>& points) {
    // Two sub-types are accepted, 0 and 1, and a unit of either takes one slot, so ten units fill
    // a container of capacity 10. A test that needs another sub-type builds its slot by hand.
    return Slot(0, Volumes({{0, 1}, {1, 1}}) + "," + IntKey("StartingSubType", 0) + "," +
                       IntKey("StartingNumUnits", units) + "," + Points(points));
}

// A half turn about X: Y and Z change sign together, so it stays a proper rotation and not a
// mirror. The last row is the translation, here the origin.
constexpr Mat44 kUpsideDown = {{{1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}}};

// Stands in for the world a liquid acts on: the calls are written to lists that the tests compare,
// and nothing is simulated.
class RecordingLiquidWorld : public ILiquidWorld {
  public:
    float DecalThreshold(int32_t) override { return 0.0f; }
    // The int32_t reference is left as the caller passed it; the decal's type and the translation
    // row of its matrix are what is kept.
    void GenerateFlowDecal(int32_t type, const Mat44& where, int32_t&, float, bool) override {
        flowDecals.push_back(type);
        flowDecalPlaces.push_back(where.r[3]);
    }
    // One call adds one entry to each of the three lists, so the same index in them describes the
    // same splash.
    void CastBreakDecal(int32_t type, const Vec4&, const Vec4&, bool hit, bool burning) override {
        breakDecals.push_back(type);
        hits.push_back(hit);
        burningSplashes.push_back(burning);
    }
    bool AddWaterImpulse(const Vec4&, float halfSize, float power, float time) override {
        // Stored in the order half size, power, time, which is the order the break test lists its
        // expected numbers in.
        impulses.push_back({halfSize, power, time});
        return true;
    }
    // Compares addresses only, so a test can use any object as the character. The default is null,
    // which a null hitter equals.
    bool IsCharacter(void* hitter) override { return hitter == character; }
    void SetOnFire(void*, const Vec4&, const Vec4&) override { ++fires; }
    void* character = nullptr;

    std::vector<int32_t> flowDecals, breakDecals;
    std::vector<Vec4> flowDecalPlaces;
    std::vector<bool> hits, burningSplashes;
    std::vector<std::vector<float>> impulses;
    int fires = 0;
};

class LiquidContentTest : public ContentsTest {
  protected:
    // The world is installed through a global setter, so it is shared by all liquids and not tied
    // to this fixture's containers. The body runs after the members are built, so the address
    // given is that of a finished object.
    LiquidContentTest() { SetLiquidWorld(&world); }
    // Taken back here because the member world is destroyed right after this body, and the setter
    // would otherwise keep a dangling pointer.
    ~LiquidContentTest() override { SetLiquidWorld(nullptr); }

    CLiquidContent& Liquid(CObjectContents& contents) {
        // The dynamic cast checks more than the type number: the slot must really have been read
        // into the liquid class.
        auto* liquid = dynamic_cast<CLiquidContent*>(contents.FindByType(ECONTENT_TYPE_Liquid));
        EXPECT_NE(liquid, nullptr);
        return *liquid;
    }
    // Frames of the step (0.1 s unless given; a step exact in binary leaves no fraction behind).
    static void Run(CObjectContents& contents, float seconds, float step = 0.1f) {
        // The half rounds the quotient to the nearest frame count. 2.2 / 0.1 may come out slightly
        // under 22 in floats, and plain truncation would then lose a frame.
        for (int i = 0; i < int(seconds / step + 0.5f); ++i)
            contents.Update(step, false);
    }

    RecordingLiquidWorld world;
    FakeContentsOwner owner;
};

TEST_F(LiquidContentTest, ALiquidSlotIsALiquidContentWithItsFlowPoints) {
    CObjectContents& contents =
        Make({Water(10, {FlowPoint(0, 2.0f, 2), FlowPoint(1, 1.0f, 0)})}, 10, "", &owner);
    CLiquidContent& liquid = Liquid(contents);
    // An assertion, not an expectation, because the lines below index into the array.
    ASSERT_EQ(liquid.FlowPoints.count, 2u);
    EXPECT_EQ(liquid.FlowPoints.items[0].Type, kFlowSpout);
    // Comes from the flag value 2 given to the first point.
    EXPECT_EQ(liquid.FlowPoints.items[0].tilt, 1);
    EXPECT_FLOAT_EQ(liquid.FlowPoints.items[0].FlowSpeed, 2.0f);
    EXPECT_TRUE(liquid.HasLeakFlowPoint());
    EXPECT_EQ(liquid.GetUnitCount(), 10);
}

TEST_F(LiquidContentTest, ATiltedSpoutPoursAtItsSpeedAndTiltedBackAfter2point2sLeavesFive) {
    CObjectContents& contents = Make({Water(10, {FlowPoint(0, 2.0f, 2)})}, 10, "", &owner);
    // At 2 units a second one unit takes half a second, so 2.2 s upside down pours 4.4 units: four
    // are gone and the fifth has begun.
    CLiquidContent& liquid = Liquid(contents);
    // Upright: nothing pours.
    Run(contents, 1.0f);
    EXPECT_EQ(liquid.GetUnitCount(), 10);
    EXPECT_EQ(liquid.GetFlowingType(), kFlowNone);
    owner.matrix = kUpsideDown;
    Run(contents, 2.2f);
    EXPECT_EQ(liquid.GetUnitCount(), 6);  // four whole units so far
    EXPECT_EQ(liquid.GetFlowingType(), kFlowSpout);
    owner.matrix = kMat44Identity;
    // A step of zero lets the liquid notice the new tilt without any time passing, so the change
    // from 6 to 5 comes from stopping and not from further flow.
    contents.Update(0.0f, false);
    // The started fifth unit counts as poured.
    EXPECT_EQ(liquid.GetUnitCount(), 5);
    EXPECT_EQ(liquid.GetFlowingType(), kFlowNone);
    // Held down until empty: it stops by itself.
    owner.matrix = kUpsideDown;
    // Five units last 2.5 s at this speed, so 4 s runs well past the end and also shows that the
    // count does not drop below zero.
    Run(contents, 4.0f);
    EXPECT_TRUE(liquid.IsEmpty());
    EXPECT_EQ(liquid.GetFlowingType(), kFlowNone);
    // The container's own counter must agree with the liquid. A missing counter yields -1, so the
    // check fails instead of reading through null.
    EXPECT_EQ(contents.counter ? contents.counter->current : -1, 0);
}

// A spout whose pouring direction follows a transform of its own, turned upside down (a half turn about X).
std::string FollowingSpout(float rotX, float rotW) {
    // Kind 1 selects a fixed position, given as a rotation quaternion in x, y, z, w order and a
    // point. With x = 1 and w = 0 it is a half turn about X, so its Y axis points down; with x = 0
    // and w = 1 it is no turn at all.
    const std::string follow =
        R"({"name": "FlowRotationFollowTransform", "type": "PositionChoice", "children": [
            {"name": "if", "type": "PositionKind", "children": [{"name": "Type", "type": "SINT32", "value": 1}]},
            {"name": "then", "type": "PositionAbsolute", "children": [
              {"name": "FromRM", "type": "RotPos", "children": [
                {"name": "Rot", "type": "FLOAT", "array": true, "values": [)" +
        std::to_string(rotX) + ", 0.0, 0.0, " + std::to_string(rotW) +
        R"(]},
                {"name": "Pos", "type": "FLOAT", "array": true, "values": [0.0, 0.0, 0.0, 1.0]}]}]}]})";
    // First among the point's keys.
    return R"({"children": [)" + follow + "," + IntKey("Type", 0) + "," + FloatKey("FlowSpeed", 2.0f) + "," +
           FlagsKey("Flags", 2) + "]}";
}

TEST_F(LiquidContentTest, ASpoutWithAFollowTransformPoursAlongThatTransformsYAxisNotTheOwners) {
    struct Case {
        const char* what;
        float rotX, rotW;
        Mat44 owner;
        bool pours;
    };
    // The two rows set the transform and the bottle against each other, so a spout that went by
    // the owner's tilt would give the wrong answer in both.
    for (const Case& c : {Case{"its transform down, the bottle upright", 1.0f, 0.0f, kMat44Identity, true},
                          Case{"its transform up, the bottle upside down", 0.0f, 1.0f, kUpsideDown, false}}) {
        CObjectContents& contents = Make({Water(10, {FollowingSpout(c.rotX, c.rotW)})}, 10, "", &owner);
        CLiquidContent& liquid = Liquid(contents);
        ASSERT_EQ(liquid.FlowPoints.count, 1u) << c.what;
        // A kind other than 0 shows that the transform was read. Without it the rows below would
        // be testing an ordinary spout.
        EXPECT_NE(liquid.FlowPoints.items[0].FlowRotationFollowTransform.kind, 0) << c.what;
        owner.matrix = c.owner;
        Run(contents, 1.0f);
        EXPECT_EQ(liquid.GetFlowingType(), c.pours ? kFlowSpout : kFlowNone) << c.what;
        // One second at 2 units a second takes 10 down to 8.
        EXPECT_EQ(liquid.GetUnitCount(), c.pours ? 8 : 10) << c.what;
        // Cleared, the point lets its source go (the arena keeps the point's memory).
        const CFlowPoint* point = &liquid.FlowPoints.items[0];
        // The point's address was taken before this call, since the liquid's own list need not
        // lead to it once cleared.
        contents.Clear();
        EXPECT_EQ(point->FlowRotationFollowTransform.kind, 0) << c.what;
    }
}

TEST_F(LiquidContentTest, APouringSpoutsDecalsStartAtItsDecalSourceCarriedByTheOwner) {
    // A fixed source with no rotation, 0.1 below the bottle's origin in the bottle's own space.
    const std::string source =
        R"({"name": "GenerationDecalSource", "type": "PositionChoice", "children": [
            {"name": "if", "type": "PositionKind", "children": [{"name": "Type", "type": "SINT32", "value": 1}]},
            {"name": "then", "type": "PositionAbsolute", "children": [
              {"name": "FromRM", "type": "RotPos", "children": [
                {"name": "Rot", "type": "FLOAT", "array": true, "values": [0.0, 0.0, 0.0, 1.0]},
                {"name": "Pos", "type": "FLOAT", "array": true, "values": [0.0, -0.1, 0.0, 1.0]}]}]}]})";
    const std::string point = R"({"children": [)" + source + "," + IntKey("Type", 0) + "," +
                              FloatKey("FlowSpeed", 2.0f) + "," + FloatKey("DecalFlowSpeed", 1.0f) + "," +
                              FlagsKey("Flags", 2) + "]}";
    CObjectContents& contents = Make({Water(10, {point})}, 10, "", &owner);
    owner.matrix = kUpsideDown;
    // The half turn makes the offset (0, -0.1, 0) into (0, 0.1, 0), and adding this translation
    // gives (5, 1.1, 0). An offset carried without the turn would end at 0.9, and one that ignored
    // the owner would have x = 0.
    owner.matrix.r[3] = {5.0f, 1.0f, 0.0f, 1.0f};
    Run(contents, 0.5f);
    ASSERT_EQ(Liquid(contents).GetFlowingType(), kFlowSpout);
    // Guards the access to the first entry below.
    ASSERT_FALSE(world.flowDecalPlaces.empty());
    EXPECT_NEAR(world.flowDecalPlaces[0].x, 5.0f, 1e-5f);
    EXPECT_NEAR(world.flowDecalPlaces[0].y, 1.1f, 1e-5f)
        << "0.1 along the bottle's own -Y, which points up while it is held upside down";
}

TEST_F(LiquidContentTest, APointFlowingAtStartFlowsFromTheFirstFrameWhenTheLiquidHoldsUnits) {
    struct Case {
        const char* what;
        int units;
        bool flows;
    };
    // Both rows have the same leak and differ only in the units, so the empty one shows that the
    // start flag alone does not set off a flow.
    for (const Case& c : {Case{"full", 10, true}, Case{"empty", 0, false}}) {
        // A leak flowing at start: the container starts pierced and drips a unit a second.
        CObjectContents& contents = Make({Water(c.units, {FlowPoint(1, 1.0f, 1)})}, 10, "", &owner);
        CLiquidContent& liquid = Liquid(contents);
        // Checked before any Update: the flow is already running when Make returns.
        EXPECT_EQ(liquid.GetFlowingType(), c.flows ? kFlowLeak : kFlowNone) << c.what;
        // A leak that flows from the start counts as pierced, though Pierce was not called. With
        // no units to leak the mark is not set either.
        EXPECT_EQ(liquid.IsPierced(), c.flows) << c.what;
        Run(contents, 2.0f);
        EXPECT_EQ(liquid.GetUnitCount(), c.flows ? 8 : 0) << c.what;
        contents.Clear();
    }
}

TEST_F(LiquidContentTest, APiercedFullContainerLeaksOnlyWhileItsSpoutDoesNotPour) {
    CObjectContents& contents =
        Make({Water(10, {FlowPoint(0, 2.0f, 2), FlowPoint(1, 1.0f, 0)})}, 10, "", &owner);
    CLiquidContent& liquid = Liquid(contents);
    // The bottle is upright and its spout still, so the leak starts within this call and needs no
    // frame.
    liquid.Pierce();
    EXPECT_TRUE(liquid.IsPierced());
    EXPECT_EQ(liquid.GetFlowingType(), kFlowLeak);
    // Steps of 0.25 add up exactly, so two seconds end on a whole unit. A fraction left over would
    // count as a started unit when the leak stops below and would throw the later counts off by
    // one.
    Run(contents, 2.0f, 0.25f);
    EXPECT_EQ(liquid.GetUnitCount(), 8);  // the leak at 1 a second
    owner.matrix = kUpsideDown;
    // Zero time again: the switch from leak to spout shows in the flags before either has let
    // anything more out.
    contents.Update(0.0f, false);
    EXPECT_EQ(liquid.FlowPoints.items[1].flowing, 0);
    EXPECT_EQ(liquid.FlowPoints.items[0].flowing, 1);
    Run(contents, 1.0f, 0.25f);
    // Four frames of 0.25 s at 2 a second take 8 down to 6. Had the leak run alongside, 5 would be
    // left.
    EXPECT_EQ(liquid.GetUnitCount(), 6);  // the spout alone, at 2 a second
    owner.matrix = kMat44Identity;
    contents.Update(0.0f, false);
    EXPECT_EQ(liquid.FlowPoints.items[1].flowing, 1);
    EXPECT_EQ(liquid.FlowPoints.items[0].flowing, 0);
}

// Switched on by its caller (the hand's use), the spout of a pierced liquid stops the leak; switched off, the
// leak runs again while liquid remains.
TEST_F(LiquidContentTest, ASpoutSwitchedOnStopsThePiercedLeakAndSwitchedOffStartsItAgain) {
    // The spout has flag 0, so tilt plays no part and the calls below alone switch it.
    CObjectContents& contents =
        Make({Water(10, {FlowPoint(0, 2.0f, 0), FlowPoint(1, 1.0f, 0)})}, 10, "", &owner);
    CLiquidContent& liquid = Liquid(contents);
    liquid.Pierce();
    ASSERT_EQ(liquid.FlowPoints.items[1].flowing, 1);
    // No Update follows before the checks: starting or stopping the spout sets the leak within the
    // same call.
    liquid.SetFlowingOfType(kFlowSpout, true);
    EXPECT_EQ(liquid.FlowPoints.items[0].flowing, 1);
    EXPECT_EQ(liquid.FlowPoints.items[1].flowing, 0) << "the spout pours: no leak";
    liquid.SetFlowingOfType(kFlowSpout, false);
    EXPECT_EQ(liquid.FlowPoints.items[0].flowing, 0);
    EXPECT_EQ(liquid.FlowPoints.items[1].flowing, 1) << "the leak again";
}

// The inventory's look of the level: the display material of the sub-type asked, none for another.
TEST_F(LiquidContentTest, TheDisplayMaterialIsTheOneOfTheSubTypeAsked) {
    // The numbers 55 and 66 are arbitrary and merely have to differ from each other and from 0,
    // which is the answer when nothing matches.
    const std::string materials =
        R"({"name": "MaterialDisplay", "type": "LiquidMaterial", "array": true, "values": [
            {"children": [)" +
        IntKey("Type", 0) + R"(, {"name": "Material", "type": "UINT64", "value": 55}]},
            {"children": [)" +
        IntKey("Type", 1) + R"(, {"name": "Material", "type": "UINT64", "value": 66}]}]})";
    CObjectContents& contents = Make({Slot(0, Volumes({{0, 1}, {1, 1}}) + "," + IntKey("StartingSubType", 0) +
                                                  "," + IntKey("StartingNumUnits", 2) + "," + materials)},
                                     10, "", &owner);
    const CLiquidContent& liquid = Liquid(contents);
    EXPECT_EQ(liquid.FindDisplayMaterial(0), 55u);
    EXPECT_EQ(liquid.FindDisplayMaterial(1), 66u);
    // No entry exists for sub-type 2, so the answer is 0 and not the first or the nearest
    // material.
    EXPECT_EQ(liquid.FindDisplayMaterial(2), 0u);
}

TEST_F(LiquidContentTest, FillingTellsTheOwnerEvent8WithTheLiquidAsDatum) {
    CObjectContents& contents = Make({Water(0, {FlowPoint(0, 2.0f, 2)})}, 10, "", &owner);
    CLiquidContent& liquid = Liquid(contents);
    // Drops whatever the owner heard while the container was being set up, so that the count of
    // one below belongs to the fill.
    owner.events.clear();
    owner.data.clear();
    // Filled here means no longer empty, not full: 3 units in a capacity of 10 are enough. The
    // later step from 3 to 4 starts from a liquid that already holds some and stays silent.
    liquid.AddUnits(3, kLiquidWater, nullptr);
    ASSERT_EQ(owner.events.size(), 1u);
    EXPECT_EQ(owner.events[0], kContentEventLiquidFilled);
    EXPECT_EQ(owner.data[0], &liquid);
    // More units into a filled liquid tell nothing more.
    liquid.AddUnits(1, kLiquidWater, nullptr);
    EXPECT_EQ(owner.events.size(), 1u);
}

TEST_F(LiquidContentTest, BreakingAFullWaterBottleSplashesDownwardOnceAndPushesTheWaterOnce) {
    CObjectContents& contents = Make({Water(10, {FlowPoint(0, 2.0f, 2)})}, 10, "", &owner);
    // The three flags are quiet, hit and burning, as the other break tests use them, followed by
    // the place and the hitter. With hit false, the splash is cast down from the bottle.
    ASSERT_TRUE(contents.Break(false, false, false, Vec4{0, 0, 0, 1}, nullptr));
    EXPECT_EQ(world.breakDecals, std::vector<int32_t>{11});
    EXPECT_EQ(world.hits, std::vector<bool>{false});
    ASSERT_EQ(world.impulses.size(), 1u);
    // Half size 2, power 1000 and time 2, in the order the recording world stores them.
    EXPECT_EQ(world.impulses[0], (std::vector<float>{2.0f, 1000.0f, 2.0f}));
}

TEST_F(LiquidContentTest, AQuietOrEmptyBreakCastsNoDecal) {
    struct Case {
        int units;
        bool quiet;
        size_t decals, impulses;
    };
    // Quiet silences the splash but not the push on the water, so the first row still expects one
    // impulse. An empty bottle gives neither, even when it is not quiet.
    for (const Case c : {Case{10, true, 0, 1}, Case{0, false, 0, 0}}) {
        // A world for each row, so the counts start from zero and need no clearing.
        RecordingLiquidWorld fresh;
        SetLiquidWorld(&fresh);
        // The liquid has no flow points here: breaking does not depend on them.
        CObjectContents& contents = Make({Water(c.units, {})}, 10, "", &owner);
        contents.Break(c.quiet, false, false, Vec4{0, 0, 0, 1}, nullptr);
        EXPECT_EQ(fresh.breakDecals.size(), c.decals) << c.units << " " << c.quiet;
        EXPECT_EQ(fresh.impulses.size(), c.impulses) << c.units << " " << c.quiet;
    }
    // The last row's world died with its loop pass, so the fixture's own is put back before
    // anything else can use the pointer.
    SetLiquidWorld(&world);
}

TEST_F(LiquidContentTest, TheSavedFlagWordKeepsThePiercedBitAndTheRestoredLiquidLeaks) {
    CObjectContents& saved = Make({Water(10, {FlowPoint(1, 1.0f, 0)})}, 10, "", &owner);
    Liquid(saved).Pierce();
    // Three seconds at 1 unit a second leave 7 of the 10.
    Run(saved, 3.0f);
    CChunkWriter stream;
    ASSERT_TRUE(stream.Create(16384));
    saved.SaveContext(stream);
    // The chunk is looked up by its tag among those written, and the words are then read by
    // position.
    const uint32_t* chunk = stream.FindChunk(nullptr, kContentsSaveTag, stream.CurrentChunk());
    ASSERT_NE(chunk, nullptr);
    // Header (2), slot count, nine type words, then amount, sub-type and the flag word.
    EXPECT_EQ(chunk[12], 7u);
    EXPECT_EQ(chunk[14], uint32_t(kLiquidPierced));
    // Built full and unpierced, so that 7 units and the leak can come from nothing but the record.
    CObjectContents& restored = Make({Water(10, {FlowPoint(1, 1.0f, 0)})}, 10, "", &owner);
    restored.RestoreContext(stream);
    CLiquidContent& liquid = Liquid(restored);
    EXPECT_TRUE(liquid.IsPierced());
    EXPECT_EQ(liquid.GetUnitCount(), 7);
    EXPECT_EQ(liquid.GetFlowingType(), kFlowLeak) << "a pierced liquid refilled leaks again";
}

TEST_F(LiquidContentTest, BloodFromPacksTakesTheLastOrTheIndexedPackAndNothingFromAnEmptyTable) {
    CObjectContents& packs = Make({Slot(ECONTENT_TYPE_BloodPack, "")}, 10, "", &owner);
    auto& source = static_cast<CBloodPackContent&>(*packs.FindByType(ECONTENT_TYPE_BloodPack));
    // The slot is written out because Water lists volumes for sub-types 0 and 1 only. Capacity 20
    // leaves room for all the packs, so a refusal below is not due to a full container.
    CObjectContents& target = Make({Slot(0, Volumes({{2, 1}}))}, 20, "", &owner);
    CLiquidContent& liquid = Liquid(target);
    liquid.TakeFrom(source, -1);
    EXPECT_TRUE(liquid.IsEmpty()) << "an empty pack table gives nothing";
    // The table is filled by hand: two packs, of 3 and 5 units.
    source.packCount = 2;
    source.blood[0] = 3;
    source.blood[1] = 5;
    // An index of -1 means the last pack held, here blood[1] with 5 units.
    liquid.TakeFrom(source, -1);
    EXPECT_EQ(liquid.GetUnitCount(), 5);
    EXPECT_EQ(liquid.subType, kLiquidBlood);
    // A plain index picks that pack: blood[0] adds 3 to the 5, making 8.
    liquid.TakeFrom(source, 0);
    EXPECT_EQ(liquid.GetUnitCount(), 8);
    // With two packs set up, index 7 is out of range, and the call changes nothing instead of
    // falling back to the last pack.
    liquid.TakeFrom(source, 7);  // past the packs held
    EXPECT_EQ(liquid.GetUnitCount(), 8);
}

TEST_F(LiquidContentTest, AHitBreakSplashesAtTheHitAndABurningFuelSetsItsHitterOnFire) {
    struct Case {
        int subType;
        bool burning, characterHitter;
        size_t decals;
        int fires;
    };
    // Used for their addresses alone, as two distinct identities; the values are not read.
    int hitterObject = 0, characterObject = 0;
    // Fire needs both a flammable liquid and a burning break: the second row lacks the flame and
    // the third the fuel. In the last row the hitter is a character, who is set on fire without a
    // splash being cast.
    for (const Case c :
         {Case{kLiquidFlammable, true, false, 1, 1}, Case{kLiquidFlammable, false, false, 1, 0},
          Case{kLiquidWater, true, false, 1, 0}, Case{kLiquidFlammable, true, true, 0, 1}}) {
        RecordingLiquidWorld fresh;
        fresh.character = &characterObject;
        SetLiquidWorld(&fresh);
        CObjectContents& contents =
            Make({Slot(0, Volumes({{c.subType, 1}}) + "," + IntKey("StartingSubType", c.subType) + "," +
                              IntKey("StartingNumUnits", 5))},
                 10, "", &owner);
        void* hitter = c.characterHitter ? static_cast<void*>(&characterObject) : &hitterObject;
        contents.Break(false, true, c.burning, Vec4{1, 2, 3, 1}, hitter);
        EXPECT_EQ(fresh.breakDecals.size(), c.decals) << c.subType << c.burning << c.characterHitter;
        // In the row with a character no splash is recorded, so this loop and the one below have
        // nothing to check there.
        for (const bool atHit : fresh.hits)
            EXPECT_TRUE(atHit) << "a splash at the hit point, not cast down";
        EXPECT_EQ(fresh.fires, c.fires) << c.subType << c.burning << c.characterHitter;
        // The splash burns with the break.
        for (const bool alight : fresh.burningSplashes)
            EXPECT_EQ(alight, c.burning) << c.subType << c.burning << c.characterHitter;
    }
    SetLiquidWorld(&world);
}

TEST_F(LiquidContentTest, ASpoutPouringIntoATargetFillsItAsTheUnitsLeave) {
    CObjectContents& bottle = Make({Water(10, {FlowPoint(0, 2.0f, 2)})}, 10, "", &owner);
    // The glass has an owner of its own, so turning the bottle's matrix over does not tilt the
    // glass as well.
    FakeContentsOwner other;
    CObjectContents& glass = Make({Water(0, {FlowPoint(0, 0.0f, 0)})}, 10, "", &other);
    CLiquidContent& source = Liquid(bottle);
    CLiquidContent& target = Liquid(glass);
    source.SetPourTarget(kFlowSpout, &target);
    EXPECT_EQ(source.GetPourTarget(kFlowSpout), &target);
    owner.matrix = kUpsideDown;
    // Only the bottle is updated: its own frames move the units, two in one second, and the glass
    // needs no Update to receive them.
    Run(bottle, 1.0f, 0.25f);
    EXPECT_EQ(source.GetUnitCount(), 8);
    EXPECT_EQ(target.GetUnitCount(), 2);
    source.ClearPourTarget(kFlowSpout);
    EXPECT_EQ(source.GetPourTarget(kFlowSpout), nullptr);
    // The spout is still upside down and goes on pouring, from 8 to 6, while the glass keeps its
    // 2.
    Run(bottle, 1.0f, 0.25f);
    EXPECT_EQ(target.GetUnitCount(), 2) << "no target: the rest runs to the ground";
    // A small glass (capacity 3) takes what it has room for, and no more than is poured.
    CObjectContents& small = Make({Water(0, {FlowPoint(0, 0.0f, 0)})}, 3, "", &other);
    CLiquidContent& cup = Liquid(small);
    source.SetPourTarget(kFlowSpout, &cup);
    // The 6 units left run out in exactly 3 s. The cup takes 3 and the other 3 are lost, so a full
    // target does not hold the spout back.
    Run(bottle, 3.0f, 0.25f);
    EXPECT_EQ(cup.GetUnitCount(), 3);
    EXPECT_TRUE(source.IsEmpty());
}

// The pour's link: the container poured into names the bottle in his hand as its transfer source, the
// bottle's spout runs into it at its own speed until the link goes (unlinked, or the hero's step done).
TEST_F(LiquidContentTest, AContainerLinkedToTheHeldBottleFillsFromItsSpoutUntilUnlinked) {
    // Flag 0 keeps the spout free of tilt, and the owner stays upright throughout, so any flow
    // here comes from the link.
    CObjectContents& bottle = Make({Water(10, {FlowPoint(0, 2.0f, 0)})}, 10, "", &owner);
    FakeContentsOwner other;
    CLiquidContainer& jar = Make<CLiquidContainer>({Water(0, {FlowPoint(0, 0.0f, 0)})}, 10, "", &other);
    // One call does three things: it records the bottle, makes the jar's liquid the spout's target
    // and starts the spout.
    jar.SetTransferSource(&bottle);
    EXPECT_EQ(jar.transferSource, &bottle);
    EXPECT_EQ(Liquid(bottle).GetFlowingType(), kFlowSpout);
    Run(bottle, 1.0f, 0.25f);
    EXPECT_EQ(Liquid(bottle).GetUnitCount(), 8);
    EXPECT_EQ(Liquid(jar).GetUnitCount(), 2);
    // At this moment 8 is both what the bottle still holds and the room left in the jar.
    EXPECT_EQ(bottle.TransferAmount(jar), 8.0f);
    jar.OnHeroActionDone();
    EXPECT_EQ(jar.transferSource, nullptr);
    EXPECT_EQ(Liquid(bottle).GetPourTarget(kFlowSpout), nullptr);
    EXPECT_NE(Liquid(bottle).GetFlowingType(), kFlowSpout) << "the spout stops with the step";
    // A further second with the link gone must move nothing, which shows that the flow itself has
    // stopped and not just the pointers.
    Run(bottle, 1.0f, 0.25f);
    EXPECT_EQ(Liquid(bottle).GetUnitCount(), 8);
    EXPECT_EQ(Liquid(jar).GetUnitCount(), 2);
    // Linked again and unlinked by the pour's own end (a null source): the same.
    jar.SetTransferSource(&bottle);
    // The second link pours two more units, 8 to 6 and 2 to 4. The run after the null source adds
    // nothing, so the final counts are those of this one second.
    Run(bottle, 1.0f, 0.25f);
    jar.SetTransferSource(nullptr);
    Run(bottle, 1.0f, 0.25f);
    EXPECT_EQ(Liquid(bottle).GetUnitCount(), 6);
    EXPECT_EQ(Liquid(jar).GetUnitCount(), 4);
}

// What links nothing: a source without a spout (a leak only) or without a liquid, itself, and a
// container without a liquid; and a link another container made since is not undone by the first.
TEST_F(LiquidContentTest, AContainerLinksOnlyASpoutOfAnotherLiquidAndUndoesOnlyItsOwnLink) {
    FakeContentsOwner other;
    CObjectContents& leaky = Make({Water(10, {FlowPoint(1, 2.0f, 0)})}, 10, "", &owner);
    CObjectContents& dry = Make({Slot(12, IntKey("StartingNumUnits", 0))}, 10, "", &owner);
    CLiquidContainer& jar = Make<CLiquidContainer>({Water(0, {FlowPoint(0, 0.0f, 0)})}, 10, "", &other);
    CLiquidContainer& box = Make<CLiquidContainer>({Slot(12, IntKey("StartingNumUnits", 0))}, 10, "", &other);
    CObjectContents& bottle = Make({Water(10, {FlowPoint(0, 2.0f, 0)})}, 10, "", &owner);
    // The cast gives the list a single pointer type. The jar stands in it as its own source, which
    // must be refused like the other two.
    for (CObjectContents* source : {&leaky, &dry, static_cast<CObjectContents*>(&jar)}) {
        jar.SetTransferSource(source);
        EXPECT_EQ(jar.transferSource, nullptr);
    }
    box.SetTransferSource(&bottle);
    EXPECT_EQ(box.transferSource, nullptr);
    // A refused link must leave the source alone too: no target set and no spout started.
    EXPECT_EQ(Liquid(bottle).GetPourTarget(kFlowSpout), nullptr);
    EXPECT_NE(Liquid(bottle).GetFlowingType(), kFlowSpout);

    CLiquidContainer& cup = Make<CLiquidContainer>({Water(0, {FlowPoint(0, 0.0f, 0)})}, 10, "", &other);
    jar.SetTransferSource(&bottle);
    cup.SetTransferSource(&bottle);
    // The cup linked last, so the bottle is now the cup's. Ending the jar's step must not clear a
    // target or stop a spout that belongs to another container.
    jar.OnHeroActionDone();
    EXPECT_EQ(Liquid(bottle).GetPourTarget(kFlowSpout), &Liquid(cup));
    EXPECT_EQ(Liquid(bottle).GetFlowingType(), kFlowSpout);
    cup.Clear();
    EXPECT_EQ(Liquid(bottle).GetPourTarget(kFlowSpout), nullptr) << "a cleared container lets go";
}

// The bottle poured from goes first (its bank unloaded, its object cleared or unresolved mid-pour): the
// container it pours into lets go of it at once, so that nothing later reaches back into the freed
// bottle; and a bottle linked by a second container is the second's alone.
TEST_F(LiquidContentTest, ASourceTornDownMidPourUnlinksTheContainerItPoursInto) {
    FakeContentsOwner other;
    // Both teardowns go through the same checks. The lambdas capture nothing, which is what lets
    // them convert to plain function pointers.
    const struct {
        const char* teardown;
        void (*run)(CObjectContents&);
    } rows[] = {
        {"Clear", [](CObjectContents& c) { c.Clear(); }},
        {"Unresolve", [](CObjectContents& c) { c.Unresolve(); }},
    };
    for (const auto& row : rows) {
        CObjectContents& bottle = Make({Water(10, {FlowPoint(0, 2.0f, 0)})}, 10, "", &owner);
        CLiquidContainer& jar = Make<CLiquidContainer>({Water(0, {FlowPoint(0, 0.0f, 0)})}, 10, "", &other);
        CLiquidContent& source = Liquid(bottle);
        jar.SetTransferSource(&bottle);
        ASSERT_EQ(jar.transferSource, &bottle) << row.teardown;
        // The link is held at both ends: the container names its source and the source's liquid
        // names the container. The way back is what lets a dying bottle find whoever points at it.
        EXPECT_EQ(source.pourLink, &jar) << row.teardown;
        Run(bottle, 1.0f, 0.25f);
        row.run(bottle);
        EXPECT_EQ(jar.transferSource, nullptr) << row.teardown;
        EXPECT_EQ(source.pourLink, nullptr) << row.teardown;
        EXPECT_EQ(source.GetPourTarget(kFlowSpout), nullptr) << row.teardown;
        // Letting go does not take back what was poured: the jar keeps the two units from its one
        // second.
        EXPECT_EQ(Liquid(jar).GetUnitCount(), 2) << row.teardown;
    }
    CObjectContents& bottle = Make({Water(10, {FlowPoint(0, 2.0f, 0)})}, 10, "", &owner);
    CLiquidContainer& jar = Make<CLiquidContainer>({Water(0, {FlowPoint(0, 0.0f, 0)})}, 10, "", &other);
    CLiquidContainer& cup = Make<CLiquidContainer>({Water(0, {FlowPoint(0, 0.0f, 0)})}, 10, "", &other);
    jar.SetTransferSource(&bottle);
    // Taking over the bottle has to clear the jar's end as well. Otherwise the jar would keep a
    // pointer that the bottle, which now knows only the cup, could not clear when it goes.
    cup.SetTransferSource(&bottle);
    EXPECT_EQ(jar.transferSource, nullptr) << "the first container still holds a bottle the second took";
    EXPECT_EQ(Liquid(bottle).pourLink, &cup);
    bottle.Clear();
    EXPECT_EQ(cup.transferSource, nullptr);
}

TEST_F(LiquidContentTest, ACopyTakesTheUnitsAndThePiercedBitAndAShortRecordRestoresNothing) {
    CObjectContents& from = Make({Water(6, {FlowPoint(1, 1.0f, 0)})}, 10, "", &owner);
    Liquid(from).Pierce();
    // Starts empty and unpierced, so both checks below show something copied.
    CObjectContents& to = Make({Water(0, {FlowPoint(1, 1.0f, 0)})}, 10, "", &owner);
    Liquid(to).CopyFrom(Liquid(from));
    EXPECT_EQ(Liquid(to).GetUnitCount(), 6);
    EXPECT_TRUE(Liquid(to).IsPierced());
    // Amount and sub-type without the flag word. A record is three words long, in the same order
    // as in the saved chunk above.
    const uint32_t two[2] = {4, 0};
    CChunkReader shortReader(two, 2);
    EXPECT_FALSE(Liquid(to).RestoreRecord(shortReader));
    const uint32_t three[3] = {4, 0, 0};
    CChunkReader fullReader(three, 3);
    EXPECT_TRUE(Liquid(to).RestoreRecord(fullReader));
    EXPECT_EQ(Liquid(to).GetUnitCount(), 4);
    // The zero flag word replaces the old one and is not merged into it, so the bit that came with
    // the copy is gone.
    EXPECT_FALSE(Liquid(to).IsPierced());
}

// Counts starts and stops and hands out instance numbers, so a test can tell a new effect from
// none.
class CountingEffects : public IContentsEffects {
  public:
    uint64_t Start(uint64_t fx, const Mat44&, IContentsOwner&) override {
        ++started;
        // A zero effect still counts as started but gets instance 0, the value a point holds when
        // no effect runs. The others are numbered from 101 on.
        return fx ? ++next : 0;
    }
    // Goes through Start so that linked and placed effects share one count, whichever way the
    // liquid chooses.
    uint64_t Link(uint64_t fx, IContentsOwner& owner) override { return Start(fx, kMat44Identity, owner); }
    bool IsRunning(uint64_t) override { return true; }
    void Stop(uint64_t) override { ++stopped; }
    uint64_t next = 100;
    int started = 0, stopped = 0;
};

TEST_F(LiquidContentTest, AFlowingPointsEffectStopsWhileItsUnitsAreHiddenAndStartsAgainWhenShown) {
    CountingEffects effects;
    SetContentsEffects(&effects);
    // Ties effect 77 to sub-type 0, the one Water starts with; the number is arbitrary but must
    // not be zero.
    const std::string fx =
        R"({"name": "FlowFxData", "type": "FlowFx", "array": true, "values": [{"children": [)" +
        IntKey("LiquidSubType", 0) + R"(, {"name": "FlowFx", "type": "UINT64", "value": 77}]}]})";
    const std::string point = R"({"children": [)" + IntKey("Type", 1) + "," + FloatKey("FlowSpeed", 0.5f) +
                              "," + FlagsKey("Flags", 0) + "," + fx + "]}";
    CObjectContents& contents = Make({Water(10, {point})}, 10, "", &owner);
    CLiquidContent& liquid = Liquid(contents);
    liquid.Pierce();
    EXPECT_EQ(effects.started, 1) << "the leak's effect";
    // Hiding stops the effect and clears the point's instance, so that showing the units knows to
    // start a new one and does not take the old one for still running.
    liquid.SetUnitsHidden(true);
    EXPECT_EQ(effects.stopped, 1);
    EXPECT_EQ(liquid.FlowPoints.items[0].fxInstance, 0u);
    liquid.SetUnitsHidden(false);
    EXPECT_EQ(effects.started, 2);
    EXPECT_NE(liquid.FlowPoints.items[0].fxInstance, 0u);
    // The effects object is local to this test and the containers are cleared later by the
    // fixture, so the global pointer has to be reset here.
    SetContentsEffects(nullptr);
}

// A tilted spout's flow effect goes with the flow when the bottle is turned back up.
TEST_F(LiquidContentTest, ATiltedSpoutsEffectStopsWhenItIsTurnedBackUp) {
    CountingEffects effects;
    SetContentsEffects(&effects);
    const std::string fx =
        R"({"name": "FlowFxData", "type": "FlowFx", "array": true, "values": [{"children": [)" +
        IntKey("LiquidSubType", 0) + R"(, {"name": "FlowFx", "type": "UINT64", "value": 77}]}]})";
    const std::string point = R"({"children": [)" + IntKey("Type", 0) + "," + FloatKey("FlowSpeed", 2.0f) +
                              "," + FlagsKey("Flags", 2) + "," + fx + "]}";
    CObjectContents& contents = Make({Water(10, {point})}, 10, "", &owner);
    CLiquidContent& liquid = Liquid(contents);
    owner.matrix = kUpsideDown;
    // One short frame upside down is enough for the spout to start and its effect with it.
    contents.Update(0.1f, false);
    ASSERT_EQ(effects.started, 1);
    ASSERT_NE(liquid.FlowPoints.items[0].fxInstance, 0u);
    owner.matrix = kMat44Identity;
    contents.Update(0.1f, false);
    // Exactly one stop for one start, and the instance is cleared with it, so the effect is
    // neither left running nor stopped twice.
    EXPECT_EQ(effects.stopped, 1);
    EXPECT_EQ(liquid.FlowPoints.items[0].fxInstance, 0u);
    SetContentsEffects(nullptr);
}

}  // namespace
}  // namespace zorva::test
