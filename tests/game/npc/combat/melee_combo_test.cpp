/*
 * Tests a melee combo from its animation markers to its playback, with a fake fighter in place of
 * a real character. LinkMarkers first turns marker events into blow windows, then ProcessComboList
 * poses the fighter through those windows to record reach samples, boxes and transition entries.
 * CMeleeCombo then plays a combo through Begin and repeated Update calls, or chooses one by
 * comparing the recorded boxes with a target. The transition table is shared by the whole process,
 * so tests that touch it compare with the count they found at the start.
 */
#include "game/npc/combat/melee_combo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "game/npc/combat/melee_combo_data.h"
#include "tests/game/objects/actors/actor_fakes.h"
#include "tests/game/objects/objects_fixture.h"

namespace {

using zorva::test::FakeBanks;
using zorva::test::ItemTree;
using zorva::test::Root;

// A fighter whose zones are boxes that follow the pose time: a zone's box moves forward by `speed` m/s.
class FakeFighter : public IMeleeFighter {
  public:
    bool CanSampleBlows() const override { return canSample; }
    int32_t HitZoneCount() const override { return int32_t(zones.size()); }
    uint64_t HitZoneHash(int32_t zone) const override { return zones[size_t(zone)].hash; }
    // Remembers the time for ZoneBounds, so a pose has to be set before bounds are read. The count
    // lets a test prove that a second processing poses nothing.
    bool PoseAt(const CAnimRef&, float t) override {
        ++poses;
        poseTime = t;
        return true;
    }
    bool ZoneBounds(int32_t zone, Vec4& min, Vec4& max) const override {
        const Zone& z = zones[size_t(zone)];
        // A zone from z 0.4 to 0.6 with speed 1 lies at 0.8 to 1.0 when the pose time is 0.4.
        const float dz = z.speed * poseTime;
        min = {z.min.x, z.min.y, z.min.z + dz, 1};
        max = {z.max.x, z.max.y, z.max.z + dz, 1};
        return true;
    }
    bool RootOffsetAt(const CAnimRef&, float t, Vec4& offset) const override {
        // Returning false means the clip has no root motion; the offset is then left unwritten.
        if (rootSpeed == 0.0f) return false;
        offset = {0, 0, rootSpeed * t, 0};
        return true;
    }
    void TrackTimes(const CAnimRef& animation, float& t0, float& t1) const override {
        // The two times differ by `shift`, and processing moves a blow's times by that difference:
        // with a shift of 0.25 a start at 0.3 becomes 0.55.
        t0 = animation.length;
        t1 = animation.length + shift;
    }
    bool HasAnimPlayer() const override { return true; }
    const void* CurrentAnimation() const override { return playing; }
    void RestartAnimation() override { ++restarts; }
    void PlayBlow(const CAnimRef& animation, float blendIn, bool) override {
        played.push_back(animation.animation);
        blends.push_back(blendIn);
        // With confirmAtOnce off, CurrentAnimation goes on reporting what played before, which is
        // how a test lets another animation get in the way.
        if (confirmAtOnce) playing = animation.animation;
    }
    bool AnimationStarted() const override { return started; }
    float PlaybackSpeed() const override { return speed; }
    // A zone is in the map exactly while it is armed, so a test can ask for its count; the value
    // is the damage it was armed with.
    void ArmZone(uint64_t hash, const CDamageDesc& damage) override { armed[hash] = damage.damageValue; }
    void DisarmZone(uint64_t hash) override { armed.erase(hash); }
    void DisarmAllZones() override { armed.clear(); }
    void SetCombatState(int32_t state) override { combatState = state; }
    void SetCombatRecord(const BlowDef* blow) override { record = blow; }
    Mat44 WorldFrame() const override { return world; }

