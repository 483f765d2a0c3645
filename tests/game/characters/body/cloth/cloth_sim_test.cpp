// The cloth: its grid and links from the skeleton's "CLOTH_i_j" bones, levels, rest values, the parameter
// presets and "Config", the step's factors, settling, bending, the root's speed clamp and jerk reset, the
// NaN guard, the wind range, the collision filters' capsule ranges, and the step on a framework worker
// against the step in place (bit for bit, and a golden hash of 120 steps).
#include "game/characters/body/cloth/cloth_sim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/jobs/framework.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/characters/body/cloth/character_cloth.h"
#include "game/characters/body/cloth/cloth_task.h"
#include "game/core/config/game_config.h"
#include "game/objects/hashes.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace cloth_sim_test {

// The 64-bit name hash is cut to its low 32 bits. The same value goes into the bone map and into
// the "Bone" keys of the JSON trees, so a descriptor built by these tests finds the bones of a
// FakeOwner.
uint32_t ClothId(int32_t i, int32_t j) {
    const std::string name = "CLOTH_" + std::to_string(i) + "_" + std::to_string(j);
    return static_cast<uint32_t>(HashName64(name.c_str()));
}

// A skeleton of cloth bones (i, j) for i < first, j < second, bone index 1 + 10 i + j, laid out on a
// vertical sheet: x = 0.1 i, y = -0.1 j.
struct FakeOwner : IClothOwner {
    // From name id to bone index. Tests overwrite entries to put a bone at index 0 or to add one
    // outside the regular grid.
    std::map<uint32_t, int32_t> bones;
    // World positions by bone index. A bone without an entry stands at the origin, and tests add
    // index 50, which no grid here uses, as the carrier of collision bodies.
    std::map<int32_t, Vec4> positions;
    Mat44 world = kMat44Identity;
    std::map<int32_t, Mat44> written;

    FakeOwner(int32_t first, int32_t second) {
        for (int32_t i = 0; i < first; ++i)
            for (int32_t j = 0; j < second; ++j) {
                // Indices start at 1, so index 0 stays free for the skeleton's root. Bone (2, 3)
                // gets 1 + 20 + 3 = 24; the scheme stays unique only while `second` is at most 10.
                bones[ClothId(i, j)] = 1 + 10 * i + j;
                positions[1 + 10 * i + j] = {0.1f * static_cast<float>(i), -0.1f * static_cast<float>(j),
                                             0.0f, 1.0f};
            }
    }
    const char* ClothOwnerName() const override { return "Test"; }
    // Returns -1 for an id without an entry, which is how the grid scan learns that a cell has no
    // bone. An entry holding 0 is returned as it is.
    int32_t ClothFindBone(uint32_t id) const override {
        auto it = bones.find(id);
        return it == bones.end() ? -1 : it->second;
    }
    bool ClothHasBoneMatrices() const override { return true; }
    // The matrix carries a translation only and its axes stay those of the identity, so positions
    // can be compared component by component without a rotation in between.
    Mat44 ClothBoneWorldMatrix(int32_t bone) const override {
        Mat44 m = kMat44Identity;
        auto it = positions.find(bone);
        if (it != positions.end()) m.r[3] = it->second;
        return m;
    }
    Mat44 ClothWorldMatrix() const override { return world; }
    bool bodyActive = true;
    bool ClothBodyActive() const override { return bodyActive; }
    // The body's bones and the animation's bones are the same matrices here. A test that edits
    // `positions` moves both, and `bodyActive` alone tells the two situations apart.
    Mat44 ClothBodyBoneWorldMatrix(int32_t bone) const override { return ClothBoneWorldMatrix(bone); }
    bool ClothOwnerStateActive(int32_t) const override { return false; }
    void ClothWriteBone(int32_t bone, const Mat44& m) override { written[bone] = m; }
    // The bodies of each physics system id; an id without an entry is not in the owner's banks.
    std::map<uint64_t, std::vector<CClothBodyShape>> systems;
    // `out` is replaced in both cases, so nothing from an earlier call survives. The return value
    // separates an unknown system (false, empty) from a known one whose list may hold no usable
    // shape (true).
    bool ClothCollisionBodies(const CPhysBodyDesc& desc, std::vector<CClothBodyShape>& out) override {
        auto it = systems.find(desc.primitive.id);
        out = it == systems.end() ? std::vector<CClothBodyShape>{} : it->second;
        return it != systems.end();
    }
    // The default animation's pose: every bone's present matrix moved by `animationShift`.
    Vec4 animationShift = {};
    // Stays 0 until a pose is sampled, so a test can tell "no animation was asked for" from the id
    // that was.
    uint64_t sampledAnimation = 0;
    // Serves the pose at time 0 only and refuses an id of 0, leaving `out` empty in both cases.
    bool ClothAnimationPose(CAnimRef& anim, float time, std::vector<Mat44>& out) override {
        out.clear();
        if (!anim.animationId || time != 0.0f) return false;
        sampledAnimation = anim.animationId;
        // 64 matrices cover the largest index of the 3 x 4 grids used with a pose, 1 + 20 + 3 =
        // 24. Index 0 is filled too, so the root has a matrix.
        out.assign(64, kMat44Identity);
        for (int32_t b = 0; b < 64; ++b) {
            out[static_cast<size_t>(b)] = ClothBoneWorldMatrix(b);
            // The shift goes to every matrix, the root's included. Offsets between root and cloth
            // bones therefore do not change; only an override that moves some of the bones changes
            // them.
            out[static_cast<size_t>(b)].r[3] = Vec4Add(out[static_cast<size_t>(b)].r[3], animationShift);
        }
        return true;
    }
};

// A body of that id on the bone: a capsule, or the shape type given.
CClothBodyShape Body(uint64_t id, int32_t bone, Vec4 a, Vec4 b, float radius,
                     uint32_t type = CClothBodyShape::kCapsule) {
    // `bodyInBone` keeps its default here; a test that wants the body offset inside its bone sets
    // it afterwards.
    CClothBodyShape body;
    body.bodyId = id;
    body.bone = bone;
    body.shapeType = type;
    body.a = a;
    body.b = b;
    body.radius = radius;
    return body;
}

ClothBoneFinder Finder(const FakeOwner& owner) {
    // The owner is captured by reference, so the finder must not outlive it. The tests pass it
    // straight into BuildGrid.
    return [&owner](uint32_t id) { return owner.ClothFindBone(id); };
}

struct XmbImage {
    // The bytes the root node is made from. The two travel in one heap object, so a test keeps the
    // image as long as it reads nodes from it.
    std::vector<uint8_t> bytes;
    oxXMBNode root;
};

// A "Cloth" element from its children's JSON.
std::unique_ptr<XmbImage> ClothNode(const std::string& children) {
    auto image = std::make_unique<XmbImage>();
    JsonValue value;
    XmbTree tree;
    std::string error;
    // These helpers return a value, so they use EXPECT: gtest's ASSERT macros contain a plain
    // return and compile only in void functions.
    EXPECT_TRUE(ParseJson(R"({"name": "Cloth", "type": "ClothDesc", "children": [)" + children + "]}", &value,
                          &error))
        << error;
    EXPECT_TRUE(XmbTreeFromJson(value, &tree, &error)) << error;
    EXPECT_TRUE(WriteXmbImage(tree, false, &image->bytes, &error)) << error;
    // Done last, once the buffer has its final content and address. Appending to `bytes`
    // afterwards could reallocate it and leave the node on freed memory.
    image->root = oxXMBNode::InitFromBuffer(image->bytes.data(), image->bytes.size());
    return image;
}

// Names bones (0, 0) to (first - 1, 0), the top row, as driven. With 0 the array is present but
// empty.
std::string DrivenRow(int32_t first) {
    std::string s = R"({"name": "Driven_by_Animation", "type": "Driven", "array": true, "values": [)";
    for (int32_t i = 0; i < first; ++i)
        s += std::string(i ? ", " : "") + R"({"children": [{"name": "Bone", "type": "UINT32", "value": )" +
             std::to_string(ClothId(i, 0)) + "}]}";
    return s + "]}";
}

