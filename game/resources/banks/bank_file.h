// The files of a bank: up to three bank containers read one after another ("gfx", the language file,
// the main file), their names, their reading through the archives or the file library, and the version
// record that each file carries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/platform/file/container.h"
#include "engine/platform/file/filehandle.h"
#include "game/resources/readers/handle_file.h"

class CAllocator;
class oxFileCommandQueue;
class oxFileCompressedFileFormat;

// Row flags.
enum : uint32_t {
    kBankFileOptional = 1,      // an absent file is skipped, not a failure
    kBankFileReleaseEarly = 2,  // the buffer goes once the file's graphics objects are loaded
    kBankFilePerLanguage = 8,   // one file per language
};

struct BankFileDesc {
    const char* shortName;
    const char* suffix;
    uint32_t flags;
};
inline constexpr size_t kBankFileCount = 3;
extern const BankFileDesc kBankFiles[kBankFileCount];

inline constexpr int32_t kLanguageCount = 14;
// "EN", "FR", "GE", ... by language index; null outside 0..13.
const char* BankLanguageCode(int32_t language);

// The name of row `row` for the bank path (which ends with the four characters ".bnk"): the prefix and
// the path, the last four characters replaced by the row's suffix ("__" + language code + suffix for a
// file per language), and ".bnz" when compressed. False when the path is shorter than four characters
// or the name does not fit.
bool FormatBankFileName(char* out, size_t capacity, const char* prefix, const char* path, size_t row,
                        int32_t language, bool compressed);

// The version record: three tag bytes and a free byte, the build (big-endian), the data version (float),
// then the bank id. Accepted when the tag, the build and the version are at least the required ones and
// the bank's id is 0 (it then takes the record's) or the record's.
inline constexpr uint32_t kVersionRecordSize = 20;
bool CheckBankVersion(const uint8_t* record, uint32_t size, uint64_t* bankId);

enum class BankReadStart {
    kStarted,     // reads are in flight
    kAbsent,      // the file is absent or cannot be opened
    kNoMemory,    // its buffer could not be allocated
    kEmpty,       // the file holds no byte
    kNotRegular,  // a pipe, a socket or a device is in the file's place
    kFolder,      // a folder is in the file's place
    kBadHeader,   // a compressed bank file whose header cannot be read
};

// The reason of a failed start in the bank loading failure message ("File not found"...).
const char* BankReadFailureText(BankReadStart result);

// One bank file: its buffer, its reads and the container over it.
class BankFileSlot {
  public:
    BankFileSlot() = default;
    ~BankFileSlot() { Release(nullptr); }
    BankFileSlot(const BankFileSlot&) = delete;
    BankFileSlot& operator=(const BankFileSlot&) = delete;

    // Queues the reads of a file into a buffer from the heap: through the archives when any is
    // mounted, else through the file library; a compressed file is decompressed in place by the codec.
    BankReadStart StartRead(const char* name, CAllocator* heap, oxFileCompressedFileFormat* codec,
                            bool compressed);
    // Whether reads are still in flight (and clears the reading flag once they are done).
    bool PollRead();
    // After the reads: closes the decompressing stream of a compressed plain file.
    void FinishRead();
    // Opens the container over the buffer; false when it is no valid container.
    bool OpenDocument();
    void ForgetDocument() { BankDocumentClear(&document); }
    // Waits for reads still in flight, gives the buffer back to the heap and clears the flags.
    void Release(CAllocator* heap);

    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    oxBankDocument document;
    bool reading = false;
    bool failed = false;

  private:
    bool AllocBuffer(CAllocator* heap, uint64_t bytes);
    // A handle of this file's own (from the memory library); false when the path has no device.
    bool OpenHandle(const char* name);

    oxFileHandle* handle_ = nullptr;
    oxFileCommandQueue* queue_ = nullptr;  // the queue that runs this file's last command
    uint32_t lastTicket_ = 0;
    bool fromArchive_ = false;
    bool compressedPlain_ = false;
    CompressedFormatRead format_;
};

// Whether a bank file exists: in the archives when any is mounted, else through the file library.
bool BankFileExists(const char* name);
