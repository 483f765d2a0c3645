// Language files: every text shown to the player is named by a 64-bit text id and looked up at run time in
// the language files of the loaded banks. A file holds a table of ids and, per language it covers, one
// string per id; the pseudo-language "FLASH" names, per id, the Flash variable that receives the text.
// g_LanguageFileManager (id 3) keeps the loaded files, newest first, and answers lookups in the current
// language. Strings are UTF-8, handed on as stored. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/flash/player/player.h"
#include "engine/platform/xmb/xmb_node.h"
#include "game/objects/registry/manager.h"

inline constexpr uint32_t kLanguageCodeCount = 14;
inline constexpr int32_t kLanguageFlash = 12;
inline constexpr int32_t kLanguageIdColumn = 13;
// The presence bits of the player languages (FLASH and ID left out).
inline constexpr uint32_t kPlayerLanguageMask = 0x0FFF;

// "EN", "FR", ... "FLASH", "ID" by index; null outside 0..13.
const char* LanguageCode(int32_t index);

class LanguageFile {
  public:
    static constexpr int32_t kVersionMajor = 2;
    // Below this many ids a lookup walks the table; from it on it goes through the bucket index and
    // searches the bucket's run of the table by halves.
    static constexpr uint32_t kLinearSearchBelow = 32;

    LanguageFile() = default;
    LanguageFile(const LanguageFile&) = delete;
    LanguageFile& operator=(const LanguageFile&) = delete;

    // Fills the file from the root of its data tree, which must stay alive as long as the file (the
    // string columns are read in place). A file of another "VersionMajor" stays empty; false then.
    bool Read(const oxXMBNode& root);
    // Copies the data tree image first, so the file owns what it reads. False when the image is no data
    // tree or the file stays empty.
    bool ReadImage(const uint8_t* data, size_t size);
    void Clear();

    uint32_t GetPresenceMask() const;
    bool HasLanguage(int32_t language) const;
    // The text of the id in the language, or null (no such id, column or string).
    const char* FindText(uint64_t id, int32_t language) const;
    // The text whose "FLASH" entry equals the path (ignoring case), or null.
    const char* GetFlashText(int32_t language, const char* path) const;
    // Every non-empty "FLASH" path of the movie gets its text in the language (only when the file holds
    // both columns).
    void PushFlashTexts(int32_t language, flash::PlayerHandle movie) const;
    // Every non-empty "FLASH" path whose clip exists in the movie gets "" and its clip the flag 0x200.
    void ClearFlashTexts(flash::PlayerHandle movie) const;

    uint32_t StringCount() const { return stringCount_; }
    uint32_t IdCount() const { return uint32_t(ids_.size()); }
    // Ids out of order: looked up by walking the table whatever its size.
    bool SearchedLinearly() const { return unsorted_; }

    LanguageFile* next = nullptr;
    LanguageFile* prev = nullptr;

  private:
    int32_t FindIndex(uint64_t id) const;
    void BuildIndex();
    const char* StringAt(int32_t language, uint32_t index) const;

    std::vector<uint8_t> image_;
    std::vector<uint64_t> ids_;
    uint32_t stringCount_ = 0;
    oxXMBNode columns_[kLanguageCodeCount];
    // Each present column's strings, gathered once (null where an element is no string).
    std::vector<const char*> strings_[kLanguageCodeCount];
    bool unsorted_ = false;
    // The index over the sorted ids: bucket b holds the ids whose (id - first id) >> indexShift_ is b,
    // ids_[bucketStarts_[b]] up to ids_[bucketStarts_[b + 1]]. Empty when lookups walk the table.
    std::vector<uint32_t> bucketStarts_;
    uint32_t indexShift_ = 0;
};

class CLanguageFileManager final : public CManagerInterface {
  public:
    static constexpr uint32_t kManagerId = 3;
    CLanguageFileManager() : CManagerInterface(kManagerId, "g_LanguageFileManager") {}

    // The text of the id in the current language: "" for id 0, "UNKNOWN TEXT" when no file gives it.
    const char* GetText(uint64_t id) const;
    // The index of a code, ignoring case; 0 ("EN") for an unknown code.
    static int32_t GetLanguageIndex(const char* code);

    // A file read from a bank, put at the head of the list; while the mask is gathered its player
    // languages join it.
    void Link(LanguageFile& file);
    void Unlink(LanguageFile& file);
    // The languages of the loaded files; the gathering ends once that is not empty.
    void RefreshAvailableMask();

    void SetLanguage(int32_t language) { language_ = language; }
    int32_t Language() const { return language_; }
    uint32_t AvailableMask() const { return availableMask_; }
    bool GatheringMask() const { return gathering_; }
    LanguageFile* Head() const { return head_; }
    uint32_t FileCount() const;

  private:
    LanguageFile* head_ = nullptr;
    uint32_t availableMask_ = 0;
    bool gathering_ = true;
    int32_t language_ = 0;
};

extern CLanguageFileManager g_LanguageFileManager;
