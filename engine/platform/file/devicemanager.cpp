/*
 * Turns a caller's path into one canonical text and finds the device that serves it. GetDevice
 * builds the text from left to right in the caller's buffer, and its stages read back what is
 * already there: the filer prefix picks the device, then prefix and drive together pick the
 * current directory. Current directories live in one locked table. The devices form a linked list
 * through their own fields, walked without a lock, so registration must not run alongside
 * look-ups.
 */
#include "engine/platform/file/devicemanager.h"

#include <cstring>

#include "compat/sys/sync.h"
#include "engine/platform/file/filedevice.h"
#include "engine/platform/file/filelib.h"

const char* const kUnclosedFilerReport = "Missing '>' after the filer name";

namespace {

constexpr int kDirectoryEntries = 8;
constexpr const char* kManagerFunction = "oxFileDeviceManager::GetDevice()";
constexpr const char* kManagerSource = ".\\Sources\\oxFileDeviceManager";

oxFileDevice* g_firstDevice = nullptr;
oxFileDevice* g_lastDevice = nullptr;

// The current directories. Threads that open files resolve paths at the same time, and each look-up
// refreshes a use stamp, so the table is locked.
struct DirectoryTable {
    compat::CriticalSection lock;
    // Each used entry begins with its key, the text up to and including ':', so "<PC>D:\SAVES\" is
    // found by its first 6 characters. An empty text marks a free entry and matches no key.
    char dirs[kDirectoryEntries][kFilePathSize] = {};
    // A free entry holds 0, below the stamps of used ones, which start at 2 because the counter is
    // raised before it is stored.
    uint32_t stamps[kDirectoryEntries] = {};
    uint32_t useCounter = 1;
};

DirectoryTable& Directories() {
    static DirectoryTable table;
    return table;
}

const char kDefaultFiler[] = "<PC>";

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// Length of a text up to and including its first ':'; 0 without one.
size_t DrivePrefix(const char* text) {
    const char* colon = std::strchr(text, ':');
    return colon ? static_cast<size_t>(colon - text) + 1 : 0;
}

// Builds a normalised path in a kFilePathSize buffer, refusing anything that would not fit.
class PathWriter {
  public:
    explicit PathWriter(char* out) : out_(out) { out_[0] = '\0'; }

    void Append(const char* text, size_t n, bool upper) {
        // The terminator needs a byte too, so 511 characters is the limit. A piece that does not
        // fit is dropped whole while later, shorter ones may still be added, so the text is
        // meaningless once TooLong() is true.
        if (len_ + n >= kFilePathSize) {
            tooLong_ = true;
            return;
        }
        for (size_t i = 0; i < n; ++i)
            out_[len_ + i] = upper ? oxFileUpper(text[i]) : text[i];
        len_ += n;
        out_[len_] = '\0';
    }
    void Append(const char* text) { Append(text, std::strlen(text), false); }

    // Takes over what GetCurrentDirectory wrote into the buffer.
    void Adopt(size_t length) {
        len_ = length;
        if (len_ == 0 || out_[len_ - 1] != '\\') Append("\\");
    }

    // Removes the last directory, never the drive's root.
    void Up() {
        size_t last = len_ - 1;  // the path ends with '\'
        if (last == 0 || out_[last - 1] == ':') return;
        // For "<PC>C:\GAME\DATA\" last is 16 and previous stops at 12, just after the '\' before
        // DATA, which leaves "<PC>C:\GAME\".
        size_t previous = last;
        while (previous > 0 && out_[previous - 1] != '\\')
            --previous;
        len_ = previous;
        out_[len_] = '\0';
    }

    bool TooLong() const { return tooLong_; }

  private:
    char* out_;
    size_t len_ = 0;
    bool tooLong_ = false;
};

oxFileDevice* Refuse(char* out) {
    out[0] = '\0';
    return nullptr;
}

oxFileDevice* RefuseTooLong(char* out, const char* path) {
    OX_FILE_REPORT(kLogError, kManagerFunction, kManagerSource,
                   "Path longer than %d characters refused: %.200s", kFilePathSize - 1, path);
    return Refuse(out);
}

}  // namespace

