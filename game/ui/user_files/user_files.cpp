/*
 * Writes, reads back and deletes the player's files, and carries out the save, load and restart
 * steps of the user interface object. A write goes from a chunk stream or a formatted text through
 * WritePath to an atomic replacement, and Written logs a failure. A stream is read through
 * BuildPath and OpenRegular; it keeps the bytes when length, CRC and tail agree and is cleared
 * otherwise. g_SaveStream is the image of the save file while g_CheckpointStream holds the live
 * progress, so LoadFiles copies between the two. LoadFiles also sets the damage flags on which
 * DeleteDamagedFiles acts.
 */
#include "game/ui/user_files/user_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compat/file/user_folder.h"
#include "compat/sys/instance.h"
#include "engine/platform/contract.h"
#include "engine/platform/file/container.h"
#include "engine/platform/oxlib.h"
#include "game/core/config/game_config.h"
#include "game/core/progress/chunk_stream.h"
#include "game/core/progress/options.h"
#include "game/core/progress/progress_state.h"
#include "game/objects/shared_records.h"

CUserSysInterface g_UserSysInterface;

namespace {

bool StartThisProgram(const char* const* args, size_t count) {
    return compat::StartProgramCopy(nullptr, args, count);
}

// A regular file opened for reading; null for a missing file, a folder or a device.
FILE* OpenRegular(const char* path) {
    FILE* file = std::fopen(path, "rb");
    if (!file) return nullptr;
    // The open handle is asked, not the path, so the answer concerns the very file that will be
    // read even if the path is replaced meanwhile.
    struct stat st;
    if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}

// A negative length is snprintf's sign of a formatting error; as a size_t it would become a huge
// size, so it is refused first.
bool WriteText(const char* path, const char* text, int length) {
    if (length < 0) return false;
    const compat::FilePiece piece{text, size_t(length)};
    return compat::WriteFileAtomically(path, &piece, 1);
}

// kFailed ends the whole read in ReadValueLines, while kNoNumber lets it go on to the next line.
enum class LineScan { kFailed, kNoNumber, kNumber };

// The scan of one line as "%*s %*s %d" would do it: two words skipped, then a decimal integer. Failed
// when the line ends before the integer starts; a number beyond 32 bits is held at the nearest limit.
LineScan ScanThirdNumber(const char* line, int32_t& value) {
    const char* p = line;
    // For "SampleRate = 44100" the two passes skip "SampleRate" and "=", and the loop after them
    // brings p to the first 4. The casts to unsigned char are needed because isspace and isdigit
    // are undefined for negative char values.
    for (int word = 0; word < 2; ++word) {
        while (std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        if (!*p) return LineScan::kFailed;
        while (*p && !std::isspace(static_cast<unsigned char>(*p)))
            ++p;
    }
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    if (!*p) return LineScan::kFailed;
    const char* digits = p + ((*p == '+' || *p == '-') ? 1 : 0);
    if (!std::isdigit(static_cast<unsigned char>(*digits))) return LineScan::kNoNumber;
    int64_t magnitude = 0;
    // Digits are no longer added once the magnitude exceeds 2147483648, so 64 bits cannot overflow
    // however long the number is. 99999999999 stops at 9999999999 and is then held at 2147483647.
    for (; std::isdigit(static_cast<unsigned char>(*digits)); ++digits)
        if (magnitude <= int64_t(INT32_MAX) + 1) magnitude = magnitude * 10 + (*digits - '0');
    const int64_t signedValue = *p == '-' ? -magnitude : magnitude;
    value = int32_t(signedValue < INT32_MIN ? INT32_MIN : signedValue > INT32_MAX ? INT32_MAX : signedValue);
    return LineScan::kNumber;
}

// Reads the values of a "Key = value" file in order; lineLength is the longest line read at once.
bool ReadValueLines(const char* path, int32_t* const* values, size_t count, size_t lineLength) {
    FILE* file = OpenRegular(path);
    if (!file) return false;
    char line[128] = {};
    bool ok = true;
    for (size_t i = 0; ok && i < count; ++i) {
        // The 128-byte buffer limits lineLength to 127. A longer line is not skipped: its rest is
        // read as the next line and scanned for the next value.
        if (!std::fgets(line, int(lineLength + 1), file)) {
            ok = false;
            break;
        }
        int32_t value = 0;
        const LineScan scan = ScanThirdNumber(line, value);
        if (scan == LineScan::kFailed) ok = false;
        if (scan == LineScan::kNumber) *values[i] = value;
    }
    std::fclose(file);
    return ok;
}

// The CRC-32 of a run of zero bytes after data whose CRC-32 is crc.
uint32_t ContinueCrcOverZeros(uint32_t crc, size_t zeros) {
    // Undoing the final inversion gives back the running register, so the calculation can go on. A
    // zero byte adds nothing to it, which leaves eight shifts per byte, with the polynomial mixed
    // in when the bit shifted out is 1. No zeros give back crc unchanged.
    uint32_t c = ~crc;
    for (size_t i = 0; i < zeros; ++i)
        for (int bit = 0; bit < 8; ++bit)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    return ~c;
}

// The bytes a stream's file holds after its CRC: the configured size, of which the stream's buffer holds
// all but the last few bytes when the size is no whole number of words; those bytes are zeros.
size_t StreamZeroTail(const CChunkWriter& stream, float configuredMiB) {
    // A configured size of 1023 bytes with a 1020-byte buffer gives a tail of 3. An equal or
    // smaller size gives 0, and so does a difference of 4 or more, so the result fits the 4-byte
    // tail arrays of the stream reader and writer.
    const size_t configured = ConfigMiBToBytes(configuredMiB);
    return configured > stream.SizeBytes() && configured - stream.SizeBytes() < 4
               ? configured - stream.SizeBytes()
               : 0;
}

// Reads the stored CRC, then each piece in turn; `whole` tells whether every piece was there in full (a
// short file leaves the rest as it was). False when the file cannot be opened, its CRC is not there or the
// read fails.
bool ReadPieces(const char* path, uint32_t& storedCrc, void* const* buffers, const size_t* sizes,
                size_t count, bool& whole) {
    whole = false;
    FILE* file = OpenRegular(path);
    if (!file) return false;
    uint8_t stored[4];
    if (std::fread(stored, sizeof(stored), 1, file) != 1) {
        std::fclose(file);
        return false;
    }
    // Put together byte by byte, so the result does not depend on the machine's byte order: 78 56
    // 34 12 gives 0x12345678.
    storedCrc = uint32_t(stored[0]) | uint32_t(stored[1]) << 8 | uint32_t(stored[2]) << 16 |
                uint32_t(stored[3]) << 24;
    whole = true;
    // fread stands before "&& whole" so that it still runs after a short piece. Empty pieces are
    // skipped because fread returns 0 for a size of 0, which would count as missing data.
    for (size_t i = 0; i < count; ++i)
        if (sizes[i] > 0) whole = std::fread(buffers[i], sizes[i], 1, file) == 1 && whole;
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

// The CRC and its data go out in one atomic write, so they are replaced together. The array holds
// the CRC and two pieces, so count must not exceed 2.
bool WriteCrcAndPieces(const char* path, uint32_t crc, const compat::FilePiece* data, size_t count) {
    const uint8_t stored[4] = {uint8_t(crc), uint8_t(crc >> 8), uint8_t(crc >> 16), uint8_t(crc >> 24)};
    compat::FilePiece pieces[3] = {{stored, sizeof(stored)}};
    for (size_t i = 0; i < count && i < 2; ++i)
        pieces[i + 1] = data[i];
    return compat::WriteFileAtomically(path, pieces, count + 1);
}

}  // namespace

// ---- The streams around the user files -----------------------------------------------------------------

void ClearSaveStreams() {
    g_SaveStream.Clear();
    g_CheckpointStream.Clear();
    Progress::Reset(false);
}

bool CopySaveStreamToContext() {
    return g_CheckpointStream.CopyFrom(g_SaveStream);
}

bool CopyContextToSaveStream() {
    return g_SaveStream.CopyFrom(g_CheckpointStream);
}

void StoreOptionsInStream() {
    ZORVA_ASSERT_MAIN_THREAD();
    FlushPendingGstRecord();
}

bool ApplyOptionsFromStream() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!g_OptionsStream.IsCreated()) return false;
    // The chunk is looked up with its version before anything is read, so a stream without it
    // leaves the options in force untouched.
    if (!g_OptionsStream.FindTaggedChunk(nullptr, Options::kOptionsTag, g_OptionsStream.Root(),
                                         Options::kOptionsVersion))
        return false;
    Options::Read(g_OptionsStream);
    return true;
}

