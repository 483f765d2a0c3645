#include "game/core/config/ini_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "game/core/config/caseless_path.h"

// One reading of a file with its includes. Each file is read once in it: a file included again (by a
// cycle, or by several files, which in a fan-out would mean reading the last file 2^depth times) is
// skipped, and the skips are counted for the file that was loaded.
struct CIniFile::Reading {
    struct Seen {
        dev_t device;
        ino_t inode;
        Seen* next;
    };
    explicit Reading(CIniFile& top) : top(top) {}
    ~Reading() {
        while (Seen* s = seen) {
            seen = s->next;
            std::free(s);
        }
    }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;

    bool Saw(const struct stat& id) const {
        for (const Seen* s = seen; s; s = s->next)
            if (s->device == id.st_dev && s->inode == id.st_ino) return true;
        return false;
    }
    bool Note(const struct stat& id) {
        auto* s = static_cast<Seen*>(std::malloc(sizeof(Seen)));
        if (!s) return false;
        *s = {id.st_dev, id.st_ino, seen};
        seen = s;
        return true;
    }

    CIniFile& top;
    Seen* seen = nullptr;
    int depth = 0;  // includes between the top file and the file being read
};

namespace {

constexpr size_t kMaxValueBytes = CIniFile::kValueSize - 1;

char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
// Double quote, apostrophe and the left guillemet of Windows-1252 open a string; any closing quote
// (the right guillemet instead of the left) ends it.
bool IsOpeningQuote(char c) {
    return c == '"' || c == '\'' || static_cast<unsigned char>(c) == 0xAB;
}
bool IsClosingQuote(char c) {
    return c == '"' || c == '\'' || static_cast<unsigned char>(c) == 0xBB;
}

int HexDigit(char c) {
    if (IsDigit(c)) return c - '0';
    char u = Upper(c);
    return (u >= 'A' && u <= 'F') ? u - 'A' + 10 : -1;
}

// A line ends at "\n" or "\r\n", or at the end of the text.
bool AtLineEnd(const char* p, const char* end) {
    return p == end || *p == '\n' || (*p == '\r' && (p + 1 == end || p[1] == '\n'));
}

const char* NextLine(const char* p, const char* end) {
    while (p != end && *p != '\n')
        ++p;
    return p == end ? end : p + 1;
}

const char* SkipBlanks(const char* p, const char* end) {
    while (p != end && IsBlank(*p))
        ++p;
    return p;
}

// The byte after name when the text at p spells it (without regard to case), else null.
const char* MatchName(const char* p, const char* end, const char* name) {
    for (; *name; ++name, ++p)
        if (p == end || Upper(*p) != Upper(*name)) return nullptr;
    return p;
}

// Whether the line at p is the header "[ section ]".
bool IsHeaderOf(const char* p, const char* end, const char* section) {
    p = SkipBlanks(p, end);
    if (p == end || *p != '[') return false;
    p = MatchName(SkipBlanks(p + 1, end), end, section);
    if (!p) return false;
    p = SkipBlanks(p, end);
    return p != end && *p == ']';
}

bool AtComment(const char* p, const char* end) {
    return end - p >= 2 && p[0] == '/' && p[1] == '/';
}

// The first byte of the value when the text at p (just after a key) is "= value" with a value that is
// neither empty nor a comment, blanks allowed around the "="; else null.
const char* ValueAfterKey(const char* p, const char* end) {
    p = SkipBlanks(p, end);
    if (p == end || *p != '=') return nullptr;
    p = SkipBlanks(p + 1, end);
    if (AtLineEnd(p, end) || AtComment(p, end)) return nullptr;
    return p;
}

// The first byte of the value when the line at p (blanks skipped) is "key = value" with a value that is
// neither empty nor a comment, else null.
const char* KeyLineValue(const char* p, const char* end, const char* key) {
    p = MatchName(p, end, key);
    return p ? ValueAfterKey(p, end) : nullptr;
}

// Whether the line at p is "key = value" for some key, with a value that is neither empty nor a comment.
bool LineHoldsSetting(const char* p, const char* end) {
    p = SkipBlanks(p, end);
    if (p == end || static_cast<unsigned char>(*p) <= ' ' || *p == '[' || *p == '=' || AtComment(p, end))
        return false;
    while (!AtLineEnd(p, end) && *p != '=')
        ++p;
    return ValueAfterKey(p, end) != nullptr;
}

// Scans the lines from p for the key. Within a section the scan ends at the next header; over the whole
// text, headers are skipped.
const char* FindKey(const char* p, const char* end, bool inSection, const char* key) {
    for (; p != end; p = NextLine(p, end)) {
        const char* line = SkipBlanks(p, end);
        if (line != end && *line == '[') {
            if (inSection) return nullptr;
            continue;
        }
        if (const char* value = KeyLineValue(line, end, key)) return value;
    }
    return nullptr;
}

// Copies the bytes of a quoted string that begin at p (after its opening quote) up to its closing quote,
// the line end or kMaxValueBytes bytes. Returns the count; stop is where the copy ended.
size_t CopyQuoted(const char* p, const char* end, char* out, bool upcase, const char*& stop) {
    size_t n = 0;
    for (; n < kMaxValueBytes && !AtLineEnd(p, end) && !IsClosingQuote(*p); ++p)
        out[n++] = upcase ? Upper(*p) : *p;
    out[n] = '\0';
    stop = p;
    return n;
}

// 0x or 0X and 1 to 8 hexadecimal digits (the unsigned 32-bit value), or a sign and 1 to 10 decimal
// digits within the signed 32-bit range. Reading stops at the first byte that is no digit.
bool ParseInt(const char* p, const char* end, int32_t& out) {
    if (end - p >= 2 && p[0] == '0' && Upper(p[1]) == 'X') {
        uint32_t value = 0;
        int digits = 0;
        for (p += 2; p != end && HexDigit(*p) >= 0; ++p) {
            if (++digits > 8) return false;
            value = value * 16 + uint32_t(HexDigit(*p));
        }
        if (digits == 0) return false;
        out = int32_t(value);
        return true;
    }
    bool negative = p != end && *p == '-';
    if (p != end && (*p == '-' || *p == '+')) ++p;
    int64_t value = 0;
    int digits = 0;
    for (; p != end && IsDigit(*p); ++p) {
        if (++digits > 10) return false;
        value = value * 10 + (*p - '0');
    }
    if (digits == 0) return false;
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return false;
    out = int32_t(value);
    return true;
}

// A sign, 1 to 10 integer digits and an optional fraction; no exponent. The fraction keeps at most
// 10 digits in all and is scaled by repeated single-precision multiplications by 0.1.
bool ParseFloat(const char* p, const char* end, float& out) {
    bool negative = p != end && *p == '-';
    if (p != end && (*p == '-' || *p == '+')) ++p;
    uint64_t whole = 0;
    int digits = 0;
    for (; p != end && IsDigit(*p); ++p) {
        if (++digits > 10) return false;
        whole = whole * 10 + uint64_t(*p - '0');
    }
    if (digits == 0) return false;
    uint64_t fraction = 0;
    int places = 0;
    if (p != end && *p == '.') {
        for (++p; p != end && IsDigit(*p); ++p) {
            if (digits + places >= 10) continue;
            fraction = fraction * 10 + uint64_t(*p - '0');
            ++places;
        }
    }
    float scaled = float(fraction);
    for (int i = 0; i < places; ++i)
        scaled *= 0.1f;
    out = (float(whole) + scaled) * (negative ? -1.0f : 1.0f);
    return true;
}

// Pointers into different texts are compared as addresses.
bool Within(const char* position, const char* first, const char* last) {
    auto p = reinterpret_cast<uintptr_t>(position);
    return p >= reinterpret_cast<uintptr_t>(first) && p <= reinterpret_cast<uintptr_t>(last);
}

// Why a file cannot be read, in CIniFile's load failure (positive values are the system's errors).
enum : int {
    kNotFound = -1,
    kNotRegular = -2,
    kEmpty = -3,
    kTooLarge = -4,
    kNoMemory = -5,
};

// Finds a file to read: only a regular file with at least one byte (a pipe or a device would block or
// never end). The resolved path and the file's identity are kept; returns 0 or the failure.
int FindRegularFile(const char* path, char* resolved, size_t capacity, struct stat& id) {
    if (!ResolvePathIgnoringCase(path, resolved, capacity)) return kNotFound;
    if (stat(resolved, &id) != 0) return errno == ENOENT || errno == ENOTDIR ? kNotFound : errno;
    if (!S_ISREG(id.st_mode)) return kNotRegular;
    if (id.st_size <= 0) return kEmpty;
    if (id.st_size > UINT32_MAX) return kTooLarge;
    return 0;
}

// Reads the file that FindRegularFile found; returns 0 or the failure.
int ReadFoundFile(const char* resolved, const struct stat& id, char*& text, uint32_t& size) {
    text = nullptr;
    size = 0;
    FILE* file = std::fopen(resolved, "rb");
    if (!file) return errno;
    text = static_cast<char*>(std::malloc(size_t(id.st_size)));
    size_t read = text ? std::fread(text, 1, size_t(id.st_size), file) : 0;
    int failure = !text ? kNoMemory : std::ferror(file) ? (errno ? errno : EIO) : kEmpty;
    std::fclose(file);
    if (read == 0) {
        std::free(text);
        text = nullptr;
        return failure;
    }
    size = uint32_t(read);
    return 0;
}

}  // namespace

