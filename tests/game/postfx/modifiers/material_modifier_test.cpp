// Material modifiers: the holder's kinds, the emissive and diffuse colours written for a factor, the swap's
// states and alpha test, the substitutions posted after each factor, and the transition's speeds, duration,
// settling and the arrays kept in step when a copy cannot be made.
#include "game/postfx/modifiers/material_modifier.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/oxlib.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/render/core/geometry/geometry.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/scene/display/display.h"
#include "engine/render/scene/instance.h"
#include "game/objects/hashes.h"
#include "game/postfx/modifiers/material_modifier_set.h"
#include "game/postfx/modifiers/material_transition_modifier.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace zorva::test {
namespace {

// One call to the post service. Mode 0 attaches an instance, which is then in `instance`; mode 1
// is a substitution, with the replaced material in `a` and the modifier's copy in `b`.
struct Posted {
    uint32_t mode;
    oxGfxResource* instance;
    oxGfxResource* a;
    oxGfxResource* b;
};

// The services are plain function pointers and cannot capture a fixture, so the fakes reach the
// running test's state through these globals. SetUp points them at the fixture's members.
std::vector<Posted>* g_posted = nullptr;
// Makes every copy fail, whatever g_copiesLeft says.
bool g_copiesFail = false;
int g_copiesLeft = -1;  // copies that may still be made; -1 without limit
float g_dt = 0.0f;
// Owns each material the fakes hand out, so the pointers stay valid until the fixture is
// destroyed, even after a modifier has dropped its copy.
std::vector<std::unique_ptr<oxGfxMaterial>>* g_made = nullptr;

// Returns null once copies are switched off or used up, which is how the tests play a copy that
// cannot be made. With g_copiesLeft at 2, two calls succeed and the third fails; at -1 the counter
// is never touched.
oxGfxMaterial* FakeCopy(oxGfxMaterial* source) {
    if (g_copiesFail || g_copiesLeft == 0) return nullptr;
    if (g_copiesLeft > 0) --g_copiesLeft;
    g_made->push_back(std::make_unique<oxGfxMaterial>());
    g_made->back()->CopyFrom(source);
    g_made->back()->ClearStateBits(oxGfxMaterial::kChangedBit);  // what the modifier writes marks it again
    return g_made->back().get();
}
// Not subject to the copy switches: a new material can be had even while copies fail.
oxGfxMaterial* FakeNew() {
    g_made->push_back(std::make_unique<oxGfxMaterial>());
    return g_made->back().get();
}
void FakePost(uint32_t mode, oxGfxResource* instance, oxGfxResource* a, oxGfxResource* b) {
    g_posted->push_back({mode, instance, a, b});
}
CEntity* NoEntity(CResourceBank*, uint64_t) {
    return nullptr;
}
float FakeDt() {
    return g_dt;
}
std::vector<oxGfxMaterial*>* g_drawn = nullptr;
// Ignores the instance and reports the same list for whichever one is asked about. Two holders
// attached in one test therefore see the same materials in the same order.
void FakeInstanceMaterials(const oxGfxInstance*, std::vector<oxGfxMaterial*>& out) {
    if (g_drawn) out.insert(out.end(), g_drawn->begin(), g_drawn->end());
}

// Wraps the given nodes in a root named Item and serialises it. The checks are EXPECT and not
// ASSERT because a function that returns a value cannot use ASSERT; a malformed text is reported
// and the test goes on with what there is.
std::vector<uint8_t> Image(const std::string& fields) {
    JsonValue value;
    XmbTree tree;
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(
        ParseJson(R"({"name": "Item", "type": "Item", "children": [)" + fields + "]}", &value, &error))
        << error;
    EXPECT_TRUE(XmbTreeFromJson(value, &tree, &error)) << error;
    EXPECT_TRUE(WriteXmbImage(tree, false, &image, &error)) << error;
    return image;
}

// Gives one complete node without a trailing comma, so a caller that adds further keys writes the
// comma itself.
std::string Colour(const char* key, float x, float y, float z, float w) {
    return std::string(R"({"name": ")") + key + R"(", "type": "V", "children": [)" +
           R"({"name": "X", "type": "FLOAT", "value": )" + std::to_string(x) + "}," +
           R"({"name": "Y", "type": "FLOAT", "value": )" + std::to_string(y) + "}," +
           R"({"name": "Z", "type": "FLOAT", "value": )" + std::to_string(z) + "}," +
           R"({"name": "W", "type": "FLOAT", "value": )" + std::to_string(w) + "}]}";
}

// A test runs in a fixed order: Load makes the modifier, ModelHolds gives it a material to find,
// Activate makes the private copy, and an attach call ties it to an instance. After that SetFactor
// writes the copy and Update posts the substitution.
class MaterialModifierTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Taken before the table is overwritten, since TearDown has to give later tests the
        // services they expect.
        saved = MaterialModifierServicesInUse();
        MaterialModifierServicesInUse() = {&FakeCopy, &FakeNew, &FakePost,
                                           &NoEntity, &FakeDt,  &FakeInstanceMaterials};
        g_drawn = &drawn;
        g_posted = &posted;
        g_made = &made;
        g_copiesFail = false;
        g_copiesLeft = -1;
        g_dt = 0.0f;
        // Both groups start with a count of 0 and only point at their storage; the entries come
        // later, from ModelHolds or the test itself.
        group = {0, kRefKindMaterial, items};
        newGroup = {0, kRefKindMaterial, newItems};
        instance.geometry = &geometry;  // has geometry
        subInstances[0] = &instance;
        display.subInstanceCount = 1;
        display.subInstances = subInstances;
    }
    void TearDown() override {
        // Cleared first, while the fake services and the materials the modifier points to are
        // still there.
        holder.Clear();
        MaterialModifierServicesInUse() = saved;
        g_posted = nullptr;
        g_drawn = nullptr;
    }
    // A holder of the kind ("if" absent when kind < 0) with the "then" keys, read without a bank.
    void Load(int32_t kind, const std::string& then) {
        // A negative kind leaves out the "if" node altogether, which is not the same input as a
        // "Type" of 0, though both must end without a modifier.
        const std::string choice =
            kind < 0
                ? ""
                : R"({"name": "if", "type": "K", "children": [{"name": "Type", "type": "SINT32", "value": )" +
                      std::to_string(kind) + "}]},";
        image = Image(R"({"name": "MaterialModifier", "type": "C", "children": [)" + choice +
                      R"({"name": "then", "type": "T", "children": [)" + then + "]}]}");
        holder.Load(nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
    }
    // The model list's material group holds `material` under `id`.
    void ModelHolds(oxGfxMaterial* material, uint64_t id) {
        // A cleared list empties its groups: each use fills the group again.
        if (group.kind != kRefKindMaterial) group = {0, kRefKindMaterial, items};
        // The entry goes to the next free slot of four, and the count grows with each call.
        // Loading a known kind has to come first, because the modifier is dereferenced here, and
        // Activate has to come afterwards, because that is when the material is looked for.
        items[group.count++] = {id, material};
        holder.modifier->model = {1, &group};
    }

    MaterialModifierServices saved;
    std::vector<Posted> posted;
    std::vector<std::unique_ptr<oxGfxMaterial>> made;
    std::vector<uint8_t> image;
    RefItem items[4] = {};
    RefItem newItems[2] = {};
    RefGroup group{};
    RefGroup newGroup{};
    oxGfxMaterial patched;
    oxGfxMaterial other;
    oxGfxGenericGeometry geometry;
    oxGfxInstance instance;
    oxGfxInstance* subInstances[1] = {};
    oxGfxDisplayInstance display;
    std::vector<oxGfxMaterial*> drawn;
    CMaterialModifierGeneric holder;
};

TEST_F(MaterialModifierTest, TheChoiceMakesAModifierOnlyForTheKnownKinds) {
    // The number 2 lies between known kinds and still makes nothing. For a kind that makes no
    // modifier, the holder's type is 0 and not the number read.
    const struct {
        int32_t kind;
        uint32_t type;
    } cases[] = {{1, 1}, {3, 3}, {4, 4}, {5, 5}, {2, 0}, {0, 0}, {7, 0}, {-1, 0}};
    for (const auto& c : cases) {
        Load(c.kind, "");
        EXPECT_EQ(holder.type, c.type) << c.kind;
        EXPECT_EQ(holder.modifier != nullptr, c.type != 0) << c.kind;
        if (!holder.modifier) {
            // Every operation of an empty holder does nothing.
            holder.Activate(nullptr);
            holder.SetFactor(1.0f);
            holder.Update();
            // Setting a factor on an empty holder must not leave an update pending.
            EXPECT_EQ(holder.updatePending, 0) << c.kind;
            EXPECT_FALSE(holder.AttachInstance(&instance));
        }
    }
    EXPECT_TRUE(posted.empty());
}

TEST_F(MaterialModifierTest, TheEmissiveFactorRunsFromThePatchedColourToTheConfiguredOneTimesIntensity) {
    Load(1, Colour("Emissive", 1, 0.5f, 0, 1) + R"(, {"name": "Intensity", "type": "FLOAT", "value": 2})");
    // Set before Activate, which makes the private copy from this material.
    patched.emissive[0] = 0.2f, patched.emissive[1] = 0.1f, patched.emissive[2] = 0.4f;
    ModelHolds(&patched, 0x4D41540000000001);
    holder.Activate(nullptr);
    auto* m = holder.modifier;
    ASSERT_NE(m->privateMaterial, nullptr);
    EXPECT_EQ(m->patchedMaterial, &patched);
    // The blend comes first and the intensity multiplies its result, so even factor 0 is scaled:
    // red 0.2 × 2 = 0.4. At 0.5 red is (0.2 + 1) / 2 × 2 = 1.2 and blue (0.4 + 0) / 2 × 2 = 0.4.
    // Factors outside 0..1 are clamped: -1 gives the row of 0, and 3 the row of 1.
    const struct {
        float t;
        float r, g, b, a;
    } cases[] = {{0.0f, 0.4f, 0.2f, 0.8f, 2.0f},
                 {1.0f, 2.0f, 1.0f, 0.0f, 2.0f},
                 {0.5f, 1.2f, 0.6f, 0.4f, 2.0f},
                 {-1.0f, 0.4f, 0.2f, 0.8f, 2.0f},
                 {3.0f, 2.0f, 1.0f, 0.0f, 2.0f}};
    for (const auto& c : cases) {
        // Every write marks the copy changed, for the render thread to see.
        m->privateMaterial->ClearStateBits(oxGfxMaterial::kChangedBit);
        holder.SetFactor(c.t);
        EXPECT_NE(m->privateMaterial->State() & oxGfxMaterial::kChangedBit, 0u) << c.t;
        const float* e = m->privateMaterial->emissive;
        EXPECT_FLOAT_EQ(e[0], c.r) << c.t;
        EXPECT_FLOAT_EQ(e[1], c.g) << c.t;
        EXPECT_FLOAT_EQ(e[2], c.b) << c.t;
        EXPECT_FLOAT_EQ(e[3], c.a) << c.t;
    }
    // The shared material is never written.
    EXPECT_FLOAT_EQ(patched.emissive[0], 0.2f);
}

TEST_F(MaterialModifierTest, OneSubstitutionFollowsEachFactorAndTheFirstAttachesTheInstance) {
    Load(3, Colour("Diffuse", 1, 0, 0, 1));
    // Green against the configured red, so that at factor 0.5 one channel rises and the other
    // falls to the same 0.5.
    patched.diffuse[0] = 0.0f, patched.diffuse[1] = 1.0f, patched.diffuse[2] = 0.0f;
    ModelHolds(&patched, 7);
    holder.Activate(nullptr);
    // The copy keeps the material's shader options: a diffuse copy asking for another shader variant is
    // one the G-buffer shaders of a plain textured material have not, and was drawn unmodified.
    ASSERT_NE(holder.modifier->privateMaterial, nullptr);
    EXPECT_EQ(holder.modifier->privateMaterial->spec, patched.spec);
    holder.Activate(nullptr);  // once per load
    ASSERT_TRUE(holder.AttachInstance(&instance));
    EXPECT_FALSE(holder.AttachInstance(&instance));  // attached once
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].mode, 0u);
    EXPECT_EQ(posted[0].instance, &instance);

    holder.Update();  // nothing pending
    EXPECT_EQ(posted.size(), 1u);
    // The bit is cleared by hand so that the check after SetFactor sees a fresh mark and not an
    // earlier one.
    holder.modifier->privateMaterial->ClearStateBits(oxGfxMaterial::kChangedBit);
    holder.SetFactor(0.5f);
    EXPECT_NE(holder.modifier->privateMaterial->State() & oxGfxMaterial::kChangedBit, 0u);
    // The first call posts and clears the pending mark, so the second has nothing to do; two posts
    // in all, counting the attachment.
    holder.Update();
    holder.Update();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[1].mode, 1u);
    EXPECT_EQ(posted[1].a, &patched);
    EXPECT_EQ(posted[1].b, holder.modifier->privateMaterial);
    // Diffuse is written unscaled, its fourth component 1.
    const float* d = holder.modifier->privateMaterial->diffuse;
    EXPECT_FLOAT_EQ(d[0], 0.5f);
    EXPECT_FLOAT_EQ(d[1], 0.5f);
    EXPECT_FLOAT_EQ(d[3], 1.0f);
}

