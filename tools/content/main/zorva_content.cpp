// The content tool's entry: see tools/content/content_tool.h.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/content/content_tool.h"

int main(int argc, char** argv) {
    // A write past a file-size limit fails with its error, which the tool reports, instead of ending the
    // program with its temporary output left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    return RunContentTool(args, stdout, stderr);
}
