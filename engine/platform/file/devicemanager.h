// Registered file devices, path normalisation and the current directory of each device and drive.
//
// A normalised path is the filer prefix, the drive, "\", the directories upper-cased each with
// a "\" and the file name as given ("<PC>C:\GAME\DATA\LEVELS\a.bnk"), or the filer prefix and a
// number ("<PC>|12"). Paths are written into 512-byte buffers; longer ones are refused.
#pragma once

#include <cstdint>

class oxFileDevice;

constexpr int kFilePathSize = 512;

// What GetDevice reports, as an assertion, for a path whose filer prefix never closes ("<PC").
extern const char* const kUnclosedFilerReport;

class oxFileDeviceManager {
  public:
    // Empties the eight current-directory entries and restarts their use stamps.
    static void InitPathTable();
    // Copies the default filer prefix ("<PC>"); returns its length.
    static int GetDefaultFiler(char* buffer);
    // The first registered device with exactly this filer prefix, or null.
    static oxFileDevice* FindDevice(const char* filer);
    // Normalises path (null stands for "") into out (kFilePathSize bytes) and returns its device; null
    // with out empty when the path does not resolve.
    static oxFileDevice* GetDevice(char* out, const char* path);
    // Remembers a normalised directory ("<PC>D:\SAVES\") as the current one of its device and drive;
    // a drive's root forgets it. Eight device-and-drive entries are kept, the least recently used goes.
    static void SetCurrentDirectory(const char* dir);
    // Replaces "<PC>C:" (a filer prefix and drive in a kFilePathSize buffer) by the current
    // directory of that drive, or its root; returns the new length.
    static int GetCurrentDirectory(char* buffer);

    // Devices are registered and unregistered on the main thread, at start-up and shutdown.
    static void RegisterDevice(oxFileDevice* device);
    static void UnregisterDevice(oxFileDevice* device);
    static oxFileDevice* FirstDevice();
};
