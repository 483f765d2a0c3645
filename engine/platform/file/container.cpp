#include "engine/platform/file/container.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kHeaderEnd = 72;      // the header's last field ends at file offset 72
constexpr size_t kEntryRecord = 20;    // bytes per entry-table record
constexpr int kMaxTreeDepth = 256;     // directory levels a name tree may nest
constexpr size_t kTreePathMax = 1100;  // a 511-character path in tree form, with room to spare

uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

uint16_t Load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// Slicing-by-8 tables of the reflected IEEE polynomial.
constexpr std::array<std::array<uint32_t, 256>, 8> MakeCrcTables() {
    std::array<std::array<uint32_t, 256>, 8> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][i] = c;
    }
    for (size_t s = 1; s < 8; ++s) {
        for (uint32_t i = 0; i < 256; ++i)
            t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    }
    return t;
}

constexpr auto kCrc = MakeCrcTables();

// Reads the sections and answers whether [offset, offset + bytes) lies inside a section.
bool Inside(const oxBankSection& s, uint64_t offset, uint64_t bytes) {
    return s.data && offset <= s.size && bytes <= s.size - offset;
}

// Walks the file nodes of a name tree in stream order, keeping the directories that enclose the
// current file. Stops at the end of the top level, at the end of the section, or at a malformed node.
class NameTreeWalker {
  public:
    struct Segment {
        const uint8_t* name;
        uint32_t length;
    };

    explicit NameTreeWalker(const oxBankSection& tree)
        : p_(tree.data), end_(tree.data ? tree.data + tree.size : nullptr) {}

    bool NextFile() {
        for (;;) {
            while (depth_ > 0 && remaining_[depth_ - 1] == 0)
                --depth_;
            if (p_ == end_ || (depth_ == 0 && *p_ == 0)) return false;
            if (depth_ > 0) --remaining_[depth_ - 1];
            int32_t c = static_cast<int8_t>(*p_++);
            if (c < 0) {
                int32_t n = -c;
                uint32_t children = 0;
                if ((n == 128 && !SignedByte(&n, 128)) || !VarInt(&children) || !Name(n, &dirs_[depth_]) ||
                    depth_ + 1 >= kMaxTreeDepth)
                    return false;
                remaining_[depth_++] = children;
            } else {
                if ((c == 127 && !SignedByte(&c, 127)) || !Name(c, &file_)) return false;
                ++index_;
                return true;
            }
        }
    }

    int32_t Index() const { return index_; }
    int Depth() const { return depth_; }
    const Segment& Directory(int level) const { return dirs_[level]; }
    const Segment& File() const { return file_; }

    // The byte at position k from the end of the file's full tree-form path (each directory followed
    // by a backslash, then the file's name), or -1 past its start.
    int32_t ByteFromEnd(size_t k) const {
        if (k < file_.length) return file_.name[file_.length - 1 - k];
        k -= file_.length;
        for (int level = depth_ - 1; level >= 0; --level) {
            if (k == 0) return '\\';
            --k;
            if (k < dirs_[level].length) return dirs_[level].name[dirs_[level].length - 1 - k];
            k -= dirs_[level].length;
        }
        return -1;
    }

  private:
    // A length escape: the next byte, read as signed, plus the base.
    bool SignedByte(int32_t* n, int32_t base) {
        if (p_ == end_) return false;
        *n = static_cast<int8_t>(*p_++) + base;
        return *n >= 0;
    }
    // Seven bits per byte, least significant group first.
    bool VarInt(uint32_t* value) {
        uint64_t v = 0;
        for (int shift = 0; shift < 35; shift += 7) {
            if (p_ == end_) return false;
            uint8_t b = *p_++;
            v |= uint64_t{b & 0x7Fu} << shift;
            if (!(b & 0x80)) {
                *value = static_cast<uint32_t>(v);
                return v <= UINT32_MAX;
            }
        }
        return false;
    }
    bool Name(int32_t n, Segment* out) {
        if (n < 0 || static_cast<size_t>(end_ - p_) < static_cast<size_t>(n)) return false;
        *out = {p_, static_cast<uint32_t>(n)};
        p_ += n;
        return true;
    }

