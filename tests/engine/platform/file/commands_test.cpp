/*
 * Tests the file device's command queues: ticket order, waiting, cancelling, full rings and
 * retries after errors. Commands pushed by the test thread run on a consumer thread, which reports
 * each result through the command's completion function; Record() gathers these in g_completions.
 * Where a test needs commands to stay pending, HoldConsumer() parks the consumer inside Hold()
 * until g_release is set. Tests then wait on tickets, which grow with each push, before they look
 * at results. The Retries fixture adds a descriptor whose reads fail until an error handler
 * repairs it.
 */
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "compat/sys/clock.h"
#include "compat/sys/thread.h"
#include "engine/platform/file/filehandle.h"
#include "tests/engine/platform/file/file_fixture.h"

namespace {

using filetest::FileLibrary;

// The pattern repeats every 26 bytes. Since 100 is no multiple of 26, the ten blocks of 100 used
// below start at ten different places in it: block 0 with 'a', block 1 with 'y'. Reads run in the
// wrong order would therefore show.
std::string Pattern(size_t n) {
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<char>('a' + (i * 7) % 26);
    return bytes;
}

// Polls until a ticket has completed; false after two seconds.
bool WaitTicket(oxFileCommandQueue& queue, uint32_t ticket) {
    const uint64_t until = compat::TickCount() + 2 * compat::TickFrequency();
    // Comparing with "less than" is enough because commands complete in ticket order: once a later
    // ticket is reported, this one is done as well.
    while (queue.LastCompleted() < ticket) {
        if (compat::TickCount() > until) return false;
        compat::YieldThread();
    }
    return true;
}

// Completions of commands, in the order the consumer reported them.
struct Completions {
    // Completions arrive on the consumer's thread while the test takes them on its own, so both
    // sides lock.
    std::mutex mutex;
    std::vector<std::pair<uint32_t, uint32_t>> seen;  // ticket, status
    void Add(const oxFileCommand* command, uint32_t status) {
        std::lock_guard<std::mutex> lock(mutex);
        seen.emplace_back(command->ticket, status);
    }
    std::vector<std::pair<uint32_t, uint32_t>> Take() {
        std::lock_guard<std::mutex> lock(mutex);
        // Moving the vector out leaves it empty. Each call thus returns only what came since the
        // last one, and SetUp() uses this to drop leftovers.
        return std::move(seen);
    }
};
Completions g_completions;

void Record(const oxFileCommand* command, uint32_t status, float) {
    g_completions.Add(command, status);
}

// Holds the consumer inside a completion until released.
compat::Event g_release{true, false};
compat::Event g_holding{true, false};
void Hold(const oxFileCommand* command, uint32_t status, float) {
    // Announce first, then block. HoldConsumer() waits for this signal before the test can go on
    // to set g_release, so the other order would leave both threads waiting. The completion is
    // recorded only after the release.
    g_holding.Set();
    g_release.Wait();
    g_completions.Add(command, status);
}

class Commands : public FileLibrary {
  protected:
    void SetUp() override {
        FileLibrary::SetUp();
        g_completions.Take();
        // The events are global and outlive a test. Without the reset a signal left by an earlier
        // test could let Hold() pass at once.
        g_release.Reset();
        g_holding.Reset();
        path_ = GameFile("data/file.bin", Pattern(1000));
    }

    // Queues a command on a queue that holds the consumer until Release().
    uint32_t HoldConsumer(oxFileCommandQueue& queue, oxFileHandle* handle) {
        oxFileCommand hold;  // a format step without a format: fails at once, without a report
        hold.kind = kFileCommandFormatStep;
        hold.handle = handle;
        hold.completion = &Hold;
        uint32_t ticket = queue.Push(hold);
        // Returns only when the consumer is inside Hold(), so whatever is pushed next is sure to
        // stay pending. Each caller must set g_release later, or the queue never moves again.
        g_holding.Wait();
        return ticket;
    }
    uint32_t Push(oxFileCommandQueue& queue, uint32_t kind, oxFileHandle* handle, uintptr_t p1 = 0,
                  uintptr_t p2 = 0) {
        oxFileCommand command;
        command.kind = kind;
        command.handle = handle;
        command.completion = &Record;
        // The meaning of the two parameters depends on the kind: a read takes the buffer address
        // and the byte count, an open takes the mode in the first.
        command.params[0] = p1;
        command.params[1] = p2;
        return queue.Push(command);
    }

