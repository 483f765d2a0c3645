/*
 * Keeps named values in singly linked lists of pooled records and fills library variables in
 * place. The setters share one path: Prepare finds or adds the record, BeginChange saves the old
 * value, and only then is the new value written. Merge follows the same order for each source
 * record, while CaptureLibraryVariables stores values without marking a change. Lookups walk a
 * list from its front, and the lists draw on the one pool in g_AnimationManager.
 */
#include "game/characters/animation/anim_var_list.h"

#include <cstring>

#include "game/characters/animation/animation_manager.h"

namespace {

// strncpy adds no terminator when the source reaches its limit, so the zero fill beforehand is
// what ends a name of 31 or more characters. A null name leaves the field empty.
void CopyName(oxAnmVariable* variable, const char* name) {
    std::memset(variable->name, 0, sizeof variable->name);
    if (name) std::strncpy(variable->name, name, kAnimVarNameMax);
}

void CopyText(oxAnmVariable* variable, const char* text) {
    std::memset(variable->text, 0, sizeof variable->text);
    if (text) std::strncpy(variable->text, text, kAnimVarTextMax);
}

void SetWords(oxAnmVariable* variable, uint32_t type, uint32_t low, uint32_t high) {
    variable->type = type;
    variable->words[0] = low;
    variable->words[1] = high;
}

// The value before the first change since the flags were cleared is kept.
void BeginChange(CAnimVar* record) {
    if (!(record->flags & kAnimVarChanged)) record->previous = record->current;
    record->flags |= kAnimVarChanged;
}

// The words are compared unsigned: with a zero high word, 9999 is a plain integer and 10000 an id,
// and a low word of -1 reads as 4294967295 and is an id too.
bool IdLike(uint32_t low, uint32_t high) {
    const bool none = low == 0xFFFFFFFFu && high == 0xFFFFFFFFu;
    return !none && (high > 0 || low >= 10000);
}

// The record of that name in `list`, or null.
CAnimVar* FindIn(CAnimVar* first, const char* name) {
    for (CAnimVar* record = first; record; record = record->next)
        if (std::strncmp(record->current.name, name, oxAnmVariable::kNameLength) == 0) return record;
    return nullptr;
}

}  // namespace

void MakeIntVariable(oxAnmVariable* variable, const char* name, int32_t value) {
    *variable = oxAnmVariable{};
    CopyName(variable, name);
    SetWords(variable, kAnmVarInt2, static_cast<uint32_t>(value), 0);
}

void MakeStringVariable(oxAnmVariable* variable, const char* name, const char* text) {
    *variable = oxAnmVariable{};
    CopyName(variable, name);
    variable->type = kAnmVarText;
    CopyText(variable, text);
}

CAnimVar* CAnimVarList::Take() {
    return g_AnimationManager.TakeVar();
}

// No search for an equal name is made, so a caller that needs unique names looks first. The
// record's previous value is not written here and can be left from an earlier use; BeginChange
// fills it.
CAnimVar* CAnimVarList::Add(const oxAnmVariable& source) {
    CAnimVar* record = Take();
    if (!record) return nullptr;
    record->flags = 0;
    record->current = source;
    record->next = first_;
    first_ = record;
    return record;
}

void CAnimVarList::Clear() {
    // The head moves on before the record is given back, because GiveBackVar reuses the record's
    // next link for the free list.
    while (first_) {
        CAnimVar* record = first_;
        first_ = record->next;
        g_AnimationManager.GiveBackVar(record);
    }
}

CAnimVar* CAnimVarList::Find(const char* name) const {
    return name ? FindIn(first_, name) : nullptr;
}

uint32_t CAnimVarList::Count() const {
    uint32_t n = 0;
    for (const CAnimVar* record = first_; record; record = record->next)
        ++n;
    return n;
}

