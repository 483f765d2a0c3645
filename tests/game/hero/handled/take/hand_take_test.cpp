// The take's variant choice (enumeration up to the first gap, grab markers, the smallest turn, the default
// for a high object, the pool's limit) and its approach timing, against an animation side given in a table.
#include "game/hero/handled/take/hand_take.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "game/characters/body/ik/bone_chain.h"
#include "game/characters/body/ik/limb_rig.h"
#include "game/objects/hashes.h"
#include "tests/game/objects/objects_fixture.h"

namespace hand_take_test {
namespace {

// The variants the graph resolves, by the hash of "$_ChosenTake": each one's marker and right-hand frame.
struct Variant {
    std::string marker;  // empty: none
    // Marker times are in seconds here, while a candidate keeps them as whole hundredths.
    float seconds = 0.0f;
    Quat hand = {0, 0, 0, 1};
};

// Answers come from the map alone and the entity is ignored, which is why the tests can pass
// nullptr for it. Changing the map between two enumerations changes what the next one finds.
class TableQueries final : public CTakeAnimationQueries {
  public:
    // Independent of the map: with the flag off, Resolves would still accept the listed variants,
    // so an empty enumeration then has to come from this answer.
    bool HasGraph(const CEntity*) const override { return graph; }
    bool Resolves(const CEntity*, const CTakeVariables& v) const override {
        // The other two variables are checked as well, so a variant asked for with any other main
        // or right value counts as a gap and the expected counts fail.
        return variants.count(v.chosenTake) != 0 && v.main == -1 && v.right == 1600;
    }
    bool FirstMarker(const CEntity*, const CTakeSource& source, const char*& name,
                     float& seconds) const override {
        const auto found = variants.find(source.variables.chosenTake);
        // An entry with an empty marker still resolves and still has arm frames, so it is counted
        // as a variant but offers no grab.
        if (found == variants.end() || found->second.marker.empty()) return false;
        // Points into the map's own string, so the name holds only until that entry is replaced or
        // the map is cleared.
        name = found->second.marker.c_str();
        seconds = found->second.seconds;
        return true;
    }
    bool ArmEndFrames(const CEntity*, const CTakeSource& source, Quat (&rotation)[2],
                      Vec4 (&position)[2]) const override {
        const auto found = variants.find(source.variables.chosenTake);
        if (found == variants.end()) return false;
        // Both arms get the same rotation, and the position is the same for every variant, so
        // variants differ only by turn and marker.
        rotation[0] = rotation[1] = found->second.hand;
        position[0] = position[1] = {0, 1, 0.5f, 1};
        return true;
    }
    bool RootLinkPose(const CEntity*, const CTakeSource&, Quat& rotation, Vec4& position) const override {
        rotation = {0, 0, 0, 1};
        position = {0, 0, 0, 1};
        return true;
    }
    bool graph = true;
    std::map<uint64_t, Variant> variants;
};

class HandTakeTest : public zorva::test::ObjectModelTest {
  protected:
    HandTakeTest() {
        SetTakeAnimationQueries(&queries);
        // The chooser is a singleton that outlives each test, so its pool has to be put back
        // before candidates are drawn from it.
        CHandTakeChooser::Instance().ResetPool();
        chooser().heroMatrix = kMat44Identity;
        chooser().objectMatrix = kMat44Identity;
        chooser().objectMatrix.r[3] = {0, 0.3f, 1.0f, 1};
        // With the hero at identity, this height is also the height above him: 0.1 counts as low,
        // whereas the rows below treat 0.25 as high.
        chooser().lowestPoint = {0, 0.1f, 1.0f, 1};
    }
    // The registered pointer refers to a member of this fixture, so it is withdrawn before that
    // member is destroyed.
    ~HandTakeTest() override { SetTakeAnimationQueries(nullptr); }
    static CHandTakeChooser& chooser() { return CHandTakeChooser::Instance(); }
    // A negative index stands for the default variant; adding an index twice replaces the earlier
    // entry.
    void Add(int32_t index, const std::string& marker, float seconds, const Quat& hand = {0, 0, 0, 1}) {
        queries.variants[index < 0 ? HashTakeDefaultName() : HashTakeIndexName(index)] = {marker, seconds,
                                                                                          hand};
    }
    // The whole choice as the take runs it: the client set, the variants collected, the answer.
    const CHandTakeCandidate* Choose(CHandTakeEnumerator& enumerator) {
        CTakeChoiceService& service = CTakeChoiceService::Instance();
        // Set on every call, because the service has dropped its client by the time a choice is
        // over.
        service.client = &chooser();
        CLimbRig::CollectTakeVariants(enumerator, nullptr);
        // Read before Choose, which leaves the count at 0.
        collected = service.count;
        return static_cast<const CHandTakeCandidate*>(service.Choose());
    }
    TableQueries queries;
    int32_t collected = 0;
};

// A turn of the hand about the up axis.
Quat Yaw(float angle) {
    return RotationAboutAxis({0, 1, 0, 0}, angle);
}

TEST_F(HandTakeTest, TheVariantsRunFromIndexZeroToTheFirstGap) {
    Add(0, "grab_right", 0.3f);
    Add(1, "grab_right", 0.3f);
    // Index 2 is missing, so the search ends there and index 3 is never counted.
    Add(3, "grab_right", 0.3f);
    CHandTakeEnumerator enumerator(nullptr);
    EXPECT_EQ(enumerator.GetCount(), 2);
    EXPECT_FALSE(enumerator.HasDefault());
    Add(-1, "grab_right", 0.3f);
    CHandTakeEnumerator withDefault(nullptr);
    EXPECT_TRUE(withDefault.HasDefault());
    queries.graph = false;
    CHandTakeEnumerator none(nullptr);
    EXPECT_EQ(none.GetCount(), 0);
    EXPECT_FALSE(none.HasDefault());
    EXPECT_EQ(Choose(none), nullptr) << "no graph: nothing chosen";
    EXPECT_EQ(chooser().GetChosenOrDefault().grabKind, 0) << "the fallback";
    EXPECT_EQ(chooser().GetChosenOrDefault().grabTime, -1);
}

TEST_F(HandTakeTest, AGrabMarkersNameGivesItsKindAndAxisAndItsTimeInHundredths) {
    struct Row {
        const char* name;
        float seconds;
        int32_t kind, axis, time;
    };
    // An axis needs its own "_xaxis"-style part, so "grab_rightx" yields -1. With "_allaxis" the x
    // axis becomes -2 rather than 0. Hundredths are cut, not rounded: 0.257 s gives 25. A name
    // that is not a grab keeps its time but gets kind 0 and no axis, and a missing name gives time
    // -1 whatever the seconds.
    const Row rows[] = {
        {"grab_left_zaxis", 0.3f, 1, 2, 30},
        {"grab_both_xaxis_allaxis", 0.5f, 3, -2, 50},
        {"grab_rightx", 0.2f, 2, -1, 20},
        {"grab_root", 0.0f, 4, -1, 0},
        {"grab_right_yaxis", 0.257f, 2, 1, 25},
        {"lift_right_xaxis", 0.4f, 0, -1, 40},
        {nullptr, 0.4f, 0, -1, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name ? row.name : "(no marker)");
        CHandTakeCandidate candidate;
        candidate.ApplyMarker(row.name, row.seconds);
        EXPECT_EQ(candidate.GetGrabKind(), row.kind);
        EXPECT_EQ(candidate.grabAxis, row.axis);
        EXPECT_EQ(candidate.GetGrabTime(), row.time);
    }
}

TEST_F(HandTakeTest, TheSmallestTurnWinsTheLowerIndexOnTiesAndAHighObjectTakesTheDefault) {
    struct Row {
        const char* what;
        float lowest;  // the object's lowest point above the hero
        bool withDefault;
        float turns[3];  // the hand's turn of INDEX_00 .. 02 (radians); NaN: no marker
        int32_t chosen;
    };
    const float none = std::nanf("");
    const Row rows[] = {
        {"the smallest turn", 0.1f, true, {0.8f, 0.2f, 0.5f}, 1},
        {"equal turns: the first considered", 0.1f, false, {0.4f, 0.2f, 0.2f}, 1},
        {"high object: the default over a better index",
         0.25f,
         true,
         {0.8f, 0.0f, 0.5f},
         CHandTakeCandidate::kDefaultIndex},
        {"high object without a default: the best index", 0.3f, false, {0.8f, 0.0f, 0.5f}, 1},
        {"no variant with a marker: the default",
         0.1f,
         true,
         {none, none, none},
         CHandTakeCandidate::kDefaultIndex},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        queries.variants.clear();
        chooser().ResetPool();
        chooser().lowestPoint = {0, row.lowest, 1.0f, 1};
        // The default's 1.5 rad is larger than any indexed turn in the rows, so it can only win by
        // rule, never by having the smallest turn.
        if (row.withDefault) Add(-1, "grab_right", 0.3f, Yaw(1.5f));
        // A variant without a marker gets a turn of 0, which would beat the others if it were
        // wrongly considered.
        for (int32_t i = 0; i < 3; ++i)
            Add(i, std::isnan(row.turns[i]) ? "" : "grab_right", 0.3f,
                Yaw(std::isnan(row.turns[i]) ? 0 : row.turns[i]));
        CHandTakeEnumerator enumerator(nullptr);
        const CHandTakeCandidate* answer = Choose(enumerator);
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer->variantIndex, row.chosen);
        EXPECT_EQ(&chooser().GetChosenOrDefault(), answer) << "readable through the take";
        // A candidate not given back would shrink the pool for later takes.
        for (const CHandTakeCandidate& c : chooser().pool)
            EXPECT_TRUE(c.available) << "every candidate back in the pool";
    }
}

TEST_F(HandTakeTest, FortyVariantsFillTheThirtyTwoCandidatesAndTheRestAreLeftOut) {
    // Turns shrink as the index grows: 0.40 rad at index 0, 0.09 at 31, 0.01 at 39. Index 39 would
    // win if the pool had room, so an answer of 31 shows that the last eight were never compared.
    for (int32_t i = 0; i < 40; ++i)
        Add(i, "grab_right", 0.3f, Yaw(0.01f * static_cast<float>(40 - i)));
    CHandTakeEnumerator enumerator(nullptr);
    EXPECT_EQ(enumerator.GetCount(), 40);
    const CHandTakeCandidate* answer = Choose(enumerator);
    EXPECT_EQ(collected, 32);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->variantIndex, 31) << "the best among those collected";
    EXPECT_EQ(CTakeChoiceService::Instance().count, 0);
    EXPECT_EQ(CTakeChoiceService::Instance().client, nullptr);
}

