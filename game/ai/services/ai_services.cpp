/*
 * Supplies the middleware with a record of service functions and with a data reader that works on
 * streams. The record's entries forward to g_AiManager, to the AI allocator or to the game's disk
 * calls, or return a constant. The reader picks file or memory handling by the stream's kind, and
 * LoadTree runs the whole path: open, read into a temporary buffer, parse into elements, attach
 * streams to the raw data children, close. Memory for all this comes through g_AiManager.Memory(),
 * so AiAlloc answers null while that is null.
 */
#include "game/ai/services/ai_services.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "compat/file/disk.h"
#include "engine/platform/memory/memalloc.h"
#include "engine/platform/memory/memlib.h"
#include "game/ai/manager/ai_manager.h"

namespace {

// ---- Files through the game's disk ----------------------------------------------------------------------

struct CAiFile {
    int fd = -1;
    // Kept here because FileReadAt and FileWriteAt take an explicit offset; a transfer moves it on
    // by the bytes that went through.
    uint64_t position = 0;
    bool eof = false;
};

// The middleware's file names come from its data: each is taken inside the game folder (a rooted game
// path never climbs above it), whatever its ".." elements say.
bool GamePathOf(const char* name, char* out, size_t size) {
    // A relative name such as ai\x.dat becomes \ai\x.dat, while \x.dat and C:\x.dat pass
    // unchanged. The test for an empty name keeps name[1] from being read beyond the terminator.
    const bool rooted = name[0] == '\\' || name[0] == '/' || (name[0] != '\0' && name[1] == ':');
    const int n = std::snprintf(out, size, "%s%s", rooted ? "" : "\\", name);
    // snprintf returns the length it needed, so n at or above size means a cut path, which is
    // refused rather than opened as some other file.
    return n > 0 && static_cast<size_t>(n) < size;
}

void* AiFileOpen(const char* name, const char* mode) {
    if (!name || !mode) return nullptr;
    char path[compat::kHostPathMax];
    if (!GamePathOf(name, path, sizeof(path))) return nullptr;
    // A w, a or + anywhere in the mode asks for read and write access; "rb" gets reading only.
    const bool write = std::strchr(mode, 'w') || std::strchr(mode, 'a') || std::strchr(mode, '+');
    const int fd = compat::FileOpen(path, write ? compat::kFileRead | compat::kFileWrite : compat::kFileRead);
    if (fd < 0) return nullptr;
    auto* file = new (std::nothrow) CAiFile;
    if (!file) {
        // No handle owns the descriptor yet, so it would leak without this close.
        compat::FileClose(fd);
        return nullptr;
    }
    file->fd = fd;
    return file;
}

int AiFileClose(void* handle) {
    auto* file = static_cast<CAiFile*>(handle);
    if (!file) return EOF;
    const bool ok = compat::FileClose(file->fd);
    // The handle is gone even when closing failed, so the caller must not use it again after
    // either result.
    delete file;
    return ok ? 0 : EOF;
}

int AiFileEof(void* handle) {
    const auto* file = static_cast<const CAiFile*>(handle);
    return file && file->eof ? 1 : 0;
}

size_t AiFileRead(void* buffer, size_t size, size_t count, void* handle) {
    auto* file = static_cast<CAiFile*>(handle);
    // The division keeps size * count from wrapping round to a small byte count.
    if (!file || !buffer || size == 0 || count > SIZE_MAX / size) return 0;
    size_t got = 0;
    if (!compat::FileReadAt(file->fd, buffer, size * count, file->position, &got)) return 0;
    file->position += got;
    // The end is flagged only when a read falls short: reading exactly the last bytes leaves eof
    // false until the next attempt.
    if (got < size * count) file->eof = true;
    // Counts whole items: 10 bytes at size 4 return 2, though the position has moved by all 10.
    return got / size;
}

size_t AiFileWrite(const void* buffer, size_t size, size_t count, void* handle) {
    auto* file = static_cast<CAiFile*>(handle);
    if (!file || !buffer || size == 0 || count > SIZE_MAX / size) return 0;
    size_t put = 0;
    if (!compat::FileWriteAt(file->fd, buffer, size * count, file->position, &put)) return 0;
    file->position += put;
    return put / size;
}

char* AiFileGets(char* buffer, int size, void* handle) {
    auto* file = static_cast<CAiFile*>(handle);
    if (!file || !buffer || size <= 0) return nullptr;
    int n = 0;
    // Takes one byte per disk read and stops after a newline, which is kept. A size of 8 allows 7
    // characters, leaving room for the terminator.
    while (n < size - 1) {
        char c = 0;
        size_t got = 0;
        if (!compat::FileReadAt(file->fd, &c, 1, file->position, &got) || got == 0) {
            file->eof = true;
            break;
        }
        ++file->position;
        buffer[n++] = c;
        if (c == '\n') break;
    }
    if (n == 0) return nullptr;
    buffer[n] = '\0';
    return buffer;
}

int AiFileSeek(void* handle, long offset, int origin) {
    auto* file = static_cast<CAiFile*>(handle);
    if (!file) return -1;
    int64_t base = 0;
    if (origin == SEEK_CUR) {
        base = static_cast<int64_t>(file->position);
    } else if (origin == SEEK_END) {
        uint64_t size = 0;
        if (!compat::FileSize(file->fd, &size)) return -1;
        base = static_cast<int64_t>(size);
    } else if (origin != SEEK_SET) {
        return -1;
    }
    // Signed arithmetic lets a seek before the start show up as negative: offset -12 from position
    // 10 gives -2, and the position stays as it was. A target beyond the end is accepted.
    const int64_t to = base + offset;
    if (to < 0) return -1;
    file->position = static_cast<uint64_t>(to);
    file->eof = false;
    return 0;
}

long AiFileTell(void* handle) {
    const auto* file = static_cast<const CAiFile*>(handle);
    return file ? static_cast<long>(file->position) : -1L;
}

// ---- The other entries ------------------------------------------------------------------------------------

void* AllocateEntry(size_t size) {
    return AiAlloc(size);
}
int ReturnsZero() {
    return 0;
}
uint32_t Alignment() {
    // The same 16 bytes that AiAlloc asks for; change the two together.
    return 16;
}
float Elapsed();
void Mark();
bool ReturnsFalse() {
    return false;
}
bool ReturnsTrue() {
    return true;
}
void Nothing() {}
Kaim::CDataReader* Reader() {
    return g_AiManager.DataReader();
}
uint32_t FamilyIndexEntry(const char* name) {
    return g_AiManager.FamilyIndex(name);
}
bool RawDataEntry(uint32_t familyPlusOne, uint32_t key, uint32_t expected, const void** payload,
                  uint32_t checkA, uint32_t checkB, uint8_t* found) {
    // The answer goes out twice, as the return value and through found, which may be null.
    const bool hit = g_AiManager.GetRawData(familyPlusOne, key, expected, payload, checkA, checkB);
    if (found) *found = hit ? 1 : 0;
    return hit;
}

float Elapsed() {
    // A mark at 12.5 and a timer at 12.75 give 0.25.
    return g_AiManager.StepTimerSeconds() - g_AiStepMark;
}

void Mark() {
    g_AiStepMark = g_AiManager.StepTimerSeconds();
}

}  // namespace

