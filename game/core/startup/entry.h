// The program's entry: the command line is cut into at most 32 arguments, the first of them empty,
// and handed to GameMain.
#pragma once

#include <string>

constexpr int kMaxArguments = 32;

// SIGINT and SIGTERM from now on ask the game to quit (g_QuitRequest), as closing its window does; the
// program installs this before anything else, so that a signal in the first moments of start-up ends
// the game at its first frame instead of killing it.
void InstallQuitSignals();

// The process's arguments (without the program's path) as one command line, separated by spaces. An
// argument that holds a space or a quote, or is empty, is written with quotes so that the split gives
// it back as one argument (quotes included, as the split keeps them); others go as they are.
std::string JoinCommandLine(int argc, char** argv);

// Cuts the line in place, writing NULs over the separating spaces, into args (kMaxArguments slots, the
// unused ones null). Entry 0 is the empty string. A double quote runs to the next one, spaces
// included, and the quotes stay in the argument; the last entry keeps the rest of the line. Returns
// the number of entries.
int SplitCommandLine(char* line, char* args[kMaxArguments]);

// Joins and cuts the process's arguments and runs the game; returns the process's exit code.
int ProgramEntry(int argc, char** argv);
