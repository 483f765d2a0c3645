// Damaged content as a new player's copy of the demo could hold it: each record damaged in the demo's
// graphics file, the game run on it, and the line that says what was refused read back from its logs. The
// game goes on (or quits when asked) in every case, and no damage is dropped without a word.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/platform/file/container.h"
#include "engine/platform/xmb/xmb_node.h"
#include "support/game_run.h"
#include "support/test_paths.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

using namespace std::chrono_literals;

// The demo's graphics file rebuilt with replacements, each of the first occurrence in what the previous
// ones left.
std::function<void(GameFolder&)> Graphics(std::vector<std::pair<std::string, std::string>> edits) {
    return [edits](GameFolder& folder) {
        std::string manifest = ReadFile(SourceDir() + "/content/banks/zorva/zorva__gfx.json");
        for (const auto& [from, to] : edits)
            manifest = ReplaceOnce(manifest, from, to);
        ASSERT_EQ(folder.BuildBank(manifest, "zorva__gfx.bnk", SourceDir() + "/content/banks/zorva"), 0);
    };
}

std::string Name(const char* value) {
    return std::string(R"({"name": "Name", "type": "UINT64", "value": ")") + value + "\"}";
}

// The demo vertex buffer's length as its record gives it (its data holds 36 bytes).
const std::string kDemoVertexLength = R"({"name": "Length", "type": "UINT32", "value": 96})";

// The demo vertex buffer's data: 96 bytes, four positions with their texture coordinates.
const std::string kDemoVertexData =
    R"("Data", "type": "UINT8", "array": true, "values": [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, )"
    R"(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 63, 128, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 64, 0, 0, 0, 0, 0, 0, 0, )"
    R"(63, 128, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 64, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 63, 0, 0, 0, 63, 0, 0, 0, )"
    R"(0, 0, 0, 0, 63, 128, 0, 0, 63, 128, 0, 0, 0, 0, 0, 0])";

// The demo vertex buffer's one element (a position at offset 0), and seventeen elements in its place.
const std::string kDemoVertexElement =
    R"({"children": [{"name": "Type", "type": "UINT8", "value": 2}, {"name": "Method", "type": "UINT8", )"
    R"("value": 0}, {"name": "Usage", "type": "UINT8", "value": 0}, {"name": "UsageIndex", "type": "UINT8", )"
    R"("value": 0}, {"name": "Offset", "type": "UINT32", "value": 0}]})";
std::string SeventeenElements() {
    std::string elements = kDemoVertexElement;
    for (int i = 1; i < 17; ++i)
        elements += ", " + ReplaceOnce(kDemoVertexElement, R"("UsageIndex", "type": "UINT8", "value": 0)",
                                       R"("UsageIndex", "type": "UINT8", "value": )" + std::to_string(i));
    return elements;
}

// The demo's main bank rebuilt with replacements, each of the first occurrence in what the previous ones
// left; the manifest's files are looked up beside it, with an empty "EMPTY.BIN" among them.
std::function<void(GameFolder&)> MainBank(std::vector<std::pair<std::string, std::string>> edits) {
    return [edits](GameFolder& folder) {
        const std::string demo = SourceDir() + "/content/banks/zorva";
        std::string manifest = ReadFile(demo + "/zorva.json");
        for (const auto& [from, to] : edits)
            manifest = ReplaceOnce(manifest, from, to);
        for (const auto& entry : std::filesystem::directory_iterator(demo))
            if (entry.is_regular_file())
                folder.Write("sources/" + entry.path().filename().string(), ReadFile(entry.path().string()));
        folder.Write("sources/EMPTY.BIN", "");
        ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk", folder / "sources"), 0);
    };
}

// The main bank's vegetation zone as the demo gives it, up to its tree.
const std::string kDemoVegetationEntry =
    R"({"name": "Data\\Build\\Vegetation\\DEMO.VEG", "codes": [0, 0], "tree": )";
// The demo lamp's group.
const std::string kDemoLampParent =
    R"({"name": "ParentGroup", "type": "UINT64", "value": "0x454E540000000052"})";

const std::string kDemoVegetationSize = R"({"name": "Size", "type": "FLOAT", "value": 2})";

// A bank file's checksums written again after its bytes were changed in place: the sections' first, then
// the header's, which covers them.
void ResealBank(std::string& bank) {
    auto word = [&bank](size_t at) {
        uint32_t value = 0;
        std::memcpy(&value, bank.data() + at, 4);
        return value;
    };
    auto seal = [&bank](size_t at, size_t from, size_t length) {
        const uint32_t sum = BankChecksum(bank.data() + from, length);
        std::memcpy(bank.data() + at, &sum, 4);
    };
    for (size_t field : {56, 48, 52, 60, 64})
        if (const size_t offset = word(field); offset != 0) seal(offset + 4, offset + 8, word(offset));
    seal(4, 8, word(0));
}

// The main bank with the offset of one array of a table written far past the end of its data tree.
std::function<void(GameFolder&)> TableArrayOffset(const char* table, const char* array) {
    return [table, array](GameFolder& folder) {
        std::string bank = folder.Read("zorva.bnk");
        for (size_t at = bank.find("XMBF"); at != std::string::npos; at = bank.find("XMBF", at + 1)) {
            std::vector<uint8_t> image(bank.begin() + static_cast<std::ptrdiff_t>(at), bank.end());
            const oxXMBNode node =
                oxXMBNode::InitFromBuffer(image.data(), image.size()).GetChildByName(table);
            const int32_t child = node.HasValue() ? node.FindChild(array) : -1;
            if (child < 0) continue;
            // An array's slot holds its count, then the offset of its elements.
            const size_t slot = at + static_cast<size_t>(node.GetValue() - image.data()) +
                                static_cast<size_t>(node.GetChildDataOffset(child)) + 4;
            bank.replace(slot, 4, std::string("\xF0\xFF\xFF\x7F", 4));
            ResealBank(bank);
            folder.Write("zorva.bnk", bank);
            return;
        }
        FAIL() << "no data tree of zorva.bnk holds " << table << "." << array;
    };
}