TEST_F(MaterialModifierTest, AMaterialNotFoundMakesNoCopyAndPostsNothing) {
    // The name hashes to something other than the id 7 under which the model holds its only
    // material. Without a name, as in the tests above, that material would be taken.
    const char* const named = R"({"name": "Material", "type": "STRING", "value": "ELSEWHERE"})";
    Load(1, named);
    ModelHolds(&patched, 7);
    holder.Activate(nullptr);
    EXPECT_EQ(holder.modifier->privateMaterial, nullptr);
    // Attaching does not depend on having a copy, so this posts even though nothing was found. The
    // factor and the update after it add nothing.
    holder.AttachInstance(&instance);
    holder.SetFactor(1.0f);
    holder.Update();
    EXPECT_EQ(posted.size(), 1u);  // the attachment only
    EXPECT_TRUE(made.empty());
}

TEST_F(MaterialModifierTest, AHierarchyWithoutAnInstanceThatHasGeometryAttachesNothing) {
    Load(1, "");
    ModelHolds(&patched, 7);
    holder.Activate(nullptr);
    // Attaching needs a sub-instance that has geometry. Both this display without one and a null
    // display return false and post nothing.
    instance.geometry = nullptr;
    EXPECT_FALSE(holder.AttachToHierarchy(&display));
    EXPECT_FALSE(holder.AttachToHierarchy(nullptr));
    EXPECT_TRUE(posted.empty());
    instance.geometry = &geometry;
    EXPECT_TRUE(holder.AttachToHierarchy(&display));
    // Attached, then factor 1 and its substitution.
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[1].mode, 1u);
}

