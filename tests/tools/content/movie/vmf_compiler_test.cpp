// The movie compiler: movies written as text compiled, checked by the player's loader and dumped back to
// what their sources say; shapes tessellated, actions assembled, fonts rasterised from DejaVu Sans, header
// counts that hold 1,000 frames, and the demo head-up movie's contract with the game.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine/flash/drawing/paths.h"
#include "engine/flash/drawing/text.h"
#include "engine/flash/flash_fixture.h"
#include "engine/flash/format/movie_format.h"
#include "engine/platform/xmb/xmb_node.h"
#include "support/outside_tools.h"
#include "support/test_support.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"
#include "tools/content/movie/vmf_compiler.h"
#include "tools/content/movie/vmf_writer.h"

namespace zorva::test {
namespace {

namespace fs = std::filesystem;
using tools::VmfPoint;

// Built during static initialisation. The default directory of CompileError refers to it too, but
// default arguments are evaluated at each call, so it is ready by the time a test runs.
const fs::path kSourceDir = fs::path(SourceDir());
// An absolute path on the machine that runs the tests. The test that opens it with FreeType
// directly asserts on the result, so a missing font shows as a failure, not as a skip.
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A parse error is recorded with EXPECT, because gtest's ASSERT macros can stand only in functions
// that return void. The caller therefore goes on with whatever the parser left in the value.
JsonValue ParseText(const std::string& text) {
    JsonValue json;
    std::string error;
    EXPECT_TRUE(ParseJson(text, &json, &error)) << error;
    return json;
}

JsonValue SourceAt(const fs::path& path) {
    return ParseText(ReadFile(path.string()));
}

// The two tests that loop over this list also run a new .vmf.json file put in the sources
// directory, without a change here, so such a file has to meet the demands of both.
std::vector<fs::path> AllSources() {
    std::vector<fs::path> sources{kSourceDir / "content" / "ui" / "demo_hud.vmf.json"};
    // The order of a directory iterator is unspecified, so a test must not rely on which source
    // comes after the demo movie.
    for (const auto& e : fs::directory_iterator(kSourceDir / "tests" / "tools" / "vmf" / "sources"))
        if (e.path().string().ends_with(".vmf.json")) sources.push_back(e.path());
    return sources;
}

// The directory is where the compiler looks for the files a source names. A failed compile is
// recorded but does not stop the test, so callers that go on to read the movie's bytes check for
// an empty movie first.
tools::VmfCompiled Compile(const JsonValue& source, const fs::path& dir) {
    tools::VmfCompiled out;
    std::string error;
    EXPECT_TRUE(tools::CompileVmf(source, dir.string(), &out, &error)) << error;
    return out;
}

std::string CompileError(const std::string& text, const fs::path& dir = kSourceDir / "content" / "ui") {
    tools::VmfCompiled out;
    std::string error;
    EXPECT_FALSE(tools::CompileVmf(ParseText(text), dir.string(), &out, &error)) << text;
    return error;
}

// What the source says the dump must show, read from the source text alone: the record of each tag in
// chain order, each timeline's frame count (sprite ids in chain order, the root's first) and the labels
// with the frame they stand in.
struct Expected {
    // Spelled as the dump spells its tag names, since the two lists are compared as plain strings.
    std::vector<std::string> tags;
    std::vector<int> frames;
    // Frames count from 1.
    std::vector<std::pair<std::string, int>> labels;
};

// Walks one timeline and calls itself for each sprite inside it, appending to the one Expected.
// Tags therefore come out in the order of the records, with a sprite's whole content between its
// Sprite and its End.
void ExpectTimeline(const JsonValue& timeline, Expected* e) {
    // The slot is kept as an index and filled before the walk, so a parent's count stands before
    // those of its sprites. A root of 2 frames that holds a sprite of 5 gives {2, 5}.
    const size_t frameSlot = e->frames.size();
    e->frames.push_back(0);
    std::vector<std::pair<std::string, int>> mine;
    for (const JsonValue& t : timeline.items) {
        // Taken anew for each entry: the nested call for a sprite pushes into the same vector,
        // which may move its elements and leave an older reference dangling.
        int& frames = e->frames[frameSlot];
        if (t.Find("showFrame")) {
            e->tags.push_back("ShowFrame");
            ++frames;
        } else if (const JsonValue* n = t.Find("showFrames")) {
            // The short form stands for that many separate records: a value of 3 gives three
            // ShowFrame tags and adds 3 to the frame count.
            for (int i = 0; i < std::atoi(n->text.c_str()); ++i)
                e->tags.push_back("ShowFrame");
            frames += std::atoi(n->text.c_str());
        } else if (const JsonValue* l = t.Find("label")) {
            e->tags.push_back("FrameLabel");
            // The count holds the frames already finished, so a label stands in the one after:
            // with two frames shown before it, it belongs to frame 3.
            mine.emplace_back(l->text, frames + 1);
        } else if (t.Find("sprite")) {
            e->tags.push_back("Sprite");
            // The End goes in after the nested walk, because it closes the sprite's own chain of
            // tags and not the parent's.
            ExpectTimeline(*t.Find("timeline"), e);
            e->tags.push_back("End");
        } else if (t.Find("text")) {
            e->tags.push_back("Text");
        } else if (t.Find("edit")) {
            e->tags.push_back("Edit");
        } else if (t.Find("font")) {
            e->tags.push_back("Bitmap");  // the atlas, then the font
            e->tags.push_back("Font");
        } else {
            // Entries that give exactly one record, told apart by the key they hold. The search
            // stops at the first key found, so an entry cannot add two tags.
            static const std::pair<const char*, const char*> kinds[] = {
                {"place", "PlaceObj"}, {"remove", "RemoveObj"}, {"actions", "Actions"},
                {"bitmap", "Bitmap"},  {"shape", "Shape"},      {"morph", "Morph"},
                {"button", "Button"},  {"sound", "Sound"},      {"startSound", "StartSound"},
                {"setBG", "SetBG"}};
            bool known = false;
            for (const auto& [key, tag] : kinds)
                if (t.Find(key)) {
                    e->tags.push_back(tag);
                    known = true;
                    break;
                }
            // A kind of entry that this walk does not know fails here and prints itself. A new
            // kind in the source language needs its record added above before a source can use it.
            EXPECT_TRUE(known) << WriteJson(t);
        }
    }
    // The dump lists labels in chain order: a sprite's come where the sprite stands, before the rest.
    e->labels.insert(e->labels.end(), mine.begin(), mine.end());
}

// The root timeline is itself written as a sprite, hence the Sprite and End around it. A
// background colour becomes a SetBG record ahead of the timeline's first entry.
Expected ExpectedOf(const JsonValue& source) {
    Expected e;
    e.tags.push_back("Sprite");
    if (source.Find("background")) e.tags.push_back("SetBG");
    ExpectTimeline(*source.Find("timeline"), &e);
    e.tags.push_back("End");
    return e;
}

// What a movie must hold is worked out from the source's JSON by ExpectedOf, while what it does
// hold is read back from the compiled bytes by DumpVmf. An error in the compiler thus cannot slip
// into both sides through shared code here.
TEST(VmfCompiler, EverySourceRoundTripsThroughTheLoaderAndTheDump) {
    for (const fs::path& path : AllSources()) {
        SCOPED_TRACE(path.string());
        const JsonValue source = SourceAt(path);
        const tools::VmfCompiled compiled = Compile(source, path.parent_path());
        ASSERT_FALSE(compiled.movie.empty());
        const std::vector<uint8_t>& m = compiled.movie;
        // The asserts run in the order of dependence: bytes exist, checksum fits, structure is
        // valid, and then the dump. A failed ASSERT leaves the whole test, so the sources after
        // the failing one are not tried in that run.
        ASSERT_TRUE(flash::MovieChecksumMatches(m.data(), m.size()));
        const flash::MovieCheck check = flash::CheckMovie(m.data(), m.size());
        ASSERT_TRUE(check.ok) << check.reason << " at " << check.offset;

        std::string text, error;
        ASSERT_TRUE(tools::DumpVmf(m, &text, &error)) << error;
        const JsonValue dump = ParseText(text);
        const Expected expected = ExpectedOf(source);

        std::vector<std::string> tags;
        for (const JsonValue& t : dump.Find("tags")->items)
            tags.push_back(t.Find("tag")->text);
        EXPECT_EQ(tags, expected.tags);

        // A timeline's frame count is the length of the "frames" list the dump gives for its
        // sprite.
        std::vector<int> frames;
        for (const JsonValue& s : dump.Find("sprites")->items)
            frames.push_back(static_cast<int>(s.Find("frames")->items.size()));
        // The root's count comes first in the source order too, but its sprites come after it in the chain.
        std::vector<int> expectedFrames = expected.frames;
        EXPECT_EQ(frames, expectedFrames);
        // The header's figure is a sum over every timeline and not the root's length: a root of 2
        // frames with a sprite of 5 must give 7.
        int showFrames = 0;
        for (int f : expected.frames)
            showFrames += f;
        EXPECT_EQ(std::atoi(dump.Find("header")->Find("showFrames")->text.c_str()), showFrames);

        std::vector<std::pair<std::string, int>> labels;
        for (const JsonValue& l : dump.Find("labels")->items)
            labels.emplace_back(l.Find("label")->text, std::atoi(l.Find("frame")->text.c_str()));
        std::vector<std::pair<std::string, int>> expectedLabels = expected.labels;
        // Both lists are sorted, so the order of labels between timelines is left untested. Each
        // pair of name and frame must still occur as often on both sides.
        std::sort(labels.begin(), labels.end());
        std::sort(expectedLabels.begin(), expectedLabels.end());
        EXPECT_EQ(labels, expectedLabels);

        // The header's CRC is the standard CRC-32 of its first 68 bytes.
        char crc[16];
        std::snprintf(crc, sizeof crc, "0x%08lX", crc32(0, m.data(), 68));
        EXPECT_EQ(dump.Find("header")->Find("crc")->text, crc);
        // Compiling again gives the same bytes.
        EXPECT_EQ(Compile(source, path.parent_path()).movie, m);
    }
}

// Every bound the header gives is needed and enough: 1,000 frames with the computed pools run without a
// pool refusal, and one display entry fewer is refused.
TEST(VmfCompiler, ComputedCountsHoldAThousandFramesAndAreTight) {
    // The movie is compiled once for each source and then run twice, first as it is and then from
    // a copy with a smaller pool.
    for (const fs::path& path : AllSources()) {
        SCOPED_TRACE(path.string());
        const tools::VmfCompiled compiled = Compile(SourceAt(path), path.parent_path());
        {
            // The inner braces end this player and its log before the second run starts with a log
            // of its own. The log is declared before the block, so it exists while the movie is
            // being loaded.
            FlashLog log;
            PlayerBlock block(compiled.movie);
            ASSERT_NE(block.handle, nullptr);
            // Each update is one twentieth of a second, and the time passed in grows by the same
            // step: frame 999 runs at 49.95 seconds.
            for (int frame = 0; frame < 1000; ++frame)
                flash::Player::Update(block.handle, 0, 1.0f / 20.0f, static_cast<float>(frame) / 20.0f);
            // Refusals are recognised by the words "full" and "budget" in the log. A reworded
            // message in the player would go unnoticed here, though the exact text asked for at
            // the end of this test would catch it for display entries.
            for (const std::string& line : log.lines) {
                EXPECT_EQ(line.find("full"), std::string::npos) << line;
                EXPECT_EQ(line.find("budget"), std::string::npos) << line;
            }
        }
        // Bytes 64 and 65 of the header hold the number of display entries. They are read and
        // written with memcpy, because a byte buffer promises no alignment for a 16-bit value.
        std::vector<uint8_t> fewer = compiled.movie;
        uint16_t entries;
        std::memcpy(&entries, fewer.data() + 64, 2);
        --entries;
        std::memcpy(fewer.data() + 64, &entries, 2);
        // The changed count lies within the 68 bytes that the header's CRC covers, so the checksum
        // has to be made again or it would no longer match the header.
        tools::SetVmfChecksum(fewer);
        FlashLog log;
        PlayerBlock block(fewer);
        ASSERT_NE(block.handle, nullptr);
        // Sixty updates are three seconds of play. A source must need its largest number of
        // display entries within that time, or the refusal expected below does not come.
        for (int frame = 0; frame < 60; ++frame)
            flash::Player::Update(block.handle, 0, 1.0f / 20.0f, static_cast<float>(frame) / 20.0f);
        // The message quotes the reduced count, so the text also shows that the player read the
        // patched header.
        EXPECT_TRUE(log.Has("Display entry pool of " + std::to_string(entries) + " entries full"));
    }
}

// Compares the names the compiled movie shares with the game against a text file in the tests.
// Renaming or adding one in the movie fails here until the file is changed too.
TEST(VmfCompiler, TheDemoHudsContractIsTheCheckedInOne) {
    const fs::path path = kSourceDir / "content" / "ui" / "demo_hud.vmf.json";
    const tools::VmfCompiled compiled = Compile(SourceAt(path), path.parent_path());
    std::string text, error;
    ASSERT_TRUE(tools::DumpVmf(compiled.movie, &text, &error)) << error;
    const JsonValue dump = ParseText(text);
    const JsonValue* contract = dump.Find("contract");
    ASSERT_NE(contract, nullptr);
    std::string dumped;
    // The kinds come out in this fixed order and each name becomes a line of its own, such as
    // "label open". The file must list its lines in the same order, since the two texts are
    // compared whole.
    for (const auto& [key, word] :
         {std::pair{"paths", "path"}, std::pair{"labels", "label"}, std::pair{"variables", "variable"},
          std::pair{"fscommands", "fscommand"}, std::pair{"traces", "trace"}})
        for (const JsonValue& v : contract->Find(key)->items)
            dumped += std::string(word) + " " + v.text + "\n";
    std::string expected;
    std::ifstream file(kSourceDir / "tests" / "tools" / "vmf" / "demo_hud.contract");
    // Blank lines and lines that start with # are left out of the comparison. The line break is
    // put back by hand, so it makes no difference whether the file ends with one.
    for (std::string line; std::getline(file, line);)
        if (!line.empty() && line[0] != '#') expected += line + "\n";
    EXPECT_EQ(dumped, expected);
}

// ---- Shapes ----

double Area(const std::vector<VmfPoint>& loop) {
    // The shoelace sum, with a sign for the winding: the corners (0,0), (300,0), (300,300),
    // (0,300) give 90000 and the same corners in reverse give -90000.
    double a = 0;
    for (size_t i = 0; i < loop.size(); ++i) {
        const VmfPoint& p = loop[i];
        // The remainder brings the last corner back to the first, which closes the loop without a
        // repeated point.
        const VmfPoint& q = loop[(i + 1) % loop.size()];
        // Braces widen the first factor to double, so the products are not rounded to float before
        // they are subtracted.
        a += double{p.x} * q.y - double{q.x} * p.y;
    }
    return a / 2;
}

// Checks three things for each polygon: no triangle has a negative or zero area, the areas add up
// to the outline less its holes, and no triangle holds a hole's centre.
TEST(VmfCompiler, PolygonsWithHolesAreCoveredExactlyOnce) {
    const std::vector<VmfPoint> square{{0, 0}, {300, 0}, {300, 300}, {0, 300}};
    const std::vector<VmfPoint> holeA{{50, 50}, {100, 50}, {100, 100}, {50, 100}};
    const std::vector<VmfPoint> holeB{{200, 250}, {250, 250}, {250, 200}, {200, 200}};  // the other winding
    std::vector<VmfPoint> star;
    for (int i = 0; i < 10; ++i) {
        // Ten corners 36 degrees apart, at radius 600 and 250 in turn, starting from (0, -600).
        // The corners at 250 point inwards, which makes the outline concave.
        const double r = i % 2 ? 250 : 600, a = -M_PI / 2 + i * M_PI / 5;
        star.push_back({static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a))});
    }
    std::vector<VmfPoint> clockwise(square.rbegin(), square.rend());
    const struct {
        const char* what;
        std::vector<std::vector<VmfPoint>> loops;
    } cases[] = {
        {"square", {square}},
        {"clockwise square", {clockwise}},
        {"concave star", {star}},
        {"one hole", {square, holeA}},
        {"two holes", {square, holeA, holeB}},
        {"hole in a star", {star, {{-50, -50}, {50, -50}, {50, 50}, {-50, 50}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The triangles index the corners of the loops laid end to end. With the square and its
        // first hole, index 4 is the hole's corner (50, 50).
        std::vector<VmfPoint> all;
        // For the square with two holes this comes to 90000 - 2500 - 2500 = 85000. Absolute values
        // are needed because the loops run in different directions.
        double expected = std::abs(Area(c.loops[0]));
        for (size_t i = 0; i < c.loops.size(); ++i) {
            all.insert(all.end(), c.loops[i].begin(), c.loops[i].end());
            if (i) expected -= std::abs(Area(c.loops[i]));
        }
        std::vector<uint32_t> tris;
        std::string error;
        ASSERT_TRUE(tools::TriangulatePolygon(c.loops, &tris, &error)) << error;
        ASSERT_EQ(tris.size() % 3, 0u);
        double covered = 0;
        for (size_t t = 0; t < tris.size(); t += 3) {
            const double a = Area({all[tris[t]], all[tris[t + 1]], all[tris[t + 2]]});
            // The sign must be positive for the clockwise square too, so the output has one
            // winding whichever way the outline was drawn.
            EXPECT_GT(a, 0) << "triangle " << t / 3 << " is turned over";
            covered += a;
        }
        // The tolerance grows with the shape: for an area of 85000 it is 0.085.
        EXPECT_NEAR(covered, expected, 1e-6 * expected);
        // No triangle covers a hole's centre.
        for (size_t h = 1; h < c.loops.size(); ++h) {
            // The mean of the corners lies inside a convex hole, as the ones used here are: (75,
            // 75) for the first. A hole bent inwards would need another test point.
            VmfPoint centre{};
            for (const VmfPoint& p : c.loops[h]) {
                centre.x += p.x / static_cast<float>(c.loops[h].size());
                centre.y += p.y / static_cast<float>(c.loops[h].size());
            }
            for (size_t t = 0; t < tris.size(); t += 3) {
                const VmfPoint &a = all[tris[t]], &b = all[tris[t + 1]], &d = all[tris[t + 2]];
                // The centre is inside when it lies on the same side of all three edges. This form
                // of the test counts on triangles of positive area, and a point exactly on an edge
                // does not count as inside.
                const bool inside =
                    Area({a, b, centre}) > 0 && Area({b, d, centre}) > 0 && Area({d, a, centre}) > 0;
                EXPECT_FALSE(inside) << "hole " << h << " covered by triangle " << t / 3;
            }
        }
    }
}

TEST(VmfCompiler, LoopsThatCannotBeFilledAreRefused) {
    // Both are passed to each call in turn, so every refusal is followed at once by the check of
    // its message.
    std::vector<uint32_t> tris;
    std::string error;
    EXPECT_FALSE(tools::TriangulatePolygon({{{0, 0}, {10, 0}}}, &tris, &error));
    EXPECT_EQ(error, "an outline of fewer than 3 points");
    // The corners are in a bow-tie order: the edge from (0,0) to (100,100) meets the one from
    // (100,0) to (0,100) at (50,50).
    EXPECT_FALSE(tools::TriangulatePolygon({{{0, 0}, {100, 100}, {100, 0}, {0, 100}}}, &tris, &error));
    EXPECT_EQ(error, "a loop that crosses itself or another");
    // The hole starts inside the square, but its edge from (50,50) to (150,50) leaves through the
    // side at x = 100.
    EXPECT_FALSE(tools::TriangulatePolygon(
        {{{0, 0}, {100, 0}, {100, 100}, {0, 100}}, {{50, 50}, {150, 50}, {150, 60}}}, &tris, &error));
    EXPECT_EQ(error, "a loop that crosses itself or another");
    // A shape's points are stored as signed 16-bit numbers, which end at 32767, so an x of 40000
    // cannot be written. The test asks for some message and leaves its wording open.
    EXPECT_NE(CompileError(R"({"name": "BAD", "timeline": [{"shape": 1, "fills": [{"solid": "#FFFFFF"}],
        "paths": [{"fill": 1, "contours": [[[0, 0], [40000, 0], [0, 10]]]}]}]})"),
              "");
}