// A bank file's entry named `path` written with a size that reaches far past the file's end.
std::function<void(GameFolder&)> EntryOutsideTheFile(const char* bankFile, const char* path) {
    return [bankFile, path](GameFolder& folder) {
        std::string bank = folder.Read(bankFile);
        oxBankDocument document;
        ASSERT_EQ(BankOpen(&document, bank.data(), bank.size()), kBankOk);
        const int32_t entry = BankFindEntry(document, path);
        ASSERT_GE(entry, 0) << bankFile << " holds no " << path;
        // An entry-table record holds the entry's offset, then its size.
        const size_t record =
            static_cast<size_t>(document.entryTable.data - document.buffer) + static_cast<size_t>(entry) * 20;
        bank.replace(record + 4, 4, std::string("\xF0\xFF\xFF\x7F", 4));
        ResealBank(bank);
        folder.Write(bankFile, bank);
    };
}

// A bank file's entry named `path` cut to its first `size` bytes, as a copy cut short would leave it.
std::function<void(GameFolder&)> EntryCutTo(const char* bankFile, const char* path, uint32_t size) {
    return [bankFile, path, size](GameFolder& folder) {
        std::string bank = folder.Read(bankFile);
        oxBankDocument document;
        ASSERT_EQ(BankOpen(&document, bank.data(), bank.size()), kBankOk);
        const int32_t entry = BankFindEntry(document, path);
        ASSERT_GE(entry, 0) << bankFile << " holds no " << path;
        const size_t record =
            static_cast<size_t>(document.entryTable.data - document.buffer) + static_cast<size_t>(entry) * 20;
        uint32_t stored = 0;
        std::memcpy(&stored, bank.data() + record + 4, 4);
        ASSERT_LT(size, stored) << path << " holds only " << stored << " bytes";
        bank.replace(record + 4, 4, std::string(reinterpret_cast<const char*>(&size), 4));
        ResealBank(bank);
        folder.Write(bankFile, bank);
    };
}

// A bank file's entry named `path` cut to the given share of its bytes.
std::function<void(GameFolder&)> EntryCutToShare(const char* bankFile, const char* path, double share) {
    return [bankFile, path, share](GameFolder& folder) {
        std::string bank = folder.Read(bankFile);
        oxBankDocument document;
        ASSERT_EQ(BankOpen(&document, bank.data(), bank.size()), kBankOk);
        oxBankEntryInfo info;
        ASSERT_EQ(BankGetEntryInfoByPath(document, path, &info), kBankOk);
        EntryCutTo(bankFile, path, static_cast<uint32_t>(info.size * share))(folder);
    };
}

// Where a byte of the demo geometry's data tree lies, from the tree's image: its offset in the image.
using TreeSpot = std::function<size_t(const uint8_t* image, const oxXMBNode& root)>;

// The demo geometry record's tree in the graphics bank with one byte of it flipped by `mask`.
std::function<void(GameFolder&)> GeometryTreeByte(TreeSpot spot, uint8_t mask) {
    return [spot, mask](GameFolder& folder) {
        std::string bank = folder.Read("zorva__gfx.bnk");
        oxBankDocument document;
        ASSERT_EQ(BankOpen(&document, bank.data(), bank.size()), kBankOk);
        oxBankEntryInfo info;
        ASSERT_EQ(BankGetEntryInfoByPath(document, "Data\\Build\\Meshes\\DEMO.GEO", &info), kBankOk);
        const std::string record(reinterpret_cast<const char*>(info.data), info.size);
        const size_t image = static_cast<size_t>(info.data - document.buffer) + record.find("XMBF");
        ASSERT_NE(record.find("XMBF"), std::string::npos);
        std::vector<uint8_t> copy(bank.begin() + static_cast<std::ptrdiff_t>(image),
                                  bank.begin() + static_cast<std::ptrdiff_t>(image + info.size));
        const oxXMBNode root = oxXMBNode::InitFromBuffer(copy.data(), copy.size());
        ASSERT_TRUE(root.HasValue());
        const size_t at = spot(copy.data(), root);
        ASSERT_LT(at, copy.size());
        bank[image + at] = static_cast<char>(bank[image + at] ^ mask);
        ResealBank(bank);
        folder.Write("zorva__gfx.bnk", bank);
    };
}

uint32_t Word(const uint8_t* at) {
    uint32_t value = 0;
    std::memcpy(&value, at, 4);
    return value;
}

// A layout descriptor of the image: its first word (type, child count, value size) sits at the node table
// plus four bytes per index, its children's (name, child word) pairs eight bytes on.
size_t Descriptor(const uint8_t* image, uint32_t index) {
    return Word(image + 12) + 4 * size_t{index};
}
// The child word's place of the child named `name` in the descriptor at `descriptor`.
size_t ChildWord(const uint8_t* image, size_t descriptor, const char* name) {
    const uint32_t count = (Word(image + descriptor) >> 4) & 0x7FF;
    for (uint32_t j = 0; j < count; ++j) {
        const size_t entry = descriptor + 8 + 8 * size_t{j};
        if (std::strcmp(reinterpret_cast<const char*>(image + Word(image + 8) + Word(image + entry)), name) ==
            0)
            return entry + 4;
    }
    ADD_FAILURE() << "no child " << name;
    return 0;
}
// The descriptor of the demo geometry's primitive layout: the root's SubGeometries, then their Primitive.
size_t PrimitiveDescriptor(const uint8_t* image) {
    const size_t parts = ChildWord(image, Descriptor(image, Word(image + 24)), "SubGeometries");
    const size_t primitive =
        ChildWord(image, Descriptor(image, Word(image + parts) & 0x3FFFFFFF), "Primitive");
    return Descriptor(image, Word(image + primitive) & 0x3FFFFFFF);
}
// The slot of the root's array SubGeometries: its count, then its elements' offset.
size_t PartsSlot(const uint8_t* image, const oxXMBNode& root) {
    return static_cast<size_t>(root.GetValue() - image) +
           static_cast<size_t>(root.GetChildDataOffset(root.FindChild("SubGeometries")));
}

