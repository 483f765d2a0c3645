// What a rope offers the hero: its zone lists and their queries, the hero's rope tuning and its reach
// model, the catch test on one fixture rope with one input changed per case, and the rope's switch of its
// offers by message.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/platform/xmb/xmb_node.h"
#include "game/hero/entity/hero_entity.h"
#include "game/objects/messages/actor_messages.h"
#include "game/ropes/hero_rope_setup.h"
#include "game/ropes/phys_rope.h"
#include "game/world/zones/zone.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace zorva::test::rope_catch {
namespace {

// A data node from the JSON text of its children.
class Tree {
  public:
    // The text passes through four forms: JSON value, XmbTree, image bytes, then the node the
    // readers take. A failed stage is reported but does not stop the constructor, since gtest's
    // fatal ASSERT macros cannot be used in one, so the first message printed is the one to look
    // at.
    explicit Tree(const std::string& children) {
        JsonValue value;
        std::string error;
        XmbTree tree;
        EXPECT_TRUE(
            ParseJson(R"({"name": "Root", "type": "Root", "children": [)" + children + "]}", &value, &error))
            << error;
        EXPECT_TRUE(XmbTreeFromJson(value, &tree, &error)) << error;
        EXPECT_TRUE(WriteXmbImage(tree, false, &image_, &error)) << error;
        root_ = oxXMBNode::InitFromBuffer(image_.data(), image_.size());
    }
    const oxXMBNode& Root() const { return root_; }