CAllocator* CreateAiMemory() {
    if (!g_MemoryLib.IsInitialised()) return nullptr;
    CAllocatorParams params;  // the creation record {2, 0, 1, 1, 0, 0, 0}
    params.kind = 2;
    params.initialSize = 0;
    params.smallBlocks = true;
    params.perGranuleCommit = true;
    params.externalHeaders = false;
    return g_MemoryLib.CreateAllocator("AiAllocator", params);
}

void DestroyAiMemory(CAllocator* master) {
    if (master && g_MemoryLib.IsInitialised()) g_MemoryLib.DestroyAllocator(master);
}

void* AiAlloc(size_t size) {
    CAllocator* master = g_AiManager.Memory();
    // Alloc gets a 32-bit size, so a larger request is refused; the cast would turn 4 GiB plus 16
    // bytes into 16.
    if (!master || size > UINT32_MAX) return nullptr;
    return master->Alloc(static_cast<uint32_t>(size), 16, __FILE__, __LINE__);
}

void AiFree(void* pointer) {
    if (!pointer) return;
    CAllocator* master = g_AiManager.Memory();
    // Ownership decides where a block goes back to: one that the AI allocator does not own is
    // handed to MemFree.
    if (master && master->Owns(pointer)) {
        master->Free(pointer);
        return;
    }
    MemFree(pointer);
}

