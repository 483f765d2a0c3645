// The log lines the README, the demo's page (docs/DEMO.md) and the architecture notes quote are what a run
// of the demo writes. They give them in fenced blocks, each after a marker comment that names its run:
//   <!-- log lines of the demo's start -->     the demo folder as it is (it quits at the main menu)
//   <!-- log lines of the demo chapter -->     StartChapter "DemoChapter" at a fixed 20 frames a second
// Each line of a block must be on a line of that run's Zorva.log, "…" standing for any text between its
// pieces.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

const char* const kEllipsis = "\xE2\x80\xA6";  // "…"

// The lines of every fenced block after `marker` in the pages.
std::vector<std::string> QuotedLines(const std::string& readme, const std::string& marker) {
    std::vector<std::string> lines;
    for (size_t at = readme.find(marker); at != std::string::npos; at = readme.find(marker, at + 1)) {
        size_t open = readme.find("\n```", at);
        if (open == std::string::npos) break;
        open = readme.find('\n', open + 1);
        const size_t close = open == std::string::npos ? open : readme.find("\n```", open);
        if (open == std::string::npos || close == std::string::npos) break;
        std::istringstream block(readme.substr(open + 1, close - open - 1));
        for (std::string line; std::getline(block, line);)
            if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

// Whether `line` holds the pieces of `quoted` between its "…", in order.
bool Matches(const std::string& line, const std::string& quoted) {
    size_t from = 0, at = 0;
    const std::string ellipsis = kEllipsis;
    while (true) {
        const size_t next = quoted.find(ellipsis, from);
        const std::string piece =
            quoted.substr(from, next == std::string::npos ? std::string::npos : next - from);
        if (!piece.empty()) {
            at = line.find(piece, at);
            if (at == std::string::npos) return false;
            at += piece.size();
        }
        if (next == std::string::npos) return true;
        from = next + ellipsis.size();
    }
}

bool Logged(const std::vector<std::string>& log, const std::string& quoted) {
    for (const std::string& line : log)
        if (Matches(line, quoted)) return true;
    return false;
}

// The README, the demo's page and the architecture notes, one after the other.
std::string Readme() {
    std::stringstream all;
    for (const char* page : {"README.md", "docs/DEMO.md", "docs/ARCHITECTURE.md"}) {
        std::ifstream in(Build().sourceDir / page, std::ios::binary);
        all << in.rdbuf() << "\n";
    }
    return all.str();
}

TEST(ReadmeLogLines, TheQuotedMatcherTakesTheEllipsisForAnyText) {
    struct Case {
        const char* line;
        const char* quoted;
        bool matches;
    };
    const Case cases[] = {
        {"Movie DEMOHUD1: 20 frames, arena 81234 bytes", "Movie DEMOHUD1: 20 frames, arena … bytes", true},
        {"Movie DEMOHUD1: 21 frames, arena 81234 bytes", "Movie DEMOHUD1: 20 frames, arena … bytes", false},
        {"Camera CamRail current in frame 177 (cut)", "Camera CamRail current in frame 412 (cut)", false},
        {"bytes … arena", "arena … bytes", false},
        {"Stand-in: menus", "Stand-in: …", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Matches(c.line, c.quoted), c.matches) << c.line << " / " << c.quoted;
}

TEST(ReadmeLogLines, TheDemoStartWritesWhatTheReadmeQuotes) {
    const std::vector<std::string> quoted = QuotedLines(Readme(), "<!-- log lines of the demo's start -->");
    ASSERT_GE(quoted.size(), 5u) << "README.md has lost its block of the demo start's log lines";
    GameFolder folder;
    const GameRun run = folder.Run();
    ASSERT_EQ(run.exitCode, kNormal) << run.Describe();
    for (const std::string& line : quoted)
        EXPECT_TRUE(Logged(run.log, line)) << "the pages quote \"" << line << "\"" << run.Describe();
}

TEST(ReadmeLogLines, TheDemoChapterWritesWhatTheReadmeQuotes) {
    const std::vector<std::string> quoted = QuotedLines(Readme(), "<!-- log lines of the demo chapter -->");
    ASSERT_GE(quoted.size(), 3u) << "docs/DEMO.md has lost its block of the demo chapter's log lines";
    GameFolder folder;
    SetFixedRateDemo(folder);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(300000);
    // Until every quoted line is there, or the Cart has brought the rail camera in a second time: a lap
    // round the loop later than the README's first change, by when every line it quotes came long ago.
    options.signalWhen = [&folder, &quoted] {
        std::ifstream in((folder / "Zorva.log").string(), std::ios::binary);
        std::vector<std::string> log;
        int rail = 0;
        for (std::string line; std::getline(in, line);) {
            rail += line.find("Camera CamRail current") != std::string::npos;
            log.push_back(line);
        }
        if (rail >= 2) return true;
        for (const std::string& line : quoted)
            if (!Logged(log, line)) return false;
        return true;
    };
    const GameRun run = folder.Run(options);
    EXPECT_FALSE(run.timedOut) << run.Describe();
    for (const std::string& line : quoted)
        EXPECT_TRUE(Logged(run.log, line)) << "the pages quote \"" << line << "\"" << run.Describe();
}

}  // namespace
}  // namespace zorva::test
