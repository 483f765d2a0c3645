#include "engine/audio/oxaudio.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <mutex>

#include "compat/audio/audio_device.h"
#include "compat/sys/clock.h"
#include "engine/audio/audio_debug.h"
#include "engine/audio/module.h"
#include "engine/audio/output.h"

oxAudioPC g_oxAudio;

// ---- The audio heap ----------------------------------------------------------------------------------
//
// A table of block records, each {offset, size, requested size, state}; the blocks of the free and used
// records tile the region. Offsets count from the region's first aligned byte, so they fit 32 bits
// whatever the address.
//
// The results are those of walking the table in order (the first free record large enough, the first
// unused record for a split, the first free neighbour in table order absorbing a freed block), but the
// walks go through bit sets of the free and unused records, and a freed block and its neighbours are found
// through tables of the records by the granule where their blocks start and end.

namespace {

struct HeapRecord {
    uint32_t offset;
    uint32_t size;
    uint32_t requested;
    uint32_t state;
};

constexpr uint32_t kWords = (kAudioHeapRecords + 63) / 64;
constexpr uint32_t kGranules = kAudioHeapSize / kAudioHeapGranule + 1;
constexpr uint16_t kNone = 0xFFFF;

struct Heap {
    HeapRecord records[kAudioHeapRecords] = {};
    uint64_t freeBits[kWords] = {};
    uint64_t unusedBits[kWords] = {};
    uint16_t byStart[kGranules] = {};  // the record whose block starts at a granule, or kNone
    uint16_t byEnd[kGranules] = {};    // the record whose block ends at a granule, or kNone
    char* base = nullptr;
    uint32_t total = 0;
    uint32_t used = 0;
    uint32_t allocations = 0;
};

Heap& TheHeap() {
    // Never destroyed, like its lock.
    static Heap* const heap = new Heap;
    return *heap;
}

oxAudioMutexPC& HeapLock() {
    // Never destroyed: audio objects may be freed while static objects go.
    static oxAudioMutexPC* const lock = new oxAudioMutexPC;
    return *lock;
}

void SetBit(uint64_t* bits, uint32_t index, bool on) {
    const uint64_t bit = uint64_t(1) << (index % 64);
    if (on)
        bits[index / 64] |= bit;
    else
        bits[index / 64] &= ~bit;
}

void SetState(Heap& heap, uint32_t index, uint32_t state) {
    heap.records[index].state = state;
    SetBit(heap.freeBits, index, state == kAudioBlockFree);
    SetBit(heap.unusedBits, index, state == kAudioBlockUnused);
}

// Gives record `index` the block {offset, size} and files it by its two ends.
void Place(Heap& heap, uint32_t index, uint32_t offset, uint32_t size) {
    HeapRecord& record = heap.records[index];
    record.offset = offset;
    record.size = size;
    heap.byStart[offset / kAudioHeapGranule] = uint16_t(index);
    heap.byEnd[(offset + size) / kAudioHeapGranule] = uint16_t(index);
}

// Takes record `index` out of the tiling: its ends no longer name it, it becomes unused.
void Retire(Heap& heap, uint32_t index) {
    HeapRecord& record = heap.records[index];
    uint16_t& start = heap.byStart[record.offset / kAudioHeapGranule];
    uint16_t& end = heap.byEnd[(record.offset + record.size) / kAudioHeapGranule];
    if (start == index) start = kNone;
    if (end == index) end = kNone;
    record = {};
    SetState(heap, index, kAudioBlockUnused);
}

uint32_t FirstSetBit(const uint64_t* bits) {
    for (uint32_t w = 0; w < kWords; ++w)
        if (bits[w]) return w * 64 + uint32_t(__builtin_ctzll(bits[w]));
    return kNone;
}

// The free record whose block starts (or ends) at `offset`; kNone when there is none. The tables may
// still name a record whose block has moved since: its own offset and size decide.
uint32_t FreeStartingAt(const Heap& heap, uint32_t offset) {
    if (offset / kAudioHeapGranule >= kGranules) return kNone;
    const uint16_t index = heap.byStart[offset / kAudioHeapGranule];
    if (index == kNone) return kNone;
    const HeapRecord& record = heap.records[index];
    return record.state == kAudioBlockFree && record.offset == offset ? index : kNone;
}

uint32_t FreeEndingAt(const Heap& heap, uint32_t offset) {
    if (offset / kAudioHeapGranule >= kGranules) return kNone;
    const uint16_t index = heap.byEnd[offset / kAudioHeapGranule];
    if (index == kNone) return kNone;
    const HeapRecord& record = heap.records[index];
    return record.state == kAudioBlockFree && record.offset + record.size == offset ? index : kNone;
}

// Merges the free block of record `block` into its free neighbours: the first of them in table order
// absorbs it, and the merged block is merged again, so the last neighbour in table order keeps the whole.
void MergeFree(Heap& heap, uint32_t block) {
    for (;;) {
        const HeapRecord& freed = heap.records[block];
        const uint32_t next = FreeStartingAt(heap, freed.offset + freed.size);
        const uint32_t previous = FreeEndingAt(heap, freed.offset);
        const uint32_t into = std::min(next, previous);  // kNone is above every index
        if (into == kNone) return;
        const uint32_t offset = std::min(freed.offset, heap.records[into].offset);
        const uint32_t size = freed.size + heap.records[into].size;
        Retire(heap, block);
        Place(heap, into, offset, size);
        block = into;
    }
}

}  // namespace

