/*
 * Checks the readers of damage hits, chapter rules, detail distances and id arrays, along with the
 * code that applies them. JSON trees feed the readers, while fakes of the chapter and display
 * interfaces answer questions and record what is written to them. The fakes start from marker
 * values such as 5 and -1, so a value that was left alone can be told from one that was set. The
 * chapter state and g_GameConfig are global and are put back by the tests that change them.
 */
#include "game/resources/descriptors.h"

#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "engine/render/scene/display/display_model.h"
#include "game/core/config/game_config.h"
#include "tests/game/resources/record_fixture.h"

namespace recordtest {
namespace {

// Gives the JSON text of a quaternion node. W is printed with seven decimals because %g keeps six
// significant digits and would turn 1.000001 into 1, which would make two of the hit cases the
// same.
std::string Quat(const char* name, float x, float y, float z, float w) {
    // Sized from the text itself: a long name or a large %f value must not cut the tree short.
    static constexpr char kFormat[] =
        R"({"name": "%s", "type": "Quat", "children": [{"name": "X", "type": "FLOAT", "value": %g}, )"
        R"({"name": "Y", "type": "FLOAT", "value": %g}, {"name": "Z", "type": "FLOAT", "value": %g}, )"
        R"({"name": "W", "type": "FLOAT", "value": %.7f}]})";
    // With no buffer, snprintf writes nothing and returns the length of the text without its
    // terminator.
    const int size = std::snprintf(nullptr, 0, kFormat, name, x, y, z, w);
    std::string json(static_cast<size_t>(size), '\0');
    // The size passed is one more than the string's length, so the last character is not cut off;
    // the terminator lands on the string's own.
    std::snprintf(json.data(), json.size() + 1, kFormat, name, x, y, z, w);
    return json;
}

TEST(DamageHit, ReadsTheHitAndItsDirection) {
    // An identity rotation stands for no direction and reads as all zeros. W may be slightly off,
    // as 1.000001 still counts as identity, while a Y of 0.01 is enough to make a real direction.
    struct Case {
        float y, w;
        bool zero;
    } cases[] = {{0, 1.000001f, true}, {0, 1, true}, {0.01f, 1, false}};
    for (const Case& c : cases) {
        Tree tree(RootJson(
            R"({"name": "DamageValue", "type": "FLOAT", "value": 12.5}, )"
            R"({"name": "HitType", "type": "SINT32", "value": 5}, )"
            R"({"name": "HitAddDamageType", "type": "UINT32", "array": true, "values": [7, 8, 9]}, )" +
            Quat("FixedQuat_Hidden", 0, c.y, 0, c.w)));
        DamageHit hit;
        ReadDamageHit(hit, tree.Root());
        EXPECT_FLOAT_EQ(hit.value, 12.5f);
        EXPECT_EQ(hit.hitType, uint32_t(kHitExplosion));
        // The data lists 7, 8 and 9, and the hit keeps the first.
        EXPECT_EQ(hit.addedDamageType, 7u);
        // The tree does not name this value, so it stays at -1.
        EXPECT_EQ(hit.mftIntensity, -1.0f);
        bool zero =
            hit.direction.x == 0 && hit.direction.y == 0 && hit.direction.z == 0 && hit.direction.w == 0;
        EXPECT_EQ(zero, c.zero) << c.y << " " << c.w;
    }
}

// A chapter is known by its address alone, so the addresses of plain ints can stand for chapters.
class Chapters : public IChapterState {
  public:
    bool IsCurrentChapter(const void* chapter) const override { return current.count(chapter) != 0; }
    bool WasRestored() const override { return restored; }
    std::set<const void*> current;
    bool restored = false;
};

TEST(ChapterValidity, TruthTable) {
    int a = 0, b = 0, c = 0;
    IdItem validItems[2] = {{1, &a}, {2, nullptr}};  // an unbound item is skipped
    IdItem exceptItems[1] = {{3, &b}};
    Chapters chapters;
    // The global state points to an object on this stack frame, so it has to be set back to null
    // before the test ends.
    SetChapterState(&chapters);
    struct Case {
        bool withValid, withExcept, withRestored;
        std::set<const void*> current;
        bool restored;
        bool valid;
    } cases[] = {
        {false, false, false, {}, false, true},       // no rules: valid everywhere
        {true, false, false, {}, false, false},       // valid-in chapter not current
        {true, false, false, {&a}, false, true},      // valid-in chapter current
        {true, true, false, {&a, &b}, false, false},  // an except-in chapter current wins
        {false, true, false, {&a}, false, true},      // except-in not current
        {false, false, true, {&c}, false, false},     // restored chapter current but reached in play
        {false, false, true, {&c}, true, true},       // current and restored
        {false, false, true, {}, true, false},        // restored but not current
        {true, false, true, {&c}, true, false},       // restored rule passes, valid-in fails
    };
    for (const Case& k : cases) {
        // Each case starts from a validity without rules, and a rule that is not set restricts
        // nothing. The rules that are set must all pass: an except-in match beats a valid-in
        // match, and the restored rule needs both the chapter to be current and the state to be
        // restored.
        ChapterValidity v;
        if (k.withValid) v.validIn = {2, 2, validItems};
        if (k.withExcept) v.exceptIn = {1, 1, exceptItems};
        if (k.withRestored) v.restoredChapter = &c;
        chapters.current = k.current;
        chapters.restored = k.restored;
        EXPECT_EQ(IsValidInCurrentChapter(v), k.valid)
            << k.withValid << k.withExcept << k.withRestored << " " << k.current.size() << k.restored;
    }
    SetChapterState(nullptr);
}

struct FakeInstance : IDisplayInstance {
    explicit FakeInstance(int levels) : distances(levels, 5.0f) {}
    bool IsGeometryReady() const override { return ready; }
    int32_t DetailLevelCount() const override { return int32_t(distances.size()); }
    float DetailSwitchDistanceSq(int32_t level) const override { return distances[level]; }
    void SetDetailSwitchDistanceSq(int32_t level, float d) override { distances[level] = d; }
    void AddAttachment(uint32_t tag) override { attachments.push_back(tag); }
    void RemoveAttachment(uint32_t tag) override { removed.push_back(tag); }
    // The sphere is written even when the answer is false, so the caller has to go by the return
    // value.
    bool WorldDetailSphere(Vec4& out) const override {
        out = sphere;
        return hasSphere;
    }
    // A refusal leaves both values at -1, which lets a test see that nothing was applied.
    bool SetProgressiveMeshDetail(float d, float e) override {
        if (!hasDetail) return false;
        detail = d;
        maxError = e;
        return true;
    }
    std::vector<float> distances;
    Vec4 sphere{};
    bool hasSphere = false;
    bool hasDetail = true;
    float detail = -1.0f, maxError = -1.0f;
    std::vector<uint32_t> attachments, removed;
    bool ready = true;
};

struct FakeModel : IDisplayModel {
    int32_t InstanceCount() const override { return int32_t(instances.size()); }
    // Points into the vector, so instances must not be added or removed while such a pointer is in
    // use.
    IDisplayInstance* Instance(int32_t i) override { return &instances[i]; }
    std::vector<FakeInstance> instances;
};

TEST(LodDistances, SetTheStoredLevelsOnly) {
    Tree tree(RootJson(R"({"name": "LODDistances", "type": "FLOAT", "array": true, "values": [10, 20]})"));
    LodDistances distances;
    ReadLodDistances(tree.Root(), distances);
    ASSERT_EQ(distances.count, 2);
    FakeModel model;
    // Two distances are stored, but the first instance has four levels and the second none, so the
    // count has to be limited on both sides.
    model.instances = {FakeInstance(4), FakeInstance(0)};
    g_GameConfig.System.LodDistanceMultiplicator = 1.5f;
    ApplyLodDistances(model, distances);
    // The multiplier is applied before squaring: (10 * 1.5)^2 = 225 and (20 * 1.5)^2 = 900. Levels
    // 2 and 3 have no stored distance and keep their 5.
    EXPECT_FLOAT_EQ(model.instances[0].distances[0], 225.0f);
    EXPECT_FLOAT_EQ(model.instances[0].distances[1], 900.0f);
    EXPECT_FLOAT_EQ(model.instances[0].distances[2], 5.0f);
    EXPECT_FLOAT_EQ(model.instances[0].distances[3], 5.0f);
    ResetLodDistances(model);
    // The reset, unlike the apply, also reaches levels that have no stored distance.
    EXPECT_FLOAT_EQ(model.instances[0].distances[3], 1e20f);
    g_GameConfig = CGameConfig();

    LodDistances none;
    ReadLodDistances(oxXMBNode::Empty(), none);
    EXPECT_EQ(none.count, 0);
    EXPECT_EQ(none.distances, nullptr);
}

TEST(ProgressiveMeshDetail, CurveAtTheDistanceToTheSphereAndTheMaxError) {
    FakeModel model;
    model.instances = {FakeInstance(0), FakeInstance(0), FakeInstance(0)};
    model.instances[0].hasSphere = true;
    model.instances[0].sphere = {10.0f, 4.0f, 3.0f, 2.0f};  // 5 from the camera's centre, then the radius
    model.instances[2].hasSphere = true;
    model.instances[2].hasDetail = false;  // no progressive-mesh attachment
    ProgressiveMeshParams params;
    params.maxError = 7.5f;
    const Vec4 camera{10.0f, 0.0f, 0.0f, 1.0f};
    // Being static, the marker can be named in the lambda without a capture. Any other curve
    // pointer gives -100, so passing the wrong one would show in the result.
    static float curveMark = 0;
    const auto evaluate = [](const void* curve, float distance) {
        return curve == &curveMark ? distance / 10.0f : -100.0f;
    };
    UpdateProgressiveMeshDetail(model, params, camera, evaluate);
    // Without a curve the detail is full, and the maximum error is still handed over.
    EXPECT_FLOAT_EQ(model.instances[0].detail, 1.0f);  // no curve bound
    EXPECT_FLOAT_EQ(model.instances[0].maxError, 7.5f);
    EXPECT_FLOAT_EQ(model.instances[1].detail, -1.0f);  // no geometry sphere: left alone
    params.curve = &curveMark;
    UpdateProgressiveMeshDetail(model, params, camera, evaluate);
    EXPECT_FLOAT_EQ(model.instances[0].detail, 0.3f);  // |(0, 4, 3)| - 2 = 3
    // This instance has a sphere and is asked, but it refuses the detail, so its marker stays.
    EXPECT_FLOAT_EQ(model.instances[2].detail, -1.0f);
}

class IdArrayTest : public RecordTest {};

TEST_F(IdArrayTest, ReadsOneIdPerElementAndTextReferences) {
    TestBank bank("IDS");
    Tree tree(RootJson(
        R"({"name": "Ids", "type": "Id", "array": true, "values": [{"children": [{"name": "v", "type": "UINT64", "value": 5}]},)"
        R"({"children": [{"name": "v", "type": "UINT64", "value": 0}]}]}, )" +
        RefArrayJson("Texts", {{8, 1669}, {9, 1683}}) + ", " + RefArrayJson("Flash", {{4, 1678}})));
    IdArray ids;
    ReadResourceIdArray(ids, &bank.bank, tree["Ids"]);
    ASSERT_EQ(ids.count, 2);
    EXPECT_EQ(ids.items[0].id, 5u);
    int object = 0;
    int calls = 0;
    // The lookup is a callback from id to object, and counting its calls shows which ids were
    // asked for.
    BindIdArray(ids, [&](uint64_t) {
        ++calls;
        return &object;
    });
    EXPECT_EQ(calls, 1);  // id 0 is not looked up
    EXPECT_EQ(ids.items[0].object, &object);
    EXPECT_EQ(ids.items[1].object, nullptr);

    // Elements that hold no data are not checked against the image: such an array reads as empty.
    Tree sizeless(RootJson(
        R"({"name": "Ids", "type": "Nothing", "array": true, "values": [{"children": []}, {"children": []}]})"));
    IdArray none;
    ReadResourceIdArray(none, &bank.bank, sizeless["Ids"]);
    EXPECT_EQ(none.count, 0);

    TextsAndFlashRefs refs;
    ReadTextsAndFlashRefs(refs, &bank.bank, tree.Root());
    // Of the two "Texts" references, the one with id 9 and kind 1683 is kept, not the first in the
    // list.
    EXPECT_EQ(refs.textsId, 9u);
    EXPECT_EQ(refs.flash.groupCount, 1);
    // The record keeps the address of the bank, so the bank has to outlive it.
    EXPECT_EQ(refs.bank, &bank.bank);
}

}  // namespace
}  // namespace recordtest
