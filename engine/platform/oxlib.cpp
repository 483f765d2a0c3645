/*
 * Carries log text from engine code to a replaceable sink. Channel calls format into a stack
 * buffer and write straight to the sink, dropping its answer. Call-site logging goes through
 * Dispatch, whose result bits can silence the site or stop in the debugger. With no sink, both
 * paths return before formatting.
 */
#include "engine/platform/oxlib.h"

#include <cstdio>
#include <cstring>

#include "compat/sys/debugger.h"

uint32_t oxLogSink::Dispatch(oxLogSink* sink, int level, const char* module, const char* location, int line,
                             const char* text) {
    // The level masks are 8 bits wide, so levels 0 to 7 are the ones that have a bit.
    if (!sink || level < 0 || level > 7) return kLogResultNotWritten;
    uint32_t result = kLogResultNotWritten;
    if (sink->outputLevels & (1u << level)) result = sink->Output(level, module, location, line, text);
    // An unwritten message never gains the break bit. With breakLevels 1, a level 0 message whose
    // Output returns 4 gives 5.
    if (!(result & (kLogResultBreak | kLogResultNotWritten)) && (sink->breakLevels & (1u << level)))
        result |= kLogResultBreak;
    return result;
}

oxLogChannel::oxLogChannel(const char* name_, uint32_t major, uint32_t minor, uint32_t revision,
                           const char* date, const char* time)
    : name(name_),
      versionMajor(major),
      versionMinor(minor),
      versionRevision(revision),
      buildDate(date),
      buildTime(time) {}

void oxLogChannel::VLog(int level, const char* format, va_list args) {
    // Loaded once, so the test and the write use the same sink even if SetSink runs in between.
    oxLogSink* sink = Sink();
    if (!sink) return;
    char text[kMessageBuffer];
    std::vsnprintf(text, sizeof(text), format, args);  // cut to 511 characters and terminated
    if (sink->outputLevels & (1u << level)) sink->Output(level, name, "", 0, text);
}

void oxLogChannel::Error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    VLog(kLogError, format, args);
    va_end(args);
}

void oxLogChannel::Message(const char* format, ...) {
    va_list args;
    va_start(args, format);
    VLog(kLogMessage, format, args);
    va_end(args);
}

uint32_t oxLogAtSite(oxLogSite& site, oxLogChannel& channel, int level, const char* function,
                     const char* file, int line, const char* format, ...) {
    oxLogSink* sink = channel.Sink();
    if (!sink || !site.enabled.load(std::memory_order_relaxed)) return kLogResultNotWritten;
    char text[oxLogChannel::kMessageBuffer];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    char location[512];
    std::snprintf(location, sizeof(location), "%s in %s", function, file);
    uint32_t result = oxLogSink::Dispatch(sink, level, channel.name, location, line, text);
    // Relaxed order is enough because the flag guards no other data; another thread may still log
    // once more.
    if (result & kLogResultSiteOff) site.enabled.store(false, std::memory_order_relaxed);
    if (level == kLogAssert && result != 0) compat::BreakIntoDebugger();
    return result;
}
