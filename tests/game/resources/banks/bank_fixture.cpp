/*
 * Builds bank files in memory and runs the cluster bank manager over them. JSON text from the two
 * tree writers becomes images through Tree, BankFileBuilder gathers these with items and a version
 * record, and Build turns the lot into container bytes that WriteBankFile stores under the
 * temporary root. SetUp must have run before RunUntil can drive frames, as it starts the libraries
 * and installs the fake services and the log sink. TearDown takes these global settings back, so
 * that one test's state does not reach the next.
 */
#include "tests/game/resources/banks/bank_fixture.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "compat/file/disk.h"
#include "engine/platform/file/devicemanager.h"
#include "engine/platform/file/filelib.h"
#include "engine/platform/memory/memlib.h"
#include "engine/platform/oxsys.h"
#include "game/core/debug/debug_draw.h"
#include "game/resources/readers/compressed_file.h"
#include "tools/content/data/container_builder.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace banktest {

// EXPECT is used since ASSERT cannot return from a function with a result; after a failed stage
// the later ones still run, and the image may be empty.
Bytes Tree(const std::string& json) {
    JsonValue value;
    XmbTree tree;
    Bytes image;
    std::string error;
    EXPECT_TRUE(ParseJson(json, &value, &error)) << error << "\n" << json;
    EXPECT_TRUE(XmbTreeFromJson(value, &tree, &error)) << error;
    EXPECT_TRUE(WriteXmbImage(tree, false, &image, &error)) << error;
    return image;
}

// Tag and build are stored high byte first, so build 0x0306011F becomes 03 06 01 1F at bytes 4 to
// 7. Version and id are copied in the machine's own byte order at 8 and 12, which fills the 20
// bytes exactly.
Bytes VersionRecord(uint32_t build, float version, uint64_t id, uint32_t tag) {
    Bytes record(20);
    for (int i = 0; i < 4; ++i) {
        record[i] = static_cast<uint8_t>(tag >> (24 - 8 * i));
        record[4 + i] = static_cast<uint8_t>(build >> (24 - 8 * i));
    }
    std::memcpy(record.data() + 8, &version, 4);
    std::memcpy(record.data() + 12, &id, 8);
    return record;
}

namespace {

// The quotes are part of the result, so ids enter the JSON as strings: 1000 gives "0x3E8". The
// longest text, 16 digits, takes 21 bytes with its terminator.
std::string Hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof(text), "\"0x%llX\"", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

// Types and names are pasted in without escaping, so they must not contain quotes or backslashes.
// A type "Zone" gives a node "Zone" of type "ZoneTable" whose array elements are of type
// "ZoneItem".
std::string MainTreeJson(const std::vector<TypeItems>& tables) {
    std::string json = R"({"name": "Main", "type": "BankMain", "children": [)";
    for (size_t t = 0; t < tables.size(); ++t) {
        const TypeItems& table = tables[t];
        json += std::string(t ? ", " : "") + R"({"name": ")" + table.type + R"(", "type": ")" + table.type +
                R"(Table", "children": [{"name": "Items", "type": ")" + table.type +
                R"(Item", "array": true, "values": [)";
        for (size_t i = 0; i < table.items.size(); ++i)
            json += std::string(i ? ", " : "") +
                    R"({"children": [{"name": "__Hc", "type": "UINT64", "value": )" +
                    Hex(table.items[i].first) + R"(}, {"name": "__Name", "type": "STRING", "value": ")" +
                    table.items[i].second + R"("}]})";
        json += "]}]}";
    }
    return json + "]}";
}

// Indices are written as plain numbers and ids as hex strings, each in its own loop, so a record
// may have lists of different lengths, or empty ones.
std::string FileInfoJson(const std::vector<FileInfoRecord>& records) {
    std::string json =
        R"({"name": "FileInfo", "type": "BankFileInfo", "children": [{"name": "___CmdSaveFileInfoArray", )"
        R"("type": "FileInfoRecord", "array": true, "values": [)";
    for (size_t r = 0; r < records.size(); ++r) {
        const FileInfoRecord& record = records[r];
        json += std::string(r ? ", " : "") +
                R"({"children": [{"name": "SubType", "type": "SINT32", "value": )" +
                std::to_string(record.kind) +
                R"(}, {"name": "FileIndices", "type": "UINT32", "array": true, "values": [)";
        for (size_t i = 0; i < record.indices.size(); ++i)
            json += (i ? ", " : "") + std::to_string(record.indices[i]);
        json += R"(]}, {"name": "FileReferences", "type": "UINT64", "array": true, "values": [)";
        for (size_t i = 0; i < record.ids.size(); ++i)
            json += (i ? ", " : "") + Hex(record.ids[i]);
        json += "]}]}";
    }
    return json + "]}]}";
}

// The index stays right whatever is added later, because Build writes all items ahead of the other
// two lists.
uint32_t BankFileBuilder::Item(const Bytes& data, const std::string& name) {
    items_.push_back({data, name});
    return static_cast<uint32_t>(items_.size() - 1);
}

// Trailer entries keep the order of the calls. Each carries a pair of codes that ends up in its
// container entry, while plain items keep 0 and 0.
BankFileBuilder& BankFileBuilder::Version(Bytes record) {
    trailer_.push_back({std::move(record), "", 667, 3666});
    return *this;
}