    struct Zone {
        uint64_t hash;
        Vec4 min, max;
        float speed;
    };
    std::vector<Zone> zones;
    bool canSample = true;
    float poseTime = 0;
    int poses = 0;
    float shift = 0.0f;
    float rootSpeed = 0.0f;  // the clip's root motion along z (m/s); 0: none
    const void* playing = nullptr;
    bool confirmAtOnce = true;
    bool started = true;
    float speed = 1.0f;
    int restarts = 0;
    std::vector<const void*> played;
    std::vector<float> blends;
    std::map<uint64_t, float> armed;
    // The player writes 0 or 1 in these tests, so -1 shows that nothing has been written yet.
    int32_t combatState = -1;
    // No blow has this address, so a written null can be told from no write at all. It is there to
    // be compared, never followed.
    const BlowDef* record = reinterpret_cast<const BlowDef*>(1);
    Mat44 world = kMat44Identity;
};

constexpr uint64_t kHand = 0x48414E44;
// Only the addresses matter: each slot stands for one animation. Two blows that play in the same
// test need different slots, or the player could not tell their clips apart.
int s_animations[16];

// A blow of `length` seconds, linked from its events.
void MakeBlow(BlowDef& blow, const char* name, float length, std::vector<CBlowMarkerEvent> events, int slot) {
    // Anything LinkMarkers reads from the blow, such as Duration or AlwaysDangerous, has to be set
    // before this call. The events are gone once it returns, so tests read the times worked out
    // from them.
    blow.name = name;
    blow.AnimFile.animation = &s_animations[slot];
    blow.AnimFile.length = length;
    blow.LinkMarkers(length, events.data(), int32_t(events.size()));
}

// Owns the item array that `combo` points into, so it has to outlive each use of the combo.
struct Combos {
    std::vector<IdItem> items;
    ComboDef combo;
    void Set(std::vector<BlowDef*> blows) {
        items.clear();
        for (BlowDef* b : blows)
            items.push_back({1, b});
        // The pointer is taken after the last push_back, because a growing vector moves its items
        // and would leave an earlier pointer dangling.
        combo.BlowList.items = items.data();
        combo.BlowList.count = combo.BlowList.capacity = int32_t(items.size());
    }
};

// The same arrangement one level up: the items point to combos, and an empty Set gives a list with
// a count of 0.
struct List {
    std::vector<IdItem> items;
    ComboList list;
    void Set(std::vector<ComboDef*> combos) {
        items.clear();
        for (ComboDef* c : combos)
            items.push_back({1, c});
        list.Combos.items = items.data();
        list.Combos.count = list.Combos.capacity = int32_t(items.size());
    }
};

class MeleeComboTest : public zorva::test::ObjectModelTest {
  protected:
    FakeBanks banks;
};

// ---- Blow windows --------------------------------------------------------------------------------------

TEST_F(MeleeComboTest, BlowWindowsFollowTheirMarkersClampedSwappedAndDefaulted) {
    struct Case {
        const char* what;
        float length, duration;
        bool always;
        std::vector<CBlowMarkerEvent> events;
        float start, end, ref;
        bool noWindow;
    };
    // A missing start becomes 0 and a missing end becomes the blow's duration. Without ref_time
    // the reference is the middle of the window, so 0.3 to 1.2 gives 0.75; with it, the time is
    // held inside the window, so 1.2 against 0.4 to 0.9 gives 0.9. A start and end of -1 mean
    // there is no window, which also happens when the duration of 1.5 exceeds the 1.0 animation.
    // Marker names must match in full.
    const Case cases[] = {
        {"only end_blow", 1.0f, 0, false, {{"end_blow", 0.8f}}, 0.0f, 0.8f, 0.4f, false},
        {"only start_blow", 1.2f, 0, false, {{"start_blow", 0.3f}}, 0.3f, 1.2f, 0.75f, false},
        {"reversed, ref above",
         1.5f,
         0,
         false,
         {{"start_blow", 0.9f}, {"end_blow", 0.4f}, {"ref_time", 1.2f}},
         0.4f,
         0.9f,
         0.9f,
         false},
        {"ref below the window",
         1.5f,
         0,
         false,
         {{"start_blow", 0.5f}, {"end_blow", 0.9f}, {"ref_time", 0.1f}},
         0.5f,
         0.9f,
         0.5f,
         false},
        {"the later event wins",
         1.0f,
         0,
         false,
         {{"end_blow", 0.2f}, {"end_blow", 0.6f}},
         0.0f,
         0.6f,
         0.3f,
         false},
        {"no blow markers", 1.0f, 0, false, {{"ref_time", 0.4f}}, -1.0f, -1.0f, 0.0f, true},
        {"no markers, always dangerous", 1.0f, 0, true, {}, 0.0f, 1.0f, 0.5f, false},
        {"longer than its animation",
         1.0f,
         1.5f,
         false,
         {{"start_blow", 0.2f}, {"end_blow", 0.6f}},
         -1.0f,
         -1.0f,
         -1.0f,
         true},
        {"a name with more after it",
         1.0f,
         0,
         false,
         {{"start_blowX", 0.3f}, {"end_blow_", 0.5f}},
         -1.0f,
         -1.0f,
         -1.0f,
         true},
    };
    for (const Case& c : cases) {
        BlowDef blow;
        // Both fields feed the linking below: a duration of 0 is replaced by the animation's
        // length, and AlwaysDangerous opens the whole blow when there are no markers.
        blow.Duration = c.duration;
        blow.AlwaysDangerous = c.always;
        blow.LinkMarkers(c.length, c.events.data(), int32_t(c.events.size()));
        EXPECT_FLOAT_EQ(blow.startBlow, c.start) << c.what;
        EXPECT_FLOAT_EQ(blow.endBlow, c.end) << c.what;
        EXPECT_FLOAT_EQ(blow.refTime, c.ref) << c.what;
        EXPECT_EQ((blow.Flags & kBlowNoWindow) != 0, c.noWindow) << c.what;
        EXPECT_FLOAT_EQ(blow.Duration, c.duration > 0 ? c.duration : c.length) << c.what;
    }
}

TEST_F(MeleeComboTest, AProjectionWindowWithoutStartStaysOpenFromTheBlowsStartAJumpWindowStartsAtZero) {
    BlowDef blow;
    const CBlowMarkerEvent events[] = {{"end_project", 0.5f}, {"end_jump", 0.5f}, {"end_orient", 0.7f}};
    blow.LinkMarkers(1.0f, events, 3);
    // A start of -1 goes together with a set projection flag here, so whether the window exists
    // has to be read from the flag and not from the start time.
    EXPECT_FLOAT_EQ(blow.startProject, -1.0f);
    EXPECT_FLOAT_EQ(blow.endProject, 0.5f);
    EXPECT_TRUE(blow.Flags & kBlowHasProjection);
    EXPECT_FLOAT_EQ(blow.startJump, 0.0f);
    EXPECT_FLOAT_EQ(blow.endJump, 0.5f);
    EXPECT_TRUE(blow.Flags & kBlowHasJump);
    EXPECT_FALSE(blow.Flags & (kBlowHasNoDodge | kBlowHasUnbreakable));
    EXPECT_FLOAT_EQ(blow.endOrient, 0.7f);
    // Linking again from nothing clears the bits the first link set.
    blow.LinkMarkers(1.0f, nullptr, 0);
    EXPECT_FALSE(blow.Flags & (kBlowHasProjection | kBlowHasJump));
}

// ---- Reach samples -------------------------------------------------------------------------------------

TEST_F(MeleeComboTest, ASampleRoundTripsAtASixteenthOfAMillimetreAndFarBoxesAreClamped) {
    struct Case {
        float in, out;
    };
    // A coordinate is stored in steps of 1/2048 m, about half a millimetre. -2.3 is -4710.4 steps
    // and comes back as -4710 of them; 40 m would be 81920 steps and is held at 32767, just under
    // 16 m, instead of wrapping round.
    const Case cases[] = {{1.0f, 1.0f},
                          {0.5f + 1.0f / 2048, 0.5f + 1.0f / 2048},
                          {-2.3f, -4710.0f / 2048},
                          {40.0f, 32767.0f / 2048},
                          {-40.0f, -32767.0f / 2048}};
    for (const Case& c : cases) {
        CReachSample sample{};
        EncodeReachSample({c.in, 0, 0, 1}, {c.in, 0, 0, 1}, 0.5f, sample);
        Vec4 min, max;
        DecodeReachSample(sample, min, max);
        EXPECT_FLOAT_EQ(min.x, c.out) << c.in;
        EXPECT_FLOAT_EQ(max.x, c.out) << c.in;
        EXPECT_FLOAT_EQ(min.w, 1.0f);
        EXPECT_FLOAT_EQ(sample.time, 0.5f);
    }
}

// ---- Processing ----------------------------------------------------------------------------------------

TEST_F(MeleeComboTest, AFixedBlowGetsItsBoxAndReachAndASecondProcessingSamplesNothing) {
    FakeFighter fighter;
    // The zone moves forward at 1 m/s, so each step of the jab's window sees the box in another
    // place.
    fighter.zones = {{kHand, {-0.1f, 1.0f, 0.4f, 1}, {0.1f, 1.2f, 0.6f, 1}, 1.0f}};
    fighter.shift = 0.25f;
    CMeleeCombo player(&fighter);
    BlowDef sweep, jab;
    // Set before the markers are linked, and still in force afterwards. The sweep names no
    // volumes: its box comes from the fixed method and not from the fighter's zones.
    sweep.Flags = kBlowFixedReach;
    MakeBlow(sweep, "Sweep", 1.0f, {{"start_blow", 0.3f}, {"end_blow", 0.5f}, {"ref_time", 0.4f}}, 0);
    jab.volumes = &kHand;
    jab.volumeCount = 1;
    MakeBlow(jab, "Jab", 1.0f, {{"start_blow", 0.3f}, {"end_blow", 0.5f}, {"ref_time", 0.4f}}, 1);
    CBlowTransition toSweep;
    toSweep.nextBlow = &sweep;
    toSweep.currEndsAtTime = 0.6f;
    toSweep.transDuration = 0.15f;
    jab.transitions = &toSweep;
    jab.transitionCount = 1;
    Combos one, two;
    // The sweep is in both combos on purpose. The lists hold three blows in all, but two are
    // sampled, so a shared blow is processed once.
    one.Set({&jab, &sweep});
    two.Set({&sweep});
    List list;
    list.Set({&one.combo, &two.combo});

    // Other tests in the same process may already have added entries, so only the growth from here
    // on is checked.
    const int32_t usedBefore = ComboTransitionsUsed();
    const CComboListSampling first = ProcessComboList(&list.list, player);
    EXPECT_EQ(first.combos, 2);
    EXPECT_EQ(first.blowsSampled, 2);
    // The reach is the middle of the reference box along z: halfway between 1.5 and 3.2.
    EXPECT_NEAR(sweep.reach, 2.35f, 1e-5f);
    EXPECT_FLOAT_EQ(sweep.refMin.x, -0.6f);
    EXPECT_FLOAT_EQ(sweep.refMin.z, 1.5f);
    EXPECT_FLOAT_EQ(sweep.refMax.y, 3.2f);
    EXPECT_FLOAT_EQ(sweep.volumeMax.z, 3.2f);
    ASSERT_NE(sweep.rootSamples, nullptr);
    // The fixed method leaves a single sample, at the reference time, where the window method
    // leaves one for each step.
    EXPECT_EQ(sweep.rootSamples->next, nullptr);
    EXPECT_FLOAT_EQ(sweep.rootSamples->time, 0.4f + 0.25f);
    EXPECT_FLOAT_EQ(sweep.refTime, 0.65f);
    EXPECT_FLOAT_EQ(sweep.startBlow, 0.55f);
    // The sweep has no end_orient marker, and its time reads 0 instead of being moved to 0.25 with
    // the others.
    EXPECT_FLOAT_EQ(sweep.endOrient, 0.0f);
    EXPECT_TRUE(sweep.Flags & kBlowOrientStopsAtOnce);
    // The window method: steps of 1/30 s from 0.3 to 0.5, each a sample shifted by D.
    int samples = 0;
    for (const CReachSample* s = jab.rootSamples; s; s = s->next)
        ++samples;
    // From 0.3 to 0.5 there are six steps of 1/30 s, and both ends are sampled, which makes seven.
    EXPECT_EQ(samples, 7);
    EXPECT_NEAR(jab.rootSamples->time, 0.3f + 0.25f, 1e-5f);
    // The zone's middle starts at 0.5 and has moved about 0.4 by the reference time, so the reach
    // has to lie beyond the 0.6 where the resting box ends.
    EXPECT_GT(jab.reach, 0.6f);
    EXPECT_FLOAT_EQ(first.largestReach, sweep.reach);
    // One transition entry for the jab's record, with its phases and blend.
    ASSERT_EQ(ComboTransitionsUsed(), usedBefore + 1);
    // The record's end time and blend arrive unchanged as 0.6 and 0.15. The test sets nothing for
    // the start, and the entry then holds -1.
    const CComboTransitionEntry& entry = ComboTransitionTable()[jab.firstTransitionEntry];
    EXPECT_EQ(entry.animation, sweep.AnimFile.animation);
    EXPECT_FLOAT_EQ(entry.endPhase, 0.6f);
    EXPECT_FLOAT_EQ(entry.startPhase, -1.0f);
    EXPECT_FLOAT_EQ(entry.blend, 0.15f);
    // Processing leaves no list behind on the player's stack.
    EXPECT_EQ(player.StackCount(), 0);

    const int posesBefore = fighter.poses;
    // The blows now count as sampled, so neither poses nor transition entries are added. Without
    // that rule each further processing would use up more of the shared table.
    const CComboListSampling second = ProcessComboList(&list.list, player);
    EXPECT_EQ(second.blowsSampled, 0);
    EXPECT_EQ(fighter.poses, posesBefore);
    EXPECT_EQ(ComboTransitionsUsed(), usedBefore + 1);
    // The samples form a linked list on each blow, and the test gives both back before the blows
    // go out of scope.
    jab.FreeSamples();
    sweep.FreeSamples();
}

// A blow that steps in reaches where its root motion has carried the fighter by then: the zone's boxes,
// the reach at the reference time and the volume all move with it.
TEST_F(MeleeComboTest, TheBlowsRootMotionCarriesItsBoxesAndReach) {
    struct Case {
        const char* what;
        uint32_t flags;
        float rootSpeed;
        float reach, volumeMaxZ, firstSampleMinZ;
    };
    // The zone spans z 0.4 to 0.6 and stands still in the pose; the window method steps from 0.3 to 0.5
    // (the reference box at 0.4, shrunk by 5 % a side and swept with the step before), the whole-animation
    // method from 0 to the clip's 1 s (its reference box the last step's).
    const Case cases[] = {
        {"window, no root motion", 0, 0.0f, 0.5f, 0.6f, 0.41f},
        {"window, stepping in at 0.5 m/s", 0, 0.5f, 0.5f + 0.5f * 0.4f - 0.5f * (1.0f / 60.0f), 0.6f + 0.25f,
         0.41f + 0.15f},
        {"whole animation, stepping in at 0.5 m/s", kBlowWholeAnimation, 0.5f, 0.5f + 0.5f, 0.6f + 0.5f,
         0.4f},
    };
    // In the second case the root has moved 0.2 m by 0.4 s, so the zone's middle is at 0.7.
    // Sweeping the box with the step before, 0.5 / 30 m further back, pulls the middle back by
    // half of that, to about 0.692. The volume ends where the window does, 0.25 m further on, and
    // the first sample is carried 0.15 m. The whole-animation case starts at 0 s, so its first
    // sample has not moved.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeFighter fighter;
        fighter.zones = {{kHand, {-0.1f, 1.0f, 0.4f, 1}, {0.1f, 1.2f, 0.6f, 1}, 0.0f}};
        fighter.rootSpeed = c.rootSpeed;
        CMeleeCombo player(&fighter);
        BlowDef jab;
        jab.Flags = c.flags;
        jab.volumes = &kHand;
        jab.volumeCount = 1;
        MakeBlow(jab, "Jab", 1.0f, {{"start_blow", 0.3f}, {"end_blow", 0.5f}, {"ref_time", 0.4f}}, 2);
        Combos one;
        one.Set({&jab});
        List list;
        list.Set({&one.combo});
        ProcessComboList(&list.list, player);
        // The tolerance of 2 mm leaves room for the stored samples, whose steps are about half a
        // millimetre.
        EXPECT_NEAR(jab.reach, c.reach, 2e-3f);
        EXPECT_NEAR(jab.volumeMax.z, c.volumeMaxZ, 2e-3f);
        ASSERT_NE(jab.rootSamples, nullptr);
        Vec4 min, max;
        DecodeReachSample(*jab.rootSamples, min, max);
        EXPECT_NEAR(min.z, c.firstSampleMinZ, 2e-3f);
        jab.FreeSamples();
    }
}