// A shape's record: its bounds, its style table and the triangle list drawn with style 1.
TEST(VmfCompiler, AShapeRecordHoldsItsBoundsStylesAndTriangles) {
    const tools::VmfCompiled c = Compile(ParseText(R"({"name": "SHAPE", "timeline": [
        {"shape": 1, "fills": [{"solid": "#11223344"}],
         "paths": [{"fill": 1, "contours": [[[0, 0], [400, 0], {"curve": [600, 200], "to": [400, 400]}, [0, 400]]]}],
         "lines": [{"colour": "#FFFFFFFF", "points": [[-20, 0], [0, 0]]}]}]})"),
                                         kSourceDir);
    // CheckMovie is called twice: without an array it gives the number of tags, which sizes the
    // array that the second call fills. Tag 0 is the root sprite, so the shape is tag 1.
    std::vector<flash::CheckedTag> tags(flash::CheckMovie(c.movie.data(), c.movie.size()).tagCount);
    flash::CheckMovie(c.movie.data(), c.movie.size(), tags.data(), static_cast<uint32_t>(tags.size()));
    // An ASSERT, because the offsets below have a meaning only in a shape's record.
    ASSERT_EQ(tags[1].code, flash::kTagCodeShape);
    const uint8_t* r = c.movie.data() + tags[1].offset;
    EXPECT_EQ(flash::LoadF32(r + 12), -20.0f);          // x minimum: the line's first point
    // The curve runs from x = 400 over the control point 600 back to 400, so its middle is 400/4 +
    // 600/2 + 400/4 = 500. The slack of 1 allows for a flattened curve with no point exactly
    // there.
    EXPECT_NEAR(flash::LoadF32(r + 16), 500.0f, 1.0f);  // the flattened curve reaches x = 500 at t = 1/2
    EXPECT_EQ(flash::LoadF32(r + 20), 0.0f);
    EXPECT_EQ(flash::LoadF32(r + 24), 400.0f);
    // Offsets kept in the record count from its byte 4, hence the r + 4. The word at 28 leads to
    // the drawing commands and the one at 32 to the first style.
    const uint8_t* style = r + 4 + flash::LoadU32(r + 32);
    EXPECT_EQ(flash::LoadU32(style), 0u);
    EXPECT_EQ(flash::LoadU32(style + 4), 0x44332211u);  // bytes red, green, blue, alpha
    const uint8_t* cmd = r + 4 + flash::LoadU32(r + 28);
    // A command of 8 is a list of triangles: a 16-bit count, a 16-bit style number that starts at
    // 1, and then 12 bytes for each triangle.
    ASSERT_EQ(flash::LoadU32(cmd), 8u);
    // Not compared exactly, since it depends on how finely the curve is divided. Four triangles
    // mean six points, so at least two points were put between the curve's ends.
    const uint16_t triangles = flash::LoadU16(cmd + 4);
    EXPECT_EQ(flash::LoadU16(cmd + 6), 1u);
    // Four corners and a curve of several points: n points give n - 2 triangles.
    EXPECT_GE(triangles, 4u);
    // Steps over the whole list to the next command: with 4 triangles it starts 8 + 48 = 56 bytes
    // further on.
    const uint8_t* line = cmd + 8 + 12 * size_t{triangles};
    ASSERT_EQ(flash::LoadU32(line), 9u);
    // A line command holds its point count at 4, its colour at 8 and its points of 4 bytes each
    // from 12. Two points end at byte 20, where the next command word stands.
    EXPECT_EQ(flash::LoadU16(line + 4), 2u);
    EXPECT_EQ(flash::LoadU32(line + 8), 0xFFFFFFFFu);
    EXPECT_EQ(flash::LoadS16(line + 12), -20);
    EXPECT_EQ(flash::LoadU32(line + 20), 0u);  // the end of the shape
}

