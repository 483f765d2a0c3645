/*
 * Runs the content command line in-process and judges it by its exit code, its two output streams
 * and the files it leaves. Tests typically write their inputs into a temporary folder, hand
 * RunTool an argument list, and then either feed one command's output to the opposite command or
 * open it with the engine's own readers, oxXMBNode and the Bank functions. Round trips therefore
 * check the tool against itself, while the engine readers check that the formats are what the game
 * side expects. The archive test runs once per set of options, and the error tests are tables of
 * arguments, exit code and expected text.
 */
#include "tools/content/content_tool.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/platform/file/container.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_test_image.h"
#include "support/test_support.h"
#include "tools/content/content_tool_run.h"
#include "tools/content/json.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zorva::test::AsText;
using zorva::test::ReadFile;
using zorva::test::RunTool;
using zorva::test::TempDir;
using zorva::test::ToolRun;

// Two trees read the same: names, types, arrays, values, children.
void ExpectSameTree(const oxXMBNode& a, const oxXMBNode& b, const std::string& path) {
    // A fatal assertion leaves just the current call, so the caller's loop goes on to the next
    // sibling after a mismatch. The trace, a path such as "/Points[1]/X", tells which node a
    // failure belongs to.
    SCOPED_TRACE(path);
    ASSERT_STREQ(a.GetName(), b.GetName());
    EXPECT_STREQ(a.GetTypeName(), b.GetTypeName());
    ASSERT_EQ(a.GetType(), b.GetType());
    // Shape is asserted rather than expected because the reads below depend on it: indexing b by
    // a's size, or reading a value from b, makes sense only once both nodes agree.
    ASSERT_EQ(a.IsArray(), b.IsArray());
    ASSERT_EQ(a.HasValue(), b.HasValue());
    if (a.IsArray()) {
        ASSERT_EQ(a.GetArraySize(), b.GetArraySize());
        for (int32_t i = 0; i < a.GetArraySize(); ++i) {
            ExpectSameTree(a.GetArrayItem(i), b.GetArrayItem(i), path + "[" + std::to_string(i) + "]");
        }
        // An array node is finished once its items have been compared; the value and child checks
        // below are for single nodes.
        return;
    }
    // A string without a value, like "Missing" in the sample, has no text to compare, so it fails
    // this condition and falls through to the integer comparison.
    if (a.GetType() == kXmbString && a.HasValue()) {
        EXPECT_STREQ(reinterpret_cast<const char*>(a.GetData()), reinterpret_cast<const char*>(b.GetData()));
    } else if (a.GetType() == kXmbDouble && a.HasValue()) {
        // Comparing the 8 raw bytes demands the exact bit pattern back, so 0.1 has to survive its
        // trip through decimal text. It also tells 0.0 from -0.0, which == would not.
        EXPECT_EQ(std::memcmp(a.GetValue(), b.GetValue(), 8), 0);
    } else if (a.GetType() != kXmbObject) {
        EXPECT_EQ(a.GetUInt64(), b.GetUInt64());
        EXPECT_EQ(a.GetBool(), b.GetBool());
    }
    ASSERT_EQ(a.GetChildCount(), b.GetChildCount());
    // Children are matched by position, so a rebuilt tree with the same children in another order
    // fails.
    for (int32_t i = 0; i < a.GetChildCount(); ++i) {
        ExpectSameTree(a.GetChild(i), b.GetChild(i), path + "/" + a.GetChild(i).GetName());
    }
}

// GoogleTest makes a new fixture object for each test, so each test gets its own TempDir and file
// names can be reused between tests. Write returns the path of the new file, ready to be used as
// an argument.
class ContentTool : public ::testing::Test {
  protected:
    std::string Write(const std::string& name, const std::string& bytes) { return dir.Write(name, bytes); }
    TempDir dir;
};

