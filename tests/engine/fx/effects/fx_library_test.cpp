// The effect library: handles and serials, the registry and pools, the passes' walk and draw order, and
// the timing rules of the node base, Blank, Composite, Random and the selectors.
#include <cfloat>
#include <cmath>

#include "engine/anim/clip/anm_key_interval.h"
#include "engine/fx/effects/fx_fixture.h"
#include "engine/platform/strings/name_hash.h"

namespace zorva::test {
namespace {

// A node of a test-only type: records its updates and draws, may destroy another node in its update.
class ProbeNode final : public oxFxFx {
  public:
    static inline oxFxTypeDesc s_Type{};
    // Null outside an FxProbeTest, which points both at its own lists; Update and Draw check for
    // that before recording.
    static inline std::vector<const ProbeNode*>* s_Drawn = nullptr;
    static inline std::vector<const ProbeNode*>* s_Updated = nullptr;

    const oxFxTypeDesc* GetType() const override { return &s_Type; }
    uint32_t GetTypeId() const override { return s_Type.typeId; }
    const oxFxParameterTable* GetParameterTable() const override { return nullptr; }
    void Init(uint32_t) override {}
    void Update(bool threaded, float dt) override {
        // The base goes first, so the node's own time has advanced before the probe acts.
        oxFxFx::Update(threaded, dt);
        if (s_Updated) s_Updated->push_back(this);
        // This runs in the middle of the library's walk over its nodes, which is the situation the
        // test needs.
        if (victim) oxFxLib::DestroyInstance(oxFxLib::Context(), victim);
        // Cleared so that the next update does not destroy through a pointer to a node already
        // gone.
        victim = nullptr;
        if (finishInUpdate) Finish();
    }
    void Draw(bool) override {
        if (s_Drawn) s_Drawn->push_back(this);
    }
    bool HasPosition() const override { return positioned; }
    void GetPosition(float* out) const override {
        for (int i = 0; i < 3; ++i)
            out[i] = position[i];
        out[3] = 0.0f;
    }

    oxFxFx* victim = nullptr;
    bool finishInUpdate = false;
    bool positioned = false;
    float position[3] = {};
};

class FxProbeTest : public FxLibraryTest {
  protected:
    FxProbeTest() {
        // The pool owns the memory, so the node is constructed in place. The lambda captures
        // nothing and so can serve as a plain function pointer.
        ProbeNode::s_Type.constructHook = [](void* memory) -> oxFxFx* { return new (memory) ProbeNode; };
        // Rounded up to a multiple of 16, so a node of 200 bytes would take 208.
        ProbeNode::s_Type.nodeSize = (sizeof(ProbeNode) + 15) & ~15u;
        ProbeNode::s_Type.typeId = FxTypeIdOf("Probe");
        ProbeNode::s_Type.typeName = "Probe";
        ProbeNode::s_Type.recordSize = kFxRecordCommon;
        // The descriptor has to be complete by now: registration, AreaBytes and the record written
        // below all read it.
        oxFxLib::RegisterType(&ProbeNode::s_Type);
        area_.reset(new uint64_t[oxFxNodePools::AreaBytes(ProbeNode::s_Type, kCapacity) / 8 + 2]);
        pools_.AddPool(&ProbeNode::s_Type, kCapacity, area_.get(),
                       oxFxNodePools::AreaBytes(ProbeNode::s_Type, kCapacity));
        probe_ = Load(block_, block_.Record(ProbeNode::s_Type, "P"));
        ProbeNode::s_Drawn = &drawn_;
        ProbeNode::s_Updated = &updated_;
    }
    ~FxProbeTest() override {
        // The base destructor runs after this one, too late for the probes: their pool lies in
        // area_, which is freed with this class's members. So the nodes go here, then the pool,
        // then the type.
        oxFxLib::DestroyAllInstances(oxFxLib::Context());
        pools_.RemovePool(&ProbeNode::s_Type, area_.get());
        oxFxLib::UnregisterType(&ProbeNode::s_Type);
        ProbeNode::s_Drawn = nullptr;
        ProbeNode::s_Updated = nullptr;
    }
    // Returns the node already started. Tests that count updates clear updated_ after this call,
    // so that anything recorded on the way is left out.
    ProbeNode* Probe(oxFxHandle& h) {
        h = Create(probe_);
        h.Start(0.0f);
        // The cast holds because probe_ is a record of the probe type.
        return static_cast<ProbeNode*>(h.Get());
    }