// A repeating bitmap fill: the player draws one copy of a bitmap, so the square is cut along the copies of
// the 8 x 8 checker, 400 twips a copy from x = 100 on: four columns (-1 to 2) by three rows, each piece
// inside its copy and drawn with the matrix that puts that copy at the texels; together they cover the
// square. Without "repeat" the fill stays one clipped style.
TEST(VmfCompiler, ARepeatingBitmapFillIsCutAlongTheCopiesOfItsBitmap) {
    // Compiles the same square with and without "repeat", so the two results below differ by that
    // one word of the source.
    auto shape = [](bool repeat) {
        const std::string text =
            std::string(R"({"name": "TILES", "timeline": [{"bitmap": 1, "png": "checker.png"},
            {"shape": 2, "fills": [{"bitmap": 1, "matrix": [50, 50, 0, 0, 100, 0], "repeat": )") +
            (repeat ? "true" : "false") + R"(}],
             "paths": [{"fill": 1, "contours": [[[0, 0], [1200, 0], [1200, 1200], [0, 1200]]]}]}]})";
        tools::VmfCompiled c = Compile(ParseText(text), kSourceDir / "content" / "ui");
        std::vector<flash::CheckedTag> tags(flash::CheckMovie(c.movie.data(), c.movie.size()).tagCount);
        flash::CheckMovie(c.movie.data(), c.movie.size(), tags.data(), static_cast<uint32_t>(tags.size()));
        // The chain is the root sprite, the bitmap and then the shape. This is an EXPECT because
        // the lambda returns a value, which rules out an ASSERT.
        EXPECT_EQ(tags[2].code, flash::kTagCodeShape);
        const uint32_t at = tags[2].offset;
        // An offset is handed back with the bytes, so the result does not depend on where the
        // moved vector's memory ends up.
        return std::make_pair(std::move(c.movie), at);
    };
    {
        const auto [movie, at] = shape(false);
        const uint8_t* r = movie.data() + at;
        const uint8_t* style = r + 4 + flash::LoadU32(r + 32);
        EXPECT_EQ(flash::LoadU32(style), 0x41u);
        const uint8_t* cmd = r + 4 + flash::LoadU32(r + 28);
        EXPECT_EQ(flash::LoadU16(cmd + 6), 1u);
        EXPECT_EQ(flash::LoadU32(cmd + 8 + 12 * size_t{flash::LoadU16(cmd + 4)}), 0u);  // one command
    }
    const auto [movie, at] = shape(true);
    const uint8_t* r = movie.data() + at;
    // Collects the translation of each piece. A set is enough, as the cutter may spend more than
    // one command on the same copy.
    std::set<std::pair<float, float>> copies;
    double area = 0;
    // Walks the commands up to the zero word that ends the shape. Each must be a triangle list, or
    // the step at the end of the loop would land in the middle of something else.
    for (const uint8_t* cmd = r + 4 + flash::LoadU32(r + 28); flash::LoadU32(cmd);) {
        ASSERT_EQ(flash::LoadU32(cmd), 8u);
        const uint16_t n = flash::LoadU16(cmd + 4);
        // Style numbers start at 1 and the table holds one 4-byte offset for each, so style 3 is
        // found through the word at 32 + 8 = 40.
        const uint8_t* style = r + 4 + flash::LoadU32(r + 32 + 4 * (flash::LoadU16(cmd + 6) - 1u));
        EXPECT_EQ(flash::LoadU32(style), 0x40u);
        EXPECT_EQ(flash::LoadU32(style + 4), 1u);
        // The bitmap's 8 texels at 50 twips each make one copy 400 twips wide, the figure the
        // bounds below use.
        EXPECT_EQ(flash::LoadF32(style + 8), 50.0f);
        // The matrix is six floats from byte 8 on, in the order the source writes them. Its last
        // two, the translation, are therefore at 24 and 28, and they are the corner of the copy.
        const float tx = flash::LoadF32(style + 24), ty = flash::LoadF32(style + 28);
        copies.insert({tx, ty});
        // Looks at each corner of each triangle: n triangles have 3n corners of two 16-bit
        // numbers. The half twip of slack allows for rounding to whole twips.
        for (size_t k = 0; k < 3u * n; ++k) {
            const float x = flash::LoadS16(cmd + 8 + 4 * k), y = flash::LoadS16(cmd + 10 + 4 * k);
            EXPECT_GE(x, tx - 0.5f);
            EXPECT_LE(x, tx + 400.5f);
            EXPECT_GE(y, ty - 0.5f);
            EXPECT_LE(y, ty + 400.5f);
        }
        for (size_t k = 0; k < n; ++k) {
            const uint8_t* v = cmd + 8 + 12 * k;
            const double ax = flash::LoadS16(v), ay = flash::LoadS16(v + 2), bx = flash::LoadS16(v + 4),
                         by = flash::LoadS16(v + 6), cx = flash::LoadS16(v + 8), cy = flash::LoadS16(v + 10);
            // Half the absolute cross product of two edges, so the winding of the pieces plays no
            // part in the sum.
            area += std::abs((bx - ax) * (cy - ay) - (cx - ax) * (by - ay)) / 2;
        }
        cmd += 8 + 12 * size_t{n};
    }
    // Columns start at x = -300, 100, 500 and 900: the first shows just its last 100 twips, and
    // the last reaches past the square's edge at 1200. With rows at 0, 400 and 800 that makes 12
    // copies, and whole numbers of this size are exact in a float.
    std::set<std::pair<float, float>> expected;
    for (int i = -1; i <= 2; ++i)
        for (int j = 0; j <= 2; ++j)
            expected.insert({100.0f + 400.0f * static_cast<float>(i), 400.0f * static_cast<float>(j)});
    EXPECT_EQ(copies, expected);
    // Together with the bounds checked above, a total of 1,440,000 shows that the cutting neither
    // lost nor doubled a part of the square's area.
    EXPECT_NEAR(area, 1200.0 * 1200.0, 1.0);
}

