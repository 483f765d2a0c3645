/*
 * Turns formatted reports into text on one stream and gives the library's log channel a handler
 * that feeds it. A report is formatted in the calling thread's buffer without a lock; Write then
 * holds the mutex while prefix, text and line break go out together. Reports are dropped while no
 * log object exists or Open has not set a stream. The handler logs an error before it shows the
 * message box, whose answer becomes its return code.
 */
#include "engine/render/core/library/gfxlog.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "compat/sys/msgbox.h"

oxGfxLog* g_GfxLog = nullptr;
oxGfxReportHandler g_GfxReportHandler;

namespace {

// Each thread formats its reports in its own buffer, so that two threads reporting at once never write
// into each other's text.
thread_local char t_LogText[oxGfxLog::kMaxText + 2];

// Formats a report, cut to oxGfxLog::kMaxText characters, with a line feed at its end.
const char* FormatReport(const char* format, va_list args) {
    char* text = t_LogText;
    int n = std::vsnprintf(text, oxGfxLog::kMaxText + 1, format, args);
    // vsnprintf returns the length the whole text would have had, so it is cut here: 5000 gives
    // 4095. The line feed then goes to index 4095 and the terminator to 4096, the last byte of the
    // buffer. A formatting error leaves just the line feed.
    size_t length = n < 0 ? 0 : std::min(static_cast<size_t>(n), oxGfxLog::kMaxText);
    text[length] = '\0';
    if (length == 0 || text[length - 1] != '\n') {
        text[length] = '\n';
        text[length + 1] = '\0';
    }
    return text;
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

// Writes text to a stream, each line feed as "\r\n" when asked.
void PutText(FILE* stream, const char* text, bool windowsLineEnds) {
    if (!windowsLineEnds) {
        std::fputs(text, stream);
        return;
    }
    // Copies the runs between line feeds: "a\nb" goes out as "a", "\r\n", "b".
    for (const char* at = text; *at;) {
        const char* feed = std::strchr(at, '\n');
        if (!feed) {
            std::fputs(at, stream);
            return;
        }
        std::fwrite(at, 1, static_cast<size_t>(feed - at), stream);
        std::fputs("\r\n", stream);
        at = feed + 1;
    }
}

}  // namespace

oxGfxLog::~oxGfxLog() {
    Close();
    if (g_GfxLog == this) g_GfxLog = nullptr;
}

uint32_t oxGfxLog::Open(const char* fileName) {
    // The old stream is closed before the new one is tried, so after a failed Open the log has no
    // stream at all.
    Close();
    FILE* file = stdout;
    int openError = 0;
    if (fileName) {
        // A text file as the system writes them: binary mode, with the "\r\n" line ends put in by Write.
        file = std::fopen(fileName, "wb");
        // Kept at once, because later library calls may change errno.
        if (!file) openError = errno;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    openError_ = openError;
    writeFailed_ = false;
    if (!file) return 3;
    fileName_ = fileName ? fileName : "(standard output)";
    stream_ = file;
    // Standard output is neither owned nor converted: Close must not fclose it, and its line feeds
    // stay as they are.
    ownsStream_ = windowsLineEnds_ = fileName != nullptr;
    return 0;
}

void oxGfxLog::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stream_ && ownsStream_) std::fclose(stream_);
    stream_ = nullptr;
    ownsStream_ = windowsLineEnds_ = false;
}

bool oxGfxLog::IsOpen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stream_ != nullptr;
}

void oxGfxLog::Printf(int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    VPrintf(level, format, args);
    va_end(args);
}

void oxGfxLog::VPrintf(int level, const char* format, va_list args) {
    Write(level, FormatReport(format, args));
}

uint32_t oxGfxLog::Write(int level, const char* text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!stream_) return 3;
    std::fputs(LevelPrefix(level), stream_);
    PutText(stream_, text ? text : "", windowsLineEnds_);
    // Added even when the text ends in a line feed, so a report from VPrintf is followed by an
    // empty line.
    PutText(stream_, "\n", windowsLineEnds_);
    // Flushed at once: the file is complete up to the last report, whatever happens next. The first
    // write the system refuses (a full disk) is told once on standard error.
    if ((std::fflush(stream_) != 0 || std::ferror(stream_)) && !writeFailed_) {
        // Stays set until the next Open, which keeps a full disk from repeating the message with
        // each report.
        writeFailed_ = true;
        std::fprintf(stderr, "Cannot write the render log %s: %s\n", fileName_.c_str(), std::strerror(errno));
    }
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

oxGfxReportHandler::oxGfxReportHandler() {
    std::memset(blanks_, ' ', kIndentationBlanks);
    blanks_[kIndentationBlanks] = '\0';
    indentation_ = blanks_ + kIndentationBlanks;
}

void oxGfxReportHandler::SetIndentation(size_t blanks) {
    // Points into the row of blanks so that the wanted number is left before the terminator: 4
    // gives blanks_ + 196, and 0 the empty string.
    indentation_ = blanks_ + kIndentationBlanks - std::min(blanks, kIndentationBlanks);
}

uint32_t oxGfxReportHandler::Report(int kind, const char* module, const char* file, int line,
                                    const char* message) {
    // Kinds and log levels run in opposite directions: kind 0 is logged at level 2 and kind 2 at
    // level 0; only 1 means the same in both.
    switch (kind) {
        case 0: {
            oxGfxLogPrintf(kGfxLogError, "[%s] %sERROR: %s(%i) %s\n", module, indentation_, file, line,
                           message);
            bool ignore = false;
            if (AssertBox(module, file, line, message, &ignore)) return 1;
            return ignore ? 6 : 2;
        }
        case 1:
            oxGfxLogPrintf(kGfxLogWarning, "[%s] %sWARNING: %s(%i) %s\n", module, indentation_, file, line,
                           message);
            return 0;
        case 2:
            oxGfxLogPrintf(kGfxLogInfo, "[%s] %s%s\n", module, indentation_, message);
            return 0;
    }
    // Passed as an argument, not as the format, so that percent signs in the message are printed
    // as they stand.
    oxGfxLogPrintf(kGfxLogInfo, "%s", message);
    return 0;
}

bool oxGfxReportHandler::AssertBox(const char* module, const char* file, int line, const char* message,
                                   bool* ignore) {
    char box[8192];
    std::snprintf(box, sizeof(box), "%s\n\nFile : %s\nLine : %d\n\nExpression : %s\n", module, file, line,
                  message);
    switch (compat::ShowAbortRetryIgnoreBox("zuDidozuvo Debug Assert", box, compat::MessageIcon::Stop)) {
        case compat::MessageBoxChoice::Abort:
            // _Exit runs no destructors or exit handlers, so open output streams are flushed by
            // hand first.
            std::fflush(nullptr);
            std::_Exit(3);
        case compat::MessageBoxChoice::Retry:
            return true;
        case compat::MessageBoxChoice::Ignore:
            if (ignore) *ignore = true;
            return false;
        case compat::MessageBoxChoice::None:
            break;
    }
    return false;
}