Kaim::SystemInterface GameAiSystemInterface() {
    // Only constants and function addresses are stored, so filling the record reads nothing from
    // g_AiManager; the entries ask it when they are called.
    Kaim::SystemInterface record;
    record.setting1 = 2000;
    record.allocate = &AllocateEntry;
    record.zero = &ReturnsZero;
    record.free = &AiFree;
    record.trackAllocation = nullptr;  // no tracking
    record.trackingWord = 0;
    record.alignment = &Alignment;
    record.setting2 = 10;
    record.elapsed = &Elapsed;
    record.mark = &Mark;
    record.predicate1 = &ReturnsFalse;
    record.predicate2 = &ReturnsFalse;
    for (uintptr_t& word : record.words)
        word = 0;
    record.callback1 = &Nothing;
    record.callback2 = &Nothing;
    record.fileOpen = &AiFileOpen;
    record.fileClose = &AiFileClose;
    record.fileEof = &AiFileEof;
    record.fileGets = &AiFileGets;
    record.fileWrite = &AiFileWrite;
    record.fileRead = &AiFileRead;
    record.fileSeek = &AiFileSeek;
    record.fileTell = &AiFileTell;
    record.dataReader = &Reader;
    record.callback3 = &Nothing;
    record.familyIndex = &FamilyIndexEntry;
    record.rawData = &RawDataEntry;
    record.predicate3 = &ReturnsTrue;
    return record;
}

// ---- The data reader ------------------------------------------------------------------------------------

CAiDataReader::CAiDataReader() {
    nodes_ = new (std::nothrow) Node[kCapacity];
    capacity_ = nodes_ ? kCapacity : 0;
    // Threads the block from back to front, so that node 0 is handed out first. After a failed
    // allocation the capacity is 0 and the loop is skipped.
    for (int32_t i = capacity_ - 1; i >= 0; --i) {
        nodes_[i].next = free_;
        free_ = &nodes_[i];
    }
}

CAiDataReader::~CAiDataReader() {
    delete[] nodes_;
}

Kaim::CStream* CAiDataReader::AllocateStream() {
    Node* node = free_;
    if (!node) return nullptr;
    free_ = node->next;
    node->next = nullptr;
    // A reused node still holds its previous stream, whose source, size and position must not
    // carry over.
    node->stream = Kaim::CStream{};
    node->stream.kind = 2;
    ++count_;
    return &node->stream;
}

void CAiDataReader::FreeStream(Kaim::CStream* stream) {
    if (!stream || !nodes_) return;
    // Only a node of this reader's block goes back to its free list.
    auto* node = reinterpret_cast<Node*>(stream);
    // The cast above holds only while stream is the first member of Node. A stream from elsewhere
    // is ignored, and count_ stays right.
    if (node < nodes_ || node >= nodes_ + capacity_) return;
    node->next = free_;
    free_ = node;
    --count_;
}

Kaim::CStream* CAiDataReader::Create(uint32_t kind, uintptr_t source) {
    Kaim::CStream* stream = AllocateStream();
    if (!stream) return nullptr;
    stream->kind = kind;
    // The meaning depends on the kind: for a file, a name that FileOpen replaces with the open
    // handle; for memory, the address of the block.
    stream->source = source;
    return stream;
}

int CAiDataReader::Open(Kaim::CDataElement* element) {
    if (!element || !element->stream) return 0;
    return IsFile(*element->stream) ? FileOpen(element) : MemoryOpen(element);
}

uint32_t CAiDataReader::Read(Kaim::CDataElement* element, void* buffer, uint32_t count) {
    if (!element || !element->stream) return 0;
    return IsFile(*element->stream) ? FileRead(element, buffer, count) : MemoryRead(element, buffer, count);
}

void CAiDataReader::Close(Kaim::CDataElement* element) {
    if (!element || !element->stream) return;
    if (IsFile(*element->stream))
        FileClose(element);
    else
        MemoryRewind(element);
}

uint32_t CAiDataReader::GetSize(Kaim::CDataElement* element) {
    return element && element->stream ? element->stream->size : 0;
}

