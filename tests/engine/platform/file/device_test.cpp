/*
 * Exercises file handles, the PC file device, the save manager and directory searches on real
 * files in a temporary game folder. The fixture starts the library before each test and stops it
 * afterwards, and GameFile creates a file and returns its upper-case game path. Calls go through a
 * handle or straight to the device, and the tests compare results, positions and the reports
 * gathered by sink_. Take empties that list, so each check sees only the reports since the
 * previous one. The device is a global object, so changes to it must be undone.
 */
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <memory>
#include <new>
#include <set>

#include "engine/platform/file/filehandle.h"
#include "engine/platform/file/savemanager.h"
#include "tests/engine/platform/file/file_fixture.h"

namespace {

using filetest::FileLibrary;
namespace fs = std::filesystem;

class Device : public FileLibrary {};

TEST_F(Device, AtMostFourFilesOpen) {
    std::string path = GameFile("data/a.txt", "abc");
    oxFileHandle handles[5];
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(handles[i].Open(path.c_str(), kFileModeRead)) << i;
    // Four open files is the limit for the device, not for a handle: closing any one of them lets
    // the fifth handle open.
    EXPECT_FALSE(handles[4].Open(path.c_str(), kFileModeRead));
    EXPECT_TRUE(sink_.Take().empty());  // refused without a report
    EXPECT_TRUE(handles[2].Close());
    EXPECT_TRUE(handles[4].Open(path.c_str(), kFileModeRead));
    // Handle 2 is already closed, and its result is ignored. The others must be closed before the
    // array goes away, because destroying an open handle files a report and leaves the file open.
    for (oxFileHandle& h : handles)
        h.Close();
}

TEST_F(Device, ReadsAdvanceAndStopAtTheEnd) {
    oxFileHandle handle;
    ASSERT_TRUE(handle.Open(GameFile("data/a.txt", "hello").c_str(), kFileModeRead));
    char buffer[16];
    uint32_t count = 99;
    ASSERT_TRUE(device_->Read(&handle, buffer, 3, &count));
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(handle.GetPosition(), 3u);
    ASSERT_TRUE(device_->Read(&handle, buffer, sizeof(buffer), &count));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(std::string(buffer, 2), "lo");
    // Reading at the end succeeds with a count of 0, so callers must look at the count to notice
    // the end.
    ASSERT_TRUE(device_->Read(&handle, buffer, sizeof(buffer), &count));
    EXPECT_EQ(count, 0u);
    uint64_t size = 0;
    EXPECT_TRUE(device_->GetSize(&handle, &size));
    EXPECT_EQ(size, 5u);
    EXPECT_TRUE(handle.Close());
}

TEST_F(Device, SeekOrigins) {
    oxFileHandle handle;
    ASSERT_TRUE(handle.Open(GameFile("data/a.txt", "0123456789").c_str(), kFileModeRead));
    // Origin 1 counts from the start, 0 from the current position and 2 from the end. The cases
    // share one handle and build on each other: 4, then 4 + 2 = 6, then 10 - 3 = 7, then 7 - 1 =
    // 6. The two failing seeks must leave it at 6.
    struct Case {
        int64_t offset;
        uint32_t origin;
        bool ok;
        uint64_t position;
    } cases[] = {
        {4, 1, true, 4},   {2, 0, true, 6},  {-3, 2, true, 7},
        {-1, 0, true, 6},  {0, 3, false, 6},  // unknown origin: nothing touched
        {-7, 1, false, 6},                    // before the start
    };
    for (const Case& c : cases) {
        EXPECT_EQ(handle.Seek(c.offset, c.origin), c.ok) << c.offset << " " << c.origin;
        EXPECT_EQ(handle.GetPosition(), c.position);
    }
    // Reading a byte shows that the file itself is at 6, not just the position kept by the handle.
    char digit;
    ASSERT_TRUE(device_->Read(&handle, &digit, 1, nullptr));
    EXPECT_EQ(digit, '6');
    EXPECT_TRUE(device_->Seek(&handle));
    EXPECT_TRUE(handle.Close());
}

TEST_F(Device, WritingNeedsTheFileCreatedFirst) {
    oxFileHandle handle("C:\\SAVES\\SLOT1.SAV");
    fs::create_directory(root_.Path() / "SAVES");
    EXPECT_FALSE(handle.OpenForWriting());
    _oxFilePCSaveManager saves;
    EXPECT_TRUE(saves.IsReady());
    // Creates the file with its full 16 bytes, all zero. Writing four bytes at offset 4 then
    // replaces part of it and leaves the length alone.
    ASSERT_TRUE(saves.CreateFile(16, "C:\\SAVES\\SLOT1.SAV"));
    ASSERT_TRUE(handle.OpenForWriting());
    EXPECT_TRUE(handle.Seek(4, 1));
    EXPECT_TRUE(handle.Write("data", 4));
    EXPECT_TRUE(handle.Close());
    std::string written = zorva::test::ReadFile((root_.Path() / "SAVES" / "SLOT1.SAV").string());
    EXPECT_EQ(written, std::string(4, '\0') + "data" + std::string(8, '\0'));

    // The caller owns the returned handle, which only carries the path and still has to be opened.
    // The directory comes back in upper case, while the file name keeps the caller's spelling.
    std::unique_ptr<oxFileHandle> opened(saves.OpenFile("c:\\saves\\slot1.sav"));
    ASSERT_NE(opened, nullptr);
    EXPECT_STREQ(opened->Path(), "<PC>C:\\SAVES\\slot1.sav");
    ASSERT_TRUE(opened->Open(opened->Path(), kFileModeRead));
    EXPECT_TRUE(opened->Close());

    device_->flags &= ~kFileDeviceWritable;  // a read-only device refuses writers
    EXPECT_FALSE(handle.OpenForWriting());
    EXPECT_FALSE(handle.Open("C:\\SAVES\\SLOT1.SAV", kFileModeWrite));
    // The flag lives in the global device, so leaving it cleared would make writers fail in later
    // tests.
    device_->flags |= kFileDeviceWritable;
}

TEST_F(Device, HandleMisuseIsReported) {
    std::string path = GameFile("data/a.txt", "abc");
    // Raw storage lets the test run the destructor by hand and look at the effects while still in
    // scope.
    alignas(oxFileHandle) unsigned char storage[sizeof(oxFileHandle)];
    auto* handle = ::new (storage) oxFileHandle;
    ASSERT_TRUE(handle->Open(path.c_str(), kFileModeRead));
    // Asking for a second open while the first is open.
    EXPECT_EQ(handle->OpenAsynchronous(path.c_str()), 0u);
    std::vector<filetest::Report> reports = sink_.Take();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].text, "File handle must be closed before a new open is requested");
    EXPECT_EQ(reports[0].location, "oxFileHandle::OpenAsynchronous() in .\\Sources\\oxFileHandle");
    EXPECT_FALSE(device_->Open(handle, kFileModeRead));
    EXPECT_EQ(sink_.Take().at(0).text,
              "_oxFileDevicePC::Open(): Trying to open a file which is already open");

    // Destroying an open handle reports it and leaves the file open.
    oxFileLocalRecord* record = handle->LocalRecord();
    // The record is fetched before this call, since the handle cannot be asked for it afterwards.
    handle->~oxFileHandle();
    reports = sink_.Take();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].text, "Destruction of a file handle currently in use");
    EXPECT_EQ(reports[0].location, "oxFileHandle::~oxFileHandle() in .\\Sources\\oxFileHandle");
    // fcntl gives -1 for a closed descriptor, so any other value proves the file is still open.
    // The test then closes it and resets the record itself.
    EXPECT_NE(fcntl(record->fd, F_GETFD), -1);
    close(record->fd);
    *record = oxFileLocalRecord{};

    // The device calls run while this table is being initialised. Braced initialisers are
    // evaluated in order, so report i belongs to row i, with exactly one report per call.
    struct Case {
        bool result;
        const char* text;
    } nullHandles[] = {
        {device_->Open(nullptr, kFileModeRead), "_oxFileDevicePC::Open(): file handle is null pointer."},
        {device_->Close(nullptr), "_oxFileDevicePC::Close(): file handle is null pointer."},
        {device_->Read(nullptr, nullptr, 1, nullptr),
         "_oxFileDevicePC::Read(): file handle is null pointer."},
        {device_->Write(nullptr, nullptr, 1, nullptr),
         "_oxFileDevicePC::Write(): file handle is null pointer."},
        {device_->Seek(nullptr), "_oxFileDevicePC::Seek(): file handle is null pointer."},
        {device_->Seek(nullptr, 0, 1), "_oxFileDevicePC::Seek(): local file handle is null pointer."},
        {device_->GetSize(nullptr, nullptr),
         "_oxFileDevicePC::GetSize(): local file handle is null pointer."},
    };
    reports = sink_.Take();
    ASSERT_EQ(reports.size(), std::size(nullHandles));
    for (size_t i = 0; i < reports.size(); ++i) {
        EXPECT_FALSE(nullHandles[i].result);
        EXPECT_EQ(reports[i].text, nullHandles[i].text);
        EXPECT_NE(reports[i].location.find(" in .\\Sources\\pc\\_oxFileDevicePC_S"), std::string::npos);
    }
    oxFileHandle closed;
    EXPECT_TRUE(device_->Close(&closed));  // closing a closed handle is fine
    EXPECT_FALSE(oxFileHandle("<NONE>x").Close());
}

