// Physics data blocks written from their description and dumped back.
#include "tools/content/physics/physics_tool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/content/json.h"

namespace {

// A parse failure is reported with EXPECT_TRUE because a gtest ASSERT needs a function returning
// void and this one returns the value. The caller therefore still goes on to the builder with
// whatever was parsed; when a case fails twice, the parse message is the one to read first.
JsonValue PhysicsDescription(const std::string& text) {
    JsonValue value;
    std::string error;
    EXPECT_TRUE(ParseJson(text, &value, &error)) << error;
    return value;
}

// Every kind of shape, a body with properties, a constraint, a primitive and a piece.
const char kEveryKind[] = R"({
  "shapes": [
    {"name": "Ball", "type": "sphere", "radius": 0.25},
    {"name": "Pill", "type": "capsule", "a": [0, 0, 0], "b": [0, 1, 0], "radius": 0.3, "material": 3, "flags": 5},
    {"name": "Cube", "type": "box", "halfExtents": [0.5, 0.25, 1], "radius": 0.01},
    {"name": "Hull", "type": "hull", "points": [[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]], "radius": 0.02},
    {"name": "Pair", "type": "list", "children": [
      {"shape": "Ball", "filter": 1073741824},
      {"shape": "Cube", "filter": 7, "transform": [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 0, 0, 1]}]},
    {"name": "Ramp", "type": "mesh", "vertices": [[0, 0, 0], [4, 0, 0], [0, 1, 4]], "triangles": [[0, 1, 2]]},
    {"name": "Ledge", "type": "convexList", "children": [
      {"shape": "Cube"}, {"shape": "Cube", "transform": [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1]}]}
  ],
  "bodies": [
    {"name": "Ground", "shape": "Ramp", "position": [0, 0, 0], "motion": 7},
    {"name": "Rock", "shape": "Pair", "position": [1, 2, 3], "rotation": {"axis": [0, 1, 0], "degrees": 45},
     "mass": 3.5, "properties": [[268435438, 7]]},
    {"name": "Pebble", "shape": "Hull", "position": [0, 5, 0], "mass": 0.1}
  ],
  "constraints": [
    {"name": "Tie", "bodyA": "Rock", "bodyB": "Pebble", "kind": 4, "params": [0, 3, 0, 1, 0, 0, 0, 0, 0, 0, 0,
     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0], "threshold": 120, "breakable": true, "removeWhenBroken": true,
     "systemIndex": 2}
  ],
  "primitives": [{"name": "Capsule", "type": 1, "mass": 70, "a": [0, 0.5, 0], "b": [0, 1.5, 0], "radius": 0.4}],
  "systems": [
    {"name": "Pile", "bodies": ["Ground", "Rock", "Pebble"], "constraints": ["Tie"], "links": ["Tie"],
     "pieces": [{"name": "RockCube", "body": "Rock", "sub": 1}],
     "parents": [{"body": "Pebble", "parent": "Rock"}, {"body": "Rock", "parent": "Ground"}]},
    {"name": "Loose", "bodies": ["Pebble"], "extra": false}
  ]
})";

