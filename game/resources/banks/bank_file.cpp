/*
 * Builds bank file names, checks version records and loads bank files into aligned heap buffers.
 * StartRead takes the file from the mounted archives or, when there are none, from disk, where
 * compressed and plain files go through different device queues. The caller then polls PollRead
 * until it gives false, calls FinishRead and opens the buffer with OpenDocument. Release waits for
 * a running read and empties the slot; it is also the cleanup after a failed start, which may
 * leave a buffer or handle behind.
 */
#include "game/resources/banks/bank_file.h"

#include <cstdio>
#include <cstring>

#include "compat/sys/thread.h"
#include "engine/platform/file/filedevice.h"
#include "engine/platform/memory/memallocator.h"
#include "game/core/config/game_config.h"
#include "game/resources/readers/archive.h"
#include "game/resources/readers/compressed_file.h"

// FormatBankFileName indexes this table by row and puts the suffix in place of the path's last
// four characters.
const BankFileDesc kBankFiles[kBankFileCount] = {
    {"gfx", "__gfx.bnk", kBankFileOptional | kBankFileReleaseEarly},
    {"locsnd", ".bnk", kBankFileOptional | kBankFilePerLanguage},
    {"main", ".bnk", 0},
};

namespace {

const char* const kLanguageCodes[kLanguageCount] = {"EN", "FR", "GE", "SP", "IT", "RU",    "PL",
                                                    "JP", "KR", "CH", "CS", "CZ", "FLASH", "ID"};

constexpr uint32_t kBankBufferAlignment = 2048;
constexpr uint64_t kLargeFile = 52428800;  // from here on reads go in large pieces
constexpr uint32_t kSmallPiece = 1048576;
constexpr uint32_t kLargePiece = 5242880;

uint32_t LoadBigEndian32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

bool ArchivesMounted() {
    return g_BigFileManager.Head() != nullptr;
}

}  // namespace

const char* BankLanguageCode(int32_t language) {
    return language >= 0 && language < kLanguageCount ? kLanguageCodes[language] : nullptr;
}

// Returns false when the name does not fit. For the path "a/b.xyz" and no prefix, row 0 gives
// "a/b__gfx.bnk", row 1 with language 1 gives "a/b__FR.bnk", and row 2 compressed gives "a/b.bnz".
// The row is not checked, so it must be below kBankFileCount.
bool FormatBankFileName(char* out, size_t capacity, const char* prefix, const char* path, size_t row,
                        int32_t language, bool compressed) {
    int length = std::snprintf(out, capacity, "%s%s", prefix, path);
    // The test for under 4 also catches a negative snprintf result before the cast. The path needs
    // four characters of its own, or the cut would reach into the prefix.
    if (length < 4 || static_cast<size_t>(length) >= capacity || std::strlen(path) < 4) return false;
    char* tail = out + length - 4;
    size_t room = capacity - static_cast<size_t>(length - 4);
    const BankFileDesc& desc = kBankFiles[row];
    int written;
    if (desc.flags & kBankFilePerLanguage) {
        const char* code = BankLanguageCode(language);
        written = std::snprintf(tail, room, "__%s%s", code ? code : "", desc.suffix);
    } else {
        written = std::snprintf(tail, room, "%s", desc.suffix);
    }
    if (written < 0 || static_cast<size_t>(written) >= room) return false;
    if (compressed) tail[written - 1] = 'z';
    return true;
}

// The id is both input and output: 0 accepts any bank and receives the record's id, and later
// calls with the same variable then accept only that bank. It is written on success alone.
bool CheckBankVersion(const uint8_t* record, uint32_t size, uint64_t* bankId) {
    if (!record || size < kVersionRecordSize) return false;
    float version;
    std::memcpy(&version, record + 8, sizeof(version));
    uint64_t id;
    std::memcpy(&id, record + 12, sizeof(id));
    constexpr uint32_t kTagMask = 0xFFFFFF00;
    // The negated comparison also refuses a NaN version. The tag's lowest byte is masked off, so
    // tags differing only there match.
    if (!(g_GameConfig.RequiredBankVersion <= version) ||
        (LoadBigEndian32(record) & kTagMask) != (g_GameConfig.RequiredBankTag & kTagMask) ||
        LoadBigEndian32(record + 4) < g_GameConfig.RequiredBankBuild || (*bankId != 0 && *bankId != id))
        return false;
    *bankId = id;
    return true;
}

bool BankFileSlot::AllocBuffer(CAllocator* heap, uint64_t bytes) {
    // Rounds up to whole 2048-byte blocks: 5000 becomes 6144. A sum that wraps past 64 bits rounds
    // to 0 and is refused below.
    bytes = (bytes + kBankBufferAlignment - 1) / kBankBufferAlignment * kBankBufferAlignment;
    if (!heap || bytes == 0 || bytes > UINT32_MAX) return false;
    buffer = static_cast<uint8_t*>(
        heap->Alloc(static_cast<uint32_t>(bytes), kBankBufferAlignment, __FILE__, __LINE__));
    // The slot's size is the rounded one, so it can exceed the file's. An earlier buffer is not
    // freed here, so a used slot needs Release first.
    size = buffer ? static_cast<uint32_t>(bytes) : 0;
    return buffer != nullptr;
}

const char* BankReadFailureText(BankReadStart result) {
    switch (result) {
        case BankReadStart::kNoMemory:
            return "Memory allocation failure";
        case BankReadStart::kEmpty:
            return "File is empty";
        case BankReadStart::kNotRegular:
            return "Not a regular file";
        case BankReadStart::kFolder:
            return "A folder, not a file";
        case BankReadStart::kBadHeader:
            return "Damaged compressed file header";
        default:
            return "File not found";
    }
}

