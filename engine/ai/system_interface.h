// The AI middleware's way to the operating system: a record of entries that its host fills in before the
// world is made (memory, the time-budget clock, files, the data reader, the path-data callbacks), and the
// data reader through which the middleware reads its data trees from file and memory streams.
//
// Threads: installed on the main thread before the world exists; the entries are then called from
// whichever thread runs the middleware (the AI thread under the host's lock, or the main thread while it
// holds that lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/ai/memory.h"

namespace Kaim {

class CDataReader;

// A data stream of the reader: kinds 0 and 2 read a file, 1 and 3 a memory block. The source is the file
// name, then the open file; or the memory address.
struct CStream {
    uint32_t kind = 0;
    uintptr_t source = 0;
    uint32_t position = 0;
    uint32_t size = 0;
    uint32_t words[2] = {};
};

// An element of a data tree: its name, children and the stream its data comes from (none: null). The
// elements the parser adds, their names and lists are the middleware's memory (memory.h).
struct CDataElement : CAllocated {
    TString name;
    CStream* stream = nullptr;
    uint32_t size = 0;  // the size of a memory element's data
    TVector<std::unique_ptr<CDataElement>> children;

    CDataElement* AddChild(const char* childName, size_t length);
};

// The middleware's parser of a data tree: one element per line, its name, nested two spaces deeper than
// its parent (a line nested deeper than one level below the one above it is a child of that line's
// element all the same). Blank lines are skipped. The elements become children of `target`.
void ParseDataTree(const char* text, size_t size, CDataElement& target);

// The entries the host sets; the middleware's own defaults stand for the rest (all null or 0 here).
struct SystemInterface {
    uint32_t setting1 = 0;
    void* (*allocate)(size_t size) = nullptr;
    int (*zero)() = nullptr;
    void (*free)(void* pointer) = nullptr;
    void (*trackAllocation)(void* pointer, size_t size) = nullptr;
    uintptr_t trackingWord = 0;
    uint32_t (*alignment)() = nullptr;
    uint32_t setting2 = 0;
    float (*elapsed)() = nullptr;
    void (*mark)() = nullptr;
    bool (*predicate1)() = nullptr;
    bool (*predicate2)() = nullptr;
    uintptr_t words[7] = {};
    void (*callback1)() = nullptr;
    void (*callback2)() = nullptr;
    void* (*fileOpen)(const char* name, const char* mode) = nullptr;
    int (*fileClose)(void* file) = nullptr;
    int (*fileEof)(void* file) = nullptr;
    char* (*fileGets)(char* buffer, int size, void* file) = nullptr;
    size_t (*fileWrite)(const void* buffer, size_t size, size_t count, void* file) = nullptr;
    size_t (*fileRead)(void* buffer, size_t size, size_t count, void* file) = nullptr;
    int (*fileSeek)(void* file, long offset, int origin) = nullptr;
    long (*fileTell)(void* file) = nullptr;
    CDataReader* (*dataReader)() = nullptr;
    void (*callback3)() = nullptr;
    uint32_t (*familyIndex)(const char* name) = nullptr;
    // The raw data of a key of a family (its index + 1) of `expected` bytes, with the two check words the
    // graph holds for it.
    bool (*rawData)(uint32_t familyPlusOne, uint32_t key, uint32_t expected, const void** payload,
                    uint32_t checkA, uint32_t checkB, uint8_t* found) = nullptr;
    bool (*predicate3)() = nullptr;
};

// The installed record (a copy); before any installation, a record of defaults.
void InstallSystemInterface(const SystemInterface& record);
const SystemInterface& GetSystemInterface();
// The copies the middleware keeps in its globals after installation.
struct SystemGlobals {
    void (*trackAllocation)(void* pointer, size_t size) = nullptr;
    uintptr_t trackingWord = 0;
    bool (*predicate1)() = nullptr;
    bool (*predicate2)() = nullptr;
};
const SystemGlobals& GetSystemGlobals();

// The data reader the host hands the middleware, in slot order.
// The reader object is the middleware's (memory.h): made by the host, released by the middleware.
class CDataReader : public CAllocated {
  public:
    virtual ~CDataReader() = default;
    // Reads the source stream into the target's tree; 1 on success, 0 for a null source.
    virtual int LoadTree(CStream* source, CDataElement* target) = 0;
    virtual int Open(CDataElement* element) = 0;
    virtual uint32_t Read(CDataElement* element, void* buffer, uint32_t count) = 0;
    virtual void Close(CDataElement* element) = 0;
    virtual uint32_t GetSize(CDataElement* element) = 0;
    virtual CStream* AllocateStream() = 0;
    virtual void FreeStream(CStream* stream) = 0;
    virtual CStream* CreateStream2(uintptr_t source) = 0;
    virtual CStream* CreateStream3(uintptr_t source) = 0;
    virtual CStream* CreateStream0(uintptr_t source) = 0;
    virtual CStream* CreateStream1(uintptr_t source) = 0;
    virtual int FileOpen(CDataElement* element) = 0;
    virtual uint32_t FileRead(CDataElement* element, void* buffer, uint32_t count) = 0;
    virtual void FileClose(CDataElement* element) = 0;
    virtual int MemoryOpen(CDataElement* element) = 0;
    virtual uint32_t MemoryRead(CDataElement* element, void* buffer, uint32_t count) = 0;
    virtual void MemoryRewind(CDataElement* element) = 0;
};

}  // namespace Kaim
