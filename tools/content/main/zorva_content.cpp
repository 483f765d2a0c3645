// The content tool's entry: see tools/content/content_tool.h.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/content/content_tool.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return RunContentTool(args, stdout, stderr);
}