TEST_F(MeleeComboTest, AFighterThatCannotSampleLeavesEveryBlowAsItIs) {
    FakeFighter fighter;
    // The flag below would otherwise give this blow its fixed box, so the test shows that the
    // check on the fighter comes before any method.
    fighter.canSample = false;
    CMeleeCombo player(&fighter);
    BlowDef blow;
    blow.Flags = kBlowFixedReach;
    MakeBlow(blow, "Blow", 1.0f, {{"end_blow", 0.5f}}, 2);
    Combos combo;
    combo.Set({&blow});
    List list;
    list.Set({&combo.combo});
    EXPECT_EQ(ProcessComboList(&list.list, player).blowsSampled, 0);
    EXPECT_FALSE(blow.Flags & kBlowSampled);
    // A reach of -1 marks a blow that has not been measured.
    EXPECT_FLOAT_EQ(blow.reach, -1.0f);
    // A null list is accepted and counts no combos.
    EXPECT_EQ(ProcessComboList(nullptr, player).combos, 0);
}

TEST_F(MeleeComboTest, TransitionEntriesBeyondTheTablesSixtyFourAreRefusedAndLogged) {
    FakeFighter fighter;
    CMeleeCombo player(&fighter);
    BlowDef next;
    MakeBlow(next, "Next", 1.0f, {}, 3);
    // As many records as the whole table holds, so they fit only if the table is still empty.
    std::vector<CBlowTransition> records(static_cast<size_t>(kComboTransitionCapacity));
    for (CBlowTransition& r : records)
        r.nextBlow = &next;
    BlowDef big;
    MakeBlow(big, "Big", 1.0f, {}, 4);
    big.transitions = records.data();
    big.transitionCount = kComboTransitionCapacity;  // more than the table has left after the other tests
    Combos combo;
    combo.Set({&big});
    List list;
    list.Set({&combo.combo});
    const int32_t used = ComboTransitionsUsed();
    ProcessComboList(&list.list, player);
    // The outcome depends on what ran before in this process. With even one entry used, 64 more do
    // not fit and the blow gets none of them, not just the ones that would fit; when this test
    // runs alone, the table is empty and takes all 64.
    if (used > 0) {
        EXPECT_EQ(ComboTransitionsUsed(), used);
        EXPECT_EQ(big.transitionEntryCount, 0);
        bool logged = false;
        for (const std::string& text : sink.texts)
            logged |= text.find("Blow Big: 64 transition entries refused") != std::string::npos;
        EXPECT_TRUE(logged);
    } else {
        EXPECT_EQ(ComboTransitionsUsed(), kComboTransitionCapacity);
    }
}

