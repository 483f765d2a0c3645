// Physics-kit data bound in place and facial-animation sets merged into their actors.
#include "game/resources/banks/kit_data.h"
#include "game/objects/hashes.h"

#include <cstring>

#include "engine/platform/memory/memlib.h"
#include "engine/platform/oxsys.h"
#include "game/resources/banks/bank_ids.h"
#include "game/resources/banks/face_kit.h"
#include "tests/game/resources/banks/bank_fixture.h"
#include "tools/content/animation/facekit_builder.h"

namespace banktest {
namespace {

TEST(PhysicsLayers, MaterialFlagsChooseTheCollisionLayer) {
    struct Case {
        uint32_t flags;
        uint32_t layer;
    } cases[] = {
        {0, 2},         {1u << 7, 14},  {1u << 7 | 1u << 18 | 1u << 19, 14},
        {1u << 6, 14},  {1u << 9, 14},  {1u << 18 | 1u << 19, 26},
        {1u << 18, 22}, {1u << 19, 25}, {1u << 5 | 1u << 10, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BodyCollisionLayer(c.flags, 2), c.layer) << std::hex << c.flags;
}

class FakePhysics : public IBankPhysics {
  public:
    void ProcessAreaC(CPhysicsDataSet& set) override { areaC = set.areaC; }
    void RegisterElement(CPhysicsDataSet& set, char area, uint8_t*) override {
        registered += area;
        set.SetEntryObject(0, &body);
        set.SetEntryObject(1, &other);
    }
    uint32_t BodyMaterialFlags(void*) override { return 1u << 7 | 1u << 18; }
    void SetBodyLayer(void*, uint32_t layer) override { layers.push_back(layer); }
    uint32_t* FilterWord(void*) override { return &filter; }
    void AddBodies(void* const* bodies, uint32_t count) override { added.assign(bodies, bodies + count); }
    void ReleaseDataSet(CPhysicsDataSet&) override { ++released; }

    int body = 0, other = 0;
    uint8_t* areaC = nullptr;
    std::string registered;
    std::vector<uint32_t> layers;
    std::vector<void*> added;
    uint32_t filter = 0xFFFFFF00 | 9;
    int released = 0;
};

class KitData : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(TimerInit());
        ASSERT_TRUE(g_MemoryLib.Init());
        bank_ = std::make_unique<CResourceBank>();
        bank_->Begin("kit.bnk", 1, nullptr, false);
        bank_->Step(false, 0);  // the bank's heap and arena
        SetBankPhysics(&physics_);
    }
    void TearDown() override {
        SetBankPhysics(nullptr);
        bank_.reset();
        EXPECT_TRUE(g_MemoryLib.Term());
    }

    // A version 2.2 block: a body and another object, one area-B element with both arrays, one area-A
    // element with two and one items, and 8 bytes of area C.
    static Bytes DataBlock(uint8_t minor = 2) {
        Bytes block(472);
        block[0] = 2;
        block[1] = minor;
        block[2] = 2;         // entries
        Put32(block, 4, 48);  // area A
        Put32(block, 8, 16);  // area B
        Put32(block, 24, 8);  // area C
        Put32(block, 32 + 12, CPhysicsDataSet::kBody);
        Put32(block, 32 + 16, 0x1234);  // an object pointer left in the file
        Put32(block, 64 + 12, CPhysicsDataSet::kOther);
        Put32(block, 96, 1);   // area-B element: flag bit 0, a second array
        Put32(block, 168, 1);  // its first header: one 128-byte item
        Put32(block, 312, 1);  // its second header: one 80-byte item
        Put32(block, 408, 2);  // the area-A element's header: two and one 16-byte items
        Put32(block, 412, 1);
        Put32(block, 424 + 8, 0xEE);
        Put32(block, 456 + 8, 0xEE);
        return block;
    }