TEST_F(MaterialModifierTest, TheSwapTakesTheNewStatesAtHalfWayAndAlphaTestsOnlyWithBothReferences) {
    const std::string then = R"({"name": "MaterialToPatch", "type": "STRING", "value": "OLD"})";
    const uint64_t oldHash = 0x444C4F;  // "OLD" upper-cased, byte lanes 0 to 2
    // In the packed word the top byte is the alpha reference, bit 20 the alpha test, and the two
    // lowest bits stand for the other states. References 0x40 and 0x80 blend as 64 + 0.49 × 64 =
    // 95.36, kept as 0x5F, and at 0.5 as 96, or 0x60. The low bits do not blend: they are the old
    // material's 3 below 0.5 and the new one's 1 from 0.5 on. The last two rows each lack a
    // reference on one side, so the alpha test stays off.
    const struct {
        uint32_t patchedFlags, newFlags;
        float t;
        uint32_t source;  // the packed word's low bits that come from the material copied
        uint32_t reference;
        bool alphaTest;
    } cases[] = {
        {0x40100003u, 0x80100001u, 0.49f, 0x3u, 0x5Fu, true},
        {0x40100003u, 0x80100001u, 0.5f, 0x1u, 0x60u, true},
        {0x00000003u, 0x80100001u, 1.0f, 0x1u, 0x80u, false},
        {0x40100003u, 0x00000001u, 0.0f, 0x3u, 0x40u, false},
    };
    for (const auto& c : cases) {
        // Each case loads a fresh modifier, since the flags and colours have to be in place before
        // Activate reads them.
        Load(4, then);
        patched.flags = c.patchedFlags;
        other.flags = c.newFlags;
        patched.diffuse[0] = 0.0f;
        other.diffuse[0] = 1.0f;
        patched.diffuse[3] = 0.25f;
        other.diffuse[3] = 1.0f;
        ModelHolds(&patched, oldHash);
        group.count = 1;
        // The new material comes from a list of its own, filled by hand as no bank is there to do
        // it. The group is written anew for each case because the clearing below empties it.
        newItems[0] = {9, &other};
        newGroup = {1, kRefKindMaterial, newItems};
        // The cast holds because kind 4 makes the swap modifier.
        static_cast<CMaterialSwapModifier*>(holder.modifier)->newMaterials = {1, &newGroup};
        holder.Activate(nullptr);
        oxGfxMaterial* m = holder.modifier->privateMaterial;
        ASSERT_NE(m, nullptr) << c.t;
        m->ClearStateBits(oxGfxMaterial::kChangedBit);
        holder.SetFactor(c.t);
        EXPECT_NE(m->State() & oxGfxMaterial::kChangedBit, 0u) << c.t;
        EXPECT_EQ(m->flags & 0x3u, c.source) << c.t;
        EXPECT_EQ(m->flags >> 24, c.reference) << c.t;
        EXPECT_EQ((m->flags & (1u << 20)) != 0, c.alphaTest) << c.t;
        EXPECT_FLOAT_EQ(m->diffuse[0], c.t) << c.t;  // the colours blend continuously
        // The fourth component is the copied material's own.
        EXPECT_EQ(m->diffuse[3], c.t < 0.5f ? 0.25f : 1.0f) << c.t;
        holder.Deactivate();
        // Lets the next ModelHolds start at slot 0 again. Resetting `activated` afterwards makes
        // the holder count as not yet activated, as Activate acts only once.
        group.count = 0;
        holder.Clear();
        holder.activated = 0;
    }
}

