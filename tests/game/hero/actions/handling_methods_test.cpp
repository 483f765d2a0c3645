// Handling methods: their defaults and ratios, the availability their conditions give, the fire limits,
// the list in the arena, and the capsule made from a height and a radius.
#include "game/hero/actions/handling_methods.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "game/objects/entities/entity.h"
#include "game/objects/hashes.h"
#include "game/world/zones/zone.h"
#include "tests/game/hero/actions/action_data.h"

namespace zorva::test {
namespace {

// The tests name constraints and methods through this hash. It ignores case, so a name read as
// "grip" matches Hash("GRIP"), and the length it passes leaves out the terminating zero.
uint64_t Hash(const char* text) {
    return HashStringUpper64(text, static_cast<int32_t>(std::strlen(text)));
}

// Constraints broken by name and the fire of a body, as the tests want them.
class FakeWorld : public CHandlingQueries {
  public:
    // The fake answers for the game from construction until its destructor passes null. Two alive
    // at once would clash, since the first to be destroyed uninstalls whichever is current.
    FakeWorld() { SetHandlingQueries(this); }
    ~FakeWorld() override { SetHandlingQueries(nullptr); }
    // The entity is ignored: a constraint counts as broken exactly when its hash is in the set, so
    // a test must insert hashes and not names.
    bool IsConstraintBroken(const CEntity*, uint64_t nameHash) const override {
        return broken.count(nameHash) > 0;
    }
    // The outputs are percentages on a 0 to 100 scale, and the return value says whether there is
    // a fire state at all. Both outputs are written even when the answer is false.
    bool FirePercents(const CEntity*, uint64_t, float& burntOut, float& burningOut) const override {
        burntOut = burnt;
        burningOut = burning;
        return fire;
    }
    std::set<uint64_t> broken;
    bool fire = false;
    float burnt = 0.0f, burning = 0.0f;
};

// Builds the JSON of a condition: the outer list holds the alternatives, and the names of an inner
// list must all be broken together. {{"A"}, {"B", "C"}} gives two entries under "ConditionsOR",
// the first with one name and the second with two, which reads as A or (B and C).
std::string Ands(std::initializer_list<std::initializer_list<const char*>> ors) {
    std::string text = R"({"name": "ConditionsOR", "type": "OR", "array": true, "values": [)";
    bool firstAnd = true;
    for (const auto& ands : ors) {
        // The separator goes before an element rather than after it, because JSON accepts no
        // trailing comma.
        text += firstAnd ? "" : ", ";
        firstAnd = false;
        text += R"({"children": [{"name": "ConditionsAND", "type": "AND", "array": true, "values": [)";
        bool first = true;
        for (const char* name : ands) {
            text += first ? "" : ", ";
            first = false;
            text += std::string(
                        R"({"children": [{"name": "BrokenConstraintName", "type": "STRING", "value": ")") +
                    name + R"("}]})";
        }
        text += "]}]}";
    }
    return text + "]}";
}