TEST(HandTakeNames, TheChosenTakeIsTheHashOfDefaultOrOfTheIndexedName) {
    EXPECT_EQ(HashTakeDefaultName(), HashString("DEFAULT"));
    EXPECT_EQ(HashTakeIndexName(0), HashString("INDEX_00"));
    EXPECT_EQ(HashTakeIndexName(7), HashString("INDEX_07"));
    EXPECT_EQ(HashTakeIndexName(12), HashString("INDEX_12"));
    // The distance is the angle between the quaternions as 4D vectors, so 0.6 rad gives 0.3.
    // Halving keeps the order, so the smallest distance is still the smallest turn.
    EXPECT_NEAR(QuatAngularDistance(Yaw(0.0f), Yaw(0.6f)), 0.3f, 1e-5f) << "half the turn";
    EXPECT_NEAR(QuatAngularDistance(Yaw(0.0f), QuatNegate(Yaw(0.6f))), 0.3f, 1e-5f) << "either sign";
}

TEST(HandTakeTiming, TheApproachTimeFollowsTheDistanceAndTheRatesPutTheGrabAtFourTenths) {
    struct Row {
        float distance, time;
    };
    // The time is held at 0.6 up to 0.5 and at 0.9 from 1.5, and is linear between: at 1.0, 0.6 +
    // 0.5 x 0.3 = 0.75.
    for (const Row& row :
         {Row{0.2f, 0.6f}, Row{0.5f, 0.6f}, Row{1.0f, 0.75f}, Row{1.5f, 0.9f}, Row{3.0f, 0.9f}}) {
        SCOPED_TRACE(row.distance);
        EXPECT_NEAR(TakeApproachTime(row.distance), row.time, 1e-6f);
    }
    // With T = 0.6 the grab falls at 0.24 s, so the first rate is 0.3 / 0.24 = 1.25; the other
    // 0.36 s must cover 1.2 - 0.3 = 0.9 s of animation, hence 2.5.
    const CTakeTiming timing = ComputeTakeTiming(0.6f, 0.3f, 0.0f, 1.2f);
    EXPECT_NEAR(timing.firstRate, 1.25f, 1e-5f);
    EXPECT_NEAR(timing.secondRate, 2.5f, 1e-5f);
    // Played at those rates the grab marker is reached at 0.4 T and the animation's end at T.
    EXPECT_NEAR(0.24f * timing.firstRate, 0.3f, 1e-5f);
    EXPECT_NEAR(0.3f + 0.36f * timing.secondRate, 1.2f, 1e-5f);
}

}  // namespace
}  // namespace hand_take_test