// A restart waits for the activation; then it takes the intensity and applies the look in full from its
// unmodified state, whatever factor and intensity it had.
TEST_F(MaterialModifierTest, ARestartAppliesTheFullLookAtTheGivenIntensityOnlyOnceActivated) {
    Load(1, Colour("Emissive", 1, 0.5f, 0, 1) + R"(, {"name": "Intensity", "type": "FLOAT", "value": 2})");
    patched.emissive[0] = 0.2f, patched.emissive[1] = 0.1f, patched.emissive[2] = 0.4f;
    ModelHolds(&patched, 0x4D41540000000001);
    auto* m = holder.modifier;
    m->SetIntensity(0.5f);
    holder.Restart(1.0f);
    EXPECT_FLOAT_EQ(m->intensityMultiplier, 0.5f) << "not activated: nothing";
    EXPECT_EQ(holder.updatePending, 0);
    holder.Activate(nullptr);
    holder.SetFactor(0.25f);
    // Lowered again so that the restart has something to overwrite; a value left at 1 would prove
    // nothing.
    m->SetIntensity(0.5f);
    holder.Restart(1.0f);
    EXPECT_FLOAT_EQ(m->intensityMultiplier, 1.0f);
    // The restart writes the copy at once but leaves the posting to the next Update.
    EXPECT_EQ(holder.updatePending, 1);
    const float* e = m->privateMaterial->emissive;
    // The full look is colour × configured intensity × multiplier: red 1 × 2 × 1 = 2, green 0.5 ×
    // 2 × 1 = 1. The earlier factor 0.25 leaves no trace.
    EXPECT_FLOAT_EQ(e[0], 2.0f);
    EXPECT_FLOAT_EQ(e[1], 1.0f);
    EXPECT_FLOAT_EQ(e[2], 0.0f);
}

