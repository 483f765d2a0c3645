/*
 * Puts the file device's command queues under load from several threads and checks that no data
 * and no completion gets lost. The first test compares what four readers received with what was
 * written to their files; the second counts completions by status while a canceller runs. Both
 * wait for the queued work to finish before they close a handle that commands point to.
 */
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "compat/sys/thread.h"
#include "engine/platform/file/filehandle.h"
#include "tests/engine/platform/file/file_fixture.h"

namespace {

using filetest::FileLibrary;

class Stress : public FileLibrary {};

// Gives file contents that depend on position and seed: byte 2 with seed 1 is 2 * 31 + 7 = 69.
// Seeds 0 to 3 differ at every position, so a piece read from another thread's file shows up.
std::string Bytes(size_t n, int seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 31 + static_cast<size_t>(seed) * 7) & 0xFF);
    return s;
}

// Has no time limit, so call it once nothing issues commands any more; otherwise the device may
// stay busy.
void WaitIdle(oxFileDevice* device) {
    while (device->IsBusy())
        compat::YieldThread();
}

// Four threads stream their own file through the one command queue, more commands than the ring holds,
// while a fifth polls the device.
TEST_F(Stress, ConcurrentIssuersReadTheirOwnFiles) {
    constexpr int kThreads = 4;
    constexpr int kReads = 150;
    constexpr uint32_t kPiece = 256;
    oxFileHandle handles[kThreads];
    std::vector<std::string> contents;
    for (int t = 0; t < kThreads; ++t) {
        contents.push_back(Bytes(kReads * kPiece, t));
        std::string path = GameFile("data/f" + std::to_string(t) + ".bin", contents.back());
        ASSERT_TRUE(handles[t].Open(path.c_str(), kFileModeRead));
    }
    // Sized in full before the threads start, so the addresses handed to the queued reads stay
    // valid.
    std::vector<std::string> received(kThreads, std::string(kReads * kPiece, '\0'));
    std::atomic<bool> done{false};
    std::thread poller([&] {
        while (!done) {
            device_->IsBusy();
            device_->CommandQueue().LastCompleted();
            compat::YieldThread();
        }
    });
    std::vector<std::thread> issuers;
    for (int t = 0; t < kThreads; ++t) {
        issuers.emplace_back([&, t] {
            uint32_t last = 0;
            for (int r = 0; r < kReads; ++r)
                last = device_->QueueRead(&handles[t], &received[t][static_cast<size_t>(r) * kPiece], kPiece);
            // Commands are numbered, and the wait takes LastCompleted() reaching this thread's
            // last number to mean that its earlier reads are done too.
            while (device_->CommandQueue().LastCompleted() < last)
                compat::YieldThread();
        });
    }
    for (std::thread& t : issuers)
        t.join();
    // Set after the issuers have been joined, so the polling covers their whole run.
    done = true;
    poller.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(received[t], contents[t]) << t;
        EXPECT_TRUE(handles[t].Close());
    }
}

// Counts completions, indexed by status value, which must therefore stay below 3. Atomic, so that
// completions arriving on different threads are not lost.
std::atomic<int> g_statuses[3];
void Count(const oxFileCommand*, uint32_t status, float) {
    g_statuses[status]++;
}

// A format whose streamed read yields up to 20 times to leave room for a cancel, and stops early
// when one is requested. It returns true in both cases, so it adds nothing to the failed count.
class QuickFormat : public oxFileFormat {
  public:
    bool DecompressTo(oxFileHandle*, void*) override { return true; }
    bool DecompressStreamed(oxFileHandle*, uint32_t, void*) override {
        for (int i = 0; i < 20 && !lentQueue->CancelRequested(); ++i)
            compat::YieldThread();
        return true;
    }
};

// Issuers on both queues while another thread keeps cancelling: every command completes exactly once,
// either run or cancelled.
TEST_F(Stress, CancelWhileIssuing) {
    // The counters are global and would otherwise carry over when the test is repeated in one
    // process.
    for (std::atomic<int>& s : g_statuses)
        s = 0;
    oxFileHandle handle;
    ASSERT_TRUE(handle.Open(GameFile("data/f.bin", Bytes(4096, 1)).c_str(), kFileModeRead));
    QuickFormat format;
    constexpr int kPerThread = 300;
    std::atomic<bool> issuing{true};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            // Threads 0 and 1 share the command queue with seeks; thread 2 has the meta queue with
            // format reads.
            oxFileCommandQueue& queue = t == 2 ? device_->MetaCommandQueue() : device_->CommandQueue();
            for (int i = 0; i < kPerThread; ++i) {
                oxFileCommand command;
                command.handle = &handle;
                command.completion = &Count;
                if (t == 2) {
                    command.kind = kFileCommandFormatRead;
                    command.params[0] = reinterpret_cast<uintptr_t>(&format);
                } else {
                    command.kind = kFileCommandSeek;
                    command.params[0] = static_cast<uintptr_t>(i);
                }
                ASSERT_NE(queue.Push(command), 0u);
            }
        });
    }
    std::thread canceller([&] {
        while (issuing) {
            device_->CancelAll();
            compat::SleepMs(1);
        }
    });
    for (std::thread& t : threads)
        t.join();
    issuing = false;
    canceller.join();
    // Comes after the issuers and the canceller have ended, so the counts below are final: 3 * 300
    // = 900 completions, however they divide between done and cancelled.
    WaitIdle(device_);
    EXPECT_EQ(g_statuses[kFileCommandDone] + g_statuses[kFileCommandCancelled], 3 * kPerThread);
    EXPECT_EQ(g_statuses[kFileCommandFailed].load(), 0);
    EXPECT_TRUE(handle.Close());
}

}  // namespace