int CAiDataReader::FileOpen(Kaim::CDataElement* element) {
    if (!element || !element->stream) return 0;
    Kaim::CStream& stream = *element->stream;
    // The element's own name comes first; source is read as a C string only when the element has
    // none.
    const char* name =
        !element->name.empty() ? element->name.c_str() : reinterpret_cast<const char*>(stream.source);
    void* file = AiFileOpen(name, "rb");
    if (!file) return 0;
    // The size: seek to the end, tell, seek back.
    AiFileSeek(file, 0, SEEK_END);
    const long size = AiFileTell(file);
    AiFileSeek(file, 0, SEEK_SET);
    // A failed tell (-1) and a file too long for the 32-bit stream size both end here, with the
    // handle closed and source untouched.
    if (size < 0 || static_cast<unsigned long>(size) > UINT32_MAX) {
        AiFileClose(file);
        return 0;
    }
    // From here on source is the handle, until FileClose zeroes it. An unnamed element cannot be
    // opened again after that unless source is set anew, as its name is gone.
    stream.source = reinterpret_cast<uintptr_t>(file);
    stream.size = static_cast<uint32_t>(size);
    stream.position = 0;
    return 1;
}

uint32_t CAiDataReader::FileRead(Kaim::CDataElement* element, void* buffer, uint32_t count) {
    if (!element || !element->stream || !element->stream->source) return 0;
    Kaim::CStream& stream = *element->stream;
    // An item size of 1 makes the returned item count a byte count.
    const auto got =
        static_cast<uint32_t>(AiFileRead(buffer, 1, count, reinterpret_cast<void*>(stream.source)));
    stream.position += got;
    return got;
}

void CAiDataReader::FileClose(Kaim::CDataElement* element) {
    if (!element || !element->stream || !element->stream->source) return;
    AiFileClose(reinterpret_cast<void*>(element->stream->source));
    // A second close or a late read then returns early instead of using the deleted handle.
    element->stream->source = 0;
}

int CAiDataReader::MemoryOpen(Kaim::CDataElement* element) {
    if (!element || !element->stream) return 0;
    // The length of a memory stream comes from the element, so element->size must be set before
    // opening.
    element->stream->size = element->size;
    element->stream->position = 0;
    return 1;
}

uint32_t CAiDataReader::MemoryRead(Kaim::CDataElement* element, void* buffer, uint32_t count) {
    if (!element || !element->stream || !buffer) return 0;
    Kaim::CStream& stream = *element->stream;
    // Never past the block: at most what is left of it.
    const uint32_t left = stream.position < stream.size ? stream.size - stream.position : 0;
    // At position 90 of 100, a count of 64 copies 10. At or past the end left is 0, where a plain
    // subtraction could wrap.
    const uint32_t n = count < left ? count : left;
    if (n > 0 && stream.source)
        std::memcpy(buffer, reinterpret_cast<const uint8_t*>(stream.source) + stream.position, n);
    stream.position += n;
    return n;
}

void CAiDataReader::MemoryRewind(Kaim::CDataElement* element) {
    // Source and size stay, so the block can be read again from the start without another open.
    if (element && element->stream) element->stream->position = 0;
}

void CAiDataReader::GiveRawDataStreams(Kaim::CDataElement& element) {
    for (auto& child : element.children) {
        // Case is ignored, so "rawdata" matches too. When the nodes have run out the stream is
        // null, and Open and Read then answer 0.
        if (strcasecmp(child->name.c_str(), "RawData") == 0) child->stream = AllocateStream();
        GiveRawDataStreams(*child);
    }
}

int CAiDataReader::LoadTree(Kaim::CStream* source, Kaim::CDataElement* target) {
    if (!source || !target) return 0;
    // The stream is borrowed: it stays attached to the target after loading and is not freed here.
    target->stream = source;
    Open(target);
    const uint32_t size = GetSize(target);
    // At least one byte is requested, so an empty source does not depend on how the allocator
    // treats size 0.
    void* buffer = AiAlloc(size > 0 ? size : 1);
    if (buffer) {
        const uint32_t read = Read(target, buffer, size);
        // Parses the bytes actually read, not the size, so a short read leaves the unfilled tail
        // of the buffer out.
        Kaim::ParseDataTree(static_cast<const char*>(buffer), read, *target);
        AiFree(buffer);
        // Has to follow the parse, which makes the children this walks over.
        GiveRawDataStreams(*target);
    }
    // Also reached when the buffer could not be allocated, so an opened file is closed on both
    // paths.
    Close(target);
    return 1;
}