// An owner's array finds a holder by its modifier's name (the first of two alike) and restarts only a
// holder that exists.
TEST_F(MaterialModifierTest, TheOwnersArrayFindsAHolderByNameAndRestartsOnlyAnExistingOne) {
    // Builds one array element. The name is pasted between JSON quotes, so it must not contain
    // quotes or backslashes.
    auto element = [](const char* name) {
        return std::string(
                   R"({"children": [{"name": "MaterialModifier", "type": "C", "children": [{"name": "if", "type": "K",)"
                   R"( "children": [{"name": "Type", "type": "SINT32", "value": 1}]}, {"name": "then", "type": "T",)"
                   R"( "children": [{"name": "Name", "type": "STRING", "value": ")") +
               name + R"("}]}]}]})";
    };
    std::vector<uint8_t> arrayImage =
        Image(R"({"name": "MaterialsModifier", "type": "G", "array": true, "values": [)" + element("WINE") +
              "," + element("WATER") + "," + element("WATER") + "]}");
    const oxXMBNode root = oxXMBNode::InitFromBuffer(arrayImage.data(), arrayImage.size());
    CMaterialModifierList list("Bottle", nullptr, root.GetChildByName("MaterialsModifier"));
    ASSERT_EQ(list.Count(), 3);
    // The lookup hashes in upper case, so "water" finds "WATER", and of the two elements so named
    // it gives index 1 and not 2. A miss gives -1.
    const struct {
        const char* name;
        int32_t index;
    } cases[] = {{"WINE", 0}, {"water", 1}, {"MILK", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(list.FindByName(HashStringUpper64(c.name, int32_t(std::strlen(c.name)))), c.index)
            << c.name;
    // Has to precede the restarts, since a holder that is not activated ignores them.
    list.Activate(nullptr);
    for (int32_t i = 0; i < 3; ++i)
        list.Holder(i)->modifier->SetIntensity(0.5f);
    // Both -1, the result of a failed lookup, and 3, one past the end, are ignored, so a caller
    // can pass on what FindByName returned. Only holder 2 goes back to full intensity, although
    // none of the three was given a material to patch.
    list.Restart(-1, 1.0f);
    list.Restart(3, 1.0f);
    list.Restart(2, 1.0f);
    const float expected[] = {0.5f, 0.5f, 1.0f};
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(list.Holder(i)->modifier->intensityMultiplier, expected[i]) << i;
    list.Deactivate();
}

// An owner's array: element i is holder i; a factor reaches only a holder that exists, and the first
// substitution of a holder is logged once with the material it replaces and the copy's emissive colour.
TEST_F(MaterialModifierTest, TheOwnersArraySetsHoldersByIndexAndLogsEachFirstSubstitutionOnce) {
    // Keeps the text of every logged line, so the test can count the lines as well as read them.
    class Sink : public oxLogSink {
      public:
        uint32_t Output(int, const char*, const char*, int, const char* text) override {
            texts.emplace_back(text);
            return 0;
        }
        std::vector<std::string> texts;
    } sink;
    oxLogChannel log{"modifiers test", 1, 0, 0};
    log.SetSink(&sink);
    // The modifiers' log is a global pointer to the local channel, which in turn points to the
    // local sink; it is set back to null before both go out of scope.
    SetMaterialModifierLog(&log);
    const std::string element =
        R"({"children": [{"name": "MaterialModifier", "type": "C", "children": [{"name": "if", "type": "K",)"
        R"( "children": [{"name": "Type", "type": "SINT32", "value": 1}]}, {"name": "then", "type": "T",)"
        R"( "children": [)" +
        Colour("Emissive", 1, 0.5f, 0, 1) + R"(, {"name": "Intensity", "type": "FLOAT", "value": 2}]}]}]})";
    std::vector<uint8_t> arrayImage =
        Image(R"({"name": "MaterialsModifier", "type": "G", "array": true, "values": [)" + element + "," +
              element + "]}");
    const oxXMBNode root = oxXMBNode::InitFromBuffer(arrayImage.data(), arrayImage.size());
    CMaterialModifierList list("Door", nullptr, root.GetChildByName("MaterialsModifier"));
    ASSERT_EQ(list.Count(), 2);
    for (int i = 0; i < 2; ++i) {
        CMaterialModifier* m = list.Holder(i)->modifier;
        ASSERT_NE(m, nullptr);
        // Both holders get the same material, each through an item and a group of its own.
        items[i] = {uint64_t(i + 1), &patched};
    }
    RefGroup groups[2] = {{1, kRefKindMaterial, &items[0]}, {1, kRefKindMaterial, &items[1]}};
    list.Holder(0)->modifier->model = {1, &groups[0]};
    list.Holder(1)->modifier->model = {1, &groups[1]};
    list.Activate(nullptr);
    list.Holder(0)->AttachInstance(&instance);
    list.Holder(1)->AttachInstance(&instance);
    // Drops the two attachments, so that from here on the list holds substitutions only.
    posted.clear();
    // Index -1 and index 2, one past the end, reach no holder, so the update that follows finds
    // nothing pending.
    list.SetFactor(-1, 1.0f);
    list.SetFactor(2, 1.0f);
    list.Update();
    EXPECT_TRUE(posted.empty());
    // Two factors with an update after each give two substitutions but a single log line, because
    // only a holder's first one is logged.
    list.SetFactor(1, 1.0f);
    list.Update();
    list.SetFactor(1, 0.0f);
    list.Update();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].b, list.Holder(1)->modifier->privateMaterial);
    ASSERT_EQ(sink.texts.size(), 1u);
    char expected[160];
    // The line names the holder by its index and the owner by the name given to the list. The
    // emissive colour is the copy's at factor 1: (1, 0.5, 0, 1) × 2 = (2, 1, 0, 2). The cast
    // matches the %llX format, whatever type the hash has.
    std::snprintf(
        expected, sizeof expected,
        "Material modifier 1 of Door: drawn in place of material %016llX, emissive (2.00, 1.00, 0.00, "
        "2.00)\n",
        static_cast<unsigned long long>(patched.Name().value));
    EXPECT_EQ(sink.texts[0], expected);
    // Reaches both holders, so two more substitutions make four. Holder 1 has had its line
    // already, and only holder 0 adds one.
    list.SetFactorAll(1.0f);
    list.Update();
    EXPECT_EQ(posted.size(), 4u);
    EXPECT_EQ(sink.texts.size(), 2u);  // holder 0's first
    list.Deactivate();
    EXPECT_EQ(list.Holder(0)->modifier->privateMaterial, nullptr);
    SetMaterialModifierLog(nullptr);
}

