// The stand-ins: every place where the game calls a subsystem that is not built yet (or not yet wired into
// the program) and a small placeholder answers instead. They are listed here, in one table, so that a run
// says what it does not do yet: start-up logs one "Stand-in: ..." line per entry.
//
// When a subsystem lands, its entries go from the table in the same change, with the placeholder bodies
// in stand_ins.cpp; the game-run tests fail while a stand-in's end marker (the symbol of the real code) is
// in the program and its line is still logged.
#pragma once

#include <cstddef>

class oxLogChannel;

struct StandIn {
    const char* what;   // what the placeholder does instead of the real thing
    const char* owner;  // the subsystem it stands for
    // The symbol (a demangled name, or its start) whose definition in the program means the owner has
    // landed and the stand-in must go.
    const char* endsWith;
    // The owner exists but the game does not call it yet: the line says "not wired in yet".
    bool ownerExists;
};

extern const StandIn kStandIns[];
extern const size_t kStandInCount;

// "Stand-in: <what> (<owner> not built yet)", or "... not wired in yet)", one line per entry.
void LogStandIns(oxLogChannel& channel);
