/*
 * Checks CIniFile on texts held in memory and on files written to a temporary folder. One table of
 * small texts covers the syntax, and a single test runs its rows with both line-end styles through
 * the getter that the row names. The include tests move the working directory into their folder,
 * so that bare names such as a.ini resolve there. The token tests take the position that
 * ForEachValue hands to its callback and walk the rest of the line with NextQuotedToken. Text
 * passed to LoadFromMemory has to outlive the object, which keeps pointing into it.
 */
#include "game/core/config/ini_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace {

using zorva::test::TempDir;

// Expects bare "\n" in the text: a "\r\n" already there would come out as "\r\r\n". With "\r\n" as
// lineEnd the six bytes of "[S]\nK\n" become eight.
std::string WithLineEnds(const std::string& text, const std::string& lineEnd) {
    std::string out;
    for (char c : text)
        out += c == '\n' ? lineEnd : std::string(1, c);
    return out;
}

// Runs a test body with the working directory set to a folder, restoring it afterwards.
class ScopedWorkingDirectory {
  public:
    // The initialiser stores the old folder before the body changes it; the other order would save
    // the new one. If the change throws, the destructor does not run, and the old folder is still
    // current.
    explicit ScopedWorkingDirectory(const std::filesystem::path& path)
        : saved_(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    // Has to run before the entered folder is deleted, so objects of this class are declared after
    // their TempDir: destruction goes in reverse order.
    ~ScopedWorkingDirectory() { std::filesystem::current_path(saved_); }

  private:
    std::filesystem::path saved_;
};

enum class Get { String, Int, Float, Bool };

// One row of the syntax table. Return value and output are expected separately because they can
// disagree: empty quotes make GetString return false and yet empty the output.
struct SyntaxCase {
    const char* what;
    const char* text;  // lines end with "\n"; each case also runs with "\r\n"
    const char* section;
    const char* key;
    Get get;
    bool found;
    double number;       // expected Int/Float/Bool output (777 / true when the default is kept)
    std::string string;  // expected String output ("default" when kept)
};

// No row may have 777 as its real value, or the output check could not tell a write from an
// untouched default.
constexpr double kKept = 777;

// The rows fix which line answers a lookup: the first one under the section's first header whose
// key matches and whose value is neither blank nor just a comment. That line is final even if the
// getter cannot read it, so "fast" followed by 30 yields nothing.
const std::vector<SyntaxCase>& SyntaxCases() {
    // Number limits by example: hexadecimal takes up to eight digits and fills the 32 bits, so
    // 0xFFFFFFFF gives -1. Decimal integers take up to ten digits, so 00000000001 fails although
    // its value would fit. Reals count ten digits over both sides of the point, so 0.123456789012
    // is read as 0.123456789 and 1234567890.5 loses its fraction.
    static const std::vector<SyntaxCase> cases = {
        // Sections and keys
        {"header with blanks, lower case", "[ video ]\nMaxFPS = 45\n", "Video", "MaxFPS", Get::Float, true,
         45, ""},
        {"key in lower case", "[Video]\nmaxfps = 45\n", "Video", "MaxFPS", Get::Float, true, 45, ""},
        {"longer key does not match", "[Video]\nMaxFPSLimit = 99\n", "Video", "MaxFPS", Get::Float, false,
         kKept, ""},
        {"empty value is passed over", "[Video]\nMaxFPS =\nMaxFPS = 30\n", "Video", "MaxFPS", Get::Float,
         true, 30, ""},
        {"comment value is passed over", "[Video]\nMaxFPS = // soon\nMaxFPS = 30", "Video", "MaxFPS",
         Get::Float, true, 30, ""},
        {"unreadable first value hides later ones", "[Video]\nMaxFPS = fast\nMaxFPS = 30\n", "Video",
         "MaxFPS", Get::Float, false, kKept, ""},
        {"tabs and blanks", "\t[\tVideo ]\t// display\n \tMaxFPS\t=\t45\n", "Video", "MaxFPS", Get::Float,
         true, 45, ""},
        {"commented key line", "[Video]\n// MaxFPS = 30\nMaxFPS = 45\n", "Video", "MaxFPS", Get::Float, true,
         45, ""},
        {"second header is never searched", "[Video]\nMinFPS = 20\n[Audio]\n[Video]\nMaxFPS = 30\n", "Video",
         "MaxFPS", Get::Float, false, kKept, ""},
        {"section ends at the next header", "[Video]\n[Audio]\nMaxFPS = 30\n", "Video", "MaxFPS", Get::Float,
         false, kKept, ""},
        {"no section searches everything", "[Audio]\nMaxFPS = 30\n", nullptr, "MaxFPS", Get::Float, true, 30,
         ""},
        {"later lines are found", "[A]\nX = 1\n\n[Video]\n\nMaxFPS = 30\n", "Video", "MaxFPS", Get::Float,
         true, 30, ""},
        // Integers
        {"hexadecimal", "[S]\nK = 0x1F\n", "S", "K", Get::Int, true, 31, ""},
        {"hexadecimal, upper case", "[S]\nK = 0XaB\n", "S", "K", Get::Int, true, 171, ""},
        {"hexadecimal, all bits", "[S]\nK = 0xFFFFFFFF\n", "S", "K", Get::Int, true, -1, ""},
        {"minus", "[S]\nK = -12\n", "S", "K", Get::Int, true, -12, ""},
        {"plus", "[S]\nK = +7\n", "S", "K", Get::Int, true, 7, ""},
        {"trailing comment", "[S]\nK = 12 // twelve\n", "S", "K", Get::Int, true, 12, ""},
        {"trailing letters", "[S]\nK = 12abc\n", "S", "K", Get::Int, true, 12, ""},
        {"largest", "[S]\nK = 2147483647\n", "S", "K", Get::Int, true, INT32_MAX, ""},
        {"smallest", "[S]\nK = -2147483648\n", "S", "K", Get::Int, true, INT32_MIN, ""},
        {"nine hexadecimal digits", "[S]\nK = 0x123456789\n", "S", "K", Get::Int, false, kKept, ""},
        {"eleven decimal digits", "[S]\nK = 00000000001\n", "S", "K", Get::Int, false, kKept, ""},
        {"ten digits out of range", "[S]\nK = 2147483648\n", "S", "K", Get::Int, false, kKept, ""},
        {"prefix without digits", "[S]\nK = 0x\n", "S", "K", Get::Int, false, kKept, ""},
        {"word", "[S]\nK = twelve\n", "S", "K", Get::Int, false, kKept, ""},
        {"sign alone", "[S]\nK = -\n", "S", "K", Get::Int, false, kKept, ""},
        // Reals
        {"fraction", "[S]\nK = 1.25\n", "S", "K", Get::Float, true, 1.25, ""},
        {"negative fraction", "[S]\nK = -0.5\n", "S", "K", Get::Float, true, -0.5, ""},
        {"plus, no fraction", "[S]\nK = +3\n", "S", "K", Get::Float, true, 3, ""},
        {"point without digits", "[S]\nK = 7.\n", "S", "K", Get::Float, true, 7, ""},
        {"second point ends it", "[S]\nK = 1.2.3\n", "S", "K", Get::Float, true, 1.2f, ""},
        {"no exponent", "[S]\nK = 1e5\n", "S", "K", Get::Float, true, 1, ""},
        {"ten digits in all", "[S]\nK = 0.123456789012\n", "S", "K", Get::Float, true, 0.123456789f, ""},
        {"no room for a fraction", "[S]\nK = 1234567890.5\n", "S", "K", Get::Float, true, 1234567890.0f, ""},
        {"leading point", "[S]\nK = .5\n", "S", "K", Get::Float, false, kKept, ""},
        {"sign and leading point", "[S]\nK = -.5\n", "S", "K", Get::Float, false, kKept, ""},
        {"eleven integer digits", "[S]\nK = 12345678901\n", "S", "K", Get::Float, false, kKept, ""},
        // Booleans (the kept default is true)
        {"two is true", "[S]\nK = 2\n", "S", "K", Get::Bool, true, 1, ""},
        {"minus one is true", "[S]\nK = -1\n", "S", "K", Get::Bool, true, 1, ""},
        {"zero is false", "[S]\nK = 0\n", "S", "K", Get::Bool, true, 0, ""},
        {"the word true", "[S]\nK = true\n", "S", "K", Get::Bool, false, 1, ""},
        // Strings
        {"double quotes", "[S]\nK = \"Hello World\"\n", "S", "K", Get::String, true, 0, "Hello World"},
        {"apostrophes", "[S]\nK = 'Hello'\n", "S", "K", Get::String, true, 0, "Hello"},
        {"guillemets", "[S]\nK = \xABHello\xBB\n", "S", "K", Get::String, true, 0, "Hello"},
        {"guillemet closed by a quote", "[S]\nK = \xABHello\"\n", "S", "K", Get::String, true, 0, "Hello"},
        {"quote closed by a guillemet", "[S]\nK = 'Hello\xBB\n", "S", "K", Get::String, true, 0, "Hello"},
        {"a closing guillemet does not open", "[S]\nK = \xBBHello\xBB\n", "S", "K", Get::String, false, 0,
         "default"},
        {"text after the closing quote", "[S]\nK = \"a\" \"b\" // c\n", "S", "K", Get::String, true, 0, "a"},
        {"no closing quote", "[S]\nK = \"to the end\n", "S", "K", Get::String, true, 0, "to the end"},
        {"no escapes", "[S]\nK = \"C:\\Dir\\\"\n", "S", "K", Get::String, true, 0, "C:\\Dir\\"},
        {"no opening quote", "[S]\nK = Hello\n", "S", "K", Get::String, false, 0, "default"},
        {"empty quotes empty the output", "[S]\nK = \"\"\n", "S", "K", Get::String, false, 0, ""},
    };
    return cases;
}

TEST(IniSyntax, TableOfSmallTextsWithBothLineEnds) {
    for (const SyntaxCase& c : SyntaxCases()) {
        for (const char* lineEnd : {"\n", "\r\n"}) {
            // The second character tells the styles apart: it is the terminating zero in "\n" and
            // the line feed in "\r\n".
            SCOPED_TRACE(std::string(c.what) + (lineEnd[1] ? " (CR LF)" : " (LF)"));
            std::string text = WithLineEnds(c.text, lineEnd);
            CIniFile ini;
            ini.LoadFromMemory(text.data(), uint32_t(text.size()));
            switch (c.get) {
                case Get::String: {
                    char out[CIniFile::kValueSize] = "default";
                    EXPECT_EQ(ini.GetString(c.section, c.key, out), c.found);
                    EXPECT_EQ(std::string(out), c.string);
                    break;
                }
                case Get::Int: {
                    int32_t out = int32_t(kKept);
                    EXPECT_EQ(ini.GetInt(c.section, c.key, out), c.found);
                    EXPECT_EQ(out, int32_t(c.number));
                    break;
                }
                case Get::Float: {
                    float out = float(kKept);
                    EXPECT_EQ(ini.GetFloat(c.section, c.key, out), c.found);
                    EXPECT_FLOAT_EQ(out, float(c.number));
                    break;
                }
                case Get::Bool: {
                    // Starts true, so the row with 0 is the one that proves a write to the output;
                    // for 2 and -1 the return value has to show success.
                    bool out = true;
                    EXPECT_EQ(ini.GetBool(c.section, c.key, out), c.found);
                    EXPECT_EQ(out, c.number != 0);
                    break;
                }
            }
        }
    }
}

TEST(IniSyntax, StringsAreCutAt127BytesAndCanBeUpperCased) {
    std::string text = "[S]\r\nLong = \"" + std::string(200, 'x') + "\"\r\nName = 'MixedCase_1'\r\n";
    CIniFile ini;
    ini.LoadFromMemory(text.data(), uint32_t(text.size()));
    char out[CIniFile::kValueSize];
    ASSERT_TRUE(ini.GetString("S", "Long", out));
    EXPECT_EQ(std::string(out), std::string(127, 'x'));
    ASSERT_TRUE(ini.GetString("S", "Name", out, true));
    EXPECT_STREQ(out, "MIXEDCASE_1");
    // Read again without the flag: the original case comes back, so upper-casing works on the
    // caller's buffer and not on the loaded text.
    ASSERT_TRUE(ini.GetString("S", "Name", out));
    EXPECT_STREQ(out, "MixedCase_1");
}

TEST(IniSyntax, TextWithoutTerminatorIsReadToItsLastByte) {
    // The text is exactly the bytes given: scanning must stop at the end, never at a NUL.
    for (const std::string line : {"K = 42", "K = 'abc", "K = 0x", "K = 1.", "K =", "K"}) {
        // A vector of exactly these bytes has no zero behind it, unlike the string, so a scan that
        // runs on leaves the allocation, where a memory checker can see it.
        std::vector<char> bytes(line.begin(), line.end());
        CIniFile ini;
        ini.LoadFromMemory(bytes.data(), uint32_t(bytes.size()));
        int32_t i = 0;
        float f = 0;
        char s[CIniFile::kValueSize];
        // The results are left unchecked in this loop; the calls matter for where they stop
        // reading.
        ini.GetInt(nullptr, "K", i);
        ini.GetFloat(nullptr, "K", f);
        ini.GetString(nullptr, "K", s);
    }
    std::vector<char> bytes = {'K', '=', '4', '2'};
    CIniFile ini;
    ini.LoadFromMemory(bytes.data(), uint32_t(bytes.size()));
    int32_t value = 0;
    EXPECT_TRUE(ini.GetInt(nullptr, "K", value));
    EXPECT_EQ(value, 42);
}

// A value outside the bounds is moved to the nearer one and the lookup still returns true, so the
// caller is not told of the change.
TEST(IniSyntax, BoundsRaiseAndLowerValues) {
    std::string text = "[S]\nSmall = 5\nLarge = 50\nReal = 2.5\n";
    CIniFile ini;
    ini.LoadFromMemory(text.data(), uint32_t(text.size()));
    struct IntCase {
        const char* key;
        int32_t min, max, expected;
    };
    // Small holds 5 and Large 50: a minimum of 10 lifts 5 to 10, a maximum of 20 lowers 50 to 20
    // with or without a minimum, and the two kNo constants leave 5 as it is.
    for (const IntCase& c :
         {IntCase{"Small", 10, CIniFile::kNoIntMax, 10}, IntCase{"Large", CIniFile::kNoIntMin, 20, 20},
          IntCase{"Large", 10, 20, 20}, IntCase{"Small", CIniFile::kNoIntMin, CIniFile::kNoIntMax, 5}}) {
        int32_t out = 0;
        EXPECT_TRUE(ini.GetInt("S", c.key, out, c.min, c.max));
        EXPECT_EQ(out, c.expected) << c.key << " " << c.min << ".." << c.max;
    }
    float out = 0;
    EXPECT_TRUE(ini.GetFloat("S", "Real", out, 3.0f));
    EXPECT_EQ(out, 3.0f);
    EXPECT_TRUE(ini.GetFloat("S", "Real", out, CIniFile::kNoFloatMin, 1.0f));
    EXPECT_EQ(out, 1.0f);
    EXPECT_TRUE(ini.GetFloat("S", "Real", out));
    EXPECT_EQ(out, 2.5f);
}

TEST(IniLoad, FileWithWindowsLineEnds) {
    TempDir dir;
    std::string path = dir.Write("conf.ini", "[Video]\r\nResolutionWidth = 1280\r\nName = \"demo\"\r\n");
    CIniFile ini;
    ASSERT_TRUE(ini.Load(path.c_str()));
    EXPECT_STREQ(ini.Name(), path.c_str());
    int32_t width = 0;
    char name[CIniFile::kValueSize];
    EXPECT_TRUE(ini.GetInt("Video", "ResolutionWidth", width));
    EXPECT_EQ(width, 1280);
    EXPECT_TRUE(ini.GetString("Video", "Name", name));
    EXPECT_STREQ(name, "demo");

    ini.Close();
    EXPECT_FALSE(ini.IsLoaded());
    EXPECT_FALSE(ini.GetInt("Video", "ResolutionWidth", width));
}

// A failed load must leave an object that can still be asked: lookups return false and keep the
// caller's 3.
TEST(IniLoad, MissingEmptyOrNonRegularFilesFail) {
    TempDir dir;
    std::string empty = dir.Write("empty.ini", "");
    std::filesystem::create_directory(dir.Path() / "folder.ini");
    for (const std::string& path :
         {dir / "missing.ini", empty, dir / "folder.ini", std::string("/dev/null")}) {
        CIniFile ini;
        EXPECT_FALSE(ini.Load(path.c_str())) << path;
        EXPECT_FALSE(ini.IsLoaded());
        int32_t value = 3;
        EXPECT_FALSE(ini.GetInt(nullptr, "K", value));
        EXPECT_EQ(value, 3);
    }
    uint32_t size = 99;
    EXPECT_EQ(ReadWholeFile((dir / "missing.ini").c_str(), size), nullptr);
    EXPECT_EQ(size, 0u);
}

// A failed load says why, so that the start-up can tell the player.
TEST(IniLoad, FailureSaysWhy) {
    TempDir dir;
    std::string empty = dir.Write("empty.ini", "");
    std::filesystem::create_directory(dir.Path() / "folder.ini");
    // A link that points to itself cannot be resolved, so opening it fails with ELOOP. LoadFailure
    // then gives the system's own message instead of a fixed wording.
    std::filesystem::create_symlink(dir.Path() / "loop.ini", dir.Path() / "loop.ini");
    struct Case {
        std::string path;
        const char* why;
    };
    const Case cases[] = {{dir / "missing.ini", "not found"},
                          {dir / "none/at/all.ini", "not found"},
                          {empty, "empty"},
                          {dir / "folder.ini", "not a regular file"},
                          {"/dev/null", "not a regular file"},
                          {dir / "loop.ini", std::strerror(ELOOP)}};
    for (const Case& c : cases) {
        CIniFile ini;
        EXPECT_FALSE(ini.Load(c.path.c_str()));
        EXPECT_STREQ(ini.LoadFailure(), c.why) << c.path;
    }
    CIniFile ini;
    ASSERT_TRUE(ini.Load(dir.Write("good.ini", "[S]\r\nX = 1\r\n").c_str()));
    EXPECT_STREQ(ini.LoadFailure(), "");
}

TEST(IniLoad, ReadWholeFileReturnsEveryByte) {
    TempDir dir;
    // The length is given because the second byte is a zero, at which the string would otherwise
    // end. The six bytes also hold a CR LF pair and 0xFF, to show that nothing is translated on
    // reading.
    std::string bytes("a\0b\r\n\xff", 6);
    std::string path = dir.Write("data.bin", bytes);
    uint32_t size = 0;
    // The caller owns the returned buffer and releases it with std::free, not delete. Its length
    // comes from size alone, as the content may hold zeros.
    char* text = ReadWholeFile(path.c_str(), size);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text, size), bytes);
    std::free(text);
}