  private:
    std::vector<uint8_t> image_;
    oxXMBNode root_;
};

// An active box zone of the full sizes around a centre.
struct BoxZone {
    // matrixInv takes a world point into the box's own frame, hence the negated centre. With the
    // default size of 2 the box reaches 1 m each way, so a box at the origin holds kInside and
    // leaves out kOutside at x = 5.
    explicit BoxZone(const Vec4& centre, float size = 2.0f) {
        volume.matrixInv = kMat44Identity;
        volume.matrixInv.r[3] = {-centre.x, -centre.y, -centre.z, 1};
        volume.width = volume.height = volume.length = size;
        // The zone points at the volume beside it in the same object, so a BoxZone has to stay
        // where it was built: a copy's zone would still point at the first one's volume.
        zone.inclusive = &volume;
        zone.inclusiveCount = 1;
        // The sphere and bounds are much wider than the box. kOutside lies within them too, so
        // only the volume can tell the two test points apart.
        zone.sphereRadius = 100.0f;
        zone.boxMin = {-100, -100, -100, 1};
        zone.boxMax = {100, 100, 100, 1};
        zone.props = kZoneActiveAtStart | kZoneActive;
    }
    ZoneVolume volume;
    CZone zone;
};

// The "Zones" of a list, one item a payload (its JSON children without the zone).
std::string Zones(const std::vector<std::string>& payloads) {
    // An empty payload still makes an item, holding just its zone id; the comma is left out then
    // so that the JSON stays valid. The items share one id, which does no harm because the tests
    // attach their zones through Bind.
    std::string items;
    for (const std::string& p : payloads) {
        if (!items.empty()) items += ", ";
        items += R"({"children": [)" + p + (p.empty() ? "" : ", ") +
                 R"({"name": "Zone", "type": "UINT64", "value": "0x5A4F4E4500000001"}]})";
    }
    return R"({"name": "Zones", "type": "RopeZoneEntry", "array": true, "values": [)" + items + "]}";
}

// Binds entry i of the list to the zone (as Resolve does with a bank's zone).
void Bind(CRopeZoneList& list, int32_t i, CZone& zone) {
    // The entry borrows the zone, so the zone has to outlive the list's queries. Call this after
    // Read, with i below the list's count, because Read makes the entries.
    list.At(i).zone = &zone;
    list.At(i).resolved = true;
}

const Vec4 kInside = {0, 0, 0, 1};
const Vec4 kOutside = {5, 0, 0, 1};

TEST(RopeZones, EntriesReadTheirPayloadsAndTheFirstContainingOneAnswers) {
    // Box a spans x from -1 to 1 and box b from -0.5 to 1.5. The origin is in both, so a query
    // there shows how the list treats overlapping entries.
    BoxZone a({0, 0, 0, 1}), b({0.5f, 0, 0, 1});
    {
        SCOPED_TRACE("take types 2 then 3 overlapping");
        Tree t(Zones({R"({"name": "TakeType", "type": "SINT32", "value": 2})",
                      R"({"name": "TakeType", "type": "SINT32", "value": 3})"}));
        CRopeZoneListOf<CRopeZoneTakeTypeEntry> list;
        list.Read(nullptr, t.Root());
        ASSERT_EQ(list.count, 2);
        Bind(list, 0, a.zone), Bind(list, 1, b.zone);
        // Both zones hold the point, and the answer is the first entry's 2, not the second's 3.
        // Where no zone holds the point the answer is 0, so a payload of 0 cannot be told from a
        // miss.
        EXPECT_EQ(list.FindIntPayload(kInside), 2);
        EXPECT_EQ(list.FindIntPayload(kOutside), 0);
    }
    {
        SCOPED_TRACE("flags");
        Tree t(Zones({R"({"name": "Flags", "type": "SINT32", "array": true, "values": [6, 1]})",
                      R"({"name": "Flags", "type": "SINT32", "array": true, "values": []})"}));
        CRopeZoneListOf<CRopeZoneFlagsEntry> list;
        list.Read(nullptr, t.Root());
        ASSERT_EQ(list.count, 2);
        // Only the first value of the array is kept: joining 6 and 1 would give 7. An empty array
        // reads as 0.
        EXPECT_EQ(list.entries[0].flags, 6);
        EXPECT_EQ(list.entries[1].flags, 0);
    }
    {
        SCOPED_TRACE("flags 2 first, 1 second");
        Tree t(Zones({R"({"name": "Flags", "type": "SINT32", "array": true, "values": [2]})",
                      R"({"name": "Flags", "type": "SINT32", "array": true, "values": [1]})"}));
        CRopeZoneListOf<CRopeZoneFlagsEntry> list;
        list.Read(nullptr, t.Root());
        Bind(list, 0, a.zone), Bind(list, 1, b.zone);
        // The second argument is a bit number, not a mask: bit 1 is the value 2 of the first
        // entry, and bit 0 the value 1 of the second. Unlike FindIntPayload, the search goes on
        // past a containing entry that lacks the bit. Bit 2 would be the value 4, which neither
        // entry has.
        EXPECT_TRUE(list.HasFlagAtPoint(kInside, 1));
        EXPECT_TRUE(list.HasFlagAtPoint(kInside, 0));  // from the second entry
        EXPECT_FALSE(list.HasFlagAtPoint(kInside, 2));
        EXPECT_FALSE(list.HasFlagAtPoint(kOutside, 0));
    }
    {
        SCOPED_TRACE("imperative without speed");
        Tree t(Zones({""}));
        CRopeZoneListOf<CRopeZoneImperativeEntry> list;
        list.Read(nullptr, t.Root());
        ASSERT_EQ(list.count, 1);
        // The payload has no speed, so this is the value the reader gives in its place, and
        // FindImperative hands out the same one.
        EXPECT_EQ(list.entries[0].speed, 5.0f);
        Bind(list, 0, a.zone);
        float speed = 0.0f;
        Mat44 m;
        EXPECT_TRUE(list.FindImperative(kInside, &m, &speed));
        EXPECT_EQ(speed, 5.0f);
        EXPECT_FALSE(list.FindImperative(kOutside, nullptr, &speed));
    }
}

TEST(RopeZones, AfterUnresolveNoEntryHoldsAPointAndClearEmptiesTheList) {
    BoxZone a({0, 0, 0, 1});
    Tree t(Zones({R"({"name": "TakeType", "type": "SINT32", "value": 4})"}));
    CRopeZoneListOf<CRopeZoneTakeTypeEntry> list;
    list.Read(nullptr, t.Root());
    Bind(list, 0, a.zone);
    EXPECT_FALSE(list.IsPointFree(kInside));
    EXPECT_TRUE(list.ContainsPoint(kInside));
    list.Unresolve();
    EXPECT_TRUE(list.IsPointFree(kInside));
    EXPECT_FALSE(list.ContainsPoint(kInside));
    EXPECT_EQ(list.FindIntPayload(kInside), 0);
    EXPECT_FALSE(list.HasFlagAtPoint(kInside, 2));
    list.Clear();
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.entries, nullptr);
    // A list never read: empty, every point free.
    CRopeZoneListOf<CRopeZoneEntry> empty;
    empty.Clear();
    EXPECT_TRUE(empty.IsPointFree(kInside));
    // The nines mark the value as unwritten: a query that finds nothing returns false and leaves
    // the caller's x as it was.
    Vec4 out{9, 9, 9, 9};
    CRopeZoneListOf<CRopeZoneRefDirEntry> refs;
    EXPECT_FALSE(refs.FindReferenceDir(kInside, out));
    EXPECT_EQ(out.x, 9.0f);
}

