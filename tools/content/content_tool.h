// zorva-content: builds and dumps the game's data formats so that content and fixtures can be made
// from text. Returns the exit code: 0 on success, 1 when the input is bad (with a message on `err`),
// 2 for a wrong command line.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

int RunContentTool(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);