// Wraps two texts from Ands in the if/then form of the records. Both condition nodes are written
// even when their text is empty, so an empty condition reaches the reader as a node without
// children, not as a missing node.
std::string Conditional(int kind, const std::string& activation, const std::string& deactivation) {
    return R"({"name": "ConditionalActivation", "type": "CA", "children": [
        {"name": "if", "type": "SINT32", "value": )" +
           std::to_string(kind) + R"(}, {"name": "then", "type": "CAT", "children": [
        {"name": "ConditionForActivation", "type": "C", "children": [)" +
           activation + R"(]}, {"name": "ConditionForDeactivation", "type": "C", "children": [)" +
           deactivation + "]}]}]}";
}

// Members are constructed before the test body and destroyed after it, so the arena and the
// queries are installed before the first Read and outlast the methods local to a test.
class HandlingMethods : public ::testing::Test {
  protected:
    HeapArena arena_;
    FakeWorld world_;
    CEntity owner_;
};

TEST_F(HandlingMethods, MissingKeysTakeTheirDefaultsAndTheRatiosAreHundredfold) {
    ActionRecord bare("");
    CHandlingMethod method;
    // The constructor and the reader disagree on purpose of this check: a reader that left the
    // field alone when the key is missing would still show 2 afterwards.
    EXPECT_EQ(method.activationKind, 2) << "constructed";
    method.Read(nullptr, bare.Root());
    EXPECT_EQ(method.activationKind, 0) << "the reader's default";
    EXPECT_EQ(method.usable, 1);
    EXPECT_FLOAT_EQ(method.burningRatio, 100000.0f);
    EXPECT_FLOAT_EQ(method.burntRatio, 100000.0f);
    EXPECT_FLOAT_EQ(method.impactMinMassStatic, 100.0f);
    EXPECT_FLOAT_EQ(method.shieldSize, 4.0f);
    EXPECT_FLOAT_EQ(method.minMassSlowingDown, 15.0f);
    EXPECT_FLOAT_EQ(method.collisionAvatarExtraRadius, 0.05f);
    EXPECT_EQ(method.overloadedType, -1);
    EXPECT_EQ(method.isThrowable, 1);
    method.Clear();

    // The record writes ratios as fractions while the method keeps percentages, the scale
    // FirePercents uses: 0.5 becomes 50 and 0.25 becomes 25.
    ActionRecord read(R"({"name": "Name", "type": "STRING", "value": "grip"},
        {"name": "FireDeactivation", "type": "FD", "children": [{"name": "then", "type": "FDT", "children": [
          {"name": "BurningRatio", "type": "FLOAT", "value": 0.5}, {"name": "BurntRatio", "type": "FLOAT", "value": 0.25}]}]},
        {"name": "IsThrowable", "type": "BOOL", "value": false})");
    CHandlingMethod burning;
    burning.Read(nullptr, read.Root());
    EXPECT_EQ(burning.name, Hash("GRIP")) << "case-insensitive";
    EXPECT_FLOAT_EQ(burning.burningRatio, 50.0f);
    EXPECT_FLOAT_EQ(burning.burntRatio, 25.0f);
    EXPECT_EQ(burning.isThrowable, 0);
    // Reaching a limit is enough, and either limit suffices alone: burning 49.9 stays under 50 and
    // keeps the method, while exactly 50.0 or a burnt value of exactly 25.0 removes it.
    struct Case {
        float burning, burnt;
        bool usable;
    } cases[] = {{49.9f, 0.0f, true}, {50.0f, 0.0f, false}, {0.0f, 25.0f, false}, {0.0f, 24.9f, true}};
    world_.fire = true;
    for (const Case& c : cases) {
        world_.burning = c.burning;
        world_.burnt = c.burnt;
        // The flag is worked out afresh on every call. The last case shows it: the method was
        // unusable in the two cases before and has to become usable again at 24.9.
        burning.UpdateUsable(&owner_);
        EXPECT_EQ(burning.usable != 0, c.usable) << c.burning << " " << c.burnt;
        EXPECT_EQ(burning.IsBurnt(&owner_), !c.usable);
    }
    // Even a body wholly burning and burnt reports 100, far under the default limit of 100000.
    world_.burning = world_.burnt = 100.0f;
    method.UpdateUsable(&owner_);
    EXPECT_EQ(method.usable, 1) << "the default ratios: fire never removes the method";
    burning.Clear();
}

TEST_F(HandlingMethods, ConditionsAreAnOrOfAnds) {
    // A condition holds when its constraints are broken. Kind 0 is usable until the deactivation
    // holds, and kind 1 is usable while the activation holds and the deactivation does not. With A
    // or (B and C), breaking B alone fails, while breaking B and C passes without A.
    struct Case {
        int kind;
        std::string activation, deactivation;
        std::set<std::string> broken;
        bool usable;
    } cases[] = {
        {0, "", "", {}, true},  // kind 0, no deactivation condition
        {0, "", Ands({{"D"}}), {}, true},
        {0, "", Ands({{"D"}}), {"D"}, false},
        {1, Ands({{"A"}, {"B", "C"}}), "", {}, false},
        {1, Ands({{"A"}, {"B", "C"}}), "", {"A"}, true},
        {1, Ands({{"A"}, {"B", "C"}}), "", {"B"}, false},
        {1, Ands({{"A"}, {"B", "C"}}), "", {"C"}, false},
        {1, Ands({{"A"}, {"B", "C"}}), "", {"B", "C"}, true},
        {1, Ands({{"A"}, {"B", "C"}}), Ands({{"D"}}), {"A"}, true},
        {1, Ands({{"A"}, {"B", "C"}}), Ands({{"D"}}), {"A", "D"}, false},  // the deactivation wins
        {3, Ands({{"A"}}), Ands({{"D"}}), {"D"}, true},  // another kind: no conditions, usable kept
    };
    for (const Case& c : cases) {
        // A new record and method per case keep flags from carrying over. This matters for kind 3,
        // whose expected value is the 1 that Read leaves in usable.
        ActionRecord record(Conditional(c.kind, c.activation, c.deactivation));
        CHandlingMethod method;
        method.Read(nullptr, record.Root());
        // The fake is shared by all the cases, so names broken for the previous one must go first.
        world_.broken.clear();
        for (const std::string& name : c.broken)
            world_.broken.insert(Hash(name.c_str()));
        method.UpdateUsable(&owner_);
        EXPECT_EQ(method.usable != 0, c.usable) << c.kind << " " << c.activation << " / " << c.deactivation;
        // Disabling comes after the conditions were checked, so the cases that were just usable
        // prove that it overrides them.
        method.disabled = 1;
        method.UpdateUsable(&owner_);
        EXPECT_EQ(method.usable, 0) << "a disabled method is never usable";
        method.Clear();
    }
}

TEST_F(HandlingMethods, TheListTakesItsItemsFromTheArenaAndAFullArenaLeavesItEmpty) {
    ActionRecord record(R"({"name": "MethodsToHandle", "type": "HM", "array": true, "values": [
        {"children": [{"name": "Name", "type": "STRING", "value": "one"}, {"name": "HeldBody", "type": "UINT64", "value": "0x33"}]},
        {"children": [{"name": "Name", "type": "STRING", "value": "two"}, {"name": "HeldBody", "type": "UINT64", "value": "0x44"}]}]})");
    // The node points into the record's image, so the record has to outlive both lists read from
    // it.
    const oxXMBNode array = record.Root().GetChildByName("MethodsToHandle");
    CHandlingMethodList list;
    list.Read(nullptr, array);
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list.declared, 2);
    EXPECT_EQ(list.items[0].name, Hash("ONE"));
    EXPECT_EQ(list.items[1].heldBody, 0x44u);
    // Unresolve is called on a list that was never resolved and must cope with that. Clear then
    // drops the pointer and the count together, while the memory itself stays with the arena until
    // its destructor frees it.
    list.Unresolve();
    list.Clear();
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.items, nullptr);

    // ArenaAlloc now returns null. Both counts must end at 0 along with the null pointer, or a
    // loop over the items would read through it.
    arena_.full = true;
    CHandlingMethodList none;
    none.Read(nullptr, array);
    EXPECT_EQ(none.count, 0);
    EXPECT_EQ(none.declared, 0);
    EXPECT_EQ(none.items, nullptr);
    none.Clear();
}