// ---- The hero's rope tuning ----------------------------------------------------------------------------

TEST(HeroRopeSetup, AnglesAreStoredInRadiansAndTheReachModelFollowsTheLength) {
    Tree t(R"({"name": "SwingAngularLossSpeed", "type": "FLOAT", "value": 4.0})");
    CHeroRopeActionsSetup setup;
    setup.Read(t.Root());
    // The data give 4 degrees, and 4 * pi / 180 = 0.0698132.
    EXPECT_NEAR(setup.swingAngularLossSpeed, 0.0698132f, 1e-6f);
    setup.Resolve(nullptr);
    // -1 means that no override is set, and the angles below then come from the set-up's own
    // distances. 0 is a real override, as the wall case further down shows.
    EXPECT_EQ(setup.maxHoriDistOverride, -1.0f);
    const struct {
        float length;
        float firstGrip;
    } cases[] = {
        {0.05f, 0.0f}, {0.0005f, 0.0f}, {1.0f, 0.539225f}, {std::sqrt(13.0f), 0.588003f}, {10.0f, 0.201358f}};
    // For the two longest ropes the expected angle is asin(2 / length): a sideways reach of 2 on a
    // rope of sqrt(13) leaves a drop of 3, so atan(2 / 3) = 0.588003, and asin(0.2) = 0.201358. At
    // 1 m the rope is shorter than that reach and asin has no answer, yet the model still has to
    // give a finite angle. The two shortest ropes give 0.
    for (const auto& c : cases)
        EXPECT_NEAR(setup.GetFirstGripMaxAngle(c.length), c.firstGrip, 1e-5f) << c.length;
    // The swing reaches further than the first grip: asin(3.5 / 10) = 0.357571.
    EXPECT_NEAR(setup.GetSwingingMaxAngle(10.0f), 0.357571f, 1e-5f);
    // The wall behaviour's call: no reach at all, whatever the length.
    setup.UpdateMaxHoriDist(0.0f, 100.0f);
    EXPECT_EQ(setup.maxHoriDistOverride, 0.0f);
    for (float length : {0.5f, 2.0f, 10.0f}) {
        EXPECT_EQ(setup.GetFirstGripMaxAngle(length), 0.0f);
        EXPECT_EQ(setup.GetSwingingMaxAngle(length), 0.0f);
    }
    // A length shorter than the distance has no drop: the near end of the map.
    setup.UpdateMaxHoriDist(2.0f, 1.0f);
    EXPECT_EQ(setup.maxHoriDistOverride, setup.swingingMaxHoriDist);
}