void ApplySaveContext() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Both steps read the live context, so a loaded save has to be copied there first; LoadFiles
    // does so for a good one.
    Progress::ReadState(g_CheckpointStream);
    Progress::RestoreBanks(g_CheckpointStream, false);
}

void ResetProgressData() {
    Progress::NewGame();
}

ICheckpoint* FindSavedChapter(CChunkWriter& context, bool savedOnly) {
    ICheckpoint* saved = context.IsCreated() ? Progress::FindCheckpointEntity(context, true) : nullptr;
    return saved || savedOnly ? saved : Progress::CurrentCheckpoint();
}

uint32_t UserFileCrc32(const void* data, size_t size) {
    return ComputeCrc32(data, size);
}

// ---- CUserSysInterface: one file each --------------------------------------------------------------------

CUserSysInterface::CUserSysInterface() : CUserSysInterfaceBase(kManagerId, "g_UserSysInterface", true) {}

bool CUserSysInterface::BuildPath(const char* name, bool create, char (&path)[kPathCapacity]) const {
    path[0] = '\0';
    // A slash is refused so that the name cannot lead to another folder.
    if (!name || !*name || std::strchr(name, '/')) return false;
    char folder[kPathCapacity];
    if (!compat::UserDataFolder(folder, sizeof(folder), false)) return false;
    const size_t folderLength = std::strlen(folder), nameLength = std::strlen(name);
    // The 1 is the terminator: a folder of 200 characters takes a name of 59, since 200 + 59 + 1 =
    // 260, and a name of 60 is refused.
    if (folderLength + nameLength + 1 > kPathCapacity) return false;
    // The folder is made only once the whole path is known to fit.
    if (create && !compat::UserDataFolder(folder, sizeof(folder), true)) return false;
    // Nothing is put between the two parts, so the folder text has to bring its own separator at
    // the end.
    std::memcpy(path, folder, folderLength);
    std::memcpy(path + folderLength, name, nameLength + 1);
    return true;
}

