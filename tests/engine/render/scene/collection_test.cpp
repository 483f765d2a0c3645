/*
 * Checks collections, which hold references to resources of any type, and instance groups, which
 * hold one hierarchy and instances placed on its nodes. For the load tests, records are built as
 * trees, written to a byte image by Root and read back through LoadFromNode, with skeletons as
 * members. The fixture keeps its own reference to what its Make returns, so objects outlive their
 * removal from a collection and the expected reference counts include that one. Groups are built
 * hierarchy first, because an instance is accepted only if its node belongs to the hierarchy
 * already there.
 */
#include "engine/render/scene/collection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/render/core/geometry/skeleton.h"
#include "engine/render/core/records/typeregistry.h"
#include "tests/engine/render/scene/scene_fixture.h"
#include "tools/content/data/xmb_tree.h"

namespace {

// The bits field carries the raw value whatever the width of the type.
XmbTree CollScalar(const char* name, uint32_t type, uint64_t bits) {
    XmbTree t;
    t.name = name;
    t.type = type;
    t.bits = bits;
    return t;
}

// A skeleton record: bones 0 loads, any other count without tables is refused.
XmbTree CollSkeletonRecord(uint64_t name, uint16_t bones) {
    XmbTree r = XmbTree::Object("", "oxGfxSkeleton");
    // The name is what the load test later looks up to see whether a member still exists.
    r.Add(CollScalar("FourCC", kXmbUInt32, oxGfxSkeleton::kType));
    r.Add(XmbTree::UInt64("Name", name));
    r.Add(CollScalar("NbBones", kXmbUInt16, bones));
    r.Add(CollScalar("Flags", kXmbUInt16, 0));
    r.Add(XmbTree::Array("Parents", kXmbSInt32));
    r.Add(XmbTree::Array("SortedIDs", kXmbUInt32));
    r.Add(XmbTree::Array("IDRedirs", kXmbUInt32));
    r.Add(XmbTree::Array("Hashcodes", kXmbUInt64));
    for (const char* field : {"BindPose", "InvertBindPoseVec4"}) {
        XmbTree a = XmbTree::Array(field, kXmbObject, "oxGfxVec4");
        XmbTree proto = XmbTree::Object("", "oxGfxVec4");
        proto.Add(XmbTree::Array("Value", kXmbFloat));
        // The array has no elements, so this prototype is what describes the element type.
        a.prototype.push_back(std::move(proto));
        r.Add(std::move(a));
    }
    XmbTree m = XmbTree::Array("InvertBindPoseMat4", kXmbObject, "oxGfxMat4");
    XmbTree proto = XmbTree::Object("", "oxGfxMat4");
    proto.Add(XmbTree::Array("Value", kXmbFloat));
    m.prototype.push_back(std::move(proto));
    r.Add(std::move(m));
    return r;
}

// A collection record whose entries embed the member records.
XmbTree CollRecord(std::vector<XmbTree> members) {
    XmbTree r = XmbTree::Object("Record", "oxGfxCollection");
    r.Add(CollScalar("FourCC", kXmbUInt32, kGfxCollectionType));
    r.Add(XmbTree::UInt64("Name", 0xC011));
    XmbTree array = XmbTree::Array("Collection", kXmbObject, "oxGfxCollection::Entry");
    XmbTree proto = XmbTree::Object("", "oxGfxCollection::Entry");
    XmbTree protoSlot;
    protoSlot.name = "Value";
    protoSlot.type = kXmbVirtual;
    protoSlot.layout = "VIRTUAL";
    // In the prototype the virtual slot holds a plain integer 0; in a real entry a whole member
    // record takes its place.
    protoSlot.children.push_back(CollScalar("", kXmbSInt32, 0));
    proto.Add(std::move(protoSlot));
    array.prototype.push_back(std::move(proto));
    for (XmbTree& member : members) {
        XmbTree entry = XmbTree::Object("", "oxGfxCollection::Entry");
        XmbTree slot;
        slot.name = "Value";
        slot.type = kXmbVirtual;
        slot.layout = "VIRTUAL";
        // The member trees are moved into the entries, so the vector passed in is used up.
        slot.children.push_back(std::move(member));
        entry.Add(std::move(slot));
        array.Add(std::move(entry));
    }
    r.Add(std::move(array));
    return r;
}

class CollectionTest : public scenetest::SceneLibraryTest {
  protected:
    CollectionTest() {
        // Skeleton records name oxGfxVec4 and oxGfxMat4, so these types are registered before any
        // record is read. Init comes first, as it sets up the registry that takes them.
        oxGfxTypeRegistry::Init();
        oxGfxTypeRegistry::RegisterVectorTypes();
    }
    // What the test made goes before the library, newest first; what the members hold goes with them.
    ~CollectionTest() override {
        for (auto it = owned.rbegin(); it != owned.rend(); ++it)
            ReleaseGfxResource(*it);
    }
    // Hides the base class's Make, adding a reference that the destructor gives back. The type
    // code can differ from T's own when a test asks for it.
    template <class T>
    T* Make(uint32_t type = T::kType) {
        T* made = SceneLibraryTest::Make<T>(type);
        if (made) {
            // With this reference the count is 1, which is where the count checks in the tests
            // start from.
            made->AddRef();
            owned.push_back(made);
        }
        return made;
    }