TEST_F(ContentTool, XmbDumpPrintsEveryValueAndBuildsBackTheSameTree) {
    Bytes original = zorva::test::SampleXmbTree(false);
    std::string in = Write("sample.xmb", AsText(original));
    ToolRun dump = RunTool({"xmb", "dump", in});
    ASSERT_EQ(dump.code, 0) << dump.err;

    JsonValue json;
    std::string error;
    ASSERT_TRUE(ParseJson(dump.out, &json, &error)) << error;
    // The expected values are compared as text, which pins how numbers are printed as well as what
    // they are. For example, 3.2212255e+09 is short but enough: floats of that size are 256 apart,
    // and the nearest one is 3221225472.
    const struct {
        const char* name;
        const char* type;
        const char* value;  // the value as the dump writes it
    } fields[] = {
        {"Short", "SINT16", "-5"},       {"Ratio", "FLOAT", "2.9"},         {"Greeting", "STRING", "\"hi\""},
        {"Missing", "STRING", "null"},   {"Big", "FLOAT", "3.2212255e+09"}, {"Negative", "FLOAT", "-2.7"},
        {"Max", "UINT32", "4294967295"}, {"Count", "UINT8", "200"},         {"Flag", "BOOL", "true"},
        {"Signed", "SINT32", "-7"},      {"Wide", "SINT64", "-2"},          {"Precise", "DOUBLE", "0.1"},
        {"Word", "UINT16", "65535"},     {"Tiny", "SINT8", "-100"},
    };
    const JsonValue* children = json.Find("children");
    ASSERT_NE(children, nullptr);
    // Finds a child by name in the dump. The fallback is static because the lambda returns a
    // reference, which must still be valid after a failed search.
    auto field = [&](const std::string& name) -> const JsonValue& {
        for (const JsonValue& c : children->items) {
            if (c.Find("name")->text == name) return c;
        }
        ADD_FAILURE() << name;
        static const JsonValue none;
        return none;
    };
    EXPECT_EQ(json.Find("type")->text, "RootType");
    for (const auto& f : fields) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(field(f.name).Find("type")->text, f.type);
        // WriteJson ends its text with a newline, hence the one added here, and keeps the quotes
        // of a string, which tells a string "null" from a missing value.
        EXPECT_EQ(WriteJson(*field(f.name).Find("value")), std::string(f.value) + "\n");
    }
    // These are 2^63 and 2^64 - 1, both too large for a signed 64-bit integer. Passing through a
    // double would turn the last into 18446744073709551616, so the digits must be carried exactly.
    EXPECT_EQ(WriteJson(*field("Ids").Find("values")), "[1, 9223372036854775808, 18446744073709551615]\n");
    EXPECT_EQ(WriteJson(*field("Names").Find("values")), "[\"a\", \"bc\"]\n");
    // A virtual field has two types: "layout" names the declared one, and the object inside
    // "value" names the actual one, here a Circle held by a ShapeBase field.
    EXPECT_EQ(field("Shape").Find("type")->text, "VIRTUAL");
    EXPECT_EQ(field("Shape").Find("layout")->text, "ShapeBase");
    EXPECT_EQ(field("Shape").Find("value")->Find("type")->text, "Circle");
    // An absent object is dumped with null children, which keeps it distinct from an object that
    // has an empty list of them.
    EXPECT_TRUE(field("Nothing").Find("children")->Is(JsonValue::Kind::kNull));
    EXPECT_EQ(field("Points").Find("type")->text, "Point");
    EXPECT_EQ(field("Points").Find("values")->items.size(), 2u);
    EXPECT_EQ(field("Shapes").Find("values")->items[1].Find("type")->text, "SINT32");

    // Built again from the dump, the tree reads the same, and dumps to the same text.
    std::string jsonPath = Write("sample.json", dump.out), rebuilt = dir / "rebuilt.xmb";
    ToolRun build = RunTool({"xmb", "build", jsonPath, rebuilt});
    ASSERT_EQ(build.code, 0) << build.err;
    Bytes image = zorva::test::ReadBytes(rebuilt);
    ExpectSameTree(oxXMBNode::InitFromBuffer(original.data(), original.size()),
                   oxXMBNode::InitFromBuffer(image.data(), image.size()), "");
    // Dumping the rebuilt file must give the first dump again, so repeated dump and build cycles
    // do not drift.
    EXPECT_EQ(RunTool({"xmb", "dump", rebuilt}).out, dump.out);
}