// ---- Playing -------------------------------------------------------------------------------------------

class ComboPlayerTest : public MeleeComboTest {
  protected:
    // Two blows of 1 s without a transition record; a test that wants one adds it before Begin.
    // Only the first has a volume, so any armed zone belongs to it.
    void SetUp() override {
        MakeBlow(one, "One", 1.0f, {{"start_blow", 0.2f}, {"end_blow", 0.4f}}, 5);
        one.volumes = &kHand;
        one.volumeCount = 1;
        one.Damage.damageValue = 10.0f;
        MakeBlow(two, "Two", 1.0f, {{"start_blow", 0.1f}, {"end_blow", 0.3f}}, 6);
        combo.Set({&one, &two});
        fighter.zones = {{kHand, {0, 0, 0, 1}, {0, 0, 0, 1}, 0}};
    }
    // Runs updates of dt until the player leaves `state` or a limit; the game time it took.
    float RunWhile(int32_t state, float dt) {
        float t = 0;
        // Runs as long as the first blow plays, with a limit of 1000 updates so that a player that
        // never moves on fails the test instead of hanging it. At a dt of 0.01 the limit is 10 s.
        for (int i = 0; i < 1000 && player.State() != 0 && player.BlowIndex() == 0 && state >= 0; ++i) {
            player.Update(dt);
            t += dt;
        }
        return t;
    }