char* ReadWholeFile(const char* path, uint32_t& size) {
    std::unique_ptr<char[]> resolved(new (std::nothrow) char[PATH_MAX]);
    struct stat id;
    char* text = nullptr;
    size = 0;
    if (resolved && FindRegularFile(path, resolved.get(), PATH_MAX, id) == 0)
        ReadFoundFile(resolved.get(), id, text, size);
    return text;
}

CIniFile::~CIniFile() {
    Close();
}

bool CIniFile::Load(const char* path) {
    skippedIncludes_ = 0;
    firstSkipped_[0] = skippedBy_[0] = tooDeep_[0] = '\0';
    Reading reading(*this);
    return Load(path, reading) == 0;
}

int CIniFile::Load(const char* path, Reading& reading) {
    ReleaseText();
    std::snprintf(name_, sizeof(name_), "%s", path);
    // The path buffer lives on the heap: each level of an include chain passes through here.
    std::unique_ptr<char[]> resolved(new (std::nothrow) char[PATH_MAX]);
    if (!resolved) return loadFailure_ = kNoMemory;
    struct stat id;
    loadFailure_ = FindRegularFile(path, resolved.get(), PATH_MAX, id);
    if (loadFailure_ != 0) return loadFailure_;
    if (reading.Saw(id)) return kReadAlready;
    char* text;
    uint32_t size;
    loadFailure_ = ReadFoundFile(resolved.get(), id, text, size);
    resolved.reset();
    if (loadFailure_ != 0) return loadFailure_;
    if (!reading.Note(id)) {
        std::free(text);
        return loadFailure_ = kNoMemory;
    }
    text_ = text;
    end_ = text + size;
    ++reading.depth;
    ReadIncludes(reading);
    --reading.depth;
    return 0;
}