// ---- Transition -------------------------------------------------------------------------------------------

class MaterialTransitionTest : public MaterialModifierTest {
  protected:
    // An instance whose geometry draws `count` materials, each with emissive (0, 0, 0, 1).
    void GeometryWith(int count) {
        for (int i = 0; i < count; ++i) {
            // Held through unique_ptr so that the addresses put in `drawn` stay valid when the
            // vector grows.
            materials.push_back(std::make_unique<oxGfxMaterial>());
            materials.back()->emissive[0] = 0.0f;
            drawn.push_back(materials.back().get());
        }
    }
    // Dereferences without a check, so it is for holders loaded with kind 5, the transition.
    CMaterialTransitionModifier& Transition() { return *holder.Transition(); }
    std::vector<std::unique_ptr<oxGfxMaterial>> materials;
};

TEST_F(MaterialTransitionTest, ADifferenceOfOneMovesAtATenthPerSecondAndSettles) {
    Load(5, Colour("Emissive", 1, 0, 0, 1) + R"(, {"name": "EmissiveFactor", "type": "FLOAT", "value": 1})");
    GeometryWith(1);
    holder.Activate(nullptr);
    ASSERT_TRUE(holder.AttachToHierarchy(&display));
    CMaterialTransitionModifier& t = Transition();
    // The duration follows from the largest distance to cover: a difference of 1 at 0.1 a second
    // takes 10 seconds.
    EXPECT_FLOAT_EQ(t.duration, 10.0f);
    ASSERT_EQ(t.MaterialCount(), 1u);
    EXPECT_FLOAT_EQ(t.emissiveSpeed[0], 0.1f);
    // The factor-1 update of the attachment ran with dt 0: one second now moves the channel by 0.1.
    g_dt = 1.0f;
    holder.SetFactor(1.0f);
    holder.Update();
    // One second at speed 0.1 takes red from 0 to 0.1. Diffuse runs at the same pace in the other
    // direction, from 1 to 0.9.
    EXPECT_FLOAT_EQ(t.current.emissive[0].v[0], 0.1f);
    // The copy: emissive × emissive factor (1 at the start, moving towards 1), diffuse as it stands (the
    // material's white on its way to the default target, black, its fourth component 0), marked changed.
    const oxGfxMaterial& copy = *t.privateMaterials[0];
    EXPECT_FLOAT_EQ(copy.emissive[0], 0.1f);
    EXPECT_EQ(copy.emissive[3], 0.0f);
    EXPECT_FLOAT_EQ(copy.diffuse[0], 0.9f);
    EXPECT_EQ(copy.diffuse[3], 0.0f);
    EXPECT_NE(copy.State() & oxGfxMaterial::kChangedBit, 0u);
    EXPECT_EQ(t.substitutionsPosted, 2u);  // the attachment's update and this one
    // Still pending, because the target is not reached: unlike the other kinds, a transition stays
    // pending across updates until it settles.
    EXPECT_EQ(holder.updatePending, 1);
    // Ten more seconds land it on the target (never past it), and the transition stops although the
    // target's fourth component (1) is not the current one (0).
    g_dt = 10.0f;
    holder.Update();
    // An unchecked step would give 0.1 + 10 × 0.1 = 1.1; the move stops at the target, 1.
    EXPECT_FLOAT_EQ(t.current.emissive[0].v[0], 1.0f);
    EXPECT_EQ(t.current.emissive[0].v[3], 0.0f);
    EXPECT_EQ(holder.updatePending, 0);
}

