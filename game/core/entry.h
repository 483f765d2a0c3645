// The program's entry: the command line is cut into at most 32 arguments, the first of them empty,
// and handed to GameMain.
#pragma once

#include <string>

constexpr int kMaxArguments = 32;

// The process's arguments (without the program's path) as one command line, separated by spaces; an
// argument that holds a space, or is empty, is written in double quotes so that it stays one argument.
std::string JoinCommandLine(int argc, char** argv);

// Cuts the line in place, writing NULs over the separating spaces, into args (kMaxArguments slots, the
// unused ones null). Entry 0 is the empty string. A double quote runs to the next one, spaces
// included, and the quotes stay in the argument; the last entry keeps the rest of the line. Returns
// the number of entries.
int SplitCommandLine(char* line, char* args[kMaxArguments]);

// Joins and cuts the process's arguments and runs the game; returns the process's exit code.
int ProgramEntry(int argc, char** argv);
