// Library records and log channels.
//
// Every engine library is one static object whose record describes it (name, version, build) and
// doubles as its log channel: messages carry the library's name and go to the sink installed in the
// record. No sink means silence; the call sites still format and test as usual.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>

#define OX_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))

// Levels of a log message.
enum oxLogLevel : int {
    kLogAssert = 0,   // error with assertion
    kLogWarning = 1,  // warning
    kLogError = 2,    // error text
    kLogMessage = 3,  // plain message
};

// Result bits of a sink's Output and of a dispatch.
enum : uint32_t {
    kLogResultBreak = 1,       // break into the debugger
    kLogResultNotWritten = 2,  // the level was not written
    kLogResultSiteOff = 4,     // switch this call site off for the rest of the run
};

// Where log messages go. Output may be called from any thread at once.
class oxLogSink {
  public:
    virtual ~oxLogSink() = default;
    virtual uint32_t Output(int level, const char* module, const char* location, int line,
                            const char* text) = 0;

    // Writes through sink->Output when the sink wants the level, and adds the break bit when the
    // sink asks for breaks at that level and the message was written without a break of its own.
    static uint32_t Dispatch(oxLogSink* sink, int level, const char* module, const char* location, int line,
                             const char* text);

    uintptr_t words[4] = {};      // belongs to the concrete sink
    uint8_t outputLevels = 0x0F;  // bit n: messages of level n are written
    uint8_t breakLevels = 0;      // bit n: messages of level n ask for a break
};

// The root of library objects.
class oxApp {
  public:
    virtual ~oxApp() = default;
};

// The library record, which is also the library's log channel.
class oxLogChannel : public oxApp {
  public:
    static constexpr int kMessageBuffer = 512;  // a message is cut to 511 characters

    oxLogChannel(const char* name, uint32_t major, uint32_t minor, uint32_t revision,
                 const char* buildDate = "May  5 2008", const char* buildTime = "00:00:00");

    // Level 2 and level 3 messages; nothing is formatted while the channel has no sink.
    void Error(const char* format, ...) OX_PRINTF(2, 3);
    void Message(const char* format, ...) OX_PRINTF(2, 3);
    void VLog(int level, const char* format, va_list args);

    oxLogSink* Sink() const { return sink_.load(std::memory_order_acquire); }
    void SetSink(oxLogSink* sink) { sink_.store(sink, std::memory_order_release); }

    uint32_t reserved[2] = {};
    const char* name;
    uint32_t versionMajor;
    uint32_t versionMinor;
    uint32_t versionRevision;
    const char* buildDate;
    const char* buildTime;
    const char* platform = "PC";
    const char* configuration = "O";
    uint32_t compiler = 1400;

  private:
    std::atomic<oxLogSink*> sink_{nullptr};

  public:
    uint8_t state = 0;
};

// An engine library: a record with Init (0 on success, else an error code) and Term.
class oxLib : public oxLogChannel {
  public:
    using oxLogChannel::oxLogChannel;
    [[nodiscard]] virtual uint32_t Init() = 0;
    virtual void Term() = 0;
};

// A place in the code that logs directly through a sink. Once a dispatch answers "switch off",
// the site stays silent for the rest of the run.
struct oxLogSite {
    std::atomic<bool> enabled{true};
};

// Dispatches a message from a call site with its location ("Function in source path") and line.
// At level 0 a non-zero answer breaks into the debugger when one is attached. Returns the result bits
// (kLogResultNotWritten when the site or the channel is silent).
uint32_t oxLogAtSite(oxLogSite& site, oxLogChannel& channel, int level, const char* function,
                     const char* file, int line, const char* format, ...) OX_PRINTF(7, 8);

#define OX_LOG_AT(channel, level, ...)                                                          \
    do {                                                                                        \
        static oxLogSite oxLogSite_;                                                            \
        oxLogAtSite(oxLogSite_, (channel), (level), __func__, __FILE__, __LINE__, __VA_ARGS__); \
    } while (0)