// Gradient fills: each baked into the texture of the bitmap id it names, defined just before the shape, and
// drawn as a clipped fill whose matrix puts the first texel's centre on the start of the gradient's square
// (a linear gradient of 256 texels, one a ratio; a radial one of 65 x 65, the middle one its centre).
TEST(VmfCompiler, GradientFillsAreBakedIntoTheTexturesTheyName) {
    const tools::VmfCompiled c = Compile(ParseText(R"({"name": "GRAD", "timeline": [
        {"shape": 1, "fills": [
            {"linear": [[0, "#FF0000"], [255, "#0000FF80"]], "matrix": [0.05, 0.05, 0, 0, 1000, 500], "texture": 2},
            {"radial": [[0, "#FFFFFF"], [255, "#000000"]], "matrix": [0.05, 0.05, 0, 0, 3000, 500], "texture": 3}],
         "paths": [{"fill": 1, "contours": [[[0, 0], [2000, 0], [2000, 1000], [0, 1000]]]},
                   {"fill": 2, "contours": [[[2000, 0], [4000, 0], [4000, 1000], [2000, 1000]]]}]}]})"),
                                         kSourceDir);
    // One texture comes out for each gradient, named after the movie and the id given as
    // "texture", although the source has no bitmap entry for either.
    ASSERT_EQ(c.textures.size(), 2u);
    EXPECT_EQ(c.textures[0].name, "GRAD_2.png");
    EXPECT_EQ(c.textures[1].name, "GRAD_3.png");
    std::vector<flash::CheckedTag> tags(flash::CheckMovie(c.movie.data(), c.movie.size()).tagCount);
    flash::CheckMovie(c.movie.data(), c.movie.size(), tags.data(), static_cast<uint32_t>(tags.size()));
    // The expected chain is the root sprite, the two baked bitmaps and the shape that uses them. A
    // style may name only a bitmap defined earlier, so the bitmaps have to come first.
    ASSERT_GE(tags.size(), 4u);
    EXPECT_EQ(tags[1].code, flash::kTagCodeBitmap);
    EXPECT_EQ(flash::LoadU32(c.movie.data() + tags[1].offset + 12), 256u);
    EXPECT_EQ(flash::LoadU32(c.movie.data() + tags[1].offset + 16), 1u);
    EXPECT_EQ(tags[2].code, flash::kTagCodeBitmap);
    EXPECT_EQ(flash::LoadU32(c.movie.data() + tags[2].offset + 12), 65u);
    ASSERT_EQ(tags[3].code, flash::kTagCodeShape);
    const uint8_t* r = c.movie.data() + tags[3].offset;
    for (uint32_t k = 0; k < 2; ++k) {
        // Fill k refers to bitmap 2 + k, the ids chosen in the source, and its matrix follows at
        // byte 8.
        const uint8_t* st = r + 4 + flash::LoadU32(r + 32 + 4 * k);
        EXPECT_EQ(flash::LoadU32(st), 0x41u);
        EXPECT_EQ(flash::LoadU32(st + 4), 2 + k);
        float m[6];
        for (int i = 0; i < 6; ++i)
            m[i] = flash::LoadF32(st + 8 + 4 * i);
        // The first texel's centre: -16384 along x of the gradient's square, 0.05 twips a unit.
        EXPECT_NEAR(m[0] * 0.5f + m[4], (k ? 3000.0f : 1000.0f) - 16384 * 0.05f, 0.01f);
        // The last texel's centre is at 255.5 or 64.5 and must fall on the other end of the
        // square. For the linear fill that is 1000 + 819.2 = 1819.2, so a texel is 1638.4 / 255,
        // about 6.43 twips wide.
        EXPECT_NEAR(m[0] * (k ? 64.5f : 255.5f) + m[4], (k ? 3000.0f : 1000.0f) + 16384 * 0.05f, 0.01f);
    }
    // Red to half-clear blue, halfway: each byte blended and rounded half up.
    EXPECT_EQ(tools::VmfGradientColour({{0, 0xFF0000FFu}, {255, 0x80FF0000u}}, 127.5), 0xC0800080u);
    EXPECT_EQ(
        CompileError(
            R"({"name": "A", "timeline": [{"shape": 1, "fills": [{"linear": [], "matrix": [1, 1, 0, 0, 0, 0],
        "texture": 2}]}]})"),
        "shape 1: a gradient is 1 to 15 [ratio 0-255, colour] pairs");
    // With every entry zero the matrix squeezes the gradient into one point and cannot be turned
    // round.
    EXPECT_EQ(CompileError(R"({"name": "A", "timeline": [{"shape": 1, "fills": [{"linear": [[0, "#FFFFFF"]],
        "matrix": [0, 0, 0, 0, 0, 0], "texture": 2}]}]})"),
              "shape 1: a gradient matrix without an inverse");
    EXPECT_EQ(CompileError(R"({"name": "A", "timeline": [{"morph": 1, "fills": [{"radial": [[0, "#FFFFFF"]],
        "matrix": [1, 1, 0, 0, 0, 0], "texture": 2}]}]})"),
              "morph 1: a morph's fill is solid or a bitmap");
}

