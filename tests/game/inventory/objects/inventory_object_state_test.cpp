/*
 * Exercises CInventoryObject and the behaviours it runs: saving and restoring, attaching, taping,
 * breaking, pouring, and the models the inventory shows for it. Helpers write small record trees
 * as text, the fixture turns them into loaded objects registered by id in a fake behaviour world,
 * and a test then drives an object and reads back its fields, its log lines or the calls a fake
 * recorded. Contents are resolved against their owner before a test uses their units, and stored
 * or linked behaviours go through Load, Init, SetBehavior, Term and ClearRuntime in that order
 * where a test needs the full life. Several tests lend an object pointers to locals, or install a
 * local as a global world, and take them back before the locals end; keep that order when adding
 * steps.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/render/scene/display/display.h"
#include "engine/render/scene/display/display_model.h"
#include "engine/render/scene/hierarchy.h"
#include "engine/render/scene/instance.h"
#include "game/core/progress/chunk_stream.h"
#include "game/inventory/contents/content_kinds.h"
#include "game/inventory/contents/liquid_content.h"
#include "game/inventory/objects/inventory_behavior.h"
#include "game/inventory/objects/inventory_object.h"
#include "game/inventory/objects/object_behaviors.h"
#include "game/npc/hotpoints/hot_points.h"
#include "game/objects/actors/actor_material_modifiers.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/registry/manager.h"
#include "tests/game/objects/actors/actor_fakes.h"
#include "tests/game/objects/objects_fixture.h"
#include "tests/game/resources/record_fixture.h"

namespace {

using zorva::test::FakeActorWorld;
using zorva::test::FakeBanks;
using zorva::test::ItemTree;
using zorva::test::MapBehaviorWorld;
using zorva::test::Root;

// Link points of the given types, one per value.
std::string LinkData(const std::vector<int>& types) {
    // Each type becomes a record with one field, and the records are joined with commas in the
    // order given. LinkData({0, 3, 5}) therefore yields three link points whose index is their
    // position in the list: type 3 sits at index 1. The tests rely on this when they compare
    // element pointers. An empty vector gives an empty array, which still parses as a field.
    std::string items;
    for (int type : types) {
        if (!items.empty()) items += ",";
        items +=
            R"({"children": [{"name": "Type", "type": "SINT32", "value": )" + std::to_string(type) + "}]}";
    }
    return R"({"name": "LinkData", "type": "ObjectLinkPoint", "array": true, "values": [)" + items + "]}";
}

// Base of the tests below. It owns the loaded objects and the trees they were read from, and
// stands in for the world in which behaviours look up entities by id. The object model's own
// set-up, including the log sink that Logged reads, comes from the base fixture.
class InventoryObjectStateTest : public zorva::test::ObjectModelTest {
  protected:
    // The behaviour world is installed as a global pointer to a member, so it is set for the life
    // of one test and must be taken back in the destructor, before the member itself goes.
    InventoryObjectStateTest() { SetBehaviorWorld(&behaviors); }
    ~InventoryObjectStateTest() override {
        // Runtime state is cleared while the behaviour world is still installed and while the
        // objects all still exist, since they may point at each other through their link points.
        // Destroying them one after another without this pass would leave the later ones with
        // pointers to objects already gone.
        for (auto& object : objects)
            object->ClearRuntime();
        SetBehaviorWorld(nullptr);
    }
    // An inventory object read from the fields, known to the behaviour world by its id.
    CInventoryObject& Make(uint64_t id, const std::string& fields) {
        // The tree is stored before it is read, so that Load works on bytes the fixture keeps for
        // the rest of the test and not on a temporary.
        images.push_back(ItemTree(fields));
        objects.push_back(std::make_unique<CInventoryObject>());
        CInventoryObject& object = *objects.back();
        // The descriptor is set by hand because the object is made directly here. It matters for
        // lookups by id: the restore test further down gives an entity another class's descriptor,
        // and it is then refused as an inventory object although its C++ type has not changed.
        object.classDesc = &CInventoryObject::s_ClassDesc;
        object.Load(nullptr, Root(images.back()));
        object.id = id;
        // A second Make with the same id replaces the entry, so the world finds the newest object,
        // while the older one stays owned by the fixture until the test ends. Loops that reuse an
        // id for each case depend on this.
        behaviors.entities[id] = &object;
        return object;
    }
    // Looks for the text anywhere within a single logged line. Lines gather over the test and are
    // not cleared here, so a positive answer says that the line was logged at some point before,
    // not that the last call logged it.
    bool Logged(const char* text) const {
        for (const std::string& line : sink.texts)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    FakeBanks banks;
    FakeActorWorld world;
    MapBehaviorWorld behaviors;
    // Declared before the objects, so the objects are destroyed first and the trees outlive them.
    // When the outer vector grows, the inner vectors are moved and keep their buffers, so the
    // bytes of earlier trees stay at the same address.
    std::vector<std::vector<uint8_t>> images;
    // Held through pointers so that the references Make returns stay valid as more objects are
    // added; a vector of the objects themselves would move them on growth and break both those
    // references and the pointers in the behaviour world.
    std::vector<std::unique_ptr<CInventoryObject>> objects;
};

// The chunk's header and payload words as saved.
std::vector<uint32_t> SavedChunk(CInventoryObject& object, CChunkWriter& stream) {
    // The stream belongs to the caller and is created here, so pass a fresh one. Afterwards it
    // still holds the save, and the restore tests hand the same stream to RestoreContext,
    // sometimes without looking at the words returned.
    EXPECT_TRUE(stream.Create(4096));
    object.SaveContext(stream);
    const uint32_t* chunk = stream.FindChunk(nullptr, kObjectSaveTag, stream.CurrentChunk());
    // A missing chunk gives an empty vector. Callers that index the words must first assert on the
    // size, as the test below does with 18.
    if (!chunk) return {};
    // The length stored in the header counts payload words only, so the header's own words are
    // added to get the end of the chunk. The words are copied out and do not depend on the stream
    // afterwards.
    return std::vector<uint32_t>(chunk, chunk + kChunkHeaderWords + ChunkLengthOf(chunk));
}

// Pins the exact saved layout, because existing saves are read by position. The payload starts
// with the inactive flag and the taped flag, followed by one 64-bit id for each link type from 0
// to 6, low word first. The pair for a type thus starts at word 2 + 2 * type.
TEST_F(InventoryObjectStateTest, TheSaveChunkIsVersionTwoWithTheAttachedObjectsIdsByLinkType) {
    struct Case {
        const char* what;
        bool inactive, taped;
        int linkType;  // where the other object is attached; -1: nowhere
        std::vector<uint32_t> payload;
    };
    // Type 3 lands at payload words 8 and 9, type 0 at words 2 and 3, and type 6 at words 14 and
    // 15, the last pair. The id 0x1122334455667788 appears as 0x55667788 and then 0x11223344. Type
    // 7 has no pair, so an object attached there leaves the payload at zero.
    const Case cases[] = {
        {"inactive, taped, attached at type 3",
         true,
         true,
         3,
         {1, 1, 0, 0, 0, 0, 0, 0, 0x55667788, 0x11223344, 0, 0, 0, 0, 0, 0}},
        {"attached at type 0",
         false,
         false,
         0,
         {0, 0, 0x55667788, 0x11223344, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"attached at type 6",
         false,
         true,
         6,
         {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x55667788, 0x11223344}},
        {"attached at type 7: not saved", false, false, 7, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"nothing attached", false, false, -1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Both objects are made anew for each case, so that an attachment or a flag from the case
        // before cannot show up in the next payload. The holder has points of type 0, 3, 6 and 7,
        // which covers both ends of the saved range, one inside it and one beyond it.
        CInventoryObject& holder = Make(0x4F424A0000000001ull, LinkData({0, 3, 6, 7}));
        CInventoryObject& other = Make(0x1122334455667788ull, "");
        holder.inactive = c.inactive;
        holder.SetTaped(c.taped);
        if (c.linkType >= 0) {
            ASSERT_TRUE(holder.AttachAt(c.linkType, &other)) << c.what;
        }
        CChunkWriter stream;
        const std::vector<uint32_t> words = SavedChunk(holder, stream);
        // Two header words and sixteen payload words: two flags plus seven ids of two words. This
        // has to be an assert, since the lines after it index the vector and build a range from
        // its third word.
        ASSERT_EQ(words.size(), 18u) << c.what;
        EXPECT_EQ(words[0], 0x024F424Au) << c.what;
        EXPECT_EQ(words[1], 0x00C00010u) << c.what;
        EXPECT_EQ(std::vector<uint32_t>(words.begin() + 2, words.end()), c.payload) << c.what;
    }
}

// A round trip through one object into another. The restored object has its own id and the same
// link types, and finds the attached object again only through the id saved for type 4, which the
// behaviour world resolves. The point of type 1 was empty in the save and has to stay empty.
TEST_F(InventoryObjectStateTest, RestoreReattachesInventoryObjectsTapesAndLeavesTheListsWhenInactive) {
    CInventoryObject& holder = Make(0x100, LinkData({1, 4}));
    CInventoryObject& other = Make(0x1122334455667788ull, "");
    holder.inactive = 1;
    holder.SetTaped(true);
    // The flags and the attachment are put on the holder before saving, and nothing is set on the
    // restored object, so what is checked on it below can only have come from the stream.
    ASSERT_TRUE(holder.AttachAt(4, &other));
    CChunkWriter stream;
    SavedChunk(holder, stream);

    CInventoryObject& restored = Make(0x101, LinkData({1, 4}));
    restored.RestoreContext(stream);
    EXPECT_EQ(restored.GetAttachedByType(4, nullptr, false), &other);
    EXPECT_EQ(restored.GetAttachedByType(1, nullptr, false), nullptr);
    EXPECT_TRUE(restored.objectFlags & kObjectFlagTaped);
    EXPECT_EQ(restored.inactive, 1);
    for (uint32_t list = 0; list < kClientLists; ++list)
        EXPECT_FALSE(restored.IsInList(list)) << list;
}

// The save holds ids and not objects, so an id may lead nowhere when it is read. Two ways are
// covered: the id is unknown to the world, or it belongs to an entity of another class. In both
// the link point stays empty, and the first also checks the log line with the id written as
// sixteen hexadecimal digits.
TEST_F(InventoryObjectStateTest, ASavedIdOfNoInventoryObjectLeavesItsLinkEmptyAndSaysSo) {
    CInventoryObject& holder = Make(0x100, LinkData({2}));
    CInventoryObject& other = Make(0x200, "");
    ASSERT_TRUE(holder.AttachAt(2, &other));
    CChunkWriter stream;
    SavedChunk(holder, stream);
    behaviors.entities.erase(0x200);  // gone from the banks

    CInventoryObject& restored = Make(0x101, LinkData({2}));
    restored.RestoreContext(stream);
    EXPECT_EQ(restored.GetAttachedByType(2, nullptr, false), nullptr);
    EXPECT_TRUE(Logged("0x0000000000000200 at link type 2 is no inventory object")) << "no line";

    // A plain entity with that id is no inventory object either.
    CInventoryObject plain;
    plain.id = 0x200;
    // The C++ type is still CInventoryObject, and only the descriptor differs. The restore must
    // therefore decide by the descriptor; a check that trusted the id alone would attach this
    // entity.
    plain.classDesc = &CActorEntity::s_ClassDesc;
    behaviors.entities[0x200] = &plain;
    restored.RestoreContext(stream);
    EXPECT_EQ(restored.GetAttachedByType(2, nullptr, false), nullptr);
}

// The tag and version are those of a real object chunk, so the size is the one thing that differs:
// 15 payload words where 16 are expected. The first two words are 1, the places of the inactive
// and taped flags, so reading even the start of the chunk would show up in the two checks at the
// end.
TEST_F(InventoryObjectStateTest, AChunkOfAnotherSizeIsSkipped) {
    CChunkWriter stream;
    ASSERT_TRUE(stream.Create(4096));
    ASSERT_TRUE(stream.BeginChunk(kObjectSaveTag, kObjectSaveVersion, true));
    const uint32_t words[15] = {1, 1};
    stream.WriteWords(words, 15);
    stream.EndChunk();
    CInventoryObject& restored = Make(0x101, LinkData({0}));
    restored.RestoreContext(stream);
    EXPECT_EQ(restored.inactive, 0);
    EXPECT_FALSE(restored.objectFlags & kObjectFlagTaped);
}

// Covers the lookup with and without the counterpart. The out parameter reports the link point
// that was examined even when nothing is attached to it, which lets a caller tell an empty point
// from a missing one: a point of the type gives an address, no point of the type gives null.
TEST_F(InventoryObjectStateTest, AttachedByTypeTriesTheCounterpartWhenAskedAndThePointIsEmpty) {
    CInventoryObject& holder = Make(0x100, LinkData({0, 3, 5}));
    CInventoryObject& other = Make(0x200, R"({"name": "ObjectType", "type": "ObjectTypeVariant", "children": [
                {"name": "if", "type": "ObjectTypeIf", "children": [{"name": "Type", "type": "SINT32", "value": 35}]}]})");
    ASSERT_TRUE(holder.AttachAt(3, &other));
    EXPECT_FALSE(holder.AttachAt(1, &other)) << "no point of type 1";
    CObjectLinkPoint* element = nullptr;
    EXPECT_EQ(holder.GetAttachedByType(0, &element, false), nullptr);
    // The points were listed as 0, 3, 5, so index 0 is the point of type 0. It is returned through
    // the out parameter although the result is null, because the point exists and is merely empty.
    EXPECT_EQ(element, &holder.linkPoints.items[0]);
    // Type 3 asked with the counterpart: its pair index 0 is empty, so its counterpart 3 answers.
    EXPECT_EQ(holder.GetAttachedByType(3, &element, true), &other);
    EXPECT_EQ(element, &holder.linkPoints.items[1]);
    EXPECT_EQ(holder.GetAttachedByType(4, &element, false), nullptr) << "no point of type 4";
    // The out parameter still held the point of type 3 from the call before. A type without a
    // point has to overwrite it with null, or the caller would go on with a stale point.
    EXPECT_EQ(element, nullptr);
    // The attached object reads its type 35 from its own record. Asking for -1 matches whatever is
    // attached, while 2 matches nothing here.
    EXPECT_TRUE(holder.HasAttachedOfType(35));
    EXPECT_TRUE(holder.HasAttachedOfType(-1));
    EXPECT_FALSE(holder.HasAttachedOfType(2));
}

// Checks the refusals only: no holder, no action, and a holder and action that are both present
// while the object has no linked behaviour to run. In the last case the holder must be left as it
// was, with its point of type 0 still empty.
TEST_F(InventoryObjectStateTest, AttachingNeedsAHolderAnActionAndTheObjectsLinkedBehaviour) {
    CInventoryObject& holder = Make(0x100, LinkData({0}));
    CInventoryObject& object = Make(0x200, LinkData({3}));
    const CObjectAction action{.kind = 0, .a = 3};
    EXPECT_FALSE(CInventoryObject::AttachObject(&object, nullptr, &action));
    EXPECT_FALSE(CInventoryObject::AttachObject(&object, &holder, nullptr));
    // The behaviour world offers no "OLNK" for the object: refused, nothing attached.
    EXPECT_FALSE(CInventoryObject::AttachObject(&object, &holder, &action));
    EXPECT_EQ(holder.GetAttachedByType(0, nullptr, false), nullptr);
}

// The point of type 1 is left empty between two filled ones on purpose. A walk that stopped at the
// first empty point would let go of the first object and keep the second.
TEST_F(InventoryObjectStateTest, DetachAllLetsEveryAttachedObjectGo) {
    CInventoryObject& holder = Make(0x100, LinkData({0, 1, 2}));
    CInventoryObject& a = Make(0x200, "");
    CInventoryObject& b = Make(0x300, "");
    ASSERT_TRUE(holder.AttachAt(0, &a));
    ASSERT_TRUE(holder.AttachAt(2, &b));
    // Object event 2 is how scripts and holders ask for it.
    CMsgObjectEvent event(kObjectEventDetachAll);
    // The sender is null: the event is handled and answered with 1 without knowing who sent it.
    EXPECT_EQ(DispatchObjectMessage(event, nullptr, &holder), 1);
    for (const CObjectLinkPoint& point : holder.linkPoints)
        EXPECT_EQ(point.attached, nullptr) << point.linkType;
}

// An object that counts the actions it is asked to carry out and fails the ones it is told to.
class CountingObject : public CInventoryObject {
  public:
    // The action to fail is recognised by its address and not by its contents, so the test must
    // pass the same objects it put in the rule. With failing left null no real action matches and
    // each call succeeds.
    bool ApplyAction(const CObjectAction* action) override {
        ++calls;
        return action != failing;
    }
    bool ApplyActionWith(const CObjectAction* action, CInventoryObject*) override {
        ++calls;
        return action != failing;
    }
    const CObjectAction* failing = nullptr;
    int calls = 0;
};

// The loop lets each of the three actions fail in turn and then none. The two objects share the
// failing action and their counts are added, so the test does not fix which object carries out
// which action. A total of 3 even when the first one fails shows that a failure does not stop the
// rest.
TEST_F(InventoryObjectStateTest, ACombinationRunsAllThreeActionsAndSucceedsOnlyWhenAllDo) {
    const CObjectAction first{.kind = 1}, second{.kind = 2}, third{.kind = 3};
    const CObjectAction* rule[3] = {&first, &second, &third};
    for (const CObjectAction* failing :
         {&first, &second, &third, static_cast<const CObjectAction*>(nullptr)}) {
        CountingObject self, other;
        self.failing = other.failing = failing;
        EXPECT_EQ(self.ApplyCombination(&other, rule), failing == nullptr);
        EXPECT_EQ(self.calls + other.calls, 3);
    }
    // Without a partner or without a rule the answer is false and no action is started, which the
    // count of 0 confirms for both calls together.
    CountingObject self;
    EXPECT_FALSE(self.ApplyCombination(nullptr, rule));
    EXPECT_FALSE(self.ApplyCombination(&self, nullptr));
    EXPECT_EQ(self.calls, 0);
}

// Two ways to answer the tape action. The object with 8 in its flag word is taped itself; the one
// without it would have to pass the tape on to its contents, has none, and so fails and stays
// untaped. A null action counts as nothing to do and succeeds.
TEST_F(InventoryObjectStateTest, TapingTapesAnObjectThatTakesATapeItself) {
    CInventoryObject& taker =
        Make(0x100, R"({"name": "Objectlags", "type": "UINT32", "array": true, "values": [8]})");
    CInventoryObject& plain = Make(0x200, "");
    const CObjectAction tape{.kind = 0};
    EXPECT_TRUE(taker.ApplyAction(&tape));
    EXPECT_TRUE(taker.objectFlags & kObjectFlagTaped);
    EXPECT_FALSE(plain.ApplyAction(&tape)) << "no contents to tape";
    EXPECT_FALSE(plain.objectFlags & kObjectFlagTaped);
    EXPECT_TRUE(plain.ApplyAction(nullptr));
}

// The speed that counts is the contact velocity projected on the normal, taken without its sign,
// and the limit of 1 is included. The object must also carry the flag 0x100.
TEST_F(InventoryObjectStateTest, ABreakableObjectBreaksAtAContactOfOneAlongItsNormal) {
    struct Case {
        uint32_t flags;
        Vec4 velocity;
        bool broken;
    };
    // With the normal (0, 1, 0, 1), a velocity of -0.99 along y gives 0.99 and holds, while -1.0
    // gives exactly 1 and breaks. A velocity of 3 along x projects to 0. The last case is five
    // times the limit and still holds, because the flag is absent.
    const Case cases[] = {
        {0x100, {0, -0.99f, 0, 0}, false},    {0x100, {0, -1.0f, 0, 0}, true},
        {0x100, {0.6f, 0.6f, 0, 0.6f}, true},  // all four components count: 0.6 + 0.6 = 1.2
        {0x100, {3, 0, 0, 0}, false},          // along the surface
        {0x000, {0, -5.0f, 0, 0}, false},      // not breakable on impact
    };
    for (const Case& c : cases) {
        CInventoryObject& object =
            Make(0x100, R"({"name": "Objectlags", "type": "UINT32", "array": true, "values": [)" +
                            std::to_string(c.flags) + "]}");
        CInventoryObject::CContact contact;
        contact.velocity = c.velocity;
        contact.normal = {0, 1, 0, 1};
        object.OnContact(contact);
        EXPECT_EQ(object.IsBroken(), c.broken) << c.flags << " " << c.velocity.y;
    }
}

// Follows the link to the hero through two messages, 4 to link and 36 to release, then reads the
// interaction state as the link changes. The second entry of the state is 0 with no behaviour
// running, 3 while linked and 0 once broken.
TEST_F(InventoryObjectStateTest, HeroActionsLinkAndReleaseTheHolder) {
    CInventoryObject& object = Make(0x100, "");
    CInventoryObject& hero = Make(0x200, "");
    CMsgAHPA taken(4);
    EXPECT_EQ(taken.Dispatch(&hero, &object), 0) << "never handled";
    EXPECT_EQ(object.LinkedObject(), &hero);
    CMsgAHPA dropped(36);
    dropped.Dispatch(&hero, &object);
    EXPECT_EQ(object.LinkedObject(), nullptr);

    // Filled with -5, which is none of the expected answers, so that a call which wrote nothing
    // would be noticed. The second entry is set to -5 again before the last call, where the
    // expected 0 has to be written anew.
    int32_t state[2] = {-5, -5};
    EXPECT_TRUE(object.GetInteractionState(state));
    EXPECT_EQ(state[1], 0) << "no behaviour runs";
    object.SetLinkedObject(&hero, false);
    EXPECT_TRUE(object.GetInteractionState(state));
    EXPECT_EQ(state[1], 3) << "linked";
    // The link is removed before the break, so the state read afterwards does not still report a
    // linked object.
    object.SetLinkedObject(nullptr, false);
    object.Break(false, true, false, nullptr, nullptr);
    state[1] = -5;
    object.GetInteractionState(state);
    EXPECT_EQ(state[1], 0) << "broken";
}

// The codes are the keys under which the behaviour world finds an object's behaviours: the display
// tests below register theirs under the same "OINV" that is checked here. The rest covers which
// object types count as a storable container and that a used-up object is no longer available.
TEST_F(InventoryObjectStateTest, BehaviourCodesAndContainers) {
    CInventoryObject& object = Make(0x100, "");
    EXPECT_EQ(object.GetStaticBehaviorCode(), MakeClassCode("OSTA"));
    EXPECT_EQ(object.GetTakenBehaviorCode(), MakeClassCode("OTAK"));
    EXPECT_EQ(object.GetInventoryBehaviorCode(), MakeClassCode("OINV"));
    EXPECT_EQ(object.GetLinkedBehaviorCode(), MakeClassCode("OLNK"));
    EXPECT_EQ(object.GetExitBehaviorCode(), MakeClassCode("OEXI"));
    EXPECT_EQ(object.GetAltHandBehaviorCode(), MakeClassCode("OALH"));
    EXPECT_EQ(object.GetStickyBehaviorCode(), MakeClassCode("OSTK"));
    EXPECT_FALSE(object.IsTaken());
    for (int16_t type : {2, 14, 28}) {
        object.objectType = type;
        EXPECT_TRUE(object.HasStorableContainer()) << type;
    }
    object.objectType = 3;
    EXPECT_FALSE(object.HasStorableContainer());
    EXPECT_TRUE(object.IsAvailable());
    object.objectFlags |= kObjectFlagUsedUp;
    EXPECT_FALSE(object.IsAvailable());
}

}  // namespace

namespace {

// The rules are set on the object directly once the lookup has been shown to give null without
// them. The set holds a default effect 5 and an effect 6 specific to actor category 2, so the
// returned effect id tells which entry was chosen.
TEST_F(InventoryObjectStateTest, DamageRulesComeFromTheObjectsResolvedRules) {
    CInventoryObject& object = Make(0x100, R"({"name": "FxRule", "type": "UINT64", "value": 77})");
    EXPECT_EQ(object.FindDamageRule(2, 2, 2, false), nullptr) << "its rules are in no bank";
    std::vector<uint8_t> image = ItemTree(
        R"({"name": "Hit", "type": "HitFx", "children": [{"name": "DefaultFx", "type": "UINT64", "value": 5},
                {"name": "SpecificFx", "type": "SpecificFx", "array": true, "values": [
                    {"children": [{"name": "TypeActor", "type": "SINT32", "value": 2},
                                  {"name": "FxForActor", "type": "UINT64", "value": 6}]}]}]})");
    FxRules rules;
    rules.Load(nullptr, Root(image));
    object.fxRules = &rules;
    // A hit by a character of category 2 (kind 4, one of the kinds 4 to 7) with a plain weapon.
    ASSERT_NE(object.FindDamageRule(2, 2, 2, false), nullptr);
    // The specific entry wins for category 2. Without a hitter the choice falls back to the
    // default 5, and the last combination gives an entry with effect 0, so a caller has to handle
    // an entry that carries no effect as well as a null result.
    EXPECT_EQ(object.FindDamageRule(2, 2, 2, false)->effectId, 6u);
    EXPECT_EQ(object.FindDamageRule(0, 2, 2, false)->effectId, 5u) << "no hitter";
    EXPECT_EQ(object.FindDamageRule(0, 0, 2, false)->effectId, 0u) << "the guard's entry, with no effect";
    // The rules are a local and the object lives until the fixture ends. The pointer is taken back
    // first, so that the object's clearing does not reach rules that no longer exist.
    object.fxRules = nullptr;
    rules.Clear();
}

}  // namespace

namespace {

// A chain of three: the holder holds the object, which holds the child. Detaching the object
// without dropping it must also empty the object's own point, and a second request for the same
// object returns false because it is no longer among those held.
TEST_F(InventoryObjectStateTest, ADetachedObjectThatIsNotDroppedComesApartInTurn) {
    CInventoryObject& holder = Make(0x100, LinkData({0}));
    CInventoryObject& object = Make(0x200, LinkData({1}));
    CInventoryObject& child = Make(0x300, "");
    ASSERT_TRUE(holder.AttachAt(0, &object));
    ASSERT_TRUE(object.AttachAt(1, &child));
    // The object hears "MSAO" code 2, which lets go of what it holds in its turn.
    EXPECT_TRUE(holder.DetachObject(&object, false));
    EXPECT_EQ(holder.GetAttachedByType(0, nullptr, false), nullptr);
    EXPECT_EQ(object.GetAttachedByType(1, nullptr, false), nullptr);
    EXPECT_FALSE(holder.DetachObject(&object, false)) << "no longer held";
}

// An unknown kind fails, while a null action succeeds, in both the one-object and the two-object
// form. The rest checks two more hero actions that make the sender the linked holder.
TEST_F(InventoryObjectStateTest, UnknownActionsFailAndAHandTakingAStillObjectLinksTheHero) {
    CInventoryObject& object = Make(0x100, "");
    CInventoryObject& other = Make(0x200, "");
    const CObjectAction unknown{.kind = 9};
    EXPECT_FALSE(object.ApplyAction(&unknown));
    EXPECT_FALSE(object.ApplyActionWith(&unknown, &other));
    EXPECT_TRUE(object.ApplyActionWith(nullptr, &other));
    // Taken into a hand (12) or stored (6) while no behaviour runs: the hero becomes the holder.
    for (int32_t action : {12, 6}) {
        // The link is cleared before each action; otherwise the second pass would succeed on the
        // link left by the first.
        object.SetLinkedObject(nullptr, false);
        CMsgAHPA taken(action);
        taken.Dispatch(&other, &object);
        EXPECT_EQ(object.LinkedObject(), &other) << action;
    }
}

// Each piece of running state is changed before the reset: the attachment, the taped flag, the
// state bit, the inactive flag, the link and the broken state. The flags must come back as the 8
// that was loaded and not as 0, so a reset that simply cleared the word would fail here.
TEST_F(InventoryObjectStateTest, AResetGivesBackTheLoadedFlagsAndForgetsTheRunningState) {
    CInventoryObject& object = Make(
        0x100, R"({"name": "Objectlags", "type": "UINT32", "array": true, "values": [8]},)" + LinkData({0}));
    CInventoryObject& other = Make(0x200, "");
    ASSERT_TRUE(object.AttachAt(0, &other));
    object.SetTaped(true);
    object.SetStateBit0(true);
    object.inactive = 1;
    object.SetLinkedObject(&other, false);
    object.Break(false, false, false, nullptr, nullptr);
    object.Reset();
    EXPECT_EQ(object.objectFlags, 8u);
    EXPECT_EQ(object.stateBits, 0u);
    EXPECT_EQ(object.inactive, 0);
    EXPECT_EQ(object.LinkedObject(), nullptr);
    EXPECT_FALSE(object.IsBroken());
    EXPECT_EQ(object.GetAttachedByType(0, nullptr, false), nullptr);
}

}  // namespace

namespace {

// Covers a container from its record to its save. The content of type 1 starts with 4 units, the
// contents chunk has to begin exactly where the object chunk ends, and restoring brings the units
// back. An object without the container key keeps a null contents pointer and writes no such
// chunk.
TEST_F(InventoryObjectStateTest, TheGenericContainerIsReadAndItsChunkFollowsTheObjectChunk) {
    CInventoryObject& clip =
        Make(0x51, R"({"name": "CompGenericContainer", "type": "ObjectContents", "children": [
        {"name": "Contents", "type": "ContentSlot", "array": true, "values": [{"children": [
            {"name": "Content", "type": "Content", "children": [
                {"name": "if", "type": "ContentTypeIf", "children": [{"name": "Type", "type": "SINT32", "value": 1}]},
                {"name": "then", "type": "ContentThen", "children": [
                    {"name": "StartingSubType", "type": "SINT32", "value": 0},
                    {"name": "StartingNumUnits", "type": "SINT32", "value": 4}]}]}]}]},
        {"name": "SlotCapacity", "type": "SINT32", "value": 12}]})");
    ASSERT_NE(clip.contents, nullptr);
    // Resolve is given the owning object and comes before the first look at the content. The other
    // tests with contents do the same straight after Make.
    clip.contents->Resolve(&clip);
    ASSERT_NE(clip.OwnContents()->GetContentAt(0), nullptr);
    EXPECT_EQ(clip.contents->GetContentAt(0)->GetUnitCount(), 4);
    CChunkWriter stream;
    ASSERT_TRUE(stream.Create(16384));
    clip.SaveContext(stream);
    const uint32_t* object = stream.FindChunk(nullptr, kObjectSaveTag, stream.CurrentChunk());
    ASSERT_NE(object, nullptr);
    // Steps over the header and the payload of the object chunk, using the length in its header.
    // Whatever is written next must start there with no gap, so inserting another chunk between
    // the two would break this check.
    const uint32_t* next = object + kChunkHeaderWords + ChunkLengthOf(object);
    EXPECT_EQ(next[0], 0x0147434Eu) << "the contents chunk right after the object chunk";

    // Restored into an emptied clip, the four units come back.
    clip.contents->GetContentAt(0)->RemoveUnits(3);
    // The clip is down to 1 unit here, 4 less the 3 removed, so the 4 found afterwards come from
    // the stream. The separate counter is checked too, because it has to agree with the content's
    // own count.
    clip.RestoreContext(stream);
    EXPECT_EQ(clip.contents->GetContentAt(0)->GetUnitCount(), 4);
    EXPECT_EQ(clip.contents->counter->current, 4);

    // Without the key an object has no contents and writes no contents chunk.
    CInventoryObject& plain = Make(0x52, "");
    EXPECT_EQ(plain.contents, nullptr);
    CChunkWriter other;
    ASSERT_TRUE(other.Create(4096));
    plain.SaveContext(other);
    EXPECT_EQ(other.FindChunk(nullptr, kContentsSaveTag, other.CurrentChunk()), nullptr);
}

}  // namespace

namespace {

// A "CompGenericContainer" of the slots (content type, starting sub-type, starting units).
std::string Container(const std::vector<std::array<int, 3>>& slots) {
    // The array entries are type, starting sub-type and starting units, in that order. The slots
    // keep their order, so the first entry becomes content 0. The shared capacity of 100 is what
    // later limits how many bullets fit into a gun.
    std::string items;
    for (const auto& [type, sub, units] : slots) {
        if (!items.empty()) items += ",";
        items += R"({"children": [{"name": "Content", "type": "Content", "children": [
            {"name": "if", "type": "ContentTypeIf", "children": [{"name": "Type", "type": "SINT32", "value": )" +
                 std::to_string(type) + R"(}]},
            {"name": "then", "type": "ContentThen", "children": [
                {"name": "StartingSubType", "type": "SINT32", "value": )" +
                 std::to_string(sub) + R"(},
                {"name": "StartingNumUnits", "type": "SINT32", "value": )" +
                 std::to_string(units) + "}]}]}]}";
    }
    return R"({"name": "CompGenericContainer", "type": "ObjectContents", "children": [
        {"name": "Contents", "type": "ContentSlot", "array": true, "values": [)" +
           items + R"(]}, {"name": "SlotCapacity", "type": "SINT32", "value": 100}]})";
}

// Runs each action kind on an object with the same four contents: 5 units of liquid, 3 of
// ammunition, 4 of cloth and 2 sticks. Comparing the four counts together also shows that an
// action leaves the contents it is not meant for alone.
TEST_F(InventoryObjectStateTest, CombinationActionsWorkOnTheContents) {
    struct Case {
        const char* what;
        CObjectAction action;
        bool result;
        std::vector<int> units;  // liquid, ammunition, cloth, sticks after the action
    };
    // For kind 3 the first number is the amount wanted and the second the least it accepts: 4
    // wanted of 5 leaves 1, while 9 wanted with a least of 6 is refused because only 5 are there.
    // A refused action leaves the units untouched. Cloth works alike with one amount: 3 of 4
    // leaves 1, and 5 of 4 is refused.
    const Case cases[] = {
        {"kind 1 sets the liquid's sub-type", {1, 0, 1, 0}, true, {5, 3, 4, 2}},
        {"kind 2 lights every bullet", {2, 1, 0, 0}, true, {5, 3, 4, 2}},
        {"kind 3 takes 4 of the liquid's 5 units", {3, 4, 2, 0}, true, {1, 3, 4, 2}},
        {"kind 3 refuses fewer than its least", {3, 9, 6, 0}, false, {5, 3, 4, 2}},
        {"kind 4 takes 3 cloth units", {4, 3, 0, 0}, true, {5, 3, 1, 2}},
        {"kind 4 refuses more than there is", {4, 5, 0, 0}, false, {5, 3, 4, 2}},
        {"kind 5 takes 2 bullets", {5, 1, 2, 0}, true, {5, 1, 4, 2}},
        {"kind 0 lights the top stick", {0, 0, 0, 0}, true, {5, 3, 4, 2}},
        {"kind 9 does nothing", {9, 0, 0, 0}, false, {5, 3, 4, 2}},
    };
    uint64_t id = 0x60;
    for (const Case& c : cases) {
        // A new object for each case, under a new id, because the actions use up units and the
        // next case counts from the full amounts.
        CInventoryObject& object = Make(++id, Container({{0, 0, 5}, {1, 0, 3}, {2, 0, 4}, {6, 0, 2}}));
        object.contents->Resolve(&object);
        EXPECT_EQ(object.ApplyAction(&c.action), c.result) << c.what;
        std::vector<int> units;
        for (uint32_t i = 0; i < 4; ++i)
            units.push_back(object.contents->GetContentAt(i)->GetUnitCount());
        EXPECT_EQ(units, c.units) << c.what;
        // Kinds 1, 2 and 0 do not change a count, so their effect has to be read elsewhere: in the
        // liquid's sub-type, in the bullets and in the sticks' light mask.
        if (c.action.kind == 1) {
            EXPECT_EQ(object.contents->GetContentAt(0)->subType, 1) << c.what;
        }
        if (c.action.kind == 2) {
            EXPECT_TRUE(static_cast<CAmmoContent*>(object.contents->GetContentAt(1))->AreAllFireBullets());
        }
        if (c.action.kind == 0) {
            auto* sticks = static_cast<CStickContent*>(object.contents->GetContentAt(3));
            // Bit n of the mask stands for unit n. With two sticks the top one is unit 1, so the
            // expected mask is 0x2.
            EXPECT_EQ(sticks->litMask, 0x2u) << c.what;
        }
    }

    // With another object: kind 3 moves a box's bullets into its ammunition, as many as fit.
    CInventoryObject& box = Make(0x70, Container({{8, 0, 1}}));
    CInventoryObject& gun = Make(0x71, Container({{1, 0, 70}}));
    box.contents->Resolve(&box);
    gun.contents->Resolve(&gun);
    // The same kind number means something else when a second object takes part: on its own kind 3
    // takes liquid, here it loads. The gun goes from 70 to its capacity of 100, the box keeps 40 -
    // 30 = 10 bullets, and as it is not empty it still counts as 1 unit.
    const CObjectAction load{3, 0, 0, 0};
    EXPECT_TRUE(box.ApplyActionWith(&load, &gun));
    EXPECT_EQ(gun.contents->GetContentAt(0)->GetUnitCount(), 100) << "30 of the box's 40 fit";
    EXPECT_EQ(static_cast<CAmmoBoxContent*>(box.contents->GetContentAt(0))->bulletsHeld, 10);
    EXPECT_EQ(box.contents->GetContentAt(0)->GetUnitCount(), 1);
}

// What a broken bottle of fuel asks of the world: whether it sets its hitter on fire.
class FireRecordingLiquidWorld final : public ILiquidWorld {
  public:
    // The calls that do not matter to the test are given bodies that do nothing. The two that do,
    // the break splash and setting the hitter on fire, only count, so that a test can compare the
    // numbers without a real world behind them.
    float DecalThreshold(int32_t) override { return -1.0f; }
    void GenerateFlowDecal(int32_t, const Mat44&, int32_t&, float, bool) override {}
    void CastBreakDecal(int32_t, const Vec4&, const Vec4&, bool, bool burning) override {
        burningSplashes += burning ? 1 : 0;
    }
    bool AddWaterImpulse(const Vec4&, float, float, float) override { return false; }
    bool IsCharacter(void*) override { return false; }
    void SetOnFire(void*, const Vec4&, const Vec4&) override { ++fires; }
    int fires = 0, burningSplashes = 0;
};

// A bottle of fuel with a burning wick at its link type 1 breaks burning: the hitter is set on fire and the
// splash burns. An unlit wick, a lit object that is no wick, or a wick at another link point does not.
TEST_F(InventoryObjectStateTest, ABottleOfFuelBreaksBurningOnlyWithALitWickAtItsWickPoint) {
    // The first row is the only one that burns, and each of the others with a wick attached or
    // missing changes what it takes to burn: the light, the object type, the link point, or having
    // anything attached. Fires and burning splashes are both expected to equal the same number.
    struct Case {
        const char* what;
        int16_t attachedType;  // -1: nothing attached
        int32_t link;
        bool lit;
        int fires;
    } cases[] = {
        {"a lit wick", 35, 1, true, 1},
        {"an unlit wick", 35, 1, false, 0},
        {"a lit object that is no wick", 27, 1, true, 0},
        {"a lit wick at another link point", 35, 4, true, 0},
        {"nothing attached", -1, 1, false, 0},
    };
    uint64_t id = 0x90;
    for (const Case& c : cases) {
        FireRecordingLiquidWorld world;
        // This local hides the fixture's member of the same name and is installed as the global
        // liquid world for one pass of the loop. It is removed at the end of the pass, because the
        // next pass builds a new one and the pointer would outlive this one.
        SetLiquidWorld(&world);
        CInventoryObject& bottle = Make(++id, Container({{0, 1, 5}}) + "," + LinkData({1, 4}));
        bottle.contents->Resolve(&bottle);
        CInventoryObject& wick = Make(++id, "");
        // The type is written even when it is -1 and the object is not going to be attached. It
        // then has no effect, since the bottle can only ask about objects at its link points.
        wick.objectType = c.attachedType;
        wick.SetStateBit0(c.lit);
        if (c.attachedType >= 0) {
            ASSERT_TRUE(bottle.AttachAt(c.link, &wick)) << c.what;
        }
        // The question is asked before the bottle is broken, so that a wrong answer here can be
        // told from a break that does not act on the answer.
        EXPECT_EQ(bottle.HasLitWick(), c.fires == 1) << c.what;
        CInventoryObject& hitter = Make(++id, "");
        // The hitter is the last argument and a separate object, made only to be set on fire. The
        // fake counts without looking at whom it is given.
        bottle.Break(false, true, true, nullptr, &hitter);
        EXPECT_EQ(world.fires, c.fires) << c.what;
        EXPECT_EQ(world.burningSplashes, c.fires) << c.what;
        SetLiquidWorld(nullptr);
    }
}

// Taking a stick out of a pack moves one unit, along with its light, into a separate object. The
// pack starts with 3 sticks and unit 1 lit; the new object must remember the pack as its source,
// be taped in place of the lit unit, and leave 2 unlit sticks behind.
TEST_F(InventoryObjectStateTest, AnObjectMadeFromAStickTakesItsUnitAndItsLight) {
    CInventoryObject& pack = Make(0x80, Container({{6, 0, 3}}));
    pack.contents->Resolve(&pack);
    auto* sticks = static_cast<CStickContent*>(pack.contents->GetContentAt(0));
    sticks->SetUnitLit(1, true);
    CInventoryObject& stick =
        Make(0x81, R"({"name": "Objectlags", "type": "UINT32", "array": true, "values": [8]})");
    // The unit and its content travel as a pointer to this local, which therefore has to outlive
    // the handling of the event. An index of 1 names the lit stick; the second message uses -1 for
    // whichever unit is on top.
    CObjectMadeFromUnit unit{sticks, 1};
    CMsgObjectEvent event(kObjectEventMadeFromUnit, &unit);
    stick.HandleObjectEvent(&pack, event);
    // Both sides are cast to the common base so that the addresses compared are of the same part
    // of the object.
    EXPECT_EQ(static_cast<CEntity*>(stick.sourceObject.value), static_cast<CEntity*>(&pack));
    EXPECT_TRUE(stick.objectFlags & kObjectFlagTaped) << "the lit stick's light";
    EXPECT_EQ(sticks->GetUnitCount(), 2);
    EXPECT_EQ(sticks->litMask, 0u) << "the lit unit left";
    // Made from the top unit (-1): the content gives it up.
    CObjectMadeFromUnit top{sticks, -1};
    CMsgObjectEvent again(kObjectEventMadeFromUnit, &top);
    stick.HandleObjectEvent(&pack, again);
    EXPECT_EQ(sticks->GetUnitCount(), 1);
}

}  // namespace

namespace {

// A broken object offers no hot point any more; its component leaves the manager's list.
TEST_F(InventoryObjectStateTest, ABrokenObjectSwitchesItsHotPointsOff) {
    // The hot point is built by hand with one occupant attribute and then initialised, which makes
    // the point valid and registers its component. Both are asserted first, since a point that
    // never was valid would make the checks after the break pass for nothing.
    InstallHotPoints();
    CInventoryObject& object = Make(0x100, "");
    auto* component = new CCompHotPoint();
    component->points.resize(1);
    CHotPointAttributeHolder holder;
    holder.kind = 2;
    holder.attribute = new CHotPointOccupantAttribute();
    component->points[0].attributes.push_back(std::move(holder));
    object.hotPoints = component;
    component->Init(nullptr, nullptr);
    ASSERT_TRUE(component->points[0].valid);
    ASSERT_TRUE(g_CompEntHotPointManager.IsRegistered(component));
    object.Break(false, false, false, nullptr, nullptr);
    EXPECT_FALSE(component->points[0].valid);
    EXPECT_FALSE(g_CompEntHotPointManager.IsRegistered(component));
    // The manager is global and outlives this test, so its list is emptied before the next test
    // uses it.
    g_CompEntHotPointManager.ClearList();
}

}  // namespace

namespace {

// A bottle of water whose spout pours two units a second, with the spout's flag word (bit 0 flowing at
// start, bit 1 driven by its tilt).
std::string Bottle(int units, int flags) {
    // The sub-type needs one slot per unit, so a capacity of 10 holds at most 10 units, the amount
    // most pouring tests start with. The flow speed of 2 units a second is the basis of the counts
    // they expect.
    return R"({"name": "CompGenericContainer", "type": "ObjectContents", "children": [
        {"name": "Contents", "type": "ContentSlot", "array": true, "values": [{"children": [
            {"name": "Content", "type": "Content", "children": [
                {"name": "if", "type": "ContentTypeIf", "children": [{"name": "Type", "type": "SINT32", "value": 0}]},
                {"name": "then", "type": "LiquidContent", "children": [
                    {"name": "UnitSlotVolumes", "type": "UnitSlotVolume", "array": true, "values": [{"children": [
                        {"name": "SubType", "type": "SINT32", "value": 0},
                        {"name": "NumSlotsNeeded", "type": "SINT32", "value": 1}]}]},
                    {"name": "StartingSubType", "type": "SINT32", "value": 0},
                    {"name": "StartingNumUnits", "type": "SINT32", "value": )" +
           std::to_string(units) + R"(},
                    {"name": "FlowPoints", "type": "FlowPoint", "array": true, "values": [{"children": [
                        {"name": "Type", "type": "SINT32", "value": 0},
                        {"name": "FlowSpeed", "type": "FLOAT", "value": 2.0},
                        {"name": "Flags", "type": "SINT32", "array": true, "values": [)" +
           std::to_string(flags) + R"(]}]}]}]}]}]}]},
        {"name": "SlotCapacity", "type": "SINT32", "value": 10}]})";
}

CLiquidContent* LiquidIn(CInventoryObject& object) {
    // Null both for an object without contents and for one whose contents hold no liquid; the cast
    // keeps a null result null. Tests that know the bottle has a liquid use the result directly.
    return object.contents ? dynamic_cast<CLiquidContent*>(object.contents->FindByType(ECONTENT_TYPE_Liquid))
                           : nullptr;
}

void Pour(CInventoryObject& object, float seconds) {
    // Advances in steps of a quarter of a second, and a last part shorter than a step counts as a
    // whole one. Pour(bottle, 1.0f) makes 4 updates, at 0, 0.25, 0.5 and 0.75. The small margin in
    // the limit keeps a rounding error from adding a fifth.
    for (float t = 0.0f; t < seconds - 1e-4f; t += 0.25f)
        object.contents->Update(0.25f, false);
}

int32_t Flow(CInventoryObject& object, uint8_t on) {
    // Returns the handler's own answer, 1 for a message it took and 0 for an object without a
    // liquid, so tests can check both the answer and the flow.
    CMsgAFLO message(on);
    return object.OnMsgAFLO(nullptr, message);
}

// A modifier set that answers two names and remembers its restarts.
class NamedModifiers final : public CMaterialModifierSet {
  public:
    void Activate(CResourceBank*) override {}
    void Update() override {}
    void SetFactor(int32_t, float) override {}
    void SetFactorAll(float) override {}
    void Deactivate() override {}
    int32_t Count() const override { return 2; }
    // Answers index 0 or 1 for the two known ids and -1 for anything else, the value by which a
    // caller learns that a name has no modifier. The unused calls do nothing; restarts are kept in
    // order with their intensity.
    int32_t FindByName(uint64_t nameId) const override {
        return nameId == 0xA1 ? 0 : nameId == 0xB2 ? 1 : -1;
    }
    void Restart(int32_t index, float intensity) override { restarts.emplace_back(index, intensity); }
    std::vector<std::pair<int32_t, float>> restarts;
};

// Event 8 restarts, at full intensity, the modifier named by the display material of the liquid's current
// sub-type; nothing without a liquid (a shared message), without a material for that sub-type, without
// that modifier or without modifiers.
TEST_F(InventoryObjectStateTest, EventEightRestartsTheModifierTheLiquidsDisplayMaterialNames) {
    CInventoryObject& bottle = Make(0x68, Bottle(3, 0));
    ASSERT_NE(bottle.contents, nullptr);
    bottle.contents->Resolve(&bottle);
    CLiquidContent& liquid = *LiquidIn(bottle);
    // Sub-type 0 is mapped to an id the modifier set knows, at index 1, and sub-type 1 to an id it
    // does not know. Using index 1 shows that the name is really looked up and not just answered
    // with the first modifier.
    CLiquidContent::MaterialByType looks[2] = {{0, 0xB2}, {1, 0x77}};
    // The liquid borrows this local array, and the bottle borrows the local modifier set. Both are
    // taken back before the test returns, as the fixture destroys the bottle only afterwards.
    liquid.MaterialDisplay.items = looks;
    liquid.MaterialDisplay.count = liquid.MaterialDisplay.capacity = 2;
    NamedModifiers modifiers;
    bottle.materialModifiers = &modifiers;
    struct Case {
        const char* what;
        int16_t subType;
        bool withLiquid;
        std::vector<std::pair<int32_t, float>> restarts;
    };
    const Case cases[] = {
        {"sub-type 0 names modifier 1", 0, true, {{1, 1.0f}}},
        {"sub-type 1's material names no modifier", 1, true, {}},
        {"sub-type 2 has no display material", 2, true, {}},
        {"no liquid", 0, false, {}},
    };
    for (const Case& c : cases) {
        modifiers.restarts.clear();
        liquid.subType = c.subType;
        CMsgObjectEvent event(kObjectEventLiquidLook, c.withLiquid ? &liquid : nullptr);
        // The event is answered with 1 in each case, even when nothing is restarted; the recorded
        // restarts are what tells the cases apart.
        EXPECT_EQ(bottle.HandleObjectEvent(nullptr, event), 1) << c.what;
        EXPECT_EQ(modifiers.restarts, c.restarts) << c.what;
    }
    bottle.materialModifiers = nullptr;
    liquid.subType = 0;
    CMsgObjectEvent event(kObjectEventLiquidLook, &liquid);
    EXPECT_EQ(bottle.HandleObjectEvent(nullptr, event), 1) << "no modifiers";
    liquid.MaterialDisplay = {};
}

// Follows one bottle through a start, a repeated start and a stop, counting units from 10. The
// spout is set to be driven by its tilt, so the pouring seen while the bottle stands upright can
// only come from the message.
TEST_F(InventoryObjectStateTest, TheFlowMessagePoursTheSpoutWhateverItsTiltUntilItsStop) {
    // Upright (its world matrix is the identity) the bottle pours by its tilt never.
    CInventoryObject& bottle = Make(0x61, Bottle(10, 2));
    ASSERT_NE(bottle.contents, nullptr);
    bottle.contents->Resolve(&bottle);
    ASSERT_NE(LiquidIn(bottle), nullptr);
    CLiquidContent& liquid = *LiquidIn(bottle);
    CFlowPoint& spout = *liquid.FindFlowPoint(kFlowSpout);
    Pour(bottle, 1.0f);
    EXPECT_EQ(liquid.GetUnitCount(), 10) << "upright, it pours by its tilt";

    // From here 2 seconds at 2 units a second take 4 units, from 10 down to 6.
    EXPECT_EQ(Flow(bottle, 1), 1);
    Pour(bottle, 2.0f);
    EXPECT_EQ(liquid.GetUnitCount(), 6) << "two units a second on the message";
    // A second start keeps the poured fraction; the stop counts a started unit as poured.
    Pour(bottle, 0.25f);
    EXPECT_EQ(Flow(bottle, 1), 1);
    // A quarter of a second at 2 units a second gives 0.5 of a unit, so the count is still 6 while
    // the accumulator is above zero. Had the second start begun from nothing, the accumulator
    // would be 0 here and the stop would take no unit.
    EXPECT_GT(spout.accumulator, 0.0f);
    EXPECT_EQ(Flow(bottle, 0), 1);
    EXPECT_EQ(liquid.GetUnitCount(), 5);
    EXPECT_EQ(spout.tilt, 1) << "a stop gives the spout back to its tilt";
    Pour(bottle, 2.0f);
    EXPECT_EQ(liquid.GetUnitCount(), 5) << "it pours on after the stop";
    EXPECT_TRUE(Logged("liquid flow on, 10 units"));

    // An empty bottle does not start; an object without a liquid does not answer.
    CInventoryObject& empty = Make(0x62, Bottle(0, 2));
    empty.contents->Resolve(&empty);
    EXPECT_EQ(Flow(empty, 1), 1);
    // With no units left the message is still answered, but the spout neither starts nor loses its
    // tilt setting, so a bottle that is filled later would still react to being tipped.
    EXPECT_EQ(LiquidIn(empty)->FindFlowPoint(kFlowSpout)->flowing, 0);
    EXPECT_EQ(LiquidIn(empty)->FindFlowPoint(kFlowSpout)->tilt, 1) << "an empty bottle lost its tilt";
    CInventoryObject& plain = Make(0x63, "");
    EXPECT_EQ(Flow(plain, 1), 0);
    // A stop with nothing flowing is answered all the same; a spout flowing at start, of no tilt, gets
    // no tilt from a stop.
    CInventoryObject& still = Make(0x64, Bottle(10, 1));
    still.contents->Resolve(&still);
    CFlowPoint& first = *LiquidIn(still)->FindFlowPoint(kFlowSpout);
    // The flag word makes this spout flow from the start, so it is stopped by hand to get a spout
    // that is still and has no tilt. The stop, start and stop that follow must not give it a tilt
    // it never had.
    first.flowing = 0;
    EXPECT_EQ(Flow(still, 0), 1);
    EXPECT_EQ(Flow(still, 1), 1);
    EXPECT_EQ(Flow(still, 0), 1);
    EXPECT_EQ(first.tilt, 0);
}

// While the hero keeps the bottle its tilt is switched off, and a stop must not switch it on
// again. Letting go brings back the setting the spout was loaded with, so only the first case
// returns to 1.
TEST_F(InventoryObjectStateTest, KeptByTheHeroTheSpoutPoursOnlyOnTheFlowMessage) {
    struct Case {
        const char* what;
        int flags;
        int tiltKept, tiltAfterStopKept, tiltLetGo;
    } cases[] = {{"a tilt-driven spout", 2, 0, 0, 1},
                 {"a spout of no tilt", 0, 0, 0, 0},
                 {"a spout flowing at start, of no tilt", 1, 0, 0, 0}};
    uint64_t id = 0x70;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CInventoryObject& bottle = Make(++id, Bottle(10, c.flags));
        bottle.contents->Resolve(&bottle);
        CFlowPoint& spout = *LiquidIn(bottle)->FindFlowPoint(kFlowSpout);
        // The third case starts with the spout flowing. Clearing it gives the three cases the same
        // start, and 1 second on the message then takes 2 of the 10 units in each.
        spout.flowing = 0;
        bottle.SetKeptByHero(true);
        EXPECT_TRUE(bottle.KeptByHero());
        EXPECT_EQ(spout.tilt, c.tiltKept);
        Flow(bottle, 1);
        Pour(bottle, 1.0f);
        Flow(bottle, 0);
        EXPECT_EQ(LiquidIn(bottle)->GetUnitCount(), 8);
        EXPECT_EQ(spout.tilt, c.tiltAfterStopKept) << "the stop gave a kept bottle its tilt back";
        bottle.SetKeptByHero(false);
        EXPECT_EQ(spout.tilt, c.tiltLetGo);
        // Cleared with the runtime, so that a second start begins clean.
        bottle.SetKeptByHero(true);
        bottle.ClearRuntime();
        EXPECT_FALSE(bottle.KeptByHero());
    }
}

// Covers the moment of picking up a bottle that is already pouring by its tilt, where switching
// the tilt off alone would leave the flow running.
TEST_F(InventoryObjectStateTest, ABottleTakenUpWhileItsTiltPoursStopsPouring) {
    CInventoryObject& bottle = Make(0x80, Bottle(10, 2));
    bottle.contents->Resolve(&bottle);
    CLiquidContent& liquid = *LiquidIn(bottle);
    CFlowPoint& spout = *liquid.FindFlowPoint(kFlowSpout);
    // Lying mouth down it pours by its tilt: the flow as the tilt test leaves it, a unit under way.
    spout.flowing = 1;
    spout.accumulator = 0.5f;
    bottle.SetKeptByHero(true);
    EXPECT_EQ(spout.flowing, 0);
    EXPECT_EQ(liquid.GetUnitCount(), 9) << "the started unit counts as poured";
    Pour(bottle, 2.0f);
    EXPECT_EQ(liquid.GetUnitCount(), 9) << "it pours on in his hand";
}

// A linked object must update after the one that carries it, and its place in the update lists is
// decided by a sort key. On its first frame the linked behaviour copies the carrier's key to the
// object and to what the object holds, and the end of the behaviour puts their own keys back.
TEST_F(InventoryObjectStateTest, LinkedTheChainUpdatesRightAfterItsCarrierAndTakesBackItsOwnKeysWhenItEnds) {
    CInventoryObject& object = Make(0x100, LinkData({0}));
    CInventoryObject& held = Make(0x200, LinkData({3}));
    object.SetListSortKey(0.3f);
    held.SetListSortKey(0.4f);
    // A state reset remembers the keys the objects had.
    object.Reset();
    held.Reset();
    ASSERT_TRUE(object.AttachAt(0, &held));
    CActorEntity carrier;
    carrier.SetListSortKey(0.8f);
    std::vector<uint8_t> empty = ItemTree("");
    CObjectLinkedBehavior linked;
    linked.Load(nullptr, Root(empty));
    linked.owner = &object;
    linked.classDesc = &CObjectLinkedBehavior::s_ClassDesc;
    object.SetCarrier(&carrier);
    ASSERT_TRUE(object.SetBehavior(&linked, -1));
    // SetBehavior only marks the copying as pending. The keys change in the first Manage, which
    // also clears the mark, so a later Manage leaves them alone.
    EXPECT_EQ(linked.syncPending, 1);
    EXPECT_FLOAT_EQ(object.ListSortKey(), 0.3f) << "nothing moves before its first frame";
    linked.Manage();
    EXPECT_FLOAT_EQ(object.ListSortKey(), 0.8f);
    EXPECT_FLOAT_EQ(held.ListSortKey(), 0.8f) << "what it holds follows";
    // Only the first frame syncs: a later change of the carrier's key is not followed.
    carrier.SetListSortKey(0.9f);
    linked.Manage();
    EXPECT_FLOAT_EQ(object.ListSortKey(), 0.8f);
    object.SetBehavior(nullptr, -1);
    EXPECT_FLOAT_EQ(object.ListSortKey(), 0.3f);
    EXPECT_FLOAT_EQ(held.ListSortKey(), 0.4f);

    // Not carried: its first frame keeps the keys it has.
    object.SetCarrier(nullptr);
    ASSERT_TRUE(object.SetBehavior(&linked, -1));
    linked.Manage();
    EXPECT_FLOAT_EQ(object.ListSortKey(), 0.3f);
    EXPECT_EQ(linked.syncPending, 0);
    object.SetBehavior(nullptr, -1);
    linked.ClearRuntime();
}

// The inventory models' scene: one model per acquired resource, with the last show or hide each was told,
// its display view and whether it was released.
struct ShownInstance final : IDisplayInstance {
    // The fake has no geometry and no detail levels, so code that walks the levels of an instance
    // finds none. Only the model and the scene below record anything.
    bool IsGeometryReady() const override { return false; }
    int32_t DetailLevelCount() const override { return 0; }
    float DetailSwitchDistanceSq(int32_t) const override { return 0; }
    void SetDetailSwitchDistanceSq(int32_t, float) override {}
    void AddAttachment(uint32_t) override {}
    void RemoveAttachment(uint32_t) override {}
};
struct ShownModel final : IDisplayModel {
    int32_t InstanceCount() const override { return 1; }
    IDisplayInstance* Instance(int32_t) override { return &instance; }
    ShownInstance instance;
    oxGfxDisplayInstance view;
    void* resource = nullptr;
    uint32_t last = 0;  // kSceneOpShow or kSceneOpHide
    bool released = false;
};
// Installs itself as the global display scene for as long as it lives, so a test declares it
// before the behaviours that make models in Init, which are then destroyed before it.
class ModelScene final : public IDisplayScene {
  public:
    ModelScene() { SetDisplayScene(this); }
    ~ModelScene() override { SetDisplayScene(nullptr); }
    IDisplayModel* AcquireModelInstance(void* resource) override {
        models.push_back(std::make_unique<ShownModel>());
        models.back()->resource = resource;
        return models.back().get();
    }
    void PostSceneAdd(IDisplayModel*, void*) override {}
    void PostSceneMessage(uint32_t op, IDisplayModel* model, IDisplayInstance*) override {
        // The cast holds because the models reaching the scene are the ones it handed out itself.
        // Only the last message is kept: tests ask whether a model is shown now, not how often it
        // was told.
        static_cast<ShownModel*>(model)->last = op;
    }
    void PostShadowMessage(uint32_t, IDisplayModel*) override {}
    void ReleaseModelInstance(IDisplayModel* model) override {
        // Releasing only sets a mark and does not destroy the model, so a test can still read it
        // after Term and check that the release was asked for.
        static_cast<ShownModel*>(model)->released = true;
    }
    void PostInstanceMessage(uint32_t op, oxGfxInstance* instance) override { instanceOps[instance] = op; }
    oxGfxDisplayInstance* DisplayOf(IDisplayModel* model) override {
        return &static_cast<ShownModel*>(model)->view;
    }
    // Kept through pointers, in the order of acquiring. Tests hold references to single models
    // while others are added, and they tell the models apart by their index here.
    std::vector<std::unique_ptr<ShownModel>> models;
    std::map<oxGfxInstance*, uint32_t> instanceOps;  // the last show or hide of each render instance
};

// A stored-state behaviour's display of the model 0x11 by default and, for one to three units of ammunition,
// of the model 0x12.
std::string InventoryModels() {
    // The id is written in decimal, since the record text has no hexadecimal form: 0x11 becomes
    // 17, which is the number other trees in these tests spell out. The log shows the same id as
    // sixteen hexadecimal digits.
    auto ref = [](uint64_t id) {
        return R"([{"children": [{"name": "rsc", "type": "UINT64", "value": )" + std::to_string(id) +
               R"(}, {"name": "rscType", "type": "UINT32", "value": 0}, {"name": "rscSubType", "type": "UINT32", "value": 1667}]}])";
    };
    return R"({"name": "AlternativeModel", "type": "InventoryDisplayData", "children": [
                {"name": "InventoryModel", "type": "Ref", "array": true, "values": )" +
           ref(0x11) + R"(}]},
              {"name": "ContentAlternativeModels", "type": "ContentAlternativeModel", "array": true, "values": [
                {"children": [{"name": "ContentType", "type": "ObjectTypeAdvanced", "children": [
                               {"name": "AdvancedType", "type": "ObjectTypeVariant", "children": [
                                 {"name": "if", "type": "ObjectTypeIf", "children": [{"name": "Type", "type": "SINT32", "value": 1}]},
                                 {"name": "then", "type": "ObjectSubType", "children": [{"name": "SubTypeIs", "type": "SINT32", "value": 2}]}]}]},
                              {"name": "ContentModelDescs", "type": "ContentModelDesc", "array": true, "values": [
                                {"children": [{"name": "InventoryModel", "type": "Ref", "array": true, "values": )" +
           ref(0x12) + R"(},
                                              {"name": "MinUnits", "type": "SINT32", "value": 1},
                                              {"name": "MaxUnits", "type": "SINT32", "value": 4}]}]}]}]})";
}

// The object may join its five update lists, kept by the manager.
void MayJoinEveryList(CInventoryObject& object, CManager& manager) {
    // An object joins a list only if several conditions hold together: it has a manager, it is
    // enabled, and each of its permissions covers the list. The mask 0x1F has bits 0 to 4 set, one
    // for each of the five lists of the loop below it.
    object.SetManager(&manager);
    object.stateFlags |= kEntityEnabled;
    object.SetPermissionsA(0x1F);
    for (uint32_t k = 0; k < 5; ++k) {
        object.AllowListB(k);
        object.AllowListC(k);
    }
}
void LeaveEveryList(CInventoryObject& object) {
    // The object leaves the lists while it still has its manager and only then forgets it. The
    // manager is a local of the test and the object lives longer, so neither may keep a pointer to
    // the other.
    for (uint32_t k = 0; k < 5; ++k)
        object.LeaveList(k);
    object.SetManager(nullptr);
}

// Walks the stored state through its whole life: models made hidden at Init, following the object
// while pocketed, shown once presented, changed with the contents, hidden by state 1, and released
// at Term. Being in the inventory's display and being drawn are separate things, and most steps
// check them separately.
TEST_F(InventoryObjectStateTest, TheInventoryModelIsShownAtTheObjectOnlyWhileTheInventoryDisplaysIt) {
    ASSERT_TRUE(TimerInit());
    RegisterInventoryObjectClasses();
    ModelScene scene;
    recordtest::TestBank bank("OINV");
    // Only the addresses of these two integers are used. They stand in for the loaded resources,
    // so the test can tell which model was made from which resource id.
    int defaultModel = 0, ammoModel = 0;
    bank.SetKind(1667, {0x11, 0x12}, {&defaultModel, &ammoModel});
    CInventoryObject& object = Make(0x100, "");
    CManager manager{25, "inventory display test"};
    MayJoinEveryList(object, manager);
    object.worldMatrix.r[3] = {1, 2, 3, 1};
    std::vector<uint8_t> tree = ItemTree(InventoryModels());
    CObjectInventoryBehavior stored;
    stored.Load(&bank.bank, Root(tree));
    stored.ownerId = object.id;  // Init finds its owner by id
    stored.classDesc = &CObjectInventoryBehavior::s_ClassDesc;
    // Registered under the code that the object reports for its stored state, so that a search
    // through the behaviour world finds this one.
    behaviors.behaviors[MakeClassCode("OINV")] = &stored;

    // Both models are made at Init, hidden.
    stored.Init();
    ASSERT_EQ(scene.models.size(), 2u);
    // The default model is made first and the one for ammunition second. The two asserts on the
    // resource addresses below guard this order, on which the rest of the test depends.
    ShownModel& plain = *scene.models[0];
    ShownModel& ammo = *scene.models[1];
    EXPECT_EQ(plain.resource, &defaultModel);
    EXPECT_EQ(ammo.resource, &ammoModel);
    EXPECT_EQ(plain.last, uint32_t(kSceneOpHide));
    EXPECT_EQ(ammo.last, uint32_t(kSceneOpHide));
    EXPECT_TRUE(Logged("2 inventory display instances made"));

    // In a pocket (state 0) and displayed, the model stays hidden (a pocketed object's matrix is where it was
    // picked up) and follows the object until the open inventory presents it.
    ASSERT_TRUE(object.SetBehavior(&stored, 0));
    EXPECT_TRUE(object.InInventoryDisplay());
    EXPECT_TRUE(object.IsInList(4)) << "in the display list";
    stored.UpdateDisplay(0.1f);
    EXPECT_EQ(plain.last, uint32_t(kSceneOpHide)) << "not presented";
    EXPECT_EQ(ammo.last, uint32_t(kSceneOpHide));
    // The view is moved even though the model is hidden, so it is already in the right place when
    // it is shown.
    EXPECT_FLOAT_EQ(plain.view.world.r[3].z, 3.0f);
    object.worldMatrix.r[3] = {4, 5, 6, 1};
    stored.UpdateDisplay(0.1f);
    EXPECT_FLOAT_EQ(plain.view.world.r[3].x, 4.0f) << "it follows the object";
    // Presented: the selected (default) model shown, the other hidden, and left where it was placed.
    stored.Present(true);
    EXPECT_EQ(plain.last, uint32_t(kSceneOpShow));
    EXPECT_EQ(ammo.last, uint32_t(kSceneOpHide));
    object.worldMatrix.r[3] = {7, 8, 9, 1};
    stored.UpdateDisplay(0.1f);
    EXPECT_EQ(plain.last, uint32_t(kSceneOpShow));
    EXPECT_FLOAT_EQ(plain.view.world.r[3].x, 4.0f) << "a presented model stays where the inventory put it";
    EXPECT_TRUE(Logged("shows inventory model 0000000000000011"));
    // Two bullets in it choose the ammunition display: its model stands in the plain one's place (logged by
    // its id); emptied, the plain one is back.
    CObjectContents contents;
    CObjectContent bullets(2);
    bullets.type = 1;
    bullets.amount = 2;
    CContentSlot slot;
    slot.content = &bullets;
    slot.type = 1;
    // The contents, their slot and the bullets are locals linked by plain pointers. They are taken
    // off the object and out of the container further down, before either could try to clear
    // memory it does not own.
    contents.Contents = {1, 1, &slot};
    object.contents = &contents;
    stored.UpdateDisplay(0.1f);
    EXPECT_EQ(ammo.last, uint32_t(kSceneOpShow));
    EXPECT_EQ(plain.last, uint32_t(kSceneOpHide));
    EXPECT_TRUE(Logged("shows inventory model 0000000000000012"));
    // Changing the amount in place is enough: the next UpdateDisplay counts the units again and
    // chooses the model anew. With 2 units the ammunition model stood there, with 0 it is the
    // default again.
    bullets.amount = 0;
    stored.UpdateDisplay(0.1f);
    EXPECT_EQ(plain.last, uint32_t(kSceneOpShow)) << "no bullet is below the ammunition display's range";
    EXPECT_EQ(ammo.last, uint32_t(kSceneOpHide));
    object.contents = nullptr;
    contents.Contents = {};

    // State 1 takes it out of the lists: no longer drawn, though still in the inventory's display.
    stored.SetState(1);
    EXPECT_TRUE(object.InInventoryDisplay());
    EXPECT_FALSE(object.IsInList(4));
    EXPECT_EQ(plain.last, uint32_t(kSceneOpHide));
    // Going back to state 0 shows the model again without another Present, so the presentation
    // asked for earlier outlasts the time in state 1.
    stored.SetState(0);
    EXPECT_EQ(plain.last, uint32_t(kSceneOpShow));

    // Leaving the stored state leaves the inventory's display; Term releases both models.
    object.SetBehavior(nullptr, -1);
    EXPECT_FALSE(object.InInventoryDisplay());
    EXPECT_EQ(plain.last, uint32_t(kSceneOpHide));
    stored.Term();
    EXPECT_TRUE(plain.released);
    EXPECT_TRUE(ammo.released);
    EXPECT_FALSE(stored.display.HasInstance());
    EXPECT_EQ(GetFirstRefListObjectKind1667(stored.display.model), nullptr) << "the model is unbound";
    stored.ClearRuntime();
    LeaveEveryList(object);
}

// The inventory model's modifiers: made at Read, activated at Resolve, bound to the display instance when it
// is made, set by ApplyModifier only while it exists (the one applied on, the others off; none switches them
// all off, so that a later element's mark does not stay on), all switched off at a stop, updated with the
// frame, let go at Unresolve and given back at Clear.
TEST_F(InventoryObjectStateTest, TheInventoryModelsModifiersAreBoundToItsInstanceAndFollowTheMarks) {
    ModelScene scene;
    recordtest::TestBank bank("OINV");
    int model = 0;
    bank.SetKind(1667, {0x11}, {&model});
    auto name = [](const char* text) {
        return std::string(R"({"children": [{"name": "Name", "type": "STRING", "value": ")") + text + "\"}]}";
    };
    std::vector<uint8_t> tree = ItemTree(
        R"({"name": "AlternativeModel", "type": "InventoryDisplayData", "children": [
            {"name": "InventoryModel", "type": "Ref", "array": true, "values": [{"children": [
                {"name": "rsc", "type": "UINT64", "value": 17}, {"name": "rscType", "type": "UINT32", "value": 0},
                {"name": "rscSubType", "type": "UINT32", "value": 1667}]}]},
            {"name": "MaterialsModifier", "type": "MaterialModifier", "array": true, "values": [)" +
        name("DISABLE_OBJECT") + "," + name("HIGHLIGHT_LOW") + "," + name("HIGHLIGHT_HIGH") + "]}]}");
    // Used here on its own, without a behaviour around it, so the test itself has to keep the
    // order: Read, Resolve, CreateInstance, then Unresolve and Clear. The record names three
    // modifiers, which get the indices 0, 1 and 2 in the order they are written.
    CInventoryDisplayData display;
    display.Read(&bank.bank, Root(tree).GetChildByName("AlternativeModel"));
    ASSERT_EQ(display.modifiers, &world.modifiers);
    EXPECT_EQ(world.modifiers.count, 3);
    std::vector<std::string>& calls = world.modifiers.calls;
    // With no instance there is nothing to apply a modifier to. These three calls must leave no
    // trace, neither now nor as something made up for when the instance appears.
    display.ApplyModifier(1, 0.2f);
    display.UpdateModifiers();
    display.StopModifiers();
    EXPECT_TRUE(calls.empty()) << "no instance yet: nothing is set";
    display.Resolve(&bank.bank);
    ASSERT_TRUE(display.CreateInstance());
    ASSERT_EQ(scene.models.size(), 1u);
    EXPECT_EQ(world.modifiers.attachedTo, &scene.models[0]->view);
    // Attaching applies the modifiers in full: they are switched off again, the model starts unmarked.
    EXPECT_EQ(calls, (std::vector<std::string>{"activate", "attach", "all 0.000000", "update"}));
    calls.clear();

    display.ApplyModifier(display.FindModifier(display.highlightLowName), 0.2f);
    // ApplyModifier switches off 0 and 2, posts an update, and then sets 1 to full; the last
    // update in the list is the one from this call. The 0.2 passed above is not used as the
    // factor, which is 1.0.
    display.UpdateModifiers();
    // The others are posted before the applied one: the last copy posted for the material is the one drawn.
    EXPECT_EQ(calls, (std::vector<std::string>{"factor 0 0.000000", "factor 2 0.000000", "update",
                                               "factor 1 1.000000", "update"}));
    calls.clear();
    // Having no modifier to apply and an index beyond the three are treated alike: each switches
    // them all off in one call. Together with the stop that makes three identical entries.
    display.ApplyModifier(kNoModifier, 0.2f);
    display.ApplyModifier(7, 0.2f);
    display.StopModifiers();
    EXPECT_EQ(calls, (std::vector<std::string>{"all 0.000000", "all 0.000000", "all 0.000000"}));
    calls.clear();
    display.Unresolve();
    EXPECT_EQ(calls, std::vector<std::string>{"deactivate"});
    EXPECT_TRUE(scene.models[0]->released);
    display.UpdateModifiers();
    // The one entry is the deactivation from Unresolve. Updating after the instance is gone must
    // add nothing to it.
    EXPECT_EQ(calls.size(), 1u) << "no instance: no update";
    display.Clear();
    EXPECT_EQ(world.destroyedModifiers, &world.modifiers);
    EXPECT_EQ(display.modifiers, nullptr);
}

// A pocketed object runs no behaviour: while the open inventory presents its model, the inventory drives
// the stored state's blink (event 18) frame by frame, high for the blend time then low; the presentation's
// end switches the modifiers off, and an object not presented is left alone.
TEST_F(InventoryObjectStateTest, ThePresentedModelBlinksAsTheInventoryDrivesItAndStopsWhenHidden) {
    RegisterInventoryObjectClasses();
    ModelScene scene;
    recordtest::TestBank bank("OINV");
    int model = 0;
    bank.SetKind(1667, {0x11}, {&model});
    CInventoryObject& object = Make(0x100, "");
    std::vector<uint8_t> tree = ItemTree(
        R"({"name": "AlternativeModel", "type": "InventoryDisplayData", "children": [
            {"name": "InventoryModel", "type": "Ref", "array": true, "values": [{"children": [
                {"name": "rsc", "type": "UINT64", "value": 17}, {"name": "rscType", "type": "UINT32", "value": 0},
                {"name": "rscSubType", "type": "UINT32", "value": 1667}]}]},
            {"name": "MaterialsModifier", "type": "MaterialModifier", "array": true, "values": [
                {"children": [{"name": "Name", "type": "STRING", "value": "HIGHLIGHT_LOW"}]},
                {"children": [{"name": "Name", "type": "STRING", "value": "HIGHLIGHT_HIGH"}]}]}]},
            {"name": "HightlightBlendTime", "type": "FLOAT", "value": 0.5})");
    // No behaviour is set on the object: the test calls the stored behaviour directly, as the
    // inventory does for an object that runs none.
    CObjectInventoryBehavior stored;
    stored.Load(&bank.bank, Root(tree));
    stored.ownerId = object.id;
    stored.classDesc = &CObjectInventoryBehavior::s_ClassDesc;
    behaviors.behaviors[MakeClassCode("OINV")] = &stored;
    stored.Init();
    ASSERT_TRUE(stored.display.HasInstance());
    std::vector<std::string>& calls = world.modifiers.calls;
    CMsgObjectEvent blink(18);
    // The blink is asked for before the model is presented. It is remembered but shows nothing
    // until then, and the recorded calls are emptied so that only those made by the frames are
    // compared.
    stored.HandleObjectEvent(nullptr, blink);
    calls.clear();

    stored.UpdatePresented(0.125f);
    EXPECT_TRUE(calls.empty()) << "not presented: the inventory shows nothing of it";
    stored.Present(true);
    calls.clear();
    struct Step {
        float dt;
        std::vector<std::string> calls;
    };
    // The low highlight is modifier 0 and the high one modifier 1, in the order of the record. A
    // change of phase switches the old one off, posts an update and switches the new one on; a
    // frame without a change posts only its update.
    const std::vector<std::string> high = {"factor 0 0.000000", "update", "factor 1 1.000000", "update"};
    const std::vector<std::string> low = {"factor 1 0.000000", "update", "factor 0 1.000000", "update"};
    const std::vector<std::string> same = {"update"};
    // Times in eighths of a second, exact in floats: the blink turns at 0.5 s and again at 1.0 s; a frame
    // that turns it still shows the phase it turned from.
    const Step steps[] = {{0.125f, high}, {0.25f, same},  {0.25f, same}, {0.125f, low},
                          {0.25f, same},  {0.125f, same}, {0.125f, high}};
    // After the first step the times add up to 0.25 + 0.25 = 0.5, so the third step turns the
    // blink, and the fourth is the first to show low. From there 0.125 + 0.25 + 0.125 is another
    // 0.5, so the sixth step turns it back and the seventh shows high.
    for (size_t i = 0; i < std::size(steps); ++i) {
        stored.UpdatePresented(steps[i].dt);
        EXPECT_EQ(calls, steps[i].calls) << "step " << i;
        calls.clear();
    }
    stored.Present(false);
    EXPECT_EQ(calls, (std::vector<std::string>{"all 0.000000", "update"}));
    calls.clear();
    stored.UpdatePresented(0.1f);
    EXPECT_TRUE(calls.empty());
    // Presented again with the cursor still on it: the blink is applied afresh.
    stored.Present(true);
    // The high phase is posted in full and not just as an update, because hiding the model had
    // switched its modifiers off. The blink starts over at high however far it had got before.
    stored.UpdatePresented(0.1f);
    EXPECT_EQ(calls, high);
    stored.Term();
    stored.ClearRuntime();
}

// An object that records the inventory display events (0 leaving, 1 entering) it tells itself.
class DisplayEventObject : public CInventoryObject {
  public:
    // Notes the two events and then passes each message on to the base class, so the object
    // behaves as it would without the recording. Other events are passed on without being noted.
    int32_t HandleObjectEvent(CEntity* sender, CMsgObjectEvent& message) override {
        if (message.code == kObjectEventLeaveInventoryDisplay ||
            message.code == kObjectEventEnterInventoryDisplay)
            events.push_back(message.code);
        return CInventoryObject::HandleObjectEvent(sender, message);
    }
    std::vector<int32_t> events;
};

// The objects are of the recording class and so are made here by hand, with the same steps as the
// fixture's Make. Entering and leaving act on the holder and on what is attached to it, and an
// event is sent only when notifying is asked for and the object really changes sides.
TEST_F(InventoryObjectStateTest,
       EnteringAndLeavingTheInventorysDisplayTellEachObjectOnlyWithNotifyAndOnAChange) {
    RegisterInventoryObjectClasses();
    std::vector<uint8_t> holderTree = ItemTree(LinkData({0})), heldTree = ItemTree(LinkData({3}));
    DisplayEventObject holder, held;
    for (auto [o, tree, id] :
         {std::tuple{&holder, &holderTree, 0x100ull}, std::tuple{&held, &heldTree, 0x200ull}}) {
        o->classDesc = &CInventoryObject::s_ClassDesc;
        o->Load(nullptr, Root(*tree));
        o->id = id;
        behaviors.entities[id] = o;
    }
    ASSERT_TRUE(holder.AttachAt(0, &held));
    holder.EnterInventoryDisplayTree(true);
    EXPECT_EQ(holder.events, std::vector<int32_t>{1});
    EXPECT_EQ(held.events, std::vector<int32_t>{1}) << "the attached object enters with its holder";
    holder.EnterInventoryDisplayTree(true);
    EXPECT_EQ(holder.events.size(), 1u) << "already in: nothing to tell";
    holder.LeaveInventoryDisplayTree(false);
    EXPECT_FALSE(held.InInventoryDisplay());
    EXPECT_EQ(holder.events.size(), 1u) << "without notify nothing is told";
    // Entering without notice is a change that goes unrecorded. It is needed so that the leaving
    // after it is a change too, and the one event 0 is then the second entry in both lists.
    holder.EnterInventoryDisplayTree(false);
    holder.LeaveInventoryDisplayTree(true);
    EXPECT_EQ(holder.events, (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(held.events, (std::vector<int32_t>{1, 0}));
    // Cleared by hand, because the fixture's destructor only covers the objects it made. This also
    // undoes the link between the two before either is destroyed.
    holder.ClearRuntime();
    held.ClearRuntime();
}

// The behaviour's record is empty, so Init makes no model and logs nothing. State 0 then has
// nothing to show and takes the object out of the inventory's display, while state 1 puts it in
// regardless of a model.
TEST_F(InventoryObjectStateTest, WithoutAnInventoryModelNothingIsMadeAndThePocketKeepsItOutOfTheDisplay) {
    RegisterInventoryObjectClasses();
    ModelScene scene;
    std::vector<uint8_t> objectTree = ItemTree("");
    DisplayEventObject object;
    object.classDesc = &CInventoryObject::s_ClassDesc;
    object.Load(nullptr, Root(objectTree));
    object.id = 0x100;
    behaviors.entities[object.id] = &object;
    std::vector<uint8_t> tree = ItemTree("");
    CObjectInventoryBehavior stored;
    stored.Load(nullptr, Root(tree));
    stored.ownerId = object.id;
    stored.classDesc = &CObjectInventoryBehavior::s_ClassDesc;
    stored.Init();
    EXPECT_TRUE(scene.models.empty());
    EXPECT_FALSE(Logged("inventory display instances made"));
    // The object is put into the display first, without notice, so that state 0 has something to
    // undo; otherwise the check after it would pass on an object that had never entered.
    object.EnterInventoryDisplayTree(false);
    ASSERT_TRUE(object.SetBehavior(&stored, 0));
    EXPECT_FALSE(object.InInventoryDisplay()) << "state 0 without an instance leaves the display";
    stored.UpdateDisplay(0.1f);
    // Showing a display that has no instance must not be remembered as shown, or its state would
    // claim a model that does not exist.
    stored.display.SetShown(true);
    EXPECT_FALSE(stored.display.IsShown());
    // Shown by the menu (state 1) it is in the inventory's display, model or not.
    stored.SetState(1);
    EXPECT_TRUE(object.InInventoryDisplay());
    object.SetBehavior(nullptr, -1);
    EXPECT_FALSE(object.InInventoryDisplay());
    EXPECT_TRUE(object.events.empty()) << "the stored state moves it in and out without telling it";
    stored.Term();
    stored.ClearRuntime();
    object.ClearRuntime();
}

// A stored holder with a linked object: the linked object's inventory model joins the inventory's display
// with the holder's, placed at the linked object, and is hidden with it; a linked object without a model
// stays out of the display.
TEST_F(InventoryObjectStateTest, ALinkedObjectsInventoryModelIsShownAndHiddenWithItsHolders) {
    ASSERT_TRUE(TimerInit());
    RegisterInventoryObjectClasses();
    ModelScene scene;
    recordtest::TestBank bank("OLNK");
    int holderModel = 0, heldModel = 0;
    bank.SetKind(1667, {0x11, 0x12}, {&holderModel, &heldModel});
    CInventoryObject& holder = Make(0x100, LinkData({0}));
    CInventoryObject& held = Make(0x200, LinkData({3}));
    CInventoryObject& bare = Make(0x300, LinkData({3}));
    CManager manager{26, "linked display test"};
    // Only the holder joins the update lists. The linked object's model is expected to be driven
    // from the holder's update and not from an update of its own.
    MayJoinEveryList(holder, manager);
    held.worldMatrix.r[3] = {7, 8, 9, 1};
    auto display = [](uint64_t id) {
        return R"({"name": "AlternativeModel", "type": "InventoryDisplayData", "children": [
                    {"name": "InventoryModel", "type": "Ref", "array": true, "values": [{"children": [
                      {"name": "rsc", "type": "UINT64", "value": )" +
               std::to_string(id) + R"(}, {"name": "rscType", "type": "UINT32", "value": 0},
                      {"name": "rscSubType", "type": "UINT32", "value": 1667}]}]}]})";
    };
    std::vector<uint8_t> holderTree = ItemTree(display(0x11)), heldTree = ItemTree(display(0x12)),
                         bareTree = ItemTree("");
    CObjectInventoryBehavior stored;
    stored.Load(&bank.bank, Root(holderTree));
    stored.ownerId = holder.id;
    stored.classDesc = &CObjectInventoryBehavior::s_ClassDesc;
    stored.Init();
    CObjectLinkedBehavior linked, bareLinked;
    linked.Load(&bank.bank, Root(heldTree));
    linked.ownerId = held.id;
    linked.classDesc = &CObjectLinkedBehavior::s_ClassDesc;
    linked.Init();
    bareLinked.Load(&bank.bank, Root(bareTree));
    bareLinked.ownerId = bare.id;
    bareLinked.classDesc = &CObjectLinkedBehavior::s_ClassDesc;
    bareLinked.Init();
    // Three behaviours were initialised but only two have a model, made in the order of the Init
    // calls: the holder's is model 0 and the linked object's is model 1.
    ASSERT_EQ(scene.models.size(), 2u);
    ShownModel& heldShown = *scene.models[1];
    ASSERT_EQ(heldShown.resource, &heldModel);
    ASSERT_TRUE(holder.AttachAt(0, &held));
    ASSERT_TRUE(held.SetBehavior(&linked, -1));
    // Entered by hand before it is attached, so that its leaving can be seen when the holder's
    // update finds that it has no model to show.
    bare.EnterInventoryDisplayTree(false);
    ASSERT_TRUE(bare.SetBehavior(&bareLinked, -1));

    ASSERT_TRUE(holder.SetBehavior(&stored, 0));
    stored.UpdateDisplay(0.1f);
    EXPECT_TRUE(held.InInventoryDisplay());
    EXPECT_EQ(heldShown.last, uint32_t(kSceneOpHide)) << "the holder is not presented";
    stored.Present(true);
    stored.UpdateDisplay(0.1f);
    EXPECT_EQ(heldShown.last, uint32_t(kSceneOpShow));
    EXPECT_FLOAT_EQ(heldShown.view.world.r[3].y, 8.0f) << "placed at the linked object";
    // The open inventory presents the holder's model at a pocket, turned and far from where the holder
    // lies: the linked model keeps its place on it, its offset from the holder taken along the pocket's
    // axes.
    const Vec4 lies = holder.worldMatrix.r[3], sits = held.worldMatrix.r[3];
    // A quarter turn about the vertical axis together with a far position: a linked model that
    // only took over the position, or stayed at its own object, would end up somewhere else.
    Mat44 pocket = Mat44RotationY(kPi / 2.0f);
    pocket.r[3] = {-20.0f, 1.0f, 5.0f, 1.0f};
    stored.display.Place(pocket);
    stored.Present(true);
    const float offset[3] = {sits.x - lies.x, sits.y - lies.y, sits.z - lies.z};
    // The turn only affects the x and z parts of the offset. Were both near 0, the checks below
    // could not tell a turned offset from an unturned one.
    ASSERT_GT(std::fabs(offset[0]) + std::fabs(offset[2]), 0.5f) << "the fixture's held object sits aside";
    // The offset is carried along the rows of the pocket's matrix and added to its position. The
    // turn leaves the vertical axis alone, so with an offset of 8 in y the expected height is 1 +
    // 8 = 9.
    const Vec4& at = heldShown.view.world.r[3];
    EXPECT_NEAR(at.x,
                -20.0f + offset[0] * pocket.r[0].x + offset[1] * pocket.r[1].x + offset[2] * pocket.r[2].x,
                1e-4f);
    EXPECT_NEAR(at.y,
                1.0f + offset[0] * pocket.r[0].y + offset[1] * pocket.r[1].y + offset[2] * pocket.r[2].y,
                1e-4f);
    EXPECT_NEAR(at.z,
                5.0f + offset[0] * pocket.r[0].z + offset[1] * pocket.r[1].z + offset[2] * pocket.r[2].z,
                1e-4f);
    // Back where the holder lies, the linked model is at the linked object again.
    stored.Present(false);
    stored.UpdateDisplay(0.1f);
    stored.Present(true);
    stored.UpdateDisplay(0.1f);
    EXPECT_FLOAT_EQ(heldShown.view.world.r[3].y, 8.0f);
    // Held by the holder in place of the first one, an object without a model leaves the display.
    ASSERT_TRUE(holder.ReleaseAttached(&held));
    ASSERT_TRUE(holder.AttachAt(0, &bare));
    stored.UpdateDisplay(0.1f);
    EXPECT_FALSE(bare.InInventoryDisplay());
    ASSERT_TRUE(holder.ReleaseAttached(&bare));
    ASSERT_TRUE(holder.AttachAt(0, &held));
    stored.UpdateDisplay(0.1f);
    EXPECT_EQ(heldShown.last, uint32_t(kSceneOpShow));
    // The holder drawn no more (state 1) hides it; the holder leaving its stored state takes both out.
    stored.SetState(1);
    EXPECT_EQ(heldShown.last, uint32_t(kSceneOpHide));
    stored.SetState(0);
    EXPECT_EQ(heldShown.last, uint32_t(kSceneOpShow));
    holder.SetBehavior(nullptr, -1);
    EXPECT_FALSE(held.InInventoryDisplay());
    EXPECT_EQ(heldShown.last, uint32_t(kSceneOpHide));

    // The objects let go of their behaviours first. Only then are the behaviours ended and
    // cleared, since they are locals while the objects live until the fixture ends.
    held.SetBehavior(nullptr, -1);
    bare.SetBehavior(nullptr, -1);
    for (CBehavior* b : std::initializer_list<CBehavior*>{&stored, &linked, &bareLinked}) {
        b->Term();
        b->ClearRuntime();
    }
    EXPECT_TRUE(heldShown.released);
    LeaveEveryList(holder);
}

// A model whose render instances hang at nodes of the given names.
struct NamedNodesModel {
    // Builds a flat model with one render instance per name, each tied to its own node in both
    // directions. The names are hashed in upper case, so "tape" and "TAPE" give the same node
    // name, and the index of an instance is the position of its name in the list.
    explicit NamedNodesModel(std::initializer_list<const char*> names) {
        pool.SetCapacity(16);
        for (const char* name : names) {
            oxGfxNode& node = nodes.emplace_back(&pool);
            node.name = HashStringUpper64(name, int32_t(std::strlen(name)));
            oxGfxInstance& instance = instances.emplace_back(kGfxTagInstance);
            instance.node = &node;
            node.instance = &instance;
            subs.push_back(&instance);
        }
        // The view takes a raw pointer into the vector, so it is filled after the last instance
        // has been added; growth during the loop would have moved the array away.
        view = {uint32_t(subs.size()), subs.data(), nullptr};
    }
    ~NamedNodesModel() {
        // The child sets are emptied while the nodes and their pool all still exist. The pool is
        // declared first and so is also the last to be destroyed.
        for (oxGfxNode& n : nodes)
            n.children.Clear();
    }
    oxGfxInstance* At(size_t i) { return subs[i]; }
    oxGfxNodeSet::Pool pool;
    // Deques keep their elements in place when more are added at the end. The nodes and instances
    // point at each other, so a vector that moved them on growth would break those pointers.
    std::deque<oxGfxNode> nodes;
    std::deque<oxGfxInstance> instances;
    std::vector<oxGfxInstance*> subs;
    oxGfxDisplayInstance view;
};

// The tape nodes follow the taped flag and the lit sticks: "TAPE" while taped, "TAPE_i" while stick i-1 is
// lit, all hidden when not shown; a model without such nodes and an object without a display are left.
TEST_F(InventoryObjectStateTest, TheTapeNodesShowTheTapeAndTheLitSticks) {
    ModelScene scene;
    NamedNodesModel model({"tape", "TAPE_1", "TAPE_2", "Body"});
    CInventoryObject& pack = Make(0x90, Container({{6, 0, 2}}));
    pack.contents->Resolve(&pack);
    pack.display = &model.view;
    // Gives the last message sent to an instance, or 0 when there was none. This lets the test
    // tell a node that was hidden from one that was never touched, such as the body.
    auto op = [&](size_t i) {
        auto it = scene.instanceOps.find(model.At(i));
        return it == scene.instanceOps.end() ? 0u : it->second;
    };
    const uint32_t show = kSceneOpShow, hide = kSceneOpHide;
    // Taping lights the top stick (unit 1): its node is shown, the other and the tape are not.
    const CObjectAction tape{0, 0, 0, 0};
    // The pack does not take a tape itself, so the action goes to its contents and lights the top
    // of the two sticks. Node names count from 1 and units from 0, so unit 1 is the node "TAPE_2".
    ASSERT_TRUE(pack.ApplyAction(&tape));
    EXPECT_EQ(op(0), hide) << "not taped itself";
    EXPECT_EQ(op(1), hide);
    EXPECT_EQ(op(2), show);
    EXPECT_EQ(op(3), 0u) << "other nodes are not touched";
    pack.SetTaped(true);
    pack.RefreshTapeNodes(true);
    EXPECT_EQ(op(0), show) << "names are matched upper-case";
    pack.RefreshTapeNodes(false);
    EXPECT_EQ(op(0), hide);
    EXPECT_EQ(op(2), hide);
    // The stored taped flag shows the tape again as the save is read.
    CChunkWriter stream;
    const std::vector<uint32_t> saved = SavedChunk(pack, stream);
    ASSERT_FALSE(saved.empty());
    // The tape is taken off and the nodes are hidden after saving, so the two nodes found shown
    // afterwards were shown by the restore. The stick's light was not removed; only its node was
    // hidden.
    pack.SetTaped(false);
    pack.RefreshTapeNodes(false);
    pack.RestoreContext(stream);
    EXPECT_EQ(op(0), show);
    EXPECT_EQ(op(2), show) << "the restored lit stick";
    // A reset hides them all, lit or not.
    pack.Reset();
    EXPECT_EQ(op(0), hide);
    EXPECT_EQ(op(2), hide);
    // The model is a local of this test, so the pointer to it is taken back. The same step serves
    // the last check, in which a refresh without a display sends no message at all.
    pack.display = nullptr;
    scene.instanceOps.clear();
    pack.RefreshTapeNodes(true);
    EXPECT_TRUE(scene.instanceOps.empty()) << "no display, nothing shown";
}

// On the shown inventory model: "tape" while the object is taped, "Scratch" while it is not selected, and
// "tape_i" while its stick i-1 is there and lit.
TEST_F(InventoryObjectStateTest, TheShownInventoryModelsNodesFollowTheTapeTheSelectionAndTheLitSticks) {
    ASSERT_TRUE(TimerInit());
    RegisterInventoryObjectClasses();
    ModelScene scene;
    recordtest::TestBank bank("NODE");
    int modelResource = 0;
    bank.SetKind(1667, {0x11}, {&modelResource});
    CInventoryObject& pack = Make(0x100, Container({{6, 0, 2}}));
    pack.contents->Resolve(&pack);
    // Lights the upper stick by its index, and leaves the lower one dark so that one node of each
    // kind is expected.
    static_cast<CStickContent*>(pack.contents->GetContentAt(0))->SetUnitLit(1, true);
    pack.SetTaped(true);
    CManager manager{27, "inventory nodes test"};
    MayJoinEveryList(pack, manager);
    std::vector<uint8_t> tree =
        ItemTree(R"({"name": "AlternativeModel", "type": "InventoryDisplayData", "children": [
        {"name": "InventoryModel", "type": "Ref", "array": true, "values": [{"children": [
          {"name": "rsc", "type": "UINT64", "value": 17}, {"name": "rscType", "type": "UINT32", "value": 0},
          {"name": "rscSubType", "type": "UINT32", "value": 1667}]}]}]})");
    CObjectInventoryBehavior stored;
    stored.Load(&bank.bank, Root(tree));
    stored.ownerId = pack.id;
    stored.classDesc = &CObjectInventoryBehavior::s_ClassDesc;
    stored.Init();
    ASSERT_EQ(scene.models.size(), 1u);
    NamedNodesModel nodes({"TAPE", "scratch", "tape_1", "tape_2"});
    // Init made the scene's model with an empty view. Its contents are replaced in place, so the
    // address the behaviour was given stays the same and the named nodes appear behind it. The
    // nodes themselves remain in the local model, which has to outlive the behaviour's last use of
    // them.
    scene.models[0]->view = nodes.view;
    auto op = [&](size_t i) {
        auto it = scene.instanceOps.find(nodes.At(i));
        return it == scene.instanceOps.end() ? 0u : it->second;
    };
    const uint32_t show = kSceneOpShow, hide = kSceneOpHide;
    ASSERT_TRUE(pack.SetBehavior(&stored, 0));
    stored.Present(true);
    // The nodes are checked after an update, with the model presented. The names are given in
    // mixed case on purpose, as the lookup has to find them either way.
    stored.UpdateDisplay(0.1f);
    EXPECT_EQ(op(0), show) << "taped";
    EXPECT_EQ(op(1), show) << "not selected";
    EXPECT_EQ(op(2), hide) << "stick 0 unlit";
    EXPECT_EQ(op(3), show) << "stick 1 lit";
    CMsgObjectEvent select(11);
    // Event 11 marks the element as selected. The untaping, the selection and the removal of the
    // stick are made together, and the single update after them has to bring the three nodes into
    // line.
    stored.HandleObjectEvent(&pack, select);
    pack.SetTaped(false);
    // Unit 1 no longer exists after this, so its node must be hidden because the stick is missing,
    // and not just because a light was put out.
    static_cast<CStickContent*>(pack.contents->GetContentAt(0))->RemoveUnitAt(1);
    stored.UpdateDisplay(0.1f);
    EXPECT_EQ(op(0), hide);
    EXPECT_EQ(op(1), hide) << "selected";
    EXPECT_EQ(op(3), hide) << "the lit stick is gone";
    pack.SetBehavior(nullptr, -1);
    stored.Term();
    stored.ClearRuntime();
    LeaveEveryList(pack);
}

}  // namespace