class IniIncludes : public ::testing::Test {
  protected:
    void Write(const std::string& name, const std::string& text) {
        dir_.Write(name, WithLineEnds(text, "\r\n"));
    }
    // Returns -1 when the lookup fails, so no test using it may store -1 as a value.
    int32_t Int(CIniFile& ini, const char* key) {
        int32_t value = -1;
        ini.GetInt("S", key, value);
        return value;
    }
    // Collects the values in the order ForEachValue visits them and checks the numbering on the
    // way: the index starts at the counter's 0 and grows by one, so it equals the list's length
    // before each append. At the end the counter holds the number of values.
    std::vector<std::string> Values(CIniFile& ini, const char* section, const char* key) {
        std::vector<std::string> values;
        int32_t counter = 0;
        ini.ForEachValue(
            counter, section, key,
            [](const char* value, int32_t index, void* userdata, const char*) {
                auto* list = static_cast<std::vector<std::string>*>(userdata);
                EXPECT_EQ(size_t(index), list->size());
                list->push_back(value);
            },
            &values);
        EXPECT_EQ(size_t(counter), values.size());
        return values;
    }

    TempDir dir_;
    ScopedWorkingDirectory cwd_{dir_.Path()};
};

// Between files an unreadable value does not end the search, unlike within one file: the "oops" of
// b.ini is passed over and the 3 of a.ini is used.
TEST_F(IniIncludes, IncludedFileIsSearchedFirst) {
    Write("a.ini", "[Includes]\nInclude = \"b.ini\"\n[S]\nX = 1\nY = 5\nBad = 3\n");
    Write("b.ini", "[S]\nX = 2\nZ = 9\nBad = oops\n");
    CIniFile ini;
    ASSERT_TRUE(ini.Load("a.ini"));
    EXPECT_EQ(Int(ini, "X"), 2);    // the include wins
    EXPECT_EQ(Int(ini, "Y"), 5);    // only in the including file
    EXPECT_EQ(Int(ini, "Z"), 9);    // only in the include
    EXPECT_EQ(Int(ini, "Bad"), 3);  // unreadable in the include: the including file's value
}

