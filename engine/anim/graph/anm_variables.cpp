/*
 * Keeps one table of named variables, searched linearly from the front. Setters go through Entry,
 * which finds a name or appends it, and then store a type with either raw 32-bit words or a text.
 * Getters hand back the stored form without converting it.
 */
#include "engine/anim/graph/anm_variables.h"

#include <cstring>

#include "engine/anim/oxanimbase.h"

namespace {

oxAnmVariableTable s_Variables;

// Writes up to limit + 1 bytes, which is why the name and text buffers have one extra: a
// 40-character name keeps 32 characters and a terminator.
void CopyCut(char* to, const char* from, size_t limit) {
    const size_t n = strnlen(from, limit);
    std::memcpy(to, from, n);
    to[n] = '\0';
}

// In a full table, names already present can still be set; only new ones give null.
oxAnmVariable* Entry(const char* name) {
    int32_t index = oxAnmFindVar(name);
    if (index < 0) index = oxAnmAddVar(name);
    return index < 0 ? nullptr : &s_Variables.entries[index];
}

}  // namespace

oxAnmVariableTable& oxAnmVariables() {
    return s_Variables;
}

void oxAnmClearVariables() {
    // Old contents stay until oxAnmAddVar resets the slot it reuses. Indices handed out earlier no
    // longer name their variables.
    s_Variables.count = 0;
}

int32_t oxAnmFindVar(const char* name) {
    for (uint32_t i = 0; i < s_Variables.count; ++i)
        // Names are kept to 32 characters: a longer one finds the entry its first 32 made.
        if (std::strncmp(s_Variables.entries[i].name, name, oxAnmVariable::kNameLength) == 0)
            return static_cast<int32_t>(i);
    return -1;
}

// Does not look for the name first: adding an existing one makes a second entry that oxAnmFindVar,
// stopping at the first match, does not reach.
int32_t oxAnmAddVar(const char* name) {
    if (s_Variables.count >= oxAnmVariableTable::kCapacity) {
        g_oxAnimBase.Error("Animation variable %.32s refused: the table holds %u variables\n", name,
                           oxAnmVariableTable::kCapacity);
        return -1;
    }
    oxAnmVariable& entry = s_Variables.entries[s_Variables.count];
    entry = oxAnmVariable{};
    CopyCut(entry.name, name, oxAnmVariable::kNameLength);
    return static_cast<int32_t>(s_Variables.count++);
}

bool oxAnmSetVarText(const char* name, const char* text) {
    oxAnmVariable* entry = Entry(name);
    if (!entry) return false;
    entry->type = kAnmVarText;
    CopyCut(entry->text, text, oxAnmVariable::kTextLength);
    return true;
}

namespace {

bool SetWords(const char* name, uint32_t type, uint32_t low, uint32_t high) {
    oxAnmVariable* entry = Entry(name);
    if (!entry) return false;
    entry->type = type;
    entry->words[0] = low;
    entry->words[1] = high;
    return true;
}

}  // namespace

bool oxAnmSetVar1(const char* name, uint32_t value) {
    return SetWords(name, kAnmVarInt1, value, 0);
}

bool oxAnmSetVar2(const char* name, uint32_t value) {
    return SetWords(name, kAnmVarInt2, value, 0);
}

bool oxAnmSetVar3(const char* name, float value) {
    uint32_t word;
    // Stores the bits, not a converted number: 1.0f becomes 0x3F800000, and oxAnmGetVar returns
    // that word.
    std::memcpy(&word, &value, 4);
    return SetWords(name, kAnmVarFloat, word, 0);
}

bool oxAnmSetVar64(const char* name, uint32_t low, uint32_t high) {
    return SetWords(name, kAnmVar64, low, high);
}

bool oxAnmSetVarFrom(const oxAnmVariable& record) {
    oxAnmVariable* entry = Entry(record.name);
    if (!entry) return false;
    oxAnmCopyVarValue(record, *entry);
    return true;
}

// The name is left alone, and for one-word types the high word too: copying integer 9 over the
// pair {5, 7} leaves {9, 7}, where SetWords would store {9, 0}.
void oxAnmCopyVarValue(const oxAnmVariable& source, oxAnmVariable& destination) {
    destination.type = source.type;
    switch (source.type) {
        case kAnmVarText:
            CopyCut(destination.text, source.text, oxAnmVariable::kTextLength);
            break;
        case kAnmVarInt1:
        case kAnmVarInt2:
        case kAnmVarFloat:
            destination.words[0] = source.words[0];
            break;
        case kAnmVar64:
            destination.words[0] = source.words[0];
            destination.words[1] = source.words[1];
            break;
        default:
            break;
    }
}

bool oxAnmGetVar(const char* name, uint32_t* value) {
    const int32_t index = oxAnmFindVar(name);
    if (index < 0) return false;
    *value = s_Variables.entries[index].words[0];
    return true;
}

bool oxAnmGetVar64(const char* name, uint32_t pair[2]) {
    const int32_t index = oxAnmFindVar(name);
    if (index < 0) return false;
    pair[0] = s_Variables.entries[index].words[0];
    pair[1] = s_Variables.entries[index].words[1];
    return true;
}

// The pointer leads into the table, so a later change of the variable's text shows through it.
bool oxAnmGetVarText(const char* name, const char** text) {
    const int32_t index = oxAnmFindVar(name);
    if (index < 0) return false;
    *text = s_Variables.entries[index].text;
    return true;
}