    oxXMBNode Root(const XmbTree& tree) {
        std::string error;
        // The bytes have to outlive the node that reads them. When images grows, the inner vectors
        // move but their buffers stay where they are, so earlier nodes remain valid.
        std::vector<uint8_t>& bytes = images.emplace_back();
        EXPECT_TRUE(WriteXmbImage(tree, false, &bytes, &error)) << error;
        return oxXMBNode::InitFromBuffer(bytes.data(), bytes.size());
    }
    // A hierarchy of a root and two children, with an instance on each child.
    struct Model {
        // These are plain pointers; the struct owns nothing.
        oxGfxHierarchy* hierarchy;
        oxGfxNode* nodes[3];
        oxGfxInstance* instances[2];
    };
    Model MakeModel() {
        Model m{};
        m.hierarchy = Make<oxGfxHierarchy>();
        m.nodes[0] = Node();
        m.nodes[1] = Node(m.nodes[0]);
        m.nodes[2] = Node(m.nodes[0]);
        // The children are attached to the root first, so the hierarchy takes in a complete tree
        // of three nodes.
        EXPECT_EQ(m.hierarchy->SetRoot(m.nodes[0]), 0u);
        for (int i = 0; i < 2; ++i) {
            m.instances[i] = Make<oxGfxInstance>();
            // Instance i sits on node i + 1, so the root carries none.
            m.instances[i]->SetNode(m.nodes[i + 1]);
        }
        return m;
    }
    // The hierarchy goes in before the instances; without it they would be refused. The entries
    // are then the hierarchy followed by the two instances.
    oxGfxInstanceGroup* Group(const Model& m) {
        auto* group = Make<oxGfxInstanceGroup>();
        EXPECT_EQ(group->AddEntry(m.hierarchy), 1u);  // appended, and 1 all the same
        for (oxGfxInstance* instance : m.instances)
            EXPECT_EQ(group->AddEntry(instance), 0u);
        return group;
    }

