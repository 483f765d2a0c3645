#include "engine/flash/actions/variables.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/flash/oxcflash.h"
#include "engine/platform/contract.h"

namespace flash {

namespace {

constexpr size_t kNameChars = kVariableNameBytes - 1;

char FoldCase(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Names compare without regard to ASCII case over the 31 characters a record keeps.
bool SameName(const char* stored, const char* name) {
    for (size_t i = 0; i < kNameChars; ++i) {
        if (FoldCase(stored[i]) != FoldCase(name[i])) return false;
        if (name[i] == 0) return true;
    }
    return true;
}

void CopyText(char* out, const char* text, size_t bytes) {
    size_t n = 0;
    while (n + 1 < bytes && text[n]) {
        out[n] = text[n];
        ++n;
    }
    std::memset(out + n, 0, bytes - n);
}

// A value's text cut to the buffer: a text too long ends at the last whole UTF-8 character that fits, so
// that what a movie shows never ends in half a letter.
void CopyValueText(char* out, const char* text, size_t bytes) {
    size_t n = 0;
    while (n + 1 < bytes && text[n])
        ++n;
    if (text[n])
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    std::memcpy(out, text, n);
    std::memset(out + n, 0, bytes - n);
}

const char* LinkedText(const Variable& record) {
    const char* text;
    std::memcpy(&text, record.value, sizeof text);
    return text;
}

void LogTableFull() {
    g_oxCFlash.Error("Not enough elements in the variables array, set 'numActionVar' to a higher value.\n");
}

}  // namespace

void FormatMovieNumber(float value, char* buffer, size_t size) {
    if (!buffer || size == 0) return;
    char text[64];
    size_t n = 0;
    if (std::isnan(value)) value = 0.0f;
    if (value < 0.0f) {
        text[n++] = '-';
        value = -value;
    }
    double integer = std::trunc(static_cast<double>(value));
    // An infinity has no fraction (infinity minus itself would be a NaN); its integer part is clamped below.
    double fraction = std::isinf(value) ? 0.0 : static_cast<double>(value) - integer;
    if (fraction + 0.001 >= 1.0) {
        integer += 1.0;
        fraction = 0.0;
    }
    const auto f = static_cast<uint32_t>(std::floor(fraction * 10000.0 + 0.5));
    // The integer part is 64-bit: larger values are clamped to its highest.
    const long long whole = integer >= 9223372036854775807.0 ? INT64_MAX : static_cast<long long>(integer);
    int written = std::snprintf(text + n, sizeof text - n, "%lld", whole);
    if (written > 0) n += static_cast<size_t>(written);
    if (f > 0 && f < 10000) {
        char digits[5];
        std::snprintf(digits, sizeof digits, "%04u", f);
        size_t last = 4;
        while (last > 0 && digits[last - 1] == '0')
            --last;
        text[n++] = '.';
        for (size_t i = 0; i < last; ++i)
            text[n++] = digits[i];
    }
    text[n] = 0;
    CopyText(buffer, text, size);
}

void VariableStore::Init(Variable* table, uint32_t size) {
    ZORVA_ASSERT(table && size > 0, "a variable table of %u records at %p", size, static_cast<void*>(table));
    table_ = table;
    size_ = size;
    count_ = 0;
    std::memset(table_, 0, sizeof(Variable) * size);
}

uint32_t VariableStore::Hash(uint32_t owner, const char* name, uint32_t size) {
    if (!name || !name[0]) return 0;
    uint32_t h = owner;
    uint8_t group[4] = {};
    size_t position = 0;
    for (size_t i = 0; i < kNameChars && name[i]; ++i) {
        group[position] = static_cast<uint8_t>(name[i]);
        if (++position == 4) {
            uint32_t word;
            std::memcpy(&word, group, 4);
            h += word & 0xDFDFDFDFu;
            position = 0;
        }
    }
    if (position != 0) {
        uint32_t word;
        std::memcpy(&word, group, 4);
        h += word & 0xDFDFDFDFu;
    }
    return size ? h % size : 0;
}

Variable* VariableStore::Find(uint32_t owner, const char* name) {
    if (!name || !table_) return nullptr;
    Variable* r = &table_[Hash(owner, name, size_)];
    // A chain never holds more records than the table: the bound keeps a damaged table from looping.
    for (uint32_t steps = 0; r && r->type != kVariableFree && steps < size_; ++steps) {
        if (r->owner == owner && SameName(r->name, name)) return r;
        r = r->next ? &table_[r->next - 1] : nullptr;
    }
    return nullptr;
}

int32_t VariableStore::FirstFree() const {
    for (uint32_t i = 0; i < size_; ++i)
        if (table_[i].type == kVariableFree) return static_cast<int32_t>(i);
    return -1;
}

Variable* VariableStore::FindOrCreate(uint32_t owner, const char* name) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!name || !table_) return nullptr;
    const uint32_t h = Hash(owner, name, size_);
    Variable* r = &table_[h];
    if (r->type == kVariableFree) return r;
    const uint32_t h2 = Hash(r->owner, r->name, size_);
    if (h2 == h) {
        Variable* last = r;
        for (uint32_t steps = 0; steps < size_; ++steps) {
            if (last->owner == owner && SameName(last->name, name)) return last;
            if (!last->next) break;
            last = &table_[last->next - 1];
        }
        const int32_t free = FirstFree();
        if (free < 0) {
            LogTableFull();
            return nullptr;
        }
        last->next = static_cast<uint32_t>(free) + 1;
        return &table_[free];
    }
    // The home record belongs to another chain: move it out of the way, then it heads this chain.
    const int32_t free = FirstFree();
    if (free < 0) {
        LogTableFull();
        return nullptr;
    }
    table_[free] = *r;
    Variable* predecessor = &table_[h2];
    for (uint32_t steps = 0; steps < size_ && predecessor->next && predecessor->next - 1 != h; ++steps)
        predecessor = &table_[predecessor->next - 1];
    if (predecessor->next - 1 == h) predecessor->next = static_cast<uint32_t>(free) + 1;
    r->type = kVariableFree;
    r->owner = 0;
    r->next = 0;
    return r;
}