bool CUserSysInterface::Written(bool ok, const char* name, const char* path) const {
    if (!ok && log)
        log->Error("User files: \"%s\" could not be written (%s): %s; the file there before is kept\n", name,
                   path, std::strerror(errno));
    return ok;
}

bool CUserSysInterface::WritePath(const char* name, char (&path)[kPathCapacity]) const {
    // BuildPath can also fail without a system error, for instance on a name that is too long; the
    // message then gives no reason instead of quoting a stale one.
    errno = 0;
    if (BuildPath(name, true, path)) return true;
    if (log)
        log->Error("User files: \"%s\" could not be written: its folder cannot be made%s%s\n", name,
                   errno ? ": " : "", errno ? std::strerror(errno) : "");
    return false;
}

bool CUserSysInterface::WriteDataFile(const void* data, size_t size, const char* name) {
    char path[kPathCapacity];
    // Null data is accepted only with size 0, which gives a file holding just the CRC. The path
    // comes last because WritePath may create the folder, which refused input must not do.
    if ((size > 0 && !data) || !WritePath(name, path)) return false;
    const compat::FilePiece piece{data, size};
    return Written(WriteCrcAndPieces(path, UserFileCrc32(data, size), &piece, 1), name, path);
}

bool CUserSysInterface::ReadDataFile(void* buffer, size_t size, uint32_t& storedCrc, const char* name) {
    char path[kPathCapacity];
    if ((size > 0 && !buffer) || !BuildPath(name, false, path)) return false;
    bool whole = false;
    // A short file still counts as read, and the CRC is handed back without being compared, so
    // that check is left to the caller.
    return ReadPieces(path, storedCrc, &buffer, &size, 1, whole);
}

bool CUserSysInterface::WriteStreamFile(const CChunkWriter& stream, float configuredMiB, const char* name) {
    char path[kPathCapacity];
    if (!stream.IsCreated() || !WritePath(name, path)) return false;
    static const uint8_t kZeros[4] = {};
    // The tail is counted into the CRC without being joined to the buffer: with 1020 bytes and a
    // tail of 3 the CRC covers 1023 bytes and the file has 1027.
    const size_t tail = StreamZeroTail(stream, configuredMiB);
    const compat::FilePiece pieces[2] = {{stream.Begin(), stream.SizeBytes()}, {kZeros, tail}};
    const uint32_t crc = ContinueCrcOverZeros(UserFileCrc32(stream.Begin(), stream.SizeBytes()), tail);
    return Written(WriteCrcAndPieces(path, crc, pieces, 2), name, path);
}

