// Handler and movement records built from data nodes: defaults, the kinds a Type builds, the throw's
// direction made unit, the blow's specialisation and the handler's walk over its movements.
#include "game/hero/handled/handling_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/platform/memory/memlib.h"
#include "tests/game/hero/handled/handled_json.h"
#include "tests/game/objects/objects_fixture.h"

namespace {

using zorva::test::ItemTree;

using zorva::test::handled::Float;
using zorva::test::handled::Int;
using zorva::test::handled::Ints;
using zorva::test::handled::Node;

// Fixture whose memory has a fixed teardown order. gtest calls TearDown before the fixture is
// destroyed, so the movements go first, then the destructor gives back the arena's blocks, and the
// memory library terminates last. A test that creates a handler itself must destroy it before it
// ends, because `built` only tracks movements.
class HandlingRecordsTest : public ::testing::Test {
  protected:
    // The member initialisers have already run Init by now, so the body can only report its
    // result.
    HandlingRecordsTest() { EXPECT_TRUE(memory); }
    ~HandlingRecordsTest() override {
        // Released by hand because the arena member's own destructor runs after this body, when
        // the library it allocates from has already terminated.
        arena.Release();
        EXPECT_TRUE(g_MemoryLib.Term());
    }
    // The returned reference points into `roots`, and a later call may reallocate that vector, so
    // use it before building another tree. The byte buffers are kept in `images` for as long as
    // the fixture lives; when that vector grows, the inner vectors are moved and their data stays
    // at the same address.
    const oxXMBNode& Tree(const std::string& fields) {
        images.push_back(ItemTree(fields));
        roots.push_back(oxXMBNode::InitFromBuffer(images.back().data(), images.back().size()));
        return roots.back();
    }
    // Builds a movement the way data does: Type picks the class, then the name and hash are read,
    // then the fields. A Type that builds nothing gives null, which is returned unread and not
    // recorded for TearDown.
    CPureDynHandlingMovement* Movement(const std::string& fields) {
        const oxXMBNode& node = Tree(fields);
        CPureDynHandlingMovement* m = CreatePureDynHandlingMovement(arena, node);
        if (m) {
            m->ReadNameAndHash(nullptr, node);
            m->Read(arena, node);
            built.push_back(m);
        }
        return m;
    }
    bool memory = g_MemoryLib.Init();  // before the arena takes its allocator
    std::vector<std::vector<uint8_t>> images;
    std::vector<oxXMBNode> roots;
    std::vector<CPureDynHandlingMovement*> built;
    CArena arena{g_MemoryLib.DefaultAllocator(), 4096};