TEST(HeroRopeSetup, TheSlideAndItsCatchUpPromptAreReadFromTheHitSetUpWithTheReadersDefaults) {
    {
        SCOPED_TRACE("given");
        Tree t(R"({"name": "hit_setup", "type": "Node", "children": [
                     {"name": "slide_duration", "type": "FLOAT", "value": 0.9},
                     {"name": "slide_hit_catchup_QTE", "type": "Node", "children": [
                       {"name": "triggering_gauge", "type": "Node", "children": [
                         {"name": "DurationToEmpty", "type": "FLOAT", "value": 1.5},
                         {"name": "PercentToBeValid", "type": "FLOAT", "value": 80.0}]},
                       {"name": "triggering_action", "type": "SINT32", "value": 3},
                       {"name": "Text", "type": "UINT64", "value": "0x5445585400000001"}]}]})");
        CHeroRopeSetup setup;
        setup.Read(nullptr, t.Root());
        EXPECT_FLOAT_EQ(setup.slideDuration, 0.9f);
        // The data leave out slide_duration's companion distance and the gauge's fill time, so 3.0
        // and 0.7 are defaults. A node that is only partly filled in keeps its given values and
        // takes defaults for the rest.
        EXPECT_FLOAT_EQ(setup.slideDist, 3.0f);
        EXPECT_FLOAT_EQ(setup.slideHitCatchupQTE.gauge.params.durationToEmpty, 1.5f);
        EXPECT_FLOAT_EQ(setup.slideHitCatchupQTE.gauge.params.durationToFill, 0.7f);
        EXPECT_EQ(setup.slideHitCatchupQTE.triggeringAction, 3);
        EXPECT_EQ(setup.slideHitCatchupQTE.textId, 0x5445585400000001ull);
    }
    {
        SCOPED_TRACE("absent");
        Tree t(R"({"name": "free_swing", "type": "Node", "children": []})");
        CHeroRopeSetup setup;
        setup.Read(nullptr, t.Root());
        // With no hit_setup at all the prompt still gets usable values: 0.8 here against the 1.5
        // given above, and action 1 against 3.
        EXPECT_FLOAT_EQ(setup.slideHitCatchupQTE.gauge.params.durationToEmpty, 0.8f);
        EXPECT_FLOAT_EQ(setup.slideHitCatchupQTE.gauge.params.capacity, 1.0f);
        EXPECT_EQ(setup.slideHitCatchupQTE.triggeringAction, 1);
        EXPECT_EQ(setup.slideHitCatchupQTE.textId, 0u);
    }
}

TEST(HeroRopeSetup, TheSubjectiveViewContextIsReadAfterTheFreeSwingAndResolvedWithTheSetUp) {
    Tree t(R"({"name": "free_swing", "type": "Node", "children": [
                   {"name": "gravity_scale", "type": "FLOAT", "value": 3.0}]},
                 {"name": "subjective_view_context", "type": "Node", "children": [
                   {"name": "Camera_FOV_Overload", "type": "FLOAT", "value": 90.0},
                   {"name": "OrientSubjviewOnSubjBone", "type": "SINT32", "value": 1}]})");
    CHeroRopeSetup setup;
    setup.Read(nullptr, t.Root());
    EXPECT_FLOAT_EQ(setup.gravityScale, 3.0f);
    // 90 degrees is pi / 2 in radians.
    EXPECT_NEAR(setup.subjectiveViewContext.fovOverride, 1.5707963f, 1e-5f);
    EXPECT_EQ(setup.subjectiveViewContext.flags, uint32_t(kSubjectiveViewOrientOnBone));
    setup.Resolve(nullptr);
    // Resolve adds its own bit and must leave the orientation bit that Read set.
    EXPECT_EQ(setup.subjectiveViewContext.flags,
              uint32_t(kSubjectiveViewOrientOnBone | kSubjectiveViewResolved));
    setup.Unresolve();
    EXPECT_EQ(setup.subjectiveViewContext.videoSetup, nullptr);
    EXPECT_EQ(setup.subjectiveViewContext.videoSetupId, 0u);
    // Without the node: the class's own defaults.
    Tree none(R"({"name": "free_swing", "type": "Node", "children": []})");
    CHeroRopeSetup plain;
    plain.Read(nullptr, none.Root());
    // The missing angle stays exactly -1. Turned into radians like a given one it would be about
    // -0.0175, and a test for the marker would miss it.
    EXPECT_EQ(plain.subjectiveViewContext.fovOverride, -1.0f);
    EXPECT_EQ(plain.subjectiveViewContext.flags, 0u);
    plain.Clear();
}