namespace {

// A bank file on disk: absent, a folder, not a regular file, empty, or kStarted with its size. Only a
// regular file is ever opened: opening a pipe would wait for a writer, and a device never ends.
BankReadStart FindBankFile(const char* name, uint64_t& size) {
    oxFileRef found;
    if (!found.FindFirst(name)) return BankReadStart::kAbsent;
    if (found.entry.attributes & kFileAttributeDirectory) return BankReadStart::kFolder;
    if (found.entry.attributes & kFileAttributeDevice) return BankReadStart::kNotRegular;
    size = found.entry.size;
    return size == 0 ? BankReadStart::kEmpty : BankReadStart::kStarted;
}

}  // namespace

BankReadStart BankFileSlot::StartRead(const char* name, CAllocator* heap, oxFileCompressedFileFormat* codec,
                                      bool compressed) {
    // One mounted archive is enough to send the lookup there; a file missing from the archives is
    // not then sought on disk.
    if (ArchivesMounted()) {
        CBigFileEntry entry;
        if (!g_BigFileManager.FindFile(name, &entry)) return BankReadStart::kAbsent;
        if (entry.size == 0) return BankReadStart::kEmpty;
        if (!AllocBuffer(heap, entry.size)) return BankReadStart::kNoMemory;
        if (!entry.archive->Read(buffer, entry.offset, entry.size)) return BankReadStart::kAbsent;
        // Makes PollRead ask the archive manager, whose busy state is not tied to this one read.
        fromArchive_ = true;
        reading = true;
        return BankReadStart::kStarted;
    }

    uint64_t fileSize = 0;
    if (BankReadStart found = FindBankFile(name, fileSize); found != BankReadStart::kStarted) return found;

    if (compressed) {
        oxCompressedFileHeader header;
        // Opened at once, not queued, because the header must be read before the buffer can be
        // sized.
        if (!codec || !OpenHandle(name) || !handle_->Open(name, kFileModeRead)) return BankReadStart::kAbsent;
        HandleResourceFile file(*handle_);
        if (!oxFileCompressedFileFormat::ReadHeader(file, 0, &header)) return BankReadStart::kBadHeader;
        if (!AllocBuffer(heap, header.InPlaceBufferSize())) return BankReadStart::kNoMemory;
        // Runs after AllocBuffer because it takes the rounded size set there. The format object
        // belongs to the slot, so the slot has to outlive the read.
        format_.Prepare(codec, 0, size, true);
        lastTicket_ = handle_->ReadFormatAsynchronous(&format_, buffer);
        queue_ = &handle_->Device()->MetaCommandQueue();
        compressedPlain_ = true;
        reading = true;
        return BankReadStart::kStarted;
    }

    if (!AllocBuffer(heap, fileSize)) return BankReadStart::kNoMemory;
    if (!OpenHandle(name)) return BankReadStart::kAbsent;
    // The open is queued behind whatever the device still has to do: commands run in ticket order.
    oxFileDevice* device = handle_->Device();
    device->QueueOpen(handle_, kFileModeAsync);
    // The choice goes by the rounded size. A file of 5000000 bytes gets a buffer of 5001216 and is
    // read as four pieces of 1048576 and a last one of 806912.
    const uint32_t piece = size < kLargeFile ? kSmallPiece : kLargePiece;
    for (uint32_t done = 0; done < size; done += piece)
        device->QueueRead(handle_, buffer + done, size - done < piece ? size - done : piece);
    // Waiting for the close's ticket covers the open and all the reads, since they were queued
    // before it.
    lastTicket_ = device->QueueClose(handle_);
    queue_ = &device->CommandQueue();
    reading = true;
    return BankReadStart::kStarted;
}

bool BankFileSlot::OpenHandle(const char* name) {
    delete handle_;
    handle_ = new oxFileHandle(name);
    return handle_ && handle_->Device();
}

bool BankFileSlot::PollRead() {
    if (reading)
        reading = fromArchive_ ? g_BigFileManager.IsBusy() : queue_ && queue_->LastCompleted() < lastTicket_;
    return reading;
}

void BankFileSlot::FinishRead() {
    // Only the compressed disk read leaves its handle open; the plain one queued its own close.
    // Call this after PollRead gives false, so that the handle is no longer in use.
    if (compressedPlain_ && handle_ && handle_->IsOpen()) handle_->Close();
}

bool BankFileSlot::OpenDocument() {
    // The read must have ended before this, or the document would be opened on bytes still
    // arriving.
    return !failed && buffer && BankOpen(&document, buffer, size) == kBankOk;
}

void BankFileSlot::Release(CAllocator* heap) {
    // The read ends on the file library's thread, which may share this processor: sleep, don't spin.
    for (compat::YieldThenSleep pause; PollRead();)
        pause.Pause();
    // Comes after the wait because queued commands still use the handle and write into the buffer.
    // The heap passed in must be the one that gave the buffer.
    if (handle_) {
        if (handle_->IsOpen()) handle_->Close();
        delete handle_;
        handle_ = nullptr;
    }
    if (buffer && heap) heap->Free(buffer);
    buffer = nullptr;
    size = 0;
    ForgetDocument();
    queue_ = nullptr;
    lastTicket_ = 0;
    fromArchive_ = compressedPlain_ = false;
    reading = failed = false;
}

// Looks in the same place as StartRead but asks less: an empty file passes here, yet StartRead
// refuses it.
bool BankFileExists(const char* name) {
    if (ArchivesMounted()) {
        CBigFileEntry entry;
        return g_BigFileManager.FindFile(name, &entry);
    }
    oxFileRef found;
    return found.FindFirst(name) && !(found.entry.attributes & kFileAttributeDirectory);
}
