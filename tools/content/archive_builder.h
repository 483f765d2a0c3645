// Archives (NAME.fat and NAME.big) built from a folder, listed and extracted.
//
// Every regular file below the folder is archived under its relative path ("DATA/BANK.BNK"); the
// index hashes the path normalised as the game looks it up (upper case, "/"), and each record also
// keeps the path under "Name" so that the tools can list and extract it. Data starts on 2048-byte
// boundaries; a compressed archive stores each file as a compressed file.
#pragma once

#include <string>

#include "tools/content/tool_files.h"

struct ArchiveOptions {
    bool compressed = false;
    CompressionOptions compression;
};

bool BuildArchive(const std::string& folder, const std::string& name, const ArchiveOptions& options,
                  std::string* error);
// One line per archived file: hash, offset, padded size, decompressed size, name.
bool ListArchive(const std::string& name, std::string* text, std::string* error);
// Writes every archived file below the output folder. Names that would leave it (absolute, or with
// "..") are refused.
bool ExtractArchive(const std::string& name, const std::string& outFolder, const ArchiveOptions& options,
                    std::string* error);
