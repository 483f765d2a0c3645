// Archives: pairs of files in the banks directory, NAME.fat (a data tree indexing the archived files by
// the 64-bit hash of their normalised names) and NAME.big (their data). The manager opens them at
// engine start and finds an archived file by name for the bank loader; the first archive added wins.
// While any archive is mounted, banks are read from the archives only.
//
// While the file library runs (the game), the files go through it and reads are queued on the .big's
// device as file commands: the loader polls IsBusy. Without it (the content tools), they are host files
// read at once.
//
// Index tree: "Hashcodes", a sorted UINT64 array; "Files", one record per hash with "DecompressionSize",
// "PaddedSize" and "Offset" (UINT64 each) and, written by the content tools, the file's "Name".
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/platform/xmb/xmb_node.h"
#include "game/objects/registry/manager.h"
#include "game/resources/readers/handle_file.h"
#include "game/resources/readers/resource_file.h"

class CBigFile;
class CBigFileManager;
class CIniFile;
class oxFileCompressedFileFormat;
class oxFileHandle;

inline constexpr size_t kBigFileNameLength = 512;

// The archived file that a lookup found.
struct CBigFileEntry {
    CBigFile* archive = nullptr;
    uint64_t size = 0;  // decompressed size with compressed banks, else the padded size
    uint64_t offset = 0;
};

// The size of the pieces in which an uncompressed archived file is read: 1 MiB, or 5 MiB from 50 MiB on.
uint64_t ArchiveReadPieceSize(uint64_t size);

class CBigFile {
  public:
    explicit CBigFile(const CBigFileManager& owner) : owner_(owner) {}
    ~CBigFile() { Close(); }
    CBigFile(const CBigFile&) = delete;
    CBigFile& operator=(const CBigFile&) = delete;

    // Reads the index into memory and opens the data file. An archive whose files are missing keeps
    // no index (lookups find nothing) or no data file (reads fail).
    void Open(const char* banksPath, const char* name);
    // Takes an index image from the memory library as this archive's index (Open does so with the
    // .fat file); an image that is no archive index leaves the archive without one.
    void AdoptIndex(uint8_t* image, size_t size);
    void Close();

    // The "Files" record of an archived file, or the Empty node. Names are normalised first: a to z
    // become A to Z and "\" becomes "/".
    oxXMBNode FindFileRecord(const char* name) const;

    // Reads one archived file into the buffer: decompressed through the bank codec when the banks are
    // compressed, else in pieces. Through the file library the reads are queued and complete once the
    // manager is no longer busy. False when the data cannot be read (or its reads cannot be queued).
    bool Read(void* buffer, uint64_t offset, uint64_t size);
    // Reads of this archive are still queued.
    bool IsBusy() const;

    const char* Name() const { return name_; }
    uint32_t HashCount() const { return hashCount_; }
    oxXMBNode Root() const { return root_; }
    // Why an index that exists was not mounted ("" when it was, or when there is no index file).
    const char* Refusal() const { return refusal_; }

    CBigFile* next = nullptr;
    CBigFile* prev = nullptr;

  private:
    void OpenIndex(const char* path);
    void OpenData(const char* path);
    void ReadIndex(ResourceFile& fat);
    bool QueueRead(void* buffer, uint64_t offset, uint64_t size);

    const CBigFileManager& owner_;
    uint8_t* fatImage_ = nullptr;
    oxXMBNode root_;
    const uint8_t* hashes_ = nullptr;  // the "Hashcodes" elements, 8 bytes each
    uint32_t hashCount_ = 0;
    const char* refusal_ = "";
    PosixResourceFile big_;
    oxFileHandle* bigHandle_ = nullptr;  // the .big through the file library
    CompressedFormatRead format_;        // the queued decompressing read
    char name_[kBigFileNameLength] = {};
};

// The game's archive manager takes slot 1 of the manager table and mounts its archives when the engine
// starts; other instances (the content tools') stay out of the table.
class CBigFileManager : public CManagerInterface {
  public:
    static constexpr uint32_t kManagerId = 1;

    explicit CBigFileManager(bool inManagerTable = false);
    ~CBigFileManager() override { Term(); }

    // Engine start: the archives of the configuration (InitFromConfiguration); engine end: Term.
    void OnEngineStart() override;
    void OnEngineTerm() override { Term(); }

    // With a configuration file loaded, every quoted value of [Banks] AddBigFile in the order of the file
    // (none when the key is absent); without one, "zorva_compressed_a", "zorva_compressed_b" and
    // "zorva_compressed_c". The banks directory ([Banks] BanksPath) prefixes every name.
    void InitFromConfiguration(const CIniFile& ini, const char* banksPath);
    // Adds the archives named, in that order.
    void Init(const char* banksPath, const char* const* names, size_t count);
    // Opens an archive and appends it to the list, whether or not its files exist. False only when the
    // record cannot be allocated or the name does not fit.
    bool AddBigFile(const char* name);
    void Term();

    // The first archive, in the order added, whose index knows the name.
    bool FindFile(const char* name, CBigFileEntry* entry) const;
    // Whether any archive's reads are still queued.
    bool IsBusy() const;

    // The codec that compressed banks are read through (the cluster bank manager's).
    void SetBankCodec(oxFileCompressedFileFormat* codec) { codec_ = codec; }
    oxFileCompressedFileFormat* BankCodec() const { return codec_; }

    CBigFile* Head() const { return head_; }

  private:
    char banksPath_[kBigFileNameLength] = {};
    CBigFile* head_ = nullptr;
    CBigFile* tail_ = nullptr;
    oxFileCompressedFileFormat* codec_ = nullptr;
};

extern CBigFileManager g_BigFileManager;
