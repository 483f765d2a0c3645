// The player's own files and the interface object that keeps them. Four files live in the user's folder
// (compat::UserDataFolder): the saved game "save.vexo" and the saved options "prefs.vexo", each the
// little-endian CRC-32 of a chunk stream's whole buffer followed by that buffer; the audio quality
// "auqu.vexo" and the display resolution "res.vexo", short texts of "Key = value" lines separated by CR LF
// without a final line break. Every path is built in 260 bytes; a path that does not fit fails the
// operation before any file is touched. Every file is replaced whole (written beside it, flushed, renamed).
//
// A file read back is checked before it is used: a stream whose CRC differs from its stored one never
// reaches the game (the stream it was read into is put back as it was), and the chunk walks of a good one
// stay inside its buffer whatever its lengths say.
//
// g_UserSysInterface is slot 8 of the manager table and runs while the game is paused; when the engine
// starts its managers it reads the saved options. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/ui/user_files/user_sys_base.h"

class CChunkWriter;
class ICheckpoint;
class oxLogChannel;

// The stream operations around the user files.
// Zero-fills the save stream and the live context, writes their empty roots and the progress of a new game
// into both.
void ClearSaveStreams();
// The whole save stream into the live context, and back, under the destination's lock.
bool CopySaveStreamToContext();
bool CopyContextToSaveStream();
// Writes the options into the options stream when one of them changed since they were last stored.
void StoreOptionsInStream();
// Reads the options back from the options stream and applies them; nothing when it holds none.
bool ApplyOptionsFromStream();
// The game's progress from the live context.
void ApplySaveContext();
// The progress of a new game, written anew into the live context and the save stream.
void ResetProgressData();
// The chapter whose 'CHP' the save context holds, among the loaded banks; null when it holds none or names
// a chapter that is not loaded (with savedOnly false: the current chapter then).
ICheckpoint* FindSavedChapter(CChunkWriter& context, bool savedOnly);

// A language text used as a format with one integer, into capacity bytes (cut, always terminated): the
// first "%d" or "%i" (with flags and a width) takes the number, "%%" prints one '%', and every other
// conversion is printed as it stands.
void FormatWithOneInt(const char* format, int32_t value, char* out, size_t capacity);

// The CRC-32 of the user files (zlib's crc32), from the engine's file layer.
uint32_t UserFileCrc32(const void* data, size_t size);

class CUserSysInterface final : public CUserSysInterfaceBase {
  public:
    static constexpr uint32_t kManagerId = 8;
    static constexpr size_t kPathCapacity = 260;  // every user file's path, terminator included

    static constexpr const char* kSaveFile = "save.vexo";
    static constexpr const char* kPrefsFile = "prefs.vexo";
    static constexpr const char* kAudioQualityFile = "auqu.vexo";
    static constexpr const char* kResolutionFile = "res.vexo";

    // Results the menus read.
    enum : int32_t { kSaveFailed = 4, kSaved = 5 };
    enum : int32_t { kLoadDamaged = 2, kLoaded = 5 };
    enum : int32_t { kDeleteFailed = 1, kDeleted = 2 };

    // What the restart asks of the rest of the game; a hook left empty is skipped.
    struct Hooks {
        void (*closeMenus)() = nullptr;
        void (*requestQuit)() = nullptr;
        // Starts the program again with the arguments after its name; the default starts a new copy of
        // this program.
        bool (*startCopy)(const char* const* args, size_t count) = nullptr;
    };

    CUserSysInterface();

    // ---- The machine's own part
    bool StartInterface() override { return LoadOptionsAtStart(); }
    void UpdateDerivedStates() override;
    void OnDerivedPopupAnswer(uint32_t result, uint32_t popup, uint32_t extra) override;

    // ---- One file each
    // The 4-byte CRC of the bytes, then the bytes.
    bool WriteDataFile(const void* data, size_t size, const char* name);
    // The stored CRC and up to size bytes into the buffer (a short file leaves the rest of the buffer as it
    // was); false when the file cannot be opened, its CRC is not there or the read fails.
    bool ReadDataFile(void* buffer, size_t size, uint32_t& storedCrc, const char* name);
    bool DeleteDataFile(const char* name);
    // "save.vexo" exists and no new game was created since.
    bool SaveFileExists() override;
    bool PrefsFileExists();
    // The user folder holds the file as a regular file (whatever a new game has done since).
    bool UserFileOnDisk(const char* name) const;
    bool WriteAudioQuality(int32_t sampleRate, int32_t reverbComplexity);
    // Each value its line gives is stored as the line is read: a later line that cannot be read fails the
    // read with the earlier values stored. A line whose value is no number leaves that value as it was.
    bool ReadAudioQuality(int32_t& sampleRate, int32_t& reverbComplexity);
    bool WriteResolution(int32_t width, int32_t height, int32_t newResolution, int32_t previousWidth,
                         int32_t previousHeight);
    bool ReadResolution(int32_t& width, int32_t& height, int32_t& newResolution, int32_t& previousWidth,
                        int32_t& previousHeight);

    // ---- The steps of the interface
    // Reads "prefs.vexo" into the options stream and applies it when its CRC holds. Always true.
    bool LoadOptionsAtStart();
    // Mode 1 or 2: "save.vexo" (a failure stops there), then with mode 3 too "prefs.vexo", and the
    // resolution and audio-quality files when their settings changed. kSaved when "prefs.vexo" was
    // written, else kSaveFailed (also for any other mode).
    int32_t SaveFiles(int32_t mode);
    // Mode 1: "save.vexo" into the save stream, which reaches the live context only when its CRC holds;
    // mode 1 or 2: "prefs.vexo" into the options stream (not applied). Both damage flags are cleared first.
    int32_t LoadFiles(int32_t mode);
    // Deletes the files the last load found damaged; a flagged file that is not there is a failure.
    int32_t DeleteDamagedFiles();
    // Puts the previous display mode back in the configuration and in "res.vexo", starts the program again
    // with "-res" (and " -mce" when it was launched so), closes the menus and asks the game to quit.
    void RestartWithPreviousResolution();

    // A chunk stream's file: the CRC, the stream's whole buffer, and zeros up to the configured size when
    // that is no whole number of words. The read puts the file into the stream and is true only when the
    // CRC holds; otherwise (a refused file is logged) the stream is left cleared, holding no byte of it.
    bool WriteStreamFile(const CChunkWriter& stream, float configuredMiB, const char* name);
    bool ReadStreamFile(CChunkWriter& stream, float configuredMiB, const char* name);

    // The path of a user file; false when it does not fit or there is no user folder. The writers create
    // the folder.
    bool BuildPath(const char* name, bool create, char (&path)[kPathCapacity]) const;

    Hooks hooks;
    oxLogChannel* log = nullptr;  // where refused files are reported

  private:
    // A write's result, with a line naming the file and the system's reason when it failed (the file in
    // place is left as it was: the writers replace it only once the new one is whole).
    bool Written(bool ok, const char* name, const char* path) const;
    // The path of a user file to write, with a line when its folder cannot be made.
    bool WritePath(const char* name, char (&path)[kPathCapacity]) const;
    void RunDerivedState();
    void UpdateCountdown();
    // "res.vexo" with the mode in force as both modes and no change pending.
    void KeepCurrentResolution();
    void BackToStartScreen();
};

extern CUserSysInterface g_UserSysInterface;