// The second build reads the dump, not kEveryKind, so a value the dump loses or alters shows up as
// differing bytes unless the builder's default happens to restore it. The steps depend on each
// other, hence the ASSERTs: a failed build or dump ends the test before its output is used.
TEST(PhysicsTool, ABlockDumpedAndBuiltAgainIsTheSameByteForByte) {
    std::vector<uint8_t> first, second;
    std::string error;
    ASSERT_TRUE(BuildPhysicsBlock(PhysicsDescription(kEveryKind), &first, &error)) << error;
    JsonValue dumped;
    ASSERT_TRUE(DumpPhysicsBlock(first, &dumped, &error)) << error;
    ASSERT_TRUE(BuildPhysicsBlock(dumped, &second, &error)) << error << "\n" << WriteJson(dumped);
    // Bytes are compared rather than the two descriptions, since a dump need not repeat the
    // wording of its source to mean the same block. The dumped JSON is printed on a mismatch to
    // show which value changed.
    EXPECT_EQ(first, second) << WriteJson(dumped);
    EXPECT_EQ(first[0], 2);
    EXPECT_EQ(first[1], 2);
    // Ground, Rock and Pebble plus Tie make 4. The primitive, the piece and the two systems do not
    // add to this count, so it changes only when a body or constraint is added to kEveryKind.
    EXPECT_EQ(first[2], 4);  // three bodies and one constraint
    // The joint keeps its name through the dump (the logs name it).
    const JsonValue* constraints = dumped.Find("constraints");
    // Find returns null for a missing key, so the pointer and then the item count are asserted
    // before items[0] is read; otherwise a missing entry would crash the run instead of failing
    // the test.
    ASSERT_NE(constraints, nullptr);
    ASSERT_EQ(constraints->items.size(), 1u);
    const JsonValue* name = constraints->items[0].Find("name");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text, "Tie");
    // The records' parent links come back by name.
    const JsonValue* systems = dumped.Find("systems");
    ASSERT_NE(systems, nullptr);
    const JsonValue* parents = systems->items[0].Find("parents");
    ASSERT_NE(parents, nullptr);
    // The description gives Pebble's parent first and Rock's second, yet the dump is expected to
    // give Rock first. That matches the order of the system's bodies (Ground, Rock, Pebble), not
    // the order in which the parents were written.
    ASSERT_EQ(parents->items.size(), 2u);
    EXPECT_EQ(parents->items[0].Find("body")->text, "Rock");
    EXPECT_EQ(parents->items[0].Find("parent")->text, "Ground");
    EXPECT_EQ(parents->items[1].Find("body")->text, "Pebble");
    // Loose declares no parents, so the dump must leave the key out altogether instead of writing
    // an empty list.
    EXPECT_EQ(systems->items[1].Find("parents"), nullptr);
}

// A point-to-path constraint's entry carries the id of its path, not its name's; its name and path come
// back from the dump, and its system still finds it by name.
TEST(PhysicsTool, APathConstraintsEntryCarriesItsPathsId) {
    // The constraint names only bodyB and takes its other side from the path. With one body and
    // one constraint, the body takes entry 0 and the constraint entry 1, which the byte offset
    // read below relies on.
    const char text[] = R"({
      "shapes": [{"name": "Cube", "type": "box", "halfExtents": [0.5, 0.5, 0.5]}],
      "bodies": [{"name": "Slider", "shape": "Cube", "position": [0, 2, 0], "mass": 20}],
      "constraints": [{"name": "Hold", "bodyB": "Slider", "path": "0x5041544800000003", "kind": 9,
                       "params": [0, 2, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]}],
      "systems": [{"name": "Track", "bodies": ["Slider"], "constraints": ["Hold"]}]
    })";
    std::vector<uint8_t> first, second;
    std::string error;
    ASSERT_TRUE(BuildPhysicsBlock(PhysicsDescription(text), &first, &error)) << error;
    uint64_t id = 0;
    // Entry 0 starts at byte 32 and entry 1 at byte 64, and the id lies 24 bytes into the entry,
    // so bytes 88 to 95 are read. Adding a body to the description would move the constraint to a
    // later entry and this offset with it. The copy is in the host's byte order.
    std::memcpy(&id, first.data() + 32 + 32 + 24, sizeof(id));  // entry 1: the constraint
    EXPECT_EQ(id, 0x5041544800000003ull);
    JsonValue dumped;
    ASSERT_TRUE(DumpPhysicsBlock(first, &dumped, &error)) << error;
    const JsonValue& constraint = dumped.Find("constraints")->items[0];
    ASSERT_NE(constraint.Find("path"), nullptr) << WriteJson(dumped);
    // The path is compared as text, all sixteen hex digits, because a 64-bit id of this size does
    // not fit exactly in a JSON number held as a double.
    EXPECT_EQ(constraint.Find("path")->text, "0x5041544800000003");
    EXPECT_EQ(constraint.Find("name")->text, "Hold");
    ASSERT_TRUE(BuildPhysicsBlock(dumped, &second, &error)) << error << "\n" << WriteJson(dumped);
    EXPECT_EQ(first, second);
}