TEST_F(Device, FindFileListsUpperCasedEntriesWithoutDots) {
    GameFile("data/Levels/a.bnk", "12345");
    GameFile("data/readme.txt", "x");
    oxFileRef ref;
    // FindFirst already fills in the first entry, hence the do loop. The names go into a set
    // because the order of a directory listing is not fixed. A.BNK is missing from the result
    // because subdirectories are not searched.
    ASSERT_TRUE(ref.FindFirst("C:\\DATA\\*.*"));
    EXPECT_STREQ(ref.pattern, "C:\\DATA\\*.*");
    std::set<std::string> names;
    do {
        names.insert(ref.entry.name);
        if (std::string(ref.entry.name) == "LEVELS") {
            EXPECT_EQ(ref.entry.attributes, kFileAttributeDirectory);
        } else {
            EXPECT_EQ(ref.entry.attributes, kFileAttributeNormal);
            EXPECT_EQ(ref.entry.size, 1u);
            EXPECT_GE(ref.entry.lastWrite.year, 2024);
            EXPECT_GE(ref.entry.lastWrite.month, 1);
        }
    } while (ref.device->FindFile(&ref, 1));
    EXPECT_EQ(names, (std::set<std::string>{"LEVELS", "README.TXT"}));
    EXPECT_FALSE(ref.device->FindFile(&ref, 7));
    EXPECT_EQ(sink_.Take().at(0).text, "Invalid find parameter \n");
    ref.Clear();
    EXPECT_EQ(ref.device, nullptr);
    // A search without matches leaves the device null, just as Clear does.
    EXPECT_FALSE(ref.FindFirst("C:\\DATA\\*.NONE"));
    EXPECT_EQ(ref.device, nullptr);
}