void CIniFile::LoadFromMemory(const char* text, uint32_t size) {
    ReleaseText();
    loadFailure_ = 0;
    skippedIncludes_ = 0;
    firstSkipped_[0] = skippedBy_[0] = tooDeep_[0] = '\0';
    std::snprintf(name_, sizeof(name_), "FakeIni");
    if (!text) return;
    flags_ |= kCallerText;
    text_ = text;
    end_ = text + size;
    Reading reading(*this);
    ReadIncludes(reading);
}

const char* CIniFile::LoadFailure() const {
    switch (loadFailure_) {
        case 0:
            return "";
        case kNotFound:
            return "not found";
        case kNotRegular:
            return "not a regular file";
        case kEmpty:
            return "empty";
        case kTooLarge:
            return "too large";
        case kNoMemory:
            return "out of memory";
        default:
            return std::strerror(loadFailure_);
    }
}

void CIniFile::Close() {
    while (CIniFile* include = lastInclude_) {
        lastInclude_ = include->readBefore_;
        (lastInclude_ ? lastInclude_->readAfter_ : firstInclude_) = nullptr;
        include->~CIniFile();
        std::free(include);
    }
    ReleaseText();
}

void CIniFile::ReleaseText() {
    if (!(flags_ & kCallerText)) std::free(const_cast<char*>(text_));
    flags_ &= ~kCallerText;
    text_ = end_ = nullptr;
}

