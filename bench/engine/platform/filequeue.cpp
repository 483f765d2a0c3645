// Reading a 200 MB file through the device's command queue against plain pread, piece by piece into
// one buffer (the file is in the page cache after it is written, so this measures the queue's cost).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "compat/file/disk.h"
#include "compat/sys/thread.h"
#include "engine/platform/file/devicemanager.h"
#include "engine/platform/file/filedevicepc.h"
#include "engine/platform/file/filehandle.h"

namespace {

// Reads one large temporary file from start to end per iteration, once through the queue and once
// with direct system calls. Both sides share the file and the destination buffer, which are made
// on first use and kept until the process exits. The queued side issues all its commands first and
// then waits for the last, while the direct side finishes each read before the next.
constexpr size_t kFileSize = 200u << 20;

struct BigFile {
    BigFile() {
        // A writable array is needed, since mkdtemp replaces the X characters in place.
        char folder[] = "/tmp/zorva-filequeue-XXXXXX";
        dir = mkdtemp(folder);
        host = dir + "/big.bin";
        std::vector<char> block(1 << 20);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>(i * 131);
        FILE* f = std::fopen(host.c_str(), "wb");
        for (size_t done = 0; done < kFileSize; done += block.size())
            std::fwrite(block.data(), 1, block.size(), f);
        std::fclose(f);
        // With the root at "/", the drive-style path below names the same file that the direct
        // side opens by its host path.
        compat::SetGameRoot("/");
        game = "C:" + host;
        buffer.resize(kFileSize);
        g_oxFile.Init();
    }
    ~BigFile() {
        g_oxFile.Term();
        unlink(host.c_str());
        rmdir(dir.c_str());
    }
    std::string dir, host, game;
    std::vector<char> buffer;
};

BigFile& File() {
    static BigFile file;
    return file;
}

void BM_CommandQueueRead(benchmark::State& state) {
    // Fetched before the loop, so that writing the file is not timed.
    BigFile& file = File();
    const uint32_t piece = static_cast<uint32_t>(state.range(0));
    oxFileDevice* device = &g_oxFileDevicePC;
    oxFileHandle handle;
    for (auto _ : state) {
        uint32_t ticket = handle.OpenAsynchronous(file.game.c_str());
        // No offset is passed to the queued reads, so each continues where the previous one ended.
        // Piece sizes must divide the file size, or the last read would pass the buffer's end: 64
        // KiB gives 3200 reads, 1 MiB gives 200.
        for (size_t offset = 0; offset < kFileSize; offset += piece)
            ticket = device->QueueRead(&handle, file.buffer.data() + offset, piece);
        ticket = device->QueueClose(&handle);
        // The close is queued last, so its ticket stands for all the reads before it.
        while (device->CommandQueue().LastCompleted() < ticket)
            compat::YieldThread();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void BM_PreadRead(benchmark::State& state) {
    BigFile& file = File();
    const size_t piece = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        int fd = open(file.host.c_str(), O_RDONLY | O_CLOEXEC);
        for (size_t offset = 0; offset < kFileSize; offset += piece)
            benchmark::DoNotOptimize(
                pread(fd, file.buffer.data() + offset, piece, static_cast<off_t>(offset)));
        close(fd);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

// Wall time is used because the default CPU time covers the calling thread alone.
BENCHMARK(BM_CommandQueueRead)
    ->Arg(64 << 10)
    ->Arg(256 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PreadRead)
    ->Arg(64 << 10)
    ->Arg(256 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