// Include names are held in upper case and matched to the disk ignoring case, so
// SUB/MIXED_CASE.INI opens Sub/Mixed_Case.ini.
TEST_F(IniIncludes, NamesAreUpperCasedAndFoundWithoutRegardToCase) {
    Write("Sub/Mixed_Case.ini", "[S]\nX = 2\n");
    Write("Other.INI", "[S]\nY = 3\n");
    // The second name holds a backslash, which is no folder separator here but part of the file
    // name, so Other.INI stays unread and Y keeps the value from a.ini.
    Write("a.ini",
          "[Includes]\nInclude = \"sub/mixed_case.ini\"\nInclude = \"Sub\\OTHER.ini\"\n[S]\nX = 1\nY = 1\n");
    CIniFile ini;
    ASSERT_TRUE(ini.Load("a.ini"));
    EXPECT_EQ(Values(ini, "Includes", "Include"),
              (std::vector<std::string>{"SUB/MIXED_CASE.INI", "SUB\\OTHER.INI"}));
    EXPECT_EQ(Int(ini, "X"), 2);
    EXPECT_EQ(Int(ini, "Y"), 1);  // "Sub\OTHER.ini" names a file that is not there: dropped
}

// The walk is depth first, with includes ahead of the file that names them: c before b, then d,
// then a. missing.ini is passed over without failing the load or stopping the includes after it.
// Values arrive upper-cased, so "c1" becomes C1.
TEST_F(IniIncludes, EnumerationVisitsIncludesFirstInTheOrderRead) {
    Write("a.ini",
          "[Includes]\nInclude = \"b.ini\"\nInclude = \"missing.ini\"\nInclude = \"d.ini\"\n"
          "[L]\nV = \"a1\"\nV = 'a2'\nW = 4\n");
    Write("b.ini", "[Includes]\nInclude = \"c.ini\"\n[L]\nV = \"b1\"\nW = 2\n");
    Write("c.ini", "[L]\nV = \"c1\"\n");
    Write("d.ini", "[L]\nV = \"d1\"\nW = 3\n");
    CIniFile ini;
    ASSERT_TRUE(ini.Load("a.ini"));
    EXPECT_EQ(Values(ini, "L", "V"), (std::vector<std::string>{"C1", "B1", "D1", "A1", "A2"}));
    int32_t w = 0;
    EXPECT_TRUE(ini.GetInt("L", "W", w));
    EXPECT_EQ(w, 2);  // the first include read wins over the later one
}

