// Bank files written with the content tools, recording bank services, and a fixture that runs the
// cluster bank manager over a temporary game folder with the file library started.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/platform/oxlib.h"
#include "game/core/config/game_config.h"
#include "game/resources/banks/bank_services.h"
#include "game/resources/banks/cluster_bank_manager.h"
#include "game/resources/banks/resource_bank.h"
#include "support/test_support.h"

namespace banktest {

using Bytes = std::vector<uint8_t>;

inline constexpr uint64_t kBankId = 0x5A4F52564144454Dull;
inline constexpr uint32_t kRequiredBuild = 0x0306011F;

// A data tree image from its JSON form.
Bytes Tree(const std::string& json);
// The version record: tag bytes 1, 3, 0, a free byte, the build (big-endian), the version, the id.
Bytes VersionRecord(uint32_t build = kRequiredBuild, float version = 1.019f, uint64_t id = kBankId,
                    uint32_t tag = 0x01030000);

// Records of a type table: (id, name) pairs under the type's "Items" array.
struct TypeItems {
    std::string type;
    std::vector<std::pair<uint64_t, std::string>> items;
};
std::string MainTreeJson(const std::vector<TypeItems>& tables);

struct FileInfoRecord {
    int32_t kind;
    std::vector<uint32_t> indices;
    std::vector<uint64_t> ids;
};
std::string FileInfoJson(const std::vector<FileInfoRecord>& records);

// A bank file: its items, then the version record, the main tree and the file-info tree (each when
// given), written as a bank container.
class BankFileBuilder {
  public:
    // The item's container entry index.
    uint32_t Item(const Bytes& data, const std::string& name = "");
    BankFileBuilder& Version(Bytes record);
    BankFileBuilder& MainTree(const std::string& json);
    BankFileBuilder& FileInfo(const std::vector<FileInfoRecord>& records);
    // An item written after the trailer; its entry index is the count of items and trailer entries before it.
    BankFileBuilder& After(const Bytes& data);
    Bytes Build() const;

  private:
    struct Entry {
        Bytes data;
        std::string name;
        uint16_t first = 0, second = 0;
    };
    std::vector<Entry> items_;
    std::vector<Entry> trailer_;
    std::vector<Entry> after_;
};

// Blocks {tag, size, contents} as the engine resource lists read them.
Bytes Block(const char (&tag)[5], const Bytes& contents);
Bytes Concat(std::initializer_list<Bytes> parts);
void Put32(Bytes& bytes, size_t at, uint32_t value);
uint32_t Get32(const uint8_t* p);

class RecordingSink : public oxLogSink {
  public:
    uint32_t Output(int, const char*, const char*, int, const char* text) override {
        texts.emplace_back(text);
        return 0;
    }
    std::vector<std::string> texts;
};

// Services that note the hooks and hand out counted graphics resources.
class FakeServices : public CBankServices {
  public:
    struct Resource {
        int32_t references = 0;
        bool loaded = true;
    };

    void OnBankLoaded(CResourceBank* bank) override { Note("loaded ", bank); }
    void OnBankUnloading(CResourceBank* bank) override { Note("unloading ", bank); }
    void OnBankUnloaded(CResourceBank* bank) override { Note("unloaded ", bank); }
    bool IsQuitting() const override { return quitting; }
    bool IsGameRunning() const override { return running; }
    void* CreateGraphicsResource(const oxXMBNode&, uint64_t) override;
    void* LoadNamedGraphicsResource(uint32_t, const oxXMBNode& node, uint64_t bankNamespace) override {
        return CreateGraphicsResource(node, bankNamespace);
    }
    void AddReference(void* resource) override { ++static_cast<Resource*>(resource)->references; }
    void ReleaseReference(void* resource) override;
    bool IsGraphicsLoaded(void* resource, bool) override { return static_cast<Resource*>(resource)->loaded; }
    // A text table the language file manager cannot read (refuseTextTables) gives none.
    void* LoadTextTable(CResourceBank*, const uint8_t*, uint32_t) override {
        return refuseTextTables ? nullptr : &textTable;
    }
    void ReleaseTextTable(void*) override { calls.push_back("release text"); }
    void* LoadVegetation(CResourceBank*, const uint8_t*, uint32_t) override { return &vegetation; }
    void ReleaseVegetation(void*) override { calls.push_back("release vegetation"); }

    std::vector<std::string> calls;
    std::function<void()> onCreate;  // called as each graphics resource is made
    std::vector<Resource> resources = std::vector<Resource>(64);
    size_t created = 0;
    int textTable = 0, vegetation = 0;
    bool quitting = false;
    bool running = false;
    bool refuseTextTables = false;

  private:
    void Note(const char* what, const CResourceBank* bank) {
        calls.push_back(what + std::string(bank->path));
    }
};

class BankTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a bank file under the banks folder.
    void WriteBankFile(const std::string& name, const Bytes& bytes);
    // zorva.bnk: a table of 100 zones (ids 1000 on) and a list of 100 one-byte items (ids 2000 on).
    void WriteHundredZones() {
        TypeItems zones{"Zone", {}};
        std::vector<FileInfoRecord> lists{{1678, {}, {}}};
        BankFileBuilder file;
        for (uint32_t i = 0; i < 100; ++i) {
            zones.items.push_back({1000 + i, "z" + std::to_string(i)});
            lists[0].indices.push_back(file.Item(Bytes{static_cast<uint8_t>(i)}));
            lists[0].ids.push_back(2000 + i);
        }
        WriteBankFile("zorva.bnk",
                      file.Version(VersionRecord()).MainTree(MainTreeJson({zones})).FileInfo(lists).Build());
    }
    // Runs manager frames until the test holds (true) or a frame budget or ten seconds are spent.
    bool RunUntil(const std::function<bool()>& done, int maxFrames = 10000);
    // The bank at the front of the active banks.
    CResourceBank& Bank(int position = 0) { return *g_ClusterBankManager.ActiveBank(position); }
    bool Settled() const;
    // Whether a line of the bank log so far holds `text`.
    bool Logged(const std::string& text) const {
        for (const std::string& line : bankLog_.texts)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    zorva::test::TempDir root_;
    FakeServices services_;
    RecordingSink bankLog_;
    CGameConfig savedConfig_ = g_GameConfig;
    std::string savedRoot_;
};

}  // namespace banktest