// Only this file's own "Include" values: each include has read its own includes when it was loaded.
void CIniFile::ReadIncludes(Reading& reading) {
    struct Context {
        CIniFile* file;
        Reading* reading;
    } context{this, &reading};
    int32_t counter = 0;
    ForEachOwnValue(
        counter, "Includes", "Include",
        [](const char* path, int32_t, void* userdata, const char*) {
            auto* c = static_cast<Context*>(userdata);
            c->file->AddInclude(path, *c->reading);
        },
        &context);
}

// Includes live on the C heap like the texts; one that fails to load is dropped without a word, one read
// already in this reading is counted as skipped.
void CIniFile::AddInclude(const char* path, Reading& reading) {
    // Lookups walk the include tree recursively: its depth is bounded, and the first include refused for
    // it is named.
    if (reading.depth >= kMaxIncludeDepth) {
        if (!reading.top.tooDeep_[0]) {
            std::snprintf(reading.top.tooDeep_, sizeof(tooDeep_), "%s", path);
            std::snprintf(reading.top.tooDeepBy_, sizeof(tooDeepBy_), "%s", name_);
        }
        return;
    }
    void* memory = std::malloc(sizeof(CIniFile));
    if (!memory) return;
    auto* include = new (memory) CIniFile;
    if (int failure = include->Load(path, reading); failure != 0) {
        include->~CIniFile();
        std::free(memory);
        if (failure == kReadAlready && reading.top.skippedIncludes_++ == 0) {
            std::snprintf(reading.top.firstSkipped_, sizeof(firstSkipped_), "%s", path);
            std::snprintf(reading.top.skippedBy_, sizeof(skippedBy_), "%s", name_);
        }
        return;
    }
    include->readBefore_ = lastInclude_;
    (lastInclude_ ? lastInclude_->readAfter_ : firstInclude_) = include;
    lastInclude_ = include;
}

bool CIniFile::HoldsAnySetting() const {
    for (const char* p = text_; p && p != end_; p = NextLine(p, end_))
        if (LineHoldsSetting(p, end_)) return true;
    for (const CIniFile* include = firstInclude_; include; include = include->readAfter_)
        if (include->HoldsAnySetting()) return true;
    return false;
}

const char* CIniFile::FindValue(const char* section, const char* key) const {
    const char* p = text_;
    if (section) {
        while (p != end_ && !IsHeaderOf(p, end_, section))
            p = NextLine(p, end_);
        if (p == end_) return nullptr;
        p = NextLine(p, end_);
    }
    return FindKey(p, end_, section != nullptr, key);
}

// Includes first, in the order read; within one file only the first key line with a value is parsed.
template <class Parse>
bool CIniFile::Lookup(const char* section, const char* key, Parse& parse) const {
    if (!text_) return false;
    for (const CIniFile* include = firstInclude_; include; include = include->readAfter_)
        if (include->Lookup(section, key, parse)) return true;
    const char* value = FindValue(section, key);
    return value && parse(value, end_);
}

bool CIniFile::GetString(const char* section, const char* key, char* out, bool upcase) const {
    auto parse = [&](const char* p, const char* end) {
        const char* stop;
        return IsOpeningQuote(*p) && CopyQuoted(p + 1, end, out, upcase, stop) > 0;
    };
    return Lookup(section, key, parse);
}

