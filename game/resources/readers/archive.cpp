/*
 * Finds archived files by a binary search over each mounted index and reads their bytes from the
 * matching data file. The manager's linked list owns the archives; FindFile walks it from the head
 * and fills an entry whose offset and size suit Read on the archive it names. An archive's hash
 * pointer and index nodes refer to one memory image, so they are usable only while that image is
 * held. Read depends on how the data file was opened: with a file library handle it queues
 * commands and returns, otherwise the buffer is filled before it returns.
 */
#include "game/resources/readers/archive.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/platform/file/container.h"
#include "engine/platform/file/filedevice.h"
#include "engine/platform/file/filehandle.h"
#include "engine/platform/file/filelib.h"
#include "engine/platform/memory/memalloc.h"
#include "engine/platform/strings/name_hash.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/core/config/game_config.h"
#include "game/core/config/ini_file.h"
#include "game/resources/readers/compressed_file.h"

CBigFileManager g_BigFileManager(true);

namespace {

const char* const kDefaultArchives[] = {"zorva_compressed_a", "zorva_compressed_b", "zorva_compressed_c"};

// Copies the bytes instead of casting the pointer, so a hash may lie at an unaligned address in
// the index image.
uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// The index of a hash in an ascending array of 8-byte hashes, -1 when absent.
int32_t FindSortedHash(const uint8_t* hashes, uint32_t count, uint64_t hash) {
    // Every hash below lo is smaller than the target and every one from hi on is not, so the loop
    // ends on the first candidate. With hashes 10, 20, 30 and target 20, (lo, hi) goes (0,3),
    // (0,1), (1,1) and the result is 1.
    uint32_t lo = 0, hi = count;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (Load64(hashes + 8 * size_t{mid}) < hash) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo < count && Load64(hashes + 8 * size_t{lo}) == hash ? static_cast<int32_t>(lo) : -1;
}

}  // namespace

uint64_t ArchiveReadPieceSize(uint64_t size) {
    return size < 0x3200000 ? 0x100000 : 0x500000;
}

void CBigFile::Open(const char* banksPath, const char* name) {
    Close();
    std::snprintf(name_, sizeof(name_), "%s", name);
    char path[2 * kBigFileNameLength];
    auto makePath = [&](const char* extension) {
        // snprintf returns the length the full path needs, so a path that would be cut short is
        // detected and that file is not opened.
        int length = std::snprintf(path, sizeof(path), "%s%s%s", banksPath, name_, extension);
        return length > 0 && static_cast<size_t>(length) < sizeof(path);
    };

    if (makePath(".fat")) OpenIndex(path);
    if (makePath(".big")) OpenData(path);
}

void CBigFile::OpenIndex(const char* path) {
    if (!g_oxFile.IsInitialised()) {
        PosixResourceFile fat;
        if (fat.Open(path, PosixResourceFile::Mode::kRead)) ReadIndex(fat);
        return;
    }
    oxFileRef found;
    // Tells an absent index, which is no refusal, from one that exists but cannot be opened.
    if (!found.FindFirst(path)) return;
    found.Clear();
    oxFileHandle fat;
    if (!fat.Open(path, kFileModeRead)) {
        refusal_ = "its index cannot be opened";
        return;
    }
    HandleResourceFile file(fat);
    ReadIndex(file);
    fat.Close();
}

void CBigFile::OpenData(const char* path) {
    if (!g_oxFile.IsInitialised()) {
        big_.Open(path, PosixResourceFile::Mode::kRead);
        return;
    }
    bigHandle_ = new oxFileHandle;
    // The handle is kept only if it opens. Otherwise it goes back to null, and Read falls through
    // to big_, which is not open in this mode, and returns false.
    if (bigHandle_ && !bigHandle_->Open(path, kFileModeAsync)) {
        delete bigHandle_;
        bigHandle_ = nullptr;
    }
}

void CBigFile::ReadIndex(ResourceFile& fat) {
    size_t size = static_cast<size_t>(fat.Size());
    auto* image = static_cast<uint8_t*>(MemAlloc(size));
    if (image && fat.ReadAt(0, image, size)) {
        // AdoptIndex takes over the image; only the failing branch frees it here.
        AdoptIndex(image, size);
    } else {
        refusal_ = size == 0 ? "its index is empty"
                   : image   ? "its index cannot be read"
                             : "no memory for its index";
        MemFree(image);
    }
}

