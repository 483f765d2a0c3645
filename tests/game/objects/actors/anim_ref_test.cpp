// Animation references and lists read from data trees and bound in a bank: ids, flags, the animation and
// the track found by their resource ids, the length each play flag gives, releases that keep the ids.
#include "game/objects/actors/anim_ref.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/anim/clip/anm_animation.h"
#include "engine/anim/clip/anm_transform.h"
#include "tests/engine/anim/anm_builders.h"
#include "tests/game/objects/actors/actor_fakes.h"
#include "tools/content/animation/clip_builder.h"

namespace {

using zorva::test::FakeBanks;
using zorva::test::ItemTree;
using zorva::test::Root;

// An animation block's head: the once length at byte 4, the loop length at byte 8.
std::vector<uint8_t> Clip(float once, float loop) {
    std::vector<uint8_t> block(32, 0);
    std::memcpy(block.data() + 4, &once, 4);
    std::memcpy(block.data() + 8, &loop, 4);
    return block;
}

std::string Ref(const char* key, uint64_t id, uint32_t kind) {
    return std::string(R"({"name": ")") + key + R"(", "type": "Ref", "array": true, "values": [{"children": [
        {"name": "rsc", "type": "UINT64", "value": )" +
           std::to_string(id) + R"(}, {"name": "rscType", "type": "UINT32", "value": )" +
           std::to_string(kind) + "}]}]}";
}

class AnimRefTest : public zorva::test::ObjectModelTest {
  protected:
    AnimRefTest() { banks.objects = {{kKindAnimation, 5, clip.data()}, {kKindAnimTrack, 6, &track}}; }
    FakeBanks banks;
    std::vector<uint8_t> clip = Clip(1.5f, 2.0f);
    int track = 0;
};

TEST_F(AnimRefTest, AnmFlagsChooseTheLengthAndTheReferenceBindsItsAnimationAndTrack) {
    struct Case {
        uint32_t flags;
        float length;
    };
    for (const Case& c : {Case{0, 2.0f}, Case{1, 1.5f}, Case{2, 2.0f}, Case{3, 1.5f}}) {
        std::vector<uint8_t> image =
            ItemTree(R"({"name": "Id", "type": "SINT32", "value": 7},
            {"name": "AnmFlags", "type": "UINT32", "value": )" +
                     std::to_string(c.flags) + "}, " + Ref("File", 5, kKindAnimation) + ", " +
                     Ref("File_trk", 6, kKindAnimTrack));
        CAnimRef ref;
        ref.Read(Root(image));
        EXPECT_EQ(ref.ids[0], 7);
        EXPECT_EQ(ref.ids[1], 0);
        EXPECT_EQ(ref.anmFlags, c.flags);
        EXPECT_EQ(ref.animation, nullptr);  // the ids until Load
        EXPECT_EQ(ref.animationId, 5u);
        ref.Load(nullptr);
        EXPECT_EQ(ref.animation, clip.data());
        EXPECT_EQ(ref.track, &track);
        EXPECT_FLOAT_EQ(ref.length, c.length) << c.flags;
        ref.Release();
        EXPECT_EQ(ref.animation, nullptr);
        EXPECT_EQ(ref.track, nullptr);
        ref.Load(nullptr);  // the ids stayed: it binds again
        EXPECT_EQ(ref.animation, clip.data());
    }
}

TEST_F(AnimRefTest, NoIdNoFileAndUnknownIds) {
    std::vector<uint8_t> image =
        ItemTree(Ref("File", 0, kKindAnimation) + ", " + Ref("File_trk", 99, kKindAnimTrack));
    CAnimRef ref;
    ref.Read(Root(image));
    EXPECT_EQ(ref.ids[0], -1);
    EXPECT_EQ(ref.ids[1], -1);
    ref.Load(nullptr);
    EXPECT_EQ(ref.animation, nullptr);
    EXPECT_EQ(ref.track, nullptr);
    EXPECT_FLOAT_EQ(ref.length, 0.0f);
}

TEST_F(AnimRefTest, ListsFindTheirReferencesByIdAndReleaseKeepsTheIds) {
    std::vector<uint8_t> image = ItemTree(R"({"name": "Id", "type": "SINT32", "value": 3},
        {"name": "Anims", "type": "AnimRef", "array": true, "values": [
          {"children": [{"name": "Id", "type": "SINT32", "value": 1}, )" +
                                          Ref("File", 5, kKindAnimation) + R"(]},
          {"children": [{"name": "Id", "type": "SINT32", "value": 2}, )" +
                                          Ref("File", 77, kKindAnimation) + R"(]}]})");
    CAnimList list;
    list.Read(nullptr, Root(image));
    EXPECT_EQ(list.ids[0], 3);
    ASSERT_EQ(list.count, 2u);
    EXPECT_EQ(list.capacity, 2u);
    EXPECT_EQ(list.FindById(2), &list.refs[1]);
    EXPECT_EQ(list.FindById(~uint64_t{0}), nullptr);
    EXPECT_EQ(list.FindById(3), nullptr);
    list.LoadAll(nullptr);
    EXPECT_EQ(list.refs[0].animation, clip.data());
    EXPECT_EQ(list.refs[1].animation, nullptr);
    list.ReleaseAll();
    EXPECT_EQ(list.refs[0].animation, nullptr);
    EXPECT_EQ(list.count, 2u);
    EXPECT_EQ(list.FindById(1), &list.refs[0]);
    // The arena full: an empty list.
    banks.arenaFull = true;
    CAnimList none;
    none.Read(nullptr, Root(image));
    EXPECT_EQ(none.count, 0u);
    EXPECT_EQ(none.FindById(1), nullptr);
}

TEST(VehicleRecords, TheFirstRecordOfTheIdAndNoneForTheNoneId) {
    struct Record {
        uint64_t id;
        float value;
    };
    const Record records[] = {{4, 1.0f}, {~uint64_t{0}, 2.0f}, {4, 3.0f}};
    EXPECT_EQ(FindVehicleRecordById(3, records, 4), &records[0]);
    EXPECT_EQ(FindVehicleRecordById(3, records, ~uint64_t{0}), nullptr);
    EXPECT_EQ(FindVehicleRecordById(0, records, 4), nullptr);
    EXPECT_EQ(FindVehicleRecordById<Record>(3, nullptr, 4), nullptr);
    EXPECT_EQ(FindVehicleRecordById(3, records, 5), nullptr);
}

// The root channel is found among the others and sampled at the time; without one, or without an
// animation, nothing is written.
TEST(AnimRefRoot, SampleRootEvaluatesTheRootChannelOnly) {
    zorva::test::AnimationWriter withRoot(2.0f, 2.0f);
    withRoot.BeginChannel(kAnmChannelTranslation, 7, 1);
    zorva::test::VectorTrack(withRoot.w, 2.0f, {0, 2}, {{9, 9, 9, 0}, {9, 9, 9, 0}});
    withRoot.EndChannel();
    withRoot.BeginChannel(
        static_cast<uint16_t>(kAnmChannelRoot) | static_cast<uint16_t>(kAnmChannelTranslation), 0);
    zorva::test::VectorTrack(withRoot.w, 2.0f, {0, 2}, {{0, 0, 0, 0}, {4, 0, -2, 0}});
    withRoot.EndChannel();
    const zorva::test::AlignedBlock rooted = withRoot.Block();
    zorva::test::AnimationWriter noRoot(2.0f, 2.0f);
    noRoot.BeginChannel(kAnmChannelTranslation, 7, 1);
    zorva::test::VectorTrack(noRoot.w, 2.0f, {0, 2}, {{9, 9, 9, 0}, {9, 9, 9, 0}});
    noRoot.EndChannel();
    const zorva::test::AlignedBlock unrooted = noRoot.Block();

    CAnimRef ref;
    ref.animation = rooted.data();
    oxAnmTransform t;
    ASSERT_TRUE(ref.SampleRoot(0.5f, &t));
    EXPECT_NEAR(t.translation.x, 1.0f, 1e-5f);
    EXPECT_NEAR(t.translation.z, -0.5f, 1e-5f);
    Mat44 m = kMat44Identity;
    ASSERT_TRUE(ref.SampleRootMatrix(1.5f, &m));
    EXPECT_NEAR(m.r[3].x, 3.0f, 1e-5f);
    EXPECT_NEAR(m.r[3].z, -1.5f, 1e-5f);

    // A root channel past the counted ones is not the animation's.
    std::vector<uint8_t> counted(rooted.data(), rooted.data() + withRoot.w.Size());
    const uint32_t one = 1;
    std::memcpy(counted.data(), &one, 4);
    ref.animation = counted.data();
    EXPECT_FALSE(ref.SampleRoot(0.5f, &t));

    for (const void* animation :
         {static_cast<const void*>(unrooted.data()), static_cast<const void*>(nullptr)}) {
        ref.animation = animation;
        m = Mat44SetTranslation({5, 5, 5, 1});
        EXPECT_FALSE(ref.SampleRootMatrix(0.5f, &m));
        EXPECT_EQ(m.r[3].x, 5.0f);
    }
}

// A new track takes the source's length, or without a source the length the flags give.
TEST_F(AnimRefTest, SetTrackTakesTheSourcesLengthOrComputesItAgain) {
    CAnimRef ref;
    ref.animation = clip.data();
    ref.anmFlags = 1;
    ref.length = 7.0f;
    int other = 0;
    CAnimRef source;
    source.length = 0.25f;
    ref.SetTrack(&other, &source);
    EXPECT_EQ(ref.track, &other);
    EXPECT_EQ(ref.length, 0.25f);
    ref.SetTrack(nullptr, nullptr);
    EXPECT_EQ(ref.track, nullptr);
    EXPECT_EQ(ref.length, 1.5f);
    ref.anmFlags = 0;
    ref.SetTrack(&other, nullptr);
    EXPECT_EQ(ref.length, 2.0f);
}

// The "DATA" block of a clip the content tool builds from its form, 16-byte aligned as a bank holds it.
zorva::test::AlignedBlock ToolClip(const std::string& text) {
    JsonValue form;
    std::string why;
    EXPECT_TRUE(ParseJson(text, &form, &why)) << why;
    std::vector<uint8_t> item;
    EXPECT_TRUE(BuildClip(form, &item, &why)) << why;
    uint32_t header = 0, size = 0;
    std::memcpy(&header, item.data() + 4, 4);
    std::memcpy(&size, item.data() + 12 + header, 4);
    return zorva::test::AlignedBlock(
        std::vector<uint8_t>(item.data() + 16 + header, item.data() + 16 + header + size));
}

std::string ClipText(uint64_t id, const std::string& extra) {
    return R"({"id": )" + std::to_string(id) + R"(, "once": 1.5, "loop": 2, "channels": [
      {"type": "bone", "bone": 5, "translation": {"duration": 2, "keys": [{"t": 0, "value": [0, 0, 0]}]}}])" +
           extra + "}";
}

std::string RefText(int32_t id, uint64_t file, uint32_t flags) {
    return R"({"name": "Id", "type": "SINT32", "value": )" + std::to_string(id) +
           R"(}, {"name": "AnmFlags", "type": "UINT32", "value": )" + std::to_string(flags) + "}, " +
           Ref("File", file, kKindAnimation);
}

// Three clips as the tool writes them: 11 with values and markers naming 12 (at 0.6), an unknown clip 99
// and 13 (never: -1); 12 plain; 13 of root type 4 (a graph's, no header of its own).
class ToolClipRefTest : public zorva::test::ObjectModelTest {
  protected:
    ToolClipRefTest() {
        banks.objects = {{kKindAnimation, 11, const_cast<uint8_t*>(marked.data())},
                         {kKindAnimation, 12, const_cast<uint8_t*>(plain.data())},
                         {kKindAnimation, 13, const_cast<uint8_t*>(graphRoot.data())}};
    }
    CAnimRef Loaded(int32_t id, uint64_t file, uint32_t flags = 0) {
        std::vector<uint8_t> image = ItemTree(RefText(id, file, flags));
        CAnimRef ref;
        ref.Read(Root(image));
        ref.Load(nullptr);
        return ref;
    }
    FakeBanks banks;
    zorva::test::AlignedBlock marked =
        ToolClip(ClipText(11, R"(, "values": [0.5, 0.25, 2], "root": {"flags": 64},
          "markers": [{"next": 99, "at": 0.1}, {"next": 12, "at": 0.6}, {"next": 13, "at": -1},
                      {"next": 12, "at": 0.9}])"));
    zorva::test::AlignedBlock plain = ToolClip(ClipText(12, ""));
    zorva::test::AlignedBlock graphRoot = ToolClip(ClipText(13, R"(, "root": {"type": 4})"));
};

TEST_F(ToolClipRefTest, LoadCopiesTheDefaultsAndSetValuesCopiesAtMostTheirCount) {
    CAnimRef ref = Loaded(1, 11);
    ASSERT_EQ(ref.ValueCount(), 3u);
    ASSERT_NE(ref.values, nullptr);
    float v[4];
    std::memcpy(v, ref.values, 12);
    EXPECT_EQ(v[0], 0.5f);
    EXPECT_EQ(v[1], 0.25f);
    EXPECT_EQ(v[2], 2.0f);
    // The copy is the reference's own: two references of one clip do not share it.
    CAnimRef twin = Loaded(2, 11);
    const float four[4] = {7, 8, 9, 10};
    uint32_t words[4];
    std::memcpy(words, four, sizeof words);
    // A guard word after the three values: more values than the animation has copy only its count.
    banks.blocks.push_back(std::calloc(4, 4));
    auto* guarded = static_cast<uint32_t*>(banks.blocks.back());
    std::memcpy(guarded, ref.values, 12);
    guarded[3] = 0xDEADBEEFu;
    ref.values = guarded;
    ref.SetValues(words, 4);
    EXPECT_EQ(guarded[3], 0xDEADBEEFu);
    std::memcpy(v, guarded, 12);
    EXPECT_EQ(v[2], 9.0f);
    ref.SetValues(words + 3, 1);  // fewer: only those
    std::memcpy(v, guarded, 12);
    EXPECT_EQ(v[0], 10.0f);
    EXPECT_EQ(v[1], 8.0f);
    std::memcpy(v, twin.values, 12);
    EXPECT_EQ(v[0], 0.5f);
    // Nothing without values or without an animation.
    CAnimRef bare = Loaded(3, 12);
    EXPECT_EQ(bare.values, nullptr);
    bare.SetValues(words, 4);
    twin.animation = nullptr;
    twin.SetValues(words, 4);
    std::memcpy(v, twin.values, 12);
    EXPECT_EQ(v[0], 0.5f);
    // The arena full: no values, no markers, the animation still bound.
    banks.arenaFull = true;
    CAnimRef starved = Loaded(4, 11);
    EXPECT_NE(starved.animation, nullptr);
    EXPECT_EQ(starved.values, nullptr);
    EXPECT_EQ(starved.MarkerCount(), 0);
    bool logged = false;
    for (const std::string& text : sink.texts)
        logged = logged ||
                 text.find("Animation 000000000000000B: no bank memory for its 3 values and 4 markers") !=
                     std::string::npos;
    EXPECT_TRUE(logged);
    // Release lets go of values and markers; a later Load binds them again.
    banks.arenaFull = false;
    starved.Release();
    EXPECT_EQ(starved.values, nullptr);
    starved.Load(nullptr);
    EXPECT_NE(starved.values, nullptr);
    EXPECT_EQ(starved.MarkerCount(), 4);
}

TEST_F(ToolClipRefTest, PlayDescriptorsTakeTheRootEntryTheLoopRuleAndTheMarkers) {
    struct Case {
        uint32_t anmFlags;
        bool loop;
    };
    for (const Case& c : {Case{0, true}, Case{1, false}, Case{2, false}, Case{3, false}, Case{4, true}}) {
        CAnimRef ref = Loaded(1, 11, c.anmFlags);
        const CAnimPlayDescriptor d = ref.BuildPlayDescriptor(5);
        EXPECT_EQ(d.layer, 5);
        EXPECT_EQ(d.animation, marked.data());
        EXPECT_EQ(d.rootType, 0u);
        EXPECT_EQ(d.rootEntry, oxAnmAnimation{marked.data()}.RootEntry());
        EXPECT_EQ(d.flags, 64u | (c.loop ? kAnimPlayLoop : 0u) | kAnimPlayWithValues) << c.anmFlags;
        EXPECT_EQ(d.markerCount, 4);
        EXPECT_EQ(d.markers, ref.markers);
        EXPECT_EQ(d.values, ref.values);
    }
    // A plain clip: no values bit, no markers; the override replaces the animation's markers.
    CAnimRef bare = Loaded(2, 12);
    CAnimPlayDescriptor d = bare.BuildPlayDescriptor(0);
    EXPECT_EQ(d.flags, kAnimPlayLoop);
    EXPECT_EQ(d.markerCount, 0);
    EXPECT_EQ(d.markers, nullptr);
    EXPECT_EQ(d.values, nullptr);
    const CAnimMarker override[2] = {{marked.data(), 0.3f, 0}, {plain.data(), 0.4f, 0}};
    CAnimRef ref = Loaded(1, 11);
    ref.markerOverrideCount = 2;
    ref.markerOverride = override;
    d = ref.BuildPlayDescriptor(0);
    EXPECT_EQ(d.markerCount, 2);
    EXPECT_EQ(d.markers, override);
    CAnimRef next = Loaded(2, 12);
    EXPECT_EQ(ref.FindMarker(&next), &override[1]);
    // Without an animation: no root entry, the loop rule alone.
    CAnimRef none;
    d = none.BuildPlayDescriptor(1);
    EXPECT_EQ(d.animation, nullptr);
    EXPECT_EQ(d.rootEntry, nullptr);
    EXPECT_EQ(d.flags, kAnimPlayLoop);
}

TEST_F(ToolClipRefTest, FindMarkerGivesTheFirstEntryNamingTheOtherAnimation) {
    CAnimRef ref = Loaded(1, 11);
    CAnimRef next = Loaded(2, 12);
    const CAnimMarker* marker = ref.FindMarker(&next);
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker, &ref.markers[1]);  // the first of the two naming 12
    EXPECT_FLOAT_EQ(marker->time, 0.6f);
    CAnimRef never = Loaded(3, 13);
    ASSERT_NE(ref.FindMarker(&never), nullptr);
    EXPECT_FLOAT_EQ(ref.FindMarker(&never)->time, -1.0f);
    // The marker naming a clip no bank holds matches nothing, not even a reference without animation.
    CAnimRef unbound = Loaded(4, 99);
    EXPECT_EQ(ref.FindMarker(&unbound), nullptr);
    EXPECT_EQ(ref.FindMarker(nullptr), nullptr);
    CAnimRef self = Loaded(5, 11);
    EXPECT_EQ(ref.FindMarker(&self), nullptr);
    EXPECT_EQ(next.FindMarker(&ref), nullptr);  // a clip without markers
    // Only the override's count is searched, whatever lies after it.
    const CAnimMarker three[3] = {
        {graphRoot.data(), 0.1f, 0}, {graphRoot.data(), 0.2f, 0}, {plain.data(), 0.3f, 0}};
    ref.markerOverrideCount = 2;
    ref.markerOverride = three;
    EXPECT_EQ(ref.FindMarker(&next), nullptr);
    EXPECT_EQ(ref.FindMarker(&never), &three[0]);
    // Reading the reference again forgets what the last Load bound.
    std::vector<uint8_t> image = ItemTree(RefText(1, 11, 0));
    ref.Read(Root(image));
    EXPECT_EQ(ref.animation, nullptr);
    EXPECT_EQ(ref.values, nullptr);
    EXPECT_EQ(ref.markers, nullptr);
    EXPECT_EQ(ref.markerCount, 0u);
}

TEST_F(ToolClipRefTest, ARootEntryThatPlaysNoBlockOfItsOwnHasNoLength) {
    EXPECT_FLOAT_EQ(Loaded(1, 12, 0).length, 2.0f);
    EXPECT_FLOAT_EQ(Loaded(1, 12, 1).length, 1.5f);
    EXPECT_FLOAT_EQ(Loaded(1, 13, 0).length, 0.0f);
    EXPECT_FLOAT_EQ(Loaded(1, 13, 1).length, 0.0f);
    const zorva::test::AlignedBlock type3 = ToolClip(ClipText(14, R"(, "root": {"type": 3})"));
    CAnimRef ref;
    ref.animation = type3.data();
    EXPECT_FLOAT_EQ(ref.ComputeLength(), 2.0f);
}

}  // namespace