bool CIniFile::GetInt(const char* section, const char* key, int32_t& out, int32_t min, int32_t max) const {
    int32_t value;
    auto parse = [&](const char* p, const char* end) { return ParseInt(p, end, value); };
    if (!Lookup(section, key, parse)) return false;
    if (min != kNoIntMin && value < min) value = min;
    if (max != kNoIntMax && value > max) value = max;
    out = value;
    return true;
}

bool CIniFile::GetBool(const char* section, const char* key, bool& out) const {
    int32_t value;
    auto parse = [&](const char* p, const char* end) { return ParseInt(p, end, value); };
    if (!Lookup(section, key, parse)) return false;
    out = value != 0;
    return true;
}

bool CIniFile::GetFloat(const char* section, const char* key, float& out, float min, float max) const {
    float value;
    auto parse = [&](const char* p, const char* end) { return ParseFloat(p, end, value); };
    if (!Lookup(section, key, parse)) return false;
    if (min != kNoFloatMin && value < min) value = min;
    if (max != kNoFloatMax && value > max) value = max;
    out = value;
    return true;
}

void CIniFile::ForEachValue(int32_t& counter, const char* section, const char* key, ValueCallback callback,
                            void* userdata) const {
    if (!text_) return;
    for (const CIniFile* include = firstInclude_; include; include = include->readAfter_)
        include->ForEachValue(counter, section, key, callback, userdata);
    ForEachOwnValue(counter, section, key, callback, userdata);
}

void CIniFile::ForEachOwnValue(int32_t& counter, const char* section, const char* key, ValueCallback callback,
                               void* userdata) const {
    for (const char* value = FindValue(section, key); value;
         value = FindKey(NextLine(value, end_), end_, section != nullptr, key)) {
        char text[kValueSize];
        const char* stop;
        if (!IsOpeningQuote(*value) || CopyQuoted(value + 1, end_, text, true, stop) == 0) continue;
        if (callback) callback(text, counter, userdata, stop);
        ++counter;
    }
}

int32_t CIniFile::CountValues(const char* section, const char* key, ValueCallback callback,
                              void* userdata) const {
    int32_t counter = 0;
    ForEachValue(counter, section, key, callback, userdata);
    return counter;
}

bool CIniFile::OwnsPosition(const char* position) const {
    return text_ && Within(position, text_, end_);
}

bool CIniFile::ContainsPosition(const char* position) const {
    if (OwnsPosition(position)) return true;
    for (const CIniFile* include = firstInclude_; include; include = include->readAfter_)
        if (include->OwnsPosition(position)) return true;
    return false;
}

bool CIniFile::HoldsPosition(const char* position) const {
    if (OwnsPosition(position)) return true;
    for (const CIniFile* include = firstInclude_; include; include = include->readAfter_)
        if (include->HoldsPosition(position)) return true;
    return false;
}

const char* CIniFile::NextQuotedToken(const char* position, char* out) const {
    out[0] = '\0';
    // Descend to the file whose text holds the position, however deep its include.
    const CIniFile* file = this;
    for (const CIniFile* include = file->firstInclude_; include;) {
        if (include->HoldsPosition(position)) {
            file = include;
            include = include->firstInclude_;
        } else {
            include = include->readAfter_;
        }
    }
    if (!file->OwnsPosition(position)) return nullptr;

    // Past the closing quote of the current token, then to the opening quote of the next one, passing
    // over at most kMaxValueBytes bytes.
    const char* end = file->end_;
    const char* p = position;
    size_t passed = 0;
    while (!AtLineEnd(p, end) && !IsClosingQuote(*p) && passed++ < kMaxValueBytes)
        ++p;
    if (AtLineEnd(p, end) || !IsClosingQuote(*p)) return nullptr;
    for (++p; !AtLineEnd(p, end) && !IsOpeningQuote(*p) && passed++ < kMaxValueBytes;)
        ++p;
    if (AtLineEnd(p, end) || !IsOpeningQuote(*p)) return nullptr;

    const char* token = p + 1;
    const char* stop;
    CopyQuoted(token, end, out, true, stop);
    return stop != end && IsClosingQuote(*stop) ? token : nullptr;
}