Variable* VariableStore::Take(Variable* record, uint32_t owner, const char* name, uint32_t type) {
    if (record->type == kVariableFree) {
        CopyText(record->name, name, kVariableNameBytes);
        record->owner = owner;
        ++count_;
    }
    record->type = type;
    std::memset(record->value, 0, kVariableValueBytes);
    return record;
}

void VariableStore::SetNumber(uint32_t owner, const char* name, float number) {
    if (!name) return;
    Variable* record = FindOrCreate(owner, name);
    if (!record) return;
    Take(record, owner, name, kVariableNumber);
    std::memcpy(record->value, &number, sizeof number);
}

void VariableStore::SetString(uint32_t owner, const char* name, const char* text) {
    if (!name || !text) return;
    Variable* record = FindOrCreate(owner, name);
    if (!record) return;
    Take(record, owner, name, kVariableString);
    CopyValueText(reinterpret_cast<char*>(record->value), text, kVariableValueBytes);
}

void VariableStore::SetLinked(uint32_t owner, const char* name, const char* text) {
    if (!name || !text) return;
    Variable* record = FindOrCreate(owner, name);
    if (!record) return;
    Take(record, owner, name, kVariableLinked);
    std::memcpy(record->value, &text, sizeof text);
}

bool VariableStore::GetText(uint32_t owner, const char* name, char* buffer, size_t size) {
    if (buffer && size) buffer[0] = 0;
    const Variable* record = Find(owner, name);
    if (!record) return false;
    if (!buffer || size == 0) return true;
    switch (record->type) {
        case kVariableString:
            CopyValueText(buffer, reinterpret_cast<const char*>(record->value), size);
            break;
        case kVariableLinked:
        case kVariableWritableLinked: {
            const char* text = LinkedText(*record);
            CopyValueText(buffer, text ? text : "", size);
            break;
        }
        default: {
            float number;
            std::memcpy(&number, record->value, sizeof number);
            FormatMovieNumber(number, buffer, size);
            break;
        }
    }
    return true;
}

