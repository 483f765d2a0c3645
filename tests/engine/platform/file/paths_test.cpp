/*
 * Turns raw game paths into their normalised form through the device manager and compares the
 * text, the device and the reports with fixed expectations. Normalise() wraps GetDevice, so a test
 * sees a refusal as an empty string with a null device. Current directories are state of the
 * library, not of a path, so tests set them first and resolve afterwards. Reports gather in the
 * fixture's sink_ until Take() removes them, which is why a loop that provokes some takes them
 * before its next case.
 */
#include <cstring>

#include "tests/engine/platform/file/file_fixture.h"

namespace {

using filetest::FileLibrary;

class Paths : public FileLibrary {
  protected:
    std::string Normalise(const char* path, oxFileDevice** device = nullptr) {
        char out[kFilePathSize];
        // Filled with 'x' and no terminator, so an empty result for a refused path proves that
        // GetDevice itself wrote the terminator.
        std::memset(out, 'x', sizeof(out));
        oxFileDevice* found = oxFileDeviceManager::GetDevice(out, path);
        if (device) *device = found;
        return out;
    }
};

TEST_F(Paths, LibraryRecordAndDefaultDevice) {
    EXPECT_STREQ(g_oxFile.name, "oxFile");
    EXPECT_EQ(g_oxFile.versionMajor, 0u);
    EXPECT_EQ(g_oxFile.versionMinor, 2u);
    EXPECT_EQ(g_oxFile.versionRevision, 6u);
    EXPECT_STREQ(g_oxFile.buildTime, "12:33:05");
    EXPECT_TRUE(g_oxFile.IsInitialised());
    char filer[16];
    // The return value is the length of the filer name without its terminator: "<PC>" is 4.
    EXPECT_EQ(oxFileDeviceManager::GetDefaultFiler(filer), 4);
    EXPECT_STREQ(filer, "<PC>");
    oxFileDevice* device = oxFileDeviceManager::FindDevice(filer);
    ASSERT_EQ(device, &g_oxFileDevicePC);
    EXPECT_STREQ(device->GetName(), "PC file system");
    EXPECT_EQ(device->flags, 0x2Fu);
    EXPECT_EQ(oxFileDeviceManager::FindDevice("<pc>"), nullptr);  // filer names compare exactly
}

TEST_F(Paths, NormalisationTable) {
    oxFileDeviceManager::SetCurrentDirectory("<PC>C:\\Game\\");
    // Setting D: last does not make it the default drive: the paths below without a drive still
    // resolve on C:.
    oxFileDeviceManager::SetCurrentDirectory("<PC>D:\\Saves\\Slot1\\");
    // A path is walked part by part. "D:..\x\" starts at D:\Saves\Slot1\, steps up to D:\Saves\,
    // then adds X in upper case, because the closing backslash makes it a directory and not a file
    // name. The prefix may be written "<pc>" here, although FindDevice itself compares exactly.
    struct Case {
        const char* path;
        const char* normalised;
    } cases[] = {
        // Directories upper-cased, the stored current directory and the file name keep their case.
        {"data/Levels/a.bnk", "<PC>C:\\Game\\DATA\\LEVELS\\a.bnk"},
        {"a.bnk", "<PC>C:\\Game\\a.bnk"},
        {"..\\up.txt", "<PC>C:\\up.txt"},
        {"\\x\\..\\..\\y\\f", "<PC>C:\\Y\\f"},  // ".." at the root is ignored
        {"/abs//double\\./f", "<PC>C:\\ABS\\DOUBLE\\f"},
        {".hidden\\...\\f", "<PC>C:\\Game\\.HIDDEN\\...\\f"},
        {"d:file", "<PC>D:\\Saves\\Slot1\\file"},
        {"D:..\\x\\", "<PC>D:\\Saves\\X\\"},
        {"<pc>e:\\Mixed\\Case.Txt", "<PC>E:\\MIXED\\Case.Txt"},
        {"<pc>E:rel\\f", "<PC>E:\\REL\\f"},  // a drive without current directory starts at its root
        {"<pc>|12|", "<PC>|12"},
        {"<PC>|ab|", "<PC>|AB"},
        {nullptr, "<PC>C:\\Game\\"},
    };
    for (const Case& c : cases) {
        oxFileDevice* device = nullptr;
        EXPECT_EQ(Normalise(c.path, &device), c.normalised) << (c.path ? c.path : "(null)");
        EXPECT_EQ(device, &g_oxFileDevicePC);
    }
    // Ignored ".." parts, doubled separators and a null path are ordinary input and leave no
    // report.
    EXPECT_TRUE(sink_.Take().empty());
}

TEST_F(Paths, RefusedPaths) {
    struct Case {
        const char* path;
        const char* report;  // null: refused without a report
    } cases[] = {
        {"<PC>|12", "A numerical file name should finish by a '|' symbol \n"},
        {"<PC>|12|x", "A numerical file name should finish by a '|' symbol \n"},
        {"<PC", kUnclosedFilerReport},  // the device prefix never closes
        {"<XBOX>C:\\f", nullptr},       // no such device
    };
    for (const Case& c : cases) {
        // Starts as a valid device, so the null check below shows that the refusal replaced it.
        oxFileDevice* device = &g_oxFileDevicePC;
        EXPECT_EQ(Normalise(c.path, &device), "") << c.path;
        EXPECT_EQ(device, nullptr);
        std::vector<filetest::Report> reports = sink_.Take();
        if (!c.report) {
            EXPECT_TRUE(reports.empty()) << c.path;
            continue;
        }
        // Stops the test on another count, since the lines below index the first report.
        ASSERT_EQ(reports.size(), 1u) << c.path;
        EXPECT_EQ(reports[0].level, kLogAssert);
        EXPECT_EQ(reports[0].text, c.report);
        EXPECT_EQ(reports[0].location, "oxFileDeviceManager::GetDevice() in .\\Sources\\oxFileDeviceManager");
    }
}

TEST_F(Paths, LongerThanTheBufferIsRefusedWithAReport) {
    // The limit includes the terminator: 4 for "<PC>", 3 for "C:\" and 504 for the name make 511,
    // which with the terminator fills the 512 bytes.
    std::string fits = "C:\\" + std::string(kFilePathSize - 8, 'f');  // "<PC>C:\" + name = 511 characters
    EXPECT_EQ(Normalise(fits.c_str()).size(), static_cast<size_t>(kFilePathSize - 1));
    // The first path is a single character over, 4 + 3 + 505 = 512 with no room for the
    // terminator. The others overflow in the directories, in the device prefix and in a numerical
    // name, so the limit has to hold in those parts too.
    const std::string tooLong[] = {
        "C:\\" + std::string(kFilePathSize - 7, 'f'),
        "C:\\" + std::string(300, 'd') + "\\" + std::string(300, 'e') + "\\f",
        "<" + std::string(600, 'P') + ">",
        "<PC>|" + std::string(600, '1') + "|",
    };
    for (const std::string& path : tooLong) {
        oxFileDevice* device = &g_oxFileDevicePC;
        EXPECT_EQ(Normalise(path.c_str(), &device), "");
        EXPECT_EQ(device, nullptr);
        std::vector<filetest::Report> reports = sink_.Take();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].level, kLogError);
        EXPECT_NE(reports[0].text.find("refused"), std::string::npos);
    }
    // A long current directory does not overrun either.
    std::string longDir = "<PC>F:\\" + std::string(kFilePathSize, 'd') + "\\";
    // The directory is refused with one report and not stored, so F: still resolves from its root.
    oxFileDeviceManager::SetCurrentDirectory(longDir.c_str());
    EXPECT_EQ(sink_.Take().size(), 1u);
    EXPECT_EQ(Normalise("F:x"), "<PC>F:\\x");
}

