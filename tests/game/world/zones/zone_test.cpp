/*
 * Tests of single volumes come first, then hand-made zones that combine inclusive and exclusive
 * volumes behind coarse bounds, an active flag and a transform. Later tests load zones from JSON
 * records through a bank's type table, which also puts the qualifying ones on the lists of the
 * global g_ZoneManager until Destroy takes them off. The last two carry the active state through a
 * chunk stream. Those table tests rely on the fixture, which installs the zone bank type and the
 * arena service before a bank is made.
 */
#include "game/world/zones/zone.h"

#include <gtest/gtest.h>

#include <string>

#include "game/core/progress/chunk_stream.h"
#include "game/objects/registry/object_banks.h"
#include "game/resources/banks/type_table.h"
#include "tests/game/resources/record_fixture.h"

namespace {

// Sizes are full extents, so Box(2, 4, 6) reaches 1, 2 and 3 from its centre. The matrix takes
// world points into the volume's own space: to place a box at x = 10, pass a translation of -10.
ZoneVolume Box(float w, float h, float l, const Mat44& inv = kMat44Identity) {
    ZoneVolume v;
    v.matrixInv = inv;
    v.width = w, v.height = h, v.length = l;
    return v;
}
ZoneVolume Ball(float r, const Mat44& inv = kMat44Identity) {
    ZoneVolume v;
    v.matrixInv = inv;
    v.radius = r;
    return v;
}
// The length runs along Y between the centres of the two caps, and the radius comes on top:
// Capsule(1, 4) ends at 4 / 2 + 1 = 3 above and below its centre.
ZoneVolume Capsule(float r, float length) {
    ZoneVolume v;
    v.radius = r, v.length = length;
    return v;
}

// An active zone of the volumes with coarse bounds wide enough to pass everything.
struct TestZone {
    TestZone(std::initializer_list<ZoneVolume> in, std::initializer_list<ZoneVolume> out = {})
        : inc(in), exc(out) {
        // The zone gets bare pointers into the two vectors, so these must not grow or be replaced
        // afterwards. A copied TestZone would still point at the volumes of the one it was copied
        // from.
        zone.inclusive = inc.data(), zone.inclusiveCount = uint32_t(inc.size());
        zone.exclusive = exc.data(), zone.exclusiveCount = uint32_t(exc.size());
        zone.sphereRadius = 100.0f;
        zone.boxMin = {-100, -100, -100, 1};
        zone.boxMax = {100, 100, 100, 1};
        // Both flags are set because they do different work: kZoneActive is the present state,
        // kZoneActiveAtStart the one that a re-arm goes back to.
        zone.props = kZoneActiveAtStart | kZoneActive;
    }
    std::vector<ZoneVolume> inc, exc;
    CZone zone;
};

TEST(ZoneVolumes, ThePointTestOfEachShapeIncludesItsBounds) {
    struct Case {
        const char* what;
        ZoneVolume volume;
        Vec4 point;
        bool inside;
    } cases[] = {
        {"capsule length 4 radius 1, inside its cap", Capsule(1, 4), {0, 2.9f, 0, 1}, true},
        {"capsule length 4 radius 1, beyond its cap", Capsule(1, 4), {0, 3.1f, 0, 1}, false},
        {"capsule side", Capsule(1, 4), {1, 0, 0, 1}, true},
        {"capsule, beside its cap", Capsule(1, 4), {0.8f, 2.8f, 0, 1}, false},
        {"box face", Box(2, 4, 6), {1, 0, 0, 1}, true},
        {"box corner", Box(2, 4, 6), {1, 2, 3, 1}, true},
        {"box, past its length", Box(2, 4, 6), {0, 0, 3.01f, 1}, false},
        {"sphere surface", Ball(2), {0, 0, 2, 1}, true},
        {"sphere, outside", Ball(2), {1.5f, 1.5f, 0, 1}, false},
        {"moved box: its inverse matrix takes the point home",
         Box(2, 2, 2, Mat44SetTranslation({-10, 0, 0, 1})),
         {10.5f, 0, 0, 1},
         true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.volume.ContainsPoint(c.point), c.inside) << c.what;
}

TEST(ZoneVolumes, SphereRadiiTurnWithTheVolume) {
    // A box turned 45 degrees about Z keeps the sphere's radius on both axes.
    const ZoneVolume turned = Box(4, 4, 4, Mat44RotationZ(kPi / 4));
    // The half size is 2, so 1.9 fits and 2.1 does not. A radius rotated like a vector would grow
    // to about 1.9 * 1.41 = 2.7 on one axis and wrongly fail.
    EXPECT_TRUE(turned.ContainsSphere({0, 0, 0, 1}, 1.9f));
    EXPECT_FALSE(turned.ContainsSphere({0, 0, 0, 1}, 2.1f));
    // In the box's space 3.9 along Y becomes about 2.76 on both axes, within 2 + 2. The 4.5 of the
    // next line becomes 3.18, past 2 + 1.
    EXPECT_TRUE(turned.TouchesSphere({0, 3.9f, 0, 1}, 2.0f));
    EXPECT_FALSE(turned.TouchesSphere({0, 4.5f, 0, 1}, 1.0f));
    const ZoneVolume ball = Ball(2);
    EXPECT_TRUE(ball.ContainsSphere({1, 0, 0, 1}, 0.9f));
    EXPECT_FALSE(ball.ContainsSphere({1, 0, 0, 1}, 1.1f));
    // The distance of 3 equals the two radii together, 2 + 1: bare contact counts as touching.
    EXPECT_TRUE(ball.TouchesSphere({3, 0, 0, 1}, 1.0f));
    // A sphere as thick as the capsule itself does not count as contained, even at the centre. In
    // the next line the sphere is 0.4 past the cap's centre, and 0.4 + 0.5 stays below 1.
    EXPECT_FALSE(Capsule(1, 4).ContainsSphere({0, 0, 0, 1}, 1.0f));
    EXPECT_TRUE(Capsule(1, 4).ContainsSphere({0, 2.4f, 0, 1}, 0.5f));
}

TEST(Zones, InclusiveMinusExclusive) {
    TestZone both({Box(4, 4, 4)}, {Ball(1)});
    EXPECT_EQ(both.zone.ContainsPoint({0, 0, 0, 1}), nullptr) << "in both volumes: outside";
    // The answer is the address of the inclusive volume that holds the point, not just a yes, so
    // callers can tell which one matched.
    EXPECT_EQ(both.zone.ContainsPoint({1.8f, 0, 0, 1}), &both.inc[0]);
    EXPECT_EQ(both.zone.ContainsSphere({1.5f, 1.5f, 0, 1}, 0.2f), &both.inc[0]);
    // The sphere lies wholly in the box, but its near side is at 1.2 - 0.3 = 0.9, within the
    // ball's radius of 1. Contact with an exclusive volume is enough to refuse it.
    EXPECT_EQ(both.zone.ContainsSphere({1.2f, 0, 0, 1}, 0.3f), nullptr) << "touches the exclusive ball";
    // The inverse translation of -5 puts this ball at x = +5, away from the origin, so the search
    // has to go on to the second volume.
    TestZone second({Ball(1, Mat44SetTranslation({-5, 0, 0, 1})), Box(4, 4, 4)});
    EXPECT_EQ(second.zone.ContainsPoint({0, 0, 0, 1}), &second.inc[1]) << "the first volume holding it";
    TestZone none({});
    EXPECT_EQ(none.zone.ContainsPoint({0, 0, 0, 1}), nullptr);
    EXPECT_EQ(none.zone.TouchesSphere({0, 0, 0, 1}, 1.0f), nullptr);
}

TEST(Zones, CoarseBoundsRejectFirst) {
    TestZone zone({Box(4, 4, 4)});
    // The volume still reaches x = 2, but the bounds now stop at 1. Bounds that do not enclose the
    // volumes therefore cut off points the volumes hold, as the check at 1.5 shows.
    zone.zone.boxMax = {1, 100, 100, 1};
    EXPECT_EQ(zone.zone.ContainsPoint({1.5f, 0, 0, 1}), nullptr) << "outside the box";
    EXPECT_NE(zone.zone.ContainsPointWithoutBounds({1.5f, 0, 0, 1}), nullptr);
    zone.zone.sphereRadius = 1.0f;
    EXPECT_EQ(zone.zone.ContainsPoint({0, 1.2f, 0, 1}), nullptr) << "outside the sphere";
    // The volume alone would hold this sphere. It is refused because a contained sphere must have
    // a radius strictly below that of the coarse sphere, and here both are 1.
    EXPECT_EQ(zone.zone.ContainsSphere({0, 0, 0, 1}, 1.0f), nullptr) << "not smaller than the sphere";
    // Touching adds the radii for the coarse test: the centre is 1.5 away, less than 1 + 1,
    // although as a point it would be outside.
    EXPECT_NE(zone.zone.TouchesSphere({0, 1.5f, 0, 1}, 1.0f), nullptr);
}

TEST(Zones, ADeactivatedZoneHoldsNothingUntilReArmed) {
    TestZone zone({Box(4, 4, 4)});
    zone.zone.SetActive(false);
    EXPECT_EQ(zone.zone.ContainsPoint({0, 0, 0, 1}), nullptr);
    EXPECT_EQ(zone.zone.TouchesSphere({0, 0, 0, 1}, 1.0f), nullptr);
    zone.zone.QuitPass2();  // world reset: Props bit 0 decides
    EXPECT_NE(zone.zone.ContainsPoint({0, 0, 0, 1}), nullptr);
    // The zone is active at this moment, so the check shows that Rearm can also switch a zone off:
    // it takes over the start flag whichever way that points.
    zone.zone.props &= ~kZoneActiveAtStart;
    zone.zone.Rearm();
    EXPECT_FALSE(zone.zone.IsActive());
}

TEST(Zones, TheAttachedTransformMovesTestedPointsAndTheMatrix) {
    TestZone zone({Box(2, 2, 2)});
    // The attached transform applies to the tested point, not to the zone. A shift of -10 brings x
    // = 10 to the origin, inside the box, and takes x = 0 to -10, outside it.
    const Mat44 back = Mat44SetTranslation({-10, 0, 0, 1});
    zone.zone.SetAttachedTransform(&back);
    EXPECT_NE(zone.zone.ContainsPoint({10, 0, 0, 1}), nullptr);
    EXPECT_EQ(zone.zone.ContainsPoint({0, 0, 0, 1}), nullptr);
    EXPECT_FLOAT_EQ(zone.zone.GetMatrix().r[3].x, -10.0f);
    // A carrier moving the zone to x = 5 carries its volumes along.
    zone.zone.SetAttachedTransform(nullptr);
    // A carried matrix works the other way round from the attached transform: it is the zone's
    // placement, so +5 moves the volume to x = 5 and the point 5.5 lies within its half size of 1.
    zone.zone.SetCarriedMatrix(Mat44SetTranslation({5, 0, 0, 1}));
    EXPECT_NE(zone.zone.ContainsPoint({5.5f, 0, 0, 1}), nullptr);
    EXPECT_EQ(zone.zone.ContainsPoint({0, 0, 0, 1}), nullptr);
    EXPECT_FLOAT_EQ(zone.zone.GetCarriedMatrix().r[3].x, 5.0f);
    TestZone bare({});
    EXPECT_EQ(Mat44NearlyEqual(bare.zone.GetMatrix(), kMat44Identity), 0);
}

using recordtest::RecordTest;
using recordtest::RootJson;
using recordtest::TestBank;
using recordtest::Tree;

// Builds the record of one zone with a single capsule, whose inverse matrix ends in a translation
// of -1 and so places it at x = +1. The id is quoted text and may be hexadecimal. SizedZoneJson
// searches for the exact text of the min and max values, so their spacing matters.
std::string ZoneJson(const char* id, const char* name, uint32_t props, float visual) {
    return std::string(R"({"children": [{"name": "__Hc", "type": "UINT64", "value": ")") + id + R"("},
        {"name": "__Name", "type": "STRING", "value": ")" +
           name + R"("},
        {"name": "BSphere", "type": "S", "children": [
            {"name": "Center", "type": "FLOAT", "array": true, "values": [0, 0, 0, 1]},
            {"name": "Radius", "type": "FLOAT", "value": 10}]},
        {"name": "AABBox", "type": "B", "children": [
            {"name": "min", "type": "FLOAT", "array": true, "values": [-5, -5, -5, 1]},
            {"name": "max", "type": "FLOAT", "array": true, "values": [5, 5, 5, 1]}]},
        {"name": "Props", "type": "UINT32", "value": )" +
           std::to_string(props) + R"(},
        {"name": "Visual_Stimuli_Modifier", "type": "FLOAT", "value": )" +
           std::to_string(visual) + R"(},
        {"name": "_InclusiveVolumes", "type": "V", "array": true, "values": [
            {"children": [{"name": "MatrixInv", "type": "FLOAT", "array": true,
                           "values": [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, 0, 0, 1]},
                          {"name": "Radius", "type": "FLOAT", "value": 1},
                          {"name": "Length", "type": "FLOAT", "value": 4}]}]}]})";
}

