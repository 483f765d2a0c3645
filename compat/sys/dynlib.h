// Dynamic libraries, loaded by path.
#pragma once

namespace compat {

void* LibraryOpen(const char* path);  // null on failure; LibraryError() says why
void* LibrarySymbol(void* library, const char* name);
void LibraryClose(void* library);
const char* LibraryError();

// Folder of the running program, with a trailing slash.
const char* ProgramFolder();

}  // namespace compat