// A big-endian build converts, on adoption, into exactly the little-endian build.
TEST_F(ContentTool, BigEndianBuildConvertsToTheLittleEndianBuild) {
    std::string in = Write("sample.xmb", AsText(zorva::test::SampleXmbTree(true)));
    // Both builds start from this one JSON text, so byte order is the only thing that should set
    // them apart.
    std::string json = Write("sample.json", RunTool({"xmb", "dump", in}).out);
    ASSERT_EQ(RunTool({"xmb", "build", json, dir / "le.xmb"}).code, 0);
    ASSERT_EQ(RunTool({"xmb", "build", json, dir / "be.xmb", "--big-endian"}).code, 0);
    Bytes le = zorva::test::ReadBytes(dir / "le.xmb"), be = zorva::test::ReadBytes(dir / "be.xmb");
    // This has to be checked before adoption. If the option were ignored, the two files would
    // already be equal and the final comparison would prove nothing.
    EXPECT_NE(le, be);
    // Adoption converts the bytes of be in place, which is why the same vector can be compared
    // with le afterwards.
    ASSERT_TRUE(oxXMBNode::InitFromBuffer(be.data(), be.size()).HasValue());
    EXPECT_EQ(le, be);
}

TEST_F(ContentTool, BadInputGivesAMessageAndAnExitCode) {
    zorva::test::XmbTestImage loop(false);
    // Next is a virtual field whose two words name the Loop layout and offset 0, so following it
    // leads back to the same object. A dump that simply recursed would not end.
    uint32_t virt = loop.Descriptor(kXmbVirtual, 8, "V");
    uint32_t node = loop.Descriptor(kXmbObject, 8, "Loop", {{"Next", virt}});
    loop.U32(node);
    loop.U32(0);
    std::string loopXmb = Write("loop.xmb", AsText(loop.Finish("R", node)));
    std::string junk = Write("junk.bin", "not any format at all, not at all");
    // Wraps the given children in a well-formed root, so that the complaint comes from the child
    // under test.
    auto tree = [&](const std::string& name, const std::string& children) {
        return Write(name, "{\"name\": \"R\", \"type\": \"R\", \"children\": [" + children + "]}");
    };
    const struct {
        std::vector<std::string> args;
        // 1 means the command was understood but its input was refused; 2 means the command line
        // itself was wrong. Dumping junk gives 1, yet adding --fast gives 2, so a bad option takes
        // precedence over a bad file.
        int code;
        // A part of the expected error text. In the first case the second line is a space, "type"
        // in columns 2 to 7, a space, then a string at column 9 where a colon was due. Likewise
        // 300 is above SINT8's 127, and width 8 leaves 2 when divided by 6.
        const char* message;
    } cases[] = {
        {{"xmb", "build", Write("bad.json", "{\"name\": \"R\",\n \"type\" \"R\"}"), dir / "o"},
         1,
         "line 2, column 9"},
        {{"xmb", "build", tree("type.json", "{\"name\": \"a\", \"type\": \"INT\", \"value\": 1}"), dir / "o"},
         1,
         "unknown type \"INT\""},
        {{"xmb", "build", tree("range.json", "{\"name\": \"a\", \"type\": \"SINT8\", \"value\": 300}"),
          dir / "o"},
         1,
         "does not fit in SINT8"},
        {{"xmb", "build",
          tree("layouts.json",
               "{\"name\": \"a\", \"type\": \"P\", \"array\": true, \"values\": [{\"children\": []}, "
               "{\"children\": "
               "[{\"name\": \"X\", \"type\": \"FLOAT\", \"value\": 1}]}]}"),
          dir / "o"},
         1,
         "differ in layout"},
        {{"xmb", "build", dir / "absent.json", dir / "o"}, 1, "cannot open"},
        {{"xmb", "dump", junk}, 1, "not a data tree"},
        {{"xmb", "dump", loopXmb}, 1, "refers to itself"},
        {{"container", "list", junk}, 1, "not a bank container"},
        {{"container", "build", Write("m.json", "{\"entries\": [{\"file\": \"nothere\"}]}"), dir / "o"},
         1,
         "entry 0: cannot open"},
        {{"container", "build",
          Write(
              "hm.json",
              R"({"entries": [{"tree": {"name": "Main", "type": "BankMain", "children": [{"name": "HeightMap", )"
              R"("type": "HeightMapTable", "children": [{"name": "Items", "type": "HeightMapItem", "array": )"
              R"(true, "values": [{"children": [{"name": "width", "type": "SINT32", "value": 8}]}]}]}]}}]})"),
          dir / "o"},
         1,
         "HeightMap record 0: width 8 is not a multiple of 6"},
        {{"archive", "list", dir / "nothere"}, 1, "cannot open"},
        {{"archive", "build", dir / "nothere", dir / "o"}, 1, "is not a folder"},
        {{"decompress", junk, dir / "o"}, 1, "not a compressed file"},
        {{"compress", junk, dir / "o", "--codec", "zip"}, 1, "unknown codec"},
        {{}, 2, "usage"},
        {{"xmb", "dump"}, 2, "usage"},
        {{"xmb", "dump", junk, "--fast"}, 2, "unknown option --fast"},
        {{"compress", junk, dir / "o", "--version"}, 2, "--version needs a value"},
        {{"compress", junk, dir / "o", "--block-size", "big"}, 2, "needs a number"},
    };
    for (const auto& c : cases) {
        // One case has no arguments at all, so the label must not read args[0] unchecked.
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        ToolRun r = RunTool(c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// Asked for help, or named a command without its arguments, the tool answers with its usage on standard
// output and succeeds; an option it does not know is a wrong command line, answered on standard error.
TEST(ContentToolUsage, HelpAndABareCommandAnswerOnStandardOutput) {
    const struct {
        std::vector<std::string> args;
        int code;
        // Tells which stream carries the usage. A bare "xmb" counts as a question and succeeds,
        // whereas "xmb dump" without its file, in the test above, is an error with code 2.
        bool onOut;
    } cases[] = {
        {{"--help"}, 0, true},        {{"-h"}, 0, true},           {{"model", "--help"}, 0, true},
        {{"model"}, 0, true},         {{"xmb"}, 0, true},          {{"shader-cache"}, 0, true},
        {{"--frobnicate"}, 2, false}, {{"model", "-x"}, 2, false}, {{"nosuchcommand"}, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        const ToolRun r = RunTool(c.args);
        EXPECT_EQ(r.code, c.code);
        const std::string& usage = c.onOut ? r.out : r.err;
        const std::string& other = c.onOut ? r.err : r.out;
        EXPECT_NE(usage.find("usage: zorva-content COMMAND"), std::string::npos) << usage;
        // The model import line is expected even after a bare "xmb": the usage covers the whole
        // tool, not just the command named.
        EXPECT_NE(usage.find("  model import IN OUTDIR"), std::string::npos);
        EXPECT_EQ(other.find("usage:"), std::string::npos) << other;
        if (c.onOut) {
            EXPECT_EQ(r.err, "");
        }
    }
}

TEST_F(ContentTool, ContainersFromAManifest) {
    Write("files/wall.dds", "wall pixels");
    // The three entries differ in what they leave out: the second has no name or date, the third
    // no codes or date. File paths are found relative to the manifest's own folder.
    std::string manifest = Write("bank.json", R"({
        "baseYear": 2000,
        "entries": [
            {"name": "Textures/WALL.DDS", "file": "files/wall.dds", "codes": [7, 8], "date": "31/12/2003 23:59:58"},
            {"tree": {"name": "Version", "type": "Version", "children": [{"name": "Build", "type": "UINT32", "value": 3}]},
             "codes": [1, 2]},
            {"name": "Data\\readme", "file": "files/wall.dds"}
        ]})");
    std::string bank = dir / "out.bnk";
    ToolRun build = RunTool({"container", "build", manifest, bank});
    ASSERT_EQ(build.code, 0) << build.err;
    ToolRun list = RunTool({"container", "list", bank});
    ASSERT_EQ(list.code, 0) << list.err;
    // The columns are index, two codes, size, date and name. "wall pixels" is 11 bytes, and the
    // tree takes 77 once built. Slashes in names become backslashes, missing codes become 0, and a
    // missing date shows zeros with the base year 2000.
    EXPECT_EQ(list.out,
              "    0      7     8          11  31/12/2003 23:59:58  Textures\\WALL.DDS\n"
              "    1      1     2          77  00/00/2000 00:00:00  \n"
              "    2      0     0          11  00/00/2000 00:00:00  Data\\readme\n");

    Bytes bytes = zorva::test::ReadBytes(bank);
    oxBankDocument doc;
    ASSERT_EQ(BankOpen(&doc, bytes.data(), bytes.size()), kBankOk);
    // Lookup ignores case, and the next line shows that the last part of a name is enough:
    // "README" finds Data\readme.
    EXPECT_EQ(BankFindEntry(doc, "textures\\wall.dds"), 0);
    EXPECT_EQ(BankFindEntry(doc, "README"), 2);
    oxBankEntryInfo info;
    ASSERT_EQ(BankGetEntryInfo(doc, 1, &info), kBankOk);
    // The entry is copied out because InitFromBuffer may rewrite the buffer it is given, as the
    // big-endian test relies on.
    Bytes tree(info.data, info.data + info.size);
    EXPECT_EQ(oxXMBNode::InitFromBuffer(tree.data(), tree.size()).GetChildByName("Build").GetUInt32(), 3u);
}

struct ArchiveCase {
    std::vector<std::string> options;
};

class ContentToolArchives : public ContentTool, public ::testing::WithParamInterface<ArchiveCase> {};

INSTANTIATE_TEST_SUITE_P(Forms, ContentToolArchives,
                         ::testing::Values(ArchiveCase{{}}, ArchiveCase{{"--compressed"}},
                                           ArchiveCase{
                                               {"--compressed", "--codec", "lz77", "--version", "1"}}),
                         [](const auto& info) {
                             // The name is chosen by the number of options: none, one, or more.
                             // Another case with two or more options would also be called Lz77,
                             // and GoogleTest requires unique names, so extend this when adding
                             // one.
                             return info.param.options.empty()       ? std::string("Plain")
                                    : info.param.options.size() == 1 ? std::string("Lzo")
                                                                     : std::string("Lz77");
                         });

TEST_P(ContentToolArchives, BuildListExtract) {
    std::string text;
    // About 266,000 bytes that repeat every 977 lines: long, and easy to compress.
    for (int i = 0; i < 30000; ++i)
        text += "line " + std::to_string(i % 977) + "\n";
    Write("src/DATA/Bank.bnk", text);
    // An empty file has no data to store, yet it must still be listed and come back as an empty
    // file.
    Write("src/DATA/Sub/empty.txt", "");
    Write("src/readme.txt", "hello");
    // Appends the case's options to a command. Build and extract need the same ones; list is run
    // without them and must still show the names in each form.
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
        return RunTool(args);
    };
    // "demo" is a stem rather than a file name: an archive is a .fat index beside a .big data
    // file, the pair written by hand in the extraction test below.
    ToolRun build = with({"archive", "build", dir / "src", dir / "demo"});
    ASSERT_EQ(build.code, 0) << build.err;
    ToolRun list = RunTool({"archive", "list", dir / "demo"});
    ASSERT_EQ(list.code, 0) << list.err;
    for (const char* name : {"DATA/Bank.bnk", "DATA/Sub/empty.txt", "readme.txt"}) {
        EXPECT_NE(list.out.find(name), std::string::npos) << list.out;
    }
    ToolRun extract = with({"archive", "extract", dir / "demo", dir / "out"});
    ASSERT_EQ(extract.code, 0) << extract.err;
    EXPECT_EQ(ReadFile(dir / "out/DATA/Bank.bnk"), text);
    EXPECT_EQ(ReadFile(dir / "out/DATA/Sub/empty.txt"), "");
    EXPECT_EQ(ReadFile(dir / "out/readme.txt"), "hello");
    // Extracting a compressed archive without the option must fail and name the option to add,
    // rather than hand over packed bytes as if they were the files.
    if (!GetParam().options.empty()) {
        ToolRun plain = RunTool({"archive", "extract", dir / "demo", dir / "plain"});
        EXPECT_EQ(plain.code, 1);
        EXPECT_NE(plain.err.find("extract with --compressed"), std::string::npos) << plain.err;
    }
}

// Names in an index are outside input: extraction never writes outside its folder.
TEST_F(ContentTool, ExtractRefusesNamesThatLeaveTheFolder) {
    // Apart from its name the record is plausible: offset 0 and padded size 2048 match the 2048
    // bytes written to evil.big, so the refusal must come from the name.
    std::string json = Write("evil.json", R"({"name": "BigFile", "type": "BigFile", "children": [
        {"name": "Hashcodes", "type": "UINT64", "array": true, "values": [1]},
        {"name": "Files", "type": "BigFileRecord", "array": true, "values": [{"children": [
            {"name": "DecompressionSize", "type": "UINT64", "value": 1},
            {"name": "PaddedSize", "type": "UINT64", "value": 2048},
            {"name": "Offset", "type": "UINT64", "value": 0},
            {"name": "Name", "type": "STRING", "value": "../escaped.txt"}]}]}]})");
    ASSERT_EQ(RunTool({"xmb", "build", json, dir / "evil.fat"}).code, 0);
    Write("evil.big", std::string(2048, 'x'));
    ToolRun r = RunTool({"archive", "extract", dir / "evil", dir / "out"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("refusing to extract \"../escaped.txt\""), std::string::npos) << r.err;
    // From dir/out, "../escaped.txt" would land here, directly in dir.
    EXPECT_FALSE(std::filesystem::exists(dir / "escaped.txt"));
}

TEST_F(ContentTool, CompressAndDecompressEveryForm) {
    std::string text;
    // 7919 shares no factor with 1000, so the numbers run through 0 to 999 in a scrambled order
    // and then repeat. Twenty rounds of 3,890 characters make 77,800 bytes, well beyond one block
    // of 0x4000 (16,384).
    for (int i = 0; i < 20000; ++i)
        text += std::to_string(i * 7919 % 1000) + ",";
    std::string in = Write("data.csv", text);
    for (const char* codec : {"lz77", "lzo"}) {
        for (const char* version : {"1", "2"}) {
            SCOPED_TRACE(std::string(codec) + " v" + version);
            // Both paths are reused by the four combinations, so each pass has to replace the
            // files of the one before.
            std::string packed = dir / "packed", out = dir / "unpacked";
            ToolRun c = RunTool({"compress", in, packed, "--codec", codec, "--version", version,
                                 "--block-size", "0x4000", "--group-limit", "0x8000"});
            ASSERT_EQ(c.code, 0) << c.err;
            EXPECT_LT(ReadFile(packed).size(), text.size());
            // Only the codec is repeated here. The version and block size are not passed, so
            // decompression has to work them out from the packed file.
            ToolRun d = RunTool({"decompress", packed, out, "--codec", codec});
            ASSERT_EQ(d.code, 0) << d.err;
            EXPECT_EQ(ReadFile(out), text);
        }
    }
}

}  // namespace
