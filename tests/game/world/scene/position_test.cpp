// Positions read from data trees in a bank's arena and evaluated against a plain entity.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game/objects/entities/entity.h"
#include "game/objects/registry/object_banks.h"
#include "game/world/scene/position.h"
#include "tests/game/resources/record_fixture.h"

namespace {

using recordtest::RootJson;
using recordtest::TestBank;
using recordtest::Tree;

// Builds one placement node. The two strings are pasted between the brackets as they are, so each
// must be a comma-separated list of four numbers: a quaternion x, y, z, w and a point with w = 1.
std::string RotPos(const char* name, const std::string& rot, const std::string& pos) {
    return std::string(R"({"name": ")") + name + R"(", "type": "RotPos", "children": [)" +
           R"({"name": "Rot", "type": "FLOAT", "array": true, "values": [)" + rot + "]}, " +
           R"({"name": "Pos", "type": "FLOAT", "array": true, "values": [)" + pos + "]}]}";
}

// {"Position": {"if": {kind}, "then": {children}}}
std::string PositionJson(int kind, const std::string& then) {
    // The children go in as ready JSON text; an empty string gives a "then" node without children,
    // as the test of kind 8 uses it.
    return RootJson(
        R"({"name": "Position", "type": "PositionChoice", "children": [)"
        R"({"name": "if", "type": "Kind", "children": [{"name": "Type", "type": "SINT32", "value": )" +
        std::to_string(kind) + R"(}]}, {"name": "then", "type": "Then", "children": [)" + then + "]}]}");
}

// A quarter turn about y, since 0.7071068 is both the sine and the cosine of 45 degrees, and a
// translation of (1, 2, 3).
const std::string kFromRM = RotPos("FromRM", "0, 0.7071068, 0, 0.7071068", "1, 2, 3, 1");

void ExpectNear(const Mat44& a, const Mat44& b) {
    for (int r = 0; r < 4; ++r) {
        // Walks a row as four floats in sequence from x, so the rows must keep x, y, z and w next
        // to each other.
        const float* x = &a.r[r].x;
        const float* y = &b.r[r].x;
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(x[c], y[c], 1e-5f) << "row " << r << " column " << c;
    }
}

// Bank memory from the bank's own arena; none without a bank.
class BankArenas final : public CObjectBanks {
  public:
    // Registered for the lifetime of the object; reads that need a block have to fall between the
    // constructor and the destructor.
    BankArenas() { SetObjectBanks(this); }
    ~BankArenas() override { SetObjectBanks(nullptr); }
    void* FindKindObject(const CResourceBank*, uint32_t, uint64_t) override { return nullptr; }
    void* ArenaAlloc(CResourceBank* bank, size_t bytes) override {
        return bank ? bank->ArenaAlloc(bytes) : nullptr;
    }
};

class Positions : public recordtest::RecordTest {
  protected:
    Mat44 Evaluate(const std::string& json) {
        Tree tree(json);
        CPositionChoice choice;
        choice.Read(&bank->bank, tree.Root());
        Mat44 out;
        // The matrix is taken before Release, which drops the position it is computed from; the
        // result is a copy and outlives both.
        choice.GetMatrix(out);
        choice.Release();
        return out;
    }
    void SetUp() override {
        RecordTest::SetUp();
        bank = std::make_unique<TestBank>("positions.bnk");
    }
    void TearDown() override {
        // The reverse of SetUp: the bank goes before the base fixture is torn down.
        bank.reset();
        RecordTest::TearDown();
    }
    std::unique_ptr<TestBank> bank;
    BankArenas arenas;
};

TEST_F(Positions, KindsOneAndTwoAreTheSameAbsolutePlacement) {
    const Mat44 one = Evaluate(PositionJson(1, kFromRM));
    const Mat44 two = Evaluate(PositionJson(2, kFromRM));
    ExpectNear(one, two);
    ExpectNear(one, MatrixFromQuatPos({0, 0.7071068f, 0, 0.7071068f}, {1, 2, 3, 1}));
}

TEST_F(Positions, UnknownKindsAndAMissingRecordGiveTheIdentity) {
    // These numbers lie outside the kinds 1 to 9 that the other tests read.
    for (int kind : {0, 10, -1, 1000}) {
        Tree tree(PositionJson(kind, kFromRM));
        CPositionChoice choice;
        choice.Read(&bank->bank, tree.Root());
        // The choice stores 0 instead of the number it was given, so the bad kind does not survive
        // the read.
        EXPECT_EQ(choice.kind, 0) << kind;
        Mat44 out;
        choice.GetMatrix(out);
        ExpectNear(out, kMat44Identity);
    }
    ExpectNear(Evaluate(RootJson("")), kMat44Identity);
}

TEST_F(Positions, KindThreeTakesTheReferenceOut) {
    const std::string json =
        PositionJson(3, kFromRM + ", " + RotPos("RelativeToRM", "0, 0, 0, 1", "1, 0, 0, 1"));
    // The reference has no rotation and stands at (1, 0, 0), so taking it out of (1, 2, 3) leaves
    // (0, 2, 3) and the quarter turn unchanged.
    ExpectNear(Evaluate(json), MatrixFromQuatPos({0, 0.7071068f, 0, 0.7071068f}, {0, 2, 3, 1}));
}

TEST_F(Positions, ARefusedArenaBlockLeavesTheChoiceWithoutPositionAndTheIdentity) {
    Tree tree(PositionJson(1, kFromRM));
    CPositionChoice choice;
    // The tree holds a valid kind 1; it is the null bank that makes ArenaAlloc return null, so
    // only the allocation fails.
    choice.Read(nullptr, tree.Root());
    EXPECT_EQ(choice.position, nullptr);
    Mat44 out;
    choice.GetMatrix(out);
    ExpectNear(out, kMat44Identity);
}

// An entity placed by its data at RM and now standing at W.
class EntityPositions : public Positions {
  protected:
    void SetUp() override {
        Positions::SetUp();
        // 45 degrees about z here and 45 degrees about y in the world matrix, with different
        // translations, so a mix-up of the two placements changes the result.
        entity.rotation = {0, 0, 0.3826834f, 0.9238795f};
        entity.position = {5, 0, -2, 1};
        entity.worldMatrix = MatrixFromQuatPos({0, 0.3826834f, 0, 0.9238795f}, {10, 1, 4, 1});
    }
    // Reads the position, hands it the entity as its resolved reference, evaluates it.
    Mat44 EvaluateWith(int kind, const std::string& then, CEntity* found) {
        Tree tree(PositionJson(kind, then));
        CPositionChoice choice;
        choice.Read(&bank->bank, tree.Root());
        // The kinds tried with an entity must yield a position of this class. The check is an
        // EXPECT with a guard below, because an ASSERT cannot return from a function that has a
        // result.
        auto* withEntity = dynamic_cast<CPositionWithEntity*>(choice.position);
        EXPECT_NE(withEntity, nullptr);
        // The entity is set directly, without a lookup by id, and has to be there before the
        // matrix is asked for.
        if (withEntity) withEntity->SetResolved(found);
        Mat44 out;
        choice.GetMatrix(out);
        choice.Release();
        return out;
    }
    CEntity entity;
};

TEST_F(EntityPositions, KindFiveFromTheEntitysOwnPlacementIsItsWorldMatrix) {
    const std::string fromRM = RotPos("FromRM", "0, 0, 0.3826834, 0.9238795", "5, 0, -2, 1");
    // The authored placement equals the entity's own RM, so the offset between them is the
    // identity and only the entity's present W remains.
    ExpectNear(EvaluateWith(5, fromRM, &entity), entity.worldMatrix);
    // Without the entity: the authored placement itself.
    ExpectNear(EvaluateWith(5, fromRM, nullptr), MatrixFromQuatPos(entity.rotation, entity.position));
}

TEST_F(EntityPositions, BoneKindsOnAnEntityWithoutSkeletonGiveTheIdentity) {
    for (int kind : {4, 6, 7}) {
        const Mat44 m = EvaluateWith(kind, kFromRM, &entity);
        ExpectNear(m, kMat44Identity);
    }
}

TEST_F(EntityPositions, HierarchyKindsWithoutEntityOrNodeGiveTheIdentity) {
    ExpectNear(EvaluateWith(8, "", nullptr), kMat44Identity);
    // Kind 9 with node id 0: the identity even with the entity there.
    const std::string then = kFromRM + ", " + RotPos("RelativeToHierarchyRM", "0, 0, 0, 1", "3, 3, 3, 1");
    // The offset (3, 3, 3) is there to show in the matrix if it were used without a node.
    ExpectNear(EvaluateWith(9, then, &entity), kMat44Identity);
}

TEST_F(EntityPositions, AfterUnresolveASecondResolveFindsNoEntity) {
    Tree tree(PositionJson(
        5, kFromRM + R"(, {"name": "RelativeTo", "type": "UINT64", "value": "0x454E540000000042"})"));
    CPositionChoice choice;
    choice.Read(&bank->bank, tree.Root());
    auto* withEntity = dynamic_cast<CPositionWithEntity*>(choice.position);
    ASSERT_NE(withEntity, nullptr);
    // The 64-bit id is written as a hexadecimal string in the JSON and must arrive with all its
    // bits.
    EXPECT_EQ(withEntity->relativeTo.id, 0x454E540000000042ull);
    withEntity->SetResolved(&entity);
    Mat44 resolved;
    choice.GetMatrix(resolved);
    // Drops the entity and the stored id together, so the choice cannot find its way back to the
    // entity afterwards.
    choice.Unresolve();
    EXPECT_EQ(withEntity->relativeTo.id, 0u);
    EXPECT_EQ(withEntity->Entity(), nullptr);
    choice.Resolve(&bank->bank);  // the id is gone: nothing to find
    EXPECT_EQ(withEntity->Entity(), nullptr);
    Mat44 again;
    choice.GetMatrix(again);
    // Without an entity, kind 5 falls back to the authored placement, not to the identity.
    ExpectNear(again, MatrixFromQuatPos({0, 0.7071068f, 0, 0.7071068f}, {1, 2, 3, 1}));
    choice.Release();
    // Release puts the choice back to its empty state, with neither kind nor position.
    EXPECT_EQ(choice.kind, 0);
    EXPECT_EQ(choice.position, nullptr);
}

TEST_F(Positions, GetPositionIsTheTranslationRow) {
    Tree tree(PositionJson(1, kFromRM));
    CPositionChoice choice;
    choice.Read(&bank->bank, tree.Root());
    Vec4 p;
    choice.GetPosition(p);
    EXPECT_FLOAT_EQ(p.x, 1.0f);
    EXPECT_FLOAT_EQ(p.y, 2.0f);
    EXPECT_FLOAT_EQ(p.z, 3.0f);
    choice.Release();
}

}  // namespace