// The neutral value serves a new record only; an existing one comes back with its kind and value
// untouched. A first SetFloat of 0.5 therefore leaves 0 in previous and 0.5 in current, and a
// second of 0.7 changes current alone while the changed flag stays set.
CAnimVar* CAnimVarList::Prepare(const char* name, const oxAnmVariable& neutral) {
    if (!name) return nullptr;
    // A longer name is looked up as it is kept.
    oxAnmVariable key;
    CopyName(&key, name);
    if (CAnimVar* record = FindIn(first_, key.name)) return record;
    oxAnmVariable fresh = neutral;
    CopyName(&fresh, name);
    return Add(fresh);
}

CAnimVar* CAnimVarList::SetId(const char* name, uint32_t low, uint32_t high) {
    const bool idLike = IdLike(low, high);
    oxAnmVariable neutral;
    if (idLike)
        SetWords(&neutral, kAnmVar64, 0xFFFFFFFFu, 0xFFFFFFFFu);
    else
        SetWords(&neutral, kAnmVarInt2, 0xFFFFFFFFu, 0);
    CAnimVar* record = Prepare(name, neutral);
    if (!record) return nullptr;
    BeginChange(record);
    // The kind follows the newest value: setting 20000 and then 5 under one name turns the record
    // from kind 4 into kind 2.
    if (idLike)
        SetWords(&record->current, kAnmVar64, low, high);
    else
        SetWords(&record->current, kAnmVarInt2, low, 0);
    return record;
}

CAnimVar* CAnimVarList::SetFloat(const char* name, float value) {
    oxAnmVariable neutral;
    SetWords(&neutral, kAnmVarFloat, 0, 0);
    CAnimVar* record = Prepare(name, neutral);
    if (!record) return nullptr;
    BeginChange(record);
    // NaN counts as 0.
    const float clamped = value >= 1.0f ? 1.0f : (value > 0.0f ? value : 0.0f);
    uint32_t bits;
    std::memcpy(&bits, &clamped, 4);
    SetWords(&record->current, kAnmVarFloat, bits, 0);
    return record;
}

CAnimVar* CAnimVarList::SetString(const char* name, const char* text) {
    oxAnmVariable neutral;
    neutral.type = kAnmVarText;
    CAnimVar* record = Prepare(name, neutral);
    if (!record) return nullptr;
    BeginChange(record);
    SetWords(&record->current, kAnmVarText, 0, 0);
    CopyText(&record->current, text);
    return record;
}

CAnimVar* CAnimVarList::SetId64(const char* name, uint32_t low, uint32_t high) {
    oxAnmVariable neutral;
    SetWords(&neutral, kAnmVar64, 0, 0);
    CAnimVar* record = Prepare(name, neutral);
    if (!record) return nullptr;
    BeginChange(record);
    SetWords(&record->current, kAnmVar64, low, high);
    return record;
}

void CAnimVarList::Merge(const CAnimVarList& source) {
    for (const CAnimVar* from = source.first_; from; from = from->next) {
        CAnimVar* record = FindIn(first_, from->current.name);
        if (!record) record = Add(from->current);
        if (!record) continue;  // the pool is full: dropped
        // A record just added already holds the source value, so its previous and current values
        // come out equal. The source's flags are not carried over.
        BeginChange(record);
        record->current = from->current;
    }
}

void CAnimVarList::CaptureLibraryVariables() {
    const oxAnmVariableTable& table = oxAnmVariables();
    const uint32_t count =
        table.count < oxAnmVariableTable::kCapacity ? table.count : oxAnmVariableTable::kCapacity;
    for (uint32_t i = 0; i < count; ++i) {
        oxAnmVariable entry = table.entries[i];
        // The name is read from the table and not from the local copy, since CopyName zeroes its
        // destination before it reads the source.
        CopyName(&entry, table.entries[i].name);  // kept at 31 characters like every record's
        if (CAnimVar* record = FindIn(first_, entry.name))
            record->current = entry;
        else
            Add(entry);
    }
}
