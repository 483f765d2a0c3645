// The INI reader: CONF.INI and the INI texts the program carries in memory.
//
// The whole text stays in memory and every lookup rescans it from the start (there is no index; the
// configuration loader's few hundred lookups at start-up are what it serves). Names compare without
// regard to case ('a'..'z' only); lines end with "\r\n" or "\n". Getters leave the caller's value
// untouched when the key is missing or its value does not parse.
//
// Files listed as "Include" values of the "Includes" section are loaded with the file and searched
// before it, in the order read, each with its own includes first: an included file overrides the file
// that includes it.
//
// The reader runs before the engine's memory library exists, so it takes all its memory from the C
// heap. Lookups only read; loading and closing must not run beside them.
#pragma once

#include <cstddef>
#include <cstdint>

class CIniFile {
  public:
    // Size of a string value buffer: values are cut to kValueSize - 1 bytes.
    static constexpr size_t kValueSize = 128;
    // The "no bound" values of GetInt and GetFloat.
    static constexpr int32_t kNoIntMin = INT32_MIN;
    static constexpr int32_t kNoIntMax = INT32_MAX;
    static constexpr float kNoFloatMin = -1e10f;
    static constexpr float kNoFloatMax = 1e10f;

    // value: the upper-cased string; index: the counter before it is incremented; position: the place
    // in the text just after the value, for NextQuotedToken.
    using ValueCallback = void (*)(const char* value, int32_t index, void* userdata, const char* position);

    CIniFile() = default;
    ~CIniFile();
    CIniFile(const CIniFile&) = delete;
    CIniFile& operator=(const CIniFile&) = delete;

    // Reads the whole file and its includes. A missing, unreadable or empty file fails and leaves no
    // text (LoadFailure says why). Includes read by an earlier Load stay. Each file is read once: an
    // include naming a file read already (a cycle, or two files including the same one) is skipped,
    // which changes no lookup, as the file read first is searched first.
    bool Load(const char* path);
    // Adopts the caller's text without copying it; the caller keeps it alive while the object is used.
    void LoadFromMemory(const char* text, uint32_t size);
    // Destroys the includes (last read first) and releases the text.
    void Close();

    // out: kValueSize bytes, NUL-terminated. An empty quoted value empties out and counts as not found.
    // A null section searches the whole text, header lines skipped. With both bounds given, a value is
    // raised to min and lowered to max.
    bool GetString(const char* section, const char* key, char* out, bool upcase = false) const;
    bool GetInt(const char* section, const char* key, int32_t& out, int32_t min = kNoIntMin,
                int32_t max = kNoIntMax) const;
    bool GetBool(const char* section, const char* key, bool& out) const;
    bool GetFloat(const char* section, const char* key, float& out, float min = kNoFloatMin,
                  float max = kNoFloatMax) const;

    // Calls callback (may be null) for every non-empty quoted value of the key, includes first, and
    // increments counter once per value.
    void ForEachValue(int32_t& counter, const char* section, const char* key, ValueCallback callback,
                      void* userdata) const;
    int32_t CountValues(const char* section, const char* key, ValueCallback callback, void* userdata) const;

    // Reads the quoted token that follows position on its line into out (kValueSize bytes, upper-cased).
    // Returns the token's first byte when the token was closed by a quote, else null.
    const char* NextQuotedToken(const char* position, char* out) const;
    // Whether position lies in this file's text or in a direct include's, end included.
    bool ContainsPosition(const char* position) const;

    const char* Name() const { return name_; }
    bool IsLoaded() const { return text_ != nullptr; }
    // Why the last Load failed ("not found", "empty", "not a regular file", the system's reason...); ""
    // after a successful one.
    const char* LoadFailure() const;
    // The includes the last load skipped as read already, the first of them and the file naming it.
    uint32_t SkippedIncludes() const { return skippedIncludes_; }
    const char* FirstSkippedInclude() const { return firstSkipped_; }
    // The first include refused because includes nested deeper than kMaxIncludeDepth files below the
    // top file, and the file that named it; empty when none was.
    const char* TooDeepInclude() const { return tooDeep_; }
    const char* TooDeepIncludeBy() const { return tooDeepBy_; }
    static constexpr int kMaxIncludeDepth = 32;
    // Whether the file or one of its includes holds a line "key = value" (a value neither empty nor a
    // comment): a text without one sets nothing.
    bool HoldsAnySetting() const;
    const char* FirstSkippedBy() const { return skippedBy_; }

  private:
    struct Reading;

    static constexpr int kReadAlready = -100;  // Load(path, reading): the file is in the reading already

    // 0, or the failure.
    int Load(const char* path, Reading& reading);
    void ReadIncludes(Reading& reading);
    void AddInclude(const char* path, Reading& reading);
    void ReleaseText();
    bool OwnsPosition(const char* position) const;
    bool HoldsPosition(const char* position) const;
    const char* FindValue(const char* section, const char* key) const;
    void ForEachOwnValue(int32_t& counter, const char* section, const char* key, ValueCallback callback,
                         void* userdata) const;
    template <class Parse>
    bool Lookup(const char* section, const char* key, Parse& parse) const;

    static constexpr uint32_t kCallerText = 1;  // the text belongs to the caller and is never freed

    uint32_t flags_ = 0;
    char name_[kValueSize] = {};
    const char* end_ = nullptr;  // one past the last byte of the text
    const char* text_ = nullptr;
    CIniFile* firstInclude_ = nullptr;  // read first; lookups start here
    CIniFile* lastInclude_ = nullptr;
    CIniFile* readAfter_ = nullptr;  // links in the include list of the including file
    CIniFile* readBefore_ = nullptr;
    int loadFailure_ = 0;
    uint32_t skippedIncludes_ = 0;
    char firstSkipped_[kValueSize] = {};
    char skippedBy_[kValueSize] = {};
    char tooDeep_[kValueSize] = {};
    char tooDeepBy_[kValueSize] = {};
};

// Reads a whole file into a block of the C heap (the caller frees it with free). Returns null with size
// 0 when the file cannot be opened, is not a regular file or is empty.
char* ReadWholeFile(const char* path, uint32_t& size);