TEST_F(Paths, CurrentDirectoriesKeepTheEightMostRecentDrives) {
    char buffer[kFilePathSize];
    // The buffer works both ways: it carries the drive in and comes back holding that drive's
    // current directory, so it needs the full path size.
    auto current = [&](const char* drive) {
        std::strcpy(buffer, drive);
        oxFileDeviceManager::GetCurrentDirectory(buffer);
        return std::string(buffer);
    };
    // Eight drives fill the table exactly; the ninth, L:, has to push one out.
    const char* drives = "DEFGHIJK";
    for (int i = 0; i < 8; ++i) {
        std::string dir = std::string("<PC>") + drives[i] + ":\\DIR\\";
        oxFileDeviceManager::SetCurrentDirectory(dir.c_str());
    }
    EXPECT_EQ(current("<PC>E:"), "<PC>E:\\DIR\\");  // refreshes E; D is now the least recently used
    oxFileDeviceManager::SetCurrentDirectory("<PC>L:\\NINTH\\");
    EXPECT_EQ(current("<PC>L:"), "<PC>L:\\NINTH\\");
    EXPECT_EQ(current("<PC>D:"), "<PC>D:\\");  // evicted
    EXPECT_EQ(current("<PC>E:"), "<PC>E:\\DIR\\");
    EXPECT_EQ(current("<PC>K:"), "<PC>K:\\DIR\\");

    // Setting a drive's root frees its entry; relative paths then start at the root.
    oxFileDeviceManager::SetCurrentDirectory("<PC>E:\\");
    EXPECT_EQ(current("<PC>E:"), "<PC>E:\\");
    EXPECT_EQ(Normalise("E:x\\f"), "<PC>E:\\X\\f");
    // A new directory on a known drive replaces its entry.
    oxFileDeviceManager::SetCurrentDirectory("<PC>K:\\OTHER\\");
    EXPECT_EQ(current("<PC>K:"), "<PC>K:\\OTHER\\");
}

