// The render log ("LOG "): one text stream (the settings' log file, or standard output) with the levels
// 0 information, 1 warning and 2 error, and the report sink through which the library's log channel
// reaches it.
//
// The log depends on no other module of the library, so it can be the first one created and the last
// one destroyed. Any thread may report: each formats into a buffer of its own, and each report reaches
// the stream whole, never mixed with another thread's.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "engine/platform/memory/gfxobject.h"
#include "engine/platform/oxlib.h"

enum oxGfxLogLevel : int { kGfxLogInfo = 0, kGfxLogWarning = 1, kGfxLogError = 2 };

class oxGfxLog : public oxGfxTaggedObject {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("LOG ");
    static constexpr size_t kMaxText = 4095;

    oxGfxLog() : oxGfxTaggedObject(kTag) {}
    ~oxGfxLog() override;

    // With a name, the file is created (truncated) and written as a text file, lines ending in "\r\n";
    // without one the log goes to standard output. 0 when a stream is set, 3 when the file cannot be
    // opened (reports are then dropped and OpenError holds the system's reason).
    uint32_t Open(const char* fileName);
    int OpenError() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return openError_;
    }
    void Close();
    bool IsOpen() const;

    // Formats (cut to 4095 characters), adds a line feed when the text has none and writes it.
    void Printf(int level, const char* format, ...) OX_PRINTF(3, 4);
    void VPrintf(int level, const char* format, va_list args);
    // Writes the level prefix ("INFO : ", "WARNING : ", "ERROR : "; none for other levels), the text and
    // a line break, then flushes. 3 when no stream is open (nothing is written), else 0. The first write
    // that fails (a full disk) is reported on standard error.
    uint32_t Write(int level, const char* text);

  private:
    mutable std::mutex mutex_;  // the stream and how it is written
    FILE* stream_ = nullptr;
    bool ownsStream_ = false;
    bool windowsLineEnds_ = false;
    int openError_ = 0;
    std::string fileName_;
    bool writeFailed_ = false;  // the first refused write has been told
};

extern oxGfxLog* g_GfxLog;

// Reports at a level through the render log when it exists.
void oxGfxLogPrintf(int level, const char* format, ...) OX_PRINTF(2, 3);

// The library's report front end, installed as the sink of its log channel. Report kinds: 0 an error
// with the "zuDidozuvo Debug Assert" box, 1 a warning, 2 a note, anything else the text as it is. Errors
// and warnings carry the reporting place; every line is indented by the handler's indentation.
class oxGfxReportHandler : public oxLogSink {
  public:
    static constexpr size_t kIndentationBlanks = 200;

    oxGfxReportHandler();

    // Kind 0: 1 when the box asked to retry (break), 6 when told to ignore the site from now on, else 2.
    // Other kinds: 0.
    uint32_t Report(int kind, const char* module, const char* file, int line, const char* message);
    // Shows the assert box. True for Retry; Ignore sets *ignore and gives false, as does no box at all;
    // Abort ends the program with exit code 3.
    bool AssertBox(const char* module, const char* file, int line, const char* message, bool* ignore);

    // The channel's levels are the report kinds.
    uint32_t Output(int level, const char* module, const char* location, int line,
                    const char* text) override {
        return Report(level, module, location, line, text);
    }

    // The indentation: k blanks (at most 200).
    void SetIndentation(size_t blanks);
    const char* Indentation() const { return indentation_; }

  private:
    char blanks_[kIndentationBlanks + 1];
    const char* indentation_;
};

extern oxGfxReportHandler g_GfxReportHandler;