// A gradient from black to white baked into its 256 texels is the ramp an outside image library makes of
// one value a row (Pillow's linear gradient, read back as a PGM file).
TEST(VmfCompiler, ABakedLinearGradientIsTheOutsideLinearRamp) {
    // The first argument picks a linear gradient here. Stops at ratios 0 and 255 over 256 texels
    // give each texel one whole ratio, so the result can be compared without a tolerance.
    tools::VmfBakedGradient baked;
    std::string error;
    ASSERT_TRUE(tools::BakeVmfGradient(false, {{0, 0xFF000000u}, {255, 0xFFFFFFFFu}}, {1, 1, 0, 0, 0, 0},
                                       &baked, &error))
        << error;
    ASSERT_EQ(baked.texels.size(), 256u);
    std::string python;
    // The first python3 on the search path may lack Pillow while the system's own has it, so both
    // are tried by importing the module. The name stays empty when neither can.
    for (const char* candidate : {"python3", "/usr/bin/python3"})
        if (std::system((std::string(candidate) + " -c 'import PIL' 2>/dev/null").c_str()) == 0) {
            python = candidate;
            break;
        }
    ZORVA_REQUIRE_OUTSIDE(!python.empty(), "Python's image library Pillow", "python3-pil");
    TempDir dir;
    const std::string pgm = dir / "ramp.pgm";
    // The shell sees the program in double quotes and Python its strings in single ones, so the
    // path of the temporary directory may contain neither.
    const std::string command =
        python + " -c \"from PIL import Image; Image.linear_gradient('L').save('" + pgm + "', 'ppm')\"";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string bytes = ReadFile(pgm);
    const std::string header = "P5\n256 256\n255\n";
    // The size is checked before the pixels are indexed: 15 bytes of header and 65536 of pixels
    // make 65551.
    ASSERT_EQ(bytes.size(), header.size() + 256u * 256u);
    ASSERT_EQ(bytes.substr(0, header.size()), header);
    for (uint32_t y = 0; y < 256; ++y) {
        // Every row of the ramp has a single value, so its first pixel is enough. The cast to an
        // unsigned byte matters: a plain char above 127 can be negative and would spill its sign
        // into the other channels.
        const auto ramp = static_cast<uint8_t>(bytes[header.size() + 256u * y]);
        // The multiplication copies the grey into three channels, so 0x80 becomes 0x808080, and
        // the top byte stays opaque.
        EXPECT_EQ(baked.texels[y], 0xFF000000u | ramp * 0x010101u) << "texel " << y;
    }
}