    FxBlock block_;
    oxFxData* probe_ = nullptr;
    std::unique_ptr<uint64_t[]> area_;
    std::vector<const ProbeNode*> drawn_, updated_;
};

// ---- Handles, registry, pools ---------------------------------------------------------------------------

TEST_F(FxLibraryTest, TypeIdsAreTheFoldedHalvesOfTheUpperCasedNameHash) {
    // The 64-bit hash is reduced to the 32-bit id by combining its upper and lower half with
    // exclusive or; 9 is the length of the name.
    const uint64_t hash = HashNameCrc64("COMPOSITE", 9, false);
    EXPECT_EQ(oxFxComposite::s_Type.typeId, uint32_t(hash) ^ uint32_t(hash >> 32));
    // This type is registered under the name "Selector", not under its class name, and the id
    // follows the registered name.
    EXPECT_EQ(oxFxMaterialSelector::s_Type.typeId, FxTypeIdOf("Selector"));
}

TEST_F(FxLibraryTest, TheRegistryListsTheTypesBackwardsFromTheirRegistration) {
    const char* const order[7] = {"Composite",        "Particles", "Sound", "Random",
                                  "LanguageSelector", "Selector",  "Blank"};
    // A new type is put in front of the list, so the walk meets the last one registered first.
    const oxFxTypeDesc* type = oxFxLib::FirstType();
    for (const char* name : order) {
        ASSERT_NE(type, nullptr);
        EXPECT_STREQ(type->typeName, name);
        type = type->next;
    }
}

TEST_F(FxLibraryTest, AfterTheLargestSerialComesTwo) {
    FxBlock block;
    oxFxData* blank = Load(block, block.Blank(1.0f));
    // 2147483647 is the largest value that leaves bit 31 clear. The count then goes on at 2,
    // because 0 belongs to an empty handle and 1 marks a released slot.
    oxFxLib::Context().nextSerial = 2147483647u;
    const oxFxHandle a = Create(blank);
    const oxFxHandle b = Create(blank);
    EXPECT_EQ(a.serial, 2147483647u);
    EXPECT_EQ(b.serial, 2u);
    EXPECT_TRUE(a.IsValid());
    EXPECT_TRUE(b.IsValid());
}

TEST_F(FxLibraryTest, AHandleDiesWithItsNodeEvenWhenTheSlotIsReused) {
    FxBlock block;
    oxFxData* blank = Load(block, block.Blank(0.5f));
    oxFxHandle first = Create(blank);
    first.Start(0.0f);
    // Kept apart from the handle to show below that the second node gets the very same slot, so
    // that just the serial tells the two apart.
    oxFxFx* slot = first.instance;
    Frame(1.0f);  // finished and destroyed by the update pass
    EXPECT_FALSE(first.IsValid());
    const oxFxHandle second = Create(blank);
    EXPECT_EQ(second.instance, slot);  // the slot went back to the head of the free list
    EXPECT_FALSE(first.IsValid());
    EXPECT_FALSE(first.IsActive());
    first.Start(0.0f);  // a no-op through a dead handle
    // The second node was never started, so it still counts as ended. Had the dead handle's Start
    // reached the slot, this flag would be gone.
    EXPECT_TRUE(second.instance->flags & kFxEnded);
}

TEST_F(FxLibraryTest, ReleasingAnInvalidHandleZeroesIt) {
    FxBlock block;
    oxFxData* blank = Load(block, block.Blank(1.0f));
    oxFxHandle h = Create(blank);
    // The copy is taken before Release, which zeroes the handle it is called on but cannot know
    // about copies.
    oxFxHandle stale = h;
    h.Release();
    EXPECT_EQ(h.serial, 0u);
    EXPECT_EQ(h.instance, nullptr);
    EXPECT_EQ(FxSlotSerial(stale.instance), 1u);  // released: the slot keeps serial 1
    stale.Release();
    EXPECT_EQ(stale.serial, 0u);
    EXPECT_EQ(stale.instance, nullptr);
}

// The flag word through a handle: read and written only while the handle designates its node; a stale
// handle (its node released, even with the slot holding a new node) reads 0 and writes nothing.
TEST_F(FxLibraryTest, FlagsAreReadAndWrittenOnlyThroughAHandleThatDesignatesItsNode) {
    FxBlock block;
    oxFxData* blank = Load(block, block.Blank(1.0f));
    oxFxHandle live = Create(blank);
    live.Start(0.0f);
    oxFxHandle released = Create(blank);
    // Copied while still valid, since Release clears the original. The copy then points at a slot
    // that the next Create fills again.
    oxFxHandle stale = released;
    released.Release();
    const oxFxHandle reused = Create(blank);  // takes the released slot under a new serial
    ASSERT_EQ(reused.instance, stale.instance);
    // Saved to show that no write through a bad handle lands in the node that now lives in the
    // reused slot.
    const uint32_t reusedFlags = reused.instance->flags;
    const struct {
        const char* what;
        oxFxHandle handle;
        uint32_t read;  // what GetFlags answers before the write
        bool writes;
    } cases[] = {
        {"live", live, live.instance->flags, true},
        {"empty", oxFxHandle{}, 0u, false},
        {"no node", oxFxHandle{live.serial, nullptr}, 0u, false},
        {"serial 0", oxFxHandle{0, live.instance}, 0u, false},
        {"stale, slot reused", stale, 0u, false},
        {"serial with bit 31", oxFxHandle{live.serial | 0x80000000u, live.instance}, 0u, false},
    };
    for (const auto& c : cases) {
        oxFxHandle h = c.handle;
        EXPECT_EQ(h.GetFlags(), c.read) << c.what;
        // The flags are saved here and put back at the end of the round, so each case starts from
        // the same word.
        const uint32_t before = live.instance->flags;
        oxFxFx* written = h.SetFlags(kFxStateHoldA | kFxStatePlaying);
        EXPECT_EQ(written, c.writes ? live.instance : nullptr) << c.what;
        // A successful write reads back as exactly the two bits passed in; a refused one leaves
        // the word as it was.
        EXPECT_EQ(live.GetFlags(), c.writes ? (kFxStateHoldA | kFxStatePlaying) : before) << c.what;
        EXPECT_EQ(reused.instance->flags, reusedFlags) << c.what;
        live.instance->flags = before;
    }
    EXPECT_NE(live.GetFlags() & kFxStatePlaying, 0u);  // started: the playing bit reads through
}

TEST_F(FxLibraryTest, ThePoolHandsOutItsHighestSlotFirstAndRefusesWhenEmpty) {
    FxBlock block;
    oxFxData* blank = Load(block, block.Blank(1.0f));
    std::vector<oxFxHandle> handles(kCapacity);
    // Sixteen creations use up the pool. The handles keep their nodes, so the next creation finds
    // no free slot.
    for (oxFxHandle& h : handles)
        h = Create(blank);
    EXPECT_GT(handles[0].instance, handles[1].instance);
    // Filled with arbitrary values so that the refusal can be seen to clear both fields. The
    // pointer is made up and is not followed here.
    oxFxHandle none{7, reinterpret_cast<oxFxFx*>(8)};
    oxFxLib::CreateInstance(oxFxLib::Context(), blank, none, 1);
    EXPECT_EQ(none.serial, 0u);
    EXPECT_EQ(none.instance, nullptr);
}

TEST_F(FxLibraryTest, AnUnregisteredTypeOrNoAllocatorLeavesTheHandleAlone) {
    FxBlock block;
    oxFxData* blank = Load(block, block.Blank(1.0f));
    oxFxLib::Context().nodeAllocator = nullptr;
    oxFxHandle h{5, nullptr};
    oxFxLib::CreateInstance(oxFxLib::Context(), blank, h, 1);
    // With no allocator the call returns before it touches the handle, so the 5 stays; an empty
    // pool, by contrast, zeroes it.
    EXPECT_EQ(h.serial, 5u);
}

TEST_F(FxProbeTest, ANodeFinishingInTheEarlyPassDiesInThatPassAfterItsUpdate) {
    oxFxHandle h;
    ProbeNode* node = Probe(h);
    node->finishInUpdate = true;
    // Drops whatever was recorded while the node was being started, so the count below belongs to
    // this one pass.
    updated_.clear();
    oxFxLib::UpdateInstances(oxFxLib::Context(), true, false, 0.1f);
    ASSERT_EQ(updated_.size(), 1u);
    // One pass was enough: the node was updated, finished itself and was removed before the pass
    // returned.
    EXPECT_FALSE(h.IsValid());
}

TEST_F(FxProbeTest, DestroyingTheNextVisitedNodeSkipsAndRepeatsNothing) {
    oxFxHandle h[4];
    ProbeNode* nodes[4];
    for (int i = 0; i < 4; ++i)
        nodes[i] = Probe(h[i]);
    // New nodes go to the head: the walk visits 3, 2, 1, 0. Node 3 destroys node 2, the next one.
    nodes[3]->victim = nodes[2];
    updated_.clear();
    Frame(0.1f);
    // Had the walk kept a pointer to node 2 from before node 3's update, it would now continue in
    // a freed slot. Three entries show that it moved on to node 1.
    ASSERT_EQ(updated_.size(), 3u);
    EXPECT_EQ(updated_[0], nodes[3]);
    EXPECT_EQ(updated_[1], nodes[1]);
    EXPECT_EQ(updated_[2], nodes[0]);
    EXPECT_FALSE(h[2].IsValid());
}

TEST_F(FxProbeTest, UnpositionedNodesDrawLastAndTheFarthestFirst) {
    oxFxHandle h[4];
    ProbeNode* near = Probe(h[0]);
    ProbeNode* none = Probe(h[1]);
    ProbeNode* far = Probe(h[2]);
    ProbeNode* middle = Probe(h[3]);
    near->positioned = far->positioned = middle->positioned = true;
    near->position[0] = 1.0f;
    middle->position[0] = 5.0f;
    far->position[2] = -20.0f;
    oxFxLib::DrawInstances(false, false);
    // The positions lie 20, 5 and 1 from the origin. The nodes were made in the order near, none,
    // far, middle, so neither that order nor its reverse would pass.
    const std::vector<const ProbeNode*> expected = {far, middle, near, none};
    EXPECT_EQ(drawn_, expected);
}

TEST(FxSort, SortByDistanceMatchesADescendingSort) {
    std::vector<oxFxLib::DrawEntry> entries;
    // A fixed start value gives the same list on each run, so a failure can be repeated.
    uint32_t s = 7;
    for (uint32_t i = 0; i < 1500; ++i) {
        s = s * 214013u + 2531011u;
        // Keys range from 0 to 1023, so 1500 entries must contain equal ones, and the check allows
        // them. The pointers are made up and lead to no node, so the sort has to work from the
        // keys.
        entries.push_back({reinterpret_cast<oxFxFx*>(uintptr_t(i + 1) * 16), float((s >> 16) & 0x3FF)});
    }
    oxFxLib::SortByDistance(entries.data(), uint32_t(entries.size()));
    for (size_t i = 1; i < entries.size(); ++i)
        EXPECT_GE(entries[i - 1].key, entries[i].key);
}

// ---- Node base and Blank
// ------------------------------------------------------------------------------------

TEST_F(FxLibraryTest, BlankTiming) {
    // A Blank plays its duration once and then loopCount more times: 1 s with a count of 2 ends
    // after 3 s. Stop does not end an endless node or one of FLT_MAX.
    struct Case {
        float duration;
        uint32_t loopCount;
        bool stop;
        float endsAfter;  // < 0: never
    } cases[] = {
        {1.0f, 2, false, 3.0f},    {1.0f, kFxEndless, false, -1.0f}, {1.0f, kFxEndless, true, -1.0f},
        {FLT_MAX, 0, true, -1.0f}, {0.5f, 0, false, 0.5f},
    };
    for (const Case& c : cases) {
        FxBlock block;
        oxFxHandle h = Create(Load(block, block.Blank(c.duration, c.loopCount)));
        h.Start(0.0f);
        if (c.stop) h.Stop();
        float t = 0.0f;
        // The 20 s limit ends the loop for the nodes that go on forever.
        while (h.IsValid() && t < 20.0f) {
            Frame(0.25f);
            // Quarters add up exactly in binary, so the sum carries no rounding error: a node of 3
            // s is gone after the thirteenth frame, at 3.25.
            t += 0.25f;
        }
        if (c.endsAfter < 0.0f) {
            EXPECT_TRUE(h.IsValid()) << c.duration << " " << c.loopCount;
        } else {
            // Ends at the first update after the time has passed.
            EXPECT_FLOAT_EQ(t, c.endsAfter + 0.25f) << c.duration << " " << c.loopCount;
        }
    }
}

TEST_F(FxLibraryTest, StartBelowZeroEndsAtTheNextUpdateAndAfterAnyRestart) {
    FxBlock block;
    oxFxData* blank = Load(block, block.Blank(FLT_MAX));
    oxFxHandle h = Create(blank);
    oxFxLib::Context().flags = 2;  // finished nodes stay, so the restart can be seen
    h.Start(0.0f);
    h.Start(-1.0f);  // on a running node: time -1, nothing else yet
    EXPECT_TRUE(h.IsActive());
    Frame(0.1f);
    EXPECT_FALSE(h.IsActive());
    // The flag outlasts the end of the node, and because of it the restart at time 1 below ends at
    // the next update too.
    EXPECT_TRUE(h.instance->flags & kFxBeforeStart);
    h.Start(1.0f);
    Frame(0.1f);
    EXPECT_FALSE(h.IsActive());
}

TEST_F(FxLibraryTest, FadesMoveTheLevel) {
    FxBlock block;
    oxFxData* blank = Load(block, block.Blank(FLT_MAX));
    oxFxHandle h = Create(blank);
    oxFxFx* node = h.instance;
    // Set before Start, so the node begins at level 0 and is half way up after one of the two
    // seconds.
    node->fadeIn = 2.0f;
    h.Start(0.0f);
    Frame(1.0f);
    EXPECT_FLOAT_EQ(node->level, 0.5f);
    // Half faded in, a fade out of 4 s lasts 2 s.
    node->fadeOut = 4.0f;
    h.Stop();
    // The time left scales with the level reached: 0.5 * 4 s = 2 s, so the level falls at the same
    // rate as from full.
    EXPECT_FLOAT_EQ(node->fadeTimer, 2.0f);
    Frame(1.0f);
    // One of the two seconds has passed, so half of the 0.5 remains.
    EXPECT_FLOAT_EQ(node->level, 0.25f);
    Frame(1.0f);
    EXPECT_FLOAT_EQ(node->level, 0.0f);
    EXPECT_FALSE(node->flags & kFxFading);
    // Without a fade out, Stop only marks the node.
    oxFxHandle other = Create(blank);
    other.Start(0.0f);
    other.Stop();
    EXPECT_TRUE(other.IsStopping());
    EXPECT_FLOAT_EQ(other.instance->level, 1.0f);
}

// ---- Composite
// ------------------------------------------------------------------------------------------------

TEST_F(FxLibraryTest, ACompositeOfDurationZeroEndsAtOnce) {
    FxBlock block;
    const uint32_t child = block.Blank(1.0f);
    // The child has a second of content, but the parent's duration of zero decides when it ends.
    oxFxHandle h = Create(Load(block, block.Composite(0.0f, {{child, 0.0f, 1.0f, 0}})));
    h.Start(0.0f);
    EXPECT_FALSE(h.IsActive());  // the start's own update finished it
    Frame(0.1f);
    EXPECT_FALSE(h.IsValid());
}

TEST_F(FxLibraryTest, ACompositeWithNineRecordsMakesEightChildren) {
    FxBlock block;
    std::vector<FxBlock::Child> children;
    for (int i = 0; i < 9; ++i)
        children.push_back({block.Blank(1.0f), 0.0f, 1.0f, 0});
    oxFxHandle h = Create(Load(block, block.Composite(1.0f, children)));
    ASSERT_TRUE(h.IsValid());
    // A composite has room for eight children; the ninth record is passed over and the effect is
    // still created.
    EXPECT_EQ(h.instance->GetChildCount(), 8u);
    EXPECT_EQ(oxFxLib::LiveCount(&oxFxBlank::s_Type), 8u);
    h.Release();
    // Releasing the parent gives its children back too, so none is left in the pool of Blanks.
    EXPECT_EQ(oxFxLib::LiveCount(&oxFxBlank::s_Type), 0u);
}

TEST_F(FxLibraryTest, CompositeLoopCountsPlayTheContentOnceOrTwice) {
    struct Case {
        uint32_t loopCount;
        int plays;
    } cases[] = {{0, 1}, {1, 1}, {2, 2}};
    for (const Case& c : cases) {
        FxBlock block;
        const uint32_t child = block.Blank(0.5f);
        oxFxHandle h = Create(Load(block, block.Composite(1.0f, {{child, 0.0f, 1.0f, 0}}, c.loopCount)));
        auto* composite = static_cast<oxFxComposite*>(h.instance);
        // The children are made along with the composite, so the pointer can be taken before
        // Start.
        oxFxFx* blank = composite->children[0].instance;
        h.Start(0.0f);
        int plays = 0;
        bool wasActive = false;
        for (int frame = 0; frame < 100 && h.IsValid(); ++frame) {
            Frame(0.1f);
            // The handle is tested first because the child goes away with its parent; once that is
            // gone, blank must not be read.
            const bool active = h.IsValid() && !(blank->flags & kFxEnded);
            // Counts changes from idle to active, so a child that runs over several frames is one
            // play.
            plays += active && !wasActive;
            wasActive = active;
        }
        EXPECT_FALSE(h.IsValid()) << c.loopCount;
        // Here 0 and 1 both mean one pass and 2 means two, unlike Blank and Random, where the
        // count is the number of repeats after the first.
        EXPECT_EQ(plays, c.plays) << c.loopCount;
    }
}

// ---- Random and the selectors
// ----------------------------------------------------------------------------------

TEST_F(FxLibraryTest, RandomWithLoopCountTwoPlaysThreeChildren) {
    FxBlock block;
    const uint32_t a = block.Blank(0.3f, 0, "A");
    // A single choice keeps the weights out of it: the first play and two repeats make the three
    // expected below.
    oxFxHandle h = Create(Load(block, block.Random({{a, 1.0f, 0, 0}}, 2, false)));
    h.Start(0.0f);
    int plays = 0;
    oxFxFx* last = nullptr;
    uint32_t lastSerial = 0;
    for (int frame = 0; frame < 100 && h.IsValid(); ++frame) {
        // Taken anew in each round and read before Frame, which may destroy the node that holds
        // it.
        const oxFxHandle& child = static_cast<oxFxRandom*>(h.instance)->child;
        // A new child can get the slot of the one before, so the pointer alone would miss it; the
        // serial differs.
        if (child.IsValid() && (child.instance != last || child.serial != lastSerial)) {
            ++plays;
            last = child.instance;
            lastSerial = child.serial;
        }
        Frame(0.1f);
    }
    EXPECT_FALSE(h.IsValid());
    EXPECT_EQ(plays, 3);
}

TEST_F(FxLibraryTest, RandomNoRepeatWithTwoEqualWeightsAlternates) {
    FxBlock block;
    const uint32_t a = block.Blank(1.0f, 0, "A");
    const uint32_t b = block.Blank(1.0f, 0, "B");
    oxFxData* random = Load(block, block.Random({{a, 1.0f, 0, 0}, {b, 1.0f, 0, 0}}, kFxEndless, true));
    std::string picks;
    // The draw works on the record without a node, and the previous pick is remembered from one
    // call to the next. With two choices, no repeat means strict alternation.
    for (int i = 0; i < 12; ++i)
        picks += oxFxRandom::WeightedDraw(random)->Name();
    for (size_t i = 1; i < picks.size(); ++i)
        EXPECT_NE(picks[i], picks[i - 1]) << picks;
}

TEST_F(FxLibraryTest, RandomNoRepeatWithOneChoiceTakesTheSecondDraw) {
    FxBlock block;
    const uint32_t a = block.Blank(1.0f, 0, "A");
    // The last argument marks choice 0 as the previous pick, so the only choice is one that should
    // be avoided. The draw has to settle for it instead of looking for another without end.
    oxFxData* random = Load(block, block.Random({{a, 1.0f, 0, 0}}, 0, true, 0, 0));
    for (int i = 0; i < 3; ++i)
        EXPECT_STREQ(oxFxRandom::WeightedDraw(random)->Name(), "A");
}

TEST_F(FxLibraryTest, ARandomSeedRepeatsItsPicksOnThisThreadOnly) {
    FxBlock block;
    std::vector<FxBlock::Child> choices;
    const char* names[4] = {"A", "B", "C", "D"};
    for (const char* n : names)
        choices.push_back({block.Blank(1.0f, 0, n), 1.0f, 0, 0});
    const uint32_t record = block.Random(choices, 0, false, 99);
    oxFxData* random = Load(block, record);
    std::string first, second;
    for (int i = 0; i < 8; ++i)
        first += oxFxRandom::WeightedDraw(random)->Name();
    // Writing the seed back rewinds the sequence, so the next eight picks must match the first
    // eight.
    random->Set<uint32_t>(kFxRandomSeed, 99);
    for (int i = 0; i < 8; ++i)
        second += oxFxRandom::WeightedDraw(random)->Name();
    EXPECT_EQ(first, second);
}

TEST_F(FxLibraryTest, MaterialSelectorPlaysTheKeyEntryElseTheDefaultKey) {
    FxBlock block;
    const uint32_t a = block.Blank(FLT_MAX, 0, "A");
    const uint32_t b = block.Blank(FLT_MAX, 0, "B");
    oxFxData* selector =
        Load(block, block.Selector(oxFxMaterialSelector::s_Type, {{a, 0, 0, 3}, {b, 0, 0, 7}}, 7));
    // Key 5 has no entry, so the default key 7 is looked up instead and leads to B.
    struct Case {
        int32_t key;
        const char* played;
    } cases[] = {{3, "A"}, {7, "B"}, {5, "B"}};
    for (const Case& c : cases) {
        oxFxHandle h = Create(selector);
        oxFxMessage<int32_t> key(0, oxFxMaterialSelector::s_Type.typeId, 0, c.key);
        oxFxMessageBase* messages[1] = {&key};
        // The key is delivered before Start, so it is known by the time the selector picks its
        // child in the frame below.
        h.instance->ReceiveMessages(messages, 1);
        h.Start(0.0f);
        Frame(0.1f);
        const oxFxHandle& child = static_cast<oxFxMaterialSelector*>(h.instance)->child;
        // Fatal on purpose, as the next line reads through the child's pointer.
        ASSERT_TRUE(child.IsValid()) << c.key;
        EXPECT_STREQ(child.instance->data->Name(), c.played) << c.key;
        // The children last FLT_MAX and would not end by themselves, so the node is released
        // before the next case.
        h.Release();
    }
}

TEST_F(FxLibraryTest, LanguageSelectorPlaysTheCurrentLanguageOrNothing) {
    FxBlock block;
    const uint32_t en = block.Blank(FLT_MAX, 0, "EN");
    const uint32_t fr = block.Blank(FLT_MAX, 0, "FR");
    oxFxData* selector =
        Load(block, block.Selector(oxFxLanguageSelector::s_Type, {{en, 0, 0, 0}, {fr, 0, 0, 1}}, 0));
    // Language 1 has an entry and 4 has none. There is no default to fall back on as in the
    // material selector, so 4 plays nothing.
    for (uint32_t language : {1u, 4u}) {
        // A global setting, chosen before the selector starts; the fixture's destructor puts it
        // back to 0.
        oxFxLib::SetCurrentLanguage(language);
        oxFxHandle h = Create(selector);
        h.Start(0.0f);
        Frame(0.1f);
        const oxFxHandle& child = static_cast<oxFxLanguageSelector*>(h.instance)->child;
        if (language == 1) {
            ASSERT_TRUE(child.IsValid());
            EXPECT_STREQ(child.instance->data->Name(), "FR");
        } else {
            EXPECT_FALSE(child.IsValid());
            EXPECT_TRUE(h.IsActive());  // keeps trying, never finishes by itself
        }
        h.Release();
    }
}

// ---- Key intervals
// ------------------------------------------------------------------------------------------------

TEST(FxKeyInterval, KeysAroundATime) {
    // The first byte is the number of keys, and the times follow after 8 bytes, as the copy below
    // places them.
    uint8_t table[8 + 16] = {4, 0};
    const float times[4] = {0.0f, 1.0f, 2.0f, 4.0f};
    std::memcpy(table + 8, times, sizeof times);
    // Time 3 lies between keys 2 and 3, so the ratio is (3 - 2) / (4 - 2) = 0.5. Before the first
    // key the first interval is used with ratio 0, past the last both indices are the last key,
    // and a time exactly on a key opens the interval that begins there.
    struct Case {
        float t;
        uint32_t upper, lower;
        float ratio;
    } cases[] = {
        {3.0f, 3, 2, 0.5f}, {-1.0f, 1, 0, 0.0f}, {10.0f, 3, 3, 0.0f}, {1.0f, 2, 1, 0.0f}, {0.5f, 1, 0, 0.5f}};
    for (const Case& c : cases) {
        // Neither index can be 99, so a result that was not written would show up.
        uint32_t upper = 99, lower = 99;
        EXPECT_FLOAT_EQ(oxAnmFindKeyInterval(table, c.t, &upper, &lower), c.ratio) << c.t;
        EXPECT_EQ(upper, c.upper) << c.t;
        EXPECT_EQ(lower, c.lower) << c.t;
    }
    // One key forms no interval: both indices become 0 and the ratio is 0, whatever the time.
    table[0] = 1;
    uint32_t upper = 9, lower = 9;
    EXPECT_EQ(oxAnmFindKeyInterval(table, 3.0f, &upper, &lower), 0.0f);
    EXPECT_EQ(upper, 0u);
    EXPECT_EQ(lower, 0u);
}

}  // namespace
}  // namespace zorva::test
