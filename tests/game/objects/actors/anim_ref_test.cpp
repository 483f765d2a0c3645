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

}  // namespace