TEST(VmfCompiler, RepeatingFillsThatCannotBeCutAreRefused) {
    // At 0.5 twips a texel a copy is 4 twips wide, so the square of 30000 would need 7500 x 7500
    // copies.
    EXPECT_EQ(CompileError(R"({"name": "A", "timeline": [{"bitmap": 1, "png": "checker.png"},
        {"shape": 2, "fills": [{"bitmap": 1, "matrix": [0.5, 0.5, 0, 0, 0, 0], "repeat": true}],
         "paths": [{"fill": 1, "contours": [[[0, 0], [30000, 0], [30000, 30000], [0, 30000]]]}]}]})"),
              "shape 2: a repeating bitmap fill over more than 4096 copies of its bitmap");
    EXPECT_EQ(CompileError(R"({"name": "A", "timeline": [{"bitmap": 1, "png": "checker.png"},
        {"morph": 2, "fills": [{"bitmap": 1, "repeat": true}],
         "paths": [{"fill": 1, "contours": [[[0, 0], [10, 0], [0, 10]]], "endContours": [[[0, 0], [10, 0], [0, 10]]]}]}]})"),
              "morph 2: a morph's bitmap fill does not repeat (the player draws one copy)");
}

// ---- Actions ----

std::vector<uint8_t> Assemble(const std::vector<std::string>& lines) {
    // Works in the compiler's two steps: the lines become an action list, and the list is then
    // written out as bytes. Either step can fail with its own message.
    tools::VmfActions actions;
    std::string error;
    EXPECT_TRUE(tools::AssembleVmfActions(lines, &actions, &error)) << error;
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(actions.Bytes(&bytes, &error)) << error;
    return bytes;
}

TEST(VmfCompiler, ActionsAssembleToTheirStreamEncoding) {
    // Push "abc" 2.5: L = 10 (type 0, "abc", 0, type 1, the float).
    const std::vector<uint8_t> push = Assemble({"push \"abc\" 2.5  ; a comment"});
    // Opcode at 0, length at 2, ten bytes of data from 4 and a closing zero word at 14 make 16.
    // The text after the semicolon adds nothing.
    ASSERT_EQ(push.size(), 16u);
    EXPECT_EQ(flash::LoadU16(push.data()), 0x96);
    EXPECT_EQ(flash::LoadU16(push.data() + 2), 10);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(push.data() + 5)), "abc");
    EXPECT_EQ(push[9], 1);
    EXPECT_EQ(flash::LoadF32(push.data() + 10), 2.5f);
    EXPECT_EQ(flash::LoadU16(push.data() + 14), 0);

    // A loop back over a Push of one number (L = 5, padded to 6: 9 units) and the If itself (5 units).
    const std::vector<uint8_t> loop = Assemble({"@loop:", "push 1", "if @loop", "trace"});
    // The Push takes 4 bytes of header and 5 of data, and a padding byte brings the If to an even
    // offset, 10.
    ASSERT_EQ(flash::LoadU16(loop.data() + 10), 0x9D);
    // Branches are counted in units where an opcode is one wide, though it takes two bytes here.
    // The way back is 16 bytes but 9 + 5 = 14 units, so a distance taken straight from byte
    // offsets would be wrong.
    EXPECT_EQ(flash::LoadS16(loop.data() + 14), -14);
    EXPECT_EQ(flash::LoadU16(loop.data() + 16), 0x26);

    const std::vector<uint8_t> command = Assemble({"fscommand \"quit\""});
    // There is no separate opcode for fscommand: the assembler writes action 0x83 with
    // "FSCommand:" put before the command's name.
    EXPECT_EQ(flash::LoadU16(command.data()), 0x83);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(command.data() + 4)), "FSCommand:quit");

    const std::vector<uint8_t> goto2 = Assemble({"gotoframe2 play", "getvariable", "stop"});
    EXPECT_EQ(flash::LoadU16(goto2.data()), 0x9F);
    // The play flag is a single data byte. One byte of padding follows, so the next action starts
    // at 6 and not at 5.
    EXPECT_EQ(goto2[4], 1);
    EXPECT_EQ(flash::LoadU16(goto2.data() + 6), 0x1C);
    // An action without data is its 16-bit opcode alone, with no length word, so stop follows two
    // bytes after getvariable.
    EXPECT_EQ(flash::LoadU16(goto2.data() + 8), 0x07);
}

TEST(VmfCompiler, BadActionLinesAreRefusedWithTheirLine) {
    const struct {
        std::vector<std::string> lines;
        const char* error;
    } cases[] = {
        {{"play", "jumpp @x"}, "action line 2: unknown action or wrong operands: \"jumpp @x\""},
        {{"jump @nowhere"}, "action line 1: a branch to the missing label \"nowhere\""},
        {{"push \"open"}, "action line 1: a string without its closing quote"},
        {{"trace 3"}, "action line 1: trace takes no operand"},
        {{"@a:", "@a:"}, "action line 2: label @a defined twice"},
        {{"waitforframe 3 1"},
         "action line 1: waitforframe is not written by the compiler: every frame of a "
         "movie is loaded"},
        {{"gotoframe 70000"}, "action line 1: unknown action or wrong operands: \"gotoframe 70000\""},
    };
    for (const auto& c : cases) {
        // Created afresh for each case, so neither a message nor actions left from the case before
        // can make this one pass.
        tools::VmfActions actions;
        std::string error;
        EXPECT_FALSE(tools::AssembleVmfActions(c.lines, &actions, &error));
        EXPECT_EQ(error, c.error);
    }
}

// ---- Fonts and texts ----

TEST(VmfCompiler, FontAdvancesAreFreeTypesInUnitsOf1024PerEm) {
    FT_Library lib;
    FT_Face face;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    ASSERT_EQ(FT_New_Face(lib, kDejaVu, 0, &face), 0);
    // FT_LOAD_NO_SCALE leaves the advance in the font's own design units, free of pixel size and
    // hinting. It can then be scaled exactly: in a font of 2048 units to the em, an advance of
    // 1000 would become 500.
    ASSERT_EQ(FT_Load_Char(face, 'Z', FT_LOAD_NO_SCALE), 0);
    const long expected = std::lround(face->glyph->advance.x * 1024.0 / face->units_per_EM);
    const long ascent = std::lround(face->ascender * 1024.0 / face->units_per_EM);
    // The numbers needed were copied out above, because the glyph and the face are gone after
    // this. The face is released before the library that owns it.
    FT_Done_Face(face);
    FT_Done_FreeType(lib);

    tools::VmfFontBuild font;
    std::string error;
    ASSERT_TRUE(
        tools::BuildVmfFont(kDejaVu, 2, 3, 24, {{'Z', 'Z'}, {' ', ' '}, {0x8A, 0x0160}}, &font, &error))
        << error;
    ASSERT_EQ(font.advances.size(), 3u);
    EXPECT_EQ(font.advances[0], expected);
    EXPECT_EQ(font.ascent, ascent);
    // The record (body from offset 8): direct entries for "Z", space and CP1250's 0x8A; extended entries in
    // order; each glyph its advance, its quads (a space none), and the word that ends them.
    const std::vector<uint8_t>& b = font.body;
    // The table of direct entries starts at byte 80 with 4 bytes for each of 256 codes, so the
    // extended entries begin at 80 + 1024 = 1104. Each of those is a code and an offset, 8 bytes
    // together, which puts the third at 1104 + 16.
    EXPECT_EQ(flash::LoadU16(b.data() + 2), 3u);
    EXPECT_EQ(flash::LoadU32(b.data() + 4), 3u);
    const uint32_t z = flash::LoadU32(b.data() + 80 + 4 * 'Z');
    EXPECT_EQ(flash::LoadU32(b.data() + 1104), uint32_t{'Z'});
    // The direct and the extended entry of a character must lead to the same glyph, as a lookup
    // may go through either.
    EXPECT_EQ(flash::LoadU32(b.data() + 1108), z);
    EXPECT_EQ(flash::LoadU32(b.data() + 1104 + 16), 0x8Au);
    // A glyph's offset points at its quads, and the advance is the word just before them.
    EXPECT_EQ(flash::LoadU32(b.data() + z - 4), static_cast<uint32_t>(expected));
    // A word of 8 opens a quad, which takes 52 bytes in all. The zero found at 52 therefore shows
    // that "Z" is drawn with a single quad.
    EXPECT_EQ(flash::LoadU32(b.data() + z), 8u);
    EXPECT_EQ(flash::LoadU32(b.data() + z + 52), 0u);
    const uint32_t space = flash::LoadU32(b.data() + 80 + 4 * ' ');
    EXPECT_EQ(flash::LoadU32(b.data() + space), 0u);
    // The quad of "Z" lies between the baseline and the cap height, its texels in the atlas are covered.
    const float ya = flash::LoadF32(b.data() + z + 24), yb = flash::LoadF32(b.data() + z + 40);
    // Heights are negative above the baseline, so the top edge has to be more than 500 units up,
    // nearly half an em.
    EXPECT_LT(ya, -500.0f);
    EXPECT_NEAR(yb, 0.0f, 50.0f);
    uint32_t covered = 0;
    // The coverage is in the top byte of a texel, and those more than half covered are counted. An
    // atlas left blank would pass the checks on offsets and fail here.
    for (uint32_t t : font.atlas)
        covered += (t >> 24) > 128;
    EXPECT_GT(covered, 50u);
}

