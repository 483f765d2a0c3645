/*
 * Reads tables of game texts, one column per language, and finds a text by its 64-bit id or by the
 * Flash variable path stored in the same row. Reading fills the ids and columns, checks the order
 * of the ids and then builds an index over them; a lookup finds the row first and then takes that
 * row from the language's column. Texts are not copied out: the pointers lead into the file's data
 * and last only as long as it does. The manager links files into a list and asks them from the
 * front, so the file linked last answers first.
 */
#include "game/world/language/language_file.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "engine/flash/drawing/paths.h"
#include "engine/flash/player/clips.h"
#include "engine/platform/contract.h"
#include "engine/platform/oxlib.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/registry/object_host.h"

CLanguageFileManager g_LanguageFileManager;

namespace {

// A code's position is its language index, which selects the column and the bit in the presence
// mask. Inserting a code in the middle would renumber all those after it.
constexpr const char* kCodes[kLanguageCodeCount] = {"EN", "FR", "GE", "SP", "IT", "RU",    "PL",
                                                    "JP", "KR", "CH", "CS", "CZ", "FLASH", "ID"};
constexpr const char* kUnknownText = "UNKNOWN TEXT";

// The language index of a code as a file spells it (exact case), -1 for any other.
int32_t ExactLanguageIndex(const char* code) {
    for (uint32_t i = 0; i < kLanguageCodeCount; ++i)
        if (std::strcmp(code, kCodes[i]) == 0) return int32_t(i);
    return -1;
}

// Returns a pointer into the node's own data. An array of strings also has the string type, hence
// the separate array test.
const char* TextOf(const oxXMBNode& node) {
    return node.GetType() == kXmbString && !node.IsArray() && node.HasValue()
               ? reinterpret_cast<const char*>(node.GetValue())
               : nullptr;
}

// The clip part of a variable path: everything before its last ':' (or, without one, its last '.').
std::string ClipPart(const char* path) {
    // "menu.panel:title" gives "menu.panel", "menu.title" gives "menu", and "title" gives an empty
    // string.
    const char* cut = std::strrchr(path, ':');
    if (!cut) cut = std::strrchr(path, '.');
    return cut ? std::string(path, size_t(cut - path)) : std::string();
}

}  // namespace

const char* LanguageCode(int32_t index) {
    return index >= 0 && uint32_t(index) < kLanguageCodeCount ? kCodes[index] : nullptr;
}

// ---- LanguageFile ---------------------------------------------------------------------------------------

bool LanguageFile::Read(const oxXMBNode& root) {
    // Clearing comes before the version check, so a refused file ends up empty instead of keeping
    // its former texts.
    Clear();
    if (XmbReadInt(root, "VersionMajor", 0) != kVersionMajor) return false;
    const oxXMBNode hashcodes = root.GetChildByName("Hashcodes");
    if (hashcodes.IsArray() && hashcodes.GetArraySize() > 0) {
        ids_.resize(size_t(hashcodes.GetArraySize()));
        for (int32_t i = 0; i < hashcodes.GetArraySize(); ++i)
            ids_[size_t(i)] = hashcodes.GetArrayItem(i).GetUInt64();
    }
    stringCount_ = uint32_t(ids_.size());
    const oxXMBNode languages = root.GetChildByName("Languages");
    for (int32_t i = 0; i < languages.GetArraySize(); ++i) {
        const oxXMBNode record = languages.GetArrayItem(i);
        const char* code = TextOf(record.GetChildByName("LanguageId"));
        const int32_t index = code ? ExactLanguageIndex(code) : -1;
        if (index < 0) {
            ObjectLog().Error("Language file: language record %d %s%s%s: its texts are left out\n", i,
                              code ? "names the unknown language \"" : "has no readable LanguageId",
                              code ? code : "", code ? "\"" : "");
            continue;
        }
        const oxXMBNode strings = record.GetChildByName("Strings");
        if (!strings.IsArray() || strings.GetType() != kXmbString) {
            ObjectLog().Error(
                "Language file: language record %d (%s) has no readable Strings: its texts are "
                "left out\n",
                i, code);
            continue;
        }
        // A column of the wrong length is kept. With 10 ids and 8 texts, rows 8 and 9 have no text
        // in this language.
        if (!ids_.empty() && uint32_t(strings.GetArraySize()) != stringCount_)
            ObjectLog().Error(
                "Language file: language record %d (%s) holds %d texts for %u ids: the ids "
                "without one have no text in it\n",
                i, code, strings.GetArraySize(), stringCount_);
        // Without ids, the first usable column that is not empty sets the row count, which the
        // Flash loops run to.
        if (stringCount_ == 0 && ids_.empty()) stringCount_ = uint32_t(strings.GetArraySize());
        // A second record for the same language replaces the first, since both the node and the
        // whole text column are overwritten.
        columns_[index] = strings;
        strings_[index].resize(size_t(strings.GetArraySize()));
        for (int32_t s = 0; s < strings.GetArraySize(); ++s)
            strings_[index][size_t(s)] = TextOf(strings.GetArrayItem(s));
    }
    bool anyLanguage = false;
    for (const auto& column : strings_)
        anyLanguage = anyLanguage || !column.empty();
    if (!anyLanguage && stringCount_ > 0)
        ObjectLog().Error(
            "Language file: none of its %d language records could be read: its %u texts are "
            "in no language\n",
            languages.GetArraySize(), stringCount_);
    // The ids must rise strictly, so a repeated id also counts as unsorted: 5, 9, 9 sets the flag.
    // The linear search then returns the first of the equal ids.
    for (size_t i = 1; i < ids_.size(); ++i)
        if (ids_[i - 1] >= ids_[i]) {
            unsorted_ = true;
            ObjectLog().Message("Language file: text ids not in ascending order, searched one by one\n");
            break;
        }
    // Comes last because it depends on the finished ids and on the unsorted flag.
    BuildIndex();
    return true;
}