    std::unique_ptr<CResourceBank> bank_;
    FakePhysics physics_;
};

// Entries and areas are placed in order, their offsets written into the header; each element's arrays
// follow area C; the body gets layer 14 (material bit 7 wins over bit 18) and joins the world, the other
// object takes the default layer in its filter's low five bits.
TEST_F(KitData, APhysicsBlockIsBoundInPlace) {
    Bytes block = DataBlock();
    CPhysicsDataSet set;
    LoadPhysicsDataSet(set, bank_.get(), block.data(), static_cast<uint32_t>(block.size()));
    ASSERT_TRUE(set.bound);
    EXPECT_EQ(Get32(block.data() + 12), 32u);   // entries
    EXPECT_EQ(Get32(block.data() + 20), 96u);   // area B
    EXPECT_EQ(Get32(block.data() + 16), 112u);  // area A
    EXPECT_EQ(Get32(block.data() + 28), 160u);  // area C
    EXPECT_EQ(physics_.areaC, block.data() + 160);
    EXPECT_EQ(Get32(block.data() + 168 + 4), 184u);  // area B's arrays
    EXPECT_EQ(Get32(block.data() + 312 + 4), 328u);
    EXPECT_EQ(Get32(block.data() + 408 + 8), 424u);   // area A's arrays: the records' object slots cleared,
    EXPECT_EQ(Get32(block.data() + 408 + 12), 456u);  // the index entries' record numbers kept
    EXPECT_EQ(Get32(block.data() + 424 + 8), 0u);
    EXPECT_EQ(Get32(block.data() + 440 + 8), 0u);
    EXPECT_EQ(Get32(block.data() + 456 + 8), 0xEEu);
    EXPECT_EQ(Get32(block.data() + 112 + 24), 408u);  // the element's table headers
    EXPECT_EQ(Get32(block.data() + 112 + 28), 0u);
    EXPECT_EQ(Get32(block.data() + 96 + 8), 168u);  // the area-B element's headers
    EXPECT_EQ(Get32(block.data() + 96 + 12), 312u);
    EXPECT_EQ(Get32(block.data() + 112 + 16), 0xFFFFFFFFu);
    EXPECT_EQ(Get32(block.data() + 112 + 20), 0u);
    EXPECT_EQ(physics_.registered, "BA");
    EXPECT_EQ(Get32(block.data() + 32 + 16), 1u);  // the entries' object slots: 1-based indices
    EXPECT_EQ(Get32(block.data() + 64 + 16), 2u);
    EXPECT_EQ(set.EntryObject(0), &physics_.body);
    EXPECT_EQ(physics_.layers, std::vector<uint32_t>{14});
    EXPECT_EQ(physics_.added, std::vector<void*>{&physics_.body});
    EXPECT_EQ(physics_.filter, 0xFFFFFF00u | 2);
    ReleasePhysicsDataSet(set);
    EXPECT_EQ(physics_.released, 1);
    EXPECT_FALSE(set.bound);
}

TEST_F(KitData, ABlockOfAnotherVersionOrTooShortStaysUnbound) {
    Bytes older = DataBlock(1);
    Bytes copy = older;
    CPhysicsDataSet set;
    LoadPhysicsDataSet(set, bank_.get(), older.data(), static_cast<uint32_t>(older.size()));
    EXPECT_FALSE(set.bound);
    EXPECT_EQ(older, copy);
    EXPECT_TRUE(physics_.registered.empty());

    Bytes cut = DataBlock();
    cut.resize(150);  // area A runs past the end
    LoadPhysicsDataSet(set, bank_.get(), cut.data(), static_cast<uint32_t>(cut.size()));
    EXPECT_FALSE(set.bound);
    ReleasePhysicsDataSet(set);
    EXPECT_EQ(physics_.released, 0);
}

Bytes ActorTree() {
    return Tree(R"({"name": "Actor", "type": "FaceActor", "children": [
        {"name": "Name", "type": "STRING", "value": "Hero"},
        {"name": "Groups", "type": "FaceGroup", "array": true, "values": [
            {"children": [{"name": "Name", "type": "STRING", "value": "Default"}]},
            {"children": [{"name": "Name", "type": "STRING", "value": "Talk"}]}]},
        {"name": "Elements", "type": "STRING", "array": true, "values": ["Jaw", "", "Brow"]}]})");
}

Bytes SetTree(const char* actor, const char* group) {
    return Tree(
        std::string(R"({"name": "Set", "type": "FaceSet", "children": [
        {"name": "Actor", "type": "STRING", "value": ")") +
        actor + R"("}, {"name": "Group", "type": "STRING", "value": ")" + group +
        R"("}, {"name": "Animations", "type": "STRING", "array": true, "values": ["Hello", "Bye"]}]})");
}