TEST_F(MaterialTransitionTest, TransitionFromTakesTheOthersTargetAndDuration) {
    Load(5, Colour("Emissive", 1, 0, 0, 1));
    GeometryWith(2);
    holder.Activate(nullptr);
    ASSERT_TRUE(holder.AttachToHierarchy(&display));
    CMaterialModifierGeneric source;
    // A buffer of its own, as `image` holds the record of the fixture's holder.
    std::vector<uint8_t> sourceImage = Image(
        R"({"name": "MaterialModifier", "type": "C", "children": [{"name": "if", "type": "K", "children": [{"name": "Type", "type": "SINT32", "value": 5}]},)"
        R"({"name": "then", "type": "T", "children": [)" +
        Colour("Emissive", 0, 0.5f, 0, 1) + "]}]}");
    source.Load(nullptr, oxXMBNode::InitFromBuffer(sourceImage.data(), sourceImage.size()));
    source.Activate(nullptr);
    // The source is attached too, so that it has a target for each material that the receiving
    // holder can take over index by index.
    ASSERT_TRUE(source.AttachToHierarchy(&display));
    EXPECT_TRUE(holder.TransitionFrom(source, 2.0f));
    CMaterialTransitionModifier& t = Transition();
    // The given duration replaces the one derived from the distance, and the speeds follow from
    // it: green has 0.5 to cover in 2 seconds, hence 0.25 a second. Checking index 1 shows that
    // the second material is driven as well as the first.
    EXPECT_FLOAT_EQ(t.duration, 2.0f);
    EXPECT_FLOAT_EQ(t.target.emissive[1].v[1], 0.5f);
    EXPECT_FLOAT_EQ(t.emissiveSpeed[1], 0.25f);
    EXPECT_EQ(holder.updatePending, 1);
    CMaterialModifierGeneric empty;
    // A holder without a modifier has no target to offer, so the call reports failure.
    EXPECT_FALSE(holder.TransitionFrom(empty, 2.0f));
}

