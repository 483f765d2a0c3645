// Burnable object parts on a small box mesh: the brush they fill, the effect bits their flags give, the
// break threshold, breaking and constraint weakening, the burn ratio and fade, ash decals, the hero's
// handling, the burning mesh read from its data and a part that finds no brush.
#include "game/fire/burnable_part.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/platform/math/gameplay_math.h"
#include "game/fire/fire_elements.h"
#include "game/objects/actors/actor_entity.h"
#include "tests/game/objects/objects_fixture.h"

namespace {

using zorva::test::ItemTree;

// The hooks are lambdas without captures, so they reach the test through these globals. The
// fixture's constructor resets them, and no value carries over from one test to the next.
float g_Clock = 0.0f;
float g_Step = 0.0f;
bool g_Handled = false;
// Each strength handed to the constraint hook, in order; its size is also the number of calls.
std::vector<float> g_Strengths;
int g_Breaks = 0;
std::vector<std::string> g_Log;

// The eight corners of a box of half size 0.5, each linked to its three neighbours.
struct BoxMesh {
    // Bits 0, 1 and 2 of a corner's index choose the sign of x, y and z, so corner 5 is (0.5,
    // -0.5, 0.5). The mesh points into this object's own arrays, so a copy would still refer to
    // the first object.
    BoxMesh() {
        for (int i = 0; i < 8; ++i)
            vertices[i] = {(i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f, 1.0f};
        // A link is stored only from the corner whose bit is clear, so each edge appears once:
        // corner 0 links to 1, 2 and 4, corner 6 only to 7. That makes 8 * 3 / 2 = 12 edges.
        for (uint32_t a = 0; a < 8; ++a)
            for (uint32_t bit = 1; bit < 8; bit <<= 1)
                if (!(a & bit)) links.push_back(a), links.push_back(a | bit);
        mesh.vertices = vertices;
        mesh.vertexCount = 8;
        // Taken after the last push_back, which could have moved the vector's memory.
        mesh.links = links.data();
        mesh.linkCount = int32_t(links.size() / 2);
        mesh.box[0] = {-0.5f, -0.5f, -0.5f, 1.0f};
        mesh.box[1] = {0.5f, 0.5f, 0.5f, 1.0f};
        // Filled here but not attached to the mesh; a test that wants modifiers sets the pointer
        // and the count itself.
        for (float& m : modifiers)
            m = 2.0f;
    }
    Vec4 vertices[8];
    std::vector<uint32_t> links;
    float modifiers[8];
    CBurningMesh mesh;
};

// Extra items are joined on with a comma, so they must be complete items without a comma at either
// end.
std::string Entry(uint32_t flags, const std::string& more = "") {
    return R"({"name": "Flags", "type": "UINT32", "array": true, "values": [)" + std::to_string(flags) +
           R"(]}, {"name": "refMesh", "type": "UINT64", "value": 7})" + (more.empty() ? "" : ", " + more);
}

class BurnablePartTest : public zorva::test::ObjectModelTest {
  protected:
    BurnablePartTest() {
        g_Clock = g_Step = 0.0f;
        g_Handled = false;
        g_Strengths.clear();
        g_Breaks = 0;
        g_Log.clear();
        // The hooks are global, so the destructor replaces them with empty ones.
        CBurnablePartHooks hooks;
        hooks.clock = [] { return g_Clock; };
        hooks.frameStep = [] { return g_Step; };
        hooks.handledByHero = [](const CActorEntity&, uint64_t) { return g_Handled; };
        hooks.setConstraintStrength = [](CActorEntity&, uint64_t, float f) { g_Strengths.push_back(f); };
        hooks.breakConstraints = [](CActorEntity&, uint64_t) { ++g_Breaks; };
        hooks.log = [](const char* line) { g_Log.emplace_back(line); };
        SetBurnablePartHooks(hooks);
        burner.owner = &actor;
        // Expected world values build on this position: a box of half size 0.5 spans x from 2.5 to
        // 3.5.
        actor.worldMatrix = Mat44SetTranslation({3.0f, 1.0f, 5.0f, 1.0f});
    }
    ~BurnablePartTest() override {
        // Cleared first because it may point at bodyWord, which is not a real controller.
        actor.body = nullptr;
        if (part.brush) FireBrushHost().FreeFireBrushState(part.brush);
        part.brush = nullptr;
        SetBurnablePartHooks({});
    }
    // Reads the entry and binds the part to the box mesh.
    void Make(const std::string& entry) {
        // Kept in a member so that the bytes stay in place after this helper returns.
        image = ItemTree(entry);
        // Load obtains the brush and Attach fills it, so the order is fixed. A fatal assertion
        // here leaves only this helper, not the test that called it.
        ASSERT_TRUE(part.Load(nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size())));
        part.elements = elements;
        ASSERT_TRUE(part.Attach(nullptr, &box.mesh, &burner));
    }
    // The game's buffer with n elements burnt out and the given fuel left.
    void Burn(int32_t burntOut, float fuelLeft) {
        // One element burns as long as any is left. Burn(3, f) gives 3 burnt out, 1 burning and 4
        // intact; Burn(8, f) gives 8 burnt out and nothing else.
        CFireBrushState::Buffer& b = part.WriteBuffer();
        b.burntOut = burntOut;
        b.intact = 8 - burntOut - (burntOut < 8 ? 1 : 0);
        b.burning = burntOut < 8 ? 1u : 0u;
        b.fuel = fuelLeft;
    }

