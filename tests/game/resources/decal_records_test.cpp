/*
 * Feeds small JSON trees to the decal, fire, brush, map and trajectory readers and checks the
 * records that come out, both the values given and the defaults filled in. Where a record list
 * holds something, the test also runs the matching clear, release or unbind and looks at what is
 * left. Some state outlives a test and is put back by hand: the two global decal lists, the log
 * sink of g_oxBank and the burned roots in g_ProgressState. A test that stops before its clean-up
 * leaves that state to the next one.
 */
#include "game/resources/decal_records.h"

#include <cstring>
#include <string>

#include "engine/platform/file/container.h"
#include "game/core/progress/progress_state.h"
#include "game/resources/game_data_arrays.h"
#include "tests/game/resources/record_fixture.h"

namespace recordtest {
namespace {

class DecalRecordTest : public RecordTest {};

// The data names no decal type: skid rows come out as type 1 and the splash row as type 0. The two
// searches take a type and no list, so rows have to be read into the two globals before they can
// be found.
TEST_F(DecalRecordTest, RowsTakeTheirTypeDefaultsAndSearchFindsTheFirst) {
    TestBank bank("DECALS");
    // Skid gives two rows of the same type that differ in capacity, 5 and 6. Splash nests one
    // material in one contact in one row, so a single read has to go down three arrays.
    Tree tree(
        RootJson(R"({"name": "Skid", "type": "SkidRow", "array": true, "values": [)"
                 R"({"children": [{"name": "DecalCapacity", "type": "SINT32", "value": 5}]},)"
                 R"({"children": [{"name": "DecalCapacity", "type": "SINT32", "value": 6}]}]},)"
                 R"({"name": "Splash", "type": "SplashRow", "array": true, "values": [{"children": [)"
                 R"({"name": "ContactArray", "type": "Contact", "array": true, "values": [{"children": [)"
                 R"({"name": "MaterialArray", "type": "Mat", "array": true, "values": [{"children": [)"
                 R"({"name": "Width", "type": "FLOAT", "value": 2}]}]}]}]}]}]})"));
    ReadSkidDecalConfigList(g_SkidDecalConfigs, &bank.bank, tree["Skid"]);
    ReadSplashDecalConfigList(g_SplashDecalConfigs, &bank.bank, tree["Splash"]);
    ASSERT_EQ(g_SkidDecalConfigs.count, 2);
    EXPECT_EQ(g_SkidDecalConfigs.elements[0].decalType, 1);
    EXPECT_EQ(g_SkidDecalConfigs.elements[0].speedForDelay, -1.0f);
    EXPECT_EQ(FindDecalConfigByType(1)->decalCapacity, 5);  // the first row of a repeated type
    // The splash row loaded above has type 0, yet this search misses it because it goes through
    // the skid rows.
    EXPECT_EQ(FindDecalConfigByType(0), nullptr);
    SplashDecalConfig* splash = FindDecalTypeDescByType(0);
    ASSERT_NE(splash, nullptr);
    ASSERT_EQ(splash->contacts.count, 1);
    // The contact names no duration and the material no maximum size, so 3 and 0.4 are defaults,
    // while the width of 2 is data.
    EXPECT_EQ(splash->contacts.elements[0].durationTime, 3.0f);
    ASSERT_EQ(splash->contacts.elements[0].materials.count, 1);
    EXPECT_EQ(splash->contacts.elements[0].materials.elements[0].width, 2.0f);
    EXPECT_FLOAT_EQ(splash->contacts.elements[0].materials.elements[0].sizeMax, 0.4f);
    // Both lists are globals, so rows left here would still be found by a later test. The search
    // for type 1, which succeeded above, must now give null.
    ClearSkidDecalContacts(g_SkidDecalConfigs);
    ClearSplashDecalContacts(g_SplashDecalConfigs);
    EXPECT_EQ(FindDecalConfigByType(1), nullptr);
}

// "FireParams": each key with its default, the two durations turned into rates of MaxPower.
TEST_F(DecalRecordTest, FireParamsTakeTheirDefaultsAndTurnTheDurationsIntoRates) {
    Tree empty(RootJson(R"({"name": "FireParams", "type": "FireParams", "children": []})"));
    // The parameters are a plain array addressed by index: 3 and 4 are the rates made from the
    // increase and decrease durations, 6 is FuelQuantity and 9 is AdditionnalVerticalTransfer.
    float p[12];
    ReadFireMaterialParams(empty["FireParams"], p);
    // Entries 3 and 4 are quotients, not durations: 100 over the default 10 s gives 10, and 100
    // over the default 5 s gives 20.
    const float defaults[12] = {100, 0, 0, 10, 20, 50, 6000, 1.5f, 0.21f, 0, 20, 100};
    for (int i = 0; i < 12; ++i)
        EXPECT_FLOAT_EQ(p[i], defaults[i]) << i;
    Tree given(RootJson(R"({"name": "FireParams", "type": "FireParams", "children": [)"
                        R"({"name": "MaxPower", "type": "FLOAT", "value": 60},)"
                        R"({"name": "AdditionnalVerticalTransfer", "type": "FLOAT", "value": 0.5}]})"));
    // The new MaxPower is divided by the default durations: 60 / 10 = 6 and 60 / 5 = 12. The array
    // still holds the results of the first read, so both rates have to be written again.
    ReadFireMaterialParams(given["FireParams"], p);
    EXPECT_FLOAT_EQ(p[3], 6.0f);
    EXPECT_FLOAT_EQ(p[4], 12.0f);
    EXPECT_FLOAT_EQ(p[9], 0.5f);
    // A decal configuration reads its "FireParams" block.
    TestBank bank("FIRE");
    Tree rows(RootJson(R"({"name": "Splash", "type": "SplashRow", "array": true, "values": [{"children": [)"
                       R"({"name": "FireParams", "type": "FireParams", "children": [)"
                       R"({"name": "FuelQuantity", "type": "FLOAT", "value": 250}]}]}]})"));
    // A local list keeps this row out of the global one that the searches by type go through.
    ElementList<SplashDecalConfig> list;
    ReadSplashDecalConfigList(list, &bank.bank, rows["Splash"]);
    ASSERT_EQ(list.count, 1);
    EXPECT_FLOAT_EQ(list.elements[0].fireParams[6], 250.0f);
    // Naming one key of the block leaves the others at their defaults, here 100 / 10.
    EXPECT_FLOAT_EQ(list.elements[0].fireParams[3], 10.0f);
    ClearSplashDecalContacts(list);
}

// A duration that is not above zero would make an infinite or negative rate: it is refused with a
// logged error naming the key, and the key's default duration makes the rate.
TEST_F(DecalRecordTest, FireParamsRefuseDurationsThatAreNotAboveZeroAndTakeTheDefault) {
    class Sink : public oxLogSink {
      public:
        // Text is appended rather than replaced, so a message is found even when other lines are
        // logged around it. The remaining arguments are dropped.
        uint32_t Output(int, const char*, const char*, int, const char* text) override {
            texts += text;
            return 0;
        }
        std::string texts;
    } sink;
    // The bank keeps a pointer to a sink on this stack frame, so it must be unset before the
    // function returns. The loop uses EXPECT, which does not leave the test, so the reset at the
    // end is reached after a failed check too.
    g_oxBank.SetSink(&sink);
    // MaxPower is 60 in each case. A refused value falls back to 10 s or 5 s and gives 6 or 12,
    // while 0.5 s is small but above zero and is taken: 60 / 0.5 = 120. A null message means that
    // no error may be logged.
    const struct {
        const char* key;
        float value;
        float increaseRate, decreaseRate;
        const char* logged;
    } kCases[] = {
        {"IncreaseDuration", 0.0f, 6.0f, 12.0f,
         "ERROR Fire material: IncreaseDuration 0 is not a duration above 0 s: 10 is used"},
        {"DecreaseDuration", -1.0f, 6.0f, 12.0f,
         "ERROR Fire material: DecreaseDuration -1 is not a duration above 0 s: 5 is used"},
        {"DecreaseDuration", 0.5f, 6.0f, 120.0f, nullptr},
    };
    for (const auto& c : kCases) {
        // Without this, the message of an earlier case could satisfy the search, or break the case
        // that expects no error.
        sink.texts.clear();
        Tree tree(RootJson(std::string(R"({"name": "FireParams", "type": "FireParams", "children": [)") +
                           R"({"name": "MaxPower", "type": "FLOAT", "value": 60}, {"name": ")" + c.key +
                           R"(", "type": "FLOAT", "value": )" + std::to_string(c.value) + "}]}"));
        float p[12];
        ReadFireMaterialParams(tree["FireParams"], p);
        EXPECT_FLOAT_EQ(p[3], c.increaseRate) << c.key << " " << c.value;
        EXPECT_FLOAT_EQ(p[4], c.decreaseRate) << c.key << " " << c.value;
        if (c.logged)
            EXPECT_NE(sink.texts.find(c.logged), std::string::npos) << sink.texts;
        else
            EXPECT_EQ(sink.texts.find("ERROR"), std::string::npos) << sink.texts;
    }
    g_oxBank.SetSink(nullptr);
}