// ---- Grid

TEST(ClothGrid, FourBySixBonesGiveTwentyFourParticlesInGridOrder) {
    FakeOwner owner(4, 6);
    CClothSim sim;
    // Which of the two diagonal layouts is used matters for links only; the particle numbering
    // checked below comes from the cell order.
    sim.startOnLeft = 0;
    sim.BuildGrid(Finder(owner));
    EXPECT_EQ(sim.firstCount, 4);
    EXPECT_EQ(sim.secondCount, 6);
    ASSERT_EQ(sim.particleCount, 24);
    for (int32_t i = 0; i < 4; ++i)
        for (int32_t j = 0; j < 6; ++j) {
            // The second index runs fastest: cell (2, 3) is particle 2 x 6 + 3 = 15 and carries
            // bone 1 + 20 + 3 = 24.
            ASSERT_EQ(sim.Cell(i, j), i * 6 + j);
            EXPECT_EQ(sim.particles[i * 6 + j].bone, 1 + 10 * i + j);
            EXPECT_EQ(sim.particles[i * 6 + j].mobility, 1);
        }
}

// Particle numbers are dense while cells may be empty: (0, 0) yields -1, and (0, 1) takes number 0
// in its place. The grid's extent stays 2 x 2 although only three particles exist.
TEST(ClothGrid, AGridWithHolesAndABoneZeroCountsOnlyPresentNonRootBones) {
    FakeOwner owner(2, 2);
    owner.bones[ClothId(0, 0)] = 0;   // the skeleton's root never becomes a particle
    owner.bones[ClothId(10, 0)] = 7;  // beyond the scan
    CClothSim sim;
    sim.BuildGrid(Finder(owner));
    EXPECT_EQ(sim.firstCount, 2);
    EXPECT_EQ(sim.secondCount, 2);
    EXPECT_EQ(sim.particleCount, 3);
    EXPECT_EQ(sim.Cell(0, 0), -1);
    EXPECT_EQ(sim.Cell(0, 1), 0);

    // Without any cloth bone the grid ends up with zero counts, and the build itself must get
    // through that.
    FakeOwner none(0, 0);
    CClothSim empty;
    empty.BuildGrid(Finder(none));
    EXPECT_EQ(empty.particleCount, 0);
    EXPECT_EQ(empty.firstCount, 0);
}

// Rows are offset like bricks, so each particle has two links to the next row. With `startOnLeft`
// 0, (2, 0) links to (2, 1) and (3, 1), while (2, 1) links to (1, 2) and (2, 2). With 1, even and
// odd rows trade places.
TEST(ClothGrid, StartOnLeftSwapsWhichRowsLinkTowardsThePreviousFirstIndex) {
    FakeOwner owner(4, 6);
    struct Case {
        uint8_t left;
        int32_t i, j;
        // Expected cells of neighbour slots 1 and 2, the two links to row j + 1. Slots 0 and 3 run
        // along the row, to i - 1 and i + 1, and do not depend on the side.
        int32_t slot1[2], slot2[2];
    };
    // The cell (2, j) lies inside the 4 x 6 grid for both rows, so its expected neighbours exist
    // and no case hits a border.
    for (const Case c : {Case{0, 2, 0, {2, 1}, {3, 1}}, Case{0, 2, 1, {1, 2}, {2, 2}},
                         Case{1, 2, 0, {1, 1}, {2, 1}}, Case{1, 2, 1, {2, 2}, {3, 2}}}) {
        CClothSim sim;
        sim.startOnLeft = c.left;
        sim.BuildGrid(Finder(owner));
        const CClothParticle& p = sim.particles[sim.Cell(c.i, c.j)];
        EXPECT_EQ(p.neighbours[1], sim.Cell(c.slot1[0], c.slot1[1])) << int(c.left) << " " << c.j;
        EXPECT_EQ(p.neighbours[2], sim.Cell(c.slot2[0], c.slot2[1])) << int(c.left) << " " << c.j;
        EXPECT_EQ(p.neighbours[0], sim.Cell(c.i - 1, c.j));
        EXPECT_EQ(p.neighbours[3], sim.Cell(c.i + 1, c.j));
        // Every link is mutual, in the opposite slot.
        for (int32_t n = 0; n < sim.particleCount; ++n)
            for (int32_t k = 0; k < 6; ++k) {
                const int32_t o = sim.particles[n].neighbours[k];
                if (o >= 0) {
                    // Opposite slots lie three apart: if n holds o in slot 1, o must hold n in
                    // slot 4, and 5 pairs with (5 + 3) % 6 = 2. Code that removes or adds a link
                    // has to keep both ends in step.
                    EXPECT_EQ(sim.particles[o].neighbours[(k + 3) % 6], n);
                }
            }
    }
}

TEST(ClothGrid, TopologyOneClosesTheGridIntoATube) {
    FakeOwner owner(4, 6);
    for (int32_t topology : {0, 1}) {
        CClothSim sim;
        sim.topology = topology;
        sim.BuildGrid(Finder(owner));
        for (int32_t j = 0; j < 6; ++j) {
            // In the flat grid the first and last columns end in -1. In the tube, slot 0 of column
            // 0 leads to column 3 and slot 3 of column 3 leads back, row by row.
            EXPECT_EQ(sim.particles[sim.Cell(0, j)].neighbours[0], topology ? sim.Cell(3, j) : -1);
            EXPECT_EQ(sim.particles[sim.Cell(3, j)].neighbours[3], topology ? sim.Cell(0, j) : -1);
        }
    }
}

TEST(ClothGrid, LevelsCountLinksFromTheDrivenRowOrEqualTheCountWithoutOne) {
    FakeOwner owner(4, 6);
    auto data = ClothNode(DrivenRow(4));
    CClothSim sim;
    // The driven node has to be set before BuildGrid, which derives mobility and levels from it.
    sim.driven = data->root.GetChildByName("Driven_by_Animation");
    sim.BuildGrid(Finder(owner));
    // Driven particles have mobility 0 and level 0. The level then grows by one per link, so (2,
    // 5), five rows below the driven one, gets 5.
    EXPECT_EQ(sim.particles[sim.Cell(1, 0)].mobility, 0);
    EXPECT_EQ(sim.particles[sim.Cell(1, 0)].level, 0.0f);
    EXPECT_EQ(sim.particles[sim.Cell(1, 1)].level, 1.0f);
    EXPECT_EQ(sim.particles[sim.Cell(1, 2)].level, 2.0f);
    EXPECT_EQ(sim.particles[sim.Cell(2, 5)].level, 5.0f);

    // With no driven row there is nothing to count from, and each particle gets the particle
    // count, 4 x 6 = 24, which is more than a real distance in this grid can be.
    CClothSim free;
    free.BuildGrid(Finder(owner));
    for (int32_t p = 0; p < free.particleCount; ++p)
        EXPECT_EQ(free.particles[p].level, 24.0f);
}

