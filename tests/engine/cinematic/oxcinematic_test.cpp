/*
 * Loads cinematics built in memory, updates them at chosen times and checks what reaches the host
 * and the report sink. A test fills a RecordingCinematic with scene buffers, passes it with a
 * cinematic file to the fixture's Load, then calls Update and reads the recorded states. The
 * fixture swaps its own sink into the library's global object for the length of a test, and owns
 * the file and the work area that the host is loaded with. Other tests patch single bytes of a
 * built file, or cut it short, and expect a refusal.
 */
#include "engine/cinematic/oxcinematic.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/cinematic/cin_builders.h"
#include "engine/cinematic/oxcinematiclib.h"

namespace {

using zorva::test::Chunk;
using zorva::test::CinematicFile;
using zorva::test::EffectKey;
using zorva::test::Floats;
using zorva::test::Key;
using zorva::test::KeyTrack;
using zorva::test::ObjectSpec;
using zorva::test::RecordingCinematic;
using zorva::test::ResSpec;
using zorva::test::SceneFile;
using zorva::test::ShotKey;
using zorva::test::TrackRecord;

// Identifiers written into track records; together with the record's subtype they select how its
// keys are read. Their values must match the library's.
constexpr uint32_t kFx = 0x00007846;
constexpr uint32_t kMessages = 0x73D8CCAE;
constexpr uint32_t kFov = 0x00766F46;
constexpr uint32_t kPosition = 0xD7E2D8C4;
constexpr uint32_t kHeading = 0x64C8D3B1;
constexpr uint32_t kAnimation = 0xDCD2E210;

// Owns its strings, because Output is handed bare pointers.
struct CinReportLine {
    int level;
    std::string module, source;
    int line;
    std::string text;
};

class RecordingReportSink : public oxLogSink {
  public:
    uint32_t Output(int level, const char* module, const char* location, int line,
                    const char* text) override {
        lines.push_back({level, module, location ? location : "", line, text});
        return 0;
    }
    std::vector<CinReportLine> lines;
    // Compares whole texts, so a report that merely contains the words is not counted.
    size_t Count(const std::string& text) const {
        size_t n = 0;
        for (const auto& l : lines)
            n += l.text == text ? 1 : 0;
        return n;
    }
};

// The sink lives in a global library object, so the earlier one is kept and put back; otherwise
// later tests would report into a destroyed fixture.
class CinematicTest : public ::testing::Test {
  protected:
    void SetUp() override {
        previous_ = g_oxCinematicLib.Sink();
        g_oxCinematicLib.SetSink(&reports);
    }
    void TearDown() override { g_oxCinematicLib.SetSink(previous_); }

    // Loads the cinematic with its scene served by the host; false when it does not load.
    bool Load(RecordingCinematic& host, const std::vector<uint8_t>& file) {
        // The host is given pointers into file_ and work_, which as fixture members outlive the
        // hosts local to a test. A second Load in the same test refills both, so do not update a
        // host loaded before it.
        file_ = file;
        uint32_t version = 0, word = 0, work = 0;
        if (!oxCinematic::QuerySizes(file_.data(), file_.size(), &version, &word, &work)) return false;
        // One word more than the work area needs, all filled with a pattern. The standard
        // cinematic asks for 64 bytes and gets 17 words; the last must still hold the pattern
        // after loading.
        work_.assign(work / 4 + 1, 0xEEEEEEEEu);
        return host.Load(file_.data(), file_.size(), work_.data(), work);
    }

    RecordingReportSink reports;
    std::vector<uint8_t> file_;
    std::vector<uint32_t> work_;