// Fire brush patterns of the game data: the box, the positions four floats at a time (10 floats give two)
// and the connectivity, read in place; a child that is no array of 4-byte values gives none; the release
// empties them.
TEST_F(DecalRecordTest, BrushPatternsAreReadInPlaceAndReleased) {
    ResetXmbVectorReaderSlots();  // the box corners have a layout of their own
    TestBank bank("BRUSH");
    Tree tree(RootJson(
        R"({"name": "DecalFireBrushPattern", "type": "Pattern", "array": true, "values": [{"children": [)"
        R"({"name": "AABBox", "type": "Box", "children": [)"
        R"({"name": "min", "type": "V", "children": [{"name": "X", "type": "FLOAT", "value": -1},)"
        R"({"name": "Y", "type": "FLOAT", "value": 0}, {"name": "Z", "type": "FLOAT", "value": 0}]},)"
        R"({"name": "max", "type": "V", "children": [{"name": "X", "type": "FLOAT", "value": 0},)"
        R"({"name": "Y", "type": "FLOAT", "value": 2}, {"name": "Z", "type": "FLOAT", "value": 0}]}]},)"
        R"({"name": "brushpositions", "type": "FLOAT", "array": true, "values": [1,2,3,4,5,6,7,8,9,10]},)"
        R"({"name": "verticesconnectivity", "type": "UINT32", "array": true, "values": [0, 1, 2]}]}]})"));
    // The two children fail for different reasons: the first is an array, but of 1-byte elements,
    // and the second has 4 bytes but is a single value.
    Tree odd(RootJson(R"({"name": "brushpositions", "type": "UINT8", "array": true, "values": [1, 2, 3, 4]},)"
                      R"({"name": "verticesconnectivity", "type": "UINT32", "value": 4})"));
    RecordArray<BrushPattern> patterns;
    ReadBrushPatterns(patterns, &bank.bank, tree["DecalFireBrushPattern"]);
    ASSERT_EQ(patterns.count, 1);
    const BrushPattern& first = patterns.records[0];
    EXPECT_EQ(first.box.min.x, -1.0f);
    EXPECT_EQ(first.box.min.w, 1.0f);
    EXPECT_EQ(first.box.max.y, 2.0f);
    // Ten floats make two whole positions; the 9 and 10 left over are not counted.
    ASSERT_EQ(first.positionCount, 2);
    float second[4];
    // The offset is in bytes: 16 skips the four floats of the first position. Copying the floats
    // out avoids relying on the alignment of data that is read in place.
    std::memcpy(second, first.positions + 16, sizeof second);
    EXPECT_EQ(second[0], 5.0f);
    EXPECT_EQ(second[3], 8.0f);
    EXPECT_EQ(first.connectivityCount, 3);
    BrushPattern other;
    ReadBrushPattern(other, odd.Root());
    EXPECT_EQ(other.positions, nullptr);
    EXPECT_EQ(other.positionCount, 0);
    EXPECT_EQ(other.connectivity, nullptr);
    // This tree has no box at all, so w = 1 is what a new pattern starts with. The corners read
    // above name no W either and also keep 1.
    EXPECT_EQ(other.box.max.w, 1.0f);
    // The release empties the records where they stand, so the pointer is taken first and used
    // afterwards to look at the emptied record.
    BrushPattern* records = patterns.records;
    ReleaseBrushPatterns(patterns);
    EXPECT_EQ(patterns.count, 0);
    EXPECT_EQ(records[0].positions, nullptr);
    EXPECT_EQ(records[0].connectivityCount, 0);
}

