// The named animation variables that command graphs set and test: 64 entries, never removed, each
// keeping its index; names compared exactly (case-sensitive) and kept whole up to 32 characters.
#pragma once

#include <cstdint>

enum EAnmVarType : uint32_t {
    kAnmVarText = 0,
    kAnmVarInt1 = 1,
    kAnmVarInt2 = 2,
    kAnmVarFloat = 3,
    kAnmVar64 = 4,
};

struct oxAnmVariable {
    static constexpr uint32_t kNameLength = 32;
    static constexpr uint32_t kTextLength = 64;

    char name[kNameLength + 1] = {};
    uint32_t type = 0;
    uint32_t words[2] = {};
    char text[kTextLength + 1] = {};
};

struct oxAnmVariableTable {
    static constexpr uint32_t kCapacity = 64;
    oxAnmVariable entries[kCapacity];
    uint32_t count = 0;
};

oxAnmVariableTable& oxAnmVariables();
void oxAnmClearVariables();

// Entry index or -1.
int32_t oxAnmFindVar(const char* name);
// Appends an entry; -1 (logged) when the table is full.
int32_t oxAnmAddVar(const char* name);
// Setters create the entry when the name is new; false when the table is full.
bool oxAnmSetVarText(const char* name, const char* text);
bool oxAnmSetVar1(const char* name, uint32_t value);
bool oxAnmSetVar2(const char* name, uint32_t value);
bool oxAnmSetVar3(const char* name, float value);
bool oxAnmSetVar64(const char* name, uint32_t low, uint32_t high);
bool oxAnmSetVarFrom(const oxAnmVariable& record);
void oxAnmCopyVarValue(const oxAnmVariable& source, oxAnmVariable& destination);
// Getters: false, output untouched, for an unknown name; none checks the type.
bool oxAnmGetVar(const char* name, uint32_t* value);
bool oxAnmGetVar64(const char* name, uint32_t pair[2]);
bool oxAnmGetVarText(const char* name, const char** text);