BankFileBuilder& BankFileBuilder::MainTree(const std::string& json) {
    trailer_.push_back({Tree(json), "", 667, 4666});
    return *this;
}

BankFileBuilder& BankFileBuilder::FileInfo(const std::vector<FileInfoRecord>& records) {
    trailer_.push_back({Tree(FileInfoJson(records)), "", 668, 2666});
    return *this;
}

BankFileBuilder& BankFileBuilder::After(const Bytes& data) {
    after_.push_back({data, ""});
    return *this;
}

// Nothing is consumed here, so a builder can be extended and built again. The order of the three
// lists fixes the entry indices.
Bytes BankFileBuilder::Build() const {
    ContainerPlan plan;
    for (const auto* list : {&items_, &trailer_, &after_})
        for (const Entry& e : *list) {
            ContainerEntry entry;
            entry.name = e.name;
            entry.data = e.data;
            entry.firstCode = e.first;
            entry.secondCode = e.second;
            plan.entries.push_back(std::move(entry));
        }
    Bytes bytes;
    std::string error;
    EXPECT_TRUE(WriteContainer(plan, &bytes, &error)) << error;
    return bytes;
}

// The parameter type admits only a four-letter literal, whose terminator is left out. The size
// counts the contents alone: 16 bytes of contents give a 24-byte block with 16 at offset 4.
Bytes Block(const char (&tag)[5], const Bytes& contents) {
    Bytes block(tag, tag + 4);
    block.resize(8);
    Put32(block, 4, static_cast<uint32_t>(contents.size()));
    block.insert(block.end(), contents.begin(), contents.end());
    return block;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Writing past the end grows the buffer, with zeros in any gap. The copy also allows offsets that
// are not multiples of four.
void Put32(Bytes& bytes, size_t at, uint32_t value) {
    if (bytes.size() < at + 4) bytes.resize(at + 4);
    std::memcpy(bytes.data() + at, &value, 4);
}

uint32_t Get32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The hook runs before a resource is picked, so it can change what this call returns. Resources
// are handed out in order with their count untouched, then null once the list is used up. Callers
// hold pointers into the vector, so it must not be resized after the first one.
void* FakeServices::CreateGraphicsResource(const oxXMBNode&, uint64_t) {
    if (onCreate) onCreate();
    return created < resources.size() ? &resources[created++] : nullptr;
}

// The logged number is the resource's position in the list, so the pointer must be one that
// CreateGraphicsResource gave out.
void FakeServices::ReleaseReference(void* resource) {
    auto* r = static_cast<Resource*>(resource);
    --r->references;
    calls.push_back("release graphics " + std::to_string(r - resources.data()));
}

// A failed ASSERT leaves at once and the test body is skipped, though TearDown still runs. The old
// root is saved before it is replaced, and the manager starts last, when files, settings, sink and
// services are in place.
void BankTest::SetUp() {
    ASSERT_TRUE(TimerInit());
    ASSERT_TRUE(g_MemoryLib.Init());
    savedRoot_ = compat::GameRoot();
    compat::SetGameRoot(root_.Path().c_str());
    oxFileDeviceManager::InitPathTable();
    ASSERT_EQ(g_oxFile.Init(), 0u);
    // Has to name the same folder that WriteBankFile fills under the temporary root.
    std::strcpy(g_GameConfig.Banks.BanksPath, "C:\\BANKS\\");
    g_GameConfig.Banks.CompressedBanks = false;
    g_GameConfig.System.MaxClusterBanks = 8;
    g_GameConfig.System.BankTimeSliceOutOfGameAllowedTime = 1.0f;
    g_DebugTimedItems = CDebugTimedItems();
    g_oxBank.SetSink(&bankLog_);
    SetBankServices(&services_);
    RegisterCodecTasks();
    ASSERT_TRUE(g_ClusterBankManager.Init());
}

// The manager ends first, while the services, the sink and the file library are still there for
// it. Both pointers are then cleared because they refer to members of this fixture, which is about
// to be destroyed. The saved configuration was copied when the fixture was constructed, before
// SetUp changed it.
void BankTest::TearDown() {
    g_ClusterBankManager.Term();
    SetBankServices(nullptr);
    g_oxBank.SetSink(nullptr);
    g_oxFile.Term();
    compat::SetGameRoot(savedRoot_.c_str());
    g_GameConfig = savedConfig_;
    EXPECT_TRUE(g_MemoryLib.Term());
}

// Built from a pair of iterators, so zero bytes in the bank do not cut the string short.
void BankTest::WriteBankFile(const std::string& name, const Bytes& bytes) {
    root_.Write("BANKS/" + name, std::string(bytes.begin(), bytes.end()));
}

// The condition is tested before each update, so one that already holds costs no frame.
bool BankTest::RunUntil(const std::function<bool()>& done, int maxFrames) {
    // The file command threads run at the lowest priority: a busy machine gives them little time.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int frame = 0; frame < maxFrames && std::chrono::steady_clock::now() < until; ++frame) {
        if (done()) return true;
        g_ClusterBankManager.Update();
        // Leaves the file threads some time between frames.
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    // One last test, so that a condition met by the final update still counts.
    return done();
}

bool BankTest::Settled() const {
    return g_ClusterBankManager.IsIdle();
}

}  // namespace banktest
