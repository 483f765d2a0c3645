// Movie variables: named values owned by clip instances, kept per player in one fixed table with
// coalesced hashing, so that setting a variable never allocates. Chains link records by index, so a
// table can be copied or restored anywhere. Main thread only, with the table's player current.
#pragma once

#include <cstddef>
#include <cstdint>

namespace flash {

enum VariableType : uint32_t {
    kVariableFree = 0,
    kVariableNumber = 1,
    kVariableLinked = 2,
    kVariableString = 4,
    kVariableWritableLinked = 5,
};

constexpr uint32_t kVariableNameBytes = 32;  // at most 31 characters and the zero
constexpr uint32_t kVariableValueBytes = 32;

struct Variable {
    uint32_t type;
    uint32_t owner;  // the instance id of the owning clip
    uint32_t next;   // 1 + the index of the next record of the chain; 0 for none
    char name[kVariableNameBytes];
    uint8_t value[kVariableValueBytes];  // f32, a text pointer (linked), or the text itself
};
static_assert(sizeof(Variable) == 76, "the variable record keeps its 76 bytes");

// f32 to text as movies show numbers ("2", "2.5", "1.05", "-0.25"); buffer of at least 32 bytes.
void FormatMovieNumber(float value, char* buffer, size_t size);

class VariableStore {
  public:
    // Takes the table (of `size` records, none is a broken contract) and clears it.
    void Init(Variable* table, uint32_t size);

    // Home record index of a name; names count for their first 31 characters, as they are stored.
    static uint32_t Hash(uint32_t owner, const char* name, uint32_t size);

    Variable* Find(uint32_t owner, const char* name);
    // A record for the variable: its own, or a free one the caller fills. Null, with the message about
    // numActionVar, when the table is full.
    Variable* FindOrCreate(uint32_t owner, const char* name);

    // Nothing when the name (or the text) is null; a full table drops the value after the message.
    void SetNumber(uint32_t owner, const char* name, float number);
    void SetString(uint32_t owner, const char* name, const char* text);
    void SetLinked(uint32_t owner, const char* name, const char* text);

    // The variable's text (numbers formatted), cut to the buffer; false and an empty buffer when the
    // variable does not exist.
    bool GetText(uint32_t owner, const char* name, char* buffer, size_t size);

    // Every variable of the owner; 0 deletes every variable whose owner is not 0.
    void DeleteOwner(uint32_t owner);

    // Puts back a table saved by the game: a u32 (the saved table's old address, not used), the records,
    // and a trailing u32. Refused (false, nothing changed) when the snapshot is not of this table's size or
    // its records are not sound tables (a chain out of range or looping, a bad type). Clip instance ids at
    // or above *nextInstanceId that own chained records move the counter past them. Saved links are never
    // followed: a linked variable keeps the link the game set in this table for the same owner and name,
    // and without one comes back as an empty string.
    bool Restore(const uint8_t* snapshot, size_t bytes, uint32_t* nextInstanceId);
    static size_t SnapshotBytes(uint32_t size) { return 8 + size_t{size} * sizeof(Variable); }

    Variable* Table() const { return table_; }
    uint32_t Size() const { return size_; }
    int32_t Count() const { return count_; }

  private:
    Variable* Take(Variable* record, uint32_t owner, const char* name, uint32_t type);
    int32_t FirstFree() const;
    uint32_t IndexOf(const Variable* record) const { return static_cast<uint32_t>(record - table_); }

    Variable* table_ = nullptr;
    uint32_t size_ = 0;
    int32_t count_ = 0;
};

}  // namespace flash