    // Declared before the player, which is built with its address.
    FakeFighter fighter;
    CMeleeCombo player{&fighter};
    BlowDef one, two;
    Combos combo;
};

TEST_F(ComboPlayerTest, ATransitionRecordEndsTheFirstBlowAtItsTimeAndBlendsTheSecondIn) {
    CBlowTransition record;
    record.nextBlow = &two;
    record.currEndsAtTime = 0.6f;
    record.transDuration = 0.15f;
    one.transitions = &record;
    one.transitionCount = 1;
    player.Begin(&combo.combo);
    EXPECT_EQ(fighter.record, &one);
    EXPECT_EQ(fighter.combatState, 1);
    // The record's time replaces the blow's own duration of 1.0.
    EXPECT_FLOAT_EQ(player.EndTime(), 0.6f);
    const float took = RunWhile(1, 0.01f);
    EXPECT_EQ(player.BlowIndex(), 1);
    EXPECT_NEAR(took, 0.61f, 0.015f);  // one update confirms the animation first
    // One entry for each blow started, so index 1 is the blend into the second.
    ASSERT_EQ(fighter.blends.size(), 2u);
    EXPECT_FLOAT_EQ(fighter.blends[1], 0.15f);
    EXPECT_EQ(fighter.record, &one);  // only Begin writes the combat record
}