    // Byte images made by Root, kept until the test ends.
    std::vector<std::vector<uint8_t>> images;
    std::vector<oxGfxResource*> owned;
};

TEST_F(CollectionTest, InstantiationClonesTheHierarchyAndPlacesCopiesOnClonedNodes) {
    const Model m = MakeModel();
    oxGfxInstanceGroup* source = Group(m);
    ASSERT_EQ(source->Entries().size(), 3u);
    auto* group = Make<oxGfxInstanceGroup>();
    // Mode 1 makes a new instance of the group: the hierarchy is cloned, and the instances are
    // copied onto the cloned nodes.
    ASSERT_EQ(group->CopyFromMode(source, 1), 0u);

    oxGfxHierarchy* clone = group->FindHierarchy();
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, m.hierarchy);
    EXPECT_EQ(clone->NodeCount(), 3u);
    // The clone is nameless, so a lookup by the source's name cannot return it by mistake.
    EXPECT_TRUE(clone->Name().IsNull());
    ASSERT_NE(clone->Root(), nullptr);
    EXPECT_NE(clone->Root(), m.nodes[0]);
    EXPECT_EQ(clone->Root()->link[1].index, m.nodes[0]->link[1].index);

    ASSERT_EQ(group->Entries().size(), 3u);
    int i = 0;
    // The group keeps the position of the walk itself: true starts again, false goes on, and null
    // ends it. The hierarchy entry is passed over, so two copies are seen.
    for (oxGfxInstance* copy = group->NextInstance(true); copy; copy = group->NextInstance(false), ++i) {
        // Stops the test before m.instances, which has two elements, would be read past its end.
        ASSERT_LT(i, 2);
        const oxGfxInstance* original = m.instances[i];
        EXPECT_NE(copy, original);
        ASSERT_NE(copy->node, nullptr);
        EXPECT_NE(copy->node, original->node);
        // A node's link 1 names its hierarchy and its slot there. The copy points to the clone but
        // keeps the slot number, which is how source and clone nodes match up.
        EXPECT_EQ(copy->node->link[1].hierarchy, clone);
        EXPECT_EQ(copy->node->link[1].index, original->node->link[1].index);  // same slot indices
        EXPECT_TRUE(copy->node->Name().IsNull());
        // Node and instance point at each other. A copy placed on a source node would break the
        // link from that node to its original instance.
        EXPECT_EQ(copy->node->instance, copy);
        EXPECT_EQ(original->node->instance, original);  // the source's nodes keep their instances
    }
    EXPECT_EQ(i, 2);

    // A group without a hierarchy, no group, and another type cannot be instantiated.
    auto* empty = Make<oxGfxInstanceGroup>();
    auto* target = Make<oxGfxInstanceGroup>();
    EXPECT_EQ(target->CopyFromMode(empty, 1), 1u);
    EXPECT_EQ(target->CopyFromMode(nullptr, 1), 1u);
    EXPECT_EQ(target->CopyFromMode(Make<oxGfxCollection>(), 1), 1u);
    // The refused copies leave nothing behind, not even a partly filled group.
    EXPECT_TRUE(target->Entries().empty());
}

