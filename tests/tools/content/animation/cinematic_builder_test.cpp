/*
 * Turns JSON forms into cinematic and scene files and checks them by playing them, not by
 * comparing bytes. The first test builds a scene and a cinematic that shows it, loads both through
 * a recording host, advances once and reads what the host recorded, then dumps the scene back to
 * JSON. The second feeds in forms that parse as JSON but must be turned down by the builder with a
 * reason.
 */
#include "tools/content/animation/cinematic_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/cinematic/cin_builders.h"

namespace {

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros return without a value, which a
// function returning a vector can't do. After a failure the caller still gets whatever the file
// holds.
std::vector<uint8_t> BuiltCinematicFile(const std::string& text) {
    JsonValue form;
    std::string why;
    EXPECT_TRUE(ParseJson(text, &form, &why)) << why;
    std::vector<uint8_t> file;
    EXPECT_TRUE(BuildCinematicFile(form, &file, &why)) << why;
    return file;
}

const char kSceneForm[] = R"({"kind": "scene", "objects": [
  {"class": "camera", "id": 2, "name": "Cam", "hash": "0x1234", "properties": [
    {"property": "position", "subtype": 1, "keys": [{"t": 0, "value": [0, 1, 2]}, {"t": 10, "value": [10, 1, 2]}]},
    {"property": "heading", "subtype": 0, "keys": [{"t": 0, "value": [0, 0, 0, 1]}]},
    {"property": "fov", "keys": [{"t": 0, "value": 55}]}]},
  {"class": "actor", "id": 3, "name": "Door", "properties": [
    {"property": "animation", "keys": [{"t": 0, "entry": 0, "times": [0, 0, 0, 2, 2, 2], "lengths": [0, 10, 0]}]},
    {"property": "effects", "tracks": [[{"t": 0, "entry": 1, "duration": -1}]]},
    {"property": "extra", "records": 2}]}],
  "refs": [{"type": 2, "id": "0x414E494D00000001", "text": "DoorSwing"}, {"type": 13, "id": "0xF0"}]})";

// The shot maps its 5 seconds onto scene times 0 to 10, so the scene runs at twice the cinematic's
// speed. Its camera number 2 matches the id of "Cam" in the scene form.
const char kCinematicForm[] = R"({"kind": "cinematic", "duration": 5, "objects": 2, "references": 4,
  "items": [{"type": 1, "entry": 0}],
  "shots": [[{"t": 0, "length": 5, "item": 0, "camera": 2, "start": 0, "end": 10, "fadeIn": [0.5, 0, 0, 0]}]],
  "messages": [[{"t": 1, "entry": 1, "duration": 2}]],
  "refs": [{"type": 3, "text": "DOOR_SCENE"}, {"type": 11, "text": "Door opens"}]})";

TEST(CinematicBuilder, FilesFromTheFormLoadAndPlayInTheLibrary) {
    zorva::test::RecordingCinematic host;
    host.scenes = {BuiltCinematicFile(kSceneForm)};
    const std::vector<uint8_t> file = BuiltCinematicFile(kCinematicForm);
    uint32_t version = 0, word = 0, workSize = 0;
    ASSERT_TRUE(oxCinematic::QuerySizes(file.data(), file.size(), &version, &word, &workSize));
    // The size is in bytes and the buffer in 32-bit words, which keeps it aligned for the library.
    std::vector<uint32_t> work(workSize / 4);
    ASSERT_TRUE(host.Load(file.data(), file.size(), work.data(), workSize));
    // At 2.5 the shot is half done, so scene time is 0 + 10 * 2.5 / 5 = 5 and the camera's x lies
    // midway between 0 and 10. The message runs from 1 to 3 and is therefore showing.
    EXPECT_TRUE(host.Update(2.5f));
    ASSERT_EQ(host.cameras.size(), 1u);
    EXPECT_FLOAT_EQ(host.cameras[0].position.x, 5.0f);
    EXPECT_FLOAT_EQ(host.cameras[0].fov, 55.0f);
    ASSERT_EQ(host.actors.size(), 1u);
    EXPECT_EQ(host.actors[0].animA, 0);
    EXPECT_FLOAT_EQ(host.actors[0].animATime, 1.0f);  // b + (e - b) * 5 / 10
    EXPECT_EQ(host.actors[0].FxCount, 1u);
    // Two records span 256, so one record takes 128.
    EXPECT_EQ(host.actors[0].extraEnd - host.actors[0].extraBegin, 256);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_STREQ(host.messages[0].text, "Door opens");
    EXPECT_FLOAT_EQ(host.shots[0].fadeIn[0], 0.5f);

    JsonValue dumped;
    std::string why;
    ASSERT_TRUE(DumpCinematicFile(host.scenes[0], &dumped, &why)) << why;
    const std::string text = WriteJson(dumped);
    EXPECT_NE(text.find("\"name\": \"Door\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"text\": \"DoorSwing\""), std::string::npos) << text;
}

TEST(CinematicBuilder, FormsTheLibraryWouldRefuseAreRefused) {
    for (const char* text :
         {R"({"kind": "movie"})", R"({"kind": "scene", "objects": [{"class": "actor", "name":
                              "a name longer than thirty-one characters"}]})",
          R"({"kind": "cinematic", "duration": 1, "shots": [[]]})",
          R"({"kind": "scene", "objects": [{"class": "actor", "name": "A", "properties": [
                              {"property": "animation", "keys": [{"t": 0, "times": [1]}]}]}]})"}) {
        JsonValue form;
        std::string why;
        // Parsing has to succeed, so that the refusal below comes from the builder and not from
        // the JSON reader.
        ASSERT_TRUE(ParseJson(text, &form, &why)) << why;
        std::vector<uint8_t> file;
        EXPECT_FALSE(BuildCinematicFile(form, &file, &why)) << text;
        EXPECT_FALSE(why.empty());
    }
}

}  // namespace