// An animation set joins the group of the actor it names while loaded; one whose actor or group does not
// exist changes nothing.
TEST(FaceData, AnimationSetsMergeIntoTheirActorsGroup) {
    Bytes actorData = ActorTree();
    void* actorSlot = nullptr;
    EXPECT_EQ(LoadFaceActor(&actorSlot, actorData.data(), static_cast<uint32_t>(actorData.size())), nullptr);
    auto* actor = static_cast<facekit::FxActor*>(actorSlot);
    ASSERT_EQ(facekit::FindActor("Hero"), actor);
    // A damaged actor (its tree cut) is kept empty, and says so.
    void* cutSlot = nullptr;
    EXPECT_NE(LoadFaceActor(&cutSlot, actorData.data(), 12), nullptr);
    ReleaseFaceActor(&cutSlot);
    EXPECT_EQ(actor->elementIds, (std::vector<uint32_t>{static_cast<uint32_t>(HashName64("Jaw")), 0,
                                                        static_cast<uint32_t>(HashName64("Brow"))}));

    Bytes merged = SetTree("Hero", "Talk"), noActor = SetTree("Villain", "Talk"),
          noGroup = SetTree("Hero", "Sing");
    void* slots[3] = {};
    EXPECT_EQ(LoadFaceAnimSet(&slots[0], merged.data(), static_cast<uint32_t>(merged.size())), nullptr);
    // The two that change nothing say why, for their list to refuse them with a line.
    const char* why = LoadFaceAnimSet(&slots[1], noActor.data(), static_cast<uint32_t>(noActor.size()));
    EXPECT_STREQ(why,
                 "its face animation set names a face actor that is not loaded: none of its animations "
                 "is played");
    why = LoadFaceAnimSet(&slots[2], noGroup.data(), static_cast<uint32_t>(noGroup.size()));
    EXPECT_STREQ(why,
                 "its face animation set names a group its face actor has not: none of its animations is "
                 "played");
    ASSERT_NE(actor->FindGroup("Talk"), nullptr);
    ASSERT_EQ(actor->FindGroup("Talk")->animations.size(), 2u);
    EXPECT_EQ(actor->FindGroup("Talk")->animations[1]->name, "Bye");
    EXPECT_EQ(actor->FindGroup("Sing"), nullptr);

    for (void*& slot : slots)
        ReleaseFaceAnimSet(&slot);
    EXPECT_EQ(slots[0], nullptr);
    EXPECT_EQ(actor->FindGroup("Talk"), nullptr);  // emptied, the group leaves the actor
    EXPECT_NE(actor->FindGroup("Default"), nullptr);
    ReleaseFaceActor(&actorSlot);
    EXPECT_EQ(facekit::FindActor("Hero"), nullptr);
}

// ---- Facial animation
Bytes FaceKitImage(const char* json) {
    JsonValue form;
    std::string why;
    Bytes image;
    EXPECT_TRUE(ParseJson(json, &form, &why)) << why;
    EXPECT_TRUE(BuildFaceKitObject(form, &image, &why)) << why;
    return image;
}

// The content tool's face actor and set read back: nodes with their ranges and inputs, bones with their
// reference poses and links bound to nodes, groups whose animations' curves are bound too.
TEST(FaceData, ActorsAndSetsWrittenByTheToolReadBackBound) {
    Bytes actorData = FaceKitImage(R"({"kind": "actor", "name": "Talker",
        "nodes": [{"name": "Smile"}, {"name": "Cheek", "min": -1, "max": 2, "inputs": [{"node": "Smile", "weight": 0.5}]}],
        "bones": [{"name": "Jaw", "t": [1, 2, 3], "r": [0, 0, 0.6, 0.8], "links": [{"node": "Cheek", "t": [4, 0, 0]}]},
                  {"name": "Lid", "links": [{"node": "Nothing"}]}],
        "groups": [{"name": "MOODS", "animations": [{"name": "Joy", "duration": 2,
                                                     "curves": [{"node": "Smile", "keys": [0, 0, 2, 1]}]}]},
                   {"name": "Talk", "animations": []}]})");
    void* actorSlot = nullptr;
    LoadFaceActor(&actorSlot, actorData.data(), static_cast<uint32_t>(actorData.size()));
    auto* actor = static_cast<facekit::FxActor*>(actorSlot);
    ASSERT_EQ(facekit::FindActor("Talker"), actor);
    ASSERT_EQ(actor->nodes.size(), 2u);
    EXPECT_FLOAT_EQ(actor->nodes[1].min, -1.0f);
    EXPECT_FLOAT_EQ(actor->nodes[1].max, 2.0f);
    ASSERT_EQ(actor->nodes[1].inputs.size(), 1u);
    EXPECT_EQ(actor->nodes[1].inputs[0].node, 0);
    EXPECT_FLOAT_EQ(actor->nodes[1].inputs[0].weight, 0.5f);
    ASSERT_EQ(actor->bones.size(), 2u);
    EXPECT_FLOAT_EQ(actor->bones[0].translation.z, 3.0f);
    EXPECT_FLOAT_EQ(actor->bones[0].rotation.z, 0.6f);
    EXPECT_FLOAT_EQ(actor->bones[0].rotation.w, 0.8f);
    ASSERT_EQ(actor->bones[0].links.size(), 1u);
    EXPECT_FLOAT_EQ(actor->bones[1].scale.x, 1.0f);
    EXPECT_EQ(actor->bones[0].links[0].nodeIndex, 1);
    EXPECT_FLOAT_EQ(actor->bones[0].links[0].translation.x, 4.0f);
    EXPECT_EQ(actor->bones[1].links[0].nodeIndex, -1);
    const facekit::FxAnim* joy = actor->FindGroup("MOODS")->Find("Joy");
    ASSERT_NE(joy, nullptr);
    EXPECT_FLOAT_EQ(joy->duration, 2.0f);
    EXPECT_EQ(joy->curves[0].nodeIndex, 0);
    EXPECT_FLOAT_EQ(joy->curves[0].Evaluate(1.0f), 0.5f);

    Bytes setData = FaceKitImage(R"({"kind": "set", "actor": "Talker", "group": "Talk",
        "animations": [{"name": "Hello", "duration": 1, "curves": [{"node": "Cheek", "keys": [0, 1]}]}]})");
    void* setSlot = nullptr;
    LoadFaceAnimSet(&setSlot, setData.data(), static_cast<uint32_t>(setData.size()));
    const facekit::FxAnim* hello = actor->FindGroup("Talk")->Find("Hello");
    ASSERT_NE(hello, nullptr);
    EXPECT_EQ(hello->curves[0].nodeIndex, 1);
    ReleaseFaceAnimSet(&setSlot);
    ReleaseFaceActor(&actorSlot);
}