void oxAudioHeapInit(void* start) {
    std::lock_guard<oxAudioMutexPC> lock(HeapLock());
    Heap& heap = TheHeap();
    for (HeapRecord& record : heap.records)
        record = {};
    std::fill(std::begin(heap.freeBits), std::end(heap.freeBits), 0);
    std::fill(std::begin(heap.unusedBits), std::end(heap.unusedBits), ~uint64_t(0));
    if (kAudioHeapRecords % 64) heap.unusedBits[kWords - 1] = (uint64_t(1) << (kAudioHeapRecords % 64)) - 1;
    std::fill(std::begin(heap.byStart), std::end(heap.byStart), kNone);
    std::fill(std::begin(heap.byEnd), std::end(heap.byEnd), kNone);
    heap.used = heap.allocations = 0;
    if (!start) {
        heap.base = nullptr;
        heap.total = 0;
        return;
    }
    const uintptr_t first = reinterpret_cast<uintptr_t>(start);
    const uintptr_t begin = (first + kAudioHeapGranule - 1) & ~uintptr_t(kAudioHeapGranule - 1);
    const uintptr_t end = (first + kAudioHeapSize - 1) & ~uintptr_t(kAudioHeapGranule - 1);
    heap.base = static_cast<char*>(start) + (begin - first);
    heap.total = uint32_t(end - begin);
    Place(heap, 0, 0, heap.total);
    SetState(heap, 0, kAudioBlockFree);
}

void* oxAudioAlloc(uint32_t size) {
    if (size == 0 || size > UINT32_MAX - kAudioHeapGranule) return nullptr;
    const uint32_t wanted = (size + kAudioHeapGranule - 1) & ~(kAudioHeapGranule - 1);
    std::lock_guard<oxAudioMutexPC> lock(HeapLock());
    Heap& heap = TheHeap();
    if (heap.total == 0) return nullptr;
    for (uint32_t w = 0; w < kWords; ++w) {
        for (uint64_t bits = heap.freeBits[w]; bits; bits &= bits - 1) {
            const uint32_t index = w * 64 + uint32_t(__builtin_ctzll(bits));
            HeapRecord& record = heap.records[index];
            if (record.size < wanted) continue;
            if (record.size - wanted >= kAudioHeapGranule) {
                const uint32_t rest = FirstSetBit(heap.unusedBits);
                if (rest != kNone) {
                    const uint32_t restOffset = record.offset + wanted;
                    const uint32_t restSize = record.size - wanted;
                    Place(heap, index, record.offset, wanted);
                    Place(heap, rest, restOffset, restSize);
                    SetState(heap, rest, kAudioBlockFree);
                }
            }
            SetState(heap, index, kAudioBlockUsed);
            record.requested = size;
            heap.used += record.size;
            ++heap.allocations;
            return heap.base + record.offset;
        }
    }
    return nullptr;
}

void oxAudioFree(void* pointer) {
    if (!pointer) return;
    std::lock_guard<oxAudioMutexPC> lock(HeapLock());
    Heap& heap = TheHeap();
    if (!heap.base) return;
    const char* p = static_cast<const char*>(pointer);
    if (p < heap.base || uint64_t(p - heap.base) >= kAudioHeapSize) return;
    const uint32_t offset = uint32_t(p - heap.base);
    if (offset % kAudioHeapGranule != 0) return;
    const uint16_t index = heap.byStart[offset / kAudioHeapGranule];
    if (index == kNone) return;
    HeapRecord& record = heap.records[index];
    if (record.state != kAudioBlockUsed || record.offset != offset) return;
    heap.used -= record.size;
    --heap.allocations;
    record.requested = 0;
    SetState(heap, index, kAudioBlockFree);
    MergeFree(heap, index);
}

oxAudioHeapStats oxAudioHeapState() {
    std::lock_guard<oxAudioMutexPC> lock(HeapLock());
    const Heap& heap = TheHeap();
    return {heap.total, heap.used, heap.allocations};
}

uint32_t oxAudioHeapRecordCount(oxAudioBlockState state) {
    std::lock_guard<oxAudioMutexPC> lock(HeapLock());
    uint32_t count = 0;
    for (const HeapRecord& record : TheHeap().records)
        count += record.state == state;
    return count;
}

void oxAudioHeapClose() {
    std::lock_guard<oxAudioMutexPC> lock(HeapLock());
    TheHeap().total = 0;
}

// ---- Codecs -------------------------------------------------------------------------------------------

oxAudioCodecManager::~oxAudioCodecManager() {
    for (oxAudioCodec*& codec : codecs) {
        delete codec;
        codec = nullptr;
    }
}

