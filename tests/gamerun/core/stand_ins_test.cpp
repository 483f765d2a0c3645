// What a run does not do yet: one "Stand-in:" line per placeholder of the table, and none left once the
// code it waits for is in the program.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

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

// The program's symbols that hold the marker only as the last part of a longer name ("X::Marker",
// "X::Marker(...)"): the marker is written short, so Defines can never see its owner land.
std::vector<std::string> LongerNamesOf(const std::set<std::string>& symbols, const std::string& marker) {
    std::vector<std::string> found;
    const std::string member = "::" + marker;
    for (const std::string& symbol : symbols) {
        // Only the name itself counts, not the parameter list or a template argument after it.
        const std::string name = symbol.substr(0, symbol.find_first_of("(<"));
        if (name.size() > member.size() && name.ends_with(member) && !name.starts_with(marker + "::"))
            found.push_back(symbol);
    }
    return found;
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

// An end symbol is matched in full: a member written without its class would wait for a free function of
// that name while the member itself lands unnoticed. Shown on a program that defines the character's
// eye set-up as a member.
TEST(StandIns, AnEndSymbolWrittenWithoutItsClassIsRefused) {
    const std::set<std::string> program = {"CCharacter::InitEyeBones(CActorEntity*)",
                                           "CCharacter::CCharacter()", "InitEyeBonesTable", "main"};
    EXPECT_FALSE(Defines(program, "InitEyeBones"));
    EXPECT_EQ(LongerNamesOf(program, "InitEyeBones"),
              std::vector<std::string>{"CCharacter::InitEyeBones(CActorEntity*)"});
    EXPECT_TRUE(Defines(program, "CCharacter::InitEyeBones"));
    EXPECT_TRUE(LongerNamesOf(program, "CCharacter::InitEyeBones").empty());
    EXPECT_TRUE(LongerNamesOf(program, "CCharacter").empty()) << "a class's own members are its name in full";
}

// No end symbol is in the program only under a longer name: each is written as the program names it.
TEST(StandIns, EveryEndSymbolIsWrittenInFull) {
    std::set<std::string> symbols = DefinedSymbols(Build().game);
    ASSERT_FALSE(symbols.empty()) << "nm could not read " << Build().game;
    for (size_t i = 0; i < kStandInEndSymbolCount; ++i) {
        const std::string marker = kStandInEndSymbols[i].symbol;
        if (Defines(symbols, marker)) continue;
        const std::vector<std::string> longer = LongerNamesOf(symbols, marker);
        EXPECT_TRUE(longer.empty()) << marker << " is in the program only as " << longer.front()
                                    << ": write the end symbol in full";
    }
}

// Names of classes and objects that carry no class prefix, each with what it is: the names their owners'
// interfaces give them. Any other end symbol without "::" must look like a class ("C..." or "ox..."), or a
// global object ("g_...").
const char* const kUnprefixedTypes[] = {
    "VoskarEntity",               // the hero entity's class
    "CarColorsParam",             // the vehicles' shader parameter class
    "HeroInteractionShapeQuery",  // the hero's interaction shape query class
};

// An end symbol names a class, a global object, or a member written with its class ("CExplosion::Explode"):
// a member named alone ("Explode") would wait for a free function of that name while the member lands.
bool IsClassOrQualifiedMember(const std::string& symbol) {
    static const std::regex identifier("[A-Za-z_][A-Za-z0-9_]*");
    static const std::regex classLike("(C|ox)[A-Z][A-Za-z0-9_]*");
    static const std::regex global("g_[A-Za-z0-9_]+");
    const size_t last = symbol.rfind("::");
    if (last != std::string::npos) {
        const std::string owner = symbol.substr(0, last);
        const std::string member = symbol.substr(last + 2);
        return std::regex_match(member, identifier) && IsClassOrQualifiedMember(owner) &&
               !std::regex_match(owner, global);
    }
    for (const char* type : kUnprefixedTypes)
        if (symbol == type) return true;
    return std::regex_match(symbol, classLike) || std::regex_match(symbol, global);
}

TEST(StandIns, AnEndSymbolIsAClassAGlobalOrAQualifiedMember) {
    const struct {
        const char* symbol;
        bool accepted;
    } cases[] = {
        {"CExplosion::Explode", true}, {"Explode", false},          {"CNpc", true},
        {"oxGfxFlameMesh", true},      {"g_AiManager", true},       {"CAiManager::PostStimulus", true},
        {"VoskarEntity", true},        {"explode", false},          {"CExplosion::", false},
        {"::Explode", false},          {"g_AiManager::Run", false}, {"UpdateEmitterSounds", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsClassOrQualifiedMember(c.symbol), c.accepted) << c.symbol;
    for (size_t i = 0; i < kStandInEndSymbolCount; ++i)
        EXPECT_TRUE(IsClassOrQualifiedMember(kStandInEndSymbols[i].symbol))
            << kStandInEndSymbols[i].symbol << " (" << kStandInEndSymbols[i].names
            << ") is neither a class, a global object nor a member written with its class";
    for (size_t i = 0; i < kStandInCount; ++i)
        EXPECT_TRUE(IsClassOrQualifiedMember(kStandIns[i].endsWith)) << kStandIns[i].endsWith;
}

// Every entry ends on a symbol of the list kept beside the table, written as a (qualified) C++ name so that
// nm's demangled names can match it; the list holds no symbol that no entry uses.
TEST(StandIns, EveryEndSymbolIsOneTheListKeepsForItsOwner) {
    const std::regex qualifiedName("[A-Za-z_][A-Za-z0-9_]*(::[A-Za-z_][A-Za-z0-9_]*)*");
    std::set<std::string> listed;
    for (size_t i = 0; i < kStandInEndSymbolCount; ++i) {
        const StandInEndSymbol& symbol = kStandInEndSymbols[i];
        EXPECT_TRUE(std::regex_match(symbol.symbol, qualifiedName)) << symbol.symbol;
        EXPECT_NE(std::string(symbol.names), "") << symbol.symbol;
        EXPECT_TRUE(listed.insert(symbol.symbol).second) << symbol.symbol << " is listed twice";
    }
    std::set<std::string> used;
    for (size_t i = 0; i < kStandInCount; ++i) {
        const StandIn& entry = kStandIns[i];
        EXPECT_EQ(listed.count(entry.endsWith), 1u)
            << "\"" << entry.what << "\" ends on " << entry.endsWith
            << ", which is not in the list of end symbols kept beside the table";
        used.insert(entry.endsWith);
    }
    for (const std::string& symbol : listed)
        EXPECT_EQ(used.count(symbol), 1u) << symbol << " is listed but no entry ends on it";
}

}  // namespace
}  // namespace zorva::test