// French letters CP1250 lacks ("à", "è", "ê", "ù") get the codes the player looks them up by, their
// Latin-1 code points: a movie's font holds them and a static text in French is written with them.
TEST(VmfCompiler, LatinOneLettersGetTheCodesThePlayerMapsThemTo) {
    tools::VmfCompiled out;
    std::string error;
    EXPECT_TRUE(tools::CompileVmf(ParseText(R"({"name": "FR", "timeline": [
        {"font": 1, "atlas": 2, "file": "DejaVuSans.ttf", "chars": "derniu \u00e0\u00e8\u00ea\u00f9"},
        {"text": 3, "font": 1, "size": 420, "colour": "#FFFFFFFF", "at": [0, 0], "string": "derni\u00e8re \u00e0 \u00f9 \u00ea"}]})"),
                                  (kSourceDir / "content" / "ui").string(), &out, &error))
        << error;
    // The font the tool builds for them: each found by the player's code for its code point, with quads.
    std::vector<std::pair<uint16_t, uint32_t>> codes;
    // Each pair is the code in the movie and the Unicode code point that the font file is asked
    // for.
    for (uint32_t cp : {0xE0u, 0xE8u, 0xEAu, 0xF9u})
        codes.emplace_back(tools::MovieCodeOf(cp), cp);
    tools::VmfFontBuild font;
    ASSERT_TRUE(tools::BuildVmfFont(kDejaVu, 1, 2, 24, codes, &font, &error)) << error;
    // The tag's record: its 8 header bytes, then the body.
    std::vector<uint8_t> record(8, 0);
    // The offsets inside the body do not change. The eight bytes in front stand in for the tag's
    // header, so the player's lookup sees the record as it would in a movie.
    record.insert(record.end(), font.body.begin(), font.body.end());
    const flash::FontRef ref{record.data(), record.size()};
    for (uint32_t cp : {0xE0u, 0xE8u, 0xEAu, 0xF9u}) {
        // The compiler and the player each have a mapping of their own, and text shows the right
        // letters as long as the two agree. The second check then finds the glyph through the
        // player's side.
        EXPECT_EQ(tools::MovieCodeOf(cp), flash::MapToCodePage(cp)) << cp;
        EXPECT_NE(flash::FindGlyph(ref, flash::MapToCodePage(cp), nullptr).quads, nullptr) << cp;
    }
}

// The demo's font bank movie: its glyph bitmap is the first tag after the root, then a font whose
// Cyrillic letters are found by their own code points (the player keeps them for a font bank's text),
// while the 8-bit mapping would have taken them all to code 0.
TEST(VmfCompiler, AUnicodeFontKeepsEachCharactersCodePoint) {
    const fs::path path = kSourceDir / "content" / "ui" / "unifont.vmf.json";
    const tools::VmfCompiled c = Compile(SourceAt(path), path.parent_path());
    ASSERT_FALSE(c.movie.empty());
    // Room for three tags is enough, as the bitmap and the font come right after the root sprite.
    flash::CheckedTag tags[3];
    ASSERT_TRUE(flash::CheckMovie(c.movie.data(), c.movie.size(), tags, 3).ok);
    EXPECT_EQ(tags[1].code, uint32_t{flash::kTagCodeBitmap});
    ASSERT_EQ(tags[2].code, uint32_t{flash::kTagCodeFont});
    // The record's length is the distance from this tag to the next one, which bounds the lookup
    // to the font's own bytes.
    const flash::FontRef font{c.movie.data() + tags[2].offset, size_t{tags[2].next - tags[2].offset}};
    ASSERT_TRUE(font.Valid());
    // "Русский" and "Français", letter by letter.
    for (uint32_t cp : {0x0420u, 0x0443u, 0x0441u, 0x043Au, 0x0438u, 0x0439u, uint32_t{'F'}, 0xE7u})
        EXPECT_NE(flash::FindGlyph(font, cp, nullptr).quads, nullptr) << cp;
    EXPECT_EQ(flash::MapToCodePage(0x0420), 0u);
}

