// The folder where the game keeps the player's own files (saved game, options, audio quality, resolution):
// "<data home>/Dovra/VEXO/", the data home being $XDG_DATA_HOME, or $HOME/.local/share when that is unset,
// empty or not an absolute path. A home that is not absolute or holds a ".." element is refused: the files
// never land in a folder that the environment steers elsewhere by a relative path.
//
// Whole files are replaced atomically: the bytes go to "<name>.tmp" in the same folder, are flushed to the
// disk, and the temporary file is renamed over the name before the folder itself is flushed, so a crash or
// a full disk leaves the previous file whole.
//
// Failures return false with errno telling why.
#pragma once

#include <cstddef>

namespace compat {

// The folder's path with its trailing slash into out. With create, the folder and its missing parents are
// made (the game's own folders with mode 0700). False (ENAMETOOLONG) when it does not fit in size bytes,
// (ENOENT) when there is no usable data home, or when a folder cannot be made.
bool UserDataFolder(char* out, size_t size, bool create);

// One piece of a file written by WriteFileAtomically.
struct FilePiece {
    const void* data;
    size_t size;
};

// Replaces the file at the host path by the pieces, in order, written as described above. On failure the
// temporary file is removed and an existing file is left as it was.
bool WriteFileAtomically(const char* hostPath, const FilePiece* pieces, size_t count);

}  // namespace compat