TEST_F(CollectionTest, GroupsTakeOnlyInstancesOfTheirOwnHierarchy) {
    const Model m = MakeModel();
    const Model other = MakeModel();
    oxGfxInstanceGroup* group = Group(m);
    // Taken as a copy, so that it still shows the old state if a refused entry were added after
    // all.
    const std::vector<oxGfxResource*> before = group->Entries();
    struct Case {
        const char* what;
        oxGfxResource* entry;
    } cases[] = {
        {"an instance of another hierarchy", other.instances[0]},
        {"a second hierarchy", other.hierarchy},
        {"a node", m.nodes[1]},
        {"null", nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(group->AddEntry(c.entry), 1u) << c.what;
        EXPECT_EQ(group->Entries(), before) << c.what;
    }
    auto* bare = Make<oxGfxInstanceGroup>();
    EXPECT_EQ(bare->AddInstance(m.instances[0]), 1u);  // no hierarchy yet
    // AddHierarchy answers 1 although it did append, so the proof is the entry count, not the
    // result.
    EXPECT_EQ(bare->AddHierarchy(m.hierarchy), 1u);
    EXPECT_EQ(bare->Entries().size(), 1u);
    EXPECT_EQ(bare->NextInstance(true), nullptr);
}

TEST_F(CollectionTest, RemoveInstanceErasesTheFirstOfThatName) {
    const Model m = MakeModel();
    auto* group = Make<oxGfxInstanceGroup>();
    group->AddHierarchy(m.hierarchy);
    oxGfxInstance* named[3];
    for (int i = 0; i < 3; ++i) {
        // RemoveInstance searches by name hash, so these instances are created under names of
        // their own.
        named[i] = static_cast<oxGfxInstance*>(g_GfxResourceManager->CreateNamedResource(
            oxGfxHashcode::FromString(("Inst" + std::to_string(i)).c_str()), kGfxDefaultContext,
            oxGfxInstance::kType));
        ASSERT_NE(named[i], nullptr);
        // A node holds one instance, so each of the three gets its own child node.
        named[i]->SetNode(Node(m.nodes[1]));
        named[i]->node->link[1].hierarchy = m.hierarchy;  // placed in the group's hierarchy
        ASSERT_EQ(group->AddInstance(named[i]), 0u);
        // The test's own reference comes on top of the group's. It keeps the removed instance
        // alive, so that its count can be read afterwards: 2 before the removal, 1 after it.
        named[i]->AddRef();
    }
    EXPECT_EQ(group->RemoveInstance(oxGfxHashcode::FromString("Inst1")), 0u);
    EXPECT_EQ(group->Entries(), (std::vector<oxGfxResource*>{m.hierarchy, named[0], named[2]}));
    EXPECT_EQ(named[1]->RefCount(), 1);  // the group's reference went
    EXPECT_EQ(group->RemoveInstance(oxGfxHashcode::FromString("Inst1")), 1u);
    // Passing true starts the walk afresh after the removal, and the gap left by the erased entry
    // does not show.
    EXPECT_EQ(group->NextInstance(true), named[0]);
    EXPECT_EQ(group->NextInstance(false), named[2]);
    EXPECT_EQ(group->NextInstance(false), nullptr);
    for (oxGfxInstance* instance : named)
        ReleaseGfxResource(instance);
}

TEST_F(CollectionTest, LoadingStopsAtTheFirstMemberThatCannotBeMade) {
    auto* collection = Make<oxGfxCollection>();
    struct Case {
        const char* what;
        std::vector<uint16_t> bones;  // per member: 0 loads, anything else is refused
        uint32_t result;
        size_t members;
    } cases[] = {
        {"empty", {}, 0, 0},
        {"two", {0, 0}, 0, 2},
        {"third member fails", {0, 0, 2, 0}, 1, 2},
    };
    uint64_t name = 0x100;
    for (const Case& c : cases) {
        std::vector<XmbTree> members;
        for (uint16_t bones : c.bones)
            members.push_back(CollSkeletonRecord(++name, bones));
        // The same collection is loaded in each round, so a load has to let go of the members from
        // the round before.
        EXPECT_EQ(collection->LoadFromNode(Root(CollRecord(std::move(members))), *g_GfxResourceManager),
                  c.result)
            << c.what;
        EXPECT_EQ(collection->Entries().size(), c.members) << c.what;
        for (oxGfxResource* member : collection->Entries())
            EXPECT_TRUE(member->IsA(oxGfxSkeleton::kType));
        // The members of the load before were released and, held by nothing else, destroyed.
        for (uint64_t earlier = 0x101; earlier <= name - c.bones.size(); ++earlier) {
            // Names start at 0x101. In the third case name is 0x106 with four members, so the
            // check covers 0x101 and 0x102 from the second case; in the first two cases the range
            // is empty.
            oxGfxResource* found = nullptr;
            EXPECT_FALSE(g_GfxResourceManager->LookupResource(oxGfxHashcode{earlier}, &found,
                                                              kGfxDefaultContext, false))
                << c.what << " " << earlier;
        }
    }
    // The index in the message counts from zero, so member 2 is the third one.
    EXPECT_NE(Log().find("Member 2 of collection"), std::string::npos);
}

TEST_F(CollectionTest, ExportEmbedsEveryMemberAndLoadsBack) {
    auto* collection = Make<oxGfxCollection>();
    ASSERT_EQ(collection->LoadFromNode(Root(CollRecord([] {
                                           std::vector<XmbTree> v;
                                           v.push_back(CollSkeletonRecord(0xA1, 0));
                                           v.push_back(CollSkeletonRecord(0xA2, 0));
                                           return v;
                                       }())),
                                       *g_GfxResourceManager),
              0u);
    const std::vector<oxGfxResource*> members = collection->Entries();
    oxGfxTypeInstance* exported = collection->ToInstance(*g_GfxResourceManager);
    ASSERT_NE(exported, nullptr);
    const oxGfxTypeInstance* array = exported->Field("Collection");
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(array->Children().size(), 2u);
    // The Value slot holds the member's whole record, not just a reference to its name. Finding
    // 0xA2 at index 1 shows that the order is kept too.
    const oxGfxTypeInstance* value = array->Children()[1]->Field("Value");
    ASSERT_NE(value, nullptr);
    ASSERT_NE(value->Field("Name"), nullptr);
    EXPECT_EQ(*static_cast<const uint64_t*>(value->Field("Name")->Value()->GetData()), 0xA2u);
    // The exported tree belongs to the caller.
    delete exported;
}

TEST_F(CollectionTest, MembershipCountsAndSceneHolding) {
    auto* collection = Make<oxGfxCollection>();
    oxGfxResource* a = Make<oxGfxHierarchy>();
    oxGfxResource* b = Make<oxGfxCollection>();
    auto* c = Make<oxGfxInstance>();
    // The cast gives the list a single element type, since c is declared as an instance pointer.
    for (oxGfxResource* r : {a, b, static_cast<oxGfxResource*>(c)})
        EXPECT_EQ(collection->AddEntry(r), 0u);
    EXPECT_EQ(collection->AddEntry(nullptr), 1u);
    // One reference is the fixture's and one the collection's; removal takes the count back to 1.
    EXPECT_EQ(a->RefCount(), 2);
    EXPECT_EQ(collection->RemoveEntry(0), 0u);
    // The remaining entries move up and keep their order, so c is now at index 1.
    EXPECT_EQ(collection->Entries(), (std::vector<oxGfxResource*>{b, c}));
    EXPECT_EQ(a->RefCount(), 1);
    EXPECT_EQ(collection->RemoveEntry(5), 1u);

    // Two conditions have to hold: the collection itself is marked loaded, and the instances in it
    // are held by a scene. The steps below meet them one at a time.
    EXPECT_FALSE(collection->AreChildrenLoaded());  // not loaded
    collection->SetStateBits(kGfxResourceLoaded);
    EXPECT_FALSE(collection->AreChildrenLoaded());  // an instance no scene holds
    c->SetStateBits(oxGfxInstance::kHeldByScene);
    EXPECT_TRUE(collection->AreChildrenLoaded());
    // This removes c. What remains is b, a collection that was never marked loaded, and the answer
    // is still true.
    EXPECT_EQ(collection->RemoveEntry(1), 0u);
    c->ClearLoaded();
    EXPECT_TRUE(collection->AreChildrenLoaded());  // members of other types do not count

    // A real collection as source gives 5, while null or a resource of another type gives 1, so a
    // caller can tell the two outcomes apart.
    EXPECT_EQ(collection->CopyFrom(Make<oxGfxCollection>()), 5u);
    EXPECT_EQ(collection->CopyFrom(nullptr), 1u);
    EXPECT_EQ(collection->CopyFrom(a), 1u);
    EXPECT_EQ(collection->Clear(), 0u);
    EXPECT_TRUE(collection->Entries().empty());
}

}  // namespace