TEST(VmfCompiler, AUnicodeFontsFaultsAreRefusedByName) {
    // The escaped pair in the first case is one character, 0x1F600 or 128512. Messages name
    // characters by their decimal number.
    const struct {
        const char* source;
        const char* error;
    } cases[] = {
        {R"({"name": "A", "timeline": [{"font": 1, "atlas": 2, "unicode": true, "chars": "\ud83d\ude00"}]})",
         "font 1: U+128512 is beyond the 16-bit codes of a font"},
        {R"({"name": "A", "timeline": [{"font": 1, "atlas": 2, "unicode": true}]})",
         "font 1: a Unicode font lists its \"chars\""},
        {R"({"name": "A", "timeline": [{"font": 1, "atlas": 2, "unicode": 1, "chars": "a"}]})",
         "font 1: \"unicode\": true or false"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompileError(c.source), c.error) << c.source;
}

TEST(VmfCompiler, TheTwoHundredAndFiftySeventhGlyphIsRefused) {
    std::vector<std::pair<uint16_t, uint32_t>> codes;
    // Codes run from 0x100 to 0x200, so the one too many is 0x200, the 512 in the message.
    for (uint32_t i = 0; i < 257; ++i)
        codes.emplace_back(static_cast<uint16_t>(0x100 + i), 0x100 + i);
    tools::VmfFontBuild font;
    std::string error;
    EXPECT_FALSE(tools::BuildVmfFont(kDejaVu, 7, 8, 16, codes, &font, &error));
    EXPECT_EQ(error,
              "font 7: the 257th glyph (code 512) is refused: a text's glyph index is one byte, 256 "
              "glyphs at most");
    // Without it 256 glyphs remain, with indices 0 to 255 that just fit a byte. The two calls
    // together fix the limit from both sides.
    codes.pop_back();
    EXPECT_TRUE(tools::BuildVmfFont(kDejaVu, 7, 8, 16, codes, &font, &error)) << error;
}

// ---- Outputs ----

TEST(VmfCompiler, BitmapsBecomeTextureRecordsNamedByMovieAndCharacter) {
    const fs::path path = kSourceDir / "content" / "ui" / "demo_hud.vmf.json";
    const tools::VmfCompiled c = Compile(SourceAt(path), path.parent_path());
    ASSERT_EQ(c.textures.size(), 2u);  // the checker and the font's atlas
    EXPECT_EQ(c.textures[0].name, "DEMOHUD1_1.png");
    EXPECT_EQ(c.textures[1].name, "DEMOHUD1_3.png");
    std::vector<uint8_t> image = c.textures[0].data;
    JsonValue json;
    std::string error;
    ASSERT_TRUE(
        DumpXmbTree(oxXMBNode::InitFromBuffer(image.data(), image.size()), image.size(), &json, &error))
        << error;
    // The searches below run on the written JSON text, so they also depend on how WriteJson orders
    // its keys and indents its lines.
    const std::string text = WriteJson(json);
    EXPECT_NE(text.find("\"type\": \"oxGfxTexture\""), std::string::npos) << text.substr(0, 400);
    // 8 x 8 texels, A8R8G8B8 (the engine's format 0); the checker's first texel is opaque (230, 230, 230).
    EXPECT_NE(text.find("\"name\": \"Width\",\n      \"type\": \"UINT32\",\n      \"value\": 8"),
              std::string::npos)
        << text.substr(0, 800);
    // 230 is 0xE6, so an opaque texel of that grey is the word 0xFFE6E6E6. It is looked for in
    // decimal, as the dump writes its numbers.
    EXPECT_NE(text.find(std::to_string(0xFFE6E6E6u)), std::string::npos);
    const JsonValue entries = ParseText(c.entries);
    EXPECT_EQ(entries.Find("movie")->Find("id")->text, "0x44454D4F48554431");
    EXPECT_EQ(entries.Find("textures")->items[1].Find("file")->text, "DEMOHUD1_3.png");
}

TEST(VmfCompiler, SoundsAreCopiedAsTheirMoviesWaves) {
    const fs::path path = kSourceDir / "tests" / "tools" / "vmf" / "sources" / "nested_morph_sound.vmf.json";
    const tools::VmfCompiled c = Compile(SourceAt(path), path.parent_path());
    ASSERT_EQ(c.sounds.size(), 1u);
    EXPECT_EQ(c.sounds[0].name, "TESTMOV2_1.wav");
    // Compared byte for byte with the file beside the source: the compiler must pass a sound on
    // without converting it.
    const std::string wav = ReadFile((path.parent_path() / "beep.wav").string());
    EXPECT_EQ(std::string(c.sounds[0].data.begin(), c.sounds[0].data.end()), wav);
    EXPECT_EQ(ParseText(c.entries).Find("sounds")->items[0].Find("kind")->text, "1676");
}

// A label as long as a clip's full path is kept whole, and the player finds the frame by that path; two
// labels the player cannot tell apart (the same first 63 characters, in any case) are refused.
TEST(VmfCompiler, FrameLabelsLongerThanTheComparedPartAreKeptAndFound) {
    const std::string path = "clip_general/ecran_combinaison/decant/what_from/munition_box/crochets";
    // Guards the test's own premise: the path has 69 characters, and if the compared part ever
    // grew to that length the test would no longer show anything.
    ASSERT_GT(path.size(), flash::kLabelCompareChars);
    // Builds a sprite that stops in frame 1 and has the first label in frame 2 and the second in
    // frame 3. The labels are pasted into the JSON unescaped, so an escape in one is read by the
    // parser.
    const auto source = [](const std::string& first, const std::string& second) {
        return R"({"name": "LABELS", "timeline": [{"sprite": 2, "timeline": [{"actions": ["stop"]}, )"
               R"({"showFrame": true}, {"label": ")" +
               first + R"("}, {"showFrame": true}, {"label": ")" + second +
               R"("}, {"showFrame": true}]}, {"place": {"depth": 1, "character": 2, "name": "c"}}, )"
               R"({"showFrame": true}]})";
    };
    const tools::VmfCompiled c = Compile(ParseText(source(path, "end")), kSourceDir / "content" / "ui");
    ASSERT_FALSE(c.movie.empty());
    FlashLog log;
    PlayerBlock block(c.movie);
    ASSERT_NE(block.handle, nullptr);
    // The clip is placed by the root's first frame, so one update has to run before it can be
    // looked up by its name.
    flash::Player::Update(block.handle, 0, 0.05f, 0.0f);
    flash::Sprite* clip = flash::FindClip(&block.player()->root, "c");
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(block.player()->FindLabelFrame(*clip, path.c_str()), 2);
    // The label was written "end": the player's comparison ignores case, which is why the compiler
    // must refuse "zap" beside "ZAP".
    EXPECT_EQ(block.player()->FindLabelFrame(*clip, "END"), 3);

    // The limit of 65534 leaves room for the closing zero: 65535 bytes are the most a 16-bit
    // length can state. Hence one case of 65535 characters here, and one of 65534 that is accepted
    // below.
    const struct {
        std::string first, second, error;
    } refused[] = {
        {path, path.substr(0, 63) + "_other",
         "\"label\": \"" + path.substr(0, 63) +
             "_other\" is another label of its timeline to the player "
             "(the same first 63 characters)"},
        {"zap", "ZAP",
         "\"label\": \"ZAP\" is another label of its timeline to the player (the same "
         "first 63 characters)"},
        {"open", "a\\u0000b", "\"label\": no zero character"},
        {"open", std::string(65535, 'a'), "\"label\": 1 to 65534 characters"},
        {"open", "", "\"label\": 1 to 65534 characters"},
    };
    // The printed label is cut to 80 characters, since one of the cases is 65535 long.
    for (const auto& r : refused)
        EXPECT_EQ(CompileError(source(r.first, r.second)), r.error) << r.second.substr(0, 80);
    // The longest a movie's own action can name is taken.
    EXPECT_FALSE(Compile(ParseText(source("open", std::string(65534, 'a'))), kSourceDir / "content" / "ui")
                     .movie.empty());
}

TEST(VmfCompiler, SourceFaultsAreRefusedByName) {
    // Each source has one fault, and the message has to name the entry or the line at fault. In
    // the bitmap fill case the id exists but is the shape's own, so being defined is not enough:
    // it must be an earlier bitmap.
    const struct {
        const char* source;
        const char* error;
    } cases[] = {
        {R"({"name": "A", "timeline": [{"place": {"depth": 1, "character": 4}}]})",
         "a place of character 4, not defined before"},
        {R"({"name": "A", "timeline": [{"shape": 1}, {"shape": 1}]})", "shape 1: the id is defined twice"},
        {R"({"name": "A", "timeline": [{"shape": 1, "fills": [{"bitmap": 1}]}]})",
         "shape 1: character 1 is not a bitmap defined before"},
        {R"({"name": "A", "timeline": [{"bitmap": 1, "png": "missing.png"}]})", ""},
        {R"({"name": "A", "timeline": [{"sound": 1, "wav": "checker.png"}]})",
         "sound 1: checker.png is not a WAVE file"},
        {R"({"name": "lower", "timeline": []})", "\"name\": capital letters and digits"},
        {R"({"name": "A", "timeline": [{"actions": ["if @x"]}]})",
         "action line 1: a branch to the missing label \"x\""},
        {R"({"name": "A", "timeline": [{"font": 1, "atlas": 2, "chars": "\u4e00"}]})",
         "font 1: U+19968 has no 8-bit code (Latin-1 or CP1250)"},
        // "è" and "č" both map to 0xE8.
        {R"({"name": "A", "timeline": [{"font": 1, "atlas": 2, "chars": "\u00e8\u010d"}]})",
         "font 1: U+269 and U+232 share the code 232"},
    };
    for (const auto& c : cases) {
        const std::string error = CompileError(c.source);
        // A case with an empty expected text leaves the wording open.
        if (*c.error) {
            EXPECT_EQ(error, c.error) << c.source;
        }
        // Holds for every case: a compile that fails without saying why is a failure too.
        EXPECT_FALSE(error.empty()) << c.source;
    }
}

}  // namespace
}  // namespace zorva::test
