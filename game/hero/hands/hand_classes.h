// The classes of the hero's hands and of the characters' interactions as the behaviour registry should
// hold them: one row per class in the order the hand side links them (code, parent, states, the 64-bit
// class flag word, the owning entity class). Start-up checks what is registered against these rows once
// the registry is built, so that a class given the wrong parent, state count or flags shows at once;
// classes not built yet are only counted.
//
// "HLKY" and "HLSY" are registered here: the hand base `CHeroHandBehavior` under two more codes, with one
// factory, differing only in state 2. Main thread only.
#pragma once

#include <cstdint>

struct CBehaviorClassDesc;

struct CHandClassRow {
    const char* code;
    const char* parent;
    uint32_t states;
    uint64_t flags;  // high half, low half
    const char* owner;
};

inline constexpr int32_t kHandClassRowCount = 48;
extern const CHandClassRow kHandClassRows[kHandClassRowCount];

struct CHandClassCheck {
    int32_t registered = 0;  // rows whose code the registry holds
    int32_t differing = 0;   // of those, the rows whose descriptor does not match
};

// The class flag word of a descriptor: its high half above its category mask.
uint64_t ClassFlagWord(const CBehaviorClassDesc& desc);
// Whether the descriptor matches the row; null descriptors never do.
bool HandClassMatchesRow(const CBehaviorClassDesc* desc, const CHandClassRow& row);

// After the behaviour registry is built: logs "Hand classes: %d of 48 registered, %d differ" and, as an
// error, each registered row that differs.
CHandClassCheck CheckHandClassTable();

// Registers "HLKY" and "HLSY".
void RegisterHeroPlainHandBehaviorClasses();
extern CBehaviorClassDesc g_HeroHandClassHLKY;
extern CBehaviorClassDesc g_HeroHandClassHLSY;