// ---- The catch test -----------------------------------------------------------------------------------

// A vertical rope of 8 particles 1 m apart from (0, bottom + 7, 0.6) down to (0, bottom, 0.6), its entity
// at its middle, and the hero at (0, feet, 0) facing +z; the catch action reaches 1.5 m within a 60 degree
// cone.
struct CatchFixture {
    CPhysRope rope;
    CEntity hero;
    CRopeCatchAction* action = CRopeCatchAction::Create(nullptr);
    BoxZone blocker{{0, 0, 0, 1}};

    // Particle 0 is the head and stands at the top, so ratio 0 is the upper end and ratio 1 the
    // lower. With the default 8 particles the heights run from 7 down to 0. The length of 7 set
    // below fits that count only; a count of 0 gives an empty chain that still claims 7 m.
    explicit CatchFixture(float bottom = 0.0f, float feet = 0.0f, int32_t count = 8) {
        rope.params.poolSize = 30;
        rope.params.startCount = count;
        rope.params.sectionRadius = 0.0f;
        EXPECT_TRUE(rope.controller.Init(&rope.params, nullptr, nullptr));
        for (int32_t i = 0; i < count; ++i) {
            CRopeParticle* p = rope.controller.AllocParticle();
            rope.controller.PlaceFirstParticle(*p, {0, bottom + float(count - 1 - i), 0.6f, 1}, 0.1f);
            rope.controller.AppendParticle(p);
        }
        rope.params.computedLength = 7.0f;
        rope.worldMatrix.r[3] = {0, bottom + 3.5f, 0.6f, 1};
        hero.worldMatrix.r[3] = {0, feet, 0, 1};
        action->idHeroAction = kHeroActionRopeCatch;
        // This distance is held squared, 2.25 for a reach of 1.5 m.
        action->testDistance2D = 1.5f * 1.5f;
        action->testAngle = 0.5f;  // cos 60 degrees
        action->enabled = 1;
        action->resolved = true;
    }
    // The action is never handed to the rope, so ClearRuntime does not destroy it and the fixture
    // has to. The destructor is called by hand, and the memory goes back through the aligned form
    // of operator delete.
    ~CatchFixture() {
        rope.ClearRuntime();
        action->~CRopeCatchAction();
        ::operator delete(action, std::align_val_t(alignof(CRopeCatchAction)));
    }
    bool Test(float* distance = nullptr) {
        bool ok = false;
        float d = -1.0f;
        // The verdict comes back twice, as the return value and through ok, and the two must agree
        // in each case tested.
        const bool answer = action->TestHero(rope.worldMatrix, &rope, &hero, ok, d, true, false);
        if (distance) *distance = d;
        EXPECT_EQ(answer, ok);
        return answer;
    }
    // Turns the hero about the vertical axis: row 2 is his forward direction and row 0 his side,
    // kept at right angles to it. The rope stands straight ahead at 0 degrees, so the argument is
    // also the angle between his facing and the rope.
    void Face(float degrees) {
        const float a = degrees * 0.017453292f;
        hero.worldMatrix.r[2] = {std::sin(a), 0, std::cos(a), 0};
        hero.worldMatrix.r[0] = {std::cos(a), 0, -std::sin(a), 0};
    }
};