TEST_F(ComboPlayerTest, WithoutTheRecordTheFirstBlowEndsAtItsDurationAndTheSecondStartsUnblended) {
    player.Begin(&combo.combo);
    // With no record to the next blow, the end time is the blow's duration, which linking took
    // from the 1 s clip.
    EXPECT_FLOAT_EQ(player.EndTime(), 1.0f);
    const float took = RunWhile(1, 0.01f);
    EXPECT_NEAR(took, 1.01f, 0.015f);
    ASSERT_EQ(fighter.blends.size(), 2u);
    EXPECT_FLOAT_EQ(fighter.blends[1], 0.0f);
    // The second blow is the last: it ends the combo at its duration.
    for (int i = 0; i < 200 && player.State() != 0; ++i)
        player.Update(0.01f);
    EXPECT_EQ(player.State(), 0);
    EXPECT_EQ(fighter.combatState, 0);
    // After the last blow the index stands one past the end, at the number of blows in the combo,
    // so it must not be used to fetch a blow once the state is 0.
    EXPECT_EQ(player.BlowIndex(), 2);
}

TEST_F(ComboPlayerTest, HalfPlaybackSpeedMakesAOneSecondBlowLastTwoSeconds) {
    // Blow time advances by dt times the playback speed: 1 s at half speed takes 2 s, and the
    // first update, which confirms the animation, adds 0.01.
    fighter.speed = 0.5f;
    player.Begin(&combo.combo);
    const float took = RunWhile(1, 0.01f);
    EXPECT_NEAR(took, 2.01f, 0.015f);
}

