// The smoke volume: what its data sets up (description, sources, holes, occluders, solver), how it shades
// a batch of drawn particle records (with a grid whose depths the test sets), what it hands the particle
// effects it links, its stabilising behaviour, and particle jobs shading and sampling while the solver
// steps.
#include "game/effects/smoke/fluid_volume.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/render/core/displaylists/particlewriters.h"
#include "game/effects/smoke/fluid_precalc_lookup.h"
#include "game/lighting/lights/light_entity.h"
#include "game/objects/registry/object_banks.h"
#include "game/resources/banks/kind_list.h"
#include "tests/engine/fx/particles/prt_fixture.h"
#include "tests/game/objects/objects_fixture.h"

namespace zorva::test {
namespace {

// Arena memory for a bankless load, kept until the test ends.
class SmokeArenas final : public CObjectBanks {
  public:
    // The object installs itself as the process-wide bank provider and the destructor takes it out
    // again, so two live instances would overwrite each other's registration.
    SmokeArenas() { SetObjectBanks(this); }
    ~SmokeArenas() override { SetObjectBanks(nullptr); }
    // Each request is counted before the kind is looked at, so a count of zero proves that no
    // object of any kind was asked for. The bank argument is ignored because volumes are loaded
    // with a null bank.
    void* FindKindObject(const CResourceBank*, uint32_t kind, uint64_t id) override {
        ++lookups;
        const auto found = kind == kFluidPrecalcKind ? dataBlocks.find(id) : dataBlocks.end();
        return found == dataBlocks.end() ? nullptr : found->second;
    }
    void* ArenaAlloc(CResourceBank*, size_t bytes) override {
        // A refused request leaves the budget as it was, so a smaller one may still succeed
        // afterwards.
        if (bytes > budget) return nullptr;
        budget -= bytes;
        // The division rounds down and the extra element makes up for it: with a 16-byte
        // max_align_t, 40 bytes become 40 / 16 + 1 = 3 elements, or 48 bytes. Each block is its
        // own heap array, so pointers handed out stay valid when the vector grows.
        blocks.push_back(std::make_unique<std::max_align_t[]>(bytes / sizeof(std::max_align_t) + 1));
        std::memset(blocks.back().get(), 0, bytes);
        return blocks.back().get();
    }
    // 16 MiB, counted down by each allocation and never given back. A test sets it to 0 before
    // Load to make the allocations fail.
    size_t budget = size_t(1) << 24;
    std::vector<std::unique_ptr<std::max_align_t[]>> blocks;
    std::map<uint64_t, CDataBlockRecord*> dataBlocks;  // the bank's kind-1677 items
    int lookups = 0;
};

// A grid whose depths towards the camera and the lights are what the test says.
class FakeGrid final : public CFluidGrid {
  public:
    int32_t GetKind() const override { return 0; }
    // State 0 is the one in which the stabilising behaviour lets a solver run ahead; a test sets 1
    // to stand for a player that already has its flow.
    int32_t GetState() const override { return state; }
    bool IsSolid(int32_t, int32_t, int32_t) const override { return false; }
    void GetCellVelocity(Vec4& out, int32_t, int32_t, int32_t) const override { out = kVec4Zero; }
    void SampleVelocity(const SFluidSampleCoord&, Vec4& out, bool) const override { out = kVec4Zero; }
    // The point is ignored, so all particles of a batch see the same depth. That makes the
    // expected colours independent of positions and of the camera.
    float ViewDepthAt(const Vec4&) override { return view; }
    // The light index must stay within 0 to 3, the size of the array.
    float LightDepthAt(const Vec4&, int32_t k) override { return light[k]; }
    float view = 0.0f;
    float light[4] = {};
    int32_t state = 0;
};

// Step times follow from this rate: an amortisation of 3 gives 3 / 20 = 0.15 s, and a single frame
// is 1 / 20 = 0.05 s.
float TwentyFps() {
    return 20.0f;
}

class FluidVolumeTest : public ObjectModelTest {
  protected:
    FluidVolumeTest() {
        // The hooks are set here, before any test body loads a volume, because Load and Init read
        // the frame rate, clock and world through them.
        SetSmokeMinFpsSource(&TwentyFps);
        BindGameAbsoluteTime(&now);
        SetBehaviorWorld(&world);
    }
    ~FluidVolumeTest() override {
        SetBehaviorWorld(nullptr);
        BindGameAbsoluteTime(nullptr);
        SetSmokeMinFpsSource(nullptr);
        // The constructor sets no shadow curve, but one test installs a curve that lives on its
        // own stack. Without this reset the global would still point at it when the next test
        // shades a particle.
        SetSmokeShadowCurve(nullptr);
    }
    CFluidVolumeEntity& Load(const std::string& fields) {
        // The node tree is read from this buffer, so the image is kept for the whole test. When
        // the outer vector grows it moves the inner ones, which leaves their bytes where they are.
        images.push_back(ItemTree(fields));
        // Volumes are held by pointer so that a reference returned earlier survives a later Load;
        // some tests work with two volumes at once.
        volumes.push_back(std::make_unique<CFluidVolumeEntity>());
        CFluidVolumeEntity& v = *volumes.back();
        v.classDesc = &CFluidVolumeEntity::s_ClassDesc;
        v.Load(nullptr, oxXMBNode::InitFromBuffer(images.back().data(), images.back().size()));
        // The name is given after loading and is what Init puts into its log lines, which is why
        // the expected texts start with "Smoke TestSmoke".
        v.name = "TestSmoke";
        return v;
    }
    // Wraps keys in the branch chosen by a kind: an "if" node carrying the number and, beside it,
    // a "then" node carrying the keys. The same shape selects the mode of a volume and the kind of
    // a source, so calls can be nested, as in Then(0, Items("Effectors", ... Then(1, ...))).
    static std::string Then(int32_t kind, const std::string& keys) {
        return R"({"name": "SpecificProperties", "type": "Generic", "children": [)"
               R"({"name": "if", "type": "Kind", "children": [{"name": "Type", "type": "SINT32", "value": )" +
               std::to_string(kind) + R"(}]}, {"name": "then", "type": "Then", "children": [)" + keys +
               "]}]}";
    }
    static std::string Int(const char* name, int32_t v) {
        return std::string(R"({"name": ")") + name + R"(", "type": "SINT32", "value": )" + std::to_string(v) +
               "}";
    }
    // std::to_string prints six decimals, so 4.5 becomes 4.500000 and anything finer than a
    // millionth is lost on the way into the tree.
    static std::string Float(const char* name, float v) {
        return std::string(R"({"name": ")") + name + R"(", "type": "FLOAT", "value": )" + std::to_string(v) +
               "}";
    }
    // The items must be complete JSON objects already joined by commas; an empty string gives an
    // empty list.
    static std::string Items(const char* name, const std::string& items) {
        return std::string(R"({"name": ")") + name + R"(", "type": "Item", "array": true, "values": [)" +
               items + "]}";
    }
    static std::string Id(const char* name, const char* hex) {
        return std::string(R"({"name": ")") + name + R"(", "type": "UINT64", "value": ")" + hex + R"("})";
    }
    // Looks for a fragment in all messages gathered so far. The sink is not emptied between loads,
    // so a test that repeats a scenario clears it first or an earlier message would satisfy the
    // check.
    bool Logged(const std::string& text) const {
        for (const std::string& t : sink.texts)
            if (t.find(text) != std::string::npos) return true;
        return false;
    }

    // The game clock is bound to this address, so assigning to it moves game time at once.
    float now = 0.0f;
    MapBehaviorWorld world;
    SmokeArenas arenas;
    std::vector<std::vector<uint8_t>> images;
    // Declared last and therefore destroyed first, while the images the volumes were read from and
    // the arena blocks holding their solvers still exist. Each test that loads a volume still
    // calls ClearRuntime itself.
    std::vector<std::unique_ptr<CFluidVolumeEntity>> volumes;
};

// ---- Set-up -----------------------------------------------------------------------------------------

TEST_F(FluidVolumeTest, WithoutSpecificPropertiesTheVolumeIsAOneCellLiveGridWithTheTablesDefaults) {
    CFluidVolumeEntity& v = Load(Float("Width", 2.0f));
    EXPECT_EQ(v.desc.Mode, 0u);
    EXPECT_EQ(v.desc.CellsX, 1);
    EXPECT_EQ(v.desc.CellsY, 1);
    EXPECT_EQ(v.desc.CellsZ, 1);
    EXPECT_EQ(v.desc.Width, 2.0f);
    EXPECT_EQ(v.desc.Height, 1.0f);
    EXPECT_FLOAT_EQ(v.desc.Diffusion, 0.0001f);
    EXPECT_FLOAT_EQ(v.desc.Vorticity, 0.001f);
    EXPECT_EQ(v.desc.ShadowThreshold, 0.5f);
    EXPECT_EQ(v.desc.SimuAmortization, 3);
    EXPECT_EQ(v.desc.ParticlesVisibilityTestEnabled, 1);
    EXPECT_EQ(v.desc.ParticlesVisibilityDensityThreshold, 0.5f);
    EXPECT_FLOAT_EQ(v.desc.ParticlesVisibilityAttenuationFactor, 0.8f);
    EXPECT_STREQ(v.desc.SerializationFilename, "");
    // Solver and medium record exist straight after Load, without Init. A volume with no mode
    // branch at all counts as mode 0 and still gets a grid.
    ASSERT_NE(v.GridSolver, nullptr);
    EXPECT_EQ(v.CurrentSolver(), v.GridSolver);
    ASSERT_NE(v.MediumRecord, nullptr);
    v.ClearRuntime();
}

TEST_F(FluidVolumeTest, TheLiveGridStepsSimuAmortizationOverMinFpsAndGetsItsSourcesInOrder) {
    // The same item is listed twice with one id, so the checks below can tell that each entry gets
    // its own emitter rather than one per id.
    const std::string source = R"({"children": [)" + Id("GenericDescriptor", "0x4546480000000009") + "]}";
    CFluidVolumeEntity& v =
        Load(Then(0, Int("NbCellsX", 8) + "," + Int("NbCellsY", 8) + "," + Int("NbCellsZ", 8) + "," +
                         Items("Effectors", source + "," + source)));
    v.Init();
    ASSERT_NE(v.GridSolver, nullptr);
    // Amortisation 3, the default, over 20 frames per second: 3 / 20 = 0.15 s. The volume and its
    // solver have to agree on it.
    EXPECT_FLOAT_EQ(v.StepTime(), 0.15f);
    EXPECT_FLOAT_EQ(v.GridSolver->stepTime, 0.15f);
    EXPECT_EQ(v.GridSolver->amortization, 3);
    EXPECT_EQ(v.GridSolver->sizeX, 8);
    // An EffectorHelper no bank holds leaves its source unplaced, but the solver still runs it.
    ASSERT_EQ(v.Effectors.count, 2u);
    EXPECT_EQ(v.Effectors.data[0].helper.object, nullptr);
    // The solver keeps its emitters in a linked list in data order: the first item is the head and
    // the last the tail.
    EXPECT_EQ(v.GridSolver->emitterHead, v.Effectors.data[0].object);
    EXPECT_EQ(v.GridSolver->emitterTail, v.Effectors.data[1].object);
    EXPECT_EQ(v.Effectors.data[0].object->owner, v.GridSolver);
    EXPECT_TRUE(Logged("Smoke TestSmoke: 8x8x8 cells, 2 sources, 0 holes, 0 occluders, 0 lights"));
    // Term takes the emitters off the solver's list and clears their owner but leaves them
    // allocated, so they can be read here. ClearRuntime is what releases the list and the solver.
    v.Term();
    EXPECT_EQ(v.GridSolver->emitterHead, nullptr);
    EXPECT_EQ(v.Effectors.data[0].object->owner, nullptr);
    v.ClearRuntime();
    EXPECT_EQ(v.Effectors.count, 0u);
    EXPECT_EQ(v.GridSolver, nullptr);
}

TEST_F(FluidVolumeTest, SourcesTakeTheirKindsKeysAndDefaults) {
    // One volume per source: the items of one list share their layout.
    auto source = [&](const std::string& children) -> CFluidEmitter* {
        // The emitter returned lives in the arena and belongs to the volume just loaded, so it can
        // be used until that volume is cleared at the end of the test.
        CFluidVolumeEntity& v = Load(Then(0, Items("Effectors", R"({"children": [)" + children + "]}")));
        // The count is 1 even for an unknown kind. The entry then holds a null object, so code
        // walking the list must expect null entries.
        EXPECT_EQ(v.Effectors.count, 1u);
        return v.Effectors.count ? v.Effectors.data[0].object : nullptr;
    };
    auto* plain = dynamic_cast<CFluidJetEmitter*>(source(""));
    ASSERT_NE(plain, nullptr) << "no SpecificProperties: a constant source";
    EXPECT_EQ(plain->strength, 2.0f);
    EXPECT_EQ(dynamic_cast<CFluidJetEmitter*>(source(Then(0, Float("Power", 4.5f))))->strength, 4.5f);
    auto* pulse = dynamic_cast<CFluidPulseEmitter*>(
        source(Then(1, Float("ImpulseDurationFactor", 1.0f) + "," + Float("MinPower", 3.0f) + "," +
                           Float("MaxPeriod", 2.5f))));
    ASSERT_NE(pulse, nullptr);
    // The impulse block as the pulse emitter's ranges: mode 1, powers, periods, pause 1 - factor.
    EXPECT_TRUE(pulse->mode);
    // MinPower 3 and MaxPeriod 2.5 come from the keys, while the upper power 6 and the lower
    // period 1 are not in the data and are defaults. The delay is 1 - 1 = 0 from the duration
    // factor.
    EXPECT_EQ(pulse->strengthA, 3.0f);
    EXPECT_EQ(pulse->strengthB, 6.0f);
    EXPECT_EQ(pulse->periodA, 1.0f);
    EXPECT_EQ(pulse->periodB, 2.5f);
    EXPECT_EQ(pulse->delay, 0.0f);
    // An empty node gives the defaults alone: a pause of 0.8 means a duration factor of 1 - 0.8 =
    // 0.2.
    EXPECT_FLOAT_EQ(ReadImpulseParams(oxXMBNode()).pause, 0.8f);
    auto* radial = dynamic_cast<CFluidAttractor*>(source(Then(2, Float("Other", 1.0f))));
    ASSERT_NE(radial, nullptr);
    EXPECT_EQ(radial->nearStrength, 6.0f);
    EXPECT_EQ(radial->farStrength, 2.0f);
    EXPECT_EQ(source(Then(3, Float("Power", 1.0f))), nullptr) << "kind 3 makes no source";
    // Released, the sources are destroyed in place and the list is empty.
    ReleaseEffectors(volumes[0]->Effectors);
    EXPECT_EQ(volumes[0]->Effectors.count, 0u);
    EXPECT_EQ(volumes[0]->Effectors.data, nullptr);
    for (auto& v : volumes)
        v->ClearRuntime();
}

TEST_F(FluidVolumeTest, HolesOccludersAndLightsAreReadByTheirOwnKeys) {
    // The Lights list sits in its own node beside the mode branch, whereas holes and occluders are
    // read from inside that branch.
    CFluidVolumeEntity& v = Load(
        R"({"name": "Lightning", "type": "L", "children": [)" +
        Items("Lights", "{\"children\": [" + std::string(Id("Light", "0x454E540000000005")) +
                            "]}, {\"children\": [" + Id("Light", "0x0") + "]}") +
        "]}," +
        Then(0, Items("Holes", "{\"children\": [" + Id("GenericDescriptor", "0x4546480000000002") + "]}") +
                    "," +
                    Items("Occluders",
                          "{\"children\": [" + Id("GenericDescriptor", "0x5A4F4E4500000003") + "]}")));
    ASSERT_EQ(v.Lights.count, 2u);
    // Before resolving, an entry is still an id. The object member has no meaning until
    // ResolveEntityIdArray has run, because both share the same storage.
    EXPECT_EQ(v.Lights.data[0].id, 0x454E540000000005ull);
    EXPECT_EQ(v.Lights.data[1].id, 0u);
    ASSERT_EQ(v.Holes.count, 1u);
    EXPECT_EQ(v.Holes.data[0].helper.id, 0x4546480000000002ull);
    EXPECT_NE(v.Holes.data[0].object, nullptr);
    ASSERT_EQ(v.Occluders.count, 1u);
    EXPECT_EQ(v.Occluders.data[0].id, 0x5A4F4E4500000003ull);
    // The light found in the bank takes its id's place, the id 0 stays 0: both are the solver's lights.
    CEntity light;
    world.entities[0x454E540000000005ull] = &light;
    ResolveEntityIdArray(v.Lights, nullptr);
    EXPECT_EQ(v.Lights.data[0].object, &light);
    EXPECT_EQ(v.Lights.data[1].object, nullptr);
    ResetHoles(v.Holes);
    EXPECT_EQ(v.Holes.count, 0u);
    v.ClearRuntime();
}

// The solver's light targets are the lights' direction rows (their Z axes), with the lights' kinds.
TEST_F(FluidVolumeTest, TheLightsAreTheGridsTargetsByTheirDirections) {
    CFluidVolumeEntity& v =
        Load(R"({"name": "Lightning", "type": "L", "children": [)" +
             Items("Lights", "{\"children\": [" + std::string(Id("Light", "0x454E540000000005")) +
                                 "]}, {\"children\": [" + Id("Light", "0x0") + "]}") +
             "]}," + Then(0, Int("NbCellsX", 4) + "," + Int("NbCellsY", 4) + "," + Int("NbCellsZ", 4)));
    CLightEntity sun;
    // The light's type decides whether it shades: this directional one is recorded as
    // kLightKindShading below.
    sun.type = CLightEntity::kDirectional;
    world.entities[0x454E540000000005ull] = &sun;
    v.Init();
    // The light without an id keeps its slot, with a null vector and kind -1, so indices into
    // targets and lightKinds match the positions in the data's list. Loops over the lights must
    // therefore check for null.
    EXPECT_EQ(v.LightCount(), 2);
    // The target is the address of the matrix row itself and not a copy, so the solver sees the
    // light turn. The light entity has to live at least until Term.
    EXPECT_EQ(v.targets.vectors[0], &sun.worldMatrix.r[2]);
    EXPECT_EQ(v.targets.vectors[1], nullptr);
    EXPECT_EQ(v.lightKinds[0], CFluidVolumeEntity::kLightKindShading);
    EXPECT_EQ(v.lightKinds[1], -1);
    EXPECT_EQ(v.GridSolver->nodeTargets, &v.targets);
    v.Term();
    EXPECT_EQ(v.LightCount(), 0);
    v.ClearRuntime();
}

TEST_F(FluidVolumeTest, APrecalculatedVolumeIgnoresTheSourceListsAndOtherModesMakeNoSolver) {
    // These keys would build sources, holes and an impulse in a live grid; here they are bait that
    // modes 1 and 2 must leave unread.
    const std::string lists = Items("Effectors", R"({"children": []})") + "," +
                              Items("Holes", R"({"children": []})") + "," +
                              Float("ImpulseDurationFactor", 0.5f);
    CFluidVolumeEntity& replay = Load(Then(1, lists));
    EXPECT_EQ(replay.desc.Mode, 1u);
    EXPECT_EQ(replay.Effectors.count, 0u);
    EXPECT_EQ(replay.Holes.count, 0u);
    EXPECT_EQ(replay.GridSolver, nullptr);
    ASSERT_NE(replay.PrecalcPlayer, nullptr);
    EXPECT_EQ(replay.CurrentSolver(), replay.PrecalcPlayer);
    EXPECT_EQ(replay.desc.CellsX, 1) << "cell counts are the live grid's keys";

    CFluidVolumeEntity& none = Load(Then(2, lists));
    EXPECT_EQ(none.CurrentSolver(), nullptr);
    none.Init();
    // The second Init is there to show that the missing solver is reported once for the volume and
    // not once per call.
    none.Init();
    int said = 0;
    for (const std::string& t : sink.texts)
        said += t.find("Smoke TestSmoke: no solver (mode 2)") != std::string::npos;
    EXPECT_EQ(said, 1) << "said once";
    // The record is made even without a solver, so particle effects can be linked to such a
    // volume; sampling through it then does nothing.
    ASSERT_NE(none.MediumRecord, nullptr);
    EXPECT_EQ(none.MediumRecord->kind, kPrtMediumSmoke);
    EXPECT_EQ(none.MediumRecord->callback, &CFluidVolumeEntity::SampleForParticle);
    none.StepSolver(0.1f);  // nothing to step
    replay.ClearRuntime();
    none.ClearRuntime();
}

// A flow file of n x m x k cells, every cell covered by one block and holding the same 4-byte record:
// direction (96, 80, 64) x 1/64 - 1 = (0.5, 0.25, 0), speed 8 x 0.25 + 0.5 = 2.5.
std::vector<uint8_t> UniformFlowFile(uint32_t n, uint32_t m, uint32_t k) {
    // The header is twelve 32-bit words, 48 bytes. One 16-byte block entry follows, then 4 bytes
    // per cell, so 6 x 4 x 5 = 120 cells make 64 + 480 = 544 bytes. The tests that damage a file
    // rely on these offsets.
    std::vector<uint8_t> f;
    auto put = [&](uint32_t v) {
        // Writes the low byte first by shifting, so the file has the same byte order on any host.
        for (int i = 0; i < 4; ++i)
            f.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto putF = [&](float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        put(bits);
    };
    put(n), put(m), put(k);
    // In order: the speed's offset, the speed's step and the direction's step, as used in the sums
    // above.
    putF(0.5f), putF(0.25f), putF(1.0f / 64.0f);
    // The second word, at byte 28, is the number of blocks in the table.
    put(0), put(1);
    for (int i = 0; i < 4; ++i)
        put(0);
    // The block entry, from byte 48: its first cell, then how many cells it covers. Starting at 0
    // with n x m x k cells it fills the grid exactly, so a later start would run over the end.
    put(0), put(n * m * k), put(0), put(0);
    for (uint32_t c = 0; c < n * m * k; ++c)
        for (uint8_t b : {96, 80, 64, 8})
            f.push_back(b);
    return f;
}

// The text and the number below must name the same id: the text goes into the item tree, the
// number keys the fake bank. Log lines print it in lower-case hex without the prefix.
constexpr char kFlowId[] = "0x464C4F5700000001";
constexpr uint64_t kFlow = 0x464C4F5700000001ull;

TEST_F(FluidVolumeTest, APrecalculatedVolumeReplaysTheFlowFileItsBankHolds) {
    // Three different cell counts, so swapped axes would show in the logged size.
    std::vector<uint8_t> file = UniformFlowFile(6, 4, 5);
    CDataBlockRecord block;
    block.data = file.data();
    block.size = static_cast<uint32_t>(file.size());
    // The bank stores the record's address and the player reads the bytes in place, so neither the
    // record nor the vector may move or go away while the volume is set up.
    arenas.dataBlocks[kFlow] = &block;
    // Sources, holes and occluders under the replayed branch are not the volume's.
    const std::string lists =
        Items(
            "Effectors",
            R"({"children": [{"name": "GenericDescriptor", "type": "UINT64", "value": "0x4546480000000001"}]})") +
        "," + Items("Holes", R"({"children": []})") + "," + Items("Occluders", R"({"children": []})");
    CFluidVolumeEntity& v = Load(
        R"({"name": "Pos", "type": "FLOAT", "array": true, "values": [1, 2, 3, 1]},)" + Float("Width", 2.0f) +
        "," + Float("Height", 4.0f) + "," + Then(1, Id("PrecalcFile", kFlowId) + "," + lists));
    v.Init();
    EXPECT_EQ(v.PrecalcFile.object, &block);
    ASSERT_EQ(v.CurrentSolver(), v.PrecalcPlayer);
    EXPECT_EQ(v.PrecalcPlayer->GetState(), 1);
    EXPECT_EQ(v.PrecalcPlayer->fileData, file.data()) << "read in place";
    EXPECT_EQ(v.Effectors.count + v.Holes.count + v.Occluders.count, 0u);
    EXPECT_TRUE(Logged("Smoke TestSmoke: 6x4x5 cells, 0 sources, 0 holes, 0 occluders, 0 lights"));
    // The grid's axes are the volume's 2 m width and 4 m height: the cells' flow (1.25, 0.625, 0) is
    // (2.5, 2.5, 0) m/s there.
    EXPECT_TRUE(
        Logged("Smoke TestSmoke: replays flow file 464c4f5700000001, flow at its centre "
               "(2.500, 2.500, 0.000)"));
    EXPECT_FALSE(Logged("refused") || Logged("no bank holds"));
    ASSERT_NE(v.MediumRecord, nullptr);
    EXPECT_EQ(v.MediumRecord->solver, v.PrecalcPlayer);
    oxPrtParticle p{};
    // Half a metre along x from the volume's position (1, 2, 3). The field is uniform, so the
    // expected flow is the one logged for the centre.
    p.position[0] = 1.5f, p.position[1] = 2.0f, p.position[2] = 3.0f;
    // A force other than 0 makes it visible that sampling clears it: the flow replaces the
    // particle's motion instead of adding to it.
    p.force[0] = 4.0f;
    CFluidVolumeEntity::SampleForParticle(*v.MediumRecord, p);
    EXPECT_FLOAT_EQ(p.velocity[0], 2.5f);
    EXPECT_FLOAT_EQ(p.velocity[1], 2.5f);
    EXPECT_FLOAT_EQ(p.velocity[2], 0.0f);
    EXPECT_EQ(p.force[0], 0.0f);
    v.StepSolver(0.1f);  // a replayed field does not move
    EXPECT_EQ(v.PrecalcPlayer->GetState(), 1);
    // Taken down and set up again, it replays the same file.
    v.Term();
    // Term drops the resolved record and goes back to having just the id, so the next Init asks
    // the bank again. This is what lets the following steps swap the bank's contents between
    // set-ups.
    EXPECT_EQ(v.PrecalcFile.object, nullptr);
    v.Init();
    EXPECT_EQ(v.CurrentSolver(), v.PrecalcPlayer);
    EXPECT_EQ(v.PrecalcPlayer->sizeX, 6);
    // Set up once more with its bank no longer holding the file, it lets go of the bytes it had.
    v.Term();
    arenas.dataBlocks.clear();
    v.Init();
    EXPECT_EQ(v.CurrentSolver(), nullptr);
    EXPECT_FALSE(v.PrecalcPlayer->IsUsable());
    // The player must forget its pointer here. It reads the bank's memory directly, so keeping it
    // after the bank lets go of the file would leave it reading bytes it has no claim to.
    EXPECT_EQ(v.PrecalcPlayer->fileData, nullptr);
    // And with the file back, it replays again.
    v.Term();
    arenas.dataBlocks[kFlow] = &block;
    v.Init();
    EXPECT_EQ(v.CurrentSolver(), v.PrecalcPlayer);
    EXPECT_EQ(v.MediumRecord->solver, v.PrecalcPlayer);
    v.Term();
    v.ClearRuntime();
    EXPECT_EQ(file, UniformFlowFile(6, 4, 5)) << "the bank's bytes are never written";
}

TEST_F(FluidVolumeTest, AFlowFileThatIsMissingOrDamagedLeavesTheVolumeWithoutSolver) {
    const std::vector<uint8_t> good = UniformFlowFile(4, 4, 4);
    std::vector<uint8_t> wrongCells = good;
    wrongCells[0] = wrongCells[1] = wrongCells[2] = 0xFF;  // 16777215 cells along x
    std::vector<uint8_t> badBlock = good;
    // Byte 48 is the block's first cell: 1 + 64 cells reaches cell 65 of a 4 x 4 x 4 = 64 cell
    // grid.
    badBlock[48] = 1;  // the block starts a cell late and runs past the last cell
    std::vector<uint8_t> longTable = good;
    // Byte 28 is the block count. 200 entries of 16 bytes need 3200 bytes, while this file has 64
    // + 256 = 320 in all.
    longTable[28] = 200;  // 200 blocks in a file with room for one
    // Each row names a cause and the message expected for it. The length 47 is one byte less than
    // the header, and good.size() - 1 takes the last byte off the last cell's record while the
    // header still promises 64 cells.
    const struct {
        const char* what;
        bool listed;    // the bank holds a block of the id
        bool withData;  // the block has bytes
        std::vector<uint8_t> bytes;
        size_t keep;  // bytes of them the block holds
        const char* said;
    } cases[] = {
        {"missing", false, false, {}, 0, "no bank holds its flow file 464c4f5700000001"},
        {"without data", true, false, {}, 0, "its flow file 464c4f5700000001 holds no data"},
        {"shorter than a header", true, true, good, 47, "is refused"},
        {"truncated records", true, true, good, good.size() - 1, "is refused"},
        {"wrong cell counts", true, true, wrongCells, good.size(), "is refused"},
        {"block past the last cell", true, true, badBlock, good.size(), "is refused"},
        {"table past the end", true, true, longTable, good.size(), "is refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Earlier rows expect the same texts, so without emptying the log a row could pass on a
        // message left by the one before.
        sink.texts.clear();
        arenas.dataBlocks.clear();
        // The copy holds exactly the bytes the block claims, so a read beyond the stated size
        // would leave the vector's elements.
        std::vector<uint8_t> bytes(c.bytes.begin(), c.bytes.begin() + std::ptrdiff_t(c.keep));
        CDataBlockRecord block;
        block.data = c.withData ? bytes.data() : nullptr;
        block.size = static_cast<uint32_t>(bytes.size());
        if (c.listed) arenas.dataBlocks[kFlow] = &block;
        CFluidVolumeEntity& v = Load(Then(1, Id("PrecalcFile", kFlowId)));
        v.Init();
        EXPECT_TRUE(Logged(c.said));
        EXPECT_EQ(v.CurrentSolver(), nullptr);
        // The player object itself still exists after a refusal; it is just not usable and is not
        // made the current solver. Code should go through CurrentSolver rather than test
        // PrecalcPlayer for null.
        EXPECT_FALSE(v.PrecalcPlayer->IsUsable());
        ASSERT_NE(v.MediumRecord, nullptr);
        EXPECT_EQ(v.MediumRecord->solver, nullptr);
        oxPrtParticle p{};
        p.velocity[0] = 7.0f;
        CFluidVolumeEntity::SampleForParticle(*v.MediumRecord, p);
        EXPECT_EQ(p.velocity[0], 7.0f) << "nothing carries the particle";
        std::vector<oxGfxParticle> batch(1);
        batch[0].coloursA[0][3] = 200;
        v.ShadeParticleBatch(batch.data(), 1, {0, 0, 0, 1});
        EXPECT_EQ(batch[0].coloursA[0][3], 200);
        v.StepSolver(0.1f);
        // The block and its bytes are locals of this pass of the loop, so the volume is taken down
        // before they go out of scope.
        v.Term();
        v.ClearRuntime();
    }
    // A replayed volume that names no file asks no bank.
    sink.texts.clear();
    // The rows above made lookups of their own; the counter restarts so that it covers the loading
    // and setting up of this volume alone.
    arenas.lookups = 0;
    CFluidVolumeEntity& none = Load(Then(1, ""));
    none.Init();
    EXPECT_EQ(arenas.lookups, 0);
    EXPECT_TRUE(Logged("Smoke TestSmoke: replays smoke but names no flow file"));
    EXPECT_EQ(none.CurrentSolver(), nullptr);
    none.ClearRuntime();
}

TEST_F(FluidVolumeTest, TheLookupNamesTheBlocksBytesOnlyWhenThereAreAny) {
    SPrecalcFluidLookup lookup;
    // An index of -1 means nothing was found, and 0 means the block's data was.
    EXPECT_EQ(lookup.index, -1);
    EXPECT_EQ(lookup.data, nullptr);
    uint8_t bytes[64] = {};
    CDataBlockRecord block;
    block.data = bytes;
    block.size = sizeof bytes;
    ASSERT_TRUE(FindPrecalcFluidData(&block, lookup, nullptr));
    EXPECT_EQ(lookup.index, 0);
    EXPECT_EQ(lookup.data, bytes);
    EXPECT_EQ(lookup.size, sizeof bytes);
    CDataBlockRecord empty;
    // The same lookup is reused on purpose: its successful result has to be wiped by the failure,
    // or a caller could replay the previous block's bytes.
    EXPECT_FALSE(FindPrecalcFluidData(&empty, lookup, nullptr));
    EXPECT_EQ(lookup.index, -1) << "a failed lookup leaves nothing named";
    EXPECT_EQ(lookup.data, nullptr);
    EXPECT_FALSE(FindPrecalcFluidData(nullptr, lookup, nullptr));
    EXPECT_EQ(FindByHashInGroupChain3(0, nullptr), nullptr);
    // Without a lookup that found something the player is given nothing, and lets go of what it had.
    const std::vector<uint8_t> file = UniformFlowFile(4, 4, 4);
    CDataBlockRecord flow;
    flow.data = file.data();
    flow.size = static_cast<uint32_t>(file.size());
    CFluidPrecalcGrid player;
    SFluidGridDesc setup;
    SPrecalcFluidLookup found;
    ASSERT_TRUE(FindPrecalcFluidData(&flow, found, nullptr));
    ASSERT_TRUE(LoadPrecalc(&flow, found, player, setup, "Test"));
    EXPECT_EQ(setup.sizeX, 4);
    ASSERT_TRUE(player.IsUsable());
    // The block passed is the good one, but the lookup is the failed one from above. The lookup
    // decides, and the player, usable a moment ago, is emptied instead of being left on its old
    // file.
    EXPECT_FALSE(LoadPrecalc(&flow, lookup, player, setup, "Test"));
    EXPECT_FALSE(player.IsUsable());
    EXPECT_EQ(player.fileData, nullptr);
    EXPECT_TRUE(Logged("Smoke Test: no flow file to replay"));
}

TEST_F(FluidVolumeTest, AnExhaustedArenaLeavesTheVolumeWithoutSolverOrRecord) {
    // Must come before Load, since that is where the solver, the record and the source list are
    // allocated. The later calls show that Init, shading, Term and ClearRuntime all accept the
    // missing pieces.
    arenas.budget = 0;
    CFluidVolumeEntity& v = Load(Then(0, Items("Effectors", R"({"children": []})")));
    EXPECT_EQ(v.GridSolver, nullptr);
    EXPECT_EQ(v.MediumRecord, nullptr);
    EXPECT_EQ(v.Effectors.count, 0u);
    v.Init();
    EXPECT_TRUE(Logged("Smoke TestSmoke: no solver (mode 0, no room in its bank)"));
    std::vector<oxGfxParticle> batch(2);
    v.ShadeParticleBatch(batch.data(), 2, {0, 0, 0, 1});
    v.Term();
    v.ClearRuntime();
}

// ---- Shading ----------------------------------------------------------------------------------------

oxGfxParticle Record(uint8_t alpha, uint8_t grey) {
    // Everything not set here is zero, including the visibility, so tests that depend on a
    // visibility set it themselves.
    oxGfxParticle p{};
    for (auto& corner : p.coloursA) {
        corner[0] = corner[1] = corner[2] = grey;
        corner[3] = alpha;
    }
    p.width = p.height = 0.1f;
    return p;
}

TEST_F(FluidVolumeTest, TheDensityTowardsTheCameraFadesOrHidesAParticle) {
    // Between B and A the alpha fades in a straight line: 0.5 gives (0.9 - 0.5) / 0.8 = 0.5 and
    // 200 becomes 100, while 0.3 gives 0.75 and 150. At exactly 0.9 the particle is still visible
    // with alpha 0. Beyond that its visibility turns to -1 and the alpha is left as it was.
    struct Case {
        float density;
        float visibility;
        uint8_t alpha;
    };
    // Threshold 0.5 and factor 0.8: A = 0.9, B = 0.1.
    const Case cases[] = {{0.5f, 1.0f, 100}, {0.9f, 1.0f, 0},    {0.95f, -1.0f, 200},
                          {0.1f, 1.0f, 200}, {0.05f, 1.0f, 200}, {0.3f, 1.0f, 150}};
    CFluidVolumeEntity& v = Load("");
    FakeGrid grid;
    // The volume was never through Init, so solver and lights are put in by hand. The grid is on
    // the stack, which is why the pointer is cleared again before ClearRuntime.
    v.currentSolver = &grid;
    v.lightCount = 1;
    v.lightKinds[0] = CFluidVolumeEntity::kLightKindShading;
    grid.light[0] = 0.5f;  // at the threshold: a light pass would black the colour out
    for (const Case& c : cases) {
        grid.view = c.density;
        // The second record lies past the batch's count: it is not the batch's.
        oxGfxParticle p[2] = {Record(200, 100), Record(200, 100)};
        p[1].visibility = 1.0f;  // as the draw preparation leaves it
        v.ShadeParticleBatch(p, 1, {0, 0, -5, 1});
        EXPECT_EQ(p[0].visibility, c.visibility) << c.density;
        EXPECT_EQ(p[0].coloursA[3][3], c.alpha) << c.density;
        EXPECT_EQ(p[0].coloursA[0][0], c.visibility > 0.0f ? 0 : 100)
            << "an invisible particle gets no light pass";
        EXPECT_EQ(p[1].visibility, 1.0f);
        EXPECT_EQ(p[1].coloursA[3][3], 200);
        EXPECT_EQ(p[1].coloursA[0][0], 100);
    }
    v.ShadeParticleBatch(nullptr, 3, {0, 0, 0, 1});  // no records: nothing to shade
    // Six records, one for each case. The invisible one is counted, while the neighbours past the
    // count and the call without records add nothing.
    EXPECT_EQ(v.shadedRecords.load(), std::size(cases));
    v.currentSolver = nullptr;
    v.ClearRuntime();
}

TEST_F(FluidVolumeTest, LightsOfKindTwoDarkenTheColourThroughTheShadowCurve) {
    struct Case {
        float threshold;
        float light;
        int32_t kind;
        uint8_t grey;
    };
    const Case cases[] = {
        {0.5f, 0.25f, 2, 50},   // input 1 - 0.25 / 0.5
        {0.5f, 0.0f, 2, 100},   // no smoke before the light
        {0.5f, 0.7f, 2, 0},     // past the threshold: input 0
        {0.0f, 0.0f, 2, 0},     // ShadowThreshold 0: input 0 for any value
        {0.5f, 0.25f, 0, 100},  // a point light does not shade
        {0.5f, 0.25f, 1, 100},  // nor a spot
    };
    for (const Case& c : cases) {
        // With the visibility test off the camera depth plays no part, so any change in the colour
        // comes from the light pass.
        CFluidVolumeEntity& v = Load(Float("ParticlesVisibilityTestEnabled", 0));
        // Changed after loading, which works because shading takes the threshold from the
        // description each time.
        v.desc.ShadowThreshold = c.threshold;
        FakeGrid grid;
        v.currentSolver = &grid;
        v.lightCount = 1;
        v.lightKinds[0] = c.kind;
        grid.light[0] = c.light;
        oxGfxParticle p = Record(200, 100);
        v.ShadeParticleBatch(&p, 1, {0, 0, 0, 1});
        EXPECT_EQ(p.coloursA[2][1], c.grey) << c.threshold << " " << c.light << " kind " << c.kind;
        EXPECT_EQ(p.coloursA[2][3], 200) << "alphas untouched";
        v.currentSolver = nullptr;
        v.ClearRuntime();
    }
    // A curve that halves its input halves the light's factor.
    CCurveKeys half;
    // A straight line from (0, 0) to (1, 0.5) with tangents of the same slope. With no smoke
    // before the light the input is 1, the curve gives 0.5, and grey 100 becomes 50; the check
    // below allows one step of rounding.
    static const CurvePoint keys[2] = {{0.0f, 0.0f}, {1.0f, 0.5f}};
    static const CurvePoint flat[2] = {{1.0f, 0.5f}, {1.0f, 0.5f}};
    half.keys = {2, 2, keys};
    half.tangentsIn = {2, 2, flat};
    half.tangentsOut = {2, 2, flat};
    SetSmokeShadowCurve(&half);
    CFluidVolumeEntity& v = Load(Float("ParticlesVisibilityTestEnabled", 0));
    FakeGrid grid;
    v.currentSolver = &grid;
    v.lightCount = 1;
    v.lightKinds[0] = 2;
    oxGfxParticle p = Record(200, 100);
    v.ShadeParticleBatch(&p, 1, {0, 0, 0, 1});
    EXPECT_NEAR(p.coloursA[0][0], 50, 1);
    v.currentSolver = nullptr;
    v.ClearRuntime();
}

TEST_F(FluidVolumeTest, WithTheTestOffAndNoLightsABatchIsLeftAsItIs) {
    CFluidVolumeEntity& v = Load(Float("ParticlesVisibilityTestEnabled", 0));
    FakeGrid grid;
    // This depth would hide both particles if the test were on, so the unchanged bytes show that
    // the switch is obeyed.
    grid.view = 0.95f;
    v.currentSolver = &grid;
    std::vector<oxGfxParticle> batch = {Record(200, 100), Record(17, 3)};
    // A visibility that shading would not write itself, so even resetting it to 1 would show in
    // the byte comparison.
    batch[0].visibility = 0.25f;
    batch[1].visibility = -1.0f;  // an invisible record counts no alpha
    const std::vector<oxGfxParticle> before = batch;
    v.ShadeParticleBatch(batch.data(), 2, {0, 0, 0, 1});
    EXPECT_EQ(std::memcmp(batch.data(), before.data(), sizeof(oxGfxParticle) * 2), 0);
    EXPECT_EQ(v.shadedRecords.load(), 2u);
    // The sum takes in all four corners: 4 x 200 = 800. The invisible record adds no alpha, though
    // it is still one of the two records counted.
    EXPECT_EQ(v.shadedAlphaSum.load(), 4u * 200);
    v.currentSolver = nullptr;
    v.ClearRuntime();
}

// ---- Hooks ------------------------------------------------------------------------------------------

TEST_F(FluidVolumeTest, AttachingAParticleEffectTakesItsSmokeSlotOnceAndLightsItThroughTheVolume) {
    CFluidVolumeEntity& v = Load("");
    v.Init();
    PrtImage image = MakePrtImage(PrtJson("\"physics\": 1", "\"rate\": 0"));
    PrtInstance instance;
    ASSERT_TRUE(instance.Bind(image));
    // This is the default lighting shared by the whole process. It is altered just for the attach
    // call and then restored, so other tests see it unchanged.
    oxPrtLightingBody& base = *PrtDefaultLighting()->body;
    const oxPrtLightingBody saved = base;
    base.word0 = 11;
    base.word2 = 22;
    base.params[7] = 33;
    base.flag = 4;
    v.AttachParticleFx(instance.effect);
    // Restored before the checks on purpose: the volume's body must still show 11, 22, 33 and 4,
    // which proves that attaching copied the values instead of keeping a reference to the
    // defaults.
    base = saved;
    oxPrtRenderGroup& group = instance.effect.RenderGroup(0);
    EXPECT_EQ(group.slots[0], v.MediumRecord);
    ASSERT_EQ(instance.effect.lighting, &v.ParticleLighting);
    const oxPrtLightingBody& body = *instance.effect.lighting->body;
    EXPECT_EQ(body.mode, 5);
    EXPECT_EQ(body.owner, &v);
    EXPECT_EQ(body.word0, 11u);
    EXPECT_EQ(body.word2, 22u);
    EXPECT_EQ(body.params[7], 33u);
    EXPECT_EQ(body.flag, 4);
    // A group that holds the record already is skipped: its other smoke slot stays empty.
    group.slots[1] = PrtEmptySmokeMedium();
    v.AttachParticleFx(instance.effect);
    EXPECT_EQ(group.slots[1], PrtEmptySmokeMedium());
    v.Term();
    v.ClearRuntime();
    // The effect was pointed at the volume's lighting, so clearing has to switch that body off
    // rather than just forget it. The reference read here was taken before the clearing.
    EXPECT_EQ(body.mode, 0) << "a cleared volume lights nothing any more";
}

TEST_F(FluidVolumeTest, SamplingWritesTheFlowIntoTheVelocityAndClearsTheForce) {
    CFluidVolumeEntity& v =
        Load(Then(0, Int("NbCellsX", 4) + "," + Int("NbCellsY", 4) + "," + Int("NbCellsZ", 4)));
    v.Init();
    ASSERT_TRUE(v.GridSolver->IsUsable());
    // Writes the field that sampling reads directly, without stepping the solver, so the values
    // are known. The unit conversion is left to VelocityAtWorldPoint, whose result serves as the
    // expected velocity.
    for (int32_t i = 0; i < v.GridSolver->cellCount; ++i)
        v.GridSolver->display[i].velocity = {0.5f, 0.25f, 0.0f, 0.0f};
    Vec4 expected;
    ASSERT_TRUE(v.GridSolver->VelocityAtWorldPoint({0.1f, 0.0f, 0.0f, 1.0f}, expected));
    // A zero here would let the comparisons below pass even if sampling wrote nothing.
    ASSERT_NE(expected.x, 0.0f);
    oxPrtParticle inside{}, outside{};
    inside.position[0] = 0.1f;
    outside.position[0] = 3.0f;
    for (oxPrtParticle* p : {&inside, &outside}) {
        // Values other than 0 in both fields, so that a write and an omission can be told apart.
        p->force[1] = 9.0f;
        p->velocity[2] = 7.0f;
    }
    // The result is 0 both inside and outside the grid, so a caller cannot learn from it whether
    // the flow was applied.
    EXPECT_EQ(CFluidVolumeEntity::SampleForParticle(*v.MediumRecord, inside), 0);
    EXPECT_EQ(CFluidVolumeEntity::SampleForParticle(*v.MediumRecord, outside), 0);
    EXPECT_FLOAT_EQ(inside.velocity[0], expected.x);
    EXPECT_FLOAT_EQ(inside.velocity[1], expected.y);
    EXPECT_EQ(inside.force[1], 0.0f);
    EXPECT_EQ(outside.velocity[2], 7.0f) << "outside the grid the particle keeps its motion";
    EXPECT_EQ(outside.force[1], 9.0f);
    // A particle drawn through a renderer 2.9 m along x is sampled where it is drawn.
    oxPrtSpace moved;
    // The particle stored at 3.0 is drawn at 3.0 - 2.9 = 0.1, the point the expected flow was
    // taken at. The two matrices must be each other's inverse, and as they only shift, the
    // velocity needs no turning.
    moved.toWorld.r[3] = {-2.9f, 0.0f, 0.0f, 1.0f};
    moved.toLocal.r[3] = {2.9f, 0.0f, 0.0f, 1.0f};
    CFluidVolumeEntity::SampleForParticle(*v.MediumRecord, outside, moved);
    EXPECT_FLOAT_EQ(outside.velocity[0], expected.x);
    EXPECT_EQ(outside.force[1], 0.0f);
    v.Term();
    v.ClearRuntime();
}

// ---- Stabilisation ------------------------------------------------------------------------------------

class StabilizeTest : public FluidVolumeTest {
  protected:
    // A live 4-cell grid whose last two cycles differ by a quarter turn in every cell (or not at all).
    CFluidVolumeEntity& LiveVolume(bool turning) {
        CFluidVolumeEntity& v =
            Load(Then(0, Int("NbCellsX", 4) + "," + Int("NbCellsY", 4) + "," + Int("NbCellsZ", 4)));
        v.Init();
        for (int32_t i = 0; i < v.GridSolver->cellCount; ++i) {
            // The directions of the two cycles are compared by the cosine of their angle: (1, 0,
            // 0) against (0, 1, 0) gives 0, far below the 0.99619 limit, and equal vectors give 1,
            // which is above it.
            v.GridSolver->previous[i].velocity = {1, 0, 0, 0};
            v.GridSolver->latest[i].velocity = turning ? Vec4{0, 1, 0, 0} : Vec4{1, 0, 0, 0};
        }
        // The link to the volume is made by hand, and the other parameters keep their defaults,
        // such as the 60 s limit behind the deadlines below.
        behavior.volume = &v;
        behavior.params.CosStabilizationAngle = 0.99619f;
        return v;
    }
    CFluidStabilizeBehavior behavior;
};

TEST_F(StabilizeTest, TheFactoriesMakeNothingInNoMemory) {
    EXPECT_EQ(CFluidVolumeEntity::s_ClassDesc.factory(nullptr), nullptr);
    EXPECT_EQ(CFluidStabilizeBehavior::s_ClassDesc.factory(nullptr), nullptr);
    EXPECT_EQ(CFluidVolumeEntity::s_ClassDesc.kindMask & 0x10u, 0x10u);
    EXPECT_EQ(CFluidStabilizeBehavior::s_ClassDesc.parent, &CActorBehavior::s_ClassDesc);
    EXPECT_EQ(CFluidStabilizeBehavior::s_ClassDesc.entityClass, &CActorEntity::s_ClassDesc);
}

TEST_F(StabilizeTest, TheKeysAndTheirDefaults) {
    // The angle is given in degrees but stored as its cosine: cos 60° = 0.5.
    images.push_back(ItemTree(Float("_StabilizationAngle", 60.0f) + "," + Float("_MaxPrecalcTime", 12.0f)));
    CFluidStabilizeBehavior read;
    read.Load(nullptr, oxXMBNode::InitFromBuffer(images.back().data(), images.back().size()));
    EXPECT_NEAR(read.params.CosStabilizationAngle, 0.5f, 1e-5f);
    EXPECT_EQ(read.params.MaxPrecalcTime, 12.0f);
    EXPECT_EQ(read.params.MinStabilizationTime, 5.0f);
    EXPECT_EQ(read.params.StabilizationLength, 0.01f);
    images.push_back(ItemTree(""));
    // Loading the same object again from an empty tree must bring back the defaults, such as 60
    // instead of the 12 read before. The default cosine 0.9961947 is that of 5 degrees.
    read.Load(nullptr, oxXMBNode::InitFromBuffer(images.back().data(), images.back().size()));
    EXPECT_NEAR(read.params.CosStabilizationAngle, 0.9961947f, 1e-6f);
    EXPECT_EQ(read.params.MaxPrecalcTime, 60.0f);
    EXPECT_EQ(CFluidStabilizeBehavior::s_ClassDesc.stateCount, 3);
    EXPECT_EQ(CFluidStabilizeBehavior::s_ClassDesc.defaultStartState, 1);
}

TEST_F(StabilizeTest, EventOneRunsTheLiveGridAheadUntilItsDeadline) {
    CFluidVolumeEntity& v = LiveVolume(true);
    now = 10.0f;
    behavior.OnEvent(1);
    // The deadline is the time of the event plus the allowed 60 s: 10 + 60 = 70. A stableSince of
    // -1 means not stable yet.
    EXPECT_EQ(behavior.deadline, 70.0f);
    EXPECT_EQ(behavior.stableSince, -1.0f);
    EXPECT_EQ(v.GridSolver->precompute, 1);
    // Running ahead uses steps of one frame at the minimum rate, 1 / 20 s, instead of the
    // amortised 0.15 s.
    EXPECT_FLOAT_EQ(v.GridSolver->precomputeStep, 0.05f);
    // Nothing here drives the behaviour's state changes, so the state in which Manage checks the
    // flow is set by hand.
    behavior.state = 1;
    now = 69.0f;
    behavior.Manage();
    EXPECT_EQ(behavior.stableSince, -1.0f) << "unstable before the deadline";
    EXPECT_EQ(v.GridSolver->precompute, 1);
    now = 71.0f;
    behavior.Manage();
    // Giving up is marked with a time earlier than any clock value, which differs from both -1 and
    // a real moment. No "stable after" message is logged in this case.
    EXPECT_EQ(behavior.stableSince, -FLT_MAX);
    EXPECT_EQ(v.GridSolver->precompute, 0) << "out of time, the grid goes back to its share of a cycle";
    EXPECT_FALSE(Logged("stable after"));
    v.Term();
    v.ClearRuntime();
}

TEST_F(StabilizeTest, AStableFlowIsStableFromNowAndSaysAfterHowLong) {
    CFluidVolumeEntity& v = LiveVolume(false);
    now = 2.0f;
    behavior.OnEvent(1);
    behavior.state = 1;
    now = 4.5f;
    behavior.Manage();
    // Stable at 4.5 after starting at 2.0, hence the 2.5 s in the log. A later Manage must keep
    // this first moment and not move it on to 5.0.
    EXPECT_EQ(behavior.stableSince, 4.5f);
    EXPECT_TRUE(Logged("Smoke TestSmoke: stable after 2.5 s"));
    now = 5.0f;
    behavior.Manage();
    EXPECT_EQ(behavior.stableSince, 4.5f);
    // Other events, and a solver already past state 0, change nothing.
    behavior.OnEvent(2);
    // Still 2 + 60. Had event 2 restarted the run at time 5, the deadline would be 65.
    EXPECT_EQ(behavior.deadline, 62.0f);
    v.Term();
    v.ClearRuntime();
}

TEST_F(StabilizeTest, WithoutItsVolumeTheBehaviourDoesNothing) {
    behavior.state = 1;
    behavior.OnEvent(1);
    behavior.Manage();
    EXPECT_EQ(behavior.state, 1);
    // Without a volume the event sets no deadline and Manage leaves the state at 1, so both must
    // check the pointer before using it.
    EXPECT_EQ(behavior.deadline, 0.0f);
}

TEST_F(StabilizeTest, APlayerThatReportsItsFlowEndsTheBehaviourWithoutAGridSolver) {
    CFluidVolumeEntity& v = Load(Then(1, ""));
    FakeGrid player;
    player.state = 1;
    CFluidPrecalcGrid* own = v.PrecalcPlayer;
    v.currentSolver = &player;
    behavior.volume = &v;
    behavior.OnEvent(1);
    EXPECT_EQ(behavior.deadline, 0.0f) << "only a solver in state 0 runs ahead";
    behavior.state = 1;
    behavior.Manage();
    // In this mode there is no grid solver, so Manage has to judge by the state the current solver
    // reports and may not reach for GridSolver.
    EXPECT_EQ(behavior.state, CFluidStabilizeBehavior::kStateStable);
    v.currentSolver = own;
    v.ClearRuntime();
}

// ---- Threads ------------------------------------------------------------------------------------------

// Particle jobs shade batches and sample the flow while the main thread steps the solver; the lock keeps
// them apart (run under the thread sanitizer by the sanitizer preset).
TEST_F(FluidVolumeTest, ParticleJobsShadeAndSampleWhileTheSolverSteps) {
    // An amortisation of 1 makes the step time 1 / 20 = 0.05 s, the same as each StepSolver call
    // below, so the solver has work in every round.
    CFluidVolumeEntity& v = Load(Then(0, Int("NbCellsX", 8) + "," + Int("NbCellsY", 8) + "," +
                                             Int("NbCellsZ", 8) + "," + Int("SimuAmortization", 1)));
    v.Init();
    constexpr int kJobs = 3, kRounds = 200, kBatch = 32;
    std::vector<std::thread> jobs;
    // The volume is shared by reference and the job number is copied, since the loop variable
    // changes while the threads start.
    for (int j = 0; j < kJobs; ++j)
        jobs.emplace_back([&v, j] {
            std::vector<oxGfxParticle> batch(kBatch, Record(200, 100));
            // Spreads the records along x from -0.4 to -0.4 + 0.025 x 31 = 0.375, so a batch
            // touches different cells.
            for (int i = 0; i < kBatch; ++i)
                batch[size_t(i)].position[0] = -0.4f + 0.025f * float(i);
            oxPrtParticle particle{};
            particle.position[1] = 0.1f * float(j);
            for (int r = 0; r < kRounds; ++r) {
                v.ShadeParticleBatch(batch.data(), kBatch, {0, 0, -3, 1});
                CFluidVolumeEntity::SampleForParticle(*v.MediumRecord, particle);
            }
        });
    for (int r = 0; r < kRounds; ++r)
        v.StepSolver(0.05f);
    // All jobs must have finished before the counter is read and the volume is taken down, as they
    // still use its solver and medium record.
    for (std::thread& t : jobs)
        t.join();
    // 3 jobs x 200 rounds x 32 records = 19200. An increment lost between threads would make the
    // total smaller.
    EXPECT_EQ(v.shadedRecords.load(), uint64_t(kJobs) * kRounds * kBatch);
    v.Term();
    v.ClearRuntime();
}

}  // namespace
}  // namespace zorva::test