// Between n/2 and n buckets of equal id range over the table: text ids are hashes, spread evenly, so a
// bucket holds one or two ids and a lookup reads two index words and a couple of ids instead of halving
// the whole table (a dozen dependent reads at 10^4 ids). Ids bunched together only make some buckets
// longer; those are searched by halves, never worse than the whole table.
void LanguageFile::BuildIndex() {
    bucketStarts_.clear();
    indexShift_ = 0;
    const size_t count = ids_.size();
    // Leaving the bucket table empty is what tells the lookup to search the ids one by one.
    if (unsorted_ || count < kLinearSearchBelow) return;
    uint32_t bits = 0;
    // Finds the largest power of two not above the count: 100 ids give 6 bits, or 64.
    while ((size_t(2) << bits) <= count)
        ++bits;
    const uint64_t span = ids_.back() - ids_.front();
    // Widens the buckets until their number fits that power of two. For 100 ids spanning 1000, a
    // shift of 3 gives 125, which is too many, and 4 gives 62, so there are 63 buckets. The limit
    // of 63 keeps the shift valid for a 64-bit value.
    while (indexShift_ < 63 && (span >> indexShift_) >= (uint64_t(1) << bits))
        ++indexShift_;
    const size_t buckets = size_t(span >> indexShift_) + 1;
    // The extra entry holds the total count, so the last bucket has an end to read like the
    // others.
    bucketStarts_.resize(buckets + 1);
    size_t i = 0;
    for (size_t b = 0; b <= buckets; ++b) {
        // The position only moves forward, so one pass over the ids serves all buckets. With a
        // shift of 4 and ids 0, 5 and 40 above the first, the starts are 0, 2, 2, 3; bucket 1
        // starts and ends at 2 and is empty.
        while (i < count && ((ids_[i] - ids_.front()) >> indexShift_) < b)
            ++i;
        bucketStarts_[b] = uint32_t(i);
    }
}

bool LanguageFile::ReadImage(const uint8_t* data, size_t size) {
    Clear();
    if (!data || size == 0) return false;
    // The bytes are copied because the nodes and texts point into them; the caller may release its
    // buffer afterwards.
    image_.assign(data, data + size);
    const oxXMBNode root = oxXMBNode::InitFromBuffer(image_.data(), image_.size());
    if (!root.HasValue()) {
        image_.clear();
        return false;
    }
    std::vector<uint8_t> keep;
    // Swapping vectors moves the buffer without changing its address, so the root node stays valid
    // while the member is emptied.
    keep.swap(image_);
    const bool read = Read(root);  // Read clears; the image lives on in keep meanwhile
    image_.swap(keep);
    return read;
}

// Everything that may point into the image is dropped together with it. The list links are left
// alone, so a cleared file stays in the manager's list.
void LanguageFile::Clear() {
    ids_.clear();
    stringCount_ = 0;
    for (oxXMBNode& column : columns_)
        column = oxXMBNode();
    for (auto& column : strings_)
        column.clear();
    unsorted_ = false;
    bucketStarts_.clear();
    indexShift_ = 0;
    image_.clear();
}

// Bit i stands for language i: a file with EN and FR gives 3.
uint32_t LanguageFile::GetPresenceMask() const {
    uint32_t mask = 0;
    for (uint32_t i = 0; i < kLanguageCodeCount; ++i)
        if (columns_[i].HasValue()) mask |= 1u << i;
    return mask;
}

bool LanguageFile::HasLanguage(int32_t language) const {
    return language >= 0 && uint32_t(language) < kLanguageCodeCount && columns_[language].HasValue();
}

int32_t LanguageFile::FindIndex(uint64_t id) const {
    const size_t count = ids_.size();
    if (bucketStarts_.empty()) {  // few ids, or out of order
        for (size_t i = 0; i < count; ++i)
            if (ids_[i] == id) return int32_t(i);
        return -1;
    }
    // Has to precede the subtraction: an id below the first would wrap around to a huge number and
    // pick a bucket outside the table.
    if (id < ids_.front() || id > ids_.back()) return -1;
    const size_t bucket = size_t((id - ids_.front()) >> indexShift_);
    const uint64_t* first = ids_.data() + bucketStarts_[bucket];
    size_t length = bucketStarts_[bucket + 1] - bucketStarts_[bucket];
    if (length == 0) return -1;
    // Halving without a branch on the comparison (a conditional move): the unpredictable branches of
    // the textbook search cost more than the comparisons themselves.
    while (length > 1) {
        const size_t half = length / 2;
        // The id, if present, stays within the remaining range. Looking for 30 in 10, 20, 30: 10
        // is smaller, so the start moves to 20 with two left; 20 is smaller, so it moves to 30
        // with one left.
        first += size_t(first[half - 1] < id) * half;
        length -= half;
    }
    // The halving ends on some id of the bucket even when the wanted one is absent, so equality
    // still has to be checked.
    return *first == id ? int32_t(first - ids_.data()) : -1;
}