void VariableStore::DeleteOwner(uint32_t owner) {
    if (!table_) return;
    for (uint32_t i = 0; i < size_;) {
        Variable& r = table_[i];
        const bool asked = owner == 0 ? r.owner != 0 : r.owner == owner;
        if (r.type == kVariableFree || !asked) {
            ++i;
            continue;
        }
        if (r.next) {
            // Every record from here on takes its successor's variable; the chain loses its last record.
            Variable* at = &r;
            Variable* successor = &table_[at->next - 1];
            for (uint32_t steps = 0; steps < size_; ++steps) {
                at->type = successor->type;
                at->owner = successor->owner;
                std::memcpy(at->name, successor->name, kVariableNameBytes);
                std::memcpy(at->value, successor->value, kVariableValueBytes);
                if (!successor->next) break;
                at = successor;
                successor = &table_[successor->next - 1];
            }
            at->next = 0;
            successor->type = kVariableFree;
            successor->owner = 0;
            successor->next = 0;
            successor->name[0] = 0;
            --count_;
            continue;  // the same index now holds the successor's variable
        }
        const uint32_t head = Hash(r.owner, r.name, size_);
        Variable* predecessor = &table_[head];
        for (uint32_t steps = 0; steps < size_ && predecessor->next && predecessor->next - 1 != i; ++steps)
            predecessor = &table_[predecessor->next - 1];
        if (predecessor->next && predecessor->next - 1 == i) predecessor->next = 0;
        r.type = kVariableFree;
        r.owner = 0;
        r.next = 0;
        r.name[0] = 0;
        --count_;
        ++i;
    }
}

bool VariableStore::Restore(const uint8_t* snapshot, size_t bytes, uint32_t* nextInstanceId) {
    if (!snapshot || !table_ || bytes != SnapshotBytes(size_)) {
        g_oxCFlash.Error("Saved movie variables refused: %zu bytes for a table of %u records\n", bytes,
                         size_);
        return false;
    }
    const uint8_t* records = snapshot + 4;
    // Snapshots are the game's own, but a damaged one must not leave a chain running out of the table or
    // round in a loop.
    for (uint32_t i = 0; i < size_; ++i) {
        Variable r;
        std::memcpy(&r, records + size_t{i} * sizeof(Variable), sizeof r);
        const bool knownType = r.type == kVariableFree || r.type == kVariableNumber ||
                               r.type == kVariableLinked || r.type == kVariableString ||
                               r.type == kVariableWritableLinked;
        if (!knownType || r.next > size_) {
            g_oxCFlash.Error("Saved movie variables refused: record %u is damaged\n", i);
            return false;
        }
    }
    for (uint32_t i = 0; i < size_; ++i) {
        uint32_t at = i;
        for (uint32_t steps = 0;; ++steps) {
            uint32_t next;
            std::memcpy(&next, records + size_t{at} * sizeof(Variable) + offsetof(Variable, next), 4);
            if (!next) break;
            if (steps >= size_) {
                g_oxCFlash.Error("Saved movie variables refused: a chain loops at record %u\n", i);
                return false;
            }
            at = next - 1;
        }
    }
    // A saved link points at game text that may have been freed since the snapshot was taken, so the
    // saved pointer is never used. The game links a variable to text it keeps up to date (a name, a
    // counter): when the same owner's variable is linked now, it stays linked to what the game links it
    // to now; otherwise nothing live backs it and it comes back as an empty string.
    std::vector<Variable> restored(size_);
    std::memcpy(restored.data(), records, sizeof(Variable) * size_);
    for (Variable& r : restored) {
        r.name[kVariableNameBytes - 1] = 0;
        if (r.type != kVariableLinked && r.type != kVariableWritableLinked) continue;
        const Variable* live = Find(r.owner, r.name);
        if (live && (live->type == kVariableLinked || live->type == kVariableWritableLinked)) {
            r.type = live->type;
            std::memcpy(r.value, live->value, kVariableValueBytes);
        } else {
            r.type = kVariableString;
            std::memset(r.value, 0, kVariableValueBytes);
        }
    }
    std::memcpy(table_, restored.data(), sizeof(Variable) * size_);
    count_ = 0;
    for (uint32_t i = 0; i < size_; ++i) {
        Variable& r = table_[i];
        if (r.type != kVariableFree) ++count_;
        if (r.type == kVariableString) r.value[kVariableValueBytes - 1] = 0;
        if (r.next && nextInstanceId && r.owner >= *nextInstanceId) *nextInstanceId = r.owner + 1;
    }
    return true;
}

}  // namespace flash