TEST_F(Paths, MountTakesTheWorkingDirectory) {
    std::filesystem::path saved = std::filesystem::current_path();
    root_.Write("Bin/Release/x", "");
    // Init() takes over the process's working directory, so the library goes down first and comes
    // up again after the change.
    g_oxFile.Term();
    std::filesystem::current_path(root_.Path() / "Bin" / "Release");
    ASSERT_EQ(g_oxFile.Init(), 0u);
    // Put back before the checks, so they depend on the directory Init() took and not on the one
    // the process has now.
    std::filesystem::current_path(saved);
    char drive[16];
    g_oxFileDevicePC.GetDefaultDrive(drive);
    EXPECT_STREQ(drive, "C:");
    EXPECT_EQ(Normalise("..\\..\\conf.ini"), "<PC>C:\\conf.ini");
    EXPECT_EQ(Normalise("data\\a.big"), "<PC>C:\\Bin\\Release\\DATA\\a.big");
}

TEST_F(Paths, FilePathAfterTheDrive) {
    EXPECT_STREQ(oxFile::PathGetFilePath("<PC>C:\\GAME\\x"), "\\GAME\\x");
    // A numerical name has no drive to skip, so the result is null and a report is made.
    EXPECT_EQ(oxFile::PathGetFilePath("<PC>|12"), nullptr);
    std::vector<filetest::Report> reports = sink_.Take();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].text, "No file name ??? \n");
    EXPECT_EQ(reports[0].location, "oxFile::PathGetFilePath() in .\\Sources\\oxFileLib");
}

TEST_F(Paths, ErrorText) {
    oxFileLib_DisplayError(ENOENT);
    EXPECT_STREQ(oxFileLib_ErrorText(), "No such file or directory");
    // A number without a system message gives the fallback text, which also replaces the text of
    // the error before.
    oxFileLib_DisplayError(99999);
    EXPECT_STREQ(oxFileLib_ErrorText(), "oxFileLib_DisplayError: Unable to display error message");
}

}  // namespace
