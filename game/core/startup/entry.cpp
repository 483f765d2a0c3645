#include "game/core/startup/entry.h"

#include <signal.h>

#include <atomic>
#include <string_view>
#include <vector>

#include "game/core/frame/window_events.h"
#include "game/core/startup/game_main.h"

namespace {

static_assert(std::atomic<uint32_t>::is_always_lock_free, "the quit request is set from a signal handler");

void OnQuitSignal(int) {
    g_QuitRequest.store(1);
}

// One argument as one word of the line. A plain one goes as it is. Otherwise the word opens with a
// quote, and the split's quoted stretches are followed through the argument's own quotes: a space met
// outside a stretch opens a new one, and a stretch still open at the end is closed. So every space
// stays inside a stretch, the word never runs into the next one, and quotes inside an argument can
// never make options of its text.
void AppendArgument(std::string& line, std::string_view arg) {
    if (!arg.empty() && arg.find_first_of(" \"") == std::string_view::npos) {
        line += arg;
        return;
    }
    line += '"';
    bool quoted = true;
    for (char c : arg) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ' ' && !quoted) {
            line += '"';
            quoted = true;
        }
        line += c;
    }
    if (quoted) line += '"';
}

}  // namespace

void InstallQuitSignals() {
    struct sigaction action {};
    action.sa_handler = &OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

std::string JoinCommandLine(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        AppendArgument(line, argv[i] ? argv[i] : "");
    }
    return line;
}

int SplitCommandLine(char* line, char* args[kMaxArguments]) {
    static char empty[] = "";
    for (int i = 0; i < kMaxArguments; ++i)
        args[i] = nullptr;
    args[0] = empty;
    int count = 1;
    char* p = line;
    while (p && *p && count < kMaxArguments) {
        while (*p == ' ')
            *p++ = '\0';
        if (!*p) break;
        args[count++] = p;
        if (count == kMaxArguments) break;  // the last entry keeps the rest of the line
        while (*p && *p != ' ') {
            if (*p++ == '"') {
                while (*p && *p != '"')
                    ++p;
                if (*p) ++p;  // the closing quote stays in the argument
            }
        }
    }
    return count;
}

int ProgramEntry(int argc, char** argv) {
    std::string joined = JoinCommandLine(argc, argv);
    std::vector<char> line(joined.begin(), joined.end());
    line.push_back('\0');
    char* args[kMaxArguments];
    int count = SplitCommandLine(line.data(), args);
    return GameMain(count, args);
}