    const uint8_t* p_;
    const uint8_t* end_;
    int depth_ = 0;
    int32_t index_ = -1;
    Segment file_{nullptr, 0};
    Segment dirs_[kMaxTreeDepth];
    uint32_t remaining_[kMaxTreeDepth];
};

// Writes a path in tree form: each segment name.ext becomes the two segments .ext and name. Returns
// the length, or 0 when it does not fit.
size_t ToTreeForm(const char* path, char* out, size_t capacity) {
    size_t at = 0;
    auto put = [&](const char* s, size_t n) {
        if (at + n >= capacity) return false;
        std::memcpy(out + at, s, n);
        at += n;
        return true;
    };
    for (const char* segment = path;;) {
        const char* stop = std::strchr(segment, '\\');
        size_t length = stop ? static_cast<size_t>(stop - segment) : std::strlen(segment);
        const char* dot = static_cast<const char*>(std::memchr(segment, '.', length));
        bool ok = dot ? put(dot, length - static_cast<size_t>(dot - segment)) && put("\\", 1) &&
                            put(segment, static_cast<size_t>(dot - segment))
                      : put(segment, length);
        if (!ok) return 0;
        if (!stop) break;
        if (!put("\\", 1)) return 0;
        segment = stop + 1;
    }
    out[at] = 0;
    return at;
}

// The width of one name-to-entry element for a container of n entries.
size_t NameElementWidth(uint32_t n) {
    return n < 256 ? 1 : n < 65536 ? 2 : 4;
}

uint32_t HeaderWord(const oxBankDocument& d, size_t fileOffset) {
    return Load32(d.buffer + fileOffset);
}

}  // namespace