    BoxMesh box;
    CFireElement elements[8];
    CActorEntity actor;
    CActorBurner burner;
    CBurnablePart part;
    std::vector<uint8_t> image;
    // Only the address is used, cast to a controller pointer so that the actor has a non-null
    // body; the fixture's hooks do not read it.
    int bodyWord = 0;
};

TEST_F(BurnablePartTest, AttachFillsTheBrushAsAnObjectPartOfTheMesh) {
    Make(Entry(0));
    const CFireBrushState& brush = *part.brush;
    EXPECT_EQ(brush.kind, 2u);
    EXPECT_EQ(brush.kindWord, 1u);
    EXPECT_EQ(brush.owner, &part);
    EXPECT_EQ(brush.cellCount, 8);
    EXPECT_EQ(brush.linkCount, 12);
    EXPECT_EQ(brush.cells, static_cast<const void*>(elements));
    EXPECT_EQ(part.elementCount, 8);
    // A ratio of -1 means that nothing has burnt out yet, as opposed to a share of 0.
    EXPECT_FLOAT_EQ(part.attachment.ratio, -1.0f);
    for (const CFireFxInstance& e : part.emitters)
        EXPECT_EQ(e.Capacity(), 8u);
    EXPECT_FALSE(part.Attach(nullptr, nullptr, &burner)) << "no mesh, no part";
    CActorBurner orphan;
    EXPECT_FALSE(part.Attach(nullptr, &box.mesh, &orphan)) << "a burner without an actor";
}

TEST_F(BurnablePartTest, FlagsGiveTheBrushItsEffectBits) {
    // The bits are rearranged, not copied: 0x8 gives 4, 0x4 gives 1 and 0x2 gives 2, so 0xE gives
    // 4 + 1 + 2 = 7. Flag 0x1 adds no bit.
    const struct {
        uint32_t flags;
        uint32_t bits;
    } kCases[] = {{0x8, 4}, {0x4, 1}, {0x2, 2}, {0xE, 7}, {0x1, 0}};
    for (const auto& c : kCases) {
        Make(Entry(c.flags));
        EXPECT_EQ(part.brush->effectFlags, c.bits) << "flags " << c.flags;
        // The next Make loads the part again and takes another brush, so this one goes back to the
        // host first.
        FireBrushHost().FreeFireBrushState(part.brush);
        part.brush = nullptr;
    }
    // A modifier array as long as the brush turns bit 3 on; another length is ignored.
    box.mesh.modifiers[0] = box.modifiers;
    box.mesh.modifierCounts[0] = 8;
    Make(Entry(0x2000));
    EXPECT_EQ(part.brush->effectFlags, 8u);
    EXPECT_EQ(part.brush->modifiers[0], box.modifiers);
    box.mesh.modifierCounts[0] = 7;
    // Reset works out the effect bits again from the mesh and the actor, without a new Load. Seven
    // modifiers for eight cells are dropped, and bit 3 goes with them.
    part.Reset();
    EXPECT_EQ(part.brush->effectFlags, 0u);
    EXPECT_EQ(part.brush->modifiers[0], nullptr);
    // The mismatched count is still in place, so the pooled actor's bit stands alone.
    actor.stateFlags |= kEntityPooled;
    part.Reset();
    EXPECT_EQ(part.brush->effectFlags, 64u);
}

TEST_F(BurnablePartTest, AfterResetBothBuffersHoldTheTransformAndTheBoxes) {
    Make(Entry(0, R"({"name": "LogicalBBoxScaling", "type": "FLOAT", "value": 1.1})"));
    // The scale applies to the half size: 0.5 * 1.1 = 0.55. In the world that gives 3 - 0.55 =
    // 2.45 for the lowest x and 5 + 0.55 = 5.55 for the highest z.
    EXPECT_FLOAT_EQ(part.boxScale, 1.1f);
    const CFireBrushState::Buffer& a = part.brush->buffers[0];
    const CFireBrushState::Buffer& b = part.brush->buffers[1];
    EXPECT_EQ(std::memcmp(&a.matrix, &b.matrix, sizeof(Mat44)), 0);
    EXPECT_FLOAT_EQ(a.matrix.r[3].x, 3.0f);
    EXPECT_FLOAT_EQ(a.inverse.r[3].x, -3.0f);
    for (const CFireBrushState::Buffer* buffer : {&a, &b}) {
        EXPECT_NEAR(buffer->localBox[1].x, 0.55f, 1e-6f);
        EXPECT_NEAR(buffer->worldBox[0].x, 2.45f, 1e-5f);
        EXPECT_NEAR(buffer->worldBox[1].z, 5.55f, 1e-5f);
        EXPECT_EQ(buffer->intact, 8);
    }
    // A moved actor is seen by the next transform update only.
    actor.worldMatrix = Mat44SetTranslation({4.0f, 1.0f, 5.0f, 1.0f});
    part.Step();
    // Set only in the step that finds a different matrix, and cleared by the next one. The box has
    // moved with the actor: 4 - 0.55 = 3.45.
    EXPECT_EQ(part.transformChanged, 1);
    EXPECT_NEAR(part.WriteBuffer().worldBox[0].x, 3.45f, 1e-5f);
    part.Step();
    EXPECT_EQ(part.transformChanged, 0);
}

TEST_F(BurnablePartTest, TheBreakThresholdLiesBetweenMinimumAndMaximumEvenWhenSwapped) {
    Make(Entry(0, R"({"name": "BreakPercentageMin", "type": "FLOAT", "value": 80.0},
                    {"name": "BreakPercentageMax", "type": "FLOAT", "value": 60.0})"));
    bool below70 = false, above70 = false;
    // The thresholds come from a stream of their own: the thread's draws are left as they were.
    SeedRand15(5);
    const uint32_t before = Rand15State();
    // Each Reset draws a new threshold. Forty draws are enough to expect values on both sides of
    // 70, the middle of the range.
    for (int i = 0; i < 40; ++i) {
        part.Reset();
        EXPECT_GE(part.breakThreshold, 60.0f);
        EXPECT_LE(part.breakThreshold, 80.0f);
        below70 |= part.breakThreshold < 70.0f;
        above70 |= part.breakThreshold > 70.0f;
    }
    EXPECT_TRUE(below70 && above70) << "the draw spreads over the range";
    EXPECT_EQ(Rand15State(), before);
}

TEST_F(BurnablePartTest, APartBreaksOnceOnItsCriterion) {
    // Equal limits pin the threshold at exactly 50, so the random draw plays no part.
    const std::string at50 = R"({"name": "BreakPercentageMin", "type": "FLOAT", "value": 50.0},
                                {"name": "BreakPercentageMax", "type": "FLOAT", "value": 50.0})";
    // The hook that breaks constraints is reached only with a body and a followed node; the last
    // case below leaves out the node.
    actor.body = reinterpret_cast<oxPhysController*>(&bodyWord);
    // The fuel criterion: more than half the fuel burnt; with 0x20 as well, the burnt-out share is not used.
    for (uint32_t flags : {0x10u, 0x30u}) {
        Make(Entry(flags, at50 + R"(, {"name": "NodeToFollow", "type": "UINT64", "value": 9})"));
        const float total = part.brush->totalFuel;
        ASSERT_GT(total, 0.0f);
        // Seven of eight burnt out is 87.5 %, enough for the burnt-out criterion. With 0x30 the
        // part must still hold, because only the fuel counts and its burnt share is exactly 50 %.
        Burn(7, total * 0.5f);
        part.Step();
        EXPECT_EQ(part.broken, 0) << "flags " << flags << ": exactly half is not more than half";
        // Now 51 % of the fuel is burnt and no element is burnt out, so the fuel alone causes the
        // break.
        Burn(0, total * 0.49f);
        part.Step();
        EXPECT_EQ(part.broken, 1);
        // The criterion still holds in this step, but a part that is already broken is not broken
        // again.
        part.Step();
        EXPECT_EQ(g_Breaks, 1) << "broken once";
        g_Breaks = 0;
        FireBrushHost().FreeFireBrushState(part.brush);
        part.brush = nullptr;
    }
    // The burnt-out share: half the elements burnt out is enough.
    Make(Entry(0x20, at50));
    // Three of eight is 37.5 %, below the threshold, although 99 % of the fuel is gone.
    Burn(3, part.brush->totalFuel * 0.01f);
    part.Step();
    EXPECT_EQ(part.broken, 0);
    // Four of eight is exactly 50 %. Here reaching the threshold is enough, while the fuel
    // criterion has to exceed it.
    Burn(4, part.brush->totalFuel);
    part.Step();
    EXPECT_EQ(part.broken, 1);
    EXPECT_EQ(g_Breaks, 0) << "no body followed: nothing to tell the physics";
}

TEST_F(BurnablePartTest, ABurningPartWeakensItsBodysConstraintsByTheBurntFuel) {
    actor.body = reinterpret_cast<oxPhysController*>(&bodyWord);
    Make(Entry(0x800, R"({"name": "MechaConstraintPercentageLoss", "type": "FLOAT", "value": 50.0},
                        {"name": "NodeToFollow", "type": "UINT64", "value": 9})"));
    // 40 % of the fuel is burnt and the largest loss is 50 %, so the strength is 1 - 0.4 * 0.5 =
    // 0.8.
    Burn(2, part.brush->totalFuel * 0.6f);
    part.Step();
    ASSERT_EQ(g_Strengths.size(), 1u);
    EXPECT_NEAR(g_Strengths[0], 0.8f, 1e-5f);
    // Intact or all burnt out: no weakening.
    part.WriteBuffer().intact = 8;
    part.WriteBuffer().burntOut = 0;
    part.Step();
    Burn(8, 0.0f);
    part.Step();
    // Still the single call from the first step: neither of the two later steps reported a
    // strength.
    EXPECT_EQ(g_Strengths.size(), 1u);
}

TEST_F(BurnablePartTest, TheBurnRatioAndTheFadeOfABurntPart) {
    Make(Entry(0x80));
    Burn(0, part.brush->totalFuel);
    part.Step();
    EXPECT_FLOAT_EQ(part.attachment.ratio, -1.0f) << "nothing burnt out yet";
    EXPECT_FLOAT_EQ(part.attachment.fade, 1.0f);
    g_Clock = 10.0f;
    // One of eight elements is burnt out, a ratio of 0.125. The fade starts at this clock value,
    // not at zero.
    Burn(1, part.brush->totalFuel);
    part.Step();
    EXPECT_FLOAT_EQ(part.attachment.ratio, 0.125f);
    EXPECT_FLOAT_EQ(part.attachment.publishedRatio, 0.125f);
    EXPECT_FLOAT_EQ(part.attachment.fade, 1.0f);
    // The fade falls in a straight line over 8 seconds: 1 - (14 - 10) / 8 = 0.5, and it reaches 0
    // at 18.
    g_Clock = 14.0f;
    part.Step();
    EXPECT_FLOAT_EQ(part.attachment.fade, 0.5f);
    g_Clock = 18.0f;
    part.Step();
    EXPECT_FLOAT_EQ(part.attachment.fade, 0.0f);
    // With both ratio flags the fuel's share wins.
    part.flags = 0xC0;
    // A quarter of the fuel is left, so its burnt share is 0.75; the element count would give
    // 0.125 again.
    Burn(1, part.brush->totalFuel * 0.25f);
    part.Step();
    EXPECT_FLOAT_EQ(part.attachment.ratio, 0.75f);
}

TEST_F(BurnablePartTest, AshDecalsAreDueOverTheirTimeOnceThePartBroke) {
    Make(Entry(0x100, R"({"name": "DecalsParams", "type": "D", "children": [
                           {"name": "NumberOfAshesDecalsToGenerate", "type": "SINT32", "value": 10},
                           {"name": "TimeToGenerateAllAshesDecals", "type": "FLOAT", "value": 8.0}]})"));
    g_Step = 0.5f;
    part.Step();
    EXPECT_EQ(part.ashTarget, 0);
    EXPECT_FLOAT_EQ(part.ashElapsed, 0.0f) << "the ash time waits for the break";
    // Set by hand so that the ash time starts without meeting a break criterion.
    part.broken = 1;
    for (int i = 0; i < 8; ++i)
        part.Step();
    EXPECT_FLOAT_EQ(part.ashElapsed, 4.0f);
    // The target is worked out from the time before this step is added: 10 * 4.0 / 8.0 = 5.
    part.Step();
    EXPECT_EQ(part.ashTarget, 5);
    EXPECT_EQ(part.ashGenerate, 1);
    part.ashGenerated = 5;
    // Now 10 * 4.5 / 8.0 = 5.625 is cut to 5, so nothing is owed. Adding the step first would give
    // 5.0 s and a sixth decal.
    part.Step();
    EXPECT_EQ(part.ashGenerate, 0) << "5 made, 5 due at 4.5 s";
    part.ashGenerated = 10;
    part.Step();
    EXPECT_EQ(part.ashTarget, 0) << "all made";
}

TEST_F(BurnablePartTest, AHandledPartWidensItsBoxAndMarksItsZones) {
    actor.body = reinterpret_cast<oxPhysController*>(&bodyWord);
    Make(Entry(0, R"({"name": "NodeToFollow", "type": "UINT64", "value": 9},
                    {"name": "BrushParams", "type": "P", "children": [
                      {"name": "AdditionnalVerticalTransfer", "type": "FLOAT", "value": 0.75}]})"));
    // One reference serves the whole test, since Step does not change which buffer WriteBuffer
    // returns.
    const CFireBrushState::Buffer& b = part.WriteBuffer();
    // The actor's y of 1.0 plus the half size 0.5 gives 1.5, and the vertical transfer raises the
    // top by another 0.75.
    EXPECT_NEAR(b.worldBox[1].y, 1.5f + 0.75f, 1e-5f);
    EXPECT_EQ(b.zoneFlags & 2u, 0u);
    g_Handled = true;
    part.Step();
    EXPECT_NEAR(b.localBox[1].x, 1.0f, 1e-6f) << "scale 2.0 when handled";
    EXPECT_NEAR(b.worldBox[1].y, 1.0f + 1.0f + 0.75f, 1e-5f);
    EXPECT_EQ(b.zoneFlags & 2u, 2u);
    // Once the part is let go, the next step returns to its own box scale and clears the zone bit.
    g_Handled = false;
    part.Step();
    EXPECT_NEAR(b.localBox[1].x, 0.5f, 1e-6f);
    EXPECT_EQ(b.zoneFlags & 2u, 0u);
}

// The burning boxes of the part's effects go to the fire sounds, in the world, with full extents; without
// the burner's preset, nothing.
TEST_F(BurnablePartTest, ItsEffectZonesFeedTheFireSoundsOfItsPreset) {
    // Static so that a lambda without captures can reach it, and cleared because it would keep its
    // content if the test ran again.
    static std::vector<Mat44> boxes;
    boxes.clear();
    // Starts from the hooks in force and adds one, so the fixture's clock and log hooks stay set.
    CBurnablePartHooks hooks = BurnablePartHooks();
    hooks.reportFireSound = [](const Mat44& box, const CResource*) { boxes.push_back(box); };
    SetBurnablePartHooks(hooks);
    Make(Entry(0));
    // The zone fills the lower half of the box: full extents 1, 0.5 and 1, with its centre at y
    // -0.25.
    const Vec4 zone[2] = {{-0.5f, -0.5f, -0.5f, 1.0f}, {0.5f, 0.0f, 0.5f, 1.0f}};
    ASSERT_TRUE(part.emitters[1].SetMatrixZone(0, kMat44Identity, zone, {0.0f, -0.25f, 0.0f, 1.0f}));
    part.UpdateEmitterSounds();
    EXPECT_TRUE(boxes.empty()) << "no preset";
    const CResource preset;
    burner.audioPreset = &preset;
    part.UpdateEmitterSounds();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_FLOAT_EQ(boxes[0].r[0].x, 1.0f);
    EXPECT_FLOAT_EQ(boxes[0].r[1].y, 0.5f);
    EXPECT_FLOAT_EQ(boxes[0].r[3].x, 3.0f) << "at the actor";
    // The actor's y of 1.0 plus the zone's centre at -0.25.
    EXPECT_FLOAT_EQ(boxes[0].r[3].y, 0.75f);
    // The preset is local to this test while the burner is a fixture member, so the pointer is
    // taken back before it dangles.
    burner.audioPreset = nullptr;
}

// A host whose pool is used up.
class EmptyHost final : public IFireBrushHost {
  public:
    CFireBrushState* AllocFireBrushState() override { return nullptr; }
    void FreeFireBrushState(CFireBrushState*) override {}
    void ResetBrushCells(CFireBrushState*, int32_t, bool, bool, bool) override {}
    bool QueueBrushAdd(CFireBrushState*) override { return false; }
    bool QueueBrushRemove(CFireBrushState*) override { return false; }
    void UnregisterBrush(CFireBrushState*, bool) override {}
    void Summary(char* out, size_t size) const override { std::snprintf(out, size, "none"); }
};

TEST_F(BurnablePartTest, APartWithoutABrushSaysSoAndDoesNotResolve) {
    EmptyHost host;
    // Must be set before Load, which is where the part asks for its brush.
    SetFireBrushHost(&host);
    image = ItemTree(Entry(0));
    const bool loaded = part.Load(nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
    // The host is a local, so it is taken out before the checks; a fatal one would leave the test
    // with the pointer still set.
    SetFireBrushHost(nullptr);
    EXPECT_FALSE(loaded);
    ASSERT_EQ(g_Log.size(), 1u);
    EXPECT_NE(g_Log[0].find("no fire brush"), std::string::npos) << g_Log[0];
    EXPECT_FALSE(part.Attach(nullptr, &box.mesh, &burner));
}

TEST(BurningMesh, ReadsItsElementsLinksBoxAndNode) {
    std::vector<uint8_t> image = ItemTree(R"(
        {"name": "vertices_", "type": "FLOAT", "array": true, "values": [0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1]},
        {"name": "indices", "type": "Tri", "array": true, "values": [
          {"children": [{"name": "i", "type": "UINT32", "array": true, "values": [0, 1, 2]}]},
          {"children": [{"name": "i", "type": "UINT32", "array": true, "values": [1]}]}]},
        {"name": "verticesconnectivity", "type": "UINT32", "array": true, "values": [0, 1, 1, 2]},
        {"name": "MaxPowerModifier", "type": "FLOAT", "array": true, "values": [1.0, 0.5, 2.0]},
        {"name": "AABBox", "type": "Box", "children": [
          {"name": "min", "type": "V", "children": [{"name": "X", "type": "FLOAT", "value": -0.5}]},
          {"name": "max", "type": "V", "children": [{"name": "Y", "type": "FLOAT", "value": 0.5}]}]},
        {"name": "currentnode", "type": "UINT64", "value": "0x4E4F444500000001"})");
    CBurningMesh mesh;
    mesh.Load(nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
    // The connectivity list holds pairs, so four values make two links: 0 to 1 and 1 to 2.
    EXPECT_EQ(mesh.linkCount, 2);
    EXPECT_EQ(mesh.links[3], 2u);
    EXPECT_EQ(mesh.modifierCounts[0], 3);
    EXPECT_FLOAT_EQ(mesh.modifiers[0][1], 0.5f);
    // The data gives only X for the lower corner and only Y for the upper one; w is 1 although no
    // item names it.
    EXPECT_FLOAT_EQ(mesh.box[0].x, -0.5f);
    EXPECT_FLOAT_EQ(mesh.box[0].w, 1.0f);
    EXPECT_FLOAT_EQ(mesh.box[1].y, 0.5f);
    EXPECT_EQ(mesh.currentNode, 0x4E4F444500000001ull);
    // Clear resets the counts together with the pointers, so no count is left that refers to a
    // dropped array.
    mesh.Clear();
    EXPECT_EQ(mesh.linkCount, 0);
    EXPECT_EQ(mesh.modifiers[0], nullptr);
}

}  // namespace