    std::string path_;
};

TEST_F(Commands, AsynchronousOpenReadsAndCloseInTicketOrder) {
    oxFileHandle handle;
    uint32_t open = handle.OpenAsynchronous(path_.c_str());
    ASSERT_NE(open, 0u);
    EXPECT_EQ(handle.OpenTicket(), open);
    // The reads write here from the consumer's thread, so the buffers have to live until the
    // close, the last command, has completed.
    char buffers[10][100];
    uint32_t tickets[10];
    uint32_t previous = open;
    for (int i = 0; i < 10; ++i) {
        tickets[i] = device_->QueueRead(&handle, buffers[i], 100);
        EXPECT_GT(tickets[i], previous);
        previous = tickets[i];
    }
    uint32_t close = device_->QueueClose(&handle);
    EXPECT_GT(close, previous);

    // The last completed ticket only ever grows, and every read sees the position its predecessor left.
    oxFileCommandQueue& queue = device_->CommandQueue();
    uint32_t last = 0;
    const uint64_t until = compat::TickCount() + 2 * compat::TickFrequency();
    // The loop also ends after two seconds. The assertion after it tells the two endings apart, so
    // a stuck queue fails the test instead of hanging it.
    while (last < close && compat::TickCount() < until) {
        uint32_t now = queue.LastCompleted();
        ASSERT_GE(now, last);
        last = now;
    }
    ASSERT_EQ(last, close);
    const std::string expected = Pattern(1000);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(std::string(buffers[i], 100), expected.substr(static_cast<size_t>(i) * 100, 100)) << i;
    EXPECT_FALSE(handle.IsOpen());
    EXPECT_FALSE(device_->IsBusy());
    EXPECT_TRUE(sink_.Take().empty());
}

TEST_F(Commands, AsynchronousOpenWaitsForAnIdleDevice) {
    oxFileHandle handle(path_.c_str());
    // Keeps the device busy so that the next open must be refused. A refusal is the ticket 0,
    // which is never a valid one.
    HoldConsumer(device_->CommandQueue(), &handle);
    EXPECT_EQ(handle.OpenAsynchronous(path_.c_str()), 0u);  // the device still has work: no report
    g_release.Set();
    device_->WaitForPendingCommands();
    uint32_t ticket = handle.OpenAsynchronous(path_.c_str());
    ASSERT_NE(ticket, 0u);
    ASSERT_TRUE(WaitTicket(device_->CommandQueue(), ticket));
    EXPECT_TRUE(handle.IsOpen());
    EXPECT_TRUE(handle.IsAsynchronous());
    EXPECT_FALSE(handle.IsUnbuffered());
    EXPECT_TRUE(handle.Close());
    EXPECT_TRUE(sink_.Take().empty());
}

// A wait for the queue to drain sleeps until the consumer retires the last command (also one pushed while
// it waits), and uses no processor meanwhile: on a processor shared with the consumer, a waiter that spins
// takes the time the consumer needs.
TEST_F(Commands, WaitingForPendingCommandsSleepsUntilTheQueueDrains) {
    oxFileHandle handle;
    ASSERT_TRUE(handle.Open(path_.c_str(), kFileModeRead));
    oxFileCommandQueue& queue = device_->CommandQueue();
    HoldConsumer(queue, &handle);
    std::atomic<bool> returned{false};
    std::atomic<uint64_t> waiterCpu{0};
    std::thread waiter([&] {
        // Measures the processor time of the waiting thread alone. A waiter that spins would use
        // up about as much as the time it waits.
        const uint64_t start = compat::ThreadCpuMicros();
        device_->WaitForPendingCommands();
        waiterCpu = compat::ThreadCpuMicros() - start;
        // Set last, after the wait has returned, so a true value seen early would mean the wait
        // ended with a command still pending.
        returned = true;
    });
    compat::SleepMs(300);
    EXPECT_FALSE(returned.load());  // the held command is still pending
    char buffer[10];
    // Pushed while the waiter already sleeps. It must extend the wait, which the check of
    // LastCompleted() against this ticket confirms.
    const uint32_t read = Push(queue, kFileCommandRead, &handle, reinterpret_cast<uintptr_t>(buffer), 10);
    g_release.Set();
    waiter.join();
    EXPECT_TRUE(returned.load());
    EXPECT_GE(queue.LastCompleted(), read);  // the command pushed during the wait was waited for too
    EXPECT_EQ(queue.Pending(), 0);
    // The limit is in microseconds: 100 ms, against a wait of at least 300.
    EXPECT_LT(waiterCpu.load(), 100000u);  // far below the 300 ms it waited
    g_completions.Take();
    EXPECT_TRUE(handle.Close());
}

TEST_F(Commands, CancelAllRunsClosesAndCancelsTheRest) {
    oxFileHandle handle;
    ASSERT_TRUE(handle.Open(path_.c_str(), kFileModeRead));
    oxFileCommandQueue& queue = device_->CommandQueue();
    char buffer[10];
    // With the consumer held, the next three commands are certain to be still queued when
    // CancelAll() is called, so the outcome does not depend on timing.
    uint32_t held = HoldConsumer(queue, &handle);
    uint32_t read1 = Push(queue, kFileCommandRead, &handle, reinterpret_cast<uintptr_t>(buffer), 10);
    uint32_t close = Push(queue, kFileCommandClose, &handle);
    uint32_t read2 = Push(queue, kFileCommandRead, &handle, reinterpret_cast<uintptr_t>(buffer), 10);
    device_->CancelAll();
    // The cancel covers only what was queued before it. This open has a later ticket and runs,
    // which is why the handle ends up open although the close ran too.
    uint32_t after = Push(queue, kFileCommandOpen, &handle, kFileModeRead);
    g_release.Set();
    ASSERT_TRUE(WaitTicket(queue, after));

    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {held, kFileCommandFailed},     {read1, kFileCommandCancelled},
        {close, kFileCommandDone},                                  // pending closes still run
        {read2, kFileCommandCancelled}, {after, kFileCommandDone},  // queued after the cancel: runs normally
    };
    EXPECT_EQ(g_completions.Take(), expected);
    EXPECT_TRUE(handle.IsOpen());  // closed by the cancelled queue, opened again by the later command
    EXPECT_FALSE(queue.CancelRequested());
    EXPECT_TRUE(handle.Close());
}