TEST(ClothGrid, ADeletedLinkGoesInBothDirectionsOnce) {
    FakeOwner owner(3, 3);
    auto data = ClothNode(R"({"name": "Delete_Link_Between", "type": "Link", "array": true, "values": [
        {"children": [{"name": "First_Bone", "type": "UINT32", "value": )" +
                          std::to_string(ClothId(1, 1)) +
                          R"(}, {"name": "Second_Bone", "type": "UINT32", "value": )" +
                          std::to_string(ClothId(2, 1)) + "}]}]}");
    CClothSim sim;
    sim.deleteLinks = data->root.GetChildByName("Delete_Link_Between");
    sim.BuildGrid(Finder(owner));
    // (1, 1) to (2, 1) is a link along the row: slot 3 of the first and slot 0 of the second. Both
    // ends must go, or one particle would still pull on the other.
    EXPECT_EQ(sim.particles[sim.Cell(1, 1)].neighbours[3], -1);
    EXPECT_EQ(sim.particles[sim.Cell(2, 1)].neighbours[0], -1);
    // The link next to the deleted one is still there, so the deletion did not take the whole slot
    // out of the row.
    EXPECT_EQ(sim.particles[sim.Cell(0, 1)].neighbours[3], sim.Cell(1, 1));

    // Two bones that are no neighbours: nothing is deleted.
    auto far = ClothNode(R"({"name": "Delete_Link_Between", "type": "Link", "array": true, "values": [
        {"children": [{"name": "First_Bone", "type": "UINT32", "value": )" +
                         std::to_string(ClothId(0, 0)) +
                         R"(}, {"name": "Second_Bone", "type": "UINT32", "value": )" +
                         std::to_string(ClothId(2, 2)) + "}]}]}");
    // (0, 0) and (2, 2) share no link, so the request must leave the grid untouched. Comparing
    // every slot with a grid built without the request shows that.
    CClothSim kept;
    kept.deleteLinks = far->root.GetChildByName("Delete_Link_Between");
    kept.BuildGrid(Finder(owner));
    CClothSim plain;
    plain.BuildGrid(Finder(owner));
    for (int32_t p = 0; p < plain.particleCount; ++p)
        for (int32_t k = 0; k < 6; ++k)
            EXPECT_EQ(kept.particles[p].neighbours[k], plain.particles[p].neighbours[k]);
}

TEST(ClothGrid, RestValuesWeightsAndRadiiFollowThePlacedBones) {
    FakeOwner owner(4, 6);
    auto data = ClothNode(DrivenRow(4));
    CClothSim sim;
    sim.startOnLeft = 0;
    sim.driven = data->root.GetChildByName("Driven_by_Animation");
    sim.BuildGrid(Finder(owner));
    // Rest values come from the bone matrices relative to the root given here. With the identity
    // as root, rest positions equal the bones' world positions.
    sim.StartParticles([&owner](int32_t b) { return owner.ClothBoneWorldMatrix(b); }, kMat44Identity);
    const CClothParticle& inner = sim.particles[sim.Cell(1, 2)];  // level 2, six neighbours
    EXPECT_FLOAT_EQ(inner.restLength[0], 0.1f);
    // Slot 0 is (0, 2), level 2: 1 / (2 (2 + 2)).
    EXPECT_FLOAT_EQ(inner.linkWeight[0], 0.125f);
    // Only a particle with its links around it gets a radius; (0, 2) on the border has none to its
    // left and stays at 0.
    EXPECT_GT(inner.radius, 0.0f);
    const CClothParticle& border = sim.particles[sim.Cell(0, 2)];
    EXPECT_EQ(border.radius, 0.0f);
    // Two driven particles linked: no weight.
    EXPECT_EQ(sim.particles[sim.Cell(0, 0)].linkWeight[0], 0.0f);
    // Row 3 was laid out at y = -0.1 x 3.
    EXPECT_FLOAT_EQ(sim.particles[sim.Cell(2, 3)].restPosition.y, -0.3f);
}

// ---- Parameters

TEST(ClothParams, ConfigSelectsAPresetReadsKeysOrFallsBackToTheDefaults) {
    struct Case {
        const char* config;
        // The preset id expected after reading; -1 stands for parameters that came from no preset.
        int32_t preset;
        float damping;
        int32_t iterations;
        float stretchVerti;
    };
    // Expected values are taken from a default object instead of literals, so the test keeps
    // holding when the defaults are tuned.
    const CClothParams defaults;
    // Five inputs: two valid presets, -1 with an empty "then", -1 with two keys of its own, and 8,
    // which is no preset. The fourth shows that keys override one by one, because `stretchVerti`
    // keeps its default beside the values read. The last shows that an unknown id falls back to
    // the defaults and reports -1.
    for (
        const Case c :
        {Case{
             R"({"name": "Config", "type": "C", "children": [{"name": "if", "type": "SINT32", "value": 5}]})",
             5, 0.1f, 3, 0.02f},
         Case{
             R"({"name": "Config", "type": "C", "children": [{"name": "if", "type": "SINT32", "value": 2}]})",
             2, 0.0f, 1, 0.0f},
         Case{R"({"name": "Config", "type": "C", "children": [{"name": "if", "type": "SINT32", "value": -1},
                 {"name": "then", "type": "T", "children": []}]})",
              -1, defaults.damping, defaults.iterations, defaults.stretchVerti},
         Case{R"({"name": "Config", "type": "C", "children": [{"name": "if", "type": "SINT32", "value": -1},
                 {"name": "then", "type": "T", "children": [{"name": "Damping", "type": "FLOAT", "value": 0.5},
                 {"name": "Nb_Iterations", "type": "SINT32", "value": 7}]}]})",
              -1, 0.5f, 7, defaults.stretchVerti},
         Case{
             R"({"name": "Config", "type": "C", "children": [{"name": "if", "type": "SINT32", "value": 8}]})",
             -1, defaults.damping, defaults.iterations, defaults.stretchVerti}}) {
        auto data = ClothNode(c.config);
        const CClothParams p = ReadClothParams(data->root.GetChildByName("Config"), "Test");
        EXPECT_EQ(p.presetId, c.preset) << c.config;
        EXPECT_FLOAT_EQ(p.damping, c.damping) << c.config;
        EXPECT_EQ(p.iterations, c.iterations) << c.config;
        EXPECT_FLOAT_EQ(p.stretchVerti, c.stretchVerti) << c.config;
    }
    // Values of preset 5 that the table above does not look at; the factor test further down
    // calculates with some of them.
    const CClothParams five = ClothPreset(5);
    EXPECT_FLOAT_EQ(five.rigidInternVerti, 0.98f);
    EXPECT_FLOAT_EQ(five.rigidExternVerti, 0.1f);
    EXPECT_FLOAT_EQ(five.compressHoriz, 0.98f);
    EXPECT_FLOAT_EQ(five.velocitySmoother, 0.6f);
}

// ---- Step

TEST(ClothStep, PresetZeroAtRateSixtyGivesTheTableFactors) {
    const CClothFactors f = ComputeClothFactors(ClothPreset(0), 60.0f);
    // k is 60 over the rate: 1 at rate 60 and 2 at rate 30. It stretches the per-step factors so
    // that fewer steps per second have a comparable effect.
    EXPECT_FLOAT_EQ(f.k, 1.0f);
    EXPECT_FLOAT_EQ(f.air, 0.01f);
    EXPECT_FLOAT_EQ(f.forceSmoothing, 1.0f / 6.0f);
    EXPECT_FLOAT_EQ(f.velocitySmoothing, 0.1f / 6.0f);
    EXPECT_FLOAT_EQ(f.compressTolerance[0], 1.0f);
    EXPECT_FLOAT_EQ(f.stretchFactor[1], 1.0f);
    const CClothFactors five = ComputeClothFactors(ClothPreset(5), 30.0f);
    EXPECT_FLOAT_EQ(five.k, 2.0f);
    // A coefficient scaled by k can pass 1. Here 1 - 1.96 = -0.96, and without the clamp the
    // tolerance would turn negative.
    EXPECT_FLOAT_EQ(five.compressTolerance[2], 0.0f);  // 1 - 0.98 x 2 clamped
    EXPECT_FLOAT_EQ(five.compressTolerance[0], 0.96f);
    EXPECT_FLOAT_EQ(five.stretchTolerance[2], 0.8f);
    EXPECT_FLOAT_EQ(five.stretchFactor[0], 1.0f);
    // Compared with a fixed margin because 1 - 0.98 in float cancels most of its digits, and the
    // rest error is more than the few units in the last place EXPECT_FLOAT_EQ accepts.
    EXPECT_NEAR(five.compressFactor[0], 0.04f, 1e-6f);  // (1 - 0.98) x 2
    EXPECT_FLOAT_EQ(five.flatten, 0.2f / 12.0f);
}