// a.ini is included by itself and, in other letters, by b.ini. Both names have to be recognised as
// a file already read, or the load would go round for ever.
TEST_F(IniIncludes, IncludeCycleEnds) {
    Write("a.ini", "[Includes]\nInclude = \"b.ini\"\nInclude = \"a.ini\"\n[S]\nX = 1\nV = \"a\"\n");
    Write("b.ini", "[Includes]\nInclude = \"A.INI\"\n[S]\nX = 2\nV = \"b\"\n");
    CIniFile ini;
    ASSERT_TRUE(ini.Load("a.ini"));
    EXPECT_EQ(Int(ini, "X"), 2);
    // Each file is in the include tree once: B, then A itself.
    EXPECT_EQ(Values(ini, "S", "V"), (std::vector<std::string>{"B", "A"}));
}

// Each file is read once per load: a fan-out where every file includes the next one twice reads twenty
// files, not a million, and says how many includes it skipped. Lookups see the same values.
TEST_F(IniIncludes, FanOutReadsEachFileOnce) {
    constexpr int kDepth = 20;
    // Writes f1.ini to f19.ini, each naming its successor twice; f20.ini ends the chain. If
    // repeats were read again, f20.ini alone would be opened 2 to the 19th = 524288 times.
    for (int i = 1; i < kDepth; ++i) {
        std::string next = "\"f" + std::to_string(i + 1) + ".ini\"";
        Write("f" + std::to_string(i) + ".ini", "[Includes]\nInclude = " + next + "\nInclude = " + next +
                                                    "\n[L]\nV = \"" + std::to_string(i) + "\"\n");
    }
    Write("f20.ini", "[S]\nX = 20\n[L]\nV = \"20\"\n");
    auto start = std::chrono::steady_clock::now();
    CIniFile ini;
    ASSERT_TRUE(ini.Load("f1.ini"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(Int(ini, "X"), 20);
    std::vector<std::string> values = Values(ini, "L", "V");
    ASSERT_EQ(values.size(), 20u);  // each file's value once, the deepest first
    EXPECT_EQ(values.front(), "20");
    EXPECT_EQ(values.back(), "1");
    // Each of the 19 files with includes has its second one skipped. Loading goes down first, so
    // the first skip happens at the bottom, in f19.ini, just after f20.ini was read.
    EXPECT_EQ(ini.SkippedIncludes(), 19u);
    EXPECT_STREQ(ini.FirstSkippedInclude(), "F20.INI");
    EXPECT_STREQ(ini.FirstSkippedBy(), "F19.INI");

    // A file included by two others is searched where it was read first: the values do not change.
    Write("a.ini", "[Includes]\nInclude = \"b.ini\"\nInclude = \"c.ini\"\n[S]\nX = 1\n");
    Write("b.ini", "[Includes]\nInclude = \"d.ini\"\n[S]\nY = 2\n");
    Write("c.ini", "[Includes]\nInclude = \"d.ini\"\n[S]\nY = 3\nZ = 3\n");
    Write("d.ini", "[S]\nZ = 4\n");
    // d.ini is read under b.ini, so the include in c.ini is the one skipped. The search order is
    // d, b, c, a: Y comes from b as 2 and Z from d as 4, each ahead of the 3 in c.
    CIniFile diamond;
    ASSERT_TRUE(diamond.Load("a.ini"));
    EXPECT_EQ(Int(diamond, "Y"), 2);
    EXPECT_EQ(Int(diamond, "Z"), 4);
    EXPECT_EQ(diamond.SkippedIncludes(), 1u);
    EXPECT_STREQ(diamond.FirstSkippedBy(), "C.INI");
}

TEST_F(IniIncludes, InMemoryTextKeepsItsIncludesAndReleasesThem) {
    Write("b.ini", "[S]\nX = 2\n");
    std::string text = "[Includes]\r\nInclude = \"b.ini\"\r\n[S]\r\nX = 1\r\n";
    {
        CIniFile ini;
        ini.LoadFromMemory(text.data(), uint32_t(text.size()));
        EXPECT_STREQ(ini.Name(), "FakeIni");
        EXPECT_EQ(Int(ini, "X"), 2);
    }  // the include is released with the object (the leak checker of the sanitizer build sees it)
    EXPECT_EQ(text, "[Includes]\r\nInclude = \"b.ini\"\r\n[S]\r\nX = 1\r\n");
}

// Empty quotes write an empty string to the output but do not count as found, so the search goes
// on. Name then gets the value from a.ini; Only has no other value, so the caller sees false with
// its default gone.
TEST_F(IniIncludes, EmptyStringInIncludeEmptiesTheOutputOnItsWay) {
    Write("a.ini", "[Includes]\nInclude = \"b.ini\"\n[S]\nName = \"from a\"\n");
    Write("b.ini", "[S]\nName = \"\"\nOnly = \"\"\n");
    CIniFile ini;
    ASSERT_TRUE(ini.Load("a.ini"));
    char out[CIniFile::kValueSize] = "default";
    EXPECT_TRUE(ini.GetString("S", "Name", out));
    EXPECT_STREQ(out, "from a");
    std::strcpy(out, "default");
    EXPECT_FALSE(ini.GetString("S", "Only", out));
    EXPECT_STREQ(out, "");
}

// Binding lines: the first token comes from the enumeration, the others from NextQuotedToken.
std::vector<std::vector<std::string>> ReadBindings(CIniFile& ini, const char* section) {
    struct Context {
        CIniFile* ini;
        std::vector<std::vector<std::string>> lines;
    } context{&ini, {}};
    int32_t counter = 0;
    ini.ForEachValue(
        counter, section, "SetAction",
        [](const char* value, int32_t, void* userdata, const char* position) {
            auto* c = static_cast<Context*>(userdata);
            std::vector<std::string> line{value};
            char token[CIniFile::kValueSize];
            while ((position = c->ini->NextQuotedToken(position, token)) != nullptr)
                line.push_back(token);
            // Null also comes back for a token without a closing quote, but its text is then in
            // the buffer. After a line that is simply finished the buffer is empty, so its first
            // character tells the two apart.
            if (token[0]) line.push_back(std::string("unclosed:") + token);
            c->lines.push_back(line);
        },
        &context);
    return context.lines;
}

TEST(IniTokens, FurtherQuotedTokensOnALine) {
    // The literal is cut after \xAB because the F of Fire is a hexadecimal digit and would be
    // drawn into the escape.
    std::string text =
        "[DeviceConfig_Keys]\n"
        "SetAction = \"Jump\" \"key_space\"   'Pad_A'  // comment\n"
        "SetAction = \xAB"
        "Fire\xBB,\xAB"
        "Mouse_L\xBB\n"
        "SetAction = \"Solo\"\n"
        "SetAction = \"Open\" \"to the end\n"
        "SetAction = \"\" \"skipped\"\n";
    for (const char* lineEnd : {"\n", "\r\n"}) {
        std::string t = WithLineEnds(text, lineEnd);
        CIniFile ini;
        ini.LoadFromMemory(t.data(), uint32_t(t.size()));
        // A comma between tokens is passed over like blanks, and a comment ends the line. The last
        // line starts with empty quotes, so it is not enumerated and "skipped" is never reached.
        EXPECT_EQ(ReadBindings(ini, "DeviceConfig_Keys"),
                  (std::vector<std::vector<std::string>>{{"JUMP", "KEY_SPACE", "PAD_A"},
                                                         {"FIRE", "MOUSE_L"},
                                                         {"SOLO"},
                                                         {"OPEN", "unclosed:TO THE END"}}));
        EXPECT_EQ(ini.CountValues("DeviceConfig_Keys", "SetAction", nullptr, nullptr), 4);
    }
}

// The texts form a chain of includes, so the callback's positions point into four different
// buffers. NextQuotedToken has to find the one that holds a position, because the position alone
// does not tell where its text ends.
TEST(IniTokens, PositionsInIncludedFilesAndElsewhere) {
    TempDir dir;
    ScopedWorkingDirectory cwd(dir.Path());
    dir.Write("b.ini", "[Includes]\r\nInclude = \"c.ini\"\r\n[K]\r\nSetAction = \"B\" \"b2\"\r\n");
    dir.Write("c.ini", "[Includes]\r\nInclude = \"d.ini\"\r\n[K]\r\nSetAction = \"C\" \"c2\"\r\n");
    dir.Write("d.ini", "[K]\r\nSetAction = \"D\" \"d2\"\r\n");
    std::string text = "[Includes]\r\nInclude = \"b.ini\"\r\n[K]\r\nSetAction = \"A\" \"a2\"\r\n";
    CIniFile ini;
    ini.LoadFromMemory(text.data(), uint32_t(text.size()));
    EXPECT_EQ(ReadBindings(ini, "K"),
              (std::vector<std::vector<std::string>>{{"D", "D2"}, {"C", "C2"}, {"B", "B2"}, {"A", "A2"}}));

    EXPECT_TRUE(ini.ContainsPosition(text.data()));
    EXPECT_TRUE(ini.ContainsPosition(text.data() + text.size()));
    const char* elsewhere = "\"X\" \"Y\"";
    EXPECT_FALSE(ini.ContainsPosition(elsewhere));
    char token[CIniFile::kValueSize];
    // The position is right behind X, with a well-formed "Y" after it, yet the result is null
    // because the pointer belongs to none of the loaded texts.
    EXPECT_EQ(ini.NextQuotedToken(elsewhere + 2, token), nullptr);
}

// In section L "a" and 'b' count; empty quotes, the bare 5 and the blank value do not. Without a
// section the "c" of M is added, and an unknown section gives 0.
TEST(IniValues, CountSkipsValuesThatAreNoStrings) {
    std::string text = "[L]\nV = \"a\"\nV = \"\"\nV = 5\nV =\nV = 'b'\n[M]\nV = \"c\"\n";
    CIniFile ini;
    ini.LoadFromMemory(text.data(), uint32_t(text.size()));
    EXPECT_EQ(ini.CountValues("L", "V", nullptr, nullptr), 2);
    EXPECT_EQ(ini.CountValues(nullptr, "V", nullptr, nullptr), 3);
    EXPECT_EQ(ini.CountValues("Missing", "V", nullptr, nullptr), 0);
}

}  // namespace