struct Damage {
    const char* name;
    std::function<void(GameFolder&)> setUp;
    std::vector<std::string> logLines = {};        // in Zorva.log, in this order
    std::vector<std::string> renderLogLines = {};  // in the render library's log
    // The line after which the quit is signalled: the bank's load, unless the case's own line comes later.
    const char* quitAfter = "Bank zorva.bnk loaded";
};

void PrintTo(const Damage& d, std::ostream* os) {
    *os << d.name;
}

class DamagedContent : public ::testing::TestWithParam<Damage> {};

// The game reaches the end of its bank load, says what it refused, and quits at once on SIGTERM.
TEST_P(DamagedContent, IsRefusedWithALineAndTheGameQuitsOnSigterm) {
    const Damage& d = GetParam();
    GameFolder folder;
    // The real clock: the quit's time after the signal is measured.
    UseGameClock(folder, GameClock::kReal);
    d.setUp(folder);
    RunOptions options;
    options.signal = SIGTERM;
    // Once the bank is loaded; a bank load that never ends never says so, and the signal goes after a
    // while all the same. Every case expects the load to end, so the wait only bounds a failing run: it is
    // long enough for a loaded machine (the demo bank took 12 s on one) and leaves the signalled quit
    // time to show inside the run's own limit.
    options.timeout = SanitizedBuild() ? 180s : 90s;
    options.signalWhen = [&folder, &d, start = std::chrono::steady_clock::now()] {
        if (folder.Exists("Zorva.log") && folder.Read("Zorva.log").find(d.quitAfter) != std::string::npos)
            return true;
        return std::chrono::steady_clock::now() - start > (SanitizedBuild() ? 120s : 60s);
    };
    GameRun run = folder.Run(options);
    EXPECT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    if (run.signalledAt.count() < 0) {
        // A bank that loads leads to the main menu, which quits by itself (-quitatmenu): a busy machine can
        // get there before the signal goes, a normal end. A bank load that never ends never gets there, so
        // that case is always signalled and timed below.
        EXPECT_TRUE(run.LogHas("Main menu: quit (-quitatmenu)"))
            << "ended before the signal" << run.Describe();
    } else {
        // The quit waits for the banks to unload: within 5 s in all. A sanitizer on a busy machine
        // stretches the shutdown several times over. A quit that waits for a bank load that never ends
        // runs into the time-out.
        EXPECT_LT(run.duration - run.signalledAt, SanitizedBuild() ? 12s : 5s)
            << "slow to quit after SIGTERM" << run.Describe();
    }
    for (const std::string& line : d.logLines)
        EXPECT_TRUE(run.LogHas(line)) << "missing in the log: " << line << run.Describe();
    for (const std::string& line : d.renderLogLines)
        EXPECT_TRUE(run.RenderLogHas(line)) << "missing in the render log: " << line << run.Describe();
}

