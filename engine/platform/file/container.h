// Bank containers: the checksummed block through which every bank file is read. A document is a view
// over a buffer already in memory; nothing is copied. Entries are found by index or by path through
// the container's name tree. Every offset, count and name-tree walk is checked against the buffer and
// its sections, so a damaged container answers with an error code instead of reading outside it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/platform/oxlib.h"

// Error codes of the container functions.
enum : int32_t {
    kBankOk = 0,
    kBankNotOpen = 1,         // no container open
    kBankBadSize = 2,         // size or bounds error
    kBankBadTag = 3,          // bad tag or checksum mismatch
    kBankOtherByteOrder = 4,  // a container of the other byte order
    kBankUnsupported = 5,     // unsupported header
    kBankBadIndex = 6,        // entry index out of range
};

inline constexpr size_t kBankPathLength = 512;
inline constexpr size_t kBankDateTextLength = 20;

// A checksummed section of the container: its data and byte size (null when absent).
struct oxBankSection {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
};

// An open container.
struct oxBankDocument {
    const uint8_t* buffer = nullptr;
    size_t size = 0;
    uint8_t open = 0;
    const uint8_t* header = nullptr;  // file offset 8
    oxBankSection nameTree;
    oxBankSection entryTable;
    oxBankSection codeTable;
    oxBankSection nameToEntry;
    oxBankSection fifth;  // validated, not used
};

struct oxBankDate {
    uint32_t year = 0;
    uint32_t month = 0;
    uint32_t day = 0;
    uint32_t hour = 0;
    uint32_t minute = 0;
    uint32_t second = 0;
};

struct oxBankEntryInfo {
    uint32_t firstCode = 0;
    uint32_t secondCode = 0;
    uint32_t size = 0;
    uint32_t storedSize = 0;  // the size, or less when the next entry's data starts sooner
    oxBankDate date;
    uint32_t reserved = 0;
    const uint8_t* data = nullptr;
    int32_t index = -1;
    char name[kBankPathLength] = {};
    char dateText[kBankDateTextLength] = {};
    uint8_t wantName = 0;
};

// 0 for "KNAB" at offset 8, 4 for "BANK" (the other byte order), 3 otherwise (also when too short).
int32_t BankCheckTag(const void* buffer, size_t size);
int32_t BankOpen(oxBankDocument* document, const void* buffer, size_t size);
// The entry count, 0 when no container is open.
uint32_t BankEntryCount(const oxBankDocument& document);
// The name index of the first file whose path ends with `path` (letters compared without case), -1
// when none does.
int32_t BankFindNameIndex(const oxBankSection& nameTree, const char* path);
// Writes the plain path of name index `nameIndex` ("Textures\WALL.DDS"); false when there is no such
// name or the path does not fit in `capacity` bytes.
bool BankNameFromIndex(const oxBankSection& nameTree, int32_t nameIndex, char* out, size_t capacity);
// The entry index of a name index, -1 when there is none.
int32_t BankEntryFromNameIndex(const oxBankDocument& document, int32_t nameIndex);
int32_t BankFindEntry(const oxBankDocument& document, const char* path);
// The entry's codes, size and data; its name too when the info asked for it, which is filled in even when
// the entry is then refused for lying outside the file.
int32_t BankGetEntryInfo(const oxBankDocument& document, int32_t index, oxBankEntryInfo* info);
int32_t BankGetEntryInfoByPath(const oxBankDocument& document, const char* path, oxBankEntryInfo* info);
void BankDocumentClear(oxBankDocument* document);

void EntryInfoInit(oxBankEntryInfo* info);
void EntryInfoInitWithNames(oxBankEntryInfo* info);
inline uint32_t EntryInfoSize(const oxBankEntryInfo& info) {
    return info.size;
}
inline const char* EntryInfoName(const oxBankEntryInfo& info) {
    return info.name;
}
inline const uint8_t* EntryInfoData(const oxBankEntryInfo& info) {
    return info.data;
}

// "DD/MM/YYYY hh:mm:ss" into a buffer of kBankDateTextLength bytes; nothing when the buffer is null.
void FormatDateTime(const oxBankDate& date, char* buffer);
// Bits 0-5 second, 6-11 minute, 12-16 hour, 17-21 day, 22-25 month, 26-31 years after the base year.
void UnpackBankDate(uint32_t packed, uint32_t baseYear, oxBankDate* date);
// CRC-32 (reflected IEEE polynomial, start value 0xFFFFFFFF) without the final inversion.
uint32_t BankChecksum(const void* data, size_t length);
// The standard CRC-32 (the same table, with the final inversion): what movie headers store. Never compare
// one against a BankChecksum.
uint32_t ComputeCrc32(const void* data, size_t length);

// The bank library object. Init only marks the library initialised.
class oxBank : public oxLib {
  public:
    oxBank();
    uint32_t Init() override;
    void Term() override;
};

extern oxBank g_oxBank;
