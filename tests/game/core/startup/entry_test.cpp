/*
 * Checks that a command line is cut into arguments at spaces outside quotes, and that joining an
 * argv array gives a line that cuts back into the same arguments. Split runs the splitter on a
 * buffer of its own and returns strings, which the tests compare with tables of expected words.
 * Entry 0 stands for the program name, so the arguments start at entry 1. The last test calls
 * ProgramEntry and looks at its exit value.
 */
#include "game/core/startup/entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Cuts a copy of the line and answers its entries (null entries past the count are checked here).
std::vector<std::string> Split(const std::string& text) {
    // The splitter takes a writable, null-terminated buffer. The entries are copied into strings
    // before this buffer goes out of scope.
    std::vector<char> line(text.begin(), text.end());
    line.push_back('\0');
    char* args[kMaxArguments];
    int count = SplitCommandLine(line.data(), args);
    std::vector<std::string> entries;
    for (int i = 0; i < kMaxArguments; ++i) {
        if (i < count)
            entries.emplace_back(args[i]);
        else
            EXPECT_EQ(args[i], nullptr) << "entry " << i << " of \"" << text << '"';
    }
    return entries;
}

// Words(1, 3) gives "w1 w2 w3", with no space at either end.
std::string Words(int first, int last) {
    std::string line;
    for (int i = first; i <= last; ++i)
        line += (i > first ? " w" : "w") + std::to_string(i);
    return line;
}

TEST(CommandLine, SplitsAtSpacesKeepingQuotedStretches) {
    struct Case {
        std::string line;
        std::vector<std::string> entries;
    };
    // Quotes stay in the entry and decide whether a space cuts. A quote that is not closed runs to
    // the end of the line, double spaces included.
    const Case cases[] = {
        {"", {""}},
        {"   ", {""}},
        {"  -res   -mce ", {"", "-res", "-mce"}},
        {"\"C:\\Program Files\\Zorva\\zorva.exe\" -mce",
         {"", "\"C:\\Program Files\\Zorva\\zorva.exe\"", "-mce"}},
        {"\"a b\"c d", {"", "\"a b\"c", "d"}},  // text after the closing quote stays in the argument
        {"x\"y z\" w", {"", "x\"y z\"", "w"}},
        {"-res \"unclosed quote  runs on", {"", "-res", "\"unclosed quote  runs on"}},
        {"\"\"", {"", "\"\""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Split(c.line), c.entries) << '"' << c.line << '"';
}

TEST(CommandLine, LastOfThirtyTwoEntriesKeepsTheRestOfTheLine) {
    // Entries 1 to 30 take w1 to w30, and entry 31 gets the uncut rest, "w31" to "w40" with both
    // closing spaces.
    std::vector<std::string> forty = Split(Words(1, 40) + "  ");
    ASSERT_EQ(forty.size(), 32u);
    EXPECT_EQ(forty[0], "");
    EXPECT_EQ(forty[30], "w30");
    EXPECT_EQ(forty[31], Words(31, 40) + "  ");

    // Thirty-one words fill the 32 entries exactly, so nothing is left over to keep uncut.
    std::vector<std::string> thirtyOne = Split(Words(1, 31));
    ASSERT_EQ(thirtyOne.size(), 32u);
    EXPECT_EQ(thirtyOne[31], "w31");
}

TEST(CommandLine, JoinedArgumentsSplitBackIntoThemselves) {
    char* argv[] = {const_cast<char*>("/usr/games/zorva"), const_cast<char*>("-res"),
                    const_cast<char*>("/home/me/My Games"), const_cast<char*>(""), const_cast<char*>("-mce")};
    std::string line = JoinCommandLine(5, argv);
    // The program's path is dropped, and a word with a space gets quotes around it.
    EXPECT_EQ(line, "-res \"/home/me/My Games\" \"\" -mce");
    EXPECT_EQ(Split(line), (std::vector<std::string>{"", "-res", "\"/home/me/My Games\"", "\"\"", "-mce"}));
    EXPECT_EQ(JoinCommandLine(1, argv), "");
}

// Quotes inside an argument never cut it: each argument splits back into exactly one entry, and plain
// arguments come back unchanged.
TEST(CommandLine, ArgumentsHoldingQuotesStayOneArgument) {
    struct Case {
        const char* arg;
        const char* word;
    };
    // The joined word opens with a quote, gets another before a space that would fall outside
    // quotes, and one at the end if a quote is still open. For a b"c d the argument's own quote
    // closes the first stretch, so a new one opens before " d" and is closed after it.
    const Case cases[] = {
        {"-res", "-res"},
        {"x\" -res \"y", "\"x\"\" -res \"y"},
        {"x\" /Revoke", "\"x\"\" /Revoke\""},
        {"a\"b", "\"a\"b"},
        {"\"", "\"\""},
        {"\" \"", "\"\"\" \""},
        {"a b\"c d", "\"a b\"c\" d\""},
        {"\"quoted path\"", "\"\"quoted\" path\""},
    };
    for (const Case& c : cases) {
        char* argv[] = {const_cast<char*>("zorva"), const_cast<char*>(c.arg), const_cast<char*>("-mce")};
        std::string line = JoinCommandLine(3, argv);
        EXPECT_EQ(Split(line), (std::vector<std::string>{"", c.word, "-mce"})) << c.arg;
    }
}

TEST(CommandLine, RevokeEndsTheProgramAtOnce) {
    char* argv[] = {const_cast<char*>("zorva"), const_cast<char*>("-mce"), const_cast<char*>("/revoke")};
    EXPECT_EQ(ProgramEntry(3, argv), 1);
}

}  // namespace