void oxFileDeviceManager::InitPathTable() {
    DirectoryTable& table = Directories();
    compat::ScopedLock lock(table.lock);
    for (int i = 0; i < kDirectoryEntries; ++i) {
        table.dirs[i][0] = '\0';
        table.stamps[i] = 0;
    }
    table.useCounter = 1;
}

int oxFileDeviceManager::GetDefaultFiler(char* buffer) {
    std::memcpy(buffer, kDefaultFiler, sizeof(kDefaultFiler));
    return static_cast<int>(sizeof(kDefaultFiler) - 1);
}

oxFileDevice* oxFileDeviceManager::FindDevice(const char* filer) {
    for (oxFileDevice* device = g_firstDevice; device; device = device->next)
        if (std::strcmp(device->filer, filer) == 0) return device;
    return nullptr;
}

oxFileDevice* oxFileDeviceManager::GetDevice(char* out, const char* path) {
    if (!path) path = "";
    char copy[kFilePathSize];
    // The writer empties out as its first act, so a path lying inside that buffer must be copied
    // before the writer exists.
    if (path >= out && path < out + kFilePathSize) {  // a handle reopening its own path
        size_t n = strnlen(path, kFilePathSize - 1);
        std::memcpy(copy, path, n);
        copy[n] = '\0';
        path = copy;
    }
    PathWriter writer(out);
    const char* rest = path;
    if (*path == '<') {
        const char* close = std::strchr(path, '>');
        if (!close) {
            OX_FILE_REPORT(kLogAssert, kManagerFunction, kManagerSource, "%s", kUnclosedFilerReport);
            return Refuse(out);
        }
        writer.Append(path, static_cast<size_t>(close - path) + 1, true);
        rest = close + 1;
    } else {
        writer.Append(kDefaultFiler);
    }
    if (writer.TooLong()) return RefuseTooLong(out, path);
    // At this point out holds just the prefix, upper-cased if the caller gave one, so "<pc>" finds
    // the device registered as "<PC>". The look-up has to come before the drive is appended.
    oxFileDevice* device = FindDevice(out);
    if (!device) return Refuse(out);

    if (*rest == '|') {
        const char* end = std::strchr(rest + 1, '|');
        if (!end || end[1] != '\0') {
            OX_FILE_REPORT(kLogAssert, kManagerFunction, kManagerSource,
                           "A numerical file name should finish by a '|' symbol \n");
            return Refuse(out);
        }
        // The closing '|' is required but not kept: "<PC>|12|" becomes "<PC>|12", with no drive or
        // directory.
        writer.Append(rest, static_cast<size_t>(end - rest), true);
        return writer.TooLong() ? RefuseTooLong(out, path) : device;
    }

    if (size_t drive = DrivePrefix(rest)) {
        writer.Append(rest, drive, true);
        rest += drive;
    } else {
        char defaultDrive[sizeof(device->defaultDrive)];
        device->GetDefaultDrive(defaultDrive);
        writer.Append(defaultDrive);
    }
    if (writer.TooLong()) return RefuseTooLong(out, path);

    const char* fileName = rest;
    for (const char* p = rest; *p; ++p)
        if (IsSeparator(*p)) fileName = p + 1;
    // The separator before the file name, or rest when there is no directory part. For "\a.bnk" it
    // is the leading separator, which the next step moves rest past, so the directory loop does
    // not run.
    const char* dirEnd = fileName > rest ? fileName - 1 : rest;

    if (IsSeparator(*rest)) {
        writer.Append("\\");
        ++rest;
    } else {
        // Here out is exactly prefix and drive, the key GetCurrentDirectory looks up and
        // overwrites in place. The writer's own length is stale until Adopt corrects it.
        writer.Adopt(static_cast<size_t>(GetCurrentDirectory(out)));
    }

    // The directories, upper-cased, "." skipped, ".." going up (never above the root).
    for (const char* p = rest; p < dirEnd;) {
        const char* end = p;
        while (end < dirEnd && !IsSeparator(*end))
            ++end;
        size_t n = static_cast<size_t>(end - p);
        if (n == 2 && p[0] == '.' && p[1] == '.') {
            writer.Up();
        } else if (n > 0 && !(n == 1 && p[0] == '.')) {
            writer.Append(p, n, true);
            writer.Append("\\");
        }
        p = end + 1;
    }
    // The name keeps its case and is empty when the path ends in a separator. With
    // "<PC>C:\GAME\DATA\" current, "..\levels\a.bnk" ends as "<PC>C:\GAME\LEVELS\a.bnk".
    writer.Append(fileName);
    return writer.TooLong() ? RefuseTooLong(out, path) : device;
}

