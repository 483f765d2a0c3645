// Banks loaded end to end: bank files written with the content tools, read through the file library by
// the cluster bank manager, their tables and lists filled, activated and unloaded again.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "compat/sys/sync.h"
#include "engine/platform/file/devicemanager.h"
#include "engine/platform/file/filedevice.h"
#include "engine/render/core/library/gfx.h"
#include "engine/render/core/library/messages.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/textures/uvanim.h"
#include "game/core/bank_host.h"
#include "game/core/debug/debug_draw.h"
#include "game/objects/hashes.h"
#include "game/resources/banks/finders.h"
#include "game/resources/readers/archive.h"
#include "game/resources/readers/compressed_file.h"
#include "tests/game/resources/banks/bank_fixture.h"
#include "tools/content/data/archive_builder.h"

namespace banktest {
namespace {

constexpr uint64_t kZoneA = 0x5A4F4E4500000001, kZoneB = 0x5A4F4E4500000002;

Bytes MainFile(uint32_t build = kRequiredBuild) {
    BankFileBuilder file;
    uint32_t data = file.Item(Bytes{'h', 'i'});
    return file.Version(VersionRecord(build))
        .MainTree(MainTreeJson({{"Zone", {{kZoneB, "Exit"}, {kZoneA, "Start"}}}}))
        .FileInfo({{1678, {data}, {0x1234}}})
        .Build();
}

const char* ShownText() {
    return g_DebugTimedItems.texts[0].text;
}

// A main "zorva.bnk" whose last three entries are the version record, the main tree with "Zone" items and
// the file-info tree: with the graphics and language files absent it loads from the main file alone.
TEST_F(BankTest, TheMainFileAloneLoadsTheBank) {
    WriteBankFile("zorva.bnk", MainFile());
    ASSERT_TRUE(g_ClusterBankManager.RequestBankLoad("zorva.bnk", 0, nullptr, false));
    ASSERT_TRUE(RunUntil([&] { return Settled(); }));

    CResourceBank& bank = Bank();
    EXPECT_EQ(bank.state, kBankLoaded);
    EXPECT_EQ(bank.id, kBankId);  // requested with id 0, it takes its version record's
    CResource* zone = FindZone(&bank, kZoneA);
    ASSERT_NE(zone, nullptr);
    EXPECT_STREQ(zone->name, "Start");
    EXPECT_EQ(zone->bank, &bank);
    EXPECT_EQ(FindZone(&bank, 0x77), nullptr);
    EXPECT_EQ(std::memcmp(FindObjectOfKind<1678>(&bank, 0x1234), "hi", 2), 0);
    EXPECT_EQ(services_.calls, std::vector<std::string>{"loaded zorva.bnk"});
    EXPECT_STREQ(ShownText(), "");
    EXPECT_EQ(bankLog_.texts.back(), "Bank zorva.bnk loaded (id 0x5A4F52564144454D)\n");

    // Unloaded, the bank gives back everything and its position.
    g_ClusterBankManager.UnloadRootBanks();
    ASSERT_TRUE(RunUntil([&] { return g_ClusterBankManager.ActiveCount() == 0; }));
    EXPECT_EQ(services_.calls,
              (std::vector<std::string>{"loaded zorva.bnk", "unloading zorva.bnk", "unloaded zorva.bnk"}));
}

// Records written after the trailer push the file-info tree and the main tree out of the last three
// entries: the bank still finds them, and the items on both sides of the trailer are made.
TEST_F(BankTest, RecordsAfterTheTrailerLeaveItFound) {
    for (uint32_t itemsAfter : {1u, 3u, 40u}) {
        SCOPED_TRACE(itemsAfter);
        BankFileBuilder file;
        const uint32_t before = file.Item(Bytes{'h', 'i'});
        const uint32_t after = before + 4;  // past the version record, the main tree and the file-info tree
        file.Version(VersionRecord())
            .MainTree(MainTreeJson({{"Zone", {{kZoneA, "Start"}}}}))
            .FileInfo({{1678, {before, after}, {0x1234, 0x1235}}});
        for (uint32_t i = 0; i < itemsAfter; ++i)
            file.After(Bytes{'a', static_cast<uint8_t>('0' + i % 10)});
        WriteBankFile("zorva.bnk", file.Build());
        ASSERT_TRUE(g_ClusterBankManager.RequestBankLoad("zorva.bnk", 0, nullptr, false));
        ASSERT_TRUE(RunUntil([&] { return Settled(); }));
        ASSERT_EQ(Bank().state, kBankLoaded);
        ASSERT_NE(FindZone(&Bank(), kZoneA), nullptr);
        const auto* first = static_cast<const uint8_t*>(FindObjectOfKind<1678>(&Bank(), 0x1234));
        const auto* second = static_cast<const uint8_t*>(FindObjectOfKind<1678>(&Bank(), 0x1235));
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(std::memcmp(first, "hi", 2), 0);
        EXPECT_EQ(std::memcmp(second, "a0", 2), 0);
        g_ClusterBankManager.UnloadRootBanks();
        ASSERT_TRUE(RunUntil([&] { return g_ClusterBankManager.ActiveCount() == 0; }));
    }
}

TEST_F(BankTest, ABuildBelowTheRequiredOneStopsTheBankWithoutAMessage) {
    WriteBankFile("zorva.bnk", MainFile(kRequiredBuild - 1));
    ASSERT_TRUE(g_ClusterBankManager.RequestBankLoad("zorva.bnk", 0, nullptr, false));
    ASSERT_TRUE(RunUntil([&] { return Settled(); }));
    EXPECT_EQ(Bank().state, kBankStopped);
    EXPECT_STREQ(ShownText(), "");
    EXPECT_TRUE(services_.calls.empty());
}

TEST_F(BankTest, AnAbsentMainFileIsShownAndStopsTheBank) {
    std::strcpy(g_GameConfig.Banks.BanksPath, "");
    ASSERT_TRUE(g_ClusterBankManager.RequestBankLoad("zorva.bnk", 0, nullptr, false));
    ASSERT_TRUE(RunUntil([&] { return Settled(); }));
    EXPECT_EQ(Bank().state, kBankStopped);
    EXPECT_STREQ(ShownText(), "BANK LOADING FAILURE: zorva.bnk (File not found)");
    EXPECT_FLOAT_EQ(g_DebugTimedItems.texts[0].remaining, 5.0f);
    EXPECT_EQ(g_DebugTimedItems.texts[0].colour, 0xFF0000FFu);  // red
    EXPECT_EQ(bankLog_.texts.back(), "BANK LOADING FAILURE: zorva.bnk (File not found)\n");
}

// What stands in the main file's place is named: an empty file, or something that is no file at all (a
// pipe, which must not make the loader wait for a writer, or a link to a device that never ends).
TEST_F(BankTest, AnEmptyOrSpecialMainFileIsNamedAndStopsTheBank) {
    std::filesystem::create_directories(root_.Path() / "BANKS");
    for (bool compressed : {false, true}) {
        g_GameConfig.Banks.CompressedBanks = compressed;
        ASSERT_TRUE(g_ClusterBankManager.Init());
        const std::string name = compressed ? "zorva.bnz" : "zorva.bnk";
        const std::filesystem::path path = root_.Path() / "BANKS" / name;
        struct Case {
            const char* what;
            std::function<void()> make;
            const char* reason;
        };
        const Case cases[] = {
            {"empty", [&] { WriteBankFile(name, {}); }, "File is empty"},
            {"pipe", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, "Not a regular file"},
            {"device", [&] { std::filesystem::create_symlink("/dev/zero", path); }, "Not a regular file"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (compressed ? ", compressed" : ""));
            std::filesystem::remove(path);
            c.make();
            ASSERT_TRUE(g_ClusterBankManager.RequestBankLoad("zorva.bnk", 0, nullptr, false));
            ASSERT_TRUE(RunUntil([&] { return Settled(); }));
            EXPECT_EQ(Bank().state, kBankStopped);
            EXPECT_EQ(bankLog_.texts.back(),
                      "BANK LOADING FAILURE: C:\\BANKS\\" + name + " (" + c.reason + ")\n");
            g_ClusterBankManager.UnloadRootBanks();
            ASSERT_TRUE(RunUntil([&] { return g_ClusterBankManager.ActiveCount() == 0; }));
        }
    }
}

// A file-information array that lists a kind twice: the second list is refused with a message, so that
// the objects of the first are neither lost nor leaked; everything made is given back at the unload.
TEST_F(BankTest, AKindListedTwiceKeepsItsFirstList) {
    BankFileBuilder file;
    uint32_t first = file.Item(Tree(R"({"name": "T", "type": "Texture", "children": []})"));
    uint32_t second = file.Item(Tree(R"({"name": "U", "type": "Texture", "children": []})"));
    WriteBankFile("zorva.bnk", file.Version(VersionRecord())
                                   .MainTree(MainTreeJson({{"Zone", {{kZoneA, "Start"}}}}))
                                   .FileInfo({{1669, {first}, {0x77}}, {1669, {second}, {0x78}}})
                                   .Build());
    ASSERT_TRUE(g_ClusterBankManager.RequestBankLoad("zorva.bnk", 0, nullptr, false));
    ASSERT_TRUE(RunUntil([&] { return Settled(); }));
    EXPECT_EQ(Bank().state, kBankLoaded);
    EXPECT_EQ(CResourceBank::FindKindObject(&Bank(), 1669, 0x77), &services_.resources[0]);
    EXPECT_EQ(CResourceBank::FindKindObject(&Bank(), 1669, 0x78), nullptr);
    EXPECT_EQ(services_.created, 1u);
    EXPECT_NE(std::find(bankLog_.texts.begin(), bankLog_.texts.end(),
                        "Bank zorva.bnk: kind 1669 listed twice: the second list is ignored\n"),
              bankLog_.texts.end());
    g_ClusterBankManager.UnloadRootBanks();
    ASSERT_TRUE(RunUntil([&] { return g_ClusterBankManager.ActiveCount() == 0; }));
    EXPECT_EQ(services_.resources[0].references, 0);
}

// The graphics file first (its buffer goes once its objects are loaded, the item names it keeps are
// copied), then the language file, then the main file.
TEST_F(BankTest, TheThreeFilesLoadInOrderAndTheGraphicsBufferGoesEarly) {
    BankFileBuilder gfx;
    uint32_t texture = gfx.Item(Tree(R"({"name": "T", "type": "Texture", "children": []})"),
                                "Data\\Build\\Textures\\WALL.DDS");
    WriteBankFile("zorva__gfx.bnk",
                  gfx.Version(VersionRecord()).FileInfo({{1670, {texture}, {0x77}}}).Build());
    BankFileBuilder language;
    uint32_t sound = language.Item(Bytes{'s'});
    WriteBankFile("zorva__EN.bnk",
                  language.Version(VersionRecord()).FileInfo({{1766, {sound}, {0x88}}}).Build());
    WriteBankFile("zorva.bnk", MainFile());
    services_.resources[0].loaded = false;

    ASSERT_TRUE(g_ClusterBankManager.RequestBankLoad("zorva.bnk", 0, nullptr, false));
    CResourceBank& bank = Bank();
    ASSERT_TRUE(RunUntil([&] { return bank.state == kBankWaitingGraphics; }));
    EXPECT_STREQ(bank.GetCurrentFileName(), "zorva__gfx.bnk");
    for (int frame = 0; frame < 3; ++frame)
        g_ClusterBankManager.Update();
    EXPECT_EQ(bank.state, kBankWaitingGraphics);  // until the render library has the texture
    services_.resources[0].loaded = true;
    ASSERT_TRUE(RunUntil([&] { return bank.step == 1 && bank.state == kBankReading; }));
    EXPECT_EQ(bank.File(0).buffer, nullptr);
    EXPECT_STREQ(bank.GetCurrentFileName(), "zorva__EN.bnk");
    ASSERT_TRUE(RunUntil([&] { return Settled(); }));

    EXPECT_EQ(bank.state, kBankLoaded);
    const BankKindList& textures = bank.KindList(KindListIndex(1670));
    ASSERT_EQ(textures.nameCount, 1u);
    EXPECT_STREQ(textures.names[0], "Textures\\WALL.DDS");
    EXPECT_EQ(FindObjectOfKind<1670>(&bank, 0x77), &services_.resources[0]);
    EXPECT_EQ(services_.resources[0].references, 1);
    EXPECT_EQ(*static_cast<const char*>(CResourceBank::FindKindObject(&bank, 1766, 0x88)), 's');
    EXPECT_EQ(bank.GetLanguageFileMask(), 1u);  // EN only

    g_ClusterBankManager.UnloadRootBanks();
    ASSERT_TRUE(RunUntil([&] { return g_ClusterBankManager.ActiveCount() == 0; }));
    EXPECT_EQ(services_.resources[0].references, 0);
}

TEST_F(BankTest, CompressedBanksAreDecompressedWhileTheyAreRead) {
    Bytes plain = MainFile();
    oxLZOCodecPC codec;
    ASSERT_TRUE(codec.Init());
    MemoryResourceFile source(plain), packed;
    ASSERT_TRUE(codec.CompressFileGrouped(source, packed, 0x10000, 0x40000));
    WriteBankFile("zorva.bnz", packed.Bytes());
    g_GameConfig.Banks.CompressedBanks = true;
    ASSERT_TRUE(g_ClusterBankManager.Init());

    ASSERT_TRUE(g_ClusterBankManager.RequestBankLoad("zorva.bnk", 0, nullptr, false));
    ASSERT_TRUE(RunUntil([&] { return Settled(); }));
    EXPECT_EQ(Bank().state, kBankLoaded);
    EXPECT_NE(FindZone(&Bank(), kZoneB), nullptr);
}

// With archives mounted the bank's files are looked up in them by name, without the banks folder, and
// read through the file library's queues: plain, or decompressed by the bank codec.
TEST_F(BankTest, BanksAreReadFromTheArchives) {
    for (bool compressed : {false, true}) {
        SCOPED_TRACE(compressed);
        g_GameConfig.Banks.CompressedBanks = compressed;
        ASSERT_TRUE(g_ClusterBankManager.Init());
        Bytes file = MainFile();
        zorva::test::TempDir stage;
        std::filesystem::create_directories(root_.Path() / "BANKS");
        stage.Write(compressed ? "ZORVA.BNZ" : "ZORVA.BNK", std::string(file.begin(), file.end()));
        ArchiveOptions options;
        options.compressed = compressed;
        options.compression.codec = "lzo";
        std::string error;
        ASSERT_TRUE(
            BuildArchive(stage.Path().string(), (root_.Path() / "BANKS" / "data").string(), options, &error))
            << error;
        const char* names[] = {"data"};
        g_BigFileManager.Init(g_GameConfig.Banks.BanksPath, names, 1);

        ASSERT_TRUE(g_ClusterBankManager.RequestBankLoad("zorva.bnk", 0, nullptr, false));
        ASSERT_TRUE(RunUntil([&] { return Settled(); }));
        EXPECT_EQ(Bank().state, kBankLoaded);
        EXPECT_NE(FindZone(&Bank(), kZoneA), nullptr);
        EXPECT_FALSE(g_BigFileManager.IsBusy());
        g_ClusterBankManager.UnloadRootBanks();
        ASSERT_TRUE(RunUntil([&] { return g_ClusterBankManager.ActiveCount() == 0; }));
        g_BigFileManager.Term();
    }
}

// With a deadline that has always passed, a table of 100 items loads one item per frame and resumes at
// the item after the last one loaded; a list of 100 items fills the same way.
TEST_F(BankTest, APassedDeadlineLoadsOneItemPerFrame) {
    WriteHundredZones();
    g_GameConfig.System.BankTimeSliceOutOfGameAllowedTime = 0.0f;
    ASSERT_TRUE(g_ClusterBankManager.RequestBankLoad("zorva.bnk", 0, nullptr, false));
    CResourceBank& bank = Bank();

    ASSERT_TRUE(RunUntil([&] { return bank.state == kBankFillingLists; }));
    const BankKindList& list = bank.KindList(KindListIndex(1678));
    for (uint32_t frame = 1; frame <= 100; ++frame) {
        g_ClusterBankManager.Update();
        ASSERT_NE(list.objects[frame - 1], nullptr) << frame;
        EXPECT_EQ(*static_cast<const uint8_t*>(list.objects[frame - 1]), frame - 1);
        if (frame < 100) {
            EXPECT_EQ(list.objects[frame], nullptr) << frame;
        }
    }

    ASSERT_TRUE(RunUntil([&] { return bank.state == kBankTablesLoad; }));
    const CResourceTypeTable& table = bank.Table(TypeTableIndex("Zone"));
    for (int32_t frame = 1; frame <= 100; ++frame) {
        g_ClusterBankManager.Update();
        ASSERT_EQ(table.Count(), 100);
        ASSERT_NE(table.Objects()[frame - 1], nullptr) << frame;
        EXPECT_EQ(table.Objects()[frame - 1]->id, 1000u + static_cast<uint32_t>(frame) - 1);
        if (frame < 100) {
            EXPECT_EQ(table.Objects()[frame], nullptr) << frame;
        }
    }
    ASSERT_TRUE(RunUntil([&] { return Settled(); }));
    EXPECT_EQ(FindZone(&bank, 1042)->id, 1042u);
}

// An unload (a quit) while a long list fills stops it before its next record: the records read so far are
// released with the bank, the rest are never read, and the bank says its load was cancelled.
TEST_F(BankTest, AnUnloadWhileAListFillsStopsBeforeTheNextRecord) {
    WriteHundredZones();
    g_GameConfig.System.BankTimeSliceOutOfGameAllowedTime = 0.0f;  // a record a frame
    ASSERT_TRUE(g_ClusterBankManager.RequestBankLoad("zorva.bnk", 0, nullptr, false));
    CResourceBank& bank = Bank();
    ASSERT_TRUE(RunUntil([&] { return bank.state == kBankFillingLists; }));
    g_ClusterBankManager.Update();
    const uint64_t afterOne = g_ClusterBankManager.Progress();
    g_ClusterBankManager.Update();
    EXPECT_NE(g_ClusterBankManager.Progress(), afterOne);  // a record is a step, though the state stays
    const BankKindList& list = bank.KindList(KindListIndex(1678));
    ASSERT_NE(list.objects[1], nullptr);
    ASSERT_EQ(list.objects[2], nullptr);
    const uint64_t before = g_ClusterBankManager.Progress();
    bank.RequestUnload(kUnloadDirect);                   // between two frames, as a quit comes
    EXPECT_EQ(g_ClusterBankManager.Progress(), before);  // a request is no step
    g_ClusterBankManager.Update();
    EXPECT_EQ(bank.state, kBankReleasingLists);
    EXPECT_NE(g_ClusterBankManager.Progress(), before);
    ASSERT_TRUE(RunUntil([&] { return g_ClusterBankManager.ActiveCount() == 0; }));
    EXPECT_TRUE(services_.calls.empty());  // no table ever saw the bank
    EXPECT_TRUE(Logged("Bank zorva.bnk: loading cancelled"));
    EXPECT_FALSE(Logged("Bank zorva.bnk unloaded"));
}

// A bank unloaded before it read anything is freed at once, and its line says the load was cancelled.
TEST_F(BankTest, ABankUnloadedBeforeItReadsIsCancelled) {
    WriteBankFile("zorva.bnk", MainFile());
    ASSERT_TRUE(g_ClusterBankManager.RequestBankLoad("zorva.bnk", 0, nullptr, false));
    ASSERT_EQ(Bank().state, kBankBegun);
    Bank().RequestUnload(kUnloadDirect);
    ASSERT_TRUE(RunUntil([&] { return g_ClusterBankManager.ActiveCount() == 0; }));
    EXPECT_TRUE(services_.calls.empty());
    EXPECT_TRUE(Logged("Bank zorva.bnk: loading cancelled"));
    EXPECT_FALSE(Logged("unloaded"));
}

// An unload that comes while a record loads (here from the render services' hook, as a quit from the
// window would reach a slow loader between two frames' work) lets that record finish and stops the list
// before the next one, within the same step.
TEST_F(BankTest, AnUnloadDuringARecordStopsTheListAfterIt) {
    BankFileBuilder file;
    std::vector<uint32_t> entries;
    for (const char* name : {"T", "U", "V"})
        entries.push_back(file.Item(
            Tree(std::string(R"({"name": ")") + name + R"(", "type": "Texture", "children": []})")));
    WriteBankFile("zorva.bnk", file.Version(VersionRecord())
                                   .MainTree(MainTreeJson({{"Zone", {{kZoneA, "Start"}}}}))
                                   .FileInfo({{1669, entries, {0x77, 0x78, 0x79}}})
                                   .Build());
    g_GameConfig.System.BankTimeSliceOutOfGameAllowedTime = 1000.0f;  // no deadline stops the filling
    ASSERT_TRUE(g_ClusterBankManager.RequestBankLoad("zorva.bnk", 0, nullptr, false));
    services_.onCreate = [&] {
        if (services_.created == 0) Bank().RequestUnload(kUnloadDirect);
    };
    ASSERT_TRUE(RunUntil([&] { return Bank().state >= kBankFillingLists; }));
    EXPECT_EQ(services_.created, 1u);  // the record under way, and no other
    const BankKindList& list = Bank().KindList(KindListIndex(1669));
    ASSERT_NE(list.objects, nullptr);
    EXPECT_EQ(list.objects[1], nullptr);
    EXPECT_EQ(list.objects[2], nullptr);
    services_.onCreate = nullptr;
    ASSERT_TRUE(RunUntil([&] { return g_ClusterBankManager.ActiveCount() == 0; }));
    EXPECT_EQ(services_.resources[0].references, 0);  // what it made is given back
    EXPECT_TRUE(Logged("Bank zorva.bnk: loading cancelled"));
}

// The same between two lists: an unload during the last record of one list stops before the next list.
TEST_F(BankTest, AnUnloadDuringAListsLastRecordStopsBeforeTheNextList) {
    BankFileBuilder file;
    const uint32_t first = file.Item(Tree(R"({"name": "T", "type": "Texture", "children": []})"));
    const uint32_t second = file.Item(Tree(R"({"name": "U", "type": "Texture", "children": []})"));
    WriteBankFile("zorva.bnk", file.Version(VersionRecord())
                                   .MainTree(MainTreeJson({{"Zone", {{kZoneA, "Start"}}}}))
                                   .FileInfo({{1669, {first}, {0x77}}, {1672, {second}, {0x78}}})
                                   .Build());
    g_GameConfig.System.BankTimeSliceOutOfGameAllowedTime = 1000.0f;
    ASSERT_TRUE(g_ClusterBankManager.RequestBankLoad("zorva.bnk", 0, nullptr, false));
    services_.onCreate = [&] {
        if (services_.created == 0) Bank().RequestUnload(kUnloadDirect);
    };
    ASSERT_TRUE(RunUntil([&] { return Bank().state >= kBankFillingLists; }));
    EXPECT_EQ(services_.created, 1u);
    services_.onCreate = nullptr;
    ASSERT_TRUE(RunUntil([&] { return g_ClusterBankManager.ActiveCount() == 0; }));
    EXPECT_TRUE(Logged("Bank zorva.bnk: loading cancelled"));
}

// A loaded bank's unload says so; a stuck quit names the bank, its state and its file in one error.
TEST_F(BankTest, AnUnloadIsLoggedAndAStuckBankIsReportedWithItsStateAndFile) {
    WriteBankFile("zorva.bnk", MainFile());
    ASSERT_TRUE(g_ClusterBankManager.RequestBankLoad("zorva.bnk", 0, nullptr, false));
    ASSERT_TRUE(RunUntil([&] { return Settled(); }));
    g_ClusterBankManager.RequestBankUnload(kBankId, kUnloadDirect);
    g_ClusterBankManager.ReportStuck(30);
    EXPECT_TRUE(
        Logged("Quit: bank zorva.bnk made no step in 30 s of the loader's processor time: stuck in "
               "state 11 (unload requested) at zorva.bnk, 1 bank active"));
    ASSERT_TRUE(RunUntil([&] { return g_ClusterBankManager.ActiveCount() == 0; }));
    EXPECT_TRUE(Logged("Bank zorva.bnk unloaded"));
}

// Holds the file library's command queue inside a command until released.
class HeldQueue {
  public:
    explicit HeldQueue(oxFileCommandQueue& queue) {
        released_.Reset();
        holding_.Reset();
        oxFileCommand hold;  // a format step without a format: fails at once
        hold.kind = kFileCommandFormatStep;
        hold.completion = [](const oxFileCommand*, uint32_t, float) {
            holding_.Set();
            released_.Wait();
        };
        queue.Push(hold);
        holding_.Wait();
    }
    ~HeldQueue() { released_.Set(); }

  private:
    static inline compat::Event holding_{true, false};
    static inline compat::Event released_{true, false};
};

// An unload while the bank's file is read stops it at the next poll: the queues are flushed and the
// bank is freed without filling any table or calling a hook.
TEST_F(BankTest, AnUnloadWhileReadingFreesTheBankUnfilled) {
    WriteBankFile("zorva.bnk", MainFile());
    oxFileCommandQueue& queue = oxFileDeviceManager::FirstDevice()->CommandQueue();
    {
        HeldQueue held(queue);
        ASSERT_TRUE(g_ClusterBankManager.RequestBankLoad("zorva.bnk", 0, nullptr, false));
        g_ClusterBankManager.Update();
        ASSERT_EQ(Bank().state, kBankReading);
        g_ClusterBankManager.RequestBankUnload(0, kUnloadDirect);
        EXPECT_TRUE(Bank().abortRequested);
        EXPECT_TRUE(g_ClusterBankManager.waitFileQueues);
    }
    ASSERT_TRUE(RunUntil([&] { return g_ClusterBankManager.ActiveCount() == 0; }));
    EXPECT_TRUE(services_.calls.empty());
    EXPECT_FALSE(g_ClusterBankManager.waitFileQueues);
    EXPECT_EQ(g_ClusterBankManager.ActiveBank(0)->state, kBankFree);
    EXPECT_EQ(g_ClusterBankManager.ActiveBank(0)->Table(TypeTableIndex("Zone")).Count(), 0);
}

// The game's own services: the engine's bank hook runs once for the loaded bank, and the render thread
// receives a bank message naming the bank's path hash.
class CountingManager : public CManager {
  public:
    CountingManager() : CManager(40, "g_CountingManager") {}
    void OnBankLoaded(CResourceBank* bank) override { loaded.push_back(bank); }
    std::vector<CResourceBank*> loaded;
};

class BankMessages : public oxGfxMessageListener {
  public:
    BankMessages() : oxGfxMessageListener(MemoryOrderFourCC("TBNK")) {}
    uint32_t HandleMessage(oxGfxMessage* message) override {
        auto* bank = static_cast<oxGfxBankMessage*>(message);
        received.push_back({bank->kind, bank->nameHash});
        return 0;
    }
    std::vector<std::pair<uint32_t, uint64_t>> received;
};

TEST_F(BankTest, TheEngineHearsOfTheLoadedBankAndTellsTheRenderThread) {
    ASSERT_EQ(oxGfxPreInit(), 0u);
    oxGfxMessageQueue& queue = *g_GfxMessageQueue;
    ASSERT_EQ(RegisterLibraryMessageGenerators(queue), 0u);
    ASSERT_EQ(queue.Init(64 * 1024, 4096), 0u);
    BankMessages messages;
    ASSERT_EQ(queue.RegisterListener(kGfxMsgBank, &messages), 0u);
    CountingManager manager;
    InstallBankServices();

    WriteBankFile("zorva.bnk", MainFile());
    ASSERT_TRUE(g_ClusterBankManager.RequestBankLoad("zorva.bnk", 0, nullptr, false));
    ASSERT_TRUE(RunUntil([&] { return Settled(); }));
    queue.Post(kGfxMsgEndOfFrame);
    queue.Process();
    RemoveBankServices();

    EXPECT_EQ(Bank().state, kBankLoaded);
    EXPECT_EQ(manager.loaded, std::vector<CResourceBank*>{&Bank()});
    ASSERT_EQ(messages.received.size(), 1u);
    EXPECT_EQ(messages.received[0].first, 0u);  // loaded
    EXPECT_EQ(messages.received[0].second, HashStringUpper64("zorva.bnk", 9));
    oxGfxGenericLib::Term();
}

}  // namespace
}  // namespace banktest

namespace banktest {
namespace {

// Kind 1671's hand-over: the found UV-animation resource takes a copy of the "ANM!" contents and is
// marked loaded.
TEST_F(BankTest, AUvAnimationResourceReceivesItsBytesAndIsMarkedLoaded) {
    ASSERT_EQ(oxGfxPreInit(), 0u);
    g_GfxResourceManager->Init(oxGfxAlignedVector<oxGfxInitParams::PoolSize>());
    InstallBankServices();
    auto* anim = static_cast<oxGfxUVAnim*>(g_GfxResourceManager->CreateNamedResource(
        oxGfxHashcode{0xA11}, oxGfxHashcode{0x5}, oxGfxUVAnim::kType));
    ASSERT_NE(anim, nullptr);
    CBankServices& services = BankServices();
    EXPECT_EQ(services.FindGraphicsResource(0xA11, 0x5, oxGfxUVAnim::kType), anim);
    const uint8_t contents[6] = {0, 0, 0xC0, 0x3F, 9, 8};
    services.ReceiveAnimation(anim, contents, sizeof(contents));
    EXPECT_TRUE(anim->IsLoaded());
    ASSERT_EQ(anim->Size(), 6u);
    EXPECT_EQ(anim->Data()[5], 8u);
    RemoveBankServices();
    oxGfxGenericLib::Term();
}

}  // namespace
}  // namespace banktest
