// Archives (NAME.fat and NAME.big) built from a folder, listed and extracted.
//
// Every regular file below the folder is archived under its relative path ("DATA/BANK.BNK"); the
// index hashes the path normalised as the game looks it up (upper case, "/"), and each record also
// keeps the path under "Name" so that the tools can list and extract it. Data starts on 2048-byte
// boundaries; a compressed archive stores each file as a compressed file, and gives as its
// "DecompressionSize" the file's size padded to whole blocks (the size a bank is decompressed to).
//
// Listing and extracting read any index of the format, with or without names: a file without a "Name" is
// named from a list of names (one per line; a name stands for the file its hash finds), else by its hash
// in sixteen hexadecimal digits. Indexes and data are outside input: every count, size and offset is
// checked against the files before it is used, names are checked against their hashes, and a damaged
// archive is refused with a message saying what is wrong.
#pragma once

#include <string>

#include "tools/content/tool_files.h"

struct ArchiveOptions {
    bool compressed = false;
    CompressionOptions compression;
    std::string namesPath;  // a list of names for files the index does not name; empty for none
};

bool BuildArchive(const std::string& folder, const std::string& name, const ArchiveOptions& options,
                  std::string* error);
// One line per archived file: hash, offset, padded size, decompressed size, name.
bool ListArchive(const std::string& name, const ArchiveOptions& options, std::string* text,
                 std::string* error);
// Writes every archived file below the output folder once the whole index has been checked. Names that
// would leave it (absolute, or with "..") are refused.
bool ExtractArchive(const std::string& name, const std::string& outFolder, const ArchiveOptions& options,
                    std::string* error);