TEST(ClothStep, FastInverseSquareRootIsCloseAndRandomFollowsItsUpdate) {
    for (float x : {0.01f, 1.0f, 2.0f, 100.0f})
        EXPECT_NEAR(ClothInvSqrt(x) * std::sqrt(x), 1.0f, 1e-5f) << x;
    uint32_t seed = 1;
    const float r = ClothRandomNext(seed);
    // The generator works on the caller's seed in place, so equal seeds give equal sequences. From
    // 1 it moves to the sum written here.
    EXPECT_EQ(seed, 0x3FFFFFDDu + 0x7FEDu);
    // The value returned is the new seed over 2 to the power of 32, here about 0.25.
    EXPECT_FLOAT_EQ(r, static_cast<float>(seed / 4294967296.0));
}

// A sim on the fake owner, started, with preset 0 and no gravity unless asked.
struct Sheet {
    FakeOwner owner;
    // Holds the tree that `sim.driven` points into, so it is a member and lives as long as the
    // sim.
    std::unique_ptr<XmbImage> data;
    CClothSim sim;
    Sheet(int32_t first, int32_t second, bool drivenRow) : owner(first, second) {
        data = ClothNode(DrivenRow(drivenRow ? first : 0));
        sim.params = ClothPreset(0);
        sim.startOnLeft = 0;
        // Left unset for a sheet without a driven row: all its particles are then free to move.
        if (drivenRow) sim.driven = data->root.GetChildByName("Driven_by_Animation");
        sim.BuildGrid(Finder(owner));
        sim.StartParticles([this](int32_t b) { return owner.ClothBoneWorldMatrix(b); }, kMat44Identity);
        // Gravity goes to zero so that a test sees only the effect it is after; one that wants
        // gravity sets it on the finished sheet.
        sim.solver.gravity = {};
    }
};

TEST(ClothStep, ASettleRunsTenPassesAndLeavesNoVelocity) {
    Sheet sheet(3, 4, true);
    sheet.sim.solver.gravity = {0, -9.8f, 0, 0};
    // Starting the particles leaves a settle pending. The first step consumes it, so tests of an
    // ordinary step clear the flag themselves.
    ASSERT_EQ(sheet.sim.solver.settle, 1);
    sheet.sim.BeginStep();
    sheet.sim.StepSolver();
    EXPECT_EQ(sheet.sim.solver.settle, 0);
    for (int32_t i = 0; i < sheet.sim.particleCount; ++i) {
        // Compared with exact zeros: a settle moves positions but must not hand the next step any
        // speed, or the cloth would start with a swing.
        const Vec4& v = sheet.sim.particles[i].velocity;
        EXPECT_EQ(v.x, 0.0f);
        EXPECT_EQ(v.y, 0.0f);
        EXPECT_EQ(v.z, 0.0f);
    }
    // Ten passes of gravity moved the free rows down; the driven row (no force) stayed.
    EXPECT_LT(sheet.sim.particles[sheet.sim.Cell(1, 3)].position.y, -0.3f);
    EXPECT_FLOAT_EQ(sheet.sim.particles[sheet.sim.Cell(1, 0)].position.y, 0.0f);
}

// Three particles in a row (0, 0) - (1, 0) - (2, 0), the outer two moved to an angle at the middle one.
float AngleAfterStep(float degrees, bool& moved) {
    // No driven row, so the middle particle is as free as the outer two.
    Sheet sheet(3, 1, false);
    CClothSim& sim = sheet.sim;
    const float a = degrees * 3.14159265f / 180.0f;
    sim.particles[0].position = {-1, 0, 0, 1};
    sim.particles[1].position = {0, 0, 0, 1};
    // Places the third particle so that the angle at the middle one is `degrees`: 90 gives (0, 1),
    // and 120 gives (0.5, 0.87), whose angle to (-1, 0) is 120.
    sim.particles[2].position = {-std::cos(a), std::sin(a), 0, 1};
    // Without iterations the links do not act. The particles stand 1 apart against a rest length
    // of 0.1, and link passes would drown the bending under test.
    sim.params.iterations = 0;
    sim.solver.settle = 0;
    const CClothParticle before[3] = {sim.particles[0], sim.particles[1], sim.particles[2]};
    sim.BeginStep();
    sim.StepSolver();
    // Compares bits, so "not moved" means untouched and not merely close. The middle particle is
    // left out.
    moved = std::memcmp(&before[0].position, &sim.particles[0].position, sizeof(Vec4)) != 0 ||
            std::memcmp(&before[2].position, &sim.particles[2].position, sizeof(Vec4)) != 0;
    const Vec4 da = Vec4Sub(sim.particles[0].position, sim.particles[1].position);
    const Vec4 db = Vec4Sub(sim.particles[2].position, sim.particles[1].position);
    // The angle between the two arms, from their dot product over the product of their lengths, so
    // it does not depend on how far the step changed those lengths.
    return std::acos(Vec4DotXYZ(da, db) / std::sqrt(Vec4DotXYZ(da, da) * Vec4DotXYZ(db, db))) * 180.0f /
           3.14159265f;
}

TEST(ClothStep, AFoldOfNinetyDegreesIsStraightenedOneOfHundredTwentyKept) {
    bool moved = false;
    // One degree of margin over the starting angle, so rounding in acos cannot pass for a
    // correction.
    EXPECT_GT(AngleAfterStep(90.0f, moved), 91.0f);
    EXPECT_TRUE(moved);
    // The returned angle is ignored on purpose; only whether any bit of the outer positions
    // changed counts here.
    AngleAfterStep(120.0f, moved);
    EXPECT_FALSE(moved);
}

// One unit in one step at 60 steps a second is a speed of 60. The root's speed is clamped to 10,
// so 10/60 of the jump remains for the simulation to follow, and the excess of 50/60 is added to
// each particle directly.
TEST(ClothStep, ARootJumpingOneUnitMovesEveryParticleFiftySixtiethsAtOnce) {
    Sheet sheet(3, 4, true);
    CClothSim& sim = sheet.sim;
    sim.lastVelocity = {10, 0, 0, 0};  // already at the clamp speed: no jerk
    std::vector<float> x;
    for (int32_t i = 0; i < sim.particleCount; ++i)
        x.push_back(sim.particles[i].position.x);
    Mat44 root = kMat44Identity;
    root.r[3] = {1, 0, 0, 1};
    sim.MoveTo(root);
    for (int32_t i = 0; i < sim.particleCount; ++i) {
        EXPECT_NEAR(sim.particles[i].position.x - x[static_cast<size_t>(i)], 50.0f / 60.0f, 1e-5f);
        // The previous position takes the same shift. If it stayed behind, the jump would look
        // like motion of the particle and come back as velocity.
        EXPECT_EQ(sim.particles[i].previousPosition.x, sim.particles[i].position.x);
    }
    EXPECT_NEAR(sim.lastVelocity.x, 10.0f, 1e-4f);
    EXPECT_EQ(sim.solver.settle, 1);  // untouched: Start's request still stands
}

TEST(ClothStep, ANaNClothOrAJerkResetsToTheRestPoseUnderTheNewRoot) {
    // Both causes must end in the same state, so they share the checks below.
    for (bool nan : {true, false}) {
        Sheet sheet(3, 4, true);
        CClothSim& sim = sheet.sim;
        // Cleared first, so that the 1 found afterwards can only come from the reset.
        sim.solver.settle = 0;
        // A single bad coordinate in the last particle is enough to reset the whole cloth.
        if (nan) sim.particles[sim.particleCount - 1].position.y = std::nanf("");
        Mat44 root = kMat44Identity;
        // 0.15 in one step is 9 units/s, below the clamp speed of 10. Reached from rest, it means
        // 9 x 60 x 60 = 32400 as jerk, so the reset comes from the sudden change and not from the
        // speed itself.
        root.r[3] = nan ? Vec4{0, 2, 0, 1} : Vec4{0, 0.15f, 0, 1};  // 9 units/s from rest: a jerk of 32400
        sim.MoveTo(root);
        EXPECT_EQ(sim.solver.settle, 1) << nan;
        for (int32_t i = 0; i < sim.particleCount; ++i) {
            // The cloth is put back in its rest shape, carried to the new root: a particle resting
            // at y = -0.3 lands at 1.7 under a root at 2.
            EXPECT_FLOAT_EQ(sim.particles[i].position.y, sim.particles[i].restPosition.y + root.r[3].y)
                << nan;
            EXPECT_EQ(sim.particles[i].frame.r[3].y, sim.particles[i].position.y) << nan;
        }
        // The root counts as being at rest and its new place is remembered. Otherwise the next
        // move would be measured across the jump and reset the cloth again.
        EXPECT_EQ(sim.lastVelocity.y, 0.0f);
        EXPECT_EQ(sim.lastRoot.r[3].y, root.r[3].y);
    }
}

