#include "engine/render/core/shaders/specmanager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "engine/platform/strings/name_hash.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/records/typeregistry.h"
#include "engine/render/core/shaders/shadermanager.h"
#include "tests/engine/render/core/capture.h"
#include "tests/engine/render/core/records/record_fixture.h"

namespace {

uint64_t H(const char* name) {
    return oxGfxHashcode::FromString(name).value;
}

// The library's singletons (id manager, pool registry, option-set manager, option registry) for one test.
class SpecTest : public testing::Test {
  protected:
    SpecTest() : specs(Started()) {}
    ~SpecTest() override { oxGfxGenericLib::Term(); }
    static oxGfxGenericSpecManager& Started() {
        EXPECT_EQ(oxGfxGenericLib::PreInit(), 0u);
        oxGfxGenericSpecManager::SetThreadSlot(0);
        return *g_GfxSpecManager;
    }
    oxGfxGenericSpecManager& specs;
};

TEST_F(SpecTest, KeysAreTheHashOfTheSortedEntryBytes) {
    EXPECT_EQ(H("nbUV"), 0x3E4D5EFFC1A9D081ull);
    EXPECT_EQ(H("NBUV"), H("nbuv"));  // option names are case-insensitive
    // One entry: {hash low, hash high, value, 0}, little-endian.
    const uint32_t bytes[4] = {0xC1A9D081u, 0x3E4D5EFFu, 2, 0};
    EXPECT_EQ(HashNameCrc64(bytes, sizeof(bytes), false), 0x25E77CD57AF59F5Dull);

    uint64_t handle = 0;
    specs.SetSpecValue(handle, H("nbUV"), 2);
    EXPECT_EQ(handle, 0x25E77CD57AF59F5Dull);
    EXPECT_EQ(specs.GetSpecValue(handle, H("nbUV")), 2u);
    specs.SetSpecValue(handle, H("nbUV"), 0);
    EXPECT_EQ(handle, 0u);

    struct Case {
        std::vector<std::pair<const char*, uint32_t>> options;
        uint64_t key;
    };
    const Case cases[] = {
        {{{"useColorMap", 1}}, 0x92E6C8D51F5BF516ull},
        {{{"LightType0", 6}, {"NumLights", 1}}, 0xFEBC1E98CB9FBAFFull},
        {{{"NumLights", 1}, {"LightType0", 6}}, 0xFEBC1E98CB9FBAFFull},
        {{{"nbUV", 1}, {"useColorMap", 1}}, 0x8C8868C81BE787ABull},
        {{{"useColorMap", 1}, {"nbUV", 1}}, 0x8C8868C81BE787ABull},
        {{{"useColorMap", 1}, {"nbUV", 3}, {"nbUV", 1}}, 0x8C8868C81BE787ABull},  // replaced value
        {{{"useColorMap", 1}, {"Other", 4}, {"nbUV", 1}, {"Other", 0}}, 0x8C8868C81BE787ABull},  // removed
        {{{"nbUV", 0}}, 0},
    };
    for (const Case& c : cases) {
        uint64_t h = 0;
        for (const auto& [name, value] : c.options)
            specs.SetSpecValue(h, H(name), value);
        EXPECT_EQ(h, c.key) << c.options.size();
    }
}

TEST_F(SpecTest, EqualSetsShareOneStoredSpecAndItsUseCount) {
    uint64_t a = 0, b = 0;
    specs.SetSpecValue(a, H("nbUV"), 1);
    specs.SetSpecValue(a, H("useColorMap"), 1);
    specs.SetSpecValue(b, H("useColorMap"), 1);
    specs.SetSpecValue(b, H("nbUV"), 1);
    ASSERT_EQ(a, 0x8C8868C81BE787ABull);
    ASSERT_EQ(b, a);
    ASSERT_NE(specs.Find(a), nullptr);
    EXPECT_EQ(specs.Find(a)->useCount, 2u);
    // The one-option sets the two passed through have no use left.
    uint64_t single = 0;
    specs.SetSpecValue(single, H("useColorMap"), 1);
    EXPECT_EQ(specs.Find(single)->useCount, 1u);

    // Setting the value an option set already has keeps the key and every count.
    const uint64_t before = a;
    specs.SetSpecValue(a, H("nbUV"), 1);
    EXPECT_EQ(a, before);
    EXPECT_EQ(specs.Find(a)->useCount, 2u);
    // Removing an option the option set lacks keeps it too.
    specs.SetSpecValue(a, H("Missing"), 0);
    EXPECT_EQ(a, before);
    EXPECT_EQ(specs.Find(a)->useCount, 2u);

    EXPECT_EQ(specs.GetSpecValue(a, H("Missing")), 0u);
    EXPECT_EQ(specs.GetSpecValue(0x1234, H("nbUV")), 0u);  // unknown key
    EXPECT_FALSE(specs.HasSpec(0));
}

TEST_F(SpecTest, FormatSpecWritesEveryEntryWithItsName) {
    uint64_t h = 0;
    specs.SetSpecValue(h, H("nbUV"), 2);
    char text[256];
    specs.FormatSpec(h, text, sizeof(text));
    EXPECT_STREQ(text, "{ ( nbUV(3E4D5EFFC1A9D081) = 2 ) }\n");
    specs.FormatSpec(0x42, text, sizeof(text));
    EXPECT_STREQ(text, "{ }\n");
    // A small buffer is cut, never overrun.
    char small[8];
    std::memset(small, 'x', sizeof(small));
    specs.FormatSpec(h, small, sizeof(small));
    EXPECT_EQ(std::strlen(small), sizeof(small) - 1);
}

TEST_F(SpecTest, ShaderKeysAndTheBuildReportUseTheSpecKey) {
    const oxGfxHashcode invalid = oxGfxHashcode::FromString("InvalidShader");
    EXPECT_EQ(oxGfxShaderKey(0, invalid, kGfxNoShaderOptions).value, 0x60566B175FE4E697ull);
    EXPECT_EQ(oxGfxShaderKey(1, invalid, kGfxNoShaderOptions).value, 0x76457C1748F5E19Cull);

    uint64_t spec = 0;
    specs.SetSpecValue(spec, H("useColorMap"), 1);
    const oxGfxHashcode quad = oxGfxHashcode::FromString("ScreenQuadShader");
    EXPECT_EQ(quad.value, 0x58B9CDD948294F80ull);
    EXPECT_EQ(oxGfxShaderKey(0, quad, oxGfxHashcode{spec}).value, 0x325FEA65F2168386ull);

    // With nothing stored the request is reported as a build with the option-set key and the option set's
    // text.
    ChannelCapture channel;
    oxGfxResource *vertex = nullptr, *pixel = nullptr;
    EXPECT_EQ(g_GfxShaderManager->GetShader(oxGfxHashcode{spec}, &vertex, &pixel, 0, quad), 1u);
    bool reported = false;
    for (const std::string& line : channel.Lines())
        reported |= line.find(
                        " - Building Shader [ScreenQuadShader(58B9CDD948294F80)](0) : 92E6C8D51F5BF516 : "
                        "{ ( useColorMap(B139D3AD4D628A88) = 1 ) }\n") != std::string::npos;
    EXPECT_TRUE(reported);
}

TEST_F(SpecTest, BuiltinOptionsAreRegisteredWithTheirHashes) {
    ASSERT_NE(g_GfxSpecKeyRegistry, nullptr);
    const oxGfxSpecKeyRegistry& registry = *g_GfxSpecKeyRegistry;
    EXPECT_EQ(registry.Hash(oxGfxSpecKeyRegistry::kNbUV).value, H("nbUV"));
    EXPECT_EQ(registry.Hash(oxGfxSpecKeyRegistry::kShadowmapTextureType).value, H("ShadowmapTextureType"));
    EXPECT_EQ(registry.IndexedHash(4, 3).value, H("LightType3"));
    EXPECT_EQ(registry.IndexedHash(6, 9).value, H("UseProjectiveMap9"));
    EXPECT_STREQ(registry.Id(oxGfxSpecKeyRegistry::kNvidia).Name(), "NVIDIA");
    uint64_t h = 0;
    SetBuiltinSpecValue(h, oxGfxSpecKeyRegistry::kNbUV, 2);
    EXPECT_EQ(h, 0x25E77CD57AF59F5Dull);
}

// The global render table's slots name the built-in options, singles first, then each family's ten indexed
// options; a slot's value is the option's in the given option set, 0 where the set does not hold it, and a
// slot past the table answers nothing.
TEST_F(SpecTest, GlobalRenderTableParamsReadTheOptionOfTheirSlot) {
    uint64_t spec = 0;
    specs.SetSpecValue(spec, H("useSpecular"), 1);
    specs.SetSpecValue(spec, H("useModulateDiffuse"), 4);
    specs.SetSpecValue(spec, H("LightType3"), 2);
    specs.SetSpecValue(spec, H("UseProjectiveMap9"), 7);
    struct Case {
        uint32_t slot;
        bool inTable;
        uint32_t value;
    };
    const Case cases[] = {
        {oxGfxSpecKeyRegistry::kUseSpecular, true, 1},
        {oxGfxSpecKeyRegistry::kUseModulateDiffuse, true, 4},
        {oxGfxSpecKeyRegistry::kUseEmissive, true, 0},
        {32 + 4 * 10 + 3, true, 2},
        {32 + 6 * 10 + 9, true, 7},
        {32 + 7 * 10, false, 0},
        {0xFFFFFFFFu, false, 0},
    };
    for (const Case& c : cases) {
        uint32_t value = 99;
        EXPECT_EQ(GetGlobalRenderTableParam(c.slot, spec, value), c.inTable) << c.slot;
        EXPECT_EQ(value, c.value) << c.slot;
    }
    EXPECT_EQ(GlobalRenderTableKey(oxGfxSpecKeyRegistry::kShadowmapTextureType), H("ShadowmapTextureType"));
    EXPECT_EQ(GlobalRenderTableKey(32 + 5 * 10), H("ShadowType0"));
    EXPECT_EQ(GlobalRenderTableKey(32 + 7 * 10), kGfxNullNameHash);
    ReleaseSpecKey(spec);
}

// Two threads set option sets into their own maps; the hand-shake folds them into the shared map.
TEST_F(SpecTest, ThreadMapsAreMergedAtTheHandShake) {
    ASSERT_EQ(specs.Init(), 0u);
    const uint64_t nbUV = H("nbUV"), color = H("useColorMap");
    const uint32_t headersAtStart = specs.HeadersInUse();
    uint64_t renderHandle = 0;
    std::thread render([&] {
        oxGfxGenericSpecManager::SetThreadSlot(1);
        specs.SetSpecValue(renderHandle, nbUV, 1);
        specs.SetSpecValue(renderHandle, color, 1);
    });
    render.join();
    const uint64_t key = renderHandle;
    ASSERT_EQ(key, 0x8C8868C81BE787ABull);
    EXPECT_NE(specs.FindInThreadMap(1, key), nullptr);
    EXPECT_EQ(specs.Find(key), nullptr);  // the main thread does not see the render thread's map

    // The main thread makes the same option set before the merge: a copy in its own map.
    uint64_t mainHandle = 0;
    specs.SetSpecValue(mainHandle, color, 1);
    specs.SetSpecValue(mainHandle, nbUV, 1);
    ASSERT_EQ(mainHandle, key);
    ASSERT_NE(specs.FindInThreadMap(0, key), nullptr);
    EXPECT_EQ(specs.FindInThreadMap(0, key)->useCount, 1u);

    specs.MergeThreadMaps();
    EXPECT_EQ(specs.ThreadMapCount(0), 0u);
    EXPECT_EQ(specs.ThreadMapCount(1), 0u);
    ASSERT_NE(specs.FindShared(key), nullptr);
    EXPECT_EQ(specs.FindShared(key)->useCount, 2u);
    EXPECT_EQ(specs.SharedCount(), 1u);  // the intermediate one-option sets had no use left
    specs.FlushReleased();

    // After the merge both threads change the shared option set at the same time (copy on write).
    std::thread again([&] {
        oxGfxGenericSpecManager::SetThreadSlot(1);
        for (int i = 0; i < 100; ++i) {
            specs.SetSpecValue(renderHandle, nbUV, 2);
            specs.SetSpecValue(renderHandle, nbUV, 1);
        }
    });
    for (int i = 0; i < 100; ++i) {
        specs.SetSpecValue(mainHandle, color, 3);
        specs.SetSpecValue(mainHandle, color, 1);
    }
    again.join();
    specs.MergeThreadMaps();
    specs.FlushReleased();
    ASSERT_NE(specs.FindShared(key), nullptr);
    EXPECT_EQ(specs.FindShared(key)->useCount, 2u);

    // Every use dropped: the next merge frees the option set and every header goes back to the pool.
    specs.ReleaseSpec(mainHandle);
    std::thread drop([&] {
        oxGfxGenericSpecManager::SetThreadSlot(1);
        specs.ReleaseSpec(renderHandle);
    });
    drop.join();
    specs.MergeThreadMaps();
    specs.FlushReleased();
    EXPECT_EQ(specs.SharedCount(), 0u);
    EXPECT_EQ(specs.HeadersInUse(), headersAtStart);
}

TEST_F(SpecTest, HandleCopiesHoldTheirOwnUse) {
    uint64_t h = 0;
    specs.SetSpecValue(h, H("nbUV"), 1);
    {
        oxGfxSpecHandle copy(h);
        EXPECT_EQ(specs.Find(h)->useCount, 2u);
        oxGfxSpecHandle second = copy;
        EXPECT_EQ(specs.Find(h)->useCount, 3u);
    }
    EXPECT_EQ(specs.Find(h)->useCount, 1u);
}

class SpecRecordTest : public SpecTest {};

TEST_F(SpecRecordTest, ARecordOfAHeldKeyIsSharedWithoutReadingItsEntries) {
    using namespace rectest;
    uint64_t held = 0;
    specs.SetSpecValue(held, H("nbUV"), 2);
    // "Specs" names another option: it must not be read when the key is held.
    XmbTree entries = XmbTree::Array("Specs", kXmbObject, "oxGfxShaderSpec::Entry");
    entries.Add(Record(
        "oxGfxShaderSpec::Entry",
        {U64("Name", H("useColorMap")), XmbTree::String("NameDebug", "useColorMap"), S32("Value", 1)}));
    Image image(Record("oxGfxShaderSpec", {U64("Hashcode", held), std::move(entries)}));
    uint64_t handle = 0;
    EXPECT_EQ(oxGfxShaderSpec::Read(image.Root(), handle), 0u);
    EXPECT_EQ(handle, held);
    EXPECT_EQ(specs.Find(held)->useCount, 2u);
}

TEST_F(SpecRecordTest, UnknownKeysAreBuiltFromTheEntriesSkippingValueZero) {
    using namespace rectest;
    XmbTree entries = XmbTree::Array("Specs", kXmbObject, "oxGfxShaderSpec::Entry");
    entries.Add(Record(
        "oxGfxShaderSpec::Entry",
        {U64("Name", H("useColorMap")), XmbTree::String("NameDebug", "useColorMap"), S32("Value", 1)}));
    entries.Add(Record("oxGfxShaderSpec::Entry",
                       {U64("Name", H("nbUV")), XmbTree::String("NameDebug", "nbUV"), S32("Value", 0)}));
    Image image(Record("oxGfxShaderSpec", {U64("Hashcode", 0x9999), std::move(entries)}));
    uint64_t handle = 0;
    EXPECT_EQ(oxGfxShaderSpec::Read(image.Root(), handle), 0u);
    EXPECT_EQ(handle, 0x92E6C8D51F5BF516ull);  // the computed key, not the stored one
    EXPECT_EQ(specs.GetSpecValue(handle, H("nbUV")), 0u);

    // A record without fields reads as the empty option set.
    Image empty(Record("oxGfxShaderSpec", {}));
    uint64_t none = 0;
    EXPECT_EQ(oxGfxShaderSpec::Read(empty.Root(), none), 0u);
    EXPECT_EQ(none, 0u);
}

TEST_F(SpecRecordTest, WrittenRecordsCarryKeyNamesAndValues) {
    oxGfxTypeRegistry::Init();
    uint64_t h = 0;
    specs.SetSpecValue(h, H("nbUV"), 2);
    std::unique_ptr<oxGfxTypeInstance> record(oxGfxShaderSpec::Write(h, specs));
    ASSERT_NE(record, nullptr);
    const oxGfxTypeInstance* array = record->Field("Specs");
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(array->Children().size(), 1u);
    std::unique_ptr<oxGfxTypeInstance> unknown(oxGfxShaderSpec::Write(0x77, specs));
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->Field("Specs")->Children().size(), 0u);
}

}  // namespace