TEST(PhysicsTool, DescriptionsThatBreakTheFormatsLimitsAreRefused) {
    // A case pairs a whole description with a fragment of the message it must produce. Each breaks
    // one rule, so that the fragment shows which check refused it. The two "is no other body"
    // cases differ in cause: in one, B is a body of the block but not of system X; in the other, A
    // is its own parent.
    struct Case {
        std::string text;
        const char* why;
    } cases[] = {
        {R"({"bodies": [{"name": "A", "shape": "None", "position": [0, 0, 0]}]})", "no shape None"},
        {R"({"shapes": [{"name": "S", "type": "cone"}]})", "unknown type"},
        {R"({"shapes": [{"name": "S", "type": "sphere", "radius": 1}],
             "bodies": [{"name": "A", "shape": "S", "position": [0, 0, 0]}],
             "systems": [{"name": "X", "bodies": ["B"]}]})",
         "no body B"},
        {R"({"shapes": [{"name": "S", "type": "sphere", "radius": 1}],
             "bodies": [{"name": "A", "shape": "S", "position": [0, 0, 0]}],
             "constraints": [{"name": "J", "bodyA": "A", "kind": 4}],
             "systems": [{"name": "X", "bodies": ["A"], "constraints": ["J"], "links": ["J"]}]})",
         "no breakable constraint"},
        {R"({"shapes": [{"name": "S", "type": "sphere", "radius": 1}],
             "bodies": [{"name": "A", "shape": "S", "position": [0, 0, 0]},
                        {"name": "B", "shape": "S", "position": [0, 0, 0]}],
             "systems": [{"name": "X", "bodies": ["A"], "parents": [{"body": "A", "parent": "B"}]}]})",
         "is no other body"},
        {R"({"shapes": [{"name": "S", "type": "sphere", "radius": 1}],
             "bodies": [{"name": "A", "shape": "S", "position": [0, 0, 0]}],
             "systems": [{"name": "X", "bodies": ["A"], "parents": [{"body": "A", "parent": "A"}]}]})",
         "is no other body"},
        {R"({"shapes": [{"name": "S", "type": "sphere", "radius": 1}],
             "bodies": [{"name": "ANameFarLongerThanThirtyOneCharacters", "shape": "S", "position": [0, 0, 0]}]})",
         "longer than"},
        {R"({"shapes": [{"name": "S", "type": "sphere", "radius": 1}],
             "bodies": [{"name": "A", "shape": "S", "position": [0, 0, 0]}],
             "constraints": [{"name": "AJointNameFarLongerThanThirtyOneCharacters", "bodyA": "A", "kind": 4}]})",
         "longer than"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> block;
        // Declared inside the loop so that a message from an earlier case cannot satisfy the
        // search for this one.
        std::string error;
        EXPECT_FALSE(BuildPhysicsBlock(PhysicsDescription(c.text), &block, &error)) << c.text;
        // Only the fragment is searched for, so the rest of the message may be reworded freely;
        // changing the fragment itself means changing the case as well.
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
    }
}

// A breakable object on a shapeless anchor: the anchor's body entry carries no shape (the format's "none"),
// the dump leaves its shape out and builds the same bytes again.
const char kAnchoredPair[] = R"({
  "shapes": [{"name": "Q", "type": "box", "halfExtents": [0.25, 0.25, 0.25]}],
  "bodies": [{"name": "Pin", "motion": 7, "position": [0, 0, 0], "mass": 0},
             {"name": "A", "shape": "Q", "position": [0, 1, 0]}, {"name": "B", "shape": "Q", "position": [0.5, 1, 0]}],
  "constraints": [{"name": "AB", "bodyA": "A", "bodyB": "B", "kind": 4, "breakable": true, "threshold": 2}],
  "systems": [{"name": "Two", "bodies": ["Pin", "A", "B"], "constraints": ["AB"], "links": ["AB"]}]
})";

TEST(PhysicsTool, AShapelessAnchorOfABreakableObjectIsWrittenAndDumpedBack) {
    std::vector<uint8_t> first, second;
    std::string error;
    ASSERT_TRUE(BuildPhysicsBlock(PhysicsDescription(kAnchoredPair), &first, &error)) << error;
    JsonValue dumped;
    ASSERT_TRUE(DumpPhysicsBlock(first, &dumped, &error)) << error;
    // The anchor is looked up by position: the dump is expected to keep the bodies in the order of
    // the description, with Pin first and A second.
    const JsonValue& pin = dumped.Find("bodies")->items[0];
    EXPECT_EQ(pin.Find("name")->text, "Pin");
    // A null result means the key is absent, not present with an empty name. The rebuild below
    // then has to accept a body with no shape key.
    EXPECT_EQ(pin.Find("shape"), nullptr) << WriteJson(dumped);
    EXPECT_EQ(pin.Find("motion")->text, "7");
    // Body names survive the dump but shape names do not: Q comes back as shape0, a name made from
    // its index. The byte comparison still holds, because both names lead to the same shape.
    EXPECT_EQ(dumped.Find("bodies")->items[1].Find("shape")->text, "shape0");
    ASSERT_TRUE(BuildPhysicsBlock(dumped, &second, &error)) << error << "\n" << WriteJson(dumped);
    EXPECT_EQ(first, second);
}

