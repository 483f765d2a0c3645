/*
 * Gathers the program's log channels in one list and writes their messages to a text file through
 * a shared sink. ClearLogSinks walks the list to install or remove a sink, and the channels then
 * deliver messages to CLogFileSink::Output, which formats them by level and flushes each one. The
 * file has to be open before the sink is installed, and the sink removed from the channels before
 * the file is closed.
 */
#include "game/core/startup/log_channels.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "engine/anim/oxanimbase.h"
#include "engine/audio/oxaudio.h"
#include "engine/cinematic/oxcinematiclib.h"
#include "engine/flash/oxcflash.h"
#include "engine/fx/oxfx.h"
#include "engine/fx/oxparticles.h"
#include "engine/physics/oxphys.h"
#include "engine/platform/file/container.h"
#include "engine/platform/input/oxdev.h"
#include "engine/platform/oxsys.h"
#include "engine/script/oxlua.h"
#include "game/core/bridges/libraries/platform_bridge.h"
#include "game/core/bridges/render/render_bridge.h"

oxLogChannel g_GameLogChannel("Zorva PC MasterCandidate", 8, 19, 14);
CLogFileSink g_LogFileSink;

std::array<oxLogChannel*, kLogChannelCount> LogChannels() {
    // Built afresh on each call, so the entries that come from functions reflect the libraries
    // existing at that moment. An initialiser with fewer entries than kLogChannelCount would still
    // compile and leave nulls at the end.
    return {&g_GameLogChannel, &g_oxSys,           MathLogChannel(), &g_oxDev,        StringLogChannel(),
            FileLogChannel(),  RenderLogChannel(), &g_oxBank,        XmbLogChannel(), &g_oxAudio,
            &g_oxAnimBase,     &g_oxLua,           &g_oxPhys,        &g_oxCFlash,     FrameworkLogChannel(),
            &g_oxCinematicLib, &g_oxParticles,     &g_oxFx};
}

void ClearLogSinks(oxLogSink* sink) {
    // Despite its name this also installs a sink when given one. A channel that is null now is
    // skipped, so a library created later is not covered by this call.
    for (oxLogChannel* channel : LogChannels())
        if (channel) channel->SetSink(sink);
}

CLogFileSink::~CLogFileSink() {
    Close();
}

bool CLogFileSink::Open(const char* path) {
    Close();
    file_ = std::fopen(path, "w");
    // Kept for the write-failure message in Output; a path longer than 63 characters is cut there,
    // while fopen gets it whole.
    std::snprintf(path_, sizeof(path_), "%s", path);
    // Lets a newly opened file report its own first write failure.
    writeFailed_ = false;
    return file_ != nullptr;
}

void CLogFileSink::Close() {
    if (file_) std::fclose(file_);
    // The null makes a second Close harmless and turns later Output calls into "not written".
    file_ = nullptr;
}

namespace {

bool IsLineBreak(char c) {
    return c == '\n' || c == '\r';
}

// The text without the line breaks around it, so that a prefixed message stays on its line.
std::string_view Trimmed(const char* text) {
    // A null text counts as empty. Breaks inside the text stay: "\none\ntwo\r\n" becomes
    // "one\ntwo".
    std::string_view t(text ? text : "");
    while (!t.empty() && IsLineBreak(t.front()))
        t.remove_prefix(1);
    while (!t.empty() && IsLineBreak(t.back()))
        t.remove_suffix(1);
    return t;
}

}  // namespace

uint32_t CLogFileSink::Output(int level, const char* module, const char* location, int line,
                              const char* text) {
    if (!file_) return kLogResultNotWritten;
    // Passing a null pointer to %s is undefined, so missing names become empty strings.
    module = module ? module : "";
    location = location ? location : "";
    std::string_view body = Trimmed(text);
    // The trimmed view has no terminating NUL at its end, so the formats below print it with %.*s,
    // which takes its length as an int.
    int length = static_cast<int>(body.size());
    // One stdio call per message: stdio locks the stream for it, so lines of several threads never mix.
    int written = 0;
    switch (level) {
        case kLogAssert:
            written =
                std::fprintf(file_, "[%s] ERROR: %s(%i) %.*s\n", module, location, line, length, body.data());
            break;
        case kLogWarning:
            written = std::fprintf(file_, "[%s] WARNING: %s(%i) %.*s\n", module, location, line, length,
                                   body.data());
            break;
        case kLogError:
            written = std::fprintf(file_, "[%s] %.*s\n", module, length, body.data());
            break;
        default: {
            // This text is not trimmed and gets a line break only if it lacks one: "done" and
            // "done\n" both give a single line. The view covers the whole C string, so its data is
            // still NUL-terminated for %s.
            std::string_view plain(text ? text : "");
            bool ended = !plain.empty() && plain.back() == '\n';
            written = std::fprintf(file_, "%s%s", plain.data(), ended ? "" : "\n");
            break;
        }
    }
    // The flush stands first in the condition so that it runs for each message, which keeps the
    // latest lines if the process dies. The exchange lets just one thread report a failure.
    if ((std::fflush(file_) != 0 || written < 0) && !writeFailed_.exchange(true))
        std::fprintf(stderr, "Cannot write the log file %s: %s\n", path_, std::strerror(errno));
    return 0;
}