// A format whose streamed read goes on piece by piece until its queue is asked to cancel.
class EndlessFormat : public oxFileFormat {
  public:
    bool DecompressTo(oxFileHandle*, void* buffer) override {
        std::memcpy(buffer, "step", 4);
        return true;
    }
    bool DecompressStreamed(oxFileHandle*, uint32_t pieceSize, void*) override {
        piece = pieceSize;
        lent = lentQueue;
        // Signals only after the fields above are filled in. From here on the loop ends solely
        // through a cancel request on the lent queue.
        started.Set();
        while (!lentQueue->CancelRequested())
            compat::YieldThread();
        return true;
    }
    compat::Event started{true, false};
    oxFileCommandQueue* lent = nullptr;
    uint32_t piece = 0;
};

TEST_F(Commands, FormatReadStopsOnCancelAndItsQueueRunsOn) {
    oxFileHandle handle(path_.c_str());
    EndlessFormat format;
    // Zeroed because DecompressTo() copies four characters without a terminator, and the buffer is
    // compared as a string later.
    char buffer[8] = {};
    uint32_t ticket = handle.ReadFormatAsynchronous(&format, buffer);
    ASSERT_NE(ticket, 0u);
    EXPECT_EQ(handle.MetaTicket(), ticket);
    // Cancelling earlier could catch the read while it is still queued; the format would then
    // never start and the test would not cover a running read.
    format.started.Wait();
    EXPECT_TRUE(device_->IsBusy());
    oxFileCommandQueue& meta = device_->MetaCommandQueue();
    uint32_t queued = Push(meta, kFileCommandClose, &handle);  // not run on the meta queue: cancelled
    device_->CancelAll();
    ASSERT_TRUE(WaitTicket(meta, queued));
    EXPECT_EQ(format.lent, &meta);
    // The queue is lent only for the duration of the streamed read and taken back afterwards.
    EXPECT_EQ(format.lentQueue, nullptr);
    EXPECT_EQ(format.piece, kFileFormatPieceSize);
    EXPECT_EQ(g_completions.Take(),
              (std::vector<std::pair<uint32_t, uint32_t>>{{queued, kFileCommandCancelled}}));

    // A new command after the cancel must run normally on the same queue. A format step takes the
    // format in the first parameter and the destination in the second.
    oxFileCommand step;
    step.kind = kFileCommandFormatStep;
    step.params[0] = reinterpret_cast<uintptr_t>(&format);
    step.params[1] = reinterpret_cast<uintptr_t>(buffer);
    step.completion = &Record;
    ASSERT_TRUE(WaitTicket(meta, meta.Push(step)));
    EXPECT_STREQ(buffer, "step");
    EXPECT_EQ(g_completions.Take().at(0).second, kFileCommandDone);
    oxFileCommand noFormat;
    noFormat.kind = kFileCommandFormatRead;
    EXPECT_FALSE(noFormat.Execute(&meta));
}

