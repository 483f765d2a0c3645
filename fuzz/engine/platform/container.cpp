// Bank container reader: opens the input as it is, and once more with its length and checksums made
// right so that the entries, codes and name tree behind them are reached.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/platform/file/container.h"

namespace {

// Needs at + 4 to be within the vector; memcpy lets the offset have any alignment.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
}
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

void Exercise(const std::vector<uint8_t>& file) {
    oxBankDocument doc;
    if (BankOpen(&doc, file.data(), file.size()) != kBankOk) return;
    uint32_t count = BankEntryCount(doc);
    // The cap keeps a huge claimed count from stalling the run.
    for (uint32_t i = 0; i < count && i < 256; ++i) {
        oxBankEntryInfo info;
        EntryInfoInitWithNames(&info);
        // Reading the last byte touches the far end of the span; an empty entry is skipped because
        // size - 1 would wrap.
        if (BankGetEntryInfo(doc, static_cast<int32_t>(i), &info) == kBankOk && info.data && info.size) {
            volatile uint8_t last = info.data[info.size - 1];
            (void)last;
        }
    }
    for (const char* path : {"Textures\\WALL.DDS", "a", "x.y\\z", ".dds"}) {
        oxBankEntryInfo info;
        (void)BankGetEntryInfoByPath(doc, path, &info);
    }
    char name[kBankPathLength];
    for (int32_t n = 0; n < 16; ++n)
        (void)BankNameFromIndex(doc.nameTree, n, name, sizeof(name));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file(data, data + size);
    Exercise(file);
    if (file.size() < 72) return 0;
    // Each field holds the offset of a block: 4-byte length, 4-byte checksum, then the data. A
    // block at 100 with length 20 gets the checksum of bytes 108 to 127 written at 104.
    for (size_t field : {48, 52, 56, 60, 64}) {
        uint32_t at = Get32(file, field);
        // Summed in 64 bits: an offset of 0xFFFFFFFC plus 8 would wrap to 4 and pass.
        if (at != 0 && uint64_t{at} + 8 <= file.size()) {
            uint32_t length = Get32(file, at);
            if (uint64_t{at} + 8 + length <= file.size())
                Put32(file, at + 4, BankChecksum(&file[at + 8], length));
        }
    }
    // The stored length leaves out the first 8 bytes, so a 100-byte file stores 92.
    Put32(file, 0, static_cast<uint32_t>(file.size() - 8));
    Put32(file, 4, BankChecksum(&file[8], file.size() - 8));
    std::memcpy(&file[8], "KNAB", 4);
    file[16] = file[17] = 0;
    Exercise(file);
    return 0;
}
