// The game's side of the AI middleware's system interface: the AI memory master "AiAllocator", the clock of
// the middleware's time budgets (seconds since the step mark), file access through the game's disk, and
// the data reader that reads the middleware's data trees from file and memory streams.
//
// Threads: the entries run on whichever thread runs the middleware: the AI thread inside the AI lock, or
// the main thread while it holds that lock (start-up, path-data loading). The memory master is
// thread-safe.
#pragma once

#include <cstdint>

#include "engine/ai/system_interface.h"

class CAllocator;

// The master "AiAllocator", made with the creation record {2, 0, 1, 1, 0, 0, 0}; null when the memory
// library cannot make it.
CAllocator* CreateAiMemory();
void DestroyAiMemory(CAllocator* master);
// From the AI manager's master: null without one or when it is full.
void* AiAlloc(size_t size);
// Null is ignored; a pointer the master does not own goes to the global free.
void AiFree(void* pointer);

// The record with the game's entries (see the table in ai_services.cpp) over the middleware's defaults.
Kaim::SystemInterface GameAiSystemInterface();

// The data reader: 64 stream nodes in one block of the general allocator, threaded into a free list.
class CAiDataReader : public Kaim::CDataReader {
  public:
    static constexpr int32_t kCapacity = 64;

    CAiDataReader();
    ~CAiDataReader() override;
    CAiDataReader(const CAiDataReader&) = delete;
    CAiDataReader& operator=(const CAiDataReader&) = delete;

    // Reads the whole source into a buffer of the AI master, parses it into the target's tree and gives
    // every element named "RawData" (without regard to case) a stream of its own. 1, also when the buffer
    // could not be had (the tree stays unread); 0 for a null source.
    int LoadTree(Kaim::CStream* source, Kaim::CDataElement* target) override;
    int Open(Kaim::CDataElement* element) override;
    uint32_t Read(Kaim::CDataElement* element, void* buffer, uint32_t count) override;
    void Close(Kaim::CDataElement* element) override;
    uint32_t GetSize(Kaim::CDataElement* element) override;
    // A node of kind 2 with every other field 0; null while all 64 are in use.
    Kaim::CStream* AllocateStream() override;
    void FreeStream(Kaim::CStream* stream) override;
    Kaim::CStream* CreateStream2(uintptr_t source) override { return Create(2, source); }
    Kaim::CStream* CreateStream3(uintptr_t source) override { return Create(3, source); }
    Kaim::CStream* CreateStream0(uintptr_t source) override { return Create(0, source); }
    Kaim::CStream* CreateStream1(uintptr_t source) override { return Create(1, source); }
    // Opens the element's name (without one, the stream's source) for reading; size from the file's
    // length, position 0. 1 on success.
    int FileOpen(Kaim::CDataElement* element) override;
    uint32_t FileRead(Kaim::CDataElement* element, void* buffer, uint32_t count) override;
    void FileClose(Kaim::CDataElement* element) override;
    int MemoryOpen(Kaim::CDataElement* element) override;
    // Copies what is left up to count (never past the block's size); the position advances by it.
    uint32_t MemoryRead(Kaim::CDataElement* element, void* buffer, uint32_t count) override;
    void MemoryRewind(Kaim::CDataElement* element) override;

    int32_t Count() const { return count_; }

  private:
    struct Node {
        Kaim::CStream stream;
        Node* next = nullptr;
    };
    Kaim::CStream* Create(uint32_t kind, uintptr_t source);
    static bool IsFile(const Kaim::CStream& stream) { return stream.kind == 0 || stream.kind == 2; }
    void GiveRawDataStreams(Kaim::CDataElement& element);

    Node* nodes_ = nullptr;
    int32_t capacity_ = 0;
    int32_t count_ = 0;
    Node* free_ = nullptr;
};
