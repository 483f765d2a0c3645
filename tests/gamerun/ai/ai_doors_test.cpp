// The yard door in the real program: the follower that may open doors takes AiYardDoor on its way to the
// hero, waits at the door's north side until the door opens (at 8 s of game time), crosses it and walks on
// to stop beside the hero. With the door never opening it waits at the door to the end and never crosses.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gamerun/ai/bank_records.h"
#include "support/game_run.h"
#include "support/test_support.h"
#include "tools/content/json.h"

namespace zorva::test {
namespace {

using bank_records::Member;
using bank_records::NamedEntity;
namespace ai_doors {

constexpr float kEntryX = 88.0f, kEntryZ = 15.2f;  // AiDoorSideA
constexpr float kExitZ = 12.8f;                    // AiDoorSideB

// One place of the follower, with the game time of the clock line before it.
struct Place {
    double time = -1.0;
    float x = 0, z = 0;
    size_t line = 0;
};

struct Door {
    std::vector<std::string> lines;  // every "user … state …" line of the door, in order
    std::vector<int> states;         // the follower's states on the door, in order
    size_t waitLine = 0;             // the log line of its state 2
    size_t openLine = 0;             // "AI door AiYardDoor: open"
    double openTime = -1.0;
    bool freed = false;  // "user none" after the follower was its user
    std::vector<Place> places;
    float off = -1.0f;
};

Door Read(const GameRun& run, const std::string& name = "AiFollower") {
    Door d;
    double clock = -1.0;
    const std::string door = "AI door AiYardDoor: ", walker = "AI walker " + name + ": ";
    const std::string userState = "user " + name + " state %d";
    for (size_t i = 0; i < run.log.size(); ++i) {
        const std::string& line = run.log[i];
        size_t at = line.find("yard clock ");
        if (at != std::string::npos) {
            clock = std::atof(line.c_str() + at + 11);
            continue;
        }
        if ((at = line.find(door)) != std::string::npos) {
            const char* text = line.c_str() + at + door.size();
            int state = -1;
            if (std::strncmp(text, "user ", 5) == 0) d.lines.push_back(text);
            if (std::sscanf(text, userState.c_str(), &state) == 1) {
                d.states.push_back(state);
                if (state == 2 && d.waitLine == 0) d.waitLine = i;
            } else if (std::strncmp(text, "user none", 9) == 0 && !d.states.empty()) {
                d.freed = true;
            } else if (std::strcmp(text, "open") == 0 && d.openLine == 0) {
                d.openLine = i;
                d.openTime = clock;
            }
            continue;
        }
        if ((at = line.find(walker)) != std::string::npos) {
            const char* text = line.c_str() + at + walker.size();
            Place p;
            float y = 0.0f;
            if (std::sscanf(text, "at (%f, %f, %f)", &p.x, &y, &p.z) == 3 ||
                std::sscanf(text, "arrived at (%f, %f, %f)", &p.x, &y, &p.z) == 3) {
                p.time = clock;
                p.line = i;
                d.places.push_back(p);
            }
        }
        if ((at = line.find("walker off the hero: ")) != std::string::npos)
            d.off = static_cast<float>(std::atof(line.c_str() + at + 21));
    }
    return d;
}

// The demo chapter at its fixed rate, the hero teleported to AiHeroSpot a second in, the game time told
// each frame; the run ends at 22 s.
void IntoTheYard(GameFolder& folder) {
    SetFixedRateDemo(folder);
    folder.SetIni("Debug", "LogAiPaths", "1");
    std::string demo = folder.Read("DEMO.LUA");
    const std::string teleport = "gHeroTeleportTo(5, -15, 0)";
    const size_t at = demo.find(teleport);
    if (at != std::string::npos) demo.erase(at, teleport.size());
    demo +=
        "\ng_AiDoor = LuaThread()\ng_AiDoor:Create(nil, function()\n"
        "  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 1) do\n    ThreadIdle()\n  end\n"
        "  gHeroTeleportTo(80.45, -2, 0)\n"
        "  while GetInGameAbsoluteTime() < 22 do\n"
        "    DebugPrint(\"yard clock \", GetInGameAbsoluteTime())\n    ThreadIdle()\n  end\n"
        "  DebugPrint(\"walker off the hero: \", "
        "DebugGetEntity(\"AiFollower\"):DistanceTo(DebugGetEntity(\"Hero\")))\n"
        "  DebugPrint(\"AI door: done\")\nend)\ng_AiDoor:Start()\n";
    folder.Write("DEMO.LUA", demo);
}

GameRun RunDoor(GameFolder& folder) {
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::seconds(240);
    options.signalOnLog = "AI door: done";
    return folder.Run(options);
}

float FromEntry(const Place& p) {
    return std::hypot(p.x - kEntryX, p.z - kEntryZ);
}

TEST(GameRunAiDoors, TheFollowerWaitsAtTheClosedYardDoorThenCrossesItAndStopsBesideTheHero) {
    GameFolder folder;
    IntoTheYard(folder);
    const GameRun run = RunDoor(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogLines("ERROR").empty()) << run.Describe();
    const Door d = Read(run);
    // The door's states for its user, in order, then it is free again.
    const std::vector<int> expected = {1, 2, 3, 4};
    EXPECT_EQ(d.states, expected) << run.Describe();
    EXPECT_TRUE(d.freed);
    // Free at first, then the follower's without a break (it is taken only within the door's reach, and
    // never lets go of it on the way), then free again.
    const std::vector<std::string> lines = {"user none state 0",       "user AiFollower state 1",
                                            "user AiFollower state 2", "user AiFollower state 3",
                                            "user AiFollower state 4", "user none state 0"};
    EXPECT_EQ(d.lines, lines);
    ASSERT_GT(d.waitLine, 0u);
    ASSERT_GT(d.openLine, d.waitLine) << "the follower waits for the door before it opens";
    EXPECT_GE(d.openTime, 7.9);
    EXPECT_LE(d.openTime, 8.1);
    // From its state 2 until the door opens it stands at the door's north side.
    int waiting = 0;
    double lastWait = -1.0;
    for (const Place& p : d.places)
        if (p.line > d.waitLine && p.line < d.openLine) {
            EXPECT_LE(FromEntry(p), 0.1f) << "at (" << p.x << ", " << p.z << ") t " << p.time;
            ++waiting;
            lastWait = p.time;
        }
    EXPECT_GE(waiting, 1);
    EXPECT_LT(lastWait, d.openTime + 1e-6);
    // Nowhere south of the door's side before it opens; past its south side within 3 s of the opening.
    double passed = -1.0;
    for (const Place& p : d.places) {
        if (p.line < d.openLine) {
            EXPECT_GT(p.z, kEntryZ - 0.1f) << "t " << p.time;
        }
        if (p.line > d.openLine && p.z < kExitZ && passed < 0.0) passed = p.time;
    }
    ASSERT_GE(passed, 0.0) << run.Describe();
    EXPECT_LE(passed - d.openTime, 3.0);
    // It crosses the wall's line once, inside the door.
    int crossings = 0;
    for (size_t i = 1; i < d.places.size(); ++i) {
        const Place &a = d.places[i - 1], &b = d.places[i];
        if (!((a.z > 14.0f && b.z <= 14.0f) || (a.z < 14.0f && b.z >= 14.0f))) continue;
        const float x = a.x + (b.x - a.x) * (14.0f - a.z) / (b.z - a.z);
        EXPECT_NEAR(x, 88.0f, 0.6f);
        ++crossings;
    }
    EXPECT_EQ(crossings, 1);
    // And stops beside the hero.
    EXPECT_GE(d.off, 2.1f);
    EXPECT_LE(d.off, 2.9f);
}

// The child of that "name" of a bank record, or null.
JsonValue* Child(JsonValue& record, const std::string& name) {
    if (JsonValue* children = Member(record, "children"))
        for (JsonValue& child : children->items)
            if (JsonValue* n = Member(child, "name"); n && n->text == name) return &child;
    return nullptr;
}

// The demo bank rebuilt with `edit` applied to its placed entities (false from `edit`: the record was not
// there).
void CraftBank(GameFolder& folder, const std::function<bool(JsonValue&)>& edit) {
    const std::filesystem::path generated = Build().binaryDir / "content" / "generated";
    JsonValue bank;
    std::string error;
    ASSERT_TRUE(ParseJson(ReadFile((generated / "placed" / "zorva_paths.json").string()), &bank, &error))
        << error;
    ASSERT_TRUE(edit(bank));
    folder.Write("door_bank.json", WriteJson(bank));
    std::string out;
    ASSERT_EQ(folder.Tool({"container", "build", (folder / "door_bank.json").string(),
                           (folder / "zorva.bnk").string(), "--source",
                           (Build().sourceDir / "content" / "banks" / "zorva").string(), "--source",
                           generated.string(), "--source", (generated / "pathdata").string()},
                          &out),
              0)
        << out;
}

// The demo bank with the yard door's "OpenAfter" past the run's end.
void DoorThatNeverOpens(GameFolder& folder) {
    CraftBank(folder, [](JsonValue& bank) {
        JsonValue* door = NamedEntity(bank, "AiYardDoor");
        JsonValue* open = door ? Child(*door, "OpenAfter") : nullptr;
        if (!open) return false;
        Member(*open, "value")->text = "1000.0";
        return true;
    });
}

TEST(GameRunAiDoors, AtADoorThatNeverOpensTheFollowerWaitsAtItsSideToTheEnd) {
    GameFolder folder;
    IntoTheYard(folder);
    DoorThatNeverOpens(folder);
    const GameRun run = RunDoor(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogLines("ERROR").empty()) << run.Describe();
    const Door d = Read(run);
    EXPECT_EQ(d.openLine, 0u);
    ASSERT_GE(d.states.size(), 2u) << run.Describe();
    EXPECT_EQ(d.states.back(), 2);
    ASSERT_FALSE(d.places.empty());
    for (const Place& p : d.places)
        EXPECT_GT(p.z, kEntryZ - 0.1f) << "t " << p.time;
    EXPECT_LE(FromEntry(d.places.back()), 0.1f);
    // Still north of the wall, about 13.2 m from the hero.
    EXPECT_GT(d.off, 10.0f);
}

// A door whose seed holds only in a zone far away (DemoStart, about the origin): the follower is refused
// there. The door never takes it; it walks to the near end of the door's edge, (88, 15), and stays north
// of the wall to the end, though the door opens at 8 s.
TEST(GameRunAiDoors, OutsideTheDoorsZoneTheFollowerIsRefusedAndWaitsAtTheEdgesNearEnd) {
    GameFolder folder;
    IntoTheYard(folder);
    CraftBank(folder, [](JsonValue& bank) {
        JsonValue* door = NamedEntity(bank, "AiYardDoor");
        JsonValue* seeds = door ? Child(*door, "Seeds") : nullptr;
        JsonValue* list = seeds ? Member(*seeds, "values") : nullptr;
        JsonValue* zone = list && !list->items.empty() ? Child(list->items[0], "refValidityZone") : nullptr;
        if (!zone) return false;
        Member(*zone, "value")->text = "0x5A4F4E4500000001";
        return true;
    });
    const GameRun run = RunDoor(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogLines("ERROR").empty()) << run.Describe();
    const Door d = Read(run);
    EXPECT_GT(d.openLine, 0u);
    EXPECT_TRUE(d.states.empty()) << "the door never has the follower as its user";
    const std::vector<std::string> free = {"user none state 0"};
    EXPECT_EQ(d.lines, free);
    ASSERT_FALSE(d.places.empty()) << run.Describe();
    for (const Place& p : d.places)
        EXPECT_GT(p.z, 14.5f) << "t " << p.time;
    const Place& last = d.places.back();
    EXPECT_LE(std::hypot(last.x - 88.0f, last.z - 15.0f), 0.5f) << last.x << ", " << last.z;
    EXPECT_GT(d.off, 10.0f);
}

// The two walkers that may not open doors sent south of the wall, beside the doorway: the door's link is
// closed to them, so they go round the east wall's end (x 96) and never through the doorway, while the
// follower, which may open doors, crosses inside it.
TEST(GameRunAiDoors, WalkersThatMayNotOpenDoorsGoRoundTheWallsEndAndNeverThroughTheDoorway) {
    GameFolder folder;
    IntoTheYard(folder);
    const std::pair<const char*, float> goals[] = {{"AiWalkerA", 87.0f}, {"AiWalkerB", 90.0f}};
    CraftBank(folder, [&goals](JsonValue& bank) {
        for (const auto& [name, x] : goals) {
            JsonValue* walker = NamedEntity(bank, name);
            JsonValue* goal = walker ? Child(*walker, "Goal") : nullptr;
            JsonValue* gx = goal ? Child(*goal, "X") : nullptr;
            JsonValue* gz = goal ? Child(*goal, "Z") : nullptr;
            if (!gx || !gz) return false;
            Member(*gx, "value")->text = std::to_string(x);
            Member(*gz, "value")->text = "9.0";
        }
        return true;
    });
    const GameRun run = RunDoor(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogLines("ERROR").empty()) << run.Describe();
    auto crossings = [](const Door& d) {
        std::vector<float> xs;
        for (size_t i = 1; i < d.places.size(); ++i) {
            const Place &a = d.places[i - 1], &b = d.places[i];
            if ((a.z > 14.0f) == (b.z > 14.0f)) continue;
            xs.push_back(a.x + (b.x - a.x) * (14.0f - a.z) / (b.z - a.z));
        }
        return xs;
    };
    for (const auto& [name, x] : goals) {
        const Door d = Read(run, name);
        EXPECT_TRUE(d.states.empty()) << name << " never uses the door";
        const std::vector<float> xs = crossings(d);
        ASSERT_FALSE(xs.empty()) << name << " never got south of the wall\n" << run.Describe();
        for (float at : xs)
            EXPECT_GT(at, 96.0f) << name;
        // It reaches its goal south of the wall.
        ASSERT_FALSE(d.places.empty());
        EXPECT_LE(std::hypot(d.places.back().x - x, d.places.back().z - 9.0f), 1.0f)
            << name << " at " << d.places.back().x << ", " << d.places.back().z;
    }
    const std::vector<float> follower = crossings(Read(run));
    ASSERT_EQ(follower.size(), 1u);
    EXPECT_NEAR(follower[0], 88.0f, 0.6f);
}

}  // namespace ai_doors
}  // namespace
}  // namespace zorva::test
