// The content tool on the inputs it meets outside its own output: JSON escapes, layouts of empty record
// arrays, archives indexed without names, outputs that cannot be written, and damaged files of every kind
// the tool reads, which must end with a non-zero exit and a message, never a crash or a silent success.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/platform/strings/name_hash.h"
#include "support/game_run.h"
#include "support/test_support.h"
#include "tools/content/content_tool.h"
#include "tools/content/content_tool_run.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zorva::test::AsText;
using zorva::test::ReadBytes;
using zorva::test::ReadFile;
using zorva::test::RunTool;
using zorva::test::TempDir;
using zorva::test::ToolRun;

// Folds a name before hashing: ASCII lower case becomes upper case and a backslash becomes "/", so
// "data\a.bnk" and "DATA/A.BNK" hash alike. The parameter is taken by value because the loop edits
// it in place. The archive test uses the result to predict the file name of an entry that no list
// names.
uint64_t NameHash(std::string name) {
    for (char& c : name)
        c = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c == '\\' ? '/' : c;
    return HashNameCrc64(name.data(), int32_t(name.size()), false);
}

// Sixteen upper-case digits, padded with zeros on the left: 0xAB becomes "00000000000000AB". The
// padding matters where the text is compared with the name of an extracted file. The buffer of 24
// holds the digits and the terminator.
std::string Hex16(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(v));
    return text;
}

// ---- JSON ----------------------------------------------------------------------------------------------

TEST(JsonText, EscapesAreUtf8AndBytesPassAsTheyAre) {
    const struct {
        const char* json;
        std::string bytes;
    } cases[] = {
        {R"("\u0041")", "A"},
        {R"("\u00e9")", "\xC3\xA9"},
        {R"("\u00FF")", "\xC3\xBF"},
        {R"("\u20AC")", "\xE2\x82\xAC"},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        {R"("\uDBFF\uDFFF")", "\xF4\x8F\xBF\xBF"},
        {"\"\xE9t\xE9\"", "\xE9t\xE9"},  // bytes that are no UTF-8 stay bytes
        {R"("\u0007")", "\x07"},
    };
    for (const auto& c : cases) {
        JsonValue v;
        std::string error;
        ASSERT_TRUE(ParseJson(c.json, &v, &error)) << c.json << ": " << error;
        EXPECT_EQ(v.text, c.bytes) << c.json;
        // What the writer prints reads back as the same bytes.
        JsonValue again;
        // Only the parsed text is compared, not the JSON, so the writer is free to choose another
        // spelling, such as a raw byte where the input had an escape.
        ASSERT_TRUE(ParseJson(WriteJson(v), &again, &error)) << error;
        EXPECT_EQ(again.text, c.bytes) << c.json;
    }
    // Four ways to break a pair: a high half at the end of the string, one before a plain
    // character, one before an escape that is not a low half, and a low half with nothing before
    // it.
    for (const char* lone : {R"("\ud83d")", R"("\ud83dx")", R"("\ud83d\u0041")", R"("\ude00")"}) {
        JsonValue v;
        std::string error;
        EXPECT_FALSE(ParseJson(lone, &v, &error)) << lone;
        EXPECT_NE(error.find("surrogate"), std::string::npos) << error;
    }
}

// Base of the tests that need files. GoogleTest makes a new object for each test, so each one has
// its own folder and the fixed file names below do not collide between tests.
class ToolInputs : public ::testing::Test {
  protected:
    std::string Write(const std::string& name, const std::string& bytes) { return dir.Write(name, bytes); }
    // Goes through the tool's own "xmb build" rather than the library, leaving both name.json and
    // name.xmb in the folder. A failed build is reported with EXPECT, since ASSERT cannot be used
    // in a function that returns a value; the path comes back even then, and the caller carries on
    // with it.
    std::string Xmb(const std::string& name, const std::string& json) {
        std::string in = Write(name + ".json", json), out = dir / (name + ".xmb");
        ToolRun r = RunTool({"xmb", "build", in, out});
        EXPECT_EQ(r.code, 0) << r.err;
        return out;
    }
    TempDir dir;
};

// ---- Data trees ------------------------------------------------------------------------------------------