TEST_F(Commands, UnknownKindFails) {
    oxFileCommand command;
    command.kind = 99;
    command.completion = &Record;
    // Runs on the test's own thread without a queue in between, so the report and the completion
    // are there as soon as the call returns. A kind that is not known still gets its completion,
    // with the failed status.
    EXPECT_FALSE(command.Execute(&device_->CommandQueue()));
    std::vector<filetest::Report> reports = sink_.Take();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].level, kLogAssert);
    EXPECT_EQ(reports[0].text, "oxFileCommand::Execute(): Invalid file command type.");
    EXPECT_EQ(reports[0].location, "oxFileCommand::Execute() in .\\Sources\\oxFileCommand");
    EXPECT_EQ(g_completions.Take().at(0).second, kFileCommandFailed);
}

TEST_F(Commands, FullRingMakesTheCallerWait) {
    oxFileHandle handle(path_.c_str());
    oxFileCommandQueue& queue = device_->CommandQueue();
    uint32_t first = HoldConsumer(queue, &handle);
    // Starts at 1 because the held command still occupies a slot: with 100 slots, 99 seeks fill
    // the ring.
    for (int i = 1; i < oxFileCommandQueue::kSlots; ++i)
        device_->QueueSeek(&handle, 0, 0);
    EXPECT_EQ(queue.Pending(), oxFileCommandQueue::kSlots);
    std::atomic<uint32_t> late{0};
    // Needs a thread of its own, as the push blocks until the consumer frees a slot. The value
    // stays 0 meanwhile, since real tickets are not 0.
    std::thread poster([&] { late = device_->QueueSeek(&handle, 0, 0); });
    compat::SleepMs(50);
    EXPECT_EQ(late.load(), 0u) << "a push into a full ring did not wait";
    g_release.Set();
    poster.join();
    // The held command has ticket T and the seeks T + 1 to T + 99, so the delayed push gets T +
    // 100: waiting neither skips nor repeats a ticket.
    EXPECT_EQ(late.load(), first + oxFileCommandQueue::kSlots);
    EXPECT_TRUE(WaitTicket(queue, late));
}

// A completion that queues once more after the test filled the ring: on the consumer's own thread
// that cannot wait, so it is refused.
std::atomic<uint32_t> g_fromConsumer{1};
compat::Event g_filled{true, false};
void PushWhenFull(const oxFileCommand* command, uint32_t, float) {
    // Waits until the test has filled the ring. The command being completed still holds its slot,
    // so the consumer would be waiting for itself if this push could block.
    g_filled.Wait();
    g_fromConsumer = command->handle->Device()->QueueSeek(command->handle, 0, 0);
}

TEST_F(Commands, FullRingRefusesItsOwnConsumer) {
    g_filled.Reset();
    oxFileHandle handle(path_.c_str());
    oxFileCommand command;
    command.kind = kFileCommandSeek;
    command.handle = &handle;
    command.completion = &PushWhenFull;
    oxFileCommandQueue& queue = device_->CommandQueue();
    queue.Push(command);
    for (int i = 1; i < oxFileCommandQueue::kSlots; ++i)
        device_->QueueSeek(&handle, 0, 0);
    g_filled.Set();
    // The last seek completes after the first command's completion has returned, so the result of
    // the refused push is in place when it is read.
    ASSERT_TRUE(WaitTicket(queue, queue.LastIssued()));
    EXPECT_EQ(g_fromConsumer.load(), 0u);
    std::vector<filetest::Report> reports = sink_.Take();
    EXPECT_EQ(Reported(reports, "Command queue: all 100 slots pending, command refused"), 1u);
}

