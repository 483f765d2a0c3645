#include "engine/audio/oxaudio.h"

#include <cmath>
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

namespace {

struct HeapRecord {
    uint32_t offset;
    uint32_t size;
    uint32_t requested;
    uint32_t state;
};

struct Heap {
    HeapRecord records[kAudioHeapRecords] = {};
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

HeapRecord* FirstUnused(Heap& heap) {
    for (HeapRecord& record : heap.records)
        if (record.state == kAudioBlockUnused) return &record;
    return nullptr;
}

// Merges the free block `block` with free neighbours until none touches it.
void MergeFree(Heap& heap, HeapRecord* block) {
    bool merged = true;
    while (merged) {
        merged = false;
        for (HeapRecord& other : heap.records) {
            if (&other == block || other.state != kAudioBlockFree) continue;
            if (other.offset == block->offset + block->size) {
                other.offset = block->offset;
                other.size += block->size;
                *block = {};
                block = &other;
                merged = true;
                break;
            }
            if (other.offset + other.size == block->offset) {
                other.size += block->size;
                *block = {};
                block = &other;
                merged = true;
                break;
            }
        }
    }
}

}  // namespace

void oxAudioHeapInit(void* start) {
    std::lock_guard<oxAudioMutexPC> lock(HeapLock());
    Heap& heap = TheHeap();
    for (HeapRecord& record : heap.records)
        record = {};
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
    heap.records[0] = {0, heap.total, 0, kAudioBlockFree};
}

void* oxAudioAlloc(uint32_t size) {
    if (size == 0 || size > UINT32_MAX - kAudioHeapGranule) return nullptr;
    const uint32_t wanted = (size + kAudioHeapGranule - 1) & ~(kAudioHeapGranule - 1);
    std::lock_guard<oxAudioMutexPC> lock(HeapLock());
    Heap& heap = TheHeap();
    if (heap.total == 0) return nullptr;
    for (HeapRecord& record : heap.records) {
        if (record.state != kAudioBlockFree || record.size < wanted) continue;
        if (record.size - wanted >= kAudioHeapGranule) {
            if (HeapRecord* rest = FirstUnused(heap)) {
                *rest = {record.offset + wanted, record.size - wanted, 0, kAudioBlockFree};
                record.size = wanted;
            }
        }
        record.state = kAudioBlockUsed;
        record.requested = size;
        heap.used += record.size;
        ++heap.allocations;
        return heap.base + record.offset;
    }
    return nullptr;
}

void oxAudioFree(void* pointer) {
    if (!pointer) return;
    std::lock_guard<oxAudioMutexPC> lock(HeapLock());
    Heap& heap = TheHeap();
    if (!heap.base) return;
    const char* p = static_cast<const char*>(pointer);
    if (p < heap.base || uint64_t(p - heap.base) >= uint64_t(heap.total) + kAudioHeapGranule) return;
    const uint32_t offset = uint32_t(p - heap.base);
    for (HeapRecord& record : heap.records) {
        if (record.state != kAudioBlockUsed || record.offset != offset) continue;
        heap.used -= record.size;
        --heap.allocations;
        record.state = kAudioBlockFree;
        record.requested = 0;
        MergeFree(heap, &record);
        return;
    }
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
    counterOrigin = compat::TickCount();
    counterFrequency = compat::TickFrequency();
    if (counterFrequency == 0) return false;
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