  public:
    void TearDown() override {
        for (CPureDynHandlingMovement* m : built)
            DestroyPureDynHandlingMovement(m);
    }
};

TEST_F(HandlingRecordsTest, HandlerWithoutMovingHoldsTheDefaultSpeeds) {
    // The first pass checks the constructed values, the second a handler read from a node with no
    // Moving child. Both must hold the same speeds, so reading must not clear what the data leaves
    // out.
    for (bool read : {false, true}) {
        CPureDynHandlingHandler* h = CreatePureDynHandlingHandler(arena);
        ASSERT_NE(h, nullptr);
        if (read) h->Read(arena, Tree(Int("BoneLink", 9)));
        const PureDynMovingParams& m = h->moving;
        EXPECT_FLOAT_EQ(m.linVelocityFwd, 1.5f);
        EXPECT_FLOAT_EQ(m.linVelocityBck, 1.0f);
        EXPECT_FLOAT_EQ(m.linVelocityRun, 2.5f);
        EXPECT_FLOAT_EQ(m.linVelocityLock, 3.0f);
        // Angular speeds are held in radians: 2 * kPi is one full turn.
        EXPECT_NEAR(m.angVelocityFwd, 2 * kPi, 1e-4f);
        EXPECT_NEAR(m.angVelocityBck, 2 * kPi, 1e-4f);
        EXPECT_NEAR(m.angVelocityRun, kPi, 1e-4f);
        EXPECT_NEAR(m.angVelocityLock, 3 * kPi, 1e-4f);
        EXPECT_FLOAT_EQ(h->inputSamplingPeriod, 0.15f);
        EXPECT_EQ(h->cursor, -1);
        EXPECT_EQ(h->activeBoneLink, read ? 9 : 0);
        DestroyPureDynHandlingHandler(h);
    }
    CPureDynHandlingHandler* h = CreatePureDynHandlingHandler(arena);
    // The data gives the angular speed in degrees: 270 * pi / 180 = 4.71239. AngVelocityRUN is not
    // in this Moving node, so it stays at its default of pi.
    h->Read(arena, Tree(Node("Moving", Float("LinVelocityFWD", 1.2f) + "," + Float("AngVelocityFWD", 270))));
    EXPECT_FLOAT_EQ(h->moving.linVelocityFwd, 1.2f);
    EXPECT_NEAR(h->moving.angVelocityFwd, 4.71239f, 1e-4f);
    EXPECT_NEAR(h->moving.angVelocityRun, kPi, 1e-4f);
    DestroyPureDynHandlingHandler(h);
}

TEST_F(HandlingRecordsTest, CommonPartFlagsAnimAndDuration) {
    // Constructed directly and never read, so it shows the constructor's flag value of 1. The
    // movements below go through Read, which leaves 0 when Flags is absent.
    CPureDynInputMovement unread;
    EXPECT_EQ(unread.flags, 1u);

    CPureDynHandlingMovement* bare = Movement(Int("Type", 0));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->flags, 0u);
    // All bits set marks a movement without an animation; 0 is not used for that.
    EXPECT_EQ(bare->anim, ~0ull);
    EXPECT_EQ(bare->duration, -1.0f);
    EXPECT_EQ(bare->sampleLengthRatio, 1.0f);

    // Flags is an array in the data, and its first element is the one kept: {7, 3} gives 7.
    CPureDynHandlingMovement* set =
        Movement(Int("Type", 5) + "," + Ints("Flags", {7, 3}) + "," + Int("Anim", 5));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->flags, 7u);
    EXPECT_EQ(set->anim, 5ull);

    // An array that is present but has no elements must read as 0, the same as no Flags at all.
    CPureDynHandlingMovement* empty = Movement(Int("Type", 1) + "," + Ints("Flags", {}));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->flags, 0u);
}

TEST_F(HandlingRecordsTest, TypeBuildsItsKindAndOtherTypesNothing) {
    for (int32_t type = 0; type < 6; ++type) {
        CPureDynHandlingMovement* m = Movement(Int("Type", type));
        ASSERT_NE(m, nullptr) << type;
        EXPECT_EQ(m->type, type);
    }
    // The kinds are 0 to 5, so these are the nearest values outside the range on each side.
    EXPECT_EQ(Movement(Int("Type", 6)), nullptr);
    EXPECT_EQ(Movement(Int("Type", -1)), nullptr);
    // The cast is only valid because Type 2 builds this class; the loop above has already shown
    // that the Type yields a movement.
    auto* analogic = static_cast<CPureDynAnalogicMovement*>(Movement(Int("Type", 2)));
    EXPECT_EQ(analogic->angularVelocityMax, 10.0f);
    EXPECT_EQ(analogic->linearVelocityDecrease, 0.5f);
}

TEST_F(HandlingRecordsTest, ThrowDirectionIsMadeUnitWhenResolvedUnlessTooShort) {
    struct Case {
        float y, z;
        Vec4 expected;
    };
    // The first case is a 3-4-5 triangle: length 5, so 3 / 5 = 0.6 and 4 / 5 = 0.8. The second has
    // no length to divide by and must stay zero rather than turn into NaN.
    for (const Case& c : {Case{3, 4, {0, 0.6f, 0.8f, 0}}, Case{0, 0, {0, 0, 0, 0}}}) {
        auto* t = static_cast<CPureDynThrowMovement*>(
            Movement(Int("Type", 3) + "," +
                     Node("InitialDir", Float("X", 0) + "," + Float("Y", c.y) + "," + Float("Z", c.z))));
        ASSERT_NE(t, nullptr);
        // The direction is normalised in this step, so the checks on it have to follow the call.
        t->Resolve(nullptr);
        EXPECT_NEAR(t->initialDir.y, c.expected.y, 1e-6f);
        EXPECT_NEAR(t->initialDir.z, c.expected.z, 1e-6f);
        EXPECT_EQ(t->initialDir.w, 0.0f);
        EXPECT_EQ(t->dist, 10.0f);
    }
}