uint32_t BankChecksum(const void* data, size_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t c = 0xFFFFFFFFu;
    for (; length >= 8; length -= 8, p += 8) {
        uint32_t lo = Load32(p) ^ c, hi = Load32(p + 4);
        c = kCrc[7][lo & 0xFF] ^ kCrc[6][(lo >> 8) & 0xFF] ^ kCrc[5][(lo >> 16) & 0xFF] ^ kCrc[4][lo >> 24] ^
            kCrc[3][hi & 0xFF] ^ kCrc[2][(hi >> 8) & 0xFF] ^ kCrc[1][(hi >> 16) & 0xFF] ^ kCrc[0][hi >> 24];
    }
    for (; length > 0; --length)
        c = kCrc[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return c;
}

uint32_t ComputeCrc32(const void* data, size_t length) {
    return ~BankChecksum(data, length);
}

int32_t BankCheckTag(const void* buffer, size_t size) {
    const auto* b = static_cast<const uint8_t*>(buffer);
    if (!b || size < 12) return kBankBadTag;
    if (std::memcmp(b + 8, "KNAB", 4) == 0) return kBankOk;
    if (std::memcmp(b + 8, "BANK", 4) == 0) return kBankOtherByteOrder;
    return kBankBadTag;
}

void BankDocumentClear(oxBankDocument* document) {
    document->buffer = nullptr;
    document->size = 0;
}

int32_t BankOpen(oxBankDocument* document, const void* buffer, size_t size) {
    BankDocumentClear(document);
    document->header = nullptr;
    const auto* b = static_cast<const uint8_t*>(buffer);
    if (!b || size < 12) return kBankBadSize;
    if (int32_t tag = BankCheckTag(b, size); tag != kBankOk) return tag;
    uint64_t guarded = Load32(b);
    if (8 + guarded > size) return kBankBadSize;
    if (BankChecksum(b + 8, guarded) != Load32(b + 4)) return kBankBadTag;
    if (size < kHeaderEnd) return kBankBadSize;
    if (Load16(b + 16) != 0) return kBankUnsupported;

    oxBankDocument d;
    struct {
        size_t field;
        oxBankSection* section;
    } const sections[] = {
        {56, &d.nameTree}, {48, &d.entryTable}, {52, &d.codeTable}, {60, &d.nameToEntry}, {64, &d.fifth}};
    for (const auto& s : sections) {
        uint64_t offset = Load32(b + s.field);  // from file offset 8; the 8-byte prefix sits before it
        if (offset == 0) continue;
        if (offset + 8 > size) return kBankBadSize;
        uint32_t length = Load32(b + offset);
        if (offset + 8 + length > size) return kBankBadSize;
        if (BankChecksum(b + offset + 8, length) != Load32(b + offset + 4)) return kBankBadTag;
        *s.section = {b + offset + 8, length};
    }
    d.buffer = b;
    d.size = size;
    d.open = 1;
    d.header = b + 8;
    *document = d;
    return kBankOk;
}

uint32_t BankEntryCount(const oxBankDocument& document) {
    return document.header ? HeaderWord(document, 40) : 0;
}

int32_t BankFindNameIndex(const oxBankSection& nameTree, const char* path) {
    char wanted[kTreePathMax];
    size_t length = ToTreeForm(path, wanted, sizeof(wanted));
    if (length == 0) return -1;
    NameTreeWalker walker(nameTree);
    while (walker.NextFile()) {
        size_t k = 0;
        for (; k < length; ++k) {
            int32_t have = walker.ByteFromEnd(k);
            if (have < 0 || ((have ^ static_cast<uint8_t>(wanted[length - 1 - k])) & ~0x20) != 0) break;
        }
        if (k == length) return walker.Index();
    }
    return -1;
}

bool BankNameFromIndex(const oxBankSection& nameTree, int32_t nameIndex, char* out, size_t capacity) {
    if (capacity == 0) return false;
    out[0] = 0;
    NameTreeWalker walker(nameTree);
    while (walker.NextFile()) {
        if (walker.Index() != nameIndex) continue;
        // Tree-form segments; a segment .ext followed by another joins it as name.ext.
        size_t count = static_cast<size_t>(walker.Depth()) + 1;
        size_t at = 0;
        auto segment = [&](size_t i) {
            return i + 1 < count ? walker.Directory(static_cast<int>(i)) : walker.File();
        };
        auto put = [&](const NameTreeWalker::Segment& s) {
            if (at + s.length >= capacity) return false;
            std::memcpy(out + at, s.name, s.length);
            at += s.length;
            return true;
        };
        for (size_t i = 0; i < count; ++i) {
            if (at > 0 && !put({reinterpret_cast<const uint8_t*>("\\"), 1})) return false;
            NameTreeWalker::Segment s = segment(i);
            bool joined = s.length > 0 && s.name[0] == '.' && i + 1 < count;
            if (joined && !put(segment(++i))) return false;
            if (!put(s)) return false;
        }
        out[at] = 0;
        return true;
    }
    return false;
}

int32_t BankEntryFromNameIndex(const oxBankDocument& document, int32_t nameIndex) {
    size_t width = NameElementWidth(BankEntryCount(document));
    if (!document.header || nameIndex < 0 ||
        !Inside(document.nameToEntry, static_cast<uint64_t>(nameIndex) * width, width))
        return -1;
    const uint8_t* e = document.nameToEntry.data + static_cast<size_t>(nameIndex) * width;
    uint32_t entry = width == 1 ? *e : width == 2 ? Load16(e) : Load32(e);
    return entry > INT32_MAX ? -1 : static_cast<int32_t>(entry);
}

int32_t BankFindEntry(const oxBankDocument& document, const char* path) {
    if (!document.header || !document.nameTree.data) return -1;
    int32_t nameIndex = BankFindNameIndex(document.nameTree, path);
    return nameIndex < 0 ? -1 : BankEntryFromNameIndex(document, nameIndex);
}

void EntryInfoInit(oxBankEntryInfo* info) {
    *info = oxBankEntryInfo();
}

void EntryInfoInitWithNames(oxBankEntryInfo* info) {
    EntryInfoInit(info);
    info->wantName = 1;
}

int32_t BankGetEntryInfo(const oxBankDocument& document, int32_t index, oxBankEntryInfo* info) {
    uint8_t wantName = info->wantName;
    EntryInfoInit(info);
    info->wantName = wantName;
    if (!document.header) return kBankNotOpen;
    uint32_t count = BankEntryCount(document);
    if (index < 0 || static_cast<uint32_t>(index) >= count) return kBankBadIndex;
    // The name first, so that an entry refused below can still be named by whoever refuses it.
    if (info->wantName && document.nameTree.data) {
        // Only names that the name-to-entry table holds can map to the entry.
        uint32_t names = std::min<uint32_t>(count, document.nameToEntry.size / NameElementWidth(count));
        for (uint32_t n = 0; n < names; ++n) {
            if (BankEntryFromNameIndex(document, static_cast<int32_t>(n)) == index) {
                BankNameFromIndex(document.nameTree, static_cast<int32_t>(n), info->name, sizeof(info->name));
                break;
            }
        }
    }
    if (document.size < HeaderWord(document, 68)) return kBankBadSize;

    size_t i = static_cast<size_t>(index);
    const oxBankSection& entries = document.entryTable;
    const oxBankSection& codes = document.codeTable;
    if ((entries.data && !Inside(entries, i * kEntryRecord, kEntryRecord)) ||
        (codes.data && !Inside(codes, i * 4, 4)))
        return kBankBadSize;
    if (entries.data) {
        const uint8_t* record = entries.data + i * kEntryRecord;
        uint64_t offset = Load32(record), size = Load32(record + 4);
        if (offset + size > document.size) return kBankBadSize;
        UnpackBankDate(Load32(record + 8), HeaderWord(document, 44), &info->date);
        FormatDateTime(info->date, info->dateText);
        info->size = static_cast<uint32_t>(size);
        // The next record (the table carries one after the last entry) bounds the stored size.
        info->storedSize = info->size;
        if (Inside(entries, (i + 1) * kEntryRecord, 4)) {
            uint32_t distance = Load32(entries.data + (i + 1) * kEntryRecord) - static_cast<uint32_t>(offset);
            if (distance < info->storedSize) info->storedSize = distance;
        }
        info->data = document.buffer + offset;
    }
    if (codes.data) {
        info->secondCode = Load16(codes.data + i * 4);
        info->firstCode = Load16(codes.data + i * 4 + 2);
    } else {
        info->firstCode = Load16(document.buffer + 22);
        info->secondCode = Load16(document.buffer + 20);
    }
    info->index = index;
    return kBankOk;
}

int32_t BankGetEntryInfoByPath(const oxBankDocument& document, const char* path, oxBankEntryInfo* info) {
    return BankGetEntryInfo(document, BankFindEntry(document, path), info);
}

void UnpackBankDate(uint32_t packed, uint32_t baseYear, oxBankDate* date) {
    date->second = packed & 0x3F;
    date->minute = (packed >> 6) & 0x3F;
    date->hour = (packed >> 12) & 0x1F;
    date->day = (packed >> 17) & 0x1F;
    date->month = (packed >> 22) & 0xF;
    date->year = baseYear + (packed >> 26);
}

void FormatDateTime(const oxBankDate& date, char* buffer) {
    if (!buffer) return;
    std::snprintf(buffer, kBankDateTextLength, "%02u/%02u/%04u %02u:%02u:%02u", date.day % 100u,
                  date.month % 100u, date.year % 10000u, date.hour % 100u, date.minute % 100u,
                  date.second % 100u);
}

oxBank::oxBank() : oxLib("oxBank", 0, 0, 5, "May  5 2008", "12:44:00") {}

uint32_t oxBank::Init() {
    state = 1;
    return 0;
}

void oxBank::Term() {
    state = 0;
}

oxBank g_oxBank;