TEST(ClothStep, TheWindVectorGivesARangeOfItsLengthAroundIt) {
    CClothSim sim;
    sim.SetWindForce({1, 0, 0, 0});
    // The range per axis is the component minus and plus the vector's length. For (1, 0, 0) of
    // length 1 that is 0 to 2 in x and -1 to 1 in y and z, so a gust also flutters sideways.
    EXPECT_EQ(sim.solver.windMin.x, 0.0f);
    EXPECT_EQ(sim.solver.windMax.x, 2.0f);
    EXPECT_EQ(sim.solver.windMin.y, -1.0f);
    EXPECT_EQ(sim.solver.windMax.z, 1.0f);
}

TEST(ClothStep, APushAtZeroDistanceIsSkippedAndAParticleInsideIsPutOnTheSphere) {
    CClothParticle p;
    p.frame = kMat44Identity;
    CClothVolume sphere;
    sphere.radius = 0.5f;
    CClothVolumeList list;
    list.count = 1;
    list.volumes = &sphere;
    list.filterCount = 1;
    // An end index, one past the last volume: filter 0 covers the volumes from 0 up to but not
    // including 1.
    list.filterEnd[0] = 1;
    p.position = {0, 0, 0, 1};
    // The particle sits exactly on the centre, where there is no direction to push along. Dividing
    // by that distance would spread NaN into the position, so the push is left out.
    CollideClothParticle(p, list, 1);
    EXPECT_EQ(p.position.x, 0.0f);
    EXPECT_FALSE(std::isnan(p.position.y));
    p.position = {0.1f, 0, 0, 1};
    CollideClothParticle(p, list, 0);  // no mask bit: untouched
    EXPECT_EQ(p.position.x, 0.1f);
    // Bit 0 of the mask admits filter 0, and the particle moves out along its own direction, from
    // 0.1 to the radius 0.5.
    CollideClothParticle(p, list, 1);
    EXPECT_NEAR(p.position.x, 0.5f, 1e-5f);
    // Along the other axes, in both signs. x must stay exactly 0, since the push has no part
    // across the line from the centre.
    for (const Vec4 inside : {Vec4{0, 0.1f, 0, 1}, Vec4{0, 0, -0.2f, 1}}) {
        p.position = inside;
        CollideClothParticle(p, list, 1);
        EXPECT_NEAR(std::sqrt(Vec4DotXYZ(p.position, p.position)), 0.5f, 1e-5f);
        EXPECT_EQ(p.position.x, 0.0f);
    }
}

TEST(ClothStep, AChainOfTwoSpheresPushesOnTheRadiusBlendedAlongItsSegment) {
    CClothParticle p;
    p.frame = kMat44Identity;
    CClothVolume spheres[2];
    spheres[0].radius = 0.2f;
    spheres[1].radius = 0.4f;
    // A sphere is a volume whose two ends coincide, so both are set together.
    spheres[1].worldA = spheres[1].worldB = {1, 0, 0, 1};
    CClothVolumeList list;
    list.count = 2;
    list.volumes = spheres;
    list.filterCount = 1;
    list.filterEnd[0] = 2;
    // The point is about 0.51 from either centre, outside both radii of 0.2 and 0.4. Only the
    // joined shape between the two spheres of one filter reaches it, and the push is at right
    // angles to the segment, which leaves x alone.
    p.position = {0.5f, 0.1f, 0, 1};
    CollideClothParticle(p, list, 1);
    EXPECT_FLOAT_EQ(p.position.x, 0.5f);
    EXPECT_NEAR(p.position.y, 0.3f, 1e-5f);  // halfway: (0.2 + 0.4) / 2
}

// ---- The controller: filters, jobs

std::unique_ptr<XmbImage> FilterCloth() {
    // One entry of a volume array, holding a body id.
    auto volume = [](int id) {
        return R"({"children": [{"name": "Volume", "type": "UINT64", "value": )" + std::to_string(id) + "}]}";
    };
    return ClothNode(
        R"({"name": "Config", "type": "C", "children": [{"name": "if", "type": "SINT32", "value": 5}]},
        {"name": "Collisions", "type": "Col", "children": [{"name": "if", "type": "SINT32", "value": 1},
         {"name": "then", "type": "T", "children": [{"name": "primitive", "type": "UINT64", "value": 1},
          {"name": "Corpse_Volumes", "type": "V", "array": true, "values": [)" +
        volume(10) + ", " + volume(20) + R"(]},
          {"name": "Avoid_Penetration", "type": "A", "array": true, "values": [{"children": [
           {"name": "Bone", "type": "UINT32", "value": 7}]}]},
          {"name": "Collision_Filters", "type": "F", "array": true,
          "values": [{"children": [{"name": "Volume_Set", "type": "V", "array": true, "values": [)" +
        volume(30) + ", " + volume(10) + R"(]},
            {"name": "Collide_With_Lines", "type": "L", "array": true, "values": [{"children": [
             {"name": "Line", "type": "SINT32", "value": 1}]}]},
            {"name": "Collide_With_Columns", "type": "C", "array": true, "values": [{"children": [
             {"name": "Column", "type": "SINT32", "value": 9}]}]}]},
           {"children": [{"name": "Volume_Set", "type": "V", "array": true, "values": [)" +
        volume(99) + ", " + volume(20) + R"(]},
            {"name": "Collide_With_Lines", "type": "L", "array": true, "values": [{"children": [
             {"name": "Line", "type": "SINT32", "value": 4}]}]},
            {"name": "Collide_With_Columns", "type": "C", "array": true, "values": [{"children": [
             {"name": "Column", "type": "SINT32", "value": 2}]}, {"children": [
             {"name": "Column", "type": "SINT32", "value": 7}]}]}]}]},
          {"name": "Workaround_Ragdoll", "type": "W", "array": true, "values": [{"children": [
           {"name": "primitive", "type": "UINT64", "value": 2},
           {"name": "Collision_Filters", "type": "F", "array": true, "values": [{"children": [
            {"name": "Volume_Set", "type": "V", "array": true, "values": [)" +
        volume(40) + R"(]},
            {"name": "Collide_With_Lines", "type": "L", "array": true, "values": [{"children": [
             {"name": "Line", "type": "SINT32", "value": 3}]}]},
            {"name": "Collide_With_Columns", "type": "C", "array": true, "values": [{"children": [
             {"name": "Column", "type": "SINT32", "value": 9}]}]}]}]}]}]}]}]})");
}

TEST(ClothController, FiltersTakeTheirCapsulesInOrderAndAnUnknownVolumeIsNotCounted) {
    g_GameConfig.Physics.EnableClothMultithread = false;
    FakeOwner owner(3, 4);
    auto data = FilterCloth();
    CCharacterCloth cloth;
    // The shapes are only points; each body has its own radius, by which a moved record can be
    // recognised.
    const Vec4 o = {0, 0, 0, 1};
    owner.systems[1] = {Body(10, 1, o, o, 0.1f), Body(20, 1, o, o, 0.2f), Body(30, 1, o, o, 0.3f)};
    owner.systems[2] = {Body(40, 1, o, o, 0.4f)};
    // Read takes the descriptor, BuildGrid makes the particles from the owner's bones, and Start
    // fetches the bodies. Each needs the result of the one before.
    cloth.Read(data->root, "Test");
    cloth.BuildGrid(&owner);
    cloth.Start();
    // Volume 99 is in no body list and takes no place, which leaves 30, 10 and 20.
    ASSERT_EQ(cloth.volumesA.count, 3);
    EXPECT_EQ(cloth.volumesA.filterCount, 2);
    // Filter 0 ends at 2, after volumes 30 and 10, and filter 1 ends at 3 with 20 alone. The
    // missing 99 must not push this end to 4, or the filter would read past the array.
    EXPECT_EQ(cloth.volumesA.filterEnd[0], 2);
    EXPECT_EQ(cloth.volumesA.filterEnd[1], 3);
    const CClothVolume* volumes = cloth.volumesA.volumes;
    // The owner lists 10, 20, 30, but the volumes are sorted into the order in which the filters
    // name them, because a filter can only describe a contiguous run.
    EXPECT_EQ(volumes[0].bodyId, 30u);
    EXPECT_EQ(volumes[1].bodyId, 10u);
    EXPECT_EQ(volumes[2].bodyId, 20u);
    // The swap moves whole records.
    EXPECT_FLOAT_EQ(volumes[0].radius, 0.3f);
    EXPECT_FLOAT_EQ(volumes[2].radius, 0.2f);
    // "Corpse_Volumes" and the first "Avoid_Penetration" are kept as read.
    EXPECT_EQ(cloth.corpseVolumes.GetArraySize(), 2);
    EXPECT_EQ(XmbReadInt(cloth.avoidPenetration, "Bone", 0), 7);
    EXPECT_EQ(cloth.particles[cloth.Cell(0, 1)].maskA, 1u);
    EXPECT_EQ(cloth.particles[cloth.Cell(2, 1)].maskA, 3u);
    EXPECT_EQ(cloth.particles[cloth.Cell(2, 3)].maskA, 2u);
    EXPECT_EQ(cloth.particles[cloth.Cell(0, 0)].maskA, 0u);
    EXPECT_EQ(cloth.params.presetId, 5);
    EXPECT_EQ(cloth.volumesA.filterEnd[2], 0);
    // The ragdoll workaround's filter marks its line in mask B alone.
    EXPECT_EQ(cloth.volumesB.filterCount, 1);
    EXPECT_EQ(cloth.volumesB.filterEnd[0], 1);
    for (int32_t i = 0; i < 3; ++i)
        for (int32_t j = 0; j < 4; ++j)
            EXPECT_EQ(cloth.particles[cloth.Cell(i, j)].maskB, j == 3 ? 1u : 0u) << i << " " << j;
    g_GameConfig.Physics.EnableClothMultithread = true;
}

// A cape whose lines 1 to 3 collide with the capsules of system 1, `extra` more keys in its descriptor.
std::unique_ptr<XmbImage> CapsuleCloth(const std::string& extra = "") {
    return ClothNode(
        R"({"name": "Config", "type": "C", "children": [{"name": "if", "type": "SINT32", "value": 5}]},
        {"name": "Thickness", "type": "FLOAT", "value": 0.01}, )" +
        DrivenRow(3) +
        R"(, {"name": "Collisions", "type": "Col", "children": [{"name": "if", "type": "SINT32",
         "value": 1}, {"name": "then", "type": "T", "children": [{"name": "primitive", "type": "UINT64", "value": 1},
          {"name": "Collision_Filters", "type": "F", "array": true, "values": [{"children": [
           {"name": "Volume_Set", "type": "V", "array": true, "values": [
            {"children": [{"name": "Volume", "type": "UINT64", "value": 10}]},
            {"children": [{"name": "Volume", "type": "UINT64", "value": 20}]}]},
           {"name": "Collide_With_Lines", "type": "L", "array": true, "values": [
            {"children": [{"name": "Line", "type": "SINT32", "value": 1}]},
            {"children": [{"name": "Line", "type": "SINT32", "value": 2}]},
            {"children": [{"name": "Line", "type": "SINT32", "value": 3}]}]}]}]}]}]})" +
        extra);
}