TEST(RopeCatch, EachRefusalOfTheTestAndThePassWithItsPointAndDistance) {
    {
        SCOPED_TRACE("all pass");
        CatchFixture f;
        float distance = 0.0f;
        ASSERT_TRUE(f.Test(&distance));
        // 0.36 above the grip point (1.5 above his feet), on the rope 0.6 before him.
        EXPECT_NEAR(f.action->catchPoint.y, 1.5f + 0.36f, 1e-5f);
        EXPECT_NEAR(f.action->catchPoint.z, 0.6f, 1e-5f);
        // The ratio counts from the head at height 7: the catch at 1.86 is 5.14 m down, so 5.14 /
        // 7 = 0.734.
        EXPECT_NEAR(f.action->catchRatio, (7.0f - 1.86f) / 7.0f, 1e-5f);
        EXPECT_NEAR(distance, std::sqrt(0.36f * 0.36f + 0.6f * 0.6f), 1e-5f);
        EXPECT_TRUE(f.action->catchValid);
    }
    {
        SCOPED_TRACE("in a take blocker");
        Tree t(Zones({""}));
        CatchFixture f;
        f.rope.heroSetup.takeBlocker.Read(nullptr, t.Root());
        // The box reaches only 1 m up. It holds the hero's position at the origin, but neither his
        // grip point at 1.5 nor the catch point at 1.86, so a catch point outside the blocker does
        // not save the catch.
        Bind(f.rope.heroSetup.takeBlocker, 0, f.blocker.zone);
        EXPECT_FALSE(f.Test());
        EXPECT_FALSE(f.action->catchValid);
    }
    {
        SCOPED_TRACE("the rope's middle at the reach");
        CatchFixture f;
        // 3.5 is half the rope's 7 m and 1.5 the action's reach, 6.8 in all. Only the entity's
        // matrix moves and the particles stay before the hero, so nothing but this distance check
        // changes. The limit itself is refused.
        const float reach = 3.5f + 1.5f + 1.8f;
        f.rope.worldMatrix.r[3] = {reach, 0, 0, 1};
        EXPECT_FALSE(f.Test());
        f.rope.worldMatrix.r[3] = {reach - 0.01f, 0, 0, 1};
        EXPECT_TRUE(f.Test());
    }
    {
        SCOPED_TRACE("the rope's end exactly 1.08 above the grip point");
        // The grip point at height 0; the rope ends at 1.08 above it, the point nearest the probe.
        CatchFixture f(1.08f, -kHeroRopeGripHeight);
        EXPECT_FALSE(f.Test());
        // The refused test has still written the point it found. catchPoint therefore proves
        // nothing by itself; catchValid has to be read with it.
        EXPECT_EQ(f.action->catchPoint.y, 1.08f);
        CatchFixture g(1.07f, -kHeroRopeGripHeight);
        EXPECT_TRUE(g.Test());
    }
    {
        SCOPED_TRACE("both links held");
        CatchFixture f;
        ASSERT_TRUE(
            f.rope.controller.SetupLinkAtWorldPoint(f.rope.controller.links[0], {0, 7, 0.6f, 1}, 0.0f));
        // One held link leaves the other for the hero, so the catch still passes; it is refused
        // once the second is taken as well.
        EXPECT_TRUE(f.Test());
        ASSERT_TRUE(
            f.rope.controller.SetupLinkAtWorldPoint(f.rope.controller.links[1], {0, 0, 0.6f, 1}, 1.0f));
        EXPECT_FALSE(f.Test());
    }
    {
        SCOPED_TRACE("on an uncatchable bound, the bounds reversed");
        CatchFixture f;
        ASSERT_TRUE(f.Test());
        // The larger ratio comes first on purpose: the section must work with its bounds in either
        // order. The catch ratio of about 0.734 is the other bound, and a point on a bound counts
        // as inside.
        CRopeUncatchableSection section{0.95f, f.action->catchRatio};
        f.rope.uncatchable = {1, &section};
        EXPECT_FALSE(f.Test());
        // Kept aside because each Test may write catchRatio again. The rope sees the new bounds
        // below without being told, since it points at this same section: 0.724 to 0.95 holds the
        // catch, 0.744 to 0.95 does not.
        const float ratio = f.action->catchRatio;
        section = {0.95f, ratio - 0.01f};
        EXPECT_FALSE(f.Test());
        section = {0.95f, ratio + 0.01f};
        EXPECT_TRUE(f.Test());
        // The section is a local that goes away before the fixture does, so the rope must drop its
        // pointer before the fixture's destructor clears the rope.
        f.rope.uncatchable = {};
    }
    {
        SCOPED_TRACE("facing");
        CatchFixture f;
        // The cone's limit is a cosine of 0.5: cos 59 is 0.515 and passes, cos 61 is 0.485 and
        // fails.
        f.Face(59.0f);
        EXPECT_TRUE(f.Test());
        f.Face(61.0f);
        EXPECT_FALSE(f.Test());
        // Straight below the rope's line, only the flattened directions count.
        f.Face(180.0f);
        EXPECT_FALSE(f.Test());
    }
    {
        SCOPED_TRACE("an empty chain");
        CatchFixture f(0.0f, 0.0f, 0);
        EXPECT_FALSE(f.Test());
        EXPECT_FALSE(f.action->catchValid);
    }
}

