// The game's main: the whole life of the process after the entry has cut the command line.
#pragma once

int GameMain(int argc, char** argv);