const char* LanguageFile::StringAt(int32_t language, uint32_t index) const {
    if (!HasLanguage(language)) return nullptr;
    const std::vector<const char*>& column = strings_[language];
    // Null also stands for a row whose value was not a plain string.
    return index < column.size() ? column[index] : nullptr;
}

const char* LanguageFile::FindText(uint64_t id, int32_t language) const {
    if (ids_.empty() || !HasLanguage(language)) return nullptr;
    const int32_t index = FindIndex(id);
    return index < 0 ? nullptr : StringAt(language, uint32_t(index));
}

const char* LanguageFile::GetFlashText(int32_t language, const char* path) const {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!path || !HasLanguage(kLanguageFlash)) return nullptr;
    for (uint32_t i = 0; i < stringCount_; ++i) {
        const char* flashPath = StringAt(kLanguageFlash, i);
        // The first path that matches, ignoring case, ends the search, even if its row has no text
        // in the language.
        if (flashPath && strcasecmp(flashPath, path) == 0) return StringAt(language, i);
    }
    return nullptr;
}

void LanguageFile::PushFlashTexts(int32_t language, flash::PlayerHandle movie) const {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!movie || !*movie || !HasLanguage(kLanguageFlash) || !HasLanguage(language)) return;
    for (uint32_t i = 0; i < stringCount_; ++i) {
        const char* path = StringAt(kLanguageFlash, i);
        // The path and the text share a row number, which is what ties a Flash variable to its
        // translation.
        if (path && *path) flash::Player::SetPathVariableString(movie, path, StringAt(language, i));
    }
}

void LanguageFile::ClearFlashTexts(flash::PlayerHandle movie) const {
    if (!movie || !*movie || !HasLanguage(kLanguageFlash)) return;
    for (uint32_t i = 0; i < stringCount_; ++i) {
        const char* path = StringAt(kLanguageFlash, i);
        if (!path || !*path) continue;
        // The temporary string lives until the end of this statement, long enough for the lookup.
        flash::Sprite* clip = flash::FindClip(&(*movie)->root, ClipPart(path).c_str());
        if (!clip) continue;
        flash::Player::SetPathVariableString(movie, path, "");
        clip->flags |= flash::kClipOwnsVariables;
    }
}

// ---- CLanguageFileManager -------------------------------------------------------------------------------

const char* CLanguageFileManager::GetText(uint64_t id) const {
    // Id 0 means that no text was assigned, so it gives an empty string and not the unknown-text
    // marker.
    if (id == 0) return "";
    for (const LanguageFile* file = head_; file; file = file->next)
        if (const char* text = file->FindText(id, language_)) return text;
    return kUnknownText;
}

// Ignores case, unlike the match used for files. Null and unknown codes give 0, the index of EN,
// so the caller cannot tell them apart from English.
int32_t CLanguageFileManager::GetLanguageIndex(const char* code) {
    if (!code) return 0;
    for (uint32_t i = 0; i < kLanguageCodeCount; ++i)
        if (strcasecmp(code, kCodes[i]) == 0) return int32_t(i);
    return 0;
}

void CLanguageFileManager::Link(LanguageFile& file) {
    // Linking a file that is already in the list moves it to the front; without this step its
    // links would be overwritten while its neighbours still pointed at it.
    Unlink(file);
    file.prev = nullptr;
    file.next = head_;
    if (head_) head_->prev = &file;
    head_ = &file;
    if (gathering_) availableMask_ |= file.GetPresenceMask() & kPlayerLanguageMask;
}

// Does not touch the available mask, so the languages of a removed file stay in it until the next
// refresh.
void CLanguageFileManager::Unlink(LanguageFile& file) {
    if (file.prev)
        file.prev->next = file.next;
    else if (head_ == &file)
        head_ = file.next;
    else
        return;  // not in the list
    if (file.next) file.next->prev = file.prev;
    file.next = file.prev = nullptr;
}

void CLanguageFileManager::RefreshAvailableMask() {
    uint32_t mask = 0;
    for (const LanguageFile* file = head_; file; file = file->next)
        mask |= file->GetPresenceMask() & kPlayerLanguageMask;
    availableMask_ = mask;
    // When no linked file offers a player language, the files linked later add theirs to the mask.
    // Once a refresh finds one, the mask stays fixed until the next refresh.
    gathering_ = mask == 0;
}

uint32_t CLanguageFileManager::FileCount() const {
    uint32_t count = 0;
    for (const LanguageFile* file = head_; file; file = file->next)
        ++count;
    return count;
}
