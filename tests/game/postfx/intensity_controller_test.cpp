#include "game/postfx/intensity_controller.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/platform/xmb/xmb_node.h"
#include "game/objects/entities/entity.h"
#include "game/world/scene/anim_path.h"
#include "tests/game/camera/camera_fixture.h"

namespace zorva::test {
namespace {

class IntensityTest : public CameraTest {
  protected:
    CIntensityControllerGeneric Read(const std::string& fields) {
        image = ItemTree(fields);
        const oxXMBNode node = oxXMBNode::InitFromBuffer(image.data(), image.size());
        CIntensityControllerGeneric holder;
        holder.Read(nullptr, node.GetChildByName("ChooseIntensityController"));
        return holder;
    }
    std::vector<uint8_t> image;
};

// The linear mapping, clamped at both ends, for either order of min and max.
TEST(IntensityMapping, TheRangeMapsLinearlyAndClampsForEitherOrder) {
    struct Plain : CIntensityController {
        void Evaluate(int32_t) override {}
    } c;
    c.atMin = 1.0f, c.atMax = 0.0f;
    const struct {
        float x, min, max, expected;
    } cases[] = {{0.5f, 1, 5, 1.0f}, {3, 1, 5, 0.5f}, {7, 1, 5, 0.0f}, {6, 5, 1, 1.0f},
                 {5, 5, 1, 1.0f},    {0, 5, 1, 0.0f}, {3, 5, 1, 0.5f}, {3, 3, 3, 1.0f}};
    for (const auto& t : cases)
        EXPECT_FLOAT_EQ(c.Map(t.x, t.min, t.max), t.expected) << t.x << " in " << t.min << ".." << t.max;
    c.atMin = c.atMax = 0.25f;
    EXPECT_EQ(c.Map(2, 1, 5), 0.25f);
}

TEST_F(IntensityTest, AHolderWithoutTypeGivesOne) {
    CIntensityControllerGeneric none =
        Read(R"({"name": "ChooseIntensityController", "type": "C", "children": []})");
    EXPECT_EQ(none.type, CIntensityControllerGeneric::kNone);
    EXPECT_TRUE(none.Update(true));
    EXPECT_EQ(none.Value(), 1.0f);
    CIntensityControllerGeneric unknown =
        Read(R"({"name": "ChooseIntensityController", "type": "C", "children": [
        {"name": "IntensityControllerGeneric", "type": "G", "children": [
            {"name": "if", "type": "K", "children": [{"name": "Type", "type": "SINT32", "value": 9}]}]}]})");
    EXPECT_EQ(unknown.type, 9);
    EXPECT_EQ(unknown.controller, nullptr);
    EXPECT_EQ(unknown.Value(), 1.0f);
}

// The distance types against a position source; the vertical type reads its maximum from the horizontal
// velocity key's sibling as written; an entity without a physics controller gives the intensity at min.
TEST_F(IntensityTest, DistancesAndVelocitiesAreMeasuredFromTheirEntity) {
    CIntensityControllerGeneric distance =
        Read(R"({"name": "ChooseIntensityController", "type": "C", "children": [
        {"name": "IntensityControllerGeneric", "type": "G", "children": [
            {"name": "if", "type": "K", "children": [{"name": "Type", "type": "SINT32", "value": 1}]},
            {"name": "then", "type": "T", "children": [
                {"name": "DistanceHorizontalBetweenThisEntity", "type": "UINT64", "value": 5}]}]}]})");
    ASSERT_NE(distance.controller, nullptr);
    EXPECT_EQ(distance.controller->entityId, 5u);
    EXPECT_EQ(distance.controller->min, 1.0f);
    EXPECT_EQ(distance.controller->atMin, 1.0f);
    CEntity thing;
    thing.disableOutOfWorld = 1;
    thing.worldMatrix.r[3] = {3, 40, 0, 1};  // 3 units away across, far above: the height does not count
    distance.controller->entity = &thing;
    distance.Update(false);
    EXPECT_FLOAT_EQ(distance.Value(), 0.5f);

    CIntensityControllerGeneric vertical =
        Read(R"({"name": "ChooseIntensityController", "type": "C", "children": [
        {"name": "IntensityControllerGeneric", "type": "G", "children": [
            {"name": "if", "type": "K", "children": [{"name": "Type", "type": "SINT32", "value": 6}]},
            {"name": "then", "type": "T", "children": [
                {"name": "VelocityVerticalMax", "type": "FLOAT", "value": 9},
                {"name": "IntensityAtVelocityVerticalMin", "type": "FLOAT", "value": 0.25}]}]}]})");
    ASSERT_NE(vertical.controller, nullptr);
    EXPECT_EQ(vertical.controller->max, 5.0f) << "no vertical key for the maximum";
    vertical.controller->entity = &thing;
    vertical.Update(false);
    EXPECT_EQ(vertical.Value(), 0.25f) << "no physics controller: the intensity at min";

    CIntensityControllerGeneric angular =
        Read(R"({"name": "ChooseIntensityController", "type": "C", "children": [
        {"name": "IntensityControllerGeneric", "type": "G", "children": [
            {"name": "if", "type": "K", "children": [{"name": "Type", "type": "SINT32", "value": 8}]},
            {"name": "then", "type": "T", "children": []}]}]})");
    ASSERT_NE(angular.controller, nullptr);
    angular.Resolve(nullptr);
    angular.Resolve(nullptr);
    EXPECT_NEAR(angular.controller->min, 10.0f * 0.0174533f, 1e-6f) << "converted once";
    EXPECT_NEAR(angular.controller->max, 90.0f * 0.0174533f, 1e-6f);
    distance.Release();
    vertical.Release();
    angular.Release();
    EXPECT_EQ(distance.controller, nullptr);
}

}  // namespace
}  // namespace zorva::test