TEST_F(MaterialTransitionTest, AFactorOfZeroKeepsTheCurrentValuesAndFadeBackTargetsTheInitialOnes) {
    Load(5, Colour("Diffuse", 0, 0, 1, 1));
    GeometryWith(1);
    holder.Activate(nullptr);
    ASSERT_TRUE(holder.AttachToHierarchy(&display));
    CMaterialTransitionModifier& t = Transition();
    // Three colour sets are in play: the initial one from the material, the current one that
    // moves, and the target it moves to. Factor 0 sets the target to the current values, which
    // stops the movement where it is; factor 1 brings back the configured target.
    holder.SetFactor(0.0f);
    EXPECT_FLOAT_EQ(t.target.diffuse[0].v[2], t.current.diffuse[0].v[2]);
    holder.SetFactor(1.0f);
    EXPECT_FLOAT_EQ(t.target.diffuse[0].v[2], 1.0f);
    holder.FadeBack();
    EXPECT_FLOAT_EQ(t.target.diffuse[0].v[2], t.initial.diffuse[0].v[2]);
}

TEST_F(MaterialTransitionTest, AFailedCopyLeavesEveryArrayInStep) {
    Load(5, "");
    GeometryWith(3);
    holder.Activate(nullptr);
    // Set only now, so that the limit applies to the copies made while attaching, one for each
    // drawn material.
    g_copiesLeft = 2;  // the third material's copy fails
    ASSERT_TRUE(holder.AttachToHierarchy(&display));
    CMaterialTransitionModifier& t = Transition();
    // Attaching succeeds with the two materials that could be copied. The arrays share one index,
    // so a material without a copy must have no entry in any of them; one entry too many would
    // pair a material with another's speed or colour.
    EXPECT_EQ(t.MaterialCount(), 2u);
    for (size_t count : {t.patchedMaterials.size(), t.emissiveSpeed.size(), t.diffuseSpeed.size(),
                         t.specularSpeed.size(), t.emissiveFactorSpeed.size(), t.specularFactorSpeed.size()})
        EXPECT_EQ(count, 2u);
    for (const SMaterialColorSet* set : {&t.initial, &t.current, &t.target})
        for (size_t count : {set->specularFactor.size(), set->emissiveFactor.size(), set->emissive.size(),
                             set->diffuse.size(), set->specular.size()})
            EXPECT_EQ(count, 2u);
    g_copiesFail = true;
    // Attaching again starts the arrays over: with no copy at all the call fails, and the initial
    // set is empty instead of keeping the two entries from before.
    EXPECT_FALSE(holder.AttachToHierarchy(&display));
    EXPECT_EQ(t.initial.Count(), 0u);
}

TEST_F(MaterialTransitionTest, ANamedMaterialIsTheOnlyOneDriven) {
    Load(5, R"({"name": "Material", "type": "STRING", "value": "B"})" + std::string(",") +
                Colour("Emissive", 1, 1, 1, 1));
    GeometryWith(2);
    // The one-letter name "B" hashes to the character's own code in the lowest byte, so the
    // literal serves as the id.
    ModelHolds(materials[1].get(), 'B');
    holder.Activate(nullptr);
    ASSERT_TRUE(holder.AttachToHierarchy(&display));
    CMaterialTransitionModifier& t = Transition();
    // Drops what attaching posted, leaving only the update below to be counted.
    posted.clear();
    g_dt = 1.0f;
    holder.SetFactor(1.0f);
    holder.Update();
    // Both materials have entries, but only the named one at index 1 moves, by 0.1 in its one
    // second. The other keeps its colour and gets no substitution.
    EXPECT_FLOAT_EQ(t.current.emissive[1].v[0], 0.1f);
    EXPECT_EQ(t.current.emissive[0].v[0], 0.0f);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].a, materials[1].get());
}

TEST_F(MaterialTransitionTest, ANamedMaterialTheInstanceDoesNotHaveChangesNothing) {
    Load(5, R"({"name": "Material", "type": "STRING", "value": "NOWHERE"})" + std::string(",") +
                Colour("Emissive", 1, 1, 1, 1));
    GeometryWith(1);
    holder.Activate(nullptr);
    // An unmatched name does not make attaching fail; the arrays are built as usual, and it is the
    // factor that has nothing to act on.
    ASSERT_TRUE(holder.AttachToHierarchy(&display));
    CMaterialTransitionModifier& t = Transition();
    // Read after attaching, so that the comparison covers the factor and the update alone.
    const float before = t.target.emissive[0].v[0];
    posted.clear();
    g_dt = 1.0f;
    holder.SetFactor(0.5f);
    holder.Update();
    EXPECT_EQ(t.target.emissive[0].v[0], before);
    EXPECT_TRUE(posted.empty());
}

}  // namespace
}  // namespace zorva::test