INSTANTIATE_TEST_SUITE_P(
    GameRun, DamagedContent,
    ::testing::Values(
        // A vertex buffer whose length disagrees with its data fails its deferred load: the bank goes on
        // without it and says so.
        Damage{
            .name = "VertexLengthAboveItsData",
            .setUp = Graphics({{kDemoVertexLength, R"({"name": "Length", "type": "UINT32", "value": 100})"}}),
            .logLines =
                {"Bank zorva.bnk: record Data\\Build\\Meshes\\DEMO.VB refused: its graphics did not load",
                 "Bank zorva.bnk loaded (id 0x5A4F52564144454D), 1 record refused"},
            .renderLogLines = {"Data holds fewer than 100 bytes"}},
        Damage{.name = "VertexLengthAllOnes",
               .setUp = Graphics({{kDemoVertexLength,
                                   R"({"name": "Length", "type": "UINT32", "value": 4294967295})"}}),
               .logLines = {"Bank zorva.bnk loaded (id 0x5A4F52564144454D), 1 record refused"}},
        Damage{.name = "VertexLengthBeyondAnyBuffer",
               .setUp = Graphics({{kDemoVertexLength,
                                   R"({"name": "Length", "type": "UINT32", "value": 2147483647})"}}),
               .logLines = {"Bank zorva.bnk: record Data\\Build\\Meshes\\DEMO.VB refused: its graphics did "
                            "not load",
                            "Bank zorva.bnk loaded (id 0x5A4F52564144454D), 1 record refused"},
               .renderLogLines = {"oxGfxVertexBuffer::LinkRecord() - Length 2147483647 is too large"}},
        Damage{
            .name = "VertexDataEmpty",
            .setUp = Graphics({{kDemoVertexData, R"("Data", "type": "UINT8", "array": true, "values": [])"}}),
            .logLines = {"Bank zorva.bnk: record Data\\Build\\Meshes\\DEMO.VB refused: its graphics did "
                         "not load",
                         "Bank zorva.bnk loaded (id 0x5A4F52564144454D), 1 record refused"},
            .renderLogLines = {"oxGfxVertexBuffer::LinkRecord() - Data holds fewer than 96 bytes"}},
        Damage{.name = "VertexDataOfFiveBytes",
               .setUp = Graphics({{kDemoVertexData,
                                   R"("Data", "type": "UINT8", "array": true, "values": [0, 0, 0, 0, 63])"}}),
               .logLines = {"Bank zorva.bnk: record Data\\Build\\Meshes\\DEMO.VB refused: its graphics did "
                            "not load",
                            "Bank zorva.bnk loaded (id 0x5A4F52564144454D), 1 record refused"},
               .renderLogLines = {"oxGfxVertexBuffer::LinkRecord() - Data holds fewer than 96 bytes"}},
        // The light shaft's material is bound through the bank's file references, whatever name its record
        // gives the render library: a vertex buffer named as the material, or the material renamed, leaves
        // the spot its shaft.
        Damage{.name = "ShaftMaterialIsAVertexBuffer",
               .setUp = Graphics({{Name("0x4D41540000000001"), Name("0x4D41540000000099")},
                                  {Name("0x5642000000000001"), Name("0x4D41540000000001")}}),
               .logLines = {"Light DemoShaft: spot, shaft, shadows"}},
        // A material no bank holds: the geometry that names it makes a placeholder of that name.
        Damage{.name = "ShaftMaterialInNoBank",
               .setUp = Graphics({{Name("0x4D41540000000001"), Name("0x4D41540000000099")}}),
               .logLines = {"Bank zorva.bnk loaded", "Light DemoShaft: spot, shaft, shadows"},
               .renderLogLines = {"oxGfxGenericGeometry::Load() - Geometry 47454F4D00000001: part 0 names "
                                  "material 4D41540000000001, which no bank holds"}},
        Damage{.name = "NoLevelsInTheSet",
               .setUp = Graphics({{R"({"name": "NbLods", "type": "UINT32", "value": 1})",
                                   R"({"name": "NbLods", "type": "UINT32", "value": 0})"}}),
               .logLines = {"Bank zorva.bnk loaded", "Light DemoShaft: spot, shaft, shadows"}},
        Damage{.name = "LevelNamesAnAbsentGeometry",
               .setUp = Graphics({{R"("Geometry", "type": "UINT64", "value": "0x47454F4D00000001")",
                                   R"("Geometry", "type": "UINT64", "value": "0x47454F4D00000077")"}}),
               .logLines = {"Bank zorva.bnk loaded"},
               .renderLogLines = {"oxGfxGenericLod::Load() - Set 474C4F4400000001: level 0 names geometry "
                                  "47454F4D00000077, which no bank holds: the level is empty"}},
        Damage{.name = "LevelNamesAMaterial",
               .setUp = Graphics({{R"("Geometry", "type": "UINT64", "value": "0x47454F4D00000001")",
                                   R"("Geometry", "type": "UINT64", "value": "0x4D41540000000001")"}}),
               .logLines = {"Bank zorva.bnk loaded"},
               .renderLogLines = {"oxGfxGenericLod::Load() - Set 474C4F4400000001: level 0 names "
                                  "4D41540000000001, which is no geometry: the level is empty"}},
        // Values checked against what they index.
        Damage{.name = "PrimitiveCountAllOnes",
               .setUp = Graphics({{R"({"name": "PrimitiveCount", "type": "UINT32", "value": 2})",
                                   R"({"name": "PrimitiveCount", "type": "UINT32", "value": 4294967295})"}}),
               .logLines = {"Bank zorva.bnk loaded"},
               .renderLogLines = {"oxGfxGenericGeometry::Load() - Geometry 47454F4D00000001: part 0 draws",
                                  "beyond the 6 its index buffer holds: the part is left out"}},
        // An index past the four vertices of the buffer the part draws from: checked once both buffers
        // hold their data, the part is left out.
        Damage{.name = "IndexBeyondTheVertices",
               .setUp = Graphics(
                   {{R"("Data16", "type": "UINT16", "array": true, "values": [0, 3, 2, 0, 1, 3])",
                     R"("Data16", "type": "UINT16", "array": true, "values": [0, 3, 2, 0, 1, 65535])"}}),
               .logLines = {"Bank zorva.bnk loaded"},
               .renderLogLines =
                   {"oxGfxGenericGeometry::Load() - Geometry 47454F4D00000001: part 0 reaches vertex "
                    "65535, beyond the 4 vertices of vertex buffer 5642000000000001 block 0: the "
                    "part is left out"}},
        Damage{.name = "StrideZero",
               .setUp = Graphics({{R"({"name": "Stride", "type": "UINT32", "value": 24})",
                                   R"({"name": "Stride", "type": "UINT32", "value": 0})"}}),
               .logLines = {"Bank zorva.bnk: record Data\\Build\\Meshes\\DEMO.VB refused: the render library "
                            "refused it"},
               .renderLogLines =
                   {"oxGfxVertexBuffer::LoadRecord() - Vertex buffer 5642000000000001: block 0 has "
                    "stride 0 and starts at byte 0 of 96: the buffer is refused"}},
        // A block declaring more vertex elements than a layout holds: its buffer is refused rather than drawn
        // with a layout cut short, and the bank counts the record.
        Damage{.name = "SeventeenVertexElements",
               .setUp = Graphics({{kDemoVertexElement, SeventeenElements()}}),
               .logLines = {"Bank zorva.bnk: record Data\\Build\\Meshes\\DEMO.VB refused: the render library "
                            "refused it",
                            "Bank zorva.bnk loaded (id 0x5A4F52564144454D), 1 record refused"},
               .renderLogLines = {"oxGfxVertexBuffer::LoadRecord() - Vertex buffer 5642000000000001: block 0 "
                                  "declares more than 16 vertex elements: the buffer is refused"}},
        // Records that name what no bank holds are refused, each with a line, and counted.
        Damage{
            .name = "InstanceNamesAnAbsentSet",
            .setUp = Graphics({{R"("Geom", "type": "UINT64", "value": "0x474C4F4400000001")",
                                R"("Geom", "type": "UINT64", "value": "0x474C4F4400000077")"}}),
            .logLines = {"Bank zorva.bnk: record Data\\Build\\Meshes\\DEMO.INS refused: the render library "
                         "refused it",
                         "Bank zorva.bnk loaded (id 0x5A4F52564144454D), 1 record refused"},
            .renderLogLines = {"oxGfxInstance::Load() - Instance 494E535400000001 names geometry "
                               "474C4F4400000077, which no bank holds"}},
        Damage{
            .name = "LightNamesAnAbsentNode",
            .setUp = Graphics(
                {{R"("Node", "type": "UINT64", "value": "0x4E4F444500000001"}, {"name": "AmbientColor")",
                  R"("Node", "type": "UINT64", "value": "0x4E4F444500000077"}, {"name": "AmbientColor")"}}),
            .logLines = {"Bank zorva.bnk: record Data\\Build\\Lights\\DEMO_SUN.LIG refused: the render "
                         "library refused it",
                         "Bank zorva.bnk loaded (id 0x5A4F52564144454D), 1 record refused"},
            .renderLogLines =
                {"oxGfxLight::Load() - Light 444C494700000001 names node 4E4F444500000077, which "
                 "no bank holds"}},
        Damage{
            .name = "MultipleInstanceDeclaresNoPlants",
            .setUp = Graphics({{R"({"name": "NbDatas", "type": "UINT32", "value": 16})",
                                R"({"name": "NbDatas", "type": "UINT32", "value": 0})"}}),
            .logLines = {"Bank zorva.bnk: record Data\\Build\\Vegetation\\DEMO.MULI refused: the render "
                         "library refused it",
                         "Bank zorva.bnk loaded (id 0x5A4F52564144454D), 1 record refused"},
            .renderLogLines = {"oxGfxMultipleInstance::Load() - Multiple instance 4D554C4900000001 declares "
                               "no plants: the record is refused"}},
        // A blend mode beyond what the material's state word holds refuses the material.
        Damage{.name = "BlendModeBeyondItsField",
               .setUp = Graphics({{R"({"name": "SrcBlend", "type": "UINT8", "value": 4})",
                                   R"({"name": "SrcBlend", "type": "UINT8", "value": 255})"}}),
               .logLines = {"Bank zorva.bnk: record Data\\Build\\Materials\\DEMO.MAT refused: the render "
                            "library refused it"},
               .renderLogLines = {"oxGfxMaterial::Load() - Material 4D41540000000001: SrcBlend 255 is beyond "
                                  "15: the material is refused"}},
        Damage{.name = "GeometryNamesAnAbsentMaterial",
               .setUp = Graphics({{R"("Material", "type": "UINT64", "value": "0x4D41540000000001")",
                                   R"("Material", "type": "UINT64", "value": "0x4D41540000000077")"}}),
               .logLines = {"Bank zorva.bnk loaded"},
               .renderLogLines = {"oxGfxGenericGeometry::Load() - Geometry 47454F4D00000001: part 0 names "
                                  "material 4D41540000000077, which no bank holds: it draws with the invalid "
                                  "shader until one is loaded"}},
        // The entity table's array of items with its offset damaged: no entity of it is made, and the bank
        // says so rather than "0 entities created" alone.
        Damage{
            .name = "EntityTableOffsetDamaged",
            .setUp = TableArrayOffset("Entity", "Items"),
            .logLines = {"Bank zorva.bnk: record Entity.Items refused: its items lie outside the file: none "
                         "of them is created",
                         "Bank zorva.bnk loaded (id 0x5A4F52564144454D), 1 record refused"}},
        // The vegetation zone's entry emptied, or its tree's header damaged: the zone is refused with a line.
        Damage{.name = "VegetationEntryOfSizeZero",
               .setUp = MainBank({{kDemoVegetationEntry,
                                   R"({"name": "Data\\Build\\Vegetation\\DEMO.VEG", "codes": [0, 0], )"
                                   R"("file": "EMPTY.BIN", "unused": )"}}),
               .logLines = {"Bank zorva.bnk: record Data\\Build\\Vegetation\\DEMO.VEG refused: its entry is "
                            "empty: no vegetation zone is made",
                            "Bank zorva.bnk loaded (id 0x5A4F52564144454D), 1 record refused"}},
        Damage{
            .name = "VegetationEntryOutsideTheFile",
            .setUp = EntryOutsideTheFile("zorva.bnk", "Data\\Build\\Vegetation\\DEMO.VEG"),
            .logLines = {"Bank zorva.bnk: record Data\\Build\\Vegetation\\DEMO.VEG refused: its entry 1 lies "
                         "outside the file",
                         "Bank zorva.bnk loaded (id 0x5A4F52564144454D), 1 record refused"}},
        Damage{
            .name = "VegetationTreeHeaderDamaged",
            .setUp = MainBank({{kDemoVegetationSize, R"({"name": "Size", "type": "FLOAT", "value": -2})"}}),
            .logLines = {"Bank zorva.bnk: record Data\\Build\\Vegetation\\DEMO.VEG refused: its vegetation "
                         "zone could not be read",
                         "Bank zorva.bnk loaded (id 0x5A4F52564144454D), 1 record refused"}},
        // The height map's sphere tree names more nodes with children than it holds: the height map is
        // refused with a line and counted, and so is the instance that draws it.
        Damage{
            .name = "HeightMapTreeHeaderDamaged",
            .setUp = Graphics({{R"({"name": "HBSAtomic", "type": "UINT32", "value": 85})",
                                R"({"name": "HBSAtomic", "type": "UINT32", "value": 86})"}}),
            .logLines = {"Bank zorva.bnk: record Data\\Build\\Terrain\\DEMO.HEMA refused: the render "
                         "library refused it",
                         "Bank zorva.bnk: record Data\\Build\\Terrain\\DEMO_TERRAIN.INS refused: the render "
                         "library refused it",
                         "Bank zorva.bnk loaded (id 0x5A4F52564144454D), 2 records refused"},
            .renderLogLines = {"oxGfxPCHeightmap::Load() - Height map 48454D4100000001: its sphere tree "
                               "(HBSAtomic 86, 341 spheres) is damaged: HBSAtomic names nodes whose children "
                               "lie beyond its spheres: the height map is refused"}},
        // Bytes of the demo geometry's data tree flipped: the tree's node words and the slot of its parts.
        // Whatever the geometry reader makes of them, the game goes on and no sanitizer reports.
        Damage{
            .name = "GeometryTreePartCount",
            .setUp = GeometryTreeByte(
                [](const uint8_t* image, const oxXMBNode& root) { return PartsSlot(image, root) + 1; }, 0x01),
            .logLines = {"Bank zorva.bnk loaded"},
            .renderLogLines = {"oxGfxGenericGeometry::Load() - Geometry 47454F4D00000001: its SubGeometries "
                               "cannot be read: it has no parts"}},
        Damage{.name = "GeometryTreePartOffset",
               .setUp = GeometryTreeByte([](const uint8_t* image,
                                            const oxXMBNode& root) { return PartsSlot(image, root) + 4; },
                                         0x04),
               .logLines = {"Bank zorva.bnk loaded"},
               .renderLogLines = {"oxGfxGenericPrimitive::Load() - The record is no primitive (its FourCC is "
                                  "wrong): the primitive is refused"}},
        // The type word of the descriptor that the records' UINT32 values share, FourCC among them: the
        // geometry's FourCC reads as a float and names no resource type: the record is refused.
        Damage{
            .name = "GeometryTreeScalarTypeWord",
            .setUp = GeometryTreeByte(
                [](const uint8_t* image, const oxXMBNode&) {
                    const size_t root = Descriptor(image, Word(image + 24));
                    return Descriptor(image, Word(image + ChildWord(image, root, "FourCC")) & 0x3FFFFFFF);
                },
                0x02),
            .logLines = {"Bank zorva.bnk: record Data\\Build\\Meshes\\DEMO.GEO refused: the render library "
                         "refused it",
                         "Bank zorva.bnk loaded (id 0x5A4F52564144454D), 1 record refused"}},
        // The root's child count cut from six to two: its index buffer is gone, and the geometry with it.
        Damage{
            .name = "GeometryTreeRootChildCount",
            .setUp = GeometryTreeByte([](const uint8_t* image,
                                         const oxXMBNode&) { return Descriptor(image, Word(image + 24)); },
                                      0x40),
            .logLines = {"Bank zorva.bnk: record Data\\Build\\Meshes\\DEMO.GEO refused: the render library "
                         "refused it",
                         "Bank zorva.bnk loaded (id 0x5A4F52564144454D), 1 record refused"},
            .renderLogLines = {"oxGfxGenericGeometry::Load() - Geometry 47454F4D00000001 has no usable index "
                               "buffer"}},
        Damage{.name = "GeometryTreePrimitiveChildOffset",
               .setUp = GeometryTreeByte(
                   [](const uint8_t* image, const oxXMBNode&) {
                       return ChildWord(image, PrimitiveDescriptor(image), "PrimitiveCount");
                   },
                   0x01),
               .logLines = {"Bank zorva.bnk loaded"},
               .renderLogLines =
                   {"oxGfxGenericPrimitive::Load() - Vertex buffer 0 has no block 0: the primitive "
                    "has no vertex layout"}},
        Damage{
            .name = "FileIndexOutOfRange",
            .setUp =
                Graphics({{R"("FileIndices", "type": "UINT32", "array": true, "values": [0, 1, 2, 3, 4, 5, )"
                           R"(6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,)",
                           R"("FileIndices", "type": "UINT32", "array": true, "values": [0, 1, 2, 3, 4, 5, )"
                           R"(6, 7, 8, 9, 10, 11, 12, 13, 14, 9999, 16,)"}}),
            .logLines = {"Bank zorva.bnk: record 15 of kind 1670 refused: its file index 9999 names no entry "
                         "of the file",
                         "Bank zorva.bnk loaded (id 0x5A4F52564144454D), 1 record refused"}},
        // The main bank's records of the effects, particles, physics, liquids, clips and language files,
        // each cut short: each is refused with a line that names its entry and says why, and counted.
        Damage{
            .name = "EffectBlockCut",
            .setUp = EntryCutTo("zorva.bnk", "Data\\Build\\Fx\\DEMO_SPARKS.FX", 1),
            .logLines = {"Bank zorva.bnk: record Data\\Build\\Fx\\DEMO_SPARKS.FX refused: its effect block "
                         "is too short to name its type (1 bytes)",
                         "Bank zorva.bnk loaded (id 0x5A4F52564144454D), 1 record refused"}},
        Damage{.name = "ParticleImageCut",
               .setUp = EntryCutTo("zorva.bnk", "Data\\Build\\Particles\\DEMO_SPARKS.PRT", 16),
               .logLines = {"Bank zorva.bnk: record Data\\Build\\Particles\\DEMO_SPARKS.PRT refused: its "
                            "particle image is damaged (header)",
                            "Bank zorva.bnk loaded (id 0x5A4F52564144454D), 1 record refused"}},
        Damage{.name = "PhysicsDataCut",
               .setUp = EntryCutTo("zorva.bnk", "Data\\Build\\Physics\\DEMO.PHY", 8),
               .logLines = {"Bank zorva.bnk: record Data\\Build\\Physics\\DEMO.PHY refused: its physics "
                            "data block is shorter than its header",
                            "Bank zorva.bnk loaded (id 0x5A4F52564144454D), 1 record refused"}},
        Damage{.name = "PathPhysicsCut",
               .setUp = EntryCutTo("zorva.bnk", "Data\\Build\\Physics\\DEMO_PATH.PHY", 8),
               .logLines = {"Bank zorva.bnk: record Data\\Build\\Physics\\DEMO_PATH.PHY refused: its "
                            "physics data block is shorter than its header (a path set)",
                            "Bank zorva.bnk loaded (id 0x5A4F52564144454D), 1 record refused"}},
        Damage{.name = "LiquidObjectCut",
               .setUp = EntryCutTo("zorva.bnk", "Data\\Build\\Physics\\POOL.LIQ", 20),
               .logLines = {"Bank zorva.bnk: record Data\\Build\\Physics\\POOL.LIQ refused: its physics "
                            "object's elements run past its end",
                            "Bank zorva.bnk loaded (id 0x5A4F52564144454D), 1 record refused"}},
        Damage{.name = "ClipCut",
               .setUp = EntryCutTo("zorva.bnk", "Data\\Build\\Anims\\DOOR.ANM", 12),
               .logLines = {"Bank zorva.bnk: record Data\\Build\\Anims\\DOOR.ANM refused: its animation "
                            "414E494D00000001 is left out: it holds no animation block",
                            "Bank zorva.bnk loaded (id 0x5A4F52564144454D), 1 record refused"}},
        Damage{.name = "LanguageFileCut",
               .setUp = EntryCutTo("zorva.bnk", "Data\\Build\\Texts\\DEMO.LNG", 40),
               .logLines = {"Bank zorva.bnk: record Data\\Build\\Texts\\DEMO.LNG refused: its language "
                            "file could not be read",
                            "Bank zorva.bnk loaded (id 0x5A4F52564144454D), 1 record refused"}},
        // A light that is its own group, and a light and its group that hold one another: every walk up
        // the groups at the bank's enabling would run for ever. The chain is refused with a line naming its
        // entities, the bank goes on and the game quits on the signal.
        Damage{.name = "LightIsItsOwnGroup",
               .setUp = MainBank({{kDemoLampParent, R"({"name": "ParentGroup", "type": "UINT64", )"
                                                    R"("value": "0x454E540000000050"})"}}),
               .logLines = {"Bank zorva.bnk: entities DemoLamp: their ParentGroup chain closes on itself: it "
                            "is refused, each of them stays out of any group",
                            "Bank zorva.bnk loaded"}},
        Damage{.name = "LightAndItsGroupHoldOneAnother",
               .setUp = MainBank(
                   {{R"({"name": "__Name", "type": "STRING", "value": "LampGroup"},)",
                     R"({"name": "__Name", "type": "STRING", "value": "LampGroup"}, )"
                     R"({"name": "ParentGroup", "type": "UINT64", "value": "0x454E540000000050"},)"}}),
               .logLines =
                   {"Bank zorva.bnk: entities LampGroup, DemoLamp: their ParentGroup chain closes on itself",
                    "Bank zorva.bnk loaded"}},
        // Decal generators whose lengths lie beyond any level would cast rays whose lengths overflow: the
        // generator is refused at load with a line, and the game goes on.
        Damage{.name = "DecalTrailReachBeyondAnyLevel",
               .setUp = MainBank({{R"({"name": "DistMaxRaycast", "type": "FLOAT", "value": 4.0})",
                                   R"({"name": "DistMaxRaycast", "type": "FLOAT", "value": 3e38})"}}),
               .logLines = {"Decal generator DemoTrail: its DistMaxRaycast (3e+38) is not finite or beyond "
                            "any level: the generator is refused, it makes no decals",
                            "Bank zorva.bnk loaded"}},
        Damage{
            .name = "DecalBurstAngleBeyondAnyLevel",
            .setUp = MainBank({{R"({"name": "Angle", "type": "FLOAT", "value": 1.0})",
                                R"({"name": "Angle", "type": "FLOAT", "value": -3e38})"}}),
            .logLines = {"Decal generator DemoBurst: its Angle (-3e+38) is not finite or beyond any level: "
                         "the generator is refused, it makes no decals",
                         "Bank zorva.bnk loaded"}},
        // The Door's animation track and the Watcher's face, cut short: each refused with a line, where
        // they vanished without a word (the Door's track messages and effects, "0 face bones").
        Damage{.name = "AnimationTrackCut",
               .setUp = EntryCutTo("zorva.bnk", "Data\\Build\\Anims\\DOOR.TRK", 12),
               .logLines = {"Bank zorva.bnk: record Data\\Build\\Anims\\DOOR.TRK refused: its animation "
                            "track has no readable DATA block (12 bytes): its keys are not played",
                            "Bank zorva.bnk loaded (id 0x5A4F52564144454D), 1 record refused"}},
        Damage{.name = "FaceActorCut",
               .setUp = EntryCutTo("zorva.bnk", "Data\\Build\\Faces\\WATCHER.FXA", 40),
               .logLines = {"Bank zorva.bnk: record Data\\Build\\Faces\\WATCHER.FXA refused: its face "
                            "actor could not be read: the face has no bones and plays nothing",
                            "Bank zorva.bnk loaded"}},
        Damage{.name = "FaceAnimationSetCut",
               .setUp = EntryCutTo("zorva.bnk", "Data\\Build\\Faces\\WATCHER_TALK.FXS", 40),
               .logLines = {"Bank zorva.bnk: record Data\\Build\\Faces\\WATCHER_TALK.FXS refused: its "
                            "face animation set could not be read: none of its animations is played",
                            "Bank zorva.bnk loaded (id 0x5A4F52564144454D), 1 record refused"}},
        // A video setup's entry of an effect type that names no effect, or with a threshold no picture can
        // use: the entry is left out with a line, the setup's other entries stay.
        Damage{
            .name = "VideoSetupEffectTypeUnknown",
            .setUp = MainBank({{R"({"name": "if", "type": "SINT32", "array": true, "values": [6]})",
                                R"({"name": "if", "type": "SINT32", "array": true, "values": [99]})"}}),
            .logLines = {"Video setup DemoDefault: entry 0 has effect type 99, which names no effect: it is "
                         "left out",
                         "Bank zorva.bnk loaded"}},
        Damage{
            .name = "VideoSetupBloomThresholdHuge",
            .setUp = MainBank({{R"({"name": "LuminanceStartBloom", "type": "FLOAT", "value": 0.7})",
                                R"({"name": "LuminanceStartBloom", "type": "FLOAT", "value": 3e38})"}}),
            .logLines = {"Video setup DemoDefault: entry 0 (Bloom) has LuminanceStartBloom 3e+38, not finite "
                         "or beyond 1e+06: the entry is left out",
                         "Bank zorva.bnk loaded"}},
        // A video setup's count beyond any level's (the rail's blur passes), and a depth of field aiming at
        // an entity no bank holds: the first entry is left out, the second goes on without its target,
        // each with a line.
        Damage{
            .name = "VideoSetupBlurPassesHuge",
            .setUp = MainBank({{R"({"name": "NbPass", "type": "SINT32", "value": 4})",
                                R"({"name": "NbPass", "type": "SINT32", "value": 2000000000})"}}),
            .logLines = {"Video setup DemoRail: entry 1 (RadialBlur) has NbPass 2000000000, beyond 64: the "
                         "entry is left out",
                         "Bank zorva.bnk loaded"}},
        Damage{
            .name = "VideoSetupTargetInNoBank",
            .setUp = MainBank(
                {{R"({"name": "OptionnalTargetEntity", "type": "UINT64", "value": "0x454E540000000004"})",
                  R"({"name": "OptionnalTargetEntity", "type": "UINT64", "value": "0x454E54000000BAD0"})"}}),
            .logLines = {"Video setup DemoRail: entry 0 (DOF) has OptionnalTargetEntity 0x454E54000000BAD0, "
                         "which no bank holds: the effect goes on without it",
                         "Bank zorva.bnk loaded"}},
        // The language file cut in half: the languages whose records were cut off are named, one line each;
        // the two read whole are kept.
        Damage{.name = "LanguageFileCutInHalf",
               .setUp = EntryCutToShare("zorva.bnk", "Data\\Build\\Texts\\DEMO.LNG", 0.5),
               .logLines =
                   {"Language file: 194 texts in EN FR",
                    "Language file: language record 2 has no readable LanguageId: its texts are left out",
                    "Language file: language record 3 has no readable LanguageId: its texts are left out",
                    "Bank zorva.bnk loaded"}},
        // The head-up movie's reference changed: the bank has no movie of its name.
        Damage{.name = "HudMovieMissing",
               .setUp = MainBank({{R"("values": ["0x44454D4F48554431", "0x57454C434F4D4531", )",
                                   R"("values": ["0x44454D4F48554439", "0x57454C434F4D4531", )"}}),
               .logLines = {"Bank zorva.bnk: record DEMOHUD1 refused: the head-up movie is missing from the "
                            "bank's movies: no head-up display is shown"},
               .quitAfter = "record DEMOHUD1 refused"},
        // The script CONF.INI runs after the main bank is not in the game folder.
        Damage{.name = "DemoScriptMissing",
               .setUp = [](GameFolder& folder) { folder.Remove("DEMO.LUA"); },
               .logLines = {"Script DEMO.LUA ([Scripts] ExecuteScriptAfterMainBank) not run: the file cannot "
                            "be read",
                            "Bank zorva.bnk loaded"},
               // The script runs once the game data is ready, after the bank's line.
               .quitAfter = "ExecuteScriptAfterMainBank) not run"}),
    [](const ::testing::TestParamInfo<Damage>& info) { return info.param.name; });