bool CUserSysInterface::ReadStreamFile(CChunkWriter& stream, float configuredMiB, const char* name) {
    char path[kPathCapacity];
    if (!stream.IsCreated() || !BuildPath(name, false, path)) return false;
    stream.Clear();
    uint8_t tailBytes[4] = {};
    const size_t tail = StreamZeroTail(stream, configuredMiB);
    void* const buffers[2] = {stream.Begin(), tailBytes};
    const size_t sizes[2] = {stream.SizeBytes(), tail};
    uint32_t stored = 0;
    bool whole = false;
    // A missing file ends here without a log line, unlike the refusals below. A read error may
    // have left bytes in the buffer, hence the second Clear.
    if (!ReadPieces(path, stored, buffers, sizes, 2, whole)) {
        stream.Clear();
        return false;
    }
    // A cut file is damaged even when the bytes it lost were zeros, which the CRC cannot tell from the
    // cleared buffer.
    if (!whole) {
        if (log) log->Error("User files: \"%s\" refused: the file is shorter than its data\n", name);
        stream.Clear();
        return false;
    }
    // The bytes past the buffer are zeros in a good file.
    bool tailClean = true;
    for (size_t i = 0; i < tail; ++i)
        tailClean = tailClean && tailBytes[i] == 0;
    // The CRC is continued over assumed zeros, not over the tail bytes read, so a match says
    // nothing about them and tailClean has to be tested too.
    const uint32_t computed = ContinueCrcOverZeros(UserFileCrc32(stream.Begin(), stream.SizeBytes()), tail);
    if (stored == computed && tailClean) return true;
    if (log)
        log->Error("User files: \"%s\" refused: its CRC 0x%08X does not match its data (0x%08X)\n", name,
                   stored, computed);
    stream.Clear();
    return false;
}

bool CUserSysInterface::DeleteDataFile(const char* name) {
    char path[kPathCapacity];
    if (!BuildPath(name, false, path)) return false;
    struct stat st;
    // lstat does not follow a symbolic link, so unlink takes away the link itself and its target
    // stays.
    if (lstat(path, &st) != 0 || S_ISDIR(st.st_mode)) return false;
    return unlink(path) == 0;
}

bool CUserSysInterface::UserFileOnDisk(const char* name) const {
    char path[kPathCapacity];
    if (!BuildPath(name, false, path)) return false;
    // The file is opened, not just looked up, so one that exists but cannot be opened for reading
    // counts as not there.
    FILE* file = OpenRegular(path);
    if (!file) return false;
    std::fclose(file);
    return true;
}

bool CUserSysInterface::SaveFileExists() {
    return UserFileOnDisk(kSaveFile) && !created;
}

bool CUserSysInterface::PrefsFileExists() {
    return UserFileOnDisk(kPrefsFile);
}

bool CUserSysInterface::WriteAudioQuality(int32_t sampleRate, int32_t reverbComplexity) {
    char path[kPathCapacity];
    if (!WritePath(kAudioQualityFile, path)) return false;
    char text[64];
    // The precision pads with zeros, so 8000 becomes "08000"; the reader takes it as decimal and
    // gets 8000 again.
    const int length = std::snprintf(text, sizeof(text), "SampleRate = %.5d\r\nReverbComplexity = %.2d",
                                     sampleRate, reverbComplexity);
    // snprintf returns the length of the full text, so 64 or more means a cut text, which is not
    // written. A negative length passes this test and is refused in WriteText.
    return length < int(sizeof(text)) && Written(WriteText(path, text, length), kAudioQualityFile, path);
}

bool CUserSysInterface::ReadAudioQuality(int32_t& sampleRate, int32_t& reverbComplexity) {
    char path[kPathCapacity];
    if (!BuildPath(kAudioQualityFile, false, path)) return false;
    int32_t* const values[] = {&sampleRate, &reverbComplexity};
    return ReadValueLines(path, values, 2, 42);
}

bool CUserSysInterface::WriteResolution(int32_t width, int32_t height, int32_t newResolution,
                                        int32_t previousWidth, int32_t previousHeight) {
    char path[kPathCapacity];
    if (!WritePath(kResolutionFile, path)) return false;
    char text[256];
    // The values must stand in the order of the pointers in ReadResolution, because the reader
    // goes by line position and does not compare the key names.
    const int length = std::snprintf(text, sizeof(text),
                                     "ResolutionWidth = %.4d \r\nResolutionHeight = %.4d\r\nNewResolution = "
                                     "%.1d\r\nPrevResolutionWidth = %.4d\r\nPrevResolutionHeight = %.4d",
                                     width, height, newResolution, previousWidth, previousHeight);
    return length < int(sizeof(text)) && Written(WriteText(path, text, length), kResolutionFile, path);
}