TEST_F(HandlingRecordsTest, BlowIsSpecialisedUnlessItsVariantIsOne) {
    auto* plain = static_cast<CPureDynBlowMovement*>(Movement(Int("Type", 4)));
    EXPECT_TRUE(plain->specialised);
    EXPECT_EQ(plain->blowExecutionEndRatio, 1.0f);
    EXPECT_EQ(plain->currentTransition, -1);
    EXPECT_EQ(plain->currentEvent, -1);
    // The Specialization node pairs a condition with the fields to apply. With Type 1 under "if",
    // the movement is left unspecialised and takes the ratio 0.7 from "then" in place of the
    // default 1.
    auto* one = static_cast<CPureDynBlowMovement*>(
        Movement(Int("Type", 4) + "," +
                 Node("Specialization", Node("if", Int("Type", 1)) + "," +
                                            Node("then", Float("BlowExecutionEndRatio", 0.7f)))));
    EXPECT_FALSE(one->specialised);
    EXPECT_FLOAT_EQ(one->blowExecutionEndRatio, 0.7f);
}

TEST_F(HandlingRecordsTest, IterationListsPresentSinglesThenArrayElements) {
    CPureDynActionMovement a, b, c, beyond;
    PureDynMovementRef supports[4];
    supports[0].movement = &b;
    supports[1].movement = nullptr;  // a miss is passed over, not the end
    supports[2].movement = &c;
    supports[3].movement = &beyond;  // past the count: never listed
    CPureDynHandlingHandler h;
    h.action.movement = &a;  // Root absent
    h.supports = {3, 3, supports};
    // Zero starts a walk, while -1 means none is under way. The walk visits a, then b, skips the
    // null at index 1 and ends after c, since the count is 3 although the array has four entries.
    h.cursor = 0;
    EXPECT_EQ(NextHandlerMovement(h), &a);
    EXPECT_EQ(NextHandlerMovement(h), &b);
    EXPECT_EQ(NextHandlerMovement(h), &c);
    EXPECT_EQ(NextHandlerMovement(h), nullptr);
    // Reaching the end puts the cursor back to -1, and the next call returns null again instead of
    // starting over. A caller has to set the cursor to 0 for another walk.
    EXPECT_EQ(h.cursor, -1);
    EXPECT_EQ(NextHandlerMovement(h), nullptr);
}

TEST_F(HandlingRecordsTest, ReleaseEmptiesTheHitReactionsAndTheMovementArrays) {
    CPureDynHandlingHandler* h = CreatePureDynHandlingHandler(arena);
    ASSERT_NE(h, nullptr);
    // One hit reaction as raw JSON, nested below as the single element of OnHits.
    const std::string hit = R"({"children": [)" + Int("RelatedHitType", 2) + "]}";
    h->Read(arena,
            Tree(Node("HitReactions",
                      R"({"name": "OnHits", "type": "Hit", "array": true, "values": [)" + hit + "]}") +
                 R"(, {"name": "Supports", "type": "UINT64", "array": true, "values": ["0x10", "0x20"]})"));
    ASSERT_EQ(h->hitReactions.onHits.count, 1);
    ASSERT_EQ(h->supports.count, 2);
    // Movement ids are written as hexadecimal text, so "0x20" must come out as the number 0x20.
    EXPECT_EQ(h->supports.items[1].id, 0x20u);
    // Release drops the contents but not the handler, which can still be inspected here and still
    // has to be destroyed afterwards.
    h->Release();
    EXPECT_EQ(h->hitReactions.onHits.count, 0);
    EXPECT_EQ(h->supports.count, 0);
    EXPECT_EQ(h->supports.items, nullptr);
    DestroyPureDynHandlingHandler(h);
}

}  // namespace