TEST(ClothController, CapsulesComeFromTheBodiesAndFollowTheirBones) {
    g_GameConfig.Physics.EnableClothMultithread = false;
    FakeOwner owner(3, 4);
    owner.positions[50] = {1, 2, 3, 1};
    CClothBodyShape capsule = Body(10, 50, {0, -0.5f, 0, 0}, {0, 0.5f, 0, 0}, 0.1f);
    // The body sits half a unit along x inside its bone. With the bone at (1, 2, 3) the ends come
    // to (1.5, 1.5, 3) and (1.5, 2.5, 3).
    capsule.bodyInBone.r[3] = {0.5f, 0, 0, 1};
    // The second end is nonsense on purpose: a sphere must use `a` alone, which puts its centre at
    // (1, 2, 4).
    const CClothBodyShape sphere = Body(20, 50, {0, 0, 1, 0}, {9, 9, 9, 0}, 0.2f, CClothBodyShape::kSphere);
    const CClothBodyShape box = Body(30, 50, {}, {}, 0.3f, 0);
    // The box stands between the two usable shapes, so skipping it must not leave a gap or shift
    // the sphere's data.
    owner.systems[1] = {capsule, box, sphere};
    auto data = CapsuleCloth();
    CCharacterCloth cloth;
    cloth.Read(data->root, "Test");
    cloth.BuildGrid(&owner);
    cloth.Start();
    EXPECT_EQ(cloth.collisionMode, 1);
    // The box gives no capsule; the thickness is added to the radii.
    ASSERT_EQ(cloth.volumesA.count, 2);
    EXPECT_EQ(cloth.volumesB.count, 0);
    const CClothVolume& c = cloth.volumesA.volumes[0];
    EXPECT_FLOAT_EQ(c.radius, 0.11f);
    EXPECT_FLOAT_EQ(c.length, 1.0f);
    EXPECT_FLOAT_EQ(c.worldA.x, 1.5f);
    EXPECT_FLOAT_EQ(c.worldA.y, 1.5f);
    EXPECT_FLOAT_EQ(c.worldB.y, 2.5f);
    EXPECT_FLOAT_EQ(c.direction.y, 1.0f);
    // A sphere has both ends at its centre.
    const CClothVolume& s = cloth.volumesA.volumes[1];
    EXPECT_FLOAT_EQ(s.radius, 0.21f);
    EXPECT_EQ(s.length, 0.0f);
    EXPECT_FLOAT_EQ(s.worldB.z, 4.0f);
    EXPECT_FLOAT_EQ(s.worldA.z, 4.0f);
    // The nine particles of lines 1 to 3; the nearest, (2, 1) at (0.2, -0.1, 0), lies off the capsule's
    // lower end (1.5, 1.5, 3).
    int32_t tested = 0;
    // From (0.2, -0.1, 0) to (1.5, 1.5, 3) the squares are 1.69 + 2.56 + 9 = 13.25. The clearance
    // is that distance less the radius with thickness, positive while outside.
    EXPECT_NEAR(cloth.CapsuleClearance(&tested), std::sqrt(13.25f) - 0.11f, 1e-4f);
    EXPECT_EQ(tested, 9);
    // The bone moves: the capsules follow it before the next step.
    ASSERT_TRUE(cloth.Activate());
    // Three units up in y: the capsule's lower end goes from 1.5 to 4.5 and the sphere's centre
    // from 2 to 5.
    owner.positions[50] = {1, 5, 3, 1};
    cloth.HandleStep(60.0f);
    EXPECT_FLOAT_EQ(cloth.volumesA.volumes[0].worldA.y, 4.5f);
    EXPECT_FLOAT_EQ(cloth.volumesA.volumes[1].worldA.y, 5.0f);
    EXPECT_FLOAT_EQ(cloth.volumesA.volumes[0].worldA.x, 1.5f);
    g_GameConfig.Physics.EnableClothMultithread = true;
}

