/*
 * Flattens the process's arguments into one command line, then cuts that line up again for
 * GameMain. The joining step adds the quotes that the cutting step relies on to keep an argument
 * with spaces whole.
 */
#include "game/core/entry.h"

#include <string_view>
#include <vector>

#include "game/core/game_main.h"

std::string JoinCommandLine(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg(argv[i] ? argv[i] : "");
        if (i > 1) line += ' ';
        bool quote = arg.empty() || arg.find(' ') != std::string_view::npos;
        if (quote) line += '"';
        line += arg;
        if (quote) line += '"';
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
    // The cut writes NULs into this copy and the arguments point into it, so it has to live until
    // GameMain returns. The arguments a b and c join to "a b" c and come back as three entries:
    // the empty one, "a b" with its quotes, and c.
    std::vector<char> line(joined.begin(), joined.end());
    line.push_back('\0');
    char* args[kMaxArguments];
    int count = SplitCommandLine(line.data(), args);
    return GameMain(count, args);
}
