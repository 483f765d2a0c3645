/*
 * Checks how combination rules are read from data and how they then judge a pair of objects. Small
 * helpers compose JSON text, which becomes an XMB image in memory; a rule is loaded from the
 * image's root node and then resolved. Matching, the request kind and the amount to decant are
 * asked of the rule together with a fake object model, whose answers each test sets per entity.
 * The image is kept beside the rule loaded from it, and a rule has to be loaded before it is
 * resolved.
 */
#include "game/inventory/selection/combination_rules.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/xmb/xmb_node.h"
#include "game/objects/entities/entity.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace {

// Goes through three forms: parsed JSON, the XMB tree, then the binary image. The checks do not
// stop the test, so a malformed text reports its error here first and the later failures follow
// from it.
std::vector<uint8_t> Image(const std::string& json) {
    JsonValue value;
    XmbTree tree;
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(ParseJson(json, &value, &error)) << error;
    EXPECT_TRUE(XmbTreeFromJson(value, &tree, &error)) << error << " in " << json;
    EXPECT_TRUE(WriteXmbImage(tree, false, &image, &error)) << error << " in " << json;
    return image;
}

// `Int("Type", 3)`, for example, gives {"name": "Type", "type": "SINT32", "value": 3}.
std::string Int(const char* name, int value) {
    return std::string(R"({"name": ")") + name + R"(", "type": "SINT32", "value": )" + std::to_string(value) +
           "}";
}

// An if/then node named `name` of kind `kind` whose "then" holds the fields: a virtual slot, as the
// data stores the kinds (elements of one array may then hold different kinds).
std::string IfThen(const char* name, int kind, const std::string& fields = "") {
    // The number goes into both type names as well as into the "Type" field under "if". Kind 3
    // gives "Kind3" and "Then3", so two kinds in one array never share a type name for differing
    // layouts.
    const std::string k = std::to_string(kind);
    return std::string(R"({"name": ")") + name +
           R"(", "type": "VIRTUAL", "value": {"name": "", "type": "Kind)" + k +
           R"(", "children": [{"name": "if", "type": "I", "children": [)" + Int("Type", kind) +
           R"(]}, {"name": "then", "type": "Then)" + k + R"(", "children": [)" + fields + "]}]}}";
}

// The type is not a plain field: it is the kind of a nested "AdvancedType" if/then, and only the
// subtype is a key inside its "then".
std::string TypeCondition(const char* name, int type, int subType) {
    return std::string(R"({"name": ")") + name + R"(", "type": "C", "children": [)" +
           IfThen("AdvancedType", type, Int("SubTypeIs", subType)) + "]}";
}

// An array of attribute elements ("Attribute" if/then each).
std::string Attributes(const char* name, const std::vector<std::string>& attributes) {
    // An empty vector yields an array that is present with no elements, which is a different input
    // from a missing key.
    std::string out = std::string(R"({"name": ")") + name + R"(", "type": "A", "array": true, "values": [)";
    for (size_t i = 0; i < attributes.size(); ++i)
        out += (i ? ", " : "") + std::string(R"({"children": [)") + attributes[i] + "]}";
    return out + "]}";
}

// Both arrays are written even when one is empty, so a description with no forbidden attributes
// still has a "ForbiddenAttributes" array of length 0.
std::string Desc(const char* name, const std::vector<std::string>& required,
                 const std::vector<std::string>& forbidden = {}) {
    return std::string(R"({"name": ")") + name + R"(", "type": "D", "children": [)" +
           Attributes("RequiredAttributes", required) + ", " + Attributes("ForbiddenAttributes", forbidden) +
           "]}";
}

// A rule read from the fields, resolved with no effect finder.
struct LoadedRule {
    // Declared before the rule and therefore destroyed after it, so the bytes outlive the rule
    // loaded from them.
    std::vector<uint8_t> image;
    CCombinationRule rule;
    explicit LoadedRule(const std::string& fields, bool resolve = true) {
        image = Image(R"({"name": "Rule", "type": "R", "children": [)" + fields + "]}");
        const oxXMBNode root = oxXMBNode::InitFromBuffer(image.data(), image.size());
        rule.Load(nullptr, root);
        // Passing false leaves this step to the test, which can then call `Resolve` with a finder
        // of its own.
        if (resolve) rule.Resolve(nullptr, nullptr);
    }
};

// What the object model would answer, per entity: the attribute kinds that hold for it, its object type
// and its decant units and room.
class FakeObjects final : public ICombinationObjects {
  public:
    // The tests fill this by position, so the order of the members matters: {{}, 2, 0, 3, 10}
    // means type 2, no units, room for 3 and a capacity of 10.
    struct Object {
        std::vector<int32_t> holds;
        int32_t type = 0;
        int32_t units = 0, room = 0, capacity = 0;
        bool hasContent = true;
    };
    // Only the kind is compared and the attribute's own values are ignored. A minimum number of
    // units in the data therefore has no effect on matching here; the test decides by listing the
    // kinds that hold.
    bool AttributeHolds(int32_t kind, const CObjectAttribute&, const CEntity& object) const override {
        for (int32_t k : At(object).holds)
            if (k == kind) return true;
        return false;
    }
    // Battery state shares the same list under kind 8. `plain` only fills the attribute argument,
    // which is not looked at.
    bool BatteryFull(const CEntity& object) const override { return AttributeHolds(8, plain, object); }
    bool InteractionApplies(const CCombinationInteraction&, const CEntity&,
                            const CEntity& target) const override {
        return At(target).type != 99;
    }
    bool TransferRoom(const CEntity& source, const CEntity& target, int32_t, bool emptyFirst, int32_t* units,
                      int32_t* room) const override {
        // On failure the outputs are left unwritten, so a caller may use them only after a true
        // result.
        if (!At(source).hasContent || !At(target).hasContent) return false;
        *units = At(source).units;
        *room = emptyFirst ? At(target).capacity : At(target).room;
        return true;
    }
    int32_t ObjectType(const CEntity& object) const override { return At(object).type; }

    // `at` throws for an entity that was not entered, so a test must add every entity it asks
    // about.
    const Object& At(const CEntity& e) const { return objects.at(&e); }
    std::map<const CEntity*, Object> objects;
    CPlainAttribute plain;
};

TEST(CombinationRules, AnAbsentRuleBodyHasTheDefaults) {
    LoadedRule r("");
    EXPECT_EQ(r.rule.combinationId, 13) << "no \"CominbationId\"";
    EXPECT_EQ(r.rule.priority, 0);
    EXPECT_EQ(r.rule.validationFxId, 0u);
    EXPECT_EQ(r.rule.validationFx, nullptr) << "no \"ValidationFx\"";
    EXPECT_EQ(r.rule.requestKind, kCombinationRequestNone);
    // Kinds 0 to 5 have an action record, so 6 is the first number without one. In the same way 4
    // follows the interaction kinds 0 to 3, which is why both records below are null.
    EXPECT_EQ(r.rule.sourceAction.kind, 6);
    EXPECT_EQ(r.rule.sourceAction.record, nullptr);
    EXPECT_EQ(r.rule.interaction.kind, 4);
    EXPECT_EQ(r.rule.interaction.record, nullptr);
    EXPECT_EQ(r.rule.source.required.count, 0u);
}

TEST(CombinationRules, TheKeysAreReadAsSpelledInTheData) {
    // The final argument skips `Resolve`, so the rule holds only what was read and the effect can
    // be looked up step by step below.
    LoadedRule r(
        Int("CominbationId", 3) + ", " + Int("Precedence", 7) + ", " +
            R"({"name": "ValidationFx", "type": "UINT64", "value": "0x1234567890"})" + ", " +
            R"({"name": "ObjectFromAction", "type": "S", "children": [)" +
            IfThen("Action", 3, Int("NumUnitsToRetrieve", 4) + ", " + Int("MinNumUnitsToRetrieve", 2)) +
            "]}, " + R"({"name": "ObjectToAction", "type": "S", "children": [)" +
            IfThen("Action", 1, IfThen("Content", 2, Int("SubTypeIs", 5))) + "]}",
        false);
    EXPECT_EQ(r.rule.combinationId, 3);
    EXPECT_EQ(r.rule.priority, 7);
    // The id needs more than 32 bits, so a read that cut it down would show.
    EXPECT_EQ(r.rule.validationFxId, 0x1234567890ull);
    ASSERT_NE(r.rule.sourceAction.record, nullptr);
    EXPECT_EQ(r.rule.sourceAction.record->numUnits, 4);
    EXPECT_EQ(r.rule.sourceAction.record->minNumUnits, 2);
    ASSERT_NE(r.rule.targetAction.record, nullptr);
    // The content type is the kind of the nested "Content" if/then (2), while the subtype comes
    // from the key in its "then" (5).
    EXPECT_EQ(r.rule.targetAction.record->contentType, 2);
    EXPECT_EQ(r.rule.targetAction.record->subType, 5);
    // The effect is looked up by its id; one no group holds stays null.
    static uint64_t asked = 0;
    // Static, because a lambda without captures can still reach such variables, and a capturing
    // one could not be passed as a plain function pointer.
    static int effect = 0;
    // The comma expression stores the id first and then returns the effect's address, so one call
    // proves both what was asked and what was kept.
    r.rule.Resolve([](void*, uint64_t id) -> void* { return asked = id, &effect; }, nullptr);
    EXPECT_EQ(asked, 0x1234567890ull);
    EXPECT_EQ(r.rule.validationFx, &effect);
    // Dropping the resolved pointer lets the same rule be resolved again with another finder.
    r.rule.Unresolve();
    EXPECT_EQ(r.rule.validationFx, nullptr);
    r.rule.Resolve([](void*, uint64_t) -> void* { return nullptr; }, nullptr);
    EXPECT_EQ(r.rule.validationFx, nullptr);
}

TEST(CombinationRules, ActionAndInteractionKindsOutsideTheTablesHaveNoRecord) {
    // 6 is the first number past the table and -1 lies below it. `LoadedRule` also resolves each
    // rule, so resolving has to cope with an action that has no record.
    for (int kind : {-1, 6, 7, 40}) {
        LoadedRule r(R"({"name": "ObjectFromAction", "type": "S", "children": [)" + IfThen("Action", kind) +
                     "]}");
        EXPECT_EQ(r.rule.sourceAction.record, nullptr) << kind;
    }
    for (int kind : {-1, 4, 5}) {
        LoadedRule r(R"({"name": "Interaction", "type": "S", "children": [)" + IfThen("Interaction", kind) +
                     "]}");
        EXPECT_EQ(r.rule.interaction.record, nullptr) << kind;
    }
    // The whole valid range is walked, so every kind from 0 to 5 must create a record and carry
    // its own number in it.
    for (int kind = 0; kind <= 5; ++kind) {
        LoadedRule r(R"({"name": "ObjectFromAction", "type": "S", "children": [)" + IfThen("Action", kind) +
                     "]}");
        ASSERT_NE(r.rule.sourceAction.record, nullptr) << kind;
        EXPECT_EQ(r.rule.sourceAction.record->kind, kind) << "Resolve sets the record's kind";
    }
}

// The screen a rule asks for: a decant of liquid (1) or of bullets (2, 3 from an ammunition box).
TEST(CombinationRules, TheRequestKindFollowsTheDecantsContentAndTheSource) {
    FakeObjects objects;
    CEntity bottle, box;
    // The object type is all that differs between the two sources: 22 marks the ammunition box.
    objects.objects[&bottle] = {{}, 2};
    objects.objects[&box] = {{}, 22};
    struct Case {
        int interaction, contentType;
        int expected, fromBox;
    };
    // Only interaction 2 is a decant. Content 0 gives 1 from either source; content 1 gives 2 from
    // the bottle and 3 from the box. Content 8 has no screen, and interactions 0 and 3 are not
    // decants, so these give 4 for both.
    const Case cases[] = {{2, 0, 1, 1}, {2, 1, 2, 3}, {2, 8, 4, 4}, {0, 0, 4, 4}, {3, 1, 4, 4}};
    for (const Case& c : cases) {
        LoadedRule r(R"({"name": "Interaction", "type": "S", "children": [)" +
                     IfThen("Interaction", c.interaction, Int("ContentType", c.contentType)) + "]}");
        // The rule's stored kind knows nothing of the source. `RequestKind` starts from the same
        // rule and changes the answer only for bullets taken from a box.
        EXPECT_EQ(r.rule.requestKind, c.expected) << c.interaction << "/" << c.contentType;
        EXPECT_EQ(RequestKind(r.rule, objects, &bottle), c.expected);
        EXPECT_EQ(RequestKind(r.rule, objects, &box), c.fromBox) << c.interaction << "/" << c.contentType;
    }
}

TEST(CombinationRules, ADecantTakesTheSmallerOfTheUnitsAndTheRoom) {
    FakeObjects objects;
    CEntity source, target;
    LoadedRule plain(R"({"name": "Interaction", "type": "S", "children": [)" +
                     IfThen("Interaction", 2, Int("ContentType", 0)) + "]}");
    LoadedRule emptied(R"({"name": "Interaction", "type": "S", "children": [)" +
                       IfThen("Interaction", 2,
                              Int("ContentType", 0) +
                                  R"(, {"name": "EmptyDestinationFirst", "type": "UINT8", "value": 1})") +
                       "]}");
    auto count = [](LoadedRule& r) {
        // The cast is valid because both rules use interaction kind 2, whose record is the decant
        // one.
        return static_cast<CDecantInteraction*>(r.rule.interaction.record)->transferCount;
    };
    // The source holds 5 units; the target has room for 3 more out of a capacity of 10.
    objects.objects[&source] = {{}, 2, 5};
    objects.objects[&target] = {{}, 2, 0, 3, 10};
    PrepareInteraction(plain.rule, objects, &source, &target);
    EXPECT_EQ(count(plain), 3) << "5 units, room for 3";
    PrepareInteraction(emptied.rule, objects, &source, &target);
    EXPECT_EQ(count(emptied), 5) << "emptied first, a capacity of 10 takes all 5";
    // Now the target is the limit even when emptied: the smaller of 12 and 10.
    objects.objects[&source].units = 12;
    PrepareInteraction(emptied.rule, objects, &source, &target);
    EXPECT_EQ(count(emptied), 10);
    // The count left by the first call was 3, so a 0 shows that a failed transfer resets it and
    // does not keep the old amount.
    objects.objects[&target].hasContent = false;
    PrepareInteraction(plain.rule, objects, &source, &target);
    EXPECT_EQ(count(plain), 0) << "no content in the target";
    // The same reset is needed without a target: the record still held 10 from the call before.
    PrepareInteraction(emptied.rule, objects, &source, nullptr);
    EXPECT_EQ(count(emptied), 0) << "no target";
}

TEST(CombinationRules, ADescriptionNeedsEveryRequiredAttributeAndNoForbiddenOne) {
    FakeObjects objects;
    CEntity a, b;
    // Attribute kinds 0 and 4 hold for `a` but only 0 for `b`, so swapping the two arguments is
    // enough to turn a result round.
    objects.objects[&a] = {{0, 4}, 2};
    objects.objects[&b] = {{0}, 2};
    const std::string type = IfThen("Attribute", 0, TypeCondition("RequiredType", 2, -1));
    const std::string units =
        IfThen("Attribute", 4, TypeCondition("ContentType", 0, 1) + ", " + Int("MinNumUnits", 1));
    const std::string none =
        R"({"name": "Attribute", "type": "VIRTUAL", "value": {"name": "", "type": "NoKind", "children": []}})";
    LoadedRule absent("");
    EXPECT_TRUE(absent.rule.Matches(objects, a, b)) << "no descriptions: every pair";
    // "ObjectDescFrom" is tested against the first object only. Both kinds hold for `a`, while `b`
    // lacks kind 4.
    LoadedRule both(Desc("ObjectDescFrom", {type, units}));
    EXPECT_TRUE(both.rule.Matches(objects, a, b));
    EXPECT_FALSE(both.rule.Matches(objects, b, a)) << "b misses the units";
    // The same kind 4 moved to the forbidden list reverses both answers: `a` is refused for
    // holding it and `b` passes without it.
    LoadedRule forbidding(Desc("ObjectDescFrom", {type}, {units}));
    EXPECT_FALSE(forbidding.rule.Matches(objects, a, b));
    EXPECT_TRUE(forbidding.rule.Matches(objects, b, a));
    // An attribute with no "if" is kind 9: required, it never holds; forbidden, it never forbids.
    LoadedRule neverRequired(Desc("ObjectDescTo", {none}));
    EXPECT_EQ(neverRequired.rule.target.required.items[0].kind, 9);
    EXPECT_EQ(neverRequired.rule.target.required.items[0].record, nullptr);
    EXPECT_FALSE(neverRequired.rule.Matches(objects, a, b));
    LoadedRule neverForbidden(Desc("ObjectDescTo", {}, {none}));
    EXPECT_TRUE(neverForbidden.rule.Matches(objects, a, b));
    // Kind 8 has no record and asks the battery.
    LoadedRule battery(Desc("ObjectDescTo", {IfThen("Attribute", 8)}));
    EXPECT_EQ(battery.rule.target.required.items[0].record, nullptr);
    EXPECT_FALSE(battery.rule.Matches(objects, a, b));
    // "ObjectDescTo" looks at the second object, so it is `b` that has to gain kind 8 for the pair
    // to match.
    objects.objects[&b].holds.push_back(8);
    EXPECT_TRUE(battery.rule.Matches(objects, a, b));
    // The interaction must apply to the pair (type 99 refuses it here).
    LoadedRule linking(R"({"name": "Interaction", "type": "S", "children": [)" + IfThen("Interaction", 0) +
                       "]}");
    // With no "LinkType" key the record keeps its default of 7.
    EXPECT_EQ(linking.rule.interaction.record->linkType, 7);
    EXPECT_TRUE(linking.rule.Matches(objects, a, b));
    // The descriptions are still absent, so a refusal can only come from the interaction itself.
    objects.objects[&b].type = 99;
    EXPECT_FALSE(linking.rule.Matches(objects, a, b));
    EXPECT_TRUE(absent.rule.Matches(objects, a, b)) << "no interaction record: nothing to apply";
}

TEST(CombinationRules, AttributeRecordsReadTheirKeys) {
    LoadedRule r(
        Desc("ObjectDescFrom",
             {IfThen("Attribute", 0, TypeCondition("RequiredType", 25, 1)), IfThen("Attribute", 1),
              IfThen("Attribute", 4, TypeCondition("ContentType", 0, -1) + ", " + Int("MinNumUnits", 3)),
              IfThen("Attribute", 1, Int("LinkType", 2) + ", " + Int("ObjectType", 35))}));
    // The slots keep the order of the array, so each index below matches the position of its
    // attribute in the text. The record's class follows from the kind: 0, 1 and 4 each have their
    // own, which is what makes the casts valid.
    const CObjectDesc::Slots& s = r.rule.source.required;
    ASSERT_EQ(s.count, 4u);
    const auto* type = static_cast<const CTypeAttribute*>(s.items[0].record);
    EXPECT_EQ(type->requiredType.type, 25);
    EXPECT_EQ(type->requiredType.subtype, 1);
    // A link with no keys gets 7 and -1; the last slot is the same kind with both keys given, 2
    // and 35.
    const auto* anyLink = static_cast<const CLinkAttribute*>(s.items[1].record);
    EXPECT_EQ(anyLink->linkType, 7);
    EXPECT_EQ(anyLink->objectType, -1);
    const auto* units = static_cast<const CContentUnitsAttribute*>(s.items[2].record);
    EXPECT_EQ(units->contentType.type, 0);
    EXPECT_EQ(units->minNumUnits, 3);
    const auto* wick = static_cast<const CLinkAttribute*>(s.items[3].record);
    EXPECT_EQ(wick->linkType, 2);
    EXPECT_EQ(wick->objectType, 35);
}

// Each interaction kind reads its own keys: a link takes "LinkType", the linked content "LinkType" and
// "ContentType", a decant "ContentType"; keys of other kinds are left at their defaults.
TEST(CombinationRules, InteractionRecordsReadTheKeysOfTheirKind) {
    // Each kind is offered the same two keys, with values that differ from the defaults of 7 and
    // 9, so a default in the result means that the key was not read. Kind 0, for example, gives 2
    // and 9.
    const std::string keys = Int("LinkType", 2) + ", " + Int("ContentType", 5);
    struct Case {
        int kind;
        int linkType, contentType;
    };
    const Case cases[] = {{0, 2, 9}, {1, 2, 5}, {2, 7, 5}, {3, 7, 9}};
    for (const Case& c : cases) {
        LoadedRule r(R"({"name": "Interaction", "type": "S", "children": [)" +
                     IfThen("Interaction", c.kind, keys) + "]}");
        ASSERT_NE(r.rule.interaction.record, nullptr) << c.kind;
        EXPECT_EQ(r.rule.interaction.record->kind, c.kind);
        EXPECT_EQ(r.rule.interaction.record->linkType, c.linkType) << c.kind;
        EXPECT_EQ(r.rule.interaction.record->contentType, c.contentType) << c.kind;
    }
}

TEST(CombinationRules, AListKeepsItsRulesInOrder) {
    const std::vector<uint8_t> image = Image(
        R"({"name": "Inventory", "type": "I", "children": [{"name": "Combinations", "type": "R", "array": true, "values": [{"children": [)" +
        Int("Precedence", 5) + R"(]}, {"children": [)" + Int("Precedence", 7) + R"(]}]}]})");
    const oxXMBNode root = oxXMBNode::InitFromBuffer(const_cast<uint8_t*>(image.data()), image.size());
    CCombinationRuleList list = LoadCombinationRules(nullptr, root.GetChildByName("Combinations"));
    ASSERT_EQ(list.count, 2u);
    // The rule with precedence 5 stays ahead of the one with 7, so loading does not put the higher
    // precedence first.
    EXPECT_EQ(list.items[0]->priority, 5);
    EXPECT_EQ(list.items[1]->priority, 7);
    // The list is cleared in place: its count drops to 0, so a loop over it afterwards does
    // nothing.
    UnloadCombinationRules(list, nullptr);
    EXPECT_EQ(list.count, 0u);
    // A default-constructed node takes the place of an array that is not there, and loading from
    // it gives an empty list with no storage.
    CCombinationRuleList empty = LoadCombinationRules(nullptr, oxXMBNode());
    EXPECT_EQ(empty.count, 0u);
    EXPECT_EQ(empty.items, nullptr);
}

}  // namespace
