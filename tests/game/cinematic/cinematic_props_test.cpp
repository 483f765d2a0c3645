/*
 * Checks how a cinematic's property record is filled from a binary item tree, resolved and cleared
 * again. Each test writes its fields as JSON text, which the fixture turns into a tree image and
 * reads into a fresh record. The first test takes a full set of keys through reading, resolving
 * against no bank, unresolving and clearing; the other two cover absent keys and nodes without
 * children. References are read as plain ids first, and the pointers beside them belong to the
 * later resolve step.
 */
#include "game/cinematic/cinematic_props.h"

#include <gtest/gtest.h>

#include <string>

#include "game/camera/subjective_view_params.h"
#include "game/world/scene/position.h"
#include "tests/game/camera/camera_fixture.h"

namespace zorva::test {
namespace {

class CinematicProps : public ObjectModelTest {
  protected:
    // The nested records that reading creates, such as entity configs and look-at setups, need
    // arena memory, which this member provides for the length of a test.
    TestArenaBanks arena;
    // The node passed to the reader is set up over this buffer, so it is a member and outlives
    // Read. A second Read in the same test replaces it.
    std::vector<uint8_t> image;
    CCinematicProps Read(const std::string& fields) {
        image = ItemTree(fields);
        CCinematicProps props;
        props.Read(nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
        return props;
    }
};

// One value for every key the first test checks, with ids that all differ so that a value landing
// in the wrong field shows up. The look-at list has to be spelled "LootAtSetups", as this is the
// key under which it is read.
const char* const kFullProps = R"(
    {"name": "CinProps", "type": "UINT32", "array": true, "values": [4101]},
    {"name": "EntityReplayLayer", "type": "SINT32", "value": 2},
    {"name": "RelToMat", "type": "RotPos", "children": [
        {"name": "Rot", "type": "FLOAT", "array": true, "values": [0, 1, 0, 0]},
        {"name": "Pos", "type": "FLOAT", "array": true, "values": [1, 2, 3, 1]}]},
    {"name": "RelocateOn", "type": "UINT64", "value": 11},
    {"name": "Trigger", "type": "UINT64", "value": 12},
    {"name": "TriggerZone", "type": "UINT64", "value": 13},
    {"name": "CinFile", "type": "ResourceRef", "array": true, "values": [
        {"children": [{"name": "rsc", "type": "UINT64", "value": 77},
                      {"name": "rscType", "type": "UINT32", "value": 0},
                      {"name": "rscSubType", "type": "UINT32", "value": 1679}]}]},
    {"name": "StartAnimationsTransition", "type": "FLOAT", "value": 0.25},
    {"name": "EntitiesConfig", "type": "Config", "array": true, "values": [
        {"children": [{"name": "CinEntity", "type": "UINT64", "value": 23},
                      {"name": "EndOfCinBehavior", "type": "UINT64", "value": 22},
                      {"name": "Props", "type": "UINT32", "array": true, "values": [2]},
                      {"name": "EndOfCinPosition", "type": "PositionField", "children": [
                          {"name": "Position", "type": "PositionChoice", "children": [
                              {"name": "if", "type": "PositionKind", "children": [{"name": "Type", "type": "SINT32", "value": 1}]},
                              {"name": "then", "type": "PositionAbsolute", "children": [
                                  {"name": "FromRM", "type": "RotPos", "children": [
                                      {"name": "Pos", "type": "FLOAT", "array": true, "values": [5, 6, 7, 1]}]}]}]}]},
                      {"name": "CustomSetup", "type": "Setup", "children": [
                          {"name": "if", "type": "SetupKind", "children": [{"name": "Kind", "type": "SINT32", "value": 3}]}]}]}]},
    {"name": "LootAtSetups", "type": "LookAt", "array": true, "values": [
        {"children": [{"name": "SetupName", "type": "STRING", "value": "door"}]}]},
    {"name": "SubjectiveViewContext", "type": "View", "children": [
        {"name": "Camera_FOV_Overload", "type": "FLOAT", "value": 60}]},
    {"name": "StartChapterAtEnd", "type": "UINT64", "value": 31},
    {"name": "StartCinematicAtEnd", "type": "UINT64", "value": 32})";

TEST_F(CinematicProps, EveryKeyIsReadInItsRecord) {
    CCinematicProps props = Read(kFullProps);
    // The array's single element, 4101, is taken as the whole flag word: 4096 + 4 + 1 is 0x1005.
    EXPECT_EQ(props.flags, 0x1005u);
    EXPECT_EQ(props.replayLayer, 2);
    EXPECT_EQ(props.relToRotation.y, 1.0f);
    EXPECT_EQ(props.relToPosition.z, 3.0f);
    // The data gives 1 as the fourth component, yet the position is kept with w = 0.
    EXPECT_EQ(props.relToPosition.w, 0.0f) << "a vector";
    EXPECT_EQ(props.relocateOnId, 11u);
    EXPECT_EQ(props.triggerId, 12u);
    EXPECT_EQ(props.triggerZoneId, 13u);
    EXPECT_EQ(props.sceneFile.groupCount, 0) << "the scene's reference list lives in a bank's memory";
    EXPECT_EQ(props.startTransition, 0.25f);
    ASSERT_EQ(props.entityConfigCount, 1u);
    EXPECT_EQ(props.entityConfigs[0].entityId, 23u);
    EXPECT_EQ(props.entityConfigs[0].endBehaviorId, 22u);
    EXPECT_EQ(props.entityConfigs[0].props, 2u);
    ASSERT_NE(props.entityConfigs[0].endPosition, nullptr);
    Mat44 end;
    props.entityConfigs[0].endPosition->GetMatrix(end);
    // Row 3 of the matrix holds the translation, so y is the second number of the Pos array [5, 6,
    // 7, 1].
    EXPECT_EQ(end.r[3].y, 6.0f);
    ASSERT_NE(props.entityConfigs[0].customSetup, nullptr);
    EXPECT_EQ(props.entityConfigs[0].customSetup->kind, 3);
    ASSERT_EQ(props.lookAtSetupCount, 1u);
    EXPECT_STREQ(props.lookAtSetups[0].name, "door");
    ASSERT_NE(props.subjectiveView, nullptr);
    // The tree holds degrees and the record radians: 60 x pi / 180 is about 1.0472.
    EXPECT_NEAR(props.subjectiveView->fovOverride, 1.0472f, 1e-4f);
    EXPECT_EQ(props.chapterAtEndId, 31u);
    EXPECT_EQ(props.cinematicAtEndId, 32u);

    // Resolution against no bank finds nothing; the records are cleared with the runtime.
    props.Resolve(nullptr);
    EXPECT_EQ(props.relocateOn, nullptr);
    EXPECT_EQ(props.triggerZone, nullptr);
    EXPECT_EQ(props.SceneFile(), nullptr);
    EXPECT_EQ(props.entityConfigs[0].entity, nullptr);
    EXPECT_EQ(props.entityConfigs[0].endBehavior, nullptr);
    // The view parameters are marked resolved even without a bank, so the flag tells that the step
    // has run, not that anything was found.
    EXPECT_EQ(props.subjectiveView->flags & kSubjectiveViewResolved, uint32_t(kSubjectiveViewResolved));
    props.Unresolve();
    // Clear comes after Unresolve and has to reset counts together with pointers, since a count
    // left above zero would lead a reader into a null array.
    props.Clear();
    EXPECT_EQ(props.entityConfigCount, 0u);
    EXPECT_EQ(props.entityConfigs, nullptr);
    EXPECT_EQ(props.lookAtSetupCount, 0u);
    EXPECT_EQ(props.subjectiveView, nullptr);
    EXPECT_EQ(props.sceneFile.Group(kCinSceneFileKind), nullptr);
}

TEST_F(CinematicProps, AbsentKeysKeepTheDefaultsAndAConvertedFlagWordIsTaken) {
    CCinematicProps props = Read(R"({"name": "CinProps", "type": "SINT32", "array": true, "values": [2]})");
    // The full set stores this key as UINT32, while here it is SINT32; the reader accepts both.
    EXPECT_EQ(props.flags, 2u) << "converted from another type";
    EXPECT_EQ(props.replayLayer, 0);
    EXPECT_EQ(props.relToRotation.w, 1.0f) << "identity";
    EXPECT_EQ(props.sceneFile.groupCount, 0) << "no CinFile: no scene";
    EXPECT_EQ(props.entityConfigCount, 0u);
    EXPECT_EQ(props.lookAtSetupCount, 0u);
    EXPECT_EQ(props.subjectiveView, nullptr) << "created only for a node with a child";
    EXPECT_EQ(props.chapterAtEndId, 0u);
}

TEST_F(CinematicProps, AnEmptyEndPositionMakesNoRecordAndANamelessLookAtIsEmpty) {
    CCinematicProps props = Read(R"(
        {"name": "EntitiesConfig", "type": "Config", "array": true, "values": [
            {"children": [{"name": "CinEntity", "type": "UINT64", "value": 21},
                          {"name": "EndOfCinPosition", "type": "PositionField", "children": []},
                          {"name": "CustomSetup", "type": "Setup", "children": []}]}]},
        {"name": "LootAtSetups", "type": "LookAt", "array": true, "values": [
            {"children": [{"name": "LookAt", "type": "PositionField", "children": []}]}]})");
    ASSERT_EQ(props.entityConfigCount, 1u);
    // A position node without children leaves the pointer null, so code that uses an end position
    // has to test for it. The custom setup behaves the same way.
    EXPECT_EQ(props.entityConfigs[0].endPosition, nullptr);
    EXPECT_EQ(props.entityConfigs[0].customSetup, nullptr);
    EXPECT_EQ(props.entityConfigs[0].props, 0u);
    ASSERT_EQ(props.lookAtSetupCount, 1u);
    // A missing name reads as an empty string rather than null, so it can be compared without a
    // check.
    EXPECT_STREQ(props.lookAtSetups[0].name, "");
    // Unlike the end position, a look-at node without children still yields an object, and its
    // matrix has no translation.
    ASSERT_NE(props.lookAtSetups[0].lookAt, nullptr);
    Mat44 at;
    props.lookAtSetups[0].lookAt->GetMatrix(at);
    EXPECT_EQ(at.r[3].x, 0.0f) << "no rule: the identity";
    props.Clear();
}

}  // namespace
}  // namespace zorva::test
