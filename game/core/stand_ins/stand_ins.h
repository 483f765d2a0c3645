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
    // The symbol whose definition in the program means the owner has landed and the stand-in must go,
    // written in full as the program names it: a class, a global, a free function, or a member as
    // `Class::Member` (a bare member name would never match the program's `Class::Member`).
    const char* endsWith;
    // The owner exists but the game does not call it yet: the line says "not wired in yet".
    bool ownerExists;
};

extern const StandIn kStandIns[];
extern const size_t kStandInCount;

// The end symbols the table may use, kept beside it: each is the name the owner's design gives its central
// class, object or function, with what it names. An entry ends on one of these; an entry added for a new
// owner adds its symbol here, and the review of that addition checks the name against the owner's design
// (a name of our own invention would never be defined, so its entry would outlive the owner unnoticed).
struct StandInEndSymbol {
    const char* symbol;
    const char* names;
};
extern const StandInEndSymbol kStandInEndSymbols[];
extern const size_t kStandInEndSymbolCount;

// "Stand-in: <what> (<owner> not built yet)", or "... not wired in yet)", one line per entry.
void LogStandIns(oxLogChannel& channel);
