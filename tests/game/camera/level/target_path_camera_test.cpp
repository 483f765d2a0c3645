#include "game/camera/level/target_path_camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/world/scene/anim_path.h"
#include "tests/game/camera/camera_fixture.h"

namespace zorva::test {
namespace {

// A path held in the test's own arrays: keys, key times, distances; linear (no TCB values).
struct TestPath {
    TestPath(std::vector<float> keyPoints, std::vector<float> keyTimes, int32_t wrap) {
        points = std::move(keyPoints);
        times = std::move(keyTimes);
        const int32_t n = int32_t(times.size());
        distances.assign(times.size(), 0.0f);
        for (int32_t i = 1; i < n; ++i) {
            const size_t a = 4 * size_t(i - 1), b = 4 * size_t(i);
            const float dx = points[b] - points[a], dy = points[b + 1] - points[a + 1],
                        dz = points[b + 2] - points[a + 2];
            distances[size_t(i)] = distances[size_t(i - 1)] + std::sqrt(dx * dx + dy * dy + dz * dz);
        }
        Bind(path.positionTimes, times, n);
        Bind(path.positions, points, n);
        Bind(path.positionDistances, distances, n);
        path.wrapMode = wrap;
        path.totalDuration = times.back();
        path.totalLength = distances.back();
    }
    static void Bind(CPathArray& array, std::vector<float>& values, int32_t count) {
        array.count = array.capacity = count;
        array.data = reinterpret_cast<uint8_t*>(values.data());
    }
    std::vector<float> points, times, distances;
    CAnimPath path;
};

class TargetPathCamera : public CameraTest {
  protected:
    TargetPathCamera() {
        camera.classDesc = &CTargetPathCamera::s_ClassDesc;
        camera.name = "Rail";
        camera.alwaysValid = 1;
        camera.disableOutOfWorld = 1;
        camera.RuntimeReset();
    }
    template <class T>
    T* Choose(CPointChooser& chooser, CPointChooser::EKind kind) {
        records.emplace_back(sizeof(T) + 16);
        chooser.kind = kind;
        T* r = new (records.back().data()) T();
        chooser.record = r;
        return r;
    }
    void TearDown() override {
        for (CPointChooser* c : {&camera.targetChooser, &camera.positionChooser})
            if (c->kind == CPointChooser::kPath) static_cast<CPathChooser*>(c->record)->~CPathChooser();
    }
    CTargetPathCamera camera;
    std::vector<std::vector<uint8_t>> records;
};

TEST_F(TargetPathCamera, ChoosersAreReadByKind) {
    std::vector<uint8_t> image = ItemTree(R"(
        {"name": "ChooseTarget", "type": "C", "children": [
            {"name": "if", "type": "K", "children": [{"name": "Type", "type": "SINT32", "value": 1}]},
            {"name": "then", "type": "E", "children": [
                {"name": "TargetFlags", "type": "UINT32", "array": true, "values": [5]},
                {"name": "Target", "type": "UINT64", "value": 42},
                {"name": "AdditionnalOffsetUp", "type": "FLOAT", "value": 0.5},
                {"name": "AdditionnalDistanceLookingTarget", "type": "FLOAT", "value": -1}]}]},
        {"name": "ChoosePosition", "type": "C", "children": [
            {"name": "if", "type": "K", "children": [{"name": "Type", "type": "SINT32", "value": 3}]},
            {"name": "then", "type": "P", "children": [
                {"name": "PathProjFlags", "type": "UINT32", "array": true, "values": [16]},
                {"name": "PathForProjection", "type": "UINT64", "value": 7},
                {"name": "ProjectedEntity", "type": "UINT64", "value": 42},
                {"name": "OffsetDistanceOnPathUsed", "type": "FLOAT", "value": 2}]}]},
        {"name": "Other", "type": "C", "children": [
            {"name": "if", "type": "K", "children": [{"name": "Type", "type": "SINT32", "value": 9}]}]},
        {"name": "Distance", "type": "C", "children": [
            {"name": "if", "type": "K", "children": [{"name": "Type", "type": "SINT32", "value": 4}]},
            {"name": "then", "type": "D", "children": [
                {"name": "DistanceToPosition", "type": "FLOAT", "value": 3},
                {"name": "DistanceToTarget", "type": "FLOAT", "value": 6}]}]})");
    const oxXMBNode node = oxXMBNode::InitFromBuffer(image.data(), image.size());
    const CPointChooser t = ReadPointChooser(nullptr, node.GetChildByName("ChooseTarget"), true);
    ASSERT_EQ(t.kind, CPointChooser::kEntity);
    const auto* e = t.As<CEntityChooser>(CPointChooser::kEntity);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->flags, 5u);
    EXPECT_EQ(e->entityId, 42u);
    EXPECT_EQ(e->offsetUp, 0.5f);
    EXPECT_EQ(e->offsetLeft, 0.0f);
    EXPECT_EQ(e->lookingDistance, -1.0f);
    const CPointChooser p = ReadPointChooser(nullptr, node.GetChildByName("ChoosePosition"), false);
    const auto* j = p.As<CProjectionChooser>(CPointChooser::kProjection);
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(j->flags, 0x10u);
    EXPECT_EQ(j->projectionId, 7u);
    EXPECT_EQ(j->usedId, 0u) << "absent: the projection path";
    EXPECT_EQ(j->offset, 2.0f);
    // An unknown kind has no record; an absent chooser has no kind.
    const CPointChooser other = ReadPointChooser(nullptr, node.GetChildByName("Other"), true);
    EXPECT_EQ(other.kind, 9);
    EXPECT_EQ(other.record, nullptr);
    EXPECT_EQ(ReadPointChooser(nullptr, node.GetChildByName("Absent"), true).kind, CPointChooser::kNone);
    // The distance key depends on the side it chooses for.
    const auto* forTarget = ReadPointChooser(nullptr, node.GetChildByName("Distance"), true)
                                .As<CDistanceChooser>(CPointChooser::kDistance);
    const auto* forEye = ReadPointChooser(nullptr, node.GetChildByName("Distance"), false)
                             .As<CDistanceChooser>(CPointChooser::kDistance);
    ASSERT_NE(forTarget, nullptr);
    ASSERT_NE(forEye, nullptr);
    EXPECT_EQ(forTarget->distance, 3.0f);
    EXPECT_EQ(forEye->distance, 6.0f);
}

// Looking from a distance along the fixed frame's front: eye and target 0.001 or less apart give no frame,
// and the camera then keeps its matrix.
TEST_F(TargetPathCamera, EyeAndTargetCloserThanAThousandthGiveNoFrame) {
    camera.worldMatrix = Mat44RotationY(0.5f);
    camera.worldMatrix.r[3] = {1, 2, 3, 1};
    Choose<CFixedFrameChooser>(camera.targetChooser, CPointChooser::kFixed)->frame = camera.worldMatrix;
    auto* d = Choose<CDistanceChooser>(camera.positionChooser, CPointChooser::kDistance);
    for (const float distance : {0.0005f, 0.002f, 2.0f}) {
        SCOPED_TRACE(distance);
        d->distance = distance;
        Vec4 target, eye, up = {0, 1, 0, 0};
        const bool framed = camera.ComputeTargetFrame(target, eye, up, false, false);
        EXPECT_EQ(framed, distance > 0.001f);
        // The target is a unit along the front; the eye that far behind it along the stored direction
        // (the fixed frame gives no frame of its own).
        const Vec4 front = camera.worldMatrix.r[2];
        EXPECT_NEAR(target.x, 1 + front.x, 1e-5f);
        EXPECT_NEAR(target.z, 3 + front.z, 1e-5f);
        EXPECT_NEAR(eye.x, target.x - d->direction.x * distance, 1e-5f);
        EXPECT_NEAR(eye.z, target.z - d->direction.z * distance, 1e-5f);
    }
    // Evaluated without a frame, the camera keeps its world matrix.
    d->distance = 0.0005f;
    const Mat44 placed = camera.worldMatrix;
    camera.Evaluate();
    for (int r = 0; r < 4; ++r)
        EXPECT_NEAR(Vec4LengthXYZW(Vec4Sub(camera.worldMatrix.r[r], placed.r[r])), 0.0f, 1e-6f);
}

// Both choosers on paths: the camera ends itself once every chooser that asks for it reached its end.
TEST_F(TargetPathCamera, PathFlagTwoEndsTheCameraOnceBothChoosersFinished) {
    TestPath shortPath({0, 0, 0, 1, 0, 0, 1, 1}, {0, 1}, CAnimPath::kClamp);
    TestPath longPath({5, 0, 0, 1, 5, 0, 2, 1}, {0, 2}, CAnimPath::kClamp);
    struct Case {
        uint32_t targetFlags, positionFlags;
        int framesToEnd;  // -1: never
    };
    for (const Case c : {Case{2, 2, 41}, Case{2, 0, -1}, Case{0, 2, -1}, Case{0, 0, -1}}) {
        SCOPED_TRACE(testing::Message() << c.targetFlags << " " << c.positionFlags);
        records.clear();
        auto* t = Choose<CPathChooser>(camera.targetChooser, CPointChooser::kPath);
        auto* p = Choose<CPathChooser>(camera.positionChooser, CPointChooser::kPath);
        t->flags = c.targetFlags;
        p->flags = c.positionFlags;
        t->motion.Bind(&shortPath.path);
        p->motion.Bind(&longPath.path);
        camera.runtimeFlags = 0;
        int ended = -1;
        for (int frame = 1; frame <= 60 && ended < 0; ++frame) {
            camera.Evaluate();
            if (camera.runtimeFlags & kCameraLifeOver) ended = frame;
        }
        // 20 frames of 0.05 s finish the short path, 40 the long one (a frame more as the steps' sum
        // rounds); the end is seen the frame after.
        if (c.framesToEnd < 0)
            EXPECT_EQ(ended, -1);
        else
            EXPECT_NEAR(ended, c.framesToEnd, 1);
        EXPECT_FLOAT_EQ(p->motion.currentValue, 2.0f) << "a motion stops at its path's end";
        t->~CPathChooser();
        p->~CPathChooser();
        camera.targetChooser = camera.positionChooser = {};
    }
}

// A fixed camera placed with a roll over 5 degrees, without tilt limits, keeps that roll as both limits.
TEST_F(TargetPathCamera, APlacedRollOverFiveDegreesIsKept) {
    for (const float degrees : {10.0f, 3.0f, -10.0f}) {
        SCOPED_TRACE(degrees);
        std::vector<uint8_t> image = ItemTree(R"({"name": "Fov", "type": "FLOAT", "value": 1})");
        ReadCameraProperties(camera, nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
        // Placed rolled about its front axis (initialisation puts it at its placement).
        const float half = 0.5f * degrees * kDegreesToRadians;
        camera.rotation = {0.0f, 0.0f, std::sin(half), std::cos(half)};
        camera.position = {0, 1, 0, 1};
        records.clear();
        Choose<CFixedFrameChooser>(camera.positionChooser, CPointChooser::kFixed);
        Choose<CFixedFrameChooser>(camera.targetChooser, CPointChooser::kFixed);
        camera.Init();
        ASSERT_NE(camera.restrictionAngles, nullptr);
        const Mat44& m = camera.worldMatrix;
        const float tilt = std::atan2(m.r[0].y, m.r[1].y);
        if (std::fabs(degrees) > 5.0f) {
            EXPECT_NEAR(std::fabs(camera.restrictionAngles->tiltLeft), 10.0f * kDegreesToRadians, 1e-4f);
            EXPECT_FLOAT_EQ(camera.restrictionAngles->tiltLeft, tilt);
            EXPECT_FLOAT_EQ(camera.restrictionAngles->tiltRight, tilt);
        } else {
            EXPECT_EQ(camera.restrictionAngles->tiltLeft, kUnlimitedAngle);
            EXPECT_EQ(camera.restrictionAngles->tiltRight, kUnlimitedAngle);
        }
        EXPECT_TRUE(camera.runtimeFlags & kCameraRestricted) << "restriction angles are active";
        camera.Term();
    }
}

// A camera projected on a straight path with an offset of 2 follows 2 units behind the entity, moves no
// faster than the entity's projection, and holds while the entity comes back within the offset.
TEST_F(TargetPathCamera, AProjectionCameraStaysItsOffsetBehindTheEntity) {
    TestPath rail({0, 0, 0, 1, 0, 0, 20, 1}, {0, 10}, CAnimPath::kClamp);
    CEntity cart;
    cart.worldMatrix.r[3] = {0.5f, 1.0f, 5.0f, 1.0f};
    auto* e = Choose<CEntityChooser>(camera.targetChooser, CPointChooser::kEntity);
    e->entity = &cart;
    auto* j = Choose<CProjectionChooser>(camera.positionChooser, CPointChooser::kProjection);
    j->projection = j->used = &rail.path;
    j->entity = &cart;
    j->offset = 2.0f;
    Vec4 target, eye, up = {0, 1, 0, 0};
    ASSERT_TRUE(camera.ComputeTargetFrame(target, eye, up, true, false));
    EXPECT_NEAR(eye.z, 3.0f, 1e-4f) << "starts the offset behind";
    EXPECT_NEAR(target.z, 5.0f, 1e-5f);
    float previous = eye.z;
    for (int frame = 0; frame < 10; ++frame) {
        cart.worldMatrix.r[3].z += 0.5f;
        ASSERT_TRUE(camera.ComputeTargetFrame(target, eye, up, false, false));
        EXPECT_NEAR(eye.z, cart.worldMatrix.r[3].z - 2.0f, 1e-4f);
        EXPECT_LE(eye.z - previous, 0.5f + 1e-4f) << "no faster than the projection";
        previous = eye.z;
    }
    // Back by one unit: within the offset, the camera holds.
    cart.worldMatrix.r[3].z -= 1.0f;
    ASSERT_TRUE(camera.ComputeTargetFrame(target, eye, up, false, false));
    EXPECT_NEAR(eye.z, previous, 1e-4f);
    // Without its entity the projection gives no frame.
    j->entity = nullptr;
    EXPECT_FALSE(camera.ComputeTargetFrame(target, eye, up, false, false));
}

// The entity point: the offsets in the entity's axes or the world's, and the looking distance along the
// line from the other point.
TEST_F(TargetPathCamera, TheEntityPointTakesItsOffsetsAndLookingDistance) {
    CEntity thing;
    thing.worldMatrix = Mat44RotationY(kPi * 0.5f);
    thing.worldMatrix.r[3] = {1, 0, 1, 1};
    CEntityChooser chooser;
    chooser.entity = &thing;
    chooser.offsetFront = 2.0f;
    Mat44 frame;
    ASSERT_TRUE(CTargetPathCamera::EntityPoint(chooser, nullptr, frame));
    const Vec4 front = thing.worldMatrix.r[2];
    EXPECT_NEAR(frame.r[3].x, 1 + 2 * front.x, 1e-5f);
    EXPECT_NEAR(frame.r[3].z, 1 + 2 * front.z, 1e-5f);
    chooser.flags = kTargetWorldOffsets;
    ASSERT_TRUE(CTargetPathCamera::EntityPoint(chooser, nullptr, frame));
    EXPECT_NEAR(frame.r[3].z, 3.0f, 1e-5f);
    EXPECT_NEAR(frame.r[3].x, 1.0f, 1e-5f);
    chooser.offsetFront = 0.0f;
    chooser.lookingDistance = 1.5f;
    const Vec4 other = {1, 0, -3, 1};
    ASSERT_TRUE(CTargetPathCamera::EntityPoint(chooser, &other, frame));
    EXPECT_NEAR(frame.r[3].z, 2.5f, 1e-5f) << "moved away from the other point";
    EXPECT_EQ(chooser.lastPoint.z, frame.r[3].z);
    chooser.entity = nullptr;
    EXPECT_FALSE(CTargetPathCamera::EntityPoint(chooser, nullptr, frame));
}

}  // namespace
}  // namespace zorva::test