// A map record is placed by the transform under "PositionOnMap" ("FromRM": "Rot", "Pos").
TEST_F(DecalRecordTest, MapRecordsArePlacedByTheirTransform) {
    ResetXmbVectorReaderSlots();
    TestBank bank("MAPPOS");
    Tree tree(RootJson(
        R"({"name": "PositionOnMap", "type": "Placed", "children": [{"name": "FromRM", "type": "RM", "children": [)"
        R"({"name": "Rot", "type": "Q", "children": [{"name": "X", "type": "FLOAT", "value": 0},)"
        R"({"name": "Y", "type": "FLOAT", "value": 1}, {"name": "Z", "type": "FLOAT", "value": 0},)"
        R"({"name": "W", "type": "FLOAT", "value": 0}]},)"
        R"({"name": "Pos", "type": "P", "children": [{"name": "X", "type": "FLOAT", "value": 3},)"
        R"({"name": "Y", "type": "FLOAT", "value": 4}, {"name": "Z", "type": "FLOAT", "value": 5}]}]}]})"));
    MapPositionRecord record;
    // A new record starts with the identity rotation. The data holds (0, 1, 0, 0), so the fourth
    // value going from 1 to 0 shows that the rotation was really replaced.
    EXPECT_EQ(record.placement.rotation[3], 1.0f);
    // The reader gets the parent node and finds the "PositionOnMap" block by name.
    ReadMapPositionRecord(record, &bank.bank, tree.Root());
    EXPECT_EQ(record.placement.rotation[1], 1.0f);
    EXPECT_EQ(record.placement.rotation[3], 0.0f);
    EXPECT_EQ(record.placement.position[0], 3.0f);
    EXPECT_EQ(record.placement.position[2], 5.0f);
    // "Pos" has no W, and the fourth value is 0 here, unlike the box corners of a brush pattern,
    // which have 1.
    EXPECT_EQ(record.placement.position[3], 0.0f);
}