// A shapeless body is only ever the one fixed anchor of a breakable object.
TEST(PhysicsTool, AShapelessBodyThatAnchorsNoBreakableObjectIsRefused) {
    // The fragments are joined by hand into one JSON object. This one ends with a comma, so
    // another member must follow it.
    const std::string shapes =
        R"("shapes": [{"name": "Q", "type": "box", "halfExtents": [0.25, 0.25, 0.25]}],)";
    // Holds the last two bodies and also closes the array that each case opens itself, so that a
    // case can put its shapeless bodies in front. It must come directly after them and before the
    // constraints.
    const std::string pair = R"({"name": "A", "shape": "Q", "position": [0, 1, 0]},
                               {"name": "B", "shape": "Q", "position": [0.5, 1, 0]}],)";
    // The joint is breakable, but that alone does not make the object so: the second case keeps
    // it, leaves out the system's links, and is refused.
    const std::string link =
        R"("constraints": [{"name": "AB", "bodyA": "A", "bodyB": "B", "kind": 4, "breakable": true}],)";
    // The cases each drop one condition. Pin without a motion must be fixed, which shows that 7 is
    // not the default; a system without links gives it nothing to anchor; a system that does not
    // list Pin leaves it unused; and with Nail there are two shapeless bodies where one is
    // allowed.
    struct Case {
        std::string text;
        const char* why;
    } cases[] = {
        {"{" + shapes + R"("bodies": [{"name": "Pin", "position": [0, 0, 0]}, )" + pair + link +
             R"("systems": [{"name": "X", "bodies": ["Pin", "A", "B"], "constraints": ["AB"], "links": ["AB"]}]})",
         "must be fixed"},
        {"{" + shapes + R"("bodies": [{"name": "Pin", "motion": 7, "position": [0, 0, 0]}, )" + pair + link +
             R"("systems": [{"name": "X", "bodies": ["Pin", "A", "B"], "constraints": ["AB"]}]})",
         "has no shape"},
        {"{" + shapes + R"("bodies": [{"name": "Pin", "motion": 7, "position": [0, 0, 0]}, )" + pair + link +
             R"("systems": [{"name": "X", "bodies": ["A", "B"], "constraints": ["AB"], "links": ["AB"]}]})",
         "anchors no breakable object"},
        {"{" + shapes +
             R"("bodies": [{"name": "Pin", "motion": 7, "position": [0, 0, 0]},
                           {"name": "Nail", "motion": 7, "position": [1, 0, 0]}, )" +
             pair + link +
             R"("systems": [{"name": "X", "bodies": ["Pin", "Nail", "A", "B"], "constraints": ["AB"],
                             "links": ["AB"]}]})",
         "has no shape"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> block;
        std::string error;
        EXPECT_FALSE(BuildPhysicsBlock(PhysicsDescription(c.text), &block, &error)) << c.text;
        // The messages overlap between cases, "has no shape" serving both the missing links and
        // the second anchor, so a failure is best told apart by the description printed above.
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
    }
}

// A breakable object may hold ordinary joints between its pieces besides its links: written with record
// flags 0 (the links 2) and dumped back to the same bytes; an ordinary joint holding the anchor, a body of
// no piece or a path has no place in one.
const char kAnchoredTrio[] = R"({
  "shapes": [{"name": "Q", "type": "box", "halfExtents": [0.25, 0.25, 0.25]}],
  "bodies": [{"name": "Pin", "motion": 7, "position": [0, 0, 0], "mass": 0},
             {"name": "A", "shape": "Q", "position": [0, 1, 0]}, {"name": "B", "shape": "Q", "position": [0.5, 1, 0]},
             {"name": "C", "shape": "Q", "position": [1, 1, 0]}, {"name": "Far", "shape": "Q", "position": [9, 1, 0]}],
  "constraints": [{"name": "AB", "bodyA": "A", "bodyB": "B", "kind": 4, "breakable": true, "threshold": 2},
                  {"name": "BC", "bodyA": "B", "bodyB": "C", "kind": 0}],
  "systems": [{"name": "Three", "bodies": ["Pin", "A", "B", "C"], "constraints": ["AB", "BC"], "links": ["AB"]}]
})";