// The object model's bank service as the game installs it: memory from the bank's own arena.
class BankArenas final : public CObjectBanks {
  public:
    void* FindKindObject(const CResourceBank*, uint32_t, uint64_t) override { return nullptr; }
    void* ArenaAlloc(CResourceBank* bank, size_t bytes) override {
        return bank ? bank->ArenaAlloc(bytes) : nullptr;
    }
};

class ZoneTableTest : public RecordTest {
  protected:
    void SetUp() override {
        RecordTest::SetUp();
        // The type has to be installed before a test makes its TestBank, because the tests look up
        // the "Zone" table in that bank. TearDown undoes the steps in reverse.
        InstallZoneBankType();
        SetObjectBanks(&arenas_);
    }
    void TearDown() override {
        // The service is a member of this fixture, so it is withdrawn before the fixture goes and
        // the pointer would dangle.
        SetObjectBanks(nullptr);
        RemoveZoneBankType();
        RecordTest::TearDown();
    }

  private:
    BankArenas arenas_;
};

TEST_F(ZoneTableTest, ZonesLoadTheirVolumesFlagsAndModifiers) {
    TestBank bank("ZONES");
    Tree tree(RootJson(
        R"({"name": "Zone", "type": "T", "children": [{"name": "Items", "type": "I", "array": true,
        "values": [)" +
        ZoneJson("0x10", "Listed", 1, 99.0f) + ", " + ZoneJson("0x20", "Plain", 2, 100.0f) + "]}]}"));
    CResourceTypeTable* table = &bank.bank.Table(size_t(TypeTableIndex("Zone")));
    // The id range 0 to UINT64_MAX takes in the whole table. Load and Init are both asserted
    // because the lookups below depend on the zones they set up.
    ASSERT_EQ(table->Load(&bank.bank, tree.Root(), 0, UINT64_MAX), -1);
    ASSERT_EQ(table->Init(&bank.bank, 0, UINT64_MAX), -1);
    auto* listed = static_cast<CZone*>(table->Find(0x10));
    auto* plain = static_cast<CZone*>(table->Find(0x20));
    ASSERT_NE(listed, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(listed->IsActive()) << "Props bit 0";
    EXPECT_FALSE(plain->IsActive());
    ASSERT_EQ(listed->inclusiveCount, 1u);
    // The capsule sits one unit along X (its inverse matrix moves points back by one).
    EXPECT_NE(listed->ContainsPoint({1, 2.9f, 0, 1}), nullptr);
    EXPECT_EQ(listed->ContainsPoint({1, 3.1f, 0, 1}), nullptr);
    EXPECT_EQ(g_ZoneManager.StimulusZones(), listed) << "a modifier of 99.0 is listed";
    EXPECT_EQ(listed->stimulusNext, nullptr) << "one of 100 is not";
    EXPECT_EQ(FindZone(&bank.bank, 0x20), plain);
    EXPECT_EQ(FindZone(&bank.bank, 0), nullptr);
    // The manager is global and outlives the bank. Destroying the zones must take them off its
    // list, or the list would lead into the bank's released memory and into the next test.
    ASSERT_EQ(table->Destroy(&bank.bank, 0, UINT64_MAX), -1);
    EXPECT_EQ(g_ZoneManager.StimulusZones(), nullptr);
}

// A zone whose box runs from the corner (the origin unless given) to the other corner.
std::string SizedZoneJson(const char* id, const char* to, const char* from = "0, 0, 0") {
    std::string json = ZoneJson(id, "Sized", 1, 100.0f);
    const std::string min = "[-5, -5, -5, 1]", max = "[5, 5, 5, 1]";
    // If the text is not found, the position is npos and replace throws std::out_of_range, so a
    // changed layout in ZoneJson stops the test instead of leaving the default box.
    json.replace(json.find(min), min.size(), std::string("[") + from + ", 1]");
    json.replace(json.find(max), max.size(), std::string("[") + to + ", 1]");
    return json;
}

// Size means max minus min on each axis, and the limit is strict: 99.5 passes, exactly 99 on any
// one axis does not. Zone 0x60 runs from -100 to 100 and so measures 200.
TEST_F(ZoneTableTest, OnlyZonesAbove99InEverySizeAreLarge) {
    TestBank bank("ZONES");
    Tree tree(RootJson(
        R"({"name": "Zone", "type": "T", "children": [{"name": "Items", "type": "I", "array": true,
        "values": [)" +
        SizedZoneJson("0x10", "100, 100, 100") + ", " + SizedZoneJson("0x20", "100, 99, 100") + ", " +
        SizedZoneJson("0x30", "99.5, 200, 300") + ", " + SizedZoneJson("0x40", "99, 200, 300") + ", " +
        SizedZoneJson("0x50", "100, 100, 99") + ", " +
        SizedZoneJson("0x60", "100, 100, 100", "-100, -100, -100") + "]}]}"));
    CResourceTypeTable* table = &bank.bank.Table(size_t(TypeTableIndex("Zone")));
    // Init is not called here, yet IsLarge already answers below: zones join the large list during
    // Load.
    ASSERT_EQ(table->Load(&bank.bank, tree.Root(), 0, UINT64_MAX), -1);
    struct Case {
        uint64_t id;
        bool large;
    } cases[] = {{0x10, true}, {0x20, false}, {0x30, true}, {0x40, false}, {0x50, false}, {0x60, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const auto* zone = static_cast<CZone*>(table->Find(c.id));
        ASSERT_NE(zone, nullptr);
        EXPECT_EQ(g_ZoneManager.IsLarge(*zone), c.large);
    }
    ASSERT_EQ(table->Destroy(&bank.bank, 0, UINT64_MAX), -1);
    EXPECT_EQ(g_ZoneManager.LargeZones(), nullptr);
}

TEST(ZoneManager, TheLargeZoneListKeepsItsOthersWhenOneLeaves) {
    CZoneManager manager;
    CZone first, second, third;
    // Each link goes in at the head, so the list reads third, second, first.
    for (CZone* zone : {&first, &second, &third})
        manager.LinkLarge(*zone);
    manager.UnlinkLarge(third);  // the head
    EXPECT_EQ(manager.LargeZones(), &second);
    manager.UnlinkLarge(first);  // the tail
    EXPECT_EQ(manager.LargeZones(), &second);
    // Removing the tail must also clear the link of the zone before it, otherwise the list would
    // still lead to first.
    EXPECT_EQ(second.largeNext, nullptr);
    EXPECT_FALSE(manager.IsLarge(first));
    manager.UnlinkLarge(second);
    EXPECT_EQ(manager.LargeZones(), nullptr);
}

// Props 3 holds bit 1 besides the start flag, and that zone is written to the stream. The zone
// with Props 1 is left out.
TEST_F(ZoneTableTest, TheSavedZonesKeepTheirActiveStateInTheStream) {
    TestBank bank("ZONES");
    Tree tree(
        RootJson(R"({"name": "Zone", "type": "T", "children": [{"name": "Items", "type": "I", "array": true,
        "values": [)" +
                 ZoneJson("0x0000000200000001", "Saved", 3, 100.0f) + ", " +
                 ZoneJson("0x30", "NotSaved", 1, 100.0f) + "]}]}"));
    CResourceTypeTable* table = &bank.bank.Table(size_t(TypeTableIndex("Zone")));
    ASSERT_EQ(table->Load(&bank.bank, tree.Root(), 0, UINT64_MAX), -1);
    ASSERT_EQ(table->Init(&bank.bank, 0, UINT64_MAX), -1);
    auto* saved = static_cast<CZone*>(table->Find(0x0000000200000001ull));
    auto* notSaved = static_cast<CZone*>(table->Find(0x30));
    saved->SetActive(false);
    notSaved->SetActive(false);
    CChunkWriter stream;
    ASSERT_TRUE(stream.Create(4096));
    table->SaveStates(&stream);
    // ZNS { ZON { ZON: 0, ZND: 1, 2 } }: one zone only.
    const uint32_t* zns = stream.FindChunk(nullptr, ChunkTag("ZNS"), stream.Root());
    ASSERT_NE(zns, nullptr);
    const uint32_t* entry = stream.FindChunk(nullptr, ChunkTag("ZON"), zns);
    ASSERT_NE(entry, nullptr);
    // A chunk is two header words followed by its contents, so this search starts just behind the
    // first entry. Finding nothing there proves that the second zone was not written.
    EXPECT_EQ(stream.FindChunk(entry + 2 + ChunkLengthOf(entry), ChunkTag("ZON"), zns), nullptr);
    // The inner chunk has the same tag as the entry around it. Passing the entry as parent is what
    // makes the search go one level down.
    const uint32_t* own = stream.FindChunk(nullptr, ChunkTag("ZON"), entry);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own[0], 0x015A4F4Eu);
    // The first content word is the active state, 0 for a zone switched off.
    EXPECT_EQ(own[2], 0u);
    const uint32_t* id = stream.FindChunk(nullptr, ChunkTag("ZND"), entry);
    ASSERT_NE(id, nullptr);
    // The id 0x0000000200000001 has different halves, 1 and 2, so swapped words would show.
    EXPECT_EQ(id[2], 1u) << "low word first";
    EXPECT_EQ(id[3], 2u);
    // Switched on again so that the restore has something to change; otherwise the check below
    // would pass even if it did nothing.
    saved->SetActive(true);
    table->RestoreStates(&stream);
    EXPECT_FALSE(saved->IsActive());
    EXPECT_FALSE(notSaved->IsActive()) << "not in the stream: untouched";
    ASSERT_EQ(table->Destroy(&bank.bank, 0, UINT64_MAX), -1);
}

TEST_F(ZoneTableTest, AnUnknownIdInTheStreamIsSkipped) {
    TestBank bank("ZONES");
    Tree tree(
        RootJson(R"({"name": "Zone", "type": "T", "children": [{"name": "Items", "type": "I", "array": true,
        "values": [)" +
                 ZoneJson("0x40", "Here", 3, 100.0f) + "]}]}"));
    CResourceTypeTable* table = &bank.bank.Table(size_t(TypeTableIndex("Zone")));
    ASSERT_EQ(table->Load(&bank.bank, tree.Root(), 0, UINT64_MAX), -1);
    ASSERT_EQ(table->Init(&bank.bank, 0, UINT64_MAX), -1);
    CChunkWriter stream;
    ASSERT_TRUE(stream.Create(4096));
    // Two saved entries: an id no zone has, then the zone's, switched off.
    ASSERT_TRUE(stream.BeginChunk(ChunkTag("ZNS"), 1, false));
    // The unknown id comes first on purpose: a restore that gave up on it would never reach 0x40.
    // The layout is the one SaveStates writes, with the last argument of BeginChunk true for
    // chunks that hold words and false for those that hold chunks.
    for (uint32_t low : {0x99u, 0x40u}) {
        ASSERT_TRUE(stream.BeginChunk(ChunkTag("ZON"), 1, false));
        ASSERT_TRUE(stream.BeginChunk(ChunkTag("ZON"), 1, true));
        stream.WriteWord(0);
        stream.EndChunk();
        ASSERT_TRUE(stream.BeginChunk(ChunkTag("ZND"), 1, true));
        stream.WriteWord(low);
        stream.WriteWord(0);
        stream.EndChunk();
        // Closes the entry itself, after the two chunks inside it. BeginChunk and EndChunk must
        // pair up, with the one for ZNS following the loop.
        stream.EndChunk();
    }
    stream.EndChunk();
    table->RestoreStates(&stream);
    // Props 3 made this zone active at load, so being off now can only come from the second entry.
    EXPECT_FALSE(static_cast<CZone*>(table->Find(0x40))->IsActive());
    ASSERT_EQ(table->Destroy(&bank.bank, 0, UINT64_MAX), -1);
}

}  // namespace