void CBigFile::AdoptIndex(uint8_t* image, size_t size) {
    MemFree(fatImage_);
    fatImage_ = image;
    root_ = oxXMBNode::InitFromBuffer(image, size);
    // Only an array of 8-byte UINT64 values can be searched as hashes.
    oxXMBNode hashes = root_.GetChildByName("Hashcodes");
    hashes_ = nullptr;
    hashCount_ = 0;
    // Each hash's record is the file table's element of the same position.
    const oxXMBNode files = root_.GetChildByName("Files");
    refusal_ = "";
    if (!root_.HasValue()) {
        refusal_ = "its index is no data tree";
    } else if (!hashes.HasValue() || !hashes.IsArray() || hashes.GetType() != kXmbUInt64 ||
               hashes.GetValueSize() != 8 || !hashes.GetData()) {
        refusal_ = "its index holds no table of 8-byte hash codes";
    } else if (!files.IsArray() || files.GetArraySize() < hashes.GetArraySize()) {
        refusal_ = "its index's file table holds fewer records than its hash table";
    } else {
        hashes_ = hashes.GetData();
        hashCount_ = static_cast<uint32_t>(hashes.GetArraySize());
    }
    // Dropping the root makes HasValue false, which is how OnEngineStart tells a refused archive
    // from a mounted one. The image itself stays held until Close or the next adoption.
    if (refusal_[0]) root_ = oxXMBNode();
}

void CBigFile::Close() {
    // Everything that points into the image is reset before the image is freed.
    hashes_ = nullptr;
    hashCount_ = 0;
    root_ = oxXMBNode();
    big_.Close();
    if (bigHandle_) {
        bigHandle_->Close();
        delete bigHandle_;
        bigHandle_ = nullptr;
    }
    MemFree(fatImage_);
    fatImage_ = nullptr;
}

