// Finds the file on disk that a game path names. The game spells paths its own way: backslashes as
// separators and names in any case (include names arrive upper-cased), so each component that does not
// exist as written is matched against its folder's entries without regard to ASCII case.
#pragma once

#include <cstddef>

// Writes the path to open into out (outSize bytes): the path as found on disk, or, when some component
// matches nothing, the path with its separators turned into slashes. Returns false only when out is too
// small.
bool ResolvePathIgnoringCase(const char* path, char* out, size_t outSize);