TEST(RopeCatch, PerformHandsOnOnlyAPointAPassingTestFound) {
    CatchFixture f;
    // No test has passed: nothing is handed on.
    EXPECT_FALSE(f.action->Perform(&f.rope, nullptr, nullptr, 0.0f, false));
    ASSERT_TRUE(f.Test());
    // 50 m is far past the 6.8 m limit. The failing test has to wipe the earlier pass, or Perform
    // would hand on a point from where the rope used to be.
    f.rope.worldMatrix.r[3] = {50, 0, 0, 1};
    EXPECT_FALSE(f.Test());
    EXPECT_FALSE(f.action->Perform(&f.rope, nullptr, nullptr, 0.0f, false));
}

TEST(RopeCatch, TheRopesOffersAreSwitchedByMessageAndEveryValueIsHandled) {
    CPhysRope rope;
    rope.heroActionsEnabled = true;
    const struct {
        int32_t value;
        bool after;
    } cases[] = {{2, true}, {0, false}, {2, false}, {1, true}};
    // The cases share one rope, so their order matters. Value 2 comes once with the switch on and
    // once with it off, to show that it leaves either state alone and is still answered with 1.
    for (const auto& c : cases) {
        CMsgAHPA message(c.value);
        EXPECT_EQ(rope.OnMsgAHPA(nullptr, message), 1) << c.value;
        EXPECT_EQ(rope.heroActionsEnabled, c.after) << c.value;
    }
    // No "HeroRopeSetup": no actions, nothing to choose.
    EXPECT_EQ(rope.catchAction, nullptr);
    EXPECT_EQ(rope.ChooseCatchAction(), nullptr);
}