oxXMBNode CBigFile::FindFileRecord(const char* name) const {
    if (!hashes_) return oxXMBNode();
    char normal[2 * kBigFileNameLength];
    size_t length = std::strlen(name);
    if (length >= sizeof(normal)) return oxXMBNode();
    // The hash is taken over the normalised name, so "data\level.bin" is looked up as
    // "DATA/LEVEL.BIN". The buffer gets no terminator because the length is passed along.
    for (size_t i = 0; i < length; ++i) {
        char c = name[i];
        normal[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c == '\\' ? '/' : c;
    }
    int32_t index =
        FindSortedHash(hashes_, hashCount_, HashNameCrc64(normal, static_cast<int32_t>(length), false));
    if (index < 0) return oxXMBNode();
    oxXMBNode root = root_;  // a handle of our own: lookups write the handle's cache
    return root.GetChildByName("Files").GetArrayItem(index);
}

bool CBigFile::Read(void* buffer, uint64_t offset, uint64_t size) {
    if (bigHandle_) return QueueRead(buffer, offset, size);
    if (!big_.IsOpen()) return false;
    if (g_GameConfig.Banks.CompressedBanks) {
        oxFileCompressedFileFormat* codec = owner_.BankCodec();
        return codec && codec->DecompressStreamed(big_, offset, kCompressedPieceSize, buffer, size);
    }
    auto* out = static_cast<uint8_t*>(buffer);
    const uint64_t piece = ArchiveReadPieceSize(size);
    // The last piece is cut to what remains: 2.5 MiB is read as 1, 1 and 0.5 MiB.
    for (uint64_t done = 0; done < size;) {
        size_t n = static_cast<size_t>(size - done < piece ? size - done : piece);
        if (!big_.ReadAt(offset + done, out + done, n)) return false;
        done += n;
    }
    return true;
}

bool CBigFile::QueueRead(void* buffer, uint64_t offset, uint64_t size) {
    oxFileDevice* device = bigHandle_->Device();
    // The seek takes the offset as two halves: 0x123456789 becomes high 1 and low 0x23456789.
    const auto low = static_cast<uint32_t>(offset), high = static_cast<uint32_t>(offset >> 32);
    if (g_GameConfig.Banks.CompressedBanks) {
        oxFileCompressedFileFormat* codec = owner_.BankCodec();
        if (!codec) return false;
        // format_ is a member because the queued command uses it after this call returns. Like the
        // destination buffer, it must stay untouched until the archive is no longer busy.
        format_.Prepare(codec, offset, static_cast<size_t>(size), false);
        bigHandle_->SetOpenTicket(device->QueueSeek(bigHandle_, low, high));
        bigHandle_->SetMetaTicket(device->QueueFormatRead(bigHandle_, &format_, buffer));
        return true;
    }
    // Each queued piece replaces the ticket, so the handle ends up with that of the last read, or
    // of the seek when size is 0.
    uint32_t ticket = device->QueueSeek(bigHandle_, low, high);
    auto* out = static_cast<uint8_t*>(buffer);
    const uint64_t piece = ArchiveReadPieceSize(size);
    for (uint64_t done = 0; done < size; done += piece)
        ticket = device->QueueRead(bigHandle_, out + done,
                                   static_cast<uint32_t>(size - done < piece ? size - done : piece));
    bigHandle_->SetOpenTicket(ticket);
    return true;
}

bool CBigFile::IsBusy() const {
    // Asks the handle's device; without a handle, reads finish inside Read and nothing can be
    // pending.
    return bigHandle_ && bigHandle_->Device() && bigHandle_->Device()->IsBusy();
}

bool CBigFileManager::IsBusy() const {
    for (CBigFile* archive = head_; archive; archive = archive->next)
        if (archive->IsBusy()) return true;
    return false;
}

CBigFileManager::CBigFileManager(bool inManagerTable)
    : CManagerInterface(inManagerTable ? kManagerId : kManagerSlots, "g_BigFileManager", true) {}

void CBigFileManager::OnEngineStart() {
    InitFromConfiguration(g_ConfigIni, g_GameConfig.Banks.BanksPath);
    for (CBigFile* archive = head_; archive; archive = archive->next)
        if (archive->Root().HasValue())
            g_oxBank.Message("Archive %s mounted: %u files\n", archive->Name(), archive->HashCount());
        else if (archive->Refusal()[0])
            g_oxBank.Error("Archive %s refused: %s\n", archive->Name(), archive->Refusal());
}

void CBigFileManager::InitFromConfiguration(const CIniFile& ini, const char* banksPath) {
    if (!ini.IsLoaded()) {
        Init(banksPath, kDefaultArchives, sizeof(kDefaultArchives) / sizeof(kDefaultArchives[0]));
        return;
    }
    std::vector<std::string> text;
    int32_t counter = 0;
    ini.ForEachValue(
        counter, "Banks", "AddBigFile",
        [](const char* value, int32_t, void* userdata, const char*) {
            static_cast<std::vector<std::string>*>(userdata)->emplace_back(value);
        },
        &text);
    // The pointers are collected only after text has stopped growing, since a reallocation could
    // move the strings and leave earlier pointers dangling.
    std::vector<const char*> names;
    for (const std::string& name : text)
        names.push_back(name.c_str());
    Init(banksPath, names.data(), names.size());
}

// Appends to the archives already listed; Term is what empties the list.
void CBigFileManager::Init(const char* banksPath, const char* const* names, size_t count) {
    std::snprintf(banksPath_, sizeof(banksPath_), "%s", banksPath ? banksPath : "");
    for (size_t i = 0; i < count; ++i)
        AddBigFile(names[i]);
}

bool CBigFileManager::AddBigFile(const char* name) {
    void* memory = MemAlloc(sizeof(CBigFile));
    if (!memory) return false;
    // Built in place in MemAlloc memory, which is why Term calls the destructor and MemFree
    // instead of delete.
    auto* archive = new (memory) CBigFile(*this);
    archive->Open(banksPath_, name);
    archive->prev = tail_;
    (tail_ ? tail_->next : head_) = archive;
    tail_ = archive;
    return true;
}

void CBigFileManager::Term() {
    while (CBigFile* archive = head_) {
        // The next link is read before the archive that holds it is destroyed.
        head_ = archive->next;
        archive->~CBigFile();
        MemFree(archive);
    }
    tail_ = nullptr;
}

bool CBigFileManager::FindFile(const char* name, CBigFileEntry* entry) const {
    for (CBigFile* archive = head_; archive; archive = archive->next) {
        oxXMBNode record = archive->FindFileRecord(name);
        if (!record.HasValue()) continue;
        entry->archive = archive;
        // The size must match the way Read works: decompressed output for the codec, padded bytes
        // for plain pieces. When no archive knows the name, the entry is left unchanged.
        entry->size =
            ReadPropertyU64(record, g_GameConfig.Banks.CompressedBanks ? "DecompressionSize" : "PaddedSize");
        entry->offset = ReadPropertyU64(record, "Offset");
        return true;
    }
    return false;
}