  private:
    oxLogSink* previous_ = nullptr;
};

// One scene (two cameras, two actors) shown from camera 2 between scene times 10 and 18 over 4 seconds;
// a message at 1 s for 0.5 s and an effect at 0 with a negative duration at cinematic level.
std::vector<uint8_t> StandardScene(std::vector<std::vector<uint8_t>> actorProperties = {}) {
    // Object ids 1 to 4 are what shots name as their camera. The first reference, index 0 with id
    // 0xF00D, is the one an actor's effect track points to. Only Hero takes the caller's
    // properties.
    return SceneFile(260,
                     {{0x2A043536, 1, "CamOne", {TrackRecord(0, kFov, {KeyTrack({{0, Floats({40})}})})}},
                      {0x2A043536, 2, "CamTwo", {TrackRecord(0, kFov, {KeyTrack({{0, Floats({60})}})})}},
                      {0xD039FA46, 3, "Hero", actorProperties},
                      {0xD039FA46, 4, "Crate", {}}},
                     {{13, 0xF00D, ""}, {11, 0, "Scene message"}});
}

std::vector<uint8_t> StandardCinematic(uint32_t version = 160) {
    static const std::vector<ResSpec> refs = {{3, 0, "SCENE_A"}, {11, 0, "Hello"}, {13, 0xF0, ""}};
    // The shot runs 4 seconds on scene item 0 with camera 2, mapping to scene times 10 to 18.
    // Message key 1 picks the reference Hello. The version alone varies, so a test of it changes
    // nothing else in the file.
    return CinematicFile(version, 4.0f, {0}, 4, 5,
                         {TrackRecord(1, 0, {KeyTrack({{0, ShotKey(4, 0, 2, 10, 18)}})})},
                         {TrackRecord(0, kMessages, {KeyTrack({{1.0f, Key(uint32_t{1}, 0.5f)}})}),
                          TrackRecord(0, kFx, {KeyTrack({{0.0f, EffectKey(2, -1.0f)}})})},
                         &refs);
}

TEST_F(CinematicTest, VersionsOtherThanTheFilesAreRefused) {
    RecordingCinematic host;
    host.scenes = {StandardScene()};
    EXPECT_FALSE(Load(host, StandardCinematic(161)));
    EXPECT_TRUE(reports.lines.empty()) << "a cinematic of another version is refused silently";

    RecordingCinematic other;
    std::vector<uint8_t> scene = StandardScene();
    // The version follows the 8-byte chunk head, so bytes 8 and 9 are its low half. 260 is 0x0104;
    // writing 3 and 1 makes 0x0103.
    scene[8] = 3;  // 259
    scene[9] = 1;
    other.scenes = {scene};
    EXPECT_FALSE(Load(other, StandardCinematic()));
    ASSERT_EQ(reports.lines.size(), 1u);
    // Text, level, module, source and line are compared with fixed values, so a change to any of
    // them in the report fails here.
    EXPECT_EQ(reports.lines[0].text, "Wrong file version: is '259', should be '260'");
    EXPECT_EQ(reports.lines[0].level, 0);
    EXPECT_EQ(reports.lines[0].module, "oxCinematic (horror !)");
    EXPECT_EQ(reports.lines[0].source, "Sources/CinScene");
    EXPECT_EQ(reports.lines[0].line, 47);
}

TEST_F(CinematicTest, TheWorkAreaHoldsObjectsReferencesAndItems) {
    const std::vector<uint8_t> file = StandardCinematic();
    uint32_t version = 0, word = 0, work = 0;
    ASSERT_TRUE(oxCinematic::QuerySizes(file.data(), file.size(), &version, &word, &work));
    EXPECT_EQ(version, 160u);
    EXPECT_EQ(word, 0xABCDu);
    // Four bytes for each object, eight for each reference and eight for each scene item: 16 + 40
    // + 8 = 64.
    EXPECT_EQ(work, 4u * 4 + 8u * 5 + 8u * 1);
    RecordingCinematic host;
    host.scenes = {StandardScene()};
    ASSERT_TRUE(Load(host, file));
    EXPECT_EQ(work_.back(), 0xEEEEEEEEu) << "nothing written past the work area";
    // Cameras and actors first, then the scene's resources, then the cinematic's other resources.
    const std::vector<std::string> expected = {"scene SCENE_A",
                                               "camera CamOne",
                                               "camera CamTwo",
                                               "actor Hero",
                                               "actor Crate",
                                               "resource 13",
                                               "resource 11 Scene message",
                                               "resource 11 Hello",
                                               "resource 13"};
    // The order is compared too. The cinematic's first reference shows up as the scene load and
    // not as a resource, so SCENE_A has no resource line.
    EXPECT_EQ(host.calls, expected);
    // A header that undercounts its scenes' objects is refused instead of overrunning the area.
    std::vector<uint8_t> small = file;
    // Skips the first chunk's head and its 8 bytes of contents, then the DATA head, to reach the
    // object total at 0x18. One byte is enough, as the total drops from 4 to 1.
    small[8 + 8 + 8 + 0x18] = 1;
    RecordingCinematic again;
    again.scenes = {StandardScene()};
    EXPECT_FALSE(Load(again, small));
}

TEST_F(CinematicTest, UpdatesClampTheTimeAndShowOnlyTheShotsCamera) {
    RecordingCinematic host;
    host.scenes = {StandardScene()};
    ASSERT_TRUE(Load(host, StandardCinematic()));
    // A time before the start is held at 0 and still counts as running, so the answer is true and
    // the scene stands at 10.
    EXPECT_TRUE(host.Update(-1.0f));
    ASSERT_EQ(host.shots.size(), 1u);
    EXPECT_FLOAT_EQ(host.shots[0].timeInShot, 0.0f);
    EXPECT_FLOAT_EQ(host.shots[0].sceneTime, 10.0f);
    EXPECT_TRUE(host.Update(1.0f));
    EXPECT_FLOAT_EQ(host.shots[1].sceneTime, 12.0f);  // 10 + (18 - 10) * 1/4
    // At the full duration the answer is false, yet the update still runs, at a time just short of
    // the end.
    EXPECT_FALSE(host.Update(4.0f));
    EXPECT_NEAR(host.shots[2].timeInShot, 4.0f - 1e-6f, 1e-6f);
    // The near check alone would let 4 through, because the float nearest to 4 - 1e-6 lies
    // slightly less than 1e-6 below it.
    EXPECT_LT(host.shots[2].timeInShot, 4.0f);
    // Only camera 2, every actor, each update.
    ASSERT_EQ(host.cameras.size(), 3u);
    for (const oxCinCamState& c : host.cameras) {
        EXPECT_EQ(c.objectId, 2u);
        EXPECT_FLOAT_EQ(c.fov, 60.0f);
    }
    // Two actors in each of three updates, Crate included although it has no properties.
    EXPECT_EQ(host.actors.size(), 6u);
    ASSERT_EQ(host.globals.size(), 3u);
    EXPECT_FLOAT_EQ(host.globals[1].values[5], 5.0f);
    // The message at 1 s for 0.5 s; the effect of negative duration never at cinematic level.
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_STREQ(host.messages[0].text, "Hello");
    // The length counts the terminator: five letters and a zero.
    EXPECT_EQ(host.messages[0].length, 6u);
    EXPECT_TRUE(host.effects.empty());
    host.Release();
    // Nothing may be logged after the scene goes back to the host, so cameras and actors have to
    // be released before it.
    EXPECT_EQ(host.calls.back(), "release scene");
}

TEST_F(CinematicTest, AnActorTakesFifteenEffectsAndReportsTheSixteenth) {
    std::vector<std::vector<uint8_t>> tracks;
    for (int i = 0; i < 16; ++i)
        tracks.push_back(KeyTrack({{0.0f, EffectKey(0, -1.0f)}}));  // negative: open-ended on actors
    RecordingCinematic host;
    host.scenes = {StandardScene({TrackRecord(0, kFx, tracks)})};
    ASSERT_TRUE(Load(host, StandardCinematic()));
    host.Update(3.0f);
    ASSERT_FALSE(host.actors.empty());
    // Actors are updated in file order, so Hero comes before Crate.
    const oxCinActorState& hero = host.actors[0];
    EXPECT_STREQ(hero.name, "Hero");
    EXPECT_EQ(hero.FxCount, 15u);
    EXPECT_EQ(hero.effects[0].id, 0xF00Du);
    EXPECT_FLOAT_EQ(hero.effects[0].time, 16.0f);  // scene time 10 + 8 * 3/4, the key at 0
    // Only one update ran, and of its sixteen effects only the last finds no room, hence a single
    // report.
    EXPECT_EQ(reports.Count("state.FxCount+1<fx_array_size"), 1u);
}

TEST_F(CinematicTest, PropertiesReportWhatTheyRequireAndKeepTheirSamples) {
    // A unit quaternion, 0.36 + 0.64 = 1, so the sampled value can be compared with the key
    // itself.
    const Quat q = {0, 0.6f, 0, 0.8f};
    std::vector<ObjectSpec> objects = {
        {0x2A043536,
         2,
         "Cam",
         {TrackRecord(0, kHeading, {KeyTrack({{0, Key(q.x, q.y, q.z, q.w)}})}),
          TrackRecord(1, kPosition, {KeyTrack({{0, Floats({1, 2, 3})}, {20, Floats({3, 2, 1})}})}),
          TrackRecord(5, kPosition, {KeyTrack({{0, Floats({0, 0, 0})}})})}},
        {0xD039FA46,
         3,
         "Runner",
         {TrackRecord(0, kAnimation,
                      {KeyTrack({{10, Key(uint32_t{0}, 1.f, 2.f, 3.f, 4.f, 5.f, 6.f, 0.5f, 4.f, 0.f)}})})}}};
    RecordingCinematic host;
    // This reference has both an id and a text. It is the scene's only one, and the cinematic's
    // own list adds the scene name, which makes the total of 2 passed below.
    host.scenes = {SceneFile(260, objects, {{2, 0x77, "Anim"}})};
    const std::vector<ResSpec> refs = {{3, 0, "S"}};
    ASSERT_TRUE(Load(
        host, CinematicFile(160, 4.0f, {0}, 2, 2,
                            {TrackRecord(1, 0, {KeyTrack({{0, ShotKey(4, 0, 2, 10, 18)}})})}, {}, &refs)));
    host.Update(0.0f);
    ASSERT_EQ(host.cameras.size(), 1u);
    EXPECT_EQ(reports.Count("state.TransformType==oxCinCamState::POSITION_HEADING"), 1u);
    // The record of subtype 5 is reported and dropped: its key of zeros does not replace the
    // sampled position checked below.
    EXPECT_EQ(reports.Count("Position Property Type Unknown !"), 1u);
    EXPECT_FLOAT_EQ(host.cameras[0].heading.y, 0.6f);
    EXPECT_EQ(host.cameras[0].TransformType, oxCinCamState::POSITION_HEADING);
    // Halfway between the keys 1 and 3.
    EXPECT_FLOAT_EQ(host.cameras[0].position.x, 2.0f);  // scene time 10 of 0..20
    // The first animation key has no blend-in: at its start it plays from b.
    ASSERT_EQ(host.actors.size(), 1u);
    EXPECT_EQ(host.actors[0].animA, 0);
    EXPECT_FLOAT_EQ(host.actors[0].animATime, 2.0f);
    EXPECT_EQ(host.actors[0].animB, -1);
    EXPECT_EQ(host.actors[0].animAHandle, 100u + 2);  // after the camera's and the actor's handles
    EXPECT_EQ(reports.Count("ratio>=0.f"), 0u);
}

TEST_F(CinematicTest, CollectionsFindTextsAfterTheirIdsAndReportBadIndices) {
    const std::vector<uint8_t> bytes = zorva::test::Collection({{12, 0x1234, "WithId"}, {12, 0, "Plain"}});
    ASSERT_EQ(oxResCollection::Validate(bytes.data(), static_cast<uint32_t>(bytes.size())), nullptr);
    const oxResCollection c(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_STREQ(c.GetEntry(0).Text(), "WithId");
    EXPECT_EQ(c.GetEntry(0).Id(), 0x1234u);
    EXPECT_EQ(c.GetEntry(0).Text() - reinterpret_cast<const char*>(bytes.data() + 4), 12);
    EXPECT_EQ(c.GetEntry(1).Text() - reinterpret_cast<const char*>(bytes.data() + 4 + c.GetEntry(0).Size()),
              4);
    // An entry without an id answers the default id, not 0.
    EXPECT_EQ(c.GetEntry(1).Id(), kCinDefaultId);
    // Index 2 is the first past the end and -1 the first below the start; each gives an invalid
    // entry and one report, so two in all.
    EXPECT_FALSE(c.GetEntry(2).Valid());
    EXPECT_FALSE(c.GetEntry(-1).Valid());
    EXPECT_EQ(reports.Count("index>=0&&index<NbRes()"), 2u);
    // The collection is 4 + 19 + 10 = 33 bytes long, and every shorter length must give an error.
    for (size_t cut = 0; cut < bytes.size(); ++cut)
        EXPECT_NE(oxResCollection::Validate(bytes.data(), static_cast<uint32_t>(cut)), nullptr) << cut;
}

TEST_F(CinematicTest, ReportsAreCutAt512Characters) {
    const std::string text(700, 'r');
    oxCinReport(0, kCinSourceCinematic, 5, "%s", text.c_str());
    ASSERT_EQ(reports.lines.size(), 1u);
    // The limit of 512 includes the terminator, which leaves 511 of the 700 characters.
    EXPECT_EQ(reports.lines[0].text.size(), 511u);
    EXPECT_EQ(reports.lines[0].source, "Sources/Cinematic");
}

// Where object `index` of a scene file built by SceneFile starts.
size_t SceneObjectAt(const std::vector<uint8_t>& scene, uint32_t index) {
    size_t at = 12 + 8 + 0x68;  // the "SCE!" chunk, the "DATA" chunk's head, the scene header
    // An object's first word is its full size with properties, so adding it lands on the next
    // object. No other field is read, which lets a test spoil the rest and still find its way.
    for (uint32_t o = 0; o < index; ++o) {
        uint32_t size;
        std::memcpy(&size, scene.data() + at, 4);
        at += size;
    }
    return at;
}

TEST_F(CinematicTest, ObjectsOfOtherClassesAreSkippedByTheirSizeWhateverTheirBody) {
    // Between a camera and an actor, an object of a class the library ignores whose property offset,
    // property count and name all point outside it.
    std::vector<uint8_t> scene =
        SceneFile(260,
                  {{0x2A043536, 1, "CamOne", {TrackRecord(0, kFov, {KeyTrack({{0, Floats({40})}})})}},
                   {0x12345678, 2, "Light", {TrackRecord(0, kFov, {KeyTrack({{0, Floats({1})}})})}},
                   {0xD039FA46, 3, "Hero", {}}},
                  {});
    const size_t light = SceneObjectAt(scene, 1);
    const uint32_t badOffset = 0xFFFF, badCount = 1000;
    // The object's size stays intact, as it is all a reader needs to step over it. The 32 letters
    // below fill the whole name field and leave it no terminator.
    std::memcpy(scene.data() + light + 4, &badOffset, 4);
    std::memcpy(scene.data() + light + 0x10, &badCount, 4);
    std::memset(scene.data() + light + 0x14, 'x', 32);
    EXPECT_EQ(oxCinValidateSceneFile(scene.data(), scene.size()), nullptr);
    RecordingCinematic host;
    host.scenes = {scene};
    ASSERT_TRUE(Load(host, StandardCinematic()));
    // The message after the check is evaluated only when it fails, so lines[0] is not read from an
    // empty list.
    EXPECT_TRUE(reports.lines.empty()) << reports.lines[0].text;
    const std::vector<std::string> created = {"scene SCENE_A", "camera CamOne", "actor Hero"};
    EXPECT_EQ(std::vector<std::string>(host.calls.begin(), host.calls.begin() + 3), created);
    // The actor after the skipped object is found and evaluated.
    host.Update(1.0f);
    ASSERT_FALSE(host.actors.empty());
    EXPECT_STREQ(host.actors.back().name, "Hero");
    EXPECT_EQ(host.actors.back().objectId, 3u);

    // The same bad offset in a camera or an actor still refuses the file.
    for (uint32_t index : {0u, 2u}) {
        std::vector<uint8_t> bad =
            SceneFile(260,
                      {{0x2A043536, 1, "CamOne", {TrackRecord(0, kFov, {KeyTrack({{0, Floats({40})}})})}},
                       {0x12345678, 2, "Light", {}},
                       {0xD039FA46, 3, "Hero", {}}},
                      {});
        std::memcpy(bad.data() + SceneObjectAt(bad, index) + 4, &badOffset, 4);
        EXPECT_STREQ(oxCinValidateSceneFile(bad.data(), bad.size()), "a property offset outside its object")
            << index;
        RecordingCinematic refused;
        refused.scenes = {bad};
        // Drops the reports of the previous round, so the count of 1 belongs to this index.
        reports.lines.clear();
        EXPECT_FALSE(Load(refused, StandardCinematic())) << index;
        EXPECT_EQ(reports.Count("Scene file refused: a property offset outside its object"), 1u) << index;
    }
}

TEST_F(CinematicTest, ChunksAreWalkedPastUnknownTagsAndTruncatedFilesAreRefused) {
    // With three bytes of contents the next chunk starts at offset 11, so the walk may rely
    // neither on padding nor on alignment.
    std::vector<uint8_t> file = Chunk("XTRA", {1, 2, 3});
    const std::vector<uint8_t> cinematic = StandardCinematic();
    file.insert(file.end(), cinematic.begin(), cinematic.end());
    RecordingCinematic host;
    host.scenes = {StandardScene()};
    EXPECT_TRUE(Load(host, file));
    // Every cut inside the header or the DATA chunk (a cut REFS chunk only leaves the collection empty).
    const std::vector<uint8_t> scene = StandardScene();
    // Must repeat the references of StandardScene: the size is worked out again here to stop the
    // cuts before that chunk. A change to one list needs the same change in the other.
    const size_t refsChunk = 8 + zorva::test::Collection({{13, 0xF00D, ""}, {11, 0, "Scene message"}}).size();
    for (size_t cut = 0; cut < scene.size() - refsChunk; cut += 3) {
        RecordingCinematic truncated;
        truncated.scenes = {std::vector<uint8_t>(scene.begin(), scene.begin() + static_cast<long>(cut))};
        EXPECT_FALSE(Load(truncated, StandardCinematic())) << cut;
    }
}

}  // namespace