bool CUserSysInterface::ReadResolution(int32_t& width, int32_t& height, int32_t& newResolution,
                                       int32_t& previousWidth, int32_t& previousHeight) {
    char path[kPathCapacity];
    if (!BuildPath(kResolutionFile, false, path)) return false;
    int32_t* const values[] = {&width, &height, &newResolution, &previousWidth, &previousHeight};
    return ReadValueLines(path, values, 5, 124);
}

// ---- CUserSysInterface: the steps ----------------------------------------------------------------------

bool CUserSysInterface::LoadOptionsAtStart() {
    if (ReadStreamFile(g_OptionsStream, g_GameConfig.System.OptionsSaveSize, kPrefsFile))
        ApplyOptionsFromStream();
    // Otherwise the default options stay, and the stream holds no damaged byte.
    return true;
}

int32_t CUserSysInterface::SaveFiles(int32_t mode) {
    if (mode < 1 || mode > 3) return kSaveFailed;
    const CGameConfig::SSystem& system = g_GameConfig.System;
    if (mode != 3 && !WriteStreamFile(g_SaveStream, system.SavegameSize, kSaveFile)) return kSaveFailed;
    const bool prefsWritten = WriteStreamFile(g_OptionsStream, system.OptionsSaveSize, kPrefsFile);
    const CGameConfig::SVideo& video = g_GameConfig.Video;
    const CDisplayOptions& display = g_Options.display;
    // The side files' failures are not reported: the saved game and options are what counts.
    if (video.PCFullScreen && display.resolutionChanged)
        WriteResolution(display.resolutionWidth, display.resolutionHeight, 1, video.ActiveResolutionWidth,
                        video.ActiveResolutionHeight);
    if (g_Options.audio.qualityChanged)
        WriteAudioQuality(g_GameConfig.Audio.SampleRate, g_GameConfig.Audio.ReverbComplexity);
    return prefsWritten ? kSaved : kSaveFailed;
}

int32_t CUserSysInterface::LoadFiles(int32_t mode) {
    saveDamaged = false;
    optionsDamaged = false;
    // ReadStreamFile gives the same false for a missing file as for a damaged one. With neither
    // file there, mode 1 sets both damage flags, and nothingSaved is what tells a first start from
    // real damage.
    nothingSaved = !UserFileOnDisk(kSaveFile) && !PrefsFileExists();
    const CGameConfig::SSystem& system = g_GameConfig.System;
    if (mode == 1) {
        // The save stream is only an image of the file: the live context holds the game's progress. A good
        // image reaches it; a damaged one is replaced by it again.
        saveDamaged = !ReadStreamFile(g_SaveStream, system.SavegameSize, kSaveFile);
        if (saveDamaged)
            CopyContextToSaveStream();
        else
            CopySaveStreamToContext();
    }
    if (mode == 1 || mode == 2) {
        optionsDamaged = !ReadStreamFile(g_OptionsStream, system.OptionsSaveSize, kPrefsFile);
        if (optionsDamaged) {
            // The options in force go back into the stream.
            Options::Write(g_OptionsStream);
        }
    }
    // A mode other than 1 and 2 reads nothing and therefore gives kLoaded.
    return saveDamaged || optionsDamaged ? kLoadDamaged : kLoaded;
}

int32_t CUserSysInterface::DeleteDamagedFiles() {
    bool ok = true;
    if (saveDamaged) ok = DeleteDataFile(kSaveFile);
    // DeleteDataFile stands before "&& ok" so that the options file is still tried when deleting
    // the save failed. With neither flag set the result is kDeleted.
    if (optionsDamaged) ok = DeleteDataFile(kPrefsFile) && ok;
    return ok ? kDeleted : kDeleteFailed;
}

void CUserSysInterface::RestartWithPreviousResolution() {
    CGameConfig::SVideo& video = g_GameConfig.Video;
    video.ResolutionHasChanged = 2;
    video.ActiveResolutionWidth = video.PrevResolutionWidth;
    video.ActiveResolutionHeight = video.PrevResolutionHeight;
    // Written before the copy is started, so that the file already holds the previous mode when
    // the copy runs.
    WriteResolution(video.PrevResolutionWidth, video.PrevResolutionHeight, 2, video.PrevResolutionWidth,
                    video.PrevResolutionHeight);
    const char* args[2] = {"-res", "-mce"};
    const size_t count = mediaCenter ? 2 : 1;
    const bool started = hooks.startCopy ? hooks.startCopy(args, count) : StartThisProgram(args, count);
    if (!started && log) log->Error("User files: cannot start the game again: %s\n", std::strerror(errno));
    restarting = true;
    if (hooks.closeMenus) hooks.closeMenus();
    if (hooks.requestQuit) hooks.requestQuit();
}
