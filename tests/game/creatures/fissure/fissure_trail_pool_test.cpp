// The level's trail pool ('AFPU') and its pieces ('AFTR'): the keys they are loaded with, the pieces the
// pool finds in the level, lending by shape and in array order, the borrowers' references it clears, and the
// Fissure's choice of pool by trail material.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/creatures/fissure/fissure.h"
#include "game/creatures/fissure/fissure_trail.h"
#include "game/objects/behaviors/behavior_services.h"
#include "tests/game/objects/objects_fixture.h"
#include "tests/game/resources/record_fixture.h"

namespace fissure_trail_pool_test {
namespace {

using zorva::test::ItemTree;

oxXMBNode Root(std::vector<uint8_t>& image) {
    return oxXMBNode::InitFromBuffer(image.data(), image.size());
}

std::string Int(const char* key, int32_t value) {
    return std::string(R"({"name": ")") + key + R"(", "type": "SINT32", "value": )" + std::to_string(value) +
           "}";
}

std::string IdList(const char* key, const std::vector<uint64_t>& ids) {
    std::string s = std::string(R"({"name": ")") + key + R"(", "type": "Id", "array": true, "values": [)";
    for (size_t i = 0; i < ids.size(); ++i)
        s += std::string(i ? ", " : "") + R"({"children": [{"name": "v", "type": "UINT64", "value": )" +
             std::to_string(ids[i]) + "}]}";
    return s + "]}";
}

class FissureLevelPoolTest : public zorva::test::ObjectModelTest {
  protected:
    FissureLevelPoolTest() {
        EXPECT_TRUE(TimerInit());
        bank_ = std::make_unique<recordtest::TestBank>("FISSURE");
        SetBehaviorWorld(&world_);
    }
    ~FissureLevelPoolTest() override { SetBehaviorWorld(nullptr); }

    // A level piece of the given shape, loaded from its keys and known to the level by `id`.
    CFissureTrail& Piece(uint64_t id, int32_t type, int32_t angle) {
        pieces_.push_back(std::make_unique<CFissureTrail>());
        CFissureTrail& trail = *pieces_.back();
        std::vector<uint8_t> image = ItemTree(Int("MeshType", type) + ", " + Int("MeshAngle", angle));
        trail.Load(nullptr, Root(image));
        world_.entities[id] = &trail;
        return trail;
    }
    // A pool of the material lending the pieces of these ids, loaded and resolved as at Init.
    void LoadPool(CFissureTrailPool& pool, int32_t material, const std::vector<uint64_t>& ids) {
        std::vector<uint8_t> image =
            ItemTree(Int("MaterialType", material) + ", " + IdList("FissureTrailArray", ids));
        pool.Load(&bank_->bank, Root(image));
        pool.ResolveLevelEntities();
    }

    std::unique_ptr<recordtest::TestBank> bank_;
    zorva::test::MapBehaviorWorld world_;
    std::vector<std::unique_ptr<CFissureTrail>> pieces_;
};

TEST_F(FissureLevelPoolTest, APieceKeepsItsShapeKeysAndTheirDefaults) {
    std::vector<uint8_t> image = ItemTree(
        Int("MeshType", 1) + ", " + Int("MeshAngle", 5) + ", " + Int("MaterialType", 2) + ", " +
        R"({"name": "Bones", "type": "UINT32", "array": true, "values": [1, 2, 3, 4, 5, 6, 7, 8, 9]})");
    CFissureTrail trail;
    trail.Load(nullptr, Root(image));
    EXPECT_EQ(trail.piece.meshType, 1);
    EXPECT_EQ(trail.piece.meshAngle, 5);
    EXPECT_EQ(trail.materialType, 2);
    ASSERT_EQ(trail.boneCount, CFissureTrail::kMaxBones);  // only the first seven are kept
    EXPECT_EQ(trail.bones[6], 7u);

    std::vector<uint8_t> empty = ItemTree("");
    CFissureTrail plain;
    plain.Load(nullptr, Root(empty));
    EXPECT_EQ(plain.piece.meshType, 0);
    EXPECT_EQ(plain.piece.meshAngle, 3);
    EXPECT_EQ(plain.materialType, 1);
    EXPECT_EQ(plain.boneCount, 0);
}

TEST_F(FissureLevelPoolTest, LendsTheLevelsPiecesByShapeTheFirstInArrayOrderOnTies) {
    CFissureTrail& far = Piece(0x10, 1, 0);
    CFissureTrail& tieA = Piece(0x11, 0, 2);
    CFissureTrail& tieB = Piece(0x12, 0, 4);
    CFissureTrailPool pool;
    // An id the level does not know is skipped with a line, and so is one naming no piece.
    CFissureTrailPool notAPiece;
    world_.entities[0x20] = &notAPiece;
    LoadPool(pool, 2, {0x10, 0x99, 0x11, 0x20, 0x12});
    EXPECT_EQ(pool.materialType, 2);
    ASSERT_EQ(pool.trails.size(), 3u);
    EXPECT_EQ(pool.CountIdleTrails(), 3);
    int errors = 0;
    for (const std::string& t : sink.texts)
        errors += t.find("is no trail piece of the level") != std::string::npos;
    EXPECT_EQ(errors, 2);

    // Type 0, angle 3: both type-0 pieces score 1, the first listed wins; the type-1 one scores 10.
    CFissureTrailPiece* a = pool.AcquireTrail(0, 3, 1.5f);
    ASSERT_EQ(a, &tieA.piece);
    EXPECT_EQ(a->lender, &pool);
    EXPECT_FLOAT_EQ(a->Length(), 1.5f);
    EXPECT_EQ(pool.TrailOf(a), &tieA);
    EXPECT_EQ(pool.AcquireTrail(0, 3, 1.0f), &tieB.piece);
    EXPECT_EQ(pool.AcquireTrail(0, 3, 1.0f), &far.piece);
    EXPECT_EQ(pool.AcquireTrail(0, 3, 1.0f), nullptr);  // nothing idle is left
    EXPECT_EQ(pool.CountIdleTrails(), 0);

    // While lent the piece's entity stands where the piece lies; back in the pool it is idle and unlent.
    a->frame.r[3] = {4, 0, 7, 1};
    tieA.FollowPiece();
    EXPECT_FLOAT_EQ(tieA.worldMatrix.r[3].x, 4.0f);
    EXPECT_FLOAT_EQ(tieA.worldMatrix.r[3].z, 7.0f);
    pool.ReleaseTrail(a);
    EXPECT_EQ(a->lender, nullptr);
    EXPECT_EQ(a->state, CFissureTrailPiece::kIdle);
    EXPECT_EQ(pool.CountIdleTrails(), 1);
    // A piece of another pool is not taken back.
    CFissureTrailPool other;
    other.Build(2, 1);
    CFissureTrailPiece* foreign = other.AcquireTrail(0, 3, 1.0f);
    pool.ReleaseTrail(foreign);
    EXPECT_EQ(foreign->lender, &other);
    EXPECT_EQ(pool.CountIdleTrails(), 1);
}

TEST_F(FissureLevelPoolTest, GivingAPieceBackClearsEveryReferenceToItAndOnlyThose) {
    Piece(0x10, 0, 3);
    Piece(0x11, 0, 3);
    CFissureTrailPool pool;
    LoadPool(pool, 1, {0x10, 0x11});
    CFissureTrailPiece* a = pool.AcquireTrail(0, 3, 1.0f);
    CFissureTrailPiece* b = pool.AcquireTrail(0, 3, 1.0f);
    CFissureTrailRef body, ride, onB;
    body.Set(a);
    ride.Set(a);
    onB.Set(b);
    EXPECT_EQ(ride.pool, &pool);
    EXPECT_EQ(pool.FirstRef(), &onB);  // the newest reference heads the list

    pool.ReleaseTrail(a);
    EXPECT_EQ(body.handle, nullptr);
    EXPECT_EQ(body.pool, nullptr);
    EXPECT_EQ(ride.handle, nullptr);
    EXPECT_EQ(onB.handle, b);
    EXPECT_EQ(pool.FirstRef(), &onB);
    EXPECT_EQ(onB.next, nullptr);
    EXPECT_EQ(onB.prev, nullptr);

    // A reference moved to a piece of another pool leaves this pool's list and joins the other's.
    CFissureTrailPool other;
    other.Build(1, 1);
    onB.Set(other.AcquireTrail(0, 3, 1.0f));
    EXPECT_EQ(pool.FirstRef(), nullptr);
    EXPECT_EQ(other.FirstRef(), &onB);
    onB.Clear();
    EXPECT_EQ(other.FirstRef(), nullptr);
    EXPECT_EQ(onB.pool, nullptr);

    // Resolving the pool anew (a second start) gives every lent piece back and forgets its references.
    CFissureTrailRef held;
    held.Set(b);
    pool.ResolveLevelEntities();
    EXPECT_EQ(held.handle, nullptr);
    EXPECT_EQ(pool.CountIdleTrails(), 2);
}

TEST_F(FissureLevelPoolTest, AFissureTakesTheFirstOfItsPoolsOfTheMaterial) {
    CFissureTrailPool stone, firstGround, secondGround;
    stone.materialType = 2;
    firstGround.materialType = 1;
    secondGround.materialType = 1;
    IdItem items[4] = {{1, &stone}, {2, nullptr}, {3, &firstGround}, {4, &secondGround}};
    CFissure fissure;
    fissure.params.trailPools = IdArray{4, 4, items};
    EXPECT_EQ(fissure.FindPoolForMaterial(1), &firstGround);
    EXPECT_EQ(fissure.FindPoolForMaterial(2), &stone);
    EXPECT_EQ(fissure.FindPoolForMaterial(3), nullptr);
    fissure.params.trailPools = IdArray{};
}

}  // namespace
}  // namespace fissure_trail_pool_test