// What the tool refuses; a tree written otherwise that breaks the rules keeps the rest and logs the fault.
TEST(FaceData, BrokenGraphsAndCurvesAreRefusedOrLeftOut) {
    const char* refused[] = {
        R"({"kind": "face"})",
        R"({"kind": "actor"})",
        R"({"kind": "actor", "name": "A", "nodes": [{"name": "X", "inputs": [{"node": "Y"}]}, {"name": "Y"}]})",
        R"({"kind": "actor", "name": "A", "nodes": [{"name": "X", "min": 2, "max": 1}]})",
        R"({"kind": "set", "animations": [{"name": "N", "curves": [{"node": "X", "keys": [0, 1, 2]}]}]})",
        R"({"kind": "set", "animations": [{"name": "N", "curves": [{"node": "X", "keys": [1, 0, 0, 1]}]}]})",
        R"({"kind": "actor", "name": "A", "bones": [{"name": "B", "t": [1, 2]}]})",
    };
    for (const char* json : refused) {
        JsonValue form;
        std::string why;
        Bytes image;
        ASSERT_TRUE(ParseJson(json, &form, &why)) << json;
        EXPECT_FALSE(BuildFaceKitObject(form, &image, &why)) << json;
        EXPECT_FALSE(why.empty()) << json;
    }
    Bytes data = Tree(R"({"name": "Actor", "type": "FaceActor", "children": [
        {"name": "Name", "type": "STRING", "value": "Broken"},
        {"name": "Nodes", "type": "FaceNode", "array": true, "values": [
            {"children": [{"name": "Name", "type": "STRING", "value": "X"},
                          {"name": "Inputs", "type": "FaceNodeInput", "array": true, "values": [
                              {"children": [{"name": "Node", "type": "STRING", "value": "Y"},
                                            {"name": "Weight", "type": "FLOAT", "value": 1}]}]}]},
            {"children": [{"name": "Name", "type": "STRING", "value": "Y"},
                          {"name": "Inputs", "type": "FaceNodeInput", "array": true, "values": [
                              {"children": [{"name": "Node", "type": "STRING", "value": "X"},
                                            {"name": "Weight", "type": "FLOAT", "value": 1}]}]}]}]},
        {"name": "Groups", "type": "FaceGroup", "array": true, "values": [
            {"children": [{"name": "Name", "type": "STRING", "value": "G"},
                          {"name": "Animations", "type": "FaceAnimation", "array": true, "values": [
                              {"children": [{"name": "Name", "type": "STRING", "value": "Odd"},
                                            {"name": "Curves", "type": "FaceCurve", "array": true, "values": [
                                                {"children": [{"name": "Node", "type": "STRING", "value": "X"},
                                                              {"name": "Keys", "type": "FLOAT", "array": true,
                                                               "values": [0, 1, 2]}]}]}]}]}]}]}]})");
    void* slot = nullptr;
    LoadFaceActor(&slot, data.data(), static_cast<uint32_t>(data.size()));
    auto* actor = static_cast<facekit::FxActor*>(slot);
    ASSERT_EQ(actor->nodes.size(), 2u);
    EXPECT_TRUE(actor->nodes[0].inputs.empty());  // a later node: dropped, so the graph holds no cycle
    EXPECT_FLOAT_EQ(actor->nodes[0].min, 0.0f);   // absent: the defaults
    EXPECT_FLOAT_EQ(actor->nodes[0].max, 1.0f);
    ASSERT_EQ(actor->nodes[1].inputs.size(), 1u);
    EXPECT_EQ(actor->nodes[1].inputs[0].node, 0);
    const facekit::FxAnim* odd = actor->FindGroup("G")->Find("Odd");
    ASSERT_NE(odd, nullptr);
    EXPECT_TRUE(odd->curves.empty());
    ReleaseFaceActor(&slot);
}
// ---- end of facial animation

}  // namespace
}  // namespace banktest