TEST_F(ComboPlayerTest, ZonesAreArmedExactlyInsideTheWindowAndDisarmedAtTheChangeOfBlow) {
    player.Begin(&combo.combo);
    // The update that confirms the animation does not advance the blow, so it is spent here with a
    // dt of 0 and the steps below start from time 0.
    player.Update(0.0f);  // the animation is confirmed
    struct Case {
        float to;
        bool armed;
    };
    // Both ends belong to the window: the zone is armed at exactly 0.2 and still armed at 0.4.
    const Case steps[] = {{0.1f, false}, {0.2f, true}, {0.3f, true}, {0.4f, true}, {0.45f, false}};
    float now = 0;
    for (const Case& c : steps) {
        player.Update(c.to - now);
        now = c.to;
        EXPECT_EQ(fighter.armed.count(kHand) == 1, c.armed) << c.to;
        EXPECT_EQ(player.IsInBlowWindow(), c.armed) << c.to;
    }
    player.Update(0.3f);  // 0.75
    player.Update(0.3f);  // past 1.0: the next blow
    EXPECT_EQ(player.BlowIndex(), 1);
    // The second blow has no volumes, so an entry left here could only be one the first blow
    // failed to disarm.
    EXPECT_TRUE(fighter.armed.empty());
    EXPECT_FLOAT_EQ(fighter.armed.count(kHand) ? fighter.armed[kHand] : 0.0f, 0.0f);
}

TEST_F(ComboPlayerTest, AnotherAnimationBeforeTheConfirmationEndsTheCombo) {
    // The fighter keeps reporting slot 9 while the combo asks for slot 5. The first update notices
    // this and sets the status, the second ends the combo, and the single PlayBlow shows that the
    // blow is not started again.
    fighter.confirmAtOnce = false;
    fighter.playing = &s_animations[9];
    player.Begin(&combo.combo);
    player.Update(0.01f);  // status 2: replaced
    EXPECT_EQ(player.Status(), 2);
    player.Update(0.01f);
    EXPECT_EQ(player.State(), 0);
    EXPECT_EQ(fighter.combatState, 0);
    EXPECT_EQ(fighter.played.size(), 1u);
}

TEST_F(ComboPlayerTest, TheNinthListIsIgnoredAndPoppingAnUnknownKeyOnlyStops) {
    ComboList lists[9];
    // The address of each key identifies who pushed a list; the values are never read.
    int keys[9];
    for (int i = 0; i < 9; ++i)
        player.PushComboList(&lists[i], &keys[i]);
    // The stack holds eight lists. The ninth push changes nothing, so the top remains the eighth
    // list.
    EXPECT_EQ(player.StackCount(), 8);
    EXPECT_EQ(player.GetComboList(), &lists[7]);
    player.Begin(&combo.combo);
    int other = 0;
    // An unknown key removes no list, but the combo begun above stops all the same.
    player.PopComboList(&other);
    EXPECT_EQ(player.StackCount(), 8);
    EXPECT_EQ(player.State(), 0);
    // Taking a list out of the middle closes the gap and keeps the order, so the top is still
    // lists[7].
    player.PopComboList(&keys[3]);
    EXPECT_EQ(player.StackCount(), 7);
    EXPECT_EQ(player.GetComboList(), &lists[7]);
}

TEST_F(ComboPlayerTest, RandomComboOnAnEmptyListIsNullAndOnAListOfOneAlwaysThatOne) {
    // Two kinds of nothing are covered: no list on the stack at all, and a list on top that has no
    // combos.
    EXPECT_EQ(player.RandomCombo(), nullptr);
    List empty;
    empty.Set({});
    player.PushComboList(&empty.list, this);
    EXPECT_EQ(player.RandomCombo(), nullptr);
    List single;
    single.Set({&combo.combo});
    player.PushComboList(&single.list, this);
    // The choice is random, so it is drawn several times.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(player.RandomCombo(), &combo.combo);
}