TEST(DecalSlots, KeyOrTheLastFreeEntry) {
    struct Entry {
        uint32_t key;
    } entries[] = {{7}, {9}, {0}, {4}, {3}, {0}};
    // A matching key wins over a free entry: key 4 is at index 3, although index 2, with key 0, is
    // free and comes earlier.
    EXPECT_EQ(FindDecalSlotByKey(entries, 6, 4u), &entries[3]);
    // Key 8 is absent and entries 2 and 5 are free; the later one is returned.
    EXPECT_EQ(FindDecalSlotByKey(entries, 6, 8u), &entries[5]);
    // With the count cut to two, the search sees keys 7 and 9, finds neither a match nor a free
    // entry and gives null.
    EXPECT_EQ(FindDecalSlotByKey(entries, 2, 8u), nullptr);
}

// A record is complete when its roots are all in range and burned. Roots 3 and 62 pass together,
// 63 fails although it was marked, and 4 is in range but was never burned.
TEST_F(DecalRecordTest, MapRootsCompleteOnlyWithinOneTo62) {
    TestBank bank("MAP");
    auto roots = [](const char* values) {
        return std::string(R"({"name": "Roots", "type": "Root", "array": true, "values": [)") + values + "]}";
    };
    struct Case {
        const char* values;
        bool complete;
    } cases[] = {
        {R"({"children": [{"name": "v", "type": "SINT32", "value": 3}]}, {"children": [{"name": "v", "type": "SINT32", "value": 62}]})",
         true},
        {R"({"children": [{"name": "v", "type": "SINT32", "value": 63}]})", false},
        {R"({"children": [{"name": "v", "type": "SINT32", "value": 4}]})", false},
    };
    // The player burns roots 3 and 62; 63 is no root.
    g_ProgressState.burnedRoots = 0;
    // Marking writes to the global state that the check reads, which is why it is cleared before
    // and after.
    for (int32_t root : {3, 62, 63})
        Progress::MarkRootBurned(root);
    for (const Case& c : cases) {
        Tree tree(RootJson(roots(c.values)));
        MapPositionRecord record;
        ReadMapPositionRecord(record, &bank.bank, tree.Root());
        EXPECT_FLOAT_EQ(record.influenceRadius, 40.0f);
        EXPECT_EQ(AreAllMapRootsSet(record), c.complete) << c.values;
    }
    MapPositionRecord empty;
    // A record without roots does not count as complete, though a plain loop over no roots would
    // find nothing unset.
    EXPECT_FALSE(AreAllMapRootsSet(empty));
    g_ProgressState.burnedRoots = 0;
}

// Reading and binding are separate steps: the read takes values and references from the tree, the
// resolve turns references into pointers through the bank, and the unbind clears them again.
TEST_F(DecalRecordTest, TrajectoryDefaultsAndMaterials) {
    TestBank bank("TRAJ");
    int material = 0;
    // Registers the object under kind 1669 and id 5, the pair that "CenterMaterial" refers to. Its
    // address is merely compared, so an int will do.
    bank.SetKind(1669, {5}, {&material});
    Tree tree(RootJson(RefArrayJson("CenterMaterial", {{5, 1669}}) +
                       R"(, {"name": "SidesSubdivision", "type": "SINT32", "value": 12})"));
    TrajectoryRenderData data;
    ReadTrajectoryRenderData(data, &bank.bank, tree.Root());
    EXPECT_EQ(data.segmentsCount, 40);
    EXPECT_EQ(data.sidesSubdivision, 12);
    EXPECT_FLOAT_EQ(data.eyeDistanceEndGrowth, 8.0f);
    EXPECT_EQ(data.colorFrom.w, 1);
    ResolveTrajectoryMaterials(data, &bank.bank);
    EXPECT_EQ(data.centerMaterial.first, &material);
    // The tree has no reference for this material, so resolving leaves it null.
    EXPECT_EQ(data.trajMaterial.first, nullptr);
    UnbindTrajectoryMaterials(data);
    EXPECT_EQ(data.centerMaterial.first, nullptr);
}

}  // namespace
}  // namespace recordtest