TEST(ClothController, WithoutTheMainProxysBodiesTheClothCollidesWithNothing) {
    g_GameConfig.Physics.EnableClothMultithread = false;
    // First the system is unknown to the owner, then it is known but holds a shape that gives no
    // capsule. Both must switch collision off altogether, masks included.
    for (bool listed : {false, true}) {
        FakeOwner owner(3, 4);
        if (listed) owner.systems[1] = {Body(30, 1, {}, {}, 0.3f, 0)};  // only a shape that is no capsule
        auto data = CapsuleCloth();
        CCharacterCloth cloth;
        cloth.Read(data->root, "Test");
        cloth.BuildGrid(&owner);
        cloth.Start();
        EXPECT_EQ(cloth.collisionMode, 0) << listed;
        EXPECT_EQ(cloth.volumesA.count, 0) << listed;
        EXPECT_EQ(cloth.particles[cloth.Cell(1, 2)].maskA, 0u) << listed;
        // Starts at -1 so the 0 below proves that the call writes the count even when there is
        // nothing to test.
        int32_t tested = -1;
        EXPECT_EQ(cloth.CapsuleClearance(&tested), 0.0f);
        EXPECT_EQ(tested, 0);
    }
    g_GameConfig.Physics.EnableClothMultithread = true;
}

// The sheet hangs in the plane z = 0 (x = 0.1 i, y = -0.1 j); two capsules along x at z = -0.05 reach 0.11
// (0.1 and the thickness) towards it: the free rows start inside them and end on their surface.
TEST(ClothController, ParticlesInsideTheCapsulesArePutOnTheirSurface) {
    g_GameConfig.Physics.EnableClothMultithread = false;
    FakeOwner owner(3, 4);
    // With the carrying bone at the origin, the capsule ends below are world coordinates.
    owner.positions[50] = {0, 0, 0, 1};
    owner.systems[1] = {Body(10, 50, {-1, -0.15f, -0.05f, 0}, {1, -0.15f, -0.05f, 0}, 0.1f),
                        Body(20, 50, {-1, -0.3f, -0.05f, 0}, {1, -0.3f, -0.05f, 0}, 0.1f)};
    auto data = CapsuleCloth();
    CCharacterCloth cloth;
    cloth.Read(data->root, "Test");
    cloth.BuildGrid(&owner);
    // The seed is fixed before Start, so that each run of the test sees the same random sequence.
    SeedClothRandom(7);
    cloth.Start();
    int32_t tested = 0;
    const float rest = cloth.CapsuleClearance(&tested);
    EXPECT_EQ(tested, 9);
    // Row 3 is level with the second capsule's axis and 0.05 in front of it. Against a reach of
    // 0.11 that is a clearance of about -0.06.
    EXPECT_LT(rest, -0.05f);
    ASSERT_TRUE(cloth.Activate());
    for (int32_t step = 0; step < 60; ++step)
        cloth.HandleStep(60.0f);
    // Contact is allowed to dip by a hundredth, since link and bending corrections keep pulling on
    // the particles while the capsules push them out.
    EXPECT_GT(cloth.CapsuleClearance(&tested), -0.01f);
    // Pushed away from the capsules, towards +z.
    EXPECT_GT(cloth.particles[cloth.Cell(1, 2)].position.z, 0.04f);
    // The driven row is on none of the filter's lines and follows its bones, so it stays exactly
    // in the plane.
    EXPECT_EQ(cloth.particles[cloth.Cell(1, 0)].position.z, 0.0f);
    g_GameConfig.Physics.EnableClothMultithread = true;
}

TEST(ClothController, ADefaultAnimationsFirstPoseIsTheRestPose) {
    g_GameConfig.Physics.EnableClothMultithread = false;
    const std::string anim =
        R"(, {"name": "Default_Cloth_Anim", "type": "AnimRef", "children": [{"name": "File", "type": "ResourceRef",
        "array": true, "values": [{"children": [{"name": "rsc", "type": "UINT64", "value": 77},
        {"name": "rscType", "type": "UINT32", "value": 1673}, {"name": "rscSubType", "type": "UINT32",
        "value": 0}]}]}]})";
    for (bool withAnim : {false, true}) {
        FakeOwner owner(3, 4);
        // In the animation's first pose the sheet's lower rows hang further along z than they stand now.
        owner.animationShift = {0, 0, 0.2f, 0};
        auto data = ClothNode(
            R"({"name": "Config", "type": "C", "children": [{"name": "if", "type": "SINT32", "value": 5}]}, )" +
            DrivenRow(3) + (withAnim ? anim : std::string()));
        CCharacterCloth cloth;
        cloth.Read(data->root, "Test");
        cloth.BuildGrid(&owner);
        cloth.Start();
        EXPECT_EQ(cloth.restFromDefaultAnim, withAnim);
        // Shows that the pose was really sampled from the id in the descriptor, and that no
        // sampling took place without the key.
        EXPECT_EQ(owner.sampledAnimation, withAnim ? 77u : 0u);
        // The root and the bones move together in that pose: the rest pose relative to the root is the
        // same, and the particles still start where their bones are now.
        const CClothParticle& p = cloth.particles[cloth.Cell(2, 3)];
        EXPECT_FLOAT_EQ(p.position.z, 0.0f);
        EXPECT_NEAR(p.restPosition.y, -0.3f, 1e-6f);
        EXPECT_NEAR(p.restPosition.z, 0.0f, 1e-6f);
    }
    // A pose whose cloth bones moved against the root gives their offsets.
    auto data = ClothNode(
        R"({"name": "Config", "type": "C", "children": [{"name": "if", "type": "SINT32", "value": 5}]}, )" +
        DrivenRow(3) + anim);
    // Overrides the pose so that only part of the cloth moves against the root, the case in which
    // the animation's rest shape differs from the present one.
    struct ShiftedRows : FakeOwner {
        using FakeOwner::FakeOwner;
        bool ClothAnimationPose(CAnimRef& a, float t, std::vector<Mat44>& out) override {
            // The base call fills all 64 matrices and must come first, because the loop writes
            // into them; on failure the vector is empty.
            if (!FakeOwner::ClothAnimationPose(a, t, out)) return false;
            for (int32_t i = 0; i < 3; ++i)
                out[static_cast<size_t>(1 + 10 * i + 3)].r[3].z += 0.25f;  // row 3 only
            return true;
        }
    } shifted(3, 4);
    CCharacterCloth cloth;
    cloth.Read(data->root, "Test");
    cloth.BuildGrid(&shifted);
    cloth.Start();
    EXPECT_NEAR(cloth.particles[cloth.Cell(1, 3)].restPosition.z, 0.25f, 1e-6f);
    EXPECT_NEAR(cloth.particles[cloth.Cell(1, 2)].restPosition.z, 0.0f, 1e-6f);
    // The pose shapes the rest positions only. The particle itself still starts at its bone's
    // present place, z = 0.
    EXPECT_FLOAT_EQ(cloth.particles[cloth.Cell(1, 3)].position.z, 0.0f);
    g_GameConfig.Physics.EnableClothMultithread = true;
}

// A 3 x 4 cape with its top row driven, wind and a swinging root, stepped `steps` times.
struct Cape {
    // Members are destroyed in reverse order, so the cloth goes before the descriptor tree and the
    // owner it was given.
    FakeOwner owner{3, 4};
    std::unique_ptr<XmbImage> data = ClothNode(
        R"({"name": "Config", "type": "C", "children": [{"name": "if", "type": "SINT32", "value": 5}]}, )" +
        DrivenRow(3));
    CCharacterCloth cloth;

