// What a run does not do yet: one "Stand-in:" line per placeholder of the table, and none left once the
// code it waits for is in the program.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <set>
#include <string>

#include "game/core/stand_ins/stand_ins.h"
#include "support/game_run.h"

namespace zorva::test {
namespace {

std::string ExpectedLine(const StandIn& entry) {
    return std::string("Stand-in: ") + entry.what + " (" + entry.owner + " not " +
           (entry.ownerExists ? "wired in" : "built") + " yet)";
}

// The demangled names of the symbols the program defines.
std::set<std::string> DefinedSymbols(const std::filesystem::path& program) {
    std::set<std::string> names;
    std::string command = "nm -C --defined-only '" + program.string() + "' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return names;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe.get())) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        // "address type name"
        size_t first = text.find(' ');
        size_t second = first == std::string::npos ? first : text.find(' ', first + 1);
        if (second != std::string::npos) names.insert(text.substr(second + 1));
    }
    return names;
}

// A symbol is the marker itself, or a member or overload of it ("Marker::...", "Marker(...").
bool Defines(const std::set<std::string>& symbols, const std::string& marker) {
    for (auto it = symbols.lower_bound(marker);
         it != symbols.end() && it->compare(0, marker.size(), marker) == 0; ++it) {
        std::string rest = it->substr(marker.size());
        if (rest.empty() || rest.starts_with("::") || rest.starts_with("(")) return true;
    }
    return false;
}

TEST(StandIns, TheRunListsEveryStandInOnce) {
    GameFolder folder;
    GameRun run = folder.Run();
    ASSERT_EQ(run.exitCode, 1) << run.Describe();
    std::multiset<std::string> logged;
    for (const std::string& line : run.LogLines("Stand-in: "))
        logged.insert(line);
    std::multiset<std::string> expected;
    for (size_t i = 0; i < kStandInCount; ++i)
        expected.insert(ExpectedLine(kStandIns[i]));
    EXPECT_EQ(logged, expected) << run.Describe();
}

TEST(StandIns, NoStandInOutlivesItsOwner) {
    std::set<std::string> symbols = DefinedSymbols(Build().game);
    ASSERT_FALSE(symbols.empty()) << "nm could not read " << Build().game;
    ASSERT_TRUE(Defines(symbols, "main")) << "the symbol check does not see the program's own functions";
    for (size_t i = 0; i < kStandInCount; ++i) {
        const StandIn& entry = kStandIns[i];
        if (entry.ownerExists) {
            // The owner is there and waits to be called: a fault of its own, listed until it is wired in.
            std::printf("not wired in yet: %s (%s)\n", entry.what, entry.owner);
            continue;
        }
        EXPECT_FALSE(Defines(symbols, entry.endsWith))
            << entry.endsWith << " is in the program: " << entry.owner << " has landed, so the stand-in \""
            << entry.what << "\" must go";
    }
}

}  // namespace
}  // namespace zorva::test