// ---- The library -------------------------------------------------------------------------------------

void oxAudio::SetListener(const oxAudioListener& value) {
    std::lock_guard<oxAudioMutexPC> guard(listenerLock_);
    listener_ = value;
}

oxAudioListener oxAudio::Listener() {
    std::lock_guard<oxAudioMutexPC> guard(listenerLock_);
    return listener_;
}

uint32_t oxAudioSleepMilliseconds(float seconds) {
    if (!(seconds > 0.0f)) return 0;
    double ms = double(seconds) * 1000.0;
    return ms >= double(UINT32_MAX) ? UINT32_MAX : uint32_t(ms);
}

float oxAudioPassSleepSeconds(float processSeconds, int32_t rate) {
    if (rate <= 0) return 0.0f;
    float sleep = 512.0f / float(rate) - processSeconds;
    return sleep < 0.0f ? 0.0f : sleep;
}

oxAudioPC::~oxAudioPC() {
    // The game terminates the library before exit; a program that did not still must not leave the
    // threads running into freed memory.
    if (initialised || thread || output) Term();
}

uint32_t oxAudioPC::Init() {
    std::lock_guard<oxAudioMutexPC> guard(lock);
    if (config.sampleRate <= 0) {
        // Every pace and clock divides by the rate.
        Error("oxAudio: sample rate %d refused, 48000 Hz used\n", int(config.sampleRate));
        config.sampleRate = 48000;
    }
    currentRate = config.sampleRate;
    oxAudioResetPipelineRegistry();
    g_oxAudioDebug.Register();
    oxAudioHeapStats heap = oxAudioHeapState();
    if (heap.total - heap.used == 0) return 4;
    running = true;
    if (!codecManager) codecManager = new (std::nothrow) oxAudioCodecManager;
    if (!codecManager) return 1;
    RegisterCodecs(codecManager);
    // The clock is set before the output starts its thread, which reads it from its first block on.
    counterOrigin = compat::TickCount();
    counterFrequency = compat::TickFrequency();
    if (counterFrequency == 0) return 3;
    if (!output) output = CreateOutput();
    if (!output) return 2;
    if (!StartThread()) return 3;
    initialised = 1;
    return 0;
}

void oxAudioPC::Term() {
    initialised = 0;
    running = false;
    if (thread && !StopThread()) {
        OX_LOG_AT(*this, kLogWarning, "The mixing thread did not end within 2000 ms: waiting for it");
        thread->Join();
        thread.reset();
    }
    // The output thread ends before the library lock is taken: it takes that lock to change the
    // channel count after a device comes back.
    if (auto* pc = dynamic_cast<oxAudioOutputPC*>(output)) pc->StopThread(compat::kInfinite);
    {
        std::lock_guard<oxAudioMutexPC> guard(lock);
        delete output;
        output = nullptr;
        delete codecManager;
        codecManager = nullptr;
        oxAudioHeapClose();
    }
}

oxAudioOutput* oxAudioPC::CreateOutput() {
    return new (std::nothrow) oxAudioOutputPC(window, stickyFocus);
}

void oxAudioPC::RegisterCodecs(oxAudioCodecManager* /*manager*/) {
    // No codec is built into the library yet: the four slots stay empty.
}

bool oxAudioPC::StartThread() {
    thread.reset();
    auto started = std::make_unique<compat::Thread>();
    if (!started->Start(&oxAudioPC::MixingThread, this, "oxAudioMix")) return false;
    started->SetPriority(compat::ThreadPriority::TimeCritical);
    thread = std::move(started);
    return true;
}

bool oxAudioPC::StopThread() {
    if (!thread) return true;
    if (!thread->Join(2000)) return false;
    thread.reset();
    return true;
}

void oxAudioPC::Sleep(float seconds) {
    compat::SleepMs(oxAudioSleepMilliseconds(seconds));
}

float oxAudioPC::GetTime() {
    if (counterFrequency == 0) return 0.0f;
    return float(double(compat::TickCount() - counterOrigin) / double(counterFrequency));
}

void oxAudioPC::MixPass() {
    const float t0 = GetTime();
    {
        std::lock_guard<oxAudioMutexPC> guard(lock);
        if (output) {
            output->MixStep();
            const uint32_t rate = uint32_t(currentRate.load());
            if (rate) frameTime = float(double(output->producedSamples.load()) / double(rate));
        }
    }
    const float t1 = GetTime();
    const float process = t1 - t0;
    processTime = process;
    const float sleep = oxAudioPassSleepSeconds(process, currentRate);
    sleepTime = sleep;
    Sleep(sleep);
    const float t2 = GetTime();
    if (t2 - t0 > 0.0f) processorUsage = (process / (t2 - t0)) * 100.0f * 0.1f + processorUsage.load() * 0.9f;
}

uint32_t oxAudioPC::MixingThread(void* self) {
    auto* audio = static_cast<oxAudioPC*>(self);
    while (audio->running.load(std::memory_order_acquire))
        audio->MixPass();
    return 0;
}