    explicit Cape(bool threaded) {
        // The switch is global and is set around Read alone, where the cloth decides whether it
        // gets a task module. Put back straight after, it does not leak into the next cape.
        g_GameConfig.Physics.EnableClothMultithread = threaded;
        cloth.Read(data->root, "Test");
        g_GameConfig.Physics.EnableClothMultithread = true;
        cloth.BuildGrid(&owner);
        // Seeded before Start with a fixed number, so that two capes built one after the other
        // begin alike.
        SeedClothRandom(1234);
        cloth.Start();
        cloth.SetWindForce({0, 0, 4, 0});
        // EXPECT because ASSERT's return statement is not allowed in a constructor.
        EXPECT_TRUE(cloth.Activate());
    }
    void Run(int32_t steps) {
        for (int32_t s = 0; s < steps; ++s) {
            const float x = 0.2f * std::sin(0.05f * static_cast<float>(s));
            // The integer division recovers the column from the bone index: bone 24 gives (24 - 1)
            // / 10 = 2 and so x = 0.2 plus the swing. Setting x from scratch keeps rounding errors
            // from adding up over the steps.
            for (auto& [bone, position] : owner.positions)
                position.x = 0.1f * static_cast<float>((bone - 1) / 10) + x;
            cloth.HandleStep(60.0f);
        }
        // In threaded mode the last step may still be running on a worker. Reading particles
        // before this wait would race with it.
        cloth.WaitStep();
    }
    // Folds position and velocity in byte by byte, in particle order. It works on the raw bits, so
    // even a difference in the last place, or between 0 and -0, gives another value.
    uint64_t Hash() const {
        uint64_t h = 1469598103934665603ull;
        for (int32_t i = 0; i < cloth.particleCount; ++i) {
            unsigned char bytes[sizeof(Vec4) * 2];
            std::memcpy(bytes, &cloth.particles[i].position, sizeof(Vec4));
            std::memcpy(bytes + sizeof(Vec4), &cloth.particles[i].velocity, sizeof(Vec4));
            for (unsigned char b : bytes)
                h = (h ^ b) * 1099511628211ull;
        }
        return h;
    }
};

TEST(ClothController, AStepAsAJobOnTheWorkersIsBitIdenticalToTheStepInPlace) {
    // The task is registered and the framework started before the threaded cape is built, because
    // that cape picks up its task module while reading its descriptor.
    RegisterBuiltInTask(&ClothBuiltInTask());
    auto lib = std::make_unique<oxFwPCXenonFrameworkLib>();
    lib->Init();
    Cape threaded(true);
    ASSERT_NE(threaded.cloth.taskModule, nullptr);
    EXPECT_NE(threaded.cloth.taskModule->task, nullptr);
    Cape inPlace(false);
    // No module means the step runs in the calling thread, which makes this cape the reference.
    ASSERT_EQ(inPlace.cloth.taskModule, nullptr);
    threaded.Run(120);
    inPlace.Run(120);
    EXPECT_EQ(threaded.cloth.stepsRun, 120);
    // After Run has waited, the last job must be marked as done.
    EXPECT_EQ(threaded.cloth.taskModule->done.load(), 1u);
    ASSERT_EQ(threaded.cloth.particleCount, 12);
    // Checked per particle before the hashes, so a failure names the particle. The frame is
    // compared only here, as the hash leaves it out.
    for (int32_t i = 0; i < 12; ++i) {
        const CClothParticle& a = threaded.cloth.particles[i];
        const CClothParticle& b = inPlace.cloth.particles[i];
        EXPECT_EQ(std::memcmp(&a.frame, &b.frame, sizeof a.frame), 0) << i;
        EXPECT_EQ(std::memcmp(&a.velocity, &b.velocity, sizeof a.velocity), 0) << i;
    }
    EXPECT_EQ(threaded.Hash(), inPlace.Hash());
    // The golden of these 120 steps, the same in every build.
    EXPECT_EQ(inPlace.Hash(), 0xce8e34d44bbeed89ull) << std::hex << inPlace.Hash();
    // The wind across the sheet blew its free rows along +z.
    EXPECT_GT(inPlace.cloth.particles[inPlace.cloth.Cell(1, 3)].position.z, 0.01f);
    EXPECT_EQ(inPlace.cloth.particles[inPlace.cloth.Cell(1, 0)].position.z, 0.0f);
    // The cape leaves the simulation before the framework that runs its jobs is shut down.
    threaded.cloth.Deactivate();
    lib->Term();
}

TEST(ClothController, WriteBonesWritesTheFramesOnlyWhileActive) {
    Cape cape(false);
    cape.owner.world.r[3] = {0, 0, 5, 1};
    cape.Run(2);
    cape.cloth.WriteBones();
    ASSERT_EQ(cape.owner.written.size(), 12u);
    const CClothParticle& p = cape.cloth.particles[cape.cloth.Cell(1, 2)];
    // Bones are written relative to the owner's world matrix: with the owner at z = 5, the
    // particle's world z loses 5.
    EXPECT_FLOAT_EQ(cape.owner.written[p.bone].r[3].z, p.position.z - 5.0f);
    cape.owner.written.clear();
    cape.cloth.Pause();
    // The states seen in this test are 0 for disabled, 1 for waiting and 2 for active; bones are
    // written in state 2 only.
    EXPECT_EQ(cape.cloth.state, 1);
    cape.cloth.WriteBones();
    EXPECT_TRUE(cape.owner.written.empty());
    // A physics event without a step time steps nothing, nor does another phase.
    cape.cloth.Activate();
    const int32_t steps = cape.cloth.stepsRun;
    oxPhysStepInfo none;
    // Phase 2 without a step time, then phase 1 with one: neither may count a step. Only both
    // conditions together, as in the last call, do.
    cape.cloth.Update(2, none, 0);
    oxPhysStepInfo step;
    step.stepTime = 1.0f / 60.0f;
    cape.cloth.Update(1, step, 0);
    EXPECT_EQ(cape.cloth.stepsRun, steps);
    cape.cloth.Update(2, step, 0);
    EXPECT_EQ(cape.cloth.stepsRun, steps + 1);
    EXPECT_FALSE(std::isnan(cape.cloth.particles[5].position.x));
    cape.cloth.Disable();
    EXPECT_EQ(cape.cloth.state, 0);
    EXPECT_EQ(cape.cloth.flags & 1u, 1u);  // out of the world
    cape.cloth.Request();
    EXPECT_EQ(cape.cloth.state, 1);
    // While blocked, a request is refused and the state stays 0. Once the block is lifted, the
    // same call works again.
    cape.cloth.blocked = 1;
    cape.cloth.Disable();
    cape.cloth.Request();
    EXPECT_EQ(cape.cloth.state, 0);
    cape.cloth.blocked = 0;
    cape.cloth.Request();
    cape.cloth.Activate();
    // A request on an active cloth must not drop it back to waiting.
    cape.cloth.Request();
    EXPECT_EQ(cape.cloth.state, 2);
}

TEST(ClothController, ASettleWithoutAnActiveBodyResetsToTheAnimationAndWaits) {
    Cape cape(false);
    // The settle requested by Start is still pending, and now there is no active body to settle
    // on.
    cape.owner.bodyActive = false;
    for (auto& [bone, position] : cape.owner.positions)
        position.y += 1.0f;  // the animation moved on
    cape.cloth.HandleStep(60.0f);
    // The step gives up the active state and counts nothing, but the particles are moved to the
    // animation's present place, so (2, 3) is at -0.3 + 1 and not where Start left it.
    EXPECT_EQ(cape.cloth.state, 1);
    EXPECT_EQ(cape.cloth.stepsRun, 0);
    const CClothParticle& p = cape.cloth.particles[cape.cloth.Cell(2, 3)];
    EXPECT_FLOAT_EQ(p.position.y, -0.3f + 1.0f);
    EXPECT_EQ(cape.cloth.flags & 1u, 1u);  // it left the world
}

TEST(ClothController, ASettleOnAnActiveBodyResetsToTheBodysRootAndSteps) {
    Cape cape(false);
    for (auto& [bone, position] : cape.owner.positions)
        position.y += 1.0f;  // the body moved on since Start
    cape.cloth.HandleStep(60.0f);
    EXPECT_EQ(cape.cloth.state, 2);
    EXPECT_EQ(cape.cloth.stepsRun, 1);
    // The driven row sits exactly on its moved bones.
    EXPECT_FLOAT_EQ(cape.cloth.particles[cape.cloth.Cell(1, 0)].position.y, 1.0f);
    // The free hem is allowed a margin around -0.3 + 1 = 0.7, since the settle's passes let it
    // give a little under the forces.
    EXPECT_NEAR(cape.cloth.particles[cape.cloth.Cell(1, 3)].position.y, 0.7f, 0.02f);
}

}  // namespace cloth_sim_test