TEST(RopeCatch, TheHerosFootingChoosesTheActionTheRopeOffers) {
    CPhysRope rope;
    CRopeCatchAction *plain = CRopeCatchAction::Create(nullptr), *hold = CRopeCatchAction::Create(nullptr),
                     *jump = CRopeCatchAction::Create(nullptr);
    // The rope owns the three actions from here on, and its ClearRuntime at the end destroys them,
    // so the test must not free them itself.
    rope.catchAction = plain, rope.holdPosAction = hold, rope.jumpCatchAction = jump;
    VoskarEntity hero;
    CActorEntity* before = g_Hero;
    // The global points at a local hero until it is put back below. The checks in between are
    // EXPECTs, which do not leave the test early and so cannot skip that step.
    g_Hero = &hero;
    constexpr int32_t kOnGround = 13, kHolding = 18;
    const struct {
        const char* what;
        float onGround, holding;
        CRopeCatchAction* chosen;
    } cases[] = {
        {"on the ground", 0.5f, -0.5f, plain},
        {"holding his position", 0.5f, 0.5f, hold},
        {"off the ground, even holding his position", -0.1f, 0.5f, jump},
        {"just left the ground", 0.0f, -0.5f, jump},
    };
    // A state counts only while its timer is above zero, so 0.0 on the ground is already off it.
    // The ground is asked before the hold: off the ground the jump catch is chosen even with the
    // hold timer at 0.5.
    for (const auto& c : cases) {
        hero.stateTimers[kOnGround] = c.onGround;
        hero.stateTimers[kHolding] = c.holding;
        EXPECT_EQ(rope.ChooseCatchAction(), c.chosen) << c.what;
    }
    // Once he has let go of a rope, whatever his footing, the rope offers its rope-to-rope jump catch; the
    // hero's side is asked with the rope and whether he stands on the ground.
    static CPhysRope* asked = nullptr;
    static bool askedOnGround = false;
    // A lambda without captures cannot reach the test's ordinary locals, which is why its two
    // results are static.
    SetHeroRopeReleaseQuery([](CPhysRope& asking, bool onGround) {
        asked = &asking;
        askedOnGround = onGround;
        return true;
    });
    hero.stateTimers[kOnGround] = 0.5f;
    hero.stateTimers[kHolding] = 0.5f;
    // With both timers at 0.5 the footing alone would give the hold action, as it does again once
    // the query is removed. The query's yes outranks it.
    EXPECT_EQ(rope.ChooseCatchAction(), jump);
    EXPECT_EQ(asked, &rope);
    EXPECT_TRUE(askedOnGround);
    SetHeroRopeReleaseQuery(nullptr);
    EXPECT_EQ(rope.ChooseCatchAction(), hold);
    g_Hero = before;
    // The rope's ClearRuntime empties and destroys its actions.
    rope.ClearRuntime();
    EXPECT_EQ(rope.catchAction, nullptr);
    EXPECT_EQ(rope.jumpCatchAction, nullptr);
}

TEST(RopeCatch, TheBoundsOfCoincidentParticlesAreACubeOfTheSectionRadius) {
    CPhysRope rope;
    rope.params.poolSize = 8;
    rope.params.startCount = 3;
    rope.params.sectionRadius = 0.0f;  // no phantoms while the chain is made
    ASSERT_TRUE(rope.controller.Init(&rope.params, nullptr, nullptr));
    for (int32_t i = 0; i < 3; ++i) {
        CRopeParticle* p = rope.controller.AllocParticle();
        rope.controller.PlaceFirstParticle(*p, {1, 2, 3, 1}, 0.1f);
        rope.controller.AppendParticle(p);
    }
    rope.params.sectionRadius = 0.05f;
    // The particles are kept relative to this origin, so in the world they stand at x = 10 + 1 =
    // 11, with y and z unchanged. The box has no extent of its own and grows by the radius on each
    // side: 10.95 to 11.05 in x.
    rope.controller.origin = {10, 0, 0, 1};
    Vec4 min, max;
    rope.ComputeBounds(min, max);
    EXPECT_FLOAT_EQ(min.x, 10.95f);
    EXPECT_FLOAT_EQ(max.x, 11.05f);
    EXPECT_FLOAT_EQ(min.y, 1.95f);
    EXPECT_FLOAT_EQ(max.z, 3.05f);
    rope.ClearRuntime();
}

}  // namespace
}  // namespace zorva::test::rope_catch