void oxFileDeviceManager::SetCurrentDirectory(const char* dir) {
    size_t prefix = DrivePrefix(dir);
    if (!prefix) return;
    size_t length = std::strlen(dir);
    if (length >= kFilePathSize) {
        OX_FILE_REPORT(kLogError, "oxFileDeviceManager::SetCurrentDirectory()", kManagerSource,
                       "Path longer than %d characters refused: %.200s", kFilePathSize - 1, dir);
        return;
    }
    const bool root = dir[prefix] == '\\' && dir[prefix + 1] == '\0';
    DirectoryTable& table = Directories();
    compat::ScopedLock lock(table.lock);
    int oldest = 0;
    for (int i = 0; i < kDirectoryEntries; ++i) {
        if (std::strncmp(table.dirs[i], dir, prefix) == 0) {
            if (root) {
                // Clearing the entry is enough, as GetCurrentDirectory answers with the root when
                // it finds none.
                table.dirs[i][0] = '\0';
                table.stamps[i] = 0;
            } else {
                std::memcpy(table.dirs[i], dir, length + 1);
                table.stamps[i] = ++table.useCounter;
            }
            return;
        }
        if (table.stamps[i] < table.stamps[oldest]) oldest = i;
    }
    // A drive without an entry is already at its root, so no slot is spent on it.
    if (root) return;
    std::memcpy(table.dirs[oldest], dir, length + 1);
    table.stamps[oldest] = ++table.useCounter;
}

int oxFileDeviceManager::GetCurrentDirectory(char* buffer) {
    size_t prefix = DrivePrefix(buffer);
    if (!prefix) return static_cast<int>(std::strlen(buffer));
    DirectoryTable& table = Directories();
    compat::ScopedLock lock(table.lock);
    for (int i = 0; i < kDirectoryEntries; ++i) {
        if (std::strncmp(table.dirs[i], buffer, prefix) == 0) {
            table.stamps[i] = ++table.useCounter;
            std::strcpy(buffer, table.dirs[i]);
            return static_cast<int>(std::strlen(buffer));
        }
    }
    buffer[prefix] = '\\';
    buffer[prefix + 1] = '\0';
    return static_cast<int>(prefix + 1);
}

void oxFileDeviceManager::RegisterDevice(oxFileDevice* device) {
    // Adding the last device a second time would make it its own successor, and walks of the list
    // would never end.
    for (oxFileDevice* d = g_firstDevice; d; d = d->next)
        if (d == device) return;
    device->previous = g_lastDevice;
    device->next = nullptr;
    if (g_lastDevice)
        g_lastDevice->next = device;
    else
        g_firstDevice = device;
    g_lastDevice = device;
}

void oxFileDeviceManager::UnregisterDevice(oxFileDevice* device) {
    bool registered = false;
    for (oxFileDevice* d = g_firstDevice; d; d = d->next)
        registered |= d == device;
    // A device already taken out has null links; unlinking it again would set both list ends to
    // null and lose the registered devices.
    if (!registered) return;
    (device->previous ? device->previous->next : g_firstDevice) = device->next;
    (device->next ? device->next->previous : g_lastDevice) = device->previous;
    device->previous = device->next = nullptr;
}

oxFileDevice* oxFileDeviceManager::FirstDevice() {
    return g_firstDevice;
}