// The unchanged description must build first. The refusals further down each change one joint of
// that same text, so they can be put down to the change and not to the rest of the object.
TEST(PhysicsTool, ABreakableObjectHoldsOrdinaryJointsBetweenItsPieces) {
    std::vector<uint8_t> first, second;
    std::string error;
    ASSERT_TRUE(BuildPhysicsBlock(PhysicsDescription(kAnchoredTrio), &first, &error)) << error;
    JsonValue dumped;
    ASSERT_TRUE(DumpPhysicsBlock(first, &dumped, &error)) << error;
    const JsonValue& system = dumped.Find("systems")->items[0];
    // Both joints belong to the system's constraints, but only AB is a link. If BC came back among
    // the links, the rebuild would treat it as breakable, which it is not.
    ASSERT_EQ(system.Find("constraints")->items.size(), 2u);
    ASSERT_EQ(system.Find("links")->items.size(), 1u);
    ASSERT_TRUE(BuildPhysicsBlock(dumped, &second, &error)) << error << "\n" << WriteJson(dumped);
    EXPECT_EQ(first, second);

    // A case is an edit to kAnchoredTrio: the text to find, its replacement, and the fragment
    // expected in the message.
    struct Case {
        const char* from;
        const char* to;
        const char* why;
    };
    // All three edit joint BC. Far exists in the block for the second case alone: it has a shape
    // and a valid name but is not in system Three, so the refusal concerns membership and not an
    // unknown body. Kind 9 is the kind the path constraint above uses.
    const Case cases[] = {
        {R"("bodyA": "B", "bodyB": "C", "kind": 0)", R"("bodyA": "Pin", "bodyB": "C", "kind": 0)",
         "holds its anchor"},
        {R"("bodyA": "B", "bodyB": "C", "kind": 0)", R"("bodyA": "B", "bodyB": "Far", "kind": 0)",
         "no piece of it"},
        {R"("bodyA": "B", "bodyB": "C", "kind": 0)", R"("bodyA": "B", "bodyB": "C", "kind": 9)",
         "joint kind 0 to 6 or 8"},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy, so the edits do not pile up.
        std::string text = kAnchoredTrio;
        const size_t at = text.find(c.from);
        // The search text must match the literal exactly, spaces included. Without this check,
        // reformatting kAnchoredTrio would pass npos to replace, which throws.
        ASSERT_NE(at, std::string::npos);
        // The length replaced is that of the old text, since the new one may be longer, as with
        // "Far" in place of "C".
        text.replace(at, std::strlen(c.from), c.to);
        std::vector<uint8_t> block;
        EXPECT_FALSE(BuildPhysicsBlock(PhysicsDescription(text), &block, &error)) << c.to;
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
    }
}

// A breakable object is held to 256 bodies and 512 links.
TEST(PhysicsTool, ABreakableObjectOfMoreThan256BodiesIsRefused) {
    // Both sides of the limit run through the same generated text, so the accepted 256 shows that
    // nothing but the count causes the refusal at 257.
    for (int bodies : {256, 257}) {
        std::string text = R"({"shapes": [{"name": "S", "type": "sphere", "radius": 1}], "bodies": [)";
        std::string names;
        // The body objects and the system's list of names grow together, so every body is also a
        // member of the system. The comma goes before each item but the first: two bodies would
        // give "B0","B1" as names.
        for (int i = 0; i < bodies; ++i) {
            text += std::string(i ? "," : "") + R"({"name": "B)" + std::to_string(i) +
                    R"(", "shape": "S", "position": [0, 0, 0]})";
            names += std::string(i ? "," : "") + "\"B" + std::to_string(i) + "\"";
        }
        // One joint between the first two bodies is enough, so the count of bodies is the only
        // thing that varies between the runs.
        text +=
            R"(], "constraints": [{"name": "L", "bodyA": "B0", "bodyB": "B1", "kind": 4, "breakable": true}],)";
        text += R"("systems": [{"name": "X", "bodies": [)" + names + R"(], "constraints": ["L"]}]})";
        std::vector<uint8_t> block;
        std::string error;
        // The expected result is itself a comparison: true for 256, false for 257. The message is
        // printed only when the outcome differs, and is most useful if 256 is refused.
        EXPECT_EQ(BuildPhysicsBlock(PhysicsDescription(text), &block, &error), bodies == 256) << error;
    }
}

}  // namespace