// The no-hit zone rides on the held body: its frame is the body's inverse from Resolve on, and Unresolve
// takes it off again.
TEST_F(HandlingMethods, TheNoHitZoneFollowsTheHeldBody) {
    // The zone's outer sphere and box are far larger than this volume, which leaves its radius of
    // 1 to decide the hits below.
    ZoneVolume sphere;
    sphere.radius = 1.0f;
    CZone zone;
    zone.inclusive = &sphere;
    zone.inclusiveCount = 1;
    zone.sphereRadius = 100.0f;
    zone.boxMin = {-100, -100, -100, 1};
    zone.boxMax = {100, 100, 100, 1};
    zone.SetActive(true);
    owner_.worldMatrix.r[3] = {5, 0, 0, 1};
    ActionRecord bare("");
    CHandlingMethod method;
    method.Read(nullptr, bare.Root());
    EXPECT_TRUE(method.TestNoHitZone(&owner_, {5, 0, 0, 1}, -1.0f)) << "no zone: every hit counts";
    // As the bank's lookups would have found them.
    method.resolved = true;
    method.noHitZone = &zone;
    method.ownerEntity = &owner_;
    // No bank is passed: with the links filled in by hand, what remains for Resolve is to attach
    // the frame to the zone.
    method.Resolve(nullptr);
    ASSERT_NE(zone.AttachedTransform(), nullptr);
    // The frame takes world points into the zone's space. With the body at x = 5, the point (5,
    // 0.5, 0) becomes (0, 0.5, 0), inside the radius of 1, and the world origin becomes (-5, 0,
    // 0), outside.
    EXPECT_FLOAT_EQ(zone.AttachedTransform()->r[3].x, -5.0f) << "the body's inverse";
    EXPECT_FALSE(method.TestNoHitZone(&owner_, {5, 0.5f, 0, 1}, -1.0f)) << "inside, around the body";
    EXPECT_TRUE(method.TestNoHitZone(&owner_, {0, 0, 0, 1}, -1.0f)) << "the zone's own place is outside";
    method.Unresolve();
    EXPECT_EQ(zone.AttachedTransform(), nullptr);
    method.Clear();
}