// An empty array of records keeps its record layout through dump and build: elements of an array whose
// records each hold an array of "Item" records, full in one and empty in the other, share one layout.
TEST_F(ToolInputs, EmptyRecordArraysKeepTheirLayoutThroughDumpAndBuild) {
    // One full Item record. Its own Tags array is empty too, so the layout has to survive at a
    // second level of nesting.
    const std::string item =
        R"({"children": [{"name": "Id", "type": "UINT32", "value": 5}, {"name": "Label", "type": "STRING", "value": "a"},)"
        R"( {"name": "Tags", "type": "Tag", "array": true, "values": [], "fields": [{"name": "T", "type": "FLOAT", "value": 0}]}]})";
    // The same layout as the item above, spelled as a "fields" list for arrays that have no
    // element to take it from. Names, types and order must match the item: the two groups are
    // elements of one array and share a layout. The values are only placeholders.
    const std::string fields =
        R"([{"name": "Id", "type": "UINT32", "value": 0}, {"name": "Label", "type": "STRING", "value": null},)"
        R"( {"name": "Tags", "type": "Tag", "array": true, "values": [], "fields": [{"name": "T", "type": "FLOAT", "value": 0}]}])";
    // Three arrays of Item: one with a record inside the first group, an empty one inside the
    // second group, and an empty one directly under the root, where no full sibling could supply
    // the layout.
    std::string xmb = Xmb("records", R"({"name": "R", "type": "R", "children": [
        {"name": "Groups", "type": "Group", "array": true, "values": [
            {"children": [{"name": "Items", "type": "Item", "array": true, "values": [)" +
                                         item + R"(]}]},
            {"children": [{"name": "Items", "type": "Item", "array": true, "values": [], "fields": )" +
                                         fields + R"(}]}]},
        {"name": "None", "type": "Item", "array": true, "values": [], "fields": )" +
                                         fields + R"(}]})");
    ToolRun dump = RunTool({"xmb", "dump", xmb});
    ASSERT_EQ(dump.code, 0) << dump.err;
    EXPECT_NE(dump.out.find("\"fields\""), std::string::npos) << dump.out;
    std::string again = dir / "again.xmb";
    ToolRun build = RunTool({"xmb", "build", Write("dumped.json", dump.out), again});
    ASSERT_EQ(build.code, 0) << build.err;
    // The rebuilt image must equal the first byte for byte, which a layout lost or reordered in
    // the dump would prevent.
    EXPECT_EQ(ReadFile(again), ReadFile(xmb));
    EXPECT_EQ(RunTool({"xmb", "dump", again}).out, dump.out);
}

TEST_F(ToolInputs, AVirtualStringNeedsAString) {
    for (const char* value :
         {R"({"type": "STRING", "value": null})", R"({"type": "STRING", "value": "ok"})"}) {
        std::string in =
            Write("v.json", std::string(R"({"name": "R", "type": "R", "children": [)"
                                        R"({"name": "V", "type": "VIRTUAL", "layout": "Any", "value": )") +
                                value + "}]}");
        ToolRun r = RunTool({"xmb", "build", in, dir / "v.xmb"});
        // The loop variable decides the expectation: a null string is refused inside a VIRTUAL
        // value, although the record test above accepts null for an ordinary STRING field.
        if (std::strstr(value, "null")) {
            EXPECT_EQ(r.code, 1);
            EXPECT_NE(r.err.find("a VIRTUAL STRING value needs a string"), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.code, 0) << r.err;
            EXPECT_EQ(RunTool({"xmb", "dump", dir / "v.xmb"}).code, 0);
        }
    }
}

TEST(JsonRawBytes, HexBytesRepeatIntoAStringValue) {
    struct Case {
        const char* json;
        std::string bytes;  // empty: refused
        const char* error;
    };
    // The first expected value is given with its length, 12, because it starts with a zero byte:
    // built from the bare literal it would be an empty string, which this table reads as
    // "refused". Four bytes repeated three times give the 12; without "repeat" the bytes appear
    // once. The last case asks for 2 x 999999999999 bytes, about 2 TB, and has to be refused on
    // the computed size.
    const Case cases[] = {
        {R"({"name": "D", "type": "STRING", "hex": "00013Cff", "repeat": 3})",
         std::string("\x00\x01\x3C\xFF\x00\x01\x3C\xFF\x00\x01\x3C\xFF", 12), ""},
        {R"({"name": "D", "type": "STRING", "hex": "0A"})", "\n", ""},
        {R"({"name": "D", "type": "STRING", "hex": "0A0"})", "", "hex digit pairs"},
        {R"({"name": "D", "type": "STRING", "hex": "zz"})", "", "hex digit pairs"},
        {R"({"name": "D", "type": "STRING", "hex": "00", "repeat": "2"})", "", "\"repeat\" must be a number"},
        {R"({"name": "D", "type": "STRING", "hex": "0000", "repeat": 999999999999})", "", "more than 256 MB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        JsonValue json;
        std::string error;
        // Each case is well-formed JSON, so parsing must succeed even for the refused ones; the
        // refusal has to come from the conversion to a tree below.
        ASSERT_TRUE(ParseJson(std::string(R"({"name": "R", "type": "R", "children": [)") + c.json + "]}",
                              &json, &error))
            << error;
        XmbTree tree;
        const bool ok = XmbTreeFromJson(json, &tree, &error);
        EXPECT_EQ(ok, !c.bytes.empty());
        if (ok) {
            ASSERT_EQ(tree.children.size(), 1u);
            EXPECT_EQ(tree.children[0].text, c.bytes);
        } else
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

// ---- Archives ------------------------------------------------------------------------------------------

// An index of the game's kind, without "Name" fields: files are named from a list, else by their hash.
TEST_F(ToolInputs, ArchivesWithoutNamesExtractByListOrHash) {
    Write("src/DATA/A.BNK", "alpha");
    // This name is left out of the list further down, so the file must come out under its hash.
    Write("src/B.TXT", std::string(5000, 'b'));
    ASSERT_EQ(RunTool({"archive", "build", dir / "src", dir / "named"}).code, 0);
    // The same index without names, as the game's archives are.
    ToolRun dump = RunTool({"xmb", "dump", dir / "named.fat"});
    ASSERT_EQ(dump.code, 0) << dump.err;
    std::string json = dump.out;
    // Cuts the "Name" fields out of the dump as text. The pattern repeats the dump's exact
    // indentation and starts with the comma before the field, so what remains is valid JSON only
    // because "Name" is not the first field of its record. A change in the dump's layout stops the
    // test at the ASSERT instead of leaving the names in.
    for (const char* name : {"DATA/A.BNK", "B.TXT"}) {
        std::string field =
            std::string(
                ",\n            {\n              \"name\": \"Name\",\n              \"type\": "
                "\"STRING\",\n              \"value\": \"") +
            name + "\"\n            }";
        size_t at = json.find(field);
        ASSERT_NE(at, std::string::npos) << json;
        json.erase(at, field.size());
    }
    ASSERT_EQ(RunTool({"xmb", "build", Write("bare.json", json), dir / "bare.fat"}).code, 0);
    // The tool is given "bare" and reads both bare.fat and bare.big. The offsets in the index
    // still hold, so the data file is copied unchanged.
    std::filesystem::copy_file(dir / "named.big", dir / "bare.big");

    // The list mixes a name that is in no record, a CRLF line end, another letter case and a blank
    // line; none of them may disturb the match.
    std::string list = Write("names.txt", "OTHER/NAME\r\ndata/a.bnk\n\n");
    ToolRun extract = RunTool({"archive", "extract", dir / "bare", dir / "out", "--names", list});
    ASSERT_EQ(extract.code, 0) << extract.err;
    // The match is made by hash, so the file takes the list's spelling, "data/a.bnk", and not the
    // "DATA/A.BNK" it was built from.
    EXPECT_EQ(ReadFile(dir / "out/data/a.bnk"), "alpha");
    EXPECT_EQ(ReadFile(dir / ("out/" + Hex16(NameHash("B.TXT")))), std::string(5000, 'b'));
    ToolRun listed = RunTool({"archive", "list", dir / "bare", "--names", list});
    ASSERT_EQ(listed.code, 0) << listed.err;
    EXPECT_NE(listed.out.find("data/a.bnk"), std::string::npos) << listed.out;
}

// A compressed archive gives the size a file decompresses to in whole blocks; extraction gives the file
// its own size back, from archives that give either size.
TEST_F(ToolInputs, CompressedArchivesGiveWholeBlocks) {
    // Five bytes fill part of one block of 0x4000, so the listing must show 16384 while the
    // extracted file has its five bytes again.
    Write("src/small.txt", "hello");
    ASSERT_EQ(
        RunTool({"archive", "build", dir / "src", dir / "packed", "--compressed", "--block-size", "0x4000"})
            .code,
        0);
    ToolRun list = RunTool({"archive", "list", dir / "packed"});
    ASSERT_EQ(list.code, 0) << list.err;
    EXPECT_NE(list.out.find("         16384  small.txt"), std::string::npos) << list.out;
    ToolRun extract = RunTool({"archive", "extract", dir / "packed", dir / "out", "--compressed"});
    ASSERT_EQ(extract.code, 0) << extract.err;
    EXPECT_EQ(ReadFile(dir / "out/small.txt"), "hello");
}

// ---- Outputs and paths ----------------------------------------------------------------------------------

TEST_F(ToolInputs, OpeningAFolderSaysSo) {
    std::filesystem::create_directories(dir / "folder");
    // Only the first list names its type, from which the element type of the whole range is
    // deduced.
    for (std::vector<std::string> args : {std::vector<std::string>{"xmb", "dump", dir / "folder"},
                                          {"container", "list", dir / "folder"},
                                          {"decompress", dir / "folder", dir / "o"}}) {
        ToolRun r = RunTool(args);
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find("cannot open " + (dir / "folder")), std::string::npos) << r.err;
        // "Success" is the system's text for error number 0; it would show up if the message were
        // made from an errno that no call had set.
        EXPECT_EQ(r.err.find("Success"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("folder"), std::string::npos) << r.err;
    }
    ToolRun missing = RunTool({"xmb", "dump", dir / "absent"});
    EXPECT_NE(missing.err.find("No such file or directory"), std::string::npos) << missing.err;
}

TEST_F(ToolInputs, AFullDeviceIsReported) {
    std::string json = Write("t.json", R"({"name": "R", "type": "R", "children": []})");
    // On Linux /dev/full can be opened, but writing to it fails with ENOSPC. The test therefore
    // passes only if the tool checks the result of its writes and not just of the open.
    ToolRun r = RunTool({"xmb", "build", json, "/dev/full"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("cannot write /dev/full: No space left on device"), std::string::npos) << r.err;
}

// A file-size limit stops the write: the tool says so and the file it was to replace stays as it was.
TEST_F(ToolInputs, AWriteStoppedByAFileSizeLimitKeepsThePreviousFile) {
    zorva::test::GameFolder folder(true);
    folder.Write("src/big.bin", std::string(200000, 'x'));
    folder.Write("small/one.txt", "one");
    ASSERT_EQ(folder.Tool({"archive", "build", "small", "out"}), 0);
    // Both halves of the archive are kept, since an index replaced without its data would point
    // into the wrong file.
    const std::string bigBefore = folder.Read("out.big"), fatBefore = folder.Read("out.fat");
    std::string output;
    // The limit is 65536 bytes and the source file alone has 200000, so the write must fail
    // partway through the data file.
    EXPECT_EQ(folder.Tool({"archive", "build", "src", "out"}, &output, 64 * 1024), 1);
    EXPECT_NE(output.find("cannot write out.big: File too large"), std::string::npos) << output;
    EXPECT_EQ(folder.Read("out.big"), bigBefore);
    EXPECT_EQ(folder.Read("out.fat"), fatBefore);
    int leftovers = 0;
    // Looks for partial output left beside the target, under names that start with ".out."; rfind
    // with position 0 is a prefix test, and each match adds one.
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        leftovers += entry.path().filename().string().rfind(".out.", 0) == 0;
    EXPECT_EQ(leftovers, 0);

    ASSERT_EQ(
        folder.Tool({"xmb", "build", folder.Write("t.json", R"({"name": "R", "type": "R", "children": []})"),
                     "tree.xmb"}),
        0);
    // The same promise for a command that writes a single file: the string of 100000 characters
    // takes the new tree past the limit of 65536 bytes.
    const std::string treeBefore = folder.Read("tree.xmb");
    folder.Write("wide.json",
                 "{\"name\": \"R\", \"type\": \"R\", \"children\": [{\"name\": \"S\", \"type\": "
                 "\"STRING\", \"value\": \"" +
                     std::string(100000, 's') + "\"}]}");
    EXPECT_EQ(folder.Tool({"xmb", "build", "wide.json", "tree.xmb"}, &output, 64 * 1024), 1);
    EXPECT_NE(output.find("cannot write tree.xmb: File too large"), std::string::npos) << output;
    EXPECT_EQ(folder.Read("tree.xmb"), treeBefore);
}

// ---- Damaged inputs, per command ----------------------------------------------------------------------

// One damaged input: a fixture file changed, and the command that reads it.
struct Damage {
    std::string what;
    std::string file;                    // the fixture changed
    std::function<void(Bytes&)> change;  // how
    std::vector<std::string> command;    // "@" stands for the test folder
    // A part of the expected text, not the whole; the sweep over truncations passes "" because it
    // expects no particular wording.
    const char* message;                 // in the error text
};

// Writes in the host's byte order, for the fields of trees, indexes and banks. If the four bytes
// do not fit, the image stays as it was.
void SetU32(Bytes& b, size_t at, uint32_t v) {
    if (b.size() >= at + 4) std::memcpy(&b[at], &v, 4);
}
// Most significant byte first, as the compressed files store their numbers: 9 becomes 00 00 00 09.
// Near the end of the image it writes the bytes that fit and drops the rest.
void SetBe32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4 && at + i < b.size(); ++i)
        b[at + i] = uint8_t(v >> (24 - 8 * i));
}

// Builds one good file of each kind, keeps their bytes in memory, and lets a test damage one at a
// time. Because Run puts the good bytes back, many cases can share one setup without affecting
// each other.
class DamagedInputs : public ToolInputs {
  protected:
    void SetUp() override {
        Xmb("tree", R"({"name": "R", "type": "Root", "children": [
            {"name": "Count", "type": "UINT32", "value": 7},
            {"name": "Name", "type": "STRING", "value": "demo"},
            {"name": "List", "type": "Entry", "array": true, "values": [
                {"children": [{"name": "X", "type": "FLOAT", "value": 1}]},
                {"children": [{"name": "X", "type": "FLOAT", "value": 2}]}]}]})");
        Write("files/a.txt", std::string(3000, 'a'));
        Write("manifest.json", R"({"entries": [{"name": "A", "file": "files/a.txt", "codes": [1, 2]},
                                               {"name": "B", "file": "files/a.txt"}]})");
        ASSERT_EQ(RunTool({"container", "build", dir / "manifest.json", dir / "bank.bnk"}).code, 0);
        // Numbers from 0 to 312 over and over, 1142 bytes a round and 72960 in all: regular enough
        // to compress, yet long enough for the cuts and patches made at offsets of 1000 to 3000 to
        // hit real content.
        std::string text;
        for (int i = 0; i < 20000; ++i)
            text += std::to_string(i % 313) + ";";
        Write("arch/DATA/ONE.TXT", text);
        Write("arch/TWO.TXT", "two");
        ASSERT_EQ(RunTool({"archive", "build", dir / "arch", dir / "plain"}).code, 0);
        ASSERT_EQ(RunTool({"archive", "build", dir / "arch", dir / "packed", "--compressed"}).code, 0);
        ASSERT_EQ(RunTool({"compress", dir / "arch/DATA/ONE.TXT", dir / "one.mlzo"}).code, 0);
        // Taken once everything is built; Run starts from these bytes and restores them. A file
        // missing here cannot be named in a Damage, since the lookup by at() would throw.
        for (const char* f :
             {"tree.xmb", "bank.bnk", "plain.fat", "plain.big", "packed.fat", "packed.big", "one.mlzo"})
            good_[f] = ReadBytes(dir / f);
        // The plain archive's records, as its listing gives them.
        ToolRun list = RunTool({"archive", "list", dir / "plain"});
        ASSERT_EQ(list.code, 0) << list.err;
        std::istringstream lines(list.out);
        std::string line;
        // The first line of the listing holds the column titles.
        std::getline(lines, line);
        while (std::getline(lines, line)) {
            Rec r;
            std::istringstream fields(line);
            std::string hash;
            // The fields are split at white space, which works because neither name in this
            // archive contains a space. The hash is read as text first, to be converted from base
            // 16.
            fields >> hash >> r.offset >> r.padded >> r.size >> r.name;
            r.hash = std::stoull(hash, nullptr, 16);
            records_.push_back(r);
        }
        // The tests below use records 0 and 1 directly. They stand in ascending order of hash,
        // which an index must have; passing them the other way round is itself one of the damages.
        ASSERT_EQ(records_.size(), 2u);
    }

    struct Rec {
        uint64_t hash = 0, offset = 0, padded = 0, size = 0;
        std::string name;
    };
    // An index image of the records, as the game's archives hold them ("Name" only where given).
    Bytes Index(const std::vector<Rec>& records, const char* hashType = "UINT64", bool withPadded = true) {
        std::string json =
            R"({"name": "BigFile", "type": "BigFile", "children": [{"name": "Hashcodes", "type": ")" +
            std::string(hashType) + R"(", "array": true, "values": [)";
        // 64-bit hashes are written as quoted hex. For another type the values are 1, 2 and so on,
        // which are still ascending, so the type of the array is the one thing wrong with that
        // index.
        for (size_t i = 0; i < records.size(); ++i)
            json += (i ? ", " : "") + (std::string(hashType) == "UINT64"
                                           ? std::string("\"0x") + Hex16(records[i].hash) + "\""
                                           : std::to_string(i + 1));
        json += R"(]}, {"name": "Files", "type": "BigFileRecord", "array": true, "values": [)";
        for (size_t i = 0; i < records.size(); ++i) {
            const Rec& r = records[i];
            json += std::string(i ? ", " : "") +
                    R"({"children": [{"name": "DecompressionSize", "type": "UINT64", "value": )" +
                    std::to_string(r.size) + "}";
            // Leaving the field out removes it from every record, so the layout itself lacks it.
            if (withPadded)
                json += R"(, {"name": "PaddedSize", "type": "UINT64", "value": )" + std::to_string(r.padded) +
                        "}";
            json += R"(, {"name": "Offset", "type": "UINT64", "value": )" + std::to_string(r.offset) + "}";
            if (!r.name.empty())
                json += R"(, {"name": "Name", "type": "STRING", "value": ")" + r.name + "\"}";
            json += "]}";
        }
        json += "]}]}";
        // Every call writes the same index.json and index.xmb, so the image is read back at once,
        // before the next call replaces it.
        std::string xmb = Xmb("index", json);
        return ReadBytes(xmb);
    }
    // The image is captured by value: the returned function runs later, when the argument is gone.
    // It replaces the whole fixture, whatever that held.
    std::function<void(Bytes&)> Becomes(Bytes image) {
        return [image](Bytes& b) { b = image; };
    }

    std::vector<Rec> records_;

    // Runs the command on the damaged fixture, then puts the fixture back.
    ToolRun Run(const Damage& d) {
        // The change is made to a copy, so the kept bytes stay good for the next case.
        Bytes bytes = good_.at(d.file);
        d.change(bytes);
        Write(d.file, AsText(bytes));
        std::vector<std::string> args;
        // "@" alone becomes the folder, "@/plain" becomes the path of "plain" inside it, and other
        // arguments pass unchanged. The folder is known only at run time, which is why the tables
        // use the mark.
        for (const std::string& a : d.command)
            args.push_back(a == "@" ? dir.Path().string() : a.rfind("@/", 0) == 0 ? dir / a.substr(2) : a);
        ToolRun r = RunTool(args);
        // Only the damaged input is put back. What the command wrote, such as the "out" folder,
        // stays for the following runs.
        Write(d.file, AsText(good_.at(d.file)));
        return r;
    }

    std::map<std::string, Bytes> good_;
};

TEST_F(DamagedInputs, EveryCommandRefusesWhatIsDamagedAndSaysWhy) {
    // The minimum keeps a cut from lengthening a file that is already shorter than n. These
    // helpers capture their arguments by value, as the functions they return are called after the
    // helper has finished.
    auto cut = [](size_t n) { return [n](Bytes& b) { b.resize(std::min(b.size(), n)); }; };
    auto flip = [](size_t at) { return [at](Bytes& b) { b.at(at) ^= 0xFF; }; };
    auto u32 = [](size_t at, uint32_t v) { return [at, v](Bytes& b) { SetU32(b, at, v); }; };
    auto be32 = [](size_t at, uint32_t v) { return [at, v](Bytes& b) { SetBe32(b, at, v); }; };
    const std::vector<std::string> dumpTree = {"xmb", "dump", "@/tree.xmb"};
    const std::vector<std::string> listBank = {"container", "list", "@/bank.bnk"};
    const std::vector<std::string> extractPlain = {"archive", "extract", "@/plain", "@/out"};
    const std::vector<std::string> extractPacked = {"archive", "extract", "@/packed", "@/out",
                                                    "--compressed"};
    const std::vector<std::string> listPlain = {"archive", "list", "@/plain"};
    const std::vector<std::string> decompress = {"decompress", "@/one.mlzo", "@/one.out"};
    // Each variant spoils one field of the second record while the first stays valid, so the tool
    // has to check beyond the first entry.
    Rec far = records_[1], huge = records_[1], renamed = records_[1], overlong = records_[1];
    // An offset of 1 TiB, far beyond the small data file.
    far.offset = uint64_t{1} << 40;
    huge.padded = 0x7FFFFFFF;
    // The hash field keeps its old value, so name and hash no longer agree.
    renamed.name = "XWO.TXT";
    // One byte more than the space reserved for the file, which an archive of uncompressed files
    // cannot hold.
    overlong.size = overlong.padded + 1;
    // Each row pairs one change with the reason the tool must give. The cut of six bytes takes the
    // maximum before subtracting, so a size of 4 gives 0 and does not wrap around. The row that
    // reads a plain archive as compressed changes nothing: there the command is what does not fit
    // the file.
    const Damage damages[] = {
        {"tree cut in its header", "tree.xmb", cut(20), dumpTree, "not a data tree"},
        {"tree cut in its values", "tree.xmb", [](Bytes& b) { b.resize(std::max<size_t>(b.size(), 6) - 6); },
         dumpTree, "outside the image"},
        {"tree magic", "tree.xmb", flip(0), dumpTree, "not a data tree"},
        {"tree root type name far away", "tree.xmb",
         [](Bytes& b) {
             // The place to patch is worked out from the image: the word at byte 12 gives the
             // start of the nodes, the word at byte 24 the root's position in units of four bytes,
             // and the type name's offset is the second word there. A fixed position would miss it
             // as soon as the tree in SetUp changed.
             uint32_t nodes, root;
             std::memcpy(&nodes, &b[12], 4);
             std::memcpy(&root, &b[24], 4);
             SetU32(b, nodes + 4 * root + 4, 0x7FFFFF00);
         },
         dumpTree, "lies outside the image"},
        {"tree array count huge", "tree.xmb",
         [](Bytes& b) {
             // The "List" slot: the count before its offset, after Count (4) and Name (4).
             uint32_t values;
             std::memcpy(&values, &b[16], 4);
             SetU32(b, values + 8, 0x7FFFFFFF);
         },
         dumpTree, "outside the image"},
        {"bank cut", "bank.bnk", cut(40), listBank, "not a bank container"},
        {"bank entry count huge", "bank.bnk", u32(8, 0x7FFFFFFF), listBank, "not a bank container"},
        {"bank magic", "bank.bnk", flip(0), listBank, "not a bank container"},
        {"index cut", "plain.fat", cut(30), extractPlain, "not an archive index"},
        {"index magic", "plain.fat", flip(1), listPlain, "not an archive index"},
        {"index without its data", "plain.big", cut(100), extractPlain, "lies past the end of"},
        {"index offset past the data", "plain.fat", Becomes(Index({records_[0], far})), extractPlain,
         "lies past the end of"},
        {"index sizes past the data", "plain.fat", Becomes(Index({records_[0], huge})), extractPlain,
         "lies past the end of"},
        {"index hashes out of order", "plain.fat", Becomes(Index({records_[1], records_[0]})), listPlain,
         "not in ascending order"},
        {"index hashes not UINT64", "plain.fat", Becomes(Index(records_, "UINT32")), listPlain,
         "no \"Hashcodes\" array of UINT64"},
        {"index record without its padded size", "plain.fat", Becomes(Index(records_, "UINT64", false)),
         extractPlain, "has no \"PaddedSize\""},
        {"index name of another hash", "plain.fat", Becomes(Index({records_[0], renamed})), extractPlain,
         "whose hash is"},
        {"index size past its padding", "plain.fat", Becomes(Index({records_[0], overlong})), extractPlain,
         "extract with --compressed"},
        {"compressed data cut", "packed.big", cut(3000), extractPacked, "lies past the end of"},
        {"compressed header", "packed.big", be32(4, 9), extractPacked, "not a compressed file"},
        {"compressed block cut short", "packed.big", be32(0x800, 16), extractPacked, "does not decompress"},
        {"plain archive read compressed",
         "plain.big",
         [](Bytes&) {},
         {"archive", "extract", "@/plain", "@/out", "--compressed"},
         "not a compressed file"},
        {"file cut", "one.mlzo", cut(1000), decompress, "not a compressed file"},
        {"file claims 2^64 bytes", "one.mlzo",
         [](Bytes& b) {
             // The size is a 64-bit number stored as two big-endian words at bytes 32 and 36. Here
             // it is 2^64 - 16, which would wrap to 0 if it were rounded up to whole blocks
             // without a check.
             SetBe32(b, 32, 0xFFFFFFFF);
             SetBe32(b, 36, 0xFFFFFFF0);
         },
         decompress, "not a compressed file"},
        {"file claims 16 GiB", "one.mlzo",
         [](Bytes& b) {
             // A high word of 4 and a low word of 0 make 4 x 2^32 bytes. Nothing overflows here;
             // the claim must be refused because the short file cannot hold that much.
             SetBe32(b, 32, 4);
             SetBe32(b, 36, 0);
         },
         decompress, "not a compressed file"},
        {"file block table", "one.mlzo", be32(0x800, 0x7FFFFFFF), decompress, "does not decompress"},
        {"file block data", "one.mlzo", [](Bytes& b) { b.at(2048 + 2) ^= 0x77; }, decompress,
         "does not decompress"},
    };
    // The checks are EXPECT, so one failing row does not hide the results of those after it.
    for (const Damage& d : damages) {
        ToolRun r = Run(d);
        EXPECT_EQ(r.code, 1) << d.what << "\n" << r.err;
        EXPECT_NE(r.err.find(d.message), std::string::npos) << d.what << ": " << r.err;
        EXPECT_FALSE(r.err.empty()) << d.what;
    }
    // None of the refused decompress runs may leave an output file behind, not even those that
    // fail on the block data after the header was accepted.
    EXPECT_FALSE(std::filesystem::exists(dir / "one.out"));
}

// Every truncation and every flipped byte of each fixture: the reading commands never crash, and any
// input they do not take whole ends with exit 1 and a message.
TEST_F(DamagedInputs, TruncationsAndFlippedBytesNeverPassSilently) {
    // The step spaces out the positions tried, to bound the number of tool runs: each byte of the
    // tree, but one in 97 of the compressed file.
    const struct {
        std::string file;
        std::vector<std::string> command;
        size_t step;
    } readers[] = {
        {"tree.xmb", {"xmb", "dump", "@/tree.xmb"}, 1},
        {"bank.bnk", {"container", "list", "@/bank.bnk"}, 11},
        {"plain.fat", {"archive", "extract", "@/plain", "@/out"}, 5},
        {"packed.fat", {"archive", "extract", "@/packed", "@/out", "--compressed"}, 7},
        {"one.mlzo", {"decompress", "@/one.mlzo", "@/one.out"}, 97},
    };
    for (const auto& reader : readers) {
        const size_t size = good_.at(reader.file).size();
        // Position 0 is included, so each reader also meets an empty file.
        for (size_t at = 0; at < size; at += reader.step) {
            for (bool truncate : {true, false}) {
                Damage d{reader.file + (truncate ? " cut at " : " flipped at ") + std::to_string(at),
                         reader.file,
                         truncate ? std::function<void(Bytes&)>([at](Bytes& b) { b.resize(at); })
                                  : std::function<void(Bytes&)>([at](Bytes& b) { b[at] ^= 0x5A; }),
                         reader.command, ""};
                ToolRun r = Run(d);
                // Both codes are allowed, since some changes leave a valid file: a flipped byte in
                // a stored number is just another number. A result other than 0 or 1 stops the
                // test at once.
                ASSERT_TRUE(r.code == 0 || r.code == 1) << d.what;
                if (r.code != 0) {
                    EXPECT_NE(r.err.find("zorva-content: "), std::string::npos) << d.what;
                    // The prefix and the line end make 16 characters, so the text must be longer
                    // than that: a bare prefix does not count as a message.
                    EXPECT_GT(r.err.size(), std::string("zorva-content: \n").size()) << d.what;
                }
            }
        }
    }
}

}  // namespace
