/*
 * Sends render reports to a log file or to standard output. Callers use oxGfxLogPrintf, which
 * passes the report to the log in g_GfxLog and drops it when there is none. VPrintf cuts the text
 * to length; Write puts the level's prefix before it, converts line ends for files and flushes.
 * oxGfxReportSink turns reports with a module name into such lines and also shows a message box
 * for an assert. Nothing is written before Open succeeds or after Close.
 */
#include "engine/render/core/gfxlog.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>

#include "compat/sys/msgbox.h"

oxGfxLog* g_GfxLog = nullptr;
oxGfxReportSink g_GfxReportSink;

namespace {

// Formats a report, cut to oxGfxLog::kMaxText characters, with a line feed at its end.
void FormatReport(char (&text)[oxGfxLog::kMaxText + 2], const char* format, va_list args) {
    int n = std::vsnprintf(text, oxGfxLog::kMaxText + 1, format, args);
    // vsnprintf returns the length the whole text would have had, so the result is capped here. A
    // negative result, a formatting error, gives an empty report. The two extra characters of the
    // buffer hold the added line feed and the terminator.
    size_t length = n < 0 ? 0 : std::min(static_cast<size_t>(n), oxGfxLog::kMaxText);
    text[length] = '\0';
    if (length == 0 || text[length - 1] != '\n') {
        text[length] = '\n';
        text[length + 1] = '\0';
    }
}

const char* LevelPrefix(int level) {
    switch (level) {
        case kGfxLogInfo:
            return "INFO : ";
        case kGfxLogWarning:
            return "WARNING : ";
        case kGfxLogError:
            return "ERROR : ";
    }
    return "";
}

}  // namespace

oxGfxLog::~oxGfxLog() {
    Close();
    if (g_GfxLog == this) g_GfxLog = nullptr;
}

uint32_t oxGfxLog::Open(const char* fileName) {
    Close();
    openError_ = 0;
    writeFailed_ = false;
    if (!fileName) {
        fileName_ = "(standard output)";
        stream_.store(stdout, std::memory_order_release);
        return 0;
    }
    FILE* file = std::fopen(fileName, "wb");  // line ends are written as "\r\n" by Write
    openError_ = file ? 0 : errno;
    if (!file) return 3;
    fileName_ = fileName;
    ownsStream_ = true;
    windowsLineEnds_ = true;
    // Stored last and with release order, so a thread that loads the stream in Write also sees the
    // name and the flags set above.
    stream_.store(file, std::memory_order_release);
    return 0;
}

void oxGfxLog::Close() {
    // The exchange hands the stream to one caller only, so it is not closed twice. Standard output
    // is not owned and stays open.
    FILE* stream = stream_.exchange(nullptr, std::memory_order_acq_rel);
    if (stream && ownsStream_) std::fclose(stream);
    ownsStream_ = windowsLineEnds_ = false;
}

void oxGfxLog::Printf(int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    VPrintf(level, format, args);
    va_end(args);
}

void oxGfxLog::VPrintf(int level, const char* format, va_list args) {
    char text[kMaxText + 2];
    FormatReport(text, format, args);
    Write(level, text);
}

uint32_t oxGfxLog::Write(int level, const char* text) {
    FILE* stream = stream_.load(std::memory_order_acquire);
    if (!stream) return 3;
    std::string line = LevelPrefix(level);
    line += text;
    // Text from VPrintf already ends in a line feed, so an empty line follows it: "a" at info
    // level reaches a file as "INFO : a\r\n\r\n".
    line += '\n';
    if (windowsLineEnds_) {
        std::string crlf;
        crlf.reserve(line.size() + 8);
        for (char c : line) {
            if (c == '\n') crlf += '\r';
            crlf += c;
        }
        line.swap(crlf);
    }
    // One call, so lines of two threads do not mix.
    bool written = std::fwrite(line.data(), 1, line.size(), stream) == line.size();
    // The flush stands first in the test so that it runs for each line, even after a short write.
    // The exchange lets one message through per Open.
    if ((std::fflush(stream) != 0 || !written) && !writeFailed_.exchange(true))
        std::fprintf(stderr, "Cannot write the render log %s: %s\n", fileName_.c_str(), std::strerror(errno));
    return 0;
}

void oxGfxLogPrintf(int level, const char* format, ...) {
    oxGfxLog* log = g_GfxLog;
    if (!log) return;
    va_list args;
    va_start(args, format);
    log->VPrintf(level, format, args);
    va_end(args);
}

uint32_t oxGfxReportSink::Output(int level, const char* module, const char* location, int line,
                                 const char* text) {
    switch (level) {
        case kLogAssert: {
            oxGfxLogPrintf(kGfxLogError, "[%s] %sERROR: %s(%i) %s\n", module, indentation, location, line,
                           text);
            char box[8192];
            std::snprintf(box, sizeof(box), "%s\n\nFile : %s\nLine : %d\n\nExpression : %s\n", module,
                          location, line, text);
            compat::ShowMessageBox("zuDidozuvo Debug Assert", box, compat::MessageIcon::Stop);
            return 2;  // the box offers no choice here: neither break nor switch the site off
        }
        case kLogWarning:
            oxGfxLogPrintf(kGfxLogWarning, "[%s] %sWARNING: %s(%i) %s\n", module, indentation, location, line,
                           text);
            return 0;
        case kLogError:
            oxGfxLogPrintf(kGfxLogInfo, "[%s] %s%s\n", module, indentation, text);
            return 0;
    }
    // The "%s" keeps percent signs in the text from being read as conversions.
    oxGfxLogPrintf(kGfxLogInfo, "%s", text);
    return 0;
}