// Retries: the handler in force is the executing command's own.
std::atomic<int> g_handlerCalls{0};
std::atomic<int> g_restoreAfter{0};
int g_brokenFd = -1;
int g_goodFd = -1;
bool RestoreOnLastCall(oxFileHandle*, uint32_t error, const char* text) {
    EXPECT_EQ(error, static_cast<uint32_t>(EISDIR));
    EXPECT_STREQ(text, "Is a directory");
    // Repairs the descriptor on the call numbered g_restoreAfter by making it name the file again.
    // True asks for another try; a call beyond that number answers false and ends the retries.
    if (++g_handlerCalls == g_restoreAfter) dup2(g_goodFd, g_brokenFd);
    return g_handlerCalls <= g_restoreAfter;
}

class Retries : public Commands {
  protected:
    void SetUp() override {
        Commands::SetUp();
        g_handlerCalls = 0;
        ASSERT_TRUE(handle_.Open(path_.c_str(), kFileModeRead));
        g_brokenFd = handle_.LocalRecord()->fd;
        // A second descriptor keeps the file open while the handle's own is pointed elsewhere.
        // Both share one file position.
        g_goodFd = dup(g_brokenFd);
        // The file's descriptor now names a folder: every read fails until the handler repairs it.
        int folder = open(root_.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // Replaces what the number refers to, not the number, so the handle goes on using it
        // without knowing. The folder's first descriptor can then be closed.
        dup2(folder, g_brokenFd);
        close(folder);
        oxFileSetDefaultErrorHandler(&RestoreOnLastCall);
    }
    void TearDown() override {
        // The file goes back under the handle's descriptor before the handle is closed. This is
        // harmless when the handler has already repaired it.
        dup2(g_goodFd, g_brokenFd);
        close(g_goodFd);
        handle_.Close();
        Commands::TearDown();
    }
    oxFileHandle handle_;
};

TEST_F(Retries, HandlerAnsweringTrueTwiceGivesThreeTries) {
    // The first try fails and the handler answers true; the second fails, the handler repairs the
    // descriptor and answers true again; the third succeeds. That makes two calls and two reports.
    g_restoreAfter = 2;
    char buffer[4] = {};
    uint32_t ticket = device_->QueueRead(&handle_, buffer, 4);
    ASSERT_TRUE(WaitTicket(device_->CommandQueue(), ticket));
    EXPECT_EQ(g_handlerCalls.load(), 2);
    EXPECT_EQ(std::string(buffer, 4), Pattern(4));
    EXPECT_EQ(handle_.GetPosition(), 4u);
    std::vector<filetest::Report> reports = sink_.Take();
    EXPECT_EQ(Reported(reports, "_oxFileDevicePC::Read(): failed: Is a directory"), 2u);
}

TEST_F(Retries, HandlerAnsweringFalseFailsTheCommand) {
    g_restoreAfter = 100;  // repairs nothing in time
    oxFileCommand read;
    read.kind = kFileCommandRead;
    read.handle = &handle_;
    char buffer[4];
    read.params[0] = reinterpret_cast<uintptr_t>(buffer);
    read.params[1] = 4;
    read.completion = &Record;
    // A handler set on the command takes the place of the default one, which would have asked for
    // more tries. The single refusal fails the command and leaves the position at 0.
    read.errorHandler = [](oxFileHandle*, uint32_t, const char*) { return false; };
    ASSERT_TRUE(WaitTicket(device_->CommandQueue(), device_->CommandQueue().Push(read)));
    EXPECT_EQ(g_completions.Take().at(0).second, kFileCommandFailed);
    EXPECT_EQ(g_handlerCalls.load(), 0);  // the command's own handler, not the default one
    EXPECT_EQ(handle_.GetPosition(), 0u);
}

TEST_F(Retries, OutsideCommandsNoHandlerIsAsked) {
    // One handler call would be enough to repair the file, so the failed read shows that a direct
    // call to the device never asks.
    g_restoreAfter = 1;
    char buffer[4];
    uint32_t count = 0;
    EXPECT_FALSE(device_->Read(&handle_, buffer, 4, &count));
    EXPECT_EQ(g_handlerCalls.load(), 0);
}

}  // namespace