// The demo chapter's calm music, its sound cut to half its bytes: the stream plays what is there and says
// so, as a cut sound does, and the music goes on.
TEST(GameRun, AMusicStreamCutShortSaysSoAndPlaysWhatIsThere) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    EntryCutToShare("zorva.bnk", "Data\\Sound\\MUSIC_A.WAV", 0.5)(folder);
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "Music DemoMusic: container MusicCalm plays";
    GameRun run = folder.Run(options);
    EXPECT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    const std::vector<std::string> lines = run.LogLines("Music stream of MusicCalm (sound ");
    ASSERT_EQ(lines.size(), 1u) << run.Describe();
    EXPECT_NE(
        lines[0].find(
            "its sound file's header claims 96044 bytes, its entry holds 48022; the 48022 there are played"),
        std::string::npos)
        << lines[0];
    EXPECT_TRUE(run.LogHas("Music DemoMusic: container MusicCalm plays")) << run.Describe();
}

// A shader list of 20,000 repeated lines loads its shader once and says how many it skipped; the game
// starts as usual.
TEST(GameRun, RepeatedShaderListEntriesAreSkippedAndCounted) {
    GameFolder folder;
    const std::string list = folder.Read("ShaderCache/Shaders.lst");
    const std::string first = list.substr(0, list.find('\n') + 1);
    std::string repeated = list;
    for (int i = 0; i < 20000; ++i)
        repeated += first;
    folder.Write("ShaderCache/Shaders.lst", repeated);
    GameRun run = folder.Run();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.RenderLogHas("Shaders.lst: 20000 repeated entries skipped")) << run.Describe();
    EXPECT_TRUE(run.LogHas("Bank zorva.bnk loaded (id 0x5A4F52564144454D)")) << run.Describe();
    EXPECT_FALSE(run.LogHas("allocation fail")) << run.Describe();
}

// What the gl backend's start-up meets on a machine without what it needs: the render log says what was
// missing, not that the card has too little memory.
TEST(GameRun, AGlDeviceThatCannotBeMadeSaysWhy) {
    struct Case {
        const char* what;
        std::pair<std::string, std::string> env;
        const char* reason;
    };
    const Case cases[] = {
        {"no EGL vendor library",
         {"__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent/egl_vendor.json"},
         "no EGL vendor library"},
        {"a driver that offers OpenGL 2.1 only",
         {"MESA_GL_VERSION_OVERRIDE", "2.1"},
         "gl: CreateDevice: EGL cannot create an OpenGL 3.3 compatibility context: the driver offers no such "
         "version"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameFolder folder;
        folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
        RunOptions options;
        options.env = {c.env};
        GameRun run = folder.Run(options);
        EXPECT_FALSE(run.timedOut) << run.Describe();
        EXPECT_TRUE(run.RenderLogHas(c.reason)) << run.Describe();
    }
}

}  // namespace
}  // namespace zorva::test