TEST_F(ComboPlayerTest, TheChoiceTakesACombosThatReachesElseTheNearestToThePredictedTarget) {
    BlowDef nearBlow, farBlow, noWindow;
    MakeBlow(nearBlow, "Near", 1.0f, {{"end_blow", 0.5f}}, 7);
    MakeBlow(farBlow, "Far", 1.0f, {{"end_blow", 0.5f}}, 8);
    MakeBlow(noWindow, "None", 1.0f, {}, 10);
    // Reference boxes in front of the fighter: 1 m and 3 m.
    nearBlow.refMin = nearBlow.volumeMin = {-0.2f, 0.5f, 0.8f, 1};
    // The boxes and reach are written by hand, so no processing is needed. Both windows run from 0
    // to 0.5, which puts their reference times at 0.25.
    nearBlow.refMax = nearBlow.volumeMax = {0.2f, 1.5f, 1.2f, 1};
    nearBlow.reach = 1.0f;
    farBlow.refMin = farBlow.volumeMin = {-0.2f, 0.5f, 2.8f, 1};
    farBlow.refMax = farBlow.volumeMax = {0.2f, 1.5f, 3.2f, 1};
    farBlow.reach = 3.0f;
    Combos a, b, c;
    a.Set({&nearBlow});
    b.Set({&farBlow});
    c.Set({&noWindow});
    List list;
    // The windowless combo comes first, so a choice that merely took the first entry would fail in
    // each case.
    list.Set({&c.combo, &a.combo, &b.combo});
    player.PushComboList(&list.list, this);
    Obb target;
    target.frame = kMat44Identity;
    target.halfExtents = {0.3f, 0.9f, 0.3f, 0};
    struct Case {
        Vec4 at;
        float halfHeight;  // a large one puts the moved frame far below him: nothing reaches after moving
        const ComboDef* expected;
    };
    // In the last two cases nothing reaches and distance decides: 20 m ahead the far box, ending
    // at 3.2, is closer, while at 5 m behind the near box, starting at 0.8, is.
    const Case cases[] = {
        {{0, 1, 3.0f, 1}, 0.5f, &b.combo},   // the far blow reaches where he stands
        {{0, 1, 1.0f, 1}, 0.5f, &a.combo},   // the near one
        {{0, 1, 20.0f, 1}, 10.f, &b.combo},  // nothing reaches: the far box is nearest
        {{0, 1, -5.0f, 1}, 10.f, &a.combo},  // behind him: the near one is nearest
    };
    for (const Case& k : cases)
        EXPECT_EQ(player.ChooseCombo(k.at, {0, 0, 0, 0}, 1.0f, target, k.halfHeight, nullptr, 0), k.expected)
            << k.at.z;
    // Excluding both sampled combos leaves only the windowless one, which never plays.
    const CExcludedCombo second{&b.combo, nullptr}, first{&a.combo, &second};
    EXPECT_EQ(player.ChooseCombo({0, 1, 3, 1}, {0, 0, 0, 0}, 1.0f, target, 0.5f, &first, 0), nullptr);
    // Mode 1 leaves out combos whose first blow has 0x40.
    farBlow.Flags |= kBlowExcludedMode1;
    // At 3 m the far combo would win, but its first blow is flagged, so the near one is taken in
    // its place.
    EXPECT_EQ(player.ChooseCombo({0, 1, 3, 1}, {0, 0, 0, 0}, 1.0f, target, 0.5f, nullptr, 1), &a.combo);
    // The target's velocity moves the prediction by the factor and the blow's ref_time (0.25 s here).
    farBlow.Flags &= ~kBlowExcludedMode1;
    // The target moves at 8 m/s, so in 0.25 s it goes from 1 m to 3 m and into the far box.
    // Standing still at 1 m, it got the near combo above.
    EXPECT_EQ(player.ChooseCombo({0, 1, 1.0f, 1}, {0, 0, 8, 0}, 1.0f, target, 0.5f, nullptr, 0), &b.combo);
}

TEST(BlowPositioning, TheStrikerStandsBackAlongTheFacingByTheBlowsReach) {
    struct Case {
        Vec4 facing;
        float reach;
        Vec4 expected;
    };
    // The point is the frame's position less the flattened, normalised facing times the reach: 6 -
    // 1.5 = 4.5 in the first case. A facing of 2 along x counts as 1, so x is 4 - 1 = 3. Straight
    // up leaves no length to normalise once flattened, so the position comes back as it is.
    const Case cases[] = {
        {{0, 0, 1, 0}, 1.5f, {4, 2, 4.5f, 1}},
        {{2, 0, 0, 0}, 1.0f, {3, 2, 6, 1}},      // the facing is normalised
        {{0, 0.5f, -1, 0}, 2.0f, {4, 2, 8, 1}},  // flattened: height stays the frame's
        {{1, 0, 0, 0}, -1.0f, {4, 2, 6, 1}},     // no reach: the point itself
        {{0, 1, 0, 0}, 2.0f, {4, 2, 6, 1}},      // straight up: no way to stand back
    };
    for (const Case& c : cases) {
        BlowDef blow;
        blow.reach = c.reach;
        Mat44 frame = kMat44Identity;
        // Row 2 of the frame is the facing and row 3 the position.
        frame.r[2] = c.facing;
        frame.r[3] = {4, 2, 6, 1};
        Vec4 out;
        blow.GetPositioningPoint(frame, out);
        EXPECT_NEAR(out.x, c.expected.x, 1e-5f) << c.reach;
        EXPECT_NEAR(out.y, c.expected.y, 1e-5f) << c.reach;
        EXPECT_NEAR(out.z, c.expected.z, 1e-5f) << c.reach;
    }
}

}  // namespace