TEST_F(Device, DirectoriesAndDeleteTree) {
    ASSERT_TRUE(device_->CreateDirectory("<PC>C:\\SAVES\\", false));
    // The flag decides about an existing directory: true accepts it, false fails with "File
    // exists".
    EXPECT_TRUE(device_->CreateDirectory("<PC>C:\\SAVES\\", true));
    EXPECT_FALSE(device_->CreateDirectory("<PC>C:\\SAVES\\", false));
    EXPECT_STREQ(oxFileLib_ErrorText(), "File exists");
    GameFile("SAVES/Old/slot.sav", "1");
    GameFile("SAVES/options.ini", "2");
    GameFile("KEEP/other.txt", "3");
    ASSERT_TRUE(device_->SetAttributes("<PC>C:\\SAVES\\OPTIONS.INI", kFileAttributeReadOnly));
    fs::path saved = fs::current_path();

    // Empties the directory, including the read-only file and the subfolder, but keeps the
    // directory itself. That is why RemoveDirectory succeeds once below and then fails.
    EXPECT_TRUE(device_->DeleteTree("<PC>C:\\SAVES\\"));
    EXPECT_TRUE(fs::is_empty(root_.Path() / "SAVES"));
    EXPECT_TRUE(fs::exists(root_.Path() / "KEEP" / "other.txt"));
    // The current directory belongs to the whole process, so it must be unchanged after the
    // deletion.
    EXPECT_EQ(fs::current_path(), saved);
    EXPECT_TRUE(device_->RemoveDirectory("<PC>C:\\SAVES\\"));
    EXPECT_FALSE(device_->RemoveDirectory("<PC>C:\\SAVES\\"));
    EXPECT_TRUE(device_->DeleteFile("<PC>C:\\KEEP\\OTHER.TXT"));

    uint64_t bytes = 0, kib = 0;
    EXPECT_TRUE(device_->GetFreeSpace("<PC>C:\\", &bytes, &kib));
    EXPECT_EQ(kib, bytes / 1024);
    EXPECT_FALSE(device_->GetFreeSpace("<PC>C:\\NOWHERE\\", &bytes, &kib));
    // The failed call overwrites the earlier result with 0.
    EXPECT_EQ(bytes, 0u);
}

}  // namespace