// The game's own answers: no body keeps a fire state, so fire never takes a method away.
TEST(HandlingQueriesOfTheGame, NoBodyBurns) {
    // This test uses no fixture and installs no fake, so HandlingQueries() gives the game's own
    // answers.
    HeapArena arena;
    // Limits of 0 would be reached by any fire state, even one of 0 percent. The method can stay
    // usable only because FirePercents answers false.
    ActionRecord record(
        R"({"name": "FireDeactivation", "type": "FD", "children": [{"name": "then", "type": "FDT",
        "children": [{"name": "BurningRatio", "type": "FLOAT", "value": 0}, {"name": "BurntRatio", "type": "FLOAT", "value": 0}]}]})");
    CHandlingMethod method;
    method.Read(nullptr, record.Root());
    CEntity entity;
    float burnt = -1.0f, burning = -1.0f;
    EXPECT_FALSE(HandlingQueries().FirePercents(&entity, 0, burnt, burning));
    method.UpdateUsable(&entity);
    EXPECT_EQ(method.usable, 1);
    EXPECT_FALSE(method.IsBurnt(&entity));
    Mat44 frame;
    EXPECT_FALSE(HandlingQueries().BodyMatrix(&entity, 0, -1.0f, frame)) << "no controller";
    EXPECT_FALSE(HandlingQueries().IsConstraintBroken(&entity, 1));
    method.Clear();
}

// The segment's ends lie at height / 2 - radius above and below the centre: 1.2 / 2 - 0.3 = 0.3.
// When nothing is left, as with 0.6 / 2 - 0.3 = 0 or a negative result for 0.5, the shape becomes
// a sphere of kind 0 that keeps the full radius.
TEST(CapsuleDesc, AHeightAndARadiusGiveACapsuleOrASphere) {
    struct Case {
        float height, radius;
        int kind;
        float top;
    } cases[] = {{1.2f, 0.3f, 1, 0.3f}, {0.5f, 0.3f, 0, 0.0f}, {0.6f, 0.3f, 0, 0.0f}, {2.0f, 0.5f, 1, 0.5f}};
    for (const Case& c : cases) {
        CCapsuleDesc shape;
        shape.SetFromHeightRadius(c.height, c.radius);
        EXPECT_EQ(shape.kind, c.kind) << c.height;
        EXPECT_FLOAT_EQ(shape.radius, c.radius);
        if (c.kind == 1) {
            EXPECT_NEAR(shape.a.y, c.top, 1e-6f);
            EXPECT_NEAR(shape.b.y, -c.top, 1e-6f);
            EXPECT_EQ(shape.a.x, 0.0f);
            EXPECT_EQ(shape.b.z, 0.0f);
        }
    }
}

// Both getters must answer without a body to ask, giving a mass of exactly 0 rather than reading
// through an empty reference.
TEST(PhysBodyRef, AnEmptyReferenceWeighsNothingAndIsNoRigidBody) {
    CPhysBodyRef ref;
    EXPECT_EQ(ref.GetMass(), 0.0f);
    EXPECT_FALSE(ref.IsRigidBody());
}

}  // namespace
}  // namespace zorva::test
